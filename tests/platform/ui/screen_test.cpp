// Tests of the screen as data: the snapshot of a dialog, of a message box
// and of a menu over a dialog with what the reader hears meanwhile; another
// thread reading and answering the foreground of the user-interface thread
// while a timer on the virtual clock opens a message box; and subclassing
// with window properties under the named mutex the screen reader shares.
#include "platform/ui/screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/files.h"
#include "platform/os/named.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "tests/platform/ui/dialog_test_support.h"
#include "tests/platform/ui/ui_test_window.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::DialogItem;
using platform::ui::DialogTemplate;
using platform::ui::MenuTemplateItem;
using platform::ui::ScreenSnapshot;
using platform::ui::SnapshotScreen;
using uitest::Driver;
using uitest::Recorder;
using uitest::U8;

using uitest::Probe;
using uitest::ProbeProc;

// Inserts each text as a new list-view item at index 0, 1, 2 and so on, in argument order, with
// text only; LVITEMW takes a non-const text pointer, hence the const_cast on the literal.
void AddRows(HWND list, std::initializer_list<const char16_t*> rows) {
  int i = 0;
  for (const char16_t* text : rows) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i++;
    item.pszText = const_cast<LPWSTR>(text);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
}

// Setting state equal to stateMask turns both the selected and the focused bit on for that one
// row; other rows keep their state.
void SelectRow(HWND list, int row) {
  LVITEMW item{};
  item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Converts to UTF-8 so that gtest's vector comparisons print readable text when they fail.
std::vector<std::string> Texts(const std::vector<std::u16string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) out.push_back(U8(text));
  return out;
}

// The right soft key's popup; "Clear entry" is grayed, which the first test reads back as
// menuGrayed {false, true}.
const MenuTemplateItem kSettingsMenu[] = {{32802, u"Back"}, {32944, u"Clear entry", MF_GRAYED}};
// The soft keys from left to right: command 32803 is the one the dialog answers with the Save
// message box, and the second opens kSettingsMenu.
const MenuTemplateItem kSettingsBar[] = {{32803, u"Save"}, {32800, u"Menu", 0, kSettingsMenu}};

// The snapshot lists controls in this order, statics included: the edit at index 1, the check box
// at 2, the spin list at 4, the list view at 6 and the button at 7.
const DialogItem kSettingsItems[] = {
    {ControlKind::kStatic, 100, u"Receiver name"},
    {ControlKind::kEdit, 1007, u"GPS-1"},
    {ControlKind::kCheckBox, 1003, u"Speak streets"},
    {ControlKind::kStatic, 101, u"Units"},
    {ControlKind::kSpinList, 1005},
    {ControlKind::kStatic, 102, u"Results"},
    {ControlKind::kListView, 1010},
    {ControlKind::kButton, 1050, u"Apply"},
};
const DialogTemplate kSettings{u"Settings", 0, kSettingsItems};

