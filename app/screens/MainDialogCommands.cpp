// The main window's commands that set a destination or the virtual position,
// switch modes and settings, make, save and change routes, add waypoints and
// send the user's location: members of CMainDialog, dispatched from its
// command table, keys and the command listener like the announcements.
//
// Each asks the engine through the session and speaks catalogue texts; an
// engine call that fails ends the command there, and the edge that called
// it (the command table, a key, a timer) logs the call.
#include <cstring>
#include <string>
#include <string_view>

#include "app/screens/AddressWizard.h"
#include "app/screens/MainDialog.h"
#include "app/screens/MapFolderFiles.h"
#include "app/screens/Screen.h"
#include "app/shell/DeviceServices.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/InputDialog.h"
#include "app/shell/ListDialog.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/SmsSender.h"
#include "app/shell/StringCatalog.h"
#include "platform/com/runtime.h"
#include "platform/os/files.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

namespace screens {
namespace {

// Catalogue texts.
constexpr DWORD kSequentialFollowingText = 43;
constexpr DWORD kVirtualPositionSetText = 71;
constexpr DWORD kNoFixText = 72;
constexpr DWORD kNoAddressText = 73;
constexpr DWORD kDestinationHereText = 74;
constexpr DWORD kReversedText = 77;
constexpr DWORD kNoActiveRouteText = 86;
constexpr DWORD kRouteClosedText = 98;
constexpr DWORD kStraightOnText = 115;
constexpr DWORD kWhereAmIText = 130;
constexpr DWORD kOnText = 137;
constexpr DWORD kOffText = 138;
constexpr DWORD kSaveRouteTitleText = 13;
constexpr DWORD kNoNumberText = 220;
constexpr DWORD kOkText = 231;
constexpr DWORD kCancelText = 232;
constexpr DWORD kRouteNameText = 309;
constexpr DWORD kNoDestinationText = 320;
constexpr DWORD kReplaceRouteText = 330;
constexpr DWORD kReplaceRouteTitleText = 331;
constexpr DWORD kTurnLeftText = 336;
constexpr DWORD kTurnRightText = 337;
constexpr DWORD kVirtualModeText = 352;
constexpr DWORD kDefaultsClearedText = 367;
constexpr DWORD kLastDestinationClearedText = 400;
constexpr DWORD kRouteSavedText = 418;
constexpr DWORD kRouteNotSavedText = 499;
constexpr DWORD kEmptyRouteText = 559;
constexpr DWORD kEmptyRouteFailedText = 560;
constexpr DWORD kReversedRouteText = 562;
constexpr DWORD kPoorFixText = 563;
constexpr DWORD kWaypointAddedText = 564;
constexpr DWORD kFirstWaypointText = 565;
constexpr DWORD kManualWaypointText = 566;
constexpr DWORD kWaypointNameText = 567;
constexpr DWORD kWaypointDescriptionText = 572;
constexpr DWORD kSendLocationText = 574;
constexpr DWORD kTelephoneNumberText = 575;
constexpr DWORD kCoordinatesText = 577;
constexpr DWORD kWhichTurnText = 592;

constexpr char16_t kVirtualModeSound[] = u"Virtual_Mode.wav";

constexpr UINT kRefreshSoonMs = 500;
constexpr UINT kRouteSavedDelayMs = 1500;

// A null location counts as invalid without asking the engine, and any nonzero VARIANT_BOOL the
// engine writes counts as valid, not only VARIANT_TRUE.
bool IsValid(ILocationObject* at) {
  if (at == nullptr) return false;
  VARIANT_BOOL valid = VARIANT_FALSE;
  ENGINE_CALL(ILocationObject, at, IsValid, &valid);
  return valid != VARIANT_FALSE;
}

// The quality starts as GPSQualityNoGPS, so when the engine has no GPS object the caller sees the
// same quality as with no receiver and shell::HasFix says no.
GPSQuality FixQuality(IGPSCore* core) {
  const shell::EngineRef<IGPSObject> gps = ENGINE_OBJECT(IGPSObject, IGPSCore, core, GPSGet);
  GPSQuality quality = GPSQualityNoGPS;
  if (gps != nullptr) ENGINE_CALL(IGPSObject, gps, GetFixQuality, &quality);
  return quality;
}

// "%s %s, %s" of the house number (the catalogue's word when there is none),
// the street and the city.
std::u16string PlaceDescription(shell::CStringCatalog& catalog, std::u16string number, const std::u16string& street,
                                const std::u16string& city) {
  // The number is taken by value so the catalogue's word can replace an empty one. For example,
  // number "", street "Main St" and city "Springfield" give the word of text 220, then " Main St,
  // Springfield".
  if (number.empty()) number = catalog.GetText(kNoNumberText);
  return platform::FormatW(u"%s %s, %s", {number, street, city});
}

}  // namespace

std::u16string LocationMessageText(std::u16string_view message, std::size_t maxChars) {
  // Transliteration runs before the length check, so the limit applies to the text as it will be
  // sent.
  std::u16string text = shell::TransliterateTurkish(message, message.size());
  if (text.size() > maxChars) {
    // Only a text over the limit is cut. A 170-unit text is cut to at most 160 units, and
    // CutBeforePair gives the cut point so that the kept text does not end inside a two-unit
    // character.
    text.resize(platform::CutBeforePair(text.data(), maxChars));
  }
  return text;
}

// ---- shared steps -------------------------------------------------------------------------

shell::EngineRef<ILocationObject> CMainDialog::FixedPosition() {
  // FixedPosition checks the fix quality before asking for a location, so a position is never
  // taken from a receiver that shell::HasFix rejects.
  const shell::EngineRef<IGPSCore> core = Engine();
  if (!shell::HasFix(FixQuality(core.get()))) {
    Speak(m_catalog.GetText(kNoFixText));
    return nullptr;
  }
  // The location is taken in GPSMode whatever the session's current mode is, so the command acts
  // on the receiver's position even while the user is in virtual mode.
  return ENGINE_OBJECT(ILocationObject, IGPSCore, core, GetLocation, GPSMode);
}

shell::EngineRef<IAddressObject> CMainDialog::AddressFromWizard() {
  // The wizard starts in the address search mode the window keeps in m_dwAddressSearchMode. A null
  // address means the user cancelled or chose nothing.
  shell::EngineRef<IAddressObject> address =
      screens::RunAddressWizard(m_catalog, m_session, m_hWnd, m_dwAddressSearchMode);
  if (address == nullptr) Speak(m_catalog.GetText(kNoAddressText));
  return address;
}

shell::EngineRef<ILocationObject> CMainDialog::PlaceByAddress(bool fromWizard, std::u16string* description) {
  if (fromWizard) {
    const shell::EngineRef<IAddressObject> address = AddressFromWizard();
    if (address == nullptr) return nullptr;
    shell::EngineRef<ILocationObject> at = ENGINE_OBJECT(ILocationObject, IAddressObject, address, GetLocation);
    // The street and city are fetched only when the caller wants a description, which saves engine
    // calls for the virtual-position and details commands that pass null.
    if (description != nullptr) {
      const shell::EngineRef<IStreetObject> street =
          ENGINE_OBJECT(IStreetObject, IAddressObject, address, GetStreetObject);
      std::u16string streetName, city;
      // Without a street object the street and city stay empty, and the description still carries
      // the house number or the no-number word.
      if (street != nullptr) {
        streetName = ENGINE_TEXT(IStreetObject, street, GetStreet);
        city = ENGINE_TEXT(IStreetObject, street, GetCity);
      }
      *description =
          PlaceDescription(m_catalog, ENGINE_TEXT(IAddressObject, address, GetAddress), streetName, city);
    }
    return at;
  }
  shell::EngineRef<ILocationObject> at = FixedPosition();
  // On the position path a missing description pointer, or no position at all, ends the work here.
  // Text 72 has already been spoken by FixedPosition in that second case.
  if (at == nullptr || description == nullptr) return at;
  const shell::EngineRef<IGPSCore> core = Engine();
  const shell::EngineRef<IWhereAmIObject> where = ENGINE_OBJECT(IWhereAmIObject, IGPSCore, core, WhereAmI, GPSMode);
  // When the engine gives no where-am-I object, the caller's description stays as the caller left
  // it, which for SetDestinationByAddress is empty.
  if (where != nullptr) {
    const std::u16string city = ENGINE_TEXT(IWhereAmIObject, where, GetCity);
    const std::u16string street = ENGINE_TEXT(IWhereAmIObject, where, GetStreetName);
    const std::u16string number = ENGINE_TEXT(IWhereAmIObject, where, GetHouseNumber);
    *description = PlaceDescription(m_catalog, number, street, city);
  }
  return at;
}

shell::EngineRef<ILocationObject> CMainDialog::SelectedLocation() {
  CScreen* screen = m_screens.GetCurrentScreen();
  if (screen == nullptr) return nullptr;
  shell::EngineRef<ILocationObject> at = screen->GetSubjectLocation();
  // An invalid subject gives null without anything spoken, so each caller simply returns.
  return IsValid(at.get()) ? std::move(at) : nullptr;
}

// The position is stored first: storing it writes the location's own name
// as the description, which the description the user knows then replaces.
void CMainDialog::StoreDestination(ILocationObject* at, const std::u16string& description) {
  const shell::EngineRef<IGPSCore> core = Engine();
  ENGINE_CALL(IGPSCore, core, DestinationSetByLocation, at);
  m_session.SetLastDestination();
  m_session.SetLastDestinationDescription(description);
}

void CMainDialog::MoveVirtualPosition(ILocationObject* at) {
  const shell::EngineRef<IGPSCore> core = Engine();
  // The new position is set first, then the mode switches to virtual, so virtual mode starts at
  // the chosen place.
  ENGINE_CALL(IGPSCore, core, VirtualSet, at, static_cast<SHORT>(-1));
  ENGINE_CALL(IGPSCore, core, SystemSetCurrentMode, VirtualMode);
  Speak(m_catalog.GetText(kVirtualModeText));
  shell::PlaySettingsSound(kVirtualModeSound);
}

// ---- destination, virtual position and a place's details ------------------------------------

void CMainDialog::SetDestinationByAddress(bool fromWizard) {
  // The screen's periodic refresh is stopped for the whole command, wizard included, and the
  // destructor restarts it on every return path, including an engine error.
  const RefreshPause pause(*this);
  std::u16string description;
  const shell::EngineRef<ILocationObject> at = PlaceByAddress(fromWizard, &description);
  if (at == nullptr) return;
  StoreDestination(at.get(), description);
  // For the user's own position the destination is confirmed at once. The wizard path instead
  // starts the session's destination timer and leaves the announcement to timer kTimerReannounce,
  // so nothing is said while the wizard is still closing.
  if (!fromWizard) {
    Speak(m_catalog.GetText(kDestinationHereText));
    return;
  }
  m_session.StartDestinationTimer();
  m_screens.RefreshScreen(FALSE);
  StartTimer(kTimerReannounce, kCommandTimerMs);
}

void CMainDialog::SetVirtualPositionByAddress(bool fromWizard) {
  const RefreshPause pause(*this);
  const shell::EngineRef<ILocationObject> at = PlaceByAddress(fromWizard, nullptr);
  if (at == nullptr) return;
  SetVirtualPositionTo(at.get());
}

void CMainDialog::SetVirtualPositionTo(ILocationObject* at) {
  MoveVirtualPosition(at);
  // Text 71 is spoken and then the engine's message about the street at the new position.
  Speak(m_catalog.GetText(kVirtualPositionSetText));
  const shell::EngineRef<IGPSCore> core = Engine();
  Speak(ENGINE_TEXT(IGPSCore, core, VirtualGetOnStreetMessage));
  // The main screen comes up through timer 6 one second later. Clearing m_bAnnounceMainScreen
  // keeps it from speaking over what was just said about the street.
  m_bAnnounceMainScreen = false;
  StartTimer(kTimerMainScreen, kCommandTimerMs);
}

void CMainDialog::ShowLocationScreenByAddress(bool fromWizard) {
  shell::EngineRef<ILocationObject> at = PlaceByAddress(fromWizard, nullptr);
  if (at == nullptr) return;
  // The details screen showing a point with unsaved changes is asked first:
  // the manager does not ask a screen that is shown again.
  CScreen* current = m_screens.GetCurrentScreen();
  // Only the POI details screen is asked whether it may be left. Any other current screen gives
  // way without being asked.
  if (current != nullptr && current->GetId() == kPOIDetailsScreen &&
      !current->CanLeave(kPOIDetailsScreen, 0, TRUE)) {
    return;
  }
  // The place is kept for GetLocationForDetails, which the details screen reads when it is shown.
  m_detailsLocation = std::move(at);
  // The selection index tells the details screen how the new user point came about: from the
  // wizard or from the current position.
  m_poiSelection.nSelectedIndex = fromWizard ? kNewUserPOIWithNumber : kNewUserPOIAtSubject;
  ShowScreenAnnounced(kPOIDetailsScreen);
}

void CMainDialog::SetDestinationAtSelection() {
  const shell::EngineRef<ILocationObject> at = SelectedLocation();
  if (at == nullptr) return;
  std::u16string description;
  // The current screen is non-null here, because SelectedLocation returned null when there was no
  // screen.
  m_screens.GetCurrentScreen()->GetSubjectDescription(description);
  StoreDestination(at.get(), description);
  // Unlike the address path, this command both starts the reannounce timer and switches to the
  // main screen at once.
  m_session.StartDestinationTimer();
  StartTimer(kTimerReannounce, kCommandTimerMs);
  ShowScreenAnnounced(kMainStatusScreen);
}

void CMainDialog::SetVirtualPositionAtSelection() {
  const shell::EngineRef<ILocationObject> at = SelectedLocation();
  if (at == nullptr) return;
  const shell::EngineRef<IGPSCore> core = Engine();
  // The same steps as MoveVirtualPosition, with the on-street message spoken between the mode text
  // and the sound.
  ENGINE_CALL(IGPSCore, core, VirtualSet, at.get(), static_cast<SHORT>(-1));
  ENGINE_CALL(IGPSCore, core, SystemSetCurrentMode, VirtualMode);
  Speak(m_catalog.GetText(kVirtualModeText));
  Speak(ENGINE_TEXT(IGPSCore, core, VirtualGetOnStreetMessage));
  shell::PlaySettingsSound(kVirtualModeSound);
  // The main screen is shown at once, with FALSE where ShowScreenAnnounced passes 1.
  m_screens.ShowScreen(kMainStatusScreen, 0, FALSE, 1);
}

void CMainDialog::ClearLastDestination(bool confirm) {
  // All three stored parts of the last destination are deleted together, so no partial destination
  // is left to offer or restore at the next start.
  for (const shell::ProgramValue* value : {&shell::values::kLastDestinationDescription,
                                            &shell::values::kLastDestinationLatitude,
                                            &shell::values::kLastDestinationLongitude}) {
    shell::DeleteProgramValue(*value);
  }
  // While a route is active the engine's destination stays in place. Only the stored copy goes.
  if (!m_session.IsRouteActive()) {
    const shell::EngineRef<IGPSCore> core = Engine();
    ENGINE_CALL(IGPSCore, core, DestinationClear);
  }
  if (confirm) SpeakDelayed(m_catalog.GetText(kLastDestinationClearedText), kCommandTimerMs);
  // The refresh comes 500 ms later whether or not the confirmation is spoken; the confirmation
  // itself waits 1000 ms.
  StartTimer(kTimerRefreshWithFeedback, kRefreshSoonMs);
}

// Guidance without a route: the route gives way to the destination's
// distance and heading, said now and every 12 s.
void CMainDialog::StartDestinationGuidance() {
  const shell::EngineRef<IGPSCore> core = Engine();
  const shell::EngineRef<IDestinationObject> destination =
      ENGINE_OBJECT(IDestinationObject, IGPSCore, core, DestinationGet);
  VARIANT_BOOL valid = VARIANT_FALSE;
  // A missing destination object leaves valid as VARIANT_FALSE, so it is treated like an invalid
  // destination and text 320 is spoken.
  if (destination != nullptr) ENGINE_CALL(IDestinationObject, destination, IsValid, &valid);
  if (valid == VARIANT_FALSE) {
    Speak(m_catalog.GetText(kNoDestinationText));
    return;
  }
  // Guidance replaces any open route, so the route is closed before the announcements start.
  if (m_session.CurrentRoute() != nullptr) m_session.CloseRoute();
  m_bDestinationAnnouncements = true;
  // Stopping timer 4 first makes a second start restart the 12 s period rather than stack a second
  // timer. The first announcement is spoken now, not after 12 s.
  StopTimer(kTimerDestinationGuidance);
  AnnounceDestinationGuidance();
  StartTimer(kTimerDestinationGuidance, kGuidancePeriodMs);
  m_bGuidanceActive = true;
  ShowScreenAnnounced(kMainStatusScreen);
}

// ---- modes and settings ----------------------------------------------------------------------

void CMainDialog::ToggleAutomaticRecalculation() {
  const DWORD on = shell::ReadProgramDword(shell::values::kAutomaticRecalculation);
  // Any nonzero stored value counts as on and becomes 0; zero becomes 1.
  shell::WriteProgramDword(shell::values::kAutomaticRecalculation, on != 0 ? 0 : 1);
}

void CMainDialog::ToggleCityStreetSearchMode() {
  const DWORD mode = shell::ReadProgramDword(shell::values::kCityStreetSearchMode);
  // Only the value 1 becomes 0. Any other value, such as 0 or 2, becomes 1.
  shell::WriteProgramDword(shell::values::kCityStreetSearchMode, mode == 1 ? 0 : 1);
}

void CMainDialog::ClearDefaultMapAndCity() {
  shell::DeleteProgramValue(shell::values::kDefaultMap);
  shell::DeleteProgramValue(shell::values::kDefaultCity);
  SpeakDelayed(m_catalog.GetText(kDefaultsClearedText), kCommandTimerMs);
}

void CMainDialog::ToggleWaypointMode() {
  const shell::EngineRef<IGPSCore> core = Engine();
  const Mode mode = m_session.GetCurrentMode();
  const shell::EngineRef<IRouteSettingsObject> settings =
      ENGINE_OBJECT(IRouteSettingsObject, IGPSCore, core, RouteGetSettings, mode);
  if (settings == nullptr) return;
  WaypointMode waypoints = WaypointModeAll;
  ENGINE_CALL(IRouteSettingsObject, settings, GetWaypointMode, &waypoints);
  ENGINE_CALL(IRouteSettingsObject, settings, SetWaypointMode,
              waypoints == WaypointModeAll ? WaypointModeTurnsOnly : WaypointModeAll);
  ENGINE_CALL(IGPSCore, core, RouteSetSettings, mode, settings.get());
  // The screen is refreshed only while a route is followed, but the reannounce timer starts in
  // every case.
  if (m_session.IsRouteActive()) m_screens.RefreshScreen(FALSE);
  StartTimer(kTimerReannounce, kCommandTimerMs);
}

void CMainDialog::ToggleSequentialRouteFollowing() {
  const shell::EngineRef<IGPSCore> core = Engine();
  const Mode mode = m_session.GetCurrentMode();
  const shell::EngineRef<IRouteSettingsObject> settings =
      ENGINE_OBJECT(IRouteSettingsObject, IGPSCore, core, RouteGetSettings, mode);
  if (settings == nullptr) return;
  VARIANT_BOOL on = VARIANT_FALSE;
  ENGINE_CALL(IRouteSettingsObject, settings, IsForceSequentialRouteFollowingOn, &on);
  const bool now = on == VARIANT_FALSE;
  ENGINE_CALL(IRouteSettingsObject, settings, SetForceSequentialRouteFollowingOn, now ? VARIANT_TRUE : VARIANT_FALSE);
  ENGINE_CALL(IGPSCore, core, RouteSetSettings, mode, settings.get());
  // The spoken text is text 43 followed by text 137 or 138, for example text 43 then text 137 when
  // following is turned on.
  SpeakDelayed(m_catalog.GetText(kSequentialFollowingText) + m_catalog.GetText(now ? kOnText : kOffText),
               kCommandTimerMs);
  m_screens.RefreshScreen(FALSE);
  // The reannounce waits 4000 ms, so it comes after the toggle's own text, which is spoken after
  // 1000 ms.
  StartTimer(kTimerReannounce, kModeToggleReannounceMs);
}

// ---- routes ---------------------------------------------------------------------------------

// The engine counts a route active only while it follows it, which it does
// in VOV mode alone; a route made or opened in virtual mode, or a new empty
// one, is open all the same, and the user closes, saves and adds waypoints
// to it as to a followed one.

void CMainDialog::CloseRoute() {
  // Speech stops before anything else, so an announcement in progress does not talk over the
  // close.
  shell::StopSpeech();
  // The repeated destination announcement ends with the close, also when
  // there is no route left to close or the engine fails to close it.
  StopTimer(kTimerDestinationGuidance);
  m_bGuidanceActive = false;
  if (m_session.CurrentRoute() == nullptr) return;
  m_session.CloseRoute();
  Speak(m_catalog.GetText(kRouteClosedText));
  ShowScreenAnnounced(kMainStatusScreen);
}

void CMainDialog::ReverseRoute() {
  // When the session cannot reverse the route, nothing is cleared or said.
  if (!m_session.ReverseRoute()) return;
  // The stored destination is cleared without its own confirmation, so only text 77 is heard.
  ClearLastDestination(false);
  Speak(m_catalog.GetText(kReversedText));
  m_session.StartRouteFollowing();
  m_screens.RefreshScreen(FALSE);
}

// A new empty route has no destination: the stored one goes with the old
// route, so that it is neither offered nor restored at the next start.
void CMainDialog::NewEmptyRoute() {
  // On failure the old route and its stored destination are left as they were.
  if (!m_session.NewRoute()) {
    Speak(m_catalog.GetText(kEmptyRouteFailedText));
    return;
  }
  ClearLastDestination(false);
  Speak(m_catalog.GetText(kEmptyRouteText));
  StartTimer(kTimerRefreshWithFeedback, kRefreshSoonMs);
}

void CMainDialog::ShowRouteWaypointsScreen() {
  m_session.GetActiveRouteWaypoint();
  ShowScreenAnnounced(kRouteWaypointsScreen);
}

// The route goes into the map-and-POI folder under the name the user types.
// A name that would reach outside that folder, or that its file system does
// not take, is refused before anything is written; an existing route of
// that name is replaced only when the user says so.
void CMainDialog::SaveRoute() {
  // Text 86 is spoken and nothing is asked when there is no route. Otherwise the save runs without
  // the busy indicator, because the busy text is empty.
  if (m_session.CurrentRoute() == nullptr) {
    Speak(m_catalog.GetText(kNoActiveRouteText));
    return;
  }
  SaveCurrentRoute({});
}

void CMainDialog::RunBusy(const std::u16string& text, const std::function<void()>& work) {
  m_busy.SetText(text.c_str());
  // The indicator is started before the work and stopped on both the normal and the exception
  // path. The exception is rethrown so that the engine error still reaches the window's edge.
  m_busy.Start(TRUE);
  try {
    work();
  } catch (...) {
    m_busy.Stop();
    throw;
  }
  m_busy.Stop();
}

void CMainDialog::SaveCurrentRoute(const std::u16string& busyText) {
  const std::u16string title = m_catalog.GetText(kSaveRouteTitleText);
  const std::u16string prompt = m_catalog.GetText(kRouteNameText);
  const std::u16string ok = m_catalog.GetText(kOkText);
  const std::u16string cancel = m_catalog.GetText(kCancelText);
  shell::CInputDialog dialog;
  // The input box is preset from the program value named kLastSavedRouteFileName.
  dialog.Setup(title.c_str(), prompt.c_str(), FALSE, ok.c_str(), cancel.c_str(), shell::values::kLastSavedRouteFileName.name, nullptr);
  if (RunWithLookaroundSuspended([&] { return dialog.DoModal(m_hWnd); }) != IDOK) return;
  const std::u16string name = dialog.GetText();
  // The name is checked before the engine or the file system is touched, and a refused name is
  // reported a second later with nothing written.
  if (!IsFolderFileName(name, kRouteExtension)) {
    SpeakDelayed(m_catalog.GetText(kRouteNameRefusedText), kCommandTimerMs);
    return;
  }
  const shell::EngineRef<IGPSCore> core = Engine();
  // For example, the name "Home" becomes the map folder's path, then "Home", then the route
  // extension.
  const std::u16string path = MapFolder(core.get()) + name + kRouteExtension;
  // Any existing entry at that path counts, and the question is asked only then. Answering No ends
  // the command silently.
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES &&
      !AskYesNo(m_catalog.Format(kReplaceRouteText, {name}), m_catalog.GetText(kReplaceRouteTitleText))) {
    return;
  }
  const com::Bstr file = com::NewBstr(path);
  // saved starts as VARIANT_FALSE, so a save the engine does not report as done is announced as
  // not saved.
  VARIANT_BOOL saved = VARIANT_FALSE;
  const auto save = [&] { ENGINE_CALL(IGPSCore, core, RouteSave, file, &saved); };
  if (busyText.empty()) {
    save();
  } else {
    RunBusy(busyText, save);
  }
  // The result waits 1500 ms, longer than the one-second command timer, so it follows the closing
  // dialog.
  SpeakDelayed(m_catalog.GetText(saved != VARIANT_FALSE ? kRouteSavedText : kRouteNotSavedText), kRouteSavedDelayMs);
}

