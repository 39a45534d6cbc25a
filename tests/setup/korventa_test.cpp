// The setup library and its runner on a bare device: what an installation
// leaves (servers created by ProgID, shortcut files read back with this
// test's own reader of the shell's format, file types, the restart in the
// device journal), what a removal takes back, an installation stopped by a
// server that will not register, the system version check, and the removal
// of the product's entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/device/journal.h"
#include "platform/os/clock.h"
#include "platform/os/device.h"
#include "platform/os/fd.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "setup/korventa/Korventa.h"
#include "setup/korventa/SetupRunner.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kInstallDir[] = u"\\Program Files\\Tirvane";

// The voice-command shortcuts an installation must leave, with their targets.
const std::vector<std::pair<std::string, std::string>> kExpectedCommands = {
    {"ShowWhereAmIView.lnk", "Brisolet.exe 11"},
    {"AnnounceCurrentPosition.lnk", "Brisolet.exe 1"},
    {"EnterAnAddress.lnk", "Brisolet.exe 22"},
    {"AnnounceDistanceAndHeadingToDestination.lnk", "Brisolet.exe 2"},
    {"RecalculateRoute.lnk", "Brisolet.exe 33"},
    {"AnnounceRouteInfo.lnk", "Brisolet.exe 3"},
    {"ShowIntersectionDetails.lnk", "Brisolet.exe 44"},
    {"AnnounceNearestIntersection.lnk", "Brisolet.exe 4"},
    {"ShowListOfWaypoints.lnk", "Brisolet.exe 66"},
    {"AnnounceNextTurn.lnk", "Brisolet.exe 6"},
    {"SetCurrentPositionAs.lnk", "Brisolet.exe 77"},
    {"ToggleGPSMode.lnk", "Brisolet.exe 7"},
    {"ShowListOfNearbyPOIs.lnk", "Brisolet.exe 88"},
    {"AnnounceNearestPOI.lnk", "Brisolet.exe 8"},
    {"ShowAnnouncementHistory.lnk", "Brisolet.exe 99"},
    {"RepeatLastTVAnnouncement.lnk", "Brisolet.exe 9"},
    {"ReconnectGPSReceiver.lnk", "Brisolet.exe 00"},
    {"AnnounceGPSStatus.lnk", "Brisolet.exe 0"},
    {"ToggleLookAroundAnnouncements.lnk", "Brisolet.exe ##"},
    {"BringTVToForeground.lnk", "Brisolet.exe #"},
    {"VirtualExploreForward.lnk", "Brisolet.exe up"},
    {"VirtualExploreBackup.lnk", "Brisolet.exe down"},
    {"VirtualExploreTurnRight.lnk", "Brisolet.exe right"},
    {"VirtualExploreTurnLeft.lnk", "Brisolet.exe left"},
    {"ShowUserFavorites.lnk", "Brisolet.exe fav"},
    {"ReadDeviceStatus.lnk", "OLVInvCmd.exe 4"},
};

const char16_t* const kServerProgIds[] = {u"VOV.GPSCore", u"Cartovel.Map", u"Dorvanta.Database"};

// The shell's shortcut file: "<length>#<target>", the length counting the
// target's characters. nullopt when the file is missing or does not read so.
std::optional<std::string> ReadShortcut(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t hash = text.find('#');
  if (hash == std::string::npos || hash == 0) return std::nullopt;
  std::size_t length = 0;
  for (std::size_t i = 0; i < hash; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(text[i] - '0');
  }
  const std::string target = text.substr(hash + 1);
  if (target.size() != length) return std::nullopt;
  return target;
}

