// Screen 0: the main status.
#include "app/screens/MainStatusScreen.h"

#include <iterator>

#include "app/screens/PoiSelection.h"
#include "app/shell/CoreSession.h"
#include "app/shell/DeviceServices.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/format.h"
#include "platform/os/locale.h"
#include "platform/ui/menu.h"

namespace screens {

namespace {

// Catalogue texts of the rows.
constexpr DWORD kTextFixQualityBase = 90;    // + quality: 91 no fix, 92 poor .. 96 inertial
constexpr DWORD kTextAccuracy = 180;         // accuracy, its unit, satellites
constexpr DWORD kTextMetres = 181;
constexpr DWORD kTextFeet = 182;
constexpr DWORD kTextDestination = 183;      // description, distance and heading
constexpr DWORD kTextNearestPOI = 184;       // name, distance and heading
constexpr DWORD kTextMovementHigh = 185;     // heading, speed, its unit, altitude, its unit
constexpr DWORD kTextKilometresPerHour = 186;
constexpr DWORD kTextMilesPerHour = 187;
constexpr DWORD kTextCity = 188;
constexpr DWORD kTextCityUnknown = 189;
constexpr DWORD kTextMode = 190;
constexpr DWORD kTextReceiver = 191;         // name, 413 or nothing
constexpr DWORD kTextNearestIntersection = 82;
constexpr DWORD kTextRouteComplete = 84;     // percent
constexpr DWORD kTextRouteArrival = 85;      // the arrival time
constexpr DWORD kTextVirtualModeWord = 135;
constexpr DWORD kTextVovModeWord = 136;
constexpr DWORD kTextMovement = 369;         // heading, speed, its unit
constexpr DWORD kTextSequentialFollowing = 409;
constexpr DWORD kTextLookaround = 410;
constexpr DWORD kTextOn = 411;
constexpr DWORD kTextOff = 412;
constexpr DWORD kTextReceiverConnected = 413;
constexpr DWORD kTextBattery = 416;          // percent
constexpr DWORD kTextCharging = 417;
constexpr DWORD kTextPedometer = 519;        // the distance walked
constexpr DWORD kTextVirtualModeStatus = 523;
constexpr DWORD kTextVirtualSatellites = 524;  // satellites

// Above this altitude (metres when metric, else feet) the movement row tells
// it; at or below it the user is taken to be at ground level.
constexpr LONG kGroundAltitudeMetres = 30;
constexpr LONG kGroundAltitudeFeet = 100;

// Any value other than VARIANT_FALSE counts as true, not only VARIANT_TRUE, so an engine that
// answers 1 rather than -1 is still taken as valid.
bool IsValid(VARIANT_BOOL valid) { return valid != VARIANT_FALSE; }

template <class I>
bool ObjectIsValid(const shell::EngineRef<I>& object, const char* call) {
  if (object == nullptr) return false;
  VARIANT_BOOL valid = VARIANT_FALSE;
  shell::EngineCheck(object->IsValid(&valid), call, IidOf<I>());
  return IsValid(valid);
}

// The text a locale function writes, or empty when it writes none.
template <class Write>
std::u16string LocaleText(Write&& write) {
  // The buffer is zeroed and holds 128 characters. The locale functions return the count written,
  // terminator included, or 0 on failure, and that failure includes a text too long for the
  // buffer. Any such failure gives an empty string, so the row built from it is dropped.
  char16_t text[128] = {};
  const int written = write(text, static_cast<int>(std::size(text)));
  return written > 0 ? std::u16string(text) : std::u16string();
}

}  // namespace

// The refresh interval comes from the header's kRefreshIntervalMs. The default rows and the
// default row are handed to the base screen, which interprets them.
CMainStatusScreen::CMainStatusScreen(IScreenHost& host) : CScreen(host) {
  m_dwRefreshInterval = kRefreshIntervalMs;
  m_defaultRows = {0, 1};
  m_nDefaultRow = 0;
}

void CMainStatusScreen::SetId() { m_dwId = kMainStatusScreen; }

// The DWORD argument is ignored. Rows are inserted between BeginFill and EndFill in the order of
// the numbered sections below, so the list's row indices follow which earlier rows were kept.
void CMainStatusScreen::Fill(BOOL bAnnounce, DWORD, BOOL bSpeakTitle) {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  shell::CCoreSession& session = m_host.GetCoreSession();
  BeginFill(catalog.GetText(kTitleText));
  // A row whose catalogue text came out empty is left out.
  const auto row = [this](const std::u16string& text) {
    if (!text.empty()) InsertRow(text);
  };
  const auto screenRow = [this](const std::u16string& text, DWORD screen) {
    if (!text.empty()) InsertScreenRow(text, screen, 0);
  };
  const auto functionRow = [this](const std::u16string& text, void (CMainStatusScreen::*action)()) {
    // The member pointer is captured along with this, so choosing the row calls that action on
    // this same screen object.
    if (!text.empty()) InsertFunctionRow(text, [this, action] { (this->*action)(); });
  };

  const Mode mode = session.GetCurrentMode();
  const shell::EngineRef<IGPSCore> core(session.GetCore());
  // A missing core raises E_POINTER at once instead of filling an empty screen.
  if (core == nullptr) throw shell::CEngineError("CCoreSession::GetCore", E_POINTER, IidOf<IGPSCore>());
  IGPSCore* engine = core.get();

  // When the GPS object is absent, quality stays GPSQualityNoGPS. Section 1 then shows the
  // no-receiver text, and every later gps call is skipped.
  const shell::EngineRef<IGPSObject> gps = ENGINE_OBJECT(IGPSObject, IGPSCore, engine, GPSGet);
  GPSQuality quality = GPSQualityNoGPS;
  if (gps != nullptr) ENGINE_CALL(IGPSObject, gps, GetFixQuality, &quality);
  // This test relies on the quality enumeration being ordered from no receiver through no fix,
  // then poor upward, as the text numbers above it suggest.
  const bool fix = quality >= GPSQualityPoor;
  const shell::EngineRef<ISystemSettingsObject> system =
      ENGINE_OBJECT(ISystemSettingsObject, IGPSCore, engine, SystemGetSettings);
  Units units = Metric;
  if (system != nullptr) ENGINE_CALL(ISystemSettingsObject, system, GetUnits, &units);
  const bool metric = units == Metric;
  const std::u16string lengthUnit = catalog.GetText(metric ? kTextMetres : kTextFeet);
  SHORT satellites = 0;
  // Without a fix the satellite count stays 0.
  if (gps != nullptr && fix) ENGINE_CALL(IGPSObject, gps, GetNumberOfSatellites, &satellites);

  // 1. The receiver's fix.
  {
    std::u16string status;
    // There are four outcomes. No receiver or no fix gives the bare quality text. Virtual mode
    // gives only the satellite count. Any quality up to inertial gives the quality text followed
    // by the accuracy detail. A quality above inertial leaves status empty, which drops the row.
    if (quality == GPSQualityNoGPS || quality == GPSQualityNoFix) {
      status = catalog.GetText(kTextFixQualityBase + static_cast<DWORD>(quality));
    } else if (mode == VirtualMode) {
      status = catalog.Format(kTextVirtualSatellites, {static_cast<int>(satellites)});
    } else if (quality <= GPSQualityInertial) {
      SHORT accuracy = 0;
      // gps cannot be null here. A null gps leaves quality at GPSQualityNoGPS, and that case is
      // taken by the first branch. For example, a poor fix of 15 metres with 7 satellites gives
      // text 92, a space, then text 180 formatted with 15, the metres text and 7.
      ENGINE_CALL(IGPSObject, gps, GetEstimatedAccuracy, &accuracy);
      status = catalog.GetText(kTextFixQualityBase + static_cast<DWORD>(quality));
      const std::u16string detail =
          catalog.Format(kTextAccuracy, {static_cast<int>(accuracy), lengthUnit, static_cast<int>(satellites)});
      if (!status.empty() && !detail.empty()) status += u" " + detail;
    }
    // The virtual-mode text is appended directly, with no separator, to any non-empty status,
    // including the no-fix one.
    if (mode == VirtualMode && !status.empty()) status += catalog.GetText(kTextVirtualModeStatus);
    row(status);
  }

  // 2. Where am I.
  screenRow(session.DescribeWhereAmI(), kWhereAmIScreen);

  // 3. The destination, while no route is open.
  if (!session.IsRouteOpen()) {
    const shell::EngineRef<IDestinationObject> destination =
        ENGINE_OBJECT(IDestinationObject, IGPSCore, engine, DestinationGet);
    if (ObjectIsValid(destination, "IDestinationObject::IsValid")) {
      std::u16string description;
      // A stored description is preferred. If it cannot be read or is empty, the engine's own
      // destination name is used instead.
      if (!shell::ReadProgramString(shell::values::kLastDestinationDescription, description) ||
          description.empty()) {
        description = ENGINE_TEXT(IDestinationObject, destination, GetName);
      }
      const shell::EngineRef<ILocationObject> there =
          ENGINE_OBJECT(ILocationObject, IDestinationObject, destination, GetLocation);
      // GetDistanceAndHeading receives there.get() just as returned, whether or not the location
      // object came back.
      row(catalog.Format(kTextDestination, {description, session.GetDistanceAndHeading(there.get())}));
    }
  }

  // 4. The nearest intersection.
  {
    const shell::EngineRef<IIntersectionObject> intersection =
        ENGINE_OBJECT(IIntersectionObject, IGPSCore, engine, GetNearestIntersection, mode);
    // The intersection is asked for in the current mode, so a virtual position gives the virtual
    // nearest intersection.
    if (ObjectIsValid(intersection, "IIntersectionObject::IsValid")) {
      screenRow(catalog.Format(kTextNearestIntersection,
                               {ENGINE_TEXT(IIntersectionObject, intersection, GetIntersectionDescription)}),
                kIntersectionDetailsScreen);
    }
  }

  // 5. The nearest point of interest; its row leads screen 7 to it. The
  // search replaces the engine's result list, so it is counted.
  {
    LONG found = 0;
    // The counter is raised before the search, so it counts searches even when nothing valid is
    // found or the call throws.
    ++m_host.GetPoiSelection().searchesStarted;
    const shell::EngineRef<IPOIObject> poi = shell::ObjectFrom<IPOIObject>(
        [&](IPOIObject** out) { return engine->POIsFindNearest(mode, out, &found); }, "IGPSCore::POIsFindNearest",
        IidOf<IGPSCore>());
    if (ObjectIsValid(poi, "IPOIObject::IsValid")) {
      const std::u16string name = ENGINE_TEXT(IPOIObject, poi, GetName);
      const shell::EngineRef<ILocationObject> there = ENGINE_OBJECT(ILocationObject, IPOIObject, poi, GetLocation);
      screenRow(catalog.Format(kTextNearestPOI, {name, session.GetDistanceAndHeading(there.get())}),
                kPOIDetailsScreen);
      // The selection index changes only when a valid point was found; otherwise it keeps its
      // earlier value.
      m_host.GetPoiSelection().nSelectedIndex = kSelectedNearestPOI;
    }
  }

  // 6. The route being followed, while no route is open: one marker before
  // its three parts.
  VARIANT_BOOL active = VARIANT_FALSE;
  // While a route is open, active stays false. This skips both the route row and the next-turn row
  // without asking the engine.
  if (!session.IsRouteOpen()) ENGINE_CALL(IGPSCore, engine, RouteActive, &active);
  if (IsValid(active)) {
    const shell::EngineRef<IRouteObject> route = ENGINE_OBJECT(IRouteObject, IGPSCore, engine, RouteGet);
    if (route != nullptr) {
      const shell::EngineRef<ILocationObject> here = ENGINE_OBJECT(ILocationObject, IGPSCore, engine, GetLocation, mode);
      const shell::EngineRef<IWaypointObject> end = ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetRouteEnd);
      SHORT percent = 0;
      // Progress is measured from the current location in the current mode.
      ENGINE_CALL(IRouteObject, route, PercentComplete, here.get(), &percent);
      SHORT speed = 0;
      // Without a fix the speed stays 0, and that is what GetETA is given.
      if (gps != nullptr && fix) ENGINE_CALL(IGPSObject, gps, GetSpeed, &speed);
      const std::u16string total = ENGINE_TEXT(IRouteObject, route, TotalRouteDistanceDescription);
      const std::u16string complete = catalog.Format(kTextRouteComplete, {static_cast<int>(percent)});
      const std::u16string arrival =
          catalog.Format(kTextRouteArrival, {ENGINE_TEXT(IRouteObject, route, GetETA, here.get(), end.get(), speed)});
      // The row needs both the percent text and the arrival text. The three parts are joined as
      // total, percent, arrival, separated by a comma and a space.
      if (!complete.empty() && !arrival.empty())
        screenRow(platform::FormatW(u"%s, %s, %s", {total, complete, arrival}), kWaypointListScreen);
    }
  }

