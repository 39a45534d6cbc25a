// Events on the platform's one wait lock (waits.h): an event keeps its state
// and the queue of threads blocked on it, oldest first, so that an
// auto-reset event hands each SetEvent to exactly one of them. Named events
// live in shared memory (named_sync.cpp); the calls here take either kind,
// and WaitForSingleObject every object that can be waited on.
#include "platform/os/event.h"

#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/handles.h"
#include "platform/os/named.h"
#include "platform/os/named_shared.h"
#include "platform/os/waits.h"

namespace {

using platform::detail::WaitLock;
using platform::detail::Waiter;

class Event final : public platform::detail::EventObject {
 public:
  Event(bool manualReset, bool set) : manualReset_(manualReset), set_(set) {}

  // False once the event is closed (a call that found the handle just
  // before CloseHandle took it).
  bool Set() override {
    std::lock_guard<std::mutex> hold(WaitLock());
    if (closed_) return false;
    if (manualReset_) {
      set_ = true;
      while (!waiters_.empty()) EndWait(*waiters_.front(), WAIT_OBJECT_0);
      return true;
    }
    // The signal goes to the oldest waiter and the event stays clear; with
    // nobody waiting it stays set for the next wait to take.
    if (waiters_.empty()) {
      set_ = true;
    } else {
      EndWait(*waiters_.front(), WAIT_OBJECT_0);
    }
    return true;
  }

  bool Reset() override {
    std::lock_guard<std::mutex> hold(WaitLock());
    if (closed_) return false;
    set_ = false;
    return true;
  }

  DWORD Wait(DWORD milliseconds) override {
    // Both asked before the lock is taken: a clock's own methods may take it,
    // and the thread's mark may have to be made.
    platform::Clock& clock = platform::CurrentClock();
    Waiter waiter;
    try {
      waiter.thread = platform::detail::CallingThreadMark();
    } catch (const std::bad_alloc&) {
      return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> hold(WaitLock());
    if (closed_) return WAIT_FAILED;
    if (set_) {
      if (!manualReset_) set_ = false;
      return WAIT_OBJECT_0;
    }
    if (milliseconds == 0) return WAIT_TIMEOUT;
    try {
      waiters_.push_back(&waiter);
    } catch (const std::bad_alloc&) {
      return WAIT_FAILED;
    }
    waiter.queue = &waiters_;
    return platform::detail::Block(hold, waiter, clock, milliseconds);
  }

  // A wait still blocked here ends as failed: the handle it waits on is gone.
  void Closing() override {
    std::lock_guard<std::mutex> hold(WaitLock());
    closed_ = true;
    while (!waiters_.empty()) EndWait(*waiters_.front(), WAIT_FAILED);
  }

 private:
  // Guarded by the wait lock.
  const bool manualReset_;
  bool set_;
  bool closed_ = false;
  std::vector<Waiter*> waiters_;
};

std::shared_ptr<platform::detail::EventObject> LookUpEvent(HANDLE handle) {
  return std::dynamic_pointer_cast<platform::detail::EventObject>(platform::detail::LookUpObject(handle));
}

}  // namespace

HANDLE CreateEventW(void* /*lpEventAttributes*/, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  // An empty name makes an unnamed event, as on the phone.
  if (lpName != nullptr && lpName[0] != u'\0')
    return platform::detail::CreateNamedEvent(bManualReset != FALSE, bInitialState != FALSE, lpName);
  try {
    HANDLE handle =
        platform::detail::AddHandle(std::make_shared<Event>(bManualReset != FALSE, bInitialState != FALSE));
    SetLastError(0);
    return handle;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
}

BOOL SetEvent(HANDLE hEvent) {
  std::shared_ptr<platform::detail::EventObject> event = LookUpEvent(hEvent);
  return event != nullptr && event->Set() ? TRUE : FALSE;
}

BOOL ResetEvent(HANDLE hEvent) {
  std::shared_ptr<platform::detail::EventObject> event = LookUpEvent(hEvent);
  return event != nullptr && event->Reset() ? TRUE : FALSE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto object = std::dynamic_pointer_cast<platform::detail::WaitableObject>(platform::detail::LookUpObject(hHandle));
  if (object == nullptr) return WAIT_FAILED;
  return object->Wait(dwMilliseconds);
}
