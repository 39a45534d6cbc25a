// What the program's dialogs share: the filter every dialog procedure runs
// first (the stack of open dialogs, the keys the screen reader takes), the
// Back key's hot-key handling, and a base for the generic dialogs with
// their soft-key bar.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace shell {

// The generic dialogs' soft-key bar: the left key IDOK, the right IDCANCEL.
inline constexpr UINT kDialogMenuBarResource = 214;
// The number dialog's bar: the left key calls, the right one closes.
inline constexpr UINT kCallMenuBarResource = 225;
inline constexpr UINT kCallCommand = 32803;

// Run first by every dialog procedure; true when it answered (`*pResult`).
// WM_INITDIALOG pushes the dialog on the stack of open dialogs and
// WM_DESTROY takes it off and activates the newest one left; both are left
// to the dialog too (false). WM_GETDLGCODE answers DLGC_WANTALLKEYS while
// the screen reader takes the keys (slot 35).
bool DialogMessageFilter(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* pResult);
// The newest open dialog, null when none.
HWND NewestOpenDialog();
// How many dialogs are open (the main dialog counts as one).
std::size_t OpenDialogCount();
// WM_HOTKEY of the Back key: handed to the shell (an edit with text loses a
// character, otherwise the dialog is cancelled); true when it was the Back
// key.
bool HandleBackHotKey(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
// Makes the dialog's soft-key bar from menu `nResource` with the two labels
// (null keeps the template's) and takes the Back key over so that it comes
// to the dialog as WM_HOTKEY. The bar's window, or null.
HWND CreateDialogBar(HWND hDlg, UINT nResource, const char16_t* pszLeft, const char16_t* pszRight);
// Has the soft-key bar hand the Back key to its dialog instead of acting on
// it itself.
void TakeBackKey(HWND bar);
// Puts the dialog over the whole screen above the soft-key bar; gives its
// client area there.
RECT FillScreenAboveBar(HWND hDlg);

// A modal dialog from one of the generic templates; the procedure runs the
// filter, the Back key, then the derived class.
class CGenericDialog {
 public:
  virtual ~CGenericDialog() = default;
  HWND GetSafeHwnd() const { return m_hDlg; }

 protected:
  // Runs the dialog of template `nTemplate` modally; what EndDialog gave,
  // -1 when it could not be made.
  INT_PTR RunModal(int nTemplate, HWND hParent);
  virtual BOOL OnInitDialog() = 0;
  // A command; true when handled.
  virtual bool OnCommand(WORD wId, WORD wCode) = 0;
  virtual INT_PTR OnOtherMessage(UINT, WPARAM, LPARAM) { return FALSE; }
  void End(INT_PTR result) { EndDialog(m_hDlg, result); }

  HWND m_hDlg = nullptr;

 private:
  static INT_PTR Proc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
};

// Registers the generic dialogs' templates and soft-key bars (done by every
// dialog before it runs; registering again changes nothing).
void RegisterGenericDialogTemplates();

}  // namespace shell
