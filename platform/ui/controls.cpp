// The dialog controls as window classes: static, button and check box, edit,
// spin list, list view and the spin list's up-down arrows.
//
// A control's state lives with its owner thread (a thread-local table keyed
// by handle), since its procedure runs only there; it is made by WM_NCCREATE
// and dropped by WM_NCDESTROY, or with the thread when the thread ends with
// the window still there. The control's kind is also a window property, set
// once at creation, so that other threads can tell this floor's controls
// from the program's windows.
//
// Notifications are sent to the parent while the control's own state is
// consistent; a handler may change the control (even delete the rows it was
// told about), so nothing here holds a reference across a send.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/ui_internal.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::ScreenControl;

// Bounds on what a caller can make a control hold.
constexpr std::size_t kMaxEditText = 30'000;  // characters of an edit, as the phone's default limit
constexpr std::size_t kMaxItems = 100'000;    // spin list items, list view rows
constexpr std::size_t kMaxColumns = 64;       // list view columns and sub-items
constexpr std::size_t kMaxReadText = 65'536;  // characters read from a window's text
constexpr int kRowsPerPage = 10;              // a list view "page" without pixels
constexpr int kCharWidth = 8;                 // a nominal width per character, in pixels

// The value stored under this property is the control's kind plus one, so a window without the
// property (null) is never mistaken for the kind numbered zero; KindOf undoes the offset.
constexpr char16_t kKindProperty[] = u"PlatformUiControlKind";

// One value per registered window class; ControlProc uses it to choose the message handler and
// KindForCreate to choose the kind.
enum class Class { kStatic, kButton, kEdit, kSpinList, kListView, kUpDown };

// A spin list entry: its text and the caller's value set by LB_SETITEMDATA, which is 0 until then.
struct Item {
  std::u16string text;
  LPARAM data = 0;
};

// A list view row starts with one empty cell, and SetCell only ever grows `cells`, so `cells[0]`
// always exists; FindRow and ListChar read it without a check.
struct Row {
  std::vector<std::u16string> cells{std::u16string()};
  LPARAM param = 0;
  int image = 0;
  UINT state = 0;
};

// Kept only to be given back (LVM_GETCOLUMNWIDTH) and counted against kMaxColumns; nothing here
// draws columns.
struct Column {
  std::u16string text;
  int width = 0;
  int format = 0;
};

// One record serves every kind; each handler reads only the fields of its own kind. `kind` is
// fixed at WM_NCCREATE and never changes.
struct ControlState {
  explicit ControlState(ControlKind k) : kind(k) {}
  const ControlKind kind;
  // Check boxes.
  WPARAM check = BST_UNCHECKED;
  // Edits: the selection runs from the anchor to the caret.
  std::size_t anchor = 0;
  // Anchor and caret are UTF-16 unit offsets. Each reader clamps them to the current text length,
  // since the text can be shorter than they are.
  std::size_t caret = 0;
  // EM_LIMITTEXT sets it; 0 or anything larger than kMaxEditText is read as kMaxEditText.
  std::size_t limit = kMaxEditText;
  // Only stored by EM_SETINPUTMODE and given back by EM_GETINPUTMODE.
  WPARAM inputMode = 0;
  // Set by every change ReplaceSelection makes, cleared by WM_SETTEXT and set either way by
  // EM_SETMODIFY.
  bool modified = false;
  // Spin lists.
  std::vector<Item> items;
  // The selected item's index, or -1 for none. Inserts and deletes before it shift it, so it keeps
  // naming the same item.
  int current = -1;
  // List views.
  std::vector<Column> columns;
  std::vector<Row> rows;
  // The first row of the nominal page. EnsureVisible moves it so that a given row lies within
  // kRowsPerPage rows from it.
  int top = 0;
  // The selection mark. It shifts with inserts and deletes like `current`, and becomes -1 when its
  // row is deleted.
  int mark = -1;
  // Only stored and given back; no behaviour here depends on it.
  DWORD exStyle = 0;
  // The three colours are only stored by the LVM_SET*COLOR messages and given back by the
  // LVM_GET*COLOR ones.
  COLORREF background = 0xFFFFFF;
  COLORREF foreground = 0;
  COLORREF textBackground = 0xFFFFFF;
  // Up-down arrows.
  HWND buddy = nullptr;
};

// A control's procedure runs on the thread that made it, so its state lives in that thread's
// table. StateOf called from any other thread finds nothing.
thread_local std::unordered_map<HWND, std::unique_ptr<ControlState>> t_controls;

// Null for a window not made by these classes on this thread, or one already past WM_NCDESTROY.
// Callers that sent a message in between look the state up again.
ControlState* StateOf(HWND hwnd) {
  auto it = t_controls.find(hwnd);
  return it == t_controls.end() ? nullptr : it->second.get();
}

// Read afresh on each call, so a style changed through SetWindowLongPtrW (BM_SETSTYLE,
// EM_SETREADONLY) takes effect at the next message.
DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// Widens each byte to one unit, which is right only for ASCII text such as the digits from
// std::to_string.
std::u16string ToU16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The window's own text, past any subclass (for the control's procedure).
std::u16string OwnText(HWND hwnd) {
  // Asks for the length first, then reads at most kMaxReadText units into a buffer one longer for
  // the NUL. The result is cut to what was actually copied: a length of 5 gives a buffer of 6 and,
  // when 5 come back, a text of 5.
  const auto length = static_cast<std::size_t>(DefWindowProcW(hwnd, WM_GETTEXTLENGTH, 0, 0));
  std::u16string text(std::min(length, kMaxReadText) + 1, u'\0');
  const auto got =
      static_cast<std::size_t>(DefWindowProcW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
  text.resize(std::min(got, text.size() - 1));
  return text;
}

// Goes past any subclass too, so setting the text does not run this control's own WM_SETTEXT
// handling (caret reset, EN_CHANGE).
void SetOwnText(HWND hwnd, const std::u16string& text) {
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Copies `text` into a caller's buffer of `capacity` characters, truncated
// and terminated; the characters copied.
int CopyOut(const std::u16string& text, LPWSTR buffer, int capacity) {
  // A capacity of 1 writes only the NUL and gives 0. The count given back never includes the NUL.
  if (buffer == nullptr || capacity <= 0) return 0;
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  std::memcpy(buffer, text.data(), length * sizeof(char16_t));
  buffer[length] = u'\0';
  return static_cast<int>(length);
}

// The callback marker and null both read as empty text. Any other text is cut to kMaxEditText
// units by BoundedLength.
std::u16string FromCaller(LPCWSTR text) {
  if (text == nullptr || text == LPSTR_TEXTCALLBACKW) return {};
  return std::u16string(text, platform::BoundedLength(text, kMaxEditText));
}

bool EqualFolded(std::u16string_view a, std::u16string_view b) { return platform::EqualsIgnoringCase(a, b); }

// An empty prefix matches every text, so an empty search finds the first row or item it looks at.
bool StartsFolded(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && EqualFolded(text.substr(0, prefix.size()), prefix);
}

// Sends WM_COMMAND with the control's id in the low word and `code` in the high word,
// synchronously. The parent's handler may change or destroy the control before this returns.
void Command(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return;
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(hwnd)), code),
               reinterpret_cast<LPARAM>(hwnd));
}

