// Route following: the current route turned into spoken guidance while the
// user walks or drives. RouteFollow starts it (at once when there is a fix,
// else from the tick as soon as there is one); the tick's route step then
// decides, in a fixed order, whether the user skipped waypoints, approaches
// or has arrived near a turn, approaches or reached a waypoint, should
// continue straight, is off the route or heads the wrong way at the start,
// and raises at most one kind of event a tick.
//
// Every distance the checks keep or compare is in feet, whatever units the
// user hears: the position's distances come in metres when the units are
// metric and are converted before they meet a threshold. Spoken distances
// stay in the user's units.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "engine/core/EngineUtilities.h"
#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/Utility.h"
#include "engine/routes/RouteObject.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "typelib/CartovelLib.h"
#include "typelib/Units.h"

namespace {

// Language texts of route following.
constexpr UINT kTextNoReceiver = 20733;
constexpr UINT kTextNoRoute = 21008;
constexpr UINT kTemplateReachedWaypoint = 21017;
constexpr UINT kTemplateReachedUserPoint = 21018;
constexpr UINT kTemplateApproachingWaypoint = 21019;
constexpr UINT kTemplateApproachingUserPoint = 21020;
constexpr UINT kTemplateAtWaypoint = 21021;
constexpr UINT kTemplateAtUserPoint = 21022;
constexpr UINT kTemplateArrivedDestination = 21023;
constexpr UINT kTextSkippedPoints = 21025;
constexpr UINT kTextSkippedPoint = 21026;
constexpr UINT kTemplateApproachingTurn = 21027;
constexpr UINT kTemplateApproachingStraight = 21054;
constexpr UINT kTemplateContinueToTurn = 21029;
constexpr UINT kTemplateContinueToEnd = 21030;
constexpr UINT kTemplateContinueToWaypoint = 21053;
constexpr UINT kTemplateOffRoute = 21031;
constexpr UINT kTextWaitingForFix = 21032;
constexpr UINT kTemplateSummary = 21033;
constexpr UINT kTemplateWrongDirection = 21034;
constexpr UINT kTextNoWaypoints = 21035;
constexpr UINT kTemplateFirstWaypoint = 21039;
constexpr UINT kTemplateFirstWaypointNoBearing = 21052;
constexpr UINT kTemplateFirstTurnNoBearing = 21057;
constexpr UINT kTemplateFirstTurn = 21058;
constexpr UINT kTextUnnamedRoad = 23095;

constexpr char16_t kNoAutoEvents[] = u"DEBUG:NO AUTO EVENTS ENGAGED";

using units::kFeetPerMetre;
// Below this speed (mph) the user walks: thresholds do not grow with speed.
constexpr double kWalkingSpeed = 5.0;
constexpr SHORT kWrongDirectionDelay = 5;
constexpr LONG kOffRouteCountdownAfterReset = 10;
constexpr LONG kOffRouteCheckEvery = 3;
// Feet nearer the followed waypoint along the route that the off-route check
// takes as progress: three ticks' walk is 14 feet, a fix strays 7.
constexpr LONG kProgressFeet = 10;
// Feet a fix may stray from the last one without the walker moving.
constexpr LONG kFixStrayFeet = 7;
// Feet from the end of a leg of the route within which the walker is taken
// to be past it (a waypoint lies on the street, the fix strays a few metres).
constexpr LONG kLegEndPassedFeet = 50;

template <class T>
using Held = std::unique_ptr<T, com::Releaser>;

// A new reference to the object, for a second owner.
template <class T>
Held<T> Share(T* object) {
  if (object != nullptr) object->AddRef();
  return Held<T>(object);
}

SHORT IndexOf(IWaypointObject* waypoint) {
  SHORT index = -1;
  if (waypoint == nullptr || FAILED(waypoint->GetIndex(&index))) return -1;
  return index;
}

bool Flag(IWaypointObject* waypoint, HRESULT (STDMETHODCALLTYPE IWaypointObject::*getter)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  return waypoint != nullptr && SUCCEEDED((waypoint->*getter)(&value)) && value != VARIANT_FALSE;
}

bool IsTurning(IWaypointObject* waypoint) { return Flag(waypoint, &IWaypointObject::IsTurningPoint); }
bool IsUser(IWaypointObject* waypoint) { return Flag(waypoint, &IWaypointObject::IsUserPoint); }
bool IsEnd(IWaypointObject* waypoint) { return Flag(waypoint, &IWaypointObject::IsRouteEndPoint); }

SHORT Orientation(IWaypointObject* waypoint, bool forward) {
  SHORT degrees = -1;
  if (waypoint == nullptr) return -1;
  if (FAILED(forward ? waypoint->GetStreetOrientationForward(&degrees)
                     : waypoint->GetStreetOrientationReverse(&degrees))) {
    return -1;
  }
  return degrees;
}

Held<ILocationObject> LocationOf(IWaypointObject* waypoint) {
  ILocationObject* location = nullptr;
  if (waypoint == nullptr || FAILED(waypoint->GetLocation(&location))) return nullptr;
  return Held<ILocationObject>(location);
}

// `waypoint` is read after the call that fills it has run.
Held<IWaypointObject> Taken(HRESULT hr, IWaypointObject*& waypoint) {
  Held<IWaypointObject> held(waypoint);
  if (FAILED(hr)) held.reset();
  return held;
}

// Both headings known and within `tolerance` degrees of each other.
bool Within(LONG a, LONG b, INT tolerance) {
  return a >= 0 && b >= 0 && vov::IsAngleWithinTolerance(static_cast<INT>(a), static_cast<INT>(b), tolerance);
}

}  // namespace

// ---- the interface --------------------------------------------------------------------------

