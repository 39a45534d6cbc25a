// The route model: the waypoint records of a route, the waypoint objects made
// from them in the route's direction, walking and measuring along the route,
// and the spoken distance and arrival-time texts.
#include "engine/routes/RouteObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <optional>
#include <utility>

#include "engine/core/GreatCircle.h"
#include "engine/core/LocationObject.h"
#include "engine/core/RouteValueObjects.h"
#include "engine/core/Utility.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "typelib/Units.h"

using com::BstrView;
using com::TextOf;
using com::TextOut;
using com::ValueOut;

namespace {

template <class I>
using Ref = std::unique_ptr<I, com::Releaser>;

using units::kFeetPerMetre;
using units::kMetresPerFoot;
// Where no waypoint has been measured yet: farther than any two places on
// earth.
constexpr double kFarthestNm = 25000.0;

// A heading in 0..359, or -1 (none) kept as none. Negative angles are
// reduced with a floor modulus: 30 - 90 is 300, not -60.
SHORT NormalisedHeading(int degrees) {
  if (degrees == -1) return -1;
  return static_cast<SHORT>(((degrees % 360) + 360) % 360);
}

struct Position {
  double latitude = 0.0;
  double longitude = 0.0;
};

// The position of a location that says it is valid; false otherwise.
bool ValidPosition(ILocationObject* location, Position* position) {
  if (location == nullptr) return false;
  VARIANT_BOOL valid = 0;
  if (FAILED(location->IsValid(&valid)) || valid == 0) return false;
  return SUCCEEDED(location->GetLatitude(&position->latitude)) &&
         SUCCEEDED(location->GetLongitude(&position->longitude));
}

double DistanceNm(double latitude1, double longitude1, double latitude2, double longitude2) {
  return vov::GreatCircleDistanceNm(latitude1 * vov::kRadiansPerDegree, longitude1 * vov::kRadiansPerDegree,
                                    latitude2 * vov::kRadiansPerDegree, longitude2 * vov::kRadiansPerDegree);
}

SHORT WaypointIndex(IWaypointObject* waypoint) {
  SHORT index = -1;
  if (waypoint == nullptr || FAILED(waypoint->GetIndex(&index))) return -1;
  return index;
}

LONG SwappedSide(LONG side) {
  if (side == LeftSide) return RightSide;
  if (side == RightSide) return LeftSide;
  return side;
}

// A whole distance for the distance words; beyond the 32-bit range it
// saturates.
LONG WholeDistance(double distance) {
  if (!(distance > 0.0)) return 0;
  if (distance >= static_cast<double>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
  return static_cast<LONG>(distance);
}

// Text `id` filled with a distance in words (the user's unit).
std::u16string DistanceSentence(const vov::Utility& utility, UINT id, double distance) {
  return utility.FormatResourceString(id, {utility.DistanceDescription(WholeDistance(distance), false)});
}

// The record of a waypoint the user marked: the street ahead and the turn
// taken, with the orientations worked out from the heading before the turn.
RouteWaypointRecord RecordFromUserWaypoint(IWaypointUserObject* waypoint) {
  RouteWaypointRecord record;
  waypoint->GetLatitude(&record.X);
  waypoint->GetLongitude(&record.Y);
  record.Nm = TextOf(waypoint, &IWaypointUserObject::GetName);
  record.Des = TextOf(waypoint, &IWaypointUserObject::GetDescription);
  record.St = TextOf(waypoint, &IWaypointUserObject::GetStreetNameForward);
  SHORT heading = -1;
  waypoint->GetHeadingWhenCreated(&heading);
  WaypointTurnType turn = NoTurn;
  waypoint->GetTurningInfo(&turn);
  record.Tn = turn == NoTurn ? 0 : 1;
  // An unknown heading stays unknown for both orientations: turning "none"
  // by 90 degrees would give a made-up street direction.
  if (heading == -1) {
    record.Fwd = -1;
    record.Rvs = -1;
  } else {
    const int offset = turn == LeftTurn ? -90 : turn == RightTurn ? 90 : 0;
    record.Fwd = NormalisedHeading(heading + offset);
    record.Rvs = NormalisedHeading(heading + 180);
  }
  record.Lns = 0;
  record.Tp = 1;
  record.Spd = 0;
  record.Dst = 0.0;
  record.Idx = -1;
  record.Crs.clear();
  record.Ss = 0;
  return record;
}

// The record a waypoint object describes, as it stands (forward direction).
RouteWaypointRecord RecordFromWaypoint(IWaypointObject* waypoint) {
  RouteWaypointRecord record;
  waypoint->GetLatitude(&record.X);
  waypoint->GetLongitude(&record.Y);
  record.Nm = TextOf(waypoint, &IWaypointObject::GetName);
  record.Des = TextOf(waypoint, &IWaypointObject::GetDescription);
  VARIANT_BOOL flag = 0;
  waypoint->IsTurningPoint(&flag);
  record.Tn = flag != 0 ? 1 : 0;
  SHORT lanes = 0;
  waypoint->GetNumberOfLanes(&lanes);
  record.Lns = lanes > 0 ? static_cast<unsigned short>(lanes) : 0;
  record.St = TextOf(waypoint, &IWaypointObject::GetStreetNameForward);
  flag = 0;
  waypoint->IsUserPoint(&flag);
  record.Tp = flag != 0 ? 1 : 0;
  waypoint->GetStreetOrientationForward(&record.Fwd);
  waypoint->GetStreetOrientationReverse(&record.Rvs);
  waypoint->GetStreetSpeed(&record.Spd);
  waypoint->GetDistanceFromLastWaypoint(&record.Dst);
  waypoint->GetFeatureIndex(&record.Idx);
  record.Crs = TextOf(waypoint, &IWaypointObject::GetCrossStreet);
  waypoint->GetSideOfStreet(&record.Ss);
  return record;
}

// True when two headings lie within `tolerance` degrees of each other,
// either way round north.
bool WithinDegrees(int a, int b, int tolerance) {
  const int difference = std::abs(a - b) % 360;
  return difference < tolerance || 360 - difference < tolerance;
}

// A name as it goes into a sentence: spell-decorated when the settings ask
// for it, unless it carries the marks already.
std::u16string SentenceName(const vov::Utility& utility, std::u16string_view name) {
  if (name.find(u"<<") != std::u16string_view::npos) return std::u16string(name);
  return utility.DecorateName(name);
}

// A heading off the way ahead by less than this is "go on", not a turn.
constexpr int kStraightOnDegrees = 23;

}  // namespace

// ---- CRouteConfigurationObject -------------------------------------------------------------

HRESULT CRouteConfigurationObject::GetSimulationFileToUse(BSTR* pVal) { return TextOut(pVal, m_simulationFile); }
HRESULT CRouteConfigurationObject::SetSimulationFileToUse(BSTR newVal) {
  return com::Guarded([&] {
    m_simulationFile.assign(BstrView(newVal));
    return S_OK;
  });
}
HRESULT CRouteConfigurationObject::ResetToDefaults() {
  m_eRouteType = RouteTypeUnknown;
  m_simulationFile.clear();
  m_eWaypointMode = WaypointModeTurnsOnly;
  m_nInitialHeading = -1;
  m_eFreeway = RouteFreewayNormal;
  m_eTurnPedestrian = RouteTurnPedestrianAutomatic;
  m_eTurnVehicle = RouteTurnVehicleFavorsRight;
  m_eRoundabout = RouteRoundaboutNormal;
  m_eTollRoad = RouteTollRoadNormal;
  m_eVehicleMode = RouteVehicleModeFastest;
  return S_OK;
}

HRESULT CRouteConfigurationObject::CopyFrom(IRouteConfigurationObject* other) {
  if (other == nullptr) return E_POINTER;
  return com::Guarded([&] {
    RouteType type = RouteTypeUnknown;
    BSTR file = nullptr;
    WaypointMode waypointMode = WaypointModeTurnsOnly;
    SHORT heading = -1;
    RouteFreewayPreference freeway = RouteFreewayNormal;
    RouteTurnPreferencePedestrian pedestrian = RouteTurnPedestrianAutomatic;
    RouteTurnPreferenceVehicle vehicle = RouteTurnVehicleFavorsRight;
    RouteRoundaboutPreference roundabout = RouteRoundaboutNormal;
    RouteTollRoadPreference tollRoad = RouteTollRoadNormal;
    RouteVehicleMode vehicleMode = RouteVehicleModeFastest;
    HRESULT hr = other->GetRouteType(&type);
    if (FAILED(hr)) return hr;
    hr = other->GetSimulationFileToUse(&file);
    com::Bstr heldFile;
    heldFile.Reset(file);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = other->GetWaypointMode(&waypointMode))) return hr;
    if (FAILED(hr = other->GetInitialHeading(&heading))) return hr;
    if (FAILED(hr = other->GetFreewayPreference(&freeway))) return hr;
    if (FAILED(hr = other->GetTurnPreferencePedestrian(&pedestrian))) return hr;
    if (FAILED(hr = other->GetTurnPreferenceVehicle(&vehicle))) return hr;
    if (FAILED(hr = other->GetRoundaboutPreference(&roundabout))) return hr;
    if (FAILED(hr = other->GetTollRoadPreference(&tollRoad))) return hr;
    if (FAILED(hr = other->GetVehicleMode(&vehicleMode))) return hr;
    std::u16string fileText(BstrView(heldFile));
    m_eRouteType = type;
    m_simulationFile = std::move(fileText);
    m_eWaypointMode = waypointMode;
    m_nInitialHeading = heading;
    m_eFreeway = freeway;
    m_eTurnPedestrian = pedestrian;
    m_eTurnVehicle = vehicle;
    m_eRoundabout = roundabout;
    m_eTollRoad = tollRoad;
    m_eVehicleMode = vehicleMode;
    return S_OK;
  });
}

