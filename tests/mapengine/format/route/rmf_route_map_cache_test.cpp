// The map's route cache on the demo street map with the map engine's street
// filters: routes find the same answers (cost, references) whether the
// tables come from the cache, from a cache that has to evict, or from each
// route's own; a profile that differs in anything a table depends on gets
// tables of its own; the cache keeps within its byte budget, drops what it
// holds when the reader's sources change, and goes with the reader. Routes
// of two readers run on two threads at once, and one reader serves routes
// on successive threads (the ThreadSanitizer build runs this program too).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "mapengine/format/features/RmfProfile.h"
#include "mapengine/format/features/RmfQuery.h"
#include "mapengine/format/route/RmfRoute.h"
#include "mapengine/format/route/RmfRouteMapCache.h"
#include "mapengine/format/route/RmfRouteSearch.h"
#include "mapengine/format/route/RmfTileRouteTable.h"
#include "mapengine/object/RouteFilters.h"
#include "tools/rmfbuild/RmfMemoryReader.h"
#include "tools/rmfbuild/RmfRouteEnds.h"
#include "typelib/CartovelLib.h"

namespace {

constexpr std::uint32_t kSeed = 20241212;
constexpr std::uint32_t kArenaBytes = 16u << 20;

// A request as the route thread makes it: the filters of the mode with the
// options as context, declared (or not) as what the filters read.
struct Request {
  bool walking = true;
  RouteRequestOptions options{};
  bool declared = true;
  RmfProfileConnectionFn connection = nullptr;  // other than the mode's filter
  // The route's own settings, none of them part of the profile's key.
  std::uint32_t modeFlags = 0;
  bool turnCosts = false;
};

// Walking's connection filter under two names, counting the questions.
std::int32_t gAsked[2] = {0, 0};
std::int32_t CountedFilterA(const RmfAttrSet* set, void* argument, RmfConnectionAnswer* answer,
                            void* context) noexcept {
  ++gAsked[0];
  return WalkingConnectionFilter(set, argument, answer, context);
}
std::int32_t CountedFilterB(const RmfAttrSet* set, void* argument, RmfConnectionAnswer* answer,
                            void* context) noexcept {
  ++gAsked[1];
  return WalkingConnectionFilter(set, argument, answer, context);
}

struct Answer {
  std::int32_t found = 0;
  std::int32_t cost = -1;
  std::vector<RmfFeatureRef> refs;
  bool operator==(const Answer& o) const {
    if (found != o.found || cost != o.cost || refs.size() != o.refs.size()) return false;
    return refs.empty() || std::memcmp(refs.data(), o.refs.data(), refs.size() * sizeof(RmfFeatureRef)) == 0;
  }
};

struct Pair {
  TiPoint from;
  TiPoint to;
};

class DemoReader {
 public:
  DemoReader() : maps_(kArenaBytes) {
    if (maps_.reader() != nullptr && maps_.AddFile(DEMO_MAP_PATH) == 1) {
      RmfQuerySetClassFilter(maps_.reader(), 'R', "1234567");
      ok_ = true;
    }
  }
  bool ok() const { return ok_; }
  RmfReader* reader() const { return maps_.reader(); }
  rmfbuild::MemoryReader& maps() { return maps_; }
  RouteRequestOptions* options() { return &options_; }

  // The options live with the reader, as the map engine keeps them with the
  // map: one context for every request.
  void Install(const Request& r) {
    options_ = r.options;
    ASSERT_EQ(RmfProfileSetCallbacks(reader(), r.walking ? &WalkingFeatureFilter : &DrivingFeatureFilter,
                                     r.connection != nullptr ? r.connection
                                     : r.walking             ? &WalkingConnectionFilter
                                                             : &DrivingConnectionFilter,
                                     &options_,
                                     kRmfProfileEngineLimit),
              1);
    if (r.declared) {
      ASSERT_EQ(RmfProfileSetContextBytes(reader(), sizeof(options_)), 1);
    }
  }

