// The engine session through the real engine on the demo map, started as the
// engine's own tests start it: where am I at the extract's addresses (read
// with libosmium), the long-walk question before a route, the mode switch
// without a receiver, a route reversed twice, the last destination in the
// registry, the next-turn sentence, and an engine call that fails. What the
// session says is held against the engine's own answers to the same calls,
// through its interface, and the catalogue's texts filled by hand.
#include "app/shell/CoreSession.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "tests/app/shell/demo_session_fixture.h"
#include "tests/app/shell/catalogue_without.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/engine/support/demo_addresses.h"

namespace enginetest {
namespace {

// The fake speech library, loaded once for the whole program as the reader
// would load it: the shell binds it on its first word and keeps it.
class TimedSpeech {
 public:
  static TimedSpeech& Get() {
    static TimedSpeech library;
    return library;
  }
  bool loaded() const { return handle_ != nullptr; }
  void Forget() { Call<void (*)()>("FakeForget")(); }
  std::vector<std::u16string> Spoken() {
    std::vector<std::u16string> texts;
    const int count = Call<int (*)()>("FakeSpokenCount")();
    auto spoken = Call<bool (*)(int, std::u16string*, DWORD*)>("FakeSpoken");
    for (int i = 0; i < count; ++i) {
      std::u16string text;
      DWORD tick = 0;
      if (spoken(i, &text, &tick)) texts.push_back(text);
    }
    return texts;
  }

