// The configuration menu and the choices it leads to, in the main window as
// the program makes it on the real engine on the demo map: the menu walked
// by keys alone and heard as the screen reader hears it, the default map and
// city chosen from the lists, by the question and from the where-am-I at the
// extract's addresses (libosmium), the look-around category remembered, and
// About with the versions as the engine reports them through IGPSCore.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/screens/AboutDialog.h"
#include "app/screens/ConfigurationMenu.h"
#include "app/screens/MainDialog.h"
#include "app/shell/DialogMessageFilter.h"
#include "app/shell/ListDialog.h"
#include "app/shell/ProgramValues.h"
#include "platform/ui/screen.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/engine/support/demo_addresses.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace {

using enginetest::Degrees;
using enginetest::Utf8;
using screens_test::PressAt;
using shell_test::FillByHand;

// The configuration menu's entries by level, as the catalogue words them.
constexpr DWORD kTopTexts[] = {155, 164, 35, 156, 288, 390, 402};
constexpr DWORD kDefaultsTexts[] = {36, 37, 366};

class Configuration : public screens_test::MainDialogKeysTest {
 protected:
  // The configuration menu is left to the keys the test presses; any other
  // dialog is noted and given the next answer (Escape with none left).
  void Shown(platform::ui::ScreenEvent event, HWND window, const std::u16string& text) override {
    if (event == platform::ui::ScreenEvent::kDialogShown && text == T(242) + u" dialog") {
      menu_ = window;
      return;
    }
    MainDialogKeysTest::Shown(event, window, text);
  }

  void Open(Degrees at, bool receiver) {
    ASSERT_NO_FATAL_FAILURE(OpenAt(at, receiver, {.addresses = true, .pointsOfInterest = true}));
    Heard();
    notes_.clear();
  }

  // A key, and a step more for what it posted (a soft key's command) to be
  // handled before the next one.
  static void Press(uitest::Driver& driver, UINT key) {
    driver.Keys({key});
    driver.Then([] {});
  }
  // The menu is still open (the newest dialog).
  bool MenuOpen() const { return menu_ != nullptr && IsWindow(menu_) && shell::NewestOpenDialog() == menu_; }
  // Steps that close the menu with Escape from wherever it stands (two
  // levels at most).
  void CloseMenu(uitest::Driver& driver) {
    for (int i = 0; i < 2; ++i) {
      driver.Then([this] {
        if (MenuOpen()) PressAt(menu_, VK_ESCAPE);
      });
      driver.Then([] {});
    }
  }

  // Answers: row `row` of a list dialog chosen, then OK; `*text` gets the
  // row's text and `*preselected` the row selected as it opened.
  static Answer Row(int row, std::u16string* text = nullptr, int* preselected = nullptr) {
    return [=](HWND window) {
      HWND list = GetDlgItem(window, shell::kListDialogListId);
      if (preselected != nullptr) *preselected = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
      SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(row), 0);
      if (text != nullptr) {
        char16_t buffer[1100] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(buffer));
        *text = buffer;
      }
      PressAt(window, VK_TSOFT1);
    };
  }
  // Every row of the list dialog, then Cancel.
  static Answer AllRows(std::vector<std::u16string>* rows) {
    return [=](HWND window) {
      HWND list = GetDlgItem(window, shell::kListDialogListId);
      const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) {
        char16_t buffer[1100] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        rows->push_back(buffer);
      }
      PressAt(window, VK_ESCAPE);
    };
  }

  static std::u16string StoredValue(const shell::ProgramValue& value) {
    std::u16string text;
    return shell::ReadProgramString(value, text) ? text : u"<none>";
  }

  HWND menu_ = nullptr;
};

// The reader's lines that name a list row ("<digit> <text>, n of m").
std::vector<std::string> RowsRead(const std::vector<std::string>& lines) {
  std::vector<std::string> rows;
  for (const std::string& line : lines)
    if (line.rfind("selection: ", 0) == 0 || line.rfind("focus: ", 0) == 0) rows.push_back(line);
  return rows;
}

