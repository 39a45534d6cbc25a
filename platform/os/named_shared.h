// The shared-memory side of the named objects (named.h), private to
// platform/os: how an object of a name lives in a POSIX shared-memory
// segment of the user's own, how a process holds it and lets it go, and how a
// thread blocked on it learns that another process changed it.
//
// Every object is one segment, a file "<device>-<kind>-<hash of the name>" in
// the folder "tirvane-objects" of the user's folder on this machine
// (user_folder.h),
// which only the user can make names in; the file is made with mode 0600 and
// refused when it is not the user's, is a link or is not a plain file. Its first page
// is a header: the full name (a hash collision is refused rather than
// shared), a robust process-shared mutex that guards everything in the
// segment, a count bumped by every change that may end a wait, and the table
// of processes holding the object. The last process to let go unlinks the
// segment; a process that ended without letting go is struck out of the
// table by the next one to look, and a segment nobody alive holds is made
// anew, so a crashed run leaves nothing that breaks the next one.
//
// Blocked threads wait on the platform's wait lock like every wait
// (waits.h), so that a virtual clock times them. A change rings the user's
// doorbell, a futex word in a segment of its own; one watcher thread per
// process sleeps on it and sends the threads of the objects that changed
// back to look again. The watcher starts with the first wait that blocks and
// stops when the process lets go of its last object.
//
// Nothing read from a segment is trusted: another process of the user could
// have written anything there. Sizes and indexes are checked against what
// this process mapped before they are used.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/named.h"
#include "platform/os/waits.h"

namespace platform::detail {

// CreateEventW with a name that is not empty (named_sync.cpp).
HANDLE CreateNamedEvent(bool manualReset, bool initialState, LPCWSTR name);

// kClaim is no segment: the lock file of a claim (instance.h), named as the
// objects are.
enum class NamedKind : std::uint32_t { kEvent = 1, kMutex = 2, kMapping = 3, kQueue = 4, kClaim = 5 };

// The path of the segment of the object of `kind` called `name`, for tests
// that tamper with a segment or plant a foreign one; empty when the user has
// no safe runtime folder.
std::string NamedObjectHostName(NamedKind kind, std::u16string_view name);

// True while this process's watcher thread runs (tests: it stops with the
// last object).
bool NamedObjectWatcherRunning();

// Copies a name argument into `out`: false, with the last error
// ERROR_INVALID_NAME, when it is longer than MAX_PATH or holds "\".
bool ReadObjectName(LPCWSTR name, std::u16string& out);

// The header is one page; an object's own data (its body) follows it.
inline constexpr std::size_t kSharedHeaderBytes = 4096;
inline constexpr std::uint32_t kMaxHolders = 64;

// One process holding the object. A process that holds it twice (two
// attachments racing with a close) has two entries, told apart by token.
struct SharedHolder {
  std::uint32_t pid;
  std::uint32_t token;
  std::uint64_t start;  // the process's start time, so that a reused pid is not taken for it
  std::uint32_t readers;  // message queues: the ends this process has open
  std::uint32_t writers;
};

struct SharedHeader {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t kind;
  std::uint32_t state;  // atomic: kFilling, kReady or kGone (unlinked)
  pthread_mutex_t lock;  // robust, process-shared
  std::uint32_t change;  // atomic; bumped under the lock
  std::uint32_t nameLength;
  char16_t name[MAX_PATH];
  std::uint32_t holderCount;
  std::uint32_t reserved;
  SharedHolder holders[kMaxHolders];
};
static_assert(sizeof(SharedHeader) <= kSharedHeaderBytes);

// How to make or accept the object of one kind.
struct SegmentSpec {
  NamedKind kind = NamedKind::kEvent;
  // The body of a new object, and the largest an existing one may have
  // (larger is taken for a foreign segment).
  std::size_t bodyBytes = 0;
  std::size_t maxBodyBytes = 0;
  // Only the header is mapped (file mappings map their data in views).
  bool mapHeaderOnly = false;
  // False: only an existing object is opened (OpenEventW).
  bool create = true;
  // Fills the zeroed body of a new object (all of it mapped unless
  // mapHeaderOnly). Called before any other process can see it.
  std::function<void(unsigned char* body, std::size_t bytes)> init;
  // Checks an existing object under its lock: 0 to take it, else the error
  // it is refused with. `bytes` is the body's size as this process mapped it
  // (the real size when mapHeaderOnly; `body` then is null).
  std::function<DWORD(const unsigned char* body, std::size_t bytes)> accept;
};

// One process's hold on one object: its mapping, and its entry in the
// holders' table. The last owner lets go of the object.
class Segment {
 public:
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  ~Segment();

