// The user's questions about the route being followed: what and where a
// waypoint is, how much of the route is done and when a waypoint will be
// reached. Each takes the position of a mode (the receiver's fix, or the
// virtual position), measures the way to the next waypoint along the streets
// through the map engine, and leaves the rest to the current route.
#include <memory>
#include <new>
#include <string>

#include "engine/core/EngineUtilities.h"
#include "engine/core/GPSCore.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "engine/routes/RouteObject.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "typelib/CartovelLib.h"
#include "typelib/Units.h"

namespace {

constexpr UINT kTextNoDescription = 21038;
using units::kFeetPerMetre;

using LocationOwner = std::unique_ptr<ILocationObject, com::Releaser>;
using WaypointOwner = std::unique_ptr<IWaypointObject, com::Releaser>;

SHORT WaypointIndex(IWaypointObject* waypoint) {
  SHORT index = -1;
  if (waypoint == nullptr || FAILED(waypoint->GetIndex(&index))) return -1;
  return index;
}

bool IsValidLocation(ILocationObject* location) {
  if (location == nullptr) return false;
  VARIANT_BOOL valid = 0;
  return SUCCEEDED(location->IsValid(&valid)) && valid != 0;
}

// The Utility of a started engine, else the one made by others; null before
// anything made one (nothing is then loaded as a side effect).
std::shared_ptr<vov::Utility> UtilityOf(const GPSCore& engine) {
  return engine.m_pUtility != nullptr ? engine.m_pUtility : vov::Utility::Existing();
}

// A test run or a receiver that reports a manual fix: the walker is told
// about a turn when already at it.
bool IsShortRangeMode(const GPSCore& engine) { return engine.m_bTestMode || vov::IsManualFix(); }

}  // namespace

// ---- distances along the streets ----------------------------------------------------------

// The map engine measures along the features of the last route it made,
// from the feature of the waypoint before this one in route direction to
// the waypoint's own.
double GPSCore::RoadDistanceToWaypoint(Mode mode, IWaypointObject* waypoint) {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || waypoint == nullptr || m_pCartovel == nullptr) return -1.0;
  SHORT heading = -1;
  const LocationOwner here = CopyCurrentLocation(mode, &heading);
  if (!IsValidLocation(here.get())) return -1.0;
  double latitude = 0.0, longitude = 0.0, waypointLatitude = 0.0, waypointLongitude = 0.0;
  here->GetLatitude(&latitude);
  here->GetLongitude(&longitude);
  waypoint->GetLatitude(&waypointLatitude);
  waypoint->GetLongitude(&waypointLongitude);
  const SHORT index = WaypointIndex(waypoint);
  SHORT feature = -1;
  if (FAILED(waypoint->GetFeatureIndex(&feature))) feature = -1;
  const SHORT previous = static_cast<SHORT>(route->Reversed() ? index + 1 : index - 1);
  SHORT previousFeature = route->IsValidIndex(previous) ? route->Record(previous).Idx : feature;
  if (previousFeature == feature) ++feature;
  double metres = -1.0;
  const HRESULT hr = m_pCartovel->GetDistanceToWayPointFollowingRoad(
      previousFeature, feature, latitude, longitude, heading, waypointLatitude, waypointLongitude, &metres);
  // S_FALSE and failures measure nothing; neither does a negative answer.
  if (hr != S_OK || !(metres >= 0.0)) return -1.0;
  Units units = Imperial;
  if (const std::shared_ptr<vov::Utility> utility = UtilityOf(*this)) {
    units = utility->SystemSettings().Record().units;
  }
  return units == Metric ? metres : metres * kFeetPerMetre;
}

double GPSCore::RoadDistanceToNextWaypoint(Mode mode) {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr) return -1.0;
  const LocationOwner here = CopyCurrentLocation(mode, nullptr);
  if (here == nullptr) return -1.0;
  IWaypointObject* next = nullptr;
  const HRESULT hr = route->GetDirectNextWaypointNearestLocation(here.get(), &next);
  const WaypointOwner held(next);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (hr != S_OK || next == nullptr) return -1.0;
  return RoadDistanceToWaypoint(mode, next);
}

// ---- turns and arrival times ------------------------------------------------------------

std::u16string GPSCore::TurnDescription(IWaypointObject* waypoint, SHORT heading) {
  return CRouteObject::TurnText(CurrentRoute(), waypoint, heading, IsShortRangeMode(*this));
}

