// The input dialog.
#include "app/shell/InputDialog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "app/shell/ShellUtilities.h"

namespace shell {

namespace {

// Widens byte by byte; it is fed only std::to_string output, which is digits and '-'.
std::u16string FromAscii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The number a numeric entry holds: its leading "-" and digits, 0 when
// there are none; clamped to the range a DWORD holds as a signed value.
DWORD ToDword(const std::u16string& text) {
  // Leading sign and digits only: "-12.5" gives "-12", "5-3" gives "5", and "abc" gives "", which
  // strtoll reads as 0.
  std::string digits;
  for (char16_t c : text) {
    if ((c == u'-' && digits.empty()) || (c >= u'0' && c <= u'9'))
      digits.push_back(static_cast<char>(c));
    else
      break;  // the decimal point and what follows it
  }
  errno = 0;
  long long value = std::strtoll(digits.c_str(), nullptr, 10);
  // On overflow strtoll gives LLONG_MAX or LLONG_MIN, so "99999999999" ends as 2147483647; a
  // negative such as -1 is stored as 0xFFFFFFFF.
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return static_cast<DWORD>(static_cast<int>(value));
}

}  // namespace

void CInputDialog::Setup(const char16_t* pszTitle, const char16_t* pszPrompt, BOOL bNumeric, const char16_t* pszOk,
                         const char16_t* pszBack, const char16_t* pszValueName, const char16_t* pszDefault) {
  m_strTitle = pszTitle != nullptr ? pszTitle : u"";
  m_strPrompt = pszPrompt != nullptr ? pszPrompt : u"";
  m_bNumeric = bNumeric;
  m_strOk = pszOk != nullptr ? pszOk : u"OK";
  m_strBack = pszBack != nullptr ? pszBack : u"Back";
  m_strValueName = pszValueName != nullptr ? pszValueName : u"";
  bool stored = false;
  if (!m_strValueName.empty()) {
    if (m_bNumeric) {
      DWORD value = 0;
      if (RegReadDword(kRootLocalMachine, kProgramKey, m_strValueName.c_str(), &value, 0)) {
        // The stored DWORD is shown as a signed number, so 0xFFFFFFFF comes back as "-1", which
        // ToDword writes again unchanged.
        m_strText = FromAscii(std::to_string(static_cast<int>(value)));
        stored = true;
      }
    } else {
      std::u16string text;
      if (RegReadString(kRootLocalMachine, kProgramKey, m_strValueName.c_str(), text)) {
        m_strText = text;
        stored = true;
      }
    }
  }
  // Order of choice: the stored value, then a non-empty default, then "0" for numbers or "" for
  // text.
  if (!stored) {
    if (pszDefault != nullptr && *pszDefault != 0)
      m_strText = pszDefault;
    else
      m_strText = m_bNumeric ? u"0" : u"";
  }
  // Cut to the edit's limit, which is also the size of the buffer Accept reads back.
  if (m_strText.size() > kMaxInputText) m_strText.resize(kMaxInputText);
}

INT_PTR CInputDialog::DoModal(HWND hParent) { return RunModal(kInputDialogTemplate, hParent); }

BOOL CInputDialog::OnInitDialog() {
  SetWindowTextW(m_hDlg, m_strTitle.c_str());
  CreateDialogBar(m_hDlg, kDialogMenuBarResource, m_strOk.c_str(), m_strBack.c_str());
  SetDlgItemTextW(m_hDlg, kInputPromptId, m_strPrompt.c_str());
  HWND edit = GetDlgItem(m_hDlg, kInputEditId);
  SendMessageW(edit, EM_LIMITTEXT, kMaxInputText, 0);
  SetWindowTextW(edit, m_strText.c_str());
  // A failed install is not checked: OK and Back still work, but Enter and the keypad's numeric
  // keys are not handled.
  InstallNumericEditSubclass(this, edit);
  ::SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  // FALSE from WM_INITDIALOG keeps the dialog manager from moving the focus off the edit.
  return FALSE;  // the focus is set
}

void CInputDialog::Accept() {
  char16_t buffer[kMaxInputText + 1] = {};
  // One more character for the terminator, so a text at the EM_LIMITTEXT limit is read whole.
  GetDlgItemTextW(m_hDlg, kInputEditId, buffer, static_cast<int>(kMaxInputText + 1));
  m_strText = buffer;
  if (!m_strValueName.empty()) {
    if (m_bNumeric)
      RegWriteDword(kRootLocalMachine, kProgramKey, m_strValueName.c_str(), ToDword(m_strText));
    else
      RegWriteString(kRootLocalMachine, kProgramKey, m_strValueName.c_str(), m_strText.c_str());
  }
  End(IDOK);
}

void CInputDialog::OnEditEntryFinished(int nControlId) {
  // m_hDlg is null once RunModal has returned, so a late notification neither writes the value nor
  // ends a closed dialog.
  if (nControlId == kInputEditId && m_hDlg != nullptr) Accept();
}

bool CInputDialog::OnCommand(WORD wId, WORD /*wCode*/) {
  if (wId == IDOK) {
    Accept();
    return true;
  }
  if (wId == IDCANCEL) {
    End(IDCANCEL);
    return true;
  }
  return false;
}

}  // namespace shell
