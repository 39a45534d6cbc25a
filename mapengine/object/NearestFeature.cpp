// The street and the area feature near a position, and the location text
// pieces built from them.
#include "mapengine/object/NearestFeature.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "mapengine/format/features/RmfFeature.h"
#include "mapengine/format/features/RmfFeaturesNear.h"
#include "mapengine/format/features/RmfProfile.h"
#include "mapengine/object/CMap.h"
#include "mapengine/object/CrossStreets.h"
#include "mapengine/object/Geometry.h"
#include "mapengine/object/StreetNames.h"
#include "mapengine/object/StreetWalk.h"
#include "mapengine/object/Utilities.h"
#include "typelib/Units.h"

namespace {

// 45 degrees in map angle units.
constexpr std::int32_t kHeadingTolerance = std::int32_t{1} << 25;
// Map units per metre of the near-point search.
constexpr double kMapUnitsPerMetre = 6.7108864;

// A bearing (degrees clockwise from north) as a map angle (counter-clockwise
// from east), within one turn.
std::int32_t MapAngleOfBearing(double degrees) {
  // Bearing 90 (east) gives 0 and bearing 0 (north) gives a quarter turn; bearings past 90 give a
  // negative unit count, which the next line wraps into one turn.
  const auto units = static_cast<std::int64_t>(std::llround((90.0 - degrees) * kTiUnitsPerDegree));
  // C++ % keeps the sign of the left operand, so a negative remainder is shifted by a full turn
  // and reduced again; e.g. bearing 180 gives -90 degrees of units and ends as three quarters of a
  // turn.
  return static_cast<std::int32_t>(((units % kTiFullTurn) + kTiFullTurn) % kTiFullTurn);
}

// One near-point search of at most `capacity` features, appended to `list`;
// a failed search finds nothing.
std::int32_t FeaturesNear(RmfReader* reader, TiPoint point, std::int32_t radius, std::int32_t angle,
                          std::int32_t tolerance, std::int32_t capacity, std::vector<RmfFeatureRef>* list,
                          bool* failed) {
  // A capacity of zero or less asks the reader nothing, returns 0 and leaves `failed` as it was.
  if (capacity < 1) return 0;
  // The reader fills this buffer of exactly `capacity` entries; only the first n are appended, so
  // whatever `list` already held stays in front.
  std::vector<RmfFeatureRef> found(static_cast<std::size_t>(capacity));
  std::int32_t overflow = 0;
  const std::int32_t result =
      RmfFeaturesNear(reader, point.x, point.y, radius, angle, tolerance, found.data(), capacity, &overflow);
  // A failed search gives 0 or a negative code and leaves its cause as the
  // reader's last error; one that did not fail leaves 0 there.
  if (failed != nullptr && (result < 0 || reader->lastError != 0)) *failed = true;
  // The clamp turns a negative error code into no features and never copies more entries than the
  // buffer has.
  const std::int32_t n = std::clamp(result, 0, capacity);
  list->insert(list->end(), found.begin(), found.begin() + n);
  return n;
}

// Angle between two bearings, 0..180.
std::int32_t AngleDifference(std::int32_t a, std::int32_t b) {
  // Example: 350 and 10 give |340| % 360 = 340, which is past 180, so the result is 360 - 340 =
  // 20.
  const std::int32_t d = std::abs(a - b) % 360;
  return d > 180 ? 360 - d : d;
}

// The first and last point of the first single segment of a feature, in
// degrees; false when it has none.
bool FirstSegmentInDegrees(RmfReader* reader, const RmfFeatureRef& feature, DegreePoint* a, DegreePoint* b) {
  RmfFeatureRef* split = nullptr;
  // Fewer than one piece, or no array, means there is no segment to measure.
  if (RmfFeatureRefSplit(reader, feature, &split) < 1 || split == nullptr) return false;
  const RmfFeatureRef first = split[0];  // the reader reuses its array
  TiPoint points[kMaxFeaturePoints];
  // Only the ends of the piece are used, so a curved piece becomes the straight line between its
  // first and last point.
  const std::int32_t n = GetFeaturePointsCapped(reader, first, points);
  if (n < 2) return false;
  *a = MapUnitsToDegrees(points[0].x, points[0].y);
  *b = MapUnitsToDegrees(points[n - 1].x, points[n - 1].y);
  return true;
}

// Feet from the point to the projection of the point onto the line of the
// feature's first segment; -1 when there is no projection.
double FeetToFirstSegmentLine(RmfReader* reader, const RmfFeatureRef& feature, DegreePoint p) {
  DegreePoint a{}, b{};
  if (!FirstSegmentInDegrees(reader, feature, &a, &b)) return -1;
  const DegreePoint q = ProjectOntoLine(a, b, p, true);
  // A projection with a zero coordinate counts as none, so the caller compares no distance for
  // this feature.
  if (q.longitude == 0.0 || q.latitude == 0.0) return -1;
  return DistanceFeetExact(p.longitude, p.latitude, q.longitude, q.latitude);
}

// Appends `part` after ", " unless `text` is empty.
void AddPart(std::u16string& text, std::u16string_view part) {
  // Example: "" plus "Leeds" gives "Leeds"; then adding "Yorkshire" gives "Leeds, Yorkshire".
  if (!text.empty()) text += u", ";
  text += part;
}

}  // namespace

