// A blind walker's trip through the engine's interface on the demo maps,
// every step held against the OpenStreetMap extract the maps are made of,
// read on its own with libosmium. The walker is on the demo walk (replayed as
// the receiver) and asks where am I; types a city, a street and a house
// number; takes the address found as the destination and asks where it is;
// asks for a walking route there and walks it (a receiver trace written along
// the route), hearing the guidance; keeps the destination as a favorite and
// finds it again after the engine was stopped and started. What the walker
// hears is printed once, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <queue>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/ValueObjects.h"
#include "engine/routes/RouteObject.h"
#include "platform/com/variant_array.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/engine/support/nmea_trace.h"
#include "tests/engine/support/walk_trace.h"
#include "tests/mapengine/format/route/OsmStreetGraph.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tests/support/osm_streets.h"

namespace enginetest {
namespace {

// The trip: the walker has walked this many seconds of the demo walk, then
// looks for this address (a node of the extract, the only one of its street
// and number).
constexpr long kWalkSeconds = 180;
constexpr char kCity[] = "Neubrandenburg";
constexpr char kStreet[] = "Wartlaustraße";
constexpr char kTypedStreet[] = "wartl";
constexpr int kNumber = 10;

// The map engine places a house number on its street, spread along the
// street's piece by its address range, not at the address node itself: the
// address found lies on the street within this many metres of where the
// node meets the street (5.5 m measured for the trip's address).
constexpr double kAlongStreetMetres = 8.0;
// The radii of the default settings on foot, in metres: a turn is told
// approaching from 250 feet and arrived near inside 125 feet, the arrival
// inside 62 feet of the end; a metre more for the engine's sphere.
constexpr double kApproachMetres = 250 / 3.2808399;
constexpr double kNearTurnMetres = 125 / 3.2808399;
constexpr double kArrivalMetres = 62 / 3.2808399;
constexpr double kSlackMetres = 1.0;

// ---- the extract ----

// A point on the walking graph of the extract: on the way between two nodes,
// `along` metres from the first.
struct OnWay {
  int from = -1;
  int to = -1;
  double along = 0.0;
  double length = 0.0;
  double metres = std::numeric_limits<double>::infinity();  // from the point asked about
};

// The extract's walkable ways as the route-format tests read them, and the
// searches the trip's checks need over them.
class WalkingWays {
 public:
  explicit WalkingWays(const routetest::OsmStreetGraph& graph) : graph_(graph) {}

  // The nearest point of a walkable way to `at`.
  OnWay Nearest(Degrees at) const {
    OnWay best;
    const auto& nodes = graph_.nodes();
    for (int a = 0; a < static_cast<int>(nodes.size()); ++a) {
      for (const auto& arc : graph_.Arcs(routetest::TravelMode::kWalking, a)) {
        if (arc.to < a) continue;  // each way piece once
        const auto [ax, ay] = Flat(at, Of(a));
        const auto [bx, by] = Flat(at, Of(arc.to));
        const double dx = bx - ax, dy = by - ay;
        const double length2 = dx * dx + dy * dy;
        const double t = length2 > 0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0.0;
        const double d = std::hypot(ax + t * dx, ay + t * dy);
        if (d < best.metres) best = {a, arc.to, t * std::sqrt(length2), std::sqrt(length2), d};
      }
    }
    return best;
  }

