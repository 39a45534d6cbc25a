// The engine's tick: the thread that runs one tick a second on the platform
// clock, the tick itself (receiver poll, pedometer, connection and fix
// events, arrival at the destination and at the virtual location, the
// look-around's checks), and the calls that run a tick on demand.
#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

#include "engine/core/GPSCore.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "platform/com/guard.h"
#include "platform/com/runtime.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"

namespace {

constexpr DWORD kTickMs = 1000;
// How often a tick thread tries again for the engine's lock while a call
// holds it. This is no timer of the engine: the wait between tries is on the
// platform clock, as the tick's second is, so that a call that waits on that
// clock while it holds the lock (a receiver given time to close) sees this
// thread blocked in a wait rather than running; and a stop ends it at once.
constexpr DWORD kLockRetryMs = 2;

}  // namespace

// One tick thread and what it shares with the engine: told to stop through
// the flag and the event; it outlives the engine's pointer to it while the
// thread still runs (a thread that was told to stop by its own callback).
struct GPSCore::TickThread {
  HANDLE wake = INVALID_HANDLE_VALUE;
  std::atomic<bool> stop{false};
  std::thread thread;

  ~TickThread() {
    if (wake != INVALID_HANDLE_VALUE) CloseHandle(wake);
  }
};

// ---- the thread -------------------------------------------------------------------------

DWORD GPSCore::Timer(void* argument) {
  // The thread holds a share of its own record and, only while it ticks, a
  // reference to the engine: an engine the user program lets go of while
  // it ticks is destroyed (and so stopped), never kept alive by its own
  // thread.
  auto* start = static_cast<std::pair<GPSCore*, std::shared_ptr<TickThread>>*>(argument);
  GPSCore* core = start->first;
  const std::shared_ptr<TickThread> self = std::move(start->second);
  delete start;
  // The tick makes objects of the other servers (the look-around's list of
  // found points): the thread joins the free-threaded apartment for its
  // life.
  const HRESULT apartment = CoInitializeEx(nullptr, COINIT_MULTITHREADED);

  for (;;) {
    if (WaitForSingleObject(self->wake, kTickMs) != WAIT_TIMEOUT || self->stop.load()) break;
    // The lock is tried, not waited for: whoever holds it may be stopping
    // this thread and waiting for it to end.
    bool locked = false;
    while (!(locked = core->m_csCom.try_lock())) {
      if (self->stop.load() || WaitForSingleObject(self->wake, kLockRetryMs) != WAIT_TIMEOUT) break;
    }
    if (!locked) break;
    if (self->stop.load()) {
      core->m_csCom.unlock();
      break;
    }
    // A reference taken from none (the count was 0): the engine is being
    // destroyed on another thread, which waits for the lock to stop this
    // thread. The count is left as it is; nothing reads it any more.
    if (core->AddRef() == 1) {
      core->m_csCom.unlock();
      break;
    }
    static_cast<void>(com::Guarded([core] {
      core->Tick(true);
      return S_OK;
    }));
    core->m_csCom.unlock();
    // The last reference may be this one (the user program let go during
    // the tick): the engine is then destroyed here, on its own tick thread,
    // outside the tick; its stop tells this thread to end, and the thread
    // touches it no more.
    core->Release();
  }
  if (SUCCEEDED(apartment)) CoUninitialize();
  return 0;
}

bool GPSCore::StartTimerThread() {
  if (m_pTimerThread != nullptr) return true;
  auto control = std::make_shared<TickThread>();
  control->wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (control->wake == nullptr || control->wake == INVALID_HANDLE_VALUE) {
    control->wake = INVALID_HANDLE_VALUE;
    return false;
  }
  auto* start = new std::pair<GPSCore*, std::shared_ptr<TickThread>>(this, control);
  try {
    control->thread = std::thread([start] { Timer(start); });
  } catch (...) {
    delete start;
    return false;
  }
  m_pTimerThread = std::move(control);
  return true;
}

