// Dialogs and their controls, the second floor of the headless window
// system (window.h), shaped like the phone's: a dialog is made from a table
// of controls (kind, id, text, styles) in place of a resource template, runs
// modally on RunModalLoop or stays modeless, gets WM_INITDIALOG and ends by
// EndDialog. Its keyboard interface (IsDialogMessageW) is the phone's:
// Enter answers IDOK (or clicks the focused push button), Escape answers
// IDCANCEL, Up and Down move the focus between the controls that take it,
// each unless the focused control claims the key through WM_GETDLGCODE; the
// two soft keys and keys taken over by the dialog's soft-key bar (menu.h) go
// to the bar first.
//
// The controls are window classes like any other, so the program may make
// them at run time with CreateWindowExW and subclass them:
//   "STATIC"         a text; never takes the focus.
//   "BUTTON"         a push button (BN_CLICKED on Enter or space), or with
//                    BS_CHECKBOX / BS_AUTOCHECKBOX / BS_3STATE / BS_AUTO3STATE
//                    a check box (space or Enter toggles an automatic one).
//   "EDIT"           one line of text (or ES_MULTILINE), typed as WM_CHAR,
//                    with backspace, delete, caret keys and EN_CHANGE.
//   "LISTBOX"        the phone's spin list: one current item of a list,
//                    cycled by Left and Right (wrapping), LBN_SELCHANGE to the
//                    parent with LBS_NOTIFY. Up and Down leave it for the
//                    next control.
//   "SysListView32"  a list of rows with columns (report view), Up and Down
//                    move the selection, type-ahead on the first letter, Enter
//                    gives NM_RETURN and LVN_ITEMACTIVATE; WM_NOTIFY
//                    notifications with NMHDR as the phone's list view sends.
//   "msctls_updown32" the arrows beside a spin list; it only keeps its buddy.
// There are no pixels, but windows have rectangles (window.h), and an
// owner-drawn list's rows are drawn by its parent into device contexts that
// keep the texts drawn (WM_DRAWITEM below, gdi.h).
//
// Handles of destroyed dialogs and controls answer failure like any window.
// A dialog procedure that throws is caught where it is called, written to
// the debugger output, and the message answers 0.
#pragma once

#include <cstdint>
#include <span>

#include "platform/os/resource.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using COLORREF = DWORD;

inline constexpr WORD LOWORD(std::uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
inline constexpr WORD HIWORD(std::uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
inline constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(low) | (WPARAM{high} << 16); }
inline constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
  return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
inline constexpr LONG MAKELONG(WORD low, WORD high) {
  return static_cast<LONG>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

// ---- messages, styles and codes ----------------------------------------------------------

inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_NEXTDLGCTL = 0x0028;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_HOTKEY = 0x0312;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr WORD DC_HASDEFID = 0x534B;

// A WM_HOTKEY's low word of lParam holds MOD_KEYUP for the key's release.
inline constexpr WORD MOD_KEYUP = 0x1000;

inline constexpr DWORD WS_TABSTOP = 0x00010000u;
inline constexpr DWORD WS_GROUP = 0x00020000u;
inline constexpr DWORD WS_DISABLED = 0x08000000u;

// WM_GETDLGCODE answers.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001;
inline constexpr LRESULT DLGC_WANTTAB = 0x0002;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x0004;
inline constexpr LRESULT DLGC_WANTMESSAGE = 0x0004;
inline constexpr LRESULT DLGC_HASSETSEL = 0x0008;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr LRESULT DLGC_WANTCHARS = 0x0080;
inline constexpr LRESULT DLGC_STATIC = 0x0100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// GetWindowLongPtrW indices of a dialog's extra bytes.
inline constexpr int DWLP_MSGRESULT = 0;
inline constexpr int DWLP_DLGPROC = static_cast<int>(sizeof(LRESULT));
inline constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));
inline constexpr int DLGWINDOWEXTRA = DWLP_USER + static_cast<int>(sizeof(LONG_PTR));

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Keys beyond window.h's. The phone's keypad reports its own keys with these
// codes: the soft keys as F1 and F2, talk and end as F3 and F4, "*" and "#"
// as F8 and F9, Back as Escape and the action key as Return.
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_LWIN = 0x5B;
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F2 = 0x71;
inline constexpr UINT VK_F3 = 0x72;
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_F8 = 0x77;
inline constexpr UINT VK_F9 = 0x78;
inline constexpr UINT VK_TSOFT1 = VK_F1;
inline constexpr UINT VK_TSOFT2 = VK_F2;
inline constexpr UINT VK_TTALK = VK_F3;
inline constexpr UINT VK_TEND = VK_F4;
inline constexpr UINT VK_TSTAR = VK_F8;
inline constexpr UINT VK_TPOUND = VK_F9;
inline constexpr UINT VK_THOME = VK_LWIN;
inline constexpr UINT VK_TBACK = VK_ESCAPE;
inline constexpr UINT VK_TACTION = VK_RETURN;

// Static styles (all are accepted; none changes what the text is).
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_NOPREFIX = 0x0080;

