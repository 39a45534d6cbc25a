// The route model on its own: records made from the user's waypoints, the
// waypoint objects of forward and reversed routes, walking, measuring and
// timing along a route, and the route's configuration, with the texts of the
// English language library.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/core/GreatCircle.h"
#include "engine/core/RouteValueObjects.h"
#include "engine/core/Utility.h"
#include "engine/routes/RouteObject.h"
#include "tests/engine/core/engine_objects.h"
#include "tests/engine/support/com_texts.h"

namespace {

using enginetest::NewLocation;
using enginetest::Take;
using enginetest::Utf8;

// Waypoints along one meridian, 0.001 degrees (about 111 metres) apart.
constexpr double kLatitude = 53.5570;
constexpr double kLongitude = 13.2610;
constexpr double kStep = 0.001;
// One step in feet on the engine's sphere, worked out here on its own: an
// arc of a meridian is the angle times the radius.
const double kStepFeet = kStep * vov::kRadiansPerDegree * vov::kEarthRadiusNm * vov::kFeetPerNm;

// Waypoint indexes are 1-based, so index 1 sits at kLatitude and index 3 at kLatitude + 0.002, two
// steps north.
double LatitudeOf(int index) { return kLatitude + (index - 1) * kStep; }

// A record at waypoint position `index` of the meridian.
RouteWaypointRecord Rec(int index, const char16_t* name, bool turn = false, const char16_t* street = u"",
                        double dstMetres = 0.0) {
  // X carries the latitude and Y the longitude. Tn is 1 for a turning point and 0 otherwise. Dst
  // is the street distance in metres; the tests leave it at 0 when the route should be measured
  // along straight lines between waypoints.
  RouteWaypointRecord record;
  record.X = LatitudeOf(index);
  record.Y = kLongitude;
  record.Nm = name;
  record.Tn = turn ? 1 : 0;
  record.St = street;
  record.Dst = dstMetres;
  return record;
}

// Gives the BSTR to Take and converts the result to UTF-8, so each out string the tests read is
// passed through here once.
std::string TextOf(BSTR text) { return Utf8(Take(text)); }

// Starts at -2 so that a call that never writes the index stays distinguishable from -1, which the
// route uses for "no current waypoint".
SHORT IndexOf(IWaypointObject* waypoint) {
  SHORT index = -2;
  EXPECT_EQ(waypoint->GetIndex(&index), S_OK);
  return index;
}

// A fresh Utility with the English library and default settings (feet), and
// a new route.
class RouteModel : public ::testing::Test {
 protected:
  // Releasing before Instance() builds a fresh Utility singleton, so units changed by an earlier
  // test's SetUnits do not leak in. The language check comes first because the expected texts
  // below are the English library's strings.
  void SetUp() override {
    vov::Utility::Release();
    ASSERT_TRUE(vov::Utility::Instance()->LanguageLoaded());
    route = Make<CRouteObject>();
    ASSERT_NE(route, nullptr);
  }
  // The route is dropped before the Utility is released, so nothing built by this test outlives it
  // and the next SetUp starts empty.
  void TearDown() override {
    route.reset();
    vov::Utility::Release();
  }
  // Units live in the shared Utility settings, so this changes how every later distance and text
  // in the same test is expressed, until SetUp rebuilds the singleton.
  void SetUnits(Units units) { vov::Utility::Instance()->SystemSettings().SetUnits(units); }
  // Waypoints 1..count on the meridian, named "W1"...; turns at `turns`.
  void Straight(int count, std::initializer_list<int> turns = {}, double dstMetres = 0.0) {
    // Names take a single character after 'W', so they read W1..W9 only for counts up to 9.
    // Waypoint 1 always gets Dst 0 because no street leads to the first waypoint.
    for (int i = 1; i <= count; ++i) {
      bool turn = false;
      // A waypoint is a turn when its index appears anywhere in `turns`; duplicates in the list
      // change nothing.
      for (int t : turns) turn = turn || t == i;
      std::u16string name = u"W" + std::u16string(1, static_cast<char16_t>(u'0' + i));
      ASSERT_TRUE(route->AppendRecord(Rec(i, name.c_str(), turn, u"", i == 1 ? 0.0 : dstMetres)));
    }
  }
  // Uses EXPECT rather than ASSERT so a failing lookup still returns (an empty Held) and the test
  // carries on to report more.
  Held<IWaypointObject> Waypoint(SHORT index) {
    IWaypointObject* waypoint = nullptr;
    EXPECT_EQ(route->GetWaypoint(index, &waypoint), S_OK);
    return Held<IWaypointObject>(waypoint);
  }
  // The type is set first because ReverseRoute refuses unknown and vehicle routes, and a new
  // route's configuration starts as RouteTypeUnknown. Pedestrian is one of the types that
  // reverses.
  void Reverse(RouteType type = RouteTypePedestrian) {
    route->SetType(type);
    VARIANT_BOOL reversed = 0;
    ASSERT_EQ(route->ReverseRoute(&reversed), S_OK);
    ASSERT_EQ(reversed, VARIANT_TRUE);
  }
  // Rebuilt in every SetUp, so each test starts with an empty route.
  Held<CRouteObject> route;
};

// Builds a user waypoint on the test meridian at `latitude`, with location name "Corner", the
// given turn and heading, and a forward street name.
Held<IWaypointUserObject> UserWaypoint(double latitude, WaypointTurnType turn, SHORT heading,
                                       const char16_t* street = u"Elm Street") {
  Held<IWaypointUserObject> waypoint(Make<CWaypointUserObject>().release());
  Held<ILocationObject> location = NewLocation(latitude, kLongitude, u"Corner");
  EXPECT_EQ(waypoint->CreateUserWaypoint(location.get(), turn, heading), S_OK);
  enginetest::SetText(waypoint.get(), &IWaypointUserObject::SetStreetNameForward, street);
  return waypoint;
}

// ---- records from the user's waypoints ----------------------------------------------------

TEST_F(RouteModel, UserWaypointTurnArithmetic) {
  struct Row {
    WaypointTurnType turn;
    SHORT heading;
    unsigned char tn;
    SHORT fwd, rvs;
  };
  // The rows trace how a turn and a heading become the record's orientations. Rvs is the heading
  // plus 180 modulo 360, so 350 gives 170 and 200 gives 20. Fwd is the heading plus 90 for a right
  // turn or minus 90 for a left turn, again modulo 360: 350 right gives 80 and 30 left gives 300.
  // A heading of -1 leaves both at -1. Tn is 0 only for NoTurn; StraightThrough still counts as a
  // turn.
  const Row rows[] = {
      {RightTurn, 350, 1, 80, 170},  {LeftTurn, 30, 1, 300, 210},   {LeftTurn, 90, 1, 0, 270},
      {NoTurn, 90, 0, 90, 270},      {StraightThrough, 200, 1, 200, 20},
      {LeftTurn, -1, 1, -1, -1},     {RightTurn, -1, 1, -1, -1},   {NoTurn, -1, 0, -1, -1},
  };
  // Every row appends to the same route, so the waypoint just added is always the last, and its
  // index equals Count().
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "turn " << row.turn << " heading " << row.heading);
    Held<IWaypointUserObject> user = UserWaypoint(kLatitude, row.turn, row.heading);
    IWaypointObject* raw = nullptr;
    ASSERT_EQ(route->AddUserWaypointToEndOfRoute(user.get(), &raw), S_OK);
    Held<IWaypointObject> added(raw);
    const SHORT index = route->Count();
    EXPECT_EQ(IndexOf(added.get()), index);
    const RouteWaypointRecord& record = route->Record(index);
    EXPECT_EQ(record.Tn, row.tn);
    EXPECT_EQ(record.Fwd, row.fwd);
    EXPECT_EQ(record.Rvs, row.rvs);
    // Tp 1 marks the record as a user point, which IsUserPoint reports below; Idx stays -1 for a
    // user-made record.
    EXPECT_EQ(record.Tp, 1);
    EXPECT_EQ(record.Idx, -1);
    EXPECT_EQ(record.St, u"Elm Street");
    EXPECT_EQ(record.Nm, u"Corner");
    SHORT forward = 0;
    added->GetStreetOrientationForward(&forward);
    EXPECT_EQ(forward, row.fwd);
    VARIANT_BOOL user_point = 0;
    added->IsUserPoint(&user_point);
    EXPECT_EQ(user_point, VARIANT_TRUE);
  }
}

