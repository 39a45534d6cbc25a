// Every operation of the engine's interface called from four threads at once
// while the tick thread replays the demo walk on the demo maps. Each worker
// goes through all operations a set number of rounds, in an order of its own
// (shuffled with a fixed seed each round), with arguments that make each do its work: positions
// near the walk, both modes, a route, an address found by the address
// search, a point of the user's, files under the device root. The heavy
// ones run too: route creation, unloading and loading the maps, a stop and
// a start (from one worker), new receiver settings (which reopen the trace
// and wait a second on the platform clock under the engine's lock). Every
// result is released; the objects the engine shares with its tick (the fix,
// the virtual position, the open route) are read a little first, as a user
// program reads them.
//
// A clock thread moves the virtual clock a second at a time so that the
// ticks run; it never takes the engine's lock. Built with ThreadSanitizer a
// race fails the run; a watchdog that sees no worker finish a call for a
// minute of real time names the operation each worker is in and aborts.
//
// The work is counted, not timed: each worker makes ENGINE_THREADS_ROUNDS
// rounds through its whole table (kDefaultRounds when unset), so a slow or
// busy machine takes longer and still calls every operation; the minute of
// the watchdog is reached only by a hung run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/POIObjects.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/RouteValueObjects.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "engine/routes/RouteObject.h"
#include "platform/com/accessors.h"
#include "platform/com/variant_array.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/com_texts.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/engine/support/nmea_trace.h"

namespace enginetest {
namespace {

// Four workers run at once. The count sizes the arguments, the records and the tables, and only
// worker 0 gets the Stop entry, so the final tally expects slot 13 to run rounds times and every
// other slot four times rounds.
constexpr int kWorkers = 4;
// RunRounds falls back to this when ENGINE_THREADS_ROUNDS is unset, empty or not a positive
// number; with it, each worker calls every operation of its table twice.
constexpr long kDefaultRounds = 2;
// A worker that has not finished a call for this long is taken as stuck.
constexpr auto kStuckAfter = std::chrono::seconds(60);
// Where the demo walk starts, and a few points of the town around it.
constexpr Degrees kWalkStart{53.5570, 13.26115};
// This point is each worker's "there" (shifted east by the worker's offset) and the target of the
// forced position in the lock tests, and its latitude is the latitude of the route's corner.
constexpr Degrees kNorthOfStart{53.5585, 13.2612};
// Its longitude is the longitude of the route's end. The virtual-position test alternates the
// engine's position between this point and kWalkStart.
constexpr Degrees kEastOfStart{53.5571, 13.2640};

// strtol reads a leading decimal number and stops at the first other character. "5" gives 5 and
// "3x" gives 3; "abc" gives 0 and "-3" gives -3, and both of those fall back to kDefaultRounds
// because only positive counts are kept. A number beyond the range of long is clamped by strtol to
// its limit.
long RunRounds() {
  const char* text = std::getenv("ENGINE_THREADS_ROUNDS");
  if (text == nullptr || *text == '\0') return kDefaultRounds;
  const long rounds = std::strtol(text, nullptr, 10);
  return rounds > 0 ? rounds : kDefaultRounds;
}

// Owners of what an operation hands out; each releases it.
class OutText {
 public:
  // OutText owns the one BSTR that an operation writes through out(). It starts null, and the
  // destructor hands whatever the engine left there to SysFreeString, so every returned string is
  // given back even when the caller never reads it. Copying is deleted so that no two owners free
  // the same string.
  OutText() = default;
  OutText(const OutText&) = delete;
  OutText& operator=(const OutText&) = delete;
  ~OutText() { SysFreeString(text_); }
  BSTR* out() { return &text_; }
  // The characters are copied into a u16string through com::BstrView, and the BSTR stays owned
  // here. The descriptions test counts the empty results of this call.
  std::u16string text() const { return std::u16string(com::BstrView(text_)); }

 private:
  BSTR text_ = nullptr;
};

// OutObject owns the one interface pointer that an operation hands out through out(). The
// destructor releases it once, unless Take has moved it out first. Copying is deleted so that a
// pointer is never released twice by two owners.
template <class I>
class OutObject {
 public:
  OutObject() = default;
  OutObject(const OutObject&) = delete;
  OutObject& operator=(const OutObject&) = delete;
  ~OutObject() {
    if (object_ != nullptr) object_->Release();
  }
  // The engine writes its new reference into object_ through this address. get() only lends the
  // pointer, which is how the Read helpers and MakeArguments use it.
  I** out() { return &object_; }
  I* get() const { return object_; }
  // Take passes the pointer to a Held and clears object_, so this owner's destructor no longer
  // releases it. MakeArguments keeps the settings, the points and the address it makes this way
  // for the whole run.
  Held<I> Take() {
    I* object = object_;
    object_ = nullptr;
    return Held<I>(object);
  }

 private:
  I* object_ = nullptr;
};

class OutList {
 public:
  // The VARIANT is initialized when the owner is made and cleared when it goes, whether an
  // operation filled it or failed before writing into it.
  OutList() { VariantInit(&list_); }
  OutList(const OutList&) = delete;
  OutList& operator=(const OutList&) = delete;
  ~OutList() { VariantClear(&list_); }
  VARIANT* out() { return &list_; }
  // Texts opens the VARIANT as an array through com::VariantArrayView and copies each element as
  // text. An element that cannot be read as text is kept as an empty string, so a position in the
  // result is the same position in the array; e.g. RunAddressSteps turns the index of the matching
  // city into the search index. If the VARIANT does not open as an array, the result is empty.
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> texts;
    com::VariantArrayView view;
    if (FAILED(view.Open(&list_))) return texts;
    for (std::size_t i = 0; i < view.size(); ++i) {
      std::u16string text;
      texts.push_back(SUCCEEDED(view.TextAt(i, text)) ? text : std::u16string());
    }
    return texts;
  }
  // object starts null and the view's answer is discarded, so a VARIANT that does not open as an
  // array gives an empty Held. MakeArguments uses this to fall back from category 1 to category 0.
  // Slot 56 passes the first event straight on, and ReadEvent skips a null one.
  template <class I>
  Held<I> ObjectAt(std::size_t position) const {
    com::VariantArrayView view;
    I* object = nullptr;
    if (SUCCEEDED(view.Open(&list_))) static_cast<void>(view.ObjectAt(position, &object));
    return Held<I>(object);
  }

