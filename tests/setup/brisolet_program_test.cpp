// Brisolet against the running program: Tirvane2 in a tmux session on the
// virtual clock, on a device root holding the demo map, its receiver
// standing at an address of the extract. Each command word is forwarded by
// the real Brisolet, as a voice-command shortcut starts it; what the program
// then does is read from the screen reader's transcript, from tmux's capture
// of the pane and, for bringing the program forward, from its debug output.
// The expectations are the words' meanings: "11" shows the where-am-I
// screen, "1" tells where the user is, "up" takes a virtual step, and so on.
// Where an answer speaks of the map (a virtual step's streets, the
// destination's distance and direction, the route's next turn), it is
// compared with the extract the demo map is made of, read on its own with
// libosmium.
//
// Nothing is timed by the wall clock: every wait polls for what must come,
// with a generous bound against a hang that is never asserted as a time; the
// program's time moves only by the test's advances.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "engine/core/SettingsFiles.h"
#include "platform/com/runtime.h"
#include "platform/os/clock_control.h"
#include "platform/os/device.h"
#include "platform/os/text.h"
#include "tests/app/shell/program_in_tmux.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/engine/support/nmea_trace.h"
#include "tests/mapengine/object/extract_junctions.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string kBrisoletPath = BRISOLET_PATH;

// Where the receiver stands: the node of Sattelplatz 8, Neubrandenburg.
constexpr double kStandLatitude = 53.569997;
constexpr double kStandLongitude = 13.261826;
// Fixes of the standing receiver (one a second): more than the test's
// clock ever moves.
constexpr int kStandingFixes = 3600;
constexpr long kSplashMs = 5000;
// A virtual step's spoken distance (to ten feet) against the extract's
// junction, whose node may lie a few metres from the map's.
constexpr double kStepMetresTolerance = 10.0;
// What a virtual step's sentence says before its heading.
constexpr char kHeadingWords[] = ", heading ";
// The destination's spoken distance (to a hundredth of a mile) against the
// great circle to its address node, the wizard's place being near it.
constexpr double kDestinationMetresTolerance = 40.0;

// Catalogue texts.
constexpr DWORD kMainScreenTitleText = 179;
constexpr DWORD kWhereAmITitleText = 202;
constexpr DWORD kNearbyTitleText = 386;
constexpr DWORD kIntersectionTitleText = 192;
constexpr DWORD kWaypointListTitleText = 177;
constexpr DWORD kHistoryTitleText = 166;
constexpr DWORD kYouAreAtText = 78;  // "You are at %s."
constexpr DWORD kPositionUnknownText = 79;
constexpr DWORD kNearestPoiText = 80;  // "Nearest point of interest: %s, %s."
constexpr DWORD kNoPoiText = 81;
constexpr DWORD kNoIntersectionText = 83;
constexpr DWORD kIntersectionText = 349;  // "%s intersection: %s, %s."
constexpr DWORD kNoActiveRouteText = 86;
constexpr DWORD kNoFurtherTurnText = 89;
constexpr DWORD kFixQualityFirstText = 90;  // 90..96, one for each fix quality
constexpr DWORD kFixQualityLastText = 96;
constexpr DWORD kNoDestinationText = 320;
constexpr DWORD kNothingToRepeatText = 356;
constexpr DWORD kLookaroundOffText = 342;
constexpr DWORD kLookaroundOnText = 343;
// The engine's event as its English library words it.
constexpr char kConnectedText[] = "Connected to the receiver";
constexpr DWORD kVovModeText = 351;
constexpr DWORD kVirtualModeText = 352;
constexpr DWORD kVirtualModeMessageText = 353;
constexpr DWORD kReconnectingText = 357;
constexpr DWORD kSetAsDestinationText = 7;    // first item of the address menus
constexpr DWORD kUserPointsText = 371;        // first item of the favorites menu
constexpr DWORD kAddressEntryBeginsText = 583;
constexpr DWORD kCityNameText = 257;
constexpr DWORD kStreetNameText = 277;
constexpr DWORD kHouseNumberText = 253;
constexpr DWORD kWalkingRouteToText = 62;
// The engine's sentence as it starts following a route.
constexpr char kFollowingWords[] = "Following the route to waypoint";
constexpr DWORD kDestinationText = 183;      // "Destination %s, %s"
constexpr DWORD kPercentCompleteText = 84;   // "%d percent of the route completed."
constexpr DWORD kRouteTypeText = 348;       // "This is a %s route."
constexpr DWORD kWalkingText = 346;
// The engine's words before the route's length and after what is left of it.
constexpr char kTotalRouteWords[] = "Total route distance";
constexpr char kRouteLeftWords[] = "to the end of the route";
constexpr DWORD kNextTurnText = 88;          // "Next turn at %s: %s, %s, estimated arrival %s."
constexpr DWORD kRecalculatingText = 308;    // "Recalculating the %s route. Please wait."
// Where the route words' destination is: an address node of the extract
// some 370 m south of the receiver, the walking route to it turning on the
// way.
const std::string kDestinationStreet = "Sperlingstraße";
const std::string kDestinationNumber = "17";
constexpr double kDestinationLatitude = 53.566674;
constexpr double kDestinationLongitude = 13.2620445;

