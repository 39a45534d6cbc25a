// The engine's current route: calculated by the map engine between the
// user's position and the destination, set from a caller's route, closed,
// reversed and recalculated; and the side of the street the destination lies
// on when the route reaches it.
//
// A calculation blocks the caller while the map engine's route thread works.
// The tick stays idle meanwhile (the pause flag), and a long route runs with
// the point-of-interest database closed; both are put back on every way out.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/GreatCircle.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "engine/routes/RouteObject.h"
#include "engine/routes/RoutePreferences.h"
#include "engine/surroundings/MapResultLists.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/com/oleauto.h"
#include "platform/os/format.h"
#include "typelib/CartovelLib.h"

namespace {

// Language texts.
constexpr UINT kTextToward = 20582;          // "<unknown> toward <next known name>"
// Loaded by DestinationDescription when the destination's side is RightSide; kTextLeftSide below
// plays the same part for LeftSide.
constexpr UINT kTextRightSide = 20706;
constexpr UINT kTemplateWhereIs = 20747;  // the destination's description, then its side
constexpr UINT kTextLeftSide = 20707;

// Beyond 30 miles in a straight line the route is long enough to need the
// memory of the point-of-interest database: it is closed meanwhile. Both
// sides of the comparison are in feet, whatever the units the user hears.
constexpr LONG kLongRouteFeet = 158400;
// The last stretch of a route must be longer than this for the address point
// to tell the side of the street (50 feet, 16 m).
constexpr LONG kSideByAddressFeet = 50;
// Used instead of the feet value when the user's units are metric, because the last stretch is
// then measured in metres.
constexpr LONG kSideByAddressMetres = 16;

using LocationOwner = std::unique_ptr<ILocationObject, com::Releaser>;
using WaypointOwner = std::unique_ptr<IWaypointObject, com::Releaser>;

// A new location object at a position; null when it cannot be made.
LocationOwner NewLocation(double latitude, double longitude) {
  // The object comes from CLocationObject::CreateObject, and a failure throws std::bad_alloc, so
  // callers never receive a null owner. The owner takes the reference before the setters run, so
  // the object is released if anything after that point throws.
  CLocationObject* made = nullptr;
  if (FAILED(CLocationObject::CreateObject(&made))) throw std::bad_alloc();
  LocationOwner held(made);
  made->SetLatitude(latitude);
  made->SetLongitude(longitude);
  return held;
}

bool IsValidLocation(ILocationObject* location) {
  // A null location, a failing IsValid call and a false answer all count as invalid.
  if (location == nullptr) return false;
  VARIANT_BOOL valid = 0;
  return SUCCEEDED(location->IsValid(&valid)) && valid != 0;
}

// Straight-line feet between two locations; -1 when either is unknown.
LONG FeetBetween(ILocationObject* a, ILocationObject* b) {
  // Any failing getter or out-of-range position gives -1. That value never exceeds kLongRouteFeet,
  // so an unknown distance never closes the point-of-interest database.
  double lat1 = 0.0, lon1 = 0.0, lat2 = 0.0, lon2 = 0.0;
  if (FAILED(a->GetLatitude(&lat1)) || FAILED(a->GetLongitude(&lon1)) || FAILED(b->GetLatitude(&lat2)) ||
      FAILED(b->GetLongitude(&lon2))) {
    return -1;
  }
  if (!vov::IsValidPosition(lat1, lon1) || !vov::IsValidPosition(lat2, lon2)) return -1;
  // Degrees are converted to radians for the great-circle formula, and its nautical miles are then
  // turned into feet by asking for Imperial units.
  const double nm = vov::GreatCircleDistanceNm(lat1 * vov::kRadiansPerDegree, lon1 * vov::kRadiansPerDegree,
                                               lat2 * vov::kRadiansPerDegree, lon2 * vov::kRadiansPerDegree);
  return vov::DistanceInUnits(nm, Imperial);
}

// Whole degrees 0..359 from `from` to `to`; -1 when they are one place.
LONG BearingBetween(double lat1, double lon1, double lat2, double lon2) {
  // Two temporary location objects carry the coordinates to GPSCore::GetBearingDegreesBetween and
  // are released on return. NewLocation throws std::bad_alloc if either cannot be made.
  const LocationOwner from = NewLocation(lat1, lon1);
  const LocationOwner to = NewLocation(lat2, lon2);
  return GPSCore::GetBearingDegreesBetween(from.get(), to.get());
}

// The engine's pause flag, set while a route is calculated and cleared on
// every way out.
class PauseWhileCalculating {
 public:
  // Holds a reference to the engine's flag, so the object must not outlive it. The flag is raised
  // on construction.
  explicit PauseWhileCalculating(bool& flag) : flag_(flag) { flag_ = true; }
  ~PauseWhileCalculating() { Finish(); }
  // Lets the success path lower the flag early; the destructor calls it again, which only writes
  // false once more.
  void Finish() { flag_ = false; }
  PauseWhileCalculating(const PauseWhileCalculating&) = delete;
  PauseWhileCalculating& operator=(const PauseWhileCalculating&) = delete;

