// Route following on the demo maps: routes the running engine makes between
// two addresses of the extract, walked (and driven) by a simulated receiver
// replaying a trace the test writes along the route's waypoints, a fix a
// second with a few metres of deterministic noise. The events the callback
// gets are checked against the route: the start once, each turn told
// approaching and arrived near once, in route order and at distances inside
// the engine's radii, continue straight after a turn, the arrival once at
// the end; leaving the route, starting the wrong way and cutting a corner
// each told once. A survey over many routes prints how many turns were told
// before the user reached them and at what distances.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/routes/RouteObject.h"
#include "platform/com/accessors.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/com_texts.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/engine/support/nmea_trace.h"
#include "tests/mapengine/format/route/OsmStreetGraph.h"
#include "tests/mapengine/object/extract_addresses.h"

namespace enginetest {
namespace {

constexpr double kPi = 3.14159265358979;
constexpr double kFeetPerMetre = 3.2808399;
// The radii of the default settings (arrival distance 50 feet) on foot, in
// metres: arrived near a turn inside 125 feet, approaching up to 250 feet,
// at the end inside 62 feet.
constexpr double kInnerTurnMetres = 125 / kFeetPerMetre;
constexpr double kOuterTurnMetres = 250 / kFeetPerMetre;
constexpr double kEndMetres = 62 / kFeetPerMetre;
// Measured from the fix the engine used, on a sphere a little different
// from the test's flat one; up to 1.11 m seen on the demo map whose streets
// are cut at their houses.
constexpr double kSlackMetres = 1.25;
// How far inside the outer radius a turn approached from beyond it may be
// told: two ticks' walk at 1.4 m/s and the noise of two fixes.
constexpr double kEnteringMetres = 8.0;
// Floor in percent of the turns told approaching before the user reached
// them, over the survey (measured and printed).
constexpr double kFloorToldBefore = 60.0;
constexpr std::size_t kSurveyRoutes = 100;

double Bearing(Degrees from, Degrees to) {
  const double dy = to.latitude - from.latitude;
  const double dx = (to.longitude - from.longitude) * std::cos(from.latitude * kPi / 180.0);
  return std::fmod(std::atan2(dx, dy) * 180.0 / kPi + 360.0, 360.0);
}

Degrees Moved(Degrees from, double course, double metres) {
  const double r = course * kPi / 180.0;
  return {from.latitude + metres * std::cos(r) / kMetresPerDegree,
          from.longitude + metres * std::sin(r) / (kMetresPerDegree * std::cos(from.latitude * kPi / 180.0))};
}

// ---- traces ----

// A valid fix at `at`.
TraceFix FixAt(Degrees at, double knots, double course) { return {at.latitude, at.longitude, knots, course, true}; }

// Deterministic noise: a few metres in a pseudo-random direction.
class Noise {
 public:
  explicit Noise(unsigned seed) : state_(seed * 2654435761u + 1u) {}
  Degrees Apply(Degrees at, double metres) {
    const double course = Next() * 360.0;
    return Moved(at, course, Next() * metres);
  }

 private:
  double Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 24);
  }
  unsigned state_;
};

// `standing` fixes at the start, then a fix every second at `metresPerSecond`
// along the polyline (at most `limit` metres of it), then a few at the end.
std::vector<TraceFix> Walk(const std::vector<Degrees>& line, double metresPerSecond, Noise& noise, double noiseMetres,
                      int standing = 30, double limit = 1e9) {
  std::vector<TraceFix> fixes;
  const double knots = metresPerSecond * 3600.0 / 1852.0;
  const double firstCourse = line.size() > 1 ? Bearing(line[0], line[1]) : 0.0;
  for (int i = 0; i < standing; ++i) fixes.push_back(FixAt(noise.Apply(line.front(), 1.0), 0.0, firstCourse));
  double carried = 0.0, walked = 0.0;
  for (std::size_t i = 0; i + 1 < line.size() && walked < limit; ++i) {
    const double length = Metres(line[i], line[i + 1]);
    const double course = Bearing(line[i], line[i + 1]);
    double s = carried;
    for (; s < length && walked < limit; s += metresPerSecond, walked += metresPerSecond) {
      const double t = s / length;
      const Degrees at{line[i].latitude + t * (line[i + 1].latitude - line[i].latitude),
                       line[i].longitude + t * (line[i + 1].longitude - line[i].longitude)};
      fixes.push_back(FixAt(noise.Apply(at, noiseMetres), knots, course));
    }
    carried = s - length;
  }
  const TraceFix last = fixes.back();
  const Degrees lastAt{last.latitude, last.longitude};
  for (int i = 0; i < 8; ++i) {
    fixes.push_back(FixAt(noise.Apply(walked < limit ? line.back() : lastAt, 1.0), 0.0, last.course.value_or(0.0)));
  }
  return fixes;
}

// ---- walks along the extract's streets ----

// The extract's walkable ways, read once.
const routetest::OsmStreetGraph& WalkingGraph() {
  static const routetest::OsmStreetGraph graph(DEMO_OSM_PATH);
  return graph;
}

Degrees NodeAt(const routetest::OsmStreetGraph& graph, int node) {
  const routetest::OsmStreetGraph::Node& n = graph.nodes()[static_cast<std::size_t>(node)];
  return {n.lat, n.lon};
}

// The point of the extract's walkable ways nearest a position: the piece of
// way it lies on (between two nodes) and the point itself.
struct OnWay {
  int from = -1;
  int to = -1;
  Degrees foot;
  double metres = 1e18;
};

OnWay NearestOnWay(const routetest::OsmStreetGraph& graph, Degrees at) {
  OnWay best;
  const double scale = kMetresPerDegree * std::cos(at.latitude * kPi / 180.0);
  for (int a = 0; a < static_cast<int>(graph.nodes().size()); ++a) {
    for (const routetest::OsmStreetGraph::Arc& arc : graph.Arcs(routetest::TravelMode::kWalking, a)) {
      if (arc.to < a) continue;
      const Degrees p = NodeAt(graph, a), q = NodeAt(graph, arc.to);
      const double ax = (p.longitude - at.longitude) * scale, ay = (p.latitude - at.latitude) * kMetresPerDegree;
      const double bx = (q.longitude - at.longitude) * scale, by = (q.latitude - at.latitude) * kMetresPerDegree;
      const double dx = bx - ax, dy = by - ay;
      const double length2 = dx * dx + dy * dy;
      const double t = length2 > 0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0.0;
      const double d = std::hypot(ax + t * dx, ay + t * dy);
      if (d < best.metres) {
        best = {a, arc.to,
                {p.latitude + t * (q.latitude - p.latitude), p.longitude + t * (q.longitude - p.longitude)}, d};
      }
    }
  }
  return best;
}

// The shortest walk along the extract's ways from the way nearest `from` to
// the way nearest `to`: the two points on the ways and the nodes between.
std::vector<Degrees> AlongWays(const routetest::OsmStreetGraph& graph, Degrees from, Degrees to) {
  const OnWay a = NearestOnWay(graph, from), b = NearestOnWay(graph, to);
  if (a.from < 0 || b.from < 0) return {from, to};
  if ((a.from == b.from && a.to == b.to) || (a.from == b.to && a.to == b.from)) return {a.foot, b.foot};
  std::vector<Degrees> best;
  double bestMetres = 1e18;
  for (const int x : {a.from, a.to}) {
    for (const int y : {b.from, b.to}) {
      const std::vector<int> path = graph.ShortestPath(routetest::TravelMode::kWalking, x, y);
      if (path.empty()) continue;
      std::vector<Degrees> line = {a.foot};
      for (const int n : path) line.push_back(NodeAt(graph, n));
      line.push_back(b.foot);
      double metres = 0.0;
      for (std::size_t i = 1; i < line.size(); ++i) metres += Metres(line[i - 1], line[i]);
      if (metres < bestMetres) {
        bestMetres = metres;
        best = std::move(line);
      }
    }
  }
  return best.empty() ? std::vector<Degrees>{from, to} : best;
}

// ---- what the walk heard ----

struct Heard {
  EventType type = EventUnknown;
  long tick = 0;
  Degrees at;        // the fix the engine had when it told it
  SHORT turn = -1;   // for the turn events: the turn told
  std::u16string text;
};

struct RouteWaypoint {
  SHORT index = 0;
  Degrees at;
  bool turn = false;
  // Metres a street of several lanes widens the turn radii by (25 feet a
  // lane beyond the first).
  double widening = 0.0;
  // Metres along the streets from the waypoint before (0: not known).
  double along = 0.0;
  // Degrees of the street leaving the waypoint and of the one coming into
  // it, seen from the waypoint (-1: not known).
  SHORT forward = -1;
  SHORT reverse = -1;
};