HRESULT GPSCore::RouteFollow(BSTR* outDescription, VARIANT_BOOL* outFollowing) {  // 87
  if (outDescription == nullptr || outFollowing == nullptr) return E_POINTER;
  *outDescription = nullptr;
  *outFollowing = VARIANT_FALSE;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    const std::u16string text = RouteFollowInternal();
    const HRESULT hr = com::TextOut(outDescription, text);
    if (FAILED(hr)) return hr;
    *outFollowing = m_bRouteFollowing ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPSCore::RouteActive(VARIANT_BOOL* outActive) {  // 91
  if (outActive == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outActive = m_bRouteFollowing ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPSCore::RouteSetCurrentToNextWaypointNearestLocation(ILocationObject* inLocation,
                                                              IWaypointObject** outWaypoint) {  // 113
  if (outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  if (inLocation == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    CRouteObject* route = CurrentRoute();
    if (route == nullptr) return S_FALSE;
    const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
    WaypointMode mode = utility != nullptr ? utility->RouteSettings(m_eMode).Record().waypointMode
                                           : WaypointModeTurnsOnly;
    if (mode == WaypointModeSystem) mode = WaypointModeTurnsOnly;
    // The tick takes the new current waypoint as the followed one.
    return route->SetCurrentToNextWaypointNearestLocation(mode, inLocation, outWaypoint);
  });
}

// ---- starting -------------------------------------------------------------------------------

std::u16string GPSCore::RouteFollowInternal() {
  vov::Utility& utility = EnsureUtility();
  CRouteObject* route = CurrentRoute();
  if (route == nullptr) return utility.LoadResourceString(kTextNoRoute);
  if (utility.GPSSettings().Record().receiverType == GPSTypeNone) return utility.LoadResourceString(kTextNoReceiver);
  if (route->Count() < 1) return utility.LoadResourceString(kTextNoWaypoints);

  m_bRouteFollowRequested = true;
  m_nSkipBaseDistance = 0;
  if (!route->IsValidIndex(route->CurrentIndex())) route->SetCurrentIndex(1);
  VARIANT_BOOL valid = 0;
  if (m_pDestination == nullptr || FAILED(m_pDestination->IsValid(&valid)) || valid != 1) {
    DetermineDestinationSideOfStreet();
  }
  if (!IsFixUsable()) return utility.LoadResourceString(kTextWaitingForFix);
  std::u16string text = RouteStartFollowing(UrgencyLow);
  if (text.empty()) text = kNoAutoEvents;
  return text;
}

std::u16string GPSCore::RouteStartFollowing(UrgencyLevel urgency) {
  if (!m_bEventsEngaged || m_pUtility == nullptr) return {};
  const std::shared_ptr<vov::Utility> utility = m_pUtility;
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || route->Count() < 1) return {};
  // The route is held: the start event's callback may close it.
  const Held<IRouteObject> keep = Share<IRouteObject>(route);
  SHORT heading = -1;
  const Held<ILocationObject> here = CopyCurrentLocation(GPSMode, &heading);
  const vov::RouteSettings settings = utility->RouteSettings(GPSMode).Record();

  if (!settings.autoIncrementWaypointsWhenReached) {
    IWaypointObject* current = nullptr;
    m_pFollowedWaypoint = Taken(route->GetCurrentWaypoint(&current), current);
  } else if (here != nullptr) {
    IWaypointObject* next = nullptr;
    if (SUCCEEDED(route->SetCurrentToNextWaypointNearestLocation(settings.waypointMode, here.get(), &next)) &&
        next != nullptr) {
      next->Release();
    }
    UpdateFollowedWaypoints();
  }
  if (!route->IsValidIndex(route->CurrentIndex())) route->SetCurrentIndex(1);
  if (m_pFollowedWaypoint == nullptr) {
    IWaypointObject* current = nullptr;
    m_pFollowedWaypoint = Taken(route->GetCurrentWaypoint(&current), current);
  }

  // The summary: the whole route's length and the arrival time at its end.
  IWaypointObject* rawEnd = nullptr;
  const Held<IWaypointObject> end = Taken(route->GetRouteEnd(&rawEnd), rawEnd);
  vov::DistanceHeadingRecord summaryRecord = utility->NewWaypointDistanceHeadingRecord(here.get(), end.get(), heading);
  LONG total = 0;
  if (SUCCEEDED(route->TotalRouteDistance(&total))) summaryRecord.distance = total;
  const std::u16string eta = RouteGetETAInternal(m_eMode, end.get());
  std::u16string text =
      utility->ExpandDescriptionTemplate(kTemplateSummary, here.get(), &summaryRecord, end.get(), m_eMode, nullptr, eta);

  // The first waypoint to go to.
  IWaypointObject* rawFirst = nullptr;
  const Held<IWaypointObject> first = Taken(route->GetCurrentWaypoint(&rawFirst), rawFirst);
  const vov::DistanceHeadingRecord firstRecord = utility->NewWaypointDistanceHeadingRecord(here.get(), first.get(), heading);
  const bool turning = IsTurning(first.get());
  UINT firstTemplate = kTemplateFirstWaypointNoBearing;
  if (firstRecord.bearing != -1) {
    firstTemplate = turning ? kTemplateFirstTurn : kTemplateFirstWaypoint;
  } else if (turning) {
    firstTemplate = kTemplateFirstTurnNoBearing;
  }
  const std::u16string turn = turning ? RouteEventDescription(heading, first.get()) : std::u16string();
  text += u' ';
  text += utility->ExpandDescriptionTemplate(firstTemplate, here.get(), &firstRecord, first.get(), m_eMode, nullptr,
                                             turn);

  const unsigned stops = m_nStops;
  RouteStartFollowingEvent(text, urgency);
  // A callback that stopped the engine or closed the route ended following.
  if (m_nStops != stops || CurrentRoute() != route) return text;
  m_bRouteFollowing = true;
  ResetRouteFollowingState();

  // The look-around waits a little while the user stands at the start.
  double speed = -1.0;
  if (m_pGPS != nullptr) {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    speed = m_pGPS->Fix().speed;
  }
  m_nStartDelay = m_eMode == VirtualMode ? 0 : (IsFixUsable() && speed < kWalkingSpeed ? 10 : 0);
  return text;
}

// ---- state ----------------------------------------------------------------------------------

void GPSCore::ResetRouteFollowing() {
  m_bRouteFollowing = false;
  m_bRouteFollowRequested = false;
  m_bWrongDirectionArmed = true;
  m_nWrongDirectionDelay = kWrongDirectionDelay;
  m_nWrongDirectionMinDistance = 0;
  m_nFollowedLegEnd = -1;
  m_nWrongDirectionDistanceFromMin = 0;
  m_nSkipBaseDistance = 0;
  m_nSkipLastDistance = 0;
  m_nSkipGrowthCount = 0;
  m_nSkipAnnouncedIndex = -1;
  m_pFollowedWaypoint.reset();
  m_pTurnWaypoint.reset();
  m_pLastApproachedTurn.reset();
  m_bTurnAnnounced = false;
  m_nLastReachedWaypointIndex = -1;
  m_bArrivedNearWaypointAnnounced = false;
  m_bOffRouteArmed = false;
  m_nOffRouteCountdown = kOffRouteCountdownAfterReset;
  m_nOffRouteMinDistance = 0;
  m_nOffRouteDistanceFromMin = 0;
  m_pOffRouteMinLocation.reset();
  m_pWrongDirectionMinLocation.reset();
  m_pWrongDirectionLastLocation.reset();
  m_nWrongDirectionLastDistance = -1;
  m_bstrFollowedStreet.clear();
}

namespace {

// Feet from a distance in the user's units.
LONG ToFeet(LONG distance, Units units) {
  if (distance < 0) return distance;
  return units == Metric ? static_cast<LONG>(distance * kFeetPerMetre) : distance;
}

// The distance in feet from `here` to `to`; -1 when it cannot be measured.
LONG FeetBetween(ILocationObject* here, ILocationObject* to, Units units) {
  LONG d = -1;
  if (here == nullptr || to == nullptr || FAILED(here->GetDistance(to, &d))) return -1;
  return ToFeet(d, units);
}

// Where the position lies beside the straight line from waypoint `from` to
// waypoint `to`: how far along it (0 at `from`, 1 at `to`, beyond either end
// outside 0..1) and metres from the nearest point of the line.
struct Beside {
  double along = 0.0;
  double metres = 0.0;
};

Beside BesideLeg(const CRouteObject& route, SHORT from, SHORT to, double latitude, double longitude) {
  const double metresPerDegree = 60.0 * units::kMetresPerNauticalMile;
  const double east = metresPerDegree * std::cos(latitude * 3.14159265358979323846 / 180.0);
  const RouteWaypointRecord& a = route.Record(from);
  const RouteWaypointRecord& b = route.Record(to);
  const double ax = (a.Y - longitude) * east, ay = (a.X - latitude) * metresPerDegree;
  const double dx = (b.Y - a.Y) * east, dy = (b.X - a.X) * metresPerDegree;
  const double length2 = dx * dx + dy * dy;
  const double along = length2 > 0.0 ? -(ax * dx + ay * dy) / length2 : 0.0;
  const double t = std::clamp(along, 0.0, 1.0);
  return {along, std::hypot(ax + t * dx, ay + t * dy)};
}

// Of the legs of the route from the waypoint before the turn before the
// followed waypoint up to it, the one whose straight line passes nearest the
// position: the index of the waypoint that ends it (never beyond the
// followed one), or `followed` when there is no leg before it. The leg into
// that turn is looked at too: at the start of a route the walker may still
// be on the way from the door to the street. A street that bends between two
// waypoints strays from their straight line, but less than from the lines of
// the other legs.
SHORT LegEndNear(const CRouteObject& route, SHORT followed, double latitude, double longitude) {
  const SHORT turn = route.NextIndexAlongRoute(WaypointModeTurnsOnly, followed, false);
  const SHORT first = route.NextIndexAlongRoute(WaypointModeAll, turn, false);
  if (!route.IsValidIndex(first) || first == followed) return followed;
  SHORT best = followed;
  double bestMetres = 1e300;
  for (SHORT from = first; from != followed;) {
    const SHORT to = route.NextIndexAlongRoute(WaypointModeAll, from, true);
    if (!route.IsValidIndex(to) || to == from) break;
    const double metres = BesideLeg(route, from, to, latitude, longitude).metres;
    if (metres < bestMetres) {
      bestMetres = metres;
      best = to;
    }
    from = to;
  }
  if (route.Reversed() ? best < followed : best > followed) return followed;
  return best;
}

// Whether the position lies beside a leg of the route from the followed
// waypoint on, within `metres` of its straight line, heading along it when
// the heading is known: the walker is back on the route further along. A
// walker who leaves the route sideways just before a bend comes near a
// later waypoint, or crosses a later leg, without being back on the route.
bool BesideLaterLeg(const CRouteObject& route, SHORT followed, double latitude, double longitude, double metres,
                    SHORT heading) {
  for (SHORT from = followed; route.IsValidIndex(from);) {
    const SHORT to = route.NextIndexAlongRoute(WaypointModeAll, from, true);
    if (!route.IsValidIndex(to) || to == from) return false;
    if (BesideLeg(route, from, to, latitude, longitude).metres <= metres) {
      if (heading < 0) return true;
      const RouteWaypointRecord& a = route.Record(from);
      const RouteWaypointRecord& b = route.Record(to);
      const double east = (b.Y - a.Y) * std::cos(a.X * 3.14159265358979323846 / 180.0);
      const double course = std::atan2(east, b.X - a.X) * 180.0 / 3.14159265358979323846;
      if (Within(heading, std::lround(course + 360.0) % 360, 45)) return true;
    }
    from = to;
  }
  return false;
}

// Whether the user at `here` is back on the route beyond the followed
// waypoint: beside a later leg within a third of the off-route distance
// (`offRouteFeet`), and no less than a waypoint may lie from the street.
bool BackOnRouteBeyond(const CRouteObject* route, IWaypointObject* followed, ILocationObject* here, SHORT heading,
                       LONG offRouteFeet) {
  const SHORT f = IndexOf(followed);
  if (here == nullptr || route == nullptr || !route->IsValidIndex(f)) return false;
  double latitude = 0.0, longitude = 0.0;
  if (FAILED(here->GetLatitude(&latitude)) || FAILED(here->GetLongitude(&longitude))) return false;
  const LONG feet = std::max<LONG>(offRouteFeet / 3, kLegEndPassedFeet);
  return BesideLaterLeg(*route, f, latitude, longitude, feet / kFeetPerMetre, heading);
}

// Metres from the position to the nearest of the straight lines between the
// route's waypoints.
double MetresFromRoute(const CRouteObject& route, double latitude, double longitude) {
  double best = 1e300;
  for (SHORT i = 1; i < route.Count(); ++i) {
    best = std::min(best, BesideLeg(route, i, static_cast<SHORT>(i + 1), latitude, longitude).metres);
  }
  return best;
}

// The waypoints left out from the followed one `f` to `n`, the one the user
// is now nearest beyond it. The followed waypoint is not one of them when it
// is the turn the user was told they arrived near (`toldTurn`): a user who
// leaves the route sideways just past that turn did not leave it out.
LONG SkippedCount(SHORT f, SHORT n, SHORT toldTurn) {
  if (f == -1 || n == -1) return 0;
  const LONG count = std::abs(n - f);
  return f == toldTurn ? count - 1 : count;
}

}  // namespace

LONG GPSCore::FeetAlongRouteToFollowed(ILocationObject* here) {
  CRouteObject* route = CurrentRoute();
  const SHORT f = IndexOf(m_pFollowedWaypoint.get());
  if (here == nullptr || route == nullptr || m_pUtility == nullptr || !route->IsValidIndex(f)) return -1;
  double latitude = 0.0, longitude = 0.0;
  if (FAILED(here->GetLatitude(&latitude)) || FAILED(here->GetLongitude(&longitude))) return -1;
  const Units units = m_pUtility->SystemSettings().Record().units;
  SHORT end = m_nFollowedLegEnd;
  const bool within = route->IsValidIndex(end) && (route->Reversed() ? end >= f : end <= f);
  if (!within) end = LegEndNear(*route, f, latitude, longitude);
  Held<IWaypointObject> legEnd;
  LONG straight = -1;
  for (;;) {
    IWaypointObject* raw = nullptr;
    legEnd = Taken(route->GetWaypoint(end, &raw), raw);
    const Held<ILocationObject> legEndAt = LocationOf(legEnd.get());
    straight = FeetBetween(here, legEndAt.get(), units);
    // Come near the leg's end, or past the end of its line, the walker is on
    // the next leg: a street that bends right after the waypoint strays from
    // the next leg's line, and the position alone could take it for the leg
    // just walked.
    if (straight < 0 || end == f) break;
    const SHORT start = route->NextIndexAlongRoute(WaypointModeAll, end, false);
    if (!route->IsValidIndex(start) || start == end) break;
    const bool beyond = BesideLeg(*route, start, end, latitude, longitude).along > 1.0;
    if (straight > kLegEndPassedFeet && !beyond) break;
    end = route->NextIndexAlongRoute(WaypointModeAll, end, true);
  }
  if (straight < 0) return -1;
  m_nFollowedLegEnd = end;
  const double toFeet = units == Metric ? kFeetPerMetre : 1.0;
  // Along the leg the map engine measures along the street to its end;
  // never less than the straight line, which is all there is when the map
  // engine cannot measure, and which grows when the walker goes off to a
  // side.
  double feet = static_cast<double>(straight);
  const double road = RoadDistanceToWaypoint(GPSMode, legEnd.get());
  if (road >= 0.0) feet = std::max(feet, road * toFeet);
  feet += route->DistanceAlongRoute(end, f, -1.0) * toFeet;
  return static_cast<LONG>(std::min(feet, 2.0e9));
}

void GPSCore::ResetRouteFollowingState() {
  m_bOffRouteArmed = true;
  m_nOffRouteDistanceFromMin = 0;
  const Held<ILocationObject> here = CopyCurrentLocation(GPSMode, nullptr);
  m_nFollowedLegEnd = -1;
  // -1 when it cannot be measured: the wrong-direction check takes the next
  // measure as its first, and the off-route check waits (0).
  const LONG measured = FeetAlongRouteToFollowed(here.get());
  const LONG d = std::max<LONG>(measured, 0);
  if (m_bWrongDirectionArmed) {
    m_pWrongDirectionMinLocation = CopyCurrentLocation(GPSMode, nullptr);
    m_nWrongDirectionMinDistance = measured;
    m_pWrongDirectionLastLocation = CopyCurrentLocation(GPSMode, nullptr);
    m_nWrongDirectionLastDistance = measured;
    m_nWrongDirectionDistanceFromMin = 0;
  }
  m_pOffRouteMinLocation = CopyCurrentLocation(GPSMode, nullptr);
  m_nOffRouteMinDistance = d;

  // The street to be on leaves the waypoint before the followed one. It is
  // read without moving the route's current waypoint, which stepping the
  // route backward would do.
  m_bstrFollowedStreet.clear();
  CRouteObject* route = CurrentRoute();
  const SHORT index = IndexOf(m_pFollowedWaypoint.get());
  if (route == nullptr || !route->IsValidIndex(index)) return;
  IWaypointObject* raw = nullptr;
  const Held<IWaypointObject> before =
      Taken(route->GetWaypoint(route->NextIndexAlongRoute(WaypointModeAll, index, false), &raw), raw);
  if (before != nullptr && !IsUser(before.get())) {
    m_bstrFollowedStreet = com::TextOf(before.get(), &IWaypointObject::GetStreetNameForward);
  }
}

void GPSCore::UpdateFollowedWaypoints() {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr) return;
  if (route->CurrentIndex() == IndexOf(m_pFollowedWaypoint.get()) && m_pFollowedWaypoint != nullptr) return;
  IWaypointObject* current = nullptr;
  Held<IWaypointObject> next = Taken(route->GetCurrentWaypoint(&current), current);
  // A route without a current waypoint keeps the one followed.
  if (next == nullptr) return;
  m_pFollowedWaypoint = std::move(next);
  m_nSkipBaseDistance = 0;
  m_nSkipAnnouncedIndex = -1;
  if (m_nWrongDirectionDelay == 0) m_bWrongDirectionArmed = false;
  ResetRouteFollowingState();
}

// ---- thresholds -----------------------------------------------------------------------------

LONG GPSCore::RouteWaypointDistanceThreshold(int mode) {
  if (m_pUtility == nullptr) return 0;
  const bool shortRange = m_bTestMode || vov::IsManualFix();
  double speed = -1.0;
  if (m_pGPS != nullptr) {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    speed = m_pGPS->Fix().speed;
  }
  LONG base = static_cast<SHORT>(m_pUtility->SystemSettings().Record().arrivalDistanceFeet);
  CRouteObject* route = CurrentRoute();
  const RouteType type = route != nullptr ? route->Configuration().m_eRouteType : RouteTypeUnknown;
  if ((type == RouteTypeManual || type == RouteTypePedestrianFromSimulation) && !shortRange) base /= 2;

  LONG threshold = 0;
  switch (mode) {
    case 0: threshold = static_cast<LONG>(base * 2.5); break;
    case 1: threshold = speed < kWalkingSpeed ? base * 5 : base * 6; break;
    case 2: threshold = static_cast<LONG>(base * 1.25); break;
    default: threshold = static_cast<LONG>(base * (shortRange ? 2.0 : 1.5)); break;
  }
  if (shortRange) threshold /= 4;
  if (speed < kWalkingSpeed) {
    SHORT lanes = 0;
    if (m_pFollowedWaypoint != nullptr && SUCCEEDED(m_pFollowedWaypoint->GetNumberOfLanes(&lanes)) && lanes > 1) {
      threshold += 25 * (lanes - 1);
    }
  } else {
    threshold = static_cast<LONG>(threshold * 0.13 * speed);
  }
  return threshold;
}

LONG GPSCore::OffRouteDistanceThreshold() {
  CRouteObject* route = CurrentRoute();
  if (route != nullptr && route->Configuration().m_eRouteType == RouteTypeVehicle) return 500;
  double speed = -1.0;
  if (m_pGPS != nullptr) {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    speed = m_pGPS->Fix().speed;
  }
  if (speed > 15.0) return 500;
  if (m_bTestMode || vov::IsManualFix()) return 10;
  return 150;
}

// ---- the tick's route step ---------------------------------------------------------------------

namespace {

// What every check of one step needs: the route (held, since an event's
// callback may close it), the position, the heading and the settings.
struct StepView {
  CRouteObject* route = nullptr;
  Held<IRouteObject> keep;
  Held<ILocationObject> here;
  SHORT heading = -1;
  Units units = Imperial;
  vov::RouteSettings settings;
  bool shortRange = false;
};

}  // namespace

void GPSCore::CheckRouteFollowing() {
  if (m_pGPS == nullptr || m_pUtility == nullptr) return;
  CRouteObject* route = CurrentRoute();
  if (route == nullptr) {
    // Nothing to follow: a route that went without its reset.
    if (m_bRouteFollowing || m_bRouteFollowRequested) ResetRouteFollowing();
    return;
  }
  const Held<IRouteObject> keep = Share<IRouteObject>(route);
  const unsigned stops = m_nStops;
  // Whether the step may go on after an event: the callback may have
  // stopped the engine, closed the route or stopped following.
  const auto goOn = [&] {
    return m_nStops == stops && CurrentRoute() == route && m_bRouteFollowing && m_pFollowedWaypoint != nullptr;
  };

  LONG quality = GPSQualityNoGPS;
  {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    quality = m_pGPS->Fix().fixQuality;
  }
  if (quality > GPSQualityNoFix && m_bRouteFollowRequested && !m_bRouteFollowing) {
    static_cast<void>(RouteStartFollowing(UrgencyHigh));
  }
  if (!m_bRouteFollowing || m_nStops != stops || CurrentRoute() != route) return;

  UpdateFollowedWaypoints();
  // A route that holds no waypoint to follow (a load that failed part way)
  // has nothing to check.
  if (m_pFollowedWaypoint == nullptr) return;

  if (CheckSkippedPoints() || !goOn()) return;
  if (CheckTurn() || !goOn()) return;
  const bool progress = CheckWaypointProgress();
  if (!goOn()) return;
  // Continue straight is told once the turn is reached and the waypoint
  // followed lies beyond it: until then the way on would lead to the turn
  // just told, still ahead of the walker.
  const SHORT followed = IndexOf(m_pFollowedWaypoint.get());
  const SHORT turn = IndexOf(m_pTurnWaypoint.get());
  const bool beyond = route->Reversed() ? followed < turn : followed > turn;
  if (beyond && CheckContinueStraight()) {
    if (NextTurnToldSoon(ContinueStraightTarget().get())) {
      // Past the turn, with the next one about to be told: that turn is told
      // once, as approaching, not first as the way to go on.
      m_bTurnAnnounced = false;
    } else {
      const std::u16string text = ContinueStraightText();
      RouteContinueStraightEvent(text);
      return;
    }
  }
  if (progress) return;
  if (CheckOffRoute()) {
    if (!goOn()) return;
    SHORT heading = -1;
    const Held<ILocationObject> here = CopyCurrentLocation(GPSMode, &heading);
    const vov::DistanceHeadingRecord record =
        m_pUtility->NewWaypointDistanceHeadingRecord(here.get(), m_pFollowedWaypoint.get(), heading);
    const std::u16string text = m_pUtility->ExpandDescriptionTemplate(
        kTemplateOffRoute, here.get(), &record, m_pFollowedWaypoint.get(), GPSMode, nullptr, u"");
    RouteOffRouteEvent(text, here.get());
    return;
  }
  if (goOn()) CheckWrongDirection();
}

bool GPSCore::CheckSkippedPoints() {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || m_pFollowedWaypoint == nullptr) return false;
  if (m_pUtility->RouteSettings(GPSMode).Record().forceSequentialRouteFollowing) return false;
  SHORT heading = -1;
  const Held<ILocationObject> here = CopyCurrentLocation(GPSMode, &heading);
  const Held<ILocationObject> followed = LocationOf(m_pFollowedWaypoint.get());
  const LONG d = FeetBetween(here.get(), followed.get(), m_pUtility->SystemSettings().Record().units);
  if (d < 0) return false;
  if (d > m_nSkipBaseDistance) {
    m_nSkipGrowthCount = 0;
    m_nSkipBaseDistance = d;
    m_nSkipLastDistance = d;
    IWaypointObject* raw = nullptr;
    const Held<IWaypointObject> nearest = Taken(route->GetNearestWaypoint(here.get(), &raw), raw);
    const SHORT n = IndexOf(nearest.get());
    const SHORT f = IndexOf(m_pFollowedWaypoint.get());
    const bool ahead = route->Reversed() ? n < f : n > f;
    // Told once for the waypoint followed: while the user walks on, the
    // distance keeps growing and the check would otherwise speak every tick.
    // And only once the user is back on the route beyond it: a user who left
    // the route sideways near a bend is nearer a later waypoint without
    // being back on the route.
    const LONG count = SkippedCount(f, n, IndexOf(m_pTurnWaypoint.get()));
    if (count > 0 && ahead && f != m_nSkipAnnouncedIndex &&
        BackOnRouteBeyond(route, m_pFollowedWaypoint.get(), here.get(), heading, OffRouteDistanceThreshold())) {
      m_nSkipAnnouncedIndex = f;
      RouteSkippedPointsEvent(SkippedPointsText(count));
      return true;
    }
    return false;
  }
  if (d > m_nSkipLastDistance) {
    if (++m_nSkipGrowthCount > 5) m_nSkipBaseDistance = d;
  } else {
    m_nSkipGrowthCount = 0;
  }
  m_nSkipLastDistance = d;
  return false;
}

