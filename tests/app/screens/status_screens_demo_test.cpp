// Screens 0 (main status) and 4 (intersection details) on the real engine on
// the demo map, in a main window of the test's own: at addresses all over the
// town in virtual mode and at ticks of the replayed demo walk in VOV mode,
// every row is held against the engine's own answers to the same calls, made
// by the test through IGPSCore beside the screen and written into the
// catalogue's texts by hand. Also: what is spoken when a screen is shown,
// the rows with no fix, the mode row's switch, the pedometer's question, and
// fills that meet an engine stopped under them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/screens/MainStatusScreen.h"
#include "app/screens/Screen.h"
#include "app/shell/DeviceServices.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "tests/app/screens/engine_screens_fixture.h"
#include "tests/app/shell/catalogue_without.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/engine/support/demo_addresses.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace {

using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Take;
using enginetest::Text;
using enginetest::Utf8;
using screens_test::IsValid;
using screens_test::Number;
using screens_test::Texts;
using shell_test::FillByHand;

// The marker the rows with an action begin with (MarkInteractiveItems is on
// when the registry does not say otherwise).
const std::u16string kMarker = u"+ ";

// The local time in United States English, written here for the date row:
// "Wednesday, February 3, 2016, 10:12 AM".
std::u16string LongDateAndTime(const SYSTEMTIME& at) {
  using namespace std::chrono;
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  const sys_days day{year{at.wYear} / month{at.wMonth} / std::chrono::day{at.wDay}};
  char text[96];
  std::snprintf(text, sizeof text, "%s, %s %u, %u, %u:%02u %s", kDays[weekday{day}.c_encoding()],
                kMonths[at.wMonth - 1], at.wDay, at.wYear, at.wHour % 12 == 0 ? 12u : at.wHour % 12u, at.wMinute,
                at.wHour < 12 ? "AM" : "PM");
  return platform::Utf8ToUtf16(text);
}

class StatusScreens : public screens_test::EngineScreensTest {
 protected:
  void SetUp() override {
    ScreenHostTest::SetUp();
    // The date row in the user's language: United States English here.
    ASSERT_TRUE(shell::RegWriteDword(shell::kRootLocalMachine, u"System\\Locale", u"UserLanguage", 0x0409));
    onTimer_ = [this](UINT_PTR id) {
      // As the main window does: timer 7 fills the current screen again
      // with feedback.
      if (id == screens::kTimerRefreshWithFeedback) manager_.RefreshScreen(TRUE);
    };
  }

  // The look-around switch is the engine session's, as in the program.
  bool IsLookaroundEnabled() override { return session_.IsLookaroundEnabled(); }
  void SetLookaroundEnabled(bool on) override { session_.SetLookaroundEnabled(on); }
  void SpeakDelayed(const std::u16string& text, UINT milliseconds) override {
    delayedSpeech_.emplace_back(text, milliseconds);
  }

