// Tests of the named objects: names and kinds, lifetime (last close, a
// process that died holding an object, segments planted or damaged),
// events, mutexes, file mappings and message queues, within one process and
// between processes, with time on the virtual clock.
//
// The second process is this test program started again with
// TIRVANE_NAMED_ROLE set: it plays its role (below) before main runs and
// leaves with its exit status, so it is a fresh process with no thread of
// the first one. Names carry this process's id, so test programs running
// side by side never meet.
#include "platform/os/named.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/named_shared.h"
#include "platform/os/thread.h"
#include "tests/support/child_process.h"

// The process environment that StartRole copies for a role child, leaving out any role variable it
// already carries so that exactly one reaches the child.
extern char** environ;

namespace {

// Only a hung test reaches this.
constexpr DWORD kHungMs = 60'000;
// The screen reader's speech message, and how the program opens its queue.
constexpr DWORD kSpeechMessageBytes = 2628;
// The default flags of QueueOptions. Without MSGQUEUE_ALLOW_BROKEN a writer with no reader fails
// with ERROR_PIPE_NOT_CONNECTED, as WithoutAllowBrokenAMissingPeerFails shows; with it the
// writer's messages wait in the queue.
constexpr DWORD kBrokenAllowed = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;

// Widens each char to one UTF-16 unit without decoding, so only ASCII text comes through
// unchanged; the names built here from UniqueName, role words and digits are ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A name of this process's own.
std::string UniqueName(const std::string& what) {
  // The process id keeps programs running side by side apart, and this atomic counter keeps names
  // within one process apart, also when they are made from several threads; with process id 4242
  // and the counter at 0, UniqueName("event") gives "tirvane-test-4242-0-event".
  static std::atomic<int> next{0};
  return "tirvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(next++) + "-" + what;
}

// Deleter for std::unique_ptr, which never calls it with a null pointer, so a failed creation's
// null result is held without being closed; the tests compare a Handle itself with nullptr.
struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Likewise for views: a View unmaps its address when it goes, and release() hands the address over
// so that a test can call UnmapViewOfFile itself and check the result.
struct ViewUnmapper {
  void operator()(void* view) const noexcept { UnmapViewOfFile(view); }
};
using View = std::unique_ptr<void, ViewUnmapper>;

// Builds the options with dwSize set to the struct's size, and the reader flag choosing the end.
// The defaults are the program's: broken peers allowed, maxMessages 0 (no explicit limit) and
// messages up to the speech size. Both ends of one queue must agree on the message size.
MSGQUEUEOPTIONS QueueOptions(bool reader, DWORD flags = kBrokenAllowed, DWORD maxMessages = 0,
                             DWORD maxMessage = kSpeechMessageBytes) {
  return MSGQUEUEOPTIONS{sizeof(MSGQUEUEOPTIONS), flags, maxMessages, maxMessage, reader ? TRUE : FALSE};
}

// The options arrive by value, so the pointer given to CreateMsgQueue refers to this call's own
// copy, which lives until the call returns.
HANDLE OpenQueue(const std::u16string& name, MSGQUEUEOPTIONS options) {
  return CreateMsgQueue(name.c_str(), &options);
}

// The speech message a writer sends as its `index`th: the index, then a
// pattern of it, so that a reader can check order and every byte.
std::vector<unsigned char> SpeechMessage(std::uint32_t index) {
  // Byte i is (index * 31 + i) & 0xFF; for index 1, byte 4 is 35 and byte 300 is 331 & 0xFF = 75.
  std::vector<unsigned char> message(kSpeechMessageBytes);
  for (std::size_t i = 0; i < message.size(); ++i) message[i] = static_cast<unsigned char>((index * 31 + i) & 0xFF);
  // Copied after the fill, so the first four bytes hold the index in this machine's byte order,
  // overwriting the pattern there; a reader compares whole messages with SpeechMessage(i),
  // checking both order and content.
  std::memcpy(message.data(), &index, sizeof index);
  return message;
}

// ---- the second process -----------------------------------------------------------------

std::vector<std::string> Split(const std::string& text) {
  // Splits at each '|': "count|a|b|7" gives four parts, "" gives one empty part and "a|" gives "a"
  // and an empty part, so the result always has at least one element and PlayRole can read
  // parts[0].
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t bar = text.find('|', from);
    // When no bar is found, bar - from with npos is large enough for substr to take the rest of
    // the text; the check comes after the push so that the last piece is kept.
    parts.push_back(text.substr(from, bar - from));
    if (bar == std::string::npos) return parts;
    from = bar + 1;
  }
}

// Opens the named event and sets it.
int RoleSetEvent(const std::u16string& event) {
  // Exit codes for the parent: 2 when no event of that name exists, 3 when setting failed, 0 when
  // set. The handle is closed before returning.
  HANDLE handle = OpenEventW(EVENT_MODIFY_STATE, FALSE, event.c_str());
  if (handle == nullptr) return 2;
  const BOOL set = SetEvent(handle);
  CloseHandle(handle);
  return set == TRUE ? 0 : 3;
}

// Looks at the named event without waiting: 0 set (and taken), 1 clear.
int RoleLookAtEvent(const std::u16string& event) {
  HANDLE handle = OpenEventW(SYNCHRONIZE, FALSE, event.c_str());
  if (handle == nullptr) return 2;
  // A zero timeout only looks, but a successful look at an auto-reset event also clears it, which
  // ResetKindsHoldAcrossProcesses relies on when it looks twice; any other result, such as
  // WAIT_FAILED, becomes 3.
  const DWORD result = WaitForSingleObject(handle, 0);
  CloseHandle(handle);
  return result == WAIT_OBJECT_0 ? 0 : (result == WAIT_TIMEOUT ? 1 : 3);
}

// Makes a set event and ends without closing it, as a crash would.
int RoleMakeEventAndDie(const std::u16string& event) {
  // Manual reset and initially set. _exit skips destructors and atexit handlers, so the handle is
  // never closed and the segment stays behind for AnObjectLeftByAProcessThatDiedIsMadeAnew to
  // find.
  if (CreateEventW(nullptr, TRUE, TRUE, event.c_str()) == nullptr) return 2;
  ::_exit(0);
}

// Takes the mutex, sets `taken`, waits for `letGo` when given, and ends
// still holding the mutex.
int RoleHoldMutex(const std::u16string& mutexName, const std::u16string& taken, const std::u16string& letGo) {
  // Creates the mutex or opens the existing one, unowned, then waits for it; kHungMs bounds the
  // wait, so a fault ends the child with 2 rather than hanging it. Code 3 means taken could not be
  // set, 4 that letGo was missing or never set.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  if (mutex == nullptr || WaitForSingleObject(mutex, kHungMs) != WAIT_OBJECT_0) return 2;
  if (RoleSetEvent(taken) != 0) return 3;
  // With no letGo the child ends as soon as it has reported, so the parent's wait begins after the
  // owner has gone; with letGo it stays until the parent sets that event, so the parent's wait can
  // already be blocked when the owner ends.
  if (!letGo.empty()) {
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, letGo.c_str());
    if (go == nullptr || WaitForSingleObject(go, kHungMs) != WAIT_OBJECT_0) return 4;
  }
  ::_exit(0);
}

