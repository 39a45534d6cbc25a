// The process's one cursor.
#include "platform/ui/cursor.h"

#include <atomic>
#include <cstdint>

namespace {

// The system cursors' handles: addresses of their own, never a window's.
char g_arrowCursor;
char g_waitCursor;

std::atomic<HCURSOR> g_cursor{nullptr};

}  // namespace

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName) {
  if (hInstance != nullptr) return nullptr;
  if (lpCursorName == IDC_ARROW) return &g_arrowCursor;
  if (lpCursorName == IDC_WAIT) return &g_waitCursor;
  return nullptr;
}

HCURSOR SetCursor(HCURSOR hCursor) { return g_cursor.exchange(hCursor); }

HCURSOR GetCursor() { return g_cursor.load(); }
