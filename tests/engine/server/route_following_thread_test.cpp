// Route following while the user program asks about the route from its own
// thread. The engine follows the route on its tick thread; the user program
// calls the engine's interface whenever it likes. Both sides take the
// engine's lock, and under ThreadSanitizer a read or write of the route, the
// fix or the following state outside it fails the test. Without the map
// engine: the route is made by hand (a pedestrian route north along one
// street, a right turn, east along another) and a trace the test writes
// walks it a fix a second, so the route's events are known in advance.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/GPSObject.h"
#include "engine/core/LocationObject.h"
#include "engine/routes/RouteObject.h"
#include "tests/engine/core/engine_objects.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/nmea_trace.h"

namespace enginetest {
namespace {

constexpr double kPi = 3.14159265358979;
// Metres in one degree of latitude on the mean Earth sphere.
constexpr double kMetresPerDegree = 111195.0;
constexpr double kFeetPerMetre = 3.2808399;
constexpr double kStartLatitude = 53.5570;
constexpr double kStartLongitude = 13.2610;
// The route: 160 m north, a right turn, 120 m east; waypoints every 80 m
// on the first street and 60 m on the second.
constexpr double kNorthMetres = 160.0;
constexpr double kEastMetres = 120.0;
constexpr double kWalkingMetresPerSecond = 1.4;
constexpr int kStandingSeconds = 10;

struct Point {
  double north = 0.0;  // metres from the start
  double east = 0.0;
};

double LatitudeOf(Point p) { return kStartLatitude + p.north / kMetresPerDegree; }
double LongitudeOf(Point p) {
  return kStartLongitude + p.east / (kMetresPerDegree * std::cos(kStartLatitude * kPi / 180.0));
}
Point PointOf(double latitude, double longitude) {
  return {(latitude - kStartLatitude) * kMetresPerDegree,
          (longitude - kStartLongitude) * kMetresPerDegree * std::cos(kStartLatitude * kPi / 180.0)};
}
double MetresApart(Point a, Point b) { return std::hypot(a.north - b.north, a.east - b.east); }

RouteWaypointRecord Waypoint(Point at, const char16_t* name, bool turn, const char16_t* street, SHORT fwd, SHORT rvs,
                             double dst) {
  RouteWaypointRecord record;
  record.X = LatitudeOf(at);
  record.Y = LongitudeOf(at);
  record.Nm = name;
  record.Tn = turn ? 1 : 0;
  record.St = street;
  record.Fwd = fwd;
  record.Rvs = rvs;
  record.Dst = dst;
  return record;
}

TraceFix FixAt(Point at, double metresPerSecond, std::optional<double> course) {
  return {LatitudeOf(at), LongitudeOf(at), metresPerSecond * 3600.0 / 1852.0, course, true};
}

// Standing at the start (no course, as a receiver at rest reports it), a fix
// a second at walking speed along both streets, standing at the end.
std::vector<TraceFix> Walk() {
  std::vector<TraceFix> fixes;
  for (int i = 0; i < kStandingSeconds; ++i) fixes.push_back(FixAt({0.0, 0.0}, 0.0, std::nullopt));
  for (double s = 0.0; s < kNorthMetres; s += kWalkingMetresPerSecond) {
    fixes.push_back(FixAt({s, 0.0}, kWalkingMetresPerSecond, 0.0));
  }
  for (double s = 0.0; s <= kEastMetres; s += kWalkingMetresPerSecond) {
    fixes.push_back(FixAt({kNorthMetres, s}, kWalkingMetresPerSecond, 90.0));
  }
  for (int i = 0; i < kStandingSeconds; ++i) fixes.push_back(FixAt({kNorthMetres, kEastMetres}, 0.0, 90.0));
  return fixes;
}

// What the user program's thread saw.
struct Asked {
  long rounds = 0;
  long failures = 0;
  bool sawActive = false;
  SHORT lowestPercent = 101;
  SHORT highestPercent = -1;
  SHORT highestIndex = -1;
  bool sawEta = false;
  bool positionOnTheRoute = true;
};

class RouteFollowingThreads : public EngineTest {
 protected:
  // The user program: asks the engine about the route and the receiver
  // until told to stop.
  void AskUntilStopped(Asked& asked) {
    const double northEdge = LatitudeOf({kNorthMetres + 20.0, 0.0});
    const double eastEdge = LongitudeOf({0.0, kEastMetres + 20.0});
    while (!stop_.load()) {
      ++asked.rounds;
      VARIANT_BOOL active = VARIANT_FALSE;
      if (engine_->RouteActive(&active) != S_OK) ++asked.failures;
      asked.sawActive = asked.sawActive || active == VARIANT_TRUE;

      SHORT percent = -1;
      if (engine_->RoutePercentComplete(GPSMode, &percent) != S_OK) ++asked.failures;
      asked.lowestPercent = std::min(asked.lowestPercent, percent);
      asked.highestPercent = std::max(asked.highestPercent, percent);

      IRouteObject* rawRoute = nullptr;
      if (engine_->RouteGet(&rawRoute) != S_OK || rawRoute == nullptr) {
        ++asked.failures;
      } else {
        const Held<IRouteObject> route(rawRoute);
        SHORT index = -1;
        if (route->GetCurrentWaypointIndex(&index) != S_OK) ++asked.failures;
        asked.highestIndex = std::max(asked.highestIndex, index);
        IWaypointObject* rawEnd = nullptr;
        if (route->GetRouteEnd(&rawEnd) != S_OK || rawEnd == nullptr) {
          ++asked.failures;
        } else {
          const Held<IWaypointObject> end(rawEnd);
          BSTR eta = nullptr;
          if (engine_->RouteGetETA(GPSMode, end.get(), &eta) != S_OK) ++asked.failures;
          asked.sawEta = asked.sawEta || SysStringLen(eta) > 0;
          SysFreeString(eta);
        }
      }

      IGPSObject* rawGps = nullptr;
      if (engine_->GPSGet(&rawGps) != S_OK || rawGps == nullptr) {
        ++asked.failures;
      } else {
        const Held<IGPSObject> gps(rawGps);
        VARIANT_BOOL fix = VARIANT_FALSE;
        double latitude = 0.0, longitude = 0.0;
        if (gps->HasGPSFix(&fix) != S_OK || gps->GetLatitude(&latitude) != S_OK ||
            gps->GetLongitude(&longitude) != S_OK) {
          ++asked.failures;
        } else if (fix == VARIANT_TRUE && (latitude < kStartLatitude - 0.001 || latitude > northEdge ||
                                           longitude < kStartLongitude - 0.001 || longitude > eastEdge)) {
          asked.positionOnTheRoute = false;
        }
      }
      ++roundsDone_;
      std::this_thread::yield();
    }
  }

