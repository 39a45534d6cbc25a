// Route requests on the town: the turn-cost table a request chooses, what a
// walking and a driving request leave behind (result, feature references,
// heading, log), one-way streets, request after request, a request cut short
// by CleanUp from another thread, and the operations over the references of
// the last route.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mapengine/format/features/RmfFeatureAttr.h"
#include "mapengine/object/CMap.h"
#include "mapengine/object/Geometry.h"
#include "mapengine/object/RouteRequest.h"
#include "mapengine/format/features/RmfProfile.h"
#include "mapengine/format/features/RmfQuery.h"
#include "mapengine/object/MapCaches.h"
#include "mapengine/object/NearestFeature.h"
#include "mapengine/object/RouteFilters.h"
#include "tests/mapengine/object/map_engine_fixture.h"
#include "tests/mapengine/object/route_step_list.h"
#include "tests/mapengine/object/town_fixture.h"

namespace {

// Each case gives a route type, turn preference and vehicle mode together with the table
// ChooseRouteTurnCosts must pick. The shortest vehicle mode selects the walking table whatever the
// turn preference. FavorsLeft selects the mirrored table only for a driving route that is not
// shortest. A walking route with FavorsLeft keeps the walking table.
TEST(RouteTurnCostsTest, EachRequestGetsItsTable) {
  struct Case {
    RouteTypeAutomatic type;
    CARTOVELRouteTurnPreference turn;
    CARTOVELRouteVehicleMode vehicle;
    // Compared by address, not by contents, so the chooser must return one of the named tables
    // themselves and not an equal copy.
    const std::int32_t* table;
  };
  const Case cases[] = {
      {WalkingRoute, CARTOVELRouteTurnAutomatic, CARTOVELRouteVehicleModeMixedPedestrian, kWalkingTurnCosts},
      {WalkingRoute, CARTOVELRouteTurnFavorsLeft, CARTOVELRouteVehicleModeMixedPedestrian, kWalkingTurnCosts},
      {WalkingRoute, CARTOVELRouteTurnFewest, CARTOVELRouteVehicleModeMixedPedestrian, kFewestTurnsCosts},
      {DrivingRoute, CARTOVELRouteTurnAutomatic, CARTOVELRouteVehicleModeFastest, kDrivingTurnCosts},
      {DrivingRoute, CARTOVELRouteTurnFavorsRight, CARTOVELRouteVehicleModeFastest, kDrivingTurnCosts},
      {DrivingRoute, CARTOVELRouteTurnFavorsLeft, CARTOVELRouteVehicleModeFastest, kDrivingTurnCostsMirrored},
      {DrivingRoute, CARTOVELRouteTurnFewest, CARTOVELRouteVehicleModeFastest, kFewestTurnsCosts},
      {DrivingRoute, CARTOVELRouteTurnFewest, CARTOVELRouteVehicleModeMixedPedestrian, kFewestTurnsCosts},
      // The shortest route takes the walking table, even for the fewest turns.
      {DrivingRoute, CARTOVELRouteTurnFewest, CARTOVELRouteVehicleModeShortest, kWalkingTurnCosts},
      {DrivingRoute, CARTOVELRouteTurnFavorsLeft, CARTOVELRouteVehicleModeShortest, kWalkingTurnCosts},
  };
  for (const Case& c : cases) {
    // The message names the three inputs of a failing case, because the table pointers on their
    // own do not say which case failed.
    EXPECT_EQ(ChooseRouteTurnCosts(c.type, c.turn, c.vehicle), c.table)
        << "type " << c.type << " turn " << c.turn << " vehicle " << c.vehicle;
  }
}

// Mirroring maps sector k onto sector N−k. The modulo sends k = 0 to sector 0 instead of to index
// N, which is past the end. The existing note pairs sector 2 with sector 14, so N − 2 = 14 there.
TEST(RouteTurnCostsTest, TheMirroredTableFavoursLeftTurnsAsTheDefaultFavoursRightOnes) {
  for (int k = 0; k < kRmfTurnSectors; ++k) {
    EXPECT_EQ(kDrivingTurnCostsMirrored[k], kDrivingTurnCosts[(kRmfTurnSectors - k) % kRmfTurnSectors]) << k;
  }
  // Sector 2 is a left turn, 14 the right turn of the same angle.
  EXPECT_LT(kDrivingTurnCosts[14], kDrivingTurnCosts[2]);
  // The mirrored table must reverse the default's preference: there the left turn is cheaper than
  // the right turn of the same angle.
  EXPECT_LT(kDrivingTurnCostsMirrored[2], kDrivingTurnCostsMirrored[14]);
}

// Degrees of a town position.
DegreePoint Where(TiPoint p) { return MapUnitsToDegrees(p.x, p.y); }

// On Schulstraße's one-way block (eastwards, between Ahornstraße and
// Buchenstraße): a point near its eastern end and one near its western end.
const TiPoint kOneWayEast = town::Pt(1100, town::kSchulY);
// Both points lie on the one-way block, so a walk between them can stay on it. A drive from
// kOneWayEast to kOneWayWest goes against the block's direction.
const TiPoint kOneWayWest = town::Pt(500, town::kSchulY);

// Each test starts from the built town map, freshly opened, and an empty log. Walk and Drive go
// through the public COM entry points. The other helpers read what the last request left on the
// map object and in the captured debug lines.
class RouteRequestTest : public MapEngineTest {
 protected:
  void SetUp() override {
    MapEngineTest::SetUp();
    // ASSERT_NO_FATAL_FAILURE ends SetUp when opening the map fails, so no test body runs without
    // a map.
    ASSERT_NO_FATAL_FAILURE(OpenBuiltMap(town::TownMap(), "town.rmf"));
    // Drops whatever opening the map wrote to the log, so LoggedInOrder, Logged and LoggedNumber
    // see only the lines of the test's own requests.
    debugOutput_.clear();
  }

  // Turns town points into degrees for FindWalkingRoute and always asks for normal roundabouts. A
  // null `parameters` passes no BSTR pointer at all.
  HRESULT Walk(TiPoint from, TiPoint to, VARIANT* result, BSTR* parameters = nullptr,
               CARTOVELRouteTurnPreference turn = CARTOVELRouteTurnAutomatic) {
    const DegreePoint a = Where(from);
    const DegreePoint b = Where(to);
    return map_->FindWalkingRoute(a.latitude, a.longitude, b.latitude, b.longitude, parameters, turn,
                                  CARTOVELRouteRoundaboutNormal, result);
  }
  // Fixes every driving option except the end points and parameters: fastest vehicle mode,
  // automatic turns, and normal freeway, roundabout and toll-road handling.
  HRESULT Drive(TiPoint from, TiPoint to, VARIANT* result, BSTR* parameters = nullptr) {
    const DegreePoint a = Where(from);
    const DegreePoint b = Where(to);
    return map_->FindDrivingRoute(a.latitude, a.longitude, b.latitude, b.longitude, parameters,
                                  CARTOVELRouteVehicleModeFastest, CARTOVELRouteTurnAutomatic,
                                  CARTOVELRouteFreewayNormal, CARTOVELRouteRoundaboutNormal,
                                  CARTOVELRouteTollRoadNormal, result);
  }

