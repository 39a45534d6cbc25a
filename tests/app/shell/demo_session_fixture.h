// What the user program's tests on the real engine share: the engine started
// on the demo map as the engine's own tests start it (a device root of the
// test's own, its virtual clock), with or without the demo walk as the
// receiver's trace; the extract's addresses (read with libosmium, not through
// the engine); and catalogue texts filled by hand, so that what a test expects is never
// the product's own formatting.
//
// The including target defines VOV_LIBRARY_PATH, CARTOVEL_LIBRARY_PATH,
// DORVANTA_LIBRARY_PATH, DEMO_MAP_DIR and DEMO_WALK_PATH and reads the demo
// extract (nav_reads_demo_extract).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/engine/support/demo_maps.h"
#include "tests/mapengine/object/extract_addresses.h"

namespace enginetest {

// A catalogue text with its "%s" and "%d" placeholders replaced, in order,
// by the values given (numbers as the test writes them).
inline std::u16string FillByHand(std::u16string text, const std::vector<std::u16string>& values) {
  std::size_t from = 0;
  for (const std::u16string& value : values) {
    const std::size_t s = text.find(u"%s", from);
    const std::size_t d = text.find(u"%d", from);
    const std::size_t at = s < d ? s : d;
    if (at == std::u16string::npos) break;
    text.replace(at, 2, value);
    from = at + value.size();
  }
  return text;
}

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
  // replaces it) and the engine counts any position as a fix.
  void StartEngine(bool receiver, const std::string& trace = {}) {
    if (receiver && trace.empty()) {
      std::ifstream walk(DEMO_WALK_PATH, std::ios::binary);
      WriteHostFile("walk.trc", std::string(std::istreambuf_iterator<char>(walk), {}));
    } else if (receiver) {
      WriteHostFile("walk.trc", trace);
    }
    ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.trace = receiver ? u"\\walk.trc" : u""}));
    if (receiver) {
      ASSERT_EQ(engine_->SystemSetTestMode(VARIANT_TRUE), S_OK);
    }
  }

  // The extract's address nodes in degrees.
  static const std::vector<Degrees>& Addresses() {
    static const std::vector<Degrees> all = [] {
      std::vector<Degrees> at;
      for (const OsmAddress& node : ReadExtractAddresses(DEMO_OSM_PATH)) at.push_back(ToDegrees(node.point));
      return at;
    }();
    return all;
  }
  // An address `from` metres away from `start` within `to`, the first in
  // file order; fails the test when there is none.
  static Degrees AddressAway(Degrees start, double from, double to) {
    for (const Degrees& at : Addresses()) {
      const double metres = Metres(start, at);
      if (metres > from && metres < to) return at;
    }
    ADD_FAILURE() << "no address " << from << " to " << to << " m away";
    return start;
  }
};

}  // namespace enginetest
