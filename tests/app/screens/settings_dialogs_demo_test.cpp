// The receiver settings, preferences and route recalculation dialogs opened
// by their commands from the main window on the real engine on the demo map,
// driven as the user drives them (the soft keys, Escape) and read back from
// the window system, the registry file and the engine's settings files: what
// they show, what Save stores (exactly what changed), that leaving stores
// nothing, the typed numbers they refuse, and the engine and the history
// using what was saved.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/screens/SettingsDialogs.h"
#include "app/shell/ProgramValues.h"
#include "platform/com/accessors.h"
#include "platform/ui/screen.h"
#include "tests/app/screens/demo_walk.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/engine/support/demo_addresses.h"

namespace {

using enginetest::Degrees;
using enginetest::NewLocation;
using enginetest::Utf8;
using screens_test::PressAt;
namespace ids = screens::settings_ids;

constexpr UINT kGpsSettingsCommand = 32880;
constexpr UINT kPreferencesCommand = 32882;
constexpr UINT kRecalculationCommand = 32962;

const char* const kSettingsFiles[] = {"GPSSystemSettings.inf", "GPSReceiverSettings.inf",
                                      "GPSLookaroundSettings.inf", "GPSRouteSettings.inf"};

// A settings file's fields (UTF-16LE, each ended by "|").
std::vector<std::string> Fields(const std::string& bytes) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (c == u'|') {
      fields.emplace_back();
    } else {
      fields.back() += static_cast<char>(c < 0x80 ? c : '?');
    }
  }
  fields.pop_back();
  return fields;
}

// The 1-based numbers of the fields that differ.
std::set<int> ChangedFields(const std::string& before, const std::string& after) {
  const std::vector<std::string> a = Fields(before), b = Fields(after);
  std::set<int> changed;
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) changed.insert(static_cast<int>(i) + 1);
  }
  return changed;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The lines of the registry file that one of the texts has and the other
// has not.
std::set<std::string> ChangedLines(const std::string& before, const std::string& after) {
  const std::vector<std::string> a = Lines(before), b = Lines(after);
  const std::multiset<std::string> sa(a.begin(), a.end()), sb(b.begin(), b.end());
  std::set<std::string> changed;
  for (const std::string& line : a) if (sb.count(line) != sa.count(line)) changed.insert(line);
  for (const std::string& line : b) if (sb.count(line) != sa.count(line)) changed.insert(line);
  return changed;
}

// Bearing in degrees from north, clockwise, on the small town's flat map.
double BearingDegrees(Degrees from, Degrees to) {
  const double dy = (to.latitude - from.latitude);
  const double dx = (to.longitude - from.longitude) * std::cos(from.latitude * 3.14159265358979 / 180.0);
  double bearing = std::atan2(dx, dy) * 180.0 / 3.14159265358979;
  if (bearing < 0) bearing += 360.0;
  return bearing;
}

// Great-circle metres between two points (the haversine on a sphere of the
// earth's mean radius).
double GreatCircleMetres(Degrees a, Degrees b) {
  constexpr double kRadians = 3.14159265358979 / 180.0;
  const double dLat = (b.latitude - a.latitude) * kRadians;
  const double dLon = (b.longitude - a.longitude) * kRadians;
  const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(a.latitude * kRadians) * std::cos(b.latitude * kRadians) * std::sin(dLon / 2) *
                       std::sin(dLon / 2);
  return 2.0 * 6371008.8 * std::asin(std::sqrt(std::min(1.0, h)));
}

// The demo walk's positions, one for each $GPRMC, in order.
std::vector<Degrees> DemoWalkPositions() {
  const std::string walk = screens_test::DemoWalk();
  std::vector<Degrees> positions;
  for (std::size_t at = walk.find("$GPRMC"); at != std::string::npos; at = walk.find("$GPRMC", at + 1)) {
    std::vector<std::string> fields(1);
    for (std::size_t i = at; i < walk.size() && walk[i] != '\r' && walk[i] != '\n'; ++i) {
      if (walk[i] == ',') {
        fields.emplace_back();
      } else {
        fields.back() += walk[i];
      }
    }
    if (fields.size() < 7 || fields[2] != "A") continue;
    positions.push_back({screens_test::NmeaDegrees(fields[3], fields[4], 2),
                         screens_test::NmeaDegrees(fields[5], fields[6], 3)});
  }
  return positions;
}

