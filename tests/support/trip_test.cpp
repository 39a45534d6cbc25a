// The trip's support: its addresses are address nodes of the extract (read
// here with libosmium), the engine's walking route between them is the
// length and shape a trip test needs, the trace walks that route as a
// receiver would report it, the expected run announces every turn in time
// and arrives, and the turn checks catch the faults they are for.
#include "tests/support/trip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/text.h"
#include "tests/engine/support/walk_trace.h"
#include "tests/mapengine/object/extract_addresses.h"

namespace trip {
namespace {

std::string Listed(const std::vector<SpokenLine>& lines) {
  std::ostringstream out;
  for (const SpokenLine& line : lines)
    out << "  tick " << line.tick << " type " << line.type << ": " << platform::Utf16ToUtf8(line.text) << "\n";
  return out.str();
}

TEST(TripAddresses, AreAddressNodesOfTheExtract) {
  const std::vector<OsmAddress> nodes = ReadExtractAddresses(DEMO_OSM_PATH);
  for (const TripAddress* address : {&kTripFrom, &kTripTo}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(address->street));
    int found = 0;
    for (const OsmAddress& node : nodes) {
      const DegreePoint at = MapUnitsToDegrees(node.point.x, node.point.y);
      if (node.street != platform::Utf16ToUtf8(address->street) ||
          node.number != std::atoi(platform::Utf16ToUtf8(address->number).c_str()) || node.city != address->city ||
          node.postcode != address->postcode) {
        continue;
      }
      ++found;
      EXPECT_LT(enginetest::Metres({at.latitude, at.longitude}, address->at), 1.0);
    }
    EXPECT_EQ(found, 1);
  }
}

// The receiver's trace read back from its sentences, independently of the
// writer: the position of each $GPRMC.
std::vector<Degrees> Positions(const std::string& nmea) {
  std::vector<Degrees> positions;
  std::istringstream in(nmea);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("$GPRMC,", 0) != 0) continue;
    std::vector<std::string> fields;
    std::stringstream parts(line);
    for (std::string field; std::getline(parts, field, ',');) fields.push_back(field);
    const auto angle = [](const std::string& field, int degreeDigits, const std::string& hemisphere) {
      const double value = std::stod(field.substr(0, degreeDigits)) + std::stod(field.substr(degreeDigits)) / 60.0;
      return hemisphere == "S" || hemisphere == "W" ? -value : value;
    };
    positions.push_back({angle(fields.at(3), 2, fields.at(4)), angle(fields.at(5), 3, fields.at(6))});
  }
  return positions;
}

TEST(TripTrace, WalksTheWaypointsAtWalkingSpeedWithAFewMetresOfNoise) {
  // An L of two legs, 100 m north then 50 m east.
  const Degrees a{53.56, 13.26};
  const Degrees b = enginetest::Moved(a, 0, 100);
  const Degrees c = enginetest::Moved(b, 50, 0);
  WalkingRoute route;
  route.waypoints = {{a, false, u""}, {b, true, u""}, {c, false, u""}};
  const TraceShape shape{.seed = 7, .noiseMetres = 3.0, .standAtStart = 10, .standAtEnd = 5};
  const TripTrace trace = TraceAlong(route, shape);

  // A fix a second: standing, 150 m at 1.4 m/s, standing.
  ASSERT_EQ(trace.fixes.size(), trace.truth.size());
  EXPECT_EQ(trace.fixes.size(), 10u + static_cast<std::size_t>(std::ceil(150.0 / 1.4)) + 5u);
  const std::vector<Degrees> read = Positions(trace.Nmea());
  ASSERT_EQ(read.size(), trace.fixes.size());
  double largest = 0.0;
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    const double off = enginetest::Metres(read[i], trace.truth[i]);
    largest = std::max(largest, off);
    EXPECT_LE(off, 3.0 + 0.2);  // the sentences keep a fifth of a metre
    if (i > 0) {
      EXPECT_LE(enginetest::Metres(trace.truth[i - 1], trace.truth[i]), 1.4 + 1e-6);
    }
  }
  EXPECT_GT(largest, 1.5) << "the noise is a few metres, not none";
  // Standing at each end, walking between.
  EXPECT_EQ(trace.fixes[0].knots, 0.0);
  EXPECT_EQ(trace.fixes.back().knots, 0.0);
  EXPECT_NEAR(trace.fixes[20].knots, 1.4 * 3600 / 1852, 1e-9);
  EXPECT_NEAR(trace.fixes[20].course.value_or(-1), 0.0, 0.5);  // north
  // The first fix past each waypoint is beyond it on the next leg.
  ASSERT_EQ(trace.pastWaypoint.size(), 3u);
  EXPECT_EQ(trace.pastWaypoint[0], 10u);
  const std::size_t pastB = trace.pastWaypoint[1];
  EXPECT_LT(enginetest::Metres(trace.truth[pastB], b), 1.4);
  EXPECT_GT(enginetest::Metres(trace.truth[pastB], a), 100.0);
  EXPECT_LE(enginetest::Metres(trace.truth[pastB - 1], a), 100.0);
  EXPECT_NEAR(trace.fixes[pastB].course.value_or(-1), 90.0, 0.5);  // east
  EXPECT_EQ(trace.pastWaypoint[2], trace.fixes.size() - 5);

  // The seed makes the noise: the same seed the same trace.
  EXPECT_EQ(TraceAlong(route, shape).Nmea(), trace.Nmea());
  TraceShape other = shape;
  other.seed = 8;
  EXPECT_NE(TraceAlong(route, other).Nmea(), trace.Nmea());
}

