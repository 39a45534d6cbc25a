// Screens 2 (where am I) and 9 (user points of interest) on the real engine
// on the demo map, in the screens' test window: at thirty of the extract's
// addresses in virtual mode and at stops of the replayed demo walk in VOV
// mode every row of screen 2 is held against the engine's own answers,
// asked by the test through IGPSCore and written into the catalogue's texts
// by hand; screen 9 lists the points the test adds through IGPSCore, and
// each row's subject is the point it names. Also: what is spoken when the
// screen is shown, and which rows lead where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/screens/Screen.h"
#include "app/screens/WhereAmIScreen.h"
#include "platform/os/text.h"
#include "tests/app/screens/engine_screens_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/engine/support/demo_addresses.h"

namespace {

using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Take;
using enginetest::Text;
using enginetest::Utf8;
using screens_test::IsValid;
using screens_test::Number;
using screens_test::Texts;
using shell_test::FillByHand;

const std::u16string kMarker = u"+ ";

std::u16string Decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", value);
  return platform::Utf8ToUtf16(text);
}

class PlaceScreens : public screens_test::EngineScreensTest {
 protected:
  std::u16string T(DWORD number) { return catalog_.GetText(number); }
  Mode CurrentMode() {
    Mode mode = GPSMode;
    EXPECT_EQ(engine_->SystemGetCurrentMode(&mode), S_OK);
    return mode;
  }
  // The screen a row's Enter shows, as {id, argument}; {-1, -1} for none.
  std::pair<int, int> RowAction(int row) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    const auto* action = reinterpret_cast<const shell::MainListItem*>(item.lParam);
    if (action == nullptr || action->kind != shell::kMainListScreen || action->screen == nullptr) return {-1, -1};
    return {action->screen->id, action->screen->subId};
  }
  void Focus(int row) {
    LVITEMW item{};
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  static Degrees Where(ILocationObject* at) {
    Degrees d;
    EXPECT_EQ(at->GetLatitude(&d.latitude), S_OK);
    EXPECT_EQ(at->GetLongitude(&d.longitude), S_OK);
    return d;
  }

  // Screen 2 as it should be now, from the engine's answers; the house
  // number, street and city and the intersection's detailed description
  // on the side.
  struct WhereAmI {
    Texts rows;
    std::u16string number, street, city, detailed;
    bool intersection = false;
    bool ranges = false;      // a row with the house numbers of a side
    bool unknownEnd = false;  // a side whose range the engine gives with a negative end
  };
  WhereAmI Expected() {
    WhereAmI w;
    const Mode mode = CurrentMode();
    IWhereAmIObject* raw = nullptr;
    EXPECT_EQ(engine_->WhereAmI(mode, &raw), S_OK);
    const Held<IWhereAmIObject> where(raw);
    if (!IsValid(raw)) return w;
    w.street = Text(raw, &IWhereAmIObject::GetStreetName);
    w.number = Text(raw, &IWhereAmIObject::GetHouseNumber);
    w.city = Text(raw, &IWhereAmIObject::GetCity);
    const auto add = [&](const std::u16string& text) { w.rows.push_back(kMarker + text); };
    add(FillByHand(T(203), {w.street}));
    const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    const bool digits =
        !w.number.empty() && w.number.size() < 10 && std::all_of(w.number.begin(), w.number.end(), digit);
    add(FillByHand(T(204), {digits && std::stol(Utf8(w.number)) >= 1 ? w.number : T(220)}));

    IGPSObject* rawGps = nullptr;
    EXPECT_EQ(engine_->GPSGet(&rawGps), S_OK);
    const Held<IGPSObject> gps(rawGps);
    BSTR heading = nullptr;
    if (mode == VirtualMode) {
      IVirtualObject* position = nullptr;
      EXPECT_EQ(engine_->VirtualGet(&position), S_OK);
      const Held<IVirtualObject> held(position);
      EXPECT_EQ(position->GetHeading(HeadingCompass, &heading), S_OK);
    } else {
      EXPECT_EQ(rawGps->GetHeading(HeadingCompass, &heading), S_OK);
    }
    add(Take(heading));

    IIntersectionObject* rawCrossing = nullptr;
    EXPECT_EQ(engine_->GetNearestIntersection(mode, &rawCrossing), S_OK);
    const Held<IIntersectionObject> crossing(rawCrossing);
    if (IsValid(rawCrossing)) {
      ILocationObject* at = nullptr;
      EXPECT_EQ(rawCrossing->GetLocation(&at), S_OK);
      const Held<ILocationObject> held(at);
      BSTR distance = nullptr;
      EXPECT_EQ(engine_->GetDistanceAndHeading(mode, at, &distance), S_OK);
      add(FillByHand(T(82), {Text(rawCrossing, &IIntersectionObject::GetIntersectionDescription), Take(distance)}));
      w.detailed = Text(rawCrossing, &IIntersectionObject::GetIntersectionDescriptionDetailed);
      w.intersection = true;
    }
    add(FillByHand(T(385), {w.city}));
    add(FillByHand(T(205), {Text(raw, &IWhereAmIObject::GetZipPostalcode)}));
    add(FillByHand(T(206), {Text(raw, &IWhereAmIObject::GetStateProvince)}));
    add(FillByHand(T(207), {Text(raw, &IWhereAmIObject::GetStreetNameDetailed)}));
    SHORT degrees = -1;
    EXPECT_EQ(rawGps->GetHeadingDegrees(&degrees), S_OK);
    LONG from = 0, to = 0;
    EXPECT_EQ(raw->GetAddressLeftFrom(&from), S_OK);
    EXPECT_EQ(raw->GetAddressLeftTo(&to), S_OK);
    // An end of 0 or below is one the engine does not know.
    w.unknownEnd = w.unknownEnd || (degrees != -1 && (from < 0 || to < 0));
    const bool left = degrees != -1 && from > 0 && to > 0;
    add(left ? FillByHand(T(208), {Number(from), Number(to)}) : T(209));
    EXPECT_EQ(raw->GetAddressRightFrom(&from), S_OK);
    EXPECT_EQ(raw->GetAddressRightTo(&to), S_OK);
    w.unknownEnd = w.unknownEnd || (degrees != -1 && (from < 0 || to < 0));
    const bool right = degrees != -1 && from > 0 && to > 0;
    add(right ? FillByHand(T(210), {Number(from), Number(to)}) : T(211));
    w.ranges = left || right;
    add(FillByHand(T(212), {Text(raw, &IWhereAmIObject::GetRoadClassification)}));
    add(FillByHand(T(213), {Text(raw, &IWhereAmIObject::GetArea)}));
    add(FillByHand(T(214), {Text(raw, &IWhereAmIObject::GetCountry)}));
    add(FillByHand(T(215), {Text(raw, &IWhereAmIObject::GetCounty)}));
    add(FillByHand(T(216), {Text(raw, &IWhereAmIObject::GetBorough)}));
    double degreesNorth = 0.0, degreesEast = 0.0;
    EXPECT_EQ(raw->GetLatitude(&degreesNorth), S_OK);
    EXPECT_EQ(raw->GetLongitude(&degreesEast), S_OK);
    add(FillByHand(T(175), {Decimal(degreesNorth)}));
    add(FillByHand(T(176), {Decimal(degreesEast)}));
    return w;
  }

  // Shows screen 2 silently and holds it against the engine: the rows, the
  // status line, where each row leads, and the subject the menu acts on.
  WhereAmI CheckWhereAmI() {
    const WhereAmI w = Expected();
    manager_.ShowScreen(screens::kWhereAmIScreen, 0, FALSE, FALSE);
    EXPECT_EQ(manager_.GetCurrentScreenId(), screens::kWhereAmIScreen);
    const Texts rows = Rows();
    EXPECT_EQ(rows.size(), w.rows.size());
    for (std::size_t i = 0; i < rows.size() && i < w.rows.size(); ++i)
      EXPECT_EQ(Utf8(rows[i]), Utf8(w.rows[i])) << "row " << i;
    EXPECT_EQ(Utf8(StatusText()), Utf8(T(202)));
    EXPECT_EQ(statusColour_, screens::kTitleColourWhereAmI);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
      using Leads = std::pair<int, int>;
      const Leads leads = w.intersection && i == 3 ? Leads{screens::kIntersectionDetailsScreen, 0}
                                                   : Leads{screens::kPopupMenuScreen, screens::kWhereAmISubjectMenu};
      EXPECT_EQ(RowAction(i), leads) << "row " << i;
    }
    screens::CScreen* screen = manager_.GetCurrentScreen();
    std::u16string description;
    screen->GetSubjectDescription(description);
    EXPECT_EQ(Utf8(description), rows.empty() ? "" : Utf8(w.number + u" " + w.street + u", " + w.city));
    const shell::EngineRef<ILocationObject> subject = screen->GetSubjectLocation();
    ILocationObject* raw = nullptr;
    EXPECT_EQ(engine_->GetLocation(CurrentMode(), &raw), S_OK);
    const Held<ILocationObject> here(raw);
    if (IsValid(raw)) {
      EXPECT_NE(subject, nullptr);
      if (subject != nullptr) {
        EXPECT_LT(enginetest::Metres(Where(subject.get()), Where(raw)), 1e-3);
      }
    }
    return w;
  }
};

