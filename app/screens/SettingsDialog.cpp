/*
 * Runs a modal settings dialog from a layout registered under its template id. OnInitDialog sets
 * the caption from the catalogue, builds a soft-key bar with save and back labels, and calls the
 * subclass's OnInit. OnCommand routes save, back and other control commands to Save, End and
 * OnControl. Each subclass call runs inside RunEngineGuarded, so an engine error is logged and
 * never leaves the dialog procedure. Helpers read and write control text and check states, and
 * ParseWholeNumber checks typed numbers against a range.
 */
#include "app/screens/SettingsDialog.h"

#include <cstddef>
#include <vector>

#include "app/shell/CoreSession.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/debug.h"

namespace screens {

namespace {

// Catalogue ids of the save and back soft-key labels.
constexpr DWORD kSaveKeyText = 231;
constexpr DWORD kBackKeyText = 232;
// The longest text a settings field gives back.
constexpr int kMaxFieldText = 512;
// Once the digits read so far exceed this bound, parsing stops with a refusal.
constexpr long kLongestNumber = 1'000'000'000L;

// Only spaces and tabs count as blank; other whitespace makes the text invalid.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

CSettingsDialog::CSettingsDialog(shell::CStringCatalog& catalog, int templateId, DWORD captionText,
                                 const platform::ui::DialogTemplate& layout)
    : m_catalog(catalog), m_templateId(templateId), m_captionText(captionText), m_layout(layout) {}

// Returns -1 without showing anything when the layout cannot be registered.
INT_PTR CSettingsDialog::DoModal(HWND owner) {
  shell::RegisterGenericDialogTemplates();
  if (!platform::ui::RegisterDialogTemplate(nullptr, m_templateId, m_layout)) return -1;
  return RunModal(m_templateId, owner);
}

BOOL CSettingsDialog::OnInitDialog() {
  SetWindowTextW(m_hDlg, m_catalog.GetText(m_captionText).c_str());
  shell::FillScreenAboveBar(m_hDlg);
  shell::CreateDialogBar(m_hDlg, shell::kDialogMenuBarResource, m_catalog.GetText(kSaveKeyText).c_str(),
                         m_catalog.GetText(kBackKeyText).c_str());
  // Nothing thrown while filling may leave the dialog procedure: the
  // dialog shows what it could fill.
  BOOL defaultFocus = TRUE;
  // When OnInit throws, defaultFocus stays TRUE and the dialog manager sets the default focus.
  if (!shell::RunEngineGuarded("settings dialog: filling", [&] { defaultFocus = OnInit() ? TRUE : FALSE; })) {
    OutputDebugStringW(u"Tirvane: a settings dialog could not be filled");
  }
  return defaultFocus;
}

bool CSettingsDialog::OnCommand(WORD wId, WORD wCode) {
  switch (wId) {
    case IDOK:
    case kSettingsNextCommand: {
      // A failed engine call is logged with its name and code; the dialog
      // stays open.
      bool saved = false;
      // End is called only when Save returned true. A false result or an engine error keeps the
      // dialog open.
      if (!shell::RunEngineGuarded("settings dialog: Save", [&] { saved = Save(); })) {
        OutputDebugStringW(u"Tirvane: a settings dialog could not save");
      }
      if (saved) End(kSettingsSaved);
      return true;
    }
    case IDCANCEL:
    case kSettingsBackCommand:
      End(kSettingsLeft);
      return true;
    default:
    {
      // A control command whose handler throws still counts as handled.
      bool handled = true;
      shell::RunEngineGuarded("settings dialog: control", [&] { handled = OnControl(wId, wCode); });
      return handled;
    }
  }
}

std::u16string CSettingsDialog::ItemText(int id) const {
  std::vector<char16_t> buffer(kMaxFieldText + 1, u'\0');
  // The buffer holds 512 characters plus the terminator, so longer text is cut at 512. The
  // returned length excludes the terminator.
  const UINT length = GetDlgItemTextW(m_hDlg, id, buffer.data(), static_cast<int>(buffer.size()));
  return std::u16string(buffer.data(), length);
}

void CSettingsDialog::SetItemText(int id, const std::u16string& text) { SetDlgItemTextW(m_hDlg, id, text.c_str()); }

bool CSettingsDialog::IsChecked(int id) const { return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

void CSettingsDialog::SetChecked(int id, bool on) {
  SendMessageW(Item(id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

// Blanks are trimmed and one leading minus is allowed. For example, " -12 " gives -12 when the
// range allows it. Empty text, a lone "-", or any non-digit is refused, and value is written only
// on success.
bool ParseWholeNumber(const std::u16string& text, long minimum, long maximum, long* value) {
  std::size_t at = 0, end = text.size();
  while (at < end && IsBlank(text[at])) ++at;
  while (end > at && IsBlank(text[end - 1])) --end;
  const bool negative = at < end && text[at] == u'-';
  if (negative) ++at;
  if (at == end) return false;
  long number = 0;
  for (; at < end; ++at) {
    if (text[at] < u'0' || text[at] > u'9') return false;
    // Far past any setting's range: refused before it can overflow.
    if (number > kLongestNumber) return false;
    number = number * 10 + (text[at] - u'0');
  }
  if (negative) number = -number;
  if (number < minimum || number > maximum) return false;
  if (value != nullptr) *value = number;
  return true;
}

}  // namespace screens