// What the user's progress questions answered after one tick of following.
struct ProgressAnswer {
  long tick = 0;
  Degrees at;  // the fix the engine had
  SHORT percent = -1;
  std::u16string eta;
  SHORT current = -1;  // the route's current waypoint index
};

// The minutes an English arrival-time text states ("less than a minute",
// "1 minute", "12 minutes", "1 hour", "2 hours, 5 minutes"); -1 when it is
// none of these.
long StatedMinutes(const std::u16string& text) {
  const std::string words = platform::Utf16ToUtf8(text);
  if (words == "less than a minute") return 0;
  long minutes = 0;
  std::size_t from = 0;
  while (from < words.size()) {
    std::size_t end = words.find(", ", from);
    if (end == std::string::npos) end = words.size();
    const std::string part = words.substr(from, end - from);
    long number = 0;
    char unit[16] = {};
    if (std::sscanf(part.c_str(), "%ld %15s", &number, unit) != 2) return -1;
    const std::string name(unit);
    if ((name == "hour" && number == 1) || (name == "hours" && number > 1)) {
      minutes += number * 60;
    } else if ((name == "minute" && number == 1) || (name == "minutes" && number > 1)) {
      minutes += number;
    } else {
      return -1;
    }
    from = end + 2;
  }
  return from == 0 ? -1 : minutes;
}

class RouteFollowingOnTheDemoMaps : public DemoMapsTest {
 protected:
  void StartEngine(bool driving = false) {
    ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.adjust = [](vov::Utility& utility) {
      // The look-around's own announcements are not what is checked here.
      vov::LookaroundSettings look = utility.LookaroundSettings().Record();
      look.lookaroundEnabled = false;
      look.startDelayForLookaroundEvents = 0;
      EXPECT_EQ(utility.LookaroundSettings().SetRecord(look), S_OK);
    }}));
    static_cast<void>(driving);
    ASSERT_NE(m_pCartovel, nullptr);
    sink_->SetReaction([this](const SeenEvent& seen) {
      Heard heard;
      heard.type = seen.type;
      heard.tick = seen.tick;
      {
        std::lock_guard<std::recursive_mutex> hold(engine_->m_pGPS->Lock());
        engine_->m_pGPS->Location()->GetLatitude(&heard.at.latitude);
        engine_->m_pGPS->Location()->GetLongitude(&heard.at.longitude);
      }
      SHORT index = -1;
      IWaypointObject* turn = seen.type == EventRouteApproachingTurn ? engine_->m_pLastApproachedTurn.get()
                              : seen.type == EventRouteArrivedNearTurn ? engine_->m_pTurnWaypoint.get()
                                                                       : nullptr;
      if (turn != nullptr) turn->GetIndex(&index);
      heard.turn = index;
      heard.text = seen.text;
      heard_.push_back(heard);
    });
  }

  // A route of `type` between two positions, its waypoints; empty when the
  // map engine finds none.
  std::vector<RouteWaypoint> MakeRoute(RouteType type, Degrees from, Degrees to) {
    EXPECT_EQ(engine_->RouteClose(), S_OK);
    EXPECT_EQ(engine_->GPSForceLocation(NewLocation(from).get(), -1), S_OK);
    EXPECT_EQ(engine_->DestinationSetByLocation(NewLocation(to, u"the door").get()), S_OK);
    CRouteConfigurationObject* made = nullptr;
    EXPECT_EQ(CRouteConfigurationObject::CreateObject(&made), S_OK);
    Held<CRouteConfigurationObject> configuration(made);
    made->m_eRouteType = type;
    made->m_eWaypointMode = WaypointModeAll;
    VARIANT_BOOL created = 0;
    EXPECT_EQ(engine_->RouteCreateAutomatic(GPSMode, made, &created), S_OK);
    std::vector<RouteWaypoint> waypoints;
    CRouteObject* route = engine_->CurrentRoute();
    if (created != VARIANT_TRUE || route == nullptr) return waypoints;
    for (SHORT i = 1; i <= route->Count(); ++i) {
      const RouteWaypointRecord& record = route->Record(i);
      const double widening = record.Lns > 1 ? 25.0 * (record.Lns - 1) / kFeetPerMetre : 0.0;
      waypoints.push_back(
          {i, {record.X, record.Y}, record.Tn != 0 && i != route->Count() && i != 1, widening, record.Dst,
           record.Fwd, record.Rvs});
    }
    return waypoints;
  }

  // Points the receiver at the trace and lets it run to its end; `afterTick`
  // is called after each tick of the run, the engine's tick thread waiting.
  void Replay(const std::vector<TraceFix>& fixes, bool followAtOnce, const std::function<void()>& afterTick = {}) {
    const std::string name = "walk" + std::to_string(++traces_) + ".trc";
    WriteHostFile(name, NmeaTrace(fixes));
    IGPSSettingsObject* receiver = nullptr;
    ASSERT_EQ(engine_->GPSGetSettings(&receiver), S_OK);
    Held<IGPSSettingsObject> held(receiver);
    receiver->SetGPSReceiverType(GPSTypeSimulated);
    receiver->SetSimulatedGPSFile(com::NewBstr(u"\\" + platform::Utf8ToUtf16(name)));
    VARIANT_BOOL opened = VARIANT_FALSE;
    ASSERT_EQ(engine_->GPSSetSettings(receiver, &opened), S_OK);
    ASSERT_EQ(opened, VARIANT_TRUE);
    heard_.clear();
    if (!ticking_) {
      StartTicking();
      ticking_ = true;
    }
    if (followAtOnce) RunTicks(6);  // a fix first: following starts inside RouteFollow
    BSTR text = nullptr;
    VARIANT_BOOL following = VARIANT_FALSE;
    ASSERT_EQ(engine_->RouteFollow(&text, &following), S_OK);
    SysFreeString(text);
    EXPECT_EQ(following != VARIANT_FALSE, followAtOnce);
    const long limit = static_cast<long>(fixes.size()) + 20;
    long t = 0;
    for (; t < limit && engine_->m_hTrace != INVALID_HANDLE_VALUE; ++t) {
      RunTicks(1);
      if (afterTick) afterTick();
    }
    RunTicks(3);
  }

  // Replays the trace, asking after every tick at which the route is
  // followed how much of it is done, when its end will be reached and which
  // waypoint is current.
  std::vector<ProgressAnswer> ReplayAsking(const std::vector<TraceFix>& fixes, bool followAtOnce) {
    std::vector<ProgressAnswer> answers;
    IRouteObject* got = nullptr;
    EXPECT_EQ(engine_->RouteGet(&got), S_OK);
    Held<IRouteObject> route(got);
    if (route == nullptr) return answers;
    SHORT count = 0;
    EXPECT_EQ(route->GetWaypointCount(&count), S_OK);
    IWaypointObject* last = nullptr;
    EXPECT_EQ(route->GetWaypoint(count, &last), S_OK);
    Held<IWaypointObject> end(last);
    if (end == nullptr) return answers;
    Replay(fixes, followAtOnce, [&] {
      VARIANT_BOOL active = VARIANT_FALSE;
      EXPECT_EQ(engine_->RouteActive(&active), S_OK);
      if (active == VARIANT_FALSE) return;
      ProgressAnswer answer;
      answer.tick = tick_;
      {
        std::lock_guard<std::recursive_mutex> hold(engine_->m_pGPS->Lock());
        engine_->m_pGPS->Location()->GetLatitude(&answer.at.latitude);
        engine_->m_pGPS->Location()->GetLongitude(&answer.at.longitude);
      }
      EXPECT_EQ(engine_->RoutePercentComplete(GPSMode, &answer.percent), S_OK);
      BSTR eta = nullptr;
      EXPECT_EQ(engine_->RouteGetETA(GPSMode, end.get(), &eta), S_OK);
      answer.eta = std::u16string(com::BstrView(eta));
      SysFreeString(eta);
      IRouteObject* now = nullptr;
      EXPECT_EQ(engine_->RouteGet(&now), S_OK);
      Held<IRouteObject> current(now);
      if (current != nullptr) {
        EXPECT_EQ(current->GetCurrentWaypointIndex(&answer.current), S_OK);
      }
      answers.push_back(answer);
    });
    return answers;
  }

  std::vector<Heard> Of(EventType type) const {
    std::vector<Heard> out;
    for (const Heard& h : heard_)
      if (h.type == type) out.push_back(h);
    return out;
  }
  long Count(EventType type) const { return static_cast<long>(Of(type).size()); }

  // A route between addresses of the extract, the first of the pairs tried
  // whose length lies in [minimum, maximum] metres with at least `turns`
  // turns.
  std::vector<RouteWaypoint> PickRoute(RouteType type, std::size_t& pair, double minimum, double maximum,
                                       std::size_t turns) {
    const std::size_t n = addresses_.size();
    for (; pair < 5000; ++pair) {
      const Degrees from = ToDegrees(addresses_[(pair * 7919) % n].point);
      const Degrees to = ToDegrees(addresses_[(pair * 104729 + n / 2) % n].point);
      const double apart = Metres(from, to);
      if (apart < minimum * 0.5 || apart > maximum) continue;
      std::vector<RouteWaypoint> route = MakeRoute(type, from, to);
      if (route.size() < 2) continue;
      const double length = Length(route);
      const std::size_t told = static_cast<std::size_t>(
          std::count_if(route.begin(), route.end(), [](const RouteWaypoint& w) { return w.turn; }));
      if (length >= minimum && length <= maximum && told >= turns) {
        ++pair;
        return route;
      }
    }
    return {};
  }
  // The first walking route of 400 to 900 metres with three turns or more,
  // walked faithfully from its start to its end (a fix a second at 1.4 m/s,
  // 2 metres of noise); the route, empty when none was found and nothing
  // was walked.
  std::vector<RouteWaypoint> WalkAFaithfulRoute() {
    std::size_t pair = 0;
    std::vector<RouteWaypoint> route = PickRoute(RouteTypePedestrian, pair, 400.0, 900.0, 3);
    if (route.empty()) return route;
    Noise noise(7);
    Replay(Walk(Line(route), 1.4, noise, 2.0), true);
    return route;
  }
  // A walking route with a turn far from the waypoints either side of it
  // (more than 150 metres), its index in `corner` (0: none found).
  std::vector<RouteWaypoint> PickCorner(std::size_t& pair, std::size_t& corner) {
    std::vector<RouteWaypoint> route;
    corner = 0;
    for (int attempt = 0; attempt < 40 && corner == 0; ++attempt) {
      route = PickRoute(RouteTypePedestrian, pair, 400.0, 1200.0, 1);
      for (std::size_t i = 1; i + 1 < route.size(); ++i) {
        if (route[i].turn && Metres(route[i - 1].at, route[i].at) > 150.0 &&
            Metres(route[i].at, route[i + 1].at) > 150.0) {
          corner = i;
          break;
        }
      }
    }
    return route;
  }
  static double Length(const std::vector<RouteWaypoint>& route) {
    double length = 0.0;
    for (std::size_t i = 1; i < route.size(); ++i) length += Metres(route[i - 1].at, route[i].at);
    return length;
  }
  static std::vector<Degrees> Line(const std::vector<RouteWaypoint>& route) {
    std::vector<Degrees> line;
    for (const RouteWaypoint& w : route) line.push_back(w.at);
    return line;
  }

  // The route walked along the extract's streets (not the straight lines
  // between its waypoints): straight from the door at the start to the
  // street and from the street to the door at the end, along the ways from
  // each waypoint to the next between. Empty when the length of a leg along
  // the ways differs from the route's own by more than a tenth and 10
  // metres: the extract's shortest walk there is not the route's; and when
  // the first or the last leg is that much longer than the straight line
  // (the origin made no step where the route meets its street, and the
  // route's first step lies far along it): the route's way there is not
  // known.
  static std::vector<Degrees> StreetLine(const std::vector<RouteWaypoint>& route) {
    const auto differ = [](double metres, double along) { return std::fabs(metres - along) > 0.1 * along + 10.0; };
    const std::size_t n = route.size();
    if (n < 3 || differ(Metres(route[0].at, route[1].at), route[1].along) ||
        differ(Metres(route[n - 2].at, route[n - 1].at), route[n - 1].along)) {
      return {};
    }
    std::vector<Degrees> line = {route.front().at};
    for (std::size_t i = 1; i + 2 < n; ++i) {
      const std::vector<Degrees> leg = AlongWays(WalkingGraph(), route[i].at, route[i + 1].at);
      double metres = 0.0;
      for (std::size_t k = 1; k < leg.size(); ++k) metres += Metres(leg[k - 1], leg[k]);
      if (differ(metres, route[i + 1].along)) return {};
      line.insert(line.end(), leg.begin(), leg.end());
    }
    line.push_back(route[n - 2].at);
    line.push_back(route.back().at);
    return line;
  }

  std::vector<OsmAddress> addresses_ = ReadExtractAddresses(DEMO_OSM_PATH);
  std::vector<Heard> heard_;
  int traces_ = 0;
  bool ticking_ = false;
};

