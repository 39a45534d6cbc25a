// Every operation of the engine's interface, one row each, called in every
// state a user program can call it in: before Start, after Stop, started
// without a map engine, and started on the demo maps with a route open. Each
// row is called once with good arguments and then once with each of its out
// pointers null in turn. The rules held for all of them:
// - no crash, no leak (the fixture counts the live objects at its end; the
//   sanitizers see the rest);
// - an out parameter is always written on success: every out pointer starts
//   out poisoned (an object pointer no object has, numbers 0x7777, a list
//   VARIANT holding a text of the caller's), so a caller that frees what it
//   got after success never frees garbage; a list is a one-dimensional
//   SAFEARRAY or VT_EMPTY, and the caller's old value was freed;
// - a null out pointer answers E_POINTER and changes nothing: the mode,
//   the destination, both positions, the route, the counts of the user's
//   places and every file below the device root (but the debug logs) stay
//   as they were.
// Start and Stop change the state the other rows run in and are taken apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/POIObjects.h"
#include "engine/core/RouteValueObjects.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "engine/routes/RouteObject.h"
#include "platform/com/accessors.h"
#include "platform/com/oleauto.h"
#include "platform/os/text.h"
#include "tests/engine/support/com_texts.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/engine/support/nmea_trace.h"

namespace enginetest {
namespace {

// The user stands near the market square; the destination lies some 300 m
// to the north-east, a walk the demo map routes.
constexpr Degrees kHere{53.5578, 13.2610};
constexpr Degrees kThere{53.56, 13.265};

// What an out parameter holds before the call: values no operation answers.
constexpr std::uintptr_t kPoisonAddress = 0x10;
constexpr int kPoisonNumber = 0x7777;

template <class P>
P PoisonPointer() {
  return reinterpret_cast<P>(kPoisonAddress);
}

// ---- out parameters -------------------------------------------------------------------

// One out parameter of a call. It frees what the call handed out through it,
// and tells what a successful call left wrong in it.
class Output {
 public:
  virtual ~Output() = default;
  virtual std::string Fault() const = 0;
};

template <class I>
struct ObjectOutput final : Output {
  I* value = PoisonPointer<I*>();
  ~ObjectOutput() override {
    if (value != PoisonPointer<I*>() && value != nullptr) value->Release();
  }
  std::string Fault() const override { return value == PoisonPointer<I*>() ? "object pointer not written" : ""; }
};

struct TextOutput final : Output {
  BSTR value = PoisonPointer<BSTR>();
  ~TextOutput() override {
    if (value != PoisonPointer<BSTR>()) SysFreeString(value);
  }
  std::string Fault() const override { return value == PoisonPointer<BSTR>() ? "text not written" : ""; }
};

template <class T>
struct ValueOutput final : Output {
  T value = static_cast<T>(kPoisonNumber);
  std::string Fault() const override { return value == static_cast<T>(kPoisonNumber) ? "number not written" : ""; }
};

// An [in,out] list: the caller's VARIANT holds a text of its own, which the
// call must free (the leak check sees it otherwise) and replace with its
// list (or empty).
struct ListOutput final : Output {
  VARIANT value;
  BSTR callers = SysAllocString(u"the caller's old value");
  ListOutput() {
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = callers;
  }
  ~ListOutput() override { VariantClear(&value); }
  std::string Fault() const override {
    if (value.vt == VT_EMPTY) return "";
    if (value.vt == VT_BSTR && value.bstrVal == callers) return "list not written";
    if ((value.vt & VT_ARRAY) == 0) return "not a list (vt " + std::to_string(value.vt) + ")";
    const VARTYPE element = static_cast<VARTYPE>(value.vt & ~VT_ARRAY);
    if (element != VT_VARIANT && element != VT_DISPATCH && element != VT_BSTR && element != VT_I4) {
      return "list of element type " + std::to_string(element);
    }
    if (value.parray == nullptr || SafeArrayGetDim(value.parray) != 1) return "list not one-dimensional";
    return "";
  }
};

// An [in,out] text: the caller's text goes in, the call may replace it.
struct InOutTextOutput final : Output {
  BSTR value;
  explicit InOutTextOutput(std::u16string_view text)
      : value(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~InOutTextOutput() override { SysFreeString(value); }
  std::string Fault() const override { return ""; }
};

// An [in,out] object: the caller's reference goes in, the call may replace it.
template <class I>
struct InOutObjectOutput final : Output {
  I* value;
  explicit InOutObjectOutput(I* object) : value(object) {
    if (value != nullptr) value->AddRef();
  }
  ~InOutObjectOutput() override {
    if (value != nullptr) value->Release();
  }
  std::string Fault() const override { return ""; }
};

// Hands a call its out pointers, one at a time as its arguments are made;
// the one numbered `nullAt` (counting from 0) is null. Argument order is the
// compiler's, so numbers say which pointer only together with the call.
class Outs {
 public:
  explicit Outs(int nullAt) : nullAt_(nullAt) {}

  template <class I>
  I** Object() { return Add<ObjectOutput<I>>(); }
  BSTR* Text() { return Add<TextOutput>(); }
  template <class T>
  T* Value() { return Add<ValueOutput<T>>(); }
  VARIANT* List() { return Add<ListOutput>(); }
  BSTR* InOutText(std::u16string_view text) { return Add<InOutTextOutput>(text); }
  template <class I>
  I** InOutObject(I* object) { return Add<InOutObjectOutput<I>>(object); }

