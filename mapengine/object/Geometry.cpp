// The map engine's numeric toolbox: conversions, distances, bearings,
// nearness, projection onto a segment, and thin operations over the
// map-format library.
#include "mapengine/object/Geometry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "mapengine/format/features/RmfFeatureAttr.h"
#include "mapengine/format/features/RmfQuery.h"
#include "platform/os/text.h"
#include "typelib/Units.h"

// Converts between degrees, fixed map units and a banded local-feet grid, and builds distances,
// bearings, nearness tests and segment projections on these conversions. DegreesToLocalFeet scales
// both coordinates by the LatitudeBandScales row chosen from the 5-degree band of |latitude|.
// Bearings and projection onto a line work in that grid, while distances use a spherical
// great-circle formula. The map-unit variants convert to degrees first and call the degree
// versions. The remaining functions wrap reader calls: copying a feature's points into a capped
// buffer, finding attributes by their code characters, splitting a feature into pieces and keeping
// reference lists free of duplicates.
const LatitudeBandScale LatitudeBandScales[kLatitudeBands] = {
    {36.28, 36.39}, {36.29, 35.97}, {36.30, 35.29}, {36.30, 35.29}, {36.35, 33.12}, {36.37, 31.66},
    {36.40, 29.95}, {36.43, 28.02}, {36.46, 25.87}, {36.49, 23.52}, {36.53, 21.00}, {36.55, 18.31},
    {36.58, 15.48}, {36.60, 12.53}, {36.62, 9.48},  {36.64, 6.36},  {36.64, 3.19},  {36.64, 3.19},
};