// The first of `walk`'s positions within `metres` of `at`; none when it
// never comes that near.
std::optional<std::size_t> FirstWithin(const std::vector<Degrees>& walk, Degrees at, double metres) {
  for (std::size_t i = 0; i < walk.size(); ++i) {
    if (GreatCircleMetres(walk[i], at) <= metres) return i;
  }
  return std::nullopt;
}

class SettingsDialogs : public screens_test::MainDialogKeysTest {
 protected:
  void SetUp() override {
    MainDialogKeysTest::SetUp();
    if (HasFatalFailure()) return;
    // Start-up hands the engine the registry's settings folder: the two agree.
    shell_test::SetString(shell::kProgramKey, u"SettingsDirectory", u"\\settings");
  }

  // The engine in virtual mode at the first address, in feet, with settings
  // other than the defaults.
  void Open() {
    ASSERT_NO_FATAL_FAILURE(OpenAt(enginetest::DemoAddresses().front(), false, {.units = Imperial}));
    ISystemSettingsObject* raw = nullptr;
    ASSERT_EQ(engine_->SystemGetSettings(&raw), S_OK);
    const Held<ISystemSettingsObject> system(raw);
    ASSERT_EQ(raw->SetHeadingMode(Combo), S_OK);
    ASSERT_EQ(raw->SetStreetNamesDetailed(VARIANT_TRUE), S_OK);
    ASSERT_EQ(raw->SetPOIAuthor(com::NewBstr(u"Ana")), S_OK);
    ASSERT_EQ(raw->SetArrivalDistance(Imperial, 80), S_OK);
    ASSERT_EQ(raw->SetArrivedNearThreshold(Imperial, 20), S_OK);
    ASSERT_EQ(engine_->SystemSetSettings(raw), S_OK);
    ILookaroundSettingsObject* around = nullptr;
    ASSERT_EQ(engine_->LookaroundGetSettings(&around), S_OK);
    const Held<ILookaroundSettingsObject> lookaround(around);
    ASSERT_EQ(around->SetIntersectionMaxSpeedForReporting(45), S_OK);
    ASSERT_EQ(engine_->LookaroundSetSettings(around), S_OK);
    IGPSSettingsObject* receiver = nullptr;
    ASSERT_EQ(engine_->GPSGetSettings(&receiver), S_OK);
    const Held<IGPSSettingsObject> held(receiver);
    ASSERT_EQ(receiver->SetHeadingAveragingMode(ManualHeadings), S_OK);
    ASSERT_EQ(receiver->SetPedestrianHeadingAveragingSeconds(7), S_OK);
    VARIANT_BOOL opened = VARIANT_FALSE;
    ASSERT_EQ(engine_->GPSSetSettings(receiver, &opened), S_OK);
    shell_test::SetDword(shell::kProgramKey, u"NotificationHistorySize", 6);
    shell_test::SetDword(shell::kProgramKey, u"PromptOnRouteRecalculation", 0);
    shell_test::SetDword(shell::kProgramKey, u"GPSKeepDeviceOn", 1);
    Heard();
  }

  // The registry file and the engine's four settings files.
  std::map<std::string, std::string> Stores() {
    std::map<std::string, std::string> files{{"registry", screens_test::ReadFile(root_ + "/registry.txt")}};
    for (const char* name : kSettingsFiles) files[name] = screens_test::ReadFile(root_ + "/settings/" + name);
    return files;
  }

