// The fix object and its status snapshot: the fix's fields in the system
// units, the location queries answered by the inner location, and the
// accuracy in words, which both objects tell alike.
#include "engine/core/GPSObject.h"

#include <cmath>
#include <limits>

#include "engine/core/Utility.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "typelib/Units.h"

using com::TextOut;
using com::ValueOut;

namespace {

// Language texts of the accuracy description.
constexpr UINT kTextNoReceiver = 20733;             // no receiver chosen
constexpr UINT kTextNoSignalFrom = 20016;           // %s: the receiver's name
constexpr UINT kTextNoSignal = 20009;
constexpr UINT kTextMetres = 20611;
constexpr UINT kTextFeet = 20612;
constexpr UINT kTextDifferential = 20622;
constexpr UINT kTextAccuracyNoSatellites = 20617;   // %s differential, %d accuracy, %s unit
constexpr UINT kTextAccuracy = 20615;               // the same, then %d satellites
constexpr UINT kTextSatellitesOnly = 20616;         // %d satellites

using units::kFeetPerMetre;
constexpr double kKnotsPerMph = 0.868976240408186;
constexpr double kBritishKnotsPerMph = 0.8684210526279225;

// The system units of the Utility; before the engine has made it, the
// default units (Imperial).
Units SystemUnits() {
  Units units = Imperial;
  if (const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing(); utility != nullptr) {
    units = utility->SystemRecord().units;
  }
  return units;
}

// Truncation towards zero that saturates instead of overflowing.
template <class Int>
Int Truncate(double value) {
  // Truncation is towards zero, and out-of-range values clamp instead of overflowing. For SHORT,
  // 40000.0 gives 32767, -2.7 gives -2 and NaN gives 0.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
  if (value <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
  return static_cast<Int>(value);
}

// Miles per hour in the system units; 0 without a speed.
double SpeedInUnits(double mph, Units units) {
  // The negated test also catches NaN, so a negative speed or NaN reads as 0 in every unit.
  // Imperial returns the miles per hour unchanged.
  if (!(mph > 0.0)) return 0.0;
  switch (units) {
    case Metric:
      return mph * units::kKilometresPerMile;
    case Nautical:
      return mph * kKnotsPerMph;
    case BritishNautical:
      return mph * kBritishKnotsPerMph;
    case Imperial:
      break;
  }
  return mph;
}

// Turns a C++ bool into the automation VARIANT_BOOL, whose true is VARIANT_TRUE rather than 1.
VARIANT_BOOL Bool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace

namespace vov {

// Decides the order of the checks. With no receiver type chosen, the text says so. A quality of
// GPSQualityNoGPS names the receiver when it has a name. A known accuracy gives accuracy words.
// Anything else gives only the satellite count. Utility::Instance() is dereferenced with no null
// test.
std::u16string EstimatedAccuracyDescription(const AccuracyState& state) {
  const std::shared_ptr<Utility> held = Utility::Instance();
  Utility& utility = *held;
  // The receiver settings are copied by value, so the name stays valid while the text is
  // formatted.
  const GPSSettings receiver = utility.ReceiverRecord();
  if (receiver.receiverType == GPSTypeNone) return utility.LoadResourceString(kTextNoReceiver);
  if (state.fixQuality == GPSQualityNoGPS) {
    if (!receiver.receiverName.empty()) return utility.FormatResourceString(kTextNoSignalFrom, {receiver.receiverName});
    return utility.LoadResourceString(kTextNoSignal);
  }
  // The accuracy text needs both a non-negative accuracy and a quality at or above GPSQualityPoor
  // in the enum's order. A negative accuracy means unknown.
  if (state.estimatedAccuracy >= 0.0 && state.fixQuality >= GPSQualityPoor) {
    const Units units = utility.SystemRecord().units;
    const bool metric = units == Metric;
    // The accuracy is held in metres. Other units get feet, truncated: 10 m becomes 32.8 ft and
    // then 32.
    const LONG accuracy = Truncate<LONG>(metric ? state.estimatedAccuracy : state.estimatedAccuracy * kFeetPerMetre);
    const std::u16string unit = utility.LoadResourceString(metric ? kTextMetres : kTextFeet);
    const std::u16string differential = state.differential ? utility.LoadResourceString(kTextDifferential) : u"";
    // An inertial fix with no satellites leaves the satellite count out of the text.
    if (state.fixQuality == GPSQualityInertial && state.satellites == 0) {
      return utility.FormatResourceString(kTextAccuracyNoSatellites, {differential, accuracy, unit});
    }
    return utility.FormatResourceString(kTextAccuracy, {differential, accuracy, unit, state.satellites});
  }
  return utility.FormatResourceString(kTextSatellitesOnly, {state.satellites});
}

}  // namespace vov

// ---- CGPSObject -------------------------------------------------------------------------

HRESULT CGPSObject::FinalConstruct() { return vov::detail::CreateInnerLocation(m_pLocation); }

// The fix goes back to a default-constructed GPSFix, except for the estimated accuracy, which
// survives the reset. MarkChanged then flags the new state.
void CGPSObject::ResetFix() {
  const double accuracy = m_fix.estimatedAccuracy;
  m_fix = vov::GPSFix();
  m_fix.estimatedAccuracy = accuracy;
  MarkChanged();
}

HRESULT CGPSObject::GetAltitude(LONG* pVal) {
  if (pVal == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const LONG feet = m_fix.altitude;
  // The altitude is held in feet. -1 and 0 pass through unchanged in any units. Other values
  // convert to metres only under Metric, with 0.5 added so that positive values round half up.
  if (feet == -1 || feet == 0 || SystemUnits() != Metric) {
    *pVal = feet;
  } else {
    *pVal = Truncate<LONG>(feet * units::kMetresPerFootOfSettings + 0.5);
  }
  return S_OK;
}

// The out string is set to null first, so it is defined whatever happens inside the guarded call.
// The heading is read and worded under the fix lock.
HRESULT CGPSObject::GetHeading(HeadingType type, BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return com::Guarded([&] {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The last argument chooses compass wording when the type is HeadingCompass, and the other
    // wording otherwise.
    return TextOut(pVal, vov::Utility::Instance()->HeadingDescription(m_fix.heading, type == HeadingCompass));
  });
}

HRESULT CGPSObject::GetHeadingDegrees(SHORT* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return ValueOut(pVal, m_fix.heading);
}

// The speed is rounded to the nearest unit. For example, 10 mph in Nautical is 8.69 knots, plus
// 0.5 is 9.19, which truncates to 9.
HRESULT CGPSObject::GetSpeed(SHORT* pVal) {
  if (pVal == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  *pVal = Truncate<SHORT>(SpeedInUnits(m_fix.speed, SystemUnits()) + 0.5);
  return S_OK;
}

// Keeps one decimal, truncated rather than rounded. The same 10 mph gives trunc(86.9) * 0.1, about
// 8.6, where GetSpeed gives 9.
HRESULT CGPSObject::GetSpeedDouble(double* pVal) {
  if (pVal == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  *pVal = std::trunc(SpeedInUnits(m_fix.speed, SystemUnits()) * 10.0) * 0.1;
  return S_OK;
}

// The four fields are copied under the lock in their own block. The lock is therefore released
// before the resource texts are loaded and formatted.
HRESULT CGPSObject::GetEstimatedAccuracyDescription(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return com::Guarded([&] {
    vov::AccuracyState state;
    {
      std::lock_guard<std::recursive_mutex> hold(m_lock);
      state.fixQuality = m_fix.fixQuality;
      state.estimatedAccuracy = m_fix.estimatedAccuracy;
      // A GGA quality indicator of 2 is the NMEA code for a differential fix.
      state.differential = m_fix.ggaQuality == 2;
      state.satellites = m_fix.satellites;
    }
    return TextOut(pVal, vov::EstimatedAccuracyDescription(state));
  });
}

HRESULT CGPSObject::GetFixQuality(GPSQuality* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return ValueOut(pVal, m_fix.fixQuality);
}
HRESULT CGPSObject::GetHDOP(double* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return ValueOut(pVal, m_fix.hdop);
}
HRESULT CGPSObject::GetVDOP(double* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return ValueOut(pVal, m_fix.vdop);
}
HRESULT CGPSObject::GetNumberOfSatellites(SHORT* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return ValueOut(pVal, m_fix.satellites);
}
// Any quality ordered after GPSQualityNoFix counts as a fix, so GPSQualityNoGPS and
// GPSQualityNoFix both give false.
HRESULT CGPSObject::HasGPSFix(VARIANT_BOOL* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return ValueOut(pVal, Bool(m_fix.fixQuality > GPSQualityNoFix));
}
HRESULT CGPSObject::IsDifferentialEnabled(VARIANT_BOOL* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return ValueOut(pVal, Bool(m_fix.ggaQuality == 2));
}

// A negative accuracy is unknown and reads as -1. Otherwise metres or feet are truncated into a
// SHORT, clamped at 32767.
HRESULT CGPSObject::GetEstimatedAccuracy(SHORT* pVal) {
  if (pVal == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const double metres = m_fix.estimatedAccuracy;
  if (metres < 0.0) {
    *pVal = -1;
  } else {
    *pVal = Truncate<SHORT>(SystemUnits() == Metric ? metres : metres * kFeetPerMetre);
  }
  return S_OK;
}

// A heading of -1 means no heading, as GPSCore also assumes when it initialises headings to -1.
HRESULT CGPSObject::IsHeadingValid(VARIANT_BOOL* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return ValueOut(pVal, Bool(m_fix.heading != -1));
}
HRESULT CGPSObject::GetInstantaneousHeadingDegrees(SHORT* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return ValueOut(pVal, m_fix.instantaneousHeading);
}

// The inner location holds no heading of its own, so the fix's heading is passed in. The lock
// keeps that heading from changing while the inner call runs.
HRESULT CGPSObject::GetRelativeHeading(ILocationObject* to, BSTR* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_pLocation->GetRelativeHeading(m_fix.heading, to, pVal);
}
HRESULT CGPSObject::GetDistanceAndHeading(ILocationObject* to, BSTR* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_pLocation->GetDistanceAndHeading(m_fix.heading, to, pVal);
}
HRESULT CGPSObject::GetDistanceAndHeadingAndName(ILocationObject* to, IDescriptionConfigurationObject* config,
                                                 BSTR* pVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_pLocation->GetDistanceAndHeadingAndName(m_fix.heading, to, config, pVal);
}

HRESULT CGPSObject::GetName(BSTR* pVal) { return LockedLocation()->GetName(pVal); }
HRESULT CGPSObject::SetName(BSTR newVal) { return LockedLocation()->SetName(newVal); }
HRESULT CGPSObject::GetDescription(BSTR* pVal) { return LockedLocation()->GetDescription(pVal); }

// A new position is a new fix for whatever was worked out from the old one.
HRESULT CGPSObject::SetLocation(ILocationObject* other) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  MarkChanged();
  return m_pLocation->SetLocation(other);
}
// MarkChanged runs before the inner setter, so the change is flagged even when that setter fails.
HRESULT CGPSObject::SetLongitude(double newVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  MarkChanged();
  return m_pLocation->SetLongitude(newVal);
}
HRESULT CGPSObject::SetLatitude(double newVal) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  MarkChanged();
  return m_pLocation->SetLatitude(newVal);
}

// ---- CGPSStatusObject -------------------------------------------------------------------

HRESULT CGPSStatusObject::GetFixQuality(GPSQuality* pVal) { return ValueOut(pVal, m_eFixQuality); }
// These getters read the snapshot's own fields without a lock. The values stay as
// GPSCore::GPSGetStatusInternal filled them, even if the receiver has changed since.
HRESULT CGPSStatusObject::HasGPSFix(VARIANT_BOOL* pVal) { return ValueOut(pVal, Bool(m_bHasFix)); }
HRESULT CGPSStatusObject::IsDifferentialEnabled(VARIANT_BOOL* pVal) { return ValueOut(pVal, Bool(m_bDifferential)); }
HRESULT CGPSStatusObject::GetNumberOfSatellites(SHORT* pVal) { return ValueOut(pVal, m_nSatellites); }
HRESULT CGPSStatusObject::GetHDOP(double* pVal) { return ValueOut(pVal, m_dHDOP); }
HRESULT CGPSStatusObject::GetVDOP(double* pVal) { return ValueOut(pVal, m_dVDOP); }
HRESULT CGPSStatusObject::GetEstimatedAccuracy(double* pVal) { return ValueOut(pVal, m_dEstimatedAccuracy); }

// Uses the same EstimatedAccuracyDescription as CGPSObject, so the snapshot and the live fix word
// equal states alike. In test mode a snapshot can carry an accuracy together with zero satellites.
HRESULT CGPSStatusObject::GetEstimatedAccuracyDescription(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return com::Guarded([&] {
    vov::AccuracyState state;
    state.fixQuality = m_eFixQuality;
    state.estimatedAccuracy = m_dEstimatedAccuracy;
    state.differential = m_bDifferential;
    state.satellites = m_nSatellites;
    return TextOut(pVal, vov::EstimatedAccuracyDescription(state));
  });
}