 private:
  TimedSpeech() : handle_(dlopen(TIMED_SPEECH_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  template <class Function>
  Function Call(const char* name) {
    return reinterpret_cast<Function>(dlsym(handle_, name));
  }
  void* handle_;
};

// The main window as the session sees it: questions answered from a list the
// test gives, everything else noted.
class TestWindow : public shell::ICoreSessionWindow {
 public:
  bool AskYesNo(const std::u16string& text, const std::u16string& title) override {
    questions.emplace_back(text, title);
    return answer;
  }
  void ShowInformation(const std::u16string& text, const std::u16string& title) override {
    messages.emplace_back(text, title);
  }
  void StartTimer(UINT id, UINT milliseconds) override { timers.emplace_back(id, milliseconds); }
  void ShowScreen(int screen) override { screens.push_back(screen); }
  void SpeakDeferred(const std::u16string& text) override { deferred.push_back(text); }

  bool answer = false;
  std::vector<std::pair<std::u16string, std::u16string>> questions;
  std::vector<std::pair<std::u16string, std::u16string>> messages;
  std::vector<std::pair<UINT, UINT>> timers;
  std::vector<int> screens;
  std::vector<std::u16string> deferred;
};

using shell_test::FillByHand;

struct Waypoint {
  double latitude;
  double longitude;
};

class CoreSessionOnTheDemoMap : public DemoSessionTest {
 protected:
  void SetUp() override {
    DemoSessionTest::SetUp();
    ASSERT_TRUE(TimedSpeech::Get().loaded()) << dlerror();
    ASSERT_TRUE(shell::BindScreenReader());
    TimedSpeech::Get().Forget();
    // The reader's decompressor and the program's catalogue.
    ASSERT_NO_FATAL_FAILURE(shell_test::InstallReaderFolder(root_, {"OLVDynUtils.dll.so"}));
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
  }
  void TearDown() override {
    session_.reset();
    DemoSessionTest::TearDown();
  }

  // The engine on the demo map (with the demo walk as the receiver's trace,
  // never replayed here: positions are forced), handed to a new session.
  void StartSession(bool receiver = false) {
    ASSERT_NO_FATAL_FAILURE(StartEngine(receiver));
    session_.emplace(catalog_, window_);
    session_->AttachStartedCore(engine_.get());
  }

  // The engine's route, waypoint by waypoint in index order, and whether it
  // is reversed.
  std::vector<Waypoint> RouteWaypoints(SHORT* reversed = nullptr) {
    IRouteObject* made = nullptr;
    EXPECT_EQ(engine_->RouteGet(&made), S_OK);
    const Held<IRouteObject> route(made);
    std::vector<Waypoint> waypoints;
    if (made == nullptr) return waypoints;
    SHORT count = 0;
    EXPECT_EQ(made->GetWaypointCount(&count), S_OK);
    for (SHORT i = 1; i <= count; ++i) {
      IWaypointObject* raw = nullptr;
      EXPECT_EQ(made->GetWaypoint(i, &raw), S_OK);
      const Held<IWaypointObject> waypoint(raw);
      Waypoint w{};
      raw->GetLatitude(&w.latitude);
      raw->GetLongitude(&w.longitude);
      waypoints.push_back(w);
    }
    if (reversed != nullptr) {
      EXPECT_EQ(made->IsRouteReversed(reversed), S_OK);
    }
    return waypoints;
  }
  bool Following() {
    VARIANT_BOOL active = VARIANT_FALSE;
    EXPECT_EQ(engine_->RouteActive(&active), S_OK);
    return active != VARIANT_FALSE;
  }

  // A walking route from `from` to `to` made by the session in VOV mode.
  bool WalkingRoute(Degrees from, Degrees to) {
    EXPECT_EQ(engine_->GPSForceLocation(NewLocation(from).get(), -1), S_OK);
    EXPECT_EQ(engine_->DestinationSetByLocation(NewLocation(to, u"there").get()), S_OK);
    return session_->CreateRoute(RouteTypePedestrian);
  }

  shell::CStringCatalog catalog_;
  TestWindow window_;
  std::optional<shell::CCoreSession> session_;
};

// Where am I at addresses all over the town: the session's sentence is
// catalogue text 130 filled with the engine's own house number and street.
TEST_F(CoreSessionOnTheDemoMap, WhereAmIIsTheEnginesAnswerInTheCataloguesWords) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_GE(DemoAddresses().size(), 30u);
  const std::u16string text130 = catalog_.GetText(130);
  ASSERT_NE(text130.find(u"%s"), std::u16string::npos);
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  int said = 0;
  std::vector<std::u16string> distinct;
  for (std::size_t i = 0; i < 30; ++i) {
    const Degrees at = DemoAddresses()[i * DemoAddresses().size() / 30];
    ASSERT_EQ(engine_->VirtualSet(NewLocation(at).get(), -1), S_OK);
    IWhereAmIObject* made = nullptr;
    ASSERT_EQ(engine_->WhereAmI(VirtualMode, &made), S_OK);
    const Held<IWhereAmIObject> answer(made);
    VARIANT_BOOL valid = VARIANT_FALSE;
    ASSERT_EQ(made->IsValid(&valid), S_OK);
    const std::u16string expected =
        valid == VARIANT_FALSE
            ? u""
            : FillByHand(text130, {Text(made, &IWhereAmIObject::GetHouseNumber),
                                   Text(made, &IWhereAmIObject::GetStreetName)});
    const std::u16string sentence = session_->DescribeWhereAmI();
    EXPECT_EQ(Utf8(sentence), Utf8(expected)) << i;
    if (sentence.empty()) continue;
    ++said;
    if (std::find(distinct.begin(), distinct.end(), sentence) == distinct.end()) distinct.push_back(sentence);
  }
  EXPECT_GE(said, 25) << "addresses with a where-am-I sentence";
  EXPECT_GE(distinct.size(), 15u) << "each place its own sentence";
  EXPECT_TRUE(TimedSpeech::Get().Spoken().empty()) << "the sentence is the caller's to speak";
}

// Without a receiver there is no position: the engine's answer is not valid
// and the session gives nothing to speak.
TEST_F(CoreSessionOnTheDemoMap, AnInvalidWhereAmIGivesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  IWhereAmIObject* made = nullptr;
  ASSERT_EQ(engine_->WhereAmI(GPSMode, &made), S_OK);
  const Held<IWhereAmIObject> answer(made);
  VARIANT_BOOL valid = VARIANT_TRUE;
  ASSERT_EQ(made->IsValid(&valid), S_OK);
  ASSERT_EQ(valid, VARIANT_FALSE) << "the engine knows no position";
  EXPECT_EQ(Utf8(session_->DescribeWhereAmI()), "");
  EXPECT_TRUE(TimedSpeech::Get().Spoken().empty());
}

// A walking route to a destination 6 km away is asked about first. No keeps
// the route being followed as it was; Yes makes the new one and follows it.
TEST_F(CoreSessionOnTheDemoMap, AFarWalkIsAskedAboutBeforeTheRouteChanges) {
  ASSERT_NO_FATAL_FAILURE(StartSession(true));
  const Degrees start = DemoAddresses().front();
  const Degrees near = AddressAway(start, 400.0, 1200.0);
  const Degrees far = AddressAway(start, 6000.0, 6500.0);

  ASSERT_TRUE(WalkingRoute(start, near));
  EXPECT_TRUE(window_.questions.empty()) << "a short walk is not asked about";
  EXPECT_EQ(Utf8(session_->BusyIndicator().GetText()), Utf8(FillByHand(catalog_.GetText(128), {catalog_.GetText(346)})));
  EXPECT_FALSE(session_->BusyIndicator().IsRunning());
  ASSERT_TRUE(Following());
  EXPECT_EQ(window_.screens, std::vector<int>{0});
  const std::vector<Waypoint> before = RouteWaypoints();
  ASSERT_GE(before.size(), 2u);

  ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(far, u"far").get()), S_OK);
  window_.answer = false;
  EXPECT_FALSE(session_->CreateRoute(RouteTypePedestrian));
  ASSERT_EQ(window_.questions.size(), 1u);
  EXPECT_EQ(window_.questions[0].first, catalog_.GetText(126));
  EXPECT_EQ(window_.questions[0].second, catalog_.GetText(127));
  EXPECT_TRUE(Following()) << "No keeps following the route";
  const std::vector<Waypoint> kept = RouteWaypoints();
  ASSERT_EQ(kept.size(), before.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_DOUBLE_EQ(kept[i].latitude, before[i].latitude) << i;
    EXPECT_DOUBLE_EQ(kept[i].longitude, before[i].longitude) << i;
  }

