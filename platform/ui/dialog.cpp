// Dialogs: the dialog class and its default procedure, dialogs made from
// control tables, the modal run on RunModalLoop, the dialog keyboard
// interface, and the window calls dialogs need (visibility, enabling,
// activation).
//
// What the window system does not keep for a dialog (modal or not, its
// end, its last focused control, whether it is still being made) is kept
// here in one table by handle, under its own lock, since EndDialog may come
// from another thread. The lock is never held while a window procedure or
// the window system runs.
#include "platform/ui/dialog.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "platform/ui/menu.h"
#include "platform/ui/ui_internal.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::DialogTemplate;
using platform::ui::ScreenEvent;
namespace detail = platform::ui::detail;

// Class name under which RegisterDialogClass registers DefDlgProcW; MakeDialog creates every
// dialog with it, so every dialog message passes through DefDlgProcW.
constexpr char16_t kDialogClass[] = u"Dialog";
// IsChild and IsWindowVisible answer FALSE after this many steps; TopLevelOf gives back the window
// it reached.
constexpr int kMaxDepth = 1000;  // parents looked through, against a damaged tree

// Per-dialog state beside the window. `modal` decides how EndDialog ends it. `ended` and `result`
// keep an end that comes before or outside the modal loop. `initializing` silences announcements
// until MakeDialog has finished WM_INITDIALOG and set the first focus. `focusSave` is the last
// control ControlFocused recorded, which WM_SETFOCUS gives the focus back to.
struct DialogInfo {
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  bool initializing = true;
  HWND focusSave = nullptr;
  int defaultId = 0;  // DM_SETDEFID; 0 for IDOK or the BS_DEFPUSHBUTTON button
};

// `infos` gets an entry from MakeDialog, which Forget erases. `templates` is keyed by instance and
// numeric id and stores the caller's address, not a copy, so a registered template must outlive
// every dialog made from it.
struct Dialogs {
  std::mutex lock;
  std::unordered_map<HWND, DialogInfo> infos;
  std::map<std::pair<HINSTANCE, int>, const DialogTemplate*> templates;
};

// Never destroyed, as the window system's own state.
Dialogs& D() {
  // Allocated and never deleted, so the lock and tables stay usable by code that runs during
  // static destruction.
  static auto* dialogs = new Dialogs;
  return *dialogs;
}

using Hold = std::lock_guard<std::mutex>;

// Every style test in this file goes through this: the GWL_STYLE value cut to 32 bits.
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// The message is built in UTF-8, then converted. Any exception is swallowed, so reporting never
// throws out of DefDlgProcW.
void Report(const char* what) {
  try {
    OutputDebugStringW(platform::Utf8ToUtf16(std::string("dialog procedure threw: ") + what).c_str());
  } catch (...) {
    // Nothing more can be said without memory.
  }
}

// call_once makes the class registration happen once, even when several threads make their first
// dialog together. DLGWINDOWEXTRA reserves the window extra bytes read through DWLP_DLGPROC and
// DWLP_MSGRESULT.
void RegisterDialogClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefDlgProcW;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.lpszClassName = kDialogClass;
    RegisterClassW(&wc);
  });
  detail::RegisterControlClasses();
}

// The classes exist from the start, as the phone's system classes do, so a
// program may make controls before its first dialog.
[[maybe_unused]] const bool kClassesRegistered = (RegisterDialogClass(), true);

// Runs `use` under the dialogs' lock and returns false, without calling it, when the handle is not
// in the table; callers then keep their defaults. `use` must not send messages or call WithInfo
// again: std::mutex is not recursive.
bool WithInfo(HWND dialog, const std::function<void(DialogInfo&)>& use) {
  Hold hold(D().lock);
  auto it = D().infos.find(dialog);
  if (it == D().infos.end()) return false;
  use(it->second);
  return true;
}

// A top-level window never qualifies. A child qualifies only when visible and enabled, and then
// only with WS_TABSTOP or a kind that takes focus of its own.
bool Focusable(HWND window) {
  const DWORD style = StyleOf(window);
  if ((style & WS_CHILD) == 0 || (style & WS_VISIBLE) == 0 || (style & WS_DISABLED) != 0) return false;
  return (style & WS_TABSTOP) != 0 || detail::TakesFocusByKind(window);
}

