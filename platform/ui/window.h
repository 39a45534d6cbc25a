// The headless window system of the platform layer, shaped like the phone's:
// window classes and windows with window procedures, a message queue per
// thread that owns windows (posted and sent messages, registered messages,
// WM_COPYDATA), timers on the platform clock, nested modal loops and key
// events with their times. FindWindowW and messages also reach the windows of
// other processes that listen (remote.h).
//
// Windows are known by handles that are never reused: a destroyed or made-up
// handle answers failure (FALSE, 0, null), never a use after free. A window
// belongs to the thread that created it; its procedure runs only on that
// thread. A message sent from another thread waits in the owner's queue until
// the owner looks at its queue (GetMessageW, PeekMessageW, or a SendMessageW
// of its own), and the sender handles the messages sent to it meanwhile, so
// two threads that send to each other do not deadlock.
//
// When a thread ends, its windows and timers go with it (without messages)
// and messages still sent to it answer 0.
//
// Every wait is a wait of platform/os (event.h) timed by the current clock:
// on a VirtualClock a thread blocked in GetMessageW counts as waiting, its
// timers and time-outs fall due by the clock's Advance, and nothing sleeps
// for real.
//
// No C++ exception leaves a window procedure, a timer procedure or a
// message loop: one thrown by a procedure is caught where the procedure is
// called, written to the debugger output, and the message answers 0.
#pragma once

#include <cstdint>

#include "platform/os/files.h"
#include "platform/os/module.h"
#include "platform/os/wintypes.h"

struct HWND__;
using HWND = HWND__*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using ATOM = WORD;
using HMENU = void*;
using HICON = void*;
using HCURSOR = void*;
using HBRUSH = void*;
using PVOID = void*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct POINT {
  LONG x;
  LONG y;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct CREATESTRUCTW {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

struct COPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
};

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_GETICON = 0x007F;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Window styles the system looks at.
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// GetWindowLongPtrW / SetWindowLongPtrW indices; 0 and up address the
// class's window extra bytes.
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWLP_USERDATA = -21;

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;

// Timers' periods are clamped to this range, as on the phone.
inline constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// Virtual keys used by the key entry point's callers and TranslateMessage.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;

inline LPCWSTR MAKEINTATOM(ATOM atom) { return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(atom)); }

// ---- classes and windows --------------------------------------------------------------

// Registers a class by name (compared without regard to ASCII case). 0 when
// the name is missing or taken, the procedure is null or the extra bytes are
// negative or beyond 4096.
ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
// False while windows of the class exist, or for an unknown class.
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
// Creates a window of a registered class (by name or MAKEINTATOM) owned by the
// calling thread. A WS_CHILD window takes `hMenu` as its control id. Sends
// WM_NCCREATE (FALSE refuses) then WM_CREATE (-1 refuses), with a
// CREATESTRUCTW in lParam. Null when refused or the parent is not a window.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int x, int y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, void* lpParam);
// Only from the owner thread: sends WM_DESTROY to the window and then to its
// children (parents first), WM_NCDESTROY children first, kills their timers,
// and retires their handles.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
// The oldest top-level window of this process whose class (by name, without
// regard to case, or MAKEINTATOM) and text (exactly) match, a null class or
// text matching any; else the first such window of another process that
// listens (platform/ui/remote.h). Null when there is none.
HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
HWND GetParent(HWND hWnd);
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
// A window's relatives: GW_CHILD its first child, GW_HWNDFIRST / GW_HWNDLAST
// the first and last child of its parent, GW_HWNDNEXT / GW_HWNDPREV its
// sibling after or before it, in the order they were created (a window
// without a parent has no siblings). Windows being destroyed are skipped.
// Null when there is none.
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_CHILD = 5;
HWND GetWindow(HWND hWnd, UINT uCmd);
int GetDlgCtrlID(HWND hWnd);
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId);

// Through WM_SETTEXT / WM_GETTEXT, which DefWindowProcW answers from the
// window's own text.
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString);
int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
int GetWindowTextLengthW(HWND hWnd);

// Properties by name (compared without regard to ASCII case) or MAKEINTATOM.
BOOL SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData);
HANDLE GetPropW(HWND hWnd, LPCWSTR lpString);
HANDLE RemovePropW(HWND hWnd, LPCWSTR lpString);

// The previous value (0 also for a failure). Setting GWLP_WNDPROC subclasses
// the window: the old procedure is returned for CallWindowProcW.
LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex);
LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The default handling: the window's text, WM_CLOSE destroys it, WM_SETFONT
// keeps the font handle in wParam (nothing is redrawn) and WM_GETFONT gives
// it back (null: the system font), WM_SETICON / WM_GETICON its icons,
// WM_PAINT leaves the window as it is (nothing to validate without pixels).
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// Focus is the calling thread's: SetFocus takes a window of the calling thread
// (or null), sends WM_KILLFOCUS to the window losing it and WM_SETFOCUS to the
// one gaining it, and gives the one that had it.
HWND SetFocus(HWND hWnd);
HWND GetFocus();

// ---- where windows are ---------------------------------------------------------------
//
// The screen is the phone's: 240 x 320 pixels, portrait, with the soft-key
// bar's 26 pixels at the bottom. Nothing is drawn in pixels, but windows have
// rectangles so that a program lays out its windows as on the phone. A child
// window's position is in its parent's client area, any other window's on
// the screen. Windows have no frame: the client area is the whole window.
// Coordinates and sizes are kept in -32768..32767 (WM_SIZE and WM_MOVE carry
// them as 16-bit words); a negative width or height is 0.
// CreateWindowExW takes the position and size given (CW_USEDEFAULT: 0); it
// sends no WM_SIZE or WM_MOVE.

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
// The phone's screen size, scroll-bar width, icon sizes and (SM_CYMENU) the
// soft-key bar's height; 0 for any other index.
int GetSystemMetrics(int nIndex);