std::u16string GPSCore::SkippedPointsText(LONG count) {
  if (m_pUtility == nullptr) return {};
  return m_pUtility->FormatResourceString(count > 1 ? kTextSkippedPoints : kTextSkippedPoint, {count});
}

namespace {

// The look-around holds back for a while after a turn was told, so the turn
// is not talked over.
void QuietLookaround(GPSCore& core) {
  LONG interval = core.m_pUtility != nullptr ? core.m_pUtility->LookaroundSettings().Record().lookaroundReportingInterval
                                             : 0;
  LONG quiet = 3 * interval;
  if (quiet > 60) quiet = interval;
  const SHORT ticks = static_cast<SHORT>(quiet < 0 ? 0 : (quiet > 0x7FFF ? 0x7FFF : quiet));
  core.m_nLookaroundStreetCountdown = ticks;
  core.m_nLookaroundCityCountdown = ticks;
  core.m_nLookaroundMapCountdown = ticks;
  core.m_nPOICountdown = ticks;
  core.m_nIntersectionCountdown = ticks;
}

}  // namespace

bool GPSCore::CheckTurn() {
  if (m_bTurnAnnounced) return false;
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || m_pFollowedWaypoint == nullptr) return false;
  const vov::RouteSettings settings = m_pUtility->RouteSettings(GPSMode).Record();
  Held<IWaypointObject> turn;
  if (IsTurning(m_pFollowedWaypoint.get())) {
    turn = Share(m_pFollowedWaypoint.get());
  } else if (settings.forceSequentialRouteFollowing) {
    return false;
  } else {
    IWaypointObject* raw = nullptr;
    turn = Taken(route->GetNextWaypoint(WaypointModeTurnsOnly, &raw), raw);
  }
  if (turn == nullptr || IsEnd(turn.get())) return false;
  const SHORT index = IndexOf(turn.get());
  if (index == -1 || index == IndexOf(m_pTurnWaypoint.get())) return false;

  const SHORT reverse = Orientation(turn.get(), false);
  const SHORT forward = Orientation(turn.get(), true);
  const SHORT approach = reverse != -1 ? static_cast<SHORT>((reverse + 180) % 360) : -1;
  const Held<ILocationObject> here = CopyCurrentLocation(GPSMode, nullptr);
  const Held<ILocationObject> at = LocationOf(turn.get());
  if (here == nullptr || at == nullptr) return false;
  const vov::DistanceHeadingRecord record = m_pUtility->NewDistanceHeadingRecord(here.get(), at.get(), approach);
  const LONG distance = ToFeet(record.distance, m_pUtility->SystemSettings().Record().units);
  if (distance < 0) return false;
  const bool shortRange = m_bTestMode || vov::IsManualFix();

  if (distance >= RouteWaypointDistanceThreshold(0)) {
    if (shortRange) return false;
    if (IndexOf(m_pLastApproachedTurn.get()) == index) return false;
    if (distance > RouteWaypointDistanceThreshold(1)) return false;
    m_pLastApproachedTurn = Share(turn.get());
    QuietLookaround(*this);
    // The end point has a template of its own, but an end point never gets
    // here: it was turned away above.
    const UINT id = Within(approach, forward, 15) ? kTemplateApproachingStraight : kTemplateApproachingTurn;
    const std::u16string text = m_pUtility->ExpandDescriptionTemplate(
        id, here.get(), &record, turn.get(), GPSMode, nullptr, TurnDescription(turn.get(), approach));
    RouteApproachingTurnEvent(text, at.get());
    return true;
  }

  // Arrived near the turn.
  QuietLookaround(*this);
  m_pTurnWaypoint = Share(turn.get());
  m_pLastApproachedTurn = Share(turn.get());
  m_bTurnAnnounced = true;
  // The turn is told as the route makes it, from the street into it (the
  // description's own choice for no heading): near a turn that closely
  // follows another, the walker still heads along the street before the
  // other one, and a heading that happens to run with the street leaving
  // this turn would make a right turn "go ahead". Only where the route does
  // not know the street into the turn does the walker's heading stand in,
  // and only while it runs along the street leaving it.
  SHORT heading = -1;
  if (approach == -1) {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    heading = m_pGPS->Fix().heading;
  }
  if (heading != -1 && !Within(heading, forward, 15)) heading = -1;
  const std::u16string text = RouteEventDescription(heading, turn.get());
  const unsigned stops = m_nStops;
  RouteArrivedNearTurnEvent(text, at.get());
  if (m_nStops != stops || CurrentRoute() != route || !m_bRouteFollowing) return true;
  route->SetCurrentWaypoint(turn.get());
  UpdateFollowedWaypoints();
  return true;
}

