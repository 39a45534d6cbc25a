// The device services' own settings, private to platform/device: values
// under HKEY_LOCAL_MACHINE "System\Device" of the device root's registry,
// each with an environment variable as the fallback, so that a test sets
// them for its own device and a user for the whole machine.
#pragma once

#include <optional>
#include <string>

#include "platform/os/wintypes.h"

namespace platform::device::detail {

inline constexpr char16_t kDeviceKey[] = u"System\\Device";

// The string value `name` (UTF-8, at most 1024 characters) when it is there
// and not empty, else the environment variable `variable` when set and not
// empty, else nothing.
std::optional<std::string> DeviceSetting(const char16_t* name, const char* variable);

// A DWORD value under `key` (below HKEY_LOCAL_MACHINE), nothing when missing
// or of another type.
std::optional<DWORD> ReadDword(const char16_t* key, const char16_t* name);
// Writes a DWORD value, making the key; false when the registry refuses.
bool WriteDword(const char16_t* key, const char16_t* name, DWORD value);

}  // namespace platform::device::detail