// ---- CRouteObject: engine-side operations ----------------------------------------------

HRESULT CRouteObject::FinalConstruct() {
  m_pUtility = vov::Utility::Instance();
  CRouteConfigurationObject* configuration = nullptr;
  const HRESULT hr = CRouteConfigurationObject::CreateObject(&configuration);
  if (FAILED(hr)) return hr;
  m_pConfiguration.reset(configuration);
  return S_OK;
}

bool CRouteObject::AppendRecord(RouteWaypointRecord record) {
  return InsertRecord(static_cast<SHORT>(Count() + 1), std::move(record));
}

bool CRouteObject::InsertRecord(SHORT index, RouteWaypointRecord record) {
  if (m_records.size() >= kMaxWaypoints || index < 1 || index > Count() + 1) return false;
  m_records.insert(m_records.begin() + (index - 1), std::move(record));
  m_bNeedsSave = 1;
  return true;
}

SHORT CRouteObject::BeginningIndex() const {
  if (m_records.empty()) return -1;
  return Reversed() ? Count() : 1;
}
SHORT CRouteObject::EndIndex() const {
  if (m_records.empty()) return -1;
  return Reversed() ? 1 : Count();
}

Units CRouteObject::UserUnits() const {
  Units units = Imperial;
  static_cast<void>(m_pUtility->SystemSettings().GetUnits(&units));
  return units;
}

RouteWaypointRecord CRouteObject::WalkedRecord(SHORT index) const {
  RouteWaypointRecord walked = Record(index);
  if (!Reversed()) return walked;
  // On a reversed route the street leaving a waypoint is the one that
  // arrived at it going forward: the street of the record before, with its
  // lanes and speed. A user point keeps its own street, which the user
  // named for it.
  if (walked.Tp != 1 && index > 1) {
    const RouteWaypointRecord& before = Record(static_cast<SHORT>(index - 1));
    walked.St = before.St;
    walked.Lns = before.Lns;
    walked.Spd = before.Spd;
  }
  std::swap(walked.Fwd, walked.Rvs);
  walked.Ss = SwappedSide(walked.Ss);
  // The leg from the waypoint walked before is the one that followed this
  // waypoint going forward; the first waypoint walked has none.
  walked.Dst = index < Count() ? Record(static_cast<SHORT>(index + 1)).Dst : 0.0;
  // The map engine's feature indexes number the streets of the route it
  // found from the forward start; walked the other way they name nothing.
  walked.Idx = -1;
  return walked;
}