  // The shortest walk along the ways between the ways' nearest points to two
  // positions; empty when the ways do not join them.
  std::optional<double> WalkMetres(Degrees from, Degrees to) const {
    const OnWay a = Nearest(from);
    const OnWay b = Nearest(to);
    if (a.from < 0 || b.from < 0) return std::nullopt;
    double best = std::numeric_limits<double>::infinity();
    if (a.from == b.from && a.to == b.to) best = std::fabs(a.along - b.along);
    const auto& nodes = graph_.nodes();
    std::vector<double> cost(nodes.size(), std::numeric_limits<double>::infinity());
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> open;
    const auto seed = [&](int node, double metres) {
      if (metres < cost[static_cast<std::size_t>(node)]) {
        cost[static_cast<std::size_t>(node)] = metres;
        open.emplace(metres, node);
      }
    };
    seed(a.from, a.along);
    seed(a.to, a.length - a.along);
    while (!open.empty()) {
      const auto [d, n] = open.top();
      open.pop();
      if (d >= best) break;
      if (d > cost[static_cast<std::size_t>(n)]) continue;
      if (n == b.from) best = std::min(best, d + b.along);
      if (n == b.to) best = std::min(best, d + b.length - b.along);
      for (const auto& arc : graph_.Arcs(routetest::TravelMode::kWalking, n)) seed(arc.to, d + arc.metres);
    }
    if (best == std::numeric_limits<double>::infinity()) return std::nullopt;
    return best;
  }

 private:
  Degrees Of(int node) const {
    const auto& n = graph_.nodes()[static_cast<std::size_t>(node)];
    return {n.lat, n.lon};
  }
  const routetest::OsmStreetGraph& graph_;
};

// ---- the engine's answers ----

std::string Said(BSTR text) { return platform::Utf16ToUtf8(Take(text)); }

com::Bstr Typed(const std::string& text) {
  com::Bstr typed;
  EXPECT_TRUE(typed.Assign(platform::Utf8ToUtf16(text)));
  return typed;
}

template <class Object>
Degrees PositionOf(Object* object) {
  Degrees at;
  object->GetLatitude(&at.latitude);
  object->GetLongitude(&at.longitude);
  return at;
}

// What the walker's callback hears: each automatic event with where the
// engine placed it (a turn's own position for the turn events) and where
// the engine had the walker then (asked from inside the callback, as the
// user program may).
class TripSink : public com::ComClass<TripSink, IAutoEventCallback> {
 public:
  struct Heard {
    long tick = 0;
    EventType type = EventUnknown;
    std::string text;
    std::optional<Degrees> at;
    Degrees walker;
  };
  // The engine asked for the walker's position; not held.
  IGPSCore* engine = nullptr;
  HRESULT STDMETHODCALLTYPE OnAutomaticEvent(IUnknown* event) override {
    if (event == nullptr) return E_POINTER;
    IAutomaticEventObject* automatic = nullptr;
    if (SUCCEEDED(event->QueryInterface(IidOf<IAutomaticEventObject>(), reinterpret_cast<void**>(&automatic)))) {
      Heard heard;
      automatic->GetEventType(&heard.type);
      BSTR text = nullptr;
      if (SUCCEEDED(automatic->GetDescription(&text))) heard.text = Said(text);
      ILocationObject* location = nullptr;
      if (SUCCEEDED(automatic->GetLocation(&location)) && location != nullptr) {
        VARIANT_BOOL valid = VARIANT_FALSE;
        location->IsValid(&valid);
        if (valid != VARIANT_FALSE) heard.at = PositionOf(location);
        location->Release();
      }
      automatic->Release();
      IGPSObject* gps = nullptr;
      if (engine != nullptr && SUCCEEDED(engine->GPSGet(&gps)) && gps != nullptr) {
        heard.walker = PositionOf(gps);
        gps->Release();
      }
      std::lock_guard<std::mutex> hold(lock_);
      heard.tick = tick_;
      heard_.push_back(std::move(heard));
    }
    event->Release();
    return S_OK;
  }
  void SetTick(long tick) {
    std::lock_guard<std::mutex> hold(lock_);
    tick_ = tick;
  }
  std::vector<Heard> Taken() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<Heard> taken;
    taken.swap(heard_);
    return taken;
  }

