// The route screens on the real engine on the demo map: a walking route the
// test makes between two of the extract's addresses, walked by a receiver
// trace along it on the virtual clock. The waypoint list (screen 5) in each
// waypoint mode and the waypoint details (screen 1) are held against the
// route's own waypoints, which the test reads through IRouteObject, and the
// engine's own distances; the engine's virtual position is read before and
// after to see what the screens moved. Enter on a row of screens 1 and 4
// opens the subject menu over the screen, heard as the screen reader hears
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/RouteWaypointsScreen.h"
#include "app/shell/KeyMapper.h"
#include "app/screens/WaypointListScreen.h"
#include "tests/app/screens/screen_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/engine/support/demo_addresses.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/engine/support/walk_trace.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace {

using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Take;
using enginetest::Utf8;
using screens_test::Texts;
using shell_test::FillByHand;

// A waypoint of the route as the test reads it through IRouteObject.
struct RouteWaypoint {
  SHORT index = 0;
  bool beginning = false;
  bool end = false;
  bool turning = false;
  bool user = false;
  std::u16string name;          // GetName
  std::u16string waypointName;  // GetWaypointName in the mode asked
  std::u16string street;
  std::u16string turn;  // GetTurningInfo(-1), for a turning point
  Degrees at;
  Held<IWaypointObject> object;
  Held<ILocationObject> location;
};

std::u16string Said(BSTR text) { return Take(text); }

// What was said since the last call.
Texts Heard() { return screens_test::Transcript::Get().Take(); }

class RouteScreens : public screens_test::ScreenHostTest<enginetest::DemoMapsTest> {
 protected:
  using Base = screens_test::ScreenHostTest<enginetest::DemoMapsTest>;

  void SetUp() override {
    Base::SetUp();
    if (HasFatalFailure()) return;
    // The value objects the session makes come from the engine's library.
    Register(VOV_LIBRARY_PATH);
    onTimer_ = [this](UINT_PTR id) {
      if (id == screens::kTimerScreenRefresh) manager_.RefreshScreen(FALSE);
    };
  }
  void TearDown() override {
    // The screens and the session let go of the engine's objects before the
    // engine stops.
    manager_.Clear();
    waypoints_.clear();
    session_.AttachStartedCore(nullptr);
    Base::TearDown();
  }

  // Lets the virtual clock run and the window handle its timers.
  void Wait(DWORD milliseconds) {
    clock_.Advance(milliseconds);
    Pump();
  }

  // The host's timers, noted as they are started and stopped.
  void StartTimer(UINT id, UINT milliseconds) override {
    running_[id] = milliseconds;
    Base::StartTimer(id, milliseconds);
  }
  void StopTimer(UINT id) override {
    running_.erase(id);
    Base::StopTimer(id);
  }
  std::optional<UINT> RefreshPeriod() const {
    const auto found = running_.find(screens::kTimerScreenRefresh);
    if (found == running_.end()) return std::nullopt;
    return found->second;
  }