IWaypointObject* CRouteObject::NewWaypointObject(SHORT index) {
  CWaypointObject* waypoint = nullptr;
  if (FAILED(CWaypointObject::CreateObject(&waypoint))) return nullptr;
  Ref<CWaypointObject> held(waypoint);
  if (!IsValidIndex(index)) return held.release();
  const RouteWaypointRecord& record = Record(index);
  const RouteWaypointRecord walked = WalkedRecord(index);
  com::Bstr text;
  if (!text.Assign(walked.Nm) || FAILED(waypoint->SetName(text))) return nullptr;
  if (!text.Assign(walked.Des) || FAILED(waypoint->SetDescription(text))) return nullptr;
  if (!text.Assign(walked.St) || FAILED(waypoint->SetStreetNameForward(text))) return nullptr;
  if (!text.Assign(walked.Crs) || FAILED(waypoint->SetCrossStreet(text))) return nullptr;
  if (FAILED(waypoint->SetLatitude(walked.X)) || FAILED(waypoint->SetLongitude(walked.Y))) return nullptr;
  waypoint->SetIndex(index);
  waypoint->SetTurningPoint(walked.Tn != 0 ? VARIANT_TRUE : VARIANT_FALSE);
  waypoint->SetUserPoint(walked.Tp == 1 ? VARIANT_TRUE : VARIANT_FALSE);
  waypoint->SetNumberOfLanes(static_cast<SHORT>(std::min<unsigned short>(walked.Lns, 0x7FFF)));
  waypoint->SetStreetOrientationForward(walked.Fwd);
  waypoint->SetStreetOrientationReverse(walked.Rvs);
  // The heading once the turn is made is the street leaving the waypoint,
  // which is what the turning words are told against.
  if (walked.Tn != 0) waypoint->SetTurnCompleteHeadingDegrees(walked.Fwd);
  waypoint->SetStreetSpeed(walked.Spd);
  // The route's distances and features stay those of the records: the
  // route measures its legs and asks the map engine by record index.
  waypoint->SetDistanceFromLastWaypoint(record.Dst);
  waypoint->SetFeatureIndex(record.Idx);
  waypoint->SetSideOfStreet(walked.Ss);
  waypoint->SetRouteBeginningPoint(index == BeginningIndex());
  waypoint->SetRouteEndPoint(index == EndIndex());
  return held.release();
}

SHORT CRouteObject::NextIndexAlongRoute(WaypointMode mode, SHORT from, bool forward) const {
  if (m_records.empty()) return -1;
  if (from == -1) return BeginningIndex();
  if (!IsValidIndex(from)) return -1;
  const int step = forward != Reversed() ? 1 : -1;
  for (int index = from + step; index >= 1 && index <= Count(); index += step) {
    m_recordsVisited.fetch_add(1, std::memory_order_relaxed);
    if (mode == WaypointModeAll || Record(static_cast<SHORT>(index)).Tn != 0) return static_cast<SHORT>(index);
  }
  return step > 0 ? Count() : 1;
}

double CRouteObject::DistanceAlongRoute(SHORT first, SHORT second, double extra) const {
  const int lo = std::max<int>(1, std::min(first, second));
  const int hi = std::min<int>(Count(), std::max(first, second));
  const bool metric = UserUnits() == Metric;
  double result = 0.0;
  if (lo < hi) {
    double metres = 0.0;
    bool measured = false;
    for (int index = lo + 1; index <= hi; ++index) {
      m_recordsVisited.fetch_add(1, std::memory_order_relaxed);
      const double dst = m_records[static_cast<std::size_t>(index - 1)].Dst;
      if (dst > 0.0) {
        metres += dst;
        measured = true;
      }
    }
    if (measured) {
      result = metric ? metres : metres * kFeetPerMetre;
    } else {
      // No street distances (user points, a recorded route): the straight
      // legs from waypoint to waypoint.
      double nm = 0.0;
      for (int index = lo + 1; index <= hi; ++index) {
        m_recordsVisited.fetch_add(1, std::memory_order_relaxed);
        const RouteWaypointRecord& a = m_records[static_cast<std::size_t>(index - 2)];
        const RouteWaypointRecord& b = m_records[static_cast<std::size_t>(index - 1)];
        nm += DistanceNm(a.X, a.Y, b.X, b.Y);
      }
      const double feet = nm * vov::kFeetPerNm;
      result = metric ? (feet + 1.0) * kMetresPerFoot : feet;
    }
  }
  if (extra != -1.0) result += extra;
  return result;
}

double CRouteObject::DistanceToWaypoint(double latitude, double longitude, SHORT index) const {
  const RouteWaypointRecord& record = Record(index);
  const double nm = DistanceNm(latitude, longitude, record.X, record.Y);
  return nm * (UserUnits() == Metric ? vov::kMetresPerNm : vov::kFeetPerNm);
}

SHORT CRouteObject::NearestIndex(double latitude, double longitude, SHORT lo, SHORT hi) const {
  SHORT nearest = -1;
  double best = kFarthestNm;
  for (int index = std::max<int>(lo, 1); index <= std::min<int>(hi, Count()); ++index) {
    m_recordsVisited.fetch_add(1, std::memory_order_relaxed);
    const RouteWaypointRecord& record = m_records[static_cast<std::size_t>(index - 1)];
    const double nm = DistanceNm(latitude, longitude, record.X, record.Y);
    if (nm < best) {
      best = nm;
      nearest = static_cast<SHORT>(index);
    }
  }
  return nearest;
}

SHORT CRouteObject::NextNearestIndex(WaypointMode mode, ILocationObject* location) const {
  Position position;
  if (m_records.empty() || !ValidPosition(location, &position)) return -1;
  // Following a forward route, the user is somewhere after the turn before
  // the current waypoint: waypoints behind it are not looked at, so a route
  // that passes the same place twice is not answered with its earlier pass.
  SHORT lo = 1;
  if (!Reversed() && IsValidIndex(m_nCurrentWaypoint)) {
    lo = NextIndexAlongRoute(WaypointModeTurnsOnly, m_nCurrentWaypoint, false);
  }
  const SHORT nearest = NearestIndex(position.latitude, position.longitude, lo, Count());
  if (nearest == -1) return -1;
  const SHORT after = NextIndexAlongRoute(WaypointModeAll, nearest, true);
  SHORT answer = DistanceToWaypoint(position.latitude, position.longitude, nearest) >
                         DistanceAlongRoute(nearest, after, -1.0)
                     ? nearest
                     : after;
  if (mode != WaypointModeAll && Record(answer).Tn == 0) {
    answer = NextIndexAlongRoute(WaypointModeTurnsOnly, answer, true);
  }
  return answer;
}

SHORT CRouteObject::DirectNextIndex(ILocationObject* location) const {
  SHORT index = NextNearestIndex(WaypointModeAll, location);
  if (index != -1 && IsValidIndex(m_nCurrentWaypoint)) {
    const bool behind = Reversed() ? index >= m_nCurrentWaypoint : index <= m_nCurrentWaypoint;
    if (behind) index = m_nCurrentWaypoint;
  }
  return index;
}

