// The number dialog: a prompt and a telephone number, with a soft key that
// calls the number.
#pragma once

#include <string>

#include "app/shell/DialogMessageFilter.h"

namespace shell {

inline constexpr int kTextEntryTemplate = 225;
inline constexpr int kTextEntryPromptId = 1060;
inline constexpr int kTextEntryNumberId = 1000;

class CTextEntryDialog : public CGenericDialog {
 public:
  void SetText(const char16_t* pszPrompt, const char16_t* pszNumber);
  // kCallCommand after a call was placed, IDCANCEL (or the command) otherwise.
  INT_PTR DoModal(HWND hParent) { return RunModal(kTextEntryTemplate, hParent); }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD wId, WORD wCode) override;

 private:
  std::u16string m_strPrompt;
  std::u16string m_strNumber;
};

}  // namespace shell
