// The demo walk (DEMO_WALK_PATH, which the including target defines) read
// here from its sentences, as the tests that replay it as the receiver's
// trace hold the program against where it went.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace screens_test {

inline std::string DemoWalk() {
  std::ifstream walk(DEMO_WALK_PATH, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(walk), {});
}

// The demo walk's first `seconds` seconds (a $GPRMC begins each second).
inline std::string DemoWalkHead(int seconds) {
  const std::string walk = DemoWalk();
  std::size_t at = 0;
  for (int s = 0; s <= seconds; ++s) {
    at = walk.find("$GPRMC", at + 1);
    if (at == std::string::npos) return walk;
  }
  return walk.substr(0, at);
}

// "ddmm.mmm" and its hemisphere as degrees.
inline double NmeaDegrees(const std::string& field, const std::string& hemisphere, int degreeDigits) {
  const double degrees = std::stod(field.substr(0, static_cast<std::size_t>(degreeDigits)));
  const double minutes = std::stod(field.substr(static_cast<std::size_t>(degreeDigits)));
  const double value = degrees + minutes / 60.0;
  return hemisphere == "S" || hemisphere == "W" ? -value : value;
}

}  // namespace screens_test
