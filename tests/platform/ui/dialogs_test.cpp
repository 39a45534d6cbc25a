// Tests of dialogs made from control tables and their controls: the dialog
// keyboard (focus movement, Enter and Escape, WM_GETDLGCODE), typing in an
// edit, check boxes, spin lists, list views with their notifications, what
// a screen reader hears meanwhile, a dialog procedure that throws, and
// handles of dialogs that are gone.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/os/debug.h"
#include "platform/ui/dialog.h"
#include "platform/ui/screen.h"
#include "tests/platform/ui/dialog_test_support.h"
#include "tests/platform/ui/ui_test_window.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::DialogItem;
using platform::ui::DialogTemplate;
using uitest::Driver;
using uitest::Handler;
using uitest::Recorder;
using uitest::U8;

// Each of these control ids must match an id in kSettingsItems, because every handler below
// reaches its control only through GetDlgItem or SendDlgItemMessageW with the id.
constexpr int kName = 1007;
constexpr int kSpeak = 1003;
constexpr int kUnits = 1005;
constexpr int kResults = 1010;
constexpr int kApply = 1050;

// Item order is the order the arrow keys walk in the first test (edit, check box, spin list, list,
// button). The expected reader lines name each control by the static just before it, as in "Edit
// Receiver name".
const DialogItem kSettingsItems[] = {
    {ControlKind::kStatic, 100, u"Receiver name"},
    {ControlKind::kEdit, kName, u"GPS"},
    {ControlKind::kCheckBox, kSpeak, u"Speak streets"},
    {ControlKind::kStatic, 101, u"Units"},
    {ControlKind::kSpinList, kUnits},
    {ControlKind::kStatic, 102, u"Results"},
    {ControlKind::kListView, kResults},
    {ControlKind::kButton, kApply, u"Apply"},
};
// The title "Settings" is what the reader announces on opening ("Settings dialog") and on closing.
const DialogTemplate kSettings{u"Settings", 0, kSettingsItems};

// FillStreets inserts exactly five rows, so this array must keep at least five entries.
const char16_t* const kStreets[] = {u"Main Street", u"Elm Street", u"Oak Avenue", u"Pine Road", u"Lake Drive"};

using uitest::Probe;
using uitest::ProbeProc;

// Runs the dialog modally with ProbeProc, passing the probe's address as the init parameter, so
// the probe must outlive the call. It returns the value given to EndDialog, or -1 when the dialog
// cannot be made or is destroyed without EndDialog, as the last test expects.
INT_PTR RunDialog(const DialogTemplate& dialogTemplate, Probe& probe, HWND owner = nullptr) {
  return DialogBoxIndirectParamW(nullptr, &dialogTemplate, owner, ProbeProc, reinterpret_cast<LPARAM>(&probe));
}

void FillUnits(HWND dialog) {
  for (const char16_t* unit : {u"Walking", u"Driving", u"Cycling"}) {
    // LB_ADDSTRING appends, so the indices are Walking 0, Driving 1, Cycling 2; the reader counts
    // from 1 ("Walking, 1 of 3").
    SendDlgItemMessageW(dialog, kUnits, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(unit));
  }
  // A fresh spin list has no current item (LB_GETCURSEL answers LB_ERR), so the first entry is
  // made current here.
  SendDlgItemMessageW(dialog, kUnits, LB_SETCURSEL, 0, 0);
}

void FillStreets(HWND list) {
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  // LVCOLUMNW's text field is non-const, while the literal is const.
  column.pszText = const_cast<LPWSTR>(u"Street");
  column.cx = 100;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 5; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = i;
    item.pszText = const_cast<LPWSTR>(kStreets[i]);
    // The item data 100 + i is stored with each row, and the list keeps it alongside the row's
    // text.
    item.lParam = 100 + i;
    // Each row goes in at the current end, so the index the list answers equals i. The ASSERT,
    // inside a void helper, ends only this helper on failure, not the calling test.
    ASSERT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), i);
  }
}

// Notification codes of different control classes can share a value, so the id decides which name
// applies. For example, BN_CLICKED from IDOK gives "command 1 clicked", and any other code is
// logged as its number.
std::string CodeName(WORD code, int id) {
  if (id == kName && code == EN_CHANGE) return "change";
  if (id == kUnits && code == LBN_SELCHANGE) return "selchange";
  if (code == BN_CLICKED) return "clicked";
  return std::to_string(code);
}

