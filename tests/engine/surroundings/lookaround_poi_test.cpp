// The look-around's points of interest through the running engine's tick on
// the virtual clock. With a stand-in map engine and point database
// (poi_search_fakes.h) in the virtual mode: a point is told once until
// another comes, only within reach (1,000 m, or a mile), with the words the
// look-around settings ask for, as its own event type when it carries a
// media file, and the search asks what the settings say (category,
// direction and its starting distance in km, the user's points). Then the
// demo walk replayed through the engine with the map engine, the database
// server and the demo maps: the invariants of what it hears, and the
// distances at which the points are told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/GPSObject.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "platform/os/text.h"
#include "tests/engine/core/engine_objects.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/com_texts.h"
#include "tests/engine/surroundings/poi_search_fakes.h"

namespace enginetest {
namespace {

using poitest::Entry;
using poitest::FakePOIDatabase;
using poitest::FakePOIMap;

// The centre where each test of the first fixture stands, in degrees; records are placed relative
// to it.
constexpr double kLatitude = 53.5570;
constexpr double kLongitude = 13.2610;
// Metres per degree of latitude, used to turn metres north into degrees: a record 50 m north lies
// 50 / 111195 ≈ 0.00045 degrees above the centre.
constexpr double kMetresPerDegree = 111195.0;
// Written into the settings as the look-around reporting interval. With no start delay, the check
// runs at tick 1 and then every 5 ticks: at ticks 1, 6, 11 and so on.
constexpr LONG kInterval = 5;

class LookaroundPOIs : public EngineTest {
 protected:
  void TearDown() override {
    StopEngine();
    EngineTest::TearDown();
  }

  // Stops the engine and lets the stand-ins go, so that another can start.
  void StopEngine() {
    if (engine_ != nullptr) {
      engine_->Stop();
      engine_.reset();
    }
    sink_.reset();
    m_pCartovel = nullptr;
    map_.reset();
    database_.reset();
  }

  // A started engine in the virtual mode at the centre, heading north,
  // with the stand-ins in place of the map engine and the point database.
  void StartEngine(Units units, const std::function<void(vov::LookaroundSettings&)>& adjust = {}) {
    Register(DORVANTA_LIBRARY_PATH);  // the found-point lists are the server's
    // The lambda edits the settings before the engine exists. Intersections, street, city and map
    // changes are switched off, so only point events compete for the sink. The start delay of 0
    // lets the first check run at tick 1.
    WriteSettings(u"", [&](vov::Utility& utility) {
      utility.SystemSettings().Record().units = units;
      vov::LookaroundSettings look = utility.LookaroundSettings().Record();
      look.startDelayForLookaroundEvents = 0;
      look.lookaroundReportingInterval = kInterval;
      look.intersectionsEnabled = false;
      look.streetChangesEnabled = false;
      look.cityChangesEnabled = false;
      look.mapChangesEnabled = false;
      // The adjustment runs after the defaults, so a test can override any of them, such as the
      // interval or the direction.
      if (adjust) adjust(look);
      ASSERT_EQ(utility.LookaroundSettings().SetRecord(look), S_OK);
    });
    MakeEngine();
    Start();
    map_.reset(FakePOIMap::New());
    m_pCartovel = map_.get();
    database_ = Make<FakePOIDatabase>();
    // The extra reference belongs to the engine's m_pPOIDatabase holder, so database_ keeps a
    // reference of its own.
    database_->AddRef();
    engine_->m_pPOIDatabase.reset(database_.get());
    {
      // The virtual location is set under the engine's COM lock, which the ticking code also
      // takes.
      std::lock_guard<std::recursive_mutex> hold(engine_->m_csCom);
      engine_->m_pVirtual->Location()->SetLatitude(kLatitude);
      engine_->m_pVirtual->Location()->SetLongitude(kLongitude);
    }
    ASSERT_EQ(engine_->VirtualSetHeading(0), S_OK);
    // Heading 0 is north, so points added by AddRecord lie straight ahead.
    ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  }

  // Units are written straight into the running engine's record, so the next check measures and
  // reaches in the new units.
  void SetUnits(Units units) { engine_->m_pUtility->SystemSettings().Record().units = units; }