// Thirty addresses all over the town in virtual mode (no receiver, so no
// heading of the receiver's and both sides' house numbers unknown).
TEST_F(PlaceScreens, AtThirtyAddressesInVirtualModeEveryWhereAmIRowIsTheEnginesAnswer) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  const std::vector<Degrees>& addresses = enginetest::DemoAddresses();
  ASSERT_GE(addresses.size(), 30u);
  int filled = 0, intersections = 0, noNumber = 0;
  for (std::size_t i = 0; i < 30; ++i) {
    SCOPED_TRACE("address " + std::to_string(i));
    ASSERT_EQ(engine_->VirtualSet(NewLocation(addresses[i * addresses.size() / 30]).get(), -1), S_OK);
    const WhereAmI w = CheckWhereAmI();
    if (w.rows.empty()) continue;
    ++filled;
    intersections += w.intersection ? 1 : 0;
    noNumber += Rows()[1] == kMarker + FillByHand(T(204), {T(220)}) ? 1 : 0;
    EXPECT_EQ(Utf8(Rows()[w.intersection ? 8 : 7]), Utf8(kMarker + T(209)));
    EXPECT_EQ(Utf8(Rows()[w.intersection ? 9 : 8]), Utf8(kMarker + T(211)));
  }
  EXPECT_GE(filled, 25) << "addresses with a where-am-I answer";
  EXPECT_GE(intersections, 25) << "addresses with an intersection";
  EXPECT_GE(noNumber, 1) << "addresses whose answer has no house number";
}