TEST(Dialogs, KeysMoveFocusTypeToggleSpinSelectAndEnterAnswersOk) {
  Recorder recorder;
  std::vector<std::string> log;
  // The values are read while the dialog still exists, because its controls are gone once
  // RunDialog returns.
  struct Result {
    std::u16string name;
    UINT speak = 0;
    LRESULT unit = -1;
    LRESULT row = -1;
  } result;
  Probe probe;
  probe.handler = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
    switch (message) {
      case WM_INITDIALOG:
        FillUnits(dialog);
        FillStreets(GetDlgItem(dialog, kResults));
        // Returning TRUE lets the dialog focus its first focusable control, the edit, which is the
        // reader's first "focus" line.
        return TRUE;
      case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const WORD code = HIWORD(wParam);
        // Focus notices from the edit are dropped so that the log holds only changes and clicks.
        if (code == EN_SETFOCUS || code == EN_KILLFOCUS) return TRUE;
        log.push_back("command " + std::to_string(id) + " " + CodeName(code, id));
        // Enter reaches this branch as IDOK with BN_CLICKED, which is the log's last entry
        // "command 1 clicked".
        if (id == IDOK || id == IDCANCEL) {
          WCHAR text[64];
          GetDlgItemTextW(dialog, kName, text, 64);
          result.name = text;
          result.speak = IsDlgButtonChecked(dialog, kSpeak);
          result.unit = SendDlgItemMessageW(dialog, kUnits, LB_GETCURSEL, 0, 0);
          // Searching from -1 starts before the first row, so this is the first selected row, or
          // -1 when no row is selected.
          result.row = SendDlgItemMessageW(dialog, kResults, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
          EndDialog(dialog, id);
        }
        return TRUE;
      }
      case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // The states are LVIS_FOCUSED (1) plus LVIS_SELECTED (2), so "0->3" is a row gaining both
        // and "3->0" is a row losing both.
        if (header->code == LVN_ITEMCHANGED) {
          const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
          log.push_back("changed " + std::to_string(change->iItem) + ": " + std::to_string(change->uOldState) + "->" +
                        std::to_string(change->uNewState));
        }
        // Notification results are not used here, so nothing is stored in DWLP_MSGRESULT.
        return FALSE;
      }
      default:
        return FALSE;
    }
  };
  Handler plain;
  // A plain window holds the focus before the dialog opens, so the final check can see the focus
  // restored to it.
  HWND before = uitest::MakeWindow(&plain);
  SetFocus(before);

  Driver driver;
  // The edit starts with "GPS" all selected. End moves the caret to the end, '1' gives "GPS1",
  // Backspace gives "GPS", then "-" and '2' give "GPS-2": four EN_CHANGE. The reader reports the
  // Backspace as a second "typed: 1".
  driver.Keys({VK_END, '1', VK_BACK}).Type(u"-").Keys({'2'});  // the edit, its text selected at first
  // Down moves the focus from the edit to the check box, and Space checks it, which logs one
  // BN_CLICKED.
  driver.Keys({VK_DOWN, VK_SPACE});                            // the check box
  // Down reaches the spin list on Walking (0). Right gives Driving (1), Left gives Walking, and
  // Left again wraps to Cycling (2): three LBN_SELCHANGE and a final unit of 2.
  driver.Keys({VK_DOWN, VK_RIGHT, VK_LEFT, VK_LEFT});          // the spin list, wrapping
  // The first Down only moves focus onto the list. The next three select Main, Elm and Oak Street,
  // and Up goes back to Elm (row 1). Each move after the first logs the old row losing state 3 and
  // then the new row gaining it.
  driver.Keys({VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_UP});    // the list
  // No control here keeps Enter, so it becomes IDOK.
  driver.Keys({VK_RETURN});
  driver.Start();
  // All input is queued before RunDialog, which blocks until EndDialog; Done is checked only after
  // it returns.
  EXPECT_EQ(RunDialog(kSettings, probe), IDOK);
  EXPECT_TRUE(driver.Done());

  EXPECT_EQ(U8(result.name), "GPS-2");
  EXPECT_EQ(result.speak, BST_CHECKED);
  EXPECT_EQ(result.unit, 2);
  EXPECT_EQ(result.row, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"command 1007 change", "command 1007 change", "command 1007 change",
                                           "command 1007 change", "command 1003 clicked", "command 1005 selchange",
                                           "command 1005 selchange", "command 1005 selchange", "changed 0: 0->3",
                                           "changed 0: 3->0", "changed 1: 0->3", "changed 1: 3->0", "changed 2: 0->3",
                                           "changed 2: 3->0", "changed 1: 0->3", "command 1 clicked"}));
  EXPECT_EQ(recorder.Lines(), (std::vector<std::string>{
                                  "dialog: Settings dialog",
                                  "focus: Edit Receiver name, GPS",
                                  "typed: 1",
                                  "typed: 1",
                                  "typed: -",
                                  "typed: 2",
                                  "focus: Check box Speak streets, not checked",
                                  "selection: Check box Speak streets, checked",
                                  "focus: Spin list Units, Walking, 1 of 3",
                                  "selection: Driving, 2 of 3",
                                  "selection: Walking, 1 of 3",
                                  "selection: Cycling, 3 of 3",
                                  "focus: List Results, 5 items",
                                  "selection: Main Street, 1 of 5",
                                  "selection: Elm Street, 2 of 5",
                                  "selection: Oak Avenue, 3 of 5",
                                  "selection: Elm Street, 2 of 5",
                                  "closed: Settings",
                              }));
  // The focus is back where it was before the dialog.
  EXPECT_EQ(GetFocus(), before);
  DestroyWindow(before);
}