bool GPSCore::CheckWaypointProgress() {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || m_pFollowedWaypoint == nullptr) return false;
  const Held<IWaypointObject> followed = Share(m_pFollowedWaypoint.get());
  const vov::RouteSettings settings = m_pUtility->RouteSettings(GPSMode).Record();
  const bool shortRange = m_bTestMode || vov::IsManualFix();
  const SHORT f = IndexOf(followed.get());
  const bool turning = IsTurning(followed.get());
  const bool user = IsUser(followed.get());
  IWaypointObject* rawEnd = nullptr;
  const Held<IWaypointObject> end = Taken(route->GetRouteEnd(&rawEnd), rawEnd);
  const bool atEnd = f != -1 && IndexOf(end.get()) == f;
  const LONG threshold = RouteWaypointDistanceThreshold(atEnd ? 2 : 3);
  SHORT heading = -1;
  const Held<ILocationObject> here = CopyCurrentLocation(GPSMode, &heading);
  const Held<ILocationObject> at = LocationOf(followed.get());
  const LONG d = FeetBetween(here.get(), at.get(), m_pUtility->SystemSettings().Record().units);
  if (d < 0 || d >= threshold) {
    m_nLastReachedWaypointIndex = -1;
    return false;
  }
  const auto describe = [&](UINT id, IWaypointObject* waypoint, std::u16string_view extra) {
    const vov::DistanceHeadingRecord record = m_pUtility->NewWaypointDistanceHeadingRecord(here.get(), waypoint, heading);
    return m_pUtility->ExpandDescriptionTemplate(id, here.get(), &record, waypoint, GPSMode, nullptr, extra);
  };

  if (f != m_nLastReachedWaypointIndex) {
    m_bArrivedNearWaypointAnnounced = false;
    if (atEnd && !m_bDestinationArrived) {
      m_nLastReachedWaypointIndex = f;
      const Held<ILocationObject> endAt = LocationOf(end.get());
      RouteArrivedNearDestinationEvent(describe(kTemplateArrivedDestination, end.get(), DestinationDescription()),
                                       endAt.get());
      return true;
    }
    if (settings.autoIncrementWaypointsWhenReached) {
      if (m_bTurnAnnounced && turning) {
        if (f == IndexOf(m_pTurnWaypoint.get())) {
          // At the turn told: the next waypoint is taken once the user is
          // past it.
          IWaypointObject* raw = nullptr;
          const Held<IWaypointObject> next =
              Taken(route->GetNextWaypointNearestLocation(settings.waypointMode, here.get(), &raw), raw);
          const SHORT n = IndexOf(next.get());
          const bool beyond = n != -1 && (route->Reversed() ? n < f : n > f);
          if (!beyond) return false;
        } else {
          m_bTurnAnnounced = false;
          const unsigned stops = m_nStops;
          static_cast<void>(CheckTurn());
          if (m_nStops != stops || CurrentRoute() != route || !m_bRouteFollowing) return true;
        }
      }
      m_nLastReachedWaypointIndex = f;
      IWaypointObject* raw = nullptr;
      const Held<IWaypointObject> next = Taken(route->GetNextWaypoint(settings.waypointMode, &raw), raw);
      if (next != nullptr) route->SetCurrentWaypoint(next.get());
      if (settings.waypointMode != WaypointModeTurnsOnly && !shortRange) {
        const unsigned stops = m_nStops;
        RouteWaypointReachedEvent(describe(user ? kTemplateReachedUserPoint : kTemplateReachedWaypoint,
                                           followed.get(), RouteEventDescription(heading, followed.get())));
        if (m_nStops != stops || CurrentRoute() != route || !m_bRouteFollowing) return true;
      }
      UpdateFollowedWaypoints();
      return true;
    }
    m_nLastReachedWaypointIndex = f;
    if (settings.waypointMode != WaypointModeTurnsOnly && !shortRange) {
      const unsigned stops = m_nStops;
      RouteApproachingWaypointEvent(describe(user ? kTemplateApproachingUserPoint : kTemplateApproachingWaypoint,
                                             followed.get(), u""));
      if (m_nStops != stops || CurrentRoute() != route || !m_bRouteFollowing) return true;
    }
    if (settings.waypointMode == WaypointModeTurnsOnly && !turning) {
      IWaypointObject* raw = nullptr;
      const Held<IWaypointObject> next = Taken(route->SetNextWaypointAlongRoute(settings.waypointMode, &raw), raw);
      UpdateFollowedWaypoints();
    }
    return !shortRange;
  }

  // Within the arrived-near distance: the threshold is the user's setting,
  // kept in feet like the distance it is compared with.
  const LONG nearFeet = m_pUtility->SystemSettings().Record().arrivedNearThresholdFeet;
  if (settings.waypointMode != WaypointModeTurnsOnly && !settings.autoIncrementWaypointsWhenReached &&
      !m_bArrivedNearWaypointAnnounced && d <= nearFeet) {
    m_bArrivedNearWaypointAnnounced = true;
    if (!turning) {
      RouteWaypointReachedEvent(describe(user ? kTemplateAtUserPoint : kTemplateAtWaypoint, followed.get(), u""));
    }
    return true;
  }
  return false;
}

