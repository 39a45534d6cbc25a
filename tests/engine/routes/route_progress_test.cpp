// The route progress questions: a waypoint's description and its parts, the
// turn words with the street change after a turn, the distance along the
// streets asked of the map engine, and percent complete and arrival time
// through the engine's interface, with the English language library and a
// stand-in map engine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/GreatCircle.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "engine/routes/RouteObject.h"
#include "tests/engine/core/engine_objects.h"
#include "tests/engine/core/fake_map.h"
#include "tests/engine/support/com_texts.h"

namespace {

using enginetest::NewLocation;
using enginetest::Take;
using enginetest::Utf8;

// Waypoints along one meridian, 0.001 degrees (about 365 feet) apart.
constexpr double kLatitude = 53.5570;
constexpr double kLongitude = 13.2610;
constexpr double kStep = 0.001;
// Five feet of latitude.
const double kFiveFeetDegrees = 5.0 / (vov::kRadiansPerDegree * vov::kEarthRadiusNm * vov::kFeetPerNm);

double LatitudeOf(int index) { return kLatitude + (index - 1) * kStep; }

RouteWaypointRecord Rec(int index, const char16_t* name, bool turn = false, const char16_t* street = u"",
                        SHORT fwd = -1, SHORT rvs = -1, double dstMetres = 0.0, SHORT feature = -1) {
  RouteWaypointRecord record;
  record.X = LatitudeOf(index);
  record.Y = kLongitude;
  record.Nm = name;
  record.Tn = turn ? 1 : 0;
  record.St = street;
  record.Fwd = fwd;
  record.Rvs = rvs;
  record.Dst = dstMetres;
  record.Idx = feature;
  return record;
}

// A map engine that measures along the road: the distance it is told to
// give, and the feature indexes it was asked with.
class RoadMap : public FakeMap {
 public:
  static RoadMap* New() {
    auto* map = new RoadMap();
    map->AddRef();
    return map;
  }
  double metres = 100.0;
  HRESULT result = S_OK;
  std::vector<std::pair<SHORT, SHORT>> asked;
  HRESULT STDMETHODCALLTYPE GetDistanceToWayPointFollowingRoad(SHORT previous, SHORT index, double, double, SHORT,
                                                               double, double, double* out) override {
    asked.emplace_back(previous, index);
    *out = metres;
    return result;
  }
};

class RouteProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    vov::Utility::Release();
    utility_ = vov::Utility::Instance();
    ASSERT_TRUE(utility_->LanguageLoaded());
    utility_->SystemSettings().Record().units = Imperial;
    utility_->RouteSettings(GPSMode).Record().waypointNumbering = false;
    utility_->RouteSettings(VirtualMode).Record().waypointNumbering = false;
    core_.m_pUtility = utility_;
    core_.m_pGPS = Make<CGPSObject>();
    core_.m_pVirtual = Make<CVirtualObject>();
    route_ = Make<CRouteObject>();
    route_->SetType(RouteTypePedestrian);
  }
  void TearDown() override {
    m_pCartovel = nullptr;
    core_.m_pCurrentRoute.reset();
    core_.m_pGPS.reset();
    core_.m_pVirtual.reset();
    core_.m_pUtility.reset();
    route_.reset();
    utility_.reset();
    vov::Utility::Release();
  }
  // W1..W4 north along the meridian, 100 m apart along the streets; a turn
  // to the right onto Elm Street at W3.
  void Walk() {
    ASSERT_TRUE(route_->AppendRecord(Rec(1, u"W1", false, u"Main Street", 0, 180)));
    ASSERT_TRUE(route_->AppendRecord(Rec(2, u"W2", false, u"Main Street", 0, 180, 100.0)));
    ASSERT_TRUE(route_->AppendRecord(Rec(3, u"W3", true, u"Elm Street", 90, 180, 100.0)));
    ASSERT_TRUE(route_->AppendRecord(Rec(4, u"W4", false, u"Elm Street", 90, 270, 100.0)));
  }
  Held<IWaypointObject> Waypoint(SHORT index) { return Held<IWaypointObject>(route_->NewWaypointObject(index)); }
  void Follow() { ASSERT_EQ(core_.RouteSet(route_.get()), S_OK); }
  void ForceAt(double latitude, SHORT heading) {
    Held<ILocationObject> here = NewLocation(latitude, kLongitude, u"here");
    ASSERT_EQ(core_.GPSForceLocation(here.get(), heading), S_OK);
  }

  std::shared_ptr<vov::Utility> utility_;
  GPSCore core_;
  Held<CRouteObject> route_;
};

