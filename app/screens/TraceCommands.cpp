// The main window's trace commands: recording the receiver's data into a
// trace file of the map folder, replaying a listed trace as the receiver
// (paused, resumed, stopped), and making a route from a listed trace, which
// is then saved like any route. Members of CMainDialog, dispatched from its
// command table.
//
// A trace is named by the user: typed for a recording, the selected row of
// the trace-file screen otherwise. Either way the name makes a file of the
// map folder and nothing else; another name is refused with a spoken text
// and nothing is touched.
//
// An engine call that fails ends the command there and the edge that called
// it (the command table) logs the call; only a recording the engine refuses
// to start is answered here, so that the user hears it is off.
#include <string>

#include "app/screens/MainDialog.h"
#include "app/screens/MapFolderFiles.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/InputDialog.h"
#include "app/shell/StringCatalog.h"
#include "platform/com/runtime.h"

namespace screens {
namespace {

// Catalogue texts.
constexpr DWORD kRouteNotMadeText = 129;
constexpr DWORD kOnText = 137;
constexpr DWORD kOffText = 138;
constexpr DWORD kOkText = 231;
constexpr DWORD kCancelText = 232;
constexpr DWORD kRecordingText = 531;
constexpr DWORD kTraceNameText = 532;
constexpr DWORD kRecordTraceTitleText = 533;
constexpr DWORD kReplayTraceTitleText = 539;
constexpr DWORD kReplayTraceQuestionText = 540;
constexpr DWORD kReplayRunningText = 541;
constexpr DWORD kReplayStoppedText = 542;
constexpr DWORD kReplayPausedText = 543;
constexpr DWORD kNoReplayText = 547;
constexpr DWORD kMakingRouteText = 550;
constexpr DWORD kSavingRouteText = 551;
constexpr DWORD kRouteFromTraceText = 611;

// Timer 17 puts the engine in VOV mode and shows the first screen once the
// replay's first positions have come.
constexpr UINT kReplayStartedMs = 3000;

using Session = shell::CCoreSession;

}  // namespace

std::u16string CMainDialog::TracePath(IGPSCore* core, const std::u16string& name) {
  if (!IsFolderFileName(name, kTraceExtension)) {
    SpeakDelayed(m_catalog.GetText(kTraceNameRefusedText), kCommandTimerMs);
    return {};
  }
  return MapFolder(core) + name + kTraceExtension;
}

// Recording on: a name is asked and the recording begins in the map folder
// (a trace of that name goes on after what it holds). Recording off: it
// ends. The session's flag follows what the engine did, and so do the
// menu's state word and the next choice between starting and stopping.
void CMainDialog::StartStopTraceRecording() {
  const auto state = [this](bool on) {
    return m_catalog.GetText(kRecordingText) + m_catalog.GetText(on ? kOnText : kOffText);
  };
  if (m_session.IsRecording()) {
    m_session.StopRecording();
    SpeakDelayed(state(false), kCommandTimerMs);
    return;
  }
  const std::u16string title = m_catalog.GetText(kRecordTraceTitleText);
  const std::u16string prompt = m_catalog.GetText(kTraceNameText);
  const std::u16string ok = m_catalog.GetText(kOkText);
  const std::u16string cancel = m_catalog.GetText(kCancelText);
  shell::CInputDialog dialog;
  dialog.Setup(title.c_str(), prompt.c_str(), FALSE, ok.c_str(), cancel.c_str(), nullptr, nullptr);
  if (RunWithLookaroundSuspended([&] { return dialog.DoModal(m_hWnd); }) != IDOK) return;
  const shell::EngineRef<IGPSCore> core = Engine();
  const std::u16string path = TracePath(core.get(), dialog.GetText());
  if (path.empty()) return;
  try {
    m_session.StartRecording(path);
  } catch (const shell::CEngineError& error) {
    // The engine refused the file (a folder of that name, a file it cannot
    // write): nothing records, and the user is told so.
    shell::LogEngineError("StartStopTraceRecording", error);
    SpeakDelayed(state(false), kCommandTimerMs);
    return;
  }
  SpeakDelayed(state(true), kCommandTimerMs);
}

// The selected trace becomes the receiver. A replay that was paused had the
// engine's polling turned off: it is turned on again for the new one.
void CMainDialog::ReplayTraceFile() {
  if (SelectedRow() < 0) return;
  const std::u16string name = SelectedItemName();
  const shell::EngineRef<IGPSCore> core = Engine();
  const std::u16string path = TracePath(core.get(), name);
  if (path.empty()) return;
  if (!AskYesNo(m_catalog.Format(kReplayTraceQuestionText, {name}), m_catalog.GetText(kReplayTraceTitleText))) {
    return;
  }
  const bool paused = m_session.GetReplayState() == Session::kReplayPaused;
  const shell::EngineRef<IGPSSettingsObject> settings =
      ENGINE_OBJECT(IGPSSettingsObject, IGPSCore, core, GPSGetSettings);
  if (settings == nullptr) return;
  const com::Bstr file = com::NewBstr(path);
  ENGINE_CALL(IGPSSettingsObject, settings, SetSimulatedGPSFile, file);
  ENGINE_CALL(IGPSSettingsObject, settings, SetGPSReceiverType, GPSTypeSimulated);
  VARIANT_BOOL opened = VARIANT_FALSE;
  ENGINE_CALL(IGPSCore, core, GPSSetSettings, settings.get(), &opened);
  m_session.SetReplayState(Session::kReplayRunning);
  if (paused) ENGINE_CALL(IGPSCore, core, GPSTurnOnAutomaticPolling);
  SpeakDelayed(m_catalog.GetText(kReplayRunningText), kCommandTimerMs);
  StartTimer(kTimerReplayStarted, kReplayStartedMs);
}

// Pausing turns the engine's polling off, so that no tick reads the trace;
// resuming turns it on again.
void CMainDialog::PauseResumeGPSReplay() {
  const shell::EngineRef<IGPSCore> core = Engine();
  if (m_session.ChangeReplayState(Session::kReplayRunning, Session::kReplayPaused)) {
    ENGINE_CALL(IGPSCore, core, GPSTurnOffAutomaticPolling);
    SpeakDelayed(m_catalog.GetText(kReplayPausedText), kCommandTimerMs);
  } else if (m_session.ChangeReplayState(Session::kReplayPaused, Session::kReplayRunning)) {
    ENGINE_CALL(IGPSCore, core, GPSTurnOnAutomaticPolling);
    SpeakDelayed(m_catalog.GetText(kReplayRunningText), kCommandTimerMs);
  } else {
    SpeakDelayed(m_catalog.GetText(kNoReplayText), kCommandTimerMs);
  }
}

// The receiver is the serial one again. A paused replay had the polling
// turned off, which the serial receiver needs on.
void CMainDialog::StopGPSReplay() {
  const shell::EngineRef<IGPSCore> core = Engine();
  const bool paused = m_session.GetReplayState() == Session::kReplayPaused;
  const shell::EngineRef<IGPSSettingsObject> settings =
      ENGINE_OBJECT(IGPSSettingsObject, IGPSCore, core, GPSGetSettings);
  if (settings == nullptr) return;
  ENGINE_CALL(IGPSSettingsObject, settings, SetGPSReceiverType, GPSTypeSerial);
  VARIANT_BOOL opened = VARIANT_FALSE;
  ENGINE_CALL(IGPSCore, core, GPSSetSettings, settings.get(), &opened);
  m_session.SetReplayState(Session::kReplayNone);
  if (paused) ENGINE_CALL(IGPSCore, core, GPSTurnOnAutomaticPolling);
  SpeakDelayed(m_catalog.GetText(kReplayStoppedText), kCommandTimerMs);
}

// The engine reads the selected trace offline and makes a route along it.
// Made: the user hears so and is asked to save it. Not made (no position in
// the trace, a file that does not read): text 129, nothing offered, and the
// route the engine had stays.
void CMainDialog::CreateRouteFromTrace() {
  if (SelectedRow() < 0) return;
  const shell::EngineRef<IGPSCore> core = Engine();
  const std::u16string path = TracePath(core.get(), SelectedItemName());
  if (path.empty()) return;
  const shell::EngineRef<IRouteConfigurationObject> configuration =
      shell::CreateValueObject<IRouteConfigurationObject>(u"VOV.RouteConfigurationObject");
  VARIANT_BOOL created = VARIANT_FALSE;
  if (configuration != nullptr) {
    ENGINE_CALL(IRouteConfigurationObject, configuration, SetRouteType, RouteTypeCreateFromSimulation);
    const com::Bstr file = com::NewBstr(path);
    ENGINE_CALL(IRouteConfigurationObject, configuration, SetSimulationFileToUse, file);
    const Mode mode = m_session.GetCurrentMode();
    RunBusy(m_catalog.GetText(kMakingRouteText), [&] {
      ENGINE_CALL(IGPSCore, core, RouteCreateAutomatic, mode, configuration.get(), &created);
    });
  }
  if (created == VARIANT_FALSE) {
    SpeakDelayed(m_catalog.GetText(kRouteNotMadeText), kCommandTimerMs);
    return;
  }
  Speak(m_catalog.GetText(kRouteFromTraceText));
  SaveCurrentRoute(m_catalog.GetText(kSavingRouteText));
}

}  // namespace screens