// Every key and value of the registry as lines "<root>\<key>" and
// "<root>\<key>|<name>=<type>:<data>", in a set, so that two states compare.
void ListKey(HKEY key, const std::string& path, std::set<std::string>& out) {
  out.insert(path);
  for (DWORD i = 0;; ++i) {
    WCHAR name[512];
    DWORD nameLength = 512;
    BYTE data[4096];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS) break;
    std::string shown = std::to_string(type) + ":";
    for (DWORD b = 0; b < size; ++b) shown += std::to_string(data[b]) + ",";
    out.insert(path + "|" + platform::Utf16ToUtf8(std::u16string(name, nameLength)) + "=" + shown);
  }
  for (DWORD i = 0;; ++i) {
    WCHAR name[512];
    DWORD nameLength = 512;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::u16string child(name, nameLength);
    platform::RegKeyOwner sub = platform::OpenRegKey(key, child.c_str(), KEY_READ);
    if (sub != nullptr) ListKey(sub.get(), path + "\\" + platform::Utf16ToUtf8(child), out);
  }
}

std::set<std::string> RegistryState() {
  std::set<std::string> state;
  ListKey(HKEY_LOCAL_MACHINE, "HKLM", state);
  ListKey(HKEY_CURRENT_USER, "HKCU", state);
  ListKey(HKEY_CLASSES_ROOT, "HKCR", state);
  return state;
}

std::optional<std::u16string> ReadText(HKEY root, const char16_t* key, const char16_t* name) {
  platform::RegKeyOwner handle = platform::OpenRegKey(root, key, KEY_READ);
  if (handle == nullptr) return std::nullopt;
  WCHAR text[512] = {};
  DWORD size = sizeof text - sizeof(WCHAR);
  DWORD type = 0;
  if (RegQueryValueExW(handle.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  return std::u16string(text);
}

std::optional<DWORD> ReadDword(HKEY root, const char16_t* key, const char16_t* name) {
  platform::RegKeyOwner handle = platform::OpenRegKey(root, key, KEY_READ);
  if (handle == nullptr) return std::nullopt;
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  if (RegQueryValueExW(handle.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return std::nullopt;
  return value;
}

bool KeyExists(HKEY root, const char16_t* key) { return platform::OpenRegKey(root, key, KEY_READ) != nullptr; }

void SetDword(HKEY root, const char16_t* key, const char16_t* name, DWORD value) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

void SetText(HKEY root, const char16_t* key, const char16_t* name, const std::u16string& text) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

// Every file and folder below a device root but the registry's and the
// journal's own files.
std::set<std::string> FolderListing(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (name.rfind("registry", 0) == 0 || name.rfind("device-journal", 0) == 0) continue;
    out.insert(name + (entry.is_directory() ? "/" : ""));
  }
  return out;
}

HRESULT CreateByProgId(const char16_t* progId) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  IUnknown* object = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
  if (SUCCEEDED(hr)) object->Release();
  return hr;
}

bool Registered(const char16_t* progId) {
  CLSID clsid{};
  return SUCCEEDED(CLSIDFromProgID(progId, &clsid));
}

// A bare device: the phone's system folder with its shell library, its start
// menu and its program folder; an empty registry; the virtual clock.
class KorventaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetDeviceRoot(device_.string());
    platform::registry::ReloadFromDisk();
    platform::SetClock(&clock_);
    fs::create_directories(device_ / "Windows" / "Start Menu" / "Programs");
    fs::create_directories(device_ / "Program Files");
    fs::copy_file(AYGSHELL_LIBRARY_PATH, device_ / "Windows" / "aygshell.dll");
    HKEY classes = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(classes);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  }
  void TearDown() override {
    CoUninitialize();
    platform::SetClock(nullptr);
    platform::SetDeviceRoot("");
    platform::registry::ReloadFromDisk();
  }

  // The product's files: the built servers, and a stand-in for the program,
  // which nothing here starts.
  korventa::SetupSources Built() {
    if (fs::is_empty(staged_.path())) {
      for (const char* file : {"VOV.so", "Cartovel.so", "Dorvanta.so"})
        fs::create_symlink(fs::path(KORVENTA_BUILT_FOLDER) / file, staged_ / file);
      std::ofstream(staged_ / "Tirvane2") << "the program";
    }
    return {staged_.path(), KORVENTA_LIBRARY_PATH};
  }

  korventa::SetupResult Install() { return Install(Built()); }
  korventa::SetupResult Install(const korventa::SetupSources& sources) {
    std::string why;
    const korventa::SetupResult result = korventa::InstallProduct(sources, why);
    EXPECT_TRUE(result != korventa::SetupResult::kFailed) << why;
    return result;
  }
  korventa::SetupResult Remove() {
    std::string why;
    const korventa::SetupResult result = korventa::RemoveProduct(Built(), why);
    EXPECT_TRUE(result != korventa::SetupResult::kFailed) << why;
    return result;
  }

  std::set<std::string> Listing() const { return FolderListing(device_.path()); }

  fs::path StartMenu() const { return device_ / "Windows" / "Start Menu"; }
  fs::path CommandFolder() const { return StartMenu() / "Programs" / "Tirvane Shortcuts"; }

  testing_support::TempFolder device_{"korventa"};
  testing_support::TempFolder staged_{"korventa-built"};
  platform::VirtualClock clock_{SYSTEMTIME{2026, 3, 0, 1, 12, 0, 0, 0}};
};

