/*
 * Implements the four setup hooks the engine calls, and the registry, shortcut, COM-server and
 * file-type helpers they are built from. Install_Init allows an installation only on a system
 * whose major version is 5, and on the first call it empties and remakes the voice-command
 * shortcut folder. Install_Exit then registers the COM servers, undoing them if one fails, writes
 * the shortcuts, file types and the installer's result, flushes the registry and restarts the
 * device. Uninstall_Init unregisters the servers, removes shortcuts, folders and the product's
 * entry, and Uninstall_Exit restarts the device. Each extern "C" hook turns any exception into a
 * fixed result code.
 */
#include "setup/korventa/Korventa.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/com/types.h"
#include "platform/device/shutdown.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/module.h"
#include "platform/os/shell.h"
#include "platform/os/system.h"
#include "platform/os/text.h"

namespace korventa {

// InstallExit writes each entry, under its .lnk name, into the voice-command folder below
// Programs. Every target but the last starts the command forwarder by its bare name with one
// argument.
const CommandShortcut kCommandShortcuts[kCommandShortcutCount] = {
    {u"ShowWhereAmIView.lnk", u"Brisolet.exe 11"},
    {u"AnnounceCurrentPosition.lnk", u"Brisolet.exe 1"},
    {u"EnterAnAddress.lnk", u"Brisolet.exe 22"},
    {u"AnnounceDistanceAndHeadingToDestination.lnk", u"Brisolet.exe 2"},
    {u"RecalculateRoute.lnk", u"Brisolet.exe 33"},
    {u"AnnounceRouteInfo.lnk", u"Brisolet.exe 3"},
    {u"ShowIntersectionDetails.lnk", u"Brisolet.exe 44"},
    {u"AnnounceNearestIntersection.lnk", u"Brisolet.exe 4"},
    {u"ShowListOfWaypoints.lnk", u"Brisolet.exe 66"},
    {u"AnnounceNextTurn.lnk", u"Brisolet.exe 6"},
    {u"SetCurrentPositionAs.lnk", u"Brisolet.exe 77"},
    {u"ToggleGPSMode.lnk", u"Brisolet.exe 7"},
    {u"ShowListOfNearbyPOIs.lnk", u"Brisolet.exe 88"},
    {u"AnnounceNearestPOI.lnk", u"Brisolet.exe 8"},
    {u"ShowAnnouncementHistory.lnk", u"Brisolet.exe 99"},
    {u"RepeatLastTVAnnouncement.lnk", u"Brisolet.exe 9"},
    {u"ReconnectGPSReceiver.lnk", u"Brisolet.exe 00"},
    {u"AnnounceGPSStatus.lnk", u"Brisolet.exe 0"},
    {u"ToggleLookAroundAnnouncements.lnk", u"Brisolet.exe ##"},
    {u"BringTVToForeground.lnk", u"Brisolet.exe #"},
    {u"VirtualExploreForward.lnk", u"Brisolet.exe up"},
    {u"VirtualExploreBackup.lnk", u"Brisolet.exe down"},
    {u"VirtualExploreTurnRight.lnk", u"Brisolet.exe right"},
    {u"VirtualExploreTurnLeft.lnk", u"Brisolet.exe left"},
    {u"ShowUserFavorites.lnk", u"Brisolet.exe fav"},
    {u"ReadDeviceStatus.lnk", u"OLVInvCmd.exe 4"},  // the screen reader's command program
};

// Each entry goes through RegisterFileType without an open command. For example, "rte" gives
// ".rte" pointing to "rtefile", whose default text is "Tirvane Route".
const FileType kFileTypes[kFileTypeCount] = {
    {u"rte", u"Tirvane Route"},
    {u"pdb", u"Tirvane User POIs"},
    {u"trc", u"Tirvane VOV Replay"},
};

// The order matters: InstallExit registers the servers in this order, and on a failure it
// unregisters only those before the failing one.
const char16_t* const kRequiredServers[kRequiredServerCount] = {u"VOV.dll", u"Cartovel.dll", u"Dorvanta.dll"};

namespace {

// The contacts extension has kept its first name for removal on the phone;
// this product registers and unregisters it by one name, so nothing it
// registered is left behind.
constexpr const char16_t* kRemovedServers[] = {u"VOV.dll", u"Cartovel.dll", u"Dorvanta.dll", kContactsServer};

// In the maker folders this matches the program shortcut ("Tirvane.lnk") and leaves other
// shortcuts in place.
constexpr char16_t kShortcutPattern[] = u"Tirvane*.lnk";
constexpr char16_t kFileTypeIcon[] = u"officeres.dll,-13073";
constexpr DWORD kEditFlags = 0x10000;
// Both waits are in milliseconds: InstallExit sleeps 5 s before flushing and restarting, then 10 s
// after asking for the restart.
constexpr DWORD kSettleBeforeRebootMs = 5000;
constexpr DWORD kRebootWaitMs = 10000;

// True only when the DLL loads, exports the named no-argument entry, and that entry returns
// exactly S_OK; any other success code counts as failure. A loaded library is freed on every path.
bool CallServerEntry(const char16_t* dll, const char* entryName) {
  if (dll == nullptr) return false;
  HMODULE library = LoadLibraryW(dll);
  if (library == nullptr) return false;
  auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, entryName));
  const bool done = entry != nullptr && entry() == S_OK;
  FreeLibrary(library);
  return done;
}