// ---- the parts of a waypoint description ----------------------------------------------------

enum Parts { kDistance = 1, kETA = 2, kHeading = 4, kTurn = 8, kUser = 16, kAll = 31 };

struct DescriptionCase {
  const char* what;
  SHORT index;
  double latitude;
  int parts;
  SHORT heading;
  double toNext;  // feet to the next waypoint, -1.0 none
  double speed;
  RouteType type;
  std::string expected;
};

TEST_F(RouteProgress, DescriptionPartsFollowTheConfiguration) {
  Walk();
  RouteWaypointRecord user = Rec(5, u"Fountain", false, u"", -1, -1, 0.0);
  user.Tp = 1;
  user.Des = u"by the old well";
  ASSERT_TRUE(route_->AppendRecord(user));
  // From W1, with 400 feet to W2 measured along the streets: W2 is 400 feet
  // on, W3 400 + 328 (100 m) feet on.
  const double atW1 = LatitudeOf(1);
  const DescriptionCase cases[] = {
      {"near the turn: here, no direction, the turn, under a minute", 3, LatitudeOf(3) - kFiveFeetDegrees, kAll, 0,
       -1.0, -1.0, RouteTypePedestrian,
       "W3, here, At W3, go to the right onto Elm Street, heading east, less than a minute"},
      {"distance and direction along the route", 3, atW1, kDistance | kHeading, 0, 400.0, -1.0, RouteTypePedestrian,
       "W3, 728 feet, ahead"},
      {"the next waypoint, not a turning point: no turn words", 2, atW1, kAll & ~kETA, 0, 400.0, -1.0,
       RouteTypePedestrian, "W2, 400 feet, ahead"},
      {"no heading: the compass word, and no turn is told", 3, atW1, kHeading | kTurn, -1, 400.0, -1.0,
       RouteTypePedestrian, "W3, north"},
      {"walking time at the usual pace when standing", 3, atW1, kETA, 0, 400.0, 0.0, RouteTypePedestrian,
       "W3, 2 minutes"},
      {"a route recorded while exploring has no time", 3, atW1, kETA, 0, 400.0, 0.0, RouteTypeFromVirtualExploration,
       "W3"},
      {"the user's description of a point they marked", 5, atW1, kUser, 0, 400.0, -1.0, RouteTypeManual,
       "Fountain, by the old well"},
      {"nothing asked: the name alone", 3, atW1, 0, 0, 400.0, -1.0, RouteTypePedestrian, "W3"},
  };
  for (const DescriptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    route_->SetType(c.type);
    Held<CWaypointConfigurationObject> configuration = Make<CWaypointConfigurationObject>();
    configuration->SetIncludeDistance((c.parts & kDistance) != 0 ? VARIANT_TRUE : VARIANT_FALSE);
    configuration->SetIncludeETA((c.parts & kETA) != 0 ? VARIANT_TRUE : VARIANT_FALSE);
    configuration->SetIncludeHeading((c.parts & kHeading) != 0 ? VARIANT_TRUE : VARIANT_FALSE);
    configuration->SetIncludeTurningInstructions((c.parts & kTurn) != 0 ? VARIANT_TRUE : VARIANT_FALSE);
    configuration->SetIncludeUserWaypointDescriptions((c.parts & kUser) != 0 ? VARIANT_TRUE : VARIANT_FALSE);
    configuration->SetHeading(c.heading);
    configuration->SetDistanceNextWP(c.toNext);
    configuration->SetSpeed(c.speed);
    Held<ILocationObject> here = NewLocation(c.latitude, kLongitude, u"here");
    Held<IWaypointObject> waypoint = Waypoint(c.index);
    BSTR text = nullptr;
    ASSERT_EQ(route_->GetWaypointDescription(here.get(), waypoint.get(), configuration.get(), &text), S_OK);
    EXPECT_EQ(Utf8(Take(text)), c.expected);
  }
}

