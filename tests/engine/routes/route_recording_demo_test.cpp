// Routes made from recorded traces and from virtual exploration, through the
// running engine on the demo maps: traces the tests write themselves along
// streets of the extract the maps are made of (read with libosmium), the demo
// walk, a walk through the map in thought, and the exploration of the open
// route waypoint by waypoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/routes/RouteObject.h"
#include "engine/surroundings/VirtualExploration.h"
#include "mapengine/object/Geometry.h"
#include "platform/com/accessors.h"
#include "platform/os/text.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/engine/support/nmea_trace.h"
#include "tests/mapengine/object/extract_junctions.h"

namespace enginetest {
namespace {

// Drives the running engine end to end to check routes built from recorded traces and from virtual
// exploration. Small flat-earth helpers (bearing, offset by metres, angle between bearings) build
// synthetic fix lists. AlongPolyline samples fixes along a path, and FindCorner with StraightLeg
// picks a right-angled junction of two straight named streets from the map extract, which LWalk
// turns into a walk. The recording tests write an NMEA trace with WriteHostFile, ask for a route
// through RouteFromTrace, then inspect the current route's waypoint records. The exploration tests
// build or calculate a route and step the virtual position along it, checking after each call that
// the route's current index and the virtual latitude agree.
constexpr double kPi = 3.14159265358979;

// Compass bearing from a to b in degrees, clockwise from north, on a local flat approximation: the
// longitude difference is shrunk by the cosine of a's latitude so both axes are in comparable
// units. atan2 takes east first, so due north gives 0 and due east 90; due west comes out as -90
// and is shifted to 270.
double Bearing(Degrees a, Degrees b) {
  const double dy = (b.latitude - a.latitude);
  const double dx = (b.longitude - a.longitude) * std::cos(a.latitude * kPi / 180.0);
  const double degrees = std::atan2(dx, dy) * 180.0 / kPi;
  return degrees < 0.0 ? degrees + 360.0 : degrees;
}

// Inverse of Bearing: the point `metres` away along `bearing`. The northward part goes into
// latitude, and the eastward part into longitude divided by the latitude's cosine, so a metre east
// spans more longitude further from the equator. A bearing of 90 changes almost only the
// longitude.
Degrees Moved(Degrees from, double bearing, double metres) {
  const double r = bearing * kPi / 180.0;
  return {from.latitude + metres * std::cos(r) / kMetresPerDegree,
          from.longitude + metres * std::sin(r) / (kMetresPerDegree * std::cos(from.latitude * kPi / 180.0))};
}

// Smallest angle between two bearings, in whole degrees from 0 to 180. The difference is rounded,
// made positive, reduced modulo 360 and folded: 350 and 10 give 340, which folds to 20.
int AngleApart(double a, double b) {
  const int apart = std::abs(static_cast<int>(std::lround(a - b))) % 360;
  return std::min(apart, 360 - apart);
}

// ---- NMEA traces ----

// Fixes every `step` metres along a polyline, each with the course of its
// stretch.
std::vector<TraceFix> AlongPolyline(const std::vector<Degrees>& line, double step, double knots) {
  std::vector<TraceFix> fixes;
  // How far into the current stretch its first fix falls, so spacing stays `step` across vertices.
  // With step 1.4 and a 10 m stretch, fixes fall at 0, 1.4, …, 9.8, and the next stretch starts at
  // 1.2 m.
  double carried = 0.0;
  // A line of one point skips this loop and yields only the end fix below.
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const double length = Metres(line[i], line[i + 1]);
    const double course = Bearing(line[i], line[i + 1]);
    for (double s = carried; s < length; s += step) {
      const double t = s / length;
      fixes.push_back({line[i].latitude + t * (line[i + 1].latitude - line[i].latitude),
                       line[i].longitude + t * (line[i + 1].longitude - line[i].longitude), knots, course, true});
      // Recomputed on each fix, so the last fix of the stretch sets the offset carried into the
      // next stretch.
      carried = s + step - length;
    }
  }
  // The end point always gets a fix of its own. It carries the course of the last sampled stretch,
  // or 0 when nothing was sampled.
  const std::optional<double> course = fixes.empty() ? 0.0 : fixes.back().course;
  fixes.push_back({line.back().latitude, line.back().longitude, knots, course, true});
  return fixes;
}

// ---- an L-shaped walk on the extract ----

struct Corner {
  // Position of the shared node, which is the first point of both legs.
  Degrees junction;
  // FindCorner builds this from the first leg reversed, followed by the second leg without its
  // repeated junction point.
  std::vector<Degrees> path;  // along the first street to the junction, then along the second
  // Labels of the two runs meeting at the junction, in the order the runs appear in the extract;
  // used here only in failure messages.
  std::string first, second;
};

// From the junction at index `k` of `run`, the straight stretch of at least
// `length` metres leaving it towards the run's end (`forward`) or start.
bool StraightLeg(const OsmStreetRun& run, std::size_t k, bool forward, double length, std::vector<Degrees>& leg) {
  // The leg starts at the junction and gains run points one at a time in the chosen direction,
  // until the walked distance reaches `length` or the run ends.
  leg.assign(1, ToDegrees(run.points[k]));
  double walked = 0.0;
  // The condition checks that a point exists beyond i in the chosen direction before stepping to
  // it.
  for (std::size_t i = k; forward ? i + 1 < run.points.size() : i > 0;) {
    i = forward ? i + 1 : i - 1;
    const Degrees next = ToDegrees(run.points[i]);
    walked += Metres(leg.back(), next);
    leg.push_back(next);
    if (walked >= length) break;
  }
  // A run that ends before `length` metres cannot give a leg.
  if (walked < length) return false;
  // Straightness test: every piece longer than a metre must point within 12 degrees of the bearing
  // from the leg's first point to its last. Pieces of a metre or less are not checked.
  const double overall = Bearing(leg.front(), leg.back());
  for (std::size_t i = 0; i + 1 < leg.size(); ++i) {
    if (Metres(leg[i], leg[i + 1]) > 1.0 && AngleApart(Bearing(leg[i], leg[i + 1]), overall) > 12) return false;
  }
  return true;
}

// A junction where exactly two named streets meet at a right angle or
// near it, each running straight for `length` metres from it.
bool FindCorner(const ExtractJunctions& extract, double length, Corner& corner) {
  // Junctions are tried in the container's iteration order, and the first that fits is returned,
  // so the chosen corner depends only on the extract.
  for (const auto& [node, junction] : extract.junctions) {
    // Junctions other than those with two uses and exactly two names are skipped before the scan
    // over all runs.
    if (junction.uses != 2 || junction.names.size() != 2) continue;
    std::vector<std::pair<const OsmStreetRun*, std::size_t>> at;
    for (const OsmStreetRun& run : extract.runs) {
      // Runs with classDigit below 5, or with no label, are left out of the match.
      if (run.classDigit < 5 || run.Label().empty()) continue;
      for (std::size_t i = 0; i < run.nodes.size(); ++i) {
        // A run that passes the node twice adds two entries, which makes the count check below
        // fail.
        if (run.nodes[i] == node) at.emplace_back(&run, i);
      }
    }
    // Exactly two run positions must touch the node: the first becomes leg A, the second leg B.
    if (at.size() != 2) continue;
    // All four direction pairs are tried, because the node can lie anywhere along each run.
    for (bool forwardA : {true, false}) {
      for (bool forwardB : {true, false}) {
        std::vector<Degrees> legA, legB;
        if (!StraightLeg(*at[0].first, at[0].second, forwardA, length, legA)) continue;
        if (!StraightLeg(*at[1].first, at[1].second, forwardB, length, legB)) continue;
        // `in` is the heading of travel arriving at the junction along leg A, from its far end
        // back to the junction; `out` is the heading leaving along leg B. Arriving at 0 and
        // leaving at 90 gives a turn of 90, inside the accepted 75 to 105.
        const double in = Bearing(legA.back(), legA.front());
        const double out = Bearing(legB.front(), legB.back());
        const int turn = AngleApart(in, out);
        if (turn < 75 || turn > 105) continue;
        corner.junction = legA.front();
        // Leg A is reversed so the path runs towards the junction. Leg B's first point duplicates
        // the junction and is dropped.
        corner.path.assign(legA.rbegin(), legA.rend());
        corner.path.insert(corner.path.end(), legB.begin() + 1, legB.end());
        corner.first = at[0].first->Label();
        corner.second = at[1].first->Label();
        return true;
      }
    }
  }
  return false;
}

// Fixture over DemoMapsTest that adds a trace-to-route request and the L-shaped walk along the
// extract's streets.
class RouteRecordingOnTheDemoMaps : public DemoMapsTest {
 protected:
  // The engine in imperial units, on the demo maps or with no map at all.
  void StartEngine(bool maps) { StartWithTheDemoMaps({.maps = maps, .units = Imperial}); }

