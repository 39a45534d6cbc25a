// The splash window.
#include "app/shell/SplashWindow.h"

#include "platform/ui/dialog.h"

namespace shell {

LRESULT SplashWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}

HWND CreateSplashWindow(HINSTANCE hInstance) {
  WNDCLASSW windowClass{};
  windowClass.style = 3;  // redrawn whole when resized either way
  windowClass.lpfnWndProc = &SplashWndProc;
  windowClass.hInstance = hInstance;
  windowClass.lpszClassName = kSplashWindowClass;
  // A second registration of the class fails; the first one serves.
  RegisterClassW(&windowClass);
  return CreateWindowExW(kSplashWindowExStyle, kSplashWindowClass, kSplashWindowTitle, WS_VISIBLE, 0, 0, 0, 0,
                         nullptr, nullptr, hInstance, nullptr);
}

}  // namespace shell
