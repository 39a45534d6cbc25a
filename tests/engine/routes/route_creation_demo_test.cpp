// Routes made by the running engine on the demo maps, checked against the map
// engine's own answer for the same two ends: pairs of address nodes of the
// OpenStreetMap extract the maps are made of, walking and driving. Each route
// the map engine finds must become the engine's route step for step (the
// ends at the addresses, the steps' streets as names, the length of the
// steps); walking routes reverse and come back; a recalculation from a point
// of the route goes to the route's own end along the same later waypoints.
// Beside them the refusals, the pause flag, the long-route rule for the
// point-of-interest database and the preferences handed to the map engine,
// with a stand-in map engine that notes what it was asked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/GreatCircle.h"
#include "engine/core/LocationObject.h"
#include "engine/core/ValueObjects.h"
#include "engine/routes/RouteObject.h"
#include "mapengine/object/Geometry.h"
#include "platform/com/accessors.h"
#include "platform/com/variant_array.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/engine/surroundings/poi_search_fakes.h"
#include "tests/mapengine/object/extract_addresses.h"

namespace enginetest {
namespace {

// Floor in percent of the recalculations that keep every later waypoint of
// the route they replace (measured and printed by the test).
constexpr double kFloorSameRemainder = 80.0;
// 100 pairs a mode, each mode a test of its own (a route costs the map
// engine about 0.2 s under the sanitizers); every third pair is
// recalculated.
constexpr std::size_t kPairs = 100;
constexpr std::size_t kRecalculateEvery = 3;
// Metres a route end may lie from its address node: the map engine's first
// and last steps are the request's own ends.
constexpr double kEndMetres = 3.0;

Held<CRouteConfigurationObject> NewConfiguration(RouteType type, WaypointMode mode) {
  CRouteConfigurationObject* made = nullptr;
  EXPECT_EQ(CRouteConfigurationObject::CreateObject(&made), S_OK);
  made->m_eRouteType = type;
  made->m_eWaypointMode = mode;
  return Held<CRouteConfigurationObject>(made);
}

// One step, as the map engine or the engine's route gives it.
struct Step {
  Degrees at;
  std::u16string name;
  std::u16string street;
  double metres = 0.0;
};

std::vector<Step> RouteSteps(IRouteObject* route) {
  std::vector<Step> steps;
  SHORT count = 0;
  if (route == nullptr || route->GetWaypointCount(&count) != S_OK) return steps;
  for (SHORT i = 1; i <= count; ++i) {
    IWaypointObject* waypoint = nullptr;
    if (route->GetWaypoint(i, &waypoint) != S_OK || waypoint == nullptr) break;
    Held<IWaypointObject> held(waypoint);
    Step step;
    waypoint->GetLatitude(&step.at.latitude);
    waypoint->GetLongitude(&step.at.longitude);
    step.name = com::TextOf(waypoint, &IWaypointObject::GetName);
    step.street = com::TextOf(waypoint, &IWaypointObject::GetStreetNameForward);
    waypoint->GetDistanceFromLastWaypoint(&step.metres);
    steps.push_back(step);
  }
  return steps;
}

class RouteCreationOnTheDemoMaps : public DemoMapsTest {
 protected:
  void StartWithTheDemoMaps() {
    ASSERT_NO_FATAL_FAILURE(DemoMapsTest::StartWithTheDemoMaps());
    ASSERT_NE(m_pCartovel, nullptr);
  }

  void PlaceUser(Degrees at) { ASSERT_EQ(engine_->GPSForceLocation(NewLocation(at).get(), -1), S_OK); }
  void SetDestination(Degrees at, const std::u16string& name) {
    ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(at, name).get()), S_OK);
  }
  bool Create(RouteType type, Mode mode = GPSMode) {
    const Held<CRouteConfigurationObject> configuration = NewConfiguration(type, WaypointModeAll);
    VARIANT_BOOL created = 0;
    EXPECT_EQ(engine_->RouteCreateAutomatic(mode, configuration.get(), &created), S_OK);
    EXPECT_FALSE(engine_->m_bPaused);
    return created == VARIANT_TRUE;
  }
  std::vector<Step> CurrentSteps() {
    IRouteObject* route = nullptr;
    if (engine_->RouteGet(&route) != S_OK) return {};
    Held<IRouteObject> held(route);
    return RouteSteps(route);
  }

