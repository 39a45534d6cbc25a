/*
 * Runs the main window: a dialog with a status strip above one list view that the screens fill.
 * Messages pass the shared message filter in DialogProc and then go to OnMessage, and each piece
 * of engine work runs under RunEngineGuarded with an edge name such as "timer 7", so a failing
 * engine call ends only that piece. Menu commands go first to the current screen and then to
 * DispatchCommand, while key-ups go through the key mapper to DoKeyAction. Many commands only
 * start a one-shot timer, and OnTimer later shows a screen or speaks. The announcements ask the
 * engine through the session and speak catalogue texts, and EventHost lets the automatic events
 * read and clear the dialog's guidance state.
 */
#include "app/screens/MainDialog.h"

#include <string>

#include "app/screens/AboutDialog.h"
#include "app/screens/AddressWizard.h"
#include "app/screens/AutomaticEventsDialog.h"
#include "app/screens/ConfigurationMenu.h"
#include "app/screens/DefaultMapCity.h"
#include "app/screens/MainStatusScreen.h"
#include "app/screens/POIDetailsScreen.h"
#include "app/screens/ReceiverPortDialog.h"
#include "app/screens/SettingsDialogs.h"
#include "app/shell/AccessibleList.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/DeviceServices.h"
#include "app/shell/DialogMessageFilter.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/ListDialog.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/SpeechServerClient.h"
#include "app/shell/StringCatalog.h"
#include "app/shell/SubclassLock.h"
#include "app/shell/TextReviewDialog.h"
#include "app/shell/TitleStrip.h"
#include "platform/device/bluetooth.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"

namespace screens {
namespace {

using platform::ui::ControlKind;
using platform::ui::DialogItem;
using platform::ui::DialogTemplate;

// Template 129: the main list; the status line is made at run time.
const DialogItem kMainItems[] = {{ControlKind::kListView, kMainListId, nullptr, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER}};
// The template holds only the list; OnInitDialog creates the status strip and lays both out.
const DialogTemplate kMainTemplate{u"Tirvane2", 0, kMainItems};

// COLORREF values are laid out as 0x00BBGGRR. Each of these three has equal bytes, so all are
// greys, and the lightest one is the background used by the dialog, the strip and the list.
constexpr COLORREF kBackgroundColour = 0xF0F0F0;
constexpr COLORREF kStatusTextColour = 0x646464;
constexpr COLORREF kListTextColour = 0x4B4B4B;
// This is the share of the client height that OnSize gives the status strip. With a client 600
// pixels high, the strip gets 600 * 17 / 100 = 102 pixels and the list the remaining 498.
constexpr int kStatusLinePercent = 17;

// Catalogue texts.
constexpr DWORD kCaptionText = 1;
constexpr DWORD kStatusStartText = 3;
constexpr DWORD kEngineNotStartedText = 66;
constexpr DWORD kExitQuestionText = 75;
constexpr DWORD kExitCaptionText = 76;
constexpr DWORD kBluetoothOnText = 298;   // "Turn Bluetooth on"
constexpr DWORD kBluetoothOffText = 299;  // "Turn Bluetooth off"
constexpr DWORD kLookaroundWasOnText = 342;
constexpr DWORD kLookaroundWasOffText = 343;

// These are the menu-bar items that OnInitMenuPopup relabels, enables or disables; each is also a
// case of DispatchCommand.
constexpr UINT kBluetoothCommand = 32933;
constexpr UINT kSendLocationCommand = 33000;
constexpr UINT kSavePoiCommand = 32970;
constexpr UINT kManualWaypointCommand = 32999;
// Delay before the screen is refreshed with feedback after look-around is toggled.
constexpr UINT kLookaroundRefreshMs = 3000;

// One line of the debug output for a command that cannot run, and why.
void CannotRun(const char* name, const char* why) {
  // The line goes only to the debugger output, never to speech, for example "...:
  // ShowAutomaticEventsDialog: no event table".
  const std::string line = std::string("Tirvane: ") + name + ": " + why;
  OutputDebugStringW(platform::Utf8ToUtf16(line).c_str());
}

bool IsBluetoothOn() {
  DWORD mode = BTH_POWER_OFF;
  // A failed mode query counts as off. Only the connectable and discoverable modes count as on, so
  // every other mode reads as off.
  if (BthGetMode(&mode) != ERROR_SUCCESS) return false;
  return mode == BTH_CONNECTABLE || mode == BTH_DISCOVERABLE;
}

// The other stack keeps its own settings there; without them the radio is
// the system's own, which BthGetMode and BthSetMode drive.
bool IsSystemBluetoothStack() {
  // The stack is decided only by whether the StackMode program value exists; its content is never
  // read.
  return !shell::ProgramValueExists(shell::values::kStackMode);
}

// The screens `make` makes, with the dialogs of the main window behind
// their rows: screen 0's receiver row opens the receiver's port dialog.
// "timer 7", "command 32818", "key action 12": where an engine error ended.
std::string Edge(const char* what, unsigned number) { return std::string(what) + " " + std::to_string(number); }

}  // namespace

CMainDialog::CMainDialog(Parts parts)
    : m_catalog(parts.catalog),
      m_history(parts.history),
      m_pEvents(parts.events),
      m_pSpeechServer(parts.speechServer),
      m_session(parts.catalog, *this),
      m_busy(FALSE, &parts.catalog),
      m_popupContext(parts.catalog, m_session),
      m_eventUi(m_eventHost, parts.catalog),
      m_screens(*this, WithStatusScreenDialogs(std::move(parts.screens))) {
  // OnInitMenuPopup writes 0 to HasKeyboard, and kTimerRestoreKeyboard later writes back the value
  // read here. Any change made to that value after construction is therefore overwritten after the
  // next popup.
  m_dwSavedKeyboard = shell::ReadProgramDword(shell::values::kHasKeyboard);
  // The template must be registered before DoModal or Create ask for kMainDialogTemplate.
  platform::ui::RegisterDialogTemplate(nullptr, kMainDialogTemplate, kMainTemplate);
}

CMainDialog::~CMainDialog() {
  // The screens are cleared first, while the window and list they fill still exist. The window is
  // destroyed only if WM_DESTROY has not already cleared m_hWnd, and the GDI objects are deleted
  // last.
  m_screens.Clear();
  if (m_hWnd != nullptr && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  if (m_hBrush != nullptr) DeleteObject(m_hBrush);
  if (m_hListFont != nullptr) DeleteObject(m_hListFont);
}

INT_PTR CMainDialog::DoModal(HWND parent) {
  // this is passed as the init parameter and reaches DialogProc with WM_INITDIALOG, where it is
  // stored. DoModal returns only when the dialog ends, whereas Create returns the window at once.
  return DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kMainDialogTemplate), parent, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

HWND CMainDialog::Create(HWND parent) {
  return CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMainDialogTemplate), parent, DialogProc,
                            reinterpret_cast<LPARAM>(this));
}

void CMainDialog::SetEventSink(IUnknown* sink) {
  // The AddRef gives the holder a count of its own, taken before reset. Passing null simply clears
  // the held sink.
  if (sink != nullptr) sink->AddRef();
  m_sink.reset(sink);
}

// ---- the window --------------------------------------------------------------------------

INT_PTR CMainDialog::DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR filtered = 0;
  // The filter sees every message first, including those sent before WM_INITDIALOG, and a message
  // it takes never reaches the dialog.
  if (shell::DialogMessageFilter(hDlg, message, wParam, lParam, &filtered)) return filtered;
  if (message == WM_INITDIALOG) {
    // The pointer stored here is how all later messages, and PassThroughProc, find the dialog.
    // Messages that arrive before it is stored find null and return FALSE.
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    reinterpret_cast<CMainDialog*>(lParam)->m_hWnd = hDlg;
  }
  auto* self = reinterpret_cast<CMainDialog*>(GetWindowLongPtrW(hDlg, DWLP_USER));
  if (self == nullptr) return FALSE;
  if (message == WM_DESTROY) {
    // Clearing the handle turns StartTimer, StopTimer and OnSize into no-ops and keeps the
    // destructor from destroying the window a second time.
    self->m_hWnd = nullptr;
    return FALSE;
  }
  bool handled = false;
  INT_PTR result = FALSE;
  // An engine error in a handler ends only that message and is logged under an edge such as
  // "message 275" for WM_TIMER. result stays FALSE because the assignment never completes, so the
  // message returns FALSE.
  shell::RunEngineGuarded(Edge("message", message).c_str(),
                          [&] { result = self->OnMessage(message, wParam, lParam, handled); });
  return handled ? result : FALSE;
}

INT_PTR CMainDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
  // handled starts true. Only WM_KEYDOWN and messages that no case takes set it back to false, and
  // for those DialogProc returns FALSE so default processing goes on.
  handled = true;
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_KEYDOWN:
      // The key mapper sees the key-down too, but the action is taken only from the key-up in
      // OnKeyUp.
      m_keyMapper.MapKey(m_hWnd, message, wParam, lParam);
      handled = false;
      return FALSE;
    case WM_KEYUP:
      return OnKeyUp(wParam, lParam);
    case WM_TIMER:
      OnTimer(static_cast<UINT>(wParam));
      return TRUE;
    case WM_SIZE:
      OnSize();
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      // Static controls, such as the status strip, get grey text on the background brush.
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, kStatusTextColour);
      SetBkColor(dc, kBackgroundColour);
      return reinterpret_cast<INT_PTR>(m_hBrush);
    }
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(m_hBrush);
    case WM_COMMAND:
      return OnCommand(LOWORD(wParam));
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
      return TRUE;
    case WM_EXITMENULOOP:
      OnExitMenuLoop();
      return TRUE;
    case WM_CLOSE:
      // Closing the dialog ends the message loop without the question that Exit asks.
      PostQuitMessage(0);
      return TRUE;
    default:
      // The automatic-event message number is not a constant expression, so it cannot be a case
      // label and is checked here instead.
      if (message == shell::kAutoEventMessage) return m_eventUi.OnAutoEventMessage(m_hWnd, message, wParam, lParam);
      handled = false;
      return FALSE;
  }
}

