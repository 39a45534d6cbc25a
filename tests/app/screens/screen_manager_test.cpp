// The screen manager with small screens of the test's own in a main window
// made as the program's: switching, the one level of history with its
// focused row, refusals, the popup screen that never becomes current, the
// refresh timer, feedback while a fill runs, the look-around kept across
// screens, Enter on a row, a fill that meets an engine failure; all on the
// virtual clock, with keys through the window system and speech read from
// the reader's transcript.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/screens/Screen.h"
#include "app/screens/ScreenManager.h"
#include "platform/os/debug.h"
#include "platform/ui/cursor.h"
#include "tests/app/screens/screen_fixture.h"

namespace {

using screens_test::Lines;
using screens_test::Texts;
using shell_test::U8;

// What a test screen is.
struct Kind {
  DWORD interval = 0;
  BOOL keepInHistory = TRUE;
  BOOL busy = TRUE;
  BOOL waitCursor = TRUE;
  int rows = 5;
  // A row (the second) whose Enter shows this screen with this argument;
  // -1: none.
  int actionScreen = -1;
  DWORD actionArgument = 0;
};

class ManagerTest;

screens_test::Transcript& Transcript() { return screens_test::Transcript::Get(); }

// A screen that fills `rows` rows "<id>.<row>", notes what it is asked in
// the test's log, and answers CanLeave as the test says.
class TestScreen : public screens::CScreen {
 public:
  TestScreen(screens::IScreenHost& host, ManagerTest& test, DWORD id, const Kind& kind);
  void SetId() override { m_dwId = id_; }
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;
  BOOL CanLeave(DWORD dwNewId, DWORD, BOOL) override;
  void OnLeave() override;

 private:
  ManagerTest& test_;
  DWORD id_;
  Kind kind_;
};

class ManagerTest : public screens_test::ScreenTest {
 public:
  std::map<DWORD, Kind> kinds;
  // CanLeave's answer by screen id (yes when not named).
  std::map<DWORD, BOOL> letsGo;
  // Fills of this screen raise an engine error after this many rows.
  DWORD failingScreen = screens::kNoScreen;
  int rowsBeforeFailure = 0;
  // What the busy indicator and the cursor were while the last fill ran.
  bool busyDuringFill = false;
  bool cursorDuringFill = false;

  using screens_test::ScreenTest::Note;

 protected:
  std::unique_ptr<screens::CScreen> Make(DWORD id, screens::IScreenHost& host) override {
    const auto kind = kinds.find(id);
    if (kind == kinds.end()) return nullptr;
    return std::make_unique<TestScreen>(host, *this, id, kind->second);
  }

  // Runs the steps of a script: "show N" (announced, with its title),
  // "show N:A" (argument A), "back", "refresh" (with feedback), "silent"
  // (refresh without), "keys K" (keys as ui_fixture writes them), "wait MS"
  // (on the virtual clock).
  void Run(const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
      if (step.rfind("show ", 0) == 0) {
        const std::string what = step.substr(5);
        const std::size_t colon = what.find(':');
        const DWORD id = static_cast<DWORD>(std::stoul(what.substr(0, colon)));
        const DWORD argument = colon == std::string::npos ? 0 : static_cast<DWORD>(std::stoul(what.substr(colon + 1)));
        manager_.ShowScreen(id, argument, TRUE, TRUE);
      } else if (step == "back") {
        manager_.ShowPreviousScreen();
      } else if (step == "refresh" || step == "silent") {
        manager_.RefreshScreen(step == "refresh");
      } else if (step.rfind("keys ", 0) == 0) {
        Keys(step.substr(5));
      } else if (step.rfind("wait ", 0) == 0) {
        // A millisecond at a time, so that each firing is seen at its time.
        for (unsigned long ms = std::stoul(step.substr(5)); ms > 0; --ms) Wait(1);
      } else {
        ADD_FAILURE() << "no such step: " << step;
      }
      Pump();
    }
  }
};

