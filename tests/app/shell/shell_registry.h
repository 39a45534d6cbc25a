// The registry as the shell's tests lay it out and read it back, and a
// device root of each test's own, so that its registry starts empty and its
// named objects are its own. Only
// declared here (the registry's header stays in shell_registry.cpp), so a
// test may include the named objects' header beside it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/os/device.h"
#include "platform/os/wintypes.h"
#include "tests/support/temp_folder.h"

namespace shell_test {

// The root is set as the fixture is made, before the members of a test's
// fixture: named objects belong to the device root current when they are
// made (platform/os/named.h), so a member that makes one at construction
// makes it on the test's own device.
class DeviceRootTest : public ::testing::Test {
 protected:
  DeviceRootTest() { platform::SetDeviceRoot(folder_.string()); }
  ~DeviceRootTest() override { platform::SetDeviceRoot(""); }

  testing_support::TempFolder folder_{"shell"};
};

inline const std::u16string kModes = u"Software\\Quellwork\\Orlavoce\\ControlPanel\\Modes\\";
inline const std::u16string kVoices = u"SOFTWARE\\Quellwork\\TTS\\";

// Below HKEY_LOCAL_MACHINE; each fails the test when the registry refuses.
void SetDword(const std::u16string& key, const char16_t* name, DWORD value);
void SetString(const std::u16string& key, const char16_t* name, const std::u16string& text);
void DeleteValue(const std::u16string& key, const char16_t* name);
void DeleteKey(const std::u16string& key);
// A value read back: "<no key>" / "<no value>", and 0xDEAD for a DWORD
// that is not there.
std::u16string GetString(const std::u16string& key, const char16_t* name);
DWORD GetDword(const std::u16string& key, const char16_t* name);

// One voice subkey of the voice list with every value a voice needs.
void AddVoice(const std::u16string& subkey, DWORD module, DWORD voice, const std::u16string& name,
              DWORD languageCode = 0x409);

}  // namespace shell_test