  Answer Route(const Request& r, const Pair& p) {
    Install(r);
    Answer a;
    const std::vector<RmfFeatureRef> origins = rmfbuild::RouteEndRefs(reader(), p.from, true);
    const std::vector<RmfFeatureRef> destinations = rmfbuild::RouteEndRefs(reader(), p.to, false);
    if (origins.empty() || destinations.empty()) return a;
    RmfRoute* route = nullptr;
    if (RmfRouteCreate(&route, reader()) != 1) {
      a.found = -1000;
      return a;
    }
    EXPECT_EQ(RmfRouteSetModeFlags(route, r.modeFlags), 1);
    if (r.turnCosts) {
      std::int32_t costs[kRmfTurnSectors];
      for (std::int32_t i = 0; i < kRmfTurnSectors; ++i) costs[i] = i == 8 ? -1 : 4000 * (i % 5);
      EXPECT_EQ(RmfRouteSetTurnCosts(route, costs), 1);
    }
    a.found = RmfRouteFind(route, origins.data(), static_cast<std::int32_t>(origins.size()), destinations.data(),
                           static_cast<std::int32_t>(destinations.size()));
    a.cost = route->routeCost;
    std::int32_t count = 0;
    RmfFeatureRef* refs = nullptr;
    if (a.found > 0 && RmfRouteRetrieve(route, &count, &refs) == 1) a.refs.assign(refs, refs + count);
    EXPECT_EQ(RmfRouteDestroy(route), 1);
    return a;
  }

  RmfRouteMapCacheFigures Figures() const {
    RmfRouteMapCacheFigures f{};
    (void)RmfRouteMapCacheGetFigures(reader(), &f);
    return f;
  }

 private:
  rmfbuild::MemoryReader maps_;
  RouteRequestOptions options_{};
  bool ok_ = false;
};

// Pairs of points of the map's box, a few kilometres apart at most (routes
// of the sanitizer builds take their time), that both have streets near
// them.
std::vector<Pair> DrawPairs(DemoReader& demo, std::size_t count) {
  std::mt19937 random(kSeed);
  const TiRect box = demo.reader()->box;
  std::uniform_int_distribution<std::int32_t> x(box.x1, box.x2);
  std::uniform_int_distribution<std::int32_t> y(box.y1, box.y2);
  std::uniform_int_distribution<std::int32_t> dx(-(box.x2 - box.x1) / 5, (box.x2 - box.x1) / 5);
  std::uniform_int_distribution<std::int32_t> dy(-(box.y2 - box.y1) / 5, (box.y2 - box.y1) / 5);
  demo.Install(Request{});
  std::vector<Pair> pairs;
  for (int tries = 0; pairs.size() < count && tries < 5000; ++tries) {
    const TiPoint from{x(random), y(random)};
    const Pair p{from, {from.x + dx(random), from.y + dy(random)}};
    if (!rmfbuild::RouteEndRefs(demo.reader(), p.from, true).empty() &&
        !rmfbuild::RouteEndRefs(demo.reader(), p.to, false).empty()) {
      pairs.push_back(p);
    }
  }
  // And a few whose ends lie a few tens of metres apart, most on one street.
  const std::size_t far = pairs.size();
  for (std::size_t i = 0; i < far && pairs.size() < far + 4; ++i) {
    const Pair p{pairs[i].from, {pairs[i].from.x + (box.x2 - box.x1) / 300, pairs[i].from.y}};
    if (!rmfbuild::RouteEndRefs(demo.reader(), p.to, false).empty()) pairs.push_back(p);
  }
  return pairs;
}

// Requests that alternate, as a user's do: walking and driving, driving with
// preferences that close roundabouts or freeways, one whose context is not
// declared, and walking routes with exact lengths or with turn costs of
// their own (the same profile slot as plain walking).
std::vector<Request> Requests() {
  std::vector<Request> r(7);
  r[1].walking = false;
  r[2].walking = false;
  r[2].options.roundaboutPreference = CARTOVELRouteRoundaboutNone;
  r[3].walking = false;
  r[3].options.freewayPreference = CARTOVELRouteFreewayNone;
  r[3].options.vehicleMode = CARTOVELRouteVehicleModeShortest;
  r[4].walking = false;
  r[4].declared = false;
  r[5].modeFlags = kRmfRouteModeExactLengths;
  r[6].turnCosts = true;
  return r;
}

class RouteMapCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(demo_.ok()) << "the demo map " << DEMO_MAP_PATH << " does not open";
    pairs_ = DrawPairs(demo_, 12);
    ASSERT_EQ(pairs_.size(), 16u);
  }

  // Every pair under every request, with each route's own tables.
  std::vector<Answer> Reference() {
    DemoReader own;
    EXPECT_EQ(RmfRouteMapCacheSetBudget(own.reader(), 0), 1);
    std::vector<Answer> answers;
    for (const Pair& p : pairs_) {
      for (const Request& r : Requests()) answers.push_back(own.Route(r, p));
    }
    EXPECT_EQ(own.Figures().blocks, 0u);
    return answers;
  }

  DemoReader demo_;
  std::vector<Pair> pairs_;
};

