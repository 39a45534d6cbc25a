// The main window: the program's one top-level window, a full-screen dialog
// (template 129) with a status line above the main list in which the
// information screens show their rows. Every request of the user arrives
// here: menu commands (WM_COMMAND), keys (through the key mapper) and the
// command listener's codes, which call the same handlers as the keys.
//
// The window owns the main window's timers. Screen switches and deferred
// announcements never run inside a command handler: the handler starts a
// one-shot timer (1000 ms as a rule) whose firing does the work, so that no
// screen changes while a menu or a dialog is still closing. Every timer
// except 1 (the screen's periodic refresh) and 4 (the repeated destination
// announcement) is one-shot: its handler kills it first.
//
// The first screen is shown only when timer 2 fires, 2000 ms after the
// window stands, and the automatic-event sink is registered with the engine
// at the same moment, so no automatic event is reported before the main
// screen stands.
//
// Engine errors (shell::CEngineError) end at the edge of every message,
// timer and command (shell::RunEngineGuarded): the failed call is written to
// the debug output and the window keeps running.
//
// Everything here runs on the user-interface thread, except TakeReplayEnded
// and SpeakThroughSpeechServer of the event host, which the engine's tick
// thread calls.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/screens/AutomaticEvents.h"
#include "app/screens/PoiSelection.h"
#include "app/screens/PopupMenus.h"
#include "app/screens/ScreenHost.h"
#include "app/screens/ScreenManager.h"
#include "app/shell/AutoEventSink.h"
#include "app/shell/BusyIndicator.h"
#include "app/shell/CommandListener.h"
#include "app/shell/CoreSession.h"
#include "app/shell/KeyMapper.h"
#include "platform/ui/dialog.h"

namespace shell {
class CAnnouncementHistory;
class CSpeechServerClient;
class CStringCatalog;
}  // namespace shell

namespace screens {

inline constexpr int kMainDialogTemplate = 129;
inline constexpr int kMainListId = 1005;
// The status line, made at run time above the list.
inline constexpr int kStatusLineId = 1006;

// The main window's timers beside those of ScreenHost.h and CoreSession.h.
inline constexpr UINT kTimerFirstScreen = 2;         // screen 0 and the event sink, 2000 ms after start
inline constexpr UINT kTimerRestoreKeyboard = 3;     // HasKeyboard put back after a menu opened
inline constexpr UINT kTimerDestinationGuidance = 4;  // every 12 s while guidance runs
inline constexpr UINT kTimerPreviousScreen = 5;
inline constexpr UINT kTimerMainScreen = 6;
inline constexpr UINT kTimerWhereAmI = 8;
inline constexpr UINT kTimerSpeakDelayed = 10;
inline constexpr UINT kTimerRouteFiles = 11;
inline constexpr UINT kTimerUserPoints = 12;
inline constexpr UINT kTimerTraceFiles = 16;
inline constexpr UINT kTimerReplayStarted = 17;

inline constexpr UINT kFirstScreenDelayMs = 2000;
inline constexpr UINT kGuidancePeriodMs = 12000;
inline constexpr UINT kCommandTimerMs = 1000;
inline constexpr UINT kModeToggleReannounceMs = 4000;
inline constexpr DWORD kNextTurnRepeatMs = 12000;

// The commands the window answers lie in this range.
inline constexpr UINT kFirstMainCommand = 32802;
inline constexpr UINT kLastMainCommand = 33000;

class CMainDialog : public IScreenHost, public shell::ICoreSessionWindow, public shell::ICommandActions {
 public:
  // What start-up owns and lends the window for its whole life. The event
  // table (for the automatic-events dialog) and the speech server client
  // (for the event sink's announcements) may be missing: the dialog then
  // does not open, the sink's texts are not said through the server.
  struct Parts {
    shell::CStringCatalog& catalog;
    shell::CAnnouncementHistory& history;
    CAutomaticEvents* events = nullptr;
    shell::CSpeechServerClient* speechServer = nullptr;
    // The screens by id; the program's by default.
    ScreenFactory screens = CreateProgramScreen;
  };
  explicit CMainDialog(Parts parts);
  virtual ~CMainDialog();
  CMainDialog(const CMainDialog&) = delete;
  CMainDialog& operator=(const CMainDialog&) = delete;

