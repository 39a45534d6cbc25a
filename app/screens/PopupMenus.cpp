// The popup menus' tables, the rules that grey their items, the state words
// after their texts, and the showing of a table as the window system's popup
// menu.
#include "app/screens/PopupMenus.h"

#include <string>

#include "app/shell/EngineCalls.h"
#include "app/shell/KeyMapper.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/com/accessors.h"
#include "platform/com/owners.h"
#include "platform/os/clock.h"

namespace screens {

namespace {

// Commands that a greying rule names.
constexpr DWORD kCmdCurrentPositionMenu = 32916;
// Command numbers named by the greying rules; each must equal the command in the tables, as
// kCmdWaypointList 32819 does in g_RouteFunctionsMenu.
constexpr DWORD kCmdWaypointList = 32819;
constexpr DWORD kCmdCloseRoute = 32879;
constexpr DWORD kCmdSaveRoute = 32870;
constexpr DWORD kCmdReverseRoute = 32873;
constexpr DWORD kCmdRecalculateRoute = 32874;
constexpr DWORD kCmdManualWaypointPosition = 32996;
constexpr DWORD kCmdManualWaypointAddress = 32997;
constexpr DWORD kCmdManualWaypointCoordinates = 32998;
constexpr DWORD kCmdManualWaypointSelection = 32999;
constexpr DWORD kCmdOpenWebAddress = 32975;
constexpr DWORD kCmdSendEmail = 32977;
constexpr DWORD kCmdCallTelephone = 32934;
constexpr DWORD kCmdVirtualForward = 32937;
constexpr DWORD kCmdVirtualBackup = 32938;
constexpr DWORD kCmdVirtualTurnLeft = 32939;
constexpr DWORD kCmdVirtualTurnRight = 32940;
constexpr DWORD kCmdRouteWaypointsScreen = 32887;
constexpr DWORD kCmdPauseResumeReplay = 32986;
constexpr DWORD kCmdStopReplay = 32987;

// The pause/resume replay item's texts.
constexpr DWORD kTextPauseReplay = 544;
// Catalog text numbers. The table's pause/resume row starts with the pause text, and
// ApplyGreyingRules picks between the two at each showing.
constexpr DWORD kTextResumeReplay = 546;

// Shorthand for shell::EngineCheck, which every engine call in this file goes through.
HRESULT Check(HRESULT hr, const char* call, const IID& iid) { return shell::EngineCheck(hr, call, iid); }

// The engine of the context's session; raises when the session has none.
shell::EngineRef<IGPSCore> CoreOf(CPopupMenuContext& context) {
  // A missing engine raises and does not give null, so the rules and state words can call through
  // the result directly; the error ends the whole showing.
  shell::EngineRef<IGPSCore> core(context.Session().GetCore());
  if (core == nullptr) throw shell::CEngineError("CCoreSession: no engine", E_POINTER, IidOf<IGPSCore>());
  return core;
}

// The route settings of the current mode; null when the engine gives none.
shell::EngineRef<IRouteSettingsObject> CurrentRouteSettings(CPopupMenuContext& context) {
  const Mode mode = context.Session().GetCurrentMode();
  const shell::EngineRef<IGPSCore> core = CoreOf(context);
  IRouteSettingsObject* raw = nullptr;
  // The result is held before the check, so the engine object is released even when Check raises
  // on a failed HRESULT.
  const HRESULT hr = core->RouteGetSettings(mode, &raw);
  shell::EngineRef<IRouteSettingsObject> settings(raw);
  Check(hr, "IGPSCore::RouteGetSettings", IidOf<IGPSCore>());
  return settings;
}

// ---- the state words -------------------------------------------------------------------

BOOL AppendModeWord(CPopupMenuContext& context, HMENU hMenu, DWORD dwCommand) {
  // Only VirtualMode counts here, whereas MenuState::IsVirtualMode treats every mode but GPSMode
  // as virtual.
  const bool virtualMode = context.Session().GetCurrentMode() == VirtualMode;
  return shell::AppendMenuStateText(context.Catalog(), hMenu, dwCommand, virtualMode, shell::kCurrentModeTexts);
}

BOOL AppendAutomaticRecalculationWord(CPopupMenuContext& context, HMENU hMenu, DWORD dwCommand) {
  // Any nonzero value of the program setting counts as on.
  const bool on = shell::ReadProgramDword(shell::values::kAutomaticRecalculation) != 0;
  return shell::AppendMenuStateText(context.Catalog(), hMenu, dwCommand, on, shell::kAutomaticRecalculationTexts);
}

BOOL AppendRecordingWord(CPopupMenuContext& context, HMENU hMenu, DWORD dwCommand) {
  return shell::AppendMenuStateText(context.Catalog(), hMenu, dwCommand, context.Session().IsRecording(),
                                    shell::kTraceRecordingTexts);
}

// Search by the first letters of names (1, the default) or by whole names.
BOOL AppendCitySearchWord(CPopupMenuContext& context, HMENU hMenu, DWORD dwCommand) {
  // Only the value 1 counts as first letters; 0 or any other value gives the whole-names word.
  const bool firstLetters = shell::ReadProgramDword(shell::values::kCityStreetSearchMode) == 1;
  return shell::AppendMenuStateText(context.Catalog(), hMenu, dwCommand, firstLetters,
                                    shell::kCityStreetSearchModeTexts);
}

BOOL AppendDestinationWord(CPopupMenuContext& context, HMENU hMenu, DWORD dwCommand) {
  return shell::AppendDestinationText(context.Catalog(), hMenu, dwCommand);
}

BOOL AppendSequentialFollowingWord(CPopupMenuContext& context, HMENU hMenu, DWORD dwCommand) {
  // With no route settings from the engine the word shows as off; a failing query raises.
  const shell::EngineRef<IRouteSettingsObject> settings = CurrentRouteSettings(context);
  VARIANT_BOOL on = VARIANT_FALSE;
  if (settings != nullptr) {
    Check(settings->IsForceSequentialRouteFollowingOn(&on), "IRouteSettingsObject::IsForceSequentialRouteFollowingOn",
          IidOf<IRouteSettingsObject>());
  }
  return shell::AppendMenuStateText(context.Catalog(), hMenu, dwCommand, on != VARIANT_FALSE,
                                    shell::kSequentialRouteFollowingTexts);
}

// Turns and ends only (any mode but 0), or all waypoints.
BOOL AppendWaypointModeWord(CPopupMenuContext& context, HMENU hMenu, DWORD dwCommand) {
  const shell::EngineRef<IRouteSettingsObject> settings = CurrentRouteSettings(context);
  // Starts at WaypointModeAll, so missing settings read as all waypoints.
  WaypointMode waypoints = WaypointModeAll;
  if (settings != nullptr) {
    Check(settings->GetWaypointMode(&waypoints), "IRouteSettingsObject::GetWaypointMode",
          IidOf<IRouteSettingsObject>());
  }
  return shell::AppendMenuStateText(context.Catalog(), hMenu, dwCommand, waypoints != WaypointModeAll,
                                    shell::kWaypointModeTexts);
}

BOOL AppendLookaroundWord(CPopupMenuContext& context, HMENU hMenu, DWORD dwCommand) {
  return shell::AppendMenuStateText(context.Catalog(), hMenu, dwCommand, context.Session().IsLookaroundEnabled(),
                                    shell::kLookaroundTexts);
}

// ---- the greying rules -----------------------------------------------------------------

// The state the rules read, each part asked of the engine at most once per
// showing and only when an item needs it.
class MenuState {
 public:
  // The caller reads the fix quality once before the first item, and it stays fixed for the
  // showing. The route and mode answers are filled the first time they are asked for.
  MenuState(CPopupMenuContext& context, GPSQuality fixQuality) : m_context(context), m_fixQuality(fixQuality) {}

