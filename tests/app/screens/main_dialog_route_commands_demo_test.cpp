// The main window's destination, route, waypoint and location commands on
// the real engine on the demo map: the window made as the program makes it,
// the commands given by their ids as the menus send them, the dialogs they
// open answered by keys as a user answers them (names typed, soft keys
// pressed). What they did is read back from the engine through IGPSCore,
// from the registry, from the device's files and journal, and from what was
// said; places come from the extract (libosmium). A second process
// (command_sender) sends addresses over the window system's socket, as the
// contacts extension does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/screens/AddressWizard.h"
#include "app/screens/MainDialog.h"
#include "app/shell/CommandListener.h"
#include "app/shell/DialogMessageFilter.h"
#include "app/shell/ShellUtilities.h"
#include "platform/device/journal.h"
#include "platform/os/text.h"
#include "platform/ui/screen.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/engine/support/demo_addresses.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tests/platform/ui/dialog_test_support.h"
#include "tests/support/child_process.h"

namespace {

using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Text;
using enginetest::Utf8;
using screens_test::FilesBelow;
using screens_test::ReadFile;
using shell_test::FillByHand;
using shell_test::Texts;
using shell_test::Transcript;

const std::string kSenderPath = COMMAND_SENDER_PATH;
constexpr UINT kSenderEnded = WM_APP + 2;
// Turns a wizard run may take before the test ends it as hung.
constexpr int kMostTurns = 80;

std::u16string U16(const std::string& text) { return platform::Utf8ToUtf16(text); }

// The extract's address nodes that name their city.
const std::vector<OsmAddress>& CityAddresses() {
  static const std::vector<OsmAddress> all = [] {
    std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
    std::erase_if(addresses, [](const OsmAddress& a) { return a.city.empty() || a.street.empty(); });
    return addresses;
  }();
  return all;
}

// Plays the user of the address wizard: each turn, once what the last one
// queued is handled, looks at the newest open dialog and acts on it. The
// turns begin when a dialog opens and end when none is open.
class WizardUser {
 public:
  using Act = std::function<void(HWND dialog, int step, int phase)>;
  WizardUser() : window_(uitest::MakeWindow(&handler_)) {
    listener_ = platform::ui::AddScreenListener([this](platform::ui::ScreenEvent event, HWND, const std::u16string&) {
      if (event == platform::ui::ScreenEvent::kDialogShown && act_ && !running_) {
        running_ = true;
        PostMessageW(window_, WM_APP, 0, 0);
      }
    });
  }
  ~WizardUser() {
    platform::ui::RemoveScreenListener(listener_);
    DestroyWindow(window_);
  }
  void Play(Act act) { act_ = std::move(act); }
  bool Hung() const { return hung_; }

