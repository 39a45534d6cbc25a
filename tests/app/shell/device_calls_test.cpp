// The shell's device services and what the device journal shows of them:
// the battery from a power-supply folder the test lays out or from the
// battery driver's registry value, calls and text messages (refused without
// a number), the reader told before a message goes, the settings folder's
// sounds, the start screen and the splash window.
#include <gtest/gtest.h>

#include <string>

#include "app/shell/DeviceServices.h"
#include "app/shell/InputHandlerLink.h"
#include "app/shell/SmsSender.h"
#include "app/shell/SplashWindow.h"
#include "platform/os/clock.h"
#include "platform/os/errors.h"
#include "platform/os/event.h"
#include "platform/os/named.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"
#include "tests/app/shell/device_fixture.h"

namespace {

using shell_test::DeleteValue;
using shell_test::SetDword;
using shell_test::SetString;

using platform::device::ReadJournal;

class Battery : public shell_device_test::DeviceServicesTest {
 protected:
  void PowerSupplies(const std::string& folder) {
    SetString(u"System\\Device", u"PowerSupplyFolder", platform::Utf8ToUtf16((folder_ / folder).string()));
  }
  std::pair<DWORD, BOOL> Read() {
    DWORD percent = 99;
    BOOL charging = 99;
    EXPECT_TRUE(shell::GetBatteryStatus(&percent, &charging));
    return {percent, charging};
  }
};

// With both power-supply folders present, the system's answer wins: 57 and charging from the
// capacity and the mains being online, although the driver's value set below would give other
// numbers.
TEST_F(Battery, TheSystemsPowerStatusComesFirst) {
  WriteFile("power/AC/type", "Mains\n");
  WriteFile("power/AC/online", "1\n");
  WriteFile("power/BAT0/type", "Battery\n");
  WriteFile("power/BAT0/status", "Charging\n");
  WriteFile("power/BAT0/capacity", "57\n");
  PowerSupplies("power");
  // This value stays in the registry for the whole test, so any read that fell back to the driver
  // would show in the results.
  SetDword(shell::kBatteryStateKey, u"Main", 0x00150000);  // not asked while the system answers
  EXPECT_EQ(Read(), (std::pair<DWORD, BOOL>{57, TRUE}));

  // Going off the mains while the status says discharging must flip charging to FALSE and give the
  // new capacity of 18.
  WriteFile("power/AC/online", "0\n");
  WriteFile("power/BAT0/status", "Discharging\n");
  WriteFile("power/BAT0/capacity", "18\n");
  EXPECT_EQ(Read(), (std::pair<DWORD, BOOL>{18, FALSE}));

  // Without a battery the charge is unknown, never "full".
  WriteFile("power/BAT0/present", "0\n");
  // The mains are put back online here, which is why charging is TRUE in the next expectation
  // although no battery is present.
  WriteFile("power/AC/online", "1\n");
  EXPECT_EQ(Read(), (std::pair<DWORD, BOOL>{shell::kBatteryPercentUnknown, TRUE}));

  WriteFile("power/BAT0/present", "1\n");
  // A capacity that is not a number also gives the unknown percent. Charging stays TRUE because
  // the mains are still online, whatever the battery's status says.
  WriteFile("power/BAT0/capacity", "garbage\n");
  WriteFile("power/BAT0/status", "Discharging\n");
  EXPECT_EQ(Read(), (std::pair<DWORD, BOOL>{shell::kBatteryPercentUnknown, TRUE}));
  // Each of the four reads above left one battery record, so a second record per call or a missing
  // one fails here.
  EXPECT_EQ(ReadJournal("battery").size(), 4u);
}

TEST_F(Battery, WithoutThePowerSupplyClassTheDriversValueIsRead) {
  // Pointing at a folder that does not exist makes the service fall back to the driver's registry
  // value.
  PowerSupplies("no-such-folder");
  struct Case {
    DWORD main;
    DWORD percent;
    BOOL charging;
  };
  // Each case pairs a raw driver value with the percent and charging flag the service must make of
  // it. The hex value is printed on failure so the case can be told apart.
  for (const Case& c : {Case{0x00290002, 50, TRUE}, Case{0x00150000, 25, FALSE}, Case{0x00000002, 0, TRUE},
                        Case{0x003D0000, 75, FALSE}, Case{0x00640002, 100, TRUE}, Case{0x00010000, 100, FALSE},
                        Case{0x0000FFFF, 0, TRUE}}) {
    SetDword(shell::kBatteryStateKey, u"Main", c.main);
    EXPECT_EQ(Read(), (std::pair<DWORD, BOOL>{c.percent, c.charging})) << std::hex << c.main;
  }

  // Non-zero, TRUE starting values, so the check below shows that a failed read still writes zero
  // and FALSE.
  DWORD percent = 7;
  BOOL charging = TRUE;
  // A zero value counts as no reading: the call fails but clears both outputs.
  SetDword(shell::kBatteryStateKey, u"Main", 0);
  EXPECT_FALSE(shell::GetBatteryStatus(&percent, &charging));
  EXPECT_EQ(percent, 0u);
  EXPECT_FALSE(charging);
  SetString(shell::kBatteryStateKey, u"Main", u"00290002");
  EXPECT_FALSE(shell::GetBatteryStatus(&percent, &charging)) << "a value of another type is no value";
  DeleteValue(shell::kBatteryStateKey, u"Main");
  EXPECT_FALSE(shell::GetBatteryStatus(&percent, &charging));
  // A missing output pointer is refused rather than written through.
  EXPECT_FALSE(shell::GetBatteryStatus(nullptr, &charging));
  EXPECT_FALSE(shell::GetBatteryStatus(&percent, nullptr));
}

// The reader's input handler is asked only in another process: a window of
// its class in the program's own process is passed over.
LRESULT AnswerBattery(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A fixed answer: if the service did ask this window, it would get a value and return TRUE,
  // which the test forbids.
  if (message == shell::kInputHandlerBatteryMessage) return 0x00010063;
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(Battery, AnInputHandlerInTheProgramsOwnProcessIsNotAsked) {
  PowerSupplies("no-such-folder");
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &AnswerBattery;
  windowClass.lpszClassName = shell::kInputHandlerClass;
  RegisterClassW(&windowClass);
  // A message-only style is not needed; a plain window of the handler's class in this process is
  // what the service must skip.
  HWND handler = CreateWindowExW(0, shell::kInputHandlerClass, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr);
  ASSERT_NE(handler, nullptr);
  // The named event is kept open for the test, so the only thing keeping the handler unasked is
  // that its window lives in this process.
  platform::HandleOwner running(CreateEventW(nullptr, TRUE, FALSE, u"OLV_INPUT_HANDLER_RUNNING"));
  DWORD percent = 0;
  BOOL charging = FALSE;
  EXPECT_FALSE(shell::GetBatteryStatus(&percent, &charging));
  // Destroying the window and unregistering the class keep them from reaching later tests on the
  // same thread.
  DestroyWindow(handler);
  UnregisterClassW(shell::kInputHandlerClass, nullptr);
}

class Calls : public shell_device_test::DeviceServicesTest {};

TEST_F(Calls, ACallWithoutANumberIsRefusedBeforeThePhoneIsAsked) {
  // A null number and an empty one are refused with the same code, and the empty journal shows the
  // phone was never asked.
  EXPECT_EQ(shell::PlaceCall(nullptr), shell::kPlaceCallNoNumber);
  EXPECT_EQ(shell::PlaceCall(u""), shell::kPlaceCallNoNumber);
  EXPECT_TRUE(ReadJournal("call").empty());

  // The third argument is what the journal records as the party; the call succeeds with 0.
  EXPECT_EQ(shell::PlaceCall(u"+47 22 33 44 55", u"Tirvane", u"Hotel"), 0);
  // Text that is not a number reaches the phone, and the phone's own -4 is passed back unchanged
  // and journaled as the result.
  EXPECT_EQ(shell::PlaceCall(u"call me"), -4) << "the phone's own refusal comes back";
  auto calls = ReadJournal("call");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Get("number"), "+47 22 33 44 55");
  EXPECT_EQ(calls[0].Get("party"), "Hotel");
  EXPECT_EQ(calls[0].Get("result"), "0");
  EXPECT_EQ(calls[1].Get("result"), "-4");
}

TEST_F(Calls, ATextMessageIsHandedOnAfterTheReaderLetGoOfIt) {
  SetReaderFolder();
  // A virtual clock makes the tick gap between records exact, so the settle time can be checked
  // with equality.
  platform::VirtualClock clock(SYSTEMTIME{2026, 5, 0, 4, 9, 0, 0, 0});
  // The clock is set and cleared through a scoped object, so an ASSERT that leaves the test early
  // still unhooks it.
  struct Current {
    explicit Current(platform::Clock& clock) { platform::SetClock(&clock); }
    ~Current() { platform::SetClock(nullptr); }
  } current(clock);
  shell::CSmsSender sender;
  // This must come before the sends: it is the first record, and the first open must follow it by
  // exactly the settle time.
  sender.TerminateMessagePassing();
  ASSERT_TRUE(sender.Send(u"I am at Storgata 1, Oslo", u"+4712345678"));
  ASSERT_TRUE(sender.Send(u"Hi", u"12345"));

  auto records = ReadJournal();
  // One passing record, then open, sms and close for each of the two messages: 1 + 3 + 3 = 7.
  ASSERT_EQ(records.size(), 7u);
  const char* expected[] = {"reader-sms-passing", "sms-open", "sms", "sms-close", "sms-open", "sms", "sms-close"};
  for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].service, expected[i]) << i;
  EXPECT_EQ(records[0].Get("request"), "terminate");
  EXPECT_EQ(records[1].ticks - records[0].ticks, shell::kMessagePassingSettleMs) << "the reader is given its time";
  EXPECT_EQ(records[2].Get("to"), "+4712345678");
  // The number starts with "+", giving type 1; "12345" in the second message gives type 0.
  EXPECT_EQ(records[2].Get("type"), "1") << "international";
  EXPECT_EQ(records[2].Get("text"), "I am at Storgata 1, Oslo");
  // The text has 24 UTF-16 characters, 2 bytes each: 48.
  EXPECT_EQ(records[2].Get("bytes"), "48");
  EXPECT_EQ(records[2].Get("result"), "sent");
  EXPECT_EQ(records[5].Get("type"), "0");
  EXPECT_EQ(records[3].Get("result"), "0x0");
}