// The demo walk replayed as the receiver's trace in VOV mode: with the
// receiver's heading known the sides' house numbers are given where the
// engine knows both ends of the range, and never as negative numbers.
TEST_F(PlaceScreens, AlongTheReplayedWalkInVovModeTheSidesHouseNumbersFollowTheHeading) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_EQ(CurrentMode(), GPSMode);
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  int filled = 0, ranges = 0, unknownEnds = 0;
  for (int step = 0; step < 45; ++step) {
    RunTicks(step == 0 ? 5 : 75);
    SCOPED_TRACE("tick " + std::to_string(tick_));
    const WhereAmI w = CheckWhereAmI();
    filled += w.rows.empty() ? 0 : 1;
    ranges += w.ranges ? 1 : 0;
    unknownEnds += w.unknownEnd ? 1 : 0;
  }
  EXPECT_GE(filled, 40);
  EXPECT_GE(ranges, 1) << "stops where a side's house numbers are said";
  EXPECT_GE(unknownEnds, 1) << "stops where a side's range is not known to the engine";
}

// A house number reads as one only when it is a whole number of at least 1.
TEST(WhereAmIHouseNumber, OnlyAWholeNumberOfAtLeastOneIsAHouseNumber) {
  const struct {
    const char16_t* number;
    bool is;
  } cases[] = {{u"12", true}, {u"1", true}, {u"007", true}, {u"0", false}, {u"000", false},
               {u"12a", false}, {u"", false}, {u"-3", false}, {u" 12", false},        {u"12-14", false},
               {u"1234567890", false}};
  for (const auto& c : cases) EXPECT_EQ(screens::IsHouseNumber(c.number), c.is) << Utf8(c.number);
}