  // The engine on the demo map, its receiver standing at an address (the
  // engine counts its forced positions as fixes), a session on it, and a
  // walking route of a kilometre or more the session makes and follows.
  void StartOnRoute() {
    from_ = enginetest::DemoAddresses().front();
    to_ = enginetest::AddressAway(from_, 800.0, 2000.0);
    WriteHostFile("route.trc", enginetest::NmeaTrace(std::vector<enginetest::TraceFix>(
                                   5, {from_.latitude, from_.longitude, 0.0, std::nullopt, true})));
    ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.trace = u"\\route.trc"}));
    ASSERT_EQ(engine_->SystemSetTestMode(VARIANT_TRUE), S_OK);
    session_.AttachStartedCore(engine_.get());
    ASSERT_EQ(engine_->GPSForceLocation(NewLocation(from_).get(), -1), S_OK);
    ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(to_, u"there").get()), S_OK);
    ASSERT_TRUE(session_.CreateRoute(RouteTypePedestrian));
    ASSERT_TRUE(RouteActive());
    waypoints_ = ReadRoute(GPSMode);
    ASSERT_GE(waypoints_.size(), 4u);
    for (std::size_t i = 0; i < waypoints_.size(); ++i) {
      const RouteWaypoint& w = waypoints_[i];
      std::printf("waypoint %d%s%s%s %5.0f m from the last: %s\n", w.index, w.beginning ? " beginning" : "",
                  w.end ? " end" : "", w.turning ? " turn" : "",
                  i == 0 ? 0.0 : enginetest::Metres(waypoints_[i - 1].at, w.at), Utf8(w.waypointName).c_str());
    }
  }

  bool RouteActive() {
    VARIANT_BOOL active = VARIANT_FALSE;
    EXPECT_EQ(engine_->RouteActive(&active), S_OK);
    return active != VARIANT_FALSE;
  }
  Held<IRouteObject> Route() {
    IRouteObject* route = nullptr;
    EXPECT_EQ(engine_->RouteGet(&route), S_OK);
    return Held<IRouteObject>(route);
  }

  // The route's waypoints in index order, each with what the screens show.
  std::vector<RouteWaypoint> ReadRoute(Mode mode) {
    std::vector<RouteWaypoint> all;
    const Held<IRouteObject> route = Route();
    if (route == nullptr) return all;
    SHORT count = 0;
    EXPECT_EQ(route->GetWaypointCount(&count), S_OK);
    for (SHORT i = 1; i <= count; ++i) {
      IWaypointObject* raw = nullptr;
      EXPECT_EQ(route->GetWaypoint(i, &raw), S_OK);
      if (raw == nullptr) continue;
      RouteWaypoint w;
      w.object.reset(raw);
      raw->GetIndex(&w.index);
      VARIANT_BOOL flag = VARIANT_FALSE;
      raw->IsRouteBeginningPoint(&flag);
      w.beginning = flag != VARIANT_FALSE;
      raw->IsRouteEndPoint(&flag);
      w.end = flag != VARIANT_FALSE;
      raw->IsTurningPoint(&flag);
      w.turning = flag != VARIANT_FALSE;
      raw->IsUserPoint(&flag);
      w.user = flag != VARIANT_FALSE;
      w.name = enginetest::Text(raw, &IWaypointObject::GetName);
      BSTR text = nullptr;
      raw->GetWaypointName(mode, &text);
      w.waypointName = Said(text);
      w.street = enginetest::Text(raw, &IWaypointObject::GetStreetNameForward);
      if (w.turning) {
        raw->GetTurningInfo(-1, &text);
        w.turn = Said(text);
      }
      raw->GetLatitude(&w.at.latitude);
      raw->GetLongitude(&w.at.longitude);
      ILocationObject* location = nullptr;
      raw->GetLocation(&location);
      w.location.reset(location);
      all.push_back(std::move(w));
    }
    return all;
  }
  const RouteWaypoint& Waypoint(SHORT index) const {
    for (const RouteWaypoint& w : waypoints_)
      if (w.index == index) return w;
    ADD_FAILURE() << "no waypoint " << index;
    return waypoints_.front();
  }
  SHORT CurrentIndex() {
    const Held<IRouteObject> route = Route();
    IWaypointObject* raw = nullptr;
    EXPECT_EQ(route->GetCurrentWaypoint(&raw), S_OK);
    const Held<IWaypointObject> current(raw);
    SHORT index = 0;
    if (raw != nullptr) raw->GetIndex(&index);
    return index;
  }

  void SetWaypointMode(Mode mode, WaypointMode waypoints) {
    IRouteSettingsObject* raw = nullptr;
    ASSERT_EQ(engine_->RouteGetSettings(mode, &raw), S_OK);
    const Held<IRouteSettingsObject> settings(raw);
    ASSERT_EQ(raw->SetWaypointMode(waypoints), S_OK);
    ASSERT_EQ(engine_->RouteSetSettings(mode, raw), S_OK);
  }

  // Walks the route from its beginning to waypoint `last`, a fix a second
  // on the virtual clock, and stands there; the receiver is then left alone
  // (no more ticks) while the screens are read.
  void WalkTo(SHORT last) {
    std::vector<Degrees> steps;
    for (const RouteWaypoint& w : waypoints_)
      if (w.index <= last) steps.push_back(w.at);
    const std::vector<enginetest::TraceFix> fixes = enginetest::WalkAlong(steps);
    ASSERT_NO_FATAL_FAILURE(ReceiveTrace(fixes));
    RunTicks(static_cast<long>(fixes.size()));
    ASSERT_EQ(engine_->GPSTurnOffAutomaticPolling(), S_OK);
  }

  std::optional<Degrees> VirtualPosition() {
    IVirtualObject* raw = nullptr;
    EXPECT_EQ(engine_->VirtualGet(&raw), S_OK);
    const Held<IVirtualObject> held(raw);
    if (raw == nullptr) return std::nullopt;
    Degrees at;
    raw->GetLatitude(&at.latitude);
    raw->GetLongitude(&at.longitude);
    return at;
  }
  void ExpectSameVirtualPosition(const std::optional<Degrees>& before, const char* what) {
    const std::optional<Degrees> after = VirtualPosition();
    ASSERT_TRUE(before.has_value() && after.has_value()) << what;
    EXPECT_DOUBLE_EQ(after->latitude, before->latitude) << what;
    EXPECT_DOUBLE_EQ(after->longitude, before->longitude) << what;
  }

  std::u16string Marker() const { return shell::GetInteractiveItemMarker(); }
  std::u16string Distance(Mode mode, ILocationObject* to) {
    BSTR text = nullptr;
    EXPECT_EQ(engine_->GetDistanceAndHeading(mode, to, &text), S_OK);
    return Said(text);
  }

  // The rows screen 5 shows in `waypoints` mode and the index of the
  // waypoint each stands for, the route's waypoints filtered here.
  struct Listed {
    Texts rows;
    std::vector<SHORT> indexes;
  };
  Listed ExpectedList(Mode mode, WaypointMode waypoints) {
    Listed listed;
    const RouteWaypoint* previous = nullptr;
    for (const RouteWaypoint& w : waypoints_) {
      const bool kept = waypoints == WaypointModeAll || w.beginning || w.end ||
                        (waypoints == WaypointModeTurnsOnly && w.turning);
      if (!kept) continue;
      std::u16string distance;
      if (mode == GPSMode) {
        distance = Distance(GPSMode, w.location.get());
      } else if (previous != nullptr) {
        BSTR text = nullptr;
        EXPECT_EQ(previous->object->GetDistanceAndHeading(-1, w.location.get(), &text), S_OK);
        distance = Said(text);
      }
      const std::u16string which = w.beginning ? catalog_.GetText(318) : w.end ? catalog_.GetText(319) : u"";
      listed.rows.push_back(Marker() + which + w.waypointName + (w.turning ? u", " + w.turn : u"") + u", " +
                            distance);
      listed.indexes.push_back(w.index);
      previous = &w;
    }
    return listed;
  }

  // The rows screen 1 shows for waypoint `w`, but for the last two
  // (latitude and longitude), which ExpectDetails reads back as numbers.
  Texts ExpectedDetails(const RouteWaypoint& w, Mode mode) {
    const auto yesNo = [this](bool on) { return catalog_.GetText(on ? 218 : 219); };
    const std::u16string m = Marker();
    Texts rows = {m + FillByHand(catalog_.GetText(168), {platform::Utf8ToUtf16(std::to_string(w.index))}),
                  m + FillByHand(catalog_.GetText(169), {w.name}),
                  m + Distance(mode, w.location.get()),
                  m + FillByHand(catalog_.GetText(170), {w.street}),
                  m + FillByHand(catalog_.GetText(171), {yesNo(w.turning)})};
    if (w.turning) rows.push_back(m + FillByHand(catalog_.GetText(171), {w.turn}));
    rows.push_back(m + FillByHand(catalog_.GetText(172), {yesNo(w.beginning)}));
    rows.push_back(m + FillByHand(catalog_.GetText(173), {yesNo(w.end)}));
    rows.push_back(m + FillByHand(catalog_.GetText(174), {yesNo(w.user)}));
    return rows;
  }
  void ExpectDetails(const RouteWaypoint& w, Mode mode) {
    SCOPED_TRACE("waypoint " + std::to_string(w.index));
    EXPECT_EQ(manager_.GetCurrentScreenId(), screens::kRouteWaypointsScreen);
    EXPECT_EQ(Utf8(StatusText()), Utf8(catalog_.GetText(167)));
    const Texts rows = Rows();
    const Texts expected = ExpectedDetails(w, mode);
    ASSERT_EQ(rows.size(), expected.size() + 2);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Utf8(rows[i]), Utf8(expected[i])) << i;
    const std::u16string latitude = Marker() + FillByHand(catalog_.GetText(175), {u""});
    const std::u16string longitude = Marker() + FillByHand(catalog_.GetText(176), {u""});
    ASSERT_EQ(rows[expected.size()].rfind(latitude, 0), 0u);
    ASSERT_EQ(rows[expected.size() + 1].rfind(longitude, 0), 0u);
    EXPECT_NEAR(std::stod(Utf8(rows[expected.size()].substr(latitude.size()))), w.at.latitude, 1e-6);
    EXPECT_NEAR(std::stod(Utf8(rows[expected.size() + 1].substr(longitude.size()))), w.at.longitude, 1e-6);
    // Every row opens the subject menu, which acts on this waypoint.
    auto* screen = static_cast<screens::CRouteWaypointsScreen*>(manager_.GetCurrentScreen());
    const shell::EngineRef<ILocationObject> subject = screen->GetSubjectLocation();
    ASSERT_NE(subject, nullptr);
    double latitudeOfSubject = 0.0;
    subject->GetLatitude(&latitudeOfSubject);
    EXPECT_DOUBLE_EQ(latitudeOfSubject, w.at.latitude);
    std::u16string description;
    EXPECT_EQ(screen->GetSubjectDescription(description), 1u);
    EXPECT_EQ(Utf8(description), Utf8(w.name));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
      LVITEMW item{};
      item.mask = LVIF_PARAM;
      item.iItem = row;
      SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
      const auto* action = reinterpret_cast<const shell::MainListItem*>(item.lParam);
      ASSERT_NE(action, nullptr) << row;
      ASSERT_EQ(action->kind, shell::kMainListScreen) << row;
      EXPECT_EQ(action->screen->id, static_cast<int>(screens::kPopupMenuScreen)) << row;
      EXPECT_EQ(action->screen->subId, static_cast<int>(screens::kSubjectMenu)) << row;
    }
  }

  // Enter on row `row` of the list as it stands.
  void EnterOnRow(int row) {
    ASSERT_NE(manager_.GetCurrentScreen(), nullptr);
    ASSERT_TRUE(manager_.GetCurrentScreen()->SelectRow(row));
    SetFocus(list_);
    shell_test::PressKey(VK_RETURN);
    // The main list acts a moment after the key is let go.
    Wait(shell::kMainListActivateDelay);
  }

  std::map<UINT, UINT> running_;
  Degrees from_;
  Degrees to_;
  std::vector<RouteWaypoint> waypoints_;
};

