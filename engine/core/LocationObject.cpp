/*
 * Implements the location object: a position kept as signed decimal degrees with a name and a
 * description, plus getters and setters for hemispheres and degree, minute and second parts. It
 * also works out the distance, bearing and spoken sentences about another location. Degrees are
 * converted to radians and passed to the great-circle functions, and distances become whole feet
 * or metres according to the system units held by the engine's Utility. Each method that compares
 * with another location first reads that location's position, and treats (0, 0) on either side as
 * no position. Text methods do their work inside com::Guarded and pick a resource string or
 * description template from the Utility.
 */
#include "engine/core/LocationObject.h"

#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "engine/core/GreatCircle.h"
#include "engine/core/Utility.h"
#include "platform/com/guard.h"
#include "platform/com/accessors.h"

using com::Flag;
using com::TextIn;
using com::TextOut;
using com::ValueOut;

namespace vov {

// One nonzero coordinate is enough, so a point on the equator or the prime meridian, such as (0,
// 10), is valid; a NaN coordinate also compares unequal to 0.0 and so counts as valid.
bool IsValidPosition(double latitude, double longitude) { return latitude != 0.0 || longitude != 0.0; }

LONG DistanceInUnits(double nmi, Units units) {
  // Every unit other than Metric gets feet, not just Imperial.
  const double distance = nmi * (units == Metric ? kMetresPerNm : kFeetPerNm);
  // Half the earth's circumference is about 65.6 million feet, so only a
  // position that is not a number gets here out of range.
  if (!(distance >= 0.0 && distance <= std::numeric_limits<LONG>::max())) return -1;
  // The cast truncates towards zero, so 0.9 of a unit becomes 0, which GetBearingDegrees takes to
  // mean the same place.
  return static_cast<LONG>(distance);
}


// Reports failure by throwing rather than by returning a code, so a caller gets either an owned
// object or an exception; the results of the two set calls are not checked.
std::unique_ptr<ILocationObject, com::Releaser> NewLocationAt(double latitude, double longitude) {
  ILocationObject* made = nullptr;
  if (FAILED(CLocationObject::CreateInstance(&made))) throw std::bad_alloc();
  made->SetLatitude(latitude);
  made->SetLongitude(longitude);
  // Ownership passes to the caller through the unique_ptr, with com::Releaser as its deleter.
  return std::unique_ptr<ILocationObject, com::Releaser>(made);
}

}  // namespace vov

namespace {

// The distance units of the system settings the engine holds; before the
// engine has made its Utility, the default units (Imperial).
Units DistanceUnits() {
  Units units = Imperial;
  if (const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing(); utility != nullptr) {
    // The result of GetUnits is discarded, so `units` keeps whatever value it holds after the
    // call, Imperial if the call did not write it.
    static_cast<void>(utility->SystemSettings().GetUnits(&units));
  }
  return units;
}

// Truncation towards zero into a 16-bit result. Degrees from a latitude or
// longitude always fit; a value stored from elsewhere saturates (NaN gives 0)
// rather than overflowing.
SHORT TruncateToShort(double value) {
  if (std::isnan(value)) return 0;
  // The limits are checked before the cast because converting an out-of-range double to SHORT is
  // undefined behaviour; for example, 40000.0 gives 32767.
  if (value >= std::numeric_limits<SHORT>::max()) return std::numeric_limits<SHORT>::max();
  if (value <= std::numeric_limits<SHORT>::min()) return std::numeric_limits<SHORT>::min();
  // The cast truncates towards zero: -12.7 gives -12.
  return static_cast<SHORT>(value);
}

// Degrees, minutes and seconds of the absolute value of a coordinate; the sign
// is the hemisphere's business. Seconds keep their fraction.
SHORT WholeDegrees(double coordinate) { return TruncateToShort(std::fabs(coordinate)); }
// Example: 51.5125 has fraction 0.5125, times 60 gives 30.75 minutes; WholeMinutes then gives 30,
// and SecondsOf gives 0.75 x 60, about 45 seconds.
double MinutesOf(double coordinate) {
  const double magnitude = std::fabs(coordinate);
  return (magnitude - std::trunc(magnitude)) * 60.0;
}
SHORT WholeMinutes(double coordinate) { return TruncateToShort(MinutesOf(coordinate)); }
double SecondsOf(double coordinate) {
  const double minutes = MinutesOf(coordinate);
  return (minutes - std::trunc(minutes)) * 60.0;
}
// Example: 51, 30, 45.0 gives 51 + 0.5 + 0.0125 = 51.5125.
double FromDegreesMinutesSeconds(SHORT deg, SHORT min, double sec) { return deg + min / 60.0 + sec / 3600.0; }

// Makes the sign of a coordinate agree with a hemisphere: `negative` says the
// hemisphere counts negative (south, west). Zero stays zero.
HRESULT ApplyHemisphere(double& coordinate, INT hemisphere, INT positive, INT negative) {
  // A value equal to neither of the two given constants is refused, and the coordinate is left
  // unchanged.
  if (hemisphere != positive && hemisphere != negative) return E_INVALIDARG;
  const bool wantNegative = hemisphere == negative;
  // The sign flips only when it disagrees with the hemisphere, so setting the same hemisphere
  // twice changes nothing.
  if (wantNegative ? coordinate > 0.0 : coordinate < 0.0) coordinate = -coordinate;
  return S_OK;
}

}  // namespace