// {0, 0, width, height}. FALSE (and *lpRect untouched) for a window that is
// not there or a null rectangle.
BOOL GetClientRect(HWND hWnd, RECT* lpRect);
// The window's rectangle on the screen (a child's position added to its
// parents').
BOOL GetWindowRect(HWND hWnd, RECT* lpRect);
// Moves and sizes a window of any thread of this process. The window is then
// sent WM_MOVE (lParam: MAKELPARAM(x, y)) when its position changed and
// WM_SIZE (wParam SIZE_RESTORED, lParam: MAKELPARAM(width, height)) when its
// size changed, as the phone sends them; nothing when neither did.
// `bRepaint` is accepted and ignored (nothing is painted).
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
inline constexpr WPARAM SIZE_RESTORED = 0;

// ---- icons ---------------------------------------------------------------------------

// System icons (a null instance).
inline const LPCWSTR IDI_APPLICATION = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32512));
inline const LPCWSTR IDI_HAND = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32513));
inline const LPCWSTR IDI_QUESTION = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32514));
inline const LPCWSTR IDI_EXCLAMATION = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32515));
inline const LPCWSTR IDI_ASTERISK = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(32516));
// WM_SETICON / WM_GETICON wParam.
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;
// An icon has no picture here, only a handle: the same handle for the same
// (instance, name), by number (MAKEINTRESOURCEW) or by name (compared without
// regard to ASCII case, at most 255 characters), never null for a name. Null
// for a null name or a longer one. Icons live as long as the process
// (DestroyIcon is not needed). WM_SETICON keeps a window's big or small icon
// (giving the previous one) and WM_GETICON gives it, in DefWindowProcW.
HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);

// ---- messages ------------------------------------------------------------------------

DWORD GetCurrentThreadId();
// A window's message goes to its owner's queue; a null window posts a thread
// message to the calling thread. WM_COPYDATA cannot be posted (its data would
// not outlive the call).
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// 0 for a window that is not there (or is destroyed before it is handled).
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// As SendMessageW, but gives up after `uTimeout` ms on the current clock
// (answering 0) when the owner has not handled the message by then. A message
// still waiting in the owner's queue is taken back; a message whose handling
// has begun is finished by the owner and its answer dropped. The flags are
// accepted and otherwise ignored: every wait here is bounded by the time-out.
LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags, UINT uTimeout,
                            DWORD_PTR* lpdwResult);
// Handles sent messages, then gives the oldest posted message (filtered by
// window and message range; 0, 0 is every message), then WM_QUIT, then a
// timer that fell due; waits on the current clock while there is none.
// FALSE for WM_QUIT, -1 when the window filter is not a window of the thread.
BOOL GetMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);
// Posts WM_CHAR for a key-down of a letter, digit, space, back, tab, return
// or escape key, or the keypad's "*" and "#" (VK_TSTAR, VK_TPOUND). The
// character is the window's next message, ahead of what was queued after
// the key-down, so typed text keeps its order.
BOOL TranslateMessage(const MSG* lpMsg);
void PostQuitMessage(int nExitCode);
// The time of the message the calling thread last took from its queue.
LONG GetMessageTime();
// The same name gives the same id (0xC000 to 0xFFFF); 0 for a missing name or
// when the range is used up.
UINT RegisterWindowMessageW(LPCWSTR lpString);

// ---- timers ------------------------------------------------------------------------

// A periodic timer: WM_TIMER (lParam: the timer procedure, if any) every
// `uElapse` ms on the current clock, given when the owner's queue holds no
// posted message; a timer due several times while its owner was busy gives
// one WM_TIMER. With a window, `nIDEvent` names the timer (setting it again
// restarts it); without one a new id is made. 0 when refused.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

namespace platform::ui {

// Runs a message loop for `window` until EndModalLoop ends it, and gives the
// result that call set. Loops nest: each ends only when it is the innermost,
// so ending an outer loop while an inner one runs ends it once the inner one
// has returned. The loop also ends when the window is destroyed (-1, unless
// an end was set first) or on WM_QUIT, which it posts again for the loop
// outside it (-1). -1 at once for a window that is not the calling thread's.
INT_PTR RunModalLoop(HWND window);
// The same, offering every message the loop takes first to `filter` (with
// the loop's window), which answers true when it has handled the message:
// the loop then neither translates nor dispatches it. Dialogs run their
// keyboard interface (IsDialogMessageW) this way.
using ModalFilter = bool (*)(HWND window, MSG* message);
INT_PTR RunModalLoop(HWND window, ModalFilter filter);
// Ends the innermost loop running for `window`, from any thread. False when
// no loop runs for it.
bool EndModalLoop(HWND window, INT_PTR result);

// A key event, as the keypad gives it: posts WM_KEYDOWN or WM_KEYUP for `vk`
// to `window`, or when that is null to the window that last took the focus
// on any thread, with `timeMs` as the message's time (GetMessageTime), so that
// the length of a press is the difference of its up and down times. A
// key-down of a key already down is a repeat (lParam bit 30 set). False
// when there is no such window; a key-up that no window takes still ends
// the press (the key's next key-down is no repeat).
bool InjectKey(HWND window, UINT vk, bool down, DWORD timeMs);
// The same at the current clock's tick count, as a keypad event happening now.
bool InjectKey(HWND window, UINT vk, bool down);
// The window that last took the focus on any thread (where InjectKey with a
// null window goes), or null when it is gone.
HWND FocusedWindow();

}  // namespace platform::ui
