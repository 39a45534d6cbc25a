// The route model: a route as an ordered list of waypoint records with the
// configuration that made it (`VOV.RouteObject`), and that configuration on
// its own (`VOV.RouteConfigurationObject`). The engine keeps one route as its
// current route and makes new ones when it calculates, loads or records a
// route; the user program makes them for editing. Waypoints leave the route
// as new waypoint objects built from a record and its neighbours.
//
// Indexes are 1-based and 16-bit on every interface; -1 means none. The
// route holds at most kMaxWaypoints records: an append past it fails
// (E_FAIL at the interface). A null object argument, like a null out
// pointer, answers E_POINTER.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/ValueForwarding.h"
#include "platform/com/atl.h"
#include "platform/com/owners.h"
#include "typelib/VovLib.h"

namespace vov {
class Utility;
}

// One waypoint of a route, held by value in the route.
struct RouteWaypointRecord {
  double X = 0.0;             // latitude, signed decimal degrees
  double Y = 0.0;             // longitude
  std::u16string Nm;          // name
  std::u16string Des;         // description
  unsigned char Tn = 0;       // nonzero: a turn is made here
  unsigned short Lns = 0;     // lanes of the street leaving the waypoint (0 unknown)
  std::u16string St;          // the street leaving the waypoint, in route direction
  SHORT Tp = 0;               // 1: a user point
  SHORT Fwd = -1;             // heading leaving the waypoint along the route, 0-359 (-1 unknown)
  SHORT Rvs = -1;             // heading of the arriving street, reversed (-1 unknown)
  SHORT Spd = 0;              // km/h of the street leaving (0 unknown)
  double Dst = 0.0;           // metres along the streets from the previous waypoint (0 unknown)
  SHORT Idx = -1;             // map feature index of the street (-1 none)
  std::u16string Crs;         // cross streets at the waypoint
  LONG Ss = 0;                // SideOfStreet: 0 unknown, 1 left, 2 right

  RouteWaypointRecord() = default;
  RouteWaypointRecord(double x, double y, std::u16string nm, std::u16string des, unsigned char tn,
                      unsigned short lns, std::u16string st, SHORT tp, SHORT fwd, SHORT rvs, SHORT spd, double dst,
                      SHORT idx, std::u16string crs, LONG ss)
      : X(x), Y(y), Nm(std::move(nm)), Des(std::move(des)), Tn(tn), Lns(lns), St(std::move(st)), Tp(tp), Fwd(fwd),
        Rvs(rvs), Spd(spd), Dst(dst), Idx(idx), Crs(std::move(crs)), Ss(ss) {}
  virtual ~RouteWaypointRecord() = default;
  RouteWaypointRecord(const RouteWaypointRecord&) = default;
  RouteWaypointRecord& operator=(const RouteWaypointRecord&) = default;
  RouteWaypointRecord(RouteWaypointRecord&&) = default;
  RouteWaypointRecord& operator=(RouteWaypointRecord&&) = default;
};

