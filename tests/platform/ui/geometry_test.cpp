// Where windows are: the phone's screen, a dialog and its soft-key bar laid
// out on it, MoveWindow and SetWindowPos with the WM_MOVE / WM_SIZE they send
// (also to a window of another thread), and the fonts and icons a window
// keeps.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "tests/platform/ui/ui_test_window.h"

namespace {

using uitest::Handler;
using uitest::MakeWindow;

std::string Rect(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

// "move x,y" and "size WxH" as the window procedure got them, coordinates
// read back as the signed 16-bit words they travel as.
std::string Geometry(UINT message, WPARAM wParam, LPARAM lParam) {
  const auto low = static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam)));
  const auto high = static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam)));
  if (message == WM_MOVE) return "move " + std::to_string(low) + "," + std::to_string(high);
  return "size " + std::to_string(low) + "x" + std::to_string(high) + (wParam == SIZE_RESTORED ? "" : " ?");
}

struct Recording {
  std::vector<std::string> log;
  Handler handler = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_MOVE || message == WM_SIZE) log.push_back(Geometry(message, wParam, lParam));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
};

std::vector<std::string> Take(std::vector<std::string>& log) {
  std::vector<std::string> taken;
  taken.swap(log);
  return taken;
}

TEST(Geometry, ADialogAndItsSoftKeyBarShareThePhonesScreen) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
  EXPECT_EQ(GetSystemMetrics(-1), 0);
  EXPECT_EQ(GetSystemMetrics(9999), 0);

  static const platform::ui::MenuTemplateItem kKeys[] = {{101, u"Done"}, {102, u"Back"}};
  ASSERT_TRUE(platform::ui::RegisterMenuTemplate(nullptr, 7101, kKeys));
  static const platform::ui::DialogItem kItems[] = {{platform::ui::ControlKind::kListView, 1005}};
  const platform::ui::DialogTemplate form{u"Main", 0, kItems};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &form, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR {
    return FALSE;
  }, 0);
  ASSERT_NE(dialog, nullptr);
  SHMENUBARINFO info{};
  info.cbSize = sizeof info;
  info.hwndParent = dialog;
  info.nToolBarId = 7101;
  ASSERT_TRUE(SHCreateMenuBar(&info));

  RECT screen{}, bar{}, client{};
  ASSERT_TRUE(GetWindowRect(dialog, &screen));
  ASSERT_TRUE(GetWindowRect(info.hwndMB, &bar));
  ASSERT_TRUE(GetClientRect(dialog, &client));
  // The bar along the bottom, the dialog filling what is above it.
  EXPECT_EQ(Rect(bar), "0,294 240x26");
  EXPECT_EQ(bar.bottom - bar.top, GetSystemMetrics(SM_CYMENU));
  EXPECT_EQ(Rect(screen), "0,0 240x294");
  EXPECT_EQ(Rect(client), "0,0 240x294");
  DestroyWindow(dialog);
}

TEST(Geometry, MoveWindowSendsWhatChangedAndKeepsCoordinatesInWords) {
  struct Case {
    int x, y, width, height;
    std::vector<std::string> sent;
    const char* place;  // GetWindowRect afterwards
  };
  // Each case starts from the window at 10,20 100x50.
  const Case cases[] = {
      {10, 20, 100, 50, {}, "10,20 100x50"},
      {0, 0, 100, 50, {"move 0,0"}, "0,0 100x50"},
      {10, 20, 240, 294, {"size 240x294"}, "10,20 240x294"},
      {-5, 7, 30, 40, {"move -5,7", "size 30x40"}, "-5,7 30x40"},
      {10, 20, -1, -200, {"size 0x0"}, "10,20 0x0"},
      // Edges stay in the words' range too: no room is left for the width.
      {70000, -70000, 100, 50, {"move 32767,-32768", "size 0x50"}, "32767,-32768 0x50"},
      {CW_USEDEFAULT, 20, 100, CW_USEDEFAULT, {"move 0,20", "size 100x0"}, "0,20 100x0"},
  };
  Recording recording;
  HWND window = MakeWindow(&recording.handler);
  ASSERT_NE(window, nullptr);
  for (const Case& c : cases) {
    ASSERT_TRUE(MoveWindow(window, 10, 20, 100, 50, FALSE));
    recording.log.clear();
    SCOPED_TRACE(c.place);
    EXPECT_TRUE(MoveWindow(window, c.x, c.y, c.width, c.height, TRUE));
    EXPECT_EQ(Take(recording.log), c.sent);
    RECT placed{}, client{};
    ASSERT_TRUE(GetWindowRect(window, &placed));
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(Rect(placed), c.place);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, placed.right - placed.left);
    EXPECT_EQ(client.bottom, placed.bottom - placed.top);
  }
  DestroyWindow(window);
}

