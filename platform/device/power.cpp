// GetSystemPowerStatusEx2 from the kernel's power-supply class.
#include "platform/device/power.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/journal.h"
#include "platform/device/settings.h"
#include "platform/os/device.h"

namespace {

using platform::device::JournalField;

constexpr char kPowerSupplyClass[] = "/sys/class/power_supply";
// Attributes are short words and numbers; anything longer is not one.
constexpr std::size_t kMaxAttributeBytes = 64;
// Enough for any machine; a folder with more entries is read this far.
constexpr std::size_t kMaxSupplies = 64;

// When the device setting names a folder, it is mapped to a host path by HostPathUtf8 and used
// instead of the kernel's class folder, so the readers below can be pointed at another folder.
std::string PowerSupplyFolder() {
  std::optional<std::string> named =
      platform::device::detail::DeviceSetting(u"PowerSupplyFolder", "TIRVANE_POWER_SUPPLY");
  if (!named) return kPowerSupplyClass;
  return platform::HostPathUtf8(*named);
}

// One attribute file, trimmed of surrounding white space; nothing when it is
// missing, unreadable or longer than the bound.
std::optional<std::string> ReadAttribute(const std::string& supply, const char* name) {
  // O_NONBLOCK keeps the open from waiting. The fstat check that follows limits reading to regular
  // files.
  int fd = ::open((supply + "/" + name).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  char buffer[kMaxAttributeBytes + 1];
  ssize_t got = -1;
  // One read of one byte more than the bound tells a too-long file apart: 65 bytes read means the
  // attribute is not a short word or number.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got < 0 || static_cast<std::size_t>(got) > kMaxAttributeBytes) return std::nullopt;
  std::string text(buffer, static_cast<std::size_t>(got));
  const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && space(text[start])) ++start;
  return text.substr(start);
}

// A decimal integer attribute ("-123"), nothing for anything else.
std::optional<std::int64_t> ReadNumber(const std::string& supply, const char* name) {
  std::optional<std::string> text = ReadAttribute(supply, name);
  // At most 18 characters keeps the accumulated value below 10^18, so the loop cannot overflow
  // int64. A lone "-" or any non-digit gives nothing.
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  std::size_t i = (*text)[0] == '-' ? 1 : 0;
  if (i == text->size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return (*text)[0] == '-' ? -value : value;
}

// Anything that is not external power is left to the caller, which takes only "Battery" as a
// battery.
bool IsExternalPower(const std::string& type) {
  return type == "Mains" || type == "USB" || type.rfind("USB_", 0) == 0 || type == "Wireless";
}

// The battery's charge in percent, nothing when unknown.
std::optional<int> ReadPercent(const std::string& battery) {
  // "capacity" wins when present. Values from 101 to 1000 are clamped to 100, while negative
  // values or values over 1000 give no percent.
  if (auto capacity = ReadNumber(battery, "capacity")) {
    if (*capacity < 0 || *capacity > 1000) return std::nullopt;
    return static_cast<int>(std::min<std::int64_t>(*capacity, 100));
  }
  // Without capacity, energy and then charge pairs are tried. For example, energy_now 30000000 and
  // energy_full 40000000 give 75. The 2^40 limit on the full value bounds the divisor.
  for (auto [now, full] : {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
    auto have = ReadNumber(battery, now);
    auto whole = ReadNumber(battery, full);
    if (have && whole && *have >= 0 && *whole > 0 && *whole < (std::int64_t{1} << 40))
      return static_cast<int>(std::min<std::int64_t>(*have * 100 / *whole, 100));
  }
  return std::nullopt;
}

// Sets the battery fields and tells the caller whether the battery reported charging or
// discharging; ReadPowerSupplies uses this to set the AC line status when no external supply
// exists.
void FillBattery(const std::string& battery, SYSTEM_POWER_STATUS_EX2& status, bool& charging, bool& discharging) {
  const std::string state = ReadAttribute(battery, "status").value_or("");
  charging = state == "Charging";
  discharging = state == "Discharging";
  const bool full = state == "Full";
  std::optional<int> percent = ReadPercent(battery);
  // A full battery with no readable charge counts as 100 percent.
  if (!percent && full) percent = 100;
  status.BatteryLifePercent = percent ? static_cast<BYTE>(*percent) : BATTERY_PERCENTAGE_UNKNOWN;
  if (percent) {
    // For example, 80 percent gives HIGH, 50 gives 0, and 4 gives LOW with CRITICAL.
    status.BatteryFlag = *percent > 66 ? BATTERY_FLAG_HIGH : *percent < 33 ? BATTERY_FLAG_LOW : 0;
    if (*percent < 5) status.BatteryFlag |= BATTERY_FLAG_CRITICAL;
  } else {
    status.BatteryFlag = 0;
  }
  if (charging) status.BatteryFlag |= BATTERY_FLAG_CHARGING;
  // With no percent and no charging, the flag is replaced by BATTERY_FLAG_UNKNOWN alone.
  if (!percent && !charging) status.BatteryFlag = BATTERY_FLAG_UNKNOWN;

  // Each optional reading is stored only when present and in range; otherwise the field keeps the
  // value set earlier.
  if (auto seconds = ReadNumber(battery, "time_to_empty_now"); seconds && *seconds >= 0 && *seconds < 0xFFFFFFFFll)
    status.BatteryLifeTime = static_cast<DWORD>(*seconds);
  if (auto microvolts = ReadNumber(battery, "voltage_now"); microvolts && *microvolts > 0 && *microvolts < 1000000000)
    status.BatteryVoltage = static_cast<DWORD>(*microvolts / 1000);
  if (auto microamps = ReadNumber(battery, "current_now"); microamps && *microamps > -100000000 &&
                                                           *microamps < 100000000) {
    // The kernel reports the magnitude on most machines; the phone's sign
    // says which way the charge flows.
    const LONG milliamps = static_cast<LONG>(*microamps / 1000);
    // For example, current_now 500000 becomes 500 mA, and -500 while discharging.
    status.BatteryCurrent = discharging ? -std::abs(milliamps) : std::abs(milliamps);
  }
  // The value is taken as tenths of a degree and kept as tenths.
  if (auto tenths = ReadNumber(battery, "temp"); tenths && *tenths > -1000 && *tenths < 2000)
    status.BatteryTemperature = static_cast<LONG>(*tenths);
  const std::string chemistry = ReadAttribute(battery, "technology").value_or("");
  status.BatteryChemistry = chemistry == "Li-ion" ? BATTERY_CHEMISTRY_LION : BATTERY_CHEMISTRY_UNKNOWN;
}

// Reads the folder into `status`; false when the folder cannot be read.
bool ReadPowerSupplies(const std::string& folder, SYSTEM_POWER_STATUS_EX2& status) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return false;
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(listing)) {
    // Skips "." and ".." along with any hidden entries.
    if (entry->d_name[0] == '.') continue;
    names.emplace_back(entry->d_name);
    if (names.size() == kMaxSupplies) break;
  }
  ::closedir(listing);
  // Sorting makes the choice of the first battery independent of directory order.
  std::sort(names.begin(), names.end());

  // Defaults stand for anything the folder does not supply. A folder without a battery keeps
  // BATTERY_FLAG_NO_BATTERY.
  status.ACLineStatus = AC_LINE_UNKNOWN;
  status.BatteryFlag = BATTERY_FLAG_NO_BATTERY;
  status.BatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
  status.BatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  status.BatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  status.BackupBatteryFlag = BATTERY_FLAG_NO_BATTERY;
  status.BackupBatteryLifePercent = BATTERY_PERCENTAGE_UNKNOWN;
  status.BackupBatteryLifeTime = BATTERY_LIFE_UNKNOWN;
  status.BackupBatteryFullLifeTime = BATTERY_LIFE_UNKNOWN;
  status.BatteryChemistry = BATTERY_CHEMISTRY_UNKNOWN;

  bool externalSeen = false, externalOn = false, batterySeen = false;
  bool charging = false, discharging = false, full = false;
  for (const std::string& name : names) {
    const std::string supply = folder + "/" + name;
    const std::string type = ReadAttribute(supply, "type").value_or("");
    if (IsExternalPower(type)) {
      externalSeen = true;
      externalOn = externalOn || ReadNumber(supply, "online").value_or(0) == 1;
    } else if (type == "Battery" && !batterySeen && ReadNumber(supply, "present").value_or(1) != 0) {
      batterySeen = true;
      FillBattery(supply, status, charging, discharging);
      full = ReadAttribute(supply, "status").value_or("") == "Full";
    }
  }
  // External supplies decide the line status when any exist. Otherwise the battery's state
  // decides: charging or full means online, discharging means offline, and anything else stays
  // unknown.
  if (externalSeen)
    status.ACLineStatus = externalOn ? AC_LINE_ONLINE : AC_LINE_OFFLINE;
  else if (charging || full)
    status.ACLineStatus = AC_LINE_ONLINE;
  else if (discharging)
    status.ACLineStatus = AC_LINE_OFFLINE;
  return true;
}

}  // namespace

