// The user's language: the registry's setting, else the machine's locale.
#include "platform/os/locale.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/clock.h"
#include "platform/os/registry.h"

namespace {

// The language used when neither the registry nor the machine's locale names a known one;
// LanguageIdOfLocaleName and the fallback of GetUserDefaultLangID both return it.
constexpr LANGID kDefaultLanguage = 0x0409;

// Several codes may share one primary language: "no", "nb" and "nn" all give 0x14, and only
// kVariants tells them apart.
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

// A name without a country leaves the parsed country empty, so an entry with "" matches exactly
// those names.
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

// True only for a REG_DWORD of exactly four bytes that is nonzero and fits in 16 bits; on false
// `language` is left as it was. The key is closed whenever it was opened.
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
  // Checked in this order; a variable set to an empty string counts as unset. With none set, the
  // null result makes LanguageIdOfLocaleName return the default.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return nullptr;
}

// The two default ids resolve to the user's language; any other id keeps its low 16 bits, so
// 0x00000C07 gives 0x0C07.
LANGID LanguageOf(LCID locale) {
  return locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT ? GetUserDefaultLangID()
                                                                          : static_cast<LANGID>(locale & 0xFFFF);
}

constexpr WORD kPrimaryEnglish = 0x09;
constexpr WORD kPrimaryGerman = 0x07;
constexpr LANGID kEnglishUnitedStates = 0x0409;

struct DateWords {
  const char16_t* days[7];     // Sunday first
  const char16_t* months[12];  // January first
};

constexpr DateWords kEnglishWords = {
    {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"},
    {u"January", u"February", u"March", u"April", u"May", u"June", u"July", u"August", u"September", u"October",
     u"November", u"December"}};
constexpr DateWords kGermanWords = {
    {u"Sonntag", u"Montag", u"Dienstag", u"Mittwoch", u"Donnerstag", u"Freitag", u"Samstag"},
    {u"Januar", u"Februar", u"M\u00E4rz", u"April", u"Mai", u"Juni", u"Juli", u"August", u"September", u"Oktober",
     u"November", u"Dezember"}};

// Builds the digits from the least significant one, then pads with zeros to `digits`: Number(5, 2)
// gives "05". Value 0 still gives "0" because the loop body runs once.
std::u16string Number(unsigned value, std::size_t digits) {
  std::u16string text;
  do {
    text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  while (text.size() < digits) text.insert(text.begin(), u'0');
  return text;
}

// The weekday of a date of the Gregorian calendar, 0 = Sunday (the field of
// a SYSTEMTIME given by a caller is not trusted).
unsigned DayOfWeek(unsigned year, unsigned month, unsigned day) {
  // January and February count as months of the previous year. For 2016-02-03 the year becomes
  // 2015, and (2015 + 503 - 20 + 5 + 3 + 3) % 7 = 2509 % 7 = 3, a Wednesday. The caller must pass
  // a month of 1 to 12 and a year of at least 1.
  static constexpr unsigned kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

bool ValidDate(const SYSTEMTIME& t) {
  // February's 29 passes the table, and the last clause then accepts it only in a leap year:
  // 2000-02-29 passes, 1900-02-29 fails.
  static constexpr WORD kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return t.wYear >= 1601 && t.wYear <= 30827 && t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 &&
         t.wDay <= kDays[t.wMonth - 1] &&
         (t.wMonth != 2 || t.wDay < 29 || (t.wYear % 4 == 0 && (t.wYear % 100 != 0 || t.wYear % 400 == 0)));
}

// The weekday and milliseconds fields are never read, so they are not checked.
bool ValidTime(const SYSTEMTIME& t) { return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60; }

// Copies `text` with its terminator into the caller's buffer as the locale
// functions do.
int Deliver(const std::u16string& text, LPWSTR buffer, int cch) {
  // The count includes the terminator, so "10:12 AM" needs 9. A cch of 0 only asks for that size,
  // and nothing is written.
  const int needed = static_cast<int>(text.size()) + 1;
  if (cch == 0) return needed;
  if (buffer == nullptr || cch < needed) return 0;
  text.copy(buffer, text.size());
  buffer[text.size()] = u'\0';
  return needed;
}

SYSTEMTIME NowOr(const SYSTEMTIME* given) {
  if (given != nullptr) return *given;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return now;
}

}  // namespace

int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                   int cchDate) {
  // The flags must be exactly DATE_LONGDATE; a picture or a negative size fails before any work.
  if (lpFormat != nullptr || cchDate < 0 || dwFlags != DATE_LONGDATE) return 0;
  try {
    const SYSTEMTIME date = NowOr(lpDate);
    if (!ValidDate(date)) return 0;
    const LANGID language = LanguageOf(Locale);
    // The low 10 bits hold the primary language: 0x0C07 & 0x3FF = 0x07, German. Any language that
    // is neither German nor English takes the United States form. English does so only for 0x0409,
    // so 0x0809 gives "Wednesday, 3 February 2016".
    const WORD primary = language & 0x3FF;
    const bool german = primary == kPrimaryGerman;
    const bool unitedStates = !german && (primary != kPrimaryEnglish || language == kEnglishUnitedStates);
    const DateWords& words = german ? kGermanWords : kEnglishWords;
    const std::u16string day = Number(date.wDay, 1);
    const std::u16string year = Number(date.wYear, 4);
    const std::u16string weekday = words.days[DayOfWeek(date.wYear, date.wMonth, date.wDay)];
    const std::u16string month = words.months[date.wMonth - 1];
    std::u16string text;
    if (german) text = weekday + u", " + day + u". " + month + u" " + year;
    else if (unitedStates) text = weekday + u", " + month + u" " + day + u", " + year;
    else text = weekday + u", " + day + u" " + month + u" " + year;
    return Deliver(text, lpDateStr, cchDate);
  } catch (...) {
    return 0;
  }
}

int GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                   int cchTime) {
  // TIME_NOSECONDS is the only bit allowed.
  if (lpFormat != nullptr || cchTime < 0 || (dwFlags & ~TIME_NOSECONDS) != 0) return 0;
  try {
    const SYSTEMTIME time = NowOr(lpTime);
    if (!ValidTime(time)) return 0;
    const LANGID language = LanguageOf(Locale);
    const WORD primary = language & 0x3FF;
    const bool twelveHours = primary != kPrimaryGerman && (primary != kPrimaryEnglish || language == kEnglishUnitedStates);
    std::u16string text;
    if (twelveHours) {
      // Maps hour 0 to 12 (12 AM) and hour 13 to 1 (1 PM); hour 12 stays 12 and gets PM.
      const unsigned hour = time.wHour % 12 == 0 ? 12 : time.wHour % 12;
      text = Number(hour, 1) + u":" + Number(time.wMinute, 2);
    } else {
      text = Number(time.wHour, 2) + u":" + Number(time.wMinute, 2);
    }
    if ((dwFlags & TIME_NOSECONDS) == 0) text += u":" + Number(time.wSecond, 2);
    if (twelveHours) text += time.wHour < 12 ? u" AM" : u" PM";
    return Deliver(text, lpTimeStr, cchTime);
  } catch (...) {
    return 0;
  }
}

