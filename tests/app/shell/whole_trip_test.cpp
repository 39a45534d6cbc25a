// The whole trip as a user makes it at a terminal: Tirvane2 runs in a tmux
// session on the virtual clock, on a device root that holds the demo maps,
// its receiver replaying the trip support's trace (a walk between two demo
// addresses). The test types the keys into tmux as a person would, moves the
// program's clock through its control socket, and reads what the program
// said from the screen reader's transcript, what it sounded and vibrated
// from the device journal, and what it shows from tmux's capture of the
// pane. What it must say comes from the engine itself: the expected run of
// the trip support (the engine following the same route while replaying the
// same trace, through IGPSCore) and the engine's answers at the trace's
// positions.
//
// Nothing is timed by the wall clock: every wait polls a file for what must
// come, with a generous bound against a hang that is never asserted as a
// time; the program's time moves only by the test's advances.
//
// With TIRVANE_TRIP_SHOW set to a file, the trip's test writes the
// transcript's spoken lines and the last screen there; with
// TIRVANE_PLACES_SHOW, the places and traces' test its spoken lines; with
// TIRVANE_SETTINGS_SHOW, the settings and voice commands' test its spoken
// lines (the demo script shows all three).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/CoreSession.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/RegistryValues.h"
#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/ShellUtilities.h"
#include "engine/core/Utility.h"
#include "platform/com/runtime.h"
#include "platform/device/journal.h"
#include "platform/os/clock_control.h"
#include "platform/os/device.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "tests/app/shell/program_in_tmux.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "app/screens/AddressWizard.h"
#include "tests/engine/support/demo_addresses.h"
#include "tests/engine/support/walk_trace.h"
#include "tests/mapengine/object/extract_junctions.h"
#include "tests/support/trip.h"

namespace {

namespace fs = std::filesystem;
using enginetest::Degrees;

// Catalogue texts the trip hears.
constexpr DWORD kStartingText = 2;
constexpr DWORD kMainScreenTitleText = 179;
constexpr DWORD kYouAreAtText = 78;
constexpr DWORD kWhereAmIText = 130;
constexpr DWORD kMakingRouteText = 128;
constexpr DWORD kWalkingText = 346;
constexpr DWORD kRouteSavedText = 418;
constexpr DWORD kExitQuestionText = 75;
constexpr DWORD kNextTurnText = 88;  // "Next turn at %s: ..."
constexpr DWORD kCityNameText = 257;
constexpr DWORD kStreetNameText = 277;
constexpr DWORD kHouseNumberText = 253;
constexpr DWORD kWalkingRouteToText = 62;
constexpr DWORD kRouteNameText = 309;

// The splash's time on the program's clock.
constexpr long kSplashMs = 5000;
// The route is made after this many of the engine's ticks, in its own run
// and in the program (the trace stands longer at the start).
constexpr int kRouteAfterTicks = 30;
// The engine's sentence as it starts following a route.
constexpr char kFollowingWords[] = "Following the route to waypoint";
// Where the trip goes: an address typed into the wizard, and the place of
// another address node of its street (Sattelplatz 2) near which the wizard
// must put it. The walking route to it turns four times, each turn far
// enough from the next to be announced on its own. (The trip support's
// second address is not used: the wizard puts every house number of
// Greifstraße at one place of the street, far from the address.)
const trip::TripAddress kDestination = {"Neubrandenburg", "17034", u"Sattelplatz", u"8", {53.569997, 13.261826}};
constexpr std::size_t kDestinationTurns = 4;

// The name the route is saved under, and its file.
constexpr char kRouteName[] = "Trip home";
constexpr char16_t kRouteFile[] = u"Trip home.RTE";

// Places and traces: the nearby points' screen and its title, the trace
// files' screen, and what recording and replay say.
constexpr DWORD kNearbyTitleText = 386;
constexpr DWORD kTraceFilesTitleText = 534;
constexpr DWORD kTraceFilesItemText = 548;  // the recording menu's first item
constexpr DWORD kRecordingText = 531;  // "Trace recording: "
constexpr DWORD kOnText = 137;
constexpr DWORD kOffText = 138;
constexpr DWORD kTraceNameText = 532;
constexpr DWORD kReplayQuestionText = 540;
constexpr DWORD kReplayRunningText = 541;
constexpr DWORD kReplayStoppedText = 542;
// The recording's name, and its file in the map folder.
constexpr char kTraceName[] = "Round the corner";
constexpr char kTraceFile[] = "Round the corner.TRC";
// The receiver's second trace: standing at a place with points of interest
// about, a walk to the trip's start, standing there, a walk to a third
// place, standing there to the end (s).
constexpr int kStandAtPlace = 240;
constexpr int kStandAtStart = 300;
constexpr int kStandAtLast = 1200;
// Key 1 is asked this often while the test waits for the receiver to reach
// a place (ms of the program's clock), at most kMostAsks times.
constexpr long kAskEveryMs = 10000;
constexpr int kMostAsks = 100;
// The point's details: the title, the name and web address rows, the web
// address menu's item that opens it, and the question before it opens.
constexpr DWORD kPointTitleText = 198;
constexpr DWORD kPointNameText = 169;
constexpr DWORD kPointWebText = 480;
constexpr DWORD kEditText = 518;
constexpr DWORD kOpenWebText = 516;
constexpr DWORD kOpenQuestionText = 594;
// The user point the test adds near the place, and where (m from it).
constexpr char kUserPointName[] = "Corner shop";
constexpr char kUserPointWeb[] = "corner.example.org";
constexpr double kUserPointEast = 30.0;
constexpr double kUserPointNorth = 20.0;
// The rows of the results screen the test goes down over.
constexpr std::size_t kRowsCompared = 4;

std::string U8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// A place as a receiver's sentence carries it (minutes to four decimals), so
// that the engine asked by the test stands where the program's does.
Degrees AsReceived(Degrees at) {
  const auto rounded = [](double degrees) { return std::round(degrees * 600000.0) / 600000.0; };
  return {rounded(at.latitude), rounded(at.longitude)};
}

// A receiver's walk: standing at each stop for its seconds, walking
// straight from one to the next at 1.4 m/s; a fix a second.
struct Stop {
  Degrees at;
  int seconds = 0;
};
std::vector<enginetest::TraceFix> StandAndWalk(const std::vector<Stop>& stops) {
  std::vector<enginetest::TraceFix> fixes;
  for (std::size_t k = 0; k < stops.size(); ++k) {
    const Degrees from = stops[k].at;
    if (k > 0) {
      const auto [east, north] = enginetest::Flat(stops[k - 1].at, from);
      const double metres = std::hypot(east, north);
      const double course = std::fmod(std::atan2(east, north) * 180.0 / enginetest::kWalkPi + 360.0, 360.0);
      const int steps = static_cast<int>(metres / enginetest::kWalkStepMetres);
      for (int i = 1; i < steps; ++i) {
        const double part = i * enginetest::kWalkStepMetres / metres;
        const Degrees at = AsReceived(enginetest::Moved(stops[k - 1].at, east * part, north * part));
        fixes.push_back({at.latitude, at.longitude, enginetest::kWalkStepMetres * 3600.0 / 1852.0, course});
      }
    }
    for (int i = 0; i < stops[k].seconds; ++i) fixes.push_back({from.latitude, from.longitude});
  }
  return fixes;
}

using program_test::ReadAll;
using program_test::Tmux;
using program_test::Unescaped;

// Runs a program (looked up in PATH) and gives its standard output; its
// exit status in `status` (-1 when it did not end normally).
std::string RunProgram(const std::vector<std::string>& arguments, int* status) {
  std::vector<std::string> copy = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copy) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) {
    *status = -1;
    return {};
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int raw = 0;
  if (pid < 0 || ::waitpid(pid, &raw, 0) != pid) {
    *status = -1;
  } else {
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  return output;
}

// The times a vibration song keeps the vibrator on, each [from, to) in ms
// from its start: "<repeats>;<state>;<ms>;<state>;<ms>..." (state 1 on),
// played repeats + 1 times.
std::vector<std::pair<long, long>> SongOns(const std::string& song) {
  std::vector<long> fields;
  std::istringstream in(song);
  for (std::string field; std::getline(in, field, ';');) fields.push_back(std::stol(field));
  std::vector<std::pair<long, long>> ons;
  if (fields.empty()) return ons;
  long at = 0;
  for (long round = 0; round <= fields[0]; ++round) {
    for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
      if (fields[i] == 1) ons.emplace_back(at, at + fields[i + 1]);
      at += fields[i + 1];
    }
  }
  return ons;
}

// ---- the settings run: distances as spoken, and the extract's junctions ----

// Catalogue texts the settings run hears.
constexpr DWORD kConfigEntryTexts[] = {155, 164, 35, 156, 288, 390, 402};
constexpr DWORD kGpsSettingsCaptionText = 164;
constexpr DWORD kPreferencesCaptionText = 156;
constexpr DWORD kClockFaceText = 157;
constexpr DWORD kMetricText = 160;
constexpr DWORD kAboutCaptionText = 249;
constexpr DWORD kProductNameText = 1;
constexpr DWORD kHistoryTitleText = 166;
constexpr DWORD kNearestPoiText = 80;    // "Nearest point of interest: %s, %s."
constexpr DWORD kIntersectionText = 349;  // "%s intersection: %s, %s."
constexpr DWORD kMotionText = 185;        // "Heading %s, speed %d %s, altitude %d %s"
constexpr DWORD kLookaroundOffText = 342;
constexpr DWORD kLookaroundOnText = 343;
// The history's size the preferences are given.
constexpr int kHistoryKept = 3;
// A spoken distance against the great circle to the extract's junction:
// the map's node may lie a few metres from the extract's, and the spoken
// number is rounded.
constexpr double kJunctionMetresTolerance = 10.0;
// The receiver stands at the trip's start this long (s), walks to a second
// place, stands there, walks on to a third and stands there to the end.
constexpr int kSettingsStand = 900;
constexpr int kSettingsStandBetween = 60;
constexpr int kSettingsStandLast = 3600;

