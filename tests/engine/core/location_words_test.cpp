// What the location object, the virtual position and a waypoint say in words,
// checked as the sentences the English language library gives: the bearing,
// the relative heading, the distance, and the distance-and-heading sentence
// in each of its forms (with and without name, description, compass word,
// direction first; here; either position unknown).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/RouteValueObjects.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "platform/com/owners.h"
#include "platform/os/text.h"
#include "tests/engine/core/engine_objects.h"

namespace {

// Takes a text the callee handed out.
std::string Taken(BSTR text) {
  // Each call converts the callee's text to UTF-8 and frees it, so the same BSTR variable can be
  // handed to the next out-parameter call. A null text reads as empty, because SysStringLen gives
  // 0 for null.
  std::string value = platform::Utf16ToUtf8(std::u16string_view(text == nullptr ? u"" : text, SysStringLen(text)));
  SysFreeString(text);
  return value;
}

// Builds a location at the given coordinates with a name and description, which default to empty.
// A place at (0, 0) is what the rows below treat as a position that is not known.
Held<CLocationObject> Place(double latitude, double longitude, const char16_t* name = u"",
                            const char16_t* description = u"") {
  Held<CLocationObject> place = Make<CLocationObject>();
  place->SetLatitude(latitude);
  place->SetLongitude(longitude);
  // One Bstr carries both the name and the description. A failed Assign is reported through
  // EXPECT_TRUE, but the object is still returned.
  com::Bstr text;
  EXPECT_TRUE(text.Assign(name));
  place->SetName(text);
  EXPECT_TRUE(text.Assign(description));
  place->SetDescription(text);
  return place;
}

// A fresh Utility with the English library found beside the test and the
// default settings (feet, ahead/left words, full compass words).
class LocationWords : public ::testing::Test {
 protected:
  // The Utility is released before and after each test, so a heading mode or unit set in one test
  // (ClockFace, Metric) cannot change the sentences of the next.
  void SetUp() override { vov::Utility::Release(); }
  void TearDown() override { vov::Utility::Release(); }
  // Settings are reached through Instance() on every call, so they belong to the Utility created
  // for the current test.
  CSystemSettingsObject& System() { return vov::Utility::Instance()->SystemSettings(); }
};

// From the start, a bakery 0.001 degrees (364 feet, 111 metres) due north.
constexpr double kLatitude = 53.5570;
constexpr double kLongitude = 13.2610;
constexpr double kNorth = kLatitude + 0.001;

TEST_F(LocationWords, DistanceAndHeadingSentenceInEachForm) {
  // Every expected sentence comes from the English library. Without it, every row would fail for
  // that one reason, so the test stops here instead.
  ASSERT_TRUE(vov::Utility::Instance()->LanguageLoaded());
  struct Row {
    const char* what;
    double fromLatitude;
    double toLatitude;
    double toLongitude;
    const char16_t* description;
    // A heading of -1 stands for "no heading": the direction is then given as a compass word
    // instead of a relative one.
    SHORT heading;
    bool withName;  // GetDistanceAndHeadingAndName rather than GetDistanceAndHeading
    // These three flags go into the description configuration and matter only when withName is
    // set.
    bool details, compass, directionFirst;
    RelativeHeadingType mode;
    const char* said;
  };
  // Worked case: the bakery lies due north. With heading 0 it is "ahead"; with heading 90 (facing
  // east) north is on the left, which is 9 o'clock on the clock face and "90 degrees to the left"
  // in degrees mode.
  const Row rows[] = {
      {"no name asked", kLatitude, kNorth, kLongitude, u"", 0, false, false, false, false, AheadLeft,
       "364 feet ahead"},
      {"with the name, heading east", kLatitude, kNorth, kLongitude, u"", 90, true, false, false, false, AheadLeft,
       "Bakery, 364 feet to the left"},
      {"direction first", kLatitude, kNorth, kLongitude, u"", 90, true, false, false, true, AheadLeft,
       "Bakery, to the left, 364 feet"},
      {"with the description", kLatitude, kNorth, kLongitude, u"corner of Elm", 90, true, true, false, false,
       AheadLeft, "Bakery, corner of Elm, 364 feet to the left"},
      {"description first with direction first", kLatitude, kNorth, kLongitude, u"corner of Elm", 90, true, true,
       false, true, AheadLeft, "Bakery, corner of Elm, to the left, 364 feet"},
      {"a description the name holds is not told", kLatitude, kNorth, kLongitude, u"Bake", 90, true, true, false,
       false, AheadLeft, "Bakery, 364 feet to the left"},
      {"the compass word after the direction", kLatitude, kNorth, kLongitude, u"", 90, true, false, true, false,
       AheadLeft, "Bakery, 364 feet to the left, north"},
      {"no compass word without a heading", kLatitude, kNorth, kLongitude, u"", -1, true, false, true, false,
       AheadLeft, "Bakery, 364 feet north"},
      {"degrees mode tells the compass itself", kLatitude, kNorth, kLongitude, u"", 90, true, false, true, false,
       LeftRightDegreesCompass, "Bakery, 364 feet north, 90 degrees to the left"},
      {"clock face", kLatitude, kNorth, kLongitude, u"", 90, true, false, false, false, ClockFace,
       "Bakery, 364 feet at 9 o'clock"},
      {"here", kLatitude, kLatitude, kLongitude, u"", 90, true, false, true, false, AheadLeft, "Bakery, here"},
      {"here without the name", kLatitude, kLatitude, kLongitude, u"", 90, false, false, false, false, AheadLeft,
       "here"},
      {"the bakery's position unknown", kLatitude, 0.0, 0.0, u"", 90, true, false, false, false, AheadLeft,
       "Bakery, position unknown"},
      {"the bakery's position unknown, no name asked", kLatitude, 0.0, 0.0, u"", 90, false, false, false, false,
       AheadLeft, "position unknown"},
      {"one's own position unknown", 0.0, kNorth, kLongitude, u"", 90, true, false, false, false, AheadLeft,
       "Bakery, your position is unknown"},
      {"one's own position unknown, with the description", 0.0, kNorth, kLongitude, u"corner of Elm", 90, true,
       true, false, false, AheadLeft, "Bakery, corner of Elm, your position is unknown"},
      {"one's own position unknown, no name asked", 0.0, kNorth, kLongitude, u"", 90, false, false, false, false,
       AheadLeft, "position unknown"},
  };
  // The heading mode is set again for each row, so no row depends on the mode left by the row
  // before it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(System().SetHeadingMode(row.mode), S_OK);
    // A from-latitude of 0 also gets longitude 0, making (0, 0), the unknown own position.
    Held<CLocationObject> from = Place(row.fromLatitude, row.fromLatitude == 0.0 ? 0.0 : kLongitude);
    // The target is always named Bakery. A toLatitude of 0 comes with toLongitude 0, so it gives
    // the unknown-target rows.
    Held<CLocationObject> to = Place(row.toLatitude, row.toLongitude, u"Bakery", row.description);
    BSTR said = nullptr;
    if (row.withName) {
      Held<CDescriptionConfigurationObject> config = Make<CDescriptionConfigurationObject>();
      config->SetIncludeDescriptionDetails(row.details ? VARIANT_TRUE : VARIANT_FALSE);
      config->SetIncludeCompassDirection(row.compass ? VARIANT_TRUE : VARIANT_FALSE);
      config->SetDirectionInformationFirst(row.directionFirst ? VARIANT_TRUE : VARIANT_FALSE);
      // The named form is the only call that takes the configuration object.
      ASSERT_EQ(from->GetDistanceAndHeadingAndName(row.heading, to.get(), config.get(), &said), S_OK);
    } else {
      ASSERT_EQ(from->GetDistanceAndHeading(row.heading, to.get(), &said), S_OK);
    }
    EXPECT_EQ(Taken(said), row.said);
  }
}