  static int StepOf(HWND dialog) {
    if (dialog == nullptr) return 0;
    if (GetDlgItem(dialog, screens::kMapLabelId) != nullptr) return 1;
    if (GetDlgItem(dialog, screens::kCityLabelId) != nullptr) return 2;
    if (GetDlgItem(dialog, screens::kStreetPlaceLabelId) != nullptr) return 3;
    if (GetDlgItem(dialog, screens::kNumberStreetLabelId) != nullptr) return 4;
    return 0;
  }
  static std::vector<std::u16string> Rows(HWND dialog) {
    std::vector<std::u16string> rows;
    HWND list = GetDlgItem(dialog, screens::kAddressListId);
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char16_t text[512] = {};
      SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      rows.emplace_back(text);
    }
    return rows;
  }
  // Right until row `row` is current, then Next.
  static void ChooseRow(HWND dialog, int row) {
    HWND list = GetDlgItem(dialog, screens::kAddressListId);
    const int current = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < (row - current + count) % std::max(count, 1); ++i) uitest::Press(VK_RIGHT);
    uitest::Press(VK_TSOFT1);
  }

  // Enters `a`: with `type`, the first letters of the city and street and
  // the number typed, as a user types them; else the presets stand. Then
  // the rows naming them are chosen.
  static Act Enter(const OsmAddress& a, bool type) {
    return [a, type](HWND dialog, int step, int phase) {
      const std::u16string city = U16(a.city), street = U16(a.street), number = U16(std::to_string(a.number));
      if (step == 1) {
        uitest::Press(VK_TSOFT1);
        return;
      }
      if (type && phase == 0) {
        const std::u16string typed = step == 2 ? city.substr(0, 4) : step == 3 ? street.substr(0, 5) : number;
        for (char16_t c : typed) platform::ui::InjectChar(nullptr, c);
        uitest::Press(VK_TSOFT1);
        return;
      }
      const std::vector<std::u16string> rows = Rows(dialog);
      if (rows.empty() && phase < 6) return;  // the search comes with the soft key's command
      int row = -1;
      for (std::size_t i = 0; i < rows.size() && row < 0; ++i) {
        if (step == 2 ? rows[i] == city : step == 3 ? rows[i] == street : true) row = static_cast<int>(i);
      }
      if (row < 0) {
        EndDialog(dialog, IDCANCEL);
        return;
      }
      ChooseRow(dialog, row);
    };
  }

 private:
  uitest::Handler handler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != WM_APP) return DefWindowProcW(hwnd, message, wParam, lParam);
    HWND dialog = shell::NewestOpenDialog();
    const int step = StepOf(dialog);
    if (step == 0) {
      running_ = false;
      return 0;
    }
    if (dialog != last_) {
      last_ = dialog;
      phase_ = 0;
    }
    if (++turns_ > kMostTurns) {
      hung_ = true;
      EndDialog(dialog, IDCANCEL);
    } else {
      act_(dialog, step, phase_++);
    }
    PostMessageW(hwnd, WM_APP, 0, 0);
    return 0;
  };
  Act act_;
  HWND window_;
  HWND last_ = nullptr;
  int listener_ = 0;
  int phase_ = 0;
  int turns_ = 0;
  bool running_ = false;
  bool hung_ = false;
};

class MainDialogRouteCommands : public screens_test::MainDialogKeysTest {
 protected:
  static void SetUpTestSuite() { ListenInAFolderOfItsOwn("main-dialog-route-commands"); }

  // The wizard's dialogs are left to the wizard's user.
  void Shown(platform::ui::ScreenEvent event, HWND window, const std::u16string& text) override {
    if (event == platform::ui::ScreenEvent::kDialogShown && WizardUser::StepOf(window) != 0) return;
    MainDialogKeysTest::Shown(event, window, text);
  }
  void TearDown() override {
    shell::DestroyCommandListener();
    MainDialogKeysTest::TearDown();
  }

  // The engine on the demo map, the window made as start-up makes it and its
  // first screen shown, the address databases loaded for the wizard. With
  // `receiver` the VOV stands at `at` with a fix (the engine follows routes
  // only then); without, the engine is in virtual mode there.
  void Open(Degrees at, bool receiver) {
    here_ = at;
    ASSERT_NO_FATAL_FAILURE(OpenAt(at, receiver, {.addresses = true}));
    Heard();
  }