  // A latitude north of the centre at which the engine measures `distance`
  // (metres or feet, as the units are).
  double LatitudeAt(LONG distance) {
    const Held<ILocationObject> centre = NewLocation(kLatitude, kLongitude);
    double low = 0.0, high = 0.1;
    // Bisection between 0 and 0.1 degrees north. The distance measured at low stays below
    // `distance`, and at high it stays at or above it. After 60 halvings, high is the nearest
    // latitude the engine measures as `distance`; for 1000 m that is about 0.009 degrees north.
    // The check below confirms that rounding gives exactly that value.
    for (int i = 0; i < 60; ++i) {
      const double middle = (low + high) / 2;
      const Held<ILocationObject> there = NewLocation(kLatitude + middle, kLongitude);
      LONG measured = -1;
      centre->GetDistance(there.get(), &measured);
      (measured < distance ? low : high) = middle;
    }
    const Held<ILocationObject> there = NewLocation(kLatitude + high, kLongitude);
    LONG measured = -1;
    centre->GetDistance(there.get(), &measured);
    EXPECT_EQ(measured, distance);
    return kLatitude + high;
  }

  // Records are keyed by the file "a.pdb" and `key`, so adding the same key again rewrites the
  // same record. The returned reference lets a test set the category, tags, media, number or
  // street afterwards.
  FakePOIDatabase::Record& AddRecord(ULONG key, std::u16string name, double north = 50.0) {
    FakePOIDatabase::Record& r = database_->records[Entry(u"a.pdb", key)];
    r.name = std::move(name);
    r.latitude = kLatitude + north / kMetresPerDegree;
    r.longitude = kLongitude;
    return r;
  }
  // The map engine finds `key` at each of the next `times` checks.
  void FindNext(ULONG key, int times = 1) {
    // Earlier answers still queued are dropped, so only `key` is found over the next `times`
    // checks.
    map_->answers.clear();
    for (int i = 0; i < times; ++i) {
      FakePOIMap::Answer a;
      a.entries = {Entry(u"a.pdb", key)};
      a.distanceKm = 0.5;
      map_->answers.push_back(a);
    }
  }
  // The sink's events, in order, filtered to the two point types. Other event types are left out,
  // and the order is kept.
  std::vector<SeenEvent> PointEvents() const {
    std::vector<SeenEvent> told;
    for (const SeenEvent& e : sink_->Events()) {
      if (e.type == EventLookaroundPOIs || e.type == EventLookaroundMediaPOIs) told.push_back(e);
    }
    return told;
  }
  // The engine's last found point, held so it is released. With no point found, the name stays
  // null and the result is empty, which the first test expects before anything is found.
  std::u16string LastFoundName() {
    IPOIObject* poi = nullptr;
    EXPECT_EQ(engine_->POIGetLastLookaroundFound(&poi), S_OK);
    const Held<IPOIObject> held(poi);
    BSTR name = nullptr;
    if (poi != nullptr) poi->GetName(&name);
    return Take(name);
  }

  Held<FakePOIMap> map_;
  Held<FakePOIDatabase> database_;
};

TEST_F(LookaroundPOIs, APointIsToldOnceUntilAnotherComes) {
  StartEngine(Metric);
  EXPECT_EQ(LastFoundName(), u"");
  AddRecord(1, u"Bakery");
  AddRecord(2, u"Bookshop");  // the same position, another name
  StartTicking();

  // The check runs at the first tick and then every interval: ticks 1, 6
  // and 11 find the bakery, which is told once.
  FindNext(1, 3);
  // The 11 ticks cover checks at ticks 1, 6 and 11. All three find the bakery, but it is told only
  // at tick 1.
  RunTicks(2 * kInterval + 1);
  EXPECT_EQ(map_->calls.size(), 3u);
  std::vector<SeenEvent> told = PointEvents();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].tick, 1);
  EXPECT_EQ(told[0].type, EventLookaroundPOIs);
  EXPECT_EQ(told[0].urgency, UrgencyNormal);
  // A position at 0 means the text starts with the name.
  EXPECT_EQ(told[0].text.rfind(u"Bakery", 0), 0u) << Utf8(told[0].text);
  EXPECT_EQ(LastFoundName(), u"Bakery");

  // The bookshop stands at the bakery's position but has another name, so it counts as another
  // point. The check at tick 16 tells it. After that, the bakery is new again and is told at tick
  // 21.
  FindNext(2);
  RunTicks(kInterval);
  FindNext(1);
  RunTicks(kInterval);
  told = PointEvents();
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[1].text.rfind(u"Bookshop", 0), 0u) << Utf8(told[1].text);
  EXPECT_EQ(told[2].text.rfind(u"Bakery", 0), 0u) << Utf8(told[2].text);
  EXPECT_EQ(LastFoundName(), u"Bakery");
}