// The dialog runs modally on this thread; the Driver's steps and keys run inside its loop, and the
// Recorder gathers what the reader says meanwhile.
TEST(Screen, SnapshotsOfADialogAMessageBoxAndAMenuWithWhatTheReaderHears) {
  // Registered before the dialog is made, because WM_INITDIALOG builds the soft keys from bar 214.
  ASSERT_TRUE(platform::ui::RegisterMenuTemplate(nullptr, 214, kSettingsBar));
  // Made before the dialog, so that the opening of the dialog is among its lines.
  Recorder recorder;
  // Clears any focus an earlier test left, so that the first focus line heard is the dialog's.
  SetFocus(nullptr);
  HWND dialog = nullptr;
  int saved = 0;
  Probe probe;
  probe.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      dialog = hwnd;
      SHMENUBARINFO info{};
      info.cbSize = sizeof(info);
      info.hwndParent = hwnd;
      info.nToolBarId = 214;
      SHCreateMenuBar(&info);
      for (const char16_t* unit : {u"Walking", u"Driving", u"Cycling"}) {
        SendDlgItemMessageW(hwnd, 1005, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(unit));
      }
      // Row 1 is "Driving", which the snapshot gives back as selectedRow 1 and as the spin list's
      // text.
      SendDlgItemMessageW(hwnd, 1005, LB_SETCURSEL, 1, 0);
      AddRows(GetDlgItem(hwnd, 1010), {u"Main Street", u"Elm Street"});
      SelectRow(GetDlgItem(hwnd, 1010), 1);
      CheckDlgButton(hwnd, 1003, BST_CHECKED);
      // The disabled Apply button is what controls[7].enabled == false checks.
      EnableWindow(GetDlgItem(hwnd, 1050), FALSE);
      // Returning TRUE leaves the focus to the dialog, and the snapshot expects it on the edit.
      return TRUE;
    }
    // The message box is modal inside the dialog's loop, so the Driver's next steps run while it
    // is open; saved gets the button it was answered with.
    if (message == WM_COMMAND && LOWORD(wParam) == 32803) {
      saved = MessageBoxW(hwnd, u"Save changes?", u"Settings", MB_YESNO);
      return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, IDCANCEL);
    // Other commands are reported handled; every other message is left to the default handling.
    return message == WM_COMMAND;
  };

  Driver driver;
  driver.Then([&] {
    // Each snapshot is taken inside a Driver step, that is, while the modal loop is running.
    const ScreenSnapshot screen = SnapshotScreen();
    EXPECT_EQ(screen.dialog, dialog);
    EXPECT_EQ(U8(screen.title), "Settings");
    // One control for each of the eight template items.
    ASSERT_EQ(screen.controls.size(), 8u);
    const auto& edit = screen.controls[1];
    EXPECT_EQ(edit.kind, ControlKind::kEdit);
    EXPECT_EQ(edit.id, 1007);
    EXPECT_EQ(U8(edit.text), "GPS-1");
    EXPECT_EQ(U8(edit.label), "Receiver name");
    EXPECT_TRUE(edit.focused);
    const auto& box = screen.controls[2];
    EXPECT_EQ(box.kind, ControlKind::kCheckBox);
    EXPECT_TRUE(box.checked);
    EXPECT_FALSE(box.focused);
    // The check box is not preceded by a static, and its label is expected empty; the edit and the
    // spin list each follow one.
    EXPECT_EQ(U8(box.label), "");
    const auto& spin = screen.controls[4];
    EXPECT_EQ(spin.kind, ControlKind::kSpinList);
    EXPECT_EQ(Texts(spin.rows), (std::vector<std::string>{"Walking", "Driving", "Cycling"}));
    EXPECT_EQ(spin.selectedRow, 1);
    EXPECT_EQ(U8(spin.text), "Driving");
    EXPECT_EQ(U8(spin.label), "Units");
    const auto& list = screen.controls[6];
    EXPECT_EQ(list.kind, ControlKind::kListView);
    EXPECT_EQ(Texts(list.rows), (std::vector<std::string>{"Main Street", "Elm Street"}));
    EXPECT_EQ(list.selectedRow, 1);
    EXPECT_EQ(screen.controls[7].kind, ControlKind::kButton);
    EXPECT_FALSE(screen.controls[7].enabled);
    EXPECT_EQ(screen.controls[0].kind, ControlKind::kStatic);
    EXPECT_EQ(U8(screen.leftSoftKey), "Save");
    EXPECT_EQ(U8(screen.rightSoftKey), "Menu");
    // No menu is open and no message box is up yet, so both are empty.
    EXPECT_TRUE(screen.menuItems.empty());
    EXPECT_TRUE(screen.messageBoxText.empty());
  });
  // A message box over the dialog, once the soft key's posted command has come.
  driver.Keys({VK_TSOFT1}).Then([] {});
  // The box is a window of its own, so its handle differs from the dialog's; its title is the
  // caption passed to MessageBoxW, and its two buttons are its controls.
  driver.Then([&] {
    const ScreenSnapshot screen = SnapshotScreen();
    EXPECT_NE(screen.dialog, dialog);
    EXPECT_EQ(U8(screen.title), "Settings");
    EXPECT_EQ(U8(screen.messageBoxText), "Save changes?");
    ASSERT_EQ(screen.controls.size(), 2u);
    EXPECT_EQ(U8(screen.controls[0].text), "Yes");
    EXPECT_TRUE(screen.controls[0].focused);
    EXPECT_EQ(screen.controls[1].id, IDNO);
    EXPECT_EQ(U8(screen.leftSoftKey), "Yes");
    EXPECT_EQ(U8(screen.rightSoftKey), "No");
  });
  // Down moves the focus from Yes to No, the control at index 1.
  driver.Keys({VK_DOWN}).Then([&] { EXPECT_TRUE(SnapshotScreen().controls.at(1).focused); });
  // Return presses No, so saved becomes IDNO, and the right soft key then opens its popup over the
  // dialog.
  driver.Keys({VK_RETURN, VK_TSOFT2});  // answered; the menu over the dialog
  driver.Then([&] {
    const ScreenSnapshot screen = SnapshotScreen();
    EXPECT_EQ(screen.dialog, dialog);
    EXPECT_EQ(screen.controls.size(), 8u);
    // menuItems and menuGrayed line up index by index; while the menu is open the left soft key
    // reads Select.
    EXPECT_EQ(Texts(screen.menuItems), (std::vector<std::string>{"Back", "Clear entry"}));
    EXPECT_EQ(screen.menuGrayed, (std::vector<bool>{false, true}));
    EXPECT_EQ(screen.menuSelected, 0);
    EXPECT_EQ(U8(screen.leftSoftKey), "Select");
  });
  // The first Escape closes the menu; the second cancels the dialog, whose handler ends it with
  // IDCANCEL.
  driver.Keys({VK_ESCAPE, VK_ESCAPE});
  // Started before the modal call, so the steps run once the dialog's loop is pumping.
  driver.Start();
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kSettings, nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe)),
            IDCANCEL);
  // Done is expected true once every queued step and key has been run.
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(saved, IDNO);
  // "closed: Settings" appears twice: once for the message box, whose caption is Settings, and
  // once for the dialog itself.
  EXPECT_EQ(recorder.Lines(), (std::vector<std::string>{
                                  "dialog: Settings dialog",
                                  "focus: Edit Receiver name, GPS-1",
                                  "box: Settings: Save changes?",
                                  "focus: Button Yes",
                                  "focus: Button No",
                                  "closed: Settings",
                                  "focus: Edit Receiver name, GPS-1",
                                  "menu: Menu, 2 items",
                                  "item: Back, 1 of 2",
                                  "closed: Menu",
                                  "focus: Edit Receiver name, GPS-1",
                                  "closed: Settings",
                              }));
  // Nothing has the focus now: an empty screen.
  const ScreenSnapshot empty = SnapshotScreen();
  // Once the dialog is gone nothing has the focus, so the snapshot names no dialog and no
  // controls.
  EXPECT_EQ(empty.dialog, nullptr);
  EXPECT_TRUE(empty.controls.empty());
}

