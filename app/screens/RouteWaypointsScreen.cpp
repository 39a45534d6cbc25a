// Screen 1: one waypoint of the active route in detail.
#include "app/screens/RouteWaypointsScreen.h"

#include <climits>

#include "app/shell/EngineCalls.h"
#include "app/shell/StringCatalog.h"

namespace screens {

namespace {

constexpr DWORD kTextNoActiveRoute = 86;
constexpr DWORD kTextIndex = 168;
constexpr DWORD kTextName = 169;
constexpr DWORD kTextStreetAhead = 170;
constexpr DWORD kTextTurn = 171;
constexpr DWORD kTextBeginning = 172;
constexpr DWORD kTextEnd = 173;
constexpr DWORD kTextUserPoint = 174;
constexpr DWORD kTextLatitude = 175;
constexpr DWORD kTextLongitude = 176;
constexpr DWORD kTextYes = 218;
constexpr DWORD kTextNo = 219;
constexpr DWORD kTextRowsHaveMenus = 365;

}  // namespace

CRouteWaypointsScreen::CRouteWaypointsScreen(IScreenHost& host) : CScreen(host) {
  // The one-minute refresh is the default; Fill turns it off when a particular waypoint was
  // chosen.
  m_dwRefreshInterval = kRefreshIntervalMs;
}

void CRouteWaypointsScreen::SetId() { m_dwId = kRouteWaypointsScreen; }

// The catalogue text `number` formatted with `value`; an empty result adds no row.
void CRouteWaypointsScreen::AddRow(DWORD number, const std::u16string& value) {
  const std::u16string text = m_host.GetCatalog().Format(number, {value});
  if (!text.empty()) InsertSubjectMenuRow(text);
}

void CRouteWaypointsScreen::Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  shell::CCoreSession& session = m_host.GetCoreSession();
  BeginFill(catalog.GetText(kTitleText));
  // The subject state is cleared first, so a fill that stops early leaves no stale location or
  // name for the subject menu.
  m_location.reset();
  m_strName.clear();
  m_bWaypointShown = false;
  m_dwShownWaypoint = dwArgument;
  // The timer would put the current waypoint in place of the one chosen.
  m_dwRefreshInterval = dwArgument != 0 ? 0 : kRefreshIntervalMs;
  // Only the first row is the default until waypoint rows are added; it becomes rows 0 and 1
  // further down.
  m_defaultRows = {0};

  // With no active route the pointer is null and the screen shows only the no-route text.
  const shell::EngineRef<IRouteObject> route = session.IsRouteActive() ? session.CurrentRoute() : nullptr;
  if (route == nullptr) {
    const std::u16string text = catalog.GetText(kTextNoActiveRoute);
    if (!text.empty()) InsertRow(text);
    EndFill(bAnnounce, bSpeakTitle);
    return;
  }

  shell::EngineRef<IWaypointObject> waypoint;
  if (dwArgument == 0) {
    waypoint = ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetCurrentWaypoint);
  } else if (dwArgument <= SHRT_MAX) {
    waypoint = ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetWaypoint, static_cast<SHORT>(dwArgument));
  }
  VARIANT_BOOL valid = VARIANT_FALSE;
  if (waypoint != nullptr) ENGINE_CALL(IWaypointObject, waypoint, IsValid, &valid);
  // An invalid or missing waypoint leaves the screen with its title and no rows.
  if (valid == VARIANT_FALSE) {
    EndFill(bAnnounce, bSpeakTitle);
    return;
  }

  shell::EngineRef<ILocationObject> location = ENGINE_OBJECT(ILocationObject, IWaypointObject, waypoint, GetLocation);
  // Only a waypoint the user chose moves the virtual position, and only in virtual mode; a refresh
  // with argument 0 never does.
  if (dwArgument != 0 && location != nullptr && session.GetCurrentMode() == VirtualMode) {
    const shell::EngineRef<IGPSCore> core(session.GetCore());
    if (core != nullptr) ENGINE_CALL(IGPSCore, core, VirtualSet, location.get(), -1);
  }
  m_location = std::move(location);
  m_strName = ENGINE_TEXT(IWaypointObject, waypoint, GetName);
  m_bWaypointShown = true;
  m_defaultRows = {0, 1};

  const auto yesNo = [&catalog](VARIANT_BOOL flag) {
    return catalog.GetText(flag != VARIANT_FALSE ? kTextYes : kTextNo);
  };
  SHORT index = 0;
  ENGINE_CALL(IWaypointObject, waypoint, GetIndex, &index);
  const std::u16string indexText = catalog.Format(kTextIndex, {static_cast<int>(index)});
  if (!indexText.empty()) InsertSubjectMenuRow(indexText);
  AddRow(kTextName, m_strName);
  const std::u16string distance = session.GetDistanceAndHeading(m_location.get());
  if (!distance.empty()) InsertSubjectMenuRow(distance);
  AddRow(kTextStreetAhead, ENGINE_TEXT(IWaypointObject, waypoint, GetStreetNameForward));
  // The same flag receives each of the yes/no queries below; every call overwrites it before it is
  // read.
  VARIANT_BOOL flag = VARIANT_FALSE;
  ENGINE_CALL(IWaypointObject, waypoint, IsTurningPoint, &flag);
  AddRow(kTextTurn, yesNo(flag));
  // A turning point gets a second row under the same text number, with the turn's description.
  if (flag != VARIANT_FALSE) AddRow(kTextTurn, ENGINE_TEXT(IWaypointObject, waypoint, GetTurningInfo, -1));
  ENGINE_CALL(IWaypointObject, waypoint, IsRouteBeginningPoint, &flag);
  AddRow(kTextBeginning, yesNo(flag));
  ENGINE_CALL(IWaypointObject, waypoint, IsRouteEndPoint, &flag);
  AddRow(kTextEnd, yesNo(flag));
  ENGINE_CALL(IWaypointObject, waypoint, IsUserPoint, &flag);
  AddRow(kTextUserPoint, yesNo(flag));
  double degrees = 0.0;
  ENGINE_CALL(IWaypointObject, waypoint, GetLatitude, &degrees);
  AddRow(kTextLatitude, shell::DecimalText(degrees));
  ENGINE_CALL(IWaypointObject, waypoint, GetLongitude, &degrees);
  AddRow(kTextLongitude, shell::DecimalText(degrees));
  EndFill(bAnnounce, bSpeakTitle);
}

void CRouteWaypointsScreen::Announce(const int* pRows, BOOL bSpeakTitle) {
  // With no waypoint shown, the base class announces as usual, title included.
  if (!m_bWaypointShown) {
    CScreen::Announce(pRows, bSpeakTitle);
    return;
  }
  if (bSpeakTitle) {
    if (!GetTitle().empty()) m_host.Speak(GetTitle());
    const std::u16string hint = m_host.GetCatalog().GetText(kTextRowsHaveMenus);
    if (!hint.empty()) m_host.Speak(hint);
  }
  // The title has already been spoken here, so the base class is told not to speak it again.
  CScreen::Announce(pRows, FALSE);
}

shell::EngineRef<ILocationObject> CRouteWaypointsScreen::GetSubjectLocation() {
  if (m_location == nullptr) return nullptr;
  // The reference added here goes to the caller's EngineRef, while m_location keeps its own.
  m_location->AddRef();
  return shell::EngineRef<ILocationObject>(m_location.get());
}

DWORD CRouteWaypointsScreen::GetSubjectDescription(std::u16string& text) {
  text = m_strName;
  // The name is empty when no waypoint is shown, as Fill cleared it.
  return m_bWaypointShown ? 1 : 0;
}

}  // namespace screens
