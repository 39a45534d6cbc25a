// The input dialog: a prompt and one edit, numeric or text, starting from
// a remembered registry value (below the program's key) or a default, and
// writing the value back on OK.
#pragma once

#include <string>

#include "app/shell/DialogMessageFilter.h"
#include "app/shell/EditSubclass.h"

namespace shell {

inline constexpr int kInputDialogTemplate = 238;
inline constexpr int kInputPromptId = 1060;
inline constexpr int kInputEditId = 1000;
inline constexpr std::size_t kMaxInputText = 1024;

class CInputDialog : public CGenericDialog, public CEditSubclassOwner {
 public:
  // The starting text: the registry value `pszValueName` when one is named
  // and stored (its text; for a numeric dialog its DWORD as a signed
  // number), else `pszDefault`, else "0" for a numeric dialog and nothing
  // for a text one. Null labels keep "OK" and "Back".
  void Setup(const char16_t* pszTitle, const char16_t* pszPrompt, BOOL bNumeric, const char16_t* pszOk,
             const char16_t* pszBack, const char16_t* pszValueName, const char16_t* pszDefault);
  // IDOK with the text kept (and written to the value when one is named),
  // IDCANCEL for Back.
  INT_PTR DoModal(HWND hParent);
  const std::u16string& GetText() const { return m_strText; }

  void OnEditEntryFinished(int nControlId) override;
  BOOL IsNumericEntry() const override { return m_bNumeric; }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD wId, WORD wCode) override;

 private:
  void Accept();

  std::u16string m_strTitle;
  std::u16string m_strPrompt;
  std::u16string m_strText;
  std::u16string m_strOk;
  std::u16string m_strBack;
  std::u16string m_strValueName;
  BOOL m_bNumeric = FALSE;
};

}  // namespace shell
