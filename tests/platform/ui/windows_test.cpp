// Tests of windows on one thread: creation and the tree of children, texts
// and properties, destruction and handles used after it, subclassing, focus,
// a procedure that throws, registered messages, WM_COPYDATA, nested modal
// loops and key events with their times, their state and their characters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/debug.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_window.h"

namespace {

using uitest::Handler;
using uitest::MakeWindow;

// Takes every message waiting for the calling thread and dispatches it.
void Pump() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

TEST(Windows, TreeTextsAndPropertiesAndCreationRefused) {
  Handler plain;
  HWND parent = MakeWindow(&plain, nullptr, 0, u"Main");
  ASSERT_NE(parent, nullptr);
  HWND first = MakeWindow(&plain, parent, 101);
  HWND second = MakeWindow(&plain, parent, 102);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetParent(first), parent);
  EXPECT_EQ(GetParent(parent), nullptr);
  EXPECT_EQ(GetDlgItem(parent, 102), second);
  EXPECT_EQ(GetDlgItem(parent, 103), nullptr);
  EXPECT_EQ(GetDlgCtrlID(first), 101);
  EXPECT_EQ(GetWindowThreadProcessId(parent, nullptr), GetCurrentThreadId());

  // Texts, with a buffer too small for the whole text.
  WCHAR buffer[16];
  EXPECT_EQ(GetWindowTextW(parent, buffer, 16), 4);
  EXPECT_EQ(std::u16string(buffer), u"Main");
  EXPECT_TRUE(SetWindowTextW(first, u"Destination"));
  EXPECT_EQ(GetWindowTextLengthW(first), 11);
  EXPECT_EQ(GetWindowTextW(first, buffer, 5), 4);
  EXPECT_EQ(std::u16string(buffer), u"Dest");

  // Properties: names without regard to case, atoms, removal.
  int a = 0;
  int b = 0;
  EXPECT_TRUE(SetPropW(first, u"Route", &a));
  EXPECT_TRUE(SetPropW(first, MAKEINTATOM(7), &b));
  EXPECT_EQ(GetPropW(first, u"ROUTE"), &a);
  EXPECT_EQ(GetPropW(first, MAKEINTATOM(7)), &b);
  EXPECT_EQ(GetPropW(second, u"Route"), nullptr);
  EXPECT_EQ(RemovePropW(first, u"route"), &a);
  EXPECT_EQ(GetPropW(first, u"Route"), nullptr);
  EXPECT_EQ(RemovePropW(first, u"Route"), nullptr);
  EXPECT_FALSE(SetPropW(first, u"", &a));

  // Creation refused: unknown class, child without parent, WM_NCCREATE
  // answering FALSE, WM_CREATE answering -1 (each leaves no window).
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(CreateWindowExW(0, uitest::TestClass(), nullptr, WS_CHILD, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                            &plain),
            nullptr);
  for (UINT refused : {WM_NCCREATE, WM_CREATE}) {
    HWND seen = nullptr;
    Handler refuse = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      seen = hwnd;
      if (message == refused) return refused == WM_CREATE ? -1 : FALSE;
      return DefWindowProcW(hwnd, message, wParam, lParam);
    };
    EXPECT_EQ(MakeWindow(&refuse), nullptr);
    EXPECT_FALSE(IsWindow(seen));
  }
  EXPECT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(UnregisterClassW(u"NoSuchClass", nullptr));
}

