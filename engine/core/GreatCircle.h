// Great-circle arithmetic on a spherical earth: the distance between two
// positions and the course from one to the other. The engine's distances,
// bearings and headings from successive fixes all come from here, so that they
// agree with each other.
#pragma once

#include <numbers>

#include "typelib/Units.h"

namespace vov {

// The earth as a sphere whose great circle is 360 x 60 nautical miles long.
inline constexpr double kEarthRadiusNm = 3437.90496760259;
inline constexpr double kFeetPerNm = units::kFeetPerNauticalMile;
inline constexpr double kMetresPerNm = units::kMetresPerNauticalMile;
inline constexpr double kRadiansPerDegree = 0.017453292519943295;
// The central angle of one nautical mile on this sphere. Not pi / 10800 (one
// arc minute): that belongs to a sphere of 3437.75 nmi, and a course computed
// from a distance on one sphere and an angle on the other goes wrong by up to
// half a degree for a target a few kilometres due north or south, and by
// degrees across the world.
inline constexpr double kRadiansPerNm = 1.0 / kEarthRadiusNm;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Haversine distance in nautical miles between two points given in radians.
// Never more than half the earth's circumference; NaN only for NaN input.
[[nodiscard]] double GreatCircleDistanceNm(double lat1, double lon1, double lat2, double lon2);

// Initial course in radians from point 1 to point 2 (radians), d being their
// distance in radians (nautical miles x kRadiansPerNm). The course counts
// longitudes west-positive: a point due east lies at 3 pi / 2, due west at
// pi / 2. Coincident points give 0; from a pole the course is pi (north pole)
// or 2 pi (south pole) whatever the target.
[[nodiscard]] double InitialCourse(double lat1, double lon1, double lat2, double lon2, double d);

// The usual compass bearing of a course from InitialCourse: whole degrees,
// clockwise from north, truncated (not rounded), 0 to 360. -1 for a course
// outside 0 to 2 pi (or not a number).
[[nodiscard]] int WholeDegreeBearing(double course);

}  // namespace vov
