// Shared segments of the named objects, the processes holding them, the
// doorbell and the watcher thread (named_shared.h), and the calling thread's
// last error.
#include "platform/os/named_shared.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "platform/os/clock.h"
#include "platform/os/device.h"
#include "platform/os/user_folder.h"

namespace {

thread_local DWORD t_lastError = 0;

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

namespace platform::detail {
namespace {

constexpr std::uint32_t kMagic = 0x424F4E54;  // "TNOB"
// Bumped whenever the header or a body changes layout: a segment of another
// version is taken for a stale one and made anew.
constexpr std::uint32_t kVersion = 1;
constexpr std::uint32_t kFilling = 0;
constexpr std::uint32_t kReady = 1;
constexpr std::uint32_t kGone = 2;

// A creator sizes and fills its segment in microseconds; one that has not
// after this long died doing it, and the segment is made anew.
constexpr auto kCreatorBound = std::chrono::seconds(2);
constexpr int kAttachAttempts = 16;
// How often waiters on a mutex held by another thread look whether it still
// lives: nothing rings when a process dies.
constexpr auto kOwnerPoll = std::chrono::milliseconds(100);

std::uint32_t Load(const std::uint32_t& word) {
  return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t&>(word)).load(std::memory_order_acquire);
}
void Store(std::uint32_t& word, std::uint32_t value) {
  std::atomic_ref<std::uint32_t>(word).store(value, std::memory_order_release);
}

long Futex(std::uint32_t* word, int op, std::uint32_t value, const struct timespec* timeout) {
  return ::syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}

// ---- names ----------------------------------------------------------------------------

const char* KindTag(NamedKind kind) {
  switch (kind) {
    case NamedKind::kEvent:
      return "ev";
    case NamedKind::kMutex:
      return "mx";
    case NamedKind::kMapping:
      return "mm";
    case NamedKind::kQueue:
      return "mq";
    case NamedKind::kClaim:
      return "cl";
  }
  return "xx";
}

// 128 bits of two FNV-1a runs with different bases, the second mixed
// further: names are the user's own, so only chance could make two collide,
// and the full name kept in the header catches that.
std::string NameHash(std::u16string_view name) {
  std::uint64_t a = 14695981039346656037ull;
  std::uint64_t b = 0x6A09E667F3BCC909ull;
  for (const char16_t unit : name) {
    for (const unsigned byte : {static_cast<unsigned>(unit & 0xFF), static_cast<unsigned>(unit >> 8)}) {
      a = (a ^ byte) * 1099511628211ull;
      b = (b ^ byte) * 0x100000001B3ull;
      b ^= b >> 29;
    }
  }
  b ^= name.size();
  b = (b ^ (b >> 30)) * 0xBF58476D1CE4E5B9ull;
  b = (b ^ (b >> 27)) * 0x94D049BB133111EBull;
  b ^= b >> 31;
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b));
  return text;
}

// The folder of the user's segments, "tirvane-objects" in the user's folder
// on this machine (user_folder.h), made when missing; empty when there is none
// that is safe. Segments are files of that folder: only the user can make a
// name there, so no other user can take an object's name (or the doorbell's)
// first, as anyone could in /dev/shm. Where it is, is settled by the first
// look and kept: the doorbell, mapped once, must be the one of the folder the
// segments are in.
std::string ObjectFolder() {
  static const std::string where = [] {
    const std::string base = platform::UserMachineFolder();
    return base.empty() ? std::string() : base + "/tirvane-objects";
  }();
  if (where.empty()) return {};
  return platform::MakePrivateFolder(where) ? where : std::string();
}

// Objects belong to one device: the processes that share its device root (the
// user program and the screen reader of one phone). Two device roots of one
// user, such as tests running side by side with folders of their own, never
// meet in an object of the same name. The root is the one current when the
// object is made or opened.
std::string DevicePrefix() {
  const std::string root = platform::DeviceRoot();
  std::u16string wide(root.begin(), root.end());  // bytes as units: only hashed
  return NameHash(wide).substr(0, 12) + "-";
}