TEST(Dialogs, EnterAndEscapeAnswerUnlessTheControlWantsTheKey) {
  // A numeric-entry subclass that keeps Enter for itself.
  static WNDPROC editProc = nullptr;
  // Statics are used because the lambda below must convert to a plain WNDPROC and so cannot
  // capture. editProc holds the edit's own procedure, which every message is forwarded to.
  static bool editSawEnter = false;
  const WNDPROC wantsEnter = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // The dialog asks WM_GETDLGCODE with the key in wParam. Answering DLGC_WANTALLKEYS for Enter
    // keeps the key in the edit instead of turning it into IDOK; every other message goes to the
    // edit's own procedure.
    if (message == WM_GETDLGCODE && wParam == VK_RETURN) return DLGC_WANTALLKEYS;
    if (message == WM_KEYDOWN && wParam == VK_RETURN) editSawEnter = true;
    return CallWindowProcW(editProc, hwnd, message, wParam, lParam);
  };
  // One row per key situation: the control focused at start, the keys fed in, the expected dialog
  // result, an optional setup run in WM_INITDIALOG, the check box state at the end, and whether
  // the subclassed edit got WM_KEYDOWN for Enter.
  struct Case {
    const char* name;
    int focus;
    std::vector<UINT> keys;
    INT_PTR result;
    std::function<void(HWND)> setup;  // in WM_INITDIALOG
    bool checked = false;
    bool editSawEnter = false;
  };
  const std::vector<Case> cases = {
      {"Enter in an edit answers IDOK", kName, {VK_RETURN}, IDOK, nullptr},
      {"Escape in an edit answers IDCANCEL", kName, {VK_ESCAPE}, IDCANCEL, nullptr},
      {"Enter on a push button clicks it", kApply, {VK_RETURN}, kApply, nullptr},
      {"Space on a push button clicks it", kApply, {VK_SPACE}, kApply, nullptr},
      {"Escape in a list answers IDCANCEL", kResults, {VK_ESCAPE}, IDCANCEL, nullptr},
      {"Enter on a spin list answers IDOK", kUnits, {VK_RETURN}, IDOK, nullptr},
      {"Enter on a check box toggles it", kSpeak, {VK_RETURN, VK_ESCAPE}, IDCANCEL, nullptr, true},
      {"an edit that wants Enter keeps it",
       kName,
       {VK_RETURN, VK_ESCAPE},
       IDCANCEL,
       [wantsEnter](HWND dialog) {
         // The subclass is installed before the handler focuses the edit, and SetWindowLongPtrW's
         // return value, the edit's own procedure, is kept for forwarding.
         editProc = reinterpret_cast<WNDPROC>(
             SetWindowLongPtrW(GetDlgItem(dialog, kName), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wantsEnter)));
       },
       false,
       true},
      {"Enter gives the dialog's default id",
       kName,
       {VK_RETURN},
       kApply,
       [](HWND dialog) { SendMessageW(dialog, DM_SETDEFID, kApply, 0); }},
      {"a disabled default button ignores Enter",
       kName,
       {VK_RETURN, VK_ESCAPE},
       IDCANCEL,
       [](HWND dialog) {
         // With the default id on a disabled button, Enter does nothing, so the case needs the
         // following Escape to end the dialog.
         SendMessageW(dialog, DM_SETDEFID, kApply, 0);
         EnableWindow(GetDlgItem(dialog, kApply), FALSE);
       }},
      {"WM_CLOSE answers IDCANCEL", kName, {}, IDCANCEL, [](HWND dialog) { PostMessageW(dialog, WM_CLOSE, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The static flag outlives each case, so it must be reset before each run.
    editSawEnter = false;
    // This keeps the check box state at the last BN_CLICKED. For the closing command that is the
    // state at close; the check box case toggles it with Enter before Escape ends the dialog.
    UINT checked = BST_UNCHECKED;
    Probe probe;
    probe.handler = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
      if (message == WM_INITDIALOG) {
        FillUnits(dialog);
        FillStreets(GetDlgItem(dialog, kResults));
        if (c.setup) c.setup(dialog);
        // The handler returns FALSE after setting the focus itself, so the dialog does not move
        // the focus to its first control.
        SetFocus(GetDlgItem(dialog, c.focus));
        return FALSE;
      }
      // IDOK and IDCANCEL made from Enter, Escape or WM_CLOSE also arrive with code BN_CLICKED, so
      // they pass this test. A check box click passes too but does not end the dialog.
      if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        checked = IsDlgButtonChecked(dialog, kSpeak);
        const int id = LOWORD(wParam);
        if (id == IDOK || id == IDCANCEL || id == kApply) EndDialog(dialog, id);
        return TRUE;
      }
      return FALSE;
    };
    Driver driver;
    // Each key is queued as its own step.
    for (UINT vk : c.keys) driver.Keys({vk});
    driver.Start();
    EXPECT_EQ(RunDialog(kSettings, probe), c.result);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(checked, c.checked ? BST_CHECKED : BST_UNCHECKED);
    EXPECT_EQ(editSawEnter, c.editSawEnter);
  }
}