// The dialog and its message loop live on the ui thread; this thread only waits for recorded
// lines, presses keys, advances the virtual clock and takes snapshots.
TEST(Screen, AnotherThreadReadsAndAnswersTheForegroundWhileTimersRun) {
  static constexpr SYSTEMTIME kStart{2026, 3, 0, 2, 8, 0, 0, 0};
  platform::VirtualClock clock{kStart};
  // The clock is a local, so it is set back to nullptr at the end of the test.
  platform::SetClock(&clock);
  Recorder recorder;
  const DialogItem items[] = {{ControlKind::kListView, 1005}};
  const DialogTemplate route{u"Route", 0, items};
  // Written on the ui thread and read here after the join.
  std::atomic<INT_PTR> result{0};
  std::atomic<int> answer{0};
  std::thread ui([&] {
    Probe probe;
    probe.handler = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
      switch (message) {
        case WM_INITDIALOG: {
          HWND list = GetDlgItem(dialog, 1005);
          AddRows(list, {u"Main Street", u"Elm Street", u"Oak Avenue", u"Pine Road", u"Lake Drive"});
          SelectRow(list, 0);
          SetFocus(list);
          // Timer 18 with a 1000 ms period on the dialog; it falls due only when the virtual clock
          // is advanced by that much.
          SetTimer(dialog, 18, 1000, nullptr);
          // FALSE keeps the focus that was just set on the list.
          return FALSE;
        }
        case WM_TIMER:
          // A one-shot timer that opens a question over the dialog.
          KillTimer(dialog, wParam);
          answer = MessageBoxW(dialog, u"Route recalculated", u"Tirvane", MB_OKCANCEL);
          return TRUE;
        case WM_COMMAND:
          if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    };
    result = DialogBoxIndirectParamW(nullptr, &route, nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe));
  });

  // Waiting for this line means the dialog is up and the list has the focus before the snapshot is
  // taken.
  ASSERT_TRUE(recorder.WaitFor("focus: List, Main Street, 1 of 5"));
  ScreenSnapshot screen = SnapshotScreen();
  EXPECT_EQ(U8(screen.title), "Route");
  ASSERT_EQ(screen.controls.size(), 1u);
  EXPECT_TRUE(screen.controls[0].focused);
  EXPECT_EQ(screen.controls[0].rows.size(), 5u);
  // The snapshot's dialog is also the window the system reports as foreground.
  EXPECT_EQ(GetForegroundWindow(), screen.dialog);
  HWND dialog = screen.dialog;

  // Each wait looks only at lines recorded after from, so lines heard earlier cannot satisfy it.
  std::size_t from = recorder.Count();
  uitest::Press(VK_DOWN);
  ASSERT_TRUE(recorder.WaitFor("selection: Elm Street, 2 of 5", from));

  // The timer falls due only as the clock reaches it.
  ASSERT_TRUE(clock.AwaitTimedWaits(1));
  from = recorder.Count();
  // 1000 ms is exactly the period given to SetTimer, so this advance makes the timer due.
  clock.Advance(1000);
  ASSERT_TRUE(recorder.WaitFor("box: Tirvane: Route recalculated", from));
  screen = SnapshotScreen();
  EXPECT_EQ(U8(screen.title), "Tirvane");
  EXPECT_EQ(U8(screen.messageBoxText), "Route recalculated");
  // MB_OKCANCEL gives the soft keys the labels OK and Cancel.
  EXPECT_EQ(U8(screen.leftSoftKey), "OK");
  EXPECT_EQ(U8(screen.rightSoftKey), "Cancel");

  from = recorder.Count();
  // The right soft key answers Cancel; the box closes and the focus returns to the list, still on
  // the row Down had chosen.
  uitest::Press(VK_TSOFT2);
  ASSERT_TRUE(recorder.WaitFor("focus: List, Elm Street, 2 of 5", from));
  // Exactly these two lines, in this order, and nothing else.
  EXPECT_EQ(recorder.LinesFrom(from), (std::vector<std::string>{"closed: Tirvane", "focus: List, Elm Street, 2 of 5"}));
  screen = SnapshotScreen();
  EXPECT_EQ(screen.dialog, dialog);
  // Row 1 is Elm Street, selected by the earlier Down and kept across the box.
  EXPECT_EQ(screen.controls.at(0).selectedRow, 1);

  from = recorder.Count();
  // Escape sends IDCANCEL, the handler ends the dialog, and DialogBoxIndirectParamW returns on the
  // ui thread so that the join can finish.
  uitest::Press(VK_ESCAPE);
  ASSERT_TRUE(recorder.WaitFor("closed: Route", from));
  ui.join();
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(answer, IDCANCEL);
  platform::SetClock(nullptr);
}

