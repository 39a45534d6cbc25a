// The navigation engine object. So far it holds what the engine needs to
// read the receiver: the fix object and the virtual position, the receiver's
// port, trace and recording state, the sentence parser with its heading
// averaging, and the small utilities that work on the current position.
//
// Locks, always taken in this order: m_csCom (every outside call and every
// tick), m_csTick (inside a tick), then the fix object's own lock. The fix's
// lock is never held across a call into the map engine.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/EngineUtilities.h"
#include "engine/core/GPSObject.h"
#include "typelib/DorvantaLib.h"
#include "typelib/VovLib.h"
#include "platform/com/atl.h"
#include "platform/com/owners.h"
#include "platform/os/files.h"
#include "platform/os/format.h"

struct IMap;
struct ICrossStreet;
struct IAddressDetails;
class CVirtualObject;
class CIntersectionObject;
class CRouteObject;
namespace vov {
class Utility;
struct VirtualExplorationState;
template <class I>
class InterfaceVector;
}

// The map engine object, shared by every engine object of the process; null
// when it could not be made (every map call is then skipped).
extern IMap* m_pCartovel;

class GPSCore : public com::ComClass<GPSCore, IGPSCore> {
 public:
  using ComHold = std::lock_guard<std::recursive_mutex>;

  // ---- receiver input sizes ----
  static constexpr DWORD kSentenceCapacity = 256;  // one NMEA sentence being assembled
  static constexpr DWORD kChunkBytes = 199;        // one read; the buffer holds a terminating zero
  static constexpr int kMaxChunksPerTick = 6;
  static constexpr SHORT kSilencePolls = 7;        // polls without a good sentence before the receiver is silent
  static constexpr int kMaxAnnotationCharacters = 190;  // longer annotations are not recorded
  static constexpr int kMaxBluetoothDevices = 100;
  // The fix keeps its speed in miles per hour; receivers give knots.
  static constexpr double kMphPerKnot = 1.15077945;

  GPSCore();
  // Stops an engine that was not stopped, and lets go of the process-wide
  // map engine when this was the last engine of the process.
  ~GPSCore() override;
  GPSCore(const GPSCore&) = delete;
  GPSCore& operator=(const GPSCore&) = delete;