  // Asks for a route from the trace `name` (in the device root), the way
  // the user program does.
  bool RouteFromTrace(const std::u16string& name) {
    // The configuration comes from the COM factory and is handed to the unique_ptr, which releases
    // it when the function returns.
    CRouteConfigurationObject* configuration = nullptr;
    EXPECT_EQ(CRouteConfigurationObject::CreateObject(&configuration), S_OK);
    std::unique_ptr<CRouteConfigurationObject, com::Releaser> held(configuration);
    configuration->SetRouteType(RouteTypeCreateFromSimulation);
    // The leading backslash names the file at the device root, where the tests' WriteHostFile
    // calls put it.
    const com::Bstr file = com::NewBstr(u"\\" + name);
    configuration->SetSimulationFileToUse(file);
    VARIANT_BOOL created = VARIANT_FALSE;
    EXPECT_EQ(engine_->RouteCreateAutomatic(GPSMode, configuration, &created), S_OK);
    // Only the engine's created flag decides the result. An HRESULT other than S_OK is reported as
    // a test failure but does not change the return value.
    return created != VARIANT_FALSE;
  }

  CRouteObject* Route() const { return engine_->CurrentRoute(); }

  // Waypoint records hold latitude in X and longitude in Y.
  static Degrees At(const RouteWaypointRecord& record) { return {record.X, record.Y}; }
  static Degrees At(const TraceFix& fix) { return {fix.latitude, fix.longitude}; }

