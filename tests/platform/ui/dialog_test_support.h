// Shared pieces of the dialog, menu and screen tests: a recorder of the
// screen listener's events (as readable lines, waitable from another
// thread), and a driver that presses keys on the calling thread one step at
// a time, each step once everything posted before it has been handled, so
// that every key goes to the window that has the focus by then, also inside
// the modal loops a key opens.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "tests/platform/ui/ui_test_window.h"

namespace uitest {

inline const char* EventName(platform::ui::ScreenEvent event) {
  using platform::ui::ScreenEvent;
  switch (event) {
    case ScreenEvent::kDialogShown:
      return "dialog";
    case ScreenEvent::kFocusChanged:
      return "focus";
    case ScreenEvent::kSelectionChanged:
      return "selection";
    case ScreenEvent::kMenuShown:
      return "menu";
    case ScreenEvent::kMenuItem:
      return "item";
    case ScreenEvent::kMessageBox:
      return "box";
    case ScreenEvent::kClosed:
      return "closed";
    case ScreenEvent::kTyped:
      return "typed";
    case ScreenEvent::kSoftKeys:
      return "soft keys";
  }
  return "?";
}

inline std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// A dialog procedure that hands every message to the test's handler, given
// as the init parameter.
struct Probe {
  std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> handler;
};

inline INT_PTR ProbeProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
  auto* probe = reinterpret_cast<Probe*>(GetWindowLongPtrW(dialog, DWLP_USER));
  return probe != nullptr && probe->handler ? probe->handler(dialog, message, wParam, lParam) : FALSE;
}

// Listens for as long as it lives; lines read "<event>: <text>".
class Recorder {
 public:
  Recorder() {
    token_ = platform::ui::AddScreenListener([this](platform::ui::ScreenEvent event, HWND, const std::u16string& text) {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(std::string(EventName(event)) + ": " + U8(text));
      changed_.notify_all();
    });
  }
  ~Recorder() { platform::ui::RemoveScreenListener(token_); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  // The lines from `from` on.
  std::vector<std::string> LinesFrom(std::size_t from) {
    std::lock_guard<std::mutex> hold(lock_);
    return from < lines_.size()
               ? std::vector<std::string>(lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.end())
               : std::vector<std::string>();
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
  }
  // Waits (for another thread's window) until a line from `from` on equals
  // `line`; false only when a test hangs.
  bool WaitFor(const std::string& line, std::size_t from = 0) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kHung, [&] {
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i] == line) return true;
      }
      return false;
    });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  int token_ = 0;
};

// A press of a key (down and up) at the focused window, short and now.
inline void Press(UINT vk) {
  const DWORD now = GetTickCount();
  platform::ui::InjectKey(nullptr, vk, true, now);
  platform::ui::InjectKey(nullptr, vk, false, now + 50);
}

// Handles every message waiting for the calling thread.
inline void Drain() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Steps run on the thread that made the driver, in its message loops.
class Driver {
 public:
  Driver() : window_(MakeWindow(&handler_)) {}
  // Leaves the thread's queue empty for the next test: what is left (key-ups
  // and wake-ups for windows that are gone) is handled now.
  ~Driver() {
    DestroyWindow(window_);
    Drain();
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  Driver& Then(std::function<void()> step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  Driver& Keys(std::initializer_list<UINT> keys) {
    for (UINT vk : keys) Then([vk] { Press(vk); });
    return *this;
  }
  Driver& Type(std::u16string_view text) {
    for (char16_t c : text) Then([c] { platform::ui::InjectChar(nullptr, c); });
    return *this;
  }
  // Posts the first step; the caller then runs a loop (a dialog, a menu).
  void Start() { PostMessageW(window_, WM_APP, 0, 0); }
  bool Done() const { return next_ == steps_.size(); }

 private:
  Handler handler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != WM_APP) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (next_ < steps_.size()) {
      auto step = steps_[next_++];
      step();
      PostMessageW(hwnd, WM_APP, 0, 0);
    }
    return 0;
  };
  HWND window_;
  std::vector<std::function<void()>> steps_;
  std::size_t next_ = 0;
};

}  // namespace uitest