TEST(Screen, SubclassingAndPropertiesUnderTheNamedMutexAreSeenWhole) {
  // The screen reader's side: it reads a control's properties and procedure
  // under the mutex and must never see half of a subclassing.
  constexpr int kRounds = 200;
  // The least number of reads the reader must make before the writer may stop.
  constexpr int kReads = 50;
  // Bounds the loop if the reader never gets to read.
  constexpr int kMaxRounds = 10'000'000;
  const DialogItem items[] = {{ControlKind::kListView, 1005}};
  const DialogTemplate form{u"Main", 0, items};
  // Static, because the subclass is a captureless lambda turned into a WNDPROC and can reach only
  // statics; it holds the list's own procedure.
  static WNDPROC previous = nullptr;
  // Counts LVM_GETITEMCOUNT messages that pass through the subclass; it is reset below because a
  // static keeps its value between runs.
  static std::atomic<int> forwarded{0};
  const WNDPROC subclass = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == LVM_GETITEMCOUNT) ++forwarded;
    return CallWindowProcW(previous, hwnd, message, wParam, lParam);
  };
  forwarded = 0;
  Probe probe;
  // Modeless: the test works on the list by sending messages directly, with no message loop.
  HWND dialog = CreateDialogIndirectParamW(nullptr, &form, nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe));
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, 1005);

  std::atomic<bool> stop{false};
  std::atomic<int> whole{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    // Opened by name, so this handle and the writer's refer to the same mutex; FALSE means neither
    // owns it on creation.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"OLV_SUBCLASS_WINDOW_MUTEX");
    ASSERT_NE(mutex, nullptr);
    while (!stop) {
      ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
      const bool instance = GetPropW(list, u"OLV_LIST_INSTANCE") != nullptr;
      const bool quiet = GetPropW(list, u"OLV_LIST_NO_SEARCH_FEEDBACK") != nullptr;
      const bool subclassed = GetWindowLongPtrW(list, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(subclass);
      ReleaseMutex(mutex);
      // A read is whole when all three facts agree, all set or all cleared; any mix counts as
      // torn.
      if (instance == quiet && quiet == subclassed) {
        ++whole;
      } else {
        ++torn;
      }
    }
    CloseHandle(mutex);
  });

  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"OLV_SUBCLASS_WINDOW_MUTEX");
  ASSERT_NE(mutex, nullptr);
  // Only its address is used, as a non-null property value.
  int object = 0;
  // At least kRounds changes, and on until the reader has looked kReads times.
  int round = 0;
  // For example, if the reader has made only 30 reads after 200 rounds, the rounds go on until it
  // reaches 50 reads, but never past kMaxRounds.
  for (; (round < kRounds || whole + torn < kReads) && round < kMaxRounds; ++round) {
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    // Even rounds put all three on and odd rounds take them off in reverse order, each round
    // entirely under the mutex, so a reader holding it sees either state and never one in between.
    if (round % 2 == 0) {
      SetPropW(list, u"OLV_LIST_INSTANCE", &object);
      // SetWindowLongPtrW returns the procedure it replaces, which the odd rounds restore and the
      // subclass forwards to.
      previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass)));
      SetPropW(list, u"OLV_LIST_NO_SEARCH_FEEDBACK", reinterpret_cast<HANDLE>(std::uintptr_t{1}));
    } else {
      RemovePropW(list, u"OLV_LIST_NO_SEARCH_FEEDBACK");
      SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      RemovePropW(list, u"OLV_LIST_INSTANCE");
    }
    ReleaseMutex(mutex);
  }
  stop = true;
  reader.join();
  CloseHandle(mutex);
  EXPECT_EQ(torn, 0);
  EXPECT_GE(whole, kReads);
  // An odd count of rounds left the subclass on: take it off first.
  if (round % 2 == 1) SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  // Subclassed for good: messages pass through the subclass to the list.
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(subclass)));
  // The list has no rows, so the count that comes back through the subclass is 0.
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  // The one message sent above is the only one counted.
  EXPECT_EQ(forwarded, 1);
  DestroyWindow(dialog);
}

}  // namespace

