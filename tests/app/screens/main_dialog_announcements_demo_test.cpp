// The main window's announcements on the real engine on the demo map: at
// the extract's addresses in virtual mode and at moments of the replayed
// demo walk, each handler's sentences (the transcript, "<stop>" where speech
// is silenced first) against the catalogue's texts filled by hand with the
// engine's own answers, asked by the test through IGPSCore. The next-turn
// announcement's step to the following turn on the virtual clock.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screens/MainDialog.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/CoreSession.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/text.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/shell/demo_session_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/app/shell/ui_fixture.h"
#include "tests/engine/support/demo_addresses.h"
#include "tests/engine/support/nmea_trace.h"

namespace {

using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Utf8;
using shell_test::FillByHand;
using shell_test::Texts;
using shell_test::Transcript;

// Every handler checked here silences speech before it speaks, so each expected list begins with
// this marker; the repeated destination guidance adds no marker of its own.
constexpr char16_t kStop[] = u"<stop>";

// The helpers ask the engine the same questions the handlers ask, at the same place and moment,
// and fill the catalogue's texts by hand. The expected sentences therefore follow whatever the
// demo map answers there. Each test starts the engine before calling MakeWindow, because the
// window attaches an engine that is already started.
class AnnouncementsOnTheDemoMap : public screens_test::MainDialogDemoTest {
 protected:
  // The window made and the engine attached to its session; no event sink,
  // so that only the handlers speak.
  void MakeWindow() {
    // Create and the attach both run inside a void helper, so callers wrap MakeWindow in
    // ASSERT_NO_FATAL_FAILURE to stop the test when the window is missing.
    main_ = dialog_->Create(nullptr);
    ASSERT_NE(main_, nullptr);
    dialog_->GetCoreSession().AttachStartedCore(engine_.get());
    shell_test::PumpMessages();
  }

  // Fills catalogue text `number` with `values` in their order, independently of the program's own
  // filling, so a wrong placeholder order in the program shows up as a mismatch.
  std::u16string F(DWORD number, const std::vector<std::u16string>& values) {
    return FillByHand(T(number), values);
  }
  // Plain decimal digits, for example 42 gives u"42" and -3 gives u"-3".
  static std::u16string N(long value) { return platform::Utf8ToUtf16(std::to_string(value)); }
  static std::u16string Said(BSTR text) { return enginetest::Take(text); }

  // ---- the engine's answers, asked by the test ----
  Mode CurrentMode() {
    // GPSMode is only the fallback if the call fails; that failure is already recorded by the
    // EXPECT.
    Mode mode = GPSMode;
    EXPECT_EQ(engine_->SystemGetCurrentMode(&mode), S_OK);
    return mode;
  }
  Held<IGPSObject> Gps() {
    IGPSObject* raw = nullptr;
    EXPECT_EQ(engine_->GPSGet(&raw), S_OK);
    return Held<IGPSObject>(raw);
  }
  GPSQuality Quality() {
    GPSQuality quality = GPSQualityNoGPS;
    EXPECT_EQ(Gps()->GetFixQuality(&quality), S_OK);
    return quality;
  }
  // Relies on the enumeration's order: every quality from GPSQualityPoor upward counts as a fix.
  static bool Fix(GPSQuality quality) { return quality >= GPSQualityPoor; }
  bool Metric() {
    ISystemSettingsObject* raw = nullptr;
    EXPECT_EQ(engine_->SystemGetSettings(&raw), S_OK);
    const Held<ISystemSettingsObject> settings(raw);
    // The global qualifier is needed because this method's own name, Metric, hides the Units
    // enumerator of the same name.
    Units units = ::Metric;
    EXPECT_EQ(raw->GetUnits(&units), S_OK);
    return units == ::Metric;
  }
  std::u16string DistanceAndHeading(ILocationObject* to) {
    BSTR text = nullptr;
    EXPECT_EQ(engine_->GetDistanceAndHeading(CurrentMode(), to, &text), S_OK);
    return Said(text);
  }
  template <class T>
  static bool Valid(T* object) {
    VARIANT_BOOL valid = VARIANT_FALSE;
    // A null object, a failing IsValid or a false answer all count as invalid, which is when the
    // handlers speak their "nothing found" text.
    return object != nullptr && SUCCEEDED(object->IsValid(&valid)) && valid != VARIANT_FALSE;
  }
  std::u16string Where() {
    IWhereAmIObject* raw = nullptr;
    EXPECT_EQ(engine_->WhereAmI(CurrentMode(), &raw), S_OK);
    const Held<IWhereAmIObject> where(raw);
    // Text 79 stands alone when there is no valid answer; otherwise text 78 wraps text 130, which
    // is filled with the house number first and the street second.
    if (!Valid(raw)) return T(79);
    const std::u16string street = enginetest::Text(raw, &IWhereAmIObject::GetStreetName);
    const std::u16string house = enginetest::Text(raw, &IWhereAmIObject::GetHouseNumber);
    return F(78, {F(130, {house, street})});
  }