bool GPSCore::CheckContinueStraight() {
  if (!m_bTurnAnnounced) return false;
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || m_pTurnWaypoint == nullptr) return false;
  SHORT heading = -1;
  const Held<ILocationObject> here = CopyCurrentLocation(GPSMode, &heading);
  if (here == nullptr) return false;
  IWaypointObject* raw = nullptr;
  const Held<IWaypointObject> next = Taken(route->GetNextWaypointNearestLocation(WaypointModeAll, here.get(), &raw), raw);
  const SHORT n = IndexOf(next.get());
  const SHORT t = IndexOf(m_pTurnWaypoint.get());
  if (n == -1 || t == -1) return false;
  if (!route->Reversed()) {
    if (n <= t) return false;
    if (n > t + 2) return true;
  } else {
    if (n >= t) return false;
    if (n < t - 2) return true;
  }
  return Within(heading, Orientation(m_pTurnWaypoint.get(), true), 20);
}

Held<IWaypointObject> GPSCore::ContinueStraightTarget() {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || m_pFollowedWaypoint == nullptr || m_pUtility == nullptr) return {};
  Held<IWaypointObject> target = Share(m_pFollowedWaypoint.get());
  if (m_pUtility->RouteSettings(m_eMode).Record().waypointMode != WaypointModeAll && !IsTurning(target.get())) {
    IWaypointObject* raw = nullptr;
    Held<IWaypointObject> turn = Taken(route->GetNextWaypoint(WaypointModeTurnsOnly, &raw), raw);
    if (turn != nullptr) target = std::move(turn);
  }
  return target;
}