std::int32_t NearSearchRadius(std::int32_t feet) {
  // Feet become miles, miles become kilometres, the factor 1000 gives metres, and 6.7108864 units
  // per metre gives map units, rounded to the nearest whole unit.
  return static_cast<std::int32_t>(std::lround(feet * (1.0 / units::kFeetPerMile) * units::kKilometresPerMile * kMapUnitsPerMetre * 1000.0));
}

std::int32_t GetNearbyCrossStreetFeatures(RmfReader* reader, TiPoint point, std::int32_t startFeet,
                                          std::int32_t largestFeet, std::int32_t limit,
                                          std::vector<RmfFeatureRef>* list, const char* classes, bool* failed) {
  // The list is emptied first, so a missing reader, a failed search or no find all return an empty
  // list.
  list->clear();
  if (reader == nullptr) return 0;
  // The class filter is state kept in the reader, so it governs every search of the loop below.
  SetStreetClassQuery(reader, classes);
  const std::int32_t capacity = std::min(limit, kNearFeaturesLimit);
  // A start of zero or less becomes 1. Example: start 2 and largest 15840 try 2, 4, 8, ..., 8192
  // feet, at most 13 searches; at 8192, which is past 7920, the loop stops.
  for (std::int32_t r = startFeet > 0 ? startFeet : 1; r <= largestFeet; r *= 2) {
    const std::int32_t n = FeaturesNear(reader, point, NearSearchRadius(r), -1, -1, capacity, list, failed);
    // The first radius that finds anything gives the answer; a failed search returns 0 here, so
    // the loop widens on with `failed` already set.
    if (n > 0) return n;
    // Comparing with half the largest before doubling keeps the doubled radius within
    // `largestFeet`, so r never has to grow past the int range.
    if (r > largestFeet / 2) break;  // the next radius is past the largest (and no overflow)
  }
  return 0;
}

std::int32_t CMap::GetFeaturesInHeading(TiPoint point, std::int32_t startFeet, std::int32_t heading,
                                        std::int32_t limit, std::vector<RmfFeatureRef>* list, const char* classes,
                                        bool* failed) {
  list->clear();
  RmfReader* reader = m_Rdr.get();
  if (reader == nullptr) return 0;
  // A negative heading goes straight to the search without a heading at the end.
  if (heading >= 0) {
    SetStreetClassQuery(reader, classes);
    const std::int32_t ahead = MapAngleOfBearing(heading);
    // Behind is the opposite bearing, e.g. heading 30 gives 210, so a street drawn either way
    // along the heading is found.
    const std::int32_t behind = MapAngleOfBearing((heading + 180) % 360);
    // Each direction asks for at most 7 features and never more than `limit`.
    const std::int32_t each = std::min(kHeadingFeaturesEachWay, limit);
    // The radius starts at 2 feet (about 0.61 m) for a start of 2 and doubles while within 91.44
    // m, giving eight radii, the last about 78 m.
    for (double d = (startFeet > 0 ? startFeet : 1) * units::kMetresPerFoot; d <= kHeadingSearchLargestMetres; d *= 2) {
      const auto radius = static_cast<std::int32_t>(std::lround(d * kMapUnitsPerMetre));
      std::vector<RmfFeatureRef> behindList;
      // Ahead features go straight into `list` and behind ones into their own list, so every ahead
      // feature ends up before every behind one.
      const std::int32_t a = FeaturesNear(reader, point, radius, ahead, kHeadingTolerance, each, list, failed);
      const std::int32_t b = FeaturesNear(reader, point, radius, behind, kHeadingTolerance, each, &behindList, failed);
      if (a + b > 0) {
        list->insert(list->end(), behindList.begin(), behindList.end());
        // Example: limit 10 with 7 ahead and 7 behind keeps the 7 ahead and the first 3 behind,
        // since the cut drops from the end.
        if (static_cast<std::int32_t>(list->size()) > limit) list->resize(static_cast<std::size_t>(limit));
        return static_cast<std::int32_t>(list->size());
      }
    }
  }
  // Reached without a heading or when no heading radius found anything; this search widens up to
  // three miles.
  return GetNearbyCrossStreetFeatures(reader, point, startFeet, kNearSearchLargestFeet, limit, list, classes, failed);
}

