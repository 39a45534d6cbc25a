// The main window as the program makes it (template 129, its own dialog
// procedure), made modeless on the virtual clock with no engine attached:
// the command table, the timers, the menu bar's menus, Exit, the keys and the
// look-around kept around dialogs. The screens are small ones of the test
// that note each fill; the popup menus are noted instead of shown; what the
// window's handlers write to the debug output and what is said through the
// transcript speech library is read as the user's program would leave it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/screens/MainDialog.h"
#include "app/shell/InputDialog.h"
#include "app/screens/Screen.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/KeyMapper.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/device/bluetooth.h"
#include "platform/device/journal.h"
#include "platform/os/debug.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/app/shell/ui_fixture.h"

namespace {

using shell_test::Transcript;
using shell_test::U8;
using Notes = std::vector<std::string>;

// The line the window writes for an engine call it could not make, having no
// engine, at `edge`.
// A command taken that has nothing to act on where the test gives it (the
// user-point commands off screen 9).
const std::string kNothing = "<nothing>";

std::string NoEngine(const std::string& edge) {
  return "log Tirvane: " + edge + ": CCoreSession: no engine failed 0x80004003";
}
std::string CannotRun(const std::string& name, const std::string& why) { return "log Tirvane: " + name + ": " + why; }

const std::map<const screens::MenuItemRecord*, std::string>& MenuNames() {
  static const std::map<const screens::MenuItemRecord*, std::string> names = {
      {screens::g_AddressMenu, "address"},
      {screens::g_CurrentPositionMenu, "current position"},
      {screens::g_CoordinatesMenu, "coordinates"},
      {screens::g_NewRouteMenu, "new route"},
      {screens::g_RouteFunctionsMenu, "route functions"},
      {screens::g_RouteToDestinationMenu, "route to destination"},
      {screens::g_DestinationSetMenu, "destination set"},
      {screens::g_NewDestinationMenu, "new destination"},
      {screens::g_RouteStartMenu, "route start"},
      {screens::g_SearchFunctionsMenu, "search functions"},
      {screens::g_RecordingMenu, "recording"},
      {screens::g_ModesMenu, "modes"},
      {screens::g_VirtuallyExploreMenu, "virtually explore"},
      {screens::g_UserLocationsMenu, "user locations"},
      {screens::g_UserFavoritesMenu, "user favorites"}};
  return names;
}

// The window with its timers, popups and screens noted.
class NotedMainDialog : public screens::CMainDialog {
 public:
  NotedMainDialog(Parts parts, Notes& notes) : CMainDialog(std::move(parts)), notes_(notes) {}
  void StartTimer(UINT id, UINT milliseconds) override {
    notes_.push_back("start " + std::to_string(id) + " " + std::to_string(milliseconds));
    CMainDialog::StartTimer(id, milliseconds);
  }
  void StopTimer(UINT id) override {
    notes_.push_back("stop " + std::to_string(id));
    CMainDialog::StopTimer(id);
  }
  // The look-around switch, which the engine would keep.
  bool IsLookaroundEnabled() override { return lookaround; }
  void SetLookaroundEnabled(bool on) override {
    notes_.push_back(on ? "look-around on" : "look-around off");
    lookaround = on;
  }
  bool lookaround = true;

 protected:
  BOOL OpenPopup(screens::MenuItemRecord* table) override {
    const auto name = MenuNames().find(table);
    notes_.push_back("popup " + (name != MenuNames().end() ? name->second : std::string("?")));
    return TRUE;
  }