  static std::u16string Text(HWND dialog, int id) {
    char16_t text[512] = {};
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
  }
  static void SetText(HWND dialog, int id, const std::u16string& text) { SetDlgItemTextW(dialog, id, text.c_str()); }
  static int Selected(HWND dialog, int id) {
    return static_cast<int>(SendMessageW(GetDlgItem(dialog, id), LB_GETCURSEL, 0, 0));
  }
  static void Select(HWND dialog, int id, int entry) {
    SendMessageW(GetDlgItem(dialog, id), LB_SETCURSEL, static_cast<WPARAM>(entry), 0);
  }
  static bool Checked(HWND dialog, int id) {
    return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  static void Check(HWND dialog, int id, bool on) {
    SendMessageW(GetDlgItem(dialog, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }

  // The settings as the engine holds them now.
  Held<ISystemSettingsObject> System() {
    ISystemSettingsObject* raw = nullptr;
    EXPECT_EQ(engine_->SystemGetSettings(&raw), S_OK);
    return Held<ISystemSettingsObject>(raw);
  }
  Held<IGPSSettingsObject> Receiver() {
    IGPSSettingsObject* raw = nullptr;
    EXPECT_EQ(engine_->GPSGetSettings(&raw), S_OK);
    return Held<IGPSSettingsObject>(raw);
  }
};

// ---- what the dialogs show -----------------------------------------------------------------------

TEST_F(SettingsDialogs, EachDialogShowsTheEngineSettingsAndTheRegistryWithTheirLabels) {
  ASSERT_NO_FATAL_FAILURE(Open());
  std::map<UINT, platform::ui::ScreenSnapshot> shown;
  for (UINT command : {kGpsSettingsCommand, kPreferencesCommand, kRecalculationCommand}) {
    answers_.push_back([&, command](HWND dialog) {
      shown[command] = platform::ui::SnapshotScreen();
      PressAt(dialog, VK_TSOFT2);
    });
    Command(command, command == kRecalculationCommand ? 3000 : 1000);
  }
  ASSERT_EQ(shown.size(), 3u) << "every dialog opened";

  // Each control as the reader reads it: its label, its text, its state.
  const auto control = [](const platform::ui::ScreenSnapshot& snap, int id) {
    for (const auto& c : snap.controls) {
      if (c.id == id) return c;
    }
    ADD_FAILURE() << "no control " << id;
    return platform::ui::ScreenControl{};
  };
  const platform::ui::ScreenSnapshot& gps = shown[kGpsSettingsCommand];
  EXPECT_EQ(gps.title, T(164));
  EXPECT_EQ(gps.leftSoftKey, T(231));
  EXPECT_EQ(gps.rightSoftKey, T(232));
  EXPECT_EQ(control(gps, ids::kHeadingMode).label, T(263));
  EXPECT_EQ(control(gps, ids::kHeadingMode).text, T(159)) << "Combo, the engine's mode 2";
  EXPECT_EQ(control(gps, ids::kHeadingMode).rows, (std::vector<std::u16string>{T(157), T(158), T(159)}));
  EXPECT_EQ(control(gps, ids::kUnits).label, T(264));
  EXPECT_EQ(control(gps, ids::kUnits).text, T(161)) << "imperial";
  EXPECT_EQ(control(gps, ids::kDetailedStreetNames).text, T(265));
  EXPECT_TRUE(control(gps, ids::kDetailedStreetNames).checked);
  EXPECT_EQ(control(gps, ids::kMode).label, T(266));
  EXPECT_EQ(control(gps, ids::kMode).text, T(163)) << "the engine runs in virtual mode";
  EXPECT_EQ(control(gps, ids::kMapFolder).label, T(297));
  EXPECT_EQ(control(gps, ids::kMapFolder).text, u"\\Storage Card\\Maps") << "no registry value: the engine's";
  EXPECT_EQ(control(gps, ids::kSwitchCommandLayout).text, T(344));
  EXPECT_TRUE(control(gps, ids::kSwitchCommandLayout).checked) << "missing: its default, on";
  EXPECT_TRUE(control(gps, ids::kKeepDeviceOn).checked);
  EXPECT_EQ(control(gps, ids::kPoiAuthor).label, T(525));
  EXPECT_EQ(control(gps, ids::kPoiAuthor).text, u"Ana");
  EXPECT_EQ(control(gps, ids::kIntersectionSpeed).label, T(497));
  EXPECT_EQ(control(gps, ids::kIntersectionSpeed).text, u"45");

  const platform::ui::ScreenSnapshot& preferences = shown[kPreferencesCommand];
  EXPECT_EQ(preferences.title, T(156));
  EXPECT_EQ(control(preferences, ids::kArrivalDistance).label, T(262));
  EXPECT_EQ(control(preferences, ids::kArrivalDistance).text, u"80");
  EXPECT_TRUE(control(preferences, ids::kArrivalDistance).focused) << "the focus starts on the arrival distance";
  EXPECT_EQ(control(preferences, ids::kArrivedNear).label, T(261));
  EXPECT_EQ(control(preferences, ids::kArrivedNear).text, u"20");
  EXPECT_EQ(control(preferences, ids::kHistorySize).label, T(259));
  EXPECT_EQ(control(preferences, ids::kHistorySize).text, u"6");

  const platform::ui::ScreenSnapshot& recalculation = shown[kRecalculationCommand];
  EXPECT_EQ(recalculation.title, T(402));
  EXPECT_EQ(control(recalculation, ids::kHeadingAveraging).label, T(403));
  EXPECT_EQ(control(recalculation, ids::kHeadingAveraging).rows,
            (std::vector<std::u16string>{T(405), T(406), T(407), T(408)}));
  EXPECT_EQ(control(recalculation, ids::kHeadingAveraging).text, T(408)) << "manual, mode 3";
  EXPECT_EQ(control(recalculation, ids::kWalkingSeconds).label, T(404));
  EXPECT_EQ(control(recalculation, ids::kWalkingSeconds).text, u"7");
  EXPECT_EQ(control(recalculation, ids::kPromptOnRecalculation).text, T(426));
  EXPECT_FALSE(control(recalculation, ids::kPromptOnRecalculation).checked);
  EXPECT_EQ(control(recalculation, ids::kMarkInteractiveItems).text, T(500));
  EXPECT_TRUE(control(recalculation, ids::kMarkInteractiveItems).checked);
}

// The same distances in metres when the engine counts in metres.
TEST_F(SettingsDialogs, PreferencesShowTheDistancesInTheEnginesUnits) {
  ASSERT_NO_FATAL_FAILURE(OpenAt(enginetest::DemoAddresses().front(), false, {.units = Metric}));
  const Held<ISystemSettingsObject> system = System();
  ASSERT_EQ(system->SetArrivalDistance(Imperial, 100), S_OK);  // 100 feet: 30 m
  ASSERT_EQ(system->SetArrivedNearThreshold(Imperial, 33), S_OK);  // 33 feet: 10 m
  ASSERT_EQ(engine_->SystemSetSettings(system.get()), S_OK);
  std::u16string arrival, near;
  answers_.push_back([&](HWND dialog) {
    arrival = Text(dialog, ids::kArrivalDistance);
    near = Text(dialog, ids::kArrivedNear);
    PressAt(dialog, VK_TSOFT2);
  });
  Command(kPreferencesCommand);
  EXPECT_EQ(arrival, u"30");
  EXPECT_EQ(near, u"10");
}

// ---- Save stores exactly what changed; leaving stores nothing ------------------------------------

struct SaveCase {
  const char* name;
  UINT command;
  std::function<void(HWND)> change;
  std::set<std::string> registryValues;                 // the values whose lines change
  std::map<std::string, std::set<int>> changedFields;  // by settings file; the others stay as they were
  // A control that is not an edit, where the Back key (Escape) closes the
  // dialog instead of erasing a character; 0 when the dialog has none.
  int backFrom;
};

TEST_F(SettingsDialogs, SaveStoresExactlyTheChangedValuesAndLeavingStoresNothing) {
  const SaveCase cases[] = {
      {"receiver settings",
       kGpsSettingsCommand,
       [](HWND d) {
         Select(d, ids::kHeadingMode, 0);
         Select(d, ids::kUnits, 0);
         Check(d, ids::kDetailedStreetNames, false);
         Check(d, ids::kKeepDeviceOn, false);
         SetText(d, ids::kPoiAuthor, u"Bo");
         SetText(d, ids::kIntersectionSpeed, u"30");
       },
       {"GPSKeepDeviceOn"},
       {{"GPSSystemSettings.inf", {4, 6, 8, 11}}, {"GPSLookaroundSettings.inf", {17}}},
       ids::kUnits},
      {"preferences",
       kPreferencesCommand,
       [](HWND d) {
         SetText(d, ids::kArrivalDistance, u"100");
         SetText(d, ids::kArrivedNear, u"25");
         SetText(d, ids::kHistorySize, u"4");
       },
       {"NotificationHistorySize"},
       {{"GPSSystemSettings.inf", {2, 9}}},
       0},
      {"route recalculation",
       kRecalculationCommand,
       [](HWND d) {
         Select(d, ids::kHeadingAveraging, 2);
         SetText(d, ids::kWalkingSeconds, u"12");
         Check(d, ids::kPromptOnRecalculation, true);
       },
       {"PromptOnRouteRecalculation"},
       {{"GPSReceiverSettings.inf", {10, 11}}},
       ids::kPromptOnRecalculation},
      // Last: the engine looks for maps in the new folder.
      {"receiver settings, another map folder",
       kGpsSettingsCommand,
       [](HWND d) { SetText(d, ids::kMapFolder, u"\\Storage Card\\Other"); },
       {"MapPOIDirectory"},
       {{"GPSSystemSettings.inf", {7}}},
       ids::kKeepDeviceOn},
  };
  ASSERT_NO_FATAL_FAILURE(Open());
  // One after the other: each case changes what the one before left.
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Stores();
    // Changed and left by each way out: the stores stay byte for byte.
    for (UINT leave : {VK_ESCAPE, VK_TSOFT2}) {
      if (leave == VK_ESCAPE && c.backFrom == 0) continue;
      answers_.push_back([&](HWND d) {
        c.change(d);
        if (leave == VK_ESCAPE) SetFocus(GetDlgItem(d, c.backFrom));
        PressAt(d, leave);
      });
      Command(c.command, 3000);
      EXPECT_TRUE(answers_.empty());
      const auto after = Stores();
      for (const auto& [name, bytes] : before) EXPECT_EQ(after.at(name), bytes) << name << " after key " << leave;
    }
    answers_.push_back([&](HWND d) {
      c.change(d);
      PressAt(d, VK_TSOFT1);
    });
    Command(c.command, 3000);
    const auto after = Stores();
    std::set<std::string> changedValues;
    for (const std::string& line : ChangedLines(before.at("registry"), after.at("registry"))) {
      bool named = false;
      for (const std::string& value : c.registryValues) {
        if (line.find(value) != std::string::npos) named = named || (changedValues.insert(value), true);
      }
      EXPECT_TRUE(named) << "a line no one changed: " << line;
    }
    EXPECT_EQ(changedValues, c.registryValues);
    for (const char* file : kSettingsFiles) {
      const auto expected = c.changedFields.count(file) != 0 ? c.changedFields.at(file) : std::set<int>{};
      EXPECT_EQ(ChangedFields(before.at(file), after.at(file)), expected) << file;
    }
  }
}

// ---- refused numbers ----------------------------------------------------------------------------

struct RefusedCase {
  UINT command;
  int field;
  std::u16string typed;
  DWORD label;
  long minimum, maximum;
};

TEST_F(SettingsDialogs, ARefusedNumberKeepsTheDialogOpenSaysWhyAndStoresNothing) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const RefusedCase cases[] = {
      {kGpsSettingsCommand, ids::kIntersectionSpeed, u"12a", 497, 0, screens::kMaxIntersectionSpeed},
      {kGpsSettingsCommand, ids::kIntersectionSpeed, u"-1", 497, 0, screens::kMaxIntersectionSpeed},
      {kPreferencesCommand, ids::kArrivalDistance, u"5-", 262, 0, screens::kMaxArrivalDistance},
      {kPreferencesCommand, ids::kArrivedNear, u"", 261, 0, screens::kMaxArrivalDistance},
      {kPreferencesCommand, ids::kArrivalDistance, u"100001", 262, 0, screens::kMaxArrivalDistance},
      {kPreferencesCommand, ids::kHistorySize, u"0", 259, 1, 1000},
      {kPreferencesCommand, ids::kHistorySize, u"1001", 259, 1, 1000},
      {kRecalculationCommand, ids::kWalkingSeconds, u"0", 404, 1, 300},
      {kRecalculationCommand, ids::kWalkingSeconds, u"301", 404, 1, 300},
      {kRecalculationCommand, ids::kWalkingSeconds, u"4 5", 404, 1, 300},
  };
  const auto before = Stores();
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(Utf8(c.typed));
    bool open = false;
    HWND focus = nullptr, field = nullptr;
    Texts said;
    answers_.push_back([&](HWND d) {
      // Something else changed too: it is not stored either.
      if (c.command == kPreferencesCommand && c.field != ids::kHistorySize) SetText(d, ids::kHistorySize, u"3");
      if (c.command == kRecalculationCommand) Check(d, ids::kMarkInteractiveItems, false);
      SetText(d, c.field, c.typed);
      Heard();
      SendMessageW(d, WM_COMMAND, IDOK, 0);
      open = IsWindow(d) != FALSE && IsWindowVisible(d) != FALSE;
      focus = GetFocus();
      field = GetDlgItem(d, c.field);
      said = Heard();
      PressAt(d, VK_TSOFT2);
    });
    Command(c.command, 3000);
    EXPECT_TRUE(open) << "Save refused keeps the dialog open";
    EXPECT_EQ(focus, field) << "on the refused field";
    std::u16string label = T(c.label);
    while (!label.empty() && (label.back() == u':' || label.back() == u' ')) label.pop_back();
    const std::u16string expected =
        catalog_.Format(620, {label, static_cast<LONG>(c.minimum), static_cast<LONG>(c.maximum)});
    EXPECT_TRUE(Has(said, expected)) << Joined(said);
    EXPECT_EQ(history_.GetLimit(), shell::CAnnouncementHistory::kDefaultLimit) << "the history keeps its limit";
    const auto after = Stores();
    for (const auto& [name, bytes] : before) EXPECT_EQ(after.at(name), bytes) << name;
  }
}