  // The map engine's own answer for the same request, asked directly.
  std::vector<Step> MapAnswer(RouteType type, Degrees from, Degrees to) {
    SHORT heading = -1;
    engine_->GetHeadingDegrees(GPSMode, &heading);
    m_pCartovel->put_FindRouteInitialHeading(heading);
    m_pCartovel->SetRouteWaypointMode(WaypointModeAll);
    com::Bstr options = com::NewBstr(u"");
    BSTR request = options;
    VARIANT list;
    VariantInit(&list);
    if (type == RouteTypePedestrian) {
      m_pCartovel->FindWalkingRoute(from.latitude, from.longitude, to.latitude, to.longitude, &request,
                                    CARTOVELRouteTurnAutomatic, CARTOVELRouteRoundaboutNormal, &list);
    } else {
      m_pCartovel->FindDrivingRoute(from.latitude, from.longitude, to.latitude, to.longitude, &request,
                                    CARTOVELRouteVehicleModeFastest, CARTOVELRouteTurnFavorsRight,
                                    CARTOVELRouteFreewayNormal, CARTOVELRouteRoundaboutNormal,
                                    CARTOVELRouteTollRoadNormal, &list);
    }
    std::vector<Step> steps;
    com::VariantArrayView view;
    if (view.Open(&list) == S_OK) {
      for (std::size_t i = 0; i < view.size(); ++i) {
        IWayPoint* point = nullptr;
        if (view.ObjectAt(i, &point) != S_OK) break;
        Held<IWayPoint> held(point);
        Step step;
        point->get_latitude(&step.at.latitude);
        point->get_longitude(&step.at.longitude);
        step.name = com::TextOf(point, &IWayPoint::GetName);
        step.street = com::TextOf(point, &IWayPoint::GetStreetNameForward);
        point->GetDistance(&step.metres);
        steps.push_back(step);
      }
    }
    VariantClear(&list);
    return steps;
  }

  bool Unknown(const std::u16string& text) const {
    const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing();
    // Ramp, unnamed street, and the map's own name for an unnamed road.
    return text.empty() || text == utility->LoadResourceString(20581) || text == utility->LoadResourceString(20325) ||
           text == utility->LoadResourceString(23095);
  }
  // What a step's text becomes: a known text stays; an unknown one is told
  // with the next known text of a later step ("Ramp toward Main Street").
  std::u16string Completed(const std::vector<std::u16string>& texts, std::size_t i) const {
    if (!Unknown(texts[i])) return texts[i];
    const std::u16string toward = vov::Utility::Existing()->LoadResourceString(20582);
    for (std::size_t k = i + 1; k < texts.size(); ++k) {
      if (Unknown(texts[k])) continue;
      return (texts[i].empty() ? u"" : texts[i] + u" ") + toward + u" " + texts[k];
    }
    return texts[i];
  }
};

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

class RouteCreationPairs : public RouteCreationOnTheDemoMaps, public testing::WithParamInterface<int> {};