// Buttons.
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_CHECKBOX = 0x0002;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_3STATE = 0x0005;
inline constexpr DWORD BS_AUTO3STATE = 0x0006;
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;
inline constexpr WPARAM BST_INDETERMINATE = 2;
inline constexpr WORD BN_CLICKED = 0;

// Edits.
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
inline constexpr DWORD ES_NUMBER = 0x2000;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_GETMODIFY = 0x00B8;
inline constexpr UINT EM_SETMODIFY = 0x00B9;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;
inline constexpr UINT EM_GETINPUTMODE = 0x00DD;
inline constexpr UINT EM_SETINPUTMODE = 0x00DE;
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD EN_MAXTEXT = 0x0501;

// Spin lists (the list-box messages the phone's spin box answers).
inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr LRESULT LB_ERR = -1;
inline constexpr LRESULT LB_ERRSPACE = -2;
inline constexpr WORD LBN_SELCHANGE = 1;

// Up-down arrows.
inline constexpr UINT UDM_SETBUDDY = WM_USER + 105;
inline constexpr UINT UDM_GETBUDDY = WM_USER + 106;

// List views.
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_OWNERDRAWFIXED = 0x0400;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;

inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
inline constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
inline constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr UINT LVM_SCROLL = LVM_FIRST + 20;
inline constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
inline constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
inline constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
inline constexpr UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
inline constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
inline constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
inline constexpr UINT LVM_UPDATE = LVM_FIRST + 42;
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr UINT LVM_SETITEMCOUNT = LVM_FIRST + 47;
inline constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
inline constexpr UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67;
inline constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
inline constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
inline constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
inline constexpr UINT LVM_FINDITEMW = LVM_FIRST + 83;
inline constexpr UINT LVM_GETSTRINGWIDTHW = LVM_FIRST + 87;
inline constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
inline constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
inline constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;

inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_IMAGE = 0x0002;
inline constexpr UINT LVIF_PARAM = 0x0004;
inline constexpr UINT LVIF_STATE = 0x0008;
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;
inline constexpr UINT LVNI_ABOVE = 0x0100;
inline constexpr UINT LVNI_BELOW = 0x0200;
inline constexpr UINT LVFI_PARAM = 0x0001;
inline constexpr UINT LVFI_STRING = 0x0002;
inline constexpr UINT LVFI_PARTIAL = 0x0008;
inline constexpr UINT LVFI_WRAP = 0x0020;
inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline const LPWSTR LPSTR_TEXTCALLBACKW = reinterpret_cast<LPWSTR>(static_cast<std::intptr_t>(-1));

// Notification codes (NMHDR::code).
inline constexpr UINT NM_RETURN = static_cast<UINT>(-4);
inline constexpr UINT NM_SETFOCUS = static_cast<UINT>(-7);
inline constexpr UINT NM_KILLFOCUS = static_cast<UINT>(-8);
inline constexpr UINT LVN_FIRST = static_cast<UINT>(-100);
inline constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
inline constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
inline constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
inline constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
inline constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;
inline constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;

struct LVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
};

struct LVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
};

struct LVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
};

// LVN_ITEMCHANGED, LVN_INSERTITEM, LVN_DELETEITEM, LVN_DELETEALLITEMS.
struct NMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};

// LVN_ITEMACTIVATE.
struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
};

// LVN_KEYDOWN, sent for every key-down the list view gets, before it acts.
struct NMLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
};

// WM_DRAWITEM: an owner-drawn list view (LVS_OWNERDRAWFIXED) asks its parent
// to draw each row it shows, the top row first, with the row's rectangle in
// the list (rows are 20 pixels high) and a device context that records the
// texts drawn (gdi.h). The rows are drawn when the screen is looked at (each
// snapshot, screen.h); what a row's drawing recorded is its drawn text there.
inline constexpr UINT ODT_LISTVIEW = 102;
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_FOCUS = 0x0010;
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// ---- dialog templates ----------------------------------------------------------------

namespace platform::ui {

// One control of a dialog template. The kind gives the class and its own
// styles (WS_CHILD | WS_VISIBLE, and WS_TABSTOP for the kinds that take the
// focus; BS_AUTOCHECKBOX for a check box; LVS_REPORT | LVS_SINGLESEL for a
// list view; LBS_NOTIFY for a spin list); `style` is added to them. kOther
// makes a control of `className`.
struct DialogItem {
  ControlKind kind = ControlKind::kStatic;
  int id = 0;
  LPCWSTR text = nullptr;
  DWORD style = 0;
  LPCWSTR className = nullptr;
};

// A dialog as a table: its caption, its styles (WS_VISIBLE is added) and its
// controls in focus order. Templates are static tables: a registered one
// must outlive its use.
struct DialogTemplate {
  LPCWSTR title = nullptr;
  DWORD style = 0;
  std::span<const DialogItem> items;
};

// Makes `dialogTemplate` the template that DialogBoxParamW and
// CreateDialogParamW find by (`instance`, `id`), as a resource of the module;
// a later registration of the same pair replaces it. False for id 0.
bool RegisterDialogTemplate(HINSTANCE instance, int id, const DialogTemplate& dialogTemplate);

// A character typed on a keyboard with letters, posted as WM_CHAR to
// `window`, or when that is null to FocusedWindow() (window.h). For the
// characters no key of the keypad makes ("*", "#" as text, ".", capitals).
bool InjectChar(HWND window, char16_t character);

}  // namespace platform::ui