  // Runs template 129 modally, owned by `parent`: the program's message
  // loop. What EndDialog gave, -1 when it could not be made.
  INT_PTR DoModal(HWND parent);
  // The same window, modeless (the caller's loop runs it); null on failure.
  HWND Create(HWND parent);

  // The sink timer 2 registers with the engine (a reference of its own is
  // kept); null gives it up.
  void SetEventSink(IUnknown* sink);
  // What the event sink needs of the main window (the engine's tick thread
  // calls two of its operations).
  shell::IAutoEventHost& GetAutoEventHost() { return m_eventHost; }

  // ---- the screens' host ----
  HWND GetMainWindow() override { return m_hWnd; }
  HWND GetMainList() override { return m_hList; }
  HWND GetStatusLine() override { return m_hStatus; }
  void SetStatusLineColour(COLORREF colour) override;
  void StartTimer(UINT id, UINT milliseconds) override;
  void StopTimer(UINT id) override;
  shell::CBusyIndicator& GetBusyIndicator() override { return m_busy; }
  void RebuildMenuBar() override;
  shell::CCoreSession& GetCoreSession() override { return m_session; }
  bool IsLookaroundEnabled() override { return m_session.IsLookaroundEnabled(); }
  void SetLookaroundEnabled(bool on) override { m_session.SetLookaroundEnabled(on); }
  shell::CStringCatalog& GetCatalog() override { return m_catalog; }
  shell::CAnnouncementHistory& GetAnnouncementHistory() override { return m_history; }
  DWORD GetCurrentScreenId() override { return m_screens.GetCurrentScreenId(); }
  CPopupMenuContext& GetPopupMenuContext() override { return m_popupContext; }
  PoiSelection& GetPoiSelection() override { return m_poiSelection; }
  void Speak(const std::u16string& text) override;
  // Keeps the text (replacing one not yet said) and starts timer 10.
  void SpeakDelayed(const std::u16string& text, UINT milliseconds) override;

  // ---- the engine session's window ----
  bool AskYesNo(const std::u16string& text, const std::u16string& title) override;
  void ShowInformation(const std::u16string& text, const std::u16string& title) override;
  void ShowScreen(int screen) override { ShowScreen(static_cast<DWORD>(screen), 0); }
  void SpeakDeferred(const std::u16string& text) override { SpeakDelayed(text, kCommandTimerMs); }

  // ---- the command listener's actions (the keys' handlers) ----
  void AnnounceCurrentPosition() override;
  void AnnounceNearestPOI() override;
  void AnnounceNearestIntersection() override;
  void AnnounceRouteInfo() override;
  void AnnounceCurrentRouteWaypoint() override;
  void AnnounceNextTurn() override;
  void RepeatLastAnnouncement() override;
  void AnnounceGPSStatus() override;
  void AnnounceDistanceAndHeadingToDestination() override;
  void ReconnectGPSReceiver() override;
  void VirtualStepForward() override;
  void VirtualTurnLeft() override;
  void VirtualTurnRight() override;
  void VirtualStepBack() override;
  void RecalculateRoute() override { OnRecalculateRoute(); }
  void ToggleGPSMode() override;
  void ToggleLookAroundAnnouncements() override;
  void RefreshScreenWithFeedback() override { m_screens.RefreshScreen(TRUE); }
  void ReviewSelectedItem() override;
  void ShowScreen(DWORD dwScreen, DWORD dwArgument) override { m_screens.ShowScreen(dwScreen, dwArgument, 1, 1); }
  void ShowPreviousScreen() override { m_screens.ShowPreviousScreen(); }
  void ShowPopupMenu(shell::ListenerMenu menu) override;
  void OpenConfiguration() override;
  bool ChooseMapFromList(std::u16string& map) override;
  shell::EngineRef<IAddressObject> RunAddressWizard(const std::u16string& map, const std::u16string& city,
                                                    const shell::ParsedAddress& address) override;