TestScreen::TestScreen(screens::IScreenHost& host, ManagerTest& test, DWORD id, const Kind& kind)
    : CScreen(host), test_(test), id_(id), kind_(kind) {
  m_dwRefreshInterval = kind.interval;
  m_bKeepInHistory = kind.keepInHistory;
  m_bBusy = kind.busy;
  m_bWaitCursor = kind.waitCursor;
  m_defaultRows = {0, 1};
}

void TestScreen::Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) {
  test_.Note("fill " + std::to_string(id_) + (dwArgument != 0 ? ":" + std::to_string(dwArgument) : "") +
             (bAnnounce ? " announce" : "") + (bSpeakTitle ? " title" : ""));
  test_.busyDuringFill = m_host.GetBusyIndicator().IsRunning() != FALSE;
  test_.cursorDuringFill = GetCursor() == LoadCursorW(nullptr, IDC_WAIT);
  BeginFill(u"Screen " + platform::Utf8ToUtf16(std::to_string(id_)));
  for (int row = 0; row < kind_.rows; ++row) {
    if (id_ == test_.failingScreen && row == test_.rowsBeforeFailure)
      throw shell::CEngineError("IGPSCore::GPSGet", E_FAIL, IidOf<IGPSCore>());
    const std::u16string text = platform::Utf8ToUtf16(std::to_string(id_) + "." + std::to_string(row));
    if (row == 1 && kind_.actionScreen >= 0)
      InsertScreenRow(text, static_cast<DWORD>(kind_.actionScreen), kind_.actionArgument);
    else
      InsertRow(text);
  }
  EndFill(bAnnounce, bSpeakTitle);
}

BOOL TestScreen::CanLeave(DWORD dwNewId, DWORD, BOOL) {
  test_.Note("ask " + std::to_string(id_) + "->" + std::to_string(dwNewId));
  const auto answer = test_.letsGo.find(id_);
  return answer == test_.letsGo.end() ? TRUE : answer->second;
}

void TestScreen::OnLeave() {
  test_.Note("leave " + std::to_string(id_));
  CScreen::OnLeave();
}

// ---- switching and history ----

struct SwitchCase {
  const char* name;
  std::vector<std::string> steps;
  Lines log;          // what the screens were asked and the timers that fired, in order
  DWORD current;      // the current screen afterwards
  int focusedRow;     // the list's focused row afterwards
  Texts spokenLast;   // what the last step said (empty: nothing)
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }

class Switching : public ManagerTest, public ::testing::WithParamInterface<SwitchCase> {
 protected:
  Switching() {
    kinds[2] = Kind{.interval = 1000};
    kinds[4] = Kind{.interval = 3000};
    kinds[6] = Kind{.interval = 0, .rows = 3};
    kinds[8] = Kind{.keepInHistory = FALSE, .waitCursor = FALSE, .rows = 2};  // as the popup screen
    kinds[9] = Kind{.interval = 2000};
  }
};

TEST_P(Switching, FollowsTheScreensAndTheHistory) {
  const SwitchCase& c = GetParam();
  letsGo[9] = FALSE;
  // Everything but the last step, then the last one heard alone.
  std::vector<std::string> before(c.steps.begin(), c.steps.end() - 1);
  Run(before);
  Transcript().Take();
  Run({c.steps.back()});
  EXPECT_EQ(log_, c.log);
  EXPECT_EQ(manager_.GetCurrentScreenId(), c.current);
  EXPECT_EQ(FocusedRow(), c.focusedRow);
  EXPECT_EQ(Transcript().Take(), c.spokenLast);
}

