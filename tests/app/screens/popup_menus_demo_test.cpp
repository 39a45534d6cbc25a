// The popup menus over the real engine on the demo map, started as the
// engine's own tests start it: every menu as the screen reader hears it when
// nothing is going on; the greyed items in states the test makes on the
// engine (a fix or none, a route followed, open or none, VOV or virtual mode,
// a trace replayed, paused or not, a point of interest with and without its
// web address, e-mail address and telephone number); the state words as the
// registry and the engine's settings change; the chosen command at the
// window; the Escape that closes a menu on the virtual clock; and an engine
// call that fails as a menu opens.
//
// The menus are read the way a blind user reads them: the window system says
// what the reader says of each item ("Walking route to (no destination), 1 of
// 4", "..., unavailable" for a greyed one), and the test walks every item
// with Down before it closes the menu with Escape.
#include "app/screens/PopupMenus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/KeyMapper.h"
#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/quiet_session_window.h"
#include "tests/engine/support/demo_addresses.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace enginetest {
namespace {

using screens::MenuItemRecord;

// One item as the menus must hold it: its command, its catalogue text and the
// catalogue text of its state word (0 for none) when nothing is going on.
struct WantedItem {
  DWORD command;
  DWORD text;
  DWORD word = 0;
};

// A menu: its table and its items in order, and which of them are greyed
// when nothing is going on, one mark an item: '+' enabled, '-' greyed.
struct WantedMenu {
  const char* name;
  MenuItemRecord* table;
  const char* idle;
  std::vector<WantedItem> items;
};

// clang-format off
const WantedMenu kAddress{"address", screens::g_AddressMenu, "+++-",
    {{32847, 7}, {32848, 8}, {32849, 9}, {32997, 561}}};
const WantedMenu kCurrentPosition{"current position", screens::g_CurrentPositionMenu, "+++-",
    {{32853, 7}, {32854, 8}, {32855, 9}, {32996, 561}}};
const WantedMenu kCoordinates{"coordinates", screens::g_CoordinatesMenu, "+++-",
    {{32957, 7}, {32958, 8}, {32959, 9}, {32998, 561}}};
const WantedMenu kNewRoute{"new route", screens::g_NewRouteMenu, "++",
    {{32858, 11}, {32995, 14}}};
const WantedMenu kRouteFunctions{"route functions", screens::g_RouteFunctionsMenu, "+-+---++-+",
    {{32994, 558}, {32819, 238}, {32869, 12}, {32870, 13}, {32873, 18}, {32874, 16}, {32875, 17, 137},
     {32876, 19, 415}, {32879, 20}, {32961, 399}}};
const WantedMenu kRouteToDestination{"route to destination", screens::g_RouteToDestinationMenu, "+++",
    {{32888, 22}, {32859, 21}, {32864, 361}}};
const WantedMenu kNewDestination{"new destination", screens::g_NewDestinationMenu, "++++",
    {{32992, 553}, {32993, 554}, {32885, 362}, {32957, 360}}};
const WantedMenu kRouteStart{"route start", screens::g_RouteStartMenu, "+++",
    {{32848, 363}, {32885, 362}, {32958, 360}}};
const WantedMenu kSearchFunctions{"search functions", screens::g_SearchFunctionsMenu, "++",
    {{32885, 197}, {32886, 377}}};
const WantedMenu kRecording{"recording and replay", screens::g_RecordingMenu, "++--",
    {{32985, 548}, {32981, 531, 138}, {32986, 544}, {32987, 545}}};
const WantedMenu kModes{"modes", screens::g_ModesMenu, "+++++",
    {{32891, 42, 136}, {32919, 43, 138}, {32935, 295, 138}, {32980, 528, 530}, {32988, 534}}};
const WantedMenu kSubject{"subject", screens::g_SubjectMenu, "++",
    {{32901, 52}, {32903, 53}}};
const WantedMenu kWhereAmISubject{"where-am-I subject", screens::g_WhereAmISubjectMenu, "++-",
    {{32901, 52}, {32903, 53}, {32887, 39}}};
const WantedMenu kDestinationSet{"destination set", screens::g_DestinationSetMenu, "++++",
    {{32912, 62, 419}, {32913, 63, 419}, {32914, 64, 419}, {32915, 65}}};
const WantedMenu kVirtuallyExplore{"virtually explore", screens::g_VirtuallyExploreMenu, "-----",
    {{32937, 334}, {32938, 335}, {32939, 336}, {32940, 337}, {32887, 39}}};
const WantedMenu kUserLocations{"user locations", screens::g_UserLocationsMenu, "++-++",
    {{32990, 553}, {32991, 554}, {32916, 236}, {32943, 360}, {32950, 371}}};
const WantedMenu kUserFavorites{"user favorites", screens::g_UserFavoritesMenu, "++",
    {{32950, 371}, {32954, 375}}};
const WantedMenu kUserPoint{"user point of interest", screens::g_UserPointMenu, "+++-+",
    {{32952, 373}, {32901, 52}, {32903, 53}, {32999, 561}, {32953, 374}}};
const WantedMenu kRouteFile{"route file", screens::g_RouteFileMenu, "++",
    {{32955, 376}, {32956, 374}}};
const WantedMenu kTraceFile{"trace file", screens::g_TraceFileMenu, "++++",
    {{32984, 535}, {32989, 549}, {32982, 376}, {32983, 374}}};
const WantedMenu kWebAddress{"web address", screens::g_WebAddressMenu, "+-",
    {{32976, 518}, {32975, 516}}};
const WantedMenu kEmail{"e-mail", screens::g_EmailMenu, "+-",
    {{32978, 518}, {32977, 517}}};
const WantedMenu kTelephone{"telephone", screens::g_TelephoneMenu, "+-",
    {{32979, 518}, {32934, 286}}};
// clang-format on

const std::vector<const WantedMenu*> kAllMenus = {
    &kAddress,     &kCurrentPosition, &kCoordinates,     &kNewRoute,         &kRouteFunctions, &kRouteToDestination,
    &kNewDestination, &kRouteStart,   &kSearchFunctions, &kRecording,        &kModes,          &kSubject,
    &kWhereAmISubject, &kDestinationSet, &kVirtuallyExplore, &kUserLocations, &kUserFavorites, &kUserPoint,
    &kRouteFile,   &kTraceFile,       &kWebAddress,      &kEmail,            &kTelephone};

class PopupMenusOnTheDemoMap : public DemoMapsTest {
 protected:
  void SetUp() override {
    DemoMapsTest::SetUp();
    // The reader's folder with its decompressor and the program's catalogue.
    ASSERT_NO_FATAL_FAILURE(shell_test::InstallReaderFolder(root_, {"OLVDynUtils.dll.so"}));
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
    // The value objects the session makes come from the engine's library.
    Register(VOV_LIBRARY_PATH);
    window_ = uitest::MakeWindow(&handler_);
    ASSERT_NE(window_, nullptr);
    SetFocus(window_);
  }
  void TearDown() override {
    context_.reset();
    session_.reset();
    DestroyWindow(window_);
    uitest::Drain();
    DemoMapsTest::TearDown();
  }