TEST_F(KorventaTest, InstallLeavesServersShortcutsFileTypesAndTheRestart) {
  const DWORD start = GetTickCount();
  ASSERT_EQ(Install(), korventa::SetupResult::kDone);

  // The servers are the device's copies, and they create their objects.
  for (const char16_t* progId : kServerProgIds)
    EXPECT_EQ(CreateByProgId(progId), S_OK) << platform::Utf16ToUtf8(progId);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"VOV.GPSCore", &clsid), S_OK);
  WCHAR clsidText[40];
  ASSERT_GT(StringFromGUID2(clsid, clsidText, 40), 0);
  const std::u16string serverKey = u"CLSID\\" + std::u16string(clsidText) + u"\\InprocServer32";
  const auto library = ReadText(HKEY_CLASSES_ROOT, serverKey.c_str(), nullptr);
  ASSERT_TRUE(library.has_value());
  EXPECT_TRUE(fs::equivalent(platform::Utf16ToUtf8(*library), device_ / "Windows" / "VOV.dll"));

  // The voice-command shortcuts, and nothing else in their folder.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(CommandFolder())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names.size(), kExpectedCommands.size());
  for (const auto& [name, target] : kExpectedCommands)
    EXPECT_EQ(ReadShortcut(CommandFolder() / name), std::optional<std::string>(target)) << name;
  EXPECT_EQ(ReadShortcut(StartMenu() / "Quellwork" / "Tirvane.lnk"),
            std::optional<std::string>("\"\\Program Files\\Tirvane\\Tirvane2.exe\""));
  EXPECT_TRUE(fs::is_regular_file(device_ / "Program Files" / "Tirvane" / "Tirvane2.exe"));

  // The file types, with no open command.
  struct TypeRow {
    const char16_t* extension;
    const char16_t* typeKey;
    const char16_t* description;
  };
  for (const TypeRow& row : {TypeRow{u".rte", u"rtefile", u"Tirvane Route"},
                             TypeRow{u".pdb", u"pdbfile", u"Tirvane User POIs"},
                             TypeRow{u".trc", u"trcfile", u"Tirvane VOV Replay"}}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(row.extension));
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, row.extension, nullptr), std::optional<std::u16string>(row.typeKey));
    EXPECT_EQ(ReadDword(HKEY_CLASSES_ROOT, row.typeKey, u"EditFlags"), std::optional<DWORD>(0x10000));
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, row.typeKey, nullptr), std::optional<std::u16string>(row.description));
    const std::u16string icon = std::u16string(row.typeKey) + u"\\DefaultIcon";
    EXPECT_EQ(ReadText(HKEY_CLASSES_ROOT, icon.c_str(), nullptr),
              std::optional<std::u16string>(u"officeres.dll,-13073"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, (std::u16string(row.typeKey) + u"\\Shell").c_str()));
  }

  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\Orlavoce\\QWInstaller", u"ErrorCode"),
            std::optional<DWORD>(0));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, u"System\\ErrorReporting"));
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, korventa::kProductEntryKey, u"InstallDir"),
            std::optional<std::u16string>(kInstallDir));

  // One restart, asked for after the pause of five seconds, then ten more
  // seconds of waiting for it.
  const auto restarts = platform::device::ReadJournal("exit-windows");
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].Get("result"), "reboot");
  EXPECT_EQ(restarts[0].ticks - start, 5000u);
  EXPECT_EQ(GetTickCount() - start, 15000u);
}

