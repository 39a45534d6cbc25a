// What the device services' tests share: a device root of each test's own
// (its registry and journal start empty), settings of the device written
// into its registry, and the journal read back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device/journal.h"
#include "platform/os/device.h"
#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/thread.h"
#include "tests/support/temp_folder.h"

namespace device_test {

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() { platform::SetDeviceRoot(folder_.string()); }
  ~DeviceTest() override { platform::SetDeviceRoot(""); }

  // A value below HKEY_LOCAL_MACHINE; fails the test when refused.
  static void SetString(const char16_t* key, const char16_t* name, const std::u16string& text) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
              ERROR_SUCCESS);
    RegCloseKey(handle);
  }
  static void SetDword(const char16_t* key, const char16_t* name, DWORD value) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    RegCloseKey(handle);
  }

  // Writes a file below the test's folder, making its folders.
  void WriteFile(const std::filesystem::path& below, const std::string& bytes) {
    const std::filesystem::path path = folder_ / below;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // The last record of a service, failing the test when there is none.
  static platform::device::JournalRecord Last(const std::string& service) {
    auto records = platform::device::ReadJournal(service);
    if (records.empty()) {
      ADD_FAILURE() << "no " << service << " record";
      return {};
    }
    return records.back();
  }

  testing_support::TempFolder folder_{"device"};
};

}  // namespace device_test