// ---- the engine and the program use what was saved --------------------------------------------

// Units and heading mode: the distance and direction to a destination, as
// the program says it, in feet "ahead"-style before, in metres by the clock
// after; the distance and the hour worked out here from the two addresses.
TEST_F(SettingsDialogs, SavedUnitsAndHeadingModeChangeWhatTheProgramSays) {
  constexpr double kHeading = 90.0;
  // Two addresses 60 to 150 m apart, the second in a direction near the
  // middle of a clock hour, so that the hour is not a matter of rounding.
  Degrees here{}, there{};
  int hour = 0;
  double metres = 0;
  for (const Degrees& from : enginetest::DemoAddresses()) {
    for (const Degrees& at : enginetest::DemoAddresses()) {
      const double d = enginetest::Metres(from, at);
      if (d < 60 || d > 150) continue;
      const double relative = std::fmod(BearingDegrees(from, at) - kHeading + 720.0, 360.0);
      const double hours = relative / 30.0;
      if (std::abs(hours - std::round(hours)) > 0.25) continue;
      here = from;
      there = at;
      metres = d;
      hour = static_cast<int>(std::round(hours)) % 12;
      if (hour == 0) hour = 12;
      break;
    }
    if (metres > 0) break;
  }
  ASSERT_GT(metres, 0) << "an address to go to";
  ASSERT_NO_FATAL_FAILURE(OpenAt(here, false, {.units = Imperial}));
  ASSERT_EQ(engine_->VirtualSet(NewLocation(here).get(), static_cast<SHORT>(kHeading)), S_OK);
  ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(there, u"there").get()), S_OK);
  Heard();
  dialog_->AnnounceDistanceAndHeadingToDestination();
  const std::string inFeet = Joined(Heard());
  EXPECT_NE(inFeet.find(" feet"), std::string::npos) << inFeet;
  EXPECT_EQ(inFeet.find("o'clock"), std::string::npos) << inFeet;

  answers_.push_back([](HWND d) {
    Select(d, ids::kUnits, 0);        // metric
    Select(d, ids::kHeadingMode, 0);  // clock face
    PressAt(d, VK_TSOFT1);
  });
  Command(kGpsSettingsCommand);
  Heard();
  dialog_->AnnounceDistanceAndHeadingToDestination();
  const std::string inMetres = Joined(Heard());
  const std::size_t unit = inMetres.find(" metres");
  ASSERT_NE(unit, std::string::npos) << inMetres;
  std::size_t start = unit;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(inMetres[start - 1]))) --start;
  const long said = std::stol(inMetres.substr(start, unit - start));
  EXPECT_NEAR(static_cast<double>(said), metres, 2.0) << inMetres;
  EXPECT_NE(inMetres.find("at " + std::to_string(hour) + " o'clock"), std::string::npos) << inMetres;
}

