// Device services the shell asks of the system: which kind of phone it
// runs on, and whether its keypad is locked.
#pragma once

#include "platform/os/wintypes.h"

namespace shell {

inline constexpr DWORD kPlatformUnknown = 0;  // or a system newer than major version 5
inline constexpr DWORD kPlatformSmartphone = 1;
inline constexpr DWORD kPlatformPocketPC = 2;

// The system's major version, 0xFFFF when it cannot be told.
DWORD GetOSMajorVersion();
// kPlatformUnknown, kPlatformSmartphone or kPlatformPocketPC.
DWORD GetPlatformType();
// TRUE when the lock state could be read; `*pbLocked` (set to FALSE first)
// is TRUE when the keypad is locked.
BOOL IsDeviceLocked(BOOL* pbLocked);

}  // namespace shell