// What removal cannot take back by its nature: the file types and the
// installer's result stay, and the products' key keeps its note of the
// removal. Any other line left over is a fault.
bool LeftByDesign(const std::string& line) {
  for (const char* kept : {"HKCR\\.rte", "HKCR\\.pdb", "HKCR\\.trc", "HKCR\\rtefile", "HKCR\\pdbfile", "HKCR\\trcfile",
                           "HKLM\\Software\\Quellwork\\Orlavoce\\QWInstaller"}) {
    if (line.rfind(kept, 0) == 0) return true;
  }
  if (line.rfind("HKLM\\Software\\Quellwork\\InstalledProducts|=1:", 0) == 0) return true;
  // The keys above the kept values, and the servers' shared key of classes
  // (each server takes back only its own classes).
  for (const char* parent : {"HKCR\\CLSID", "HKLM\\Software", "HKLM\\Software\\Quellwork",
                             "HKLM\\Software\\Quellwork\\Orlavoce", "HKLM\\Software\\Quellwork\\InstalledProducts"}) {
    if (line == parent) return true;
  }
  return false;
}

TEST_F(KorventaTest, RemovalLeavesRegistryAndFoldersAsBefore) {
  for (bool otherMakersShortcut : {false, true}) {
    SCOPED_TRACE(otherMakersShortcut ? "another shortcut in the maker's folder" : "nothing else there");
    if (otherMakersShortcut) {
      fs::create_directories(StartMenu() / "Quellwork");
      std::ofstream(StartMenu() / "Quellwork" / "Orlavoce.lnk") << "23#\"\\Windows\\Orlavoce.exe\"";
    }
    const std::set<std::string> registryBefore = RegistryState();
    const std::set<std::string> filesBefore = Listing();

    ASSERT_EQ(Install(), korventa::SetupResult::kDone);
    ASSERT_TRUE(Registered(u"VOV.GPSCore"));
    ASSERT_EQ(Remove(), korventa::SetupResult::kDone);

    EXPECT_EQ(Listing(), filesBefore);
    if (otherMakersShortcut) {
      EXPECT_EQ(ReadShortcut(StartMenu() / "Quellwork" / "Orlavoce.lnk"),
                std::optional<std::string>("\"\\Windows\\Orlavoce.exe\""));
    }
    const std::set<std::string> registryAfter = RegistryState();
    // (The note of the first round's removal is replaced by the second's.)
    for (const std::string& line : registryBefore)
      EXPECT_TRUE(registryAfter.count(line) != 0 || LeftByDesign(line)) << "lost: " << line;
    for (const std::string& line : registryAfter)
      EXPECT_TRUE(registryBefore.count(line) != 0 || LeftByDesign(line)) << "left over: " << line;
    for (const char16_t* progId : kServerProgIds) EXPECT_FALSE(Registered(progId)) << platform::Utf16ToUtf8(progId);
  }
  // Each installation and each removal restarted the device.
  EXPECT_EQ(platform::device::ReadJournal("exit-windows").size(), 4u);
}