TEST_F(RouteModel, AddingUserWaypointsMakesTheRouteManualUnlessExplored) {
  // A brand-new route starts with nothing to save.
  VARIANT_BOOL changed = 0;
  route->NeedsToBeSaved(&changed);
  EXPECT_EQ(changed, VARIANT_FALSE);
  IWaypointObject* raw = nullptr;
  ASSERT_EQ(route->AddUserWaypointToEndOfRoute(UserWaypoint(kLatitude, NoTurn, 0).get(), &raw), S_OK);
  // The temporary Held releases the returned waypoint at once; only the route's own state is
  // checked.
  Held<IWaypointObject>{raw};
  // Adding a user waypoint turns a route of unknown type into a manual one and marks it changed.
  EXPECT_EQ(route->Configuration().m_eRouteType, RouteTypeManual);
  route->NeedsToBeSaved(&changed);
  EXPECT_EQ(changed, VARIANT_TRUE);

  // A virtual-exploration route is written straight into the configuration to show that inserting
  // keeps that type, unlike the first append.
  route->Configuration().m_eRouteType = RouteTypeFromVirtualExploration;
  // Inserting before index 1 shifts the Elm Street record to 2. The inserted waypoint takes index
  // 1 and also becomes current.
  ASSERT_EQ(route->InsertUserWaypointBefore(UserWaypoint(LatitudeOf(2), NoTurn, 0, u"Oak").get(), 1, &raw), S_OK);
  Held<IWaypointObject> inserted(raw);
  EXPECT_EQ(route->Configuration().m_eRouteType, RouteTypeFromVirtualExploration);
  EXPECT_EQ(IndexOf(inserted.get()), 1);
  EXPECT_EQ(route->CurrentIndex(), 1);
  EXPECT_EQ(route->Record(1).St, u"Oak");
  EXPECT_EQ(route->Record(2).St, u"Elm Street");
}

// ---- indexes -------------------------------------------------------------------------------

TEST_F(RouteModel, InvalidIndexesAnswerSFalseAndNull) {
  Straight(3);
  // The four indexes cover zero, one past Count(), a plain negative, and the smallest SHORT value.
  for (SHORT index : {SHORT{0}, SHORT{4}, SHORT{-1}, SHORT{-32768}}) {
    SCOPED_TRACE(index);
    // A non-null placeholder shows that S_FALSE answers write nullptr into the out pointer rather
    // than leaving it untouched.
    IWaypointObject* raw = reinterpret_cast<IWaypointObject*>(0x1);
    EXPECT_EQ(route->GetWaypoint(index, &raw), S_FALSE);
    EXPECT_EQ(raw, nullptr);
    raw = reinterpret_cast<IWaypointObject*>(0x1);
    EXPECT_EQ(route->InsertUserWaypointBefore(UserWaypoint(kLatitude, NoTurn, 0).get(), index, &raw), S_FALSE);
    EXPECT_EQ(raw, nullptr);
    // A waypoint object whose index is not in the route.
    Held<CWaypointObject> stray = Make<CWaypointObject>();
    stray->SetIndex(index);
    EXPECT_EQ(route->SetCurrentWaypoint(stray.get()), S_FALSE);
    EXPECT_EQ(route->DeleteWaypoint(stray.get()), S_FALSE);
    EXPECT_EQ(route->UpdateWaypointInRoute(stray.get()), S_FALSE);
  }
  // None of the refused calls added or removed a record.
  EXPECT_EQ(route->Count(), 3);
  IWaypointObject* raw = reinterpret_cast<IWaypointObject*>(0x1);
  // No waypoint has been made current yet, so the current index reads -1.
  EXPECT_EQ(route->GetCurrentWaypoint(&raw), S_FALSE);
  EXPECT_EQ(raw, nullptr);
  SHORT current = 0;
  route->GetCurrentWaypointIndex(&current);
  EXPECT_EQ(current, -1);
}

TEST_F(RouteModel, NullOutPointersAnswerEPointer) {
  Straight(2);
  Held<ILocationObject> here = NewLocation(kLatitude, kLongitude);
  Held<IWaypointObject> first = Waypoint(1);
  BSTR text = nullptr;
  EXPECT_EQ(route->GetRouteConfiguration(nullptr), E_POINTER);
  EXPECT_EQ(route->GetRouteBeginning(nullptr), E_POINTER);
  EXPECT_EQ(route->GetWaypoint(1, nullptr), E_POINTER);
  EXPECT_EQ(route->GetWaypointCount(nullptr), E_POINTER);
  EXPECT_EQ(route->IsRouteReversed(nullptr), E_POINTER);
  EXPECT_EQ(route->NeedsToBeSaved(nullptr), E_POINTER);
  EXPECT_EQ(route->ReverseRoute(nullptr), E_POINTER);
  EXPECT_EQ(route->GetNextWaypoint(WaypointModeAll, nullptr), E_POINTER);
  EXPECT_EQ(route->ExploreRouteForward(GPSMode, WaypointModeAll, 1, nullptr, &text), E_POINTER);
  EXPECT_EQ(route->TotalRouteDistanceDescription(nullptr), E_POINTER);
  EXPECT_EQ(route->PercentComplete(here.get(), nullptr), E_POINTER);
  EXPECT_EQ(route->GetETA(here.get(), first.get(), 3, nullptr), E_POINTER);
  EXPECT_EQ(route->GetNearestWaypoint(here.get(), nullptr), E_POINTER);
  EXPECT_EQ(route->GetNextTurn(nullptr), E_POINTER);
  EXPECT_EQ(route->TotalRouteDistance(nullptr), E_POINTER);
  EXPECT_EQ(route->UpdateWaypointInRoute(nullptr), E_POINTER);
  EXPECT_EQ(route->AddWaypointToEndOfRoute(nullptr), E_POINTER);
  EXPECT_EQ(route->Configuration().GetRouteType(nullptr), E_POINTER);
  EXPECT_EQ(route->Configuration().GetSimulationFileToUse(nullptr), E_POINTER);
  // Only the description out pointer is null. The check on it happens before anything is written
  // to `text`, which stays nullptr.
  EXPECT_EQ(route->GetWaypointDescription(here.get(), first.get(), nullptr, &text), E_POINTER);
  EXPECT_EQ(text, nullptr);
}

