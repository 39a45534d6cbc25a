// The operations of the engine's interface whose work belongs to the floors
// of the engine still to come (virtual exploration, points of interest,
// history and favorites, routes): each answers E_NOTIMPL and touches none of its parameters.
#include "engine/core/GPSCore.h"

HRESULT GPSCore::VirtualSet(ILocationObject*, SHORT) { return E_NOTIMPL; }  // 17
HRESULT GPSCore::VirtualForward(BSTR*) { return E_NOTIMPL; }  // 19
HRESULT GPSCore::VirtualTurnLeft(BSTR*) { return E_NOTIMPL; }  // 20
HRESULT GPSCore::VirtualTurnRight(BSTR*) { return E_NOTIMPL; }  // 21
HRESULT GPSCore::VirtualBackup(BSTR*) { return E_NOTIMPL; }  // 22
HRESULT GPSCore::POIGetCategories(VARIANT*) { return E_NOTIMPL; }  // 40
HRESULT GPSCore::POIGetSubCategories(IPOICategoryObject*, VARIANT*) { return E_NOTIMPL; }  // 41
HRESULT GPSCore::POIsFindNearestByLocation(ILocationObject*, IPOIObject**, LONG*) { return E_NOTIMPL; }  // 42
HRESULT GPSCore::POIGet(LONG, IPOIObject**) { return E_NOTIMPL; }  // 45
HRESULT GPSCore::POIsFindByLocation(ILocationObject*, IPOISearchConfigurationObject*, IPOIObject**, LONG*) { return E_NOTIMPL; }  // 46
HRESULT GPSCore::POICreateUser(ILocationObject*, IPOIObject**) { return E_NOTIMPL; }  // 47
HRESULT GPSCore::POIGetUserNext(LONG, IPOIObject**) { return E_NOTIMPL; }  // 48
HRESULT GPSCore::POIsFindNearest(Mode, IPOIObject**, LONG*) { return E_NOTIMPL; }  // 49
HRESULT GPSCore::POIsFind(Mode, IPOISearchConfigurationObject*, IPOIObject**, LONG*) { return E_NOTIMPL; }  // 50
HRESULT GPSCore::POIDelete(IPOIObject*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 52
HRESULT GPSCore::POIUpdate(IPOIObject*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 53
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
HRESULT GPSCore::POIGetLastLookaroundFound(IPOIObject**) { return E_NOTIMPL; }  // 104
HRESULT GPSCore::RouteSetCurrentToNextWaypointNearestLocation(ILocationObject*, IWaypointObject**) { return E_NOTIMPL; }  // 113
HRESULT GPSCore::POIGetLastSearchDistanceDescription(BSTR*) { return E_NOTIMPL; }  // 118
HRESULT GPSCore::POIGetLastSearchExceededMaxDistance(VARIANT_BOOL*) { return E_NOTIMPL; }  // 119
HRESULT GPSCore::POIGetAllCategories(VARIANT*, VARIANT_BOOL) { return E_NOTIMPL; }  // 123
HRESULT GPSCore::POIGetAllSubCategories(IPOICategoryObject*, VARIANT_BOOL, VARIANT*) { return E_NOTIMPL; }  // 124
HRESULT GPSCore::POIAdd(IPOIObject**, VARIANT_BOOL*) { return E_NOTIMPL; }  // 125
HRESULT GPSCore::DestinationSetByPOI(IPOIObject*) { return E_NOTIMPL; }  // 127
HRESULT GPSCore::POIGetUser(LONG, IPOIObject**) { return E_NOTIMPL; }  // 128
HRESULT GPSCore::POIGetAllUserNamesAndKeys(VARIANT*, VARIANT*, LONG*) { return E_NOTIMPL; }  // 129
HRESULT GPSCore::RouteSave(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }  // 130
HRESULT GPSCore::RouteLoad(BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }  // 131
HRESULT GPSCore::RouteSaveDirections(WaypointMode, VARIANT_BOOL, BSTR*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 134
HRESULT GPSCore::RouteVirtualExploreSet(SHORT, IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 135
HRESULT GPSCore::RouteVirtualExploreSetEnd(IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 136
HRESULT GPSCore::RouteVirtualExploreSetStart(IWaypointObject**, BSTR*) { return E_NOTIMPL; }  // 137
HRESULT GPSCore::POIGetLastSearchDescriptions(Mode, IPOIDescriptionConfigurationObject*, VARIANT*, LONG*) { return E_NOTIMPL; }  // 145
HRESULT GPSCore::POIGetMediaFile(IPOIObject*, BSTR, BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }  // 151
HRESULT GPSCore::POIGetUserNextFreeKey(LONG*) { return E_NOTIMPL; }  // 152
HRESULT GPSCore::POIVaccuumUserDatabase(BSTR*) { return E_NOTIMPL; }  // 153
HRESULT GPSCore::RouteGetWaypointDescription(IWaypointObject*, IWaypointConfigurationObject*, BSTR*) { return E_NOTIMPL; }  // 154
HRESULT GPSCore::RouteIsOptimized(VARIANT_BOOL*) { return E_NOTIMPL; }  // 155
HRESULT GPSCore::RouteRecalculateOriginal(VARIANT_BOOL*) { return E_NOTIMPL; }  // 156
HRESULT GPSCore::RoutePercentComplete(Mode, SHORT*) { return E_NOTIMPL; }  // 157
HRESULT GPSCore::RouteGetETA(Mode, IWaypointObject*, BSTR*) { return E_NOTIMPL; }  // 158
HRESULT GPSCore::POIAddTag(IPOISubCategoryObject*, BSTR, VARIANT_BOOL*) { return E_NOTIMPL; }  // 159
HRESULT GPSCore::POIGetTags(IPOISubCategoryObject*, VARIANT*, SHORT*) { return E_NOTIMPL; }  // 160
HRESULT GPSCore::HistoryGetList(Mode, VARIANT*, SHORT*) { return E_NOTIMPL; }  // 161
HRESULT GPSCore::HistoryGetItem(SHORT, ILocationObject**) { return E_NOTIMPL; }  // 162
HRESULT GPSCore::FavoritesGetList(Mode, VARIANT*, SHORT*) { return E_NOTIMPL; }  // 163
HRESULT GPSCore::FavoritesGetItem(SHORT, IPOIObject**) { return E_NOTIMPL; }  // 164
HRESULT GPSCore::FavoritesAddLocation(ILocationObject*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 165
HRESULT GPSCore::FavoritesAddAddress(IAddressObject*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 166
HRESULT GPSCore::FavoritesAddPOI(IPOIObject*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 167
HRESULT GPSCore::AnnotationsGetList(Mode, VARIANT*, SHORT*) { return E_NOTIMPL; }  // 169
HRESULT GPSCore::AnnotationsGetItem(Mode, SHORT, IPOIObject**, BSTR*) { return E_NOTIMPL; }  // 170
HRESULT GPSCore::AnnotationsAdd(IPOIObject*, VARIANT_BOOL*) { return E_NOTIMPL; }  // 171
HRESULT GPSCore::POICreate(Mode, POICreationType, IPOIObject**) { return E_NOTIMPL; }  // 173
HRESULT GPSCore::AnnotationsIsNear(Mode, VARIANT_BOOL*) { return E_NOTIMPL; }  // 174
HRESULT GPSCore::VirtualSetByAddress(IAddressObject*) { return E_NOTIMPL; }  // 175
HRESULT GPSCore::VirtualSetByPOI(IPOIObject*) { return E_NOTIMPL; }  // 176
HRESULT GPSCore::VirtualCrossStreet(BSTR*) { return E_NOTIMPL; }  // 179
HRESULT GPSCore::VirtualGetOnStreetMessage(BSTR*) { return E_NOTIMPL; }  // 184