// The units saved reach the route's words too: the same walking route told in
// feet or miles before, in metres or kilometres after, by the route
// information (key 3) and the next turn (key 6).
TEST_F(SettingsDialogs, SavedMetricUnitsReachTheRouteInformationAndTheNextTurn) {
  const Degrees from = enginetest::DemoAddresses().front();
  const Degrees to = enginetest::AddressAway(from, 400, 900);
  // A receiver standing at the route's beginning: a route is followed only
  // with a fix.
  ASSERT_NO_FATAL_FAILURE(OpenAt(from, true, {.units = Imperial}));
  ASSERT_TRUE(CalculateRoute(from, to));
  ASSERT_TRUE(FollowRoute());

  const auto routeWords = [&] {
    Heard();
    dialog_->AnnounceRouteInfo();
    dialog_->AnnounceNextTurn();
    return Joined(Heard());
  };
  const auto has = [](const std::string& text, std::initializer_list<const char*> words) {
    for (const char* word : words) {
      if (text.find(word) != std::string::npos) return true;
    }
    return false;
  };
  const std::string imperial = routeWords();
  EXPECT_TRUE(has(imperial, {" feet", " miles"})) << imperial;
  EXPECT_FALSE(has(imperial, {" metres", " kilometres"})) << imperial;

  answers_.push_back([](HWND d) {
    Select(d, ids::kUnits, 0);  // metric
    PressAt(d, VK_TSOFT1);
  });
  Command(kGpsSettingsCommand);
  const std::string metric = routeWords();
  EXPECT_TRUE(has(metric, {" metres", " kilometres"})) << metric;
  EXPECT_FALSE(has(metric, {" feet", " miles"})) << metric;
}