TEST_F(RouteModel, OneWaypointIsBeginningAndEnd) {
  Straight(1);
  // Both getters are interface member pointers called through the concrete route, so one loop body
  // checks beginning and end alike.
  for (auto get : {&IRouteObject::GetRouteBeginning, &IRouteObject::GetRouteEnd}) {
    IWaypointObject* raw = nullptr;
    ASSERT_EQ((route.get()->*get)(&raw), S_OK);
    Held<IWaypointObject> waypoint(raw);
    VARIANT_BOOL beginning = 0, end = 0;
    waypoint->IsRouteBeginningPoint(&beginning);
    waypoint->IsRouteEndPoint(&end);
    EXPECT_EQ(IndexOf(waypoint.get()), 1);
    EXPECT_EQ(beginning, VARIANT_TRUE);
    EXPECT_EQ(end, VARIANT_TRUE);
  }
}

TEST_F(RouteModel, AppendRefusesBeyondTheLargestIndex) {
  // kMaxWaypoints records fill the route to 32767, the largest SHORT. Every record is the same
  // waypoint, because only the count matters here.
  for (std::size_t i = 0; i < CRouteObject::kMaxWaypoints; ++i) ASSERT_TRUE(route->AppendRecord(Rec(1, u"")));
  EXPECT_EQ(route->Count(), 32767);
  EXPECT_FALSE(route->AppendRecord(Rec(1, u"")));
  IWaypointObject* raw = nullptr;
  // A full route answers E_FAIL, not S_FALSE, for both appending and inserting. The out pointer is
  // left nullptr and the count is unchanged.
  EXPECT_EQ(route->AddUserWaypointToEndOfRoute(UserWaypoint(kLatitude, NoTurn, 0).get(), &raw), E_FAIL);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(route->InsertUserWaypointBefore(UserWaypoint(kLatitude, NoTurn, 0).get(), 1, &raw), E_FAIL);
  EXPECT_EQ(route->Count(), 32767);
  SHORT count = 0;
  route->GetWaypointCount(&count);
  EXPECT_EQ(count, 32767);
}

// ---- waypoint objects of forward and reversed routes ----------------------------------------

TEST_F(RouteModel, ReversedRouteTurnsWaypointsAround) {
  RouteWaypointRecord first = Rec(1, u"Start", false, u"First Street");
  first.Fwd = 10;
  first.Rvs = 190;
  first.Ss = LeftSide;
  RouteWaypointRecord middle = Rec(2, u"Middle", true, u"Second Street");
  middle.Fwd = 90;
  middle.Rvs = 180;
  middle.Ss = RightSide;
  middle.Idx = 7;
  middle.Crs = u"Cross";
  RouteWaypointRecord last = Rec(3, u"Mark", false, u"Own Street");
  // Tp 1 makes the last record a user point, which keeps its own street when reversed.
  last.Tp = 1;
  ASSERT_TRUE(route->AppendRecord(first));
  ASSERT_TRUE(route->AppendRecord(middle));
  ASSERT_TRUE(route->AppendRecord(last));

  struct Expect {
    SHORT index;
    const char16_t* street;
    SHORT fwd, rvs;
    LONG side;
    bool beginning, end;
  };
  // Record 3 has no orientations or side set, and reads back -1, -1 and side 0. Waypoint 1 begins
  // and waypoint 3 ends the forward route.
  const Expect forward[] = {{1, u"First Street", 10, 190, LeftSide, true, false},
                            {2, u"Second Street", 90, 180, RightSide, false, false},
                            {3, u"Own Street", -1, -1, 0, false, true}};
  // Reversed: the street leaving a waypoint is the one of the record before
  // it, except at a user point and at record 1, which has none before it.
  const Expect reversed[] = {{1, u"First Street", 190, 10, RightSide, false, true},
                             {2, u"First Street", 180, 90, LeftSide, false, false},
                             {3, u"Own Street", -1, -1, 0, true, false}};
  // The forward pass runs first; Reverse() is called once, before the reversed pass.
  for (bool isReversed : {false, true}) {
    if (isReversed) Reverse();
    for (const Expect& e : isReversed ? reversed : forward) {
      SCOPED_TRACE(testing::Message() << (isReversed ? "reversed " : "forward ") << e.index);
      Held<IWaypointObject> waypoint = Waypoint(e.index);
      EXPECT_EQ(enginetest::Text(waypoint.get(), &IWaypointObject::GetStreetNameForward), e.street);
      SHORT fwd = 0, rvs = 0;
      LONG side = -1;
      VARIANT_BOOL beginning = 0, end = 0;
      waypoint->GetStreetOrientationForward(&fwd);
      waypoint->GetStreetOrientationReverse(&rvs);
      waypoint->GetSideOfStreet(&side);
      waypoint->IsRouteBeginningPoint(&beginning);
      waypoint->IsRouteEndPoint(&end);
      EXPECT_EQ(fwd, e.fwd);
      EXPECT_EQ(rvs, e.rvs);
      EXPECT_EQ(side, e.side);
      // Booleans are compared through != 0 because VARIANT_TRUE is -1, not 1.
      EXPECT_EQ(beginning != 0, e.beginning);
      EXPECT_EQ(end != 0, e.end);
    }
  }
  // Indexes keep the record numbering when reversed, so the beginning is waypoint 3 and the end is
  // waypoint 1.
  IWaypointObject* raw = nullptr;
  ASSERT_EQ(route->GetRouteBeginning(&raw), S_OK);
  EXPECT_EQ(IndexOf(Held<IWaypointObject>(raw).get()), 3);
  ASSERT_EQ(route->GetRouteEnd(&raw), S_OK);
  EXPECT_EQ(IndexOf(Held<IWaypointObject>(raw).get()), 1);
  SHORT isReversed = 0;
  route->IsRouteReversed(&isReversed);
  EXPECT_EQ(isReversed, 1);

  // A waypoint read and written back unchanged leaves every record as it was.
  for (SHORT index = 1; index <= 3; ++index) ASSERT_EQ(route->UpdateWaypointInRoute(Waypoint(index).get()), S_OK);
  // The reversed views were written back, yet every record holds its forward values again: writing
  // a waypoint back undoes the reversed mapping instead of storing it.
  EXPECT_EQ(route->Record(1).St, u"First Street");
  EXPECT_EQ(route->Record(2).St, u"Second Street");
  EXPECT_EQ(route->Record(2).Fwd, 90);
  EXPECT_EQ(route->Record(2).Rvs, 180);
  EXPECT_EQ(route->Record(2).Ss, RightSide);
  EXPECT_EQ(route->Record(2).Idx, 7);
  EXPECT_EQ(route->Record(2).Crs, u"Cross");
  EXPECT_EQ(route->Record(2).Nm, u"Middle");
  EXPECT_EQ(route->Record(3).Tp, 1);
}

