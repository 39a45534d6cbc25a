// A small dialog shown through the terminal front end, for the front end's
// smoke test in a real terminal (terminal_smoke.sh): an edit, a check box, a
// list of three rows, two soft keys (a command and a popup menu), message
// boxes, and a line telling how long the last digit was pressed, by the limits
// of the program's key mapper (short up to 499 ms, long from 501 to 2999 ms).
//
// The screen reader stand-in's speech library is loaded and started
// (WaitForOLVStart), as the reader does on the phone: it reads each change of
// the screen aloud by itself and writes it to its transcript
// (ORLAVOCE_TRANSCRIPT); the demo speaks the digit line through it
// (ExternalSpeak), as the program speaks its own texts.
//
// Usage: terminal_demo <path of orlavox.dll.so>. Ends with 0 when the dialog
// is closed (Escape, or Quit in its menu) or the terminal asks to quit, 2
// when the speech library or the dialog cannot be made.
#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "platform/os/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "platform/ui/terminal.h"
#include "platform/ui/window.h"

namespace {

using platform::ui::ControlKind;

constexpr int kList = 100;
constexpr int kCheck = 101;
constexpr int kNameLabel = 102;
constexpr int kName = 103;
constexpr int kKeyLine = 104;

constexpr UINT kInfoCommand = 200;
constexpr UINT kMenuKey = 201;
constexpr UINT kToggleCommand = 202;
constexpr UINT kAboutCommand = 203;
constexpr UINT kQuitCommand = 204;
constexpr int kMenuBar = 300;
// Posted to the dialog to show what the action key chose, once the key's
// handling is over.
constexpr UINT kShowChoice = WM_APP + 1;

const char16_t* const kRows[] = {u"Alpha", u"Bravo", u"Charlie"};

// In focus order: the list last, as it keeps Up and Down for its rows.
const platform::ui::DialogItem kItems[] = {
    {ControlKind::kStatic, kNameLabel, u"Name", 0, nullptr},
    {ControlKind::kEdit, kName, u"", 0, nullptr},
    {ControlKind::kCheckBox, kCheck, u"Speak turns", 0, nullptr},
    {ControlKind::kListView, kList, nullptr, 0, nullptr},
    {ControlKind::kStatic, kKeyLine, u"Last digit: none", 0, nullptr},
};
const platform::ui::DialogTemplate kDialog{u"Terminal demo", 0, kItems};

const platform::ui::MenuTemplateItem kMenuItems[] = {
    {kToggleCommand, u"Toggle check", 0, {}},
    {kAboutCommand, u"About", 0, {}},
    {kQuitCommand, u"Quit", 0, {}},
};
const platform::ui::MenuTemplateItem kBar[] = {
    {kInfoCommand, u"Info", 0, {}},
    {kMenuKey, u"Menu", 0, kMenuItems},
};

using SpeakFunction = int (*)(const char16_t*);
SpeakFunction g_speak = nullptr;

void Speak(const std::u16string& text) {
  if (g_speak != nullptr && !text.empty()) g_speak(text.c_str());
}

int SelectedRow(HWND dialog) {
  return static_cast<int>(
      SendDlgItemMessageW(dialog, kList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

std::u16string RowText(int row) {
  if (row < 0 || row >= static_cast<int>(std::size(kRows))) return u"nothing";
  return kRows[row];
}

std::u16string DialogText(HWND dialog, int id) {
  char16_t text[256] = {};
  GetDlgItemTextW(dialog, id, text, static_cast<int>(std::size(text)));
  return text;
}

void FillList(HWND dialog) {
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.cx = 100;
  column.pszText = const_cast<LPWSTR>(u"Row");
  SendDlgItemMessageW(dialog, kList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  for (int row = 0; row < static_cast<int>(std::size(kRows)); ++row) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row;
    item.pszText = const_cast<LPWSTR>(kRows[row]);
    SendDlgItemMessageW(dialog, kList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendDlgItemMessageW(dialog, kList, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
}

void Close(HWND dialog) {
  DestroyWindow(dialog);
  PostQuitMessage(0);
}

INT_PTR DemoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      FillList(dialog);
      SHMENUBARINFO bar{};
      bar.cbSize = sizeof bar;
      bar.hwndParent = dialog;
      bar.nToolBarId = kMenuBar;
      SHCreateMenuBar(&bar);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kInfoCommand: {
          const std::u16string text = RowText(SelectedRow(dialog)) + u" is selected, the check box is " +
                                      (IsDlgButtonChecked(dialog, kCheck) == BST_CHECKED ? u"on" : u"off") +
                                      u", the name is \"" + DialogText(dialog, kName) + u"\".";
          MessageBoxW(dialog, text.c_str(), u"Info", MB_OK);
          return TRUE;
        }
        case kToggleCommand:
          CheckDlgButton(dialog, kCheck,
                         IsDlgButtonChecked(dialog, kCheck) == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
          Speak(IsDlgButtonChecked(dialog, kCheck) == BST_CHECKED ? u"Speak turns on" : u"Speak turns off");
          return TRUE;
        case IDOK:
          // The action key: the dialog's OK, which chooses the list's row
          // when the list has the focus.
          if (GetFocus() == GetDlgItem(dialog, kList)) PostMessageW(dialog, kShowChoice, 0, 0);
          return TRUE;
        case kAboutCommand:
          MessageBoxW(dialog, u"A dialog drawn by the terminal front end.", u"About", MB_OK);
          return TRUE;
        case kQuitCommand:
        case IDCANCEL:
          Close(dialog);
          return TRUE;
        default:
          return FALSE;
      }
    case kShowChoice: {
      const std::u16string text = u"You chose " + RowText(SelectedRow(dialog)) + u".";
      MessageBoxW(dialog, text.c_str(), u"Choice", MB_OK);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// Measures digit presses from their messages' times, as the key mapper does,
// and shows and says what it found.
class DigitPresses {
 public:
  void Note(HWND dialog, const MSG& message) {
    if (message.wParam < '0' || message.wParam > '9') return;
    const UINT key = static_cast<UINT>(message.wParam);
    if (message.message == WM_KEYDOWN && ((message.lParam >> 30) & 1) == 0) {
      downAt_[key] = message.time;
      return;
    }
    if (message.message != WM_KEYUP) return;
    const auto found = downAt_.find(key);
    if (found == downAt_.end()) return;
    const DWORD length = message.time - found->second;
    downAt_.erase(found);
    const char16_t* kind = length < 500 ? u"short" : (length > 500 && length < 3000) ? u"long" : u"unmapped";
    const std::u16string text = u"Digit " + std::u16string(1, static_cast<char16_t>(key)) + u": " + kind + u" press";
    SetDlgItemTextW(dialog, kKeyLine, text.c_str());
    Speak(text);
  }

 private:
  std::map<UINT, DWORD> downAt_;
};

int Run(const char* speechLibrary) {
  void* library = dlopen(speechLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "terminal_demo: cannot load %s: %s\n", speechLibrary, dlerror());
    return 2;
  }
  g_speak = reinterpret_cast<SpeakFunction>(dlsym(library, "ExternalSpeak"));
  auto start = reinterpret_cast<int (*)()>(dlsym(library, "WaitForOLVStart"));
  if (g_speak == nullptr || start == nullptr || start() != 1) {
    std::fprintf(stderr, "terminal_demo: the reader in %s does not start\n", speechLibrary);
    dlclose(library);
    return 2;
  }
  platform::ui::RegisterMenuTemplate(nullptr, kMenuBar, kBar);
  HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, DemoProc, 0);
  if (dialog == nullptr) {
    std::fprintf(stderr, "terminal_demo: the dialog cannot be made\n");
    dlclose(library);
    return 2;
  }

  const DWORD uiThread = GetCurrentThreadId();
  platform::ui::TerminalOptions options;
  options.onQuit = [uiThread] { PostThreadMessageW(uiThread, WM_QUIT, 0, 0); };
  platform::ui::TerminalFrontEnd frontEnd;
  if (!frontEnd.Start(std::move(options))) {
    std::fprintf(stderr, "terminal_demo: the terminal is taken\n");
    DestroyWindow(dialog);
    dlclose(library);
    return 2;
  }
  Speak(u"Terminal demo");

  DigitPresses digits;
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (IsWindow(dialog)) digits.Note(dialog, message);
    if (IsWindow(dialog) && IsDialogMessageW(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  frontEnd.Stop();
  if (IsWindow(dialog)) DestroyWindow(dialog);
  // The transcript has each text once it is spoken; the library stays loaded
  // to the end of the process, as the reader's user keeps it.
  Speak(u"Goodbye");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: terminal_demo <path of orlavox.dll.so>\n");
    return 2;
  }
  try {
    return Run(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "terminal_demo: %s\n", error.what());
    return 2;
  }
}