// A distance as the program or the engine says it: the number before a unit
// word, in metres; `metric` tells which units it was said in.
struct SpokenDistance {
  double metres = -1;
  bool metric = false;
};
std::optional<SpokenDistance> FirstDistance(const std::string& text) {
  struct Unit {
    const char* word;
    double metres;
    bool metric;
  };
  static const Unit kUnits[] = {{" metres", 1.0, true},        {" meters", 1.0, true},
                                {" kilometres", 1000.0, true}, {" feet", 0.3048, false},
                                {" miles", 1609.344, false},   {" mile", 1609.344, false}};
  std::optional<SpokenDistance> first;
  std::size_t firstAt = std::string::npos;
  for (const Unit& unit : kUnits) {
    for (std::size_t at = text.find(unit.word); at != std::string::npos; at = text.find(unit.word, at + 1)) {
      std::size_t from = at;
      while (from > 0 && (std::isdigit(static_cast<unsigned char>(text[from - 1])) || text[from - 1] == '.')) --from;
      if (from == at || at >= firstAt) continue;
      firstAt = at;
      first = SpokenDistance{std::stod(text.substr(from, at - from)) * unit.metres, unit.metric};
    }
  }
  return first;
}
// Whether a sentence names a unit of the other system than `metric`.
bool NamesOtherUnits(const std::string& text, bool metric) {
  static const char* const kMetric[] = {" metres", " meters", " kilometres", " kilometers"};
  static const char* const kImperial[] = {" feet", " mile"};
  for (const char* word : metric ? std::vector<const char*>(std::begin(kImperial), std::end(kImperial))
                                 : std::vector<const char*>(std::begin(kMetric), std::end(kMetric)))
    if (text.find(word) != std::string::npos) return true;
  return false;
}

const ExtractJunctions& TheExtract() {
  static const ExtractJunctions extract = ReadExtractJunctions(DEMO_OSM_PATH);
  return extract;
}

// The metres from `at` to the nearest junction of the extract within
// `within` metres where street ways named by each of `names` meet; -1 when
// there is none.
double MetresToJunctionOf(Degrees at, const std::vector<std::string>& names, double within) {
  double best = -1;
  for (const auto& [node, junction] : TheExtract().junctions) {
    bool all = !names.empty();
    for (const std::string& name : names) all = all && junction.names.count(name) == 1;
    if (!all) continue;
    const double metres = enginetest::Metres(at, enginetest::ToDegrees(junction.point));
    if (metres <= within && (best < 0 || metres < best)) best = metres;
  }
  return best;
}

// A spoken line of the transcript, its text as spoken (the transcript
// escapes what would break a line).
struct Said {
  std::uint64_t sequence = 0;
  std::uint32_t ticks = 0;
  std::string text;
};

class WholeTrip : public trip::TripTest, public program_test::ProgramInTmux {
 protected:
  WholeTrip() : ProgramInTmux("trip") {}

  void TearDown() override {
    tmux_.reset();
    trip::TripTest::TearDown();
  }

  // The program's device: the reader installed in its folder with CorePath
  // naming it, the engine's servers registered, the demo map with its
  // address databases on the card, the engine's English library, and the
  // engine's settings as the expected run has them (metric units), its
  // receiver replaying "\trip.trc" (written once the trace is made). Laid
  // before the expected run's engine starts: the engine's settings are
  // written through the settings singleton that engine uses.
  void LayDevice(Units units = Metric) {
    MakeFolders(fs::path(root_).parent_path() / (fs::path(root_).filename().string() + "-program"));
    const std::string testRoot = root_;
    platform::SetDeviceRoot(device_.string());
    struct Back {
      std::string root;
      ~Back() { platform::SetDeviceRoot(root); }
    } back{testRoot};
    program_test::LayProgramDevice(device_, u"\\Storage Card\\Maps\\");
    fs::create_directories(device_ / "Storage Card" / "Maps");
    for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg.cdb", "Neubrandenburg.zdb"})
      fs::copy_file(fs::path(DEMO_MAP_DIR) / file, device_ / "Storage Card" / "Maps" / file);
    {
      std::shared_ptr<vov::Utility> utility = vov::Utility::Instance();
      ASSERT_EQ(utility->LoadSystemSettings(u"\\My Documents\\Tirvane"), S_OK);
      vov::GPSSettings& receiver = utility->GPSSettings().Record();
      receiver.receiverType = GPSTypeSimulated;
      receiver.simulatedGPSFile = u"\\trip.trc";
      utility->SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps\\";
      utility->SystemSettings().Record().units = units;
      EXPECT_EQ(utility->SaveSystemSettings(), vov::SettingsFileResult::kWritten);
      EXPECT_EQ(utility->SaveGPSSettings(), vov::SettingsFileResult::kWritten);
      EXPECT_EQ(utility->SaveLookaroundSettings(), vov::SettingsFileResult::kWritten);
      EXPECT_EQ(utility->SaveRouteSettings(), vov::SettingsFileResult::kWritten);
    }
    vov::Utility::Release();
    ASSERT_NO_FATAL_FAILURE(program_test::RegisterEngineServers());
  }

  // Starts the program in tmux on the virtual clock; its transcript,
  // standard error and exit status go to files of the run's. With
  // `pathFirst`, that folder comes first on the program's PATH.
  void StartProgram(const std::string& run, const fs::path& pathFirst = {}) {
    ASSERT_NO_FATAL_FAILURE(StartInTmux(run, {"TIRVANE_EXIT_CHECK=1"}, pathFirst));
  }

  std::vector<Said> Spoken() {
    std::vector<Said> spoken;
    if (!fs::exists(transcript_)) return spoken;
    for (const auto& line : orlavoce_test::ReadTranscript(transcript_.string())) {
      if (line.event == "speak") spoken.push_back({line.sequence, line.ticks, Unescaped(line.text)});
    }
    return spoken;
  }
  std::string Heard() {
    std::string heard = "heard:\n";
    for (const Said& line : Spoken()) heard += "  " + std::to_string(line.ticks) + " " + line.text + "\n";
    return heard + "standard error:\n" + Errors() + "screen:\n" + (tmux_ ? tmux_->Capture() : std::string());
  }
  // The place of the first spoken line from `from` on holding `text`.
  std::optional<std::size_t> Find(const std::string& text, std::size_t from = 0) {
    const std::vector<Said> spoken = Spoken();
    for (std::size_t i = from; i < spoken.size(); ++i)
      if (!text.empty() && spoken[i].text.find(text) != std::string::npos) return i;
    return std::nullopt;
  }
  // Waits until a spoken line from `from` on holds `text`.
  std::optional<std::size_t> WaitFor(const std::string& text, std::size_t from = 0) {
    std::optional<std::size_t> at;
    orlavoce_test::WaitUntil([&] { return (at = Find(text, from)).has_value() || Ended(); });
    return at;
  }

  // Start-up to the main screen: the splash stands until the clock moves
  // on; the engine starts as it goes. Gives the engine's start tick.
  long StartUp() {
    EXPECT_TRUE(WaitForSplash()) << Heard();
    const long splash = Tick();
    EXPECT_TRUE(Advance(kSplashMs));
    EXPECT_TRUE(AdvanceUntil([&] { return Find(T8(kMainScreenTitleText)).has_value(); })) << Heard();
    EXPECT_TRUE(Advance(1000));
    return splash + kSplashMs;
  }

  // Long 2, the address menu's "Set as destination", and the wizard: the
  // city, the street and the house number typed and chosen as a user does,
  // until the routes to the destination are offered. What the reader said
  // of the wizard's dialogs goes into `wanted`.
  void DestinationByWizard(std::vector<std::string>& wanted) {
    const std::size_t mark = Spoken().size();
    ASSERT_TRUE(tmux_->Keys({"M-2"}));
    ASSERT_TRUE(WaitFor("Set as destination", mark).has_value()) << Heard();
    ASSERT_TRUE(tmux_->Keys({"Enter"}));
    ASSERT_TRUE(WaitFor(T8(screens::kAddressEntryBeginsText), mark).has_value()) << Heard();
    ASSERT_TRUE(WaitFor(T8(kCityNameText), mark).has_value()) << Heard();
    wanted.push_back(T8(screens::kAddressEntryBeginsText));
    wanted.push_back(T8(kCityNameText));
    const std::string city = kDestination.city;
    ASSERT_NO_FATAL_FAILURE(EnterAndChoose(city.substr(0, 4), city, T8(kStreetNameText)));
    ASSERT_TRUE(WaitFor(T8(kStreetNameText), mark).has_value()) << Heard();
    wanted.push_back(T8(kStreetNameText));
    const std::string street = U8(kDestination.street);
    ASSERT_NO_FATAL_FAILURE(EnterAndChoose(street.substr(0, 5), street, T8(kHouseNumberText)));
    ASSERT_TRUE(WaitFor(T8(kHouseNumberText), mark).has_value()) << Heard();
    wanted.push_back(T8(kHouseNumberText));
    // The street's house numbers are one entry: the number ends the wizard.
    ASSERT_TRUE(tmux_->Type(U8(kDestination.number)));
    ASSERT_TRUE(Advance(100));
    ASSERT_TRUE(tmux_->Keys({"["}));
    // The destination set, the routes to it offered.
    const std::string walkingTo = T8(kWalkingRouteToText);
    std::optional<std::size_t> offered;
    ASSERT_TRUE(AdvanceUntil([&] { return (offered = Find(walkingTo, mark)).has_value(); }, 50)) << Heard();
    EXPECT_NE(Spoken()[*offered].text.find(street), std::string::npos) << Spoken()[*offered].text;
    wanted.push_back(walkingTo);
  }