// Adds one to the 32-bit counter at the start of the mapping `rounds`
// times under the mutex, reading and writing it apart so that two
// unguarded processes would lose counts.
int CountUnderMutex(HANDLE mutex, void* view, int rounds) {
  // volatile makes each read and write reach the shared memory. The read, a yield that invites
  // another process in, and the separate write form a window in which an unguarded counter would
  // lose increments; under the mutex, n rounds in each of k processes leave exactly k * n.
  auto* counter = static_cast<volatile std::uint32_t*>(view);
  for (int i = 0; i < rounds; ++i) {
    // Any wait result but WAIT_OBJECT_0 ends with 3, a failed release with 4; in both cases the
    // counts done so far stay in the mapping.
    if (WaitForSingleObject(mutex, kHungMs) != WAIT_OBJECT_0) return 3;
    const std::uint32_t seen = *counter;
    ::sched_yield();
    *counter = seen + 1;
    if (ReleaseMutex(mutex) != TRUE) return 4;
  }
  return 0;
}

// Creates or opens the mutex and the 4-byte mapping by the names the parent gave; a size of 0 in
// MapViewOfFile maps the whole mapping. Returning normally lets the View go before the Handles,
// since it was declared last.
int RoleCount(const std::u16string& mutexName, const std::u16string& mappingName, int rounds) {
  Handle mutex(CreateMutexW(nullptr, FALSE, mutexName.c_str()));
  Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, mappingName.c_str()));
  if (mutex == nullptr || mapping == nullptr) return 2;
  View view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
  if (view == nullptr) return 2;
  return CountUnderMutex(mutex.get(), view.get(), rounds);
}

// Takes the internal lock of the named event's segment and ends holding it,
// as a process killed inside a call would.
int RoleDieInLock(const std::u16string& event) {
  // Reaches past the API: opens the event's host file by the name the library derives, maps only
  // the shared header and locks the lock inside it. _exit then leaves that lock held by a dead
  // process, and ALockHeldByAProcessThatDiedIsTakenOver checks that the parent's next call still
  // succeeds.
  const std::string host = platform::detail::NamedObjectHostName(platform::detail::NamedKind::kEvent, event);
  const int fd = ::open(host.c_str(), O_RDWR, 0);
  if (fd < 0) return 2;
  void* base = ::mmap(nullptr, platform::detail::kSharedHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return 3;
  if (::pthread_mutex_lock(&static_cast<platform::detail::SharedHeader*>(base)->lock) != 0) return 4;
  ::_exit(0);
}

// Fills the existing mapping with byte i = 7 * i + 1.
int RoleWriteMapping(const std::u16string& name, DWORD bytes) {
  // Requires ERROR_ALREADY_EXISTS, so a name unknown to the parent ends the role with 2 instead of
  // filling a fresh mapping nobody reads. Byte i becomes 7 * i + 1 cut to 8 bits: byte 100 is 701
  // & 0xFF = 189.
  Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, name.c_str()));
  if (mapping == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) return 2;
  View view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (view == nullptr) return 3;
  auto* data = static_cast<unsigned char*>(view.get());
  for (DWORD i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(7 * i + 1);
  return 0;
}

// Writes `count` speech messages as the user program opens its queue.
int RoleWriteQueue(const std::u16string& name, std::uint32_t count) {
  // Opened as a writer with the program's options. Each write may wait up to kHungMs for room, so
  // a writer sending more than the queue holds is paced by the reader; 3 means a write failed or
  // timed out.
  Handle queue(OpenQueue(name, QueueOptions(false)));
  if (queue == nullptr) return 2;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::vector<unsigned char> message = SpeechMessage(i);
    if (WriteMsgQueue(queue.get(), message.data(), kSpeechMessageBytes, kHungMs, 0) != TRUE) return 3;
  }
  return 0;
}

// Missing parts give an empty name or the number 0, and std::atoi also gives 0 for text that is
// not a number; a role name not listed gives 100, which no role returns.
int PlayRole(const std::vector<std::string>& parts) {
  const std::string& role = parts[0];
  auto arg = [&parts](std::size_t i) { return i < parts.size() ? Wide(parts[i]) : std::u16string(); };
  auto number = [&parts](std::size_t i) { return i < parts.size() ? std::atoi(parts[i].c_str()) : 0; };
  if (role == "set-event") return RoleSetEvent(arg(1));
  if (role == "look-at-event") return RoleLookAtEvent(arg(1));
  if (role == "make-event-and-die") return RoleMakeEventAndDie(arg(1));
  if (role == "hold-mutex") return RoleHoldMutex(arg(1), arg(2), arg(3));
  if (role == "die-in-lock") return RoleDieInLock(arg(1));
  if (role == "count") return RoleCount(arg(1), arg(2), number(3));
  if (role == "write-mapping") return RoleWriteMapping(arg(1), static_cast<DWORD>(number(2)));
  if (role == "write-queue") return RoleWriteQueue(arg(1), static_cast<std::uint32_t>(number(2)));
  return 100;
}

// Runs before main: a process started for a role plays it and leaves.
[[maybe_unused]] const bool g_playedRole = [] {
  // Initialising this namespace-scope constant runs the lambda during static initialisation,
  // before main, so a role process never runs a test: it leaves through _exit with the role's
  // result as its exit status, skipping static destructors. Other processes see no variable and go
  // on.
  const char* role = std::getenv("TIRVANE_NAMED_ROLE");
  if (role == nullptr) return false;
  ::_exit(PlayRole(Split(role)));
}();

// Starts this program for a role ("set-event|<name>"); the child's id, or -1.
pid_t StartRole(const std::vector<std::string>& parts) {
  // Joins the parts with '|', so a part containing '|' would be split again in the child; the
  // names from UniqueName contain none. For {"set-event", "n"} the variable becomes
  // "TIRVANE_NAMED_ROLE=set-event|n".
  std::string variable = "TIRVANE_NAMED_ROLE=";
  for (std::size_t i = 0; i < parts.size(); ++i) variable += (i == 0 ? "" : "|") + parts[i];
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // 19 is the length of "TIRVANE_NAMED_ROLE=", so every entry of that variable is dropped and
    // the new one added once; the pointers point into environ and into variable, both alive until
    // posix_spawn returns.
    if (std::strncmp(*entry, "TIRVANE_NAMED_ROLE=", 19) != 0) environment.push_back(*entry);
  }
  environment.push_back(variable.data());
  environment.push_back(nullptr);
  // /proc/self/exe names this program's own executable on Linux, so the child is this same test
  // binary started afresh rather than a fork of the running process.
  char path[] = "/proc/self/exe";
  char* argv[] = {path, nullptr};
  pid_t pid = -1;
  // On failure no child exists and -1 is returned; otherwise pid holds the child's id.
  if (::posix_spawn(&pid, path, nullptr, nullptr, argv, environment.data()) != 0) return -1;
  return pid;
}

// Starts a role and waits for it; the result is what WaitForChild reports for that child, which
// the tests compare with the role's exit codes.
int RunRole(const std::vector<std::string>& parts) { return testing_support::WaitForChild(StartRole(parts)); }

// Runs `body` on a platform::Thread.
class Runner {
 public:
  // The body is called on the new thread through the this pointer passed to Start, so a Runner
  // must not be moved or destroyed while its thread runs.
  explicit Runner(std::function<void()> body) : body_(std::move(body)) {}
  bool Start() {
    return thread_.Start(
        [](void* raw) -> DWORD {
          static_cast<Runner*>(raw)->body_();
          return 0;
        },
        this, 0);
  }
  // Ended returns thread_.Wait's result with a default bound of kHungMs, so a hung thread fails
  // the test's ASSERT instead of hanging it; Join calls thread_.Close.
  bool Ended(DWORD ms = kHungMs) { return thread_.Wait(ms); }
  void Join() { thread_.Close(); }

