// An event's vibration and sound from its row of the event table, and the
// radio switched off, as the device journal shows them.
#include "app/shell/EventNotification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/ShellUtilities.h"
#include "app/shell/VibrationPlayer.h"
#include "platform/device/bluetooth.h"
#include "platform/device/journal.h"
#include "platform/os/clock.h"
#include "tests/app/shell/device_fixture.h"

namespace {

using Records = std::vector<std::string>;

// Shares one vibration player on a virtual clock across the cases of each test. The cases run one
// after another against it, so each reads only the journal records it added itself.
class EventNotification : public shell_device_test::DeviceServicesTest {
 protected:
  // The clock is installed before Init, and TearDown removes it only after Term, so the player's
  // timed waits always run on the virtual clock.
  void SetUp() override {
    // With no sound player set, a sound that is found is still journaled, with the result
    // "silent", as the expected records show.
    shell_test::SetString(u"System\\Device", u"SoundPlayer", u"none");
    WriteFile("Settings/Turn_Now.wav", shell_device_test::kWave);
    platform::SetClock(&clock_);
    ASSERT_TRUE(player_.Init());
  }
  void TearDown() override {
    player_.Term();
    platform::SetClock(nullptr);
  }

  platform::VirtualClock clock_{SYSTEMTIME{2026, 5, 0, 4, 9, 0, 0, 0}};
  shell::CVibrationPlayer player_;
};

TEST_F(EventNotification, VibratesAndSoundsAsTheRowAndTheSwitchSay) {
  struct Case {
    const char* what;
    bool settingsFolder;
    shell::AutomaticEventSnapshot event;
    Records vibration;  // the vibrator's records, in order, with their times
    Records sounds;     // the sound records, in order
  };
  // With 7 both sound and vibration play. The cases below show that 5 keeps only the sound, 3
  // keeps only the vibration, and a third snapshot field of 0 drops only the vibration.
  const shell::AutomaticEventRow full{7, u"Turn_Now.wav", u"0;1;300"};
  // The pattern "0;1;300" journals a start at tick 0 and a stop at tick 300, measured from the
  // call.
  const Records vibrated = {"vibrate@0", "vibrate-stop@300"};
  const Records sounded = {"sound-stop", "sound \\Settings\\Turn_Now.wav 0x22001 silent"};  // found, with no player to hear it;
  const std::vector<Case> cases = {
      {"everything on", true, {true, full, 1}, vibrated, sounded},
      {"vibration switched off", true, {true, full, 0}, {}, sounded},
      {"speak and sound", true, {true, {5, u"Turn_Now.wav", u"0;1;300"}, 1}, {}, sounded},
      {"speak and vibrate", true, {true, {3, u"Turn_Now.wav", u"0;1;300"}, 1}, vibrated, {}},
      {"bits without files", true, {true, {7, u"", u""}, 1}, {}, {}},
      {"no settings folder", false, {true, full, 1}, vibrated, {"sound-stop"}},
      {"no row", true, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this value the sound is never played, and only its stop is journaled.
    if (c.settingsFolder)
      shell_test::SetString(shell::kProgramKey, u"SettingsDirectory", u"\\Settings");
    else
      shell_test::DeleteValue(shell::kProgramKey, u"SettingsDirectory");
    // Counts the journal before the call, so that the loop below reads only this case's records.
    const std::size_t from = platform::device::ReadJournal().size();
    const DWORD start = GetTickCount();
    shell::PlayEventNotification(c.event, player_);
    if (!c.vibration.empty()) {
      // The vibration pattern blocks on one timed wait, and advancing 10000 ticks lets it run to
      // its end. Cases that expect no vibration skip this, since no wait would come.
      EXPECT_TRUE(clock_.AwaitTimedWaits(1));
      clock_.Advance(10000);
    }
    player_.Stop();
    Records vibration, sounds;
    const auto records = platform::device::ReadJournal();
    for (std::size_t i = from; i < records.size(); ++i) {
      const auto& r = records[i];
      if (r.service == "vibrate" || r.service == "vibrate-stop")
        vibration.push_back(r.service + "@" + std::to_string(r.ticks - start));
      else if (r.service == "sound-stop")
        sounds.push_back(r.service);
      else if (r.service == "sound")
        sounds.push_back("sound " + r.Get("file") + " " + r.Get("flags") + " " + r.Get("result"));
    }
    EXPECT_EQ(vibration, c.vibration);
    EXPECT_EQ(sounds, c.sounds);
  }
}

// The radio goes off only when AutoTurnOffBluetooth is 1 and the WIDCOMM key is absent.
TEST_F(EventNotification, TheRadioGoesOffOnlyWhenAskedAndTheOtherStackIsAbsent) {
  struct Case {
    const char* what;
    bool stackMode;
    int setting;  // -1: not set
    BOOL switched;
  };
  const std::vector<Case> cases = {
      {"asked", false, 1, TRUE},
      {"not set", false, -1, FALSE},
      {"set off", false, 0, FALSE},
      {"the other stack", true, 1, FALSE},
  };
  const std::u16string stackKey = u"Software\\WIDCOMM\\BtConfig\\General";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a connectable radio, so a switch-off from an earlier case cannot pass
    // for this one's.
    ASSERT_EQ(BthSetMode(BTH_CONNECTABLE), ERROR_SUCCESS);
    if (c.stackMode)
      shell_test::SetString(stackKey, u"StackMode", u"");  // its presence alone counts, whatever it holds
    else
      shell_test::DeleteKey(stackKey);
    // The cases show that an unset value (-1) acts like 0.
    if (c.setting < 0)
      shell_test::DeleteValue(shell::kProgramKey, u"AutoTurnOffBluetooth");
    else
      shell_test::SetDword(shell::kProgramKey, u"AutoTurnOffBluetooth", static_cast<DWORD>(c.setting));
    const std::size_t sets = platform::device::ReadJournal("bluetooth-set").size();
    EXPECT_EQ(shell::AutoTurnOffBluetooth(), c.switched);
    // 99 is neither of the expected modes, so a call that never writes mode fails the check below.
    DWORD mode = 99;
    ASSERT_EQ(BthGetMode(&mode), ERROR_SUCCESS);
    EXPECT_EQ(mode, c.switched ? BTH_POWER_OFF : BTH_CONNECTABLE);
    const auto after = platform::device::ReadJournal("bluetooth-set");
    // A switch journals exactly one set; otherwise none is journaled.
    ASSERT_EQ(after.size(), sets + (c.switched ? 1u : 0u));
    if (c.switched) {
      EXPECT_EQ(after.back().Get("mode"), "0");
    }
  }
}

}  // namespace
