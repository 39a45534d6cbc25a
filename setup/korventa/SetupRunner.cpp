#include "setup/korventa/SetupRunner.h"

#include <string_view>
#include <system_error>
#include <vector>

#include "platform/os/device.h"
#include "platform/os/files.h"
#include "platform/os/module.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "setup/korventa/SetupHooks.h"

namespace korventa {

namespace {

namespace fs = std::filesystem;

struct ProductFile {
  const char* built;         // the file's name in the build's folder
  const char16_t* device;    // where it goes on the device
  bool required;
};

// The command forwarder is built by its own part of the tree; a build without
// it installs the rest (its shortcuts then start nothing).
constexpr ProductFile kProductFiles[] = {
    {"Tirvane2", u"\\Program Files\\Tirvane\\Tirvane2.exe", true},
    {"Brisolet", u"\\Windows\\Brisolet.exe", false},
    {"VOV.so", u"\\Windows\\VOV.dll", true},
    {"Cartovel.so", u"\\Windows\\Cartovel.dll", true},
    {"Dorvanta.so", u"\\Windows\\Dorvanta.dll", true},
};

// The device's shell library, through which the setup library restarts the
// device. It is the phone's, not the product's: every phone has it, but a
// device root made from nothing does not, so the build's copy is put there
// when it is missing, and removal leaves it.
constexpr ProductFile kShellLibrary = {"aygshell.dll.so", u"\\Windows\\aygshell.dll", false};

struct Hooks {
  platform::ModuleOwner library;
  InstallInitProc installInit = nullptr;
  InstallExitProc installExit = nullptr;
  UninstallInitProc uninstallInit = nullptr;
  UninstallExitProc uninstallExit = nullptr;
};

bool LoadHooks(const fs::path& path, Hooks& hooks, std::string& why) {
  hooks.library.reset(LoadLibraryW(platform::Utf8ToUtf16(fs::absolute(path).string()).c_str()));
  if (hooks.library == nullptr) {
    why = "cannot load the setup library " + path.string() + ": " + platform::LastModuleError();
    return false;
  }
  hooks.installInit = reinterpret_cast<InstallInitProc>(GetProcAddress(hooks.library.get(), "Install_Init"));
  hooks.installExit = reinterpret_cast<InstallExitProc>(GetProcAddress(hooks.library.get(), "Install_Exit"));
  hooks.uninstallInit = reinterpret_cast<UninstallInitProc>(GetProcAddress(hooks.library.get(), "Uninstall_Init"));
  hooks.uninstallExit = reinterpret_cast<UninstallExitProc>(GetProcAddress(hooks.library.get(), "Uninstall_Exit"));
  if (hooks.installInit == nullptr || hooks.installExit == nullptr || hooks.uninstallInit == nullptr ||
      hooks.uninstallExit == nullptr) {
    why = "the setup library " + path.string() + " lacks a hook";
    return false;
  }
  return true;
}

// Removes the product's files and the install folder when nothing else is in
// it; the system folder stays.
void RemoveFiles() {
  for (const ProductFile& file : kProductFiles) DeleteFileW(file.device);
  RemoveDirectoryW(kInstallFolder);
}

bool CopyFile(const fs::path& built, const ProductFile& file, std::string& why) {
  const fs::path from = built / file.built;
  std::error_code error;
  if (!fs::is_regular_file(from, error)) {
    if (!file.required) return true;
    why = "the product's file " + from.string() + " is missing";
    return false;
  }
  const fs::path to = platform::HostPath(file.device);
  if (!platform::IsBelowDeviceRoot(to.parent_path().string())) {
    why = "cannot install outside the device root: " + to.string();
    return false;
  }
  // The copy goes to a name beside the file and is renamed over it: a program
  // of the device that has the old file open or loaded keeps reading the old
  // file, which a copy over it in place would rewrite underneath it.
  fs::path temporary = to;
  temporary += ".new";
  fs::create_directories(to.parent_path(), error);
  if (!error) fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, error);
  if (!error) fs::rename(temporary, to, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    why = "cannot copy " + from.string() + " to " + to.string() + ": " + error.message();
    return false;
  }
  return true;
}

bool CopyFiles(const fs::path& built, std::string& why) {
  for (const ProductFile& file : kProductFiles)
    if (!CopyFile(built, file, why)) return false;
  return true;
}

// The shell library into the system folder of a device that lacks it (one
// the device has is never replaced).
bool ProvideShellLibrary(const fs::path& built, std::string& why) {
  std::error_code error;
  if (fs::exists(platform::HostPath(kShellLibrary.device), error)) return true;
  return CopyFile(built, kShellLibrary, why);
}

bool WriteProductEntry(std::string& why) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductEntryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) == ERROR_SUCCESS) {
    platform::RegKeyOwner owner(key);
    const std::u16string_view folder(kInstallFolder);
    if (RegSetValueExW(key, u"InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.data()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS)
      return true;
  }
  why = "cannot write the product's entry: " + platform::Utf16ToUtf8(platform::registry::LastFailure());
  return false;
}

}  // namespace

SetupResult InstallProduct(const SetupSources& sources, std::string& why) {
  Hooks hooks;
  if (!LoadHooks(sources.hooksLibrary, hooks, why)) return SetupResult::kFailed;
  if (hooks.installInit(nullptr, TRUE, FALSE, kInstallFolder) != codeINSTALL_INIT_CONTINUE)
    return SetupResult::kCancelled;
  if (!ProvideShellLibrary(sources.builtFolder, why) || !CopyFiles(sources.builtFolder, why)) {
    hooks.uninstallInit(nullptr, kInstallFolder);
    RemoveFiles();
    return SetupResult::kFailed;
  }
  if (hooks.installExit(nullptr, kInstallFolder, 0, 0, 0, 0, 0) != codeINSTALL_EXIT_DONE) {
    hooks.uninstallInit(nullptr, kInstallFolder);
    RemoveFiles();
    return SetupResult::kRolledBack;
  }
  return WriteProductEntry(why) ? SetupResult::kDone : SetupResult::kFailed;
}

SetupResult RemoveProduct(const SetupSources& sources, std::string& why) {
  Hooks hooks;
  if (!LoadHooks(sources.hooksLibrary, hooks, why)) return SetupResult::kFailed;
  if (hooks.uninstallInit(nullptr, kInstallFolder) != codeUNINSTALL_INIT_CONTINUE) return SetupResult::kCancelled;
  // The removal goes on without the shell library: only its restart is lost.
  std::string noShell;
  ProvideShellLibrary(sources.builtFolder, noShell);
  RemoveFiles();
  hooks.uninstallExit(nullptr);
  return SetupResult::kDone;
}

}  // namespace korventa