 private:
  std::function<void()> body_;
  platform::Thread thread_;
};

// Looks for the host file the library keeps for a named object of this kind; it counts as existing
// exactly when open succeeds, and the descriptor is closed again at once.
bool SegmentExists(platform::detail::NamedKind kind, const std::string& name) {
  const int fd = ::open(platform::detail::NamedObjectHostName(kind, Wide(name)).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// ---- names and kinds --------------------------------------------------------------------

using Maker = std::function<HANDLE(const std::u16string&)>;

// A kind of named object: its label for SCOPED_TRACE and a function that creates or opens one
// under a given name.
struct Kind {
  const char* what;
  Maker make;
};

std::vector<Kind> Kinds() {
  return {
      {"event", [](const std::u16string& n) { return CreateEventW(nullptr, TRUE, FALSE, n.c_str()); }},
      {"mutex", [](const std::u16string& n) { return CreateMutexW(nullptr, FALSE, n.c_str()); }},
      {"mapping",
       [](const std::u16string& n) {
         // A 4096-byte mapping backed by no file; the queue kind below opens the reader end with
         // the default options.
         return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, n.c_str());
       }},
      {"queue", [](const std::u16string& n) { return OpenQueue(n, QueueOptions(true)); }},
  };
}

TEST(NamedObjects, EachKindOpensByNameAndKindsDoNotMeet) {
  const std::u16string name = Wide(UniqueName("shared"));
  std::vector<Handle> held;
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.what);
    // 12345 is planted so that a creation which left the last error untouched cannot pass the
    // check for 0; 0 on the first call shows each kind made a new object although an earlier kind
    // already used the name.
    SetLastError(12345);
    held.emplace_back(kind.make(name));
    ASSERT_NE(held.back(), nullptr);
    EXPECT_EQ(GetLastError(), 0u) << "one name, but each kind its own object";
    held.emplace_back(kind.make(name));
    ASSERT_NE(held.back(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The second creation of the same kind finds the first object and reports
    // ERROR_ALREADY_EXISTS, yet returns a handle value of its own; all handles stay in held until
    // the test ends.
    EXPECT_NE(held.back().get(), held[held.size() - 2].get()) << "a handle of its own";
  }
}

TEST(NamedObjects, BadNamesAreRefusedByEveryKind) {
  std::u16string longest = Wide(UniqueName("long"));
  // Exactly MAX_PATH units long, the longest name accepted; tooLong is one unit more.
  longest.resize(MAX_PATH, u'n');
  const std::u16string tooLong = longest + u'n';
  // Three refused shapes: a "Local\" prefix, a leading backslash and a name one unit past
  // MAX_PATH. Each must give null and ERROR_INVALID_NAME, for every kind and for OpenEventW too.
  for (const std::u16string& bad : {u"Local\\x" + Wide(UniqueName("")), u"\\" + Wide(UniqueName("")), tooLong}) {
    SCOPED_TRACE(bad.size());
    std::vector<Kind> kinds = Kinds();
    kinds.push_back({"open", [](const std::u16string& n) { return OpenEventW(SYNCHRONIZE, FALSE, n.c_str()); }});
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(kind.what);
      SetLastError(0);
      EXPECT_EQ(kind.make(bad), nullptr);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
  }
  // The longest name, and any UTF-16 units (a lone surrogate too), are fine;
  // names differ by case.
  const std::u16string unit = Wide(UniqueName("u")) + u"\xD800\x00E9";
  // upper differs from lower only in its last unit, the 'e' of "case" made 'E'; both creations
  // reporting 0 show that the two names reach different objects.
  const std::u16string lower = Wide(UniqueName("case"));
  std::u16string upper = lower;
  upper.back() = u'E';
  for (const std::u16string& good : {longest, unit, lower, upper}) {
    Handle event(CreateEventW(nullptr, FALSE, FALSE, good.c_str()));
    EXPECT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
  }
}

TEST(NamedObjects, AnObjectGoesWithItsLastHandleAndComesBackNew) {
  const std::string name = UniqueName("event");
  // One event is reached through three handles: created here, opened by name (last error 0) and
  // created again below.
  Handle first(CreateEventW(nullptr, TRUE, FALSE, Wide(name).c_str()));
  ASSERT_NE(first, nullptr);
  Handle opened(OpenEventW(SYNCHRONIZE, FALSE, Wide(name).c_str()));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  // The first creation's kind and state hold: asked for auto-reset and set,
  // it stays the manual-reset event that was clear.
  Handle second(CreateEventW(nullptr, FALSE, TRUE, Wide(name).c_str()));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // opened still sees the clear state of the first creation; the set through second then shows on
  // first and opened alike, since all three handles reach one object.
  EXPECT_EQ(WaitForSingleObject(opened.get(), 0), WAIT_TIMEOUT);
  ASSERT_EQ(SetEvent(second.get()), TRUE);
  EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(opened.get(), 0), WAIT_OBJECT_0) << "manual reset: still set";

  // Closing two of the three handles leaves the host file; closing the last removes it, after
  // which opening by name fails with ERROR_FILE_NOT_FOUND and a creation starts over with its own
  // arguments.
  first.reset();
  opened.reset();
  EXPECT_TRUE(SegmentExists(platform::detail::NamedKind::kEvent, name)) << "one handle is left";
  second.reset();
  EXPECT_FALSE(SegmentExists(platform::detail::NamedKind::kEvent, name));
  SetLastError(0);
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, Wide(name).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  Handle again(CreateEventW(nullptr, FALSE, FALSE, Wide(name).c_str()));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(WaitForSingleObject(again.get(), 0), WAIT_TIMEOUT) << "made anew, clear";
}

TEST(NamedObjects, AnObjectLeftByAProcessThatDiedIsMadeAnew) {
  const std::string name = UniqueName("left");
  // The child makes the event and ends without closing it, so its host file remains although no
  // living process holds it.
  ASSERT_EQ(RunRole({"make-event-and-die", name}), 0);
  EXPECT_TRUE(SegmentExists(platform::detail::NamedKind::kEvent, name)) << "nobody let go of it";
  SetLastError(0);
  // Opening finds a segment whose holders are all gone: it refuses and removes the file, so the
  // second child's leftover is likewise replaced below by a fresh, clear event.
  EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, Wide(name).c_str()), nullptr) << "nobody alive holds it";
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SegmentExists(platform::detail::NamedKind::kEvent, name)) << "the stale segment was removed";

  ASSERT_EQ(RunRole({"make-event-and-die", name}), 0);
  Handle event(CreateEventW(nullptr, FALSE, FALSE, Wide(name).c_str()));
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(GetLastError(), 0u) << "made anew, not inherited";
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT) << "with this creation's state";
}