// ---- the near-street cache ---------------------------------------------------------------

std::uint64_t CMap::RouteProfileTag() const {
  // A tag counts only while the reader's profile counter still equals the one noted with it; once
  // the counter moves, 0 is returned and the heading caches are bypassed.
  if (m_RouteProfileTag == 0 || m_Rdr == nullptr) return 0;
  return RmfProfileGetCounter(m_Rdr.get()) == m_RouteProfileCounter ? m_RouteProfileTag : 0;
}

void CMap::NoteRouteProfile(std::uint64_t tag) {
  // Without a reader both are 0, so RouteProfileTag reports no tag.
  m_RouteProfileTag = m_Rdr != nullptr ? tag : 0;
  m_RouteProfileCounter = m_Rdr != nullptr ? RmfProfileGetCounter(m_Rdr.get()) : 0;
}

void CMap::LimitMapCaches(std::size_t bytes) noexcept {
  // The shares add up to 16 sixteenths: 6 for attributes, 4 for names and 1 for each of six
  // caches. E.g. 1,600,000 bytes gives 600,000, 400,000 and 100,000 each; the remainder of
  // bytes/16 is not handed out.
  const std::size_t sixteenth = bytes / 16;
  m_FeatureAttributes.SetByteLimit(6 * sixteenth);
  m_StreetNames.SetByteLimit(4 * sixteenth);
  m_NearFeatures.SetByteLimit(sixteenth);
  m_Intersections.SetByteLimit(sixteenth);
  m_StepStreets.SetByteLimit(sixteenth);
  m_StepLanes.SetByteLimit(sixteenth);
  m_StreetChanges.SetByteLimit(sixteenth);
  m_ResourceStrings.SetByteLimit(sixteenth);
}

void CMap::DropMapCaches() noexcept {
  // The resource string cache is only limited above and is not cleared here.
  m_NearFeatures.Clear();
  m_FeatureAttributes.Clear();
  m_Intersections.Clear();
  m_StreetNames.Clear();
  m_StepStreets.Clear();
  m_StepLanes.Clear();
  m_StreetChanges.Clear();
  // With the tag zeroed, heading lookups skip the caches until NoteRouteProfile is called again.
  m_RouteProfileTag = 0;
  m_RouteProfileCounter = 0;
}

std::int32_t CMap::CachedNearbyFeatures(TiPoint point, std::int32_t startFeet, std::int32_t largestFeet,
                                        std::int32_t limit, std::vector<RmfFeatureRef>* list, const char* classes,
                                        bool* failed) {
  bool searchFailed = false;
  // didFail refers to the caller's flag when one is given and to a local otherwise, so the code
  // below sets one flag either way.
  bool& didFail = failed != nullptr ? *failed : searchFailed;
  didFail = false;
  if (m_Rdr == nullptr) {
    list->clear();
    didFail = true;
    return 0;
  }
  // A null class text and "" make the same key; heading -1 and profile 0 mark a search without a
  // heading.
  const NearFeatureKey key{point.x, point.y, startFeet, largestFeet, -1, limit, 0, classes != nullptr ? classes : ""};
  if (const std::vector<RmfFeatureRef>* kept = m_NearFeatures.Find(key)) {
    *list = *kept;
    return static_cast<std::int32_t>(list->size());
  }
  const std::int32_t n =
      GetNearbyCrossStreetFeatures(m_Rdr.get(), point, startFeet, largestFeet, limit, list, classes, &didFail);
  // Only searches that did not fail are kept, so a failure is retried on the next call, while an
  // empty but successful result is kept.
  if (!didFail) m_NearFeatures.Keep(key, *list);
  return n;
}