std::string Names(const std::vector<Heard>& heard) {
  std::string out;
  for (const Heard& h : heard) out += std::to_string(static_cast<int>(h.type)) + "@" + std::to_string(h.tick) + " ";
  return out;
}

// Metres along the polyline to the point of it nearest `at`.
double AlongMetres(const std::vector<Degrees>& line, Degrees at) {
  double best = 1e18, along = 0.0, walked = 0.0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const double length = Metres(line[i], line[i + 1]);
    // Flat metres about the segment's start: x east, y north.
    const double scale = kMetresPerDegree * std::cos(line[i].latitude * kPi / 180.0);
    const double ex = (line[i + 1].longitude - line[i].longitude) * scale;
    const double ey = (line[i + 1].latitude - line[i].latitude) * kMetresPerDegree;
    const double px = (at.longitude - line[i].longitude) * scale;
    const double py = (at.latitude - line[i].latitude) * kMetresPerDegree;
    const double t = length > 0.0 ? std::clamp((px * ex + py * ey) / (length * length), 0.0, 1.0) : 0.0;
    const double d = std::hypot(px - t * ex, py - t * ey);
    if (d < best) {
      best = d;
      along = walked + t * length;
    }
    walked += length;
  }
  return along;
}

// The tolerances of the progress answers for the receiver's noise (a few
// metres a fix): percent complete may step back by this much from the most
// it has said, the arrival time may grow by this many minutes from the
// least it has said. A fix falling a metre behind the last one costs one
// percent on the walk below; the arrival time never grows from noise alone.
constexpr int kPercentNoise = 3;
constexpr long kMinutesNoise = 1;

// Checks the answers of a faithful walk along `route` at `metresPerSecond`
// and prints the figures measured.
void CheckProgress(const char* walk, const std::vector<ProgressAnswer>& answers,
                   const std::vector<RouteWaypoint>& route, double metresPerSecond) {
  ASSERT_GT(answers.size(), 10u) << walk << ": the route was followed for a few ticks at least";
  std::vector<Degrees> line;
  for (const RouteWaypoint& w : route) line.push_back(w.at);
  double length = 0.0;
  for (std::size_t i = 1; i < line.size(); ++i) length += Metres(line[i - 1], line[i]);
  int mostPercent = -1, largestDrop = 0;
  long leastMinutes = -1, largestRise = 0;
  SHORT largestIndexStepBack = 0;
  for (std::size_t k = 0; k < answers.size(); ++k) {
    const ProgressAnswer& a = answers[k];
    SCOPED_TRACE(std::string(walk) + " tick " + std::to_string(a.tick) + " eta \"" +
                 platform::Utf16ToUtf8(a.eta) + "\" percent " + std::to_string(a.percent));
    // A share of the route: never outside 0..100, whatever the noise.
    EXPECT_GE(a.percent, 0);
    EXPECT_LE(a.percent, 100);
    // Walking on along the route only adds to what is done; a noisy fix may
    // fall a few metres behind the last one, no more.
    if (a.percent < mostPercent) largestDrop = std::max(largestDrop, mostPercent - a.percent);
    mostPercent = std::max<int>(mostPercent, a.percent);
    // The user asking while following always hears an arrival time.
    EXPECT_FALSE(a.eta.empty());
    const long minutes = StatedMinutes(a.eta);
    EXPECT_GE(minutes, 0) << "not an arrival time";
    if (minutes >= 0) {
      if (leastMinutes >= 0 && minutes > leastMinutes) largestRise = std::max(largestRise, minutes - leastMinutes);
      leastMinutes = leastMinutes < 0 ? minutes : std::min(leastMinutes, minutes);
    }
    // The engine moves the current waypoint on as the user passes
    // waypoints; on a forward route it never goes back to one passed.
    EXPECT_GE(a.current, 1);
    if (k > 0 && a.current < answers[k - 1].current) {
      largestIndexStepBack = std::max<SHORT>(largestIndexStepBack, answers[k - 1].current - a.current);
    }
  }
  EXPECT_EQ(largestIndexStepBack, 0);
  const ProgressAnswer& first = answers.front();
  const ProgressAnswer& last = answers.back();
  // Following starts at the route's beginning: little of it is done (the
  // walk's first answer comes some 80 m along its route: 9 or 10 %).
  EXPECT_LE(first.percent, 12);
  // The last answer is the one before the arrival ends the following, a few
  // metres from the end.
  EXPECT_GE(last.percent, 90);
  EXPECT_LE(largestDrop, kPercentNoise);
  EXPECT_LE(largestRise, kMinutesNoise);
  // The arrival time at the start against the route's length at the
  // trace's speed, for the figures.
  const double firstLeft = length - AlongMetres(line, first.at);
  std::printf("[ figures  ] %s: %.0f m, %zu ticks followed; percent first %d last %d (%.1f m from the end), "
              "largest step back %d; eta first \"%s\" (%.1f min at the trace's speed) last \"%s\", "
              "largest rise %ld min; waypoint first %d last %d of %zu\n",
              walk, length, answers.size(), first.percent, last.percent, Metres(last.at, line.back()), largestDrop,
              platform::Utf16ToUtf8(first.eta).c_str(), firstLeft / metresPerSecond / 60.0,
              platform::Utf16ToUtf8(last.eta).c_str(), largestRise, first.current, last.current, route.size());
}

