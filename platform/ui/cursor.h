// The cursor of the headless window system: the phone shows the wait cursor
// (an hourglass over the screen) while a program is busy. There is no
// pointer here; the cursor is one process-wide value that the screen's
// observers and tests can read.
#pragma once

#include "platform/os/resource.h"
#include "platform/ui/window.h"

#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_WAIT MAKEINTRESOURCEW(32514)

// The system's cursors: IDC_ARROW and IDC_WAIT with a null instance, each
// always the same handle; null for anything else (programs have no cursors
// of their own here).
HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
// Shows `hCursor` (null: none) and gives the cursor shown before. Any
// thread may call it; the last call wins.
HCURSOR SetCursor(HCURSOR hCursor);
HCURSOR GetCursor();
