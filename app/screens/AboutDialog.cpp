/*
 * Shows the About box modally. DoModal registers the dialog and menu-bar templates and then runs
 * the dialog. OnInitDialog sets the caption, builds the menu bar, places the controls and fills
 * them from the catalogue, the registry and the two engine strings kept by the constructor.
 * OnCommand then ends the dialog on OK or Cancel.
 */
#include "app/screens/AboutDialog.h"

#include <utility>

#include "app/shell/ProgramValues.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/format.h"
#include "platform/ui/menu.h"

namespace screens {

namespace {

// Catalogue numbers, read through m_catalog.GetText in OnInitDialog.
constexpr DWORD kCaptionText = 249;
constexpr DWORD kProductNameText = 1;

// The single soft key sends IDOK, so it reaches OnCommand like the OK button.
constexpr platform::ui::MenuTemplateItem kMenuBar[] = {{IDOK, u"Okay"}};

using platform::ui::ControlKind;
// The controls are created empty and unplaced; OnInitDialog sets the position and text of each.
constexpr platform::ui::DialogItem kItems[] = {
    {ControlKind::kStatic, kAboutIcon, u""},
    {ControlKind::kStatic, kAboutProductName, u""},
    {ControlKind::kStatic, kAboutVersion, u""},
    {ControlKind::kStatic, kAboutEngineVersion, u""},
    {ControlKind::kStatic, kAboutSpare, u""},
    {ControlKind::kEdit, kAboutNotice, u"", ES_MULTILINE | ES_READONLY},
};
constexpr platform::ui::DialogTemplate kTemplate{u"", 0, kItems};

// The icon's square and the lines beside it.
constexpr int kIconTop = 10;
constexpr int kIconSize = 50;
// Four lines of 20 make 80 pixels, taller than the 50-pixel icon, so the notice starts at 10 + 80
// = 90.
constexpr int kLineHeight = 20;

}  // namespace

CAboutDialog::CAboutDialog(shell::CStringCatalog& catalog, std::u16string engineVersion, std::u16string engineNotice)
    : m_catalog(catalog), m_engineVersion(std::move(engineVersion)), m_engineNotice(std::move(engineNotice)) {}

INT_PTR CAboutDialog::DoModal(HWND owner) {
  // The templates are registered on every call; if either registration fails, no dialog is made
  // and -1 is returned.
  if (!platform::ui::RegisterDialogTemplate(nullptr, kAboutTemplate, kTemplate) ||
      !platform::ui::RegisterMenuTemplate(nullptr, static_cast<int>(kAboutMenuBar), kMenuBar))
    return -1;
  return RunModal(kAboutTemplate, owner);
}

BOOL CAboutDialog::OnInitDialog() {
  SetWindowTextW(m_hDlg, m_catalog.GetText(kCaptionText).c_str());
  if (HWND bar = shell::MenuBarCreate(kAboutMenuBar, m_hDlg)) shell::TakeBackKey(bar);
  const RECT client = shell::FillScreenAboveBar(m_hDlg);

  // The window system draws no pictures: the icon's control only holds its
  // place.
  MoveWindow(GetDlgItem(m_hDlg, kAboutIcon), 0, kIconTop, kIconSize, kIconSize, FALSE);
  // The text lines start right of the icon, so a 240-wide client area leaves them 190 pixels.
  const int textWidth = client.right - kIconSize;
  const int lines[] = {kAboutProductName, kAboutVersion, kAboutEngineVersion, kAboutSpare};
  int y = kIconTop;
  for (const int id : lines) {
    MoveWindow(GetDlgItem(m_hDlg, id), kIconSize, y, textWidth, kLineHeight, FALSE);
    y += kLineHeight;
  }
  // The notice starts below whichever is lower: the last line (90 here) or the icon's bottom (60).
  const int noticeTop = y > kIconTop + kIconSize ? y : kIconTop + kIconSize;
  // The height is clamped to 0 when the client area ends above noticeTop, so it is never negative.
  MoveWindow(GetDlgItem(m_hDlg, kAboutNotice), 0, noticeTop, client.right,
             client.bottom > noticeTop ? client.bottom - noticeTop : 0, FALSE);

  SetDlgItemTextW(m_hDlg, kAboutProductName, m_catalog.GetText(kProductNameText).c_str());
  std::u16string version;
  shell::ReadProgramString(shell::values::kVersionString, version);
  SetDlgItemTextW(m_hDlg, kAboutVersion, version.c_str());
  // An empty engine version gives an empty line rather than "()".
  const std::u16string engineVersion =
      m_engineVersion.empty() ? std::u16string() : platform::FormatW(u"(%s)", {m_engineVersion});
  SetDlgItemTextW(m_hDlg, kAboutEngineVersion, engineVersion.c_str());
  SetDlgItemTextW(m_hDlg, kAboutNotice, m_engineNotice.c_str());
  return TRUE;
}

bool CAboutDialog::OnCommand(WORD wId, WORD /*wCode*/) {
  // Both ids end the dialog, and DoModal returns the id.
  if (wId == IDOK || wId == IDCANCEL) {
    End(wId);
    return true;
  }
  return false;
}

}  // namespace screens