  // ---- IGPSCore, in slot order ----
  HRESULT STDMETHODCALLTYPE SystemGetSettings(ISystemSettingsObject** pVal) override;  // 7
  HRESULT STDMETHODCALLTYPE SystemSetSettings(ISystemSettingsObject* pNewVal) override;  // 8
  HRESULT STDMETHODCALLTYPE SystemGetDefaultSettings(ISystemSettingsObject** pVal) override;  // 9
  HRESULT STDMETHODCALLTYPE Start(BSTR inSettingsDirectory, BSTR inUserSerialNumber, BSTR* pResult) override;  // 10
  HRESULT STDMETHODCALLTYPE GetNumberOfMapsLoaded(SHORT* outNumberOfMapsLoaded) override;  // 11
  HRESULT STDMETHODCALLTYPE GetNearestIntersectionLocation(ILocationObject* inLocation, IIntersectionObject** outIntersection) override;  // 12
  HRESULT STDMETHODCALLTYPE Stop() override;  // 13
  HRESULT STDMETHODCALLTYPE SystemGetVersion(BSTR* outVersion) override;  // 14
  HRESULT STDMETHODCALLTYPE SystemGetCopyright(BSTR* outCopyright) override;  // 15
  HRESULT STDMETHODCALLTYPE VirtualGet(IVirtualObject** outVirtual) override;  // 16
  HRESULT STDMETHODCALLTYPE VirtualSet(ILocationObject* inLocation, SHORT inInitialHeading) override;  // 17
  HRESULT STDMETHODCALLTYPE WhereAmI(Mode inMode, IWhereAmIObject** outWhereAmI) override;  // 18
  HRESULT STDMETHODCALLTYPE VirtualForward(BSTR* outDescription) override;  // 19
  HRESULT STDMETHODCALLTYPE VirtualTurnLeft(BSTR* outDescription) override;  // 20
  HRESULT STDMETHODCALLTYPE VirtualTurnRight(BSTR* outDescription) override;  // 21
  HRESULT STDMETHODCALLTYPE VirtualBackup(BSTR* outDescription) override;  // 22
  HRESULT STDMETHODCALLTYPE GetNearestIntersection(Mode inMode, IIntersectionObject** outIntersection) override;  // 23
  HRESULT STDMETHODCALLTYPE GetNextIntersectionAhead(Mode inMode, IIntersectionObject** outIntersection) override;  // 24
  HRESULT STDMETHODCALLTYPE FindAvailableMaps(BSTR mapSearchString, VARIANT* pInOutListOfMatchingMaps) override;  // 25
  HRESULT STDMETHODCALLTYPE GPSGetSettings(IGPSSettingsObject** outGPSSettings) override;  // 26
  HRESULT STDMETHODCALLTYPE GPSGetDefaultSettings(IGPSSettingsObject** outGPSSettings) override;  // 27
  HRESULT STDMETHODCALLTYPE GPSSetSettings(IGPSSettingsObject* inGPSSettings, VARIANT_BOOL* outPortOpened) override;  // 28
  HRESULT STDMETHODCALLTYPE GPSStartRecording(BSTR inTraceFileToCreate) override;  // 29
  HRESULT STDMETHODCALLTYPE GPSStopRecording() override;  // 30
  HRESULT STDMETHODCALLTYPE GPSGetStatus(IGPSStatusObject** outStatus) override;  // 31
  HRESULT STDMETHODCALLTYPE GPSGet(IGPSObject** outGPS) override;  // 32
  HRESULT STDMETHODCALLTYPE GPSForcePoll(VARIANT_BOOL* outDataReadFromGPS) override;  // 33
  HRESULT STDMETHODCALLTYPE DestinationGet(IDestinationObject** outDestination) override;  // 34
  HRESULT STDMETHODCALLTYPE DestinationSetByLocation(ILocationObject* inLocation) override;  // 35
  HRESULT STDMETHODCALLTYPE GetHeading(Mode inMode, HeadingType inHeadingType, BSTR* outHeading) override;  // 36
  HRESULT STDMETHODCALLTYPE GetHeadingDegrees(Mode inMode, SHORT* outHeadingDegrees) override;  // 37
  HRESULT STDMETHODCALLTYPE GetLocation(Mode inMode, ILocationObject** outLocation) override;  // 38
  HRESULT STDMETHODCALLTYPE IsHeadingValid(Mode inMode, VARIANT_BOOL* outHeadingValid) override;  // 39
  HRESULT STDMETHODCALLTYPE POIGetCategories(VARIANT* pInOutListOfCategories) override;  // 40
  HRESULT STDMETHODCALLTYPE POIGetSubCategories(IPOICategoryObject* inPOICategory, VARIANT* pInOutListOfSubCategories) override;  // 41
  HRESULT STDMETHODCALLTYPE POIsFindNearestByLocation(ILocationObject* inLocationToUse, IPOIObject** outNearestPOI, LONG* outNumberOfPOIsFound) override;  // 42
  HRESULT STDMETHODCALLTYPE POIGetNumberOfCommercialFilesLoaded(LONG* outCommercialPOIsLoaded) override;  // 43
  HRESULT STDMETHODCALLTYPE POIsGetNumberOfUser(LONG* outNumberOfUserPOIs) override;  // 44
  HRESULT STDMETHODCALLTYPE POIGet(LONG inPoiIndex, IPOIObject** outPoi) override;  // 45
  HRESULT STDMETHODCALLTYPE POIsFindByLocation(ILocationObject* inLocationToUse, IPOISearchConfigurationObject* inPOISearchConfiguration, IPOIObject** outNearestPOI, LONG* outNumberOfPOIsFound) override;  // 46
  HRESULT STDMETHODCALLTYPE POICreateUser(ILocationObject* inLocationToUse, IPOIObject** outUserPOI) override;  // 47
  HRESULT STDMETHODCALLTYPE POIGetUserNext(LONG inPreviousUserPOIIndex, IPOIObject** outPoi) override;  // 48
  HRESULT STDMETHODCALLTYPE POIsFindNearest(Mode inMode, IPOIObject** outNearestPOI, LONG* outNumberPOIsFound) override;  // 49
  HRESULT STDMETHODCALLTYPE POIsFind(Mode inMode, IPOISearchConfigurationObject* inPOISearchConfiguration, IPOIObject** outNearestPOI, LONG* outNumberOfPOIsFound) override;  // 50
  HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(Mode inMode, ILocationObject* inLocationTo, BSTR* outDescription) override;  // 51
  HRESULT STDMETHODCALLTYPE POIDelete(IPOIObject* inPOI, VARIANT_BOOL* outDeleted) override;  // 52
  HRESULT STDMETHODCALLTYPE POIUpdate(IPOIObject* inPOI, VARIANT_BOOL* outModified) override;  // 53
  HRESULT STDMETHODCALLTYPE DestinationClear() override;  // 54
  HRESULT STDMETHODCALLTYPE GetLastAutomaticEvent(IAutomaticEventObject** outAutomaticEvent) override;  // 55
  HRESULT STDMETHODCALLTYPE GetLastTenAutomaticEvents(VARIANT* pInOutListOfAutomaticEvents) override;  // 56
  HRESULT STDMETHODCALLTYPE SystemGetCurrentMode(Mode* outMode) override;  // 57
  HRESULT STDMETHODCALLTYPE SystemSetCurrentMode(Mode inMode) override;  // 58
  HRESULT STDMETHODCALLTYPE LookaroundGetSettings(ILookaroundSettingsObject** outLookaroundSettings) override;  // 59
  HRESULT STDMETHODCALLTYPE LookaroundGetDefaultSettings(ILookaroundSettingsObject** outLookaroundSettings) override;  // 60
  HRESULT STDMETHODCALLTYPE LookaroundSetSettings(ILookaroundSettingsObject* inLookaroundSettings) override;  // 61
  HRESULT STDMETHODCALLTYPE GPSTurnOffAutomaticPolling() override;  // 62
  HRESULT STDMETHODCALLTYPE RegisterUIAutoEventCallback(IUnknown* inAutoEvent) override;  // 63
  HRESULT STDMETHODCALLTYPE EngageUIAutoLookaroundEvents(VARIANT_BOOL inAutoLookaroundEngaged) override;  // 64
  HRESULT STDMETHODCALLTYPE PedometerReset(Mode inGPSOrVirtualMode) override;  // 65
  HRESULT STDMETHODCALLTYPE PedometerGet(Mode inGPSOrVirtualMode, BSTR* outDistance) override;  // 66
  HRESULT STDMETHODCALLTYPE GPSGetTime(IGPSTimeObject** outTime) override;  // 67
  HRESULT STDMETHODCALLTYPE LoadedCountryMaps(SHORT* outLoadedCountryMaps) override;  // 68
  HRESULT STDMETHODCALLTYPE LoadedProvincialMaps(SHORT* outLoadedProvincialMaps) override;  // 69
  HRESULT STDMETHODCALLTYPE LoadedStateMaps(SHORT* outLoadedStateMaps) override;  // 70
  HRESULT STDMETHODCALLTYPE LoadedRegionalMaps(SHORT* outLoadedRegionalMaps) override;  // 71
  HRESULT STDMETHODCALLTYPE SystemSetMapMemoryAllocated(SHORT inMemoryToUseInKB) override;  // 72
  HRESULT STDMETHODCALLTYPE GPSFindAvailableBluetoothDevices(VARIANT* pInOutListOfDevices) override;  // 73
  HRESULT STDMETHODCALLTYPE POIsGetNumberFoundFromPreviousSearch(LONG* outNumberOfPOIsFound) override;  // 74
  HRESULT STDMETHODCALLTYPE RouteGetSettings(Mode inMode, IRouteSettingsObject** outRouteSettings) override;  // 75
  HRESULT STDMETHODCALLTYPE RouteGetDefaultSettings(Mode inMode, IRouteSettingsObject** outRouteSettings) override;  // 76
  HRESULT STDMETHODCALLTYPE RouteSetSettings(Mode inMode, IRouteSettingsObject* inRouteSettings) override;  // 77
  HRESULT STDMETHODCALLTYPE RouteSet(IRouteObject* inRoute) override;  // 78
  HRESULT STDMETHODCALLTYPE RouteGet(IRouteObject** outRoute) override;  // 79
  HRESULT STDMETHODCALLTYPE RouteClose() override;  // 80
  HRESULT STDMETHODCALLTYPE RouteReverse(VARIANT_BOOL* outReversed) override;  // 81
  HRESULT STDMETHODCALLTYPE RouteVirtualExploreForward(WaypointMode inWaypointMode, IWaypointObject** outWaypoint, BSTR* outDescription) override;  // 82
  HRESULT STDMETHODCALLTYPE RouteVirtualExploreBackward(WaypointMode inWaypointMode, IWaypointObject** outWaypoint, BSTR* outDescription) override;  // 83
  HRESULT STDMETHODCALLTYPE RouteCreateAutomatic(Mode inMode, IRouteConfigurationObject* inRouteConfiguration, VARIANT_BOOL* outCreated) override;  // 84
  HRESULT STDMETHODCALLTYPE RouteRecalculate(Mode inMode, VARIANT_BOOL* outRecalculated) override;  // 85
  HRESULT STDMETHODCALLTYPE DestinationSetByAddress(IAddressObject* inAddress) override;  // 86
  HRESULT STDMETHODCALLTYPE RouteFollow(BSTR* outDescription, VARIANT_BOOL* outFollowing) override;  // 87
  HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(Mode inMode, ILocationObject* inLocationTo, IDescriptionConfigurationObject* inConfig, BSTR* outDescription) override;  // 88
  HRESULT STDMETHODCALLTYPE GPSForceLocation(ILocationObject* inLocation, SHORT inHeading) override;  // 89
  HRESULT STDMETHODCALLTYPE DestinationWhereIs(Mode inMode, IDescriptionConfigurationObject* inConfig, BSTR* outDescription) override;  // 90
  HRESULT STDMETHODCALLTYPE RouteActive(VARIANT_BOOL* outActive) override;  // 91
  HRESULT STDMETHODCALLTYPE EnableHistoryOfAutomaticEvents(VARIANT_BOOL inEnableHistoryOfEvents) override;  // 92
  HRESULT STDMETHODCALLTYPE TalkingLightsDatabaseLoad(BSTR inDatabaseFile, LONG* outLightsLoaded) override;  // 93
  HRESULT STDMETHODCALLTYPE TalkingLightsDatabaseClose() override;  // 94
  HRESULT STDMETHODCALLTYPE TalkingLightsGetNumberOfActiveLights(LONG* outNumberOfActiveLights) override;  // 95
  HRESULT STDMETHODCALLTYPE TalkingLightsGetAllLightIds(VARIANT* pInOutListOfLightIds) override;  // 96
  HRESULT STDMETHODCALLTYPE TalkingLightsGet(BSTR inLightId, ITalkingLightObject** outLight) override;  // 97
  HRESULT STDMETHODCALLTYPE TalkingLightsAddOrUpdate(ITalkingLightObject* inLight, LONG* outResult) override;  // 98
  HRESULT STDMETHODCALLTYPE TalkingLightsDelete(ITalkingLightObject* inLight, LONG* outResult) override;  // 99
  HRESULT STDMETHODCALLTYPE TalkingLightsGetNearest(ITalkingLightObject** outLight) override;  // 100
  HRESULT STDMETHODCALLTYPE TalkingLightsGetMinAmplitudePercentage(SHORT* outPercentage) override;  // 101
  HRESULT STDMETHODCALLTYPE TalkingLightsSetMinAmplitudePercentage(SHORT inPercentage) override;  // 102
  HRESULT STDMETHODCALLTYPE VirtualSetToMap(BSTR inMapName) override;  // 103
  HRESULT STDMETHODCALLTYPE POIGetLastLookaroundFound(IPOIObject** outPoi) override;  // 104
  HRESULT STDMETHODCALLTYPE GPSExternalNmeaDataUpdate(BSTR inNmeaRawData) override;  // 105
  HRESULT STDMETHODCALLTYPE GPSSetHeading(SHORT inHeadingDegrees) override;  // 106
  HRESULT STDMETHODCALLTYPE SystemSetTestMode(VARIANT_BOOL inTestMode) override;  // 107
  HRESULT STDMETHODCALLTYPE TalkingLightsSyncGPSLocation(VARIANT_BOOL inSync) override;  // 108
  HRESULT STDMETHODCALLTYPE TalkingLightsIsSyncingGPSLocation(VARIANT_BOOL* outSyncing) override;  // 109
  HRESULT STDMETHODCALLTYPE GPSCalibrateInertialReceiver(VARIANT_BOOL* outCalibrated) override;  // 110
  HRESULT STDMETHODCALLTYPE GPSTurnOnAutomaticPolling() override;  // 111
  HRESULT STDMETHODCALLTYPE SystemSetResources(BSTR inResourceToLoad, VARIANT_BOOL* outResourceLoaded) override;  // 112
  HRESULT STDMETHODCALLTYPE RouteSetCurrentToNextWaypointNearestLocation(ILocationObject* inLocation, IWaypointObject** outWaypoint) override;  // 113
  HRESULT STDMETHODCALLTYPE GPSInsertAnnotationIntoRecording(BSTR inMessageToInsert) override;  // 114
  HRESULT STDMETHODCALLTYPE SystemSetPOICachePagesAllocatedSQL(SHORT inCachePages) override;  // 115
  HRESULT STDMETHODCALLTYPE SystemSetPOIMemoryAllocatedRME(SHORT inMemoryToUseInKB) override;  // 116
  HRESULT STDMETHODCALLTYPE SystemSetPOIMemoryAllocatedSQL(SHORT inMemoryToUseInKB) override;  // 117
  HRESULT STDMETHODCALLTYPE POIGetLastSearchDistanceDescription(BSTR* outSearchedDistance) override;  // 118
  HRESULT STDMETHODCALLTYPE POIGetLastSearchExceededMaxDistance(VARIANT_BOOL* outMaxLimitReached) override;  // 119
  HRESULT STDMETHODCALLTYPE Reserved120() override;  // 120
  HRESULT STDMETHODCALLTYPE Reserved121() override;  // 121
  HRESULT STDMETHODCALLTYPE Reserved122() override;  // 122
  HRESULT STDMETHODCALLTYPE POIGetAllCategories(VARIANT* pInOutListOfCategories, VARIANT_BOOL inIncludeUserPrivateOnly) override;  // 123
  HRESULT STDMETHODCALLTYPE POIGetAllSubCategories(IPOICategoryObject* inPOICategory, VARIANT_BOOL inIncludeUserPrivateOnly, VARIANT* pInOutListOfSubCategories) override;  // 124
  HRESULT STDMETHODCALLTYPE POIAdd(IPOIObject** inOutPOIToUse, VARIANT_BOOL* outSucceeded) override;  // 125
  HRESULT STDMETHODCALLTYPE WhereAmIAtLocation(ILocationObject* inLocation, SHORT inHeading, IWhereAmIObject** outWhereAmI) override;  // 126
  HRESULT STDMETHODCALLTYPE DestinationSetByPOI(IPOIObject* inPOI) override;  // 127
  HRESULT STDMETHODCALLTYPE POIGetUser(LONG inUserPOIIndex, IPOIObject** outPoi) override;  // 128
  HRESULT STDMETHODCALLTYPE POIGetAllUserNamesAndKeys(VARIANT* pInOutNames, VARIANT* pInOutKeys, LONG* outNumberFound) override;  // 129
  HRESULT STDMETHODCALLTYPE RouteSave(BSTR inFileName, VARIANT_BOOL* outSaved) override;  // 130
  HRESULT STDMETHODCALLTYPE RouteLoad(BSTR inFileName, VARIANT_BOOL* outLoaded) override;  // 131
  HRESULT STDMETHODCALLTYPE SystemSetNumberMaxMaps(SHORT inMaxNumberOfMapsAllowed) override;  // 132
  HRESULT STDMETHODCALLTYPE SystemSetNumberMaxCommercialPOIFiles(SHORT inMaxNumberOfCommercialPOIFilesAllowed) override;  // 133
  HRESULT STDMETHODCALLTYPE RouteSaveDirections(WaypointMode inWaypointMode, VARIANT_BOOL inIncludeWaypointNumbers, BSTR* inOutFileName, VARIANT_BOOL* outSaved) override;  // 134
  HRESULT STDMETHODCALLTYPE RouteVirtualExploreSet(SHORT inWaypointIndexToSet, IWaypointObject** outWaypoint, BSTR* outDescription) override;  // 135
  HRESULT STDMETHODCALLTYPE RouteVirtualExploreSetEnd(IWaypointObject** outWaypoint, BSTR* outDescription) override;  // 136
  HRESULT STDMETHODCALLTYPE RouteVirtualExploreSetStart(IWaypointObject** outWaypoint, BSTR* outDescription) override;  // 137
  HRESULT STDMETHODCALLTYPE AddressFindMapsForCitySearch(BSTR inSearchString, VARIANT* pInOutListOfMaps, LONG* outNumberFound) override;  // 138
  HRESULT STDMETHODCALLTYPE AddressFindMapsForPostalSearch(BSTR inSearchString, VARIANT* pInOutListOfMaps, LONG* outNumberFound) override;  // 139
  HRESULT STDMETHODCALLTYPE AddressFindCity(BSTR inMapName, IAddressSearchConfigurationObject* inConfig, VARIANT* pInOutListOfResults, LONG* outNumberFound) override;  // 140
  HRESULT STDMETHODCALLTYPE AddressFindStreet(IAddressSearchConfigurationObject* inConfig, VARIANT* pInOutListOfResults, LONG* outNumberFound) override;  // 141
  HRESULT STDMETHODCALLTYPE AddressFindStreetAddress(IAddressSearchConfigurationObject* inConfig, VARIANT* pInOutListOfResults, LONG* outNumberFound) override;  // 142
  HRESULT STDMETHODCALLTYPE AddressGet(IAddressSearchConfigurationObject* inConfig, IAddressObject** outAddress, VARIANT_BOOL* outFound) override;  // 143
  HRESULT STDMETHODCALLTYPE AddressGetCrossStreets(IAddressSearchConfigurationObject* inConfig, VARIANT_BOOL inMatchZipPostalOnly, VARIANT* pInOutListOfCrossStreets, LONG* outNumberFound) override;  // 144
  HRESULT STDMETHODCALLTYPE POIGetLastSearchDescriptions(Mode inMode, IPOIDescriptionConfigurationObject* inConfig, VARIANT* pInOutListOfPOIDescriptionStrings, LONG* outNumberDescriptions) override;  // 145
  HRESULT STDMETHODCALLTYPE LookaroundGetUrgencyReportingLevel(UrgencyLevel* outUrgencyLevel) override;  // 146
  HRESULT STDMETHODCALLTYPE LookaroundSetUrgencyReportingLevel(UrgencyLevel inUrgencyLevel) override;  // 147
  HRESULT STDMETHODCALLTYPE AddressFindPostal(BSTR inMapName, IAddressSearchConfigurationObject* inConfig, VARIANT* pInOutListOfResults, LONG* outNumberFound) override;  // 148
  HRESULT STDMETHODCALLTYPE GPSSetMinSpeedForHeadingAveraging(double inMinSpeedKnots) override;  // 149
  HRESULT STDMETHODCALLTYPE GPSGetMinSpeedForHeadingAveraging(double* outMinSpeedKnots) override;  // 150
  HRESULT STDMETHODCALLTYPE POIGetMediaFile(IPOIObject* inPOIWithMediaFile, BSTR inMediaFileNameToRetrieve, BSTR inPathToNewFile, VARIANT_BOOL* outWasSuccessful) override;  // 151
  HRESULT STDMETHODCALLTYPE POIGetUserNextFreeKey(LONG* outNextFreeKey) override;  // 152
  HRESULT STDMETHODCALLTYPE POIVaccuumUserDatabase(BSTR* outResults) override;  // 153
  HRESULT STDMETHODCALLTYPE RouteGetWaypointDescription(IWaypointObject* inWaypoint, IWaypointConfigurationObject* inConfig, BSTR* outDescription) override;  // 154
  HRESULT STDMETHODCALLTYPE RouteIsOptimized(VARIANT_BOOL* outOptimized) override;  // 155
  HRESULT STDMETHODCALLTYPE RouteRecalculateOriginal(VARIANT_BOOL* outRecalculated) override;  // 156
  HRESULT STDMETHODCALLTYPE RoutePercentComplete(Mode inMode, SHORT* outPercent) override;  // 157
  HRESULT STDMETHODCALLTYPE RouteGetETA(Mode inMode, IWaypointObject* inWaypoint, BSTR* outETA) override;  // 158
  HRESULT STDMETHODCALLTYPE POIAddTag(IPOISubCategoryObject* inPoiSubCategory, BSTR inTagToAdd, VARIANT_BOOL* outSuccess) override;  // 159
  HRESULT STDMETHODCALLTYPE POIGetTags(IPOISubCategoryObject* inPoiSubCategory, VARIANT* pInOutListOfTags, SHORT* outNumberTags) override;  // 160
  HRESULT STDMETHODCALLTYPE HistoryGetList(Mode inMode, VARIANT* pInOutListOfItems, SHORT* outNumberItems) override;  // 161
  HRESULT STDMETHODCALLTYPE HistoryGetItem(SHORT inIndex, ILocationObject** outLocation) override;  // 162
  HRESULT STDMETHODCALLTYPE FavoritesGetList(Mode inMode, VARIANT* pInOutListOfItems, SHORT* outNumberItems) override;  // 163
  HRESULT STDMETHODCALLTYPE FavoritesGetItem(SHORT inIndex, IPOIObject** outPoi) override;  // 164
  HRESULT STDMETHODCALLTYPE FavoritesAddLocation(ILocationObject* inLocation, VARIANT_BOOL* outAdded) override;  // 165
  HRESULT STDMETHODCALLTYPE FavoritesAddAddress(IAddressObject* inAddress, VARIANT_BOOL* outAdded) override;  // 166
  HRESULT STDMETHODCALLTYPE FavoritesAddPOI(IPOIObject* inPOI, VARIANT_BOOL* outAdded) override;  // 167
  HRESULT STDMETHODCALLTYPE FavoritesGetCount(SHORT* outCount) override;  // 168
  HRESULT STDMETHODCALLTYPE AnnotationsGetList(Mode inMode, VARIANT* pInOutListOfItems, SHORT* outNumberItems) override;  // 169
  HRESULT STDMETHODCALLTYPE AnnotationsGetItem(Mode inMode, SHORT inIndex, IPOIObject** outPoi, BSTR* outDescription) override;  // 170
  HRESULT STDMETHODCALLTYPE AnnotationsAdd(IPOIObject* inPOI, VARIANT_BOOL* outAdded) override;  // 171
  HRESULT STDMETHODCALLTYPE AnnotationsGetCount(SHORT* outCount) override;  // 172
  HRESULT STDMETHODCALLTYPE POICreate(Mode inMode, POICreationType poiType, IPOIObject** outPoi) override;  // 173
  HRESULT STDMETHODCALLTYPE AnnotationsIsNear(Mode inMode, VARIANT_BOOL* outIsNear) override;  // 174
  HRESULT STDMETHODCALLTYPE VirtualSetByAddress(IAddressObject* inAddress) override;  // 175
  HRESULT STDMETHODCALLTYPE VirtualSetByPOI(IPOIObject* inPOI) override;  // 176
  HRESULT STDMETHODCALLTYPE VirtualSetHeading(SHORT inHeading) override;  // 177
  HRESULT STDMETHODCALLTYPE VirtualSetImpliedHeading(SHORT inHeading) override;  // 178
  HRESULT STDMETHODCALLTYPE VirtualCrossStreet(BSTR* outDescription) override;  // 179
  HRESULT STDMETHODCALLTYPE SystemMapsPOIsLoad(SHORT* outMapsLoaded) override;  // 180
  HRESULT STDMETHODCALLTYPE SystemMapsPOIsUnLoad() override;  // 181
  HRESULT STDMETHODCALLTYPE SystemProprietaryFeatures(VARIANT_BOOL inProprietaryFeatures) override;  // 182
  HRESULT STDMETHODCALLTYPE SystemUsingWinCE42(VARIANT_BOOL inUsingWinCE42) override;  // 183
  HRESULT STDMETHODCALLTYPE VirtualGetOnStreetMessage(BSTR* outMessage) override;  // 184
  HRESULT STDMETHODCALLTYPE AddressGetCurrentMapCityPostal(Mode inMode, IWhereAmIObject** outWhereAmI) override;  // 185