// A faithful walk: every turn told once approaching (when the stretch before
// it is long enough) and once arrived near, in route order and inside the
// radii; continue straight after turns; the arrival once, last.
TEST_F(RouteFollowingOnTheDemoMaps, AFaithfulWalkTellsEachTurnOnceInOrderAndTheArrivalAtTheEnd) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  const std::vector<RouteWaypoint> route = WalkAFaithfulRoute();
  ASSERT_FALSE(route.empty());
  SCOPED_TRACE(Names(heard_));

  ASSERT_EQ(Count(EventRouteStartFollowing), 1);
  // The receiver's own events come first; of the route's, the start.
  const auto firstRoute = std::find_if(heard_.begin(), heard_.end(), [](const Heard& h) {
    return h.type != EventGPSConnectionGained && h.type != EventGPSGainedFix;
  });
  ASSERT_NE(firstRoute, heard_.end());
  EXPECT_EQ(firstRoute->type, EventRouteStartFollowing);
  std::vector<SHORT> turns;
  for (const RouteWaypoint& w : route)
    if (w.turn) turns.push_back(w.index);
  const std::vector<Heard> arrived = Of(EventRouteArrivedNearTurn);
  std::vector<SHORT> toldTurns;
  for (const Heard& h : arrived) {
    toldTurns.push_back(h.turn);
    ASSERT_GE(h.turn, 1);
    EXPECT_LT(Metres(h.at, route[h.turn - 1].at), kInnerTurnMetres + route[h.turn - 1].widening + kSlackMetres)
        << "turn " << h.turn;
  }
  EXPECT_EQ(toldTurns, turns);
  std::vector<SHORT> approached;
  for (const Heard& h : Of(EventRouteApproachingTurn)) {
    approached.push_back(h.turn);
    ASSERT_GE(h.turn, 1);
    const double d = Metres(h.at, route[h.turn - 1].at);
    const double widening = route[h.turn - 1].widening;
    EXPECT_GE(d, kInnerTurnMetres + widening - kSlackMetres) << "turn " << h.turn;
    EXPECT_LE(d, kOuterTurnMetres + widening + kSlackMetres) << "turn " << h.turn;
  }
  EXPECT_TRUE(std::is_sorted(approached.begin(), approached.end()));
  EXPECT_EQ(std::adjacent_find(approached.begin(), approached.end()), approached.end()) << "a turn told twice";
  // Every turn whose stretch before it is longer than the outer radius is
  // told approaching first.
  for (const SHORT t : turns) {
    if (Metres(route[t - 2].at, route[t - 1].at) < kOuterTurnMetres + 10.0) continue;
    EXPECT_NE(std::find(approached.begin(), approached.end(), t), approached.end()) << "turn " << t;
  }
  // After each turn but the last, continue straight before the next turn,
  // where the way to it is longer than its outer radius and a stretch of
  // walk (20 m, a quarter minute): a turn nearer is told approaching or
  // arrived near at once instead.
  for (std::size_t k = 0; k + 1 < arrived.size(); ++k) {
    double way = 0.0;
    for (SHORT i = arrived[k].turn; i < arrived[k + 1].turn; ++i) way += Metres(route[i - 1].at, route[i].at);
    if (way < kOuterTurnMetres + route[arrived[k + 1].turn - 1].widening + 20.0) continue;
    const auto between = std::count_if(heard_.begin(), heard_.end(), [&](const Heard& h) {
      return h.type == EventRouteContinueStraight && h.tick >= arrived[k].tick && h.tick <= arrived[k + 1].tick;
    });
    EXPECT_GE(between, 1) << "after turn " << arrived[k].turn;
  }
  ASSERT_EQ(Count(EventArrivedNearDestination), 1);
  const Heard arrival = Of(EventArrivedNearDestination).front();
  EXPECT_LT(Metres(arrival.at, route.back().at), kEndMetres + kSlackMetres);
  for (const Heard& h : heard_) EXPECT_LE(h.tick, arrival.tick) << "event " << h.type << " after the arrival";
  EXPECT_EQ(Count(EventRouteOffRoute), 0);
  EXPECT_EQ(Count(EventRouteWrongDirection), 0);
  EXPECT_EQ(Count(EventRouteSkippedPoints), 0);

  VARIANT_BOOL active = VARIANT_FALSE;
  ASSERT_EQ(engine_->RouteActive(&active), S_OK);
  EXPECT_EQ(active, VARIANT_TRUE);
  ASSERT_EQ(engine_->RouteClose(), S_OK);
  ASSERT_EQ(engine_->RouteActive(&active), S_OK);
  EXPECT_EQ(active, VARIANT_FALSE);
  EXPECT_EQ(engine_->m_pFollowedWaypoint, nullptr);
}

// While a route is followed the look-around runs only the checks the route
// options choose beside the route's guidance; the street, intersection and
// point-of-interest checks are all on in the settings. One walk along the
// same route per option, the look-around on from the first tick.
TEST_F(RouteFollowingOnTheDemoMaps, TheLookaroundWhileFollowingRunsWhatTheRouteOptionsChoose) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  struct Case {
    LookaroundRouteOptions options;
    bool intersections, pois;  // told; points of interest: may be told
  };
  const Case cases[] = {
      {LookaroundRouteOnly, false, false},
      {LookaroundRouteAndIntersectionsOnly, true, false},
      {LookaroundRouteAndPOIsOnly, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("route options " + std::to_string(static_cast<int>(c.options)));
    vov::LookaroundSettings look = engine_->m_pUtility->LookaroundSettings().Record();
    look.lookaroundEnabled = true;
    look.intersectionsEnabled = look.commercialPOIsEnabled = look.userPrivatePOIsEnabled = true;
    look.streetChangesEnabled = look.cityChangesEnabled = look.mapChangesEnabled = true;
    look.startDelayForLookaroundEvents = 0;
    look.routeOptions = c.options;
    ASSERT_EQ(engine_->m_pUtility->LookaroundSettings().SetRecord(look), S_OK);
    // Arriving ends the following: the route is made anew for each walk.
    const std::vector<RouteWaypoint> route = WalkAFaithfulRoute();
    ASSERT_FALSE(route.empty());
    SCOPED_TRACE(Names(heard_));
    // The walk is followed to its end whatever the look-around tells.
    ASSERT_EQ(Count(EventRouteStartFollowing), 1);
    ASSERT_EQ(Count(EventArrivedNearDestination), 1);
    const long from = Of(EventRouteStartFollowing).front().tick;
    const long to = Of(EventArrivedNearDestination).front().tick;
    const auto told = [&](EventType type) {
      return std::count_if(heard_.begin(), heard_.end(),
                           [&](const Heard& h) { return h.type == type && h.tick > from && h.tick < to; });
    };
    EXPECT_EQ(told(EventLookaroundIntersections) > 0, c.intersections);
    // Points of interest near this route are too few to be sure of one.
    if (!c.pois) {
      EXPECT_EQ(told(EventLookaroundPOIs), 0);
    }
    // Street, city and map changes are the custom look-around's alone.
    EXPECT_EQ(told(EventLookaroundStreetChanges), 0);
    EXPECT_EQ(told(EventLookaroundCityChanges), 0);
    EXPECT_EQ(told(EventLookaroundMapChanges), 0);
  }
}