 private:
  std::mutex lock_;
  long tick_ = 0;
  std::vector<Heard> heard_;
};


// The point of the extract's ways named `street` nearest `at`, and how far
// it is; the distance is infinite when no way has the name.
std::pair<Degrees, double> Foot(const osm_streets::Streets& streets, const std::string& street, Degrees at) {
  std::pair<Degrees, double> best{at, std::numeric_limits<double>::infinity()};
  for (const osm_streets::Street& way : streets.All()) {
    if (way.name != street) continue;
    for (std::size_t i = 0; i + 1 < way.points.size(); ++i) {
      const Degrees a{way.points[i].first, way.points[i].second};
      const Degrees b{way.points[i + 1].first, way.points[i + 1].second};
      const auto [ax, ay] = Flat(at, a);
      const auto [bx, by] = Flat(at, b);
      const double dx = bx - ax, dy = by - ay;
      const double length2 = dx * dx + dy * dy;
      const double t = length2 > 0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0.0;
      const double d = std::hypot(ax + t * dx, ay + t * dy);
      if (d < best.second) {
        best = {{a.latitude + t * (b.latitude - a.latitude), a.longitude + t * (b.longitude - a.longitude)}, d};
      }
    }
  }
  return best;
}

// The metres a spoken metric distance stands for, as [low, high): "87
// metres", "0.45 kilometres" (hundredths cut off), "about 250 metres" (200 to
// 300), "about half a kilometre" (300 to 600), "less than a kilometre" (600
// to 1000), "about 2 kilometres". Empty when the text names none of these.
std::optional<std::pair<double, double>> SpokenMetres(const std::string& text) {
  std::smatch m;
  if (std::regex_search(text, m, std::regex(R"((\d+)\.(\d\d) kilometres)"))) {
    const double metres = std::stod(m[1]) * 1000.0 + std::stod(m[2]) * 10.0;
    return std::pair{metres, metres + 10.0};
  }
  if (text.find("about 250 metres") != std::string::npos) return std::pair{200.0, 300.0};
  if (text.find("about half a kilometre") != std::string::npos) return std::pair{300.0, 600.0};
  if (text.find("less than a kilometre") != std::string::npos) return std::pair{600.0, 1000.0};
  if (std::regex_search(text, m, std::regex(R"(about (\d+) kilometres?)"))) {
    const double metres = std::stod(m[1]) * 1000.0;
    return std::pair{metres, metres + 1000.0};
  }
  if (std::regex_search(text, m, std::regex(R"((\d+) metres)"))) {
    const double metres = std::stod(m[1]);
    return std::pair{metres, metres + 1.0};
  }
  return std::nullopt;
}

struct RoutePoint {
  SHORT index = 0;
  Degrees at;
  bool turn = false;
  double metresFromLast = 0.0;  // along the streets
  std::string name;
};

class TripOnTheDemoMaps : public DemoMapsTest {
 protected:
  void TearDown() override {
    // The engine lets go of the walker's callback when it stops.
    if (engine_ != nullptr) engine_->Stop();
    engine_.reset();
    trip_.reset();
    DemoMapsTest::TearDown();
  }

  void Tick(long ticks) {
    for (long i = 0; i < ticks; ++i) {
      trip_->SetTick(++tick_);
      clock_.Advance(1000);
    }
  }
  Degrees Fix() {
    IGPSObject* gps = nullptr;
    EXPECT_EQ(engine_->GPSGet(&gps), S_OK);
    const Held<IGPSObject> held(gps);
    return gps != nullptr ? PositionOf(gps) : Degrees{};
  }
  // What the walker hears, kept in order to be printed at the end.
  void Hear(const std::string& what, const std::string& text) { spoken_.push_back(what + ": \"" + text + "\""); }