  // The features the last route kept, in route order.
  std::vector<RmfFeatureRef> RouteFeatures() const {
    // m_nWPFeatureIndex is the index of the last kept feature, so the count is one more. An index
    // of -1 gives n = 0 and an empty vector. Five features leave index 4, so n = 5.
    const auto n = static_cast<std::size_t>(map_->m_nWPFeatureIndex + 1);
    // The vector can be longer than the route: a walk leaves two spare entries after the last
    // feature, as the walking test checks. Only the first n entries are returned.
    EXPECT_LE(n, map_->m_pWPFeatureIds.size());
    return {map_->m_pWPFeatureIds.begin(), map_->m_pWPFeatureIds.begin() + static_cast<std::ptrdiff_t>(n)};
  }
  // The points of a route feature in the direction it is travelled.
  std::vector<TiPoint> PointsOf(const RmfFeatureRef& ref) const {
    TiPoint* points = nullptr;
    // RmfFeatureRefPoints returns the point count and sets `points`. The points are copied into a
    // vector. A count of zero or less gives an empty vector, and callers check that with
    // ASSERT_FALSE(empty()).
    const std::int32_t n = RmfFeatureRefPoints(map_->m_Rdr.get(), ref, &points);
    // A route feature is a line, so fewer than two points means the reference did not resolve to a
    // usable feature.
    EXPECT_GE(n, 2);
    return n > 0 ? std::vector<TiPoint>(points, points + n) : std::vector<TiPoint>{};
  }

  // The debug lines without the line breaks written apart from them.
  std::vector<std::u16string> LogLines() const {
    // The sink receives some line breaks as entries of their own. Dropping exactly "\n" leaves the
    // lines that carry text; a line that merely contains breaks is kept.
    std::vector<std::u16string> lines;
    for (const std::u16string& line : debugOutput_) {
      if (line != u"\n") lines.push_back(line);
    }
    return lines;
  }
  bool Logged(std::u16string_view line) const {
    for (const std::u16string& l : debugOutput_) {
      if (l == line) return true;
    }
    return false;
  }
  // Whether `expected` appear in this order among the log lines.
  ::testing::AssertionResult LoggedInOrder(const std::vector<std::u16string>& expected) const {
    // Matches `expected` as a subsequence, greedily, so other log lines may fall between the
    // expected ones. For example, expected {A, C} matches a log of A, B, C but not C, A. On
    // failure the message names the first line not found and prints the whole log.
    const std::vector<std::u16string> lines = LogLines();
    std::size_t next = 0;
    for (const std::u16string& line : lines) {
      if (next < expected.size() && line == expected[next]) ++next;
    }
    if (next == expected.size()) return ::testing::AssertionSuccess();
    std::string all;
    for (const std::u16string& line : lines) all += platform::Utf16ToUtf8(line) + "\n";
    return ::testing::AssertionFailure() << "missing in order: \"" << platform::Utf16ToUtf8(expected[next])
                                         << "\"; the log:\n"
                                         << all;
  }
  // The number n of "<prefix>n<suffix>" in the log; -1000 when absent.
  int LoggedNumber(std::u16string_view prefix, std::u16string_view suffix) const {
    for (const std::u16string& l : debugOutput_) {
      if (l.size() > prefix.size() + suffix.size() && l.starts_with(prefix) && l.ends_with(suffix)) {
        return std::stoi(platform::Utf16ToUtf8(l.substr(prefix.size(), l.size() - prefix.size() - suffix.size())));
      }
    }
    return -1000;
  }
};

// Element count of the first dimension of the SAFEARRAY in `v`, as upper − lower + 1. With bounds
// 0 and 4 the count is 5. The caller must pass a VARIANT that holds an array.
LONG ElementCount(const VARIANT& v) {
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(v.parray, 1, &lower);
  SafeArrayGetUBound(v.parray, 1, &upper);
  return upper - lower + 1;
}

TEST_F(RouteRequestTest, AWalkingRouteLogsEachStageAndKeepsItsFeatures) {
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Walk(town::Pt(1600, town::kGartenY), town::Pt(2800, 1200), &result), S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_VARIANT);
  // The feature count is read from the log, and the expected RmfRouteFind line below is built from
  // it. The sequence therefore holds for whatever count the router reports.
  const int features = LoggedNumber(u"            RouteThread::(RmfRouteFind) Call Ended with ", u" features found");
  ASSERT_GE(features, 2) << "Gartenstraße then Lindenstraße at least";
  // The stages nest: FindRoute, the thread helper, the route thread, then create, set walking,
  // find and retrieve. The exits then unwind in reverse order. Extra lines, such as the waypoint
  // count, may fall between them.
  EXPECT_TRUE(LoggedInOrder({
      u"    CMap::FindRoute enter",
      u"      CRouteThreadHelper::FindRoute Started",
      u"        CRouteThreadHelper::FindRouteInternal Started",
      u"        CRouteThreadHelper::CreateThread Started",
      u"          RouteThread::Started",
      u"          RouteThread::RmfRouteCreate done",
      u"          RouteThread::SetRouteWalking done",
      u"            RouteThread::(RmfRouteFind) Started",
      u"            RouteThread::(RmfRouteFind) Call Ended with " + platform::Utf8ToUtf16(std::to_string(features)) +
          u" features found",
      u"            RouteThread::(RmfRouteRetrieve) Started",
      u"            RouteThread::(RmfRouteRetrieve) Call Ended with 1 return code",
      u"          RouteThread::Exiting Normally",
      u"        CRouteThreadHelper::CreateThread Exiting",
      u"        CRouteThreadHelper::FindRouteInternal Exiting",
      u"      CRouteThreadHelper::FindRoute Exiting",
      u"    CMap::FindRoute exit",
  }));
  // The result array holds exactly the WayPoints the helper logged it had created. With an empty
  // suffix, LoggedNumber takes the rest of that line as the size.
  EXPECT_EQ(ElementCount(result),
            LoggedNumber(u"        CRouteThreadHelper::FindRouteInternal Waypoint Vector created size = ", u""))
      << "every WayPoint made is in the result";
  // Room for two more than the route's features, the index on the last one.
  EXPECT_EQ(map_->m_nWPFeatureIndex, features - 1);
  EXPECT_EQ(map_->m_pWPFeatureIds.size(), static_cast<std::size_t>(features) + 2);
  const std::vector<RmfFeatureRef> route = RouteFeatures();
  // PointsOf gives the points in travelled direction, so the route's start is the first point of
  // its first feature. Its end is the last point of its last feature.
  const std::vector<TiPoint> first = PointsOf(route.front());
  const std::vector<TiPoint> last = PointsOf(route.back());
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(first.front().y, town::Pt(0, town::kGartenY).y) << "the route starts on Gartenstraße";
  EXPECT_EQ(last.back().x, town::Pt(town::kLindenX, 0).x) << "and ends on Lindenstraße";
  VariantClear(&result);
}

