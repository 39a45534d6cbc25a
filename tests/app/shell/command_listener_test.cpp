// The command listener in the test's own process: the address text's
// parsing and blanks, and every command code against the main window's
// handlers (a recording fake) with real dialogs open on the window system.
#include "app/shell/CommandListener.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/shell/DialogMessageFilter.h"
#include "platform/os/debug.h"
#include "platform/ui/dialog.h"
#include "tests/app/shell/recording_command_actions.h"
#include "tests/app/shell/ui_fixture.h"

namespace shell_test {
namespace {

using shell::ParsedAddress;

// ---- address texts ------------------------------------------------------------------

TEST(AddressText, SplitsIntoHouseNumberAndStreet) {
  const std::u16string longStreet(300, u'x');
  const std::u16string twentyOne = u"1 a b c d e f g h i j k l m n o p q r s t";  // 21 tokens
  struct Case {
    const char* what;
    std::u16string text;
    std::u16string number;
    std::u16string street;
  };
  const Case cases[] = {
      {"number and street", u"12 Main Street", u"12", u"Main Street"},
      {"street alone", u"Main Street", u"", u"Main Street"},
      {"number alone", u"12", u"12", u""},
      {"blanks around and within", u"   12   Main\t\tStreet   ", u"12", u"Main\tStreet"},
      {"a tab is no separator", u"12\tMain Street", u"", u"12\tMain Street"},
      {"a space then a tab stay", u"12 \tMain", u"12", u"\tMain"},
      {"all blanks", u" \t\r\n  ", u"", u""},
      {"empty", u"", u"", u""},
      {"a number with a letter is street", u"12a Main", u"", u"12a Main"},
      {"only the first token is the number", u"Main 12", u"", u"Main 12"},
      {"twenty-one tokens keep twenty", twentyOne, u"1", u"a b c d e f g h i j k l m n o p q r s"},
      {"text beyond 255 characters dropped", u"7 " + longStreet, u"7", std::u16string(253, u'x')},
      {"line breaks are no separators", u"5\r\n\r\nRing", u"", u"5\r\n\r\nRing"},
  };
  for (const Case& c : cases) {
    ParsedAddress record;
    std::memset(&record, 0x5A, sizeof record);  // what a record held before
    ASSERT_TRUE(shell::ParseAddressText(c.text.c_str(), &record)) << c.what;
    EXPECT_EQ(std::u16string(record.szHouseNumber), c.number) << c.what;
    EXPECT_EQ(std::u16string(record.szStreet), c.street) << c.what;
    // Zeroed past the texts, to the end of each field.
    const std::u16string number(record.szHouseNumber);
    const std::u16string street(record.szStreet);
    for (std::size_t i = number.size(); i < 256; ++i) ASSERT_EQ(record.szHouseNumber[i], 0) << c.what << " " << i;
    for (std::size_t i = street.size(); i < 256; ++i) ASSERT_EQ(record.szStreet[i], 0) << c.what << " " << i;
  }
  ParsedAddress record{};
  EXPECT_FALSE(shell::ParseAddressText(nullptr, &record));
  EXPECT_FALSE(shell::ParseAddressText(u"12 Main", nullptr));
}

TEST(AddressText, NormalizesBlanksAndRecognisesNumbers) {
  struct Blanks {
    std::u16string text;
    std::u16string normalized;
  };
  const Blanks blanks[] = {
      {u"  a  ", u"a"},
      {u"a    b", u"a b"},
      {u"a\t\t\tb", u"a\tb"},
      {u"a \tb", u"a \tb"},
      {u"a \t \tb", u"a \t \tb"},
      {u"a\r\n\r\nb", u"a\r\n\r\nb"},
      {u"a\n\nb", u"a\nb"},
      {u"\r\n\t ", u""},
      {u"", u""},
      {u"abc", u"abc"},
  };
  for (const Blanks& b : blanks) {
    std::u16string text = b.text;
    shell::NormalizeWhitespace(text);
    EXPECT_EQ(text, b.normalized) << U8(b.text);
  }
  struct Digits {
    const char16_t* text;
    bool digits;
  };
  const Digits digits[] = {
      {u"0123456789", true}, {u"", true},    {u"12a", false}, {u"-1", false},
      {u" 1", false},        {u"\u0661", false},  // an Arabic-Indic one is no decimal digit here
      {nullptr, false},
  };
  for (const Digits& d : digits) {
    EXPECT_EQ(shell::IsAllDigits(d.text), d.digits) << (d.text != nullptr ? U8(d.text) : "null");
  }
}

// ---- command codes ------------------------------------------------------------------

const platform::ui::DialogItem kDialogItems[] = {{platform::ui::ControlKind::kEdit, 1000, u""}};
const platform::ui::DialogTemplate kMainTemplate{u"Main", 0, kDialogItems};
const platform::ui::DialogTemplate kSettingsTemplate{u"Settings", 0, kDialogItems};
const platform::ui::DialogTemplate kListTemplate{u"List", 0, kDialogItems};
const platform::ui::DialogTemplate kOutsideTemplate{u"Outside", 0, kDialogItems};

// A dialog of the program: on the open-dialog stack while it stands.
INT_PTR ProgramDialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR result = 0;
  if (shell::DialogMessageFilter(hDlg, message, wParam, lParam, &result)) return result;
  return message == WM_INITDIALOG ? TRUE : FALSE;
}
INT_PTR OutsideDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

class CommandListenerTest : public WindowTest {
 protected:
  void SetUp() override {
    platform::SetDebugOutputSink([this](const std::u16string& line) { log_.push_back(U8(line)); });
    ASSERT_TRUE(shell::CreateCommandListener(actions_));
    message_ = RegisterWindowMessageW(shell::kCommandMessageName);
    ASSERT_NE(message_, 0u);
  }
  void TearDown() override {
    for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it) DestroyWindow(*it);
    shell::DestroyCommandListener();
    platform::SetDebugOutputSink({});
  }

