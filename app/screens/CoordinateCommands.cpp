// The main window's commands that act at coordinates the user types (the
// destination, the virtual position, a place's details and a manual
// waypoint there) and on the user points of interest listed on screen 9
// (their details and their deletion): members of CMainDialog beside those
// of MainDialogCommands.cpp, whose shared steps they take.
#include <string>
#include <utility>

#include "app/screens/CoordinateEntry.h"
#include "app/screens/MainDialog.h"
#include "app/screens/Screen.h"
#include "app/screens/UserPOIsScreen.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/format.h"

namespace screens {
namespace {

constexpr DWORD kDeletePointTitleText = 317;
constexpr DWORD kDeletePointText = 378;

}  // namespace

// ---- at typed coordinates ---------------------------------------------------------------------

shell::EngineRef<ILocationObject> CMainDialog::PlaceByCoordinates(std::u16string* description) {
  CoordinatePair pair;
  const INT_PTR entered = RunWithLookaroundSuspended(
      [&]() -> INT_PTR { return EnterCoordinates(m_catalog, m_hWnd, pair) ? IDOK : IDCANCEL; });
  if (entered != IDOK) return nullptr;
  shell::EngineRef<ILocationObject> at = shell::CreateValueObject<ILocationObject>(u"VOV.LocationObject");
  if (at == nullptr) return nullptr;
  ENGINE_CALL(ILocationObject, at, SetLatitude, pair.latitude);
  ENGINE_CALL(ILocationObject, at, SetLongitude, pair.longitude);
  if (description != nullptr) {
    *description =
        platform::FormatW(u"lat/lon: %s, %s", {shell::DecimalText(pair.latitude), shell::DecimalText(pair.longitude)});
  }
  return at;
}

void CMainDialog::SetDestinationByCoordinates() {
  const RefreshPause pause(*this);
  std::u16string description;
  const shell::EngineRef<ILocationObject> at = PlaceByCoordinates(&description);
  if (at == nullptr) return;
  StoreDestination(at.get(), description);
  m_session.StartDestinationTimer();
  m_screens.RefreshScreen(FALSE);
  StartTimer(kTimerReannounce, kCommandTimerMs);
}

void CMainDialog::SetVirtualPositionByCoordinates() {
  const RefreshPause pause(*this);
  const shell::EngineRef<ILocationObject> at = PlaceByCoordinates(nullptr);
  if (at == nullptr) return;
  SetVirtualPositionTo(at.get());
}

// The details screen shows the place as a new user point the user may name
// and save.
void CMainDialog::ShowLocationScreenByCoordinates() {
  shell::EngineRef<ILocationObject> at = PlaceByCoordinates(nullptr);
  if (at == nullptr) return;
  m_detailsLocation = std::move(at);
  m_poiSelection.nSelectedIndex = kNewUserPOI;
  ShowScreenAnnounced(kPOIDetailsScreen);
}

// The route is checked before the coordinates are asked: there is no point
// in typing them for a route that cannot take the waypoint.
void CMainDialog::AddManualWaypointByCoordinates() {
  const shell::EngineRef<IRouteObject> route = RouteForWaypoints();
  if (route == nullptr) return;
  const shell::EngineRef<ILocationObject> at = PlaceByCoordinates(nullptr);
  if (at == nullptr) return;
  AddManualWaypoint(route.get(), at.get());
}

// ---- the user points of screen 9 --------------------------------------------------------------

shell::EngineRef<IPOIObject> CMainDialog::SelectedUserPOI() {
  if (m_screens.GetCurrentScreenId() != kUserPOIsScreen) return nullptr;
  const int row = SelectedRow();
  if (row < 0) return nullptr;
  const shell::EngineRef<IGPSCore> core = Engine();
  return UserPOIAtRow(core.get(), row);
}

void CMainDialog::SelectUserPOI() {
  shell::EngineRef<IPOIObject> point = SelectedUserPOI();
  if (point == nullptr) return;
  m_poiSelection.chosen = std::move(point);
  m_poiSelection.nSelectedIndex = kChosenPOI;
  ShowScreenAnnounced(kPOIDetailsScreen);
}

// Asks first; after the deletion the list is filled again with the focus
// where it was (on the point that followed, or the new last one), which is
// said again a moment later.
void CMainDialog::DeleteUserPOI() {
  const shell::EngineRef<IPOIObject> point = SelectedUserPOI();
  if (point == nullptr) return;
  const int row = SelectedRow();
  const std::u16string name = ENGINE_TEXT(IPOIObject, point, GetName);
  if (!AskYesNo(m_catalog.Format(kDeletePointText, {name}), m_catalog.GetText(kDeletePointTitleText))) return;
  const shell::EngineRef<IGPSCore> core = Engine();
  VARIANT_BOOL deleted = VARIANT_FALSE;
  ENGINE_CALL(IGPSCore, core, POIDelete, point.get(), &deleted);
  m_screens.ShowScreen(kUserPOIsScreen, 0, FALSE, FALSE);
  if (CScreen* screen = m_screens.GetCurrentScreen()) {
    const int rows = static_cast<int>(SendMessageW(m_hList, LVM_GETITEMCOUNT, 0, 0));
    if (rows > 0) screen->SelectRow(row < rows ? row : rows - 1);
  }
  StartTimer(kTimerReannounce, kCommandTimerMs);
}

}  // namespace screens