TEST(Geometry, AChildIsPlacedInItsParentAndSetWindowPosKeepsWhatItsFlagsKeep) {
  Recording parentLog, childLog;
  HWND parent = MakeWindow(&parentLog.handler);
  HWND child = MakeWindow(&childLog.handler, parent, 1005);
  ASSERT_NE(child, nullptr);
  ShowWindow(parent, SW_SHOW);
  ShowWindow(child, SW_SHOW);
  ASSERT_TRUE(MoveWindow(parent, 0, 30, 240, 264, FALSE));
  ASSERT_TRUE(MoveWindow(child, 0, 44, 240, 220, FALSE));
  childLog.log.clear();

  struct Case {
    int x, y, cx, cy;
    UINT flags;
    std::vector<std::string> sent;
    const char* onScreen;
    bool visible;
  };
  const Case cases[] = {
      {5, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER, {"move 5,6"}, "5,36 240x220", true},
      {99, 99, 100, 80, SWP_NOMOVE | SWP_NOACTIVATE, {"size 100x80"}, "5,36 100x80", true},
      {0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW, {}, "5,36 100x80", false},
      {0, 44, 240, 220, SWP_SHOWWINDOW, {"move 0,44", "size 240x220"}, "0,74 240x220", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.onScreen);
    EXPECT_TRUE(SetWindowPos(child, HWND_TOP, c.x, c.y, c.cx, c.cy, c.flags));
    EXPECT_EQ(Take(childLog.log), c.sent);
    RECT placed{};
    ASSERT_TRUE(GetWindowRect(child, &placed));
    EXPECT_EQ(Rect(placed), c.onScreen);
    EXPECT_EQ(IsWindowVisible(child) != FALSE, c.visible);
  }
  // Moving the parent moves its child on the screen, and tells only the parent.
  ASSERT_TRUE(MoveWindow(parent, 0, 0, 240, 264, FALSE));
  RECT placed{};
  ASSERT_TRUE(GetWindowRect(child, &placed));
  EXPECT_EQ(Rect(placed), "0,44 240x220");
  EXPECT_TRUE(childLog.log.empty());

  DestroyWindow(parent);
  RECT untouched{1, 2, 3, 4};
  EXPECT_FALSE(GetClientRect(child, &untouched));
  EXPECT_FALSE(GetWindowRect(child, &untouched));
  EXPECT_EQ(Rect(untouched), "1,2 2x2");
  EXPECT_FALSE(MoveWindow(child, 0, 0, 1, 1, FALSE));
  EXPECT_FALSE(SetWindowPos(child, nullptr, 0, 0, 1, 1, 0));
  EXPECT_FALSE(GetClientRect(reinterpret_cast<HWND>(0x5), &untouched));
  Recording other;
  HWND alive = MakeWindow(&other.handler);
  EXPECT_FALSE(GetClientRect(alive, nullptr));
  DestroyWindow(alive);
}

