// The point-of-interest search. With a stand-in map engine and database
// (poi_search_fakes.h) on an engine object made directly: how a search is
// continued, restarted and bounded (one map search, the farthest distance,
// the time limit on the virtual clock), the text and user-point searches,
// the starting distance in the user's units, the point object built from a
// record (side of the street, spell decorators) and the descriptions of the
// results. Then through the running engine on the demo maps, with the map
// engine and the database server: continued searches keep their indexes, a
// starting distance in miles keeps nearer points out, and a search from far
// away widens until it reaches the town.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/GPSObject.h"
#include "engine/core/LocationObject.h"
#include "engine/core/POIObjects.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "platform/com/variant_array.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "tests/engine/core/engine_objects.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/com_texts.h"
#include "tests/engine/surroundings/poi_search_fakes.h"

namespace {

using enginetest::NewLocation;
using enginetest::Take;
using enginetest::Utf8;
using poitest::Entry;
using poitest::FakePOIDatabase;
using poitest::FakePOIList;
using poitest::FakePOIMap;

// The search centre; every fake record is placed north of it.
constexpr double kLatitude = 53.5570;
constexpr double kLongitude = 13.2610;
// Used to place records: 100 m north adds 100 / 111195, about 0.0009 degrees of latitude.
constexpr double kMetresPerDegree = 111195.0;
// The fake map's fallback distance, which the tests treat as the farthest a search can reach.
constexpr double kFarthestKm = 16093.44;

std::u16string NameOf(IPOIObject* poi) {
  BSTR text = nullptr;
  if (poi == nullptr || FAILED(poi->GetName(&text))) return u"<none>";
  return Take(text);
}

// The texts of a list the engine handed back; the list is cleared.
std::vector<std::u16string> ListTexts(VARIANT* list) {
  // An element that is not text shows as "?". A list that cannot be opened gives no texts, and
  // either way the VARIANT is cleared.
  std::vector<std::u16string> texts;
  com::VariantArrayView view;
  std::u16string text;
  if (SUCCEEDED(view.Open(list))) {
    for (std::size_t i = 0; i < view.size(); ++i) texts.push_back(SUCCEEDED(view.TextAt(i, text)) ? text : u"?");
  }
  VariantClear(list);
  return texts;
}

// Builds a GPSCore directly with the fake map, database and lists, on a virtual clock. It collects
// debug output so tests can check which exit a search took.
class POISearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock goes in first, so every time the engine reads during the test is virtual.
    platform::SetClock(&clock_);
    // Releasing the shared Utility first makes Instance build a fresh one, so settings changed by
    // one test do not reach the next.
    vov::Utility::Release();
    utility_ = vov::Utility::Instance();
    ASSERT_TRUE(utility_->LanguageLoaded());
    // Metric units and no spell decorators are where each test starts; tests that need other
    // settings change them.
    utility_->SystemSettings().Record().units = Metric;
    utility_->SystemSettings().Record().includeSpellDecorators = false;
    core_.m_pUtility = utility_;
    core_.m_pGPS = Make<CGPSObject>();
    // The GPS position starts at the centre with heading -1, which means no heading.
    PlaceFix(kLatitude, kLongitude, -1);
    map_.reset(FakePOIMap::New());
    // m_pCartovel only points at the map while map_ holds it, so TearDown clears the pointer
    // before map_ goes.
    m_pCartovel = map_.get();
    database_ = Make<FakePOIDatabase>();
    // The extra reference is for core_.m_pPOIDatabase, which takes over one reference alongside
    // database_.
    database_->AddRef();
    core_.m_pPOIDatabase.reset(database_.get());
    core_.m_pPOIIndexList.reset(Make<FakePOIList>().release());
    core_.m_pPOIResultList.reset(Make<FakePOIList>().release());
    // Lines may arrive while a test reads the log, so each push takes logLock_, as Logged and
    // ClearLog do.
    platform::SetDebugOutputSink([this](const std::u16string& line) {
      std::lock_guard<std::mutex> hold(logLock_);
      log_.push_back(line);
    });
  }
  void TearDown() override {
    // The sink goes first, so nothing logs into a fixture that is being torn down.
    platform::SetDebugOutputSink({});
    m_pCartovel = nullptr;
    // The core's references are dropped before utility_ and the shared Utility are released, and
    // the clock is removed last.
    core_.m_pLastLookaroundPOI.reset();
    core_.m_pPOIPageList.reset();
    core_.m_pPOIIndexList.reset();
    core_.m_pPOIResultList.reset();
    core_.m_pPOIDatabase.reset();
    core_.m_pLastPOISearchLocation.reset();
    core_.m_pGPS.reset();
    core_.m_pUtility.reset();
    utility_.reset();
    vov::Utility::Release();
    platform::SetClock(nullptr);
  }

  void PlaceFix(double latitude, double longitude, SHORT heading) {
    // The GPS object's lock is held so the location and heading change together.
    std::lock_guard<std::recursive_mutex> hold(core_.m_pGPS->Lock());
    core_.m_pGPS->Location()->SetLatitude(latitude);
    core_.m_pGPS->Location()->SetLongitude(longitude);
    core_.m_pGPS->Fix().heading = heading;
  }

  // A record `north` metres north of the search's centre.
  FakePOIDatabase::Record& AddRecord(const Entry& entry, std::u16string name, double north = 100.0) {
    // operator[] creates the record if needed. References into a std::map stay valid as more
    // records are added, so callers can keep filling in the one returned.
    FakePOIDatabase::Record& r = database_->records[entry];
    r.name = std::move(name);
    // Only latitude moves, so the distance from the centre lies due north.
    r.latitude = kLatitude + north / kMetresPerDegree;
    r.longitude = kLongitude;
    return r;
  }
  // Entries e<first> .. e<first + n - 1> of "a.pdb", each with a record.
  std::vector<Entry> Entries(ULONG first, ULONG n) {
    std::vector<Entry> entries;
    // Record k lies 10 * k metres north, so higher keys are farther: Entries(3, 2) gives keys 3
    // and 4 at 30 and 40 m.
    for (ULONG k = first; k < first + n; ++k) {
      entries.emplace_back(u"a.pdb", k);
      AddRecord(entries.back(), u"Point " + platform::Utf8ToUtf16(std::to_string(k)), 10.0 * k);
    }
    return entries;
  }

  // Every other setting keeps CPOISearchConfigurationObject's default; EXPECT is used because
  // ASSERT cannot return from a function that returns a value.
  static Held<IPOISearchConfigurationObject> Config(SHORT category, SHORT subcategory = 0) {
    IPOISearchConfigurationObject* config = nullptr;
    EXPECT_EQ(CPOISearchConfigurationObject::CreateInstance(&config), S_OK);
    config->SetCategoryNumber(category);
    config->SetSubCategoryNumber(subcategory);
    return Held<IPOISearchConfigurationObject>(config);
  }
  // A configuration that searches for `text` in the points' names.
  static Held<IPOISearchConfigurationObject> TextConfig(const std::u16string& text, SHORT category = 0) {
    Held<IPOISearchConfigurationObject> config = Config(category);
    // The text goes in as the name of the configuration's search object.
    Held<IPOIObject> object = Make<CPOIObject>();
    com::Bstr name;
    EXPECT_TRUE(name.Assign(text));
    object->SetName(name);
    EXPECT_EQ(config->SetPOISearchObject(object.get()), S_OK);
    return config;
  }

  // The starting values differ from anything a search writes, so an unwritten field shows up:
  // foundIndex -2 stands apart from the -1 the engine gives when nothing is found.
  struct Outcome {
    HRESULT hr = E_FAIL;
    LONG count = -1;
    std::u16string first;  // the name of the point handed back
    LONG foundIndex = -2;
  };
  Outcome Search(IPOISearchConfigurationObject* config, double latitude = kLatitude, double longitude = kLongitude) {
    Outcome found;
    const Held<ILocationObject> location = NewLocation(latitude, longitude);
    IPOIObject* poi = nullptr;
    // The location passed here is the search centre, separate from the GPS position set by
    // PlaceFix.
    found.hr = core_.POIsFindByLocation(location.get(), config, &poi, &found.count);
    // Held takes the returned point, so it is released after its name and index are read.
    const Held<IPOIObject> held(poi);
    found.first = NameOf(poi);
    // foundIndex is read only when a point came back; otherwise it keeps -2.
    if (poi != nullptr) poi->GetFoundIndex(&found.foundIndex);
    return found;
  }

  std::u16string NameAt(LONG index) {
    IPOIObject* poi = nullptr;
    EXPECT_EQ(core_.POIGet(index, &poi), S_OK);
    const Held<IPOIObject> held(poi);
    return NameOf(poi);
  }
  LONG ResultCount() {
    LONG n = -1;
    EXPECT_EQ(core_.POIsGetNumberFoundFromPreviousSearch(&n), S_OK);
    return n;
  }
  // Matches whole lines exactly, leading spaces included, as the engine writes them.
  bool Logged(std::u16string_view line) {
    std::lock_guard<std::mutex> hold(logLock_);
    return std::find(log_.begin(), log_.end(), line) != log_.end();
  }
  void ClearLog() {
    std::lock_guard<std::mutex> hold(logLock_);
    log_.clear();
  }
  // found stays true, so the answer counts as found whenever entries is non-empty.
  static FakePOIMap::Answer Found(std::vector<Entry> entries, double km) {
    FakePOIMap::Answer a;
    a.entries = std::move(entries);
    a.distanceKm = km;
    return a;
  }
  // An answer with no entries that reached km, optionally taking virtual time.
  static FakePOIMap::Answer Nothing(double km, DWORD elapseMs = 0) {
    FakePOIMap::Answer a;
    a.found = false;
    a.distanceKm = km;
    a.elapseMs = elapseMs;
    return a;
  }

  // A fixed start time keeps dates and time limits the same on every run.
  platform::VirtualClock clock_{SYSTEMTIME{2016, 2, 3, 10, 12, 0, 0, 0}};
  std::shared_ptr<vov::Utility> utility_;
  GPSCore core_;
  Held<FakePOIMap> map_;
  Held<FakePOIDatabase> database_;
  std::mutex logLock_;
  std::vector<std::u16string> log_;
};

