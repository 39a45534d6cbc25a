// The main window as the program makes it, on the real engine on the demo
// map: the engine started as the engine's own tests start it (the demo walk
// as the receiver's trace where a test replays it), the program's event sink
// with the real event table, the English catalogue from the reader's folder
// and speech through the transcript speech library. The first screen and
// the sink's registration on timer 2 while a walk is replayed from the
// start; the screens the keys switch to, drawn as the terminal front end
// draws them and held against the catalogue's titles and the engine's own
// answers, asked by the test.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/AutomaticEvents.h"
#include "app/screens/MainDialog.h"
#include "app/screens/Screen.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/AutoEventSink.h"
#include "app/shell/KeyMapper.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "app/shell/VibrationPlayer.h"
#include "platform/os/text.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "platform/ui/terminal.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/shell/demo_session_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/app/shell/ui_fixture.h"
#include "tests/engine/support/demo_addresses.h"

namespace {

using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Text;
using enginetest::Utf8;
using shell_test::FillByHand;
using shell_test::Texts;
using shell_test::Transcript;

// The terminal the screens are drawn for: wide enough that no row of the
// demo map is cut, high enough for every row of a screen.
constexpr int kWidth = 240;
constexpr int kHeight = 40;

class MainDialogOnTheDemoMap : public screens_test::MainDialogDemoTest {
 protected:
  // The window made, the engine attached to its session and the program's
  // sink given to it, as start-up leaves them before the loop runs.
  void MakeWindow() {
    main_ = dialog_->Create(nullptr);
    ASSERT_NE(main_, nullptr);
    start_ = GetTickCount();
    ASSERT_NO_FATAL_FAILURE(AttachEngineAndSink());
  }

  DWORD Now() const { return GetTickCount() - start_; }

  // A key held `ms` milliseconds on the focused window, as the terminal front
  // end types a press.
  void Hold(UINT key, DWORD ms) {
    const DWORD down = GetTickCount();
    platform::ui::InjectKey(nullptr, key, true, down);
    clock_.Advance(ms);
    platform::ui::InjectKey(nullptr, key, false, down + ms);
    shell_test::PumpMessages();
  }

  // The screen as the terminal front end draws it.
  static std::vector<std::string> Drawn() {
    return platform::ui::RenderScreen(platform::ui::SnapshotScreen(), kWidth, kHeight);
  }
  static bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }

  Mode CurrentMode() {
    Mode mode = GPSMode;
    EXPECT_EQ(engine_->SystemGetCurrentMode(&mode), S_OK);
    return mode;
  }

  DWORD start_ = 0;
};

// The demo walk replayed from the moment the window stands: for two seconds
// the engine's events go to the sink it was started with and the program
// says nothing; at 2000 ms the main status screen is shown (its title said
// first) and the program's sink takes the events over, so that from then on
// the engine's events are heard and kept in the history, and none reaches
// the sink of before.
TEST_F(MainDialogOnTheDemoMap, TheFirstScreenAndTheSinkComeAtTwoSecondsWhileAWalkRuns) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(true));
  ASSERT_NO_FATAL_FAILURE(MakeWindow());
  Transcript::Get().Take();
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  RunTicks(1);
  shell_test::PumpMessages();
  EXPECT_EQ(Now(), 1000u);
  {
    IGPSObject* raw = nullptr;
    ASSERT_EQ(engine_->GPSGet(&raw), S_OK);
    const Held<IGPSObject> gps(raw);
    GPSQuality quality = GPSQualityNoGPS;
    ASSERT_EQ(raw->GetFixQuality(&quality), S_OK);
    EXPECT_GE(quality, GPSQualityPoor) << "the walk is replayed from the start";
  }
  EXPECT_EQ(Transcript::Get().Take(), Texts{});
  EXPECT_EQ(history_.GetCount(), 0);
  EXPECT_EQ(dialog_->GetCurrentScreenId(), screens::kNoScreen);

  RunTicks(1);
  shell_test::PumpMessages();
  EXPECT_EQ(Now(), 2000u);
  EXPECT_EQ(dialog_->GetCurrentScreenId(), screens::kMainStatusScreen);
  const std::size_t before = sink_->Events().size();
  EXPECT_GT(before, 0u) << "the walk raised events the program was not to hear";
  const Texts first = Transcript::Get().Take();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(Utf8(first.front()), Utf8(T(179))) << "the screen's title before anything else";

  // A minute of the walk: every event the engine raises now is the program's.
  Texts said = first;
  for (int second = 0; second < 60; ++second) {
    RunTicks(1);
    shell_test::PumpMessages();
    for (const auto& text : Transcript::Get().Take()) said.push_back(text);
  }
  EXPECT_EQ(sink_->Events().size(), before) << "the engine's first sink hears nothing after the registration";
  EXPECT_GT(history_.GetCount(), 0) << "events of the walk were heard";
}

