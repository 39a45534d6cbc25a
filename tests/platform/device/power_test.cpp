// The battery and the mains from a power-supply folder laid out by the test
// as the kernel lays out its class: charging, discharging, no battery, and
// values that are not what they should be.
#include "platform/device/power.h"

#include <map>
#include <string>

#include "tests/platform/device/device_fixture.h"

namespace {

// Supplies by name, each its attributes by name.
using Supplies = std::map<std::string, std::map<std::string, std::string>>;

// Fixture for the power tests: each test lays out its supplies as files under folder_ and points
// the setting PowerSupplyFolder under System\Device at them, so GetSystemPowerStatusEx2 reads the
// test's files.
class PowerStatus : public device_test::DeviceTest {
 protected:
  // Lays out the supplies in a folder of their own and points the device at
  // it.
  void LayOut(const std::string& name, const Supplies& supplies) {
    // The folder is made even when there are no supplies, so "an empty class" finds an existing
    // but empty folder; a folder that does not exist is a different case and makes the call fail.
    std::filesystem::create_directories(folder_ / name);
    // Each attribute becomes its own file, named name/supply/attribute and ending in "\n" as the
    // kernel's files do, so the reader must strip the line end before it parses a value.
    for (const auto& [supply, attributes] : supplies)
      for (const auto& [attribute, value] : attributes) WriteFile(name + "/" + supply + "/" + attribute, value + "\n");
    // An absolute host path, set after the files exist so the call sees a complete folder; a path
    // starting with a backslash is instead taken below the device root.
    SetString(u"System\\Device", u"PowerSupplyFolder", platform::Utf8ToUtf16((folder_ / name).string()));
  }
};

// Each case gets its own folder and one call; the table fixes how supplies become the three fields
// that are checked.
TEST_F(PowerStatus, ReadsTheBatteryAndTheMainsAsTheKernelReportsThem) {
  const std::map<std::string, std::string> mainsOn{{"type", "Mains"}, {"online", "1"}};
  const std::map<std::string, std::string> usbOff{{"type", "USB"}, {"online", "0"}};
  struct Case {
    const char* what;
    Supplies supplies;
    BYTE ac;
    BYTE flag;
    BYTE percent;
  };
  // Worked expectations from the table: 4 gives LOW|CRITICAL, 20 gives LOW, 57 gives no level flag
  // and 90 gives HIGH; 150 is clamped to 100; energies 30000 of 60000 give 50; a Full status with
  // no capacity gives 100. A charging battery counts as AC online even without a mains, a
  // discharging one as offline. A supply typed "Mouse" is ignored, and an online of "x" reads as
  // offline.
  const Case cases[] = {
      {"charging on the mains",
       {{"AC", mainsOn}, {"BAT0", {{"type", "Battery"}, {"present", "1"}, {"status", "Charging"}, {"capacity", "57"}}}},
       AC_LINE_ONLINE, BATTERY_FLAG_CHARGING, 57},
      {"discharging, nothing plugged in",
       {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "20"}}}},
       AC_LINE_OFFLINE, BATTERY_FLAG_LOW, 20},
      {"critical", {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "4"}}}},
       AC_LINE_OFFLINE, BATTERY_FLAG_LOW | BATTERY_FLAG_CRITICAL, 4},
      {"full, its charger says it is unplugged",
       {{"usb", usbOff}, {"BAT0", {{"type", "Battery"}, {"status", "Full"}}}},
       AC_LINE_OFFLINE, BATTERY_FLAG_HIGH, 100},
      {"the battery taken out",
       {{"AC", mainsOn}, {"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "80"}}}},
       AC_LINE_ONLINE, BATTERY_FLAG_NO_BATTERY, BATTERY_PERCENTAGE_UNKNOWN},
      {"a computer without a battery", {{"AC", mainsOn}}, AC_LINE_ONLINE, BATTERY_FLAG_NO_BATTERY,
       BATTERY_PERCENTAGE_UNKNOWN},
      {"an empty class", {}, AC_LINE_UNKNOWN, BATTERY_FLAG_NO_BATTERY, BATTERY_PERCENTAGE_UNKNOWN},
      {"the first battery present counts",
       {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "10"}}},
        {"BAT1", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "90"}}}},
       AC_LINE_ONLINE, BATTERY_FLAG_HIGH | BATTERY_FLAG_CHARGING, 90},
      {"the charge from energies", {{"BAT0", {{"type", "Battery"}, {"energy_now", "30000"}, {"energy_full", "60000"}}}},
       AC_LINE_UNKNOWN, 0, 50},
      {"capacity not a number", {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "abc"}}}},
       AC_LINE_OFFLINE, BATTERY_FLAG_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN},
      {"capacity negative", {{"BAT0", {{"type", "Battery"}, {"capacity", "-3"}}}}, AC_LINE_UNKNOWN,
       BATTERY_FLAG_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN},
      {"capacity above 100", {{"BAT0", {{"type", "Battery"}, {"capacity", "150"}}}}, AC_LINE_UNKNOWN,
       BATTERY_FLAG_HIGH, 100},
      {"capacity longer than any number", {{"BAT0", {{"type", "Battery"}, {"capacity", std::string(200, '7')}}}},
       AC_LINE_UNKNOWN, BATTERY_FLAG_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN},
      {"a full energy of zero", {{"BAT0", {{"type", "Battery"}, {"energy_now", "5"}, {"energy_full", "0"}}}},
       AC_LINE_UNKNOWN, BATTERY_FLAG_UNKNOWN, BATTERY_PERCENTAGE_UNKNOWN},
      {"an unknown type and a mains that is not sure",
       {{"hid", {{"type", "Mouse"}, {"capacity", "5"}}}, {"AC", {{"type", "Mains"}, {"online", "x"}}}},
       AC_LINE_OFFLINE, BATTERY_FLAG_NO_BATTERY, BATTERY_PERCENTAGE_UNKNOWN},
  };
  // A new folder name for each case keeps an earlier case's files out of a later case's class.
  int n = 0;
  for (const Case& c : cases) {
    LayOut("class" + std::to_string(n++), c.supplies);
    SYSTEM_POWER_STATUS_EX2 status{};
    // Success answers the number of bytes filled, here the whole structure; failure answers 0.
    EXPECT_EQ(GetSystemPowerStatusEx2(&status, sizeof status, TRUE), sizeof status) << c.what;
    EXPECT_EQ(status.ACLineStatus, c.ac) << c.what;
    EXPECT_EQ(status.BatteryFlag, c.flag) << c.what;
    EXPECT_EQ(status.BatteryLifePercent, c.percent) << c.what;
    // Every case expects the backup battery to be reported as absent.
    EXPECT_EQ(status.BackupBatteryFlag, BATTERY_FLAG_NO_BATTERY) << c.what;
  }
}