// Opens a segment's file: never through a link, never another kind of file.
int OpenSegmentFile(const std::string& path, int flags, mode_t mode) {
  return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

// ---- who is alive ---------------------------------------------------------------------

struct ProcStat {
  bool read = false;
  char state = '?';
  std::uint64_t start = 0;
};

// Field 3 (state) and 22 (start time) of a /proc stat file; the command
// name before them may hold spaces and parentheses, so fields are counted
// from the last ")".
ProcStat ReadProcStat(const char* path) {
  ProcStat stat;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return stat;
  char text[1024];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return stat;
  text[n] = '\0';
  const char* p = std::strrchr(text, ')');
  if (p == nullptr) return stat;
  ++p;
  int field = 2;
  while (*p != '\0') {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    ++field;
    if (field == 3) stat.state = *p;
    if (field == 22) {
      stat.start = std::strtoull(p, nullptr, 10);
      stat.read = true;
      break;
    }
    while (*p != ' ' && *p != '\0') ++p;
  }
  return stat;
}

bool ProcMounted() {
  static const bool mounted = ::access("/proc/self/stat", R_OK) == 0;
  return mounted;
}

// Alive and not a zombie: a child that ended holding an object is gone for
// it, whether or not its parent has reaped it yet.
bool TaskAlive(const char* statPath, std::uint64_t start, bool checkStart) {
  const ProcStat stat = ReadProcStat(statPath);
  if (!stat.read) return false;
  if (stat.state == 'Z' || stat.state == 'X' || stat.state == 'x') return false;
  return !checkStart || start == 0 || stat.start == start;
}

bool ProcessAlive(std::uint32_t pid, std::uint64_t start) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  if (pid == CurrentPid()) return start == CurrentStart();
  if (!ProcMounted()) return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  return TaskAlive(path, start, true);
}

}  // namespace

std::uint32_t CurrentPid() { return static_cast<std::uint32_t>(::getpid()); }
std::uint32_t CurrentTid() { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }

std::uint64_t CurrentStart() {
  // Kept for the pid it was read for: a forked child reads its own.
  static std::atomic<std::uint32_t> cachedPid{0};
  static std::atomic<std::uint64_t> cachedStart{0};
  const std::uint32_t pid = CurrentPid();
  if (cachedPid.load(std::memory_order_acquire) == pid) return cachedStart.load(std::memory_order_relaxed);
  const std::uint64_t start = ReadProcStat("/proc/self/stat").start;
  cachedStart.store(start, std::memory_order_relaxed);
  cachedPid.store(pid, std::memory_order_release);
  return start;
}

bool ThreadAlive(std::uint32_t pid, std::uint32_t tid, std::uint64_t start) {
  if (!ProcessAlive(pid, start)) return false;
  if (tid == 0 || tid > static_cast<std::uint32_t>(INT_MAX)) return false;
  if (!ProcMounted()) return ::syscall(SYS_tgkill, pid, tid, 0) == 0 || errno == EPERM;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/task/%u/stat", pid, tid);
  return TaskAlive(path, 0, false);
}

bool ReadObjectName(LPCWSTR name, std::u16string& out) {
  std::size_t length = 0;
  while (length <= static_cast<std::size_t>(MAX_PATH) && name[length] != u'\0') ++length;
  if (length > static_cast<std::size_t>(MAX_PATH) ||
      std::find(name, name + length, u'\\') != name + length) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  try {
    out.assign(name, length);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_OUTOFMEMORY);
    return false;
  }
  return true;
}

std::string NamedObjectHostName(NamedKind kind, std::u16string_view name) {
  const std::string folder = ObjectFolder();
  if (folder.empty()) return {};
  return folder + "/" + DevicePrefix() + KindTag(kind) + "-" + NameHash(name);
}

// ---- the process's state --------------------------------------------------------------
//
// Made once and never destroyed: handles still open at exit are closed by
// the handle table's own destruction, which may come after any static of
// this file would have gone.