bool CRouteObject::DistanceFromLocation(ILocationObject* location, SHORT index, double toNext,
                                        double* distance) const {
  Position position;
  if (!IsValidIndex(index) || !ValidPosition(location, &position)) return false;
  // A street distance that is not a distance (negative, not a number) is
  // taken as not given.
  // The street distance given is measured to the direct next waypoint
  // (never behind the current one) from the waypoint before it. It stands
  // for the first leg only when that waypoint is also the next one nearest
  // the position: the user is on the leg that ends there. When the current
  // waypoint lies further ahead (a turn, with waypoints between), it would
  // count the stretch up to it twice, or measure from the wrong street, so
  // the straight line to the next waypoint is taken instead.
  const SHORT next = NextNearestIndex(WaypointModeAll, location);
  if (next == -1) return false;
  const bool given = toNext != -1.0 && std::isfinite(toNext) && toNext >= 0.0 && DirectNextIndex(location) == next;
  const double leg = given ? toNext : DistanceToWaypoint(position.latitude, position.longitude, next);
  const double total = leg + DistanceAlongRoute(next, index, -1.0);
  if (!std::isfinite(total)) return false;
  *distance = total;
  return true;
}

HRESULT CRouteObject::WaypointOut(SHORT index, IWaypointObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsValidIndex(index)) return S_FALSE;
  IWaypointObject* waypoint = NewWaypointObject(index);
  if (waypoint == nullptr) return E_OUTOFMEMORY;
  *out = waypoint;
  return S_OK;
}

// ---- CRouteObject: IRouteObject -------------------------------------------------------------

HRESULT CRouteObject::GetRouteConfiguration(IRouteConfigurationObject** pVal) {  // 7
  const RouteLock lock = Lock();
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  CRouteConfigurationObject* copy = nullptr;
  HRESULT hr = CRouteConfigurationObject::CreateObject(&copy);
  if (FAILED(hr)) return hr;
  Ref<CRouteConfigurationObject> held(copy);
  hr = copy->CopyFrom(m_pConfiguration.get());
  if (FAILED(hr)) return hr;
  *pVal = held.release();
  return S_OK;
}

