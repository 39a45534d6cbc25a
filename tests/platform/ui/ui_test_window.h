// Shared pieces of the window system's tests: a window class whose procedure
// hands every message to a handler the test gives at creation, and a thread
// that owns windows and runs a message loop until it is told to quit.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <utility>

#include "platform/ui/window.h"

namespace uitest {

// Only a hung test reaches this.
inline constexpr auto kHung = std::chrono::minutes(1);

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// Handlers give DefWindowProcW what they do not handle.
inline LRESULT HandlerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (handler != nullptr && *handler) return (*handler)(hwnd, message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

inline LPCWSTR TestClass() {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = HandlerProc;
    wc.lpszClassName = u"UiTestWindow";
    return RegisterClassW(&wc);
  }();
  EXPECT_NE(atom, 0);
  return u"UiTestWindow";
}

// A top-level window (or a child with `id` when `parent` is given) whose
// messages go to `handler`, which must outlive it.
inline HWND MakeWindow(Handler* handler, HWND parent = nullptr, int id = 0, LPCWSTR text = nullptr) {
  return CreateWindowExW(0, TestClass(), text, parent != nullptr ? WS_CHILD : 0, 0, 0, 100, 100, parent,
                         reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)), nullptr, handler);
}

// A thread that runs `setup` (which makes its windows), then a message loop
// until WM_QUIT; the destructor posts WM_QUIT and waits for it.
class UiThread {
 public:
  explicit UiThread(std::function<void()> setup) {
    std::promise<DWORD> started;
    std::future<DWORD> id = started.get_future();
    thread_ = std::thread([setup = std::move(setup), &started] {
      setup();
      started.set_value(GetCurrentThreadId());
      MSG message{};
      while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
    });
    if (id.wait_for(kHung) == std::future_status::ready) id_ = id.get();
  }
  ~UiThread() { Stop(); }
  UiThread(const UiThread&) = delete;
  UiThread& operator=(const UiThread&) = delete;

  DWORD id() const { return id_; }
  void Stop() {
    if (!thread_.joinable()) return;
    PostThreadMessageW(id_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  DWORD id_ = 0;
  std::thread thread_;
};

}  // namespace uitest