void GPSCore::StopTimerThread() {
  const std::shared_ptr<TickThread> control = std::move(m_pTimerThread);
  m_pTimerThread.reset();
  if (control == nullptr) return;
  control->stop.store(true);
  SetEvent(control->wake);
  if (control->thread.get_id() == std::this_thread::get_id()) {
    // Told from an event's callback on the tick thread: it ends when the
    // tick returns.
    control->thread.detach();
  } else if (control->thread.joinable()) {
    control->thread.join();
  }
}

// ---- the tick ---------------------------------------------------------------------------

bool GPSCore::IsReceiverActive() const {
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  return utility != nullptr && utility->GPSSettings().Record().receiverType != GPSTypeNone;
}

BOOL GPSCore::Tick(bool poll) {
  std::lock_guard<std::recursive_mutex> tick(m_csTick);
  // An event's callback may stop the engine in the middle of the tick: the
  // objects the tick works on are held until it ends, and it ends as soon
  // as it sees the stop.
  const unsigned stops = m_nStops;
  const auto stopped = [&] { return m_nStops != stops; };
  std::unique_ptr<CGPSObject, com::Releaser> gps(m_pGPS.get());
  if (gps != nullptr) gps->AddRef();

  BOOL read = FALSE;
  if (IsReceiverActive()) {
    if (poll) read = PollGPSInput();
    if (stopped()) return read;
    UpdatePedometer(false);
  }
  if (m_bPaused) return read;
  if (!m_bEventsEngaged) {
    if (m_nStartDelay > 0) --m_nStartDelay;
    return read;
  }
  if (IsReceiverActive()) {
    CheckGPSConnectionAndFix();
    if (stopped()) return read;
  }
  if (m_nStartDelay > 0) {
    --m_nStartDelay;
    return read;
  }

  ILocationObject* current = nullptr;
  GetCurrentLocationAndHeading(m_eMode, &current, nullptr);
  VARIANT_BOOL valid = 0;
  if (current == nullptr || FAILED(current->IsValid(&valid)) || valid != 1) return read;
  if (m_eMode == GPSMode && !IsFixUsable()) return read;

  CheckArrival();
  if (stopped()) return read;
  CheckRouteFollowing();
  if (stopped()) return read;

  if (m_eUrgencyLevelLookaround < UrgencyHigh && m_eMode != VirtualMode && m_pGPS != nullptr &&
      m_pVirtual != nullptr) {
    LONG distance = -1;
    const bool near = IsWithinLookaroundDistance(m_pGPS->Location(), m_pVirtual->Location(), &distance);
    bool fast = false;
    if (m_bArrivedNearVirtual && distance > 3 * GetLookaroundDistanceThreshold(3, &fast)) {
      m_bArrivedNearVirtual = false;
    }
    if (near && !m_bArrivedNearVirtual) ArrivedNearVirtualEvent();
    if (stopped()) return read;
  }

  // Look-around. While a route is followed the look-around settings choose
  // which checks run beside the route's guidance; otherwise all of them.
  if (m_eUrgencyLevelLookaround >= UrgencyHigh || m_pUtility == nullptr) return read;
  const vov::LookaroundSettings look = m_pUtility->LookaroundSettings().Record();
  if (!look.lookaroundEnabled) return read;
  const LookaroundRouteOptions option = m_bRouteFollowing ? look.routeOptions : LookaroundCustom;
  const bool receiverLookaround = m_eMode != VirtualMode && IsReceiverActive();
  if (option == LookaroundCustom && receiverLookaround) {
    CheckLookaroundStreetCityMapChange();
    if (stopped()) return read;
  }
  if ((option == LookaroundCustom || option == LookaroundRouteAndIntersectionsOnly) && look.intersectionsEnabled &&
      receiverLookaround) {
    // The countdown is reloaded with 1: the check runs every tick, and
    // gates itself on the distance walked.
    if (--m_nIntersectionCountdown < 1) {
      m_nIntersectionCountdown = 1;
      CheckLookaroundIntersections();
      if (stopped()) return read;
    }
  }
  // Points of interest are looked for in the virtual mode too, and without
  // a receiver: the user may explore a place before going there. One search
  // every reporting interval, the first at once.
  if ((option == LookaroundCustom || option == LookaroundRouteAndPOIsOnly) &&
      (look.commercialPOIsEnabled || look.userPrivatePOIsEnabled)) {
    if (--m_nPOICountdown < 1) {
      m_nPOICountdown = static_cast<SHORT>(std::clamp<LONG>(look.lookaroundReportingInterval, 1, 0x7FFF));
      CheckLookaroundPOIs();
      if (stopped()) return read;
    }
  }
  return read;
}