HRESULT CRouteObject::AddUserWaypoint(IWaypointUserObject* inWaypoint, SHORT index, IWaypointObject** outWaypoint) {
  if (inWaypoint == nullptr || outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  return com::Guarded([&] {
    RouteWaypointRecord record = RecordFromUserWaypoint(inWaypoint);
    if (!InsertRecord(index, std::move(record))) return E_FAIL;
    if (m_pConfiguration->m_eRouteType != RouteTypeFromVirtualExploration) {
      m_pConfiguration->m_eRouteType = RouteTypeManual;
    }
    return WaypointOut(index, outWaypoint);
  });
}

HRESULT CRouteObject::AddUserWaypointToEndOfRoute(IWaypointUserObject* inWaypoint,
                                                  IWaypointObject** outWaypoint) {  // 8
  const RouteLock lock = Lock();
  return AddUserWaypoint(inWaypoint, static_cast<SHORT>(Count() + 1), outWaypoint);
}

HRESULT CRouteObject::GetRouteBeginning(IWaypointObject** outWaypoint) {  // 9
  const RouteLock lock = Lock();
  return com::Guarded([&] { return WaypointOut(BeginningIndex(), outWaypoint); });
}
HRESULT CRouteObject::GetRouteEnd(IWaypointObject** outWaypoint) {  // 10
  const RouteLock lock = Lock();
  return com::Guarded([&] { return WaypointOut(EndIndex(), outWaypoint); });
}
HRESULT CRouteObject::GetWaypoint(SHORT inIndex, IWaypointObject** outWaypoint) {  // 11
  const RouteLock lock = Lock();
  return com::Guarded([&] { return WaypointOut(inIndex, outWaypoint); });
}
HRESULT CRouteObject::GetWaypointCount(SHORT* pVal) {  // 12
  const RouteLock lock = Lock();
  return ValueOut(pVal, Count());
}
HRESULT CRouteObject::IsRouteReversed(SHORT* pVal) {  // 13
  const RouteLock lock = Lock();
  return ValueOut(pVal, Reversed() ? 1 : 0);
}
HRESULT CRouteObject::NeedsToBeSaved(VARIANT_BOOL* pVal) {  // 14
  const RouteLock lock = Lock();
  return ValueOut(pVal, m_bNeedsSave != 0 ? VARIANT_TRUE : VARIANT_FALSE);
}

// The waypoint object tells the route in its own direction; on a reversed
// route the orientations, the side and the street (with its lanes and speed)
// are turned back, so that a waypoint read and written back unchanged leaves
// the route as it was.
HRESULT CRouteObject::UpdateWaypointInRoute(IWaypointObject* inWaypoint) {  // 15
  const RouteLock lock = Lock();
  if (inWaypoint == nullptr) return E_POINTER;
  return com::Guarded([&] {
    const SHORT index = WaypointIndex(inWaypoint);
    if (!IsValidIndex(index)) return S_FALSE;
    RouteWaypointRecord record = RecordFromWaypoint(inWaypoint);
    if (Reversed()) {
      std::swap(record.Fwd, record.Rvs);
      record.Ss = SwappedSide(record.Ss);
      if (Record(index).Tp != 1 && index > 1) {
        RouteWaypointRecord& before = Record(static_cast<SHORT>(index - 1));
        before.St = std::move(record.St);
        before.Lns = record.Lns;
        before.Spd = record.Spd;
        record.St = Record(index).St;
        record.Lns = Record(index).Lns;
        record.Spd = Record(index).Spd;
      }
    }
    Record(index) = std::move(record);
    m_bNeedsSave = 1;
    return S_OK;
  });
}

HRESULT CRouteObject::ReverseRoute(VARIANT_BOOL* outReversed) {  // 16
  const RouteLock lock = Lock();
  if (outReversed == nullptr) return E_POINTER;
  const RouteType type = m_pConfiguration->m_eRouteType;
  // A calculated vehicle route follows one-way streets and turn rules that
  // do not hold the other way round; an unknown route may be one.
  if (type == RouteTypeVehicle || type == RouteTypeVehicleFromSimulation || type == RouteTypeUnknown) {
    *outReversed = VARIANT_FALSE;
    return S_OK;
  }
  m_bReversed = m_bReversed != 0 ? 0 : 1;
  *outReversed = VARIANT_TRUE;
  return S_OK;
}

HRESULT CRouteObject::DeleteWaypoint(IWaypointObject* inWaypoint) {  // 17
  const RouteLock lock = Lock();
  if (inWaypoint == nullptr) return E_POINTER;
  const SHORT index = WaypointIndex(inWaypoint);
  if (!IsValidIndex(index)) return S_FALSE;
  m_records.erase(m_records.begin() + (index - 1));
  m_bNeedsSave = 1;
  m_nCurrentWaypoint = -1;
  return S_OK;
}

HRESULT CRouteObject::InsertUserWaypointBefore(IWaypointUserObject* inWaypoint, SHORT inIndex,
                                               IWaypointObject** outWaypoint) {  // 18
  const RouteLock lock = Lock();
  if (inWaypoint == nullptr || outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  if (!IsValidIndex(inIndex)) return S_FALSE;
  const HRESULT hr = AddUserWaypoint(inWaypoint, inIndex, outWaypoint);
  if (hr == S_OK) m_nCurrentWaypoint = inIndex;
  return hr;
}

HRESULT CRouteObject::SetCurrentWaypoint(IWaypointObject* inWaypoint) {  // 19
  const RouteLock lock = Lock();
  if (inWaypoint == nullptr) return E_POINTER;
  const SHORT index = WaypointIndex(inWaypoint);
  if (!IsValidIndex(index)) return S_FALSE;
  m_nCurrentWaypoint = index;
  return S_OK;
}

HRESULT CRouteObject::GetCurrentWaypoint(IWaypointObject** outWaypoint) {  // 20
  const RouteLock lock = Lock();
  return com::Guarded([&] { return WaypointOut(m_nCurrentWaypoint, outWaypoint); });
}

HRESULT CRouteObject::GetNextWaypoint(WaypointMode inMode, IWaypointObject** outWaypoint) {  // 21
  const RouteLock lock = Lock();
  if (outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  if (!IsValidIndex(m_nCurrentWaypoint)) return S_FALSE;
  return com::Guarded(
      [&] { return WaypointOut(NextIndexAlongRoute(inMode, m_nCurrentWaypoint, true), outWaypoint); });
}

HRESULT CRouteObject::SetNextWaypointAlongRoute(WaypointMode inMode, IWaypointObject** outWaypoint) {  // 22
  const RouteLock lock = Lock();
  if (outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  if (!IsValidIndex(m_nCurrentWaypoint)) return S_FALSE;
  m_nCurrentWaypoint = NextIndexAlongRoute(inMode, m_nCurrentWaypoint, true);
  return com::Guarded([&] { return WaypointOut(m_nCurrentWaypoint, outWaypoint); });
}

HRESULT CRouteObject::SetPreviousWaypointAlongRoute(WaypointMode inMode, IWaypointObject** outWaypoint) {  // 23
  const RouteLock lock = Lock();
  if (outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  if (!IsValidIndex(m_nCurrentWaypoint)) return S_FALSE;
  m_nCurrentWaypoint = NextIndexAlongRoute(inMode, m_nCurrentWaypoint, false);
  return com::Guarded([&] { return WaypointOut(m_nCurrentWaypoint, outWaypoint); });
}

// One step along the route from `index` (-1: onto the route's beginning;
// any other invalid index: from the current waypoint), which becomes
// current. The sentence names the waypoint, the distance along the route
// from where the step began, and the beginning or end of the route when the
// step reached it (the end first going forward, the beginning first going
// back).
HRESULT CRouteObject::Explore(bool forward, Mode mode, WaypointMode waypointMode, SHORT index,
                              IWaypointObject** outWaypoint, BSTR* outDescription) {
  if (outWaypoint == nullptr || outDescription == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  *outDescription = nullptr;
  return com::Guarded([&] {
    const SHORT from = IsValidIndex(index) || index == -1 ? index : m_nCurrentWaypoint;
    const SHORT to = NextIndexAlongRoute(waypointMode, from, forward);
    if (to == -1) {
      // An empty route: nowhere to step to.
      const HRESULT hr = TextOut(outDescription, std::u16string_view());
      return FAILED(hr) ? hr : S_FALSE;
    }
    m_nCurrentWaypoint = to;
    Ref<IWaypointObject> waypoint(NewWaypointObject(to));
    if (waypoint == nullptr) return E_OUTOFMEMORY;
    const vov::Utility& utility = *m_pUtility;
    std::u16string distance;
    if (IsValidIndex(from) && from != to) {
      distance = utility.DistanceDescription(WholeDistance(DistanceAlongRoute(from, to, -1.0)), false);
    }
    const bool atBeginning = to == BeginningIndex();
    const bool atEnd = to == EndIndex();
    std::u16string ends;
    if (atEnd && (forward || !atBeginning)) {
      ends = utility.LoadResourceString(kTextEnd);
    } else if (atBeginning) {
      ends = utility.LoadResourceString(kTextBeginning);
    }
    const std::u16string description = utility.WaypointExploreDescription(
        kTemplateExplore, distance, u"", utility.WaypointNameText(waypoint.get(), mode), u"", ends, u"");
    const HRESULT hr = TextOut(outDescription, description);
    if (FAILED(hr)) return hr;
    *outWaypoint = waypoint.release();
    return S_OK;
  });
}

HRESULT CRouteObject::ExploreRouteForward(Mode inMode, WaypointMode inWaypointMode, SHORT inIndex,
                                          IWaypointObject** outWaypoint, BSTR* outDescription) {  // 24
  const RouteLock lock = Lock();
  return Explore(true, inMode, inWaypointMode, inIndex, outWaypoint, outDescription);
}
HRESULT CRouteObject::ExploreRouteBackward(Mode inMode, WaypointMode inWaypointMode, SHORT inIndex,
                                           IWaypointObject** outWaypoint, BSTR* outDescription) {  // 25
  const RouteLock lock = Lock();
  return Explore(false, inMode, inWaypointMode, inIndex, outWaypoint, outDescription);
}

HRESULT CRouteObject::TotalRouteDistanceDescription(BSTR* outDescription) {  // 26
  const RouteLock lock = Lock();
  if (outDescription == nullptr) return E_POINTER;
  *outDescription = nullptr;
  return com::Guarded([&] {
    return TextOut(outDescription,
                   DistanceSentence(*m_pUtility, kTextTotalDistance, DistanceAlongRoute(1, Count(), -1.0)));
  });
}

HRESULT CRouteObject::SetCurrentWaypointToNearest(ILocationObject* inLocation,
                                                  IWaypointObject** outWaypoint) {  // 27
  const RouteLock lock = Lock();
  if (inLocation == nullptr || outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  return com::Guarded([&] {
    Position position;
    m_nCurrentWaypoint = ValidPosition(inLocation, &position)
                             ? NearestIndex(position.latitude, position.longitude, 1, Count())
                             : static_cast<SHORT>(-1);
    return WaypointOut(m_nCurrentWaypoint, outWaypoint);
  });
}

// The way back runs through the waypoint behind the next one, so that the
// distances to the beginning and to the end add up to the route.
HRESULT CRouteObject::DistanceToBeginningOfRouteDescription(ILocationObject* inLocation,
                                                            BSTR* outDescription) {  // 28
  const RouteLock lock = Lock();
  if (inLocation == nullptr || outDescription == nullptr) return E_POINTER;
  *outDescription = nullptr;
  return com::Guarded([&] {
    const SHORT next = NextNearestIndex(WaypointModeAll, inLocation);
    Position position;
    if (next == -1 || !ValidPosition(inLocation, &position)) {
      return TextOut(outDescription, m_pUtility->LoadResourceString(kTextLocationUnknown));
    }
    const SHORT behind = NextIndexAlongRoute(WaypointModeAll, next, false);
    const double distance = DistanceToWaypoint(position.latitude, position.longitude, behind) +
                            DistanceAlongRoute(behind, BeginningIndex(), -1.0);
    return TextOut(outDescription, DistanceSentence(*m_pUtility, kTextToBeginning, distance));
  });
}

HRESULT CRouteObject::SetCurrentToNextWaypointNearestLocation(WaypointMode inMode, ILocationObject* inLocation,
                                                              IWaypointObject** outWaypoint) {  // 29
  const RouteLock lock = Lock();
  if (inLocation == nullptr || outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  return com::Guarded([&] {
    m_nCurrentWaypoint = NextNearestIndex(inMode, inLocation);
    return WaypointOut(m_nCurrentWaypoint, outWaypoint);
  });
}

HRESULT CRouteObject::DistanceToEndOfRouteDescription(ILocationObject* inLocation, BSTR* outDescription) {  // 30
  const RouteLock lock = Lock();
  if (inLocation == nullptr || outDescription == nullptr) return E_POINTER;
  *outDescription = nullptr;
  return com::Guarded([&] {
    double distance = 0.0;
    if (!DistanceFromLocation(inLocation, EndIndex(), -1.0, &distance)) {
      return TextOut(outDescription, m_pUtility->LoadResourceString(kTextLocationUnknown));
    }
    return TextOut(outDescription, DistanceSentence(*m_pUtility, kTextToEnd, distance));
  });
}

HRESULT CRouteObject::PercentComplete(ILocationObject* inLocation, SHORT* outPercent) {  // 31
  const RouteLock lock = Lock();
  return PercentCompleteAccurate(inLocation, -1.0, outPercent);
}

HRESULT CRouteObject::GetETA(ILocationObject* inLocation, IWaypointObject* inWaypoint, SHORT inSpeed,
                             BSTR* outETA) {  // 32
  const RouteLock lock = Lock();
  return GetETAAccurate(inLocation, inWaypoint, -1.0, static_cast<double>(inSpeed), outETA);
}

HRESULT CRouteObject::GetNearestWaypoint(ILocationObject* inLocation, IWaypointObject** outWaypoint) {  // 33
  const RouteLock lock = Lock();
  if (inLocation == nullptr || outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  return com::Guarded([&] {
    Position position;
    if (!ValidPosition(inLocation, &position)) return S_FALSE;
    return WaypointOut(NearestIndex(position.latitude, position.longitude, 1, Count()), outWaypoint);
  });
}

HRESULT CRouteObject::GetNextWaypointNearestLocation(WaypointMode inMode, ILocationObject* inLocation,
                                                     IWaypointObject** outWaypoint) {  // 34
  const RouteLock lock = Lock();
  if (inLocation == nullptr || outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  return com::Guarded([&] { return WaypointOut(NextNearestIndex(inMode, inLocation), outWaypoint); });
}

HRESULT CRouteObject::GetWaypointDescription(ILocationObject* inLocation, IWaypointObject* inWaypoint,
                                             IWaypointConfigurationObject* inConfig,
                                             BSTR* outDescription) {  // 35
  const RouteLock lock = Lock();
  if (outDescription == nullptr) return E_POINTER;
  *outDescription = nullptr;
  if (inLocation == nullptr || inWaypoint == nullptr || inConfig == nullptr) return E_POINTER;
  return com::Guarded(
      [&] { return TextOut(outDescription, WaypointDescriptionText(inLocation, inWaypoint, inConfig)); });
}

// The turn ahead of the user: the current waypoint when a turn is made
// there (it is the one being approached), else the next turning point
// along the route. None when no turn is left before the end.
HRESULT CRouteObject::GetNextTurn(IWaypointObject** outWaypoint) {  // 36
  const RouteLock lock = Lock();
  if (outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  if (!IsValidIndex(m_nCurrentWaypoint)) return S_FALSE;
  const int step = Reversed() ? -1 : 1;
  for (int index = m_nCurrentWaypoint; index >= 1 && index <= Count(); index += step) {
    m_recordsVisited.fetch_add(1, std::memory_order_relaxed);
    if (Record(static_cast<SHORT>(index)).Tn != 0) {
      return com::Guarded([&] { return WaypointOut(static_cast<SHORT>(index), outWaypoint); });
    }
  }
  return S_FALSE;
}

HRESULT CRouteObject::GetCurrentWaypointIndex(SHORT* pVal) {  // 37
  const RouteLock lock = Lock();
  return ValueOut(pVal, IsValidIndex(m_nCurrentWaypoint) ? m_nCurrentWaypoint : static_cast<SHORT>(-1));
}

HRESULT CRouteObject::AddWaypointToEndOfRoute(IWaypointObject* inWaypoint) {  // 38
  const RouteLock lock = Lock();
  if (inWaypoint == nullptr) return E_POINTER;
  return com::Guarded([&] { return AppendRecord(RecordFromWaypoint(inWaypoint)) ? S_OK : E_FAIL; });
}

HRESULT CRouteObject::SetType(RouteType inType) {  // 39
  const RouteLock lock = Lock();
  m_pConfiguration->m_eRouteType = inType;
  m_bNeedsSave = 1;
  return S_OK;
}

HRESULT CRouteObject::PercentCompleteAccurate(ILocationObject* inLocation, double inDistanceToNext,
                                              SHORT* outPercent) {  // 40
  const RouteLock lock = Lock();
  if (inLocation == nullptr || outPercent == nullptr) return E_POINTER;
  *outPercent = 0;
  return com::Guarded([&] {
    const double total = DistanceAlongRoute(1, Count(), -1.0);
    double remaining = 0.0;
    if (!(total > 0.0) || !DistanceFromLocation(inLocation, EndIndex(), inDistanceToNext, &remaining)) return S_OK;
    *outPercent = static_cast<SHORT>(std::trunc((total - std::min(remaining, total)) / total * 100.0));
    return S_OK;
  });
}

HRESULT CRouteObject::GetETAAccurate(ILocationObject* inLocation, IWaypointObject* inWaypoint,
                                     double inDistanceToNext, double inSpeed, BSTR* outETA) {  // 41
  const RouteLock lock = Lock();
  if (inLocation == nullptr || inWaypoint == nullptr || outETA == nullptr) return E_POINTER;
  *outETA = nullptr;
  return com::Guarded([&] {
    double distance = 0.0;
    if (!DistanceFromLocation(inLocation, WaypointIndex(inWaypoint), inDistanceToNext, &distance)) {
      return TextOut(outETA, m_pUtility->LoadResourceString(kTextLocationUnknown));
    }
    return TextOut(outETA, EtaText(distance, inSpeed));
  });
}

std::u16string CRouteObject::EtaText(double distance, double inSpeed) const {
  const vov::Utility& utility = *m_pUtility;
  const Units units = UserUnits();
  const bool metric = units == Metric;
  const RouteType type = m_pConfiguration->m_eRouteType;
  // A speed below a brisk run is not trusted as the travel speed: a car
  // waiting at lights or a walker standing still would give no arrival.
  double speed = inSpeed;
  if (!(inSpeed > (metric ? 25.0 : 15.0))) {
    if (type == RouteTypeVehicle || type == RouteTypeVehicleFromSimulation) {
      speed = metric ? 40.0 : 25.0;
    } else if (!(inSpeed >= 0.8)) {
      speed = metric ? 5.0 : 3.0;
    }
  }
  const double factor = metric                      ? 0.001
                        : units == Nautical        ? 0.00016457883357315844
                        : units == BritishNautical ? 0.0001644736842105263
                                                   : 0.000189393939;
  // Beyond a hundred years the words say nothing more useful.
  const double hours = std::clamp(distance * factor / speed, 0.0, 876000.0);
  const LONG wholeHours = static_cast<LONG>(std::trunc(hours));
  const LONG minutes = static_cast<LONG>(std::trunc((hours - wholeHours) * 60.0));
  std::u16string text;
  if (wholeHours > 0) {
    text = wholeHours == 1 ? utility.LoadResourceString(kTextOneHour)
                           : utility.FormatResourceString(kTextHours, {static_cast<long>(wholeHours)});
  } else if (minutes == 0) {
    text = utility.LoadResourceString(kTextLessThanAMinute);
  }
  if (minutes > 0) {
    if (wholeHours > 0) text += u", ";
    text += minutes == 1 ? utility.LoadResourceString(kTextOneMinute)
                         : utility.FormatResourceString(kTextMinutes, {static_cast<long>(minutes)});
  }
  return text;
}

HRESULT CRouteObject::GetDirectNextWaypointNearestLocation(ILocationObject* inLocation,
                                                           IWaypointObject** outWaypoint) {  // 42
  const RouteLock lock = Lock();
  if (inLocation == nullptr || outWaypoint == nullptr) return E_POINTER;
  *outWaypoint = nullptr;
  return com::Guarded([&] { return WaypointOut(DirectNextIndex(inLocation), outWaypoint); });
}

HRESULT CRouteObject::TotalRouteDistance(LONG* pVal) {  // 43
  const RouteLock lock = Lock();
  if (pVal == nullptr) return E_POINTER;
  *pVal = 0;
  return com::Guarded([&] {
    *pVal = WholeDistance(DistanceAlongRoute(1, Count(), -1.0));
    return S_OK;
  });
}

// ---- waypoint descriptions -----------------------------------------------------------------

std::u16string CRouteObject::TurnText(CRouteObject* route, IWaypointObject* waypoint, SHORT heading,
                                      bool shortRange) {
  if (waypoint == nullptr || heading == -1) return {};
  const std::shared_ptr<vov::Utility> held = route != nullptr ? route->m_pUtility : vov::Utility::Instance();
  const vov::Utility& utility = *held;
  std::u16string name = SentenceName(utility, TextOf(waypoint, &IWaypointObject::GetName));
  VARIANT_BOOL user = 0;
  if (SUCCEEDED(waypoint->IsUserPoint(&user)) && user != 0) {
    name = utility.FormatResourceString(kTextUserPoint, {name});
  }
  SHORT forward = -1;
  SHORT reverse = -1;
  if (FAILED(waypoint->GetStreetOrientationForward(&forward))) forward = -1;
  if (FAILED(waypoint->GetStreetOrientationReverse(&reverse))) reverse = -1;
  // Without the street's way out of the waypoint there is no direction to
  // name: the words say so rather than guess one.
  const std::u16string direction = forward == -1 ? utility.LoadResourceString(kTextDirectionUnknown)
                                                 : utility.RelativeHeadingDescription(heading, forward, true);
  const std::u16string street = TextOf(waypoint, &IWaypointObject::GetStreetNameForward);
  std::u16string text =
      street.empty()
          ? utility.FormatResourceString(shortRange ? kTemplateTurnHere : kTemplateTurn, {name, direction})
          : utility.FormatResourceString(kTemplateTurnOnto, {name, direction, SentenceName(utility, street)});
  // The street leaving runs another way than the one arriving: its heading
  // is told as a compass word.
  if (forward != -1 && reverse != -1 && forward != (reverse + 180) % 360) {
    text += u", ";
    text += utility.FormatResourceString(kTemplateStreetHeading, {utility.CompassPointName(forward)});
  }
  if (route != nullptr) {
    const SHORT index = WaypointIndex(waypoint);
    if (route->IsValidIndex(index)) {
      const std::u16string next = route->NextStreetChangeText(index, forward);
      if (!next.empty()) {
        text += u", ";
        text += next;
      }
    }
  }
  return text;
}

bool CRouteObject::IsUnknownStreet(const vov::Utility& utility, std::u16string_view name) {
  const std::u16string plain = vov::Utility::RemoveSpellDecorators(name);
  if (plain.empty()) return true;
  for (const UINT id : {kTextUnnamedStreet, kTextUnknownStreet, kTextUnnamedRoad}) {
    const std::u16string text = utility.LoadResourceString(id);
    if (!text.empty() && plain == text) return true;
  }
  return false;
}

std::u16string CRouteObject::NextStreetChangeText(SHORT index, SHORT forward) {
  const SHORT next = NextIndexAlongRoute(WaypointModeTurnsOnly, index, true);
  // At the end of the route the look-ahead gives the end itself, which is
  // told only when a turn is made there.
  if (next == index || !IsValidIndex(next) || Record(next).Tn == 0) return {};
  const Ref<IWaypointObject> after(NewWaypointObject(next));
  if (after == nullptr) throw std::bad_alloc();
  const vov::Utility& utility = *m_pUtility;
  SHORT nextForward = -1;
  if (FAILED(after->GetStreetOrientationForward(&nextForward))) nextForward = -1;
  SHORT nextReverse = -1;
  if (FAILED(after->GetStreetOrientationReverse(&nextReverse))) nextReverse = -1;
  // The next turn is seen from the way the walker comes into it, which on a
  // bending street is not the way they leave this waypoint.
  const SHORT arriving = nextReverse != -1 ? static_cast<SHORT>((nextReverse + 180) % 360) : forward;
  const std::u16string street = TextOf(after.get(), &IWaypointObject::GetStreetNameForward);
  // A street without a name of its own is told without it.
  const bool known = !IsUnknownStreet(utility, street);
  const bool turns =
      arriving != -1 && nextForward != -1 && !WithinDegrees(arriving, nextForward, kStraightOnDegrees);
  std::u16string change;
  if (turns) {
    const std::u16string direction = utility.RelativeHeadingDescription(arriving, nextForward, true);
    change = known ? utility.FormatResourceString(kTemplateNextTurnOnto, {direction, SentenceName(utility, street)})
                   : utility.FormatResourceString(kTemplateNextTurn, {direction});
  } else {
    change = known ? utility.FormatResourceString(kTemplateNextContinueOnto, {SentenceName(utility, street)})
                   : utility.LoadResourceString(kTextNextContinue);
  }
  const RouteType type = m_pConfiguration->m_eRouteType;
  if (type == RouteTypeVehicle || type == RouteTypeVehicleFromSimulation) {
    // A driver counts intersections rather than judging distances.
    const long count = std::abs(next - index);
    const std::u16string counted =
        utility.FormatResourceString(kTemplateCount, {count, utility.GetOrdinalSuffix(count)});
    return utility.FormatResourceString(kTemplateThenCount, {counted, change});
  }
  const std::u16string distance =
      utility.DistanceDescription(WholeDistance(DistanceAlongRoute(index, next, -1.0)), true);
  return utility.FormatResourceString(kTemplateThenAfter, {distance, change});
}

// The parts, each only when the configuration asks for it: how far along
// the route ("here" within the arrived-near distance), where it lies seen
// with the configuration's heading (not when here), the turn to make there,
// the time to get there (not on a route recorded from a virtual walk, which
// has no speed of its own) and the user's own description of a waypoint
// they marked; joined with the waypoint's name by template 21037.
std::u16string CRouteObject::DescriptionFromWaypoint(SHORT from, SHORT index,
                                                     IWaypointConfigurationObject* configuration) {
  const RouteLock lock = Lock();
  if (!IsValidIndex(from) || !IsValidIndex(index)) return m_pUtility->LoadResourceString(kTextNoDescription);
  const Ref<IWaypointObject> waypoint(NewWaypointObject(index));
  const Ref<IWaypointObject> start(NewWaypointObject(from));
  if (waypoint == nullptr || start == nullptr) throw std::bad_alloc();
  ILocationObject* rawLocation = nullptr;
  if (FAILED(start->GetLocation(&rawLocation)) || rawLocation == nullptr) throw std::bad_alloc();
  const Ref<ILocationObject> location(rawLocation);
  // The first leg, then the rest, each measured as the route measures it.
  double distance = 0.0;
  if (from != index) {
    const SHORT after = NextIndexAlongRoute(WaypointModeAll, from, true);
    distance = DistanceAlongRoute(from, after, -1.0) + DistanceAlongRoute(after, index, -1.0);
  }
  return WaypointDescriptionText(location.get(), waypoint.get(), configuration, distance);
}

std::u16string CRouteObject::WaypointDescriptionText(ILocationObject* location, IWaypointObject* waypoint,
                                                     IWaypointConfigurationObject* configuration,
                                                     std::optional<double> routeDistance) {
  const vov::Utility& utility = *m_pUtility;
  Position position;
  const SHORT index = WaypointIndex(waypoint);
  if (!ValidPosition(location, &position) || !IsValidIndex(index)) {
    return utility.LoadResourceString(kTextNoDescription);
  }
  VARIANT_BOOL includeDistance = 0, includeETA = 0, includeHeading = 0, includeTurn = 0, includeUser = 0;
  SHORT heading = -1;
  double speed = -1.0;
  Mode mode = GPSMode;
  double toNext = -1.0;
  configuration->GetIncludeDistance(&includeDistance);
  configuration->GetIncludeETA(&includeETA);
  configuration->GetIncludeHeading(&includeHeading);
  configuration->GetIncludeTurningInstructions(&includeTurn);
  configuration->GetIncludeUserWaypointDescriptions(&includeUser);
  if (FAILED(configuration->GetHeading(&heading))) heading = -1;
  if (FAILED(configuration->GetSpeed(&speed))) speed = -1.0;
  if (FAILED(configuration->GetMode(&mode))) mode = GPSMode;
  if (FAILED(configuration->GetDistanceNextWP(&toNext))) toNext = -1.0;

  const vov::DistanceHeadingRecord record = utility.NewWaypointDistanceHeadingRecord(location, waypoint, heading);
  // Along the route to a waypoint at or beyond the next one; a waypoint
  // already reached (the one just passed, or any behind it) lies where the
  // straight line says, not a detour through the next waypoint.
  double distance = -1.0;
  if (routeDistance.has_value() && std::isfinite(*routeDistance)) {
    distance = *routeDistance;
  } else {
    const SHORT next = NextNearestIndex(WaypointModeAll, location);
    const bool ahead = next != -1 && (Reversed() ? index <= next : index >= next);
    if (!ahead || !DistanceFromLocation(location, index, toNext, &distance)) {
      distance = record.distance >= 0 ? static_cast<double>(record.distance) : -1.0;
    }
  }
  const bool here = distance >= 0.0 && utility.IsWithinArrivedNearThreshold(WholeDistance(distance));

  std::u16string distancePart;
  if (includeDistance != 0 && distance >= 0.0) {
    distancePart = here ? utility.LoadResourceString(kTextArrivedNear)
                        : utility.DistanceDescription(WholeDistance(distance), false);
  }
  std::u16string headingPart;
  if (includeHeading != 0 && !here) headingPart = record.relativeHeading;
  std::u16string turnPart;
  VARIANT_BOOL turning = 0;
  if (includeTurn != 0 && SUCCEEDED(waypoint->IsTurningPoint(&turning)) && turning != 0) {
    turnPart = TurnText(this, waypoint, heading, false);
  }
  std::u16string etaPart;
  if (includeETA != 0 && m_pConfiguration->m_eRouteType != RouteTypeFromVirtualExploration && distance >= 0.0) {
    etaPart = EtaText(distance, speed);
  }
  std::u16string userPart;
  VARIANT_BOOL user = 0;
  if (includeUser != 0 && SUCCEEDED(waypoint->IsUserPoint(&user)) && user != 0) {
    userPart = SentenceName(utility, TextOf(waypoint, &IWaypointObject::GetDescription));
  }
  return utility.WaypointExploreDescription(kTemplateDescription, distancePart, headingPart,
                                            utility.WaypointNameText(waypoint, mode), turnPart, etaPart, userPart);
}
