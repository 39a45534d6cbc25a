// Tests of windows across processes: FindWindowW of a window in a helper
// process, WM_COPYDATA and texts travelling with their bytes, registered
// messages by name, posted messages in order, two processes sending to each
// other, a stopped and a dead peer, messages that would carry pointers, a
// second user kept out of the sockets, and malformed records on a socket.
//
// Every process of this test program meets the helpers in a runtime folder of
// its own (XDG_RUNTIME_DIR), so test programs running beside it never see
// each other's windows.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/remote.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/remote_test_wire.h"
#include "tests/platform/ui/ui_test_window.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

using uitest::Handler;

const std::string kHelperPath = REMOTE_HELPER_PATH;

// Polls `condition` while another process gets on with it; false when it is
// still not met after a bound only a hung helper reaches.
template <typename Condition>
bool Eventually(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A helper process serving a window with `title`; killed at the end of the
// test when it still runs.
class Helper {
 public:
  explicit Helper(const std::string& title) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(kHelperPath.c_str()), const_cast<char*>("serve"),
                            const_cast<char*>(title.c_str()), nullptr};
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (pid_ > 0 && line.size() < 64) {
      pollfd entry{out[0], POLLIN, 0};
      if (::poll(&entry, 1, 60'000) <= 0 || ::read(out[0], &c, 1) != 1) break;
      line.push_back(c);
      if (c == '\n') break;
    }
    ::close(out[0]);
    ready_ = line == "ready\n";
  }
  ~Helper() { Kill(); }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }
  std::string socket() const { return platform::ui::RuntimeFolder() + "/" + std::to_string(pid_); }

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    testing_support::WaitForChild(pid_);
    pid_ = -1;
  }
  // Waits for the helper to leave on its own: its exit status.
  int Wait() {
    const int status = testing_support::WaitForChild(pid_);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

class RemoteWindows : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder for the whole run, made before anything listens: this
    // process's listener stays where it started.
    static testing_support::TempFolder runtime("ui-remote");
    static const bool set = ::setenv("XDG_RUNTIME_DIR", runtime.string().c_str(), 1) == 0;
    ASSERT_TRUE(set);
    static const ATOM atom = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = uitest::HandlerProc;
      wc.lpszClassName = remotetest::kClass;
      return RegisterClassW(&wc);
    }();
    ASSERT_NE(atom, 0);
  }

  static HWND MakeWindow(Handler* handler, LPCWSTR title) {
    return CreateWindowExW(0, remotetest::kClass, title, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, handler);
  }
};

