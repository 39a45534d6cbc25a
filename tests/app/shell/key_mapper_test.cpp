// The key mapper: every key of the table pressed for lengths at and around
// each limit, repeats and keys pressed elsewhere, Escape and the popup menu
// it may have closed, and presses coming through the window system with the
// key events' own times, as the terminal front end makes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "app/shell/KeyMapper.h"
#include "platform/os/clock.h"
#include "platform/ui/terminal.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

using shell::CKeyMapper;

constexpr LPARAM kRepeat = LPARAM{1} << 30;

// The actions of each key: short press, long press (0: none).
struct KeyActions {
  UINT key;
  DWORD shortAction;
  DWORD longAction;
};
const KeyActions kKeys[] = {
    {'1', 16, 17}, {'2', 27, 23},   {'3', 21, 28},    {'4', 19, 20},   {'5', 13, 9},
    {'6', 22, 14}, {'7', 5, 15},    {'8', 18, 26},    {'9', 10, 11},   {'0', 24, 25},
    {VK_UP, 0, 1}, {VK_LEFT, 7, 2}, {VK_RIGHT, 6, 3}, {VK_DOWN, 0, 4}, {shell::kKeyPound, 12, 29},
};

// A press of `key` held `length` ms from `downTime`; the action of its release.
DWORD Press(CKeyMapper& mapper, UINT key, DWORD downTime, DWORD length) {
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, key, 0, downTime), 0u);
  return mapper.MapKey(nullptr, WM_KEYUP, key, 0, downTime + length);
}

TEST(KeyMapper, EveryKeyGivesItsActionsForShortAndLongPressesOnly) {
  struct Length {
    DWORD ms;
    enum { kShort, kLong, kNone } kind;
  };
  const Length lengths[] = {{0, Length::kShort},         {1, Length::kShort},   {250, Length::kShort},
                            {499, Length::kShort},       {500, Length::kNone},  {501, Length::kLong},
                            {502, Length::kLong},        {1200, Length::kLong}, {2999, Length::kLong},
                            {3000, Length::kNone},       {3001, Length::kNone}, {60000, Length::kNone},
                            {0xFFFFFFFFu, Length::kNone}};
  // The key-down's time anywhere, also just before the tick count wraps.
  for (DWORD base : {DWORD{0}, DWORD{123456}, DWORD{0xFFFFFF00u}}) {
    for (const KeyActions& keys : kKeys) {
      for (const Length& length : lengths) {
        CKeyMapper mapper;
        const DWORD expected = length.kind == Length::kShort  ? keys.shortAction
                               : length.kind == Length::kLong ? keys.longAction
                                                              : 0;
        EXPECT_EQ(Press(mapper, keys.key, base, length.ms), expected)
            << "key 0x" << std::hex << keys.key << std::dec << " held " << length.ms << " ms from " << base;
        EXPECT_EQ(mapper.LastKey(), 0u) << "a release clears the record";
      }
    }
  }
}

TEST(KeyMapper, TheTableHoldsTheActionsOfTheKeysAndNothingElse) {
  // Every action but Back comes from exactly one row, in the order searched.
  std::map<DWORD, int> rows;
  for (const shell::KeyMapRow& row : shell::kKeyMapTable) ++rows[row.dwAction];
  for (DWORD action = 1; action <= 29; ++action) EXPECT_EQ(rows[action], action == 8 ? 0 : 1) << action;
  for (const KeyActions& keys : kKeys) {
    if (keys.shortAction != 0) {
      EXPECT_EQ(CKeyMapper::FindAction(keys.key, 499), keys.shortAction);
    }
    EXPECT_EQ(CKeyMapper::FindAction(keys.key, 2999), keys.longAction);
  }
}

TEST(KeyMapper, KeysOutsideTheTableGiveNothing) {
  // Letters (no shell mapping on this device), the soft keys, '*', a key
  // code beyond a byte, and keys below 32 that are never recorded.
  for (UINT key : {UINT{'A'}, UINT{'z'}, UINT{0x70}, UINT{0x71}, UINT{0x77}, UINT{0x5B}, UINT{0x80}, UINT{0x1234},
                   UINT{VK_RETURN}, UINT{VK_BACK}, UINT{VK_SPACE}}) {
    CKeyMapper mapper;
    for (DWORD length : {DWORD{100}, DWORD{1000}}) EXPECT_EQ(Press(mapper, key, 1000, length), 0u) << key;
  }
  CKeyMapper mapper;
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, VK_RETURN, 0, 0), 0u);
  EXPECT_EQ(mapper.LastKey(), 0u) << "a key below 32 is not recorded";
}

