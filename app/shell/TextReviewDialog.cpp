// The text review dialog.
#include "app/shell/TextReviewDialog.h"

namespace shell {

BOOL CTextReviewDialog::OnInitDialog() {
  CreateDialogBar(m_hDlg, kDialogMenuBarResource, nullptr, nullptr);
  HWND edit = GetDlgItem(m_hDlg, kTextReviewEditId);
  SetWindowTextW(edit, m_strText.c_str());
  ::SetFocus(edit);
  // A selection from 0 to 0 puts the caret at the start with nothing selected.
  SendMessageW(edit, EM_SETSEL, 0, 0);
  return FALSE;
}

bool CTextReviewDialog::OnCommand(WORD wId, WORD /*wCode*/) {
  // Only OK and IDCANCEL end the dialog, and that id becomes DoModal's result. Every other command
  // is reported as unhandled.
  if (wId != IDOK && wId != IDCANCEL) return false;
  End(wId);
  return true;
}

INT_PTR ShowTextReviewDialog(const char16_t* pszText, HWND hParent) {
  if (pszText == nullptr || *pszText == 0) return 0;
  CTextReviewDialog dialog(pszText);
  return dialog.DoModal(hParent);
}

}  // namespace shell