 private:
  Notes& notes_;
};

// A screen of the test: notes its fills, shows one row, and takes the
// commands it is told to.
class NotedScreen : public screens::CScreen {
 public:
  NotedScreen(screens::IScreenHost& host, DWORD id, Notes& notes, const std::vector<UINT>& taken)
      : CScreen(host), id_(id), notes_(notes), taken_(taken) {}
  void SetId() override { m_dwId = id_; }
  void Fill(BOOL, DWORD dwArgument, BOOL) override {
    notes_.push_back("screen " + std::to_string(id_) + " arg " + std::to_string(dwArgument));
    BeginFill(u"Screen " + std::u16string(1, static_cast<char16_t>(u'0' + id_ % 10)));
    InsertRow(u"row of screen " + std::u16string(1, static_cast<char16_t>(u'0' + id_ % 10)));
    SelectRow(0);
  }
  BOOL OnCommand(UINT nCommand) override {
    return std::find(taken_.begin(), taken_.end(), nCommand) != taken_.end() ? TRUE : FALSE;
  }

 private:
  DWORD id_;
  Notes& notes_;
  const std::vector<UINT>& taken_;
};

// An object that counts its references.
class CountedSink : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(const IID&, void** out) override {
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
};

class MainDialogTest : public shell_test::WindowTest {
 protected:
  void SetUp() override {
    shell_test::WindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Transcript::Get().loaded()) << dlerror();
    ASSERT_TRUE(shell::BindScreenReader());
    shell::SetSpeechOff(FALSE);
    ASSERT_NO_FATAL_FAILURE(
        shell_test::InstallReaderFolder(folder_.path(), {"OLVMsgSvr.dll.so", "OLVDynUtils.dll.so"}));
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
    shell::RegWriteDword(shell::kRootCurrentUser, u"Software\\Microsoft\\Shell", u"HasKeyboard", 1);
    platform::SetDebugOutputSink([this](const std::u16string& line) { notes_.push_back("log " + U8(line)); });
    // Message boxes and dialogs answered as they open.
    listener_ = platform::ui::AddScreenListener([this](platform::ui::ScreenEvent event, HWND window,
                                                      const std::u16string& text) {
      if (event == platform::ui::ScreenEvent::kMessageBox) {
        notes_.push_back("box " + U8(text));
        platform::ui::InjectKey(window, yes_ ? VK_TSOFT1 : VK_ESCAPE, true, GetTickCount());
      } else if (event == platform::ui::ScreenEvent::kDialogShown && window != dialog_->GetMainWindow()) {
        notes_.push_back("dialog " + U8(text));
        // Back in an edit erases what it holds before it leaves: an input
        // dialog is emptied first, so that one Back leaves it.
        if (HWND edit = GetDlgItem(window, shell::kInputEditId)) SetWindowTextW(edit, u"");
        platform::ui::InjectKey(window, VK_ESCAPE, true, GetTickCount());
        // The configuration menu goes back as the key is released.
        if (U8(text) == Text(242) + " dialog") platform::ui::InjectKey(window, VK_ESCAPE, false, GetTickCount());
      }
    });
    dialog_ = std::make_unique<NotedMainDialog>(
        screens::CMainDialog::Parts{catalog_, history_, nullptr, nullptr,
                                    [this](DWORD id, screens::IScreenHost& host) {
                                      return std::make_unique<NotedScreen>(host, id, notes_, taken_);
                                    }},
        notes_);
    ASSERT_NE(dialog_->Create(nullptr), nullptr);
    Pump();
    Transcript::Get().Take();
  }
  void TearDown() override {
    dialog_.reset();
    platform::ui::RemoveScreenListener(listener_);
    platform::SetDebugOutputSink({});
    shell::SetSpeechOff(FALSE);
    Pump();
    shell_test::WindowTest::TearDown();
  }

  HWND Main() { return dialog_->GetMainWindow(); }
  // The notes since the last call, with what was said.
  Notes Take() {
    for (const auto& text : Transcript::Get().Take()) notes_.push_back("said " + U8(text));
    Notes taken;
    taken.swap(notes_);
    return taken;
  }
  static bool Has(const Notes& notes, const std::string& note) {
    return std::find(notes.begin(), notes.end(), note) != notes.end();
  }
  static int Count(const Notes& notes, const std::string& note) {
    return static_cast<int>(std::count(notes.begin(), notes.end(), note));
  }
  std::string Text(DWORD number) { return U8(catalog_.GetText(number)); }
  // A key held `ms` milliseconds on the focused window, as the keypad gives it.
  void Hold(UINT key, DWORD ms) {
    const DWORD down = GetTickCount();
    platform::ui::InjectKey(nullptr, key, true, down);
    clock_.Advance(ms);
    platform::ui::InjectKey(nullptr, key, false, down + ms);
    Pump();
  }