  // The engine on the demo map with the demo walk as its receiver's trace
  // (replayed only when a test turns polling on), handed to a new session;
  // the engine counts any position as a fix. The settings whose words the
  // menus show start known: all waypoints and no forced sequential
  // following in both modes, look-around off.
  void StartSession() {
    std::ifstream walk(DEMO_WALK_PATH, std::ios::binary);
    WriteHostFile("walk.trc", std::string(std::istreambuf_iterator<char>(walk), {}));
    ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.trace = u"\\walk.trc"}));
    ASSERT_EQ(engine_->SystemSetTestMode(VARIANT_TRUE), S_OK);
    session_.emplace(catalog_, sessionWindow_);
    session_->AttachStartedCore(engine_.get());
    context_.emplace(catalog_, *session_);
    for (Mode mode : {GPSMode, VirtualMode}) {
      ASSERT_NO_FATAL_FAILURE(SetRouteSettings(mode, [](IRouteSettingsObject* settings) {
        EXPECT_EQ(settings->SetWaypointMode(WaypointModeAll), S_OK);
        EXPECT_EQ(settings->SetForceSequentialRouteFollowingOn(VARIANT_FALSE), S_OK);
      }));
    }
    session_->SetLookaroundEnabled(false);
  }

  void SetRouteSettings(Mode mode, const std::function<void(IRouteSettingsObject*)>& change) {
    IRouteSettingsObject* made = nullptr;
    ASSERT_EQ(engine_->RouteGetSettings(mode, &made), S_OK);
    ASSERT_NE(made, nullptr);
    const Held<IRouteSettingsObject> settings(made);
    change(made);
    ASSERT_EQ(engine_->RouteSetSettings(mode, made), S_OK);
  }

  // What the engine says of the state the menus read.
  GPSQuality FixQuality() {
    IGPSObject* made = nullptr;
    EXPECT_EQ(engine_->GPSGet(&made), S_OK);
    const Held<IGPSObject> gps(made);
    GPSQuality quality = GPSQualityInertial;
    if (made != nullptr) {
      EXPECT_EQ(made->GetFixQuality(&quality), S_OK);
    }
    return quality;
  }
  bool Following() {
    VARIANT_BOOL active = VARIANT_FALSE;
    EXPECT_EQ(engine_->RouteActive(&active), S_OK);
    return active != VARIANT_FALSE;
  }

  // The receiver puts the user at the extract's first address, and the
  // session makes a walking route in VOV mode from there to the first
  // address 400 m to 1200 m away.
  bool WalkingRouteFromTheFirstAddress() {
    const Degrees from = FirstAddress();
    EXPECT_EQ(engine_->GPSForceLocation(NewLocation(from).get(), -1), S_OK);
    EXPECT_EQ(engine_->DestinationSetByLocation(NewLocation(AddressAway(from, 400.0, 1200.0), u"there").get()), S_OK);
    return session_->CreateRoute(RouteTypePedestrian);
  }
  static Degrees FirstAddress() { return DemoAddresses().front(); }

  // A user point of interest made by the engine, with the fields given.
  Held<IPOIObject> Point(std::u16string_view web, std::u16string_view email, std::u16string_view telephone) {
    IPOIObject* made = nullptr;
    EXPECT_EQ(engine_->POICreateUser(NewLocation(FirstAddress()).get(), &made), S_OK);
    Held<IPOIObject> point(made);
    if (made == nullptr) return point;
    SetText(made, &IPOIObject::SetWebAddress, web);
    SetText(made, &IPOIObject::SetEmail, email);
    SetText(made, &IPOIObject::SetPhoneNumber, telephone);
    return point;
  }

  // The receiver says it has no fix: a void position sentence. The engine
  // tells "no fix" (quality 1) from "no receiver" (0) only once the receiver
  // has been heard.
  void ReceiverLosesItsFix() {
    const std::string body = "GPRMC,120500.000,V,5333.420,N,01315.669,E,0.00,0.00,100216,,";
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    com::Bstr sentence;
    ASSERT_TRUE(sentence.Assign(platform::Utf8ToUtf16("$" + body + tail)));
    ASSERT_EQ(engine_->GPSExternalNmeaDataUpdate(sentence), S_OK);
  }

  // Shows the menu; the reader walks its items with Down and Escape closes
  // it. What the reader said of the menu and each item, in order.
  std::vector<std::string> Hear(const WantedMenu& menu) {
    uitest::Recorder heard;
    {
      uitest::Driver driver;
      for (std::size_t i = 1; i < menu.items.size(); ++i) driver.Keys({VK_DOWN});
      driver.Keys({VK_ESCAPE}).Start();
      EXPECT_TRUE(screens::ShowPopupMenu(*context_, menu.table, window_)) << menu.name;
      EXPECT_TRUE(driver.Done()) << menu.name;
    }
    std::vector<std::string> said;
    for (const std::string& line : heard.Lines()) {
      if (line.rfind("menu: ", 0) == 0 || line.rfind("item: ", 0) == 0) said.push_back(line);
    }
    return said;
  }

  // What the reader must say of the menu: each item's catalogue text and
  // state word (`words` replaces the idle ones by command), its place, and
  // whether it is greyed by `marks`.
  std::vector<std::string> Expected(const WantedMenu& menu, const std::string& marks,
                                    const std::vector<std::pair<DWORD, std::u16string>>& words = {},
                                    const std::vector<std::pair<DWORD, DWORD>>& texts = {}) {
    const std::size_t count = menu.items.size();
    std::vector<std::string> said = {"menu: Menu, " + std::to_string(count) + " items"};
    for (std::size_t i = 0; i < count; ++i) {
      const WantedItem& item = menu.items[i];
      DWORD textId = item.text;
      for (const auto& [command, id] : texts) {
        if (command == item.command) textId = id;
      }
      std::u16string text = catalog_.GetText(textId);
      std::u16string word = item.word != 0 ? catalog_.GetText(item.word) : u"";
      for (const auto& [command, given] : words) {
        if (command == item.command) word = given;
      }
      std::string line = "item: " + Utf8(text + word) + ", " + std::to_string(i + 1) + " of " + std::to_string(count);
      if (i < marks.size() && marks[i] == '-') line += ", unavailable";
      said.push_back(line);
    }
    return said;
  }

  // The table as it stands: commands and text ids in order (`texts`
  // replaces the idle ones by command), the flags as marks; and the
  // terminating record is all zero.
  static void ExpectRecords(const WantedMenu& menu, const std::string& marks,
                            const std::vector<std::pair<DWORD, DWORD>>& texts = {}) {
    std::size_t n = 0;
    for (; n < menu.items.size(); ++n) {
      const MenuItemRecord& record = menu.table[n];
      ASSERT_EQ(record.dwCommand, menu.items[n].command) << menu.name << " item " << n;
      DWORD textId = menu.items[n].text;
      for (const auto& [command, id] : texts) {
        if (command == record.dwCommand) textId = id;
      }
      EXPECT_EQ(record.dwTextId, textId) << menu.name << " item " << n;
      EXPECT_EQ(record.dwFlags, marks[n] == '-' ? MF_GRAYED : MF_ENABLED) << menu.name << " item " << n;
    }
    const MenuItemRecord& end = menu.table[n];
    EXPECT_TRUE(end.dwCommand == 0 && end.dwFlags == 0 && end.dwTextId == 0 && end.pfnAppendText == nullptr)
        << menu.name << " ends after " << n << " items";
  }

  std::vector<WPARAM> commands_;
  std::vector<DWORD> keyActions_;
  shell::CKeyMapper mapper_;
  uitest::Handler handler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_COMMAND) {
      commands_.push_back(LOWORD(wParam));
      return 0;
    }
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
      if (const DWORD action = mapper_.MapKey(hwnd, message, wParam, lParam); action != 0) keyActions_.push_back(action);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window_ = nullptr;
  shell::CStringCatalog catalog_;
  shell_test::QuietSessionWindow sessionWindow_;
  std::optional<shell::CCoreSession> session_;
  std::optional<screens::CPopupMenuContext> context_;
};