  // Enter on row `row` of the main list and the second until it acts.
  void EnterOnRow(int row) {
    LVITEMW item{};
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    SetFocus(list_);
    platform::ui::InjectKey(nullptr, VK_RETURN, true);
    platform::ui::InjectKey(nullptr, VK_RETURN, false);
    shell_test::PumpMessages();
    Wait(shell::kMainListActivateDelay);
  }
  // Whether row `row` carries an action record.
  bool HasAction(int row) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    SendMessageW(list_, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.lParam != 0;
  }
  int RowStartingWith(const std::u16string& start) const {
    const Texts rows = Rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].rfind(start, 0) == 0) return static_cast<int>(i);
    return -1;
  }
  std::u16string T(DWORD number) { return catalog_.GetText(number); }

  // ---- the engine's answers, asked by the test ----
  Mode CurrentMode() {
    Mode mode = GPSMode;
    EXPECT_EQ(engine_->SystemGetCurrentMode(&mode), S_OK);
    return mode;
  }
  std::u16string DistanceAndHeading(Mode mode, ILocationObject* to) {
    BSTR text = nullptr;
    EXPECT_EQ(engine_->GetDistanceAndHeading(mode, to, &text), S_OK);
    return Take(text);
  }
  std::u16string WhereAmISentence(Mode mode) {
    IWhereAmIObject* raw = nullptr;
    EXPECT_EQ(engine_->WhereAmI(mode, &raw), S_OK);
    const Held<IWhereAmIObject> where(raw);
    if (!IsValid(raw)) return {};
    return FillByHand(T(130), {Text(raw, &IWhereAmIObject::GetHouseNumber), Text(raw, &IWhereAmIObject::GetStreetName)});
  }

  // Screen 0 as it should be now.
  Texts ExpectedMainStatus() {
    const Mode mode = CurrentMode();
    IGPSObject* rawGps = nullptr;
    EXPECT_EQ(engine_->GPSGet(&rawGps), S_OK);
    const Held<IGPSObject> gps(rawGps);
    GPSQuality quality = GPSQualityNoGPS;
    EXPECT_EQ(rawGps->GetFixQuality(&quality), S_OK);
    const bool fix = quality >= GPSQualityPoor;
    ISystemSettingsObject* rawSystem = nullptr;
    EXPECT_EQ(engine_->SystemGetSettings(&rawSystem), S_OK);
    const Held<ISystemSettingsObject> system(rawSystem);
    Units units = Metric;
    EXPECT_EQ(rawSystem->GetUnits(&units), S_OK);
    const bool metric = units == Metric;
    SHORT satellites = 0;
    EXPECT_EQ(rawGps->GetNumberOfSatellites(&satellites), S_OK);
    Texts rows;

    if (quality <= GPSQualityNoFix) {
      rows.push_back(T(90 + quality));
    } else if (mode == VirtualMode) {
      rows.push_back(FillByHand(T(524), {Number(satellites)}));
    } else {
      SHORT accuracy = 0;
      EXPECT_EQ(rawGps->GetEstimatedAccuracy(&accuracy), S_OK);
      rows.push_back(T(90 + quality) + u" " + FillByHand(T(180), {Number(accuracy), T(metric ? 181 : 182), Number(satellites)}));
    }
    if (mode == VirtualMode) rows.back() += T(523);

    const std::u16string where = WhereAmISentence(mode);
    if (!where.empty()) rows.push_back(kMarker + where);

    IDestinationObject* rawDestination = nullptr;
    EXPECT_TRUE(SUCCEEDED(engine_->DestinationGet(&rawDestination)));
    const Held<IDestinationObject> destination(rawDestination);
    if (IsValid(rawDestination)) {
      std::u16string description;
      if (!shell::RegReadString(shell::kRootLocalMachine, shell::kProgramKey, u"LastDestinationDescription",
                                description) ||
          description.empty())
        description = Text(rawDestination, &IDestinationObject::GetName);
      ILocationObject* there = nullptr;
      EXPECT_EQ(rawDestination->GetLocation(&there), S_OK);
      const Held<ILocationObject> held(there);
      rows.push_back(FillByHand(T(183), {description, DistanceAndHeading(mode, there)}));
    }

    IIntersectionObject* rawIntersection = nullptr;
    EXPECT_EQ(engine_->GetNearestIntersection(mode, &rawIntersection), S_OK);
    const Held<IIntersectionObject> intersection(rawIntersection);
    if (IsValid(rawIntersection)) {
      rows.push_back(kMarker + FillByHand(T(82), {Text(rawIntersection, &IIntersectionObject::GetIntersectionDescription)}));
    }

    IPOIObject* rawPoi = nullptr;
    LONG found = 0;
    EXPECT_TRUE(SUCCEEDED(engine_->POIsFindNearest(mode, &rawPoi, &found)));
    const Held<IPOIObject> poi(rawPoi);
    if (IsValid(rawPoi)) {
      ILocationObject* there = nullptr;
      EXPECT_EQ(rawPoi->GetLocation(&there), S_OK);
      const Held<ILocationObject> held(there);
      rows.push_back(kMarker + FillByHand(T(184), {Text(rawPoi, &IPOIObject::GetName), DistanceAndHeading(mode, there)}));
      ++poiRows_;
    }

    VARIANT_BOOL active = VARIANT_FALSE;
    EXPECT_EQ(engine_->RouteActive(&active), S_OK);
    if (active != VARIANT_FALSE) {
      IRouteObject* rawRoute = nullptr;
      EXPECT_EQ(engine_->RouteGet(&rawRoute), S_OK);
      const Held<IRouteObject> route(rawRoute);
      ILocationObject* here = nullptr;
      EXPECT_EQ(engine_->GetLocation(mode, &here), S_OK);
      const Held<ILocationObject> heldHere(here);
      IWaypointObject* end = nullptr;
      EXPECT_EQ(rawRoute->GetRouteEnd(&end), S_OK);
      const Held<IWaypointObject> heldEnd(end);
      SHORT percent = 0;
      EXPECT_EQ(rawRoute->PercentComplete(here, &percent), S_OK);
      SHORT speed = 0;
      if (fix) {
        EXPECT_EQ(rawGps->GetSpeed(&speed), S_OK);
      }
      BSTR total = nullptr;
      EXPECT_EQ(rawRoute->TotalRouteDistanceDescription(&total), S_OK);
      BSTR eta = nullptr;
      EXPECT_EQ(rawRoute->GetETA(here, end, speed, &eta), S_OK);
      rows.push_back(kMarker + Take(total) + u", " + FillByHand(T(84), {Number(percent)}) + u", " +
                     FillByHand(T(85), {Take(eta)}));
      // The next turn: distance and heading, the turn, the name.
      IWaypointObject* current = nullptr;
      EXPECT_EQ(rawRoute->GetCurrentWaypoint(&current), S_OK);
      const Held<IWaypointObject> heldCurrent(current);
      ILocationObject* at = nullptr;
      EXPECT_EQ(current->GetLocation(&at), S_OK);
      const Held<ILocationObject> heldAt(at);
      std::u16string parts[3] = {DistanceAndHeading(mode, at)};
      VARIANT_BOOL turning = VARIANT_FALSE;
      EXPECT_EQ(current->IsTurningPoint(&turning), S_OK);
      BSTR text = nullptr;
      if (turning != VARIANT_FALSE && current->GetTurningInfo(-1, &text) == S_OK) parts[1] = Take(text);
      EXPECT_EQ(current->GetWaypointName(mode, &text), S_OK);
      parts[2] = Take(text);
      std::u16string sentence;
      for (const std::u16string& part : parts)
        if (!part.empty()) sentence += (sentence.empty() ? u"" : u", ") + part;
      if (!sentence.empty()) rows.push_back(kMarker + sentence);
    }

    std::u16string heading;
    BSTR headingText = nullptr;
    if (mode == VirtualMode) {
      IVirtualObject* position = nullptr;
      EXPECT_EQ(engine_->VirtualGet(&position), S_OK);
      const Held<IVirtualObject> held(position);
      EXPECT_EQ(position->GetHeading(HeadingCompass, &headingText), S_OK);
    } else {
      EXPECT_EQ(rawGps->GetHeading(HeadingCompass, &headingText), S_OK);
    }
    heading = Take(headingText);
    if (!fix) {
      if (!heading.empty()) rows.push_back(heading);
    } else {
      SHORT speed = 0;
      LONG altitude = 0;
      EXPECT_EQ(rawGps->GetSpeed(&speed), S_OK);
      EXPECT_EQ(rawGps->GetAltitude(&altitude), S_OK);
      const std::u16string speedUnit = T(metric ? 186 : 187);
      if (altitude <= (metric ? 30 : 100)) {
        rows.push_back(FillByHand(T(369), {heading, Number(speed), speedUnit}));
      } else {
        rows.push_back(FillByHand(T(185), {heading, Number(speed), speedUnit, Number(altitude), T(metric ? 181 : 182)}));
      }
    }

    BSTR walked = nullptr;
    EXPECT_EQ(engine_->PedometerGet(mode, &walked), S_OK);
    rows.push_back(kMarker + FillByHand(T(519), {Take(walked)}));

    IWhereAmIObject* rawWhere = nullptr;
    EXPECT_EQ(engine_->WhereAmI(mode, &rawWhere), S_OK);
    const Held<IWhereAmIObject> whereAmI(rawWhere);
    rows.push_back(kMarker + (IsValid(rawWhere) ? FillByHand(T(188), {Text(rawWhere, &IWhereAmIObject::GetCity)}) : T(189)));

    IRouteSettingsObject* rawSettings = nullptr;
    EXPECT_EQ(engine_->RouteGetSettings(mode, &rawSettings), S_OK);
    const Held<IRouteSettingsObject> settings(rawSettings);
    VARIANT_BOOL sequential = VARIANT_FALSE;
    EXPECT_EQ(rawSettings->IsForceSequentialRouteFollowingOn(&sequential), S_OK);
    ILookaroundSettingsObject* rawLookaround = nullptr;
    EXPECT_EQ(engine_->LookaroundGetSettings(&rawLookaround), S_OK);
    const Held<ILookaroundSettingsObject> lookaround(rawLookaround);
    VARIANT_BOOL lookingAround = VARIANT_FALSE;
    EXPECT_EQ(rawLookaround->IsLookaroundEnabled(&lookingAround), S_OK);
    rows.push_back(kMarker + FillByHand(T(190), {T(mode == VirtualMode ? 135 : 136)}) +
                   (sequential != VARIANT_FALSE ? u", " + T(409) : u"") + u", " + T(410) + u" " +
                   T(lookingAround != VARIANT_FALSE ? 411 : 412));

    IGPSSettingsObject* rawReceiver = nullptr;
    EXPECT_EQ(engine_->GPSGetSettings(&rawReceiver), S_OK);
    const Held<IGPSSettingsObject> receiver(rawReceiver);
    rows.push_back(kMarker + FillByHand(T(191), {Text(rawReceiver, &IGPSSettingsObject::GetGPSReceiverName),
                                                 quality != GPSQualityNoGPS ? T(413) : u""}));

    SYSTEMTIME now{};
    GetLocalTime(&now);
    rows.push_back(LongDateAndTime(now));

    DWORD percent = 0;
    BOOL charging = FALSE;
    if (shell::GetBatteryStatus(&percent, &charging) && percent != 0 && percent != 255)
      rows.push_back(FillByHand(T(416), {Number(percent)}) + (charging ? u", " + T(417) : u""));
    return rows;
  }

  // Screen 4 as it should be now; `detailed` the detailed description.
  Texts ExpectedIntersectionDetails(std::u16string* detailed = nullptr) {
    const Mode mode = CurrentMode();
    IIntersectionObject* raw = nullptr;
    EXPECT_EQ(engine_->GetNearestIntersection(mode, &raw), S_OK);
    const Held<IIntersectionObject> intersection(raw);
    if (!IsValid(raw)) return {};
    ILocationObject* at = nullptr;
    EXPECT_EQ(raw->GetLocation(&at), S_OK);
    const Held<ILocationObject> held(at);
    const std::u16string details = Text(raw, &IIntersectionObject::GetIntersectionDescriptionDetailed);
    if (detailed != nullptr) *detailed = details;
    return {kMarker + FillByHand(T(193), {Text(raw, &IIntersectionObject::GetCurrentStreetName)}),
            kMarker + FillByHand(T(194), {Text(raw, &IIntersectionObject::GetCrossStreets)}),
            kMarker + DistanceAndHeading(mode, at),
            kMarker + FillByHand(T(195), {Text(raw, &IIntersectionObject::GetIntersectionDescription)}),
            kMarker + FillByHand(T(196), {details})};
  }

  // Shows screen `id` silently and holds its rows against `expected`; every
  // row begins with the marker exactly when it carries an action.
  void CheckScreen(DWORD id, const Texts& expected) {
    manager_.ShowScreen(id, 0, FALSE, FALSE);
    ASSERT_EQ(manager_.GetCurrentScreenId(), id);
    const Texts rows = Rows();
    EXPECT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size() && i < expected.size(); ++i) EXPECT_EQ(Utf8(rows[i]), Utf8(expected[i])) << i;
    for (std::size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(HasAction(static_cast<int>(i)), rows[i].rfind(kMarker, 0) == 0) << Utf8(rows[i]);
  }

  std::vector<std::pair<std::u16string, UINT>> delayedSpeech_;
  // How many of the screens expected so far had the nearest point of
  // interest's row.
  int poiRows_ = 0;
};