// The waypoint the walk goes on to: the last that is neither a turn nor an
// end, so that the modes that list only turns and ends leave it out, with
// waypoints enough left out before it that the row of a waypoint is not its
// index less one.
std::optional<SHORT> LastPlainWaypoint(const std::vector<RouteWaypoint>& route) {
  for (auto w = route.rbegin(); w != route.rend(); ++w)
    if (!w->turning && !w->beginning && !w->end) return w->index;
  return std::nullopt;
}

// In VOV mode, walked to a waypoint that modes 1 and 2 leave out: each mode
// lists exactly the waypoints it keeps, with the distances from where the
// walker stands, and selects the current waypoint's row or, where it is not
// listed, the next listed one's; the title and that row are said. Listing
// moves no virtual position and starts no refresh timer.
TEST_F(RouteScreens, TheWaypointListKeepsEachModesWaypointsAndSelectsTheCurrentOne) {
  ASSERT_NO_FATAL_FAILURE(StartOnRoute());
  const std::optional<SHORT> plain = LastPlainWaypoint(waypoints_);
  ASSERT_TRUE(plain.has_value()) << "a walk of a kilometre has a waypoint that is not a turn";
  // Followed waypoint by waypoint, the walk stops at each, turn or not.
  ASSERT_NO_FATAL_FAILURE(SetWaypointMode(GPSMode, WaypointModeAll));
  ASSERT_NO_FATAL_FAILURE(WalkTo(static_cast<SHORT>(*plain - 1)));
  const SHORT current = CurrentIndex();
  std::printf("route of %zu waypoints, walked to %d, current %d\n", waypoints_.size(), *plain - 1, current);
  ASSERT_EQ(current, *plain) << "the walk reached the waypoint before it";
  const std::optional<Degrees> virtualBefore = VirtualPosition();

  const struct {
    WaypointMode mode;
    const char* name;
    bool currentListed;
  } cases[] = {
      {WaypointModeAll, "every waypoint", true},
      {WaypointModeTurnsOnly, "ends and turns", false},
      {WaypointModeSystem, "ends only", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(SetWaypointMode(GPSMode, c.mode));
    const Listed expected = ExpectedList(GPSMode, c.mode);
    Heard();
    manager_.ShowScreen(screens::kWaypointListScreen, 0, TRUE, TRUE);

    const std::u16string title =
        catalog_.GetText(177) + (c.mode == WaypointModeTurnsOnly ? catalog_.GetText(178) : u"");
    EXPECT_EQ(Utf8(StatusText()), Utf8(title));
    EXPECT_EQ(statusColour_, screens::kTitleColourWaypointList);
    const Texts rows = Rows();
    ASSERT_EQ(rows.size(), expected.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Utf8(rows[i]), Utf8(expected.rows[i])) << i;

    const auto listed = std::find(expected.indexes.begin(), expected.indexes.end(), current);
    EXPECT_EQ(listed != expected.indexes.end(), c.currentListed);
    const auto next = std::find_if(expected.indexes.begin(), expected.indexes.end(),
                                   [current](SHORT index) { return index >= current; });
    ASSERT_NE(next, expected.indexes.end());
    const int selected = static_cast<int>(next - expected.indexes.begin());
    if (!c.currentListed) {
      ASSERT_NE(selected, current - 1) << "the walk stops where rows and indexes differ";
    }
    EXPECT_EQ(FocusedRow(), selected);
    EXPECT_EQ(Heard(), (Texts{title, rows[static_cast<std::size_t>(selected)]}));
    EXPECT_FALSE(RefreshPeriod().has_value());
    ExpectSameVirtualPosition(virtualBefore, c.name);
  }
}

// Every waypoint of the list shown by Enter on its row: screen 1 tells that
// waypoint's facts, says its title, the subject-menu hint and its first two
// rows, waits for no timer and, in VOV mode, moves no virtual position. A
// manual refresh, and then the minute's timer, show the current waypoint.
TEST_F(RouteScreens, EnterOnAListedWaypointShowsItsDetailsWithoutMovingTheVirtualPosition) {
  ASSERT_NO_FATAL_FAILURE(StartOnRoute());
  ASSERT_NO_FATAL_FAILURE(WalkTo(2));
  const SHORT current = CurrentIndex();
  ASSERT_GT(current, 1);
  ASSERT_NO_FATAL_FAILURE(SetWaypointMode(GPSMode, WaypointModeAll));
  const std::optional<Degrees> virtualBefore = VirtualPosition();

  for (std::size_t row = 0; row < waypoints_.size(); ++row) {
    const RouteWaypoint& w = waypoints_[row];
    manager_.ShowScreen(screens::kWaypointListScreen, 0, FALSE, FALSE);
    Heard();
    ASSERT_NO_FATAL_FAILURE(EnterOnRow(static_cast<int>(row)));
    ASSERT_NO_FATAL_FAILURE(ExpectDetails(w, GPSMode));
    const Texts rows = Rows();
    EXPECT_EQ(Heard(), (Texts{catalog_.GetText(167), catalog_.GetText(365), rows[0], rows[1]}));
    EXPECT_FALSE(RefreshPeriod().has_value()) << "a chosen waypoint is not refreshed by the timer";
    ExpectSameVirtualPosition(virtualBefore, "after showing a waypoint in VOV mode");
  }
  // Nothing refreshes the chosen waypoint while the virtual clock runs.
  const RouteWaypoint& last = waypoints_.back();
  log_.clear();
  Wait(61000);
  EXPECT_TRUE(log_.empty());
  ASSERT_NO_FATAL_FAILURE(ExpectDetails(last, GPSMode));

  manager_.RefreshScreen(TRUE);
  ASSERT_NO_FATAL_FAILURE(ExpectDetails(Waypoint(current), GPSMode));
  EXPECT_EQ(RefreshPeriod(), std::optional<UINT>(screens::CRouteWaypointsScreen::kRefreshIntervalMs));
  ExpectSameVirtualPosition(virtualBefore, "after a refresh");
  Wait(60000);
  EXPECT_EQ(log_, (screens_test::Lines{"timer 1 @" + std::to_string(Now())}));
  ASSERT_NO_FATAL_FAILURE(ExpectDetails(Waypoint(current), GPSMode));
  ExpectSameVirtualPosition(virtualBefore, "after the timer's refresh");
}

// In virtual mode the list measures each waypoint from the one listed
// before it; a waypoint the user shows from the list becomes the virtual
// position, a refresh (by hand or by the timer) leaves the position where
// the user has since put it. Without a route both screens say so.
TEST_F(RouteScreens, InVirtualModeAShownWaypointBecomesTheVirtualPositionAndARefreshKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(StartOnRoute());
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  ASSERT_TRUE(RouteActive()) << "the route is still followed in virtual mode";
  waypoints_ = ReadRoute(VirtualMode);

  for (const WaypointMode mode : {WaypointModeAll, WaypointModeTurnsOnly, WaypointModeSystem}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ASSERT_NO_FATAL_FAILURE(SetWaypointMode(VirtualMode, mode));
    const Listed expected = ExpectedList(VirtualMode, mode);
    manager_.ShowScreen(screens::kWaypointListScreen, 0, TRUE, TRUE);
    const Texts rows = Rows();
    ASSERT_EQ(rows.size(), expected.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(Utf8(rows[i]), Utf8(expected.rows[i])) << i;
    EXPECT_EQ(static_cast<screens::CWaypointListScreen*>(manager_.GetCurrentScreen())->GetRowWaypoints(),
              expected.indexes);
  }

  ASSERT_NO_FATAL_FAILURE(SetWaypointMode(VirtualMode, WaypointModeAll));
  const std::size_t row = waypoints_.size() / 2;
  const RouteWaypoint& chosen = waypoints_[row];
  manager_.ShowScreen(screens::kWaypointListScreen, 0, FALSE, FALSE);
  ASSERT_NO_FATAL_FAILURE(EnterOnRow(static_cast<int>(row)));
  const std::optional<Degrees> moved = VirtualPosition();
  ASSERT_TRUE(moved.has_value());
  EXPECT_LT(enginetest::Metres(*moved, chosen.at), 1.0) << "the virtual position moved to the waypoint shown";
  ASSERT_NO_FATAL_FAILURE(ExpectDetails(chosen, VirtualMode));

  // The user puts the virtual position elsewhere; refreshes leave it there.
  ASSERT_EQ(engine_->VirtualSet(NewLocation(from_).get(), -1), S_OK);
  const std::optional<Degrees> elsewhere = VirtualPosition();
  const SHORT current = CurrentIndex();
  manager_.RefreshScreen(FALSE);
  ExpectSameVirtualPosition(elsewhere, "after a manual refresh in virtual mode");
  ASSERT_NO_FATAL_FAILURE(ExpectDetails(Waypoint(current), VirtualMode));
  log_.clear();
  Wait(60000);
  EXPECT_EQ(log_.size(), 1u);
  ExpectSameVirtualPosition(elsewhere, "after the timer's refresh in virtual mode");

  // Without a route: one row, text 86, said after the title.
  session_.CloseRoute();
  ASSERT_FALSE(RouteActive());
  for (const DWORD id : {screens::kWaypointListScreen, screens::kRouteWaypointsScreen}) {
    SCOPED_TRACE(id);
    Heard();
    manager_.ShowScreen(id, 0, TRUE, TRUE);
    EXPECT_EQ(Rows(), Texts{catalog_.GetText(86)});
    EXPECT_EQ(Heard(), (Texts{StatusText(), catalog_.GetText(86)}));
  }
  ExpectSameVirtualPosition(elsewhere, "without a route");
}

}  // namespace

// Enter on a row of the waypoint details (screen 1) and of the intersection
// details (screen 4) opens the subject menu over the screen, which stays
// current with its rows and its history: the reader hears the menu's two
// items; set as destination reaches the main window as its command while
// that screen is current. An Escape that closes the menu and is let go
// within 500 ms (on the virtual clock) goes no screen back, one let go later
// does (the main window's Escape rule, applied here by the key mapper).
TEST_F(RouteScreens, EnterOnADetailsRowOpensTheSubjectMenuOverTheScreen) {
  ASSERT_NO_FATAL_FAILURE(StartOnRoute());
  constexpr WORD kSetAsDestination = 32901;
  const std::string setAsDestination = Utf8(catalog_.GetText(52));
  const std::string setAsVirtualPosition = Utf8(catalog_.GetText(53));
  ASSERT_FALSE(setAsDestination.empty());
  ASSERT_FALSE(setAsVirtualPosition.empty());
  const struct {
    DWORD screen;
    DWORD argument;
    bool choose;           // set as destination; else Escape
    DWORD releasedAfterMs;  // the Escape's release after the menu closed
  } cases[] = {
      {screens::kRouteWaypointsScreen, 2, true, 0},
      {screens::kRouteWaypointsScreen, 2, false, 300},
      {screens::kRouteWaypointsScreen, 2, false, 600},
      {screens::kIntersectionDetailsScreen, 0, true, 0},
      {screens::kIntersectionDetailsScreen, 0, false, 300},
      {screens::kIntersectionDetailsScreen, 0, false, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("screen " + std::to_string(c.screen) + (c.choose ? " choose" : " Escape") + " " +
                 std::to_string(c.releasedAfterMs));
    manager_.ShowScreen(screens::kWaypointListScreen, 0, FALSE, FALSE);
    manager_.ShowScreen(c.screen, c.argument, TRUE, TRUE);
    const Texts rows = Rows();
    ASSERT_GE(rows.size(), 2u);
    ASSERT_TRUE(manager_.GetCurrentScreen()->SelectRow(1));
    commands_.clear();
    Heard();

    // The menu's keys are pressed once it is shown.
    uitest::Recorder heard;
    uitest::Driver driver;
    if (c.choose) {
      driver.Keys({VK_DOWN, VK_UP, VK_RETURN});
    } else {
      driver.Then([this] { clock_.Advance(2000); }).Then([] { platform::ui::InjectKey(nullptr, VK_ESCAPE, true); });
    }
    bool started = false;
    const int listener = platform::ui::AddScreenListener(
        [&](platform::ui::ScreenEvent event, HWND, const std::u16string&) {
          if (event == platform::ui::ScreenEvent::kMenuShown && !started) {
            started = true;
            driver.Start();
          }
        });
    ASSERT_NE(listener, 0);
    EnterOnRow(1);
    platform::ui::RemoveScreenListener(listener);
    EXPECT_TRUE(driver.Done());

    std::vector<std::string> said;
    for (const std::string& line : heard.Lines())
      if (line.rfind("menu: ", 0) == 0 || line.rfind("item: ", 0) == 0) said.push_back(line);
    std::vector<std::string> menu = {"menu: Menu, 2 items", "item: " + setAsDestination + ", 1 of 2"};
    if (c.choose) {
      menu.push_back("item: " + setAsVirtualPosition + ", 2 of 2");
      menu.push_back("item: " + setAsDestination + ", 1 of 2");
    }
    EXPECT_EQ(said, menu);
    if (c.choose) {
      EXPECT_EQ(commands_, (std::vector<Command>{{kSetAsDestination, c.screen}}));
    } else {
      EXPECT_TRUE(commands_.empty());
      clock_.Advance(c.releasedAfterMs);
      shell::CKeyMapper mapper;
      if (mapper.MapKey(main_, WM_KEYUP, VK_ESCAPE, 0xC0000001, GetTickCount()) == shell::kKeyActionBack)
        manager_.ShowPreviousScreen();
      Pump();
    }
    // The screen is as it was: current, its rows, the focused row.
    const bool wentBack = !c.choose && c.releasedAfterMs > 500;
    EXPECT_EQ(manager_.GetCurrentScreenId(), wentBack ? screens::kWaypointListScreen : c.screen);
    if (wentBack) continue;
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(FocusedRow(), 1);
    // Its history too: back goes to the waypoint list.
    manager_.ShowPreviousScreen();
    EXPECT_EQ(manager_.GetCurrentScreenId(), screens::kWaypointListScreen);
  }
}

// A number that names no menu opens none: nothing is shown or said, the
// current screen keeps its rows.
TEST_F(RouteScreens, APopupMenuNumberThatNamesNoMenuShowsNothing) {
  ASSERT_NO_FATAL_FAILURE(StartOnRoute());
  manager_.ShowScreen(screens::kRouteWaypointsScreen, 0, FALSE, FALSE);
  const Texts rows = Rows();
  for (const DWORD number : {DWORD{0}, DWORD{9}, DWORD{0xFFFFFFFF}}) {
    SCOPED_TRACE(number);
    uitest::Recorder heard;
    Heard();
    // A menu shown all the same is closed, so that the test goes on to fail.
    uitest::Driver escape;
    escape.Keys({VK_ESCAPE});
    const int listener = platform::ui::AddScreenListener(
        [&](platform::ui::ScreenEvent event, HWND, const std::u16string&) {
          if (event == platform::ui::ScreenEvent::kMenuShown) escape.Start();
        });
    ASSERT_NE(listener, 0);
    manager_.ShowScreen(screens::kPopupMenuScreen, number, TRUE, TRUE);
    platform::ui::RemoveScreenListener(listener);
    Pump();
    for (const std::string& line : heard.Lines()) EXPECT_NE(line.rfind("menu: ", 0), 0u) << line;
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(manager_.GetCurrentScreenId(), screens::kRouteWaypointsScreen);
    EXPECT_EQ(Rows(), rows);
  }
}