// The history size: the limit changes at once, the older entries go.
TEST_F(SettingsDialogs, ANewHistorySizeLimitsTheAnnouncementHistoryAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Open());
  for (const char16_t* text : {u"one", u"two", u"three", u"four", u"five"}) history_.Add(text);
  answers_.push_back([](HWND d) {
    SetText(d, ids::kHistorySize, u"2");
    PressAt(d, VK_TSOFT1);
  });
  Command(kPreferencesCommand);
  EXPECT_EQ(history_.GetLimit(), 2u);
  EXPECT_EQ(history_.GetAll(), (std::vector<std::u16string>{u"five", u"four"}));
  EXPECT_EQ(shell::ReadProgramDword(shell::values::kNotificationHistorySize), 2u);
}

// Without a started engine none of the three opens; the user hears why.
TEST_F(SettingsDialogs, WithoutTheEngineNoneOpens) {
  main_ = dialog_->Create(nullptr);
  ASSERT_NE(main_, nullptr);
  Pass(screens::kFirstScreenDelayMs);
  notes_.clear();
  for (UINT command : {kGpsSettingsCommand, kPreferencesCommand, kRecalculationCommand}) {
    Heard();
    Command(command, 3000);
    EXPECT_TRUE(Has(Heard(), T(66))) << command;
  }
  EXPECT_TRUE(notes_.empty()) << notes_.front();
}

