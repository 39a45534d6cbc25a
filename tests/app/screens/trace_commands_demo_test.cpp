// The main window's trace commands on the real engine on the demo map: the
// window made as the program makes it, the commands given by their ids as
// the menus send them, the dialogs and questions they open answered by keys.
// A trace is recorded while the receiver replays the first minutes of the
// demo walk, then replayed, paused, resumed and stopped; routes are made
// from traces and saved; names that would leave the map folder are refused.
// What happened is read back from the engine through IGPSCore, from the
// device's files, from the recording menu as the reader hears it, and from
// what was said and kept in the announcement history. Everything runs on the
// virtual clock, the engine's tick thread beside the user-interface thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/screens/MainDialog.h"
#include "app/screens/PopupMenus.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/InputDialog.h"
#include "app/shell/ShellUtilities.h"
#include "platform/os/text.h"
#include "platform/ui/screen.h"
#include "tests/app/screens/demo_walk.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/engine/support/nmea_trace.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace {

using enginetest::Degrees;
using enginetest::Metres;
using enginetest::Utf8;
using screens_test::DemoWalk;
using screens_test::DemoWalkHead;
using screens_test::FilesBelow;
using screens_test::NmeaDegrees;
using screens_test::PressAt;
using shell_test::FillByHand;
using shell_test::Texts;
using shell_test::Transcript;
using Session = shell::CCoreSession;

const std::string kMapsFolder = "Storage Card/Maps/";

// ---- the demo walk, read here from its sentences ----

// The positions of a trace's valid $GPRMC sentences, in order.
std::vector<Degrees> TracePositions(const std::string& trace) {
  std::vector<Degrees> positions;
  std::size_t at = 0;
  while ((at = trace.find("$GPRMC", at)) != std::string::npos) {
    const std::size_t end = trace.find_first_of("*\r\n", at);
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = at; i < std::min(end, trace.size()); ++i) {
      if (trace[i] == ',') {
        fields.push_back(field);
        field.clear();
      } else {
        field += trace[i];
      }
    }
    fields.push_back(field);
    if (fields.size() > 6 && fields[2] == "A")
      positions.push_back({NmeaDegrees(fields[3], fields[4], 2), NmeaDegrees(fields[5], fields[6], 3)});
    at = end;
  }
  return positions;
}

// The index of the trace position nearest to `at`.
std::size_t Nearest(const std::vector<Degrees>& positions, Degrees at) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < positions.size(); ++i) {
    if (Metres(positions[i], at) < Metres(positions[best], at)) best = i;
  }
  return best;
}

class TraceCommands : public screens_test::MainDialogKeysTest {
 protected:
  // Menus are left to the test that opens them.
  void Shown(platform::ui::ScreenEvent event, HWND window, const std::u16string& text) override {
    if (event == platform::ui::ScreenEvent::kMenuShown) return;
    MainDialogKeysTest::Shown(event, window, text);
  }

  // The engine on the demo map (with `trace` as the receiver's when not
  // empty, any position taken as a fix), the window made as start-up makes
  // it, its first screen shown, and the engine polling as the program
  // leaves it.
  void Open(const std::string& trace = {}) {
    ASSERT_NO_FATAL_FAILURE(StartEngine(!trace.empty(), trace));
    ASSERT_EQ(engine_->SystemSetTestMode(VARIANT_TRUE), S_OK);
    history_.SetLimit(1000);
    main_ = dialog_->Create(nullptr);
    ASSERT_NE(main_, nullptr);
    ASSERT_NO_FATAL_FAILURE(AttachEngineAndSink());
    Pass(screens::kFirstScreenDelayMs);
    ASSERT_NO_FATAL_FAILURE(StartTicking());
    Heard();
    notes_.clear();
  }

  // A command that turns the engine's polling on again: the tick thread it
  // starts is let reach its first wait before the clock moves on.
  void CommandStartingTheTick(UINT id) {
    PostMessageW(main_, WM_COMMAND, id, 0);
    shell_test::PumpMessages();
    ASSERT_TRUE(clock_.AwaitTimedWaits(1));
    Pass(2000);
  }
  // The main list holding one row, `name` with the interactive-item marker
  // as the trace-file screen shows it, selected.
  void Select(const std::u16string& name) {
    HWND list = dialog_->GetMainList();
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    std::u16string text = std::u16string(shell::GetInteractiveItemMarker()) + name;
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = text.data();
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  }