// The configuration a route is made with; see IRouteConfigurationObject for
// the defaults.
class CRouteConfigurationObject : public com::ComClass<CRouteConfigurationObject, IRouteConfigurationObject> {
 public:
  VOV_VALUE_PROPERTY(RouteType, RouteType, m_eRouteType)
  HRESULT STDMETHODCALLTYPE GetSimulationFileToUse(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE SetSimulationFileToUse(BSTR newVal) override;
  VOV_VALUE_PROPERTY(WaypointMode, WaypointMode, m_eWaypointMode)
  VOV_VALUE_PROPERTY(InitialHeading, SHORT, m_nInitialHeading)
  VOV_VALUE_PROPERTY(FreewayPreference, RouteFreewayPreference, m_eFreeway)
  VOV_VALUE_PROPERTY(TurnPreferencePedestrian, RouteTurnPreferencePedestrian, m_eTurnPedestrian)
  VOV_VALUE_PROPERTY(TurnPreferenceVehicle, RouteTurnPreferenceVehicle, m_eTurnVehicle)
  VOV_VALUE_PROPERTY(RoundaboutPreference, RouteRoundaboutPreference, m_eRoundabout)
  VOV_VALUE_PROPERTY(TollRoadPreference, RouteTollRoadPreference, m_eTollRoad)
  VOV_VALUE_PROPERTY(VehicleMode, RouteVehicleMode, m_eVehicleMode)
  HRESULT STDMETHODCALLTYPE ResetToDefaults() override;

  // Every property copied from `other` (any implementation of the
  // interface). Every getter is read before anything is stored: a failing
  // getter's result is answered and nothing is copied. E_POINTER for null.
  HRESULT CopyFrom(IRouteConfigurationObject* other);

  // The fields, public to the route code of the engine.
  RouteType m_eRouteType = RouteTypeUnknown;
  std::u16string m_simulationFile;
  WaypointMode m_eWaypointMode = WaypointModeTurnsOnly;
  SHORT m_nInitialHeading = -1;
  RouteFreewayPreference m_eFreeway = RouteFreewayNormal;
  RouteTurnPreferencePedestrian m_eTurnPedestrian = RouteTurnPedestrianAutomatic;
  RouteTurnPreferenceVehicle m_eTurnVehicle = RouteTurnVehicleFavorsRight;
  RouteRoundaboutPreference m_eRoundabout = RouteRoundaboutNormal;
  RouteTollRoadPreference m_eTollRoad = RouteTollRoadNormal;
  RouteVehicleMode m_eVehicleMode = RouteVehicleModeFastest;
};

class CRouteObject : public com::ComClass<CRouteObject, IRouteObject> {
 public:
  // Records beyond this are refused: indexes are 16-bit and signed.
  static constexpr std::size_t kMaxWaypoints = 32767;

  HRESULT FinalConstruct();

