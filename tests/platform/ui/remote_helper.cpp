// The other process of the tests of windows across processes.
//
//   remote_helper serve <title>
//     listens, makes a window of the tests' class with that title, writes
//     "ready" and runs its messages until the window is closed. Before the
//     tests' registered messages it registers others of its own, so that the
//     same name has a different id here than in the test.
//   remote_helper second-user <home>
//     becomes the user 65533 (it is started as root) with <home> as its home
//     folder and no XDG_RUNTIME_DIR, as over a plain remote login, then writes
//     what still works for it: "event=<0|1>" for a named event made and set
//     from a second process of its own, "listen=<0|1>" for listening to other
//     processes, "found=<0|1>" for the window of a "serve" helper it started.
//   remote_helper intruder <socket path>
//     becomes the user "nobody" (it is started as root), then writes what it
//     could reach: "find=<0|1>" for FindWindowW of the helper's window, and
//     "connect=<errno or 0> reply=<bytes>" for a well-formed find request
//     sent straight to the socket.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/event.h"
#include "platform/os/named.h"
#include "platform/os/text.h"
#include "platform/ui/remote.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/remote_test_wire.h"

extern char** environ;

namespace {

UINT g_command = 0;
UINT g_pingBack = 0;
UINT g_padding[3] = {};
long g_postedCount = 0;
LPARAM g_postedLast = 0;
bool g_postedOutOfOrder = false;  // a kPosted whose lParam was not the count so far plus one

LRESULT HelperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COPYDATA) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (wParam != 0) return -1;  // no window of the sender's means anything here
    return static_cast<LRESULT>(remotetest::Fnv(static_cast<const std::uint8_t*>(copy->lpData), copy->cbData) ^
                                static_cast<std::uint32_t>(copy->dwData));
  }
  if (message == g_command) return static_cast<LRESULT>(wParam) * 2 + 1;
  for (UINT padding : g_padding) {
    if (message == padding) return remotetest::kPaddingAnswer;
  }
  if (message == g_pingBack) {
    // Back to the test's window, while the test still waits for this answer.
    HWND test = FindWindowW(remotetest::kClass, remotetest::kTestTitle);
    if (test == nullptr) return -1;
    return SendMessageW(test, remotetest::kPingBack, wParam, 0) + 1;
  }
  switch (message) {
    case remotetest::kPosted:
      if (lParam != g_postedCount + 1) g_postedOutOfOrder = true;
      ++g_postedCount;
      g_postedLast = lParam;
      return 0;
    case remotetest::kPostedCount:
      return g_postedCount;
    case remotetest::kPostedLast:
      return g_postedOutOfOrder ? -1 : g_postedLast;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

int Serve(const std::string& title) {
  g_padding[0] = RegisterWindowMessageW(u"RemoteHelper.Padding1");
  g_padding[1] = RegisterWindowMessageW(u"RemoteHelper.Padding2");
  g_padding[2] = RegisterWindowMessageW(u"RemoteHelper.Padding3");
  g_command = RegisterWindowMessageW(remotetest::kCommandMessage);
  g_pingBack = RegisterWindowMessageW(remotetest::kPingBackMessage);
  WNDCLASSW wc{};
  wc.lpfnWndProc = HelperProc;
  wc.lpszClassName = remotetest::kClass;
  if (RegisterClassW(&wc) == 0 || !platform::ui::ListenToOtherProcesses()) return 2;
  const std::u16string caption = platform::Utf8ToUtf16(title);
  if (CreateWindowExW(0, remotetest::kClass, caption.c_str(), 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr) ==
      nullptr) {
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

// Starts "remote_helper serve <title>" as the calling user: its id once it
// says it is ready, else -1.
pid_t StartServing(const char* self, const char* title) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(self), const_cast<char*>("serve"), const_cast<char*>(title), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, self, &actions, nullptr, argv, environ) != 0) pid = -1;
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string line;
  char c = 0;
  while (pid > 0 && line.size() < 16 && ::read(out[0], &c, 1) == 1) {
    line.push_back(c);
    if (c == '\n') break;
  }
  ::close(out[0]);
  if (line == "ready\n") return pid;
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return -1;
}

int SecondUser(const char* self, const std::string& home) {
  constexpr uid_t kSecond = 65533;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kSecond) != 0 || ::setuid(kSecond) != 0) {
    std::printf("nosetuid\n");
    return 3;
  }
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("TMPDIR");
  ::setenv("HOME", home.c_str(), 1);

  // A named event, set by a second process of the user.
  bool evented = false;
  if (HANDLE event = CreateEventW(nullptr, TRUE, FALSE, u"RemoteHelper.SecondUser")) {
    const pid_t child = ::fork();
    if (child == 0) {
      HANDLE opened = OpenEventW(EVENT_MODIFY_STATE, FALSE, u"RemoteHelper.SecondUser");
      ::_exit(opened != nullptr && SetEvent(opened) ? 0 : 1);
    }
    int status = -1;
    if (child > 0) ::waitpid(child, &status, 0);
    evented = child > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
    CloseHandle(event);
  }
  const bool listening = platform::ui::ListenToOtherProcesses();
  bool found = false;
  const pid_t server = StartServing(self, "Second user's side");
  if (server > 0) {
    found = FindWindowW(remotetest::kClass, u"Second user's side") != nullptr;
    ::kill(server, SIGKILL);
    ::waitpid(server, nullptr, 0);
  }
  std::printf("event=%d listen=%d found=%d\n", evented ? 1 : 0, listening ? 1 : 0, found ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

int Intrude(const std::string& socketPath) {
  constexpr uid_t kNobody = 65534;
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
    std::printf("nosetuid\n");
    return 3;
  }
  const bool found = FindWindowW(remotetest::kClass, remotetest::kHelperTitle) != nullptr;
  int error = 0;
  const auto reply =
      remotetest::Exchange(socketPath, remotetest::FindRequest(remotetest::kClass, remotetest::kHelperTitle), &error);
  std::printf("find=%d connect=%d reply=%zu\n", found ? 1 : 0, error, reply.size());
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return Serve(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "second-user") == 0) {
    // Without the leak check at exit, as for the intruder.
    const int status = SecondUser(argv[0], argv[2]);
    ::_exit(status);
  }
  if (argc == 3 && std::strcmp(argv[1], "intruder") == 0) {
    // Without the leak check at exit, which cannot stop the world of a
    // process that changed its user.
    const int status = Intrude(argv[2]);
    ::_exit(status);
  }
  std::fprintf(stderr, "usage: remote_helper serve <title> | second-user <home> | intruder <socket path>\n");
  return 64;
}