namespace {

// Sphere radius that DistanceMiles multiplies the central angle by, so every distance unit derives
// from it.
constexpr double kEarthRadiusMiles = 3963.1;
using units::kFeetPerMile;
constexpr double kMetersPerMile = 1609.344;
// The degrees-per-radian factor the bearings have always used; kept so that
// bearings near a sector edge come out as they always did.
constexpr double kBearingDegreesPerRadian = 57.2957795786;

// Truncated toward zero into the i32 range: saturating at its ends, 0 for a
// value that is not a number.
std::int32_t TruncateToI32(double value) {
  if (std::isnan(value)) return 0;
  // The bounds are tested as doubles before the cast, because casting an out-of-range double to an
  // integer is undefined behaviour.
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// The local-feet angle counter-clockwise from east between two points; false
// when a point is refused.
bool LocalAngle(double lat1, double lon1, double lat2, double lon2, double* angle) {
  double n1 = 0, e1 = 0, n2 = 0, e2 = 0;
  // Each point is scaled by its own band's row, so two points in different bands use different
  // scales.
  if (DegreesToLocalFeet(lat1, lon1, &n1, &e1) < 0 || DegreesToLocalFeet(lat2, lon2, &n2, &e2) < 0) return false;
  *angle = std::atan2(n2 - n1, e2 - e1) * kBearingDegreesPerRadian;
  return true;
}

// The nearest point of segment a - b to a foot on its line: the foot when it
// lies within the segment (both ends no farther from it than from each other,
// in whole feet), else the nearer end.
DegreePoint ClampFootToSegment(DegreePoint a, DegreePoint b, DegreePoint foot) {
  const std::int32_t dAB = DistanceFeet(a.longitude, a.latitude, b.longitude, b.latitude);
  const std::int32_t dFA = DistanceFeet(foot.longitude, foot.latitude, a.longitude, a.latitude);
  const std::int32_t dFB = DistanceFeet(foot.longitude, foot.latitude, b.longitude, b.latitude);
  // Example: with a and b 100 ft apart, a foot 30 ft from a and 70 ft from b is kept; a foot 120
  // ft from a and 20 ft from b lies past b, so b is returned. On a tie, b wins.
  if (dFA <= dAB && dFB <= dAB) return foot;
  return dFA < dFB ? a : b;
}

// The nearest point of the segment to p, in map units.
TiPoint NearestPointOfSegment(TiPoint p, TiPoint a, TiPoint b) {
  // t below 0 or above 1 means the perpendicular foot falls outside the segment, so the matching
  // end is the nearest point.
  const double t = SegmentParameter(p, a, b);
  if (t <= 0) return a;
  if (t >= 1) return b;
  // Clamped projection, so rounding can never place the result outside the segment.
  return ProjectMapPointOntoSegment(a, b, p, false);
}

// Guards ProjectOntoLine: NaN or infinite coordinates would otherwise reach the slope arithmetic.
bool IsFinite(DegreePoint p) { return std::isfinite(p.longitude) && std::isfinite(p.latitude); }

}  // namespace

// ---- conversions ---------------------------------------------------------------

TiPoint DegreesToMapUnits(double latitude, double longitude) {
  // TiPoint keeps longitude in x and latitude in y, the reverse of this function's argument order.
  return TiPoint{TiDegreesToUnits(longitude), TiDegreesToUnits(latitude)};
}

TiPoint LonLatToMapUnits(double longitude, double latitude) { return DegreesToMapUnits(latitude, longitude); }

DegreePoint MapUnitsToDegrees(std::int32_t x, std::int32_t y) {
  // DegreePoint's first field is longitude, matching x.
  return DegreePoint{x * kTiDegreesPerUnit, y * kTiDegreesPerUnit};
}

// Returns the band index used, or -1; the outputs are zeroed first so a caller that ignores a
// refusal reads 0, 0.
int DegreesToLocalFeet(double latitude, double longitude, double* north, double* east) {
  *north = 0;
  *east = 0;
  // The band index below cannot be computed from NaN or infinity.
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return -1;
  const double magnitude = std::fabs(latitude);
  // |trunc(latitude)| / 5 with truncation; a pole (or beyond) keeps the last
  // band, whose scales hold for the last 10 degrees.
  const int band = magnitude < 90.0 ? static_cast<int>(magnitude) / 5 : kLatitudeBands - 1;
  *north = latitude * LatitudeBandScales[band].latitude * 10000.0;
  *east = longitude * LatitudeBandScales[band].longitude * 10000.0;
  // Example: latitude 47.6 gives int 47 and 47 / 5 = 9, so row 9 is used; latitude -3.2 gives row
  // 0.
  return band;
}

// ---- distances -------------------------------------------------------------------

double DistanceMiles(double lon1, double lat1, double lon2, double lat2) {
  // The trigonometric calls below need radians.
  lon1 *= kTiRadiansPerDegree;
  lat1 *= kTiRadiansPerDegree;
  lon2 *= kTiRadiansPerDegree;
  lat2 *= kTiRadiansPerDegree;
  // Identical points return exactly 0 without the rounding noise of acos near 1.
  if (lat1 == lat2 && lon1 == lon2) return 0.0;
  // k is the dot product of the two unit vectors on the sphere, which is the cosine of the central
  // angle between the points.
  double k = std::cos(lat1) * std::cos(lon1) * std::cos(lat2) * std::cos(lon2) +
             std::cos(lat1) * std::sin(lon1) * std::cos(lat2) * std::sin(lon2) + std::sin(lat1) * std::sin(lat2);
  // Rounding can push k just above 1, where acos would return NaN; such near-identical points
  // count as 0.
  if (k >= 1.0) return 0.0;
  // The same guard for nearly antipodal points, which keeps acos defined.
  if (k < -1.0) k = -1.0;
  return std::acos(k) * kEarthRadiusMiles;
}

double DistanceFeetExact(double lon1, double lat1, double lon2, double lat2) {
  // The added half foot makes the truncation in DistanceFeet round to nearest. For example, 12.4
  // ft becomes 12.9 and then 12, while 12.6 ft becomes 13.1 and then 13. Callers of this exact
  // form also receive the bias.
  return DistanceMiles(lon1, lat1, lon2, lat2) * kFeetPerMile + 0.5;
}

std::int32_t DistanceFeet(double lon1, double lat1, double lon2, double lat2) {
  return TruncateToI32(DistanceFeetExact(lon1, lat1, lon2, lat2));
}

double DistanceMeters(double lon1, double lat1, double lon2, double lat2) {
  return DistanceMiles(lon1, lat1, lon2, lat2) * kMetersPerMile;
}

std::int32_t DistanceFeetBetweenMapPoints(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  // The map-unit forms below convert both ends to degrees and defer to the degree functions.
  const DegreePoint a = MapUnitsToDegrees(x1, y1);
  const DegreePoint b = MapUnitsToDegrees(x2, y2);
  return DistanceFeet(a.longitude, a.latitude, b.longitude, b.latitude);
}

double DistanceFeetBetweenMapPointsExact(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  const DegreePoint a = MapUnitsToDegrees(x1, y1);
  const DegreePoint b = MapUnitsToDegrees(x2, y2);
  return DistanceFeetExact(a.longitude, a.latitude, b.longitude, b.latitude);
}

double DistanceMetersBetweenMapPoints(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  const DegreePoint a = MapUnitsToDegrees(x1, y1);
  const DegreePoint b = MapUnitsToDegrees(x2, y2);
  return DistanceMeters(a.longitude, a.latitude, b.longitude, b.latitude);
}

// ---- bearings -------------------------------------------------------------------

std::int32_t BearingDegrees(double lat1, double lon1, double lat2, double lon2) {
  double a = 0;
  // -1 is the refusal value when either point is not finite.
  if (!LocalAngle(lat1, lon1, lat2, lon2, &a)) return -1;
  // atan2 keeps a within -180..180, so 450 - A is positive and the
  // remainder lies in 0..359.
  const std::int32_t whole = static_cast<std::int32_t>(a);
  // Turns the counter-clockwise-from-east angle into a clockwise-from-north bearing. East (0)
  // gives 90, north (90) gives 0 and south (-90) gives 180. The cast truncates toward zero, so
  // -45.7 becomes -45 and yields 135.
  return (450 - whole) % 360;
}

double BearingDegreesExact(double lat1, double lon1, double lat2, double lon2) {
  double a = 0;
  if (!LocalAngle(lat1, lon1, lat2, lon2, &a)) return -1;
  // Same conversion without truncation; west (180) gives -90, which is raised to 270 below.
  double b = 90.0 - a;
  if (b < 0) b += 360.0;
  if (b > 360.0) b -= 360.0;
  return b;
}

std::int32_t BearingDegreesLonLat(double lon1, double lat1, double lon2, double lat2) {
  // Only reorders the arguments into latitude-first form.
  return BearingDegrees(lat1, lon1, lat2, lon2);
}

std::int32_t BearingBetweenMapPoints(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  const DegreePoint a = MapUnitsToDegrees(x1, y1);
  const DegreePoint b = MapUnitsToDegrees(x2, y2);
  return BearingDegrees(a.latitude, a.longitude, b.latitude, b.longitude);
}

double BearingBetweenMapPointsExact(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  const DegreePoint a = MapUnitsToDegrees(x1, y1);
  const DegreePoint b = MapUnitsToDegrees(x2, y2);
  return BearingDegreesExact(a.latitude, a.longitude, b.latitude, b.longitude);
}

// ---- nearness -------------------------------------------------------------------

bool AreMapPointsNear(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
  // 64-bit differences: points at opposite ends of the world do not overflow.
  return std::llabs(std::int64_t{y1} - y2) < 2 && std::llabs(std::int64_t{x1} - x2) < 2;
}

// Matches a segment in either direction, so a - b equals b - a, and each end may differ by up to
// one map unit per axis.
bool AreSegmentsSame(TiPoint a1, TiPoint b1, TiPoint a2, TiPoint b2) {
  const auto near = [](TiPoint p, TiPoint q) { return AreMapPointsNear(p.x, p.y, q.x, q.y); };
  return (near(a1, a2) && near(b1, b2)) || (near(a1, b2) && near(b1, a2));
}

bool AreDegreePointsEqual(double lat1, double lon1, double lat2, double lon2) {
  // A fixed tolerance in degrees on each axis, independent of latitude.
  return std::fabs(lat1 - lat2) < 2e-8 && std::fabs(lon1 - lon2) < 2e-8;
}

// ---- projection onto a segment ----------------------------------------------------

DegreePoint ProjectOntoLine(DegreePoint a, DegreePoint b, DegreePoint p, bool unclamped) {
  // Non-finite input returns p itself as the foot.
  if (!IsFinite(a) || !IsFinite(b) || !IsFinite(p)) return p;
  DegreePoint foot{};
  double northA = 0, eastA = 0, northB = 0, eastB = 0, northP = 0, eastP = 0;
  DegreesToLocalFeet(a.latitude, a.longitude, &northA, &eastA);
  // Only b's band is kept, because the foot is converted back with b's scales.
  const int bandB = DegreesToLocalFeet(b.latitude, b.longitude, &northB, &eastB);
  DegreesToLocalFeet(p.latitude, p.longitude, &northP, &eastP);
  // Ends on one meridian (or, across two bands, at one local east) give a
  // vertical line, whose slope would divide by zero.
  if (a.longitude == b.longitude || eastA == eastB) {
    foot = DegreePoint{a.longitude, p.latitude};
  } else if (a.latitude == b.latitude) {
    foot = DegreePoint{p.longitude, a.latitude};
  } else {
    // Slope of the line in local feet, north per east.
    const double m = (northB - northA) / (eastB - eastA);
    // Foot of the perpendicular from P. Example: A at (0, 0), B at (10, 10) east/north, so m = 1.
    // For P at east 10, north 0, east = (0 + 10 - 0 + 0) / 2 = 5 and north = 5.
    const double east = (m * northP + eastP - m * northA + m * m * eastA) / (m * m + 1);
    const double north = northA - m * eastA + m * east;
    // Undoes DegreesToLocalFeet's scaling by the band factor and 10000.
    foot = DegreePoint{east / LatitudeBandScales[bandB].longitude * 0.0001,
                       north / LatitudeBandScales[bandB].latitude * 0.0001};
  }
  // With unclamped set, the foot may lie anywhere on the infinite line.
  return unclamped ? foot : ClampFootToSegment(a, b, foot);
}

TiPoint ProjectMapPointOntoSegment(TiPoint a, TiPoint b, TiPoint p, bool unclamped) {
  const DegreePoint foot =
      ProjectOntoLine(MapUnitsToDegrees(a.x, a.y), MapUnitsToDegrees(b.x, b.y), MapUnitsToDegrees(p.x, p.y), unclamped);
  // Converts back to map units, which may round the foot to the nearest unit.
  return LonLatToMapUnits(foot.longitude, foot.latitude);
}

double SegmentParameter(TiPoint p, TiPoint a, TiPoint b) {
  const std::int32_t dAB = DistanceFeetBetweenMapPoints(a.x, a.y, b.x, b.y);
  // An a - b length that rounds to 0 ft has no direction, so 0 is returned.
  if (dAB == 0) return 0.0;
  const TiPoint foot = ProjectMapPointOntoSegment(a, b, p, false);
  const std::int32_t dAF = DistanceFeetBetweenMapPoints(a.x, a.y, foot.x, foot.y);
  const std::int32_t dBF = DistanceFeetBetweenMapPoints(b.x, b.y, foot.x, foot.y);
  // Fraction of the way from a to the foot, in whole feet. For example, dAB = 100 and dAF = 40
  // give 0.4.
  double t = static_cast<double>(dAF) / dAB;
  // A foot farther from b than both the segment length and a lies on a's far side, so the fraction
  // is made negative.
  if (dBF > dAB && dBF > dAF) t = -t;
  return t;
}

std::int32_t DistanceFeetToSegment(TiPoint p, TiPoint a, TiPoint b) {
  const TiPoint q = NearestPointOfSegment(p, a, b);
  // Measures from p to the segment's nearest point, which is an end when p projects outside the
  // segment.
  return DistanceFeetBetweenMapPoints(p.x, p.y, q.x, q.y);
}

std::int32_t BearingToSegment(TiPoint p, TiPoint a, TiPoint b) {
  const TiPoint q = NearestPointOfSegment(p, a, b);
  // Bearing from p toward its nearest point on the segment.
  return BearingBetweenMapPoints(p.x, p.y, q.x, q.y);
}

// ---- over the map-format library --------------------------------------------------

std::int32_t GetFeaturePointsCapped(RmfReader* reader, RmfFeatureRef reference, TiPoint* points) {
  TiPoint* library = nullptr;
  // The reader supplies its own point buffer through library; only up to the cap is copied out of
  // it.
  const std::int32_t count = RmfFeatureRefPoints(reader, reference, &library);
  // A count below 1 is passed through unchanged; a positive count with no buffer yields 0.
  if (count < 1 || library == nullptr) return count < 1 ? count : 0;
  // points must have room for kMaxFeaturePoints entries, because any longer feature is cut to that
  // many.
  const std::int32_t copied = count < kMaxFeaturePoints ? count : kMaxFeaturePoints;
  std::memcpy(points, library, sizeof(TiPoint) * static_cast<std::size_t>(copied));
  return copied;
}

bool HasAttributeCodePair(const char* code, char second, char third) {
  // A null code matches nothing.
  if (code == nullptr) return false;
  // A character is looked at only when the one before it is not the
  // terminator (second and third are never NUL themselves).
  if (second == '\0' || third == '\0') return false;
  // Matches on the second and third characters; the first only has to be present.
  return code[0] != '\0' && code[1] == second && code[2] == third;
}

namespace {

// Copies at most capacity - 1 characters of `text` and zero-fills the rest.
template <std::size_t N>
void CopyCut(char (&out)[N], const char* text) {
  // Zero-filling first leaves out terminated and padded even when text fills all N - 1 characters.
  std::memset(out, 0, N);
  // Reads at most N - 1 characters, so a source without a terminator within that span is cut
  // there.
  const std::size_t n = strnlen(text, N - 1);
  std::memcpy(out, text, n);
}

// Stops at capacity, so a field filled to its end without a terminator still compares by its full
// content.
std::string_view TextOf(const char* text, std::size_t capacity) { return std::string_view(text, strnlen(text, capacity)); }

}  // namespace

StreetNameRecord GetStreetNameRecord(RmfReader* reader, RmfFeatureRef reference) {
  // Zero-initialised, so a feature with no matching attribute yields a record of empty fields.
  StreetNameRecord record{};
  char code[kRmfAttrCodeChars + 1];
  char value[kRmfAttrValueChars + 1];
  char name[kRmfAttrNameChars + 1];
  // Walks attributes by index until the reader returns below 1; the first matching attribute wins
  // because of the break.
  for (std::int32_t index = 0; RmfFeatureAttribute(reader, reference, index, code, value, name) >= 1; ++index) {
    if (!HasAttributeCodePair(code, '2', 'B')) continue;
    CopyCut(record.code, code);
    CopyCut(record.value, value);
    CopyCut(record.name, name);
    break;
  }
  return record;
}

bool AreStreetNameRecordsEqual(const StreetNameRecord& a, const StreetNameRecord& b) {
  // Compares each field up to its array size, so bytes after a terminator are ignored.
  return TextOf(a.code, sizeof a.code) == TextOf(b.code, sizeof b.code) &&
         TextOf(a.value, sizeof a.value) == TextOf(b.value, sizeof b.value) &&
         TextOf(a.name, sizeof a.name) == TextOf(b.name, sizeof b.name);
}

std::u16string GetRouteClassText(RmfReader* reader, RmfFeatureRef reference) {
  char code[kRmfAttrCodeChars + 1];
  char value[kRmfAttrValueChars + 1];
  char name[kRmfAttrNameChars + 1];
  for (std::int32_t index = 0; RmfFeatureAttribute(reader, reference, index, code, value, name) >= 1; ++index) {
    // The first attribute whose code matches supplies the text, converted from UTF-8; with no
    // match the result is empty.
    if (HasAttributeCodePair(code, '7', '1')) return platform::Utf8ToUtf16(TextOf(name, sizeof name));
  }
  return {};
}

std::vector<TiPoint> FeaturePoints(RmfReader* reader, const RmfFeatureRef& reference) {
  // Sized to the cap up front, because GetFeaturePointsCapped may write that many points.
  std::vector<TiPoint> points(kMaxFeaturePoints);
  const std::int32_t n = GetFeaturePointsCapped(reader, reference, points.data());
  // A negative count (refusal) leaves an empty vector.
  points.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return points;
}

RmfFeatureRef WholeFeatureRef(RmfReader* reader, const RmfFeatureRef& reference) {
  RmfFeatureRef whole{};
  // Falls back to the given reference unless the reader reports exactly 1.
  return RmfFeatureRefWhole(reader, reference, &whole) == 1 ? whole : reference;
}

std::vector<RmfFeatureRef> SplitFeatureRef(RmfReader* reader, const RmfFeatureRef& reference) {
  RmfFeatureRef* pieces = nullptr;
  const std::int32_t n = RmfFeatureRefSplit(reader, reference, &pieces);
  if (n < 1 || pieces == nullptr) return {};
  // Copies the pieces out of the reader's buffer into owned storage.
  return std::vector<RmfFeatureRef>(pieces, pieces + n);
}

RmfFeatureRef NearestPiece(RmfReader* reader, const RmfFeatureRef& reference, TiPoint point) {
  RmfFeatureRef nearest = reference;
  const std::vector<RmfFeatureRef> pieces = SplitFeatureRef(reader, reference);
  // With fewer than two pieces there is nothing to choose, so the input reference is returned.
  if (pieces.size() < 2) return reference;
  std::int32_t best = -1;
  TiPoint ends[kMaxFeaturePoints];
  for (const RmfFeatureRef& piece : pieces) {
    // Pieces with fewer than two points are skipped; if all are skipped, the input reference is
    // returned.
    if (GetFeaturePointsCapped(reader, piece, ends) < 2) continue;
    // Only the segment between each piece's first two points is measured.
    const std::int32_t d = DistanceFeetToSegment(point, ends[0], ends[1]);
    // A strict less-than, so on equal distances the earlier piece is kept.
    if (best < 0 || d < best) {
      best = d;
      nearest = piece;
    }
  }
  return nearest;
}

bool AreFeatureRefsEqual(const RmfFeatureRef& a, const RmfFeatureRef& b) {
  // Every listed field must match; two references to the same feature with different vertices or
  // positions are distinct.
  return a.featureId == b.featureId && a.source == b.source && a.secondId == b.secondId && a.part == b.part &&
         a.fromVertex == b.fromVertex && a.toVertex == b.toVertex && a.position == b.position;
}

int AddUniqueFeatureRef(FeatureRefList& list, const RmfFeatureRef& reference) {
  for (const RmfFeatureRef& listed : list.m_Refs) {
    // Duplicates are checked before capacity, so re-adding a listed reference to a full list
    // reports it as already listed.
    if (AreFeatureRefsEqual(listed, reference)) return kFeatureRefAlreadyListed;
  }
  if (list.IsFull()) return kFeatureRefListFull;
  list.m_Refs.push_back(reference);
  return kFeatureRefAdded;
}

void SetStreetClassQuery(RmfReader* reader, const char* classes) {
  // The class filter is set before the query starts.
  RmfQuerySetClassFilter(reader, 'R', classes);
  RmfQueryStart(reader);
}

TiPoint ProjectPoint(TiPoint point, std::int32_t heading, std::int32_t feet) {
  constexpr double kNauticalMilesPerFoot = 0.00016457883357315844;
  constexpr double kRadiansPerNauticalMile = 0.0002908882086657216;
  const DegreePoint start = MapUnitsToDegrees(point.x, point.y);
  const double lat1 = start.latitude * kTiRadiansPerDegree;
  const double lon1 = start.longitude * kTiRadiansPerDegree;
  // d is the travel distance as an angle in radians: feet to nautical miles, then nautical miles
  // to radians.
  const double d = feet * kNauticalMilesPerFoot * kRadiansPerNauticalMile;
  // The course counts west-positive, as the formula's longitudes do.
  const double t = (360 - heading) * kTiRadiansPerDegree;
  // Destination latitude on a sphere from the start latitude, the angular distance and the course.
  const double lat = std::asin(std::sin(lat1) * std::cos(d) + std::cos(lat1) * std::sin(d) * std::cos(t));
  double lon = lon1;
  // At a pole cos(lat) is 0 and the division would fail, so the start longitude is kept.
  if (std::cos(lat) != 0) {
    // Wrapped into -pi..pi with a remainder that never goes negative, so a
    // step westwards across the antimeridian (a dividend below 0) lands near
    // +180 rather than beyond -180.
    const double shifted = lon1 - std::asin(std::sin(t) * std::sin(d) / std::cos(lat)) + std::numbers::pi;
    lon = shifted - 2 * std::numbers::pi * std::floor(shifted / (2 * std::numbers::pi)) - std::numbers::pi;
  }
  // Radians are converted back to degrees and then to map units, which rounds to the unit grid.
  return DegreesToMapUnits(lat * kTiDegreesPerRadian, lon * kTiDegreesPerRadian);
}