  // Waits until the user program has asked a whole round since this call:
  // what it saw then was the engine's state after everything before it.
  void AwaitAWholeRound() {
    const long started = roundsDone_.load();
    while (roundsDone_.load() < started + 2) std::this_thread::yield();
  }

  // Keeps where the engine had the user when it told the turn and the
  // arrival; runs on the tick thread, inside the callback.
  void HearWhere() {
    sink_->SetReaction([this](const SeenEvent& seen) {
      if (seen.type != EventRouteArrivedNearTurn && seen.type != EventArrivedNearDestination) return;
      double latitude = 0.0, longitude = 0.0;
      {
        std::lock_guard<std::recursive_mutex> hold(engine_->m_pGPS->Lock());
        engine_->m_pGPS->Location()->GetLatitude(&latitude);
        engine_->m_pGPS->Location()->GetLongitude(&longitude);
      }
      (seen.type == EventRouteArrivedNearTurn ? toldTurnAt_ : toldArrivalAt_).push_back(PointOf(latitude, longitude));
    });
  }

  std::atomic<bool> stop_{false};
  std::atomic<long> roundsDone_{0};  // rounds the user program finished
  std::vector<Point> toldTurnAt_;
  std::vector<Point> toldArrivalAt_;
};

// The walk is followed on the tick thread while the user program asks about
// the route from its own: the start, the turn and the arrival are told once
// each and in that order, and every answer the user program got was whole.
TEST_F(RouteFollowingThreads, TheRouteIsFollowedWhileTheUserProgramAsksFromItsOwnThread) {
  const std::vector<TraceFix> walk = Walk();
  WriteHostFile("walk.trc", NmeaTrace(walk));
  WriteSettings(u"\\walk.trc");
  MakeEngine();
  HearWhere();
  Start();

  Held<CRouteObject> route = Make<CRouteObject>();
  ASSERT_NE(route, nullptr);
  ASSERT_EQ(route->SetType(RouteTypePedestrian), S_OK);
  const double east = kEastMetres / 2;
  for (const RouteWaypointRecord& record : {
           Waypoint({0.0, 0.0}, u"Start", false, u"Main Street", 0, -1, 0.0),
           Waypoint({kNorthMetres / 2, 0.0}, u"Halfway", false, u"Main Street", 0, 180, kNorthMetres / 2),
           Waypoint({kNorthMetres, 0.0}, u"Corner", true, u"Elm Street", 90, 180, kNorthMetres / 2),
           Waypoint({kNorthMetres, east}, u"Elm Street", false, u"Elm Street", 90, 270, east),
           Waypoint({kNorthMetres, kEastMetres}, u"The door", false, u"", -1, 270, east),
       }) {
    ASSERT_TRUE(route->AppendRecord(record));
  }
  ASSERT_EQ(engine_->RouteSet(route.get()), S_OK);

  StartTicking();
  RunTicks(kStandingSeconds / 2);  // a fix first: following starts inside RouteFollow
  Asked asked;
  std::thread user([&] { AskUntilStopped(asked); });
  BSTR text = nullptr;
  VARIANT_BOOL following = VARIANT_FALSE;
  const HRESULT followed = engine_->RouteFollow(&text, &following);
  SysFreeString(text);
  // The tick thread follows the walk to its end while the user program asks,
  // and asks at least once at every position of the walk, however the
  // machine shares its time between the two threads.
  for (std::size_t i = 0; i < walk.size(); ++i) {
    RunTicks(1);
    AwaitAWholeRound();
  }
  stop_.store(true);
  user.join();

  ASSERT_EQ(followed, S_OK);
  EXPECT_EQ(following, VARIANT_TRUE);
  const std::vector<SeenEvent> heard = sink_->Events();
  std::vector<EventType> routeEvents;
  for (const SeenEvent& e : heard) {
    if (e.type == EventRouteStartFollowing || e.type == EventRouteArrivedNearTurn ||
        e.type == EventArrivedNearDestination) {
      routeEvents.push_back(e.type);
    }
  }
  EXPECT_EQ(routeEvents,
            (std::vector<EventType>{EventRouteStartFollowing, EventRouteArrivedNearTurn, EventArrivedNearDestination}));
  // The turn is told on the way north inside the radius of a turn on foot
  // (125 feet), the arrival inside the radius of the end (62 feet); a metre
  // of slack for the engine's sphere.
  ASSERT_EQ(toldTurnAt_.size(), 1u);
  EXPECT_LT(toldTurnAt_[0].north, kNorthMetres);
  EXPECT_LT(MetresApart(toldTurnAt_[0], {kNorthMetres, 0.0}), 125 / kFeetPerMetre + 1.0);
  ASSERT_EQ(toldArrivalAt_.size(), 1u);
  EXPECT_LT(MetresApart(toldArrivalAt_[0], {kNorthMetres, kEastMetres}), 62 / kFeetPerMetre + 1.0);

  EXPECT_EQ(asked.failures, 0);
  EXPECT_GT(asked.rounds, 0);
  EXPECT_TRUE(asked.sawActive) << "the user program never saw the route followed";
  EXPECT_GE(asked.lowestPercent, 0);
  EXPECT_LE(asked.highestPercent, 100);
  EXPECT_GT(asked.highestPercent, 50) << "the user program never saw the walk past halfway";
  EXPECT_EQ(asked.highestIndex, 5) << "the followed waypoint never reached the end";
  EXPECT_TRUE(asked.sawEta);
  EXPECT_TRUE(asked.positionOnTheRoute);

  VARIANT_BOOL active = VARIANT_FALSE;
  ASSERT_EQ(engine_->RouteActive(&active), S_OK);
  EXPECT_EQ(active, VARIANT_TRUE);
  ASSERT_EQ(engine_->RouteClose(), S_OK);
  ASSERT_EQ(engine_->RouteActive(&active), S_OK);
  EXPECT_EQ(active, VARIANT_FALSE);
}

}  // namespace
}  // namespace enginetest
