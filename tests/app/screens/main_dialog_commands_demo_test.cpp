// The main window and the command listener joined, on the real engine on the
// demo map: the window made as the program makes it (timer 2 shows the first
// screen), the listener made over it, and the codes sent or posted by a
// second process (command_sender) that finds the listener by its class and
// title, as the command forwarder does. The screens the show codes switch to
// are read back from the window (its current screen, the status line, the
// main list's rows) and held against the catalogue and the engine's own
// answers; a show code while another dialog of the program is open brings
// that dialog forward instead; the virtual steps move the engine's virtual
// position to the extract's junctions, read by the test with libosmium.
//
// The processes meet in a runtime folder of this test program's own
// (XDG_RUNTIME_DIR), so test programs running beside it never see each
// other's windows.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "app/screens/AutomaticEvents.h"
#include "app/screens/MainDialog.h"
#include "app/screens/Screen.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/AutoEventSink.h"
#include "app/shell/CommandListener.h"
#include "app/shell/DialogMessageFilter.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "app/shell/VibrationPlayer.h"
#include "platform/os/text.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/shell/demo_session_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/app/shell/ui_fixture.h"
#include "tests/engine/support/demo_addresses.h"
#include "tests/mapengine/object/extract_junctions.h"
#include "tests/support/child_process.h"

namespace {

using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Text;
using enginetest::Utf8;
using shell_test::FillByHand;
using shell_test::Texts;
using shell_test::Transcript;

const std::string kSenderPath = COMMAND_SENDER_PATH;

// The test's own window's messages: start the sender, and the sender ended.
constexpr UINT kStartSender = WM_APP + 1;
constexpr UINT kSenderEnded = WM_APP + 2;

// A step forward lands at a junction of the extract: within this many metres
// of its node (the map's nodes are the extract's, rounded to map units).
constexpr double kJunctionMetres = 6.0;
// A turn there faces along one of the junction's streets: within this many
// degrees of the direction to the street's next node of the extract.
constexpr double kBranchDegrees = 20.0;

class MainDialogCommands : public screens_test::MainDialogDemoTest {
 protected:
  static void SetUpTestSuite() { ListenInAFolderOfItsOwn("main-dialog-commands"); }

  void SetUp() override {
    MainDialogDemoTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(MakeDriver());
  }
  void TearDown() override {
    shell::DestroyCommandListener();
    if (driver_ != nullptr) DestroyWindow(driver_);
    MainDialogDemoTest::TearDown();
  }

  // The engine in virtual mode at one of the extract's addresses, the window
  // made as start-up makes it, its first screen shown by timer 2, and the
  // listener made over it.
  void StartInVirtualMode() {
    ASSERT_NO_FATAL_FAILURE(StartEngine(false));
    ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
    const Degrees at = enginetest::DemoAddresses()[enginetest::DemoAddresses().size() / 3];
    ASSERT_EQ(engine_->VirtualSet(NewLocation(at).get(), -1), S_OK);
    main_ = dialog_->Create(nullptr);
    ASSERT_NE(main_, nullptr);
    ASSERT_NO_FATAL_FAILURE(AttachEngineAndSink());
    clock_.Advance(screens::kFirstScreenDelayMs);
    shell_test::PumpMessages();
    ASSERT_EQ(dialog_->GetCurrentScreenId(), screens::kMainStatusScreen);
    ASSERT_TRUE(shell::CreateCommandListener(*dialog_));
  }