LRESULT CMainDialog::PassThroughProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CMainDialog*>(GetWindowLongPtrW(hWnd, DWLP_USER));
  // Default processing stands in until the dialog pointer is stored, or when no previous procedure
  // was saved.
  if (self == nullptr || self->m_pPrevProc == nullptr) return DefWindowProcW(hWnd, message, wParam, lParam);
  return CallWindowProcW(self->m_pPrevProc, hWnd, message, wParam, lParam);
}

// Runs once, from WM_INITDIALOG. The steps create the list, strip and brush before OnSize lays
// them out, and before the pass-through procedure replaces the dialog's window procedure.
BOOL CMainDialog::OnInitDialog() {
  // 1. The icons.
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
  if (icon != nullptr) {
    SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  }
  // 2. The menu bar, and the window over the screen above it.
  HWND bar = shell::CreateMainMenuBar(m_catalog, m_hWnd);
  int barHeight = 0;
  if (bar != nullptr) {
    RECT barRect{};
    GetWindowRect(bar, &barRect);
    barHeight = barRect.bottom - barRect.top;
  }
  // The window is placed at the top left and is as tall as the screen minus the menu bar's height;
  // with no bar it covers the whole screen.
  MoveWindow(m_hWnd, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - barHeight, FALSE);
  // 3. The caption.
  SetWindowTextW(m_hWnd, m_catalog.GetText(kCaptionText).c_str());
  // 4. The main list, for the screen reader and the screens.
  m_hList = GetDlgItem(m_hWnd, kMainListId);
  SetPropW(m_hList, u"OLVSilentWindow", reinterpret_cast<HANDLE>(1));
  SetPropW(m_hList, u"OLV_AT_LEAST_PUNCTUATION_MODE", reinterpret_cast<HANDLE>(2));
  shell::SubclassMainList(m_hList, m_screens.MainListHandler());
  // 5. The status line: a title strip in the screen's colour.
  const std::u16string status = m_catalog.GetText(kStatusStartText);
  shell::RegisterTitleStripClass();
  m_hStatus = CreateWindowExW(0, shell::kTitleStripClass, status.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, m_hWnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusLineId)), nullptr, nullptr);
  // The colour is stored in m_statusColour as well as sent to the strip.
  SetStatusLineColour(kTitleColourStandard);
  // 6. The background.
  m_hBrush = CreateSolidBrush(kBackgroundColour);
  // 7. The list's one column.
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  column.pszText = const_cast<LPWSTR>(u"");
  // This first width is the width of the empty string plus 15 pixels; OnSize replaces it with the
  // client width minus the width of a scroll bar.
  column.cx = static_cast<int>(SendMessageW(m_hList, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(u""))) + 15;
  SendMessageW(m_hList, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  // 8. The list's font and colours.
  LOGFONTW font{};
  HGDIOBJ current = reinterpret_cast<HGDIOBJ>(SendMessageW(m_hList, WM_GETFONT, 0, 0));
  // When the list has no font of its own, the semibold copy is made from the system font. If
  // neither font can be read, the list keeps its font and m_hListFont stays null.
  if (current == nullptr) current = GetStockObject(SYSTEM_FONT);
  if (current != nullptr && GetObjectW(current, sizeof font, &font) != 0) {
    font.lfWeight = FW_SEMIBOLD;
    // The dialog owns m_hListFont and deletes it in the destructor, after the window is gone.
    m_hListFont = CreateFontIndirectW(&font);
    if (m_hListFont != nullptr) SendMessageW(m_hList, WM_SETFONT, reinterpret_cast<WPARAM>(m_hListFont), TRUE);
  }
  SendMessageW(m_hList, LVM_SETTEXTCOLOR, 0, kListTextColour);
  SendMessageW(m_hList, LVM_SETBKCOLOR, 0, kBackgroundColour);
  SendMessageW(m_hList, LVM_SETTEXTBKCOLOR, 0, kBackgroundColour);
  // Full-row selection is passed as both mask and value, so no other extended style changes.
  SendMessageW(m_hList, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  // 9. The layout, then the pass-through procedure under the subclass mutex
  // the screen reader takes too.
  OnSize();
  {
    // The lock is held only while the window procedure is swapped. The old procedure is kept so
    // that PassThroughProc can forward every message to it.
    shell::SubclassLock lock;
    m_pPrevProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CMainDialog::PassThroughProc)));
  }
  // 10. The first screen comes with timer 2.
  StartTimer(kTimerFirstScreen, kFirstScreenDelayMs);
  SetForegroundWindow(m_hWnd);
  return TRUE;
}

void CMainDialog::OnSize() {
  if (m_hWnd == nullptr) return;
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  // Integer division rounds down: a client 99 pixels high gives a strip of 99 * 17 / 100 = 16
  // pixels.
  const int statusHeight = height * kStatusLinePercent / 100;
  if (m_hStatus != nullptr) MoveWindow(m_hStatus, 0, 0, width, statusHeight, TRUE);
  if (m_hList != nullptr) {
    MoveWindow(m_hList, 0, statusHeight, width, height - statusHeight, TRUE);
    // The column width leaves room for a vertical scroll bar, so the rows fit beside it when the
    // list scrolls.
    SendMessageW(m_hList, LVM_SETCOLUMNWIDTH, 0, width - GetSystemMetrics(SM_CXVSCROLL));
  }
}

void CMainDialog::SetStatusLineColour(COLORREF colour) {
  m_statusColour = colour;
  shell::SetTitleStripColour(m_hStatus, colour);
}

void CMainDialog::StartTimer(UINT id, UINT milliseconds) {
  // Without a window the request is dropped, not queued. Starting an id that is already running
  // restarts its delay, because SetTimer replaces the timer with the same window and id.
  if (m_hWnd != nullptr) SetTimer(m_hWnd, id, milliseconds, nullptr);
}

void CMainDialog::StopTimer(UINT id) {
  if (m_hWnd != nullptr) KillTimer(m_hWnd, id);
}

void CMainDialog::RebuildMenuBar() { shell::CreateMainMenuBar(m_catalog, m_hWnd); }

void CMainDialog::Speak(const std::u16string& text) {
  // Empty text is never sent to speech, so callers may pass texts that can be empty.
  if (!text.empty()) shell::SpeakText(text.c_str());
}

void CMainDialog::SpeakIfAny(const std::u16string& text) { Speak(text); }

void CMainDialog::SpeakDelayed(const std::u16string& text, UINT milliseconds) {
  // Only one delayed text is kept: a second call before the timer fires replaces the first text
  // and restarts the delay.
  m_pDelayedText = std::make_unique<std::u16string>(text);
  StartTimer(kTimerSpeakDelayed, milliseconds);
}

