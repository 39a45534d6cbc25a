// What the engine's tests share to write the traces a simulated receiver
// replays: a sentence with its checksum, a fix as a test thinks of it, and the
// text of a trace of one fix a second, as a receiver logs it.
#pragma once

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace enginetest {

// "$", the body, "*", the XOR of the body's bytes in two hex digits, CR LF:
// a sentence the engine's reader accepts.
inline std::string NmeaSentence(std::string_view body) {
  unsigned char sum = 0;
  for (const char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + std::string(body) + tail;
}

// One second of a trace. A void fix is what a receiver without a fix writes:
// status V and fix quality 0, the position as it stands.
struct TraceFix {
  double latitude = 0.0;  // degrees, north positive
  double longitude = 0.0;  // degrees, east positive
  double knots = 0.0;
  std::optional<double> course{};  // degrees from north; none leaves the field empty
  bool valid = true;
  double altitude = 50.0;  // metres above the geoid, as $GPGGA gives it
};

// A coordinate as "dddmm.mmmm,H" with `degreeDigits` digits of degrees.
// Minutes that round up to 60 carry into the degrees, so the field never
// reads "60.0000".
inline std::string NmeaCoordinate(double value, int degreeDigits, char positive, char negative) {
  const double magnitude = std::fabs(value);
  int degrees = static_cast<int>(magnitude);
  char minutes[16];
  std::snprintf(minutes, sizeof minutes, "%07.4f", (magnitude - degrees) * 60.0);
  if (std::string_view(minutes) == "60.0000") {
    ++degrees;
    std::snprintf(minutes, sizeof minutes, "00.0000");
  }
  char text[32];
  std::snprintf(text, sizeof text, "%0*d%s,%c", degreeDigits, degrees, minutes, value < 0 ? negative : positive);
  return text;
}

// 12:00:00, when the tests' traces start.
constexpr int kTraceStartSecond = 12 * 3600;

// The trace of the fixes, one a second: a $GPRMC and a $GPGGA each, the
// times counting up from `startSecond` (seconds after midnight), all on one
// date.
inline std::string NmeaTrace(const std::vector<TraceFix>& fixes, int startSecond = kTraceStartSecond) {
  std::string out;
  int second = startSecond;
  for (const TraceFix& f : fixes) {
    char time[16];
    std::snprintf(time, sizeof time, "%02d%02d%02d.000", (second / 3600) % 24, (second / 60) % 60, second % 60);
    ++second;
    const std::string lat = NmeaCoordinate(f.latitude, 2, 'N', 'S');
    const std::string lon = NmeaCoordinate(f.longitude, 3, 'E', 'W');
    char motion[48];
    if (f.course.has_value()) {
      std::snprintf(motion, sizeof motion, "%.2f,%.2f", f.knots, *f.course);
    } else {
      std::snprintf(motion, sizeof motion, "%.2f,", f.knots);
    }
    out += NmeaSentence(std::string("GPRMC,") + time + (f.valid ? ",A," : ",V,") + lat + "," + lon + "," + motion +
                        ",030216,,");
    char altitude[32];
    std::snprintf(altitude, sizeof altitude, ",%.1f,M,0.0,M,,", f.altitude);
    out += NmeaSentence(std::string("GPGGA,") + time + "," + lat + "," + lon + (f.valid ? ",1,08,0.9" : ",0,00,99.0") +
                        altitude);
  }
  return out;
}

}  // namespace enginetest