// The screen reader and the terminal listen at the same time: each hears
// every change in the order they were added, one that throws does not keep
// the next from hearing, and one taken away hears nothing more.
TEST(Screen, SeveralListenersHearInOrderUntilTakenAway) {
  std::vector<std::string> heard;
  // Each listener gets an id; on every change they are called in the order they were added.
  const int first = platform::ui::AddScreenListener(
      [&](platform::ui::ScreenEvent, HWND, const std::u16string& text) { heard.push_back("first " + U8(text)); });
  const int thrower = platform::ui::AddScreenListener(
      [](platform::ui::ScreenEvent, HWND, const std::u16string&) { throw std::runtime_error("listener failed"); });
  const int last = platform::ui::AddScreenListener(
      [&](platform::ui::ScreenEvent, HWND, const std::u16string& text) { heard.push_back("last " + U8(text)); });
  ASSERT_NE(first, 0);
  ASSERT_NE(thrower, first);
  ASSERT_NE(last, thrower);
  // A null listener is refused with 0, which no listener added here was given.
  EXPECT_EQ(platform::ui::AddScreenListener(nullptr), 0);

  const DialogItem items[] = {{ControlKind::kCheckBox, 1003, u"Speak streets"}};
  const DialogTemplate tmpl{u"Options", 0, items};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &tmpl, nullptr, ProbeProc, 0);
  ASSERT_NE(dialog, nullptr);
  // rfind with position 0 tests for a prefix; the last listener still hears the dialog even though
  // the one before it throws.
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[0].rfind("first Options", 0), 0u) << heard[0];
  EXPECT_EQ(heard[1].rfind("last Options", 0), 0u) << heard[1];

  platform::ui::RemoveScreenListener(first);
  platform::ui::RemoveScreenListener(thrower);
  // An id that was never given out is ignored.
  platform::ui::RemoveScreenListener(12345);  // unknown: ignored
  heard.clear();
  DestroyWindow(dialog);
  // After the removals only the last listener can have heard the dialog being destroyed.
  for (const std::string& line : heard) EXPECT_EQ(line.rfind("last ", 0), 0u) << line;
  platform::ui::RemoveScreenListener(last);
  heard.clear();
  dialog = CreateDialogIndirectParamW(nullptr, &tmpl, nullptr, ProbeProc, 0);
  // With no listeners left, making a dialog adds nothing to heard.
  EXPECT_TRUE(heard.empty());
  DestroyWindow(dialog);
  uitest::Drain();
}