 private:
  VARIANT list_;
};

// Each call makes a new com::Bstr from the text, the way the user program passes its texts. Every
// operation makes its own, so no string is shared between workers.
com::Bstr Typed(std::u16string_view text) { return com::NewBstr(text); }

// A little of what the user program reads from the objects it gets, some of
// which the engine shares with its tick thread (the fix, the virtual
// position, the open route).
void ReadLocation(ILocationObject* location) {
  // Each reader returns at once on null, since an operation may answer without an object, for
  // instance with no position yet or with a route closed by another worker. The reads' own
  // HRESULTs are ignored: only the reading of the object's state counts here.
  if (location == nullptr) return;
  double latitude = 0.0;
  location->GetLatitude(&latitude);
  OutText name;
  location->GetName(name.out());
}
// The heading is asked for as compass text, which the engine words from its settings. So this also
// reads what SystemSetSettings from another worker may be changing.
void ReadGPS(IGPSObject* gps) {
  if (gps == nullptr) return;
  double latitude = 0.0;
  gps->GetLatitude(&latitude);
  OutText heading;
  gps->GetHeading(HeadingCompass, heading.out());
}
// The virtual position is read both directly (its heading) and through the location it gives,
// which ReadLocation then reads in turn.
void ReadVirtual(IVirtualObject* position) {
  if (position == nullptr) return;
  SHORT heading = 0;
  position->GetHeadingDegrees(&heading);
  OutObject<ILocationObject> location;
  position->GetLocation(location.out());
  ReadLocation(location.get());
}
// Reads the waypoint count and waypoint 1. The waypoint's latitude is read only when the call left
// an object, since a route changed meanwhile by another worker may give none.
void ReadRoute(IRouteObject* route) {
  if (route == nullptr) return;
  SHORT count = 0;
  route->GetWaypointCount(&count);
  OutObject<IWaypointObject> first;
  route->GetWaypoint(1, first.out());
  double latitude = 0.0;
  // The latitude is read through the waypoint itself, so the route's objects are touched as well
  // as the route.
  if (first.get() != nullptr) first.get()->GetLatitude(&latitude);
}
void ReadPOI(IPOIObject* poi) {
  if (poi == nullptr) return;
  double latitude = 0.0;
  poi->GetLatitude(&latitude);
  OutText name;
  poi->GetName(name.out());
}
void ReadWaypoint(IWaypointObject* waypoint) {
  if (waypoint == nullptr) return;
  double latitude = 0.0;
  waypoint->GetLatitude(&latitude);
  OutText name;
  waypoint->GetName(name.out());
}
// ReadEvent reads the event's worded description and then the event's location through
// ReadLocation.
void ReadEvent(IAutomaticEventObject* event) {
  if (event == nullptr) return;
  OutText description;
  event->GetDescription(description.out());
  OutObject<ILocationObject> location;
  event->GetLocation(location.out());
  ReadLocation(location.get());
}

// How the address search found the address the workers use: the steps a
// user program takes, with what it typed and picked at each.
struct AddressSteps {
  // The first name the maps-for-city search returns; AddressFindCity searches this map, both in
  // RunAddressSteps and in slot 140.
  std::u16string cityMap;
  // The first name the maps-for-postal search returns; only slot 148 uses it.
  std::u16string postalMap;
  // city, street and number come from a where-am-I at the walk's start, so the address the workers
  // use is one the walk passes.
  std::u16string city;
  // The city's position in the list AddressFindCity returned, 0 when the city is not in it.
  // RunAddressSteps sets it, and both RunAddressSteps and slot 141 give it as the last search
  // index before a street search.
  LONG cityIndex = 0;
  std::u16string street;
  std::u16string number;
  // RunAddressSteps takes the first entry of the house-number search. The entry, not the typed
  // number, is then given as the number to AddressGet, both there and in slot 143.
  std::u16string entry;  // the house-number entry picked
};

// A pedestrian configuration that asks for all waypoints. Each worker gets its own for
// RouteCreateAutomatic. The fields are written directly rather than through setters.
Held<CRouteConfigurationObject> NewRouteConfiguration() {
  CRouteConfigurationObject* made = nullptr;
  EXPECT_EQ(CRouteConfigurationObject::CreateObject(&made), S_OK);
  made->m_eRouteType = RouteTypePedestrian;
  made->m_eWaypointMode = WaypointModeAll;
  return Held<CRouteConfigurationObject>(made);
}

// X takes the latitude and Y the longitude. Tn becomes 1 for a turn and 0 otherwise. Nm, St, Fwd,
// Rvs and Dst take the values passed, unchanged.
RouteWaypointRecord Waypoint(Degrees at, const char16_t* name, bool turn, const char16_t* street, SHORT fwd, SHORT rvs,
                             double metres) {
  RouteWaypointRecord record;
  record.X = at.latitude;
  record.Y = at.longitude;
  record.Nm = name;
  record.Tn = turn ? 1 : 0;
  record.St = street;
  record.Fwd = fwd;
  record.Rvs = rvs;
  record.Dst = metres;
  return record;
}

// A short walking route from the walk's start: north, then east.
Held<CRouteObject> NewRoute() {
  CRouteObject* made = nullptr;
  EXPECT_EQ(CRouteObject::CreateObject(&made), S_OK);
  Held<CRouteObject> route(made);
  route->SetType(RouteTypePedestrian);
  const Degrees corner{kNorthOfStart.latitude, kWalkStart.longitude};
  for (const RouteWaypointRecord& record : {
           Waypoint(kWalkStart, u"Start", false, u"", 0, -1, 0.0),
           Waypoint(corner, u"Corner", true, u"", 90, 180, Metres(kWalkStart, corner)),
           Waypoint({corner.latitude, kEastOfStart.longitude}, u"End", false, u"", -1, 270,
                    Metres(corner, {corner.latitude, kEastOfStart.longitude})),
       }) {
    EXPECT_TRUE(route->AppendRecord(record));
  }
  return route;
}

// What one worker passes: objects of its own, never shared with another
// worker (the engine may keep and write into them under its lock).
struct WorkerArguments {
  // The worker's number, 0 to 3. It is the digit in the worker's names and files and the
  // multiplier of its position offset.
  int index = 0;
  // here lies north of the walk's start by the worker's offset; there lies east of kNorthOfStart
  // by the same offset. So no two workers pass the same place.
  Held<ILocationObject> here;
  Held<ILocationObject> there;
  // The description configuration asks for details and the compass direction. It is passed to the
  // two describing operations, slots 88 and 90.
  Held<CDescriptionConfigurationObject> description;
  Held<CRouteConfigurationObject> routeConfiguration;
  Held<CRouteObject> route;
  // The route's waypoint 2, fetched in MakeArguments. RouteGetWaypointDescription and RouteGetETA
  // describe it whether or not the engine's open route still holds it.
  Held<IWaypointObject> waypoint;
  Held<CWaypointConfigurationObject> waypointConfiguration;
  Held<CPOISearchConfigurationObject> poiSearch;
  Held<CPOIDescriptionConfigurationObject> poiDescription;
  // Used only by slots 140 to 144 and 148, which set the fields each needs before calling.
  // RunAddressSteps built the address with a separate object, so this one starts without search
  // state.
  Held<CAddressSearchConfigurationObject> addressSearch;
  // Made once by RunAddressSteps and never changed. It is used as the destination, as the virtual
  // position and as a favorite.
  Held<IAddressObject> address;
  Held<IPOIObject> point;  // a point of the user's, stored once
  // The key the point got when POIAdd stored it in MakeArguments; POIGetUser asks for it.
  LONG pointKey = 0;
  // A POI of the annotation kind, created in GPS mode and placed at the worker's own spot;
  // AnnotationsAdd adds it on each call.
  Held<IPOIObject> annotation;
  Held<IPOICategoryObject> category;
  Held<IPOISubCategoryObject> subcategory;
  Held<ISystemSettingsObject> systemSettings;
  Held<IGPSSettingsObject> receiverSettings;
  Held<ILookaroundSettingsObject> lookaroundSettings;
  // Indexed by the Mode value itself, both when fetched in MakeArguments and in slot 77, so the
  // mode a settings object came from is the mode it is set back for.
  Held<IRouteSettingsObject> routeSettings[2];  // by mode
  // A new talking-light object of the worker's own; slots 98 and 99 add and delete it.
  Held<CTalkingLightObject> light;
  // Each file name holds the worker's name, so no two workers write the same file. For example,
  // worker 2's route file is "\Routes\thread 2.rte" and its recording "\Storage Card\thread 2".
  std::u16string routeFile;
  std::u16string directionsFile;
  std::u16string recordingFile;
  std::u16string mediaCopy;
  std::u16string pointName;
  // One counter for the worker. NextMode bumps it, and slots 92, 123 and 182 bump it directly.
  // Slots 36 and 173 read its bit 2. Because all share it, the mode or flag one operation gets
  // depends on how many of these ran before it in the shuffled order.
  unsigned calls = 0;

  // GPSMode and VirtualMode in turn.
  Mode NextMode() { return (calls++ & 1) != 0 ? VirtualMode : GPSMode; }
};

// slot identifies an entry for the checks. Worker 0's table must hold exactly the slots 7 to 185
// but 120 to 122, and call counts are summed per slot. name is what the timing list, the failure
// summary and the watchdog print.
struct Operation {
  int slot;
  const char* name;
  // Runs one operation on the engine with the worker's own arguments. The HRESULT returned is the
  // only result the worker records.
  std::function<HRESULT(GPSCore&, WorkerArguments&)> call;
};

// What a worker did, and where it is now (read by the watchdog).
struct WorkerRecord {
  // Atomic because the watchdog reads it from its own thread while the worker writes it. It holds
  // the table index rather than the slot, and the watchdog looks the name up in that worker's own
  // table.
  std::atomic<int> operation{-1};  // index into the operations, -1 between calls
  // These maps and the count are written only by their worker and read by the test thread after
  // the join, which orders the reads after all the writes.
  std::map<int, long> callsBySlot;
  std::map<int, long> failuresBySlot;  // calls that answered a failure
  long calls = 0;
};

// EngineThreads starts from the demo-maps fixture and adds what the operations need on disk: the
// registered library, the folders behind the device paths, the POI files and the walk trace.
class EngineThreads : public DemoMapsTest {
 protected:
  void SetUp() override {
    DemoMapsTest::SetUp();
    // The database server makes the engine's point objects through the
    // registry.
    Register(VOV_LIBRARY_PATH);
    // These folders under root_ sit behind the "\Storage Card" and "\Routes" device paths that the
    // POI files and the workers' files use.
    std::filesystem::create_directories(root_ + "/Storage Card/Maps");
    std::filesystem::create_directories(root_ + "/Routes");
    // With the default options, copy_file throws when the target exists, so this needs a root_
    // that does not yet hold these two files.
    for (const char* file : {"Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb"}) {
      std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/" + file, root_ + "/Storage Card/Maps/" + file);
    }
    // The trace is read whole in binary so that its bytes reach walk.trc unchanged; the test hands
    // it to the engine as "\walk.trc".
    std::ifstream walk(DEMO_WALK_PATH, std::ios::binary);
    WriteHostFile("walk.trc", std::string(std::istreambuf_iterator<char>(walk), {}));
  }

  // The address the workers use, found the way a user program's address
  // steps find the one at the walk's start.
  AddressSteps FindAddressSteps() {
    AddressSteps steps;
    {
      OutList maps;
      LONG count = 0;
      // EXPECT rather than ASSERT: a failed search leaves the name empty, and the test body stops
      // on an empty cityMap afterwards.
      EXPECT_EQ(engine_->AddressFindMapsForCitySearch(Typed(u""), maps.out(), &count), S_OK);
      const std::vector<std::u16string> names = maps.Texts();
      if (!names.empty()) steps.cityMap = names.front();
    }
    {
      OutList maps;
      LONG count = 0;
      EXPECT_EQ(engine_->AddressFindMapsForPostalSearch(Typed(u""), maps.out(), &count), S_OK);
      const std::vector<std::u16string> names = maps.Texts();
      if (!names.empty()) steps.postalMap = names.front();
    }
    OutObject<IWhereAmIObject> where;
    EXPECT_EQ(engine_->WhereAmIAtLocation(NewLocation(kWalkStart).get(), -1, where.out()), S_OK);
    if (where.get() != nullptr) {
      steps.street = enginetest::Text(where.get(), &IWhereAmIObject::GetStreetName);
      steps.city = enginetest::Text(where.get(), &IWhereAmIObject::GetCity);
      steps.number = enginetest::Text(where.get(), &IWhereAmIObject::GetHouseNumber);
    }
    // A house number that is empty or "0" becomes "1", so the house-number search always has a
    // number to look for.
    if (steps.number.empty() || steps.number == u"0") steps.number = u"1";
    return steps;
  }

  // Runs the address steps with `search`, picking the city, the street and
  // the first house-number entry; the address made, null when none was.
  Held<IAddressObject> RunAddressSteps(AddressSteps& steps, IAddressSearchConfigurationObject* search) {
    // The search object carries its state from step to step: starts-with, the name searched, the
    // last search index and the number. The count is written by each search and never read.
    LONG count = 0;
    search->SetStartsWith(VARIANT_TRUE);
    search->SetSearchName(Typed(steps.city));
    {
      OutList cities;
      engine_->AddressFindCity(Typed(steps.cityMap), search, cities.out(), &count);
      const std::vector<std::u16string> names = cities.Texts();
      const auto found = std::find(names.begin(), names.end(), steps.city);
      // For example, a returned list {"A", "B"} with city "B" gives index 1, and a city missing
      // from the list gives 0.
      steps.cityIndex = found == names.end() ? 0 : static_cast<LONG>(found - names.begin());
    }
    search->SetLastSearchIndex(steps.cityIndex);
    search->SetSearchName(Typed(steps.street));
    {
      OutList streets;
      engine_->AddressFindStreet(search, streets.out(), &count);
    }
    // After the street search, the results type shows whether the street led to addresses. Any
    // other type repeats the search for the same city index and street name with starts-with
    // turned off.
    AddressResults results{};
    search->GetResultsType(&results);
    if (results != AddressResultsSingleAddress && results != AddressResultsMultipleAddressMatches) {
      // Several streets start so: the one wanted is searched again alone.
      search->SetLastSearchIndex(steps.cityIndex);
      search->SetSearchName(Typed(steps.street));
      search->SetStartsWith(VARIANT_FALSE);
      OutList streets;
      engine_->AddressFindStreet(search, streets.out(), &count);
    }
    // Searches the number from FindAddressSteps. The first entry returned becomes steps.entry,
    // which slot 143 also gives later.
    search->SetStreetAddressNumber(Typed(steps.number));
    {
      OutList entries;
      engine_->AddressFindStreetAddress(search, entries.out(), &count);
      const std::vector<std::u16string> texts = entries.Texts();
      if (!texts.empty()) steps.entry = texts.front();
    }
    // AddressGet is given index 0 and the entry as the number.
    search->SetLastSearchIndex(0);
    search->SetStreetAddressNumber(Typed(steps.entry));
    OutObject<IAddressObject> address;
    VARIANT_BOOL made = VARIANT_FALSE;
    engine_->AddressGet(search, address.out(), &made);
    // The address is kept only when made is true. Otherwise the OutObject releases anything
    // written into it, and an empty Held is returned.
    return made == VARIANT_TRUE ? address.Take() : Held<IAddressObject>();
  }

