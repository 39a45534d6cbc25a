// Korventa, the product's setup library: the setup engine's four hooks
// (SetupHooks.h; exported by name, without C++ decoration) and the helpers
// they are made of, exported for the hooks' tests.
//
// Install registers the COM servers, makes the start-menu shortcut of the
// program and the voice-command shortcuts that start the command forwarder,
// registers the product's three file types and restarts the device. Removal
// unregisters the same servers, removes the shortcuts and the product's entry
// among the installed products, and restarts the device.
//
// Everything it writes lies below the device root: the folders are the
// shell's special folders with fixed names below them, and the only outside
// text it takes, the install folder, goes into the program shortcut's target
// and is compared with the product entries, never used as a path.
#pragma once

#include <string>

#include "platform/os/registry.h"
#include "setup/korventa/SetupHooks.h"

#define KORVENTA_EXPORT __attribute__((visibility("default")))

extern "C" {
KORVENTA_EXPORT codeINSTALL_INIT Install_Init(HWND hwndParent, BOOL fFirstCall, BOOL fPreviouslyInstalled,
                                              LPCWSTR pszInstallDir);
KORVENTA_EXPORT codeINSTALL_EXIT Install_Exit(HWND hwndParent, LPCWSTR pszInstallDir, WORD cFailedDirs,
                                              WORD cFailedFiles, WORD cFailedRegKeys, WORD cFailedRegVals,
                                              WORD cFailedShortcuts);
KORVENTA_EXPORT codeUNINSTALL_INIT Uninstall_Init(HWND hwndParent, LPCWSTR pszInstallDir);
KORVENTA_EXPORT codeUNINSTALL_EXIT Uninstall_Exit(HWND hwndParent);
}

namespace korventa {

// One voice-command shortcut: its file name and what it starts.
struct CommandShortcut {
  const char16_t* name;
  const char16_t* target;
};
inline constexpr int kCommandShortcutCount = 26;
KORVENTA_EXPORT extern const CommandShortcut kCommandShortcuts[kCommandShortcutCount];

// One file type: its extension (without the dot) and description.
struct FileType {
  const char16_t* extension;
  const char16_t* description;
};
inline constexpr int kFileTypeCount = 3;
KORVENTA_EXPORT extern const FileType kFileTypes[kFileTypeCount];

// The COM servers install registers, in order; all are required. The contacts
// extension comes after them and its result does not matter.
inline constexpr int kRequiredServerCount = 3;
KORVENTA_EXPORT extern const char16_t* const kRequiredServers[kRequiredServerCount];
inline constexpr char16_t kContactsServer[] = u"Pellucor2.dll";

inline constexpr char16_t kShortcutFolder[] = u"Tirvane Shortcuts";  // in the Programs folder
inline constexpr char16_t kMakerFolder[] = u"Quellwork";             // in the Start menu and in Programs
inline constexpr char16_t kProgramShortcut[] = u"Tirvane.lnk";
inline constexpr char16_t kProgramFile[] = u"Tirvane2.exe";
inline constexpr char16_t kInstalledProductsKey[] = u"SOFTWARE\\Quellwork\\InstalledProducts";
inline constexpr char16_t kInstallerKey[] = u"Software\\Quellwork\\Orlavoce\\QWInstaller";

// Root codes of the registry helpers.
inline constexpr DWORD kLocalMachine = 0;
inline constexpr DWORD kCurrentUser = 1;
inline constexpr DWORD kClassesRoot = 2;

// LoadLibrary, the server's DllRegisterServer / DllUnregisterServer, FreeLibrary:
// true only when the entry exists and answered S_OK.
KORVENTA_EXPORT bool RegisterComServer(const char16_t* dll);
KORVENTA_EXPORT bool UnregisterComServer(const char16_t* dll);

// The shortcut `name` in `subfolder` of the special folder `folderId`,
// making the subfolder; false when the folder cannot be had or the file
// cannot be written.
KORVENTA_EXPORT bool CreateShortcut(int folderId, const char16_t* subfolder, const char16_t* name,
                                    const char16_t* target);
// Deletes the files of `subfolder` of the special folder that match `pattern`.
KORVENTA_EXPORT void DeleteShortcutsInFolder(int folderId, const char16_t* subfolder, const char16_t* pattern);
// Removes `subfolder` of the special folder when nothing is left in it.
KORVENTA_EXPORT void RemoveFolderIfEmpty(int folderId, const char16_t* subfolder);
// Deletes the voice-command shortcuts and their folder.
KORVENTA_EXPORT void RemoveShortcutFolder();

// HKEY_CLASSES_ROOT ".<ext>" -> "<ext>file" with its edit flags, and with a
// description its text and icon; with a command, the open command. False at
// the first value that cannot be written.
KORVENTA_EXPORT bool RegisterFileType(const char16_t* extension, const char16_t* command,
                                      const char16_t* description);

// Asks the device's shell to restart the device (its ExitWindowsEx).
KORVENTA_EXPORT void RebootDevice();
// The system's major version; 0xFFFF when it cannot be read.
KORVENTA_EXPORT DWORD GetOSMajorVersion();

// The registry helpers: `root` is a root code above (anything else is
// refused); the key is made when missing. With `overwrite` 0 a value that is
// there already is left as it is (true). False when the key or value cannot
// be made or the root code is unknown.
KORVENTA_EXPORT bool RegSetString(DWORD root, const char16_t* key, const char16_t* name, const char16_t* text,
                                  DWORD overwrite);
KORVENTA_EXPORT bool RegSetDword(DWORD root, const char16_t* key, const char16_t* name, DWORD value,
                                 DWORD overwrite);

}  // namespace korventa
