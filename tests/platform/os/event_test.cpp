// Tests of events: auto- and manual-reset semantics, handles closed or
// foreign, waits timed by the real clock (tiny time-outs only, nothing timed),
// and waits timed by the virtual clock, where Advance steps waiting threads
// one time-out at a time and returns only once each woken thread waits again.
#include "platform/os/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/device.h"
#include "platform/os/files.h"
#include "platform/os/thread.h"
#include "tests/support/temp_folder.h"

namespace {

// Only a hung test reaches this.
constexpr DWORD kHungMs = 60'000;

// Runs `body` on a platform::Thread.
class Runner {
 public:
  explicit Runner(std::function<void()> body) : body_(std::move(body)) {}
  bool Start() {
    return thread_.Start(
        [](void* raw) -> DWORD {
          static_cast<Runner*>(raw)->body_();
          return 0;
        },
        this, 0);
  }
  bool Ended() { return thread_.Wait(kHungMs); }

 private:
  std::function<void()> body_;
  platform::Thread thread_;
};

// Owns an event handle.
struct EventOwner {
  HANDLE handle;
  EventOwner(BOOL manualReset, BOOL initialState) : handle(CreateEventW(nullptr, manualReset, initialState, nullptr)) {}
  ~EventOwner() {
    if (handle != nullptr) CloseHandle(handle);
  }
  EventOwner(const EventOwner&) = delete;
  EventOwner& operator=(const EventOwner&) = delete;
};

// ---- semantics, without blocking ---------------------------------------------------

TEST(Event, AutoResetClearsAsAWaitTakesItManualResetStaysSet) {
  // A script of calls and what each answers: "S" SetEvent, "R" ResetEvent,
  // "W" a wait of 0 ms that finds the event set, "-" one that times out.
  struct Row {
    BOOL manualReset;
    BOOL initialState;
    const char* script;
  };
  const Row rows[] = {
      {FALSE, FALSE, "-S W- SS W- SR -"},
      {FALSE, TRUE, "W- S W-"},
      {TRUE, FALSE, "-S WWW R - SS WW"},
      {TRUE, TRUE, "WW R -- S W"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.manualReset ? "manual " : "auto ") + (row.initialState ? "set " : "clear ") +
                 row.script);
    EventOwner event(row.manualReset, row.initialState);
    ASSERT_NE(event.handle, nullptr);
    int step = 0;
    for (const char* c = row.script; *c != '\0'; ++c, ++step) {
      switch (*c) {
        case 'S':
          EXPECT_EQ(SetEvent(event.handle), TRUE) << step;
          break;
        case 'R':
          EXPECT_EQ(ResetEvent(event.handle), TRUE) << step;
          break;
        case 'W':
          EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_OBJECT_0) << step;
          break;
        case '-':
          EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT) << step;
          break;
        default:
          break;
      }
    }
  }
}

TEST(Event, AnEmptyNameMakesAnUnnamedEvent) {
  // Named events are shared (named_objects_test.cpp); two with the empty
  // name are two events.
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, u"");
  HANDLE second = CreateEventW(nullptr, TRUE, FALSE, u"");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(SetEvent(second), TRUE);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT);
  EXPECT_EQ(CloseHandle(first), TRUE);
  EXPECT_EQ(CloseHandle(second), TRUE);
}

TEST(Event, ClosedAndForeignHandlesFailWithoutTouchingAnything) {
  testing_support::TempFolder folder{"events"};
  platform::SetDeviceRoot(folder.string());
  HANDLE file = CreateFileW(u"\\f.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  platform::SetDeviceRoot("");
  ASSERT_NE(file, INVALID_HANDLE_VALUE);

  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(closed, nullptr);
  EXPECT_EQ(CloseHandle(closed), TRUE);
  EXPECT_EQ(CloseHandle(closed), FALSE) << "closed twice";

  int local = 0;
  const std::pair<const char*, HANDLE> handles[] = {
      {"null", nullptr}, {"invalid", INVALID_HANDLE_VALUE}, {"closed", closed}, {"a local", &local}, {"a file", file},
  };
  for (const auto& [what, handle] : handles) {
    SCOPED_TRACE(what);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_FAILED);
    EXPECT_EQ(SetEvent(handle), FALSE);
    EXPECT_EQ(ResetEvent(handle), FALSE);
  }

  // Events and files share one table, each call taking only its own kind.
  EventOwner event(TRUE, TRUE);
  char byte = 0;
  DWORD got = 0;
  EXPECT_EQ(ReadFile(event.handle, &byte, 1, &got, nullptr), FALSE);
  EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_OBJECT_0) << "the file call left the event alone";
  EXPECT_EQ(CloseHandle(file), TRUE);
}

// ---- waits timed by the real clock -------------------------------------------------

TEST(EventRealClock, TinyTimeOutsTimeOut) {
  EventOwner event(FALSE, FALSE);
  for (const DWORD ms : {0u, 1u, 5u}) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(WaitForSingleObject(event.handle, ms), WAIT_TIMEOUT);
  }
}