// With nothing going on (no fix, no route, VOV mode, no replay, no point of
// interest shown) every menu holds its items in order, each read with its
// text and state word, and greys exactly what cannot act then.
TEST_F(PopupMenusOnTheDemoMap, EveryMenuHoldsItsItemsAsTheReaderHearsThem) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_EQ(FixQuality(), GPSQualityNoGPS);
  ASSERT_FALSE(Following());
  for (const WantedMenu* menu : kAllMenus) {
    SCOPED_TRACE(menu->name);
    ASSERT_EQ(std::string(menu->idle).size(), menu->items.size());
    EXPECT_EQ(Hear(*menu), Expected(*menu, menu->idle));
    ExpectRecords(*menu, menu->idle);
  }
}

// The greying rules over states made on the engine, each state built from
// the one before. Every menu an item of which has a rule is read whole.
TEST_F(PopupMenusOnTheDemoMap, ItemsAreGreyedInTheStatesWhereTheyCannotAct) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_GE(DemoAddresses().size(), 2u);
  using Session = shell::CCoreSession;
  enum class Route { kNone, kOpen, kFollowed };
  struct State {
    const char* name;
    std::function<void()> make;
    // What the engine and the session must then say.
    bool fix;
    Route route;
    Mode mode;
    DWORD replay;
    // The marks, one an item, of: route functions, user locations,
    // recording and replay, virtually explore, where-am-I subject, web
    // address, e-mail, telephone, address, current position, coordinates,
    // user point of interest; and the text of pause/resume replay.
    std::vector<std::string> marks;
    DWORD pauseResumeText;
  };
  Held<IPOIObject> point;
  const std::vector<State> states = {
      {"nothing heard, no route, VOV, no replay, no point shown",
       [] {},
       false, Route::kNone, GPSMode, Session::kReplayNone,
       {"+-+---++-+", "++-++", "++--", "-----", "++-", "+-", "+-", "+-", "+++-", "+++-", "+++-", "+++-+"},
       544},
      {"a fix, a route followed, VOV, a point with a web address only",
       [&] {
         ASSERT_TRUE(WalkingRouteFromTheFirstAddress());
         point = Point(u"https://example.org", u"", u"");
         context_->SetShownPointOfInterest(point.get());
       },
       true, Route::kFollowed, GPSMode, Session::kReplayNone,
       {"++++++++++", "+++++", "++--", "-----", "++-", "++", "+-", "+-", "+++-", "+++-", "+++-", "+++-+"},
       544},
      {"a fix, a route open, virtual mode, a point with e-mail and telephone",
       [&] {
         ASSERT_TRUE(session_->NewRoute());
         ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
         point = Point(u"", u"shop@example.org", u"+49 395 555 0100");
         context_->SetShownPointOfInterest(point.get());
       },
       true, Route::kOpen, VirtualMode, Session::kReplayNone,
       {"+-+-++++-+", "+++++", "++--", "+++++", "+++", "+-", "++", "++", "++++", "++++", "++++", "+++++"},
       544},
      {"a trace replayed, no route, virtual mode, a point with all three",
       [&] {
         session_->CloseRoute();
         ASSERT_NO_FATAL_FAILURE(StartTicking());
         RunTicks(3);
         session_->SetReplayState(Session::kReplayRunning);
         point = Point(u"example.org", u"shop@example.org", u"0395 5550100");
         context_->SetShownPointOfInterest(point.get());
       },
       true, Route::kNone, VirtualMode, Session::kReplayRunning,
       {"+-+---++-+", "+++++", "++++", "+++++", "+++", "++", "++", "++", "+++-", "+++-", "+++-", "+++-+"},
       544},
      {"the replay paused without a fix, a route followed, VOV, a point with all three empty",
       [&] {
         ASSERT_EQ(engine_->SystemSetCurrentMode(GPSMode), S_OK);
         ASSERT_EQ(engine_->GPSTurnOffAutomaticPolling(), S_OK);
         ASSERT_TRUE(WalkingRouteFromTheFirstAddress());
         session_->SetReplayState(Session::kReplayPaused);
         ASSERT_NO_FATAL_FAILURE(ReceiverLosesItsFix());
         point = Point(u"", u"", u"");
         context_->SetShownPointOfInterest(point.get());
       },
       false, Route::kFollowed, GPSMode, Session::kReplayPaused,
       {"++++++++++", "++-++", "++++", "-----", "++-", "+-", "+-", "+-", "+++-", "+++-", "+++-", "+++-+"},
       546},
      {"the replay resumed, a route followed, virtual mode, the point screen left",
       [&] {
         ASSERT_NO_FATAL_FAILURE(StartTicking());
         RunTicks(3);
         session_->SetReplayState(Session::kReplayRunning);
         ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
         context_->SetShownPointOfInterest(nullptr);
       },
       true, Route::kFollowed, VirtualMode, Session::kReplayRunning,
       {"++++++++++", "+++++", "++++", "+++++", "+++", "+-", "+-", "+-", "+++-", "+++-", "+++-", "+++-+"},
       544},
  };
  const std::vector<const WantedMenu*> involved = {&kRouteFunctions,  &kUserLocations, &kRecording, &kVirtuallyExplore,
                                                 &kWhereAmISubject, &kWebAddress,    &kEmail,     &kTelephone,
                                                 &kAddress,         &kCurrentPosition, &kCoordinates, &kUserPoint};
  for (const State& state : states) {
    SCOPED_TRACE(state.name);
    ASSERT_NO_FATAL_FAILURE(state.make());
    const GPSQuality quality = FixQuality();
    ASSERT_EQ(quality != GPSQualityNoGPS && quality != GPSQualityNoFix, state.fix) << "quality " << quality;
    ASSERT_EQ(Following(), state.route == Route::kFollowed);
    ASSERT_EQ(session_->IsRouteOpen() != FALSE, state.route == Route::kOpen);
    ASSERT_EQ(session_->GetCurrentMode(), state.mode);
    ASSERT_EQ(session_->GetReplayState(), state.replay);
    ASSERT_EQ(state.marks.size(), involved.size());
    for (std::size_t m = 0; m < involved.size(); ++m) {
      const WantedMenu& menu = *involved[m];
      SCOPED_TRACE(menu.name);
      ASSERT_EQ(state.marks[m].size(), menu.items.size());
      EXPECT_EQ(Hear(menu), Expected(menu, state.marks[m], {}, {{32986, state.pauseResumeText}}));
      ExpectRecords(menu, state.marks[m], {{32986, state.pauseResumeText}});
    }
  }
}

