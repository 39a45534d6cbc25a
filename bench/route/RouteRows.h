// The route benchmark's tables besides the repeated pairs: the first route
// of a freshly loaded map (a process per pair and router), routes on pairs
// never repeated (one process), and the memory a router gathers over many
// such routes (a process per router and travel mode). Each puts Routino
// and the map engine side by side, the route search and the whole request
// in a table each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/route/BenchRouter.h"
#include "bench/route/RouteChild.h"
#include "tests/support/route_pairs.h"

namespace routebench {

// The two comparisons of every table, the reference (Routino) first: the
// route search, and the whole request up to the route told in steps.
struct Comparison {
  RouterKind reference;
  RouterKind underTest;
  const char* title;
};
inline constexpr Comparison kComparisons[] = {
    {RouterKind::kRoutino, RouterKind::kSearch, "the route search"},
    {RouterKind::kRoutinoText, RouterKind::kRequest, "the whole request"},
};

// `count` ordered pairs of two different nodes, no pair twice, drawn with
// the seed (as DrawPairs draws, skipping the pairs drawn before); fewer
// when the nodes have fewer ordered pairs. The first k pairs of a longer
// draw are the draw of k.
std::vector<RoutePair> DrawDistinctPairs(const std::vector<LatLon>& nodes, std::size_t count, std::uint32_t seed);

// The first route of each pair in a process of its own, for each of the
// four routers; per pair, the map engine's router and Routino's go one
// right after the other, and which of the two goes first alternates from
// pair to pair.
struct ColdRun {
  TravelMode mode = TravelMode::kWalking;
  std::array<std::vector<ChildRoute>, 4> of;  // by RouterKind, in the order of the pairs
};
ColdRun RunCold(TravelMode mode, const std::vector<RoutePair>& pairs, const RouterFiles& files);
void PrintColdTables(const std::vector<ColdRun>& runs);

// Two routers in one process on pairs that are never repeated: each pair
// routed once by each, one right after the other, which goes first
// alternating from pair to pair.
struct DistinctRun {
  TravelMode mode = TravelMode::kWalking;
  std::vector<BenchRoute> reference;  // Routino's answers, in the order of the pairs
  std::vector<BenchRoute> underTest;  // the map engine's
};
DistinctRun RunDistinct(BenchRouter& reference, BenchRouter& underTest, TravelMode mode,
                        const std::vector<RoutePair>& pairs);
void PrintDistinctTable(const char* referenceName, const char* underTestName, const std::vector<DistinctRun>& runs);

// Each router's memory growth in a process of its own (GrowthInChild).
struct GrowthRun {
  TravelMode mode = TravelMode::kWalking;
  std::array<ChildGrowth, 4> of;  // by RouterKind
};
// Prints a table for the search and one for the whole request; a map
// engine cell says whether its growth stays within the map memory.
void PrintGrowthTables(const std::vector<GrowthRun>& runs, std::int32_t mapMemoryKb);

}  // namespace routebench