  shell::CStringCatalog catalog_;
  shell::CAnnouncementHistory history_;
  Notes notes_;
  std::vector<UINT> taken_;
  bool yes_ = false;
  int listener_ = 0;
  CountedSink sink_;
  std::unique_ptr<NotedMainDialog> dialog_;
};

// ---- the command table ----------------------------------------------------------------------

struct CommandCase {
  UINT id;
  std::string expected;  // a note the command leaves; empty: not handled
};

std::vector<CommandCase> CommandTable() {
  const std::string kPrevious = "screen 10 arg 0";  // the screen before the current one
  std::vector<CommandCase> table = {
      {32801, ""},
      {32802, kPrevious},
      {32803, ""},
      {32815, "box Exit"},
      {32818, "popup route functions"},
      {32819, "start 9 1000"},
      {32820, CannotRun("ShowAutomaticEventsDialog", "no event table")},
      {32821, "popup search functions"},
      {32822, "popup modes"},
      {32823, "dialog Config settings dialog"},
      {32824, "screen 3 arg 0"},
      {32825, "popup user favorites"},
      {32826, ""},
      {32828, "start 6 1000"},
      {32829, "start 7 1000"},
      {32830, "log Tirvane: ReconnectGPSReceiver: the engine did not start"},
      {32831, "dialog About Tirvane dialog"},
      {32834, "start 5 1000"},
      {32847, "said No address was chosen."},
      {32853, NoEngine("command 32853")},
      {32848, "said No address was chosen."},
      {32854, NoEngine("command 32854")},
      {32849, "said No address was chosen."},
      {32855, NoEngine("command 32855")},
      {32858, "popup route to destination"},
      {32859, "popup new destination"},
      {32864, "popup route start"},
      {32869, NoEngine("command 32869")},
      {32870, NoEngine("command 32870")},
      {32873, NoEngine("command 32873")},
      {32874, NoEngine("command 32874")},
      {32875, "stop 14"},
      {32876, NoEngine("command 32876")},
      {32879, "stop 4"},
      {32885, "screen 6 arg 5"},
      {32886, "start 15 1000"},
      {32887, NoEngine("command 32887")},
      {32888, "start 18 1000"},
      {32891, NoEngine("command 32891")},
      {32901, "stop 14"},
      {32903, "stop 14"},
      {32912, "start 14 1000"},
      {32913, "start 14 1000"},
      {32914, NoEngine("command 32914")},
      {32915, "start 14 1000"},
      {32916, "popup current position"},
      {32919, NoEngine("command 32919")},
      {32934, "stop 14"},  // no point of interest shown: nothing to call
      {32935, "look-around off"},
      {32937, NoEngine("command 32937")},
      {32938, NoEngine("command 32938")},
      {32939, NoEngine("command 32939")},
      {32940, NoEngine("command 32940")},
      {32941, "popup virtually explore"},
      {32942, "popup user locations"},
      {32943, "popup coordinates"},
      {32944, ""},
      {32949, "start 10 1000"},
      {32950, "start 12 1000"},
      {32952, kNothing},
      {32953, kNothing},
      {32954, "start 11 1000"},
      {32955, NoEngine("command 32955")},
      {32956, NoEngine("command 32956")},
      {32957, "dialog Enter coordinates dialog"},
      {32958, "dialog Enter coordinates dialog"},
      {32959, "dialog Enter coordinates dialog"},
      {32961, NoEngine("command 32961")},
      {32970, "stop 14"},  // no details screen: nothing to save
      {32974, ""},
      {32980, "stop 14"},
      {32981, "dialog Record a trace dialog"},
      {32982, NoEngine("command 32982")},
      {32983, NoEngine("command 32983")},
      {32984, NoEngine("command 32984")},
      {32985, "start 16 1000"},
      {32986, NoEngine("command 32986")},
      {32987, NoEngine("command 32987")},
      {32988, "popup recording"},
      {32989, NoEngine("command 32989")},
      {32990, "popup address"},
      {32991, "popup address"},
      {32992, "said No address was chosen."},
      {32993, "said No address was chosen."},
      {32994, "popup new route"},
      {32995, NoEngine("command 32995")},
      {32996, NoEngine("command 32996")},
      {32997, NoEngine("command 32997")},
      {32998, NoEngine("command 32998")},
      {32999, "stop 14"},
      {33000, "dialog Send my location dialog"},
      {33001, ""},
      {40000, ""},
      {1, ""},
  };
  // The web, e-mail and telephone items act on the details screen's point:
  // without it they do nothing.
  for (UINT id = 32975; id <= 32979; ++id) table.push_back({id, "stop 14"});
  // The settings dialogs need a started engine: without one, text 66 is said.
  for (UINT id : {32880u, 32881u, 32882u, 32883u, 32884u, 32960u, 32962u}) table.push_back({id, "said 66"});
  // Every other id of the range is not the window's.
  std::vector<UINT> listed;
  for (const auto& c : table) listed.push_back(c.id);
  for (UINT id = screens::kFirstMainCommand; id <= screens::kLastMainCommand; ++id) {
    static const UINT kAlsoListed[] = {32832, 32933};  // checked by tests of their own
    if (std::find(listed.begin(), listed.end(), id) == listed.end() &&
        std::find(std::begin(kAlsoListed), std::end(kAlsoListed), id) == std::end(kAlsoListed))
      table.push_back({id, ""});
  }
  return table;
}