// Each state word follows what it shows, changed one after the other: the
// registry's values (any number but 0 is on; only 1 searches by first
// letters), the session's mode and recording, the route settings of the
// current mode (not of the other), look-around, and the destination kept.
// Every item of the menu is read each time, so a word on the wrong item shows.
TEST_F(PopupMenusOnTheDemoMap, StateWordsFollowTheRegistryAndTheEngine) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  const auto write = [](const char16_t* value, DWORD number) {
    ASSERT_TRUE(shell::RegWriteDword(shell::kRootLocalMachine, shell::kProgramKey, value, number));
  };
  const auto text = [this](DWORD number) { return catalog_.GetText(number); };
  using Words = std::vector<std::pair<DWORD, std::u16string>>;
  struct Case {
    const char* change;
    std::function<void()> make;
    const WantedMenu* menu;
    // The words the change gives, by command.
    Words words;
  };
  const std::u16string destination = u" Market Square";
  const std::vector<Case> cases = {
      {"automatic recalculation off", [&] { write(u"AutomaticRecalculation", 0); }, &kRouteFunctions,
       {{32875, text(138)}}},
      {"automatic recalculation 2", [&] { write(u"AutomaticRecalculation", 2); }, &kRouteFunctions,
       {{32875, text(137)}}},
      {"search by whole names", [&] { write(u"CityStreetSearchMode", 0); }, &kModes, {{32980, text(529)}}},
      {"search mode 2", [&] { write(u"CityStreetSearchMode", 2); }, &kModes, {{32980, text(529)}}},
      {"search by first letters", [&] { write(u"CityStreetSearchMode", 1); }, &kModes, {{32980, text(530)}}},
      {"virtual mode", [&] { ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK); }, &kModes,
       {{32891, text(135)}}},
      {"sequential following forced in VOV mode, read in virtual mode",
       [&] {
         SetRouteSettings(GPSMode, [](IRouteSettingsObject* settings) {
           EXPECT_EQ(settings->SetForceSequentialRouteFollowingOn(VARIANT_TRUE), S_OK);
         });
       },
       &kModes, {}},
      {"turns only in VOV mode, read in virtual mode",
       [&] {
         SetRouteSettings(GPSMode, [](IRouteSettingsObject* settings) {
           EXPECT_EQ(settings->SetWaypointMode(WaypointModeTurnsOnly), S_OK);
         });
       },
       &kRouteFunctions, {}},
      {"VOV mode with its forced sequential following", [&] { ASSERT_EQ(engine_->SystemSetCurrentMode(GPSMode), S_OK); },
       &kModes, {{32891, text(136)}, {32919, text(137)}}},
      {"VOV mode with its turns only", [] {}, &kRouteFunctions, {{32876, text(414)}}},
      {"all waypoints again",
       [&] {
         SetRouteSettings(GPSMode, [](IRouteSettingsObject* settings) {
           EXPECT_EQ(settings->SetWaypointMode(WaypointModeAll), S_OK);
         });
       },
       &kRouteFunctions, {{32876, text(415)}}},
      {"look-around on", [&] { session_->SetLookaroundEnabled(true); }, &kModes, {{32935, text(137)}}},
      {"recording", [&] { session_->StartRecording(u"\\recorded.trc"); }, &kRecording, {{32981, text(137)}}},
      {"recording stopped", [&] { session_->StopRecording(); }, &kRecording, {{32981, text(138)}}},
      {"a destination kept", [&] { session_->SetLastDestinationDescription(u"Market Square"); }, &kDestinationSet,
       {{32912, destination}, {32913, destination}, {32914, destination}}},
      {"the destination forgotten", [&] { session_->SetLastDestinationDescription(u""); }, &kDestinationSet,
       {{32912, text(419)}, {32913, text(419)}, {32914, text(419)}}},
  };
  // The words so far, each the last one given for its command.
  Words words;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    ASSERT_NO_FATAL_FAILURE(c.make());
    for (const auto& word : c.words) {
      std::erase_if(words, [&word](const auto& kept) { return kept.first == word.first; });
      words.push_back(word);
    }
    EXPECT_EQ(Hear(*c.menu), Expected(*c.menu, c.menu->idle, words));
  }
}