  // A walking route from here to an address 800 to 2000 m away, made with
  // the walking-route command; its waypoints as the engine gives them.
  void MakeRoute() {
    there_ = enginetest::AddressAway(here_, 800.0, 2000.0);
    ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(there_, u"there").get()), S_OK);
    Command(32912);
    ASSERT_TRUE(RouteActive()) << Joined(Heard());
  }
  bool RouteActive() {
    VARIANT_BOOL active = VARIANT_FALSE;
    EXPECT_EQ(engine_->RouteActive(&active), S_OK);
    return active != VARIANT_FALSE;
  }
  SHORT Reversed() {
    SHORT reversed = -1;
    const Held<IRouteObject> route = Route();
    if (route != nullptr) {
      EXPECT_EQ(route->IsRouteReversed(&reversed), S_OK);
    }
    return reversed;
  }
  // Where the route as followed ends (`end`) or begins.
  Degrees End(bool end) {
    Degrees at;
    const Held<IRouteObject> route = Route();
    if (route == nullptr) return at;
    IWaypointObject* raw = nullptr;
    EXPECT_EQ(end ? route->GetRouteEnd(&raw) : route->GetRouteBeginning(&raw), S_OK);
    const Held<IWaypointObject> waypoint(raw);
    if (raw != nullptr) {
      EXPECT_EQ(raw->GetLatitude(&at.latitude), S_OK);
      EXPECT_EQ(raw->GetLongitude(&at.longitude), S_OK);
    }
    return at;
  }
  Degrees VirtualPosition() {
    ILocationObject* raw = nullptr;
    EXPECT_EQ(engine_->GetLocation(VirtualMode, &raw), S_OK);
    const Held<ILocationObject> at(raw);
    return Where(raw);
  }
  Mode CurrentMode() {
    Mode mode = GPSMode;
    EXPECT_EQ(engine_->SystemGetCurrentMode(&mode), S_OK);
    return mode;
  }
  // The engine's where-am-I in `mode`: house number, street, city, state.
  struct WhereAmI {
    bool valid = false;
    Degrees at;
    std::u16string number, street, city, state;
  };
  WhereAmI AskWhereAmI(Mode mode) {
    IWhereAmIObject* raw = nullptr;
    EXPECT_EQ(engine_->WhereAmI(mode, &raw), S_OK);
    const Held<IWhereAmIObject> answer(raw);
    WhereAmI where;
    if (raw == nullptr) return where;
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(raw->IsValid(&valid), S_OK);
    where.valid = valid != VARIANT_FALSE;
    EXPECT_EQ(raw->GetLatitude(&where.at.latitude), S_OK);
    EXPECT_EQ(raw->GetLongitude(&where.at.longitude), S_OK);
    where.number = Text(raw, &IWhereAmIObject::GetHouseNumber);
    where.street = Text(raw, &IWhereAmIObject::GetStreetName);
    where.city = Text(raw, &IWhereAmIObject::GetCity);
    where.state = Text(raw, &IWhereAmIObject::GetStateProvince);
    return where;
  }

  // The sender run with `arguments` while this thread handles the windows'
  // messages (the wizard's dialogs among them).
  testing_support::CommandResult RunSender(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kSenderPath);
    testing_support::CommandResult result;
    bool ended = false;
    HWND self = uitest::MakeWindow(&senderHandler_);
    ended_ = &ended;
    std::thread runner([&] {
      result = testing_support::RunCommand(arguments);
      PostMessageW(self, kSenderEnded, 0, 0);
    });
    MSG message{};
    while (!ended && GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    runner.join();
    DestroyWindow(self);
    return result;
  }

  Degrees here_;
  Degrees there_;

 private:
  uitest::Handler senderHandler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != kSenderEnded) return DefWindowProcW(hwnd, message, wParam, lParam);
    *ended_ = true;
    return 0;
  };
  bool* ended_ = nullptr;
};

