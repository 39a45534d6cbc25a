// Reading the caller's UTF-16 texts within a bound and converting them.
#include "outside/orlavoce/Text.h"

#include <cstdio>

#include "platform/os/text.h"

namespace orlavoce {

BoundedText ReadBoundedText(const char16_t* text) {
  BoundedText result;
  if (text == nullptr) return result;
  std::size_t length = 0;
  while (length < kMaxTextUnits && text[length] != 0) ++length;
  result.cut = length == kMaxTextUnits && text[length] != 0;
  // A high surrogate whose low half lies past the bound goes with it: the
  // text never ends in half a character.
  if (result.cut && platform::IsHighSurrogate(text[length - 1]) && platform::IsLowSurrogate(text[length])) --length;
  result.units.assign(text, length);
  return result;
}

std::string ToUtf8(const std::u16string& units) { return platform::Utf16ToUtf8(units); }

std::string EscapeForLine(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace orlavoce