TEST_F(LookaroundPOIs, OnlyPointsWithinAKilometreOrAMileAreTold) {
  StartEngine(Metric);
  StartTicking();
  const struct {
    Units units;
    LONG distance;  // metres in Metric, else feet
    bool told;
  } kCases[] = {
      {Metric, 1200, false},  {Metric, 1000, true},   {Imperial, 1200, true},  {Imperial, 5280, true},
      {Imperial, 5281, false}, {Nautical, 5281, false}, {BritishNautical, 4000, true},
  };
  ULONG key = 10;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.units) + ": " + std::to_string(c.distance));
    SetUnits(c.units);
    // Each case gets a new key and name, so the once-until-another rule never hides the event a
    // case expects. The count is taken relative to the events already seen.
    ++key;
    FakePOIDatabase::Record& r = AddRecord(key, u"Point " + platform::Utf8ToUtf16(std::to_string(key)));
    r.latitude = LatitudeAt(c.distance);
    const std::size_t before = PointEvents().size();
    FindNext(key);
    RunTicks(kInterval);
    EXPECT_EQ(PointEvents().size(), before + (c.told ? 1 : 0));
  }
}

TEST_F(LookaroundPOIs, TheSearchAsksForTheSettingsCategoryAndDirection) {
  const struct {
    const char* what;
    Directions direction;
    double startingKm;
  } kCases[] = {{"all around: no starting distance", DirectionAll, -1.0},
                {"to the left, standing: from the user", DirectionLeft, 0.0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    StartEngine(Metric, [&](vov::LookaroundSettings& look) {
      look.categoryNumber = 1;
      look.subCategoryMainNumber = 1;
      look.subCategoryNumber = 2;
      look.poiSearchDirection = c.direction;
    });
    // A single tick runs the single check of tick 1, so exactly one map call is expected.
    StartTicking();
    RunTicks(1);
    ASSERT_EQ(map_->calls.size(), 1u);
    const FakePOIMap::Call& call = map_->calls[0];
    EXPECT_EQ(call.startingKm, c.startingKm);
    EXPECT_EQ(call.category, 1);
    EXPECT_EQ(call.subcategory, 2);
    EXPECT_EQ(call.direction, c.direction);
    EXPECT_EQ(call.heading, 0);
    EXPECT_EQ(call.maxResults, 10);
    EXPECT_EQ(call.maxTime, 0);
    EXPECT_EQ(call.distanceInKm, 0.0);
    EXPECT_FALSE(call.removeDuplicates);
    // The user's search is left alone.
    LONG results = -1;
    EXPECT_EQ(engine_->POIsGetNumberFoundFromPreviousSearch(&results), S_OK);
    EXPECT_EQ(results, 0);
    // Each case starts its own engine with its own settings, so the previous one is stopped first.
    StopEngine();
  }
}

TEST_F(LookaroundPOIs, ASearchInOneDirectionStartsAtTheReachInKilometres) {
  // Driving at 10 mph the reach is six times the arrival distance; the map
  // engine reads it in km whatever the user's units.
  StartEngine(Metric, [](vov::LookaroundSettings& look) { look.poiSearchDirection = DirectionLeft; });
  // In GPS mode the fix set below is what the check reads. The check is called directly, not
  // through a tick.
  ASSERT_EQ(engine_->SystemSetCurrentMode(GPSMode), S_OK);
  const struct {
    Units units;
    double kmPerUnit;
  } kCases[] = {{Metric, 0.001}, {Imperial, 0.0003048}, {Nautical, 0.0003048}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.units);
    SetUnits(c.units);
    LONG arrival = 0;
    // The arrival distance in the case's units. At 10 mph the starting distance is 6 × arrival in
    // km: an arrival of 30 m in Metric would give 6 × 30 × 0.001 = 0.18 km. Imperial and Nautical
    // both count in feet, at 0.0003048 km per foot.
    ASSERT_EQ(engine_->m_pUtility->SystemSettings().GetArrivalDistance(c.units, &arrival), S_OK);
    ASSERT_GT(arrival, 0);
    map_->calls.clear();
    {
      // The COM lock is taken first and the GPS lock inside it, the same nesting the engine uses
      // around the check.
      std::lock_guard<std::recursive_mutex> com(engine_->m_csCom);
      {
        std::lock_guard<std::recursive_mutex> hold(engine_->m_pGPS->Lock());
        engine_->m_pGPS->Location()->SetLatitude(kLatitude);
        engine_->m_pGPS->Location()->SetLongitude(kLongitude);
        engine_->m_pGPS->Fix().heading = 90;
        engine_->m_pGPS->Fix().speed = 10.0;
      }
      engine_->CheckLookaroundPOIs();
    }
    ASSERT_EQ(map_->calls.size(), 1u);
    EXPECT_NEAR(map_->calls[0].startingKm, 6 * arrival * c.kmPerUnit, 1e-9);
    EXPECT_EQ(map_->calls[0].heading, 90);
  }
}