TEST(Dialogs, FocusSkipsStaticsHiddenAndDisabledControlsAndWraps) {
  // Statics 100 and 101, edits 1 and 2, check box 3, spin list 4, button 5. After edit 2 is hidden
  // and check box 3 is disabled, only 1, 4 and 5 can take the focus.
  const DialogItem items[] = {
      {ControlKind::kStatic, 100, u"Name"},  {ControlKind::kEdit, 1},
      {ControlKind::kStatic, 101, u"Other"}, {ControlKind::kEdit, 2},
      {ControlKind::kCheckBox, 3, u"Box"},   {ControlKind::kSpinList, 4},
      {ControlKind::kButton, 5, u"Go"},
  };
  const DialogTemplate form{u"Form", 0, items};
  std::vector<int> seen;
  Probe probe;
  HWND dialog = nullptr;
  probe.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      dialog = hwnd;
      ShowWindow(GetDlgItem(hwnd, 2), SW_HIDE);
      EnableWindow(GetDlgItem(hwnd, 3), FALSE);
      // From no control, the forward search gives the first focusable control (1) and the backward
      // search the last (5). Starting from a static, the search still lands on edit 1.
      EXPECT_EQ(GetNextDlgTabItem(hwnd, nullptr, FALSE), GetDlgItem(hwnd, 1));
      EXPECT_EQ(GetNextDlgTabItem(hwnd, nullptr, TRUE), GetDlgItem(hwnd, 5));
      EXPECT_EQ(GetNextDlgTabItem(hwnd, GetDlgItem(hwnd, 100), FALSE), GetDlgItem(hwnd, 1));
      // Returning TRUE puts the initial focus on control 1, which is the first value recorded.
      return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, IDCANCEL);
    // Each WM_COMMAND is reported as handled, and only IDCANCEL ends the dialog.
    return message == WM_COMMAND;
  };
  auto note = [&] { seen.push_back(GetDlgCtrlID(GetFocus())); };
  Driver driver;
  driver.Then(note);
  // Down three times goes 1, 4, 5 and wraps to 1; Up wraps back to 5. The list so far is 1, 4, 5,
  // 1, 5.
  for (UINT vk : {VK_DOWN, VK_DOWN, VK_DOWN, VK_UP}) driver.Keys({vk}).Then(note);
  driver.Then([&] { EnableWindow(GetDlgItem(dialog, 3), TRUE); });
  // Once 3 is enabled again, Up twice from 5 gives 4 and then 3.
  for (UINT vk : {VK_UP, VK_UP}) driver.Keys({vk}).Then(note);
  // Hiding the focused control moves the focus on; WM_NEXTDLGCTL moves it anywhere.
  driver.Then([&] { ShowWindow(GetDlgItem(dialog, 3), SW_HIDE); }).Then(note);
  // With lParam TRUE, wParam is the control to focus (5). In the next step, lParam FALSE with a
  // nonzero wParam moves to the previous control (4).
  driver.Then([&] { SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, 5)), TRUE); })
      .Then(note);
  driver.Then([&] { SendMessageW(dialog, WM_NEXTDLGCTL, 1, FALSE); }).Then(note);
  driver.Keys({VK_ESCAPE});
  driver.Start();
  EXPECT_EQ(RunDialog(form, probe), IDCANCEL);
  EXPECT_EQ(seen, (std::vector<int>{1, 4, 5, 1, 5, 4, 3, 4, 5, 4}));
}