TEST(Windows, DestroySendsToChildrenAndRetiresEveryHandle) {
  std::vector<std::pair<HWND, UINT>> log;
  Handler logging = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_DESTROY || message == WM_NCDESTROY || message == WM_USER) log.emplace_back(hwnd, message);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND parent = MakeWindow(&logging);
  HWND child = MakeWindow(&logging, parent, 1);
  HWND grandchild = MakeWindow(&logging, child, 2);
  ASSERT_NE(grandchild, nullptr);
  // A message posted before the window goes is dropped, not delivered to it.
  ASSERT_TRUE(PostMessageW(child, WM_USER, 0, 0));
  int data = 0;
  SetPropW(child, u"Data", &data);

  ASSERT_TRUE(DestroyWindow(parent));
  const std::vector<std::pair<HWND, UINT>> expected = {
      {parent, WM_DESTROY},       {child, WM_DESTROY},     {grandchild, WM_DESTROY},
      {grandchild, WM_NCDESTROY}, {child, WM_NCDESTROY},   {parent, WM_NCDESTROY},
  };
  EXPECT_EQ(log, expected);
  Pump();
  EXPECT_EQ(log.size(), expected.size());

  // Every call on a retired handle, or on one never given out, answers failure.
  HWND madeUp = reinterpret_cast<HWND>(std::uintptr_t{0x12345678});
  for (HWND gone : {parent, child, grandchild, madeUp}) {
    WCHAR buffer[8] = u"x";
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_EQ(SendMessageW(gone, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessageW(gone, WM_USER, 0, 0));
    EXPECT_FALSE(SetWindowTextW(gone, u"x"));
    EXPECT_EQ(GetWindowTextW(gone, buffer, 8), 0);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_FALSE(SetPropW(gone, u"Data", &data));
    EXPECT_EQ(GetPropW(gone, u"Data"), nullptr);
    EXPECT_EQ(SetWindowLongPtrW(gone, GWLP_USERDATA, 1), 0);
    EXPECT_EQ(GetWindowLongPtrW(gone, GWLP_WNDPROC), 0);
    EXPECT_EQ(GetParent(gone), nullptr);
    EXPECT_EQ(GetDlgCtrlID(gone), 0);
    EXPECT_EQ(SetTimer(gone, 1, 100, nullptr), 0u);
    EXPECT_EQ(SetFocus(gone), nullptr);
    EXPECT_FALSE(DestroyWindow(gone));
    EXPECT_FALSE(platform::ui::InjectKey(gone, VK_RETURN, true, 0));
  }
  EXPECT_EQ(log.size(), expected.size());
  // The destroyed windows' handles are never given out again.
  HWND next = MakeWindow(&logging);
  EXPECT_NE(next, parent);
  EXPECT_NE(next, child);
  EXPECT_NE(next, grandchild);
  DestroyWindow(next);
}

// Subclassing: the new procedure answers one message itself and passes the
// rest to the old one.
WNDPROC g_oldProc = nullptr;
LRESULT Subclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 1) return 1000 + static_cast<LRESULT>(wParam);
  return CallWindowProcW(g_oldProc, hwnd, message, wParam, lParam);
}

TEST(Windows, SubclassingReplacesTheProcedureAndReachesTheOldOne) {
  Handler original = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER + 1 || message == WM_USER + 2) return static_cast<LRESULT>(wParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window = MakeWindow(&original);
  ASSERT_NE(window, nullptr);
  g_oldProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Subclass)));
  ASSERT_EQ(g_oldProc, &uitest::HandlerProc);
  EXPECT_EQ(GetWindowLongPtrW(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Subclass));
  EXPECT_EQ(SendMessageW(window, WM_USER + 1, 5, 0), 1005);
  EXPECT_EQ(SendMessageW(window, WM_USER + 2, 5, 0), 5);
  // Posted messages reach the new procedure too.
  LRESULT dispatched = 0;
  PostMessageW(window, WM_USER + 1, 7, 0);
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
  dispatched = DispatchMessageW(&message);
  EXPECT_EQ(dispatched, 1007);
  // A null procedure is refused; putting the old one back ends the subclass.
  EXPECT_EQ(SetWindowLongPtrW(window, GWLP_WNDPROC, 0), 0);
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_oldProc));
  EXPECT_EQ(SendMessageW(window, WM_USER + 1, 5, 0), 5);
  DestroyWindow(window);
}

TEST(Windows, FocusMovesWithKillAndSetFocus) {
  std::vector<std::string> log;
  Handler logging = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_SETFOCUS || message == WM_KILLFOCUS) {
      log.push_back(std::string(message == WM_SETFOCUS ? "set " : "kill ") +
                    std::to_string(GetDlgCtrlID(hwnd)) + " other " +
                    std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(wParam))));
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND parent = MakeWindow(&logging);
  HWND one = MakeWindow(&logging, parent, 1);
  HWND two = MakeWindow(&logging, parent, 2);
  SetFocus(nullptr);
  EXPECT_EQ(SetFocus(one), nullptr);
  EXPECT_EQ(SetFocus(two), one);
  EXPECT_EQ(SetFocus(two), two);
  EXPECT_EQ(GetFocus(), two);
  EXPECT_EQ(log, (std::vector<std::string>{"set 1 other 0", "kill 1 other 2", "set 2 other 1"}));
  // Destroying the focused window takes the focus with it.
  DestroyWindow(two);
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(log.back(), "kill 2 other 0");
  // A window of another thread cannot take this thread's focus.
  HWND foreign = nullptr;
  Handler plain;
  {
    uitest::UiThread other([&] { foreign = MakeWindow(&plain); });
    EXPECT_EQ(SetFocus(foreign), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
  }
  DestroyWindow(parent);
}