const SwitchCase kSwitchCases[] = {
    {"FirstScreen", {"show 2"}, {"fill 2 announce title"}, 2, 0, {u"Screen 2", u"2.0", u"2.1"}},
    // The same screen again is filled again without being asked, and is then
    // its own previous screen: going back fills it once more, on the row
    // focused before.
    {"SameScreenAgain",
     {"show 2", "keys DD", "show 2", "back"},
     {"fill 2 announce title", "leave 2", "fill 2 announce title", "ask 2->2", "leave 2", "fill 2"},
     2,
     2,
     {u"Screen 2", u"2.2"}},
    {"AnotherScreenIsAskedFirst",
     {"show 2", "show 4:7"},
     {"fill 2 announce title", "ask 2->4", "leave 2", "fill 4:7 announce title"},
     4,
     0,
     {u"Screen 4", u"4.0", u"4.1"}},
    // Back returns to the screen before with the row that was focused there,
    // spoken after the title; back again returns to the first screen's.
    {"BackOnceRestoresTheRow",
     {"show 2", "keys DDD", "show 4", "keys D", "back"},
     {"fill 2 announce title", "ask 2->4", "leave 2", "fill 4 announce title", "ask 4->2", "leave 4", "fill 2"},
     2,
     3,
     {u"Screen 2", u"2.3"}},
    {"BackTwiceRestoresTheRows",
     {"show 2", "keys DDD", "show 4", "keys D", "back", "back"},
     {"fill 2 announce title", "ask 2->4", "leave 2", "fill 4 announce title", "ask 4->2", "leave 4", "fill 2",
      "ask 2->4", "leave 2", "fill 4"},
     4,
     1,
     {u"Screen 4", u"4.1"}},
    {"BackWithoutAPreviousScreenDoesNothing",
     {"show 2", "keys D", "back"},
     {"fill 2 announce title", "ask 2->13"},
     2,
     1,
     {}},
    {"BackBeforeAnyScreenDoesNothing", {"back"}, {}, screens::kNoScreen, -1, {}},
    // A refusal switches nothing and has the focused row spoken again 500 ms
    // later (timer 14).
    {"RefusedLeaveSwitchesNothing",
     {"show 9", "keys D", "show 2", "wait 499", "wait 1"},
     {"fill 9 announce title", "ask 9->2", "timer 14 @500"},
     9,
     1,
     {}},
    {"RefusedBackSwitchesNothing",
     {"show 2", "show 9", "back", "wait 500"},
     {"fill 2 announce title", "ask 2->9", "leave 2", "fill 9 announce title", "ask 9->2", "timer 14 @500"},
     9,
     0,
     {}},
    // The popup screen is filled but never becomes current: back from it
    // goes to the screen before the one it was opened over.
    {"PopupNeverBecomesCurrent",
     {"show 2", "show 4", "show 8", "back"},
     {"fill 2 announce title", "ask 2->4", "leave 2", "fill 4 announce title", "ask 4->8", "leave 2",
      "fill 8 announce title", "ask 4->2", "leave 4", "fill 2"},
     2,
     0,
     {u"Screen 2", u"2.0"}},
    {"PopupFirstLeavesNoScreen", {"show 8", "back"}, {"fill 8 announce title"}, screens::kNoScreen, 0, {}},
    // Ids beyond the last screen, and ids without a screen, show nothing
    // once the current screen let go.
    {"UnknownIdsShowNothing",
     {"show 2", "keys D", "show 13", "show 3", "back"},
     {"fill 2 announce title", "ask 2->13", "ask 2->3", "ask 2->13"},
     2,
     1,
     {}},
    {"RefreshKeepsTheFocusedRow",
     {"show 2", "keys DD", "refresh"},
     {"fill 2 announce title", "fill 2 announce title"},
     2,
     2,
     {u"Screen 2", u"2.0", u"2.1"}},
    {"SilentRefresh", {"show 2", "keys DD", "silent"}, {"fill 2 announce title", "fill 2 title"}, 2, 2, {}},
    {"RefreshWithoutAScreenDoesNothing", {"refresh"}, {}, screens::kNoScreen, -1, {}},
    // The refresh timer (1) runs with the current screen's period, started
    // again by each fill, and is off for a screen without one.
    {"RefreshTimerRunsWithThePeriod",
     {"show 2", "wait 2500"},
     {"fill 2 announce title", "timer 1 @1000", "timer 1 @2000"},
     2,
     0,
     {}},
    {"RefreshTimerTakesTheNewScreensPeriod",
     {"show 2", "wait 600", "show 4", "wait 3000"},
     {"fill 2 announce title", "ask 2->4", "leave 2", "fill 4 announce title", "timer 1 @3600"},
     4,
     0,
     {}},
    {"RefreshTimerOffForPeriodZero",
     {"show 6", "show 2", "wait 600", "show 6", "wait 5000"},
     {"fill 6 announce title", "ask 6->2", "leave 6", "fill 2 announce title", "ask 2->6", "leave 2",
      "fill 6 announce title"},
     6,
     0,
     {}},
    {"RefreshTimerRestartsWithARefresh",
     {"show 2", "wait 600", "silent", "wait 1000"},
     {"fill 2 announce title", "fill 2 title", "timer 1 @1600"},
     2,
     0,
     {}},
    {"RefreshTimerBackWithThePeriod",
     {"show 2", "show 6", "wait 300", "back", "wait 1000"},
     {"fill 2 announce title", "ask 2->6", "leave 2", "fill 6 announce title", "ask 6->2", "leave 6", "fill 2",
      "timer 1 @1300"},
     2,
     0,
     {}},
    {"RefusedLeaveKeepsTheRefreshTimer",
     {"show 9", "wait 600", "show 2", "wait 1400"},
     {"fill 9 announce title", "ask 9->2", "timer 14 @1100", "timer 1 @2000"},
     9,
     0,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Manager, Switching, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---- feedback while a fill runs ----

struct FeedbackCase {
  const char* name;
  Kind kind;       // of screen 2
  DWORD shown;     // the screen the step shows (2, or 8 with screen 2's kind)
  std::string step;
  bool busy;       // the busy indicator ran during the fill
  bool cursor;     // the wait cursor showed during the fill
};

void PrintTo(const FeedbackCase& c, std::ostream* os) { *os << c.name; }

class Feedback : public ManagerTest, public ::testing::WithParamInterface<FeedbackCase> {};

// The indicator or the cursor runs during the fill, and both are gone after
// it, also when the fill ends by an engine error.
TEST_P(Feedback, RunsWhileTheFillRunsAndEndsWithIt) {
  const FeedbackCase& c = GetParam();
  kinds[2] = c.kind;
  kinds[4] = Kind{};
  kinds[8] = c.kind;
  kinds[8].keepInHistory = FALSE;
  Run({"show 4", "show 2", "show 4"});
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "failing fill" : "fill");
    failingScreen = failing ? c.shown : screens::kNoScreen;
    busyDuringFill = cursorDuringFill = false;
    if (failing)
      EXPECT_THROW(Run({c.step}), shell::CEngineError);
    else
      Run({c.step});
    EXPECT_EQ(busyDuringFill, c.busy);
    EXPECT_EQ(cursorDuringFill, c.cursor);
    EXPECT_FALSE(busy_.IsRunning());
    EXPECT_EQ(GetCursor(), nullptr);
    if (!failing) Run({"show 4"});
  }
}