TEST(Dialogs, ListViewKeepsOneSelectionAndNotifiesInsertsChangesAndDeletes) {
  const DialogItem items[] = {{ControlKind::kListView, kResults}};
  const DialogTemplate form{u"List", 0, items};
  std::vector<std::string> log;
  // This value goes into DWLP_MSGRESULT for LVN_DELETEALLITEMS. FALSE lets one LVN_DELETEITEM
  // follow per row; TRUE suppresses them, as the log's last "delete all" shows.
  LRESULT deleteAllAnswer = FALSE;
  bool emptyOnChange = false;
  Probe probe;
  probe.handler = [&](HWND dialog, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
    if (message != WM_NOTIFY) return FALSE;
    const auto* note = reinterpret_cast<const NMLISTVIEW*>(lParam);
    HWND list = note->hdr.hwndFrom;
    switch (note->hdr.code) {
      case LVN_INSERTITEM:
        log.push_back("insert " + std::to_string(note->iItem) + " " + std::to_string(note->lParam));
        break;
      case LVN_DELETEITEM:
        log.push_back("delete " + std::to_string(note->iItem) + " " + std::to_string(note->lParam));
        break;
      case LVN_DELETEALLITEMS:
        log.push_back("delete all");
        // A dialog procedure's answer to WM_NOTIFY must be stored in DWLP_MSGRESULT while the
        // procedure returns TRUE; the return value itself is not the answer.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, deleteAllAnswer);
        return TRUE;
      case NM_RETURN:
        log.push_back("return");
        break;
      case LVN_ITEMACTIVATE: {
        const auto* activate = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        log.push_back("activate " + std::to_string(activate->iItem) + " " + std::to_string(activate->lParam));
        break;
      }
      case LVN_ITEMCHANGED:
        log.push_back("changed " + std::to_string(note->iItem) + " " + std::to_string(note->uNewState));
        // A parent that empties the list while being told about it.
        if (emptyOnChange) SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        break;
      default:
        break;
    }
    return FALSE;
  };
  // The dialog is modeless, so the test can send messages straight to the list without a modal
  // loop; the notifications still arrive at the probe.
  HWND dialog = CreateDialogIndirectParamW(nullptr, &form, nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe));
  ASSERT_NE(dialog, nullptr);
  HWND list = GetDlgItem(dialog, kResults);
  auto insert = [&](int at, const char16_t* text, LPARAM param) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = at;
    item.pszText = const_cast<LPWSTR>(text);
    item.lParam = param;
    return SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  };
  auto select = [&](int row) {
    LVITEMW item{};
    // The state and its mask both name selected plus focused, so the call sets both bits and
    // leaves every other state bit alone.
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    return SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  };
  auto text = [&](int row, int sub, int room) {
    WCHAR buffer[32] = {};
    LVITEMW item{};
    item.iSubItem = sub;
    item.pszText = buffer;
    // The room is counted in characters including the terminator, and the buffer holds 32.
    item.cchTextMax = room;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return U8(buffer);
  };

  // After these three inserts the rows are Ash (data 1), Elm (2), Oak (3), logged as "insert 0 2",
  // "insert 1 3", "insert 0 1".
  EXPECT_EQ(insert(0, u"Elm", 2), 0);
  EXPECT_EQ(insert(99, u"Oak", 3), 1);  // beyond the end: appended
  EXPECT_EQ(insert(0, u"Ash", 1), 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(text(1, 0, 32), "Elm");
  EXPECT_EQ(text(1, 0, 3), "El");  // cut to the room given, terminated
  LVITEMW sub{};
  sub.iSubItem = 1;
  sub.pszText = const_cast<LPWSTR>(u"120 m");
  EXPECT_TRUE(SendMessageW(list, LVM_SETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&sub)));
  EXPECT_EQ(text(1, 1, 32), "120 m");
  // Row 0's second column was never set, so its text reads as empty.
  EXPECT_EQ(text(0, 1, 32), "");

  // One selection: selecting row 2 and then row 0 leaves row 0 alone.
  EXPECT_TRUE(select(2));
  // Selecting row 0 takes the selection from row 2, which logs "changed 2 3", "changed 2 0" and
  // "changed 0 3".
  EXPECT_TRUE(select(0));
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  // Searching starts after the given row, so from row 0 no later row is selected. From 0 with
  // LVNI_ALL the next row is 1, and the row above 2 is 1.
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, 0, LVNI_SELECTED), -1);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, 0, LVNI_ALL), 1);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, 2, LVNI_ABOVE), 1);
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 0, LVIS_SELECTED), LVIS_SELECTED);
  // Enter, where a subclass lets it reach the list: the focused row is activated.
  SendMessageW(list, WM_KEYDOWN, VK_RETURN, 0);

  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = 3;
  // Searching from -1 covers every row: data 3 is Oak at row 2, the string match "elm" ignores
  // case and finds row 1, and the partial "O" finds Oak.
  EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 2);
  find.flags = LVFI_STRING;
  find.psz = u"elm";
  EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);
  find.flags = LVFI_PARTIAL;
  find.psz = u"O";
  EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 2);

  // Out of range.
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = 99;
  // Row 99 does not exist in a three-row list, and neither does row -1 for the delete below.
  EXPECT_FALSE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_FALSE(select(99));
  EXPECT_FALSE(SendMessageW(list, LVM_DELETEITEM, static_cast<WPARAM>(-1), 0));

  // Deleting Elm (row 1, data 2) moves Oak up to row 1, which the following read confirms by its
  // data 3.
  EXPECT_TRUE(SendMessageW(list, LVM_DELETEITEM, 1, 0));
  item.iItem = 1;
  EXPECT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(item.lParam, 3);

  // All rows: one notice per row unless the parent answers TRUE.
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  insert(0, u"Birch", 4);
  deleteAllAnswer = TRUE;
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"insert 0 2", "insert 1 3", "insert 0 1", "changed 2 3", "changed 2 0",
                                           "changed 0 3", "return", "activate 0 1", "delete 1 2", "delete all",
                                           "delete 0 1", "delete 1 3", "insert 0 4", "delete all"}));

  // A parent that empties the list from within a change notice.
  log.clear();
  // Three new rows with data 0 to 2, and a parent that empties the list on the first change
  // notice.
  for (int i = 0; i < 3; ++i) insert(i, u"Row", i);
  emptyOnChange = true;
  SetFocus(list);
  uitest::Press(VK_DOWN);
  MSG message{};
  // The loop routes each message through IsDialogMessageW, as a dialog's loop does, and ends when
  // the queue is empty; the list must then be empty.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (!IsDialogMessageW(dialog, &message)) DispatchMessageW(&message);
  }
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  DestroyWindow(dialog);
}

