// The device's shell library, "\Windows\aygshell.dll": the shell calls that
// programs load from it by name. Only ExitWindowsEx is here; the device's
// restart it asks for is the platform's (device/shutdown.h).
#include "platform/device/shutdown.h"

extern "C" __attribute__((visibility("default"))) BOOL ExitWindowsEx(UINT uFlags, DWORD dwReserved) {
  return platform::device::RequestExitWindows(uFlags, dwReserved);
}