 private:
  bool& flag_;
};

// The map engine's route answer, destroyed when the reading is done.
struct VariantOwner {
  // Initialised empty so that VariantClear in the destructor is valid even when the map engine
  // never fills the value.
  VARIANT value;
  VariantOwner() { VariantInit(&value); }
  ~VariantOwner() { VariantClear(&value); }
  VariantOwner(const VariantOwner&) = delete;
  VariantOwner& operator=(const VariantOwner&) = delete;
};

// Closes the point-of-interest database for a long calculation and opens it
// again (the files beside the maps and the user's own points) on every way
// out.
class PoiDatabaseClosedForRoute {
 public:
  explicit PoiDatabaseClosedForRoute(GPSCore& engine) : engine_(engine) {}
  ~PoiDatabaseClosedForRoute() { Reopen(); }
  PoiDatabaseClosedForRoute(const PoiDatabaseClosedForRoute&) = delete;
  PoiDatabaseClosedForRoute& operator=(const PoiDatabaseClosedForRoute&) = delete;

  // Does nothing without a database or when already closed, so repeated calls close it once.
  void Close() {
    if (engine_.m_pPOIDatabase == nullptr || closed_) return;
    engine_.m_pPOIDatabase->DbClose();
    closed_ = true;
  }
  // closed_ is cleared before the reopen is tried, so a failure inside is not retried by the
  // destructor. The work runs through com::Guarded with its result discarded. Reopening is skipped
  // when there is no database or no utility.
  void Reopen() noexcept {
    if (!closed_) return;
    closed_ = false;
    static_cast<void>(com::Guarded([&] {
      if (engine_.m_pPOIDatabase == nullptr) return S_OK;
      const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing();
      if (utility == nullptr) return S_OK;
      LONG count = 0;
      engine_.m_pPOIDatabase->DbOpen(com::NewBstr(utility->SystemSettings().Record().mapPOIDirectory), &count);
      engine_.ReopenUserPOIFile();
      return S_OK;
    }));
  }

 private:
  GPSCore& engine_;
  bool closed_ = false;
};

}  // namespace

// In this file m_pCurrentRoute is filled by NewCurrentRoute and RouteSetInternal, both with
// CRouteObject instances, and the cast relies on that.
CRouteObject* GPSCore::CurrentRoute() const { return static_cast<CRouteObject*>(m_pCurrentRoute.get()); }

// ---- IGPSCore --------------------------------------------------------------------------

HRESULT GPSCore::RouteSet(IRouteObject* inRoute) {  // 78
  // A null route is refused before the lock is taken; otherwise the copy runs under m_csCom and
  // the guarded call's HRESULT is returned.
  if (inRoute == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] { return RouteSetInternal(inRoute); });
}