TEST_F(RouteModel, TurningPointsTellTheirTurn) {
  RouteWaypointRecord corner = Rec(2, u"Corner", true, u"Oak");
  corner.Fwd = 90;   // leaving east
  corner.Rvs = 180;  // arrived going north
  ASSERT_TRUE(route->AppendRecord(Rec(1, u"Start")));
  ASSERT_TRUE(route->AppendRecord(corner));
  BSTR text = nullptr;
  ASSERT_EQ(Waypoint(2)->GetTurningInfo(-1, &text), S_OK);
  // rfind with position 0 is a starts-with test: a turning point's text begins with "Turn ".
  EXPECT_EQ(TextOf(text).rfind("Turn ", 0), 0u);
  ASSERT_EQ(Waypoint(1)->GetTurningInfo(-1, &text), S_OK);
  // Waypoint 1 is no turning point, so its turning text is empty.
  EXPECT_EQ(TextOf(text), "");
}

// ---- current waypoint and the changed flag --------------------------------------------------

TEST_F(RouteModel, ChangesMarkTheRouteAndDeleteClearsCurrent) {
  Straight(4);
  // The appends made by Straight marked the route changed; clearing the flag isolates the calls
  // that follow.
  route->SetNeedsSave(false);
  ASSERT_EQ(route->SetCurrentWaypoint(Waypoint(2).get()), S_OK);
  VARIANT_BOOL reversed = 0;
  // The type is pedestrian so both ReverseRoute calls take effect. Two reversals leave the route
  // forward again.
  route->SetType(RouteTypePedestrian);
  route->SetNeedsSave(false);
  ASSERT_EQ(route->ReverseRoute(&reversed), S_OK);
  route->ReverseRoute(&reversed);
  VARIANT_BOOL changed = 0;
  route->NeedsToBeSaved(&changed);
  EXPECT_EQ(changed, VARIANT_FALSE) << "choosing the current waypoint or the direction changes no waypoint";

  // Deleting any waypoint, here 4 while 2 was current, leaves no current waypoint and marks the
  // route changed.
  ASSERT_EQ(route->DeleteWaypoint(Waypoint(4).get()), S_OK);
  EXPECT_EQ(route->Count(), 3);
  EXPECT_EQ(route->CurrentIndex(), -1);
  route->NeedsToBeSaved(&changed);
  EXPECT_EQ(changed, VARIANT_TRUE);

  route->SetNeedsSave(false);
  // Writing back a waypoint read unchanged still marks the route as needing a save.
  ASSERT_EQ(route->UpdateWaypointInRoute(Waypoint(1).get()), S_OK);
  route->NeedsToBeSaved(&changed);
  EXPECT_EQ(changed, VARIANT_TRUE);

  route->SetNeedsSave(false);
  Held<IWaypointObject> copy = Waypoint(2);
  // The appended record copies waypoint 2's fields, name included. Unlike
  // AddUserWaypointToEndOfRoute, the route type is not switched to manual.
  ASSERT_EQ(route->AddWaypointToEndOfRoute(copy.get()), S_OK);
  EXPECT_EQ(route->Count(), 4);
  EXPECT_EQ(route->Record(4).Nm, u"W2");
  EXPECT_EQ(route->Configuration().m_eRouteType, RouteTypePedestrian) << "adding a waypoint object keeps the type";
  route->NeedsToBeSaved(&changed);
  EXPECT_EQ(changed, VARIANT_TRUE);
}

// ---- walking along the route ----------------------------------------------------------------

TEST_F(RouteModel, NextIndexAlongTheRouteByMode) {
  // Five waypoints with a turn at 3. In turns-only mode the stops are 1, 3 and 5, because the
  // route's two ends count as stops besides the turn.
  Straight(5, {3});
  struct Row {
    bool reversed;
    WaypointMode mode;
    SHORT from;
    bool forward;
    SHORT expected;
  };
  // From -1 a walk starts at the route's beginning: 1 forward and 5 reversed. TurnsOnly skips from
  // 1 to 3 and from 3 to 5. At an end the walk stays put (5 forward, 1 backward). Indexes 0 and 6
  // lie outside the route and give -1. System mode answers like TurnsOnly, the configuration's
  // default waypoint mode. On the reversed route "forward" moves toward lower indexes, so 5 goes
  // to 4, or to 3 in turns-only mode.
  const Row rows[] = {
      {false, WaypointModeAll, -1, true, 1},        {false, WaypointModeTurnsOnly, -1, true, 1},
      {false, WaypointModeAll, 1, true, 2},         {false, WaypointModeTurnsOnly, 1, true, 3},
      {false, WaypointModeSystem, 1, true, 3},      {false, WaypointModeTurnsOnly, 3, true, 5},
      {false, WaypointModeAll, 5, true, 5},         {false, WaypointModeTurnsOnly, 5, false, 3},
      {false, WaypointModeTurnsOnly, 2, false, 1},  {false, WaypointModeAll, 1, false, 1},
      {false, WaypointModeAll, 0, true, -1},        {false, WaypointModeAll, 6, true, -1},
      {true, WaypointModeAll, -1, true, 5},         {true, WaypointModeAll, 5, true, 4},
      {true, WaypointModeTurnsOnly, 5, true, 3},    {true, WaypointModeTurnsOnly, 2, true, 1},
      {true, WaypointModeAll, 1, true, 1},          {true, WaypointModeTurnsOnly, 1, false, 3},
      {true, WaypointModeAll, 5, false, 5},
  };
  bool isReversed = false;
  for (const Row& row : rows) {
    // Rows with reversed set come last, so the route is reversed once and stays that way.
    if (row.reversed && !isReversed) {
      Reverse();
      isReversed = true;
    }
    SCOPED_TRACE(testing::Message() << "reversed " << row.reversed << " mode " << row.mode << " from " << row.from
                                    << " forward " << row.forward);
    EXPECT_EQ(route->NextIndexAlongRoute(row.mode, row.from, row.forward), row.expected);
  }
}