  // Exit from the menu, answered Yes; the program ends with 0, nothing
  // left alive or open.
  void ExitProgram() {
    const std::size_t mark = Spoken().size();
    ASSERT_TRUE(tmux_->Keys({"]"}));
    ASSERT_TRUE(WaitFor("Config settings", mark).has_value()) << Heard();
    ASSERT_TRUE(tmux_->Keys({"0"}));
    ASSERT_TRUE(WaitFor(T8(kExitQuestionText), mark).has_value()) << Heard();
    ASSERT_TRUE(tmux_->Keys({"Enter"}));
    ASSERT_TRUE(orlavoce_test::WaitUntil([&] { return Ended(); })) << Heard();
    EXPECT_EQ(ReadAll(status_), "0\n") << Errors();
    EXPECT_NE(Errors().find("0 live COM objects; descriptors left open: none"), std::string::npos) << Errors();
  }

  // Where the wizard puts the trip's destination: the engine's place for
  // it, which the program keeps as the last destination. Learnt by a run of
  // the program before the trace is made (the trace walks to it).
  Degrees WizardDestination() {
    Degrees at;
    // The device as laid out, put back after the run: the engine keeps the
    // destination in its settings, the program the wizard's last entries
    // in the registry, and the receiver is serial again after Exit.
    const fs::path laid = base_ / "device-laid";
    fs::copy(device_, laid, fs::copy_options::recursive);
    struct PutBack {
      fs::path device;
      fs::path laid;
      ~PutBack() {
        fs::remove_all(device);
        fs::rename(laid, device);
      }
    } putBack{device_, laid};
    StartProgram("wizard");
    if (HasFatalFailure()) return at;
    StartUp();
    std::vector<std::string> wanted;
    DestinationByWizard(wanted);
    if (HasFatalFailure()) return at;
    EXPECT_TRUE(tmux_->Keys({"4"}));  // not now
    EXPECT_TRUE(Advance(1000));
    ExitProgram();
    const std::string testRoot = root_;
    platform::SetDeviceRoot(device_.string());
    platform::registry::ReloadFromDisk();
    std::u16string latitude;
    std::u16string longitude;
    EXPECT_TRUE(shell::RegReadString(0, shell::kProgramKey, u"LastDestinationLatitude", latitude));
    EXPECT_TRUE(shell::RegReadString(0, shell::kProgramKey, u"LastDestinationLongitude", longitude));
    platform::SetDeviceRoot(testRoot);
    platform::registry::ReloadFromDisk();
    if (!latitude.empty() && !longitude.empty()) at = {std::stod(U8(latitude)), std::stod(U8(longitude))};
    return at;
  }

  // The sentences of key 1 the engine gives at each fix the trace stands
  // on before the route is made: "You are at" the where-am-I's house number
  // and street.
  std::set<std::string> WhereAmIAlongTheStand(const trip::ExpectedTrip& expected) {
    std::set<std::string> sentences;
    for (int i = 0; i <= kRouteAfterTicks && i < static_cast<int>(expected.trace.fixes.size()); ++i) {
      const enginetest::TraceFix& fix = expected.trace.fixes[static_cast<std::size_t>(i)];
      const std::string sentence = WhereAmIAt({fix.latitude, fix.longitude});
      if (!sentence.empty()) sentences.insert(sentence);
    }
    return sentences;
  }

  // Key 1's sentence the engine gives with the receiver at `at` heading
  // `heading` (-1: none); empty when it has no answer there.
  std::string WhereAmIAt(Degrees at, SHORT heading = -1) {
    EXPECT_EQ(engine_->GPSForceLocation(enginetest::NewLocation(at).get(), heading), S_OK);
    IWhereAmIObject* answer = nullptr;
    if (engine_->WhereAmI(GPSMode, &answer) != S_OK || answer == nullptr) return {};
    const Held<IWhereAmIObject> held(answer);
    VARIANT_BOOL valid = VARIANT_FALSE;
    answer->IsValid(&valid);
    if (valid == VARIANT_FALSE) return {};
    BSTR street = nullptr;
    BSTR house = nullptr;
    answer->GetStreetName(&street);
    answer->GetHouseNumber(&house);
    const std::u16string where =
        catalog_.Format(kWhereAmIText, {std::u16string(com::BstrView(house)), std::u16string(com::BstrView(street))});
    SysFreeString(street);
    SysFreeString(house);
    return U8(catalog_.Format(kYouAreAtText, {where}));
  }

  // Key 1's sentence at `at` when it is the same whichever way the receiver
  // heads (it stands there after a walk from anywhere); empty otherwise.
  std::string WhereAmIAnyWayAt(Degrees at) {
    const std::string sentence = WhereAmIAt(at);
    for (SHORT heading = 0; heading < 360; heading += 45)
      if (WhereAmIAt(at, heading) != sentence) return {};
    return sentence;
  }

  // A point the nearby search finds: its name, its row on the results
  // screen (the name, then the distance and heading from the receiver's
  // position), and its web address.
  struct NearbyPoint {
    std::string name;
    std::string row;
    std::string web;
  };
  // The nearby search (no criteria, from distance 0) the engine answers
  // with the receiver at `at`, each point once, in the engine's order.
  std::vector<NearbyPoint> NearbyAt(Degrees at) {
    std::vector<NearbyPoint> points;
    EXPECT_EQ(engine_->GPSForceLocation(enginetest::NewLocation(at).get(), -1), S_OK);
    const shell::EngineRef<IPOISearchConfigurationObject> configuration =
        shell::CreateValueObject<IPOISearchConfigurationObject>(u"VOV.POISearchConfigurationObject");
    EXPECT_NE(configuration, nullptr);
    if (configuration == nullptr) return points;
    EXPECT_EQ(configuration->SetDistanceStarting(0.0), S_OK);
    EXPECT_EQ(configuration->SetMaxSearchTime(10), S_OK);
    EXPECT_EQ(configuration->SetNewSearch(VARIANT_TRUE), S_OK);
    IPOIObject* nearest = nullptr;
    LONG count = 0;
    EXPECT_EQ(engine_->POIsFind(GPSMode, configuration.get(), &nearest, &count), S_OK);
    if (nearest != nullptr) nearest->Release();
    const auto text = [](IPOIObject* point, HRESULT (STDMETHODCALLTYPE IPOIObject::*get)(BSTR*)) {
      BSTR got = nullptr;
      std::u16string value;
      if (SUCCEEDED((point->*get)(&got))) value.assign(com::BstrView(got));
      SysFreeString(got);
      return U8(value);
    };
    std::set<std::pair<std::string, LONG>> seen;
    for (LONG i = 0; i < count; ++i) {
      IPOIObject* raw = nullptr;
      EXPECT_EQ(engine_->POIGet(i, &raw), S_OK);
      const Held<IPOIObject> point(raw);
      VARIANT_BOOL valid = VARIANT_FALSE;
      if (raw == nullptr || raw->IsValid(&valid) != S_OK || valid == VARIANT_FALSE) continue;
      LONG key = 0;
      EXPECT_EQ(raw->GetKey(&key), S_OK);
      if (!seen.insert({text(raw, &IPOIObject::GetPDBFile), key}).second) continue;
      ILocationObject* there = nullptr;
      EXPECT_EQ(raw->GetLocation(&there), S_OK);
      const Held<ILocationObject> held(there);
      BSTR distance = nullptr;
      EXPECT_EQ(engine_->GetDistanceAndHeading(GPSMode, there, &distance), S_OK);
      NearbyPoint found{text(raw, &IPOIObject::GetName), {}, text(raw, &IPOIObject::GetWebAddress)};
      found.row = found.name + ", " + U8(std::u16string(com::BstrView(distance)));
      SysFreeString(distance);
      points.push_back(std::move(found));
    }
    return points;
  }

  // Asks key 1 every kAskEveryMs until it says `sentence`.
  bool WaitUntilAt(const std::string& sentence) {
    for (int ask = 0; ask < kMostAsks; ++ask) {
      const auto said = PressAndHear("1", T8(kYouAreAtText).substr(0, 10));
      if (said.has_value() && Spoken()[*said].text == sentence) return true;
      if (Ended() || !Advance(kAskEveryMs)) return false;
    }
    return false;
  }

