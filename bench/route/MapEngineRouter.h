// The map engine's router in the route benchmark: the map-format library's
// route search over the converted street map, with the map engine's street
// filters, one route object per request as the map engine makes them, and
// the route's ends gathered from the two positions as the map engine gathers
// them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench/route/BenchRouter.h"

namespace routebench {

// A router over the street map file with `mapMemoryKb` KB of map memory:
// the reader's arena, and the byte budget of what the router keeps of the
// map between routes (RmfRouteMapCacheSetBudget). Null with *why set when
// the map does not open or the budget is refused.
std::unique_ptr<BenchRouter> OpenMapEngineRouter(const std::string& streetMap, std::int32_t mapMemoryKb,
                                                 std::string* why);

}  // namespace routebench
