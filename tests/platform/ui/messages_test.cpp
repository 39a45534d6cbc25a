// Tests of messages between threads and of time: posted messages in order from
// several threads, sent messages handled on the owner's thread (also when the
// owner sends back while the sender waits), thread messages and WM_QUIT, a
// thread's end retiring its windows, SendMessageTimeoutW giving up on the
// virtual clock, and timers counted exactly as the virtual clock advances.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_window.h"

namespace {

using uitest::Handler;
using uitest::MakeWindow;
using uitest::UiThread;

TEST(CrossThread, PostedMessagesArriveInOrderFromEverySender) {
  constexpr int kSenders = 4;
  constexpr int kEach = 200;
  std::vector<std::vector<int>> seen(kSenders);  // the owner's only, until its thread has ended
  Handler owner = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER) seen.at(wParam).push_back(static_cast<int>(lParam));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window = nullptr;
  UiThread ui([&] { window = MakeWindow(&owner); });
  ASSERT_NE(window, nullptr);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([window, s] {
      for (int i = 0; i < kEach; ++i) EXPECT_TRUE(PostMessageW(window, WM_USER, static_cast<WPARAM>(s), i));
    });
  }
  for (auto& sender : senders) sender.join();
  ui.Stop();  // WM_QUIT comes after every posted message
  for (int s = 0; s < kSenders; ++s) {
    ASSERT_EQ(seen[s].size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) EXPECT_EQ(seen[s][i], i);
  }
  // The thread has ended: its window went with it.
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
  EXPECT_FALSE(PostThreadMessageW(ui.id(), WM_USER, 0, 0));
}

TEST(CrossThread, SendRunsOnTheOwnerAndSendsBackWithoutDeadlock) {
  HWND mine = nullptr;
  HWND theirs = nullptr;
  std::atomic<DWORD> ranOn{0};
  // Theirs: WM_USER doubles on its own thread; WM_USER + 1 asks mine, which
  // asks theirs again while theirs still waits for mine.
  Handler theirHandler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER) {
      ranOn = GetCurrentThreadId();
      return static_cast<LRESULT>(wParam) * 2;
    }
    if (message == WM_USER + 1) return SendMessageW(mine, WM_USER + 2, wParam, 0) + 1;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  Handler myHandler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER + 2) {
      EXPECT_EQ(GetCurrentThreadId(), GetWindowThreadProcessId(mine, nullptr));
      return SendMessageW(theirs, WM_USER, wParam, 0) * 10;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  mine = MakeWindow(&myHandler);
  UiThread ui([&] { theirs = MakeWindow(&theirHandler); });
  ASSERT_NE(theirs, nullptr);

  EXPECT_EQ(SendMessageW(theirs, WM_USER, 21, 0), 42);
  EXPECT_EQ(ranOn.load(), ui.id());
  EXPECT_NE(ranOn.load(), GetCurrentThreadId());
  // mine -> theirs -> mine -> theirs: 4 * 2 * 10 + 1.
  EXPECT_EQ(SendMessageW(theirs, WM_USER + 1, 4, 0), 81);

  // Texts cross threads too (the text is copied both ways).
  EXPECT_TRUE(SetWindowTextW(theirs, u"Route guidance"));
  WCHAR buffer[6];
  EXPECT_EQ(GetWindowTextW(theirs, buffer, 6), 5);
  EXPECT_EQ(std::u16string(buffer), u"Route");

  // A window of another thread is not this thread's to destroy or dispatch to.
  EXPECT_FALSE(DestroyWindow(theirs));
  const MSG foreign{theirs, WM_USER, 1, 0, 0, {0, 0}};
  EXPECT_EQ(DispatchMessageW(&foreign), 0);
  ui.Stop();
  DestroyWindow(mine);
}

TEST(CrossThread, ThreadMessagesAndQuitComeInOrder) {
  MSG message{};
  // A thread has a queue once it has looked at it, as on the phone; what an
  // earlier test on this thread left in it goes first.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 3, 4));
  PostQuitMessage(9);
  ASSERT_TRUE(PostMessageW(nullptr, WM_APP + 1, 0, 0));
  EXPECT_FALSE(PostThreadMessageW(0xFFFFFFF0u, WM_APP, 0, 0));
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.hwnd, nullptr);
  EXPECT_EQ(message.message, WM_APP);
  EXPECT_EQ(message.wParam, 3u);
  EXPECT_EQ(message.lParam, 4);
  // A filtered look finds the later message; WM_QUIT waits for the posted ones.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_APP + 1, WM_APP + 1, PM_NOREMOVE));
  EXPECT_EQ(message.message, WM_APP + 1);
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), TRUE);
  EXPECT_EQ(message.message, WM_APP + 1);
  ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), FALSE);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 9u);
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  // A window filter that is not a window of this thread.
  EXPECT_EQ(GetMessageW(&message, reinterpret_cast<HWND>(std::uintptr_t{0x4444}), 0, 0), -1);
}