// ---- manual waypoints -------------------------------------------------------------------------

shell::EngineRef<IRouteObject> CMainDialog::RouteForWaypoints() {
  shell::EngineRef<IRouteObject> route = m_session.CurrentRoute();
  if (route == nullptr) {
    Speak(m_catalog.GetText(kNoActiveRouteText));
    return nullptr;
  }
  SHORT reversed = 0;
  // Any nonzero value counts as reversed. Adding to a reversed route is refused with text 562.
  ENGINE_CALL(IRouteObject, route, IsRouteReversed, &reversed);
  if (reversed != 0) {
    Speak(m_catalog.GetText(kReversedRouteText));
    return nullptr;
  }
  return route;
}

void CMainDialog::AddManualWaypoint(IRouteObject* route, ILocationObject* at) {
  const shell::EngineRef<IGPSCore> core = Engine();
  const shell::EngineRef<IWaypointUserObject> waypoint =
      shell::CreateValueObject<IWaypointUserObject>(u"VOV.WaypointUserObject");
  // The waypoint object is made before the user is asked anything, so a failure to create it ends
  // the command before any dialog opens.
  if (waypoint == nullptr) return;
  const std::u16string title = m_catalog.GetText(kManualWaypointText);

  // The name, preset with the place's own.
  const std::u16string namePrompt = m_catalog.GetText(kWaypointNameText);
  shell::CInputDialog nameDialog;
  nameDialog.Setup(title.c_str(), namePrompt.c_str(), FALSE, nullptr, nullptr, nullptr,
                   ENGINE_TEXT(ILocationObject, at, GetName).c_str());
  if (RunWithLookaroundSuspended([&] { return nameDialog.DoModal(m_hWnd); }) != IDOK) return;
  const com::Bstr name = com::NewBstr(nameDialog.GetText());
  // The name is written to the location as soon as it is confirmed, before the turn and the
  // description are asked.
  ENGINE_CALL(ILocationObject, at, SetName, name);

  // The turn, once the route has a waypoint to turn from and the engine
  // knows which way the user faces.
  SHORT count = 0;
  ENGINE_CALL(IRouteObject, route, GetWaypointCount, &count);
  SHORT heading = -1;
  ENGINE_CALL(IGPSCore, core, GetHeadingDegrees, m_session.GetCurrentMode(), &heading);
  WaypointTurnType turn = NoTurn;
  // The turn is asked only when the route already has a waypoint and the engine reports a heading
  // other than -1. The first waypoint, or an unknown heading, gets NoTurn.
  if (count > 0 && heading != -1) {
    const std::u16string prompt = m_catalog.GetText(kWhichTurnText);
    shell::CListDialog turns(title.c_str(), prompt.c_str(), nullptr, &m_catalog);
    turns.AddItem(m_catalog.GetText(kStraightOnText).c_str(), StraightThrough);
    turns.AddItem(m_catalog.GetText(kTurnLeftText).c_str(), LeftTurn);
    turns.AddItem(m_catalog.GetText(kTurnRightText).c_str(), RightTurn);
    if (RunWithLookaroundSuspended([&] { return turns.DoModal(m_hWnd); }) != IDOK) return;
    // Each list item carries its WaypointTurnType as item data, so the chosen item's data is the
    // turn.
    turn = static_cast<WaypointTurnType>(turns.GetResultData());
  }

  const std::u16string descriptionPrompt = m_catalog.GetText(kWaypointDescriptionText);
  shell::CInputDialog descriptionDialog;
  descriptionDialog.Setup(title.c_str(), descriptionPrompt.c_str(), FALSE, nullptr, nullptr, nullptr,
                          ENGINE_TEXT(ILocationObject, at, GetDescription).c_str());
  if (RunWithLookaroundSuspended([&] { return descriptionDialog.DoModal(m_hWnd); }) != IDOK) return;
  const com::Bstr description = com::NewBstr(descriptionDialog.GetText());
  ENGINE_CALL(ILocationObject, at, SetDescription, description);

  // The waypoint gets the heading read above, which is -1 when the engine knew none.
  ENGINE_CALL(IWaypointUserObject, waypoint, CreateUserWaypoint, at, turn, heading);
  const shell::EngineRef<IWaypointObject> added =
      ENGINE_OBJECT(IWaypointObject, IRouteObject, route, AddUserWaypointToEndOfRoute, waypoint.get());
  // The route's waypoints count from 1: the first waypoint has index 1.
  SHORT index = 0;
  if (added != nullptr) ENGINE_CALL(IWaypointObject, added, GetIndex, &index);
  // An index of 1, or 0 when the engine returned no waypoint, gives the first-waypoint text. Only
  // an index above 1 gives text 564.
  Speak(m_catalog.GetText(index > 1 ? kWaypointAddedText : kFirstWaypointText));
}

