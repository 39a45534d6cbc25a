// The one clock of the platform layer. Everything that reads time (tick counts,
// local and system time) asks the current clock, which tests replace with a
// virtual one so that nothing depends on real time passing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "platform/os/wintypes.h"

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Milliseconds since the clock started; wraps after 49.7 days as on the phone.
DWORD GetTickCount();
void GetLocalTime(SYSTEMTIME* lpSystemTime);
void GetSystemTime(SYSTEMTIME* lpSystemTime);
// Waits `dwMilliseconds` on the current clock: the real clock sleeps (0 only
// yields the processor), a virtual one moves on by that much at once, so code
// that waits (a port given time to close) runs at full speed under test and
// sees the time pass in its tick counts.
void Sleep(DWORD dwMilliseconds);

namespace platform {

namespace detail {
struct Waiter;
struct VirtualClockAccess;  // the waits' side of a virtual clock (clock.cpp)
}  // namespace detail

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t TickCount() = 0;
  virtual SYSTEMTIME LocalTime() = 0;
  virtual SYSTEMTIME SystemTime() = 0;
  // Lets `milliseconds` pass on this clock; the base class sleeps for real.
  virtual void Sleep(std::uint32_t milliseconds);
};

// The real clock: monotonic ticks, the host's time zone for local time.
Clock& RealClock();

// A clock that moves only when told to. Local time equals system time plus a
// fixed offset in minutes. Safe to read from any thread while another moves it.
//
// Timed waits (WaitForSingleObject, event.h) begun while this clock is current
// belong to it: each has a deadline on this clock and ends when its object is
// set or closed, or when Advance reaches the deadline; real time never ends
// one. A wait stays with the clock it began on when SetClock makes another
// current: it still ends by this clock's Advance. Destroying the clock ends the
// waits still registered with it as timed out (a test should stop its threads
// first).
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(const SYSTEMTIME& start, int localOffsetMinutes = 0);
  ~VirtualClock() override;
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  std::uint32_t TickCount() override;
  SYSTEMTIME LocalTime() override;
  SYSTEMTIME SystemTime() override;
  // Advances instead of sleeping.
  void Sleep(std::uint32_t milliseconds) override;
  // Moves the clock on by `milliseconds`, ending the timed waits that fall due
  // one by one in deadline order (waits due at the same moment in the order
  // they began): the clock is set to the wait's deadline, the wait ends as
  // timed out, and Advance waits until the woken thread has settled, that is
  // until it blocks in a wait again (timed or not, on any clock) or its thread
  // ends, before the next wait is looked at. The clock then stands at the
  // target. So `Advance(5000)` over a thread that waits 1000 ms at a time runs
  // its five time-outs one after another and returns with the thread waiting
  // again, never mid-way through its work.
  //
  // The caller must hold no lock a woken thread needs before it waits again:
  // the thread could not settle. A thread that has not settled after a minute
  // of real time is reported on standard error and left running, so that such
  // a mistake fails the test instead of hanging it.
  //
  // A woken thread may move the clock itself (Sleep): calls that overlap take
  // the clock to the later of their targets, each counted from the time its
  // call began, so that a woken thread's Sleep(100) costs it 100 ms and does
  // not skip the caller's later deadlines.
  void Advance(std::uint32_t milliseconds);
  // Blocks until at least `count` timed waits are registered with this clock,
  // so that a test knows its threads are waiting before it advances. False
  // when that has not happened after a minute of real time.
  [[nodiscard]] bool AwaitTimedWaits(std::size_t count);

 private:
  friend struct detail::VirtualClockAccess;

  // All guarded by the platform's one wait lock (clock.cpp).
  std::int64_t startEpochMs_;  // system time at the start, milliseconds since 1970-01-01 UTC
  std::int64_t elapsedMs_ = 0;  // since the start; ticks are its low 32 bits
  int offsetMinutes_;
  // Registered timed waits by (deadline in elapsed milliseconds, order of registration).
  std::map<std::pair<std::int64_t, std::uint64_t>, detail::Waiter*> waits_;
  std::uint64_t nextWait_ = 0;
};

// Makes `clock` the current clock (nullptr restores the real one). The caller
// keeps it alive while it is current.
void SetClock(Clock* clock);
Clock& CurrentClock();

}  // namespace platform