// ---- continuing and restarting --------------------------------------------------------

TEST_F(POISearch, ASearchContinuedWithTheSameKeyGoesOnFromTheDistanceReachedAndKeepsItsIndexes) {
  // Records are named "Point 1" to "Point 4" and lie 10 to 40 m north.
  const std::vector<Entry> near = Entries(1, 2);
  const std::vector<Entry> far = Entries(3, 2);
  map_->answers = {Found(near, 0.5), Found(far, 1.25)};
  const Held<IPOISearchConfigurationObject> config = Config(3);

  // The first map answer gives Points 1 and 2, reaching 0.5 km.
  const auto first = Search(config.get());
  EXPECT_EQ(first.hr, S_OK);
  EXPECT_EQ(first.count, 2);
  EXPECT_EQ(first.first, u"Point 1");
  EXPECT_EQ(first.foundIndex, 0);
  ASSERT_EQ(map_->calls.size(), 1u);
  // A new search starts at 0 km and asks the map engine to remove duplicates.
  EXPECT_EQ(map_->calls[0].distanceInKm, 0.0);
  EXPECT_TRUE(map_->calls[0].removeDuplicates);

  // Same category and subcategory with no new search asked for, so the engine goes on from where
  // it stopped.
  config->SetNewSearch(VARIANT_FALSE);
  const auto more = Search(config.get());
  EXPECT_EQ(more.count, 4);
  // The point handed back is the first the continued search added.
  EXPECT_EQ(more.first, u"Point 3");
  EXPECT_EQ(more.foundIndex, 2);
  ASSERT_EQ(map_->calls.size(), 2u);
  // The continued map search starts at 0.5 km, the distance the first one reached.
  EXPECT_EQ(map_->calls[1].distanceInKm, 0.5);
  EXPECT_EQ(ResultCount(), 4);
  // The first search's points keep indexes 0 and 1, and the new ones follow them.
  const std::vector<std::u16string> names = {NameAt(0), NameAt(1), NameAt(2), NameAt(3)};
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Point 1", u"Point 2", u"Point 3", u"Point 4"}));
}

