// Routes made from what the user did instead of calculated ones: a recorded
// trace replayed offline into a route (the user's own walk or drive to follow
// again), and a walk through the map in thought recorded street by street
// while it is explored. Also the exploration of the open route waypoint by
// waypoint (IGPSCore slots 82, 83 and 135 to 137).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/EngineUtilities.h"
#include "engine/core/GPSCore.h"
#include "engine/core/GreatCircle.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "engine/routes/RouteObject.h"
#include "engine/surroundings/MapResultLists.h"
#include "engine/surroundings/VirtualExploration.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/os/files.h"
#include "typelib/CartovelLib.h"
#include "typelib/Units.h"

namespace {

constexpr UINT kTextNoRouteOpen = 21008;

// A trace is read this many bytes at a time.
constexpr DWORD kTraceChunkBytes = 256;
// Positions kept to find where a turn began.
constexpr std::size_t kRecentPositions = 100;
// Faster than this (miles per hour, the fix's unit) the trace was driven.
constexpr double kVehicleMph = 10.0;
// A heading this far from the reference is a turn; a new straight segment
// this close to the last waypoint's heading keeps the reference.
constexpr INT kTurnDegrees = 55;
constexpr INT kStraightDegrees = 20;
// A bearing between two positions this close to the new heading already lies
// on the street turned into.
constexpr INT kNewStreetDegrees = 15;
using units::kFeetPerMetre;

// ---- angles: -1 is "no heading" and stays so ----

int FloorModulo360(int degrees) { return ((degrees % 360) + 360) % 360; }

// False when either heading is unknown.
bool KnownAndWithin(int a, int b, int tolerance) {
  if (a < 0 || b < 0) return false;
  return vov::IsAngleWithinTolerance(FloorModulo360(a), FloorModulo360(b), tolerance);
}

// The smaller angle between two known headings, 0 to 180.
int AngleBetween(int a, int b) {
  const int apart = std::abs(FloorModulo360(a) - FloorModulo360(b));
  return std::min(apart, 360 - apart);
}

SHORT Reversed(SHORT heading) {
  return heading < 0 ? SHORT{-1} : static_cast<SHORT>(FloorModulo360(heading + 180));
}

// ---- positions in decimal degrees ----

struct Position {
  double latitude = 0.0;
  double longitude = 0.0;
};

double FeetBetween(Position a, Position b) {
  const double nm = vov::GreatCircleDistanceNm(a.latitude * vov::kRadiansPerDegree, a.longitude * vov::kRadiansPerDegree,
                                               b.latitude * vov::kRadiansPerDegree, b.longitude * vov::kRadiansPerDegree);
  return std::isnan(nm) ? 0.0 : nm * vov::kFeetPerNm;
}

// The compass bearing from `a` to `b`, 0-359; -1 when they coincide (there is
// no direction between one place and itself).
int BearingBetween(Position a, Position b) {
  if (a.latitude == b.latitude && a.longitude == b.longitude) return -1;
  const double la1 = a.latitude * vov::kRadiansPerDegree, lo1 = a.longitude * vov::kRadiansPerDegree;
  const double la2 = b.latitude * vov::kRadiansPerDegree, lo2 = b.longitude * vov::kRadiansPerDegree;
  const double nm = vov::GreatCircleDistanceNm(la1, lo1, la2, lo2);
  if (!(nm > 0.0)) return -1;
  const int bearing = vov::WholeDegreeBearing(vov::InitialCourse(la1, lo1, la2, lo2, nm * vov::kRadiansPerNm));
  return bearing < 0 ? -1 : bearing % 360;
}

// What a replayed sentence left in the temporary fix object.
struct ReplayedFix {
  bool valid = false;  // a position the receiver stood by
  Position at;
  SHORT heading = -1;
  double speedMph = -1.0;
};

ReplayedFix ReadReplayedFix(CGPSObject* gps) {
  ReplayedFix out;
  std::lock_guard<std::recursive_mutex> hold(gps->Lock());
  const vov::GPSFix& fix = gps->Fix();
  out.valid = fix.hasFix != 0 && fix.fixQuality >= GPSQualityPoor;
  gps->Location()->GetLatitude(&out.at.latitude);
  gps->Location()->GetLongitude(&out.at.longitude);
  out.heading = fix.heading;
  out.speedMph = fix.speed;
  return out;
}

// Closes a file handle when it goes.
struct FileCloser {
  HANDLE handle;
  ~FileCloser() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};

// -1 when the size cannot be read.
long long FileSizeOf(HANDLE file) {
  LONG high = 0;
  const DWORD low = SetFilePointer(file, 0, &high, FILE_END);
  if (low == INVALID_SET_FILE_POINTER) return -1;
  const long long size = (static_cast<long long>(high) << 32) | low;
  LONG zero = 0;
  if (SetFilePointer(file, 0, &zero, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return -1;
  return size;
}

// The engine's state a replay borrows, saved when the replay begins and put
// back when it ends, whichever way it ends: the pause flag (set meanwhile, so
// that no tick runs and no replayed annotation is told), the heading
// averaging, the sentence reader's counters, the manual-fix flag and the
// annotation carry of the live trace. The replay itself starts from a fresh
// heading state, as a newly opened source does.
class ReplayScope {
 public:
  explicit ReplayScope(GPSCore& core)
      : core_(core),
        paused_(core.m_bPaused),
        headingHistory_(core.m_headingHistory),
        sampleCounter_(core.m_nSampleCounter),
        bigCityCounter_(core.m_nBigCityCounter),
        p1Latitude_(core.m_dP1Latitude),
        p1Longitude_(core.m_dP1Longitude),
        p2Latitude_(core.m_dP2Latitude),
        p2Longitude_(core.m_dP2Longitude),
        currentStreet_(core.m_currentStreet),
        previousStreet_(core.m_previousStreet),
        silenceCounter_(core.m_nSilenceCounter),
        firstRmcCountdown_(core.m_nFirstRmcCountdown),
        untrustedPosition_(core.m_bUntrustedPosition),
        manualFix_(vov::IsManualFix()),
        pendingAnnotation_(core.m_pendingAnnotation),
        lastAnnotation_(core.m_lastAnnotation) {
    core.m_bPaused = true;
    core.m_headingHistory.fill(-1);
    core.m_nSampleCounter = 0;
    core.m_nBigCityCounter = 0;
    core.m_currentStreet.clear();
    core.m_previousStreet.clear();
    core.m_nSilenceCounter = 0;
    core.m_nFirstRmcCountdown = 2;
    core.m_bUntrustedPosition = false;
    core.m_pendingAnnotation.clear();
  }
  ~ReplayScope() { Restore(); }
  ReplayScope(const ReplayScope&) = delete;
  ReplayScope& operator=(const ReplayScope&) = delete;

  void Restore() noexcept {
    if (restored_) return;
    restored_ = true;
    core_.m_headingHistory = headingHistory_;
    core_.m_nSampleCounter = sampleCounter_;
    core_.m_nBigCityCounter = bigCityCounter_;
    core_.m_dP1Latitude = p1Latitude_;
    core_.m_dP1Longitude = p1Longitude_;
    core_.m_dP2Latitude = p2Latitude_;
    core_.m_dP2Longitude = p2Longitude_;
    core_.m_currentStreet.swap(currentStreet_);
    core_.m_previousStreet.swap(previousStreet_);
    core_.m_nSilenceCounter = silenceCounter_;
    core_.m_nFirstRmcCountdown = firstRmcCountdown_;
    core_.m_bUntrustedPosition = untrustedPosition_;
    vov::SetManualFix(manualFix_);
    core_.m_pendingAnnotation.swap(pendingAnnotation_);
    core_.m_lastAnnotation.swap(lastAnnotation_);
    core_.m_bPaused = paused_;
  }

 private:
  GPSCore& core_;
  bool restored_ = false;
  bool paused_;
  std::array<SHORT, 5> headingHistory_;
  SHORT sampleCounter_;
  SHORT bigCityCounter_;
  double p1Latitude_, p1Longitude_, p2Latitude_, p2Longitude_;
  std::u16string currentStreet_;
  std::u16string previousStreet_;
  SHORT silenceCounter_;
  SHORT firstRmcCountdown_;
  bool untrustedPosition_;
  bool manualFix_;
  std::string pendingAnnotation_;
  std::u16string lastAnnotation_;
};

// Turns the replayed fixes into waypoint records. Nothing of the engine's
// route is touched: the records are handed over once the whole trace is read.
class TraceRouteBuilder {
 public:
  TraceRouteBuilder(GPSCore& core, double spacingFeet) : core_(core), spacingFeet_(spacingFeet) {}

  // An annotation read from the trace: a waypoint named by its text at the
  // position reached. Those met before the first usable position wait for it.
  void Annotation(const std::u16string& text, const ReplayedFix& fix) {
    if (!started_) {
      pendingAnnotations_.push_back(text);
      return;
    }
    AppendAnnotation(text, fix.valid ? fix.at : lastPosition_, fix.valid ? fix.heading : lastHeading_);
  }

  // One replayed $GPRMC.
  void Sentence(const ReplayedFix& fix) {
    if (!fix.valid) return;
    if (fix.speedMph > kVehicleMph) vehicle_ = true;
    lastPosition_ = fix.at;
    if (fix.heading >= 0) lastHeading_ = fix.heading;
    hasPosition_ = true;
    const SHORT h = fix.heading;
    if (!started_) {
      // The route begins at the first position that comes with a heading.
      if (h < 0) return;
      started_ = true;
      for (const std::u16string& text : pendingAnnotations_) AppendAnnotation(text, fix.at, h);
      pendingAnnotations_.clear();
      AppendStreetWaypoint(fix.at, h, false);
      reference_ = h;
      recent_.assign(1, fix.at);
      return;
    }
    Remember(fix.at);

    // A turn: the heading left the reference by the turn angle or more.
    // Checked before the segment length, so a turn noticed only after a
    // segment's length was walked still gets its waypoint at the corner.
    if (h >= 0 && reference_ >= 0 && !KnownAndWithin(h, reference_, kTurnDegrees)) {
      const double tolerance = AngleBetween(h, reference_) / 2.0;
      AppendStreetWaypoint(TurnPoint(h, tolerance), h, true, reference_);
      reference_ = h;
      recent_.assign(1, fix.at);
      return;
    }
    if (h >= 0 && reference_ < 0) reference_ = h;

    // A straight segment of the spacing's length.
    if (FeetBetween(lastWaypoint_, fix.at) > spacingFeet_) {
      const SHORT previous = lastWaypointHeading_;
      AppendStreetWaypoint(fix.at, h, false);
      if (h < 0 || KnownAndWithin(h, previous, kStraightDegrees)) {
        if (previous >= 0) reference_ = previous;
      } else {
        reference_ = h;
      }
      recent_.assign(1, fix.at);
    }
  }

  // The last position read becomes the route's end, named `name`.
  void Finish(const std::u16string& name) {
    if (!started_) return;
    RouteWaypointRecord record = MakeRecord(lastPosition_, lastHeading_, name,
                                            core_.GetStreetNameAt(lastPosition_.latitude, lastPosition_.longitude,
                                                                  lastHeading_),
                                            0, 0);
    records_.push_back(std::move(record));
  }

  bool Started() const { return started_; }
  bool HasPosition() const { return hasPosition_; }
  bool Vehicle() const { return vehicle_; }
  Position LastPosition() const { return lastPosition_; }
  SHORT LastHeading() const { return lastHeading_; }
  std::vector<RouteWaypointRecord>& Records() { return records_; }

 private:
  static RouteWaypointRecord MakeRecord(Position at, SHORT heading, std::u16string name, std::u16string street,
                                        unsigned char turn, SHORT userPoint) {
    RouteWaypointRecord record;
    record.X = at.latitude;
    record.Y = at.longitude;
    record.Nm = std::move(name);
    record.St = std::move(street);
    record.Tn = turn;
    record.Tp = userPoint;
    record.Fwd = heading < 0 ? SHORT{-1} : static_cast<SHORT>(FloorModulo360(heading));
    record.Rvs = Reversed(heading);
    return record;
  }

  // A turn arrives along `arriving` (the heading before the turn), which
  // gives the waypoint's reverse orientation; a straight segment arrives
  // along its own heading.
  void AppendStreetWaypoint(Position at, SHORT heading, bool turn, SHORT arriving = -1) {
    std::u16string street = core_.GetStreetNameAt(at.latitude, at.longitude, heading);
    std::u16string name = street;
    RouteWaypointRecord record = MakeRecord(at, heading, std::move(name), std::move(street), turn ? 1 : 0, 0);
    if (turn && arriving >= 0) record.Rvs = Reversed(arriving);
    records_.push_back(std::move(record));
    lastWaypoint_ = at;
    lastWaypointHeading_ = heading;
  }

  // An annotation is a point the user marked: it goes straight through.
  void AppendAnnotation(const std::u16string& text, Position at, SHORT heading) {
    records_.push_back(MakeRecord(at, heading, text, core_.GetStreetNameAt(at.latitude, at.longitude, heading), 1, 1));
  }

  void Remember(Position at) {
    if (recent_.size() >= kRecentPositions) recent_.erase(recent_.begin());
    recent_.push_back(at);
  }

  // Where the turn to `heading` began: walking back over the recent
  // positions, first to the last stretch that already runs along the new
  // heading, then on to where three bearings in a row leave it by more than
  // `tolerance`; the turn is at the newest position of that run. Standing
  // still (no bearing) neither breaks nor extends a run.
  Position TurnPoint(SHORT heading, double tolerance) const {
    const int n = static_cast<int>(recent_.size());
    if (n < 2) return recent_.empty() ? lastPosition_ : recent_.back();
    const int limit = std::max(1, static_cast<int>(std::ceil(tolerance)));
    int i = n - 1;
    for (; i >= 1; --i) {
      if (KnownAndWithin(BearingBetween(recent_[i - 1], recent_[i]), heading, kNewStreetDegrees)) break;
    }
    if (i < 1) return recent_.back();
    int run = 0;
    int runStart = -1;
    for (int j = i; j >= 1; --j) {
      const int bearing = BearingBetween(recent_[j - 1], recent_[j]);
      if (bearing < 0) continue;
      if (!KnownAndWithin(bearing, heading, limit)) {
        if (run == 0) runStart = j;
        if (++run > 2) return recent_[runStart];
      } else {
        run = 0;
      }
    }
    // Fewer than three stretches before the new street (the turn came right
    // after the last waypoint): the corner is where the new street began.
    return runStart >= 0 ? recent_[runStart] : recent_.front();
  }

  GPSCore& core_;
  double spacingFeet_;
  bool started_ = false;
  bool hasPosition_ = false;
  bool vehicle_ = false;
  SHORT reference_ = -1;
  Position lastPosition_;
  SHORT lastHeading_ = -1;
  Position lastWaypoint_;
  SHORT lastWaypointHeading_ = -1;
  std::vector<Position> recent_;
  std::vector<std::u16string> pendingAnnotations_;
  std::vector<RouteWaypointRecord> records_;
};

// The file's own name, without its folder.
std::u16string FileNameOf(std::u16string_view path) {
  const std::size_t folderEnd = path.find_last_of(u"\\/");
  return std::u16string(folderEnd == std::u16string_view::npos ? path : path.substr(folderEnd + 1));
}

}  // namespace

// ---- routes from traces -------------------------------------------------------------

double GPSCore::SimulationSegmentLength(long long bytes) {
  const Units units = m_pUtility != nullptr ? m_pUtility->SystemSettings().Record().units : Imperial;
  if (bytes >= 0 && bytes <= 100000) return units == Metric ? 25.0 : 100.0;
  if (bytes > 100000 && bytes <= 4000000) return units == Metric ? 50.0 : 200.0;
  switch (units) {
    case Metric:
      return 1000.0;
    case Nautical:
      return units::kFeetPerNauticalMile;
    case BritishNautical:
      return 6080.0;
    default:
      return units::kFeetPerMile;
  }
}

bool GPSCore::RouteCreateFromSimulation(IRouteConfigurationObject* configuration) {
  Log(u"  GPSCore::RouteCreateFromSimulation entered");
  std::u16string file;
  if (configuration != nullptr) file = com::TextOf(configuration, &IRouteConfigurationObject::GetSimulationFileToUse);
  if (file.empty() || !vov::FileExists(file)) {
    Log(u"      Simulation file doesn't exist");
    return false;
  }
  FileCloser trace{CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (trace.handle == INVALID_HANDLE_VALUE) {
    Log(u"      Simulation doesn't open");
    return false;
  }
  // The spacing comes in the user's units; the waypoints are compared in
  // feet, the engine's own.
  const Units units = m_pUtility != nullptr ? m_pUtility->SystemSettings().Record().units : Imperial;
  double spacingFeet = SimulationSegmentLength(FileSizeOf(trace.handle));
  if (units == Metric) spacingFeet *= kFeetPerMetre;

  ReplayScope scope(*this);
  CGPSObject* made = nullptr;
  if (FAILED(CGPSObject::CreateObject(&made)) || made == nullptr) return false;
  std::unique_ptr<CGPSObject, com::Releaser> gps(made);

  // The trace is read first and the route replaced only when it gave a
  // position: a trace without one leaves the route the user had.
  TraceRouteBuilder builder(*this, spacingFeet);
  std::array<char, kTraceChunkBytes + 1> chunk{};
  std::array<char, kSentenceCapacity> sentence{};
  DWORD sentencePosition = 0;
  BYTE inSentence = 0;
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(trace.handle, chunk.data(), kTraceChunkBytes, &count, nullptr) || count == 0) break;
    count = std::min(count, kTraceChunkBytes);
    chunk[count] = '\0';
    // Handed on line by line, so that each position is taken before the
    // next sentence replaces it and an annotation lands between the
    // positions it was recorded between.
    DWORD start = 0;
    while (start < count) {
      DWORD end = start;
      while (end < count && chunk[end] != '\n') ++end;
      if (end < count) ++end;
      m_lastAnnotation.clear();
      const bool rmc = AssembleNMEASentences(chunk.data() + start, end - start, sentence.data(), kSentenceCapacity,
                                             sentencePosition, inSentence, gps.get()) != FALSE;
      ExtractAnnotation(chunk.data() + start, end - start);
      if (!m_lastAnnotation.empty()) builder.Annotation(m_lastAnnotation, ReadReplayedFix(gps.get()));
      if (rmc) builder.Sentence(ReadReplayedFix(gps.get()));
      start = end;
    }
  }
  if (!builder.Started()) {
    Log(u"      Simulation has no position with a heading");
    return false;
  }

  // The end is named after the address there, or else after the trace.
  std::u16string endName = FileNameOf(file);
  {
    std::u16string houseNumber, street;
    const Position end = builder.LastPosition();
    if (GetStreetCityState(end.latitude, end.longitude, builder.LastHeading(), &houseNumber, &street, nullptr,
                           nullptr) &&
        !houseNumber.empty() && houseNumber != u"0" && !street.empty()) {
      endName = houseNumber + u" " + street;
    }
  }
  builder.Finish(endName);

  RouteCloseInternal();
  if (m_pCartovel != nullptr) m_pCartovel->RouteClose();
  m_bRouteCreated = true;
  CRouteObject* route = NewCurrentRoute();
  if (route == nullptr) return false;
  for (RouteWaypointRecord& record : builder.Records()) {
    if (!route->AppendRecord(std::move(record))) break;  // a full route keeps what fits
  }
  route->Configuration().m_eRouteType = builder.Vehicle() ? RouteTypeVehicleFromSimulation
                                                          : RouteTypePedestrianFromSimulation;
  route->Configuration().m_eWaypointMode = WaypointModeAll;
  route->Configuration().m_simulationFile = file;
  route->SetNeedsSave(true);
  Log(u"  GPSCore::RouteCreateFromSimulation Route Set");
  route->SetCurrentIndex(1);
  DetermineDestinationSideOfStreet();
  scope.Restore();
  Log(u"  GPSCore::RouteCreateFromSimulation / RouteCreateAutomaticInternal exiting");
  return true;
}

// ---- routes from virtual exploration --------------------------------------------------

bool GPSCore::RouteStartVirtualExploration(WaypointMode mode) {
  RouteCloseInternal();
  if (m_pCartovel != nullptr) m_pCartovel->RouteClose();
  m_bRouteCreated = true;
  CRouteObject* route = NewCurrentRoute();
  if (route == nullptr) return false;
  SHORT heading = -1;
  if (m_pVirtual != nullptr) m_pVirtual->GetHeadingDegrees(&heading);
  route->Configuration().m_eRouteType = RouteTypeFromVirtualExploration;
  route->Configuration().m_eWaypointMode = mode;
  route->Configuration().m_nInitialHeading = heading;
  route->SetNeedsSave(true);
  m_nExplorationHeading = -1;
  m_bExplorationRoutePending = true;
  m_nExplorationWaypointMode = mode;
  m_nExplorationSteps = 0;
  m_dExplorationDistance = 0.0;
  m_bstrExplorationStreet.clear();
  RouteAddExploredSegment(true);
  m_bExplorationStarted = true;
  return true;
}

bool GPSCore::RouteAddExploredSegment(bool first) {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || m_pVirtual == nullptr) return false;
  double latitude = 0.0, longitude = 0.0;
  m_pVirtual->GetLatitude(&latitude);
  m_pVirtual->GetLongitude(&longitude);
  SHORT heading = -1;
  m_pVirtual->GetHeadingDegrees(&heading);
  // The heading of the move about to be made, when exploration knows it.
  if (m_pExploration != nullptr && m_pExploration->heading >= 0) heading = m_pExploration->heading;
  std::u16string street = com::TextOf(m_pVirtual.get(), &IVirtualObject::GetCurrentStreetName);

