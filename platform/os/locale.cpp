// The user's language: the registry's setting, else the machine's locale.
#include "platform/os/locale.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/registry.h"

namespace {

constexpr LANGID kDefaultLanguage = 0x0409;

struct KnownLanguage {
  const char* code;  // ISO 639-1, lower case
  WORD primary;
};

// The languages the phone's system named, by their ISO codes.
constexpr KnownLanguage kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"no", 0x14}, {"nb", 0x14},
    {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B},
    {"sv", 0x1D}, {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
};

struct KnownVariant {
  const char* code;
  const char* country;  // ISO 3166-1, upper case; "" matches a name without one
  WORD sublanguage;
};

// The sublanguages that are not 1 (and the few that are 1 only for another
// country than the language's home).
constexpr KnownVariant kVariants[] = {
    {"en", "GB", 2}, {"en", "AU", 3}, {"en", "CA", 4}, {"en", "NZ", 5}, {"en", "IE", 6}, {"en", "ZA", 7},
    {"de", "CH", 2}, {"de", "AT", 3}, {"de", "LU", 4}, {"de", "LI", 5}, {"fr", "BE", 2}, {"fr", "CA", 3},
    {"fr", "CH", 4}, {"fr", "LU", 5}, {"es", "MX", 2}, {"es", "ES", 3}, {"es", "CO", 9}, {"es", "AR", 11},
    {"es", "CL", 13}, {"it", "CH", 2}, {"nl", "BE", 2}, {"pt", "PT", 2}, {"sv", "FI", 2}, {"nn", "", 2},
    {"nn", "NO", 2}, {"zh", "CN", 2}, {"zh", "HK", 3}, {"zh", "SG", 4},
};

bool ReadRegistryLanguage(DWORD& language) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\Locale", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD type = REG_NONE;
  DWORD value = 0;
  DWORD bytes = sizeof value;
  const bool read = RegQueryValueExW(key, u"UserLanguage", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD && bytes == sizeof value && value != 0 && value <= 0xFFFF;
  RegCloseKey(key);
  if (read) language = value;
  return read;
}

// The locale name that sets the language of messages, as POSIX orders them.
const char* MachineLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

}  // namespace

namespace platform {

LANGID LanguageIdOfLocaleName(const char* name) {
  if (name == nullptr) return kDefaultLanguage;
  // "ll_CC.codeset@modifier": only the language and the country count.
  std::string language;
  std::string country;
  std::size_t i = 0;
  for (; name[i] != '\0' && name[i] != '_' && name[i] != '.' && name[i] != '@' && language.size() < 8; ++i)
    language.push_back(static_cast<char>(name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]));
  if (name[i] == '_') {
    for (++i; name[i] != '\0' && name[i] != '.' && name[i] != '@' && country.size() < 8; ++i)
      country.push_back(static_cast<char>(name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i]));
  }
  for (const KnownLanguage& known : kLanguages) {
    if (language != known.code) continue;
    WORD sublanguage = 1;
    for (const KnownVariant& variant : kVariants)
      if (language == variant.code && country == variant.country) sublanguage = variant.sublanguage;
    return static_cast<LANGID>((sublanguage << 10) | known.primary);
  }
  return kDefaultLanguage;
}

}  // namespace platform

LANGID GetUserDefaultLangID() {
  try {
    DWORD language = 0;
    if (ReadRegistryLanguage(language)) return static_cast<LANGID>(language);
    return platform::LanguageIdOfLocaleName(MachineLocaleName());
  } catch (...) {
    return kDefaultLanguage;
  }
}

int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  if (LCType != LOCALE_ILANGUAGE || cchData < 0) return 0;
  const DWORD language =
      Locale == LOCALE_USER_DEFAULT || Locale == LOCALE_SYSTEM_DEFAULT ? GetUserDefaultLangID() : (Locale & 0xFFFF);
  constexpr int kNeeded = 5;  // four digits and the terminator
  if (cchData == 0) return kNeeded;
  if (lpLCData == nullptr || cchData < kNeeded) return 0;
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  for (int k = 0; k < 4; ++k) lpLCData[k] = kDigits[(language >> (4 * (3 - k))) & 0xF];
  lpLCData[4] = u'\0';
  return kNeeded;
}