TEST_F(POISearch, ASearchStartsAfreshForAnotherKeyOrWhenAskedTo) {
  struct Case {
    const char* what;
    void (*change)(IPOISearchConfigurationObject*);
    bool continues;
  };
  // Each case changes the configuration after SetNewSearch(VARIANT_FALSE); every case but the
  // first makes the engine start over.
  const Case kCases[] = {
      {"the same key", [](IPOISearchConfigurationObject*) {}, true},
      {"a new search asked for", [](IPOISearchConfigurationObject* c) { c->SetNewSearch(VARIANT_TRUE); }, false},
      {"another category", [](IPOISearchConfigurationObject* c) { c->SetCategoryNumber(4); }, false},
      {"another subcategory", [](IPOISearchConfigurationObject* c) { c->SetSubCategoryNumber(3); }, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a reset search with an empty call log.
    core_.ResetPOISearch();
    map_->calls.clear();
    // Entries writes records 1 and 2 again on each pass, with the same values.
    map_->answers = {Found(Entries(1, 1), 0.5), Found(Entries(2, 1), 1.0)};
    const Held<IPOISearchConfigurationObject> config = Config(1, 2);
    ASSERT_EQ(Search(config.get()).count, 1);
    config->SetNewSearch(VARIANT_FALSE);
    c.change(config.get());
    const auto next = Search(config.get());
    ASSERT_EQ(map_->calls.size(), 2u);
    // A continued search starts at 0.5 km and adds Point 2 after Point 1. A restarted one starts
    // at 0 km and its results take the old ones' place, so Point 2 is at index 0.
    EXPECT_EQ(map_->calls[1].distanceInKm, c.continues ? 0.5 : 0.0);
    EXPECT_EQ(next.count, c.continues ? 2 : 1);
    EXPECT_EQ(NameAt(0), c.continues ? u"Point 1" : u"Point 2");
  }
}

TEST_F(POISearch, EntriesTheDatabaseHasNoRecordOfAreLeftOut) {
  // DbPOIAcceptFound refuses keys 2 and 4, so of the four entries Point 1 and Point 3 are kept, in
  // the map's order.
  map_->answers = {Found(Entries(1, 4), 0.5)};
  database_->refused = {2, 4};
  const auto found = Search(Config(0).get());
  EXPECT_EQ(found.count, 2);
  EXPECT_EQ(NameAt(0), u"Point 1");
  EXPECT_EQ(NameAt(1), u"Point 3");
}

// ---- limits ---------------------------------------------------------------------------

TEST_F(POISearch, NoTimeAllowedMeansOneMapSearch) {
  // Both 0 and -5 seconds allow one map search, which finds nothing; 10 seconds lets the search
  // widen to the second answer.
  const struct {
    SHORT seconds;
    std::size_t mapSearches;
    LONG count;
  } kCases[] = {{0, 1, 0}, {-5, 1, 0}, {10, 2, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    core_.ResetPOISearch();
    map_->calls.clear();
    ClearLog();
    // The first answer finds nothing at 3 km; the second finds Point 1 at 6 km.
    map_->answers = {Nothing(3.0), Found(Entries(1, 1), 6.0)};
    const Held<IPOISearchConfigurationObject> config = Config(2);
    config->SetMaxSearchTime(c.seconds);
    const auto found = Search(config.get());
    EXPECT_EQ(map_->calls.size(), c.mapSearches);
    EXPECT_EQ(found.count, c.count);
    // The "No Expanded Search" exit is logged exactly when the search stopped after its single map
    // search.
    EXPECT_EQ(Logged(u" GPSCore::FindDBPOIsInternal - Exit No Expanded Search"), c.count == 0);
    if (c.count == 0) {
      EXPECT_EQ(found.first, u"");
      EXPECT_EQ(found.foundIndex, -1);
      EXPECT_TRUE(Logged(u"GPSCore::FindDBPOIsInternal - Exiting With 0"));
    }
  }
}

TEST_F(POISearch, ASearchThatReachesTheFarthestDistanceEndsEmptyAndKeepsTheEarlierResults) {
  // The first search finds two points at 2 km. The continued one gets nothing at 900 km, then
  // nothing at the farthest distance, and stops there.
  map_->answers = {Found(Entries(1, 2), 2.0), Nothing(900.0), Nothing(kFarthestKm)};
  const Held<IPOISearchConfigurationObject> config = Config(5);
  ASSERT_EQ(Search(config.get()).count, 2);
  // Starts true, so the check shows that the engine wrote false.
  VARIANT_BOOL farthest = VARIANT_TRUE;
  EXPECT_EQ(core_.POIGetLastSearchExceededMaxDistance(&farthest), S_OK);
  EXPECT_EQ(farthest, VARIANT_FALSE);

  config->SetNewSearch(VARIANT_FALSE);
  const auto more = Search(config.get());
  EXPECT_EQ(more.count, 0);
  EXPECT_EQ(more.first, u"");
  // Three map searches: one for the first search and two for the continued one.
  EXPECT_EQ(map_->calls.size(), 3u);
  EXPECT_TRUE(Logged(u" GPSCore::FindDBPOIsInternal - Exit MaxSearch Distance exceeded"));
  EXPECT_EQ(core_.POIGetLastSearchExceededMaxDistance(&farthest), S_OK);
  EXPECT_EQ(farthest, VARIANT_TRUE);
  // Reaching the farthest distance keeps the first search's two results.
  EXPECT_EQ(ResultCount(), 2);
  EXPECT_EQ(NameAt(1), u"Point 2");
}

TEST_F(POISearch, OnlyTheFarthestDistanceItselfCountsAsExceeded) {
  // Only exactly kFarthestKm sets the flag; 16093.43, 0.01 km short of it, does not, and neither
  // does 0.
  for (const double km : {kFarthestKm, 16093.43, 0.0}) {
    SCOPED_TRACE(km);
    core_.ResetPOISearch();
    map_->answers = {Found(Entries(1, 1), km)};
    ASSERT_EQ(Search(Config(1).get()).count, 1);
    VARIANT_BOOL farthest = VARIANT_FALSE;
    EXPECT_EQ(core_.POIGetLastSearchExceededMaxDistance(&farthest), S_OK);
    EXPECT_EQ(farthest, km == kFarthestKm ? VARIANT_TRUE : VARIANT_FALSE);
  }
}

TEST_F(POISearch, TheTimeLimitEndsAWideningSearchOnTheVirtualClock) {
  // Each map search takes a second and finds nothing: with 3 seconds
  // allowed the searches at 0, 1, 2 and 3 seconds run, the fifth does not.
  for (int i = 1; i <= 8; ++i) map_->answers.push_back(Nothing(10.0 * i, 1000));
  // Answers reach 10, 20, up to 80 km, so each widening gets farther and only the clock can stop
  // the search.
  const Held<IPOISearchConfigurationObject> config = Config(6);
  config->SetMaxSearchTime(3);
  EXPECT_EQ(Search(config.get()).count, 0);
  // Four searches start at 0, 1, 2 and 3 seconds; after the fourth, 4 s have passed, more than the
  // 3 allowed.
  EXPECT_EQ(map_->calls.size(), 4u);
  EXPECT_TRUE(Logged(u" GPSCore::FindDBPOIsInternal - Exit Time limit exceeded (m_pCartovel)"));
  // The memory-freeing line is logged on this exit too.
  EXPECT_TRUE(Logged(u"GPSCore::FindDBPOIsInternal - Freeing memory"));
}

TEST_F(POISearch, TheTimeLimitEndsATextSearchTheDatabaseKeepsRefusing) {
  // Each map answer brings three new entries (1-3, 11-13, 21-23, 31-33) and reaches 1, 2, 3 and
  // then 4 km.
  for (ULONG i = 0; i < 4; ++i) map_->answers.push_back(Found(Entries(10 * i + 1, 3), 1.0 + i));
  for (int i = 0; i < 4; ++i) {
    // Each refusal takes 2 s of virtual time.
    FakePOIDatabase::Page nothing;
    nothing.found = false;
    nothing.elapseMs = 2000;
    database_->pages.push_back(nothing);
  }
  const Held<IPOISearchConfigurationObject> config = TextConfig(u"Bakery");
  config->SetMaxSearchTime(3);
  EXPECT_EQ(Search(config.get()).count, 0);
  // Asked at 0 s and after 2 s; after the second refusal 4 s have passed.
  EXPECT_EQ(map_->calls.size(), 2u);
  EXPECT_EQ(database_->finds.size(), 2u);
  EXPECT_TRUE(Logged(u" GPSCore::FindDBPOIsInternal - Exit Time limit exceeded (m_pPOIDatabase)"));
  // Every entry was looked at: the next search starts a new map search.
  map_->calls.clear();
  config->SetNewSearch(VARIANT_FALSE);
  Search(config.get());
  ASSERT_FALSE(map_->calls.empty());
  // The continued search goes on from 2 km, the distance the second map answer reached.
  EXPECT_EQ(map_->calls[0].distanceInKm, 2.0);
}

TEST_F(POISearch, AMapEngineThatFailsOrGetsNoFartherEndsTheSearch) {
  // The failing answer's distance is never written, since FindPOIs returns its hr first.
  FakePOIMap::Answer failing = Nothing(5.0);
  failing.hr = E_INVALIDARG;
  const struct {
    const char* what;
    FakePOIMap::Answer answer;
  } kCases[] = {{"no farther", Nothing(0.0)}, {"failing", failing}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    core_.ResetPOISearch();
    map_->calls.clear();
    // Three equal answers are queued, and only the first is ever asked for.
    map_->answers = {c.answer, c.answer, c.answer};
    EXPECT_EQ(Search(Config(7).get()).count, 0);
    // One call each: a reached distance of 0 gets no farther than the start, and a failure ends
    // the search.
    EXPECT_EQ(map_->calls.size(), 1u);
  }
}

// ---- text and user-point searches -------------------------------------------------------

TEST_F(POISearch, ATextSearchPagesThroughTheFoundEntriesBeforeWideningTheMapSearch) {
  // Keys 0 to 9 are reached at 1 km, then keys 10 to 14 at 2 km; each record is named "Point k".
  const std::vector<Entry> first = Entries(0, 10);
  const std::vector<Entry> second = Entries(10, 5);
  map_->answers = {Found(first, 1.0), Found(second, 2.0)};
  FakePOIDatabase::Page page1, page2, page3, nothing;
  // The pages pick entries out of the map's list: Points 2 and 5, then Point 7, then nothing left,
  // then Point 12 of the wider list.
  page1.entries = {first[2], first[5]};
  // positionAfter 5 reports that the database looked through index 5 of the list.
  page1.positionAfter = 5;
  page2.entries = {first[7]};
  page2.positionAfter = 7;
  nothing.found = false;
  page3.entries = {second[2]};
  page3.positionAfter = 12;
  database_->pages = {page1, page2, nothing, page3};
  // "Point" has five letters, so this is not a starts-with search.
  const Held<IPOISearchConfigurationObject> config = TextConfig(u"Point");

  const auto found = Search(config.get());
  EXPECT_EQ(found.count, 2);
  EXPECT_EQ(found.first, u"Point 2");
  ASSERT_EQ(database_->finds.size(), 1u);
  EXPECT_EQ(database_->finds[0].positionIn, 0);
  // The database sees the whole 10-entry list from position 0.
  EXPECT_EQ(database_->finds[0].listed, 10);
  EXPECT_EQ(database_->finds[0].text, u"Point");

  // The next page of the same entries: no new map search.
  config->SetNewSearch(VARIANT_FALSE);
  const auto more = Search(config.get());
  EXPECT_EQ(more.count, 3);
  EXPECT_EQ(more.first, u"Point 7");
  EXPECT_EQ(map_->calls.size(), 1u);
  ASSERT_EQ(database_->finds.size(), 2u);
  // The engine asks from 6, one past the position where the first page ended.
  EXPECT_EQ(database_->finds[1].positionIn, 6);

  // The entries run out: the map search widens and the database looks at
  // the new entries.
  const auto wider = Search(config.get());
  EXPECT_EQ(wider.count, 4);
  EXPECT_EQ(wider.first, u"Point 12");
  ASSERT_EQ(map_->calls.size(), 2u);
  // The widened map search starts at 1 km, the distance the first map search reached.
  EXPECT_EQ(map_->calls[1].distanceInKm, 1.0);
  // Four finds: two earlier ones, one that ran out of entries, and one on the wider list.
  ASSERT_EQ(database_->finds.size(), 4u);
  // The fourth find starts at 10, the first of the five new entries, and the list, appended to by
  // the fake map, now holds 15.
  EXPECT_EQ(database_->finds[3].positionIn, 10);
  EXPECT_EQ(database_->finds[3].listed, 15);
  // The earlier results keep their indexes ahead of Point 12.
  EXPECT_EQ(NameAt(0), u"Point 2");
  EXPECT_EQ(NameAt(1), u"Point 5");
  EXPECT_EQ(NameAt(2), u"Point 7");
}

TEST_F(POISearch, OneOrTwoTypedCharactersAreSearchedAsABeginning) {
  // Texts of one or two characters become a starts-with search unless whole words were asked for;
  // three characters do not.
  const struct {
    std::u16string text;
    bool wholeWord;
    bool startsWith;
  } kCases[] = {
      {u"a", false, true}, {u"ab", false, true}, {u"abc", false, false}, {u"ab", true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Utf8(c.text) + (c.wholeWord ? " whole word" : ""));
    core_.ResetPOISearch();
    database_->finds.clear();
    map_->answers = {Found(Entries(1, 1), 1.0)};
    FakePOIDatabase::Page page;
    // One page with entry 1, so each case finds exactly one point.
    page.entries = {Entry(u"a.pdb", 1)};
    database_->pages = {page};
    const Held<IPOISearchConfigurationObject> config = TextConfig(c.text);
    config->SetWholeWord(c.wholeWord ? VARIANT_TRUE : VARIANT_FALSE);
    EXPECT_EQ(Search(config.get()).count, 1);
    ASSERT_EQ(database_->finds.size(), 1u);
    EXPECT_EQ(database_->finds[0].startsWith, c.startsWith);
  }
}

// In category 18, subcategory 1 asks for private points only and 2 for public only; 0 and 5 set
// both flags.
TEST_F(POISearch, TheUsersOwnPointsAreSearchedByTheDatabaseBySubcategory) {
  const struct {
    SHORT subcategory;
    bool privateOnly, publicOnly;
  } kCases[] = {{1, true, false}, {2, false, true}, {0, true, true}, {5, true, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.subcategory);
    core_.ResetPOISearch();
    map_->calls.clear();
    database_->finds.clear();
    // The map finds entry 1, and the database is asked too, although there is no text.
    map_->answers = {Found(Entries(1, 1), 1.0)};
    FakePOIDatabase::Page page;
    page.entries = {Entry(u"a.pdb", 1)};
    database_->pages = {page};
    const Held<IPOISearchConfigurationObject> config = Config(18, c.subcategory);
    EXPECT_EQ(Search(config.get()).count, 1);
    ASSERT_EQ(map_->calls.size(), 1u);
    EXPECT_EQ(map_->calls[0].privateOnly, c.privateOnly);
    EXPECT_EQ(map_->calls[0].publicOnly, c.publicOnly);
    // No text, but the database tells the user's points apart.
    ASSERT_EQ(database_->finds.size(), 1u);
    EXPECT_EQ(database_->finds[0].privateOnly, c.privateOnly);
    EXPECT_EQ(database_->finds[0].publicOnly, c.publicOnly);
  }
}

// A 200-character text, which the database answers with E_INVALIDARG.
TEST_F(POISearch, ADatabaseThatRefusesTheTextEndsTheSearch) {
  for (int i = 0; i < 3; ++i) map_->answers.push_back(Found(Entries(1, 1), 1.0 + i));
  FakePOIDatabase::Page refused;
  refused.hr = E_INVALIDARG;
  database_->pages = {refused, refused, refused};
  EXPECT_EQ(Search(TextConfig(std::u16string(200, u'x')).get()).count, 0);
  // The search ends after one map search and one find, leaving two answers and two pages unused.
  EXPECT_EQ(map_->calls.size(), 1u);
  EXPECT_EQ(database_->finds.size(), 1u);
}

// ---- distances in the user's units --------------------------------------------------------

TEST_F(POISearch, TheStartingDistanceGoesToTheMapEngineInKilometresAndIsGivenBack) {
  // The starting distance is given in the user's units. 2 miles is 2 × 1.609344 = 3.218688 km, 2
  // nautical miles is 2 × 1.852 = 3.704 km, and the factor 1.853184 gives 3.706368 km; -1 goes
  // through unconverted.
  const struct {
    Units units;
    double given;
    double km;
  } kCases[] = {
      {Metric, 2.0, 2.0},          {Imperial, 2.0, 3.218688},  {Nautical, 2.0, 3.704},
      {BritishNautical, 2.0, 3.706368}, {Imperial, -1.0, -1.0}, {Nautical, -1.0, -1.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.units) + " " + std::to_string(c.given));
    utility_->SystemSettings().Record().units = c.units;
    // A search that ends normally, and one that ends at the farthest
    // distance: both give the starting distance back as it was.
    for (const bool ends : {false, true}) {
      core_.ResetPOISearch();
      map_->calls.clear();
      // Nothing at kFarthestKm ends the search at the farthest distance with no results.
      map_->answers = {ends ? Nothing(kFarthestKm) : Found(Entries(1, 1), 5.0)};
      const Held<IPOISearchConfigurationObject> config = Config(1);
      config->SetDistanceStarting(c.given);
      EXPECT_EQ(Search(config.get()).count, ends ? 0 : 1);
      ASSERT_EQ(map_->calls.size(), 1u);
      EXPECT_NEAR(map_->calls[0].startingKm, c.km, 1e-9);
      double after = 0.0;
      config->GetDistanceStarting(&after);
      // The configuration keeps the value in the user's units; the conversion is not written back
      // into it.
      EXPECT_EQ(after, c.given);
    }
  }
}

TEST_F(POISearch, TheDistanceTheLastSearchReachedIsToldInMetresOrFeet) {
  // 1.5 km is 1500 m, and 1500 / 0.3048 = 4921.26 feet, told as 4921 in every unit but Metric.
  const struct {
    Units units;
    LONG told;  // 1.5 km in metres, or in feet
  } kCases[] = {{Metric, 1500}, {Imperial, 4921}, {Nautical, 4921}, {BritishNautical, 4921}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.units);
    utility_->SystemSettings().Record().units = c.units;
    core_.ResetPOISearch();
    map_->answers = {Found(Entries(1, 1), 1.5)};
    ASSERT_EQ(Search(Config(1).get()).count, 1);
    BSTR text = nullptr;
    ASSERT_EQ(core_.POIGetLastSearchDistanceDescription(&text), S_OK);
    // The expected text comes from the same Utility formatter, so the check covers the number and
    // the choice of metres or feet.
    EXPECT_EQ(Take(text), utility_->DistanceDescription(c.told, false));
  }
}

