// The trip's route, trace, expected run and the checks of its turns
// (trip.h).
#include "tests/support/trip.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "app/shell/ShellUtilities.h"
#include "platform/com/accessors.h"
#include "platform/com/atl.h"
#include "platform/os/text.h"
#include "tests/app/shell/event_reactions.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/engine/support/walk_trace.h"

namespace trip {

namespace {

using enginetest::Flat;
using enginetest::Moved;

// A knot is one nautical mile (1852 m) an hour, so metres per second times 3600 / 1852 gives
// knots; the walk's 1.4 m/s is about 2.72 knots.
constexpr double kKnotsPerMetreSecond = 3600.0 / 1852.0;

// Compass bearing from `a` to `b` in degrees clockwise from north, from the east and north parts
// Flat gives; adding 360 before fmod maps atan2's negative angles into 0..360, so -90 becomes 270.
double Bearing(Degrees a, Degrees b) {
  const auto [east, north] = Flat(a, b);
  return std::fmod(std::atan2(east, north) * 180.0 / enginetest::kWalkPi + 360.0, 360.0);
}

// A new value object of the engine's library, made by its ProgID as the
// program makes it.
template <class I>
Held<I> NewValue(const char16_t* progId) {
  CLSID clsid{};
  IUnknown* unknown = nullptr;
  I* object = nullptr;
  // If either step fails, `object` stays null and the returned Held is empty, which callers such
  // as RouteCreate check.
  if (SUCCEEDED(CLSIDFromProgID(progId, &clsid)) &&
      SUCCEEDED(CoCreateInstance(clsid, nullptr, 23, IID_IUnknown, reinterpret_cast<void**>(&unknown)))) {
    // QueryInterface adds the reference that Held takes over; the creation reference is released
    // at once, so only that one remains.
    unknown->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&object));
    unknown->Release();
  }
  return Held<I>(object);
}

// The engine's current route, waypoint by waypoint.
WalkingRoute CurrentRoute(IGPSCore* engine) {
  WalkingRoute route;
  IRouteObject* got = nullptr;
  EXPECT_EQ(engine->RouteGet(&got), S_OK);
  const Held<IRouteObject> held(got);
  if (got == nullptr) return route;
  SHORT count = 0;
  EXPECT_EQ(got->GetWaypointCount(&count), S_OK);
  // The engine numbers waypoints from 1, so engine waypoint i lands at index i - 1 of
  // `route.waypoints`.
  for (SHORT i = 1; i <= count; ++i) {
    IWaypointObject* w = nullptr;
    EXPECT_EQ(got->GetWaypoint(i, &w), S_OK);
    const Held<IWaypointObject> waypoint(w);
    RouteWaypoint point;
    // A waypoint that does not come is still pushed as a default point, so later indices stay in
    // step with the engine's numbering.
    if (w != nullptr) {
      w->GetLatitude(&point.at.latitude);
      w->GetLongitude(&point.at.longitude);
      VARIANT_BOOL turning = VARIANT_FALSE;
      w->IsTurningPoint(&turning);
      point.turning = turning != VARIANT_FALSE;
      BSTR street = nullptr;
      if (SUCCEEDED(w->GetStreetNameForward(&street))) point.street.assign(com::BstrView(street));
      // Freed whether or not the call succeeded; SysFreeString does nothing for a null BSTR.
      SysFreeString(street);
    }
    route.waypoints.push_back(point);
  }
  return route;
}