DWORD GetSystemPowerStatusEx2(SYSTEM_POWER_STATUS_EX2* pSystemPowerStatusEx2, DWORD dwLen, BOOL /*fUpdate*/) {
  // A buffer shorter than the structure is refused with 0 before anything is written.
  if (pSystemPowerStatusEx2 == nullptr || dwLen < sizeof(SYSTEM_POWER_STATUS_EX2)) return 0;
  try {
    *pSystemPowerStatusEx2 = SYSTEM_POWER_STATUS_EX2{};
    const std::string folder = PowerSupplyFolder();
    // On failure or exception, the caller's structure is cleared again, so the caller never sees a
    // half-filled result alongside 0.
    if (!ReadPowerSupplies(folder, *pSystemPowerStatusEx2)) {
      *pSystemPowerStatusEx2 = SYSTEM_POWER_STATUS_EX2{};
      platform::device::WriteJournal("battery", {JournalField::Word("result", "no-power-supply-class")});
      return 0;
    }
    const SYSTEM_POWER_STATUS_EX2& status = *pSystemPowerStatusEx2;
    platform::device::WriteJournal("battery", {JournalField::Number("ac", status.ACLineStatus),
                                               JournalField::Hex("flag", status.BatteryFlag),
                                               JournalField::Number("percent", status.BatteryLifePercent),
                                               JournalField::Text8("source", folder)});
    // Success is reported as the size of the structure written.
    return sizeof(SYSTEM_POWER_STATUS_EX2);
  } catch (...) {
    *pSystemPowerStatusEx2 = SYSTEM_POWER_STATUS_EX2{};
    return 0;
  }
}