bool GPSCore::NextTurnToldSoon(IWaypointObject* target) {
  if (target == nullptr || m_pUtility == nullptr || m_pGPS == nullptr) return false;
  // Only a turn is told approaching; the end and other waypoints are not.
  if (!IsTurning(target) || IsEnd(target)) return false;
  if (IndexOf(target) == IndexOf(m_pTurnWaypoint.get())) return false;
  const Held<ILocationObject> here = CopyCurrentLocation(GPSMode, nullptr);
  const Held<ILocationObject> at = LocationOf(target);
  const LONG d = FeetBetween(here.get(), at.get(), m_pUtility->SystemSettings().Record().units);
  if (d < 0) return false;
  double mph = 0.0;
  {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    mph = m_pGPS->Fix().speed;
  }
  // Ten seconds at the present speed (miles an hour to feet a second).
  const double soon = mph > 0.0 ? 10.0 * mph * units::kFeetPerMile / 3600.0 : 0.0;
  return d < RouteWaypointDistanceThreshold(1) + soon;
}

std::u16string GPSCore::ContinueStraightText() {
  m_bTurnAnnounced = false;
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || m_pFollowedWaypoint == nullptr || m_pUtility == nullptr) return {};
  const Held<IWaypointObject> target = ContinueStraightTarget();
  if (target == nullptr) return {};
  const UINT id = IsEnd(target.get())        ? kTemplateContinueToEnd
                  : !IsTurning(target.get()) ? kTemplateContinueToWaypoint
                                             : kTemplateContinueToTurn;
  SHORT heading = -1;
  const Held<ILocationObject> here = CopyCurrentLocation(GPSMode, &heading);
  const vov::DistanceHeadingRecord record =
      m_pUtility->NewWaypointDistanceHeadingRecord(here.get(), target.get(), heading);
  const std::u16string distance = record.distance >= 0 ? m_pUtility->DistanceDescription(record.distance, false)
                                                       : std::u16string();
  return m_pUtility->WaypointExploreDescription(id, distance, u"", m_pUtility->WaypointNameText(target.get(), m_eMode),
                                                RouteEventDescription(heading, target.get()), u"", u"");
}

