// Named events and mutexes, named or not (named.h), on shared segments
// (named_shared.h). Their state is a few words in the segment's body, read
// and written under the segment's lock; waits go through the segment's wait
// list, so that the virtual clock times them and another process's change
// ends them.
#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/os/handles.h"
#include "platform/os/named.h"
#include "platform/os/named_shared.h"

namespace platform::detail {
namespace {

// The event's state, read and written only under the segment's lock. manualReset and set each hold
// 0 or 1, and the init in EventSpec writes both when the body is made.
struct EventBody {
  std::uint32_t manualReset;
  std::uint32_t set;
  // Sets so far: a manual-reset event set and reset again before a waiter
  // looks still releases it, as it would have had it been woken at once.
  std::uint32_t sets;
  std::uint32_t reserved;
};

// The owner is known by process id, thread id and the CurrentStart value together. A thread that
// later gets the same ids but a different start value is not taken for the owner. ownerTid 0 marks
// the mutex free.
struct MutexBody {
  std::uint32_t ownerPid;
  std::uint32_t ownerTid;  // 0: free
  std::uint64_t ownerStart;
  std::uint32_t recursion;
  std::uint32_t reserved;
};

// Far beyond any real nesting; a count from damaged state stops here
// instead of wrapping to "free".
constexpr std::uint32_t kMaxRecursion = 0x7FFFFFFFu;

// A body at least `needed` bytes long is accepted, and a longer one also passes. For example, with
// needed = 16 and bytes = 8, the segment is refused with ERROR_INVALID_DATA.
DWORD AcceptBody(std::size_t needed, std::size_t bytes) { return bytes >= needed ? 0 : ERROR_INVALID_DATA; }

class SharedEvent final : public EventObject {
 public:
  explicit SharedEvent(std::shared_ptr<Segment> segment) : segment_(std::move(segment)), waits_(*segment_) {}

  // Marks the event set and counts the set under the lock, then notifies only after the lock is
  // released. Once Closing has run, this returns false and changes nothing.
  bool Set() override {
    if (closed_.load()) return false;
    {
      SegmentLock lock(*segment_);
      if (!lock.locked()) return false;
      EventBody& body = Body();
      body.set = 1;
      ++body.sets;
      BumpChange(*segment_);
    }
    NotifyChange(*segment_);
    return true;
  }

  // Only clears `set`: the count of sets stays, and no change is bumped or notified, since
  // clearing ends no wait.
  bool Reset() override {
    if (closed_.load()) return false;
    SegmentLock lock(*segment_);
    if (!lock.locked()) return false;
    Body().set = 0;
    return true;
  }

  // The wait list runs `attempt` until it returns something other than kTryAgain. An auto-reset
  // event is consumed by the waiter that sees it set. A manual-reset event also releases a waiter
  // whose last look saw a different count of sets. For example, the waiter looks and sees sets =
  // 3; Set makes it 4 and Reset clears `set`; the next attempt finds set == 0 but 4 != 3, so it
  // returns WAIT_OBJECT_0.
  DWORD Wait(DWORD milliseconds) override {
    bool looked = false;
    std::uint32_t sets = 0;
    auto attempt = [&](bool&) -> DWORD {
      SegmentLock lock(*segment_);
      if (!lock.locked()) return WAIT_FAILED;
      EventBody& body = Body();
      if (body.set != 0) {
        if (body.manualReset == 0) body.set = 0;
        return WAIT_OBJECT_0;
      }
      // `looked` keeps the first attempt from comparing against a count it never read.
      if (looked && body.manualReset != 0 && body.sets != sets) return WAIT_OBJECT_0;
      looked = true;
      sets = body.sets;
      return kTryAgain;
    };
    return waits_.Wait(milliseconds, attempt);
  }

  void Closing() override {
    closed_.store(true);
    waits_.Close();
  }

 private:
  // The accept check only lets through bodies of at least sizeof(EventBody) bytes, so the cast
  // stays within the segment.
  EventBody& Body() { return *reinterpret_cast<EventBody*>(segment_->body()); }

  std::shared_ptr<Segment> segment_;
  WaitList waits_;
  std::atomic<bool> closed_{false};
};

class SharedMutex final : public WaitableObject {
 public:
  explicit SharedMutex(std::shared_ptr<Segment> segment) : segment_(std::move(segment)), waits_(*segment_) {}

  // The steps are, in order: take a free mutex; count one more nesting for the current owner; take
  // over from an owner thread that is no longer alive, returning WAIT_ABANDONED; otherwise ask the
  // wait list to watch the owner and try again.
  DWORD Wait(DWORD milliseconds) override {
    auto attempt = [&](bool& watchOwner) -> DWORD {
      SegmentLock lock(*segment_);
      if (!lock.locked()) return WAIT_FAILED;
      MutexBody& body = Body();
      const std::uint32_t pid = CurrentPid();
      const std::uint32_t tid = CurrentTid();
      if (body.ownerTid == 0) {
        Own(body, pid, tid);
        return WAIT_OBJECT_0;
      }
      if (body.ownerPid == pid && body.ownerTid == tid && body.ownerStart == CurrentStart()) {
        // A count at the cap fails the wait rather than wrapping.
        if (body.recursion >= kMaxRecursion) return WAIT_FAILED;
        ++body.recursion;
        return WAIT_OBJECT_0;
      }
      if (!ThreadAlive(body.ownerPid, body.ownerTid, body.ownerStart)) {
        Own(body, pid, tid);
        return WAIT_ABANDONED;
      }
      watchOwner = true;
      return kTryAgain;
    };
    return waits_.Wait(milliseconds, attempt);
  }