// Destination guidance: said at once and every 12 s; any key released
// silences it while the timer goes on, route information (key '3') asks for
// it again, and closing the route stops it. The sentence is the catalogue's
// filled with the engine's own distance and heading to the destination.
TEST_F(MainDialogRouteCommands, DestinationGuidanceEveryTwelveSecondsUntilTheRouteCloses) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), true));
  ASSERT_NO_FATAL_FAILURE(MakeRoute());
  IDestinationObject* raw = nullptr;
  ASSERT_EQ(engine_->DestinationGet(&raw), S_OK);
  const Held<IDestinationObject> destination(raw);
  ILocationObject* rawAt = nullptr;
  ASSERT_EQ(raw->GetLocation(&rawAt), S_OK);
  const Held<ILocationObject> at(rawAt);
  BSTR distance = nullptr;
  ASSERT_EQ(engine_->GetDistanceAndHeading(GPSMode, rawAt, &distance), S_OK);
  std::u16string name = Stored(u"LastDestinationDescription");
  if (name == u"<none>" || name.empty()) name = Text(rawAt, &ILocationObject::GetName);
  const std::u16string sentence = FillByHand(T(321), {enginetest::Take(distance), name});
  const auto said = [&] {
    const Texts texts = Heard();
    return std::count(texts.begin(), texts.end(), sentence);
  };
  const auto hold = [&](UINT key) {
    const DWORD down = GetTickCount();
    platform::ui::InjectKey(main_, key, true, down);
    clock_.Advance(100);
    platform::ui::InjectKey(main_, key, false, down + 100);
    shell_test::PumpMessages();
  };

  Heard();
  PostMessageW(main_, WM_COMMAND, 32914, 0);
  shell_test::PumpMessages();
  EXPECT_EQ(said(), 1) << "said at once";
  EXPECT_FALSE(RouteActive()) << "guidance takes the route's place";
  Pass(11500);
  EXPECT_EQ(said(), 0);
  Pass(500);
  EXPECT_EQ(said(), 1);
  Pass(24000);
  EXPECT_EQ(said(), 2);
  hold('5');
  Pass(12000);
  EXPECT_EQ(said(), 0) << "a key silences it";
  hold('3');
  Pass(12000);
  EXPECT_EQ(said(), 2) << "route information without a route, then the timer";
  Command(32879);
  Pass(60000);
  EXPECT_EQ(said(), 0) << "closing stops it";
}

// Typed route names: a name that would leave the map folder, or that its
// file system cannot take, is refused with its own text and nothing is
// written anywhere on the device; the others are saved there as "<name>.RTE".
TEST_F(MainDialogRouteCommands, TypedRouteNamesStayInsideTheMapFolder) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), true));
  ASSERT_NO_FATAL_FAILURE(MakeRoute());
  const std::string maps = root_ + "/Storage Card/Maps";
  const struct {
    const char* what;
    std::u16string name;
    bool typed;  // else the remembered name, taken with OK
    bool saved;
  } kCases[] = {
      {"empty", u"", true, false},
      {"dot dot", u"..", true, false},
      {"dot", u".", true, false},
      {"slash", u"a/b", true, false},
      {"backslash", u"a\\b", true, false},
      {"climbing", u"..\\..\\up", true, false},
      {"control character", u"a\tb", false, false},
      {"300 characters", std::u16string(300, u'r'), true, false},
      {"umlaut", u"T\u00fcr 2", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::set<std::string> before = FilesBelow(root_);
    if (c.typed) {
      answers_ = {Type(c.name)};
    } else {
      ASSERT_TRUE(shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, u"LastSavedRouteFileName",
                                        c.name.c_str()));
      answers_ = {Ok()};
    }
    notes_.clear();
    Heard();
    Command(32870);
    EXPECT_EQ(notes_.size(), 1u) << "the name was asked, nothing else";
    std::set<std::string> added;
    for (const std::string& file : FilesBelow(root_)) {
      if (!before.contains(file) && file.find("device-journal") == std::string::npos) added.insert(file);
    }
    const Texts said = Heard();
    if (c.saved) {
      const std::string file = "Storage Card/Maps/" + Utf8(c.name) + ".RTE";
      EXPECT_EQ(added, std::set<std::string>{file});
      EXPECT_TRUE(Has(said, T(418))) << Joined(said);
      std::filesystem::remove(root_ + "/" + file);
    } else {
      EXPECT_EQ(added, std::set<std::string>{});
      EXPECT_TRUE(Has(said, T(591))) << Joined(said);
      EXPECT_FALSE(Has(said, T(418)));
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(maps));
}