bool GPSCore::CheckOffRoute() {
  if (!m_bOffRouteArmed || m_nOffRouteMinDistance == 0 || m_pFollowedWaypoint == nullptr) return false;
  if (m_nOffRouteCountdown > 0) --m_nOffRouteCountdown;
  if (m_nOffRouteCountdown > 0) return false;
  m_nOffRouteCountdown = kOffRouteCheckEvery;

  SHORT heading = -1;
  const Held<ILocationObject> here = CopyCurrentLocation(GPSMode, &heading);
  if (here == nullptr) return false;
  // Away from the followed waypoint along the route, not along the straight
  // line to it, which a street that bends leaves while the walker follows
  // the route.
  const LONG d = FeetAlongRouteToFollowed(here.get());
  if (d < 0) return false;
  // Only a clear step nearer counts as progress: a walker going off to a
  // side of a long leg stays about as far from its end along the street.
  // Progress is kept on the followed street too: the place the walker left
  // the route from is the last one nearer, not one long behind, which would
  // take the walker off the route further than the off-route distance
  // before it is told.
  if (d + kProgressFeet <= m_nOffRouteMinDistance) {
    m_nOffRouteMinDistance = d;
    m_nOffRouteDistanceFromMin = 0;
    m_pOffRouteMinLocation = CopyCurrentLocation(GPSMode, nullptr);
    return false;
  }
  double latitude = 0.0, longitude = 0.0;
  here->GetLatitude(&latitude);
  here->GetLongitude(&longitude);
  // The street's name holds the walker on the route only near the route:
  // the street the route goes along may go on elsewhere, and the map names
  // the nearest street however far it is.
  CRouteObject* route = CurrentRoute();
  const bool nearRoute = route != nullptr && MetresFromRoute(*route, latitude, longitude) * kFeetPerMetre <=
                                                 OffRouteDistanceThreshold();
  if (nearRoute && !m_bstrFollowedStreet.empty() && m_pCartovel != nullptr) {
    com::Bstr request;
    if (!request.Assign(u"STREET EXPANDED")) throw std::bad_alloc();
    BSTR rawRequest = request;
    BSTR rawStreet = nullptr, rawResult = nullptr;
    m_pCartovel->GetLocationDescription(latitude, longitude, heading, &rawRequest, &rawStreet, &rawResult);
    com::Bstr street, result;
    street.Reset(rawStreet);
    result.Reset(rawResult);
    const std::u16string_view name = com::BstrView(street);
    // The map's own name for a way without one is a way all the same: a
    // walker who left the route across such ways is off it, unless the
    // route goes along one of them too.
    const bool unnamedWay = name == m_pUtility->LoadResourceString(kTextUnnamedRoad);
    if (com::BstrView(result) == u"OK" && !name.empty() &&
        ((IsUnknownStreetName(name) && !unnamedWay) || name == m_bstrFollowedStreet)) {
      return false;  // on the street the route goes along
    }
  }
  m_nOffRouteDistanceFromMin =
      FeetBetween(here.get(), m_pOffRouteMinLocation.get(), m_pUtility->SystemSettings().Record().units);
  if (m_nOffRouteDistanceFromMin > OffRouteDistanceThreshold()) {
    m_bOffRouteArmed = false;
    return true;
  }
  return false;
}