// The screens' way in: look-around off while the dialog is open, back on
// after, whatever the dialog answered.
TEST_F(SettingsDialogs, TheScreensRunTheReceiverSettingsWithLookAroundOff) {
  ASSERT_NO_FATAL_FAILURE(Open());
  for (bool on : {true, false}) {
    dialog_->SetLookaroundEnabled(on);
    for (UINT key : {VK_TSOFT1, VK_TSOFT2}) {
      bool during = !on;
      answers_.push_back([&](HWND d) {
        during = dialog_->IsLookaroundEnabled();
        PressAt(d, key);
      });
      const INT_PTR result = screens::RunGPSSettingsDialog(*dialog_);
      EXPECT_EQ(result, key == VK_TSOFT1 ? screens::kSettingsSaved : screens::kSettingsLeft);
      EXPECT_FALSE(during);
      EXPECT_EQ(dialog_->IsLookaroundEnabled(), on);
    }
  }
}

// ---- the arrival distance along the demo walk --------------------------------------------------

// The demo walk replayed as the receiver toward a destination at one of the
// extract's addresses: the arrival comes at the first position the walk fed
// that lies within the distance in force, worked out here from the sentences
// and the address. A larger distance typed into the preferences by keys (in
// the engine's units) makes it come earlier, where the walker is still
// outside the default one.
struct ArrivalCase {
  const char* what;
  Units units;
  const char16_t* typed;  // the arrival distance typed; none: the default stays
  double metresPerUnit;
};
void PrintTo(const ArrivalCase& c, std::ostream* out) { *out << c.what; }

class ArrivalAlongTheWalk : public SettingsDialogs, public testing::WithParamInterface<ArrivalCase> {};