TEST_F(RouteRequestTest, ADrivingRouteObeysTheOneWayBlockAndAWalkingRouteDoesNot) {
  const std::int32_t blockY = town::Pt(0, town::kSchulY).y;
  const std::int32_t ahornX = town::Pt(town::kAhornX, 0).x;
  const std::int32_t buchenX = town::Pt(town::kBuchenX, 0).x;
  // A feature counts as on the block only when every point lies on the block's row, between
  // Ahornstraße and Buchenstraße inclusive. A feature that touches a cross street at an end point
  // still counts.
  const auto onBlock = [&](const std::vector<TiPoint>& points) {
    for (const TiPoint& p : points) {
      if (p.y != blockY || p.x < ahornX || p.x > buchenX) return false;
    }
    return true;
  };

  // Walking from the eastern end of the block to its western end: straight
  // along it, against its direction.
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Walk(kOneWayEast, kOneWayWest, &result), S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_VARIANT);
  // The result is cleared before the references are read; the references stay on the map object
  // after the VARIANT is cleared.
  VariantClear(&result);
  const std::vector<RmfFeatureRef> walked = RouteFeatures();
  ASSERT_FALSE(walked.empty());
  for (const RmfFeatureRef& ref : walked) {
    const std::vector<TiPoint> points = PointsOf(ref);
    EXPECT_TRUE(onBlock(points)) << "the walk stays on the block";
    ASSERT_FALSE(points.empty());
    // Westward means the first point lies further east than the last, which is against the block's
    // one-way direction.
    EXPECT_GT(points.front().x, points.back().x) << "westwards";
  }

  // Driving the same way: off the block first, round the blocks, and back
  // onto it from Ahornstraße; wherever the block is used, eastwards.
  ASSERT_EQ(Drive(kOneWayEast, kOneWayWest, &result), S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_VARIANT);
  VariantClear(&result);
  const std::vector<RmfFeatureRef> driven = RouteFeatures();
  // Leaving the block, going round and coming back needs at least three features.
  ASSERT_GE(driven.size(), 3u);
  bool leftTheBlock = false;
  for (const RmfFeatureRef& ref : driven) {
    const std::vector<TiPoint> points = PointsOf(ref);
    ASSERT_FALSE(points.empty());
    if (onBlock(points)) {
      // A block feature used in the drive must run west to east, or its start and end share an x.
      // The walk above is the one allowed to go westward.
      EXPECT_LE(points.front().x, points.back().x) << "the one-way block is driven eastwards only";
    } else {
      leftTheBlock = true;
    }
  }
  // Without at least one feature off the block, the drive would have taken the block against its
  // direction.
  EXPECT_TRUE(leftTheBlock);
}

TEST_F(RouteRequestTest, AWalkingRouteClearsTheInitialHeadingADrivingRouteKeepsIt) {
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(map_->put_FindRouteInitialHeading(town::kEast), S_OK);
  ASSERT_EQ(Drive(town::Pt(1600, town::kSchulY), town::Pt(2800, 1200), &result), S_OK);
  EXPECT_EQ(result.vt, VT_ARRAY | VT_VARIANT);
  // A driving request leaves the initial heading set, so the next request still starts from it.
  EXPECT_EQ(map_->FindRouteInitialHeading, town::kEast);
  VariantClear(&result);

  ASSERT_EQ(Walk(town::Pt(1600, town::kSchulY), town::Pt(2800, 1200), &result), S_OK);
  EXPECT_EQ(result.vt, VT_ARRAY | VT_VARIANT);
  // A walking request resets the heading to -1, the value for no heading. A walk therefore does
  // not pass a heading on to a later drive.
  EXPECT_EQ(map_->FindRouteInitialHeading, -1);
  VariantClear(&result);
}