void GPSCore::CheckWrongDirection() {
  if (!m_bWrongDirectionArmed) return;
  if (m_nWrongDirectionDelay > 0) {
    --m_nWrongDirectionDelay;
    return;
  }
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || m_pFollowedWaypoint == nullptr) return;
  SHORT heading = -1;
  const Held<ILocationObject> here = CopyCurrentLocation(GPSMode, &heading);
  if (here == nullptr) return;

  // The wrong way is away from the followed waypoint along the route. A
  // heading off the straight line to it says nothing: on a street that bends
  // the walker who follows it heads well away from that line, and the
  // straight distance may grow while the way left to walk shrinks.
  const LONG d = FeetAlongRouteToFollowed(here.get());
  if (d < 0) return;
  const Units units = m_pUtility->SystemSettings().Record().units;
  const Held<ILocationObject> before = std::move(m_pWrongDirectionLastLocation);
  const LONG moved = FeetBetween(here.get(), before.get(), units);
  const LONG last = m_nWrongDirectionLastDistance;
  m_nWrongDirectionLastDistance = d;
  m_pWrongDirectionLastLocation = CopyCurrentLocation(GPSMode, nullptr);
  if (d <= m_nWrongDirectionMinDistance || m_nWrongDirectionMinDistance < 0 || last < 0 || moved < 0) {
    if (d <= m_nWrongDirectionMinDistance || m_nWrongDirectionMinDistance < 0) {
      m_nWrongDirectionMinDistance = d;
      m_nWrongDirectionDistanceFromMin = 0;
      m_pWrongDirectionMinLocation = CopyCurrentLocation(GPSMode, nullptr);
    }
    return;
  }
  // The way left grows by no more than the walker moved since the last fix,
  // nor by more than the walker went away from the end of the leg: more is
  // the map engine measuring another way (straight at a door away from the
  // street, along the street once on it, or along another piece of street),
  // and only the walker's own step away counts.
  IWaypointObject* rawLegEnd = nullptr;
  const Held<IWaypointObject> legEnd = Taken(route->GetWaypoint(m_nFollowedLegEnd, &rawLegEnd), rawLegEnd);
  const Held<ILocationObject> legEndAt = LocationOf(legEnd.get());
  const LONG awayNow = FeetBetween(here.get(), legEndAt.get(), units);
  const LONG awayBefore = FeetBetween(before.get(), legEndAt.get(), units);
  LONG step = moved;
  if (awayNow >= 0 && awayBefore >= 0) step = std::min(step, awayNow - awayBefore);
  const LONG grown = d - last;
  m_nWrongDirectionDistanceFromMin =
      std::max<LONG>(0, m_nWrongDirectionDistanceFromMin + std::min(grown, step + kFixStrayFeet));
  const bool shortRange = m_bTestMode || vov::IsManualFix();
  // Feet: 2 metres, or 6 feet, when short range.
  const LONG limit = shortRange ? 6 : OffRouteDistanceThreshold() / 5;
  if (m_nWrongDirectionDistanceFromMin <= limit) return;
  m_bWrongDirectionArmed = false;

  // Moving away from the followed waypoint while heading for a waypoint
  // beyond it: waypoints were left out, the walker is not going back.
  const SHORT f = IndexOf(m_pFollowedWaypoint.get());
  if (heading != -1 && !m_pUtility->RouteSettings(GPSMode).Record().forceSequentialRouteFollowing) {
    IWaypointObject* raw = nullptr;
    const Held<IWaypointObject> next =
        Taken(route->GetNextWaypointNearestLocation(WaypointModeAll, here.get(), &raw), raw);
    const SHORT n = IndexOf(next.get());
    const Held<ILocationObject> nextAt = LocationOf(next.get());
    SHORT toNext = -1;
    if (nextAt == nullptr || FAILED(here->GetBearingDegrees(nextAt.get(), &toNext))) toNext = -1;
    const LONG count = SkippedCount(f, n, IndexOf(m_pTurnWaypoint.get()));
    if (count > 0 && (route->Reversed() ? n < f : n > f) && Within(heading, toNext, 45) &&
        BackOnRouteBeyond(route, m_pFollowedWaypoint.get(), here.get(), heading, OffRouteDistanceThreshold())) {
      RouteSkippedPointsEvent(SkippedPointsText(count));
      return;
    }
  }
  const vov::DistanceHeadingRecord record =
      m_pUtility->NewWaypointDistanceHeadingRecord(here.get(), m_pFollowedWaypoint.get(), heading);
  RouteWrongDirectionEvent(m_pUtility->ExpandDescriptionTemplate(kTemplateWrongDirection, here.get(), &record,
                                                                 m_pFollowedWaypoint.get(), GPSMode, nullptr, u""));
}