TEST_P(RouteCreationPairs, EveryRouteTheMapEngineFindsBecomesTheEnginesRouteStepForStep) {
  const int mode = GetParam();
  const std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
  ASSERT_GT(addresses.size(), 2 * kPairs);
  StartWithTheDemoMaps();
  const auto began = std::chrono::steady_clock::now();
  std::size_t asked[2] = {0, 0}, found[2] = {0, 0}, recalculated = 0, sameRemainder = 0;
  const std::size_t n = addresses.size();
  for (std::size_t pair = 0; pair < kPairs; ++pair) {
    const OsmAddress& a = addresses[(pair * 7919) % n];
    const OsmAddress& b = addresses[(pair * 104729 + n / 2) % n];
    const Degrees from = ToDegrees(a.point);
    const Degrees to = ToDegrees(b.point);
    if (Metres(from, to) < 1.0) continue;
    const std::u16string destinationName =
        platform::Utf8ToUtf16(b.street + " " + std::to_string(b.number));
    for (int m = mode; m == mode; ++m) {
      const RouteType type = m == 0 ? RouteTypePedestrian : RouteTypeVehicle;
      SCOPED_TRACE(testing::Message() << "pair " << pair << (m == 0 ? " walking" : " driving") << " from "
                                      << a.street << " " << a.number << " to " << b.street << " " << b.number);
      ASSERT_EQ(engine_->RouteClose(), S_OK);
      PlaceUser(from);
      SetDestination(to, destinationName);
      const std::vector<Step> expected = MapAnswer(type, from, to);
      ++asked[m];
      const bool created = Create(type);
      // A one-step answer is no route.
      ASSERT_EQ(created, expected.size() >= 2);
      if (!created) {
        IRouteObject* none = nullptr;
        EXPECT_EQ(engine_->RouteGet(&none), S_FALSE);
        EXPECT_EQ(none, nullptr);
        continue;
      }
      ++found[m];
      const std::vector<Step> route = CurrentSteps();
      ASSERT_EQ(route.size(), expected.size());
      EXPECT_LT(Metres(route.front().at, from), kEndMetres);
      EXPECT_LT(Metres(route.back().at, to), kEndMetres);
      std::vector<std::u16string> names, streets;
      double total = 0.0;
      for (std::size_t i = 0; i < expected.size(); ++i) {
        names.push_back(i + 1 == expected.size() ? destinationName : expected[i].name);
        streets.push_back(expected[i].street);
        total += expected[i].metres;
      }
      for (std::size_t i = 0; i < route.size(); ++i) {
        EXPECT_LT(Metres(route[i].at, expected[i].at), 0.01) << "waypoint " << i + 1;
        EXPECT_EQ(Utf8(route[i].name), Utf8(Completed(names, i))) << "waypoint " << i + 1;
        EXPECT_EQ(Utf8(route[i].street), Utf8(Completed(streets, i))) << "waypoint " << i + 1;
      }
      IRouteObject* current = nullptr;
      ASSERT_EQ(engine_->RouteGet(&current), S_OK);
      Held<IRouteObject> held(current);
      LONG length = -1;  // metres: the units are metric
      ASSERT_EQ(current->TotalRouteDistance(&length), S_OK);
      EXPECT_NEAR(static_cast<double>(length), total, total * 0.01 + 1.0);

      VARIANT_BOOL reversed = 0;
      ASSERT_EQ(engine_->RouteReverse(&reversed), S_OK);
      if (type == RouteTypeVehicle) {
        EXPECT_EQ(reversed, VARIANT_FALSE);
      } else {
        ASSERT_EQ(reversed, VARIANT_TRUE);
        const std::vector<Step> backwards = CurrentSteps();
        ASSERT_EQ(backwards.size(), route.size());
        ASSERT_EQ(engine_->RouteReverse(&reversed), S_OK);
        ASSERT_EQ(reversed, VARIANT_TRUE);
        const std::vector<Step> again = CurrentSteps();
        ASSERT_EQ(again.size(), route.size());
        for (std::size_t i = 0; i < route.size(); ++i) {
          EXPECT_EQ(Metres(again[i].at, route[i].at), 0.0);
          EXPECT_EQ(again[i].name, route[i].name);
          EXPECT_EQ(again[i].street, route[i].street);
        }
      }

      // From a waypoint in the middle, after the engine's destination moved
      // elsewhere: the route's own end, along the same later waypoints.
      if (route.size() < 4 || pair % kRecalculateEvery != 0) continue;
      const std::size_t middle = route.size() / 2;
      PlaceUser(route[middle].at);
      SetDestination(from, u"elsewhere");
      VARIANT_BOOL done = 0;
      ASSERT_EQ(engine_->RouteRecalculate(GPSMode, &done), S_OK);
      EXPECT_FALSE(engine_->m_bPaused);
      if (done != VARIANT_TRUE) continue;
      ++recalculated;
      const std::vector<Step> rest = CurrentSteps();
      ASSERT_GE(rest.size(), 2u);
      EXPECT_LT(Metres(rest.back().at, to), kEndMetres);
      EXPECT_EQ(Utf8(rest.back().name), Utf8(destinationName));
      bool same = rest.size() >= route.size() - middle - 1;
      for (std::size_t k = 1; same && k < route.size() - middle; ++k) {
        same = Metres(rest[rest.size() - k].at, route[route.size() - k].at) < 1.0;
      }
      sameRemainder += same;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const double share = recalculated == 0 ? 0.0 : 100.0 * sameRemainder / recalculated;
  std::printf("[ figures  ] %s: %zu of %zu pairs routed; recalculations kept the remainder %zu of %zu (%.1f%%); "
              "%.1f s\n",
              mode == 0 ? "walking" : "driving", found[mode], asked[mode], sameRemainder, recalculated, share, seconds);
  EXPECT_GT(found[mode], asked[mode] / 2);
  EXPECT_GE(share, kFloorSameRemainder);
}

INSTANTIATE_TEST_SUITE_P(WalkingAndDriving, RouteCreationPairs, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "Walking" : "Driving");
                         });