TEST_F(MainDialogTest, EveryCommandKillsTheReannouncementAndRunsWhatItsIdNames) {
  int handledCount = 0;
  for (const CommandCase& c : CommandTable()) {
    SCOPED_TRACE("command " + std::to_string(c.id));
    dialog_->ShowScreen(10, 0);
    dialog_->ShowScreen(1, 0);
    Take();
    const BOOL handled = dialog_->OnCommand(c.id);
    Notes notes = Take();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front(), "stop 14") << "timer 14 is killed before anything else";
    std::string expected = c.expected;
    if (expected == "box Exit") expected = "box " + Text(76) + ": " + Text(75);
    if (expected == "said 66") expected = "said " + Text(66);
    if (expected.empty()) {
      EXPECT_FALSE(handled);
      EXPECT_EQ(notes, Notes{"stop 14"});
    } else if (expected == kNothing) {
      EXPECT_TRUE(handled);
      EXPECT_EQ(notes, Notes{"stop 14"});
      ++handledCount;
    } else {
      EXPECT_TRUE(handled);
      EXPECT_TRUE(Has(notes, expected)) << "expected " << expected << " in\n" << ::testing::PrintToString(notes);
      ++handledCount;
    }
  }
  // The commands that are followed by the focused row spoken again.
  for (UINT id : {32802u, 32824u, 32914u}) {
    dialog_->ShowScreen(10, 0);
    dialog_->ShowScreen(1, 0);
    Take();
    dialog_->OnCommand(id);
    const Notes notes = Take();
    EXPECT_TRUE(Has(notes, "start 14 1000")) << id;
  }
  EXPECT_GT(handledCount, 0);
}

// "Minimize to the background": the phone's start screen comes forward; a
// desktop here has none, and the device journal says what happened.
TEST_F(MainDialogTest, MinimizeAsksForTheStartScreenThroughTheDevice) {
  const std::size_t before = platform::device::ReadJournal("today-screen").size();
  EXPECT_TRUE(dialog_->OnCommand(32832));
  const auto records = platform::device::ReadJournal("today-screen");
  ASSERT_EQ(records.size(), before + 1);
  EXPECT_EQ(records.back().Get("result"), "none");
}