  // Presses `key` and advances the clock until a line from then on holds
  // `text`; the line's place.
  std::optional<std::size_t> PressAndHear(const std::string& key, const std::string& text, int most = 100) {
    const std::size_t mark = Spoken().size();
    std::optional<std::size_t> at;
    if (!tmux_->Keys({key})) return at;
    AdvanceUntil([&] { return (at = Find(text, mark)).has_value(); }, most);
    return at;
  }

  // The rows of the main screen in a capture: the lines between the title
  // and the screen's name, without their marks.
  static std::vector<std::string> MainScreenRowsIn(const std::string& screen) {
    std::vector<std::string> rows;
    std::istringstream in(screen);
    std::string line;
    std::getline(in, line);  // the window's title
    std::getline(in, line);  // the screen's heading, "Main status"
    // The rows, down to the empty lines above the soft keys.
    while (std::getline(in, line) && !line.empty()) {
      std::size_t at = 0;
      while (at < line.size() && (line[at] == ' ' || line[at] == '>' || line[at] == '*' || line[at] == '+')) ++at;
      std::string row = line.substr(at);
      while (!row.empty() && row.back() == ' ') row.pop_back();
      if (!row.empty()) rows.push_back(row);
    }
    return rows;
  }
  std::vector<std::string> MainScreenRows() { return MainScreenRowsIn(tmux_->Capture()); }

  // A step of the wizard: types the beginning, Next, then Right until the
  // list's row is `row`, then Next.
  // When the beginning names one row only, the wizard takes it and goes on
  // to the step that says `next`.
  void EnterAndChoose(const std::string& typed, const std::string& row, const std::string& next) {
    const std::size_t mark = Spoken().size();
    ASSERT_TRUE(tmux_->Type(typed));
    ASSERT_TRUE(Advance(100));
    ASSERT_TRUE(tmux_->Keys({"["}));
    std::string current;
    bool taken = false;
    ASSERT_TRUE(AdvanceUntil([&] { return !(current = SpinRow()).empty() || (taken = Find(next, mark).has_value()); }))
        << Heard();
    if (taken) return;
    std::set<std::string> seen;
    while (current != row) {
      ASSERT_TRUE(seen.insert(current).second) << "no row " << row << " in the list\n" << Heard();
      ASSERT_TRUE(tmux_->Keys({"Right"}));
      const std::string before = current;
      ASSERT_TRUE(orlavoce_test::WaitUntil([&] { return (current = SpinRow()) != before; })) << Heard();
    }
    ASSERT_TRUE(tmux_->Keys({"["}));
  }

  // The program ticks at which the walker is past each turn of the route.
  static std::vector<long> PastTurnTicks(const trip::ExpectedTrip& expected, long engineStart) {
    std::vector<long> ticks;
    for (const trip::TurnHeard& turn : expected.turns) ticks.push_back(engineStart + 1000L * turn.pastTick);
    return ticks;
  }

  // Sends a command code to the program as another program does.
  int SendCode(int code) {
    int status = 0;
    RunProgram({"env", "XDG_RUNTIME_DIR=" + runtime_.string(), COMMAND_SENDER_PATH, "send", std::to_string(code)},
               &status);
    return status;
  }

  // Each spoken turn and arrival has its sound and its vibration in the
  // device journal at the tick it was said, as the event table gives them.
  void CheckSoundsAndVibration(const trip::ExpectedTrip& expected, long engineStart) {
    std::vector<platform::device::JournalRecord> records;
    {
      const std::string testRoot = root_;
      platform::SetDeviceRoot(device_.string());
      records = platform::device::ReadJournal();
      platform::SetDeviceRoot(testRoot);
    }
    const auto table = table_.Snapshot();
    int checked = 0;
    for (const trip::SpokenLine& line : expected.lines) {
      if (line.type != EventRouteApproachingTurn && line.type != EventRouteArrivedNearTurn &&
          line.type != EventArrivedNearDestination) {
        continue;
      }
      const DWORD type = static_cast<DWORD>(line.type);
      const std::uint32_t tick = static_cast<std::uint32_t>(engineStart + 1000L * line.tick);
      using Fits = std::function<bool(const platform::device::JournalRecord&)>;
      const auto at = [&](const std::string& service, const Fits& fits) {
        // Within the engine tick's second, as the spoken line: the user
        // interface plays it when the event reaches it, which may be a few
        // milliseconds of the program's clock after the tick.
        return std::any_of(records.begin(), records.end(), [&](const auto& record) {
          return record.ticks >= tick && record.ticks < tick + 1000 && record.service == service && fits(record);
        });
      };
      if (table->IsSoundOn(type)) {
        const std::string file = U8(fs::path(U8(table->GetSoundFile(type))).filename().u16string());
        EXPECT_TRUE(at("sound", [&](const auto& record) { return record.Get("file").find(file) != std::string::npos; }))
            << "no sound " << file << " at " << tick << " for " << U8(line.text);
        ++checked;
      }
      if (table->IsVibrateOn(type) && table->VibrationSwitch() != 0) {
        // The vibrator's ons and offs from the event's tick on play the
        // event's song.
        const std::vector<std::pair<long, long>> song = SongOns(U8(table->GetVibrationPattern(type)));
        std::vector<std::pair<long, long>> played;
        long on = -1;
        for (const auto& record : records) {
          if (record.ticks < tick || played.size() == song.size()) continue;
          if (record.service == "vibrate" && on < 0) on = static_cast<long>(record.ticks - tick);
          if (record.service == "vibrate-stop" && on >= 0) {
            played.emplace_back(on, static_cast<long>(record.ticks - tick));
            on = -1;
          }
        }
        EXPECT_FALSE(song.empty());
        // The song as played from its first on, which comes within the
        // tick's second.
        ASSERT_FALSE(played.empty()) << "no vibration at " << tick << " for " << U8(line.text);
        const long late = played.front().first - song.front().first;
        EXPECT_GE(late, 0) << U8(line.text);
        EXPECT_LT(late, 1000) << U8(line.text);
        for (auto& [from, to] : played) {
          from -= late;
          to -= late;
        }
        EXPECT_EQ(played, song) << "the vibration at " << tick << " (+" << late << " ms) for " << U8(line.text);
        ++checked;
      }
    }
    EXPECT_GT(checked, 0) << "the table sounds or vibrates for turns and arrival";
  }

  // The saved route is in the map folder and loads back, through IGPSCore,
  // as the route the engine made for the walk.
  void CheckSavedRoute(const trip::ExpectedTrip& expected) {
    const fs::path saved = device_ / "Storage Card" / "Maps" / fs::path(kRouteFile);
    ASSERT_TRUE(fs::exists(saved)) << saved;
    fs::create_directories(fs::path(root_) / "Storage Card" / "Maps");
    fs::copy_file(saved, fs::path(root_) / "Storage Card" / "Maps" / fs::path(kRouteFile),
                  fs::copy_options::overwrite_existing);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ASSERT_EQ(engine_->RouteLoad(com::NewBstr(u"\\Storage Card\\Maps\\" + std::u16string(kRouteFile)), &loaded), S_OK);
    ASSERT_NE(loaded, VARIANT_FALSE);
    IRouteObject* got = nullptr;
    ASSERT_EQ(engine_->RouteGet(&got), S_OK);
    ASSERT_NE(got, nullptr);
    const Held<IRouteObject> route(got);
    SHORT count = 0;
    got->GetWaypointCount(&count);
    ASSERT_EQ(static_cast<std::size_t>(count), expected.followed.waypoints.size());
    for (SHORT i = 1; i <= count; ++i) {
      IWaypointObject* w = nullptr;
      ASSERT_EQ(got->GetWaypoint(i, &w), S_OK);
      const Held<IWaypointObject> waypoint(w);
      Degrees at;
      w->GetLatitude(&at.latitude);
      w->GetLongitude(&at.longitude);
      EXPECT_LT(enginetest::Metres(at, expected.followed.waypoints[static_cast<std::size_t>(i - 1)].at), 1.0)
          << "waypoint " << i;
    }
  }

  std::u16string T(DWORD number) { return catalog_.GetText(number); }
  std::string T8(DWORD number) { return U8(catalog_.GetText(number)); }
};