  // Builds all a worker passes, on the test thread before any worker starts, so the engine calls
  // made here (point, annotation, categories, settings) run one at a time.
  void MakeArguments(WorkerArguments& w, int index, AddressSteps& steps) {
    w.index = index;
    // One digit follows "thread ": u'0' + index gives "thread 0" to "thread 3".
    const std::u16string name = u"thread " + std::u16string(1, static_cast<char16_t>(u'0' + index));
    // Each worker a few metres from the others.
    const double offset = 0.00005 * index;
    w.here = NewLocation({kWalkStart.latitude + offset, kWalkStart.longitude}, name + u" here");
    w.there = NewLocation({kNorthOfStart.latitude, kNorthOfStart.longitude + offset}, name + u" there");
    w.description = Make<CDescriptionConfigurationObject>();
    w.description->SetIncludeDescriptionDetails(VARIANT_TRUE);
    w.description->SetIncludeCompassDirection(VARIANT_TRUE);
    w.routeConfiguration = NewRouteConfiguration();
    w.route = NewRoute();
    IWaypointObject* waypoint = nullptr;
    // Waypoint 2 of the worker's own route, held by the worker for the description and ETA
    // operations.
    EXPECT_EQ(w.route->GetWaypoint(2, &waypoint), S_OK);
    w.waypoint.reset(waypoint);
    w.waypointConfiguration = Make<CWaypointConfigurationObject>();
    w.poiSearch = Make<CPOISearchConfigurationObject>();
    w.poiSearch->SetMaxSearchResults(5);
    w.poiSearch->SetMaxSearchTime(0);
    w.poiDescription = Make<CPOIDescriptionConfigurationObject>();
    w.addressSearch = Make<CAddressSearchConfigurationObject>();
    {
      // A separate search object builds the address, so w.addressSearch holds none of the state
      // these steps leave.
      const Held<CAddressSearchConfigurationObject> search = Make<CAddressSearchConfigurationObject>();
      w.address = RunAddressSteps(steps, search.get());
    }
    // Only an EXPECT here, so other workers go on with a null address if none was made. The test
    // body asserts the address for worker 0 after all are built.
    EXPECT_NE(w.address, nullptr) << "no address made for worker " << index;

    w.pointName = name + u" point";
    OutObject<IPOIObject> point;
    // The user point is stored once with POIAdd, and its key is read afterwards. Slots 52 and 125
    // later delete and store this same object again, so whether a given call finds it depends on
    // the shuffled order; failures are only counted.
    EXPECT_EQ(engine_->POICreateUser(w.here.get(), point.out()), S_OK);
    w.point = point.Take();
    if (w.point != nullptr) {
      w.point->SetName(Typed(w.pointName));
      IPOIObject* raw = w.point.get();
      VARIANT_BOOL added = VARIANT_FALSE;
      EXPECT_EQ(engine_->POIAdd(&raw, &added), S_OK);
      EXPECT_EQ(added, VARIANT_TRUE);
      w.point->GetKey(&w.pointKey);
    }
    OutObject<IPOIObject> annotation;
    EXPECT_EQ(engine_->POICreate(GPSMode, POICreationAnnotation, annotation.out()), S_OK);
    w.annotation = annotation.Take();
    if (w.annotation != nullptr) {
      // At the worker's place: the receiver may have no position yet.
      w.annotation->SetLatitude(kWalkStart.latitude + offset);
      w.annotation->SetLongitude(kWalkStart.longitude + 0.0002);
      w.annotation->SetName(Typed(name + u" note"));
    }

    {
      OutList categories;
      EXPECT_EQ(engine_->POIGetCategories(categories.out()), S_OK);
      // Takes the category at position 1, or at position 0 when that gives nothing. The
      // subcategory at position 0 of that category is the one the tag operations use.
      w.category = categories.ObjectAt<IPOICategoryObject>(1);
      if (w.category == nullptr) w.category = categories.ObjectAt<IPOICategoryObject>(0);
    }
    EXPECT_NE(w.category, nullptr);
    if (w.category != nullptr) {
      OutList subcategories;
      EXPECT_EQ(engine_->POIGetSubCategories(w.category.get(), subcategories.out()), S_OK);
      w.subcategory = subcategories.ObjectAt<IPOISubCategoryObject>(0);
    }
    EXPECT_NE(w.subcategory, nullptr);

    OutObject<ISystemSettingsObject> system;
    EXPECT_EQ(engine_->SystemGetSettings(system.out()), S_OK);
    w.systemSettings = system.Take();
    OutObject<IGPSSettingsObject> receiver;
    EXPECT_EQ(engine_->GPSGetSettings(receiver.out()), S_OK);
    w.receiverSettings = receiver.Take();
    OutObject<ILookaroundSettingsObject> lookaround;
    EXPECT_EQ(engine_->LookaroundGetSettings(lookaround.out()), S_OK);
    w.lookaroundSettings = lookaround.Take();
    // The route settings are fetched for both modes and stored at the index of the Mode they came
    // from.
    for (const Mode mode : {GPSMode, VirtualMode}) {
      OutObject<IRouteSettingsObject> route;
      EXPECT_EQ(engine_->RouteGetSettings(mode, route.out()), S_OK);
      w.routeSettings[mode] = route.Take();
    }
    w.light = Make<CTalkingLightObject>();

    // Device paths with backslashes, under the folders SetUp made; the directions file name has no
    // extension.
    w.routeFile = u"\\Routes\\" + name + u".rte";
    w.directionsFile = u"\\Routes\\" + name + u" directions";
    w.recordingFile = u"\\Storage Card\\" + name;
    w.mediaCopy = u"\\Storage Card\\" + name + u" media.wav";
  }