TEST(EventRealClock, SetReleasesABlockedWaiter) {
  for (const DWORD ms : {INFINITE, kHungMs}) {
    SCOPED_TRACE(ms);
    EventOwner event(FALSE, FALSE);
    std::atomic<DWORD> result{kHungMs};
    Runner waiter([&] { result = WaitForSingleObject(event.handle, ms); });
    ASSERT_TRUE(waiter.Start());
    // Whether the waiter is blocked yet or not, it takes this one signal.
    ASSERT_EQ(SetEvent(event.handle), TRUE);
    ASSERT_TRUE(waiter.Ended());
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), WAIT_TIMEOUT) << "the waiter took the signal";
  }
}

// ---- waits timed by the virtual clock ----------------------------------------------

class EventVirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetClock(&clock_); }
  void TearDown() override { platform::SetClock(nullptr); }

  DWORD Ticks() { return clock_.TickCount(); }

  platform::VirtualClock clock_{SYSTEMTIME{2026, 3, 0, 1, 12, 0, 0, 0}};
};

// A thread that waits on its stop event `periodMs` at a time and runs a
// "tick" on each time-out, recording the virtual time it ran at; setting the
// stop event ends it. `work`, when given, runs inside each tick.
class TickThread {
 public:
  TickThread(DWORD periodMs, std::function<void()> work = nullptr)
      : periodMs_(periodMs), work_(std::move(work)), runner_([this] { Run(); }) {}
  ~TickThread() { Stop(); }

  bool Start() { return runner_.Start(); }
  bool Stop() {
    SetEvent(stop_.handle);
    return runner_.Ended();
  }
  std::vector<DWORD> TicksSeen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }
  DWORD EndResult() const { return endResult_; }

 private:
  void Run() {
    DWORD result;
    while ((result = WaitForSingleObject(stop_.handle, periodMs_)) == WAIT_TIMEOUT) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        seen_.push_back(GetTickCount());
      }
      if (work_) work_();
    }
    endResult_ = result;
  }

  const DWORD periodMs_;
  std::function<void()> work_;
  EventOwner stop_{FALSE, FALSE};
  std::mutex lock_;
  std::vector<DWORD> seen_;
  std::atomic<DWORD> endResult_{0};
  Runner runner_;
};

TEST_F(EventVirtualClock, AdvanceRunsEachTimeOutAndReturnsWithTheThreadWaitingAgain) {
  TickThread tick(1000);
  ASSERT_TRUE(tick.Start());
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));

  clock_.Advance(0);
  clock_.Advance(999);
  EXPECT_TRUE(tick.TicksSeen().empty()) << "no deadline reached";
  clock_.Advance(1);
  EXPECT_EQ(tick.TicksSeen(), (std::vector<DWORD>{1000}));
  clock_.Advance(4000);
  // Read at once: Advance returned only after the fifth tick had run.
  EXPECT_EQ(tick.TicksSeen(), (std::vector<DWORD>{1000, 2000, 3000, 4000, 5000}));
  EXPECT_EQ(Ticks(), 5000u);
  clock_.Advance(500);
  clock_.Advance(500);
  EXPECT_EQ(tick.TicksSeen().size(), 6u) << "the thread was waiting again, its next deadline 6000";

  // The stop event ends the thread with no time passing.
  EXPECT_TRUE(tick.Stop());
  EXPECT_EQ(tick.EndResult(), WAIT_OBJECT_0);
  EXPECT_EQ(tick.TicksSeen().size(), 6u);
  EXPECT_EQ(Ticks(), 6000u);
}

TEST_F(EventVirtualClock, ThreadsWithDifferentPeriodsTimeOutInDeadlineOrder) {
  std::mutex lock;
  std::vector<std::string> order;
  auto record = [&](const char* name) {
    std::lock_guard<std::mutex> hold(lock);
    order.push_back(name + std::to_string(GetTickCount()));
  };
  TickThread a(300, [&] { record("a"); });
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  TickThread b(500, [&] { record("b"); });
  ASSERT_TRUE(b.Start());
  ASSERT_TRUE(clock_.AwaitTimedWaits(2));

  clock_.Advance(1500);
  // At 1500 both fall due; b's wait began at 1000, a's at 1200.
  EXPECT_EQ(order, (std::vector<std::string>{"a300", "b500", "a600", "a900", "b1000", "a1200", "b1500", "a1500"}));
  EXPECT_TRUE(a.Stop());
  EXPECT_TRUE(b.Stop());
}

TEST_F(EventVirtualClock, ATickThatSleepsMovesTheClockWithoutSkippingLaterDeadlines) {
  TickThread tick(1000, [] { Sleep(100); });
  ASSERT_TRUE(tick.Start());
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  clock_.Advance(5000);
  EXPECT_EQ(tick.TicksSeen(), (std::vector<DWORD>{1000, 2100, 3200, 4300}));
  EXPECT_EQ(Ticks(), 5000u);
}