TEST_F(WholeTrip, ByKeysInATerminal) {
  ASSERT_TRUE(Tmux::Installed()) << "the trip needs tmux (scripts/setup.sh installs it)";
  ASSERT_NO_FATAL_FAILURE(LayDevice());
  const Degrees there = WizardDestination();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NE(there.latitude, 0.0);
  // The engine's own run of the walk to there: the route, the trace and
  // the lines.
  EXPECT_LT(enginetest::Metres(there, kDestination.at), 100.0) << "the wizard's place of the address";
  trip::TripAddress to = kDestination;
  to.at = there;
  const trip::ExpectedTrip expected = ExpectTrip(trip::kTripFrom, to, {}, kRouteAfterTicks);
  ASSERT_TRUE(expected.problems.empty()) << ::testing::PrintToString(expected.problems);
  ASSERT_EQ(expected.followed.Turns().size(), kDestinationTurns);
  const std::set<std::string> whereAmI = WhereAmIAlongTheStand(expected);
  ASSERT_FALSE(whereAmI.empty());
  std::ofstream(device_ / "trip.trc", std::ios::binary) << expected.trace.Nmea();
  ASSERT_NO_FATAL_FAILURE(StartProgram("trip"));
  const long engineStart = StartUp();
  ASSERT_FALSE(HasFailure());
  // The title said, then the screen's focused row; all rows are shown.
  const std::vector<std::string> rows = MainScreenRows();
  ASSERT_GT(rows.size(), 3u) << "the main screen's rows are on the screen:\n" << tmux_->Capture();
  std::vector<std::string> wanted = {T8(kStartingText), T8(kMainScreenTitleText), rows.front()};

  // 1: where am I, at the first address.
  std::size_t mark = Spoken().size();
  ASSERT_TRUE(tmux_->Keys({"1"}));
  const auto where = WaitFor(T8(kYouAreAtText).substr(0, 10), mark);
  ASSERT_TRUE(where.has_value()) << Heard();
  const std::string whereText = Spoken()[*where].text;
  EXPECT_EQ(whereAmI.count(whereText), 1u) << whereText << " is not the engine's where-am-I along the stand";
  wanted.push_back(whereText);
  // Code 95 from a second process: the same sentence.
  mark = Spoken().size();
  EXPECT_EQ(SendCode(95), 0);
  const auto remote = WaitFor(T8(kYouAreAtText).substr(0, 10), mark);
  ASSERT_TRUE(remote.has_value()) << Heard();
  EXPECT_EQ(whereAmI.count(Spoken()[*remote].text), 1u) << Spoken()[*remote].text;

  // Long 2: the address menu; its first item runs the wizard.
  ASSERT_NO_FATAL_FAILURE(DestinationByWizard(wanted));

  // The walking route, made when the engine has read as many fixes as in
  // its own run.
  const long routeAt = engineStart + 1000L * kRouteAfterTicks;
  ASSERT_LT(Tick(), routeAt) << "the keys before the route took longer than the trace lets them";
  ASSERT_TRUE(Advance(routeAt - Tick()));
  mark = Spoken().size();
  ASSERT_TRUE(tmux_->Keys({"Enter"}));
  const std::string making = U8(catalog_.Format(kMakingRouteText, {T(kWalkingText)}));
  ASSERT_TRUE(WaitFor(making, mark).has_value()) << Heard();
  const auto following = WaitFor(kFollowingWords, mark);
  ASSERT_TRUE(following.has_value()) << Heard();
  wanted.push_back(making);
  EXPECT_NE(Spoken()[*following].text.find(U8(kDestination.street)), std::string::npos) << Spoken()[*following].text;
  wanted.push_back(kFollowingWords);

  // The walk: a second at a time to the trace's end. Once the walker is on
  // the way, 6 (the next turn) and then 3 (route information).
  const std::vector<long> pastTurn = PastTurnTicks(expected, engineStart);
  const std::size_t firstStep = static_cast<std::size_t>(trip::TraceShape{}.standAtStart);
  const long walkStart = engineStart + 1000L * expected.tickOfFix.at(firstStep);
  const long end = engineStart + 1000L * (expected.traceEndTick + 5);
  bool askedTurn = false;
  bool askedInfo = false;
  std::string nextTurnAnswer;
  std::size_t comingTurn = 0;
  while (Tick() < end) {
    ASSERT_TRUE(Advance(1000)) << Heard();
    const long now = Tick();
    if (!askedTurn && now >= walkStart + 10000) {
      askedTurn = true;
      comingTurn =
          static_cast<std::size_t>(std::count_if(pastTurn.begin(), pastTurn.end(), [&](long t) { return t <= now; }));
      mark = Spoken().size();
      ASSERT_TRUE(tmux_->Keys({"6"}));
      const auto answer = WaitFor(T8(kNextTurnText).substr(0, T8(kNextTurnText).find("%s")), mark);
      ASSERT_TRUE(answer.has_value()) << Heard();
      nextTurnAnswer = Spoken()[*answer].text;
    } else if (askedTurn && !askedInfo && now >= walkStart + 20000) {
      askedInfo = true;
      mark = Spoken().size();
      ASSERT_TRUE(tmux_->Keys({"3"}));
      ASSERT_TRUE(orlavoce_test::WaitUntil([&] { return Spoken().size() > mark || Ended(); })) << Heard();
    }
  }
  ASSERT_TRUE(askedTurn && askedInfo);
  const trip::WalkingRoute& route = expected.followed;
  const std::vector<std::size_t> turns = route.Turns();
  ASSERT_LT(comingTurn, turns.size());
  const std::string coming =
      "waypoint " + std::to_string(turns[comingTurn] + 1) + ", " + U8(route.waypoints[turns[comingTurn]].street);
  EXPECT_NE(nextTurnAnswer.find(coming), std::string::npos) << nextTurnAnswer << "\nthe coming turn: " << coming;

  // Every turn approached and arrived near before the walker is past it,
  // within the engine tick of its own run that said it; then the arrival.
  const std::vector<Said> spoken = Spoken();
  std::size_t from = *following;
  std::string arrival;
  long arrivalTick = 0;
  for (const trip::SpokenLine& line : expected.lines) {
    const bool turnLine = line.type == EventRouteApproachingTurn || line.type == EventRouteArrivedNearTurn;
    if (!turnLine && line.type != EventArrivedNearDestination) continue;
    // The expected run named its destination "there"; the program's is
    // named by the wizard's address.
    std::string text = U8(line.text);
    const std::string named = ", " + U8(kDestination.number) + " " + U8(kDestination.street) + ",";
    if (const std::size_t there = text.find(", there,"); there != std::string::npos) text.replace(there, 8, named);
    std::size_t at = from;
    while (at < spoken.size() && spoken[at].text != text) ++at;
    ASSERT_LT(at, spoken.size()) << "not said in order: " << text << "\n" << Heard();
    const long said = engineStart + 1000L * line.tick;
    EXPECT_GE(static_cast<long>(spoken[at].ticks), said) << text;
    EXPECT_LT(static_cast<long>(spoken[at].ticks), said + 1000) << text;
    for (std::size_t k = 0; k < expected.turns.size() && turnLine; ++k) {
      const trip::TurnHeard& turn = expected.turns[k];
      const bool mine = std::find(turn.approaching.begin(), turn.approaching.end(),
                                  static_cast<std::size_t>(&line - expected.lines.data())) != turn.approaching.end() ||
                        std::find(turn.arrived.begin(), turn.arrived.end(),
                                  static_cast<std::size_t>(&line - expected.lines.data())) != turn.arrived.end();
      if (mine) {
        EXPECT_LT(static_cast<long>(spoken[at].ticks), pastTurn[k]) << text;
      }
    }
    wanted.push_back(text);
    if (line.type == EventArrivedNearDestination) {
      arrival = text;
      arrivalTick = line.tick;
    }
    from = at + 1;
  }
  ASSERT_FALSE(arrival.empty());
  ASSERT_NO_FATAL_FAILURE(CheckSoundsAndVibration(expected, engineStart));

  // 9: the last announcement again: the arrival, or what the engine told
  // after it (the look-around may tell the intersection just passed).
  std::vector<std::string> last{arrival};
  for (const trip::SpokenLine& line : expected.lines) {
    if (line.tick >= arrivalTick) last.push_back(U8(line.text));
  }
  mark = Spoken().size();
  ASSERT_TRUE(tmux_->Keys({"9"}));
  std::string repeated;
  orlavoce_test::WaitUntil([&] {
    for (const std::string& text : last) {
      if (Find(text, mark).has_value()) repeated = text;
    }
    return !repeated.empty() || Ended();
  });
  ASSERT_FALSE(repeated.empty()) << Heard();
  wanted.push_back(repeated);

  // The route functions menu's save, under a typed name.
  mark = Spoken().size();
  ASSERT_TRUE(tmux_->Keys({"["}));
  ASSERT_TRUE(WaitFor("Route functions", mark).has_value()) << Heard();
  ASSERT_TRUE(tmux_->Keys({"Enter"}));
  ASSERT_TRUE(WaitFor("New route", mark).has_value()) << Heard();
  ASSERT_TRUE(tmux_->Keys({"4"}));
  ASSERT_TRUE(WaitFor(T8(kRouteNameText), mark).has_value()) << Heard();
  ASSERT_TRUE(tmux_->Type(std::string(kRouteName)));
  ASSERT_TRUE(Advance(100));
  ASSERT_TRUE(tmux_->Keys({"Enter"}));
  ASSERT_TRUE(AdvanceUntil([&] { return Find(T8(kRouteSavedText), mark).has_value(); })) << Heard();
  wanted.push_back(T8(kRouteSavedText));
  ASSERT_NO_FATAL_FAILURE(CheckSavedRoute(expected));

  // The main screen at the end, as tmux shows it.
  ASSERT_TRUE(Advance(2000));
  const std::string screen = tmux_->Capture();
  EXPECT_NE(screen.find(T8(kMainScreenTitleText)), std::string::npos) << screen;
  EXPECT_GT(MainScreenRowsIn(screen).size(), 3u) << screen;

  // Exit, answered Yes.
  ASSERT_NO_FATAL_FAILURE(ExitProgram());

  // The transcript holds the trip in order.
  const std::vector<Said> all = Spoken();
  std::size_t at = 0;
  for (const std::string& line : wanted) {
    while (at < all.size() && all[at].text.find(line) == std::string::npos) ++at;
    EXPECT_LT(at, all.size()) << "not in order: " << line;
    if (at == all.size()) break;
    ++at;
  }
  if (const char* show = std::getenv("TIRVANE_TRIP_SHOW")) {
    std::ofstream out(show);
    out << "The trip as the screen reader said it (the program clock's milliseconds):\n";
    for (const Said& line : all) {
      const std::string ticks = std::to_string(line.ticks);
      out << std::string(8 - std::min<std::size_t>(8, ticks.size()), ' ') << ticks << "  " << line.text << "\n";
    }
    out << "\nThe screen before Exit:\n" << screen << "\n";
  }
}