// ---- CLocationObject ----------------------------------------------------------------

// Zero reports South and West: only a strictly positive coordinate is North or East.
HRESULT CLocationObject::GetLatitudeHemisphere(LatitudeHemisphere* pVal) {
  return ValueOut(pVal, m_dLatitude > 0.0 ? North : South);
}
HRESULT CLocationObject::SetLatitudeHemisphere(LatitudeHemisphere newVal) {
  return ApplyHemisphere(m_dLatitude, newVal, North, South);
}
HRESULT CLocationObject::GetLongitudeHemisphere(LongitudeHemisphere* pVal) {
  return ValueOut(pVal, m_dLongitude > 0.0 ? East : West);
}
HRESULT CLocationObject::SetLongitudeHemisphere(LongitudeHemisphere newVal) {
  return ApplyHemisphere(m_dLongitude, newVal, East, West);
}
// Degrees and minutes come from the magnitude, so the sign can only be recovered through the
// hemisphere getters.
HRESULT CLocationObject::GetLatitudeDegrees(SHORT* pVal) { return ValueOut(pVal, WholeDegrees(m_dLatitude)); }
HRESULT CLocationObject::GetLatitudeMinutes(SHORT* pVal) { return ValueOut(pVal, WholeMinutes(m_dLatitude)); }
HRESULT CLocationObject::GetLatitudeSeconds(double* pVal) { return ValueOut(pVal, SecondsOf(m_dLatitude)); }
// The result is north or east of the equator or meridian; the hemisphere is
// set afterwards by its own method.
HRESULT CLocationObject::SetLatitudeDegreesMinutesSeconds(SHORT deg, SHORT min, double sec) {
  // Replaces the whole coordinate and drops any earlier sign, so SetLatitudeHemisphere must be
  // called after this, not before.
  m_dLatitude = FromDegreesMinutesSeconds(deg, min, sec);
  return S_OK;
}
HRESULT CLocationObject::GetLongitudeDegrees(SHORT* pVal) { return ValueOut(pVal, WholeDegrees(m_dLongitude)); }
HRESULT CLocationObject::GetLongitudeMinutes(SHORT* pVal) { return ValueOut(pVal, WholeMinutes(m_dLongitude)); }
HRESULT CLocationObject::GetLongitudeSeconds(double* pVal) { return ValueOut(pVal, SecondsOf(m_dLongitude)); }
HRESULT CLocationObject::SetLongitudeDegreesMinutesSeconds(SHORT deg, SHORT min, double sec) {
  // As with latitude: the sign is lost here, and SetLongitudeHemisphere must follow.
  m_dLongitude = FromDegreesMinutesSeconds(deg, min, sec);
  return S_OK;
}
HRESULT CLocationObject::SetDescription(BSTR newVal) { return TextIn(m_bstrDescription, newVal); }
HRESULT CLocationObject::GetName(BSTR* pVal) { return TextOut(pVal, m_bstrName); }
HRESULT CLocationObject::SetName(BSTR newVal) { return TextIn(m_bstrName, newVal); }
HRESULT CLocationObject::GetDescription(BSTR* pVal) { return TextOut(pVal, m_bstrDescription); }
// Everything is read from the other object before anything here changes, so a
// failed read leaves this location as it was (and copying from itself works).
HRESULT CLocationObject::SetLocation(ILocationObject* other) {
  if (other == nullptr) return E_POINTER;
  BSTR description = nullptr;
  BSTR name = nullptr;
  double latitude = 0.0;
  double longitude = 0.0;
  // Each read runs only if the one before it succeeded, so after the first failure the later
  // locals keep their initial values.
  HRESULT hr = other->GetDescription(&description);
  if (SUCCEEDED(hr)) hr = other->GetName(&name);
  if (SUCCEEDED(hr)) hr = other->GetLatitude(&latitude);
  if (SUCCEEDED(hr)) hr = other->GetLongitude(&longitude);
  com::Bstr ownedDescription;
  com::Bstr ownedName;
  // Both strings go into owners before hr is checked, so a name or description already handed out
  // is freed even when a later read fails.
  ownedDescription.Reset(description);
  ownedName.Reset(name);
  if (FAILED(hr)) return hr;
  // The members are replaced only now, after every read; when copying from itself, the owners
  // already hold the strings read out of this object.
  m_bstrDescription = std::move(ownedDescription);
  m_bstrName = std::move(ownedName);
  m_dLatitude = latitude;
  m_dLongitude = longitude;
  return S_OK;
}
HRESULT CLocationObject::SetLatitude(double newVal) { return com::ValueIn(m_dLatitude, newVal); }
HRESULT CLocationObject::SetLongitude(double newVal) { return com::ValueIn(m_dLongitude, newVal); }
// (0, 0) is the "no position" value. A valid location answers 1 rather than
// VARIANT_TRUE (-1): clients of the type library test for the value 1.
HRESULT CLocationObject::IsValid(VARIANT_BOOL* pVal) {
  return ValueOut(pVal, static_cast<VARIANT_BOOL>(vov::IsValidPosition(m_dLatitude, m_dLongitude) ? 1 : 0));
}
HRESULT CLocationObject::GetLocation(ILocationObject** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // On failure of CreateObject nothing was made, and *pVal stays null.
  CLocationObject* copy = nullptr;
  HRESULT hr = CreateObject(&copy);
  if (FAILED(hr)) return hr;
  // The copy pulls name, description and both coordinates from this object through SetLocation.
  hr = copy->SetLocation(this);
  if (FAILED(hr)) {
    // Drops the only reference to the copy, so a failed copy is freed and *pVal stays null.
    copy->Release();
    return hr;
  }
  *pVal = copy;
  return S_OK;
}
HRESULT CLocationObject::GetLatitude(double* pVal) { return ValueOut(pVal, m_dLatitude); }
HRESULT CLocationObject::GetLongitude(double* pVal) { return ValueOut(pVal, m_dLongitude); }
HRESULT CLocationObject::GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) {
  return SpeakAbout(to, pVal, [&](const vov::Utility& utility, double latitude, double longitude) {
    // The same place answers the no-direction text instead of a bearing.
    if (vov::IsSameLocation(m_dLatitude, m_dLongitude, latitude, longitude)) {
      return utility.LoadResourceString(kTextNoDirection);
    }
    SHORT bearing = -1;
    // GetBearingDegrees reads `to` again; its result is discarded, and bearing keeps -1 when the
    // call returns before writing.
    static_cast<void>(GetBearingDegrees(to, &bearing));
    // Any HeadingType other than HeadingCompass asks for the non-compass form.
    return utility.HeadingDescription(bearing, type == HeadingCompass);
  });
}
HRESULT CLocationObject::GetRelativeHeading(SHORT currentHeading, ILocationObject* to, BSTR* pVal) {
  return SpeakAbout(to, pVal, [&](const vov::Utility& utility, double latitude, double longitude) {
    if (vov::IsSameLocation(m_dLatitude, m_dLongitude, latitude, longitude)) {
      return utility.LoadResourceString(kTextNoDirection);
    }
    SHORT bearing = -1;
    static_cast<void>(GetBearingDegrees(to, &bearing));
    // -1 stands for an unknown current heading, so only the compass point of the bearing is
    // spoken, not a heading relative to the user.
    if (currentHeading == -1) return utility.CompassPointName(bearing);
    return utility.RelativeHeadingDescription(currentHeading, bearing, false);
  });
}
// `to` must not be null; every caller checks it first. The longitude is read only if reading the
// latitude succeeded.
HRESULT CLocationObject::ReadPosition(ILocationObject* to, double* latitude, double* longitude) {
  HRESULT hr = to->GetLatitude(latitude);
  if (SUCCEEDED(hr)) hr = to->GetLongitude(longitude);
  return hr;
}
double CLocationObject::DistanceNmTo(double latitude, double longitude) const {
  // GreatCircleDistanceNm takes radians, so each degree value is converted here.
  return vov::GreatCircleDistanceNm(m_dLatitude * vov::kRadiansPerDegree, m_dLongitude * vov::kRadiansPerDegree,
                                    latitude * vov::kRadiansPerDegree, longitude * vov::kRadiansPerDegree);
}
HRESULT CLocationObject::GetDistance(ILocationObject* to, LONG* pVal) {
  if (to == nullptr || pVal == nullptr) return E_POINTER;
  double latitude = 0.0;
  double longitude = 0.0;
  const HRESULT hr = ReadPosition(to, &latitude, &longitude);
  if (FAILED(hr)) return hr;
  // Either side at (0, 0) gives -1 with S_OK rather than an error, so a caller tells "no position"
  // from a failed read by the value, not the code.
  if (!vov::IsValidPosition(m_dLatitude, m_dLongitude) || !vov::IsValidPosition(latitude, longitude)) {
    *pVal = -1;
    return S_OK;
  }
  *pVal = vov::DistanceInUnits(DistanceNmTo(latitude, longitude), DistanceUnits());
  return S_OK;
}
// No bearing where the distance handed out is 0: two places closer than one
// unit are the same place to the user.
HRESULT CLocationObject::GetBearingDegrees(ILocationObject* to, SHORT* pVal) {
  if (to == nullptr || pVal == nullptr) return E_POINTER;
  double latitude = 0.0;
  double longitude = 0.0;
  const HRESULT hr = ReadPosition(to, &latitude, &longitude);
  if (FAILED(hr)) return hr;
  // The zero test uses the distance as handed out in units: a target 0.9 of a unit away gets -1,
  // so whether it is 0.9 m or 0.9 ft depends on the system units.
  const double nmi = DistanceNmTo(latitude, longitude);
  if (!vov::IsValidPosition(m_dLatitude, m_dLongitude) || !vov::IsValidPosition(latitude, longitude) ||
      vov::DistanceInUnits(nmi, DistanceUnits()) <= 0) {
    *pVal = -1;
    return S_OK;
  }
  // The distance in radians uses kRadiansPerNm, which belongs to the same sphere as the distance,
  // as InitialCourse requires.
  const double course = vov::InitialCourse(m_dLatitude * vov::kRadiansPerDegree, m_dLongitude * vov::kRadiansPerDegree,
                                          latitude * vov::kRadiansPerDegree, longitude * vov::kRadiansPerDegree,
                                          nmi * vov::kRadiansPerNm);
  *pVal = static_cast<SHORT>(vov::WholeDegreeBearing(course));
  return S_OK;
}
HRESULT CLocationObject::GetDistanceDescription(ILocationObject* to, BSTR* pVal) {
  // The latitude and longitude handed in are not used; GetDistance reads `to` again.
  return SpeakAbout(to, pVal, [&](const vov::Utility& utility, double, double) {
    LONG distance = -1;
    // distance stays -1 if GetDistance returns before writing.
    static_cast<void>(GetDistance(to, &distance));
    return utility.DistanceDescription(distance, false);
  });
}
HRESULT CLocationObject::GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to, BSTR* pVal) {
  // The default parts add nothing: no name, description or compass point, and distance before
  // direction.
  return DistanceAndHeadingText(currentHeading, to, SentenceParts{}, pVal);
}
HRESULT CLocationObject::GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                      IDescriptionConfigurationObject* config, BSTR* pVal) {
  SentenceParts parts;
  // The name is always on here; the configuration can only add the other parts.
  parts.name = true;
  if (config != nullptr) {
    VARIANT_BOOL flag = VARIANT_FALSE;
    // A failed getter counts as false, and flag is reset before each call so that a failed call
    // cannot pass on the answer of the previous one.
    HRESULT hr = config->GetIncludeDescriptionDetails(&flag);
    parts.description = SUCCEEDED(hr) && flag != 0;
    flag = VARIANT_FALSE;
    hr = config->GetIncludeCompassDirection(&flag);
    parts.compass = SUCCEEDED(hr) && flag != 0;
    flag = VARIANT_FALSE;
    hr = config->GetDirectionInformationFirst(&flag);
    parts.directionFirst = SUCCEEDED(hr) && flag != 0;
  }
  return DistanceAndHeadingText(currentHeading, to, parts, pVal);
}

