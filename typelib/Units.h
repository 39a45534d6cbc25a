// The factors between the units of distance and speed the servers speak in:
// feet and miles per hour inside the navigation engine, the `Units` of
// VovLib.h at its interface, metres and kilometres in the map engine. One
// home for each factor, so that every server converts with the same number.
#pragma once

namespace units {

// The international foot.
inline constexpr double kMetresPerFoot = 0.3048;
// Its inverse, as the engine has always rounded it.
inline constexpr double kFeetPerMetre = 3.2808399;
// The foot the engine's settings objects and the fix's altitude convert
// with, as the phone's settings dialogs always have: the settings files
// hold distances in feet computed with it, so it stays as it is.
inline constexpr double kMetresPerFootOfSettings = 0.304799999536704;

inline constexpr double kFeetPerMile = 5280.0;
inline constexpr double kKilometresPerMile = 1.609344;
inline constexpr double kMilesPerKilometre = 0.621371192;
inline constexpr double kFeetPerNauticalMile = 6076.11549;
inline constexpr double kMetresPerNauticalMile = 1852.0;

}  // namespace units