// Driving: the radii grow with the speed; the turns are still told once,
// in order, and the arrival once.
TEST_F(RouteFollowingOnTheDemoMaps, ADriveTellsEachTurnOnceAndTheArrival) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  std::size_t pair = 0;
  const std::vector<RouteWaypoint> route = PickRoute(RouteTypeVehicle, pair, 800.0, 3000.0, 2);
  ASSERT_FALSE(route.empty());
  Noise noise(11);
  Replay(Walk(Line(route), 10.0, noise, 3.0), false);
  SCOPED_TRACE(Names(heard_));
  EXPECT_EQ(Count(EventRouteStartFollowing), 1);
  std::vector<SHORT> told;
  for (const Heard& h : Of(EventRouteArrivedNearTurn)) told.push_back(h.turn);
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(std::adjacent_find(told.begin(), told.end()), told.end());
  EXPECT_GE(told.size(), 1u);
  EXPECT_EQ(Count(EventArrivedNearDestination), 1);
  EXPECT_EQ(Count(EventRouteWrongDirection), 0);
}

// The user's progress questions along a faithful walk and a faithful
// drive, asked after every tick: percent complete from low to high and not
// going back, an arrival time always stated and not growing, the current
// waypoint never going back.
TEST_F(RouteFollowingOnTheDemoMaps, ProgressAnswersAlongAFaithfulWalkAndDrive) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  std::size_t pair = 0;
  const std::vector<RouteWaypoint> walked = PickRoute(RouteTypePedestrian, pair, 400.0, 900.0, 3);
  ASSERT_FALSE(walked.empty());
  Noise noise(13);
  const std::vector<ProgressAnswer> walking = ReplayAsking(Walk(Line(walked), 1.4, noise, 2.0), true);
  CheckProgress("walk", walking, walked, 1.4);
  ASSERT_EQ(engine_->RouteClose(), S_OK);

  pair = 0;
  const std::vector<RouteWaypoint> driven = PickRoute(RouteTypeVehicle, pair, 800.0, 3000.0, 2);
  ASSERT_FALSE(driven.empty());
  const std::vector<ProgressAnswer> driving = ReplayAsking(Walk(Line(driven), 10.0, noise, 3.0), true);
  CheckProgress("drive", driving, driven, 10.0);
}

// Degrees between two headings, 0..180.
double Apart(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

// Metres of the first `within` metres of a street walk along which the
// walker heads more than 45 degrees off the straight line to the waypoint
// the leg goes to: where the street bends between two waypoints.
double MetresOffTheStraightLine(const std::vector<Degrees>& line, const std::vector<RouteWaypoint>& route,
                                double within) {
  double off = 0.0, walked = 0.0;
  std::size_t next = 1;
  for (std::size_t i = 0; i + 1 < line.size() && walked < within && next < route.size(); ++i) {
    const double length = Metres(line[i], line[i + 1]);
    if (length > 0.0 && Apart(Bearing(line[i], line[i + 1]), Bearing(line[i], route[next].at)) > 45.0 &&
        Metres(line[i], route[next].at) > 10.0) {
      off += length;
    }
    walked += length;
    while (next < route.size() && Metres(line[i + 1], route[next].at) < 2.0) ++next;
  }
  return off;
}

// Walks on streets that bend between two waypoints, following the route
// along the extract's ways: nobody is told they go the wrong way, left the
// route or skipped a waypoint. The walks are the first routes whose street
// bends off the straight line to the next waypoint for 15 metres or more
// within the first 150 metres (where the start-of-route checks run).
// Checks that judged the way by the straight line to the waypoint told 10 of
// 20 such walks they went the wrong way, 3 that they left the route and 1
// that it skipped a waypoint.
TEST_F(RouteFollowingOnTheDemoMaps, FollowingABendingStreetIsNeverToldAsTheWrongWay) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  ASSERT_TRUE(WalkingGraph().ok()) << WalkingGraph().error();
  constexpr std::size_t kWalks = 20;
  constexpr double kWalkMetres = 180.0;
  std::size_t pair = 0, walks = 0, tried = 0;
  long wrongWay = 0, offRoute = 0, skipped = 0;
  std::string heardWrongWay;
  while (walks < kWalks && tried < 400) {
    const std::vector<RouteWaypoint> route = PickRoute(RouteTypePedestrian, pair, 300.0, 1500.0, 1);
    if (route.empty()) break;
    ++tried;
    const std::vector<Degrees> line = StreetLine(route);
    if (line.empty() || MetresOffTheStraightLine(line, route, 150.0) < 15.0) continue;
    ++walks;
    Noise noise(static_cast<unsigned>(walks + 300));
    Replay(Walk(line, 1.4, noise, 2.0, 10, kWalkMetres), true);
    SCOPED_TRACE("walk " + std::to_string(walks) + ": " + Names(heard_));
    EXPECT_EQ(Count(EventRouteStartFollowing), 1);
    EXPECT_EQ(Count(EventRouteOffRoute), 0);
    EXPECT_EQ(Count(EventRouteSkippedPoints), 0);
    wrongWay += Count(EventRouteWrongDirection) > 0;
    offRoute += Count(EventRouteOffRoute) > 0;
    skipped += Count(EventRouteSkippedPoints) > 0;
    if (Count(EventRouteWrongDirection) > 0) heardWrongWay += " " + std::to_string(walks);
  }
  std::printf("[ figures  ] %zu bending walks of %zu routes tried: %ld heard the wrong way (walks%s), %ld off route, "
              "%ld skipped points\n",
              walks, tried, wrongWay, heardWrongWay.c_str(), offRoute, skipped);
  EXPECT_EQ(walks, kWalks);
  EXPECT_EQ(wrongWay, 0);
}

// A turn that follows the one before within its inner radius is told, as
// the walker comes near it while still before the turn before, as the route
// turns there: seen from the street into it, not from the walker's heading
// on the street before. The side is the route's own: the street leaving the
// turn against the street coming into it; only the first clause of the text
// is read (the look-ahead to the next turn follows ", then").
TEST_F(RouteFollowingOnTheDemoMaps, ATurnCloseAfterAnotherIsToldAsTheRouteTurns) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  std::size_t pair = 0, close = 0, wrong = 0;
  std::string heardWrong;
  constexpr double kWalkMetres = 350.0;
  for (std::size_t r = 0; r < kSurveyRoutes; ++r) {
    const std::vector<RouteWaypoint> route = PickRoute(RouteTypePedestrian, pair, 300.0, 1500.0, 1);
    if (route.empty()) break;
    Noise noise(static_cast<unsigned>(r + 1));
    Replay(Walk(Line(route), 1.4, noise, 2.0, 4, kWalkMetres), false);
    for (const Heard& h : Of(EventRouteArrivedNearTurn)) {
      if (h.turn < 3) continue;
      const RouteWaypoint& turn = route[static_cast<std::size_t>(h.turn - 1)];
      const RouteWaypoint& before = route[static_cast<std::size_t>(h.turn - 2)];
      if (!before.turn || Metres(before.at, turn.at) > kInnerTurnMetres || turn.forward < 0 || turn.reverse < 0) {
        continue;
      }
      // Told while the walker is still nearer the turn before.
      if (Metres(h.at, before.at) > Metres(h.at, turn.at)) continue;
      double bend = std::fmod(turn.forward - (turn.reverse + 180.0) + 720.0, 360.0);
      if (bend > 180.0) bend -= 360.0;
      if (std::fabs(bend) < 60.0 || std::fabs(bend) > 150.0) continue;
      ++close;
      const std::string text = Utf8(h.text);
      const std::string first = text.substr(0, text.find(", then"));
      const bool right = first.find("right") != std::string::npos, left = first.find("left") != std::string::npos;
      if (bend > 0.0 ? (!right || left) : (!left || right)) {
        ++wrong;
        heardWrong += "\n  turn " + std::to_string(h.turn) + " bends " + std::to_string(static_cast<int>(bend)) +
                      ": \"" + text + "\"";
      }
    }
  }
  std::printf("[ figures  ] %zu turns close after another told before the walker passed the one before, %zu told "
              "against the route's turn\n",
              close, wrong);
  EXPECT_EQ(wrong, 0u) << heardWrong;
  EXPECT_GT(close, 0u);
}

