// The text review dialog: a text shown read-only until OK or Back.
#pragma once

#include <string>

#include "app/shell/DialogMessageFilter.h"

namespace shell {

inline constexpr int kTextReviewTemplate = 220;
inline constexpr int kTextReviewEditId = 1000;

class CTextReviewDialog : public CGenericDialog {
 public:
  explicit CTextReviewDialog(std::u16string text) : m_strText(std::move(text)) {}
  INT_PTR DoModal(HWND hParent) { return RunModal(kTextReviewTemplate, hParent); }

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD wId, WORD wCode) override;

 private:
  std::u16string m_strText;
};

// Shows `pszText` for review; nothing for an empty text. What the dialog
// gave, 0 when it was not shown.
INT_PTR ShowTextReviewDialog(const char16_t* pszText, HWND hParent = nullptr);

}  // namespace shell