using LPCDLGTEMPLATEW = const platform::ui::DialogTemplate*;

// ---- dialogs -------------------------------------------------------------------------

// Makes the dialog (owned by `hWndParent`, which may be null), sends it
// WM_INITDIALOG (wParam: the first control that takes the focus, lParam:
// `dwInitParam`; TRUE gives that control the focus), runs it modally until
// EndDialog, destroys it, gives the focus back to the window of this thread
// that had it, and returns EndDialog's result. -1 when the dialog cannot be
// made (unknown template, a control that cannot be made, an owner that is not
// a window) or when it is destroyed without EndDialog.
INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam);
// The same with a template registered by (instance, MAKEINTRESOURCEW(id)).
INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam);
// A modeless dialog: made and initialised as above, then left to the
// caller's message loop (which should give its messages to IsDialogMessageW;
// RunModalLoop's loops of dialogs do for every dialog of the thread). Ends by
// DestroyWindow. Null when it cannot be made.
HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent, DLGPROC lpDialogFunc,
                                LPARAM dwInitParam);
HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam);
// Ends a modal dialog with `nResult` (also from within WM_INITDIALOG, and
// from another thread); hides a modeless one. FALSE for a window that is not
// a dialog.
BOOL EndDialog(HWND hDlg, INT_PTR nResult);
// The dialog class's window procedure: gives each message to the dialog
// procedure first; what it leaves (answers FALSE) gets the default handling
// (WM_CLOSE -> IDCANCEL, the focus given back to the last focused control,
// WM_NEXTDLGCTL, DM_GETDEFID/DM_SETDEFID). A handled message answers
// DWLP_MSGRESULT, or for WM_INITDIALOG and the WM_CTLCOLOR messages the
// procedure's own result.
LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// The dialog keyboard interface for messages to `hDlg` or its controls
// (see the top of this file); every such message is handled here (keys that
// move the focus or answer the dialog, the rest translated and dispatched),
// and the answer is TRUE. FALSE for messages of other windows.
BOOL IsDialogMessageW(HWND hDlg, MSG* lpMsg);
// The next (or previous) control of the dialog after `hCtl` (null: from the
// start) that takes the focus: visible, enabled, and WS_TABSTOP or a button,
// check box, edit, spin list or list view. Wraps; null when there is none.
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
BOOL IsChild(HWND hWndParent, HWND hWnd);

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
// The control's text as a decimal number (spaces around it allowed, a sign
// when `bSigned`); 0 and *lpTranslated FALSE for any other text or one that
// does not fit.
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT IsDlgButtonChecked(HWND hDlg, int nIDButton);
LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);

// ---- visibility, enabling, activation -----------------------------------------------------

// Sets or clears WS_VISIBLE; a hidden control loses the focus to the next
// control of its dialog. Nonzero when the window was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
// Visible itself and all its parents up to its top-level window.
BOOL IsWindowVisible(HWND hWnd);
// Sets or clears WS_DISABLED and sends WM_ENABLE; a disabled control loses
// the focus as a hidden one does. Nonzero when the window was disabled before.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);
// Brings a window forward: its thread becomes the one keys go to, and the
// window takes the focus (a dialog gives it to its last focused control).
// The handle's lowest bit is ignored (the phone's shell sets it to bring a
// window's owned windows along). For a window of another thread the owner
// does it when it next looks at its queue; only dialogs and this system's
// own windows take the focus that way. FALSE for a window that is not there.
BOOL SetForegroundWindow(HWND hWnd);
// The top-level window of FocusedWindow(), or null.
HWND GetForegroundWindow();
// As SetForegroundWindow, for a window of the calling thread; gives the
// calling thread's previously active top-level window.
HWND SetActiveWindow(HWND hWnd);
// The top-level window of the calling thread's focus, or null.
HWND GetActiveWindow();

// Moves and sizes a window as MoveWindow does (window.h), unless
// SWP_NOMOVE / SWP_NOSIZE keep its position or size, then shows or hides it
// as ShowWindow does for SWP_SHOWWINDOW / SWP_HIDEWINDOW. Windows keep the
// order they were made in: `hWndInsertAfter` and SWP_NOZORDER are accepted
// and ignored, as is SWP_NOACTIVATE. FALSE for a window that is not there.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline const HWND HWND_TOP = nullptr;
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);

// ---- common controls ----------------------------------------------------------------------

struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
inline constexpr DWORD ICC_LISTVIEW_CLASSES = 0x00000001u;
inline constexpr DWORD ICC_UPDOWN_CLASS = 0x00000010u;
// The control classes are registered when the library loads; this checks the
// caller's record (TRUE for a record of the right size) and makes sure of it.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
