// Reading the start-locations text: one "name=latitude,longitude" line a
// region. The text comes from a module's resource, so every line is checked
// and a bad one is passed over, never half used.
#include "engine/core/StartLocations.h"

#include <charconv>
#include <string>
#include <system_error>

#include "platform/os/text.h"

namespace vov {
namespace {

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// The whole of `text` as a number from `least` to `most`; nothing when any
// character is left over, the text is empty, or the value is out of range
// (or not a number at all).
std::optional<double> ParseDegrees(std::string_view text, double least, double most) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const std::from_chars_result read = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (read.ec != std::errc() || read.ptr != end) return std::nullopt;
  if (!(value >= least && value <= most)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<StartLocation> FindStartLocation(std::string_view text, std::u16string_view mapName) {
  // Lines name regions as file names do: with '_' for each blank.
  std::u16string wanted(mapName);
  for (char16_t& c : wanted)
    if (c == u' ') c = u'_';

  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) continue;
    if (!SameIgnoringAsciiCase(platform::Cp1252ToUtf16(line.substr(0, equals)), wanted)) continue;
    const std::string_view position = line.substr(equals + 1);
    const std::size_t comma = position.find(',');
    if (comma == std::string_view::npos) continue;
    const std::optional<double> latitude = ParseDegrees(position.substr(0, comma), -90.0, 90.0);
    const std::optional<double> longitude = ParseDegrees(position.substr(comma + 1), -180.0, 180.0);
    if (!latitude || !longitude) continue;
    return StartLocation{*latitude, *longitude};
  }
  return std::nullopt;
}

}  // namespace vov