// ---- the point object ---------------------------------------------------------------------

TEST_F(POISearch, TheHouseNumbersParityAgainstTheStreetsFirstNumbersTellsTheSide) {
  // The side is the one whose starting number has the house number's parity: 124 with right 101
  // and left 100 is left, and 123 is right. A start of 0 leaves only the other side to decide, and
  // equal parities on both sides give no side.
  const struct {
    const char* what;
    std::u16string number, street, current;
    LONG rightFrom, leftFrom;
    SHORT heading;
    SideOfStreet side;
  } kCases[] = {
      {"even number, the right side starts odd", u"124", u"Main Street", u"Main Street", 101, 100, 90, LeftSide},
      {"odd number, the right side starts odd", u"123", u"Main Street", u"Main Street", 101, 100, 90, RightSide},
      {"even number, the right side starts even", u"124", u"Main Street", u"Main Street", 100, 101, 90, RightSide},
      {"only the left side known", u"124", u"Main Street", u"Main Street", 0, 100, 90, LeftSide},
      {"only the right side known", u"124", u"Main Street", u"Main Street", 100, 0, 90, RightSide},
      {"both sides alike", u"124", u"Main Street", u"Main Street", 101, 101, 90, UnknownSide},
      {"a number with letters", u"124a", u"Main Street", u"Main Street", 101, 100, 90, LeftSide},
      {"a direction spelled out by the map", u"124", u"N Main St", u"North Main St", 101, 100, 90, LeftSide},
      {"another street", u"124", u"Main Street", u"Main Avenue", 101, 100, 90, UnknownSide},
      {"a longer street of the same start", u"124", u"Main", u"Mainz", 101, 100, 90, UnknownSide},
      {"a one-word street", u"124", u"Main", u"Main", 101, 100, 90, LeftSide},
      {"no heading", u"124", u"Main Street", u"Main Street", 101, 100, -1, UnknownSide},
      {"no number", u"", u"Main Street", u"Main Street", 101, 100, 90, UnknownSide},
      {"number 0", u"0", u"Main Street", u"Main Street", 101, 100, 90, UnknownSide},
      {"no street", u"124", u"", u"Main Street", 101, 100, 90, UnknownSide},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // The same record, s.pdb key 1, is rewritten on each pass; the map gives the current street
    // and its starting numbers through GetLocationDetails.
    PlaceFix(kLatitude, kLongitude, c.heading);
    map_->street = c.current;
    map_->rightFrom = c.rightFrom;
    map_->leftFrom = c.leftFrom;
    FakePOIDatabase::Record& r = AddRecord(Entry(u"s.pdb", 1), u"Shop");
    r.number = c.number;
    r.street = c.street;
    IPOIObject* poi = nullptr;
    // Built straight from the record with found index 0 in GPSMode, without a search.
    ASSERT_EQ(core_.CreatePOIObjectFromRecord(u"s.pdb", 1, 0, GPSMode, false, &poi), S_OK);
    const Held<IPOIObject> held(poi);
    SideOfStreet side = UnknownSide;
    poi->GetSideOfStreet(&side);
    EXPECT_EQ(side, c.side);
  }
}