  // 7. The next turn, while no route is open.
  if (!session.IsRouteOpen() && IsValid(active)) screenRow(session.DescribeNextTurn(), kRouteWaypointsScreen);

  // 8. Movement: the heading, and with a fix the speed and, off the ground,
  // the altitude.
  {
    std::u16string heading;
    // In virtual mode the heading comes from the virtual position object; otherwise it comes from
    // the receiver. Either source can leave the heading empty.
    if (mode == VirtualMode) {
      const shell::EngineRef<IVirtualObject> position = ENGINE_OBJECT(IVirtualObject, IGPSCore, engine, VirtualGet);
      if (position != nullptr) heading = ENGINE_TEXT(IVirtualObject, position, GetHeading, HeadingCompass);
    } else if (gps != nullptr) {
      heading = ENGINE_TEXT(IGPSObject, gps, GetHeading, HeadingCompass);
    }
    // Without a fix only the heading is shown, and an empty heading drops the row.
    if (!fix) {
      row(heading);
    } else {
      SHORT speed = 0;
      LONG altitude = 0;
      // A fix implies that quality was read from a non-null gps, so gps is safe to use here.
      ENGINE_CALL(IGPSObject, gps, GetSpeed, &speed);
      ENGINE_CALL(IGPSObject, gps, GetAltitude, &altitude);
      const std::u16string speedUnit = catalog.GetText(metric ? kTextKilometresPerHour : kTextMilesPerHour);
      // The raw altitude is compared in the user's units. Metric: 30 gives the plain movement row
      // and 31 adds the altitude. Imperial: the threshold is 100 feet.
      if (altitude <= (metric ? kGroundAltitudeMetres : kGroundAltitudeFeet)) {
        row(catalog.Format(kTextMovement, {heading, static_cast<int>(speed), speedUnit}));
      } else {
        row(catalog.Format(kTextMovementHigh,
                           {heading, static_cast<int>(speed), speedUnit, static_cast<long>(altitude), lengthUnit}));
      }
    }
  }

