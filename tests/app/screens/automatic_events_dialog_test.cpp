// The automatic-events dialog driven by keys alone: the screen as a reader
// finds it, live edits, Play, the vibration item, Restore Defaults answered
// No and Yes, Save and Cancel; and Restore Defaults and Cancel again and
// again while another thread reads the table as the event sink does.
#include "app/screens/AutomaticEventsDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/DeviceServices.h"
#include "platform/device/journal.h"
#include "platform/os/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/screen.h"
#include "tests/app/shell/device_fixture.h"
#include "tests/app/shell/ui_fixture.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace {

using namespace screens;
using shell_test::GetDword;
using shell_test::GetString;
using shell_test::SetDword;
using shell_test::SetString;
using uitest::Driver;

// A step that does nothing: a menu posts its command as it closes, after the
// driver's next step was posted, so a check of what the command did waits
// one step more.
void Settle() {}

const std::u16string kKey = u"Software\\Quellwork\\Tirvane\\AutomaticEvents";
std::u16string Sub(const char16_t* row) { return kKey + u"\\" + row; }

class AutomaticEventsDialogTest : public shell_device_test::DeviceServicesTest {
 protected:
  AutomaticEventsDialogTest() {
    shell_test::SetString(u"System\\Device", u"SoundPlayer", u"none");
    shell_test::SetString(u"Software\\Quellwork\\Tirvane", u"SettingsDirectory", u"\\Sounds");
  }
  void SetUp() override {
    SetReaderFolder();
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
  }

  VibrationServices Vibration() {
    return {[this] { return hasPlayer_; }, [this](const char16_t* song) { songs_.push_back(song); }};
  }

  // Runs the dialog with the driver's keys; the dialog's answer.
  INT_PTR Run(CAutomaticEvents& events, Driver& driver) {
    CAutomaticEventsDialog dialog(events, catalog_, Vibration());
    driver.Start();
    const INT_PTR answer = dialog.DoModal(nullptr);
    EXPECT_TRUE(driver.Done());
    return answer;
  }

  static HWND Dialog() { return GetParent(GetFocus()); }
  static bool Checked(int id) { return IsDlgButtonChecked(Dialog(), id) == BST_CHECKED; }
  static bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(Dialog(), id)) != FALSE; }
  static std::u16string VibrationItem() {
    HMENU menu = reinterpret_cast<HMENU>(
        SendMessageW(SHFindMenuBar(Dialog()), SHCMBM_GETSUBMENU, 0, static_cast<LPARAM>(kOptionsSoftKey)));
    char16_t text[64] = {};
    GetMenuStringW(menu, kVibrationCommand, text, 64, MF_BYCOMMAND);
    return text;
  }

  bool hasPlayer_ = true;
  std::vector<std::u16string> songs_;
};

