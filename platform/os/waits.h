// Blocking waits of the platform layer, shared by the objects that can be
// waited on (events, event.cpp) and the clock that times the waits
// (clock.cpp): one lock for all of them, the record of a thread blocked in a
// wait, and the two ways a wait ends.
//
// One lock guards every waitable object's state, every wait and the virtual
// clocks' time. Waits are few and short (a tick thread and its stop event),
// and one lock means a wait can be ended by its object, its clock or a close
// without any order of locks to keep.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/handles.h"

namespace platform::detail {

// What WaitForSingleObject can wait on: events, unnamed and named, mutexes
// and message queues (named.h). Waits by the rules of event.h: WAIT_OBJECT_0
// (or WAIT_ABANDONED for a mutex whose owner ended), WAIT_TIMEOUT, or
// WAIT_FAILED once the handle is closed.
class WaitableObject : public HandleObject {
 public:
  virtual DWORD Wait(DWORD milliseconds) = 0;
};

// What SetEvent and ResetEvent take. False once the event is closed or
// its shared state cannot be reached.
class EventObject : public WaitableObject {
 public:
  virtual bool Set() = 0;
  virtual bool Reset() = 0;
};

std::mutex& WaitLock();

// How far a thread has got, as a virtual clock's Advance sees it: the count
// goes up each time the thread blocks in a wait, and `ended` is set as the
// thread ends. Shared, so that an Advance can watch a thread that ends.
struct ThreadMark {
  std::uint64_t blocks = 0;
  bool ended = false;
};

// The calling thread's mark, made on its first call (which may throw
// std::bad_alloc).
std::shared_ptr<ThreadMark> CallingThreadMark();

// Blocks until the thread of `mark` has blocked in a wait at least once or
// ended; false when that has not happened after a minute of real time.
bool AwaitFirstBlock(const ThreadMark& mark);

inline constexpr DWORD kStillWaiting = 0xFFFFFFFEu;

// One thread blocked in a wait. Lives on that thread's stack and is listed
// by whatever may end it: its object's queue, and the virtual clock that
// times it. Ending it takes it out of both, under the wait lock, before the
// thread may return and free it.
struct Waiter {
  std::condition_variable wake;
  DWORD result = kStillWaiting;
  std::vector<Waiter*>* queue = nullptr;  // the object's waiters
  VirtualClock* clock = nullptr;          // set while registered with it
  std::pair<std::int64_t, std::uint64_t> slot{};  // its key in the clock's waits
  std::shared_ptr<ThreadMark> thread;  // the waiting thread's, set before it blocks
};

// Ends `waiter` with `result` and wakes its thread. The caller holds the wait
// lock.
void EndWait(Waiter& waiter, DWORD result);

// Blocks the calling thread, which holds the wait lock through `hold`, has set
// `waiter.thread` to its mark and put `waiter` in its object's queue, until the wait is ended or `milliseconds`
// (not 0: a wait that only looks never blocks) pass on `clock` (INFINITE:
// never). Gives the result: WAIT_TIMEOUT when the time passed. A virtual clock
// times the wait by its Advance; any other clock by real time.
DWORD Block(std::unique_lock<std::mutex>& hold, Waiter& waiter, Clock& clock, DWORD milliseconds);

// The tick count of `clock` for a caller that holds the wait lock (a virtual
// clock's own TickCount takes that lock): a wait that blocks more than once
// counts what is left of its time-out from it.
std::uint32_t TickCountHeld(Clock& clock);

}  // namespace platform::detail