  int Count() const { return count_; }
  // What the out parameters of a successful call are left wrong with.
  std::string Faults() const {
    std::string faults;
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      const std::string fault = outputs_[i]->Fault();
      if (!fault.empty()) faults += "out parameter " + std::to_string(i) + ": " + fault + "; ";
    }
    return faults;
  }

 private:
  template <class O, class... A>
  auto Add(A&&... arguments) -> decltype(&std::declval<O&>().value) {
    if (count_++ == nullAt_) return nullptr;
    auto output = std::make_unique<O>(std::forward<A>(arguments)...);
    auto* where = &output->value;
    outputs_.push_back(std::move(output));
    return where;
  }

  int nullAt_;
  int count_ = 0;
  std::vector<std::unique_ptr<Output>> outputs_;
};

// ---- in parameters ----------------------------------------------------------------------

template <class C>
Held<C> New() {
  C* made = nullptr;
  EXPECT_EQ(C::CreateObject(&made), S_OK);
  return Held<C>(made);
}

// What the rows pass in: sound objects of the engine's own kinds.
struct Args {
  GPSCore* engine = nullptr;
  IUnknown* sink = nullptr;
  Mode mode = GPSMode;
  Held<ILocationObject> here = NewLocation(kHere, u"Market square");
  Held<ILocationObject> there = NewLocation(kThere, u"Slot destination");
  Held<CPOIObject> poi = New<CPOIObject>();
  Held<CAddressObject> address = New<CAddressObject>();
  Held<CDescriptionConfigurationObject> description = New<CDescriptionConfigurationObject>();
  Held<CPOISearchConfigurationObject> poiSearch = New<CPOISearchConfigurationObject>();
  Held<CPOIDescriptionConfigurationObject> poiDescription = New<CPOIDescriptionConfigurationObject>();
  Held<CPOICategoryObject> category = New<CPOICategoryObject>();
  Held<CPOISubCategoryObject> subCategory = New<CPOISubCategoryObject>();
  Held<CAddressSearchConfigurationObject> addressSearch = New<CAddressSearchConfigurationObject>();
  Held<CRouteConfigurationObject> routeConfiguration = New<CRouteConfigurationObject>();
  Held<CWaypointConfigurationObject> waypointConfiguration = New<CWaypointConfigurationObject>();
  Held<CWaypointObject> waypoint = New<CWaypointObject>();
  Held<CTalkingLightObject> light = New<CTalkingLightObject>();

  Args(GPSCore* e, IUnknown* s, Mode m) : engine(e), sink(s), mode(m) {
    poi->SetLatitude(kThere.latitude);
    poi->SetLongitude(kThere.longitude);
    SetText(poi.get(), &IPOIObject::SetName, u"Slot place");
    address->SetLatitude(kThere.latitude);
    address->SetLongitude(kThere.longitude);
    SetText(address.get(), &IAddressObject::SetName, u"1 Slot street");
    EXPECT_EQ(address->SetAddress(u"1"), S_OK);
    address->SetStreet(com::NewBstr(u"Slot street"));
    address->SetCity(com::NewBstr(u"Neubrandenburg"));
    category->SetCategoryNumber(1);
    subCategory->SetMainCategoryNumber(1);
    subCategory->SetSubCategoryNumber(1);
    SetText(addressSearch.get(), &IAddressSearchConfigurationObject::SetSearchName, u"Markt");
    routeConfiguration->m_eRouteType = RouteTypePedestrian;
    routeConfiguration->m_eWaypointMode = WaypointModeAll;
  }