  // The sender run with `arguments` while this thread handles the windows'
  // messages, started from this test's own window's message so that a modal
  // dialog's loop, when one runs, starts it as well as this loop does.
  // `atStart` runs on this thread just before the sender starts; when the
  // sender has ended (every message it sent or posted has been handled by
  // then), `atEnd` runs there, inside that dialog's loop when one is open.
  testing_support::CommandResult RunSender(std::vector<std::string> arguments,
                                           std::function<void()> atStart = {}, std::function<void()> atEnd = {}) {
    arguments.insert(arguments.begin(), kSenderPath);
    arguments_ = std::move(arguments);
    atStart_ = std::move(atStart);
    atEnd_ = std::move(atEnd);
    ended_ = false;
    PostMessageW(driver_, kStartSender, 0, 0);
    MSG message{};
    while (!ended_ && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (runner_.joinable()) runner_.join();
    return result_;
  }
  // One code sent, as the forwarder sends it; the queue handled after.
  void Send(const std::string& code) {
    const auto run = RunSender({"send", code});
    EXPECT_EQ(run.output, "found=1\nsent=1\n") << code;
    shell_test::PumpMessages();
  }

  std::string StatusLine() {
    char16_t text[512] = {};
    GetWindowTextW(dialog_->GetStatusLine(), text, 512);
    return Utf8(text);
  }
  std::vector<std::string> ListRows() {
    std::vector<std::string> rows;
    HWND list = dialog_->GetMainList();
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char16_t text[1024] = {};
      LVITEMW item{};
      item.iSubItem = 0;
      item.pszText = text;
      item.cchTextMax = 1024;
      SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
      rows.push_back(Utf8(text));
    }
    return rows;
  }
  static bool HasRow(const std::vector<std::string>& rows, const std::string& part) {
    for (const std::string& row : rows) {
      if (row.find(part) != std::string::npos) return true;
    }
    return false;
  }
  static std::string Joined(const std::vector<std::string>& rows) {
    std::string all;
    for (const std::string& row : rows) all += row + "\n";
    return all;
  }

  // The engine's virtual position and heading.
  struct Place {
    Degrees at;
    SHORT heading = -1;
  };
  Place VirtualPlace() {
    IVirtualObject* raw = nullptr;
    EXPECT_EQ(engine_->VirtualGet(&raw), S_OK);
    Place place;
    if (raw == nullptr) return place;
    const Held<IVirtualObject> position(raw);
    EXPECT_EQ(raw->GetLatitude(&place.at.latitude), S_OK);
    EXPECT_EQ(raw->GetLongitude(&place.at.longitude), S_OK);
    EXPECT_EQ(raw->GetHeadingDegrees(&place.heading), S_OK);
    return place;
  }
  bool EngineLookaround() {
    ILookaroundSettingsObject* raw = nullptr;
    EXPECT_EQ(engine_->LookaroundGetSettings(&raw), S_OK);
    if (raw == nullptr) return false;
    const Held<ILookaroundSettingsObject> settings(raw);
    VARIANT_BOOL on = VARIANT_FALSE;
    EXPECT_EQ(raw->IsLookaroundEnabled(&on), S_OK);
    return on != VARIANT_FALSE;
  }

  HWND driver_ = nullptr;

