// Tirvane2: the user program, started from a terminal.
//
//   Tirvane2 [--root DEVICE_ROOT] [--clock real|virtual] [--clock-control SOCKET]
//
// The device root is --root, else TIRVANE_ROOT; without either the program
// says so and ends with 2 (as for any argument it does not know). The screen
// is drawn on standard output and the keys are read from standard input
// (platform/ui/terminal.h); Ctrl+C, Ctrl+D or the end of the input end the
// program as Exit does, without its question.
//
// The screen reader is loaded as the phone's reader host would have it
// loaded: its speech library from the folder its CorePath names. A reader
// that cannot be loaded is said on standard error, and the program goes on
// without speech.
//
// With --clock virtual, everything timed runs on a virtual clock that starts
// at the current time and moves only when told to: through the clock's
// control socket (platform/os/clock_control.h), at SOCKET when
// --clock-control names it, else "tirvane-clock/<process id>" in the user's
// runtime folder. Its "settle" answers once the program's user-interface
// thread has handled everything queued to it before the request. A program
// on the real clock has no such socket, and --clock-control without
// --clock virtual is a wrong command line.
//
// With TIRVANE_EXIT_CHECK set, the program says on standard error, as it
// ends, how many COM objects are still alive and which descriptors it
// opened and left open ("Tirvane2: at exit: ..."), for the tests.
//
// Exit status: 0 when the program ran and ended (or start-up ended as it
// decides), 1 when another instance runs (it was brought to the front), 2
// for a wrong command line, 3 when the command listener cannot be made, 4
// when start-up failed on an error of its own (said on standard error).
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <string>

#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/Tirvane2.h"
#include "platform/com/runtime.h"
#include "platform/os/clock.h"
#include "platform/os/clock_control.h"
#include "platform/os/debug.h"
#include "platform/os/device.h"
#include "platform/os/text.h"
#include "platform/ui/terminal.h"
#include "platform/ui/window.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 4;

void Say(const std::string& line) { std::fprintf(stderr, "Tirvane2: %s\n", line.c_str()); }

// Debug output, when TIRVANE_DEBUG_OUTPUT asks for it, on standard error a
// line each: the program's own lines come without an end of line.
void WriteDebugLine(const std::u16string& text) {
  std::string line = platform::Utf16ToUtf8(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Says why start-up failed on an error of its own (called in a handler);
// the exit status for it.
int SayFailure() noexcept {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      Say("start-up failed: memory ran out");
    } catch (const std::exception& error) {
      Say(std::string("start-up failed: ") + error.what());
    } catch (...) {
      Say("start-up failed on an unknown error");
    }
  } catch (...) {
    // No memory left to say it: the status says it.
  }
  return kExitFailed;
}

int Usage(const std::string& why) {
  Say(why);
  std::fprintf(stderr, "usage: Tirvane2 [--root DEVICE_ROOT] [--clock real|virtual] [--clock-control SOCKET]\n");
  return kExitUsage;
}

// The process's open descriptors.
std::set<int> OpenDescriptors() {
  std::set<int> open;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return open;
  const int own = ::dirfd(folder);
  while (const dirent* entry = ::readdir(folder)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0' && fd != own) open.insert(static_cast<int>(fd));
  }
  ::closedir(folder);
  return open;
}

std::string DescriptorTarget(int fd) {
  char target[512] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string("?");
}

// Loads the screen reader's speech library from its folder and starts it.
// The library stays loaded for the life of the process, as the reader's
// windows and threads need it.
void LoadScreenReader() {
  std::u16string library;
  if (!shell::GetScreenReaderCorePath(u"orlavox.dll.so", library)) {
    Say("the screen reader is not installed (its CorePath is not in the registry); the program will not speak");
    return;
  }
  const std::string path = platform::HostPath(library);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    Say("the screen reader cannot be loaded from " + path + ": " + (why != nullptr ? why : "unknown error") +
        "; the program will not speak");
    return;
  }
  auto start = reinterpret_cast<int (*)()>(::dlsym(handle, "WaitForOLVStart"));
  if (start == nullptr || start() != 1) {
    Say("the screen reader in " + path + " does not start; the program will not speak");
  }
}

// The clock control's "settle" for this program: a hidden window of the
// user-interface thread, made before anything else of the program's, so
// that it is there from the start of start-up to its end. Settle posts a
// marker to it behind everything queued and waits until its procedure has
// run, which every message loop of the thread (the splash's, the main
// window's, a dialog's or message box's) brings about. Close, on the
// user-interface thread as the program ends, lets a settle still waiting
// return (as a failure, which the control answers as an error), so that
// the control's thread never waits for a thread that has stopped looking
// at its queue.
class SettleWindow {
 public:
  ~SettleWindow() { Close(); }