  // What a getter of the engine hands out (null when it fails), for a Set
  // row to hand back.
  template <class I>
  Held<I> Copy(HRESULT (STDMETHODCALLTYPE GPSCore::*get)(I**)) {
    I* copy = nullptr;
    if (FAILED((engine->*get)(&copy))) copy = nullptr;
    return Held<I>(copy);
  }
};

// A receiver's sentence at the user's position.
std::u16string Sentence() {
  return platform::Utf8ToUtf16(NmeaSentence("GPRMC,120000.00,A," + NmeaCoordinate(kHere.latitude, 2, 'N', 'S') + "," +
                                            NmeaCoordinate(kHere.longitude, 3, 'E', 'W') + ",0.0,90.0,030216,,,A"));
}

// ---- the table ----------------------------------------------------------------------------

using SlotCall = std::function<HRESULT(Args&, Outs&)>;
constexpr HRESULT kAnyResult = static_cast<HRESULT>(0x7FFF7777);

struct Row {
  int slot;
  const char* name;
  SlotCall call;
  HRESULT expected;  // kAnyResult: whatever the state allows, as long as the rules hold
  HRESULT whenNull;  // the answer with an out pointer null
  bool last;         // runs after the others: it takes away what they work on
};

#define SLOT_ROW(number, method, expected, whenNull, last, ...)                                      \
  Row {                                                                                              \
    number, #method,                                                                                 \
        []([[maybe_unused]] Args& a, [[maybe_unused]] Outs& o) { return a.engine->method(__VA_ARGS__); }, \
        expected, whenNull, last                                                                     \
  }
#define SLOT(number, method, ...) SLOT_ROW(number, method, kAnyResult, E_POINTER, false, __VA_ARGS__)
#define LAST(number, method) SLOT_ROW(number, method, kAnyResult, E_POINTER, true)
// Talking Lights beacons are not offered: these answer S_OK at once, a null
// pointer included, and empty what they are given.
#define INERT(number, method, ...) SLOT_ROW(number, method, S_OK, S_OK, false, __VA_ARGS__)
#define RESERVED(number, method) SLOT_ROW(number, method, E_NOTIMPL, E_POINTER, false)

const std::vector<Row>& Table() {
  static const std::vector<Row> rows = {
      // Engine and system settings; Start (10) and Stop (13) are taken apart.
      SLOT(7, SystemGetSettings, o.Object<ISystemSettingsObject>()),
      Row{8, "SystemSetSettings",
          [](Args& a, Outs&) { return a.engine->SystemSetSettings(a.Copy(&GPSCore::SystemGetSettings).get()); },
          kAnyResult, E_POINTER, false},
      SLOT(9, SystemGetDefaultSettings, o.Object<ISystemSettingsObject>()),
      SLOT(11, GetNumberOfMapsLoaded, o.Value<SHORT>()),
      SLOT(14, SystemGetVersion, o.Text()),
      SLOT(15, SystemGetCopyright, o.Text()),
      SLOT(57, SystemGetCurrentMode, o.Value<Mode>()),
      SLOT(58, SystemSetCurrentMode, a.mode),
      // The sizes and counts set are the defaults: the rows after them run as
      // they would without.
      SLOT(72, SystemSetMapMemoryAllocated, 2000),
      SLOT(107, SystemSetTestMode, VARIANT_FALSE),
      SLOT(112, SystemSetResources, com::NewBstr(vov::Utility::DefaultLanguageLibraryPath()), o.Value<VARIANT_BOOL>()),
      SLOT(115, SystemSetPOICachePagesAllocatedSQL, 10),
      SLOT(116, SystemSetPOIMemoryAllocatedRME, 768),
      SLOT(117, SystemSetPOIMemoryAllocatedSQL, 1000),
      SLOT(132, SystemSetNumberMaxMaps, 255),
      SLOT(133, SystemSetNumberMaxCommercialPOIFiles, 255),
      SLOT(180, SystemMapsPOIsLoad, o.Value<SHORT>()),
      LAST(181, SystemMapsPOIsUnLoad),
      SLOT(182, SystemProprietaryFeatures, VARIANT_TRUE),
      SLOT(183, SystemUsingWinCE42, VARIANT_FALSE),
      RESERVED(120, Reserved120),
      RESERVED(121, Reserved121),
      RESERVED(122, Reserved122),

      // Receiver, recording and tick. The receiver settings handed back have
      // another heading-averaging time, which the receiver takes without
      // being reopened.
      SLOT(26, GPSGetSettings, o.Object<IGPSSettingsObject>()),
      SLOT(27, GPSGetDefaultSettings, o.Object<IGPSSettingsObject>()),
      Row{28, "GPSSetSettings",
          [](Args& a, Outs& o) {
            const Held<IGPSSettingsObject> settings = a.Copy(&GPSCore::GPSGetSettings);
            SHORT seconds = 5;
            if (settings != nullptr && SUCCEEDED(settings->GetPedestrianHeadingAveragingSeconds(&seconds))) {
              settings->SetPedestrianHeadingAveragingSeconds(seconds == 5 ? 6 : 5);
            }
            return a.engine->GPSSetSettings(settings.get(), o.Value<VARIANT_BOOL>());
          },
          kAnyResult, E_POINTER, false},
      SLOT(29, GPSStartRecording, com::NewBstr(u"slots")),
      SLOT(30, GPSStopRecording),
      SLOT(31, GPSGetStatus, o.Object<IGPSStatusObject>()),
      SLOT(32, GPSGet, o.Object<IGPSObject>()),
      SLOT(33, GPSForcePoll, o.Value<VARIANT_BOOL>()),
      SLOT(62, GPSTurnOffAutomaticPolling),
      SLOT(67, GPSGetTime, o.Object<IGPSTimeObject>()),
      SLOT(73, GPSFindAvailableBluetoothDevices, o.List()),
      SLOT(89, GPSForceLocation, a.here.get(), 90),
      SLOT(105, GPSExternalNmeaDataUpdate, com::NewBstr(Sentence())),
      SLOT(106, GPSSetHeading, 90),
      SLOT(110, GPSCalibrateInertialReceiver, o.Value<VARIANT_BOOL>()),
      SLOT(111, GPSTurnOnAutomaticPolling),
      SLOT(114, GPSInsertAnnotationIntoRecording, com::NewBstr(u"slot note")),
      SLOT(149, GPSSetMinSpeedForHeadingAveraging, 0.8),
      SLOT(150, GPSGetMinSpeedForHeadingAveraging, o.Value<double>()),

      // Position, heading and where am I.
      SLOT(12, GetNearestIntersectionLocation, a.here.get(), o.Object<IIntersectionObject>()),
      SLOT(18, WhereAmI, a.mode, o.Object<IWhereAmIObject>()),
      SLOT(23, GetNearestIntersection, a.mode, o.Object<IIntersectionObject>()),
      SLOT(24, GetNextIntersectionAhead, a.mode, o.Object<IIntersectionObject>()),
      SLOT(36, GetHeading, a.mode, HeadingCompass, o.Text()),
      SLOT(37, GetHeadingDegrees, a.mode, o.Value<SHORT>()),
      SLOT(38, GetLocation, a.mode, o.Object<ILocationObject>()),
      SLOT(39, IsHeadingValid, a.mode, o.Value<VARIANT_BOOL>()),
      SLOT(51, GetDistanceAndHeading, a.mode, a.there.get(), o.Text()),
      SLOT(88, GetDistanceAndHeadingAndName, a.mode, a.there.get(), a.description.get(), o.Text()),
      SLOT(126, WhereAmIAtLocation, a.here.get(), 90, o.Object<IWhereAmIObject>()),
      SLOT(185, AddressGetCurrentMapCityPostal, a.mode, o.Object<IWhereAmIObject>()),

      // Virtual position.
      SLOT(16, VirtualGet, o.Object<IVirtualObject>()),
      SLOT(17, VirtualSet, a.here.get(), 90),
      SLOT(19, VirtualForward, o.Text()),
      SLOT(20, VirtualTurnLeft, o.Text()),
      SLOT(21, VirtualTurnRight, o.Text()),
      SLOT(22, VirtualBackup, o.Text()),
      SLOT(103, VirtualSetToMap, com::NewBstr(u"Neubrandenburg")),
      SLOT(175, VirtualSetByAddress, a.address.get()),
      SLOT(176, VirtualSetByPOI, a.poi.get()),
      SLOT(177, VirtualSetHeading, 90),
      SLOT(178, VirtualSetImpliedHeading, 90),
      SLOT(179, VirtualCrossStreet, o.Text()),
      SLOT(184, VirtualGetOnStreetMessage, o.Text()),

      // Destination.
      SLOT(34, DestinationGet, o.Object<IDestinationObject>()),
      SLOT(35, DestinationSetByLocation, a.there.get()),
      LAST(54, DestinationClear),
      SLOT(86, DestinationSetByAddress, a.address.get()),
      SLOT(127, DestinationSetByPOI, a.poi.get()),
      SLOT_ROW(90, DestinationWhereIs, S_OK, E_POINTER, false, a.mode, a.description.get(), o.Text()),

      // Automatic events and the look-around.
      SLOT(55, GetLastAutomaticEvent, o.Object<IAutomaticEventObject>()),
      SLOT(56, GetLastTenAutomaticEvents, o.List()),
      SLOT(59, LookaroundGetSettings, o.Object<ILookaroundSettingsObject>()),
      SLOT(60, LookaroundGetDefaultSettings, o.Object<ILookaroundSettingsObject>()),
      Row{61, "LookaroundSetSettings",
          [](Args& a, Outs&) {
            return a.engine->LookaroundSetSettings(a.Copy(&GPSCore::LookaroundGetSettings).get());
          },
          kAnyResult, E_POINTER, false},
      SLOT(63, RegisterUIAutoEventCallback, a.sink),
      SLOT(64, EngageUIAutoLookaroundEvents, VARIANT_TRUE),
      SLOT(92, EnableHistoryOfAutomaticEvents, VARIANT_TRUE),
      SLOT(146, LookaroundGetUrgencyReportingLevel, o.Value<UrgencyLevel>()),
      SLOT(147, LookaroundSetUrgencyReportingLevel, UrgencyLow),

      // Pedometer.
      SLOT(65, PedometerReset, a.mode),
      SLOT(66, PedometerGet, a.mode, o.Text()),

      // Points of interest.
      SLOT(40, POIGetCategories, o.List()),
      SLOT(41, POIGetSubCategories, a.category.get(), o.List()),
      SLOT(123, POIGetAllCategories, o.List(), VARIANT_FALSE),
      SLOT(124, POIGetAllSubCategories, a.category.get(), VARIANT_FALSE, o.List()),
      SLOT(42, POIsFindNearestByLocation, a.here.get(), o.Object<IPOIObject>(), o.Value<LONG>()),
      SLOT(49, POIsFindNearest, a.mode, o.Object<IPOIObject>(), o.Value<LONG>()),
      SLOT(46, POIsFindByLocation, a.here.get(), a.poiSearch.get(), o.Object<IPOIObject>(), o.Value<LONG>()),
      SLOT(50, POIsFind, a.mode, a.poiSearch.get(), o.Object<IPOIObject>(), o.Value<LONG>()),
      SLOT(45, POIGet, 0, o.Object<IPOIObject>()),
      SLOT(74, POIsGetNumberFoundFromPreviousSearch, o.Value<LONG>()),
      SLOT(104, POIGetLastLookaroundFound, o.Object<IPOIObject>()),
      SLOT(118, POIGetLastSearchDistanceDescription, o.Text()),
      SLOT(119, POIGetLastSearchExceededMaxDistance, o.Value<VARIANT_BOOL>()),
      SLOT(145, POIGetLastSearchDescriptions, a.mode, a.poiDescription.get(), o.List(), o.Value<LONG>()),
      SLOT(43, POIGetNumberOfCommercialFilesLoaded, o.Value<LONG>()),
      SLOT(44, POIsGetNumberOfUser, o.Value<LONG>()),
      SLOT(47, POICreateUser, a.here.get(), o.Object<IPOIObject>()),
      SLOT(173, POICreate, a.mode, POICreationUserPOI, o.Object<IPOIObject>()),
      SLOT(125, POIAdd, o.InOutObject<IPOIObject>(a.poi.get()), o.Value<VARIANT_BOOL>()),
      SLOT(48, POIGetUserNext, 0, o.Object<IPOIObject>()),
      SLOT(128, POIGetUser, 1, o.Object<IPOIObject>()),
      SLOT(53, POIUpdate, a.poi.get(), o.Value<VARIANT_BOOL>()),
      SLOT(129, POIGetAllUserNamesAndKeys, o.List(), o.List(), o.Value<LONG>()),
      SLOT(151, POIGetMediaFile, a.poi.get(), com::NewBstr(u"photo.jpg"),
           com::NewBstr(u"\\Storage Card\\photo copy.jpg"), o.Value<VARIANT_BOOL>()),
      SLOT(152, POIGetUserNextFreeKey, o.Value<LONG>()),
      SLOT(52, POIDelete, a.poi.get(), o.Value<VARIANT_BOOL>()),
      SLOT(153, POIVaccuumUserDatabase, o.Text()),
      SLOT(159, POIAddTag, a.subCategory.get(), com::NewBstr(u"slot tag"), o.Value<VARIANT_BOOL>()),
      SLOT(160, POIGetTags, a.subCategory.get(), o.List(), o.Value<SHORT>()),

      // Routes: none is open but on the demo maps. RouteSet comes after the
      // others, so that they meet no route where none was made; it is handed
      // the engine's own route when one is open (the engine copies it
      // first), else a new empty one.
      SLOT(75, RouteGetSettings, a.mode, o.Object<IRouteSettingsObject>()),
      SLOT(76, RouteGetDefaultSettings, a.mode, o.Object<IRouteSettingsObject>()),
      Row{77, "RouteSetSettings",
          [](Args& a, Outs&) {
            IRouteSettingsObject* raw = nullptr;
            if (FAILED(a.engine->RouteGetSettings(a.mode, &raw))) raw = nullptr;
            const Held<IRouteSettingsObject> settings(raw);
            return a.engine->RouteSetSettings(a.mode, settings.get());
          },
          kAnyResult, E_POINTER, false},
      SLOT(79, RouteGet, o.Object<IRouteObject>()),
      LAST(80, RouteClose),
      SLOT(81, RouteReverse, o.Value<VARIANT_BOOL>()),
      SLOT(82, RouteVirtualExploreForward, WaypointModeAll, o.Object<IWaypointObject>(), o.Text()),
      SLOT(83, RouteVirtualExploreBackward, WaypointModeAll, o.Object<IWaypointObject>(), o.Text()),
      SLOT(135, RouteVirtualExploreSet, 2, o.Object<IWaypointObject>(), o.Text()),
      SLOT(136, RouteVirtualExploreSetEnd, o.Object<IWaypointObject>(), o.Text()),
      SLOT(137, RouteVirtualExploreSetStart, o.Object<IWaypointObject>(), o.Text()),
      SLOT(84, RouteCreateAutomatic, a.mode, a.routeConfiguration.get(), o.Value<VARIANT_BOOL>()),
      SLOT(85, RouteRecalculate, a.mode, o.Value<VARIANT_BOOL>()),
      SLOT(156, RouteRecalculateOriginal, o.Value<VARIANT_BOOL>()),
      SLOT(87, RouteFollow, o.Text(), o.Value<VARIANT_BOOL>()),
      SLOT(91, RouteActive, o.Value<VARIANT_BOOL>()),
      SLOT(113, RouteSetCurrentToNextWaypointNearestLocation, a.here.get(), o.Object<IWaypointObject>()),
      SLOT(130, RouteSave, com::NewBstr(u"slots route"), o.Value<VARIANT_BOOL>()),
      SLOT(131, RouteLoad, com::NewBstr(u"slots route"), o.Value<VARIANT_BOOL>()),
      SLOT(134, RouteSaveDirections, WaypointModeAll, VARIANT_TRUE, o.InOutText(u"slots directions"),
           o.Value<VARIANT_BOOL>()),
      SLOT(154, RouteGetWaypointDescription, a.waypoint.get(), a.waypointConfiguration.get(), o.Text()),
      SLOT(155, RouteIsOptimized, o.Value<VARIANT_BOOL>()),
      SLOT(157, RoutePercentComplete, a.mode, o.Value<SHORT>()),
      SLOT(158, RouteGetETA, a.mode, a.waypoint.get(), o.Text()),
      Row{78, "RouteSet",
          [](Args& a, Outs&) {
            Held<IRouteObject> route = a.Copy(&GPSCore::RouteGet);
            if (route == nullptr) route = New<CRouteObject>();
            return a.engine->RouteSet(route.get());
          },
          kAnyResult, E_POINTER, false},

      // Addresses and maps.
      SLOT(25, FindAvailableMaps, com::NewBstr(u"Neubrandenburg"), o.List()),
      SLOT(68, LoadedCountryMaps, o.Value<SHORT>()),
      SLOT(69, LoadedProvincialMaps, o.Value<SHORT>()),
      SLOT(70, LoadedStateMaps, o.Value<SHORT>()),
      SLOT(71, LoadedRegionalMaps, o.Value<SHORT>()),
      SLOT(138, AddressFindMapsForCitySearch, com::NewBstr(u"Neu"), o.List(), o.Value<LONG>()),
      SLOT(139, AddressFindMapsForPostalSearch, com::NewBstr(u"Neu"), o.List(), o.Value<LONG>()),
      SLOT(140, AddressFindCity, com::NewBstr(u"Neubrandenburg"), a.addressSearch.get(), o.List(), o.Value<LONG>()),
      SLOT(148, AddressFindPostal, com::NewBstr(u"Neubrandenburg"), a.addressSearch.get(), o.List(), o.Value<LONG>()),
      SLOT(141, AddressFindStreet, a.addressSearch.get(), o.List(), o.Value<LONG>()),
      SLOT(142, AddressFindStreetAddress, a.addressSearch.get(), o.List(), o.Value<LONG>()),
      SLOT(143, AddressGet, a.addressSearch.get(), o.Object<IAddressObject>(), o.Value<VARIANT_BOOL>()),
      SLOT(144, AddressGetCrossStreets, a.addressSearch.get(), VARIANT_FALSE, o.List(), o.Value<LONG>()),

      // History, favorites and annotations.
      SLOT(161, HistoryGetList, a.mode, o.List(), o.Value<SHORT>()),
      SLOT(162, HistoryGetItem, 0, o.Object<ILocationObject>()),
      SLOT(163, FavoritesGetList, a.mode, o.List(), o.Value<SHORT>()),
      SLOT(164, FavoritesGetItem, 0, o.Object<IPOIObject>()),
      SLOT(165, FavoritesAddLocation, a.here.get(), o.Value<VARIANT_BOOL>()),
      SLOT(166, FavoritesAddAddress, a.address.get(), o.Value<VARIANT_BOOL>()),
      SLOT(167, FavoritesAddPOI, a.poi.get(), o.Value<VARIANT_BOOL>()),
      SLOT(168, FavoritesGetCount, o.Value<SHORT>()),
      SLOT(169, AnnotationsGetList, a.mode, o.List(), o.Value<SHORT>()),
      SLOT(170, AnnotationsGetItem, a.mode, 0, o.Object<IPOIObject>(), o.Text()),
      SLOT(171, AnnotationsAdd, a.poi.get(), o.Value<VARIANT_BOOL>()),
      SLOT(172, AnnotationsGetCount, o.Value<SHORT>()),
      SLOT(174, AnnotationsIsNear, a.mode, o.Value<VARIANT_BOOL>()),

      // Talking Lights.
      INERT(93, TalkingLightsDatabaseLoad, com::NewBstr(u"lights.tld"), o.Value<LONG>()),
      INERT(94, TalkingLightsDatabaseClose),
      INERT(95, TalkingLightsGetNumberOfActiveLights, o.Value<LONG>()),
      INERT(96, TalkingLightsGetAllLightIds, o.List()),
      INERT(97, TalkingLightsGet, com::NewBstr(u"1"), o.Object<ITalkingLightObject>()),
      INERT(98, TalkingLightsAddOrUpdate, a.light.get(), o.Value<LONG>()),
      INERT(99, TalkingLightsDelete, a.light.get(), o.Value<LONG>()),
      INERT(100, TalkingLightsGetNearest, o.Object<ITalkingLightObject>()),
      INERT(101, TalkingLightsGetMinAmplitudePercentage, o.Value<SHORT>()),
      INERT(102, TalkingLightsSetMinAmplitudePercentage, 50),
      SLOT(108, TalkingLightsSyncGPSLocation, VARIANT_FALSE),
      SLOT(109, TalkingLightsIsSyncingGPSLocation, o.Value<VARIANT_BOOL>()),
  };
  return rows;
}

#undef SLOT_ROW
#undef SLOT
#undef LAST
#undef INERT
#undef RESERVED

// ---- the engine's state -----------------------------------------------------------------

// What a call refused for a null out pointer must leave as it was, in words.
using Snapshot = std::map<std::string, std::string>;

std::string Said(HRESULT hr) {
  char text[32];
  std::snprintf(text, sizeof text, "failed 0x%08X", static_cast<unsigned>(hr));
  return text;
}

template <class Object>
std::string Place(Object* place) {
  if (place == nullptr) return "none";
  double latitude = 0.0, longitude = 0.0;
  place->GetLatitude(&latitude);
  place->GetLongitude(&longitude);
  char text[64];
  std::snprintf(text, sizeof text, "%.7f %.7f ", latitude, longitude);
  return text + Utf8(com::TextOf(place, &Object::GetName));
}

// What changed from `before` to `after`, one entry a line; empty when nothing.
std::string Changes(const Snapshot& before, const Snapshot& after) {
  std::string changes;
  std::set<std::string> keys;
  for (const auto& [key, value] : before) keys.insert(key);
  for (const auto& [key, value] : after) keys.insert(key);
  for (const std::string& key : keys) {
    const auto was = before.find(key);
    const auto is = after.find(key);
    const std::string from = was == before.end() ? "(none)" : was->second;
    const std::string to = is == after.end() ? "(none)" : is->second;
    if (from != to) changes += key + ": " + from + " -> " + to + "\n";
  }
  return changes;
}

// A short fingerprint of a file's bytes (FNV-1a).
std::string Fingerprint(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::uint64_t hash = 14695981039346656037ull;
  std::uint64_t size = 0;
  for (char c; in.get(c); ++size) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return std::to_string(size) + " bytes, " + std::to_string(hash);
}

enum class State { kBeforeStart, kAfterStop, kStartedWithoutMaps, kStartedOnTheDemoMaps };

class SlotTest : public DemoMapsTest {
 protected:
  // The engine in `state`, in `mode`. Started, it stands at kHere in both
  // modes with kThere as its destination and, on the maps, a route there.
  void Enter(State state, Mode mode) {
    // The database server makes the engine's objects through the registry.
    Register(VOV_LIBRARY_PATH);
    switch (state) {
      case State::kBeforeStart:
        // Installed and set up as on the device, not yet started.
        Register(CARTOVEL_LIBRARY_PATH);
        Register(DORVANTA_LIBRARY_PATH);
        std::filesystem::create_directories(root_ + "/Storage Card/Maps");
        for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg.cdb", "Neubrandenburg.zdb"}) {
          std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/" + file, root_ + "/Storage Card/Maps/" + file);
        }
        ASSERT_NO_FATAL_FAILURE(WriteSettings(u"", [](vov::Utility& utility) {
          utility.SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
        }));
        ASSERT_NO_FATAL_FAILURE(MakeEngine());
        return;
      case State::kAfterStop:
        ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.addresses = true}));
        ASSERT_EQ(engine_->Stop(), S_OK);
        return;
      case State::kStartedWithoutMaps:
        ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.maps = false}));
        break;
      case State::kStartedOnTheDemoMaps:
        ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.addresses = true}));
        break;
    }
    ASSERT_EQ(engine_->SystemSetCurrentMode(mode), S_OK);
    ASSERT_EQ(engine_->GPSForceLocation(NewLocation(kHere).get(), 90), S_OK);
    ASSERT_EQ(engine_->VirtualSet(NewLocation(kHere).get(), 90), S_OK);
    ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(kThere, u"Slot destination").get()), S_OK);
    if (state != State::kStartedOnTheDemoMaps) return;
    const Held<CRouteConfigurationObject> configuration = New<CRouteConfigurationObject>();
    configuration->m_eRouteType = RouteTypePedestrian;
    configuration->m_eWaypointMode = WaypointModeAll;
    VARIANT_BOOL created = VARIANT_FALSE;
    ASSERT_EQ(engine_->RouteCreateAutomatic(mode, configuration.get(), &created), S_OK);
    ASSERT_EQ(created, VARIANT_TRUE);
  }

  Snapshot Snap() {
    Snapshot s;
    GPSCore* engine = engine_.get();
    s["started"] = engine->IsStarted() ? "yes" : "no";
    s["recording"] = engine->m_hRecording != INVALID_HANDLE_VALUE ? "open" : "closed";
    Mode mode = GPSMode;
    HRESULT hr = engine->SystemGetCurrentMode(&mode);
    s["mode"] = FAILED(hr) ? Said(hr) : std::to_string(mode);
    UrgencyLevel urgency = UrgencyLow;
    hr = engine->LookaroundGetUrgencyReportingLevel(&urgency);
    s["urgency"] = FAILED(hr) ? Said(hr) : std::to_string(urgency);
    double knots = 0.0;
    hr = engine->GPSGetMinSpeedForHeadingAveraging(&knots);
    s["minimum speed"] = FAILED(hr) ? Said(hr) : std::to_string(knots);

    IDestinationObject* destination = nullptr;
    hr = engine->DestinationGet(&destination);
    s["destination"] = FAILED(hr) ? Said(hr) : Place(destination);
    if (SUCCEEDED(hr) && destination != nullptr) destination->Release();
    for (const Mode m : {GPSMode, VirtualMode}) {
      ILocationObject* location = nullptr;
      hr = engine->GetLocation(m, &location);
      SHORT heading = -1;
      engine->GetHeadingDegrees(m, &heading);
      s[m == GPSMode ? "receiver" : "virtual"] =
          (FAILED(hr) ? Said(hr) : Place(location)) + ", heading " + std::to_string(heading);
      if (SUCCEEDED(hr) && location != nullptr) location->Release();
    }
    if (const CRouteObject* route = engine->CurrentRoute()) {
      s["route"] = std::to_string(reinterpret_cast<std::uintptr_t>(route)) + ", " + std::to_string(route->Count()) +
                   " waypoints, at " + std::to_string(route->CurrentIndex()) + (route->Reversed() ? ", reversed" : "");
    }
    s["following"] = engine->m_bRouteFollowing ? "yes" : "no";
    s["pedometers"] =
        std::to_string(engine->m_dPedometerMetres) + " " + std::to_string(engine->m_dPedometerVirtualMetres);
    s["last description"] = Utf8(std::u16string(com::BstrView(engine->m_bstrLastDescription)));

    SHORT count = 0;
    hr = engine->FavoritesGetCount(&count);
    s["favorites"] = FAILED(hr) ? Said(hr) : std::to_string(count);
    hr = engine->AnnotationsGetCount(&count);
    s["annotations"] = FAILED(hr) ? Said(hr) : std::to_string(count);
    LONG points = 0;
    hr = engine->POIsGetNumberOfUser(&points);
    s["user points"] = FAILED(hr) ? Said(hr) : std::to_string(points);

    // The files below the device root, but the debug logs, which the
    // engine writes to on any call.
    const std::filesystem::path root(root_);
    for (auto entry = std::filesystem::recursive_directory_iterator(root);
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
      if (entry->is_directory() && entry->path().filename() == "Debug") {
        entry.disable_recursion_pending();
        continue;
      }
      if (entry->is_regular_file()) {
        s["file " + std::filesystem::relative(entry->path(), root).string()] = Fingerprint(entry->path());
      }
    }
    return s;
  }

  // Every row: once with good arguments, then once with each out pointer
  // null. The rows marked last run after the others.
  void CallEveryRow(Args& args) {
    std::vector<const Row*> order;
    for (const bool last : {false, true}) {
      for (const Row& row : Table()) {
        if (row.last == last) order.push_back(&row);
      }
    }
    for (const Row* row : order) {
      SCOPED_TRACE(testing::Message() << "slot " << row->slot << " " << row->name);
      int outputs = 0;
      {
        Outs outs(-1);
        const HRESULT hr = row->call(args, outs);
        outputs = outs.Count();
        if (row->expected != kAnyResult) {
          EXPECT_EQ(hr, row->expected);
        }
        if (SUCCEEDED(hr)) {
          EXPECT_EQ(outs.Faults(), "") << "answer " << hr;
        }
      }
      for (int k = 0; k < outputs; ++k) {
        SCOPED_TRACE(testing::Message() << "out pointer " << k << " of " << outputs << " null");
        const Snapshot before = Snap();
        Outs outs(k);
        EXPECT_EQ(row->call(args, outs), row->whenNull);
        EXPECT_EQ(Changes(before, Snap()), "");
      }
    }
  }
};