TEST(NamedObjects, PlantedAndDamagedSegmentsAreRefusedOrReplaced) {
  // A segment that is not one of ours (garbage, another build's) but is the
  // user's own is replaced; one owned by another user is refused.
  const std::string garbage = UniqueName("garbage");
  const std::string host = platform::detail::NamedObjectHostName(platform::detail::NamedKind::kEvent, Wide(garbage));
  // O_EXCL makes the test plant its own file rather than open one left from elsewhere; the file is
  // filled with 8192 bytes of 0xA5, content the library did not write.
  int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> junk(8192, 0xA5);
  ASSERT_EQ(::write(fd, junk.data(), junk.size()), static_cast<ssize_t>(junk.size()));
  ::close(fd);
  {
    // Owned by this user yet not a valid segment, the file is replaced: the creation reports 0 and
    // the event is set as asked.
    Handle event(CreateEventW(nullptr, TRUE, TRUE, Wide(garbage).c_str()));
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  }

  // A segment of one name found under another's (a collision of hashes,
  // made here by copying one) is refused, not shared.
  const std::string original = UniqueName("original");
  const std::string twin = UniqueName("twin");
  Handle made(CreateEventW(nullptr, TRUE, FALSE, Wide(original).c_str()));
  ASSERT_NE(made, nullptr);
  const std::string twinHost = platform::detail::NamedObjectHostName(platform::detail::NamedKind::kEvent, Wide(twin));
  {
    const int from = ::open(
        platform::detail::NamedObjectHostName(platform::detail::NamedKind::kEvent, Wide(original)).c_str(), O_RDONLY,
        0);
    // The twin's host file receives up to 8192 bytes copied from the original's, so it holds a
    // segment made for another name; creating the twin must refuse it with ERROR_INVALID_NAME
    // rather than share the original's state, and the test removes the file afterwards.
    const int to = ::open(twinHost.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    std::vector<unsigned char> copy(8192);
    const ssize_t n = ::read(from, copy.data(), copy.size());
    ASSERT_GT(n, 0);
    ASSERT_EQ(::write(to, copy.data(), static_cast<std::size_t>(n)), n);
    ::close(from);
    ::close(to);
  }
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, Wide(twin).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  ::unlink(twinHost.c_str());

  // Changing a file's owner needs root, so without it the rest of the test is skipped; 65534
  // becomes both the file's user and group.
  if (::geteuid() != 0) GTEST_SKIP() << "planting another user's segment needs root";
  const std::string foreign = UniqueName("foreign");
  const std::string foreignHost =
      platform::detail::NamedObjectHostName(platform::detail::NamedKind::kMutex, Wide(foreign));
  fd = ::open(foreignHost.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 8192), 0);
  ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
  ::close(fd);
  SetLastError(0);
  // A segment owned by another user is neither used nor replaced: creation fails with
  // ERROR_ACCESS_DENIED and the file stays, for the test to remove.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, Wide(foreign).c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(SegmentExists(platform::detail::NamedKind::kMutex, foreign)) << "left alone";
  ::unlink(foreignHost.c_str());
}

TEST(NamedObjects, ALockHeldByAProcessThatDiedIsTakenOver) {
  const std::string name = UniqueName("event");
  Handle event(CreateEventW(nullptr, FALSE, FALSE, Wide(name).c_str()));
  ASSERT_NE(event, nullptr);
  // The event is made here first, so the child finds the host file and ends holding its header
  // lock. SetEvent must still work, and the auto-reset event is taken by the first zero-timeout
  // wait and clear for the second.
  ASSERT_EQ(RunRole({"die-in-lock", name}), 0);
  EXPECT_EQ(SetEvent(event.get()), TRUE);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(NamedObjects, AForkedChildHoldsNothingOfItsParent) {
  const std::string name = UniqueName("event");
  Handle event(CreateEventW(nullptr, TRUE, FALSE, Wide(name).c_str()));
  ASSERT_NE(event, nullptr);
  // The forked child starts with a copy of this process's handle. It sets the event through it,
  // closes it, then creates by name; ERROR_ALREADY_EXISTS shows the parent's object survived the
  // child's close. Exit codes 2 to 5 tell which step failed.
  const int status = testing_support::RunInChild([&] {
    // The inherited handle reaches the shared state; closing it lets go of
    // nothing of the parent's. The child's own creation attaches it.
    if (SetEvent(event.get()) != TRUE) ::_exit(2);
    if (CloseHandle(event.release()) != TRUE) ::_exit(3);
    HANDLE own = CreateEventW(nullptr, FALSE, FALSE, Wide(name).c_str());
    if (own == nullptr || GetLastError() != ERROR_ALREADY_EXISTS) ::_exit(4);
    if (CloseHandle(own) != TRUE) ::_exit(5);
    ::_exit(0);
  });
  EXPECT_EQ(status, 0);
  // The child's set is seen here, and the parent's handles alone decide the object's life: once
  // both are reset the host file is gone.
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  Handle opened(OpenEventW(SYNCHRONIZE, FALSE, Wide(name).c_str()));
  EXPECT_NE(opened, nullptr) << "the parent still holds it";
  event.reset();
  opened.reset();
  EXPECT_FALSE(SegmentExists(platform::detail::NamedKind::kEvent, name));
}

// ---- events -----------------------------------------------------------------------------

TEST(NamedEvents, ResetKindsHoldAcrossProcesses) {
  // Run for both reset kinds, each round with a name of its own so the rounds share no event.
  for (const BOOL manualReset : {FALSE, TRUE}) {
    SCOPED_TRACE(manualReset ? "manual" : "auto");
    const std::string name = UniqueName("event");
    Handle event(CreateEventW(nullptr, manualReset, FALSE, Wide(name).c_str()));
    ASSERT_NE(event, nullptr);

    // A set from another process is seen by a zero-timeout wait here; for auto-reset that wait
    // takes it, so the second look times out.
    ASSERT_EQ(RunRole({"set-event", name}), 0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT);

    ASSERT_EQ(SetEvent(event.get()), TRUE);
    // The other way round: set here and looked at by children, where 0 means found set and 1
    // clear; for auto-reset the first child's look clears it for the second.
    EXPECT_EQ(RunRole({"look-at-event", name}), 0);
    EXPECT_EQ(RunRole({"look-at-event", name}), manualReset ? 0 : 1) << "the first look took an auto-reset set";
    ASSERT_EQ(ResetEvent(event.get()), TRUE);
    EXPECT_EQ(RunRole({"look-at-event", name}), 1);
  }
}

// Installs a VirtualClock for this fixture's tests so that timed waits follow Advance instead of
// real time, and sets no clock again afterwards so later tests do not see it.
class NamedVirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetClock(&clock_); }
  void TearDown() override { platform::SetClock(nullptr); }

  platform::VirtualClock clock_{SYSTEMTIME{2026, 3, 0, 1, 12, 0, 0, 0}};
};

TEST_F(NamedVirtualClock, ATimedWaitEndsByAdvanceOrAtOnceByAnotherProcess) {
  const std::string name = UniqueName("event");
  Handle event(CreateEventW(nullptr, FALSE, FALSE, Wide(name).c_str()));
  ASSERT_NE(event, nullptr);

  // kHungMs marks "no result yet", none of the wait results this test expects, so the check after
  // 4999 ms shows the wait still blocked.
  std::atomic<DWORD> result{kHungMs};
  Runner waiter([&] { result = WaitForSingleObject(event.get(), 5000); });
  ASSERT_TRUE(waiter.Start());
  // Waits until one timed wait is registered with the clock, so Advance cannot run before the
  // waiter has begun; 4999 ms leave it one short of its 5000 ms timeout, and the last millisecond
  // ends it with WAIT_TIMEOUT at tick 5000.
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  clock_.Advance(4999);
  EXPECT_EQ(result.load(), kHungMs) << "not due yet";
  clock_.Advance(1);
  ASSERT_TRUE(waiter.Ended());
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  EXPECT_EQ(clock_.TickCount(), 5000u);

  Runner woken([&] { result = WaitForSingleObject(event.get(), 5000); });
  ASSERT_TRUE(woken.Start());
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  // With a wait on a named object blocked, the library's watcher runs; the set from another
  // process then ends the wait while the clock stands still at 5000.
  EXPECT_TRUE(platform::detail::NamedObjectWatcherRunning());
  ASSERT_EQ(RunRole({"set-event", name}), 0);
  ASSERT_TRUE(woken.Ended());
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  EXPECT_EQ(clock_.TickCount(), 5000u) << "no time passed";
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT) << "the wait took the set";

  event.reset();
  // Closing the test's only handle here also stops the watcher.
  EXPECT_FALSE(platform::detail::NamedObjectWatcherRunning()) << "stopped with the last object";
}