TEST_F(RouteRequestTest, TheInitialHeadingIsTakenModulo360) {
  struct Case {
    LONG given;
    std::int32_t kept;
  };
  // The kept heading is the non-negative remainder modulo 360. Only -1 is kept as it is. -721 is
  // −3·360 + 359, so it becomes 359. 2147483647 is 5965232·360 + 127, so it becomes 127.
  // −2147483648 leaves −128, which becomes 232. The last two show that the extreme LONG values are
  // reduced without overflow.
  const Case cases[] = {{-1, -1}, {0, 0}, {450, 90}, {-90, 270}, {-721, 359}, {0x7FFFFFFF, 127}, {-0x7FFFFFFF - 1, 232}};
  for (const Case& c : cases) {
    ASSERT_EQ(map_->put_FindRouteInitialHeading(c.given), S_OK);
    EXPECT_EQ(map_->FindRouteInitialHeading, c.kept) << c.given;
  }
  // A driving route from a heading beyond a turn is the one from the heading.
  VARIANT reduced;
  VARIANT turned;
  VariantInit(&reduced);
  VariantInit(&turned);
  ASSERT_EQ(map_->put_FindRouteInitialHeading(town::kEast), S_OK);
  ASSERT_EQ(Drive(town::Pt(1600, town::kSchulY), town::Pt(2800, 1200), &reduced), S_OK);
  // The references are copied before the second drive overwrites them on the map.
  const std::vector<RmfFeatureRef> first = map_->m_pWPFeatureIds;
  // Adding 360·1000 degrees, a thousand full turns, must reduce to the same heading and so to the
  // same route, feature by feature.
  ASSERT_EQ(map_->put_FindRouteInitialHeading(town::kEast + 360 * 1000), S_OK);
  ASSERT_EQ(Drive(town::Pt(1600, town::kSchulY), town::Pt(2800, 1200), &turned), S_OK);
  EXPECT_EQ(reduced.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(turned.vt, VT_ARRAY | VT_VARIANT);
  // The whole vector is compared, spare entries included, so the two drives must also leave the
  // same number of references.
  ASSERT_EQ(map_->m_pWPFeatureIds.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(map_->m_pWPFeatureIds[i].featureId, first[i].featureId) << i;
  }
  VariantClear(&reduced);
  VariantClear(&turned);
}

TEST_F(RouteRequestTest, TheStreetDetailedFlagFollowsTheParameters) {
  struct Case {
    const char16_t* parameters;  // null: no BSTR pointer
    std::uint8_t flag;
  };
  // The text must match "STREET DETAILED" exactly, alone or as one item between semicolons. Lower
  // case, an empty string and a missing BSTR pointer all clear the flag.
  const Case cases[] = {
      {u"STREET DETAILED", 1}, {u"X;STREET DETAILED;Y", 1}, {u"street detailed", 0}, {u"", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    for (bool walking : {true, false}) {
      BSTR parameters = c.parameters != nullptr ? SysAllocString(c.parameters) : nullptr;
      // The flag is preset to the opposite of the expected value. A request that left the flag
      // alone would then fail the check, for both a set and a cleared result.
      map_->m_bStreetDetailed = c.flag == 0 ? 1 : 0;
      VARIANT result;
      VariantInit(&result);
      // The null case passes no BSTR pointer at all, rather than a pointer to a null BSTR.
      BSTR* p = c.parameters != nullptr ? &parameters : nullptr;
      ASSERT_EQ(walking ? Walk(kOneWayWest, kOneWayEast, &result, p) : Drive(kOneWayWest, kOneWayEast, &result, p),
                S_OK);
      EXPECT_EQ(map_->m_bStreetDetailed, c.flag) << (walking ? "walking " : "driving ")
                                                 << (c.parameters ? platform::Utf16ToUtf8(c.parameters) : "null");
      VariantClear(&result);
      // SysFreeString accepts a null BSTR, so the null case needs no branch here.
      SysFreeString(parameters);
    }
  }
}

// With a null result the request still runs its route thread and records the feature references.
// It only skips building WayPoints.
TEST_F(RouteRequestTest, WithoutAResultOnlyTheFeatureReferencesAreRefreshed) {
  map_->FindRoute(WalkingRoute, 1, Where(kOneWayEast).latitude, Where(kOneWayEast).longitude,
                  Where(town::Pt(2800, 1200)).latitude, Where(town::Pt(2800, 1200)).longitude,
                  CARTOVELRouteTurnAutomatic, CARTOVELRouteVehicleModeMixedPedestrian, CARTOVELRouteFreewayNone,
                  CARTOVELRouteRoundaboutNormal, CARTOVELRouteTollRoadNone, nullptr);
  EXPECT_GE(map_->m_nWPFeatureIndex, 1);
  // The same layout as a walk that returns a result: the index is on the last feature and there
  // are two spare entries, so the size is index + 3.
  EXPECT_EQ(map_->m_pWPFeatureIds.size(), static_cast<std::size_t>(map_->m_nWPFeatureIndex) + 3);
  EXPECT_TRUE(Logged(u"          RouteThread::Exiting Normally"));
  EXPECT_FALSE(Logged(u"       ****WARNING***CRouteThreadHelper::Route not created."));
  // No line mentions the waypoint vector, so no WayPoints were made for a request that has nowhere
  // to put them.
  for (const std::u16string& line : debugOutput_) {
    EXPECT_EQ(line.find(u"Waypoint Vector created"), std::u16string::npos) << "no WayPoints are handed out";
  }
}

TEST_F(RouteRequestTest, NoStreetNearTheOriginEndsTheRequestBeforeTheDestination) {
  // A previous route's references go with the new request.
  VARIANT result;
  VariantInit(&result);
  // The first walk fills the references, so the second request can be seen to clear them.
  ASSERT_EQ(Walk(kOneWayEast, kOneWayWest, &result), S_OK);
  ASSERT_FALSE(map_->m_pWPFeatureIds.empty());
  debugOutput_.clear();

  // About 20 km north of the town: far beyond the 3 miles searched.
  const TiPoint nowhere = town::Pt(0, 150000);
  ASSERT_EQ(Walk(nowhere, kOneWayWest, &result), S_OK);
  // A failed request still returns S_OK. The empty result, the emptied references and the index of
  // -1 are what show the failure.
  EXPECT_EQ(result.vt, VT_EMPTY);
  EXPECT_TRUE(map_->m_pWPFeatureIds.empty());
  EXPECT_EQ(map_->m_nWPFeatureIndex, -1);
  // Once the origin fails, the route thread ends and the helper reports that no route was created.
  // The destination is not looked up, and no search starts.
  EXPECT_TRUE(LoggedInOrder({u"          ****WARNING***RouteThread::Origin No street found",
                             u"        CRouteThreadHelper::CreateThread Exiting",
                             u"       ****WARNING***CRouteThreadHelper::Route not created.",
                             u"    CMap::FindRoute exit"}));
  EXPECT_FALSE(Logged(u"          ****WARNING***RouteThread::Destination No street found"));
  EXPECT_FALSE(Logged(u"            RouteThread::(RmfRouteFind) Started"));

  debugOutput_.clear();
  // Here the origin lies on the block and the far point is the destination, so the destination
  // lookup is the one that fails.
  ASSERT_EQ(Drive(kOneWayWest, nowhere, &result), S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
  EXPECT_TRUE(Logged(u"          ****WARNING***RouteThread::Destination No street found"));
  EXPECT_FALSE(Logged(u"            RouteThread::(RmfRouteFind) Started"));
}

TEST_F(RouteRequestTest, WithoutMapsTheRouteCannotBeCreated) {
  // CleanUp frees the map. The request that follows still starts its route thread, but
  // RmfRouteCreate fails. The request returns S_OK with an empty result.
  ASSERT_EQ(map_->CleanUp(), S_OK);
  debugOutput_.clear();
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Walk(kOneWayEast, kOneWayWest, &result), S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
  EXPECT_TRUE(LoggedInOrder({u"          RouteThread::Started",
                             u"          ****ERROR****RouteThread::RmfRouteCreate Error",
                             u"       ****WARNING***CRouteThreadHelper::Route not created."}));
}

TEST_F(RouteRequestTest, UpdateFeatureIdsForRouteComparesTheFeatureCount) {
  VARIANT result;
  VariantInit(&result);
  const TiPoint to = town::Pt(2800, 1200);
  ASSERT_EQ(Walk(kOneWayEast, to, &result), S_OK);
  VariantClear(&result);
  const std::vector<RmfFeatureRef> original = RouteFeatures();
  ASSERT_GE(original.size(), 2u);
  // The last index follows the m_nWPFeatureIndex convention, the count minus one, and is passed as
  // the route's last feature index.
  const auto last = static_cast<SHORT>(original.size() - 1);

  const DegreePoint a = Where(kOneWayEast);
  const DegreePoint b = Where(to);
  // `created` starts as VARIANT_TRUE, so a VARIANT_FALSE result shows that
  // UpdateFeatureIdsForRoute wrote it.
  const auto update = [&](SHORT lastIndex, SHORT heading) {
    VARIANT_BOOL created = VARIANT_TRUE;
    EXPECT_EQ(map_->UpdateFeatureIdsForRoute(WalkingRoute, CARTOVELRouteTurnAutomatic,
                                             CARTOVELRouteVehicleModeMixedPedestrian, CARTOVELRouteFreewayNone,
                                             CARTOVELRouteRoundaboutNormal, CARTOVELRouteTollRoadNone, a.latitude,
                                             a.longitude, b.latitude, b.longitude, lastIndex, heading, &created),
              S_OK);
    return created;
  };

  // The same route again: its references are kept; a walking route ignores
  // the heading (and clears it).
  debugOutput_.clear();
  // The same ends with a matching last index give back the same references, featureId and secondId
  // alike. The north heading is dropped because the route is walking.
  EXPECT_EQ(update(last, town::kNorth), VARIANT_TRUE);
  EXPECT_TRUE(Logged(u"UpdateFeatureIdsForRoute::Exit OK"));
  EXPECT_EQ(map_->FindRouteInitialHeading, -1);
  const std::vector<RmfFeatureRef> again = RouteFeatures();
  ASSERT_EQ(again.size(), original.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].featureId, original[i].featureId);
    EXPECT_EQ(again[i].secondId, original[i].secondId);
  }

  // A count that does not match: nothing is kept.
  debugOutput_.clear();
  // A last index one too high is a count mismatch. It returns VARIANT_FALSE, logs the mismatch and
  // clears the references, leaving the index at -1.
  EXPECT_EQ(update(static_cast<SHORT>(last + 1), -1), VARIANT_FALSE);
  EXPECT_TRUE(Logged(u"UpdateFeatureIdsForRoute: number Features did not match original route."));
  EXPECT_TRUE(map_->m_pWPFeatureIds.empty());
  EXPECT_EQ(map_->m_nWPFeatureIndex, -1);

  // No route at all does not match a route of one feature... nor of none.
  const TiPoint nowhere = town::Pt(0, 150000);
  const DegreePoint far = Where(nowhere);
  VARIANT_BOOL created = VARIANT_TRUE;
  // From the far point no route is found. A last index of -1, which is the index for no features,
  // still does not count as a match.
  EXPECT_EQ(map_->UpdateFeatureIdsForRoute(WalkingRoute, CARTOVELRouteTurnAutomatic,
                                           CARTOVELRouteVehicleModeMixedPedestrian, CARTOVELRouteFreewayNone,
                                           CARTOVELRouteRoundaboutNormal, CARTOVELRouteTollRoadNone, far.latitude,
                                           far.longitude, b.latitude, b.longitude, -1, -1, &created),
            S_OK);
  EXPECT_EQ(created, VARIANT_FALSE);

  // A null output pointer is refused with E_POINTER.
  EXPECT_EQ(map_->UpdateFeatureIdsForRoute(WalkingRoute, CARTOVELRouteTurnAutomatic,
                                           CARTOVELRouteVehicleModeMixedPedestrian, CARTOVELRouteFreewayNone,
                                           CARTOVELRouteRoundaboutNormal, CARTOVELRouteTollRoadNone, a.latitude,
                                           a.longitude, b.latitude, b.longitude, last, -1, nullptr),
            E_POINTER);
}

TEST_F(RouteRequestTest, RouteCloseFreesTheReferences) {
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Walk(kOneWayEast, kOneWayWest, &result), S_OK);
  VariantClear(&result);
  ASSERT_FALSE(map_->m_pWPFeatureIds.empty());
  // RouteClose empties the references and resets the index to -1.
  EXPECT_EQ(map_->RouteClose(), S_OK);
  EXPECT_TRUE(map_->m_pWPFeatureIds.empty());
  EXPECT_EQ(map_->m_nWPFeatureIndex, -1);
  // A second close, with nothing left to free, still returns S_OK.
  EXPECT_EQ(map_->RouteClose(), S_OK) << "twice is harmless";
}

