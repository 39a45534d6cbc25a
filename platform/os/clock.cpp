// The clock of the platform layer: the real one (monotonic ticks, the host's
// wall clock and time zone), the virtual one tests drive by hand, the phone's
// GetTickCount / GetLocalTime / GetSystemTime, which ask whichever clock is
// current, and the timing of blocking waits on either clock (waits.h).
#include "platform/os/clock.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "platform/os/waits.h"

namespace platform {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard
// Hinnant's algorithms): exact for every year a WORD holds, no table needed.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

SYSTEMTIME FromEpochMs(std::int64_t ms) {
  std::int64_t days = ms / kMsPerDay;
  std::int64_t rest = ms % kMsPerDay;
  if (rest < 0) {
    rest += kMsPerDay;
    --days;
  }
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);

  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // 1970-01-01 was a Thursday.
  st.wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7);
  st.wHour = static_cast<WORD>(rest / 3'600'000);
  st.wMinute = static_cast<WORD>(rest / 60'000 % 60);
  st.wSecond = static_cast<WORD>(rest / 1000 % 60);
  st.wMilliseconds = static_cast<WORD>(rest % 1000);
  return st;
}

// Fields out of range are taken arithmetically (hour 25 is the next day's
// 1 o'clock), except the month, which has no such reading and is clamped.
std::int64_t ToEpochMs(const SYSTEMTIME& st) {
  unsigned month = st.wMonth < 1 ? 1 : (st.wMonth > 12 ? 12 : st.wMonth);
  std::int64_t days = DaysFromCivil(st.wYear, month, 1) + (st.wDay > 0 ? st.wDay - 1 : 0);
  return days * kMsPerDay + std::int64_t{st.wHour} * 3'600'000 + std::int64_t{st.wMinute} * 60'000 +
         std::int64_t{st.wSecond} * 1000 + st.wMilliseconds;
}

SYSTEMTIME FromTm(const struct tm& tm, long milliseconds) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  // A leap second shows as :59 rather than a value the phone never gives.
  st.wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  st.wMilliseconds = static_cast<WORD>(milliseconds);
  return st;
}

class HostClock : public Clock {
 public:
  // Ticks count from the host's monotonic origin (its boot), as the phone's
  // count from its boot, so every process on the machine agrees on them.
  std::uint32_t TickCount() override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
  }
  SYSTEMTIME LocalTime() override { return Now(true); }
  SYSTEMTIME SystemTime() override { return Now(false); }

 private:
  static SYSTEMTIME Now(bool local) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm {};
    if ((local ? localtime_r(&ts.tv_sec, &tm) : gmtime_r(&ts.tv_sec, &tm)) == nullptr)
      return FromEpochMs(static_cast<std::int64_t>(ts.tv_sec) * 1000);
    return FromTm(tm, ts.tv_nsec / 1'000'000);
  }
};

std::atomic<Clock*> g_current{nullptr};

// How long Advance waits for a woken thread to settle before it reports it
// and goes on: far beyond any tick, even under a sanitizer on a busy machine,
// so that only a thread that can never settle reaches it.
constexpr auto kSettleBound = std::chrono::minutes(1);

// Signalled whenever a thread blocks in a wait or ends: what Advance and
// AwaitTimedWaits wait for. Guarded by the wait lock.
std::condition_variable& Settled() {
  static std::condition_variable settled;
  return settled;
}

// The calling thread's mark, made on its first wait, kept in a thread-specific
// slot whose destructor marks it ended at the thread's end, so that an
// Advance waiting for the thread goes on. A pthread key rather than a
// thread_local object: the C library registers a thread_local destructor
// under the dynamic loader's lock, and a thread whose first wait comes while
// a library that started it is being unloaded (its finalizer joining the
// thread, that lock held) would never get it.
void EndMark(void* raw) {
  auto* mark = static_cast<std::shared_ptr<detail::ThreadMark>*>(raw);
  {
    std::lock_guard<std::mutex> hold(detail::WaitLock());
    (*mark)->ended = true;
    Settled().notify_all();
  }
  delete mark;
}

pthread_key_t MarkKey() {
  static const pthread_key_t key = [] {
    pthread_key_t made{};
    if (::pthread_key_create(&made, &EndMark) != 0) throw std::bad_alloc();
    return made;
  }();
  return key;
}

}  // namespace