TEST_F(LookaroundPOIs, TheUsersPrivatePointsAreSearchedAsTheSettingsSay) {
  const struct {
    bool commercial, userPrivate;
    // Private points are searched whenever the user's own points are on, and they are searched
    // alone when commercial points are off. With both off, no search is made.
    bool searched, privateOnly, privateAsWell;
  } kCases[] = {
      {true, true, true, false, true},
      {false, true, true, true, true},
      {true, false, true, false, false},
      {false, false, false, false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.commercial ? "commercial" : "no commercial") +
                 (c.userPrivate ? ", private" : ", no private"));
    StartEngine(Metric, [&](vov::LookaroundSettings& look) {
      look.commercialPOIsEnabled = c.commercial;
      look.userPrivatePOIsEnabled = c.userPrivate;
    });
    StartTicking();
    // The six ticks hold the checks at ticks 1 and 6, hence the two calls when a search is made.
    RunTicks(kInterval + 1);
    ASSERT_EQ(map_->calls.size(), c.searched ? 2u : 0u);
    if (c.searched) {
      EXPECT_EQ(map_->calls[0].privateOnly, c.privateOnly);
      EXPECT_EQ(map_->calls[0].privateAsWell, c.privateAsWell);
    }
    StopEngine();
  }
}

TEST_F(LookaroundPOIs, APointWithAMediaFileIsAnEventOfItsOwn) {
  StartEngine(Imperial);
  // A record with a media file is expected to arrive as EventLookaroundMediaPOIs, and the record
  // without one as EventLookaroundPOIs.
  AddRecord(1, u"Bell tower").media = u"bells.wav";
  AddRecord(2, u"Fountain");
  StartTicking();
  FindNext(1);
  RunTicks(kInterval);
  FindNext(2);
  RunTicks(kInterval);
  const std::vector<SeenEvent> told = PointEvents();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].type, EventLookaroundMediaPOIs);
  EXPECT_EQ(told[1].type, EventLookaroundPOIs);
}

