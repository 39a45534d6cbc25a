// Menus and message boxes of the headless window system, as modal choices
// made with keys, shaped like the phone's:
//
// - Popup menus (CreatePopupMenu, AppendMenuW, ...), tracked by
//   TrackPopupMenuEx in a modal loop: the first item is current; Up and Down
//   move (wrapping, over separators); Enter or the left soft key chooses the
//   current item; a digit 1..9 chooses the n-th item (0 the tenth), as the
//   phone numbers its menu items; Right or choosing opens a sub-menu, Left
//   and Escape close a sub-menu; Escape or the right soft key closes the
//   menu. A greyed item can be current but not chosen. The owner gets
//   WM_ENTERMENULOOP, WM_INITMENUPOPUP (where it may grey or rename items)
//   and WM_EXITMENULOOP, and the chosen item's WM_COMMAND is posted to it
//   unless TPM_RETURNCMD asks for the id as the result.
// - Soft-key bars (SHCreateMenuBar): two soft keys under a window, the left
//   and the right (VK_TSOFT1 / VK_TSOFT2, the keypad's F1 and F2), each
//   either a command (WM_COMMAND posted to the owner) or a popup menu. The
//   bar is made from a registered menu template whose first two items are the
//   two keys. A dialog's keys reach the bar first (IsDialogMessageW), and the
//   bar may take over other keys (SHCMBM_OVERRIDEKEY): the Back key then
//   comes to the owner as WM_HOTKEY.
// - Message boxes (MessageBoxW): a modal choice of its buttons. The default
//   button is current; Up/Left and Down/Right move between buttons; Enter
//   answers the current one; the soft keys answer the first and the second
//   button; digits answer the n-th button; Escape answers Cancel, or the box's
//   only button, or No.
//
// Keys act on their key-down; the key-up goes to whatever has the focus
// afterwards, as on the phone. Every menu handle is a number never given out
// twice: a destroyed or made-up menu answers failure.
#pragma once

#include <span>

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_EXITMENULOOP = 0x0212;

inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;

inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_TOPALIGN = 0x0000;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
inline constexpr UINT TPM_VCENTERALIGN = 0x0010;
inline constexpr UINT TPM_BOTTOMALIGN = 0x0020;
inline constexpr UINT TPM_NONOTIFY = 0x0080;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

struct TPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
};

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
inline constexpr UINT MB_TYPEMASK = 0x000F;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONASTERISK = 0x0040;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON1 = 0x0000;
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_DEFBUTTON3 = 0x0200;
inline constexpr UINT MB_DEFMASK = 0x0F00;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000u;
inline constexpr UINT MB_TOPMOST = 0x00040000u;

// ---- menus ---------------------------------------------------------------------------

HMENU CreatePopupMenu();
HMENU CreateMenu();
// Destroys the menu and its sub-menus. FALSE for a menu that is not there.
BOOL DestroyMenu(HMENU hMenu);
BOOL IsMenu(HMENU hMenu);
// Appends an item: MF_STRING with `lpNewItem` as its text and `uIDNewItem` as
// its command id, MF_SEPARATOR, or MF_POPUP with the sub-menu's handle as
// `uIDNewItem` (the menu then owns the sub-menu). MF_GRAYED, MF_DISABLED and
// MF_CHECKED may be added. FALSE for a missing menu or sub-menu, a sub-menu
// that already belongs to a menu or would contain this one, or a full menu.
BOOL AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
// The same before the item at `uPosition` (MF_BYPOSITION; beyond the end:
// appends) or before the item with that command id (MF_BYCOMMAND, searched
// in sub-menus too).
BOOL InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
// Replaces an item (flags, id, text) in place.
BOOL ModifyMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
// Removes an item; DeleteMenu also destroys its sub-menu, RemoveMenu leaves
// it to the caller.
BOOL DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
BOOL RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
// MF_ENABLED, MF_GRAYED or MF_DISABLED for an item; gives its previous
// MF_GRAYED | MF_DISABLED bits, or -1 when there is no such item.
BOOL EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
// MF_CHECKED or MF_UNCHECKED; the previous one, or (DWORD)-1.
DWORD CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
// The item's flags (MF_GRAYED, MF_CHECKED, MF_POPUP, MF_SEPARATOR, ...), or
// (UINT)-1 when there is no such item.
UINT GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
int GetMenuItemCount(HMENU hMenu);
// The command id of the item at `nPos`; -1 for a sub-menu or no item.
UINT GetMenuItemID(HMENU hMenu, int nPos);
HMENU GetSubMenu(HMENU hMenu, int nPos);
// Copies the item's text (truncated to fit, terminated); its length.
int GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags);

// Runs the menu as a modal choice for `hWnd` (a window of the calling
// thread), see the top of this file. With TPM_RETURNCMD: the chosen command
// id, 0 when cancelled. Without: TRUE once the menu was shown (the choice is
// posted as WM_COMMAND to `hWnd`). 0 for a menu or window that is not there,
// or a menu without items. Positions are accepted and ignored.
BOOL TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hWnd, TPMPARAMS* lptpm);
BOOL TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd, const RECT* prcRect);
// Ends the innermost menu the calling thread is tracking, as cancelled.
BOOL EndMenu();

