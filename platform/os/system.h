// What the phone's system tells a program about itself: its version, the
// kind of platform, the power state, whether the keypad is locked, and the
// idle timer that a program resets to keep the device awake.
//
// There is no phone below this build, so the answers come from the platform
// registry (registry.h) under HKEY_LOCAL_MACHINE, where a test or the
// device's owner sets them; a device that says nothing is the phone the
// system was made for: version 5.2, a "Smartphone", powered "on", keypad
// unlocked.
//
// | key                | value     | type   | default        |
// |--------------------|-----------|--------|----------------|
// | "System\Version"   | Major     | DWORD  | 5              |
// | "System\Version"   | Minor     | DWORD  | 2              |
// | "System\Platform"  | Type      | string | "Smartphone"   |
// | "System\State\Power" | State   | string | "on"           |
// | "System\State\Lock"  | Device  | DWORD  | 0 (unlocked; 2 locked) |
//
// A value of the wrong type, or a string longer than 63 characters, counts
// as missing.
#pragma once

#include "platform/os/wintypes.h"

// ---- version and platform ---------------------------------------------------------------

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;  // set by the caller: sizeof(OSVERSIONINFOW)
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;        // always 0
  DWORD dwPlatformId;         // always 3, the phone's family
  WCHAR szCSDVersion[128];    // always empty
};

// FALSE for a null pointer or a size field smaller than the structure.
BOOL GetVersionExW(OSVERSIONINFOW* lpVersionInformation);

inline constexpr UINT SPI_GETPLATFORMTYPE = 257;

// Only SPI_GETPLATFORMTYPE is answered: the platform's name ("Smartphone",
// "PocketPC") into `pvParam`, a buffer of `uiParam` bytes, NUL-terminated.
// FALSE for another action, a null buffer or one too small for the name.
BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, void* pvParam, UINT fWinIni);

// ---- power --------------------------------------------------------------------------------

inline constexpr DWORD POWER_STATE_ON = 0x00010000u;
inline constexpr DWORD POWER_STATE_OFF = 0x00020000u;
inline constexpr DWORD POWER_STATE_IDLE = 0x00100000u;
inline constexpr DWORD POWER_STATE_SUSPEND = 0x00200000u;
inline constexpr DWORD POWER_STATE_UNATTENDED = 0x00400000u;
inline constexpr DWORD POWER_STATE_USERIDLE = 0x01000000u;

// The name of the current system power state ("on", "unattended", ...)
// into `pBuffer` of `Length` characters, NUL-terminated, and in `pFlags`
// (may be null) its POWER_STATE_ flag, 0 for a name it has none for. Gives
// ERROR_SUCCESS (0), or ERROR_INVALID_PARAMETER (87) for a null buffer or one
// too small for the name (nothing written then).
DWORD GetSystemPowerState(LPWSTR pBuffer, DWORD Length, DWORD* pFlags);

// Tells the system the user is busy with the device, so it does not dim or
// sleep. Here it is counted, so that tests can see it.
void SystemIdleTimerReset();

// The keypad lock: 0 (success) with `*pdwState` 2 when the device is
// locked, 0 when not. The phone's shell answers this query; its result codes
// are the shell's, nonzero for a failure (a null pointer here).
DWORD QueryDeviceLockState(DWORD* pdwState);

namespace platform {
// How often SystemIdleTimerReset was called in this process.
unsigned long IdleTimerResetCount();
}  // namespace platform