TEST_F(LookaroundPOIs, TheAnnouncementSaysWhatTheSettingsAsk) {
  StartEngine(Metric);
  const std::shared_ptr<vov::Utility> utility = engine_->m_pUtility;
  const std::u16string food = utility->LoadResourceString(30000);
  const std::u16string restaurant = utility->LoadResourceString(30001);
  const std::u16string left = utility->LoadResourceString(20010);
  const std::u16string here = utility->LoadResourceString(22002);
  const Held<ILocationObject> centre = NewLocation(kLatitude, kLongitude);
  // Where a point `north` metres away lies, in words, seen with `heading`.
  const auto where = [&](double north, SHORT heading) {
    const Held<ILocationObject> place = NewLocation(kLatitude + north / kMetresPerDegree, kLongitude);
    LONG distance = -1;
    centre->GetDistance(place.get(), &distance);
    BSTR words = nullptr;
    if (heading != -1) {
      centre->GetRelativeHeading(heading, place.get(), &words);
    } else {
      centre->GetBearing(HeadingCompass, place.get(), &words);
    }
    return utility->DistanceDescription(distance, false) + u" " + Take(words);
  };
  map_->street = u"Main Street";  // the street the user is on, numbered from 101 right and 100 left
  map_->rightFrom = 101;
  map_->leftFrom = 100;
  struct Case {
    const char* what;
    std::u16string name;
    SHORT category, subcategory;
    std::u16string tags, number;
    double north;
    SHORT heading;
    bool includeTags, includeDistance;
    std::u16string text;
  };
  // The expected texts, case by case. A subcategory word is left out when the name already says
  // it, and the category word stands in when the subcategory is 0. At 2 m the point reads as here.
  // A number on the user's street stands for the side, with even numbers on the left because that
  // side starts at 100.
  const Case kCases[] = {
      {"everything", u"Zur Linde", 1, 1, u"beer garden", u"", 300, 0, true, true,
       u"Zur Linde, " + restaurant + u", beer garden, " + where(300, 0)},
      {"the name says what it is", u"Restaurant Adria", 1, 1, u"", u"", 300, 0, true, true,
       u"Restaurant Adria, " + where(300, 0)},
      {"no subcategory: the category", u"Markt", 1, 0, u"", u"", 300, 0, true, true,
       u"Markt, " + food + u", " + where(300, 0)},
      {"neither tags nor distance asked", u"Zur Linde", 1, 1, u"beer garden", u"", 300, 0, false, false,
       u"Zur Linde, " + restaurant},
      {"arrived", u"Kiosk", 0, 0, u"", u"", 2, 0, true, true, u"Kiosk, " + here},
      {"no heading: the compass bearing", u"Kiosk", 0, 0, u"", u"", 300, -1, true, true, u"Kiosk, " + where(300, -1)},
      {"an even number on the user's street", u"Shop", 0, 0, u"", u"124", 300, 0, false, false, u"Shop, " + left},
  };
  StartTicking();
  ULONG key = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The settings are changed on the running engine before each case, so each check reads the
    // case's own choices.
    vov::LookaroundSettings look = utility->LookaroundSettings().Record();
    look.poiIncludeTags = c.includeTags;
    look.poiIncludeDistanceDirection = c.includeDistance;
    ASSERT_EQ(utility->LookaroundSettings().SetRecord(look), S_OK);
    ASSERT_EQ(engine_->VirtualSetHeading(c.heading), S_OK);
    // Each case adds a new key, so a repeat of the same name never hides the announcement.
    FakePOIDatabase::Record& r = AddRecord(++key, c.name, c.north);
    r.category = c.category;
    r.subcategory = c.subcategory;
    r.tags = c.tags;
    r.number = c.number;
    r.street = c.number.empty() ? u"" : u"Main Street";
    const std::size_t before = PointEvents().size();
    FindNext(key);
    RunTicks(kInterval);
    const std::vector<SeenEvent> told = PointEvents();
    ASSERT_EQ(told.size(), before + 1);
    EXPECT_EQ(Utf8(told.back().text), Utf8(c.text));
  }
}

// ---- the demo walk ---------------------------------------------------------------------------

// Hears the point announcements with what the engine hands out as the
// point last told, asked from inside the callback as the user program may.
class PointSink : public com::ComClass<PointSink, IAutoEventCallback> {
 public:
  // One point announcement: its text, the tick set by the test, and what the engine reported,
  // inside the callback, as the point last found.
  struct Heard {
    long tick = 0;
    EventType type = EventUnknown;
    std::u16string text;
    std::u16string name;  // of the point last found
    double latitude = 0, longitude = 0;
    bool media = false;
  };
  HRESULT STDMETHODCALLTYPE OnAutomaticEvent(IUnknown* event) override {
    if (event == nullptr) return E_POINTER;
    IAutomaticEventObject* automatic = nullptr;
    if (SUCCEEDED(event->QueryInterface(IidOf<IAutomaticEventObject>(), reinterpret_cast<void**>(&automatic)))) {
      Heard heard;
      automatic->GetEventType(&heard.type);
      // Only point events are kept. The engine is asked for the last found point while the event
      // is being handed over, as a user program may do.
      if (heard.type == EventLookaroundPOIs || heard.type == EventLookaroundMediaPOIs) {
        BSTR text = nullptr;
        automatic->GetDescription(&text);
        heard.text = Take(text);
        IPOIObject* poi = nullptr;
        if (engine != nullptr && SUCCEEDED(engine->POIGetLastLookaroundFound(&poi)) && poi != nullptr) {
          BSTR name = nullptr;
          poi->GetName(&name);
          heard.name = Take(name);
          poi->GetLatitude(&heard.latitude);
          poi->GetLongitude(&heard.longitude);
          VARIANT_BOOL media = VARIANT_FALSE;
          poi->HasMediaFile(&media);
          heard.media = media != 0;
          poi->Release();
        }
        std::lock_guard<std::mutex> hold(lock);
        // The tick is read under the lock the test writes it under, so each announcement carries
        // the tick during which it came.
        heard.tick = tick;
        heard_.push_back(heard);
      }
      automatic->Release();
    }
    // The reference handed over with the event is released whether or not the event was kept.
    event->Release();
    return S_OK;
  }
  std::vector<Heard> Taken() {
    std::lock_guard<std::mutex> hold(lock);
    return heard_;
  }
  // The engine is set before the sink is registered.
  IGPSCore* engine = nullptr;  // not held: the test's engine outlives the sink's use
  long tick = 0;
  std::mutex lock;