// The virtual clock is current for these tests; their threads end before it goes.
class VirtualTime : public ::testing::Test {
 protected:
  static constexpr SYSTEMTIME kStart{2026, 3, 0, 2, 8, 0, 0, 0};
  void SetUp() override { platform::SetClock(&clock_); }
  void TearDown() override { platform::SetClock(nullptr); }
  platform::VirtualClock clock_{kStart};
};

TEST_F(VirtualTime, SendMessageTimeoutGivesUpWhenTheOwnerHangs) {
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> answered{0};
  Handler owner = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER) {
      ++answered;
      return 42;
    }
    if (message == WM_USER + 1) {  // hangs until released
      SetEvent(entered);
      WaitForSingleObject(release, INFINITE);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window = nullptr;
  UiThread ui([&] { window = MakeWindow(&owner); });
  ASSERT_NE(window, nullptr);

  // Answered in time: no time needs to pass.
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(window, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 1000, &result));
  EXPECT_EQ(result, 42u);

  ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 0, 0));
  ASSERT_EQ(WaitForSingleObject(entered, INFINITE), WAIT_OBJECT_0);
  std::atomic<bool> returned{false};
  LRESULT sent = -1;
  DWORD_PTR hungResult = 7;
  std::thread sender([&] {
    sent = SendMessageTimeoutW(window, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 1000, &hungResult);
    returned = true;
  });
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  clock_.Advance(999);
  EXPECT_FALSE(returned.load());
  clock_.Advance(1);
  sender.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(sent, FALSE);
  EXPECT_EQ(hungResult, 0u);

  // Released, the owner never sees the message that was taken back.
  SetEvent(release);
  EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 42);
  EXPECT_EQ(answered.load(), 2);
  ui.Stop();
  CloseHandle(entered);
  CloseHandle(release);
}

TEST_F(VirtualTime, KeyEventsHappeningNowTakeTheClocksTime) {
  std::vector<LONG> times;
  Handler handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_KEYDOWN || message == WM_KEYUP) times.push_back(GetMessageTime());
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window = MakeWindow(&handler);
  SetFocus(window);
  ASSERT_TRUE(platform::ui::InjectKey(nullptr, VK_RIGHT, true));
  clock_.Advance(650);
  ASSERT_TRUE(platform::ui::InjectKey(nullptr, VK_RIGHT, false));
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_EQ(times[1] - times[0], 650);
  DestroyWindow(window);
}

std::mutex g_threadTimerLock;
std::vector<DWORD> g_threadTimerTimes;
void ThreadTimer(HWND, UINT, UINT_PTR, DWORD time) {
  std::lock_guard<std::mutex> hold(g_threadTimerLock);
  g_threadTimerTimes.push_back(time);
}

TEST_F(VirtualTime, TimersFallDueExactlyAsTheClockAdvances) {
  std::atomic<int> periodic{0};
  std::atomic<int> oneShot{0};
  g_threadTimerTimes.clear();
  Handler owner = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_TIMER && wParam == 1) ++periodic;
    if (message == WM_TIMER && wParam == 2) {
      ++oneShot;
      KillTimer(hwnd, 2);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window = nullptr;
  const DWORD start = GetTickCount();
  UiThread ui([&] {
    window = MakeWindow(&owner);
    EXPECT_EQ(SetTimer(window, 1, 1000, nullptr), 1u);
    EXPECT_EQ(SetTimer(window, 2, 2500, nullptr), 2u);
    EXPECT_NE(SetTimer(nullptr, 0, 2000, &ThreadTimer), 0u);
  });
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  clock_.Advance(5000);
  EXPECT_EQ(periodic.load(), 5);
  EXPECT_EQ(oneShot.load(), 1);
  {
    std::lock_guard<std::mutex> hold(g_threadTimerLock);
    EXPECT_EQ(g_threadTimerTimes, (std::vector<DWORD>{start + 2000, start + 4000}));
  }
  EXPECT_FALSE(KillTimer(window, 2));  // already killed by its handler

  // Killed from another thread: the periodic timer stops, the thread's goes on.
  EXPECT_TRUE(KillTimer(window, 1));
  clock_.Advance(3000);
  EXPECT_EQ(periodic.load(), 5);
  EXPECT_EQ(oneShot.load(), 1);
  {
    std::lock_guard<std::mutex> hold(g_threadTimerLock);
    EXPECT_EQ(g_threadTimerTimes.size(), 4u);
  }
  ui.Stop();
  // The window's timers went with it.
  EXPECT_FALSE(KillTimer(window, 1));
}

}  // namespace
