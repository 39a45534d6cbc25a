// The engine session: the program's one holder of the navigation engine
// (IGPSCore) and the operations its commands, screens and the command
// listener run on it: where-am-I and next-turn sentences, virtual
// exploration steps, mode switches, route creation, reversal, recalculation
// and following, the last destination kept in the registry, recording.
//
// Engine errors. Every engine call goes through EngineCheck: a failed HRESULT
// raises CEngineError, naming the call, its code and the interface, and the
// operation ends there (the operations do not catch it; a busy indicator
// they started is stopped on the way out). The error is caught only at the
// edges where control enters the program from outside (a window procedure,
// a timer, the event sink's callback, a thread) by RunEngineGuarded, which
// writes the call and its code to the debug output and lets the program run
// on. Nothing more is spoken for it.
//
// Texts come from the string catalogue; a text with placeholders is filled
// through the catalogue's safe formatter, never used as a format by itself.
// A sentence that comes out empty is not spoken.
//
// All operations run on the user-interface thread; the engine serialises
// them against its tick.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/shell/BusyIndicator.h"
#include "platform/com/owners.h"
#include "platform/os/wintypes.h"
#include "typelib/VovLib.h"

namespace shell {

class CAnnouncementHistory;
class CStringCatalog;

// An interface reference the holder releases.
template <class I>
using EngineRef = std::unique_ptr<I, com::Releaser>;

// A failed engine call.
class CEngineError : public std::exception {
 public:
  CEngineError(const char* call, HRESULT hr, const IID& iid) noexcept : m_call(call), m_hr(hr), m_iid(iid) {}
  // The call's name, a literal ("IGPSCore::RouteGet").
  const char* Call() const noexcept { return m_call; }
  HRESULT Code() const noexcept { return m_hr; }
  const IID& Interface() const noexcept { return m_iid; }
  const char* what() const noexcept override { return m_call; }

 private:
  const char* m_call;
  HRESULT m_hr;
  IID m_iid;
};

// The result when it succeeded (S_FALSE included); raises CEngineError for a
// failed one.
HRESULT EngineCheck(HRESULT hr, const char* call, const IID& iid);

// The debug output's line for an engine error caught at `edge`:
// "Tirvane: <edge>: <call> failed 0x<code>".
void LogEngineError(const char* edge, const CEngineError& error) noexcept;

// Runs `work` at an edge where control enters the program from outside. An
// engine error ends the work there, logged with its call and code; any other
// exception (memory running out) is logged too. True when the work ran to
// its end.
template <class Work>
bool RunEngineGuarded(const char* edge, Work&& work) noexcept {
  try {
    work();
    return true;
  } catch (const CEngineError& error) {
    LogEngineError(edge, error);
  } catch (...) {
    LogEngineError(edge, CEngineError("(not an engine call)", E_UNEXPECTED, IID{}));
  }
  return false;
}

// What the session needs of the main window. The main dialog implements it;
// tests answer with their own.
class ICoreSessionWindow {
 public:
  // A Yes/No question with the question icon, owned by the main window;
  // true for Yes.
  virtual bool AskYesNo(const std::u16string& text, const std::u16string& title) = 0;
  // A message with the information icon, owned by the main window.
  virtual void ShowInformation(const std::u16string& text, const std::u16string& title) = 0;
  // Starts a one-shot timer of the main window.
  virtual void StartTimer(UINT id, UINT milliseconds) = 0;
  // Shows an information screen (0: the first screen).
  virtual void ShowScreen(int screen) = 0;
  // Speaks the text a moment later (the main dialog's deferred speech,
  // 1000 ms), after the busy indicator has fallen silent.
  virtual void SpeakDeferred(const std::u16string& text) = 0;

 protected:
  ~ICoreSessionWindow() = default;
};

// Timers of the main window the session starts.
inline constexpr UINT kTimerWaypointList = 9;
inline constexpr UINT kTimerDestinationMenu = 18;
inline constexpr UINT kSessionTimerMs = 1000;

// The history size is outside input: a larger one is taken as this.
inline constexpr DWORD kMaxHistorySize = 1000;

// A walking route longer than this (in the user's units) is asked about first.
inline constexpr LONG kLongWalkMetres = 5000;
inline constexpr LONG kLongWalkFeet = 16400;

class CCoreSession {
 public:
  // Session states.
  static constexpr DWORD kStateNone = 0;
  static constexpr DWORD kStateCreated = 1;
  static constexpr DWORD kStateStarted = 2;