// ---- same answers ------------------------------------------------------------------------

TEST_F(RouteMapCacheTest, RoutesAnswerAsWithTablesOfTheirOwnWhateverTheBudget) {
  const std::vector<Answer> reference = Reference();
  std::int32_t found = 0;
  for (const Answer& a : reference) found += a.found > 0 ? 1 : 0;
  ASSERT_GT(found, static_cast<std::int32_t>(reference.size() / 2));
  // Closing roundabouts or freeways changes some routes: a cache that shared
  // tables between those profiles would answer them wrongly.
  std::int32_t changedByOptions = 0;
  for (std::size_t i = 0; i < reference.size(); i += Requests().size()) {
    changedByOptions += reference[i + 1] == reference[i + 2] && reference[i + 1] == reference[i + 3] ? 0 : 1;
  }
  EXPECT_GT(changedByOptions, 0);

  struct Case {
    const char* name;
    std::uint32_t budget;
    bool evicts;
  };
  const Case cases[] = {{"a budget the tables fit", 4 * kRmfRouteMapCacheDefaultBudget, false},
                        {"a budget that makes it evict", 1u << 20, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoReader demo;
    ASSERT_EQ(RmfRouteMapCacheSetBudget(demo.reader(), c.budget), 1);
    // Twice over: the second pass finds the first one's tables, joins
    // included.
    for (int pass = 0; pass < 2; ++pass) {
      std::size_t k = 0;
      for (const Pair& p : pairs_) {
        for (const Request& r : Requests()) {
          EXPECT_EQ(demo.Route(r, p), reference[k]) << "pass " << pass << " request " << k;
          ++k;
          // The tables within their share, and all the routes keep within
          // the budget.
          const RmfRouteMapCacheFigures f = demo.Figures();
          EXPECT_LE(f.bytes, f.tableBudget);
          EXPECT_LE(f.bytes + f.memoBytes, c.budget);
          EXPECT_EQ(f.heldBlocks, 0u);
          EXPECT_LE(f.profiles, kRmfRouteMapProfiles);
        }
      }
    }
    const RmfRouteMapCacheFigures f = demo.Figures();
    EXPECT_GT(f.blocks, 0u);
    EXPECT_EQ(f.evictedBlocks > 0, c.evicts);
  }
}

// ---- profile keys ------------------------------------------------------------------------

TEST_F(RouteMapCacheTest, EveryThingATableDependsOnGivesTheProfileTablesOfItsOwn) {
  const Request walking{};
  ASSERT_GT(demo_.Route(walking, pairs_[0]).found, 0);
  const RmfRouteMapCacheFigures first = demo_.Figures();
  ASSERT_EQ(first.profiles, 1);
  ASSERT_GT(first.blocks, 0u);
  // The same profile again, installed anew: the tables are shared.
  (void)demo_.Route(walking, pairs_[0]);
  EXPECT_EQ(demo_.Figures().blocks, first.blocks);
  EXPECT_EQ(demo_.Figures().profiles, 1);

  // A route's slot after its reader was brought up to date with a change.
  struct Variant {
    const char* name;
    void (*change)(RmfReader* reader, RmfRoute* route, RouteRequestOptions* options);
  };
  static RouteRequestOptions other{};
  const Variant variants[] = {
      {"other feature filter",
       [](RmfReader* reader, RmfRoute*, RouteRequestOptions* o) {
         (void)RmfProfileSetCallbacks(reader, &DrivingFeatureFilter, &WalkingConnectionFilter, o, kRmfProfileEngineLimit);
         (void)RmfProfileSetContextBytes(reader, sizeof(*o));
       }},
      {"other connection filter",
       [](RmfReader* reader, RmfRoute*, RouteRequestOptions* o) {
         (void)RmfProfileSetCallbacks(reader, &WalkingFeatureFilter, &DrivingConnectionFilter, o, kRmfProfileEngineLimit);
         (void)RmfProfileSetContextBytes(reader, sizeof(*o));
       }},
      {"other context bytes",
       [](RmfReader* reader, RmfRoute*, RouteRequestOptions* o) {
         o->roundaboutPreference = CARTOVELRouteRoundaboutAvoidIfPossible;
         (void)RmfProfileSetCallbacks(reader, &WalkingFeatureFilter, &WalkingConnectionFilter, o, kRmfProfileEngineLimit);
         (void)RmfProfileSetContextBytes(reader, sizeof(*o));
       }},
      {"other context",
       [](RmfReader* reader, RmfRoute*, RouteRequestOptions*) {
         (void)RmfProfileSetCallbacks(reader, &WalkingFeatureFilter, &WalkingConnectionFilter, &other,
                                      kRmfProfileEngineLimit);
         (void)RmfProfileSetContextBytes(reader, sizeof(other));
       }},
      {"context not declared",
       [](RmfReader* reader, RmfRoute*, RouteRequestOptions* o) {
         (void)RmfProfileSetCallbacks(reader, &WalkingFeatureFilter, &WalkingConnectionFilter, o, kRmfProfileEngineLimit);
       }},
      {"other limit",
       [](RmfReader* reader, RmfRoute*, RouteRequestOptions* o) {
         (void)RmfProfileSetCallbacks(reader, &WalkingFeatureFilter, &WalkingConnectionFilter, o, 1000);
         (void)RmfProfileSetContextBytes(reader, sizeof(*o));
       }},
      {"time-dependent mode",
       [](RmfReader*, RmfRoute* route, RouteRequestOptions*) {
         (void)RmfRouteSetModeFlags(route, kRmfRouteModeDefault | kRmfRouteModeTimeDependent);
       }},
      {"profile mode word", [](RmfReader*, RmfRoute* route, RouteRequestOptions*) { route->profileModes[0] = 1; }},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    DemoReader demo;
    ASSERT_TRUE(demo.ok());
    demo.Install(walking);
    RmfRoute* route = nullptr;
    ASSERT_EQ(RmfRouteCreate(&route, demo.reader()), 1);
    ASSERT_GE(route->mapSlot, 0);
    const std::int32_t slot = route->mapSlot;
    const std::uint32_t epoch = route->mapEpoch;
    // A table of the first profile.
    RmfTileRouteTable* table = nullptr;
    const RmfFeatureRef end = rmfbuild::RouteEndRefs(demo.reader(), pairs_[0].from, true).at(0);
    const RmfFeatKey key{end.featureId, end.source, end.secondId};
    ASSERT_EQ(RmfTileRouteTableBuild(route, key, &table, nullptr), 1);
    ASSERT_EQ(RmfTileRouteTableRelease(route, table), 1);
    const std::uint32_t blocks = demo.Figures().blocks;

    v.change(demo.reader(), route, demo.options());
    ASSERT_EQ(RmfRouteInit(route, nullptr), 1);
    ASSERT_GE(route->mapSlot, 0);
    EXPECT_NE(route->mapSlot, slot);
    EXPECT_EQ(demo.Figures().profiles, 2);
    // The table is built again for the other profile.
    ASSERT_EQ(RmfTileRouteTableBuild(route, key, &table, nullptr), 1);
    ASSERT_EQ(RmfTileRouteTableRelease(route, table), 1);
    EXPECT_EQ(demo.Figures().blocks, blocks + 1);
    // Back to the first profile: its slot and its tables again.
    route->profileModes[0] = 0;
    ASSERT_EQ(RmfRouteSetModeFlags(route, kRmfRouteModeDefault), 1);
    demo.Install(walking);
    ASSERT_EQ(RmfRouteInit(route, nullptr), 1);
    EXPECT_EQ(route->mapSlot, slot);
    EXPECT_EQ(route->mapEpoch, epoch);
    EXPECT_EQ(RmfRouteDestroy(route), 1);
  }
}

TEST_F(RouteMapCacheTest, AnUndeclaredContextSharesNothingWithTheNextInstallation) {
  Request undeclared;
  undeclared.declared = false;
  std::uint32_t epochs[kRmfRouteMapProfiles + 2] = {};
  for (std::uint32_t& epoch : epochs) {
    demo_.Install(undeclared);
    RmfRoute* route = nullptr;
    ASSERT_EQ(RmfRouteCreate(&route, demo_.reader()), 1);
    ASSERT_GE(route->mapSlot, 0);
    epoch = route->mapEpoch;
    EXPECT_EQ(RmfRouteDestroy(route), 1);
  }
  for (std::size_t i = 1; i < std::size(epochs); ++i) EXPECT_NE(epochs[i], epochs[i - 1]);
  // Installations beyond the slots take the place of the oldest.
  EXPECT_EQ(demo_.Figures().profiles, kRmfRouteMapProfiles);
  // Refused declarations.
  EXPECT_EQ(RmfProfileSetContextBytes(demo_.reader(), kRmfProfileContextMax + 1), kRmfBadArgument);
  EXPECT_EQ(RmfProfileSetCallbacks(demo_.reader(), &WalkingFeatureFilter, &WalkingConnectionFilter, nullptr,
                                   kRmfProfileEngineLimit),
            1);
  EXPECT_EQ(RmfProfileSetContextBytes(demo_.reader(), 4), kRmfBadArgument);
  EXPECT_EQ(RmfProfileSetContextBytes(demo_.reader(), 0), 1);
}

// What a search keeps on its profile's slot (the connection answers among
// it) serves later searches under that profile only, and goes whenever the
// slot is dropped.
TEST_F(RouteMapCacheTest, TheKeptMemoServesItsOwnProfileOnlyAndGoesWithTheSlot) {
  const std::vector<Request> requests = Requests();
  auto slots = [this] { return static_cast<const RmfRouteMapCache*>(demo_.reader()->routeCache)->profiles; };
  auto slotOf = [this](const Request& r) {
    demo_.Install(r);
    RmfRoute* route = nullptr;
    EXPECT_EQ(RmfRouteCreate(&route, demo_.reader()), 1);
    const std::int32_t slot = route->mapSlot;
    EXPECT_EQ(RmfRouteDestroy(route), 1);
    return slot;
  };
  // Walking, then driving, then walking again on one reader: the routes of
  // fresh readers, although the second walking route finds the first one's
  // answers and the driving one must not take them.
  for (const std::size_t pair : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(pair);
    for (const std::size_t r : {std::size_t{0}, std::size_t{1}, std::size_t{0}, std::size_t{2}}) {
      DemoReader fresh;
      ASSERT_TRUE(fresh.ok());
      EXPECT_EQ(demo_.Route(requests[r], pairs_[pair]), fresh.Route(requests[r], pairs_[pair])) << "request " << r;
    }
  }
  // Counted: the profile's next search asks nothing again, while another
  // connection callback is asked as often as the first search asked (with
  // room for all of a search's answers).
  {
    DemoReader counted;
    ASSERT_TRUE(counted.ok());
    ASSERT_EQ(RmfRouteMapCacheSetBudget(counted.reader(), 4 * kRmfRouteMapCacheDefaultBudget), 1);
    Request a;
    a.connection = &CountedFilterA;
    Request b = a;
    b.connection = &CountedFilterB;
    ASSERT_GT(counted.Route(a, pairs_[0]).found, 0);
    const std::int32_t first = gAsked[0];
    ASSERT_GT(first, 0);
    EXPECT_EQ(counted.Route(a, pairs_[0]), counted.Route(b, pairs_[0]));
    EXPECT_EQ(gAsked[0], first);
    EXPECT_EQ(gAsked[1], first);
  }
  const std::int32_t walkingSlot = slotOf(requests[0]);
  const std::int32_t drivingSlot = slotOf(requests[1]);
  ASSERT_GE(walkingSlot, 0);
  ASSERT_GE(drivingSlot, 0);
  ASSERT_NE(walkingSlot, drivingSlot);
  ASSERT_NE(slots()[walkingSlot].searchMemo, nullptr);
  ASSERT_NE(slots()[drivingSlot].searchMemo, nullptr);
  EXPECT_NE(slots()[walkingSlot].searchMemo, slots()[drivingSlot].searchMemo);

  // New profiles take the place of the oldest slots: a replaced slot starts
  // with no answers (the leak checker tells whether the old ones were freed).
  Request undeclared;
  undeclared.declared = false;
  for (std::int32_t i = 0; i < kRmfRouteMapProfiles; ++i) ASSERT_GE(slotOf(undeclared), 0);
  for (std::int32_t i = 0; i < kRmfRouteMapProfiles; ++i) EXPECT_EQ(slots()[i].searchMemo, nullptr) << i;
  EXPECT_GT(demo_.Route(requests[0], pairs_[0]).found, 0);

  // A change of the reader's sources and a budget of 0 drop them too.
  ASSERT_NE(slots()[slotOf(requests[0])].searchMemo, nullptr);
  ASSERT_EQ(demo_.maps().AddFile(DEMO_MAP_PATH), 2);
  ASSERT_GE(slotOf(requests[0]), 0);
  for (std::int32_t i = 0; i < kRmfRouteMapProfiles; ++i) EXPECT_EQ(slots()[i].searchMemo, nullptr) << i;
  EXPECT_GT(demo_.Route(requests[0], pairs_[0]).found, 0);
  ASSERT_NE(slots()[slotOf(requests[0])].searchMemo, nullptr);
  ASSERT_EQ(RmfRouteMapCacheSetBudget(demo_.reader(), 0), 1);
  for (std::int32_t i = 0; i < kRmfRouteMapProfiles; ++i) EXPECT_EQ(slots()[i].searchMemo, nullptr) << i;
}

// ---- memory ------------------------------------------------------------------------------

TEST_F(RouteMapCacheTest, TheBudgetBoundsTheCacheAndAZeroBudgetTurnsItOff) {
  const Request walking{};
  for (const Pair& p : pairs_) (void)demo_.Route(walking, p);
  const RmfRouteMapCacheFigures full = demo_.Figures();
  ASSERT_GT(full.bytes, 64u << 10);
  EXPECT_EQ(full.budget, kRmfRouteMapCacheDefaultBudget);

  // A smaller budget evicts released blocks down to it, at once.
  const std::uint32_t smaller = full.bytes / 2;
  ASSERT_EQ(RmfRouteMapCacheSetBudget(demo_.reader(), smaller), 1);
  RmfRouteMapCacheFigures f = demo_.Figures();
  EXPECT_LE(f.bytes, smaller);
  EXPECT_GT(f.bytes, 0u);
  EXPECT_GT(f.evictedBlocks, 0u);
  for (const Pair& p : pairs_) {
    (void)demo_.Route(walking, p);
    EXPECT_LE(demo_.Figures().bytes, smaller);
  }

  // A held block is never evicted, and a budget it would break is refused.
  RmfRoute* route = nullptr;
  ASSERT_EQ(RmfRouteCreate(&route, demo_.reader()), 1);
  const RmfFeatureRef end = rmfbuild::RouteEndRefs(demo_.reader(), pairs_[1].from, true).at(0);
  RmfTileRouteTable* table = nullptr;
  ASSERT_EQ(RmfTileRouteTableBuild(route, RmfFeatKey{end.featureId, end.source, end.secondId}, &table, nullptr), 1);
  EXPECT_EQ(RmfRouteMapCacheSetBudget(demo_.reader(), 8), kRmfMalformed);
  EXPECT_EQ(demo_.Figures().budget, smaller);
  EXPECT_EQ(RmfRouteMapCacheSetBudget(demo_.reader(), 0), kRmfMalformed);
  EXPECT_EQ(demo_.Figures().heldBlocks, 1u);
  ASSERT_EQ(RmfTileRouteTableRelease(route, table), 1);
  EXPECT_EQ(RmfRouteDestroy(route), 1);

  // Off: nothing is kept, and routes keep their tables themselves.
  ASSERT_EQ(RmfRouteMapCacheSetBudget(demo_.reader(), 0), 1);
  f = demo_.Figures();
  EXPECT_EQ(f.bytes, 0u);
  EXPECT_EQ(f.blocks, 0u);
  EXPECT_EQ(f.profiles, 0);
  EXPECT_GT((demo_.Route(walking, pairs_[0])).found, 0);
  EXPECT_EQ(demo_.Figures().blocks, 0u);

  EXPECT_EQ(RmfRouteMapCacheSetBudget(demo_.reader(), 0x80000000u), kRmfBadArgument);
  EXPECT_EQ(RmfRouteMapCacheSetBudget(nullptr, 1), kRmfBadArgument);
  EXPECT_EQ(RmfRouteMapCacheGetFigures(demo_.reader(), nullptr), kRmfBadArgument);
}

TEST_F(RouteMapCacheTest, TheCacheGoesWithTheReaderAndWithAChangeOfItsSources) {
  const Request walking{};
  ASSERT_GT(demo_.Route(walking, pairs_[0]).found, 0);
  ASSERT_GT(demo_.Figures().blocks, 0u);

  // Another source: what was joined without it is dropped by the next route.
  ASSERT_EQ(demo_.maps().AddFile(DEMO_MAP_PATH), 2);
  RmfRoute* route = nullptr;
  ASSERT_EQ(RmfRouteCreate(&route, demo_.reader()), 1);
  EXPECT_EQ(demo_.Figures().blocks, 0u);
  EXPECT_GE(route->mapSlot, 0);
  // A route that disables a source keeps its tables itself.
  const TiRect nowhere{0, 0, 0, 0};
  ASSERT_EQ(RmfRouteEnableSourcesAt(route, &nowhere, kRmfEnableAtPoint), 1);
  EXPECT_EQ(route->mapSlot, -1);
  EXPECT_EQ(RmfRouteDestroy(route), 1);

  // Closed: the cache is freed with the reader (the leak checker would tell
  // otherwise), and a route made before the close never takes the new
  // reader's cache for its own.
  ASSERT_EQ(RmfRouteCreate(&route, demo_.reader()), 1);
  ASSERT_GE(route->mapSlot, 0);
  demo_.maps().Close();
  EXPECT_EQ(demo_.reader()->routeCache, nullptr);
  RmfRouteMapCacheFigures figures{};
  EXPECT_EQ(RmfRouteMapCacheGetFigures(demo_.reader(), &figures), kRmfBadArgument);
  EXPECT_EQ(RmfRouteDestroy(route), 1);
}

// ---- threads -----------------------------------------------------------------------------

TEST_F(RouteMapCacheTest, ReadersRouteOnThreadsOfTheirOwnAndOneReaderOnSuccessiveThreads) {
  const std::vector<Request> requests = Requests();
  std::vector<Answer> reference;
  for (std::size_t i = 0; i < 6; ++i) reference.push_back(demo_.Route(requests[i % 2], pairs_[i]));

  // Two readers at once, each routing the pairs on its own thread.
  std::vector<Answer> answers[2];
  {
    DemoReader readers[2];
    ASSERT_TRUE(readers[0].ok() && readers[1].ok());
    std::thread threads[2];
    for (int t = 0; t < 2; ++t) {
      threads[t] = std::thread([&, t] {
        for (int pass = 0; pass < 2; ++pass) {
          for (std::size_t i = 0; i < 6; ++i) answers[t].push_back(readers[t].Route(requests[i % 2], pairs_[i]));
        }
      });
    }
    for (std::thread& t : threads) t.join();
  }
  for (const std::vector<Answer>& a : answers) {
    ASSERT_EQ(a.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(a[i], reference[i % 6]) << i;
  }

  // One reader, each route on a thread of its own after the last one ended,
  // as the map engine runs its requests.
  for (std::size_t i = 0; i < 6; ++i) {
    Answer a;
    std::thread([&] { a = demo_.Route(requests[i % 2], pairs_[i]); }).join();
    EXPECT_EQ(a, reference[i]) << i;
  }
}

}  // namespace