  // Every operation of the interface, slots 7 to 185 but 120 to 122, with
  // what it is called with. `stopAndStart`: whether this worker's Stop is
  // followed by a Start (only one worker stops the engine).
  std::vector<Operation> Operations(bool stopAndStart, const AddressSteps& steps) {
    // The fixture's sink is passed as IUnknown through its IAutoEventCallback interface. The raw
    // pointer is captured by value in the lambdas that register it, so sink_ must outlive the
    // tables.
    IUnknown* sink = static_cast<IAutoEventCallback*>(sink_.get());
    // The sentence is built once per table and captured by value in slot 105, so each worker sends
    // its own copy of the same text.
    const std::string nmea = NmeaSentence("GPRMC,120000.000,A,5333.420,N,01315.669,E,0.00,0.00,100216,,");
    const std::u16string sentence(nmea.begin(), nmea.end());
    // Each lambda puts what the engine hands out into a local owner, which releases it when the
    // lambda returns. The objects the engine shares with its tick are read first.
    std::vector<Operation> all = {
        {7, "SystemGetSettings", [](GPSCore& e, WorkerArguments&) {
           OutObject<ISystemSettingsObject> out;
           return e.SystemGetSettings(out.out());
         }},
        {8, "SystemSetSettings", [](GPSCore& e, WorkerArguments& w) { return e.SystemSetSettings(w.systemSettings.get()); }},
        {9, "SystemGetDefaultSettings", [](GPSCore& e, WorkerArguments&) {
           OutObject<ISystemSettingsObject> out;
           return e.SystemGetDefaultSettings(out.out());
         }},
        {10, "Start", [](GPSCore& e, WorkerArguments&) {
           OutText result;
           // Start is called on the running engine with the same settings path the test uses; its
           // result text is freed by OutText.
           return e.Start(Typed(u"\\settings"), nullptr, result.out());
         }},
        {11, "GetNumberOfMapsLoaded", [](GPSCore& e, WorkerArguments&) {
           SHORT count = 0;
           return e.GetNumberOfMapsLoaded(&count);
         }},
        {12, "GetNearestIntersectionLocation", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IIntersectionObject> out;
           return e.GetNearestIntersectionLocation(w.here.get(), out.out());
         }},
        {14, "SystemGetVersion", [](GPSCore& e, WorkerArguments&) {
           OutText out;
           return e.SystemGetVersion(out.out());
         }},
        {15, "SystemGetCopyright", [](GPSCore& e, WorkerArguments&) {
           OutText out;
           return e.SystemGetCopyright(out.out());
         }},
        {16, "VirtualGet", [](GPSCore& e, WorkerArguments&) {
           OutObject<IVirtualObject> out;
           // The read comes after the call whether it succeeded or not; ReadVirtual skips a null
           // object.
           const HRESULT hr = e.VirtualGet(out.out());
           ReadVirtual(out.get());
           return hr;
         }},
        {17, "VirtualSet", [](GPSCore& e, WorkerArguments& w) { return e.VirtualSet(w.here.get(), 0); }},
        {18, "WhereAmI", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IWhereAmIObject> out;
           return e.WhereAmI(w.NextMode(), out.out());
         }},
        {19, "VirtualForward", [](GPSCore& e, WorkerArguments&) {
           OutText out;
           return e.VirtualForward(out.out());
         }},
        {20, "VirtualTurnLeft", [](GPSCore& e, WorkerArguments&) {
           OutText out;
           return e.VirtualTurnLeft(out.out());
         }},
        {21, "VirtualTurnRight", [](GPSCore& e, WorkerArguments&) {
           OutText out;
           return e.VirtualTurnRight(out.out());
         }},
        {22, "VirtualBackup", [](GPSCore& e, WorkerArguments&) {
           OutText out;
           return e.VirtualBackup(out.out());
         }},
        {23, "GetNearestIntersection", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IIntersectionObject> out;
           return e.GetNearestIntersection(w.NextMode(), out.out());
         }},
        {24, "GetNextIntersectionAhead", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IIntersectionObject> out;
           return e.GetNextIntersectionAhead(w.NextMode(), out.out());
         }},
        {25, "FindAvailableMaps", [](GPSCore& e, WorkerArguments&) {
           OutList out;
           return e.FindAvailableMaps(Typed(u"Neu"), out.out());
         }},
        {26, "GPSGetSettings", [](GPSCore& e, WorkerArguments&) {
           OutObject<IGPSSettingsObject> out;
           return e.GPSGetSettings(out.out());
         }},
        {27, "GPSGetDefaultSettings", [](GPSCore& e, WorkerArguments&) {
           OutObject<IGPSSettingsObject> out;
           return e.GPSGetDefaultSettings(out.out());
         }},
        {28, "GPSSetSettings", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL opened = VARIANT_FALSE;
           // The worker's settings object was fetched in MakeArguments, so the engine is given
           // back settings it handed out. opened is not checked.
           return e.GPSSetSettings(w.receiverSettings.get(), &opened);
         }},
        {29, "GPSStartRecording", [](GPSCore& e, WorkerArguments& w) { return e.GPSStartRecording(Typed(w.recordingFile)); }},
        {30, "GPSStopRecording", [](GPSCore& e, WorkerArguments&) { return e.GPSStopRecording(); }},
        {31, "GPSGetStatus", [](GPSCore& e, WorkerArguments&) {
           OutObject<IGPSStatusObject> out;
           return e.GPSGetStatus(out.out());
         }},
        {32, "GPSGet", [](GPSCore& e, WorkerArguments&) {
           OutObject<IGPSObject> out;
           const HRESULT hr = e.GPSGet(out.out());
           ReadGPS(out.get());
           return hr;
         }},
        {33, "GPSForcePoll", [](GPSCore& e, WorkerArguments&) {
           VARIANT_BOOL read = VARIANT_FALSE;
           return e.GPSForcePoll(&read);
         }},
        {34, "DestinationGet", [](GPSCore& e, WorkerArguments&) {
           OutObject<IDestinationObject> out;
           return e.DestinationGet(out.out());
         }},
        {35, "DestinationSetByLocation", [](GPSCore& e, WorkerArguments& w) { return e.DestinationSetByLocation(w.there.get()); }},
        {36, "GetHeading", [](GPSCore& e, WorkerArguments& w) {
           OutText out;
           // Both the mode and the format turn over with calls, so over a run a worker asks for
           // the heading in each mode and in both the compass and the degrees form.
           return e.GetHeading(w.NextMode(), (w.calls & 2) != 0 ? HeadingCompass : HeadingDegrees, out.out());
         }},
        {37, "GetHeadingDegrees", [](GPSCore& e, WorkerArguments& w) {
           SHORT heading = 0;
           return e.GetHeadingDegrees(w.NextMode(), &heading);
         }},
        {38, "GetLocation", [](GPSCore& e, WorkerArguments& w) {
           OutObject<ILocationObject> out;
           const HRESULT hr = e.GetLocation(w.NextMode(), out.out());
           ReadLocation(out.get());
           return hr;
         }},
        {39, "IsHeadingValid", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL valid = VARIANT_FALSE;
           return e.IsHeadingValid(w.NextMode(), &valid);
         }},
        {40, "POIGetCategories", [](GPSCore& e, WorkerArguments&) {
           OutList out;
           return e.POIGetCategories(out.out());
         }},
        {41, "POIGetSubCategories", [](GPSCore& e, WorkerArguments& w) {
           OutList out;
           return e.POIGetSubCategories(w.category.get(), out.out());
         }},
        {42, "POIsFindNearestByLocation", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IPOIObject> out;
           LONG count = 0;
           return e.POIsFindNearestByLocation(w.here.get(), out.out(), &count);
         }},
        {43, "POIGetNumberOfCommercialFilesLoaded", [](GPSCore& e, WorkerArguments&) {
           LONG count = 0;
           return e.POIGetNumberOfCommercialFilesLoaded(&count);
         }},
        {44, "POIsGetNumberOfUser", [](GPSCore& e, WorkerArguments&) {
           LONG count = 0;
           return e.POIsGetNumberOfUser(&count);
         }},
        {45, "POIGet", [](GPSCore& e, WorkerArguments&) {
           OutObject<IPOIObject> out;
           // Index 0 of the last POI search; which POI that is depends on the search another
           // operation made last.
           const HRESULT hr = e.POIGet(0, out.out());
           ReadPOI(out.get());
           return hr;
         }},
        {46, "POIsFindByLocation", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IPOIObject> out;
           LONG count = 0;
           // Each search is marked new before the call, so the worker's searches do not depend on
           // its earlier ones.
           w.poiSearch->SetNewSearch(VARIANT_TRUE);
           return e.POIsFindByLocation(w.here.get(), w.poiSearch.get(), out.out(), &count);
         }},
        {47, "POICreateUser", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IPOIObject> out;
           return e.POICreateUser(w.there.get(), out.out());
         }},
        {48, "POIGetUserNext", [](GPSCore& e, WorkerArguments&) {
           OutObject<IPOIObject> out;
           return e.POIGetUserNext(0, out.out());
         }},
        {49, "POIsFindNearest", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IPOIObject> out;
           LONG count = 0;
           const HRESULT hr = e.POIsFindNearest(w.NextMode(), out.out(), &count);
           ReadPOI(out.get());
           return hr;
         }},
        {50, "POIsFind", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IPOIObject> out;
           LONG count = 0;
           w.poiSearch->SetNewSearch(VARIANT_TRUE);
           return e.POIsFind(w.NextMode(), w.poiSearch.get(), out.out(), &count);
         }},
        {51, "GetDistanceAndHeading", [](GPSCore& e, WorkerArguments& w) {
           OutText out;
           return e.GetDistanceAndHeading(w.NextMode(), w.there.get(), out.out());
         }},
        {52, "POIDelete", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL deleted = VARIANT_FALSE;
           // Deletes the worker's stored point, which slot 125 stores again. Between the two,
           // POIUpdate, POIGetUser and POIGetMediaFile may find no point and fail; the failures
           // are only counted.
           return e.POIDelete(w.point.get(), &deleted);
         }},
        {53, "POIUpdate", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL modified = VARIANT_FALSE;
           return e.POIUpdate(w.point.get(), &modified);
         }},
        {54, "DestinationClear", [](GPSCore& e, WorkerArguments&) { return e.DestinationClear(); }},
        {55, "GetLastAutomaticEvent", [](GPSCore& e, WorkerArguments&) {
           OutObject<IAutomaticEventObject> out;
           const HRESULT hr = e.GetLastAutomaticEvent(out.out());
           ReadEvent(out.get());
           return hr;
         }},
        {56, "GetLastTenAutomaticEvents", [](GPSCore& e, WorkerArguments&) {
           OutList out;
           const HRESULT hr = e.GetLastTenAutomaticEvents(out.out());
           ReadEvent(out.ObjectAt<IAutomaticEventObject>(0).get());
           return hr;
         }},
        {57, "SystemGetCurrentMode", [](GPSCore& e, WorkerArguments&) {
           Mode mode = GPSMode;
           return e.SystemGetCurrentMode(&mode);
         }},
        {58, "SystemSetCurrentMode", [](GPSCore& e, WorkerArguments& w) { return e.SystemSetCurrentMode(w.NextMode()); }},
        {59, "LookaroundGetSettings", [](GPSCore& e, WorkerArguments&) {
           OutObject<ILookaroundSettingsObject> out;
           return e.LookaroundGetSettings(out.out());
         }},
        {60, "LookaroundGetDefaultSettings", [](GPSCore& e, WorkerArguments&) {
           OutObject<ILookaroundSettingsObject> out;
           return e.LookaroundGetDefaultSettings(out.out());
         }},
        {61, "LookaroundSetSettings", [](GPSCore& e, WorkerArguments& w) { return e.LookaroundSetSettings(w.lookaroundSettings.get()); }},
        // Polling goes back on at once, so that the walk goes on.
        {62, "GPSTurnOffAutomaticPolling", [](GPSCore& e, WorkerArguments&) {
           // The HRESULT returned is the turn-off's; the turn-on's answer is ignored.
           const HRESULT hr = e.GPSTurnOffAutomaticPolling();
           e.GPSTurnOnAutomaticPolling();
           return hr;
         }},
        {63, "RegisterUIAutoEventCallback", [sink](GPSCore& e, WorkerArguments&) { return e.RegisterUIAutoEventCallback(sink); }},
        {64, "EngageUIAutoLookaroundEvents", [](GPSCore& e, WorkerArguments&) { return e.EngageUIAutoLookaroundEvents(VARIANT_TRUE); }},
        {65, "PedometerReset", [](GPSCore& e, WorkerArguments& w) { return e.PedometerReset(w.NextMode()); }},
        {66, "PedometerGet", [](GPSCore& e, WorkerArguments& w) {
           OutText out;
           return e.PedometerGet(w.NextMode(), out.out());
         }},
        {67, "GPSGetTime", [](GPSCore& e, WorkerArguments&) {
           OutObject<IGPSTimeObject> out;
           return e.GPSGetTime(out.out());
         }},
        {68, "LoadedCountryMaps", [](GPSCore& e, WorkerArguments&) {
           SHORT count = 0;
           return e.LoadedCountryMaps(&count);
         }},
        {69, "LoadedProvincialMaps", [](GPSCore& e, WorkerArguments&) {
           SHORT count = 0;
           return e.LoadedProvincialMaps(&count);
         }},
        {70, "LoadedStateMaps", [](GPSCore& e, WorkerArguments&) {
           SHORT count = 0;
           return e.LoadedStateMaps(&count);
         }},
        {71, "LoadedRegionalMaps", [](GPSCore& e, WorkerArguments&) {
           SHORT count = 0;
           return e.LoadedRegionalMaps(&count);
         }},
        {72, "SystemSetMapMemoryAllocated", [](GPSCore& e, WorkerArguments&) { return e.SystemSetMapMemoryAllocated(2000); }},
        {73, "GPSFindAvailableBluetoothDevices", [](GPSCore& e, WorkerArguments&) {
           OutList out;
           return e.GPSFindAvailableBluetoothDevices(out.out());
         }},
        {74, "POIsGetNumberFoundFromPreviousSearch", [](GPSCore& e, WorkerArguments&) {
           LONG count = 0;
           return e.POIsGetNumberFoundFromPreviousSearch(&count);
         }},
        {75, "RouteGetSettings", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IRouteSettingsObject> out;
           return e.RouteGetSettings(w.NextMode(), out.out());
         }},
        {76, "RouteGetDefaultSettings", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IRouteSettingsObject> out;
           return e.RouteGetDefaultSettings(w.NextMode(), out.out());
         }},
        {77, "RouteSetSettings", [](GPSCore& e, WorkerArguments& w) {
           const Mode mode = w.NextMode();
           // The mode is taken once into a local, so the settings object and the mode passed
           // belong to the same mode.
           return e.RouteSetSettings(mode, w.routeSettings[mode].get());
         }},
        {78, "RouteSet", [](GPSCore& e, WorkerArguments& w) { return e.RouteSet(w.route.get()); }},
        {79, "RouteGet", [](GPSCore& e, WorkerArguments&) {
           OutObject<IRouteObject> out;
           const HRESULT hr = e.RouteGet(out.out());
           ReadRoute(out.get());
           return hr;
         }},
        {80, "RouteClose", [](GPSCore& e, WorkerArguments&) { return e.RouteClose(); }},
        {81, "RouteReverse", [](GPSCore& e, WorkerArguments&) {
           VARIANT_BOOL reversed = VARIANT_FALSE;
           return e.RouteReverse(&reversed);
         }},
        {82, "RouteVirtualExploreForward", [](GPSCore& e, WorkerArguments&) {
           OutObject<IWaypointObject> waypoint;
           OutText text;
           const HRESULT hr = e.RouteVirtualExploreForward(WaypointModeAll, waypoint.out(), text.out());
           ReadWaypoint(waypoint.get());
           return hr;
         }},
        {83, "RouteVirtualExploreBackward", [](GPSCore& e, WorkerArguments&) {
           OutObject<IWaypointObject> waypoint;
           OutText text;
           return e.RouteVirtualExploreBackward(WaypointModeAll, waypoint.out(), text.out());
         }},
        {84, "RouteCreateAutomatic", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL created = VARIANT_FALSE;
           // The worker's own configuration object; the mode alternates, so routes are created
           // from both the receiver's and the virtual position.
           return e.RouteCreateAutomatic(w.NextMode(), w.routeConfiguration.get(), &created);
         }},
        {85, "RouteRecalculate", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL recalculated = VARIANT_FALSE;
           return e.RouteRecalculate(w.NextMode(), &recalculated);
         }},
        {86, "DestinationSetByAddress", [](GPSCore& e, WorkerArguments& w) { return e.DestinationSetByAddress(w.address.get()); }},
        {87, "RouteFollow", [](GPSCore& e, WorkerArguments&) {
           OutText text;
           VARIANT_BOOL following = VARIANT_FALSE;
           return e.RouteFollow(text.out(), &following);
         }},
        {88, "GetDistanceAndHeadingAndName", [](GPSCore& e, WorkerArguments& w) {
           OutText out;
           return e.GetDistanceAndHeadingAndName(w.NextMode(), w.there.get(), w.description.get(), out.out());
         }},
        {89, "GPSForceLocation", [](GPSCore& e, WorkerArguments& w) { return e.GPSForceLocation(w.here.get(), 90); }},
        {90, "DestinationWhereIs", [](GPSCore& e, WorkerArguments& w) {
           OutText out;
           return e.DestinationWhereIs(w.NextMode(), w.description.get(), out.out());
         }},
        {91, "RouteActive", [](GPSCore& e, WorkerArguments&) {
           VARIANT_BOOL active = VARIANT_FALSE;
           return e.RouteActive(&active);
         }},
        {92, "EnableHistoryOfAutomaticEvents", [](GPSCore& e, WorkerArguments& w) {
           // calls even gives VARIANT_FALSE and odd gives VARIANT_TRUE, so the history is turned
           // off and on in turn.
           return e.EnableHistoryOfAutomaticEvents((w.calls++ & 1) != 0 ? VARIANT_TRUE : VARIANT_FALSE);
         }},
        {93, "TalkingLightsDatabaseLoad", [](GPSCore& e, WorkerArguments&) {
           LONG loaded = 0;
           return e.TalkingLightsDatabaseLoad(Typed(u"\\Storage Card\\lights.db"), &loaded);
         }},
        {94, "TalkingLightsDatabaseClose", [](GPSCore& e, WorkerArguments&) { return e.TalkingLightsDatabaseClose(); }},
        {95, "TalkingLightsGetNumberOfActiveLights", [](GPSCore& e, WorkerArguments&) {
           LONG count = 0;
           return e.TalkingLightsGetNumberOfActiveLights(&count);
         }},
        {96, "TalkingLightsGetAllLightIds", [](GPSCore& e, WorkerArguments&) {
           OutList out;
           return e.TalkingLightsGetAllLightIds(out.out());
         }},
        {97, "TalkingLightsGet", [](GPSCore& e, WorkerArguments&) {
           OutObject<ITalkingLightObject> out;
           return e.TalkingLightsGet(Typed(u"light 1"), out.out());
         }},
        {98, "TalkingLightsAddOrUpdate", [](GPSCore& e, WorkerArguments& w) {
           LONG result = 0;
           return e.TalkingLightsAddOrUpdate(w.light.get(), &result);
         }},
        {99, "TalkingLightsDelete", [](GPSCore& e, WorkerArguments& w) {
           LONG result = 0;
           return e.TalkingLightsDelete(w.light.get(), &result);
         }},
        {100, "TalkingLightsGetNearest", [](GPSCore& e, WorkerArguments&) {
           OutObject<ITalkingLightObject> out;
           return e.TalkingLightsGetNearest(out.out());
         }},
        {101, "TalkingLightsGetMinAmplitudePercentage", [](GPSCore& e, WorkerArguments&) {
           SHORT percentage = 0;
           return e.TalkingLightsGetMinAmplitudePercentage(&percentage);
         }},
        {102, "TalkingLightsSetMinAmplitudePercentage", [](GPSCore& e, WorkerArguments&) {
           return e.TalkingLightsSetMinAmplitudePercentage(50);
         }},
        {103, "VirtualSetToMap", [](GPSCore& e, WorkerArguments&) { return e.VirtualSetToMap(Typed(u"Neubrandenburg")); }},
        {104, "POIGetLastLookaroundFound", [](GPSCore& e, WorkerArguments&) {
           OutObject<IPOIObject> out;
           const HRESULT hr = e.POIGetLastLookaroundFound(out.out());
           ReadPOI(out.get());
           return hr;
         }},
        {105, "GPSExternalNmeaDataUpdate", [sentence](GPSCore& e, WorkerArguments&) {
           return e.GPSExternalNmeaDataUpdate(Typed(sentence));
         }},
        {106, "GPSSetHeading", [](GPSCore& e, WorkerArguments&) { return e.GPSSetHeading(45); }},
        {107, "SystemSetTestMode", [](GPSCore& e, WorkerArguments&) { return e.SystemSetTestMode(VARIANT_FALSE); }},
        {108, "TalkingLightsSyncGPSLocation", [](GPSCore& e, WorkerArguments&) { return e.TalkingLightsSyncGPSLocation(VARIANT_FALSE); }},
        {109, "TalkingLightsIsSyncingGPSLocation", [](GPSCore& e, WorkerArguments&) {
           VARIANT_BOOL syncing = VARIANT_FALSE;
           return e.TalkingLightsIsSyncingGPSLocation(&syncing);
         }},
        {110, "GPSCalibrateInertialReceiver", [](GPSCore& e, WorkerArguments&) {
           VARIANT_BOOL calibrated = VARIANT_FALSE;
           return e.GPSCalibrateInertialReceiver(&calibrated);
         }},
        {111, "GPSTurnOnAutomaticPolling", [](GPSCore& e, WorkerArguments&) { return e.GPSTurnOnAutomaticPolling(); }},
        {112, "SystemSetResources", [](GPSCore& e, WorkerArguments&) {
           VARIANT_BOOL loaded = VARIANT_FALSE;
           return e.SystemSetResources(Typed(vov::Utility::DefaultLanguageLibraryPath()), &loaded);
         }},
        {113, "RouteSetCurrentToNextWaypointNearestLocation", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IWaypointObject> out;
           return e.RouteSetCurrentToNextWaypointNearestLocation(w.there.get(), out.out());
         }},
        {114, "GPSInsertAnnotationIntoRecording", [](GPSCore& e, WorkerArguments&) {
           return e.GPSInsertAnnotationIntoRecording(Typed(u"a note"));
         }},
        {115, "SystemSetPOICachePagesAllocatedSQL", [](GPSCore& e, WorkerArguments&) { return e.SystemSetPOICachePagesAllocatedSQL(10); }},
        {116, "SystemSetPOIMemoryAllocatedRME", [](GPSCore& e, WorkerArguments&) { return e.SystemSetPOIMemoryAllocatedRME(768); }},
        {117, "SystemSetPOIMemoryAllocatedSQL", [](GPSCore& e, WorkerArguments&) { return e.SystemSetPOIMemoryAllocatedSQL(1000); }},
        {118, "POIGetLastSearchDistanceDescription", [](GPSCore& e, WorkerArguments&) {
           OutText out;
           return e.POIGetLastSearchDistanceDescription(out.out());
         }},
        {119, "POIGetLastSearchExceededMaxDistance", [](GPSCore& e, WorkerArguments&) {
           VARIANT_BOOL exceeded = VARIANT_FALSE;
           return e.POIGetLastSearchExceededMaxDistance(&exceeded);
         }},
        {123, "POIGetAllCategories", [](GPSCore& e, WorkerArguments& w) {
           OutList out;
           return e.POIGetAllCategories(out.out(), (w.calls++ & 1) != 0 ? VARIANT_TRUE : VARIANT_FALSE);
         }},
        {124, "POIGetAllSubCategories", [](GPSCore& e, WorkerArguments& w) {
           OutList out;
           return e.POIGetAllSubCategories(w.category.get(), VARIANT_FALSE, out.out());
         }},
        {125, "POIAdd", [](GPSCore& e, WorkerArguments& w) {
           IPOIObject* point = w.point.get();
           VARIANT_BOOL added = VARIANT_FALSE;
           return e.POIAdd(&point, &added);
         }},
        {126, "WhereAmIAtLocation", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IWhereAmIObject> out;
           return e.WhereAmIAtLocation(w.there.get(), 180, out.out());
         }},
        {127, "DestinationSetByPOI", [](GPSCore& e, WorkerArguments& w) { return e.DestinationSetByPOI(w.point.get()); }},
        {128, "POIGetUser", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IPOIObject> out;
           return e.POIGetUser(w.pointKey, out.out());
         }},
        {129, "POIGetAllUserNamesAndKeys", [](GPSCore& e, WorkerArguments&) {
           OutList names;
           OutList keys;
           LONG count = 0;
           return e.POIGetAllUserNamesAndKeys(names.out(), keys.out(), &count);
         }},
        {130, "RouteSave", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL saved = VARIANT_FALSE;
           return e.RouteSave(Typed(w.routeFile), &saved);
         }},
        {131, "RouteLoad", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL loaded = VARIANT_FALSE;
           return e.RouteLoad(Typed(w.routeFile), &loaded);
         }},
        {132, "SystemSetNumberMaxMaps", [](GPSCore& e, WorkerArguments&) { return e.SystemSetNumberMaxMaps(255); }},
        {133, "SystemSetNumberMaxCommercialPOIFiles", [](GPSCore& e, WorkerArguments&) {
           return e.SystemSetNumberMaxCommercialPOIFiles(255);
         }},
        {134, "RouteSaveDirections", [](GPSCore& e, WorkerArguments& w) {
           // The worker's directions name goes in as an in-out BSTR held by OutText, which frees
           // whatever string it holds after the call.
           OutText file;
           *file.out() = SysAllocStringLen(w.directionsFile.data(), static_cast<UINT>(w.directionsFile.size()));
           VARIANT_BOOL saved = VARIANT_FALSE;
           return e.RouteSaveDirections(WaypointModeAll, VARIANT_TRUE, file.out(), &saved);
         }},
        {135, "RouteVirtualExploreSet", [](GPSCore& e, WorkerArguments&) {
           OutObject<IWaypointObject> waypoint;
           OutText text;
           return e.RouteVirtualExploreSet(2, waypoint.out(), text.out());
         }},
        {136, "RouteVirtualExploreSetEnd", [](GPSCore& e, WorkerArguments&) {
           OutObject<IWaypointObject> waypoint;
           OutText text;
           return e.RouteVirtualExploreSetEnd(waypoint.out(), text.out());
         }},
        {137, "RouteVirtualExploreSetStart", [](GPSCore& e, WorkerArguments&) {
           OutObject<IWaypointObject> waypoint;
           OutText text;
           return e.RouteVirtualExploreSetStart(waypoint.out(), text.out());
         }},
        {138, "AddressFindMapsForCitySearch", [](GPSCore& e, WorkerArguments&) {
           OutList out;
           LONG count = 0;
           return e.AddressFindMapsForCitySearch(Typed(u""), out.out(), &count);
         }},
        {139, "AddressFindMapsForPostalSearch", [](GPSCore& e, WorkerArguments&) {
           OutList out;
           LONG count = 0;
           return e.AddressFindMapsForPostalSearch(Typed(u""), out.out(), &count);
         }},
        {140, "AddressFindCity", [steps](GPSCore& e, WorkerArguments& w) {
           OutList out;
           LONG count = 0;
           w.addressSearch->SetStartsWith(VARIANT_TRUE);
           // Only the first three characters of the city are searched, with starts-with. A city
           // "Abcdef" is searched as "Abc"; substr takes a shorter name whole.
           w.addressSearch->SetSearchName(Typed(steps.city.substr(0, 3)));
           return e.AddressFindCity(Typed(steps.cityMap), w.addressSearch.get(), out.out(), &count);
         }},
        {141, "AddressFindStreet", [steps](GPSCore& e, WorkerArguments& w) {
           OutList out;
           LONG count = 0;
           // steps.cityIndex was captured by value when the table was built, after RunAddressSteps
           // set it.
           w.addressSearch->SetLastSearchIndex(steps.cityIndex);
           w.addressSearch->SetSearchName(Typed(steps.street));
           return e.AddressFindStreet(w.addressSearch.get(), out.out(), &count);
         }},
        {142, "AddressFindStreetAddress", [steps](GPSCore& e, WorkerArguments& w) {
           OutList out;
           LONG count = 0;
           w.addressSearch->SetStreetAddressNumber(Typed(steps.number));
           return e.AddressFindStreetAddress(w.addressSearch.get(), out.out(), &count);
         }},
        {143, "AddressGet", [steps](GPSCore& e, WorkerArguments& w) {
           OutObject<IAddressObject> out;
           VARIANT_BOOL found = VARIANT_FALSE;
           w.addressSearch->SetLastSearchIndex(0);
           w.addressSearch->SetStreetAddressNumber(Typed(steps.entry));
           return e.AddressGet(w.addressSearch.get(), out.out(), &found);
         }},
        {144, "AddressGetCrossStreets", [](GPSCore& e, WorkerArguments& w) {
           OutList out;
           LONG count = 0;
           return e.AddressGetCrossStreets(w.addressSearch.get(), VARIANT_FALSE, out.out(), &count);
         }},
        {145, "POIGetLastSearchDescriptions", [](GPSCore& e, WorkerArguments& w) {
           OutList out;
           LONG count = 0;
           return e.POIGetLastSearchDescriptions(w.NextMode(), w.poiDescription.get(), out.out(), &count);
         }},
        {146, "LookaroundGetUrgencyReportingLevel", [](GPSCore& e, WorkerArguments&) {
           UrgencyLevel level = UrgencyLow;
           return e.LookaroundGetUrgencyReportingLevel(&level);
         }},
        {147, "LookaroundSetUrgencyReportingLevel", [](GPSCore& e, WorkerArguments&) {
           return e.LookaroundSetUrgencyReportingLevel(UrgencyLow);
         }},
        {148, "AddressFindPostal", [steps](GPSCore& e, WorkerArguments& w) {
           OutList out;
           LONG count = 0;
           w.addressSearch->SetStartsWith(VARIANT_TRUE);
           // A postal search for codes starting with "1" in the first postal map.
           w.addressSearch->SetSearchName(Typed(u"1"));
           return e.AddressFindPostal(Typed(steps.postalMap), w.addressSearch.get(), out.out(), &count);
         }},
        {149, "GPSSetMinSpeedForHeadingAveraging", [](GPSCore& e, WorkerArguments&) {
           return e.GPSSetMinSpeedForHeadingAveraging(0.8);
         }},
        {150, "GPSGetMinSpeedForHeadingAveraging", [](GPSCore& e, WorkerArguments&) {
           double knots = 0.0;
           return e.GPSGetMinSpeedForHeadingAveraging(&knots);
         }},
        {151, "POIGetMediaFile", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL written = VARIANT_FALSE;
           // The media file is asked of the worker's point and copied to the worker's own media
           // path, so no two workers write one file.
           return e.POIGetMediaFile(w.point.get(), Typed(u"sound.wav"), Typed(w.mediaCopy), &written);
         }},
        {152, "POIGetUserNextFreeKey", [](GPSCore& e, WorkerArguments&) {
           LONG key = 0;
           return e.POIGetUserNextFreeKey(&key);
         }},
        {153, "POIVaccuumUserDatabase", [](GPSCore& e, WorkerArguments&) {
           OutText out;
           return e.POIVaccuumUserDatabase(out.out());
         }},
        {154, "RouteGetWaypointDescription", [](GPSCore& e, WorkerArguments& w) {
           OutText out;
           return e.RouteGetWaypointDescription(w.waypoint.get(), w.waypointConfiguration.get(), out.out());
         }},
        {155, "RouteIsOptimized", [](GPSCore& e, WorkerArguments&) {
           VARIANT_BOOL optimized = VARIANT_FALSE;
           return e.RouteIsOptimized(&optimized);
         }},
        {156, "RouteRecalculateOriginal", [](GPSCore& e, WorkerArguments&) {
           VARIANT_BOOL recalculated = VARIANT_FALSE;
           return e.RouteRecalculateOriginal(&recalculated);
         }},
        {157, "RoutePercentComplete", [](GPSCore& e, WorkerArguments& w) {
           SHORT percent = 0;
           return e.RoutePercentComplete(w.NextMode(), &percent);
         }},
        {158, "RouteGetETA", [](GPSCore& e, WorkerArguments& w) {
           OutText out;
           return e.RouteGetETA(w.NextMode(), w.waypoint.get(), out.out());
         }},
        {159, "POIAddTag", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL added = VARIANT_FALSE;
           return e.POIAddTag(w.subcategory.get(), Typed(u"bench"), &added);
         }},
        {160, "POIGetTags", [](GPSCore& e, WorkerArguments& w) {
           OutList out;
           SHORT count = 0;
           return e.POIGetTags(w.subcategory.get(), out.out(), &count);
         }},
        {161, "HistoryGetList", [](GPSCore& e, WorkerArguments& w) {
           OutList out;
           SHORT count = 0;
           return e.HistoryGetList(w.NextMode(), out.out(), &count);
         }},
        {162, "HistoryGetItem", [](GPSCore& e, WorkerArguments&) {
           OutObject<ILocationObject> out;
           return e.HistoryGetItem(0, out.out());
         }},
        {163, "FavoritesGetList", [](GPSCore& e, WorkerArguments& w) {
           OutList out;
           SHORT count = 0;
           return e.FavoritesGetList(w.NextMode(), out.out(), &count);
         }},
        {164, "FavoritesGetItem", [](GPSCore& e, WorkerArguments&) {
           OutObject<IPOIObject> out;
           return e.FavoritesGetItem(0, out.out());
         }},
        {165, "FavoritesAddLocation", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL added = VARIANT_FALSE;
           return e.FavoritesAddLocation(w.there.get(), &added);
         }},
        {166, "FavoritesAddAddress", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL added = VARIANT_FALSE;
           return e.FavoritesAddAddress(w.address.get(), &added);
         }},
        {167, "FavoritesAddPOI", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL added = VARIANT_FALSE;
           return e.FavoritesAddPOI(w.point.get(), &added);
         }},
        {168, "FavoritesGetCount", [](GPSCore& e, WorkerArguments&) {
           SHORT count = 0;
           return e.FavoritesGetCount(&count);
         }},
        {169, "AnnotationsGetList", [](GPSCore& e, WorkerArguments& w) {
           OutList out;
           SHORT count = 0;
           return e.AnnotationsGetList(w.NextMode(), out.out(), &count);
         }},
        {170, "AnnotationsGetItem", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IPOIObject> out;
           OutText text;
           return e.AnnotationsGetItem(w.NextMode(), 0, out.out(), text.out());
         }},
        {171, "AnnotationsAdd", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL added = VARIANT_FALSE;
           return e.AnnotationsAdd(w.annotation.get(), &added);
         }},
        {172, "AnnotationsGetCount", [](GPSCore& e, WorkerArguments&) {
           SHORT count = 0;
           return e.AnnotationsGetCount(&count);
         }},
        {173, "POICreate", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IPOIObject> out;
           return e.POICreate(w.NextMode(), (w.calls & 2) != 0 ? POICreationAnnotation : POICreationUserPOI, out.out());
         }},
        {174, "AnnotationsIsNear", [](GPSCore& e, WorkerArguments& w) {
           VARIANT_BOOL near = VARIANT_FALSE;
           return e.AnnotationsIsNear(w.NextMode(), &near);
         }},
        {175, "VirtualSetByAddress", [](GPSCore& e, WorkerArguments& w) { return e.VirtualSetByAddress(w.address.get()); }},
        {176, "VirtualSetByPOI", [](GPSCore& e, WorkerArguments& w) { return e.VirtualSetByPOI(w.point.get()); }},
        {177, "VirtualSetHeading", [](GPSCore& e, WorkerArguments&) { return e.VirtualSetHeading(90); }},
        {178, "VirtualSetImpliedHeading", [](GPSCore& e, WorkerArguments&) { return e.VirtualSetImpliedHeading(270); }},
        {179, "VirtualCrossStreet", [](GPSCore& e, WorkerArguments&) {
           OutText out;
           return e.VirtualCrossStreet(out.out());
         }},
        {180, "SystemMapsPOIsLoad", [](GPSCore& e, WorkerArguments&) {
           SHORT loaded = 0;
           return e.SystemMapsPOIsLoad(&loaded);
         }},
        // The maps come back at once, so that the others work on a map.
        {181, "SystemMapsPOIsUnLoad", [](GPSCore& e, WorkerArguments&) {
           const HRESULT hr = e.SystemMapsPOIsUnLoad();
           SHORT loaded = 0;
           e.SystemMapsPOIsLoad(&loaded);
           return hr;
         }},
        {182, "SystemProprietaryFeatures", [](GPSCore& e, WorkerArguments& w) {
           return e.SystemProprietaryFeatures((w.calls++ & 1) != 0 ? VARIANT_TRUE : VARIANT_FALSE);
         }},
        {183, "SystemUsingWinCE42", [](GPSCore& e, WorkerArguments&) { return e.SystemUsingWinCE42(VARIANT_FALSE); }},
        {184, "VirtualGetOnStreetMessage", [](GPSCore& e, WorkerArguments&) {
           OutText out;
           return e.VirtualGetOnStreetMessage(out.out());
         }},
        {185, "AddressGetCurrentMapCityPostal", [](GPSCore& e, WorkerArguments& w) {
           OutObject<IWhereAmIObject> out;
           return e.AddressGetCurrentMapCityPostal(w.NextMode(), out.out());
         }},
    };
    // Appended last, so worker 0's table has 176 entries against 175 for the others. The entry
    // returns Stop's result and ignores the answers of the Start, the polling and the callback.
    if (stopAndStart) {
      // A stop and a start, as a user program that closes and reopens the
      // engine does it: polling and the callback come back too.
      all.push_back({13, "Stop", [sink](GPSCore& e, WorkerArguments&) {
                       const HRESULT hr = e.Stop();
                       OutText result;
                       e.Start(Typed(u"\\settings"), nullptr, result.out());
                       e.GPSTurnOnAutomaticPolling();
                       e.RegisterUIAutoEventCallback(sink);
                       return hr;
                     }});
    }
    return all;
  }
};

