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

namespace platform {
// The language id of a POSIX locale name ("en_GB.UTF-8@euro", "C"); 0x0409
// for "C", "POSIX", an empty name and a language not known here.
LANGID LanguageIdOfLocaleName(const char* name);
}  // namespace platform
