// The splash window shown while the program starts: a window of its own
// class in the middle of the screen, destroyed by the start-up once the
// program is ready (or earlier, when it must ask the user something).
#pragma once

#include "platform/os/module.h"
#include "platform/ui/window.h"

namespace shell {

inline constexpr char16_t kSplashWindowClass[] = u"TirvaneSplashWnd";
inline constexpr char16_t kSplashWindowTitle[] = u"Tirvane";
inline constexpr DWORD kSplashWindowExStyle = 0x20000;

// Registers the class (once) and makes the window, visible; null when it
// cannot be made. The caller destroys it with DestroyWindow.
//
// The headless window system draws no pictures, so the window carries no
// picture and has no size; a screen reader finds it by its title.
HWND CreateSplashWindow(HINSTANCE hInstance);
// Leaves every message to the default procedure: there is nothing to paint.
LRESULT SplashWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

}  // namespace shell
