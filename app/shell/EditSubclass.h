// The subclass of the program's edit controls: numeric entry from the
// keypad, and a delayed "entry finished" notification to the control's owner.
//
// On a phone keypad the user has no decimal point or minus key: '#' (or "."
// or ",") types the decimal point and '*' (or "-") makes the number negative.
// Enter does not end the entry at once: it (re)starts a one-second timer of
// the control, and the owner hears of the finished entry only when the timer
// fires, so a user who presses Enter repeatedly is answered once.
//
// The subclass is kept in the control's window properties, which the screen
// reader reads too: TV_PREV_WND_PROC (the control's procedure before),
// TV_ISNUMERIC (nonzero: numbers only) and TV_PROP_NOTIFY_CLASS_INSTANCE (the
// owner). The control's procedure is replaced while holding the named mutex
// OLV_SUBCLASS_WINDOW_MUTEX, which the screen reader takes to subclass
// windows of its own, so neither replaces a procedure the other is about to
// keep as its previous one.
//
// User-interface thread only, as the controls themselves.
#pragma once

#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace shell {

inline constexpr char16_t kPropPrevWndProc[] = u"TV_PREV_WND_PROC";
inline constexpr char16_t kPropIsNumeric[] = u"TV_ISNUMERIC";
inline constexpr char16_t kPropNotifyInstance[] = u"TV_PROP_NOTIFY_CLASS_INSTANCE";
inline constexpr char16_t kSubclassMutexName[] = u"OLV_SUBCLASS_WINDOW_MUTEX";

// The timer of the control that Enter restarts, and its period.
inline constexpr UINT_PTR kEntryTimerId = 1234;
inline constexpr UINT kEntryTimerMs = 1000;
// EM_SETINPUTMODE's mode for numbers.
inline constexpr WPARAM kInputModeNumbers = 2;

// What owns a subclassed edit: a dialog holding it. The owner must outlive
// the control's subclass (destroying the control, or
// RemoveNumericEditSubclass, ends it).
class CEditSubclassOwner {
 public:
  // The entry in the control `nControlId` is finished (Enter, a second ago).
  virtual void OnEditEntryFinished(int nControlId) = 0;
  // Whether the control takes numbers only.
  virtual BOOL IsNumericEntry() const = 0;

 protected:
  ~CEditSubclassOwner() = default;
};

// Subclasses `hEdit` for `pOwner`: the owner property first, then, holding
// the subclass mutex (waited for without a time-out), the numeric property
// and the procedure. FALSE, with the control left as it was, for a null
// owner, a control that is not a window of this thread, one subclassed so
// already, or when the mutex or a property cannot be had.
BOOL InstallNumericEditSubclass(CEditSubclassOwner* pOwner, HWND hEdit);

// Ends the subclass: the owner is forgotten and the timer killed at once, so
// nothing more reaches the owner; the previous procedure is put back when
// nothing has subclassed the control after this (otherwise the procedure
// stays and passes everything on). FALSE when the control has no subclass.
BOOL RemoveNumericEditSubclass(HWND hEdit);

// The subclass procedure:
//  1. WM_SETFOCUS on a numeric control first sets numeric input mode.
//  2. WM_GETDLGCODE answers DLGC_WANTALLKEYS for Enter, and for any key but
//     the arrows while the screen reader's key mode (shared slot 35) is 0.
//  3. Enter, as a key message or a character, is swallowed; its key-down
//     restarts the entry timer.
//  4. The entry timer: killed, and the owner told the control's id.
//  5. A numeric control swallows characters other than digits, ".", ",",
//     "#", "*", "-" and Backspace.
//  6. "-" or "*" with the selection starting at 0, in a text without "-":
//     the text becomes "-" and the text after the selection, the caret after
//     the "-".
//  7. ".", "," or "#" in a text without "." or ",": the selection becomes
//     ".", the caret after it.
//  8. Everything else goes to the previous procedure.
LRESULT NumericEditWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace shell