// The turn checks on made-up runs: each fault they are for is found.
TEST(TripTurns, TheChecksFindATurnMissedLateTwiceOrOutOfOrderAndAMissingArrival) {
  // Two turns, past at ticks 100 and 200.
  ExpectedTrip base;
  const Degrees start{53.56, 13.26};
  const Degrees turn1 = enginetest::Moved(start, 0, 100), turn2 = enginetest::Moved(turn1, 100, 0);
  const Degrees end = enginetest::Moved(turn2, 0, 60), nowhere = enginetest::Moved(turn1, 50, 0);
  base.route.waypoints = {{start, false, u""}, {turn1, true, u""}, {turn2, true, u""}, {end, false, u""}};
  base.trace.pastWaypoint = {0, 99, 199, 250};
  base.tickOfFix.resize(300);
  for (std::size_t i = 0; i < base.tickOfFix.size(); ++i) base.tickOfFix[i] = static_cast<long>(i) + 1;
  const SpokenLine approach1{80, EventRouteApproachingTurn, u"a1", turn1}, arrive1{95, EventRouteArrivedNearTurn, u"n1", turn1};
  const SpokenLine approach2{180, EventRouteApproachingTurn, u"a2", turn2}, arrive2{199, EventRouteArrivedNearTurn, u"n2", turn2};
  const SpokenLine street{150, EventLookaroundStreetChanges, u"s", nowhere}, arrived{260, EventArrivedNearDestination, u"d", end};
  // The same line at another tick or place.
  const auto at = [](SpokenLine line, long tick) {
    line.tick = tick;
    return line;
  };
  const auto placed = [](SpokenLine line, Degrees where) {
    line.at = where;
    return line;
  };
  struct Case {
    const char* what;
    std::vector<SpokenLine> lines;
    std::size_t problems;
  };
  const Case cases[] = {
      {"all in time", {approach1, arrive1, street, approach2, arrive2, arrived}, 0},
      {"the second turn's events before the first is past", {at(approach2, 90), approach1, at(arrive2, 96), arrive1, arrived}, 0},
      {"the second turn's arrival at the tick it is past", {approach1, arrive1, approach2, at(arrive2, 200), arrived}, 1},
      {"the first turn never approached", {arrive1, approach2, arrive2, arrived}, 1},
      {"the first turn approached twice", {approach1, at(approach1, 90), arrive1, approach2, arrive2, arrived}, 1},
      {"arrived before approached", {arrive1, at(approach1, 96), approach2, arrive2, arrived}, 1},
      {"a turn event at no turn", {approach1, arrive1, placed(approach2, nowhere), approach2, arrive2, arrived}, 1},
      {"no arrival at the destination", {approach1, arrive1, approach2, arrive2}, 1},
      {"the destination before the last turn is past", {approach1, arrive1, at(arrived, 150), approach2, arrive2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectedTrip trip = base;
    trip.lines = c.lines;
    MatchTurns(trip);
    std::string found;
    for (const std::string& problem : trip.problems) found += "  " + problem + "\n";
    EXPECT_EQ(trip.problems.size(), c.problems) << found;
    ASSERT_EQ(trip.turns.size(), 2u);
    EXPECT_EQ(trip.turns[0].pastTick, 100);
    EXPECT_EQ(trip.turns[1].pastTick, 200);
  }
}

// What the sink says of a run: by the rows' speak bits, "Continue straight"
// first, nothing for an empty description.
TEST(TripLines, AreTheEventsTheSinkSpeaksByTheTable) {
  shell::CStringCatalog catalog;  // no catalogue: its texts are empty
  screens::CAutomaticEvents events(&catalog);
  const screens::EventTableSnapshot table = events.Snapshot();
  const std::vector<HeardEvent> heard = {
      {1, EventRouteStartFollowing, UrgencyNormal, u"Following", {}},
      {2, EventRouteApproachingTurn, UrgencyNormal, u"Turn ahead", {}},
      {3, EventRouteArrivedNearTurn, UrgencyHigh, u"", {}},
      {4, EventTalkingLightApproaching, UrgencyNormal, u"Light", {}},
      {5, EventRouteContinueStraight, UrgencyNormal, u"Straight on", {}},
  };
  std::vector<SpokenLine> expected;
  expected.push_back({1, EventRouteStartFollowing, u"Following", {}});
  if (table->IsSpeakOn(EventRouteApproachingTurn)) expected.push_back({2, EventRouteApproachingTurn, u"Turn ahead", {}});
  // "Continue straight" is the catalogue's, empty here, and so not said.
  if (table->IsSpeakOn(EventRouteContinueStraight)) expected.push_back({5, EventRouteContinueStraight, u"Straight on", {}});
  EXPECT_EQ(SpokenLines(heard, *table, catalog), expected);
}

// ---- on the demo device --------------------------------------------------------------------

TEST_F(TripTest, TheWalkingRouteBetweenTheAddressesHasTheLengthAndTurnsOfAWalk) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(false));
  const WalkingRoute route = MakeWalkingRoute(kTripFrom.at, kTripTo.at);
  ASSERT_GE(route.waypoints.size(), 2u);
  EXPECT_GE(route.Metres(), 500.0);
  EXPECT_LE(route.Metres(), 1200.0);
  EXPECT_GE(route.Turns().size(), 2u);
  // It begins and ends on the streets at the addresses.
  EXPECT_LT(enginetest::Metres(route.waypoints.front().at, kTripFrom.at), 40.0);
  EXPECT_LT(enginetest::Metres(route.waypoints.back().at, kTripTo.at), 40.0);
}

