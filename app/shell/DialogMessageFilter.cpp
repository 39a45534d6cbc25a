// The dialogs' shared filter, the Back key, the generic dialogs' templates
// and their base.
#include "app/shell/DialogMessageFilter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/shell/SharedData.h"
#include "app/shell/ShellUtilities.h"

namespace shell {

namespace {

using platform::ui::ControlKind;
using platform::ui::DialogItem;
using platform::ui::DialogTemplate;
using platform::ui::MenuTemplateItem;

// A function-local static, so the stack exists on first use; the newest dialog is at the back, and
// it is reached without a lock.
std::vector<HWND>& OpenDialogStack() {
  static std::vector<HWND> stack;  // UI thread only
  return stack;
}

// Key mode 0 also stands for shared data that cannot be opened, so dialogs then answer
// WM_GETDLGCODE themselves.
DWORD ReaderKeyMode() {
  CSharedData sharedData;
  if (!sharedData.Open(FALSE, kSharedSlotCount)) return 0;
  return sharedData.GetSlot(kSlotKeyMode, 0);
}

// The command ids here are the ones CreateDialogBar relabels: IDOK or kCallCommand on the left,
// IDCANCEL on the right.
const MenuTemplateItem kOkBackBar[] = {{IDOK, u"OK"}, {IDCANCEL, u"Back"}};
const MenuTemplateItem kCallBar[] = {{kCallCommand, u"Call"}, {IDCANCEL, u"Back"}};

// The controls of the generic dialogs, in focus order.
const DialogItem kInputItems[] = {{ControlKind::kStatic, 1060, u""}, {ControlKind::kEdit, 1000, u""}};
const DialogItem kReviewItems[] = {{ControlKind::kEdit, 1000, u"", ES_MULTILINE | ES_READONLY}};
const DialogItem kEntryItems[] = {{ControlKind::kStatic, 1060, u""},
                                  {ControlKind::kEdit, 1000, u"", ES_READONLY}};
const DialogItem kListItems[] = {{ControlKind::kStatic, 1043, u""},
                                 {ControlKind::kSpinList, 1005, nullptr},
                                 {ControlKind::kCheckBox, 1003, u""}};

const DialogTemplate kInputTemplate{u"", 0, kInputItems};
const DialogTemplate kReviewTemplate{u"", 0, kReviewItems};
const DialogTemplate kEntryTemplate{u"", 0, kEntryItems};
const DialogTemplate kListTemplate{u"", 0, kListItems};

}  // namespace

// RunModal calls this before every DialogBoxParamW, so the numeric ids it loads exist whichever
// generic dialog opens first.
void RegisterGenericDialogTemplates() {
  platform::ui::RegisterDialogTemplate(nullptr, 238, kInputTemplate);
  platform::ui::RegisterDialogTemplate(nullptr, 220, kReviewTemplate);
  platform::ui::RegisterDialogTemplate(nullptr, 225, kEntryTemplate);
  platform::ui::RegisterDialogTemplate(nullptr, 218, kListTemplate);
  platform::ui::RegisterMenuTemplate(nullptr, kDialogMenuBarResource, kOkBackBar);
  platform::ui::RegisterMenuTemplate(nullptr, kCallMenuBarResource, kCallBar);
}

bool DialogMessageFilter(HWND hDlg, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/, INT_PTR* pResult) {
  std::vector<HWND>& stack = OpenDialogStack();
  switch (message) {
    case WM_INITDIALOG:
      // The dialog is pushed before its own WM_INITDIALOG code runs (false passes the message on),
      // so that code already finds itself newest.
      stack.push_back(hDlg);
      return false;
    case WM_DESTROY:
      // Erase-remove drops every entry of this dialog and keeps the others in order; a dialog
      // never pushed leaves the stack unchanged.
      stack.erase(std::remove(stack.begin(), stack.end(), hDlg), stack.end());
      // With [main, list, input] on the stack, closing input leaves [main, list] and activates
      // list, the dialog under it.
      if (!stack.empty()) SetActiveWindow(stack.back());
      return false;
    case WM_GETDLGCODE:
      // While key mode is 0 the message goes on to the dialog and its controls.
      if (ReaderKeyMode() == 0) return false;
      // A null pResult still counts as answered; only the result is lost.
      if (pResult != nullptr) *pResult = DLGC_WANTALLKEYS;
      return true;
    default:
      return false;
  }
}

HWND NewestOpenDialog() { return OpenDialogStack().empty() ? nullptr : OpenDialogStack().back(); }

std::size_t OpenDialogCount() { return OpenDialogStack().size(); }

bool HandleBackHotKey(HWND /*hDlg*/, UINT message, WPARAM wParam, LPARAM lParam) {
  // For WM_HOTKEY the high word of lParam is the virtual key, and VK_ESCAPE is the key
  // CreateDialogBar has the bar hand over.
  if (message != WM_HOTKEY || HIWORD(lParam) != VK_ESCAPE) return false;
  SHSendBackToFocusWindow(message, wParam, lParam);
  return true;
}

HWND CreateDialogBar(HWND hDlg, UINT nResource, const char16_t* pszLeft, const char16_t* pszRight) {
  HWND bar = MenuBarCreate(nResource, hDlg);
  if (bar == nullptr) return nullptr;
  // The left command must match the bar template's id, or MenuBarSetButtonText finds no button to
  // relabel.
  const UINT left = nResource == kCallMenuBarResource ? kCallCommand : IDOK;
  if (pszLeft != nullptr) MenuBarSetButtonText(hDlg, left, pszLeft);
  if (pszRight != nullptr) MenuBarSetButtonText(hDlg, IDCANCEL, pszRight);
  // Both words of the flags say the same thing: the bar does not act on Escape itself and notifies
  // the dialog instead.
  SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_ESCAPE,
               MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
  return bar;
}

// The same override for VK_TBACK, kept apart from CreateDialogBar so that only the dialogs that
// call it take the Back key.
void TakeBackKey(HWND bar) {
  SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK,
               MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
}

RECT FillScreenAboveBar(HWND hDlg) {
  // On a 240×320 screen with a 26-pixel menu height the dialog becomes 240×294; FALSE moves it
  // without repainting.
  MoveWindow(hDlg, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYMENU),
             FALSE);
  RECT client{};
  // Read after the move, so the rectangle is the new client area without border or caption.
  GetClientRect(hDlg, &client);
  return client;
}