using program_test::Unescaped;

// ---- the extract, read on its own with libosmium, and the spoken words the
// program's answers are compared with ----

constexpr double kPi = 3.14159265358979;
constexpr double kEarthRadiusMetres = 6371008.8;
constexpr double kMetresPerFoot = 0.3048;
constexpr double kMetresPerMile = 1609.344;
// The name the map speaks for a street way without a name.
constexpr char kUnnamedRoad[] = "Unnamed road";

struct LatLon {
  double latitude = 0.0;
  double longitude = 0.0;
};

LatLon PointDegrees(TiPoint point) {
  const DegreePoint d = MapUnitsToDegrees(point.x, point.y);
  return {d.latitude, d.longitude};
}

// Great-circle distance in metres and initial bearing in degrees (0..360).
double GreatCircleMetres(LatLon a, LatLon b) {
  const double f1 = a.latitude * kPi / 180, f2 = b.latitude * kPi / 180;
  const double df = f2 - f1, dl = (b.longitude - a.longitude) * kPi / 180;
  const double h = std::sin(df / 2) * std::sin(df / 2) + std::cos(f1) * std::cos(f2) * std::sin(dl / 2) * std::sin(dl / 2);
  return 2 * kEarthRadiusMetres * std::asin(std::sqrt(h));
}
double BearingDegrees(LatLon a, LatLon b) {
  const double f1 = a.latitude * kPi / 180, f2 = b.latitude * kPi / 180;
  const double dl = (b.longitude - a.longitude) * kPi / 180;
  const double y = std::sin(dl) * std::cos(f2);
  const double x = std::cos(f1) * std::sin(f2) - std::sin(f1) * std::cos(f2) * std::cos(dl);
  return std::fmod(std::atan2(y, x) * 180 / kPi + 360, 360);
}
// Degrees from `from` to `to` turning clockwise (0..360).
double Clockwise(double from, double to) { return std::fmod(to - from + 720, 360); }
double AngleBetween(double a, double b) {
  const double d = Clockwise(a, b);
  return d > 180 ? 360 - d : d;
}

// The direction a compass word names; -1 for a word that is none.
double CompassDegrees(const std::string& word) {
  static const char* const kNames[] = {"north", "northeast", "east", "southeast",
                                       "south", "southwest", "west", "northwest"};
  for (int i = 0; i < 8; ++i)
    if (word == kNames[i]) return 45.0 * i;
  return -1;
}

// A distance as the program says it ("236 feet", "0.23 miles") in metres;
// -1 when `text` holds none.
double SpokenMetres(const std::string& text) {
  for (const auto& [unit, metres] : {std::pair<const char*, double>{" feet", kMetresPerFoot}, {" miles", kMetresPerMile}}) {
    const std::size_t at = text.find(unit);
    if (at == std::string::npos) continue;
    std::size_t from = at;
    while (from > 0 && (std::isdigit(static_cast<unsigned char>(text[from - 1])) || text[from - 1] == '.')) --from;
    if (from == at) continue;
    return std::stod(text.substr(from, at - from)) * metres;
  }
  return -1;
}

// The parts of a sentence separated by ", ".
std::vector<std::string> Parts(const std::string& sentence) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at = sentence.find(", "); at != std::string::npos; at = sentence.find(", ", from)) {
    parts.push_back(sentence.substr(from, at - from));
    from = at + 2;
  }
  parts.push_back(sentence.substr(from));
  return parts;
}

const ExtractJunctions& TheExtract() {
  static const ExtractJunctions extract = ReadExtractJunctions(DEMO_OSM_PATH);
  return extract;
}