namespace {

struct RegistryEntry {
  Segment* raw;
  std::weak_ptr<Segment> weak;
};

struct WatcherRun {
  pthread_t thread{};
  std::atomic<bool> stop{false};
};

struct ProcessState {
  // Guards `attached`.
  std::mutex registryLock;
  // The named objects this process holds, by host name.
  std::map<std::string, RegistryEntry> attached;

  // Guards the watcher and the count of segments.
  std::mutex watcherLock;
  WatcherRun* watcher = nullptr;
  std::size_t liveSegments = 0;

  // Guarded by the wait lock: the wait lists with threads blocked on them.
  std::vector<WaitList*> watched;

  std::atomic<std::uint32_t> nextToken{1};
};

void PrepareFork();
void AfterForkParent();
void AfterForkChild();

ProcessState& State() {
  static ProcessState* state = [] {
    WaitLock();  // made first, so that it outlives everything here
    auto* made = new ProcessState;
    ::pthread_atfork(&PrepareFork, &AfterForkParent, &AfterForkChild);
    return made;
  }();
  return *state;
}

// A forked child holds nothing of its parent's: handles it inherited still
// reach the shared state, but do not keep objects alive, and its own calls
// attach it afresh. The watcher did not come along.
void PrepareFork() {
  State().registryLock.lock();
  State().watcherLock.lock();
}
void AfterForkParent() {
  State().watcherLock.unlock();
  State().registryLock.unlock();
}
void AfterForkChild() {
  ProcessState& state = State();
  state.attached.clear();
  state.watcher = nullptr;  // its thread is not in this process; the record stays behind
  state.liveSegments = 0;
  state.watcherLock.unlock();
  state.registryLock.unlock();
}

// ---- the doorbell ---------------------------------------------------------------------

// The user's doorbell word, mapped once; null when it cannot be had (then no
// named object can be made either).
std::uint32_t* DoorbellWord() {
  static std::uint32_t* word = []() -> std::uint32_t* {
    const std::string folder = ObjectFolder();
    if (folder.empty()) return nullptr;
    const int fd = OpenSegmentFile(folder + "/doorbell", O_RDWR | O_CREAT, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    const long page = ::sysconf(_SC_PAGESIZE);
    const auto bytes = static_cast<std::size_t>(page > 0 ? page : 4096);
    void* base = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0 && S_ISREG(st.st_mode) &&
        (static_cast<std::size_t>(st.st_size) >= bytes || ::ftruncate(fd, static_cast<off_t>(bytes)) == 0)) {
      base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    ::close(fd);
    return base == MAP_FAILED ? nullptr : static_cast<std::uint32_t*>(base);
  }();
  return word;
}

void RingDoorbell() {
  std::uint32_t* word = DoorbellWord();
  if (word == nullptr) return;
  std::atomic_ref<std::uint32_t>(*word).fetch_add(1, std::memory_order_acq_rel);
  Futex(word, FUTEX_WAKE, INT_MAX, nullptr);
}

// ---- the watcher ----------------------------------------------------------------------

}  // namespace

struct WaitList::Access {
  static void EndAll(WaitList& list, DWORD result) {
    while (!list.waiters_.empty()) EndWait(*list.waiters_.front(), result);
  }