void CMainDialog::AddManualWaypointByAddress(bool fromWizard) {
  // The route is checked before the place, so the user is not led through the wizard or a position
  // question for a route that cannot take the waypoint.
  const shell::EngineRef<IRouteObject> route = RouteForWaypoints();
  if (route == nullptr) return;
  shell::EngineRef<ILocationObject> at;
  if (fromWizard) {
    at = PlaceByAddress(true, nullptr);
  } else {
    const shell::EngineRef<IGPSCore> core = Engine();
    const GPSQuality quality = FixQuality(core.get());
    if (!shell::HasFix(quality)) {
      Speak(m_catalog.GetText(kNoFixText));
      return;
    }
    // A poor position is accepted only when the user says Yes. Any other quality that
    // shell::HasFix accepts goes straight through.
    if (quality == GPSQualityPoor &&
        !AskYesNo(m_catalog.GetText(kPoorFixText), m_catalog.GetText(kManualWaypointText))) {
      return;
    }
    at = ENGINE_OBJECT(ILocationObject, IGPSCore, core, GetLocation, GPSMode);
  }
  if (at == nullptr) return;
  AddManualWaypoint(route.get(), at.get());
}

void CMainDialog::AddManualWaypointAtSelection() {
  // Here the selection is checked before the route, so an invalid subject returns silently without
  // text 86 or 562.
  const shell::EngineRef<ILocationObject> at = SelectedLocation();
  if (at == nullptr) return;
  const shell::EngineRef<IRouteObject> route = RouteForWaypoints();
  if (route == nullptr) return;
  AddManualWaypoint(route.get(), at.get());
}