// The nearby points of interest (long 8) at a place of the demo map, the
// rows gone down to a user point with a web address, its details, and the
// web address opened by the desktop's opener (a stand-in that writes down
// its arguments); then a trace recorded through the recording menu
// while the receiver walks from the trip's start to a third place, found on
// the trace files' screen and replayed from its menu (the position back
// where the recording began, then walking again), and the replay stopped.
TEST_F(WholeTrip, PlacesAndTracesByKeys) {
  ASSERT_TRUE(Tmux::Installed()) << "the trip needs tmux (scripts/setup.sh installs it)";
  ASSERT_NO_FATAL_FAILURE(LayDevice());
  for (const char* file : {"Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb"})
    fs::copy_file(fs::path(DEMO_MAP_DIR) / file, device_ / "Storage Card" / "Maps" / file);
  ASSERT_NO_FATAL_FAILURE(StartEngine(false, {}, true));
  ASSERT_EQ(engine_->SystemSetCurrentMode(GPSMode), S_OK);

  // The walk ends at the trip's start. It begins at an address some way
  // off where key 1 says something else.
  const Degrees end = AsReceived(trip::kTripFrom.at);
  const std::string whereAtEnd = WhereAmIAnyWayAt(end);
  ASSERT_FALSE(whereAtEnd.empty());
  Degrees place;
  std::string whereAtPlace;
  for (const Degrees& address : enginetest::DemoAddresses()) {
    const double metres = enginetest::Metres(end, address);
    if (metres < 100.0 || metres > 400.0) continue;
    const std::string where = WhereAmIAnyWayAt(AsReceived(address));
    if (where.empty() || where == whereAtEnd) continue;
    place = AsReceived(address);
    whereAtPlace = where;
    break;
  }
  ASSERT_FALSE(whereAtPlace.empty());
  // The extract's points carry no web address into the map's points of
  // interest; a user point with one is added a few metres off the place,
  // through the engine as the program adds one, and its database goes onto
  // the program's device.
  {
    IPOIObject* raw = nullptr;
    const Degrees at = enginetest::Moved(place, kUserPointEast, kUserPointNorth);
    ASSERT_EQ(engine_->POICreateUser(enginetest::NewLocation(at).get(), &raw), S_OK);
    ASSERT_NE(raw, nullptr);
    const Held<IPOIObject> point(raw);
    ASSERT_EQ(raw->SetName(com::NewBstr(platform::Utf8ToUtf16(kUserPointName))), S_OK);
    ASSERT_EQ(raw->SetWebAddress(com::NewBstr(platform::Utf8ToUtf16(kUserPointWeb))), S_OK);
    IPOIObject* added = raw;
    raw->AddRef();
    VARIANT_BOOL stored = VARIANT_FALSE;
    ASSERT_EQ(engine_->POIAdd(&added, &stored), S_OK);
    const Held<IPOIObject> held(added);
    ASSERT_EQ(stored, VARIANT_TRUE);
  }
  fs::copy_file(fs::path(root_) / "Storage Card" / "Maps" / "user.pdb", device_ / "Storage Card" / "Maps" / "user.pdb");
  // The rows the engine gives there, down to the user point's.
  const std::vector<NearbyPoint> nearby = NearbyAt(place);
  const auto withWeb = std::find_if(nearby.begin(), nearby.end(), [](const NearbyPoint& p) { return !p.web.empty(); });
  ASSERT_NE(withWeb, nearby.end());
  ASSERT_EQ(withWeb->name, kUserPointName);
  ASSERT_EQ(withWeb->web, kUserPointWeb);
  const std::size_t chosen = static_cast<std::size_t>(withWeb - nearby.begin());
  ASSERT_LT(chosen, kRowsCompared);
  ASSERT_GE(nearby.size(), kRowsCompared);
  // The third place: another address some way off where key 1 says
  // something else again.
  Degrees last;
  std::string whereAtLast;
  for (const Degrees& address : enginetest::DemoAddresses()) {
    const double metres = enginetest::Metres(end, address);
    if (metres < 100.0 || metres > 400.0 || enginetest::Metres(place, address) < 100.0) continue;
    const std::string where = WhereAmIAnyWayAt(AsReceived(address));
    if (where.empty() || where == whereAtEnd || where == whereAtPlace) continue;
    last = AsReceived(address);
    whereAtLast = where;
    break;
  }
  ASSERT_FALSE(whereAtLast.empty());

  const std::vector<enginetest::TraceFix> fixes =
      StandAndWalk({{place, kStandAtPlace}, {end, kStandAtStart}, {last, kStandAtLast}});
  std::ofstream(device_ / "trip.trc", std::ios::binary) << enginetest::NmeaTrace(fixes);
  // The desktop's opener, a stand-in first on the program's PATH: it writes
  // its argument count and arguments, a line each, into a file.
  const fs::path openerFolder = base_ / "opener";
  const fs::path opened = base_ / "opened.txt";
  fs::create_directories(openerFolder);
  std::ofstream(openerFolder / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >'" << opened.string() << "'\n";
  fs::permissions(openerFolder / "xdg-open", fs::perms::owner_all);
  ASSERT_NO_FATAL_FAILURE(StartProgram("places", openerFolder));
  StartUp();
  ASSERT_FALSE(HasFailure());
  // Key 1 at the place.
  const auto here = PressAndHear("1", T8(kYouAreAtText).substr(0, 10));
  ASSERT_TRUE(here.has_value()) << Heard();
  EXPECT_EQ(Spoken()[*here].text, whereAtPlace);

  // Long 8: the title and the first row; each row said as the engine lists
  // the points there.
  std::size_t mark = Spoken().size();
  ASSERT_TRUE(PressAndHear("M-8", T8(kNearbyTitleText)).has_value()) << Heard();
  // A row as the reader says it, its mark first ("+" for a row that acts).
  const auto nextRow = [&](std::size_t from) {
    std::optional<std::size_t> at;
    for (std::size_t i = from; i < Spoken().size() && !at; ++i)
      if (Spoken()[i].text.rfind("+ ", 0) == 0) at = i;
    return at;
  };
  std::vector<std::string> heardRows;
  {
    std::optional<std::size_t> first;
    ASSERT_TRUE(AdvanceUntil([&] { return (first = nextRow(mark)).has_value(); }, 50)) << Heard();
    heardRows.push_back(Spoken()[*first].text);
  }
  // Down over the first rows, then Up back to the user point's.
  const auto move = [&](const char* key, std::size_t to) {
    const std::size_t before = Spoken().size();
    std::optional<std::size_t> row;
    if (!tmux_->Keys({key}) || !AdvanceUntil([&] { return (row = nextRow(before)).has_value(); }, 20)) {
      ADD_FAILURE() << key << " to row " << to << ": " << nearby[to].row << "\n" << Heard();
      return false;
    }
    heardRows.push_back(Spoken()[*row].text);
    return true;
  };
  for (std::size_t i = 1; i < kRowsCompared; ++i) ASSERT_TRUE(move("Down", i));
  for (std::size_t i = kRowsCompared - 1; i-- > chosen;) ASSERT_TRUE(move("Up", i));
  std::vector<std::string> wantedRows;
  for (std::size_t i = 0; i < kRowsCompared; ++i) wantedRows.push_back("+ " + nearby[i].row);
  for (std::size_t i = kRowsCompared - 1; i-- > chosen;) wantedRows.push_back("+ " + nearby[i].row);
  EXPECT_EQ(heardRows, wantedRows);

  // Enter: the point's details, its title and name; Down to its web
  // address, Enter: the web address menu; its "Open web address", the
  // question with the target, Yes: the opener gets the address, "http://"
  // put before it.
  const std::string target = std::string("http://") + kUserPointWeb;
  ASSERT_TRUE(PressAndHear("Enter", T8(kPointTitleText)).has_value()) << Heard();
  const std::string nameRow = U8(catalog_.Format(kPointNameText, {platform::Utf8ToUtf16(kUserPointName)}));
  ASSERT_TRUE(AdvanceUntil([&] { return Find(nameRow, mark).has_value(); }, 50)) << Heard();
  const std::string webRow = U8(catalog_.Format(kPointWebText, {platform::Utf8ToUtf16(kUserPointWeb)}));
  {
    bool onIt = false;
    for (int row = 0; row < 20 && !onIt; ++row) {
      const std::size_t before = Spoken().size();
      ASSERT_TRUE(tmux_->Keys({"Down"}));
      ASSERT_TRUE(AdvanceUntil([&] { return Spoken().size() > before; }, 20)) << Heard();
      onIt = Find(webRow, before).has_value();
    }
    ASSERT_TRUE(onIt) << webRow << "\n" << Heard();
  }
  ASSERT_TRUE(PressAndHear("Enter", T8(kEditText)).has_value()) << Heard();
  {
    bool onIt = false;
    for (int row = 0; row < 5 && !onIt; ++row) {
      const std::size_t before = Spoken().size();
      ASSERT_TRUE(tmux_->Keys({"Down"}));
      onIt = AdvanceUntil([&] { return Find(T8(kOpenWebText), before).has_value(); }, 20);
    }
    ASSERT_TRUE(onIt) << Heard();
  }
  const std::string openQuestion = U8(catalog_.Format(kOpenQuestionText, {platform::Utf8ToUtf16(target)}));
  ASSERT_TRUE(PressAndHear("Enter", openQuestion).has_value()) << Heard();
  ASSERT_FALSE(fs::exists(opened));
  ASSERT_TRUE(tmux_->Keys({"Enter"}));
  EXPECT_TRUE(AdvanceUntil([&] { return fs::exists(opened) && !ReadAll(opened).empty(); }, 50)) << Heard();
  EXPECT_EQ(ReadAll(opened), "1\n" + target + "\n");

  // '#': the main screen again.
  ASSERT_TRUE(PressAndHear("#", T8(kMainScreenTitleText)).has_value()) << Heard();

  // Recording, begun once the receiver stands at the trip's start: the
  // Functions key's tenth item, then "Trace recording", a name typed; the
  // receiver walks on to the third place; the same item stops it.
  ASSERT_TRUE(WaitUntilAt(whereAtEnd)) << Heard();
  const std::string recording = T8(kRecordingText);
  ASSERT_TRUE(PressAndHear("[", "Route functions").has_value()) << Heard();
  ASSERT_TRUE(PressAndHear("0", T8(kTraceFilesItemText)).has_value()) << Heard();
  ASSERT_TRUE(PressAndHear("2", T8(kTraceNameText)).has_value()) << Heard();
  ASSERT_TRUE(tmux_->Type(kTraceName));
  ASSERT_TRUE(Advance(100));
  ASSERT_TRUE(PressAndHear("Enter", recording + T8(kOnText)).has_value()) << Heard();
  ASSERT_TRUE(WaitUntilAt(whereAtLast)) << Heard();
  ASSERT_TRUE(PressAndHear("[", "Route functions").has_value()) << Heard();
  ASSERT_TRUE(PressAndHear("0", T8(kTraceFilesItemText)).has_value()) << Heard();
  ASSERT_TRUE(PressAndHear("2", recording + T8(kOffText)).has_value()) << Heard();
  ASSERT_TRUE(fs::exists(device_ / "Storage Card" / "Maps" / kTraceFile)) << Heard();

  // The trace files: the recording among the rows; Enter on it, its menu's
  // Replay, the question, Yes.
  mark = Spoken().size();
  ASSERT_TRUE(PressAndHear("[", "Route functions").has_value()) << Heard();
  ASSERT_TRUE(PressAndHear("0", T8(kTraceFilesItemText)).has_value()) << Heard();
  mark = Spoken().size();
  ASSERT_TRUE(PressAndHear("1", T8(kTraceFilesTitleText)).has_value()) << Heard();
  {
    // Down from the focused row until the reader says the recording's.
    bool onIt = AdvanceUntil([&] { return Find(kTraceName, mark).has_value(); }, 20);
    for (int row = 0; row < 20 && !onIt; ++row) {
      const std::size_t before = Spoken().size();
      ASSERT_TRUE(tmux_->Keys({"Down"}));
      onIt = AdvanceUntil([&] { return Find(kTraceName, before).has_value(); }, 20);
    }
    ASSERT_TRUE(onIt) << Heard();
  }
  ASSERT_TRUE(PressAndHear("Enter", "Replay").has_value()) << Heard();
  const std::string question = U8(catalog_.Format(kReplayQuestionText, {platform::Utf8ToUtf16(kTraceName)}));
  ASSERT_TRUE(PressAndHear("Enter", question).has_value()) << Heard();
  ASSERT_TRUE(PressAndHear("Enter", T8(kReplayRunningText)).has_value()) << Heard();
  // The replay's first fixes: the receiver back at the trip's start (the
  // receiver's own trace would begin at the first place); then it walks to
  // the third place again.
  ASSERT_TRUE(Advance(3000));
  const auto replayed = PressAndHear("1", T8(kYouAreAtText).substr(0, 10));
  ASSERT_TRUE(replayed.has_value()) << Heard();
  EXPECT_EQ(Spoken()[*replayed].text, whereAtEnd);
  EXPECT_TRUE(WaitUntilAt(whereAtLast)) << Heard();

  // The recording menu's "Stop replay": the serial receiver again.
  ASSERT_TRUE(PressAndHear("[", "Route functions").has_value()) << Heard();
  ASSERT_TRUE(PressAndHear("0", T8(kTraceFilesItemText)).has_value()) << Heard();
  ASSERT_TRUE(PressAndHear("4", T8(kReplayStoppedText)).has_value()) << Heard();

  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  if (const char* show = std::getenv("TIRVANE_PLACES_SHOW")) {
    std::ofstream out(show);
    out << "Places and traces as the screen reader said them (the program clock's milliseconds):\n";
    for (const Said& line : Spoken()) {
      const std::string ticks = std::to_string(line.ticks);
      out << std::string(8 - std::min<std::size_t>(8, ticks.size()), ' ') << ticks << "  " << line.text << "\n";
    }
  }
}

// The settings by keys, in one run of the program with the receiver
// standing at the trip's start in imperial units: the configuration menu
// read entry by entry, the receiver settings switched to metric and the
// clock face and saved, after which keys 1, 4 and 8 say metres (the nearest
// intersection as far as the extract's junction of its streets); Back in a
// settings dialog stores nothing; the history kept to three announcements
// while the receiver walks on; command words from the desktop through
// Brisolet; About with the product's name and the engine's version.
TEST_F(WholeTrip, SettingsAndVoiceCommands) {
  ASSERT_TRUE(Tmux::Installed()) << "the trip needs tmux (scripts/setup.sh installs it)";
  ASSERT_TRUE(TheExtract().error.empty()) << TheExtract().error;
  ASSERT_NO_FATAL_FAILURE(LayDevice(Imperial));
  for (const char* file : {"Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb"})
    fs::copy_file(fs::path(DEMO_MAP_DIR) / file, device_ / "Storage Card" / "Maps" / file);
  ASSERT_NO_FATAL_FAILURE(StartEngine(false, {}, true));
  std::string engineVersion;
  {
    BSTR version = nullptr;
    ASSERT_EQ(engine_->SystemGetVersion(&version), S_OK);
    engineVersion = U8(std::u16string(com::BstrView(version)));
    SysFreeString(version);
  }
  ASSERT_FALSE(engineVersion.empty());

  // Standing at an address whose nearest junction in the extract is far
  // enough for a distance to be said (nearer than the arrival distance it
  // is "here"); then a walk to an address some way off and on to another,
  // for announcements to fill the history.
  Degrees place;
  for (const Degrees& address : enginetest::DemoAddresses()) {
    double nearest = -1;
    for (const auto& [node, junction] : TheExtract().junctions) {
      const double metres = enginetest::Metres(address, enginetest::ToDegrees(junction.point));
      if (nearest < 0 || metres < nearest) nearest = metres;
    }
    if (nearest > 40.0 && nearest < 100.0) {
      place = AsReceived(address);
      break;
    }
  }
  ASSERT_NE(place.latitude, 0.0);
  std::vector<Degrees> further;
  for (const Degrees& address : enginetest::DemoAddresses()) {
    const Degrees from = further.empty() ? place : further.back();
    const double metres = enginetest::Metres(from, address);
    if (metres > 200.0 && metres < 400.0 && enginetest::Metres(place, address) > 200.0) further.push_back(AsReceived(address));
    if (further.size() == 2) break;
  }
  ASSERT_EQ(further.size(), 2u);
  std::ofstream(device_ / "trip.trc", std::ios::binary) << enginetest::NmeaTrace(StandAndWalk(
      {{place, kSettingsStand}, {further[0], kSettingsStandBetween}, {further[1], kSettingsStandLast}}));
  const fs::path registry = device_ / "registry.txt";
  ASSERT_NO_FATAL_FAILURE(StartProgram("settings"));
  const long engineStart = StartUp();
  ASSERT_FALSE(HasFailure());

  // 1, 4 and 8: their sentences (key 1 says where, then the motion with the
  // altitude); each with a distance in the units asked for.
  const std::string motion = T8(kMotionText).substr(0, T8(kMotionText).find("%s"));
  const std::string intersection = T8(kIntersectionText).substr(4, T8(kIntersectionText).find("%s", 4) - 4);
  const std::string nearestPoi = T8(kNearestPoiText).substr(0, T8(kNearestPoiText).find("%s"));
  const auto askDistances = [&](bool metric) {
    std::vector<std::string> said;
    for (const auto& [key, words] : std::vector<std::pair<std::string, std::string>>{
             {"1", motion}, {"4", intersection}, {"8", nearestPoi}}) {
      const auto at = PressAndHear(key, words);
      if (!at.has_value()) {
        ADD_FAILURE() << key << ": " << words << "\n" << Heard();
        return said;
      }
      const std::string text = Spoken()[*at].text;
      // The nearest point may be where the receiver stands ("here").
      const auto distance = FirstDistance(text);
      EXPECT_TRUE(distance.has_value() ? distance->metric == metric : key == "8") << key << ": " << text;
      EXPECT_FALSE(NamesOtherUnits(text, metric)) << key << ": " << text;
      said.push_back(text);
    }
    return said;
  };
  // The intersection's streets ("A and B") and its distance, against the
  // extract's nearest junction where those streets meet.
  const auto checkIntersection = [&](const std::string& sentence) {
    const std::size_t from = sentence.find(intersection);
    ASSERT_NE(from, std::string::npos) << sentence;
    const std::string rest = sentence.substr(from + intersection.size());
    const std::string streets = rest.substr(0, rest.rfind(", ", rest.find_first_of("0123456789")));
    std::vector<std::string> names;
    for (std::size_t at = 0;;) {
      const std::size_t and_ = streets.find(" and ", at);
      names.push_back(streets.substr(at, and_ == std::string::npos ? std::string::npos : and_ - at));
      if (and_ == std::string::npos) break;
      at = and_ + 5;
    }
    const double junction = MetresToJunctionOf(place, names, 300.0);
    ASSERT_GE(junction, 0.0) << "no junction of " << streets << " in the extract near the place";
    const auto spoken = FirstDistance(rest);
    ASSERT_TRUE(spoken.has_value()) << sentence;
    EXPECT_NEAR(spoken->metres, junction, kJunctionMetresTolerance) << sentence;
  };
  std::vector<std::string> before = askDistances(false);
  ASSERT_EQ(before.size(), 3u);
  ASSERT_NO_FATAL_FAILURE(checkIntersection(before[1]));

  // Menu, "Config settings": the entries read one by one going down.
  std::size_t mark = Spoken().size();
  ASSERT_TRUE(PressAndHear("]", "Config settings").has_value()) << Heard();
  ASSERT_TRUE(PressAndHear("1", T8(kConfigEntryTexts[0])).has_value()) << Heard();
  for (std::size_t i = 1; i < std::size(kConfigEntryTexts); ++i)
    ASSERT_TRUE(PressAndHear("Down", T8(kConfigEntryTexts[i])).has_value()) << i << "\n" << Heard();

  // Leaving a settings dialog by its right soft key (Cancel) after a change
  // stores nothing: the registry file is as it was, byte for byte.
  struct Left {
    const char* entry;
    DWORD caption;
    std::vector<std::string> keys;
    const char* leave;
  };
  for (const Left& left : std::vector<Left>{{"2", kGpsSettingsCaptionText, {"Right", "Down", "Right"}, "]"},
                                            {"4", kPreferencesCaptionText, {"Down", "Down", "BSpace", "7"}, "]"}}) {
    SCOPED_TRACE(left.entry);
    const std::string kept = ReadAll(registry);
    ASSERT_FALSE(kept.empty());
    ASSERT_TRUE(PressAndHear(left.entry, T8(left.caption)).has_value()) << Heard();
    for (const std::string& key : left.keys) {
      ASSERT_TRUE(tmux_->Keys({key}));
      ASSERT_TRUE(Advance(200));
    }
    mark = Spoken().size();
    ASSERT_TRUE(tmux_->Keys({left.leave}));
    ASSERT_TRUE(AdvanceUntil([&] { return tmux_->Capture().find(T8(kConfigEntryTexts[0])) != std::string::npos; }, 50))
        << Heard();
    ASSERT_TRUE(Advance(1000));
    EXPECT_EQ(ReadAll(registry), kept);
  }

  // The receiver settings: Right on the heading until the clock face, Down,
  // Right on the units until metric; Save.
  const auto spinTo = [&](const std::string& row) {
    std::string current;
    std::set<std::string> seen;
    ASSERT_TRUE(AdvanceUntil([&] { return !(current = SpinRow()).empty(); }, 50)) << Heard();
    while (current != row) {
      ASSERT_TRUE(seen.insert(current).second) << "no row " << row << "\n" << Heard();
      ASSERT_TRUE(tmux_->Keys({"Right"}));
      const std::string was = current;
      ASSERT_TRUE(AdvanceUntil([&] { return (current = SpinRow()) != was; }, 50)) << Heard();
    }
  };
  ASSERT_TRUE(PressAndHear("2", T8(kGpsSettingsCaptionText)).has_value()) << Heard();
  ASSERT_NO_FATAL_FAILURE(spinTo(T8(kClockFaceText)));
  ASSERT_TRUE(tmux_->Keys({"Down"}));
  ASSERT_TRUE(Advance(200));
  ASSERT_NO_FATAL_FAILURE(spinTo(T8(kMetricText)));
  ASSERT_TRUE(tmux_->Keys({"["}));
  ASSERT_TRUE(AdvanceUntil([&] { return tmux_->Capture().find(T8(kConfigEntryTexts[0])) != std::string::npos; }, 50))
      << Heard();

  // Preferences: the history's size (its third field) typed over; Save.
  ASSERT_TRUE(PressAndHear("4", T8(kPreferencesCaptionText)).has_value()) << Heard();
  for (const char* key : {"Down", "Down", "End", "BSpace", "BSpace", "BSpace"}) {
    ASSERT_TRUE(tmux_->Keys({key}));
    ASSERT_TRUE(Advance(200));
  }
  ASSERT_TRUE(tmux_->Type(std::to_string(kHistoryKept)));
  ASSERT_TRUE(Advance(200));
  ASSERT_TRUE(tmux_->Keys({"["}));
  ASSERT_TRUE(AdvanceUntil([&] { return tmux_->Capture().find(T8(kConfigEntryTexts[0])) != std::string::npos; }, 50))
      << Heard();
  // Escape leaves the menu: the main screen again.
  ASSERT_TRUE(tmux_->Keys({"Escape"}));
  ASSERT_TRUE(AdvanceUntil([&] { return tmux_->Capture().find(T8(kMainScreenTitleText)) != std::string::npos; }, 50))
      << Heard();

  // Metres now, as far as before.
  const std::vector<std::string> after = askDistances(true);
  ASSERT_EQ(after.size(), 3u);
  ASSERT_NO_FATAL_FAILURE(checkIntersection(after[1]));

  // The walk on: the history screen (long 9) keeps the newest three.
  const long walked = engineStart + 1000L * (kSettingsStand + kSettingsStandBetween + 600);
  while (Tick() < walked) ASSERT_TRUE(Advance(1000)) << Heard();
  mark = Spoken().size();
  ASSERT_TRUE(PressAndHear("M-9", T8(kHistoryTitleText)).has_value()) << Heard();
  ASSERT_TRUE(Advance(1000));
  {
    // The rows under the window's title line and the screen's heading, down
    // to the empty lines above the soft keys.
    std::istringstream in(tmux_->Capture());
    std::string line;
    std::getline(in, line);
    std::getline(in, line);
    EXPECT_NE(line.find(T8(kHistoryTitleText)), std::string::npos) << line;
    std::size_t rows = 0;
    while (std::getline(in, line) && !line.empty()) ++rows;
    EXPECT_EQ(rows, static_cast<std::size_t>(kHistoryKept)) << tmux_->Capture();
  }
  ASSERT_TRUE(PressAndHear("#", T8(kMainScreenTitleText)).has_value()) << Heard();

  // Words from the desktop through Brisolet.
  const auto forward = [&](const std::string& word) {
    int status = 0;
    const std::string out =
        RunProgram({"env", "XDG_RUNTIME_DIR=" + runtime_.string(), BRISOLET_PATH, word}, &status);
    EXPECT_EQ(status, 0) << word;
    EXPECT_EQ(out, "") << word;
  };
  struct Word {
    const char* word;
    std::vector<std::string> said;  // one of these
  };
  for (const Word& word : std::vector<Word>{{"1", {motion}},
                                            {"4", {intersection}},
                                            {"88", {T8(kNearbyTitleText)}},
                                            {"##", {T8(kLookaroundOnText), T8(kLookaroundOffText)}},
                                            {"9", {}},
                                            {"#", {}}}) {
    SCOPED_TRACE(word.word);
    mark = Spoken().size();
    forward(word.word);
    EXPECT_TRUE(AdvanceUntil(
        [&] {
          for (const std::string& one : word.said)
            if (Find(one, mark).has_value()) return true;
          return word.said.empty() && Spoken().size() > mark;
        },
        100))
        << Heard();
  }

  // About: its caption said; the product's name and the engine's version
  // on the screen (the reader reads the focused notice, not the lines
  // above it).
  mark = Spoken().size();
  ASSERT_TRUE(PressAndHear("]", "Config settings").has_value()) << Heard();
  ASSERT_TRUE(PressAndHear("8", T8(kAboutCaptionText)).has_value()) << Heard();
  ASSERT_TRUE(Advance(500));
  const std::string about = tmux_->Capture();
  EXPECT_NE(about.find("(" + engineVersion + ")"), std::string::npos) << about;
  EXPECT_NE(about.find(T8(kProductNameText)), std::string::npos) << about;
  ASSERT_TRUE(tmux_->Keys({"Enter"}));
  ASSERT_TRUE(AdvanceUntil([&] { return tmux_->Capture().find(T8(kAboutCaptionText)) == std::string::npos; }, 50))
      << Heard();

  ASSERT_NO_FATAL_FAILURE(ExitProgram());
  if (const char* show = std::getenv("TIRVANE_SETTINGS_SHOW")) {
    std::ofstream out(show);
    out << "Settings and voice commands as the screen reader said them (the program clock's milliseconds):\n";
    for (const Said& line : Spoken()) {
      const std::string ticks = std::to_string(line.ticks);
      out << std::string(8 - std::min<std::size_t>(8, ticks.size()), ' ') << ticks << "  " << line.text << "\n";
    }
  }
}

}  // namespace
