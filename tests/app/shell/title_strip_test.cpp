// The title strip in a dialog, as the screen snapshot sees it: a heading with
// its title, black text, and under the title's middle the colour the strip
// painted there (its own colour's gradient, or the grey shade for a title
// long enough to reach into it).
#include <gtest/gtest.h>

#include <string>

#include "app/shell/TitleStrip.h"
#include "platform/ui/dialog.h"
#include "platform/ui/screen.h"
#include "tests/app/shell/ui_fixture.h"

namespace {

constexpr int kStripId = 1006;
const platform::ui::DialogItem kItems[] = {{platform::ui::ControlKind::kStatic, 1043, u"Rows"}};
const platform::ui::DialogTemplate kForm{u"Strip", 0, kItems};

class TitleStrip : public shell_test::WindowTest {
 protected:
  TitleStrip() {
    dialog_ = CreateDialogIndirectParamW(nullptr, &kForm, nullptr, Proc, 0);
    EXPECT_TRUE(shell::RegisterTitleStripClass());
    EXPECT_TRUE(shell::RegisterTitleStripClass()) << "a second registration finds the class there";
    // 200 x 40 pixels: the colour's gradient over x 0..200, y 0..38; the
    // grey over x 0..140; the title's right edge at x 190.
    strip_ = CreateWindowExW(0, shell::kTitleStripClass, u"Nearby", WS_CHILD | WS_VISIBLE, 0, 0, 200, 40, dialog_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStripId)), nullptr, nullptr);
    EXPECT_NE(strip_, nullptr);
    SetFocus(dialog_);
  }
  ~TitleStrip() override { DestroyWindow(dialog_); }

  static INT_PTR Proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

  static const platform::ui::ScreenControl* Find(const platform::ui::ScreenSnapshot& screen, int id) {
    for (const auto& control : screen.controls)
      if (control.id == id) return &control;
    return nullptr;
  }

  HWND dialog_ = nullptr;
  HWND strip_ = nullptr;
};

TEST_F(TitleStrip, TheSnapshotShowsAHeadingWithItsTitleBlackTextAndTheColourUnderTheTitle) {
  struct Case {
    const char* title;
    COLORREF colour;
    COLORREF under;
  };
  const Case cases[] = {
      // "Nearby": 48 pixels, its middle at x 166 of 200, in the colour's
      // gradient from white: 255 + (50 - 255) * 166 / 200 = 84.85 -> 85.
      {"Nearby", RGB(255, 50, 50), RGB(255, 85, 85)},
      // A new colour, (50, 50, 255): the same share of it.
      {"Nearby", RGB(50, 50, 255), RGB(85, 85, 255)},
      // 20 characters, 160 pixels: the middle at x 110, in the grey from
      // 50 at x 0 to 238 at x 140: 50 + 188 * 110 / 140 = 197.71 -> 198.
      {"Announcement history", RGB(50, 50, 255), RGB(198, 198, 198)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::u16string title(c.title, c.title + std::char_traits<char>::length(c.title));
    ASSERT_TRUE(SetWindowTextW(strip_, title.c_str()));
    ASSERT_EQ(shell::SetTitleStripColour(strip_, c.colour), TRUE);
    const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
    const platform::ui::ScreenControl* strip = Find(screen, kStripId);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->kind, platform::ui::ControlKind::kHeading);
    EXPECT_EQ(strip->text, title);
    EXPECT_EQ(strip->textColour, RGB(0, 0, 0));
    EXPECT_EQ(strip->backgroundColour, c.under);
  }
}

TEST_F(TitleStrip, WithoutATitleItPaintsNothingAndTheSnapshotHasNoLineForIt) {
  ASSERT_TRUE(SetWindowTextW(strip_, u""));
  const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
  EXPECT_EQ(Find(screen, kStripId), nullptr);
  for (const auto& control : screen.controls) {
    EXPECT_NE(control.kind, platform::ui::ControlKind::kHeading);
    EXPECT_FALSE(control.kind == platform::ui::ControlKind::kOther && !control.text.empty());
  }
  EXPECT_NE(Find(screen, 1043), nullptr) << "the dialog's own control is still there";
}

TEST_F(TitleStrip, TheColourIsSetOnlyOnAStrip) {
  EXPECT_EQ(shell::SetTitleStripColour(dialog_, RGB(1, 2, 3)), FALSE);
  EXPECT_EQ(shell::SetTitleStripColour(GetDlgItem(dialog_, 1043), RGB(1, 2, 3)), FALSE);
  EXPECT_EQ(shell::SetTitleStripColour(nullptr, RGB(1, 2, 3)), FALSE);
  HWND gone = strip_;
  DestroyWindow(gone);
  EXPECT_EQ(shell::SetTitleStripColour(gone, RGB(1, 2, 3)), FALSE);
}

}  // namespace