  // The map engine's details of the position fill in what the exploration
  // does not know: the street when it has no name yet.
  if (street.empty() && m_pCartovel != nullptr) {
    BSTR request = SysAllocString(u"ALL");
    if (request == nullptr) throw std::bad_alloc();
    VARIANT list;
    VariantInit(&list);
    const HRESULT hr = m_pCartovel->GetLocationDetails(latitude, longitude, heading, &request, &list);
    SysFreeString(request);
    vov::LocationsDetailsVector details(1);
    if (hr == S_OK && vov::GetLocationsDetailsVector(details, &list) && !details.empty()) {
      street = com::TextOf(details[0], &ILocationDetails::GetStreetName);
    } else {
      VariantClear(&list);
    }
  }

  // Still where the last waypoint was (the first move after the route
  // began, or a move after a turn there): that waypoint takes the street and
  // heading now explored instead of a second one at the same place.
  const SHORT count = route->Count();
  const bool samePlace = count > 0 && route->Record(count).X == latitude && route->Record(count).Y == longitude;
  // A new street or a new direction is a turn to announce when the route is
  // followed; compared with the waypoint before the one being written.
  std::u16string previousStreet = m_bstrExplorationStreet;
  SHORT previousHeading = m_nExplorationHeading;
  if (samePlace) {
    previousStreet = count > 1 ? route->Record(count - 1).St : street;
    previousHeading = count > 1 ? route->Record(count - 1).Fwd : heading;
  }
  const bool opening = first || (samePlace && count == 1);
  const bool turned = !opening && (street != previousStreet || (heading >= 0 && previousHeading >= 0 &&
                                                                !KnownAndWithin(heading, previousHeading,
                                                                                kStraightDegrees)));
  RouteWaypointRecord record;
  if (samePlace) record = route->Record(count);
  record.X = latitude;
  record.Y = longitude;
  record.Nm = street;
  record.St = street;
  record.Tn = (turned || (samePlace && record.Tn != 0 && !opening)) ? 1 : 0;
  record.Fwd = heading < 0 ? SHORT{-1} : static_cast<SHORT>(FloorModulo360(heading));
  record.Rvs = Reversed(heading);
  if (samePlace) {
    route->Record(count) = std::move(record);
  } else if (!route->AppendRecord(std::move(record))) {
    return false;
  }
  route->SetNeedsSave(true);
  m_nExplorationHeading = heading;
  m_bstrExplorationStreet = street;
  ++m_nExplorationSteps;
  return true;
}