  // What the reader says of the recording menu's second item (recording,
  // with its state word) and third (pause or resume).
  std::vector<std::string> RecordingMenu() {
    uitest::Recorder heard;
    {
      uitest::Driver driver;
      driver.Keys({VK_DOWN, VK_DOWN, VK_ESCAPE}).Start();
      EXPECT_TRUE(screens::ShowPopupMenu(dialog_->GetPopupMenuContext(), screens::g_RecordingMenu, main_));
      EXPECT_TRUE(driver.Done());
    }
    std::vector<std::string> items;
    for (const std::string& line : heard.Lines()) {
      if (line.rfind("item: ", 0) == 0) items.push_back(line);
    }
    return items.size() == 3 ? std::vector<std::string>(items.begin() + 1, items.end()) : items;
  }
  std::string RecordingWord() {
    const std::vector<std::string> items = RecordingMenu();
    return items.empty() ? "" : items.front();
  }
  // The item line the reader says for the recording item in `on`.
  std::string RecordingItem(bool on) { return "item: " + Utf8(T(531) + T(on ? 137 : 138)) + ", 2 of 4"; }

  // The event names of the history's entries after the first `skip`
  // (oldest first): an entry reads "<text> (<event name>)".
  std::vector<std::string> EventsKept(std::size_t skip) {
    std::vector<std::string> all;
    shell::CAnnouncementHistory::Position position;
    std::u16string text;
    for (BOOL more = history_.GetFirst(position, text); more; more = history_.GetNext(position, text)) {
      const std::size_t open = text.rfind(u'(');
      all.insert(all.begin(), Utf8(open == std::u16string::npos ? text : text.substr(open)));
    }
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())), all.end());
  }
  std::size_t HistorySize() { return EventsKept(0).size(); }

  Degrees Position() {
    IGPSObject* gps = nullptr;
    EXPECT_EQ(engine_->GPSGet(&gps), S_OK);
    const Held<IGPSObject> held(gps);
    Degrees at;
    if (gps != nullptr) {
      EXPECT_EQ(gps->GetLatitude(&at.latitude), S_OK);
      EXPECT_EQ(gps->GetLongitude(&at.longitude), S_OK);
    }
    return at;
  }
  GPSType ReceiverType(std::u16string* file = nullptr) {
    IGPSSettingsObject* raw = nullptr;
    EXPECT_EQ(engine_->GPSGetSettings(&raw), S_OK);
    const Held<IGPSSettingsObject> settings(raw);
    GPSType type = GPSTypeNone;
    if (raw == nullptr) return type;
    EXPECT_EQ(raw->GetGPSReceiverType(&type), S_OK);
    if (file != nullptr) *file = enginetest::Text(raw, &IGPSSettingsObject::GetSimulatedGPSFile);
    return type;
  }
  Session& Core() { return dialog_->GetCoreSession(); }
};