// The kernel gives voltage and current in micro-units, and the structure takes milli-units:
// 3815000 becomes 3815 and 512000 becomes 512, negated because the battery is discharging.
// Temperature and time to empty pass through unchanged, a missing full time becomes
// BATTERY_LIFE_UNKNOWN, and "Li-ion" maps to BATTERY_CHEMISTRY_LION.
TEST_F(PowerStatus, TheBatterysMeasurementsInThePhonesUnits) {
  LayOut("class", {{"BAT0",
                    {{"type", "Battery"},
                     {"status", "Discharging"},
                     {"capacity", "64"},
                     {"voltage_now", "3815000"},
                     {"current_now", "512000"},
                     {"temp", "312"},
                     {"time_to_empty_now", "7200"},
                     {"technology", "Li-ion"}}}});
  SYSTEM_POWER_STATUS_EX2 status{};
  ASSERT_NE(GetSystemPowerStatusEx2(&status, sizeof status, FALSE), 0u);
  EXPECT_EQ(status.BatteryVoltage, 3815u);
  EXPECT_EQ(status.BatteryCurrent, -512) << "flowing out while discharging";
  EXPECT_EQ(status.BatteryTemperature, 312);
  EXPECT_EQ(status.BatteryLifeTime, 7200u);
  EXPECT_EQ(status.BatteryFullLifeTime, BATTERY_LIFE_UNKNOWN);
  EXPECT_EQ(status.BatteryChemistry, BATTERY_CHEMISTRY_LION);

  // The journal keeps what was read: 64 percent while discharging sets no flag bit, so the flag is
  // "0x0", and the source is the folder the call read.
  auto record = Last("battery");
  EXPECT_EQ(record.Get("ac"), "0");
  EXPECT_EQ(record.Get("percent"), "64");
  EXPECT_EQ(record.Get("flag"), "0x0");
  EXPECT_EQ(record.Get("source"), (folder_ / "class").string());
}

TEST_F(PowerStatus, NoClassToReadAndBadArgumentsAnswerNothing) {
  SetString(u"System\\Device", u"PowerSupplyFolder", platform::Utf8ToUtf16((folder_ / "missing").string()));
  SYSTEM_POWER_STATUS_EX2 status{};
  // The field is set to a non-zero value first, to show that a failed call clears the structure.
  status.BatteryLifePercent = 77;
  EXPECT_EQ(GetSystemPowerStatusEx2(&status, sizeof status, TRUE), 0u);
  EXPECT_EQ(status.BatteryLifePercent, 0) << "cleared";
  EXPECT_EQ(Last("battery").Get("result"), "no-power-supply-class");

  EXPECT_EQ(GetSystemPowerStatusEx2(nullptr, sizeof status, TRUE), 0u);
  // A size one byte short of the structure is refused like a null pointer.
  EXPECT_EQ(GetSystemPowerStatusEx2(&status, sizeof status - 1, TRUE), 0u);
}

// WriteFile writes below folder_, so "\sys" resolves to folder_/sys and the battery's 33 percent
// is read from there.
TEST_F(PowerStatus, APathBelowTheDeviceRootNamesTheFolder) {
  WriteFile("sys/BAT0/type", "Battery\n");
  WriteFile("sys/BAT0/capacity", "33\n");
  SetString(u"System\\Device", u"PowerSupplyFolder", u"\\sys");
  SYSTEM_POWER_STATUS_EX2 status{};
  ASSERT_NE(GetSystemPowerStatusEx2(&status, sizeof status, TRUE), 0u);
  EXPECT_EQ(status.BatteryLifePercent, 33);
}

}  // namespace