// A reinstallation over an installed product while a program of the device
// holds the old files open (as the user program holds the servers it loaded):
// each file is a new one put in place of the old, which its holder keeps
// reading whole, and no half-made copy stays beside it.
TEST_F(KorventaTest, AReinstallationLeavesTheOldFilesToWhoeverHasThemOpen) {
  ASSERT_EQ(Install(), korventa::SetupResult::kDone);
  const std::set<std::string> filesInstalled = Listing();
  const fs::path program = device_ / "Program Files" / "Tirvane" / "Tirvane2.exe";
  struct Held {
    fs::path path;
    platform::UniqueFd fd;
    struct stat old {};
  };
  std::vector<Held> held;
  for (const fs::path& path : {program, device_ / "Windows" / "VOV.dll", device_ / "Windows" / "Cartovel.dll",
                               device_ / "Windows" / "Dorvanta.dll"}) {
    Held& file = held.emplace_back(Held{path, platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))});
    ASSERT_TRUE(file.fd) << path;
    ASSERT_EQ(::fstat(file.fd.get(), &file.old), 0) << path;
  }
  std::ofstream(staged_ / "Tirvane2", std::ios::trunc) << "the program, second build";

  ASSERT_EQ(Install(), korventa::SetupResult::kDone);

  for (const Held& file : held) {
    SCOPED_TRACE(file.path.string());
    struct stat now {};
    ASSERT_EQ(::stat(file.path.c_str(), &now), 0);
    EXPECT_NE(now.st_ino, file.old.st_ino);
    struct stat still {};
    ASSERT_EQ(::fstat(file.fd.get(), &still), 0);
    EXPECT_EQ(still.st_size, file.old.st_size);
  }
  // The program's holder reads the first build; the device's file is the second.
  char old[64] = {};
  EXPECT_EQ(std::string(old, static_cast<std::size_t>(::pread(held[0].fd.get(), old, sizeof old, 0))),
            "the program");
  std::ifstream installed(program, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), "the program, second build");
  EXPECT_EQ(Listing(), filesInstalled);
  for (const char16_t* progId : kServerProgIds)
    EXPECT_EQ(CreateByProgId(progId), S_OK) << platform::Utf16ToUtf8(progId);
}

// The three servers on the device, the last one of them as given.
enum class LastServer { kMissing, kNotALibrary, kNoRegistration };

TEST_F(KorventaTest, ARequiredServerThatWillNotRegisterStopsTheInstallation) {
  // The two good servers once: a server may stay loaded after it registered,
  // and a library rewritten in place under its loader's mapping breaks it.
  const fs::path windows = device_ / "Windows";
  fs::copy_file(fs::path(KORVENTA_BUILT_FOLDER) / "VOV.so", windows / "VOV.dll");
  fs::copy_file(fs::path(KORVENTA_BUILT_FOLDER) / "Cartovel.so", windows / "Cartovel.dll");
  for (LastServer last : {LastServer::kMissing, LastServer::kNotALibrary, LastServer::kNoRegistration}) {
    SCOPED_TRACE(static_cast<int>(last));
    fs::remove(windows / "Dorvanta.dll");
    if (last == LastServer::kNotALibrary) std::ofstream(windows / "Dorvanta.dll") << "not a library";
    if (last == LastServer::kNoRegistration) fs::copy_file(AYGSHELL_LIBRARY_PATH, windows / "Dorvanta.dll");
    const std::set<std::string> registryBefore = RegistryState();

    ASSERT_EQ(Install_Init(nullptr, TRUE, FALSE, kInstallDir), codeINSTALL_INIT_CONTINUE);
    EXPECT_EQ(Install_Exit(nullptr, kInstallDir, 0, 0, 0, 0, 0), codeINSTALL_EXIT_UNINSTALL);

    // The two that had registered are taken back; nothing else was written.
    EXPECT_EQ(RegistryState(), registryBefore);
    EXPECT_FALSE(Registered(u"VOV.GPSCore"));
    EXPECT_FALSE(Registered(u"Cartovel.Map"));
    EXPECT_TRUE(fs::is_empty(CommandFolder()));
    EXPECT_FALSE(fs::exists(StartMenu() / "Quellwork"));
    EXPECT_TRUE(platform::device::ReadJournal("exit-windows").empty());
  }
}

TEST_F(KorventaTest, TheRunnerUndoesAnInstallationThatStopped) {
  // The build's files, with a server that is not a library.
  testing_support::TempFolder staged{"korventa-staged"};
  for (const char* file : {"VOV.so", "Cartovel.so"})
    fs::create_symlink(fs::path(KORVENTA_BUILT_FOLDER) / file, staged / file);
  std::ofstream(staged / "Tirvane2") << "the program";
  std::ofstream(staged / "Dorvanta.so") << "not a library";
  const std::set<std::string> registryBefore = RegistryState();
  const std::set<std::string> filesBefore = Listing();

  EXPECT_EQ(Install({staged.path(), KORVENTA_LIBRARY_PATH}), korventa::SetupResult::kRolledBack);
  EXPECT_EQ(RegistryState(), registryBefore);
  EXPECT_EQ(Listing(), filesBefore);
  EXPECT_TRUE(platform::device::ReadJournal("exit-windows").empty());
}