// Screens switched by keys, each drawn as the terminal front end draws it:
// the status line holds the screen's title, and the rows are the engine's
// answers for the place, asked by the test. Escape goes back a screen.
TEST_F(MainDialogOnTheDemoMap, KeysSwitchScreensAndTheTerminalDrawsEachTitleAndItsRows) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(false));
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  const Degrees at = enginetest::DemoAddresses()[enginetest::DemoAddresses().size() / 3];
  ASSERT_EQ(engine_->VirtualSet(NewLocation(at).get(), -1), S_OK);
  ASSERT_NO_FATAL_FAILURE(MakeWindow());
  Wait(screens::kFirstScreenDelayMs);
  ASSERT_EQ(dialog_->GetCurrentScreenId(), screens::kMainStatusScreen);

  // The engine's answers at the place.
  IIntersectionObject* rawIntersection = nullptr;
  ASSERT_EQ(engine_->GetNearestIntersection(VirtualMode, &rawIntersection), S_OK);
  const Held<IIntersectionObject> intersection(rawIntersection);
  const std::string street = Utf8(Text(rawIntersection, &IIntersectionObject::GetCurrentStreetName));
  const std::string cross = Utf8(Text(rawIntersection, &IIntersectionObject::GetCrossStreets));
  ASSERT_FALSE(street.empty());
  ASSERT_FALSE(cross.empty());
  IWhereAmIObject* rawWhere = nullptr;
  ASSERT_EQ(engine_->WhereAmI(VirtualMode, &rawWhere), S_OK);
  const Held<IWhereAmIObject> where(rawWhere);
  const std::string city = Utf8(Text(rawWhere, &IWhereAmIObject::GetCity));
  ASSERT_FALSE(city.empty());

  struct Step {
    const char* what;
    UINT key;
    DWORD held;
    DWORD wait;  // after the release, for a screen that comes with a timer
    DWORD screen;
    DWORD title;
    std::vector<std::string> rows;  // parts some line of the drawing holds
    // The colour under the title's middle on the status line, a title strip
    // 240 x 49 pixels: the title's right edge at x 230, 8 pixels a
    // character; the screen's colour from white at x 0 to full at x 240,
    // under the grey from 50 at x 0 to 238 at x 168.
    COLORREF under;
    // The colour under a one-letter title (its middle at x 226), where the
    // screen's colour shows whatever its title's length: a channel at 50 of
    // it is 255 - 205 * 226 / 240 = 61.96 -> 62 there.
    COLORREF colour;
  };
  // "Intersection details", "Announcement history": 20 characters, the
  // middle at x 150, in the grey: 50 + 188 * 150 / 168 = 217.86 -> 218.
  const COLORREF kGrey = RGB(218, 218, 218);
  // "Main status", 11 characters: the middle at x 186, in the standard
  // colour (255, 50, 50): 255 - 205 * 186 / 240 = 96.13 -> 96.
  const COLORREF kMainStatus = RGB(255, 96, 96);
  // "Waypoint list (turns only)", 26 characters: the middle at x 126, in the
  // grey: 50 + 188 * 126 / 168 = 191.
  const COLORREF kWaypointList = RGB(191, 191, 191);
  const COLORREF kStandard = RGB(255, 62, 62);       // (255, 50, 50)
  const COLORREF kHistory = RGB(255, 255, 62);       // (255, 255, 50)
  const COLORREF kWaypoints = RGB(62, 62, 255);      // (50, 50, 255)
  const std::vector<Step> steps = {
      {"'4' long: intersection details", '4', 1000, 0, screens::kIntersectionDetailsScreen, 192,
       {Utf8(FillByHand(T(193), {platform::Utf8ToUtf16(street)})), Utf8(FillByHand(T(194), {platform::Utf8ToUtf16(cross)}))},
       kGrey, kStandard},
      {"'9' long: announcement history", '9', 1000, 0, screens::kAnnouncementHistoryScreen, 166, {}, kGrey, kHistory},
      {"Escape: back to the intersection", VK_ESCAPE, 100, 0, screens::kIntersectionDetailsScreen, 192, {street}, kGrey,
       kStandard},
      {"'#' short: main status", shell::kKeyPound, 100, 0, screens::kMainStatusScreen, 179,
       {Utf8(FillByHand(T(188), {platform::Utf8ToUtf16(city)})), cross}, kMainStatus, kStandard},
      {"'6' long: the waypoint list a second later", '6', 1000, 1000, screens::kWaypointListScreen, 177, {Utf8(T(86))},
       kWaypointList, kWaypoints},
      {"Escape: back to main status", VK_ESCAPE, 100, 0, screens::kMainStatusScreen, 179, {city}, kMainStatus,
       kStandard},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    Hold(step.key, step.held);
    if (step.wait != 0) Wait(step.wait);
    EXPECT_EQ(dialog_->GetCurrentScreenId(), step.screen);
    const std::vector<std::string> lines = Drawn();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(HasLine(lines, Utf8(T(step.title)))) << "the title on the status line\n" << Joined(lines);
    for (const std::string& row : step.rows) EXPECT_TRUE(HasLine(lines, row)) << row << "\n" << Joined(lines);
    // The status line is a heading: the title in black over the colour the
    // screen gave it.
    const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
    const auto isStatusLine = [](const platform::ui::ScreenControl& c) { return c.id == screens::kStatusLineId; };
    const auto status = std::find_if(screen.controls.begin(), screen.controls.end(), isStatusLine);
    ASSERT_NE(status, screen.controls.end());
    EXPECT_EQ(status->kind, platform::ui::ControlKind::kHeading);
    // Above the list, as the window lays them out: the first control, drawn
    // on the line under the window's title.
    EXPECT_EQ(status, screen.controls.begin());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find(Utf8(T(step.title))), std::string::npos) << Joined(lines);
    EXPECT_EQ(Utf8(status->text).rfind(Utf8(T(step.title)), 0), 0u) << Utf8(status->text);
    EXPECT_EQ(status->textColour, RGB(0, 0, 0));
    EXPECT_EQ(status->backgroundColour, step.under);
    // The next screen's fill writes its own title again.
    HWND strip = GetDlgItem(main_, screens::kStatusLineId);
    ASSERT_TRUE(SetWindowTextW(strip, u"W"));
    const platform::ui::ScreenSnapshot letter = platform::ui::SnapshotScreen();
    const auto one = std::find_if(letter.controls.begin(), letter.controls.end(), isStatusLine);
    ASSERT_NE(one, letter.controls.end());
    EXPECT_EQ(one->backgroundColour, step.colour);
  }
  RECT strip{};
  ASSERT_TRUE(GetClientRect(GetDlgItem(main_, screens::kStatusLineId), &strip));
  EXPECT_EQ(strip.right, 240);
  EXPECT_EQ(strip.bottom, 49);
}