// Saving over a route of the same name asks first: No keeps the old file
// byte for byte, Yes replaces it with the route, which loads back as it was.
TEST_F(MainDialogRouteCommands, SavingOverARouteAsksFirst) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), true));
  ASSERT_NO_FATAL_FAILURE(MakeRoute());
  const std::string file = root_ + "/Storage Card/Maps/walk.RTE";
  const std::string old = "not a route, written before\n";
  { std::ofstream(file, std::ios::binary) << old; }

  yes_ = false;
  answers_ = {Type(u"walk")};
  notes_.clear();
  Command(32870);
  EXPECT_EQ(notes_.size(), 2u);
  ASSERT_GE(notes_.size(), 2u);
  EXPECT_EQ(notes_[1], "box " + Utf8(T(331)) + ": " + Utf8(FillByHand(T(330), {u"walk"})));
  EXPECT_EQ(ReadFile(file), old);
  EXPECT_FALSE(Has(Heard(), T(418)));

  yes_ = true;
  answers_ = {Type(u"walk")};
  notes_.clear();
  Command(32870);
  EXPECT_EQ(notes_.size(), 2u);
  EXPECT_TRUE(Has(Heard(), T(418)));
  EXPECT_NE(ReadFile(file), old);
  const std::vector<Degrees> saved = Waypoints();
  ASSERT_EQ(engine_->RouteClose(), S_OK);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  ASSERT_EQ(engine_->RouteLoad(com::NewBstr(u"\\Storage Card\\Maps\\walk.RTE"), &loaded), S_OK);
  ASSERT_EQ(loaded, VARIANT_TRUE);
  const std::vector<Degrees> back = Waypoints();
  ASSERT_EQ(back.size(), saved.size());
  for (std::size_t i = 0; i < back.size(); ++i) EXPECT_LT(enginetest::Metres(back[i], saved[i]), 1.0) << i;
}

// Reversing twice gives the first route back; once, the route is followed
// the other way, from its end back to its beginning. A waypoint cannot be added to the reversed route (text 562,
// the route unchanged).
TEST_F(MainDialogRouteCommands, ReverseTwiceGivesTheRouteBack) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), true));
  ASSERT_NO_FATAL_FAILURE(MakeRoute());
  const std::vector<Degrees> first = Waypoints();
  ASSERT_GE(first.size(), 3u);
  Heard();

  Command(32873);
  EXPECT_TRUE(Has(Heard(), T(77)));
  EXPECT_EQ(Reversed(), 1);
  EXPECT_LT(enginetest::Metres(End(true), first.front()), 1.0) << "the way back ends where the route began";
  EXPECT_LT(enginetest::Metres(End(false), first.back()), 1.0);

  for (const UINT command : {32996u, 32997u}) {
    SCOPED_TRACE(command);
    notes_.clear();
    Command(command);
    const Texts said = Heard();
    EXPECT_TRUE(Has(said, T(562))) << Joined(said);
    EXPECT_EQ(notes_, std::vector<std::string>{}) << "nothing asked";
    EXPECT_EQ(Waypoints().size(), first.size());
  }

  Command(32873);
  EXPECT_EQ(Reversed(), 0);
  EXPECT_LT(enginetest::Metres(End(true), first.back()), 1.0);
  const std::vector<Degrees> again = Waypoints();
  ASSERT_EQ(again.size(), first.size());
  for (std::size_t i = 0; i < again.size(); ++i) EXPECT_LT(enginetest::Metres(again[i], first[i]), 1.0) << i;
}

