// Windows for the shell's list and dialog tests: a device root and a
// virtual clock of the test's own, keys pressed and the queue run until it
// is empty (through the dialog keyboard, as a dialog's loop does), the
// screen as the terminal draws it and the screen listener's texts as the
// reader hears them.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/screen.h"
#include "platform/ui/terminal.h"
#include "tests/app/shell/shell_registry.h"

namespace shell_test {

inline std::string U8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Hears the screen listener's texts for as long as it lives.
class Heard {
 public:
  Heard() {
    token_ = platform::ui::AddScreenListener([this](platform::ui::ScreenEvent event, HWND, const std::u16string& text) {
      using platform::ui::ScreenEvent;
      const char* name = event == ScreenEvent::kFocusChanged       ? "focus"
                         : event == ScreenEvent::kSelectionChanged ? "selection"
                         : event == ScreenEvent::kDialogShown      ? "dialog"
                         : event == ScreenEvent::kClosed           ? "closed"
                         : event == ScreenEvent::kTyped            ? "typed"
                                                                   : "other";
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(std::string(name) + ": " + U8(text));
    });
  }
  ~Heard() { platform::ui::RemoveScreenListener(token_); }
  Heard(const Heard&) = delete;
  Heard& operator=(const Heard&) = delete;
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
  int token_ = 0;
};

// Handles what the queue holds now, the dialog keyboard first.
inline void PumpMessages() {
  MSG message;
  for (int i = 0; i < 1000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    HWND top = message.hwnd;
    while (top != nullptr && GetParent(top) != nullptr) top = GetParent(top);
    if (top != nullptr && IsDialogMessageW(top, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// A short press of `key` on the focused window, the queue handled after it.
inline void PressKey(WPARAM key) {
  platform::ui::InjectKey(nullptr, static_cast<UINT>(key), true);
  platform::ui::InjectKey(nullptr, static_cast<UINT>(key), false);
  PumpMessages();
}

class WindowTest : public DeviceRootTest {
 protected:
  WindowTest() { platform::SetClock(&clock_); }
  ~WindowTest() override { platform::SetClock(nullptr); }

  static void Pump() { PumpMessages(); }
  // A short press of `key` on the focused window.
  static void Press(WPARAM key) { PressKey(key); }
  // Keys written as text: digits, 'U' 'D' 'L' 'R' for the arrows, 'E' Enter,
  // 'B' Back (Escape).
  static void Keys(std::string_view keys) {
    for (char key : keys) {
      switch (key) {
        case 'U': Press(VK_UP); break;
        case 'D': Press(VK_DOWN); break;
        case 'L': Press(VK_LEFT); break;
        case 'R': Press(VK_RIGHT); break;
        case 'E': Press(VK_RETURN); break;
        case 'B': Press(VK_ESCAPE); break;
        default: Press(static_cast<WPARAM>(key)); break;
      }
    }
  }
  void Wait(DWORD ms) {
    clock_.Advance(ms);
    Pump();
  }

  // The control `id` of what is on the screen now.
  static platform::ui::ScreenControl Control(int id) {
    const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
    for (const auto& control : screen.controls)
      if (control.id == id) return control;
    return {};
  }
  // The rows an owner-drawn list shows, as drawn.
  static std::vector<std::string> DrawnRows(int id) {
    std::vector<std::string> rows;
    for (const auto& row : Control(id).drawnRows)
      if (!row.empty()) rows.push_back(U8(row));
    return rows;
  }
  static std::vector<std::string> Rendered() { return platform::ui::RenderScreen(platform::ui::SnapshotScreen(), 40, 16); }

  platform::VirtualClock clock_{SYSTEMTIME{2026, 5, 0, 4, 9, 0, 0, 0}};
};

}  // namespace shell_test