TEST_F(RouteRequestTest, AThousandRequestsInARow) {
  const TiPoint ends[][2] = {{kOneWayEast, kOneWayWest}, {town::Pt(1600, town::kGartenY), town::Pt(2800, 1200)}};
  for (int i = 0; i < 1000; ++i) {
    // (i / 2) % 2 switches the trip every two requests. Requests 0 and 1 use the block, 2 and 3
    // use the Gartenstraße trip, 4 and 5 the block again, and so on. Each pair is walked and then
    // driven.
    const TiPoint* e = ends[(i / 2) % 2];
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = i % 2 == 0 ? Walk(e[0], e[1], &result) : Drive(e[0], e[1], &result);
    ASSERT_EQ(hr, S_OK) << i;
    ASSERT_EQ(result.vt, VT_ARRAY | VT_VARIANT) << i;
    ASSERT_GE(map_->m_nWPFeatureIndex, 0) << i;
    VariantClear(&result);
    // Clearing the log keeps the captured lines from growing over the thousand requests.
    debugOutput_.clear();
  }
}

// Holds the route thread when its search is about to start until the engine
// has been asked to stop, so that CleanUp meets a request in progress.
class BlockedSearch {
 public:
  // While the object lives, every debug line, from any thread, goes to OnLine. The destructor
  // installs an empty sink to end the capture.
  explicit BlockedSearch(CMap* map) : map_(map) {
    platform::SetDebugOutputSink([this](const std::u16string& line) { OnLine(line); });
  }
  ~BlockedSearch() { platform::SetDebugOutputSink({}); }

  // Returns once the route thread has logged the start of its search, and so once it is held in
  // OnLine.
  void WaitUntilSearching() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return searching_; });
  }
  std::vector<std::u16string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  bool Has(std::u16string_view line) {
    std::lock_guard<std::mutex> hold(lock_);
    for (const std::u16string& l : lines_) {
      if (l == line) return true;
    }
    return false;
  }

 private:
  // Runs on whichever thread logs. Only the first "RmfRouteFind Started" line sets `searching_`
  // and holds its thread. All other lines are just recorded.
  void OnLine(const std::u16string& line) {
    bool hold = false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      lines_.push_back(line);
      if (line == u"            RouteThread::(RmfRouteFind) Started" && !searching_) {
        searching_ = true;
        hold = true;
      }
    }
    // Notifies after the lock is released, so WaitUntilSearching can take the lock at once.
    changed_.notify_all();
    // The held route thread spins outside `lock_`. CleanUp's own log lines can therefore still be
    // recorded, and Has can still lock, while the route thread waits for the cancel flag.
    if (!hold) return;
    // The flag is raised by CleanUp on its own thread; nothing else to wait on.
    while (!map_->RouteCancelRequested()) std::this_thread::yield();
  }

  // `map_` is read only through RouteCancelRequested, from the held route thread.
  CMap* map_;
  std::mutex lock_;
  std::condition_variable changed_;
  // Set once, by the first search start. Later requests are not held.
  bool searching_ = false;
  // Every captured line in arrival order, guarded by `lock_`.
  std::vector<std::u16string> lines_;
};

TEST_F(RouteRequestTest, CleanUpDuringARequestStopsTheSearchAndWaitsForIt) {
  BlockedSearch blocked(map_);
  VARIANT result;
  VariantInit(&result);
  HRESULT walked = E_FAIL;
  // `walked` and `result` are written on the request thread and read only after join.
  std::thread request([&] { walked = Walk(kOneWayEast, town::Pt(2800, 1200), &result); });
  blocked.WaitUntilSearching();

  bool requestEndedFirst = false;
  // CleanUp raises the cancel flag, and that releases the held route thread. The request must log
  // its FindRoute exit before CleanUp returns, which shows that CleanUp waited for the request.
  std::thread cleaner([&] {
    EXPECT_EQ(map_->CleanUp(), S_OK);
    requestEndedFirst = blocked.Has(u"    CMap::FindRoute exit");
  });
  cleaner.join();
  request.join();

  EXPECT_TRUE(requestEndedFirst) << "CleanUp returned while the request was still running";
  EXPECT_EQ(walked, S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY) << "a cancelled search gives no route";
  // The router reports a cancelled search as -1 features found.
  EXPECT_TRUE(blocked.Has(u"            RouteThread::(RmfRouteFind) Call Ended with -1 features found"))
      << "the router's cancel code";
  EXPECT_TRUE(blocked.Has(u"       ****WARNING***CRouteThreadHelper::Route not created."));
  // The reader is freed only after the request ended; until then the route thread still used it.
  EXPECT_EQ(map_->m_Rdr.get(), nullptr) << "CleanUp went on once the request had ended";
  EXPECT_TRUE(map_->m_pWPFeatureIds.empty());
  EXPECT_FALSE(map_->RouteCancelRequested()) << "the flag does not stay raised for the next request";
}