  // Sends back to look again the waiters of every object that changed since
  // they blocked, and with `ownerPoll` those that watch an owner. Lists left
  // without waiters are dropped. True when some list still watches an owner.
  // The caller holds the wait lock.
  static bool Scan(bool ownerPoll) {
    auto& watched = State().watched;
    bool watching = false;
    for (std::size_t i = 0; i < watched.size();) {
      WaitList& list = *watched[i];
      if (list.waiters_.empty()) {
        list.listed_ = false;
        list.watchOwner_ = false;
        watched.erase(watched.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      const std::uint32_t change = Load(list.segment_.header().change);
      if (change != list.lastChange_) {
        list.lastChange_ = change;
        EndAll(list, WAIT_OBJECT_0);
      } else if (ownerPoll && list.watchOwner_) {
        EndAll(list, WAIT_OBJECT_0);
      }
      watching = watching || list.watchOwner_;
      ++i;
    }
    return watching;
  }
};

namespace {

void* WatcherMain(void* raw) {
  auto& run = *static_cast<WatcherRun*>(raw);
  std::uint32_t* word = DoorbellWord();
  auto lastPoll = std::chrono::steady_clock::now();
  while (!run.stop.load(std::memory_order_acquire)) {
    // The word is read before the scan: a ring after this read makes the
    // futex wait below return at once.
    const std::uint32_t seen = Load(*word);
    const auto now = std::chrono::steady_clock::now();
    const bool ownerPoll = now - lastPoll >= kOwnerPoll;
    if (ownerPoll) lastPoll = now;
    bool watching;
    {
      std::lock_guard<std::mutex> hold(WaitLock());
      watching = WaitList::Access::Scan(ownerPoll);
    }
    if (run.stop.load(std::memory_order_acquire)) break;
    struct timespec timeout {};
    if (watching) {
      const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
          lastPoll + kOwnerPoll - std::chrono::steady_clock::now());
      const long long ns = std::max<long long>(left.count(), 1'000'000);
      timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    }
    Futex(word, FUTEX_WAIT, seen, watching ? &timeout : nullptr);
  }
  return nullptr;
}

// Starts the watcher when none runs. The caller may hold the wait lock.
bool EnsureWatcher() {
  ProcessState& state = State();
  std::lock_guard<std::mutex> hold(state.watcherLock);
  if (state.watcher != nullptr) return true;
  if (DoorbellWord() == nullptr) return false;
  auto* run = new (std::nothrow) WatcherRun;
  if (run == nullptr) return false;
  // The watcher takes no signal meant for the process.
  sigset_t all;
  sigset_t old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const int made = ::pthread_create(&run->thread, nullptr, &WatcherMain, run);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (made != 0) {
    delete run;
    return false;
  }
  state.watcher = run;
  return true;
}

// Stops the watcher once the process holds no object. The caller holds no
// lock the watcher takes (the wait lock).
void StopWatcherIfIdle() {
  ProcessState& state = State();
  WatcherRun* run = nullptr;
  {
    std::lock_guard<std::mutex> hold(state.watcherLock);
    if (state.liveSegments != 0) return;
    run = state.watcher;
    state.watcher = nullptr;
  }
  if (run == nullptr) return;
  run->stop.store(true, std::memory_order_release);
  RingDoorbell();  // a changed word, so that a watcher about to sleep does not
  ::pthread_join(run->thread, nullptr);
  delete run;
}

void CountSegment() {
  std::lock_guard<std::mutex> hold(State().watcherLock);
  ++State().liveSegments;
}

}  // namespace

bool NamedObjectWatcherRunning() {
  std::lock_guard<std::mutex> hold(State().watcherLock);
  return State().watcher != nullptr;
}

// ---- locks and holders ----------------------------------------------------------------

SegmentLock::SegmentLock(Segment& segment) : segment_(segment) {
  pthread_mutex_t* lock = &segment_.header().lock;
  int result = ::pthread_mutex_lock(lock);
  if (result == EOWNERDEAD) result = ::pthread_mutex_consistent(lock);
  locked_ = result == 0;
}

SegmentLock::~SegmentLock() {
  if (locked_) ::pthread_mutex_unlock(&segment_.header().lock);
}

SharedHolder* OwnHolder(Segment& segment) {
  SharedHeader& header = segment.header();
  const std::uint32_t count = std::min(header.holderCount, kMaxHolders);
  for (std::uint32_t i = 0; i < count; ++i) {
    SharedHolder& holder = header.holders[i];
    if (holder.pid == CurrentPid() && holder.token == segment.token()) return &holder;
  }
  return nullptr;
}

std::uint32_t PruneHolders(Segment& segment) {
  SharedHeader& header = segment.header();
  std::uint32_t count = std::min(header.holderCount, kMaxHolders);
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const SharedHolder holder = header.holders[i];
    if (ProcessAlive(holder.pid, holder.start)) header.holders[kept++] = holder;
  }
  if (kept != header.holderCount) {
    header.holderCount = kept;
    // A queue's ends may have gone with them.
    BumpChange(segment);
  }
  return kept;
}

void BumpChange(Segment& segment) {
  std::atomic_ref<std::uint32_t>(segment.header().change).fetch_add(1, std::memory_order_acq_rel);
}

void NotifyChange(Segment& segment) {
  if (segment.named()) RingDoorbell();
  std::lock_guard<std::mutex> hold(WaitLock());
  WaitList::Access::Scan(false);
}

// ---- attaching ------------------------------------------------------------------------

struct Segment::Access {
  static std::shared_ptr<Segment> Make() {
    // The constructor is private: only this file makes segments.
    return std::shared_ptr<Segment>(new Segment);
  }