TEST_F(KorventaTest, OnlyTheSystemVersionTheProductWasMadeForInstalls) {
  struct Row {
    std::optional<DWORD> major;  // none: the device says nothing, the default 5
    codeINSTALL_INIT expected;
  };
  for (const Row& row : {Row{std::nullopt, codeINSTALL_INIT_CONTINUE}, Row{5, codeINSTALL_INIT_CONTINUE},
                         Row{6, codeINSTALL_INIT_CANCEL}, Row{4, codeINSTALL_INIT_CANCEL}}) {
    SCOPED_TRACE(row.major ? std::to_string(*row.major) : "none");
    if (row.major) SetDword(HKEY_LOCAL_MACHINE, u"System\\Version", u"Major", *row.major);
    EXPECT_EQ(Install_Init(nullptr, TRUE, FALSE, kInstallDir), row.expected);
    // A cancelled installation has not begun: no folder of its own made.
    EXPECT_EQ(fs::exists(CommandFolder()), row.expected == codeINSTALL_INIT_CONTINUE);
    fs::remove_all(CommandFolder());
  }
  const std::set<std::string> filesBefore = Listing();
  EXPECT_EQ(Install(), korventa::SetupResult::kCancelled);
  EXPECT_EQ(Listing(), filesBefore);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, korventa::kProductEntryKey));
}

TEST_F(KorventaTest, RemovalTakesOnlyTheFirstProductEntryOfItsFolder) {
  const std::u16string products = korventa::kInstalledProductsKey;
  SetText(HKEY_LOCAL_MACHINE, (products + u"\\Atlas").c_str(), u"InstallDir", u"\\Program Files\\Atlas");
  SetText(HKEY_LOCAL_MACHINE, (products + u"\\Tirvane").c_str(), u"InstallDir", kInstallDir);
  SetText(HKEY_LOCAL_MACHINE, (products + u"\\Tirvane Copy").c_str(), u"InstallDir", kInstallDir);
  clock_.Advance(0x2A00);
  const DWORD now = GetTickCount();

  EXPECT_EQ(Uninstall_Init(nullptr, kInstallDir), codeUNINSTALL_INIT_CONTINUE);
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, (products + u"\\Atlas").c_str()));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, (products + u"\\Tirvane").c_str()));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, (products + u"\\Tirvane Copy").c_str()));
  char note[32];
  std::snprintf(note, sizeof note, "Removed%x", static_cast<unsigned>(now));
  EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, products.c_str(), nullptr),
            std::optional<std::u16string>(platform::Utf8ToUtf16(note)));
}

TEST_F(KorventaTest, RegistryHelpersTakeARootCodeAndWriteOverOnlyWhenAsked) {
  struct Row {
    DWORD root;
    HKEY key;
    DWORD overwrite;
    bool present;          // a value is there before
    bool written;          // the helper's answer
    const char16_t* left;  // the value afterwards; null: none
  };
  const Row rows[] = {
      {0, HKEY_LOCAL_MACHINE, 0, false, true, u"new"}, {0, HKEY_LOCAL_MACHINE, 0, true, true, u"old"},
      {1, HKEY_CURRENT_USER, 1, true, true, u"new"},   {2, HKEY_CLASSES_ROOT, 0, true, true, u"old"},
      {2, HKEY_CLASSES_ROOT, 1, false, true, u"new"},  {3, nullptr, 1, false, false, nullptr},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::u16string key = u"Helpers\\Case" + platform::Utf8ToUtf16(std::to_string(n++));
    SCOPED_TRACE(platform::Utf16ToUtf8(key));
    if (row.present) SetText(row.key, key.c_str(), u"Text", u"old");
    EXPECT_EQ(korventa::RegSetString(row.root, key.c_str(), u"Text", u"new", row.overwrite), row.written);
    if (row.key == nullptr) continue;
    EXPECT_EQ(ReadText(row.key, key.c_str(), u"Text"),
              row.left ? std::optional<std::u16string>(row.left) : std::nullopt);
  }
  EXPECT_TRUE(korventa::RegSetDword(0, u"Helpers\\Number", u"N", 7, 0));
  EXPECT_TRUE(korventa::RegSetDword(0, u"Helpers\\Number", u"N", 8, 0));
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Helpers\\Number", u"N"), std::optional<DWORD>(7));
  EXPECT_TRUE(korventa::RegSetDword(0, u"Helpers\\Number", u"N", 9, 1));
  EXPECT_EQ(ReadDword(HKEY_LOCAL_MACHINE, u"Helpers\\Number", u"N"), std::optional<DWORD>(9));
}