// Every operation from four threads at once, each worker through its whole
// table the run's number of rounds, while the demo walk is replayed: no race,
// no deadlock, every operation called by every worker each round, and the
// engine answers afterwards.
TEST_F(EngineThreads, EveryOperationFromFourThreadsAtOnceWhileTheWalkIsReplayed) {
  // Read once; the workers and the final count both use it.
  const long rounds = RunRounds();
  // ASSERT_NO_FATAL_FAILURE ends the test if the helper's own assertions failed. The trace is the
  // walk written in SetUp, and the address data is loaded for the searches.
  ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.trace = u"\\walk.trc", .addresses = true}));
  AddressSteps steps = FindAddressSteps();
  // Without a city map or a street, the address steps have nothing to search, so the test stops
  // before any worker is made.
  ASSERT_FALSE(steps.cityMap.empty()) << "no map for the city search";
  ASSERT_FALSE(steps.street.empty()) << "no street at the walk's start";

  std::array<WorkerArguments, kWorkers> arguments;
  std::vector<std::vector<Operation>> tables;
  for (int i = 0; i < kWorkers; ++i) {
    // Each worker's arguments and then its table are made in turn, so a table captures steps as
    // RunAddressSteps left them. Only worker 0's table gets Stop.
    ASSERT_NO_FATAL_FAILURE(MakeArguments(arguments[static_cast<std::size_t>(i)], i, steps));
    tables.push_back(Operations(i == 0, steps));
  }
  ASSERT_NE(arguments[0].address, nullptr);
  // Slots 7 to 185 make 179, less the three from 120 to 122, so 176 are expected.
  std::set<int> expected;
  for (int slot = 7; slot <= 185; ++slot) {
    if (slot < 120 || slot > 122) expected.insert(slot);
  }
  std::set<int> tabled;
  // Compared as sets with worker 0's table, the one that holds Stop; the other tables hold the
  // same entries without slot 13.
  for (const Operation& operation : tables[0]) tabled.insert(operation.slot);
  ASSERT_EQ(tabled, expected) << "the table misses an operation";

  std::map<int, const char*> names;
  // Names come from worker 0's table because only it holds slot 13.
  for (const Operation& operation : tables[0]) names[operation.slot] = operation.name;

  // Each operation once on its own first, timed: what a call costs without
  // waiting for the others (real time, printed).
  std::vector<std::pair<double, int>> alone;
  // Each entry runs once on the test thread with worker 0's arguments, before ticking starts, Stop
  // and the heavy ones included. So the workers begin from the state these calls leave.
  for (const Operation& operation : tables[0]) {
    const auto began = std::chrono::steady_clock::now();
    operation.call(*engine_, arguments[0]);
    alone.emplace_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), operation.slot);
  }
  // Sorted through reverse iterators, so the slowest come first and equal times order by slot.
  // With 176 entries, the five printed always exist.
  std::sort(alone.rbegin(), alone.rend());
  std::printf("slowest alone:");
  for (std::size_t k = 0; k < 5; ++k) std::printf(" %s %.3f s;", names[alone[k].second], alone[k].first);
  std::printf("\n");

  // The ticks start only now, so the timings above ran without the tick thread.
  StartTicking();

  // The calls of all workers together; the watchdog takes any change of this count as progress.
  std::atomic<long> finished{0};  // calls finished by every worker together
  std::atomic<long> virtualSeconds{0};
  // The clock: a second of virtual time at a time, never holding the
  // engine's lock, until the workers are done.
  std::atomic<bool> stopClock{false};
  // Each turn advances the virtual clock by 1000 and sleeps 2 ms of real time, so at most about
  // 500 virtual seconds pass per real second. The clock runs until all workers are joined.
  std::thread clock([&] {
    while (!stopClock.load()) {
      clock_.Advance(1000);
      ++virtualSeconds;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  std::array<WorkerRecord, kWorkers> records;
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    // i is captured by value and all else by reference. Each worker touches only its own entries
    // of the arrays, picked by i.
    workers.emplace_back([&, i] {
      // A thread of the user program joins the free-threaded apartment
      // before it calls the engine, as the engine makes server objects on it
      // (a Start does).
      const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      // Only an EXPECT, so a worker whose join failed still makes its calls and its counts still
      // add up.
      EXPECT_TRUE(SUCCEEDED(apartment));
      const std::vector<Operation>& table = tables[static_cast<std::size_t>(i)];
      WorkerArguments& w = arguments[static_cast<std::size_t>(i)];
      WorkerRecord& record = records[static_cast<std::size_t>(i)];
      // The order starts as 0 to n-1 and is shuffled in place each round. Each shuffle goes on
      // from the last round's order and the generator's state, so the rounds differ.
      std::vector<std::size_t> order(table.size());
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
      // Seeds 1000 to 1003 give each worker an order of its own that repeats from run to run.
      std::mt19937 shuffle(1000u + static_cast<unsigned>(i));
      for (long round = 0; round < rounds; ++round) {
        std::shuffle(order.begin(), order.end(), shuffle);
        for (const std::size_t k : order) {
          const Operation& operation = table[k];
          // Set before the call and cleared after it. A value other than -1 seen by the watchdog
          // names the call the worker is in.
          record.operation.store(static_cast<int>(k));
          const HRESULT hr = operation.call(*engine_, w);
          record.operation.store(-1);
          ++record.callsBySlot[operation.slot];
          // A failed call is counted but fails no check: another worker may have closed the route
          // or stopped the engine.
          if (FAILED(hr)) ++record.failuresBySlot[operation.slot];
          ++record.calls;
          // Raised last, after the record is updated, so the watchdog sees progress only for
          // finished calls.
          ++finished;
        }
      }
      // Uninitialized only after a successful join. SUCCEEDED covers both S_OK and S_FALSE, and
      // each needs one CoUninitialize.
      if (SUCCEEDED(apartment)) CoUninitialize();
    });
  }

  // The watchdog: a minute without a call finished by any worker is a
  // deadlock; it names where each worker is and ends the run.
  std::atomic<bool> stopWatchdog{false};
  std::thread watchdog([&] {
    long seen = finished.load();
    auto lastProgress = std::chrono::steady_clock::now();
    while (!stopWatchdog.load()) {
      // Wakes every 200 ms. A change of the count resets the time of last progress, so a stuck run
      // aborts after about 300 checks without a change.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const long now = finished.load();
      if (now != seen) {
        seen = now;
        lastProgress = std::chrono::steady_clock::now();
        continue;
      }
      if (std::chrono::steady_clock::now() - lastProgress < kStuckAfter) continue;
      std::fprintf(stderr, "deadlock: no call finished for %lld s of real time (%ld calls before)\n",
                   static_cast<long long>(kStuckAfter.count()), now);
      for (int i = 0; i < kWorkers; ++i) {
        const int k = records[static_cast<std::size_t>(i)].operation.load();
        std::fprintf(stderr, "  worker %d is in %s\n", i,
                     k < 0 ? "no call" : tables[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)].name);
      }
      std::fflush(stderr);
      // abort ends the process at once without unwinding, since a stuck worker could never be
      // joined.
      std::abort();
    }
  });

  // The workers are joined first. The watchdog stops only then, and the clock last, so ticks stay
  // due until the last call has ended.
  for (std::thread& worker : workers) worker.join();
  stopWatchdog.store(true);
  watchdog.join();
  stopClock.store(true);
  clock.join();

  // What the workers did, and the operations that failed at every call
  // (failures are no fault here: a route closed by another worker, an engine
  // stopped by one).
  std::map<int, long> bySlot;
  std::map<int, long> failedBySlot;
  // Sums each slot's calls and failures over all workers for the summary and the count check.
  for (int i = 0; i < kWorkers; ++i) {
    const WorkerRecord& record = records[static_cast<std::size_t>(i)];
    std::printf("worker %d: %ld calls in %ld rounds\n", i, record.calls, rounds);
    for (const auto& [slot, calls] : record.callsBySlot) bySlot[slot] += calls;
    for (const auto& [slot, failures] : record.failuresBySlot) failedBySlot[slot] += failures;
  }
  for (const auto& [slot, failures] : failedBySlot) {
    // Printed only for slots whose every call failed. They are reported, not asserted.
    if (failures == bySlot[slot]) std::printf("  %s failed at each of its %ld calls\n", names[slot], failures);
  }
  // Events counts what the fixture's sink heard through the callback the operations registered.
  std::printf("%ld seconds of virtual time, %zu events heard\n", virtualSeconds.load(), sink_->Events().size());
  // Each round calls every operation of a worker's table once.
  std::map<int, long> tabledCalls;
  for (const std::vector<Operation>& table : tables) {
    // For example, with 2 rounds each slot expects 8 calls and slot 13 expects 2, since only
    // worker 0's table holds it.
    for (const Operation& operation : table) tabledCalls[operation.slot] += rounds;
  }
  for (const int slot : expected) {
    // A worker that skipped a call or stopped early leaves its slots short here.
    EXPECT_EQ(bySlot[slot], tabledCalls[slot]) << "slot " << slot << " was not called by every worker each round";
  }

  // The engine still answers after a stop and a start.
  ASSERT_EQ(engine_->Stop(), S_OK);
  OutText result;
  // Started with the same settings path, on the test thread, after all workers have ended.
  ASSERT_EQ(engine_->Start(Typed(u"\\settings"), nullptr, result.out()), S_OK);
  SHORT loaded = 0;
  ASSERT_EQ(engine_->GetNumberOfMapsLoaded(&loaded), S_OK);
  // Exactly one map is loaded after the restart.
  EXPECT_EQ(loaded, 1);
  OutObject<IWhereAmIObject> where;
  // A where-am-I at the walk's start must still find its street, as it did before the workers ran.
  ASSERT_EQ(engine_->WhereAmIAtLocation(NewLocation(kWalkStart).get(), -1, where.out()), S_OK);
  ASSERT_NE(where.get(), nullptr);
  EXPECT_FALSE(enginetest::Text(where.get(), &IWhereAmIObject::GetStreetName).empty());
  OutObject<IWhereAmIObject> here;
  EXPECT_EQ(engine_->WhereAmI(GPSMode, here.out()), S_OK);
  EXPECT_NE(here.get(), nullptr);
}

