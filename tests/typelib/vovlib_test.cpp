// The engine's interface and its automatic events as a client compiles them
// from VovLib.h: the identities it creates and queries by, the event and
// urgency numbers the user program keys its settings on, and the slot of
// every method. A method declared one place off calls another method of the
// engine, so each slot is checked by name, and the interface must end at the
// last one.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "typelib/CartovelLib.h"
#include "typelib/DorvantaLib.h"
#include "typelib/VovLib.h"

namespace {

// The vtable slot a pointer to a virtual member function stands for. On the
// Itanium C++ ABI such a pointer is two words {ptr, adj}. On x86 and x86-64 a
// virtual one has ptr = 1 + the function's byte offset in the vtable; member
// functions are aligned to at least 2 bytes, so the odd value tells it from a
// plain function's address. ARM and AArch64 keep the offset itself in ptr and
// mark the virtual one in the low bit of adj. -1 when the pointer is not to a
// virtual function.
template <class MemberFunction>
std::ptrdiff_t SlotOf(MemberFunction function) {
  // SlotOf reads the pointer's bytes as exactly two words, so a target whose member-function
  // pointers have another size fails to compile here instead of returning slots read from the
  // wrong bytes.
  static_assert(sizeof(MemberFunction) == 2 * sizeof(std::ptrdiff_t), "two words, as on the Itanium C++ ABI");
  std::ptrdiff_t word[2];
  // Copying the bytes out with memcpy reads the pointer's representation without casting it to an
  // unrelated type; word[0] is then ptr and word[1] is adj.
  std::memcpy(word, &function, sizeof word);
  // Each vtable entry is one pointer wide, 4 bytes on a 32-bit target and 8 on a 64-bit one, so
  // dividing a byte offset by this gives the slot index.
  constexpr auto kSlotBytes = static_cast<std::ptrdiff_t>(sizeof(void*));
#if defined(__arm__) || defined(__aarch64__)
  // On ARM and AArch64 ptr is even in both cases, so only adj's low bit marks a virtual function;
  // without it ptr is a plain address and the answer is -1.
  if ((word[1] & 1) == 0) return -1;
  // On AArch64, for example, a function in slot 7 has ptr 56, and 56 / 8 gives 7.
  return word[0] / kSlotBytes;
#else
  // On x86 and x86-64 an even ptr is a plain function's address, so it yields -1 rather than a
  // slot computed from an address.
  if ((word[0] & 1) == 0) return -1;
  // Taking away the marker bit leaves the byte offset. On x86-64, IUnknown::Release in slot 2 has
  // ptr 1 + 16 = 17, and (17 - 1) / 8 = 2. On 32-bit x86, slot 185 has ptr 1 + 740 = 741, and (741
  // - 1) / 4 = 185.
  return (word[0] - 1) / kSlotBytes;
#endif
}

// A virtual function first declared in a class derived from an interface
// takes the slot after the interface's last one.
struct AfterGPSCore : IGPSCore {
  // Next is only ever probed for its address and never called. Its slot is one past IGPSCore's
  // last, so EndsAtSlot185 can tell whether anything was declared after
  // AddressGetCurrentMapCityPostal.
  virtual HRESULT STDMETHODCALLTYPE Next() { return S_OK; }
};
// Next shows where IAutomaticEventObject ends; the test below expects slot 11, one past
// GetLocation.
struct AfterAutomaticEventObject : IAutomaticEventObject {
  virtual HRESULT STDMETHODCALLTYPE Next() { return S_OK; }
};
// Next shows where IAutoEventCallback ends; the test below expects slot 8, right after
// OnAutomaticEvent.
struct AfterAutoEventCallback : IAutoEventCallback {
  virtual HRESULT STDMETHODCALLTYPE Next() { return S_OK; }
};

// SlotCase is one row of the IGPSCore table: the method's name for failure messages, the slot the
// row claims, and the slot SlotOf read.
struct SlotCase {
  const char* method;
  std::ptrdiff_t slot;
  std::ptrdiff_t found;
};
// SLOT turns the method name into text for the message and takes &IGPSCore::method. A method that
// is renamed or removed from the header therefore breaks the build instead of passing quietly.
#define SLOT(slot, method) SlotCase{#method, slot, SlotOf(&IGPSCore::method)}

// The probe is checked first on layouts COM fixes: IUnknown holds slots 0 to 2 and IDispatch adds
// 3 to 6. If SlotOf misread this target's ABI, these checks would fail before the IGPSCore table
// is read through it.
TEST(SlotProbe, ReadsTheSlotsOfTheRootInterfacesAndAValueObject) {
  EXPECT_EQ(SlotOf(&IUnknown::QueryInterface), 0);
  EXPECT_EQ(SlotOf(&IUnknown::Release), 2);
  EXPECT_EQ(SlotOf(&IDispatch::GetTypeInfoCount), 3);
  EXPECT_EQ(SlotOf(&IDispatch::Invoke), 6);
  // An interface derived from IDispatch starts its own methods at slot 7, which is why every table
  // below begins there.
  EXPECT_EQ(SlotOf(&ILocationObject::GetLatitudeHemisphere), 7);
  EXPECT_EQ(SlotOf(&ILocationObject::GetDistanceAndHeadingAndName), 36);
  EXPECT_EQ(SlotOf(&IGPSStatusObject::GetEstimatedAccuracyDescription), 14);
}

TEST(GPSCoreInterface, EveryMethodSitsAtItsSlot) {
  // The table must list each slot from 7 through 185 in order, one row per method, in the order
  // VovLib.h declares them.
  const SlotCase kSlots[] = {
    SLOT(7, SystemGetSettings),
    SLOT(8, SystemSetSettings),
    SLOT(9, SystemGetDefaultSettings),
    SLOT(10, Start),
    SLOT(11, GetNumberOfMapsLoaded),
    SLOT(12, GetNearestIntersectionLocation),
    SLOT(13, Stop),
    SLOT(14, SystemGetVersion),
    SLOT(15, SystemGetCopyright),
    SLOT(16, VirtualGet),
    SLOT(17, VirtualSet),
    SLOT(18, WhereAmI),
    SLOT(19, VirtualForward),
    SLOT(20, VirtualTurnLeft),
    SLOT(21, VirtualTurnRight),
    SLOT(22, VirtualBackup),
    SLOT(23, GetNearestIntersection),
    SLOT(24, GetNextIntersectionAhead),
    SLOT(25, FindAvailableMaps),
    SLOT(26, GPSGetSettings),
    SLOT(27, GPSGetDefaultSettings),
    SLOT(28, GPSSetSettings),
    SLOT(29, GPSStartRecording),
    SLOT(30, GPSStopRecording),
    SLOT(31, GPSGetStatus),
    SLOT(32, GPSGet),
    SLOT(33, GPSForcePoll),
    SLOT(34, DestinationGet),
    SLOT(35, DestinationSetByLocation),
    SLOT(36, GetHeading),
    SLOT(37, GetHeadingDegrees),
    SLOT(38, GetLocation),
    SLOT(39, IsHeadingValid),
    SLOT(40, POIGetCategories),
    SLOT(41, POIGetSubCategories),
    SLOT(42, POIsFindNearestByLocation),
    SLOT(43, POIGetNumberOfCommercialFilesLoaded),
    SLOT(44, POIsGetNumberOfUser),
    SLOT(45, POIGet),
    SLOT(46, POIsFindByLocation),
    SLOT(47, POICreateUser),
    SLOT(48, POIGetUserNext),
    SLOT(49, POIsFindNearest),
    SLOT(50, POIsFind),
    SLOT(51, GetDistanceAndHeading),
    SLOT(52, POIDelete),
    SLOT(53, POIUpdate),
    SLOT(54, DestinationClear),
    SLOT(55, GetLastAutomaticEvent),
    SLOT(56, GetLastTenAutomaticEvents),
    SLOT(57, SystemGetCurrentMode),
    SLOT(58, SystemSetCurrentMode),
    SLOT(59, LookaroundGetSettings),
    SLOT(60, LookaroundGetDefaultSettings),
    SLOT(61, LookaroundSetSettings),
    SLOT(62, GPSTurnOffAutomaticPolling),
    SLOT(63, RegisterUIAutoEventCallback),
    SLOT(64, EngageUIAutoLookaroundEvents),
    SLOT(65, PedometerReset),
    SLOT(66, PedometerGet),
    SLOT(67, GPSGetTime),
    SLOT(68, LoadedCountryMaps),
    SLOT(69, LoadedProvincialMaps),
    SLOT(70, LoadedStateMaps),
    SLOT(71, LoadedRegionalMaps),
    SLOT(72, SystemSetMapMemoryAllocated),
    SLOT(73, GPSFindAvailableBluetoothDevices),
    SLOT(74, POIsGetNumberFoundFromPreviousSearch),
    SLOT(75, RouteGetSettings),
    SLOT(76, RouteGetDefaultSettings),
    SLOT(77, RouteSetSettings),
    SLOT(78, RouteSet),
    SLOT(79, RouteGet),
    SLOT(80, RouteClose),
    SLOT(81, RouteReverse),
    SLOT(82, RouteVirtualExploreForward),
    SLOT(83, RouteVirtualExploreBackward),
    SLOT(84, RouteCreateAutomatic),
    SLOT(85, RouteRecalculate),
    SLOT(86, DestinationSetByAddress),
    SLOT(87, RouteFollow),
    SLOT(88, GetDistanceAndHeadingAndName),
    SLOT(89, GPSForceLocation),
    SLOT(90, DestinationWhereIs),
    SLOT(91, RouteActive),
    SLOT(92, EnableHistoryOfAutomaticEvents),
    SLOT(93, TalkingLightsDatabaseLoad),
    SLOT(94, TalkingLightsDatabaseClose),
    SLOT(95, TalkingLightsGetNumberOfActiveLights),
    SLOT(96, TalkingLightsGetAllLightIds),
    SLOT(97, TalkingLightsGet),
    SLOT(98, TalkingLightsAddOrUpdate),
    SLOT(99, TalkingLightsDelete),
    SLOT(100, TalkingLightsGetNearest),
    SLOT(101, TalkingLightsGetMinAmplitudePercentage),
    SLOT(102, TalkingLightsSetMinAmplitudePercentage),
    SLOT(103, VirtualSetToMap),
    SLOT(104, POIGetLastLookaroundFound),
    SLOT(105, GPSExternalNmeaDataUpdate),
    SLOT(106, GPSSetHeading),
    SLOT(107, SystemSetTestMode),
    SLOT(108, TalkingLightsSyncGPSLocation),
    SLOT(109, TalkingLightsIsSyncingGPSLocation),
    SLOT(110, GPSCalibrateInertialReceiver),
    SLOT(111, GPSTurnOnAutomaticPolling),
    SLOT(112, SystemSetResources),
    SLOT(113, RouteSetCurrentToNextWaypointNearestLocation),
    SLOT(114, GPSInsertAnnotationIntoRecording),
    SLOT(115, SystemSetPOICachePagesAllocatedSQL),
    SLOT(116, SystemSetPOIMemoryAllocatedRME),
    SLOT(117, SystemSetPOIMemoryAllocatedSQL),
    SLOT(118, POIGetLastSearchDistanceDescription),
    SLOT(119, POIGetLastSearchExceededMaxDistance),
    SLOT(120, Reserved120),
    SLOT(121, Reserved121),
    SLOT(122, Reserved122),
    SLOT(123, POIGetAllCategories),
    SLOT(124, POIGetAllSubCategories),
    SLOT(125, POIAdd),
    SLOT(126, WhereAmIAtLocation),
    SLOT(127, DestinationSetByPOI),
    SLOT(128, POIGetUser),
    SLOT(129, POIGetAllUserNamesAndKeys),
    SLOT(130, RouteSave),
    SLOT(131, RouteLoad),
    SLOT(132, SystemSetNumberMaxMaps),
    SLOT(133, SystemSetNumberMaxCommercialPOIFiles),
    SLOT(134, RouteSaveDirections),
    SLOT(135, RouteVirtualExploreSet),
    SLOT(136, RouteVirtualExploreSetEnd),
    SLOT(137, RouteVirtualExploreSetStart),
    SLOT(138, AddressFindMapsForCitySearch),
    SLOT(139, AddressFindMapsForPostalSearch),
    SLOT(140, AddressFindCity),
    SLOT(141, AddressFindStreet),
    SLOT(142, AddressFindStreetAddress),
    SLOT(143, AddressGet),
    SLOT(144, AddressGetCrossStreets),
    SLOT(145, POIGetLastSearchDescriptions),
    SLOT(146, LookaroundGetUrgencyReportingLevel),
    SLOT(147, LookaroundSetUrgencyReportingLevel),
    SLOT(148, AddressFindPostal),
    SLOT(149, GPSSetMinSpeedForHeadingAveraging),
    SLOT(150, GPSGetMinSpeedForHeadingAveraging),
    SLOT(151, POIGetMediaFile),
    SLOT(152, POIGetUserNextFreeKey),
    SLOT(153, POIVaccuumUserDatabase),
    SLOT(154, RouteGetWaypointDescription),
    SLOT(155, RouteIsOptimized),
    SLOT(156, RouteRecalculateOriginal),
    SLOT(157, RoutePercentComplete),
    SLOT(158, RouteGetETA),
    SLOT(159, POIAddTag),
    SLOT(160, POIGetTags),
    SLOT(161, HistoryGetList),
    SLOT(162, HistoryGetItem),
    SLOT(163, FavoritesGetList),
    SLOT(164, FavoritesGetItem),
    SLOT(165, FavoritesAddLocation),
    SLOT(166, FavoritesAddAddress),
    SLOT(167, FavoritesAddPOI),
    SLOT(168, FavoritesGetCount),
    SLOT(169, AnnotationsGetList),
    SLOT(170, AnnotationsGetItem),
    SLOT(171, AnnotationsAdd),
    SLOT(172, AnnotationsGetCount),
    SLOT(173, POICreate),
    SLOT(174, AnnotationsIsNear),
    SLOT(175, VirtualSetByAddress),
    SLOT(176, VirtualSetByPOI),
    SLOT(177, VirtualSetHeading),
    SLOT(178, VirtualSetImpliedHeading),
    SLOT(179, VirtualCrossStreet),
    SLOT(180, SystemMapsPOIsLoad),
    SLOT(181, SystemMapsPOIsUnLoad),
    SLOT(182, SystemProprietaryFeatures),
    SLOT(183, SystemUsingWinCE42),
    SLOT(184, VirtualGetOnStreetMessage),
    SLOT(185, AddressGetCurrentMapCityPostal),
  };
  // 185 - 7 + 1 = 179 rows. Adding or dropping a row stops the test here, before any slot is
  // compared.
  ASSERT_EQ(std::size(kSlots), 179u);
  for (std::size_t i = 0; i < std::size(kSlots); ++i) {
    const SlotCase& c = kSlots[i];
    // Row i must claim slot 7 + i, so row 0 claims 7 and row 178 claims 185. This checks the table
    // itself for a skipped or repeated number, so the comparison below is made against an unbroken
    // sequence. ASSERT stops at the first row that breaks it.
    ASSERT_EQ(c.slot, static_cast<std::ptrdiff_t>(7 + i)) << "the table skips or repeats a slot at " << c.method;
    // EXPECT rather than ASSERT, so every misplaced method is reported in one run, not only the
    // first.
    EXPECT_EQ(c.found, c.slot) << "IGPSCore::" << c.method;
  }
}

TEST(GPSCoreInterface, EndsAtSlot185) {
  // The last method must sit at 185 and the first slot after the interface at 186. Together these
  // show that nothing extra was declared after AddressGetCurrentMapCityPostal.
  EXPECT_EQ(SlotOf(&IGPSCore::AddressGetCurrentMapCityPostal), 185);
  EXPECT_EQ(SlotOf(&AfterGPSCore::Next), 186);
}

// The same end marker for IIntersectionObject; its Next must land at 22, just past
// GetDistanceAndHeadingAndName at 21.
struct AfterIntersectionObject : IIntersectionObject {
  virtual HRESULT STDMETHODCALLTYPE Next() { return S_OK; }
};

TEST(IntersectionObjectInterface, HasItsTextsAt7To10AndTheLocationAt11To21) {
  // Each pair is {slot read by SlotOf, slot expected}, in that order, as the loop below unpacks
  // it.
  const std::pair<std::ptrdiff_t, std::ptrdiff_t> kSlots[] = {
      {SlotOf(&IIntersectionObject::GetIntersectionDescription), 7},
      {SlotOf(&IIntersectionObject::GetIntersectionDescriptionDetailed), 8},
      {SlotOf(&IIntersectionObject::GetCurrentStreetName), 9},
      {SlotOf(&IIntersectionObject::GetCrossStreets), 10},
      {SlotOf(&IIntersectionObject::IsValid), 11},
      {SlotOf(&IIntersectionObject::GetLocation), 12},
      {SlotOf(&IIntersectionObject::GetLatitude), 13},
      {SlotOf(&IIntersectionObject::GetLongitude), 14},
      {SlotOf(&IIntersectionObject::GetBearing), 15},
      {SlotOf(&IIntersectionObject::GetRelativeHeading), 16},
      {SlotOf(&IIntersectionObject::GetDistance), 17},
      {SlotOf(&IIntersectionObject::GetBearingDegrees), 18},
      {SlotOf(&IIntersectionObject::GetDistanceDescription), 19},
      {SlotOf(&IIntersectionObject::GetDistanceAndHeading), 20},
      {SlotOf(&IIntersectionObject::GetDistanceAndHeadingAndName), 21},
      {SlotOf(&AfterIntersectionObject::Next), 22},
  };
  // A failure here prints the two numbers but not the method name, so the failing pair must be
  // found from the order of the rows.
  for (const auto& [found, slot] : kSlots) EXPECT_EQ(found, slot);
}

// IAutomaticEventObject has four methods at 7 to 10; IAutoEventCallback has a single method at 7.
TEST(AutomaticEventInterfaces, HaveTheirMethodsAtSlots7To10And7) {
  EXPECT_EQ(SlotOf(&IAutomaticEventObject::GetEventType), 7);
  EXPECT_EQ(SlotOf(&IAutomaticEventObject::GetUrgencyLevel), 8);
  EXPECT_EQ(SlotOf(&IAutomaticEventObject::GetDescription), 9);
  EXPECT_EQ(SlotOf(&IAutomaticEventObject::GetLocation), 10);
  EXPECT_EQ(SlotOf(&AfterAutomaticEventObject::Next), 11);

  // A client implementing the callback gets OnAutomaticEvent at slot 7, the first slot after
  // IDispatch's, so the engine's call through that slot reaches the client's handler.
  EXPECT_EQ(SlotOf(&IAutoEventCallback::OnAutomaticEvent), 7);
  EXPECT_EQ(SlotOf(&AfterAutoEventCallback::Next), 8);
}

TEST(AutomaticEventEnumerations, KeepTheNumbersTheUserProgramKeysOn) {
  // Each enumerator is checked by value. Inserting or reordering one in the header shifts every
  // later number, and the demo test's printed numbers, such as type=3 for connection-gained or
  // type=21 for street-change, would no longer match.
  const std::pair<EventType, int> kEvents[] = {
      {EventUnknown, 0},
      {EventArrivedNearDestination, 1},
      {EventArrivedNearVirtualLocation, 2},
      {EventGPSConnectionGained, 3},
      {EventGPSConnectionLost, 4},
      {EventGPSGainedFix, 5},
      {EventGPSLostFix, 6},
      {EventLookaroundIntersections, 7},
      {EventLookaroundPOIs, 8},
      {EventRouteStartFollowing, 9},
      {EventRouteApproachingWaypoint, 10},
      {EventRouteArrivedWaypoint, 11},
      {EventRouteApproachingTurn, 12},
      {EventRouteArrivedNearTurn, 13},
      {EventRouteContinueStraight, 14},
      {EventRouteOffRoute, 15},
      {EventRouteSkippedPoints, 16},
      {EventRouteWrongDirection, 17},
      {EventTalkingLightApproaching, 18},
      {EventTalkingLightArrived, 19},
      {EventLookaroundMediaPOIs, 20},
      {EventLookaroundStreetChanges, 21},
      {EventLookaroundCityChanges, 22},
      {EventLookaroundMapChanges, 23},
      {EventGPSCalibrationComplete, 24},
      {EventSimulationAnnotation, 25},
  };
  // The cast compares the enumerator's underlying value, so a mismatch prints two plain integers.
  for (const auto& [event, number] : kEvents) EXPECT_EQ(static_cast<int>(event), number);

  // Urgencies run from 0 to 3; the demo prints 1 for the walk's events, 2 for route-start and 3
  // for arrived-near-turn.
  const std::pair<UrgencyLevel, int> kUrgencies[] = {
      {UrgencyLow, 0}, {UrgencyNormal, 1}, {UrgencyHigh, 2}, {UrgencyCritical, 3}};
  for (const auto& [urgency, number] : kUrgencies) EXPECT_EQ(static_cast<int>(urgency), number);

  // Both travel as 32-bit integers, in the event object and through the slots.
  EXPECT_EQ(sizeof(EventType), 4u);
  // UrgencyLevel travels the same way as EventType, as a 32-bit integer.
  EXPECT_EQ(sizeof(UrgencyLevel), 4u);
  // POICreationType is held to the same 4-byte size, although none of its values are checked here.
  EXPECT_EQ(sizeof(POICreationType), 4u);
}

TEST(EngineIdentities, AreTheRegisteredValues) {
  // Each identity is compared as text, so a failure prints the expected and the produced forms
  // side by side and both can be read.
  const std::pair<GUID, const char*> kIdentities[] = {
      {CLSID_GPSCore, "{BE7D2004-793B-404D-B969-83A73E545F5B}"},
      {IID_IGPSCore, "{C880A56D-375D-40F0-9FCC-1F03E6597210}"},
      {CLSID_AutomaticEventObject, "{56084B0C-6FBF-476A-AB12-FE3DA226B512}"},
      {IID_IAutomaticEventObject, "{EC89D67B-58EB-4C6A-8498-8CB7DA2BE62D}"},
      {IID_IAutoEventCallback, "{17DB1E83-3A22-4B3F-99D0-E40DD896D0CD}"},
  };
  // FormatGuid must produce exactly the brace-wrapped, upper-case form the table uses, or every
  // row fails even when the GUIDs agree.
  for (const auto& [guid, text] : kIdentities) EXPECT_EQ(FormatGuid(guid), text);
  // IidOf maps an interface type to its identifier. Checking it against the constants means a
  // query made by type asks for the same identity as one made with IID_IGPSCore or
  // IID_IAutoEventCallback.
  EXPECT_EQ(IidOf<IGPSCore>(), IID_IGPSCore);
  EXPECT_EQ(IidOf<IAutoEventCallback>(), IID_IAutoEventCallback);
}

// The registry finds a class, and QueryInterface an interface, by identifier
// alone: two of them alike would hand one out for the other.
TEST(TypeLibraryIdentities, AreAllDistinct) {
  // The table covers the identifiers from all three type-library headers, each paired with its
  // name so a collision can be reported by name.
  const std::pair<const char*, GUID> kAll[] = {
      {"LIBID_CARTOVELLib", LIBID_CARTOVELLib},
      {"CLSID_Map", CLSID_Map},
      {"CLSID_WayPoint", CLSID_WayPoint},
      {"CLSID_CrossStreet", CLSID_CrossStreet},
      {"CLSID_LocationDetails", CLSID_LocationDetails},
      {"CLSID_AddressDetails", CLSID_AddressDetails},
      {"CLSID_RouteThreadHelper", CLSID_RouteThreadHelper},
      {"IID_IWayPoint", IID_IWayPoint},
      {"IID_ICrossStreet", IID_ICrossStreet},
      {"IID_ILocationDetails", IID_ILocationDetails},
      {"IID_IAddressDetails", IID_IAddressDetails},
      {"IID_IMap", IID_IMap},
      {"IID_IRouteThreadHelper", IID_IRouteThreadHelper},
      {"CLSID_FoundPOIIndexes", CLSID_FoundPOIIndexes},
      {"CLSID_POISearchInfo", CLSID_POISearchInfo},
      {"IID_IFoundPOIIndexes", IID_IFoundPOIIndexes},
      {"IID_IPOISearchInfo", IID_IPOISearchInfo},
      {"CLSID_Database", CLSID_Database},
      {"IID_IDatabase", IID_IDatabase},
      {"CLSID_LocationObject", CLSID_LocationObject},
      {"CLSID_AddressObject", CLSID_AddressObject},
      {"CLSID_POISearchConfigurationObject", CLSID_POISearchConfigurationObject},
      {"CLSID_POIObject", CLSID_POIObject},
      {"CLSID_POICategoryObject", CLSID_POICategoryObject},
      {"CLSID_POISubCategoryObject", CLSID_POISubCategoryObject},
      {"CLSID_SystemSettingsObject", CLSID_SystemSettingsObject},
      {"CLSID_GPSSettingsObject", CLSID_GPSSettingsObject},
      {"CLSID_LookaroundSettingsObject", CLSID_LookaroundSettingsObject},
      {"CLSID_RouteSettingsObject", CLSID_RouteSettingsObject},
      {"CLSID_BluetoothDeviceObject", CLSID_BluetoothDeviceObject},
      {"IID_ILocationObject", IID_ILocationObject},
      {"IID_IPOISearchConfigurationObject", IID_IPOISearchConfigurationObject},
      {"IID_IAddressObject", IID_IAddressObject},
      {"IID_IPOIObject", IID_IPOIObject},
      {"IID_IPOICategoryObject", IID_IPOICategoryObject},
      {"IID_IPOISubCategoryObject", IID_IPOISubCategoryObject},
      {"IID_IBluetoothDeviceObject", IID_IBluetoothDeviceObject},
      {"IID_ISystemSettingsObject", IID_ISystemSettingsObject},
      {"IID_IGPSSettingsObject", IID_IGPSSettingsObject},
      {"IID_ILookaroundSettingsObject", IID_ILookaroundSettingsObject},
      {"IID_IRouteSettingsObject", IID_IRouteSettingsObject},
      {"CLSID_StreetObject", CLSID_StreetObject},
      {"CLSID_AddressSearchConfigurationObject", CLSID_AddressSearchConfigurationObject},
      {"CLSID_DestinationObject", CLSID_DestinationObject},
      {"CLSID_WhereAmIObject", CLSID_WhereAmIObject},
      {"CLSID_VirtualObject", CLSID_VirtualObject},
      {"CLSID_WaypointObject", CLSID_WaypointObject},
      {"CLSID_WaypointUserObject", CLSID_WaypointUserObject},
      {"CLSID_TalkingLightObject", CLSID_TalkingLightObject},
      {"CLSID_DescriptionConfigurationObject", CLSID_DescriptionConfigurationObject},
      {"CLSID_POIDescriptionConfigurationObject", CLSID_POIDescriptionConfigurationObject},
      {"CLSID_WaypointConfigurationObject", CLSID_WaypointConfigurationObject},
      {"CLSID_GPSTimeObject", CLSID_GPSTimeObject},
      {"IID_IStreetObject", IID_IStreetObject},
      {"IID_IAddressSearchConfigurationObject", IID_IAddressSearchConfigurationObject},
      {"IID_IDestinationObject", IID_IDestinationObject},
      {"IID_IWhereAmIObject", IID_IWhereAmIObject},
      {"IID_IIntersectionObject", IID_IIntersectionObject},
      {"IID_IVirtualObject", IID_IVirtualObject},
      {"IID_IWaypointObject", IID_IWaypointObject},
      {"IID_IWaypointUserObject", IID_IWaypointUserObject},
      {"IID_ITalkingLightObject", IID_ITalkingLightObject},
      {"IID_IDescriptionConfigurationObject", IID_IDescriptionConfigurationObject},
      {"IID_IPOIDescriptionConfigurationObject", IID_IPOIDescriptionConfigurationObject},
      {"IID_IWaypointConfigurationObject", IID_IWaypointConfigurationObject},
      {"IID_IGPSTimeObject", IID_IGPSTimeObject},
      {"CLSID_GPSObject", CLSID_GPSObject},
      {"CLSID_GPSStatusObject", CLSID_GPSStatusObject},
      {"IID_IGPSObject", IID_IGPSObject},
      {"IID_IGPSStatusObject", IID_IGPSStatusObject},
      {"CLSID_AutomaticEventObject", CLSID_AutomaticEventObject},
      {"IID_IAutomaticEventObject", IID_IAutomaticEventObject},
      {"IID_IAutoEventCallback", IID_IAutoEventCallback},
      {"CLSID_GPSCore", CLSID_GPSCore},
      {"IID_IGPSCore", IID_IGPSCore},
  };
  // Every pair is compared exactly once, since j starts past i; 75 entries give 75 × 74 / 2 = 2775
  // comparisons. Only == is needed on GUID, and a duplicate is reported once, naming both
  // identifiers.
  for (std::size_t i = 0; i < std::size(kAll); ++i)
    for (std::size_t j = i + 1; j < std::size(kAll); ++j)
      EXPECT_FALSE(kAll[i].second == kAll[j].second) << kAll[i].first << " and " << kAll[j].first;
}

}  // namespace