  // 9. The pedometer.
  functionRow(catalog.Format(kTextPedometer, {ENGINE_TEXT(IGPSCore, engine, PedometerGet, mode)}),
              &CMainStatusScreen::AskPedometerReset);

  // 10. The city.
  {
    const shell::EngineRef<IWhereAmIObject> where = ENGINE_OBJECT(IWhereAmIObject, IGPSCore, engine, WhereAmI, mode);
    // A valid where-am-I object gives the city text formatted with its name; otherwise the fixed
    // unknown-city text is used. Either way the row opens the city chooser.
    const std::u16string city =
        ObjectIsValid(where, "IWhereAmIObject::IsValid")
            ? catalog.Format(kTextCity, {ENGINE_TEXT(IWhereAmIObject, where, GetCity)})
            : catalog.GetText(kTextCityUnknown);
    functionRow(city, &CMainStatusScreen::ChooseCity);
  }

  // 11. The mode, sequential route following, look-around.
  {
    // The mode word is chosen from the current mode: the virtual word or the VOV word.
    std::u16string text = catalog.Format(kTextMode, {catalog.GetText(mode == VirtualMode ? kTextVirtualModeWord
                                                                                         : kTextVovModeWord)});
    const shell::EngineRef<IRouteSettingsObject> settings =
        ENGINE_OBJECT(IRouteSettingsObject, IGPSCore, engine, RouteGetSettings, mode);
    VARIANT_BOOL sequential = VARIANT_FALSE;
    if (settings != nullptr) ENGINE_CALL(IRouteSettingsObject, settings, IsForceSequentialRouteFollowingOn, &sequential);
    // The extras are appended only when the mode text exists. The result is the mode text, then a
    // comma and the sequential-following text when that setting is on, then a comma, the
    // look-around text, a space and the on or off text.
    if (!text.empty()) {
      if (IsValid(sequential)) text += u", " + catalog.GetText(kTextSequentialFollowing);
      text += u", " + catalog.GetText(kTextLookaround) + u" " +
              catalog.GetText(m_host.IsLookaroundEnabled() ? kTextOn : kTextOff);
    }
    functionRow(text, &CMainStatusScreen::ToggleMode);
  }