// Shown with announcing: the title, the hint, street and house number, and
// the nearest intersection in full; announced on its own: title, hint and
// rows 0 to 2. Enter on the intersection's row shows screen 4.
TEST_F(PlaceScreens, ShowingWhereAmISaysTheStreetTheNumberAndTheIntersection) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  const std::vector<Degrees>& addresses = enginetest::DemoAddresses();
  ASSERT_EQ(engine_->VirtualSet(NewLocation(addresses[addresses.size() / 3]).get(), -1), S_OK);
  const WhereAmI w = Expected();
  ASSERT_TRUE(w.intersection);
  screens_test::Transcript::Get().Take();
  manager_.ShowScreen(screens::kWhereAmIScreen, 0, TRUE, TRUE);
  const auto spoken = [](const Texts& texts) {
    std::vector<std::string> all;
    for (const auto& t : texts) all.push_back(Utf8(t));
    return all;
  };
  EXPECT_EQ(spoken(screens_test::Transcript::Get().Take()),
            spoken({T(202), T(365), w.rows[0], w.rows[1], w.detailed}));
  EXPECT_EQ(FocusedRow(), 0);
  manager_.GetCurrentScreen()->Announce(nullptr, TRUE);
  EXPECT_EQ(spoken(screens_test::Transcript::Get().Take()), spoken({T(202), T(365), w.rows[0], w.rows[1], w.rows[2]}));
  manager_.GetCurrentScreen()->Announce(nullptr, FALSE);
  EXPECT_EQ(spoken(screens_test::Transcript::Get().Take()), spoken({T(365), w.rows[0], w.rows[1], w.rows[2]}));
}

// Screen 9: the points the test adds through IGPSCore, one row each with
// the user-point menu; the subject of each focused row is that point's
// place and name. A point deleted behind the screen's back is gone at the
// next fill.
TEST_F(PlaceScreens, TheUserPointsAreListedAndEachRowsSubjectIsItsPoint) {
  ASSERT_NO_FATAL_FAILURE(Start(false, true));
  LONG before = -1;
  ASSERT_EQ(engine_->POIsGetNumberOfUser(&before), S_OK);
  manager_.ShowScreen(screens::kUserPOIsScreen, 0, FALSE, FALSE);
  EXPECT_EQ(Rows().size(), static_cast<std::size_t>(before));
  EXPECT_EQ(Utf8(StatusText()), Utf8(T(371)));

  const std::vector<Degrees>& addresses = enginetest::DemoAddresses();
  const std::map<std::string, Degrees> added = {{"Bakery on the corner", addresses[addresses.size() / 4]},
                                                {"Bench by the pond", addresses[addresses.size() / 2]},
                                                {"Well", addresses[3 * addresses.size() / 4]}};
  std::map<std::string, Held<IPOIObject>> points;
  for (const auto& [name, at] : added) {
    IPOIObject* raw = nullptr;
    ASSERT_EQ(engine_->POICreateUser(NewLocation(at).get(), &raw), S_OK);
    ASSERT_EQ(raw->SetName(com::NewBstr(platform::Utf8ToUtf16(name))), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(engine_->POIAdd(&raw, &ok), S_OK);
    points[name].reset(raw);
    ASSERT_EQ(ok, VARIANT_TRUE);
  }

  screens_test::Transcript::Get().Take();
  manager_.ShowScreen(screens::kUserPOIsScreen, 0, TRUE, TRUE);
  const Texts rows = Rows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(before) + added.size());
  const Texts said = screens_test::Transcript::Get().Take();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(Utf8(said[0]), Utf8(T(371)));
  EXPECT_EQ(said[1], rows[0]);
  std::map<std::string, int> rowOf;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    SCOPED_TRACE(Utf8(rows[i]));
    ASSERT_EQ(rows[i].rfind(kMarker, 0), 0u);
    EXPECT_EQ(RowAction(i), (std::pair<int, int>{screens::kPopupMenuScreen, screens::kUserPointMenu}));
    const std::string name = Utf8(rows[i].substr(kMarker.size()));
    Focus(i);
    std::u16string description;
    manager_.GetCurrentScreen()->GetSubjectDescription(description);
    EXPECT_EQ(Utf8(description), name);
    const auto it = added.find(name);
    if (it == added.end()) continue;
    rowOf[name] = i;
    const shell::EngineRef<ILocationObject> subject = manager_.GetCurrentScreen()->GetSubjectLocation();
    ASSERT_NE(subject, nullptr);
    EXPECT_LT(enginetest::Metres(Where(subject.get()), it->second), 1.0);
  }
  EXPECT_EQ(rowOf.size(), added.size()) << "every added point has its row";

  // Deleted through the engine: the next fill leaves it out.
  VARIANT_BOOL deleted = VARIANT_FALSE;
  ASSERT_EQ(engine_->POIDelete(points["Bench by the pond"].get(), &deleted), S_OK);
  ASSERT_EQ(deleted, VARIANT_TRUE);
  manager_.RefreshScreen(FALSE);
  const Texts after = Rows();
  EXPECT_EQ(after.size(), rows.size() - 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), kMarker + u"Bench by the pond"), 0);
  EXPECT_EQ(std::count(after.begin(), after.end(), kMarker + u"Well"), 1);
}

}  // namespace