const FeedbackCase kFeedbackCases[] = {
    {"ShowBusy", Kind{}, 2, "show 2", true, true},
    {"ShowCursorOnly", Kind{.busy = FALSE}, 2, "show 2", false, true},
    {"ShowNeither", Kind{.busy = FALSE, .waitCursor = FALSE}, 2, "show 2", false, false},
    {"PopupNeither", Kind{}, 8, "show 8", false, false},
    {"BackBusy", Kind{}, 2, "back", true, true},
    {"BackCursorOnly", Kind{.busy = FALSE}, 2, "back", false, true},
};

INSTANTIATE_TEST_SUITE_P(Manager, Feedback, ::testing::ValuesIn(kFeedbackCases),
                         [](const ::testing::TestParamInfo<FeedbackCase>& info) { return std::string(info.param.name); });

// A refresh: the indicator only with feedback; the cursor otherwise.
TEST_F(ManagerTest, RefreshRunsTheIndicatorOnlyWithFeedback) {
  kinds[2] = Kind{};
  Run({"show 2", "silent"});
  EXPECT_FALSE(busyDuringFill);
  EXPECT_TRUE(cursorDuringFill);
  Run({"refresh"});
  EXPECT_TRUE(busyDuringFill);
  EXPECT_TRUE(cursorDuringFill);
  kinds[4] = Kind{.busy = FALSE, .waitCursor = FALSE};
  Run({"show 4", "refresh"});
  EXPECT_FALSE(busyDuringFill);
  EXPECT_FALSE(cursorDuringFill);
  EXPECT_FALSE(busy_.IsRunning());
  EXPECT_EQ(GetCursor(), nullptr);
}