  // ---- the receiver source ----
  // Makes the fix object when there is none, clears the fix, opens the source
  // the receiver settings name and puts the last known position into the fix.
  BOOL StartGPSReceiver(SHORT firstRmcCount);
  BOOL OpenGPSSource(SHORT firstRmcCount);
  // For a Bluetooth receiver: the port number of the paired device of the
  // receiver's name (saved to the settings when it changed); true for others.
  BOOL EnumerateGPSPorts(SHORT& portNumber);
  BOOL OpenSerialPort(HANDLE& handle, std::u16string_view portName, SHORT portNumber, DWORD baudRate);
  static BOOL CloseGPSHandle(HANDLE& handle);
  void InitGPSPortState();
  // Empties both sentence buffers and the annotation carry and zeroes the
  // silence counter: nothing read from an earlier source lingers.
  void ClearSentenceState();
  // Once a tick: reads what the source has, at most six chunks.
  BOOL PollGPSInput();
  BOOL ReadGPSInput(HANDLE& handle, char* sentenceBuffer, DWORD capacity, DWORD& position, BYTE& inSentence,
                    bool isTrace, CGPSObject* gps);
  // Cuts bytes into sentences and dispatches each; true when one of them was
  // a good $GPRMC.
  BOOL AssembleNMEASentences(const char* bytes, DWORD count, char* sentenceBuffer, DWORD capacity, DWORD& position,
                             BYTE& inSentence, CGPSObject* gps);
  // Raises the annotations met in a replayed chunk.
  void ExtractAnnotation(const char* chunk, DWORD count);