  // ---- the window's messages (the dialog procedure calls them) ----
  BOOL OnInitDialog();
  // TRUE when the command was handled (by the current screen or the table).
  BOOL OnCommand(UINT id);
  // TRUE when the key release was one of the key actions 1..29.
  BOOL OnKeyUp(WPARAM key, LPARAM lParam);
  void OnTimer(UINT id);
  void OnInitMenuPopup(HMENU menu);
  void OnExitMenuLoop();
  void OnSize();
  // The key action's effect; FALSE for an action outside 1..29.
  BOOL DoKeyAction(DWORD action);
  // The Yes/No question of Exit: Yes stops speech for good, destroys the
  // window and ends the loop.
  void Exit();

  // Runs a modal dialog with the look-around announcements suspended, and
  // puts the previous setting back afterwards. A dialog that sets the
  // look-around itself (`setsLookaround`) keeps what it wrote when it ended
  // with IDOK; only a cancelled one gets the previous setting back. What the
  // dialog gave.
  INT_PTR RunWithLookaroundSuspended(const std::function<INT_PTR()>& dialog, bool setsLookaround = false);

  // ---- state the handlers share ----
  // Destination announcements: cleared at every key release, set by key
  // action 21, by asking the distance to the destination and by starting
  // guidance; timer 4 speaks only while it is set.
  bool DestinationAnnouncements() const { return m_bDestinationAnnouncements; }
  bool GuidanceActive() const { return m_bGuidanceActive; }
  DWORD AddressSearchMode() const { return m_dwAddressSearchMode; }
  bool BackupAllowed() const { return m_bBackupAllowed; }
  CScreenManager& Screens() { return m_screens; }
  const std::u16string* PendingDelayedText() const { return m_pDelayedText.get(); }

  // ---- the main commands ----
  void StartDestinationGuidance();
  void AnnounceDestinationGuidance();
  void CloseRoute();
  void ReverseRoute();
  void OnRecalculateRoute();
  void ToggleBluetooth();
  void ShowAutomaticEventsDialog();
  void SetDestinationByAddress(bool fromWizard);
  void SetVirtualPositionByAddress(bool fromWizard);
  void ShowLocationScreenByAddress(bool fromWizard);
  void SetDestinationByCoordinates();
  void SetVirtualPositionByCoordinates();
  void ShowLocationScreenByCoordinates();
  void OpenRouteFile();
  void SaveRoute();
  void ToggleAutomaticRecalculation();
  void ToggleWaypointMode();
  void ShowGpsSettingsDialog();
  void ShowGpsPortDialog();
  void ShowPreferencesDialog();
  void ChooseDefaultMap();
  // From the position (screen 0's city row): the where-am-I's city;
  // otherwise the question or the list (command 32884).
  void ChooseDefaultCity(bool fromPosition = false);
  void ClearDefaultMapAndCity();
  void ShowRouteWaypointsScreen();
  void ShowRouteToDestinationMenu();
  void ToggleGPSAndVirtualMode();
  void SetDestinationAtSelection();
  void SetVirtualPositionAtSelection();
  void ToggleSequentialRouteFollowing();
  void CallPointOfInterest();
  void SelectUserPOI();
  void DeleteUserPOI();
  void RenameRouteFile();
  void DeleteRouteFile();
  void ChooseLookAroundPOICategory();
  // Deletes the stored last destination (and the engine's destination when
  // no route is active); `confirm` says so a moment later.
  void ClearLastDestination(bool confirm = true);
  void ShowRecalculationPreferencesDialog();
  void SavePointOfInterestChanges();
  void PointOfInterestAction(UINT id);
  void ToggleCityStreetSearchMode();
  void StartStopTraceRecording();
  void RenameTraceFile();
  void DeleteTraceFile();
  void ReplayTraceFile();
  void PauseResumeGPSReplay();
  void StopGPSReplay();
  void CreateRouteFromTrace();
  void NewEmptyRoute();
  void AddManualWaypointByAddress(bool fromWizard);
  void AddManualWaypointByCoordinates();
  void AddManualWaypointAtSelection();
  void SendMyLocationBySMS();
  void ShowAboutDialog();
  // The place the location-details screen shows next: kept by the commands
  // that show a place's details; null when none.
  ILocationObject* GetLocationForDetails() override { return m_detailsLocation.get(); }
  // The row selected in the main list (-1 when none), and its text without
  // the interactive-item marker: the file and user-point commands act on
  // the row the user chose on the current screen.
  int SelectedRow() const;
  std::u16string SelectedItemName() const;