bool CMainDialog::AskYesNo(const std::u16string& text, const std::u16string& title) {
  return MessageBoxW(m_hWnd, text.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void CMainDialog::ShowInformation(const std::u16string& text, const std::u16string& title) {
  MessageBoxW(m_hWnd, text.c_str(), title.c_str(), MB_OK | MB_ICONINFORMATION);
}

// ---- commands ---------------------------------------------------------------------------

BOOL CMainDialog::OnCommand(UINT id) {
  // The current screen sees each command first. When the screen takes it, the dialog does nothing
  // more, not even stop the reannounce timer.
  CScreen* current = m_screens.GetCurrentScreen();
  BOOL taken = FALSE;
  if (current != nullptr) {
    shell::RunEngineGuarded(Edge("screen command", id).c_str(), [&] { taken = current->OnCommand(id); });
    if (taken) return TRUE;
  }
  // Any command the screen did not take cancels a pending reannouncement; many of the handlers
  // below start it again.
  StopTimer(kTimerReannounce);
  // Ids outside the main range are left to default processing.
  if (id < kFirstMainCommand || id > kLastMainCommand) return FALSE;
  BOOL handled = FALSE;
  // Only a listed id runs a handler, so one that failed halfway was listed.
  if (!shell::RunEngineGuarded(Edge("command", id).c_str(), [&] { handled = DispatchCommand(id); })) handled = TRUE;
  return handled;
}

// Many commands only start a one-shot timer with kCommandTimerMs, and OnTimer does the work later.
// For example, 32954 starts kTimerRouteFiles, whose handler shows screen 10. Ids that no case
// lists return FALSE.
BOOL CMainDialog::DispatchCommand(UINT id) {
  switch (id) {
    case 32802:
      ShowPreviousScreen();
      StartTimer(kTimerReannounce, kCommandTimerMs);
      return TRUE;
    case 32815: Exit(); return TRUE;
    case 32818: OpenPopup(g_RouteFunctionsMenu); return TRUE;
    case 32819: StartTimer(shell::kTimerWaypointList, kCommandTimerMs); return TRUE;
    case 32820: ShowAutomaticEventsDialog(); return TRUE;
    case 32821: OpenPopup(g_SearchFunctionsMenu); return TRUE;
    case 32822: OpenPopup(g_ModesMenu); return TRUE;
    case 32823: OpenConfiguration(); return TRUE;
    case 32824:
      ShowScreenAnnounced(kAnnouncementHistoryScreen);
      StartTimer(kTimerReannounce, kCommandTimerMs);
      return TRUE;
    case 32825: OpenPopup(g_UserFavoritesMenu); return TRUE;
    case 32828:
      m_bAnnounceMainScreen = true;
      StartTimer(kTimerMainScreen, kCommandTimerMs);
      return TRUE;
    case 32829: StartTimer(kTimerRefreshWithFeedback, kCommandTimerMs); return TRUE;
    case 32830: ReconnectGPSReceiver(); return TRUE;
    case 32831: ShowAboutDialog(); return TRUE;
    case 32832: shell::ShowTodayScreen(); return TRUE;
    case 32834: StartTimer(kTimerPreviousScreen, kCommandTimerMs); return TRUE;
    case 32847: SetDestinationByAddress(true); return TRUE;
    case 32853: SetDestinationByAddress(false); return TRUE;
    case 32848: SetVirtualPositionByAddress(true); return TRUE;
    case 32854: SetVirtualPositionByAddress(false); return TRUE;
    case 32849: ShowLocationScreenByAddress(true); return TRUE;
    case 32855: ShowLocationScreenByAddress(false); return TRUE;
    case 32858: OpenPopup(g_RouteToDestinationMenu); return TRUE;
    case 32859: OpenPopup(g_NewDestinationMenu); return TRUE;
    case 32864: OpenPopup(g_RouteStartMenu); return TRUE;
    case 32869: OpenRouteFile(); return TRUE;
    case 32870: SaveRoute(); return TRUE;
    case 32873: ReverseRoute(); return TRUE;
    case 32874: OnRecalculateRoute(); return TRUE;
    case 32875: ToggleAutomaticRecalculation(); return TRUE;
    case 32876: ToggleWaypointMode(); return TRUE;
    case 32879: CloseRoute(); return TRUE;
    case 32880: ShowGpsSettingsDialog(); return TRUE;
    case 32881: ShowGpsPortDialog(); return TRUE;
    case 32882: ShowPreferencesDialog(); return TRUE;
    case 32883: ChooseDefaultMap(); return TRUE;
    case 32884: ChooseDefaultCity(); return TRUE;
    // Shows screen 6 with argument 5; key action 26 does the same.
    case 32885: ShowScreenAnnounced(6, 5); return TRUE;
    case 32886: StartTimer(kTimerSearchSettings, kCommandTimerMs); return TRUE;
    case 32887: ShowRouteWaypointsScreen(); return TRUE;
    case 32888: ShowRouteToDestinationMenu(); return TRUE;
    case 32891: ToggleGPSAndVirtualMode(); return TRUE;
    case 32901: SetDestinationAtSelection(); return TRUE;
    case 32903: SetVirtualPositionAtSelection(); return TRUE;
    case 32912:
    case 32913:
      // The two ids differ only in the route type they pass: 1 for 32912 and 2 for 32913.
      m_session.CreateRoute(id == 32912 ? static_cast<RouteType>(1) : static_cast<RouteType>(2));
      StartTimer(kTimerReannounce, kCommandTimerMs);
      return TRUE;
    case 32914:
      // The reannounce timer is started before guidance, so it runs even if
      // StartDestinationGuidance throws.
      StartTimer(kTimerReannounce, kCommandTimerMs);
      StartDestinationGuidance();
      return TRUE;
    case 32915: StartTimer(kTimerReannounce, kCommandTimerMs); return TRUE;
    case 32916: OpenPopup(g_CurrentPositionMenu); return TRUE;
    case 32919: ToggleSequentialRouteFollowing(); return TRUE;
    case 32933: ToggleBluetooth(); return TRUE;
    case 32934: CallPointOfInterest(); return TRUE;
    case 32935: ToggleLookAroundAnnouncements(); return TRUE;
    case 32937: VirtualStepForward(); return TRUE;
    case 32938: VirtualStepBack(); return TRUE;
    case 32939: VirtualTurnLeft(); return TRUE;
    case 32940: VirtualTurnRight(); return TRUE;
    case 32941: OpenPopup(g_VirtuallyExploreMenu); return TRUE;
    case 32942: OpenPopup(g_UserLocationsMenu); return TRUE;
    case 32943: OpenPopup(g_CoordinatesMenu); return TRUE;
    case 32949: ClearDefaultMapAndCity(); return TRUE;
    case 32950: StartTimer(kTimerUserPoints, kCommandTimerMs); return TRUE;
    case 32952: SelectUserPOI(); return TRUE;
    case 32953: DeleteUserPOI(); return TRUE;
    case 32954: StartTimer(kTimerRouteFiles, kCommandTimerMs); return TRUE;
    case 32955: RenameRouteFile(); return TRUE;
    case 32956: DeleteRouteFile(); return TRUE;
    case 32957: SetDestinationByCoordinates(); return TRUE;
    case 32958: SetVirtualPositionByCoordinates(); return TRUE;
    case 32959: ShowLocationScreenByCoordinates(); return TRUE;
    case 32960: ChooseLookAroundPOICategory(); return TRUE;
    case 32961: ClearLastDestination(); return TRUE;
    case 32962: ShowRecalculationPreferencesDialog(); return TRUE;
    case 32970: SavePointOfInterestChanges(); return TRUE;
    case 32975:
    case 32976:
    case 32977:
    case 32978:
    case 32979: PointOfInterestAction(id); return TRUE;
    case 32980: ToggleCityStreetSearchMode(); return TRUE;
    case 32981: StartStopTraceRecording(); return TRUE;
    case 32982: RenameTraceFile(); return TRUE;
    case 32983: DeleteTraceFile(); return TRUE;
    case 32984: ReplayTraceFile(); return TRUE;
    case 32985: StartTimer(kTimerTraceFiles, kCommandTimerMs); return TRUE;
    case 32986: PauseResumeGPSReplay(); return TRUE;
    case 32987: StopGPSReplay(); return TRUE;
    case 32988: OpenPopup(g_RecordingMenu); return TRUE;
    case 32989: CreateRouteFromTrace(); return TRUE;
    case 32990:
    // The address popup opens in search mode 0 for 32990 and mode 1 for 32991. 32992 and 32993 set
    // the same two modes but go straight to the destination search.
    case 32991: PopupAddress(id == 32990 ? 0 : 1); return TRUE;
    case 32992:
    case 32993:
      m_dwAddressSearchMode = id == 32992 ? 0 : 1;
      SetDestinationByAddress(true);
      return TRUE;
    case 32994: OpenPopup(g_NewRouteMenu); return TRUE;
    case 32995: NewEmptyRoute(); return TRUE;
    case 32996: AddManualWaypointByAddress(false); return TRUE;
    case 32997: AddManualWaypointByAddress(true); return TRUE;
    case 32998: AddManualWaypointByCoordinates(); return TRUE;
    case 32999: AddManualWaypointAtSelection(); return TRUE;
    case 33000: SendMyLocationBySMS(); return TRUE;
    default: return FALSE;
  }
}

void CMainDialog::PopupAddress(DWORD mode) {
  // The mode is stored before the popup opens, so the commands chosen from the popup find it
  // already set.
  m_dwAddressSearchMode = mode;
  OpenPopup(g_AddressMenu);
}

BOOL CMainDialog::OpenPopup(MenuItemRecord* table) { return screens::ShowPopupMenu(m_popupContext, table, m_hWnd); }

// Listener menus map onto the same popups as the commands; kEnterAddress opens the address popup
// in mode 0, as key action 23 does.
void CMainDialog::ShowPopupMenu(shell::ListenerMenu menu) {
  switch (menu) {
    case shell::ListenerMenu::kEnterAddress: PopupAddress(0); break;
    case shell::ListenerMenu::kCurrentPositionAs: OpenPopup(g_CurrentPositionMenu); break;
    case shell::ListenerMenu::kModes: OpenPopup(g_ModesMenu); break;
    case shell::ListenerMenu::kUserFavorites: OpenPopup(g_UserFavoritesMenu); break;
  }
}

// ---- keys ---------------------------------------------------------------------------------

BOOL CMainDialog::OnKeyUp(WPARAM key, LPARAM lParam) {
  // Every key-up turns destination guidance off, even a key that maps to no action. Action 21, or
  // action 27 with a valid destination, turns it on again.
  m_bDestinationAnnouncements = false;
  const DWORD action = m_keyMapper.MapKey(m_hWnd, WM_KEYUP, key, lParam);
  BOOL handled = FALSE;
  // Only actions 1 to 29 are handled; any other value leaves the key to default processing.
  if (action < 1 || action > 29) return FALSE;
  // A mapped key counts as handled even when its action failed with an engine error.
  shell::RunEngineGuarded(Edge("key action", action).c_str(), [&] { handled = DoKeyAction(action); });
  return TRUE;
}

// Key actions reuse the command handlers. Action 8 runs ShowPreviousScreen as command 32802 does,
// but without the reannounce timer, and actions 25 and 28 match commands 32830 and 32874.
BOOL CMainDialog::DoKeyAction(DWORD action) {
  switch (action) {
    case 1: VirtualStepForward(); return TRUE;
    case 2: VirtualTurnLeft(); return TRUE;
    case 3: VirtualTurnRight(); return TRUE;
    case 4: VirtualStepBack(); return TRUE;
    case 5: ToggleGPSMode(); return TRUE;
    case 6: SpeakIfAny(m_session.RouteExploreForward()); return TRUE;
    case 7: SpeakIfAny(m_session.RouteExploreBackward()); return TRUE;
    case 8: ShowPreviousScreen(); return TRUE;
    case 9: ReviewSelectedItem(); return TRUE;
    case 10: RepeatLastAnnouncement(); return TRUE;
    case 11: ShowScreenAnnounced(kAnnouncementHistoryScreen); return TRUE;
    case 12:
      // Speech is cut before the main status screen is shown and announced.
      shell::StopSpeech();
      ShowScreenAnnounced(kMainStatusScreen);
      return TRUE;
    case 13: m_screens.RefreshScreen(TRUE); return TRUE;
    case 14: StartTimer(shell::kTimerWaypointList, kCommandTimerMs); return TRUE;
    case 15: OpenPopup(g_CurrentPositionMenu); return TRUE;
    case 16: AnnounceCurrentPosition(); return TRUE;
    case 17: ShowScreenAnnounced(kWhereAmIScreen); return TRUE;
    case 18: AnnounceNearestPOI(); return TRUE;
    case 19: AnnounceNearestIntersection(); return TRUE;
    case 20: ShowScreenAnnounced(kIntersectionDetailsScreen); return TRUE;
    case 21:
      m_bDestinationAnnouncements = true;
      AnnounceRouteInfo();
      return TRUE;
    case 22: AnnounceNextTurn(); return TRUE;
    case 23: PopupAddress(0); return TRUE;
    case 24: AnnounceGPSStatus(); return TRUE;
    case 25: ReconnectGPSReceiver(); return TRUE;
    case 26: ShowScreenAnnounced(6, 5); return TRUE;
    case 27: AnnounceDistanceAndHeadingToDestination(); return TRUE;
    case 28: OnRecalculateRoute(); return TRUE;
    case 29: ToggleLookAroundAnnouncements(); return TRUE;
    default: return FALSE;
  }
}

// ---- timers -------------------------------------------------------------------------------

void CMainDialog::OnTimer(UINT id) {
  // Every timer except the screen refresh and destination guidance is one-shot and is killed as it
  // fires. Those two keep repeating until they are stopped, as OnInitMenuPopup does with the
  // refresh.
  if (id != kTimerScreenRefresh && id != kTimerDestinationGuidance) StopTimer(id);
  const std::string edge = Edge("timer", id);
  switch (id) {
    case kTimerScreenRefresh:
      shell::RunEngineGuarded(edge.c_str(), [&] { m_screens.RefreshScreen(FALSE); });
      break;
    case kTimerFirstScreen:
      // The screen first; the sink is registered even when the screen's
      // fill failed, so that the events still reach the user.
      shell::RunEngineGuarded(edge.c_str(), [&] { ShowScreenAnnounced(kMainStatusScreen); });
      shell::RunEngineGuarded(edge.c_str(), [&] {
        if (m_sink != nullptr) m_session.RegisterEventSink(m_sink.get());
      });
      // What went wrong as the engine started is said once the screen stands.
      Speak(m_session.TakeStartProblem());
      break;
    case kTimerRestoreKeyboard:
      // Writes back the value saved at construction, undoing the 0 that was written when a popup
      // opened.
      shell::WriteProgramDword(shell::values::kHasKeyboard, m_dwSavedKeyboard);
      break;
    case kTimerDestinationGuidance:
      shell::RunEngineGuarded(edge.c_str(), [&] { AnnounceDestinationGuidance(); });
      break;
    case kTimerPreviousScreen:
      shell::RunEngineGuarded(edge.c_str(), [&] { ShowPreviousScreen(); });
      break;
    case kTimerMainScreen: {
      // The flag is read and then set back to true, so a false set before the timer fires silences
      // only this one showing.
      const BOOL announce = m_bAnnounceMainScreen ? TRUE : FALSE;
      m_bAnnounceMainScreen = true;
      shell::RunEngineGuarded(edge.c_str(), [&] { m_screens.ShowScreen(kMainStatusScreen, 0, announce, 1); });
      break;
    }
    case kTimerRefreshWithFeedback:
      shell::RunEngineGuarded(edge.c_str(), [&] { m_screens.RefreshScreen(TRUE); });
      break;
    case kTimerWhereAmI:
      shell::RunEngineGuarded(edge.c_str(), [&] { ShowScreenAnnounced(kWhereAmIScreen); });
      break;
    case shell::kTimerWaypointList:
      shell::RunEngineGuarded(edge.c_str(), [&] { ShowScreenAnnounced(kWaypointListScreen); });
      break;
    case kTimerSpeakDelayed: {
      // Taking the text leaves the member empty, so a later firing with no new SpeakDelayed only
      // stops speech and says nothing.
      std::unique_ptr<std::u16string> text = std::move(m_pDelayedText);
      shell::StopSpeech();
      if (text != nullptr) Speak(*text);
      break;
    }
    case kTimerRouteFiles:
      shell::RunEngineGuarded(edge.c_str(), [&] { ShowScreenAnnounced(10); });
      break;
    case kTimerUserPoints:
      shell::RunEngineGuarded(edge.c_str(), [&] { ShowScreenAnnounced(9); });
      break;
    case kTimerReannounce:
      shell::StopSpeech();
      shell::RunEngineGuarded(edge.c_str(), [&] {
        // Only the selected row is announced, passed as a one-row list ended by -1. With no
        // selection, speech is stopped and nothing is said.
        if (CScreen* screen = m_screens.GetCurrentScreen()) {
          const int row = static_cast<int>(
              SendMessageW(m_hList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
          if (row >= 0) {
            const int rows[] = {row, -1};
            screen->Announce(rows, FALSE);
          }
        }
      });
      break;
    case kTimerSearchSettings:
      shell::RunEngineGuarded(edge.c_str(), [&] { ShowScreenAnnounced(11); });
      break;
    case kTimerTraceFiles:
      shell::RunEngineGuarded(edge.c_str(), [&] { ShowScreenAnnounced(12); });
      break;
    case kTimerReplayStarted:
      shell::RunEngineGuarded(edge.c_str(), [&] {
        // After a replay starts, the current mode is set to mode 0 before the main status screen
        // is shown.
        m_session.SetCurrentMode(static_cast<Mode>(0));
        ShowScreenAnnounced(kMainStatusScreen);
      });
      break;
    case shell::kTimerDestinationMenu:
      shell::RunEngineGuarded(edge.c_str(), [&] { OpenPopup(g_DestinationSetMenu); });
      break;
    default:
      break;
  }
}

// ---- menus --------------------------------------------------------------------------------

void CMainDialog::OnInitMenuPopup(HMENU /*menu*/) {
  // Timers that would refresh or speak are stopped while a popup is open; OnExitMenuLoop starts
  // the refresh and reannounce timers again.
  StopTimer(kTimerScreenRefresh);
  StopTimer(kTimerReannounce);
  StopTimer(kTimerSpeakDelayed);
  // The Bluetooth item: the system's own stack switches the radio; with the
  // other stack the item cannot act.
  if (IsSystemBluetoothStack()) {
    shell::MenuBarSetItemText(m_hWnd, kBluetoothCommand,
                              m_catalog.GetText(IsBluetoothOn() ? kBluetoothOffText : kBluetoothOnText).c_str());
    shell::MenuBarEnableItem(m_hWnd, kBluetoothCommand, TRUE);
  } else {
    shell::MenuBarSetItemText(m_hWnd, kBluetoothCommand, m_catalog.GetText(kBluetoothOnText).c_str());
    shell::MenuBarEnableItem(m_hWnd, kBluetoothCommand, FALSE);
  }
  // Sending the location needs a fix; without an engine it cannot be sent.
  bool fix = false;
  // With no engine, or after an engine error, fix stays false and sending the location stays
  // disabled.
  shell::RunEngineGuarded("menu popup", [&] {
    IGPSCore* raw = m_session.GetCore();
    if (raw == nullptr) return;
    const shell::EngineRef<IGPSCore> core(raw);
    const shell::EngineRef<IGPSObject> gps = ENGINE_OBJECT(IGPSObject, IGPSCore, core, GPSGet);
    GPSQuality quality = GPSQualityNoGPS;
    if (gps != nullptr) ENGINE_CALL(IGPSObject, gps, GetFixQuality, &quality);
    // Any quality other than no receiver and no position counts as usable here.
    fix = quality != GPSQualityNoGPS && quality != GPSQualityNoFix;
  });
  shell::MenuBarEnableItem(m_hWnd, kSendLocationCommand, fix ? TRUE : FALSE);
  // The save and manual-waypoint items are set only on the POI details screen; on other screens
  // they keep whatever state they last had.
  if (GetCurrentScreenId() == kPOIDetailsScreen) {
    const auto* details = dynamic_cast<const CPOIDetailsScreen*>(m_screens.GetCurrentScreen());
    shell::MenuBarEnableItem(m_hWnd, kSavePoiCommand, details != nullptr && details->HasUnsavedChanges());
    shell::MenuBarEnableItem(m_hWnd, kManualWaypointCommand, m_session.IsRouteOpen());
  }
  // HasKeyboard is 0 while the popup is up and is restored by kTimerRestoreKeyboard after
  // kCommandTimerMs.
  shell::WriteProgramDword(shell::values::kHasKeyboard, 0);
  StartTimer(kTimerRestoreKeyboard, kCommandTimerMs);
}

void CMainDialog::OnExitMenuLoop() {
  // The current screen restarts its refresh timer, which OnInitMenuPopup stopped, and the tick
  // records when the popup closed.
  if (CScreen* screen = m_screens.GetCurrentScreen()) screen->StartRefreshTimer();
  shell::SetPopupClosedTick(GetTickCount());
  StartTimer(kTimerReannounce, kCommandTimerMs);
}

// ---- exit and dialogs ----------------------------------------------------------------------

void CMainDialog::Exit() {
  const std::u16string text = m_catalog.GetText(kExitQuestionText);
  const std::u16string caption = m_catalog.GetText(kExitCaptionText);
  if (MessageBoxW(m_hWnd, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Speech is switched off before the window is destroyed, and the quit message then ends the
  // message loop.
  shell::SetSpeechOff(TRUE);
  if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
  PostQuitMessage(0);
}

INT_PTR CMainDialog::RunWithLookaroundSuspended(const std::function<INT_PTR()>& dialog, bool setsLookaround) {
  // Look-around is off for the whole run of the dialog, and the earlier state is restored
  // afterwards, also when the dialog throws. Only a dialog flagged as setting look-around that
  // ends with IDOK keeps the state it chose.
  const bool previous = IsLookaroundEnabled();
  SetLookaroundEnabled(false);
  INT_PTR result = -1;
  try {
    result = dialog();
  } catch (...) {
    SetLookaroundEnabled(previous);
    throw;
  }
  if (!(setsLookaround && result == IDOK)) SetLookaroundEnabled(previous);
  return result;
}

// When the session has not started, text 66 is spoken and the caller opens nothing.
bool CMainDialog::EngineStarted() {
  if (m_session.GetState() == shell::CCoreSession::kStateStarted) return true;
  Speak(m_catalog.GetText(kEngineNotStartedText));
  return false;
}

void CMainDialog::ShowAutomaticEventsDialog() {
  // Without an event table the command only writes a debug line; nothing is spoken.
  if (m_pEvents == nullptr) {
    CannotRun("ShowAutomaticEventsDialog", "no event table");
    return;
  }
  RunWithLookaroundSuspended([&] {
    CAutomaticEventsDialog dialog(*m_pEvents, m_catalog, VibrationServices{});
    return dialog.DoModal(m_hWnd);
  });
}

// LVM_GETNEXTITEM with start -1 searches from the first row. The result is -1 when there is no
// list or no selected row.
int CMainDialog::SelectedRow() const {
  if (m_hList == nullptr) return -1;
  return static_cast<int>(SendMessageW(m_hList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

namespace {

// The row text is read into a 1024-character buffer, so at most 1023 characters come back,
// followed by the terminator.
std::u16string RowText(HWND list, int row) {
  char16_t text[1024] = {};
  LVITEMW item{};
  item.pszText = text;
  item.cchTextMax = 1024;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

}  // namespace

// Commands that act on the chosen row use this name, which drops the interactive-item marker. For
// example, if the marker were "> ", the row "> Home" would give "Home". No selection gives an
// empty name.
std::u16string CMainDialog::SelectedItemName() const {
  const int row = SelectedRow();
  if (row < 0) return {};
  std::u16string text = RowText(m_hList, row);
  const std::u16string_view marker = shell::GetInteractiveItemMarker();
  if (!marker.empty() && text.starts_with(marker)) text.erase(0, marker.size());
  return text;
}

void CMainDialog::ReviewSelectedItem() {
  const int row = SelectedRow();
  if (row < 0) return;
  // The text dialog shows the row's whole text, marker included.
  shell::ShowTextReviewDialog(RowText(m_hList, row).c_str(), m_hWnd);
}

// ---- announcements -----------------------------------------------------------------------------
//
// Each asks the engine and speaks catalogue texts filled with its answers;
// all but the repeated destination guidance first silence what is being
// said. An engine call that fails ends the announcement there (the edge
// that called it logs the call).

namespace {

// Catalogue texts of the announcements.
constexpr DWORD kYouAreAtText = 78;
constexpr DWORD kPositionUnknownText = 79;
constexpr DWORD kNearestPoiText = 80;
constexpr DWORD kNoPoiText = 81;
constexpr DWORD kNoIntersectionText = 83;
constexpr DWORD kPercentCompleteText = 84;
constexpr DWORD kArrivalText = 85;
constexpr DWORD kNoActiveRouteText = 86;
constexpr DWORD kNoWaypointText = 87;
constexpr DWORD kNextTurnText = 88;
constexpr DWORD kNoFurtherTurnText = 89;
constexpr DWORD kFixQualityFirstText = 90;  // 90..95 by quality, 96 any other
constexpr DWORD kFixQualityOtherText = 96;
constexpr DWORD kAccuracyText = 180;
constexpr DWORD kMetresText = 181;
constexpr DWORD kFeetText = 182;
constexpr DWORD kDestinationText = 183;
constexpr DWORD kMotionText = 185;
constexpr DWORD kKilometresPerHourText = 186;
constexpr DWORD kMilesPerHourText = 187;
constexpr DWORD kNextLeadText = 233;
constexpr DWORD kNoDestinationText = 320;
constexpr DWORD kGuidanceText = 321;
constexpr DWORD kWalkingRouteText = 346;
constexpr DWORD kDrivingRouteText = 347;
constexpr DWORD kRouteTypeText = 348;
constexpr DWORD kIntersectionText = 349;
constexpr DWORD kNearestLeadText = 350;
constexpr DWORD kNothingToRepeatText = 356;
constexpr DWORD kPedometerText = 519;
constexpr DWORD kVirtualModeSuffixText = 523;
constexpr DWORD kManualRouteText = 573;

// Below this speed (the receiver's, as a double) the user stands: the
// nearest intersection is told, else the next one ahead.
constexpr double kStandingSpeed = 0.5;

template <class T>
bool IsValidObject(T* object, const char* call, const IID& iid) {
  // A null object is invalid without any engine call; an IsValid that fails goes to EngineCheck
  // under the given call name.
  if (object == nullptr) return false;
  VARIANT_BOOL valid = VARIANT_FALSE;
  shell::EngineCheck(object->IsValid(&valid), call, iid);
  return valid != VARIANT_FALSE;
}
// The interface is stringized to name the call, so ENGINE_VALID(IPOIObject, poi) reports
// "IPOIObject::IsValid".
#define ENGINE_VALID(I, object) IsValidObject((object).get(), #I "::IsValid", IidOf<I>())

// "a, b" of the parts that are not empty.
std::u16string Joined(std::initializer_list<std::u16string> parts) {
  // {"", "north", "10 steps"} gives "north, 10 steps". When every part is empty the result is
  // empty, and Speak then skips it.
  std::u16string sentence;
  for (const std::u16string& part : parts) {
    if (part.empty()) continue;
    if (!sentence.empty()) sentence += u", ";
    sentence += part;
  }
  return sentence;
}

}  // namespace

// The position of `mode` and the receiver's speed, from which the arrival
// times are reckoned.
shell::EngineRef<ILocationObject> CMainDialog::PositionAndSpeed(Mode mode, SHORT& speed) {
  const shell::EngineRef<IGPSCore> core = Engine();
  const shell::EngineRef<IGPSObject> gps = ENGINE_OBJECT(IGPSObject, IGPSCore, core, GPSGet);
  // Without a receiver object the speed stays 0, so the arrival times are reckoned at speed 0.
  speed = 0;
  if (gps != nullptr) ENGINE_CALL(IGPSObject, gps, GetSpeed, &speed);
  return ENGINE_OBJECT(ILocationObject, IGPSCore, core, GetLocation, mode);
}

shell::EngineRef<IGPSCore> CMainDialog::Engine() {
  IGPSCore* raw = m_session.GetCore();
  // A missing engine is raised as an engine error, which ends the calling announcement at this
  // point and is logged at the RunEngineGuarded edge.
  if (raw == nullptr) throw shell::CEngineError("CCoreSession: no engine", E_POINTER, IidOf<IGPSCore>());
  return shell::EngineRef<IGPSCore>(raw);
}

std::u16string CMainDialog::DestinationName(ILocationObject* at) {
  std::u16string description;
  // A description saved in the program values wins over the engine's name for the location.
  // Without either, the name is empty.
  if (shell::ReadProgramString(shell::values::kLastDestinationDescription, description) &&
      !description.empty()) {
    return description;
  }
  if (at == nullptr) return {};
  return ENGINE_TEXT(ILocationObject, at, GetName);
}

void CMainDialog::AnnounceCurrentPosition() {
  shell::StopSpeech();
  // Two utterances follow: where the user is, then motion and pedometer. The first is spoken
  // before the engine is asked, so it is heard even if a later call fails.
  const std::u16string where = m_session.DescribeWhereAmI();
  Speak(where.empty() ? m_catalog.GetText(kPositionUnknownText) : m_catalog.Format(kYouAreAtText, {where}));

  const shell::EngineRef<IGPSCore> core = Engine();
  const Mode mode = m_session.GetCurrentMode();
  const shell::EngineRef<IGPSObject> gps = ENGINE_OBJECT(IGPSObject, IGPSCore, core, GPSGet);
  const shell::EngineRef<ISystemSettingsObject> settings =
      ENGINE_OBJECT(ISystemSettingsObject, IGPSCore, core, SystemGetSettings);
  GPSQuality quality = GPSQualityNoGPS;
  if (gps != nullptr) ENGINE_CALL(IGPSObject, gps, GetFixQuality, &quality);
  std::u16string motion;
  // With HasFix and settings, the motion text holds heading, speed with its unit and altitude with
  // its unit. Otherwise it holds only the receiver's compass heading, or nothing when there is no
  // receiver.
  if (shell::HasFix(quality) && settings != nullptr) {
    Units units = Metric;
    ENGINE_CALL(ISystemSettingsObject, settings, GetUnits, &units);
    LONG altitude = 0;
    ENGINE_CALL(IGPSObject, gps, GetAltitude, &altitude);
    SHORT speed = 0;
    ENGINE_CALL(IGPSObject, gps, GetSpeed, &speed);
    const std::u16string heading = ENGINE_TEXT(IGPSCore, core, GetHeading, mode, HeadingCompass);
    const bool metric = units == Metric;
    motion = m_catalog.Format(kMotionText, {heading, static_cast<int>(speed),
                                            m_catalog.GetText(metric ? kKilometresPerHourText : kMilesPerHourText),
                                            static_cast<long>(altitude),
                                            m_catalog.GetText(metric ? kMetresText : kFeetText)});
  } else if (gps != nullptr) {
    motion = ENGINE_TEXT(IGPSObject, gps, GetHeading, HeadingCompass);
  }
  const std::u16string walked = ENGINE_TEXT(IGPSCore, core, PedometerGet, mode);
  Speak(Joined({motion, m_catalog.Format(kPedometerText, {walked})}));
}

void CMainDialog::AnnounceNearestPOI() {
  shell::StopSpeech();
  const shell::EngineRef<IGPSCore> core = Engine();
  const Mode mode = m_session.GetCurrentMode();
  LONG found = 0;
  // The search replaces the engine's result list.
  ++m_poiSelection.searchesStarted;
  const shell::EngineRef<IPOIObject> poi = shell::ObjectFrom<IPOIObject>(
      [&](IPOIObject** out) { return core->POIsFindNearest(mode, out, &found); }, "IGPSCore::POIsFindNearest",
      IidOf<IGPSCore>());
  if (!ENGINE_VALID(IPOIObject, poi)) {
    Speak(m_catalog.GetText(kNoPoiText));
    return;
  }
  const shell::EngineRef<ILocationObject> at = ENGINE_OBJECT(ILocationObject, IPOIObject, poi, GetLocation);
  const std::u16string distance = m_session.GetDistanceAndHeading(at.get());
  const std::u16string name = ENGINE_TEXT(IPOIObject, poi, GetName);
  Speak(m_catalog.Format(kNearestPoiText, {name, distance}));
}

void CMainDialog::AnnounceNearestIntersection() {
  shell::StopSpeech();
  const shell::EngineRef<IGPSCore> core = Engine();
  const Mode mode = m_session.GetCurrentMode();
  const shell::EngineRef<IGPSObject> gps = ENGINE_OBJECT(IGPSObject, IGPSCore, core, GPSGet);
  double speed = 0.0;
  if (gps != nullptr) ENGINE_CALL(IGPSObject, gps, GetSpeedDouble, &speed);
  // At speed 0.3 the nearest intersection is told with lead text 350; at 2.0 the next one ahead is
  // told with text 233. With no receiver the speed stays 0, which counts as standing.
  const bool standing = speed < kStandingSpeed;
  const shell::EngineRef<IIntersectionObject> intersection =
      standing ? ENGINE_OBJECT(IIntersectionObject, IGPSCore, core, GetNearestIntersection, mode)
               : ENGINE_OBJECT(IIntersectionObject, IGPSCore, core, GetNextIntersectionAhead, mode);
  if (!ENGINE_VALID(IIntersectionObject, intersection)) {
    Speak(m_catalog.GetText(kNoIntersectionText));
    return;
  }
  const shell::EngineRef<ILocationObject> at =
      ENGINE_OBJECT(ILocationObject, IIntersectionObject, intersection, GetLocation);
  const std::u16string distance = m_session.GetDistanceAndHeading(at.get());
  const std::u16string streets = ENGINE_TEXT(IIntersectionObject, intersection, GetCrossStreets);
  Speak(m_catalog.Format(kIntersectionText,
                         {m_catalog.GetText(standing ? kNearestLeadText : kNextLeadText), streets, distance}));
}

void CMainDialog::AnnounceRouteInfo() {
  shell::StopSpeech();
  // The voice code for route information stands for the key that asks for
  // it: it lets the destination guidance speak again.
  if (shell::GetRepeatRouteInfo()) m_bDestinationAnnouncements = true;
  // With no active route, route information falls back to destination guidance while guidance is
  // active. That guidance still needs m_bDestinationAnnouncements; otherwise the user hears that
  // there is no route.
  const shell::EngineRef<IRouteObject> route = m_session.IsRouteActive() ? m_session.CurrentRoute() : nullptr;
  if (route == nullptr) {
    if (m_bGuidanceActive) {
      AnnounceDestinationGuidance();
    } else {
      Speak(m_catalog.GetText(kNoActiveRouteText));
    }
    return;
  }
  const Mode mode = m_session.GetCurrentMode();
  SHORT speed = 0;
  const shell::EngineRef<ILocationObject> here = PositionAndSpeed(mode, speed);
  SHORT percent = 0;
  ENGINE_CALL(IRouteObject, route, PercentComplete, here.get(), &percent);
  const shell::EngineRef<IWaypointObject> end = ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetRouteEnd);
  // The arrival time runs from here to the route's end at the receiver's speed.
  const std::u16string eta = ENGINE_TEXT(IRouteObject, route, GetETA, here.get(), end.get(), speed);
  const std::u16string toEnd = ENGINE_TEXT(IRouteObject, route, DistanceToEndOfRouteDescription, here.get());
  const std::u16string fromBeginning =
      ENGINE_TEXT(IRouteObject, route, DistanceToBeginningOfRouteDescription, here.get());
  const std::u16string total = ENGINE_TEXT(IRouteObject, route, TotalRouteDistanceDescription);
  const shell::EngineRef<IRouteConfigurationObject> configuration =
      ENGINE_OBJECT(IRouteConfigurationObject, IRouteObject, route, GetRouteConfiguration);
  RouteType type = RouteTypeUnknown;
  if (configuration != nullptr) ENGINE_CALL(IRouteConfigurationObject, configuration, GetRouteType, &type);
  // Pedestrian and vehicle routes have texts of their own. Any other type, including one left at
  // RouteTypeUnknown because there is no configuration, is told as manual.
  const DWORD typeName = type == RouteTypePedestrian ? kWalkingRouteText
                         : type == RouteTypeVehicle ? kDrivingRouteText
                                                       : kManualRouteText;
  // Six utterances follow in turn; any distance text that comes back empty is skipped by Speak.
  Speak(m_catalog.Format(kPercentCompleteText, {static_cast<int>(percent)}));
  Speak(m_catalog.Format(kArrivalText, {eta}));
  Speak(toEnd);
  Speak(fromBeginning);
  Speak(total);
  Speak(m_catalog.Format(kRouteTypeText, {m_catalog.GetText(typeName)}));
}

void CMainDialog::AnnounceCurrentRouteWaypoint() {
  shell::StopSpeech();
  // The session is asked for the next turn only while a route is active.
  const std::u16string description = m_session.IsRouteActive() ? m_session.DescribeNextTurn() : std::u16string();
  Speak(description.empty() ? m_catalog.GetText(kNoWaypointText) : description);
}

void CMainDialog::AnnounceNextTurn() {
  shell::StopSpeech();
  const shell::EngineRef<IRouteObject> route = m_session.IsRouteActive() ? m_session.CurrentRoute() : nullptr;
  if (route == nullptr) {
    Speak(m_catalog.GetText(kNoFurtherTurnText));
    return;
  }
  // Asked again soon after, the user steps on to the following turn; after
  // a pause the route's next turn is told again.
  const DWORD now = GetTickCount();
  shell::EngineRef<IWaypointObject> turn;
  // Within kNextTurnRepeatMs of the last answer, the scan starts after the index last told: with
  // index 4 told, waypoints 5 up to the count minus one are checked for the first turning point.
  // Unsigned tick subtraction keeps the gap right across wraparound.
  if (m_nLastTurnIndex >= 0 && now - m_dwLastTurnTick <= kNextTurnRepeatMs) {
    SHORT count = 0;
    ENGINE_CALL(IRouteObject, route, GetWaypointCount, &count);
    for (SHORT i = static_cast<SHORT>(m_nLastTurnIndex + 1); i < count; ++i) {
      shell::EngineRef<IWaypointObject> waypoint = ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetWaypoint, i);
      // Null waypoints are skipped. If no later turning point exists, turn stays null and the user
      // hears that there are no further turns.
      if (waypoint == nullptr) continue;
      VARIANT_BOOL turning = VARIANT_FALSE;
      ENGINE_CALL(IWaypointObject, waypoint, IsTurningPoint, &turning);
      if (turning != VARIANT_FALSE) {
        turn = std::move(waypoint);
        break;
      }
    }
  } else {
    turn = ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetNextTurn);
  }
  if (!ENGINE_VALID(IWaypointObject, turn)) {
    // Forgetting the index makes the next request start again from the route's next turn.
    m_nLastTurnIndex = -1;
    Speak(m_catalog.GetText(kNoFurtherTurnText));
    return;
  }
  const Mode mode = m_session.GetCurrentMode();
  SHORT speed = 0;
  const shell::EngineRef<ILocationObject> here = PositionAndSpeed(mode, speed);
  const std::u16string eta = ENGINE_TEXT(IRouteObject, route, GetETA, here.get(), turn.get(), speed);
  const shell::EngineRef<ILocationObject> at = ENGINE_OBJECT(ILocationObject, IWaypointObject, turn, GetLocation);
  const std::u16string distance = m_session.GetDistanceAndHeading(at.get());
  const std::u16string turning = ENGINE_TEXT(IWaypointObject, turn, GetTurningInfo, -1);
  const std::u16string name = ENGINE_TEXT(IWaypointObject, turn, GetWaypointName, mode);
  SHORT index = -1;
  ENGINE_CALL(IWaypointObject, turn, GetIndex, &index);
  // The index and tick are stored only after all engine calls have succeeded, so a failed
  // announcement does not move the user on to the following turn.
  m_nLastTurnIndex = index;
  m_dwLastTurnTick = now;
  Speak(m_catalog.Format(kNextTurnText, {name, turning, distance, eta}));
}

void CMainDialog::RepeatLastAnnouncement() {
  shell::StopSpeech();
  shell::CAnnouncementHistory::Position position;
  std::u16string text;
  // Only the newest history entry is repeated; position is filled by GetFirst but not used.
  Speak(m_history.GetFirst(position, text) ? text : m_catalog.GetText(kNothingToRepeatText));
}

void CMainDialog::AnnounceGPSStatus() {
  shell::StopSpeech();
  const shell::EngineRef<IGPSCore> core = Engine();
  const shell::EngineRef<ISystemSettingsObject> settings =
      ENGINE_OBJECT(ISystemSettingsObject, IGPSCore, core, SystemGetSettings);
  const shell::EngineRef<IGPSObject> gps = ENGINE_OBJECT(IGPSObject, IGPSCore, core, GPSGet);
  GPSQuality quality = GPSQualityNoGPS;
  if (gps != nullptr) ENGINE_CALL(IGPSObject, gps, GetFixQuality, &quality);
  // The text is kFixQualityFirstText plus the quality's value, so a quality with value 2 reads
  // text 92. Values outside the range read kFixQualityOtherText.
  const DWORD qualityText = quality >= GPSQualityNoGPS && quality <= GPSQualityEnhanced
                                ? kFixQualityFirstText + static_cast<DWORD>(quality)
                                : kFixQualityOtherText;
  std::u16string sentence = m_catalog.GetText(qualityText);
  if (shell::HasFix(quality) && gps != nullptr) {
    SHORT satellites = 0;
    ENGINE_CALL(IGPSObject, gps, GetNumberOfSatellites, &satellites);
    Units units = Metric;
    if (settings != nullptr) ENGINE_CALL(ISystemSettingsObject, settings, GetUnits, &units);
    SHORT accuracy = 0;
    ENGINE_CALL(IGPSObject, gps, GetEstimatedAccuracy, &accuracy);
    // Accuracy and satellite count are appended, after a space, only when HasFix holds.
    sentence += u" ";
    sentence += m_catalog.Format(kAccuracyText, {static_cast<int>(accuracy),
                                                 m_catalog.GetText(units == Metric ? kMetresText : kFeetText),
                                                 static_cast<int>(satellites)});
  }
  // The virtual-mode suffix is appended directly, with no space added.
  if (m_session.GetCurrentMode() == VirtualMode) sentence += m_catalog.GetText(kVirtualModeSuffixText);
  Speak(sentence);
}

void CMainDialog::AnnounceDistanceAndHeadingToDestination() {
  shell::StopSpeech();
  const shell::EngineRef<IGPSCore> core = Engine();
  const shell::EngineRef<IDestinationObject> destination =
      ENGINE_OBJECT(IDestinationObject, IGPSCore, core, DestinationGet);
  if (!ENGINE_VALID(IDestinationObject, destination)) {
    Speak(m_catalog.GetText(kNoDestinationText));
    return;
  }
  // Only a valid destination turns the guidance announcements on.
  m_bDestinationAnnouncements = true;
  const shell::EngineRef<ILocationObject> at = ENGINE_OBJECT(ILocationObject, IDestinationObject, destination, GetLocation);
  const std::u16string distance = m_session.GetDistanceAndHeading(at.get());
  Speak(m_catalog.Format(kDestinationText, {DestinationName(at.get()), distance}));
}

// Timer 4 and route information without a route: said only while the user
// wants it, with a fix, and with both the destination and the position
// known. Nothing is silenced for it.
void CMainDialog::AnnounceDestinationGuidance() {
  // The flag is set by key actions 21 and 27, and cleared by every key-up and by
  // ClearDestinationAnnouncementPending.
  if (!m_bDestinationAnnouncements) return;
  const shell::EngineRef<IGPSCore> core = Engine();
  const Mode mode = m_session.GetCurrentMode();
  const shell::EngineRef<IGPSObject> gps = ENGINE_OBJECT(IGPSObject, IGPSCore, core, GPSGet);
  const shell::EngineRef<ILocationObject> here = ENGINE_OBJECT(ILocationObject, IGPSCore, core, GetLocation, mode);
  const shell::EngineRef<IDestinationObject> destination =
      ENGINE_OBJECT(IDestinationObject, IGPSCore, core, DestinationGet);
  GPSQuality quality = GPSQualityNoGPS;
  if (gps != nullptr) ENGINE_CALL(IGPSObject, gps, GetFixQuality, &quality);
  // Any missing piece returns silently; on the repeating timer this skips only one tick.
  if (!shell::HasFix(quality) || !ENGINE_VALID(ILocationObject, here) ||
      !ENGINE_VALID(IDestinationObject, destination)) {
    return;
  }
  const shell::EngineRef<ILocationObject> at = ENGINE_OBJECT(ILocationObject, IDestinationObject, destination, GetLocation);
  const std::u16string distance = m_session.GetDistanceAndHeading(at.get());
  Speak(m_catalog.Format(kGuidanceText, {distance, DestinationName(at.get())}));
}

// ---- main commands done here -----------------------------------------------------------------

void CMainDialog::VirtualStepForward() {
  SpeakIfAny(m_session.VirtualForward());
  // The backup flag records the last step direction: true after a forward step, false after a
  // backup.
  m_bBackupAllowed = true;
}
void CMainDialog::VirtualStepBack() {
  SpeakIfAny(m_session.VirtualBackup());
  m_bBackupAllowed = false;
}
void CMainDialog::VirtualTurnLeft() { SpeakIfAny(m_session.VirtualTurnLeft()); }
void CMainDialog::VirtualTurnRight() { SpeakIfAny(m_session.VirtualTurnRight()); }

void CMainDialog::ToggleGPSMode() {
  m_session.ToggleVirtualMode();
  // The selected row is reannounced after kModeToggleReannounceMs.
  StartTimer(kTimerReannounce, kModeToggleReannounceMs);
}
void CMainDialog::ToggleGPSAndVirtualMode() { ToggleGPSMode(); }

void CMainDialog::ToggleLookAroundAnnouncements() {
  const bool was = IsLookaroundEnabled();
  SetLookaroundEnabled(!was);
  // The text describes the old state, so kLookaroundWasOnText is used when look-around was on. It
  // is spoken after kCommandTimerMs and replaces any delayed text still pending.
  SpeakDelayed(m_catalog.GetText(was ? kLookaroundWasOnText : kLookaroundWasOffText), kCommandTimerMs);
  StartTimer(kTimerRefreshWithFeedback, kLookaroundRefreshMs);
}

// When the radio is on, it is turned off; any other state, including a failed query, turns it on
// as discoverable.
void CMainDialog::ToggleBluetooth() { BthSetMode(IsBluetoothOn() ? BTH_POWER_OFF : BTH_DISCOVERABLE); }

void CMainDialog::OnRecalculateRoute() { m_session.RecalculateRoute(); }
void CMainDialog::ShowRouteToDestinationMenu() { m_session.StartDestinationTimer(); }

void CMainDialog::OpenConfiguration() {
  RunWithLookaroundSuspended([&] {
    // Commands chosen in the configuration menu go through OnCommand, so the current screen still
    // sees them first.
    CConfigurationMenu menu(m_catalog, [this](UINT id) { OnCommand(id); });
    return menu.DoModal(m_hWnd);
  });
  // The screen is refreshed with feedback after the menu closes, whatever was chosen.
  StartTimer(kTimerRefreshWithFeedback, kCommandTimerMs);
}

// The engine's version and notice come through the session; without an
// engine (or when it fails to tell) About shows the rest.
void CMainDialog::ShowAboutDialog() {
  std::u16string version;
  std::u16string notice;
  // Version and notice stay empty when the engine has not started or either call fails; the About
  // dialog opens anyway.
  shell::RunEngineGuarded("About: the engine's version", [&] {
    if (m_session.GetState() != shell::CCoreSession::kStateStarted) return;
    version = m_session.GetVersion();
    notice = m_session.GetCopyright();
  });
  RunWithLookaroundSuspended([&] {
    CAboutDialog about(m_catalog, version, notice);
    return about.DoModal(m_hWnd);
  });
  // The screen's refresh timer is started again after the dialog.
  if (CScreen* screen = m_screens.GetCurrentScreen()) screen->StartRefreshTimer();
}

void CMainDialog::ChooseDefaultMap() {
  if (!EngineStarted()) return;
  const shell::EngineRef<IGPSCore> core = Engine();
  // The chooser's bool result becomes IDOK or IDCANCEL for the dialog runner.
  RunWithLookaroundSuspended([&] { return screens::ChooseDefaultMap(m_catalog, core.get(), m_hWnd) ? IDOK : IDCANCEL; });
}

// fromPosition is true only when screen 0's city row asks, as WithStatusScreenDialogs arranges.
void CMainDialog::ChooseDefaultCity(bool fromPosition) {
  if (!EngineStarted()) return;
  const shell::EngineRef<IGPSCore> core = Engine();
  RunWithLookaroundSuspended([&] {
    return screens::ChooseDefaultCity(m_catalog, core.get(), m_hWnd, fromPosition,
                                      [this](const std::u16string& text) { Speak(text); })
               ? IDOK
               : IDCANCEL;
  });
}

void CMainDialog::ChooseLookAroundPOICategory() {
  if (!EngineStarted()) return;
  const shell::EngineRef<IGPSCore> core = Engine();
  constexpr DWORD kCategoryTitle = 231;
  constexpr DWORD kCategoryPrompt = 232;
  RunWithLookaroundSuspended([&] {
    shell::CPoiLookaroundCategoryDialog dialog(core.get(), m_catalog.GetText(kCategoryTitle).c_str(),
                                               m_catalog.GetText(kCategoryPrompt).c_str(), &m_catalog);
    return dialog.DoModal(m_hWnd);
  });
}

// Screen 0's city row chooses the default city from the position.
ScreenFactory CMainDialog::WithStatusScreenDialogs(ScreenFactory factory) {
  // The wrapped factory is moved into the lambda; a null factory yields a null screen for every
  // id.
  return [this, factory = std::move(factory)](DWORD id, IScreenHost& host) {
    std::unique_ptr<CScreen> screen = factory ? factory(id, host) : nullptr;
    // Only the main status screen gets the two callbacks; every other screen passes through
    // unchanged.
    if (auto* status = dynamic_cast<CMainStatusScreen*>(screen.get())) {
      status->SetDefaultCityChooser([this] { ChooseDefaultCity(true); });
      // The host is captured by reference, so the callback relies on the host outliving the
      // screen.
      status->SetReceiverSettingsDialog(
          [&host] { RunReceiverSettingsDialog(host.GetCoreSession(), host.GetCatalog()); });
    }
    return screen;
  };
}

bool CMainDialog::ChooseMapFromList(std::u16string& map) {
  IGPSCore* raw = m_session.GetCore();
  if (raw == nullptr) {
    CannotRun("ChooseMapFromList", "no engine");
    return false;
  }
  const shell::EngineRef<IGPSCore> core(raw);
  // The list dialog is parented to the current foreground window rather than to m_hWnd.
  shell::CListDialog3 dialog(core.get(), m_catalog.GetText(kCaptionText).c_str(), nullptr, shell::values::kDefaultMap.name,
                             &m_catalog);
  // map is set only when the dialog ends with IDOK; otherwise it is left as it was passed in.
  if (dialog.DoModal(GetForegroundWindow()) != IDOK) return false;
  map = dialog.GetResultText();
  return true;
}

// An address another program sent: the wizard, searching by city, starts
// from the map, the city and the parsed house number and street it gave.
shell::EngineRef<IAddressObject> CMainDialog::RunAddressWizard(const std::u16string& map, const std::u16string& city,
                                                               const shell::ParsedAddress& address) {
  return screens::RunAddressWizard(m_catalog, m_session, m_hWnd, 0, map, city, &address);
}

// ---- the event host --------------------------------------------------------------------------

// The connection lost while a replay runs is the replay's end: told once,
// the replay is over (a paused replay is not polled, so it cannot end).
bool CMainDialog::EventHost::TakeReplayEnded() {
  // The state moves from running to none only when it is running, so a paused replay or one with
  // no replay is never reported as ended.
  return m_owner.m_session.ChangeReplayState(shell::CCoreSession::kReplayRunning, shell::CCoreSession::kReplayNone);
}

void CMainDialog::EventHost::SpeakThroughSpeechServer(const std::u16string& text) {
  // Without a speech-server client the text is dropped.
  if (m_owner.m_pSpeechServer != nullptr) shell::SpeakThroughSpeechServer(*m_owner.m_pSpeechServer, text);
}

int CMainDialog::EventHost::GetCurrentScreen() { return static_cast<int>(m_owner.GetCurrentScreenId()); }

void CMainDialog::EventHost::ClearDestinationAnnouncementPending() {
  // Both flags are cleared, so neither the guidance timer nor route information without a route
  // speaks guidance until a key asks again.
  m_owner.m_bGuidanceActive = false;
  m_owner.m_bDestinationAnnouncements = false;
}

HRESULT CMainDialog::EventHost::GetActiveRouteType(RouteType* pType) {
  // S_FALSE means there is no active route or no configuration; engine errors are returned as
  // their HRESULT.
  if (pType == nullptr) return E_POINTER;
  try {
    if (!m_owner.m_session.IsRouteActive()) return S_FALSE;
    const shell::EngineRef<IRouteObject> route = m_owner.m_session.CurrentRoute();
    if (route == nullptr) return S_FALSE;
    const shell::EngineRef<IRouteConfigurationObject> configuration =
        ENGINE_OBJECT(IRouteConfigurationObject, IRouteObject, route, GetRouteConfiguration);
    if (configuration == nullptr) return S_FALSE;
    // The configuration's own HRESULT is returned unchanged.
    return configuration->GetRouteType(pType);
  } catch (const shell::CEngineError& error) {
    return error.Code();
  }
}

HRESULT CMainDialog::EventHost::RecalculateRoute() {
  try {
    m_owner.OnRecalculateRoute();
    return S_OK;
  } catch (const shell::CEngineError& error) {
    return error.Code();
  }
}

// The engine is stopped and started again, which reopens the receiver with
// its settings as they are; the engine let go of the event sink as it
// stopped, so the sink is registered again. What the start said went wrong
// is said at once.
void CMainDialog::ReconnectGPSReceiver() {
  constexpr DWORD kReconnectingText = 357;
  // The busy indicator is shown only around the restart; any start problem is spoken after it
  // stops.
  m_busy.SetText(m_catalog.GetText(kReconnectingText).c_str());
  m_busy.Start(TRUE);
  bool started = false;
  // An engine error during the restart leaves started false.
  shell::RunEngineGuarded("ReconnectGPSReceiver", [&] { started = m_session.RestartCore(); });
  m_busy.Stop();
  if (!started) OutputDebugStringW(u"Tirvane: ReconnectGPSReceiver: the engine did not start");
  // The sink is registered again only after a successful restart, and only if one was set.
  if (started && m_sink != nullptr) m_session.RegisterEventSink(m_sink.get());
  Speak(m_session.TakeStartProblem());
}

// ---- the receiver's port dialog ---------------------------------------------------------------

void CMainDialog::ShowGpsPortDialog() {
  if (EngineStarted()) RunReceiverSettingsDialog(m_session, m_catalog);
}

// ---- the receiver settings, preferences and route recalculation dialogs -----------------------

void CMainDialog::ShowGpsSettingsDialog() {
  if (!EngineStarted()) return;
  // This is a second check after EngineStarted: a started session can still return no engine, and
  // then the dialog is skipped without a word.
  const shell::EngineRef<IGPSCore> core(m_session.GetCore());
  if (core == nullptr) return;
  RunWithLookaroundSuspended([&] {
    CGpsSettingsDialog dialog(m_catalog, *core);
    return dialog.DoModal(m_hWnd);
  });
}

void CMainDialog::ShowPreferencesDialog() {
  if (!EngineStarted()) return;
  const shell::EngineRef<IGPSCore> core(m_session.GetCore());
  if (core == nullptr) return;
  RunWithLookaroundSuspended([&] {
    CPreferencesDialog dialog(m_catalog, *core, m_history);
    return dialog.DoModal(m_hWnd);
  });
}

// The receiver is given two seconds, under the busy indicator, before the
// dialog reads its settings.
void CMainDialog::ShowRecalculationPreferencesDialog() {
  constexpr DWORD kPleaseWaitText = 139;
  constexpr DWORD kSettleMs = 2000;
  if (!EngineStarted()) return;
  const shell::EngineRef<IGPSCore> core(m_session.GetCore());
  if (core == nullptr) return;
  RunWithLookaroundSuspended([&] {
    // The wait runs inside the look-around suspension, so look-around stays off for those two
    // seconds too.
    RunBusy(m_catalog.GetText(kPleaseWaitText), [] { Sleep(kSettleMs); });
    // The dialog is built only after the wait, so it reads the receiver's settings as they stand
    // then.
    CRecalculationDialog dialog(m_catalog, *core);
    return dialog.DoModal(m_hWnd);
  });
}

}  // namespace screens