  // What each announcement says, from the engine's answers.
  Texts ExpectedPosition() {
    const std::u16string place = Where();
    const Held<IGPSObject> gps = Gps();
    std::u16string motion;
    // With a fix, the engine's compass heading in the current mode, the speed, a unit word, the
    // altitude and a unit word fill text 185. Without a fix, only the receiver's own heading is
    // spoken.
    if (Fix(Quality())) {
      LONG altitude = 0;
      SHORT speed = 0;
      EXPECT_EQ(gps->GetAltitude(&altitude), S_OK);
      EXPECT_EQ(gps->GetSpeed(&speed), S_OK);
      BSTR heading = nullptr;
      EXPECT_EQ(engine_->GetHeading(CurrentMode(), HeadingCompass, &heading), S_OK);
      const bool metric = Metric();
      motion = F(185, {Said(heading), N(speed), T(metric ? 186 : 187), N(altitude), T(metric ? 181 : 182)});
    } else {
      BSTR heading = nullptr;
      EXPECT_EQ(gps->GetHeading(HeadingCompass, &heading), S_OK);
      motion = Said(heading);
    }
    BSTR walked = nullptr;
    EXPECT_EQ(engine_->PedometerGet(CurrentMode(), &walked), S_OK);
    const std::u16string pedometer = F(519, {Said(walked)});
    // The pedometer sentence is joined to the motion with ", ". When the motion is empty it stands
    // alone. Example: motion "N" and pedometer P give "N, P".
    return {kStop, place, motion.empty() ? pedometer : motion + u", " + pedometer};
  }
  Texts ExpectedIntersection() {
    double speed = 0.0;
    EXPECT_EQ(Gps()->GetSpeedDouble(&speed), S_OK);
    IIntersectionObject* raw = nullptr;
    // The speed threshold picks both the engine query and the opening word. At 0.3 the handler
    // asks for the nearest intersection and uses text 350; at 0.5 or more it asks for the next
    // intersection ahead and uses text 233.
    if (speed < 0.5) {
      EXPECT_EQ(engine_->GetNearestIntersection(CurrentMode(), &raw), S_OK);
    } else {
      EXPECT_EQ(engine_->GetNextIntersectionAhead(CurrentMode(), &raw), S_OK);
    }
    const Held<IIntersectionObject> intersection(raw);
    if (!Valid(raw)) return {kStop, T(83)};
    ILocationObject* at = nullptr;
    EXPECT_EQ(raw->GetLocation(&at), S_OK);
    const Held<ILocationObject> held(at);
    return {kStop, F(349, {T(speed < 0.5 ? 350 : 233), enginetest::Text(raw, &IIntersectionObject::GetCrossStreets),
                           DistanceAndHeading(at)})};
  }
  Texts ExpectedPoi() {
    IPOIObject* raw = nullptr;
    LONG found = 0;
    EXPECT_EQ(engine_->POIsFindNearest(CurrentMode(), &raw, &found), S_OK);
    const Held<IPOIObject> poi(raw);
    if (!Valid(raw)) return {kStop, T(81)};
    ILocationObject* at = nullptr;
    EXPECT_EQ(raw->GetLocation(&at), S_OK);
    const Held<ILocationObject> held(at);
    return {kStop, F(80, {enginetest::Text(raw, &IPOIObject::GetName), DistanceAndHeading(at)})};
  }
  Texts ExpectedStatus() {
    const GPSQuality quality = Quality();
    // Qualities 0 to 5 map to texts 90 to 95, so quality 2 gives text 92; any other value gives
    // text 96. Accuracy and satellites follow only with a fix, after a space.
    std::u16string sentence = T(quality >= 0 && quality <= 5 ? 90 + quality : 96);
    if (Fix(quality)) {
      const Held<IGPSObject> gps = Gps();
      SHORT satellites = 0;
      SHORT accuracy = 0;
      EXPECT_EQ(gps->GetNumberOfSatellites(&satellites), S_OK);
      EXPECT_EQ(gps->GetEstimatedAccuracy(&accuracy), S_OK);
      sentence += u" " + F(180, {N(accuracy), T(Metric() ? 181 : 182), N(satellites)});
    }
    // Text 523 is appended with no separator.
    if (CurrentMode() == VirtualMode) sentence += T(523);
    return {kStop, sentence};
  }
  // The destination's distance and heading asked for, then the repeated
  // guidance, which silences nothing and speaks only with a fix.
  Texts ExpectedDestination(const std::u16string& name) {
    IDestinationObject* raw = nullptr;
    EXPECT_EQ(engine_->DestinationGet(&raw), S_OK);
    const Held<IDestinationObject> destination(raw);
    // Without a valid destination only text 320 is spoken; the guidance then adds nothing.
    if (!Valid(raw)) return {kStop, T(320)};
    ILocationObject* at = nullptr;
    EXPECT_EQ(raw->GetLocation(&at), S_OK);
    const Held<ILocationObject> held(at);
    const std::u16string distance = DistanceAndHeading(at);
    Texts said = {kStop, F(183, {name, distance})};
    // Text 321 takes the distance before the name, the reverse of text 183.
    if (Fix(Quality())) said.push_back(F(321, {distance, name}));
    return said;
  }
  void AskDestination() {
    // The order matches ExpectedDestination: the distance-and-heading sentence first, then the
    // guidance.
    dialog_->AnnounceDistanceAndHeadingToDestination();
    dialog_->AnnounceDestinationGuidance();
  }