// "Send my location" as the menu opens: greyed while the receiver has given
// no fix yet (quality 0 or 1), enabled once the replayed walk gives one.
TEST_F(MainDialogOnTheDemoMap, SendingTheLocationIsOfferedOnlyWithAFix) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(true));
  ASSERT_NO_FATAL_FAILURE(MakeWindow());
  const auto offered = [&](GPSQuality* quality) {
    IGPSObject* raw = nullptr;
    EXPECT_EQ(engine_->GPSGet(&raw), S_OK);
    const Held<IGPSObject> gps(raw);
    *quality = GPSQualityNoGPS;
    EXPECT_EQ(raw->GetFixQuality(quality), S_OK);
    SendMessageW(main_, WM_INITMENUPOPUP, 0, 0);
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(SHFindMenuBar(main_), SHCMBM_GETMENU, 0, 0));
    const UINT state = GetMenuState(menu, 33000, MF_BYCOMMAND);
    EXPECT_NE(state, static_cast<UINT>(-1));
    return (state & MF_GRAYED) == 0;
  };
  GPSQuality quality = GPSQualityNoGPS;
  EXPECT_FALSE(offered(&quality));
  EXPECT_LE(quality, GPSQualityNoFix) << "no fix before the first tick";
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  RunTicks(3);
  shell_test::PumpMessages();
  EXPECT_TRUE(offered(&quality));
  EXPECT_GE(quality, GPSQualityPoor);
}

}  // namespace