  // The catalogue and the window outlive the session.
  CCoreSession(CStringCatalog& catalog, ICoreSessionWindow& window);
  ~CCoreSession();
  CCoreSession(const CCoreSession&) = delete;
  CCoreSession& operator=(const CCoreSession&) = delete;

  // Takes a reference of its own to an engine that start-up created and
  // started (state 2). Null releases the engine (state 0).
  void AttachStartedCore(IGPSCore* core);

  // Makes the engine (VOV.GPSCore, by its class id) as COM makes it: state
  // 1. When it cannot be made, catalogue text 99 is shown under the title
  // "GPSRegisterCOMObjects" (stop icon, owned by the foreground window) and
  // the answer is false.
  bool CreateCore();
  // Starts the engine made or attached: the announcement history's limit
  // (NotificationHistorySize), the voice's language library, the engine's
  // Start on the settings folder, the last destination and the engine's
  // automatic polling. State 2 only when Start succeeded; false (state 1)
  // when the settings folder is not set, there is no engine, or an engine
  // call failed (logged with its code). A result of Start other than "OK"
  // (a database or the receiver that could not be opened, no texts, the
  // map engine) does not fail the start: it is logged and kept for
  // TakeStartProblem.
  bool StartCore();
  // Stops a started engine: a receiver type other than serial is set back
  // to serial and stored first. State 1. Nothing when not started.
  void StopCore();
  // Stops the running engine and starts it again with StartCore (the
  // receiver reopened, its settings as they are). The engine lets go of the
  // event sink as it stops: the caller registers it again.
  bool RestartCore();
  // The result of the last Start when it was not "OK", once; empty otherwise.
  std::u16string TakeStartProblem();

  // Where StartCore reads the language of the screen reader's voice; without
  // a source, or with an empty answer, the language is English.
  void SetVoiceLanguageSource(std::function<std::u16string()> source);
  // The history whose limit StartCore sets; none: no limit is set. The
  // history outlives the session.
  void SetAnnouncementHistory(CAnnouncementHistory* history);
  // The language library's file name for a voice language, by the first of
  // the known language names the lower-cased text holds
  // ("English (UK)" -> "Lexiforn_EN.dll"); empty when it holds none.
  static std::u16string LanguageLibraryName(std::u16string_view language);
  DWORD GetState() const { return m_dwState; }
  void ClearState() { m_dwState = kStateNone; }
  // An added reference to the engine the caller releases; null when none.
  IGPSCore* GetCore() const;

  // Whether the engine has an active route (IGPSCore::RouteActive).
  bool IsRouteActive();
  // The engine's route; null when it has none.
  EngineRef<IRouteObject> CurrentRoute();
  // The waypoints the current mode's route settings follow (all when the
  // engine gives no settings).
  WaypointMode CurrentWaypointMode();

  BOOL IsRecording() const { return m_bRecording; }
  BOOL IsRouteOpen() const { return m_bRouteOpen; }

  // The replay of a recorded trace, as the replay commands leave it: none,
  // running, or paused (the engine's polling turned off). The popup menus
  // read it to offer pausing, resuming and stopping. Any thread may read and
  // set it: the event sink on the tick thread learns from it that a lost
  // connection is the end of a replay.
  static constexpr DWORD kReplayNone = 0;
  static constexpr DWORD kReplayRunning = 1;
  static constexpr DWORD kReplayPaused = 2;
  DWORD GetReplayState() const { return m_dwReplayState.load(std::memory_order_relaxed); }
  void SetReplayState(DWORD state) { m_dwReplayState.store(state, std::memory_order_relaxed); }
  // Moves the replay from `from` to `to` when it is still in `from`; false
  // when another thread moved it first (the tick thread ending a replay
  // while the user pauses it).
  bool ChangeReplayState(DWORD from, DWORD to) {
    return m_dwReplayState.compare_exchange_strong(from, to, std::memory_order_relaxed);
  }