std::int32_t CMap::CachedFeaturesInHeading(TiPoint point, std::int32_t startFeet, std::int32_t heading,
                                           std::int32_t limit, std::vector<RmfFeatureRef>* list, const char* classes,
                                           bool* failed) {
  bool searchFailed = false;
  bool& didFail = failed != nullptr ? *failed : searchFailed;
  didFail = false;
  if (m_Rdr == nullptr) {
    list->clear();
    didFail = true;
    return 0;
  }
  // Without a heading the search does not ask the profile.
  const std::uint64_t profile = heading >= 0 ? RouteProfileTag() : 0;
  // With a heading but no valid profile tag the result cannot be keyed by profile, so the search
  // runs and nothing is looked up or kept.
  if (heading >= 0 && profile == 0) {
    return GetFeaturesInHeading(point, startFeet, heading, limit, list, classes, &didFail);
  }
  // Without a heading this key equals CachedNearbyFeatures' key for the same point, start, limit
  // and classes with the three-mile largest radius, and both run the same widening search, so they
  // share entries.
  const NearFeatureKey key{point.x, point.y, startFeet, kNearSearchLargestFeet, heading >= 0 ? heading : -1,
                           limit, profile, classes != nullptr ? classes : ""};
  if (const std::vector<RmfFeatureRef>* kept = m_NearFeatures.Find(key)) {
    *list = *kept;
    return static_cast<std::int32_t>(list->size());
  }
  const std::int32_t n = GetFeaturesInHeading(point, startFeet, heading, limit, list, classes, &didFail);
  if (!didFail) m_NearFeatures.Keep(key, *list);
  return n;
}

RmfFeatureRef CMap::StepStreetInHeading(TiPoint point, std::int32_t heading) {
  // The near search asks the routing profile: without a tag for it nothing is kept.
  const std::uint64_t profile = RouteProfileTag();
  // The street-detail flag is part of the key, so results found with and without detail are kept
  // apart.
  const StepPointKey key{point, heading, profile, m_bStreetDetailed != 0};
  if (profile != 0) {
    if (const RmfFeatureRef* kept = m_StepStreets.Find(key)) return *kept;
  }
  std::vector<RmfFeatureRef> ahead;
  bool failed = false;
  RmfFeatureRef found{};
  // Searches from 2 feet for classes "567" through the heading cache; a failed search leaves
  // `found` all zero.
  if (CachedFeaturesInHeading(point, 2, heading, kNearFeaturesLimit, &ahead, "567", &failed) >= 1) {
    found = ChooseBestFeature(point, heading, ahead);
  }
  // An all-zero result is kept as well, so a point with no street nearby is answered from the
  // cache next time.
  if (profile != 0 && !failed) m_StepStreets.Keep(key, found);
  return found;
}

RmfFeatureRef CMap::ChooseBestFeature(TiPoint point, std::int32_t heading, const std::vector<RmfFeatureRef>& list) {
  // The ramp word, from the language library when first needed.
  std::optional<std::u16string> rampName;
  // These point into `list`, which is not changed here, so they stay valid until the return.
  const RmfFeatureRef* bestAligned = nullptr;
  std::int32_t bestAlignedFeet = 0;
  std::int32_t bestAlignedAngle = 0;
  const RmfFeatureRef* nearest = nullptr;
  std::int32_t nearestFeet = 0;
  // One point buffer is reused for every candidate.
  std::vector<TiPoint> points(kMaxFeaturePoints);
  for (const RmfFeatureRef& candidate : list) {
    const std::int32_t n = GetFeaturePointsCapped(m_Rdr.get(), candidate, points.data());
    // Each pair of consecutive points is one segment; a feature with fewer than two points gives
    // none.
    for (std::int32_t i = 1; i < n; ++i) {
      const TiPoint a = points[static_cast<std::size_t>(i - 1)];
      const TiPoint b = points[static_cast<std::size_t>(i)];
      std::int32_t orientation = BearingBetweenMapPoints(a.x, a.y, b.x, b.y);
      bool aligned = heading == -1;
      if (!aligned) {
        // Example: heading 90 and segment bearing 260 fail against tolerance 45; the reverse, 80,
        // is then compared and counts as aligned, with an angle of 10.
        aligned = AreHeadingAndOrientationSimilar(heading, orientation, 45);
        if (!aligned) {
          // A segment drawn the other way runs with the heading too.
          orientation = (orientation + 180) % 360;
          aligned = AreHeadingAndOrientationSimilar(heading, orientation, 45);
        }
      }
      const std::int32_t d = std::abs(DistanceFeetToSegment(point, a, b));
      // A segment through the point whose orientation equals the heading exactly ends the choice
      // at once, unless the feature's street name is the ramp word.
      if (d == 0 && orientation == heading) {
        // The ramp word is loaded at most once per call, and only when such a segment turns up.
        if (!rampName) rampName = LoadResourceString(kStringRampName);
        if (GetFeatureAttribute(*this, candidate, kAttributeStreetName, true) != *rampName) return candidate;
      }
      if (aligned) {
        const std::int32_t angle = AngleDifference(heading, orientation);
        // The smaller distance wins; at equal distance the smaller angle to the heading wins;
        // among full ties the first stays.
        if (bestAligned == nullptr || d < bestAlignedFeet || (d == bestAlignedFeet && angle < bestAlignedAngle)) {
          bestAligned = &candidate;
          bestAlignedFeet = d;
          bestAlignedAngle = angle;
        }
      }
      // At equal distance an aligned segment replaces the current nearest, so ties lean towards
      // aligned segments.
      if (nearest == nullptr || d < nearestFeet || (d == nearestFeet && aligned)) {
        nearest = &candidate;
        nearestFeet = d;
      }
    }
  }
  // Any aligned segment beats a nearer one that is not aligned.
  if (bestAligned != nullptr) return *bestAligned;
  if (nearest != nullptr) return *nearest;
  return RmfFeatureRef{};
}