TEST(Dialogs, SpinListMessages) {
  const DialogItem items[] = {{ControlKind::kSpinList, kUnits}};
  const DialogTemplate form{u"Spin", 0, items};
  Probe probe;
  HWND dialog = CreateDialogIndirectParamW(nullptr, &form, nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe));
  ASSERT_NE(dialog, nullptr);
  HWND spin = GetDlgItem(dialog, kUnits);
  auto add = [&](const char16_t* text) { return SendMessageW(spin, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); };
  // A fresh spin list has no current item.
  EXPECT_EQ(SendMessageW(spin, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(add(u"COM1 Serial"), 0);
  EXPECT_EQ(add(u"COM4 Bluetooth"), 1);
  // LB_INSERTSTRING puts BSP1 at index 0, so the order is BSP1, COM1 Serial, COM4 Bluetooth.
  EXPECT_EQ(SendMessageW(spin, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"BSP1")), 0);
  // Index 9 lies past the three entries, so the insert is refused.
  EXPECT_EQ(SendMessageW(spin, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>(u"x")), LB_ERR);
  EXPECT_EQ(SendMessageW(spin, LB_SETCURSEL, 2, 0), 2);
  // The failed selection leaves the current item at 2.
  EXPECT_EQ(SendMessageW(spin, LB_SETCURSEL, 7, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(spin, LB_GETCURSEL, 0, 0), 2);
  // The exact match ignores case, so "com1 serial" finds index 1.
  EXPECT_EQ(SendMessageW(spin, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"com1 serial")),
            1);
  // The search starts after index 1, so the prefix "COM" finds COM4 at index 2 rather than COM1.
  EXPECT_EQ(SendMessageW(spin, LB_FINDSTRING, 1, reinterpret_cast<LPARAM>(u"COM")), 2);
  EXPECT_EQ(SendMessageW(spin, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"USB")), LB_ERR);
  EXPECT_TRUE(SendMessageW(spin, LB_SETITEMDATA, 1, 42));
  EXPECT_EQ(SendMessageW(spin, LB_GETITEMDATA, 1, 0), 42);
  EXPECT_EQ(SendMessageW(spin, LB_GETTEXTLEN, 2, 0), 14);
  // "COM4 Bluetooth" is 14 characters, and the 15th holds the terminator that LB_GETTEXT writes.
  WCHAR text[15];
  EXPECT_EQ(SendMessageW(spin, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text)), 14);
  EXPECT_EQ(U8(text), "COM4 Bluetooth");
  // Deleting before the current item keeps it current; deleting it leaves none.
  EXPECT_EQ(SendMessageW(spin, LB_DELETESTRING, 0, 0), 2);
  EXPECT_EQ(SendMessageW(spin, LB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageW(spin, LB_DELETESTRING, 1, 0), 1);
  EXPECT_EQ(SendMessageW(spin, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(spin, LB_DELETESTRING, 5, 0), LB_ERR);
  SendMessageW(spin, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(spin, LB_GETCOUNT, 0, 0), 0);
  // Keys on an empty list change nothing.
  SendMessageW(spin, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(SendMessageW(spin, LB_GETCURSEL, 0, 0), LB_ERR);
  DestroyWindow(dialog);
}

TEST(Dialogs, EditTypingSelectionLimitsAndStyles) {
  struct Case {
    const char* name;
    const char16_t* text;
    DWORD style;
    int selStart;
    int selEnd;
    std::function<void(HWND)> act;
    const char* expected;
    DWORD caret;
    int changes;
  };
  // Each UTF-16 code unit is sent as its own WM_CHAR.
  auto chars = [](std::u16string typed) {
    return [typed](HWND edit) {
      for (char16_t c : typed) SendMessageW(edit, WM_CHAR, c, 1);
    };
  };
  auto key = [](UINT vk) { return [vk](HWND edit) { SendMessageW(edit, WM_KEYDOWN, vk, 1); }; };
  // In the surrogate case, "a" plus the pair is three code units with the caret at 3. The limit
  // case lets only "d" of "def" fit into four characters and rejects 'g'. The caret-key case has
  // End put the caret at 4 and Left at 3, so '-' lands between c and d.
  const std::vector<Case> cases = {
      {"typing inserts at the caret", u"GS", 0, 1, 1, chars(u"P"), "GPS", 2, 1},
      {"typing replaces the selection", u"abc", 0, 0, -1, chars(u"x"), "x", 1, 1},
      {"backspace erases before the caret", u"abc", 0, 3, 3, chars(u"\b\b"), "a", 1, 2},
      {"backspace at the start does nothing", u"abc", 0, 0, 0, chars(u"\b"), "abc", 0, 0},
      {"backspace erases a whole surrogate pair", u"a\U0001F600", 0, 3, 3, chars(u"\b"), "a", 1, 1},
      {"delete erases after the caret", u"abc", 0, 1, 1, key(VK_DELETE), "ac", 1, 1},
      {"numbers only", u"12", ES_NUMBER, 2, 2, chars(u"a3-"), "123", 3, 1},
      {"read-only takes nothing", u"abc", ES_READONLY, 3, 3, chars(u"x\b"), "abc", 3, 0},
      {"control characters are not text", u"ab", 0, 2, 2, chars(u"\r\t\x1b"), "ab", 2, 0},
      {"the limit cuts what is typed", u"abc", 0, 3, 3,
       [](HWND edit) {
         // EM_LIMITTEXT counts characters of the whole text, so with "abc" already present only
         // one more fits.
         SendMessageW(edit, EM_LIMITTEXT, 4, 0);
         SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"def"));
         SendMessageW(edit, WM_CHAR, u'g', 1);
       },
       "abcd", 4, 1},
      {"replacing a selection", u"abc", 0, 1, 2,
       [](HWND edit) { SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"XY")); }, "aXYc", 3, 1},
      {"caret keys collapse the selection", u"abcd", 0, 1, 3,
       [](HWND edit) {
         SendMessageW(edit, WM_KEYDOWN, VK_LEFT, 1);
         SendMessageW(edit, WM_KEYDOWN, VK_END, 1);
         SendMessageW(edit, WM_KEYDOWN, VK_LEFT, 1);
         SendMessageW(edit, WM_CHAR, u'-', 1);
       },
       "abc-d", 4, 1},
      {"a selection past the end is cut to it", u"ab", 0, 5, 9, chars(u"c"), "abc", 3, 1},
      {"multi-line Enter starts a line", u"a", ES_MULTILINE, 1, 1, chars(u"\rb"), "a\r\nb", 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int changes = 0;
    // Each EN_CHANGE the edit sends to its parent is counted, so a keystroke that changes nothing
    // must add no count.
    Handler parentHandler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) ++changes;
      return DefWindowProcW(hwnd, message, wParam, lParam);
    };
    HWND parent = uitest::MakeWindow(&parentHandler);
    // For a child window the HMENU argument is its control id, which the parent's WM_COMMAND
    // carries.
    HWND edit = CreateWindowExW(0, u"EDIT", c.text, WS_CHILD | WS_VISIBLE | c.style, 0, 0, 0, 0, parent,
                                reinterpret_cast<HMENU>(std::intptr_t{1000}), nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    // EM_SETSEL takes the start in wParam and the end in lParam; an end of -1 means the end of the
    // text.
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(c.selStart), c.selEnd);
    c.act(edit);
    WCHAR buffer[64];
    GetWindowTextW(edit, buffer, 64);
    EXPECT_EQ(U8(buffer), c.expected);
    DWORD start = 0;
    DWORD end = 0;
    // Every case expects an empty selection afterwards, so start and end are both compared with
    // the caret.
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, c.caret);
    EXPECT_EQ(end, c.caret);
    EXPECT_EQ(changes, c.changes);
    // Destroying the parent also destroys the edit, its child.
    DestroyWindow(parent);
  }
}