  Mode GetCurrentMode();
  void SetCurrentMode(Mode mode);
  void RegisterEventSink(IUnknown* sink);
  void StopRecording();
  void StartRecording(const std::u16string& fileName);
  void CloseRoute();
  // Closes the route and sets a new empty one; clears the last destination's
  // description. False when the route object could not be made.
  bool NewRoute();
  // The current waypoint's location (a reference the caller releases); null,
  // with catalogue text 86 spoken, without an active route.
  EngineRef<ILocationObject> GetActiveRouteWaypoint();
  // Starts following the open route in VOV mode; false otherwise.
  bool StartRouteFollowing();
  // Returns the previous setting.
  bool SetLookaroundEnabled(bool on);
  bool IsLookaroundEnabled();

  // The engine's description after each step, for the caller to speak.
  std::u16string VirtualForward();
  std::u16string VirtualBackup();
  std::u16string VirtualTurnLeft();
  std::u16string VirtualTurnRight();
  std::u16string RouteExploreForward();
  std::u16string RouteExploreBackward();

  std::u16string GetCopyright();
  std::u16string GetVersion();
  // Distance and heading from the position of the current mode to `to`.
  std::u16string GetDistanceAndHeading(ILocationObject* to);
  // Catalogue text 130 with the house number and the street; empty when the
  // engine's answer is not valid.
  std::u16string DescribeWhereAmI();
  // The current waypoint in one sentence: distance and heading, the turn
  // (at a turning point) and the waypoint's name, the parts the engine gave
  // joined by ", ". Empty, with text 86 spoken, without an active route.
  std::u16string DescribeNextTurn();

  // Reverses the active route (walking and manual routes in place, others
  // calculated anew from the route's end back to its beginning) and keeps
  // the new destination's description. False, with text 86 spoken, without
  // an active route.
  bool ReverseRoute();
  // Switches between VOV mode and virtual mode.
  void ToggleVirtualMode();
  // Calculates a route of `type` to the destination. A walking route to a
  // far destination is asked about first; No changes nothing (the route,
  // its following and its guidance stay). True when a route was made.
  bool CreateRoute(RouteType type);

  // What recalculating the active route came to.
  enum class Recalculation { kNoRoute, kManualRoute, kRecalculated, kNotRecalculated };
  // Recalculates the active route from the current position in the current
  // mode (busy text 308 naming the route's type) and starts following it
  // again. Without an active route text 86 is spoken; a manual route is left
  // alone. Shared by the recalculate command and the off-route reaction.
  Recalculation RecalculateRoute();

  void SetLastDestinationDescription(const std::u16string& text);
  // True when the stored description is not empty.
  bool HasLastDestinationDescription();
  // Writes the destination's name, latitude and longitude ("%f").
  void SetLastDestination();
  // The three stored values; false when one is missing or a number does not
  // read.
  static bool ReadLastDestination(std::u16string* description, double* latitude, double* longitude);
  // Timer 18: the route-to-destination menu pops up.
  void StartDestinationTimer();

  // The indicator the route operations show (its text stays after they end).
  const CBusyIndicator& BusyIndicator() const { return m_busy; }

 private:
  IGPSCore& Core();
  bool StartEngine();
  // The library path handed to the engine; empty when there is none to hand.
  std::u16string ChooseLanguageLibrary(const std::u16string& settingsFolder);
  void RestoreLastDestination();
  GPSQuality VovFixQuality();
  std::u16string SpeakCatalogue(DWORD number);
  // The spoken name of a route type (346 walking, 347 otherwise).
  std::u16string RouteTypeName(RouteType type);

  CStringCatalog& m_catalog;
  ICoreSessionWindow& m_window;
  EngineRef<IGPSCore> m_core;
  DWORD m_dwState = kStateNone;
  BOOL m_bRecording = FALSE;
  BOOL m_bRouteOpen = FALSE;
  std::atomic<DWORD> m_dwReplayState{kReplayNone};
  CBusyIndicator m_busy;
  std::function<std::u16string()> m_voiceLanguage;
  CAnnouncementHistory* m_pHistory = nullptr;
  std::u16string m_startProblem;
};

}  // namespace shell