TEST(KeyMapper, RepeatsKeepTheFirstKeyDownsTime) {
  CKeyMapper mapper;
  // The keypad's long press: down, repeats at 500 and 750 ms, up at 1000.
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '5', 0, 2000), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '5', kRepeat, 2500), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '5', kRepeat, 2750), 0u);
  EXPECT_EQ(mapper.LastKeyTime(), 2000u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, '5', 0, 3000), 9u) << "1000 ms: long";

  // A repeat never starts a press: its key-up alone gives nothing.
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '5', kRepeat, 4000), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, '5', 0, 4100), 0u);

  // A fresh key-down (no repeat bit) starts the press again.
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '5', 0, 5000), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '5', 0, 5400), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, '5', 0, 5600), 13u) << "200 ms from the second key-down";
}

TEST(KeyMapper, AReleaseWithoutItsKeyDownGivesNothingAndKeepsTheRecord) {
  CKeyMapper mapper;
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, '5', 0, 300), 0u) << "pressed in another window";

  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '5', 0, 1000), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, '7', 0, 1100), 0u);
  EXPECT_EQ(mapper.LastKey(), static_cast<DWORD>('5'));
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, '5', 0, 1300), 13u);

  // A second key pressed while the first is held takes the record over.
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '1', 0, 2000), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '2', 0, 2100), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, '1', 0, 2200), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, '2', 0, 2900), 23u) << "800 ms from its own key-down";
}

TEST(KeyMapper, OnlyKeyDownsAndKeyUpsCount) {
  for (UINT message : {WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_HOTKEY}) {
    EXPECT_TRUE(shell::IsKeyMessage(message)) << message;
  }
  for (UINT message : {WM_CHAR, WM_GETDLGCODE, WM_COMMAND, WM_TIMER, WM_NULL}) {
    EXPECT_FALSE(shell::IsKeyMessage(message)) << message;
  }
  CKeyMapper mapper;
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '5', 0, 0), 0u);
  for (UINT message : {WM_SYSKEYUP, WM_SYSKEYDOWN, WM_HOTKEY, WM_GETDLGCODE, WM_CHAR}) {
    EXPECT_EQ(mapper.MapKey(nullptr, message, '5', 0, 300), 0u) << message;
  }
  EXPECT_EQ(mapper.MapKey(nullptr, WM_SYSKEYUP, VK_ESCAPE, 0, 300), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, '5', 0, 300), 13u) << "none of them touched the record";
}

TEST(KeyMapper, WithoutTheShellsMappingEveryKeyStandsAsItIs) {
  for (UINT key = 0; key < 0x100; ++key) {
    EXPECT_EQ(shell::NormalizeKeyCode(key), key) << "the test device has no shell library";
  }
  EXPECT_EQ(shell::GetShellKeyMapProc(), nullptr);
}

// Escape's release goes back a screen, unless it closed a popup menu a
// moment ago. Both ticks are the clock's.
class KeyMapperEscape : public ::testing::Test {
 protected:
  KeyMapperEscape() { platform::SetClock(&clock_); }
  ~KeyMapperEscape() override { platform::SetClock(nullptr); }

  platform::VirtualClock clock_{SYSTEMTIME{2026, 5, 0, 4, 9, 0, 0, 0}};
};