  // ---- IRouteObject, in slot order ----
  HRESULT STDMETHODCALLTYPE GetRouteConfiguration(IRouteConfigurationObject** pVal) override;  // 7
  HRESULT STDMETHODCALLTYPE AddUserWaypointToEndOfRoute(IWaypointUserObject* inWaypoint,
                                                        IWaypointObject** outWaypoint) override;  // 8
  HRESULT STDMETHODCALLTYPE GetRouteBeginning(IWaypointObject** outWaypoint) override;  // 9
  HRESULT STDMETHODCALLTYPE GetRouteEnd(IWaypointObject** outWaypoint) override;  // 10
  HRESULT STDMETHODCALLTYPE GetWaypoint(SHORT inIndex, IWaypointObject** outWaypoint) override;  // 11
  HRESULT STDMETHODCALLTYPE GetWaypointCount(SHORT* pVal) override;  // 12
  HRESULT STDMETHODCALLTYPE IsRouteReversed(SHORT* pVal) override;  // 13
  HRESULT STDMETHODCALLTYPE NeedsToBeSaved(VARIANT_BOOL* pVal) override;  // 14
  HRESULT STDMETHODCALLTYPE UpdateWaypointInRoute(IWaypointObject* inWaypoint) override;  // 15
  HRESULT STDMETHODCALLTYPE ReverseRoute(VARIANT_BOOL* outReversed) override;  // 16
  HRESULT STDMETHODCALLTYPE DeleteWaypoint(IWaypointObject* inWaypoint) override;  // 17
  HRESULT STDMETHODCALLTYPE InsertUserWaypointBefore(IWaypointUserObject* inWaypoint, SHORT inIndex,
                                                     IWaypointObject** outWaypoint) override;  // 18
  HRESULT STDMETHODCALLTYPE SetCurrentWaypoint(IWaypointObject* inWaypoint) override;  // 19
  HRESULT STDMETHODCALLTYPE GetCurrentWaypoint(IWaypointObject** outWaypoint) override;  // 20
  HRESULT STDMETHODCALLTYPE GetNextWaypoint(WaypointMode inMode, IWaypointObject** outWaypoint) override;  // 21
  HRESULT STDMETHODCALLTYPE SetNextWaypointAlongRoute(WaypointMode inMode, IWaypointObject** outWaypoint) override;  // 22
  HRESULT STDMETHODCALLTYPE SetPreviousWaypointAlongRoute(WaypointMode inMode,
                                                          IWaypointObject** outWaypoint) override;  // 23
  HRESULT STDMETHODCALLTYPE ExploreRouteForward(Mode inMode, WaypointMode inWaypointMode, SHORT inIndex,
                                                IWaypointObject** outWaypoint, BSTR* outDescription) override;  // 24
  HRESULT STDMETHODCALLTYPE ExploreRouteBackward(Mode inMode, WaypointMode inWaypointMode, SHORT inIndex,
                                                 IWaypointObject** outWaypoint, BSTR* outDescription) override;  // 25
  HRESULT STDMETHODCALLTYPE TotalRouteDistanceDescription(BSTR* outDescription) override;  // 26
  HRESULT STDMETHODCALLTYPE SetCurrentWaypointToNearest(ILocationObject* inLocation,
                                                        IWaypointObject** outWaypoint) override;  // 27
  HRESULT STDMETHODCALLTYPE DistanceToBeginningOfRouteDescription(ILocationObject* inLocation,
                                                                  BSTR* outDescription) override;  // 28
  HRESULT STDMETHODCALLTYPE SetCurrentToNextWaypointNearestLocation(WaypointMode inMode, ILocationObject* inLocation,
                                                                    IWaypointObject** outWaypoint) override;  // 29
  HRESULT STDMETHODCALLTYPE DistanceToEndOfRouteDescription(ILocationObject* inLocation,
                                                            BSTR* outDescription) override;  // 30
  HRESULT STDMETHODCALLTYPE PercentComplete(ILocationObject* inLocation, SHORT* outPercent) override;  // 31
  HRESULT STDMETHODCALLTYPE GetETA(ILocationObject* inLocation, IWaypointObject* inWaypoint, SHORT inSpeed,
                                   BSTR* outETA) override;  // 32
  HRESULT STDMETHODCALLTYPE GetNearestWaypoint(ILocationObject* inLocation, IWaypointObject** outWaypoint) override;  // 33
  HRESULT STDMETHODCALLTYPE GetNextWaypointNearestLocation(WaypointMode inMode, ILocationObject* inLocation,
                                                           IWaypointObject** outWaypoint) override;  // 34
  HRESULT STDMETHODCALLTYPE GetWaypointDescription(ILocationObject* inLocation, IWaypointObject* inWaypoint,
                                                   IWaypointConfigurationObject* inConfig,
                                                   BSTR* outDescription) override;  // 35
  HRESULT STDMETHODCALLTYPE GetNextTurn(IWaypointObject** outWaypoint) override;  // 36
  HRESULT STDMETHODCALLTYPE GetCurrentWaypointIndex(SHORT* pVal) override;  // 37
  HRESULT STDMETHODCALLTYPE AddWaypointToEndOfRoute(IWaypointObject* inWaypoint) override;  // 38
  HRESULT STDMETHODCALLTYPE SetType(RouteType inType) override;  // 39
  HRESULT STDMETHODCALLTYPE PercentCompleteAccurate(ILocationObject* inLocation, double inDistanceToNext,
                                                    SHORT* outPercent) override;  // 40
  HRESULT STDMETHODCALLTYPE GetETAAccurate(ILocationObject* inLocation, IWaypointObject* inWaypoint,
                                           double inDistanceToNext, double inSpeed, BSTR* outETA) override;  // 41
  HRESULT STDMETHODCALLTYPE GetDirectNextWaypointNearestLocation(ILocationObject* inLocation,
                                                                 IWaypointObject** outWaypoint) override;  // 42
  HRESULT STDMETHODCALLTYPE TotalRouteDistance(LONG* pVal) override;  // 43

  // ---- for the engine's route code ----
  // Every method of the interface runs under the route's lock: its own, or,
  // once the engine holds the route, the engine's object lock, so that the
  // user program's calls on a route it got from the engine never overlap
  // the engine's tick working on it. Set before the route is handed out.
  void ShareLock(std::shared_ptr<std::recursive_mutex> lock) { m_pLock = std::move(lock); }