  static bool Map(Segment& segment, int fd, std::size_t totalBytes, bool headerOnly) {
    const std::size_t mapped = headerOnly ? kSharedHeaderBytes : totalBytes;
    void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) return false;
    segment.fd_ = fd;
    segment.base_ = base;
    segment.mappedBytes_ = mapped;
    segment.bodyBytes_ = totalBytes - kSharedHeaderBytes;
    segment.header_ = static_cast<SharedHeader*>(base);
    return true;
  }

  static bool InitLock(pthread_mutex_t* lock) {
    pthread_mutexattr_t attributes;
    if (::pthread_mutexattr_init(&attributes) != 0) return false;
    const bool ok = ::pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
                    ::pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                    ::pthread_mutex_init(lock, &attributes) == 0;
    ::pthread_mutexattr_destroy(&attributes);
    return ok;
  }

  // Fills a new segment's header and body; the segment is not ready yet,
  // so no other process reads it meanwhile.
  static bool Fill(Segment& segment, const SegmentSpec& spec, std::u16string_view name) {
    SharedHeader& header = segment.header();
    header.magic = kMagic;
    header.version = kVersion;
    header.kind = static_cast<std::uint32_t>(spec.kind);
    if (!InitLock(&header.lock)) return false;
    header.nameLength = static_cast<std::uint32_t>(name.size());
    std::copy(name.begin(), name.end(), header.name);
    header.holderCount = 1;
    header.holders[0] = SharedHolder{CurrentPid(), segment.token_, CurrentStart(), 0, 0};
    if (spec.init) spec.init(segment.body(), segment.bodyBytes_);
    return true;
  }

  static void Unlink(const std::string& host) { ::unlink(host.c_str()); }

  enum class Join { kJoined, kRetry, kRefused };