  // ---- sentences and the fix ----
  BOOL DispatchNMEASentence(const char* sentence, CGPSObject* gps);
  void HandleGPRMC(const char* sentence, CGPSObject* gps);
  void HandleGPGGA(const char* sentence, CGPSObject* gps);
  void HandleGPGSA(const char* sentence, CGPSObject* gps);
  void UpdateFixQuality(CGPSObject* gps);
  // Metres, from the fix's HDOP and its differential state.
  double GetEstimatedAccuracy();
  void UpdateHeadingFromFixes(SHORT course, double latitude, double longitude, double speedKnots, CGPSObject* gps);
  void AverageHeadings(SHORT heading, CGPSObject* gps);
  // On the same street for a while (big-city headings): the heading becomes
  // the street's direction nearest the course. The map engine is asked
  // without the fix's lock held; see the definition.
  void SnapHeadingToStreet(SHORT course, double latitude, double longitude, CGPSObject* gps);
  std::u16string GetStreetNameAt(double latitude, double longitude, SHORT heading);
  // Clears the fix in the fix object and the heading state.
  void ResetGPSFix();
  // True in test mode, else when the fix quality is neither 0 nor 1.
  bool IsFixUsable();

  // ---- utilities on the current position ----
  static bool MatchNameInsensitive(std::u16string_view needle, std::u16string_view text);
  SHORT GetHeadingDegreesForMode(Mode mode);
  // The virtual object's or the fix object's own location (no reference
  // added) and heading.
  void GetCurrentLocationAndHeading(Mode mode, ILocationObject** location, SHORT* heading);
  bool IsNearCurrentLocation(Mode mode, ILocationObject* location);
  static LONG GetBearingDegreesBetween(ILocationObject* from, ILocationObject* to);
  LONG GetIntersectionSearchDistance();
  void SetLastDescription(UINT textId, std::initializer_list<platform::FormatArg> args);
  std::u16string GetLastDescription() const;
  HRESULT GPSGetTimeInternal(IGPSTimeObject** time);
  HRESULT GPSGetStatusInternal(IGPSStatusObject** status);
  // Appends the paired Bluetooth devices (at most kMaxBluetoothDevices) to
  // `devices`.
  void FindAvailableBluetoothDevicesInternal(
      std::vector<std::unique_ptr<IBluetoothDeviceObject, com::Releaser>>& devices);

  // ---- pedometer ----
  // While the fix is usable and the user moves faster than the heading
  // averaging's minimum speed, adds the distance from the last sample to the
  // fix (every sixth call; `force` samples at once) to the receiver-mode
  // total, and keeps a copy of the fix's position as the next last sample.
  void UpdatePedometer(bool force);
  // The walked distance of `mode` in words (the receiver mode's brought up to
  // date first), in the units of the system settings.
  std::u16string GetPedometerDescription(Mode mode);

  // ---- lifecycle (engine/server) ----
  // Binds the process-wide map engine object, making it for the first engine
  // of the process.
  HRESULT FinalConstruct();
  // Whether Start has run and Stop has not since: the stop event exists.
  bool IsStarted() const { return m_hStopEvent != INVALID_HANDLE_VALUE; }
  void ResetState();
  // Saves the virtual position and the destination into the system settings
  // file; std::bad_alloc, with the file as it was, when memory runs out.
  void SaveStateToSystemSettings();
  // Makes the virtual object and the destination from the state the system
  // settings saved; the failure (memory ran out) when either cannot be made
  // whole.
  HRESULT RestoreStateFromSystemSettings();
  // The map engine's result text of loading the maps of the system settings'
  // map folder ("OK" when they loaded), with the databases beside them;
  // std::bad_alloc when memory runs out in the map engine.
  std::u16string LoadMapsAndPOIs();
  void UnloadMapsAndPOIs();
  SHORT SystemMapsPOIsLoadInternal();
  // Loads the language library at `path` (the map engine gets it too); true
  // when it loaded.
  bool SetResourcesInternal(std::u16string_view path);
  bool GetDefaultResourceLibraryName();
  LONG EnumerateMapAndPOIFiles(std::u16string_view folder);
  // S_OK with the virtual position at the region's start; E_INVALIDARG,
  // the position unchanged, when no start location names the region.
  HRESULT ParseStartLocations(std::u16string_view mapName);
  void ReleaseDatabases();
  // The Utility, made (with the default language) when there is none yet.
  vov::Utility& EnsureUtility();
  // The records of a file of the maps folder in one of the databases; 0
  // without the database.
  LONG CountUserRecords(IDatabase* database, std::u16string_view fileName);
  HRESULT SetDestinationInternal(ILocationObject* location, SideOfStreet side);
  // What a Start that failed part way made is let go again.
  void ReleaseAfterFailedStart();
  // Opens the recording named by m_recordingFileName at its end; E_FAIL
  // when it cannot be opened.
  HRESULT OpenRecording();

  // ---- tick (engine/server) ----
  // The tick thread: one tick a second on the platform clock until told to
  // stop. `argument` is the thread's TickThread record.
  static DWORD Timer(void* argument);
  // One tick: polls the receiver (with `poll`), keeps the pedometer and
  // raises the events that are due. The caller holds m_csCom. True when the
  // poll read data.
  BOOL Tick(bool poll);
  void CheckGPSConnectionAndFix();
  void CheckArrival();
  bool IsReceiverActive() const;
  // Starts the tick thread unless one runs; false when it cannot be made.
  bool StartTimerThread();
  // Ends the tick thread: from another thread it is told to stop and
  // waited for; from the tick thread itself (an event's callback stopping
  // the engine) it is told to stop and left to end after the tick.
  void StopTimerThread();

  // ---- surroundings the tick needs (engine/surroundings) ----
  // The house number, street, city and state the map engine gives at a
  // position; false when it gives none.
  bool GetStreetCityState(double latitude, double longitude, SHORT heading, std::u16string* houseNumber,
                          std::u16string* street, std::u16string* city, std::u16string* state);
  // How near counts as arrived: the arrival distance of the system settings
  // divided by `divisor`, widened with the receiver's speed outside the
  // virtual mode. *fast is set when the speed is 41 mph or more.
  LONG GetLookaroundDistanceThreshold(LONG divisor, bool* fast);
  bool IsWithinLookaroundDistance(ILocationObject* a, ILocationObject* b, LONG* distance);
  bool IsNewStreetName(std::u16string_view name);
  // One tick of the look-around's street, city and map-region check: counts
  // down the checks the look-around settings switch on and, for those due,
  // announces a name seen at two consecutive checks of its kind that differs
  // from the one last announced.
  void CheckLookaroundStreetCityMapChange();

