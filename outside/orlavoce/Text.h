// Texts as the speech library receives them: zero-terminated UTF-16 from the
// caller, read only up to a fixed bound, and turned into the UTF-8 that
// espeak-ng, speech-dispatcher, BrlAPI and the transcript take.
#pragma once

#include <cstddef>
#include <string>

namespace orlavoce {

// The longest text the library takes, in UTF-16 units; a longer one is cut.
inline constexpr std::size_t kMaxTextUnits = 4096;

struct BoundedText {
  std::u16string units;  // at most kMaxTextUnits, never ending in half a pair
  bool cut = false;      // the caller's text went on past the bound
};

// Reads `text` up to its terminator or kMaxTextUnits units, whichever comes
// first; never reads past the unit at index kMaxTextUnits. A cut that would
// split a surrogate pair is moved back before the pair. A null text reads
// as empty.
BoundedText ReadBoundedText(const char16_t* text);

// UTF-8 of UTF-16 units; half a surrogate pair becomes U+FFFD.
std::string ToUtf8(const std::u16string& units);

// The text as one transcript line can hold it: a backslash, a line break and
// the other control characters are written as escapes ("\\", "\n", "\r",
// "\t", "\xNN"), so each event stays one line.
std::string EscapeForLine(const std::string& utf8);

}  // namespace orlavoce
