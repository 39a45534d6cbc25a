// The operations of the engine's interface whose work belongs to the floors
// of the engine still to come (virtual exploration and routes): each answers
// E_NOTIMPL and touches none of its parameters.
#include "engine/core/GPSCore.h"

HRESULT GPSCore::VirtualSet(ILocationObject*, SHORT) { return E_NOTIMPL; }  // 17
HRESULT GPSCore::VirtualForward(BSTR*) { return E_NOTIMPL; }  // 19
HRESULT GPSCore::VirtualTurnLeft(BSTR*) { return E_NOTIMPL; }  // 20
HRESULT GPSCore::VirtualTurnRight(BSTR*) { return E_NOTIMPL; }  // 21
HRESULT GPSCore::VirtualBackup(BSTR*) { return E_NOTIMPL; }  // 22
HRESULT GPSCore::RouteSet(IRouteObject*) { return E_NOTIMPL; }  // 78
HRESULT GPSCore::RouteGet(IRouteObject**) { return E_NOTIMPL; }  // 79
HRESULT GPSCore::RouteClose() { return E_NOTIMPL; }  // 80
HRESULT GPSCore::RouteReverse(VARIANT_BOOL*) { return E_NOTIMPL; }  // 81
HRESULT GPSCore::RouteVirtualExploreForward(WaypointMode, IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 82
HRESULT GPSCore::RouteVirtualExploreBackward(WaypointMode, IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 83
HRESULT GPSCore::RouteCreateAutomatic(Mode, IRouteConfigurationObject*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 84
HRESULT GPSCore::RouteRecalculate(Mode, VARIANT_BOOL*) { return E_NOTIMPL; }  // 85
HRESULT GPSCore::DestinationSetByAddress(IAddressObject*) { return E_NOTIMPL; }  // 86
HRESULT GPSCore::RouteFollow(BSTR*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 87
HRESULT GPSCore::DestinationWhereIs(Mode, IDescriptionConfigurationObject*, BSTR*) { return E_NOTIMPL; }  // 90
HRESULT GPSCore::RouteActive(VARIANT_BOOL*) { return E_NOTIMPL; }  // 91
HRESULT GPSCore::RouteSetCurrentToNextWaypointNearestLocation(ILocationObject*, IWaypointObject**) { return E_NOTIMPL; }  // 113
HRESULT GPSCore::RouteSave(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }  // 130
HRESULT GPSCore::RouteLoad(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }  // 131
HRESULT GPSCore::RouteSaveDirections(WaypointMode, VARIANT_BOOL, BSTR*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 134
HRESULT GPSCore::RouteVirtualExploreSet(SHORT, IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 135
HRESULT GPSCore::RouteVirtualExploreSetEnd(IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 136
HRESULT GPSCore::RouteVirtualExploreSetStart(IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 137
HRESULT GPSCore::RouteGetWaypointDescription(IWaypointObject*, IWaypointConfigurationObject*, BSTR*) { return E_NOTIMPL; }  // 154
HRESULT GPSCore::RouteIsOptimized(VARIANT_BOOL*) { return E_NOTIMPL; }  // 155
HRESULT GPSCore::RouteRecalculateOriginal(VARIANT_BOOL*) { return E_NOTIMPL; }  // 156
HRESULT GPSCore::RoutePercentComplete(Mode, SHORT*) { return E_NOTIMPL; }  // 157
HRESULT GPSCore::RouteGetETA(Mode, IWaypointObject*, BSTR*) { return E_NOTIMPL; }  // 158
HRESULT GPSCore::VirtualSetByAddress(IAddressObject*) { return E_NOTIMPL; }  // 175
HRESULT GPSCore::VirtualSetByPOI(IPOIObject*) { return E_NOTIMPL; }  // 176
HRESULT GPSCore::VirtualCrossStreet(BSTR*) { return E_NOTIMPL; }  // 179
HRESULT GPSCore::VirtualGetOnStreetMessage(BSTR*) { return E_NOTIMPL; }  // 184
