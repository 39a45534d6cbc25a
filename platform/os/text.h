// Text conversion at the edges: UTF-8 (terminal, host file names, route files)
// to and from UTF-16 (everything inside), and the phone's 8-bit code page.
// Malformed input never fails: bad sequences become U+FFFD. Also the value of
// a hexadecimal digit, for the readers of hex text (GUIDs, the registry file,
// checksums, map descriptions).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// ---- code points and their units --------------------------------------------------------------

// A high surrogate (U+D800..U+DBFF) starts a pair of UTF-16 units, a low one
// (U+DC00..U+DFFF) ends it.
constexpr bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
// The code point a high and a low surrogate stand for together.
constexpr char32_t CodePointOfPair(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
// A code point that UTF-8 and UTF-16 can carry: at most U+10FFFF, no surrogate.
constexpr bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && !IsSurrogate(c); }

// Append a scalar value as one or two UTF-16 units, or as one to four UTF-8
// bytes.
inline void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}
inline void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Where to cut a UTF-16 text of `cut` units or more so that no pair is split:
// `cut`, or one unit less when the unit before it starts a pair.
constexpr std::size_t CutBeforePair(const char16_t* text, std::size_t cut) {
  return cut > 0 && IsHighSurrogate(text[cut - 1]) ? cut - 1 : cut;
}

// ---- whole texts ------------------------------------------------------------------------------

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Windows-1252: characters it cannot hold become '?' (one '?' per character,
// also for a surrogate pair). The five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control characters of the same
// number and back, so every byte string survives a round trip.
std::string Utf16ToCp1252(std::u16string_view text);
std::u16string Cp1252ToUtf16(std::string_view text);

// Length of a NUL-terminated UTF-16 text, reading at most `max` characters
// (returns `max` when no NUL was found within them). A null pointer has length 0.
std::size_t BoundedLength(const char16_t* text, std::size_t max);

// The value of a hexadecimal digit in either case, -1 for any other character.
constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Case folding for names that compare without regard to case (file names,
// registry keys and value names): each code point is lower-cased on its own
// (simple Unicode mapping), as the phone's file system and registry do.
char32_t FoldCodePoint(char32_t c);
// Folded code points of a UTF-16 name; a lone surrogate stays as its own unit.
std::u32string FoldCase(std::u16string_view text);
// Folded code points of a UTF-8 host name; bytes that are not UTF-8 stay
// distinct from each other and from every character, so two different
// malformed names never compare equal.
std::u32string FoldCaseUtf8(std::string_view text);
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace platform