TEST_F(EventVirtualClock, AnEventSetDuringAdvanceEndsThatWaitOnce) {
  // `other` waits 1500 ms; the tick at 1000 sets its event first, and its
  // wait must leave the clock then. Its next wait (untimed, at the same place
  // on its stack) would be ended as timed out at 1500 if the first were still
  // on the clock.
  EventOwner wake(FALSE, FALSE);
  std::atomic<DWORD> results[2] = {0, 0};
  Runner other([&] {
    results[0] = WaitForSingleObject(wake.handle, 1500);
    results[1] = WaitForSingleObject(wake.handle, INFINITE);
  });
  ASSERT_TRUE(other.Start());
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  TickThread tick(1000, [&] { SetEvent(wake.handle); });
  ASSERT_TRUE(tick.Start());
  ASSERT_TRUE(clock_.AwaitTimedWaits(2));

  clock_.Advance(2000);
  EXPECT_EQ(tick.TicksSeen(), (std::vector<DWORD>{1000, 2000}));
  EXPECT_TRUE(other.Ended());
  EXPECT_EQ(results[0].load(), WAIT_OBJECT_0);
  EXPECT_EQ(results[1].load(), WAIT_OBJECT_0) << "released by the tick at 2000";
  EXPECT_EQ(WaitForSingleObject(wake.handle, 0), WAIT_TIMEOUT) << "each set was taken by one wait";
}

TEST_F(EventVirtualClock, AutoResetReleasesOneWaiterManualResetAll) {
  for (const BOOL manualReset : {FALSE, TRUE}) {
    SCOPED_TRACE(manualReset ? "manual" : "auto");
    EventOwner event(manualReset, FALSE);
    std::atomic<DWORD> results[2] = {kHungMs, kHungMs};
    Runner first([&] { results[0] = WaitForSingleObject(event.handle, 10'000); });
    Runner second([&] { results[1] = WaitForSingleObject(event.handle, 10'000); });
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(clock_.AwaitTimedWaits(1));
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(clock_.AwaitTimedWaits(2));

    ASSERT_EQ(SetEvent(event.handle), TRUE);
    ASSERT_TRUE(first.Ended()) << "the oldest waiter goes first";
    EXPECT_EQ(WaitForSingleObject(event.handle, 0), manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    clock_.Advance(10'000);
    ASSERT_TRUE(second.Ended());
    EXPECT_EQ(results[0].load(), WAIT_OBJECT_0);
    EXPECT_EQ(results[1].load(), manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
  }
}

TEST_F(EventVirtualClock, AThreadThatEndsAfterItsTimeOutLetsAdvanceGoOn) {
  EventOwner event(FALSE, FALSE);
  std::atomic<int> after{0};
  Runner once([&] {
    if (WaitForSingleObject(event.handle, 1000) == WAIT_TIMEOUT) after = 1;
  });
  ASSERT_TRUE(once.Start());
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  clock_.Advance(3000);
  EXPECT_EQ(after.load(), 1) << "the thread's work after its time-out was done";
  EXPECT_TRUE(once.Ended());
}

TEST_F(EventVirtualClock, CloseEndsAWaitInProgressAsFailed) {
  for (const DWORD ms : {INFINITE, 1000u}) {
    SCOPED_TRACE(ms);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    std::atomic<DWORD> result{0};
    Runner waiter([&] { result = WaitForSingleObject(event, ms); });
    ASSERT_TRUE(waiter.Start());
    if (ms != INFINITE) {
      ASSERT_TRUE(clock_.AwaitTimedWaits(1));
    }
    EXPECT_EQ(CloseHandle(event), TRUE);
    ASSERT_TRUE(waiter.Ended());
    // An untimed waiter may not have reached its wait before the close: then
    // its handle is already gone. Either way the wait fails.
    EXPECT_EQ(result.load(), WAIT_FAILED);
    clock_.Advance(2000);  // nothing of the closed wait is left on the clock
  }
}

TEST(EventVirtualClockSwitch, AWaitStaysWithItsClockAndEndsWhenTheClockGoes) {
  EventOwner event(FALSE, FALSE);
  std::atomic<DWORD> results[2] = {0, 0};
  Runner first([&] { results[0] = WaitForSingleObject(event.handle, 1000); });
  Runner second([&] { results[1] = WaitForSingleObject(event.handle, 5000); });
  auto clock = std::make_unique<platform::VirtualClock>(SYSTEMTIME{2026, 3, 0, 1, 12, 0, 0, 0});
  platform::SetClock(clock.get());
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(clock->AwaitTimedWaits(1));
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(clock->AwaitTimedWaits(2));
  platform::SetClock(nullptr);

  clock->Advance(1000);  // still this clock's wait, though another is current
  EXPECT_TRUE(first.Ended());
  EXPECT_EQ(results[0].load(), WAIT_TIMEOUT);

  clock.reset();  // with `second` still waiting on it
  EXPECT_TRUE(second.Ended());
  EXPECT_EQ(results[1].load(), WAIT_TIMEOUT);
}

}  // namespace