// The dialog as a reader meets it, a row chosen with the spin list, its
// speech turned off with the check box (the table changes at once), Play,
// and Enter saving what was changed.
TEST_F(AutomaticEventsDialogTest, KeysEditARowLiveAndEnterSavesIt) {
  shell_test::Heard heard;
  CAutomaticEvents events(&catalog_);
  events.LoadEvents();
  Driver driver;
  driver
      .Then([&] {
        const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
        EXPECT_EQ(screen.title, catalog_.GetText(288));
        EXPECT_EQ(screen.leftSoftKey, catalog_.GetText(278));
        EXPECT_EQ(screen.rightSoftKey, catalog_.GetText(232));
        ASSERT_GE(screen.controls.size(), 4u);
        EXPECT_EQ(screen.controls[0].id, kEventList);
        EXPECT_TRUE(screen.controls[0].focused);
        ASSERT_EQ(screen.controls[0].rows.size(), 14u);
        EXPECT_EQ(screen.controls[0].rows[0], catalog_.GetText(113));
        EXPECT_EQ(screen.controls[0].rows[13], catalog_.GetText(105));
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), kEventList);
        // Approaching a turn: speak and sound, no vibration.
        EXPECT_TRUE(Checked(kSpeakCheck));
        EXPECT_TRUE(Checked(kSoundCheck));
        EXPECT_FALSE(Checked(kVibrateCheck));
        EXPECT_EQ(VibrationItem(), u"Disable Vibration");
      })
      .Keys({VK_RIGHT})
      .Then([&] {
        // Turn now: all three on.
        EXPECT_TRUE(Checked(kSpeakCheck) && Checked(kSoundCheck) && Checked(kVibrateCheck));
        EXPECT_TRUE(Enabled(kSoundCheck) && Enabled(kVibrateCheck));
      })
      .Keys({VK_DOWN, VK_SPACE})
      .Then([&] { EXPECT_EQ(events.Snapshot()->Row(13)->dwNotificationFlags, 6u) << "the edit is live"; })
      .Keys({VK_F1, '1'})
      .Keys({VK_UP, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RIGHT})
      .Then([&] {
        // Waypoints skipped: no sound, no pattern, so neither box can be used.
        EXPECT_FALSE(Enabled(kSoundCheck));
        EXPECT_FALSE(Enabled(kVibrateCheck));
        EXPECT_TRUE(Checked(kSpeakCheck));
      })
      .Keys({VK_RETURN});
  EXPECT_EQ(Run(events, driver), IDOK);

  EXPECT_EQ(GetDword(Sub(u"EventRouteArrivedNearTurn"), u"NotificationFlags"), 6u);
  EXPECT_EQ(GetDword(Sub(u"EventRouteApproachingTurn"), u"NotificationFlags"), 5u);
  EXPECT_EQ(GetDword(kKey, u"Vibration"), 1u);
  // Play: the row's sound from the settings folder, and its pattern (the
  // vibrate bit is still on).
  const auto sounds = platform::device::ReadJournal("sound");
  ASSERT_FALSE(sounds.empty());
  EXPECT_EQ(sounds.back().Get("file"), "\\Sounds\\Turn_Now.wav");
  EXPECT_EQ(songs_, std::vector<std::u16string>{u"0;1;900;0;1000;1;900;0;500;1;300"});
  // What the reader said, in order, of each control the keys reached.
  const std::string title = shell_test::U8(catalog_.GetText(288));
  const std::string speak = shell_test::U8(catalog_.GetText(280));
  const std::vector<std::string> expected = {
      "dialog: " + title + " dialog",
      "focus: Spin list, " + shell_test::U8(catalog_.GetText(113)) + ", 1 of 14",
      "selection: Turn now, 2 of 14",
      "focus: Check box " + speak + ", checked",
      "selection: Check box " + speak + ", not checked",
      "other: Menu, 3 items",
      "closed: " + title};
  const std::vector<std::string> lines = heard.Lines();
  auto next = lines.begin();
  for (const std::string& line : expected) {
    next = std::find(next, lines.end(), line);
    ASSERT_NE(next, lines.end()) << line << " in " << ::testing::PrintToString(lines);
  }
}

// Restore Defaults asks first: No leaves the table, the screen and the
// registry as they were; Yes gives every row its default at once and
// forgets the stored values. Cancel afterwards reloads what is stored.
TEST_F(AutomaticEventsDialogTest, RestoreDefaultsAnsweredNoChangesNothingAndYesRestores) {
  struct Case {
    const char* name;
    UINT answer;
    bool restored;
  };
  for (const Case c : {Case{"No", '2', false}, Case{"Yes", '1', true}, Case{"No by Escape", VK_ESCAPE, false}}) {
    SCOPED_TRACE(c.name);
    SetString(Sub(u"EventRouteApproachingTurn"), u"SoundFile", u"Bell.wav");
    SetDword(Sub(u"EventRouteApproachingTurn"), u"NotificationFlags", 0);
    SetDword(kKey, u"Vibration", 0);
    CAutomaticEvents events(&catalog_);
    events.LoadEvents();
    const EventTableSnapshot before = events.Snapshot();
    std::u16string question;

    Driver driver;
    driver.Keys({VK_F1, '2'})
        .Then(Settle)
        .Then([&] { question = platform::ui::SnapshotScreen().messageBoxText; })
        .Keys({c.answer})
        .Then([&] {
          const EventTableSnapshot now = events.Snapshot();
          EXPECT_EQ(now == before, !c.restored);
          EXPECT_EQ(now->Row(12)->dwNotificationFlags, c.restored ? 5u : 0u);
          EXPECT_EQ(std::u16string(now->GetSoundFile(12)), c.restored ? u"Turn_Approaching.wav" : u"Bell.wav");
          EXPECT_EQ(now->VibrationSwitch(), c.restored ? 1u : 0u);
          EXPECT_EQ(Checked(kSpeakCheck), c.restored);
          EXPECT_EQ(VibrationItem(), c.restored ? u"Disable Vibration" : u"Enable Vibration");
          EXPECT_EQ(GetString(Sub(u"EventRouteApproachingTurn"), u"SoundFile"),
                    c.restored ? u"<no key>" : u"Bell.wav");
        })
        .Keys({VK_F2});
    EXPECT_EQ(Run(events, driver), IDCANCEL);
    EXPECT_EQ(question, catalog_.GetText(283));

    const EventTableSnapshot after = events.Snapshot();
    EXPECT_EQ(after->Row(12)->dwNotificationFlags, c.restored ? 5u : 0u);
    EXPECT_EQ(after->VibrationSwitch(), c.restored ? 1u : 0u);
    EXPECT_EQ(GetDword(Sub(u"EventRouteApproachingTurn"), u"NotificationFlags"), c.restored ? 0xDEADu : 0u);
  }
}