TEST_F(MainDialogTest, ACommandTheCurrentScreenTakesNeverReachesTheTable) {
  taken_ = {32829, 40000};
  dialog_->ShowScreen(1, 0);
  dialog_->StartTimer(screens::kTimerReannounce, 1000);
  for (UINT id : {32829u, 40000u}) {
    Take();
    // Through the window, as the menus and soft keys send it.
    SendMessageW(Main(), WM_COMMAND, id, 0);
    EXPECT_EQ(Take(), Notes{}) << id;
  }
  // Timer 14 was left running: it fires and speaks the focused row again.
  Wait(1000);
  const Notes notes = Take();
  EXPECT_TRUE(Has(notes, "said <stop>"));
  EXPECT_TRUE(Has(notes, "said row of screen 1")) << ::testing::PrintToString(notes);
}

// ---- timers -----------------------------------------------------------------------------------

TEST_F(MainDialogTest, TheFirstScreenAndTheSinkComeTwoSecondsAfterTheWindowStands) {
  // The sink: any object will do, the engine being absent.
  CountedSink& object = sink_;
  dialog_->SetEventSink(&object);
  EXPECT_EQ(object.refs, 2u);
  Wait(1999);
  Notes notes = Take();
  EXPECT_FALSE(Has(notes, "screen 0 arg 0"));
  EXPECT_FALSE(Has(notes, NoEngine("timer 2")));
  Wait(1);
  notes = Take();
  const auto screen = std::find(notes.begin(), notes.end(), "screen 0 arg 0");
  const auto registration = std::find(notes.begin(), notes.end(), NoEngine("timer 2"));
  ASSERT_NE(screen, notes.end()) << ::testing::PrintToString(notes);
  ASSERT_NE(registration, notes.end()) << "the sink's registration was tried";
  EXPECT_LT(screen, registration);
  Wait(10000);
  EXPECT_FALSE(Has(Take(), "screen 0 arg 0")) << "timer 2 fires once";
  dialog_->SetEventSink(nullptr);
  EXPECT_EQ(object.refs, 1u);
}

TEST_F(MainDialogTest, EachOneShotTimerFiresOnce) {
  Wait(2000);  // the first screen
  dialog_->ShowScreen(1, 0);
  struct TimerCase {
    UINT id;
    std::string fired;
  };
  const TimerCase cases[] = {
      {5, "screen 10 arg 0"},  // back to the screen before 1
      {6, "screen 0 arg 0"},
      {7, "screen 1 arg 0"},
      {8, "screen 2 arg 0"},
      {9, "screen 5 arg 0"},
      {11, "screen 10 arg 0"},
      {12, "screen 9 arg 0"},
      {15, "screen 11 arg 0"},
      {16, "screen 12 arg 0"},
      {17, NoEngine("timer 17")},
      // Offered once a destination is set: the routes to it.
      {18, "popup destination set"},
  };
  for (const TimerCase& c : cases) {
    SCOPED_TRACE("timer " + std::to_string(c.id));
    dialog_->ShowScreen(10, 0);
    dialog_->ShowScreen(1, 0);
    Take();
    dialog_->StartTimer(c.id, 1000);
    Wait(999);
    EXPECT_EQ(Count(Take(), c.fired), 0);
    Wait(1);
    Wait(5000);
    const Notes notes = Take();
    EXPECT_EQ(Count(notes, c.fired), 1) << ::testing::PrintToString(notes);
    EXPECT_TRUE(Has(notes, "stop " + std::to_string(c.id))) << "killed as it fired";
  }
}