  // ---- where am I, addresses and intersections (engine/surroundings) ----
  // A new answer to "where am I" at `location` seen with `heading`, built from
  // the map engine's location details for `request` ("ALL"); an answer with
  // an invalid position and the "location unknown" summary when the map
  // engine knows nothing there.
  HRESULT WhereAmIInternal(Mode mode, ILocationObject* location, SHORT heading, std::u16string_view request,
                           IWhereAmIObject** out);
  // A new address object from the map engine's address details.
  HRESULT AddressGetInternal(IAddressDetails* details, IAddressObject** out);
  // The house-number step: the records of the last street search as
  // "<name>: <postal code>" texts (with the configuration's house number in
  // front when it has one), the records of a repeated text folded into the
  // first one's match.
  HRESULT AddressFindStreetInternal(IAddressSearchConfigurationObject* configuration, VARIANT* list, LONG* count);
  // The city (postal false) or postal-code maps of the address database whose
  // map is loaded, with blanks for underscores.
  HRESULT DbAddressGetDatabaseList(bool postal, VARIANT* list, LONG* count);
  // The city or postal-code search in the map named, when `maps` (the city
  // or the postal map list) holds it; S_FALSE otherwise.
  HRESULT AddressFindPlace(const std::vector<std::u16string>& maps, BSTR mapName,
                           IAddressSearchConfigurationObject* configuration, VARIANT* list, LONG* count);
  // Direction 0 turns every "_" into " ", direction 1 every " " into "_".
  static std::u16string MapNameUnderscoresToSpaces(std::u16string_view name, int direction);
  // The engine's copies of the address database's city and postal map
  // lists: read when the databases open, emptied when they close.
  void LoadAddressMapLists();
  void ClearAddressMapLists();
  // The current position of `mode` as a new location object (copied under the
  // fix's lock) and the heading (-1 none; in the virtual mode -1 too while the
  // heading is only implied). Null when there is none.
  std::unique_ptr<ILocationObject, com::Releaser> CopyCurrentLocation(Mode mode, SHORT* heading);

  // Fills `intersection` with the nearest intersection ahead of its position
  // for `heading` (-1 none); texts stay empty and the position invalid
  // without maps.
  void UpdateNearestIntersectionDescriptions(CIntersectionObject* intersection, SHORT heading);
  void UpdateNoIntersectionFoundDescriptions(CIntersectionObject* intersection, std::u16string_view text);
  // When a recorded annotation lies within the arrived-near distance of the
  // intersection, its mark goes after the description and its name and
  // tags after the detailed one.
  void AppendNearbyAnnotation(CIntersectionObject* intersection, double latitude, double longitude);
  // The names of the cross streets other than `street`, each once.
  std::u16string IntersectionDescription(std::u16string_view street,
                                         const vov::InterfaceVector<ICrossStreet>& crossStreets);
  std::u16string GetDetailedIntersectionDescription(std::u16string_view street, double latitude, double longitude,
                                                    SHORT heading,
                                                    const vov::InterfaceVector<ICrossStreet>& crossStreets,
                                                    bool detailed);
  // The compass word of the bearing from the current position of `mode`.
  std::u16string CompassWordToLocation(Mode mode, ILocationObject* location);
  // A new intersection object at the current position of `mode`, filled.
  HRESULT NearestIntersectionForMode(Mode mode, bool ahead, IIntersectionObject** out);
  // The look-around intersection step of the tick and its gate.
  void CheckLookaroundIntersections();
  bool HasMovedEnoughForLookaround();

  // ---- points of interest: objects, categories, user points, tags (engine/surroundings/POIUser.cpp) ----
  // The file of the user's own points: "<maps folder>/user.pdb".
  std::u16string UserPOIFile() const;
  // " (" + text 20012 + ")": appended to list entries of points that carry a
  // media file.
  std::u16string MarkerSuffixText();
  // Category name: text (category + 59) x 500; text 40001 for category 18
  // when user private points only are asked; empty for a number outside
  // 1..18.
  std::u16string POICategoryName(SHORT category, bool userPrivateOnly);
  // Subcategory name: text (category + 59) x 500 + subcategory for 1..499,
  // text 40000 for subcategory 0; empty outside.
  std::u16string POISubCategoryName(SHORT category, SHORT subcategory);
  // New category objects named by the rules above (one reference each).
  HRESULT NewPOICategoryObject(SHORT category, bool userPrivateOnly, IPOICategoryObject** out);
  HRESULT NewPOISubCategoryObject(SHORT category, SHORT subcategory, IPOISubCategoryObject** out);
  // The category list (element 0 "all", then the categories present in the
  // presentation order) and the subcategory list of a category (element 0,
  // then the listed subcategories in ascending order), each a new
  // VT_ARRAY|VT_VARIANT list of objects in `list` (cleared first).
  HRESULT POIGetCategoriesInternal(VARIANT* list, bool all, bool userPrivateOnly);
  HRESULT POIGetSubCategoriesInternal(IPOICategoryObject* category, VARIANT* list, bool all, bool userPrivateOnly);
  // Adds a new user point (or updates one with a key above 0); *added is
  // true when stored. The point itself gets its author, category objects,
  // the address fields the map fills in, and on success its key and file.
  HRESULT POIAddInternal(IPOIObject* poi, bool* added);
  HRESULT POIUpdateInternal(IPOIObject* poi, bool* updated);
  HRESULT POIDeleteInternal(IPOIObject* poi, bool* deleted);
  HRESULT POICreateInternal(Mode mode, POICreationType type, IPOIObject** out);
  HRESULT POICreateUserInternal(ILocationObject* location, IPOIObject** out);
  HRESULT POIGetUserInternal(LONG key, Mode mode, IPOIObject** out);
  // The user point with the smallest key above `previousKey`; an empty
  // point and S_FALSE when there is none.
  HRESULT POIGetUserNextInternal(LONG previousKey, Mode mode, IPOIObject** out);
  // A new point at `location` (its position, name and description) filled
  // for the user's point file or the annotations file.
  HRESULT NewUserPOIObject(ILocationObject* location, POICreationType type, IPOIObject** out);
  // A new point holding every field of `poi`, its names and texts without
  // spell decorators: what goes into a database (one reference).
  HRESULT NewStoredPOICopy(IPOIObject* poi, IPOIObject** out);
  // Gives the point category and subcategory objects named for its numbers.
  HRESULT SetPOICategoryObjects(IPOIObject* poi, SHORT category, SHORT subcategory);
  // Tells the map engine about a user point of `file` (a new registration,
  // or the registration of its key replaced), so map searches find it at
  // once.
  bool RegisterUserPOIWithMap(std::u16string_view file, IPOIObject* poi, bool update);
  // Opens the user's point file in the point-of-interest database (made
  // when missing) and registers all its points with the map engine anew.
  void ReopenUserPOIFile();
  // The result text of compacting the user's point file and favorites.
  std::u16string POIVaccuumUserDatabaseInternal();
  // The keys of a database file's records, oldest first; false when the
  // database gives no list of the expected shape.
  static bool ListRecordKeys(IDatabase* database, std::u16string_view file, std::vector<LONG>* keys);
  // A list of whole numbers or of doubles from the database server: a
  // one-dimensional array of variants (each VT_I2 or VT_I4; VT_R8) or of
  // such values themselves, read by its own bounds; VT_EMPTY is an empty
  // list. False, with `values` empty, for anything else or more than
  // kMaxServerListLength elements.
  static constexpr std::size_t kMaxServerListLength = 1u << 20;
  static bool ReadIntegerList(const VARIANT* list, std::vector<LONG>* values);
  static bool ReadDoubleList(const VARIANT* list, std::vector<double>* values);
  // The tags file of category c, subcategory s under the settings folder;
  // empty when there is no settings folder.
  std::u16string POITagsFile(SHORT category, SHORT subcategory) const;
  bool POIAddTagInternal(IPOISubCategoryObject* subCategory, std::u16string_view tag);
  static bool POITagsAdd(std::u16string_view tag, const std::u16string& path, std::u16string_view header);
  HRESULT POIGetTagsInternal(IPOISubCategoryObject* subCategory, VARIANT* list, SHORT* count);

  // ---- point-of-interest search (engine/surroundings/POISearch.cpp) ----
  // The number of results of the search (m_pPOIResultList's count), 0 when
  // it ended by a limit.
  LONG FindDBPOIsInternal(ILocationObject* location, IPOISearchConfigurationObject* configuration);
  HRESULT POIsFindByLocation_Internal(ILocationObject* location, IPOISearchConfigurationObject* configuration,
                                      IPOIObject** poi, LONG* count, Mode mode);
  // Entry `index` of `list` as a point object; an empty point outside the
  // list.
  HRESULT POIGetInternal(IFoundPOIIndexes* list, LONG index, Mode mode, IPOIObject** out);
  // The record `key` of `file` (from the user database when
  // `fromUserDatabase`, else from the point-of-interest database) as a point
  // object with its found index, decorated names, category objects and side
  // of street; an empty point when the record cannot be had.
  HRESULT CreatePOIObjectFromRecord(std::u16string_view file, LONG key, LONG foundIndex, Mode mode,
                                    bool fromUserDatabase, IPOIObject** out);
  void ResetPOISearch();
  HRESULT POIGetLastSearchDescriptionsInternal(Mode mode, IPOIDescriptionConfigurationObject* configuration,
                                               VARIANT* list, LONG* count);
  // The search's log line: debugger output, then the engine's debug log.
  void LogDebug(std::u16string_view text) const;

  // ---- look-around points of interest (engine/surroundings/LookaroundPOI.cpp) ----
  void CheckLookaroundPOIs();
  // One map search around `location`; the nearest point or null.
  std::unique_ptr<IPOIObject, com::Releaser> FindDBPOIsLookaround(ILocationObject* location,
                                                                  IPOISearchConfigurationObject* configuration,
                                                                  Mode mode);
  static bool IsSameAsLastLookaroundPOI(IPOIObject* last, IPOIObject* candidate);