// True only when the configuration object could be made and the engine reports a route created;
// the route is asked for as pedestrian.
bool RouteCreate(IGPSCore* engine, Mode mode) {
  Held<IRouteConfigurationObject> configuration = NewValue<IRouteConfigurationObject>(u"VOV.RouteConfigurationObject");
  EXPECT_NE(configuration.get(), nullptr);
  if (configuration == nullptr) return false;
  EXPECT_EQ(configuration->SetRouteType(RouteTypePedestrian), S_OK);
  VARIANT_BOOL created = VARIANT_FALSE;
  EXPECT_EQ(engine->RouteCreateAutomatic(mode, configuration.get(), &created), S_OK);
  return created != VARIANT_FALSE;
}

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// The recording callback, registered in the program's sink's place: each
// event with the tick the run is at and the event's place.
class Recorder : public com::ComClass<Recorder, IAutoEventCallback> {
 public:
  // Records one entry per non-null event, even when the event lacks the automatic-event interface;
  // the entry then keeps HeardEvent's defaults except for the tick.
  HRESULT STDMETHODCALLTYPE OnAutomaticEvent(IUnknown* event) override {
    // A null event returns before anything is recorded or released.
    if (event == nullptr) return E_POINTER;
    HeardEvent heard;
    IAutomaticEventObject* automatic = nullptr;
    if (SUCCEEDED(event->QueryInterface(IidOf<IAutomaticEventObject>(), reinterpret_cast<void**>(&automatic)))) {
      const Held<IAutomaticEventObject> held(automatic);
      automatic->GetEventType(&heard.type);
      automatic->GetUrgencyLevel(&heard.urgency);
      BSTR text = nullptr;
      if (SUCCEEDED(automatic->GetDescription(&text))) heard.text.assign(com::BstrView(text));
      SysFreeString(text);
      ILocationObject* location = nullptr;
      if (SUCCEEDED(automatic->GetLocation(&location)) && location != nullptr) {
        const Held<ILocationObject> place(location);
        location->GetLatitude(&heard.at.latitude);
        location->GetLongitude(&heard.at.longitude);
      }
    }
    heard.tick = tick.load();
    {
      // Held under the same lock as Heard, so a reader never sees the vector mid-push.
      std::lock_guard<std::mutex> hold(lock_);
      heard_.push_back(heard);
    }
    // The engine handed the event over with a reference for this callback.
    event->Release();
    return S_OK;
  }
  // Returns a copy taken under the lock, which the caller may keep while more events arrive.
  std::vector<HeardEvent> Heard() {
    std::lock_guard<std::mutex> hold(lock_);
    return heard_;
  }

  // Set by ExpectTrip before each tick it runs, so events raised during that tick carry its
  // number.
  std::atomic<long> tick{0};

 private:
  std::mutex lock_;
  std::vector<HeardEvent> heard_;
};

}  // namespace

// Nodes 1700721204 and 1399934359 of the extract: a walk of some 820 m along
// the streets that turns left, right and left, each turn far enough from the
// one before for the engine to announce it on its own.
const TripAddress kTripFrom = {"Neubrandenburg", "17034", u"Sperlingstraße", u"17", {53.566674, 13.2620445}};
const TripAddress kTripTo = {"Neubrandenburg", "17034", u"Greifstraße", u"106", {53.5627661, 13.2677793}};

// Sum of the straight legs between consecutive waypoints; 0 for fewer than two.
double WalkingRoute::Metres() const {
  double metres = 0;
  for (std::size_t i = 1; i < waypoints.size(); ++i) metres += enginetest::Metres(waypoints[i - 1].at, waypoints[i].at);
  return metres;
}

// The first and last waypoints are never counted, even when flagged as turning.
std::vector<std::size_t> WalkingRoute::Turns() const {
  std::vector<std::size_t> turns;
  for (std::size_t i = 1; i + 1 < waypoints.size(); ++i)
    if (waypoints[i].turning) turns.push_back(i);
  return turns;
}