// Thirty addresses all over the town in virtual mode, with the demo map's
// points of interest, a destination set at every third and its stored
// description at every fifth: both screens hold the engine's answers, rows
// left out exactly where its objects are not valid.
TEST_F(StatusScreens, AtThirtyAddressesInVirtualModeEveryRowIsTheEnginesAnswer) {
  ASSERT_NO_FATAL_FAILURE(Start(false, true));
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  ASSERT_GE(enginetest::DemoAddresses().size(), 30u);
  int whereAmI = 0;
  int intersections = 0;
  int destinations = 0;
  for (std::size_t i = 0; i < 30; ++i) {
    SCOPED_TRACE("address " + std::to_string(i));
    const Degrees at = enginetest::DemoAddresses()[i * enginetest::DemoAddresses().size() / 30];
    ASSERT_EQ(engine_->VirtualSet(NewLocation(at).get(), -1), S_OK);
    if (i % 3 == 0) {
      const Degrees there = enginetest::DemoAddresses()[(i * enginetest::DemoAddresses().size() / 30 + 7) % enginetest::DemoAddresses().size()];
      ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(there, u"Address " + Number(i)).get()), S_OK);
    } else {
      ASSERT_EQ(engine_->DestinationClear(), S_OK);
    }
    if (i % 5 == 0)
      ASSERT_TRUE(shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, u"LastDestinationDescription",
                                        (u"Stored " + Number(i)).c_str()));
    else
      shell::RegDeleteValue(shell::kRootLocalMachine, shell::kProgramKey, u"LastDestinationDescription");

    const Texts expected = ExpectedMainStatus();
    ASSERT_NO_FATAL_FAILURE(CheckScreen(screens::kMainStatusScreen, expected));
    const Texts details = ExpectedIntersectionDetails();
    ASSERT_NO_FATAL_FAILURE(CheckScreen(screens::kIntersectionDetailsScreen, details));
    whereAmI += WhereAmISentence(VirtualMode).empty() ? 0 : 1;
    intersections += details.empty() ? 0 : 1;
    destinations += i % 3 == 0 ? 1 : 0;
  }
  EXPECT_GE(whereAmI, 25) << "addresses with a where-am-I row";
  EXPECT_GE(intersections, 25) << "addresses with an intersection";
  EXPECT_GE(poiRows_, 25) << "addresses with a point of interest's row";
  EXPECT_EQ(destinations, 10);
}