// ---- the engine's locks, one case at a time ----------------------------------------------

// Without the map engine and the database server: what each case needs is
// the engine's own locks and its tick thread.
class EngineLocks : public EngineTest {
 protected:
  // The trace file must exist and the settings must name it before the engine is made and started.
  // Ticking starts last, so each case begins with the walk playing.
  void StartWalking() {
    std::ifstream walk(DEMO_WALK_PATH, std::ios::binary);
    WriteHostFile("walk.trc", std::string(std::istreambuf_iterator<char>(walk), {}));
    WriteSettings(u"\\walk.trc");
    MakeEngine();
    Start();
    StartTicking();
  }
};

// A call that waits on the platform clock while it holds the engine's lock
// (new receiver settings give the old port a second to close) lets the
// clock go on: the tick that falls due meanwhile waits for the lock in a
// timed wait of the clock, and runs once the lock is free.
TEST_F(EngineLocks, ACallWaitingOnTheClockUnderTheLockLeavesTheTickThreadWaiting) {
  StartWalking();
  {
    // The test thread takes m_csCom itself, the recursive lock the engine's calls take, and stands
    // for an operation that holds it while it waits.
    const std::lock_guard<std::recursive_mutex> hold(engine_->m_csCom);
    Sleep(1000);  // the tick falls due and cannot have the lock
    // Checked while the lock is still held, so the tick that fell due cannot yet have run.
    EXPECT_TRUE(clock_.AwaitTimedWaits(1)) << "the tick thread does not wait on the clock for the lock";
  }
  // After the lock is let go, three ticks are run to read the walk.
  RunTicks(3);
  IGPSObject* raw = nullptr;
  ASSERT_EQ(engine_->GPSGet(&raw), S_OK);
  const Held<IGPSObject> gps(raw);
  VARIANT_BOOL fix = VARIANT_FALSE;
  ASSERT_EQ(gps->HasGPSFix(&fix), S_OK);
  EXPECT_EQ(fix, VARIANT_TRUE) << "the ticks did not read the walk after the lock was let go";
}