// By keys alone: Down through the top level, Select on the defaults entry,
// Down through its level, Enter on "clear" (the main window clears both
// values while the menu stays), Escape back to the top with the defaults
// entry selected again, a digit that opens the automatic events over the
// menu, and Escape at the top closing it. The reader reads every entry as
// the user comes to it.
TEST_F(Configuration, EveryEntryIsReachedAndReadByKeysAlone) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), false));
  ASSERT_TRUE(shell::WriteProgramString(shell::values::kDefaultMap, u"somewhere"));
  ASSERT_TRUE(shell::WriteProgramString(shell::values::kDefaultCity, u"some city"));
  uitest::Recorder heard;
  bool openAfterSubLevelEscape = false;
  std::u16string selectedAfterEscape;
  bool openAfterEvents = false;
  notes_.clear();
  menu_ = nullptr;
  uitest::Driver driver;
  for (UINT key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN,  // to the last top entry
                   VK_UP, VK_UP, VK_UP, VK_UP, VK_TSOFT1,                  // Select on the defaults
                   VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE})                // clear, then up again
    Press(driver, key);
  driver.Then([&] {
    openAfterSubLevelEscape = MenuOpen();
    const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
    for (const auto& control : screen.controls)
      if (control.id == screens::kConfigurationListId && control.selectedRow >= 0 &&
          control.selectedRow < static_cast<int>(control.drawnRows.size()))
        selectedAfterEscape = control.drawnRows[static_cast<std::size_t>(control.selectedRow)];
  });
  // The automatic events over the menu, left with Escape; then Escape at the
  // top.
  Press(driver, '5');
  driver.Then([&] { openAfterEvents = MenuOpen(); });
  Press(driver, VK_ESCAPE);
  PostMessageW(main_, WM_COMMAND, 32823, 0);
  driver.Start();
  shell_test::PumpMessages();
  EXPECT_TRUE(driver.Done());
  EXPECT_TRUE(openAfterSubLevelEscape);
  EXPECT_EQ(selectedAfterEscape, u"3 " + T(35));
  EXPECT_TRUE(openAfterEvents);
  EXPECT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(288)) + " dialog"}));
  EXPECT_FALSE(MenuOpen()) << "Escape at the top closes the menu";
  EXPECT_EQ(shell::NewestOpenDialog(), main_);

  // The clear command went through the main window.
  EXPECT_EQ(StoredValue(shell::values::kDefaultMap), u"<none>");
  EXPECT_EQ(StoredValue(shell::values::kDefaultCity), u"<none>");
  Pass(2000);
  EXPECT_TRUE(Has(Heard(), T(367)));

  // Each entry read as the user came to it, in the order they came.
  std::vector<std::string> wanted;
  auto row = [&](int digit, DWORD text, int count) {
    return std::to_string(digit) + " " + Utf8(T(text)) + ", " + std::to_string(digit) + " of " + std::to_string(count);
  };
  for (int i = 0; i < 7; ++i) wanted.push_back(row(i + 1, kTopTexts[i], 7));
  for (int i = 5; i >= 2; --i) wanted.push_back(row(i + 1, kTopTexts[i], 7));
  for (int i = 0; i < 3; ++i) wanted.push_back(row(i + 1, kDefaultsTexts[i], 3));
  std::vector<std::string> read;
  for (const std::string& line : RowsRead(heard.Lines())) {
    std::string text = line.substr(line.find(": ") + 2);
    if (text.rfind("List, ", 0) == 0) text.erase(0, 6);  // the focus names the control first
    if (read.empty() || read.back() != text) read.push_back(text);
  }
  ASSERT_GE(read.size(), wanted.size()) << ::testing::PrintToString(heard.Lines());
  EXPECT_EQ(std::vector<std::string>(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(wanted.size())), wanted)
      << ::testing::PrintToString(heard.Lines());
}

