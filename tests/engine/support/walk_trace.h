// A receiver's trace of a walk along a line of points, as the tests on the
// demo maps write it for the simulated receiver: 1.4 m/s, a fix a second,
// each a metre or so off in a fixed pseudo-random direction, a few seconds
// standing at each end; and, when asked, a detour away from the line and
// back at one of its points.
#pragma once

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "tests/engine/support/demo_maps.h"
#include "tests/engine/support/nmea_trace.h"

namespace enginetest {

inline constexpr double kWalkPi = 3.14159265358979;
// A walker's pace, metres a second.
inline constexpr double kWalkStepMetres = 1.4;

// Flat metres east and north of `origin`.
inline std::pair<double, double> Flat(Degrees origin, Degrees at) {
  return {(at.longitude - origin.longitude) * kMetresPerDegree * std::cos(origin.latitude * kWalkPi / 180.0),
          (at.latitude - origin.latitude) * kMetresPerDegree};
}

// The position `east` and `north` metres from `origin`.
inline Degrees Moved(Degrees origin, double east, double north) {
  return {origin.latitude + north / kMetresPerDegree,
          origin.longitude + east / (kMetresPerDegree * std::cos(origin.latitude * kWalkPi / 180.0))};
}

// A walk away from the line: on reaching point `at` (an index into the
// points, neither end), `metres` to the right of the leg that begins there,
// and back.
struct WalkDetour {
  std::size_t at = 0;  // 0: none
  double metres = 0.0;
};

inline std::vector<TraceFix> WalkAlong(const std::vector<Degrees>& points, WalkDetour detour = {}) {
  const double knots = kWalkStepMetres * 3600.0 / 1852.0;
  unsigned state = 20160203u;
  const auto noisy = [&state](Degrees at) {
    state = state * 1664525u + 1013904223u;
    const double course = (state >> 8) % 360 * kWalkPi / 180.0;
    const double metres = ((state >> 4) % 100) / 100.0;
    return Moved(at, metres * std::sin(course), metres * std::cos(course));
  };
  const auto bearing = [](Degrees a, Degrees b) {
    const auto [x, y] = Flat(a, b);
    return std::fmod(std::atan2(x, y) * 180.0 / kWalkPi + 360.0, 360.0);
  };
  std::vector<TraceFix> fixes;
  const auto fix = [&](Degrees at, double speed, double course) {
    const Degrees off = noisy(at);
    fixes.push_back({off.latitude, off.longitude, speed, course, true});
  };
  // Straight from a to b at the walker's pace, starting `carried` metres in;
  // the metres left over past b.
  const auto leg = [&](Degrees a, Degrees b, double carried) {
    const double length = Metres(a, b);
    double s = carried;
    for (; s < length; s += kWalkStepMetres) {
      const double t = s / length;
      fix({a.latitude + t * (b.latitude - a.latitude), a.longitude + t * (b.longitude - a.longitude)}, knots,
          bearing(a, b));
    }
    return s - length;
  };
  if (points.size() < 2) return fixes;
  for (int i = 0; i < 3; ++i) fix(points[0], 0.0, bearing(points[0], points[1]));
  double carried = 0.0;
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    if (detour.at != 0 && i == detour.at && i + 1 < points.size()) {
      const auto [x, y] = Flat(points[i], points[i + 1]);
      const double length = std::hypot(x, y);
      const Degrees away = length > 0 ? Moved(points[i], y / length * detour.metres, -x / length * detour.metres)
                                       : points[i];
      carried = leg(points[i], away, carried);
      carried = leg(away, points[i], carried);
    }
    carried = leg(points[i], points[i + 1], carried);
  }
  for (int i = 0; i < 8; ++i) fix(points.back(), 0.0, fixes.back().course.value_or(0.0));
  return fixes;
}

}  // namespace enginetest