// Leaving the route sideways by far more than the off-route distance: told
// once.
TEST_F(RouteFollowingOnTheDemoMaps, LeavingTheRouteIsToldOnce) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  std::size_t pair = 0;
  const std::vector<RouteWaypoint> route = PickRoute(RouteTypePedestrian, pair, 400.0, 900.0, 1);
  ASSERT_FALSE(route.empty());
  // Along the route for 120 m, then 150 m straight away from it.
  std::vector<Degrees> line;
  double walked = 0.0;
  line.push_back(route[0].at);
  for (std::size_t i = 1; i < route.size(); ++i) {
    const double leg = Metres(route[i - 1].at, route[i].at);
    if (walked + leg >= 120.0) {
      const double course = Bearing(route[i - 1].at, route[i].at);
      const Degrees leave = Moved(route[i - 1].at, course, 120.0 - walked);
      line.push_back(leave);
      line.push_back(Moved(leave, course + 90.0, 150.0));
      break;
    }
    walked += leg;
    line.push_back(route[i].at);
  }
  Noise noise(3);
  Replay(Walk(line, 1.4, noise, 1.5), true);
  SCOPED_TRACE(Names(heard_));
  EXPECT_EQ(Count(EventRouteOffRoute), 1);
  EXPECT_EQ(Count(EventArrivedNearDestination), 0);
}

// Walking away from the route at the start: the wrong direction is told once,
// after the start delay.
TEST_F(RouteFollowingOnTheDemoMaps, StartingTheWrongWayIsToldAfterTheDelay) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  std::size_t pair = 0;
  // A route whose first waypoint after the start is its first turn: walking
  // away from it heads for no other waypoint of the route.
  std::vector<RouteWaypoint> route;
  for (int attempt = 0; attempt < 40 && (route.size() < 3 || !route[1].turn); ++attempt) {
    route = PickRoute(RouteTypePedestrian, pair, 300.0, 900.0, 1);
  }
  ASSERT_TRUE(route.size() >= 3 && route[1].turn);
  const double away = Bearing(route[1].at, route[0].at);
  const std::vector<Degrees> line = {route[0].at, Moved(route[0].at, away, 60.0)};
  Noise noise(5);
  Replay(Walk(line, 1.4, noise, 1.0), true);
  SCOPED_TRACE(Names(heard_));
  ASSERT_EQ(Count(EventRouteWrongDirection), 1);
  const long started = Of(EventRouteStartFollowing).front().tick;
  EXPECT_GE(Of(EventRouteWrongDirection).front().tick, started + 5);
}

// Walking back against the route from its start (60 metres straight on from
// the first waypoint beyond the street by the door, through the start) on
// the first six routes of the sideways detours, whatever the first leg: the
// wrong way is told once, after the start delay, and neither off the route
// nor skipped points before it.
TEST_F(RouteFollowingOnTheDemoMaps, WalkingBackFromTheStartIsToldTheWrongWay) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  std::size_t pair = 0;
  for (std::size_t r = 1; r <= 6; ++r) {
    const std::vector<RouteWaypoint> route = PickRoute(RouteTypePedestrian, pair, 300.0, 1500.0, 1);
    ASSERT_GE(route.size(), 2u);
    SCOPED_TRACE("route " + std::to_string(r) + ", first leg " +
                 std::to_string(static_cast<int>(Metres(route[0].at, route[1].at))) + " m");
    // Away from the first waypoint beyond the few metres from the door to
    // the street.
    std::size_t k = 1;
    while (k + 1 < route.size() && Metres(route[0].at, route[k].at) < 30.0) ++k;
    const double back = Bearing(route[k].at, route[0].at);
    Noise noise(static_cast<unsigned>(r + 700));
    Replay(Walk({route[0].at, Moved(route[0].at, back, 60.0)}, 1.4, noise, 1.0, 10), true);
    SCOPED_TRACE(Names(heard_));
    ASSERT_EQ(Count(EventRouteWrongDirection), 1);
    const long started = Of(EventRouteStartFollowing).front().tick;
    const long told = Of(EventRouteWrongDirection).front().tick;
    EXPECT_GE(told, started + 5);
    for (const Heard& h : heard_) {
      if (h.tick < told) {
        EXPECT_NE(h.type, EventRouteOffRoute);
        EXPECT_NE(h.type, EventRouteSkippedPoints);
      }
    }
  }
}

// Cutting a corner far from the turn: the waypoints left behind are told
// once, not at every tick of the walk on.
TEST_F(RouteFollowingOnTheDemoMaps, CuttingACornerTellsSkippedPointsOnce) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  std::size_t pair = 0, corner = 0;
  const std::vector<RouteWaypoint> route = PickCorner(pair, corner);
  ASSERT_NE(corner, 0u);
  const Degrees before = Moved(route[corner].at, Bearing(route[corner].at, route[corner - 1].at), 110.0);
  const Degrees after = Moved(route[corner].at, Bearing(route[corner].at, route[corner + 1].at), 110.0);
  std::vector<Degrees> line(1, route[0].at);
  for (std::size_t i = 1; i < corner; ++i) line.push_back(route[i].at);
  line.push_back(before);
  line.push_back(after);
  for (std::size_t i = corner + 1; i < route.size(); ++i) line.push_back(route[i].at);
  Noise noise(9);
  Replay(Walk(line, 1.4, noise, 1.0), true);
  SCOPED_TRACE(Names(heard_));
  EXPECT_EQ(Count(EventRouteSkippedPoints), 1);
}

// Metres from `at` to the nearest point of the polyline.
double MetresFromLine(const std::vector<Degrees>& line, Degrees at) {
  double best = 1e18;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    // Flat metres about `at`: x east, y north.
    const double scale = kMetresPerDegree * std::cos(at.latitude * kPi / 180.0);
    const double ax = (line[i].longitude - at.longitude) * scale;
    const double ay = (line[i].latitude - at.latitude) * kMetresPerDegree;
    const double bx = (line[i + 1].longitude - at.longitude) * scale;
    const double by = (line[i + 1].latitude - at.latitude) * kMetresPerDegree;
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0.0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0.0;
    best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
  }
  if (line.size() == 1) best = Metres(line.front(), at);
  return best;
}

// The point `metres` along the polyline (its end beyond).
Degrees AtAlong(const std::vector<Degrees>& line, double metres) {
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const double length = Metres(line[i], line[i + 1]);
    if (metres <= length && length > 0.0) {
      const double t = metres / length;
      return {line[i].latitude + t * (line[i + 1].latitude - line[i].latitude),
              line[i].longitude + t * (line[i + 1].longitude - line[i].longitude)};
    }
    metres -= length;
  }
  return line.back();
}