// The ways out: Escape and Back at the top close; from the defaults level
// they go back to the top first.
TEST_F(Configuration, EscapeAndBackLeaveALevelThenTheMenu) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), false));
  struct Case {
    const char* name;
    std::vector<UINT> keys;
    bool open;
  };
  const std::vector<Case> cases = {
      {"Escape at the top", {VK_ESCAPE}, false},
      {"Back at the top", {VK_TSOFT2}, false},
      {"Escape in the defaults", {'3', VK_ESCAPE}, true},
      {"Back in the defaults", {'3', VK_TSOFT2}, true},
      {"Back twice from the defaults", {'3', VK_TSOFT2, VK_TSOFT2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool open = false;
    notes_.clear();
    menu_ = nullptr;
    uitest::Driver driver;
    for (UINT key : c.keys) Press(driver, key);
    driver.Then([&] { open = MenuOpen(); });
    CloseMenu(driver);
    PostMessageW(main_, WM_COMMAND, 32823, 0);
    driver.Start();
    shell_test::PumpMessages();
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(open, c.open);
    EXPECT_FALSE(MenuOpen());
    EXPECT_TRUE(notes_.empty()) << ::testing::PrintToString(notes_);
  }
}

// The Back key pressed in a dialog the menu opened closes that dialog as it
// goes down; its release, which the menu then gets, leaves the menu where it
// is. A terminal delivers the release only after the dialog has gone.
TEST_F(Configuration, TheBackKeyThatClosesADialogOverTheMenuLeavesTheMenuOpen) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), false));
  answers_.push_back([](HWND) {});  // the engine's settings are left to the keys below
  bool settingsOpen = false;
  bool openAfterRelease = false;
  notes_.clear();
  menu_ = nullptr;
  uitest::Driver driver;
  Press(driver, '2');
  driver.Then([&] { settingsOpen = shell::NewestOpenDialog() != menu_; });
  driver.Then([] { platform::ui::InjectKey(nullptr, VK_ESCAPE, true, GetTickCount()); });
  driver.Then([] {});
  driver.Then([] { platform::ui::InjectKey(nullptr, VK_ESCAPE, false, GetTickCount() + 50); });
  driver.Then([] {});
  driver.Then([&] { openAfterRelease = MenuOpen(); });
  CloseMenu(driver);
  PostMessageW(main_, WM_COMMAND, 32823, 0);
  driver.Start();
  shell_test::PumpMessages();
  EXPECT_TRUE(driver.Done());
  EXPECT_TRUE(settingsOpen);
  EXPECT_TRUE(openAfterRelease) << "one press went up two levels";
  EXPECT_FALSE(MenuOpen());
}

// Without a default map the city cannot be chosen: text 276. The default map
// from the list of the engine's maps; then, with a VOV fix at an address of
// the extract, Yes takes the city the extract gives that address; No leads
// to the list of the map's cities; and screen 0's city row takes the city
// of the where-am-I and says so.
TEST_F(Configuration, DefaultMapAndCityFromTheListsTheQuestionAndThePosition) {
  std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
  std::erase_if(addresses, [](const OsmAddress& a) { return a.city.empty(); });
  ASSERT_FALSE(addresses.empty());
  const OsmAddress& home = addresses[addresses.size() / 2];
  const std::u16string homeCity = platform::Utf8ToUtf16(home.city);
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::ToDegrees(home.point), true));

  Command(32884);
  EXPECT_EQ(notes_, (std::vector<std::string>{"box " + Utf8(T(141)) + ": " + Utf8(T(276))}));
  EXPECT_EQ(StoredValue(shell::values::kDefaultCity), u"<none>");

  std::u16string map;
  notes_.clear();
  answers_ = {Row(0, &map)};
  Command(32883);
  ASSERT_FALSE(map.empty());
  EXPECT_EQ(StoredValue(shell::values::kDefaultMap), map);

  // Yes: the city of the VOV position.
  notes_.clear();
  yes_ = true;
  Command(32884);
  EXPECT_EQ(notes_, (std::vector<std::string>{"box " + Utf8(T(68)) + ": " + Utf8(T(67))}));
  EXPECT_EQ(StoredValue(shell::values::kDefaultCity), homeCity);

  // No: the list of the map's cities, the home address's city among them.
  ASSERT_TRUE(shell::WriteProgramString(shell::values::kDefaultCity, u"elsewhere"));
  std::vector<std::u16string> cities;
  notes_.clear();
  yes_ = false;
  answers_ = {AllRows(&cities)};
  Command(32884);
  EXPECT_EQ(notes_.size(), 2u) << ::testing::PrintToString(notes_);
  EXPECT_EQ(StoredValue(shell::values::kDefaultCity), u"elsewhere") << "Cancel stores nothing";
  const auto at = std::find(cities.begin(), cities.end(), homeCity);
  ASSERT_NE(at, cities.end());
  std::u16string chosen;
  answers_ = {Row(static_cast<int>(at - cities.begin()), &chosen)};
  Command(32884);
  EXPECT_EQ(chosen, homeCity);
  EXPECT_EQ(StoredValue(shell::values::kDefaultCity), homeCity);

  // Screen 0's city row: the where-am-I's city, said.
  ASSERT_TRUE(shell::WriteProgramString(shell::values::kDefaultCity, u"elsewhere"));
  const std::vector<std::u16string> rows = Rows();
  const std::u16string cityRow = FillByHand(T(188), {homeCity});
  int found = -1;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].ends_with(cityRow)) found = static_cast<int>(i);
  ASSERT_GE(found, 0) << Utf8(cityRow);
  SelectRow(found);
  Heard();
  notes_.clear();
  PressAt(dialog_->GetMainList(), VK_RETURN);
  Pass(2000);
  EXPECT_TRUE(notes_.empty()) << ::testing::PrintToString(notes_);
  EXPECT_EQ(StoredValue(shell::values::kDefaultCity), homeCity);
  EXPECT_TRUE(Has(Heard(), FillByHand(T(294), {homeCity})));
}

