// The frame every settings dialog shares: a modal dialog of its own template
// over the full screen above the soft-key bar, the bar with Save on the left
// key and Back on the right (the Escape and Back keys taken by the bar, so
// they go back), a caption from the catalogue. Save (IDOK or the Next command
// 32803) asks the dialog to store what it shows and closes with 1 when it
// did; Back (IDCANCEL or 32802) closes with 0 and stores nothing.
#pragma once

#include <string>

#include "app/shell/DialogMessageFilter.h"
#include "platform/ui/dialog.h"

namespace shell {
class CStringCatalog;
}

namespace screens {

inline constexpr WORD kSettingsNextCommand = 32803;
inline constexpr WORD kSettingsBackCommand = 32802;

// What DoModal answers.
inline constexpr INT_PTR kSettingsSaved = 1;
inline constexpr INT_PTR kSettingsLeft = 0;

class CSettingsDialog : public shell::CGenericDialog {
 public:
  // `layout` is the dialog's control table, registered under `templateId`.
  CSettingsDialog(shell::CStringCatalog& catalog, int templateId, DWORD captionText,
                  const platform::ui::DialogTemplate& layout);

  // Runs the dialog over `owner`: kSettingsSaved after a Save that stored,
  // kSettingsLeft after Back, -1 when it could not be made.
  INT_PTR DoModal(HWND owner);

 protected:
  // Fills the controls; false when the focus was set by the dialog.
  virtual bool OnInit() = 0;
  // Stores what the controls show; false keeps the dialog open (it has said
  // why).
  virtual bool Save() = 0;
  // A command of one of the dialog's own controls; true when handled.
  virtual bool OnControl(WORD /*wId*/, WORD /*wCode*/) { return false; }

  shell::CStringCatalog& Catalog() { return m_catalog; }
  HWND Item(int id) const { return GetDlgItem(m_hDlg, id); }
  std::u16string ItemText(int id) const;
  void SetItemText(int id, const std::u16string& text);
  bool IsChecked(int id) const;
  void SetChecked(int id, bool on);

 private:
  BOOL OnInitDialog() final;
  bool OnCommand(WORD wId, WORD wCode) final;

  shell::CStringCatalog& m_catalog;
  int m_templateId;
  DWORD m_captionText;
  const platform::ui::DialogTemplate& m_layout;
};

// A number typed into a settings field: the whole text, optional blanks
// around it, an optional minus sign and decimal digits, within [minimum,
// maximum]. "12a", "5-", "" and anything out of range are refused (false,
// `*value` untouched).
bool ParseWholeNumber(const std::u16string& text, long minimum, long maximum, long* value);

}  // namespace screens
