// The accessible list driven by keys: pages of at most nine numbered rows
// and "0 More", digits that pick a row, Enter, Left and Right; the rows as
// the terminal draws them and as the reader reads the focused one. The main
// list: wrapping with a beep in the device journal, Enter activating its row
// when timer 9876 falls due on the virtual clock, and a row's function that
// fails an engine call or replaces the row's record while it runs, and the
// row an arrow moves to said through the program's speech.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/AccessibleList.h"
#include "app/shell/CoreSession.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/SharedData.h"
#include "platform/device/journal.h"
#include "platform/os/debug.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/app/shell/ui_fixture.h"

namespace {

using shell_test::Texts;
using shell_test::Transcript;
using shell_test::U8;

constexpr int kListId = 1005;
constexpr int kPromptId = 1043;

const platform::ui::DialogItem kItems[] = {{platform::ui::ControlKind::kStatic, kPromptId, u"Choose"}};
const platform::ui::DialogTemplate kForm{u"Places", 0, kItems};

class AccessibleList : public shell_test::WindowTest, public shell::CAccessibleListOwner {
 protected:
  ~AccessibleList() override {
    if (dialog_ != nullptr) DestroyWindow(dialog_);
  }

  void OnListItemSelected(int nIndex) override { picked.push_back(nIndex); }

  static INT_PTR Proc(HWND, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_DRAWITEM) return shell::CAccessibleList::HandleDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    return FALSE;
  }

  // A dialog with a list `height` pixels high (20 a row) of `count` items
  // "Item 1", "Item 2", ..., first page shown, focus on it.
  void Make(int count, int height = 200) {
    list_.RemoveAll();
    dialog_ = CreateDialogIndirectParamW(nullptr, &kForm, nullptr, Proc, 0);
    ASSERT_NE(dialog_, nullptr);
    ASSERT_TRUE(list_.Create(dialog_, RECT{0, 40, 240, 40 + height}, this, kListId));
    for (int i = 1; i <= count; ++i) list_.AddItem(Name(i).c_str());
    list_.ShowPage();
    list_.SetFocus();
    Pump();
  }
  static std::u16string Name(int i) {
    const std::string text = "Item " + std::to_string(i);
    return std::u16string(text.begin(), text.end());
  }
  // The rows "<digit> Item <n>" of items first..last, then "0 More" if asked.
  static std::vector<std::string> Rows(int first, int last, bool more) {
    std::vector<std::string> rows;
    for (int i = first; i <= last; ++i) rows.push_back(std::to_string(i - first + 1) + " Item " + std::to_string(i));
    if (more) rows.push_back("0 More");
    return rows;
  }

  HWND dialog_ = nullptr;
  shell::CAccessibleList list_;
  std::vector<int> picked;
};