  HWND OpenDialog(const platform::ui::DialogTemplate& dialog) {
    HWND window = CreateDialogIndirectParamW(nullptr, &dialog, nullptr, ProgramDialogProc, 0);
    EXPECT_NE(window, nullptr);
    dialogs_.push_back(window);
    Pump();
    return window;
  }
  void CloseNewestDialog() {
    DestroyWindow(dialogs_.back());
    dialogs_.pop_back();
    Pump();
  }
  // A dialog that is not the program's (not on the stack), put in front.
  HWND OpenOutsideWindow() {
    HWND window = CreateDialogIndirectParamW(nullptr, &kOutsideTemplate, nullptr, OutsideDialogProc, 0);
    EXPECT_NE(window, nullptr);
    SetForegroundWindow(window);
    Pump();
    EXPECT_EQ(GetForegroundWindow(), window);
    return window;
  }
  // The code sent to the listener as another program sends it.
  void Send(WPARAM code) {
    SendMessageW(shell::GetCommandListenerWindow(), message_, code, 0);
    Pump();
  }

  RecordingCommandActions actions_;
  UINT message_ = 0;
  std::vector<HWND> dialogs_;
  std::vector<std::string> log_;
};

TEST_F(CommandListenerTest, TheWindowIsHiddenAndFoundByClassAndTitle) {
  HWND window = shell::GetCommandListenerWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindowW(shell::kCommandListenerClass, shell::kCommandListenerTitle), window);
  EXPECT_FALSE(IsWindowVisible(window));
  // Made again after it was destroyed, as a program started anew in the same
  // process would.
  shell::DestroyCommandListener();
  EXPECT_EQ(shell::GetCommandListenerWindow(), nullptr);
  EXPECT_EQ(FindWindowW(shell::kCommandListenerClass, nullptr), nullptr);
  ASSERT_TRUE(shell::CreateCommandListener(actions_));
  EXPECT_EQ(FindWindowW(shell::kCommandListenerClass, nullptr), shell::GetCommandListenerWindow());
}

// Each code with the main dialog alone, then with one and with two other
// dialogs open over it: what is called and which window comes to the front.
TEST_F(CommandListenerTest, EachCodeRunsItsActionOrBringsTheNewestDialogForward) {
  struct Case {
    WPARAM code;
    std::vector<std::string> calls;
    bool show;
  };
  const Case cases[] = {
      {95, {"AnnounceCurrentPosition"}, false},
      {96, {"ShowScreen 2 0"}, true},
      {97, {"AnnounceNearestPOI"}, false},
      {98, {"ShowScreen 6 5"}, true},
      {99, {"AnnounceNearestIntersection"}, false},
      {100, {"ShowScreen 4 0"}, true},
      {101, {"AnnounceRouteInfo repeat=1"}, false},
      {102, {"AnnounceCurrentRouteWaypoint"}, false},
      {103, {"ShowScreen 5 0"}, true},
      {104, {"AnnounceNextTurn"}, false},
      {105, {"ShowPopupMenu EnterAddress"}, true},
      {106, {"ShowPopupMenu CurrentPositionAs"}, true},
      {107, {"ShowPopupMenu Modes"}, true},
      {108, {"OpenConfiguration"}, true},
      {109, {"RepeatLastAnnouncement"}, false},
      {110, {"ShowScreen 3 0"}, true},
      {111, {"AnnounceGPSStatus"}, false},
      {112, {"ReconnectGPSReceiver"}, false},
      {116, {"ShowPreviousScreen"}, true},
      {117, {"VirtualStepForward"}, false},
      {118, {"VirtualTurnLeft"}, false},
      {119, {"VirtualTurnRight"}, false},
      {120, {"VirtualStepBack"}, false},
      {121, {"AnnounceDistanceAndHeadingToDestination"}, false},
      {122, {"RecalculateRoute"}, false},
      {123, {"ToggleGPSMode"}, false},
      {124, {"ToggleLookAroundAnnouncements"}, false},
      {125, {"RefreshScreenWithFeedback"}, false},
      {126, {"ReviewSelectedItem"}, false},
      {127, {"ShowScreen 0 0"}, true},
      {142, {"ShowPopupMenu UserFavorites"}, true},
  };
  HWND main = OpenDialog(kMainTemplate);
  actions_.mainWindow = main;
  for (const Case& c : cases) {
    // The main dialog alone on the stack, another window in front.
    HWND outside = OpenOutsideWindow();
    ASSERT_EQ(shell::OpenDialogCount(), 1u);
    Send(c.code);
    EXPECT_EQ(actions_.Take(), c.calls) << c.code;
    EXPECT_EQ(GetForegroundWindow(), c.show ? main : outside) << c.code;
    DestroyWindow(outside);

    // One and then two dialogs over the main one: a show code brings the
    // newest to the front and calls nothing; the others run as before.
    for (const auto* dialog : {&kSettingsTemplate, &kListTemplate}) {
      HWND newest = OpenDialog(*dialog);
      SetForegroundWindow(main);
      Pump();
      Send(c.code);
      EXPECT_EQ(actions_.Take(), c.show ? std::vector<std::string>{} : c.calls) << c.code << " under " << U8(dialog->title);
      EXPECT_EQ(GetForegroundWindow(), c.show ? newest : main) << c.code << " under " << U8(dialog->title);
    }
    CloseNewestDialog();
    CloseNewestDialog();
  }
}