 protected:
  // Shows a popup menu table over the main window (ShowPopupMenu with the
  // window's context); a seam for tests, which record it instead.
  virtual BOOL OpenPopup(MenuItemRecord* table);

 private:
  class EventHost : public shell::IAutoEventHost {
   public:
    explicit EventHost(CMainDialog& owner) : m_owner(owner) {}
    bool TakeReplayEnded() override;
    void SpeakThroughSpeechServer(const std::u16string& text) override;
    int GetCurrentScreen() override;
    void ClearDestinationAnnouncementPending() override;
    HRESULT GetActiveRouteType(RouteType* pType) override;
    HRESULT RecalculateRoute() override;

   private:
    CMainDialog& m_owner;
  };

  static INT_PTR DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT PassThroughProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  BOOL DispatchCommand(UINT id);
  // The factory with screen 0's city row choosing the default city.
  ScreenFactory WithStatusScreenDialogs(ScreenFactory factory);
  // A settings dialog that needs a started engine: catalogue text 66 said
  // and false when the session is not started.
  bool EngineStarted();
  void ShowScreenAnnounced(DWORD id, DWORD argument = 0) { m_screens.ShowScreen(id, argument, 1, 1); }
  void PopupAddress(DWORD mode);
  void SpeakIfAny(const std::u16string& text);
  // The session's engine; raises the session's error when there is none.
  shell::EngineRef<IGPSCore> Engine();
  shell::EngineRef<ILocationObject> PositionAndSpeed(Mode mode, SHORT& speed);
  // The destination as the user knows it: the stored description, else
  // the name of the destination's location.
  std::u16string DestinationName(ILocationObject* at);

  // ---- what the destination, position, route and waypoint commands share ----
  // The VOV position when the receiver has a fix; null, with catalogue text
  // 72 spoken, without one.
  shell::EngineRef<ILocationObject> FixedPosition();
  // The address wizard started where the registry's defaults say; null,
  // with catalogue text 73 spoken, when no address was chosen.
  shell::EngineRef<IAddressObject> AddressFromWizard();
  // The place the user asked for: the wizard's address or the VOV position.
  shell::EngineRef<ILocationObject> PlaceByAddress(bool fromWizard, std::u16string* description);
  // The current screen's subject, when it has a valid one.
  shell::EngineRef<ILocationObject> SelectedLocation();
  void StoreDestination(ILocationObject* at, const std::u16string& description);
  void MoveVirtualPosition(ILocationObject* at);
  // The virtual position moved to `at` and said (text 71, the street there),
  // the main screen shown a moment later without its announcement.
  void SetVirtualPositionTo(ILocationObject* at);
  // The active route the user may add a waypoint to; null, with text 86 or
  // 562 spoken, when there is none or it is followed reversed.
  shell::EngineRef<IRouteObject> RouteForWaypoints();
  // Names the place, asks for the turn and the description, and adds the
  // waypoint to the end of `route`; nothing when the user cancels.
  void AddManualWaypoint(IRouteObject* route, ILocationObject* at);
  // The place at the coordinates the user enters (CoordinateEntry.h), with
  // "lat/lon: <latitude>, <longitude>" as its description; null when the
  // user cancelled.
  shell::EngineRef<ILocationObject> PlaceByCoordinates(std::u16string* description);
  // The user point of screen 9's selected row; null when screen 9 is not
  // current or the row names no point.
  shell::EngineRef<IPOIObject> SelectedUserPOI();