TEST_F(POISearch, SpellDecoratorsMarkThePointsTextsAndTheMapsOwnPointsAreNamed) {
  // Decorators are on for this test only; the next SetUp turns them off again.
  utility_->SystemSettings().Record().includeSpellDecorators = true;
  PlaceFix(kLatitude, kLongitude, 90);
  map_->street = u"Main Street";
  map_->rightFrom = 101;
  map_->leftFrom = 100;
  // Record 7 has category and subcategory 1, an address, tags and author "TA" but no date; record
  // 8 has the same author and a date.
  FakePOIDatabase::Record& r = AddRecord(Entry(u"d.pdb", 7), u"Zur Linde");
  r.number = u"124";
  r.street = u"Main Street";
  r.city = u"Neubrandenburg";
  r.tags = u"beer garden";
  r.author = u"TA";
  r.category = 1;
  r.subcategory = 1;
  FakePOIDatabase::Record& dated = AddRecord(Entry(u"d.pdb", 8), u"Kiosk");
  dated.author = u"TA";
  dated.date = u"2016-02-03";

  IPOIObject* poi = nullptr;
  // Built with found index 3, which GetFoundIndex later gives back.
  ASSERT_EQ(core_.CreatePOIObjectFromRecord(u"d.pdb", 7, 3, GPSMode, false, &poi), S_OK);
  const Held<IPOIObject> held(poi);
  const auto text = [&](IPOIObject* p, HRESULT (STDMETHODCALLTYPE IPOIObject::*get)(BSTR*)) {
    BSTR t = nullptr;
    (p->*get)(&t);
    return Take(t);
  };
  EXPECT_EQ(NameOf(poi), u"<<Zur Linde>>");
  EXPECT_EQ(text(poi, &IPOIObject::GetStreet), u"<<Main Street>>");
  EXPECT_EQ(text(poi, &IPOIObject::GetCity), u"<<Neubrandenburg>>");
  EXPECT_EQ(text(poi, &IPOIObject::GetTags), u"<<beer garden>>");
  EXPECT_EQ(text(poi, &IPOIObject::GetAddressNumber), u"<<124>>");
  // For record 7, which has no date, the author shows as resource string 20008 instead of "TA".
  EXPECT_EQ(text(poi, &IPOIObject::GetAuthor), u"<<" + utility_->LoadResourceString(20008) + u">>");
  // The number was read for the side before it was decorated.
  SideOfStreet side = UnknownSide;
  poi->GetSideOfStreet(&side);
  EXPECT_EQ(side, LeftSide);
  LONG index = -1;
  poi->GetFoundIndex(&index);
  EXPECT_EQ(index, 3);
  IPOISubCategoryObject* sub = nullptr;
  ASSERT_EQ(poi->GetSubCategory(&sub), S_OK);
  BSTR subName = nullptr;
  sub->GetSubCategoryName(&subName);
  sub->Release();
  // The subcategory's name is resource string 30001.
  EXPECT_EQ(Take(subName), utility_->LoadResourceString(30001));

  IPOIObject* other = nullptr;
  ASSERT_EQ(core_.CreatePOIObjectFromRecord(u"d.pdb", 8, 0, GPSMode, false, &other), S_OK);
  const Held<IPOIObject> otherHeld(other);
  // Record 8, which has a date, keeps its author "TA", decorated.
  EXPECT_EQ(text(other, &IPOIObject::GetAuthor), u"<<TA>>");
}

TEST_F(POISearch, ArgumentsAndIndexesOutsideTheResultsGiveErrorsOrEmptyPoints) {
  const Held<ILocationObject> location = NewLocation(kLatitude, kLongitude);
  const Held<IPOISearchConfigurationObject> config = Config(1);
  IPOIObject* poi = nullptr;
  LONG count = 0;
  // Each null argument gives E_POINTER before any map search is made.
  EXPECT_EQ(core_.POIsFindByLocation(nullptr, config.get(), &poi, &count), E_POINTER);
  EXPECT_EQ(core_.POIsFindByLocation(location.get(), nullptr, &poi, &count), E_POINTER);
  EXPECT_EQ(core_.POIsFindByLocation(location.get(), config.get(), nullptr, &count), E_POINTER);
  EXPECT_EQ(core_.POIGet(0, nullptr), E_POINTER);
  EXPECT_EQ(core_.POIGetLastSearchDistanceDescription(nullptr), E_POINTER);
  EXPECT_EQ(core_.POIGetLastSearchExceededMaxDistance(nullptr), E_POINTER);
  EXPECT_TRUE(map_->calls.empty());

  map_->answers = {Found(Entries(1, 2), 1.0)};
  ASSERT_EQ(Search(config.get()).count, 2);
  // An index below 0, past the two results, or at the largest LONG still gives S_OK, with an
  // invalid point whose key is -1.
  for (const LONG index : {-1L, 2L, 0x7FFFFFFFL}) {
    SCOPED_TRACE(index);
    ASSERT_EQ(core_.POIGet(index, &poi), S_OK);
    const Held<IPOIObject> held(poi);
    VARIANT_BOOL valid = 1;
    poi->IsValid(&valid);
    EXPECT_EQ(valid, 0);
    LONG key = 0;
    poi->GetKey(&key);
    EXPECT_EQ(key, -1);
  }

  // Without the database there is nothing to find.
  core_.m_pPOIDatabase.reset();
  map_->calls.clear();
  const auto none = Search(config.get());
  EXPECT_EQ(none.hr, S_OK);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.first, u"");
  // Without a database the engine returns before asking the map engine.
  EXPECT_TRUE(map_->calls.empty());
}

