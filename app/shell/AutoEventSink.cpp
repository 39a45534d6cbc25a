// The reactions to the engine's automatic events: speech, sound, vibration
// and history on the thread that raised the event, the rest on the
// user-interface thread.
#include "app/shell/AutoEventSink.h"

#include <memory>

#include "app/shell/AnnouncementHistory.h"
#include "app/shell/DeviceServices.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/SpeechServerClient.h"
#include "app/shell/StringCatalog.h"
#include "platform/com/owners.h"
#include "platform/os/debug.h"
#include "platform/os/format.h"
#include "platform/ui/menu.h"

namespace shell {

namespace {

// Catalogue numbers of the texts these reactions speak or ask with; each is read through GetText,
// and the spoken ones are skipped when that returns an empty text.
constexpr DWORD kContinueStraightText = 115;
constexpr DWORD kRecalculateTitleText = 116;
constexpr DWORD kRecalculateQuestionText = 401;
constexpr DWORD kReplayEndedText = 542;

// A failed call names itself and its code in the debug output; the reaction
// it belonged to ends there.
void LogFailure(const char16_t* call, HRESULT hr) {
  // The code is written as eight hex digits, so E_FAIL appears as 0x80004005.
  const std::u16string line = platform::FormatW(u"AutoEvent: %s failed 0x%08X\n", {call, static_cast<unsigned>(hr)});
  OutputDebugStringW(line.c_str());
}

// Only whether the settings directory value can be read counts; the folder text itself is
// discarded.
bool SettingsFolderSet() {
  std::u16string folder;
  return ReadProgramString(values::kSettingsDirectory, folder);
}

}  // namespace

void SpeakThroughSpeechServer(CSpeechServerClient& client, const std::u16string& text) {
  client.Speak(text.c_str(), TRUE, FALSE, nullptr, TRUE, TRUE);
}

// Taken under the same lock HandleAutomaticEvent holds, so an event never sees a half-replaced
// context.
void CAutoEventSink::Attach(const AutoEventContext& context) {
  std::lock_guard hold(m_lock);
  m_context = context;
}

// The event's reference is released on every path except a null event, and S_OK is returned even
// when a query or getter fails, so the engine never sees this sink's errors.
HRESULT STDMETHODCALLTYPE CAutoEventSink::OnAutomaticEvent(IUnknown* event) {
  if (event == nullptr) return E_POINTER;
  try {
    IAutomaticEventObject* queried = nullptr;
    HRESULT hr = event->QueryInterface(IidOf<IAutomaticEventObject>(), reinterpret_cast<void**>(&queried));
    // The holder releases the queried interface on every exit, a throw included; a failed query
    // leaves it empty and the event is dropped without a log line.
    const std::unique_ptr<IAutomaticEventObject, com::Releaser> automatic(SUCCEEDED(hr) ? queried : nullptr);
    if (automatic) {
      EventType type = EventUnknown;
      UrgencyLevel urgency = UrgencyLow;
      com::Bstr description;
      BSTR text = nullptr;
      if (FAILED(hr = automatic->GetEventType(&type))) {
        LogFailure(u"IAutomaticEventObject::GetEventType", hr);
      } else if (FAILED(hr = automatic->GetUrgencyLevel(&urgency))) {
        LogFailure(u"IAutomaticEventObject::GetUrgencyLevel", hr);
      } else if (hr = automatic->GetDescription(&text), description.Reset(text), FAILED(hr)) {
        LogFailure(u"IAutomaticEventObject::GetDescription", hr);
      } else {
        // The length comes from SysStringLen, so embedded nulls survive; a null BSTR becomes an
        // empty description.
        const std::u16string said(text != nullptr ? text : u"", text != nullptr ? SysStringLen(text) : 0);
        HandleAutomaticEvent(type, urgency, said);
      }
    }
  } catch (...) {
    LogFailure(u"CAutoEventSink::OnAutomaticEvent", E_FAIL);
  }
  // This sits after the try block, so an exception inside it cannot skip the release.
  event->Release();  // the engine's reference, handed over with the event
  return S_OK;
}

void CAutoEventSink::HandleAutomaticEvent(LONG type, LONG urgency, const std::u16string& description) {
  std::lock_guard hold(m_lock);
  // The previous type is updated even for events ignored below, so the near-turn case compares
  // against the last event raised, not the last one reacted to.
  const LONG previous = m_lPreviousType;
  m_lPreviousType = type;
  const AutoEventContext& c = m_context;
  if (c.pTable == nullptr || c.pPlayer == nullptr || c.pCatalog == nullptr || c.pHistory == nullptr ||
      c.pHost == nullptr)
    return;
  // Types outside this enum range, and every event while no settings folder is readable, change
  // nothing but the previous type.
  if (type < EventArrivedNearDestination || type > EventLookaroundMapChanges || !SettingsFolderSet()) return;
  // The event's row is copied once and held for this event alone: a reload of
  // the table cannot take it away mid-way.
  const AutomaticEventSnapshot event = c.pTable->GetEventSnapshot(type);
  // The snapshot's speak-on flag governs speakIfFlagged; the GPS gain and fix cases and the
  // lookaround and waypoint-approach cases speak regardless of it.
  const bool flagged = event.IsSpeakOn();
  auto notify = [&] { PlayEventNotification(event, *c.pPlayer); };
  auto speakIfFlagged = [&] {
    if (flagged) Speak(type, description);
  };
  switch (type) {
    case EventArrivedNearDestination:
      Post(type, kAutoEventUiStopDestinationTimer);
      notify();
      speakIfFlagged();
      break;
    case EventArrivedNearVirtualLocation:
    case EventRouteArrivedWaypoint:
    case EventRouteApproachingTurn:
    case EventRouteSkippedPoints:
    case EventLookaroundStreetChanges:
    case EventLookaroundCityChanges:
    case EventLookaroundMapChanges:
      notify();
      speakIfFlagged();
      break;
    case EventGPSConnectionGained:
      // A critical gain with no text only stops current speech; with text, Speak itself stops
      // speech first because stopFirst is true.
      if (urgency == UrgencyCritical && description.empty()) StopSpeech();
      Speak(type, description, urgency == UrgencyCritical);
      Post(type, kAutoEventUiRefresh);
      break;
    case EventGPSConnectionLost:
      // When the host reports an ended replay, only that catalogue text is spoken: no
      // notification, history entry, Bluetooth shut-off or refresh follows.
      if (c.pHost->TakeReplayEnded()) {
        const std::u16string ended = c.pCatalog->GetText(kReplayEndedText);
        if (!ended.empty()) c.pHost->SpeakThroughSpeechServer(ended);
        break;
      }
      AutoTurnOffBluetooth();
      notify();
      speakIfFlagged();
      Post(type, kAutoEventUiRefresh);
      break;
    case EventGPSGainedFix:
      Speak(type, description);
      Post(type, kAutoEventUiRefresh);
      break;
    case EventGPSLostFix:
      notify();
      speakIfFlagged();
      Post(type, kAutoEventUiRefresh);
      break;
    case EventLookaroundIntersections:
    case EventLookaroundPOIs:
    case EventRouteApproachingWaypoint:
    case EventLookaroundMediaPOIs:
      Speak(type, description);
      break;
    case EventRouteStartFollowing:
      Speak(type, description, true);
      break;
    case EventRouteArrivedNearTurn:
    case EventRouteWrongDirection:
      notify();
      // The start of a route is announced in full: a turn right after it waits its turn.
      if (flagged) Speak(type, description, previous != EventRouteStartFollowing);
      break;
    case EventRouteContinueStraight:
      notify();
      // The fixed continue-straight text is spoken first and never enters the history; the
      // description follows it and is recorded.
      if (flagged && !description.empty()) {
        const std::u16string straight = c.pCatalog->GetText(kContinueStraightText);
        if (!straight.empty()) SpeakText(straight.c_str());
        Speak(type, description);
      }
      break;
    case EventRouteOffRoute:
      notify();
      speakIfFlagged();
      Post(type, kAutoEventUiOffRoute);
      break;
    default:  // the talking lights' events: nothing
      break;
  }
}

void CAutoEventSink::Speak(LONG type, const std::u16string& description, bool stopFirst) {
  // An empty description is neither spoken nor recorded; callers hold m_lock, which guards
  // m_context here.
  if (description.empty()) return;
  if (stopFirst)
    StopAndSpeakText(description.c_str());
  else
    SpeakText(description.c_str());
  const std::u16string entry = AnnouncementEntry(*m_context.pCatalog, description, type);
  if (!entry.empty()) m_context.pHistory->Add(entry);
}

// The event type travels in wParam and the work bits in lParam; without a main window the work is
// dropped silently.
void CAutoEventSink::Post(LONG type, LPARAM work) {
  if (m_context.hMainWnd == nullptr) return;
  if (!PostMessageW(m_context.hMainWnd, kAutoEventMessage, static_cast<WPARAM>(type), work))
    LogFailure(u"PostMessage(kAutoEventMessage)", E_FAIL);
}

// The work bits are independent, so one message may carry several; TRUE is returned for every
// kAutoEventMessage, even after a throw.
BOOL CAutoEventUi::OnAutoEventMessage(HWND hWnd, UINT uMsg, WPARAM, LPARAM lParam) {
  if (uMsg != kAutoEventMessage) return FALSE;
  try {
    if ((lParam & kAutoEventUiStopDestinationTimer) != 0) {
      KillTimer(hWnd, kDestinationAnnouncementTimer);
      m_host.ClearDestinationAnnouncementPending();
    }
    // Setting a timer with the same id restarts it, so a burst of refresh requests yields one
    // refresh after the delay, and only while screen 0 is shown.
    if ((lParam & kAutoEventUiRefresh) != 0 && m_host.GetCurrentScreen() == 0)
      SetTimer(hWnd, kScreenRefreshTimer, kScreenRefreshDelayMs, nullptr);
    if ((lParam & kAutoEventUiOffRoute) != 0) OffRoute(hWnd);
  } catch (...) {
    // The flag is cleared so that a throw while the question was open does not block every later
    // prompt.
    m_bQuestionOpen = false;
    LogFailure(u"CAutoEventUi::OnAutoEventMessage", E_FAIL);
  }
  return TRUE;
}

bool CAutoEventUi::RecalculableRouteActive() {
  RouteType type = RouteTypeManual;
  const HRESULT hr = m_host.GetActiveRouteType(&type);
  if (FAILED(hr)) LogFailure(u"IGPSCore::RouteGet (route type)", hr);
  // Only S_OK counts: S_FALSE, any failure, or a manual route means there is nothing to
  // recalculate.
  return hr == S_OK && type != RouteTypeManual;
}

void CAutoEventUi::OffRoute(HWND hWnd) {
  // An off-route event while the question is open (its modal loop runs this
  // handler again) asks nothing more.
  if (m_bQuestionOpen) return;
  if (!RecalculableRouteActive() || ReadProgramDword(values::kAutomaticRecalculation) == 0) return;
  if (ReadProgramDword(values::kPromptOnRouteRecalculation) != 0) {
    const std::u16string question = m_catalog.GetText(kRecalculateQuestionText);
    const std::u16string title = m_catalog.GetText(kRecalculateTitleText);
    m_bQuestionOpen = true;
    // MessageBoxW runs its own message loop, which is how another off-route message re-enters
    // OffRoute while the question is open.
    const int answer = MessageBoxW(hWnd, question.c_str(), title.c_str(), MB_OKCANCEL | MB_ICONQUESTION);
    m_bQuestionOpen = false;
    // The route may have ended, or become another, while the question was open.
    if (answer != IDOK || !RecalculableRouteActive()) return;
  }
  const HRESULT hr = m_host.RecalculateRoute();
  // A failed recalculation is only logged; the user is told nothing here.
  if (FAILED(hr)) LogFailure(u"RouteRecalculate", hr);
}

}  // namespace shell