  // The address typed as the walker types it: the city (taken from the
  // list), the first letters of the street (the street taken from the list
  // when several begin so), the house number (the entry of the address's
  // postal code taken).
  Held<IAddressObject> FindAddress(const std::string& postcode) {
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    EXPECT_EQ(engine_->AddressFindMapsForCitySearch(Typed(""), &list, &count), S_OK);
    const std::vector<std::string> maps = ListTexts(&list);
    if (maps.empty()) return Held<IAddressObject>();
    CAddressSearchConfigurationObject* made = nullptr;
    EXPECT_EQ(CAddressSearchConfigurationObject::CreateObject(&made), S_OK);
    const Held<CAddressSearchConfigurationObject> search(made);
    search->SetStartsWith(VARIANT_TRUE);
    search->SetSearchName(Typed(kCity));
    EXPECT_EQ(engine_->AddressFindCity(Typed(maps.front()), search.get(), &list, &count), S_OK);
    const std::vector<std::string> cities = ListTexts(&list);
    const auto city = std::find(cities.begin(), cities.end(), kCity);
    if (city == cities.end()) return Held<IAddressObject>();
    Hear("city", *city);
    const LONG cityIndex = static_cast<LONG>(city - cities.begin());
    search->SetLastSearchIndex(cityIndex);
    search->SetSearchName(Typed(kTypedStreet));
    engine_->AddressFindStreet(search.get(), &list, &count);
    std::vector<std::string> streets = ListTexts(&list);
    AddressResults results{};
    search->GetResultsType(&results);
    // Several streets (3): the walker takes the one wanted from the list.
    if (results == 3) {
      if (std::find(streets.begin(), streets.end(), kStreet) == streets.end()) return Held<IAddressObject>();
      search->SetLastSearchIndex(cityIndex);
      search->SetSearchName(Typed(kStreet));
      engine_->AddressFindStreet(search.get(), &list, &count);
      streets = ListTexts(&list);
      search->GetResultsType(&results);
    }
    Hear("streets", streets.empty() ? "" : streets.front());
    if (results != AddressResultsSingleAddress && results != AddressResultsMultipleAddressMatches) {
      return Held<IAddressObject>();
    }
    search->SetStreetAddressNumber(Typed(std::to_string(kNumber)));
    engine_->AddressFindStreetAddress(search.get(), &list, &count);
    const std::vector<std::string> entries = ListTexts(&list);
    if (entries.empty()) return Held<IAddressObject>();
    LONG entry = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].ends_with(": " + postcode)) entry = static_cast<LONG>(i);
    }
    Hear("house numbers", entries[static_cast<std::size_t>(entry)]);
    search->SetLastSearchIndex(entry);
    search->SetStreetAddressNumber(Typed(entries[static_cast<std::size_t>(entry)]));
    IAddressObject* address = nullptr;
    VARIANT_BOOL found = VARIANT_FALSE;
    EXPECT_EQ(engine_->AddressGet(search.get(), &address, &found), S_OK);
    Held<IAddressObject> held(address);
    if (found == VARIANT_FALSE) held.reset();
    return held;
  }

  std::vector<RoutePoint> Route() {
    std::vector<RoutePoint> points;
    IRouteObject* got = nullptr;
    EXPECT_EQ(engine_->RouteGet(&got), S_OK);
    const Held<IRouteObject> route(got);
    if (route == nullptr) return points;
    SHORT count = 0;
    route->GetWaypointCount(&count);
    BSTR total = nullptr;
    route->TotalRouteDistanceDescription(&total);
    Hear("route", Said(total));
    for (SHORT i = 1; i <= count; ++i) {
      IWaypointObject* w = nullptr;
      EXPECT_EQ(route->GetWaypoint(i, &w), S_OK);
      const Held<IWaypointObject> waypoint(w);
      if (w == nullptr) continue;
      RoutePoint p;
      p.index = i;
      p.at = PositionOf(w);
      VARIANT_BOOL turn = VARIANT_FALSE;
      w->IsTurningPoint(&turn);
      p.turn = turn != VARIANT_FALSE && i != 1 && i != count;
      w->GetDistanceFromLastWaypoint(&p.metresFromLast);
      BSTR name = nullptr;
      w->GetName(&name);
      p.name = Said(name);
      points.push_back(p);
    }
    return points;
  }

  std::unique_ptr<TripSink, com::Releaser> trip_;
  std::vector<std::string> spoken_;
};