// Gives a control the focus the way the dialog manager does: an edit's text
// is selected, so that typing replaces it.
void FocusControl(HWND control) {
  // A control that reports DLGC_HASSETSEL gets EM_SETSEL 0..-1, the whole text, after taking the
  // focus.
  SetFocus(control);
  if ((SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
    SendMessageW(control, EM_SETSEL, 0, -1);
  }
}

// Nothing changes when no control is found, or when the search wraps back to `from` because it is
// the only focusable one.
void MoveFocus(HWND dialog, HWND from, bool previous) {
  HWND next = GetNextDlgTabItem(dialog, from, previous ? TRUE : FALSE);
  if (next != nullptr && next != from) FocusControl(next);
}

// The control whose WM_COMMAND Enter sends: the focused push button, the
// DM_SETDEFID control, the BS_DEFPUSHBUTTON button, or IDOK.
int DefaultId(HWND dialog, HWND focused) {
  // A focused button answers Enter itself. DM_GETDEFID passes the dialog as `focused` to skip this
  // rule. Otherwise: DM_SETDEFID id, else the first BS_DEFPUSHBUTTON child (say id 5 gives 5),
  // else IDOK.
  if (focused != dialog && detail::KindOf(focused) == ControlKind::kButton) return GetDlgCtrlID(focused);
  int id = 0;
  WithInfo(dialog, [&](DialogInfo& info) { id = info.defaultId; });
  if (id != 0) return id;
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (detail::KindOf(child) == ControlKind::kButton && (StyleOf(child) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      return GetDlgCtrlID(child);
    }
  }
  return IDOK;
}

// Sends the command of a dialog button as a click would, unless that button
// is there and disabled.
void PressButton(HWND dialog, int id) {
  // A missing button still sends the command with a null lParam, so Escape sends IDCANCEL even in
  // a dialog without a cancel button.
  HWND button = GetDlgItem(dialog, id);
  if (button != nullptr && !IsWindowEnabled(button)) return;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// The dialog's keyboard for one key-down; true when the dialog used the key.
bool DialogKey(HWND dialog, MSG& message) {
  // The focused window is asked which keys it wants, with the message itself as lParam.
  // DLGC_WANTALLKEYS leaves every key, Enter and Escape included, to the control.
  const LRESULT code = SendMessageW(message.hwnd, WM_GETDLGCODE, message.wParam, reinterpret_cast<LPARAM>(&message));
  if ((code & DLGC_WANTALLKEYS) != 0) return false;
  switch (message.wParam) {
    case VK_TAB:
      if ((code & DLGC_WANTTAB) != 0) return false;
      MoveFocus(dialog, message.hwnd, false);
      return true;
    case VK_UP:
    case VK_DOWN:
      if ((code & DLGC_WANTARROWS) != 0) return false;
      // Up searches backwards, Down forwards.
      MoveFocus(dialog, message.hwnd, message.wParam == VK_UP);
      return true;
    case VK_RETURN:
      PressButton(dialog, DefaultId(dialog, message.hwnd));
      return true;
    case VK_ESCAPE:
      PressButton(dialog, IDCANCEL);
      return true;
    default:
      return false;
  }
}

// The loop filter of dialogs: every message to a dialog of the thread, or to
// its controls, goes through that dialog's keyboard interface; a dialog whose
// end was set before its loop began is ended from inside the loop.
bool DialogFilter(HWND loopWindow, MSG* message) {
  // The end check runs before anything else for every message, so an EndDialog made before the
  // loop began ends it on the WM_NULL that EndDialog posted. A modeless dialog's `ended` never
  // ends a loop here.
  bool ended = false;
  INT_PTR result = 0;
  WithInfo(loopWindow, [&](DialogInfo& info) {
    ended = info.ended && info.modal;
    result = info.result;
  });
  if (ended) platform::ui::EndModalLoop(loopWindow, result);
  // Only messages whose window's top-level window is a known dialog go to IsDialogMessageW;
  // windowless messages and other windows' messages are left alone.
  if (message->hwnd == nullptr) return false;
  HWND top = detail::TopLevelOf(message->hwnd);
  if (!detail::IsDialog(top)) return false;
  return IsDialogMessageW(top, message) != FALSE;
}

// For these messages a handling dialog procedure's return value is itself the result. For all
// others DefDlgProcW returns DWLP_MSGRESULT.
bool ReturnsDirectly(UINT message) {
  return message == WM_INITDIALOG || (message >= 0x0132 && message <= WM_CTLCOLORSTATIC) || message == 0x0039 ||
         message == 0x002E || message == 0x002F || message == 0x0037;
}

const DialogTemplate* FindTemplate(HINSTANCE instance, LPCWSTR name) {
  const auto value = reinterpret_cast<std::uintptr_t>(name);
  // Only integer names are looked up, such as MAKEINTRESOURCEW(101), which becomes the key
  // {instance, 101}. Null, or a pointer above 0xFFFF, finds nothing.
  if (value == 0 || value > 0xFFFF) return nullptr;
  Hold hold(D().lock);
  auto it = D().templates.find({instance, static_cast<int>(value)});
  return it == D().templates.end() ? nullptr : it->second;
}

// Focusable kinds get WS_TABSTOP. A check box gets BS_AUTOCHECKBOX only when the template gave it
// no button type. A null class makes MakeDialog treat the item as a control it could not make.
LPCWSTR ClassFor(const platform::ui::DialogItem& item, DWORD& style) {
  switch (item.kind) {
    case ControlKind::kStatic:
      return u"STATIC";
    case ControlKind::kButton:
      style |= WS_TABSTOP;
      return u"BUTTON";
    case ControlKind::kCheckBox:
      style |= WS_TABSTOP;
      if ((style & BS_TYPEMASK) == 0) style |= BS_AUTOCHECKBOX;
      return u"BUTTON";
    case ControlKind::kEdit:
      style |= WS_TABSTOP;
      return u"EDIT";
    case ControlKind::kSpinList:
      style |= WS_TABSTOP | LBS_NOTIFY;
      return u"LISTBOX";
    case ControlKind::kListView:
      style |= WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL;
      return u"SysListView32";
    case ControlKind::kOther:
      return item.className;
    case ControlKind::kHeading:
      return nullptr;  // a heading is what a window of the program's own class paints
  }
  return nullptr;
}

std::u16string DialogName(HWND dialog) {
  const std::u16string title = detail::TextOf(dialog);
  // "Settings" becomes "Settings dialog"; an empty title becomes "Dialog".
  return title.empty() ? std::u16string(u"Dialog") : title + u" dialog";
}

// Erasing an absent handle does nothing, so WM_NCDESTROY and the callers that forget after
// DestroyWindow may both reach it for one dialog.
void Forget(HWND dialog) {
  Hold hold(D().lock);
  D().infos.erase(dialog);
}

void Closed(HWND dialog) {
  // Announces only when PopShown reports the dialog was still shown, so WM_DESTROY and
  // DialogBoxIndirectParamW's later call give at most one kClosed.
  if (detail::PopShown(dialog)) detail::Announce(ScreenEvent::kClosed, dialog, detail::TextOf(dialog));
}

// Makes and initialises a dialog; null when it cannot be made.
HWND MakeDialog(HINSTANCE instance, const DialogTemplate* dialogTemplate, HWND owner, DLGPROC proc, LPARAM init,
                bool modal) {
  RegisterDialogClass();
  if (dialogTemplate == nullptr) return nullptr;
  // An owner handle that no longer names a window fails the dialog, rather than making one with a
  // dead owner.
  if (owner != nullptr && !IsWindow(owner)) return nullptr;
  HWND dialog =
      // The phone's dialogs fill the screen above the soft-key bar.
      CreateWindowExW(0, kDialogClass, dialogTemplate->title, (dialogTemplate->style & ~WS_CHILD) | WS_VISIBLE, 0, 0,
                      GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYMENU),
                      owner, nullptr, instance, nullptr);
  if (dialog == nullptr) return nullptr;
  {
    Hold hold(D().lock);
    DialogInfo info;
    info.modal = modal;
    // The entry is made before any control, so IsDialog and WithInfo already see the dialog while
    // its controls are made and while WM_INITDIALOG runs.
    D().infos[dialog] = info;
  }
  // Set only after CreateWindowExW has returned, so the dialog procedure sees none of the creation
  // messages.
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  // Controls are made in template order, at 0,0 with no size, with the item id passed as their
  // HMENU so GetDlgItem finds them.
  for (const auto& item : dialogTemplate->items) {
    DWORD style = WS_CHILD | WS_VISIBLE | item.style;
    LPCWSTR cls = ClassFor(item, style);
    HWND control = cls == nullptr ? nullptr
                                  : CreateWindowExW(0, cls, item.text, style, 0, 0, 0, 0, dialog,
                                                    reinterpret_cast<HMENU>(static_cast<std::intptr_t>(item.id)),
                                                    instance, nullptr);
    // One control that cannot be made fails the whole dialog, which is destroyed and forgotten.
    if (control == nullptr) {
      DestroyWindow(dialog);
      Forget(dialog);
      return nullptr;
    }
  }
  // Pushed before WM_INITDIALOG, so the dialog counts as shown while its procedure initialises.
  // PopShown in Closed, or just below, undoes it.
  detail::PushShown(dialog, detail::Shown::kDialog);
  // The first focusable control goes to the procedure as wParam; a nonzero return asks for it to
  // be focused.
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  const LRESULT focusFirst = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init);
  // The procedure may destroy the dialog during WM_INITDIALOG; then nothing is shown and the
  // caller gets null.
  if (!IsWindow(dialog)) {
    detail::PopShown(dialog);
    Forget(dialog);
    return nullptr;
  }
  if (focusFirst != FALSE && first != nullptr && IsWindow(first)) FocusControl(first);
  HWND focus = GetFocus();
  // When focus ended up outside the dialog, the dialog takes it. Its WM_SETFOCUS handling passes
  // it on to the saved or first control.
  if (focus != dialog && !IsChild(dialog, focus)) SetFocus(dialog);
  // Cleared only after the focus has settled, so the focus moves above announced nothing. The
  // observers hear kDialogShown, then one kFocusChanged.
  WithInfo(dialog, [](DialogInfo& info) { info.initializing = false; });
  detail::Announce(ScreenEvent::kDialogShown, dialog, DialogName(dialog));
  focus = GetFocus();
  if (focus != nullptr && IsChild(dialog, focus)) {
    detail::Announce(ScreenEvent::kFocusChanged, focus, detail::ReaderText(focus));
  }
  return dialog;
}