  std::vector<TraceFix> LWalk(double knots, double step, Corner* found = nullptr) {
    // The function-local static reads the extract once and shares it across every call and test.
    static const ExtractJunctions extract = ReadExtractJunctions(DEMO_OSM_PATH);
    EXPECT_TRUE(extract.error.empty()) << extract.error;
    Corner corner;
    // Legs must be at least 70 m. If no corner is found the path stays empty, so an empty walk is
    // returned and the callers' assertions stop the test.
    EXPECT_TRUE(FindCorner(extract, 70.0, corner)) << "no right-angled corner of two straight streets";
    if (found != nullptr) *found = corner;
    if (corner.path.empty()) return {};
    return AlongPolyline(corner.path, step, knots);
  }
};

TEST_F(RouteRecordingOnTheDemoMaps, AnLShapedWalkGivesAPedestrianRouteTurningAtTheCorner) {
  StartEngine(true);
  Corner corner;
  // At 2.7 knots a walker covers about 1.39 m a second (2.7 × 1852 / 3600), so fixes 1.4 m apart
  // come roughly once a second.
  const std::vector<TraceFix> walk = LWalk(2.7, 1.4, &corner);
  ASSERT_FALSE(walk.empty());
  WriteHostFile("corner.trc", NmeaTrace(walk));
  ASSERT_TRUE(RouteFromTrace(u"corner.trc"));

  CRouteObject* route = Route();
  ASSERT_NE(route, nullptr);
  // A walking-speed trace must give the pedestrian route type with every waypoint kept.
  EXPECT_EQ(route->Configuration().m_eRouteType, RouteTypePedestrianFromSimulation);
  EXPECT_EQ(route->Configuration().m_eWaypointMode, WaypointModeAll);
  ASSERT_GE(route->Count(), 3);
  EXPECT_EQ(route->CurrentIndex(), 1);
  // The first waypoint may lie up to 30 m from the first fix, but the last must be within 3 m of
  // the final fix.
  EXPECT_LT(Metres(At(route->Record(1)), At(walk.front())), 30.0);
  EXPECT_LT(Metres(At(route->Record(route->Count())), At(walk.back())), 3.0);
  double nearestTurn = 1e9;
  int turns = 0;
  for (SHORT i = 1; i <= route->Count(); ++i) {
    const RouteWaypointRecord& r = route->Record(i);
    // Only records with a nonzero Tn and a zero Tp count as turns here.
    if (r.Tn == 0 || r.Tp != 0) continue;
    ++turns;
    nearestTurn = std::min(nearestTurn, Metres(At(r), corner.junction));
    // The corner is a right angle: the street arrived along and the one left
    // along differ by about 90 degrees, so the turn is told as a turn.
    ASSERT_GE(r.Fwd, 0);
    // Worked case: an Rvs of 270 means the walk arrived heading 90; a Fwd of 180 then gives a
    // change of 90, inside the 35-degree tolerance.
    ASSERT_GE(r.Rvs, 0);
    const int arriving = (r.Rvs + 180) % 360;
    const int change = std::abs(r.Fwd - arriving);
    EXPECT_NEAR(std::min(change, 360 - change), 90, 35) << "leaving " << r.Fwd << ", arriving " << arriving;
  }
  // The straight legs should give no other turn, and the single turn should lie within 25 m of the
  // junction.
  EXPECT_EQ(turns, 1) << corner.first << " / " << corner.second;
  EXPECT_LT(nearestTurn, 25.0) << corner.first << " / " << corner.second;
}

TEST_F(RouteRecordingOnTheDemoMaps, ADrivingSpeedTraceGivesAVehicleRoute) {
  StartEngine(true);
  // 30 knots is about 15.4 m a second (30 × 1852 / 3600), so fixes 15.4 m apart again come about
  // once a second.
  std::vector<TraceFix> drive = LWalk(30.0, 15.4);
  ASSERT_FALSE(drive.empty());
  // There and back again, for the heading to settle.
  std::vector<TraceFix> back(drive.rbegin(), drive.rend());
  // Each reversed fix gets the opposite course: 45 becomes 225, and 300 becomes 120 through fmod.
  // A missing course counts as 0.
  for (TraceFix& f : back) f.course = std::fmod(f.course.value_or(0.0) + 180.0, 360.0);
  drive.insert(drive.end(), back.begin(), back.end());
  WriteHostFile("drive.trc", NmeaTrace(drive));
  ASSERT_TRUE(RouteFromTrace(u"drive.trc"));
  ASSERT_NE(Route(), nullptr);
  EXPECT_EQ(Route()->Configuration().m_eRouteType, RouteTypeVehicleFromSimulation);
}

// A trace that cannot make a route leaves the route the user had.
TEST_F(RouteRecordingOnTheDemoMaps, ATraceWithoutPositionOrAMissingFileKeepsThePreviousRoute) {
  StartEngine(true);
  const std::vector<TraceFix> walk = LWalk(2.7, 1.4);
  ASSERT_FALSE(walk.empty());
  WriteHostFile("corner.trc", NmeaTrace(walk));
  ASSERT_TRUE(RouteFromTrace(u"corner.trc"));
  // The pointer is kept so the route can be compared by identity after each failed attempt.
  CRouteObject* before = Route();
  ASSERT_NE(before, nullptr);
  const SHORT count = before->Count();

  std::vector<TraceFix> voids = walk;
  for (TraceFix& f : voids) f.valid = false;
  WriteHostFile("void.trc", NmeaTrace(voids));
  WriteHostFile("empty.trc", "");
  // Three inputs that cannot make a route: fixes that are all invalid, a file with no content, and
  // a file never written.
  for (const std::u16string name : {u"void.trc", u"empty.trc", u"missing.trc"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(name));
    EXPECT_FALSE(RouteFromTrace(name));
    // The very same route object must stay current, with its waypoint count unchanged.
    EXPECT_EQ(Route(), before);
    EXPECT_EQ(Route()->Count(), count);
    // The engine must not be left paused after the failed attempt.
    EXPECT_FALSE(engine_->m_bPaused);
  }
}

TEST_F(RouteRecordingOnTheDemoMaps, TheReplayLeavesTheLiveHeadingStateAsItWas) {
  StartEngine(true);
  const std::vector<TraceFix> walk = LWalk(2.7, 1.4);
  ASSERT_FALSE(walk.empty());
  WriteHostFile("corner.trc", NmeaTrace(walk));
  // Arbitrary values in the live heading state. The trace replay must neither reset them nor
  // advance them.
  engine_->m_headingHistory = {10, 20, 30, 40, 50};
  engine_->m_nSampleCounter = 3;
  engine_->m_nFirstRmcCountdown = 0;
  engine_->m_nSilenceCounter = 4;
  ASSERT_TRUE(RouteFromTrace(u"corner.trc"));
  EXPECT_EQ(engine_->m_headingHistory, (std::array<SHORT, 5>{10, 20, 30, 40, 50}));
  EXPECT_EQ(engine_->m_nSampleCounter, 3);
  EXPECT_EQ(engine_->m_nFirstRmcCountdown, 0);
  EXPECT_EQ(engine_->m_nSilenceCounter, 4);
  EXPECT_FALSE(engine_->m_bPaused);
}

TEST_F(RouteRecordingOnTheDemoMaps, AnnotationsInTheTraceBecomeNamedWaypoints) {
  StartEngine(true);
  const std::vector<TraceFix> walk = LWalk(2.7, 1.4);
  // More than 40 fixes, so the annotation placed after the 30th fix has fixes on both sides of it.
  ASSERT_GT(walk.size(), 40u);
  const std::vector<TraceFix> head(walk.begin(), walk.begin() + 30), tail(walk.begin() + 30, walk.end());
  // The annotation sits between fix 29 and fix 30 (zero-based). The named waypoint is expected
  // once, with Tp 1, within 3 m of fix 29, the last fix before it.
  WriteHostFile("noted.trc", NmeaTrace(head) + "\n\n<Ann>Bakery door</Ann>\n\n" + NmeaTrace(tail));
  ASSERT_TRUE(RouteFromTrace(u"noted.trc"));
  int found = 0;
  for (SHORT i = 1; i <= Route()->Count(); ++i) {
    const RouteWaypointRecord& r = Route()->Record(i);
    if (r.Nm != u"Bakery door") continue;
    ++found;
    EXPECT_EQ(r.Tp, 1);
    EXPECT_LT(Metres(At(r), At(walk[29])), 3.0);
  }
  EXPECT_EQ(found, 1);
}

// Straight north, then on at `turn` degrees, within one segment's length:
// only the heading change can make a waypoint between the ends.
TEST_F(RouteRecordingOnTheDemoMaps, AHeadingChangeOf55DegreesIsATurnAnd54IsNot) {
  StartEngine(true);
  // Instantaneous headings are set so the threshold is tested against the fix courses as given,
  // with no averaging.
  engine_->m_eHeadingAveragingMode = InstantaneousHeadings;
  const Degrees start{53.5570, 13.2611};
  struct Case {
    int turn;
    int turns;
  };
  // The cases bracket the threshold on both sides of north: 305 is 55 degrees to the left and 306
  // is 54, so a left turn uses the same threshold as a right one.
  for (const Case c : {Case{55, 1}, Case{54, 0}, Case{90, 1}, Case{20, 0}, Case{305, 1}, Case{306, 0}}) {
    SCOPED_TRACE(c.turn);
    std::vector<TraceFix> fixes;
    Degrees at = start;
    // Twelve fixes one metre apart heading north. `at` steps after each push, so the last of them
    // lies 11 m from start, and the turned leg begins 1 m past it.
    for (int i = 0; i < 12; ++i, at = Moved(at, 0.0, 1.0)) fixes.push_back({at.latitude, at.longitude, 1.5, 0.0, true});
    for (int i = 0; i < 12; ++i) {
      at = Moved(at, c.turn, 1.0);
      fixes.push_back({at.latitude, at.longitude, 1.5, static_cast<double>(c.turn), true});
    }
    WriteHostFile("turn.trc", NmeaTrace(fixes));
    ASSERT_TRUE(RouteFromTrace(u"turn.trc"));
    int turns = 0;
    SHORT turnAt = -1;
    for (SHORT i = 1; i <= Route()->Count(); ++i) {
      if (Route()->Record(i).Tn != 0) {
        ++turns;
        turnAt = i;
      }
    }
    EXPECT_EQ(turns, c.turns);
    // The count is the two ends plus one waypoint for each turn.
    EXPECT_EQ(Route()->Count(), 2 + c.turns);
    if (turnAt > 0) {
      // A turn waypoint must lie within 2.5 m of fixes[11], the last northward fix.
      EXPECT_LT(Metres(At(Route()->Record(turnAt)), At(fixes[11])), 2.5);
    }
  }
}

TEST_F(RouteRecordingOnTheDemoMaps, TheDemoWalkBecomesARouteAlongIt) {
  StartEngine(true);
  std::ifstream in(DEMO_WALK_PATH, std::ios::binary);
  // Reads the whole walk file as bytes, both to copy it to the device root and to parse it here.
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(text.empty());
  WriteHostFile("walk.nmea", text);
  // The walk's own positions, from its $GPRMC lines.
  std::vector<Degrees> fixes;
  // For each $GPRMC sentence the time field is skipped, then status, latitude, N/S, longitude and
  // E/W are read. A sentence yielding fewer than five fields is skipped.
  for (std::size_t at = text.find("$GPRMC"); at != std::string::npos; at = text.find("$GPRMC", at + 1)) {
    char status = 0, ns = 0, ew = 0;
    double lat = 0.0, lon = 0.0;
    if (std::sscanf(text.c_str() + at, "$GPRMC,%*[^,],%c,%lf,%c,%lf,%c", &status, &lat, &ns, &lon, &ew) != 5) continue;
    // Only fixes with status A are kept; void fixes give no position.
    if (status != 'A') continue;
    // NMEA writes ddmm.mmmm, so 4807.038 becomes 48 + 7.038 / 60 ≈ 48.1173 degrees. The hemisphere
    // letter sets the sign.
    const double latitude = std::floor(lat / 100.0) + std::fmod(lat, 100.0) / 60.0;
    const double longitude = std::floor(lon / 100.0) + std::fmod(lon, 100.0) / 60.0;
    fixes.push_back({ns == 'S' ? -latitude : latitude, ew == 'W' ? -longitude : longitude});
  }
  ASSERT_GT(fixes.size(), 1000u);
  ASSERT_TRUE(RouteFromTrace(u"walk.nmea"));
  CRouteObject* route = Route();
  ASSERT_NE(route, nullptr);
  ASSERT_GE(route->Count(), 10);
  EXPECT_EQ(route->Configuration().m_eRouteType, RouteTypePedestrianFromSimulation);
  EXPECT_LT(Metres(At(route->Record(1)), fixes.front()), 40.0);
  EXPECT_LT(Metres(At(route->Record(route->Count())), fixes.back()), 3.0);
  // The last waypoint must carry a name.
  EXPECT_FALSE(route->Record(route->Count()).Nm.empty());
  for (SHORT i = 1; i <= route->Count(); ++i) {
    double nearest = 1e9;
    // Brute-force nearest fix: every waypoint must lie within 10 m of some position on the walk.
    for (const Degrees& f : fixes) nearest = std::min(nearest, Metres(At(route->Record(i)), f));
    EXPECT_LT(nearest, 10.0) << "waypoint " << i << " lies off the walk";
  }
}

TEST_F(RouteRecordingOnTheDemoMaps, TheSegmentSpacingFollowsTheTraceSizeAndTheUnits) {
  // No maps are loaded; the spacing depends only on the units and the trace size.
  StartEngine(false);
  struct Case {
    Units units;
    long long bytes;
    double spacing;
  };
  // Size steps come at 100000 and 4000000 bytes. A size of -1 takes the largest spacing, just as
  // an oversize trace does. Each unit system has its own three spacings: metric 25, 50 and 1000.
  const Case cases[] = {
      {Imperial, 0, 100.0},         {Imperial, 100000, 100.0},       {Imperial, 100001, 200.0},
      {Imperial, 4000000, 200.0},   {Imperial, 4000001, 5280.0},     {Imperial, -1, 5280.0},
      {Metric, 100000, 25.0},       {Metric, 100001, 50.0},          {Metric, 4000001, 1000.0},
      {Nautical, 100000, 100.0},    {Nautical, 4000001, 6076.11549}, {BritishNautical, 100001, 200.0},
      {BritishNautical, -1, 6080.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "units " << c.units << ", " << c.bytes << " bytes");
    // The units are written into the system settings before each call, which reads them from
    // there.
    engine_->m_pUtility->SystemSettings().Record().units = c.units;
    EXPECT_DOUBLE_EQ(engine_->SimulationSegmentLength(c.bytes), c.spacing);
  }
}

// ---- exploring the open route ----

TEST(RouteExploreSetIndex, StepsFromTheWaypointBeforeTheOneAskedFor) {
  struct Case {
    SHORT index, count;
    bool reversed;
    SHORT expected;
  };
  // Forward on a route of five, asking for index i returns i - 1, so the next forward step lands
  // on i; 6 returns 5, and 1 or less returns -1. Reversed, it returns i + 1, and 5 or more returns
  // -1. An empty route gives 0 for index 2, and a single reversed waypoint gives -1.
  const Case cases[] = {
      {3, 5, false, 2},  {2, 5, false, 1}, {5, 5, false, 4},  {6, 5, false, 5},  {1, 5, false, -1},
      {0, 5, false, -1}, {-1, 5, false, -1}, {3, 5, true, 4},  {4, 5, true, 5},   {5, 5, true, -1},
      {6, 5, true, -1},  {1, 5, true, 2},  {-1, 5, true, -1}, {2, 0, false, 0}, {2, 1, true, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GPSCore::RouteExploreSetIndex(c.index, c.count, c.reversed), c.expected)
        << "index " << c.index << " of " << c.count << (c.reversed ? " reversed" : "");
  }
}

class ExploringTheOpenRoute : public RouteRecordingOnTheDemoMaps {
 protected:
  // A route of five waypoints 100 m apart heading east, named W1 to W5.
  void MakeRoute(bool reversed) {
    // NewCurrentRoute makes a fresh current route, which the records are appended to.
    CRouteObject* route = engine_->NewCurrentRoute();
    ASSERT_NE(route, nullptr);
    route->Configuration().m_eRouteType = RouteTypePedestrian;
    Degrees at{53.5570, 13.2611};
    // Every waypoint is a turn (Tn 1) with a forward heading east and a reverse heading west; W5
    // lies 400 m east of W1.
    for (int i = 1; i <= 5; ++i, at = Moved(at, 90.0, 100.0)) {
      RouteWaypointRecord r;
      r.X = at.latitude;
      r.Y = at.longitude;
      r.Nm = u"W" + platform::Utf8ToUtf16(std::to_string(i));
      r.St = u"Street " + platform::Utf8ToUtf16(std::to_string(i));
      r.Tn = 1;
      r.Fwd = 90;
      r.Rvs = 270;
      ASSERT_TRUE(route->AppendRecord(r));
    }
    if (reversed) {
      VARIANT_BOOL done = VARIANT_FALSE;
      ASSERT_EQ(route->ReverseRoute(&done), S_OK);
      ASSERT_NE(done, VARIANT_FALSE);
    }
  }