TEST(Dialogs, DialogItemNumbers) {
  struct Case {
    const char16_t* text;
    BOOL isSigned;
    UINT value;
    BOOL translated;
  };
  // Surrounding blanks are accepted and the sign needs isSigned. Values past the unsigned or
  // signed 32-bit range, an empty text, a lone "-" and trailing letters all give 0 with translated
  // FALSE. "-2147483648" is the signed minimum and reads back as 0x80000000.
  const Case cases[] = {
      {u"42", FALSE, 42, TRUE},
      {u"  -17 ", TRUE, static_cast<UINT>(-17), TRUE},
      {u"-17", FALSE, 0, FALSE},
      {u"12a", TRUE, 0, FALSE},
      {u"", TRUE, 0, FALSE},
      {u"-", TRUE, 0, FALSE},
      {u"4294967295", FALSE, 4294967295u, TRUE},
      {u"4294967296", FALSE, 0, FALSE},
      {u"2147483648", TRUE, 0, FALSE},
      {u"-2147483648", TRUE, 0x80000000u, TRUE},
  };
  const DialogItem items[] = {{ControlKind::kEdit, kName}};
  const DialogTemplate form{u"Number", 0, items};
  Probe probe;
  HWND dialog = CreateDialogIndirectParamW(nullptr, &form, nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe));
  ASSERT_NE(dialog, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    SetDlgItemTextW(dialog, kName, c.text);
    // Starting at -1 shows whether GetDlgItemInt wrote the flag at all.
    BOOL translated = -1;
    EXPECT_EQ(GetDlgItemInt(dialog, kName, &translated, c.isSigned), c.value);
    EXPECT_EQ(translated, c.translated);
  }
  // A signed write of -5 must read back as -5 when read signed.
  EXPECT_TRUE(SetDlgItemInt(dialog, kName, static_cast<UINT>(-5), TRUE));
  BOOL translated = FALSE;
  EXPECT_EQ(static_cast<int>(GetDlgItemInt(dialog, kName, &translated, TRUE)), -5);
  DestroyWindow(dialog);
}

