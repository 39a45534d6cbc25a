// The base of every information screen: its defaults, the list operations
// and the common frame of a fill.
#include "app/screens/Screen.h"

#include <algorithm>
#include <utility>

#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/ui/dialog.h"

namespace screens {

// Stopping the refresh timer here means no periodic refresh runs until this screen's EndFill
// starts it again with its own period.
CScreen::CScreen(IScreenHost& host) : m_host(host) { m_host.StopTimer(kTimerScreenRefresh); }

CScreen::~CScreen() = default;

shell::EngineRef<ILocationObject> CScreen::GetSubjectLocation() { return nullptr; }

DWORD CScreen::GetSubjectDescription(std::u16string& text) {
  text.clear();
  return 0;
}

// A title that is empty is never spoken. The list in pRows must end with -1; for example {2, 0,
// -1} speaks row 2 and then row 0. A null list speaks m_defaultRows, which is {0} unless a screen
// changes it.
void CScreen::Announce(const int* pRows, BOOL bSpeakTitle) {
  if (bSpeakTitle && !m_strTitle.empty()) m_host.Speak(m_strTitle);
  if (pRows == nullptr) {
    for (int row : m_defaultRows) SpeakRow(row);
    return;
  }
  for (const int* row = pRows; *row != -1; ++row) SpeakRow(*row);
}

BOOL CScreen::OnCommand(UINT) { return FALSE; }

// By default a screen always lets the manager switch away.
BOOL CScreen::CanLeave(DWORD, DWORD, BOOL) { return TRUE; }

BOOL CScreen::Close() {
  OnLeave();
  return TRUE;
}

// The saved flag is set by the manager only after a fill returns, and nothing here clears it. So
// every later leave restores the value saved before the most recent fill; before any completed
// fill, nothing is restored.
void CScreen::OnLeave() {
  if (m_bLookaroundSaved) m_host.SetLookaroundEnabled(m_bSavedLookaround != FALSE);
}

// ---- the list ------------------------------------------------------------------------------

int CScreen::RowCount() const {
  return static_cast<int>(SendMessageW(m_host.GetMainList(), LVM_GETITEMCOUNT, 0, 0));
}

std::u16string CScreen::RowText(int nRow) const { return shell::SpokenRowText(m_host.GetMainList(), nRow); }

// Setting both state and stateMask to selected and focused turns both on. The selection mark is
// the anchor of a later shift-range selection.
bool CScreen::SelectRow(int nRow) {
  HWND hList = m_host.GetMainList();
  if (nRow < 0 || nRow >= RowCount()) return false;
  LVITEMW item{};
  item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(nRow), reinterpret_cast<LPARAM>(&item));
  SendMessageW(hList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nRow), FALSE);
  SendMessageW(hList, LVM_SETSELECTIONMARK, 0, static_cast<LPARAM>(nRow));
  return true;
}

// iItem is the current count, so each row is appended at the end. The list view copies the text,
// and lParam carries the action record's address, or null for a plain row. The result is the new
// index, or -1 when the list refuses.
int CScreen::InsertRowWithAction(const std::u16string& text, const shell::MainListItem* pAction) {
  std::u16string shown = pAction != nullptr ? std::u16string(shell::GetInteractiveItemMarker()) + text : text;
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = RowCount();
  item.pszText = shown.data();
  item.lParam = reinterpret_cast<LPARAM>(pAction);
  return static_cast<int>(SendMessageW(m_host.GetMainList(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

int CScreen::InsertRow(const std::u16string& text) { return InsertRowWithAction(text, nullptr); }

// The item record points at the screen record. It is safe to keep these addresses because
// emplace_back on a deque never moves earlier elements.
int CScreen::InsertScreenRow(const std::u16string& text, DWORD dwScreen, DWORD dwArgument) {
  const shell::MainListScreen& screen =
      m_rowScreens.emplace_back(shell::MainListScreen{static_cast<int>(dwScreen), static_cast<int>(dwArgument)});
  const shell::MainListItem& action = m_rowActions.emplace_back(shell::MainListItem{shell::kMainListScreen, &screen, nullptr});
  return InsertRowWithAction(text, &action);
}

int CScreen::InsertSubjectMenuRow(const std::u16string& text) {
  return InsertScreenRow(text, kPopupMenuScreen, kSubjectMenu);
}

// The function is moved into a record that lives until the next BeginFill.
int CScreen::InsertFunctionRow(const std::u16string& text, shell::MainListFunction function) {
  const shell::MainListItem& action =
      m_rowActions.emplace_back(shell::MainListItem{shell::kMainListFunction, nullptr, std::move(function)});
  return InsertRowWithAction(text, &action);
}

// Stopping first makes a restart begin a full period.
void CScreen::StartRefreshTimer() {
  m_host.StopTimer(kTimerScreenRefresh);
  if (m_dwRefreshInterval != 0) m_host.StartTimer(kTimerScreenRefresh, m_dwRefreshInterval);
}

// ---- the common frame -------------------------------------------------------------------

void CScreen::BeginFill(const std::u16string& title) {
  // The order matters. The action records are cleared only after LVM_DELETEALLITEMS, because until
  // then rows still hold their addresses as item data.
  m_host.RebuildMenuBar();
  m_strTitle = title;
  SetWindowTextW(m_host.GetStatusLine(), m_strTitle.c_str());
  m_host.SetStatusLineColour(m_titleColour);
  SendMessageW(m_host.GetMainList(), LVM_DELETEALLITEMS, 0, 0);
  // No row leads to the old records any more.
  m_rowActions.clear();
  m_rowScreens.clear();
}

// The default row is selected after the rows are spoken. The timer is restarted whether or not the
// screen announces.
void CScreen::EndFill(BOOL bAnnounce, BOOL bSpeakTitle) {
  if (bAnnounce) {
    Announce(nullptr, bSpeakTitle);
    SelectRow(m_nDefaultRow);
  }
  StartRefreshTimer();
}

// The hint is looked up in the catalogue by its id; an empty text there says nothing.
void CScreen::SpeakTitleAndHint(BOOL bSpeakTitle, DWORD hintText) {
  if (bSpeakTitle && !GetTitle().empty()) m_host.Speak(GetTitle());
  const std::u16string hint = m_host.GetCatalog().GetText(hintText);
  if (!hint.empty()) m_host.Speak(hint);
}

// An out-of-range row gives empty text from RowText, so it is silently skipped.
void CScreen::SpeakRow(int nRow) {
  const std::u16string text = RowText(nRow);
  if (!text.empty()) m_host.Speak(text);
}

}  // namespace screens