// ---- look-around ----

// The look-around state is saved before each fill, and the screen that
// becomes the previous one puts its saved state back: a screen that turned
// look-around off for itself gives it back when left.
TEST_F(ManagerTest, TheScreenLeftPutsBackItsLookaround) {
  kinds[2] = Kind{};
  kinds[4] = Kind{};
  lookaround_ = true;
  Run({"show 2"});
  lookaround_ = false;  // switched off while screen 2 shows
  Run({"show 4"});
  EXPECT_TRUE(lookaround_) << "screen 2 left: its state from before its fill";
  lookaround_ = false;
  Run({"back"});
  EXPECT_TRUE(lookaround_) << "screen 4 left: its state from before its fill";
  EXPECT_EQ(log_, (Lines{"fill 2 announce title", "ask 2->4", "leave 2", "fill 4 announce title", "ask 4->2",
                         "leave 4", "fill 2"}));
}

// A screen whose fill ended by an engine error has saved nothing it could
// put back.
TEST_F(ManagerTest, AFailedFillSavesNoLookaround) {
  kinds[2] = Kind{};
  kinds[4] = Kind{};
  failingScreen = 2;
  lookaround_ = true;
  EXPECT_THROW(Run({"show 2"}), shell::CEngineError);
  lookaround_ = false;
  Run({"show 4"});
  EXPECT_FALSE(lookaround_);
}

// ---- the common frame ----

TEST_F(ManagerTest, AFillShowsTitleColourMenuBarAndMarkedActionRows) {
  kinds[2] = Kind{.rows = 3, .actionScreen = 4, .actionArgument = 7};
  kinds[4] = Kind{.rows = 1};
  Run({"show 2"});
  EXPECT_EQ(U8(StatusText()), "Screen 2");
  EXPECT_EQ(statusColour_, screens::kTitleColourStandard);
  EXPECT_EQ(menuBars_, 1);
  const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
  EXPECT_EQ(screen.leftSoftKey, catalog_.GetText(274));
  EXPECT_EQ(screen.rightSoftKey, catalog_.GetText(275));
  EXPECT_EQ(Rows(), (Texts{u"2.0", u"+ 2.1", u"2.2"})) << "the marker begins the row with an action, only that";

  // Each fill deletes the rows before it adds its own.
  Run({"show 4", "back"});
  EXPECT_EQ(Rows(), (Texts{u"2.0", u"+ 2.1", u"2.2"}));
  EXPECT_EQ(menuBars_, 3);

  shell_test::SetDword(shell::kProgramKey, u"MarkInteractiveItems", 0);
  Run({"refresh"});
  EXPECT_EQ(Rows(), (Texts{u"2.0", u"2.1", u"2.2"})) << "no marker when the user turned it off";
}

// ---- Enter on a row ----

// Enter on a row with a screen shows it one second after the key is let
// go, announced with its title; a row without an action does nothing. The
// row Down moved to is said as it is shown, its marker with it.
TEST_F(ManagerTest, EnterOnARowShowsItsScreen) {
  kinds[2] = Kind{.rows = 3, .actionScreen = 4, .actionArgument = 7};
  kinds[4] = Kind{.rows = 2};
  Run({"show 2", "keys E", "wait 1000"});
  EXPECT_EQ(manager_.GetCurrentScreenId(), 2u) << "row 0 has no action";
  Transcript().Take();
  Run({"keys D"});
  EXPECT_EQ(Transcript().Take(), (Texts{u"<stop>", u"+ 2.1"}));
  Run({"keys E", "wait 999"});
  EXPECT_EQ(manager_.GetCurrentScreenId(), 2u);
  Run({"wait 1"});
  EXPECT_EQ(manager_.GetCurrentScreenId(), 4u);
  EXPECT_EQ(log_, (Lines{"fill 2 announce title", "ask 2->4", "leave 2", "fill 4:7 announce title"}));
  EXPECT_EQ(Transcript().Take(), (Texts{u"Screen 4", u"4.0", u"4.1"}));
  EXPECT_EQ(Rows(), (Texts{u"4.0", u"4.1"}));
}