  // The index of the waypoint an exploration call gave, and where it left
  // the virtual position.
  SHORT Reached(HRESULT hr, IWaypointObject* waypoint, BSTR description) {
    // The description is freed first; callers pass their BSTR here and do not use it afterwards.
    SysFreeString(description);
    EXPECT_EQ(hr, S_OK);
    SHORT index = -1;
    // When a waypoint came back, its index is read, the virtual latitude must equal that record's
    // X, and the waypoint is released here so callers need not. With no waypoint the index stays
    // -1, and the route's current index must then also be -1.
    if (waypoint != nullptr) {
      waypoint->GetIndex(&index);
      double latitude = 0.0;
      engine_->m_pVirtual->GetLatitude(&latitude);
      EXPECT_DOUBLE_EQ(latitude, engine_->CurrentRoute()->Record(index).X);
      waypoint->Release();
    }
    EXPECT_EQ(engine_->CurrentRoute()->CurrentIndex(), index);
    return index;
  }
};

TEST_F(ExploringTheOpenRoute, WithoutARouteItSaysSoAndNullPointersAreRefused) {
  StartEngine(false);
  IWaypointObject* waypoint = nullptr;
  BSTR text = nullptr;
  // Without a route, forward and backward still return S_OK, with a null waypoint and a message
  // saying so.
  ASSERT_EQ(engine_->RouteVirtualExploreForward(WaypointModeAll, &waypoint, &text), S_OK);
  EXPECT_EQ(waypoint, nullptr);
  EXPECT_EQ(platform::Utf16ToUtf8(com::BstrView(text)), "No route is open");
  SysFreeString(text);
  text = nullptr;
  ASSERT_EQ(engine_->RouteVirtualExploreBackward(WaypointModeAll, &waypoint, &text), S_OK);
  EXPECT_EQ(platform::Utf16ToUtf8(com::BstrView(text)), "No route is open");
  SysFreeString(text);
  text = nullptr;
  // Set, SetStart and SetEnd return S_OK and leave both outputs null.
  EXPECT_EQ(engine_->RouteVirtualExploreSet(2, &waypoint, &text), S_OK);
  EXPECT_EQ(engine_->RouteVirtualExploreSetStart(&waypoint, &text), S_OK);
  EXPECT_EQ(engine_->RouteVirtualExploreSetEnd(&waypoint, &text), S_OK);
  EXPECT_EQ(waypoint, nullptr);
  EXPECT_EQ(text, nullptr);

  MakeRoute(false);
  // Once a route exists, any null out-pointer gives E_POINTER, and the current index stays at -1,
  // never moved.
  EXPECT_EQ(engine_->RouteVirtualExploreForward(WaypointModeAll, nullptr, &text), E_POINTER);
  EXPECT_EQ(engine_->RouteVirtualExploreBackward(WaypointModeAll, &waypoint, nullptr), E_POINTER);
  EXPECT_EQ(engine_->RouteVirtualExploreSet(2, nullptr, &text), E_POINTER);
  EXPECT_EQ(engine_->RouteVirtualExploreSetStart(&waypoint, nullptr), E_POINTER);
  EXPECT_EQ(engine_->RouteVirtualExploreSetEnd(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(engine_->CurrentRoute()->CurrentIndex(), -1);
}

TEST_F(ExploringTheOpenRoute, StepsAndJumpsMoveTheVirtualPositionAlongTheRoute) {
  StartEngine(false);
  MakeRoute(false);
  IWaypointObject* w = nullptr;
  BSTR t = nullptr;
  HRESULT hr = engine_->RouteVirtualExploreSet(3, &w, &t);
  EXPECT_EQ(Reached(hr, w, t), 3);
  SHORT heading = -1;
  // After Set, the virtual heading is the waypoint's Fwd of 90.
  engine_->m_pVirtual->GetHeadingDegrees(&heading);
  EXPECT_EQ(heading, 90);
  hr = engine_->RouteVirtualExploreForward(WaypointModeAll, &w, &t);
  EXPECT_EQ(Reached(hr, w, t), 4);
  hr = engine_->RouteVirtualExploreBackward(WaypointModeAll, &w, &t);
  EXPECT_EQ(Reached(hr, w, t), 3);
  // SetStart and SetEnd jump to the first and last records on a forward route.
  hr = engine_->RouteVirtualExploreSetStart(&w, &t);
  EXPECT_EQ(Reached(hr, w, t), 1);
  hr = engine_->RouteVirtualExploreSetEnd(&w, &t);
  EXPECT_EQ(Reached(hr, w, t), 5);
}

TEST_F(ExploringTheOpenRoute, OnAReversedRouteTheStartIsTheLastWaypoint) {
  StartEngine(false);
  MakeRoute(true);
  IWaypointObject* w = nullptr;
  BSTR t = nullptr;
  // On the reversed route the start is record 5, and the walk faces west at 270, back along the
  // original order.
  HRESULT hr = engine_->RouteVirtualExploreSetStart(&w, &t);
  EXPECT_EQ(Reached(hr, w, t), 5);
  SHORT heading = -1;
  engine_->m_pVirtual->GetHeadingDegrees(&heading);
  EXPECT_EQ(heading, 270);
  // Set still reaches record 2: the records keep their own numbering after reversal, while SetEnd
  // now reaches record 1.
  hr = engine_->RouteVirtualExploreSet(2, &w, &t);
  EXPECT_EQ(Reached(hr, w, t), 2);
  hr = engine_->RouteVirtualExploreSetEnd(&w, &t);
  EXPECT_EQ(Reached(hr, w, t), 1);
}

// A walking route calculated on the demo maps, explored waypoint by
// waypoint after a walk in thought was set at its start: at each waypoint
// the walk stands there with the cross streets around it (not those where
// it was set), and a step forward from it goes on along the route, a block
// at most, in the direction the route leaves (bearings computed here from
// the positions).
TEST_F(ExploringTheOpenRoute, TheCrossStreetsMoveWithEachWaypointAndTheWalkGoesOn) {
  StartEngine(true);
  const Degrees start{53.5578, 13.2610};
  ASSERT_TRUE(CalculateRoute(start, {53.5650, 13.2750}));
  const SHORT count = Route()->Count();
  ASSERT_GE(count, 10);
  // The virtual position is put at the route's start with heading -1 before exploring begins.
  ASSERT_EQ(engine_->VirtualSet(NewLocation(start).get(), -1), S_OK);
  IWaypointObject* w = nullptr;
  BSTR t = nullptr;
  HRESULT hr = engine_->RouteVirtualExploreSetStart(&w, &t);
  SHORT index = Reached(hr, w, t);
  ASSERT_EQ(index, 1);
  int along = 0;
  for (; index < count; ++index) {
    const Degrees waypoint = At(Route()->Record(index));
    // The bearing leaving the waypoint along the walked route; -1 means none and leaves the step
    // uncounted.
    const SHORT leaving = Route()->WalkedRecord(index).Fwd;
    const vov::VirtualExplorationState& exploration = engine_->Exploration();
    ASSERT_FALSE(exploration.crossStreets.empty()) << "waypoint " << index;
    BSTR said = nullptr;
    // VirtualForward takes one step from the waypoint. The distance and bearing from the waypoint
    // to the new position are then checked.
    ASSERT_EQ(engine_->VirtualForward(&said), S_OK);
    const std::string text = platform::Utf16ToUtf8(com::BstrView(said));
    SysFreeString(said);
    Degrees now;
    engine_->m_pVirtual->GetLatitude(&now.latitude);
    engine_->m_pVirtual->GetLongitude(&now.longitude);
    const double metres = Metres(waypoint, now);
    EXPECT_LT(metres, 400.0) << "waypoint " << index << ": " << text;
    // A step counts as going along the route when it moved more than a metre and stays within 60
    // degrees of the leaving bearing.
    if (metres > 1.0 && leaving != -1 && AngleApart(Bearing(waypoint, now), leaving) <= 60) ++along;
    // RouteVirtualExploreForward then puts the walk on the next waypoint, which Reached checks
    // against the route.
    hr = engine_->RouteVirtualExploreForward(WaypointModeAll, &w, &t);
    ASSERT_EQ(Reached(hr, w, t), index + 1);
  }
  // A step that does not go on (a path the map does not join up) is rare.
  EXPECT_GE(along * 10, (count - 1) * 8) << along << " of " << count - 1;
}

// ---- routes from virtual exploration ----

// The recording steps on their own, the virtual position moved by hand.
TEST_F(RouteRecordingOnTheDemoMaps, AnExplorationRouteGrowsWithEachSegmentAndBacksUp) {
  StartEngine(true);
  CVirtualObject* v = engine_->m_pVirtual.get();
  ASSERT_NE(v, nullptr);
  // Puts the virtual position, heading and street name in place directly, without any engine
  // movement, so each segment is added exactly where the test chose.
  const auto placeAt = [&](Degrees at, SHORT heading, const char16_t* street) {
    v->Location()->SetLatitude(at.latitude);
    v->Location()->SetLongitude(at.longitude);
    v->SetHeading(heading);
    const com::Bstr name = com::NewBstr(street);
    v->SetCurrentStreetName(name);
  };
  const Degrees a{53.5570, 13.2611};
  // b is 80 m north of a and c is 80 m east of b, which makes a right turn at b.
  const Degrees b = Moved(a, 0.0, 80.0);
  const Degrees c = Moved(b, 90.0, 80.0);
  placeAt(a, 0, u"First Street");
  // Exploration recording starts with only turns kept and leaves a route pending. Its first
  // waypoint is the current position, and its initial heading is the 0 set by placeAt.
  ASSERT_TRUE(engine_->RouteStartVirtualExploration(WaypointModeTurnsOnly));
  EXPECT_TRUE(engine_->m_bExplorationRoutePending);
  CRouteObject* route = Route();
  ASSERT_NE(route, nullptr);
  EXPECT_EQ(route->Configuration().m_eRouteType, RouteTypeFromVirtualExploration);
  EXPECT_EQ(route->Configuration().m_eWaypointMode, WaypointModeTurnsOnly);
  EXPECT_EQ(route->Configuration().m_nInitialHeading, 0);
  ASSERT_EQ(route->Count(), 1);
  // The first move starts where the route began: no second waypoint there.
  ASSERT_TRUE(engine_->RouteAddExploredSegment(false));
  ASSERT_EQ(route->Count(), 1);
  EXPECT_EQ(route->Record(1).Tn, 0);

  placeAt(b, 90, u"Second Street");
  // A segment ending on a new street at b gives a turn waypoint there. Going on along the same
  // street to c gives a plain waypoint.
  ASSERT_TRUE(engine_->RouteAddExploredSegment(false));
  placeAt(c, 90, u"Second Street");
  ASSERT_TRUE(engine_->RouteAddExploredSegment(false));
  ASSERT_EQ(route->Count(), 3);
  EXPECT_EQ(route->Record(1).St, u"First Street");
  EXPECT_EQ(route->Record(2).St, u"Second Street");
  EXPECT_NE(route->Record(2).Tn, 0);  // a new street
  EXPECT_EQ(route->Record(3).Tn, 0);  // on along it
  EXPECT_EQ(route->Record(2).Fwd, 90);

  // Adding a waypoint by index renames record 3 and marks it a turn. Index 4, beyond the count,
  // and index 0 are both refused.
  EXPECT_TRUE(engine_->RouteExploreAddWaypoint(u"Corner Lane", 3));
  EXPECT_NE(route->Record(3).Tn, 0);
  EXPECT_EQ(route->Record(3).St, u"Corner Lane");
  EXPECT_FALSE(engine_->RouteExploreAddWaypoint(u"Nowhere", 4));
  EXPECT_FALSE(engine_->RouteExploreAddWaypoint(u"Nowhere", 0));

  // Backing up returns to the last waypoint facing back and forgets it.
  ASSERT_TRUE(engine_->RouteExploreBackup());
  EXPECT_EQ(route->Count(), 2);
  double latitude = 0.0;
  v->GetLatitude(&latitude);
  // The virtual position stays at c, the removed record's place, now facing west. The exploration
  // heading and street follow it.
  EXPECT_DOUBLE_EQ(latitude, c.latitude);
  SHORT heading = -1;
  v->GetHeadingDegrees(&heading);
  EXPECT_EQ(heading, 270);
  EXPECT_EQ(engine_->m_nExplorationHeading, 270);
  EXPECT_EQ(engine_->m_bstrExplorationStreet, u"Corner Lane");

  RouteWaypointRecord unknown;  // a waypoint without a heading stays without one
  unknown.X = a.latitude;
  unknown.Y = a.longitude;
  // Appended directly, so the next backup removes this record and must keep its heading unknown.
  ASSERT_TRUE(route->AppendRecord(unknown));
  ASSERT_TRUE(engine_->RouteExploreBackup());
  v->GetHeadingDegrees(&heading);
  EXPECT_EQ(heading, -1);
}

// A virtual walk through the exploration methods, recorded as a route: the
// route's streets are the streets walked, in order.
TEST_F(RouteRecordingOnTheDemoMaps, AVirtualWalkRecordedAsARouteGivesTheStreetsWalkedInOrder) {
  StartEngine(true);
  static const ExtractJunctions extract = ReadExtractJunctions(DEMO_OSM_PATH);
  ASSERT_TRUE(extract.error.empty()) << extract.error;
  // One sampled street position supplies both the start point and its heading.
  const std::vector<SampledStreetPosition> starts = SampleStreetPositions(extract, 1, 7u, 100);
  ASSERT_EQ(starts.size(), 1u);
  const Degrees at = ToDegrees(starts[0].point);
  ILocationObject* location = nullptr;
  ASSERT_EQ(CLocationObject::CreateInstance(&location), S_OK);
  location->SetLatitude(at.latitude);
  location->SetLongitude(at.longitude);
  // The sampled heading is narrowed to SHORT for VirtualSet. The location is released once the
  // call has returned.
  const HRESULT set = engine_->VirtualSet(location, static_cast<SHORT>(starts[0].heading));
  location->Release();
  ASSERT_EQ(set, S_OK);
  ASSERT_TRUE(engine_->RouteStartVirtualExploration(WaypointModeAll));

  std::vector<std::u16string> walked;
  // Reads the virtual object's current street name as text.
  const auto street = [&] { return com::TextOf(engine_->m_pVirtual.get(), &IVirtualObject::GetCurrentStreetName); };
  walked.push_back(street());
  for (int move = 0; move < 4; ++move) {
    BSTR text = nullptr;
    // Right at the second intersection, onto the first other street.
    for (int turn = 0; move == 2 && turn < 3 && street() == walked.back(); ++turn) {
      ASSERT_EQ(engine_->VirtualTurnRight(&text), S_OK);
      SysFreeString(text);
      text = nullptr;
    }
    // A street is listed only when its name differs from the last one, matching how `recorded`
    // collapses repeats below.
    if (walked.back() != street()) walked.push_back(street());
    ASSERT_EQ(engine_->VirtualForward(&text), S_OK);
    SysFreeString(text);
  }
  std::vector<std::u16string> recorded;
  for (SHORT i = 1; i <= Route()->Count(); ++i) {
    const std::u16string& s = Route()->Record(i).St;
    // Consecutive waypoints on one street collapse into one entry, so the comparison is street by
    // street in order.
    if (recorded.empty() || recorded.back() != s) recorded.push_back(s);
  }
  EXPECT_GE(Route()->Count(), 4);
  EXPECT_GE(walked.size(), 2u) << "the turn led onto no other street";
  EXPECT_EQ(recorded, walked);
  // Recording must never place two consecutive waypoints at exactly the same coordinates.
  for (SHORT i = 2; i <= Route()->Count(); ++i) {
    EXPECT_FALSE(Route()->Record(i).X == Route()->Record(i - 1).X && Route()->Record(i).Y == Route()->Record(i - 1).Y)
        << "two waypoints at one place: " << i;
  }
}

}  // namespace
}  // namespace enginetest