TEST_F(MainDialogTest, SpeakDelayedSaysOnlyTheLastText) {
  dialog_->SpeakDelayed(u"first", 1000);
  Wait(500);
  dialog_->SpeakDelayed(u"second", 1000);
  Wait(999);
  EXPECT_EQ(Transcript::Get().Take(), shell_test::Texts{});
  Wait(1);
  EXPECT_EQ(Transcript::Get().Take(), (shell_test::Texts{u"<stop>", u"second"}));
  Wait(5000);
  EXPECT_EQ(Transcript::Get().Take(), shell_test::Texts{});
}

// ---- the menu bar's menus ---------------------------------------------------------------------

TEST_F(MainDialogTest, AnOpeningMenuStopsTheRefreshAndTheKeyboardFlagComesBackASecondLater) {
  DWORD keyboard = 0;
  SendMessageW(Main(), WM_INITMENUPOPUP, 0, 0);
  const Notes notes = Take();
  for (const char* stopped : {"stop 1", "stop 14", "stop 10"}) EXPECT_TRUE(Has(notes, stopped)) << stopped;
  ASSERT_TRUE(shell::RegReadDword(shell::kRootCurrentUser, u"Software\\Microsoft\\Shell", u"HasKeyboard", &keyboard, 7));
  EXPECT_EQ(keyboard, 0u);
  Wait(999);
  shell::RegReadDword(shell::kRootCurrentUser, u"Software\\Microsoft\\Shell", u"HasKeyboard", &keyboard, 7);
  EXPECT_EQ(keyboard, 0u);
  Wait(1);
  shell::RegReadDword(shell::kRootCurrentUser, u"Software\\Microsoft\\Shell", u"HasKeyboard", &keyboard, 7);
  EXPECT_EQ(keyboard, 1u);
  // The menu closing restarts the re-announcement and starts the Escape rule's
  // half second.
  SendMessageW(Main(), WM_EXITMENULOOP, 0, 0);
  EXPECT_TRUE(Has(Take(), "start 14 1000"));
  DWORD closed = 0;
  ASSERT_TRUE(shell::GetPopupClosedTick(&closed));
  EXPECT_EQ(closed, GetTickCount());
}

// The Bluetooth item as the menu opens: with the system's own stack it is
// enabled and offers the other state of the radio, and choosing it switches
// the radio so; with the other stack (its settings present) it is greyed.
// Sending the location needs a fix, which no engine gives.
TEST_F(MainDialogTest, TheBluetoothItemFollowsTheRadioAndSendingTheLocationNeedsAFix) {
  struct RadioCase {
    DWORD mode;
    bool otherStack;
    DWORD text;
    bool enabled;
    DWORD afterChoosing;
  };
  const RadioCase cases[] = {
      {BTH_POWER_OFF, false, 298, true, BTH_DISCOVERABLE},
      {BTH_CONNECTABLE, false, 299, true, BTH_POWER_OFF},
      {BTH_DISCOVERABLE, false, 299, true, BTH_POWER_OFF},
      {BTH_DISCOVERABLE, true, 298, false, BTH_POWER_OFF},
  };
  for (const RadioCase& c : cases) {
    SCOPED_TRACE("radio mode " + std::to_string(c.mode) + (c.otherStack ? ", the other stack" : ""));
    // Each screen's fill makes the bar again: its menu is looked up anew.
    HWND bar = SHFindMenuBar(Main());
    ASSERT_NE(bar, nullptr);
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETMENU, 0, 0));
    ASSERT_NE(menu, nullptr);
    if (c.otherStack)
      shell::RegWriteDword(shell::kRootLocalMachine, u"Software\\WIDCOMM\\BtConfig\\General", u"StackMode", 1);
    ASSERT_EQ(BthSetMode(c.mode), ERROR_SUCCESS);
    SendMessageW(Main(), WM_INITMENUPOPUP, 0, 0);
    char16_t text[128] = {};
    ASSERT_GT(GetMenuStringW(menu, 32933, text, 128, MF_BYCOMMAND), 0);
    EXPECT_EQ(U8(text), Text(c.text));
    const UINT state = GetMenuState(menu, 32933, MF_BYCOMMAND);
    ASSERT_NE(state, static_cast<UINT>(-1));
    EXPECT_EQ((state & MF_GRAYED) == 0, c.enabled);
    EXPECT_NE(GetMenuState(menu, 33000, MF_BYCOMMAND) & MF_GRAYED, 0u) << "no fix without an engine";
    if (c.enabled) {
      EXPECT_TRUE(dialog_->OnCommand(32933));
      DWORD mode = 99;
      ASSERT_EQ(BthGetMode(&mode), ERROR_SUCCESS);
      EXPECT_EQ(mode, c.afterChoosing);
    }
    Wait(1000);  // the keyboard flag back
  }
}