// Recalculated from a position well off the route, the route
// begins where the user now is and still ends at the destination.
TEST_F(MainDialogRouteCommands, RecalculationStartsFromAPointOffTheRoute) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), true));
  ASSERT_NO_FATAL_FAILURE(MakeRoute());
  const std::vector<Degrees> before = Waypoints();
  ASSERT_GE(before.size(), 2u);
  // An address far from every waypoint of the route.
  Degrees off{};
  bool found = false;
  for (const Degrees& at : enginetest::DemoAddresses()) {
    const bool far = std::all_of(before.begin(), before.end(),
                                 [&](const Degrees& w) { return enginetest::Metres(w, at) > 300.0; });
    if (far && enginetest::Metres(at, there_) < 2500.0) {
      off = at;
      found = true;
      break;
    }
  }
  ASSERT_TRUE(found);
  ASSERT_EQ(engine_->GPSForceLocation(NewLocation(off).get(), -1), S_OK);
  const Degrees standing = off;

  Command(32874);
  const std::vector<Degrees> after = Waypoints();
  ASSERT_GE(after.size(), 2u);
  EXPECT_LT(enginetest::Metres(after.front(), standing), 60.0) << "the route begins where the user stands";
  EXPECT_GT(enginetest::Metres(after.front(), before.front()), 250.0);
  EXPECT_LT(enginetest::Metres(after.back(), before.back()), 30.0) << "and still ends at the destination";
}

// Manual waypoints at the intersection screen's place: the first is added
// without asking for a turn; Cancel at any question after that adds none.
TEST_F(MainDialogRouteCommands, ManualWaypointsAndTheirCancel) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), false));
  Command(32995);
  ASSERT_NE(Route(), nullptr) << "a new empty route is open (in virtual mode it is not followed)";
  ASSERT_EQ(Waypoints().size(), 0u);
  dialog_->ShowScreen(screens::kIntersectionDetailsScreen, 0);
  Pass(1000);
  Heard();

  answers_ = {Type(u"corner"), Type(u"the first")};
  notes_.clear();
  Command(32999);
  EXPECT_EQ(notes_.size(), 2u) << "name and description, no turn for the first";
  EXPECT_TRUE(Has(Heard(), T(565)));
  ASSERT_EQ(Waypoints().size(), 1u);

  // Step on and turn, so that the engine knows a heading and asks the turn.
  Command(32937);
  Command(32939);
  dialog_->ShowScreen(screens::kIntersectionDetailsScreen, 0);
  Pass(1000);
  const struct {
    const char* what;
    std::vector<std::function<void(HWND)>> answers;
    std::size_t asked;
  } kCancels[] = {
      {"name", {Cancel()}, 1},
      {"turn", {Type(u"second"), Cancel()}, 2},
      {"description", {Type(u"second"), Ok(), Cancel()}, 3},
  };
  for (const auto& c : kCancels) {
    SCOPED_TRACE(c.what);
    answers_ = c.answers;
    notes_.clear();
    Command(32999);
    EXPECT_EQ(notes_.size(), c.asked);
    EXPECT_EQ(Waypoints().size(), 1u);
    EXPECT_FALSE(Has(Heard(), T(564)));
  }
  answers_ = {Type(u"second"), Ok(), Type(u"")};
  Command(32999);
  EXPECT_TRUE(Has(Heard(), T(564)));
  EXPECT_EQ(Waypoints().size(), 2u);
}

// A new empty route leaves no last destination behind: the three stored
// values are gone, so none is offered or restored at the next start.
TEST_F(MainDialogRouteCommands, ANewEmptyRouteClearsTheLastDestination) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), true));
  ASSERT_NO_FATAL_FAILURE(MakeRoute());
  ASSERT_TRUE(shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, u"LastDestinationDescription",
                                    u"there"));
  dialog_->GetCoreSession().SetLastDestination();
  ASSERT_NE(Stored(u"LastDestinationLatitude"), u"<none>");
  Heard();

  Command(32995);
  EXPECT_TRUE(Has(Heard(), T(559)));
  for (const char16_t* value :
       {u"LastDestinationDescription", u"LastDestinationLatitude", u"LastDestinationLongitude"}) {
    EXPECT_EQ(Stored(value), u"<none>") << Utf8(value);
  }
  EXPECT_NE(Route(), nullptr);
  EXPECT_EQ(Waypoints().size(), 0u);
}