  // False when the calling thread does not own the mutex.
  bool Release() {
    {
      SegmentLock lock(*segment_);
      if (!lock.locked()) return false;
      MutexBody& body = Body();
      if (body.ownerTid != CurrentTid() || body.ownerPid != CurrentPid() || body.ownerStart != CurrentStart() ||
          body.recursion == 0) {
        return false;
      }
      // An inner release only lowers the count, so the thread keeps the mutex.
      if (--body.recursion != 0) return true;
      // The all-zero body has ownerTid 0, which is the free state the next waiter takes.
      body = MutexBody{};
      BumpChange(*segment_);
    }
    NotifyChange(*segment_);
    return true;
  }

  void Closing() override { waits_.Close(); }

  // Records the caller as owner with one level of nesting. CreateMutexW also uses this for an
  // initial owner.
  static void Own(MutexBody& body, std::uint32_t pid, std::uint32_t tid) {
    body.ownerPid = pid;
    body.ownerTid = tid;
    body.ownerStart = CurrentStart();
    body.recursion = 1;
  }

 private:
  MutexBody& Body() { return *reinterpret_cast<MutexBody*>(segment_->body()); }

  std::shared_ptr<Segment> segment_;
  WaitList waits_;
};

// Puts a new object in the handle table; the last error says whether its
// object existed before.
template <typename Object>
HANDLE AddObject(std::shared_ptr<Segment> segment, bool existed) {
  // A failed allocation in make_shared or AddHandle becomes ERROR_OUTOFMEMORY and a null handle
  // instead of an exception.
  try {
    HANDLE handle = AddHandle(std::make_shared<Object>(std::move(segment)));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
    return handle;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
}

SegmentSpec EventSpec(bool manualReset, bool initialState) {
  SegmentSpec spec;
  spec.kind = NamedKind::kEvent;
  spec.bodyBytes = sizeof(EventBody);
  spec.maxBodyBytes = sizeof(EventBody);
  spec.init = [manualReset, initialState](unsigned char* body, std::size_t) {
    auto& event = *reinterpret_cast<EventBody*>(body);
    event.manualReset = manualReset ? 1 : 0;
    event.set = initialState ? 1 : 0;
  };
  spec.accept = [](const unsigned char*, std::size_t bytes) { return AcceptBody(sizeof(EventBody), bytes); };
  return spec;
}

}  // namespace

// When the segment already existed, the handle is returned with ERROR_ALREADY_EXISTS set, and the
// flags given here do not reach its body.
HANDLE CreateNamedEvent(bool manualReset, bool initialState, LPCWSTR name) {
  std::u16string text;
  if (!ReadObjectName(name, text)) return nullptr;
  bool existed = false;
  DWORD error = 0;
  std::shared_ptr<Segment> segment = AttachSegment(EventSpec(manualReset, initialState), text, existed, error);
  if (segment == nullptr) {
    SetLastError(error);
    return nullptr;
  }
  return AddObject<SharedEvent>(std::move(segment), existed);
}

}  // namespace platform::detail

using platform::detail::Segment;
using platform::detail::SegmentSpec;

// A null or empty name is refused before it is read.
HANDLE OpenEventW(DWORD /*dwDesiredAccess*/, BOOL /*bInheritHandle*/, LPCWSTR lpName) {
  if (lpName == nullptr || lpName[0] == u'\0') {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  std::u16string text;
  if (!platform::detail::ReadObjectName(lpName, text)) return nullptr;
  SegmentSpec spec = platform::detail::EventSpec(false, false);
  // With create cleared, AttachSegment is asked only for an existing segment, which is why the
  // flags given to EventSpec are both false.
  spec.create = false;
  bool existed = false;
  DWORD error = 0;
  std::shared_ptr<Segment> segment = platform::detail::AttachSegment(spec, text, existed, error);
  if (segment == nullptr) {
    SetLastError(error);
    return nullptr;
  }
  // Opening is no creation: success sets the last error to 0.
  return platform::detail::AddObject<platform::detail::SharedEvent>(std::move(segment), false);
}

HANDLE CreateMutexW(void* /*lpMutexAttributes*/, BOOL bInitialOwner, LPCWSTR lpName) {
  using platform::detail::MutexBody;
  SegmentSpec spec;
  spec.kind = platform::detail::NamedKind::kMutex;
  spec.bodyBytes = sizeof(MutexBody);
  spec.maxBodyBytes = sizeof(MutexBody);
  // Any nonzero BOOL counts as asking for initial ownership.
  const bool owned = bInitialOwner != FALSE;
  spec.init = [owned](unsigned char* body, std::size_t) {
    if (owned) {
      platform::detail::SharedMutex::Own(*reinterpret_cast<MutexBody*>(body), platform::detail::CurrentPid(),
                                         platform::detail::CurrentTid());
    }
  };
  spec.accept = [](const unsigned char*, std::size_t bytes) {
    return platform::detail::AcceptBody(sizeof(MutexBody), bytes);
  };
  bool existed = false;
  std::shared_ptr<Segment> segment = platform::detail::SegmentForCreate(spec, lpName, existed);
  if (segment == nullptr) return nullptr;
  return platform::detail::AddObject<platform::detail::SharedMutex>(std::move(segment), existed);
}

BOOL ReleaseMutex(HANDLE hMutex) {
  // A handle that is unknown, or that names an object other than a shared mutex, yields null here
  // and is reported as ERROR_INVALID_HANDLE.
  auto mutex = std::dynamic_pointer_cast<platform::detail::SharedMutex>(platform::detail::LookUpObject(hMutex));
  if (mutex == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Release also returns false when the segment lock cannot be taken, and that case is reported as
  // ERROR_NOT_OWNER too.
  if (!mutex->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  SetLastError(0);
  return TRUE;
}
