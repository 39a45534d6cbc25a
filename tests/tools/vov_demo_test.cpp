// The navigation engine's demonstration as the demo script runs it: on a
// device root holding the demo maps it starts the engine through COM, replays
// the first minute of the demo walk on the engine's tick thread and prints
// the events its callback receives, naming the street of the first fix and
// the street the walk turns into. Run again on the same device root, it says
// the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

TEST(VovDemo, TheWalkIsToldThroughTheEnginesCallback) {
  const testing_support::TempFolder root("vov-demo");
  const std::filesystem::path maps = root / "Storage Card" / "Maps";
  std::filesystem::create_directories(maps);
  for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg.cdb", "Neubrandenburg.zdb",
                           "Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb"}) {
    std::filesystem::copy_file(std::filesystem::path(DEMO_MAP_DIR) / file, maps / file);
  }
  const auto run = [&] {
    return testing_support::RunCommand({VOV_DEMO_COMMAND, "--root", root.string(), "--ticks", "60", DEMO_WALK_PATH},
                                       true);
  };
  const testing_support::CommandResult said = run();
  EXPECT_EQ(said.exitStatus, 0) << said.output;
  // The device root keeps what the first run saved (the user's places, the
  // engine's state, the route files): a second run on it says the same.
  const testing_support::CommandResult again = run();
  EXPECT_EQ(again.exitStatus, 0) << again.output;
  // The first line that differs, rather than both outputs whole.
  std::istringstream first(said.output), second(again.output);
  std::string line, lineAgain;
  for (int number = 1; std::getline(first, line); ++number) {
    if (!std::getline(second, lineAgain)) lineAgain = "(the second run ends here)";
    if (line != lineAgain) {
      ADD_FAILURE() << "line " << number << " of the first run: " << line << "\nof the second: " << lineAgain;
      break;
    }
  }
  EXPECT_EQ(again.output.size(), said.output.size());
  for (const char* line : {"Start: OK", "maps loaded: 1",
                           "virtual position at the start of Neubrandenburg: 53.5576874 13.2611566 "
                           "\"Stargarder Stra",
                           "receiver: trace \\My Documents\\walk.trc opened",
                           "tick=3 type=3 connection-gained urgency=1 text=\"Connected to the receiver\"",
                           "tick=3 type=5 fix-gained urgency=1 text=\"Position found. Stargarder Stra",
                           // The look-around tells the first intersection ahead.
                           "tick=11 type=7 intersection urgency=1 text=\"On Treptower Stra",
                           "tick=26 type=21 street-change urgency=1 text=\"Treptower Stra",
                           // ... and the points of interest passed.
                           "tick=11 type=8 point-of-interest urgency=1 text=\"Bäckerei Kowalewski, Bakery, ",
                           "after 60 ticks: 7 events",
                           // Where am I and the nearest intersection at an
                           // address, and the address found as typed.
                           "Stargarder Straße 17 (53.5572798 13.2613851)\n  where am I: \"17 Stargarder Straße, ",
                           "house number \"17\", street \"Stargarder Straße\", city \"Neubrandenburg\", "
                           "postal code \"17033\"",
                           "nearest intersection: \"Intersection 79 feet southwest. Treptower Straße, west\"",
                           "streets (1): Stargarder Straße: 17033", "addresses (1): 17 Stargarder Straße: 17033",
                           "found: \"17 Stargarder Straße\" at ",
                           // What is near, the user's own point, the places.
                           "categories: 0 All categories | 12 Sights and culture | ",
                           "all categories, nearest: 4 points, searched to 102 feet\n    1. Bäckerei Kowalewski, ",
                           "POIAdd \"Größte Eiche am Wall\": added (0x00000000), key 1, address filled from where am "
                           "I: \"15 Ihlenfelder Straße, Neubrandenburg\"; user points: 1",
                           "search by name \"grosste ei\": 1 found, first \"Größte Eiche am Wall\"",
                           "the user's points nearby after adding: 1 found, nearest \"Größte Eiche am Wall\"",
                           "POIDelete: deleted (0x00000000); user points: 0",
                           "the user's points nearby after deleting: 0 found",
                           "favorites (1): Dentist, Ravensburgstraße 14, ",
                           "annotations, nearest first (2): Meeting point, 0.57 miles ahead to the right, "
                           "northeast | Bench in the sun, 0.87 miles ahead to the right, northeast (recording)",
                           "second nearest annotation: \"Bench in the sun, quiet, good for a rest\"",
                           "history, newest first (3): First position, Stargarder Straße Neubrandenburg, ",
                           "its recording \"bench.wav\" copied out: the same bytes",
                           "on street:   \"On Ravensburgstraße, heading east\"",
                           "back up:     \"There is no step to back up\"",
                           "== A walking route from 14 Ravensburgstraße to 11 Prenzlauer Straße\n  a walking route of ",
                           "== A driving route from 14 Ravensburgstraße to 11 Prenzlauer Straße\n  a driving route of ",
                           "\"11 Prenzlauer Straße\", along \"Prenzlauer Straße\"",
                           "== The demo walk's trace turned into a route\n  a walking, from a trace route of ",
                           "== A walk guided from 14 Ravensburgstraße to 11 Prenzlauer Straße",
                           "type=9 route-start urgency=2 text=\"Following the route to waypoint 5, 11 Prenzlauer Straße",
                           "type=13 arrived-near-turn urgency=3 text=\"At Neuenkirchener Straße, go to the left",
                           "type=13 arrived-near-turn urgency=3 text=\"At Prenzlauer Straße, go to the left",
                           "type=1 arrived-near-destination urgency=3 text=\"You have arrived at waypoint 5",
                           "RouteSave \\My Documents\\Tirvane\\guided.rte: saved",
                           "RouteLoad: loaded",
                           "RouteSaveDirections: written \"\\My Documents\\Tirvane\\guided_Turns.txt\"",
                           "    Walking route.\n"}) {
    EXPECT_NE(said.output.find(line), std::string::npos) << line << "\n" << said.output;
  }
}

TEST(VovDemo, ATraceWithoutPositionsIsRefused) {
  const testing_support::TempFolder root("vov-demo");
  const std::string empty = (root / "empty.nmea").string();
  { std::ofstream(empty) << "$GPGSA,A,1,,,,,,,,,,,,,0.0,0.0,0.0*33\n"; }
  const testing_support::CommandResult said = testing_support::RunCommand({VOV_DEMO_COMMAND, "--root", root.string(), empty}, true);
  EXPECT_EQ(said.exitStatus, 1) << said.output;
  EXPECT_NE(said.output.find("holds no position"), std::string::npos) << said.output;
}

}  // namespace