namespace platform {

LANGID LanguageIdOfLocaleName(const char* name) {
  if (name == nullptr) return kDefaultLanguage;
  // "ll_CC.codeset@modifier": only the language and the country count.
  std::string language;
  std::string country;
  std::size_t i = 0;
  // The language is lower-cased and ends at '_', '.', '@' or after 8 characters. "de_AT.UTF-8"
  // gives "de" and "AT"; "C" gives "c", which no table entry matches, so the result is the
  // default.
  for (; name[i] != '\0' && name[i] != '_' && name[i] != '.' && name[i] != '@' && language.size() < 8; ++i)
    language.push_back(static_cast<char>(name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]));
  if (name[i] == '_') {
    for (++i; name[i] != '\0' && name[i] != '.' && name[i] != '@' && country.size() < 8; ++i)
      country.push_back(static_cast<char>(name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i]));
  }
  for (const KnownLanguage& known : kLanguages) {
    if (language != known.code) continue;
    WORD sublanguage = 1;
    // The sublanguage stays 1 unless a variant matches both the code and the country; the last
    // such match wins.
    for (const KnownVariant& variant : kVariants)
      if (language == variant.code && country == variant.country) sublanguage = variant.sublanguage;
    // German with country "AT" gives (3 << 10) | 0x07 = 0x0C07. "nn" with no country matches the
    // "" entry and gives 0x0814.
    return static_cast<LANGID>((sublanguage << 10) | known.primary);
  }
  return kDefaultLanguage;
}

}  // namespace platform

// A registry value is returned as it is, even one that is missing from the tables. Any exception
// falls back to the default.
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
  const DWORD language = LanguageOf(Locale);
  constexpr int kNeeded = 5;  // four digits and the terminator
  if (cchData == 0) return kNeeded;
  if (lpLCData == nullptr || cchData < kNeeded) return 0;
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  // Writes four lower-case hexadecimal digits, the most significant first: 0x0C07 gives "0c07".
  for (int k = 0; k < 4; ++k) lpLCData[k] = kDigits[(language >> (4 * (3 - k))) & 0xF];
  lpLCData[4] = u'\0';
  return kNeeded;
}