namespace {

// What a reader echoes as the user types: the characters typed into and
// erased from the focused edit, the character its caret passes over (stars
// in a password edit), the letter typed to search a list, and the soft keys'
// labels when they change under the focus, though not while a dialog is
// being made.
TEST(Screen, TypingAndChangedSoftKeysAreEchoed) {
  // Registering bar 214 again, after the first test, is expected to succeed.
  ASSERT_TRUE(platform::ui::RegisterMenuTemplate(nullptr, 214, kSettingsBar));
  const DialogItem items[] = {
      {ControlKind::kEdit, 1000, u""},
      {ControlKind::kEdit, 1001, u"", ES_PASSWORD},
      {ControlKind::kListView, 1010},
  };
  const DialogTemplate form{u"Search", 0, items};
  HWND bar = nullptr;
  Probe probe;
  probe.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message != WM_INITDIALOG) return FALSE;
    SHMENUBARINFO info{};
    info.cbSize = sizeof(info);
    info.hwndParent = hwnd;
    info.nToolBarId = 214;
    SHCreateMenuBar(&info);
    // The second bar replaces the first; its hwndMB is the bar that rename changes.
    SHCreateMenuBar(&info);  // replaced while being made: nothing told
    bar = info.hwndMB;
    AddRows(GetDlgItem(hwnd, 1010), {u"Main Street", u"Elm Street"});
    return TRUE;
  };
  // Changes the text of button 32803, the left soft key, on the bar kept above.
  auto rename = [&](const char16_t* label) {
    TBBUTTONINFOW info{};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_TEXT;
    info.pszText = const_cast<LPWSTR>(label);
    SendMessageW(bar, TB_SETBUTTONINFOW, 32803, reinterpret_cast<LPARAM>(&info));
  };
  Recorder recorder;
  HWND dialog = CreateDialogIndirectParamW(nullptr, &form, nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe));
  ASSERT_NE(dialog, nullptr);
  // Lines recorded up to here were said while the dialog was being made; none of them may be a
  // soft-key line.
  const std::size_t made = recorder.Count();

  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> heard;
  };
  // key presses a key as the user would; type injects a character with no target window given.
  auto key = [](UINT vk) { return [vk] { uitest::Press(vk); }; };
  auto type = [](char16_t c) { return [c] { platform::ui::InjectChar(nullptr, c); }; };
  // Traced through the first edit: G, ö and a space are typed; Back erases the space and says it;
  // Left passes over ö; Right passes over ö again; a second Right is at the end and says nothing.
  const std::vector<Step> steps = {
      {"a capital", type(u'G'), {"typed: G"}},
      {"a letter beyond ASCII", type(u'\u00F6'), {"typed: \xC3\xB6"}},
      {"a space", type(u' '), {"typed:  "}},
      {"erased", key(VK_BACK), {"typed:  "}},
      {"passed over leftwards", key(VK_LEFT), {"typed: \xC3\xB6"}},
      {"passed over rightwards", key(VK_RIGHT), {"typed: \xC3\xB6"}},
      {"nothing to pass at the end", key(VK_RIGHT), {}},
      {"a label changed", [&] { rename(u"Find"); }, {"soft keys: Soft keys: Find, Menu"}},
      {"a label set as it was", [&] { rename(u"Find"); }, {}},
      {"the password edit", key(VK_DOWN), {"focus: Edit, blank"}},
      {"typed in it", type(u'x'), {"typed: *"}},
      {"passed over in it", key(VK_LEFT), {"typed: *"}},
      {"the list", key(VK_DOWN), {"focus: List, 2 items"}},
      {"a search letter", type(u'e'), {"typed: e", "selection: Elm Street, 2 of 2"}},
  };
  // Every step is followed by pumping all queued messages through IsDialogMessageW, so that Down
  // moves the focus between controls before the lines are compared.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::size_t from = recorder.Count();
    step.act();
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (IsDialogMessageW(dialog, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    EXPECT_EQ(recorder.LinesFrom(from), step.heard);
  }
  const std::vector<std::string> lines = recorder.Lines();
  for (std::size_t i = 0; i < made && i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind("soft keys", 0), std::string::npos) << "told while the dialog was being made";
  WCHAR text[16];
  GetDlgItemTextW(dialog, 1000, text, 16);
  // After the erased space the edit holds G and ö, written here in UTF-8.
  EXPECT_EQ(U8(text), "G\xC3\xB6");
  DestroyWindow(dialog);
}

}  // namespace