TEST_P(ArrivalAlongTheWalk, TheArrivalComesWhereTheWalkerIsWithinTheSavedDistance) {
  const ArrivalCase& c = GetParam();
  // The engine's distances are whole units; the sentences' positions are
  // read here as the engine reads them.
  const double tolerance = 1.5 * c.metresPerUnit;
  const std::vector<Degrees> walk = DemoWalkPositions();
  ASSERT_GT(walk.size(), 100u);
  WriteHostFile("walk.trc", screens_test::DemoWalk());
  // Not in test mode: a walker's arrival distance is the distance itself.
  ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.trace = u"\\walk.trc", .units = c.units}));
  main_ = dialog_->Create(nullptr);
  ASSERT_NE(main_, nullptr);
  ASSERT_NO_FATAL_FAILURE(AttachEngineAndSink());
  Pass(screens::kFirstScreenDelayMs);

  LONG defaultUnits = 0;
  ASSERT_EQ(System()->GetArrivalDistance(c.units, &defaultUnits), S_OK);
  const double byDefault = defaultUnits * c.metresPerUnit;
  ASSERT_GT(byDefault, 0.0);
  double saved = byDefault;
  if (c.typed != nullptr) {
    answers_.push_back([&](HWND d) {
      // The focus starts on the arrival distance: its text erased from its
      // end, the new one typed, Save.
      PressAt(nullptr, VK_END);
      for (int i = 0; i < 8; ++i) platform::ui::InjectChar(nullptr, VK_BACK);
      for (const char16_t* k = c.typed; *k != u'\0'; ++k) platform::ui::InjectChar(nullptr, *k);
      PressAt(d, VK_TSOFT1);
    });
    Command(kPreferencesCommand);
    ASSERT_TRUE(answers_.empty());
    LONG now = 0;
    ASSERT_EQ(System()->GetArrivalDistance(c.units, &now), S_OK);
    ASSERT_EQ(Utf8(c.typed), std::to_string(now)) << "saved as typed";
    saved = now * c.metresPerUnit;
    ASSERT_GT(saved, byDefault + 4 * tolerance);
  }

  // A destination the walk comes clearly within the default distance of,
  // neither at its start nor late, and reaches the saved distance of well
  // before the default one when that is larger.
  Degrees there{};
  std::size_t expected = 0, byDefaultAt = 0;
  for (const Degrees& address : enginetest::DemoAddresses()) {
    const auto inner = FirstWithin(walk, address, byDefault / 2);
    const auto within = FirstWithin(walk, address, saved - tolerance);
    const auto defaultWithin = FirstWithin(walk, address, byDefault);
    if (!inner || !within || !defaultWithin || *within < 20 || *inner > 600) continue;
    if (saved > byDefault && *defaultWithin < *within + 20) continue;
    there = address;
    expected = *FirstWithin(walk, address, saved + tolerance);
    byDefaultAt = *defaultWithin;
    break;
  }
  ASSERT_GT(expected, 0u) << "an address the walk passes";
  ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(there, u"there").get()), S_OK);

  Heard();
  history_.RemoveAll();
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  const std::u16string arrived = T(102);
  std::optional<std::size_t> arrivedAt;
  std::size_t fed = 0;  // the walk's positions the engine has taken, as far as seen
  for (std::size_t tick = 0; tick < byDefaultAt + 30 && !arrivedAt; ++tick) {
    RunTicks(1);
    shell_test::PumpMessages();
    ILocationObject* raw = nullptr;
    ASSERT_EQ(engine_->GetLocation(GPSMode, &raw), S_OK);
    const Held<ILocationObject> here(raw);
    const Degrees at = Where(raw);
    // The sentence the engine's position came from, from where the last was.
    for (std::size_t i = fed; i < walk.size(); ++i) {
      if (std::abs(walk[i].latitude - at.latitude) < 1e-6 && std::abs(walk[i].longitude - at.longitude) < 1e-6) {
        fed = i;
        break;
      }
    }
    for (const std::u16string& kept : history_.GetAll()) {
      if (kept.find(arrived) != std::u16string::npos) arrivedAt = fed;
    }
  }
  ASSERT_TRUE(arrivedAt.has_value()) << "no arrival within " << byDefaultAt + 30 << " seconds";
  const double distance = GreatCircleMetres(walk[*arrivedAt], there);
  SCOPED_TRACE("arrived at position " + std::to_string(*arrivedAt) + ", " + std::to_string(distance) + " m away");
  EXPECT_LE(distance, saved + tolerance);
  EXPECT_GE(*arrivedAt, expected) << "not before the walker came within the distance";
  EXPECT_LE(*arrivedAt, *FirstWithin(walk, there, saved - tolerance)) << "and no later";
  if (saved > byDefault) {
    EXPECT_GT(distance, byDefault + tolerance) << "outside the default distance";
    EXPECT_LT(*arrivedAt, byDefaultAt) << "earlier than the default would have it";
  }
}

INSTANTIATE_TEST_SUITE_P(Distances, ArrivalAlongTheWalk,
                         testing::Values(ArrivalCase{"the default in metres", Metric, nullptr, 1.0},
                                         ArrivalCase{"150 metres typed", Metric, u"150", 1.0},
                                         ArrivalCase{"400 feet typed", Imperial, u"400", 0.3048}));

}  // namespace
