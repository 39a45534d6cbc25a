// Work in progress: replaced by the implementation.
#include "engine/core/GPSCore.h"

HRESULT GPSCore::RouteVirtualExploreForward(WaypointMode, IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 82
HRESULT GPSCore::RouteVirtualExploreBackward(WaypointMode, IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 83
HRESULT GPSCore::RouteVirtualExploreSet(SHORT, IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 135
HRESULT GPSCore::RouteVirtualExploreSetEnd(IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 136
HRESULT GPSCore::RouteVirtualExploreSetStart(IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 137