  window_.answer = true;
  ASSERT_TRUE(session_->CreateRoute(RouteTypePedestrian));
  EXPECT_EQ(window_.questions.size(), 2u);
  EXPECT_TRUE(Following()) << "the new route is followed";
  const std::vector<Waypoint> made = RouteWaypoints();
  ASSERT_GE(made.size(), 2u);
  EXPECT_LT(Metres({made.back().latitude, made.back().longitude}, far), 250.0) << "the new route leads to the far place";
  EXPECT_TRUE(window_.deferred.empty());
}

// Virtual mode is left only for a receiver; without one it stays and says so.
// Into virtual mode the user is told and shown.
TEST_F(CoreSessionOnTheDemoMap, LeavingVirtualModeWithoutAReceiverKeepsIt) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  session_->ToggleVirtualMode();
  EXPECT_EQ(session_->GetCurrentMode(), VirtualMode);
  EXPECT_EQ(TimedSpeech::Get().Spoken(), std::vector<std::u16string>{catalog_.GetText(90)});

  TimedSpeech::Get().Forget();
  ASSERT_EQ(engine_->SystemSetCurrentMode(GPSMode), S_OK);
  session_->ToggleVirtualMode();
  EXPECT_EQ(session_->GetCurrentMode(), VirtualMode);
  ASSERT_EQ(window_.messages.size(), 1u);
  EXPECT_EQ(window_.messages[0], std::make_pair(catalog_.GetText(353), catalog_.GetText(163)));
  const std::vector<std::u16string> spoken = TimedSpeech::Get().Spoken();
  ASSERT_FALSE(spoken.empty());
  EXPECT_EQ(spoken[0], catalog_.GetText(352));
}

// A catalogue that lacks where am I's sentence (130) and the mode texts (90,
// 352): the session gives and speaks nothing empty, and goes on as it would.
TEST_F(CoreSessionOnTheDemoMap, WithItsTextsMissingNothingEmptyIsSaid) {
  ASSERT_NO_FATAL_FAILURE(
      shell_test::WriteCatalogueWithout(std::filesystem::path(root_) / "Lacking", {90, 130, 352}));
  ASSERT_TRUE(catalog_.Load(u"\\Lacking", 0x409, TRUE));
  ASSERT_TRUE(catalog_.GetText(130).empty());
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  ASSERT_EQ(engine_->VirtualSet(NewLocation(DemoAddresses().front()).get(), -1), S_OK);
  IWhereAmIObject* made = nullptr;
  ASSERT_EQ(engine_->WhereAmI(VirtualMode, &made), S_OK);
  const Held<IWhereAmIObject> answer(made);
  VARIANT_BOOL valid = VARIANT_FALSE;
  ASSERT_EQ(made->IsValid(&valid), S_OK);
  ASSERT_NE(valid, VARIANT_FALSE) << "the engine has an answer; only the words for it are missing";
  EXPECT_EQ(Utf8(session_->DescribeWhereAmI()), "");

  session_->ToggleVirtualMode();  // without a receiver: stays, and would say 90
  EXPECT_EQ(session_->GetCurrentMode(), VirtualMode);
  ASSERT_EQ(engine_->SystemSetCurrentMode(GPSMode), S_OK);
  session_->ToggleVirtualMode();  // into virtual mode: would say 352 first
  EXPECT_EQ(session_->GetCurrentMode(), VirtualMode);
  const std::vector<std::u16string> spoken = TimedSpeech::Get().Spoken();
  for (const std::u16string& text : spoken) EXPECT_FALSE(text.empty()) << "an empty text spoken";
}