TEST_F(RouteModel, StepsAlongTheRouteMoveTheCurrentWaypoint) {
  Straight(5, {3});
  IWaypointObject* raw = nullptr;
  // Stepping needs a current waypoint; without one the answer is S_FALSE.
  EXPECT_EQ(route->SetNextWaypointAlongRoute(WaypointModeAll, &raw), S_FALSE) << "no current waypoint";
  route->SetCurrentIndex(1);
  ASSERT_EQ(route->GetNextWaypoint(WaypointModeTurnsOnly, &raw), S_OK);
  EXPECT_EQ(IndexOf(Held<IWaypointObject>(raw).get()), 3);
  EXPECT_EQ(route->CurrentIndex(), 1) << "asking for the next one moves nothing";
  // The turns-only step goes from 1 to 3. The all-waypoints step then goes to 4, and the
  // turns-only step back returns to 3.
  ASSERT_EQ(route->SetNextWaypointAlongRoute(WaypointModeTurnsOnly, &raw), S_OK);
  Held<IWaypointObject>{raw};
  EXPECT_EQ(route->CurrentIndex(), 3);
  ASSERT_EQ(route->SetNextWaypointAlongRoute(WaypointModeAll, &raw), S_OK);
  Held<IWaypointObject>{raw};
  EXPECT_EQ(route->CurrentIndex(), 4);
  ASSERT_EQ(route->SetPreviousWaypointAlongRoute(WaypointModeTurnsOnly, &raw), S_OK);
  Held<IWaypointObject>{raw};
  EXPECT_EQ(route->CurrentIndex(), 3);

  // The next turn: the current waypoint when the turn is made there, else
  // the next turning point; none once the last turn is behind.
  struct Row {
    SHORT current;
    SHORT turn;
  };
  for (const Row& row : {Row{1, 3}, Row{3, 3}, Row{4, -1}}) {
    route->SetCurrentIndex(row.current);
    raw = nullptr;
    const HRESULT hr = route->GetNextTurn(&raw);
    Held<IWaypointObject> turn(raw);
    if (row.turn == -1) {
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_EQ(raw, nullptr);
    } else {
      ASSERT_EQ(hr, S_OK);
      EXPECT_EQ(IndexOf(turn.get()), row.turn);
    }
  }
  // Reversed, the walk from 5 runs toward 1, so the next turn is still the one at 3.
  Reverse();
  route->SetCurrentIndex(5);
  ASSERT_EQ(route->GetNextTurn(&raw), S_OK);
  EXPECT_EQ(IndexOf(Held<IWaypointObject>(raw).get()), 3);
}

// ---- distances ------------------------------------------------------------------------------

TEST_F(RouteModel, DistanceAlongTheRoute) {
  // Street distances on waypoints 2..4 (100, 200, 300 m).
  ASSERT_TRUE(route->AppendRecord(Rec(1, u"A")));
  // Each Dst is the street length of the leg arriving at that waypoint, so 100 m is from 1 to 2
  // and the route totals 600 m.
  ASSERT_TRUE(route->AppendRecord(Rec(2, u"B", false, u"", 100.0)));
  ASSERT_TRUE(route->AppendRecord(Rec(3, u"C", false, u"", 200.0)));
  ASSERT_TRUE(route->AppendRecord(Rec(4, u"D", false, u"", 300.0)));
  struct Row {
    Units units;
    SHORT first, second;
    double extra;
    double expected;
  };
  // Metres times 3.2808399 give feet. Endpoint order does not matter: 4 to 1 equals 1 to 4. Leg
  // 2–3 is record 3's 200 m, and a second index past the end (99) stops at 4, giving record 4's
  // 300 m. The extra distance is added in the output unit after conversion: 1968.50 feet plus 50,
  // or 500 m plus 10 giving 510.
  const Row rows[] = {
      {Imperial, 1, 4, -1.0, 600.0 * 3.2808399}, {Imperial, 4, 1, -1.0, 600.0 * 3.2808399},
      {Imperial, 2, 3, -1.0, 200.0 * 3.2808399}, {Imperial, 3, 99, -1.0, 300.0 * 3.2808399},
      {Imperial, 2, 2, -1.0, 0.0},               {Imperial, 1, 4, 50.0, 600.0 * 3.2808399 + 50.0},
      {Metric, 1, 4, -1.0, 600.0},               {Metric, 2, 4, 10.0, 510.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.units << " " << row.first << ".." << row.second);
    SetUnits(row.units);
    EXPECT_NEAR(route->DistanceAlongRoute(row.first, row.second, row.extra), row.expected, 1e-6);
  }
  SetUnits(Imperial);
  LONG total = 0;
  route->TotalRouteDistance(&total);
  // 600 m is 1968.50 feet, and the total comes out as 1968.
  EXPECT_EQ(total, 1968);
  BSTR text = nullptr;
  route->TotalRouteDistanceDescription(&text);
  // 1968.50 feet over 5280 is 0.373 miles, shown as 0.37; 600 m is 0.60 kilometres.
  EXPECT_EQ(TextOf(text), "Total route distance 0.37 miles");
  SetUnits(Metric);
  route->TotalRouteDistanceDescription(&text);
  EXPECT_EQ(TextOf(text), "Total route distance 0.60 kilometres");
}

TEST_F(RouteModel, DistanceWithoutStreetDistancesFollowsTheWaypoints) {
  Straight(4);
  // All Dst values are 0 here, so the measure is the sum of straight steps between waypoints, in
  // either order.
  EXPECT_NEAR(route->DistanceAlongRoute(1, 4, -1.0), 3 * kStepFeet, 1e-3);
  EXPECT_NEAR(route->DistanceAlongRoute(3, 2, -1.0), kStepFeet, 1e-3);
  SetUnits(Metric);
  EXPECT_NEAR(route->DistanceAlongRoute(1, 4, -1.0), (3 * kStepFeet + 1.0) * 0.3048, 1e-3);
  // The same waypoint at both ends gives exactly zero.
  EXPECT_EQ(route->DistanceAlongRoute(2, 2, -1.0), 0.0);
}

