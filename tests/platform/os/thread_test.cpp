/*
 * These tests cover platform::Thread: starting it once, timed waits, exit codes, a large stack
 * reservation, priority changes, and Close waiting for a running function. Gate holds a thread
 * function on a mutex and condition variable until the test opens it, so each check can run while
 * the thread is still alive. Once released, the function records its own priority and returns 42.
 */
#include "platform/os/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// A thread function held until the test opens its gate.
struct Gate {
  std::mutex lock;
  std::condition_variable opened;
  bool open = false;
  // This stays -1 until Run gets past the gate, so a value of 0 or more shows the function ran to
  // its end.
  int priorityInside = -1;

  // The flag is set under the lock before notifying, so a waiter testing its predicate cannot miss
  // the change.
  void Open() {
    {
      std::lock_guard<std::mutex> hold(lock);
      open = true;
    }
    opened.notify_all();
  }
  static DWORD Run(void* raw) {
    auto* gate = static_cast<Gate*>(raw);
    std::unique_lock<std::mutex> hold(gate->lock);
    gate->opened.wait(hold, [gate] { return gate->open; });
    gate->priorityInside = platform::GetCurrentThreadPriority();
    return 42;
  }
};

// Uses a good part of a stack: the reservation must hold it.
DWORD UseStack(void* raw) {
  // This is a 512 KiB frame. One byte is written per 4096-byte page so every page is touched, and
  // buffer[5 * 4096] holds 5.
  volatile char buffer[512 * 1024];
  for (std::size_t i = 0; i < sizeof(buffer); i += 4096) buffer[i] = static_cast<char>(i / 4096);
  *static_cast<int*>(raw) = buffer[5 * 4096];
  return 7;
}

TEST(ThreadTest, WaitTimesOutWhileRunningAndReturnsTheExitCodeOnceEnded) {
  Gate gate;
  platform::Thread thread;
  ASSERT_TRUE(thread.Start(&Gate::Run, &gate, 0));
  EXPECT_FALSE(thread.Start(&Gate::Run, &gate, 0)) << "one thread per object";
  EXPECT_FALSE(thread.Wait(0));
  EXPECT_FALSE(thread.Wait(5));
  // While the thread runs, ExitCode reads 0.
  EXPECT_EQ(thread.ExitCode(), 0u);
  gate.Open();
  EXPECT_TRUE(thread.Wait(INFINITE));
  EXPECT_EQ(thread.ExitCode(), 42u);
  thread.Close();
  EXPECT_TRUE(thread.Wait(0)) << "nothing left to wait for";
}

TEST(ThreadTest, StackReservationHoldsALargeFrame) {
  int seen = 0;
  platform::Thread thread;
  // 0xD0000 bytes is 832 KiB, which leaves room for the 512 KiB buffer. Close returns only after
  // the thread ends, so seen is read after it is written.
  ASSERT_TRUE(thread.Start(&UseStack, &seen, 0xD0000));
  thread.Close();
  EXPECT_EQ(seen, 5);
}

TEST(ThreadTest, AThreadSetBelowNormalRunsBelowNormal) {
  Gate gate;
  platform::Thread thread;
  ASSERT_TRUE(thread.Start(&Gate::Run, &gate, 0));
  const int before = thread.GetPriority();
  EXPECT_EQ(before, platform::GetCurrentThreadPriority()) << "a new thread starts at its creator's priority";
  // A larger number is a lower priority. The refusals of -1 and 8 below bound the accepted range.
  ASSERT_TRUE(thread.SetPriority(before + 1)) << "lowering is always allowed";
  EXPECT_EQ(thread.GetPriority(), before + 1);
  EXPECT_FALSE(thread.SetPriority(-1));
  EXPECT_FALSE(thread.SetPriority(8));
  gate.Open();
  thread.Close();
  // Close waited for Run to finish, so priorityInside has been written by now.
  EXPECT_EQ(gate.priorityInside, before + 1);
  EXPECT_EQ(platform::GetCurrentThreadPriority(), before) << "the creator is left as it was";
}

TEST(ThreadTest, CloseWaitsForAThreadStillRunning) {
  Gate gate;
  std::atomic<bool> closed{false};
  platform::Thread opener;
  {
    platform::Thread thread;
    ASSERT_TRUE(thread.Start(&Gate::Run, &gate, 0));
    // The gate opens only from another thread; Close must wait for it.
    struct Args {
      Gate* gate;
      std::atomic<bool>* closed;
    } args{&gate, &closed};
    // A lambda with no captures converts to the thread-function pointer. args lives in this block,
    // and opener is closed before the block ends.
    ASSERT_TRUE(opener.Start(
        [](void* raw) -> DWORD {
          auto* a = static_cast<Args*>(raw);
          // Seeing false here shows that thread.Close had not returned before the gate opened.
          EXPECT_FALSE(a->closed->load());
          a->gate->Open();
          return 0;
        },
        &args, 0));
    thread.Close();
    closed = true;
    EXPECT_EQ(gate.priorityInside >= 0, true) << "the function ran to its end before Close returned";
    opener.Close();
  }
}

}  // namespace
