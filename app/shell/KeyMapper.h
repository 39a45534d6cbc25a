// The key mapper: key presses on the main window become key actions by key
// and press length. A short press (under half a second) and a long one (half
// a second to three seconds) of the same key are different actions, so the
// twelve keys of the keypad and the arrows carry the program's commands
// without a menu. The actions themselves belong to the main dialog.
//
// The length of a press is the difference of its key-up and key-down
// messages' own times (GetMessageTime), which the keypad, the terminal front
// end and InjectKey set: a press is as long as the user held the key, however
// long the messages waited in the queue.
//
// Everything here runs on the user-interface thread, except the popup-closed
// tick, which any thread may set and read.
#pragma once

#include <array>

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace shell {

// One row of the key table: `dwAction` when the key `dwKey` was held at least
// `dwMinPressMs` and less than `dwMaxPressMs` milliseconds.
struct KeyMapRow {
  DWORD dwAction;
  DWORD dwKey;
  DWORD dwMinPressMs;
  DWORD dwMaxPressMs;
};

// The keypad's '#' key.
inline constexpr DWORD kKeyPound = 0x78;

// The key action of Escape (Back) released away from a popup menu.
inline constexpr DWORD kKeyActionBack = 8;

// The key table, searched first row first. A press of exactly 500 ms, or of
// 3000 ms or more, is in no row: it is taken for neither a short nor a long
// press and does nothing.
// clang-format off
inline constexpr std::array<KeyMapRow, 28> kKeyMapTable = {{
    {16, '1', 0, 500},
    {17, '1', 501, 3000},
    {27, '2', 0, 500},
    {23, '2', 501, 3000},
    {21, '3', 0, 500},
    {28, '3', 501, 3000},
    {19, '4', 0, 500},
    {20, '4', 501, 3000},
    {13, '5', 0, 500},
    {9, '5', 501, 3000},
    {22, '6', 0, 500},
    {14, '6', 501, 3000},
    {5, '7', 0, 500},
    {15, '7', 501, 3000},
    {18, '8', 0, 500},
    {26, '8', 501, 3000},
    {10, '9', 0, 500},
    {11, '9', 501, 3000},
    {24, '0', 0, 500},
    {25, '0', 501, 3000},
    {1, VK_UP, 501, 3000},
    {2, VK_LEFT, 501, 3000},
    {3, VK_RIGHT, 501, 3000},
    {4, VK_DOWN, 501, 3000},
    {6, VK_RIGHT, 0, 500},
    {7, VK_LEFT, 0, 500},
    {12, kKeyPound, 0, 500},
    {29, kKeyPound, 501, 3000},
}};
// clang-format on

// True for WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP and WM_HOTKEY.
bool IsKeyMessage(UINT message);

// The key code the table is searched with. The keypad's own keys (digits,
// arrows, Enter, Escape, the home key, the soft keys and call keys F1..F4,
// F6..F10 and 0x80, 0x81) stand as they are; any other key goes through the
// shell's key mapping (upper-cased first) when the device's shell library
// gives it, and otherwise stands as it is.
UINT NormalizeKeyCode(UINT key);

// The shell's key mapping: maps `key` under `flags` into `*pOut`, nonzero
// when it did. The phone's shell library exports it only by ordinal; the
// platform's libraries export by name, so a shell library on the device
// (\Windows\aygshell.dll) gives it under kShellKeyMapExport.
using ShellKeyMapProc = BOOL (*)(UINT flags, UINT key, UINT* pOut);
inline constexpr char kShellKeyMapExport[] = "ShellKeyMapping";
inline constexpr char16_t kShellLibraryPath[] = u"\\Windows\\aygshell.dll";
// The mapping, bound on the first call and kept for the life of the process
// (the library stays loaded); null when the device's shell has none.
ShellKeyMapProc GetShellKeyMapProc();

// The tick count (GetTickCount) at which the last popup menu or menu bar
// closed; the popup menus set it as they close.
void SetPopupClosedTick(DWORD dwTick);
// False, and *pdwTick untouched, while no popup has closed yet.
bool GetPopupClosedTick(DWORD* pdwTick);

class CKeyMapper {
 public:
  CKeyMapper() = default;
  CKeyMapper(const CKeyMapper&) = delete;
  CKeyMapper& operator=(const CKeyMapper&) = delete;

  // The key action of a message the main window received, 0 for none, with
  // the message's time taken from GetMessageTime (call it while handling
  // the message taken from the queue).
  DWORD MapKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The same with the key message's time given.
  //  - WM_KEYDOWN of a key code 32 or above, not auto-repeating (bit 30 of
  //    lParam): the key and its time are recorded. 0.
  //  - WM_KEYUP of Escape: the record is cleared; action 8 unless a popup
  //    menu closed 500 ms or less before now (GetTickCount), so the Escape
  //    that closed a menu does not also go back a screen.
  //  - WM_KEYUP of the recorded key: the action of the first row of the
  //    table for this key whose range holds the press length (the key-up's
  //    time minus the key-down's), else 0; the record is cleared.
  //  - WM_KEYUP of another key (pressed in another window): 0, the record
  //    stays.
  //  - Anything else (system keys, hot keys, WM_GETDLGCODE, other
  //    messages): 0.
  DWORD MapKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD dwMessageTime);

  // The key pressed down and not yet released (0 when none), and its
  // key-down time.
  DWORD LastKey() const { return m_dwLastKey; }
  DWORD LastKeyTime() const { return m_dwLastKeyTime; }

  // The action of the first row for `dwKey` holding `dwPressMs`, 0 for none.
  static DWORD FindAction(DWORD dwKey, DWORD dwPressMs);

 private:
  DWORD m_dwLastKey = 0;
  DWORD m_dwLastKeyTime = 0;
};

}  // namespace shell