// The demo walk replayed as the receiver's trace in VOV mode, with the demo
// map's points of interest: at ticks along it (a fix from the first seconds
// on), both screens hold the engine's answers, the fix's quality, accuracy,
// speed and heading among them. From the third stop on a walking route to
// an address a kilometre away is followed: its row (one marker before its
// three parts) and the next turn's.
TEST_F(StatusScreens, AlongTheReplayedWalkInVovModeEveryRowIsTheEnginesAnswer) {
  ASSERT_NO_FATAL_FAILURE(Start(true, true));
  ASSERT_EQ(CurrentMode(), GPSMode);
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  int withFix = 0;
  int intersections = 0;
  int routes = 0;
  for (int step = 0; step < 8; ++step) {
    RunTicks(step == 0 ? 5 : 25);
    if (step == 2) {
      ILocationObject* raw = nullptr;
      ASSERT_EQ(engine_->GetLocation(GPSMode, &raw), S_OK);
      const Held<ILocationObject> here(raw);
      Degrees at;
      ASSERT_EQ(raw->GetLatitude(&at.latitude), S_OK);
      ASSERT_EQ(raw->GetLongitude(&at.longitude), S_OK);
      ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(enginetest::AddressAway(at, 800.0, 1500.0), u"there").get()), S_OK);
      ASSERT_TRUE(session_.CreateRoute(RouteTypePedestrian));
    }
    SCOPED_TRACE("tick " + std::to_string(tick_));
    const Texts expected = ExpectedMainStatus();
    ASSERT_NO_FATAL_FAILURE(CheckScreen(screens::kMainStatusScreen, expected));
    // The route's row: the one that tells the part completed.
    const std::u16string completed = T(84).substr(T(84).find(u"%d") + 2);
    for (const std::u16string& row : Rows()) {
      if (row.find(completed) == std::u16string::npos) continue;
      ++routes;
      EXPECT_EQ(row.rfind(kMarker, 0), 0u) << Utf8(row);
      EXPECT_NE(row.rfind(kMarker + kMarker, 0), 0u) << "one marker: " << Utf8(row);
    }
    const Texts details = ExpectedIntersectionDetails();
    ASSERT_NO_FATAL_FAILURE(CheckScreen(screens::kIntersectionDetailsScreen, details));
    IGPSObject* raw = nullptr;
    ASSERT_EQ(engine_->GPSGet(&raw), S_OK);
    const Held<IGPSObject> gps(raw);
    GPSQuality quality = GPSQualityNoGPS;
    ASSERT_EQ(raw->GetFixQuality(&quality), S_OK);
    withFix += quality >= GPSQualityPoor ? 1 : 0;
    intersections += details.empty() ? 0 : 1;
    VARIANT_BOOL active = VARIANT_FALSE;
    ASSERT_EQ(engine_->RouteActive(&active), S_OK);
    EXPECT_EQ(active != VARIANT_FALSE, step >= 2);
  }
  EXPECT_GE(withFix, 7) << "ticks with a fix";
  EXPECT_GE(intersections, 6) << "ticks with an intersection";
  EXPECT_GE(poiRows_, 7) << "ticks with a point of interest's row";
  EXPECT_EQ(routes, 6) << "stops with the route followed, its row with one marker";
}