// ---- keys ---------------------------------------------------------------------------------------

// What each key action leaves, with screen 10 before the current screen 1.
std::string KeyActionNote(DWORD action) {
  switch (action) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 16: case 18: case 19: case 21: case 22: case 24:
    case 27: case 28:
      return NoEngine("key action " + std::to_string(action));
    case 8: return "screen 10 arg 0";
    case 9: return "dialog ";
    case 10: return "said 356";  // nothing heard yet
    case 11: return "screen 3 arg 0";
    case 12: return "screen 0 arg 0";
    case 13: return "screen 1 arg 0";
    case 14: return "start 9 1000";
    case 15: return "popup current position";
    case 17: return "screen 2 arg 0";
    case 20: return "screen 4 arg 0";
    case 23: return "popup address";
    case 25: return "log Tirvane: ReconnectGPSReceiver: the engine did not start";
    case 26: return "screen 6 arg 5";
    case 29: return "look-around off";
    default: return "";
  }
}

// Every key of the keypad held for the lengths around the table's bounds:
// the action of its row, or none at all.
TEST_F(MainDialogTest, EachKeyHeldShortOrLongRunsItsActionAndOtherLengthsNothing) {
  struct KeyCase {
    UINT key;
    DWORD shortAction;  // 0..499 ms
    DWORD longAction;   // 501..2999 ms
  };
  const KeyCase keys[] = {{'1', 16, 17}, {'2', 27, 23}, {'3', 21, 28}, {'4', 19, 20}, {'5', 13, 9},
                          {'6', 22, 14}, {'7', 5, 15},  {'8', 18, 26}, {'9', 10, 11}, {'0', 24, 25},
                          {VK_LEFT, 7, 2}, {VK_RIGHT, 6, 3}, {shell::kKeyPound, 12, 29},
                          // Up and Down move the main list's selection and are
                          // measured all the same: long, they step.
                          {VK_UP, 0, 1}, {VK_DOWN, 0, 4}};
  for (const KeyCase& k : keys) {
    for (DWORD held : {0u, 100u, 499u, 500u, 501u, 2999u, 3000u}) {
      const DWORD action = held < 500 ? k.shortAction : (held > 500 && held < 3000 ? k.longAction : 0);
      SCOPED_TRACE("key " + std::to_string(k.key) + " held " + std::to_string(held) + " ms");
      dialog_->ShowScreen(10, 0);
      dialog_->ShowScreen(1, 0);
      dialog_->lookaround = true;
      SetFocus(dialog_->GetMainList());
      Take();
      Hold(k.key, held);
      const Notes notes = Take();
      std::string expected = KeyActionNote(action);
      if (expected == "said 356") expected = "said " + Text(356);
      if (expected.empty()) {
        for (const auto& note : notes) EXPECT_TRUE(note.rfind("screen", 0) != 0 && note.rfind("log", 0) != 0 &&
                                                   note.rfind("popup", 0) != 0 && note.rfind("start", 0) != 0)
              << note;
      } else if (expected == "dialog ") {
        EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& n) { return n.rfind("dialog ", 0) == 0; }))
            << ::testing::PrintToString(notes);
      } else {
        EXPECT_TRUE(Has(notes, expected)) << "expected " << expected << " in\n" << ::testing::PrintToString(notes);
      }
      // What the action started (a timer) ends before the next press.
      Wait(5000);
    }
  }
}