// Leaving the route sideways after its first 100 metres, 150 metres away
// to the left or to the right of the way it heads there: no waypoint is told
// skipped before off the route, however near a bend the walker leaves, nor
// anywhere away from the route's line; off the route is told soon after the
// walker is clearly beyond the off-route distance (150 feet) from that line.
// The last row cuts a corner instead and walks on along the route beyond it:
// that is told as waypoints skipped, once, back beside the route.
// Checks that counted the turn told arrived near as skipped told one of these
// detours it skipped a waypoint before it was off the route (leaving just
// before the turn, across the next stretch); checks that took the nearest
// waypoint alone told two more while 39 and 56 metres from the route; and
// an off-route check held back by the street's name far from the route, or
// measuring from a place long behind, told three off the route late or never.
TEST_F(RouteFollowingOnTheDemoMaps, LeavingTheRouteSidewaysIsToldOffRouteNotSkipped) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  constexpr double kOffRouteMetres = 150 / kFeetPerMetre;
  constexpr double kNoiseMetres = 2.0;
  // Clearly beyond: the engine measures from where the walker was last
  // nearer the waypoint ahead along the route, which a leave toward the
  // inside of a bend and the fixes' noise put a few metres off the line.
  constexpr double kClearlyBeyondMetres = kOffRouteMetres + 10.0;
  // Off the route is read every third tick: told within this many ticks
  // (21 metres of walk) of the walker being clearly beyond.
  constexpr long kToldWithinTicks = 15;
  // Back on the route: within a wide street and the fixes' noise of its line.
  constexpr double kBackOnRouteMetres = 20.0;
  enum class Way { kLeft, kRight, kCutCorner };
  struct Row {
    std::size_t route;  // the n-th walking route picked, from 1
    Way way;
  };
  std::vector<Row> rows;
  for (std::size_t r = 1; r <= 12; ++r) {
    rows.push_back({r, Way::kLeft});
    rows.push_back({r, Way::kRight});
  }
  rows.push_back({0, Way::kCutCorner});

  std::vector<std::size_t> pairs;  // the pair each route was found at
  std::size_t skippedFirst = 0, skippedAway = 0, clearlyBeyond = 0, toldLate = 0;
  for (const Row& row : rows) {
    const std::string name = row.way == Way::kCutCorner ? std::string("corner cut")
                             : "route " + std::to_string(row.route) + (row.way == Way::kLeft ? " left" : " right");
    SCOPED_TRACE(name);
    std::vector<RouteWaypoint> route;
    std::vector<Degrees> walk;
    std::vector<Degrees> beyondCorner;  // the route from where the cut rejoins it
    if (row.way == Way::kCutCorner) {
      std::size_t pair = 0, corner = 0;
      route = PickCorner(pair, corner);
      ASSERT_NE(corner, 0u);
      const Degrees before = Moved(route[corner].at, Bearing(route[corner].at, route[corner - 1].at), 110.0);
      const Degrees after = Moved(route[corner].at, Bearing(route[corner].at, route[corner + 1].at), 110.0);
      for (std::size_t i = 0; i < corner; ++i) walk.push_back(route[i].at);
      walk.push_back(before);
      walk.push_back(after);
      walk.push_back(route[corner + 1].at);
      beyondCorner = {after, route[corner + 1].at};
    } else {
      while (pairs.size() < row.route) {
        std::size_t pair = pairs.empty() ? 0 : pairs.back() + 1;
        ASSERT_FALSE(PickRoute(RouteTypePedestrian, pair, 300.0, 1500.0, 1).empty());
        pairs.push_back(pair - 1);
      }
      std::size_t pair = pairs[row.route - 1];
      route = PickRoute(RouteTypePedestrian, pair, 300.0, 1500.0, 1);
      ASSERT_FALSE(route.empty());
      walk.push_back(route[0].at);
      double walked = 0.0;
      for (std::size_t i = 1; i < route.size(); ++i) {
        const double leg = Metres(route[i - 1].at, route[i].at);
        if (walked + leg >= 100.0) {
          const double course = Bearing(route[i - 1].at, route[i].at);
          const Degrees leave = Moved(route[i - 1].at, course, 100.0 - walked);
          walk.push_back(leave);
          walk.push_back(Moved(leave, course + (row.way == Way::kLeft ? -90.0 : 90.0), 150.0));
          break;
        }
        walked += leg;
        walk.push_back(route[i].at);
      }
      ASSERT_GE(walk.size(), 3u) << "the route is longer than 100 metres";
    }
    const std::vector<Degrees> line = Line(route);
    // The first tick after which the engine's fix lies clearly beyond the
    // off-route distance from the route's line.
    long beyond = -1;
    Noise noise(static_cast<unsigned>(row.route * 2 + (row.way == Way::kRight ? 1 : 0) + 500));
    Replay(Walk(walk, 1.4, noise, kNoiseMetres, 10), true, [&] {
      Degrees at;
      {
        std::lock_guard<std::recursive_mutex> hold(engine_->m_pGPS->Lock());
        engine_->m_pGPS->Location()->GetLatitude(&at.latitude);
        engine_->m_pGPS->Location()->GetLongitude(&at.longitude);
      }
      if (beyond < 0 && MetresFromLine(line, at) > kClearlyBeyondMetres) beyond = tick_;
    });
    SCOPED_TRACE(Names(heard_));
    const std::vector<Heard> skipped = Of(EventRouteSkippedPoints);
    const std::vector<Heard> off = Of(EventRouteOffRoute);
    if (row.way == Way::kCutCorner) {
      ASSERT_EQ(skipped.size(), 1u);
      EXPECT_LT(MetresFromLine(beyondCorner, skipped.front().at), kBackOnRouteMetres) << "told back on the route";
      continue;
    }
    const bool first = !skipped.empty() && (off.empty() || skipped.front().tick < off.front().tick);
    skippedFirst += first;
    EXPECT_FALSE(first) << "skipped told before off the route";
    for (const Heard& h : skipped) {
      const double away = MetresFromLine(line, h.at);
      skippedAway += away > kBackOnRouteMetres;
      EXPECT_LE(away, kBackOnRouteMetres) << "skipped told away from the route, tick " << h.tick;
    }
    if (beyond < 0) continue;  // the detour stays near another stretch
    ++clearlyBeyond;
    EXPECT_EQ(off.size(), 1u) << "the walker went beyond the off-route distance at tick " << beyond;
    const bool late = off.empty() || off.front().tick > beyond + kToldWithinTicks;
    toldLate += late;
    EXPECT_FALSE(late) << "off the route told at tick " << (off.empty() ? -1 : off.front().tick)
                       << ", the walker beyond at tick " << beyond;
  }
  std::printf("[ figures  ] %zu detours sideways: %zu heard skipped points before off the route, %zu skipped points "
              "away from it; %zu went clearly beyond the off-route distance, %zu of them heard off the route late or "
              "never\n",
              rows.size() - 1, skippedFirst, skippedAway, clearlyBeyond, toldLate);
}

// The fixture's faithful walks, from the door at the start to the door at
// the end along the straight lines between the route's waypoints, a fix a
// second with 2 metres of noise: nobody is told they go the wrong way or
// skipped a waypoint, and the arrival is told; where the lines keep to the
// streets (within 15 metres of the extract's ways from the second waypoint
// on), nobody is told they left the route either. The routes are the
// twelve of the sideways detours and the first twelve of 400 to 900 metres
// with three turns or more, each walked with three seeds of noise.
// Where a route's first leg goes further along the streets than straight
// from the door (207 metres against 122), the map engine measures the way
// left straight at the door, away from the street, and along the street a
// few fixes on: a check that counted the growth as far as the walker moved,
// whichever way, told 4 of these walks (one route every seed, one once) they
// went the wrong way 16 ticks after the start. Lines that stray 90 to 140
// metres from the streets are told off the route (6 walks, two routes).
TEST_F(RouteFollowingOnTheDemoMaps, AFaithfulWalkIsNeverToldTheWrongWay) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  struct Pick {
    double minimum, maximum;
    std::size_t turns;
  };
  const Pick picks[] = {{300.0, 1500.0, 1}, {400.0, 900.0, 3}};
  constexpr std::size_t kRoutesEach = 12;
  // Within a wide street and the fixes' noise of the line along the ways.
  constexpr double kNearStreetMetres = 15.0;
  // The pair each route was found at, and how it was picked.
  std::vector<std::pair<std::size_t, Pick>> found;
  for (const Pick& p : picks) {
    std::size_t pair = 0;
    for (std::size_t r = 0; r < kRoutesEach; ++r) {
      ASSERT_FALSE(PickRoute(RouteTypePedestrian, pair, p.minimum, p.maximum, p.turns).empty());
      const bool seen = std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.first == pair - 1; });
      if (!seen) found.emplace_back(pair - 1, p);
    }
  }
  std::size_t walks = 0, onStreets = 0;
  long wrongWay = 0, offRoute = 0, skipped = 0;
  std::string heardAny;
  for (std::size_t r = 0; r < found.size(); ++r) {
    for (const unsigned seed : {7u, static_cast<unsigned>(2 * r + 500), static_cast<unsigned>(2 * r + 501)}) {
      // Arriving ends the following: the route is made anew for each walk.
      std::size_t pair = found[r].first;
      const Pick& p = found[r].second;
      const std::vector<RouteWaypoint> route = PickRoute(RouteTypePedestrian, pair, p.minimum, p.maximum, p.turns);
      ASSERT_FALSE(route.empty());
      const std::vector<Degrees> line = Line(route);
      const std::vector<Degrees> streets = StreetLine(route);
      if (getenv("OFFDBG") && found[r].first == 49 && seed == 7) { for (const auto& w : route) std::fprintf(stderr, "WP %d %.6f %.6f turn=%d along=%.1f\n", w.index, w.at.latitude, w.at.longitude, (int)w.turn, w.along); for (const auto& d : streets) std::fprintf(stderr, "ST %.6f %.6f\n", d.latitude, d.longitude); }
      bool keepsToStreets = !streets.empty();
      for (double walked = 0.0; keepsToStreets && walked < Length(route); walked += 5.0) {
        keepsToStreets = MetresFromLine(streets, AtAlong(line, walked)) <= kNearStreetMetres;
      }
      ++walks;
      onStreets += keepsToStreets;
      const std::string name = "route at pair " + std::to_string(found[r].first) + " seed " + std::to_string(seed);
      Noise noise(seed);
      Replay(Walk(line, 1.4, noise, 2.0, 10), true);
      SCOPED_TRACE(name + ": " + Names(heard_));
      EXPECT_EQ(Count(EventRouteStartFollowing), 1);
      EXPECT_EQ(Count(EventRouteWrongDirection), 0);
      EXPECT_EQ(Count(EventRouteSkippedPoints), 0);
      if (keepsToStreets) {
        EXPECT_EQ(Count(EventRouteOffRoute), 0);
      }
      EXPECT_EQ(Count(EventArrivedNearDestination), 1);
      wrongWay += Count(EventRouteWrongDirection) > 0;
      offRoute += Count(EventRouteOffRoute) > 0;
      skipped += Count(EventRouteSkippedPoints) > 0;
      if (Count(EventRouteWrongDirection) + Count(EventRouteOffRoute) + Count(EventRouteSkippedPoints) > 0) {
        heardAny += " (" + name + (keepsToStreets ? "" : ", off the streets") + ")";
      }
    }
  }
  std::printf("[ figures  ] %zu faithful walks of %zu routes (%zu keeping to the streets): %ld heard the wrong way, "
              "%ld off route, %ld skipped points%s\n",
              walks, found.size(), onStreets, wrongWay, offRoute, skipped, heardAny.c_str());
  EXPECT_EQ(walks, 3 * found.size());
}