TEST_F(NamedVirtualClock, ClosingTheHandleEndsAWaitOnItAsFailed) {
  // Held as a raw HANDLE rather than a Handle, because the test closes it itself while another
  // thread waits on it.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, Wide(UniqueName("event")).c_str());
  ASSERT_NE(event, nullptr);
  std::atomic<DWORD> result{0};
  Runner waiter([&] { result = WaitForSingleObject(event, 1000); });
  ASSERT_TRUE(waiter.Start());
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  // Closing the handle ends the blocked 1000 ms wait as WAIT_FAILED without any time passing; the
  // later Advance of 2000 ms must then find nothing of that wait left to expire.
  EXPECT_EQ(CloseHandle(event), TRUE);
  ASSERT_TRUE(waiter.Ended());
  EXPECT_EQ(result.load(), WAIT_FAILED);
  clock_.Advance(2000);  // nothing of it is left on the clock
}

// ---- mutexes ----------------------------------------------------------------------------

TEST(NamedMutexes, RecursiveAndOwnedByOneThread) {
  // Run unnamed (empty name) and named. Created owned, then taken twice more by the same thread
  // without blocking, so the thread holds it three times.
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const std::u16string name = named ? Wide(UniqueName("mutex")) : u"";
    Handle mutex(CreateMutexW(nullptr, TRUE, name.c_str()));
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex.get(), INFINITE), WAIT_OBJECT_0);

    std::atomic<DWORD> look{kHungMs};
    std::atomic<BOOL> release{TRUE};
    std::atomic<DWORD> releaseError{0};
    // Another thread can neither take it with a zero timeout nor release it; ReleaseMutex by a
    // non-owner fails with ERROR_NOT_OWNER.
    Runner other([&] {
      look = WaitForSingleObject(mutex.get(), 0);
      release = ReleaseMutex(mutex.get());
      releaseError = GetLastError();
    });
    ASSERT_TRUE(other.Start());
    ASSERT_TRUE(other.Ended());
    EXPECT_EQ(look.load(), WAIT_TIMEOUT);
    EXPECT_EQ(release.load(), FALSE);
    EXPECT_EQ(releaseError.load(), ERROR_NOT_OWNER);

    // Three releases match the three acquisitions; a fourth fails because the thread no longer
    // owns it, after which another thread takes it at once.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReleaseMutex(mutex.get()), TRUE) << i;
    EXPECT_EQ(ReleaseMutex(mutex.get()), FALSE) << "taken three times, given up three times";

    Runner taker([&] {
      look = WaitForSingleObject(mutex.get(), 0);
      ReleaseMutex(mutex.get());
    });
    ASSERT_TRUE(taker.Start());
    ASSERT_TRUE(taker.Ended());
    EXPECT_EQ(look.load(), WAIT_OBJECT_0);
  }
}

TEST(NamedMutexes, AThreadThatEndsHoldingItAbandonsIt) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    const std::u16string name = named ? Wide(UniqueName("mutex")) : u"";
    Handle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
    ASSERT_NE(mutex, nullptr);
    // The thread takes the free mutex and ends without releasing it.
    Runner owner([&] { WaitForSingleObject(mutex.get(), 0); });
    ASSERT_TRUE(owner.Start());
    owner.Join();
    // The thread may linger a moment after its join: the wait looks again
    // until it has gone.
    EXPECT_EQ(WaitForSingleObject(mutex.get(), kHungMs), WAIT_ABANDONED);
    // WAIT_ABANDONED still hands the mutex over, so one release gives it up and a later wait is an
    // ordinary WAIT_OBJECT_0.
    EXPECT_EQ(ReleaseMutex(mutex.get()), TRUE) << "the abandoned mutex is the caller's now";
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(ReleaseMutex(mutex.get()), TRUE);
  }
}

TEST(NamedMutexes, ExcludesAcrossProcesses) {
  const std::string mutexName = UniqueName("mutex");
  const std::string mappingName = UniqueName("counter");
  Handle mutex(CreateMutexW(nullptr, FALSE, Wide(mutexName).c_str()));
  Handle mapping(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, Wide(mappingName).c_str()));
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(mapping, nullptr);
  View view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);

  constexpr int kRounds = 1500;
  // Two children and this process each add 1500 under the named mutex to the shared 4-byte
  // counter, so 3 * 1500 = 4500 shows no update was lost.
  const pid_t children[] = {StartRole({"count", mutexName, mappingName, std::to_string(kRounds)}),
                            StartRole({"count", mutexName, mappingName, std::to_string(kRounds)})};
  EXPECT_EQ(CountUnderMutex(mutex.get(), view.get(), kRounds), 0);
  for (const pid_t child : children) EXPECT_EQ(testing_support::WaitForChild(child), 0);
  EXPECT_EQ(*static_cast<std::uint32_t*>(view.get()), 3u * kRounds) << "no count lost";
}