void GPSCore::CheckGPSConnectionAndFix() {
  if (m_pGPS == nullptr) return;
  LONG q = GPSQualityNoGPS;
  {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    q = m_pGPS->Fix().fixQuality;
  }
  const LONG p = m_nPrevFixQuality;
  const bool report = m_eUrgencyLevelLookaround <= UrgencyNormal;
  const unsigned stops = m_nStops;

  if (p == 0 && q > 0 && report) {
    GPSConnectionGainedEvent();
    if (m_nStops != stops) return;
    // Connected, but without a fix yet.
    if (q == GPSQualityNoFix) GPSLostFixEvent();
    if (m_nStops != stops) return;
  }
  if (q > GPSQualityNoFix && p <= GPSQualityNoFix) {
    // A fix regained while the lost-fix countdown ran was never told lost.
    if (m_nLostFixCountdown == 0 && report) GPSGainedFixEvent();
    if (m_nStops != stops) return;
  } else {
    // The two countdowns run side by side: a receiver that loses its fix and
    // then falls silent is told both, each once, at its own time.
    if (q == GPSQualityNoGPS) {
      if (p > 0) {
        m_nConnectionLostCountdown = 4;
      } else if (m_nConnectionLostCountdown > 0 && --m_nConnectionLostCountdown == 0 && report) {
        GPSConnectionLostEvent();
        if (m_nStops != stops) return;
      }
    }
    if (q == GPSQualityNoFix && p > GPSQualityNoFix) {
      m_nLostFixCountdown = 7;
    } else if (q <= GPSQualityNoFix && m_nLostFixCountdown > 0 && --m_nLostFixCountdown == 0 && report) {
      GPSLostFixEvent();
      if (m_nStops != stops) return;
    }
  }
  m_nPrevFixQuality = q;
  if (q > GPSQualityNoFix) {
    m_nConnectionLostCountdown = 0;
    m_nLostFixCountdown = 0;
  }
}

void GPSCore::CheckArrival() {
  // A followed route tells the arrival at its own end.
  if (m_pDestination == nullptr || m_bRouteFollowing) return;
  VARIANT_BOOL valid = 0;
  if (FAILED(m_pDestination->IsValid(&valid)) || valid != 1) return;
  ILocationObject* current = nullptr;
  SHORT heading = -1;
  GetCurrentLocationAndHeading(m_eMode, &current, &heading);
  ILocationObject* destination = nullptr;
  if (current == nullptr || FAILED(m_pDestination->GetLocation(&destination)) || destination == nullptr) return;
  std::unique_ptr<ILocationObject, com::Releaser> held(destination);
  LONG distance = -1;
  const bool near = IsWithinLookaroundDistance(current, destination, &distance);
  bool fast = false;
  if (m_bDestinationArrived && distance > 3 * GetLookaroundDistanceThreshold(3, &fast)) m_bDestinationArrived = false;
  if (near && !m_bDestinationArrived) ArrivedNearDestinationEvent(current, heading);
}

// ---- look-around distances ------------------------------------------------------------------