  // Appends a record (marks the route changed); false when the route is
  // full.
  bool AppendRecord(RouteWaypointRecord record);
  // A new waypoint object (one reference for the caller) for the record at
  // `index` (1-based), filled as the route's direction says; an empty
  // waypoint object for an invalid index. Null only when memory runs out.
  IWaypointObject* NewWaypointObject(SHORT index);
  // The record at `index` as the route is walked: on a reversed route with
  // the street leaving it in that direction, the orientations and the side
  // swapped, the distance of the leg walked to it, and no feature index.
  RouteWaypointRecord WalkedRecord(SHORT index) const;
  // The description GetWaypointDescription gives for waypoint `index`, told
  // from waypoint `from` (the user stands there) with the route's distance
  // between them: no search of the whole route for the waypoint nearest
  // the user, so a list of every waypoint costs time in step with its
  // length.
  std::u16string DescriptionFromWaypoint(SHORT from, SHORT index, IWaypointConfigurationObject* configuration);
  // Records the route's searches and measures have looked at, in all: the
  // work its questions cost.
  std::uint64_t RecordsVisited() const { return m_recordsVisited.load(std::memory_order_relaxed); }
  SHORT Count() const { return static_cast<SHORT>(m_records.size()); }
  bool IsValidIndex(SHORT index) const { return index >= 1 && index <= Count(); }
  RouteWaypointRecord& Record(SHORT index) { return m_records[static_cast<std::size_t>(index - 1)]; }
  const RouteWaypointRecord& Record(SHORT index) const { return m_records[static_cast<std::size_t>(index - 1)]; }
  CRouteConfigurationObject& Configuration() { return *m_pConfiguration; }
  bool Reversed() const { return m_bReversed != 0; }
  void SetNeedsSave(bool on) { m_bNeedsSave = on ? 1 : 0; }
  SHORT CurrentIndex() const { return m_nCurrentWaypoint; }
  void SetCurrentIndex(SHORT index) { m_nCurrentWaypoint = IsValidIndex(index) ? index : -1; }
  const std::u16string& FileName() const { return m_fileName; }
  void SetFileName(std::u16string name) { m_fileName = std::move(name); }
  // The next index along the route from `from` by `mode` (-1: the start in
  // route direction); -1 for an invalid `from`. `forward` false steps
  // against the route direction.
  SHORT NextIndexAlongRoute(WaypointMode mode, SHORT from, bool forward) const;
  // The distance along the route between two indexes (in either order; an
  // index past the count means the end), plus `extra` unless it is -1.0: in
  // metres when the units are metric, else feet.
  double DistanceAlongRoute(SHORT first, SHORT second, double extra) const;
  // The turning instruction at `waypoint` for a walker coming along
  // `heading` (-1: none, which gives nothing): where, which way and onto
  // which street, the new heading when the street bends, and, when `route`
  // (may be null) holds the waypoint, the street change after it. In
  // `shortRange` the walker is at the turn and the sentence is the short one.
  static std::u16string TurnText(CRouteObject* route, IWaypointObject* waypoint, SHORT heading, bool shortRange);
  // A street name that names no street of its own: empty, the engine's
  // "unnamed street" and ramp texts, or the map's name for an unnamed road
  // (all from the language library; spell decorators ignored).
  static bool IsUnknownStreet(const vov::Utility& utility, std::u16string_view name);

 private:
  // Language texts read here.
  static constexpr UINT kTextHours = 20700;
  static constexpr UINT kTextLessThanAMinute = 20701;
  static constexpr UINT kTextOneHour = 20702;
  static constexpr UINT kTextOneMinute = 20703;
  static constexpr UINT kTextMinutes = 20704;
  static constexpr UINT kTextLocationUnknown = 20734;
  static constexpr UINT kTextTotalDistance = 21000;
  static constexpr UINT kTextToBeginning = 21001;
  static constexpr UINT kTextToEnd = 21002;
  static constexpr UINT kTextBeginning = 21003;
  static constexpr UINT kTextEnd = 21004;
  static constexpr UINT kTemplateExplore = 21011;
  static constexpr UINT kTextDirectionUnknown = 20169;
  static constexpr UINT kTextUserPoint = 20276;
  static constexpr UINT kTextUnnamedStreet = 20325;
  static constexpr UINT kTextUnknownStreet = 20581;
  static constexpr UINT kTextUnnamedRoad = 23095;
  static constexpr UINT kTemplateTurn = 21015;
  static constexpr UINT kTemplateTurnOnto = 21016;
  static constexpr UINT kTemplateDescription = 21037;
  static constexpr UINT kTextNoDescription = 21038;
  static constexpr UINT kTemplateNextTurnOnto = 21043;
  static constexpr UINT kTemplateNextTurn = 21044;
  static constexpr UINT kTemplateNextContinueOnto = 21046;
  static constexpr UINT kTextNextContinue = 21047;
  static constexpr UINT kTemplateThenAfter = 21050;
  static constexpr UINT kTemplateTurnHere = 21051;
  static constexpr UINT kTemplateStreetHeading = 21059;
  static constexpr UINT kTextArrivedNear = 22002;
  static constexpr UINT kTemplateCount = 23118;
  static constexpr UINT kTemplateThenCount = 23119;