bool GPSCore::RouteExploreAddWaypoint(std::u16string_view name, SHORT index) {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || !route->IsValidIndex(index)) return false;
  // A turn asked for at the last waypoint while the virtual position has
  // moved on from it happens here, not one intersection back: the place
  // becomes a waypoint of its own, and the turn is marked there.
  if (index == route->Count() && m_pVirtual != nullptr) {
    double latitude = 0.0, longitude = 0.0;
    m_pVirtual->GetLatitude(&latitude);
    m_pVirtual->GetLongitude(&longitude);
    const RouteWaypointRecord& last = route->Record(index);
    if ((last.X != latitude || last.Y != longitude) && RouteAddExploredSegment(false)) index = route->Count();
  }
  RouteWaypointRecord& record = route->Record(index);
  record.Nm.assign(name);
  record.Tn = 1;
  record.St.assign(name);
  route->SetNeedsSave(true);
  if (index == route->Count()) m_bstrExplorationStreet.assign(name);
  return true;
}

bool GPSCore::RouteExploreBackup() {
  CRouteObject* route = CurrentRoute();
  if (route == nullptr || route->Count() < 1 || m_pVirtual == nullptr) return false;
  const SHORT last = route->Count();
  const RouteWaypointRecord record = route->Record(last);
  const SHORT heading = Reversed(record.Fwd);

  m_pVirtual->Location()->SetLatitude(record.X);
  m_pVirtual->Location()->SetLongitude(record.Y);
  m_pVirtual->SetHeading(heading);
  const com::Bstr street = com::NewBstr(record.St);
  m_pVirtual->SetCurrentStreetName(street);
  m_nExplorationHeading = heading;
  m_bstrExplorationStreet = record.St;

  std::unique_ptr<IWaypointObject, com::Releaser> waypoint(route->NewWaypointObject(last));
  if (waypoint == nullptr) throw std::bad_alloc();
  route->DeleteWaypoint(waypoint.get());
  route->SetNeedsSave(true);
  if (m_nExplorationSteps > 0) --m_nExplorationSteps;

  // The cross street to go on with is the one that leaves along the heading.
  vov::VirtualExplorationState& exploration = Exploration();
  exploration.index = -1;
  exploration.heading = 0;
  for (std::size_t i = 0; heading >= 0 && i < exploration.crossStreets.size(); ++i) {
    INT orientation = -1;
    if (SUCCEEDED(exploration.crossStreets[i]->GetOrientation(&orientation)) && orientation == heading) {
      exploration.index = static_cast<LONG>(i);
      exploration.heading = heading;
      break;
    }
  }
  return true;
}