// Clear deletes the screens and their rows: Enter afterwards finds no row
// and no action record of a screen that is gone.
TEST_F(ManagerTest, ClearLeavesNoRowBehind) {
  kinds[2] = Kind{.rows = 3, .actionScreen = 4};
  kinds[4] = Kind{.rows = 2};
  Run({"show 2", "keys D"});
  manager_.Clear();
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(manager_.GetCurrentScreen(), nullptr);
  Run({"keys E", "wait 1000"});
  EXPECT_EQ(log_, (Lines{"fill 2 announce title"}));
  Run({"show 4", "back"});
  EXPECT_EQ(manager_.GetCurrentScreenId(), 4u) << "no previous screen after Clear";
}

// ---- a fill that meets a failing engine call ----

// Enter shows a screen whose fill fails at its third row: the error ends at
// the key's timer, named in the log; the rows filled stay, nothing is
// announced, and the program goes on: keys move in the list, saying the
// rows they move to, and the next screen shows.
TEST_F(ManagerTest, AFailingFillEndsAtTheKey) {
  kinds[2] = Kind{.rows = 3, .actionScreen = 6};
  kinds[4] = Kind{.rows = 2};
  kinds[6] = Kind{.rows = 5};
  failingScreen = 6;
  rowsBeforeFailure = 2;
  Lines debug;
  platform::SetDebugOutputSink([&debug](const std::u16string& line) { debug.push_back(U8(line)); });
  Run({"show 2", "wait 1000"});
  Run({"keys D"});
  Transcript().Take();
  Run({"keys E", "wait 1000"});
  platform::SetDebugOutputSink({});
  EXPECT_EQ(debug, (Lines{"Tirvane: main list row: IGPSCore::GPSGet failed 0x80004005"}));
  EXPECT_EQ(manager_.GetCurrentScreenId(), 6u);
  EXPECT_EQ(Rows(), (Texts{u"6.0", u"6.1"}));
  EXPECT_EQ(U8(StatusText()), "Screen 6");
  EXPECT_TRUE(Transcript().Take().empty());
  EXPECT_FALSE(busy_.IsRunning());
  EXPECT_EQ(GetCursor(), nullptr);

  Run({"keys DD"});
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_EQ(Transcript().Take(), (Texts{u"<stop>", u"6.0", u"<stop>", u"6.1"}));
  failingScreen = screens::kNoScreen;
  Run({"show 4"});
  EXPECT_EQ(Rows(), (Texts{u"4.0", u"4.1"}));
  EXPECT_EQ(Transcript().Take(), (Texts{u"Screen 4", u"4.0", u"4.1"}));
}

// A refresh or back whose fill fails leaves the error to its caller (the
// main window's command or timer), which logs it.
TEST_F(ManagerTest, RefreshAndBackLeaveTheErrorToTheirCaller) {
  kinds[2] = Kind{};
  kinds[4] = Kind{};
  Run({"show 2", "show 4"});
  failingScreen = 4;
  rowsBeforeFailure = 1;
  EXPECT_THROW(manager_.RefreshScreen(TRUE), shell::CEngineError);
  EXPECT_EQ(Rows(), (Texts{u"4.0"}));
  failingScreen = 2;
  EXPECT_THROW(manager_.ShowPreviousScreen(), shell::CEngineError);
  EXPECT_EQ(manager_.GetCurrentScreenId(), 2u);
  EXPECT_EQ(Rows(), (Texts{u"2.0"}));
  failingScreen = screens::kNoScreen;
  Run({"back"});
  EXPECT_EQ(manager_.GetCurrentScreenId(), 4u);
  EXPECT_EQ(Rows().size(), 5u);
}

}  // namespace