// The faster the user goes, the farther ahead "near" reaches: the arrival
// distance (divided by `divisor`) times 1, 6, 12, 24 or 120 by speed band.
// A test run or a fix entered by hand has no real speed to widen it, so it
// is narrowed by 5 instead; otherwise it never falls below the arrival
// distance itself. The virtual mode has no speed: the divided distance.
LONG GPSCore::GetLookaroundDistanceThreshold(LONG divisor, bool* fast) {
  if (m_pUtility == nullptr || divisor <= 0) return 0;
  LONG arrival = 0;
  const Units units = m_pUtility->SystemSettings().Record().units;
  if (FAILED(m_pUtility->SystemSettings().GetArrivalDistance(units, &arrival))) return 0;
  const LONG base = arrival / divisor;
  if (m_eMode == VirtualMode || m_pGPS == nullptr) return base;
  double speed = 0.0;
  {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    speed = m_pGPS->Fix().speed;
  }
  // Whole miles per hour, truncated; a speed that is no number counts as
  // standing still, and anything from 200 on falls in the last band.
  const long long s = speed >= 200.0 ? 200 : speed >= 0.0 ? static_cast<long long>(speed) : 0;
  if (fast != nullptr) *fast = s >= 41;
  const long long factor = s < 6 ? 1 : s <= 15 ? 6 : s <= 40 ? 12 : s <= 199 ? 24 : 120;
  long long threshold = base * factor;
  if (m_bTestMode || vov::IsManualFix()) {
    threshold /= 5;
  } else {
    threshold = std::max<long long>(threshold, arrival);
  }
  return static_cast<LONG>(std::clamp<long long>(threshold, LONG_MIN, LONG_MAX));
}

bool GPSCore::IsWithinLookaroundDistance(ILocationObject* a, ILocationObject* b, LONG* distance) {
  if (distance != nullptr) *distance = -1;
  if (a == nullptr || b == nullptr) return false;
  VARIANT_BOOL validA = 0, validB = 0;
  if (FAILED(a->IsValid(&validA)) || validA != 1 || FAILED(b->IsValid(&validB)) || validB != 1) return false;
  LONG d = -1;
  if (FAILED(a->GetDistance(b, &d))) return false;
  if (distance != nullptr) *distance = d;
  bool fast = false;
  return d >= 0 && d <= GetLookaroundDistanceThreshold(3, &fast);
}

// ---- the interface's tick operations ---------------------------------------------------------

HRESULT GPSCore::GPSTurnOnAutomaticPolling() {
  ComHold com(m_csCom);
  if (!IsStarted()) return S_FALSE;
  if (m_pTimerThread == nullptr && !StartTimerThread()) {
    Log(u"ERROR GPSCore::Timer failed to be Created");
    return S_OK;
  }
  Log(u"GPSCore::Timer Created");
  return S_OK;
}

HRESULT GPSCore::GPSTurnOffAutomaticPolling() {
  ComHold com(m_csCom);
  StopTimerThread();
  return S_OK;
}

HRESULT GPSCore::GPSForcePoll(VARIANT_BOOL* outDataReadFromGPS) {
  if (outDataReadFromGPS == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  Log(u"GPSCore::GPSForcePoll enter");
  *outDataReadFromGPS = VARIANT_FALSE;
  BOOL read = FALSE;
  const HRESULT hr = com::Guarded([&] {
    read = Tick(true);
    return S_OK;
  });
  if (read) *outDataReadFromGPS = VARIANT_TRUE;
  Log(u"GPSCore::GPSForcePoll exit");
  return hr;
}

HRESULT GPSCore::GPSForceLocation(ILocationObject* inLocation, SHORT inHeading) {
  if (inLocation == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  if (m_pGPS == nullptr) return E_FAIL;
  return com::Guarded([&]() -> HRESULT {
    {
      std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
      HRESULT hr = m_pGPS->SetLocation(inLocation);
      if (FAILED(hr)) return hr;
      vov::GPSFix& fix = m_pGPS->Fix();
      fix.altitude = 100;
      fix.heading = inHeading;
      fix.hasFix = 1;
      fix.ggaQuality = std::max<LONG>(fix.ggaQuality, 1);
      fix.gsaMode = std::max<LONG>(fix.gsaMode, 1);
      m_pGPS->MarkChanged();
      m_nSilenceCounter = 1;
      m_nFirstRmcCountdown = 0;
      m_bUntrustedPosition = false;
      UpdateFixQuality(m_pGPS.get());
    }
    // The fix's lock is let go first: the tick takes m_csTick, which comes
    // before it.
    Tick(false);
    return S_OK;
  });
}