// The location sent as a text message: the journal holds the engine's own
// where-am-I at the VOV position with its coordinates, within 160
// characters, Turkish letters by their plain partners.
TEST_F(MainDialogRouteCommands, TheLocationMessageInTheJournal) {
  // An address whose street has a letter the message writes plainly.
  const OsmAddress* chosen = nullptr;
  for (const OsmAddress& a : CityAddresses()) {
    if (a.street.find("\xc3\xbc") != std::string::npos || a.street.find("\xc3\xb6") != std::string::npos) {
      chosen = &a;
      break;
    }
  }
  ASSERT_NE(chosen, nullptr);
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::ToDegrees(chosen->point), true));
  const WhereAmI where = AskWhereAmI(GPSMode);
  ASSERT_TRUE(where.valid);

  answers_ = {Type(u"+49 395 555")};
  Command(33000);
  const std::vector<platform::device::JournalRecord> sent = platform::device::ReadJournal("sms");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Get("to"), "+49 395 555");
  EXPECT_EQ(sent[0].Get("result"), "sent");

  char degrees[64];
  std::snprintf(degrees, sizeof degrees, "%f", where.at.latitude);
  const std::u16string latitude = U16(degrees);
  std::snprintf(degrees, sizeof degrees, "%f", where.at.longitude);
  const std::u16string longitude = U16(degrees);
  std::u16string expected = u"(" + FillByHand(T(577), {latitude, longitude}) + u") " +
                            FillByHand(T(130), {where.number, where.street}) + u", " + where.city + u", " +
                            where.state;
  // Turkish letters as the message writes them; the demo's own are u and o.
  const std::map<char16_t, char16_t> plain = {{u'\u011e', u'G'}, {u'\u011f', u'g'}, {u'\u015e', u'S'},
                                              {u'\u015f', u's'}, {u'\u0131', u'i'}, {u'\u0130', u'I'},
                                              {u'\u00f6', u'o'}, {u'\u00d6', u'O'}, {u'\u00fc', u'u'},
                                              {u'\u00dc', u'U'}, {u'\u00e7', u'c'}, {u'\u00c7', u'C'}};
  for (char16_t& c : expected) {
    if (plain.contains(c)) c = plain.at(c);
  }
  ASSERT_LE(expected.size(), 160u);
  EXPECT_EQ(sent[0].Get("text"), Utf8(expected));
  EXPECT_EQ(sent[0].Get("text").find("\xc3\xbc"), std::string::npos);
  EXPECT_EQ(sent[0].Get("text").find("\xc3\xb6"), std::string::npos);
}

