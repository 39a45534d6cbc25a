// The screen manager: the cache, showing a screen, refreshing it, going back
// to the previous one.
#include "app/screens/ScreenManager.h"

#include <utility>

#include "app/screens/AnnouncementHistoryScreen.h"
#include "app/screens/FileScreens.h"
#include "app/screens/IntersectionDetailsScreen.h"
#include "app/screens/MainStatusScreen.h"
#include "app/screens/NearbyPOIsScreen.h"
#include "app/screens/POISearchSettingsScreen.h"
#include "app/screens/POIDetailsScreen.h"
#include "app/screens/PopupMenuScreen.h"
#include "app/screens/RouteWaypointsScreen.h"
#include "app/screens/UserPOIsScreen.h"
#include "app/screens/WaypointListScreen.h"
#include "app/screens/WhereAmIScreen.h"
#include "app/shell/BusyIndicator.h"
#include "platform/ui/cursor.h"
#include "platform/ui/dialog.h"

namespace screens {

namespace {

// The busy indicator or the wait cursor for as long as a fill runs, ended
// however the fill ends.
class FillFeedback {
 public:
  // The wait cursor is set only when no indicator is running, so the indicator and the cursor
  // never show together.
  FillFeedback(IScreenHost& host, bool bBusy, bool bWaitCursor) : m_host(host) {
    if (bBusy) {
      shell::CBusyIndicator& indicator = m_host.GetBusyIndicator();
      indicator.SetText(nullptr);
      m_bIndicator = indicator.Start(TRUE) != FALSE;
      // An indicator that could not start still shows the cursor.
      if (!m_bIndicator) bWaitCursor = true;
    }
    if (!m_bIndicator && bWaitCursor) {
      SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      m_bCursor = true;
    }
  }
  // This undoes only what the constructor started. Because it also runs during unwinding, a fill
  // ended by an engine error still ends its feedback.
  ~FillFeedback() {
    if (m_bIndicator) m_host.GetBusyIndicator().Stop();
    if (m_bCursor) SetCursor(nullptr);
  }
  FillFeedback(const FillFeedback&) = delete;
  FillFeedback& operator=(const FillFeedback&) = delete;