  // ---- history, favorites and annotations (engine/surroundings/Places.cpp) ----
  static constexpr LONG kMaxHistory = 25;
  std::u16string HistoryFile() const;
  std::u16string FavoritesFile() const;
  std::u16string AnnotationsFile() const;
  // The folder media files are copied to while a record is stored.
  std::u16string TempFolder() const;
  bool AddToHistoryOrFavorites(bool history, ILocationObject* place);
  bool AddToFavorites(IPOIObject* poi);
  bool AddToAnnotations(IPOIObject* poi);
  // Stores `poi` in the favorites or annotations file with its media bytes.
  bool AddPlaceWithMedia(bool annotations, IPOIObject* poi);
  bool FavoritesAddAddressInternal(IAddressObject* address);
  HRESULT HistoryFavoritesGetListInternal(bool history, Mode mode, VARIANT* list, SHORT* count);
  HRESULT HistoryGetItemInternal(SHORT index, ILocationObject** out);
  HRESULT FavoritesGetItemInternal(SHORT index, IPOIObject** out);
  // The spoken list entry of a place: name, street, city, distance and
  // heading, compass word, side of street (`withSide`), media marker.
  std::u16string PlaceListEntryText(Mode mode, IPOIObject* poi, bool withSide);
  // Whether the position object of `mode` has a heading.
  bool IsHeadingValidForMode(Mode mode);
  bool LoadAnnotationsList();
  void UpdateNearDistances(Mode list, ILocationObject* location);
  void SortNearList(Mode list);
  bool AnnotationsIsNearInternal(Mode mode);
  HRESULT AnnotationsGetItemInternal(Mode mode, SHORT index, IPOIObject** poi, BSTR* description);
  HRESULT AnnotationsGetListInternal(Mode mode, VARIANT* list, SHORT* count);
  std::u16string AnnotationDisplayName();
  // True when the point's database file is the favorites, history or
  // annotations file.
  bool FindFavorite(IPOIObject* poi);
  // True when the point's database file is the annotations file. The caller
  // keeps its reference.
  bool IsAnnotationPOI(IPOIObject* poi);
  // Empties both annotation near lists.
  void CloseFavoritesAndAnnotations();

  // ---- automatic events (engine/server) ----
  // Delivers a new event: into the history when it is on, then to the
  // callback, which gets one reference of its own. An event nobody takes is
  // released here. The callback runs on this thread with the engine's locks
  // held and may call the engine.
  void AddEvent(IAutomaticEventObject* event);
  void PushEventHistory(IAutomaticEventObject* event);
  void ClearEventHistory();
  // New events with one reference for the caller, null when memory ran out.
  IAutomaticEventObject* NewAutomaticEvent(EventType type, UrgencyLevel urgency, std::u16string_view text);
  IAutomaticEventObject* NewAutomaticEventAt(ILocationObject* source, EventType type, UrgencyLevel urgency,
                                             std::u16string_view text);
  IAutomaticEventObject* BuildEventDescription(ILocationObject* current, ILocationObject* target, EventType type,
                                               UrgencyLevel urgency, UINT farTextId, UINT nearTextId, SHORT heading,
                                               std::u16string_view extra);
  static std::u16string ComposePlaceText(std::u16string_view street, std::u16string_view label,
                                         std::u16string_view city, std::u16string_view second,
                                         std::u16string_view third);
  void ArrivedNearDestinationEvent(ILocationObject* current, SHORT heading);
  void ArrivedNearVirtualEvent();
  void LookaroundStreetChangeEvent(std::u16string_view text);
  void LookaroundCityChangeEvent(std::u16string_view text);
  void LookaroundMapChangeEvent(std::u16string_view text);
  void LookaroundApproachingIntersectionEvent(std::u16string_view text);
  // A point of interest announced by the look-around: event 20 when it
  // carries a media file, else 8, at the point's position.
  void LookaroundPOIEvent(ILocationObject* current, SHORT heading, bool media, IPOIObject* poi);
  void GPSConnectionGainedEvent();
  void GPSConnectionLostEvent();
  void GPSLostFixEvent();
  void GPSGainedFixEvent();
  // A replayed trace reached an annotation: an event of its own.
  void SimulationAnnotationReached(const std::u16string& text);

  // The engine's log line: written to the debug log of the system settings'
  // debug folder with date and time.
  void Log(std::u16string_view text) const;

  // ---- virtual exploration (engine/surroundings/VirtualExploration.cpp) ----
  // The exploration state (cross streets ahead, current index, heading,
  // backup point), made on first use; std::bad_alloc when it cannot be.
  vov::VirtualExplorationState& Exploration();
  struct ExplorationDeleter {
    void operator()(vov::VirtualExplorationState* state) const noexcept;
  };
  // "INTERSECTION EXPANDED", with "STREET DETAILED" when detailed street
  // names are on.
  std::u16string VirtualRequestText();
  // Establishes a new virtual position at `location` (heading -1: search the
  // heading along the street named by `street` and `address`).
  void VirtualSetInternal(ILocationObject* location, SHORT heading, std::u16string_view address,
                          std::u16string_view street, bool reset, bool addToHistory);
  // Stores the backup point from the virtual object (with the cross streets
  // and their index when `copyList`).
  void VirtualSetLocation(bool copyList);
  bool VirtualFindInitialHeading(double latitude, double longitude, std::u16string_view street,
                                 std::u16string_view address);
  bool VirtualUpdateCrossStreets(double latitude, double longitude, SHORT heading, SideOfStreet side);
  // Forward to the next cross street (`cross` false) or across the street;
  // true when the position moved. The spoken result is the last description.
  bool VirtualForwardInternal(bool cross);
  // step -1 turns left, +1 right.
  bool VirtualTurnInternal(int step);
  bool VirtualBackupInternal();
  std::u16string VirtualGetOnStreetMessageInternal();
  // The sentence for the position after a move; see the definition.
  std::u16string VirtualMoveAndDescribe(std::u16string_view street, SHORT heading, bool save, bool quiet,
                                        bool backup);
  bool VirtualStepHelper(SHORT heading);

  // ---- routes: creation and management (engine/routes/RouteCreation.cpp) ----
  // The current route as the engine's own route class; null when none.
  CRouteObject* CurrentRoute() const;
  bool IsRouteOpen() const { return m_pCurrentRoute != nullptr; }
  // Replaces the current route with a new, changed, empty route of the
  // engine's own class; null when it cannot be made.
  CRouteObject* NewCurrentRoute();
  bool RouteCreateAutomaticPrepare(Mode mode, IRouteConfigurationObject* configuration, ILocationObject* destination);
  bool RouteCreateAutomaticInternal(WaypointMode waypointMode, IRouteConfigurationObject* configuration,
                                    RouteType type, SHORT initialHeading, ILocationObject* start,
                                    ILocationObject* destination);
  HRESULT RouteSetInternal(IRouteObject* route);
  void RouteCloseInternal();
  bool RouteReverseInternal();
  bool RouteRecalculateInternal(Mode mode);
  bool RouteRecalculateOriginalInternal();
  void DetermineDestinationSideOfStreet();
  // Every unknown name (kind 0) or forward street (kind 1) of the current
  // route's waypoints completed with the next known one along the route:
  // "<old> toward <known>" (the old text and its space only when there was
  // one). One pass from the route's end, so a long run of unknown names
  // costs no more than a short one.
  void CompleteUnknownStreetNames(int kind);
  bool IsUnknownStreetName(std::u16string_view text);
  std::u16string DestinationDescription();
  // The where-is answer: the destination's distance, direction and name
  // (`description`) with the side of the street it lies on.
  std::u16string DestinationWhereIsInternal(std::u16string_view description);
  // What RouteCloseInternal clears, without telling the map engine: a new
  // calculation has already replaced the map engine's route state, which the
  // new route goes on using.
  void ReleaseCurrentRoute();
  // The end a recalculation of the current route goes to: the destination
  // the route was calculated for, else (a route set, loaded or reversed)
  // the location of its end waypoint. A new reference; null when none.
  ILocationObject* RouteEndForRecalculation();
  // The destination the current route was calculated for, and the route it
  // belongs to (compared, never dereferenced).
  std::unique_ptr<ILocationObject, com::Releaser> m_pRouteDestination;
  const void* m_pRouteDestinationOwner = nullptr;