TripTrace TraceAlong(const WalkingRoute& route, const TraceShape& shape) {
  TripTrace trace;
  const auto& points = route.waypoints;
  // With fewer than two waypoints the trace is empty, with no standing fixes and an empty
  // `pastWaypoint`.
  if (points.size() < 2) return trace;
  unsigned state = shape.seed;
  const auto fix = [&](Degrees at, double metresPerSecond, double course) {
    // A linear congruential generator of our own: the same trace on every
    // machine and library.
    state = state * 1664525u + 1013904223u;
    // The high bits are used because an LCG modulo 2^32 has short cycles in its low bits; this
    // picks a direction in tenths of a degree from north, in radians.
    const double direction = (state >> 8) % 3600 / 10.0 * enginetest::kWalkPi / 180.0;
    state = state * 1664525u + 1013904223u;
    // A distance from 0 to `noiseMetres` in thousandths; with `direction` from north it moves the
    // fix east by sin and north by cos.
    const double metres = (state >> 8) % 1001 / 1000.0 * shape.noiseMetres;
    const Degrees off = Moved(at, metres * std::sin(direction), metres * std::cos(direction));
    // The noisy position goes into `fixes` and the exact one into `truth`, so both vectors always
    // stay the same length.
    trace.fixes.push_back({off.latitude, off.longitude, metresPerSecond * kKnotsPerMetreSecond, course, true});
    trace.truth.push_back(at);
  };
  // Standing fixes also draw from the generator, so changing `standAtStart` shifts the noise of
  // every later fix.
  for (int i = 0; i < shape.standAtStart; ++i) fix(points[0].at, 0.0, Bearing(points[0].at, points[1].at));
  trace.pastWaypoint.assign(points.size(), 0);
  double carried = 0.0;  // metres walked past the last waypoint in the second that reached it
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const Degrees a = points[i].at;
    const Degrees b = points[i + 1].at;
    const double length = enginetest::Metres(a, b);
    // The index the next fix will take: the first fix on this leg.
    trace.pastWaypoint[i] = trace.fixes.size();
    double s = carried;
    if (s == 0.0 && i > 0) s = enginetest::kWalkStepMetres;  // the waypoint itself was the last fix
    // Example: on a 100 m leg with 1.4 m steps, `s` runs 0, 1.4, …, 99.4 (72 fixes) and stops at
    // 100.8. The 0.8 m carried over starts the next leg 0.8 m in, keeping 1.4 m along the path
    // between fixes across the corner.
    for (; s < length; s += enginetest::kWalkStepMetres) {
      // Interpolation is linear in latitude and longitude, not along a great circle.
      const double t = s / length;
      fix({a.latitude + t * (b.latitude - a.latitude), a.longitude + t * (b.longitude - a.longitude)},
          enginetest::kWalkStepMetres, Bearing(a, b));
    }
    carried = s - length;
  }
  // The walking loop never places a fix on the last waypoint because `s < length`, so its entry is
  // the first standing fix at the end.
  trace.pastWaypoint.back() = trace.fixes.size();
  // The end stays on the last walking course; a fix without a course, or an empty trace, gives 0.
  const double last = trace.fixes.empty() ? 0.0 : trace.fixes.back().course.value_or(0.0);
  for (int i = 0; i < shape.standAtEnd; ++i) fix(points.back().at, 0.0, last);
  return trace;
}

std::vector<SpokenLine> SpokenLines(const std::vector<HeardEvent>& events, const screens::CAutomaticEventTable& table,
                                    shell::CStringCatalog& catalog) {
  std::vector<SpokenLine> lines;
  for (const HeardEvent& e : events) {
    const shell_test::Reaction reaction = shell_test::ReactionOf(e.type);
    // An empty description also drops the straight-on line that would come before it.
    if (e.text.empty()) continue;
    const bool says = reaction.speech == shell_test::Speech::kAlways ||
                      (reaction.speech == shell_test::Speech::kFlagged && table.IsSpeakOn(static_cast<DWORD>(e.type)));
    if (!says) continue;
    // The catalogue's straight-on text is said before the event's own text, at the same tick and
    // place.
    if (reaction.straightFirst) {
      // An empty sentence is not spoken.
      const std::u16string straight = catalog.GetText(115);
      if (!straight.empty()) lines.push_back({e.tick, e.type, straight, e.at});
    }
    lines.push_back({e.tick, e.type, e.text, e.at});
  }
  return lines;
}