// Fills in the sender and its id, so callers set only the code. It returns the parent's answer,
// which DeleteAllRows uses.
LRESULT Notify(HWND hwnd, NMHDR& header) {
  HWND parent = GetParent(hwnd);
  if (parent == nullptr) return 0;
  header.hwndFrom = hwnd;
  header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  return SendMessageW(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// The index counts from 0 and is spoken from 1: text "Oslo", index 1 and count 5 give "Oslo, 2 of
// 5".
std::u16string Position(const std::u16string& text, int index, std::size_t count) {
  return text + u", " + platform::ui::detail::NumberText(index + 1) + u" of " +
         platform::ui::detail::NumberText(static_cast<long long>(count));
}

// Joins the non-empty cells with ", ": cells "A", "" and "C" give "A, C".
std::u16string RowText(const Row& row) {
  std::u16string text;
  for (const auto& cell : row.cells) {
    if (cell.empty()) continue;
    if (!text.empty()) text += u", ";
    text += cell;
  }
  return text;
}

// The first row with the focus bit, or -1. SetRowState clears focus on the other rows whenever it
// sets it on one.
int FocusedRow(const ControlState& state) {
  for (std::size_t i = 0; i < state.rows.size(); ++i) {
    if ((state.rows[i].state & LVIS_FOCUSED) != 0) return static_cast<int>(i);
  }
  return -1;
}

// Prefers the focused row when it is also selected, then the first selected row, and otherwise
// gives the focused row (which may be -1).
int SelectedRow(const ControlState& state) {
  const int focused = FocusedRow(state);
  if (focused >= 0 && (state.rows[static_cast<std::size_t>(focused)].state & LVIS_SELECTED) != 0) return focused;
  for (std::size_t i = 0; i < state.rows.size(); ++i) {
    if ((state.rows[i].state & LVIS_SELECTED) != 0) return static_cast<int>(i);
  }
  return focused;
}

// ---- static and up-down ------------------------------------------------------------------

LRESULT StaticMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Everything except the dialog code falls through to the default procedure, including text and
  // painting.
  if (message == WM_GETDLGCODE) return DLGC_STATIC;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The buddy is stored as given and not checked. UDM_SETBUDDY answers the previous one.
LRESULT UpDownMessage(ControlState& state, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case UDM_SETBUDDY: {
      HWND old = state.buddy;
      state.buddy = reinterpret_cast<HWND>(wParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      // A buddy destroyed since it was set reads as null.
      return reinterpret_cast<LRESULT>(IsWindow(state.buddy) ? state.buddy : nullptr);
    // No dialog keys are wanted, so an up-down takes no part in keyboard navigation.
    case WM_GETDLGCODE:
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---- buttons and check boxes ---------------------------------------------------------------

bool IsCheckStyle(DWORD style) {
  // These four types make a check box; any other type, such as a push or default push button, is a
  // button.
  const DWORD type = style & BS_TYPEMASK;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

// An auto check box toggles between checked and unchecked, and an auto 3-state one steps
// unchecked, checked, indeterminate and back. Other types keep their state, and only the parent
// hears of the click.
void Click(ControlState& state, HWND hwnd) {
  const DWORD type = StyleOf(hwnd) & BS_TYPEMASK;
  if (type == BS_AUTOCHECKBOX) {
    state.check = state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  } else if (type == BS_AUTO3STATE) {
    state.check = (state.check + 1) % 3;
  }
  if (type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE) {
    // The reader hears the new state before the parent gets BN_CLICKED, whose handler may change
    // the box again.
    platform::ui::detail::ControlChanged(hwnd, platform::ui::detail::ReaderText(hwnd));
  }
  Command(hwnd, BN_CLICKED);
}

LRESULT ButtonMessage(ControlState& state, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The kind is fixed at creation. BM_SETSTYLE keeps a control within its family, so this stays
  // right for the control's lifetime.
  const bool checkBox = state.kind == ControlKind::kCheckBox;
  switch (message) {
    case WM_GETDLGCODE: {
      // A check box claims Return so the action key toggles it instead of pressing the dialog's
      // default button. A push button reports whether it is the default one.
      if (checkBox) return DLGC_BUTTON | (wParam == VK_RETURN ? DLGC_WANTMESSAGE : 0);
      return DLGC_BUTTON |
             ((StyleOf(hwnd) & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    }
    case WM_KEYDOWN:
      // The action key toggles a check box, as on the phone; space clicks
      // any button. A held key clicks once.
      if ((lParam & (LPARAM{1} << 30)) == 0 && (wParam == VK_SPACE || wParam == VK_RETURN)) Click(state, hwnd);
      return 0;
    case BM_CLICK:
      Click(state, hwnd);
      return 0;
    case BM_GETCHECK:
      return checkBox ? static_cast<LRESULT>(state.check) : 0;
    case BM_SETCHECK:
      // Any value above BST_INDETERMINATE is stored as BST_INDETERMINATE. A push button ignores
      // the message.
      if (checkBox) state.check = std::min<WPARAM>(wParam, BST_INDETERMINATE);
      return 0;
    case BM_GETSTATE:
      // For a check box the state is its check value alone; a push button answers 0.
      return checkBox ? static_cast<LRESULT>(state.check) : 0;
    case BM_SETSTYLE: {
      // Only the type bits are taken from wParam; the other style bits stay as they were.
      const DWORD style = (StyleOf(hwnd) & ~BS_TYPEMASK) | (static_cast<DWORD>(wParam) & BS_TYPEMASK);
      // A push button may become the default one and back, never a check box.
      if (IsCheckStyle(style) == checkBox) SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---- edits ---------------------------------------------------------------------------------

using platform::IsHighSurrogate;
using platform::IsLowSurrogate;

// Replaces the selection by `insert` (cut to the limit), leaving the caret
// after it.
void ReplaceSelection(ControlState& state, HWND hwnd, std::u16string insert, bool notify) {
  // Works on the current text, with the selection clamped to it. Example: text "abcdef", anchor 4,
  // caret 1 and limit 5 give low 1, high 4 and 3 units kept, so room is 2. "xyz" is then cut to
  // "xy", the text becomes "axyef" and the caret sits at 3.
  std::u16string text = OwnText(hwnd);
  const std::size_t low = std::min({state.anchor, state.caret, text.size()});
  const std::size_t high = std::min(std::max(state.anchor, state.caret), text.size());
  const std::size_t kept = text.size() - (high - low);
  const std::size_t room = state.limit > kept ? state.limit - kept : 0;
  bool cut = false;
  if (insert.size() > room) {
    insert.resize(room);
    // A cut that would leave the first half of a surrogate pair drops that half too, so no lone
    // surrogate enters the text.
    if (!insert.empty() && IsHighSurrogate(insert.back())) insert.pop_back();
    cut = true;
  }
  // When nothing is removed and nothing fits, the text stays as it is and there is no EN_CHANGE.
  // EN_MAXTEXT still reports that the typed text was refused.
  if (low == high && insert.empty()) {
    if (cut && notify) Command(hwnd, EN_MAXTEXT);
    return;
  }
  text.replace(low, high - low, insert);
  SetOwnText(hwnd, text);
  // The selection collapses to just after the inserted text.
  state.anchor = state.caret = low + insert.size();
  state.modified = true;
  // EN_MAXTEXT goes out before EN_CHANGE. Both are sent after the state is updated, so a handler
  // sees the new text and caret.
  if (notify) {
    if (cut) Command(hwnd, EN_MAXTEXT);
    Command(hwnd, EN_CHANGE);
  }
}

// Erases the selection, or the character before (`forward`: after) the caret.
void Erase(ControlState& state, HWND hwnd, bool forward) {
  // With no selection, Erase first widens it by one character and then lets ReplaceSelection
  // remove it. Example: for "a" followed by a surrogate pair, Backspace with the caret at 3 moves
  // the anchor to 1, and both units go.
  const std::u16string text = OwnText(hwnd);
  state.anchor = std::min(state.anchor, text.size());
  state.caret = std::min(state.caret, text.size());
  if (state.anchor == state.caret) {
    if (forward) {
      // There is nothing after the caret to delete, so there is no change and no notification.
      if (state.caret >= text.size()) return;
      state.caret += (IsHighSurrogate(text[state.caret]) && state.caret + 1 < text.size()) ? 2 : 1;
    } else {
      if (state.caret == 0) return;
      // A low surrogate before the caret is taken together with its high surrogate, so Backspace
      // never splits a pair.
      state.anchor -= (IsLowSurrogate(text[state.caret - 1]) && state.caret >= 2) ? 2 : 1;
    }
  }
  ReplaceSelection(state, hwnd, {}, true);
}

// What a reader echoes of an edit's change from `before` to `after`: the
// text typed, else the text erased; a password edit's characters as stars.
void EchoChange(HWND hwnd, const std::u16string& before, const std::u16string& after) {
  // Finds the common head and the common tail; what differs is the change. Example: "cat" to
  // "cart" gives head 2 and tail 1, so "r" is echoed. "cart" to "cat" finds nothing added, so the
  // erased "r" is echoed instead.
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  // The tail is bounded by what the head left, so the two never overlap. Example: "aa" to "aaa"
  // has head 2 and tail 0, so the echo is "a".
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
    ++tail;
  }
  std::u16string echo = after.substr(head, after.size() - head - tail);
  if (echo.empty()) echo = before.substr(head, before.size() - head - tail);
  if ((StyleOf(hwnd) & ES_PASSWORD) != 0) echo.assign(echo.size(), u'*');
  platform::ui::detail::ControlEcho(hwnd, echo);
}

LRESULT EditMessage(ControlState& state, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const DWORD style = StyleOf(hwnd);
  const bool multiline = (style & ES_MULTILINE) != 0;
  const bool readOnly = (style & ES_READONLY) != 0;
  switch (message) {
    case WM_GETDLGCODE: {
      // One line leaves Up and Down to the dialog, so they move between fields.
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL;
      if (multiline) {
        code |= DLGC_WANTARROWS;
        // A multi-line edit claims Return only with ES_WANTRETURN; otherwise Return stays with the
        // dialog.
        if (wParam == VK_RETURN && (style & ES_WANTRETURN) != 0) code |= DLGC_WANTMESSAGE;
      }
      return code;
    }
    // After a programmatic text set the caret goes to the start and the text counts as unmodified.
    // Only a single-line edit sends EN_CHANGE for it.
    case WM_SETTEXT: {
      const LRESULT done = DefWindowProcW(hwnd, message, wParam, lParam);
      state.anchor = state.caret = 0;
      state.modified = false;
      if (done != 0 && !multiline) Command(hwnd, EN_CHANGE);
      return done;
    }
    case WM_CHAR: {
      const auto ch = static_cast<char16_t>(wParam);
      // A read-only edit ignores typed characters entirely, with no echo.
      if (readOnly) return 0;
      // Kept to compare with the text afterwards, so the reader is told what changed.
      const std::u16string before = OwnText(hwnd);
      if (ch == VK_BACK) {
        Erase(state, hwnd, false);
      } else if (ch == u'\r') {
        // A single-line edit ignores Return as a character.
        if (multiline) ReplaceSelection(state, hwnd, u"\r\n", true);
      } else if (ch >= 0x20 && wParam <= 0xFFFF) {
        // ES_NUMBER refuses anything but the digits 0 to 9 without a notification.
        if ((style & ES_NUMBER) != 0 && (ch < u'0' || ch > u'9')) return 0;
        ReplaceSelection(state, hwnd, std::u16string(1, ch), true);
      }
      // The EN_CHANGE handler may have destroyed the edit; then nothing is echoed.
      if (IsWindow(hwnd)) EchoChange(hwnd, before, OwnText(hwnd));
      return 0;
    }
    case WM_KEYDOWN: {
      const std::u16string before = OwnText(hwnd);
      const std::size_t length = before.size();
      // The caret and whether there was a selection are taken before the key acts, so the
      // character stepped over can be found afterwards.
      const bool collapsed = state.anchor == state.caret;
      const std::size_t from = std::min(state.caret, length);
      switch (wParam) {
        case VK_LEFT:
          // A selection collapses to its start; otherwise the caret steps back.
          if (state.anchor != state.caret) {
            state.caret = std::min({state.anchor, state.caret, length});
          } else if (state.caret > 0) {
            state.caret = std::min(state.caret, length) - 1;
          }
          // The anchor follows the caret, so arrow keys move the caret and never extend a
          // selection.
          state.anchor = state.caret;
          break;
        case VK_RIGHT:
          if (state.anchor != state.caret) {
            // A selection collapses to its end. Without one, the caret steps one unit, stopping at
            // the end of the text.
            state.caret = std::min(std::max(state.anchor, state.caret), length);
          } else {
            state.caret = std::min(state.caret + 1, length);
          }
          state.anchor = state.caret;
          break;
        case VK_HOME:
          state.anchor = state.caret = 0;
          break;
        case VK_END:
          state.anchor = state.caret = length;
          break;
        case VK_DELETE:
          // Delete on a read-only edit does nothing.
          if (!readOnly) {
            Erase(state, hwnd, true);
            if (IsWindow(hwnd)) EchoChange(hwnd, before, OwnText(hwnd));
          }
          break;
        default:
          break;
      }
      // The character the caret stepped over, as a reader says it.
      if (collapsed && (wParam == VK_LEFT || wParam == VK_RIGHT) && state.caret != from) {
        const std::size_t low = std::min(from, state.caret);
        std::u16string passed = before.substr(low, std::max(from, state.caret) - low);
        // In a password edit each character stepped over is echoed as a star.
        if ((style & ES_PASSWORD) != 0) passed.assign(passed.size(), u'*');
        platform::ui::detail::ControlEcho(hwnd, passed);
      }
      return 0;
    }
    // The full offsets go to the DWORD pointers when given. The packed result holds each offset in
    // 16 bits, capped at 0xFFFF, so a selection from 70000 to 70005 packs as 0xFFFF for both.
    case EM_GETSEL: {
      const std::size_t length = OwnText(hwnd).size();
      const auto low = static_cast<DWORD>(std::min({state.anchor, state.caret, length}));
      const auto high = static_cast<DWORD>(std::min(std::max(state.anchor, state.caret), length));
      if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = low;
      if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = high;
      return MAKELONG(static_cast<WORD>(std::min<DWORD>(low, 0xFFFF)),
                      static_cast<WORD>(std::min<DWORD>(high, 0xFFFF)));
    }
    case EM_SETSEL: {
      const std::size_t length = OwnText(hwnd).size();
      // The values are read as int so that a WPARAM or LPARAM of -1 counts as negative.
      const auto start = static_cast<std::intptr_t>(static_cast<int>(wParam));
      const auto end = static_cast<std::intptr_t>(static_cast<int>(lParam));
      // A start of -1 removes the selection and leaves the caret where it was.
      if (start < 0) {
        state.anchor = state.caret = std::min(state.caret, length);
        return 0;
      }
      state.anchor = std::min(static_cast<std::size_t>(start), length);
      // An end of -1 means the end of the text: start 2 and end -1 on 10 units select from 2 to
      // 10. A start after the end gives a backwards selection, which the readers order with min
      // and max.
      state.caret = end < 0 ? length : std::min(static_cast<std::size_t>(end), length);
      return 0;
    }
    case EM_REPLACESEL:
      // The caller's text is bounded by FromCaller, then cut to the limit, and notifies as typing
      // does.
      if (!readOnly) ReplaceSelection(state, hwnd, FromCaller(reinterpret_cast<LPCWSTR>(lParam)), true);
      return 0;
    case EM_LIMITTEXT:
      state.limit = wParam == 0 ? kMaxEditText : std::min<std::size_t>(wParam, kMaxEditText);
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<LRESULT>(state.limit);
    case EM_SETREADONLY:
      // WM_CHAR and Delete read the style afresh, so the change takes effect at once.
      SetWindowLongPtrW(hwnd, GWL_STYLE,
                        static_cast<LONG_PTR>(wParam != 0 ? style | ES_READONLY : style & ~ES_READONLY));
      return TRUE;
    case EM_GETMODIFY:
      return state.modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      state.modified = wParam != 0;
      return 0;
    case EM_SETINPUTMODE:
      state.inputMode = wParam;
      return TRUE;
    case EM_GETINPUTMODE:
      return static_cast<LRESULT>(state.inputMode);
    case WM_SETFOCUS:
      // The EN_SETFOCUS notice follows ControlFocused, which ControlProc calls before it
      // dispatches here.
      Command(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Command(hwnd, EN_KILLFOCUS);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---- spin lists --------------------------------------------------------------------------------

void SpinChanged(ControlState& state, HWND hwnd) {
  // The reader is told "text, n of m" only when an item is selected.
  if (state.current >= 0) {
    platform::ui::detail::ControlChanged(
        hwnd, Position(state.items[static_cast<std::size_t>(state.current)].text, state.current, state.items.size()));
  }
}

// The search begins after `start` and wraps around once, ending at `start` itself. Example: 4
// items and start 2 are tried in the order 3, 0, 1, 2. A start of -1 or one past the end begins at
// item 0.
int FindItem(const ControlState& state, WPARAM start, LPCWSTR text, bool exact) {
  const std::u16string wanted = FromCaller(text);
  const std::size_t count = state.items.size();
  if (count == 0) return static_cast<int>(LB_ERR);
  const int from = static_cast<int>(start);
  const std::size_t first =
      from < 0 || static_cast<std::size_t>(from) >= count ? 0 : static_cast<std::size_t>(from) + 1;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t i = (first + n) % count;
    const std::u16string& item = state.items[i].text;
    if (exact ? EqualFolded(item, wanted) : StartsFolded(item, wanted)) return static_cast<int>(i);
  }
  return static_cast<int>(LB_ERR);
}

LRESULT SpinMessage(ControlState& state, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The index from wParam, and whether it names an item. Several messages below use both.
  const auto index = static_cast<int>(wParam);
  const bool inRange = index >= 0 && static_cast<std::size_t>(index) < state.items.size();
  switch (message) {
    case WM_GETDLGCODE:
      // A spin list claims only Left and Right, so Up and Down move between the dialog's fields.
      return wParam == VK_LEFT || wParam == VK_RIGHT ? DLGC_WANTARROWS : 0;
    case WM_KEYDOWN: {
      if (wParam != VK_LEFT && wParam != VK_RIGHT) return 0;
      const int count = static_cast<int>(state.items.size());
      if (count == 0) return 0;
      const int step = wParam == VK_RIGHT ? 1 : -1;
      // The selection wraps at both ends. Example: with 3 items, Right from 2 goes to 0, and Left
      // with nothing selected goes to 2.
      state.current = state.current < 0 ? (step > 0 ? 0 : count - 1) : (state.current + step + count) % count;
      SpinChanged(state, hwnd);
      // The reader is told of the change in any case; the parent hears of it only with LBS_NOTIFY.
      if ((StyleOf(hwnd) & LBS_NOTIFY) != 0) Command(hwnd, LBN_SELCHANGE);
      return 0;
    }
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      // At kMaxItems further items are refused with LB_ERRSPACE.
      if (state.items.size() >= kMaxItems) return LB_ERRSPACE;
      std::size_t at = state.items.size();
      // LB_INSERTSTRING with -1 appends; another negative index, or one past the count, is an
      // error. LB_ADDSTRING always appends.
      if (message == LB_INSERTSTRING && index != -1) {
        if (index < 0 || static_cast<std::size_t>(index) > state.items.size()) return LB_ERR;
        at = static_cast<std::size_t>(index);
      }
      state.items.insert(state.items.begin() + static_cast<std::ptrdiff_t>(at),
                         Item{FromCaller(reinterpret_cast<LPCWSTR>(lParam)), 0});
      // An insert at or before the selected item shifts it along, so the same item stays selected.
      if (state.current >= static_cast<int>(at)) ++state.current;
      return static_cast<LRESULT>(at);
    }
    case LB_DELETESTRING:
      if (!inRange) return LB_ERR;
      state.items.erase(state.items.begin() + index);
      // Deleting the selected item leaves nothing selected. The answer is the number of items
      // left.
      if (state.current == index) {
        state.current = -1;
      } else if (state.current > index) {
        --state.current;
      }
      return static_cast<LRESULT>(state.items.size());
    case LB_RESETCONTENT:
      state.items.clear();
      state.current = -1;
      return 0;
    case LB_SETCURSEL:
      // -1 clears the selection and answers LB_ERR. Choosing the item already selected tells the
      // reader nothing.
      if (index == -1) {
        state.current = -1;
        return LB_ERR;
      }
      if (!inRange) return LB_ERR;
      if (state.current != index) {
        state.current = index;
        SpinChanged(state, hwnd);
      }
      return index;
    case LB_GETCURSEL:
      return state.current >= 0 ? state.current : LB_ERR;
    case LB_GETCOUNT:
      return static_cast<LRESULT>(state.items.size());
    case LB_GETTEXTLEN:
      return inRange ? static_cast<LRESULT>(state.items[static_cast<std::size_t>(index)].text.size()) : LB_ERR;
    case LB_GETTEXT: {
      // As on the phone, the buffer must hold LB_GETTEXTLEN + 1 characters.
      if (!inRange || lParam == 0) return LB_ERR;
      const std::u16string& text = state.items[static_cast<std::size_t>(index)].text;
      // The capacity is taken as the item's length plus one, so the caller's buffer must really be
      // that large.
      return CopyOut(text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(text.size()) + 1);
    }
    case LB_GETITEMDATA:
      return inRange ? state.items[static_cast<std::size_t>(index)].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!inRange) return LB_ERR;
      state.items[static_cast<std::size_t>(index)].data = lParam;
      return TRUE;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return FindItem(state, wParam, reinterpret_cast<LPCWSTR>(lParam), message == LB_FINDSTRINGEXACT);
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---- list views --------------------------------------------------------------------------------

struct StateChange {
  // One row's change, collected during SetRowState so that no notification goes out while the rows
  // are only partly updated.
  int row;
  UINT oldState;
  UINT newState;
  LPARAM param;
};

// LVIF_STATE in uChanged tells the parent that only the state bits changed.
void SendItemChanged(HWND hwnd, const StateChange& change) {
  NMLISTVIEW note{};
  note.hdr.code = LVN_ITEMCHANGED;
  note.iItem = change.row;
  note.uNewState = change.newState;
  note.uOldState = change.oldState;
  note.uChanged = LVIF_STATE;
  note.lParam = change.param;
  Notify(hwnd, note.hdr);
}

// Scrolls the least distance that brings `row` onto the page. Example: with top 0, row 12 sets top
// to 3 (rows 3 to 12); with top 5, row 2 sets top to 2.
void EnsureVisible(ControlState& state, int row) {
  if (row < 0) return;
  if (row < state.top) state.top = row;
  if (row >= state.top + kRowsPerPage) state.top = row - kRowsPerPage + 1;
}

// Sets `state` under `mask` on one row (or all rows for -1); a single
// selection and the one focused row are kept by clearing them elsewhere
// first. Notifies each change once all are made.
bool SetRowState(ControlState& list, HWND hwnd, int row, UINT state, UINT mask) {
  // Row -1 means every row; any other number outside the list is refused.
  if (row < -1 || (row >= 0 && static_cast<std::size_t>(row) >= list.rows.size())) return false;
  // Taken so that the reader is told only when focus actually moves.
  const int focusedBefore = FocusedRow(list);
  std::vector<StateChange> changes;
  // Records only rows whose bits really changed, with the row's param as it was at that moment.
  auto apply = [&](std::size_t i, UINT value, UINT bits) {
    Row& target = list.rows[i];
    const UINT old = target.state;
    target.state = (old & ~bits) | (value & bits);
    if (target.state != old) changes.push_back({static_cast<int>(i), old, target.state, target.param});
  };
  if (row >= 0) {
    UINT exclusive = 0;
    // Setting focus on one row clears it on every other row first. With LVS_SINGLESEL, setting
    // selection does the same.
    if ((mask & LVIS_FOCUSED) != 0 && (state & LVIS_FOCUSED) != 0) exclusive |= LVIS_FOCUSED;
    if ((StyleOf(hwnd) & LVS_SINGLESEL) != 0 && (mask & LVIS_SELECTED) != 0 && (state & LVIS_SELECTED) != 0) {
      exclusive |= LVIS_SELECTED;
    }
    if (exclusive != 0) {
      for (std::size_t i = 0; i < list.rows.size(); ++i) {
        // The rows losing a bit are recorded before the row gaining it. Moving focus from row 2 to
        // row 5 therefore notifies row 2 first, then row 5.
        if (static_cast<int>(i) != row) apply(i, 0, exclusive);
      }
    }
    apply(static_cast<std::size_t>(row), state, mask);
  } else {
    // Every row: focus cannot go to all of them, nor one selection.
    UINT bits = mask;
    // Setting focus on all rows is skipped, and so is setting selection on all rows of a
    // single-selection list. Clearing either on all rows is allowed.
    if ((state & LVIS_FOCUSED) != 0) bits &= ~LVIS_FOCUSED;
    if ((StyleOf(hwnd) & LVS_SINGLESEL) != 0 && (state & LVIS_SELECTED) != 0) bits &= ~LVIS_SELECTED;
    for (std::size_t i = 0; i < list.rows.size(); ++i) apply(i, state, bits);
  }
  const int focusedAfter = FocusedRow(list);
  // The notifications go out only now, after every row is updated. Any handler may change or
  // delete rows from here on.
  for (const StateChange& change : changes) SendItemChanged(hwnd, change);
  // Focus moving to no row at all is not announced.
  if (focusedAfter != focusedBefore && focusedAfter >= 0) {
    // Looked up again: a handler may have changed the rows.
    ControlState* now = StateOf(hwnd);
    // The focused row's number is checked against the rows as they are now; a handler may have
    // removed it.
    if (now != nullptr && static_cast<std::size_t>(focusedAfter) < now->rows.size()) {
      std::u16string row = RowText(now->rows[static_cast<std::size_t>(focusedAfter)]);
      const std::size_t count = now->rows.size();
      if ((StyleOf(hwnd) & LVS_OWNERDRAWFIXED) != 0) {
        // An owner-drawn row is read as its owner draws it: its own texts are
        // often empty. Drawing may change the list, so the drawn rows are
        // looked up by the row's number.
        const platform::ui::ScreenControl drawn = platform::ui::detail::DescribeControl(hwnd, nullptr);
        const auto at = static_cast<std::size_t>(focusedAfter);
        if (at < drawn.drawnRows.size() && !drawn.drawnRows[at].empty()) row = drawn.drawnRows[at];
      }
      platform::ui::detail::ControlChanged(hwnd, Position(row, focusedAfter, count));
    }
  }
  return true;
}

// The keyboard's way to a row: it becomes the focused and selected one.
void MoveTo(ControlState& list, HWND hwnd, int row) {
  // An empty list has nowhere to move. Otherwise the target is clamped: with 20 rows, PageDown
  // from row 15 asks for 24 and lands on 19.
  if (list.rows.empty()) return;
  row = std::clamp(row, 0, static_cast<int>(list.rows.size()) - 1);
  EnsureVisible(list, row);
  // The keyboard's row also becomes the selection mark.
  list.mark = row;
  SetRowState(list, hwnd, row, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
}

// A negative sub-item, or one beyond the row's cells, gives empty text. The state comes back
// masked by the caller's stateMask.
void FillItem(const Row& row, LVITEMW& item) {
  if ((item.mask & LVIF_TEXT) != 0) {
    const std::size_t sub = item.iSubItem >= 0 ? static_cast<std::size_t>(item.iSubItem) : row.cells.size();
    CopyOut(sub < row.cells.size() ? row.cells[sub] : std::u16string(), item.pszText, item.cchTextMax);
  }
  if ((item.mask & LVIF_PARAM) != 0) item.lParam = row.param;
  if ((item.mask & LVIF_IMAGE) != 0) item.iImage = row.image;
  if ((item.mask & LVIF_STATE) != 0) item.state = row.state & item.stateMask;
}

bool SetCell(Row& row, int subItem, LPCWSTR text) {
  // Sub-items grow the row up to kMaxColumns cells. Setting sub-item 3 on a one-cell row adds
  // empty cells 1 and 2.
  if (subItem < 0 || static_cast<std::size_t>(subItem) >= kMaxColumns) return false;
  const auto sub = static_cast<std::size_t>(subItem);
  if (row.cells.size() <= sub) row.cells.resize(sub + 1);
  row.cells[sub] = FromCaller(text);
  return true;
}

LRESULT InsertRow(ControlState& list, HWND hwnd, const LVITEMW* item) {
  // Only a row's first cell can be inserted, and no row is made once kMaxItems are held; both give
  // -1.
  if (item == nullptr || item->iSubItem != 0 || list.rows.size() >= kMaxItems) return -1;
  Row row;
  if ((item->mask & LVIF_TEXT) != 0) row.cells[0] = FromCaller(item->pszText);
  if ((item->mask & LVIF_PARAM) != 0) row.param = item->lParam;
  if ((item->mask & LVIF_IMAGE) != 0) row.image = item->iImage;
  const UINT state = (item->mask & LVIF_STATE) != 0 ? item->state & item->stateMask : 0;
  // A negative position inserts at the top, and one past the end appends: 5 rows and iItem 9
  // insert at 5.
  const std::size_t at = std::min(static_cast<std::size_t>(std::max(item->iItem, 0)), list.rows.size());
  list.rows.insert(list.rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
  // An insert at or before the selection mark shifts it along.
  if (list.mark >= static_cast<int>(at)) ++list.mark;
  NMLISTVIEW note{};
  note.hdr.code = LVN_INSERTITEM;
  note.iItem = static_cast<int>(at);
  note.lParam = list.rows[at].param;
  Notify(hwnd, note.hdr);
  // The initial state is applied after LVN_INSERTITEM, through SetRowState with the state as its
  // own mask. Only set bits are applied, with their exclusivity and LVN_ITEMCHANGED. State is
  // looked up again, because the handler may have destroyed the list.
  if (state != 0) {
    ControlState* now = StateOf(hwnd);
    if (now != nullptr) SetRowState(*now, hwnd, static_cast<int>(at), state, state);
  }
  return static_cast<LRESULT>(at);
}

bool DeleteRow(ControlState& list, HWND hwnd, int row) {
  // The parent is told before the row goes, while it can still read the row and its param.
  if (row < 0 || static_cast<std::size_t>(row) >= list.rows.size()) return false;
  NMLISTVIEW note{};
  note.hdr.code = LVN_DELETEITEM;
  note.iItem = row;
  note.lParam = list.rows[static_cast<std::size_t>(row)].param;
  Notify(hwnd, note.hdr);
  ControlState* now = StateOf(hwnd);
  // The lookup and the bounds check are repeated, because the handler may have destroyed the list
  // or shrunk it.
  if (now == nullptr || static_cast<std::size_t>(row) >= now->rows.size()) return false;
  now->rows.erase(now->rows.begin() + row);
  // The mark is dropped with its row, or shifted down when it lay below it.
  if (now->mark == row) {
    now->mark = -1;
  } else if (now->mark > row) {
    --now->mark;
  }
  // The top row is kept within the list: top 9 with 5 rows left becomes 4, and an empty list gives
  // 0.
  now->top = std::clamp(now->top, 0, std::max(static_cast<int>(now->rows.size()) - 1, 0));
  return true;
}

void DeleteAllRows(ControlState& list, HWND hwnd) {
  NMLISTVIEW all{};
  all.hdr.code = LVN_DELETEALLITEMS;
  all.iItem = -1;
  // TRUE from the parent: no notice per row.
  std::vector<LPARAM> params;
  // The params are copied first, so the per-row notices give every row's index and param as they
  // were, even if a handler changes the list.
  params.reserve(list.rows.size());
  for (const Row& row : list.rows) params.push_back(row.param);
  if (Notify(hwnd, all.hdr) == FALSE) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      NMLISTVIEW note{};
      note.hdr.code = LVN_DELETEITEM;
      note.iItem = static_cast<int>(i);
      note.lParam = params[i];
      Notify(hwnd, note.hdr);
    }
  }
  // The list is looked up again, because a handler may have destroyed it.
  ControlState* now = StateOf(hwnd);
  if (now == nullptr) return;
  now->rows.clear();
  now->top = 0;
  now->mark = -1;
}

// Every wanted flag must be set on the row; with neither flag given, the next row in that
// direction is found. Down from -1 begins at row 0, while up from -1 finds nothing. Example: with
// row 3 selected, start -1 and LVNI_SELECTED find 3.
int NextRow(const ControlState& list, int start, UINT flags) {
  const int count = static_cast<int>(list.rows.size());
  const bool up = (flags & LVNI_ABOVE) != 0;
  const UINT wanted = flags & (LVNI_FOCUSED | LVNI_SELECTED);
  int i = up ? start - 1 : (start < 0 ? 0 : start + 1);
  if (up && start < 0) return -1;
  for (; i >= 0 && i < count; i += up ? -1 : 1) {
    if ((list.rows[static_cast<std::size_t>(i)].state & wanted) == wanted) return i;
  }
  return -1;
}

// The search begins after `start`. Without LVFI_WRAP it stops at the end, and with it the whole
// list is searched once. Example: with 5 rows and start 3, no wrap tries only row 4, while wrap
// tries 4, 0, 1, 2, 3.
int FindRow(const ControlState& list, int start, const LVFINDINFOW* find) {
  if (find == nullptr) return -1;
  const int count = static_cast<int>(list.rows.size());
  const std::u16string wanted = FromCaller(find->psz);
  const int first = start < 0 ? 0 : start + 1;
  const int steps = (find->flags & LVFI_WRAP) != 0 ? count : count - first;
  for (int n = 0; n < steps; ++n) {
    // The max keeps the modulo from dividing by zero; with no rows `steps` is not positive, so the
    // loop never runs.
    const int i = (first + n) % std::max(count, 1);
    const Row& row = list.rows[static_cast<std::size_t>(i)];
    // LVFI_PARAM takes precedence over text. With none of the three flags nothing matches. Text is
    // compared with the first column, ignoring case.
    if ((find->flags & LVFI_PARAM) != 0) {
      if (row.param == find->lParam) return i;
    } else if ((find->flags & (LVFI_STRING | LVFI_PARTIAL)) != 0) {
      const bool partial = (find->flags & LVFI_PARTIAL) != 0;
      if (partial ? StartsFolded(row.cells[0], wanted) : EqualFolded(row.cells[0], wanted)) return i;
    }
  }
  return -1;
}

// The parent sees LVN_KEYDOWN before the key acts, and its handler may change or destroy the list,
// so the state is looked up afterwards.
void ListKey(HWND hwnd, WPARAM vk) {
  NMLVKEYDOWN key{};
  key.hdr.code = LVN_KEYDOWN;
  key.wVKey = static_cast<WORD>(vk);
  Notify(hwnd, key.hdr);
  ControlState* now = StateOf(hwnd);
  if (now == nullptr) return;
  const int focused = FocusedRow(*now);
  const int last = static_cast<int>(now->rows.size()) - 1;
  switch (vk) {
    case VK_UP:
      // With no focused row, Up and Down both go to the first row.
      MoveTo(*now, hwnd, focused < 0 ? 0 : focused - 1);
      break;
    case VK_DOWN:
      MoveTo(*now, hwnd, focused < 0 ? 0 : focused + 1);
      break;
    case VK_HOME:
      MoveTo(*now, hwnd, 0);
      break;
    case VK_END:
      MoveTo(*now, hwnd, last);
      break;
    case VK_PRIOR:
      // A page moves kRowsPerPage - 1 rows. From row 4 PageUp asks for -5, and MoveTo clamps that
      // to 0.
      MoveTo(*now, hwnd, focused - (kRowsPerPage - 1));
      break;
    case VK_NEXT:
      MoveTo(*now, hwnd, focused + (kRowsPerPage - 1));
      break;
    // NM_RETURN goes first. LVN_ITEMACTIVATE follows for the row focused after that handler, and
    // none is sent when no row is focused.
    case VK_RETURN: {
      NMHDR header{};
      header.code = NM_RETURN;
      Notify(hwnd, header);
      ControlState* after = StateOf(hwnd);
      const int row = after != nullptr ? FocusedRow(*after) : -1;
      if (row >= 0) {
        NMITEMACTIVATE activate{};
        activate.hdr.code = LVN_ITEMACTIVATE;
        activate.iItem = row;
        activate.uNewState = after->rows[static_cast<std::size_t>(row)].state;
        activate.lParam = after->rows[static_cast<std::size_t>(row)].param;
        Notify(hwnd, activate.hdr);
      }
      break;
    }
    default:
      break;
  }
}

// Type-ahead: the next row after the focused one whose first column begins
// with the typed character.
void ListChar(ControlState& list, HWND hwnd, char16_t ch) {
  // Control characters do not search.
  const int count = static_cast<int>(list.rows.size());
  if (count == 0 || ch < 0x20) return;
  const std::u16string wanted(1, ch);
  const int focused = FocusedRow(list);
  for (int n = 1; n <= count; ++n) {
    // The search begins at the row after the focused one and wraps around, ending with the focused
    // row itself. With 4 rows and row 1 focused, it tries 2, 3, 0, 1; with none focused it begins
    // at 0.
    const int i = (std::max(focused, -1) + n + count) % count;
    if (StartsFolded(list.rows[static_cast<std::size_t>(i)].cells[0], wanted)) {
      MoveTo(list, hwnd, i);
      return;
    }
  }
}

LRESULT ListMessage(ControlState& list, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The row from wParam and whether it lies in the list; several messages read them, and
  // LVM_INSERTCOLUMNW reads the same value as a column position.
  const auto row = static_cast<int>(wParam);
  const bool inRange = row >= 0 && static_cast<std::size_t>(row) < list.rows.size();
  auto* item = reinterpret_cast<LVITEMW*>(lParam);
  switch (message) {
    case WM_GETDLGCODE:
      // The list claims arrows and characters; every key goes to ListKey, which ignores the ones
      // it does not use.
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
      ListKey(hwnd, wParam);
      return 0;
    case WM_CHAR:
      // The letter typed to search, as a reader echoes it before the row found.
      if (wParam >= 0x20 && wParam <= 0xFFFF) {
        platform::ui::detail::ControlEcho(hwnd, std::u16string(1, static_cast<char16_t>(wParam)));
      }
      // Echoing may lead to the list being destroyed; then there is no search.
      if (!IsWindow(hwnd)) return 0;
      ListChar(list, hwnd, static_cast<char16_t>(wParam));
      return 0;
    case WM_SETFOCUS: {
      NMHDR header{};
      header.code = NM_SETFOCUS;
      Notify(hwnd, header);
      return 0;
    }
    case WM_KILLFOCUS: {
      NMHDR header{};
      header.code = NM_KILLFOCUS;
      Notify(hwnd, header);
      return 0;
    }
    case LVM_GETITEMCOUNT:
      return static_cast<LRESULT>(list.rows.size());
    case LVM_INSERTITEMW:
      return InsertRow(list, hwnd, item);
    case LVM_DELETEITEM:
      return DeleteRow(list, hwnd, row) ? TRUE : FALSE;
    case LVM_DELETEALLITEMS:
      DeleteAllRows(list, hwnd);
      return TRUE;
    case LVM_GETITEMW: {
      // The row comes from the structure's iItem, not from wParam.
      if (item == nullptr || item->iItem < 0 || static_cast<std::size_t>(item->iItem) >= list.rows.size()) {
        return FALSE;
      }
      FillItem(list.rows[static_cast<std::size_t>(item->iItem)], *item);
      return TRUE;
    }
    case LVM_SETITEMW: {
      if (item == nullptr || item->iItem < 0 || static_cast<std::size_t>(item->iItem) >= list.rows.size()) {
        return FALSE;
      }
      Row& target = list.rows[static_cast<std::size_t>(item->iItem)];
      // Text may go to any sub-item; param, image and state apply only through sub-item 0. A text
      // that cannot be set refuses the whole change.
      if ((item->mask & LVIF_TEXT) != 0 && !SetCell(target, item->iSubItem, item->pszText)) return FALSE;
      if (item->iSubItem == 0) {
        if ((item->mask & LVIF_PARAM) != 0) target.param = item->lParam;
        if ((item->mask & LVIF_IMAGE) != 0) target.image = item->iImage;
        if ((item->mask & LVIF_STATE) != 0) SetRowState(list, hwnd, item->iItem, item->state, item->stateMask);
      }
      return TRUE;
    }
    case LVM_GETITEMTEXTW: {
      if (!inRange || item == nullptr) return 0;
      // The caller's structure is copied with only LVIF_TEXT, so none of its other fields are
      // written. The answer is the length of what landed in the buffer: "Harbour" into 4 units
      // gives "Har" and 3.
      LVITEMW copy = *item;
      copy.mask = LVIF_TEXT;
      FillItem(list.rows[static_cast<std::size_t>(row)], copy);
      return static_cast<LRESULT>(
          item->pszText != nullptr && item->cchTextMax > 0
              ? platform::BoundedLength(item->pszText, static_cast<std::size_t>(item->cchTextMax))
              : 0);
    }
    case LVM_SETITEMTEXTW:
      // Unlike LVM_SETITEMW, the row comes from wParam; the sub-item and text come from the
      // structure.
      return inRange && item != nullptr &&
                     SetCell(list.rows[static_cast<std::size_t>(row)], item->iSubItem, item->pszText)
                 ? TRUE
                 : FALSE;
    case LVM_SETITEMSTATE:
      if (item == nullptr) return FALSE;
      // The row comes from wParam, where -1 sets the bits on every row.
      return SetRowState(list, hwnd, row, item->state, item->stateMask) ? TRUE : FALSE;
    case LVM_GETITEMSTATE:
      // Only the bits asked for in lParam are answered.
      return inRange ? static_cast<LRESULT>(list.rows[static_cast<std::size_t>(row)].state & static_cast<UINT>(lParam))
                     : 0;
    case LVM_GETNEXTITEM:
      return NextRow(list, row, static_cast<UINT>(lParam));
    case LVM_FINDITEMW:
      return FindRow(list, row, reinterpret_cast<const LVFINDINFOW*>(lParam));
    case LVM_ENSUREVISIBLE:
      if (!inRange) return FALSE;
      EnsureVisible(list, row);
      return TRUE;
    case LVM_GETTOPINDEX:
      return list.top;
    case LVM_GETCOUNTPERPAGE:
      return kRowsPerPage;
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(list.rows.begin(), list.rows.end(),
                           [](const Row& r) { return (r.state & LVIS_SELECTED) != 0; });
    case LVM_GETSELECTIONMARK:
      return list.mark;
    case LVM_SETSELECTIONMARK: {
      const int old = list.mark;
      // A mark outside the list is stored as -1. The answer is the previous mark.
      list.mark = static_cast<int>(lParam) >= 0 && static_cast<std::size_t>(lParam) < list.rows.size()
                      ? static_cast<int>(lParam)
                      : -1;
      return old;
    }
    case LVM_INSERTCOLUMNW: {
      const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
      // wParam gives the position, clamped to 0 and the count. At kMaxColumns no column is added
      // and the answer is -1.
      if (column == nullptr || list.columns.size() >= kMaxColumns) return -1;
      Column made;
      if ((column->mask & LVCF_TEXT) != 0) made.text = FromCaller(column->pszText);
      if ((column->mask & LVCF_WIDTH) != 0) made.width = column->cx;
      if ((column->mask & LVCF_FMT) != 0) made.format = column->fmt;
      const std::size_t at = std::min(static_cast<std::size_t>(std::max(row, 0)), list.columns.size());
      list.columns.insert(list.columns.begin() + static_cast<std::ptrdiff_t>(at), std::move(made));
      return static_cast<LRESULT>(at);
    }
    case LVM_DELETECOLUMN:
      if (row < 0 || static_cast<std::size_t>(row) >= list.columns.size()) return FALSE;
      list.columns.erase(list.columns.begin() + row);
      return TRUE;
    case LVM_SETCOLUMNWIDTH:
      if (row < 0 || static_cast<std::size_t>(row) >= list.columns.size()) return FALSE;
      // The width is the low 16 bits of lParam read as signed, so 0xFFFF stores -1.
      list.columns[static_cast<std::size_t>(row)].width =
          static_cast<int>(static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam))));
      return TRUE;
    case LVM_GETCOLUMNWIDTH:
      return row >= 0 && static_cast<std::size_t>(row) < list.columns.size()
                 ? list.columns[static_cast<std::size_t>(row)].width
                 : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD old = list.exStyle;
      // A zero wParam changes every bit. Example: old 0x5, wParam 0 and lParam 0x2 give 0x2, while
      // wParam 0x1 and lParam 0 give 0x4.
      const auto mask = wParam != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      list.exStyle = (old & ~mask) | (static_cast<DWORD>(lParam) & mask);
      return static_cast<LRESULT>(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return static_cast<LRESULT>(list.exStyle);
    case LVM_SETBKCOLOR:
      list.background = static_cast<COLORREF>(lParam);
      return TRUE;
    case LVM_GETBKCOLOR:
      return static_cast<LRESULT>(list.background);
    case LVM_SETTEXTCOLOR:
      list.foreground = static_cast<COLORREF>(lParam);
      return TRUE;
    case LVM_GETTEXTCOLOR:
      return static_cast<LRESULT>(list.foreground);
    case LVM_SETTEXTBKCOLOR:
      list.textBackground = static_cast<COLORREF>(lParam);
      return TRUE;
    case LVM_GETTEXTBKCOLOR:
      return static_cast<LRESULT>(list.textBackground);
    case LVM_GETSTRINGWIDTHW:
      // Each character counts kCharWidth pixels: "Name" measures 32.
      return static_cast<LRESULT>(FromCaller(reinterpret_cast<LPCWSTR>(lParam)).size()) * kCharWidth;
    case LVM_SETIMAGELIST:
      // Image lists are not kept, so there is never a previous one to give back.
      return 0;
    case LVM_SETITEMCOUNT:
    // Accepted and answered TRUE without any effect on the stored rows.
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
    case LVM_SCROLL:
      return TRUE;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// ---- owner-drawn rows ----------------------------------------------------------------------------

constexpr LONG kRowHeight = 20;  // an owner-drawn row's height, in pixels

// Set while rows are drawn: an owner that changes its list while drawing
// makes the window system describe the list again, which then draws nothing.
thread_local bool t_drawing = false;

// Asks the list's parent to draw each row the list shows (the top row first)
// and keeps what each drawing recorded in `control.drawnRows`. The owner may
// change or destroy the list while it draws; each row is looked up again.
void DrawRows(HWND list, platform::ui::ScreenControl& control) {
  // Every row starts with an empty drawing, so rows off the page, and every row when drawing is
  // nested, are read from their cells instead.
  control.drawnRows.assign(control.rows.size(), std::u16string());
  // A describe started from inside a drawing returns at once with no drawings.
  if (t_drawing) return;
  t_drawing = true;
  HWND parent = GetParent(list);
  const auto id = static_cast<UINT>(GetDlgCtrlID(list));
  RECT client{};
  GetClientRect(list, &client);
  const bool hasFocus = GetFocus() == list;
  // The top row is taken once. The state itself is looked up again for every row, since each
  // drawing may change or destroy the list.
  const int top = StateOf(list) != nullptr ? StateOf(list)->top : 0;
  for (int shown = 0; shown < kRowsPerPage; ++shown) {
    const ControlState* state = StateOf(list);
    const int row = top + shown;
    // Drawing stops when the list is gone or now has fewer rows than the page needs.
    if (state == nullptr || row < 0 || static_cast<std::size_t>(row) >= state->rows.size() ||
        static_cast<std::size_t>(row) >= control.drawnRows.size())
      break;
    const Row& drawn = state->rows[static_cast<std::size_t>(row)];
    UINT itemState = 0;
    if ((drawn.state & LVIS_SELECTED) != 0) itemState |= ODS_SELECTED;
    // A row shows focus only while the list itself has the keyboard focus.
    if ((drawn.state & LVIS_FOCUSED) != 0 && hasFocus) itemState |= ODS_FOCUS;
    if (!control.enabled) itemState |= ODS_DISABLED;
    HDC context = platform::ui::detail::BeginRecording();
    // Without a recording context nothing more can be drawn; the rows left keep empty drawings.
    if (context == nullptr) break;
    // Rows are stacked kRowHeight apart from the top of the client area: the third shown row spans
    // 40 to 60, across the full width. The item data is the row's param.
    DRAWITEMSTRUCT item{ODT_LISTVIEW,
                        id,
                        static_cast<UINT>(row),
                        ODA_DRAWENTIRE,
                        itemState,
                        list,
                        context,
                        RECT{0, shown * kRowHeight, client.right, (shown + 1) * kRowHeight},
                        static_cast<ULONG_PTR>(drawn.param)};
    SendMessageW(parent, WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&item));
    // What the parent drew is stored under the row's number, where ReaderText and SetRowState look
    // it up.
    control.drawnRows[static_cast<std::size_t>(row)] = platform::ui::detail::EndRecording(context);
  }
  t_drawing = false;
}

// ---- painted windows -----------------------------------------------------------------------------

// Set while a window paints for the snapshot: a window that looks at the
// screen while it paints is described without painting again.
thread_local bool t_painting = false;

// Asks a visible child window of the program's own class to paint into a
// recording context; when it drew text, it is a heading with that text and
// its colours. A window that draws nothing is left as it was described.
void PaintHeading(HWND window, platform::ui::ScreenControl& control) {
  const DWORD style = StyleOf(window);
  // Only a visible child is asked to paint, and never while another window is painting for a
  // snapshot.
  if (t_painting || (style & WS_CHILD) == 0 || (style & WS_VISIBLE) == 0) return;
  HDC context = platform::ui::detail::BeginRecording();
  if (context == nullptr) return;
  t_painting = true;
  // The window's painting goes to the recording context only between these two calls; resetting
  // the context afterwards keeps later painting out of it.
  platform::ui::detail::SetPaintContext(window, context);
  SendMessageW(window, WM_PAINT, 0, 0);
  platform::ui::detail::SetPaintContext(nullptr, nullptr);
  t_painting = false;
  platform::ui::detail::Recording painted = platform::ui::detail::EndRecordingWithColours(context);
  // A window that drew no text keeps its kind and text as described.
  if (painted.text.empty()) return;
  control.kind = ControlKind::kHeading;
  control.text = std::move(painted.text);
  control.textColour = painted.textColour;
  control.backgroundColour = painted.background;
}

// ---- the classes ---------------------------------------------------------------------------------

ControlKind KindForCreate(Class cls, const CREATESTRUCTW* create) {
  // A button's kind comes from its creation style. BM_SETSTYLE never crosses between button and
  // check box, so the kind stays right.
  switch (cls) {
    case Class::kStatic:
      return ControlKind::kStatic;
    case Class::kButton:
      return create != nullptr && IsCheckStyle(static_cast<DWORD>(create->style)) ? ControlKind::kCheckBox
                                                                                  : ControlKind::kButton;
    case Class::kEdit:
      return ControlKind::kEdit;
    case Class::kSpinList:
      return ControlKind::kSpinList;
    case Class::kListView:
      return ControlKind::kListView;
    case Class::kUpDown:
      return ControlKind::kOther;
  }
  return ControlKind::kOther;
}

LRESULT ControlProc(Class cls, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The state is made before the property, so the property's failure can undo it. A FALSE answer
  // to WM_NCCREATE stops the window from being made.
  if (message == WM_NCCREATE) {
    const ControlKind kind = KindForCreate(cls, reinterpret_cast<const CREATESTRUCTW*>(lParam));
    t_controls[hwnd] = std::make_unique<ControlState>(kind);
    if (!SetPropW(hwnd, kKindProperty, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(kind) + 1))) {
      t_controls.erase(hwnd);
      return FALSE;
    }
    // Controls start with the shell's font, so that a program can read it
    // back and make a bolder one from it.
    DefWindowProcW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // The default procedure still handles WM_NCCREATE, after the state and the font are set.
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  ControlState* state = StateOf(hwnd);
  // Messages before WM_NCCREATE, or after WM_NCDESTROY, get only the default handling.
  if (state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The state goes with the window; WM_NCDESTROY gets no default handling after it.
    t_controls.erase(hwnd);
    return 0;
  }
  if (message == platform::ui::detail::SnapshotMessage()) {
    // The snapshot's structure is filled through the caller's pointer; the answer is 1 even when
    // the pointer is null.
    if (lParam != 0) platform::ui::detail::FillSnapshot(*reinterpret_cast<platform::ui::ScreenSnapshot*>(lParam));
    return 1;
  }
  if (message == platform::ui::detail::ActivateMessage()) {
    // The activate message just gives the control the keyboard focus.
    SetFocus(hwnd);
    return 0;
  }
  // The focus is reported before the class handler runs, so its EN_SETFOCUS or NM_SETFOCUS reaches
  // the parent afterwards.
  if (message == WM_SETFOCUS) platform::ui::detail::ControlFocused(hwnd);
  switch (cls) {
    case Class::kStatic:
      return StaticMessage(hwnd, message, wParam, lParam);
    case Class::kButton:
      return ButtonMessage(*state, hwnd, message, wParam, lParam);
    case Class::kEdit:
      return EditMessage(*state, hwnd, message, wParam, lParam);
    case Class::kSpinList:
      return SpinMessage(*state, hwnd, message, wParam, lParam);
    case Class::kListView:
      return ListMessage(*state, hwnd, message, wParam, lParam);
    case Class::kUpDown:
      return UpDownMessage(*state, hwnd, message, wParam, lParam);
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// One procedure per window class, each fixing the Class so that ControlProc knows which one it
// serves.
LRESULT StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) { return ControlProc(Class::kStatic, h, m, w, l); }
LRESULT ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) { return ControlProc(Class::kButton, h, m, w, l); }
LRESULT EditProc(HWND h, UINT m, WPARAM w, LPARAM l) { return ControlProc(Class::kEdit, h, m, w, l); }
LRESULT SpinProc(HWND h, UINT m, WPARAM w, LPARAM l) { return ControlProc(Class::kSpinList, h, m, w, l); }
LRESULT ListProc(HWND h, UINT m, WPARAM w, LPARAM l) { return ControlProc(Class::kListView, h, m, w, l); }
LRESULT UpDownProc(HWND h, UINT m, WPARAM w, LPARAM l) { return ControlProc(Class::kUpDown, h, m, w, l); }

}  // namespace

namespace platform::ui::detail {

void RegisterControlClasses() {
  // The classes are registered once per process, even when several threads call this;
  // RegisterClassW's results are not checked.
  static std::once_flag once;
  std::call_once(once, [] {
    const struct {
      LPCWSTR name;
      WNDPROC proc;
    } classes[] = {
        {u"STATIC", StaticProc}, {u"BUTTON", ButtonProc},      {u"EDIT", EditProc},
        {u"LISTBOX", SpinProc},  {u"SysListView32", ListProc}, {u"msctls_updown32", UpDownProc},
    };
    for (const auto& entry : classes) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = entry.proc;
      wc.lpszClassName = entry.name;
      RegisterClassW(&wc);
    }
  });
}

ControlKind KindOf(HWND window) {
  // No property, or a value above the last kind plus one, reads as kOther; any other value is the
  // stored kind plus one.
  const auto value = reinterpret_cast<std::uintptr_t>(GetPropW(window, kKindProperty));
  if (value == 0 || value > static_cast<std::uintptr_t>(ControlKind::kOther) + 1) return ControlKind::kOther;
  return static_cast<ControlKind>(value - 1);
}

// True for any window made by these classes, on any thread, since a window property can be read
// from anywhere.
bool IsOwnControl(HWND window) { return GetPropW(window, kKindProperty) != nullptr; }

// Statics, up-downs and windows not made here do not take focus by kind.
bool TakesFocusByKind(HWND window) {
  switch (KindOf(window)) {
    case ControlKind::kButton:
    case ControlKind::kCheckBox:
    case ControlKind::kEdit:
    case ControlKind::kSpinList:
    case ControlKind::kListView:
      return true;
    default:
      return false;
  }
}

std::u16string TextOf(HWND window) {
  // Unlike OwnText, this goes through GetWindowTextW, so a subclass sees the request. A length of
  // 0 or less gives empty text without reading.
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // At most kMaxReadText units are read, plus room for the NUL; the result is cut to what was
  // copied.
  std::u16string text(std::min<std::size_t>(static_cast<std::size_t>(length), kMaxReadText) + 1, u'\0');
  const int got = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

std::u16string NumberText(long long value) { return ToU16(std::to_string(value)); }

// Only the owner thread finds the state. From any other thread, a spin list or list view has no
// rows and nothing selected, and a check box reads as not checked.
ScreenControl DescribeControl(HWND window, HWND focus) {
  ScreenControl control;
  control.window = window;
  control.id = GetDlgCtrlID(window);
  control.kind = KindOf(window);
  control.focused = window == focus;
  control.enabled = IsWindowEnabled(window) != FALSE;
  HWND before = GetWindow(window, GW_HWNDPREV);
  // A static just before a non-static control, in the window order, becomes that control's label.
  if (before != nullptr && KindOf(before) == ControlKind::kStatic && control.kind != ControlKind::kStatic) {
    control.label = TextOf(before);
  }
  const ControlState* state = StateOf(window);
  switch (control.kind) {
    case ControlKind::kSpinList:
      if (state != nullptr) {
        for (const Item& item : state->items) control.rows.push_back(item.text);
        control.selectedRow = state->current;
        // The text is the selected item's, or stays empty with nothing selected.
        if (state->current >= 0) control.text = state->items[static_cast<std::size_t>(state->current)].text;
      }
      break;
    case ControlKind::kListView:
      if (state != nullptr) {
        for (const Row& row : state->rows) control.rows.push_back(RowText(row));
        control.selectedRow = SelectedRow(*state);
        // Owner-drawn lists also record what the owner draws for each shown row.
        if ((StyleOf(window) & LVS_OWNERDRAWFIXED) != 0) DrawRows(window, control);
      }
      break;
    case ControlKind::kEdit:
      control.text = TextOf(window);
      // A password edit describes its text only as stars, one per unit.
      if ((StyleOf(window) & ES_PASSWORD) != 0) control.text.assign(control.text.size(), u'*');
      break;
    case ControlKind::kCheckBox:
      control.checked = state != nullptr && state->check == BST_CHECKED;
      control.text = TextOf(window);
      break;
    default:
      control.text = TextOf(window);
      // Windows not made here may paint text, and are then described as headings.
      if (!IsOwnControl(window)) PaintHeading(window, control);
      break;
  }
  return control;
}

std::u16string ReaderText(HWND window) { return ReaderText(window, DescribeControl(window, nullptr)); }

std::u16string ReaderText(HWND window, const ScreenControl& control) {
  // The label, when there is one, comes with a leading space: "Edit Name, blank".
  const std::u16string label = control.label.empty() ? std::u16string() : u" " + control.label;
  std::u16string text;
  switch (control.kind) {
    case ControlKind::kButton:
      text = u"Button " + control.text;
      break;
    case ControlKind::kCheckBox: {
      const ControlState* state = StateOf(window);
      // The state's own check value is read so that indeterminate can be told apart;
      // `control.checked` holds only checked or not.
      const WPARAM check = state != nullptr ? state->check : BST_UNCHECKED;
      text = u"Check box " + control.text +
             (check == BST_CHECKED         ? u", checked"
              : check == BST_INDETERMINATE ? u", partly checked"
                                           : u", not checked");
      break;
    }
    case ControlKind::kEdit:
      text = u"Edit" + label + u", " + (control.text.empty() ? std::u16string(u"blank") : control.text);
      break;
    case ControlKind::kSpinList:
      // Example: label "Size" with item 1 of 3, "Large", selected reads "Spin list Size, Large, 2
      // of 3".
      text = u"Spin list" + label + u", " +
             (control.selectedRow >= 0 ? Position(control.text, control.selectedRow, control.rows.size())
                                       : std::u16string(u"no selection"));
      break;
    case ControlKind::kListView: {
      const ControlState* state = StateOf(window);
      // A list announces its focused row, not its selected one, preferring the owner's drawn text.
      const int focused = state != nullptr ? FocusedRow(*state) : -1;
      text = u"List" + label + u", ";
      if (control.rows.empty()) {
        text += u"empty";
      } else if (focused >= 0) {
        const auto at = static_cast<std::size_t>(focused);
        const bool drawn = at < control.drawnRows.size() && !control.drawnRows[at].empty();
        text += Position(drawn ? control.drawnRows[at] : control.rows[at], focused, control.rows.size());
      } else {
        // With rows but none focused, only the count is said: "List, 5 items".
        text += NumberText(static_cast<long long>(control.rows.size())) + u" items";
      }
      break;
    }
    default:
      text = control.text;
      break;
  }
  // A disabled control of any kind ends with ", unavailable".
  if (!control.enabled) text += u", unavailable";
  return text;
}

}  // namespace platform::ui::detail