// Shown with announcing: the transcript holds the title and the default
// rows, rows 0 and 1 of screen 0; Enter on its intersection row shows screen
// 4, which says its title, how to reach the subject menu and the detailed
// description.
TEST_F(StatusScreens, ShowingAScreenSaysItsTitleAndItsDefaultRows) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  ASSERT_EQ(engine_->VirtualSet(NewLocation(enginetest::DemoAddresses()[enginetest::DemoAddresses().size() / 3]).get(), -1), S_OK);
  const Texts expected = ExpectedMainStatus();
  ASSERT_GE(expected.size(), 2u);
  manager_.ShowScreen(screens::kMainStatusScreen, 0, TRUE, TRUE);
  EXPECT_EQ(screens_test::Transcript::Get().Take(), (Texts{T(179), expected[0], expected[1]}));
  EXPECT_EQ(FocusedRow(), 0);
  EXPECT_EQ(StatusText(), T(179));

  const int row = RowStartingWith(kMarker + FillByHand(T(82), {}).substr(0, T(82).find(u"%s")));
  ASSERT_GE(row, 0) << "an intersection row";
  std::u16string detailed;
  const Texts details = ExpectedIntersectionDetails(&detailed);
  ASSERT_EQ(details.size(), 5u);
  EnterOnRow(row);
  EXPECT_EQ(manager_.GetCurrentScreenId(), screens::kIntersectionDetailsScreen);
  EXPECT_EQ(Rows(), details);
  EXPECT_EQ(screens_test::Transcript::Get().Take(), (Texts{T(192), T(365), detailed}));

  // Its subject: the intersection, named by its cross streets and street.
  screens::CScreen* screen = manager_.GetCurrentScreen();
  const shell::EngineRef<ILocationObject> subject = screen->GetSubjectLocation();
  ASSERT_NE(subject, nullptr);
  IIntersectionObject* raw = nullptr;
  ASSERT_EQ(engine_->GetNearestIntersection(VirtualMode, &raw), S_OK);
  const Held<IIntersectionObject> intersection(raw);
  double latitude = 0.0;
  double subjectLatitude = 0.0;
  ASSERT_EQ(raw->GetLatitude(&latitude), S_OK);
  ASSERT_EQ(subject->GetLatitude(&subjectLatitude), S_OK);
  EXPECT_DOUBLE_EQ(subjectLatitude, latitude);
  std::u16string description;
  EXPECT_NE(screen->GetSubjectDescription(description), 0u);
  EXPECT_EQ(Utf8(description), Utf8(Text(raw, &IIntersectionObject::GetCrossStreets) + u", " +
                                    Text(raw, &IIntersectionObject::GetCurrentStreetName)));
}

// Without a fix in VOV mode the first row is the receiver's state alone (90
// with no receiver, 91 with one that answers without a fix) and the movement
// row is the heading alone, no speed and no altitude.
struct NoFix {
  const char* name;
  bool receiver;
  DWORD text;
};

void PrintTo(const NoFix& c, std::ostream* os) { *os << c.name; }

