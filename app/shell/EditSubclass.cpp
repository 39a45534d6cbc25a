// Numeric entry and the delayed entry-finished notification of edit
// controls, as a subclass kept in the control's window properties.
#include "app/shell/EditSubclass.h"

#include <cstdint>
#include <string>

#include "app/shell/SharedData.h"
#include "app/shell/SubclassLock.h"
#include "platform/os/named.h"

namespace shell {

namespace {

HANDLE AsProp(std::uintptr_t value) { return reinterpret_cast<HANDLE>(value); }

CEditSubclassOwner* OwnerOf(HWND hWnd) { return static_cast<CEditSubclassOwner*>(GetPropW(hWnd, kPropNotifyInstance)); }

WNDPROC PreviousProcOf(HWND hWnd) {
  return reinterpret_cast<WNDPROC>(reinterpret_cast<std::uintptr_t>(GetPropW(hWnd, kPropPrevWndProc)));
}

bool IsNumeric(HWND hWnd) { return GetPropW(hWnd, kPropIsNumeric) != nullptr; }

LRESULT CallPrevious(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous = PreviousProcOf(hWnd);
  if (previous == nullptr) return DefWindowProcW(hWnd, message, wParam, lParam);
  return CallWindowProcW(previous, hWnd, message, wParam, lParam);
}

bool IsArrowKey(WPARAM key) { return key >= VK_LEFT && key <= VK_DOWN; }

// The control's text and selection.
struct EditState {
  std::u16string text;
  DWORD selStart = 0;
  DWORD selEnd = 0;
};

EditState ReadEdit(HWND hWnd) {
  EditState state;
  const int length = GetWindowTextLengthW(hWnd);
  if (length > 0) {
    state.text.resize(static_cast<std::size_t>(length) + 1);
    const int got = GetWindowTextW(hWnd, state.text.data(), length + 1);
    state.text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  }
  SendMessageW(hWnd, EM_GETSEL, reinterpret_cast<WPARAM>(&state.selStart), reinterpret_cast<LPARAM>(&state.selEnd));
  return state;
}

// '-' or '*': the number becomes negative. Only a number without a sign,
// typed at its start, takes one; what was selected goes.
void TypeMinus(HWND hWnd) {
  const EditState state = ReadEdit(hWnd);
  if (state.text.find(u'-') != std::u16string::npos || state.selStart != 0) return;
  const std::size_t after = state.selEnd < state.text.size() ? state.selEnd : state.text.size();
  const std::u16string text = u"-" + state.text.substr(after);
  SetWindowTextW(hWnd, text.c_str());
  SendMessageW(hWnd, EM_SETSEL, 1, 1);
}

// '.', ',' or '#': the decimal point, once.
void TypeDecimalPoint(HWND hWnd) {
  const EditState state = ReadEdit(hWnd);
  if (state.text.find_first_of(u".,") != std::u16string::npos) return;
  SendMessageW(hWnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"."));
}

// A character for a numeric control: true when it was handled (or
// swallowed) here, false when it goes on to the control.
bool NumericChar(HWND hWnd, WPARAM ch) {
  if ((ch >= '0' && ch <= '9') || ch == VK_BACK) return false;
  if (ch == '-' || ch == '*') {
    TypeMinus(hWnd);
  } else if (ch == '.' || ch == ',' || ch == '#') {
    TypeDecimalPoint(hWnd);
  }
  return true;
}

bool IsEnter(UINT message, WPARAM wParam) {
  return ((message == WM_KEYDOWN || message == WM_KEYUP) && wParam == VK_RETURN) ||
         (message == WM_CHAR && wParam == u'\r');
}

}  // namespace

BOOL InstallNumericEditSubclass(CEditSubclassOwner* pOwner, HWND hEdit) {
  if (pOwner == nullptr || !IsWindow(hEdit) || GetWindowThreadProcessId(hEdit, nullptr) != GetCurrentThreadId()) {
    return FALSE;
  }
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hEdit, GWLP_WNDPROC)) == NumericEditWndProc) return FALSE;
  if (!SetPropW(hEdit, kPropNotifyInstance, pOwner)) return FALSE;
  SubclassLock lock;
  if (!lock.Held()) {
    RemovePropW(hEdit, kPropNotifyInstance);
    return FALSE;
  }
  // The previous procedure is in place before the new one can run.
  const LONG_PTR previous = GetWindowLongPtrW(hEdit, GWLP_WNDPROC);
  const bool numeric = pOwner->IsNumericEntry() != FALSE;
  if (!SetPropW(hEdit, kPropPrevWndProc, AsProp(static_cast<std::uintptr_t>(previous))) ||
      (numeric && !SetPropW(hEdit, kPropIsNumeric, AsProp(1)))) {
    RemovePropW(hEdit, kPropPrevWndProc);
    RemovePropW(hEdit, kPropNotifyInstance);
    return FALSE;
  }
  if (!numeric) RemovePropW(hEdit, kPropIsNumeric);
  SetWindowLongPtrW(hEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NumericEditWndProc));
  return TRUE;
}

BOOL RemoveNumericEditSubclass(HWND hEdit) {
  if (RemovePropW(hEdit, kPropNotifyInstance) == nullptr) return FALSE;
  KillTimer(hEdit, kEntryTimerId);
  RemovePropW(hEdit, kPropIsNumeric);
  SubclassLock lock;
  if (!lock.Held()) return TRUE;
  // Another subclass installed after this one keeps this procedure as its
  // previous one: it must stay, and passes everything on without an owner.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hEdit, GWLP_WNDPROC)) != NumericEditWndProc) return TRUE;
  const WNDPROC previous = PreviousProcOf(hEdit);
  if (previous != nullptr) {
    SetWindowLongPtrW(hEdit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropW(hEdit, kPropPrevWndProc);
  }
  return TRUE;
}

LRESULT NumericEditWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCDESTROY) {
    RemovePropW(hWnd, kPropNotifyInstance);
    RemovePropW(hWnd, kPropIsNumeric);
    const LRESULT result = CallPrevious(hWnd, message, wParam, lParam);
    RemovePropW(hWnd, kPropPrevWndProc);
    return result;
  }
  CEditSubclassOwner* owner = OwnerOf(hWnd);
  // Removed while another subclass kept this one: nothing is added any more.
  if (owner == nullptr) return CallPrevious(hWnd, message, wParam, lParam);
  const bool numeric = IsNumeric(hWnd);

  if (message == WM_SETFOCUS && numeric) SendMessageW(hWnd, EM_SETINPUTMODE, kInputModeNumbers, 0);
  if (message == WM_GETDLGCODE) {
    if (wParam == VK_RETURN || (!IsArrowKey(wParam) && ReaderKeyMode() == 0)) return DLGC_WANTALLKEYS;
    return CallPrevious(hWnd, message, wParam, lParam);
  }
  if (IsEnter(message, wParam)) {
    if (message == WM_KEYDOWN) SetTimer(hWnd, kEntryTimerId, kEntryTimerMs, nullptr);
    return 0;
  }
  if (message == WM_TIMER && wParam == kEntryTimerId) {
    // Killed first: the owner may close the dialog, and the control with it.
    KillTimer(hWnd, kEntryTimerId);
    owner->OnEditEntryFinished(GetDlgCtrlID(hWnd));
    return 0;
  }
  if (message == WM_CHAR && numeric && NumericChar(hWnd, wParam)) return 0;
  return CallPrevious(hWnd, message, wParam, lParam);
}

}  // namespace shell
