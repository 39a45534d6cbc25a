// A walker's trip on the demo map, as the trip tests need it: the engine's
// walking route between two real addresses of the extract, a receiver's
// trace along that route, and the lines the user program must speak as the
// engine follows the route while the receiver replays the trace.
//
// The expected lines come from a run of the real engine on the demo device
// through IGPSCore (created as the engine's server tests create it) on the
// virtual clock, with a recording callback in the program's sink's place.
// Its events are filtered as the program's sink says them: by the automatic
// event table's speak bits and the sink's rules (tests/app/shell/
// event_reactions.h). Each turn of the route is checked against the
// route's geometry: it is announced as approaching and as arrived near
// before the tick at which the trace walks past it.
//
// The including target defines what tests/app/shell/demo_session_fixture.h
// asks for, links the program's screens and shell, and lists trip.cpp among
// its sources.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/screens/AutomaticEvents.h"
#include "app/shell/StringCatalog.h"
#include "tests/app/shell/demo_session_fixture.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/engine/support/nmea_trace.h"

namespace trip {

using enginetest::Degrees;
using enginetest::TraceFix;

// An address of the extract: its node's tags and position.
struct TripAddress {
  const char* city;
  const char* postcode;
  const char16_t* street;
  const char16_t* number;
  Degrees at;
};

// Where the trip begins and where it goes: two address nodes of the
// extract, some 800 m apart along the streets, the walking route between
// them turning three times.
extern const TripAddress kTripFrom;
extern const TripAddress kTripTo;

// A waypoint of a route as the engine gives it.
struct RouteWaypoint {
  Degrees at;
  bool turning = false;
  std::u16string street;  // the street the route follows from here
};

struct WalkingRoute {
  std::vector<RouteWaypoint> waypoints;
  // Metres along the waypoints.
  double Metres() const;
  // The indices of the turning waypoints (neither end), in route order.
  std::vector<std::size_t> Turns() const;
};

// A receiver's trace of the trip: a fix a second, standing at the start
// first (while the program is told where to go), then walking the route at
// 1.4 m/s, then standing at the end.
struct TripTrace {
  std::vector<TraceFix> fixes;
  // Where each fix would be without the receiver's noise.
  std::vector<Degrees> truth;
  // For each waypoint of the route, the first fix past it (the walker
  // beyond it on the next leg); for the last, the first fix standing at
  // the end.
  std::vector<std::size_t> pastWaypoint;
  // The text the simulated receiver replays.
  std::string Nmea() const { return enginetest::NmeaTrace(fixes); }
};

struct TraceShape {
  unsigned seed = 55u;
  double noiseMetres = 3.0;  // each fix off by up to this much
  int standAtStart = 90;     // seconds
  int standAtEnd = 20;       // seconds
};

// The trace of a walk along the route's waypoints. The same seed gives the
// same trace.
TripTrace TraceAlong(const WalkingRoute& route, const TraceShape& shape = {});

// An event the engine handed over during the followed walk.
struct HeardEvent {
  long tick = 0;  // the run's tick, counted from the receiver's start
  EventType type = EventUnknown;
  UrgencyLevel urgency = UrgencyLow;
  std::u16string text;
  Degrees at;  // the event's place (a turn's is the turn's); 0, 0 when it has none
};

// A line the program says for an event.
struct SpokenLine {
  long tick = 0;
  EventType type = EventUnknown;
  std::u16string text;
  Degrees at;  // the event's place
  bool operator==(const SpokenLine& other) const {
    return tick == other.tick && type == other.type && text == other.text;
  }
};

// What the program's sink says for the events, in order, by the table's
// rows: the rows' speak bits for the events that speak when asked, always
// for those that always speak, "Continue straight" before the continue
// event, nothing for an empty description.
std::vector<SpokenLine> SpokenLines(const std::vector<HeardEvent>& events, const screens::CAutomaticEventTable& table,
                                    shell::CStringCatalog& catalog);

// A turn of the followed route and how it was announced.
struct TurnHeard {
  std::size_t waypoint = 0;  // its index in the route
  long pastTick = 0;         // the tick at which the trace is past it
  std::vector<std::size_t> approaching;  // indices into the lines
  std::vector<std::size_t> arrived;
};

// The expected run and its checks.
struct ExpectedTrip {
  WalkingRoute route;     // the route the trace walks
  WalkingRoute followed;  // the route the engine made from the receiver's position and followed
  TripTrace trace;
  // For each fix of the trace, the run's tick at which the engine first
  // held it (0 when it never did).
  std::vector<long> tickOfFix;
  std::vector<HeardEvent> events;
  std::vector<SpokenLine> lines;
  std::vector<TurnHeard> turns;
  long arrivedTick = 0;     // the destination's arrival, 0 when it did not come
  long traceEndTick = 0;    // the tick that read the trace's last fix
  std::vector<std::string> problems;  // what the checks found wrong; empty when all held
};

// Matches each turn of `route` with the lines that announce it: a turn
// event belongs to the turning waypoint at its place (within 25 m), and a
// turn is past at the tick at which the engine first holds the trace's
// first fix beyond it. Whatever does not hold (a turn event at no turn, a
// turn without exactly one approach and then one arrival, either of them no
// earlier than the tick the turn is past, no arrival at the destination
// after the last turn is past) is written into `problems`.
void MatchTurns(ExpectedTrip& trip);

// The engine on the demo device, its walking route between two addresses,
// the trip's trace, and the followed walk on the virtual clock.
class TripTest : public enginetest::DemoSessionTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The engine's walking route from `from` to `to` as the user program
  // asks for it (default route configuration) in the receiver's mode, the
  // receiver's position put at `from`. The route is closed again; the
  // destination stays.
  WalkingRoute MakeWalkingRoute(Degrees from, Degrees to);

  // The whole expected run: the route from `from` to `to`, its trace,
  // and the engine following it in the receiver's mode as the program
  // does once the destination is set and the walking route asked for
  // (after `standBeforeRoute` seconds of the trace), to the trace's end.
  ExpectedTrip ExpectTrip(const TripAddress& from, const TripAddress& to, const TraceShape& shape = {},
                          int standBeforeRoute = 30);

  shell::CStringCatalog catalog_;
  screens::CAutomaticEvents table_{&catalog_};
};

}  // namespace trip