TEST_F(TripOnTheDemoMaps, TheWalkerFindsAnAddressIsGuidedThereAndKeepsItAsAFavorite) {
  const routetest::OsmStreetGraph graph(DEMO_OSM_PATH);
  ASSERT_TRUE(graph.ok()) << graph.error();
  const WalkingWays ways(graph);
  const osm_streets::Streets streets(DEMO_OSM_PATH);
  std::vector<OsmAddress> nodes = ReadExtractAddresses(DEMO_OSM_PATH);
  std::erase_if(nodes, [](const OsmAddress& a) { return a.street != kStreet || a.number != kNumber; });
  ASSERT_EQ(nodes.size(), 1u) << "the address is one node of the extract";
  const OsmAddress node = nodes.front();

  std::ifstream walk(DEMO_WALK_PATH, std::ios::binary);
  WriteHostFile("walk.trc", std::string(std::istreambuf_iterator<char>(walk), {}));
  // The database server makes the engine's favorites through the registry.
  Register(VOV_LIBRARY_PATH);
  const auto quiet = [](vov::Utility& utility) {
    // The look-around's announcements are not part of this trip.
    vov::LookaroundSettings look = utility.LookaroundSettings().Record();
    look.lookaroundEnabled = false;
    EXPECT_EQ(utility.LookaroundSettings().SetRecord(look), S_OK);
  };
  ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.trace = u"\\walk.trc", .addresses = true, .adjust = quiet}));
  TripSink* sink = nullptr;
  ASSERT_EQ(TripSink::CreateObject(&sink), S_OK);
  trip_.reset(sink);
  sink->engine = engine_.get();
  ASSERT_EQ(engine_->RegisterUIAutoEventCallback(static_cast<IAutoEventCallback*>(sink)), S_OK);
  StartTicking();
  Tick(kWalkSeconds);
  trip_->Taken();

  // Where am I, on the demo walk: a named street of the extract near the fix.
  const Degrees here = Fix();
  IWhereAmIObject* answer = nullptr;
  ASSERT_EQ(engine_->WhereAmI(GPSMode, &answer), S_OK);
  {
    const Held<IWhereAmIObject> whereAmI(answer);
    VARIANT_BOOL valid = VARIANT_FALSE;
    whereAmI->IsValid(&valid);
    EXPECT_NE(valid, VARIANT_FALSE);
    const std::string description = Utf8(Text(answer, &IWhereAmIObject::GetDescription));
    const std::string street = Utf8(Text(answer, &IWhereAmIObject::GetStreetName));
    Hear("where am I", description);
    const std::vector<osm_streets::Nearby> near = streets.Near(here.latitude, here.longitude, 40.0);
    std::printf("where am I at %.6f %.6f: \"%s\", street \"%s\"; named ways of the extract within 40 m:", here.latitude,
                here.longitude, description.c_str(), street.c_str());
    for (const auto& n : near) std::printf(" %s (%.0f m)", n.name.c_str(), n.metres);
    std::printf("\n");
    EXPECT_FALSE(street.empty());
    EXPECT_NE(std::find_if(near.begin(), near.end(), [&](const osm_streets::Nearby& n) { return n.name == street; }),
              near.end())
        << street;
    EXPECT_NE(description.find(street), std::string::npos);
  }

  // The address, typed.
  const Held<IAddressObject> address = FindAddress(node.postcode);
  ASSERT_NE(address, nullptr);
  ILocationObject* rawLocation = nullptr;
  ASSERT_EQ(address->GetLocation(&rawLocation), S_OK);
  const Held<ILocationObject> addressLocation(rawLocation);
  const Degrees found = PositionOf(rawLocation);
  const std::string addressName = Utf8(Text(rawLocation, &ILocationObject::GetName));
  Hear("address", addressName);
  EXPECT_EQ(Utf8(Text(address.get(), &IAddressObject::GetStreet)), kStreet);
  EXPECT_EQ(Utf8(Text(address.get(), &IAddressObject::GetAddress)), std::to_string(kNumber));
  EXPECT_EQ(Utf8(Text(address.get(), &IAddressObject::GetCity)), kCity);
  const auto [foot, setback] = Foot(streets, kStreet, ToDegrees(node.point));
  std::printf("address found at %.7f %.7f: %.1f m from its node, which stands %.1f m off its street; %.1f m from "
              "where the node meets the street\n",
              found.latitude, found.longitude, Metres(found, ToDegrees(node.point)), setback, Metres(found, foot));
  EXPECT_LE(Metres(found, foot), kAlongStreetMetres);
  EXPECT_LE(Metres(found, ToDegrees(node.point)), setback + kAlongStreetMetres);

  // Set as the destination: the address's position, named with its city.
  ASSERT_EQ(engine_->DestinationSetByAddress(address.get()), S_OK);
  IDestinationObject* rawDestination = nullptr;
  ASSERT_EQ(engine_->DestinationGet(&rawDestination), S_OK);
  const Held<IDestinationObject> destination(rawDestination);
  const Degrees there = PositionOf(rawDestination);
  EXPECT_EQ(there.latitude, found.latitude);
  EXPECT_EQ(there.longitude, found.longitude);
  const std::string destinationName = Utf8(Text(rawDestination, &IDestinationObject::GetName));
  Hear("destination", destinationName);
  EXPECT_EQ(destinationName, addressName + ", " + kCity);

  // Where is it: the straight-line distance from the fix, as spoken.
  CDescriptionConfigurationObject* describe = nullptr;
  ASSERT_EQ(CDescriptionConfigurationObject::CreateObject(&describe), S_OK);
  const Held<CDescriptionConfigurationObject> heldDescribe(describe);
  BSTR whereIs = nullptr;
  ASSERT_EQ(engine_->DestinationWhereIs(GPSMode, describe, &whereIs), S_OK);
  const std::string whereIsText = Said(whereIs);
  Hear("where is the destination", whereIsText);
  const auto spoken = SpokenMetres(whereIsText);
  ASSERT_TRUE(spoken.has_value()) << whereIsText;
  const double straight = Metres(here, there);
  std::printf("destination %.0f m away in a straight line; spoken \"%s\" [%.0f, %.0f)\n", straight, whereIsText.c_str(),
              spoken->first, spoken->second);
  EXPECT_GE(straight, spoken->first * 0.995 - 1.0);
  EXPECT_LT(straight, spoken->second * 1.005 + 1.0);
  EXPECT_NE(whereIsText.find(destinationName), std::string::npos);

  // A walking route there.
  CRouteConfigurationObject* configure = nullptr;
  ASSERT_EQ(CRouteConfigurationObject::CreateObject(&configure), S_OK);
  const Held<CRouteConfigurationObject> configuration(configure);
  configure->SetRouteType(RouteTypePedestrian);
  configure->SetWaypointMode(WaypointModeAll);
  VARIANT_BOOL created = VARIANT_FALSE;
  ASSERT_EQ(engine_->RouteCreateAutomatic(GPSMode, configure, &created), S_OK);
  ASSERT_EQ(created, VARIANT_TRUE);
  const std::vector<RoutePoint> route = Route();
  ASSERT_GE(route.size(), 3u);
  EXPECT_LE(Metres(route.front().at, here), 3.0);
  EXPECT_LE(Metres(route.back().at, there), 3.0);
  double length = 0.0;
  for (std::size_t i = 0; i < route.size(); ++i) {
    const RoutePoint& p = route[i];
    const double off = ways.Nearest(p.at).metres;
    if (i > 0) length += p.metresFromLast;
    std::printf("  %2d. %-28s %s %6.1f m along, %6.1f m straight, %4.1f m off the ways", p.index, p.name.c_str(),
                p.turn ? "turn" : "    ", p.metresFromLast, i > 0 ? Metres(route[i - 1].at, p.at) : 0.0, off);
    // The ends are the fix and the address; every point between lies on a
    // way the walker may use.
    if (i > 0 && i + 1 < route.size()) {
      EXPECT_LE(off, 3.0) << "waypoint " << p.index;
    }
    if (i > 0) {
      const double slack = ways.Nearest(route[i - 1].at).metres + off + 2.0;
      const std::optional<double> path = ways.WalkMetres(route[i - 1].at, p.at);
      std::printf(", %6.1f m walking the extract from the last", path.value_or(-1.0));
      ASSERT_TRUE(path.has_value()) << "waypoint " << p.index << " is joined to the last by the extract's ways";
      EXPECT_LE(*path, p.metresFromLast * 1.3 + slack) << "waypoint " << p.index;
      EXPECT_GE(p.metresFromLast, Metres(route[i - 1].at, p.at) - 1.0) << "waypoint " << p.index;
    }
    std::printf("\n");
  }
  const double offEnds = ways.Nearest(route.front().at).metres + ways.Nearest(route.back().at).metres;
  const std::optional<double> shortest = ways.WalkMetres(route.front().at, route.back().at);
  ASSERT_TRUE(shortest.has_value());
  std::printf("route %.0f m along its steps; the extract's shortest walk between its ends %.0f m (+%.0f m to the "
              "ways): %.2fx\n",
              length, *shortest, offEnds, length / (*shortest + offEnds));
  EXPECT_LE(length, 1.3 * (*shortest + offEnds));
  EXPECT_GE(length, *shortest - offEnds - 2.0);
  std::vector<SHORT> turns;
  for (const RoutePoint& p : route)
    if (p.turn) turns.push_back(p.index);
  ASSERT_GE(turns.size(), 1u);

  // Following it to the arrival.
  std::vector<Degrees> walked;
  for (const RoutePoint& p : route) walked.push_back(p.at);
  const std::vector<TraceFix> fixes = WalkAlong(walked);
  ASSERT_NO_FATAL_FAILURE(ReceiveTrace(fixes));
  BSTR followText = nullptr;
  VARIANT_BOOL following = VARIANT_FALSE;
  ASSERT_EQ(engine_->RouteFollow(&followText, &following), S_OK);
  Hear("follow", Said(followText));
  Tick(static_cast<long>(fixes.size()) + 10);
  const std::vector<TripSink::Heard> heard = trip_->Taken();
  for (const auto& h : heard) Hear("tick " + std::to_string(h.tick) + " event " + std::to_string(h.type), h.text);
  const auto count = [&heard](EventType type) {
    return std::count_if(heard.begin(), heard.end(), [type](const TripSink::Heard& h) { return h.type == type; });
  };
  EXPECT_EQ(count(EventRouteStartFollowing), 1);
  EXPECT_EQ(count(EventArrivedNearDestination), 1);
  EXPECT_EQ(count(EventRouteOffRoute), 0);
  EXPECT_EQ(count(EventRouteWrongDirection), 0);
  EXPECT_EQ(count(EventRouteSkippedPoints), 0);
  // The turn an event tells, by the position it carries.
  const auto turnOf = [&route](const TripSink::Heard& h) -> SHORT {
    if (!h.at.has_value()) return -1;
    for (const RoutePoint& p : route)
      if (p.turn && Metres(p.at, *h.at) < 0.5) return p.index;
    return -1;
  };
  std::vector<SHORT> arrived, approached;
  std::size_t start = heard.size(), arrival = heard.size();
  for (std::size_t k = 0; k < heard.size(); ++k) {
    const TripSink::Heard& h = heard[k];
    if (h.type == EventRouteStartFollowing && start == heard.size()) start = k;
    if (h.type == EventArrivedNearDestination && arrival == heard.size()) arrival = k;
    if (h.type == EventRouteArrivedNearTurn || h.type == EventRouteApproachingTurn) {
      const SHORT turn = turnOf(h);
      EXPECT_NE(turn, -1) << "a turn event at a turn of the route: " << h.text;
      EXPECT_GT(k, start) << "told after the start";
      EXPECT_LT(k, arrival) << "told before the arrival";
      if (turn == -1) continue;
      const double away = Metres(h.walker, route[static_cast<std::size_t>(turn - 1)].at);
      if (h.type == EventRouteArrivedNearTurn) {
        arrived.push_back(turn);
        EXPECT_LE(away, kNearTurnMetres + kSlackMetres) << "turn " << turn;
      } else {
        approached.push_back(turn);
        EXPECT_GE(away, kNearTurnMetres - kSlackMetres) << "turn " << turn;
        EXPECT_LE(away, kApproachMetres + kSlackMetres) << "turn " << turn;
      }
    }
  }
  EXPECT_EQ(arrived, turns) << "every turn told arrived near once, in route order";
  EXPECT_TRUE(std::is_sorted(approached.begin(), approached.end()));
  EXPECT_EQ(std::adjacent_find(approached.begin(), approached.end()), approached.end()) << "a turn told twice";
  // A turn with a stretch before it longer than the approach radius is told
  // approaching first.
  for (const SHORT t : turns) {
    if (route[static_cast<std::size_t>(t - 1)].metresFromLast < kApproachMetres + 10.0) continue;
    EXPECT_NE(std::find(approached.begin(), approached.end(), t), approached.end()) << "turn " << t;
  }
  ASSERT_LT(arrival, heard.size());
  for (std::size_t k = arrival + 1; k < heard.size(); ++k) {
    EXPECT_TRUE(heard[k].type == EventGPSConnectionLost || heard[k].type == EventGPSLostFix) << heard[k].type;
  }
  EXPECT_LE(Metres(heard[arrival].walker, there), kArrivalMetres + kSlackMetres) << "arrived at the end of the route";

  // The destination kept as a favorite, found again after a restart.
  VARIANT_BOOL added = VARIANT_FALSE;
  ASSERT_EQ(engine_->FavoritesAddAddress(address.get(), &added), S_OK);
  EXPECT_EQ(added, VARIANT_TRUE);
  const std::string favoriteName = Utf8(Text(address.get(), &IAddressObject::GetName));
  ASSERT_EQ(engine_->Stop(), S_OK);
  ASSERT_EQ(Start(), u"OK");
  VARIANT list;
  VariantInit(&list);
  SHORT favorites = 0;
  ASSERT_EQ(engine_->FavoritesGetList(GPSMode, &list, &favorites), S_OK);
  const std::vector<std::string> entries = ListTexts(&list);
  ASSERT_EQ(favorites, 1);
  ASSERT_EQ(entries.size(), 1u);
  Hear("favorites after a restart", entries.front());
  IPOIObject* rawFavorite = nullptr;
  ASSERT_EQ(engine_->FavoritesGetItem(0, &rawFavorite), S_OK);
  const Held<IPOIObject> favorite(rawFavorite);
  EXPECT_EQ(Utf8(Text(rawFavorite, &IPOIObject::GetName)), favoriteName);
  EXPECT_TRUE(entries.front().starts_with(favoriteName)) << entries.front();
  EXPECT_LE(Metres(PositionOf(rawFavorite), found), 0.5);

  std::string told = "What the walker heard, in order:\n";
  for (const std::string& line : spoken_) told += "  " + line + "\n";
  std::cout << told << std::flush;
}

}  // namespace
}  // namespace enginetest