template <class Words>
HRESULT CLocationObject::SpeakAbout(ILocationObject* to, BSTR* pVal, Words words) {
  // pVal is cleared before `to` is checked, so even a null `to` leaves the caller's out-parameter
  // null.
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (to == nullptr) return E_POINTER;
  return com::Guarded([&] {
    double latitude = 0.0;
    double longitude = 0.0;
    HRESULT hr = ReadPosition(to, &latitude, &longitude);
    if (FAILED(hr)) return hr;
    // The shared_ptr keeps the Utility alive for as long as `utility` refers to it.
    const std::shared_ptr<vov::Utility> held = vov::Utility::Instance();
    const vov::Utility& utility = *held;
    // Validity is tested before `words` runs, so each lambda only ever sees two valid positions.
    const std::u16string text = !vov::IsValidPosition(m_dLatitude, m_dLongitude) ||
                                        !vov::IsValidPosition(latitude, longitude)
                                    ? utility.LoadResourceString(kTextNoPosition)
                                    : words(utility, latitude, longitude);
    return TextOut(pVal, text);
  });
}

HRESULT CLocationObject::DistanceAndHeadingText(SHORT currentHeading, ILocationObject* to, SentenceParts parts,
                                                BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  if (to == nullptr) return E_POINTER;
  return com::Guarded([&] {
    double latitude = 0.0;
    double longitude = 0.0;
    HRESULT hr = ReadPosition(to, &latitude, &longitude);
    if (FAILED(hr)) return hr;
    const std::shared_ptr<vov::Utility> held = vov::Utility::Instance();
    vov::Utility& utility = *held;
    RelativeHeadingType headingMode = AheadLeft;
    // The result of GetHeadingMode is discarded, and AheadLeft stays if the call does not write.
    static_cast<void>(utility.SystemSettings().GetHeadingMode(&headingMode));
    // With a known heading in the LeftRightDegreesCompass mode, no compass point is appended,
    // whatever the configuration asked for.
    if (currentHeading != -1 && headingMode == LeftRightDegreesCompass) parts.compass = false;

    BSTR rawName = nullptr;
    BSTR rawDescription = nullptr;
    hr = to->GetName(&rawName);
    com::Bstr name;
    // Each string is put into its owner right after its read, before hr is checked, so a partly
    // read result is still freed.
    name.Reset(rawName);
    if (FAILED(hr)) return hr;
    hr = to->GetDescription(&rawDescription);
    com::Bstr description;
    description.Reset(rawDescription);
    if (FAILED(hr)) return hr;
    // Example for the rule below: the name u"City Hall" with the description u"Hall" drops the
    // description, because the name contains it; an empty description is always dropped.
    const std::u16string_view nameText = com::BstrView(name);
    const std::u16string_view descriptionText = com::BstrView(description);
    // The description is told only when it says more than the name.
    parts.description = parts.description && !descriptionText.empty() &&
                        nameText.find(descriptionText) == std::u16string_view::npos;

    const bool here = vov::IsValidPosition(m_dLatitude, m_dLongitude);
    const bool there = vov::IsValidPosition(latitude, longitude);
    std::u16string text;
    if (here && there) {
      // The record supplies the distance and bearing that both the template and the arrival test
      // use.
      const vov::DistanceHeadingRecord record = utility.NewDistanceHeadingRecord(this, to, currentHeading);
      // Within the arrival threshold, the "here" texts replace distance and direction.
      const bool arrived = utility.IsWithinArrivedNearThreshold(record.distance);
      UINT id = 0;
      // Example: with a description and a name, not arrived and directionFirst set, the text is
      // kTextNameDescriptionDirectionFirst; with a description but an empty name, the nameless
      // texts are used.
      if (parts.description) {
        id = nameText.empty() ? (arrived ? kTextHere : kTextDistanceDirection)
                              : (arrived ? kTextNameDescriptionHere
                                         : parts.directionFirst ? kTextNameDescriptionDirectionFirst
                                                                : kTextNameDescriptionDistanceDirection);
      } else if (!parts.name || nameText.empty()) {
        id = arrived ? kTextHere : kTextDistanceDirection;
      } else {
        id = arrived ? kTextNameHere
                     : parts.directionFirst ? kTextNameDirectionFirst : kTextNameDistanceDirection;
      }
      text = utility.ExpandDescriptionTemplate(id, to, &record, nullptr, GPSMode, nullptr, u"");
      // A compass point is added only with a known heading and not on arrival;
      // GetDistanceAndHeading never sets compass.
      if (parts.compass && !arrived && currentHeading != -1) {
        text += u", ";
        text += utility.CompassPointName(record.bearing);
      }
    } else if (here) {
      // Our own position is known and the target's is not.
      text = parts.name ? utility.ExpandDescriptionTemplate(kTextNameNoPosition, to, nullptr, nullptr, GPSMode,
                                                            nullptr, u"")
                        : utility.LoadResourceString(kTextPositionUnknown);
    } else if (!parts.name && !parts.description) {
      text = utility.LoadResourceString(kTextPositionUnknown);
    } else {
      // Reached when our own position is unknown, whatever the target's state; the text only says
      // that our own position is unknown.
      text = utility.ExpandDescriptionTemplate(
          parts.description ? kTextNameDescriptionOwnPositionUnknown : kTextNameOwnPositionUnknown, to, nullptr,
          nullptr, GPSMode, nullptr, u"");
    }
    return TextOut(pVal, text);
  });
}