TEST_F(RemoteWindows, FindsAWindowOfAnotherProcessByClassAndTitle) {
  Helper helper("Far side");
  ASSERT_TRUE(helper.ready());
  HWND remote = FindWindowW(remotetest::kClass, remotetest::kHelperTitle);
  ASSERT_NE(remote, nullptr);
  // The same handle each time it is found; the class without regard to case,
  // the title exactly.
  EXPECT_EQ(FindWindowW(u"remotetestWINDOW", remotetest::kHelperTitle), remote);
  EXPECT_EQ(FindWindowW(nullptr, remotetest::kHelperTitle), remote);
  EXPECT_EQ(FindWindowW(remotetest::kClass, u"far side"), nullptr);
  EXPECT_EQ(FindWindowW(u"NoSuchClass", nullptr), nullptr);
  EXPECT_TRUE(IsWindow(remote));
  DWORD pid = 0;
  const DWORD thread = GetWindowThreadProcessId(remote, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(helper.pid()));
  // Never one of this process's threads, though both count from 1.
  EXPECT_NE(thread, 0u);
  EXPECT_NE(thread, GetCurrentThreadId());
  EXPECT_FALSE(PostThreadMessageW(thread, WM_USER, 0, 0));
  // What only the owner may do, or what a top-level window has not.
  EXPECT_FALSE(DestroyWindow(remote));
  EXPECT_EQ(GetParent(remote), nullptr);
  EXPECT_FALSE(SetPropW(remote, u"Prop", reinterpret_cast<HANDLE>(1)));

  // This process's own window comes first, and never shares a handle with a
  // remote one.
  Handler plain;
  HWND local = MakeWindow(&plain, remotetest::kHelperTitle);
  ASSERT_NE(local, nullptr);
  EXPECT_NE(local, remote);
  EXPECT_EQ(FindWindowW(remotetest::kClass, remotetest::kHelperTitle), local);
  EXPECT_TRUE(DestroyWindow(local));
  EXPECT_EQ(FindWindowW(remotetest::kClass, remotetest::kHelperTitle), remote);

  // Closed: the window is gone for good, and so is its process's socket.
  EXPECT_TRUE(PostMessageW(remote, WM_CLOSE, 0, 0));
  const std::string socket = helper.socket();
  EXPECT_EQ(helper.Wait(), 0);
  EXPECT_FALSE(IsWindow(remote));
  EXPECT_EQ(GetWindowThreadProcessId(remote, nullptr), 0u);
  EXPECT_EQ(FindWindowW(remotetest::kClass, remotetest::kHelperTitle), nullptr);
  EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(RemoteWindows, LocalSearchLooksAtTopLevelWindowsOldestFirst) {
  Handler plain;
  HWND first = MakeWindow(&plain, u"Alpha");
  HWND second = MakeWindow(&plain, u"Alpha");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  HWND child = CreateWindowExW(0, remotetest::kClass, u"Beta", WS_CHILD, 0, 0, 1, 1, first, nullptr, nullptr, &plain);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(FindWindowW(remotetest::kClass, u"Alpha"), first);
  EXPECT_EQ(FindWindowW(nullptr, u"Alpha"), first);
  EXPECT_EQ(FindWindowW(remotetest::kClass, u"Beta"), nullptr);  // children are not looked at
  EXPECT_EQ(FindWindowW(u"", nullptr), nullptr);
  std::thread([&] { EXPECT_EQ(FindWindowW(remotetest::kClass, u"Alpha"), first); }).join();
  EXPECT_TRUE(DestroyWindow(first));
  EXPECT_EQ(FindWindowW(remotetest::kClass, u"Alpha"), second);
  EXPECT_TRUE(DestroyWindow(second));
  EXPECT_EQ(FindWindowW(remotetest::kClass, u"Alpha"), nullptr);
}

TEST_F(RemoteWindows, CopyDataAndTextsTravelWithTheirBytes) {
  Helper helper("Far side");
  ASSERT_TRUE(helper.ready());
  HWND remote = FindWindowW(remotetest::kClass, remotetest::kHelperTitle);
  ASSERT_NE(remote, nullptr);

  // The helper answers the hash of the bytes it got, xor dwData, and -1 when
  // wParam is not 0 (the sender's window names nothing there).
  std::vector<std::uint8_t> bytes(64 * 1024 + 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  Handler plain;
  HWND sender = MakeWindow(&plain, u"Sender");
  struct Case {
    const char* what;
    DWORD size;
    bool arrives;
  };
  const Case cases[] = {
      {"an address as the contacts extension sends it", 1020, true},
      {"no bytes", 0, true},
      {"the largest", 64 * 1024, true},
      {"one byte too many", 64 * 1024 + 1, false},
  };
  for (const Case& c : cases) {
    const ULONG_PTR dwData = 0x11883278;
    COPYDATASTRUCT data{dwData, c.size, c.size > 0 ? bytes.data() : nullptr};
    DWORD_PTR result = 1;
    const BOOL answered = SendMessageTimeoutW(remote, WM_COPYDATA, reinterpret_cast<WPARAM>(sender),
                                              reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 20'000, &result);
    if (c.arrives) {
      EXPECT_TRUE(answered) << c.what;
      EXPECT_EQ(result, static_cast<DWORD_PTR>(remotetest::Fnv(bytes.data(), c.size) ^ dwData)) << c.what;
    } else {
      EXPECT_FALSE(answered) << c.what;
      EXPECT_EQ(result, 0u) << c.what;
    }
  }
  DestroyWindow(sender);

  const std::u16string title = u"Renamed \u00e9\U0001F600";
  EXPECT_TRUE(SetWindowTextW(remote, title.c_str()));
  EXPECT_EQ(GetWindowTextLengthW(remote), static_cast<int>(title.size()));
  WCHAR buffer[64] = {};
  EXPECT_EQ(GetWindowTextW(remote, buffer, 64), static_cast<int>(title.size()));
  EXPECT_EQ(std::u16string(buffer), title);
  EXPECT_EQ(GetWindowTextW(remote, buffer, 4), 3);
  EXPECT_EQ(std::u16string(buffer), u"Ren");
  EXPECT_EQ(FindWindowW(remotetest::kClass, title.c_str()), remote);
  EXPECT_TRUE(SetWindowTextW(remote, nullptr));
  EXPECT_EQ(GetWindowTextLengthW(remote), 0);
  EXPECT_EQ(FindWindowW(remotetest::kClass, u""), remote);
}

TEST_F(RemoteWindows, RegisteredMessagesTravelByName) {
  Helper helper("Far side");
  ASSERT_TRUE(helper.ready());
  HWND remote = FindWindowW(remotetest::kClass, remotetest::kHelperTitle);
  ASSERT_NE(remote, nullptr);
  // The helper registered other names first, so its id for the command
  // message is another; sent by id alone, the message would reach one of
  // those (which answer kPaddingAnswer).
  const UINT command = RegisterWindowMessageW(remotetest::kCommandMessage);
  ASSERT_NE(command, 0u);
  EXPECT_EQ(SendMessageW(remote, command, 21, 0), 43);
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeoutW(remote, command, 56, 0, SMTO_NORMAL, 20'000, &result));
  EXPECT_EQ(result, 113u);
  EXPECT_TRUE(PostMessageW(remote, command, 113, 0));
  // An id no name was registered for has nothing to travel by.
  EXPECT_EQ(SendMessageW(remote, 0xFFFF, 1, 0), 0);
  EXPECT_FALSE(PostMessageW(remote, 0xFFFF, 1, 0));
}

TEST_F(RemoteWindows, PostedMessagesArriveInOrder) {
  Helper helper("Far side");
  ASSERT_TRUE(helper.ready());
  HWND remote = FindWindowW(remotetest::kClass, remotetest::kHelperTitle);
  ASSERT_NE(remote, nullptr);
  constexpr int kPosts = 50;
  for (int i = 1; i <= kPosts; ++i) ASSERT_TRUE(PostMessageW(remote, remotetest::kPosted, 0, i));
  EXPECT_TRUE(Eventually([&] { return SendMessageW(remote, remotetest::kPostedCount, 0, 0) == kPosts; }));
  EXPECT_EQ(SendMessageW(remote, remotetest::kPostedLast, 0, 0), kPosts);
}

TEST_F(RemoteWindows, ProcessesThatSendToEachOtherDoNotDeadlock) {
  ASSERT_TRUE(platform::ui::ListenToOtherProcesses());
  Handler mine = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == remotetest::kPingBack) return static_cast<LRESULT>(wParam) + 100;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND test = MakeWindow(&mine, remotetest::kTestTitle);
  ASSERT_NE(test, nullptr);
  Helper helper("Far side");
  ASSERT_TRUE(helper.ready());
  HWND remote = FindWindowW(remotetest::kClass, remotetest::kHelperTitle);
  ASSERT_NE(remote, nullptr);
  // The helper's procedure finds our window and sends to it while our thread
  // still waits for the helper's answer (bounded, so that a deadlock fails
  // the test rather than hanging it).
  const UINT ping = RegisterWindowMessageW(remotetest::kPingBackMessage);
  for (WPARAM value : {7, 9}) {
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeoutW(remote, ping, value, 0, SMTO_NORMAL, 20'000, &result));
    EXPECT_EQ(result, value + 101);
  }
  DestroyWindow(test);
}

TEST_F(RemoteWindows, AStoppedPeerTimesOutAndADeadOneAnswersZero) {
  Helper helper("Far side");
  ASSERT_TRUE(helper.ready());
  HWND remote = FindWindowW(remotetest::kClass, remotetest::kHelperTitle);
  ASSERT_NE(remote, nullptr);

  // Stopped: the connection is taken but nothing answers; the time-out ends
  // the whole exchange.
  ASSERT_EQ(::kill(helper.pid(), SIGSTOP), 0);
  DWORD_PTR result = 1;
  EXPECT_FALSE(SendMessageTimeoutW(remote, remotetest::kPostedCount, 0, 0, SMTO_NORMAL, 200, &result));
  EXPECT_EQ(result, 0u);
  ASSERT_EQ(::kill(helper.pid(), SIGCONT), 0);
  EXPECT_TRUE(SendMessageTimeoutW(remote, remotetest::kPostedCount, 0, 0, SMTO_NORMAL, 20'000, &result));

  // Dead: it left its socket behind, which the next one to knock removes.
  const std::string socket = helper.socket();
  helper.Kill();
  EXPECT_TRUE(std::filesystem::exists(socket));
  EXPECT_EQ(SendMessageW(remote, remotetest::kPostedCount, 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(socket));
  // Answered at once, not at the time-out.
  EXPECT_FALSE(SendMessageTimeoutW(remote, remotetest::kPostedCount, 0, 0, SMTO_NORMAL, 600'000, &result));
  EXPECT_FALSE(PostMessageW(remote, remotetest::kPosted, 0, 1));
  EXPECT_FALSE(IsWindow(remote));
  EXPECT_EQ(GetWindowThreadProcessId(remote, nullptr), 0u);
  EXPECT_EQ(FindWindowW(remotetest::kClass, remotetest::kHelperTitle), nullptr);
}

TEST_F(RemoteWindows, MessagesThatWouldCarryPointersAreRefused) {
  Helper helper("Far side");
  ASSERT_TRUE(helper.ready());
  HWND remote = FindWindowW(remotetest::kClass, remotetest::kHelperTitle);
  ASSERT_NE(remote, nullptr);
  CREATESTRUCTW create{};
  const std::u16string longText(32'768, u'x');
  COPYDATASTRUCT missing{1, 10, nullptr};
  struct Case {
    const char* what;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  const Case cases[] = {
      {"a timer's procedure", WM_TIMER, 1, 0x1234},
      {"a focus change", WM_SETFOCUS, 0, 0},
      {"a window's creation", WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)},
      {"a command from a control", WM_COMMAND, 1, 0x10000},
      {"a message past the registered range", 0x10000, 0, 0},
      {"a text longer than 32767 characters", WM_SETTEXT, 0, reinterpret_cast<LPARAM>(longText.c_str())},
      {"a text request without a buffer", WM_GETTEXT, 10, 0},
      {"copy data without its record", WM_COPYDATA, 0, 0},
      {"copy data without its bytes", WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&missing)},
  };
  for (const Case& c : cases) {
    DWORD_PTR result = 1;
    EXPECT_FALSE(SendMessageTimeoutW(remote, c.message, c.wParam, c.lParam, SMTO_NORMAL, 20'000, &result)) << c.what;
    EXPECT_EQ(result, 0u) << c.what;
    EXPECT_FALSE(PostMessageW(remote, c.message, c.wParam, c.lParam)) << c.what;
  }
  // Data that must be sent cannot be posted.
  WCHAR buffer[8] = {};
  EXPECT_FALSE(PostMessageW(remote, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Posted")));
  EXPECT_FALSE(PostMessageW(remote, WM_GETTEXT, 8, reinterpret_cast<LPARAM>(buffer)));
  // Plain ones cross.
  DWORD_PTR result = 1;
  EXPECT_TRUE(SendMessageTimeoutW(remote, WM_NULL, 0, 0, SMTO_NORMAL, 20'000, &result));
  EXPECT_TRUE(SendMessageTimeoutW(remote, WM_COMMAND, 1, 0, SMTO_NORMAL, 20'000, &result));
  EXPECT_TRUE(IsWindow(remote));
}

TEST_F(RemoteWindows, AnotherUserCannotReachTheSockets) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  Helper helper("Far side");
  ASSERT_TRUE(helper.ready());
  const std::string socket = helper.socket();
  // The same request from this user is answered.
  EXPECT_FALSE(
      remotetest::Exchange(socket, remotetest::FindRequest(remotetest::kClass, remotetest::kHelperTitle)).empty());

  // The folder keeps the other user out...
  const auto first = testing_support::RunCommand({kHelperPath, "intruder", socket});
  EXPECT_EQ(first.exitStatus, 0) << first.output;
  EXPECT_EQ(first.output, "find=0 connect=" + std::to_string(EACCES) + " reply=0\n");

  // ...and with every folder on the way open and the socket writable by all,
  // the listener itself refuses that user.
  const std::string runtime = platform::ui::RuntimeFolder();
  const std::string base = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(::chmod(base.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(runtime.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
  const auto second = testing_support::RunCommand({kHelperPath, "intruder", socket});
  ASSERT_EQ(::chmod(socket.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(base.c_str(), 0700), 0);
  EXPECT_EQ(second.exitStatus, 0) << second.output;
  EXPECT_EQ(second.output, "find=0 connect=0 reply=0\n");
  EXPECT_NE(FindWindowW(remotetest::kClass, remotetest::kHelperTitle), nullptr);
}

// Another user of the machine makes first every name it can of a user who
// has no XDG_RUNTIME_DIR (a plain remote login): the shared-memory doorbell
// and the socket folder in /tmp, open to all. That user's programs must still
// meet: a named object made by one process and set by another, listening, and
// a window found in a second process.
TEST_F(RemoteWindows, NamesPlantedByAnotherUserDoNotSilenceAUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "two other users need root";
  constexpr uid_t kUser = 65533;
  constexpr uid_t kOther = 65534;
  testing_support::TempFolder home("second-user-home");
  ASSERT_EQ(::chown(home.string().c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chmod(home.string().c_str(), 0700), 0);
  const std::string planted[] = {"/dev/shm/tirvane-65533-doorbell", "/tmp/tirvane-ui-65533"};
  for (const std::string& name : planted) std::filesystem::remove_all(name);

  const int planting = testing_support::RunInChild([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOther) != 0 || ::setuid(kOther) != 0) ::_exit(3);
    const int doorbell = ::open(planted[0].c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (doorbell < 0 || ::fchmod(doorbell, 0666) != 0) ::_exit(4);
    ::close(doorbell);
    if (::mkdir(planted[1].c_str(), 0777) != 0 || ::chmod(planted[1].c_str(), 0777) != 0) ::_exit(5);
    // Where the user's own folders are, nothing can be made first.
    if (::mkdir((home.string() + "/.tirvane-planted").c_str(), 0777) == 0) ::_exit(6);
    if (::mkdir("/run/user/65533", 0777) == 0) ::_exit(7);
    ::_exit(0);
  });
  ASSERT_EQ(planting, 0);

  const auto run = testing_support::RunCommand({kHelperPath, "second-user", home.string()});
  for (const std::string& name : planted) std::filesystem::remove_all(name);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "event=1 listen=1 found=1\n");
}

TEST_F(RemoteWindows, MalformedRecordsLeaveTheListenerWhole) {
  using remotetest::Body;
  Helper helper("Far side");
  ASSERT_TRUE(helper.ready());
  const std::string socket = helper.socket();

  // A well-formed find gives the listener's mark and the window's handle, for
  // requests that get past the first checks: status, mark, handle, thread.
  const auto found =
      remotetest::Exchange(socket, remotetest::FindRequest(remotetest::kClass, remotetest::kHelperTitle));
  ASSERT_EQ(found.size(), 4u + 1 + 8 + 8 + 4);
  ASSERT_EQ(found[4], 0);
  std::uint64_t nonce = 0;
  std::uint64_t handle = 0;
  std::memcpy(&nonce, found.data() + 5, 8);
  std::memcpy(&handle, found.data() + 13, 8);
  const auto toWindow = [&](std::uint8_t kind) { return Body().U8(kind).U64(nonce).U64(handle); };

  std::vector<std::uint8_t> twoRequests = remotetest::FindRequest(remotetest::kClass, u"x");
  const auto again = remotetest::FindRequest(remotetest::kClass, u"y");
  twoRequests.insert(twoRequests.end(), again.begin(), again.end());
  std::vector<std::uint8_t> oversized = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  std::vector<std::uint8_t> cutShort = {40, 0, 0, 0, remotetest::kFind, 0, 0};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case closed[] = {
      {"a length beyond any record", oversized},
      {"a record cut short", cutShort},
      {"an empty record", Body().Record()},
      {"an unknown kind", Body().U8(9).U64(nonce).U64(handle).Record()},
      {"a text longer than its record", Body().U8(remotetest::kFind).U64(0).U8(1).U32(0x7FFFFFFF).Record()},
      {"a text neither present nor missing", Body().U8(remotetest::kFind).U64(0).U8(2).Record()},
      {"a text with a NUL in it",
       Body().U8(remotetest::kFind).U64(0).Text(std::u16string(u"Remote\0Test", 11)).NoText().Record()},
      {"a class name too long", Body().U8(remotetest::kFind).U64(0).Text(std::u16string(256, u'c')).NoText().Record()},
      {"bytes after the fields", Body().U8(remotetest::kFind).U64(0).NoText().NoText().U8(0).Record()},
      {"two requests on one connection", twoRequests},
      {"a post cut inside its message", toWindow(remotetest::kPost).U32(WM_USER).U64(0).Record()},
      {"copy data longer than allowed",
       toWindow(remotetest::kSend).U32(1000).U32(WM_COPYDATA).U64(0).U64(0).NoText().U8(1).U64(5).U32(70'000).Record()},
      {"an unknown payload", toWindow(remotetest::kSend).U32(1000).U32(WM_USER).U64(0).U64(0).NoText().U8(7).Record()},
  };
  for (const Case& c : closed) EXPECT_TRUE(remotetest::Exchange(socket, c.bytes).empty()) << c.what;

  // Well-formed requests the listener refuses with a status: 1 no such
  // window, 2 refused, 3 another process's mark.
  const Case refused[] = {
      {"\x02 a timer's procedure", toWindow(remotetest::kSend).U32(1000).U32(WM_TIMER).U64(1).U64(0xdeadbeef).NoText().U8(0).Record()},
      {"\x02 a plain message with a name",
       toWindow(remotetest::kPost).U32(WM_USER).U64(0).U64(0).Text(u"Name").U8(0).Record()},
      {"\x02 a name the listener never registered",
       toWindow(remotetest::kPost).U32(0xC123).U64(0).U64(0).Text(u"Never.Registered").U8(0).Record()},
      {"\x02 a registered message without a name",
       toWindow(remotetest::kPost).U32(0xC123).U64(0).U64(0).NoText().U8(0).Record()},
      {"\x02 copy data posted",
       toWindow(remotetest::kPost).U32(WM_COPYDATA).U64(0).U64(0).NoText().U8(1).U64(0).U32(0).Record()},
      {"\x02 a text request for too large a buffer",
       toWindow(remotetest::kSend).U32(1000).U32(WM_GETTEXT).U64(40'000).U64(0).NoText().U8(3).Record()},
      {"\x02 text carried by a message that has none",
       toWindow(remotetest::kSend).U32(1000).U32(WM_USER).U64(0).U64(0).NoText().U8(2).Text(u"t").Record()},
      {"\x01 a handle that is no window", Body().U8(remotetest::kIsWindow).U64(nonce).U64(handle + 4000).Record()},
      {"\x01 a handle beyond any", Body().U8(remotetest::kIsWindow).U64(nonce).U64(~0ull).Record()},
      {"\x03 another process's mark", Body().U8(remotetest::kIsWindow).U64(nonce + 1).U64(handle).Record()},
  };
  for (const Case& c : refused) {
    const std::vector<std::uint8_t> expected = {1, 0, 0, 0, static_cast<std::uint8_t>(c.what[0])};
    EXPECT_EQ(remotetest::Exchange(socket, c.bytes), expected) << c.what + 1;
  }

  // Random records, some behind a well-formed start: whatever they say, the
  // listener answers or closes.
  std::mt19937 random(20240611);
  for (int i = 0; i < 300; ++i) {
    Body body;
    if (i % 3 == 0) body = toWindow(static_cast<std::uint8_t>(2 + random() % 3));
    const std::size_t length = random() % 64;
    for (std::size_t j = 0; j < length; ++j) body.U8(static_cast<std::uint8_t>(random()));
    remotetest::Exchange(socket, body.Record());
  }

  int status = 0;
  EXPECT_EQ(::waitpid(helper.pid(), &status, WNOHANG), 0);
  HWND remote = FindWindowW(remotetest::kClass, remotetest::kHelperTitle);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(SendMessageW(remote, RegisterWindowMessageW(remotetest::kCommandMessage), 1, 0), 3);
}

}  // namespace