TEST(NamedMutexes, AProcessThatEndsHoldingItAbandonsIt) {
  const std::string mutexName = UniqueName("mutex");
  const std::string taken = UniqueName("taken");
  const std::string letGo = UniqueName("letgo");
  Handle mutex(CreateMutexW(nullptr, FALSE, Wide(mutexName).c_str()));
  // Two auto-reset events: the child sets taken once it holds the mutex, and in the second case
  // waits for letGo before ending.
  Handle takenEvent(CreateEventW(nullptr, FALSE, FALSE, Wide(taken).c_str()));
  Handle letGoEvent(CreateEventW(nullptr, FALSE, FALSE, Wide(letGo).c_str()));
  ASSERT_NE(mutex, nullptr);

  // The owner has ended when the wait begins.
  ASSERT_EQ(RunRole({"hold-mutex", mutexName, taken}), 0);
  // The child has ended holding the mutex; the first wait here gets it as WAIT_ABANDONED, and the
  // release frees it for the next part.
  ASSERT_EQ(WaitForSingleObject(takenEvent.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_ABANDONED);
  EXPECT_EQ(ReleaseMutex(mutex.get()), TRUE);

  // The owner ends while the wait is blocked (nothing rings then: the
  // waiter finds out by looking).
  const pid_t child = StartRole({"hold-mutex", mutexName, taken, letGo});
  // Waits until the second child holds the mutex before starting the waiter, so the waiter blocks
  // rather than taking it first.
  ASSERT_EQ(WaitForSingleObject(takenEvent.get(), kHungMs), WAIT_OBJECT_0);
  std::atomic<DWORD> result{0};
  Runner waiter([&] { result = WaitForSingleObject(mutex.get(), kHungMs); });
  ASSERT_TRUE(waiter.Start());
  // Letting the child go makes it end holding the mutex, and the blocked waiter must get
  // WAIT_ABANDONED.
  ASSERT_EQ(SetEvent(letGoEvent.get()), TRUE);
  ASSERT_TRUE(waiter.Ended());
  EXPECT_EQ(result.load(), WAIT_ABANDONED);
  EXPECT_EQ(testing_support::WaitForChild(child), 0);
  // The waiter's thread itself ended holding the mutex, so once it is joined the next wait here is
  // abandoned again.
  waiter.Join();
  EXPECT_EQ(WaitForSingleObject(mutex.get(), kHungMs), WAIT_ABANDONED) << "the waiter's thread ended owning it";
  EXPECT_EQ(ReleaseMutex(mutex.get()), TRUE);
}

// ---- file mappings ----------------------------------------------------------------------

TEST(NamedMappings, SharedBetweenProcessesAndZeroFilledWhenMadeAgain) {
  // 40960 bytes are ten 4096-byte pages. whole is a read-only view of all of it; tail begins at
  // 8195, not a page boundary, and runs to the end.
  constexpr DWORD kBytes = 40960;
  const std::string name = UniqueName("history");
  Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBytes, Wide(name).c_str()));
  ASSERT_NE(mapping, nullptr);
  View whole(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  View tail(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 8195, kBytes - 8195));
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(tail, nullptr);
  const auto* bytes = static_cast<const unsigned char*>(whole.get());
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[kBytes - 1], 0);

  // The child opens the existing mapping by name and fills it, and the bytes appear through the
  // parent's views; tail's first byte is (7 * 8195 + 1) & 0xFF = 22.
  ASSERT_EQ(RunRole({"write-mapping", name, std::to_string(kBytes)}), 0);
  int wrong = 0;
  for (DWORD i = 0; i < kBytes; ++i) wrong += bytes[i] != static_cast<unsigned char>(7 * i + 1);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(static_cast<unsigned char*>(tail.get())[0], static_cast<unsigned char>(7 * 8195 + 1))
      << "a view at an offset inside a page";

  // Reopened smaller it keeps its size; larger is refused.
  Handle smaller(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 16, Wide(name).c_str()));
  // Reopened smaller and read-only, the mapping keeps its 40960 bytes, so a view of the last byte
  // works, while this handle's protection bars a write view.
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  View seen(MapViewOfFile(smaller.get(), FILE_MAP_READ, 0, kBytes - 1, 0));
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(*static_cast<unsigned char*>(seen.get()), bytes[kBytes - 1]);
  EXPECT_EQ(MapViewOfFile(smaller.get(), FILE_MAP_WRITE, 0, 0, 0), nullptr) << "a read-only mapping";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // A size larger than the existing mapping's is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBytes + 1, Wide(name).c_str()),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Views keep the memory after the handles are closed.
  mapping.reset();
  // With no handles left, views still keep the memory and the host file; only unmapping the last
  // view removes the file.
  smaller.reset();
  EXPECT_EQ(bytes[100], static_cast<unsigned char>(701));
  seen.reset();
  tail.reset();
  EXPECT_TRUE(SegmentExists(platform::detail::NamedKind::kMapping, name));
  EXPECT_EQ(UnmapViewOfFile(whole.release()), TRUE);
  EXPECT_FALSE(SegmentExists(platform::detail::NamedKind::kMapping, name));

  // Made again under the same name, the mapping is new (last error 0) and all 40960 bytes read
  // zero, not the old pattern.
  Handle again(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBytes, Wide(name).c_str()));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  View fresh(MapViewOfFile(again.get(), FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(fresh, nullptr);
  const auto* zero = static_cast<const unsigned char*>(fresh.get());
  EXPECT_EQ(std::count(zero, zero + kBytes, 0), static_cast<std::ptrdiff_t>(kBytes));
}

TEST(NamedMappings, RefusesWhatItCannotMapOrUnmap) {
  const std::u16string name = Wide(UniqueName("mapping"));
  struct Row {
    const char* what;
    HANDLE file;
    DWORD protect;
    DWORD high;
    DWORD low;
  };
  // Each row must fail with ERROR_INVALID_PARAMETER: a null file handle where INVALID_HANDLE_VALUE
  // is expected, a size of 0, one byte over 64 MiB, a non-zero high size word, and the protection
  // the row labels executable.
  const Row rows[] = {
      {"a file", nullptr, PAGE_READWRITE, 0, 4096},
      {"no size", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0},
      {"above 64 MiB", INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, (64u << 20) + 1},
      {"a high size", INVALID_HANDLE_VALUE, PAGE_READWRITE, 1, 4096},
      {"executable", INVALID_HANDLE_VALUE, 0x40, 0, 4096},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(CreateFileMappingW(row.file, nullptr, row.protect, row.high, row.low, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }

  // An unnamed 100-byte mapping. A view must start inside it and end by its end: offset 100, or 50
  // plus 51 bytes, is refused, as are a high offset word, an access of 0 and an invalid handle.
  Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, nullptr));
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 100, 0), nullptr) << "offset at the end";
  EXPECT_EQ(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 50, 51), nullptr) << "past the end";
  EXPECT_EQ(MapViewOfFile(mapping.get(), FILE_MAP_READ, 1, 0, 0), nullptr) << "a high offset";
  EXPECT_EQ(MapViewOfFile(mapping.get(), 0, 0, 0, 0), nullptr) << "no access";
  EXPECT_EQ(MapViewOfFile(INVALID_HANDLE_VALUE, FILE_MAP_READ, 0, 0, 0), nullptr);
  // The last 50 bytes, from offset 50. Unmapping needs the exact address the view began at, and a
  // view's address is not a handle.
  View view(MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 50, 50));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(UnmapViewOfFile(static_cast<char*>(view.get()) + 1), FALSE) << "not a view's address";
  EXPECT_EQ(CloseHandle(view.get()), FALSE) << "a view is no handle";
}

// ---- message queues ---------------------------------------------------------------------

