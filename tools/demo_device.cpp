// demo-device: lays out a device root as an installation leaves the phone,
// so that the user program starts on it: the screen reader's files in its
// folder, the program's folders, and the registry values the program reads
// at its start.
//
//   demo-device [--root DEVICE_ROOT]
//
// From the folder of this program (the build's folder of programs and
// libraries) it copies the reader (orlavox.dll.so, OLVDynUtils.dll.so,
// OLVMsgSvr.dll.so and the catalogues in Orlavoce_Locale) into
// "\Program Files\Orlavoce", and makes the settings folder
// "\My Documents\Tirvane" (the one the engine demo starts in) with the
// notification sounds the build generated (Tirvane_Sounds/*.wav), and the map
// folder. Under HKEY_LOCAL_MACHINE "Software\Quellwork\Tirvane" it writes
// LocaleDirectory (the catalogues' folder), SettingsDirectory and
// MapPOIDirectory ("\Storage Card\Maps\", where the demo puts its maps).
// Under "Software\Quellwork\Orlavoce" it writes CorePath, the reader's
// folder, from which the program loads the reader when it is started from a
// terminal; the reader writes its own VersionString as it starts. Exit status 0 when all is in place, 1 when something could not be
// made (said on standard error), 64 for bad arguments.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/os/device.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kProgramKey[] = u"Software\\Quellwork\\Tirvane";
constexpr char16_t kLocaleFolder[] = u"\\Program Files\\Orlavoce\\Orlavoce_Locale";
constexpr char16_t kSettingsFolder[] = u"\\My Documents\\Tirvane";
constexpr char16_t kMapFolder[] = u"\\Storage Card\\Maps\\";

fs::path ProgramFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path(".") : self.parent_path();
}

bool Fail(const std::string& what) {
  std::fprintf(stderr, "demo-device: %s\n", what.c_str());
  return false;
}

bool Copy(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  if (error) return Fail("cannot make " + to.parent_path().string() + ": " + error.message());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) return Fail("cannot copy " + from.string() + " to " + to.string() + ": " + error.message());
  return true;
}

bool MakeFolder(const char16_t* phonePath) {
  std::error_code error;
  const fs::path folder = platform::HostPath(phonePath);
  fs::create_directories(folder, error);
  if (error) return Fail("cannot make " + folder.string() + ": " + error.message());
  return true;
}

bool WriteString(HKEY key, const char16_t* name, const std::u16string& text) {
  if (RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS)
    return true;
  const std::u16string why = platform::registry::LastFailure();
  return Fail("cannot write a registry value" + (why.empty() ? std::string() : ": " + platform::Utf16ToUtf8(why)));
}

bool InstallReader(const fs::path& built) {
  const fs::path reader = platform::HostPath(u"\\Program Files\\Orlavoce");
  for (const char* file : {"orlavox.dll.so", "OLVDynUtils.dll.so", "OLVMsgSvr.dll.so"})
    if (!Copy(built / file, reader / file)) return false;
  std::error_code error;
  bool any = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(built / "Orlavoce_Locale", error)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".loc") continue;
    if (!Copy(entry.path(), reader / "Orlavoce_Locale" / entry.path().filename())) return false;
    any = true;
  }
  if (error || !any) return Fail("no catalogue in " + (built / "Orlavoce_Locale").string());
  return true;
}

// The notification sounds into the settings folder, where the program plays
// them from by name.
bool InstallSounds(const fs::path& built) {
  const fs::path settings = platform::HostPath(kSettingsFolder);
  std::error_code error;
  bool any = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(built / "Tirvane_Sounds", error)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".wav") continue;
    if (!Copy(entry.path(), settings / entry.path().filename())) return false;
    any = true;
  }
  if (error || !any) return Fail("no sound in " + (built / "Tirvane_Sounds").string());
  return true;
}

bool WriteProgramValues() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProgramKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return Fail("cannot make the registry key of the program");
  HKEY reader = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\Orlavoce", 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &reader, nullptr) != ERROR_SUCCESS) {
    RegCloseKey(key);
    return Fail("cannot make the registry key of the screen reader");
  }
  // The reader's folder, where the program loads it from when started from a terminal.
  const bool readerWritten = WriteString(reader, u"CorePath", u"\\Program Files\\Orlavoce");
  RegCloseKey(reader);
  if (!readerWritten) {
    RegCloseKey(key);
    return false;
  }
  const bool written = WriteString(key, u"LocaleDirectory", kLocaleFolder) &&
                       WriteString(key, u"SettingsDirectory", kSettingsFolder) &&
                       WriteString(key, u"MapPOIDirectory", kMapFolder);
  RegCloseKey(key);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      platform::SetDeviceRoot(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: demo-device [--root DEVICE_ROOT]\n");
      return 64;
    }
  }
  const fs::path built = ProgramFolder();
  const bool done =
      InstallReader(built) && MakeFolder(kSettingsFolder) && InstallSounds(built) && MakeFolder(kMapFolder) &&
      WriteProgramValues();
  if (!done) return 1;
  std::printf("demo-device: %s laid out\n", platform::DeviceRoot().c_str());
  return 0;
}