// The survey: many routes, each walked for its first stretch; the share of
// turns told approaching before the user reached them, and the distances.
// Each turn is told once per kind: no continue straight just before the
// next turn is told, nor one leading to the turn just told.
TEST_F(RouteFollowingOnTheDemoMaps, SurveyOfTurnsToldBeforeTheUserReachesThem) {
  ASSERT_NO_FATAL_FAILURE(StartEngine());
  const auto began = std::chrono::steady_clock::now();
  std::size_t pair = 0, routes = 0, turns = 0, toldBefore = 0, arrivedNear = 0, toldFromBeyond = 0, toldLate = 0;
  std::size_t continuedThenTurned = 0, continuedToPassed = 0;
  std::vector<double> distances, widenings;
  constexpr double kWalkMetres = 350.0;
  for (std::size_t r = 0; r < kSurveyRoutes; ++r) {
    const std::vector<RouteWaypoint> route = PickRoute(RouteTypePedestrian, pair, 150.0, 2500.0, 1);
    if (route.empty()) break;
    ++routes;
    Noise noise(static_cast<unsigned>(r + 100));
    Replay(Walk(Line(route), 1.4, noise, 2.0, 4, kWalkMetres), false);
    // The turns the walk went past.
    double along = 0.0;
    Degrees lastTurn = route.front().at;
    for (std::size_t i = 1; i < route.size(); ++i) {
      along += Metres(route[i - 1].at, route[i].at);
      if (along > kWalkMetres - 5.0) break;
      if (!route[i].turn) continue;
      ++turns;
      // Walked from the turn before (or the start) from beyond the outer
      // radius: told as the walker comes inside it, a tick or two later at
      // most (1.4 metres a tick, 2 metres of noise either way).
      const bool fromBeyond = Metres(lastTurn, route[i].at) > kOuterTurnMetres + route[i].widening + 15.0;
      lastTurn = route[i].at;
      for (const Heard& h : Of(EventRouteApproachingTurn)) {
        if (h.turn != route[i].index) continue;
        ++toldBefore;
        distances.push_back(Metres(h.at, route[i].at));
        widenings.push_back(route[i].widening);
        if (fromBeyond) {
          ++toldFromBeyond;
          toldLate += distances.back() < kOuterTurnMetres + route[i].widening - kEnteringMetres;
        }
      }
      for (const Heard& h : Of(EventRouteArrivedNearTurn)) arrivedNear += h.turn == route[i].index;
    }
    // A continue straight with the next turn told a few ticks (a few metres)
    // later says nothing the turn's own announcement does not.
    constexpr long kSoonTicks = 5;
    for (const Heard& c : Of(EventRouteContinueStraight)) {
      // The waypoint it leads to lies beyond the turn last told arrived near.
      const std::string text = platform::Utf16ToUtf8(c.text);
      const std::size_t w = text.find("waypoint ");
      const int named = w == std::string::npos ? -1 : std::atoi(text.c_str() + w + 9);
      SHORT lastArrived = -1;
      for (const Heard& h : heard_)
        if (h.type == EventRouteArrivedNearTurn && h.tick <= c.tick) lastArrived = h.turn;
      if (named != -1 && named <= lastArrived) {
        ++continuedToPassed;
        std::printf("  route %zu: continue straight at tick %ld to waypoint %d after turn %d: \"%s\"\n", r, c.tick,
                    named, lastArrived, text.c_str());
      }
      for (const Heard& h : heard_) {
        const bool turn = h.type == EventRouteApproachingTurn || h.type == EventRouteArrivedNearTurn;
        if (turn && h.tick > c.tick && h.tick <= c.tick + kSoonTicks) {
          ++continuedThenTurned;
          std::printf("  route %zu: continue straight at tick %ld, turn %d told at tick %ld\n", r, c.tick, h.turn,
                      h.tick);
          break;
        }
      }
    }
    EXPECT_LE(Count(EventRouteStartFollowing), 1);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  for (std::size_t k = 0; k < distances.size(); ++k) {
    EXPECT_GE(distances[k], kInnerTurnMetres + widenings[k] - kSlackMetres);
    EXPECT_LE(distances[k], kOuterTurnMetres + widenings[k] + kSlackMetres);
  }
  std::sort(distances.begin(), distances.end());
  const double share = turns == 0 ? 0.0 : 100.0 * toldBefore / turns;
  const auto at = [&](double q) { return distances.empty() ? 0.0 : distances[static_cast<std::size_t>(q * (distances.size() - 1))]; };
  std::printf("[ figures  ] %zu routes, %zu turns passed: %zu told approaching (%.1f%%), %zu arrived near; "
              "distances told (m) min %.1f median %.1f max %.1f; %.1f s\n",
              routes, turns, toldBefore, share, arrivedNear, at(0.0), at(0.5), at(1.0), seconds);
  std::printf("[ figures  ] %zu told after walking in from beyond the outer radius, %zu of them more than %.0f m "
              "inside it\n",
              toldFromBeyond, toldLate, kEnteringMetres);
  std::printf("[ figures  ] %zu continue straight told just before the next turn, %zu to a waypoint not beyond the "
              "turn told\n",
              continuedThenTurned, continuedToPassed);
  ASSERT_GT(turns, 50u);
  EXPECT_EQ(continuedThenTurned, 0u);
  EXPECT_EQ(continuedToPassed, 0u);
  EXPECT_GE(share, kFloorToldBefore);
  ASSERT_GT(toldFromBeyond, 20u);
  EXPECT_EQ(toldLate, 0u);
}

}  // namespace
}  // namespace enginetest

namespace enginetest {
namespace {

// The following operations on an engine not started, and with null results:
// a refusal or an answer, never a crash, and nothing written through a null
// pointer.
TEST_F(DemoMapsTest, FollowingOperationsBeforeStartAndWithNullResults) {
  MakeEngine();
  BSTR text = nullptr;
  VARIANT_BOOL following = VARIANT_TRUE;
  EXPECT_EQ(engine_->RouteFollow(nullptr, &following), E_POINTER);
  EXPECT_EQ(following, VARIANT_TRUE) << "nothing is done when a result pointer is null";
  EXPECT_EQ(engine_->RouteFollow(&text, nullptr), E_POINTER);
  EXPECT_EQ(engine_->RouteFollow(&text, &following), S_OK);
  EXPECT_EQ(following, VARIANT_FALSE);
  EXPECT_FALSE(com::BstrView(text).empty()) << "no route: the user hears why";
  SysFreeString(text);
  VARIANT_BOOL active = VARIANT_TRUE;
  EXPECT_EQ(engine_->RouteActive(nullptr), E_POINTER);
  EXPECT_EQ(engine_->RouteActive(&active), S_OK);
  EXPECT_EQ(active, VARIANT_FALSE);
  ILocationObject* here = nullptr;
  ASSERT_EQ(CLocationObject::CreateInstance(&here), S_OK);
  here->SetLatitude(53.5578);
  here->SetLongitude(13.2610);
  IWaypointObject* waypoint = nullptr;
  EXPECT_EQ(engine_->RouteSetCurrentToNextWaypointNearestLocation(here, nullptr), E_POINTER);
  EXPECT_EQ(engine_->RouteSetCurrentToNextWaypointNearestLocation(nullptr, &waypoint), E_POINTER);
  EXPECT_EQ(engine_->RouteSetCurrentToNextWaypointNearestLocation(here, &waypoint), S_FALSE);
  EXPECT_EQ(waypoint, nullptr);
  here->Release();
}

}  // namespace
}  // namespace enginetest