// An NMEA sentence with its checksum.
std::string Sentence(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// A receiver that answers every second without a fix.
std::string TraceWithoutAFix() {
  std::string trace;
  for (int second = 0; second < 30; ++second) {
    char time[16];
    std::snprintf(time, sizeof time, "1200%02d.000", second);
    trace += Sentence(std::string("GPRMC,") + time + ",V,,,,,,,100216,,");
    trace += Sentence(std::string("GPGGA,") + time + ",,,,,0,00,,,M,,M,,");
  }
  return trace;
}

class StatusScreensWithoutAFix : public StatusScreens, public testing::WithParamInterface<NoFix> {};

TEST_P(StatusScreensWithoutAFix, TheFirstRowIsTheReceiversStateAlone) {
  ASSERT_NO_FATAL_FAILURE(StartEngine(GetParam().receiver, TraceWithoutAFix()));
  session_.AttachStartedCore(engine_.get());
  if (GetParam().receiver) {
    ASSERT_EQ(engine_->SystemSetTestMode(VARIANT_FALSE), S_OK) << "no position counts as a fix";
    ASSERT_NO_FATAL_FAILURE(StartTicking());
    RunTicks(3);
  }
  ASSERT_EQ(CurrentMode(), GPSMode);
  manager_.ShowScreen(screens::kMainStatusScreen, 0, TRUE, TRUE);
  const Texts rows = Rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(Utf8(rows[0]), Utf8(T(GetParam().text)));
  EXPECT_EQ(rows, ExpectedMainStatus());
  for (const std::u16string& row : rows) {
    EXPECT_EQ(row.find(T(186)), std::u16string::npos) << "no speed: " << Utf8(row);
    EXPECT_EQ(row.find(T(181)), std::u16string::npos) << "no altitude: " << Utf8(row);
  }
  EXPECT_EQ(screens_test::Transcript::Get().Take(), (Texts{T(179), rows[0], rows[1]}));
}

INSTANTIATE_TEST_SUITE_P(Receivers, StatusScreensWithoutAFix,
                         testing::Values(NoFix{"NoReceiver", false, 90}, NoFix{"ReceiverWithoutAFix", true, 91}),
                         [](const testing::TestParamInfo<NoFix>& info) { return std::string(info.param.name); });

// The date row in the user's language: German here, written by hand as a
// German reader expects it ("Montag, 14. Dezember 2026, 20:50"), where the
// other tests hear United States English.
TEST_F(StatusScreens, TheDateRowIsInTheUsersLanguage) {
  ASSERT_TRUE(shell::RegWriteDword(shell::kRootLocalMachine, u"System\\Locale", u"UserLanguage", 0x0407));
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  ASSERT_EQ(engine_->VirtualSet(NewLocation(enginetest::DemoAddresses().front()).get(), -1), S_OK);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  manager_.ShowScreen(screens::kMainStatusScreen, 0, FALSE, FALSE);
  using namespace std::chrono;
  static const char* const kDays[] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
  static const char* const kMonths[] = {"Januar", "Februar", "M\u00e4rz", "April",   "Mai",      "Juni",
                                        "Juli",   "August",  "September",  "Oktober", "November", "Dezember"};
  const sys_days day{year{now.wYear} / month{now.wMonth} / std::chrono::day{now.wDay}};
  char text[96];
  std::snprintf(text, sizeof text, "%s, %u. %s %u, %02u:%02u", kDays[weekday{day}.c_encoding()], now.wDay,
                kMonths[now.wMonth - 1], now.wYear, now.wHour, now.wMinute);
  const Texts rows = Rows();
  EXPECT_NE(std::find(rows.begin(), rows.end(), platform::Utf8ToUtf16(text)), rows.end())
      << text << " in " << ::testing::PrintToString(rows.size()) << " rows";
}

// The battery row from a power supply laid out as the kernel lays out its
// class: the percentage, "charging" while the mains is on, and no row when
// the machine has no battery.
TEST_F(StatusScreens, TheBatteryRowTellsTheLaidOutSupply) {
  using Attributes = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Attributes>> supplies;
    const char16_t* row;  // null: no battery row
  };
  const Case cases[] = {
      {"charging on the mains",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}},
        {"BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "57"}}}},
       u"Battery 57 percent, charging"},
      {"discharging", {{"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "20"}}}},
       u"Battery 20 percent"},
      {"no battery", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, nullptr},
  };
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  ASSERT_EQ(engine_->VirtualSet(NewLocation(enginetest::DemoAddresses().front()).get(), -1), S_OK);
  int made = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path supply = folder_.path() / ("power-" + std::to_string(made++));
    for (const auto& [name, attributes] : c.supplies) {
      std::filesystem::create_directories(supply / name);
      for (const auto& [attribute, value] : attributes) std::ofstream(supply / name / attribute) << value << "\n";
    }
    ASSERT_TRUE(shell::RegWriteString(shell::kRootLocalMachine, u"System\\Device", u"PowerSupplyFolder",
                                      platform::Utf8ToUtf16(supply.string()).c_str()));
    manager_.ShowScreen(screens::kMainStatusScreen, 0, FALSE, FALSE);
    const Texts rows = Rows();
    const auto battery = std::find_if(rows.begin(), rows.end(),
                                      [](const std::u16string& row) { return row.rfind(u"Battery ", 0) == 0; });
    if (c.row == nullptr) {
      EXPECT_EQ(battery, rows.end()) << Utf8(*battery);
    } else {
      ASSERT_NE(battery, rows.end());
      EXPECT_EQ(Utf8(*battery), Utf8(c.row));
    }
  }
}

// A catalogue that lacks the city's and the pedometer's texts: those two rows
// are left out, never shown as a bare value or a lone marker, and every other
// row stays as the whole catalogue gives it.
TEST_F(StatusScreens, ARowWhoseTextIsMissingIsLeftOut) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  ASSERT_EQ(engine_->VirtualSet(NewLocation(enginetest::DemoAddresses().front()).get(), -1), S_OK);
  manager_.ShowScreen(screens::kMainStatusScreen, 0, FALSE, FALSE);
  Texts expected = Rows();
  const std::u16string city = kMarker + T(188).substr(0, T(188).find(u"%s"));
  const std::u16string cityUnknown = kMarker + T(189);
  const std::u16string pedometer = kMarker + T(519).substr(0, T(519).find(u"%s"));
  const std::size_t whole = expected.size();
  std::erase_if(expected, [&](const std::u16string& row) {
    return row.rfind(city, 0) == 0 || row == cityUnknown || row.rfind(pedometer, 0) == 0;
  });
  ASSERT_EQ(expected.size() + 2, whole) << "the city's and the pedometer's rows were there";

  ASSERT_NO_FATAL_FAILURE(shell_test::WriteCatalogueWithout(folder_.path() / "Lacking", {188, 189, 519}));
  ASSERT_TRUE(catalog_.Load(u"\\Lacking", 0x409, TRUE));
  ASSERT_TRUE(T(188).empty());
  manager_.ShowScreen(screens::kMainStatusScreen, 0, FALSE, FALSE);
  EXPECT_EQ(Rows(), expected);
}