// A trace recorded while the receiver replays the demo walk's first minutes:
// the recording menu's word follows the session (off, on, off), and the file
// holds what the receiver gave, byte for byte. Replayed as the receiver, the
// trace brings the same events, in the same order, as the walk it recorded;
// the connection lost at its end is the replay's end, not an event of the
// walk, and the replay is then over.
TEST_F(TraceCommands, ARecordedWalkReplaysWithTheSameEvents) {
  constexpr int kWalkSeconds = 150;
  const std::string walk = DemoWalkHead(kWalkSeconds);
  // The walk waits until the recording runs: the receiver is switched to
  // it then.
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(RecordingWord(), RecordingItem(false));

  answers_ = {Type(u"Walk 1")};
  Command(32981);
  EXPECT_EQ(notes_, std::vector<std::string>{"dialog " + Utf8(T(533)) + " dialog"});
  EXPECT_TRUE(Has(Heard(), T(531) + T(137)));
  EXPECT_TRUE(Core().IsRecording());
  EXPECT_EQ(RecordingWord(), RecordingItem(true));

  WriteHostFile("walk.trc", walk);
  const std::size_t before = HistorySize();
  {
    IGPSSettingsObject* raw = nullptr;
    ASSERT_EQ(engine_->GPSGetSettings(&raw), S_OK);
    const Held<IGPSSettingsObject> receiver(raw);
    ASSERT_EQ(raw->SetGPSReceiverType(GPSTypeSimulated), S_OK);
    ASSERT_EQ(raw->SetSimulatedGPSFile(com::NewBstr(u"\\walk.trc")), S_OK);
    VARIANT_BOOL opened = VARIANT_FALSE;
    ASSERT_EQ(engine_->GPSSetSettings(raw, &opened), S_OK);
    ASSERT_EQ(opened, VARIANT_TRUE);
  }
  Pass((kWalkSeconds + 30) * 1000);
  const std::vector<std::string> walked = EventsKept(before);

  notes_.clear();
  Command(32981);
  EXPECT_TRUE(notes_.empty()) << "stopping asks nothing";
  EXPECT_TRUE(Has(Heard(), T(531) + T(138)));
  EXPECT_FALSE(Core().IsRecording());
  EXPECT_EQ(RecordingWord(), RecordingItem(false));
  EXPECT_EQ(ReadHostFile(kMapsFolder + "Walk 1.TRC"), walk);

  // The walk ended with the receiver falling silent.
  ASSERT_FALSE(walked.empty());
  const std::string lost = "(" + Utf8(T(105)) + ")";
  EXPECT_EQ(walked.back(), lost);
  EXPECT_GE(walked.size(), 4u) << "the walk holds more than its connection";

  // The replay, the engine put in virtual mode meanwhile: timer 17 brings it
  // back to VOV mode.
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  const std::size_t beforeReplay = HistorySize();
  Select(u"Walk 1");
  notes_.clear();
  Command(32984);
  EXPECT_EQ(notes_, std::vector<std::string>{"box " + Utf8(T(539)) + ": " + Utf8(FillByHand(T(540), {u"Walk 1"}))});
  EXPECT_TRUE(Has(Heard(), T(541)));
  EXPECT_EQ(Core().GetReplayState(), Session::kReplayRunning);
  std::u16string file;
  EXPECT_EQ(ReceiverType(&file), GPSTypeSimulated);
  EXPECT_EQ(file, u"\\Storage Card\\Maps\\Walk 1.TRC");
  Pass(1000);
  EXPECT_EQ(Core().GetCurrentMode(), GPSMode);
  EXPECT_EQ(dialog_->GetCurrentScreenId(), 0u);

  Pass((kWalkSeconds + 30) * 1000);
  const std::vector<std::string> replayed = EventsKept(beforeReplay);
  const std::vector<std::string> wanted(walked.begin(), walked.end() - 1);
  EXPECT_EQ(replayed, wanted);
  EXPECT_EQ(Core().GetReplayState(), Session::kReplayNone) << "the replay's end ends it";
}