void Activate(HWND window) {
  HWND focus = GetFocus();
  if (focus != nullptr && (focus == window || IsChild(window, focus))) {
    // Re-setting the focus it already has makes the window current without moving focus inside it.
    SetFocus(focus);  // makes this thread the one keys go to
  } else {
    SetFocus(window);
  }
}

}  // namespace

// ---- templates and typed characters ---------------------------------------------------------

namespace platform::ui {

bool RegisterDialogTemplate(HINSTANCE instance, int id, const DialogTemplate& dialogTemplate) {
  // Ids outside 1..0xFFFF are refused, the same range FindTemplate accepts. Registering a pair
  // again replaces the stored address.
  if (id <= 0 || id > 0xFFFF) return false;
  try {
    Hold hold(D().lock);
    D().templates[{instance, id}] = &dialogTemplate;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool InjectChar(HWND window, char16_t character) {
  HWND target = window != nullptr ? window : FocusedWindow();
  // Posted with lParam 1 as a repeat count of one. The result says only whether posting worked;
  // the character arrives through the queue later.
  return target != nullptr && PostMessageW(target, WM_CHAR, character, 1) != FALSE;
}

}  // namespace platform::ui

// ---- dialogs -------------------------------------------------------------------------

INT_PTR DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  try {
    // Saved so the window that had focus before the dialog gets it back after.
    HWND previousFocus = GetFocus();
    HWND dialog = MakeDialog(hInstance, hDialogTemplate, hWndParent, lpDialogFunc, dwInitParam, true);
    if (dialog == nullptr) return -1;
    bool ended = false;
    INT_PTR result = -1;
    WithInfo(dialog, [&](DialogInfo& info) {
      ended = info.ended;
      result = info.result;
    });
    // An EndDialog made during WM_INITDIALOG skips the loop entirely, and the stored result is
    // returned.
    if (!ended) result = platform::ui::RunModalLoop(dialog, DialogFilter);
    // An end recorded by EndDialog overrides whatever RunModalLoop returned.
    WithInfo(dialog, [&](DialogInfo& info) {
      if (info.ended) result = info.result;
    });
    // Destroyed here unless the procedure already did. Closed and Forget then cover whatever
    // WM_DESTROY and WM_NCDESTROY did not.
    if (IsWindow(dialog)) DestroyWindow(dialog);
    Closed(dialog);
    Forget(dialog);
    if (previousFocus != nullptr && IsWindow(previousFocus)) SetFocus(previousFocus);
    return result;
  } catch (const std::bad_alloc&) {
    // -1 also reports a dialog that could not be made.
    return -1;
  }
}

INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  const DialogTemplate* found = FindTemplate(hInstance, lpTemplateName);
  if (found == nullptr) return -1;
  return DialogBoxIndirectParamW(hInstance, found, hWndParent, lpDialogFunc, dwInitParam);
}