namespace {

// A screen reader's key hook sees every key first: what it takes reaches no
// window, what it leaves (or throws on) goes on; and the snapshot says where
// the focus is as a reader says it.
TEST(Screen, TheReadersKeyHookTakesItsKeysAndTheSnapshotNamesTheFocus) {
  const DialogItem items[] = {{ControlKind::kStatic, 100, u"City"}, {ControlKind::kEdit, 1000, u"Oak"}};
  const DialogTemplate form{u"Address", 0, items};
  HWND dialog = CreateDialogIndirectParamW(nullptr, &form, nullptr, ProbeProc, 0);
  ASSERT_NE(dialog, nullptr);
  // The focus text is the control's kind, the label taken from the static before it, and its text.
  SetFocus(GetDlgItem(dialog, 1000));
  EXPECT_EQ(U8(SnapshotScreen().focusText), "Edit City, Oak");

  std::vector<std::string> seen;
  // The hook takes a key by returning true, so here it takes only Tab; for 'X' it throws instead.
  platform::ui::SetReaderKeyHook([&](UINT vk, bool down) {
    seen.push_back(std::to_string(vk) + (down ? " down" : " up"));
    if (vk == 'X') throw std::runtime_error("hook failed");
    return vk == VK_TAB;
  });
  // The last argument is the key's time; InjectKey reports true both when the hook takes a key and
  // when it lets the key through.
  EXPECT_TRUE(platform::ui::InjectKey(nullptr, VK_TAB, true, 100));
  EXPECT_TRUE(platform::ui::InjectKey(nullptr, VK_TAB, false, 150));
  MSG message{};
  // A Tab taken by the hook posts no message.
  EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) << "a taken key was posted";
  // The hook throws on 'X', yet the key still reaches the queue as WM_KEYDOWN.
  EXPECT_TRUE(platform::ui::InjectKey(nullptr, 'X', true, 200));
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(message.wParam, static_cast<WPARAM>('X'));
  platform::ui::InjectKey(nullptr, 'X', false, 250);
  platform::ui::SetReaderKeyHook(nullptr);
  platform::ui::InjectKey(nullptr, VK_TAB, true, 300);
  platform::ui::InjectKey(nullptr, VK_TAB, false, 350);
  // 9 is VK_TAB and 88 is 'X'; the Tab pressed after the hook was removed is not among them.
  EXPECT_EQ(seen, (std::vector<std::string>{"9 down", "9 up", "88 down", "88 up"}));
  uitest::Drain();

  // A message box's button and a menu's current item.
  Driver driver;
  // Escape answers the Yes/No box with IDNO.
  driver.Then([] { EXPECT_EQ(U8(SnapshotScreen().focusText), "Button Yes"); }).Keys({VK_ESCAPE});
  driver.Start();
  EXPECT_EQ(MessageBoxW(dialog, u"Save?", u"Address", MB_YESNO), IDNO);
  EXPECT_TRUE(driver.Done());
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 10, u"Open");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, 11, u"Delete");
  Driver menus;
  // Down moves from Open over the separator to Delete; the count of 2 leaves the separator out.
  menus.Keys({VK_DOWN}).Then([] { EXPECT_EQ(U8(SnapshotScreen().focusText), "Delete, 2 of 2"); }).Keys({VK_ESCAPE});
  menus.Start();
  // TPM_RETURNCMD makes the call return the chosen command rather than post it; Escape chooses
  // none.
  TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, dialog, nullptr);
  EXPECT_TRUE(menus.Done());
  DestroyMenu(menu);
  DestroyWindow(dialog);
}

}  // namespace