// Cancel drops the edits made in the dialog, which were live until then:
// the stored state comes back, and nothing is written.
TEST_F(AutomaticEventsDialogTest, CancelBringsBackTheStoredState) {
  SetDword(Sub(u"EventRouteApproachingTurn"), u"NotificationFlags", 0);
  SetDword(kKey, u"Vibration", 0);
  CAutomaticEvents events(&catalog_);
  events.LoadEvents();
  Driver driver;
  driver.Keys({VK_DOWN, VK_SPACE, VK_F1, '3'})
      .Then(Settle)
      .Then([&] {
        EXPECT_EQ(events.Snapshot()->Row(12)->dwNotificationFlags, 1u);
        EXPECT_EQ(events.Snapshot()->VibrationSwitch(), 1u);
        EXPECT_EQ(VibrationItem(), u"Disable Vibration");
      })
      .Keys({VK_F2});
  EXPECT_EQ(Run(events, driver), IDCANCEL);
  EXPECT_EQ(events.Snapshot()->Row(12)->dwNotificationFlags, 0u);
  EXPECT_EQ(events.Snapshot()->VibrationSwitch(), 0u);
  EXPECT_EQ(GetDword(Sub(u"EventRouteApproachingTurn"), u"NotificationFlags"), 0u);
  EXPECT_EQ(GetDword(kKey, u"Vibration"), 0u);
}

// Without a vibration player the vibrate box and the vibration item cannot
// be used, and the item does nothing.
TEST_F(AutomaticEventsDialogTest, WithoutAVibrationPlayerVibrationCannotBeChanged) {
  hasPlayer_ = false;
  CAutomaticEvents events(&catalog_);
  events.LoadEvents();
  Driver driver;
  driver.Keys({VK_RIGHT})
      .Then([&] {
        EXPECT_TRUE(Checked(kVibrateCheck));
        EXPECT_FALSE(Enabled(kVibrateCheck));
        HMENU menu = reinterpret_cast<HMENU>(
            SendMessageW(SHFindMenuBar(Dialog()), SHCMBM_GETSUBMENU, 0, static_cast<LPARAM>(kOptionsSoftKey)));
        EXPECT_NE(GetMenuState(menu, kVibrationCommand, MF_BYCOMMAND) & MF_GRAYED, 0u);
        PostMessageW(Dialog(), WM_COMMAND, kVibrationCommand, 0);
      })
      .Then([&] { EXPECT_EQ(events.Snapshot()->VibrationSwitch(), 1u); })
      .Keys({VK_F2});
  EXPECT_EQ(Run(events, driver), IDCANCEL);
}

// Under load: Restore Defaults (Yes), an edit and Cancel pressed in the
// dialog again and again while a thread takes a snapshot per event and
// reads its rows, as the event sink does on the tick thread.
TEST_F(AutomaticEventsDialogTest, RestoreDefaultsAndCancelAgainAndAgainWhileAnotherThreadReads) {
  constexpr int kRounds = 40;
  CAutomaticEvents events(&catalog_);
  events.LoadEvents();
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::thread sink([&] {
    int after = 0;
    while (after < 20) {
      if (done.load()) ++after;
      const EventTableSnapshot table = events.Snapshot();
      const AutomaticEventRecord* row = table->Row(13);
      const std::u16string sound = table->GetSoundFile(13) != nullptr ? table->GetSoundFile(13) : u"";
      if (sound != u"Turn_Now.wav" && sound != u"Stored.wav") ++torn;
      if (std::u16string(row->szName) != catalog_.GetText(114)) ++torn;
      ++reads;
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    SetString(Sub(u"EventRouteArrivedNearTurn"), u"SoundFile", u"Stored.wav");
    Driver driver;
    driver.Keys({VK_RIGHT, VK_DOWN, VK_SPACE, VK_F1, '2'}).Then(Settle).Keys({'1', VK_DOWN, VK_SPACE, VK_F2});
    EXPECT_EQ(Run(events, driver), IDCANCEL);
  }
  done = true;
  sink.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 20);
}

}  // namespace
