// The user's language as the phone's system tells it: a Windows language id
// (primary language in the low 10 bits, sublanguage above them: 0x0409
// English (United States), 0x0C07 German (Austria)).
//
// The language comes from the platform registry when the device's owner or a
// test sets it (HKEY_LOCAL_MACHINE "System\Locale", DWORD `UserLanguage`),
// else from the machine's own locale, the first set of LC_ALL, LC_MESSAGES
// and LANG ("de_AT.UTF-8" gives 0x0C07), else it is 0x0409, the phone's
// default. A language the table of known ones lacks counts as the default.
#pragma once

#include "platform/os/wintypes.h"

using LANGID = WORD;
using LCID = DWORD;
using LCTYPE = DWORD;

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
// The language id in four hexadecimal digits ("0409").
inline constexpr LCTYPE LOCALE_ILANGUAGE = 0x0001;

LANGID GetUserDefaultLangID();

// Only LOCALE_ILANGUAGE is answered: the language of the user's (or the
// system's, which is the same here) default locale, or of an explicit locale
// id its low 16 bits. Writes the text and its terminator into `lpLCData` of
// `cchData` characters and returns the characters written with the
// terminator; with `cchData` 0 returns the size needed and writes nothing. 0
// for another type, a null buffer or one too small.
int GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);

struct SYSTEMTIME;

// The date and the time of day as the user's language writes them. Flags:
// DATE_LONGDATE (the weekday, the month by name, the day and the year) for
// the date, TIME_NOSECONDS for the time (else with
// seconds). A null `lpDate` / `lpTime` is the platform clock's local time now;
// `lpFormat` must be null (the locale's own pictures are the only ones). The
// languages written here are English (United States: "Wednesday, February 3,
// 2016", "10:12 AM"; the others: "Wednesday, 3 February 2016", "10:12") and
// German ("Mittwoch, 3. Februar 2016", "10:12"); any other language is written
// as United States English. Writes the text and its terminator into the
// buffer of `cch` characters and returns the characters written with the
// terminator; with `cch` 0 returns the size needed. 0 for a picture given,
// unknown flags, a date out of range, a null buffer or one too small.
inline constexpr DWORD DATE_LONGDATE = 0x2;
inline constexpr DWORD TIME_NOSECONDS = 0x2;
int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                   int cchDate);
int GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                   int cchTime);

namespace platform {
// The language id of a POSIX locale name ("en_GB.UTF-8@euro", "C"); 0x0409
// for "C", "POSIX", an empty name and a language not known here.
LANGID LanguageIdOfLocaleName(const char* name);
}  // namespace platform
