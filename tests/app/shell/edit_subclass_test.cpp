// The edit subclass: numeric entry from the keypad ('#' the decimal point,
// '*' the minus sign, anything else refused; also typed on the terminal),
// the keys it claims from the dialog, and the entry-finished notification
// one second after the last Enter on the virtual clock, never after the
// control or the subclass is gone.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/EditSubclass.h"
#include "app/shell/SharedData.h"
#include "platform/os/clock.h"
#include "platform/os/named.h"
#include "platform/ui/terminal.h"
#include "tests/app/shell/shell_registry.h"

namespace {

using shell::InstallNumericEditSubclass;
using shell::NumericEditWndProc;
using shell::RemoveNumericEditSubclass;

// The owner records every control id it is told about, so the tests can count the notifications
// and see which control sent them.
class Owner : public shell::CEditSubclassOwner {
 public:
  explicit Owner(bool numeric) : numeric_(numeric) {}
  // Called when the one-second timer after Enter fires; the id is the control's, kEditId here.
  void OnEditEntryFinished(int nControlId) override { finished.push_back(nControlId); }
  BOOL IsNumericEntry() const override { return numeric_ ? TRUE : FALSE; }

  std::vector<int> finished;

 private:
  bool numeric_;
};

constexpr int kEditId = 1000;

// A parent window and an edit control on the test's own device and clock.
class EditSubclass : public shell_test::DeviceRootTest {
 protected:
  // The clock is set before any window exists, so the subclass's timers run on the virtual clock.
  EditSubclass() {
    platform::SetClock(&clock_);
    parent_ = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  // Destroying the parent also destroys any edit a test left behind.
  ~EditSubclass() override {
    if (parent_ != nullptr) DestroyWindow(parent_);
    platform::SetClock(nullptr);
  }

  HWND MakeEdit(const char16_t* text, DWORD style = 0) {
    // Every edit gets kEditId as its control id, which is the id the owner's notification must
    // carry.
    return CreateWindowExW(0, u"EDIT", text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent_,
                           reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(kEditId)), nullptr, nullptr);
  }

  static std::u16string Text(HWND edit) {
    char16_t buffer[256] = {};
    GetWindowTextW(edit, buffer, 256);
    return buffer;
  }
  static std::pair<DWORD, DWORD> Selection(HWND edit) {
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }

  // Handles what the test's queue holds now (timers that fell due included).
  static void Pump() {
    MSG message;
    // At most 100 messages per call, so a timer that keeps posting cannot hold the test forever.
    for (int i = 0; i < 100 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  static void PressEnter(HWND edit) {
    ASSERT_TRUE(platform::ui::InjectKey(edit, VK_RETURN, true));
    ASSERT_TRUE(platform::ui::InjectKey(edit, VK_RETURN, false));
    Pump();
  }
  void Wait(DWORD ms) {
    clock_.Advance(ms);
    Pump();
  }

  platform::VirtualClock clock_{SYSTEMTIME{2026, 5, 0, 4, 9, 0, 0, 0}};
  HWND parent_ = nullptr;
};

TEST_F(EditSubclass, ANumericControlTakesDigitsAndTypesTheKeypadsSignAndPoint) {
  struct Case {
    const char16_t* text;
    DWORD selStart, selEnd;
    char16_t typed;
    const char16_t* expected;
    DWORD caret;  // after typing (start and end of the selection)
  };
  // Examples: '#', '.' and ',' all type '.' ("12" → "12."), but not where the text already has '.'
  // or ','. The sign goes only at position 0 and only once ("12" at 1 stays "12"). A selection is
  // replaced ("1234" with 0–2 selected and '*' → "-34"). Backspace passes, and letters and other
  // signs are dropped.
  const Case cases[] = {
      {u"12", 2, 2, u'#', u"12.", 3},    {u"12", 2, 2, u'.', u"12.", 3},   {u"12", 2, 2, u',', u"12.", 3},
      {u"12", 1, 2, u'#', u"1.", 2},     {u"12", 1, 1, u'#', u"1.2", 2},   {u"12.5", 4, 4, u'#', u"12.5", 4},
      {u"12,5", 4, 4, u'.', u"12,5", 4}, {u"12", 0, 0, u'*', u"-12", 1},   {u"12", 0, 0, u'-', u"-12", 1},
      {u"12", 1, 1, u'*', u"12", 1},     {u"-12", 0, 0, u'*', u"-12", 0},  {u"1-2", 0, 0, u'-', u"1-2", 0},
      {u"12", 0, 2, u'-', u"-", 1},      {u"1234", 0, 2, u'*', u"-34", 1}, {u"", 0, 0, u'*', u"-", 1},
      {u"12", 2, 2, u'3', u"123", 3},    {u"12", 2, 2, u'\b', u"1", 1},    {u"12", 2, 2, u'a', u"12", 2},
      {u"12", 2, 2, u'+', u"12", 2},     {u"12", 2, 2, u' ', u"12", 2},    {u"12", 2, 2, u'\u00e9', u"12", 2},
      {u"12", 2, 2, u'/', u"12", 2},     {u"12", 0, 2, u'x', u"12", 0},
  };
  Owner owner(true);
  for (const Case& c : cases) {
    HWND edit = MakeEdit(c.text);
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(InstallNumericEditSubclass(&owner, edit));
    // The selection is set before typing; a selection that starts and ends at the same place is
    // just the caret.
    SendMessageW(edit, EM_SETSEL, c.selStart, c.selEnd);
    SendMessageW(edit, WM_CHAR, c.typed, 0);
    EXPECT_EQ(Text(edit), c.expected) << "'" << static_cast<char>(c.typed) << "' in " << static_cast<int>(c.selStart);
    // The refused 'x' over a selection is the one case whose selection after typing is not
    // checked.
    if (c.typed != u'x') {
      EXPECT_EQ(Selection(edit), std::make_pair(c.caret, c.caret)) << static_cast<int>(c.typed);
    }
    // A new edit per case keeps one case's text and selection out of the next.
    DestroyWindow(edit);
  }
  EXPECT_TRUE(owner.finished.empty());
}

TEST_F(EditSubclass, ATextControlLeavesCharactersToTheControl) {
  Owner owner(false);
  HWND edit = MakeEdit(u"12");
  ASSERT_TRUE(InstallNumericEditSubclass(&owner, edit));
  SendMessageW(edit, EM_SETSEL, 2, 2);
  // In a text control '#', 'a', '*' and '-' all go in as typed, and '-' at the start is not
  // treated as a sign.
  for (char16_t typed : std::u16string(u"#a*")) SendMessageW(edit, WM_CHAR, typed, 0);
  SendMessageW(edit, EM_SETSEL, 0, 0);
  SendMessageW(edit, WM_CHAR, u'-', 0);
  EXPECT_EQ(Text(edit), u"-12#a*");
  SetFocus(edit);
  // Focus switches the input mode only for a numeric control; this one stays at 0.
  EXPECT_EQ(SendMessageW(edit, EM_GETINPUTMODE, 0, 0), 0) << "only a numeric control switches the mode";
}

TEST_F(EditSubclass, ANumericControlSwitchesToNumbersWhenFocused) {
  Owner owner(true);
  HWND edit = MakeEdit(u"");
  ASSERT_TRUE(InstallNumericEditSubclass(&owner, edit));
  // The mode is still 0 before focus, so the switch is made by focus, not by installing.
  EXPECT_EQ(SendMessageW(edit, EM_GETINPUTMODE, 0, 0), 0);
  SetFocus(edit);
  EXPECT_EQ(SendMessageW(edit, EM_GETINPUTMODE, 0, 0), static_cast<LRESULT>(shell::kInputModeNumbers));
  EXPECT_EQ(GetFocus(), edit);
}

// The keypad's "*" and "#" are keys (the key mapper's '#' actions need
// them so); typed into an edit they are characters, which the numeric
// control turns into its sign and decimal point. Typed here on the terminal.
TEST_F(EditSubclass, TheKeypadsStarAndPoundTypedOnTheTerminalReachTheControlAsCharacters) {
  struct Case {
    bool numeric;
    const char* typed;       // at the end of the text
    const char* atStart;     // then at its start
    const char16_t* expected;
  };
  const Case cases[] = {
      {true, "12#5", "*", u"-12.5"},
      {true, "1#2#3", "**", u"-1.23"},
      {false, "ab#", "*", u"*ab#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Owner owner(c.numeric);
    HWND edit = MakeEdit(u"");
    ASSERT_TRUE(InstallNumericEditSubclass(&owner, edit));
    platform::ui::TerminalKeyDecoder decoder;
    platform::ui::KeyPressTimes times;
    // Each string is fed, injected and pumped, then the caret goes to 0. In "**" the first '*'
    // gives "-" and moves the caret to 1, so the second is refused there: "-1.23".
    for (const char* bytes : {c.typed, c.atStart}) {
      std::vector<platform::ui::TerminalKey> keys;
      // The decoder turns terminal bytes into keys, which are injected as key presses, not sent as
      // characters.
      decoder.Feed(bytes, GetTickCount(), keys);
      for (const auto& key : keys) ASSERT_TRUE(platform::ui::InjectTerminalKey(edit, key, times, GetTickCount()));
      Pump();
      SendMessageW(edit, EM_SETSEL, 0, 0);
    }
    EXPECT_EQ(Text(edit), c.expected);
    DestroyWindow(edit);
  }
}

TEST_F(EditSubclass, TheControlClaimsEnterAlwaysAndOtherKeysWhileTheReaderLeavesThem) {
  Owner owner(true);
  HWND edit = MakeEdit(u"");
  // The control's own answer before the subclass is recorded, since arrow keys and most keys in
  // other modes must still get it.
  const LRESULT plain = SendMessageW(edit, WM_GETDLGCODE, 'A', 0);
  ASSERT_NE(plain, DLGC_WANTALLKEYS);
  ASSERT_TRUE(InstallNumericEditSubclass(&owner, edit));
  shell::CSharedData slots;
  // The shared slots hold the key mode the subclass reads on each WM_GETDLGCODE.
  ASSERT_TRUE(slots.Open(FALSE, shell::kSharedSlotCount));
  struct Case {
    DWORD keyMode;
    WPARAM key;
    LRESULT expected;
  };
  // In key mode 0 every key but the arrows is claimed. In any other mode only Enter is claimed and
  // the rest get the control's own answer.
  const Case cases[] = {
      {0, VK_RETURN, DLGC_WANTALLKEYS},
      {0, 'A', DLGC_WANTALLKEYS},
      {0, 0, DLGC_WANTALLKEYS},
      {0, VK_UP, plain},
      {0, VK_DOWN, plain},
      {0, VK_LEFT, plain},
      {0, VK_RIGHT, plain},
      {1, VK_RETURN, DLGC_WANTALLKEYS},
      {1, 'A', plain},
      {1, VK_UP, plain},
      {7, '5', plain},
  };
  for (const Case& c : cases) {
    slots.SetSlot(shell::kSlotKeyMode, c.keyMode);
    EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, c.key, 0), c.expected) << c.keyMode << " " << c.key;
  }
}

TEST_F(EditSubclass, EnterIsSwallowed) {
  Owner owner(false);
  HWND edit = MakeEdit(u"ab", ES_MULTILINE);
  ASSERT_TRUE(InstallNumericEditSubclass(&owner, edit));
  SendMessageW(edit, EM_SETSEL, 2, 2);
  // The character and the full key press are both tried, and neither adds a line break to the
  // multi-line control.
  SendMessageW(edit, WM_CHAR, u'\r', 0);
  PressEnter(edit);
  EXPECT_EQ(Text(edit), u"ab") << "a multi-line control would have taken a line break";
}

TEST_F(EditSubclass, TheOwnerHearsOnceASecondAfterTheLastEnter) {
  Owner owner(true);
  HWND edit = MakeEdit(u"42");
  ASSERT_TRUE(InstallNumericEditSubclass(&owner, edit));
  // Each Enter restarts the wait: the last press at 800 ms is the one that counts.
  PressEnter(edit);
  Wait(400);
  PressEnter(edit);
  Wait(400);
  PressEnter(edit);
  Wait(999);
  EXPECT_TRUE(owner.finished.empty()) << "999 ms after the last Enter";
  // Exactly 1000 ms after the last Enter the owner hears once, with the control's id.
  Wait(1);
  EXPECT_EQ(owner.finished, std::vector<int>{kEditId});
  Wait(10'000);
  EXPECT_EQ(owner.finished.size(), 1u) << "the timer fires once";

  // A key-up or a character alone does not start it.
  SendMessageW(edit, WM_KEYUP, VK_RETURN, 0);
  SendMessageW(edit, WM_CHAR, u'\r', 0);
  Wait(2000);
  EXPECT_EQ(owner.finished.size(), 1u);
}

TEST_F(EditSubclass, NothingReachesTheOwnerOnceTheControlOrTheSubclassIsGone) {
  Owner owner(true);
  HWND destroyed = MakeEdit(u"1");
  ASSERT_TRUE(InstallNumericEditSubclass(&owner, destroyed));
  PressEnter(destroyed);
  // The control goes while its timer is pending; the owner must not hear from it afterwards.
  DestroyWindow(destroyed);
  Wait(2000);
  EXPECT_TRUE(owner.finished.empty());

  HWND edit = MakeEdit(u"1");
  // The control's own procedure, kept for comparison after removal.
  const LONG_PTR before = GetWindowLongPtrW(edit, GWLP_WNDPROC);
  ASSERT_TRUE(InstallNumericEditSubclass(&owner, edit));
  PressEnter(edit);
  // Removing with a timer pending also cancels the notification.
  EXPECT_TRUE(RemoveNumericEditSubclass(edit));
  Wait(2000);
  EXPECT_TRUE(owner.finished.empty());
  EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), before) << "the control's own procedure is back";
  // Removal clears all three properties the subclass set on the control.
  for (const char16_t* prop : {shell::kPropPrevWndProc, shell::kPropIsNumeric, shell::kPropNotifyInstance}) {
    EXPECT_EQ(GetPropW(edit, prop), nullptr);
  }
  // A second removal finds nothing to remove and fails.
  EXPECT_FALSE(RemoveNumericEditSubclass(edit)) << "nothing left to remove";
}

// Someone else's subclass installed over this one.
LRESULT PassOn(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Passes every message to the procedure it covers, kept in its own property.
  auto previous = reinterpret_cast<WNDPROC>(reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, u"TEST_PREV")));
  return CallWindowProcW(previous, hwnd, message, wParam, lParam);
}