void MatchTurns(ExpectedTrip& trip) {
  constexpr double kAtTurnMetres = 25.0;
  trip.turns.clear();
  for (std::size_t waypoint : trip.route.Turns()) {
    TurnHeard turn;
    turn.waypoint = waypoint;
    // Turn waypoint → first fix past it → tick that fix was first held. In the tests' made-up run,
    // `pastWaypoint[1]` is 99 and `tickOfFix[99]` is 100.
    const std::size_t fix = trip.trace.pastWaypoint[waypoint];
    // A fix beyond `tickOfFix`, or one never held, gives 0, which stands for never past.
    turn.pastTick = fix < trip.tickOfFix.size() ? trip.tickOfFix[fix] : 0;
    if (turn.pastTick == 0) {
      trip.problems.push_back("the engine never held the fix past the turn at waypoint " +
                              std::to_string(waypoint + 1));
    }
    trip.turns.push_back(turn);
  }
  for (std::size_t i = 0; i < trip.lines.size(); ++i) {
    const SpokenLine& line = trip.lines[i];
    const bool approach = line.type == EventRouteApproachingTurn;
    if (!approach && line.type != EventRouteArrivedNearTurn) continue;
    TurnHeard* nearest = nullptr;
    double best = kAtTurnMetres;
    for (TurnHeard& turn : trip.turns) {
      const double metres = enginetest::Metres(line.at, trip.route.waypoints[turn.waypoint].at);
      // `<=` lets a later turn at exactly the same distance take the line.
      if (metres <= best) {
        best = metres;
        nearest = &turn;
      }
    }
    if (nearest == nullptr) {
      trip.problems.push_back("a turn event at no turn of the route, tick " + std::to_string(line.tick) + ": " +
                              Utf8(line.text));
      continue;
    }
    (approach ? nearest->approaching : nearest->arrived).push_back(i);
  }
  for (const TurnHeard& turn : trip.turns) {
    const std::string which = "the turn at waypoint " + std::to_string(turn.waypoint + 1) + " (past at tick " +
                              std::to_string(turn.pastTick) + ")";
    if (turn.approaching.size() != 1) {
      trip.problems.push_back(which + " is announced as approaching " + std::to_string(turn.approaching.size()) +
                              " times");
    }
    if (turn.arrived.size() != 1) {
      trip.problems.push_back(which + " is announced as arrived near " + std::to_string(turn.arrived.size()) +
                              " times");
    }
    // Order is checked by position in `lines`, not by tick, and only when there is exactly one of
    // each.
    if (turn.approaching.size() == 1 && turn.arrived.size() == 1 && turn.approaching[0] > turn.arrived[0])
      trip.problems.push_back(which + " is announced as arrived near before it is approached");
    for (const std::vector<std::size_t>* said : {&turn.approaching, &turn.arrived}) {
      for (std::size_t i : *said) {
        // A turn that was never past was already reported, so its lines are not judged late. A
        // line at the very tick the turn is past counts as late: tick 200 against `pastTick` 200.
        if (turn.pastTick != 0 && trip.lines[i].tick >= turn.pastTick) {
          trip.problems.push_back(which + " is announced at tick " + std::to_string(trip.lines[i].tick) +
                                  ", when the walker is past it");
        }
      }
    }
  }
  // Only the first destination line strictly after the last turn is past counts. With no turns,
  // any destination line with a tick above 0 does.
  const long lastPast = trip.turns.empty() ? 0 : trip.turns.back().pastTick;
  trip.arrivedTick = 0;
  for (const SpokenLine& line : trip.lines) {
    if (line.type == EventArrivedNearDestination && line.tick > lastPast) {
      trip.arrivedTick = line.tick;
      break;
    }
  }
  if (trip.arrivedTick == 0) trip.problems.push_back("no arrival at the destination after the last turn");
}

void TripTest::SetUp() {
  DemoSessionTest::SetUp();
  // A fatal failure in the base setup leaves the catalogue and table unloaded.
  if (HasFatalFailure()) return;
  // The program's English catalogue from the reader's folder, for the
  // texts the sink says of its own.
  ASSERT_NO_FATAL_FAILURE(shell_test::InstallReaderFolder(root_, {"OLVDynUtils.dll.so"}));
  ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
  table_.LoadEvents();
}

void TripTest::TearDown() { DemoSessionTest::TearDown(); }

// The receiver's mode, the destination and the forced position are all set before the route is
// asked for.
WalkingRoute TripTest::MakeWalkingRoute(Degrees from, Degrees to) {
  IGPSCore* engine = engine_.get();
  EXPECT_EQ(engine->SystemSetCurrentMode(GPSMode), S_OK);
  EXPECT_EQ(engine->DestinationSetByLocation(enginetest::NewLocation(to, u"there").get()), S_OK);
  EXPECT_EQ(engine->GPSForceLocation(enginetest::NewLocation(from, u"here").get(), -1), S_OK);
  WalkingRoute route;
  if (RouteCreate(engine, GPSMode)) route = CurrentRoute(engine);
  // Closed whether or not a route was made; a failed creation returns an empty route.
  EXPECT_EQ(engine->RouteClose(), S_OK);
  return route;
}