  bool Create() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &SettleWindow::Procedure;
    wc.lpszClassName = kClass;
    if (RegisterClassW(&wc) == 0) return false;
    window_ = CreateWindowExW(0, kClass, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window_ == nullptr) return false;
    state_->Attach(window_);
    return true;
  }

  void Close() {
    if (window_ == nullptr) return;
    state_->Close();
    DestroyWindow(window_);
    UnregisterClassW(kClass, nullptr);
    window_ = nullptr;
  }

  // The control's settle function; it holds the shared state, so it may
  // outlive this window.
  std::function<void()> Function() const {
    return [state = state_] { state->Settle(); };
  }

 private:
  static constexpr char16_t kClass[] = u"TirvaneClockSettle";
  static constexpr UINT kMarker = WM_APP + 0x51;

  // Markers are numbered; the procedure records the newest handled.
  class State {
   public:
    void Attach(HWND window) {
      std::lock_guard<std::mutex> hold(lock_);
      window_ = window;
    }
    void Close() {
      std::lock_guard<std::mutex> hold(lock_);
      closed_ = true;
      changed_.notify_all();
    }
    void Settle() {
      std::unique_lock<std::mutex> hold(lock_);
      if (closed_ || window_ == nullptr) throw std::runtime_error("the program is not running its windows");
      const std::uint64_t marker = ++posted_;
      if (!PostMessageW(window_, kMarker, static_cast<WPARAM>(marker), 0))
        throw std::runtime_error("the user-interface thread's queue is gone");
      changed_.wait(hold, [&] { return handled_ >= marker || closed_; });
      if (handled_ < marker) throw std::runtime_error("the program ended before it settled");
    }
    void Handled(std::uint64_t marker) {
      std::lock_guard<std::mutex> hold(lock_);
      if (marker > handled_) handled_ = marker;
      changed_.notify_all();
    }

   private:
    std::mutex lock_;
    std::condition_variable changed_;
    HWND window_ = nullptr;
    bool closed_ = false;
    std::uint64_t posted_ = 0;
    std::uint64_t handled_ = 0;
  };

  // The one window of the class serves the one state of the process.
  static std::shared_ptr<State>& Current() {
    static std::shared_ptr<State> current = std::make_shared<State>();
    return current;
  }

  static LRESULT Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kMarker) {
      Current()->Handled(static_cast<std::uint64_t>(wParam));
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  std::shared_ptr<State> state_ = Current();
  HWND window_ = nullptr;
};

int Run(int argc, char** argv) {
  std::string root;
  bool virtualClock = false;
  std::string controlPath;
  bool controlGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (argument == "--clock" && i + 1 < argc) {
      const std::string clock = argv[++i];
      if (clock != "virtual" && clock != "real") return Usage("unknown clock \"" + clock + "\"");
      virtualClock = clock == "virtual";
    } else if (argument == "--clock-control" && i + 1 < argc) {
      controlPath = argv[++i];
      controlGiven = true;
      if (controlPath.empty()) return Usage("an empty --clock-control");
    } else {
      return Usage("unknown argument \"" + argument + "\"");
    }
  }
  if (controlGiven && !virtualClock) return Usage("--clock-control is for --clock virtual only");
  if (root.empty()) {
    const char* fromEnvironment = std::getenv("TIRVANE_ROOT");
    if (fromEnvironment == nullptr || *fromEnvironment == '\0')
      return Usage("no device root: give --root DEVICE_ROOT or set TIRVANE_ROOT");
    root = fromEnvironment;
  }

  // The program's clock, before anything reads time.
  std::unique_ptr<platform::VirtualClock> clock;
  struct ClockScope {
    ~ClockScope() { platform::SetClock(nullptr); }
  } clockScope;
  // The control, then its settle window, which goes first: a settle still
  // waiting is let go before the control's thread is stopped.
  std::unique_ptr<platform::ClockControl> control;
  SettleWindow settle;
  if (virtualClock) {
    clock = std::make_unique<platform::VirtualClock>(platform::RealClock().SystemTime());
    platform::SetClock(clock.get());
    if (!settle.Create()) {
      Say("cannot start: the clock control's window cannot be made");
      return kExitFailed;
    }
    std::string whyNot;
    control = platform::StartClockControl(*clock, controlPath, settle.Function(), &whyNot);
    if (control == nullptr) {
      Say("cannot start: the clock cannot be controlled from outside: " + whyNot);
      return kExitFailed;
    }
  }
  platform::SetDeviceRoot(root);
  const char* debugOutput = std::getenv("TIRVANE_DEBUG_OUTPUT");
  if (debugOutput != nullptr && *debugOutput != '\0') platform::SetDebugOutputSink(WriteDebugLine);

  const bool exitCheck = std::getenv("TIRVANE_EXIT_CHECK") != nullptr;
  std::set<int> openBefore;
  platform::ui::TerminalFrontEnd terminal;
  const DWORD uiThread = GetCurrentThreadId();
  int status = kExitFailed;
  try {
    status = shell::WinMain([&] {
      LoadScreenReader();
      if (exitCheck) openBefore = OpenDescriptors();
      platform::ui::TerminalOptions options;
      options.onQuit = [uiThread] {
        shell::QuitRequested().store(true);
        PostThreadMessageW(uiThread, WM_QUIT, 0, 0);
      };
      if (!terminal.Start(std::move(options))) Say("the terminal cannot be used: the program runs without its screen");
    });
  } catch (...) {
    // What start-up made is released as the error leaves it; what is left
    // is checked below as after any other end.
    status = SayFailure();
  }
  // The control goes once the program has ended, before the exit check
  // looks for descriptors left open.
  settle.Close();
  control.reset();
  terminal.Stop();
  if (exitCheck) {
    std::string left;
    for (const int fd : OpenDescriptors())
      if (openBefore.count(fd) == 0) left += " " + std::to_string(fd) + "=" + DescriptorTarget(fd);
    std::fprintf(stderr, "Tirvane2: at exit: %ld live COM objects; descriptors left open:%s\n", com::LiveObjectCount(),
                 left.empty() ? " none" : left.c_str());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (...) {
    return SayFailure();
  }
}
