// What the screen shows, as data: the window system keeps no pixels, so the
// front ends (the terminal's, and the screen reader's reading of the focus)
// ask for the foreground as a snapshot of texts, and hear of changes through
// one listener.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/window.h"

namespace platform::ui {

// kHeading: a window of the program's own class that painted text (WM_PAINT),
// as a heading strip does; its text is what it drew.
enum class ControlKind { kStatic, kButton, kCheckBox, kEdit, kSpinList, kListView, kOther, kHeading };

// A colour as the window system keeps it (0x00BBGGRR), or none.
inline constexpr std::uint32_t kNoColour = 0xFFFFFFFFu;

struct ScreenControl {
  HWND window = nullptr;
  int id = 0;
  ControlKind kind = ControlKind::kOther;
  std::u16string text;              // caption, edit contents, current spin item
  bool focused = false;
  bool checked = false;             // check boxes
  std::vector<std::u16string> rows; // list view rows (first column), spin list items
  // An owner-drawn list view's rows as its owner drew them (WM_DRAWITEM): the
  // texts drawn on each row shown, joined by blanks; one per row, empty for a
  // row not shown or drawn without text. Empty for other controls.
  std::vector<std::u16string> drawnRows;
  int selectedRow = -1;             // list view selection, spin list current item
  std::u16string label;             // the text of the static just before it, if any
  bool enabled = true;
  // A heading's colours: its first text's, and the colour under that text's
  // middle as it was painted (a gradient's colour at that point); kNoColour
  // for other controls, or when nothing was painted under the text.
  std::uint32_t textColour = kNoColour;
  std::uint32_t backgroundColour = kNoColour;
};

// The topmost thing the user is answering: a message box or popup menu over a
// dialog over the main window. A dialog (or any top-level window) gives its
// title, its visible controls top to bottom as they are placed (those at
// the same height, or never placed, in the order they were made) and its
// soft keys. An open
// popup menu comes with the dialog under it, and its own soft keys ("Select",
// "Cancel"). An open message box stands alone: `dialog` is the box, its
// caption the title, its buttons the controls (the current one focused), its
// first two buttons the soft keys.
struct ScreenSnapshot {
  HWND dialog = nullptr;            // null when nothing is shown
  std::u16string title;
  std::vector<ScreenControl> controls;
  std::u16string leftSoftKey;       // soft-key bar labels, empty when none
  std::u16string rightSoftKey;
  std::vector<std::u16string> menuItems;  // an open popup menu's items, top first
  int menuSelected = -1;
  std::vector<bool> menuGrayed;     // per menu item: it cannot be chosen (separators are empty items)
  std::u16string messageBoxText;    // an open message box's text (title in `title`)
  // What a reader says of where the focus is: the focused control ("Edit
  // City, Oak"), the current menu item ("Open, 1 of 2") or the box's current
  // button ("Button OK"); empty when nothing in the window has it.
  std::u16string focusText;
};

// The foreground of the thread whose window last took the focus (any thread;
// the snapshot is taken on that thread through a sent message, so it is
// consistent). An empty snapshot when no window has the focus.
ScreenSnapshot SnapshotScreen();

// What changed, for a screen reader: the focus moved to a control, a list
// row or spin item became current or a check box changed (while the control
// has the focus), a menu item became current, a dialog or message box or
// menu opened or closed. `text` is what a reader says for it, in English:
// "Settings dialog", "Edit Receiver name, GPS-1", "Check box Speak streets,
// checked", "Walking, 2 of 5", "Menu, 5 items", "Search, 4 of 5, submenu",
// "Tirvane: Exit Tirvane?", "Button Yes"; a closed window gives its title
// (where the focus goes is told next, as the focus moves back).
// Events of a dialog being made wait until WM_INITDIALOG is done: then the
// dialog is announced, then its focused control.
// Two echo what the user does, as a reader echoes it: kTyped is the text
// typed into or erased from the focused edit, or passed over by its caret
// ("G", "ö", " "); kSoftKeys the soft-key labels of the foreground window
// when they change ("Soft keys: Save, Back"; an empty label is left out).
enum class ScreenEvent {
  kDialogShown,
  kFocusChanged,
  kSelectionChanged,
  kMenuShown,
  kMenuItem,
  kMessageBox,
  kClosed,
  kTyped,
  kSoftKeys,
};
using ScreenListener = std::function<void(ScreenEvent event, HWND window, const std::u16string& text)>;
// Adds a listener and gives its token (0 when it could not be added: a null
// listener, or no memory). Several listen at once: the screen reader reads the
// change aloud while the terminal front end redraws. Listeners are called in
// the order they were added, on the thread where the change happened, never
// while the window system holds a lock; an exception one throws is caught and
// logged, and the next is still called.
int AddScreenListener(ScreenListener listener);
// Takes a listener away; a call of it already begun on another thread may
// still finish. Unknown tokens are ignored.
void RemoveScreenListener(int token);

// A screen reader's own keys, as a reader takes its keys before any program
// sees them: the hook is shown every key InjectKey is given (the key, and
// whether it goes down), on the injecting thread, before it is posted; when
// it answers true the key is the reader's and no window gets it. One hook at
// a time: a new one replaces the old, null removes it. It must not inject
// keys itself; an exception it throws is caught and the key goes on.
using ReaderKeyHook = std::function<bool(UINT vk, bool down)>;
void SetReaderKeyHook(ReaderKeyHook hook);

}  // namespace platform::ui