  // Each announcement at the place the engine stands at now.
  void HoldEachAnnouncement(const std::u16string& destinationName) {
    struct Row {
      const char* what;
      std::function<void()> run;
      std::function<Texts()> expected;
    };
    const std::vector<Row> rows = {
        {"current position", [&] { dialog_->AnnounceCurrentPosition(); }, [&] { return ExpectedPosition(); }},
        {"nearest intersection", [&] { dialog_->AnnounceNearestIntersection(); },
         [&] { return ExpectedIntersection(); }},
        {"nearest point of interest", [&] { dialog_->AnnounceNearestPOI(); }, [&] { return ExpectedPoi(); }},
        {"receiver status", [&] { dialog_->AnnounceGPSStatus(); }, [&] { return ExpectedStatus(); }},
        {"destination", [&] { AskDestination(); }, [&] { return ExpectedDestination(destinationName); }},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      // The expected sentences are computed before the handler runs, so both describe the same
      // engine state.
      const Texts expected = row.expected();
      // An empty expected text would mean an engine answer came back empty, and the test could
      // then pass without checking anything.
      for (const auto& text : expected) EXPECT_FALSE(text.empty());
      // Discards anything spoken earlier, so only this handler's sentences are compared.
      Transcript::Get().Take();
      row.run();
      const Texts said = Transcript::Get().Take();
      // ASSERT rather than EXPECT, so the loop below never indexes past the shorter list.
      ASSERT_EQ(said.size(), expected.size()) << ::testing::PrintToString(said);
      // Compared as UTF-8 so that a failure prints readable text.
      for (std::size_t i = 0; i < said.size(); ++i) EXPECT_EQ(Utf8(said[i]), Utf8(expected[i])) << "sentence " << i;
    }
  }

};

// Without a destination or a route each announcement says so; the repeat
// has nothing to repeat until something was heard.
TEST_F(AnnouncementsOnTheDemoMap, WithNothingSetEachAnnouncementSaysWhatIsMissing) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(false));
  ASSERT_NO_FATAL_FAILURE(MakeWindow());
  struct Row {
    const char* what;
    std::function<void()> run;
    Texts said;
  };
  const std::vector<Row> rows = {
      {"destination", [&] { dialog_->AnnounceDistanceAndHeadingToDestination(); }, {kStop, T(320)}},
      {"route information", [&] { dialog_->AnnounceRouteInfo(); }, {kStop, T(86)}},
      {"next turn", [&] { dialog_->AnnounceNextTurn(); }, {kStop, T(89)}},
      {"current waypoint", [&] { dialog_->AnnounceCurrentRouteWaypoint(); }, {kStop, T(87)}},
      {"repeat, nothing heard", [&] { dialog_->RepeatLastAnnouncement(); }, {kStop, T(356)}},
      {"repeat, the newest heard", [&] {
         // Two entries in the history: the repeat must speak only the one added last.
         history_.Add(u"older");
         history_.Add(u"newest");
         dialog_->RepeatLastAnnouncement();
       }, {kStop, u"newest"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Transcript::Get().Take();
    row.run();
    EXPECT_EQ(Transcript::Get().Take(), row.said);
  }
  // Asking for the distance without a destination must not switch the repeated guidance on.
  EXPECT_FALSE(dialog_->DestinationAnnouncements()) << "no destination, no guidance asked for";
}

// Virtual mode at addresses across the extract, a destination at another
// address: named first by the location's name, then by the description the
// program stored for it.
TEST_F(AnnouncementsOnTheDemoMap, AtTheExtractsAddressesInVirtualMode) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(false, {}, true));
  ASSERT_NO_FATAL_FAILURE(MakeWindow());
  // Virtual mode is set explicitly, so CurrentMode returns VirtualMode and the status sentence
  // gains text 523.
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  const auto& addresses = enginetest::DemoAddresses();
  // With 8 addresses the destination is index 4 and the visited indices are 1, 2 and 6, all
  // different from each other.
  ASSERT_GE(addresses.size(), 8u);
  const Degrees there = addresses[addresses.size() / 2];
  ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(there, u"Tollensesee").get()), S_OK);
  for (std::size_t index : {addresses.size() / 7, addresses.size() / 3, addresses.size() * 5 / 6}) {
    SCOPED_TRACE("address " + std::to_string(index));
    ASSERT_EQ(engine_->VirtualSet(NewLocation(addresses[index]).get(), -1), S_OK);
    // Removed on each pass, so the description stored on the previous pass cannot name the
    // destination in place of the location's name.
    shell::RegDeleteValue(shell::kRootLocalMachine, shell::kProgramKey, u"LastDestinationDescription");
    HoldEachAnnouncement(u"Tollensesee");
    shell_test::SetString(shell::kProgramKey, u"LastDestinationDescription", u"12 Am Markt, Neubrandenburg");
    HoldEachAnnouncement(u"12 Am Markt, Neubrandenburg");
  }
}