TEST_F(TripTest, TheExpectedLinesAnnounceEveryTurnInTimeAndTheArrival) {
  const ExpectedTrip trip = ExpectTrip(kTripFrom, kTripTo);
  std::string problems;
  for (const std::string& problem : trip.problems) problems += "  " + problem + "\n";
  EXPECT_TRUE(trip.problems.empty()) << problems << "lines:\n" << Listed(trip.lines);
  const std::size_t turns = trip.route.Turns().size();
  ASSERT_GE(turns, 2u);
  // Counted here apart from the matching: one approach and one arrival a
  // turn, the start of the following, and the arrival at the destination
  // once.
  std::size_t approaches = 0, arrivals = 0, starts = 0, destinations = 0;
  for (const SpokenLine& line : trip.lines) {
    approaches += line.type == EventRouteApproachingTurn;
    arrivals += line.type == EventRouteArrivedNearTurn;
    starts += line.type == EventRouteStartFollowing;
    destinations += line.type == EventArrivedNearDestination;
  }
  EXPECT_EQ(approaches, turns) << Listed(trip.lines);
  EXPECT_EQ(arrivals, turns);
  EXPECT_EQ(starts, 1u);
  EXPECT_EQ(destinations, 1u);
  EXPECT_GT(trip.arrivedTick, trip.turns.back().pastTick);
  EXPECT_LE(trip.arrivedTick, trip.traceEndTick);
  // Each turn's lines come before the tick its fix past it is held, and
  // that fix lies beyond the turn's waypoint on the trace.
  for (const TurnHeard& turn : trip.turns) {
    for (std::size_t i : {turn.approaching.at(0), turn.arrived.at(0)}) EXPECT_LT(trip.lines[i].tick, turn.pastTick);
  }
}

}  // namespace
}  // namespace trip