  // ---- route following (engine/routes/RouteFollowing.cpp) ----
  std::u16string RouteFollowInternal();
  // The tick's route step; the caller holds m_csCom and m_csTick.
  void CheckRouteFollowing();
  // Following off and every following state back to its start (closing,
  // creating or loading a route, stopping the engine).
  void ResetRouteFollowing();
  // Starts following from the current position: chooses the followed
  // waypoint and raises the start event (at `urgency`) with the summary and
  // the first waypoint; the event's text, "" when events are not engaged.
  std::u16string RouteStartFollowing(UrgencyLevel urgency);
  // After every change of the followed waypoint: the off-route and
  // wrong-direction checks measure from here, and the street to be on.
  void ResetRouteFollowingState();
  // Takes the route's current waypoint as the followed one when it changed.
  void UpdateFollowedWaypoints();
  // Feet. mode 0: inside it the user has arrived near a turn; 1: up to it a
  // turn is approaching; 2: arrival at the route's end; 3: at a waypoint.
  LONG RouteWaypointDistanceThreshold(int mode);
  // Feet the user may stray from the nearest point reached before being off
  // the route.
  LONG OffRouteDistanceThreshold();
  // The checks of the route step; true when the step must stop (an event
  // was raised, or the waypoint progress says so).
  bool CheckSkippedPoints();
  bool CheckTurn();
  bool CheckWaypointProgress();
  bool CheckContinueStraight();
  bool CheckOffRoute();
  void CheckWrongDirection();
  // The texts of the continue-straight and skipped-points events.
  std::u16string ContinueStraightText();
  // The waypoint a continue-straight event leads to.
  std::unique_ptr<IWaypointObject, com::Releaser> ContinueStraightTarget();
  // Whether that waypoint is a turn close enough that its approach, told in
  // a few seconds, says all a continue-straight would.
  bool NextTurnToldSoon(IWaypointObject* target);
  std::u16string SkippedPointsText(LONG count);
  // The route events (engine/server/AutomaticEvents.cpp), each filtered by
  // the urgency reporting level; without a location argument an event is
  // placed at the followed waypoint.
  void RouteStartFollowingEvent(std::u16string_view text, UrgencyLevel urgency);
  void RouteApproachingWaypointEvent(std::u16string_view text);
  void RouteWaypointReachedEvent(std::u16string_view text);
  void RouteApproachingTurnEvent(std::u16string_view text, ILocationObject* location);
  void RouteArrivedNearTurnEvent(std::u16string_view text, ILocationObject* location);
  void RouteContinueStraightEvent(std::u16string_view text);
  void RouteOffRouteEvent(std::u16string_view text, ILocationObject* location);
  void RouteSkippedPointsEvent(std::u16string_view text);
  void RouteWrongDirectionEvent(std::u16string_view text);
  // Sets m_bDestinationArrived and quiets the route checks.
  void RouteArrivedNearDestinationEvent(std::u16string_view text, ILocationObject* location);

  // ---- route progress and waypoint descriptions (engine/routes/RouteProgress.cpp) ----
  // The turning instruction of a waypoint seen with `heading` (-1: none).
  std::u16string TurnDescription(IWaypointObject* waypoint, SHORT heading);
  // The description of a waypoint or turn inside route events.
  std::u16string RouteEventDescription(SHORT heading, IWaypointObject* waypoint);
  // The arrival time at `waypoint` from the position of `mode`.
  std::u16string RouteGetETAInternal(Mode mode, IWaypointObject* waypoint);
  // The distance along the streets from the position of `mode` to the
  // waypoint of the current route, as the map engine measures it along the
  // route's features, in the engine's distance unit (metres when the units
  // are metric, else feet); -1.0 when it cannot be measured (no map engine,
  // no route features, no position), so callers fall back to the straight
  // distance rather than take 0 ("already there").
  double RoadDistanceToWaypoint(Mode mode, IWaypointObject* waypoint);
  double RoadDistanceToNextWaypoint(Mode mode);
  // Feet from `here` to the followed waypoint along the route: along the
  // street to the end of the route's leg the walker is on, then the route's
  // own street distances; -1 when it cannot be measured. The leg is kept
  // from tick to tick and only moves on, once the walker came near its end.
  LONG FeetAlongRouteToFollowed(ILocationObject* here);
  // The receiver's speed in the user's units an hour (km/h when metric,
  // knots when nautical, else mph), as arrival times divide by it; -1 without
  // a fix object.
  double ReceiverSpeedInUnits();

  // ---- route files (engine/routes/RouteFiles.cpp) ----
  // Paths are phone paths below the device root. A save replaces the file
  // whole or leaves the old one; a load that fails keeps the current route.
  bool RouteSaveInternal(std::u16string_view path);
  bool RouteLoadInternal(std::u16string_view path);
  // A route file read and parsed, which needs none of the engine's state
  // and runs without its lock: the new route, or null with the log line
  // that tells why (none for an empty path).
  struct LoadedRouteFile {
    std::unique_ptr<IRouteObject, com::Releaser> held;
    CRouteObject* route = nullptr;
    std::u16string refusal;
  };
  static LoadedRouteFile ReadRouteFile(std::u16string_view path, const std::function<void()>& whileParsing);
  // Makes a route read from `path` the current one (the caller holds the
  // lock); false, the route kept, when the file was refused.
  bool RouteLoadRead(std::u16string_view path, LoadedRouteFile read);
  // Run by RouteLoad between the parse of a file and the reading of it into
  // the route, without the engine's lock; for tests, set before the call.
  std::function<void()> m_routeFileParsedForTest;
  // The bytes of a route file holding `route`: its configuration and every
  // record, texts without spell decorators, UTF-8; `versionText` goes into
  // the second comment line.
  static std::string RouteFileText(CRouteObject& route, std::u16string_view versionText);
  // Reads the bytes of a route file into `route`, a new route without
  // records. False for a file that cannot be trusted: not XML, no single
  // ROUTE root, elements out of place, more waypoints than a route holds, a
  // number that does not parse or lies outside its field, no waypoint or
  // one without a position, more markup than a route holds (counted before
  // the parse); `route` is then partly filled and is to be dropped.
  // `whileParsing`, when set, runs once the document is parsed and before
  // it is read into the route.
  static bool ParseRouteFileText(std::string_view bytes, CRouteObject& route,
                                 const std::function<void()>& whileParsing = {});

  // ---- directions text files (engine/routes/RouteDirections.cpp) ----
  // `fileName` in: the name asked for; out: the name written.
  bool RouteSaveDirectionsInternal(std::u16string& fileName, WaypointMode mode, bool includeNumbers);

  // ---- routes from traces and from virtual exploration (engine/routes/RouteRecording.cpp) ----
  bool RouteCreateFromSimulation(IRouteConfigurationObject* configuration);
  // The spacing of trace waypoints for a trace file of `bytes` bytes (-1:
  // unknown), in the engine's distance unit of the user's units.
  double SimulationSegmentLength(long long bytes);
  bool RouteStartVirtualExploration(WaypointMode mode);
  bool RouteAddExploredSegment(bool first);
  bool RouteExploreAddWaypoint(std::u16string_view name, SHORT index);
  bool RouteExploreBackup();
  // direction 0 forward, 1 backward, 2 to `index` (set by the caller as the
  // route's current waypoint first).
  HRESULT RouteVirtuallyExploreInternal(int direction, WaypointMode mode, IWaypointObject** waypoint,
                                        BSTR* description);
  // The index RouteVirtualExploreSet steps forward from to reach the
  // waypoint `index` of a route of `count` waypoints (-1: from the start).
  static SHORT RouteExploreSetIndex(SHORT index, SHORT count, bool reversed);

  // ---- members ----
  // The engine's object lock. It is shared with the routes the engine holds:
  // a route handed out keeps it, so the user program's calls on the route
  // and the tick's work on it never overlap.
  std::shared_ptr<std::recursive_mutex> m_pComLock = std::make_shared<std::recursive_mutex>();
  std::recursive_mutex& m_csCom = *m_pComLock;
  std::recursive_mutex m_csTick;

  // Lifecycle.
  HANDLE m_hStopEvent = INVALID_HANDLE_VALUE;  // valid from Start to Stop: the engine is started
  unsigned m_nStops = 0;                       // counts the Stops, so a tick sees one made by its own events
  std::shared_ptr<vov::Utility> m_pUtility;    // null before Start and after Stop
  std::u16string m_bstrResourceLibrary;        // the language library loaded
  std::u16string m_resourceLibraryRequested;   // asked for before Start, loaded at Start
  bool m_bCountedMapUser = false;              // this engine holds a reference to m_pCartovel
  std::atomic<bool> m_bProprietaryFeatures{true};  // set without the lock
  bool m_bUsingWinCE42 = false;
  SHORT m_nPOICachePages = 10;
  SHORT m_nPOIMemoryKB = 1000;
  std::unique_ptr<IAddressDatabase, com::Releaser> m_pAddressDatabase;
  std::unique_ptr<IDatabase, com::Releaser> m_pUserDatabase;
  std::unique_ptr<IDatabase, com::Releaser> m_pPOIDatabase;
  std::unique_ptr<IFoundPOIIndexes, com::Releaser> m_pPOIIndexList;
  std::unique_ptr<IFoundPOIIndexes, com::Releaser> m_pPOIResultList;
  std::unique_ptr<ILocationObject, com::Releaser> m_pLastPOISearchLocation;
  std::unique_ptr<IDestinationObject, com::Releaser> m_pDestination;
  bool m_bImpliedHeading = false;
  SHORT m_nVirtualCrossStreetState = -1;

  // Point-of-interest search state (reset by ResetPOISearch).
  LONG m_nPOIIndexRejected = 0;
  LONG m_nPOISearchPosition = 0;
  LONG m_nPOIFoundIndex = 0;
  std::u16string m_bstrLastPOISearchText;
  POIFields m_eLastPOISearchField = POI_FIELD_NAME;
  SHORT m_nLastPOICategory = 0;
  SHORT m_nLastPOISubCategory = 0;
  double m_dLastPOISearchDistanceKm = 0.0;
  std::unique_ptr<IFoundPOIIndexes, com::Releaser> m_pPOIPageList;  // the last page DbPOIFind gave
  // The point the look-around announced last; null until the first.
  std::unique_ptr<IPOIObject, com::Releaser> m_pLastLookaroundPOI;
  // The annotations near the virtual position and near the receiver's,
  // nearest first once sorted; both hold the same records.
  struct AnnotationNearRecord {
    double latitude = 0.0;
    double longitude = 0.0;
    LONG key = 0;
    LONG distance = 9999;  // in the engine's distance unit; 9999 until measured
  };
  std::vector<AnnotationNearRecord> m_annotationsNearVirtual;
  std::vector<AnnotationNearRecord> m_annotationsNearGPS;

