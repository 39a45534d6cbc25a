// The battery and the mains: the phone's GetSystemPowerStatusEx2, read from
// the kernel's power-supply class.
//
// The folder read is "/sys/class/power_supply", or the device registry's
// HKEY_LOCAL_MACHINE "System\Device" string value "PowerSupplyFolder" (a host
// path, or a path below the device root), else the environment variable
// TIRVANE_POWER_SUPPLY. Each entry of the folder is one supply, its
// attributes one small file each:
//
// - "type" "Mains", "USB" (and its kinds "USB_C", "USB_PD", ...): external
//   power, on while its "online" is 1;
// - "type" "Battery": the first one (by name) whose "present" is not 0 is
//   the battery: "status" (Charging, Discharging, Full, Not charging),
//   "capacity" in percent, else "energy_now"/"energy_full" or
//   "charge_now"/"charge_full"; "voltage_now" (uV), "current_now" (uA),
//   "temp" (tenths of a degree), "time_to_empty_now" (s).
//
// Every attribute is read with a bound (64 bytes) and checked: a value that is
// not a number, or out of its range, counts as unknown. With no supply of
// external power, it is on while the battery charges or is full, off while
// it discharges, unknown otherwise. Each call is journaled:
//
//   battery ac=<0|1|255> flag=0x.. percent=<0..100|255> [source="<folder>"]
//   battery result=no-power-supply-class
#pragma once

#include "platform/os/wintypes.h"

inline constexpr BYTE AC_LINE_OFFLINE = 0;
inline constexpr BYTE AC_LINE_ONLINE = 1;
inline constexpr BYTE AC_LINE_UNKNOWN = 255;

inline constexpr BYTE BATTERY_FLAG_HIGH = 0x01;
inline constexpr BYTE BATTERY_FLAG_LOW = 0x02;
inline constexpr BYTE BATTERY_FLAG_CRITICAL = 0x04;
inline constexpr BYTE BATTERY_FLAG_CHARGING = 0x08;
inline constexpr BYTE BATTERY_FLAG_NO_BATTERY = 0x80;
inline constexpr BYTE BATTERY_FLAG_UNKNOWN = 0xFF;

inline constexpr BYTE BATTERY_PERCENTAGE_UNKNOWN = 255;
inline constexpr DWORD BATTERY_LIFE_UNKNOWN = 0xFFFFFFFFu;

inline constexpr BYTE BATTERY_CHEMISTRY_LION = 0x05;
inline constexpr BYTE BATTERY_CHEMISTRY_UNKNOWN = 0xFF;

struct SYSTEM_POWER_STATUS_EX2 {
  BYTE ACLineStatus;        // AC_LINE_
  BYTE BatteryFlag;         // BATTERY_FLAG_ bits: HIGH (> 66 %), LOW (< 33 %), CRITICAL (< 5 %), CHARGING
  BYTE BatteryLifePercent;  // 0..100, or BATTERY_PERCENTAGE_UNKNOWN
  BYTE Reserved1;
  DWORD BatteryLifeTime;      // seconds left, or BATTERY_LIFE_UNKNOWN
  DWORD BatteryFullLifeTime;  // always BATTERY_LIFE_UNKNOWN
  BYTE Reserved2;
  BYTE BackupBatteryFlag;  // always BATTERY_FLAG_NO_BATTERY: a computer has no backup cell to report
  BYTE BackupBatteryLifePercent;
  BYTE Reserved3;
  DWORD BackupBatteryLifeTime;
  DWORD BackupBatteryFullLifeTime;
  DWORD BatteryVoltage;  // millivolts, 0 when unknown
  LONG BatteryCurrent;   // milliamperes, negative while discharging; 0 when unknown
  DWORD BatteryAverageCurrent;
  DWORD BatteryAverageInterval;
  DWORD BatterymAHourConsumed;
  LONG BatteryTemperature;  // tenths of a degree Celsius, 0 when unknown
  DWORD BackupBatteryVoltage;
  BYTE BatteryChemistry;  // BATTERY_CHEMISTRY_LION for "Li-ion", else UNKNOWN
};

// Fills `pSystemPowerStatusEx2` (`dwLen` bytes, at least the structure's
// size; zeroed first) and gives the bytes written; 0 for a null pointer, a
// short length, or when the power-supply folder cannot be read (a machine
// without the class, or the folder named does not exist). A machine with the
// class but no battery gives BATTERY_FLAG_NO_BATTERY and an unknown
// percentage. `fUpdate` is ignored: the kernel's values are always current.
DWORD GetSystemPowerStatusEx2(SYSTEM_POWER_STATUS_EX2* pSystemPowerStatusEx2, DWORD dwLen, BOOL fUpdate);
