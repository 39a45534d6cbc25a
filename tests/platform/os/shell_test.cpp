// The shell's special folders and shortcut files, the folder calls, a library
// named without a folder found in the system folder, and the device's restart
// asked of its shell library, on a device root of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device/journal.h"
#include "platform/device/shutdown.h"
#include "platform/os/device.h"
#include "platform/os/errors.h"
#include "platform/os/files.h"
#include "platform/os/module.h"
#include "platform/os/named.h"
#include "platform/os/registry.h"
#include "platform/os/shell.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class ShellTest : public ::testing::Test {
 protected:
  ShellTest() { platform::SetDeviceRoot(folder_.string()); }
  ~ShellTest() override { platform::SetDeviceRoot(""); }

  std::string Read(const fs::path& below) const {
    std::ifstream in(folder_ / below, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  testing_support::TempFolder folder_{"shell"};
};

TEST_F(ShellTest, SpecialFoldersAreThePhonesAndMadeOnlyWhenAsked) {
  struct Row {
    int id;
    const char16_t* path;
    const char* host;
  };
  // The start menu first: the programs folder is made inside it.
  for (const Row& row : {Row{CSIDL_STARTMENU, u"\\Windows\\Start Menu", "Windows/Start Menu"},
                         Row{CSIDL_PROGRAMS, u"\\Windows\\Start Menu\\Programs", "Windows/Start Menu/Programs"}}) {
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, row.id, FALSE));
    EXPECT_EQ(std::u16string(path), row.path);
    EXPECT_FALSE(fs::exists(folder_ / row.host));
    ASSERT_TRUE(SHGetSpecialFolderPath(nullptr, path, row.id, TRUE));
    EXPECT_TRUE(fs::is_directory(folder_ / row.host));
  }
  WCHAR path[MAX_PATH];
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 5, TRUE));  // another folder id
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, nullptr, CSIDL_PROGRAMS, TRUE));
}

TEST_F(ShellTest, ShortcutFilesHoldTheTargetsLengthAndTheTarget) {
  fs::create_directories(folder_ / "Menu");
  EXPECT_TRUE(SHCreateShortcut(u"\\Menu\\a.lnk", u"Brisolet.exe 1"));
  EXPECT_EQ(Read("Menu/a.lnk"), "14#Brisolet.exe 1");
  EXPECT_TRUE(SHCreateShortcut(u"\\menu\\b.lnk", u"\"\\Program Files\\T\\T2.exe\""));
  EXPECT_EQ(Read("Menu/b.lnk"), "25#\"\\Program Files\\T\\T2.exe\"");
  EXPECT_TRUE(SHCreateShortcut(u"\\Menu\\c.lnk", u"Caf\u00e9.exe"));  // one byte a character
  EXPECT_EQ(Read("Menu/c.lnk"), "8#Caf\xe9.exe");

  // An existing file is never written over; bad targets and folders are refused.
  EXPECT_FALSE(SHCreateShortcut(u"\\Menu\\a.lnk", u"Other.exe"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Read("Menu/a.lnk"), "14#Brisolet.exe 1");
  const std::u16string tooLong(MAX_PATH + 1, u'x');
  for (const char16_t* target : {u"", u"a\nb", tooLong.c_str()})
    EXPECT_FALSE(SHCreateShortcut(u"\\Menu\\d.lnk", target));
  EXPECT_TRUE(SHCreateShortcut(u"\\Menu\\d.lnk", std::u16string(MAX_PATH, u'x').c_str()));
  EXPECT_FALSE(SHCreateShortcut(u"\\NoSuchFolder\\e.lnk", u"x.exe"));
  EXPECT_FALSE(fs::exists(folder_ / "Menu" / "e.lnk"));
}

TEST_F(ShellTest, FoldersAreMadeAndRemovedOneAtATimeBelowTheRoot) {
  EXPECT_TRUE(CreateDirectoryW(u"\\A\\", nullptr));
  EXPECT_TRUE(fs::is_directory(folder_ / "A"));
  EXPECT_FALSE(CreateDirectoryW(u"\\a", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(u"\\B\\C", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  std::ofstream(folder_ / "A" / "f") << "x";
  EXPECT_FALSE(RemoveDirectoryW(u"\\A"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(u"\\A\\f"));  // a file is not a folder
  fs::remove(folder_ / "A" / "f");
  EXPECT_TRUE(RemoveDirectoryW(u"\\a"));
  EXPECT_FALSE(fs::exists(folder_ / "A"));
  EXPECT_FALSE(RemoveDirectoryW(u"\\A"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // Never the root itself, nor anything out of it.
  EXPECT_FALSE(RemoveDirectoryW(u"\\"));
  EXPECT_TRUE(fs::is_directory(folder_.path()));
  testing_support::TempFolder outside{"shell-outside"};
  fs::create_directories(outside / "empty");
  fs::create_directory_symlink(outside.path(), folder_ / "out");
  EXPECT_FALSE(RemoveDirectoryW(u"\\out\\empty"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(CreateDirectoryW(u"\\out\\new", nullptr));
  EXPECT_TRUE(fs::is_directory(outside / "empty"));
  EXPECT_FALSE(fs::exists(outside / "new"));
}

TEST_F(ShellTest, ALibraryNamedAloneIsFoundInTheSystemFolderFirst) {
  fs::create_directories(folder_ / "Windows");
  fs::copy_file(AYGSHELL_LIBRARY_PATH, folder_ / "Windows" / "AygShell.dll");
  std::ofstream(folder_ / "aygshell.dll") << "not a library";  // at the root, behind the system folder

  HMODULE shell = LoadLibraryW(u"aygshell.dll");
  ASSERT_NE(shell, nullptr) << platform::LastModuleError();
  auto exitWindows = reinterpret_cast<BOOL (*)(UINT, DWORD)>(GetProcAddress(shell, "ExitWindowsEx"));
  ASSERT_NE(exitWindows, nullptr);

  // The shell's restart is journaled and nothing else is asked of the host.
  EXPECT_TRUE(exitWindows(EWX_REBOOT, 0));
  EXPECT_FALSE(exitWindows(8, 0));  // switching off is not the restart
  FreeLibrary(shell);
  const auto records = platform::device::ReadJournal("exit-windows");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Get("result"), "reboot");
  EXPECT_EQ(records[1].Get("result"), "refused");
  EXPECT_EQ(records[1].Get("flags"), "0x8");

  // Without it in the system folder the root's file is the one taken.
  fs::remove(folder_ / "Windows" / "AygShell.dll");
  EXPECT_EQ(LoadLibraryW(u"aygshell.dll"), nullptr);
}

TEST_F(ShellTest, FlushingTheRegistryAnswersForLiveKeysOnly) {
  EXPECT_EQ(RegFlushKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegFlushKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegFlushKey(nullptr), ERROR_INVALID_HANDLE);
}

}  // namespace
