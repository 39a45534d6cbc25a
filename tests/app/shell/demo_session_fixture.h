// What the user program's tests on the real engine share: the engine started
// on the demo map as the engine's own tests start it (a device root of the
// test's own, its virtual clock), with or without the demo walk as the
// receiver's trace. The extract's addresses come from demo_addresses.h, the
// catalogue texts filled by hand from fill_by_hand.h.
//
// The including target defines VOV_LIBRARY_PATH, CARTOVEL_LIBRARY_PATH,
// DORVANTA_LIBRARY_PATH, DEMO_MAP_DIR and DEMO_WALK_PATH and reads the demo
// extract (nav_reads_demo_extract).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/engine/support/demo_maps.h"

namespace enginetest {

class DemoSessionTest : public DemoMapsTest {
 protected:
  // The test's device root from the start (SetUp sets it again), so that a
  // member of a derived fixture that reads the device as it is made reads
  // the test's own.
  DemoSessionTest() { platform::SetDeviceRoot(root_ = folder_.string()); }
  void SetUp() override {
    DemoMapsTest::SetUp();
    // The value objects the program makes come from the engine's library.
    Register(VOV_LIBRARY_PATH);
  }

  // The engine on the demo map. With a receiver, the demo walk is its trace
  // (replayed only once the test turns the ticks on; `trace`, when given,
  // replaces it) and the engine counts any position as a fix. With
  // `pointsOfInterest` the demo map's points of interest are loaded too.
  void StartEngine(bool receiver, const std::string& trace = {}, bool pointsOfInterest = false) {
    if (receiver && trace.empty()) {
      WriteTheDemoWalk();
    } else if (receiver) {
      WriteHostFile("walk.trc", trace);
    }
    ASSERT_NO_FATAL_FAILURE(
        StartWithTheDemoMaps({.trace = receiver ? u"\\walk.trc" : u"", .pointsOfInterest = pointsOfInterest}));
    if (receiver) {
      ASSERT_EQ(engine_->SystemSetTestMode(VARIANT_TRUE), S_OK);
    }
  }

  // The demo walk as the device's \walk.trc.
  void WriteTheDemoWalk() {
    std::ifstream walk(DEMO_WALK_PATH, std::ios::binary);
    WriteHostFile("walk.trc", std::string(std::istreambuf_iterator<char>(walk), {}));
  }
};

}  // namespace enginetest
