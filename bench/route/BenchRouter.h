// What the route benchmark asks of a router: a route between two positions
// in degrees for walking or driving, with its length, the nodes the search
// expanded and the time it took. The peer router and the router under test
// both answer through it, so that they are timed and compared alike.
#pragma once

#include <cstdint>

#include "tests/support/route_pairs.h"  // LatLon

namespace routebench {

enum class TravelMode { kWalking, kDriving };

// The map memory both map-engine routers get unless the command line asks
// for other: the reader's arena (and the budget of what the search keeps of
// the map between routes). The map engine's default of 2,000 KB is meant
// for a phone; this is room for a town's tiles.
inline constexpr std::int32_t kDefaultMapMemoryKb = 16384;

inline const char* ModeName(TravelMode mode) { return mode == TravelMode::kWalking ? "walking" : "driving"; }

struct BenchRoute {
  bool ok = false;              // a route was found
  double metres = 0;            // its length, when ok
  std::int64_t expanded = -1;   // nodes the search expanded; -1 when the router does not tell
  double seconds = 0;           // from the two positions to the finished route (steady clock)
};

// A router loaded and ready. Route is called once per pair from one thread;
// it measures its own time, so that work the harness needs afterwards
// (reading the length from the result) stays out of it. A failure (no road
// near a position, no route) is ok false, never an exception.
struct BenchRouter {
  virtual ~BenchRouter() = default;
  virtual const char* Name() const = 0;
  virtual BenchRoute Route(LatLon from, LatLon to, TravelMode mode) = 0;
};

}  // namespace routebench