HWND CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent, DLGPROC lpDialogFunc,
                                LPARAM dwInitParam) {
  try {
    return MakeDialog(hInstance, lpTemplate, hWndParent, lpDialogFunc, dwInitParam, false);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                        LPARAM dwInitParam) {
  const DialogTemplate* found = FindTemplate(hInstance, lpTemplateName);
  if (found == nullptr) return nullptr;
  return CreateDialogIndirectParamW(hInstance, found, hWndParent, lpDialogFunc, dwInitParam);
}

// The end and result are recorded before the window check. A modeless dialog is only hidden; its
// owner still has to destroy it.
BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  bool modal = false;
  const bool found = WithInfo(hDlg, [&](DialogInfo& info) {
    modal = info.modal;
    info.ended = true;
    info.result = nResult;
  });
  if (!found || !IsWindow(hDlg)) return FALSE;
  if (!modal) {
    ShowWindow(hDlg, SW_HIDE);
    return TRUE;
  }
  // Before its loop has begun (WM_INITDIALOG, or a race with another
  // thread), the loop's filter ends it on the message posted here.
  if (!platform::ui::EndModalLoop(hDlg, nResult)) PostMessageW(hDlg, WM_NULL, 0, 0);
  return TRUE;
}

LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Bookkeeping that no dialog procedure may skip.
  if (Msg == WM_DESTROY) Closed(hDlg);
  // Done before the dialog procedure runs, so no procedure that returns TRUE can skip it.
  if (Msg == WM_NCDESTROY) Forget(hDlg);

  const auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hDlg, DWLP_DLGPROC));
  // WM_NCCREATE always gets the default handling.
  if (proc != nullptr && Msg != WM_NCCREATE) {
    INT_PTR handled = FALSE;
    // An exception from the procedure is reported and the message answered with 0; it never
    // reaches the window system.
    try {
      handled = proc(hDlg, Msg, wParam, lParam);
    } catch (const std::exception& e) {
      Report(e.what());
      return 0;
    } catch (...) {
      Report("an exception that is not a std::exception");
      return 0;
    }
    if (handled != FALSE) {
      return ReturnsDirectly(Msg) ? static_cast<LRESULT>(handled) : GetWindowLongPtrW(hDlg, DWLP_MSGRESULT);
    }
  }

  // The snapshot request is answered with 1 even when no snapshot pointer came with it.
  if (Msg == detail::SnapshotMessage()) {
    if (lParam != 0) detail::FillSnapshot(*reinterpret_cast<platform::ui::ScreenSnapshot*>(lParam));
    return 1;
  }
  if (Msg == detail::ActivateMessage()) {
    Activate(hDlg);
    return 0;
  }
  switch (Msg) {
    case WM_INITDIALOG:
    case WM_GETDLGCODE:
      return 0;
    case WM_SETFOCUS: {
      HWND saved = nullptr;
      WithInfo(hDlg, [&](DialogInfo& info) { saved = info.focusSave; });
      // The saved control is used only while it is still a focusable child. Otherwise the first
      // tab item is used; with none, focus stays on the dialog.
      if (saved == nullptr || !IsChild(hDlg, saved) || !Focusable(saved)) {
        saved = GetNextDlgTabItem(hDlg, nullptr, FALSE);
      }
      if (saved != nullptr) FocusControl(saved);
      return 0;
    }
    case WM_CLOSE:
      // Posted, not sent, so the IDCANCEL command comes through the queue after the current
      // message. lParam is the cancel button, or null when there is none.
      PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return 0;
    case WM_NEXTDLGCTL: {
      HWND focus = GetFocus();
      // A nonzero low word of lParam means wParam is the control to focus. Otherwise wParam
      // nonzero means the previous control, and a focus outside the dialog searches from nowhere.
      if (LOWORD(static_cast<std::uintptr_t>(lParam)) != 0) {
        HWND target = reinterpret_cast<HWND>(wParam);
        if (IsChild(hDlg, target)) FocusControl(target);
      } else {
        MoveFocus(hDlg, IsChild(hDlg, focus) ? focus : nullptr, wParam != 0);
      }
      return 0;
    }
    case DM_GETDEFID: {
      const int id = DefaultId(hDlg, hDlg);
      // The high word is DC_HASDEFID even when the answer is the IDOK fallback.
      return MAKELONG(static_cast<WORD>(id), DC_HASDEFID);
    }
    case DM_SETDEFID:
      // 0 goes back to the automatic choice in DefaultId.
      WithInfo(hDlg, [&](DialogInfo& info) { info.defaultId = static_cast<int>(wParam); });
      return TRUE;
    default:
      return DefWindowProcW(hDlg, Msg, wParam, lParam);
  }
}