// A walking route reversed and reversed again is the route it was; each
// reversal keeps where the destination now lies as the last destination.
TEST_F(CoreSessionOnTheDemoMap, AWalkingRouteReversedTwiceIsTheFirstRoute) {
  ASSERT_NO_FATAL_FAILURE(StartSession(true));
  const Degrees start = DemoAddresses().front();
  ASSERT_TRUE(WalkingRoute(start, AddressAway(start, 400.0, 1200.0)));
  SHORT reversed = -1;
  const std::vector<Waypoint> first = RouteWaypoints(&reversed);
  ASSERT_GE(first.size(), 2u);
  ASSERT_EQ(reversed, 0);
  session_->SetLastDestinationDescription(u"");

  ASSERT_TRUE(session_->ReverseRoute());
  EXPECT_TRUE(session_->HasLastDestinationDescription());
  RouteWaypoints(&reversed);
  EXPECT_NE(reversed, 0);
  ASSERT_TRUE(session_->StartRouteFollowing());
  ASSERT_TRUE(session_->ReverseRoute());
  const std::vector<Waypoint> again = RouteWaypoints(&reversed);
  EXPECT_EQ(reversed, 0);
  ASSERT_EQ(again.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_DOUBLE_EQ(again[i].latitude, first[i].latitude) << i;
    EXPECT_DOUBLE_EQ(again[i].longitude, first[i].longitude) << i;
  }
}

// The last destination is kept as decimal text with six places and reads
// back to within their precision.
TEST_F(CoreSessionOnTheDemoMap, TheLastDestinationReadsBackFromTheRegistry) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  const Degrees at = DemoAddresses()[DemoAddresses().size() / 2];
  ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(at, u"Market").get()), S_OK);
  session_->SetLastDestination();

  const std::regex sixPlaces("-?[0-9]+\\.[0-9]{6}");
  for (const char16_t* value : {u"LastDestinationLatitude", u"LastDestinationLongitude"}) {
    std::u16string text;
    ASSERT_TRUE(shell::RegReadString(shell::kRootLocalMachine, shell::kProgramKey, value, text));
    EXPECT_TRUE(std::regex_match(Utf8(text), sixPlaces)) << Utf8(text);
  }
  IDestinationObject* made = nullptr;
  ASSERT_EQ(engine_->DestinationGet(&made), S_OK);
  const Held<IDestinationObject> destination(made);
  double latitude = 0.0;
  double longitude = 0.0;
  ASSERT_EQ(made->GetLatitude(&latitude), S_OK);
  ASSERT_EQ(made->GetLongitude(&longitude), S_OK);

  std::u16string description;
  double readLatitude = 0.0;
  double readLongitude = 0.0;
  ASSERT_TRUE(shell::CCoreSession::ReadLastDestination(&description, &readLatitude, &readLongitude));
  EXPECT_EQ(Utf8(description), "Market");
  EXPECT_NEAR(readLatitude, latitude, 1e-6);
  EXPECT_NEAR(readLongitude, longitude, 1e-6);
  EXPECT_NEAR(readLatitude, at.latitude, 1e-6);
  EXPECT_TRUE(session_->HasLastDestinationDescription());
}