RmfFeatureRef CMap::GetNearestFeature(TiPoint point, std::int32_t heading, const char* classes) {
  std::vector<RmfFeatureRef> list;
  // With a heading the widening starts at 200 feet, without one at 2 feet; the search itself has
  // no heading, which only steers ChooseBestFeature.
  const std::int32_t start = heading != -1 ? 200 : 2;
  if (CachedNearbyFeatures(point, start, kNearSearchLargestFeet, kNearFeaturesLimit, &list, classes) < 1) {
    return RmfFeatureRef{};
  }
  return ChooseBestFeature(point, heading, list);
}

RmfFeatureRef CMap::GetNearestFeatureInHeading(TiPoint point, std::int32_t heading, const char* classes) {
  if (heading == -1) return GetNearestFeature(point, -1, classes);
  std::vector<RmfFeatureRef> list;
  // This path is not cached, unlike GetNearestFeature.
  if (GetFeaturesInHeading(point, 2, heading, kNearFeaturesLimit, &list, classes) < 1) return RmfFeatureRef{};
  return ChooseBestFeature(point, heading, list);
}

RmfFeatureRef GetNearestFeatureInOurOrientationNavigable(CMap& map, TiPoint point, std::int32_t heading,
                                                         const char* classes) {
  // The nearest of all always uses classes "567", whatever `classes` says.
  const RmfFeatureRef nearest = map.GetNearestFeature(point, -1, "567");
  const RmfFeatureRef inHeading = map.GetNearestFeatureInHeading(point, heading, classes);
  if (IsNullFeatureRef(inHeading) || AreFeatureRefsEqual(inHeading, nearest)) return nearest;
  if (IsNullFeatureRef(nearest)) return inHeading;
  RmfReader* reader = map.m_Rdr.get();
  const DegreePoint p = MapUnitsToDegrees(point.x, point.y);
  const double dA = FeetToFirstSegmentLine(reader, nearest, p);
  const double dB = FeetToFirstSegmentLine(reader, inHeading, p);
  // When either distance is -1 neither test runs and the feature in the heading stands.
  if (dA >= 0 && dB >= 0) {
    if (dA < dB && GetFeatureAttribute(map, nearest, kAttributeStreetName, false) ==
                       GetFeatureAttribute(map, inHeading, kAttributeStreetName, false)) {
      return nearest;
    }
    // Example: dA 30 and dB 120 give 120 > 100 and 120 > 60, so the nearest wins; dA 30 and dB 50
    // keep the one in the heading.
    if (dB > 100 && dB > 2 * dA) return nearest;
  }
  return inHeading;
}

// ---- text pieces ---------------------------------------------------------------------

std::u16string CMap::GetStreetAddressText(const RmfFeatureRef& street, TiPoint point, std::int32_t heading) {
  // Features that IsFeatureR or IsFeatureW accept get no number text.
  if (IsNullFeatureRef(street) || IsFeatureR(street) || IsFeatureW(street)) return {};
  // The number at a position is the same whichever way the user faces: the
  // heading only chose the street. The ranges are read along the street's
  // own way (no heading: the first range on the right), and the side is that
  // of the point from the street's own way, so the search's reference, which
  // runs the way the user faces, is turned back to the stored way first.
  static_cast<void>(heading);
  RmfReader* reader = m_Rdr.get();
  RmfFeatureRef stored = street;
  // If the reversal does not return exactly 1, the original reference is used as the stored way.
  if (street.fromVertex > street.toVertex && RmfFeatureRefReverse(reader, street, &stored) != 1) stored = street;
  const StreetSegmentNumbers numbers = GetHouseNumbersAlongStreet(m_MapContext, stored, point, -1);
  // The side is told by the segment of the street nearest to the point.
  const RmfFeatureRef segment = NearestPiece(reader, stored, point);
  const SelectedRange range = SelectRangeForSide(m_MapContext, stored, numbers.rightFrom, numbers.rightTo,
                                                 numbers.leftFrom, numbers.leftTo, numbers.mixed, segment, point);
  // No number on either end of the chosen range gives no text.
  if (range.from <= 0 && range.to <= 0) return {};
  return InterpolateHouseNumberText(point, numbers.first, numbers.last, range.from, range.to, range.mixed);
}