INT_PTR CGenericDialog::RunModal(int nTemplate, HWND hParent) {
  RegisterGenericDialogTemplates();
  const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(nTemplate), hParent, &CGenericDialog::Proc,
                                         reinterpret_cast<LPARAM>(this));
  // Cleared once the modal loop has returned, so GetSafeHwnd and End no longer refer to the
  // destroyed window.
  m_hDlg = nullptr;
  return result;
}

INT_PTR CGenericDialog::Proc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR filtered = 0;
  // The filter sees every message first, WM_INITDIALOG included, so the stack is kept even for
  // dialogs whose derived code fails; its answer goes in DWLP_MSGRESULT, as a dialog procedure
  // must return it.
  if (DialogMessageFilter(hDlg, message, wParam, lParam, &filtered)) {
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, filtered);
    return TRUE;
  }
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CGenericDialog*>(lParam);
    // The pointer is stored before OnInitDialog runs, so messages sent during it already reach the
    // object.
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    if (self == nullptr) return TRUE;
    self->m_hDlg = hDlg;
    return self->OnInitDialog();
  }
  // Messages that come before WM_INITDIALOG find no pointer and get the default processing.
  auto* self = reinterpret_cast<CGenericDialog*>(GetWindowLongPtrW(hDlg, DWLP_USER));
  if (self == nullptr) return FALSE;
  if (HandleBackHotKey(hDlg, message, wParam, lParam)) return TRUE;
  if (message == WM_COMMAND) return self->OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
  return self->OnOtherMessage(message, wParam, lParam);
}

}  // namespace shell