TEST_F(CommandListenerTest, CodeWithoutActionDoesNothingAndBringToFrontTakesTheNewest) {
  HWND main = OpenDialog(kMainTemplate);
  actions_.mainWindow = main;
  HWND front = OpenOutsideWindow();
  // No action: nothing called, nothing brought forward.
  for (WPARAM code : {WPARAM{0}, WPARAM{1}, WPARAM{94}, WPARAM{114}, WPARAM{115}, WPARAM{128}, WPARAM{135},
                      WPARAM{141}, WPARAM{143}, WPARAM{256 + 95}, WPARAM{0x10000 + 95}}) {
    Send(code);
    EXPECT_EQ(actions_.Take(), std::vector<std::string>{}) << code;
    EXPECT_EQ(GetForegroundWindow(), front) << code;
  }
  // 113 with only the main dialog open brings it forward...
  Send(113);
  EXPECT_EQ(GetForegroundWindow(), main);
  EXPECT_EQ(actions_.Take(), std::vector<std::string>{});
  // ...and with a list open over it, the list.
  HWND list = OpenDialog(kListTemplate);
  SetForegroundWindow(main);
  Pump();
  Send(113);
  EXPECT_EQ(GetForegroundWindow(), list);
  // With no dialog open at all, the main window.
  CloseNewestDialog();
  CloseNewestDialog();
  HWND plainMain = OpenOutsideWindow();
  actions_.mainWindow = plainMain;
  SetForegroundWindow(front);
  Pump();
  ASSERT_EQ(shell::OpenDialogCount(), 0u);
  Send(113);
  EXPECT_EQ(GetForegroundWindow(), plainMain);
  DestroyWindow(plainMain);
  DestroyWindow(front);
}

TEST_F(CommandListenerTest, EveryCommandClearsTheRepeatRouteInfoFlag) {
  for (WPARAM code : {WPARAM{95}, WPARAM{128}, WPARAM{7}}) {
    shell::SetRepeatRouteInfo(true);
    Send(code);
    EXPECT_FALSE(shell::GetRepeatRouteInfo()) << code;
  }
  // 101 sets it before the route information is announced.
  Send(101);
  EXPECT_EQ(actions_.Take().back(), "AnnounceRouteInfo repeat=1");
  EXPECT_TRUE(shell::GetRepeatRouteInfo());
}

TEST_F(CommandListenerTest, AnEngineErrorInAnActionIsLoggedAndTheWindowRunsOn) {
  actions_.failing = "AnnounceNextTurn";
  HWND window = shell::GetCommandListenerWindow();
  const LRESULT answer = SendMessageW(window, message_, 104, 0);
  Pump();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(actions_.Take(), std::vector<std::string>{"AnnounceNextTurn"});
  bool logged = false;
  for (const std::string& line : log_) {
    if (line.find("IGPSCore::Fake") != std::string::npos && line.find("80004005") != std::string::npos) logged = true;
  }
  EXPECT_TRUE(logged);
  // The same window answers the next code.
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(shell::GetCommandListenerWindow(), window);
  Send(95);
  EXPECT_EQ(actions_.Take(), std::vector<std::string>{"AnnounceCurrentPosition"});
}

}  // namespace
}  // namespace shell_test
