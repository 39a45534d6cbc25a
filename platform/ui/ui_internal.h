// Between the parts of the window system's second floor (dialogs, controls,
// menus and message boxes, the screen's snapshot and listener); not for
// other callers.
#pragma once

#include <string>

#include "platform/ui/gdi.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui::detail {

// ---- screen.cpp: what each thread shows, and the listener ----

enum class Shown { kDialog, kMenu, kMessageBox };
// Called on the window's owner thread as it opens and closes; popping a
// window that is not there does nothing and answers false.
void PushShown(HWND window, Shown kind);
bool PopShown(HWND window);
// Tells the listener, if any; never throws.
void Announce(ScreenEvent event, HWND window, const std::u16string& text);
// Whether the screen reader's key hook takes the key; never throws.
bool ReaderTakesKey(UINT vk, bool down);
// The registered message that fills a ScreenSnapshot (lParam) on the thread
// of the window it is sent to; every window of this floor answers it.
UINT SnapshotMessage();
// Fills the snapshot of the calling thread's foreground.
void FillSnapshot(ScreenSnapshot& snapshot);

// ---- gdi.cpp ----

// A device context that records the texts drawn on it (an owner-drawn row's),
// and its end: the texts in the order drawn, joined by single blanks. The
// context is deleted by EndRecording. Null / empty when out of memory.
HDC BeginRecording();
std::u16string EndRecording(HDC context);
// The same end, with the colour of the first text drawn and the colour
// under its middle (its own background when drawn opaque, else the last
// fill before it covering that point, a gradient's colour there);
// CLR_INVALID for either when nothing is known.
struct Recording {
  std::u16string text;
  COLORREF textColour = CLR_INVALID;
  COLORREF background = CLR_INVALID;
};
Recording EndRecordingWithColours(HDC context);
// While set, BeginPaint of `window` on this thread hands out `context`
// (the snapshot asks a window to paint into it), and EndPaint leaves it
// open; null, null clears it.
void SetPaintContext(HWND window, HDC context);

// ---- controls.cpp ----

void RegisterControlClasses();
// The kind of one of this floor's controls; kOther for any other window.
ControlKind KindOf(HWND window);
bool IsOwnControl(HWND window);
// Whether a control takes the focus by its kind (WS_TABSTOP aside).
bool TakesFocusByKind(HWND window);
// The control as a snapshot shows it (on its owner thread).
ScreenControl DescribeControl(HWND window, HWND focus);
// What a reader says when the control takes the focus; the second form reads
// a control already described (an owner-drawn list is drawn once, not again).
std::u16string ReaderText(HWND window);
std::u16string ReaderText(HWND window, const ScreenControl& control);
// The window's text, bounded.
std::u16string TextOf(HWND window);
std::u16string NumberText(long long value);

// ---- dialog.cpp ----

bool IsDialog(HWND window);
// The window itself, or its nearest ancestor that is not a child window.
HWND TopLevelOf(HWND window);
// A control of `window` took the focus: remembers it in its dialog and tells
// the listener, unless the dialog is still being made.
void ControlFocused(HWND control);
// A list row, spin item or check state of `control` became current: tells
// the listener when the control has the focus and its dialog is made.
void ControlChanged(HWND control, const std::u16string& text);
// Echoes what was typed into, erased from or passed over in `control`
// (kTyped) when it has the focus and its dialog is made.
void ControlEcho(HWND control, const std::u16string& text);
// The soft keys of `owner`'s bar now read `left` and `right`: tells the
// listener when the owner is the focused window's top level and made.
void SoftKeysChanged(HWND owner, const std::u16string& left, const std::u16string& right);
// Fills the dialog part of a snapshot from a top-level window and its
// children.
void FillDialog(HWND window, ScreenSnapshot& snapshot);
// The message a dialog or this floor's windows take to take the focus, sent
// by SetForegroundWindow from another thread.
UINT ActivateMessage();

// ---- menu.cpp ----

// Soft keys and keys the bar took over, for a key message of `window`'s
// dialog. True when the bar took the key.
bool HandleMenuBarKey(HWND window, const MSG& message);
// The soft-key labels of a window's bar; false when it has none.
bool SoftKeyLabels(HWND window, std::u16string& left, std::u16string& right);
void FillMenu(HWND tracker, ScreenSnapshot& snapshot);
// The window a tracked menu belongs to, or null.
HWND MenuOwner(HWND tracker);
void FillMessageBox(HWND box, ScreenSnapshot& snapshot);

}  // namespace platform::ui::detail