TEST_F(RouteProgress, NumberedAndDecoratedNamesAndTheWaypointsOwnName) {
  Walk();
  utility_->RouteSettings(GPSMode).Record().waypointNumbering = true;
  utility_->SystemSettings().Record().includeSpellDecorators = true;
  Held<IWaypointObject> waypoint = Waypoint(3);
  BSTR name = nullptr;
  ASSERT_EQ(waypoint->GetWaypointName(GPSMode, &name), S_OK);
  EXPECT_EQ(Utf8(Take(name)), "waypoint 3, <<W3>>");
  // The virtual mode's own settings: no numbers there.
  ASSERT_EQ(waypoint->GetWaypointName(VirtualMode, &name), S_OK);
  EXPECT_EQ(Utf8(Take(name)), "<<W3>>");
  EXPECT_EQ(waypoint->GetWaypointName(GPSMode, nullptr), E_POINTER);
  EXPECT_EQ(Utf8(core_.TurnDescription(waypoint.get(), 0)),
            "At <<W3>>, go to the right onto <<Elm Street>>, heading east");
}

// ---- turns and the street change after them ----------------------------------------------

TEST_F(RouteProgress, TurnWordsLookAheadToTheNextStreetChange) {
  ASSERT_TRUE(route_->AppendRecord(Rec(1, u"W1", false, u"Main Street", 0, 180)));
  ASSERT_TRUE(route_->AppendRecord(Rec(2, u"W2", true, u"Elm Street", 90, 180, 100.0)));
  ASSERT_TRUE(route_->AppendRecord(Rec(3, u"W3", false, u"Elm Street", 90, 270, 100.0)));
  ASSERT_TRUE(route_->AppendRecord(Rec(4, u"W4", true, u"Oak Street", 0, 270, 100.0)));
  ASSERT_TRUE(route_->AppendRecord(Rec(5, u"W5", false, u"Oak Street", 0, 180, 100.0)));
  Follow();
  Held<IWaypointObject> turn = Waypoint(2);
  // The next turn's own way in (the reverse of its arriving street) and out
  // (Oak Street's forward orientation).
  struct Row {
    const char* what;
    RouteType type;
    const char16_t* nextStreet;
    SHORT nextReverse;
    SHORT nextForward;
    std::string expected;
  } rows[] = {
      {"walking: the distance to the next turn", RouteTypePedestrian, u"Oak Street", 270, 0,
       "At W2, go to the right onto Elm Street, heading east, then in 656 feet, go to the left onto Oak Street"},
      {"driving: the intersections up to it", RouteTypeVehicle, u"Oak Street", 270, 0,
       "At W2, go to the right onto Elm Street, heading east, then at the 2nd intersection, go to the left onto "
       "Oak Street"},
      {"a street without a known name is not named", RouteTypePedestrian, u"Ramp", 270, 0,
       "At W2, go to the right onto Elm Street, heading east, then in 656 feet, go to the left"},
      {"nor is the map's name for an unnamed road", RouteTypePedestrian, u"Unnamed road", 270, 0,
       "At W2, go to the right onto Elm Street, heading east, then in 656 feet, go to the left"},
      // Elm Street bends north before W4, where the walker turns west: a
      // left turn from the way they come in, though it runs against the way
      // they leave W2.
      {"the next turn is seen from the way into it", RouteTypePedestrian, u"Oak Street", 180, 270,
       "At W2, go to the right onto Elm Street, heading east, then in 656 feet, go to the left onto Oak Street"},
      {"and it may be straight on after a bend", RouteTypePedestrian, u"Oak Street", 180, 0,
       "At W2, go to the right onto Elm Street, heading east, then in 656 feet, continue onto Oak Street"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    core_.CurrentRoute()->SetType(row.type);
    core_.CurrentRoute()->Record(4).St = row.nextStreet;
    core_.CurrentRoute()->Record(4).Rvs = row.nextReverse;
    core_.CurrentRoute()->Record(4).Fwd = row.nextForward;
    EXPECT_EQ(Utf8(core_.TurnDescription(turn.get(), 0)), row.expected);
  }
  core_.CurrentRoute()->Record(4).Rvs = 270;
  core_.CurrentRoute()->Record(4).Fwd = 0;
  EXPECT_EQ(core_.TurnDescription(turn.get(), -1), u"");
  // A route event without a heading tells the turn as seen arriving along
  // the street into it (from the south: heading north).
  core_.CurrentRoute()->SetType(RouteTypePedestrian);
  core_.CurrentRoute()->Record(4).St = u"Oak Street";
  EXPECT_EQ(core_.RouteEventDescription(-1, turn.get()), core_.TurnDescription(turn.get(), 0));
  // At the last turn nothing follows; a user point is named as the user's.
  route_->Record(4).Tp = 1;
  EXPECT_EQ(Utf8(core_.TurnDescription(Waypoint(4).get(), 90)), "At your point W4, go to the left onto Oak Street, heading north");
}

// ---- distances along the streets -----------------------------------------------------------

TEST_F(RouteProgress, RoadDistanceAsksFromThePreviousWaypointsFeature) {
  ASSERT_TRUE(route_->AppendRecord(Rec(1, u"W1", false, u"", -1, -1, 0.0, 10)));
  ASSERT_TRUE(route_->AppendRecord(Rec(2, u"W2", false, u"", -1, -1, 0.0, 11)));
  ASSERT_TRUE(route_->AppendRecord(Rec(3, u"W3", false, u"", -1, -1, 0.0, 11)));
  Follow();
  Held<RoadMap> map(RoadMap::New());
  m_pCartovel = map.get();
  ForceAt(LatitudeOf(1), 0);
  EXPECT_NEAR(core_.RoadDistanceToWaypoint(GPSMode, Waypoint(2).get()), 328.08399, 1e-6);
  EXPECT_NEAR(core_.RoadDistanceToWaypoint(GPSMode, Waypoint(3).get()), 328.08399, 1e-6);
  EXPECT_NEAR(core_.RoadDistanceToWaypoint(GPSMode, Waypoint(1).get()), 328.08399, 1e-6);
  utility_->SystemSettings().Record().units = Metric;
  EXPECT_NEAR(core_.RoadDistanceToWaypoint(GPSMode, Waypoint(2).get()), 100.0, 1e-9);
  // Previous in route direction (10 before 11), the same feature twice
  // (the waypoint's own is then the one after), none before the first.
  const std::vector<std::pair<SHORT, SHORT>> forward = {{10, 11}, {11, 12}, {10, 11}, {10, 11}};
  EXPECT_EQ(map->asked, forward);
  // Reversed, the waypoint before W1 is W2.
  map->asked.clear();
  VARIANT_BOOL reversed = 0;
  ASSERT_EQ(core_.CurrentRoute()->ReverseRoute(&reversed), S_OK);
  ASSERT_EQ(reversed, VARIANT_TRUE);
  core_.RoadDistanceToWaypoint(GPSMode, Waypoint(1).get());
  core_.RoadDistanceToWaypoint(GPSMode, Waypoint(2).get());
  const std::vector<std::pair<SHORT, SHORT>> backward = {{11, 10}, {11, 12}};
  EXPECT_EQ(map->asked, backward);
  // Nothing measured is no distance, never "already there".
  map->result = S_FALSE;
  EXPECT_EQ(core_.RoadDistanceToWaypoint(GPSMode, Waypoint(2).get()), -1.0);
  m_pCartovel = nullptr;
  EXPECT_EQ(core_.RoadDistanceToWaypoint(GPSMode, Waypoint(2).get()), -1.0);
}

// ---- through the engine's interface ---------------------------------------------------------

TEST_F(RouteProgress, WithoutARouteTheAnswersAreTheirDefaults) {
  Walk();
  Held<IWaypointObject> waypoint = Waypoint(2);
  Held<CWaypointConfigurationObject> configuration = Make<CWaypointConfigurationObject>();
  BSTR text = nullptr;
  ASSERT_EQ(core_.RouteGetWaypointDescription(waypoint.get(), configuration.get(), &text), S_OK);
  EXPECT_EQ(Utf8(Take(text)), "No waypoint description available");
  SHORT percent = 42;
  ASSERT_EQ(core_.RoutePercentComplete(GPSMode, &percent), S_OK);
  EXPECT_EQ(percent, 0);
  ASSERT_EQ(core_.RouteGetETA(GPSMode, waypoint.get(), &text), S_OK);
  EXPECT_EQ(Utf8(Take(text)), "");
  EXPECT_EQ(core_.RouteGetWaypointDescription(waypoint.get(), configuration.get(), nullptr), E_POINTER);
  EXPECT_EQ(core_.RoutePercentComplete(GPSMode, nullptr), E_POINTER);
  EXPECT_EQ(core_.RouteGetETA(GPSMode, waypoint.get(), nullptr), E_POINTER);
  // A route but no position yet, and a waypoint of no route.
  Follow();
  ASSERT_EQ(core_.RouteGetWaypointDescription(waypoint.get(), configuration.get(), &text), S_OK);
  EXPECT_EQ(Utf8(Take(text)), "No waypoint description available");
  ForceAt(LatitudeOf(1), 0);
  Held<IWaypointObject> stray = Waypoint(9);
  ASSERT_EQ(core_.RouteGetWaypointDescription(stray.get(), configuration.get(), &text), S_OK);
  EXPECT_EQ(Utf8(Take(text)), "No waypoint description available");
}

TEST_F(RouteProgress, PercentCompleteAndArrivalTimeFromTheFix) {
  Walk();
  ASSERT_TRUE(route_->AppendRecord(Rec(5, u"W5", false, u"Elm Street", 90, 270, 100.0)));
  Follow();
  // At W3 the way left runs straight to W4 (365 feet) and 100 m on to W5:
  // 693 of 1,312 feet, 47 percent done.
  ForceAt(LatitudeOf(3), 0);
  SHORT percent = 0;
  ASSERT_EQ(core_.RoutePercentComplete(GPSMode, &percent), S_OK);
  EXPECT_EQ(percent, 47);
  BSTR text = nullptr;
  ASSERT_EQ(core_.RouteGetETA(GPSMode, Waypoint(5).get(), &text), S_OK);
  EXPECT_EQ(Utf8(Take(text)), "2 minutes");
  // The map engine's street distance to W4 replaces the straight one: 300 m
  // to W4 leaves 1,312 feet (nothing done), 4.97 minutes on foot.
  Held<RoadMap> map(RoadMap::New());
  map->metres = 300.0;
  m_pCartovel = map.get();
  ASSERT_EQ(core_.RoutePercentComplete(GPSMode, &percent), S_OK);
  EXPECT_EQ(percent, 0);
  ASSERT_EQ(core_.RouteGetETA(GPSMode, Waypoint(5).get(), &text), S_OK);
  EXPECT_EQ(Utf8(Take(text)), "4 minutes");
  m_pCartovel = nullptr;
}

TEST_F(RouteProgress, OnlyTheReceiverModeFillsTheConfigurationsMeasures) {
  Walk();
  Follow();
  Held<RoadMap> map(RoadMap::New());
  m_pCartovel = map.get();
  ForceAt(LatitudeOf(1), 0);
  {
    std::lock_guard<std::recursive_mutex> hold(core_.m_pGPS->Lock());
    core_.m_pGPS->Fix().speed = 4.0;
  }
  Held<IWaypointObject> waypoint = Waypoint(3);
  for (Mode mode : {VirtualMode, GPSMode}) {
    SCOPED_TRACE(mode == GPSMode ? "receiver" : "virtual");
    ASSERT_EQ(core_.SystemSetCurrentMode(mode), S_OK);
    Held<ILocationObject> there = NewLocation(LatitudeOf(1), kLongitude, u"there");
    ASSERT_EQ(core_.m_pVirtual->SetLocation(there.get()), S_OK);
    ASSERT_EQ(core_.m_pVirtual->SetHeading(0), S_OK);
    Held<CWaypointConfigurationObject> configuration = Make<CWaypointConfigurationObject>();
    BSTR text = nullptr;
    ASSERT_EQ(core_.RouteGetWaypointDescription(waypoint.get(), configuration.get(), &text), S_OK);
    const std::string description = Utf8(Take(text));
    double toNext = 0.0, speed = 0.0;
    configuration->GetDistanceNextWP(&toNext);
    configuration->GetSpeed(&speed);
    if (mode == VirtualMode) {
      EXPECT_EQ(toNext, -1.0);
      EXPECT_EQ(speed, -1.0);
      EXPECT_EQ(description.rfind("W3, ", 0), 0u) << description;
    } else {
      EXPECT_NEAR(toNext, 328.08399, 1e-6);
      EXPECT_EQ(speed, 4.0);
      // 328 feet to W2 along the street, then 100 m to W3.
      EXPECT_EQ(description.rfind("W3, 656 feet, north", 0), 0u) << description;
    }
  }
  m_pCartovel = nullptr;
}

}  // namespace