struct Case {
  State state;
  Mode mode;
};

class EverySlot : public SlotTest, public testing::WithParamInterface<Case> {};

TEST_P(EverySlot, AnswersWritesItsOutParametersOnSuccessAndRefusesANullOneChangingNothing) {
  ASSERT_NO_FATAL_FAILURE(Enter(GetParam().state, GetParam().mode));
  Args args(engine_.get(), static_cast<IAutoEventCallback*>(sink_.get()), GetParam().mode);
  CallEveryRow(args);
}

std::string CaseName(const testing::TestParamInfo<Case>& info) {
  static const char* const kStates[] = {"BeforeStart", "AfterStop", "StartedWithoutMaps", "StartedOnTheDemoMaps"};
  return std::string(kStates[static_cast<int>(info.param.state)]) +
         (info.param.mode == VirtualMode ? "_Virtual" : "_Receiver");
}

INSTANTIATE_TEST_SUITE_P(States, EverySlot,
                         testing::Values(Case{State::kBeforeStart, GPSMode}, Case{State::kAfterStop, GPSMode},
                                         Case{State::kStartedWithoutMaps, GPSMode},
                                         Case{State::kStartedWithoutMaps, VirtualMode},
                                         Case{State::kStartedOnTheDemoMaps, GPSMode},
                                         Case{State::kStartedOnTheDemoMaps, VirtualMode}),
                         CaseName);