// The demo walk replayed: with a fix the position tells heading, speed and
// altitude, the status accuracy and satellites, and the repeated guidance
// speaks.
TEST_F(AnnouncementsOnTheDemoMap, AtMomentsOfTheReplayedWalk) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(true, {}, true));
  ASSERT_NO_FATAL_FAILURE(MakeWindow());
  const auto& addresses = enginetest::DemoAddresses();
  ASSERT_FALSE(addresses.empty());
  ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(addresses.front(), u"Bahnhof").get()), S_OK);
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  long at = 0;
  // The tick list is cumulative: RunTicks advances by the difference, so by 3, then 17, 25 and 45
  // ticks.
  for (long tick : {3L, 20L, 45L, 90L}) {
    RunTicks(tick - at);
    at = tick;
    SCOPED_TRACE("tick " + std::to_string(tick));
    // A fix is required at each moment, so the with-fix branches of position, status and guidance
    // are the ones checked.
    ASSERT_TRUE(Fix(Quality()));
    HoldEachAnnouncement(u"Bahnhof");
  }
}

// A walking route across the extract: route information, and the next turn
// asked again within twelve seconds naming the turn after, and after that
// the route's next turn again.
TEST_F(AnnouncementsOnTheDemoMap, TheRouteAndItsTurnsOnTheVirtualClock) {
  const auto& addresses = enginetest::DemoAddresses();
  ASSERT_FALSE(addresses.empty());
  const Degrees from = addresses.front();
  const Degrees to = enginetest::AddressAway(from, 900, 2500);
  // A receiver standing at the route's beginning: the route is followed
  // only with a fix.
  ASSERT_NO_FATAL_FAILURE(StartEngine(true, enginetest::NmeaTrace(std::vector<enginetest::TraceFix>(
                                                  5, {from.latitude, from.longitude, 0.0, std::nullopt, true}))));
  // The route is calculated and followed before the window exists, so the window starts with an
  // active route.
  ASSERT_TRUE(CalculateRoute(from, to));
  ASSERT_TRUE(FollowRoute());
  ASSERT_NO_FATAL_FAILURE(MakeWindow());
  IRouteObject* rawRoute = nullptr;
  ASSERT_EQ(engine_->RouteGet(&rawRoute), S_OK);
  const Held<IRouteObject> route(rawRoute);
  ILocationObject* rawHere = nullptr;
  // The position is fetched once. The receiver keeps reporting the same fix, so every percent, ETA
  // and distance below is computed from this one place.
  ASSERT_EQ(engine_->GetLocation(CurrentMode(), &rawHere), S_OK);
  const Held<ILocationObject> here(rawHere);
  SHORT speed = 0;
  ASSERT_EQ(Gps()->GetSpeed(&speed), S_OK);

  {
    SCOPED_TRACE("route information");
    SHORT percent = 0;
    ASSERT_EQ(rawRoute->PercentComplete(rawHere, &percent), S_OK);
    IWaypointObject* rawEnd = nullptr;
    ASSERT_EQ(rawRoute->GetRouteEnd(&rawEnd), S_OK);
    const Held<IWaypointObject> end(rawEnd);
    BSTR eta = nullptr, toEnd = nullptr, fromBeginning = nullptr, total = nullptr;
    ASSERT_EQ(rawRoute->GetETA(rawHere, rawEnd, speed, &eta), S_OK);
    ASSERT_EQ(rawRoute->DistanceToEndOfRouteDescription(rawHere, &toEnd), S_OK);
    ASSERT_EQ(rawRoute->DistanceToBeginningOfRouteDescription(rawHere, &fromBeginning), S_OK);
    ASSERT_EQ(rawRoute->TotalRouteDistanceDescription(&total), S_OK);
    Texts expected = {kStop, F(84, {N(percent)}), F(85, {Said(eta)}), Said(toEnd), Said(fromBeginning), Said(total),
                      F(348, {T(346)})};
    // Empty descriptions are dropped from the expected list, since the handler speaks only
    // non-empty sentences.
    std::erase_if(expected, [](const std::u16string& text) { return text.empty(); });
    Transcript::Get().Take();
    dialog_->AnnounceRouteInfo();
    EXPECT_EQ(Transcript::Get().Take(), expected);
  }

  // The route's turning points in order, and the first the engine names.
  std::vector<SHORT> turns;
  SHORT count = 0;
  ASSERT_EQ(rawRoute->GetWaypointCount(&count), S_OK);
  // Collects the indices of the turning points in route order, so the engine's next turn can be
  // located among them.
  for (SHORT i = 0; i < count; ++i) {
    IWaypointObject* raw = nullptr;
    ASSERT_TRUE(SUCCEEDED(rawRoute->GetWaypoint(i, &raw)));
    const Held<IWaypointObject> waypoint(raw);
    if (raw == nullptr) continue;
    VARIANT_BOOL turning = VARIANT_FALSE;
    ASSERT_EQ(raw->IsTurningPoint(&turning), S_OK);
    if (turning != VARIANT_FALSE) turns.push_back(i);
  }
  IWaypointObject* rawNext = nullptr;
  ASSERT_EQ(rawRoute->GetNextTurn(&rawNext), S_OK);
  const Held<IWaypointObject> next(rawNext);
  ASSERT_TRUE(Valid(rawNext));
  SHORT first = -1;
  ASSERT_EQ(rawNext->GetIndex(&first), S_OK);
  const auto position = std::find(turns.begin(), turns.end(), first);
  ASSERT_NE(position, turns.end());
  // The next turn must have at least two turning points after it, so that the presses can name
  // three different turns.
  ASSERT_GE(turns.end() - position, 3) << "the route turns at least three times from its next turn";
  const SHORT second = *(position + 1);
  const SHORT third = *(position + 2);

  // The expected sentence for one turn: text 88 filled with the waypoint's name, its turning
  // information, the distance and heading from here, and the ETA from here at the fixed speed.
  const auto turnSaid = [&](SHORT index) -> Texts {
    IWaypointObject* raw = nullptr;
    EXPECT_EQ(rawRoute->GetWaypoint(index, &raw), S_OK);
    const Held<IWaypointObject> waypoint(raw);
    ILocationObject* at = nullptr;
    EXPECT_EQ(raw->GetLocation(&at), S_OK);
    const Held<ILocationObject> held(at);
    BSTR eta = nullptr, turning = nullptr, name = nullptr;
    EXPECT_EQ(rawRoute->GetETA(rawHere, raw, speed, &eta), S_OK);
    EXPECT_EQ(raw->GetTurningInfo(-1, &turning), S_OK);
    EXPECT_EQ(raw->GetWaypointName(CurrentMode(), &name), S_OK);
    return {kStop, F(88, {Said(name), Said(turning), DistanceAndHeading(at), Said(eta)})};
  };
  struct Press {
    DWORD after;  // ms on the virtual clock since the press before
    SHORT turn;
  };
  // Each gap is measured from the previous press. At exactly 12000 ms the next press still steps
  // to the second turn, and 5000 ms later to the third. After 12001 ms it returns to the route's
  // next turn, and 1 ms after that it steps again.
  const Press presses[] = {{0, first}, {12000, second}, {5000, third}, {12001, first}, {1, second}};
  for (const Press& press : presses) {
    SCOPED_TRACE("after " + std::to_string(press.after) + " ms");
    // The clock moves before the expected sentence is computed, so both the engine and the handler
    // see the same virtual time.
    clock_.Advance(press.after);
    const Texts expected = turnSaid(press.turn);
    Transcript::Get().Take();
    dialog_->AnnounceNextTurn();
    EXPECT_EQ(Transcript::Get().Take(), expected);
  }
}

}  // namespace