BOOL IsDialogMessageW(HWND hDlg, MSG* lpMsg) {
  // FALSE only for a non-dialog or a message outside the dialog. Every other message is consumed:
  // used as a key, or translated and dispatched here.
  if (lpMsg == nullptr || !detail::IsDialog(hDlg)) return FALSE;
  if (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)) return FALSE;
  try {
    switch (lpMsg->message) {
      case WM_KEYDOWN:
      case WM_KEYUP:
      case WM_SYSKEYDOWN:
      case WM_SYSKEYUP:
        // Menu-bar keys take precedence for all four key messages; the dialog's own keys act only
        // on key-down.
        if (detail::HandleMenuBarKey(hDlg, *lpMsg)) return TRUE;
        if (lpMsg->message == WM_KEYDOWN && DialogKey(hDlg, *lpMsg)) return TRUE;
        break;
      default:
        break;
    }
    TranslateMessage(lpMsg);
    DispatchMessageW(lpMsg);
  } catch (const std::bad_alloc&) {
    // The message is dropped, as one the queue could not hold.
  }
  return TRUE;
}

// Only direct children are searched, in sibling order, wrapping at either end. With A, B and C
// where B cannot take focus, forward from A gives C and backward from A gives C. From null,
// forward gives the first focusable child and backward the last. The search may return `hCtl`
// itself when no other child can take focus.
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(hDlg, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  const std::size_t count = children.size();
  if (count == 0) return nullptr;
  auto at = std::find(children.begin(), children.end(), hCtl);
  // From nowhere: the search starts just outside the ends.
  std::size_t start =
      at == children.end() ? (bPrevious ? 0 : count - 1) : static_cast<std::size_t>(at - children.begin());
  for (std::size_t n = 1; n <= count; ++n) {
    const std::size_t i = bPrevious ? (start + count - n) % count : (start + n) % count;
    if (Focusable(children[i])) return children[i];
  }
  return nullptr;
}

