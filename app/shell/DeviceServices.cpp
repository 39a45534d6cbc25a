// The platform kind and the keypad lock.
#include "app/shell/DeviceServices.h"

#include "platform/os/named.h"
#include "platform/os/system.h"
#include "platform/os/text.h"

namespace shell {

DWORD GetOSMajorVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) return 0xFFFF;
  return info.dwMajorVersion;
}

DWORD GetPlatformType() {
  // The platform names belong to the phones of major version 5 and before;
  // a newer system is not told apart.
  if (GetOSMajorVersion() > 5) return kPlatformUnknown;
  char16_t name[64] = {};
  SetLastError(0);
  if (!SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof name, name, 0)) {
    // Only a Smartphone refuses a program this question.
    return GetLastError() == static_cast<DWORD>(ERROR_ACCESS_DENIED) ? kPlatformSmartphone : kPlatformUnknown;
  }
  const std::u16string_view platform(name, platform::BoundedLength(name, 63));
  if (platform::EqualsIgnoringCase(platform, u"PocketPC")) return kPlatformPocketPC;
  if (platform::EqualsIgnoringCase(platform, u"Smartphone")) return kPlatformSmartphone;
  return kPlatformUnknown;
}

BOOL IsDeviceLocked(BOOL* pbLocked) {
  if (pbLocked == nullptr) return FALSE;
  *pbLocked = FALSE;
  // The phone's shell library answers this by an ordinal export; the
  // platform layer gives the same query by name.
  DWORD state = 0;
  if (QueryDeviceLockState(&state) != 0) return FALSE;
  *pbLocked = state == 2 ? TRUE : FALSE;
  return TRUE;
}

}  // namespace shell
