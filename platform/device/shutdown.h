// Restarting the device: what the phone shell's ExitWindowsEx does. The
// shell library of the device ("\Windows\aygshell.dll", built from
// platform/aygshell.cpp) exports ExitWindowsEx and hands it to
// RequestExitWindows here. There is no phone to restart: the request is
// journaled and the host is never touched.
//
//   exit-windows flags=0x<flags> result=reboot      (EWX_REBOOT)
//   exit-windows flags=0x<flags> result=refused     (any other request)
#pragma once

#include "platform/os/wintypes.h"

inline constexpr UINT EWX_REBOOT = 2;

namespace platform::device {
// TRUE for EWX_REBOOT (with any reserved value), FALSE with
// ERROR_INVALID_PARAMETER for anything else.
BOOL RequestExitWindows(UINT uFlags, DWORD dwReserved);
}  // namespace platform::device