// A route event tells the turn as the walker arrives along the street into
// the waypoint when no heading of their own is known (or it was dropped as
// not matching the turn).
std::u16string GPSCore::RouteEventDescription(SHORT heading, IWaypointObject* waypoint) {
  if (waypoint == nullptr) return {};
  SHORT seen = heading;
  if (seen == -1) {
    SHORT reverse = -1;
    if (SUCCEEDED(waypoint->GetStreetOrientationReverse(&reverse)) && reverse != -1) {
      seen = static_cast<SHORT>((reverse + 180) % 360);
    }
  }
  return TurnDescription(waypoint, seen);
}

double GPSCore::ReceiverSpeedInUnits() {
  if (m_pGPS == nullptr) return -1.0;
  std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
  double speed = -1.0;
  if (FAILED(m_pGPS->GetSpeedDouble(&speed))) return -1.0;
  return speed;
}

std::u16string GPSCore::RouteGetETAInternal(Mode mode, IWaypointObject* waypoint) {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || waypoint == nullptr) return {};
  const LocationOwner here = CopyCurrentLocation(mode, nullptr);
  if (here == nullptr) return {};
  const double toNext = RoadDistanceToNextWaypoint(mode);
  const double speed = ReceiverSpeedInUnits();
  BSTR eta = nullptr;
  const HRESULT hr = route->GetETAAccurate(here.get(), waypoint, toNext, speed, &eta);
  com::Bstr held;
  held.Reset(eta);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  if (FAILED(hr)) return {};
  return std::u16string(com::BstrView(held));
}

// ---- IGPSCore -------------------------------------------------------------------------------

HRESULT GPSCore::RouteGetWaypointDescription(IWaypointObject* inWaypoint, IWaypointConfigurationObject* inConfig,
                                             BSTR* outDescription) {  // 154
  if (outDescription == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outDescription = nullptr;
  return com::Guarded([&] {
    const std::shared_ptr<vov::Utility> utility = UtilityOf(*this);
    const std::u16string none = utility != nullptr ? utility->LoadResourceString(kTextNoDescription) : u"";
    CRouteObject* route = CurrentRoute();
    const Mode mode = m_eMode;
    const LocationOwner here = CopyCurrentLocation(mode, nullptr);
    if (route == nullptr || inWaypoint == nullptr || !IsValidLocation(here.get()) ||
        !route->IsValidIndex(WaypointIndex(inWaypoint))) {
      return com::TextOut(outDescription, none);
    }
    // Without a configuration of the caller's the description has every part.
    std::unique_ptr<IWaypointConfigurationObject, com::Releaser> ownConfig;
    IWaypointConfigurationObject* configuration = inConfig;
    if (configuration == nullptr) {
      CWaypointConfigurationObject* made = nullptr;
      if (FAILED(CWaypointConfigurationObject::CreateObject(&made))) throw std::bad_alloc();
      ownConfig.reset(made);
      configuration = made;
    }
    // The receiver's own measures; the virtual position has neither a speed
    // nor a street distance of its own to give.
    if (mode == GPSMode) {
      configuration->SetDistanceNextWP(RoadDistanceToNextWaypoint(GPSMode));
      configuration->SetSpeed(ReceiverSpeedInUnits());
    }
    return route->GetWaypointDescription(here.get(), inWaypoint, configuration, outDescription);
  });
}

HRESULT GPSCore::RoutePercentComplete(Mode inMode, SHORT* outPercent) {  // 157
  if (outPercent == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outPercent = 0;
  return com::Guarded([&] {
    CRouteObject* route = CurrentRoute();
    if (route == nullptr) return S_OK;
    const LocationOwner here = CopyCurrentLocation(inMode, nullptr);
    if (here == nullptr) return S_OK;
    SHORT percent = 0;
    const HRESULT hr = route->PercentCompleteAccurate(here.get(), RoadDistanceToNextWaypoint(inMode), &percent);
    if (FAILED(hr)) return hr;
    *outPercent = percent;
    return S_OK;
  });
}

HRESULT GPSCore::RouteGetETA(Mode inMode, IWaypointObject* inWaypoint, BSTR* outETA) {  // 158
  if (outETA == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outETA = nullptr;
  return com::Guarded([&] { return com::TextOut(outETA, RouteGetETAInternal(inMode, inWaypoint)); });
}