TEST_F(RouteCreationOnTheDemoMaps, RefusedCreationsLeaveNoRouteAndTheTickRunning) {
  StartWithTheDemoMaps();
  const Degrees marktplatz{53.5578, 13.2610};
  const Degrees nearby{53.5600, 13.2650};
  IRouteObject* none = reinterpret_cast<IRouteObject*>(1);
  EXPECT_EQ(engine_->RouteGet(&none), S_FALSE);
  EXPECT_EQ(none, nullptr);

  // No position yet: the start is invalid.
  SetDestination(nearby, u"there");
  EXPECT_FALSE(Create(RouteTypePedestrian));
  PlaceUser(marktplatz);
  ASSERT_EQ(engine_->DestinationClear(), S_OK);
  EXPECT_FALSE(Create(RouteTypePedestrian));
  SetDestination(nearby, u"there");
  for (RouteType type : {RouteTypeUnknown, RouteTypeManual, RouteTypeFromVirtualExploration}) {
    EXPECT_FALSE(Create(type)) << type;
    EXPECT_FALSE(Create(type, VirtualMode)) << type;
  }
  // Far out at sea: the map engine finds no street and no route.
  SetDestination(Degrees{55.0, 5.0}, u"sea");
  EXPECT_FALSE(Create(RouteTypePedestrian));
  EXPECT_EQ(engine_->RouteGet(&none), S_FALSE);

  // A route made, then the same refusals keep it.
  SetDestination(nearby, u"there");
  ASSERT_TRUE(Create(RouteTypePedestrian));
  EXPECT_FALSE(Create(RouteTypeManual));
  EXPECT_TRUE(engine_->m_bRouteCreated);
  ASSERT_EQ(engine_->RouteGet(&none), S_OK);
  none->Release();
  ASSERT_EQ(engine_->RouteClose(), S_OK);
  EXPECT_FALSE(engine_->m_bRouteCreated);
  EXPECT_EQ(engine_->RouteGet(&none), S_FALSE);
}