// The table holds every slot of the interface but Start and Stop, once.
TEST(SlotTable, HoldsEverySlotButStartAndStopOnce) {
  std::multiset<int> slots;
  for (const Row& row : Table()) slots.insert(row.slot);
  std::multiset<int> expected;
  for (int slot = 7; slot <= 185; ++slot) {
    if (slot != 10 && slot != 13) expected.insert(slot);
  }
  EXPECT_EQ(slots, expected);
}

// Start refuses a null answer pointer and stays stopped, and answers S_FALSE
// with words when already started; Stop answers S_OK in any state.
TEST_F(SlotTest, StartAndStopKeepTheOutParameterRulesInEveryState) {
  ASSERT_NO_FATAL_FAILURE(WriteSettings(u""));
  ASSERT_NO_FATAL_FAILURE(MakeEngine());
  const com::Bstr folder = com::NewBstr(u"\\settings");
  EXPECT_EQ(engine_->Stop(), S_OK);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    Snapshot before = Snap();
    EXPECT_EQ(engine_->Start(folder, nullptr, nullptr), E_POINTER);
    EXPECT_FALSE(engine_->IsStarted());
    EXPECT_EQ(Changes(before, Snap()), "");

    BSTR answer = PoisonPointer<BSTR>();
    ASSERT_EQ(engine_->Start(folder, nullptr, &answer), S_OK);
    ASSERT_NE(answer, PoisonPointer<BSTR>());
    EXPECT_FALSE(Take(answer).empty());
    EXPECT_TRUE(engine_->IsStarted());

    answer = PoisonPointer<BSTR>();
    ASSERT_EQ(engine_->Start(folder, nullptr, &answer), S_FALSE);
    ASSERT_NE(answer, PoisonPointer<BSTR>());
    EXPECT_EQ(Take(answer), u"ALREADY STARTED");
    before = Snap();
    EXPECT_EQ(engine_->Start(folder, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(Changes(before, Snap()), "");

    EXPECT_EQ(engine_->Stop(), S_OK);
    EXPECT_FALSE(engine_->IsStarted());
    EXPECT_EQ(engine_->Stop(), S_OK);
  }
}

}  // namespace
}  // namespace enginetest