// Whether a street way of the extract spoken as `name` passes the junction.
bool MeetsAt(const OsmJunction& junction, const std::string& name) {
  for (const OsmStreetRun& run : TheExtract().runs) {
    if (name == kUnnamedRoad ? !run.Label().empty() : run.Label() != name) continue;
    for (std::int64_t node : run.nodes)
      if (node == junction.node) return true;
  }
  return false;
}

// The directions (degrees) in which street ways spoken as `name` leave the
// junction: towards the run's node before it and the one after it.
std::vector<double> LeavingDirections(const OsmJunction& junction, const std::string& name) {
  std::vector<double> directions;
  const LatLon at = PointDegrees(junction.point);
  for (const OsmStreetRun& run : TheExtract().runs) {
    if (name == kUnnamedRoad ? !run.Label().empty() : run.Label() != name) continue;
    for (std::size_t i = 0; i < run.nodes.size(); ++i) {
      if (run.nodes[i] != junction.node) continue;
      if (i > 0) directions.push_back(BearingDegrees(at, PointDegrees(run.points[i - 1])));
      if (i + 1 < run.nodes.size()) directions.push_back(BearingDegrees(at, PointDegrees(run.points[i + 1])));
    }
  }
  return directions;
}

// The junctions of the extract within `metres` of `at` where ways spoken as
// each of `names` meet.
std::vector<const OsmJunction*> JunctionsOf(LatLon at, double metres, const std::vector<std::string>& names) {
  std::vector<const OsmJunction*> found;
  for (const auto& [node, junction] : TheExtract().junctions) {
    if (GreatCircleMetres(at, PointDegrees(junction.point)) > metres) continue;
    bool all = true;
    for (const std::string& name : names) all = all && MeetsAt(junction, name);
    if (all) found.push_back(&junction);
  }
  return found;
}

class BrisoletProgram : public ::testing::Test, public program_test::ProgramInTmux {
 protected:
  BrisoletProgram() : ProgramInTmux("run") {}

  void SetUp() override {
    if (!program_test::Tmux::Installed()) GTEST_SKIP() << "tmux is not installed";
    MakeFolders(folder_.path());
    ASSERT_NO_FATAL_FAILURE(LayDevice());
  }
  void TearDown() override {
    tmux_.reset();
    platform::SetDeviceRoot("");
  }

