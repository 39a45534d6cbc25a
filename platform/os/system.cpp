// The system's answers about itself, read from the platform registry.
#include "platform/os/system.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace {

// ReadName's buffer holds this many characters plus a NUL, which is 128 bytes.
constexpr std::size_t kMaxNameCharacters = 63;

DWORD ReadDword(const char16_t* path, const char16_t* name, DWORD fallback) {
  const platform::RegKeyOwner key = platform::OpenRegKey(HKEY_LOCAL_MACHINE, path, KEY_READ);
  if (key.get() == nullptr) return fallback;
  DWORD type = REG_NONE;
  DWORD value = 0;
  DWORD bytes = sizeof value;
  // Besides a failed query, a value of another type or size also gives the fallback.
  if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof value)
    return fallback;
  return value;
}

std::u16string ReadName(const char16_t* path, const char16_t* name, const char16_t* fallback) {
  const platform::RegKeyOwner key = platform::OpenRegKey(HKEY_LOCAL_MACHINE, path, KEY_READ);
  if (key.get() == nullptr) return fallback;
  char16_t buffer[kMaxNameCharacters + 1] = {};
  DWORD type = REG_NONE;
  // On input `bytes` is the buffer's capacity; on success it holds the number of bytes the value
  // filled.
  DWORD bytes = sizeof buffer;
  if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ)
    return fallback;
  // A stored "Smartphone" with its NUL is 22 bytes, so 11 characters; BoundedLength stops at the
  // NUL and gives 10. The cap at 63 keeps the final zeroed slot out of reach, and an odd byte
  // count drops its last byte.
  std::size_t characters = std::min<std::size_t>(bytes / sizeof(char16_t), kMaxNameCharacters);
  return std::u16string(buffer, platform::BoundedLength(buffer, characters));
}

// Copies a name with its NUL into a buffer of `capacity` characters; false
// (nothing written) when it does not fit.
bool CopyName(const std::u16string& name, char16_t* buffer, std::size_t capacity) {
  // The name needs one more slot for its NUL: "on" needs a capacity of 3.
  if (buffer == nullptr || name.size() >= capacity) return false;
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = u'\0';
  return true;
}

// The counter is relaxed because only its value is read; it orders no other data.
std::atomic<unsigned long> g_idleTimerResets{0};

}  // namespace

BOOL GetVersionExW(OSVERSIONINFOW* lpVersionInformation) {
  // The size field must cover the whole structure before any field is written.
  if (lpVersionInformation == nullptr || lpVersionInformation->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW))
    return FALSE;
  try {
    lpVersionInformation->dwMajorVersion = ReadDword(u"System\\Version", u"Major", 5);
    lpVersionInformation->dwMinorVersion = ReadDword(u"System\\Version", u"Minor", 2);
  } catch (...) {
    return FALSE;
  }
  lpVersionInformation->dwBuildNumber = 0;
  lpVersionInformation->dwPlatformId = 3;
  lpVersionInformation->szCSDVersion[0] = u'\0';
  return TRUE;
}

BOOL SystemParametersInfoW(UINT uiAction, UINT uiParam, void* pvParam, UINT) {
  if (uiAction != SPI_GETPLATFORMTYPE) return FALSE;
  try {
    std::u16string name = ReadName(u"System\\Platform", u"Type", u"Smartphone");
    // `uiParam` is in bytes and is halved into characters: 22 bytes hold "Smartphone" and its NUL.
    return CopyName(name, static_cast<char16_t*>(pvParam), uiParam / sizeof(char16_t)) ? TRUE : FALSE;
  } catch (...) {
    return FALSE;
  }
}

DWORD GetSystemPowerState(LPWSTR pBuffer, DWORD Length, DWORD* pFlags) {
  try {
    std::u16string name = ReadName(u"System\\State\\Power", u"State", u"on");
    // Here `Length` is already in characters, unlike `uiParam` in SystemParametersInfoW.
    if (!CopyName(name, pBuffer, Length)) return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    if (pFlags != nullptr) {
      struct Known {
        const char16_t* name;
        DWORD flag;
      };
      static constexpr Known kKnown[] = {
          {u"on", POWER_STATE_ON},           {u"off", POWER_STATE_OFF},
          {u"idle", POWER_STATE_IDLE},       {u"suspend", POWER_STATE_SUSPEND},
          {u"unattended", POWER_STATE_UNATTENDED}, {u"useridle", POWER_STATE_USERIDLE},
      };
      *pFlags = 0;
      // The names compare without regard to case, and an unknown name leaves the flags at 0.
      for (const Known& known : kKnown)
        if (platform::EqualsIgnoringCase(name, known.name)) *pFlags = known.flag;
    }
    return static_cast<DWORD>(ERROR_SUCCESS);
  } catch (...) {
    return static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
  }
}

void SystemIdleTimerReset() { g_idleTimerResets.fetch_add(1, std::memory_order_relaxed); }

DWORD QueryDeviceLockState(DWORD* pdwState) {
  if (pdwState == nullptr) return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
  try {
    *pdwState = ReadDword(u"System\\State\\Lock", u"Device", 0);
  } catch (...) {
    return static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
  }
  return static_cast<DWORD>(ERROR_SUCCESS);
}

namespace platform {
// Reports the number of SystemIdleTimerReset calls made so far in this process.
unsigned long IdleTimerResetCount() { return g_idleTimerResets.load(std::memory_order_relaxed); }
}  // namespace platform