// The look-around category: the row chosen is remembered and preselected
// when the list opens again.
TEST_F(Configuration, TheLookAroundCategoryIsChosenAndRemembered) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), false));
  std::vector<std::u16string> categories;
  answers_ = {AllRows(&categories)};
  Command(32960);
  ASSERT_GE(categories.size(), 3u);
  EXPECT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(231)) + " dialog"}));
  EXPECT_EQ(StoredValue(shell::values::kLastPOICategoryForLookAround), u"<none>");

  std::u16string chosen;
  answers_ = {Row(2, &chosen)};
  Command(32960);
  EXPECT_EQ(chosen, categories[2]);
  EXPECT_EQ(StoredValue(shell::values::kLastPOICategoryForLookAround), categories[2]);

  int preselected = -1;
  answers_ = {Row(1, nullptr, &preselected)};
  Command(32960);
  EXPECT_EQ(preselected, 2);
  EXPECT_EQ(StoredValue(shell::values::kLastPOICategoryForLookAround), categories[1]);
}

// About: the program's name, the registry's version (empty when missing),
// the engine's version in brackets and its notice, as the engine reports
// them through its interface.
TEST_F(Configuration, AboutShowsTheVersionsTheRegistryAndTheEngineGive) {
  ASSERT_NO_FATAL_FAILURE(Open(enginetest::DemoAddresses().front(), false));
  BSTR raw = nullptr;
  ASSERT_EQ(engine_->SystemGetVersion(&raw), S_OK);
  const std::u16string engineVersion = enginetest::Take(raw);
  ASSERT_EQ(engine_->SystemGetCopyright(&raw), S_OK);
  const std::u16string notice = enginetest::Take(raw);
  ASSERT_FALSE(engineVersion.empty());

  for (const char16_t* stored : {u"2.4.1 (build 77)", static_cast<const char16_t*>(nullptr)}) {
    SCOPED_TRACE(stored != nullptr ? "VersionString set" : "VersionString missing");
    if (stored != nullptr) ASSERT_TRUE(shell::WriteProgramString(shell::values::kVersionString, stored));
    else shell::DeleteProgramValue(shell::values::kVersionString);
    std::vector<std::u16string> shown;
    answers_ = {[&](HWND window) {
      for (int id : {screens::kAboutProductName, screens::kAboutVersion, screens::kAboutEngineVersion,
                     screens::kAboutNotice}) {
        char16_t text[2048] = {};
        GetDlgItemTextW(window, id, text, 2048);
        shown.push_back(text);
      }
      PressAt(window, VK_TSOFT1);
    }};
    notes_.clear();
    Command(32831);
    EXPECT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(249)) + " dialog"}));
    EXPECT_EQ(shown, (std::vector<std::u16string>{T(1), stored != nullptr ? stored : u"", u"(" + engineVersion + u")",
                                                  notice}));
    EXPECT_EQ(shell::NewestOpenDialog(), main_) << "OK closed it";
  }
}

}  // namespace