// ---- the location as a text message ------------------------------------------------------------

// "(lat .., lon ..) <where am I>, <city>, <state>" of the VOV position, to
// the number the user types, in plain letters and within one message.
void CMainDialog::SendMyLocationBySMS() {
  const std::u16string title = m_catalog.GetText(kSendLocationText);
  const std::u16string prompt = m_catalog.GetText(kTelephoneNumberText);
  shell::CInputDialog dialog;
  // The number box is preset from the program value named kPhoneNumberToSendLocation.
  dialog.Setup(title.c_str(), prompt.c_str(), FALSE, nullptr, nullptr, shell::values::kPhoneNumberToSendLocation.name, nullptr);
  if (RunWithLookaroundSuspended([&] { return dialog.DoModal(m_hWnd); }) != IDOK) return;

  const shell::EngineRef<IGPSCore> core = Engine();
  const shell::EngineRef<IWhereAmIObject> where = ENGINE_OBJECT(IWhereAmIObject, IGPSCore, core, WhereAmI, GPSMode);
  VARIANT_BOOL valid = VARIANT_FALSE;
  if (where != nullptr) ENGINE_CALL(IWhereAmIObject, where, IsValid, &valid);
  // The position is judged by the where-am-I object's validity, not by the fix quality. A missing
  // or invalid object speaks text 72 after the number was already typed.
  if (valid == VARIANT_FALSE) {
    Speak(m_catalog.GetText(kNoFixText));
    return;
  }
  double latitude = 0.0;
  double longitude = 0.0;
  ENGINE_CALL(IWhereAmIObject, where, GetLatitude, &latitude);
  ENGINE_CALL(IWhereAmIObject, where, GetLongitude, &longitude);
  // The latitude and longitude go in as decimal text through the pattern of text 577.
  const std::u16string coordinates =
      m_catalog.Format(kCoordinatesText, {shell::DecimalText(latitude), shell::DecimalText(longitude)});
  const std::u16string place = m_catalog.Format(
      kWhereAmIText,
      {ENGINE_TEXT(IWhereAmIObject, where, GetHouseNumber), ENGINE_TEXT(IWhereAmIObject, where, GetStreetName)});
  const std::u16string city = ENGINE_TEXT(IWhereAmIObject, where, GetCity);
  const std::u16string state = ENGINE_TEXT(IWhereAmIObject, where, GetStateProvince);
  const std::u16string message =
      LocationMessageText(platform::FormatW(u"(%s) %s, %s, %s", {coordinates, place, city, state}));
  shell::CSmsSender sender;
  sender.TerminateMessagePassing();
  // The number is the text the user typed in the dialog, passed as typed.
  sender.Send(message.c_str(), dialog.GetText().c_str());
}

}  // namespace screens