HRESULT GPSCore::RouteGet(IRouteObject** outRoute) {  // 79
  if (outRoute == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outRoute = nullptr;
  // With no route the out pointer stays null and S_FALSE is returned; otherwise the caller gets
  // its own added reference and must release it.
  if (m_pCurrentRoute == nullptr) return S_FALSE;
  m_pCurrentRoute->AddRef();
  *outRoute = m_pCurrentRoute.get();
  return S_OK;
}

HRESULT GPSCore::RouteClose() {  // 80
  ComHold com(m_csCom);
  return com::Guarded([&] {
    // Closing when no route is open succeeds without touching the map engine.
    if (IsRouteOpen()) RouteCloseInternal();
    return S_OK;
  });
}

HRESULT GPSCore::RouteReverse(VARIANT_BOOL* outReversed) {  // 81
  if (outReversed == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  bool reversed = false;
  const HRESULT hr = com::Guarded([&] {
    reversed = RouteReverseInternal();
    return S_OK;
  });
  // The out value is written only when the guarded call returned S_OK, so on failure the caller's
  // variable is left as it was.
  if (hr == S_OK) *outReversed = reversed ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

// In the virtual mode with a route open, a new route starts where the open
// one began, unless the virtual position is the destination itself (or
// either is unknown): the bearing between them is then -1.
HRESULT GPSCore::RouteCreateAutomatic(Mode inMode, IRouteConfigurationObject* inRouteConfiguration,
                                      VARIANT_BOOL* outCreated) {  // 84
  if (outCreated == nullptr || inRouteConfiguration == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  bool created = false;
  const HRESULT hr = com::Guarded([&] {
    Log(u"GPSCore::RouteCreateAutomatic entered");
    ILocationObject* destination = nullptr;
    // GetLocation hands back an owned reference, released by heldDestination on every path;
    // destination stays null when there is no destination.
    if (m_pDestination != nullptr) m_pDestination->GetLocation(&destination);
    const LocationOwner heldDestination(destination);
    if (inMode == VirtualMode && IsRouteOpen() && m_pVirtual != nullptr) {
      const LONG bearing = GetBearingDegreesBetween(m_pVirtual->Location(), destination);
      CRouteObject* route = CurrentRoute();
      // A bearing of -1 leaves the virtual position where it is, and so does a route with no
      // records.
      if (bearing != -1 && route->Count() > 0) {
        // Records are numbered from 1, and a reversed route begins at its last record: for a
        // reversed 12-record route the start is record 12.
        const SHORT first = route->Reversed() ? route->Count() : 1;
        const LocationOwner start = NewLocation(route->Record(first).X, route->Record(first).Y);
        m_pVirtual->SetLocation(start.get());
        // The virtual heading is reset to the open route's stored initial heading and marked as
        // explicit rather than implied.
        m_pVirtual->SetHeading(route->Configuration().m_nInitialHeading);
        m_bImpliedHeading = false;
      }
    }
    created = RouteCreateAutomaticPrepare(inMode, inRouteConfiguration, destination);
    Log(u"GPSCore::RouteCreateAutomatic exited");
    return S_OK;
  });
  if (hr == S_OK) *outCreated = created ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

HRESULT GPSCore::RouteRecalculate(Mode inMode, VARIANT_BOOL* outRecalculated) {  // 85
  if (outRecalculated == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  bool done = false;
  const HRESULT hr = com::Guarded([&] {
    done = RouteRecalculateInternal(inMode);
    return S_OK;
  });
  if (hr == S_OK) *outRecalculated = done ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

HRESULT GPSCore::RouteRecalculateOriginal(VARIANT_BOOL* outRecalculated) {  // 156
  if (outRecalculated == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  bool done = false;
  const HRESULT hr = com::Guarded([&] {
    done = RouteRecalculateOriginalInternal();
    return S_OK;
  });
  if (hr == S_OK) *outRecalculated = done ? VARIANT_TRUE : VARIANT_FALSE;
  return hr;
}

// ---- creation ------------------------------------------------------------------------------

CRouteObject* GPSCore::NewCurrentRoute() {
  CRouteObject* made = nullptr;
  // Returns null without touching the current route when creation fails; on success the old route
  // is released by reset and replaced.
  if (FAILED(CRouteObject::CreateObject(&made)) || made == nullptr) return nullptr;
  made->SetNeedsSave(true);
  // The new route shares the engine's COM lock.
  made->ShareLock(m_pComLock);
  m_pCurrentRoute.reset(made);
  return made;
}

bool GPSCore::RouteCreateAutomaticPrepare(Mode mode, IRouteConfigurationObject* configuration,
                                          ILocationObject* destination) {
  if (configuration == nullptr) return false;
  RouteType type = RouteTypeUnknown;
  configuration->GetRouteType(&type);
  // Exploration routes cannot be calculated in the GPS mode and are refused before any position is
  // read.
  if (mode == GPSMode && type == RouteTypeFromVirtualExploration) return false;

  ILocationObject* start = nullptr;
  SHORT currentHeading = -1;
  GetCurrentLocationAndHeading(mode, &start, &currentHeading);
  // The start is copied: the fix object's location changes under its own
  // lock while the route is calculated.
  LocationOwner startCopy;
  if (start != nullptr) {
    ILocationObject* copy = nullptr;
    // In the GPS mode the fix's location is copied under the GPS lock; the virtual location is
    // copied without it. A null start leaves startCopy empty, and the validity check later refuses
    // it.
    if (mode == VirtualMode) {
      start->GetLocation(&copy);
    } else {
      std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
      start->GetLocation(&copy);
    }
    startCopy.reset(copy);
  }

  SHORT initialHeading = -1;
  configuration->GetInitialHeading(&initialHeading);
  // -1 from the configuration means no preset heading, so the current heading is used, which is
  // itself -1 when unknown.
  if (initialHeading == -1) initialHeading = currentHeading;

  WaypointMode waypointMode = WaypointModeTurnsOnly;
  configuration->GetWaypointMode(&waypointMode);
  // WaypointModeSystem defers to the user's route settings for this mode. If those also say
  // System, or no utility exists, turns-only is used, so the map engine never receives System from
  // this path.
  if (waypointMode == WaypointModeSystem) {
    const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing();
    waypointMode = utility != nullptr ? utility->RouteSettings(mode).Record().waypointMode : WaypointModeTurnsOnly;
    if (waypointMode == WaypointModeSystem) waypointMode = WaypointModeTurnsOnly;
  }
  return RouteCreateAutomaticInternal(waypointMode, configuration, type, initialHeading, startCopy.get(), destination);
}

bool GPSCore::RouteCreateAutomaticInternal(WaypointMode waypointMode, IRouteConfigurationObject* configuration,
                                           RouteType type, SHORT initialHeading, ILocationObject* start,
                                           ILocationObject* destination) {
  Log(u"  GPSCore::RouteCreateAutomaticInternal entered");
  // Simulation routes skip every check below, including start and destination validity.
  if (type == RouteTypeCreateFromSimulation) return RouteCreateFromSimulation(configuration);
  if (!IsValidLocation(start)) {
    Log(u"  ****WARNING****GPSCore::RouteCreateAutomaticInternal exiting start location invalid");
    return false;
  }
  if (!IsValidLocation(destination)) {
    Log(u"  ****WARNING****GPSCore::RouteCreateAutomaticInternal exiting destination invalid");
    return false;
  }
  if (type == RouteTypeUnknown) {
    Log(u"  ****WARNING****GPSCore::RouteCreateAutomaticInternal exiting RouteTypeUnknown");
    return false;
  }
  if (type == RouteTypeManual) {
    Log(u"  ****WARNING****GPSCore::RouteCreateAutomaticInternal exiting RouteTypeManual");
    return false;
  }
  if (type == RouteTypeFromVirtualExploration) {
    Log(u"  ****WARNING****GPSCore::RouteCreateAutomaticInternal exiting RouteTypeFromVirtualExploration");
    return false;
  }
  if (configuration == nullptr) return false;

  // Declared before poiDatabase so it is destroyed after it. On an early return the database is
  // reopened first, and the pause flag is lowered afterwards.
  PauseWhileCalculating paused(m_bPaused);
  PoiDatabaseClosedForRoute poiDatabase(*this);
  // A 40-mile trip closes the database; an unknown distance (-1) never does.
  if (FeetBetween(start, destination) > kLongRouteFeet) poiDatabase.Close();

  double startLatitude = 0.0, startLongitude = 0.0, destinationLatitude = 0.0, destinationLongitude = 0.0;
  start->GetLatitude(&startLatitude);
  start->GetLongitude(&startLongitude);
  destination->GetLatitude(&destinationLatitude);
  destination->GetLongitude(&destinationLongitude);
  const std::u16string destinationName = com::TextOf(destination, &ILocationObject::GetName);
  const std::u16string destinationDescription = com::TextOf(destination, &ILocationObject::GetDescription);

  CRouteConfigurationObject preferences;  // the configuration's values, read once
  // These values are read before the calculation and copied into the new route's configuration
  // once the route exists.
  configuration->GetFreewayPreference(&preferences.m_eFreeway);
  configuration->GetTurnPreferencePedestrian(&preferences.m_eTurnPedestrian);
  configuration->GetTurnPreferenceVehicle(&preferences.m_eTurnVehicle);
  configuration->GetRoundaboutPreference(&preferences.m_eRoundabout);
  configuration->GetTollRoadPreference(&preferences.m_eTollRoad);
  configuration->GetVehicleMode(&preferences.m_eVehicleMode);

  const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing();
  const bool detailed = utility != nullptr && utility->SystemSettings().Record().streetNamesDetailed;
  // The option text asks the map engine for detailed street names when the system setting requests
  // them, and is empty otherwise.
  const com::Bstr options = com::NewBstr(detailed ? u"STREET DETAILED" : u"");

  VariantOwner steps;
  HRESULT found = E_FAIL;
  // Without a map engine, found stays E_FAIL and the checks below report that no route was found.
  if (m_pCartovel != nullptr) {
    m_pCartovel->put_FindRouteInitialHeading(initialHeading);
    m_pCartovel->SetRouteWaypointMode(waypointMode);
    BSTR request = options;
    // Pedestrian routes use the walking search with the pedestrian turn preference. Every other
    // type uses the driving search with the vehicle mode, vehicle turn, freeway, roundabout and
    // toll-road preferences.
    if (type == RouteTypePedestrian) {
      Log(u"  GPSCore::RouteCreateAutomaticInternal FindWalkingRoute");
      found = m_pCartovel->FindWalkingRoute(startLatitude, startLongitude, destinationLatitude, destinationLongitude,
                                            &request,
                                            static_cast<CARTOVELRouteTurnPreference>(preferences.m_eTurnPedestrian),
                                            vov::MapRoundabout(preferences.m_eRoundabout), &steps.value);
    } else {
      Log(u"  GPSCore::RouteCreateAutomaticInternal FindDrivingRoute");
      found = m_pCartovel->FindDrivingRoute(
          startLatitude, startLongitude, destinationLatitude, destinationLongitude, &request,
          static_cast<CARTOVELRouteVehicleMode>(preferences.m_eVehicleMode),
          static_cast<CARTOVELRouteTurnPreference>(preferences.m_eTurnVehicle),
          static_cast<CARTOVELRouteFreewayPreference>(preferences.m_eFreeway), vov::MapRoundabout(preferences.m_eRoundabout),
          vov::MapTollRoad(preferences.m_eTollRoad), &steps.value);
    }
  }

  // An array of variants or of objects; nothing by reference.
  const VARTYPE vt = steps.value.vt;
  const VARTYPE element = vt & 0x0FFF;  // the element type, without the array and by-reference bits
  // Each of these cases logs "Route Not Found (1)" and leaves the current route in place: a failed
  // search, an answer that is not an array, a by-reference answer, a failing element-type test, or
  // a null array.
  if (FAILED(found) || (vt & VT_ARRAY) == 0 || (vt & VT_BYREF) != 0 || (element & 0x0C) == 0 ||
      steps.value.parray == nullptr) {
    Log(u"  ****WARNING****GPSCore::RouteCreateAutomaticInternal Route Not Found (1)");
    return false;
  }
  SAFEARRAY* array = steps.value.parray;
  LONG lower = 0, upper = 0;
  VARTYPE stored = VT_EMPTY;
  // The array must be one-dimensional, with both bounds readable and upper above lower, which
  // means at least two steps; bounds 0..0 are refused. Its elements must be variants or objects.
  if (SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper)) || upper <= lower || FAILED(SafeArrayGetVartype(array, &stored)) ||
      (stored != VT_VARIANT && stored != VT_DISPATCH)) {
    Log(u"  ****WARNING****GPSCore::RouteCreateAutomaticInternal Route Not Found (2)");
    return false;
  }
  Log(u"  GPSCore::RouteCreateAutomaticInternal Route Found");

  std::vector<RouteWaypointRecord> records;
  // The bounds are inclusive, so bounds 0..9 reserve 10 records.
  records.reserve(static_cast<std::size_t>(upper - lower) + 1);
  bool featureIdsKnown = false;
  // Any step that is not an IWayPoint object aborts the whole calculation before the current route
  // is touched, so a bad answer never leaves a half-built route.
  for (LONG i = lower; i <= upper; ++i) {
    IDispatch* object = nullptr;
    if (stored == VT_VARIANT) {
      VARIANT item;
      VariantInit(&item);
      // Only a variant holding a non-null object is kept. The extra reference survives
      // VariantClear, which releases the variant's own reference.
      if (SUCCEEDED(SafeArrayGetElement(array, &i, &item)) && item.vt == VT_DISPATCH && item.pdispVal != nullptr) {
        object = item.pdispVal;
        object->AddRef();
      }
      VariantClear(&item);
    } else if (FAILED(SafeArrayGetElement(array, &i, &object))) {
      object = nullptr;
    }
    const std::unique_ptr<IDispatch, com::Releaser> heldObject(object);
    if (object == nullptr) {
      Log(platform::FormatW(u"  ****ERROR****GPSCore::RouteCreateAutomaticInternal Error along Route (1): %ld of %ld",
                            {static_cast<long>(i), static_cast<long>(upper)}));
      return false;
    }
    IWayPoint* step = nullptr;
    if (FAILED(object->QueryInterface(IidOf<IWayPoint>(), reinterpret_cast<void**>(&step))) || step == nullptr) {
      Log(platform::FormatW(u"  ****ERROR****GPSCore::RouteCreateAutomaticInternal Error along Route (2): %ld of %ld",
                            {static_cast<long>(i), static_cast<long>(upper)}));
      return false;
    }
    const std::unique_ptr<IWayPoint, com::Releaser> heldStep(step);
    RouteWaypointRecord record;
    step->get_latitude(&record.X);
    step->get_longitude(&record.Y);
    // The last step is the destination. It takes the destination's name, and its description when
    // that is not empty, instead of the map engine's texts.
    const bool last = i == upper;
    record.Nm = last ? destinationName : com::TextOf(step, &IWayPoint::GetName);
    record.St = last && !destinationDescription.empty() ? destinationDescription
                                                          : com::TextOf(step, &IWayPoint::GetStreetNameForward);
    SHORT flag = 0;
    step->IsTurningPoint(&flag);
    // Flags from the map engine are reduced to 0 or 1.
    record.Tn = flag != 0 ? 1 : 0;
    flag = 0;
    step->IsUserPoint(&flag);
    record.Tp = flag != 0 ? 1 : 0;
    SHORT lanes = 0;
    step->GetNumberOfLanes(&lanes);
    // A negative lane count is stored as 0 so that it does not wrap in the unsigned field.
    record.Lns = static_cast<unsigned short>(std::max<SHORT>(lanes, 0));
    step->GetStreetOrientationDegreesForward(&record.Fwd);
    step->GetStreetOrientationDegreesReverse(&record.Rvs);
    step->GetSpeed(&record.Spd);
    step->GetDistance(&record.Dst);
    step->GetFeatureIndex(&record.Idx);
    // A single step with an index other than -1 is enough to mark the route's feature ids as
    // known.
    if (record.Idx != -1) featureIdsKnown = true;
    records.push_back(std::move(record));
  }

  Log(u"  GPSCore::RouteCreateAutomaticInternal Route Created");
  // The map engine's state now belongs to this calculation: the old route
  // goes without closing it.
  ResetRouteFollowing();
  ReleaseCurrentRoute();
  CRouteObject* route = NewCurrentRoute();
  // Throwing here still reopens the database and lowers the pause flag through the guards, but the
  // old route is already gone by this point.
  if (route == nullptr) throw std::bad_alloc();
  for (RouteWaypointRecord& record : records) {
    if (!route->AppendRecord(std::move(record))) break;  // full: the route keeps what fits
  }
  route->SetNeedsSave(true);
  m_bRouteCreated = true;
  // These stored values are what RouteRecalculateInternal and RouteRecalculateOriginalInternal
  // later copy when they calculate the route again.
  CRouteConfigurationObject& kept = route->Configuration();
  kept.m_eRouteType = type;
  kept.m_eWaypointMode = waypointMode;
  kept.m_nInitialHeading = initialHeading;
  kept.m_eFreeway = preferences.m_eFreeway;
  kept.m_eTurnPedestrian = preferences.m_eTurnPedestrian;
  kept.m_eTurnVehicle = preferences.m_eTurnVehicle;
  kept.m_eRoundabout = preferences.m_eRoundabout;
  kept.m_eTollRoad = preferences.m_eTollRoad;
  kept.m_eVehicleMode = preferences.m_eVehicleMode;
  m_bRouteFeatureIdsKnown = featureIdsKnown;
  ILocationObject* destinationCopy = nullptr;
  destination->GetLocation(&destinationCopy);
  // The destination is kept as a copy and tied to this route object. RouteEndForRecalculation uses
  // it only while that tie holds and the route runs forward.
  m_pRouteDestination.reset(destinationCopy);
  m_pRouteDestinationOwner = route;
  Log(u"  GPSCore::RouteCreateAutomaticInternal Route Set");

  // Kind 0 completes the records' names (Nm) and kind 1 their street texts (St).
  CompleteUnknownStreetNames(0);
  CompleteUnknownStreetNames(1);
  Log(u"  GPSCore::RouteCreateAutomaticInternal Route Updated");

  // Following starts at record 1, and the destination side is worked out before the guards are
  // released.
  route->SetCurrentIndex(1);
  DetermineDestinationSideOfStreet();
  // Reopening and lowering the flag here is the normal way out, and the destructors then find
  // nothing left to do.
  poiDatabase.Reopen();
  paused.Finish();
  Log(u"  GPSCore::RouteCreateAutomaticInternal exiting");
  return true;
}

// ---- management ------------------------------------------------------------------------------

// The caller's route is copied into a new route before the current one goes,
// so a caller may hand back the engine's own current route.
HRESULT GPSCore::RouteSetInternal(IRouteObject* route) {
  if (route == nullptr) return E_POINTER;
  // The copy is built completely before the current route is released, so any failure returns its
  // HRESULT with the current route unchanged.
  CRouteObject* made = nullptr;
  HRESULT hr = CRouteObject::CreateObject(&made);
  if (FAILED(hr)) return hr;
  std::unique_ptr<IRouteObject, com::Releaser> copy(made);
  // The copy starts with no current waypoint (-1).
  made->SetCurrentIndex(-1);
  IRouteConfigurationObject* configuration = nullptr;
  hr = route->GetRouteConfiguration(&configuration);
  const std::unique_ptr<IRouteConfigurationObject, com::Releaser> heldConfiguration(configuration);
  if (FAILED(hr)) return hr;
  // A route without a configuration keeps the new object's default configuration.
  if (configuration != nullptr && FAILED(hr = made->Configuration().CopyFrom(configuration))) return hr;
  SHORT count = 0;
  if (FAILED(hr = route->GetWaypointCount(&count))) return hr;
  // Waypoints are numbered from 1. A count of zero or less copies none, null waypoints are
  // skipped, and the index > 0 test stops the loop if the SHORT counter wraps past its maximum.
  for (SHORT index = 1; index <= count && index > 0; ++index) {
    IWaypointObject* waypoint = nullptr;
    hr = route->GetWaypoint(index, &waypoint);
    const WaypointOwner held(waypoint);
    if (FAILED(hr)) return hr;
    if (waypoint == nullptr) continue;
    if (FAILED(hr = made->AddWaypointToEndOfRoute(waypoint))) return hr;
  }
  made->SetNeedsSave(true);
  // Following the old route stops with it.
  ResetRouteFollowing();
  ReleaseCurrentRoute();
  made->ShareLock(m_pComLock);
  m_pCurrentRoute = std::move(copy);
  m_bRouteCreated = true;
  // A set route is given no stored destination, because ReleaseCurrentRoute cleared it, so
  // recalculation falls back to the route's end record.
  DetermineDestinationSideOfStreet();
  m_nDestinationSideIndex = -1;
  return S_OK;
}

void GPSCore::ReleaseCurrentRoute() {
  // All per-route state goes with the route: exploration progress, the destination side index, the
  // created, loaded and valid flags, and the stored destination with its owner tie.
  m_bExplorationRoutePending = false;
  m_bExplorationStarted = false;
  m_nExplorationHeading = -1;
  m_bstrExplorationStreet.clear();
  m_nExplorationSteps = 0;
  m_dExplorationDistance = 0.0;
  m_nDestinationSideIndex = -1;
  m_bRouteCreated = false;
  m_bRouteLoaded = false;
  m_bRouteValid = false;
  m_pRouteDestination.reset();
  m_pRouteDestinationOwner = nullptr;
  m_pCurrentRoute.reset();
}

void GPSCore::RouteCloseInternal() {
  // Unlike a new calculation, closing also tells the map engine to close its route.
  ResetRouteFollowing();
  ReleaseCurrentRoute();
  if (m_pCartovel != nullptr) m_pCartovel->RouteClose();
}

bool GPSCore::RouteReverseInternal() {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr) return false;
  VARIANT_BOOL reversed = VARIANT_FALSE;
  // A route that does not reverse is left as it was and reported as false.
  if (FAILED(route->ReverseRoute(&reversed)) || reversed == VARIANT_FALSE) return false;
  ILocationObject* position = nullptr;
  // The current waypoint moves to the next one nearest the user's position, which is read under
  // the GPS lock in the GPS mode. With no position, the current index stays as ReverseRoute left
  // it.
  GetCurrentLocationAndHeading(m_eMode, &position, nullptr);
  if (position != nullptr) {
    ILocationObject* copy = nullptr;
    if (m_eMode == VirtualMode) {
      position->GetLocation(&copy);
    } else {
      std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
      position->GetLocation(&copy);
    }
    const LocationOwner held(copy);
    IWaypointObject* nearest = nullptr;
    if (copy != nullptr) route->SetCurrentToNextWaypointNearestLocation(WaypointModeSystem, copy, &nearest);
    const WaypointOwner heldNearest(nearest);
  }
  // When a destination side index is set, the virtual heading is turned round: 270 becomes (270 +
  // 180) % 360 = 90. An unknown heading (-1) is left unchanged.
  if (m_nDestinationSideIndex != -1 && m_pVirtual != nullptr) {
    SHORT heading = -1;
    m_pVirtual->GetHeadingDegrees(&heading);
    if (heading != -1) m_pVirtual->SetHeading(static_cast<SHORT>((heading + 180) % 360));
    m_bImpliedHeading = false;
  }
  // The route's end is now its former start, so the side is worked out again.
  DetermineDestinationSideOfStreet();
  return true;
}

// Returns an owned reference that the caller must release, or null when there is no route or the
// route has no records.
ILocationObject* GPSCore::RouteEndForRecalculation() {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr) return nullptr;
  // The stored destination is used only when it belongs to this very route and the route runs
  // forward, because a reversed route ends at its first record.
  if (m_pRouteDestination != nullptr && m_pRouteDestinationOwner == route && !route->Reversed()) {
    ILocationObject* copy = nullptr;
    m_pRouteDestination->GetLocation(&copy);
    if (copy != nullptr) return copy;
  }
  if (route->Count() < 1) return nullptr;
  // A forward 8-record route ends at record 8 and a reversed one at record 1; the new location
  // takes that record's name.
  const SHORT end = route->Reversed() ? 1 : route->Count();
  const RouteWaypointRecord& record = route->Record(end);
  LocationOwner location = NewLocation(record.X, record.Y);
  location->SetName(com::NewBstr(record.Nm));
  return location.release();
}

bool GPSCore::RouteRecalculateInternal(Mode mode) {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr) return false;
  // Exploration routes are never recalculated.
  if (route->Configuration().m_eRouteType == RouteTypeFromVirtualExploration) return false;
  CRouteConfigurationObject* made = nullptr;
  if (FAILED(CRouteConfigurationObject::CreateObject(&made))) throw std::bad_alloc();
  const std::unique_ptr<CRouteConfigurationObject, com::Releaser> configuration(made);
  if (FAILED(made->CopyFrom(&route->Configuration()))) return false;
  // Clearing the initial heading makes RouteCreateAutomaticPrepare use the current heading, and
  // the start there is the user's current position.
  made->m_nInitialHeading = -1;
  const LocationOwner end(RouteEndForRecalculation());
  if (end == nullptr) return false;
  return RouteCreateAutomaticPrepare(mode, made, end.get());
}

bool GPSCore::RouteRecalculateOriginalInternal() {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || route->Count() < 1) return false;
  CRouteConfigurationObject* made = nullptr;
  if (FAILED(CRouteConfigurationObject::CreateObject(&made))) throw std::bad_alloc();
  const std::unique_ptr<CRouteConfigurationObject, com::Releaser> configuration(made);
  if (FAILED(made->CopyFrom(&route->Configuration()))) return false;
  // The start is the route's first record in travel order, not the user's position. The same trip
  // is calculated again with its stored waypoint mode and initial heading, bypassing
  // RouteCreateAutomaticPrepare.
  const SHORT beginning = route->Reversed() ? route->Count() : 1;
  const RouteWaypointRecord& first = route->Record(beginning);
  LocationOwner start = NewLocation(first.X, first.Y);
  start->SetName(com::NewBstr(first.Nm));
  const LocationOwner end(RouteEndForRecalculation());
  if (end == nullptr) return false;
  return RouteCreateAutomaticInternal(made->m_eWaypointMode, made, made->m_eRouteType, made->m_nInitialHeading,
                                      start.get(), end.get());
}

// ---- destination side and names -------------------------------------------------------------

void GPSCore::DetermineDestinationSideOfStreet() {
  // The index is cleared first, so every early return leaves no side index.
  m_nDestinationSideIndex = -1;
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || m_pDestination == nullptr || route->Count() < 1) return;
  const SHORT count = route->Count();
  const bool reversed = route->Reversed();
  const SHORT end = reversed ? 1 : count;
  const WaypointOwner endWaypoint(route->NewWaypointObject(end));
  LONG side = 0;
  // A side already recorded on the end waypoint wins over any calculation below.
  if (endWaypoint != nullptr) endWaypoint->GetSideOfStreet(&side);
  if (side == LeftSide || side == RightSide) {
    m_pDestination->SetSideOfStreet(static_cast<SideOfStreet>(side));
    return;
  }
  const RouteWaypointRecord& endRecord = route->Record(end);
  LONG approach = -1;
  LONG lastStretch = -1;  // feet, or metres when the units are metric
  // With two or more records, the approach is the bearing from the record before the end to the
  // end. With fewer records, approach and stretch both stay -1, and the approach is also -1 when
  // the two records are one place.
  if (count >= 2) {
    const RouteWaypointRecord& before = route->Record(reversed ? 2 : count - 1);
    approach = BearingBetween(before.X, before.Y, endRecord.X, endRecord.Y);
    const LocationOwner from = NewLocation(before.X, before.Y);
    const LocationOwner to = NewLocation(endRecord.X, endRecord.Y);
    from->GetDistance(to.get(), &lastStretch);
  }
  const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing();
  const bool metric = utility != nullptr && utility->SystemSettings().Record().units == Metric;
  // Without a map engine, the side stored on the destination is left as it was.
  if (m_pCartovel == nullptr) return;

  // The address at the end: its point tells the side when the last stretch
  // is long enough to give a direction, its house number the parity.
  std::u16string houseNumber;
  double addressLatitude = 0.0, addressLongitude = 0.0;
  {
    VariantOwner list;
    const com::Bstr request = com::NewBstr(u"ADDRESS");
    BSTR text = request;
    // The map engine is asked for the address at the end point, given the approach bearing; only
    // the first detail returned is read.
    m_pCartovel->GetLocationDetails(endRecord.X, endRecord.Y, static_cast<INT>(approach), &text, &list.value);
    vov::LocationsDetailsVector details(1);
    if (vov::GetLocationsDetailsVector(details, &list.value) && !details.empty()) {
      houseNumber = com::TextOf(details[0], &ILocationDetails::GetHouseNumber);
      details[0]->GetLatitudeDegrees(&addressLatitude);
      details[0]->GetLongitudeDegrees(&addressLongitude);
    }
  }
  // The address point is used only when four conditions hold: three or more records, a known
  // approach, a last stretch over 50 feet (16 m in metric units), and a valid address position.
  if (count >= 3 && approach != -1 && lastStretch > (metric ? kSideByAddressMetres : kSideByAddressFeet) &&
      vov::IsValidPosition(addressLatitude, addressLongitude)) {
    const LONG bearing = BearingBetween(endRecord.X, endRecord.Y, addressLatitude, addressLongitude);
    if (bearing != -1) {
      // The bearing to the address is taken relative to the approach and folded into 0..359. For
      // an address at 10° with an approach of 350°, ((10 - 350) % 360 + 360) % 360 = 20.
      const LONG relative = ((bearing - approach) % 360 + 360) % 360;
      // 21..159 is right of the direction of travel and 201..339 is left. The 20° either side of
      // straight ahead or behind decides nothing, so 20 in the example falls through to the
      // house-number test.
      if (relative >= 21 && relative <= 159) {
        m_pDestination->SetSideOfStreet(RightSide);
        return;
      }
      if (relative >= 201 && relative <= 339) {
        m_pDestination->SetSideOfStreet(LeftSide);
        return;
      }
    }
  }
  INT parity = 0;
  // Parity comes from the last of the leading digits. "123A" ends its digits at '3', which is odd,
  // so 1; "42" gives 2; text without a leading digit gives 0.
  if (!houseNumber.empty() && houseNumber[0] >= u'0' && houseNumber[0] <= u'9') {
    std::size_t digits = 0;
    while (digits < houseNumber.size() && houseNumber[digits] >= u'0' && houseNumber[digits] <= u'9') ++digits;
    parity = (houseNumber[digits - 1] - u'0') % 2 == 0 ? 2 : 1;
  }
  INT found = CARTOVELSideUnknown;
  m_pCartovel->GetSideOfStreet(endRecord.X, endRecord.Y, approach, parity, &found);
  // Any answer other than the map engine's left or right is stored as UnknownSide.
  m_pDestination->SetSideOfStreet(found == CARTOVELLeftSide    ? LeftSide
                                  : found == CARTOVELRightSide ? RightSide
                                                               : UnknownSide);
}

void GPSCore::CompleteUnknownStreetNames(int kind) {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr) return;
  const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing();
  std::u16string toward;
  if (utility != nullptr) toward = utility->LoadResourceString(kTextToward);
  // Without a utility, only empty text counts as unknown.
  const auto unknown = [&](const std::u16string& text) {
    return utility != nullptr ? CRouteObject::IsUnknownStreet(*utility, text) : text.empty();
  };
  // Walking back from the end, `next` is the nearest later known text as
  // the route had it: completed texts never stand in for a later one.
  std::u16string next;
  bool haveNext = false;
  for (SHORT index = route->Count(); index >= 1; --index) {
    std::u16string& text = kind == 0 ? route->Record(index).Nm : route->Record(index).St;
    if (!unknown(text)) {
      next = text;
      haveNext = true;
      continue;
    }
    // Unknown texts with no known text after them, at the route's end, stay unchanged.
    if (!haveNext) continue;
    // An unknown but non-empty text keeps its own words: "unnamed" before "Elm" becomes "unnamed",
    // a space, the toward text, a space, then "Elm". An empty text starts directly with the toward
    // text.
    std::u16string completed = text;
    if (!completed.empty()) completed += u' ';
    if (!toward.empty()) completed += toward + u' ';
    completed += next;
    text = std::move(completed);
    // Each change marks the route as needing a save.
    route->SetNeedsSave(true);
  }
}

bool GPSCore::IsUnknownStreetName(std::u16string_view text) {
  // Empty text is unknown even without a utility; other text is treated as known when no utility
  // exists.
  if (text.empty()) return true;
  const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing();
  return utility != nullptr && CRouteObject::IsUnknownStreet(*utility, text);
}

std::u16string GPSCore::DestinationWhereIsInternal(std::u16string_view description) {
  const std::u16string side = DestinationDescription();
  // With no side known, the description is returned alone; otherwise both go into the where-is
  // template.
  if (side.empty()) return std::u16string(description);
  return EnsureUtility().FormatResourceString(kTemplateWhereIs, {description, side});
}

std::u16string GPSCore::DestinationDescription() {
  if (m_pDestination == nullptr) return {};
  SideOfStreet side = UnknownSide;
  // Only LeftSide and RightSide produce text; any other side, or no utility, gives an empty
  // string.
  m_pDestination->GetSideOfStreet(&side);
  const std::shared_ptr<vov::Utility> utility = vov::Utility::Existing();
  if (utility == nullptr) return {};
  if (side == LeftSide) return utility->LoadResourceString(kTextLeftSide);
  if (side == RightSide) return utility->LoadResourceString(kTextRightSide);
  return {};
}