TEST(Windows, AThrowingProcedureAnswersZeroAndIsLogged) {
  std::vector<std::u16string> lines;
  std::mutex linesLock;
  platform::SetDebugOutputSink([&](const std::u16string& line) {
    std::lock_guard<std::mutex> hold(linesLock);
    lines.push_back(line);
  });
  int after = 0;
  Handler throwing = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER) throw std::runtime_error("broken handler");
    if (message == WM_USER + 1) throw 42;
    if (message == WM_USER + 2) return ++after;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window = MakeWindow(&throwing);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
  PostMessageW(window, WM_USER + 1, 0, 0);
  PostMessageW(window, WM_USER + 2, 0, 0);
  Pump();
  EXPECT_EQ(after, 1);
  // A timer procedure that throws, dispatched like any timer message.
  const MSG timer{window, WM_TIMER, 9,
                  reinterpret_cast<LPARAM>(+[](HWND, UINT, UINT_PTR, DWORD) { throw std::logic_error("bad timer"); }),
                  0, {0, 0}};
  EXPECT_EQ(DispatchMessageW(&timer), 0);
  // Sent from another thread: the owner answers 0 and goes on.
  std::atomic<bool> answered{false};
  std::thread sender([&] {
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
    answered = true;
  });
  while (!answered) {
    Pump();
    std::this_thread::yield();
  }
  sender.join();
  platform::SetDebugOutputSink({});
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find(u"broken handler"), std::u16string::npos);
  EXPECT_NE(lines[2].find(u"bad timer"), std::u16string::npos);
  DestroyWindow(window);
}

TEST(Windows, RegisteredMessagesAreOneIdPerName) {
  const UINT first = RegisterWindowMessageW(u"NavSatellite.Refresh");
  EXPECT_GE(first, 0xC000u);
  EXPECT_LE(first, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageW(u"navsatellite.REFRESH"), first);
  const UINT second = RegisterWindowMessageW(u"NavSatellite.Stop");
  EXPECT_NE(second, first);
  EXPECT_GE(second, 0xC000u);
  // Registered from another thread: still the same id.
  UINT elsewhere = 0;
  std::thread([&] { elsewhere = RegisterWindowMessageW(u"NavSatellite.Refresh"); }).join();
  EXPECT_EQ(elsewhere, first);
  EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  EXPECT_EQ(RegisterWindowMessageW(std::u16string(300, u'x').c_str()), 0u);
}

TEST(Windows, CopyDataGivesTheReceiverItsOwnCopy) {
  std::vector<unsigned char> received;
  const void* receivedAt = nullptr;
  ULONG_PTR receivedTag = 0;
  Handler receiver = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != WM_COPYDATA) return DefWindowProcW(hwnd, message, wParam, lParam);
    auto* data = reinterpret_cast<COPYDATASTRUCT*>(lParam);
    receivedTag = data->dwData;
    receivedAt = data->lpData;
    auto* bytes = static_cast<unsigned char*>(data->lpData);
    received.assign(bytes, bytes + data->cbData);
    if (data->cbData > 0) bytes[0] = 'X';  // the sender's data must not change
    return TRUE;
  };
  HWND window = MakeWindow(&receiver);
  char payload[] = "go to the station";
  COPYDATASTRUCT data{77, sizeof(payload), payload};
  // Same thread, then from another thread.
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), TRUE);
  EXPECT_EQ(receivedTag, 77u);
  EXPECT_NE(receivedAt, static_cast<const void*>(payload));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(received.data())), "go to the station");
  EXPECT_STREQ(payload, "go to the station");

  received.clear();
  LRESULT answer = 0;
  std::thread sender([&] { answer = SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)); });
  MSG message{};
  while (received.empty()) {
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    std::this_thread::yield();
  }
  sender.join();
  EXPECT_EQ(answer, TRUE);
  EXPECT_EQ(received.size(), sizeof(payload));
  EXPECT_STREQ(payload, "go to the station");

  // Refused: posting it, no structure, data missing, data too large.
  EXPECT_FALSE(PostMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
  received.clear();
  COPYDATASTRUCT missing{1, 10, nullptr};
  COPYDATASTRUCT huge{1, 0x7FFFFFFF, payload};
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, 0), 0);
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&missing)), 0);
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&huge)), 0);
  // Empty data is fine.
  COPYDATASTRUCT empty{2, 0, nullptr};
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty)), TRUE);
  EXPECT_EQ(receivedTag, 2u);
  DestroyWindow(window);
}