TEST(Dialogs, AProcedureThatThrowsDoesNotEscape) {
  std::vector<std::u16string> debug;
  // Debug output lines are collected here so the test can count them.
  platform::SetDebugOutputSink([&](const std::u16string& line) { debug.push_back(line); });
  int commands = 0;
  Probe probe;
  probe.handler = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
    // The exception leaves the dialog running, since the Escapes below still reach it.
    if (message == WM_INITDIALOG) throw std::runtime_error("no settings");
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
      // The first Escape throws before ending; the second ends.
      if (++commands == 1) throw 7;
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    }
    return FALSE;
  };
  Driver driver;
  driver.Keys({VK_ESCAPE, VK_ESCAPE});
  driver.Start();
  EXPECT_EQ(RunDialog(kSettings, probe), IDCANCEL);
  EXPECT_EQ(commands, 2);
  // The sink is removed before the ASSERT that could end the test early, so it never refers to the
  // vector once that vector is gone.
  platform::SetDebugOutputSink(nullptr);
  ASSERT_EQ(debug.size(), 2u);
  EXPECT_NE(U8(debug[0]).find("no settings"), std::string::npos);
}

TEST(Dialogs, DialogsThatCannotBeMadeOrAreGoneAnswerFailure) {
  Probe probe;
  // Unknown templates, an owner that is not a window, a control of a class
  // that does not exist.
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(4321), nullptr, ProbeProc, 0), -1);
  EXPECT_EQ(CreateDialogParamW(nullptr, u"Settings", nullptr, ProbeProc, 0), nullptr);
  HWND gone = uitest::MakeWindow(nullptr);
  DestroyWindow(gone);
  // The owner handle belongs to a window already destroyed, so the dialog is not made.
  EXPECT_EQ(RunDialog(kSettings, probe, gone), -1);
  // One control of an unknown class makes the whole dialog fail, even though the edit before it is
  // valid.
  const DialogItem broken[] = {{ControlKind::kEdit, 1}, {ControlKind::kOther, 2, nullptr, 0, u"NoSuchControl"}};
  EXPECT_EQ(RunDialog(DialogTemplate{u"Broken", 0, broken}, probe), -1);

  // A registered template is found by its module and id.
  ASSERT_TRUE(platform::ui::RegisterDialogTemplate(nullptr, 218, kSettings));
  EXPECT_FALSE(platform::ui::RegisterDialogTemplate(nullptr, 0, kSettings));
  // Ended within WM_INITDIALOG: no loop runs.
  probe.handler = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    // EndDialog inside WM_INITDIALOG makes the modal call return 77 without running its loop.
    if (message == WM_INITDIALOG) EndDialog(dialog, 77);
    return FALSE;
  };
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(218), nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe)), 77);
  // Destroyed without EndDialog.
  probe.handler = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message == WM_INITDIALOG) PostMessageW(dialog, WM_APP, 0, 0);
    // The dialog is destroyed from a posted message, after creation has finished, without
    // EndDialog being called, and the modal call answers -1.
    if (message == WM_APP) DestroyWindow(dialog);
    return FALSE;
  };
  EXPECT_EQ(RunDialog(kSettings, probe), -1);

  // A modeless dialog, then its handle after it is gone.
  probe.handler = nullptr;
  // A modeless dialog made from the template registered under 218.
  HWND dialog =
      CreateDialogParamW(nullptr, MAKEINTRESOURCEW(218), nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(SetDlgItemTextW(dialog, kName, u"x"));
  // No control has id 9999, so setting its text fails.
  EXPECT_FALSE(SetDlgItemTextW(dialog, 9999, u"x"));
  DestroyWindow(dialog);
  // Once the handle is destroyed, every dialog call on it fails, and SendDlgItemMessageW answers
  // 0.
  EXPECT_FALSE(EndDialog(dialog, 1));
  EXPECT_EQ(GetDlgItem(dialog, kName), nullptr);
  EXPECT_FALSE(SetDlgItemTextW(dialog, kName, u"x"));
  EXPECT_FALSE(CheckDlgButton(dialog, kSpeak, BST_CHECKED));
  EXPECT_EQ(SendDlgItemMessageW(dialog, kUnits, LB_GETCOUNT, 0, 0), 0);
  // The fields are hwnd, message, wParam, lParam, time and point.
  MSG message{dialog, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  EXPECT_FALSE(IsDialogMessageW(dialog, &message));
  EXPECT_FALSE(ShowWindow(dialog, SW_SHOW));
  EXPECT_FALSE(SetForegroundWindow(dialog));
  // A window that is no dialog is no dialog's business.
  Handler plain;
  HWND other = uitest::MakeWindow(&plain);
  // A window that is not a dialog cannot be ended as one, and IsDialogMessageW does not claim its
  // keys.
  EXPECT_FALSE(EndDialog(other, 1));
  message.hwnd = other;
  EXPECT_FALSE(IsDialogMessageW(other, &message));
  DestroyWindow(other);
  uitest::Drain();
}

}  // namespace