TEST_F(LocationWords, BearingRelativeHeadingAndDistanceInWords) {
  // From (10, 10), a place 0.01 degrees east: bearing 89, 3,590 feet (0.67
  // miles), 1,094 metres.
  Held<CLocationObject> from = Place(10.0, 10.0);
  // Same latitude, 0.01 degrees further east.
  Held<CLocationObject> east = Place(10.0, 10.01);
  // Same spot as the start: distance zero, so there is no direction.
  Held<CLocationObject> same = Place(10.0, 10.0);
  // At (0, 0), which reads as a location that is not known.
  Held<CLocationObject> nowhere = Place(0.0, 0.0);
  BSTR said = nullptr;

  // The expected 89 for a place due east shows that the spoken degrees are not rounded up to 90.
  ASSERT_EQ(from->GetBearing(HeadingDegrees, east.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "89");
  ASSERT_EQ(from->GetBearing(HeadingCompass, east.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "east");
  // Zero distance gives "direction unknown". An unknown place gives "location unknown" instead, as
  // the next check shows.
  ASSERT_EQ(from->GetBearing(HeadingCompass, same.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "direction unknown");
  ASSERT_EQ(from->GetBearing(HeadingCompass, nowhere.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "location unknown");

  // Facing north (0), east is to the right. Facing south (180), east is to the left.
  ASSERT_EQ(from->GetRelativeHeading(-1, east.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "east") << "without a heading, the compass word";
  ASSERT_EQ(from->GetRelativeHeading(0, east.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "to the right");
  ASSERT_EQ(from->GetRelativeHeading(180, east.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "to the left");
  // The clock-face mode stays set for the rest of this test. Facing north, east is at 3 o'clock.
  ASSERT_EQ(System().SetHeadingMode(ClockFace), S_OK);
  ASSERT_EQ(from->GetRelativeHeading(0, east.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "at 3 o'clock");
  ASSERT_EQ(from->GetRelativeHeading(0, same.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "direction unknown");
  // The unknown position is the caller here, not the target, and it gives the same "location
  // unknown".
  ASSERT_EQ(nowhere->GetRelativeHeading(0, east.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "location unknown");

  // With the default imperial units, 3,590 feet is said in miles with two decimals.
  ASSERT_EQ(from->GetDistanceDescription(east.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "0.67 miles");
  // The Metric units also stay set: 1,094 metres is said as 1.09 kilometres.
  ASSERT_EQ(System().SetUnits(Metric), S_OK);
  ASSERT_EQ(from->GetDistanceDescription(east.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "1.09 kilometres");
  ASSERT_EQ(from->GetDistanceDescription(nowhere.get(), &said), S_OK);
  EXPECT_EQ(Taken(said), "location unknown");

  // Both a null target and a null out pointer give E_POINTER.
  EXPECT_EQ(from->GetBearing(HeadingDegrees, nullptr, &said), E_POINTER);
  EXPECT_EQ(from->GetDistanceDescription(east.get(), nullptr), E_POINTER);
}

TEST_F(LocationWords, VirtualHeadingAndWaypointTurnInWords) {
  Held<CVirtualObject> position = Make<CVirtualObject>();
  BSTR said = nullptr;
  // A new virtual position has no heading yet.
  ASSERT_EQ(position->GetHeading(HeadingCompass, &said), S_OK);
  EXPECT_EQ(Taken(said), "direction unknown");
  // A heading of -90 is held as 270, which the compass says as west.
  ASSERT_EQ(position->SetHeading(-90), S_OK);
  ASSERT_EQ(position->GetHeading(HeadingDegrees, &said), S_OK);
  EXPECT_EQ(Taken(said), "270");
  ASSERT_EQ(position->GetHeading(HeadingCompass, &said), S_OK);
  EXPECT_EQ(Taken(said), "west");

  struct Row {
    const char* what;
    bool turning;
    // A heading after the turn of -1 means there is none, and the turn text is then empty.
    SHORT afterTurn;
    // When no heading is given, the arrival heading is taken opposite this orientation. Worked
    // case: a reverse orientation of 180 gives arrival 0, and 270 seen from 0 is "Turn to the
    // left".
    SHORT reverseOrientation;
    SHORT heading;
    const char* said;
  };
  // Worked case for "across north": heading 5 to 350 is 15 degrees when taken around 360, so it
  // falls inside the band that counts as "Continue ahead". When both the heading and the
  // orientation are -1, even a turn to 10 is "unknown", so no heading of 0 is assumed.
  const Row rows[] = {
      {"not a turning point", false, 90, 180, 0, ""},
      {"no heading after the turn", true, -1, 180, 0, ""},
      {"a right turn", true, 90, 180, 0, "Turn to the right"},
      {"within 23 degrees is going on", true, 22, 180, 0, "Continue ahead"},
      {"across north", true, 350, 180, 5, "Continue ahead"},
      {"without a heading, the way along the street into the waypoint", true, 270, 180, -1, "Turn to the left"},
      {"turning back", true, 180, 180, 0, "Turn back the way you came"},
      // -1 is no orientation: it gives no heading to see the turn from.
      {"without a heading or a street into the waypoint", true, 90, -1, -1, "Turn direction unknown"},
      {"nor is it near north", true, 10, -1, -1, "Turn direction unknown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new waypoint for each row keeps setters from earlier rows out of the result.
    Held<CWaypointObject> waypoint = Make<CWaypointObject>();
    waypoint->SetTurningPoint(row.turning ? VARIANT_TRUE : VARIANT_FALSE);
    waypoint->SetTurnCompleteHeadingDegrees(row.afterTurn);
    waypoint->SetStreetOrientationReverse(row.reverseOrientation);
    ASSERT_EQ(waypoint->GetTurningInfo(row.heading, &said), S_OK);
    EXPECT_EQ(Taken(said), row.said);
  }
}

}  // namespace
