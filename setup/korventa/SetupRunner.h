// The stand-in for the phone's setup engine: installs the product on a device
// root and removes it again, calling the setup library's hooks in the
// engine's order.
//
// Install: Install_Init (first call), the product's files copied from the
// build's folder, Install_Exit; when Install_Exit asks for the installation to
// be undone, Uninstall_Init and the copied files removed (the device is not
// restarted). Once installed, the product's entry is written under
// HKEY_LOCAL_MACHINE "SOFTWARE\Quellwork\InstalledProducts\Tirvane" with its
// "InstallDir", as the phone's engine keeps it; Uninstall_Init removes it.
// Remove: Uninstall_Init, the product's files removed, Uninstall_Exit.
//
// The product's files: the program in the install folder
// "\Program Files\Tirvane"; the command forwarder, which the voice-command
// shortcuts start by its bare name, and the COM servers, which the setup
// library registers by their bare names, in the system folder "\Windows".
// The device's shell library ("\Windows\aygshell.dll", through which the
// setup library restarts the device) belongs to the phone, not the product:
// when the device root lacks it, the build's copy is put there once the
// setup library has agreed to go on, and removal leaves it.
#pragma once

#include <filesystem>
#include <string>

namespace korventa {

inline constexpr char16_t kInstallFolder[] = u"\\Program Files\\Tirvane";
inline constexpr char16_t kProductEntryKey[] = u"SOFTWARE\\Quellwork\\InstalledProducts\\Tirvane";

struct SetupSources {
  std::filesystem::path builtFolder;   // where the build put the programs and libraries
  std::filesystem::path hooksLibrary;  // the setup library (Korventa)
};

enum class SetupResult {
  kDone,        // installed, or removed
  kCancelled,   // Install_Init or Uninstall_Init said no; nothing was changed
  kRolledBack,  // Install_Exit asked for the installation to be undone, and it was
  kFailed,      // the setup library or a file of the product could not be had; said in `why`
};

SetupResult InstallProduct(const SetupSources& sources, std::string& why);
SetupResult RemoveProduct(const SetupSources& sources, std::string& why);

}  // namespace korventa