TEST_F(RouteModel, NearestAndNextNearestWaypoints) {
  // The turn sits at 4, so in turns-only mode the next stop after the 2–3 leg is 4.
  Straight(5, {4});
  // A third of the way from waypoint 2 to 3: 2 is nearest, 3 is next.
  Held<ILocationObject> between = NewLocation(LatitudeOf(2) + kStep / 3, kLongitude);
  // Far to the east of waypoint 2: farther from it than the way to 3.
  Held<ILocationObject> aside = NewLocation(LatitudeOf(2), kLongitude + 0.01);
  Held<ILocationObject> nowhere = NewLocation(0.0, 0.0);
  struct Row {
    ILocationObject* location;
    WaypointMode mode;
    SHORT nearest, next;
  };
  // In the aside row the location lies beside waypoint 2 and farther from it than waypoint 3 is,
  // so the next-nearest answer falls back to 2 itself.
  const Row rows[] = {{between.get(), WaypointModeAll, 2, 3},
                      {between.get(), WaypointModeTurnsOnly, 2, 4},
                      {aside.get(), WaypointModeAll, 2, 2},
                      {nowhere.get(), WaypointModeAll, -1, -1}};
  for (const Row& row : rows) {
    IWaypointObject* raw = nullptr;
    HRESULT hr = route->GetNearestWaypoint(row.location, &raw);
    Held<IWaypointObject> nearest(raw);
    EXPECT_EQ(hr, row.nearest == -1 ? S_FALSE : S_OK);
    if (nearest) {
      EXPECT_EQ(IndexOf(nearest.get()), row.nearest);
    }
    hr = route->GetNextWaypointNearestLocation(row.mode, row.location, &raw);
    Held<IWaypointObject> next(raw);
    EXPECT_EQ(hr, row.next == -1 ? S_FALSE : S_OK);
    if (next) {
      EXPECT_EQ(IndexOf(next.get()), row.next);
    }
  }
  // Setting: current follows.
  IWaypointObject* raw = nullptr;
  ASSERT_EQ(route->SetCurrentWaypointToNearest(between.get(), &raw), S_OK);
  Held<IWaypointObject>{raw};
  // Setting to the nearest makes waypoint 2 current, and the next-nearest call then moves it on to
  // 3.
  EXPECT_EQ(route->CurrentIndex(), 2);
  ASSERT_EQ(route->SetCurrentToNextWaypointNearestLocation(WaypointModeAll, between.get(), &raw), S_OK);
  Held<IWaypointObject>{raw};
  EXPECT_EQ(route->CurrentIndex(), 3);
  // The direct variant never answers a waypoint behind the current one.
  route->SetCurrentIndex(4);
  ASSERT_EQ(route->GetDirectNextWaypointNearestLocation(between.get(), &raw), S_OK);
  // With 4 current, waypoints 2 and 3 near the location lie behind, so the answer stays at 4. From
  // 1 it is 3, the next waypoint past the leg the location is on.
  EXPECT_EQ(IndexOf(Held<IWaypointObject>(raw).get()), 4);
  route->SetCurrentIndex(1);
  ASSERT_EQ(route->GetDirectNextWaypointNearestLocation(between.get(), &raw), S_OK);
  EXPECT_EQ(IndexOf(Held<IWaypointObject>(raw).get()), 3);
}

TEST_F(RouteModel, DistanceToTheEndsOfTheRoute) {
  // Waypoints 2 and 3 carry 100 m street distances.
  Straight(3, {}, 100.0);
  Held<ILocationObject> atSecond = NewLocation(LatitudeOf(2), kLongitude);
  BSTR text = nullptr;
  ASSERT_EQ(route->DistanceToEndOfRouteDescription(atSecond.get(), &text), S_OK);
  // To waypoint 3 in a straight line (one step), then nothing left.
  EXPECT_EQ(TextOf(text), std::to_string(static_cast<long>(kStepFeet)) + " feet to the end of the route");
  ASSERT_EQ(route->DistanceToBeginningOfRouteDescription(atSecond.get(), &text), S_OK);
  // Toward the beginning the 100 m street distance of record 2 is used: 328.08 feet, cut to 328.
  EXPECT_EQ(TextOf(text), "328 feet to the beginning of the route");  // 100 m along the street
  Held<ILocationObject> nowhere = NewLocation(0.0, 0.0);
  ASSERT_EQ(route->DistanceToEndOfRouteDescription(nowhere.get(), &text), S_OK);
  // A location matching no part of the route gives the "location unknown" text, still with S_OK.
  EXPECT_EQ(TextOf(text), "location unknown");
  ASSERT_EQ(route->DistanceToBeginningOfRouteDescription(nowhere.get(), &text), S_OK);
  EXPECT_EQ(TextOf(text), "location unknown");
}

TEST_F(RouteModel, PercentComplete) {
  Straight(3);
  // Two straight steps make the whole route length.
  const double total = 2 * kStepFeet;
  Held<ILocationObject> atStart = NewLocation(LatitudeOf(1), kLongitude);
  Held<ILocationObject> atSecond = NewLocation(LatitudeOf(2), kLongitude);
  Held<ILocationObject> third = NewLocation(LatitudeOf(2) + kStep / 3, kLongitude);  // 2/3 step left
  Held<ILocationObject> atEnd = NewLocation(LatitudeOf(3), kLongitude);
  Held<ILocationObject> nowhere = NewLocation(0.0, 0.0);
  struct Row {
    bool reversed;
    ILocationObject* location;
    double toNext;
    SHORT percent;
  };
  // One third of a step past waypoint 2 leaves 2/3 of a step, so 4/3 of 2 steps are done: 66.7
  // percent, reported as 66. A street distance of 0.75 of the route from waypoint 2 leaves 25
  // percent done. On the reversed route the ends swap, so the last waypoint reads 0 and the first
  // reads 100.
  const Row rows[] = {
      {false, atStart.get(), -1.0, 0},  {false, atSecond.get(), -1.0, 50}, {false, third.get(), -1.0, 66},
      {false, atEnd.get(), -1.0, 100},  {false, nowhere.get(), -1.0, 0},
      // A distance to the next waypoint along the streets stands for the
      // straight line to it: 3/4 of the route left.
      {false, atSecond.get(), total * 0.75, 25},
      // Street distances that are none: the straight line is used.
      {false, atEnd.get(), std::nan(""), 100},  {false, atEnd.get(), -5.0, 100},
      {true, atEnd.get(), -1.0, 0},     {true, atStart.get(), -1.0, 100},
  };
  for (const Row& row : rows) {
    // Reversed() guards the call so the route is reversed only once across the reversed rows.
    if (row.reversed && !route->Reversed()) Reverse();
    SCOPED_TRACE(testing::Message() << "reversed " << row.reversed << " toNext " << row.toNext << " expected "
                                    << row.percent);
    SHORT percent = -1;
    ASSERT_EQ(route->PercentCompleteAccurate(row.location, row.toNext, &percent), S_OK);
    // 50 may come out 49 when the legs' rounding falls below it.
    if (row.percent == 50) {
      EXPECT_TRUE(percent == 49 || percent == 50) << percent;
    } else {
      EXPECT_EQ(percent, row.percent);
    }
  }
  Held<CRouteObject> empty = Make<CRouteObject>();
  SHORT percent = -1;
  // A route with no waypoints reports 0 percent rather than failing.
  ASSERT_EQ(empty->PercentComplete(atStart.get(), &percent), S_OK);
  EXPECT_EQ(percent, 0);
}

// ---- arrival times --------------------------------------------------------------------------

