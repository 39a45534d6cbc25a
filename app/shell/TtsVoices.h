// The screen reader's voices, as it lists them in the registry: under
// HKLM\SOFTWARE\Quellwork\TTS one subkey per voice, naming the speech engine
// (module) it belongs to and describing the voice. The program reads them
// into modules in ascending id, each with its voices in ascending id, and
// chooses one of them to speak with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/os/wintypes.h"

namespace shell {

class RegKey;

inline constexpr char16_t kVoiceListKey[] = u"SOFTWARE\\Quellwork\\TTS";

// The most subkeys of the voice list looked at.
inline constexpr DWORD kMaxVoiceSubkeys = 100;

class CTtsVoice {
 public:
  // Reads the voice from its subkey: `Name`, `LanguageString`, `DataPath`,
  // `SampleRate`, `VoiceID` and `LanguageCode` are required (false when one
  // is missing, of the wrong type or too long), `VoiceCode` is empty when
  // missing.
  bool Read(const RegKey& key);

  std::u16string m_name;
  DWORD m_dwVoiceID = 0;
  std::u16string m_voiceCode;
  std::u16string m_languageString;  // "english", ...
  DWORD m_dwLanguageCode = 0;       // a Windows language id
  std::u16string m_languageCodeText;  // the code in upper-case hexadecimal ("409")
  DWORD m_dwSampleRate = 0;
  std::u16string m_dataPath;
};

class CTtsModule {
 public:
  // Reads the module's own values from a voice's subkey: `ModuleID`
  // (required), `Manufacturer`, `VersionString`, `Application` (empty when
  // missing).
  bool Read(const RegKey& key);
  // Puts the voice before the first voice of a larger id (after the last when
  // none), so the voices stay in ascending id and, of voices with one id, the
  // first read is found.
  void InsertVoice(std::unique_ptr<CTtsVoice> voice);
  const CTtsVoice* FindVoice(DWORD dwVoiceID) const;

  DWORD m_dwModuleID = 0;
  std::u16string m_manufacturer;
  std::u16string m_versionString;
  std::u16string m_application;
  std::vector<std::unique_ptr<CTtsVoice>> m_voices;
};

class CTtsModuleList {
 public:
  // Forgets the old list and reads the voice list again: up to
  // kMaxVoiceSubkeys subkeys; a subkey without `ModuleID` is passed over, and
  // so is a voice lacking a required value. Modules left without a voice are
  // dropped. Gives the number of modules.
  std::size_t Load();
  void Clear() { m_modules.clear(); }
  const CTtsModule* FindModule(DWORD dwModuleID) const;
  bool IsEmpty() const { return m_modules.empty(); }
  const std::vector<std::unique_ptr<CTtsModule>>& Modules() const { return m_modules; }

 private:
  std::vector<std::unique_ptr<CTtsModule>> m_modules;
};

}  // namespace shell