// Climbs only through WS_CHILD windows, so the search stops at a top-level window. A window is
// never its own child, because the parent is compared, not the window.
BOOL IsChild(HWND hWndParent, HWND hWnd) {
  if (hWndParent == nullptr || hWnd == nullptr) return FALSE;
  HWND current = hWnd;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    if ((StyleOf(current) & WS_CHILD) == 0) return FALSE;
    current = GetParent(current);
    if (current == nullptr) return FALSE;
    if (current == hWndParent) return TRUE;
  }
  return FALSE;
}

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND control = GetDlgItem(hDlg, nIDDlgItem);
  return control != nullptr ? SetWindowTextW(control, lpString) : FALSE;
}

UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  // The buffer is emptied first, so a missing control leaves an empty string; a negative length
  // becomes 0.
  if (lpString != nullptr && cchMax > 0) lpString[0] = u'\0';
  HWND control = GetDlgItem(hDlg, nIDDlgItem);
  if (control == nullptr) return 0;
  return static_cast<UINT>(std::max(GetWindowTextW(control, lpString, cchMax), 0));
}

BOOL SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned) {
  // Signed output reinterprets the bits: 0xFFFFFFFF becomes "-1" signed and "4294967295" unsigned.
  // The digits are ASCII, so widening each char is enough.
  const std::string text = bSigned ? std::to_string(static_cast<int>(uValue)) : std::to_string(uValue);
  const std::u16string wide(text.begin(), text.end());
  return SetDlgItemTextW(hDlg, nIDDlgItem, wide.c_str());
}

// Accepts spaces, one sign (signed only), digits, then spaces, and nothing else. Signed " -12 "
// gives 0xFFFFFFF4 with TRUE. Unsigned "-12", "12a" or "" give 0 with FALSE. "3000000000" passes
// unsigned but fails the signed range.
UINT GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned) {
  if (lpTranslated != nullptr) *lpTranslated = FALSE;
  HWND control = GetDlgItem(hDlg, nIDDlgItem);
  if (control == nullptr) return 0;
  const std::u16string text = detail::TextOf(control);
  std::size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    if (!bSigned) return 0;
    negative = text[i] == u'-';
    ++i;
  }
  const std::size_t digits = i;
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Checked on each digit, so a long run of digits stops before long long overflows.
    if (value > 0xFFFFFFFFLL) return 0;
  }
  if (i == digits) return 0;
  while (i < text.size() && text[i] == u' ') ++i;
  if (i != text.size()) return 0;
  if (negative) value = -value;
  if (bSigned && (value < -2147483648LL || value > 2147483647LL)) return 0;
  if (lpTranslated != nullptr) *lpTranslated = TRUE;
  return static_cast<UINT>(value);
}

BOOL CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck) {
  HWND control = GetDlgItem(hDlg, nIDButton);
  // FALSE only for a missing control; BM_SETCHECK's own answer is not looked at.
  if (control == nullptr) return FALSE;
  SendMessageW(control, BM_SETCHECK, uCheck, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND hDlg, int nIDButton) {
  return static_cast<UINT>(SendMessageW(GetDlgItem(hDlg, nIDButton), BM_GETCHECK, 0, 0));
}

LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(hDlg, nIDDlgItem);
  return control != nullptr ? SendMessageW(control, Msg, wParam, lParam) : 0;
}

// ---- visibility, enabling, activation -----------------------------------------------------

