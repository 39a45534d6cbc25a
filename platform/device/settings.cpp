// The device services' settings from the registry or the environment.
#include "platform/device/settings.h"

#include <cstdlib>
#include <vector>

#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace platform::device::detail {

namespace {

constexpr std::size_t kMaxSettingChars = 1024;

}  // namespace

std::optional<std::string> DeviceSetting(const char16_t* name, const char* variable) {
  const platform::RegKeyOwner key = platform::OpenRegKey(HKEY_LOCAL_MACHINE, kDeviceKey, KEY_READ);
  if (key.get() != nullptr) {
    // Two spare units beyond the cap leave room for a value of 1024 characters plus its
    // terminator; a longer value makes the query fail or measures past the cap, and the
    // environment is tried instead.
    std::vector<char16_t> buffer(kMaxSettingChars + 2, u'\0');
    DWORD type = REG_NONE;
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      // The registry reports bytes, so halving gives UTF-16 units; bounding by that count also
      // covers a string stored without its terminator.
      const std::size_t length = BoundedLength(buffer.data(), bytes / sizeof(char16_t));
      // An empty or over-long registry string is not an error: it falls through to the environment
      // variable.
      if (length > 0 && length <= kMaxSettingChars) return Utf16ToUtf8(std::u16string_view(buffer.data(), length));
    }
  }
  // A variable that is set but empty counts as unset.
  if (const char* value = std::getenv(variable); value != nullptr && *value != 0) return std::string(value);
  return std::nullopt;
}

std::optional<DWORD> ReadDword(const char16_t* keyPath, const char16_t* name) {
  const platform::RegKeyOwner key = platform::OpenRegKey(HKEY_LOCAL_MACHINE, keyPath, KEY_READ);
  if (key.get() == nullptr) return std::nullopt;
  DWORD type = REG_NONE, value = 0, bytes = sizeof value;
  // A DWORD value of the wrong size is refused like a missing one.
  if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof value)
    return std::nullopt;
  return value;
}

bool WriteDword(const char16_t* keyPath, const char16_t* name, DWORD value) {
  HKEY key = nullptr;
  // Opens the key when it exists, else creates it.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const bool written =
      RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) == ERROR_SUCCESS;
  // The key is closed whether or not the write succeeded.
  RegCloseKey(key);
  return written;
}

}  // namespace platform::device::detail