// The runner as the program it is, on a device root made from nothing: it
// brings the device's shell library along, so the restarts are journaled; a
// removal leaves only what it leaves by design.
TEST(KorventaProgram, InstallsAndRemovesOnAnEmptyDeviceRoot) {
  testing_support::TempFolder device{"korventa-program"};
  const auto run = [&](const char* action) {
    return testing_support::RunCommand({KORVENTA_SETUP_PATH, action, "--root", device.string(), "--clock", "virtual"},
                                       true);
  };
  // What this test process reads of the device is what the program wrote.
  struct DeviceScope {
    explicit DeviceScope(const fs::path& root) {
      platform::SetDeviceRoot(root.string());
      platform::registry::ReloadFromDisk();
    }
    ~DeviceScope() {
      platform::SetDeviceRoot("");
      platform::registry::ReloadFromDisk();
    }
  };
  std::set<std::string> registryBefore;
  {
    DeviceScope scope(device.path());
    registryBefore = RegistryState();
  }

  const testing_support::CommandResult installed = run("install");
  ASSERT_EQ(installed.exitStatus, 0) << installed.output;
  {
    DeviceScope scope(device.path());
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    for (const char16_t* progId : kServerProgIds)
      EXPECT_EQ(CreateByProgId(progId), S_OK) << platform::Utf16ToUtf8(progId);
    CoUninitialize();
    const fs::path commands = device / "Windows" / "Start Menu" / "Programs" / "Tirvane Shortcuts";
    for (const auto& [name, target] : kExpectedCommands)
      EXPECT_EQ(ReadShortcut(commands / name), std::optional<std::string>(target)) << name;
    EXPECT_EQ(ReadShortcut(device / "Windows" / "Start Menu" / "Quellwork" / "Tirvane.lnk"),
              std::optional<std::string>("\"\\Program Files\\Tirvane\\Tirvane2.exe\""));
    for (const char16_t* extension : {u".rte", u".pdb", u".trc"})
      EXPECT_TRUE(ReadText(HKEY_CLASSES_ROOT, extension, nullptr).has_value()) << platform::Utf16ToUtf8(extension);
    const auto restarts = platform::device::ReadJournal("exit-windows");
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_EQ(restarts[0].Get("result"), "reboot");
  }

  const testing_support::CommandResult removed = run("remove");
  ASSERT_EQ(removed.exitStatus, 0) << removed.output;
  DeviceScope scope(device.path());
  for (const char16_t* progId : kServerProgIds) EXPECT_FALSE(Registered(progId)) << platform::Utf16ToUtf8(progId);
  const std::set<std::string> registryAfter = RegistryState();
  for (const std::string& line : registryAfter)
    EXPECT_TRUE(registryBefore.count(line) != 0 || LeftByDesign(line)) << "left over: " << line;
  // The folders the phone has anyway, and its shell library.
  EXPECT_EQ(FolderListing(device.path()),
            (std::set<std::string>{"Program Files/", "Windows/", "Windows/Start Menu/", "Windows/Start Menu/Programs/",
                                   "Windows/aygshell.dll"}));
  EXPECT_EQ(platform::device::ReadJournal("exit-windows").size(), 2u);
}

}  // namespace