// Forcing a position runs a tick from the caller's thread. It takes the
// engine's locks in the order the tick thread reading the receiver takes
// them (the tick's, then the fix's): a build with ThreadSanitizer reports
// the two orders otherwise.
TEST_F(EngineLocks, AForcedPositionTakesTheLocksInTheTicksOrder) {
  // Three ticks first, so the tick thread has read the receiver and taken both locks in its order
  // before the caller's thread forces the position.
  StartWalking();
  RunTicks(3);
  ASSERT_EQ(engine_->GPSForceLocation(NewLocation(kNorthOfStart).get(), 90), S_OK);
  OutObject<ILocationObject> at;
  ASSERT_EQ(engine_->GetLocation(GPSMode, at.out()), S_OK);
  double latitude = 0.0;
  at.get()->GetLatitude(&latitude);
  // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place.
  EXPECT_DOUBLE_EQ(latitude, kNorthOfStart.latitude);
  // One more tick after the forced position, so the tick thread takes the locks again after the
  // caller's thread has taken them.
  RunTicks(1);
}

// The user program reads the virtual position the engine handed out while
// another of its threads moves it: each read sees one whole position, never
// the latitude of one with the longitude of the other.
TEST_F(EngineLocks, TheVirtualPositionIsReadWholeWhileTheEngineMovesIt) {
  // With an empty trace no walk is read and ticking is never started, so only VirtualSet moves the
  // position.
  WriteSettings(u"");
  MakeEngine();
  Start();
  const Degrees places[2] = {kWalkStart, kEastOfStart};
  OutObject<IVirtualObject> position;
  ASSERT_EQ(engine_->VirtualGet(position.out()), S_OK);
  ASSERT_NE(position.get(), nullptr);
  // Each read goes through a new location object from GetLocation. When that call fails or gives
  // null, at keeps the values Degrees gets by default, and the read is compared like any other.
  const auto where = [&position] {
    Degrees at;
    OutObject<ILocationObject> copy;
    if (SUCCEEDED(position.get()->GetLocation(copy.out())) && copy.get() != nullptr) {
      copy.get()->GetLatitude(&at.latitude);
      copy.get()->GetLongitude(&at.longitude);
    }
    return at;
  };
  // Where the engine puts each place (as it stores it).
  Degrees stored[2];
  // Each place is set once and read back through the same path the reader uses. The reader
  // compares against these stored values rather than the places passed in.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(engine_->VirtualSet(NewLocation(places[i]).get(), 0), S_OK);
    stored[i] = where();
  }

  std::atomic<bool> done{false};
  // reads and torn are plain counts written only by the reader. The join makes them visible to the
  // test thread for the final check.
  long reads = 0, torn = 0;
  std::thread reader([&] {
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    while (!done.load()) {
      const Degrees at = where();
      ++reads;
      // Both coordinates must equal those of one stored place exactly; a latitude of one with the
      // longitude of the other counts as torn.
      const bool whole = (at.latitude == stored[0].latitude && at.longitude == stored[0].longitude) ||
                         (at.latitude == stored[1].latitude && at.longitude == stored[1].longitude);
      if (!whole) ++torn;
    }
    if (SUCCEEDED(apartment)) CoUninitialize();
  });
  // The 2000 sets alternate, even i at kWalkStart and odd i at kEastOfStart; their results are
  // ignored.
  for (int i = 0; i < 2000; ++i) engine_->VirtualSet(NewLocation(places[i % 2]).get(), 0);
  done.store(true);
  reader.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