// A receiver standing at an address at a given altitude: the movement row
// tells the altitude only above 30 metres, or 100 feet in feet, in the
// engine's units. The altitude expected is worked out here from the metres.
struct Height {
  const char* name;
  double metres;
  Units units;
  bool told;
};

class MovementRow : public StatusScreens, public testing::WithParamInterface<Height> {};

TEST_P(MovementRow, TellsTheAltitudeOnlyAboveItsThreshold) {
  const Height& height = GetParam();
  const Degrees at = enginetest::DemoAddresses().front();
  WriteHostFile("walk.trc", enginetest::NmeaTrace(std::vector<enginetest::TraceFix>(
                                30, {.latitude = at.latitude, .longitude = at.longitude, .altitude = height.metres})));
  ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.trace = u"\\walk.trc", .units = height.units}));
  ASSERT_EQ(engine_->SystemSetTestMode(VARIANT_TRUE), S_OK);
  session_.AttachStartedCore(engine_.get());
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  RunTicks(5);
  ASSERT_EQ(CurrentMode(), GPSMode);
  ASSERT_NO_FATAL_FAILURE(CheckScreen(screens::kMainStatusScreen, ExpectedMainStatus()));

  const bool metric = height.units == Metric;
  const long expected = std::lround(metric ? height.metres : height.metres / 0.3048);
  const std::u16string unit = u" " + T(metric ? 181 : 182);
  int rows = 0;
  for (const std::u16string& row : Rows()) {
    if (row.rfind(u"Heading ", 0) != 0) continue;
    ++rows;
    const std::size_t where = row.find(u"altitude ");
    EXPECT_EQ(where != std::u16string::npos, height.told) << Utf8(row);
    if (where == std::u16string::npos) continue;
    const std::string told = Utf8(row.substr(where + 9));
    EXPECT_NEAR(std::stol(told), expected, 1) << told;
    EXPECT_TRUE(row.ends_with(unit)) << Utf8(row);
  }
  EXPECT_EQ(rows, 1) << "one movement row";
}

INSTANTIATE_TEST_SUITE_P(
    Altitudes, MovementRow,
    testing::Values(Height{"FiftyMetres", 50.0, Metric, true}, Height{"TwentyNineMetres", 29.0, Metric, false},
                    Height{"FortyFiveMetresInFeet", 45.0, Imperial, true},
                    Height{"TwentyEightMetresInFeet", 28.0, Imperial, false}),
    [](const testing::TestParamInfo<Height>& info) { return std::string(info.param.name); });

// Enter on the mode row switches between virtual and VOV mode, fills the
// screen again without announcing it, and has the focused row's new text
// said 1000 ms later.
TEST_F(StatusScreens, TheModeRowSwitchesTheModeAndSaysItsNewTextASecondLater) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  RunTicks(5);
  manager_.ShowScreen(screens::kMainStatusScreen, 0, FALSE, FALSE);
  struct Case {
    Mode from;
    Mode to;
    DWORD word;
  } const cases[] = {{GPSMode, VirtualMode, 135}, {VirtualMode, GPSMode, 136}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_EQ(CurrentMode(), c.from);
    const std::u16string modeRow = kMarker + FillByHand(T(190), {u""});
    const int row = RowStartingWith(modeRow);
    ASSERT_GE(row, 0);
    delayedSpeech_.clear();
    screens_test::Transcript::Get().Take();
    EnterOnRow(row);
    EXPECT_EQ(CurrentMode(), c.to);
    const Texts rows = Rows();
    EXPECT_EQ(rows, ExpectedMainStatus());
    const int now = RowStartingWith(modeRow);
    ASSERT_GE(now, 0);
    EXPECT_EQ(FocusedRow(), row);
    ASSERT_EQ(delayedSpeech_.size(), 1u);
    EXPECT_EQ(Utf8(delayedSpeech_[0].first), Utf8(rows[row]));
    EXPECT_EQ(delayedSpeech_[0].second, 1000u);
    EXPECT_EQ(rows[now].rfind(kMarker + FillByHand(T(190), {T(c.word)}), 0), 0u) << Utf8(rows[now]);
    const Texts spoken = screens_test::Transcript::Get().Take();
    EXPECT_EQ(std::count(spoken.begin(), spoken.end(), T(179)), 0) << "the screen is filled again silently";
  }
}