// Pausing turns the engine's polling off: no tick moves the position while
// the replay is paused, and resuming goes on from where it stopped. With no
// replay, pausing only says so. A new replay chosen while paused runs, and
// stopping a paused replay leaves the receiver serial and polled.
TEST_F(TraceCommands, PauseHoldsThePositionResumeAndStopGoOn) {
  const std::string walk = DemoWalkHead(200);
  const std::vector<Degrees> fixes = TracePositions(walk);
  ASSERT_GE(fixes.size(), 150u);
  ASSERT_NO_FATAL_FAILURE(Open());
  std::filesystem::create_directories(root_ + "/" + kMapsFolder);
  WriteHostFile(kMapsFolder + "walk.TRC", walk);

  Command(32986);
  EXPECT_TRUE(Has(Heard(), T(547)));
  EXPECT_EQ(Core().GetReplayState(), Session::kReplayNone);

  Select(u"walk");
  Command(32984);
  Pass(40000);
  const Degrees moving = Position();
  EXPECT_GT(Metres(moving, fixes.front()), 10.0) << "the replay walks";

  Command(32986);
  EXPECT_TRUE(Has(Heard(), T(543)));
  EXPECT_EQ(Core().GetReplayState(), Session::kReplayPaused);
  ASSERT_EQ(RecordingMenu().size(), 2u);
  EXPECT_EQ(RecordingMenu().back(), "item: " + Utf8(T(546)) + ", 3 of 4");
  const Degrees paused = Position();
  Pass(30000);
  const Degrees held = Position();
  EXPECT_EQ(held.latitude, paused.latitude);
  EXPECT_EQ(held.longitude, paused.longitude);

  ASSERT_NO_FATAL_FAILURE(CommandStartingTheTick(32986));
  EXPECT_TRUE(Has(Heard(), T(541)));
  EXPECT_EQ(Core().GetReplayState(), Session::kReplayRunning);
  EXPECT_EQ(RecordingMenu().back(), "item: " + Utf8(T(544)) + ", 3 of 4");
  Pass(10000);
  const std::size_t at = Nearest(fixes, paused);
  const std::size_t on = Nearest(fixes, Position());
  EXPECT_LT(Metres(fixes[at], paused), 2.0);
  EXPECT_GT(on, at) << "moving again";
  EXPECT_LE(on, at + 16) << "from where it was paused, a fix a tick";

  // A replay chosen while paused runs.
  Command(32986);
  ASSERT_EQ(Core().GetReplayState(), Session::kReplayPaused);
  Select(u"walk");
  ASSERT_NO_FATAL_FAILURE(CommandStartingTheTick(32984));
  EXPECT_EQ(Core().GetReplayState(), Session::kReplayRunning);
  const Degrees again = Position();
  Pass(20000);
  EXPECT_GT(Metres(Position(), again), 5.0) << "the new replay is polled";

  // Stopped while running, and while paused: the receiver is serial.
  Command(32987);
  EXPECT_TRUE(Has(Heard(), T(542)));
  EXPECT_EQ(ReceiverType(), GPSTypeSerial);
  EXPECT_EQ(Core().GetReplayState(), Session::kReplayNone);

  Select(u"walk");
  Command(32984);
  Command(32986);
  ASSERT_EQ(Core().GetReplayState(), Session::kReplayPaused);
  ASSERT_NO_FATAL_FAILURE(CommandStartingTheTick(32987));
  EXPECT_EQ(ReceiverType(), GPSTypeSerial);
  EXPECT_EQ(Core().GetReplayState(), Session::kReplayNone);
  // The engine polls again: a receiver given now is read.
  {
    IGPSSettingsObject* raw = nullptr;
    ASSERT_EQ(engine_->GPSGetSettings(&raw), S_OK);
    const Held<IGPSSettingsObject> receiver(raw);
    ASSERT_EQ(raw->SetGPSReceiverType(GPSTypeSimulated), S_OK);
    ASSERT_EQ(raw->SetSimulatedGPSFile(com::NewBstr(u"\\Storage Card\\Maps\\walk.TRC")), S_OK);
    VARIANT_BOOL opened = VARIANT_FALSE;
    ASSERT_EQ(engine_->GPSSetSettings(raw, &opened), S_OK);
  }
  const Degrees stopped = Position();
  Pass(40000);
  EXPECT_GT(Metres(Position(), stopped), 10.0);
}

// A route made from the demo walk's first minutes: the user hears it was
// made, then names it and it is saved in the map folder. The route runs
// from where the walk began to where it ended.
TEST_F(TraceCommands, ARouteFromATraceIsMadeThenSaved) {
  const std::string walk = DemoWalkHead(300);
  const std::vector<Degrees> fixes = TracePositions(walk);
  ASSERT_NO_FATAL_FAILURE(Open());
  std::filesystem::create_directories(root_ + "/" + kMapsFolder);
  WriteHostFile(kMapsFolder + "walk.TRC", walk);

  Select(u"walk");
  answers_ = {Type(u"from the walk")};
  Command(32989);
  EXPECT_EQ(notes_, std::vector<std::string>{"dialog " + Utf8(T(13)) + " dialog"});
  const Texts said = Heard();
  const auto made = std::find(said.begin(), said.end(), T(611));
  const auto saved = std::find(said.begin(), said.end(), T(418));
  EXPECT_NE(made, said.end()) << Joined(said);
  EXPECT_NE(saved, said.end()) << Joined(said);
  EXPECT_LT(made, saved);
  EXPECT_FALSE(Has(said, T(129)));
  EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "/" + kMapsFolder + "from the walk.RTE"));

  const std::vector<Degrees> route = Waypoints();
  ASSERT_GE(route.size(), 2u);
  EXPECT_LT(Metres(route.front(), fixes.front()), 25.0);
  EXPECT_LT(Metres(route.back(), fixes.back()), 25.0);
}