TEST_F(Calls, AMessageWithoutNumberOrTextOrTooLongIsRefusedAndNothingOpened) {
  shell::CSmsSender sender;
  // One past each limit, so the limits themselves are accepted and only the next character is
  // refused.
  const std::u16string longNumber(shell::CSmsSender::kMaxNumberChars + 1, u'5');
  const std::u16string longText(shell::CSmsSender::kMaxTextChars + 1, u'x');
  struct Case {
    const char16_t* text;
    const char16_t* number;
  };
  for (const Case& c : {Case{u"Hello", nullptr}, Case{u"Hello", u""}, Case{nullptr, u"12345"}, Case{u"", u"12345"},
                        Case{u"Hello", longNumber.c_str()}, Case{longText.c_str(), u"12345"}}) {
    // Clearing the error first proves that each refused Send set ERROR_INVALID_PARAMETER itself.
    SetLastError(0);
    EXPECT_FALSE(sender.Send(c.text, c.number));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_TRUE(ReadJournal().empty());
  // Without the reader's library there is nobody to tell.
  sender.TerminateMessagePassing();
  EXPECT_TRUE(ReadJournal().empty());
}

class SettingsSounds : public shell_device_test::DeviceServicesTest {};

TEST_F(SettingsSounds, PlaysFromTheSettingsFolderAsThePhoneWould) {
  // With the player set to none, a played sound is journaled with the result "silent" instead of
  // being heard.
  SetString(u"System\\Device", u"SoundPlayer", u"none");
  std::u16string path;
  EXPECT_FALSE(shell::GetSettingsFilePath(u"Virtual_Mode.wav", path)) << "no settings folder";
  EXPECT_FALSE(shell::PlaySettingsSound(u"Virtual_Mode.wav"));
  EXPECT_TRUE(ReadJournal().empty());

  // The setting holds a device path. The file is written below the device root with forward
  // slashes, where that path finds it.
  SetString(shell::kProgramKey, u"SettingsDirectory", u"\\Program Files\\Tirvane\\Settings");
  WriteFile("Program Files/Tirvane/Settings/Virtual_Mode.wav", shell_device_test::kWave);
  ASSERT_TRUE(shell::GetSettingsFilePath(u"Virtual_Mode.wav", path));
  EXPECT_EQ(path, u"\\Program Files\\Tirvane\\Settings\\Virtual_Mode.wav");
  EXPECT_TRUE(shell::PlaySettingsSound(u"Virtual_Mode.wav"));
  // The journal keeps the full device path of the file that was played.
  auto record = Last("sound");
  EXPECT_EQ(record.Get("file"), "\\Program Files\\Tirvane\\Settings\\Virtual_Mode.wav");
  EXPECT_EQ(record.Get("flags"), "0x22001");
  EXPECT_EQ(record.Get("result"), "silent");
  // A missing file fails and is still journaled, with "missing" as its result.
  EXPECT_FALSE(shell::PlaySettingsSound(u"Missing.wav"));
  EXPECT_EQ(Last("sound").Get("result"), "missing");

  // A path that would not fit the phone's paths is not made.
  const std::u16string folder(MAX_PATH - 10, u'f');
  SetString(shell::kProgramKey, u"SettingsDirectory", folder);
  EXPECT_TRUE(shell::GetSettingsFilePath(u"a.wav", path));
  EXPECT_FALSE(shell::GetSettingsFilePath(u"abcdefghij.wav", path));
  // An empty or null file name gives no path.
  EXPECT_FALSE(shell::GetSettingsFilePath(u"", path));
  EXPECT_FALSE(shell::GetSettingsFilePath(nullptr, path));
}

class ShellWindows : public shell_device_test::DeviceServicesTest {};

TEST_F(ShellWindows, TheStartScreenComesForwardWhenThereIsOne) {
  shell::ShowTodayScreen();  // none: nothing comes forward, and the journal says so
  EXPECT_EQ(Last("today-screen").Get("result"), "none");

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &DefWindowProcW;
  // The start screen is looked up by this class name.
  windowClass.lpszClassName = u"DesktopExplorerWindow";
  RegisterClassW(&windowClass);
  // Two windows share the class; the one titled Desktop must come forward, so Other must not be
  // taken for it.
  HWND desktop = CreateWindowExW(0, u"DesktopExplorerWindow", u"Desktop", WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr,
                                 nullptr, nullptr);
  HWND other = CreateWindowExW(0, u"DesktopExplorerWindow", u"Other", WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr,
                               nullptr, nullptr);
  // Other is put in front first, so the check below shows that ShowTodayScreen moved the focus.
  SetForegroundWindow(other);
  shell::ShowTodayScreen();
  EXPECT_EQ(GetForegroundWindow(), desktop);
  EXPECT_EQ(Last("today-screen").Get("result"), "shown");
  DestroyWindow(other);
  DestroyWindow(desktop);
  UnregisterClassW(u"DesktopExplorerWindow", nullptr);
}

TEST_F(ShellWindows, TheSplashWindowIsFoundByItsClassAndTitle) {
  HWND splash = shell::CreateSplashWindow(nullptr);
  ASSERT_NE(splash, nullptr);
  // Other code finds the splash window by its class and the title "Tirvane", so both must match.
  EXPECT_EQ(FindWindowW(shell::kSplashWindowClass, u"Tirvane"), splash);
  EXPECT_TRUE(IsWindowVisible(splash));
  HWND second = shell::CreateSplashWindow(nullptr);  // the class is registered once
  EXPECT_NE(second, nullptr);
  DestroyWindow(second);
  DestroyWindow(splash);
  // Destroying it leaves no window behind the old handle.
  EXPECT_FALSE(IsWindow(splash));
}

}  // namespace
