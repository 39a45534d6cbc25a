// A dotted version text ("4.0.0") as numbers, so that tests can compare a
// version a program wrote with the least one its peers accept.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// The parts of a dotted version, at least three (missing ones 0); none for a
// text that is not digits and dots.
inline std::vector<unsigned> VersionParts(const std::u16string& text) {
  std::vector<unsigned> parts(1, 0);
  for (const char16_t c : text) {
    if (c == u'.') {
      parts.push_back(0);
    } else if (c >= u'0' && c <= u'9' && parts.back() < 100000) {
      parts.back() = parts.back() * 10 + static_cast<unsigned>(c - u'0');
    } else {
      return {};
    }
  }
  while (parts.size() < 3) parts.push_back(0);
  return parts;
}

}  // namespace testing_support