  // Waits for a creator to size and fill the segment; false when it never
  // does (it died).
  static bool AwaitCreator(int fd, struct stat& st) {
    const auto until = std::chrono::steady_clock::now() + kCreatorBound;
    while (static_cast<std::size_t>(st.st_size) < kSharedHeaderBytes) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (::fstat(fd, &st) != 0) return false;
    }
    return true;
  }
  static bool AwaitReady(const SharedHeader& header) {
    const auto until = std::chrono::steady_clock::now() + kCreatorBound;
    while (Load(header.state) == kFilling) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Joins the existing segment open on `fd` (taken over by `segment` once
  // mapped).
  static Join JoinExisting(Segment& segment, int fd, const SegmentSpec& spec, std::u16string_view name,
                           DWORD& error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return Join::kRetry;
    }
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      error = ERROR_ACCESS_DENIED;
      return Join::kRefused;
    }
    if (!AwaitCreator(fd, st)) {
      ::close(fd);
      Unlink(segment.host_);
      return Join::kRetry;
    }
    const auto total = static_cast<std::size_t>(st.st_size);
    if (total - kSharedHeaderBytes > spec.maxBodyBytes) {
      // No object of this kind is that large: not one of ours. The name is
      // the user's, so the segment is replaced rather than refused for ever.
      ::close(fd);
      Unlink(segment.host_);
      return Join::kRetry;
    }
    if (!Map(segment, fd, total, spec.mapHeaderOnly)) {
      ::close(fd);
      error = ERROR_OUTOFMEMORY;
      return Join::kRefused;
    }
    // From here the segment owns the descriptor and mapping.
    SharedHeader& header = segment.header();
    if (!AwaitReady(header) || header.magic != kMagic || header.version != kVersion ||
        header.kind != static_cast<std::uint32_t>(spec.kind)) {
      // A creator that died filling it, or a segment of another build.
      Unlink(segment.host_);
      return Join::kRetry;
    }
    SegmentLock lock(segment);
    if (!lock.locked()) {
      Unlink(segment.host_);
      return Join::kRetry;
    }
    if (Load(header.state) == kGone) return Join::kRetry;
    if (PruneHolders(segment) == 0) {
      // Every holder ended without letting go: a stale object of a crashed
      // run, made anew rather than inherited.
      Store(header.state, kGone);
      Unlink(segment.host_);
      return Join::kRetry;
    }
    if (header.nameLength != name.size() || !std::equal(name.begin(), name.end(), header.name)) {
      error = ERROR_INVALID_NAME;  // another name with the same hash
      return Join::kRefused;
    }
    if (spec.accept) {
      error = spec.accept(segment.body(), segment.bodyBytes_);
      if (error != 0) return Join::kRefused;
    }
    // Pruned above, so at most kMaxHolders; read once all the same.
    const std::uint32_t count = std::min(header.holderCount, kMaxHolders);
    if (count >= kMaxHolders) {
      error = ERROR_OUTOFMEMORY;
      return Join::kRefused;
    }
    header.holders[count] = SharedHolder{CurrentPid(), segment.token_, CurrentStart(), 0, 0};
    header.holderCount = count + 1;
    return Join::kJoined;
  }

  static std::shared_ptr<Segment> OpenOrMake(const SegmentSpec& spec, const std::string& host,
                                             std::u16string_view name, bool& existed, DWORD& error) {
    for (int attempt = 0; attempt < kAttachAttempts; ++attempt) {
      std::shared_ptr<Segment> segment = Make();
      segment->host_ = host;
      segment->named_ = true;
      segment->token_ = State().nextToken.fetch_add(1);
      if (spec.create) {
        const int fd = OpenSegmentFile(host, O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
          const std::size_t total = kSharedHeaderBytes + spec.bodyBytes;
          if (::ftruncate(fd, static_cast<off_t>(total)) != 0 || !Map(*segment, fd, total, spec.mapHeaderOnly)) {
            ::close(fd);
            Unlink(host);
            error = ERROR_OUTOFMEMORY;
            return nullptr;
          }
          if (!Fill(*segment, spec, name)) {
            Unlink(host);
            error = ERROR_OUTOFMEMORY;
            return nullptr;
          }
          Store(segment->header().state, kReady);
          segment->pid_ = static_cast<pid_t>(CurrentPid());
          CountSegment();
          existed = false;
          return segment;
        }
        if (errno != EEXIST) {
          error = errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_OUTOFMEMORY;
          return nullptr;
        }
      }
      const int fd = OpenSegmentFile(host, O_RDWR, 0);
      if (fd < 0) {
        if (errno == ENOENT && spec.create) continue;  // let go of in between
        error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
        return nullptr;
      }
      const Join joined = JoinExisting(*segment, fd, spec, name, error);
      if (joined == Join::kJoined) {
        segment->pid_ = static_cast<pid_t>(CurrentPid());
        CountSegment();
        existed = true;
        return segment;
      }
      if (joined == Join::kRefused) return nullptr;
    }
    error = ERROR_OUTOFMEMORY;  // made and let go of over and over: give up
    return nullptr;
  }

  static std::shared_ptr<Segment> MakePrivate(const SegmentSpec& spec, DWORD& error) {
    std::shared_ptr<Segment> segment = Make();
    segment->token_ = State().nextToken.fetch_add(1);
    const int fd = ::memfd_create("tirvane-object", MFD_CLOEXEC);
    if (fd < 0) {
      error = ERROR_OUTOFMEMORY;
      return nullptr;
    }
    const std::size_t total = kSharedHeaderBytes + spec.bodyBytes;
    if (::ftruncate(fd, static_cast<off_t>(total)) != 0 || !Map(*segment, fd, total, spec.mapHeaderOnly)) {
      ::close(fd);
      error = ERROR_OUTOFMEMORY;
      return nullptr;
    }
    if (!Fill(*segment, spec, u"")) {
      error = ERROR_OUTOFMEMORY;
      return nullptr;
    }
    Store(segment->header().state, kReady);
    // Held (and counted) only once it is whole.
    segment->pid_ = static_cast<pid_t>(CurrentPid());
    CountSegment();
    return segment;
  }

  static void Detach(Segment& segment) {
    SegmentLock lock(segment);
    if (!lock.locked()) return;
    SharedHeader& header = segment.header();
    const std::uint32_t count = std::min(header.holderCount, kMaxHolders);
    for (std::uint32_t i = 0; i < count; ++i) {
      if (header.holders[i].pid != CurrentPid() || header.holders[i].token != segment.token_) continue;
      header.holders[i] = header.holders[count - 1];
      header.holderCount = count - 1;
      BumpChange(segment);
      break;
    }
    if (PruneHolders(segment) == 0 && Load(header.state) != kGone) {
      Store(header.state, kGone);
      Unlink(segment.host_);
    }
  }
};