  bool HasFix() const { return shell::HasFix(m_fixQuality); }
  bool IsRouteOpen() const { return m_context.Session().IsRouteOpen() != FALSE; }
  DWORD ReplayState() const { return m_context.Session().GetReplayState(); }

  // Asks the engine only on the first route rule of a showing; later items reuse the answer. A
  // failed call raises and leaves the answer unknown.
  bool IsRouteActive() {
    if (m_routeActive == kUnknown) {
      VARIANT_BOOL active = VARIANT_FALSE;
      Check(CoreOf(m_context)->RouteActive(&active), "IGPSCore::RouteActive", IidOf<IGPSCore>());
      m_routeActive = active != VARIANT_FALSE ? kYes : kNo;
    }
    return m_routeActive == kYes;
  }
  bool IsVirtualMode() {
    // Cached like the route answer; any mode other than GPSMode counts, not only VirtualMode.
    if (m_virtualMode == kUnknown) m_virtualMode = m_context.Session().GetCurrentMode() != GPSMode ? kYes : kNo;
    return m_virtualMode == kYes;
  }
  // Whether the shown point of interest has the field; false with no point.
  bool PointHas(HRESULT (STDMETHODCALLTYPE IPOIObject::*getter)(BSTR*), const char* call) {
    // Asked again for each item that needs it; a field that is present but empty counts as absent.
    IPOIObject* point = m_context.GetShownPointOfInterest();
    if (point == nullptr) return false;
    BSTR raw = nullptr;
    const HRESULT hr = (point->*getter)(&raw);
    com::Bstr held;
    // `held` owns the string before the check, so it is freed even when Check raises.
    held.Reset(raw);
    Check(hr, call, IidOf<IPOIObject>());
    return !com::BstrView(held).empty();
  }