namespace detail {

std::shared_ptr<ThreadMark> CallingThreadMark() {
  const pthread_key_t key = MarkKey();
  auto* mark = static_cast<std::shared_ptr<ThreadMark>*>(::pthread_getspecific(key));
  if (mark == nullptr) {
    auto made = std::make_unique<std::shared_ptr<ThreadMark>>(std::make_shared<ThreadMark>());
    if (::pthread_setspecific(key, made.get()) != 0) throw std::bad_alloc();
    mark = made.release();
  }
  return *mark;
}

std::mutex& WaitLock() {
  static std::mutex lock;
  return lock;
}

struct VirtualClockAccess {
  static void Register(VirtualClock& clock, Waiter& waiter, DWORD milliseconds) {
    waiter.slot = {clock.elapsedMs_ + milliseconds, clock.nextWait_++};
    clock.waits_.emplace(waiter.slot, &waiter);
    waiter.clock = &clock;
  }
  static void Unregister(Waiter& waiter) {
    waiter.clock->waits_.erase(waiter.slot);
    waiter.clock = nullptr;
  }
  static std::uint32_t Ticks(const VirtualClock& clock) { return static_cast<std::uint32_t>(clock.elapsedMs_); }
};

std::uint32_t TickCountHeld(Clock& clock) {
  if (auto* virtualClock = dynamic_cast<VirtualClock*>(&clock)) return VirtualClockAccess::Ticks(*virtualClock);
  return clock.TickCount();
}

void EndWait(Waiter& waiter, DWORD result) {
  if (waiter.queue != nullptr) {
    auto& queue = *waiter.queue;
    queue.erase(std::remove(queue.begin(), queue.end(), &waiter), queue.end());
    waiter.queue = nullptr;
  }
  if (waiter.clock != nullptr) VirtualClockAccess::Unregister(waiter);
  waiter.result = result;
  // Under the lock, so that the waiter is still there to be told.
  waiter.wake.notify_one();
}

DWORD Block(std::unique_lock<std::mutex>& hold, Waiter& waiter, Clock& clock, DWORD milliseconds) {
  // A wait without a time-out never looks at its clock: a long-lived thread
  // (a server reading its queue) may begin one while a test's virtual clock
  // is current and block again in it after that clock is gone.
  auto* virtualClock = milliseconds == INFINITE ? nullptr : dynamic_cast<VirtualClock*>(&clock);
  if (virtualClock != nullptr && milliseconds != INFINITE) {
    try {
      VirtualClockAccess::Register(*virtualClock, waiter, milliseconds);
    } catch (const std::bad_alloc&) {
      EndWait(waiter, WAIT_FAILED);
      return waiter.result;
    }
  }
  ++waiter.thread->blocks;
  Settled().notify_all();

  const auto ended = [&waiter] { return waiter.result != kStillWaiting; };
  if (milliseconds == INFINITE || virtualClock != nullptr) {
    waiter.wake.wait(hold, ended);
  } else if (!waiter.wake.wait_for(hold, std::chrono::milliseconds(milliseconds), ended)) {
    EndWait(waiter, WAIT_TIMEOUT);
  }
  return waiter.result;
}

}  // namespace detail

void Clock::Sleep(std::uint32_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

Clock& RealClock() {
  static HostClock clock;
  return clock;
}

VirtualClock::VirtualClock(const SYSTEMTIME& start, int localOffsetMinutes)
    : startEpochMs_(ToEpochMs(start)), offsetMinutes_(localOffsetMinutes) {}

VirtualClock::~VirtualClock() {
  std::lock_guard<std::mutex> hold(detail::WaitLock());
  while (!waits_.empty()) detail::EndWait(*waits_.begin()->second, WAIT_TIMEOUT);
}

std::uint32_t VirtualClock::TickCount() {
  std::lock_guard<std::mutex> hold(detail::WaitLock());
  return static_cast<std::uint32_t>(elapsedMs_);  // wraps like the phone's tick count
}

SYSTEMTIME VirtualClock::LocalTime() {
  std::lock_guard<std::mutex> hold(detail::WaitLock());
  return FromEpochMs(startEpochMs_ + elapsedMs_ + std::int64_t{offsetMinutes_} * 60'000);
}

SYSTEMTIME VirtualClock::SystemTime() {
  std::lock_guard<std::mutex> hold(detail::WaitLock());
  return FromEpochMs(startEpochMs_ + elapsedMs_);
}

void VirtualClock::Advance(std::uint32_t milliseconds) {
  std::unique_lock<std::mutex> hold(detail::WaitLock());
  const std::int64_t target = elapsedMs_ + milliseconds;
  while (!waits_.empty() && waits_.begin()->first.first <= target) {
    detail::Waiter& waiter = *waits_.begin()->second;
    // A wait that fell due under an overlapping Advance ends now, late,
    // rather than turning the clock back.
    elapsedMs_ = std::max(elapsedMs_, waiter.slot.first);
    const std::shared_ptr<detail::ThreadMark> thread = waiter.thread;
    const std::uint64_t blocksBefore = thread->blocks;
    detail::EndWait(waiter, WAIT_TIMEOUT);  // the waiter may be gone once the lock is let go
    const bool settled = Settled().wait_for(
        hold, kSettleBound, [&thread, blocksBefore] { return thread->ended || thread->blocks != blocksBefore; });
    if (!settled) {
      std::fprintf(stderr,
                   "VirtualClock::Advance: a thread woken at tick %u neither waited again nor ended within a "
                   "minute; going on without it (does the caller of Advance hold a lock it needs?)\n",
                   static_cast<unsigned>(elapsedMs_));
    }
  }
  elapsedMs_ = std::max(elapsedMs_, target);
}

namespace detail {

bool AwaitFirstBlock(const ThreadMark& mark) {
  std::unique_lock<std::mutex> hold(WaitLock());
  return Settled().wait_for(hold, kSettleBound, [&mark] { return mark.ended || mark.blocks > 0; });
}

}  // namespace detail

bool VirtualClock::AwaitTimedWaits(std::size_t count) {
  std::unique_lock<std::mutex> hold(detail::WaitLock());
  return Settled().wait_for(hold, kSettleBound, [this, count] { return waits_.size() >= count; });
}

void VirtualClock::Sleep(std::uint32_t milliseconds) { Advance(milliseconds); }

void SetClock(Clock* clock) { g_current.store(clock); }

Clock& CurrentClock() {
  Clock* clock = g_current.load();
  return clock != nullptr ? *clock : RealClock();
}

}  // namespace platform

DWORD GetTickCount() { return platform::CurrentClock().TickCount(); }

void GetLocalTime(SYSTEMTIME* lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  *lpSystemTime = platform::CurrentClock().LocalTime();
}

void GetSystemTime(SYSTEMTIME* lpSystemTime) {
  if (lpSystemTime == nullptr) return;
  *lpSystemTime = platform::CurrentClock().SystemTime();
}

void Sleep(DWORD dwMilliseconds) { platform::CurrentClock().Sleep(dwMilliseconds); }