TEST_F(RouteRequestTest, ASecondRequestWaitsForTheFirstAndIsAnsweredNormally) {
  // The first request is held in its search until released; the second
  // comes from another thread meanwhile.
  std::mutex lock;
  std::condition_variable changed;
  bool searching = false;
  bool release = false;
  std::vector<std::u16string> lines;
  // The sink holds the first route thread inside its search until `release` is set. Its wait
  // releases `lock`, so other threads' lines, including the second request's, can still be
  // recorded meanwhile.
  platform::SetDebugOutputSink([&](const std::u16string& line) {
    std::unique_lock<std::mutex> hold(lock);
    lines.push_back(line);
    if (line == u"            RouteThread::(RmfRouteFind) Started" && !searching) {
      searching = true;
      changed.notify_all();
      changed.wait(hold, [&] { return release; });
    }
  });
  VARIANT first;
  VARIANT second;
  VariantInit(&first);
  VariantInit(&second);
  std::thread one([&] { EXPECT_EQ(Walk(kOneWayEast, kOneWayWest, &first), S_OK); });
  {
    std::unique_lock<std::mutex> hold(lock);
    // The second request is started only after the first is inside its search.
    changed.wait(hold, [&] { return searching; });
  }
  std::thread two([&] { EXPECT_EQ(Drive(town::Pt(1600, town::kGartenY), town::Pt(2800, 1200), &second), S_OK); });
  // Give the second request the chance to arrive while the first is held;
  // the outcome checked below holds whichever comes first.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> hold(lock);
    // `release` is set under the lock, so the held thread cannot miss the change between checking
    // the predicate and waiting.
    release = true;
  }
  changed.notify_all();
  one.join();
  two.join();
  platform::SetDebugOutputSink({});

  EXPECT_EQ(first.vt, VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(second.vt, VT_ARRAY | VT_VARIANT);
  // The two requests do not overlap: each enter is followed by its exit.
  int open = 0;
  int requests = 0;
  // Each enter must come when no request is open, and each exit closes one. Two enters and a final
  // count of zero show that the requests ran one after the other.
  for (const std::u16string& line : lines) {
    if (line == u"    CMap::FindRoute enter") {
      EXPECT_EQ(open, 0) << "a request started inside another";
      ++open;
      ++requests;
    } else if (line == u"    CMap::FindRoute exit") {
      --open;
    }
  }
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(open, 0);
  VariantClear(&first);
  VariantClear(&second);
}


TEST_F(RouteRequestTest, ARequestArrivingWhileCleanUpTearsDownWaitsAndFindsNoMaps) {
  // When CleanUp begins tearing the maps down (its first log line), a
  // request is sent from another thread and given the chance to get in.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::u16string> lines;
  bool enteredDuringTeardown = false;
  std::thread request;
  VARIANT result;
  VariantInit(&result);
  HRESULT walked = E_FAIL;
  // The sink runs on the thread that logs. The CleanUp line is handled on the test thread, and the
  // FindRoute enter line on the request thread.
  platform::SetDebugOutputSink([&](const std::u16string& line) {
    std::unique_lock<std::mutex> hold(lock);
    lines.push_back(line);
    // This records whether the reader still exists at the moment the request enters. A non-null
    // reader means the request got in before the teardown freed the map.
    if (line == u"    CMap::FindRoute enter") {
      // On the request's thread, under the request lock: the maps are still
      // there only when the request got in before the teardown ended.
      enteredDuringTeardown = map_->m_Rdr.get() != nullptr;
      changed.notify_all();
    }
    // The first CleanUp line starts the request. The joinable check keeps a repeated line from
    // starting a second thread.
    if (line == u"\n\nCleanUp" && !request.joinable()) {
      request = std::thread([&] { walked = Walk(kOneWayEast, town::Pt(2800, 1200), &result); });
      // A request let in goes on while the maps are freed; one kept out
      // waits for CleanUp to end. Either way the teardown goes on after a
      // short wait.
      changed.wait_for(hold, std::chrono::milliseconds(200), [&] { return enteredDuringTeardown; });
    }
  });
  // This CleanUp produces the line that starts the request. So once CleanUp returns, the request
  // thread exists and can be joined.
  EXPECT_EQ(map_->CleanUp(), S_OK);
  ASSERT_TRUE(request.joinable());
  request.join();
  platform::SetDebugOutputSink({});

  // The request entered only after the map was gone. It therefore found no map and returns S_OK
  // with an empty result.
  EXPECT_FALSE(enteredDuringTeardown) << "a request ran while the maps were freed";
  EXPECT_EQ(walked, S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY) << "no maps, no route";
  EXPECT_EQ(map_->m_Rdr.get(), nullptr);
  EXPECT_FALSE(map_->RouteCancelRequested());
  VariantClear(&result);
}

// ---- the route thread and what a request keeps of the map -------------------------------