TEST(Geometry, AWindowOfAnotherThreadIsToldOnItsOwnThread) {
  std::vector<std::string> log;
  DWORD sizedOn = 0;
  Handler handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_SIZE) {
      log.push_back(Geometry(message, wParam, lParam));
      sizedOn = GetCurrentThreadId();
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window = nullptr;
  uitest::UiThread owner([&] { window = MakeWindow(&handler); });
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(MoveWindow(window, 0, 0, 240, 294, TRUE));  // returns once the owner handled WM_SIZE
  EXPECT_EQ(log, std::vector<std::string>{"size 240x294"});
  EXPECT_EQ(sizedOn, owner.id());
  owner.Stop();
}

TEST(Geometry, AWindowKeepsItsFontAndAControlStartsWithTheShellsFont) {
  Recording recording;
  HWND window = MakeWindow(&recording.handler);
  HWND list = CreateWindowExW(0, u"SysListView32", nullptr, WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 240, 200,
                              window, reinterpret_cast<HMENU>(1005), nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(SendMessageW(window, WM_GETFONT, 0, 0), 0);  // the system font
  const auto shells = reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0));
  EXPECT_EQ(shells, GetStockObject(DEFAULT_GUI_FONT));

  // A bolder font made from the list's own, as the main list is given one.
  LOGFONTW font{};
  ASSERT_EQ(GetObjectW(shells, sizeof font, &font), static_cast<int>(sizeof font));
  EXPECT_EQ(font.lfWeight, FW_NORMAL);
  EXPECT_EQ(GetObjectW(shells, sizeof font - 1, &font), 0);
  font.lfWeight = FW_SEMIBOLD;
  HFONT bold = CreateFontIndirectW(&font);
  ASSERT_NE(bold, nullptr);
  SendMessageW(list, WM_SETFONT, reinterpret_cast<WPARAM>(bold), TRUE);
  EXPECT_EQ(SendMessageW(list, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(bold));
  LOGFONTW back{};
  ASSERT_EQ(GetObjectW(bold, sizeof back, &back), static_cast<int>(sizeof back));
  EXPECT_EQ(back.lfWeight, FW_SEMIBOLD);
  EXPECT_EQ(std::u16string(back.lfFaceName), std::u16string(font.lfFaceName));

  DestroyWindow(window);
  EXPECT_TRUE(DeleteObject(bold));
  EXPECT_FALSE(DeleteObject(bold));  // handles are not reused
  EXPECT_EQ(GetObjectW(bold, sizeof back, &back), 0);
  EXPECT_FALSE(DeleteObject(GetStockObject(DEFAULT_GUI_FONT)));
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
}

TEST(Geometry, IconsAreHandlesByInstanceAndNameAndWindowsKeepABigAndASmallOne) {
  const auto instance = reinterpret_cast<HINSTANCE>(0x1000);
  const LPCWSTR icon128 = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(128));
  HICON big = LoadIconW(instance, icon128);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(LoadIconW(instance, icon128), big);
  EXPECT_NE(LoadIconW(instance, reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(129))), big);
  EXPECT_NE(LoadIconW(nullptr, icon128), big);
  EXPECT_EQ(LoadIconW(instance, u"Tirvane"), LoadIconW(instance, u"TIRVANE"));
  EXPECT_NE(LoadIconW(nullptr, IDI_QUESTION), nullptr);
  EXPECT_EQ(LoadIconW(instance, nullptr), nullptr);
  EXPECT_EQ(LoadIconW(instance, std::u16string(300, u'x').c_str()), nullptr);

  Recording recording;
  HWND window = MakeWindow(&recording.handler);
  HICON small = LoadIconW(nullptr, IDI_APPLICATION);
  EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
  EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
  EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
  EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
  EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
  DestroyWindow(window);
}

TEST(Geometry, InitCommonControlsExChecksItsRecord) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS};
  EXPECT_TRUE(InitCommonControlsEx(&controls));
  controls.dwSize = 4;
  EXPECT_FALSE(InitCommonControlsEx(&controls));
  EXPECT_FALSE(InitCommonControlsEx(nullptr));
}

}  // namespace
