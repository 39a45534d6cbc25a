// Directions text files written by a started engine: the exact bytes (header,
// one paragraph per waypoint, closing line, Windows-1252 text with CR LF),
// the file-name rule, the settings the write changes and puts back, and
// failed or refused writes that answer false and leave the old file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "engine/core/GPSCore.h"
#include "engine/core/Utility.h"
#include "engine/routes/RouteObject.h"
#include "platform/com/accessors.h"
#include "platform/os/files.h"
#include "tests/engine/core/engine_objects.h"
#include "tests/engine/server/engine_fixture.h"

namespace enginetest {
namespace {

constexpr double kLatitude = 53.5570;
constexpr double kLongitude = 13.2610;

RouteWaypointRecord Waypoint(int index, std::u16string name, bool turn, std::u16string street, SHORT fwd, SHORT rvs,
                             double dst) {
  RouteWaypointRecord record;
  record.X = kLatitude + (index - 1) * 0.001;
  record.Y = kLongitude;
  record.Nm = std::move(name);
  record.Tn = turn ? 1 : 0;
  record.St = std::move(street);
  record.Fwd = fwd;
  record.Rvs = rvs;
  record.Dst = dst;
  return record;
}

class RouteDirections : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::filesystem::create_directories(root_ + "/CompactFlash/Routes");
    std::filesystem::create_directories(root_ + "/CompactFlash/My.Routes");
    WriteSettings(u"", [](vov::Utility& utility) {
      // Settings the write must change for itself and put back.
      utility.SystemSettings().Record().defaultCompassDescriptions = Short;
      utility.SystemSettings().Record().includeSpellDecorators = true;
      utility.RouteSettings(GPSMode).Record().waypointNumbering = true;
      utility.RouteSettings(GPSMode).Record().numberingDescriptions = Both;
    });
    MakeEngine();
    Start();
  }
  void TearDown() override {
    platform::SetReplaceWriteErrorForTest(0);
    EngineTest::TearDown();
  }
  // A hand-made route: a walk north, a turn to the right at the café, and a
  // square whose name holds characters from outside Latin-1.
  void SetRoute(RouteType type = RouteTypeManual) {
    CRouteObject* route = nullptr;
    ASSERT_EQ(CRouteObject::CreateObject(&route), S_OK);
    Held<CRouteObject> held(route);
    ASSERT_TRUE(route->AppendRecord(Waypoint(1, u"Große Str.", false, u"Große Straße", 0, 180, 0.0)));
    ASSERT_TRUE(route->AppendRecord(Waypoint(2, u"Café", true, u"Rue de l'Été", 90, 180, 100.0)));
    ASSERT_TRUE(route->AppendRecord(Waypoint(3, u"Euro € Platz \u2713", false, u"", 90, 270, 100.0)));
    route->SetType(type);
    ASSERT_EQ(engine_->RouteSet(route), S_OK);
  }
  // Saves directions for `name`; the name given back and the answer.
  bool Save(std::u16string* name, WaypointMode mode = WaypointModeAll, bool numbers = false) {
    BSTR text = SysAllocStringLen(name->data(), static_cast<UINT>(name->size()));
    VARIANT_BOOL saved = VARIANT_TRUE;
    EXPECT_EQ(engine_->RouteSaveDirections(mode, numbers ? VARIANT_TRUE : VARIANT_FALSE, &text, &saved), S_OK);
    name->assign(com::BstrView(text));
    SysFreeString(text);
    return saved == VARIANT_TRUE;
  }
  void ExpectSettingsAsBefore() {
    const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing();
    ASSERT_NE(utility, nullptr);
    EXPECT_EQ(utility->SystemSettings().Record().defaultCompassDescriptions, Short);
    EXPECT_TRUE(utility->SystemSettings().Record().includeSpellDecorators);
    EXPECT_TRUE(utility->RouteSettings(GPSMode).Record().waypointNumbering);
    EXPECT_EQ(utility->RouteSettings(GPSMode).Record().numberingDescriptions, Both);
  }
};

TEST_F(RouteDirections, WritesTheRouteAsWindows1252LinesWithCrLf) {
  SetRoute();
  std::u16string name = u"\\CompactFlash\\Routes\\Walk.RTE";
  ASSERT_TRUE(Save(&name));
  EXPECT_EQ(name, u"\\CompactFlash\\Routes\\Walk_All.txt");
  // Full compass words while writing, names without spell marks, numbers as
  // asked (none); a line already ending in "." gets no second one; the
  // distances are along the route from the waypoint before.
  const std::string expected =
      "Route made by hand.\r\n"
      "Gro\xDF" "e Str.\r\n"
      "\r\n"
      "Caf\xE9, 328 feet, At Caf\xE9, go to the right onto Rue de l'\xC9t\xE9, heading east.\r\n"
      "\r\n"
      "Euro \x80 Platz ?, 328 feet.\r\n"
      "\r\n"
      "End of directions.\r\n";
  EXPECT_EQ(ReadHostFile("CompactFlash/Routes/Walk_All.txt"), expected);
  ExpectSettingsAsBefore();
}

