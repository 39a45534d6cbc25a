// Reading the screen reader's voice list from the registry.
#include "app/shell/TtsVoices.h"

#include <algorithm>

#include "app/shell/RegistryValues.h"
#include "platform/os/format.h"

namespace shell {

namespace {

// Subkey names longer than this are passed over.
constexpr DWORD kMaxSubkeyName = 255;

}  // namespace

// Reads into a local voice and moves it into this object only when every required value was read,
// so a failed read leaves this voice as it was.
bool CTtsVoice::Read(const RegKey& subkey) {
  HKEY key = subkey.get();
  CTtsVoice voice;
  if (!ReadRegString(key, u"Name", voice.m_name) || !ReadRegString(key, u"LanguageString", voice.m_languageString) ||
      !ReadRegString(key, u"DataPath", voice.m_dataPath) || !ReadRegDword(key, u"SampleRate", voice.m_dwSampleRate) ||
      !ReadRegDword(key, u"VoiceID", voice.m_dwVoiceID) || !ReadRegDword(key, u"LanguageCode", voice.m_dwLanguageCode))
    return false;
  // The result is not checked, so a missing VoiceCode never fails the read.
  ReadRegString(key, u"VoiceCode", voice.m_voiceCode);
  // For example, LanguageCode 1033 is 0x409 and becomes "409".
  voice.m_languageCodeText = platform::FormatW(u"%X", {voice.m_dwLanguageCode});
  *this = std::move(voice);
  return true;
}

bool CTtsModule::Read(const RegKey& subkey) {
  HKEY key = subkey.get();
  DWORD id = 0;
  if (!ReadRegDword(key, u"ModuleID", id)) return false;
  // Unlike a voice, the module's id is overwritten in place, and the strings are cleared so that
  // text from an earlier read never remains.
  m_dwModuleID = id;
  m_manufacturer.clear();
  m_versionString.clear();
  m_application.clear();
  ReadRegString(key, u"Manufacturer", m_manufacturer);
  ReadRegString(key, u"VersionString", m_versionString);
  ReadRegString(key, u"Application", m_application);
  return true;
}

void CTtsModule::InsertVoice(std::unique_ptr<CTtsVoice> voice) {
  // Finds the first voice with a larger id. For example, with ids 1, 3, 3, 5, a new 3 goes before
  // 5, after the existing 3s.
  auto larger = std::find_if(m_voices.begin(), m_voices.end(),
                             [&](const auto& other) { return other->m_dwVoiceID > voice->m_dwVoiceID; });
  m_voices.insert(larger, std::move(voice));
}

// Returns the first match, or null. The pointer stays owned by the module.
const CTtsVoice* CTtsModule::FindVoice(DWORD dwVoiceID) const {
  for (const auto& voice : m_voices)
    if (voice->m_dwVoiceID == dwVoiceID) return voice.get();
  return nullptr;
}

const CTtsModule* CTtsModuleList::FindModule(DWORD dwModuleID) const {
  for (const auto& module : m_modules)
    if (module->m_dwModuleID == dwModuleID) return module.get();
  return nullptr;
}

std::size_t CTtsModuleList::Load() {
  // The list is emptied first, so a missing key gives an empty list and 0.
  m_modules.clear();
  RegKey list(HKEY_LOCAL_MACHINE, kVoiceListKey);
  if (list.get() == nullptr) return 0;
  for (DWORD index = 0; index < kMaxVoiceSubkeys; ++index) {
    char16_t name[kMaxSubkeyName + 1] = {};
    DWORD length = kMaxSubkeyName + 1;
    const LONG result = RegEnumKeyExW(list.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    // Any other error, such as a name too long for the buffer, skips just that index; the index
    // still counts toward kMaxVoiceSubkeys.
    if (result != ERROR_SUCCESS) continue;
    RegKey subkey(list.get(), std::u16string_view(name, std::min<DWORD>(length, kMaxSubkeyName)));
    DWORD moduleId = 0;
    if (!ReadRegDword(subkey.get(), u"ModuleID", moduleId)) continue;

    auto found = std::find_if(m_modules.begin(), m_modules.end(),
                              [&](const auto& module) { return module->m_dwModuleID == moduleId; });
    // The first subkey of a module supplies the module's values; later subkeys only add voices to
    // it.
    if (found == m_modules.end()) {
      auto module = std::make_unique<CTtsModule>();
      if (!module->Read(subkey)) continue;
      auto larger = std::find_if(m_modules.begin(), m_modules.end(),
                                 [&](const auto& other) { return other->m_dwModuleID > moduleId; });
      found = m_modules.insert(larger, std::move(module));
    }
    auto voice = std::make_unique<CTtsVoice>();
    // A voice missing a required value is dropped, which can leave its module without voices.
    if (voice->Read(subkey)) (*found)->InsertVoice(std::move(voice));
  }
  // Removes the modules left without voices.
  std::erase_if(m_modules, [](const auto& module) { return module->m_voices.empty(); });
  return m_modules.size();
}

}  // namespace shell