namespace {

// A control that can no longer have the focus gives it to the next control
// of its dialog (or to the dialog).
void LeaveFocus(HWND window) {
  // Acts only when the focus is on the window or inside it. A top-level window's focus is left to
  // its own handling.
  HWND focus = GetFocus();
  if (focus == nullptr || (focus != window && !IsChild(window, focus))) return;
  HWND top = detail::TopLevelOf(window);
  if (top == window) return;
  HWND next = GetNextDlgTabItem(top, window, FALSE);
  if (next != nullptr && next != window) {
    FocusControl(next);
  } else {
    SetFocus(top);
  }
}

}  // namespace

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  if (!IsWindow(hWnd)) return FALSE;
  const DWORD style = StyleOf(hWnd);
  const bool was = (style & WS_VISIBLE) != 0;
  // Only SW_HIDE hides; every other command shows. The style, WM_SHOWWINDOW and the focus handling
  // happen only on a real change; the result is the earlier visibility.
  const bool show = nCmdShow != SW_HIDE;
  if (show != was) {
    SetWindowLongPtrW(hWnd, GWL_STYLE, static_cast<LONG_PTR>(show ? style | WS_VISIBLE : style & ~WS_VISIBLE));
    SendMessageW(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!show) LeaveFocus(hWnd);
  }
  return was ? TRUE : FALSE;
}