// ---- exploring the open route ---------------------------------------------------------

SHORT GPSCore::RouteExploreSetIndex(SHORT index, SHORT count, bool reversed) {
  if (index > 1) {
    if (index - 1 >= count) return reversed ? SHORT{-1} : count;
    if (reversed) return index + 1 > count ? SHORT{-1} : static_cast<SHORT>(index + 1);
    return static_cast<SHORT>(index - 1);
  }
  return reversed && index == 1 ? SHORT{2} : SHORT{-1};
}

HRESULT GPSCore::RouteVirtuallyExploreInternal(int direction, WaypointMode mode, IWaypointObject** waypoint,
                                               BSTR* description) {
  if (waypoint == nullptr || description == nullptr) return E_POINTER;
  *waypoint = nullptr;
  *description = nullptr;
  CRouteObject* route = CurrentRoute();
  if (route == nullptr) {
    Log(u"GPSCore::RouteVirtuallyExploreInternal !IsRouteOpen");
    const std::u16string text = m_pUtility != nullptr ? m_pUtility->LoadResourceString(kTextNoRouteOpen)
                                                      : std::u16string();
    return com::TextOut(description, text);
  }
  if (direction != 0 && direction != 1) return E_INVALIDARG;

  IWaypointObject* reachedRaw = nullptr;
  BSTR textRaw = nullptr;
  const HRESULT hr = direction == 0
                         ? route->ExploreRouteForward(VirtualMode, mode, route->CurrentIndex(), &reachedRaw, &textRaw)
                         : route->ExploreRouteBackward(VirtualMode, mode, route->CurrentIndex(), &reachedRaw, &textRaw);
  std::unique_ptr<IWaypointObject, com::Releaser> reached(reachedRaw);
  if (FAILED(hr)) {
    SysFreeString(textRaw);
    return hr;
  }

  // The virtual position goes to the waypoint reached, facing along the
  // route as it is walked (the waypoint's way out, which on a reversed
  // route is already the way back), and the cross streets become those
  // there, so that the walk in thought goes on from the waypoint.
  if (reached != nullptr && m_pVirtual != nullptr) {
    VARIANT_BOOL valid = VARIANT_FALSE;
    SHORT heading = -1;
    if (FAILED(reached->GetStreetOrientationForward(&heading))) heading = -1;
    ILocationObject* rawLocation = nullptr;
    if (SUCCEEDED(reached->IsValid(&valid)) && valid != VARIANT_FALSE &&
        SUCCEEDED(reached->GetLocation(&rawLocation)) && rawLocation != nullptr) {
      const std::unique_ptr<ILocationObject, com::Releaser> location(rawLocation);
      const std::u16string street = com::TextOf(reached.get(), &IWaypointObject::GetStreetNameForward);
      VirtualSetInternal(location.get(), heading, u"", street, false, false);
    }
  }
  *waypoint = reached.release();
  *description = textRaw;
  return S_OK;
}