TEST_F(KeyMapperEscape, GoesBackUnlessAPopupClosedWithinHalfASecond) {
  CKeyMapper mapper;
  const DWORD noPopupAction = shell::GetPopupClosedTick(nullptr) ? 0 : shell::kKeyActionBack;
  if (noPopupAction != 0) {
    EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, VK_ESCAPE, 0, 0), shell::kKeyActionBack)
        << "no popup closed yet, and no key-down needed";
  }

  clock_.Advance(10'000);
  shell::SetPopupClosedTick(GetTickCount());
  DWORD closed = 0;
  ASSERT_TRUE(shell::GetPopupClosedTick(&closed));
  EXPECT_EQ(closed, GetTickCount());
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, VK_ESCAPE, 0, GetTickCount()), 0u) << "the Escape that closed it";
  clock_.Advance(500);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, VK_ESCAPE, 0, GetTickCount()), 0u) << "500 ms is not more than 500";
  clock_.Advance(1);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, VK_ESCAPE, 0, GetTickCount()), shell::kKeyActionBack);

  // Escape clears a key being held, with or without its action.
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '5', 0, 20'000), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, VK_ESCAPE, 0, 20'100), shell::kKeyActionBack);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, '5', 0, 20'200), 0u);
  shell::SetPopupClosedTick(GetTickCount());
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYDOWN, '5', 0, 30'000), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, VK_ESCAPE, 0, 30'100), 0u);
  EXPECT_EQ(mapper.MapKey(nullptr, WM_KEYUP, '5', 0, 30'200), 0u);
}

// A window whose procedure asks the mapper, as the main dialog does, with
// the time of the message being handled.
struct MappedWindow {
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
      const DWORD action = mapper->MapKey(hwnd, message, wParam, lParam);
      if (action != 0) actions->push_back(action);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  static inline CKeyMapper* mapper = nullptr;
  static inline std::vector<DWORD>* actions = nullptr;
};

TEST(KeyMapperInTheWindowSystem, PressesAreMeasuredByTheirEventsTimesNotWhenTheyAreHandled) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = MappedWindow::Proc;
  windowClass.lpszClassName = u"KeyMapperTestWindow";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND window = CreateWindowExW(0, u"KeyMapperTestWindow", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  CKeyMapper mapper;
  std::vector<DWORD> actions;
  MappedWindow::mapper = &mapper;
  MappedWindow::actions = &actions;

  // The terminal's presses, all queued before any is handled: a short and
  // a long '2', a long Up, a short Right and a short Up.
  platform::ui::KeyPressTimes times;
  std::vector<platform::ui::KeyEvent> events;
  for (auto [vk, longPress] : {std::pair{UINT{'2'}, false}, std::pair{UINT{'2'}, true}, std::pair{VK_UP, true},
                               std::pair{VK_RIGHT, false}, std::pair{VK_UP, false}}) {
    for (const auto& event : times.Press(vk, longPress, 5000)) events.push_back(event);
  }
  for (const auto& event : events) ASSERT_TRUE(platform::ui::InjectKey(window, event.vk, event.down, event.timeMs));
  MSG message;
  for (int i = 0; i < 100 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&message);
  EXPECT_EQ(actions, (std::vector<DWORD>{27, 23, 1, 6})) << "a short Up does nothing";

  MappedWindow::mapper = nullptr;
  MappedWindow::actions = nullptr;
  DestroyWindow(window);
  UnregisterClassW(u"KeyMapperTestWindow", nullptr);
}

// The shell's mapping is bound once per process, so each device is tried
// in a process of its own.
TEST(KeyMapperShellMapping, OtherKeysGoThroughTheDevicesShellKeypadKeysNever) {
  testing_support::TempFolder device("shell-mapping");
  std::filesystem::create_directories(device / "Windows");
  std::filesystem::copy_file(FAKE_SHELL_LIBRARY_PATH, device / "Windows" / "aygshell.dll");
  // 'j' and 'k' upper-cased and mapped to '5'; 'Q' and 'A' unknown to the
  // shell, so as they are; '5' and '#' never asked.
  auto probe = testing_support::RunCommand(
      {SHELL_PROBE_PATH, device.string(), "keys", "6a", "4a", "51", "35", "78", "6b", "41"});
  EXPECT_EQ(probe.exitStatus, 0);
  EXPECT_EQ(probe.output, "35\n35\n51\n35\n78\n35\n41\n");
  probe = testing_support::RunCommand({SHELL_PROBE_PATH, device.string(), "press", "6a"});
  EXPECT_EQ(probe.output, "13\n") << "a short 'j' is a short '5'";

  testing_support::TempFolder bare("shell-mapping-none");
  probe = testing_support::RunCommand({SHELL_PROBE_PATH, bare.string(), "keys", "6a", "35"});
  EXPECT_EQ(probe.output, "6a\n35\n") << "a device without the shell's library";
  probe = testing_support::RunCommand({SHELL_PROBE_PATH, bare.string(), "press", "6a"});
  EXPECT_EQ(probe.output, "0\n");
}

}  // namespace
