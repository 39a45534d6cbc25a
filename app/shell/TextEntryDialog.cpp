// The number dialog.
#include "app/shell/TextEntryDialog.h"

#include "app/shell/DeviceServices.h"

namespace shell {

void CTextEntryDialog::SetText(const char16_t* pszPrompt, const char16_t* pszNumber) {
  // A null prompt or number is stored as an empty string, so OnInitDialog always has text to pass
  // to the controls.
  m_strPrompt = pszPrompt != nullptr ? pszPrompt : u"";
  m_strNumber = pszNumber != nullptr ? pszNumber : u"";
}

BOOL CTextEntryDialog::OnInitDialog() {
  CreateDialogBar(m_hDlg, kCallMenuBarResource, nullptr, nullptr);
  SetDlgItemTextW(m_hDlg, kTextEntryPromptId, m_strPrompt.c_str());
  HWND number = GetDlgItem(m_hDlg, kTextEntryNumberId);
  SetWindowTextW(number, m_strNumber.c_str());
  ::SetFocus(number);
  // Returns FALSE because focus was already moved to the number field; TRUE would let the dialog
  // manager pick the focus itself.
  return FALSE;
}

bool CTextEntryDialog::OnCommand(WORD wId, WORD /*wCode*/) {
  // The soft keys' commands; the controls' notifications are not commands.
  if (GetDlgItem(m_hDlg, wId) != nullptr) return false;
  // The call uses the number given to SetText, not whatever the field holds now. Any other soft
  // key ends the dialog without calling.
  if (wId == kCallCommand) PlaceCall(m_strNumber.c_str());
  End(wId);
  return true;
}

}  // namespace shell
