// The virtual clock's control socket: its requests and answers, bad input
// refused with the clock left where it stood, a thread's timed wait ended by
// an advance from outside, "settle" reaching the user-interface thread behind
// what was posted to it, and where the socket may be made.
#include "platform/os/clock_control.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_window.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

using platform::AskClockControl;
using platform::StartClockControl;

// A raw connection to the server, for what the client function never sends.
class Connection {
 public:
  explicit Connection(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return connected_; }
  void Send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // The next answer line; nullopt when the server closed first.
  std::optional<std::string> Line() {
    std::string line;
    for (char c = 0;;) {
      if (::recv(fd_, &c, 1, 0) != 1) return std::nullopt;
      if (c == '\n') return line;
      line.push_back(c);
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

class ClockControlTest : public testing::Test {
 protected:
  void SetUp() override { platform::SetClock(&clock_); }
  void TearDown() override {
    control_.reset();
    platform::SetClock(nullptr);
  }

  // Starts the server on a socket in the test's folder.
  void Start(std::function<void()> settle = nullptr) {
    std::string whyNot;
    control_ = StartClockControl(clock_, SocketPath(), std::move(settle), &whyNot);
    ASSERT_NE(control_, nullptr) << whyNot;
  }
  std::string SocketPath() const { return (folder_ / "clock").string(); }
  std::string Ask(const std::string& request) {
    std::string whyNot;
    const std::string answer = AskClockControl(control_->path(), request, &whyNot);
    EXPECT_FALSE(answer.empty()) << request << ": " << whyNot;
    return answer;
  }

  testing_support::TempFolder folder_{"clock-control"};
  platform::VirtualClock clock_{SYSTEMTIME{2026, 3, 0, 1, 12, 0, 0, 0}};
  std::unique_ptr<platform::ClockControl> control_;
};

TEST_F(ClockControlTest, RequestsAreAnsweredWithTheTickAndBadOnesLeaveTheClockWhereItStood) {
  int settles = 0;
  Start([&] { ++settles; });
  // In order: each row's answer is the clock after it.
  struct Row {
    const char* request;
    const char* answer;  // "error" for any error answer
  };
  const Row rows[] = {
      {"tick", "ok 0"},
      {"advance 1000", "ok 1000"},
      {"advance 1", "ok 1001"},
      {"advance 0000000250", "ok 1251"},
      {"settle", "ok 1251"},
      {"advance 86400000", "ok 86401251"},
      {"advance 0", "error"},
      {"advance 86400001", "error"},
      {"advance 4294967296", "error"},  // 2^32: would wrap to 0 in 32 bits
      {"advance 4294968296", "error"},  // wraps to 1000
      {"advance 99999999999", "error"},
      {"advance -5", "error"},
      {"advance +5", "error"},
      {"advance 1e3", "error"},
      {"advance 0x10", "error"},
      {"advance 10 20", "error"},
      {"advance  10", "error"},
      {"advance 10 ", "error"},
      {"advance\t10", "error"},
      {"advance", "error"},
      {"advance ", "error"},
      {"Advance 10", "error"},
      {"tick 5", "error"},
      {"settle now", "error"},
      {" tick", "error"},
      {"", "error"},
      {"jump 10", "error"},
      {"advance 10\r", "ok 86401261"},  // a terminal's line end
      {"tick", "ok 86401261"},
  };
  for (const Row& row : rows) {
    const std::string answer = Ask(row.request);
    if (std::string(row.answer) == "error") {
      EXPECT_EQ(answer.rfind("error ", 0), 0u) << row.request << " answered " << answer;
    } else {
      EXPECT_EQ(answer, row.answer) << row.request;
    }
  }
  EXPECT_EQ(clock_.TickCount(), 86401261u);
  EXPECT_EQ(settles, 1);
}

TEST_F(ClockControlTest, OneConnectionIsAnsweredInOrderAndATooLongLineClosesOnlyIt) {
  Start();
  {
    Connection connection(SocketPath());
    ASSERT_TRUE(connection.connected());
    // Two requests in one write, the third split over two.
    connection.Send("advance 5\ntick\nadv");
    EXPECT_EQ(connection.Line(), "ok 5");
    EXPECT_EQ(connection.Line(), "ok 5");
    connection.Send("ance 7\nsettle\n");
    EXPECT_EQ(connection.Line(), "ok 12");
    EXPECT_EQ(connection.Line().value_or("").rfind("error ", 0), 0u) << "no settle function was given";
  }
  {
    Connection flood(SocketPath());
    ASSERT_TRUE(flood.connected());
    flood.Send("advance 1" + std::string(platform::kClockControlMaxLine, '0'));
    EXPECT_EQ(flood.Line(), "error line too long");
    EXPECT_EQ(flood.Line(), std::nullopt) << "the connection is closed";
  }
  {
    // A line of exactly the bound, with its "\n", is still read (and its
    // number refused as too long); one byte more is not read.
    Connection edge(SocketPath());
    ASSERT_TRUE(edge.connected());
    edge.Send("advance " + std::string(platform::kClockControlMaxLine - 10, '0') + "1\n");
    EXPECT_EQ(edge.Line(), "error advance takes milliseconds from 1 to 86400000");
    edge.Send("advance " + std::string(platform::kClockControlMaxLine - 9, '0') + "1\n");
    EXPECT_EQ(edge.Line(), "error line too long");
  }
  // Bytes that are no text at all.
  {
    Connection binary(SocketPath());
    ASSERT_TRUE(binary.connected());
    binary.Send(std::string("\0\xff\x01 tick\n", 9));
    EXPECT_EQ(binary.Line().value_or("").rfind("error ", 0), 0u);
  }
  EXPECT_EQ(Ask("tick"), "ok 12") << "the server answers on after each of these";
  EXPECT_EQ(AskClockControl(SocketPath(), "tick\nadvance 5"), "") << "the client sends one line only";
}

// The command-line client as a script uses it: the answer on its output,
// its exit code telling ok (0), a refused request (1) and no server (2).
TEST_F(ClockControlTest, TheCommandLineClientPrintsTheAnswerAndSaysHowItWent) {
  Start();
  struct Row {
    std::vector<std::string> words;
    int exitCode;
    std::string output;
  };
  const std::string missing = (folder_ / "missing").string();
  const Row rows[] = {
      {{SocketPath(), "advance", "1000"}, 0, "ok 1000\n"},
      {{SocketPath(), "tick"}, 0, "ok 1000\n"},
      {{SocketPath(), "advance", "0"}, 1, "error advance takes milliseconds from 1 to 86400000\n"},
      {{SocketPath(), "advance", "1", "2"}, 1, "error advance takes milliseconds from 1 to 86400000\n"},
      {{missing, "tick"}, 2, ""},
      {{SocketPath()}, 2, ""},
  };
  for (const Row& row : rows) {
    std::vector<std::string> command{TIRVANE_CLOCK_PATH};
    command.insert(command.end(), row.words.begin(), row.words.end());
    const auto result = testing_support::RunCommand(command);
    EXPECT_EQ(result.exitStatus, row.exitCode) << row.words.back();
    EXPECT_EQ(result.output, row.output) << row.words.back();
  }
  EXPECT_EQ(clock_.TickCount(), 1000u);
}

// A thread that waits on the clock 1000 ms at a time and notes the tick of
// each time-out, as the engine's tick thread does.
TEST_F(ClockControlTest, AnAdvanceFromOutsideEndsATimedWaitAndAnswersOnceTheThreadWaitsAgain) {
  Start();
  HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(stop, nullptr);
  std::mutex lock;
  std::vector<DWORD> seen;
  std::thread ticker([&] {
    while (WaitForSingleObject(stop, 1000) == WAIT_TIMEOUT) {
      std::lock_guard<std::mutex> hold(lock);
      seen.push_back(GetTickCount());
    }
  });
  auto Seen = [&] {
    std::lock_guard<std::mutex> hold(lock);
    return seen;
  };
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  EXPECT_EQ(Ask("advance 999"), "ok 999");
  EXPECT_EQ(Seen(), std::vector<DWORD>{});
  EXPECT_EQ(Ask("advance 1"), "ok 1000");
  EXPECT_EQ(Seen(), std::vector<DWORD>{1000}) << "read at once: the answer came after the time-out ran";
  EXPECT_EQ(Ask("advance 2500"), "ok 3500");
  EXPECT_EQ(Seen(), (std::vector<DWORD>{1000, 2000, 3000}));
  SetEvent(stop);
  ticker.join();
  CloseHandle(stop);
}

// The settle function as a program gives it: a message of its own posted to
// its window behind everything queued, waited for until the window's thread
// has handled it. The window's thread is held in its first message while the
// others queue up, so an answer given before all were handled would show.
TEST_F(ClockControlTest, SettleAnswersAfterTheWindowHandledWhatWasPostedBeforeIt) {
  constexpr UINT kWork = WM_USER + 1;
  constexpr UINT kMarker = WM_USER + 2;
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE reached = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(gate, nullptr);
  ASSERT_NE(reached, nullptr);
  std::atomic<int> handled{0};
  uitest::Handler handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == kWork) {
      if (wParam == 0) WaitForSingleObject(gate, INFINITE);
      ++handled;
      return 0;
    }
    if (message == kMarker) {
      SetEvent(reinterpret_cast<HANDLE>(lParam));
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window = nullptr;
  uitest::UiThread ui([&] { window = uitest::MakeWindow(&handler); });
  ASSERT_NE(window, nullptr);
  Start([&] {
    if (!PostMessageW(window, kMarker, 0, reinterpret_cast<LPARAM>(reached))) throw std::runtime_error("gone");
    WaitForSingleObject(reached, INFINITE);
  });

  constexpr int kPosted = 20;
  for (int i = 0; i < kPosted; ++i) ASSERT_TRUE(PostMessageW(window, kWork, static_cast<WPARAM>(i), 0));
  std::string answer;
  std::thread asker([&] { answer = AskClockControl(SocketPath(), "settle"); });
  SetEvent(gate);
  asker.join();
  EXPECT_EQ(answer, "ok 0");
  EXPECT_EQ(handled.load(), kPosted);

  ui.Stop();
  // The window has gone: the settle function fails, and the answer says so.
  EXPECT_EQ(Ask("settle").rfind("error ", 0), 0u);
  EXPECT_EQ(Ask("tick"), "ok 0");
  CloseHandle(gate);
  CloseHandle(reached);
}

// ---- where the socket is made ----------------------------------------------------------

class ClockControlPlaces : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) oldRuntime_ = old;
    ASSERT_EQ(::setenv("XDG_RUNTIME_DIR", runtime_.string().c_str(), 1), 0);
  }
  void TearDown() override {
    if (oldRuntime_) {
      ::setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }
  static mode_t Mode(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
  }

  testing_support::TempFolder runtime_{"clock-runtime"};
  testing_support::TempFolder folder_{"clock-places"};
  platform::VirtualClock clock_{SYSTEMTIME{2026, 3, 0, 1, 12, 0, 0, 0}};
  std::optional<std::string> oldRuntime_;
};

TEST_F(ClockControlPlaces, WithoutAPathTheSocketIsThePrivateRuntimeFolders) {
  ASSERT_EQ(::chmod(runtime_.string().c_str(), 0700), 0);
  std::string path;
  {
    auto control = StartClockControl(clock_, "", nullptr);
    ASSERT_NE(control, nullptr);
    path = control->path();
    EXPECT_EQ(path, (runtime_ / "tirvane-clock" / std::to_string(::getpid())).string());
    EXPECT_EQ(Mode((runtime_ / "tirvane-clock").string()), S_IFDIR | 0700);
    EXPECT_EQ(Mode(path), S_IFSOCK | 0600);
    EXPECT_EQ(AskClockControl(path, "advance 40"), "ok 40");
  }
  EXPECT_EQ(Mode(path), 0u) << "the socket goes with its owner";
  std::string whyNot;
  EXPECT_EQ(AskClockControl(path, "tick", &whyNot), "");
  EXPECT_NE(whyNot, "");
}

TEST_F(ClockControlPlaces, AGivenPathIsTakenOnlyWhenNothingButADeadSocketIsThere) {
  const std::string file = (folder_ / "file").string();
  std::ofstream(file) << "keep me";
  const std::string live = (folder_ / "live").string();
  auto first = StartClockControl(clock_, live, nullptr);
  ASSERT_NE(first, nullptr);
  // A socket left by a process that died: bound, never unlinked.
  const std::string dead = (folder_ / "dead").string();
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, dead.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_EQ(::mkdir((folder_ / "folder").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(live.c_str(), (folder_ / "link").c_str()), 0);

  struct Row {
    std::string path;
    bool taken;
  };
  const Row rows[] = {
      {file, false},
      {live, false},
      {(folder_ / "folder").string(), false},
      {(folder_ / "link").string(), false},
      {"", true},  // the runtime folder's, for comparison
      {dead, true},
      {(folder_ / "new").string(), true},
      {(folder_ / std::string(200, 'x')).string(), false},  // longer than a socket address holds
  };
  ASSERT_EQ(::chmod(runtime_.string().c_str(), 0700), 0);
  for (const Row& row : rows) {
    std::string whyNot;
    auto control = StartClockControl(clock_, row.path, nullptr, &whyNot);
    EXPECT_EQ(control != nullptr, row.taken) << row.path << ": " << whyNot;
    if (control != nullptr) {
      EXPECT_EQ(AskClockControl(control->path(), "tick"), "ok 0");
    } else {
      EXPECT_NE(whyNot, "") << row.path;
    }
  }
  std::ifstream kept(file);
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "keep me");
  EXPECT_EQ(AskClockControl(live, "advance 3"), "ok 3") << "the first server still has its socket";
}

}  // namespace