  // 12. The receiver.
  {
    const shell::EngineRef<IGPSSettingsObject> receiver =
        ENGINE_OBJECT(IGPSSettingsObject, IGPSCore, engine, GPSGetSettings);
    const std::u16string name =
        receiver != nullptr ? ENGINE_TEXT(IGPSSettingsObject, receiver, GetGPSReceiverName) : std::u16string();
    // The second value is the connected text whenever a receiver answered at all, even without a
    // fix. When quality is GPSQualityNoGPS it is empty.
    functionRow(catalog.Format(kTextReceiver, {name, quality != GPSQualityNoGPS
                                                         ? catalog.GetText(kTextReceiverConnected)
                                                         : std::u16string()}),
                &CMainStatusScreen::OpenReceiverSettings);
  }

  // 13. The date and the time, as the user's language writes them.
  {
    // The date is written in the user's long date format, and the time without seconds.
    const std::u16string date = LocaleText([](LPWSTR text, int size) {
      return GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, nullptr, nullptr, text, size);
    });
    const std::u16string time = LocaleText([](LPWSTR text, int size) {
      return GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, nullptr, nullptr, text, size);
    });
    // The row is shown only when both parts were written.
    if (!date.empty() && !time.empty()) row(platform::FormatW(u"%s, %s", {date, time}));
  }

  // 14. The battery, when its charge is known.
  {
    DWORD percent = 0;
    BOOL charging = FALSE;
    // The row is dropped when the status cannot be read, when the charge is 0, or when it equals
    // the unknown sentinel.
    if (shell::GetBatteryStatus(&percent, &charging) && percent != 0 && percent != shell::kBatteryPercentUnknown) {
      std::u16string text = catalog.Format(kTextBattery, {static_cast<unsigned long>(percent)});
      // The charging word is added only to a non-empty battery text.
      if (!text.empty() && charging) text += u", " + catalog.GetText(kTextCharging);
      row(text);
    }
  }

  EndFill(bAnnounce, bSpeakTitle);
}

