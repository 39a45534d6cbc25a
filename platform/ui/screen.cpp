// The screen as data: what each thread shows (its dialogs, menus and message
// boxes, newest last), the snapshot of the foreground taken on its own
// thread, and the one listener told of changes.
//
// The table of shown windows is shared by all threads behind its own lock,
// since SnapshotScreen looks up another thread's foreground; the lock is
// never held while a window procedure or the listener runs.
#include "platform/ui/screen.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui_internal.h"

namespace {

using platform::ui::ScreenListener;
using platform::ui::detail::Shown;

struct Entry {
  HWND window;
  Shown kind;
};

struct Screen {
  std::mutex lock;
  // Copied out whole under the lock, so a listener added or removed while
  // others are being called changes the next announcement only.
  std::shared_ptr<const std::vector<std::pair<int, ScreenListener>>> listeners;
  int lastToken = 0;
  std::shared_ptr<const platform::ui::ReaderKeyHook> keyHook;
  std::unordered_map<DWORD, std::vector<Entry>> shown;  // by owner thread
};

// Never destroyed, as the window system's own state.
Screen& S() {
  static auto* screen = new Screen;
  return *screen;
}

using Hold = std::lock_guard<std::mutex>;

// The thread's shown windows that are still there, oldest first.
std::vector<Entry> LiveEntries(DWORD thread) {
  std::vector<Entry> entries;
  {
    Hold hold(S().lock);
    auto it = S().shown.find(thread);
    if (it != S().shown.end()) entries = it->second;
  }
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return !IsWindow(e.window); }),
                entries.end());
  return entries;
}

// What a reader says of the calling thread's focus within `window`, read
// from the snapshot's own description of it where it has one.
std::u16string FocusText(HWND window, const platform::ui::ScreenSnapshot& snapshot) {
  HWND focus = GetFocus();
  if (focus == nullptr || focus == window || !IsChild(window, focus)) return {};
  for (const platform::ui::ScreenControl& control : snapshot.controls)
    if (control.window == focus) return platform::ui::detail::ReaderText(focus, control);
  return platform::ui::detail::ReaderText(focus);
}

void Report(const char* what) {
  try {
    OutputDebugStringW(platform::Utf8ToUtf16(std::string("screen listener threw: ") + what).c_str());
  } catch (...) {
    // Nothing more can be said without memory.
  }
}

}  // namespace