// The next turn in one sentence: the distance and heading to it, the turn and
// the waypoint's name, each the engine's own, nothing left unfilled.
TEST_F(CoreSessionOnTheDemoMap, TheNextTurnSentenceHoldsItsThreeParts) {
  ASSERT_NO_FATAL_FAILURE(StartSession(true));
  const Degrees start = DemoAddresses().front();
  ASSERT_TRUE(WalkingRoute(start, AddressAway(start, 800.0, 2000.0)));
  IRouteObject* made = nullptr;
  ASSERT_EQ(engine_->RouteGet(&made), S_OK);
  const Held<IRouteObject> route(made);
  SHORT count = 0;
  ASSERT_EQ(made->GetWaypointCount(&count), S_OK);
  Held<IWaypointObject> turn;
  for (SHORT i = 2; i <= count && turn == nullptr; ++i) {
    IWaypointObject* raw = nullptr;
    ASSERT_EQ(made->GetWaypoint(i, &raw), S_OK);
    Held<IWaypointObject> waypoint(raw);
    VARIANT_BOOL turning = VARIANT_FALSE;
    ASSERT_EQ(raw->IsTurningPoint(&turning), S_OK);
    if (turning != VARIANT_FALSE) turn = std::move(waypoint);
  }
  ASSERT_NE(turn, nullptr) << "a walk of a kilometre turns somewhere";
  ASSERT_EQ(made->SetCurrentWaypoint(turn.get()), S_OK);

  ILocationObject* rawAt = nullptr;
  ASSERT_EQ(turn->GetLocation(&rawAt), S_OK);
  const Held<ILocationObject> at(rawAt);
  BSTR distance = nullptr;
  ASSERT_EQ(engine_->GetDistanceAndHeading(GPSMode, rawAt, &distance), S_OK);
  BSTR turning = nullptr;
  ASSERT_EQ(turn->GetTurningInfo(-1, &turning), S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(turn->GetWaypointName(GPSMode, &name), S_OK);
  const std::vector<std::u16string> parts = {Take(distance), Take(turning), Take(name)};
  for (const std::u16string& part : parts) ASSERT_FALSE(part.empty());

  const std::u16string sentence = session_->DescribeNextTurn();
  EXPECT_EQ(Utf8(sentence), Utf8(parts[0] + u", " + parts[1] + u", " + parts[2]));
  EXPECT_EQ(sentence.find(u'%'), std::u16string::npos);
}

// Recalculating: nothing without a route (text 86), a manual route is left
// as it is, and a walking route is made anew from where the user now stands,
// under busy text 308 naming it, and followed again.
TEST_F(CoreSessionOnTheDemoMap, RecalculatingMakesTheRouteAnewFromHereAndFollowsIt) {
  ASSERT_NO_FATAL_FAILURE(StartSession(true));
  using Recalculation = shell::CCoreSession::Recalculation;
  EXPECT_EQ(session_->RecalculateRoute(), Recalculation::kNoRoute);
  EXPECT_EQ(TimedSpeech::Get().Spoken(), std::vector<std::u16string>{catalog_.GetText(86)});

  const Degrees start = DemoAddresses().front();
  const Degrees end = AddressAway(start, 800.0, 2000.0);
  ASSERT_TRUE(WalkingRoute(start, end));
  const std::vector<Waypoint> first = RouteWaypoints();
  ASSERT_GE(first.size(), 2u);
  // The user has gone elsewhere, half a kilometre from the start.
  const Degrees elsewhere = AddressAway(start, 500.0, 700.0);
  ASSERT_EQ(engine_->GPSForceLocation(NewLocation(elsewhere).get(), -1), S_OK);

  IRouteObject* made = nullptr;
  ASSERT_EQ(engine_->RouteGet(&made), S_OK);
  Held<IRouteObject> route(made);
  ASSERT_EQ(made->SetType(RouteTypeManual), S_OK);
  EXPECT_EQ(session_->RecalculateRoute(), Recalculation::kManualRoute);
  EXPECT_EQ(RouteWaypoints().size(), first.size()) << "a manual route stays as the user made it";
  ASSERT_EQ(made->SetType(RouteTypePedestrian), S_OK);
  route.reset();

  EXPECT_EQ(session_->RecalculateRoute(), Recalculation::kRecalculated);
  EXPECT_EQ(Utf8(session_->BusyIndicator().GetText()), Utf8(FillByHand(catalog_.GetText(308), {catalog_.GetText(346)})));
  EXPECT_FALSE(session_->BusyIndicator().IsRunning());
  EXPECT_TRUE(Following()) << "followed again";
  const std::vector<Waypoint> again = RouteWaypoints();
  ASSERT_GE(again.size(), 2u);
  EXPECT_LT(Metres({again.front().latitude, again.front().longitude}, elsewhere), 150.0) << "from where the user is";
  EXPECT_LT(Metres({again.back().latitude, again.back().longitude}, {first.back().latitude, first.back().longitude}),
            1.0)
      << "to the same end";
}

// A new empty route replaces the route there was and forgets the last
// destination's description; closing it leaves the engine without a route.
// The look-around switch answers the setting it replaced.
TEST_F(CoreSessionOnTheDemoMap, ANewRouteAndTheLookaroundSwitch) {
  ASSERT_NO_FATAL_FAILURE(StartSession(true));
  const Degrees start = DemoAddresses().front();
  ASSERT_TRUE(WalkingRoute(start, AddressAway(start, 400.0, 1200.0)));
  session_->SetLastDestinationDescription(u"the station");
  ASSERT_TRUE(session_->HasLastDestinationDescription());

  ASSERT_TRUE(session_->NewRoute());
  EXPECT_TRUE(session_->IsRouteOpen());
  EXPECT_FALSE(session_->HasLastDestinationDescription());
  EXPECT_TRUE(RouteWaypoints().empty()) << "the engine's route is the new empty one";
  EXPECT_FALSE(Following());
  session_->CloseRoute();
  EXPECT_FALSE(session_->IsRouteOpen());
  IRouteObject* none = nullptr;
  EXPECT_EQ(engine_->RouteGet(&none), S_FALSE);

  const auto engineSays = [this] {
    ILookaroundSettingsObject* made = nullptr;
    EXPECT_EQ(engine_->LookaroundGetSettings(&made), S_OK);
    const Held<ILookaroundSettingsObject> settings(made);
    VARIANT_BOOL on = VARIANT_FALSE;
    EXPECT_EQ(made->IsLookaroundEnabled(&on), S_OK);
    return on != VARIANT_FALSE;
  };
  const bool wasOn = engineSays();
  EXPECT_EQ(session_->SetLookaroundEnabled(!wasOn), wasOn);
  EXPECT_EQ(engineSays(), !wasOn);
  EXPECT_EQ(session_->IsLookaroundEnabled(), !wasOn);
  EXPECT_EQ(session_->SetLookaroundEnabled(wasOn), !wasOn);
  EXPECT_EQ(engineSays(), wasOn);
}

// With the engine stopped under it, an operation ends at the failing call,
// which the debug output names with its code; nothing is said for it, and
// the next operation runs.
TEST_F(CoreSessionOnTheDemoMap, AFailedEngineCallEndsThatOperationOnly) {
  ASSERT_NO_FATAL_FAILURE(StartSession(true));
  const Degrees start = DemoAddresses().front();
  ASSERT_EQ(engine_->GPSForceLocation(NewLocation(start).get(), -1), S_OK);
  ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(AddressAway(start, 400.0, 1200.0)).get()), S_OK);
  ASSERT_EQ(engine_->Stop(), S_OK);

  // The stopped engine has no position to measure the walk from.
  const struct {
    RouteType type;
    const char* call;
  } cases[] = {{RouteTypePedestrian, "IGPSCore::GetLocation"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    std::vector<std::string> log;
    platform::SetDebugOutputSink([&log](const std::u16string& line) { log.push_back(Utf8(line)); });
    const bool ran = shell::RunEngineGuarded("route command", [this, &c] { session_->CreateRoute(c.type); });
    platform::SetDebugOutputSink({});
    EXPECT_FALSE(ran);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(std::regex_match(log[0], std::regex(std::string("Tirvane: route command: ") + c.call +
                                                    " failed 0x8[0-9A-F]{7}")))
        << log[0];
    EXPECT_FALSE(session_->BusyIndicator().IsRunning());
    EXPECT_TRUE(window_.deferred.empty()) << "nothing more is said";
  }
  EXPECT_TRUE(TimedSpeech::Get().Spoken().empty());
  EXPECT_FALSE(session_->GetVersion().empty()) << "the session runs on";
}

}  // namespace
}  // namespace enginetest