TEST_F(RouteModel, ArrivalTimeSpeedRulesAndWords) {
  Straight(2);
  Held<ILocationObject> atStart = NewLocation(LatitudeOf(1), kLongitude);
  Held<IWaypointObject> end = Waypoint(2);
  // The distance to the next waypoint (waypoint 2) is given, so the
  // distance to the end is exactly that.
  struct Row {
    Units units;
    RouteType type;
    double speed;
    double distance;  // feet, or metres when metric
    const char* said;
  };
  // Times are cut to whole minutes. 7000 feet is 1.326 miles; at 3 mph that is 26.5 minutes, shown
  // as 26. Pedestrian speeds of 0 and 0.5 both fall back to 3 mph, while 2 and 20 are used as
  // given (39 and 3 minutes). Vehicle speed 10 and simulation speed 0 both give 25 mph, 3.2
  // minutes, while 30 is kept. In metric, 7300 m at 5 km/h is 87.6 minutes, shown as "1 hour, 27
  // minutes". At 40 km/h it is 10.95, shown as 10, and a vehicle speed of 20 km/h falls back to
  // that same 40.
  const Row rows[] = {
      {Imperial, RouteTypePedestrian, 0.0, 7000.0, "26 minutes"},   // 3 mph
      {Imperial, RouteTypePedestrian, 0.5, 7000.0, "26 minutes"},   // below 0.8: 3 mph
      {Imperial, RouteTypePedestrian, 2.0, 7000.0, "39 minutes"},
      {Imperial, RouteTypePedestrian, 20.0, 7000.0, "3 minutes"},
      {Imperial, RouteTypeVehicle, 10.0, 7000.0, "3 minutes"},      // 25 mph
      {Imperial, RouteTypeVehicle, 30.0, 7000.0, "2 minutes"},
      {Imperial, RouteTypeVehicleFromSimulation, 0.0, 7000.0, "3 minutes"},
      {Metric, RouteTypePedestrian, 0.0, 7300.0, "1 hour, 27 minutes"},  // 5 km/h
      {Metric, RouteTypeVehicle, 0.0, 7300.0, "10 minutes"},             // 40 km/h
      {Metric, RouteTypeVehicleFromSimulation, 20.0, 7300.0, "10 minutes"},
      {Metric, RouteTypePedestrian, 30.0, 7300.0, "14 minutes"},
      {Nautical, RouteTypePedestrian, 0.0, 7000.0, "23 minutes"},
      {BritishNautical, RouteTypePedestrian, 0.0, 7000.0, "23 minutes"},
      {Imperial, RouteTypePedestrian, 3.0, 100.0, "less than a minute"},
      {Imperial, RouteTypePedestrian, 3.0, 300.0, "1 minute"},
      {Imperial, RouteTypeManual, 20.0, 106128.0, "1 hour"},
      {Imperial, RouteTypeManual, 20.0, 108240.0, "1 hour, 1 minute"},
      {Imperial, RouteTypeManual, 20.0, 213312.0, "2 hours, 1 minute"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "units " << row.units << " type " << row.type << " speed " << row.speed
                                    << " distance " << row.distance);
    SetUnits(row.units);
    route->SetType(row.type);
    BSTR text = nullptr;
    ASSERT_EQ(route->GetETAAccurate(atStart.get(), end.get(), row.distance, row.speed, &text), S_OK);
    EXPECT_EQ(TextOf(text), row.said);
  }
  // Without a distance to the next waypoint the straight line is used: one
  // step (365 feet) at 3 mph is one minute and a bit.
  SetUnits(Imperial);
  route->SetType(RouteTypePedestrian);
  BSTR text = nullptr;
  ASSERT_EQ(route->GetETA(atStart.get(), end.get(), 0, &text), S_OK);
  EXPECT_EQ(TextOf(text), "1 minute");
  Held<ILocationObject> nowhere = NewLocation(0.0, 0.0);
  // A location matching no part of the route gives "location unknown" with S_OK.
  ASSERT_EQ(route->GetETA(nowhere.get(), end.get(), 3, &text), S_OK);
  EXPECT_EQ(TextOf(text), "location unknown");
}

// ---- exploring ------------------------------------------------------------------------------

TEST_F(RouteModel, ExploringStepsAndTells) {
  // Street distances are 100, 200 and 300 m on waypoints 2..4, and the turn is at 3.
  ASSERT_TRUE(route->AppendRecord(Rec(1, u"Elm")));
  ASSERT_TRUE(route->AppendRecord(Rec(2, u"Oak", false, u"", 100.0)));
  ASSERT_TRUE(route->AppendRecord(Rec(3, u"Pine", true, u"", 200.0)));
  ASSERT_TRUE(route->AppendRecord(Rec(4, u"Ash", false, u"", 300.0)));
  struct Row {
    bool forward;
    WaypointMode mode;
    SHORT from;
    SHORT reached;
    const char* said;
  };
  // The distance told is the street distance of the legs just walked, cut to whole feet. 100 m is
  // 328 feet. Turns-only from 1 passes 2 and 3, 300 m, 984 feet. Going backward from 4 to 3 tells
  // record 4's 300 m. An index of -1 starts at the route's beginning. Staying at an end tells no
  // distance. The end phrases are added at waypoint 4 going forward and at waypoint 1.
  const Row rows[] = {
      {true, WaypointModeAll, -1, 1, "waypoint 1, Elm, beginning of the route"},
      {true, WaypointModeAll, 1, 2, "waypoint 2, Oak, 328 feet"},
      {true, WaypointModeTurnsOnly, 1, 3, "waypoint 3, Pine, 984 feet"},
      {true, WaypointModeAll, 3, 4, "waypoint 4, Ash, 984 feet, end of the route"},
      {true, WaypointModeAll, 4, 4, "waypoint 4, Ash, end of the route"},
      {false, WaypointModeAll, 4, 3, "waypoint 3, Pine, 984 feet"},
      {false, WaypointModeAll, 2, 1, "waypoint 1, Elm, 328 feet, beginning of the route"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << (row.forward ? "forward" : "backward") << " from " << row.from);
    IWaypointObject* raw = nullptr;
    BSTR text = nullptr;
    const HRESULT hr = row.forward ? route->ExploreRouteForward(GPSMode, row.mode, row.from, &raw, &text)
                                   : route->ExploreRouteBackward(GPSMode, row.mode, row.from, &raw, &text);
    ASSERT_EQ(hr, S_OK);
    Held<IWaypointObject> reached(raw);
    const std::string said = TextOf(text);  // numbered: the default route settings
    EXPECT_EQ(IndexOf(reached.get()), row.reached);
    EXPECT_EQ(route->CurrentIndex(), row.reached);
    EXPECT_EQ(said, row.said);
  }
  // An invalid index steps from the current waypoint.
  route->SetCurrentIndex(2);
  IWaypointObject* raw = nullptr;
  BSTR text = nullptr;
  // Index 0 is not in the route, so the step starts from current waypoint 2. The text is freed
  // directly because it is not read.
  ASSERT_EQ(route->ExploreRouteForward(GPSMode, WaypointModeAll, 0, &raw, &text), S_OK);
  SysFreeString(text);
  EXPECT_EQ(IndexOf(Held<IWaypointObject>(raw).get()), 3);

  Held<CRouteObject> empty = Make<CRouteObject>();
  // On an empty route exploring answers S_FALSE, with no waypoint and an empty text.
  ASSERT_EQ(empty->ExploreRouteForward(GPSMode, WaypointModeAll, -1, &raw, &text), S_FALSE);
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(TextOf(text), "");
}

// ---- reversing and the configuration -------------------------------------------------------

