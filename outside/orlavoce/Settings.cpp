// The reader's control-panel values and voice list in the registry, written
// where missing so that the programs reading them find a mode and a voice.
#include "outside/orlavoce/Settings.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/os/device.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace orlavoce {

namespace {

constexpr char16_t kReaderKey[] = u"Software\\Quellwork\\Orlavoce";
constexpr char16_t kControlPanelKey[] = u"Software\\Quellwork\\Orlavoce\\ControlPanel";
// The reader's version as the programs check it: major.minor.build.
constexpr char16_t kVersion[] = u"4.0.0";
// The programs read the reader's folder into a path of MAX_PATH characters.
constexpr std::size_t kMaxCorePath = 259;
constexpr char16_t kVoiceKey[] = u"SOFTWARE\\Quellwork\\TTS\\Orlavoce espeak-ng en";
constexpr char16_t kDefaultMode[] = u"Beginner";
constexpr std::size_t kMaxModeName = 64;

class CreatedKey {
 public:
  explicit CreatedKey(const std::u16string& path) {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key_, nullptr) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~CreatedKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  CreatedKey(const CreatedKey&) = delete;
  CreatedKey& operator=(const CreatedKey&) = delete;

  bool Has(const char16_t* name) const {
    DWORD type = REG_NONE;
    DWORD bytes = 0;
    return RegQueryValueExW(key_, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS;
  }
  void Default(const char16_t* name, DWORD value) const {
    if (key_ == nullptr || Has(name)) return;
    RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  void Default(const char16_t* name, const std::u16string& text) const {
    if (key_ == nullptr || Has(name)) return;
    RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
  }
  // A string value, empty when missing, not a string or too long.
  DWORD Number(const char16_t* name, DWORD fallback) const {
    if (key_ == nullptr) return fallback;
    DWORD value = 0;
    DWORD type = REG_NONE;
    DWORD bytes = sizeof value;
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) != ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof value)
      return fallback;
    return value;
  }
  std::u16string Text(const char16_t* name, std::size_t max_chars) const {
    if (key_ == nullptr) return {};
    std::u16string buffer(max_chars + 1, u'\0');
    DWORD type = REG_NONE;
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
    if (RegQueryValueExW(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
      return {};
    buffer.resize(bytes / sizeof(char16_t));
    return buffer.substr(0, buffer.find(u'\0'));
  }

 private:
  HKEY key_ = nullptr;
};

// The folder of this library as a phone path ("\\Program Files\\Orlavoce"),
// when the library lies below the device root, as a reader installed on the
// device does; empty when it lies elsewhere (a reader loaded from the build),
// whose folder the device has no name for.
std::u16string InstalledFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&WriteDefaultSettings), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code error;
  const std::filesystem::path library = std::filesystem::absolute(info.dli_fname, error);
  if (error) return {};
  const std::filesystem::path folder = library.parent_path();
  if (!platform::IsBelowDeviceRoot(folder.string())) return {};
  const std::filesystem::path root = std::filesystem::weakly_canonical(platform::DeviceRoot(), error);
  if (error) return {};
  const std::filesystem::path real = std::filesystem::weakly_canonical(folder, error);
  if (error) return {};
  std::u16string phone;
  for (const std::filesystem::path& part : real.lexically_relative(root)) {
    if (part == ".") continue;
    phone += u'\\';
    phone += platform::Utf8ToUtf16(part.string());
  }
  if (phone.empty()) phone.assign(1, u'\\');
  return phone.size() <= kMaxCorePath ? phone : std::u16string();
}

// The active mode's key, under the control panel's.
std::u16string ActiveModeKey(const CreatedKey& panel) {
  std::u16string mode = panel.Text(u"ActiveMode", kMaxModeName);
  // A mode name that is no key name of its own is the user's mistake to
  // mend; the reader takes the default mode's values then.
  if (mode.empty() || mode.find(u'\\') != std::u16string::npos) mode = kDefaultMode;
  return std::u16string(kControlPanelKey) + u"\\Modes\\" + mode;
}

}  // namespace

Voice ReadUserVoice() {
  std::u16string modeKey;
  {
    CreatedKey panel(kControlPanelKey);
    modeKey = ActiveModeKey(panel);
  }
  CreatedKey tts(modeKey + u"\\TTS");
  auto scale = [&tts](const char16_t* name) {
    const DWORD value = tts.Number(name, 10);
    return value > 20 ? 20 : static_cast<int>(value);
  };
  Voice voice;
  voice.speed = scale(u"Speed");
  voice.pitch = scale(u"Pitch");
  voice.volume = scale(u"Volume");
  return voice;
}

void WriteDefaultSettings() {
  {
    CreatedKey reader(kReaderKey);
    reader.Default(u"VersionString", std::u16string(kVersion));
    const std::u16string folder = InstalledFolder();
    if (!folder.empty()) reader.Default(u"CorePath", folder);
  }
  std::u16string mode;
  {
    CreatedKey panel(kControlPanelKey);
    panel.Default(u"ActiveMode", std::u16string(kDefaultMode));
    mode = panel.Text(u"ActiveMode", kMaxModeName);
    // A mode name that is no key name of its own is the user's mistake to
    // mend; the reader fills in the default mode's values then.
    if (mode.empty() || mode.find(u'\\') != std::u16string::npos) mode = kDefaultMode;
  }
  const std::u16string modeKey = std::u16string(kControlPanelKey) + u"\\Modes\\" + mode;
  {
    CreatedKey tts(modeKey + u"\\TTS");
    tts.Default(u"ModuleID", 1);
    tts.Default(u"VoiceID", 1);
    tts.Default(u"Speed", 10);
    tts.Default(u"Pitch", 10);
    tts.Default(u"Volume", 10);
    tts.Default(u"AudioEQ", 0);
    tts.Default(u"SpeechQuality", 0);
  }
  CreatedKey(modeKey + u"\\TextProc").Default(u"RepeatFilter", 1);
  CreatedKey(std::u16string(kControlPanelKey) + u"\\General").Default(u"MuteOnKeypadLock", 0);

  // espeak-ng's English voice; espeak-ng finds its own data, so the data
  // path stays empty.
  CreatedKey voice(kVoiceKey);
  voice.Default(u"ModuleID", 1);
  voice.Default(u"Manufacturer", std::u16string(u"eSpeak NG"));
  voice.Default(u"VersionString", std::u16string(u"" ORLAVOCE_ESPEAK_NG_VERSION));
  voice.Default(u"Application", std::u16string(u"Orlavoce"));
  voice.Default(u"Name", std::u16string(u"English"));
  voice.Default(u"VoiceID", 1);
  voice.Default(u"VoiceCode", std::u16string(u"en"));
  voice.Default(u"LanguageString", std::u16string(u"english"));
  voice.Default(u"LanguageCode", 0x0409);
  voice.Default(u"SampleRate", 22050);
  voice.Default(u"DataPath", std::u16string());
}

}  // namespace orlavoce