// "<special folder>\<subfolder>", or empty when the folder cannot be had.
std::u16string SpecialSubfolder(int folderId, const char16_t* subfolder) {
  WCHAR folder[MAX_PATH] = {};
  // TRUE makes the shell create the special folder if it is missing. On failure the empty result
  // tells every caller to do nothing.
  if (!SHGetSpecialFolderPath(nullptr, folder, folderId, TRUE)) return {};
  std::u16string path(folder);
  path += u'\\';
  path += subfolder;
  return path;
}

// An unknown root code gives nullptr, which SetValue refuses.
HKEY RootOf(DWORD root) {
  switch (root) {
    case kLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case kCurrentUser:
      return HKEY_CURRENT_USER;
    case kClassesRoot:
      return HKEY_CLASSES_ROOT;
    default:
      return nullptr;
  }
}

// The key is opened or created, and the owner closes it on return. With overwrite 0, a value that
// already exists makes the call return true without writing. A null name targets the key's default
// value.
bool SetValue(DWORD root, const char16_t* key, const char16_t* name, DWORD type, const BYTE* data, DWORD size,
              DWORD overwrite) {
  HKEY base = RootOf(root);
  if (base == nullptr || key == nullptr) return false;
  HKEY handle = nullptr;
  if (RegCreateKeyExW(base, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &handle, nullptr) !=
      ERROR_SUCCESS)
    return false;
  platform::RegKeyOwner owner(handle);
  if (overwrite == 0 && RegQueryValueExW(handle, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
    return true;
  return RegSetValueExW(handle, name, 0, type, data, size) == ERROR_SUCCESS;
}

// Writes the key's default value and always overwrites it.
bool SetClassText(const std::u16string& key, const char16_t* text) {
  return RegSetString(kClassesRoot, key.c_str(), nullptr, text, 1);
}

}  // namespace

bool RegisterComServer(const char16_t* dll) { return CallServerEntry(dll, "DllRegisterServer"); }

bool UnregisterComServer(const char16_t* dll) { return CallServerEntry(dll, "DllUnregisterServer"); }

bool CreateShortcut(int folderId, const char16_t* subfolder, const char16_t* name, const char16_t* target) {
  if (subfolder == nullptr || name == nullptr || target == nullptr) return false;
  const std::u16string folder = SpecialSubfolder(folderId, subfolder);
  if (folder.empty()) return false;
  // The result is ignored because an existing folder also fails here; a real problem shows up as a
  // failed shortcut write.
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::u16string file = folder + u"\\" + name;
  return SHCreateShortcut(file.c_str(), target) != FALSE;
}

void DeleteShortcutsInFolder(int folderId, const char16_t* subfolder, const char16_t* pattern) {
  if (subfolder == nullptr || pattern == nullptr) return;
  const std::u16string folder = SpecialSubfolder(folderId, subfolder);
  if (folder.empty()) return;
  WIN32_FIND_DATAW found{};
  // For example, "<Start menu>\Quellwork\Tirvane*.lnk" in the install and uninstall hooks.
  HANDLE search = FindFirstFileW((folder + u"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  platform::FindOwner owner(search);
  do {
    // Directories that match the pattern are skipped. The owner closes the search on every exit.
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    DeleteFileW((folder + u"\\" + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
}

void RemoveFolderIfEmpty(int folderId, const char16_t* subfolder) {
  if (subfolder == nullptr) return;
  const std::u16string folder = SpecialSubfolder(folderId, subfolder);
  if (folder.empty()) return;
  WIN32_FIND_DATAW found{};
  // Any entry the search finds keeps the folder. Removal is tried only when nothing matches.
  HANDLE search = FindFirstFileW((folder + u"\\*.*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    FindClose(search);
    return;
  }
  RemoveDirectoryW(folder.c_str());
}

void RemoveShortcutFolder() {
  const std::u16string folder = SpecialSubfolder(CSIDL_PROGRAMS, kShortcutFolder);
  if (folder.empty()) return;
  // Every .lnk goes, not only the ones install made. RemoveDirectoryW then fails quietly if other
  // files remain.
  DeleteShortcutsInFolder(CSIDL_PROGRAMS, kShortcutFolder, u"*.lnk");
  RemoveDirectoryW(folder.c_str());
}

// For "trc" with a description, this writes ".trc" pointing to "trcfile", "trcfile" with EditFlags
// and "Tirvane VOV Replay", and "trcfile\DefaultIcon". A command "X" adds the open command "\"X\"
// \"%1\"". It stops at the first failed write and keeps the values written before it.
bool RegisterFileType(const char16_t* extension, const char16_t* command, const char16_t* description) {
  if (extension == nullptr) return false;
  const std::u16string ext(extension);
  const std::u16string typeKey = ext + u"file";
  if (!SetClassText(u"." + ext, typeKey.c_str())) return false;
  if (!RegSetDword(kClassesRoot, typeKey.c_str(), u"EditFlags", kEditFlags, 1)) return false;
  if (description != nullptr) {
    if (!SetClassText(typeKey, description)) return false;
    if (!SetClassText(typeKey + u"\\DefaultIcon", kFileTypeIcon)) return false;
  }
  if (command != nullptr) {
    const std::u16string open = u"\"" + std::u16string(command) + u"\" \"%1\"";
    if (!SetClassText(typeKey + u"\\Shell\\Open\\Command", open.c_str())) return false;
  }
  return true;
}

void RebootDevice() {
  // ExitWindowsEx is looked up at run time. If the shell library or its export is missing, the
  // function returns without restarting.
  HMODULE shell = LoadLibraryW(u"aygshell.dll");
  if (shell == nullptr) return;
  auto exitWindows = reinterpret_cast<BOOL (*)(UINT, DWORD)>(GetProcAddress(shell, "ExitWindowsEx"));
  if (exitWindows != nullptr) exitWindows(EWX_REBOOT, 0);
  FreeLibrary(shell);
}

DWORD GetOSMajorVersion() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // InstallInit compares the result with 5, so a version that cannot be read cancels the
  // installation.
  if (!GetVersionExW(&version)) return 0xFFFF;
  return version.dwMajorVersion;
}

bool RegSetString(DWORD root, const char16_t* key, const char16_t* name, const char16_t* text, DWORD overwrite) {
  if (text == nullptr) return false;
  // The size passed includes the terminator: "rtefile" has 7 characters and gives 16 bytes.
  const std::size_t length = platform::BoundedLength(text, 32767);
  return SetValue(root, key, name, REG_SZ, reinterpret_cast<const BYTE*>(text),
                  static_cast<DWORD>((length + 1) * sizeof(char16_t)), overwrite);
}

bool RegSetDword(DWORD root, const char16_t* key, const char16_t* name, DWORD value, DWORD overwrite) {
  return SetValue(root, key, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value, overwrite);
}

}  // namespace korventa

using namespace korventa;

namespace {

// The first product entry whose install folder is `installDir` goes; the key
// of the entries keeps a note of the removal.
void RemoveProductEntry(std::u16string_view installDir) {
  // The products key needs full access because a subkey is deleted and the key's default value is
  // written.
  platform::RegKeyOwner products = platform::OpenRegKey(HKEY_LOCAL_MACHINE, kInstalledProductsKey, KEY_ALL_ACCESS);
  if (products == nullptr) return;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256];
    DWORD nameLength = 256;
    const LONG listed = RegEnumKeyExW(products.get(), index, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
    // A name longer than the 256-character buffer is skipped and the next index is tried. Any
    // other failure, including the end of the list, returns with nothing changed.
    if (listed == ERROR_MORE_DATA) continue;
    if (listed != ERROR_SUCCESS) return;
    platform::RegKeyOwner product = platform::OpenRegKey(products.get(), name, KEY_READ);
    if (product == nullptr) continue;
    WCHAR folder[MAX_PATH + 1] = {};
    DWORD type = 0;
    DWORD size = sizeof folder - sizeof(WCHAR);  // room for a NUL the stored text may lack
    if (RegQueryValueExW(product.get(), u"InstallDir", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      continue;
    // The match is exact and case-sensitive.
    if (std::u16string_view(folder, platform::BoundedLength(folder, MAX_PATH)) != installDir) continue;
    // The product's own handle is closed before its key is deleted.
    product.reset();
    char note[32];
    // For example, a tick count of 0x1a2b gives the note "Removed1a2b" as the products key's
    // default value.
    std::snprintf(note, sizeof note, "Removed%x", static_cast<unsigned>(GetTickCount()));
    const std::u16string text = platform::Utf8ToUtf16(note);
    RegSetValueExW(products.get(), nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    RegDeleteKeyW(products.get(), name);
    // Deleting while enumerating is harmless because the function returns right after. The flush
    // makes the change survive the restart that follows.
    RegFlushKey(HKEY_LOCAL_MACHINE);
    return;
  }
}

codeINSTALL_INIT InstallInit(BOOL fFirstCall) {
  if (GetOSMajorVersion() != 5) return codeINSTALL_INIT_CANCEL;
  // The folder is remade here because the command-shortcut loop in InstallExit writes into it
  // without creating it.
  if (fFirstCall) {
    RemoveShortcutFolder();
    const std::u16string folder = SpecialSubfolder(CSIDL_PROGRAMS, kShortcutFolder);
    if (!folder.empty()) CreateDirectoryW(folder.c_str(), nullptr);
  }
  return codeINSTALL_INIT_CONTINUE;
}

codeINSTALL_EXIT InstallExit(LPCWSTR pszInstallDir) {
  // A required server that will not register ends the installation; those
  // registered before it are taken back, so the rollback leaves none behind.
  for (int i = 0; i < kRequiredServerCount; ++i) {
    if (RegisterComServer(kRequiredServers[i])) continue;
    // If the server at index 2 fails, this unregisters index 1 and then index 0.
    for (int j = i - 1; j >= 0; --j) UnregisterComServer(kRequiredServers[j]);
    return codeINSTALL_EXIT_UNINSTALL;
  }
  // Its result is ignored; failing to register it does not undo the installation.
  RegisterComServer(kContactsServer);

  DeleteShortcutsInFolder(CSIDL_STARTMENU, kMakerFolder, kShortcutPattern);
  DeleteShortcutsInFolder(CSIDL_PROGRAMS, kMakerFolder, kShortcutPattern);
  std::u16string program = u"\"";
  if (pszInstallDir != nullptr)
    program += std::u16string_view(pszInstallDir, platform::BoundedLength(pszInstallDir, MAX_PATH));
  // With install folder "\Program Files\Tirvane" the target is "\"\Program
  // Files\Tirvane\Tirvane2.exe\"". With a null folder it is "\"Tirvane2.exe\"", because the size
  // is still 1 and no backslash is added.
  if (program.size() > 1 && program.back() != u'\\') program += u'\\';
  program += kProgramFile;
  program += u'"';
  CreateShortcut(CSIDL_STARTMENU, kMakerFolder, kProgramShortcut, program.c_str());

  for (const CommandShortcut& shortcut : kCommandShortcuts) {
    WCHAR programs[MAX_PATH] = {};
    // If the Programs folder cannot be had, all remaining shortcuts are skipped. Failed writes of
    // single shortcuts are ignored.
    if (!SHGetSpecialFolderPath(nullptr, programs, CSIDL_PROGRAMS, TRUE)) break;
    const std::u16string file = std::u16string(programs) + u"\\" + kShortcutFolder + u"\\" + shortcut.name;
    SHCreateShortcut(file.c_str(), shortcut.target);
  }

  for (const FileType& type : kFileTypes) RegisterFileType(type.extension, nullptr, type.description);

  // The device-wide crash-dump setting is not the product's to change; only
  // the screen reader installer's result is set.
  RegSetDword(kLocalMachine, kInstallerKey, u"ErrorCode", 0, 1);

  // The settle time comes first, then the flush, so the registry writes above are on storage
  // before the restart is requested.
  Sleep(kSettleBeforeRebootMs);
  RegFlushKey(HKEY_LOCAL_MACHINE);
  RebootDevice();
  Sleep(kRebootWaitMs);
  return codeINSTALL_EXIT_DONE;
}

codeUNINSTALL_INIT UninstallInit(LPCWSTR pszInstallDir) {
  // Unlike install, this also unregisters the contacts server. No result is checked.
  for (const char16_t* server : kRemovedServers) UnregisterComServer(server);

  DeleteShortcutsInFolder(CSIDL_STARTMENU, kMakerFolder, kShortcutPattern);
  RemoveFolderIfEmpty(CSIDL_STARTMENU, kMakerFolder);
  DeleteShortcutsInFolder(CSIDL_PROGRAMS, kMakerFolder, kShortcutPattern);
  RemoveFolderIfEmpty(CSIDL_PROGRAMS, kMakerFolder);
  RemoveShortcutFolder();

  // Without an install folder no product entry is removed.
  if (pszInstallDir != nullptr)
    RemoveProductEntry(std::u16string_view(pszInstallDir, platform::BoundedLength(pszInstallDir, MAX_PATH)));
  return codeUNINSTALL_INIT_CONTINUE;
}

}  // namespace

// The setup engine is not C++: no exception leaves a hook. One (only a
// failed allocation can throw) cancels an installation that has not begun,
// and otherwise lets the engine go on.
extern "C" {

codeINSTALL_INIT Install_Init(HWND, BOOL fFirstCall, BOOL, LPCWSTR) {
  try {
    return InstallInit(fFirstCall);
  } catch (...) {
    return codeINSTALL_INIT_CANCEL;
  }
}

codeINSTALL_EXIT Install_Exit(HWND, LPCWSTR pszInstallDir, WORD, WORD, WORD, WORD, WORD) {
  try {
    return InstallExit(pszInstallDir);
  } catch (...) {
    // An exception after files were copied asks the engine to undo the installation.
    return codeINSTALL_EXIT_UNINSTALL;
  }
}

codeUNINSTALL_INIT Uninstall_Init(HWND, LPCWSTR pszInstallDir) {
  try {
    return UninstallInit(pszInstallDir);
  } catch (...) {
    // An exception still lets the removal proceed.
    return codeUNINSTALL_INIT_CONTINUE;
  }
}

codeUNINSTALL_EXIT Uninstall_Exit(HWND) {
  try {
    // A failed restart is swallowed, and the hook always reports done.
    RebootDevice();
  } catch (...) {
  }
  return codeUNINSTALL_EXIT_DONE;
}

}  // extern "C"