// Nested modal loops driven by a script of posted messages: WM_USER runs an
// inner loop for the second window, WM_USER + 1 ends the loop of the window
// in wParam with lParam, WM_USER + 2 only notes that it was handled.
struct ModalScript {
  std::vector<std::string> log;
  HWND outer = nullptr;
  HWND inner = nullptr;
  Handler handler = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    switch (message) {
      case WM_USER: {
        log.push_back("inner runs");
        const INT_PTR result = platform::ui::RunModalLoop(inner);
        log.push_back("inner returned " + std::to_string(result));
        return 0;
      }
      case WM_USER + 1:
        EXPECT_TRUE(platform::ui::EndModalLoop(reinterpret_cast<HWND>(wParam), lParam));
        return 0;
      case WM_USER + 2:
        log.push_back("ping");
        return 0;
      default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  };
};

TEST(Windows, NestedModalLoopsEndInnermostFirst) {
  struct Step {
    UINT message;
    bool toOuter;  // for WM_USER + 1: which loop to end
    LPARAM result;
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> log;
  };
  const std::vector<Row> rows = {
      {"inner ended first",
       {{WM_USER, false, 0}, {WM_USER + 1, false, 2}, {WM_USER + 2, false, 0}, {WM_USER + 1, true, 1}},
       {"inner runs", "inner returned 2", "ping", "outer returned 1"}},
      {"outer ended while the inner runs",
       {{WM_USER, false, 0}, {WM_USER + 1, true, 10}, {WM_USER + 2, false, 0}, {WM_USER + 1, false, 20}},
       {"inner runs", "ping", "inner returned 20", "outer returned 10"}},
      {"the inner window closed",
       {{WM_USER, false, 0}, {WM_CLOSE, false, 0}, {WM_USER + 1, true, 3}},
       {"inner runs", "inner returned -1", "outer returned 3"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ModalScript script;
    script.outer = MakeWindow(&script.handler);
    script.inner = MakeWindow(&script.handler);
    for (const Step& step : row.steps) {
      const bool close = step.message == WM_CLOSE;
      HWND target = close ? script.inner : script.outer;
      const WPARAM which = reinterpret_cast<WPARAM>(step.toOuter ? script.outer : script.inner);
      ASSERT_TRUE(PostMessageW(target, step.message, step.message == WM_USER + 1 ? which : 0, step.result));
    }
    const INT_PTR result = platform::ui::RunModalLoop(script.outer);
    script.log.push_back("outer returned " + std::to_string(result));
    EXPECT_EQ(script.log, row.log);
    EXPECT_FALSE(platform::ui::EndModalLoop(script.outer, 0));
    DestroyWindow(script.outer);
    DestroyWindow(script.inner);
    // Messages posted after a loop ended stay queued: none reach the next row or test.
    MSG left{};
    while (PeekMessageW(&left, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
}

TEST(Windows, ModalLoopEndedFromAnotherThreadAndByQuit) {
  std::thread ender;
  HWND window = nullptr;
  Handler handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER) ender = std::thread([hwnd] { platform::ui::EndModalLoop(hwnd, 5); });
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  window = MakeWindow(&handler);
  PostMessageW(window, WM_USER, 0, 0);
  EXPECT_EQ(platform::ui::RunModalLoop(window), 5);
  ender.join();

  // WM_QUIT ends the loop and stays for the loop outside it.
  PostQuitMessage(4);
  EXPECT_EQ(platform::ui::RunModalLoop(window), -1);
  MSG message{};
  EXPECT_EQ(GetMessageW(&message, nullptr, 0, 0), FALSE);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 4u);
  DestroyWindow(window);
  EXPECT_EQ(platform::ui::RunModalLoop(window), -1);
}

TEST(Windows, KeyEventsCarryTheirTimesSoPressLengthsAreReal) {
  struct Key {
    UINT message;
    UINT vk;
    LONG time;
    bool repeat;
  };
  std::vector<Key> keys;
  std::string typed;
  Handler handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_KEYDOWN || message == WM_KEYUP) {
      keys.push_back({message, static_cast<UINT>(wParam), GetMessageTime(), ((lParam >> 30) & 1) != 0});
    } else if (message == WM_CHAR) {
      typed.push_back(static_cast<char>(wParam));
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window = MakeWindow(&handler);
  HWND other = MakeWindow(&handler);
  SetFocus(window);
  // A long press of 5 with a repeat, a short one of 7 sent to a named window.
  ASSERT_TRUE(platform::ui::InjectKey(nullptr, '5', true, 10'000));
  ASSERT_TRUE(platform::ui::InjectKey(nullptr, '5', true, 10'500));
  ASSERT_TRUE(platform::ui::InjectKey(nullptr, '5', false, 11'200));
  ASSERT_TRUE(platform::ui::InjectKey(other, '7', true, 12'000));
  ASSERT_TRUE(platform::ui::InjectKey(other, '7', false, 12'090));
  Pump();
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[0].message, WM_KEYDOWN);
  EXPECT_FALSE(keys[0].repeat);
  EXPECT_TRUE(keys[1].repeat);
  EXPECT_EQ(keys[2].message, WM_KEYUP);
  EXPECT_EQ(keys[2].time - keys[0].time, 1200);  // long
  EXPECT_EQ(keys[4].time - keys[3].time, 90);    // short
  EXPECT_EQ(typed, "557");  // the repeat types again
  DestroyWindow(window);
  DestroyWindow(other);
  // The focused window is gone: nowhere to send a key.
  EXPECT_FALSE(platform::ui::InjectKey(nullptr, '5', true, 13'000));
}

// A key pressed in one window and let go while no window has the focus
// (the window closed by the press, another thread's dialog between two) is up
// again: its next press, wherever the focus is then, is a press and not a
// repeat (which the key mapper and the soft keys ignore).
TEST(Windows, AKeyLetGoWhileNothingHasTheFocusIsUpForItsNextPress) {
  std::vector<std::pair<UINT, bool>> downs;  // key, repeat
  Handler handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_KEYDOWN) downs.emplace_back(static_cast<UINT>(wParam), ((lParam >> 30) & 1) != 0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  constexpr UINT kSoftKey = 0x70;  // the left soft key (F1)
  for (UINT vk : {UINT{'3'}, kSoftKey, VK_DOWN}) {
    SCOPED_TRACE(vk);
    downs.clear();
    HWND first = MakeWindow(&handler);
    SetFocus(first);
    ASSERT_TRUE(platform::ui::InjectKey(nullptr, vk, true, 20'000));
    Pump();
    DestroyWindow(first);
    EXPECT_FALSE(platform::ui::InjectKey(nullptr, vk, false, 20'100)) << "nothing has the focus";
    // A key-down that no window takes leaves the key up too.
    EXPECT_FALSE(platform::ui::InjectKey(nullptr, vk, true, 20'200));

    HWND second = MakeWindow(&handler);
    SetFocus(second);
    ASSERT_TRUE(platform::ui::InjectKey(nullptr, vk, true, 21'000));
    ASSERT_TRUE(platform::ui::InjectKey(nullptr, vk, true, 21'500));
    ASSERT_TRUE(platform::ui::InjectKey(nullptr, vk, false, 21'600));
    ASSERT_TRUE(platform::ui::InjectKey(nullptr, vk, true, 22'000));
    ASSERT_TRUE(platform::ui::InjectKey(nullptr, vk, false, 22'100));
    Pump();
    const std::vector<std::pair<UINT, bool>> expected = {
        {vk, false}, {vk, false}, {vk, true}, {vk, false}};
    EXPECT_EQ(downs, expected);
    DestroyWindow(second);
  }
}

// The keypad's "*" and "#" are typed characters, and a key-down's character
// comes before whatever was queued behind the key-down.
TEST(Windows, TranslatedCharactersComeNextAndTheKeypadTypesStarAndPound) {
  std::u16string typed;
  Handler handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_CHAR) typed.push_back(static_cast<char16_t>(wParam));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window = MakeWindow(&handler);
  constexpr UINT kStar = 0x77;   // VK_TSTAR
  constexpr UINT kPound = 0x78;  // VK_TPOUND
  for (UINT vk : {kStar, UINT{'A'}, kPound}) {
    ASSERT_TRUE(platform::ui::InjectKey(window, vk, true, 30'000));
    ASSERT_TRUE(platform::ui::InjectKey(window, vk, false, 30'050));
    ASSERT_TRUE(PostMessageW(window, WM_CHAR, u'|', 0));
  }
  Pump();
  EXPECT_EQ(typed, u"*|a|#|");
  DestroyWindow(window);
}

}  // namespace