// Where the destination is, asked through the engine at each stage of a
// trip: nothing set, no position, then from the user's position the same
// words as the distance-and-name description with the side of the street
// the route found, and a destination set by an address named with its city.
TEST_F(RouteCreationOnTheDemoMaps, WhereIsTheDestinationAtEachStage) {
  Register(VOV_LIBRARY_PATH);  // the address's street object comes through the registry
  StartWithTheDemoMaps();
  // From Ravensburgstraße 14 to Prenzlauer Straße 11 (address nodes
  // 2685273241 and 2704027061 of the extract).
  const Degrees start{53.5628553, 13.2719177};
  const Degrees nearby{53.5669761, 13.2751322};
  const auto whereIs = [&](Mode mode) {
    BSTR text = nullptr;
    EXPECT_EQ(engine_->DestinationWhereIs(mode, nullptr, &text), S_OK);
    return Utf8(Take(text));
  };
  EXPECT_EQ(engine_->DestinationWhereIs(GPSMode, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(whereIs(GPSMode), "No destination is set");

  CAddressObject* made = nullptr;
  ASSERT_EQ(CAddressObject::CreateObject(&made), S_OK);
  const Held<IAddressObject> address(made);
  address->SetLatitude(nearby.latitude);
  address->SetLongitude(nearby.longitude);
  address->SetName(com::NewBstr(u"Prenzlauer Straße 11"));
  address->SetCity(com::NewBstr(u"Neubrandenburg"));
  ASSERT_EQ(engine_->DestinationSetByAddress(address.get()), S_OK);
  EXPECT_EQ(Utf8(Text(address.get(), &IAddressObject::GetName)), "Prenzlauer Straße 11");
  EXPECT_EQ(whereIs(GPSMode), "Your position is not known yet");

  PlaceUser(start);
  const Held<ILocationObject> there = NewLocation(nearby, u"Prenzlauer Straße 11, Neubrandenburg");
  BSTR plain = nullptr;
  ASSERT_EQ(engine_->GetDistanceAndHeadingAndName(GPSMode, there.get(), nullptr, &plain), S_OK);
  const std::string description = Utf8(Take(plain));
  EXPECT_NE(description.find("Prenzlauer Straße 11, Neubrandenburg"), std::string::npos) << description;
  EXPECT_EQ(whereIs(GPSMode), description);

  // A route gives the destination its side of the street, told after it.
  ASSERT_TRUE(Create(RouteTypePedestrian));
  IDestinationObject* rawDestination = nullptr;
  ASSERT_EQ(engine_->DestinationGet(&rawDestination), S_OK);
  SideOfStreet side = UnknownSide;
  Held<IDestinationObject>(rawDestination)->GetSideOfStreet(&side);
  ASSERT_NE(side, UnknownSide) << "the route found no side of the street";
  EXPECT_EQ(whereIs(GPSMode),
            description + (side == RightSide ? ", on the right side of the street" : ", on the left side of the street"));

  // Without a name, the destination is named after the route's end.
  SetDestination(nearby, u"");
  ASSERT_TRUE(Create(RouteTypePedestrian));
  IRouteObject* route = nullptr;
  ASSERT_EQ(engine_->RouteGet(&route), S_OK);
  const Held<IRouteObject> held(route);
  IWaypointObject* end = nullptr;
  ASSERT_EQ(route->GetRouteEnd(&end), S_OK);
  BSTR endName = nullptr;
  Held<IWaypointObject>(end)->GetWaypointName(GPSMode, &endName);
  const std::string named = Utf8(Take(endName));
  ASSERT_FALSE(named.empty());
  EXPECT_NE(whereIs(GPSMode).find(named), std::string::npos);
}

TEST_F(RouteCreationOnTheDemoMaps, RecalculateOriginalRebuildsTheSameRouteAndSetCopiesIt) {
  StartWithTheDemoMaps();
  PlaceUser(Degrees{53.5578, 13.2610});
  SetDestination(Degrees{53.5600, 13.2650}, u"there");
  ASSERT_TRUE(Create(RouteTypePedestrian));
  const std::vector<Step> first = CurrentSteps();
  PlaceUser(Degrees{53.5550, 13.2550});
  SetDestination(Degrees{53.5530, 13.2700}, u"elsewhere");
  VARIANT_BOOL done = 0;
  ASSERT_EQ(engine_->RouteRecalculateOriginal(&done), S_OK);
  ASSERT_EQ(done, VARIANT_TRUE);
  const std::vector<Step> again = CurrentSteps();
  ASSERT_EQ(again.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_LT(Metres(again[i].at, first[i].at), 0.01);
    EXPECT_EQ(again[i].street, first[i].street);
  }
  EXPECT_EQ(again.back().name, u"there");

  // The engine's own route handed back to it is copied, not emptied.
  IRouteObject* current = nullptr;
  ASSERT_EQ(engine_->RouteGet(&current), S_OK);
  Held<IRouteObject> held(current);
  ASSERT_EQ(engine_->RouteSet(current), S_OK);
  const std::vector<Step> set = CurrentSteps();
  ASSERT_EQ(set.size(), first.size());
  for (std::size_t i = 0; i < set.size(); ++i) {
    EXPECT_EQ(set[i].name, again[i].name);
    EXPECT_EQ(set[i].street, again[i].street);
  }
  EXPECT_TRUE(engine_->m_bRouteCreated);
}

// ---- with a stand-in map engine ------------------------------------------------------

// Notes each route request: the preferences, and the engine's pause flag and
// the point-of-interest database's open files at that moment. Finds nothing.
class RouteStandIn : public FakeMap {
 public:
  struct Request {
    bool walking = false;
    INT roundabout = -1, tollRoad = -1, freeway = -1, turn = -1, vehicle = -1;
    bool paused = false;
    std::vector<std::u16string> openFiles;
  };
  GPSCore* engine = nullptr;
  poitest::FakePOIDatabase* database = nullptr;
  std::vector<Request> requests;
  static RouteStandIn* New() {
    auto* map = new RouteStandIn();
    map->AddRef();
    return map;
  }
  Request Note(bool walking) {
    Request request;
    request.walking = walking;
    request.paused = engine->m_bPaused;
    if (database != nullptr) request.openFiles = database->open;
    return request;
  }
  HRESULT STDMETHODCALLTYPE FindWalkingRoute(double, double, double, double, BSTR*,
                                             CARTOVELRouteTurnPreference turn,
                                             CARTOVELRouteRoundaboutPreference roundabout, VARIANT* list) override {
    Request request = Note(true);
    request.turn = turn;
    request.roundabout = roundabout;
    requests.push_back(request);
    VariantClear(list);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FindDrivingRoute(double, double, double, double, BSTR*, CARTOVELRouteVehicleMode vehicle,
                                             CARTOVELRouteTurnPreference turn,
                                             CARTOVELRouteFreewayPreference freeway,
                                             CARTOVELRouteRoundaboutPreference roundabout,
                                             CARTOVELRouteTollRoadPreference tollRoad, VARIANT* list) override {
    Request request = Note(false);
    request.vehicle = vehicle;
    request.turn = turn;
    request.freeway = freeway;
    request.roundabout = roundabout;
    request.tollRoad = tollRoad;
    requests.push_back(request);
    VariantClear(list);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_FindRouteInitialHeading(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetRouteWaypointMode(INT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RouteClose() override { return S_OK; }
};

class RouteCreationWithAStandIn : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteSettings(u"", [](vov::Utility& utility) {
      utility.SystemSettings().Record().mapPOIDirectory = u"\\Maps";
      utility.SystemSettings().Record().units = Metric;
    });
    MakeEngine();
    Start();
    saved_ = m_pCartovel;
    map_.reset(RouteStandIn::New());
    map_->engine = engine_.get();
    m_pCartovel = map_.get();
    poitest::FakePOIDatabase* database = nullptr;
    ASSERT_EQ(poitest::FakePOIDatabase::CreateObject(&database), S_OK);
    database_.reset(database);
    map_->database = database;
    database->AddRef();
    engine_->m_pPOIDatabase.reset(database);
  }
  void TearDown() override {
    engine_->m_pPOIDatabase.reset();
    m_pCartovel = saved_;
    map_.reset();
    database_.reset();
    EngineTest::TearDown();
  }
  // The destination `feet` due north of the start (as the engine's great
  // circle measures it), asked for walking.
  RouteStandIn::Request AskAt(double feet) {
    const Degrees start{53.5578, 13.2610};
    const auto feetTo = [&](double latitude) {
      return vov::GreatCircleDistanceNm(start.latitude * vov::kRadiansPerDegree, start.longitude * vov::kRadiansPerDegree,
                                        latitude * vov::kRadiansPerDegree, start.longitude * vov::kRadiansPerDegree) *
             vov::kFeetPerNm;
    };
    double offset = feet / vov::kFeetPerNm / 60.0;
    offset *= feet / feetTo(start.latitude + offset);
    const Degrees end{start.latitude + offset, start.longitude};
    EXPECT_NEAR(feetTo(end.latitude), feet, 0.01);
    EXPECT_EQ(engine_->GPSForceLocation(NewLocation(start).get(), -1), S_OK);
    EXPECT_EQ(engine_->DestinationSetByLocation(NewLocation(end).get()), S_OK);
    database_->open = {u"before"};
    const Held<CRouteConfigurationObject> configuration = NewConfiguration(RouteTypePedestrian, WaypointModeAll);
    VARIANT_BOOL created = VARIANT_TRUE;
    EXPECT_EQ(engine_->RouteCreateAutomatic(GPSMode, configuration.get(), &created), S_OK);
    EXPECT_EQ(created, VARIANT_FALSE);
    EXPECT_FALSE(engine_->m_bPaused);
    EXPECT_EQ(map_->requests.size(), 1u);
    RouteStandIn::Request request = map_->requests.empty() ? RouteStandIn::Request{} : map_->requests.back();
    map_->requests.clear();
    return request;
  }

  IMap* saved_ = nullptr;
  Held<RouteStandIn> map_;
  Held<poitest::FakePOIDatabase> database_;
};

// The units are metric: 30 miles is 48,280 m, and the rule holds in feet.
TEST_F(RouteCreationWithAStandIn, ThirtyMilesKeepTheDatabaseOpenOneFootMoreClosesItForTheCalculation) {
  const RouteStandIn::Request within = AskAt(158400.3);
  EXPECT_TRUE(within.paused);
  EXPECT_EQ(within.openFiles, std::vector<std::u16string>{u"before"});
  EXPECT_EQ(database_->open, std::vector<std::u16string>{u"before"});

  const RouteStandIn::Request beyond = AskAt(158401.3);
  EXPECT_TRUE(beyond.paused);
  EXPECT_TRUE(beyond.openFiles.empty());
  // Opened again afterwards, though no route was found.
  EXPECT_EQ(database_->open, std::vector<std::u16string>{u"\\Maps"});
}

TEST_F(RouteCreationWithAStandIn, PreferencesReachTheMapEngineWithItsOwnMeaning) {
  struct Case {
    RouteType type;
    RouteRoundaboutPreference roundabout;
    RouteTollRoadPreference tollRoad;
    INT mapRoundabout;
    INT mapTollRoad;  // -1: not asked (walking)
  } cases[] = {
      {RouteTypePedestrian, RouteRoundaboutNormal, RouteTollRoadNormal, CARTOVELRouteRoundaboutNormal, -1},
      {RouteTypePedestrian, RouteRoundaboutAvoidIfPossible, RouteTollRoadNormal, CARTOVELRouteRoundaboutAvoidIfPossible,
       -1},
      {RouteTypeVehicle, RouteRoundaboutNone, RouteTollRoadAvoidIfPossible, CARTOVELRouteRoundaboutNone,
       CARTOVELRouteTollRoadAvoidIfPossible},
      {RouteTypeVehicle, RouteRoundaboutAvoidIfPossible, RouteTollRoadNone, CARTOVELRouteRoundaboutAvoidIfPossible,
       CARTOVELRouteTollRoadNone},
  };
  ASSERT_EQ(engine_->GPSForceLocation(NewLocation(Degrees{53.5578, 13.2610}).get(), -1), S_OK);
  ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(Degrees{53.56, 13.265}).get()), S_OK);
  for (const Case& c : cases) {
    Held<CRouteConfigurationObject> configuration = NewConfiguration(c.type, WaypointModeAll);
    configuration->m_eRoundabout = c.roundabout;
    configuration->m_eTollRoad = c.tollRoad;
    configuration->m_eFreeway = RouteFreewayAvoidIfPossible;
    VARIANT_BOOL created = VARIANT_TRUE;
    ASSERT_EQ(engine_->RouteCreateAutomatic(GPSMode, configuration.get(), &created), S_OK);
    EXPECT_EQ(created, VARIANT_FALSE);
    ASSERT_EQ(map_->requests.size(), 1u);
    const RouteStandIn::Request& asked = map_->requests.back();
    EXPECT_EQ(asked.walking, c.type == RouteTypePedestrian);
    EXPECT_EQ(asked.roundabout, c.mapRoundabout);
    EXPECT_EQ(asked.tollRoad, c.mapTollRoad);
    if (!asked.walking) {
      EXPECT_EQ(asked.freeway, CARTOVELRouteFreewayAvoidIfPossible);
    }
    map_->requests.clear();
  }
}

TEST_F(RouteCreationWithAStandIn, NullOutPointersAreRefusedWithNothingDone) {
  ASSERT_EQ(engine_->GPSForceLocation(NewLocation(Degrees{53.5578, 13.2610}).get(), -1), S_OK);
  ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(Degrees{53.56, 13.265}).get()), S_OK);
  const Held<CRouteConfigurationObject> configuration = NewConfiguration(RouteTypePedestrian, WaypointModeAll);
  VARIANT_BOOL flag = 0;
  EXPECT_EQ(engine_->RouteCreateAutomatic(GPSMode, configuration.get(), nullptr), E_POINTER);
  EXPECT_EQ(engine_->RouteCreateAutomatic(GPSMode, nullptr, &flag), E_POINTER);
  EXPECT_TRUE(map_->requests.empty());
  EXPECT_EQ(engine_->RouteGet(nullptr), E_POINTER);
  EXPECT_EQ(engine_->RouteSet(nullptr), E_POINTER);
  EXPECT_EQ(engine_->RouteReverse(nullptr), E_POINTER);
  EXPECT_EQ(engine_->RouteRecalculate(GPSMode, nullptr), E_POINTER);
  EXPECT_EQ(engine_->RouteRecalculateOriginal(nullptr), E_POINTER);
  // Without a route there is nothing to reverse or recalculate.
  flag = VARIANT_TRUE;
  EXPECT_EQ(engine_->RouteReverse(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  flag = VARIANT_TRUE;
  EXPECT_EQ(engine_->RouteRecalculate(GPSMode, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  flag = VARIANT_TRUE;
  EXPECT_EQ(engine_->RouteRecalculateOriginal(&flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_EQ(engine_->RouteClose(), S_OK);
  EXPECT_TRUE(map_->requests.empty());
}

// Before Start: no position, no maps, no settings; nothing breaks.
TEST_F(EngineTest, RouteOperationsBeforeStartAnswerWithoutARoute) {
  MakeEngine();
  const Held<CRouteConfigurationObject> configuration = NewConfiguration(RouteTypePedestrian, WaypointModeSystem);
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(engine_->RouteCreateAutomatic(VirtualMode, configuration.get(), &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
  EXPECT_FALSE(engine_->m_bPaused);
  IRouteObject* route = nullptr;
  EXPECT_EQ(engine_->RouteGet(&route), S_FALSE);
  EXPECT_EQ(engine_->RouteClose(), S_OK);
  flag = VARIANT_TRUE;
  EXPECT_EQ(engine_->RouteRecalculate(GPSMode, &flag), S_OK);
  EXPECT_EQ(flag, VARIANT_FALSE);
}

}  // namespace
}  // namespace enginetest
