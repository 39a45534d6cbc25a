// The screen reader's folder below a test's device root, as the program
// finds it: the reader's libraries a test names, linked from the build
// (READER_FOLDER, defined by the including target), the program's English
// catalogue in its locale folder, and the reader's CorePath pointing there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>

#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/ShellUtilities.h"

namespace shell_test {

inline void InstallReaderFolder(const std::filesystem::path& root, std::initializer_list<const char*> libraries) {
  const std::filesystem::path built(READER_FOLDER);
  std::filesystem::create_directories(root / "Orlavoce" / "Orlavoce_Locale");
  for (const char* file : libraries) std::filesystem::create_symlink(built / file, root / "Orlavoce" / file);
  std::filesystem::create_symlink(built / "Orlavoce_Locale" / "Tirvane2_409.loc",
                                  root / "Orlavoce" / "Orlavoce_Locale" / "Tirvane2_409.loc");
  ASSERT_TRUE(shell::RegWriteString(shell::kRootLocalMachine, shell::kScreenReaderKey, u"CorePath", u"\\Orlavoce"));
}

}  // namespace shell_test