TEST_F(RouteDirections, HeaderTellsAWalkingRoutesPreferencesAndNumbersComeWhenAsked) {
  SetRoute(RouteTypePedestrian);
  std::u16string name = u"\\CompactFlash\\Routes\\Walk.RTE";
  ASSERT_TRUE(Save(&name, WaypointModeTurnsOnly, true));
  EXPECT_EQ(name, u"\\CompactFlash\\Routes\\Walk_Turns.txt");
  const std::string text = ReadHostFile("CompactFlash/Routes/Walk_Turns.txt");
  EXPECT_EQ(text.rfind("Walking route.\r\nTurns chosen automatically.\r\nRoundabouts used as usual.\r\n"
                       "waypoint 1, Gro\xDF" "e Str.\r\n\r\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("waypoint 2, Caf\xE9, 328 feet"), std::string::npos) << text;
  ExpectSettingsAsBefore();
}

TEST_F(RouteDirections, FileNameRule) {
  SetRoute();
  struct Row {
    std::u16string given;
    std::u16string written;
    std::string host;
  } rows[] = {
      {u"\\CompactFlash\\Routes\\Walk", u"\\CompactFlash\\Routes\\Walk_All.txt", "CompactFlash/Routes/Walk_All.txt"},
      {u"\\CompactFlash\\My.Routes\\Walk", u"\\CompactFlash\\My.Routes\\Walk_All.txt",
       "CompactFlash/My.Routes/Walk_All.txt"},
      {u"\\CompactFlash\\Routes\\a.b.RTE", u"\\CompactFlash\\Routes\\a.b_All.txt",
       "CompactFlash/Routes/a.b_All.txt"},
  };
  for (const Row& row : rows) {
    std::u16string name = row.given;
    EXPECT_TRUE(Save(&name));
    EXPECT_EQ(name, row.written);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/" + row.host)) << row.host;
  }
}

TEST_F(RouteDirections, AFailedWriteAnswersFalseAndKeepsTheOldFile) {
  SetRoute();
  WriteHostFile("CompactFlash/Routes/Walk_All.txt", "the old directions\r\n");
  platform::SetReplaceWriteErrorForTest(ENOSPC);
  std::u16string name = u"\\CompactFlash\\Routes\\Walk.RTE";
  EXPECT_FALSE(Save(&name));
  EXPECT_EQ(ReadHostFile("CompactFlash/Routes/Walk_All.txt"), "the old directions\r\n");
  ExpectSettingsAsBefore();
  platform::SetReplaceWriteErrorForTest(0);

  // A folder that does not exist, and names that climb out of their folder
  // or lie outside the device.
  for (const std::u16string& refused :
       {std::u16string(u"\\CompactFlash\\Missing\\Walk.RTE"), std::u16string(u"\\CompactFlash\\..\\..\\Walk.RTE"),
        std::u16string(u"/tmp/Walk.RTE"), std::u16string()}) {
    name = refused;
    EXPECT_FALSE(Save(&name));
  }
  EXPECT_FALSE(std::filesystem::exists(root_ + "/Walk_All.txt"));
  ExpectSettingsAsBefore();
}

TEST_F(RouteDirections, WithoutARouteNothingIsWrittenAndTheNameStays) {
  std::u16string name = u"\\CompactFlash\\Routes\\Walk.RTE";
  EXPECT_FALSE(Save(&name));
  EXPECT_EQ(name, u"\\CompactFlash\\Routes\\Walk.RTE");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/CompactFlash/Routes/Walk_All.txt"));
  VARIANT_BOOL saved = VARIANT_TRUE;
  EXPECT_EQ(engine_->RouteSaveDirections(WaypointModeAll, VARIANT_FALSE, nullptr, &saved), E_POINTER);
  BSTR text = nullptr;
  EXPECT_EQ(engine_->RouteSaveDirections(WaypointModeAll, VARIANT_FALSE, &text, nullptr), E_POINTER);
  // A stopped engine answers false as well.
  engine_->Stop();
  text = SysAllocString(u"Walk.RTE");
  ASSERT_EQ(engine_->RouteSaveDirections(WaypointModeAll, VARIANT_FALSE, &text, &saved), S_OK);
  EXPECT_EQ(saved, VARIANT_FALSE);
  SysFreeString(text);
}

// The work of writing directions grows with the route, not with its square:
// the records the route looks at, counted for routes of 4,000 waypoints
// (a turn at every third), in both directions and both waypoint modes.
TEST_F(RouteDirections, TheWorkIsInStepWithTheNumberOfWaypoints) {
  constexpr int kWaypoints = 4000;
  CRouteObject* route = engine_->NewCurrentRoute();
  ASSERT_NE(route, nullptr);
  for (int i = 1; i <= kWaypoints; ++i) {
    RouteWaypointRecord record = Waypoint(i, u"Point", i % 3 == 0, u"Long Street", 0, 180, 50.0);
    record.Y += (i % 3 == 0 ? 0.0001 : 0.0);
    ASSERT_TRUE(route->AppendRecord(record));
  }
  route->SetType(RouteTypeManual);
  for (const bool reversed : {false, true}) {
    if (reversed) {
      VARIANT_BOOL done = VARIANT_FALSE;
      ASSERT_EQ(route->ReverseRoute(&done), S_OK);
      ASSERT_EQ(done, VARIANT_TRUE);
    }
    for (const WaypointMode mode : {WaypointModeAll, WaypointModeTurnsOnly}) {
      const std::uint64_t before = route->RecordsVisited();
      std::u16string name = u"\\CompactFlash\\Routes\\Long.RTE";
      ASSERT_TRUE(Save(&name, mode));
      const std::uint64_t visited = route->RecordsVisited() - before;
      // A few records a paragraph: the legs to the next waypoint and the
      // next turn. Searching the whole route for each would be thousands.
      EXPECT_LE(visited, 16u * kWaypoints) << (reversed ? "reversed, " : "") << "mode " << mode;
      EXPECT_GT(visited, 0u);
    }
  }
}

}  // namespace
}  // namespace enginetest