TEST_F(AccessibleList, PagesHoldNineNumberedRowsAndMoreAndDigitsPickOnlyRowsThatAreThere) {
  struct Case {
    const char* name;
    int count;
    int height;
    const char* keys;
    std::vector<std::string> rows;  // as drawn after the keys
    int selectedRow;
    std::vector<int> picked;
  };
  const Case cases[] = {
      {"first of 25", 25, 200, "", Rows(1, 9, true), 0, {}},
      {"0 shows the next page", 25, 200, "0", Rows(10, 18, true), 0, {}},
      {"third page holds 19-25 numbered 1-7", 25, 200, "00", Rows(19, 25, false), 0, {}},
      {"0 on the last page does nothing", 25, 200, "000", Rows(19, 25, false), 0, {}},
      {"Left goes back a page", 25, 200, "00L", Rows(10, 18, true), 0, {}},
      {"Right is the next page", 25, 200, "R", Rows(10, 18, true), 0, {}},
      {"Left on the first page does nothing", 25, 200, "L", Rows(1, 9, true), 0, {}},
      {"Enter on More shows the next page", 25, 200, "DDDDDDDDDE", Rows(10, 18, true), 0, {}},
      {"7 on a page of five does nothing", 5, 200, "7", Rows(1, 5, false), 0, {}},
      {"5 on a page of five picks it", 5, 200, "5", Rows(1, 5, false), 4, {4}},
      {"3 on the second page picks item 12", 25, 200, "03", Rows(10, 18, true), 2, {11}},
      {"Enter picks the selected row", 25, 200, "0DE", Rows(10, 18, true), 1, {10}},
      {"Up on the first row and Down on the last stay", 5, 200, "UDDDDDD", Rows(1, 5, false), 4, {}},
      {"ten left after a page: nine and More again", 19, 200, "0", Rows(10, 18, true), 0, {}},
      {"then the nineteenth alone", 19, 200, "00", Rows(19, 19, false), 0, {}},
      {"exactly nine: no More", 9, 200, "", Rows(1, 9, false), 0, {}},
      {"exactly ten: nine and More", 10, 200, "", Rows(1, 9, true), 0, {}},
      {"a list of five rows pages by four", 12, 100, "0", Rows(5, 8, true), 0, {}},
      {"and back by four", 12, 100, "00L", Rows(5, 8, true), 0, {}},
      {"no items: no rows, digits do nothing", 0, 200, "10ER", {}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    picked.clear();
    Make(c.count, c.height);
    shell_test::WindowTest::Keys(c.keys);
    EXPECT_EQ(DrawnRows(kListId), c.rows);
    EXPECT_EQ(list_.GetSelectedRow(), c.selectedRow);
    EXPECT_EQ(picked, c.picked);
    DestroyWindow(dialog_);
    dialog_ = nullptr;
    EXPECT_EQ(list_.GetWindow(), nullptr) << "the list lets go of its window as it goes";
  }
}

// Every item of a list is reached by "0" pressed page by page and one digit,
// whatever the length: a last page of exactly ten items included.
TEST_F(AccessibleList, EveryItemIsReachedByDigits) {
  for (int count : {1, 9, 10, 11, 18, 19, 20, 28}) {
    SCOPED_TRACE(count);
    Make(count);
    for (int item = 0; item < count; ++item) {
      picked.clear();
      list_.ShowFirstPage();
      Pump();
      // Pages of nine before the item's page, read from what is drawn: press
      // "0" until the item's row shows, then its digit.
      const std::string wanted = " Item " + std::to_string(item + 1);
      char digit = 0;
      for (int page = 0; page <= count && digit == 0; ++page) {
        const std::vector<std::string> rows = DrawnRows(kListId);
        for (const std::string& row : rows)
          if (row.size() > 1 && row.substr(1) == wanted) digit = row[0];
        if (digit == 0) Keys("0");
      }
      ASSERT_NE(digit, 0) << "item " << item + 1 << " never shown";
      ASSERT_NE(digit, '0');
      Keys(std::string(1, digit));
      EXPECT_EQ(picked, std::vector<int>{item});
    }
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

TEST_F(AccessibleList, TheTerminalDrawsTheNumberedRowsAndTheReaderReadsTheFocusedOne) {
  shell_test::Heard heard;
  Make(25);
  const std::vector<std::string> lines = Rendered();
  auto shows = [&](const std::vector<std::string>& screen, const std::string& text) {
    for (const std::string& line : screen)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(shows(lines, "> * 1 Item 1")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(shows(lines, "  9 Item 9"));
  EXPECT_TRUE(shows(lines, "  0 More"));
  EXPECT_FALSE(shows(lines, "Item 10"));

  const std::string focus = U8(platform::ui::SnapshotScreen().focusText);
  EXPECT_NE(focus.find("1 Item 1"), std::string::npos) << focus;
  heard.Clear();
  Keys("D");
  Keys("0");
  Keys("D");
  std::vector<std::string> selections;
  for (const std::string& line : heard.Lines())
    if (line.rfind("selection: ", 0) == 0) selections.push_back(line);
  ASSERT_FALSE(selections.empty());
  EXPECT_EQ(selections.front(), "selection: 2 Item 2, 2 of 10");
  EXPECT_EQ(selections.back(), "selection: 2 Item 11, 2 of 10");
  EXPECT_TRUE(shows(Rendered(), "> * 2 Item 11"));
}

// While the screen reader takes the keys (its key mode), the list leaves
// arrows and Enter to the list view: no paging, no picking by Enter.
TEST_F(AccessibleList, TheReadersKeyModeLeavesTheKeysToTheListView) {
  shell::CSharedData slots;
  ASSERT_TRUE(slots.Open(FALSE, shell::kSharedSlotCount));
  slots.SetSlot(shell::kSlotKeyMode, 1);
  Make(25);
  EXPECT_EQ(SendMessageW(list_.GetWindow(), WM_GETDLGCODE, VK_DOWN, 0) & DLGC_WANTALLKEYS, DLGC_WANTALLKEYS);
  Keys("RE");
  Pump();
  EXPECT_EQ(DrawnRows(kListId), Rows(1, 9, true));
  EXPECT_TRUE(picked.empty());
  slots.SetSlot(shell::kSlotKeyMode, 0);
  Keys("R");
  EXPECT_EQ(DrawnRows(kListId), Rows(10, 18, true));
}

// ---- the main list ----

int g_functionCalls = 0;
void CountCall() { ++g_functionCalls; }

class MainList : public shell_test::WindowTest {
 protected:
  MainList() {
    static const platform::ui::DialogItem kMainItems[] = {{platform::ui::ControlKind::kListView, kListId}};
    static const platform::ui::DialogTemplate kMain{u"Tirvane", 0, kMainItems};
    g_functionCalls = 0;
    dialog_ = CreateDialogIndirectParamW(nullptr, &kMain, nullptr, Proc, reinterpret_cast<LPARAM>(this));
    list_ = GetDlgItem(dialog_, kListId);
    const char16_t* texts[] = {u"Where am I", u"Route", u"Favourites"};
    for (int i = 0; i < 3; ++i) {
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = i;
      item.pszText = const_cast<LPWSTR>(texts[i]);
      item.lParam = reinterpret_cast<LPARAM>(&items_[i]);
      SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    EXPECT_TRUE(shell::SubclassMainList(list_, [this](const shell::MainListScreen& screen) { shown.push_back(screen.id); }));
    SelectRow(0);
    SetFocus(list_);
    Pump();
  }
  ~MainList() override { DestroyWindow(dialog_); }

  static INT_PTR Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* self = reinterpret_cast<MainList*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (self != nullptr && message == WM_KEYDOWN) self->parentKeys.push_back(static_cast<int>(wParam));
    if (self != nullptr && message == WM_KEYUP) self->parentReleases.push_back(static_cast<int>(wParam));
    return FALSE;
  }
  void SelectRow(int row) {
    LVITEMW item{};
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  // The list's rows made anew: `texts`, the items' data cycling through items_.
  void Fill(const std::vector<std::u16string>& texts) {
    SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = static_cast<int>(i);
      item.pszText = const_cast<LPWSTR>(texts[i].c_str());
      item.lParam = reinterpret_cast<LPARAM>(&items_[i % 3]);
      SendMessageW(list_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
  }
  int Selected() const {
    return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  }

  shell::MainListScreen whereAmI_{3, 0};
  shell::MainListScreen route_{5, 1};
  shell::MainListItem items_[3] = {{shell::kMainListScreen, &whereAmI_, nullptr},
                                   {shell::kMainListScreen, &route_, nullptr},
                                   {shell::kMainListFunction, nullptr, &CountCall}};
  HWND dialog_ = nullptr;
  HWND list_ = nullptr;
  std::vector<int> shown;
  std::vector<int> parentKeys;
  std::vector<int> parentReleases;
};

TEST_F(MainList, UpOnTheFirstRowAndDownOnTheLastWrapWithABeep) {
  Keys("D");
  EXPECT_EQ(Selected(), 1);
  EXPECT_TRUE(platform::device::ReadJournal("beep").empty()) << "a move inside the list is silent";
  Keys("UU");
  EXPECT_EQ(Selected(), 2) << "Up on the first row goes to the last";
  EXPECT_EQ(platform::device::ReadJournal("beep").size(), 1u);
  Keys("D");
  EXPECT_EQ(Selected(), 0) << "Down on the last row goes to the first";
  EXPECT_EQ(platform::device::ReadJournal("beep").size(), 2u);
  EXPECT_TRUE(shown.empty());

  // Typed characters are swallowed; other keys go to the main dialog, and
  // so do the presses of Up and Down that moved inside the list (the main
  // window measures them), but not those that wrapped.
  Keys("7R");
  EXPECT_EQ(parentKeys, (std::vector<int>{VK_DOWN, VK_UP, '7', VK_RIGHT}));
  EXPECT_EQ(parentReleases, (std::vector<int>{VK_DOWN, VK_UP, '7', VK_RIGHT}));
  EXPECT_EQ(Selected(), 0);
}

// Up held on the first row: the first key-down wraps, the auto-repeats move
// on from the last row, and the release still belongs to the wrap.
TEST_F(MainList, AnUpHeldAcrossTheWrapKeepsItsRelease) {
  platform::ui::InjectKey(list_, VK_UP, true, GetTickCount());
  platform::ui::InjectKey(list_, VK_UP, true, GetTickCount());
  Pump();
  EXPECT_EQ(Selected(), 1);
  EXPECT_EQ(platform::device::ReadJournal("beep").size(), 1u);
  EXPECT_EQ(parentKeys, std::vector<int>{VK_UP}) << "the repeat that moved the list";
  platform::ui::InjectKey(list_, VK_UP, false, GetTickCount());
  Pump();
  EXPECT_TRUE(parentReleases.empty());
  // The next press is a press of its own again.
  Keys("U");
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(parentReleases, std::vector<int>{VK_UP});
}

TEST_F(MainList, EnterActivatesTheRowOneSecondAfterItsLastRelease) {
  Keys("D");
  Keys("E");
  Wait(999);
  EXPECT_TRUE(shown.empty());
  Wait(1);
  EXPECT_EQ(shown, std::vector<int>{5});
  Wait(5000);
  EXPECT_EQ(shown, std::vector<int>{5}) << "once";

  // A second Enter within the second starts the wait again.
  Keys("D");
  Keys("E");
  Wait(600);
  Keys("E");
  Wait(999);
  EXPECT_EQ(g_functionCalls, 0);
  Wait(1);
  EXPECT_EQ(g_functionCalls, 1);

  // A release without its press (Enter pressed in another window) does nothing.
  platform::ui::InjectKey(list_, VK_RETURN, false);
  Pump();
  Wait(2000);
  EXPECT_EQ(g_functionCalls, 1);
}

TEST_F(MainList, NoActivationAfterTheListIsGone) {
  Keys("E");
  DestroyWindow(dialog_);
  dialog_ = nullptr;
  Wait(2000);
  EXPECT_TRUE(shown.empty());
}

// The reader keeps silent on the main list, so the program says the row Up
// or Down moved to itself, stopping what was said before: each move inside
// the list, each wrap, each auto-repeat. A key that moved nothing, a row
// with no text and the other keys say nothing; a row is said at most 512
// units long, a character the cut would split left out.
TEST_F(MainList, UpAndDownSayTheRowTheyMovedTo) {
  ASSERT_TRUE(Transcript::Get().loaded()) << dlerror();
  ASSERT_TRUE(shell::BindScreenReader());
  shell::SetSpeechOff(FALSE);
  const std::u16string longRow = std::u16string(511, u'a') + u"\U0001F600" + std::u16string(100, u'b');
  const std::vector<std::u16string> three = {u"Where am I", u"Route", u"Favourites"};
  const auto said = [](std::vector<std::u16string> rows) {
    Texts texts;
    for (std::u16string& row : rows) {
      texts.push_back(u"<stop>");
      texts.push_back(std::move(row));
    }
    return texts;
  };
  // Keys: 'U' 'D' pressed and released; 'u' 'd' pressed, or repeated while
  // down; '^' the held arrow released.
  struct Case {
    const char* name;
    std::vector<std::u16string> rows;
    int start;
    const char* keys;
    Texts said;
    int selected;
  };
  const Case cases[] = {
      {"Down inside the list", three, 0, "D", said({u"Route"}), 1},
      {"Up inside the list", three, 2, "U", said({u"Route"}), 1},
      {"Down on the last row wraps to the first", three, 2, "D", said({u"Where am I"}), 0},
      {"Up on the first row wraps to the last", three, 0, "U", said({u"Favourites"}), 2},
      {"down the list and around", three, 0, "DDDD", said({u"Route", u"Favourites", u"Where am I", u"Route"}), 1},
      {"Up held across the wrap", three, 0, "uuuu^",
       said({u"Favourites", u"Route", u"Where am I", u"Favourites"}), 2},
      {"Down held", three, 0, "ddd^", said({u"Route", u"Favourites", u"Where am I"}), 0},
      {"one row: nothing moves", {u"Only"}, 0, "UDud^", {}, 0},
      {"an empty list", {}, -1, "UD", {}, -1},
      {"a row with no text is not said", {u"One", u"", u"Three"}, 0, "DD", said({u"Three"}), 2},
      {"other keys say nothing", three, 0, "R7L", {}, 0},
      {"a long row is cut", {u"Short", longRow}, 0, "D", said({std::u16string(511, u'a')}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fill(c.rows);
    if (c.start >= 0) SelectRow(c.start);
    Pump();
    Transcript::Get().Take();
    WPARAM held = 0;
    for (const char* key = c.keys; *key != 0; ++key) {
      if (*key == 'u' || *key == 'd') {
        held = *key == 'u' ? VK_UP : VK_DOWN;
        platform::ui::InjectKey(list_, static_cast<UINT>(held), true, GetTickCount());
        Pump();
      } else if (*key == '^') {
        platform::ui::InjectKey(list_, static_cast<UINT>(held), false, GetTickCount());
        Pump();
      } else {
        Keys(std::string(1, *key));
      }
    }
    EXPECT_EQ(Transcript::Get().Take(), c.said);
    EXPECT_EQ(Selected(), c.selected);
  }
}

// A row's function is called at the activation timer, an edge where control
// enters the program: an engine error it raises ends there, written to the
// debug output with its call and code, and the list goes on working. A
// function may also fill the list anew while it runs, which deletes the
// record it was reached through: it runs to its end all the same.
TEST_F(MainList, ARowFunctionThatFailsOrReplacesItsRowEndsAtTheActivation) {
  std::vector<std::string> log;
  platform::SetDebugOutputSink([&log](const std::u16string& line) { log.push_back(U8(line)); });
  std::vector<std::string> ran;
  struct Case {
    const char* name;
    shell::MainListFunction function;
    std::vector<std::string> log;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"an engine call fails",
       [&ran] {
         ran.push_back("fails");
         throw shell::CEngineError("IGPSCore::PedometerReset", static_cast<HRESULT>(0x80004005), IID{});
       },
       {"Tirvane: main list row: IGPSCore::PedometerReset failed 0x80004005"},
       {"fails"}},
      {"the row's record is replaced while it runs",
       [this, &ran, tail = std::string("after the refill")] {
         items_[2].function = &CountCall;
         ran.push_back(tail);
       },
       {},
       {"after the refill"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    ran.clear();
    items_[2].function = c.function;
    SelectRow(2);
    Keys("E");
    Wait(1000);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(log, c.log);
    // The list runs on: the next row's screen is shown.
    SelectRow(0);
    shown.clear();
    Keys("E");
    Wait(1000);
    EXPECT_EQ(shown, std::vector<int>{3});
  }
  platform::SetDebugOutputSink({});
}

}  // namespace