  // The reader installed with CorePath naming it, the engine's servers
  // registered, the demo maps on the card, the engine's English library,
  // and the engine's receiver replaying a receiver standing still.
  void LayDevice() {
    platform::SetDeviceRoot(device_.string());
    program_test::LayProgramDevice(device_, u"\\Storage Card\\Maps\\");
    fs::create_directories(device_ / "Storage Card" / "Maps");
    for (const auto& entry : fs::directory_iterator(DEMO_MAP_DIR)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), device_ / "Storage Card" / "Maps" / entry.path().filename());
    }
    ASSERT_NO_FATAL_FAILURE(program_test::SaveSimulatedReceiver(u"\\stand.trc"));
    const std::vector<enginetest::TraceFix> standing(kStandingFixes, {kStandLatitude, kStandLongitude});
    std::ofstream(device_ / "stand.trc", std::ios::binary) << enginetest::NmeaTrace(standing);
    ASSERT_NO_FATAL_FAILURE(program_test::RegisterEngineServers());
    ASSERT_TRUE(catalog_.Load(u"\\Program Files\\Orlavoce\\Orlavoce_Locale", 0x409, TRUE));
  }

  // The program in tmux on the virtual clock, through start-up to its main
  // screen.
  void StartProgram() {
    ASSERT_NO_FATAL_FAILURE(StartInTmux("run"));
    ASSERT_TRUE(WaitForSplash()) << Heard();
    ASSERT_FALSE(Ended()) << Heard();
    ASSERT_TRUE(Advance(kSplashMs));
    ASSERT_TRUE(AdvanceUntil([&] { return SaidSince(0, T8(kMainScreenTitleText)); })) << Heard();
    ASSERT_TRUE(Advance(2000));
  }

  // Brisolet run with the word, meeting the program in its runtime folder.
  void Forward(const std::string& word) {
    const auto run =
        testing_support::RunCommand({"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime_.string(), kBrisoletPath, word}, true);
    EXPECT_EQ(run.exitStatus, 0) << "'" << word << "'";
    EXPECT_EQ(run.output, "") << "'" << word << "'";
  }

  std::string T8(DWORD number) { return platform::Utf16ToUtf8(catalog_.GetText(number)); }
  // The longest fixed piece of a text with placeholders.
  std::string Fixed(DWORD number) {
    const std::string text = T8(number);
    std::string best;
    std::size_t from = 0;
    while (from <= text.size()) {
      std::size_t at = text.find('%', from);
      if (at == std::string::npos) at = text.size();
      if (at - from > best.size()) best = text.substr(from, at - from);
      from = at + 2;
    }
    return best;
  }

  std::vector<std::string> Spoken() {
    std::vector<std::string> spoken;
    if (!fs::exists(transcript_)) return spoken;
    for (const auto& line : orlavoce_test::ReadTranscript(transcript_.string())) {
      if (line.event == "speak") spoken.push_back(Unescaped(line.text));
    }
    return spoken;
  }
  bool SaidSince(std::size_t mark, const std::string& part) {
    const std::vector<std::string> spoken = Spoken();
    for (std::size_t i = mark; i < spoken.size(); ++i)
      if (!part.empty() && spoken[i].find(part) != std::string::npos) return true;
    return false;
  }
  std::string Heard() {
    std::string heard = "heard:\n";
    for (const std::string& line : Spoken()) heard += "  " + line + "\n";
    return heard + "standard error (end):\n" + Errors().substr(Errors().size() > 3000 ? Errors().size() - 3000 : 0) +
           "screen:\n" + (tmux_ ? tmux_->Capture() : std::string());
  }
  std::string Screen() { return tmux_->Capture(); }
  // The first spoken line from `mark` on that holds `part`; empty when none.
  std::string LineSince(std::size_t mark, const std::string& part) {
    const std::vector<std::string> spoken = Spoken();
    for (std::size_t i = mark; i < spoken.size(); ++i)
      if (!part.empty() && spoken[i].find(part) != std::string::npos) return spoken[i];
    return {};
  }

  // A step of the address wizard: types the beginning, Next, then Right
  // until the list's row is `row`, then Next. When the beginning names one
  // row only, the wizard takes it and goes on to the step that says `next`.
  void EnterAndChoose(const std::string& typed, const std::string& row, const std::string& next) {
    const std::size_t mark = Spoken().size();
    ASSERT_TRUE(tmux_->Type(typed));
    ASSERT_TRUE(Advance(100));
    ASSERT_TRUE(tmux_->Keys({"["}));
    std::string current;
    bool taken = false;
    ASSERT_TRUE(AdvanceUntil([&] { return !(current = SpinRow()).empty() || (taken = SaidSince(mark, next)); }, 100))
        << Heard();
    if (taken) return;
    std::set<std::string> seen;
    while (current != row) {
      ASSERT_TRUE(seen.insert(current).second) << "no row " << row << " in the list\n" << Heard();
      ASSERT_TRUE(tmux_->Keys({"Right"}));
      const std::string before = current;
      ASSERT_TRUE(AdvanceUntil([&] { return (current = SpinRow()) != before; }, 100)) << Heard();
    }
    ASSERT_TRUE(tmux_->Keys({"["}));
  }

  testing_support::TempFolder folder_{"brisolet-program"};
  shell::CStringCatalog catalog_;
};

// Each word forwarded to the running program does what its key does. The
// receiver stands at an address with no destination or route set, so the
// route words answer that there is none. Show words bring their screen,
// its title said and drawn; menu words open their menu, its first item said
// and drawn (closed again with Escape). Words that are not in the table
// change nothing: nothing said, the screen as it was.
TEST_F(BrisoletProgram, EachWordDoesItsActionInTheRunningProgram) {
  ASSERT_NO_FATAL_FAILURE(StartProgram());

  struct Step {
    const char* word;
    std::vector<std::string> said;  // one of these is said
    std::string drawn;              // and this is on the screen, when given
    const char* keysAfter;          // pressed once it is so
  };
  std::vector<std::string> fixQualities;
  for (DWORD n = kFixQualityFirstText; n <= kFixQualityLastText; ++n) fixQualities.push_back(T8(n));
  const std::vector<Step> steps = {
      {"1", {Fixed(kYouAreAtText), T8(kPositionUnknownText)}, "", nullptr},
      {"0", fixQualities, "", nullptr},
      {"8", {Fixed(kNearestPoiText), T8(kNoPoiText)}, "", nullptr},
      {"4", {Fixed(kIntersectionText), T8(kNoIntersectionText)}, "", nullptr},
      {"2", {T8(kNoDestinationText)}, "", nullptr},
      {"3", {T8(kNoActiveRouteText)}, "", nullptr},
      {"6", {T8(kNoFurtherTurnText)}, "", nullptr},
      {"33", {T8(kNoActiveRouteText)}, "", nullptr},
      {"11", {T8(kWhereAmITitleText)}, T8(kWhereAmITitleText), nullptr},
      {"88", {T8(kNearbyTitleText)}, T8(kNearbyTitleText), nullptr},
      {"44", {T8(kIntersectionTitleText)}, T8(kIntersectionTitleText), nullptr},
      {"66", {T8(kWaypointListTitleText)}, T8(kWaypointListTitleText), nullptr},
      {"99", {T8(kHistoryTitleText)}, T8(kHistoryTitleText), nullptr},
      {"22", {T8(kSetAsDestinationText)}, T8(kSetAsDestinationText), "Escape"},
      {"77", {T8(kSetAsDestinationText)}, T8(kSetAsDestinationText), "Escape"},
      {"fav", {T8(kUserPointsText)}, T8(kUserPointsText), "Escape"},
  };
  // The nearest point's name as "8" says it: the first row of the screen
  // "88" shows. The announcement history's screen as "99" shows it.
  std::string nearestPoint;
  std::string historyScreen;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    Step step = steps[i];
    SCOPED_TRACE(std::string("word ") + step.word);
    if (std::string(step.word) == "88") step.drawn = nearestPoint;
    const std::size_t mark = Spoken().size();
    Forward(step.word);
    EXPECT_TRUE(AdvanceUntil(
        [&] {
          bool said = false;
          for (const std::string& part : step.said) said = said || SaidSince(mark, part);
          return said && (step.drawn.empty() || Screen().find(step.drawn) != std::string::npos);
        },
        100))
        << Heard();
    if (std::string(step.word) == "8") {
      const std::string lead = Fixed(kNearestPoiText);
      for (const std::string& line : Spoken()) {
        if (line.rfind(lead, 0) == 0) nearestPoint = line.substr(lead.size(), line.find(',', lead.size()) - lead.size());
      }
    }
    if (std::string(step.word) == "99") historyScreen = Screen();
    if (step.keysAfter != nullptr) {
      // The key reaches the program through the terminal in its own time:
      // the clock moves on until the menu has gone.
      ASSERT_TRUE(tmux_->Keys({step.keysAfter}));
      EXPECT_TRUE(AdvanceUntil([&] { return Screen().find(step.drawn) == std::string::npos; }, 100)) << Heard();
    }
  }

  // "9" says the newest announcement again: the first row of the history
  // screen "99" showed (the row under the window's title line and the
  // screen's heading), or that
  // there is none when that screen's list was drawn empty. The engine
  // announces on its own meanwhile (a fix, its arrival at the virtual
  // location): what "9" repeats is then newer than that screen, and the
  // history shown again has it on one of its first two rows.
  {
    // The rows of a history screen, the title line and the heading skipped.
    auto rows = [](const std::string& screen) {
      std::vector<std::string> found;
      std::istringstream in(screen);
      std::string line;
      std::getline(in, line);
      std::getline(in, line);
      while (found.size() < 2 && std::getline(in, line)) found.push_back(line);
      return found;
    };
    auto rowSays = [](const std::string& row, const std::string& said) {
      return row.find("(empty)") == std::string::npos && row.size() > 4 && !said.empty() &&
             row.substr(4, said.size()) == said.substr(0, row.size() - 4);
    };
    const std::size_t mark = Spoken().size();
    Forward("9");
    EXPECT_TRUE(AdvanceUntil([&] { return Spoken().size() > mark; }, 100)) << Heard();
    const std::string repeated = Spoken().size() > mark ? Spoken()[mark] : std::string();
    const std::vector<std::string> before = rows(historyScreen);
    ASSERT_FALSE(before.empty()) << historyScreen;
    if (repeated == T8(kNothingToRepeatText)) {
      EXPECT_NE(before[0].find("(empty)"), std::string::npos) << historyScreen;
    } else if (!rowSays(before[0], repeated)) {
      const std::size_t shown = Spoken().size();
      Forward("99");
      ASSERT_TRUE(AdvanceUntil([&] { return SaidSince(shown, T8(kHistoryTitleText)); }, 100)) << Heard();
      ASSERT_TRUE(Advance(1000));
      const std::vector<std::string> after = rows(Screen());
      bool listed = false;
      for (const std::string& row : after) listed = listed || rowSays(row, repeated);
      EXPECT_TRUE(listed) << "'" << repeated << "' repeated, history before:\n" << historyScreen << "after:\n" << Screen();
    }
  }

  // With the address wizard open over the main window (the address menu's
  // first item), a show word switches no screen: the wizard stays in front,
  // nothing of the where-am-I screen is said or drawn. Escape leaves it.
  {
    std::size_t mark = Spoken().size();
    Forward("22");
    ASSERT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(kSetAsDestinationText)); }, 100)) << Heard();
    ASSERT_TRUE(tmux_->Keys({"Enter"}));
    ASSERT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(kAddressEntryBeginsText)); }, 100)) << Heard();
    ASSERT_TRUE(Advance(2000));
    const std::string wizard = Screen();
    mark = Spoken().size();
    Forward("11");
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Advance(2000));
    EXPECT_FALSE(SaidSince(mark, T8(kWhereAmITitleText))) << Heard();
    EXPECT_EQ(Screen(), wizard);
    // One Escape, and the clock moves on until the terminal has brought it:
    // a second one sent meanwhile would reach the main window later, going
    // back a screen there, whose leaving puts the look-around setting back
    // as it was when that screen was drawn, under the words that follow.
    ASSERT_TRUE(tmux_->Keys({"Escape"}));
    ASSERT_TRUE(AdvanceUntil([&] { return Screen() != wizard; })) << Heard();
    ASSERT_TRUE(Advance(2000));
  }

  // "00" connects to the receiver again.
  {
    const std::size_t mark = Spoken().size();
    Forward("00");
    EXPECT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(kReconnectingText)); }, 100)) << Heard();
    // The engine started again and its receiver answered: a word sent before
    // that would act on the engine that was stopping, whose settings the new
    // start reads back.
    EXPECT_TRUE(AdvanceUntil([&] { return SaidSince(mark, kConnectedText); }, 100)) << Heard();
  }

  // "##" turns the look-around announcements over, and over again back,
  // once the restarted engine has settled (its start reads the look-around
  // setting back while the receiver comes up).
  ASSERT_TRUE(Advance(5000));
  {
    std::size_t mark = Spoken().size();
    Forward("##");
    ASSERT_TRUE(AdvanceUntil(
        [&] { return SaidSince(mark, T8(kLookaroundOnText)) || SaidSince(mark, T8(kLookaroundOffText)); }, 100))
        << Heard();
    const bool nowOn = SaidSince(mark, T8(kLookaroundOnText));
    mark = Spoken().size();
    Forward("##");
    EXPECT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(nowOn ? kLookaroundOffText : kLookaroundOnText)); }, 100))
        << Heard();
  }

  // "#" brings the program's window forward.
  {
    const std::string front = "code 113: the program's window is in front";
    std::size_t before = 0;
    for (std::size_t at = Errors().find(front); at != std::string::npos; at = Errors().find(front, at + 1)) ++before;
    Forward("#");
    EXPECT_TRUE(AdvanceUntil(
        [&] {
          std::size_t count = 0;
          const std::string errors = Errors();
          for (std::size_t at = errors.find(front); at != std::string::npos; at = errors.find(front, at + 1)) ++count;
          return count > before;
        },
        100))
        << Heard();
  }

  // "7" goes to virtual mode (its notice answered), the four steps each say
  // where they lead, and "7" again goes back to the receiver.
  {
    std::size_t mark = Spoken().size();
    Forward("7");
    ASSERT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(kVirtualModeMessageText)); }, 100)) << Heard();
    ASSERT_TRUE(tmux_->Keys({"Enter"}));
    EXPECT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(kVirtualModeText)); }, 100)) << Heard();
    ASSERT_TRUE(Advance(2000));
    // Each step says the street it faces along, the heading, the street
    // it is at ("Sattelplatz, 190 feet ahead to the left, heading west, at
    // Unnamed road"). Both streets meet at a junction of the extract near
    // the receiver, a way of the first leaving it in the heading said; a
    // step that moves says how far from the receiver it is, as far as that
    // junction. Turning left faces counter-clockwise of the heading before,
    // turning right clockwise.
    double heading = -1;
    for (const char* word : {"up", "left", "right", "down"}) {
      SCOPED_TRACE(std::string("step ") + word);
      mark = Spoken().size();
      Forward(word);
      // The step's sentence, among what else the screen says meanwhile.
      EXPECT_TRUE(AdvanceUntil([&] { return SaidSince(mark, kHeadingWords); }, 100)) << word << "\n" << Heard();
      const std::string said = LineSince(mark, kHeadingWords);
      std::string street;
      std::string at;
      double faced = -1;
      double metres = -1;
      for (const std::string& part : Parts(said)) {
        if (street.empty()) street = part;
        if (part.rfind("heading ", 0) == 0) faced = CompassDegrees(part.substr(8));
        if (part.rfind("at ", 0) == 0) at = part.substr(3);
        if (metres < 0) metres = SpokenMetres(part);
      }
      ASSERT_GE(faced, 0) << said;
      ASSERT_FALSE(at.empty()) << said;
      const std::vector<const OsmJunction*> junctions = JunctionsOf({kStandLatitude, kStandLongitude}, 150, {street, at});
      bool leaves = false;
      bool asFar = metres < 0;
      for (const OsmJunction* junction : junctions) {
        for (double direction : LeavingDirections(*junction, street)) leaves = leaves || AngleBetween(direction, faced) <= 45;
        const double away = GreatCircleMetres({kStandLatitude, kStandLongitude}, PointDegrees(junction->point));
        asFar = asFar || std::fabs(away - metres) <= kStepMetresTolerance;
      }
      EXPECT_FALSE(junctions.empty()) << said << ": no junction of " << street << " and " << at << " near the receiver";
      EXPECT_TRUE(leaves) << said << ": no way of " << street << " leaves such a junction that way";
      EXPECT_TRUE(asFar) << said << ": no such junction as far from the receiver";
      const std::string turn = word;
      if (turn == "left" || turn == "right") {
        const double turned = turn == "left" ? Clockwise(faced, heading) : Clockwise(heading, faced);
        EXPECT_GT(turned, 0) << said;
        EXPECT_LE(turned, 180) << said;
      }
      heading = faced;
    }
    mark = Spoken().size();
    Forward("7");
    EXPECT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(kVovModeText)); }, 100)) << Heard();
    ASSERT_TRUE(Advance(2000));
  }

  // Not words of the table: nothing at all. First the program is let
  // come to rest (what the mode changes brought said), so that anything said
  // after such a line would be the line's doing.
  std::size_t said = Spoken().size();
  int quietSeconds = 0;
  for (int second = 0; second < 120 && quietSeconds < 10; ++second) {
    ASSERT_TRUE(Advance(1000));
    quietSeconds = Spoken().size() == said ? quietSeconds + 1 : 0;
    said = Spoken().size();
  }
  ASSERT_EQ(quietSeconds, 10) << Heard();
  for (const char* line : {"Up", "1 ", "", "111"}) {
    SCOPED_TRACE(std::string("line '") + line + "'");
    const std::size_t mark = Spoken().size();
    const std::string screen = Screen();
    Forward(line);
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(Advance(2000));
    EXPECT_EQ(Spoken().size(), mark) << Heard();
    EXPECT_EQ(Screen(), screen);
  }

  // The route words with a destination and a route. "22" opens the address
  // menu; its first item runs the wizard, the address typed and chosen as a
  // user does, and the walking route it offers is made.
  {
    std::size_t mark = Spoken().size();
    Forward("22");
    ASSERT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(kSetAsDestinationText)); }, 100)) << Heard();
    ASSERT_TRUE(tmux_->Keys({"Enter"}));
    ASSERT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(kCityNameText)); }, 100)) << Heard();
    ASSERT_NO_FATAL_FAILURE(EnterAndChoose("Neub", "Neubrandenburg", T8(kStreetNameText)));
    ASSERT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(kStreetNameText)); }, 100)) << Heard();
    ASSERT_NO_FATAL_FAILURE(EnterAndChoose(kDestinationStreet.substr(0, 5), kDestinationStreet, T8(kHouseNumberText)));
    ASSERT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(kHouseNumberText)); }, 100)) << Heard();
    ASSERT_TRUE(tmux_->Type(kDestinationNumber));
    ASSERT_TRUE(Advance(100));
    ASSERT_TRUE(tmux_->Keys({"["}));
    ASSERT_TRUE(AdvanceUntil([&] { return SaidSince(mark, T8(kWalkingRouteToText)); }, 100)) << Heard();
    mark = Spoken().size();
    ASSERT_TRUE(tmux_->Keys({"Enter"}));
    ASSERT_TRUE(AdvanceUntil([&] { return SaidSince(mark, kFollowingWords); }, 300)) << Heard();
    ASSERT_TRUE(Advance(3000));
  }
  const LatLon stand = {kStandLatitude, kStandLongitude};
  const LatLon destination = {kDestinationLatitude, kDestinationLongitude};
  const double straight = GreatCircleMetres(stand, destination);
  // What a route word says from the word on, once the program is quiet.
  auto answer = [&](const char* word, const std::string& until) {
    const std::size_t mark = Spoken().size();
    Forward(word);
    EXPECT_TRUE(AdvanceUntil([&] { return SaidSince(mark, until); }, 100)) << word << "\n" << Heard();
    return mark;
  };

  // "2": the destination's distance and compass direction from the
  // receiver: as far and that way from the address node as the great
  // circle has it (the wizard puts the address near its node).
  {
    const std::string lead = Fixed(kDestinationText);
    const std::string said = LineSince(answer("2", lead), lead);
    SCOPED_TRACE(said);
    EXPECT_NE(said.find(kDestinationStreet), std::string::npos);
    const std::string last = Parts(said).back();
    const double metres = SpokenMetres(last);
    EXPECT_NEAR(metres, straight, kDestinationMetresTolerance);
    const double direction = CompassDegrees(last.substr(last.rfind(' ') + 1));
    ASSERT_GE(direction, 0);
    EXPECT_LE(AngleBetween(direction, BearingDegrees(stand, destination)), 45.0);
  }

  // "3": the route's information from its start: little of it done, its
  // length along the streets no shorter than the great circle nor more
  // than twice it, what is left of it no more than all of it, a walking
  // route.
  {
    const std::size_t mark = answer("3", platform::Utf16ToUtf8(catalog_.Format(kRouteTypeText, {catalog_.GetText(kWalkingText)})));
    const std::string percent = LineSince(mark, Fixed(kPercentCompleteText));
    ASSERT_FALSE(percent.empty()) << Heard();
    EXPECT_LE(std::stoi(percent), 10) << percent;
    const double total = SpokenMetres(LineSince(mark, kTotalRouteWords));
    const double left = SpokenMetres(LineSince(mark, kRouteLeftWords));
    EXPECT_GE(total, straight - kDestinationMetresTolerance) << Heard();
    EXPECT_LE(total, 2 * straight) << Heard();
    EXPECT_GT(left, 0) << Heard();
    EXPECT_LE(left, total) << Heard();
  }

  // "6": the route's next turn, at a street of the extract: the street
  // named meets another at a junction of the extract as far from the
  // receiver as said and that way, and no farther than the route is long.
  {
    const std::string lead = T8(kNextTurnText).substr(0, T8(kNextTurnText).find('%'));
    const std::string said = LineSince(answer("6", lead), lead);
    SCOPED_TRACE(said);
    // "Next turn at waypoint 2, Traberallee: Turn to the left, 236 feet west, ..."
    const std::size_t colon = said.find(':');
    ASSERT_NE(colon, std::string::npos);
    const std::vector<std::string> named = Parts(said.substr(0, colon));
    const std::string street = named.back();
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named.front().rfind(lead + "waypoint ", 0), 0u);
    double metres = -1;
    double direction = -1;
    for (const std::string& part : Parts(said.substr(colon + 1))) {
      if (metres >= 0) continue;
      metres = SpokenMetres(part);
      if (metres >= 0) direction = CompassDegrees(part.substr(part.rfind(' ') + 1));
    }
    ASSERT_GE(metres, 0);
    ASSERT_GE(direction, 0);
    EXPECT_LT(metres, straight + kDestinationMetresTolerance);
    bool found = false;
    for (const OsmJunction* junction : JunctionsOf(stand, metres + kStepMetresTolerance, {street})) {
      const LatLon at = PointDegrees(junction->point);
      found = found || ((junction->uses > 2 || junction->names.size() > 1) &&
                        std::fabs(GreatCircleMetres(stand, at) - metres) <= kStepMetresTolerance &&
                        AngleBetween(BearingDegrees(stand, at), direction) <= 45.0);
    }
    EXPECT_TRUE(found) << "no junction of " << street << " so far that way";
  }

  // "33": the route made again, said as it is made and as the engine
  // starts following it.
  {
    const std::size_t mark = answer("33", kFollowingWords);
    EXPECT_TRUE(SaidSince(mark, Fixed(kRecalculatingText))) << Heard();
    EXPECT_NE(LineSince(mark, kFollowingWords).find(kDestinationStreet), std::string::npos) << Heard();
  }
}

}  // namespace
