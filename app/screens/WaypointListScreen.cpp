// Screen 5: the waypoint list of the active route.
#include "app/screens/WaypointListScreen.h"

#include "app/shell/EngineCalls.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/format.h"

namespace screens {

namespace {

constexpr DWORD kTextNoActiveRoute = 86;
constexpr DWORD kTextBeginning = 318;
constexpr DWORD kTextEnd = 319;

// The row to select for the current waypoint `current` among rows whose
// waypoint indexes are `rows` (ascending): the row of `current`, else the
// first row after it, else row 0.
int RowOfWaypoint(const std::vector<SHORT>& rows, SHORT current) {
  // For rows {1, 4, 7}: current 4 gives row 1, current 5 gives row 2 (waypoint 7), and current 8
  // passes every row and gives 0.
  for (std::size_t row = 0; row < rows.size(); ++row)
    if (rows[row] >= current) return static_cast<int>(row);
  return 0;
}

}  // namespace

CWaypointListScreen::CWaypointListScreen(IScreenHost& host) : CScreen(host) {
  m_titleColour = kTitleColourWaypointList;
}

void CWaypointListScreen::SetId() { m_dwId = kWaypointListScreen; }

void CWaypointListScreen::Fill(BOOL bAnnounce, DWORD, BOOL bSpeakTitle) {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  shell::CCoreSession& session = m_host.GetCoreSession();
  const WaypointMode waypointMode = session.CurrentWaypointMode();
  std::u16string title = catalog.GetText(kTitleText);
  if (waypointMode == WaypointModeTurnsOnly) title += catalog.GetText(kTurnsOnlyText);
  BeginFill(title);
  // The row map and default row are reset on each fill, so a fill that finds no route leaves none
  // of the last route's rows.
  m_rowWaypoints.clear();
  m_nDefaultRow = 0;
  m_defaultRows = {0};

  const bool active = session.IsRouteActive();
  // The route is asked for only while one is active, and an inactive session is handled like a
  // missing route.
  const shell::EngineRef<IRouteObject> route = active ? session.CurrentRoute() : nullptr;
  if (route == nullptr) {
    const std::u16string text = catalog.GetText(kTextNoActiveRoute);
    // An empty catalog text inserts no row, and the list is then empty.
    if (!text.empty()) InsertRow(text);
    EndFill(bAnnounce, bSpeakTitle);
    return;
  }

  const Mode mode = session.GetCurrentMode();
  SHORT count = 0;
  ENGINE_CALL(IRouteObject, route, GetWaypointCount, &count);
  shell::EngineRef<IWaypointObject> previous;
  // Waypoint indexes start at 1. `index > 0` ends the loop if ++ carries a SHORT past its maximum
  // into negative values.
  for (SHORT index = 1; index > 0 && index <= count; ++index) {
    const shell::EngineRef<IWaypointObject> waypoint =
        ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetWaypoint, index);
    // Unlike the user-point walk, a missing or invalid waypoint is skipped and the loop goes on to
    // the next index.
    if (waypoint == nullptr) continue;
    VARIANT_BOOL valid = VARIANT_FALSE;
    ENGINE_CALL(IWaypointObject, waypoint, IsValid, &valid);
    if (valid == VARIANT_FALSE) continue;
    VARIANT_BOOL beginning = VARIANT_FALSE, end = VARIANT_FALSE, turning = VARIANT_FALSE;
    ENGINE_CALL(IWaypointObject, waypoint, IsRouteBeginningPoint, &beginning);
    ENGINE_CALL(IWaypointObject, waypoint, IsRouteEndPoint, &end);
    ENGINE_CALL(IWaypointObject, waypoint, IsTurningPoint, &turning);
    const bool ends = beginning != VARIANT_FALSE || end != VARIANT_FALSE;
    const bool turn = turning != VARIANT_FALSE;
    // In mode All every waypoint is kept. In TurnsOnly the beginning, end and turns are kept. In
    // any other mode only the beginning and end are kept, so a plain turn in that mode is skipped.
    if (waypointMode != WaypointModeAll && !ends && !(waypointMode == WaypointModeTurnsOnly && turn)) continue;

    const std::u16string which = beginning != VARIANT_FALSE ? catalog.GetText(kTextBeginning)
                                 : end != VARIANT_FALSE     ? catalog.GetText(kTextEnd)
                                                            : std::u16string();
    const std::u16string name = ENGINE_TEXT(IWaypointObject, waypoint, GetWaypointName, mode);
    const std::u16string turnWords = turn ? ENGINE_TEXT(IWaypointObject, waypoint, GetTurningInfo, -1) : u"";
    const shell::EngineRef<ILocationObject> location =
        ENGINE_OBJECT(ILocationObject, IWaypointObject, waypoint, GetLocation);
    std::u16string distance;
    // Outside virtual mode the distance is from the session's position. In virtual mode it is from
    // the last listed waypoint, so the first listed row has no distance.
    if (mode != VirtualMode) {
      distance = session.GetDistanceAndHeading(location.get());
    } else if (previous != nullptr) {
      distance = ENGINE_TEXT(IWaypointObject, previous, GetDistanceAndHeading, -1, location.get());
    }
    // The row's marker is put before the text as the row is inserted.
    const std::u16string text =
        platform::FormatW(u"%s%s%s%s, %s", {which, name, turn ? u", " : u"", turnWords, distance});
    // An index is recorded only for a row that was actually inserted, which keeps m_rowWaypoints
    // aligned with the rows. The index is also the row's data for Enter.
    if (InsertScreenRow(text, kRouteWaypointsScreen, static_cast<DWORD>(index)) >= 0) m_rowWaypoints.push_back(index);
    // `previous` changes only for listed waypoints, so a skipped waypoint is never the start of a
    // virtual-mode distance. The AddRef gives `previous` its own reference past this step.
    previous.reset(waypoint.get());
    previous->AddRef();
  }

  // While a route is being made its current waypoint means nothing yet.
  if (!session.IsRouteOpen()) {
    // With no current waypoint, currentIndex stays 0 and the default row stays 0.
    const shell::EngineRef<IWaypointObject> current =
        ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetCurrentWaypoint);
    SHORT currentIndex = 0;
    if (current != nullptr) ENGINE_CALL(IWaypointObject, current, GetIndex, &currentIndex);
    if (currentIndex > 0) m_nDefaultRow = RowOfWaypoint(m_rowWaypoints, currentIndex);
  }
  // The single default row is what gets selected and spoken.
  m_defaultRows = {m_nDefaultRow};
  EndFill(bAnnounce, bSpeakTitle);
}

}  // namespace screens