// The focused index is read before the fill rebuilds the list; LVM_GETNEXTITEM from -1 with
// LVNI_FOCUSED gives -1 when no row has focus. SelectRow then puts focus back at that same index,
// even if the rows have shifted.
void CMainStatusScreen::RefreshSilently() {
  const int focused = static_cast<int>(
      SendMessageW(m_host.GetMainList(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  Fill(FALSE, 0, FALSE);
  SelectRow(focused);
}

// The reset happens only when the box returns IDOK; Cancel or closing the box returns without
// touching the pedometer.
void CMainStatusScreen::AskPedometerReset() {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  const std::u16string question = catalog.GetText(kPedometerQuestionText);
  const std::u16string title = catalog.GetText(kPedometerQuestionTitle);
  if (MessageBoxW(m_host.GetMainWindow(), question.c_str(), title.c_str(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
    return;
  shell::CCoreSession& session = m_host.GetCoreSession();
  const Mode mode = session.GetCurrentMode();
  const shell::EngineRef<IGPSCore> core(session.GetCore());
  // The core is fetched again rather than kept from the fill, because the session may have changed
  // while the box was open.
  if (core == nullptr) throw shell::CEngineError("CCoreSession::GetCore", E_POINTER, IidOf<IGPSCore>());
  ENGINE_CALL(IGPSCore, core, PedometerReset, mode);
  // The box may have outlived the screen (a timer showed another meanwhile).
  if (m_host.GetCurrentScreenId() == kMainStatusScreen)
    m_host.StartTimer(kTimerRefreshWithFeedback, kPedometerRefreshDelayMs);
}

void CMainStatusScreen::ChooseCity() {
  // The periodic refresh timer is stopped before the chooser runs. The list is then filled
  // silently, whether or not a chooser hook was set.
  m_host.StopTimer(kTimerScreenRefresh);
  if (m_chooseCity) m_chooseCity();
  RefreshSilently();
}

// The mode is switched first and the list refilled with focus kept. The focused row's new text is
// then read and spoken after a delay, so the listener hears the changed mode row.
void CMainStatusScreen::ToggleMode() {
  m_host.GetCoreSession().ToggleVirtualMode();
  RefreshSilently();
  const int focused = static_cast<int>(
      SendMessageW(m_host.GetMainList(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  const std::u16string text = RowText(focused);
  if (!text.empty()) m_host.SpeakDelayed(text, kModeSpeakDelayMs);
}

void CMainStatusScreen::OpenReceiverSettings() {
  m_host.StopTimer(kTimerScreenRefresh);
  shell::CCoreSession& session = m_host.GetCoreSession();
  // The settings hook is called only while the session reports kStateStarted. In any other state a
  // spoken notice replaces both the dialog and the refill.
  if (session.GetState() != shell::CCoreSession::kStateStarted) {
    const std::u16string text = m_host.GetCatalog().GetText(kEngineNotRunningText);
    if (!text.empty()) m_host.Speak(text);
    return;
  }
  if (m_receiverSettings) m_receiverSettings();
  RefreshSilently();
}

}  // namespace screens