// A reload of the maps closes the databases beside them first; when memory
// runs out in the map engine the load fails, but the point-of-interest
// database is opened again all the same, and the user's places with it.
TEST_F(POISearch, AMapLoadThatRunsOutOfMemoryStillOpensTheDatabasesAgain) {
  // The user database files are joined onto this folder with backslashes.
  utility_->SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
  // core_.m_pUserDatabase holds places; the raw pointer stays usable for reading its open list
  // until the reset at the end.
  FakePOIDatabase* places = Make<FakePOIDatabase>().release();
  core_.m_pUserDatabase.reset(places);
  map_->initializeResult = E_OUTOFMEMORY;
  // A path already in open must be gone afterwards, which shows that DbClose ran before the new
  // DbOpen.
  database_->open = {u"stale"};
  // The map engine's E_OUTOFMEMORY from Initalize comes out of LoadMapsAndPOIs as std::bad_alloc.
  EXPECT_THROW(core_.LoadMapsAndPOIs(), std::bad_alloc);
  EXPECT_EQ(database_->open, (std::vector<std::u16string>{u"\\Storage Card\\Maps"}));
  EXPECT_EQ(places->open, (std::vector<std::u16string>{u"\\Storage Card\\Maps\\History.hdb",
                                                       u"\\Storage Card\\Maps\\Favorites.fdb",
                                                       u"\\Storage Card\\Maps\\Annotations.adb"}));
  // TearDown does not release m_pUserDatabase, so the test does it here.
  core_.m_pUserDatabase.reset();
}

TEST_F(POISearch, TheNearestSearchAsksOnceForFivePoints) {
  // The second answer would find Point 1, but the nearest search makes only one map search.
  map_->answers = {Nothing(2.0), Found(Entries(1, 1), 4.0)};
  IPOIObject* poi = nullptr;
  LONG count = -1;
  ASSERT_EQ(core_.POIsFindNearest(GPSMode, &poi, &count), S_OK);
  Held<IPOIObject> held(poi);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(NameOf(poi), u"");
  ASSERT_EQ(map_->calls.size(), 1u);
  // Five results and no search time, hence the single map search.
  EXPECT_EQ(map_->calls[0].maxResults, 5);
  EXPECT_EQ(map_->calls[0].maxTime, 0);
  EXPECT_TRUE(Logged(u" GPSCore::POIsFindNearestByLocation - exiting with empty"));

  // A fresh answer that finds something takes the place of the unused one.
  map_->answers = {Found(Entries(1, 1), 4.0)};
  const Held<ILocationObject> location = NewLocation(kLatitude, kLongitude);
  ASSERT_EQ(core_.POIsFindNearestByLocation(location.get(), &poi, &count), S_OK);
  held.reset(poi);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(NameOf(poi), u"Point 1");
  EXPECT_TRUE(Logged(u" GPSCore::POIsFindNearestByLocation - exiting with data calling POIGet"));
}

// ---- descriptions ---------------------------------------------------------------------------

TEST_F(POISearch, DescriptionsOfTheLastResultsTellWhatTheConfigurationAsks) {
  // Linde lies 100 m north and Adria 200 m north, both in category 1, subcategory 1; Adria has no
  // house number but has a media file.
  FakePOIDatabase::Record& linde = AddRecord(Entry(u"a.pdb", 1), u"Zur Linde", 100.0);
  linde.category = 1;
  linde.subcategory = 1;
  linde.number = u"12";
  linde.street = u"Main Street";
  linde.city = u"Neubrandenburg";
  linde.tags = u"beer garden";
  FakePOIDatabase::Record& adria = AddRecord(Entry(u"a.pdb", 2), u"Restaurant Adria", 200.0);
  adria.category = 1;
  adria.subcategory = 1;
  adria.street = u"Oak Street";
  adria.city = u"Burg Stargard";
  adria.media = u"menu.wav";
  // Entry 3 has no record: its text is empty, and it still counts.
  map_->answers = {Found({Entry(u"a.pdb", 1), Entry(u"a.pdb", 2), Entry(u"a.pdb", 3)}, 1.0)};
  // Entry 3 counts although DbPOIGetRecord finds no record for it.
  ASSERT_EQ(Search(Config(1).get()).count, 3);
  // Set after the search, so it is read only when the descriptions look up the city at the user's
  // position.
  map_->city = u"Neubrandenburg";  // the city at the user's position
  // Heading 0 with both points due north gives the compass word CompassPointName(0).
  PlaceFix(kLatitude, kLongitude, 0);

  const std::u16string food = utility_->LoadResourceString(30000);
  const std::u16string restaurant = utility_->LoadResourceString(30001);
  // This suffix marks a point with a media file and comes after every other part.
  const std::u16string media = u" (" + utility_->LoadResourceString(20012) + u")";
  const std::u16string north = utility_->CompassPointName(0);
  // Gets the distance-and-heading words the engine gives for a place this many metres north, so
  // the expected texts match whatever those words are.
  const auto towards = [&](double metres) {
    const Held<ILocationObject> place = NewLocation(kLatitude + metres / kMetresPerDegree, kLongitude);
    BSTR text = nullptr;
    EXPECT_EQ(core_.GetDistanceAndHeading(GPSMode, place.get(), &text), S_OK);
    return Take(text);
  };
  struct Case {
    const char* what;
    bool dynamic, address, category, distance, tags;
    std::vector<std::u16string> texts;
  };
  // Each non-dynamic flag adds its part after the name, tags before the address; Linde's house
  // number 12 appears in no case.
  const Case kCases[] = {
      {"names alone", false, false, false, false, false, {u"Zur Linde", u"Restaurant Adria" + media, u""}},
      {"with tags and addresses", false, true, false, false, true,
       {u"Zur Linde, beer garden, Main Street, Neubrandenburg", u"Restaurant Adria, Oak Street, Burg Stargard" + media,
        u""}},
      {"with categories", false, false, true, false, false,
       {u"Zur Linde, " + food + u", " + restaurant, u"Restaurant Adria, " + food + u", " + restaurant + media, u""}},
      {"with distances", false, false, false, true, false,
       {u"Zur Linde, " + towards(100.0) + u", " + north, u"Restaurant Adria, " + towards(200.0) + u", " + north + media,
        u""}},
      // What the user searched for (category 1), what the name says and the
      // city the user is in are not told.
      {"dynamic", true, false, false, false, false,
       {u"Zur Linde, " + restaurant + u", Main Street, " + towards(100.0) + u", " + north,
        u"Restaurant Adria, Oak Street, Burg Stargard, " + towards(200.0) + u", " + north + media, u""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh description configuration per case, so no flag carries over.
    Held<CPOIDescriptionConfigurationObject> config = Make<CPOIDescriptionConfigurationObject>();
    config->SetDescriptionDynamic(c.dynamic ? VARIANT_TRUE : VARIANT_FALSE);
    config->SetNonDynamicIncludeAddress(c.address ? VARIANT_TRUE : VARIANT_FALSE);
    config->SetNonDynamicIncludeCategoryAndSubCategory(c.category ? VARIANT_TRUE : VARIANT_FALSE);
    config->SetNonDynamicIncludeDistance(c.distance ? VARIANT_TRUE : VARIANT_FALSE);
    config->SetIncludeTags(c.tags ? VARIANT_TRUE : VARIANT_FALSE);
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    ASSERT_EQ(core_.POIGetLastSearchDescriptions(GPSMode, config.get(), &list, &count), S_OK);
    // The count is 3, the point without a record included.
    EXPECT_EQ(count, 3);
    const std::vector<std::u16string> texts = ListTexts(&list);
    ASSERT_EQ(texts.size(), c.texts.size());
    // Compared as UTF-8 so a failure prints readable text, with i naming the element.
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(Utf8(texts[i]), Utf8(c.texts[i])) << i;
  }
}

// A point the map data gives no name starts with what it is.
TEST_F(POISearch, AnUnnamedPointIsToldByItsCategoryWithoutALeadingSeparator) {
  // An empty name, with category 1 and subcategory 2.
  FakePOIDatabase::Record& kiosk = AddRecord(Entry(u"a.pdb", 4), u"", 100.0);
  kiosk.category = 1;
  kiosk.subcategory = 2;
  map_->answers = {Found({Entry(u"a.pdb", 4)}, 1.0)};
  ASSERT_EQ(Search(Config(0).get()).count, 1);
  Held<CPOIDescriptionConfigurationObject> config = Make<CPOIDescriptionConfigurationObject>();
  config->SetDescriptionDynamic(VARIANT_FALSE);
  config->SetNonDynamicIncludeCategoryAndSubCategory(VARIANT_TRUE);
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  ASSERT_EQ(core_.POIGetLastSearchDescriptions(GPSMode, config.get(), &list, &count), S_OK);
  const std::vector<std::u16string> texts = ListTexts(&list);
  ASSERT_EQ(texts.size(), 1u);
  // The text starts with the category name itself, with no ", " before it.
  EXPECT_EQ(Utf8(texts[0]),
            Utf8(utility_->LoadResourceString(30000) + u", " + utility_->LoadResourceString(30002)));
}

TEST_F(POISearch, TheCompassWordIsLeftOutWithoutAHeadingOrWhenTheHeadingModeSpeaksIt) {
  // Linde lies 100 m north; the description shows the distance and, depending on the case, the
  // compass word.
  AddRecord(Entry(u"a.pdb", 1), u"Zur Linde", 100.0);
  map_->answers = {Found({Entry(u"a.pdb", 1)}, 1.0)};
  ASSERT_EQ(Search(Config(1).get()).count, 1);
  const Held<ILocationObject> place = NewLocation(kLatitude + 100.0 / kMetresPerDegree, kLongitude);
  const struct {
    SHORT heading;
    RelativeHeadingType mode;
    bool compass;
  } kCases[] = {{0, AheadLeft, true}, {-1, AheadLeft, false}, {0, LeftRightDegreesCompass, false}};
  // Heading 0 with AheadLeft adds the compass word; heading -1 leaves it out, and so does
  // LeftRightDegreesCompass.
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.heading) + " " + std::to_string(c.mode));
    PlaceFix(kLatitude, kLongitude, c.heading);
    utility_->SystemSettings().Record().headingMode = c.mode;
    BSTR words = nullptr;
    ASSERT_EQ(core_.GetDistanceAndHeading(GPSMode, place.get(), &words), S_OK);
    // The expected text uses the words GetDistanceAndHeading gives for the same place, heading and
    // mode.
    std::u16string expected = u"Zur Linde, " + Take(words);
    if (c.compass) expected += u", " + utility_->CompassPointName(0);
    Held<CPOIDescriptionConfigurationObject> config = Make<CPOIDescriptionConfigurationObject>();
    config->SetDescriptionDynamic(VARIANT_FALSE);
    config->SetNonDynamicIncludeDistance(VARIANT_TRUE);
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    ASSERT_EQ(core_.POIGetLastSearchDescriptions(GPSMode, config.get(), &list, &count), S_OK);
    const std::vector<std::u16string> texts = ListTexts(&list);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(Utf8(texts[0]), Utf8(expected));
  }
}

}  // namespace