TEST_F(RouteModel, ReverseIsRefusedForVehicleAndUnknownRoutes) {
  Straight(2);
  struct Row {
    RouteType type;
    bool reverses;
  };
  const Row rows[] = {{RouteTypeUnknown, false},
                      {RouteTypePedestrian, true},
                      {RouteTypeVehicle, false},
                      {RouteTypeManual, true},
                      {RouteTypeCreateFromSimulation, true},
                      {RouteTypePedestrianFromSimulation, true},
                      {RouteTypeVehicleFromSimulation, false},
                      {RouteTypeFromVirtualExploration, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    // Each row uses a fresh two-waypoint route, so the reversed state never carries over between
    // rows.
    Held<CRouteObject> fresh = Make<CRouteObject>();
    ASSERT_TRUE(fresh->AppendRecord(Rec(1, u"A")));
    ASSERT_TRUE(fresh->AppendRecord(Rec(2, u"B")));
    fresh->SetType(row.type);
    // Preset to 1 so a refused reversal has to write VARIANT_FALSE, not just leave the value
    // alone.
    VARIANT_BOOL result = 1;
    ASSERT_EQ(fresh->ReverseRoute(&result), S_OK);
    EXPECT_EQ(result, row.reverses ? VARIANT_TRUE : VARIANT_FALSE);
    SHORT reversed = -1;
    fresh->IsRouteReversed(&reversed);
    EXPECT_EQ(reversed, row.reverses ? 1 : 0);
    if (row.reverses) {
      fresh->ReverseRoute(&result);
      fresh->IsRouteReversed(&reversed);
      EXPECT_EQ(reversed, 0) << "a second reverse turns it back";
    }
  }
}

// Every local starts at a value different from its expected default, so a getter that writes
// nothing fails the check.
void ExpectDefaults(IRouteConfigurationObject* configuration) {
  RouteType type = RouteTypeManual;
  WaypointMode mode = WaypointModeAll;
  SHORT heading = 0;
  RouteFreewayPreference freeway = RouteFreewayNone;
  RouteTurnPreferencePedestrian pedestrian = RouteTurnPedestrianFewest;
  RouteTurnPreferenceVehicle vehicle = RouteTurnVehicleFewest;
  RouteRoundaboutPreference roundabout = RouteRoundaboutNone;
  RouteTollRoadPreference toll = RouteTollRoadNone;
  RouteVehicleMode vehicleMode = RouteVehicleModeShortest;
  configuration->GetRouteType(&type);
  configuration->GetWaypointMode(&mode);
  configuration->GetInitialHeading(&heading);
  configuration->GetFreewayPreference(&freeway);
  configuration->GetTurnPreferencePedestrian(&pedestrian);
  configuration->GetTurnPreferenceVehicle(&vehicle);
  configuration->GetRoundaboutPreference(&roundabout);
  configuration->GetTollRoadPreference(&toll);
  configuration->GetVehicleMode(&vehicleMode);
  EXPECT_EQ(type, RouteTypeUnknown);
  EXPECT_EQ(enginetest::Text(configuration, &IRouteConfigurationObject::GetSimulationFileToUse), u"");
  EXPECT_EQ(mode, WaypointModeTurnsOnly);
  EXPECT_EQ(heading, -1);
  EXPECT_EQ(freeway, RouteFreewayNormal);
  EXPECT_EQ(pedestrian, RouteTurnPedestrianAutomatic);
  EXPECT_EQ(vehicle, RouteTurnVehicleFavorsRight);
  EXPECT_EQ(roundabout, RouteRoundaboutNormal);
  EXPECT_EQ(toll, RouteTollRoadNormal);
  EXPECT_EQ(vehicleMode, RouteVehicleModeFastest);
}

// Each value set here differs from its default, so a copy or reset that skips a field shows up.
void SetEveryProperty(IRouteConfigurationObject* configuration) {
  configuration->SetRouteType(RouteTypeVehicle);
  enginetest::SetText(configuration, &IRouteConfigurationObject::SetSimulationFileToUse, u"walk.TRC");
  configuration->SetWaypointMode(WaypointModeAll);
  configuration->SetInitialHeading(45);
  configuration->SetFreewayPreference(RouteFreewayAvoidIfPossible);
  configuration->SetTurnPreferencePedestrian(RouteTurnPedestrianFewest);
  configuration->SetTurnPreferenceVehicle(RouteTurnVehicleFavorsLeft);
  configuration->SetRoundaboutPreference(RouteRoundaboutAvoidIfPossible);
  configuration->SetTollRoadPreference(RouteTollRoadNone);
  configuration->SetVehicleMode(RouteVehicleModeMixedPedestrian);
}

TEST_F(RouteModel, ConfigurationDefaultsResetAndCopies) {
  Held<CRouteConfigurationObject> configuration = Make<CRouteConfigurationObject>();
  ExpectDefaults(configuration.get());
  SetEveryProperty(configuration.get());
  Held<CRouteConfigurationObject> copy = Make<CRouteConfigurationObject>();
  ASSERT_EQ(copy->CopyFrom(configuration.get()), S_OK);
  EXPECT_EQ(copy->m_eRouteType, RouteTypeVehicle);
  EXPECT_EQ(copy->m_simulationFile, u"walk.TRC");
  EXPECT_EQ(copy->m_eWaypointMode, WaypointModeAll);
  EXPECT_EQ(copy->m_nInitialHeading, 45);
  EXPECT_EQ(copy->m_eFreeway, RouteFreewayAvoidIfPossible);
  EXPECT_EQ(copy->m_eTurnPedestrian, RouteTurnPedestrianFewest);
  EXPECT_EQ(copy->m_eTurnVehicle, RouteTurnVehicleFavorsLeft);
  EXPECT_EQ(copy->m_eRoundabout, RouteRoundaboutAvoidIfPossible);
  EXPECT_EQ(copy->m_eTollRoad, RouteTollRoadNone);
  EXPECT_EQ(copy->m_eVehicleMode, RouteVehicleModeMixedPedestrian);
  // A null source is refused with E_POINTER, and `copy` keeps the values it already copied.
  EXPECT_EQ(copy->CopyFrom(nullptr), E_POINTER);
  ASSERT_EQ(configuration->ResetToDefaults(), S_OK);
  ExpectDefaults(configuration.get());

  // The route hands out a copy: changing it leaves the route's own.
  ExpectDefaults(&route->Configuration());
  SetEveryProperty(&route->Configuration());
  IRouteConfigurationObject* raw = nullptr;
  // GetRouteConfiguration answers a separate object carrying the route's values. Resetting it
  // leaves the route's vehicle type and simulation file in place.
  ASSERT_EQ(route->GetRouteConfiguration(&raw), S_OK);
  Held<IRouteConfigurationObject> handed(raw);
  RouteType type = RouteTypeUnknown;
  handed->GetRouteType(&type);
  EXPECT_EQ(type, RouteTypeVehicle);
  EXPECT_EQ(enginetest::Text(handed.get(), &IRouteConfigurationObject::GetSimulationFileToUse), u"walk.TRC");
  handed->ResetToDefaults();
  EXPECT_EQ(route->Configuration().m_eRouteType, RouteTypeVehicle);
  EXPECT_EQ(route->Configuration().m_simulationFile, u"walk.TRC");
}

}  // namespace
