// The operations of the engine's interface whose work belongs to the floors
// of the engine still to come (virtual exploration and routes): each answers
// E_NOTIMPL and touches none of its parameters.
#include "engine/core/GPSCore.h"

HRESULT GPSCore::DestinationSetByAddress(IAddressObject*) { return E_NOTIMPL; }  // 86
HRESULT GPSCore::RouteFollow(BSTR*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 87
HRESULT GPSCore::DestinationWhereIs(Mode, IDescriptionConfigurationObject*, BSTR*) { return E_NOTIMPL; }  // 90
HRESULT GPSCore::RouteActive(VARIANT_BOOL*) { return E_NOTIMPL; }  // 91
HRESULT GPSCore::RouteSetCurrentToNextWaypointNearestLocation(ILocationObject*, IWaypointObject**) { return E_NOTIMPL; }  // 113
HRESULT GPSCore::RouteSave(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }  // 130
HRESULT GPSCore::RouteLoad(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }  // 131
HRESULT GPSCore::RouteSaveDirections(WaypointMode, VARIANT_BOOL, BSTR*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 134
HRESULT GPSCore::RouteGetWaypointDescription(IWaypointObject*, IWaypointConfigurationObject*, BSTR*) { return E_NOTIMPL; }  // 154
HRESULT GPSCore::RouteIsOptimized(VARIANT_BOOL*) { return E_NOTIMPL; }  // 155
HRESULT GPSCore::RoutePercentComplete(Mode, SHORT*) { return E_NOTIMPL; }  // 157
HRESULT GPSCore::RouteGetETA(Mode, IWaypointObject*, BSTR*) { return E_NOTIMPL; }  // 158
