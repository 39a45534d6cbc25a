// The program's side of the engine's automatic events: the sink the engine
// calls with each event (CAutoEventSink, a COM object with
// IAutoEventCallback), and the part of the reaction that belongs to the
// user-interface thread (CAutoEventUi).
//
// Events arrive on the engine's tick thread with the engine's locks held (or
// on the user-interface thread inside an engine call). The sink speaks,
// sounds, vibrates and writes the announcement history there, and never
// touches a window: what the user interface must do (stop the repeated
// destination announcement, refresh the current screen, ask whether to
// recalculate the route) goes to the main window as one posted message per
// event, kAutoEventMessage, which the main window hands to
// CAutoEventUi::OnAutoEventMessage. The question is thus asked on the
// user-interface thread while the engine goes on ticking.
//
// What the sink reads of the rest of the program is passed in as an
// AutoEventContext: the automatic-event table (a copy of the event's row per
// event, EventNotification.h), the vibration player, the catalogue, the
// announcement history and IAutoEventHost, the main dialog's and the core
// session's answers.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "app/shell/EventNotification.h"
#include "platform/com/atl.h"
#include "platform/ui/window.h"
#include "typelib/VovLib.h"

namespace shell {

class CAnnouncementHistory;
class CStringCatalog;

// Posted to the main window: wParam the event type, lParam the
// kAutoEventUi... bits of the work to do. It carries no pointer, so a
// message lost with a window that is gone leaks nothing.
inline constexpr UINT kAutoEventMessage = WM_APP + 0x106;
inline constexpr LPARAM kAutoEventUiStopDestinationTimer = 0x1;
inline constexpr LPARAM kAutoEventUiRefresh = 0x2;
inline constexpr LPARAM kAutoEventUiOffRoute = 0x4;

// Timers of the main window the events touch: the repeated destination
// announcement, and the screen refresh started 3000 ms after an event that
// changes what screen 0 shows.
inline constexpr UINT_PTR kDestinationAnnouncementTimer = 4;
inline constexpr UINT_PTR kScreenRefreshTimer = 7;
inline constexpr UINT kScreenRefreshDelayMs = 3000;

// The answers the sink needs from the main dialog and the core session.
class IAutoEventHost {
 public:
  // The two calls below come on the event's thread with the engine's locks
  // held: they must not wait for the user-interface thread, which may be
  // waiting for the engine.
  //
  // Any thread (the tick thread): true once after a trace replay ended, the
  // flag being cleared as it is read, so that the connection loss that ends
  // a replay is told as such once.
  virtual bool TakeReplayEnded() = 0;
  // Any thread: says a text through the speech server, into the reader's
  // speech history, with the keypad lock respected and the text filtered
  // (SpeakThroughSpeechServer below does this with the program's client).
  virtual void SpeakThroughSpeechServer(const std::u16string& text) = 0;

  // The user-interface thread: the main dialog's current screen number.
  virtual int GetCurrentScreen() = 0;
  // The user-interface thread: the repeated destination announcement is no
  // longer pending (its timer has been stopped).
  virtual void ClearDestinationAnnouncementPending() = 0;
  // The user-interface thread: the active route's type; S_FALSE when no
  // route is active; a failure is the engine's.
  virtual HRESULT GetActiveRouteType(RouteType* pType) = 0;
  // The user-interface thread: the recalculate-the-route command.
  virtual HRESULT RecalculateRoute() = 0;

 protected:
  ~IAutoEventHost() = default;
};

class CSpeechServerClient;
// The speech server's announcement as the sink makes it: into the speech
// history, the keypad lock respected, no parameters, filtered.
void SpeakThroughSpeechServer(CSpeechServerClient& client, const std::u16string& text);

struct AutoEventContext {
  IAutomaticEventSource* pTable = nullptr;
  CVibrationPlayer* pPlayer = nullptr;
  CStringCatalog* pCatalog = nullptr;
  CAnnouncementHistory* pHistory = nullptr;
  IAutoEventHost* pHost = nullptr;
  HWND hMainWnd = nullptr;
};

class CAutoEventSink : public com::ComClass<CAutoEventSink, IAutoEventCallback> {
 public:
  // Gives the sink what it works with, before it is registered with the
  // engine; every pointer must outlive the sink's registration. Events that
  // come before (or with a part missing) are released unanswered.
  void Attach(const AutoEventContext& context);

  // E_POINTER for a null event, else S_OK whatever the event holds. Takes
  // over the one reference the engine hands with the event.
  HRESULT STDMETHODCALLTYPE OnAutomaticEvent(IUnknown* event) override;

  // The reaction to one event on the calling thread. Nothing when the
  // settings folder is not set or the type is outside 1..23.
  void HandleAutomaticEvent(LONG type, LONG urgency, const std::u16string& description);

 private:
  friend class com::ComClass<CAutoEventSink, IAutoEventCallback>;
  CAutoEventSink() = default;
  ~CAutoEventSink() override = default;

  // Speaks the description and adds it to the history (nothing when empty);
  // with `stopFirst` the reader is silenced first, with nothing between.
  void Speak(LONG type, const std::u16string& description, bool stopFirst = false);
  void Post(LONG type, LPARAM work);

  std::mutex m_lock;  // serialises events; held by no call into the engine
  AutoEventContext m_context;
  LONG m_lPreviousType = EventUnknown;
};

// The user-interface thread's part, one per main window.
class CAutoEventUi {
 public:
  explicit CAutoEventUi(IAutoEventHost& host, CStringCatalog& catalog) : m_host(host), m_catalog(catalog) {}

  // The main window's handling of kAutoEventMessage; TRUE when the message
  // was that one. Never lets an exception or an engine failure out: a
  // failure ends that piece of work, named in the debug output.
  BOOL OnAutoEventMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
  bool IsQuestionOpen() const { return m_bQuestionOpen; }

 private:
  void OffRoute(HWND hWnd);
  // The active route's type when it is one that can be recalculated.
  bool RecalculableRouteActive();

  IAutoEventHost& m_host;
  CStringCatalog& m_catalog;
  bool m_bQuestionOpen = false;  // the recalculation question is on the screen
};

}  // namespace shell