// The steps a request told, field by field.
::testing::AssertionResult SameSteps(const std::vector<ToldStep>& a, const std::vector<ToldStep>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " steps against " << b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const ToldStep& x = a[i];
    const ToldStep& y = b[i];
    if (x.name != y.name || x.lat != y.lat || x.lon != y.lon || x.metres != y.metres || x.forward != y.forward ||
        x.reverse != y.reverse || x.turn != y.turn || x.featureIndex != y.featureIndex ||
        x.streetForward != y.streetForward || x.lanes != y.lanes || x.speed != y.speed) {
      return ::testing::AssertionFailure() << "step " << i << ": \"" << x.name << "\" against \"" << y.name << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

struct TownTrip {
  bool driving;
  TiPoint from;
  TiPoint to;
};
// The same ends walked and driven, a walk against the one-way block, and a drive along it. The
// cache tests replay this set.
const TownTrip kTownTrips[] = {
    {false, town::Pt(1600, town::kGartenY), town::Pt(2800, 1200)},
    {true, town::Pt(1600, town::kGartenY), town::Pt(2800, 1200)},
    {false, kOneWayEast, kOneWayWest},
    {true, kOneWayWest, kOneWayEast},
};

class RouteRequestCacheTest : public RouteRequestTest {
 protected:
  // Runs one trip and reads the told steps out of the result before the result is cleared.
  std::vector<ToldStep> Told(const TownTrip& trip) {
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = trip.driving ? Drive(trip.from, trip.to, &result) : Walk(trip.from, trip.to, &result);
    EXPECT_EQ(hr, S_OK);
    std::vector<ToldStep> told = ReadRouteSteps(result);
    VariantClear(&result);
    return told;
  }
};

TEST_F(RouteRequestCacheTest, RequestsRunOneAfterAnotherOnOneRouteThreadOfTheirOwn) {
  std::mutex lock;
  std::vector<std::thread::id> routeThreads;
  // The sink runs on the thread that logs "RouteThread::Started", so get_id gives the route
  // thread's id.
  platform::SetDebugOutputSink([&](const std::u16string& line) {
    if (line != u"          RouteThread::Started") return;
    std::lock_guard<std::mutex> hold(lock);
    routeThreads.push_back(std::this_thread::get_id());
  });
  for (const TownTrip& trip : kTownTrips) EXPECT_FALSE(Told(trip).empty());
  platform::SetDebugOutputSink({});
  // There is one "Started" line per request, so four trips give four ids.
  ASSERT_EQ(routeThreads.size(), std::size(kTownTrips));
  for (const std::thread::id id : routeThreads) {
    EXPECT_NE(id, std::this_thread::get_id()) << "the search runs on a thread of its own";
    EXPECT_EQ(id, routeThreads.front()) << "and that thread is kept for the next request";
  }
}

TEST_F(RouteRequestCacheTest, WhatTheMapGaveIsKeptWhileItIsLoadedAndGivesTheSameSteps) {
  std::vector<std::vector<ToldStep>> first;
  for (const TownTrip& trip : kTownTrips) first.push_back(Told(trip));
  // After the four trips every cache holds something. Requesting again therefore exercises the
  // answers from the caches.
  EXPECT_GT(map_->NearFeatures().size(), 0u);
  EXPECT_GT(map_->KeptFeatureAttributes().size(), 0u);
  EXPECT_GT(map_->Intersections().size(), 0u);
  EXPECT_GT(map_->StreetNames().size(), 0u);
  EXPECT_GT(map_->StepStreets().size(), 0u);
  EXPECT_GT(map_->StepLanes().size(), 0u);
  EXPECT_GT(map_->StreetChanges().size(), 0u);
  // Asked again, from what was kept, and once more after the caches were
  // emptied: the same steps every time.
  for (std::size_t i = 0; i < std::size(kTownTrips); ++i) EXPECT_TRUE(SameSteps(Told(kTownTrips[i]), first[i])) << i;
  {
    // The object lock is held while the caches are dropped, so no request can use them meanwhile.
    const auto objectLock = map_->LockObject();
    map_->DropMapCaches();
  }
  for (std::size_t i = 0; i < std::size(kTownTrips); ++i) EXPECT_TRUE(SameSteps(Told(kTownTrips[i]), first[i])) << i;

  // What holds words the language library gives (street names and the
  // tests that compare them) goes when another library is loaded (here none).
  ASSERT_GT(map_->Intersections().size(), 0u);
  ASSERT_GT(map_->StreetNames().size(), 0u);
  VARIANT_BOOL loaded = VARIANT_TRUE;
  // Loading no resources reports VARIANT_FALSE. It empties the caches whose contents depend on the
  // language resources. NearFeatures, KeptFeatureAttributes and StepLanes are not checked at this
  // point.
  EXPECT_EQ(map_->SetResources(nullptr, &loaded), S_OK);
  EXPECT_EQ(loaded, VARIANT_FALSE);
  EXPECT_EQ(map_->Intersections().size(), 0u);
  EXPECT_EQ(map_->StreetNames().size(), 0u);
  EXPECT_EQ(map_->StepStreets().size(), 0u);
  EXPECT_EQ(map_->StreetChanges().size(), 0u);
  // A route can still be told without the language resources.
  ASSERT_FALSE(Told(kTownTrips[0]).empty());

  // CleanUp empties every cache and sets the profile tag to 0.
  ASSERT_EQ(map_->CleanUp(), S_OK);
  EXPECT_EQ(map_->NearFeatures().size(), 0u) << "the map went, and what it gave with it";
  EXPECT_EQ(map_->KeptFeatureAttributes().size(), 0u);
  EXPECT_EQ(map_->Intersections().size(), 0u);
  EXPECT_EQ(map_->StreetNames().size(), 0u);
  EXPECT_EQ(map_->StepStreets().size(), 0u);
  EXPECT_EQ(map_->StepLanes().size(), 0u);
  EXPECT_EQ(map_->StreetChanges().size(), 0u);
  EXPECT_EQ(map_->RouteProfileTag(), 0u);
}

// Caches bounded to a few kilobytes (emptied again and again while a route
// is told) hold no more than their shares and tell the same steps.
TEST_F(RouteRequestCacheTest, CachesBoundedByTheMapMemoryTellTheSameSteps) {
  std::vector<std::vector<ToldStep>> first;
  for (const TownTrip& trip : kTownTrips) first.push_back(Told(trip));
  // The shares checked below add up to the whole budget: 6/16 for feature attributes, 4/16 for
  // street names, and 1/16 for each of the six others. With 64 KiB that gives 24576 bytes for
  // attributes, 16384 for names, and 4096 for each of the others.
  constexpr std::size_t kBytes = 64 * 1024;
  {
    const auto objectLock = map_->LockObject();
    map_->DropMapCaches();
    map_->LimitMapCaches(kBytes);
  }
  for (std::size_t i = 0; i < std::size(kTownTrips); ++i) {
    EXPECT_TRUE(SameSteps(Told(kTownTrips[i]), first[i])) << i;
    // The bounds are checked after every trip, so no single told route may push a cache over its
    // share.
    EXPECT_LE(map_->KeptFeatureAttributes().bytes(), kBytes / 16 * 6);
    EXPECT_LE(map_->StreetNames().bytes(), kBytes / 16 * 4);
    for (const std::size_t held : {map_->NearFeatures().bytes(), map_->Intersections().bytes(),
                                   map_->StepStreets().bytes(), map_->StepLanes().bytes(),
                                   map_->StreetChanges().bytes(), map_->ResourceStrings().bytes()}) {
      EXPECT_LE(held, kBytes / 16);
    }
  }
  // The attribute cache must still hold something under the bound.
  EXPECT_GT(map_->KeptFeatureAttributes().size(), 0u) << "bounded, not off";
}

TEST_F(RouteRequestCacheTest, ASearchThatFoundNothingIsKeptAndOneThatFailedIsNot) {
  // The lock is held for the whole test, since the cache and reader calls below are made directly
  // on the map and not through a request.
  const auto objectLock = map_->LockObject();
  RmfReader* reader = map_->m_Rdr.get();
  // Inside a block: no street within the intersection test's two feet.
  const TiPoint inside = town::Pt(1650, town::kGartenY + 150);
  std::vector<RmfFeatureRef> found;
  // The reader checks this flag through RmfQuerySetCancelFlag. It is set to 1 so the next query
  // stops.
  volatile std::int32_t cancel = 1;
  RmfQuerySetCancelFlag(reader, &cancel);
  bool failed = false;
  EXPECT_EQ(map_->CachedNearbyFeatures(inside, 1, 2, 15, &found, "567", &failed), 0);
  EXPECT_TRUE(failed) << "the raised flag stopped the search";
  const std::size_t near = map_->NearFeatures().size();
  const std::size_t intersections = map_->Intersections().size();
  // A stopped search is kept neither as a nearby result nor as an intersection answer, so both
  // counts stay unchanged.
  EXPECT_FALSE(map_->IsAtIntersection(inside, false, inside, false));
  EXPECT_EQ(map_->NearFeatures().size(), near) << "a failed search is asked again";
  EXPECT_EQ(map_->Intersections().size(), intersections) << "and so is the test that made it";

  // With the flag down the search completes and finds nothing. That empty answer is kept, and so
  // is the intersection answer derived from it.
  cancel = 0;
  EXPECT_EQ(map_->CachedNearbyFeatures(inside, 1, 2, 15, &found, "567", &failed), 0);
  EXPECT_FALSE(failed);
  EXPECT_EQ(map_->NearFeatures().size(), near + 1) << "a search that found nothing is kept";
  EXPECT_FALSE(map_->IsAtIntersection(inside, false, inside, false));
  EXPECT_EQ(map_->Intersections().size(), intersections + 1);
  // Kept, it is answered without the reader: a raised flag changes nothing.
  cancel = 1;
  EXPECT_EQ(map_->CachedNearbyFeatures(inside, 1, 2, 15, &found, "567", &failed), 0);
  EXPECT_FALSE(failed);
  // The reader must not keep a pointer to `cancel` once this local variable goes out of scope.
  RmfQuerySetCancelFlag(reader, nullptr);
}

TEST_F(RouteRequestCacheTest, AHeadingSearchIsKeptOnlyUnderTheProfileOfTheLastRequest) {
  // kTownTrips[1] is the driving trip, so its profile is still installed on the reader.
  ASSERT_FALSE(Told(kTownTrips[1]).empty());
  const auto objectLock = map_->LockObject();
  RmfReader* reader = map_->m_Rdr.get();
  const std::uint64_t tag = map_->RouteProfileTag();
  ASSERT_NE(tag, 0u) << "the driving request's profile is still installed";

  // Another profile (a walk of virtual exploration installs this one): the
  // same search is neither answered from the cache nor kept.
  const TiPoint at = town::Pt(town::kAhornX, town::kGartenY);
  // Installing other callbacks sets the profile tag to 0. With tag 0, heading searches are
  // answered from the reader and are not kept.
  ASSERT_EQ(RmfProfileSetCallbacks(reader, ExploreFeatureFilter, WalkingConnectionFilter, nullptr,
                                   kRmfProfileEngineLimit),
            1);
  EXPECT_EQ(map_->RouteProfileTag(), 0u);
  std::vector<RmfFeatureRef> direct;
  ASSERT_GT(map_->GetFeaturesInHeading(at, 2, 90, kNearFeaturesLimit, &direct, "567"), 0);
  const std::size_t kept = map_->NearFeatures().size();
  std::vector<RmfFeatureRef> cached;
  EXPECT_EQ(map_->CachedFeaturesInHeading(at, 2, 90, kNearFeaturesLimit, &cached, "567"),
            static_cast<std::int32_t>(direct.size()));
  EXPECT_EQ(map_->NearFeatures().size(), kept);

  // Named again, the profile's searches are kept and answered alike.
  map_->NoteRouteProfile(tag);
  EXPECT_EQ(map_->RouteProfileTag(), tag);
  ASSERT_EQ(map_->CachedFeaturesInHeading(at, 2, 90, kNearFeaturesLimit, &cached, "567"),
            static_cast<std::int32_t>(direct.size()));
  EXPECT_EQ(map_->NearFeatures().size(), kept + 1);
  std::vector<RmfFeatureRef> again;
  ASSERT_EQ(map_->CachedFeaturesInHeading(at, 2, 90, kNearFeaturesLimit, &again, "567"),
            static_cast<std::int32_t>(direct.size()));
  for (std::size_t i = 0; i < direct.size(); ++i) {
    EXPECT_TRUE(AreFeatureRefsEqual(again[i], cached[i])) << i;
  }
}

TEST_F(RouteRequestCacheTest, RequestsFromSeveralThreadsGiveTheAnswersOfOne) {
  std::vector<std::vector<ToldStep>> expected;
  // The expected steps come from one thread, with the caches filled in order.
  for (const TownTrip& trip : kTownTrips) expected.push_back(Told(trip));
  {
    const auto objectLock = map_->LockObject();
    map_->DropMapCaches();  // filled again by the threads, at the same time
  }
  constexpr int kThreads = 4;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < std::size(kTownTrips); ++k) {
          // Thread t starts at trip t, so at any moment the threads tend to ask for different
          // trips and fill different cache entries.
          const std::size_t i = (k + static_cast<std::size_t>(t)) % std::size(kTownTrips);
          VARIANT result;
          VariantInit(&result);
          const TownTrip& trip = kTownTrips[i];
          const HRESULT hr = trip.driving ? Drive(trip.from, trip.to, &result) : Walk(trip.from, trip.to, &result);
          // Mismatches are counted in an atomic and checked once after the join, since several
          // threads report into it.
          if (hr != S_OK || !SameSteps(ReadRouteSteps(result), expected[i])) ++mismatches;
          VariantClear(&result);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Each cache is filled ten entries past its entry limit. Its size must never exceed that limit,
// and the last entry kept must still be found.
TEST(MapCachesTest, TheCachesStayWithinTheirBounds) {
  NearFeatureCache near;
  NearFeatureKey key;
  key.classes = "567";
  const std::vector<RmfFeatureRef> one(1, RmfFeatureRef{});
  for (std::size_t i = 0; i < kNearFeatureCacheEntries + 10; ++i) {
    key.x = static_cast<std::int32_t>(i);
    near.Keep(key, one);
    ASSERT_LE(near.size(), kNearFeatureCacheEntries);
  }
  EXPECT_NE(near.Find(key), nullptr) << "the last answer is kept";

  FeatureAttributeCache attributes;
  RmfFeatureRef feature{};
  for (std::size_t i = 0; i < kFeatureAttributeCacheEntries + 10; ++i) {
    feature.featureId = static_cast<decltype(feature.featureId)>(i + 1);
    ASSERT_NE(attributes.Keep(feature, FeatureAttributes{{"071", "5", "Main St"}}), nullptr);
    ASSERT_LE(attributes.size(), kFeatureAttributeCacheEntries);
  }
  const FeatureAttributes* kept = attributes.Find(feature);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->front().name, "Main St");
  RmfFeatureRef otherVertex = feature;
  otherVertex.fromVertex = static_cast<decltype(otherVertex.fromVertex)>(otherVertex.fromVertex + 1);
  // The key is the whole reference. A reference that differs only in fromVertex finds nothing.
  EXPECT_EQ(attributes.Find(otherVertex), nullptr) << "a reference is kept whole";

  IntersectionCache intersections;
  IntersectionKey at;
  for (std::size_t i = 0; i < kIntersectionCacheEntries + 10; ++i) {
    at.test.x = static_cast<std::int32_t>(i);
    intersections.Keep(at, i % 2 == 0);
    ASSERT_LE(intersections.size(), kIntersectionCacheEntries);
    // The check below runs once, at the step where the cache has just become full. Up to then no
    // entry has been evicted, so every key from 0 to i must still give its own answer.
    if (i + 1 != kIntersectionCacheEntries) continue;
    // Full: every answer kept so far is still found, under its own key.
    for (std::size_t k = 0; k <= i; ++k) {
      IntersectionKey kept = at;
      kept.test.x = static_cast<std::int32_t>(k);
      // Find returns 1 or 0 for a kept answer and -1 for none.
      ASSERT_EQ(intersections.Find(kept), k % 2 == 0 ? 1 : 0) << k;
    }
  }
  // The last key kept is limit + 9, so its answer depends on whether that number is even.
  EXPECT_EQ(intersections.Find(at), (kIntersectionCacheEntries + 9) % 2 == 0 ? 1 : 0) << "the last answer is kept";
  IntersectionKey other = at;
  // sameRoad is part of the key, so the same point with a different flag finds nothing.
  other.sameRoad = true;
  EXPECT_EQ(intersections.Find(other), -1) << "under its own arguments only";

  StreetNameCache names;
  const auto street = static_cast<unsigned>(StreetNameKind::kStreet);
  for (std::size_t i = 0; i < kStreetNameCacheEntries + 10; ++i) {
    feature.featureId = static_cast<decltype(feature.featureId)>(i + 1);
    names.Keep(feature, street, false, u"Main St");
    ASSERT_LE(names.size(), kStreetNameCacheEntries);
  }
  // Names are kept per feature, kind and detail flag. The three Keep calls on one feature give
  // three separate entries.
  names.Keep(feature, street, true, u"Main St, B 96");
  names.Keep(feature, static_cast<unsigned>(StreetNameKind::kSecondStreet), false, u"B 96, Main St");
  ASSERT_NE(names.Find(feature, street, false), nullptr);
  EXPECT_EQ(*names.Find(feature, street, false), u"Main St") << "the last name is kept, by its kind and detail";
  EXPECT_EQ(*names.Find(feature, street, true), u"Main St, B 96");
  EXPECT_EQ(*names.Find(feature, static_cast<unsigned>(StreetNameKind::kSecondStreet), false), u"B 96, Main St");
  // No name of kind kBuilt was kept for this feature, so nothing is found.
  EXPECT_EQ(names.Find(feature, static_cast<unsigned>(StreetNameKind::kBuilt), false), nullptr);
}

}  // namespace