TEST_F(EditSubclass, ARemovedSubclassUnderAnotherPassesEverythingOn) {
  Owner owner(true);
  HWND edit = MakeEdit(u"12");
  ASSERT_TRUE(InstallNumericEditSubclass(&owner, edit));
  // The subclass procedure is saved first and then covered, as another component would do it.
  SetPropW(edit, u"TEST_PREV", reinterpret_cast<HANDLE>(GetWindowLongPtrW(edit, GWLP_WNDPROC)));
  SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PassOn));
  PressEnter(edit);
  EXPECT_TRUE(RemoveNumericEditSubclass(edit));
  // The other subclass on top stays in place; the removed one only stops acting.
  EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(PassOn)) << "not pulled from under it";
  SendMessageW(edit, EM_SETSEL, 2, 2);
  // '#' now goes in as itself, so the numeric handling is off even though its procedure is still
  // called.
  SendMessageW(edit, WM_CHAR, u'#', 0);
  EXPECT_EQ(Text(edit), u"12#") << "no longer numeric";
  Wait(2000);
  EXPECT_TRUE(owner.finished.empty());
  PressEnter(edit);
  Wait(2000);
  EXPECT_TRUE(owner.finished.empty()) << "Enter no longer starts the timer";
}

TEST_F(EditSubclass, InstallingIsRefusedWhereItWouldBreakTheControl) {
  Owner owner(true);
  HWND edit = MakeEdit(u"");
  // A null owner is refused and leaves no owner property on the control.
  EXPECT_FALSE(InstallNumericEditSubclass(nullptr, edit));
  EXPECT_EQ(GetPropW(edit, shell::kPropNotifyInstance), nullptr);
  // A handle that is no window is refused.
  EXPECT_FALSE(InstallNumericEditSubclass(&owner, reinterpret_cast<HWND>(0x7777)));
  ASSERT_TRUE(InstallNumericEditSubclass(&owner, edit));
  // Installing puts NumericEditWndProc in as the control's procedure.
  EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(NumericEditWndProc));
  // Twice would keep the subclass as its own previous procedure.
  EXPECT_FALSE(InstallNumericEditSubclass(&owner, edit));
  // The refused second install leaves the first one working.
  SendMessageW(edit, WM_CHAR, u'7', 0);
  EXPECT_EQ(Text(edit), u"7");

  // A control of another thread is not this thread's to subclass.
  std::promise<HWND> made;
  std::promise<void> tried;
  std::thread other([&] {
    made.set_value(CreateWindowExW(0, u"EDIT", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
    tried.get_future().wait();
  });
  HWND foreign = made.get_future().get();
  ASSERT_NE(foreign, nullptr);
  // The install fails for a control made on another thread and leaves no owner property on it.
  EXPECT_FALSE(InstallNumericEditSubclass(&owner, foreign));
  EXPECT_EQ(GetPropW(foreign, shell::kPropNotifyInstance), nullptr);
  // Only now may the other thread end; join waits for it.
  tried.set_value();
  other.join();
}

TEST_F(EditSubclass, AMutexLeftHeldByADeadReaderDoesNotBlockTheProgram) {
  // A thread that ends holding the mutex; the handle stays open, so the
  // mutex lives on, abandoned.
  HANDLE abandoned = nullptr;
  // The thread ends while it still owns the mutex, and the open handle keeps the mutex alive in
  // the abandoned state.
  std::thread([&] { abandoned = CreateMutexW(nullptr, TRUE, shell::kSubclassMutexName); }).join();
  ASSERT_NE(abandoned, nullptr);
  Owner owner(true);
  HWND edit = MakeEdit(u"");
  // Taking an abandoned mutex still succeeds, so the install goes ahead.
  EXPECT_TRUE(InstallNumericEditSubclass(&owner, edit));
  // And it was given back.
  std::thread([] {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, shell::kSubclassMutexName);
    ASSERT_NE(mutex, nullptr);
    // Another thread can take the mutex at once, which shows the install released it after taking
    // it over.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }).join();
  // Closing the last handle lets the mutex go for later tests.
  CloseHandle(abandoned);
}

}  // namespace