namespace platform::ui {

ScreenSnapshot SnapshotScreen() {
  ScreenSnapshot snapshot;
  try {
    HWND focus = FocusedWindow();
    if (focus == nullptr) return snapshot;
    const DWORD thread = GetWindowThreadProcessId(focus, nullptr);
    if (thread == 0) return snapshot;
    const std::vector<Entry> entries = LiveEntries(thread);
    HWND target = entries.empty() ? nullptr : entries.back().window;
    if (target == nullptr) {
      HWND top = detail::TopLevelOf(focus);
      if (detail::IsDialog(top)) {
        target = top;
      } else if (detail::IsOwnControl(focus)) {
        target = focus;
      } else {
        // A window of the program's own: only what any thread may ask.
        snapshot.dialog = top;
        snapshot.title = detail::TextOf(top);
        return snapshot;
      }
    }
    SendMessageW(target, detail::SnapshotMessage(), 0, reinterpret_cast<LPARAM>(&snapshot));
  } catch (const std::bad_alloc&) {
    return ScreenSnapshot();
  }
  return snapshot;
}

int AddScreenListener(ScreenListener listener) {
  if (!listener) return 0;
  try {
    Hold hold(S().lock);
    auto next = S().listeners ? std::make_shared<std::vector<std::pair<int, ScreenListener>>>(*S().listeners)
                              : std::make_shared<std::vector<std::pair<int, ScreenListener>>>();
    const int token = ++S().lastToken;
    next->emplace_back(token, std::move(listener));
    S().listeners = std::move(next);
    return token;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

void SetReaderKeyHook(ReaderKeyHook hook) {
  try {
    auto next = hook ? std::make_shared<const ReaderKeyHook>(std::move(hook)) : nullptr;
    Hold hold(S().lock);
    S().keyHook = std::move(next);
  } catch (const std::bad_alloc&) {
    Hold hold(S().lock);
    S().keyHook = nullptr;
  }
}

void RemoveScreenListener(int token) {
  try {
    Hold hold(S().lock);
    if (S().listeners == nullptr) return;
    auto next = std::make_shared<std::vector<std::pair<int, ScreenListener>>>(*S().listeners);
    std::erase_if(*next, [token](const auto& entry) { return entry.first == token; });
    S().listeners = next->empty() ? nullptr : std::move(next);
  } catch (const std::bad_alloc&) {
    // The listener stays; it is called until memory allows its removal.
  }
}

}  // namespace platform::ui

namespace platform::ui::detail {

void PushShown(HWND window, Shown kind) {
  try {
    Hold hold(S().lock);
    S().shown[GetCurrentThreadId()].push_back(Entry{window, kind});
  } catch (const std::bad_alloc&) {
    // Not shown in snapshots; the window works as before.
  }
}

bool PopShown(HWND window) {
  Hold hold(S().lock);
  for (auto it = S().shown.begin(); it != S().shown.end(); ++it) {
    auto& entries = it->second;
    auto found = std::find_if(entries.begin(), entries.end(), [window](const Entry& e) { return e.window == window; });
    if (found == entries.end()) continue;
    entries.erase(found);
    if (entries.empty()) S().shown.erase(it);
    return true;
  }
  return false;
}

void Announce(ScreenEvent event, HWND window, const std::u16string& text) {
  std::shared_ptr<const std::vector<std::pair<int, ScreenListener>>> listeners;
  {
    Hold hold(S().lock);
    listeners = S().listeners;
  }
  if (listeners == nullptr) return;
  for (const auto& entry : *listeners) {
    try {
      entry.second(event, window, text);
    } catch (const std::exception& e) {
      Report(e.what());
    } catch (...) {
      Report("an exception that is not a std::exception");
    }
  }
}

bool ReaderTakesKey(UINT vk, bool down) {
  std::shared_ptr<const ReaderKeyHook> hook;
  {
    Hold hold(S().lock);
    hook = S().keyHook;
  }
  if (hook == nullptr) return false;
  try {
    return (*hook)(vk, down);
  } catch (const std::exception& e) {
    Report(e.what());
  } catch (...) {
    Report("an exception that is not a std::exception");
  }
  return false;
}

UINT SnapshotMessage() {
  static const UINT message = RegisterWindowMessageW(u"PlatformUiScreenSnapshot");
  return message;
}

void FillSnapshot(ScreenSnapshot& snapshot) {
  const std::vector<Entry> entries = LiveEntries(GetCurrentThreadId());
  if (entries.empty()) {
    HWND focus = GetFocus();
    if (focus != nullptr) {
      FillDialog(TopLevelOf(focus), snapshot);
      snapshot.focusText = FocusText(TopLevelOf(focus), snapshot);
    }
    return;
  }
  const Entry& top = entries.back();
  switch (top.kind) {
    case Shown::kMessageBox:
      FillMessageBox(top.window, snapshot);
      for (const ScreenControl& button : snapshot.controls)
        if (button.focused) snapshot.focusText = u"Button " + button.text;
      return;
    case Shown::kDialog:
      FillDialog(top.window, snapshot);
      snapshot.focusText = FocusText(top.window, snapshot);
      return;
    case Shown::kMenu: {
      // The dialog under the menu, then the menu over it.
      auto dialog =
          std::find_if(entries.rbegin(), entries.rend(), [](const Entry& e) { return e.kind == Shown::kDialog; });
      HWND beneath = dialog != entries.rend() ? dialog->window : nullptr;
      if (beneath == nullptr) {
        HWND owner = MenuOwner(top.window);
        if (owner != nullptr) beneath = TopLevelOf(owner);
      }
      if (beneath != nullptr) FillDialog(beneath, snapshot);
      FillMenu(top.window, snapshot);
      if (snapshot.menuSelected >= 0 && static_cast<std::size_t>(snapshot.menuSelected) < snapshot.menuItems.size()) {
        std::size_t shown = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < snapshot.menuItems.size(); ++i) {
          if (snapshot.menuItems[i].empty()) continue;  // a separator
          if (static_cast<int>(i) == snapshot.menuSelected) at = shown;
          ++shown;
        }
        snapshot.focusText = snapshot.menuItems[static_cast<std::size_t>(snapshot.menuSelected)] + u", " +
                             NumberText(static_cast<long long>(at + 1)) + u" of " +
                             NumberText(static_cast<long long>(shown));
      }
      return;
    }
  }
}

}  // namespace platform::ui::detail
