// Work in progress: replaced by the implementation.
#include "engine/routes/RouteObject.h"

HRESULT CRouteConfigurationObject::GetRouteType(RouteType*) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::SetRouteType(RouteType) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::GetSimulationFileToUse(BSTR*) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::SetSimulationFileToUse(BSTR) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::GetWaypointMode(WaypointMode*) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::SetWaypointMode(WaypointMode) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::GetInitialHeading(SHORT*) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::SetInitialHeading(SHORT) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::GetFreewayPreference(RouteFreewayPreference*) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::SetFreewayPreference(RouteFreewayPreference) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::GetTurnPreferencePedestrian(RouteTurnPreferencePedestrian*) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::SetTurnPreferencePedestrian(RouteTurnPreferencePedestrian) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::GetTurnPreferenceVehicle(RouteTurnPreferenceVehicle*) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::SetTurnPreferenceVehicle(RouteTurnPreferenceVehicle) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::GetRoundaboutPreference(RouteRoundaboutPreference*) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::SetRoundaboutPreference(RouteRoundaboutPreference) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::GetTollRoadPreference(RouteTollRoadPreference*) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::SetTollRoadPreference(RouteTollRoadPreference) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::GetVehicleMode(RouteVehicleMode*) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::SetVehicleMode(RouteVehicleMode) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::ResetToDefaults() { return E_NOTIMPL; }
HRESULT CRouteObject::GetRouteConfiguration(IRouteConfigurationObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::AddUserWaypointToEndOfRoute(IWaypointUserObject*, IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::GetRouteBeginning(IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::GetRouteEnd(IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::GetWaypoint(SHORT, IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::GetWaypointCount(SHORT*) { return E_NOTIMPL; }
HRESULT CRouteObject::IsRouteReversed(SHORT*) { return E_NOTIMPL; }
HRESULT CRouteObject::NeedsToBeSaved(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CRouteObject::UpdateWaypointInRoute(IWaypointObject*) { return E_NOTIMPL; }
HRESULT CRouteObject::ReverseRoute(VARIANT_BOOL*) { return E_NOTIMPL; }
HRESULT CRouteObject::DeleteWaypoint(IWaypointObject*) { return E_NOTIMPL; }
HRESULT CRouteObject::InsertUserWaypointBefore(IWaypointUserObject*, SHORT, IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::SetCurrentWaypoint(IWaypointObject*) { return E_NOTIMPL; }
HRESULT CRouteObject::GetCurrentWaypoint(IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::GetNextWaypoint(WaypointMode, IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::SetNextWaypointAlongRoute(WaypointMode, IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::SetPreviousWaypointAlongRoute(WaypointMode, IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::ExploreRouteForward(Mode, WaypointMode, SHORT, IWaypointObject**, BSTR*) { return E_NOTIMPL; }
HRESULT CRouteObject::ExploreRouteBackward(Mode, WaypointMode, SHORT, IWaypointObject**, BSTR*) { return E_NOTIMPL; }
HRESULT CRouteObject::TotalRouteDistanceDescription(BSTR*) { return E_NOTIMPL; }
HRESULT CRouteObject::SetCurrentWaypointToNearest(ILocationObject*, IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::DistanceToBeginningOfRouteDescription(ILocationObject*, BSTR*) { return E_NOTIMPL; }
HRESULT CRouteObject::SetCurrentToNextWaypointNearestLocation(WaypointMode, ILocationObject*, IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::DistanceToEndOfRouteDescription(ILocationObject*, BSTR*) { return E_NOTIMPL; }
HRESULT CRouteObject::PercentComplete(ILocationObject*, SHORT*) { return E_NOTIMPL; }
HRESULT CRouteObject::GetETA(ILocationObject*, IWaypointObject*, SHORT, BSTR*) { return E_NOTIMPL; }
HRESULT CRouteObject::GetNearestWaypoint(ILocationObject*, IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::GetNextWaypointNearestLocation(WaypointMode, ILocationObject*, IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::GetWaypointDescription(ILocationObject*, IWaypointObject*, IWaypointConfigurationObject*, BSTR*) { return E_NOTIMPL; }
HRESULT CRouteObject::GetNextTurn(IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::GetCurrentWaypointIndex(SHORT*) { return E_NOTIMPL; }
HRESULT CRouteObject::AddWaypointToEndOfRoute(IWaypointObject*) { return E_NOTIMPL; }
HRESULT CRouteObject::SetType(RouteType) { return E_NOTIMPL; }
HRESULT CRouteObject::PercentCompleteAccurate(ILocationObject*, double, SHORT*) { return E_NOTIMPL; }
HRESULT CRouteObject::GetETAAccurate(ILocationObject*, IWaypointObject*, double, double, BSTR*) { return E_NOTIMPL; }
HRESULT CRouteObject::GetDirectNextWaypointNearestLocation(ILocationObject*, IWaypointObject**) { return E_NOTIMPL; }
HRESULT CRouteObject::TotalRouteDistance(LONG*) { return E_NOTIMPL; }
HRESULT CRouteConfigurationObject::CopyFrom(IRouteConfigurationObject*) { return E_NOTIMPL; }
HRESULT CRouteObject::FinalConstruct() { return S_OK; }
bool CRouteObject::AppendRecord(RouteWaypointRecord) { return false; }
IWaypointObject* CRouteObject::NewWaypointObject(SHORT) { return nullptr; }
void CRouteObject::ClearRecords() {}
SHORT CRouteObject::NextIndexAlongRoute(WaypointMode, SHORT, bool) const { return -1; }
double CRouteObject::DistanceAlongRoute(SHORT, SHORT, double) const { return 0.0; }