// The insert-after window is ignored. Moving and sizing happen unless both SWP_NOMOVE and
// SWP_NOSIZE are given; a kept size is taken from the client rectangle.
BOOL SetWindowPos(HWND hWnd, HWND /*hWndInsertAfter*/, int X, int Y, int cx, int cy, UINT uFlags) {
  RECT now{};
  if (!GetWindowRect(hWnd, &now)) return FALSE;
  if ((uFlags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) {
    // GetWindowRect is on the screen; a child keeps its place in its parent.
    RECT client{};
    GetClientRect(hWnd, &client);
    RECT origin = now;
    if ((StyleOf(hWnd) & WS_CHILD) != 0) {
      RECT parent{};
      if (GetWindowRect(GetParent(hWnd), &parent)) {
        origin.left -= parent.left;
        origin.top -= parent.top;
      }
    }
    const bool keepPlace = (uFlags & SWP_NOMOVE) != 0;
    const bool keepSize = (uFlags & SWP_NOSIZE) != 0;
    if (!MoveWindow(hWnd, keepPlace ? origin.left : X, keepPlace ? origin.top : Y, keepSize ? client.right : cx,
                    keepSize ? client.bottom : cy, TRUE))
      return FALSE;
  }
  // When both flags are given, SWP_SHOWWINDOW wins.
  if ((uFlags & SWP_SHOWWINDOW) != 0) ShowWindow(hWnd, SW_SHOW);
  else if ((uFlags & SWP_HIDEWINDOW) != 0) ShowWindow(hWnd, SW_HIDE);
  return TRUE;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce) {
  // Only the size field is checked; the classes asked for make no difference.
  if (picce == nullptr || picce->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  detail::RegisterControlClasses();
  return TRUE;
}

BOOL IsWindowVisible(HWND hWnd) {
  HWND current = hWnd;
  // Visible only when the window and every parent up to the top-level window have WS_VISIBLE; a
  // chain longer than kMaxDepth counts as hidden.
  for (int depth = 0; depth < kMaxDepth && current != nullptr; ++depth) {
    if (!IsWindow(current)) return FALSE;
    const DWORD style = StyleOf(current);
    if ((style & WS_VISIBLE) == 0) return FALSE;
    if ((style & WS_CHILD) == 0) return TRUE;
    current = GetParent(current);
  }
  return FALSE;
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  if (!IsWindow(hWnd)) return FALSE;
  const DWORD style = StyleOf(hWnd);
  const bool wasDisabled = (style & WS_DISABLED) != 0;
  const bool enable = bEnable != FALSE;
  // Equal means the state changes. The result is the earlier disabled state, TRUE when it was
  // disabled.
  if (enable == wasDisabled) {
    SetWindowLongPtrW(hWnd, GWL_STYLE, static_cast<LONG_PTR>(enable ? style & ~WS_DISABLED : style | WS_DISABLED));
    SendMessageW(hWnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    if (!enable) LeaveFocus(hWnd);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) { return IsWindow(hWnd) && (StyleOf(hWnd) & WS_DISABLED) == 0 ? TRUE : FALSE; }

BOOL SetForegroundWindow(HWND hWnd) {
  // The handle is used with its lowest bit cleared. A window of this thread is activated at once;
  // any other is sent ActivateMessage by post, which DefDlgProcW handles on its own thread.
  HWND window = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(hWnd) & ~std::uintptr_t{1});
  if (!IsWindow(window)) return FALSE;
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    Activate(window);
    return TRUE;
  }
  return PostMessageW(window, detail::ActivateMessage(), 0, 0);
}

HWND GetForegroundWindow() {
  // Taken from FocusedWindow, whereas GetActiveWindow below uses GetFocus.
  HWND focus = platform::ui::FocusedWindow();
  return focus != nullptr ? detail::TopLevelOf(focus) : nullptr;
}

HWND SetActiveWindow(HWND hWnd) {
  HWND previous = GetActiveWindow();
  // Windows of other threads are refused with null.
  if (!IsWindow(hWnd) || GetWindowThreadProcessId(hWnd, nullptr) != GetCurrentThreadId()) return nullptr;
  Activate(hWnd);
  return previous;
}

HWND GetActiveWindow() {
  HWND focus = GetFocus();
  return focus != nullptr ? detail::TopLevelOf(focus) : nullptr;
}

// ---- for the floor's other parts ----------------------------------------------------------

namespace platform::ui::detail {

bool IsDialog(HWND window) {
  if (window == nullptr) return false;
  Hold hold(D().lock);
  // True from MakeDialog's entry until Forget.
  return D().infos.count(window) != 0;
}

// Gives the first window without WS_CHILD or without a parent; null gives null.
HWND TopLevelOf(HWND window) {
  HWND current = window;
  for (int depth = 0; depth < kMaxDepth && current != nullptr; ++depth) {
    if ((StyleOf(current) & WS_CHILD) == 0) return current;
    HWND parent = GetParent(current);
    if (parent == nullptr) return current;
    current = parent;
  }
  return current;
}

void ControlFocused(HWND control) {
  HWND dialog = TopLevelOf(control);
  bool initializing = false;
  WithInfo(dialog, [&](DialogInfo& info) {
    // The control is recorded even during initialisation, so WM_SETFOCUS can return to it. A
    // window outside any dialog is announced, since no entry means not initialising.
    info.focusSave = control;
    initializing = info.initializing;
  });
  if (!initializing) Announce(ScreenEvent::kFocusChanged, control, ReaderText(control));
}

void ControlChanged(HWND control, const std::u16string& text) {
  // Only the focused control's changes are announced.
  if (GetFocus() != control) return;
  bool initializing = false;
  WithInfo(TopLevelOf(control), [&](DialogInfo& info) { initializing = info.initializing; });
  if (!initializing) Announce(ScreenEvent::kSelectionChanged, control, text);
}

void ControlEcho(HWND control, const std::u16string& text) {
  // Empty echoes are dropped, as are echoes from controls without focus.
  if (text.empty() || GetFocus() != control) return;
  bool initializing = false;
  WithInfo(TopLevelOf(control), [&](DialogInfo& info) { initializing = info.initializing; });
  if (!initializing) Announce(ScreenEvent::kTyped, control, text);
}

void SoftKeysChanged(HWND owner, const std::u16string& left, const std::u16string& right) {
  HWND focus = GetFocus();
  // Only a window in the focused top-level window may announce its soft keys.
  if (focus == nullptr || owner == nullptr || TopLevelOf(focus) != TopLevelOf(owner)) return;
  bool initializing = false;
  WithInfo(TopLevelOf(owner), [&](DialogInfo& info) { initializing = info.initializing; });
  if (initializing || (left.empty() && right.empty())) return;
  // "Menu" and "Back" give "Soft keys: Menu, Back"; an empty left gives "Soft keys: Back".
  std::u16string text = u"Soft keys: " + left;
  if (!left.empty() && !right.empty()) text += u", ";
  Announce(ScreenEvent::kSoftKeys, owner, text + right);
}

void FillDialog(HWND window, ScreenSnapshot& snapshot) {
  snapshot.dialog = window;
  snapshot.title = TextOf(window);
  HWND focus = GetFocus();
  std::vector<std::pair<LONG, ScreenControl>> shown;
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const DWORD style = StyleOf(child);
    // Only visible direct children are described; a kOther control with no text is left out.
    if ((style & WS_CHILD) == 0 || (style & WS_VISIBLE) == 0) continue;
    ScreenControl control = DescribeControl(child, focus);
    if (control.kind == ControlKind::kOther && control.text.empty()) continue;
    RECT place{};
    GetWindowRect(child, &place);
    shown.emplace_back(place.top, std::move(control));
  }
  // Top to bottom as the window lays them out: a control made at run time
  // above the others (a heading over a list) comes first. Controls a
  // program never placed keep the order they were made in.
  std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& entry : shown) snapshot.controls.push_back(std::move(entry.second));
  SoftKeyLabels(window, snapshot.leftSoftKey, snapshot.rightSoftKey);
}

UINT ActivateMessage() {
  // Registered once, on first use; the same value serves senders and DefDlgProcW.
  static const UINT message = RegisterWindowMessageW(u"PlatformUiActivate");
  return message;
}

}  // namespace platform::ui::detail