// ---- through the running engine on the demo maps -------------------------------------------

namespace enginetest {
namespace {

// The Marktplatz of the demo town.
constexpr double kMarketLatitude = 53.5573;
constexpr double kMarketLongitude = 13.2614;

// Runs the whole engine on copies of the demo maps in a storage-card folder under root_.
class SearchOnTheDemoMaps : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The three libraries are registered before the engine is made.
    Register(CARTOVEL_LIBRARY_PATH);
    Register(DORVANTA_LIBRARY_PATH);
    Register(VOV_LIBRARY_PATH);
    std::filesystem::create_directories(root_ + "/Storage Card/Maps");
    for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb"}) {
      std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/" + file, root_ + "/Storage Card/Maps/" + file);
    }
    // Settings are written before MakeEngine, so the engine starts with the map folder and metric
    // units.
    WriteSettings(u"", [](vov::Utility& utility) {
      utility.SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
      utility.SystemSettings().Record().units = Metric;
    });
    MakeEngine();
    Start();
  }

  // Reads, changes and writes back the whole settings object through the engine.
  void SetUnits(Units units) {
    ISystemSettingsObject* settings = nullptr;
    ASSERT_EQ(engine_->SystemGetSettings(&settings), S_OK);
    settings->SetUnits(units);
    EXPECT_EQ(engine_->SystemSetSettings(settings), S_OK);
    settings->Release();
  }

  // A result cap per search on top of the category.
  static Held<IPOISearchConfigurationObject> Config(SHORT category, LONG results) {
    IPOISearchConfigurationObject* config = nullptr;
    EXPECT_EQ(CPOISearchConfigurationObject::CreateInstance(&config), S_OK);
    config->SetCategoryNumber(category);
    config->SetMaxSearchResults(results);
    return Held<IPOISearchConfigurationObject>(config);
  }

  struct Point {
    std::string file;
    LONG key = -1;
    std::u16string name;
    double metres = -1;  // from the search's centre
  };
  // Reads the first count results of the previous search, measuring each one's distance from the
  // centre in whole metres with GetDistance.
  std::vector<Point> Results(LONG count, ILocationObject* centre) {
    std::vector<Point> points;
    for (LONG i = 0; i < count; ++i) {
      IPOIObject* poi = nullptr;
      EXPECT_EQ(engine_->POIGet(i, &poi), S_OK);
      const Held<IPOIObject> held(poi);
      Point p;
      BSTR file = nullptr;
      poi->GetPDBFile(&file);
      p.file = platform::Utf16ToUtf8(Take(file));
      poi->GetKey(&p.key);
      p.name = NameOf(poi);
      double latitude = 0, longitude = 0;
      poi->GetLatitude(&latitude);
      poi->GetLongitude(&longitude);
      const Held<ILocationObject> at = NewLocation(latitude, longitude);
      LONG metres = -1;
      centre->GetDistance(at.get(), &metres);
      // metres stays -1 if GetDistance fails, which the first test's check for values of at least
      // 0 catches.
      p.metres = metres;
      points.push_back(p);
    }
    return points;
  }
};

TEST_F(SearchOnTheDemoMaps, AContinuedSearchAddsFartherPointsAndKeepsTheFirstOnesIndexes) {
  const Held<ILocationObject> centre = NewLocation(kMarketLatitude, kMarketLongitude);
  const Held<IPOISearchConfigurationObject> config = Config(0, 8);
  IPOIObject* poi = nullptr;
  LONG count = 0;
  ASSERT_EQ(engine_->POIsFindByLocation(centre.get(), config.get(), &poi, &count), S_OK);
  Held<IPOIObject> held(poi);
  ASSERT_GT(count, 0);
  const std::vector<Point> first = Results(count, centre.get());
  // The point handed back is the first result.
  EXPECT_EQ(NameOf(poi), first[0].name);
  // Every entry is read back as its record (some of the extract's points
  // have no name).
  for (const Point& p : first) {
    EXPECT_GE(p.key, 0) << p.file;
    EXPECT_GE(p.metres, 0) << p.file << " " << p.key;
  }
  // Results come nearest first.
  for (std::size_t i = 1; i < first.size(); ++i) EXPECT_LE(first[i - 1].metres, first[i].metres) << i;

  config->SetNewSearch(VARIANT_FALSE);
  LONG more = 0;
  ASSERT_EQ(engine_->POIsFindByLocation(centre.get(), config.get(), &poi, &more), S_OK);
  held.reset(poi);
  ASSERT_GT(more, count);
  const std::vector<Point> all = Results(more, centre.get());
  // The point handed back by the continued search is the first one it added, at index count.
  EXPECT_EQ(NameOf(poi), all[static_cast<std::size_t>(count)].name);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(all[i].file, first[i].file);
    EXPECT_EQ(all[i].key, first[i].key);
    EXPECT_EQ(all[i].name, first[i].name);
  }
  // The points added lie no nearer than the first search's farthest.
  const double reached = first.back().metres;
  // One metre of slack allows for distances counted in whole metres.
  for (std::size_t i = first.size(); i < all.size(); ++i) EXPECT_GE(all[i].metres + 1, reached) << i;
  // Printed so a run shows how many points the demo maps gave.
  std::printf("from the Marktplatz: %ld points within %.0f m, %ld after the continued search\n",
              static_cast<long>(count), reached, static_cast<long>(more));
}

