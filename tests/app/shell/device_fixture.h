// What the tests of the shell's device services share: a device root of the
// test's own, files written below it, a wave file's bytes, and the string
// catalogue and the reader's message library found in the reader's folder
// (installed in the device from the build's own folder of libraries).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/StringCatalog.h"
#include "platform/device/journal.h"
#include "platform/os/text.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/shell_registry.h"

namespace shell_device_test {

// A wave file's header: enough for the sound's check.
inline const std::string kWave = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0');

class DeviceServicesTest : public shell_test::DeviceRootTest {
 protected:
  void WriteFile(const std::filesystem::path& below, const std::string& bytes) {
    const std::filesystem::path path = folder_ / below;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }

  // Installs the reader in the device as "\Orlavoce": its message and
  // utility libraries and the English catalogue, linked from the build.
  void SetReaderFolder() {
    shell_test::InstallReaderFolder(folder_.path(), {"OLVMsgSvr.dll.so", "OLVDynUtils.dll.so"});
  }

  // The English catalogue, loaded from the reader's folder.
  shell::CStringCatalog& LoadCatalogue() {
    SetReaderFolder();
    EXPECT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
    return catalog_;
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

  shell::CStringCatalog catalog_;
};

}  // namespace shell_device_test
