// The generic dialogs driven by keys alone while they run modally: the
// input dialog's starting text and what OK writes back, the list dialog's
// preselection and OK without a row, the text review and the number dialog
// whose soft key calls; the reader hears each control as the focus comes
// to it.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "app/shell/InputDialog.h"
#include "app/shell/ListDialog.h"
#include "app/shell/SharedData.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/TextEntryDialog.h"
#include "app/shell/TextReviewDialog.h"
#include "platform/device/journal.h"
#include "tests/app/shell/ui_fixture.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace {

using shell_test::U8;

const std::u16string kProgram = shell::kProgramKey;

class Dialogs : public shell_test::WindowTest {
 protected:
  // What the screen shows of control `id` when the step runs.
  std::function<void()> Look(int id, platform::ui::ScreenControl& into) {
    return [id, &into] { into = Control(id); };
  }
};

TEST_F(Dialogs, TheInputDialogStartsFromTheStoredValueOrItsDefaultAndOkWritesItBack) {
  struct Case {
    const char* name;
    bool numeric;
    std::function<void()> store;  // what the registry holds first
    const char16_t* defaultText;
    std::string shown;
  };
  const Case cases[] = {
      {"stored text", false, [] { shell_test::SetString(kProgram, u"LastCity", u"Oslo"); }, u"Bergen", "Oslo"},
      {"stored number", true, [] { shell_test::SetDword(kProgram, u"LastCity", 0xFFFFFFFBu); }, u"12", "-5"},
      {"nothing stored, numeric", true, [] {}, nullptr, "0"},
      {"nothing stored, text", false, [] {}, nullptr, ""},
      {"a default", false, [] {}, u"Bergen", "Bergen"},
      {"a number stored as text keeps the default", true,
       [] { shell_test::SetString(kProgram, u"LastCity", u"7"); }, u"12", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell_test::DeleteKey(kProgram);
    c.store();
    shell::CInputDialog dialog;
    dialog.Setup(u"City", u"Name of the city", c.numeric ? TRUE : FALSE, nullptr, nullptr, u"LastCity",
                 c.defaultText);
    platform::ui::ScreenControl edit;
    std::string focus;
    uitest::Driver driver;
    driver.Then(Look(shell::kInputEditId, edit))
        .Then([&] { focus = U8(platform::ui::SnapshotScreen().focusText); })
        .Keys({VK_TSOFT1});
    driver.Start();
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(U8(edit.text), c.shown);
    EXPECT_TRUE(edit.focused);
    EXPECT_NE(focus.find("Name of the city"), std::string::npos) << focus;
    EXPECT_EQ(U8(dialog.GetText()), c.shown);
    if (c.numeric)
      EXPECT_EQ(static_cast<int>(shell_test::GetDword(kProgram, u"LastCity")), std::stoi(c.shown));
    else
      EXPECT_EQ(U8(shell_test::GetString(kProgram, u"LastCity")), c.shown);
  }
}

TEST_F(Dialogs, TheInputDialogIsTypedIntoAndLeftByKeys) {
  // A number typed over the selected starting text; OK by the left soft key.
  shell::CInputDialog numeric;
  numeric.Setup(u"Distance", u"Metres", TRUE, nullptr, nullptr, u"Distance", u"100");
  uitest::Driver typing;
  typing.Keys({'4', '2'}).Keys({VK_TSOFT1});
  typing.Start();
  EXPECT_EQ(numeric.DoModal(nullptr), IDOK);
  EXPECT_EQ(U8(numeric.GetText()), "42");
  EXPECT_EQ(shell_test::GetDword(kProgram, u"Distance"), 42u);

  // Enter ends the entry a second later, as OK does. (A block: the driver's
  // last step is left over when Enter ended the dialog, and is drained as
  // the driver goes.)
  {
    shell::CInputDialog entered;
    entered.Setup(u"Distance", u"Metres", TRUE, nullptr, nullptr, u"Distance", nullptr);
    uitest::Driver enter;
    bool open = false;
    enter.Keys({'7', VK_RETURN}).Then([&] {
      clock_.Advance(999);
      open = shell::NewestOpenDialog() != nullptr;
    });
    // The timer's message is handled at once, so that the Back that follows
    // reaches the dialog only when Enter did not end it.
    enter.Then([&] { Wait(1); }).Keys({VK_TSOFT2});
    enter.Start();
    EXPECT_EQ(entered.DoModal(nullptr), IDOK);
    EXPECT_TRUE(open) << "not before the second is up";
    EXPECT_EQ(shell_test::GetDword(kProgram, u"Distance"), 7u);
  }

  // Back erases a character; the right soft key leaves without writing.
  shell::CInputDialog text;
  text.Setup(u"Name", u"Name of the place", FALSE, nullptr, nullptr, u"PlaceName", nullptr);
  std::string afterBack;
  uitest::Driver leaving;
  leaving.Type(u"Bergen").Keys({VK_ESCAPE}).Then([&] { afterBack = U8(Control(shell::kInputEditId).text); });
  leaving.Keys({VK_TSOFT2});
  leaving.Start();
  EXPECT_EQ(text.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(afterBack, "Berge");
  EXPECT_EQ(U8(shell_test::GetString(kProgram, u"PlaceName")), "<no value>");
}

TEST_F(Dialogs, TheListDialogPreselectsTheCallersRowOrTheRememberedOne) {
  struct Case {
    const char* name;
    const char16_t* remembered;  // null: nothing stored
    const char16_t* valueName;
    int callerIndex;
    int selected;
  };
  const Case cases[] = {
      {"the caller's index", u"Bakery", u"LastCategory", 2, 2},
      {"the remembered value", u"Bakery", u"LastCategory", -1, 1},
      {"a caller's index out of range gives way to the remembered value", u"Bakery", u"LastCategory", 7, 1},
      {"a remembered value no longer listed", u"Cinema", u"LastCategory", -1, 0},
      {"a remembered value differing in case", u"bakery", u"LastCategory", -1, 0},
      {"none", nullptr, nullptr, -1, 0},
  };
  const char* texts[] = {"Bank", "Bakery", "Bus stop"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shell_test::DeleteKey(kProgram);
    if (c.remembered != nullptr) shell_test::SetString(kProgram, u"LastCategory", c.remembered);
    shell::CListDialog dialog(u"Categories", u"Choose a category", c.valueName);
    dialog.AddItem(u"Bank", 100);
    dialog.AddItem(u"Bakery", 101);
    dialog.AddItem(u"Bus stop", 102);
    dialog.SetChosenIndex(c.callerIndex);
    platform::ui::ScreenControl list;
    uitest::Driver driver;
    driver.Then(Look(shell::kListDialogListId, list)).Keys({VK_TSOFT1});
    driver.Start();
    EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
    EXPECT_EQ(list.selectedRow, c.selected);
    EXPECT_TRUE(list.focused);
    EXPECT_EQ(dialog.GetResultIndex(), c.selected);
    EXPECT_EQ(U8(dialog.GetResultText()), texts[c.selected]);
    EXPECT_EQ(dialog.GetResultData(), 100 + c.selected);
    EXPECT_EQ(U8(shell_test::GetString(kProgram, u"LastCategory")),
              c.valueName != nullptr ? texts[c.selected] : "<no key>");
  }
}

TEST_F(Dialogs, OkWithoutARowAnswersCancelAndWritesNothing) {
  shell_test::SetString(kProgram, u"LastCategory", u"Bakery");
  shell::CListDialog empty(u"Categories", u"Choose a category", u"LastCategory");
  uitest::Driver driver;
  driver.Keys({VK_TSOFT1});
  driver.Start();
  EXPECT_EQ(empty.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(empty.GetResultIndex(), -1);
  EXPECT_EQ(U8(empty.GetResultText()), "");
  EXPECT_EQ(U8(shell_test::GetString(kProgram, u"LastCategory")), "Bakery");
}

TEST_F(Dialogs, TheListDialogIsUsedByKeysAndTheReaderHearsEachControl) {
  shell_test::Heard heard;
  shell::CListDialog dialog(u"Categories", u"Choose a category", u"LastCategory");
  for (const char16_t* text : {u"Bank", u"Bakery", u"Bus stop"}) dialog.AddItem(text);
  dialog.OfferDontShowAgain(u"Don't show again");
  uitest::Driver driver;
  // Right through the rows to the last, Down to the box, check it, Up to
  // the list again, OK by Enter.
  driver.Keys({VK_RIGHT, VK_RIGHT, VK_DOWN, VK_SPACE, VK_UP, VK_RETURN});
  driver.Start();
  EXPECT_EQ(dialog.DoModal(nullptr), IDOK);
  EXPECT_EQ(U8(dialog.GetResultText()), "Bus stop");
  EXPECT_TRUE(dialog.GetFlag());
  const std::vector<std::string> lines = heard.Lines();
  auto heardLine = [&](const std::string& start) {
    for (const std::string& line : lines)
      if (line.rfind(start, 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(heardLine("focus: Spin list Choose a category, Bank, 1 of 3")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(heardLine("selection: Bus stop, 3 of 3")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(heardLine("focus: Check box Don't show again, not checked")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(heardLine("selection: Check box Don't show again, checked")) << ::testing::PrintToString(lines);

  // Without the offer the box is not there to reach; Back cancels.
  shell::CListDialog plain(u"Categories", u"Choose a category", nullptr);
  plain.AddItem(u"Bank");
  platform::ui::ScreenControl box;
  uitest::Driver back;
  back.Then(Look(shell::kListDialogCheckId, box)).Keys({VK_ESCAPE});
  back.Start();
  EXPECT_EQ(plain.DoModal(nullptr), IDCANCEL);
  EXPECT_EQ(box.id, 0) << "a hidden box is not shown";
}

TEST_F(Dialogs, TheValueAndTwoColumnListsShowWhatTheyAreGiven) {
  SAFEARRAY* names = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(names, nullptr);
  const char16_t* values[] = {u"Oslo", u"Bergen"};
  for (LONG i = 0; i < 2; ++i) {
    BSTR value = SysAllocString(values[i]);
    ASSERT_EQ(SafeArrayPutElement(names, &i, value), S_OK);
    SysFreeString(value);
  }
  shell::CValueListDialog cities(u"Cities", u"Choose a city", u"DefaultCity", names);
  platform::ui::ScreenControl list;
  uitest::Driver driver;
  driver.Then(Look(shell::kListDialogListId, list)).Keys({VK_RIGHT, VK_TSOFT1});
  driver.Start();
  EXPECT_EQ(cities.DoModal(nullptr), IDOK);
  EXPECT_EQ(list.rows, (std::vector<std::u16string>{u"Oslo", u"Bergen"}));
  EXPECT_EQ(U8(shell_test::GetString(kProgram, u"DefaultCity")), "Bergen");
  SafeArrayDestroy(names);

  shell::CTwoStringListDialog pairs(u"Cities", u"Choose a city", nullptr);
  pairs.AddPair(u"Springfield", u"Illinois", 5);
  pairs.AddPair(u"Springfield", u"Oregon", 6);
  uitest::Driver second;
  second.Then(Look(shell::kListDialogListId, list)).Keys({VK_LEFT, VK_RETURN});
  second.Start();
  EXPECT_EQ(pairs.DoModal(nullptr), IDOK);
  EXPECT_EQ(list.rows, (std::vector<std::u16string>{u"Springfield, Illinois", u"Springfield, Oregon"}));
  EXPECT_EQ(U8(pairs.GetResultText()), "Springfield");
  EXPECT_EQ(pairs.GetResultData(), 6);
}

// The engine answers headings of 0 to 359 degrees and -1 for none; any
// other answer is no heading either, and the words keep their catalogue
// order (all directions, north, east, ...) rather than a compass word
// picked from a number that is not a heading.
TEST(DirectionWords, AHeadingOutsideTheCompassIsNoHeading) {
  const std::vector<int> catalogueOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    int heading;
    std::vector<int> order;
  };
  const Case cases[] = {
      {359, {1, 2, 3, 4, 0, 5, 6, 7, 8}}, {360, catalogueOrder},   {405, catalogueOrder},
      {32767, catalogueOrder},            {-1, catalogueOrder},    {-2, catalogueOrder},
      {-315, catalogueOrder},             {-32768, catalogueOrder},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::HeadingWordOrder(c.heading), c.order) << c.heading;
}

TEST_F(Dialogs, TheTextReviewShowsItsTextAndAnEmptyTextShowsNothing) {
  EXPECT_EQ(shell::ShowTextReviewDialog(u""), 0);
  EXPECT_EQ(shell::ShowTextReviewDialog(nullptr), 0);
  platform::ui::ScreenControl text;
  std::string focus;
  uitest::Driver driver;
  driver.Then(Look(shell::kTextReviewEditId, text))
      .Then([&] { focus = U8(platform::ui::SnapshotScreen().focusText); })
      .Keys({VK_TSOFT1});
  driver.Start();
  EXPECT_EQ(shell::ShowTextReviewDialog(u"Turn left onto Main Street"), IDOK);
  EXPECT_EQ(U8(text.text), "Turn left onto Main Street");
  EXPECT_NE(focus.find("Turn left onto Main Street"), std::string::npos) << focus;
}

TEST_F(Dialogs, TheCallSoftKeyCallsTheNumberAndBackDoesNot) {
  struct Case {
    UINT key;
    INT_PTR result;
    std::size_t calls;
  };
  const Case cases[] = {{VK_TSOFT1, shell::kCallCommand, 1}, {VK_TSOFT2, IDCANCEL, 0}, {VK_ESCAPE, IDCANCEL, 0}};
  std::size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    shell_test::Heard heard;
    shell::CTextEntryDialog dialog;
    dialog.SetText(u"Hotel Bristol", u"+47 22 33 44 55");
    platform::ui::ScreenControl number;
    platform::ui::ScreenSnapshot screen;
    uitest::Driver driver;
    driver.Then(Look(shell::kTextEntryNumberId, number))
        .Then([&] { screen = platform::ui::SnapshotScreen(); })
        .Keys({c.key});
    driver.Start();
    EXPECT_EQ(dialog.DoModal(nullptr), c.result);
    EXPECT_EQ(U8(number.text), "+47 22 33 44 55");
    EXPECT_EQ(U8(screen.leftSoftKey), "Call");
    const auto calls = platform::device::ReadJournal("call");
    ASSERT_EQ(calls.size(), before + c.calls);
    if (c.calls != 0) {
      EXPECT_EQ(calls.back().Get("number"), "+47 22 33 44 55");
    }
    before = calls.size();
    // The reader says the number under its prompt as the dialog opens.
    const std::vector<std::string> lines = heard.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "focus: Edit Hotel Bristol, +47 22 33 44 55"), lines.end())
        << ::testing::PrintToString(lines);
  }
}

}  // namespace

namespace {

INT_PTR FilteredProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = 0;
  if (shell::DialogMessageFilter(dialog, message, wParam, lParam, &result)) {
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
  }
  return FALSE;
}

const platform::ui::DialogItem kOneEdit[] = {{platform::ui::ControlKind::kEdit, 1000, u""}};
const platform::ui::DialogTemplate kFiltered{u"Filtered", 0, kOneEdit};

// The newest open dialog is the one activated when a dialog above it goes,
// and while the reader takes the keys a dialog hands it every key.
TEST_F(Dialogs, TheFilterKeepsTheOpenDialogsAndGivesTheReaderItsKeys) {
  HWND first = CreateDialogIndirectParamW(nullptr, &kFiltered, nullptr, FilteredProc, 0);
  HWND second = CreateDialogIndirectParamW(nullptr, &kFiltered, nullptr, FilteredProc, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(shell::NewestOpenDialog(), second);
  SetActiveWindow(second);
  DestroyWindow(second);
  EXPECT_EQ(shell::NewestOpenDialog(), first);
  EXPECT_EQ(GetActiveWindow(), first);

  shell::CSharedData slots;
  ASSERT_TRUE(slots.Open(FALSE, shell::kSharedSlotCount));
  EXPECT_EQ(SendMessageW(first, WM_GETDLGCODE, VK_DOWN, 0), 0) << "the dialog's own keyboard";
  slots.SetSlot(shell::kSlotKeyMode, 1);
  EXPECT_EQ(SendMessageW(first, WM_GETDLGCODE, VK_DOWN, 0), DLGC_WANTALLKEYS);
  slots.SetSlot(shell::kSlotKeyMode, 0);
  DestroyWindow(first);
  EXPECT_EQ(shell::NewestOpenDialog(), nullptr);
}

}  // namespace