ExpectedTrip TripTest::ExpectTrip(const TripAddress& from, const TripAddress& to, const TraceShape& shape,
                                   int standBeforeRoute) {
  ExpectedTrip trip;
  EXPECT_NO_FATAL_FAILURE(StartEngine(false));
  if (HasFatalFailure()) return trip;
  IGPSCore* engine = engine_.get();
  const WalkingRoute planned = MakeWalkingRoute(from.at, to.at);
  // Fewer than two waypoints would give TraceAlong nothing to walk.
  if (planned.waypoints.size() < 2) {
    trip.problems.push_back("no walking route between the addresses");
    return trip;
  }
  trip.trace = TraceAlong(planned, shape);

  // The receiver replays the trace from the first tick; the user stands at
  // the start while the program is told where to go.
  Recorder* made = nullptr;
  EXPECT_EQ(Recorder::CreateObject(&made), S_OK);
  if (made == nullptr) return trip;
  // Given back to the engine's keeping on every way out, before the
  // recorder goes: the engine keeps a callback until the next registration.
  const std::unique_ptr<Recorder, com::Releaser> recorder(made);
  EXPECT_EQ(engine->RegisterUIAutoEventCallback(static_cast<IAutoEventCallback*>(made)), S_OK);
  // Declared after `recorder`, so its destructor runs first. The program's sink is registered
  // back, and the engine lets go of the recorder, before the recorder's last reference is
  // released.
  struct GiveBack {
    IGPSCore* engine;
    IAutoEventCallback* sink;
    ~GiveBack() { engine->RegisterUIAutoEventCallback(sink); }
  } giveBack{engine, static_cast<IAutoEventCallback*>(sink_.get())};
  EXPECT_NO_FATAL_FAILURE(ReceiveTrace(trip.trace.fixes));
  // Run ticks are counted from here, the receiver's start.
  const long start = tick_;
  trip.tickOfFix.assign(trip.trace.fixes.size(), 0);
  std::size_t held = 0;  // the fix the engine held last
  // A tick, and which fix of the trace the engine holds after it: the
  // nearest one from the last held on (the fixes are metres apart, the
  // sentences keep them to a fraction of a metre).
  const auto tick = [&] {
    // The number of the tick about to run, counted from `start`, so events raised during it carry
    // it.
    made->tick = tick_ + 1 - start;
    RunTicks(1);
    IGPSObject* gps = nullptr;
    if (engine->GPSGet(&gps) != S_OK || gps == nullptr) return;
    const Held<IGPSObject> fix(gps);
    Degrees at;
    gps->GetLatitude(&at.latitude);
    gps->GetLongitude(&at.longitude);
    // Looks up to four fixes ahead of the last one held, within 0.5 m. Every unstamped fix from
    // `held` to the match takes this tick: with `held` at 10 and a match at 12, fixes 11 and 12
    // are stamped. `held` only moves forward.
    for (std::size_t i = held; i < trip.trace.fixes.size() && i < held + 4; ++i) {
      const TraceFix& f = trip.trace.fixes[i];
      if (enginetest::Metres(at, {f.latitude, f.longitude}) < 0.5) {
        for (std::size_t j = held; j <= i; ++j)
          if (trip.tickOfFix[j] == 0) trip.tickOfFix[j] = tick_ - start;
        held = i;
        break;
      }
    }
  };
  for (int i = 0; i < standBeforeRoute; ++i) tick();
  // This route is made from the receiver's current position, not from the planned start.
  if (!RouteCreate(engine, GPSMode)) {
    trip.problems.push_back("the engine made no walking route from the receiver's position");
    return trip;
  }
  // The planned route is stored only once following can begin; the earlier returns leave it empty.
  trip.route = planned;
  trip.followed = CurrentRoute(engine);
  BSTR said = nullptr;
  VARIANT_BOOL following = VARIANT_FALSE;
  EXPECT_EQ(engine->RouteFollow(&said, &following), S_OK);
  SysFreeString(said);
  const long fixes = static_cast<long>(trip.trace.fixes.size());
  // Counting resumes at `standBeforeRoute`, so the whole run is the trace's length plus five
  // ticks.
  for (long i = standBeforeRoute; i < fixes + 5; ++i) tick();
  // 0 when the engine never held the last fix.
  trip.traceEndTick = trip.tickOfFix.back();

  trip.events = made->Heard();
  // The table as the sink reads it for each event.
  trip.lines = SpokenLines(trip.events, *table_.Snapshot(), catalog_);
  // The route followed must be the one the trace walks: its turns where
  // the planned route has them.
  const std::vector<std::size_t> plannedTurns = planned.Turns();
  const std::vector<std::size_t> followedTurns = trip.followed.Turns();
  // Turns are compared pairwise, in order, only when both routes have the same number of them;
  // each pair must lie within 5 m.
  if (plannedTurns.size() != followedTurns.size()) {
    trip.problems.push_back("the followed route turns " + std::to_string(followedTurns.size()) +
                            " times, the planned one " + std::to_string(plannedTurns.size()));
  } else {
    for (std::size_t k = 0; k < plannedTurns.size(); ++k) {
      const double apart =
          enginetest::Metres(planned.waypoints[plannedTurns[k]].at, trip.followed.waypoints[followedTurns[k]].at);
      if (apart > 5.0) {
        trip.problems.push_back("turn " + std::to_string(k + 1) + " of the followed route lies " +
                                std::to_string(apart) + " m from the planned one");
      }
    }
  }
  // The turns are matched against the planned route, which the trace walks.
  MatchTurns(trip);
  return trip;
}

}  // namespace trip
