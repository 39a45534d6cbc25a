// The bounds of what one record of the database server's point and places
// files holds. A record beyond them is refused rather than cut, so that what
// is read back is what was given; they also bound what a damaged or foreign
// file can make a reader allocate.
#pragma once

#include <cmath>
#include <cstddef>

namespace dorvanta {

// The longest text of a record, in bytes of UTF-8: far above any name,
// address or note a user types on the phone.
inline constexpr std::size_t kRecordTextMax = 4096;

// The most media bytes one record keeps: a spoken note of several minutes
// in the phone's recording format, which the engine plays back whole.
inline constexpr std::size_t kMediaBytesMax = std::size_t{16} * 1024 * 1024;

// True for a finite position on the earth, in degrees: latitude -90..90,
// longitude -180..180. A record's offsets from its position are bounded the
// same way.
inline bool IsRecordPosition(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90.0 &&
         std::fabs(longitude) <= 180.0;
}

}  // namespace dorvanta