TEST_F(SearchOnTheDemoMaps, AStartingDistanceInTheUsersUnitKeepsNearerPointsOut) {
  const Held<ILocationObject> centre = NewLocation(kMarketLatitude, kMarketLongitude);
  const struct {
    Units units;
    double given;
    double metres;
  } kCases[] = {{Metric, 0.8, 800.0}, {Imperial, 0.5, 804.672}, {Nautical, 0.5, 926.0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.units);
    SetUnits(Metric);  // distances below are read in metres
    const Held<IPOISearchConfigurationObject> config = Config(0, 8);
    config->SetDistanceStarting(c.given);
    // The units change after the value is set: the engine reads it in the units in force at the
    // search, so 0.5 in Imperial becomes 804.672 m.
    SetUnits(c.units);
    IPOIObject* poi = nullptr;
    LONG count = 0;
    ASSERT_EQ(engine_->POIsFindByLocation(centre.get(), config.get(), &poi, &count), S_OK);
    Held<IPOIObject> held(poi);
    double after = 0;
    config->GetDistanceStarting(&after);
    // The configuration still holds the value as given.
    EXPECT_EQ(after, c.given);
    SetUnits(Metric);
    ASSERT_GT(count, 0);
    // No result lies nearer than the starting distance, allowing one metre.
    for (const Point& p : Results(count, centre.get())) EXPECT_GE(p.metres + 1, c.metres) << Utf8(p.name);
  }
}

TEST_F(SearchOnTheDemoMaps, FromFarAwayOneMapSearchFindsNothingAndAWideningSearchReachesTheTown) {
  // About 700 km south of the town: farther than one map search looks.
  const Held<ILocationObject> far = NewLocation(kMarketLatitude - 6.3, kMarketLongitude);
  const Held<IPOISearchConfigurationObject> once = Config(0, 5);
  // No search time means one map search, which finds nothing that far out.
  once->SetMaxSearchTime(0);
  IPOIObject* poi = nullptr;
  LONG count = -1;
  ASSERT_EQ(engine_->POIsFindByLocation(far.get(), once.get(), &poi, &count), S_OK);
  Held<IPOIObject> held(poi);
  EXPECT_EQ(count, 0);

  // The default search time lets the search widen until it reaches points.
  const Held<IPOISearchConfigurationObject> wide = Config(0, 5);
  ASSERT_EQ(engine_->POIsFindByLocation(far.get(), wide.get(), &poi, &count), S_OK);
  held.reset(poi);
  EXPECT_GT(count, 0);
  LONG metres = -1;
  const Held<ILocationObject> market = NewLocation(kMarketLatitude, kMarketLongitude);
  double latitude = 0, longitude = 0;
  poi->GetLatitude(&latitude);
  poi->GetLongitude(&longitude);
  const Held<ILocationObject> found = NewLocation(latitude, longitude);
  market->GetDistance(found.get(), &metres);
  // Within 20 km of the Marktplatz counts as a point of the town.
  EXPECT_LT(metres, 20000) << "a point of the town";
  VARIANT_BOOL farthest = VARIANT_TRUE;
  EXPECT_EQ(engine_->POIGetLastSearchExceededMaxDistance(&farthest), S_OK);
  // The widening stopped before the farthest distance.
  EXPECT_EQ(farthest, VARIANT_FALSE);
}

// The first word of a name when it is of plain letters, at least four.
std::u16string FirstPlainWord(const std::u16string& name) {
  // find gives npos when there is no space, and substr then takes the whole name.
  const std::u16string word = name.substr(0, name.find(u' '));
  // Only ASCII letters count, so a word with umlauts or digits gives no word.
  const bool plain = word.size() >= 4 && std::all_of(word.begin(), word.end(), [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  });
  return plain ? word : u"";
}

bool ContainsIgnoringCase(const std::u16string& text, const std::u16string& part) {
  // FoldCase folds both whole strings, and the result is compared with u32string's npos.
  return platform::FoldCase(text).find(platform::FoldCase(part)) != std::u32string::npos;
}

TEST_F(SearchOnTheDemoMaps, ATextSearchFindsThePointsOfThatNameAndTwoLettersFindTheirBeginnings) {
  const Held<ILocationObject> centre = NewLocation(kMarketLatitude, kMarketLongitude);
  // A word the town's points are named with: the first plain word of a name
  // near the Marktplatz.
  const Held<IPOISearchConfigurationObject> near = Config(0, 40);
  IPOIObject* poi = nullptr;
  LONG count = 0;
  ASSERT_EQ(engine_->POIsFindByLocation(centre.get(), near.get(), &poi, &count), S_OK);
  Held<IPOIObject> held(poi);
  std::u16string word;
  for (const Point& p : Results(count, centre.get())) {
    // The first usable word is kept; later ones are skipped.
    if (word.empty()) word = FirstPlainWord(p.name);
  }
  ASSERT_FALSE(word.empty());

  const struct {
    std::u16string typed;
    bool beginning;  // the name begins with the text, else holds it as a word
  } kCases[] = {{word, false}, {word.substr(0, 2), true}};
  // Every name found must hold the whole word, and every name must begin with its first two
  // letters.
  for (const auto& c : kCases) {
    SCOPED_TRACE(Utf8(c.typed));
    const Held<IPOISearchConfigurationObject> config = Config(0, 5);
    Held<IPOIObject> object = Make<CPOIObject>();
    com::Bstr name;
    ASSERT_TRUE(name.Assign(c.typed));
    object->SetName(name);
    config->SetPOISearchObject(object.get());
    ASSERT_EQ(engine_->POIsFindByLocation(centre.get(), config.get(), &poi, &count), S_OK);
    held.reset(poi);
    ASSERT_GT(count, 0);
    VARIANT_BOOL startsWith = VARIANT_FALSE;
    config->GetStartsWithSearch(&startsWith);
    // The engine sets the starts-with flag on the configuration itself.
    EXPECT_EQ(startsWith != 0, c.beginning);
    // A continued search adds more and keeps the first page where it was.
    const std::vector<Point> first = Results(count, centre.get());
    config->SetNewSearch(VARIANT_FALSE);
    LONG more = 0;
    ASSERT_EQ(engine_->POIsFindByLocation(centre.get(), config.get(), &poi, &more), S_OK);
    held.reset(poi);
    ASSERT_GE(more, count);
    const std::vector<Point> all = Results(more, centre.get());
    // The first results keep their keys at the same indexes.
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(all[i].key, first[i].key) << i;
    for (const Point& p : all) {
      if (c.beginning) {
        // rfind from position 0 checks only the start: it gives 0 when the folded name begins with
        // the folded text.
        EXPECT_EQ(platform::FoldCase(p.name).rfind(platform::FoldCase(c.typed), 0), 0u) << Utf8(p.name);
      } else {
        EXPECT_TRUE(ContainsIgnoringCase(p.name, c.typed)) << Utf8(p.name);
      }
    }
    std::printf("\"%s\": %ld points, %ld after the continued search\n", Utf8(c.typed).c_str(),
                static_cast<long>(count), static_cast<long>(more));
  }
}

TEST_F(SearchOnTheDemoMaps, ASearchForWhatTheMapsDoNotHoldEndsAtTheFarthestDistance) {
  const Held<ILocationObject> centre = NewLocation(kMarketLatitude, kMarketLongitude);
  const struct {
    const char* what;
    SHORT category, subcategory;
  } kCases[] = {{"a subcategory no point has", 1, 499}, {"the user's own points, of which there are none", 18, 1}};
  // Subcategory 499 matches no point, and category 18 asks for the user's points, of which the
  // demo has none.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const Held<IPOISearchConfigurationObject> config = Config(c.category, 5);
    config->SetSubCategoryNumber(c.subcategory);
    IPOIObject* poi = nullptr;
    LONG count = -1;
    ASSERT_EQ(engine_->POIsFindByLocation(centre.get(), config.get(), &poi, &count), S_OK);
    const Held<IPOIObject> held(poi);
    EXPECT_EQ(count, 0);
    VARIANT_BOOL farthest = VARIANT_FALSE;
    EXPECT_EQ(engine_->POIGetLastSearchExceededMaxDistance(&farthest), S_OK);
    // Nothing was found, so the search widened all the way to the farthest distance.
    EXPECT_EQ(farthest, VARIANT_TRUE);
    BSTR text = nullptr;
    ASSERT_EQ(engine_->POIGetLastSearchDistanceDescription(&text), S_OK);
    // 16093440 m is kFarthestKm in metres.
    EXPECT_EQ(Take(text), vov::Utility::Existing()->DistanceDescription(16093440, false));
  }
}

}  // namespace
}  // namespace enginetest