// The message's cut: 160 UTF-16 units at most, never half a character.
TEST(LocationMessageText, CutsAtACharacterBoundary) {
  const std::u16string pair = u"\U0001F600";
  const struct {
    const char* what;
    std::u16string message;
    std::u16string sent;
  } kCases[] = {
      {"short", u"(lat 1, lon 2) Ring", u"(lat 1, lon 2) Ring"},
      {"exactly 160", std::u16string(160, u'a'), std::u16string(160, u'a')},
      {"long", std::u16string(300, u'a'), std::u16string(160, u'a')},
      {"pair across the cut", std::u16string(159, u'a') + pair + u"b", std::u16string(159, u'a')},
      {"pair before the cut", std::u16string(158, u'a') + pair + u"b", std::u16string(158, u'a') + pair},
      {"Turkish", u"\u011e\u011f\u015e\u015f\u0131\u0130\u00f6\u00d6\u00fc\u00dc\u00e7\u00c7",
       u"GgSsiIoOuUcC"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(screens::LocationMessageText(c.message), c.sent) << c.what;
  }
}

// Destination and virtual position from the current VOV position: the
// engine's destination (or virtual position) is where the receiver stands,
// and the stored description is the engine's where-am-I there.
TEST_F(MainDialogRouteCommands, DestinationAndVirtualPositionFromTheCurrentPosition) {
  const Degrees at = enginetest::DemoAddresses()[enginetest::DemoAddresses().size() / 2];
  ASSERT_NO_FATAL_FAILURE(Open(at, true));
  const WhereAmI where = AskWhereAmI(GPSMode);

  Command(32853);
  EXPECT_TRUE(Has(Heard(), T(74)));
  Degrees destination;
  ASSERT_TRUE(Destination(destination));
  EXPECT_LT(enginetest::Metres(destination, at), 1.0);
  const std::u16string number = where.number.empty() ? T(220) : where.number;
  EXPECT_EQ(Stored(u"LastDestinationDescription"), number + u" " + where.street + u", " + where.city);
  EXPECT_NE(Stored(u"LastDestinationLatitude"), u"<none>");

  Command(32854);
  EXPECT_EQ(CurrentMode(), VirtualMode);
  EXPECT_LT(enginetest::Metres(VirtualPosition(), at), 25.0);
  const Texts said = Heard();
  EXPECT_TRUE(Has(said, T(352))) << Joined(said);
  EXPECT_EQ(dialog_->GetCurrentScreenId(), screens::kMainStatusScreen);
}

// Destination and virtual position from addresses of the extract entered
// in the wizard by keys, and sent by a second process over the socket
// (dwData 0 sets the destination, 1 the virtual position).
TEST_F(MainDialogRouteCommands, AddressesFromTheWizardAndFromAnotherProcess) {
  const std::vector<OsmAddress>& addresses = CityAddresses();
  ASSERT_GT(addresses.size(), 40u);
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), false));
  // The demo has one map; it becomes the default map.
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  ASSERT_EQ(engine_->AddressFindMapsForCitySearch(com::NewBstr(u""), &list, &count), S_OK);
  const std::vector<std::string> maps = enginetest::ListTexts(&list);
  ASSERT_EQ(maps.size(), 1u);
  const std::u16string map = U16(maps.front());
  ASSERT_TRUE(shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, u"DefaultMap", map.c_str()));
  ASSERT_TRUE(shell::CreateCommandListener(*dialog_));

  struct Case {
    const char* how;
    const OsmAddress& address;
  };
  const Case kCases[] = {
      {"wizard destination", addresses[addresses.size() / 5]},
      {"wizard virtual position", addresses[addresses.size() / 3]},
      {"sent destination", addresses[addresses.size() / 2]},
      {"sent virtual position", addresses[2 * addresses.size() / 3]},
  };
  for (const Case& c : kCases) {
    const OsmAddress& a = c.address;
    SCOPED_TRACE(std::string(c.how) + ": " + std::to_string(a.number) + " " + a.street + ", " + a.city);
    const std::string how = c.how;
    const bool destination = how.find("destination") != std::string::npos;
    const bool sent = how.starts_with("sent");
    ASSERT_EQ(engine_->DestinationClear(), S_OK);
    ASSERT_EQ(engine_->SystemSetCurrentMode(GPSMode), S_OK);
    WizardUser user;
    user.Play(WizardUser::Enter(a, !sent));
    if (sent) {
      const auto run = RunSender({"copy", destination ? "0" : "1", "address",
                                  std::to_string(a.number) + " " + a.street, a.city});
      EXPECT_EQ(run.output, "found=1\nsent=1 answer=1\n");
      shell_test::PumpMessages();
      Pass(2000);
    } else {
      Command(destination ? 32847 : 32848);
    }
    EXPECT_FALSE(user.Hung());
    const Degrees node = enginetest::ToDegrees(a.point);
    if (destination) {
      Degrees set;
      ASSERT_TRUE(Destination(set));
      EXPECT_LT(enginetest::Metres(set, node), 300.0);
      EXPECT_EQ(Utf8(Stored(u"LastDestinationDescription")),
                std::to_string(a.number) + " " + a.street + ", " + a.city);
    } else {
      EXPECT_EQ(CurrentMode(), VirtualMode);
      EXPECT_LT(enginetest::Metres(VirtualPosition(), node), 300.0);
      EXPECT_EQ(Utf8(AskWhereAmI(VirtualMode).street), a.street);
    }
  }
}

}  // namespace
