// Owner-drawn list rows: the parent draws each row the list shows (the
// rows' own texts are empty, as a paged accessible list fills them), the
// device context records what was drawn, and the screen snapshot and the
// terminal show the drawn texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/terminal.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::DialogItem;
using platform::ui::DialogTemplate;
using uitest::U8;

constexpr int kList = 1005;

using uitest::Probe;
using uitest::ProbeProc;

// Rows with empty texts whose item data names the text the owner draws.
void AddRows(HWND list, const std::vector<std::u16string>& texts) {
  // Each row is inserted at index i with an empty text and item data i, so the owner's procedure
  // finds its text through texts_.at(itemData). The assert checks that the list gave back index i,
  // so the rows keep their order. A failed ASSERT here only returns from this helper, not from the
  // test.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(i);
    item.pszText = const_cast<LPWSTR>(u"");
    item.lParam = static_cast<LPARAM>(i);
    ASSERT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), static_cast<LRESULT>(i));
  }
}

void SelectRow(HWND list, int row) {
  LVITEMW item{};
  // state and stateMask both name selected and focused, so both are set on the row. Later tests
  // expect ODS_SELECTED | ODS_FOCUS for that row.
  item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Returns the first control carrying kList's id, or null when the snapshot has none; callers
// assert on the null.
const platform::ui::ScreenControl* ListOf(const platform::ui::ScreenSnapshot& screen) {
  for (const auto& control : screen.controls)
    if (control.id == kList) return &control;
  return nullptr;
}

// calls_ keeps a copy of every DRAWITEMSTRUCT in the order the list asked. texts_ must be filled
// before anything is drawn, because the handler's at() throws for item data past its end. onDraw_,
// when set, runs before the row is painted.
class OwnerDraw : public ::testing::Test {
 protected:
  // A dialog whose list is owner-drawn (or not) and whose procedure draws a
  // row as a paged list does: its digit, then the text its item data names,
  // measured first (which draws nothing).
  HWND Make(DWORD listStyle) {
    static const DialogItem kOwnerDrawn[] = {{ControlKind::kListView, kList, nullptr, LVS_OWNERDRAWFIXED}};
    static const DialogItem kPlain[] = {{ControlKind::kListView, kList}};
    const DialogTemplate form{u"Nearby", 0,
                              (listStyle & LVS_OWNERDRAWFIXED) != 0 ? std::span<const DialogItem>(kOwnerDrawn)
                                                                    : std::span<const DialogItem>(kPlain)};
    // Any message other than WM_DRAWITEM returns FALSE, leaving it to the dialog's default
    // handling.
    probe_.handler = [this](HWND, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
      if (message != WM_DRAWITEM) return FALSE;
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      calls_.push_back(*item);
      if (onDraw_) onDraw_(*item);
      HBRUSH background = CreateSolidBrush(0xF0F0F0);
      EXPECT_EQ(FillRect(item->hDC, &item->rcItem, background), 1);
      DeleteObject(background);
      SetBkMode(item->hDC, TRANSPARENT);
      SetTextColor(item->hDC, (item->itemState & ODS_SELECTED) != 0 ? 0xFFFFFF : 0x4B4B4B);
      const std::u16string& text = texts_.at(item->itemData);
      const bool more = text == u"More";
      // Rows 0 to 8 get the digits 1 to 9 and "More" gets 0. Later rows wrap, so row 11 gets '1' +
      // 11 % 9 = '3'.
      const std::u16string digit = more ? u"0" : std::u16string(1, static_cast<char16_t>(u'1' + item->itemID % 9));
      // The digit takes the row's first 16 pixels and the text starts after them.
      RECT column{item->rcItem.left, item->rcItem.top, item->rcItem.left + 16, item->rcItem.bottom};
      DrawTextW(item->hDC, digit.c_str(), -1, &column, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
      RECT measured = item->rcItem;
      // DT_CALCRECT only measures: 8 pixels a character, so "Main Street" measures 88. It adds
      // nothing to the drawn rows, so each row's drawn text is its digit and its text once.
      DrawTextW(item->hDC, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_SINGLELINE);
      EXPECT_EQ(measured.right - measured.left, static_cast<LONG>(8 * text.size()));
      RECT rest{item->rcItem.left + 16, item->rcItem.top, item->rcItem.right, item->rcItem.bottom};
      DrawTextW(item->hDC, text.c_str(), -1, &rest, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
      return TRUE;
    };
    HWND dialog = CreateDialogIndirectParamW(nullptr, &form, nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe_));
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }

  Probe probe_;
  std::vector<std::u16string> texts_;
  std::vector<DRAWITEMSTRUCT> calls_;
  std::function<void(const DRAWITEMSTRUCT&)> onDraw_;
};

TEST_F(OwnerDraw, TheOwnerDrawsEachRowShownAndTheSnapshotAndTerminalShowWhatItDrew) {
  HWND dialog = Make(LVS_OWNERDRAWFIXED);
  HWND list = GetDlgItem(dialog, kList);
  ASSERT_TRUE(MoveWindow(list, 0, 50, 240, 200, FALSE));
  // Twelve rows: a page shows ten, so the last two are not drawn.
  texts_ = {u"Main Street", u"Oak Avenue", u"Elm Street", u"Park Road", u"Mill Lane", u"Bridge Street",
            u"High Street", u"Station Road", u"Church Lane", u"More",     u"Hidden one", u"Hidden two"};
  AddRows(list, texts_);
  SelectRow(list, 1);
  SetFocus(list);
  // Inserting, selecting and focusing may already draw, so the count is reset and only the
  // snapshot's own requests are checked.
  calls_.clear();

  const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
  const platform::ui::ScreenControl* shown = ListOf(screen);
  ASSERT_NE(shown, nullptr);
  // Twelve empty strings, because AddRows gave every row an empty text.
  EXPECT_EQ(shown->rows, std::vector<std::u16string>(12));  // the rows' own texts
  std::vector<std::string> drawn;
  for (const auto& text : shown->drawnRows) drawn.push_back(U8(text));
  EXPECT_EQ(drawn, (std::vector<std::string>{"1 Main Street", "2 Oak Avenue", "3 Elm Street", "4 Park Road",
                                             "5 Mill Lane", "6 Bridge Street", "7 High Street", "8 Station Road",
                                             "9 Church Lane", "0 More", "", ""}));

  // The list is 200 pixels high and rows are 20, so ten rows are asked for; rows 10 and 11 stay ""
  // in drawnRows.
  ASSERT_EQ(calls_.size(), 10u);
  for (std::size_t i = 0; i < calls_.size(); ++i) {
    const DRAWITEMSTRUCT& call = calls_[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(call.CtlType, ODT_LISTVIEW);
    EXPECT_EQ(call.CtlID, static_cast<UINT>(kList));
    EXPECT_EQ(call.itemID, i);
    EXPECT_EQ(call.itemAction, ODA_DRAWENTIRE);
    // Only row 1 was selected and focused by SelectRow.
    EXPECT_EQ(call.itemState, i == 1 ? ODS_SELECTED | ODS_FOCUS : 0u);
    EXPECT_EQ(call.hwndItem, list);
    EXPECT_EQ(call.itemData, i);
    // Rows one under another, as wide as the list.
    EXPECT_EQ(call.rcItem.left, 0);
    EXPECT_EQ(call.rcItem.right, 240);
    // rcItem is in the list's own coordinates: row 0's top is 0 even though the list was moved to
    // y 50.
    EXPECT_EQ(call.rcItem.top, static_cast<LONG>(20 * i));
    EXPECT_EQ(call.rcItem.bottom - call.rcItem.top, 20);
  }
  // A context lives for its row only.
  EXPECT_EQ(SetTextColor(calls_[0].hDC, 0), CLR_INVALID);

  // Renders the snapshot as 16 lines of 40 characters. Row 1, selected and focused, appears with
  // the "> * " prefix, and row 9 with two spaces.
  const std::vector<std::string> lines = platform::ui::RenderScreen(screen, 40, 16);
  auto showing = [&](const std::string& text) {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(showing("> * 2 Oak Avenue"));
  EXPECT_TRUE(showing("  0 More"));

  // Scrolled, the list draws the rows it then shows.
  SendMessageW(list, LVM_ENSUREVISIBLE, 11, FALSE);
  calls_.clear();
  const platform::ui::ScreenSnapshot after = platform::ui::SnapshotScreen();
  const platform::ui::ScreenControl* scrolled = ListOf(after);
  ASSERT_NE(scrolled, nullptr);
  ASSERT_EQ(calls_.size(), 10u);
  EXPECT_EQ(calls_.front().itemID, 2u);
  EXPECT_EQ(U8(scrolled->drawnRows[11]), "3 Hidden two");
  EXPECT_EQ(U8(scrolled->drawnRows[0]), "");
  DestroyWindow(dialog);
}

// A list without LVS_OWNERDRAWFIXED sends no WM_DRAWITEM, so both calls_ and drawnRows stay empty.
TEST_F(OwnerDraw, AListNotOwnerDrawnAsksNothingAndAnOwnerEmptyingItsListWhileDrawingStopsTheDrawing) {
  HWND plain = Make(0);
  HWND list = GetDlgItem(plain, kList);
  texts_ = {u"Main Street", u"Oak Avenue"};
  AddRows(list, texts_);
  SetFocus(list);
  const platform::ui::ScreenSnapshot plainScreen = platform::ui::SnapshotScreen();
  const platform::ui::ScreenControl* shown = ListOf(plainScreen);
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->drawnRows.empty());
  EXPECT_TRUE(calls_.empty());
  DestroyWindow(plain);

  HWND dialog = Make(LVS_OWNERDRAWFIXED);
  list = GetDlgItem(dialog, kList);
  texts_ = {u"Main Street", u"Oak Avenue", u"Elm Street"};
  AddRows(list, texts_);
  SetFocus(list);
  // When row 1 is asked for, the list is emptied first. Row 1 is still painted, since onDraw_ runs
  // before the painting and texts_ is untouched. The list then asks for no further row, so there
  // are two calls and row 2 reads "".
  onDraw_ = [&](const DRAWITEMSTRUCT& item) {
    if (item.itemID == 1) SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  };
  const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
  shown = ListOf(screen);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(calls_.size(), 2u);
  std::vector<std::string> drawn;
  for (const auto& text : shown->drawnRows) drawn.push_back(U8(text));
  EXPECT_EQ(drawn, (std::vector<std::string>{"1 Main Street", "2 Oak Avenue", ""}));
  DestroyWindow(dialog);
}

// A reader reads an owner-drawn row by what its owner drew, whether the
// focus comes to the list or moves along it; a list that is not owner-drawn
// is read by its rows' own texts as before.
TEST_F(OwnerDraw, AReaderHearsTheRowsAsTheirOwnerDrewThem) {
  // The same keys on both kinds of list: an owner-drawn list is heard with its digit and drawn
  // text, a plain one with the rows' own texts.
  struct Case {
    DWORD style;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {LVS_OWNERDRAWFIXED, {"focus: List, 2 Oak Avenue, 2 of 3", "selection: 3 Elm Street, 3 of 3"}},
      {0, {"focus: List, Oak Avenue, 2 of 3", "selection: Elm Street, 3 of 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    HWND dialog = Make(c.style);
    HWND list = GetDlgItem(dialog, kList);
    texts_ = {u"Main Street", u"Oak Avenue", u"Elm Street"};
    if (c.style != 0) {
      AddRows(list, texts_);
    } else {
      for (std::size_t i = 0; i < texts_.size(); ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<LPWSTR>(texts_[i].c_str());
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
      }
    }
    SelectRow(list, 1);
    SetFocus(list);
    std::vector<std::string> spoken{"focus: " + U8(platform::ui::SnapshotScreen().focusText)};
    // The recorder starts after the focus, so it hears only what the down key causes: selection
    // moves from row 1 to row 2, spoken as "3 of 3". rfind at position 0 keeps just the lines that
    // start with "selection: ".
    uitest::Recorder heard;
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    for (const std::string& line : heard.Lines())
      if (line.rfind("selection: ", 0) == 0) spoken.push_back(line);
    EXPECT_EQ(spoken, c.heard);
    DestroyWindow(dialog);
  }
}

TEST(Drawing, AContextThatIsNotThereOrBadArgumentsDrawNothing) {
  RECT rect{0, 0, 10, 10};
  // 0x77 was never returned by any context call, so each call below gets its failure value.
  const auto madeUp = reinterpret_cast<HDC>(0x77);
  EXPECT_EQ(DrawTextW(madeUp, u"x", -1, &rect, 0), 0);
  EXPECT_FALSE(ExtTextOutW(madeUp, 0, 0, 0, nullptr, u"x", 1, nullptr));
  EXPECT_EQ(SetBkMode(madeUp, OPAQUE), 0);
  EXPECT_EQ(SelectObject(madeUp, GetStockObject(SYSTEM_FONT)), nullptr);
  EXPECT_EQ(FillRect(madeUp, &rect, nullptr), 0);
  EXPECT_EQ(GetStockObject(12345), nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  COLORREF color = 0;
  // GetObjectW on a solid brush fills in its COLORREF. RGB puts red in the low byte, so RGB(1, 2,
  // 3) is 0x030201.
  EXPECT_EQ(GetObjectW(brush, sizeof color, &color), static_cast<int>(sizeof color));
  EXPECT_EQ(color, 0x030201u);
  EXPECT_TRUE(DeleteObject(brush));
}

}  // namespace