// Enter on the pedometer row asks whether to reset it (text 520, title 1,
// OK and Cancel): Cancel leaves it counting; OK resets it and fills screen 0
// again half a second later (timer 7), with the reset pedometer in its row.
TEST_F(StatusScreens, ThePedometersQuestionResetsItOnOkOnly) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  const auto pedometer = [this] {
    BSTR text = nullptr;
    EXPECT_EQ(engine_->PedometerGet(GPSMode, &text), S_OK);
    return Take(text);
  };
  const std::u16string atStart = pedometer();
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  RunTicks(40);
  ASSERT_NE(Utf8(pedometer()), Utf8(atStart)) << "the walk is counted";
  manager_.ShowScreen(screens::kMainStatusScreen, 0, FALSE, FALSE);

  struct Case {
    const char* name;
    UINT key;
    bool reset;
  } const cases[] = {{"Cancel", VK_ESCAPE, false}, {"OK", '1', true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int row = RowStartingWith(kMarker + FillByHand(T(519), {u""}));
    ASSERT_GE(row, 0);
    std::u16string question;
    std::u16string title;
    std::u16string buttons;
    uitest::Driver driver;
    driver
        .Then([&] {
          const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
          question = screen.messageBoxText;
          title = screen.title;
          buttons = screen.leftSoftKey + u"/" + screen.rightSoftKey;
        })
        .Keys({c.key});
    log_.clear();
    const DWORD answered = Now();
    // The row's action as Enter's activation runs it; the box's modal loop
    // runs the driver's steps.
    LVITEMW item{};
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    driver.Start();
    shell::ActivateMainListItem(list_);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(question, T(520));
    EXPECT_EQ(title, T(1));
    EXPECT_EQ(Utf8(buttons), "OK/Cancel");
    EXPECT_EQ(pedometer() == atStart, c.reset) << Utf8(pedometer());
    Wait(screens::CMainStatusScreen::kPedometerRefreshDelayMs);
    EXPECT_EQ(log_, c.reset ? screens_test::Lines{"timer 7 @" + std::to_string(answered + 500)} : screens_test::Lines{});
    if (c.reset) {
      EXPECT_EQ(Utf8(Rows()[row]), Utf8(kMarker + FillByHand(T(519), {pedometer()})));
    }
  }
}

// The engine stopped under the screens: the fix can no longer be read, and
// what meets that ends at the edge that started it (the row's Enter, the
// command, the timer), which writes the call and its code to the debug
// output. The screen stays current with its title; the window, the list and
// the screens that need no engine go on working.
TEST_F(StatusScreens, AFillThatMeetsAStoppedEngineEndsAtItsEdge) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
  ASSERT_EQ(engine_->VirtualSet(NewLocation(enginetest::DemoAddresses()[enginetest::DemoAddresses().size() / 4]).get(), -1), S_OK);
  manager_.ShowScreen(screens::kMainStatusScreen, 0, FALSE, FALSE);
  const int modeRow = RowStartingWith(kMarker + FillByHand(T(190), {u""}));
  ASSERT_GE(modeRow, 0);
  ASSERT_EQ(engine_->Stop(), S_OK);
  onTimer_ = [this](UINT_PTR id) {
    // The main window's timer 7, an edge.
    if (id == screens::kTimerRefreshWithFeedback)
      shell::RunEngineGuarded("screen timer", [this] { manager_.RefreshScreen(TRUE); });
  };

  std::vector<std::string> log;
  // The sink is taken away however the test ends.
  struct Sink {
    explicit Sink(std::vector<std::string>& lines) {
      platform::SetDebugOutputSink([&lines](const std::u16string& line) { lines.push_back(Utf8(line)); });
    }
    ~Sink() { platform::SetDebugOutputSink({}); }
  };
  std::optional<Sink> sink(std::in_place, log);
  struct Case {
    const char* edge;
    std::function<void()> act;
  } const cases[] = {
      {"main list row", [this, modeRow] { EnterOnRow(modeRow); }},
      {"screen command",
       [this] {
         EXPECT_FALSE(shell::RunEngineGuarded("screen command", [this] {
           manager_.ShowScreen(screens::kMainStatusScreen, 0, TRUE, TRUE);
         }));
       }},
      {"screen timer",
       [this] {
         StartTimer(screens::kTimerRefreshWithFeedback, 500);
         Wait(500);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    log.clear();
    ASSERT_NO_FATAL_FAILURE(c.act());
    // The program's own lines (the engine writes its own beside them).
    std::erase_if(log, [](const std::string& line) { return line.rfind("Tirvane: ", 0) != 0; });
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], std::string("Tirvane: ") + c.edge + ": IGPSCore::GPSGet failed 0x80004005");
    EXPECT_FALSE(busy_.IsRunning());
    EXPECT_EQ(manager_.GetCurrentScreenId(), screens::kMainStatusScreen);
    EXPECT_EQ(StatusText(), T(179));
  }
  sink.reset();

  // The program runs on: a screen without the engine fills and speaks.
  history_.Add(u"Turn left ahead");
  manager_.ShowScreen(screens::kAnnouncementHistoryScreen, 0, TRUE, TRUE);
  EXPECT_EQ(manager_.GetCurrentScreenId(), screens::kAnnouncementHistoryScreen);
  EXPECT_EQ(Rows(), Texts{u"Turn left ahead"});
  const Texts spoken = screens_test::Transcript::Get().Take();
  ASSERT_FALSE(spoken.empty());
  EXPECT_EQ(spoken.back(), u"Turn left ahead");
}

}  // namespace