Segment::~Segment() {
  // Only a segment this process attached is registered and held; one that
  // failed to attach (dropped with the registry's lock held) or came with a
  // fork touches neither.
  const bool own = pid_ != 0 && static_cast<std::uint32_t>(pid_) == CurrentPid();
  if (own && named_) {
    std::lock_guard<std::mutex> hold(State().registryLock);
    auto it = State().attached.find(host_);
    if (it != State().attached.end() && it->second.raw == this) State().attached.erase(it);
  }
  if (own && named_ && header_ != nullptr) Access::Detach(*this);
  if (own && named_ && header_ != nullptr) {
    // The others may be waiting for this process's ends of a queue to go.
    RingDoorbell();
  }
  if (base_ != nullptr) ::munmap(base_, mappedBytes_);
  if (fd_ >= 0) ::close(fd_);
  if (own) {
    {
      std::lock_guard<std::mutex> hold(State().watcherLock);
      if (State().liveSegments > 0) --State().liveSegments;
    }
    StopWatcherIfIdle();
  }
}

unsigned char* Segment::body() const {
  if (mappedBytes_ <= kSharedHeaderBytes) return nullptr;
  return static_cast<unsigned char*>(base_) + kSharedHeaderBytes;
}

std::shared_ptr<Segment> AttachSegment(const SegmentSpec& spec, std::u16string_view name, bool& existed,
                                       DWORD& error) {
  existed = false;
  error = 0;
  // Declared before the lock: when one is the last owner (a refusal, or a
  // failure to register), its segment lets go after the registry's lock is
  // released.
  std::shared_ptr<Segment> held;
  std::shared_ptr<Segment> made;
  try {
    if (DoorbellWord() == nullptr) {
      error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    const std::string host = NamedObjectHostName(spec.kind, name);
    if (host.empty()) {
      error = ERROR_ACCESS_DENIED;
      return nullptr;
    }
    ProcessState& state = State();
    std::lock_guard<std::mutex> hold(state.registryLock);
    auto it = state.attached.find(host);
    if (it != state.attached.end()) {
      held = it->second.weak.lock();
      struct stat st {};
      // Still linked: nobody removed it from under this process.
      if (held != nullptr && ::fstat(held->fd(), &st) == 0 && st.st_nlink > 0) {
        if (spec.accept) {
          SegmentLock lock(*held);
          error = lock.locked() ? spec.accept(held->body(), held->bodyBytes()) : ERROR_INVALID_HANDLE;
          if (error != 0) return nullptr;
        }
        existed = true;
        return held;
      }
    }
    made = Segment::Access::OpenOrMake(spec, host, name, existed, error);
    if (made != nullptr) state.attached[host] = RegistryEntry{made.get(), made};
    return made;
  } catch (const std::bad_alloc&) {
    error = ERROR_OUTOFMEMORY;
    return nullptr;
  }
}

std::shared_ptr<Segment> MakePrivateSegment(const SegmentSpec& spec, DWORD& error) {
  error = 0;
  try {
    return Segment::Access::MakePrivate(spec, error);
  } catch (const std::bad_alloc&) {
    error = ERROR_OUTOFMEMORY;
    return nullptr;
  }
}

std::shared_ptr<Segment> SegmentForCreate(const SegmentSpec& spec, LPCWSTR name, bool& existed) {
  existed = false;
  DWORD error = 0;
  std::shared_ptr<Segment> segment;
  if (name == nullptr || name[0] == u'\0') {
    segment = MakePrivateSegment(spec, error);
  } else {
    std::u16string text;
    if (!ReadObjectName(name, text)) return nullptr;
    segment = AttachSegment(spec, text, existed, error);
  }
  if (segment == nullptr) SetLastError(error);
  return segment;
}

// ---- waits ----------------------------------------------------------------------------

WaitList::~WaitList() {
  std::lock_guard<std::mutex> hold(WaitLock());
  if (!listed_) return;
  auto& watched = State().watched;
  watched.erase(std::remove(watched.begin(), watched.end(), this), watched.end());
}

void WaitList::Close() {
  std::lock_guard<std::mutex> hold(WaitLock());
  closed_ = true;
  Access::EndAll(*this, WAIT_FAILED);
}

DWORD WaitList::Wait(DWORD milliseconds, AttemptRef attempt) {
  // Both asked before the lock is taken, as for unnamed events (event.cpp).
  Clock& clock = CurrentClock();
  std::shared_ptr<ThreadMark> mark;
  try {
    mark = CallingThreadMark();
  } catch (const std::bad_alloc&) {
    return WAIT_FAILED;
  }
  std::unique_lock<std::mutex> hold(WaitLock());
  const std::uint32_t start = TickCountHeld(clock);
  for (;;) {
    if (closed_) return WAIT_FAILED;
    // Read before the attempt looks: a change after this read differs from
    // it, so the watcher wakes this thread for it.
    const std::uint32_t seen = Load(segment_.header().change);
    bool watchOwner = false;
    const DWORD result = attempt(watchOwner);
    if (result != kTryAgain) return result;
    if (seen != lastChange_) {
      // A change the watcher has not handled yet: the threads that blocked
      // before it look again too.
      lastChange_ = seen;
      Access::EndAll(*this, WAIT_OBJECT_0);
    }
    DWORD left = INFINITE;
    if (milliseconds != INFINITE) {
      const std::uint32_t elapsed = TickCountHeld(clock) - start;
      if (elapsed >= milliseconds) return WAIT_TIMEOUT;
      left = milliseconds - elapsed;
    }
    if (segment_.named() || watchOwner) {
      if (!EnsureWatcher()) return WAIT_FAILED;
    }
    if (!listed_) {
      try {
        State().watched.push_back(this);
      } catch (const std::bad_alloc&) {
        return WAIT_FAILED;
      }
      listed_ = true;
    }
    if (watchOwner && !watchOwner_) {
      // The watcher may have looked before this list watched an owner and
      // gone to sleep without a time-out: a ring makes it look again.
      watchOwner_ = true;
      RingDoorbell();
    }
    Waiter waiter;
    waiter.thread = mark;
    try {
      waiters_.push_back(&waiter);
    } catch (const std::bad_alloc&) {
      return WAIT_FAILED;
    }
    waiter.queue = &waiters_;
    const DWORD woken = Block(hold, waiter, clock, left);
    if (woken != WAIT_OBJECT_0) return woken;
  }
}

}  // namespace platform::detail