 private:
  // A hidden top-level window of the test's own that starts the sender and
  // hears that it ended.
  void MakeDriver() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DriverProc;
    wc.lpszClassName = u"MainDialogCommandsDriver";
    RegisterClassW(&wc);
    driver_ = CreateWindowExW(0, u"MainDialogCommandsDriver", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(driver_, nullptr);
    SetWindowLongPtrW(driver_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  static LRESULT DriverProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MainDialogCommands*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (self != nullptr && message == kStartSender) {
      if (self->atStart_) self->atStart_();
      self->runner_ = std::thread([self, hWnd] {
        self->result_ = testing_support::RunCommand(self->arguments_);
        PostMessageW(hWnd, kSenderEnded, 0, 0);
      });
      return 0;
    }
    if (self != nullptr && message == kSenderEnded) {
      if (self->atEnd_) self->atEnd_();
      self->ended_ = true;
      return 0;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
  }

  std::vector<std::string> arguments_;
  std::function<void()> atStart_;
  std::function<void()> atEnd_;
  testing_support::CommandResult result_;
  std::thread runner_;
  bool ended_ = false;
};

// The show codes switch the real screens: each one is the current screen
// afterwards, its catalogue title stands on the status line, the main
// window is in front, and the intersection's rows name the streets the
// engine itself gives for the place. Code 96 shows the where-am-I screen,
// whose first row names the street of the engine's where-am-I there.
TEST_F(MainDialogCommands, ShowCodesFromAnotherProcessSwitchTheScreens) {
  ASSERT_NO_FATAL_FAILURE(StartInVirtualMode());

  IIntersectionObject* rawIntersection = nullptr;
  ASSERT_EQ(engine_->GetNearestIntersection(VirtualMode, &rawIntersection), S_OK);
  const Held<IIntersectionObject> intersection(rawIntersection);
  const std::u16string street = Text(rawIntersection, &IIntersectionObject::GetCurrentStreetName);
  const std::u16string cross = Text(rawIntersection, &IIntersectionObject::GetCrossStreets);
  ASSERT_FALSE(street.empty());
  ASSERT_FALSE(cross.empty());
  IWhereAmIObject* rawWhere = nullptr;
  ASSERT_EQ(engine_->WhereAmI(VirtualMode, &rawWhere), S_OK);
  const Held<IWhereAmIObject> where(rawWhere);
  const std::u16string whereStreet = Text(rawWhere, &IWhereAmIObject::GetStreetName);

  struct Step {
    const char* code;
    DWORD screen;
    DWORD title;
    std::vector<std::string> rows;  // parts some row of the main list holds
  };
  const std::vector<Step> steps = {
      {"100", screens::kIntersectionDetailsScreen, 192,
       {Utf8(FillByHand(T(193), {street})), Utf8(FillByHand(T(194), {cross}))}},
      {"96", screens::kWhereAmIScreen, 202, {Utf8(FillByHand(T(203), {whereStreet}))}},
      {"110", screens::kAnnouncementHistoryScreen, 166, {}},
      {"103", screens::kWaypointListScreen, 177, {Utf8(T(86))}},
      {"127", screens::kMainStatusScreen, 179, {Utf8(cross)}},
      {"116", screens::kWaypointListScreen, 177, {Utf8(T(86))}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("code ") + step.code);
    SetForegroundWindow(driver_);
    Send(step.code);
    EXPECT_EQ(dialog_->GetCurrentScreenId(), step.screen);
    EXPECT_NE(StatusLine().find(Utf8(T(step.title))), std::string::npos) << StatusLine();
    const std::vector<std::string> rows = ListRows();
    for (const std::string& row : step.rows) EXPECT_TRUE(HasRow(rows, row)) << row << "\n" << Joined(rows);
    EXPECT_EQ(GetForegroundWindow(), main_) << "the main window comes forward";
  }
}

// With the automatic-events dialog open over the main window (run modally
// from a posted menu command, as the menu opens it), show codes bring that
// dialog forward and switch no screen; once it is closed, 113 brings the
// main window forward.
TEST_F(MainDialogCommands, AShowCodeBringsAnOpenDialogForwardInsteadOfSwitching) {
  ASSERT_NO_FATAL_FAILURE(StartInVirtualMode());
  PostMessageW(main_, WM_COMMAND, 32820, 0);
  HWND events = nullptr;
  HWND open = nullptr;
  HWND front = nullptr;
  DWORD screen = screens::kNoScreen;
  std::size_t dialogs = 0;
  // The sender starts inside the dialog's loop, the dialog in front; the
  // main window is put in front first, so only the codes can bring the
  // dialog back.
  const auto run = RunSender(
      {"post", "100", "110", "127", "116"},
      [&] {
        events = GetForegroundWindow();
        SetForegroundWindow(main_);
      },
      [&] {
        open = shell::NewestOpenDialog();
        dialogs = shell::OpenDialogCount();
        front = GetForegroundWindow();
        screen = dialog_->GetCurrentScreenId();
        PostMessageW(events, WM_COMMAND, IDCANCEL, 0);
      });
  EXPECT_EQ(run.output, "found=1\nposted=1\nposted=1\nposted=1\nposted=1\n");
  ASSERT_NE(events, main_) << "the events dialog was open";
  EXPECT_EQ(dialogs, 2u) << "the events dialog counts as open over the main window";
  EXPECT_EQ(open, events);
  EXPECT_EQ(front, events) << "the codes brought the dialog forward";
  EXPECT_EQ(screen, screens::kMainStatusScreen) << "and switched no screen under it";
  shell_test::PumpMessages();
  EXPECT_EQ(shell::OpenDialogCount(), 1u);

  SetForegroundWindow(driver_);
  Send("113");
  EXPECT_EQ(GetForegroundWindow(), main_);
  EXPECT_EQ(dialog_->GetCurrentScreenId(), screens::kMainStatusScreen);
}

// The extract's junctions, read once for the program.
const ExtractJunctions& TheJunctions() {
  static const ExtractJunctions junctions = ReadExtractJunctions(DEMO_OSM_PATH);
  return junctions;
}
// The junction of the extract nearest `at` and its distance in metres.
std::pair<const OsmJunction*, double> NearestJunction(Degrees at) {
  const OsmJunction* nearest = nullptr;
  double best = std::numeric_limits<double>::max();
  for (const auto& [node, junction] : TheJunctions().junctions) {
    const double metres = enginetest::Metres(at, enginetest::ToDegrees(junction.point));
    if (metres < best) {
      best = metres;
      nearest = &junction;
    }
  }
  return {nearest, best};
}
// Compass degrees from `from` to `to`.
double Bearing(Degrees from, Degrees to) {
  constexpr double kPi = 3.14159265358979;
  const double north = to.latitude - from.latitude;
  const double east = (to.longitude - from.longitude) * std::cos(from.latitude * kPi / 180.0);
  const double degrees = std::atan2(east, north) * 180.0 / kPi;
  return degrees < 0 ? degrees + 360.0 : degrees;
}
// The directions the extract's streets leave a junction in: towards the
// node before and after it on every street run through it.
std::vector<double> BranchDirections(const OsmJunction& junction) {
  std::vector<double> directions;
  const Degrees at = enginetest::ToDegrees(junction.point);
  for (const OsmStreetRun& run : TheJunctions().runs) {
    for (std::size_t i = 0; i < run.nodes.size(); ++i) {
      if (run.nodes[i] != junction.node) continue;
      if (i > 0) directions.push_back(Bearing(at, enginetest::ToDegrees(run.points[i - 1])));
      if (i + 1 < run.nodes.size()) directions.push_back(Bearing(at, enginetest::ToDegrees(run.points[i + 1])));
    }
  }
  return directions;
}
// Degrees between two compass directions: 0..180.
double Between(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}
// True when `heading` points along one of the junction's streets.
bool AlongABranch(const std::vector<double>& branches, double heading) {
  return std::any_of(branches.begin(), branches.end(),
                     [&](double branch) { return Between(branch, heading) < kBranchDegrees; });
}

// The virtual steps in virtual mode move the engine's own virtual position:
// a step forward to a junction of the extract, a turn there faces along
// another of the extract's streets at that junction, a step back moves; 124 turns
// the engine's look-around setting over and back; 128 and 200 change
// nothing.
TEST_F(MainDialogCommands, VirtualStepsAndLookAroundReachTheEngine) {
  ASSERT_NO_FATAL_FAILURE(StartInVirtualMode());
  ASSERT_TRUE(TheJunctions().error.empty()) << TheJunctions().error;
  const Place start = VirtualPlace();
  ASSERT_GE(start.heading, 0);

  Send("117");
  const Place forward = VirtualPlace();
  EXPECT_GT(enginetest::Metres(start.at, forward.at), 1.0) << "a step forward moves";
  const auto [junction, metres] = NearestJunction(forward.at);
  ASSERT_NE(junction, nullptr);
  EXPECT_LT(metres, kJunctionMetres) << "and lands at a junction of the extract";
  const std::vector<double> branches = BranchDirections(*junction);
  ASSERT_GE(branches.size(), 2u);

  // Left, then right, then right again: each turn stays at the junction and
  // faces along another of its streets.
  Place before = forward;
  for (const char* code : {"118", "119", "119"}) {
    SCOPED_TRACE(std::string("code ") + code);
    Send(code);
    const Place turned = VirtualPlace();
    EXPECT_LT(enginetest::Metres(forward.at, turned.at), 0.5) << "a turn stays at the junction";
    EXPECT_NE(turned.heading, before.heading) << "and faces another way";
    EXPECT_TRUE(AlongABranch(branches, turned.heading)) << turned.heading;
    before = turned;
  }
  const Place right = before;

  Send("120");
  const Place back = VirtualPlace();
  EXPECT_GT(enginetest::Metres(right.at, back.at), 1.0) << "a step back moves";

  const bool lookaround = EngineLookaround();
  Send("124");
  EXPECT_EQ(EngineLookaround(), !lookaround);
  Send("124");
  EXPECT_EQ(EngineLookaround(), lookaround);

  shell_test::PumpMessages();
  Transcript::Get().Take();
  const DWORD screen = dialog_->GetCurrentScreenId();
  for (const char* code : {"128", "200"}) {
    SCOPED_TRACE(code);
    Send(code);
    const Place now = VirtualPlace();
    EXPECT_LT(enginetest::Metres(back.at, now.at), 0.01);
    EXPECT_EQ(now.heading, back.heading);
    EXPECT_EQ(EngineLookaround(), lookaround);
    EXPECT_EQ(dialog_->GetCurrentScreenId(), screen);
    EXPECT_EQ(Transcript::Get().Take(), Texts{});
  }
}

}  // namespace