std::u16string CMap::GetLocalityName(const RmfFeatureRef& feature, bool withLabel) {
  if (IsNullFeatureRef(feature)) return {};
  // The label follows after a space only when asked for and when its language string is not empty.
  const auto labelled = [&](std::u16string name, unsigned label) {
    const std::u16string text = withLabel ? LoadResourceString(label) : std::u16string();
    if (!text.empty()) name += u' ' + text;
    return name;
  };
  // The order is the city as it is, then the borough and the county with their labels, then the
  // locality without one; the first that is not empty wins.
  if (std::u16string city = GetFeatureAttribute(*this, feature, kAttributeCity, false); !city.empty()) return city;
  if (std::u16string borough = GetFeatureAttribute(*this, feature, kAttributeBorough, false); !borough.empty()) {
    return labelled(std::move(borough), kStringBorough);
  }
  if (std::u16string county = GetFeatureAttribute(*this, feature, kAttributeCounty, false); !county.empty()) {
    return labelled(std::move(county), kStringCounty);
  }
  return GetFeatureAttribute(*this, feature, kAttributeLocality, false);
}

std::u16string CMap::GetCityNearPoint(TiPoint point) {
  std::vector<RmfFeatureRef> list;
  // A failed search gives an empty list and so no name; otherwise the first feature, in the
  // reader's order, with a locality name gives it.
  GetNearbyCrossStreetFeatures(m_Rdr.get(), point, 2, kNearSearchLargestFeet, kNearFeaturesLimit, &list, "567");
  for (const RmfFeatureRef& feature : list) {
    std::u16string name = GetLocalityName(feature, true);
    if (!name.empty()) return name;
  }
  return {};
}

std::u16string CMap::GetCityText(const RmfFeatureRef& area, TiPoint point, bool withArea, bool boroughRule) {
  const std::u16string country = GetFeatureAttribute(*this, area, kAttributeCountryCode, false);
  const bool britain = country == u"GBR";
  // This layout is used when `boroughRule` is false and the code is exactly "GBR" or starts with
  // "AUS"; county is added only for "GBR".
  if (!boroughRule && (britain || country.starts_with(u"AUS"))) {
    std::u16string text = GetClassName(area, 0);
    const std::u16string locality = GetFeatureAttribute(*this, area, kAttributeLocality, false);
    if (!locality.empty() && !ContainsText(text, locality)) AddPart(text, locality);
    const std::u16string name = GetLocalityName(area, withArea);
    // The locality name is added unless it equals both the locality and class name 0, or the text
    // already contains it.
    if (!name.empty() && (name != locality || name != GetClassName(area, 0)) && !ContainsText(text, name)) {
      AddPart(text, name);
    }
    if (britain) {
      const std::u16string county = GetFeatureAttribute(*this, area, kAttributeCounty, false);
      if (!county.empty() && !ContainsText(text, county)) AddPart(text, county);
    }
    return text;
  }
  std::u16string city = GetLocalityName(area, withArea);
  // An area feature without a locality name falls back to the first nearby feature that has one.
  if (city.empty()) city = GetCityNearPoint(point);
  if (!withArea) return city;
  const std::u16string areaText = GetAreaText(point);
  // The city is dropped when the area text already contains it, e.g. city "X" and area "Y, X" give
  // "Y, X" rather than "X, Y, X".
  if (!city.empty() && ContainsText(areaText, city)) city.clear();
  if (!areaText.empty()) AddPart(city, areaText);
  return city;
}

std::u16string CMap::GetAreaText(TiPoint point) {
  const RmfFeatureRef area = GetNearestFeature(point, -1, "2345");
  if (IsNullFeatureRef(area)) return {};
  const std::u16string locality = GetLocalityName(area, false);
  std::u16string text;
  // Class names are joined in the order 0, 2, 3, 1, 4; empty ones are skipped, and class 0 is
  // skipped when it repeats the locality name.
  for (const int n : {0, 2, 3, 1, 4}) {
    const std::u16string name = GetClassName(area, n);
    if (name.empty() || (n == 0 && name == locality)) continue;
    AddPart(text, name);
  }
  return text;
}