  // ---- what saving a route and making one from a trace share ----
  // Asks for the name of the route the engine holds and saves it in the
  // map folder as "<name>.RTE" (a file of that name replaced only when the
  // user says so); with `busyText` the busy indicator says it while the
  // engine writes. The result is said a moment later.
  void SaveCurrentRoute(const std::u16string& busyText);
  // Runs `work` with the busy indicator saying `text`; it stops however the
  // work ends.
  void RunBusy(const std::u16string& text, const std::function<void()>& work);
  // The trace file of a name typed or listed: its path in the map folder;
  // empty, with the refusal said, when the name would leave the folder.
  std::u16string TracePath(IGPSCore* core, const std::u16string& name);

  shell::CStringCatalog& m_catalog;
  shell::CAnnouncementHistory& m_history;
  CAutomaticEvents* m_pEvents;
  shell::CSpeechServerClient* m_pSpeechServer;
  shell::CCoreSession m_session;
  shell::CBusyIndicator m_busy;
  CPopupMenuContext m_popupContext;
  PoiSelection m_poiSelection;
  shell::CKeyMapper m_keyMapper;
  EventHost m_eventHost{*this};
  shell::CAutoEventUi m_eventUi;
  CScreenManager m_screens;
  shell::EngineRef<IUnknown> m_sink;

  HWND m_hWnd = nullptr;
  HWND m_hList = nullptr;
  HWND m_hStatus = nullptr;
  HBRUSH m_hBrush = nullptr;
  HFONT m_hListFont = nullptr;
  WNDPROC m_pPrevProc = nullptr;
  COLORREF m_statusColour = 0x3232FF;

  DWORD m_dwSavedKeyboard = 0;
  bool m_bBackupAllowed = false;
  std::unique_ptr<std::u16string> m_pDelayedText;
  DWORD m_dwAddressSearchMode = 0;
  bool m_bAnnounceMainScreen = true;
  bool m_bDestinationAnnouncements = false;
  bool m_bGuidanceActive = false;
  // The turn the next-turn announcement named last, and when: asked again
  // within kNextTurnRepeatMs, it names the turn after that one.
  SHORT m_nLastTurnIndex = -1;
  DWORD m_dwLastTurnTick = 0;
  shell::EngineRef<ILocationObject> m_detailsLocation;
};

// Stops the current screen's periodic refresh while a command runs, and
// starts it again however the command ends.
class RefreshPause {
 public:
  explicit RefreshPause(CMainDialog& dialog) : m_dialog(dialog) { m_dialog.StopTimer(kTimerScreenRefresh); }
  ~RefreshPause() {
    if (CScreen* screen = m_dialog.Screens().GetCurrentScreen()) screen->StartRefreshTimer();
  }
  RefreshPause(const RefreshPause&) = delete;
  RefreshPause& operator=(const RefreshPause&) = delete;

 private:
  CMainDialog& m_dialog;
};

// ---- texts the commands make -------------------------------------------------------------

// The longest text message the location is sent in.
inline constexpr std::size_t kMaxLocationMessageChars = 160;
// The text message as sent: Turkish letters by their plain partners, cut at
// `maxChars` UTF-16 units without splitting a character in two.
std::u16string LocationMessageText(std::u16string_view message, std::size_t maxChars = kMaxLocationMessageChars);

}  // namespace screens
