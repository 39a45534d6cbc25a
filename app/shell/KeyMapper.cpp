// Key presses into key actions, by key and press length.
#include "app/shell/KeyMapper.h"

#include <atomic>
#include <cstdint>

#include "platform/os/clock.h"
#include "platform/os/module.h"

namespace shell {

namespace {

constexpr LPARAM kRepeatBit = LPARAM{1} << 30;
constexpr UINT kShellKeyMapFlags = 0x100;
// How long after a popup menu closed an Escape release still belongs to it.
constexpr DWORD kPopupEscapeMs = 500;

// The popup-closed tick, with bit 32 set once a popup has closed: one word,
// so a reader never sees a tick without its flag.
std::atomic<std::uint64_t> g_popupClosed{0};
constexpr std::uint64_t kPopupClosedSet = std::uint64_t{1} << 32;

// The keys the keypad gives as they are; every other key may be a letter of
// a keyboard that the shell maps to the keypad.
bool IsDirectKey(UINT key) {
  if (key >= '0' && key <= '9') return true;
  if (key >= VK_LEFT && key <= VK_DOWN) return true;
  if (key >= 0x70 && key <= 0x73) return true;
  if (key >= 0x75 && key <= 0x79) return true;
  switch (key) {
    case VK_RETURN:
    case VK_ESCAPE:
    case 0x5B:
    case 0x80:
    case 0x81:
      return true;
    default:
      return false;
  }
}

// The shell's mapping, bound once. The library is kept loaded with it until
// the process exits: the function is called for as long as the process runs.
struct ShellKeyMap {
  ShellKeyMap() : library(LoadLibraryW(kShellLibraryPath)) {
    if (library == nullptr) return;
    proc = reinterpret_cast<ShellKeyMapProc>(GetProcAddress(library.get(), kShellKeyMapExport));
    if (proc == nullptr) library.reset();
  }
  platform::ModuleOwner library;
  ShellKeyMapProc proc = nullptr;
};

}  // namespace

bool IsKeyMessage(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_HOTKEY:
      return true;
    default:
      return false;
  }
}

ShellKeyMapProc GetShellKeyMapProc() {
  static const ShellKeyMap map;
  return map.proc;
}

UINT NormalizeKeyCode(UINT key) {
  if (IsDirectKey(key)) return key;
  ShellKeyMapProc map = GetShellKeyMapProc();
  if (map == nullptr) return key;
  const UINT upper = key >= 'a' && key <= 'z' ? key - ('a' - 'A') : key;
  UINT mapped = 0;
  return map(kShellKeyMapFlags, upper, &mapped) != FALSE ? mapped : key;
}

void SetPopupClosedTick(DWORD dwTick) { g_popupClosed.store(kPopupClosedSet | dwTick, std::memory_order_relaxed); }

bool GetPopupClosedTick(DWORD* pdwTick) {
  const std::uint64_t value = g_popupClosed.load(std::memory_order_relaxed);
  if ((value & kPopupClosedSet) == 0) return false;
  if (pdwTick != nullptr) *pdwTick = static_cast<DWORD>(value);
  return true;
}

DWORD CKeyMapper::FindAction(DWORD dwKey, DWORD dwPressMs) {
  for (const KeyMapRow& row : kKeyMapTable) {
    if (row.dwKey == dwKey && row.dwMinPressMs <= dwPressMs && dwPressMs < row.dwMaxPressMs) return row.dwAction;
  }
  return 0;
}

DWORD CKeyMapper::MapKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return MapKey(hWnd, message, wParam, lParam, static_cast<DWORD>(GetMessageTime()));
}

DWORD CKeyMapper::MapKey(HWND /*hWnd*/, UINT message, WPARAM wParam, LPARAM lParam, DWORD dwMessageTime) {
  if (!IsKeyMessage(message)) return 0;
  const DWORD key = NormalizeKeyCode(static_cast<UINT>(wParam));
  if (message == WM_KEYDOWN) {
    if (key < 32 || (lParam & kRepeatBit) != 0) return 0;
    m_dwLastKey = key;
    m_dwLastKeyTime = dwMessageTime;
    return 0;
  }
  if (message != WM_KEYUP) return 0;
  if (key == VK_ESCAPE) {
    // Escape is never recorded (its code is below 32); its release alone
    // goes back, unless it closed a menu a moment ago. Both ticks are the
    // clock's, as the menus store theirs.
    m_dwLastKey = 0;
    DWORD closed = 0;
    if (GetPopupClosedTick(&closed) && GetTickCount() - closed <= kPopupEscapeMs) return 0;
    return kKeyActionBack;
  }
  if (key != m_dwLastKey || m_dwLastKey == 0) return 0;
  m_dwLastKey = 0;
  // A key-up timed before its key-down (a clock that went back) wraps to a
  // length beyond every row.
  return FindAction(key, dwMessageTime - m_dwLastKeyTime);
}

}  // namespace shell