 private:
  // Not asked yet, or the answer.
  enum Answer { kUnknown, kNo, kYes };

  CPopupMenuContext& m_context;
  GPSQuality m_fixQuality;
  Answer m_routeActive = kUnknown;
  Answer m_virtualMode = kUnknown;
};

// MF_ENABLED is 0, so a rule that enables an item also clears a grey flag left in the record by an
// earlier showing.
DWORD Grayed(bool unavailable) { return unavailable ? MF_GRAYED : MF_ENABLED; }

// Sets the record's flags (and the replay item's text) by the rule that
// names its command; an item no rule names keeps its flags.
void ApplyGreyingRules(MenuItemRecord& record, MenuState& state) {
  // The record lives in a global table, so the flags and text set here stay in it until the next
  // showing sets them again. Items that no rule names keep the flags of the table, which is 0 in
  // every table here.
  switch (record.dwCommand) {
    case kCmdCurrentPositionMenu:
      record.dwFlags = Grayed(!state.HasFix());
      return;
    case kCmdWaypointList:
    case kCmdCloseRoute:
    case kCmdSaveRoute:
      record.dwFlags = Grayed(!state.IsRouteActive());
      return;
    case kCmdReverseRoute:
    case kCmdRecalculateRoute:
      // An open route is being put together by hand: it can be recalculated
      // and reversed before it is followed.
      record.dwFlags = state.IsRouteOpen() ? MF_ENABLED : Grayed(!state.IsRouteActive());
      return;
    case kCmdManualWaypointPosition:
    case kCmdManualWaypointAddress:
    case kCmdManualWaypointCoordinates:
    case kCmdManualWaypointSelection:
      record.dwFlags = Grayed(!state.IsRouteOpen());
      return;
    case kCmdOpenWebAddress:
      record.dwFlags = Grayed(!state.PointHas(&IPOIObject::GetWebAddress, "IPOIObject::GetWebAddress"));
      return;
    case kCmdSendEmail:
      record.dwFlags = Grayed(!state.PointHas(&IPOIObject::GetEmail, "IPOIObject::GetEmail"));
      return;
    case kCmdCallTelephone:
      record.dwFlags = Grayed(!state.PointHas(&IPOIObject::GetPhoneNumber, "IPOIObject::GetPhoneNumber"));
      return;
    case kCmdVirtualForward:
    case kCmdVirtualBackup:
    case kCmdVirtualTurnLeft:
    case kCmdVirtualTurnRight:
    case kCmdRouteWaypointsScreen:
      record.dwFlags = Grayed(!state.IsVirtualMode());
      return;
    case kCmdPauseResumeReplay:
      // Paused gives the resume text and any other state gives the pause text; with no replay at
      // all, the item is also greyed.
      record.dwTextId =
          state.ReplayState() == shell::CCoreSession::kReplayPaused ? kTextResumeReplay : kTextPauseReplay;
      record.dwFlags = Grayed(state.ReplayState() == shell::CCoreSession::kReplayNone);
      return;
    case kCmdStopReplay:
      // The same no-replay rule as the pause item, so the two items grey together.
      record.dwFlags = Grayed(state.ReplayState() == shell::CCoreSession::kReplayNone);
      return;
    default:
      return;
  }
}

GPSQuality ReadVovFixQuality(CPopupMenuContext& context) {
  const shell::EngineRef<IGPSCore> core = CoreOf(context);
  IGPSObject* raw = nullptr;
  const HRESULT hr = core->GPSGet(&raw);
  // Held before the check, so the GPS object is released when a failed GPSGet raises.
  const shell::EngineRef<IGPSObject> gps(raw);
  Check(hr, "IGPSCore::GPSGet", IidOf<IGPSCore>());
  // Starts at GPSQualityNoGPS, so an engine that gives no GPS object means no fix and not an
  // error; a failing GetFixQuality raises.
  GPSQuality quality = GPSQualityNoGPS;
  if (gps != nullptr) Check(gps->GetFixQuality(&quality), "IGPSObject::GetFixQuality", IidOf<IGPSObject>());
  return quality;
}

// A popup menu destroyed when it goes, however the showing ends.
class MenuHolder {
 public:
  // CreatePopupMenu can give null; ShowPopupMenu checks get(), and the destructor destroys only a
  // menu that was made.
  MenuHolder() : m_hMenu(CreatePopupMenu()) {}
  ~MenuHolder() {
    if (m_hMenu != nullptr) DestroyMenu(m_hMenu);
  }
  MenuHolder(const MenuHolder&) = delete;
  MenuHolder& operator=(const MenuHolder&) = delete;
  HMENU get() const { return m_hMenu; }