  SharedHeader& header() const { return *header_; }
  // Null when only the header is mapped.
  unsigned char* body() const;
  // The body's size, fixed when this process attached.
  std::size_t bodyBytes() const { return bodyBytes_; }
  int fd() const { return fd_; }
  bool named() const { return named_; }
  std::uint32_t token() const { return token_; }

  struct Access;  // named_shared.cpp

 private:
  Segment() = default;

  std::string host_;  // empty for an unnamed object
  bool named_ = false;
  int fd_ = -1;
  void* base_ = nullptr;
  std::size_t mappedBytes_ = 0;
  std::size_t bodyBytes_ = 0;
  SharedHeader* header_ = nullptr;
  std::uint32_t token_ = 0;
  // The process that attached, set once it holds the object: 0 for one that
  // failed to attach, another for one that came with a fork.
  pid_t pid_ = 0;
};

// Makes or opens the object `name` of the spec's kind. Null when refused,
// with `error` set; `existed` says whether it was there before.
std::shared_ptr<Segment> AttachSegment(const SegmentSpec& spec, std::u16string_view name, bool& existed,
                                       DWORD& error);
// An object of this process only (an unnamed mutex or mapping).
std::shared_ptr<Segment> MakePrivateSegment(const SegmentSpec& spec, DWORD& error);
// The object a CreateXxx call names: a private one for a null or empty name,
// else the named one made or opened. Null when refused, with the last error
// set; `existed` says whether a named one was there before.
std::shared_ptr<Segment> SegmentForCreate(const SegmentSpec& spec, LPCWSTR name, bool& existed);

// Holds a segment's lock. A lock whose holder died is taken over (the state
// it guarded is checked by every reader anyway); `locked()` is false when the
// lock cannot be had at all (a segment damaged by another process).
class SegmentLock {
 public:
  explicit SegmentLock(Segment& segment);
  ~SegmentLock();
  SegmentLock(const SegmentLock&) = delete;
  SegmentLock& operator=(const SegmentLock&) = delete;
  bool locked() const { return locked_; }

 private:
  Segment& segment_;
  bool locked_ = false;
};

// ---- under the segment's lock ----

// This process's entry, or null (a damaged table, or a forked child).
SharedHolder* OwnHolder(Segment& segment);
// Strikes out the processes that ended; returns how many holders are left.
std::uint32_t PruneHolders(Segment& segment);
// Marks a change that may end a wait.
void BumpChange(Segment& segment);

// ---- after a change, with no lock held ----

// Tells this process's waiters and (for a named object) the other
// processes' watchers that the object changed.
void NotifyChange(Segment& segment);

// ---- who is alive ----

std::uint32_t CurrentPid();
std::uint32_t CurrentTid();
// This process's start time, as kept in the holders' table.
std::uint64_t CurrentStart();
bool ThreadAlive(std::uint32_t pid, std::uint32_t tid, std::uint64_t start);

// ---- waits ----

// What an attempt answers when the wait must go on.
inline constexpr DWORD kTryAgain = 0xFFFFFFFDu;

// An attempt of a wait, borrowed for the length of the call: unlike a
// std::function it never allocates, so a wait cannot fail for memory.
class AttemptRef {
 public:
  template <typename Attempt>
  AttemptRef(Attempt& attempt)  // NOLINT: made from the lambda at each call
      : object_(&attempt), call_([](void* object, bool& watchOwner) -> DWORD {
          return (*static_cast<Attempt*>(object))(watchOwner);
        }) {}
  DWORD operator()(bool& watchOwner) const { return call_(object_, watchOwner); }

 private:
  void* object_;
  DWORD (*call_)(void* object, bool& watchOwner);
};

// The threads of this process blocked on one handle of a shared object. A
// wait runs its attempt (under the wait lock; the attempt takes the
// segment's lock itself) until it answers something else than kTryAgain,
// blocking in between until the object changes, the time-out passes on the
// current clock or the handle closes. `watchOwner`, set by an attempt, asks
// the watcher to send the waiters to look again every so often although
// nothing rang: a mutex's owner may die without a word.
class WaitList {
 public:
  explicit WaitList(Segment& segment) : segment_(segment) {}
  ~WaitList();
  WaitList(const WaitList&) = delete;
  WaitList& operator=(const WaitList&) = delete;

  DWORD Wait(DWORD milliseconds, AttemptRef attempt);
  // Ends the waits in progress as failed and refuses new ones.
  void Close();

  struct Access;  // named_shared.cpp

 private:
  Segment& segment_;
  // Guarded by the wait lock.
  std::vector<Waiter*> waiters_;
  std::uint32_t lastChange_ = 0;
  bool closed_ = false;
  bool listed_ = false;
  bool watchOwner_ = false;
};

}  // namespace platform::detail