 private:
  std::vector<Heard> heard_;
};

// The walk's seconds in the trace: four sentences each.
long WalkSeconds() {
  long lines = 0;
  std::ifstream walk(DEMO_WALK_PATH, std::ios::binary);
  for (std::string line; std::getline(walk, line);) ++lines;
  // Each second of the trace has four lines, so the line count divided by 4 is the number of ticks
  // the walk lasts.
  return lines / 4;
}

// The position of the walk's `second`-th $GPRMC sentence.
bool WalkPositionAt(long second, double* latitude, double* longitude) {
  std::ifstream walk(DEMO_WALK_PATH, std::ios::binary);
  long seen = 0;
  for (std::string line; std::getline(walk, line);) {
    // Lines that are not $GPRMC are skipped, and so are the first `second` - 1 $GPRMC lines. The
    // count starts at 1, so second 600 is the 600th fix.
    if (line.rfind("$GPRMC,", 0) != 0 || ++seen < second) continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Only fields followed by a comma are split off; the text after the last comma is not needed.
    for (std::size_t comma = line.find(','); comma != std::string::npos; comma = line.find(',', start)) {
      fields.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
    // The lengths are checked before the degree digits are cut off, so a short field returns false
    // instead of throwing.
    if (fields.size() < 7 || fields[3].size() < 4 || fields[5].size() < 5) return false;
    *latitude = std::stod(fields[3].substr(0, 2)) + std::stod(fields[3].substr(2)) / 60.0;
    *longitude = std::stod(fields[5].substr(0, 3)) + std::stod(fields[5].substr(3)) / 60.0;
    return true;
  }
  return false;
}

class LookaroundPOIsOnTheDemoWalk : public EngineTest {};

TEST_F(LookaroundPOIsOnTheDemoWalk, EachPointIsToldOnceInARowWithinAKilometre) {
  Register(CARTOVEL_LIBRARY_PATH);
  Register(DORVANTA_LIBRARY_PATH);
  Register(VOV_LIBRARY_PATH);
  // The demo maps are copied under the engine's root, where the map directory setting below
  // points. The walk's trace is copied beside them, and the settings name it as the trace to
  // replay.
  std::filesystem::create_directories(root_ + "/Storage Card/Maps");
  for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb"}) {
    std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/" + file, root_ + "/Storage Card/Maps/" + file);
  }
  std::filesystem::copy_file(DEMO_WALK_PATH, root_ + "/walk.trc");
  WriteSettings(u"\\walk.trc", [](vov::Utility& utility) {
    utility.SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
    utility.SystemSettings().Record().units = Metric;
    vov::LookaroundSettings look = utility.LookaroundSettings().Record();
    look.intersectionsEnabled = false;
    look.streetChangesEnabled = false;
    look.cityChangesEnabled = false;
    look.mapChangesEnabled = false;
    ASSERT_EQ(utility.LookaroundSettings().SetRecord(look), S_OK);
  });
  MakeEngine();
  Start();
  PointSink* made = nullptr;
  ASSERT_EQ(PointSink::CreateObject(&made), S_OK);
  const Held<PointSink> sink(made);
  sink->engine = engine_.get();
  // The sink is held by the test for the whole walk, and its engine pointer is set before
  // registration so the first callback can already ask.
  ASSERT_EQ(engine_->RegisterUIAutoEventCallback(static_cast<IAutoEventCallback*>(sink.get())), S_OK);

  // A point of the user's own with a recording, on the walk's way ten
  // minutes in: told as an event of its own.
  double pointLatitude = 0, pointLongitude = 0;
  // The user's point sits where the walker is at second 600 of the trace.
  ASSERT_TRUE(WalkPositionAt(600, &pointLatitude, &pointLongitude));
  // The file named as the point's media file is written first, so the point has a recording to
  // report.
  WriteHostFile("tree.wav", std::string(4000, '\x80'));
  {
    const Held<ILocationObject> at = NewLocation(pointLatitude, pointLongitude);
    IPOIObject* made = nullptr;
    ASSERT_EQ(engine_->POICreateUser(at.get(), &made), S_OK);
    const Held<IPOIObject> point(made);
    SetText(made, &IPOIObject::SetName, u"Hollow tree");
    SetText(made, &IPOIObject::SetMediaFile, u"\\tree.wav");
    VARIANT_BOOL added = VARIANT_FALSE;
    ASSERT_EQ(engine_->POIAdd(&made, &added), S_OK);
    ASSERT_EQ(added, VARIANT_TRUE);
  }
  StartTicking();

  // Where the fix was after each tick.
  struct Position {
    double latitude = 0, longitude = 0;
  };
  std::vector<Position> track;
  const long seconds = WalkSeconds();
  // This guarantees the walk reaches second 600, where the user's point lies.
  ASSERT_GT(seconds, 600);
  for (long tick = 1; tick <= seconds; ++tick) {
    {
      std::lock_guard<std::mutex> hold(sink->lock);
      // The tick is set before the tick runs, so announcements made during it carry its number.
      sink->tick = tick;
    }
    RunTicks(1);
    Position at;
    {
      std::lock_guard<std::recursive_mutex> hold(engine_->m_pGPS->Lock());
      engine_->m_pGPS->Location()->GetLatitude(&at.latitude);
      engine_->m_pGPS->Location()->GetLongitude(&at.longitude);
    }
    // track[t - 1] holds the fix after tick t. The distance check below measures from there.
    track.push_back(at);
  }
  // Polling is turned off so no more ticks run while the results are checked.
  ASSERT_EQ(engine_->GPSTurnOffAutomaticPolling(), S_OK);
  const std::vector<PointSink::Heard> heard = sink->Taken();
  ASSERT_FALSE(heard.empty()) << "the walk passes points of the demo maps";

  std::vector<double> told;
  for (std::size_t i = 0; i < heard.size(); ++i) {
    const PointSink::Heard& h = heard[i];
    SCOPED_TRACE("announcement " + std::to_string(i) + " at tick " + std::to_string(h.tick) + ": " + Utf8(h.text));
    EXPECT_EQ(h.type, h.media ? EventLookaroundMediaPOIs : EventLookaroundPOIs);
    EXPECT_EQ(h.text.rfind(h.name, 0), 0u) << "the text starts with the point's name";
    EXPECT_FALSE(h.text.empty());
    if (i > 0) {
      const PointSink::Heard& previous = heard[i - 1];
      // Two announcements in a row are never the same point, meaning the same location under the
      // same name.
      EXPECT_FALSE(vov::IsSameLocation(previous.latitude, previous.longitude, h.latitude, h.longitude) &&
                   previous.name == h.name)
          << "told twice in a row";
    }
    const Position& walker = track[static_cast<std::size_t>(h.tick - 1)];
    const Held<ILocationObject> from = NewLocation(walker.latitude, walker.longitude);
    const Held<ILocationObject> to = NewLocation(h.latitude, h.longitude);
    LONG metres = -1;
    ASSERT_EQ(from->GetDistance(to.get(), &metres), S_OK);
    EXPECT_GE(metres, 0);
    // Every announcement is within 1,000 m, the metric reach, of the walker's position at the tick
    // it came.
    EXPECT_LE(metres, 1000);
    told.push_back(static_cast<double>(metres));
  }
  // The distances are sorted only for the printout, where the middle element is the median.
  std::sort(told.begin(), told.end());
  std::size_t media = 0;
  for (const PointSink::Heard& h : heard) {
    media += h.media;
    if (h.media) {
      EXPECT_EQ(h.name, u"Hollow tree");
    }
  }
  // The user's point with a recording is the only media point heard, and it is told once.
  EXPECT_EQ(media, 1u) << "the user's point with a recording is told once, as a media point";
  std::printf("walk of %ld ticks: %zu points told (%zu with a media file); told at %.0f m nearest, %.0f m median, "
              "%.0f m farthest\n",
              seconds, heard.size(), media, told.front(), told[told.size() / 2], told.back());
}

}  // namespace
}  // namespace enginetest