 private:
  IScreenHost& m_host;
  bool m_bIndicator = false;
  bool m_bCursor = false;
};

}  // namespace

// An id with no case gives null, which GetScreen treats as no screen.
std::unique_ptr<CScreen> CreateProgramScreen(DWORD id, IScreenHost& host) {
  switch (id) {
    case kMainStatusScreen:
      return std::make_unique<CMainStatusScreen>(host);
    case kRouteWaypointsScreen:
      return std::make_unique<CRouteWaypointsScreen>(host);
    case kAnnouncementHistoryScreen:
      return std::make_unique<CAnnouncementHistoryScreen>(host);
    case kIntersectionDetailsScreen:
      return std::make_unique<CIntersectionDetailsScreen>(host);
    case kWaypointListScreen:
      return std::make_unique<CWaypointListScreen>(host);
    case kPOIDetailsScreen:
      return std::make_unique<CPOIDetailsScreen>(host);
    case kPopupMenuScreen:
      return std::make_unique<CPopupMenuScreen>(host);
    case kWhereAmIScreen:
      return std::make_unique<CWhereAmIScreen>(host);
    case kUserPOIsScreen:
      return std::make_unique<CUserPOIsScreen>(host);
    case kNearbyPOIsScreen:
      return std::make_unique<CNearbyPOIsScreen>(host);
    case kSearchSettingsScreen:
      return std::make_unique<CPOISearchSettingsScreen>(host);
    case kRouteFilesScreen:
      return std::make_unique<CRouteFilesScreen>(host);
    case kTraceFilesScreen:
      return std::make_unique<CTraceFilesScreen>(host);
    default:
      return nullptr;
  }
}

// ---- the cache ------------------------------------------------------------------------------

CScreen* CScreenCache::Find(DWORD id) const {
  // This is a linear search in creation order. GetScreen looks here before making a screen, so
  // each id is held at most once.
  for (const auto& screen : m_screens)
    if (screen->GetId() == id) return screen.get();
  return nullptr;
}

// The returned pointer stays valid until Clear, because the screen object itself never moves.
CScreen* CScreenCache::Add(std::unique_ptr<CScreen> screen) {
  if (screen == nullptr) return nullptr;
  m_screens.push_back(std::move(screen));
  return m_screens.back().get();
}

void CScreenCache::Clear() { m_screens.clear(); }

// ---- the manager ----------------------------------------------------------------------------

CScreenManager::CScreenManager(IScreenHost& host, ScreenFactory factory)
    : m_host(host), m_factory(std::move(factory)) {}

CScreenManager::~CScreenManager() { Clear(); }

DWORD CScreenManager::GetCurrentScreenId() const { return m_pCurrent != nullptr ? m_pCurrent->GetId() : kNoScreen; }

// Rows are deleted before the cache so that no item data points into a destroyed screen's action
// records. IsWindow skips this step when the list window no longer exists.
void CScreenManager::Clear() {
  HWND hList = m_host.GetMainList();
  if (IsWindow(hList)) SendMessageW(hList, LVM_DELETEALLITEMS, 0, 0);
  m_pCurrent = nullptr;
  m_pPrevious = nullptr;
  m_nSavedRow = -1;
  m_cache.Clear();
}

// A screen sets its own id in SetId. When that id does not match the request, the unique_ptr
// destroys the new screen on return and nothing is cached.
CScreen* CScreenManager::GetScreen(DWORD id) {
  if (id > kLastScreen) return nullptr;
  if (CScreen* cached = m_cache.Find(id)) return cached;
  if (!m_factory) return nullptr;
  std::unique_ptr<CScreen> screen = m_factory(id, m_host);
  if (screen == nullptr) return nullptr;
  screen->SetId();
  // A screen that names itself otherwise would never be found again.
  if (screen->GetId() != id) return nullptr;
  return m_cache.Add(std::move(screen));
}

bool CScreenManager::CurrentLetsGo(DWORD id, DWORD dwArgument, BOOL bAnnounce) {
  if (m_pCurrent == nullptr || m_pCurrent->CanLeave(id, dwArgument, bAnnounce)) return true;
  m_host.StartTimer(kTimerReannounce, kReannounceAfterRefusalMs);
  return false;
}

// The result is -1 when no row has the focus.
int CScreenManager::FocusedRow() const {
  return static_cast<int>(
      SendMessageW(m_host.GetMainList(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

// The look-around state is read before Fill can change it. The flag is set only after Fill
// returns, so if a screen's first fill throws, OnLeave restores nothing.
void CScreenManager::FillSaved(CScreen& screen, BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) {
  screen.m_bSavedLookaround = m_host.IsLookaroundEnabled() ? TRUE : FALSE;
  screen.Fill(bAnnounce, dwArgument, bSpeakTitle);
  screen.m_bLookaroundSaved = TRUE;
}

// Showing the current screen again skips CanLeave. shownId is read before the history changes, so
// it names the screen the user came from.
void CScreenManager::ShowScreen(DWORD id, DWORD dwArgument, BOOL bAnnounce, BOOL bSpeakTitle) {
  if (m_pCurrent != nullptr && m_pCurrent->GetId() != id && !CurrentLetsGo(id, dwArgument, bAnnounce)) return;
  const DWORD shownId = GetCurrentScreenId();
  CScreen* screen = GetScreen(id);
  if (screen == nullptr) return;
  // Changes made on the details screen belong to that visit: shown again
  // from another screen, it starts without them.
  if (id == kPOIDetailsScreen && shownId != kPOIDetailsScreen) {
    if (auto* details = dynamic_cast<CPOIDetailsScreen*>(screen)) details->ClearChanges();
  }
  // The focused row of the screen being left is saved. When id is already current, the screen
  // becomes its own previous. A screen kept out of history, such as the popup screen, leaves all
  // three fields untouched.
  if (screen->KeepsInHistory()) {
    m_nSavedRow = FocusedRow();
    m_pPrevious = m_pCurrent;
    m_pCurrent = screen;
  }
  // The popup-menu screen fills with no busy indicator and no cursor, whatever its flags say.
  const bool bFeedback = id != kPopupMenuScreen;
  FillFeedback feedback(m_host, bFeedback && screen->ShowsBusyIndicator(), bFeedback && screen->ShowsWaitCursor());
  // m_pPrevious is either the screen just replaced or, for a screen kept out of history, the
  // unchanged previous one. When a screen is shown again, it restores its own look-around just
  // before it is saved anew.
  if (m_pPrevious != nullptr) m_pPrevious->OnLeave();
  FillSaved(*screen, bAnnounce, dwArgument, bSpeakTitle);
}

// The row is read before the fill deletes the rows. bWithFeedback also serves as the announce
// flag. The feedback scope closes before SelectRow, which does nothing for -1 or for a row past
// the new count.
void CScreenManager::RefreshScreen(BOOL bWithFeedback) {
  if (m_pCurrent == nullptr) return;
  const int row = FocusedRow();
  {
    FillFeedback feedback(m_host, bWithFeedback && m_pCurrent->ShowsBusyIndicator(), m_pCurrent->ShowsWaitCursor());
    FillSaved(*m_pCurrent, bWithFeedback, 0, TRUE);
  }
  m_pCurrent->SelectRow(row);
}

// The current screen is asked with kNoScreen when there is no previous screen. That happens before
// the missing previous screen is noticed, so a refusal still starts timer 14.
void CScreenManager::ShowPreviousScreen() {
  if (m_pCurrent != nullptr &&
      !CurrentLetsGo(m_pPrevious != nullptr ? m_pPrevious->GetId() : kNoScreen, 0, TRUE))
    return;
  if (m_pPrevious == nullptr) return;
  std::swap(m_pCurrent, m_pPrevious);
  FillFeedback feedback(m_host, m_pCurrent->ShowsBusyIndicator(), m_pCurrent->ShowsWaitCursor());
  // After the swap the list still holds the rows of the screen being left, so FocusedRow saves
  // that screen's row for the next Back. Example: leaving screen 0 at row 3 saved 3; Back from row
  // 1 refocuses row 3 and saves 1.
  const int row = m_nSavedRow;
  m_nSavedRow = FocusedRow();
  m_pPrevious->OnLeave();
  // The screen fills silently and without its title; Announce then speaks the title and that
  // single row. When the saved row is -1, only the title is spoken.
  FillSaved(*m_pCurrent, FALSE, 0, FALSE);
  m_pCurrent->SelectRow(row);
  const int rows[] = {row, -1};
  m_pCurrent->Announce(rows, TRUE);
}

// The lambda captures this, so the manager must outlive every use of the handler. The row's id and
// subId become ShowScreen's id and argument.
shell::MainListScreenHandler CScreenManager::MainListHandler() {
  return [this](const shell::MainListScreen& screen) {
    shell::RunEngineGuarded("main list row", [&] {
      ShowScreen(static_cast<DWORD>(screen.id), static_cast<DWORD>(screen.subId), TRUE, TRUE);
    });
  };
}

}  // namespace screens