namespace {

// Attribute `number` of the feature, else of the first feature near the
// point that has it.
std::u16string AttributeHereOrNear(CMap& map, const RmfFeatureRef& feature, TiPoint point, int number) {
  std::u16string text = IsNullFeatureRef(feature) ? std::u16string() : GetFeatureAttribute(map, feature, number, false);
  if (!text.empty()) return text;
  std::vector<RmfFeatureRef> list;
  // A failed search gives an empty list, and then the empty text below.
  GetNearbyCrossStreetFeatures(map.m_Rdr.get(), point, 2, kNearSearchLargestFeet, kNearFeaturesLimit, &list, "567");
  for (const RmfFeatureRef& near : list) {
    text = GetFeatureAttribute(map, near, number, false);
    if (!text.empty()) return text;
  }
  return {};
}

}  // namespace

std::u16string CMap::GetStateText(const RmfFeatureRef& area, TiPoint point, bool expanded) {
  const std::u16string state = AttributeHereOrNear(*this, area, point, kAttributeState);
  // Only a state that is not empty is expanded.
  return expanded && !state.empty() ? ExpandStateName(state) : state;
}

std::u16string CMap::GetCountryText(const RmfFeatureRef& area, TiPoint point) {
  // An area feature without a country code takes that of the features near
  // the point, as the state and the postal code do.
  const std::u16string code = AttributeHereOrNear(*this, area, point, kAttributeCountryCode);
  // An empty code stays empty rather than being expanded.
  return code.empty() ? code : ExpandCountryName(code);
}

std::u16string CMap::GetZipcodeText(const RmfFeatureRef& area, TiPoint point) {
  return AttributeHereOrNear(*this, area, point, kAttributePostcode);
}

std::int16_t CMap::GetNumberOfLanes(TiPoint point, std::int32_t heading) {
  std::vector<RmfFeatureRef> list;
  // The heading search puts features ahead first, so the front is one found ahead when there is
  // any; heading -1 uses the search without a heading.
  if (GetFeaturesInHeading(point, 2, heading, kNearFeaturesLimit, &list, "567") < 1) return 0;
  constexpr int kAttributeLanes = 5;
  const std::u16string lanes = GetFeatureAttribute(*this, list.front(), kAttributeLanes, false);
  // The converter writes the count of lanes as one digit.
  if (lanes.size() != 1 || lanes[0] < u'0' || lanes[0] > u'9') return 0;
  // Example: "3" gives 3, while "12" or "" gives 0 by the test above.
  return static_cast<std::int16_t>(lanes[0] - u'0');
}

std::u16string CMap::GetNumberOfLanesText(TiPoint point, std::int32_t heading) {
  const std::int16_t lanes = GetNumberOfLanes(point, heading);
  // Zero means both unknown and none, and gives empty text, so "0" is never returned.
  if (lanes == 0) return {};
  std::u16string text;
  // The ASCII digits are widened one by one into UTF-16.
  for (const char c : std::to_string(lanes)) text += static_cast<char16_t>(c);
  return text;
}

std::u16string CMap::GetRouteLocationText(TiPoint point) {
  std::vector<RmfFeatureRef> list;
  // Classes "4567" include the category 4 roads; a failed search gives an empty list and empty
  // text.
  GetNearbyCrossStreetFeatures(m_Rdr.get(), point, 2, kNearSearchLargestFeet, kNearFeaturesLimit, &list, "4567");
  return JoinStreetNames(list, u"", true, false, true);
}

std::u16string CMap::JoinStreetNames(const std::vector<RmfFeatureRef>& features, std::u16string_view currentName,
                                     bool stripped, bool expanded, bool rampFlag) {
  const std::u16string andWord = LoadResourceString(kStringAnd);
  std::u16string text;
  for (const RmfFeatureRef& feature : features) {
    std::u16string name = GetFeatureAttribute(*this, feature, kAttributeStreetName, rampFlag);
    // Stripping wins when both stripped and expanded are asked for.
    if (stripped) {
      name = StripStreetName(name);
    } else if (expanded) {
      name = ExpandStreetName(name);
    }
    // Empty names, the current street and names ContainsText finds in the text so far are left
    // out.
    if (name.empty() || name == currentName || ContainsText(text, name)) continue;
    if (!text.empty()) {
      text += u", ";
      // Example: "Main St" and "Oak Ave" with the and word "and" give "Main St, and Oak Ave"; with
      // an empty and word, "Main St, Oak Ave".
      if (!andWord.empty()) text += andWord + u' ';
    }
    text += name;
  }
  return text;
}

// ---- the intersection ahead -------------------------------------------------------------