 private:
  HMENU m_hMenu;
};

}  // namespace

// ---- the tables ------------------------------------------------------------------------

// clang-format off
MenuItemRecord g_AddressMenu[] = {
    {32847, 0, 7, nullptr}, {32848, 0, 8, nullptr}, {32849, 0, 9, nullptr}, {32997, 0, 561, nullptr},
    {0, 0, 0, nullptr}};
// ShowPopupMenu reads each row as command, flags (0 in every table, then set per showing by the
// rules), catalog text and an optional state-word function; a row with command 0 ends the table,
// and the loop stops there.
MenuItemRecord g_CurrentPositionMenu[] = {
    {32853, 0, 7, nullptr}, {32854, 0, 8, nullptr}, {32855, 0, 9, nullptr}, {32996, 0, 561, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_CoordinatesMenu[] = {
    {32957, 0, 7, nullptr}, {32958, 0, 8, nullptr}, {32959, 0, 9, nullptr}, {32998, 0, 561, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_NewRouteMenu[] = {
    {32858, 0, 11, nullptr}, {32995, 0, 14, nullptr},
    {0, 0, 0, nullptr}};
// 32819, 32870 and 32879 are greyed without an active route, 32873 and 32874 follow the open-route
// rule, and 32875 and 32876 get a state word after their text.
MenuItemRecord g_RouteFunctionsMenu[] = {
    {32994, 0, 558, nullptr},
    {32819, 0, 238, nullptr},
    {32869, 0, 12, nullptr},
    {32870, 0, 13, nullptr},
    {32873, 0, 18, nullptr},
    {32874, 0, 16, nullptr},
    {32875, 0, 17, AppendAutomaticRecalculationWord},
    {32876, 0, 19, AppendWaypointModeWord},
    {32879, 0, 20, nullptr},
    {32961, 0, 399, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_RouteToDestinationMenu[] = {
    {32888, 0, 22, nullptr}, {32859, 0, 21, nullptr}, {32864, 0, 361, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_NewDestinationMenu[] = {
    {32992, 0, 553, nullptr}, {32993, 0, 554, nullptr}, {32885, 0, 362, nullptr}, {32957, 0, 360, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_RouteStartMenu[] = {
    {32848, 0, 363, nullptr}, {32885, 0, 362, nullptr}, {32958, 0, 360, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_SearchFunctionsMenu[] = {
    {32885, 0, 197, nullptr}, {32886, 0, 377, nullptr},
    {0, 0, 0, nullptr}};
// At each showing the replay rule overwrites the pause/resume row's text number (544 here).
MenuItemRecord g_RecordingMenu[] = {
    {32985, 0, 548, nullptr},
    {32981, 0, 531, AppendRecordingWord},
    {32986, 0, 544, nullptr},
    {32987, 0, 545, nullptr},
    {0, 0, 0, nullptr}};
// Four of the five rows append a state word read from the session, the program settings or the
// route settings.
MenuItemRecord g_ModesMenu[] = {
    {32891, 0, 42, AppendModeWord},
    {32919, 0, 43, AppendSequentialFollowingWord},
    {32935, 0, 295, AppendLookaroundWord},
    {32980, 0, 528, AppendCitySearchWord},
    {32988, 0, 534, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_SubjectMenu[] = {
    {32901, 0, 52, nullptr}, {32903, 0, 53, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_WhereAmISubjectMenu[] = {
    {32901, 0, 52, nullptr}, {32903, 0, 53, nullptr}, {32887, 0, 39, nullptr},
    {0, 0, 0, nullptr}};
// The first three rows append the destination text through AppendDestinationText.
MenuItemRecord g_DestinationSetMenu[] = {
    {32912, 0, 62, AppendDestinationWord},
    {32913, 0, 63, AppendDestinationWord},
    {32914, 0, 64, AppendDestinationWord},
    {32915, 0, 65, nullptr},
    {0, 0, 0, nullptr}};
// All five commands are greyed outside virtual mode, which here means any mode but GPSMode.
MenuItemRecord g_VirtuallyExploreMenu[] = {
    {32937, 0, 334, nullptr}, {32938, 0, 335, nullptr}, {32939, 0, 336, nullptr}, {32940, 0, 337, nullptr},
    {32887, 0, 39, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_UserLocationsMenu[] = {
    {32990, 0, 553, nullptr}, {32991, 0, 554, nullptr}, {32916, 0, 236, nullptr}, {32943, 0, 360, nullptr},
    {32950, 0, 371, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_UserFavoritesMenu[] = {
    {32950, 0, 371, nullptr}, {32954, 0, 375, nullptr},
    {0, 0, 0, nullptr}};
// 32999 is greyed unless a route is open, like 32996 to 32998 in the position, address and
// coordinates menus.
MenuItemRecord g_UserPointMenu[] = {
    {32952, 0, 373, nullptr}, {32901, 0, 52, nullptr}, {32903, 0, 53, nullptr}, {32999, 0, 561, nullptr},
    {32953, 0, 374, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_RouteFileMenu[] = {
    {32955, 0, 376, nullptr}, {32956, 0, 374, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_TraceFileMenu[] = {
    {32984, 0, 535, nullptr}, {32989, 0, 549, nullptr}, {32982, 0, 376, nullptr}, {32983, 0, 374, nullptr},
    {0, 0, 0, nullptr}};
// In these three menus only the second row has a rule: it is greyed when the shown point has no
// web address, e-mail or telephone number.
MenuItemRecord g_WebAddressMenu[] = {
    {32976, 0, 518, nullptr}, {32975, 0, 516, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_EmailMenu[] = {
    {32978, 0, 518, nullptr}, {32977, 0, 517, nullptr},
    {0, 0, 0, nullptr}};
MenuItemRecord g_TelephoneMenu[] = {
    {32979, 0, 518, nullptr}, {32934, 0, 286, nullptr},
    {0, 0, 0, nullptr}};
// clang-format on

// ---- showing a table -------------------------------------------------------------------

BOOL ShowPopupMenu(CPopupMenuContext& context, MenuItemRecord* pTable, HWND hWnd) {
  // Gives 0 when there is no table or no menu could be made; otherwise it gives what
  // TrackPopupMenuEx returns.
  if (pTable == nullptr) return 0;
  // The fix quality is read before the menu is made, so a session without an engine raises before
  // any item is added; after that, MenuHolder destroys the menu on any raise.
  MenuState state(context, ReadVovFixQuality(context));
  MenuHolder menu;
  if (menu.get() == nullptr) return 0;
  for (MenuItemRecord* record = pTable; record->dwCommand != 0; ++record) {
    // The rules run before the text is fetched, because the replay rule changes dwTextId.
    ApplyGreyingRules(*record, state);
    std::u16string text = context.Catalog().GetText(record->dwTextId);
    // A text longer than kMaxMenuItemChars is cut to that many characters.
    if (text.size() > shell::kMaxMenuItemChars) text.resize(shell::kMaxMenuItemChars);
    // A row the window system refuses is skipped, together with its state word, and the next row
    // is still tried.
    if (!AppendMenuW(menu.get(), MF_STRING | record->dwFlags, record->dwCommand, text.c_str())) continue;
    // The state word goes onto the item just added, which the function finds by its command.
    if (record->pfnAppendText != nullptr) record->pfnAppendText(context, menu.get(), record->dwCommand);
  }

  RECT client{};
  GetClientRect(hWnd, &client);
  // The menu opens at the middle of the window's client area: a client 480 wide and 640 high gives
  // 240, 320.
  const BOOL result = TrackPopupMenuEx(menu.get(), kPopupMenuTrackFlags, (client.right - client.left) / 2,
                                       (client.bottom - client.top) / 2, hWnd, nullptr);
  // The tick is stored after the menu closes, whatever was chosen.
  shell::SetPopupClosedTick(GetTickCount());
  return result;
}

}  // namespace screens