// ---- menu templates -------------------------------------------------------------------

namespace platform::ui {

// One item of a menu template: a command (`id`, `text`, MF_GRAYED /
// MF_CHECKED in `flags`), a separator (MF_SEPARATOR), or, with `popup`
// given, a sub-menu (`id` then names the item, as a soft key's id).
struct MenuTemplateItem {
  UINT id = 0;
  LPCWSTR text = nullptr;
  UINT flags = 0;
  std::span<const MenuTemplateItem> popup{};
};

// Makes `items` the menu LoadMenuW and SHCreateMenuBar find by (`instance`,
// `id`); a later registration of the same pair replaces it. The items must
// outlive their use (static tables). False for id 0.
bool RegisterMenuTemplate(HINSTANCE instance, int id, std::span<const MenuTemplateItem> items);

}  // namespace platform::ui

// A new menu (CreateMenu) holding a registered template's items, sub-menus
// as MF_POPUP items. Null for an unknown template.
HMENU LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName);

// ---- soft-key bars -------------------------------------------------------------------

struct SHMENUBARINFO {
  DWORD cbSize;
  HWND hwndParent;
  DWORD dwFlags;
  UINT nToolBarId;
  HINSTANCE hInstRes;
  int nBmpId;
  int cBmpImages;
  HWND hwndMB;
  COLORREF clrBk;
};
using PSHMENUBARINFO = SHMENUBARINFO*;

inline constexpr DWORD SHCMBF_EMPTYBAR = 0x0001;
inline constexpr DWORD SHCMBF_HIDDEN = 0x0002;
inline constexpr DWORD SHCMBF_HMENU = 0x0010;

// Messages to a bar's window.
inline constexpr UINT SHCMBM_SETSUBMENU = WM_USER + 400;  // wParam: key's id, lParam: HMENU; the old one
inline constexpr UINT SHCMBM_GETSUBMENU = WM_USER + 401;  // lParam: key's id; its popup menu
inline constexpr UINT SHCMBM_GETMENU = WM_USER + 402;     // the bar's menu (item 0 left, item 1 right)
// wParam: a key; lParam: MAKELPARAM(mask, flags) of SHMBOF_NODEFAULT (the key
// no longer does what it did: it is taken by the bar) and SHMBOF_NOTIFY (the
// bar sends the owner WM_HOTKEY with lParam MAKELPARAM(0 or MOD_KEYUP, key)).
inline constexpr UINT SHCMBM_OVERRIDEKEY = WM_USER + 403;
inline constexpr WORD SHMBOF_NODEFAULT = 0x0001;
inline constexpr WORD SHMBOF_NOTIFY = 0x0002;

// The toolbar messages the program changes soft keys with.
inline constexpr UINT TB_ENABLEBUTTON = WM_USER + 1;  // wParam: id, LOWORD(lParam): enable
inline constexpr UINT TB_GETBUTTONINFOW = WM_USER + 63;
inline constexpr UINT TB_SETBUTTONINFOW = WM_USER + 64;
inline constexpr DWORD TBIF_TEXT = 0x0002;
inline constexpr DWORD TBIF_STATE = 0x0004;
inline constexpr DWORD TBIF_COMMAND = 0x0020;
inline constexpr BYTE TBSTATE_ENABLED = 0x04;

struct TBBUTTONINFOW {
  UINT cbSize;
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPWSTR pszText;
  int cchText;
};

// Makes the soft-key bar of `pmbi->hwndParent` (a window of the calling
// thread) from the menu template (`hInstRes`, `nToolBarId`), or an empty bar
// with SHCMBF_EMPTYBAR, replacing the window's earlier bar; the bar's window
// goes to `pmbi->hwndMB` and is destroyed with its owner. The bar's window
// lies along the bottom of the screen, GetSystemMetrics(SM_CYMENU) high. FALSE for an unknown
// template or owner.
BOOL SHCreateMenuBar(PSHMENUBARINFO pmbi);
// The bar of a window, or null.
HWND SHFindMenuBar(HWND hwnd);
// What the shell does with the Back key that a bar handed over (the
// WM_HOTKEY of a dialog that took over VK_TBACK, with its arguments): on the
// key-down, an edit with text that has the focus erases a character;
// otherwise the focused window's top-level window gets WM_COMMAND IDCANCEL.
// FALSE for anything but a Back WM_HOTKEY.
BOOL SHSendBackToFocusWindow(UINT uMsg, WPARAM wp, LPARAM lp);

// ---- message boxes -------------------------------------------------------------------

// Asks with a modal choice of buttons (see the top of this file) and gives
// IDOK, IDCANCEL, IDYES, IDNO, IDABORT, IDRETRY or IDIGNORE. The focus goes
// back to where it was afterwards. 0 when `hWnd` is given but is not a
// window, or the box is closed without an answer (WM_QUIT).
int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