TiPoint CMap::GetNextIntersectionPoint(double latitude, double longitude, std::int32_t heading) {
  const NextIntersectionCache& cached = m_NextIntersectionCache;
  // The cache answers only an exact repeat of latitude, longitude and heading.
  if (latitude == cached.latitude && longitude == cached.longitude && heading == cached.heading) {
    return TiPoint{cached.x, cached.y};
  }
  const TiPoint none{0x7FFFFFFF, 0x7FFFFFFF};
  const TiPoint point = DegreesToMapUnits(latitude, longitude);
  const RmfFeatureRef street = GetNearestFeatureInOurOrientationNavigable(*this, point, heading, "4567");
  // Results of "none" are not cached, so they are searched again on every call.
  if (IsNullFeatureRef(street)) return none;
  std::int32_t searchHeading = heading;
  // The call may change searchHeading; the value is not used here.
  const TiPoint found = FindBestIntersection(*this, point, u"", street, &searchHeading, false, false);
  if (TiSamePoint(found, none)) return none;
  // The street kept here is read by FindNearestIntersection and GetIntersectionNameText right
  // after they call this method.
  m_NextIntersectionCache = NextIntersectionCache{latitude, longitude, heading, street, found.x, found.y};
  return found;
}

std::int32_t CMap::FindNearestIntersection(double latitude, double longitude, std::int32_t heading, int mode) {
  const TiPoint at = GetNextIntersectionPoint(latitude, longitude, heading);
  if (at.x == 0x7FFFFFFF && at.y == 0x7FFFFFFF) return -1;
  std::vector<RmfFeatureRef> list;
  const std::int32_t found =
      GetNearbyCrossStreetFeatures(m_Rdr.get(), at, 2, kNearSearchLargestFeet, kNearFeaturesLimit, &list, "4567");
  if (found < 1) return -1;
  // Depends on the call above having stored the street for these same arguments, since it returned
  // a point and not "none".
  const std::u16string currentName =
      GetFeatureAttribute(*this, m_NextIntersectionCache.street, kAttributeStreetName, false);
  const TiPoint position = DegreesToMapUnits(latitude, longitude);
  std::int32_t nearest = -1;
  std::int32_t bearing = -1;
  TiPoint points[kMaxFeaturePoints];
  for (const RmfFeatureRef& feature : list) {
    const std::int32_t n = GetFeaturePointsCapped(m_Rdr.get(), feature, points);
    if (n < 2) continue;
    if (GetFeatureAttribute(*this, feature, kAttributeStreetName, false) == currentName) continue;
    const TiPoint first = points[0];
    const TiPoint last = points[n - 1];
    // Only features that start or end near the intersection point count.
    if (!AreMapPointsNear(first.x, first.y, at.x, at.y) && !AreMapPointsNear(last.x, last.y, at.x, at.y)) continue;
    // The distance is from the user's position to the line between the feature's ends, ignoring
    // its inner points.
    const std::int32_t d = DistanceFeetToSegment(position, first, last);
    // The smallest distance wins, and the bearing is taken from that same feature.
    if (nearest == -1 || d < nearest) {
      nearest = d;
      bearing = BearingToSegment(position, first, last);
    }
  }
  // Any other mode does the whole search and still returns -1.
  if (mode == 1) return nearest;
  if (mode == 2) return bearing;
  return -1;
}

std::u16string CMap::GetIntersectionNameText(double latitude, double longitude, std::int32_t heading, bool stripped,
                                             bool expanded) {
  const TiPoint at = GetNextIntersectionPoint(latitude, longitude, heading);
  if (at.x == 0x7FFFFFFF && at.y == 0x7FFFFFFF) return {};
  std::vector<RmfFeatureRef> list;
  GetNearbyCrossStreetFeatures(m_Rdr.get(), at, 2, kNearSearchLargestFeet, kNearFeaturesLimit, &list, "4567");
  // The current street's name in the form the names are compared in.
  std::u16string currentName = GetFeatureAttribute(*this, m_NextIntersectionCache.street, kAttributeStreetName, false);
  if (stripped) {
    currentName = StripStreetName(currentName);
  } else if (expanded) {
    currentName = ExpandStreetName(currentName);
  }
  // The ramp flag is off here, unlike GetRouteLocationText, which passes it on.
  return JoinStreetNames(list, currentName, stripped, expanded, false);
}

std::u16string CMap::GetIntersectionDistanceText(double latitude, double longitude, std::int32_t heading) {
  const std::int32_t feet = FindNearestIntersection(latitude, longitude, heading, 1);
  if (feet == -1) return {};
  // The distance in feet from mode 1, written in decimal digits.
  return platform::FormatW(u"%lu", {static_cast<unsigned long>(feet)});
}

std::u16string CMap::GetIntersectionHeadingText(double latitude, double longitude, std::int32_t heading) {
  const std::int32_t degrees = FindNearestIntersection(latitude, longitude, heading, 2);
  if (degrees == -1) return {};
  // The bearing from mode 2, written as a signed decimal number.
  return platform::FormatW(u"%d", {degrees});
}
