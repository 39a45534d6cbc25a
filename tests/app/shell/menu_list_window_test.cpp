// The menu list: down a level by digit or Enter, commands to the parent
// window, and back up to the entry the user came from, on whichever page
// it stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/MenuListWindow.h"
#include "tests/app/shell/ui_fixture.h"

namespace {

constexpr int kListId = 1005;
const platform::ui::DialogItem kItems[] = {{platform::ui::ControlKind::kStatic, 1043, u"Menu"}};
const platform::ui::DialogTemplate kForm{u"Settings", 0, kItems};

class MenuList : public shell_test::WindowTest {
 protected:
  MenuList() {
    // The fixture goes in as the creation parameter, and Proc keeps it in DWLP_USER on
    // WM_INITDIALOG so that later dialog messages can find it.
    dialog_ = CreateDialogIndirectParamW(nullptr, &kForm, nullptr, Proc, reinterpret_cast<LPARAM>(this));
    EXPECT_TRUE(menu_.Create(dialog_, RECT{0, 40, 240, 240}, kListId));
    // The top level: twelve entries, the eleventh (on the second page)
    // opening the sound settings; the second opening the speech settings.
    const int top = menu_.AddLevel();
    const int speech = menu_.AddLevel(top);
    const int sounds = menu_.AddLevel(top);
    for (int i = 1; i <= 12; ++i) {
      const std::u16string text = Text("Top ", i);
      // Each top entry sends 40000 plus its number; entry 2 opens the speech level, entry 11 opens
      // the sounds level, and -1 opens no level.
      EXPECT_TRUE(menu_.AddEntry(top, text.c_str(), 40000 + i, i == 2 ? speech : i == 11 ? sounds : -1));
    }
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(menu_.AddEntry(speech, Text("Speech ", i).c_str(), 41000 + i));
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(menu_.AddEntry(sounds, Text("Sound ", i).c_str(), 42000 + i));
    // Adding fails for an entry that opens a level that is not below its own, and for a level id
    // that was never made.
    EXPECT_FALSE(menu_.AddEntry(speech, u"Loop", 1, top)) << "a level opens only a level below it";
    EXPECT_FALSE(menu_.AddEntry(7, u"Nowhere", 1));
    menu_.ShowLevel();
    // The list takes focus so that the keys Keys() sends reach it.
    menu_.GetList().SetFocus();
    Pump();
  }
  ~MenuList() override { DestroyWindow(dialog_); }

  // Widens each byte to one UTF-16 unit, which holds only for ASCII text such as these labels.
  static std::u16string Text(const char* prefix, int i) {
    const std::string text = prefix + std::to_string(i);
    return std::u16string(text.begin(), text.end());
  }
  static INT_PTR Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    // Messages that arrive before WM_INITDIALOG find no pointer stored yet, so self may be null.
    auto* self = reinterpret_cast<MenuList*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (message == WM_DRAWITEM) return shell::CAccessibleList::HandleDrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    // Records the id of each command the list sends to its parent.
    if (self != nullptr && message == WM_COMMAND) self->commands.push_back(LOWORD(wParam));
    return FALSE;
  }
  std::string Selected() const {
    const shell::MenuListEntry* entry = menu_.GetSelectedEntry();
    return entry != nullptr ? shell_test::U8(entry->text) : "<none>";
  }

  HWND dialog_ = nullptr;
  shell::CMenuListWindow menu_;
  std::vector<int> commands;
};

TEST_F(MenuList, GoesDownALevelAndBackToTheRememberedEntry) {
  struct Case {
    const char* name;
    const char* keys;                 // pressed from the top level's first page
    std::vector<std::string> rows;    // drawn after going down
    std::vector<int> commands;        // after choosing in the lower level
    std::vector<std::string> upRows;  // drawn after going up
    std::string upSelected;
  };
  // Ten rows make a page, with "0 More" last, so Top 11 stands second on page two; going up must
  // land on that page with Top 11 selected.
  const Case cases[] = {
      {"digit on the first page", "2", {"1 Speech 1", "2 Speech 2", "3 Speech 3"}, {41003},
       {"1 Top 1", "2 Top 2", "3 Top 3", "4 Top 4", "5 Top 5", "6 Top 6", "7 Top 7", "8 Top 8", "9 Top 9", "0 More"},
       "Top 2"},
      {"Enter on the second page", "0DE", {"1 Sound 1", "2 Sound 2", "3 Sound 3", "4 Sound 4"}, {42003},
       {"1 Top 10", "2 Top 11", "3 Top 12"}, "Top 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    commands.clear();
    // All the cases share one menu, so each case starts again from the top level.
    ASSERT_TRUE(menu_.SetLevel(0));
    menu_.ShowLevel();
    Pump();
    Keys(c.keys);
    EXPECT_EQ(DrawnRows(kListId), c.rows);
    EXPECT_NE(menu_.GetLevel(), 0);
    EXPECT_TRUE(commands.empty()) << "an entry with a level sends nothing";
    // "3" picks the lower level's third entry, which sends 41003 or 42003.
    Keys("3");
    EXPECT_EQ(commands, c.commands);
    ASSERT_TRUE(menu_.GoUp());
    EXPECT_EQ(menu_.GetLevel(), 0);
    EXPECT_EQ(DrawnRows(kListId), c.upRows);
    EXPECT_EQ(Selected(), c.upSelected);
    EXPECT_FALSE(menu_.GoUp()) << "nothing above the top level";
  }
}

TEST_F(MenuList, AnEntryWithoutALevelSendsItsCommandAndStays) {
  Keys("5");
  // "0" turns to the second page and Enter chooses its first row, Top 10, which has no level and
  // so sends 40010.
  Keys("0E");
  EXPECT_EQ(commands, (std::vector<int>{40005, 40010}));
  EXPECT_EQ(menu_.GetLevel(), 0);
  EXPECT_EQ(Selected(), "Top 10");
}

}  // namespace
