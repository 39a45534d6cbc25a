// The Bluetooth radio's mode: the phone's BthSetMode and BthGetMode.
//
// The mode is the device's, kept in its registry (HKEY_LOCAL_MACHINE
// "System\Device\Bluetooth", DWORD "Mode", default BTH_CONNECTABLE), so
// every program of the device sees the same radio. The host's own radio is
// left alone: switching it (rfkill) from a program's settings, or from its
// tests, would cut the user's other Bluetooth devices. Each call is
// journaled:
//
//   bluetooth-get mode=<n> result=<n>
//   bluetooth-set mode=<n> result=<n>
#pragma once

#include "platform/os/wintypes.h"

inline constexpr DWORD BTH_POWER_OFF = 0;
inline constexpr DWORD BTH_CONNECTABLE = 1;
inline constexpr DWORD BTH_DISCOVERABLE = 2;

// ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for a mode other than the three
// above; ERROR_CANTWRITE when the registry refuses the change.
int BthSetMode(DWORD dwMode);
// ERROR_SUCCESS with the mode in `*pdwMode`; ERROR_INVALID_PARAMETER for a
// null pointer. A stored mode that is none of the three counts as off.
int BthGetMode(DWORD* pdwMode);
