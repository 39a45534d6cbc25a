// Windows of the program's own class that paint (WM_PAINT): the snapshot
// asks each visible one to paint into a recording context, and one that drew
// text is a heading with the texts drawn, the first text's colour and the
// colour under that text's middle.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "tests/platform/ui/dialog_test_support.h"
#include "tests/platform/ui/ui_test_window.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::kNoColour;
using uitest::U8;

constexpr int kStrip = 1006;

TRIVERTEX Vertex(LONG x, LONG y, BYTE r, BYTE g, BYTE b) {
  return TRIVERTEX{x, y, static_cast<COLOR16>(r << 8), static_cast<COLOR16>(g << 8), static_cast<COLOR16>(b << 8), 0};
}

void Gradient(HDC dc, TRIVERTEX from, TRIVERTEX to, ULONG mode) {
  TRIVERTEX vertices[2] = {from, to};
  GRADIENT_RECT rect{0, 1};
  EXPECT_EQ(GradientFill(dc, vertices, 2, &rect, 1, mode), TRUE);
}

void Fill(HDC dc, RECT rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  EXPECT_EQ(FillRect(dc, &rect, brush), 1);
  DeleteObject(brush);
}

// A dialog with one child of the tests' window class, 200 x 40 pixels, that
// paints with `paint` on WM_PAINT (between BeginPaint and EndPaint).
class Painting : public ::testing::Test {
 protected:
  void SetUp() override {
    static const platform::ui::DialogItem kNone[1] = {};
    const platform::ui::DialogTemplate form{u"Strip", 0, std::span<const platform::ui::DialogItem>(kNone, 0)};
    dialog_ = CreateDialogIndirectParamW(nullptr, &form, nullptr, uitest::ProbeProc, reinterpret_cast<LPARAM>(&probe_));
    ASSERT_NE(dialog_, nullptr);
    handler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
      ++paints_;
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(hwnd, &ps);
      EXPECT_NE(dc, nullptr);
      EXPECT_EQ(ps.rcPaint.right, 200);
      EXPECT_EQ(ps.rcPaint.bottom, 40);
      if (paint_) paint_(dc);
      EndPaint(hwnd, &ps);
      return 0;
    };
    strip_ = CreateWindowExW(0, uitest::TestClass(), u"window text", WS_CHILD | WS_VISIBLE, 0, 0, 200, 40, dialog_,
                             reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kStrip)), nullptr, &handler_);
    ASSERT_NE(strip_, nullptr);
    SetFocus(dialog_);
  }
  void TearDown() override { DestroyWindow(dialog_); }

  const platform::ui::ScreenControl* Strip(const platform::ui::ScreenSnapshot& screen) {
    for (const auto& control : screen.controls)
      if (control.id == kStrip) return &control;
    return nullptr;
  }

  uitest::Probe probe_;
  uitest::Handler handler_;
  std::function<void(HDC)> paint_;
  int paints_ = 0;
  HWND dialog_ = nullptr;
  HWND strip_ = nullptr;
};