HRESULT GPSCore::RouteVirtualExploreForward(WaypointMode inWaypointMode, IWaypointObject** outWaypoint,
                                            BSTR* outDescription) {  // 82
  ComHold com(m_csCom);
  if (outWaypoint == nullptr || outDescription == nullptr) return E_POINTER;
  return com::Guarded([&] { return RouteVirtuallyExploreInternal(0, inWaypointMode, outWaypoint, outDescription); });
}

HRESULT GPSCore::RouteVirtualExploreBackward(WaypointMode inWaypointMode, IWaypointObject** outWaypoint,
                                             BSTR* outDescription) {  // 83
  ComHold com(m_csCom);
  if (outWaypoint == nullptr || outDescription == nullptr) return E_POINTER;
  return com::Guarded([&] { return RouteVirtuallyExploreInternal(1, inWaypointMode, outWaypoint, outDescription); });
}

HRESULT GPSCore::RouteVirtualExploreSet(SHORT inWaypointIndexToSet, IWaypointObject** outWaypoint,
                                        BSTR* outDescription) {  // 135
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    if (outWaypoint == nullptr || outDescription == nullptr) {
      Log(u"GPSCore::RouteVirtualExploreSet E_POINTER (!outWaypoint || !outDescription ))");
      return E_POINTER;
    }
    // Without a route nothing is reached: no waypoint, no words.
    *outWaypoint = nullptr;
    *outDescription = nullptr;
    CRouteObject* route = CurrentRoute();
    if (route == nullptr) {
      Log(u"GPSCore::RouteVirtualExploreSet ERROR IsRouteOpen");
      return S_OK;
    }
    route->SetCurrentIndex(RouteExploreSetIndex(inWaypointIndexToSet, route->Count(), route->Reversed()));
    const HRESULT hr = RouteVirtuallyExploreInternal(0, WaypointModeAll, outWaypoint, outDescription);
    m_dPedometerVirtualMetres = 0.0;
    return hr;
  });
}

HRESULT GPSCore::RouteVirtualExploreSetEnd(IWaypointObject** outWaypoint, BSTR* outDescription) {  // 136
  if (outWaypoint == nullptr || outDescription == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outWaypoint = nullptr;
  *outDescription = nullptr;
  return com::Guarded([&]() -> HRESULT {
    CRouteObject* route = CurrentRoute();
    if (route == nullptr) return S_OK;
    return RouteVirtualExploreSet(route->Reversed() ? SHORT{1} : route->Count(), outWaypoint, outDescription);
  });
}

HRESULT GPSCore::RouteVirtualExploreSetStart(IWaypointObject** outWaypoint, BSTR* outDescription) {  // 137
  ComHold com(m_csCom);
  return com::Guarded([&] { return RouteVirtualExploreSet(-1, outWaypoint, outDescription); });
}