  // The distance unit of the system settings.
  Units UserUnits() const;
  // The first and last index in route direction (-1 on an empty route).
  SHORT BeginningIndex() const;
  SHORT EndIndex() const;
  // The great-circle distance from a position to waypoint `index`, in the
  // user's distance unit.
  double DistanceToWaypoint(double latitude, double longitude, SHORT index) const;
  // The waypoint nearest a position among indexes lo..hi; -1 for none.
  SHORT NearestIndex(double latitude, double longitude, SHORT lo, SHORT hi) const;
  // The next waypoint nearest a location by `mode`; -1 for none (empty
  // route, location not valid).
  SHORT NextNearestIndex(WaypointMode mode, ILocationObject* location) const;
  // The distance along the route from a location to waypoint `index`: to
  // the next waypoint nearest the location (`toNext` when it is a distance,
  // not -1.0, else the great-circle distance), then along the route. False
  // when no next waypoint is found or the distance is not a number.
  // The next waypoint nearest the position, never behind a valid current
  // one (the current one instead).
  SHORT DirectNextIndex(ILocationObject* location) const;
  bool DistanceFromLocation(ILocationObject* location, SHORT index, double toNext, double* distance) const;
  // Hands out a new waypoint object for `index`; S_FALSE and null for an
  // invalid index.
  HRESULT WaypointOut(SHORT index, IWaypointObject** out);
  // Inserts before `index` (count + 1: at the end); false when full.
  bool InsertRecord(SHORT index, RouteWaypointRecord record);
  HRESULT Explore(bool forward, Mode mode, WaypointMode waypointMode, SHORT index, IWaypointObject** outWaypoint,
                  BSTR* outDescription);
  HRESULT AddUserWaypoint(IWaypointUserObject* inWaypoint, SHORT index, IWaypointObject** outWaypoint);
  // The description of `waypoint` seen from `location` with the parts the
  // configuration asks for; text 21038 when the position or the waypoint is
  // not valid.
  // `routeDistance`, when given, is the distance to the waypoint (the
  // user's unit) and spares the search for the waypoint nearest `location`.
  std::u16string WaypointDescriptionText(ILocationObject* location, IWaypointObject* waypoint,
                                         IWaypointConfigurationObject* configuration,
                                         std::optional<double> routeDistance = std::nullopt);
  // The street change told after a turn at `index`: the next turning
  // waypoint along the route and the street it leads onto; empty when no
  // turn follows.
  std::u16string NextStreetChangeText(SHORT index, SHORT forward);
  // The time to cover `distance` (the user's unit) at `speed` (a speed too
  // low to trust is replaced by the route kind's usual one), in words.
  std::u16string EtaText(double distance, double speed) const;

  struct RouteLock {
    std::shared_ptr<std::recursive_mutex> mutex;  // kept alive while held
    std::unique_lock<std::recursive_mutex> hold;
  };
  RouteLock Lock() const {
    RouteLock lock{m_pLock, {}};
    lock.hold = std::unique_lock<std::recursive_mutex>(*lock.mutex);
    return lock;
  }

  std::shared_ptr<std::recursive_mutex> m_pLock = std::make_shared<std::recursive_mutex>();
  std::vector<RouteWaypointRecord> m_records;
  // Counted, never guarded: a relaxed count the route's readers may share.
  mutable std::atomic<std::uint64_t> m_recordsVisited{0};
  unsigned short m_bNeedsSave = 0;
  SHORT m_nCurrentWaypoint = -1;
  std::u16string m_fileName;
  std::unique_ptr<CRouteConfigurationObject, com::Releaser> m_pConfiguration;
  unsigned char m_bReversed = 0;
  std::shared_ptr<vov::Utility> m_pUtility;
};