TEST_F(Painting, ATextPaintedOverFillsIsAHeadingWithItsColourAndTheColourUnderItsMiddle) {
  struct Case {
    const char* name;
    std::function<void(HDC)> paint;
    const char* text;
    COLORREF textColour;
    COLORREF background;
  };
  const Case cases[] = {
      // White, then white at x 0 to (255, 50, 50) at x 200 over the top 38
      // rows; "Abc" right-aligned at 190: 24 pixels wide, its middle at
      // x 178, y 20. Green and blue: 255 - 205 * 178 / 200 = 72.55 -> 73.
      {"horizontal gradient, right-aligned text",
       [](HDC dc) {
         Fill(dc, RECT{0, 0, 200, 40}, RGB(255, 255, 255));
         Gradient(dc, Vertex(0, 0, 255, 255, 255), Vertex(200, 38, 255, 50, 50), GRADIENT_FILL_RECT_H);
         SetBkMode(dc, TRANSPARENT);
         SetTextColor(dc, RGB(0, 0, 0));
         RECT place{0, 0, 190, 40};
         DrawTextW(dc, u"Abc", -1, &place, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
       },
       "Abc", RGB(0, 0, 0), RGB(255, 73, 73)},
      // Black at y 0 to (0, 0, 200) at y 40; "Hi" at (20, 10): its middle at
      // y 18, blue 200 * 18 / 40 = 90. Two texts: joined, the first's colour.
      {"vertical gradient, text at a point",
       [](HDC dc) {
         Gradient(dc, Vertex(0, 0, 0, 0, 0), Vertex(200, 40, 0, 0, 200), GRADIENT_FILL_RECT_V);
         SetBkMode(dc, TRANSPARENT);
         SetTextColor(dc, RGB(10, 20, 30));
         ExtTextOutW(dc, 20, 10, 0, nullptr, u"Hi", 2, nullptr);
         SetTextColor(dc, RGB(1, 2, 3));
         ExtTextOutW(dc, 60, 10, 0, nullptr, u"there", 5, nullptr);
       },
       "Hi there", RGB(10, 20, 30), RGB(0, 0, 90)},
      // A later fill that does not reach the text's middle (x 4 + 12 = 16
      // at the left) leaves the one under it; a fill after the text is not
      // under it.
      {"the last fill before the text that covers its middle",
       [](HDC dc) {
         Fill(dc, RECT{0, 0, 200, 40}, RGB(1, 1, 1));
         Fill(dc, RECT{0, 0, 100, 40}, RGB(2, 2, 2));
         Fill(dc, RECT{17, 0, 200, 40}, RGB(3, 3, 3));
         SetBkMode(dc, TRANSPARENT);
         RECT place{4, 0, 200, 40};
         DrawTextW(dc, u"Abc", -1, &place, DT_LEFT | DT_SINGLELINE);
         Fill(dc, RECT{0, 0, 200, 40}, RGB(4, 4, 4));
       },
       "Abc", RGB(0, 0, 0), RGB(2, 2, 2)},
      // Drawn opaque (the context's default), a text lies on its own
      // background colour whatever was filled.
      {"opaque text",
       [](HDC dc) {
         Fill(dc, RECT{0, 0, 200, 40}, RGB(1, 1, 1));
         SetBkColor(dc, RGB(9, 8, 7));
         RECT place{0, 0, 200, 40};
         DrawTextW(dc, u"Abc", -1, &place, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
       },
       "Abc", RGB(0, 0, 0), RGB(9, 8, 7)},
      {"nothing under a transparent text",
       [](HDC dc) {
         SetBkMode(dc, TRANSPARENT);
         RECT place{0, 0, 200, 40};
         DrawTextW(dc, u"Abc", -1, &place, DT_LEFT);
       },
       "Abc", RGB(0, 0, 0), kNoColour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paint_ = c.paint;
    const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
    const platform::ui::ScreenControl* strip = Strip(screen);
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->kind, ControlKind::kHeading);
    EXPECT_EQ(U8(strip->text), c.text);
    EXPECT_EQ(strip->textColour, c.textColour);
    EXPECT_EQ(strip->backgroundColour, c.background);
  }
}

TEST_F(Painting, AWindowThatDrawsNoTextStaysAsItWasAndHiddenOnesAreNotAskedToPaint) {
  paint_ = [](HDC dc) { Fill(dc, RECT{0, 0, 200, 40}, RGB(1, 1, 1)); };
  platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
  const platform::ui::ScreenControl* strip = Strip(screen);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->kind, ControlKind::kOther);
  EXPECT_EQ(U8(strip->text), "window text");
  EXPECT_EQ(strip->backgroundColour, kNoColour);
  EXPECT_EQ(paints_, 1);

  SetWindowTextW(strip_, u"");
  EXPECT_EQ(Strip(platform::ui::SnapshotScreen()), nullptr);

  ShowWindow(strip_, SW_HIDE);
  paints_ = 0;
  EXPECT_EQ(Strip(platform::ui::SnapshotScreen()), nullptr);
  EXPECT_EQ(paints_, 0);
}

TEST_F(Painting, PaintingOutsideASnapshotAndInvalidatingCheckTheirWindow) {
  paint_ = [](HDC dc) {
    RECT place{0, 0, 200, 40};
    EXPECT_GT(DrawTextW(dc, u"Abc", -1, &place, DT_LEFT), 0);
    // Bad gradients are refused.
    TRIVERTEX vertices[2] = {Vertex(0, 0, 0, 0, 0), Vertex(10, 10, 0, 0, 0)};
    GRADIENT_RECT out{0, 2};
    GRADIENT_RECT in{0, 1};
    EXPECT_EQ(GradientFill(dc, vertices, 2, &out, 1, GRADIENT_FILL_RECT_H), FALSE);
    EXPECT_EQ(GradientFill(dc, vertices, 2, &in, 1, GRADIENT_FILL_TRIANGLE), FALSE);
    EXPECT_EQ(GradientFill(dc, nullptr, 2, &in, 1, GRADIENT_FILL_RECT_H), FALSE);
    EXPECT_EQ(GradientFill(nullptr, vertices, 2, &in, 1, GRADIENT_FILL_RECT_H), FALSE);
  };
  // Its own context, dropped by EndPaint.
  SendMessageW(strip_, WM_PAINT, 0, 0);
  EXPECT_EQ(paints_, 1);
  EXPECT_EQ(InvalidateRect(strip_, nullptr, TRUE), TRUE);
  PAINTSTRUCT ps{};
  EXPECT_EQ(BeginPaint(nullptr, &ps), nullptr);
  EXPECT_EQ(BeginPaint(strip_, nullptr), nullptr);
  EXPECT_EQ(EndPaint(nullptr, &ps), FALSE);
  EXPECT_EQ(DefWindowProcW(strip_, WM_PAINT, 0, 0), 0);
  HWND gone = strip_;
  DestroyWindow(gone);
  EXPECT_EQ(InvalidateRect(gone, nullptr, TRUE), FALSE);
  EXPECT_EQ(BeginPaint(gone, &ps), nullptr);
}

}  // namespace