// Escape released within half a second of a popup menu closing is the key
// that closed it; later it goes back a screen.
TEST_F(MainDialogTest, EscapeRightAfterAPopupClosedIsIgnored) {
  for (DWORD after : {0u, 500u, 501u, 2000u}) {
    SCOPED_TRACE("Escape " + std::to_string(after) + " ms after the popup closed");
    dialog_->ShowScreen(10, 0);
    dialog_->ShowScreen(1, 0);
    SetFocus(dialog_->GetMainList());
    shell::SetPopupClosedTick(GetTickCount());
    clock_.Advance(after);
    Take();
    // The key-down went to the popup menu; only the release comes here.
    platform::ui::InjectKey(Main(), VK_ESCAPE, false, GetTickCount());
    Pump();
    EXPECT_EQ(Has(Take(), "screen 10 arg 0"), after > 500);
  }
}

// ---- exit ---------------------------------------------------------------------------------------

TEST_F(MainDialogTest, ExitAnsweredNoChangesNothing) {
  yes_ = false;
  dialog_->OnCommand(32815);
  EXPECT_TRUE(IsWindow(Main()));
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  Transcript::Get().Take();
  dialog_->Speak(u"still here");
  EXPECT_EQ(Transcript::Get().Take(), shell_test::Texts{u"still here"});
}

TEST_F(MainDialogTest, ExitAnsweredYesEndsTheLoopAndNothingIsSaidAfterIt) {
  yes_ = true;
  Transcript::Get().Take();
  dialog_->OnCommand(32815);
  EXPECT_EQ(dialog_->GetMainWindow(), nullptr);
  MSG message;
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 0u);
  shell::SpeakText(u"after the end");
  Wait(20000);
  EXPECT_EQ(Transcript::Get().Take(), shell_test::Texts{});
}

// ---- the look-around around dialogs ---------------------------------------------------------------

// A dialog opened from the main window runs with the look-around off, and
// the setting it had comes back afterwards; a dialog that sets the
// look-around itself keeps the choice it was left with.
TEST_F(MainDialogTest, DialogsRunWithTheLookaroundSuspendedAndADialogsOwnChoiceStands) {
  struct DialogCase {
    const char* what;
    bool before;          // the switch as the dialog opens
    bool setsLookaround;  // the dialog writes the switch itself
    int writes;           // -1: writes nothing; else what it writes
    INT_PTR result;
    bool after;
  };
  const DialogCase cases[] = {
      {"an ordinary dialog, on before", true, false, -1, IDOK, true},
      {"an ordinary dialog, off before", false, false, -1, IDCANCEL, false},
      {"the look-around dialog turning it off", true, true, 0, IDOK, false},
      {"the look-around dialog leaving it off", false, true, 0, IDOK, false},
      {"the look-around dialog turning it on", false, true, 1, IDOK, true},
      {"the look-around dialog cancelled", true, true, -1, IDCANCEL, true},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.what);
    dialog_->lookaround = c.before;
    bool offWhileOpen = false;
    const INT_PTR result = dialog_->RunWithLookaroundSuspended(
        [&] {
          offWhileOpen = !dialog_->lookaround;
          if (c.writes >= 0) dialog_->SetLookaroundEnabled(c.writes != 0);
          return c.result;
        },
        c.setsLookaround);
    EXPECT_EQ(result, c.result);
    EXPECT_TRUE(offWhileOpen);
    EXPECT_EQ(dialog_->lookaround, c.after);
  }
  // A dialog that fails still gets the setting back.
  dialog_->lookaround = true;
  EXPECT_FALSE(shell::RunEngineGuarded("test", [&] {
    dialog_->RunWithLookaroundSuspended([]() -> INT_PTR { throw shell::CEngineError("test", E_FAIL, IID{}); });
  }));
  EXPECT_TRUE(dialog_->lookaround);
}

}  // namespace
