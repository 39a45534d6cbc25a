// The demo extract's address nodes as places for the engine's tests on the
// demo maps, read with libosmium from the extract (DEMO_OSM_PATH, given by
// nav_reads_demo_extract) once for the program.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tests/engine/support/demo_maps.h"
#include "tests/mapengine/object/extract_addresses.h"

namespace enginetest {

// The extract's address nodes in degrees, in file order.
inline const std::vector<Degrees>& DemoAddresses() {
  static const std::vector<Degrees> all = [] {
    std::vector<Degrees> at;
    for (const OsmAddress& node : ReadExtractAddresses(DEMO_OSM_PATH)) at.push_back(ToDegrees(node.point));
    return at;
  }();
  return all;
}

// An address `from` metres away from `start` within `to`, the first in file
// order; fails the test when there is none.
inline Degrees AddressAway(Degrees start, double from, double to) {
  for (const Degrees& at : DemoAddresses()) {
    const double metres = Metres(start, at);
    if (metres > from && metres < to) return at;
  }
  ADD_FAILURE() << "no address " << from << " to " << to << " m away";
  return start;
}

}  // namespace enginetest
