// A device root laid out as the screen reader installs itself for the
// catalogue's tests: its folder "\Orlavoce" named by CorePath, holding the
// decompressor library as built (OLVDynUtils.dll.so) and the locale folder
// "\Orlavoce\Orlavoce_Locale"; and catalogue files written into it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/shell/shell_registry.h"

namespace shell_test {

inline constexpr char16_t kReaderFolder[] = u"\\Orlavoce";
inline constexpr char16_t kLocaleFolder[] = u"\\Orlavoce\\Orlavoce_Locale";

class CatalogueTest : public DeviceRootTest {
 protected:
  CatalogueTest() {
    std::filesystem::create_directories(folder_ / "Orlavoce" / "Orlavoce_Locale");
    std::filesystem::copy_file(OLVDYNUTILS_LIBRARY_PATH, folder_ / "Orlavoce" / "OLVDynUtils.dll.so");
    SetString(u"Software\\Quellwork\\Orlavoce", u"CorePath", kReaderFolder);
  }

  // Writes `bytes` to a file below the device root ("Orlavoce/x/A_409.loc"),
  // making its folders.
  void WriteFile(const std::filesystem::path& below, const std::string& bytes) {
    const std::filesystem::path path = folder_ / below;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.flush()) << path;
  }
};

}  // namespace shell_test