TEST(NamedQueues, MessagesKeepTheirOrderBoundariesAndFlags) {
  const std::u16string name = Wide(UniqueName("queue"));
  // The reader end creates the queue, so the writer end finds it and reports ERROR_ALREADY_EXISTS.
  Handle reader(OpenQueue(name, QueueOptions(true)));
  Handle writer(OpenQueue(name, QueueOptions(false)));
  ASSERT_NE(reader, nullptr);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  // A one-byte message, 100 bytes flagged MSGQUEUE_MSGALERT, an empty message and a full speech
  // message, all written without waiting.
  const std::vector<std::pair<std::vector<unsigned char>, DWORD>> sent = {
      {{1}, 0}, {std::vector<unsigned char>(100, 2), MSGQUEUE_MSGALERT}, {{}, 0}, {SpeechMessage(7), 0}};
  for (const auto& [message, flags] : sent)
    ASSERT_EQ(WriteMsgQueue(writer.get(), message.data(), static_cast<DWORD>(message.size()), 0, flags), TRUE);

  std::vector<unsigned char> buffer(kSpeechMessageBytes);
  for (const auto& [message, flags] : sent) {
    // 12345 is planted in both outputs so a read that did not fill them fails the checks; each
    // read must return one message, its exact length and its flags, in write order.
    DWORD got = 12345;
    DWORD gotFlags = 12345;
    ASSERT_EQ(ReadMsgQueue(reader.get(), buffer.data(), kSpeechMessageBytes, &got, 0, &gotFlags), TRUE);
    EXPECT_EQ(got, message.size());
    EXPECT_EQ(gotFlags, flags);
    EXPECT_TRUE(std::equal(message.begin(), message.end(), buffer.begin()));
  }
  DWORD got = 0;
  // With the queue empty and a timeout of 0, the read fails with ERROR_TIMEOUT.
  EXPECT_EQ(ReadMsgQueue(reader.get(), buffer.data(), kSpeechMessageBytes, &got, 0, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
}

TEST(NamedQueues, AMessageLargerThanTheBufferStays) {
  const std::u16string name = Wide(UniqueName("queue"));
  Handle reader(OpenQueue(name, QueueOptions(true)));
  Handle writer(OpenQueue(name, QueueOptions(false)));
  const std::vector<unsigned char> message(100, 9);
  ASSERT_EQ(WriteMsgQueue(writer.get(), message.data(), 100, 0, 0), TRUE);
  std::vector<unsigned char> buffer(100);
  DWORD got = 0;
  // One byte too small: the read fails with ERROR_INSUFFICIENT_BUFFER, reports the needed 100 in
  // got and leaves the message queued, so the next read with 100 bytes gets it whole.
  EXPECT_EQ(ReadMsgQueue(reader.get(), buffer.data(), 99, &got, 0, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(got, 100u) << "the size it needs";
  EXPECT_EQ(ReadMsgQueue(reader.get(), buffer.data(), 100, &got, 0, nullptr), TRUE);
  EXPECT_EQ(buffer, message);
}

TEST(NamedQueues, RefusesWrongEndsSizesAndOptions) {
  const std::u16string name = Wide(UniqueName("queue"));
  Handle reader(OpenQueue(name, QueueOptions(true)));
  Handle writer(OpenQueue(name, QueueOptions(false)));
  std::vector<unsigned char> buffer(kSpeechMessageBytes + 1);
  DWORD got = 0;
  // Each end does only its own half: writing on the reader or reading on the writer is denied. A
  // write longer than the queue's message size fails with ERROR_INSUFFICIENT_BUFFER.
  EXPECT_EQ(WriteMsgQueue(reader.get(), buffer.data(), 4, 0, 0), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadMsgQueue(writer.get(), buffer.data(), 4, &got, 0, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WriteMsgQueue(writer.get(), buffer.data(), kSpeechMessageBytes + 1, 0, 0), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(WriteMsgQueue(writer.get(), buffer.data(), 4, 0, 0x80), FALSE) << "unknown flag";
  EXPECT_EQ(CloseMsgQueue(INVALID_HANDLE_VALUE), FALSE);

  // Opening an existing queue with another message size is refused. Each bad options below goes to
  // a new name and fails with ERROR_INVALID_PARAMETER: a dwSize of 16, flags 4, a message size of
  // 0 and one byte over 1 MiB.
  EXPECT_EQ(OpenQueue(name, QueueOptions(false, kBrokenAllowed, 0, 2104)), nullptr) << "another message size";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  MSGQUEUEOPTIONS shortOptions = QueueOptions(true);
  shortOptions.dwSize = 16;
  const MSGQUEUEOPTIONS bad[] = {shortOptions, QueueOptions(true, 4), QueueOptions(true, 0, 0, 0),
                                 QueueOptions(true, 0, 0, (1u << 20) + 1)};
  for (MSGQUEUEOPTIONS options : bad) {
    EXPECT_EQ(CreateMsgQueue(Wide(UniqueName("q")).c_str(), &options), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // 100000 slots of 2628 bytes would come to 262,800,000 bytes; the creation fails with
  // ERROR_OUTOFMEMORY instead.
  MSGQUEUEOPTIONS huge = QueueOptions(true, 0, 100'000, kSpeechMessageBytes);
  EXPECT_EQ(CreateMsgQueue(Wide(UniqueName("q")).c_str(), &huge), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_OUTOFMEMORY);
  MSGQUEUEOPTIONS fine = QueueOptions(true);
  EXPECT_EQ(CreateMsgQueue(nullptr, &fine), nullptr) << "nothing could open its other end";
  // release() keeps the Handle from closing the writer a second time after CloseMsgQueue has
  // closed it.
  EXPECT_EQ(CloseMsgQueue(writer.release()), TRUE);
}

TEST(NamedQueues, WithoutAllowBrokenAMissingPeerFails) {
  const std::u16string name = Wide(UniqueName("queue"));
  // Flags 0, so no MSGQUEUE_ALLOW_BROKEN: with no reader yet the write fails with
  // ERROR_PIPE_NOT_CONNECTED, while a second writer that allows broken queues gets through and its
  // byte waits.
  Handle writer(OpenQueue(name, QueueOptions(false, 0)));
  ASSERT_NE(writer, nullptr);
  const unsigned char byte = 1;
  EXPECT_EQ(WriteMsgQueue(writer.get(), &byte, 1, 0, 0), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);
  Handle tolerant(OpenQueue(name, QueueOptions(false)));
  EXPECT_EQ(WriteMsgQueue(tolerant.get(), &byte, 1, 0, 0), TRUE) << "allowed broken, it waits for a reader";

  // Once a reader exists the first writer succeeds too. The reader still reads both bytes after
  // all writers have gone; only the third read, on an empty queue with no writer, fails with
  // ERROR_PIPE_NOT_CONNECTED.
  Handle reader(OpenQueue(name, QueueOptions(true, 0)));
  EXPECT_EQ(WriteMsgQueue(writer.get(), &byte, 1, 0, 0), TRUE);
  writer.reset();
  tolerant.reset();
  unsigned char got[1];
  DWORD bytes = 0;
  EXPECT_EQ(ReadMsgQueue(reader.get(), got, 1, &bytes, 0, nullptr), TRUE) << "messages outlive their writers";
  EXPECT_EQ(ReadMsgQueue(reader.get(), got, 1, &bytes, 0, nullptr), TRUE);
  EXPECT_EQ(ReadMsgQueue(reader.get(), got, 1, &bytes, 0, nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED) << "empty, and no writer";
}

TEST(NamedQueues, AQueueWithoutALimitHoldsAtMost64MessagesOr1MiB) {
  struct Row {
    DWORD maxMessage;
    int holds;
  };
  // With maxMessages 0 the queue holds 64 speech-size messages, 15 of 64 KiB and one of 1 MiB;
  // each row writes single bytes, so the count follows the message size, not what is sent. The
  // next write, without waiting, times out.
  for (const Row row : {Row{kSpeechMessageBytes, 64}, Row{65536, 15}, Row{1u << 20, 1}}) {
    SCOPED_TRACE(row.maxMessage);
    const std::u16string name = Wide(UniqueName("queue"));
    Handle reader(OpenQueue(name, QueueOptions(true, kBrokenAllowed, 0, row.maxMessage)));
    Handle writer(OpenQueue(name, QueueOptions(false, kBrokenAllowed, 0, row.maxMessage)));
    ASSERT_NE(writer, nullptr);
    const unsigned char byte = 1;
    for (int i = 0; i < row.holds; ++i) ASSERT_EQ(WriteMsgQueue(writer.get(), &byte, 1, 0, 0), TRUE) << i;
    EXPECT_EQ(WriteMsgQueue(writer.get(), &byte, 1, 0, 0), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    // A wait on the writer end asks for room and on the reader end for a message: a full queue
    // gives the first WAIT_TIMEOUT and the second WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(writer.get(), 0), WAIT_TIMEOUT) << "no room";
    EXPECT_EQ(WaitForSingleObject(reader.get(), 0), WAIT_OBJECT_0) << "a message to read";
  }
}

TEST_F(NamedVirtualClock, AWriteToAFullQueueWaitsForRoomOrTimesOut) {
  const std::u16string name = Wide(UniqueName("queue"));
  // A limit of two messages, filled at once with two 4-byte writes, so the next write has to wait.
  Handle reader(OpenQueue(name, QueueOptions(true, kBrokenAllowed, 2)));
  Handle writer(OpenQueue(name, QueueOptions(false, kBrokenAllowed, 2)));
  const std::vector<unsigned char> message = SpeechMessage(1);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(WriteMsgQueue(writer.get(), message.data(), 4, 0, 0), TRUE);

  // -1 marks no result yet; the test expects only TRUE or FALSE from the write.
  std::atomic<BOOL> written{-1};
  std::atomic<DWORD> error{0};
  auto write = [&] {
    written = WriteMsgQueue(writer.get(), message.data(), kSpeechMessageBytes, 5000, 0);
    error = GetLastError();
  };
  Runner timesOut(write);
  ASSERT_TRUE(timesOut.Start());
  // As with events, the write's 5000 ms timeout follows the virtual clock: 4999 ms leave it
  // blocked and the last one fails it with ERROR_TIMEOUT.
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  clock_.Advance(4999);
  EXPECT_EQ(written.load(), -1);
  clock_.Advance(1);
  ASSERT_TRUE(timesOut.Ended());
  EXPECT_EQ(written.load(), FALSE);
  EXPECT_EQ(error.load(), ERROR_TIMEOUT);

  Runner getsRoom(write);
  ASSERT_TRUE(getsRoom.Start());
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  std::vector<unsigned char> buffer(kSpeechMessageBytes);
  DWORD got = 0;
  // Reading one message makes room, which ends the second write with TRUE before its timeout, with
  // the clock still at 5000.
  ASSERT_EQ(ReadMsgQueue(reader.get(), buffer.data(), kSpeechMessageBytes, &got, 0, nullptr), TRUE);
  ASSERT_TRUE(getsRoom.Ended());
  EXPECT_EQ(written.load(), TRUE);
  EXPECT_EQ(clock_.TickCount(), 5000u) << "no time passed";
}

TEST(NamedQueues, AWriterInAnotherProcessFeedsAReaderHere) {
  // More messages than the queue holds: the writer waits for the reader.
  constexpr std::uint32_t kMessages = 200;
  // The reader exists before the child starts, so the child's writer opens the same queue. 200
  // messages exceed the 64 it holds without a limit, so the child's writes wait for the reads
  // here.
  const std::string name = UniqueName("speech");
  Handle reader(OpenQueue(Wide(name), QueueOptions(true)));
  ASSERT_NE(reader, nullptr);
  const pid_t child = StartRole({"write-queue", name, std::to_string(kMessages)});
  std::vector<unsigned char> buffer(kSpeechMessageBytes);
  // Each read waits up to kHungMs and must deliver the next index in order, every byte matching
  // SpeechMessage(i).
  for (std::uint32_t i = 0; i < kMessages; ++i) {
    DWORD got = 0;
    ASSERT_EQ(ReadMsgQueue(reader.get(), buffer.data(), kSpeechMessageBytes, &got, kHungMs, nullptr), TRUE) << i;
    ASSERT_EQ(got, kSpeechMessageBytes);
    ASSERT_EQ(buffer, SpeechMessage(i)) << "message " << i;
  }
  EXPECT_EQ(testing_support::WaitForChild(child), 0);
}

TEST(NamedQueues, DamagedSharedStateGivesFalseNotACrash) {
  // Offsets of the queue's state in its body, after the header page.
  constexpr std::size_t kMaxMessageAt = 0;
  // Positions inside the queue's body, which starts kSharedHeaderBytes into the host file; each
  // row overwrites one 32-bit field there with the value its label describes.
  constexpr std::size_t kSlotsAt = 4;
  constexpr std::size_t kHeadAt = 12;
  constexpr std::size_t kCountAt = 16;
  constexpr std::size_t kFirstLengthAt = 32;
  struct Row {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  };
  const Row rows[] = {
      {"head past the slots", kHeadAt, 0x7FFFFFFF}, {"count past the slots", kCountAt, 1000},
      {"more slots", kSlotsAt, 0xFFFFFFFF},         {"another message size", kMaxMessageAt, 0xFFFFFFF0},
      {"a message too long", kFirstLengthAt, 0xFFFFFF00},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = UniqueName("queue");
    Handle reader(OpenQueue(Wide(name), QueueOptions(true)));
    Handle writer(OpenQueue(Wide(name), QueueOptions(false)));
    const std::vector<unsigned char> message = SpeechMessage(3);
    // One message is queued first, so the first slot's damaged length belongs to a real message.
    ASSERT_EQ(WriteMsgQueue(writer.get(), message.data(), kSpeechMessageBytes, 0, 0), TRUE);

    const std::string host = platform::detail::NamedObjectHostName(platform::detail::NamedKind::kQueue, Wide(name));
    const int fd = ::open(host.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    const off_t at = static_cast<off_t>(platform::detail::kSharedHeaderBytes + row.at);
    // The damage goes straight to the host file with pwrite, behind the queue's back, while both
    // ends stay open.
    ASSERT_EQ(::pwrite(fd, &row.value, sizeof row.value, at), static_cast<ssize_t>(sizeof row.value));
    ::close(fd);

    std::vector<unsigned char> buffer(kSpeechMessageBytes);
    DWORD got = 0;
    // A read finds the damage and fails with ERROR_INVALID_DATA. For the damaged message length
    // only the read is checked, and a wait on the reader still reports a message; for the other
    // rows writes fail too and the wait gives WAIT_FAILED.
    EXPECT_EQ(ReadMsgQueue(reader.get(), buffer.data(), kSpeechMessageBytes, &got, 0, nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    if (row.at != kFirstLengthAt) {
      EXPECT_EQ(WriteMsgQueue(writer.get(), message.data(), 4, 0, 0), FALSE);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }
    EXPECT_EQ(WaitForSingleObject(reader.get(), 0), row.at == kFirstLengthAt ? WAIT_OBJECT_0 : WAIT_FAILED);
    // A new end of a queue whose size no longer fits is refused.
    if (row.at == kSlotsAt) {
      EXPECT_EQ(OpenQueue(Wide(name), QueueOptions(true)), nullptr) << "already held: checked again";
    }
  }

  // A damaged count of holders is bounded by the table: the queue goes on.
  const std::string name = UniqueName("queue");
  // Both ends without allow broken. An all-ones count of holders is written into the header
  // itself, and the queue must keep working: one byte written and read back.
  Handle reader(OpenQueue(Wide(name), QueueOptions(true, 0)));
  Handle writer(OpenQueue(Wide(name), QueueOptions(false, 0)));
  const std::string host = platform::detail::NamedObjectHostName(platform::detail::NamedKind::kQueue, Wide(name));
  const int fd = ::open(host.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  const std::uint32_t huge = 0xFFFFFFFF;
  // The header begins the host file, so offsetof gives the file position of holderCount and pwrite
  // lands on it directly.
  ASSERT_EQ(::pwrite(fd, &huge, sizeof huge, offsetof(platform::detail::SharedHeader, holderCount)),
            static_cast<ssize_t>(sizeof huge));
  ::close(fd);
  const unsigned char byte = 5;
  unsigned char got = 0;
  DWORD bytes = 0;
  EXPECT_EQ(WriteMsgQueue(writer.get(), &byte, 1, 0, 0), TRUE);
  EXPECT_EQ(ReadMsgQueue(reader.get(), &got, 1, &bytes, 0, nullptr), TRUE);
  EXPECT_EQ(got, byte);
}

}  // namespace