// The user program reads the receiver's position object in words (its
// heading, which the engine's describers word from the system settings and
// the language library) while another of its threads changes the settings
// and loads the language library again: each description is worded by one
// whole set of settings from a library that stays loaded while it is read.
// A build with ThreadSanitizer reports the settings or the library's handle
// written under the reader otherwise.
TEST_F(EngineLocks, DescriptionsReadTheSettingsAndTextsWholeWhileTheyChange) {
  // Five ticks first, so the receiver's object has read the walk before the reader starts.
  StartWalking();
  RunTicks(5);
  OutObject<IGPSObject> gps;
  ASSERT_EQ(engine_->GPSGet(gps.out()), S_OK);
  ASSERT_NE(gps.get(), nullptr);
  OutObject<ISystemSettingsObject> settings;
  // The settings object is fetched once and changed in place on every turn before it is given
  // back.
  ASSERT_EQ(engine_->SystemGetSettings(settings.out()), S_OK);

  std::atomic<bool> done{false};
  long reads = 0, empty = 0;
  std::thread reader([&] {
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    while (!done.load()) {
      OutText compass;
      OutText accuracy;
      // The engine's describers word both texts, but only the compass text is checked for being
      // empty.
      gps.get()->GetHeading(HeadingCompass, compass.out());
      gps.get()->GetEstimatedAccuracyDescription(accuracy.out());
      ++reads;
      if (compass.text().empty()) ++empty;
    }
    if (SUCCEEDED(apartment)) CoUninitialize();
  });
  for (int i = 0; i < 300; ++i) {
    // Even i sets Full and odd i sets Short, so every SystemSetSettings changes what the reader's
    // descriptions are worded from.
    settings.get()->SetDefaultCompassDescriptions(i % 2 == 0 ? Full : Short);
    EXPECT_EQ(engine_->SystemSetSettings(settings.get()), S_OK);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The default language library is loaded again each turn, and loaded must come back true every
    // time.
    EXPECT_EQ(engine_->SystemSetResources(Typed(vov::Utility::DefaultLanguageLibraryPath()), &loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_TRUE);
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(empty, 0) << "of " << reads << " reads";
}

}  // namespace
}  // namespace enginetest