// The Escape that closes a menu (after two seconds open) goes no screen back
// when it is released within 500 ms of the menu closing; released later it
// is key action 8. The time is the virtual clock's.
TEST_F(PopupMenusOnTheDemoMap, TheEscapeThatClosesAMenuGoesBackOnlyWhenReleasedLater) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  const struct {
    DWORD releasedAfterMs;
    std::vector<DWORD> actions;
  } cases[] = {{0, {}}, {300, {}}, {500, {}}, {501, {shell::kKeyActionBack}}, {2000, {shell::kKeyActionBack}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.releasedAfterMs);
    keyActions_.clear();
    SetFocus(window_);
    {
      uitest::Driver driver;
      driver.Then([this] { clock_.Advance(2000); }).Then([] { platform::ui::InjectKey(nullptr, VK_ESCAPE, true); });
      driver.Start();
      EXPECT_TRUE(screens::ShowPopupMenu(*context_, screens::g_SubjectMenu, window_));
      EXPECT_TRUE(driver.Done());
    }
    EXPECT_EQ(GetFocus(), window_);
    clock_.Advance(c.releasedAfterMs);
    ASSERT_TRUE(platform::ui::InjectKey(nullptr, VK_ESCAPE, false));
    uitest::Drain();
    EXPECT_EQ(keyActions_, c.actions);
    EXPECT_TRUE(commands_.empty());
  }
}