// A trace without a valid position makes no route: text 129, no name
// asked, nothing saved, and the route the engine had stays as it was.
TEST_F(TraceCommands, ATraceWithoutAPositionKeepsThePreviousRoute) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<Degrees> fixes = TracePositions(DemoWalkHead(300));
  ASSERT_TRUE(CalculateRoute(fixes.front(), fixes.back()));
  const std::vector<Degrees> before = Waypoints();
  ASSERT_GE(before.size(), 2u);
  std::filesystem::create_directories(root_ + "/" + kMapsFolder);
  std::vector<enginetest::TraceFix> voids(60, {fixes.front().latitude, fixes.front().longitude, 0.0, 90.0, false});
  WriteHostFile(kMapsFolder + "void.TRC", enginetest::NmeaTrace(voids));
  const std::set<std::string> files = FilesBelow(root_);

  Select(u"void");
  Heard();
  Command(32989);
  const Texts said = Heard();
  EXPECT_TRUE(Has(said, T(129))) << Joined(said);
  EXPECT_FALSE(Has(said, T(611)));
  EXPECT_TRUE(notes_.empty()) << "no name asked";
  EXPECT_EQ(FilesBelow(root_), files);
  const std::vector<Degrees> after = Waypoints();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].latitude, before[i].latitude) << i;
    EXPECT_EQ(after[i].longitude, before[i].longitude) << i;
  }
}

// Names typed for a recording, and names listed for a replay or a route: a
// name that would leave the map folder, or that its file system cannot
// take, is refused with its own text and touches nothing (no file, no
// recording, the receiver as it was). A name the engine refuses (a folder's)
// leaves the recording off, and the menu says so. A good name records into
// the map folder.
TEST_F(TraceCommands, TraceNamesStayInsideTheMapFolder) {
  ASSERT_NO_FATAL_FAILURE(Open());
  std::filesystem::create_directories(root_ + "/" + kMapsFolder + "Sub.TRC");
  const struct {
    const char* what;
    std::u16string name;
    bool refusedByName;  // else by the engine
    bool pasted = false;  // else typed
  } kRefused[] = {
      {"empty", u"", true},
      {"dot dot", u"..", true},
      {"dot", u".", true},
      {"slash", u"a/b", true},
      {"backslash", u"a\\b", true},
      {"climbing", u"..\\..\\up", true},
      {"tab", u"a\tb", true, true},
      {"300 characters", std::u16string(300, u'r'), true},
      {"a folder's name", u"Sub", false},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.what);
    const std::set<std::string> before = FilesBelow(root_);
    answers_ = {c.pasted ? Paste(c.name) : Type(c.name)};
    notes_.clear();
    Heard();
    Command(32981);
    EXPECT_EQ(notes_.size(), 1u) << "the name was asked, nothing else";
    const Texts said = Heard();
    EXPECT_EQ(Has(said, T(605)), c.refusedByName) << Joined(said);
    EXPECT_EQ(Has(said, T(531) + T(138)), !c.refusedByName) << Joined(said);
    EXPECT_FALSE(Has(said, T(531) + T(137)));
    EXPECT_FALSE(Core().IsRecording());
    EXPECT_EQ(RecordingWord(), RecordingItem(false));
    EXPECT_EQ(FilesBelow(root_), before);
  }

  // Listed names: refused before anything is asked or switched.
  for (const auto& c : kRefused) {
    if (!c.refusedByName) continue;
    SCOPED_TRACE(std::string("listed ") + c.what);
    for (UINT command : {32984u, 32989u}) {
      const std::set<std::string> before = FilesBelow(root_);
      Select(c.name);
      notes_.clear();
      Heard();
      Command(command);
      EXPECT_TRUE(notes_.empty());
      EXPECT_TRUE(Has(Heard(), T(605)));
      EXPECT_EQ(ReceiverType(), GPSTypeNone);
      EXPECT_EQ(Core().GetReplayState(), Session::kReplayNone);
      EXPECT_EQ(FilesBelow(root_), before);
    }
  }

  answers_ = {Type(u"Weg 1")};
  Command(32981);
  EXPECT_TRUE(Has(Heard(), T(531) + T(137)));
  EXPECT_TRUE(Core().IsRecording());
  EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "/" + kMapsFolder + "Weg 1.TRC"));
  Command(32981);
  EXPECT_FALSE(Core().IsRecording());
}

}  // namespace
