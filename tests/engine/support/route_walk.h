// A walk along a route on the demo maps as a receiver logs it: the flat
// metres between nearby positions, and the fixes of a walker going from
// point to point at walking pace, for a trace the simulated receiver
// replays (nmea_trace.h writes it).
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "tests/engine/support/demo_maps.h"
#include "tests/engine/support/nmea_trace.h"

namespace enginetest {

inline constexpr double kPi = 3.14159265358979;

// Flat metres east and north of `origin`.
inline std::pair<double, double> Flat(Degrees origin, Degrees at) {
  return {(at.longitude - origin.longitude) * kMetresPerDegree * std::cos(origin.latitude * kPi / 180.0),
          (at.latitude - origin.latitude) * kMetresPerDegree};
}

// A receiver's trace of a walk along the points at 1.4 m/s, a fix a second,
// each a metre or so off in a fixed pseudo-random direction; a few seconds
// standing at each end.
inline std::vector<TraceFix> WalkAlong(const std::vector<Degrees>& route) {
  constexpr double kStep = 1.4;
  const double knots = kStep * 3600.0 / 1852.0;
  unsigned state = 20160203u;
  const auto noisy = [&state](Degrees at) {
    state = state * 1664525u + 1013904223u;
    const double course = (state >> 8) % 360 * kPi / 180.0;
    const double metres = ((state >> 4) % 100) / 100.0;
    return Degrees{at.latitude + metres * std::cos(course) / kMetresPerDegree,
                   at.longitude + metres * std::sin(course) / (kMetresPerDegree * std::cos(at.latitude * kPi / 180.0))};
  };
  const auto bearing = [](Degrees a, Degrees b) {
    const auto [x, y] = Flat(a, b);
    return std::fmod(std::atan2(x, y) * 180.0 / kPi + 360.0, 360.0);
  };
  std::vector<TraceFix> fixes;
  const auto fix = [&](Degrees at, double speed, double course) {
    const Degrees off = noisy(at);
    fixes.push_back({off.latitude, off.longitude, speed, course, true});
  };
  if (route.size() < 2) return fixes;
  for (int i = 0; i < 3; ++i) fix(route[0], 0.0, bearing(route[0], route[1]));
  double carried = 0.0;
  for (std::size_t i = 0; i + 1 < route.size(); ++i) {
    const Degrees a = route[i], b = route[i + 1];
    const double length = Metres(a, b);
    double s = carried;
    for (; s < length; s += kStep) {
      const double t = s / length;
      fix({a.latitude + t * (b.latitude - a.latitude), a.longitude + t * (b.longitude - a.longitude)}, knots,
          bearing(a, b));
    }
    carried = s - length;
  }
  for (int i = 0; i < 8; ++i) fix(route.back(), 0.0, fixes.back().course.value_or(0.0));
  return fixes;
}

}  // namespace enginetest