  // Tick.
  struct TickThread;
  std::shared_ptr<TickThread> m_pTimerThread;  // null when no tick thread runs
  bool m_bPaused = false;
  bool m_bEventsEngaged = true;
  SHORT m_nStartDelay = 0;
  LONG m_nPrevFixQuality = 0;
  SHORT m_nConnectionLostCountdown = 4;
  SHORT m_nLostFixCountdown = 0;
  bool m_bDestinationArrived = false;
  bool m_bArrivedNearVirtual = false;
  SHORT m_nIntersectionCountdown = 0;
  SHORT m_nPOICountdown = 0;

  // Automatic events.
  std::unique_ptr<IAutoEventCallback, com::Releaser> m_pAutoEvent;
  UrgencyLevel m_eUrgencyLevelLookaround = UrgencyLow;
  bool m_bHistoryOfEvents = false;
  static constexpr LONG kEventHistoryCapacity = 10;
  std::vector<std::unique_ptr<IAutomaticEventObject, com::Releaser>> m_eventHistory;  // newest first
  bool m_bFirstFix = false;  // a fix has been gained since Start or the last reset
  // The look-around's street, city and map region (the state text of the
  // map data): each the name last announced, and beside it the previous
  // one, the name seen at the last check of its kind (a new name is
  // announced only when seen at two checks in a row).
  std::u16string m_lookaroundStreet;
  std::u16string m_lookaroundPreviousStreet;
  std::u16string m_lookaroundCity;
  std::u16string m_lookaroundPreviousCity;
  std::u16string m_lookaroundMap;
  std::u16string m_lookaroundPreviousMap;
  // Ticks until the next street, city and map check.
  SHORT m_nLookaroundStreetCountdown = 0;
  SHORT m_nLookaroundCityCountdown = 0;
  SHORT m_nLookaroundMapCountdown = 0;
  bool m_bLookaroundBusy = false;  // a look-around check is running
  std::u16string m_lastAnnotation;

  // Address search: the map names of the address database's city and
  // postal databases, the record index of each match the house-number step
  // kept, and per match every record folded into it, the kept one first
  // (the step reads at most kMaxAddressMatches records, so neither holds
  // more).
  static constexpr std::size_t kMaxAddressMatches = 500;
  std::vector<std::u16string> m_addressCityMaps;
  std::vector<std::u16string> m_addressPostalMaps;
  std::vector<LONG> m_addressStreetIndexes;
  std::vector<std::vector<LONG>> m_addressStreetRecords;

  // Look-around intersections: the position of the intersection announced
  // last (0, 0 for none), and the movement mark of the last check: the
  // pedometer in metres, the distance to travel before the next check in
  // the engine's distance unit, and the heading (-1.0, -1.0, -1 when reset).
  double m_dLastIntersectionLatitude = 0.0;
  double m_dLastIntersectionLongitude = 0.0;
  double m_dLookaroundMark = -1.0;
  double m_dLookaroundMarkDistance = -1.0;
  SHORT m_nLookaroundMarkHeading = -1;

  // Virtual exploration (engine/surroundings/VirtualExploration.cpp).
  std::unique_ptr<vov::VirtualExplorationState, ExplorationDeleter> m_pExploration;

  // Routes. The current route is always one of the engine's own route
  // objects (CRouteObject), held through its interface.
  std::unique_ptr<IRouteObject, com::Releaser> m_pCurrentRoute;
  bool m_bRouteCreated = false;
  bool m_bRouteFeatureIdsKnown = false;
  // The destination-side bookkeeping: the index of the route waypoint the
  // destination's side was last taken for (-1 none).
  SHORT m_nDestinationSideIndex = -1;
  // A route being recorded from the virtual exploration.
  bool m_bExplorationRoutePending = false;
  WaypointMode m_nExplorationWaypointMode = WaypointModeAll;
  SHORT m_nExplorationHeading = -1;
  std::u16string m_bstrExplorationStreet;
  bool m_bExplorationStarted = false;
  LONG m_nExplorationSteps = 0;           // moves recorded since the exploration route began
  double m_dExplorationDistance = 0.0;    // distance explored, in the engine's distance unit

  // Route following (engine/routes/RouteFollowing.cpp). Every distance here
  // is in feet, whatever the user's units.
  bool m_bRouteFollowing = false;
  bool m_bRouteFollowRequested = false;          // the tick starts following once a fix exists
  std::unique_ptr<IWaypointObject, com::Releaser> m_pFollowedWaypoint;    // the waypoint approached
  std::unique_ptr<IWaypointObject, com::Releaser> m_pTurnWaypoint;        // the turn told arrived near
  std::unique_ptr<IWaypointObject, com::Releaser> m_pLastApproachedTurn;  // the turn told approaching
  bool m_bTurnAnnounced = false;                 // arrived near a turn; continue straight pending
  SHORT m_nLastReachedWaypointIndex = -1;        // the waypoint whose radius the user is in (-1 none)
  bool m_bArrivedNearWaypointAnnounced = false;
  LONG m_nSkipBaseDistance = 0;
  LONG m_nSkipLastDistance = 0;
  SHORT m_nSkipGrowthCount = 0;
  SHORT m_nSkipAnnouncedIndex = -1;              // the followed waypoint skipped points were told for
  bool m_bOffRouteArmed = false;
  LONG m_nOffRouteMinDistance = 0;
  std::unique_ptr<ILocationObject, com::Releaser> m_pOffRouteMinLocation;
  LONG m_nOffRouteDistanceFromMin = 0;
  LONG m_nOffRouteCountdown = 10;
  std::u16string m_bstrFollowedStreet;           // the street to be on; "" after a user point
  bool m_bWrongDirectionArmed = true;
  SHORT m_nWrongDirectionDelay = 5;
  LONG m_nWrongDirectionMinDistance = 0;
  // The waypoint that ends the route's leg the walker is on, as the
  // off-route and wrong-direction checks measure along the route (-1: not
  // found yet for the followed waypoint).
  SHORT m_nFollowedLegEnd = -1;
  // The wrong-direction check's last measure along the route and where it
  // was taken (-1, null: none yet).
  LONG m_nWrongDirectionLastDistance = -1;
  LONG m_nWrongDirectionDistanceFromMin = 0;
  std::unique_ptr<ILocationObject, com::Releaser> m_pWrongDirectionMinLocation;
  std::unique_ptr<ILocationObject, com::Releaser> m_pWrongDirectionLastLocation;

  // Route files (engine/routes/RouteFiles.cpp).
  // The current route was loaded from a file; and it is usable for
  // guidance: the map engine rebuilt its features, or it needs none (a
  // route made by hand, from a trace or by exploration).
  bool m_bRouteLoaded = false;
  bool m_bRouteValid = false;

  std::unique_ptr<CGPSObject, com::Releaser> m_pGPS;
  std::unique_ptr<CVirtualObject, com::Releaser> m_pVirtual;
  Mode m_eMode = GPSMode;
  bool m_bTestMode = false;
  com::Bstr m_bstrLastDescription;

  // Receiver input.
  HANDLE m_hSerial = INVALID_HANDLE_VALUE;
  HANDLE m_hTalkingLights = INVALID_HANDLE_VALUE;
  HANDLE m_hTrace = INVALID_HANDLE_VALUE;
  HANDLE m_hRecording = INVALID_HANDLE_VALUE;
  std::u16string m_recordingFileName;
  std::array<char, kSentenceCapacity> m_serialSentence{};
  DWORD m_nSerialPosition = 0;
  BYTE m_bSerialInSentence = 0;
  std::array<char, kSentenceCapacity> m_traceSentence{};
  DWORD m_nTracePosition = 0;
  BYTE m_bTraceInSentence = 0;
  std::array<char, kChunkBytes + 1> m_readBuffer{};
  SHORT m_nSilenceCounter = 0;
  SHORT m_nFirstRmcCountdown = 2;
  // The fix's position came from an RMC read while the countdown ran.
  bool m_bUntrustedPosition = false;
  std::string m_pendingAnnotation;

  // Heading state.
  std::array<SHORT, 5> m_headingHistory{-1, -1, -1, -1, -1};
  GPSType m_eReceiverType = GPSTypeNone;
  HeadingAveraging m_eHeadingAveragingMode = AutomaticHeadings;
  SHORT m_nPedestrianAveragingSeconds = 5;
  double m_dMinSpeedForHeadingAveraging = 0.8;  // knots
  SHORT m_nSampleCounter = 0;
  SHORT m_nBigCityCounter = 0;
  double m_dP1Latitude = 0.0, m_dP1Longitude = 0.0;  // radians
  double m_dP2Latitude = 0.0, m_dP2Longitude = 0.0;
  std::u16string m_currentStreet;
  std::u16string m_previousStreet;

  // Pedometer. The totals are kept in metres whatever the units the user
  // hears, so a change of units never mixes feet into metres.
  double m_dPedometerMetres = 0.0;         // receiver mode
  double m_dPedometerVirtualMetres = 0.0;  // virtual mode
  std::unique_ptr<ILocationObject, com::Releaser> m_pPedometerLast;  // own copy, never the fix's location
  LONG m_nPedometerCountdown = 0;
};