// The chosen item's command reaches the window as WM_COMMAND, by its digit or
// by Down and Enter. Current position is greyed without a fix: choosing it
// does nothing and the menu stays open. With no table nothing is shown and
// the popup-closed tick stays.
TEST_F(PopupMenusOnTheDemoMap, TheChosenCommandReachesTheWindow) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_EQ(FixQuality(), GPSQualityNoGPS);
  const struct {
    const char* name;
    MenuItemRecord* table;
    std::vector<UINT> keys;
    BOOL result;
    std::vector<WPARAM> commands;
  } cases[] = {
      {"the second by its digit", screens::g_UserLocationsMenu, {'2'}, TRUE, {32991}},
      {"the fifth by Down and Enter", screens::g_UserLocationsMenu, {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN},
       TRUE, {32950}},
      {"greyed current position by its digit", screens::g_UserLocationsMenu, {'3', VK_ESCAPE}, TRUE, {}},
      {"greyed current position by Down and Enter", screens::g_UserLocationsMenu,
       {VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, TRUE, {}},
      {"an item of another menu", screens::g_TelephoneMenu, {'1'}, TRUE, {32979}},
      {"no table", nullptr, {}, FALSE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    commands_.clear();
    shell::SetPopupClosedTick(12345);
    uitest::Recorder heard;
    BOOL result = -1;
    {
      uitest::Driver driver;
      for (UINT key : c.keys) driver.Keys({key});
      driver.Start();
      result = screens::ShowPopupMenu(*context_, c.table, window_);
      if (c.table != nullptr) {
        EXPECT_TRUE(driver.Done());
      }
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(commands_, c.commands);
    const std::vector<std::string> lines = heard.Lines();
    const bool shown = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("menu: ", 0) == 0;
    });
    EXPECT_EQ(shown, c.table != nullptr);
    DWORD tick = 0;
    ASSERT_TRUE(shell::GetPopupClosedTick(&tick));
    EXPECT_EQ(tick == 12345, c.table == nullptr);
  }
}

// With the engine stopped under it, a menu ends at the first engine call
// that fails as it opens: nothing is shown, the edge that opened it writes
// the call and its code to the debug output, and the program runs on.
TEST_F(PopupMenusOnTheDemoMap, AFailingEngineCallEndsAtTheEdgeThatOpenedTheMenu) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  ASSERT_EQ(engine_->Stop(), S_OK);
  uitest::Recorder heard;
  std::vector<std::string> log;
  platform::SetDebugOutputSink([&log](const std::u16string& line) { log.push_back(Utf8(line)); });
  const bool ran = shell::RunEngineGuarded(
      "popup menu", [this] { screens::ShowPopupMenu(*context_, screens::g_RouteFunctionsMenu, window_); });
  platform::SetDebugOutputSink({});
  EXPECT_FALSE(ran);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(std::regex_match(log[0], std::regex("Tirvane: popup menu: IGPSCore::GPSGet failed 0x8[0-9A-F]{7}")))
      << log[0];
  EXPECT_TRUE(heard.Lines().empty()) << "nothing was shown";
  EXPECT_EQ(GetFocus(), window_);
}

}  // namespace
}  // namespace enginetest
