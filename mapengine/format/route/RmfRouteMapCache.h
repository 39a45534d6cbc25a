// The map's route cache: what the router learns of a map that does not
// depend on one route, kept with the reader while the map is open so that
// each route does not learn it again. It holds the per-tile routing tables
// (RmfTileRouteTable.h), which depend on the map and on the routing profile
// they were built under, and the answers of the sources' tile indexes, which
// depend on the map alone.
//
// Tables are kept per profile: one feature cache for each of up to
// kRmfRouteMapProfiles profile keys, a key naming everything a table depends
// on besides the map (the two callbacks, their context pointer and, when the
// installer declared them, the context bytes the callbacks read, the
// profile's mode flags and limit, and the route's request modes and
// time-dependent mode). A profile whose context bytes were not declared gets
// a key of its own installation, so nothing of it is shared with a later
// one. A new key takes the place of the key used longest ago.
//
// The slot also keeps the memo of the searches under its key (RmfSearchMemo.h:
// junctions gathered, walks, records, points, expansions and the connection
// callback's answers).
//
// Memory: one byte budget bounds all the router keeps of the map between
// routes (default kRmfRouteMapCacheDefaultBudget; the map engine object sets
// its map-memory setting). The data bytes of all the profiles' blocks
// together stay within three quarters of it (RmfRouteTablesBudget; block headers
// and the index memo come on top); when a block needs room, released blocks
// of the profile used longest ago go first, then the profile's own least
// recently released ones. Blocks held by a route in progress are never
// evicted. The rest is shared evenly by the slots' memos, each of which
// drops what its routes have used least (RmfSearchMemo.h).
//
// Life: made by the first route on a reader (RmfRouteCreate or a search),
// freed by RmfReaderClose with everything in it; emptied when the reader's
// set of sources changes. A budget of 0 turns it off: routes then keep their
// tables in their own feature caches, as they also do while any of their
// sources is disabled (the tables' joins depend on the sources enabled).
//
// Threads: the cache follows its reader's rule. A reader serves one thread
// at a time (its feature slots, read buffer and tile cache are shared state
// too), so the routes of one reader run one after the other, possibly on
// different threads one after the other; two readers share nothing.
#pragma once

#include <cstdint>

#include "mapengine/format/RmfExport.h"
#include "mapengine/format/RmfReaderRecord.h"
#include "mapengine/format/RmfResult.h"
#include "mapengine/format/route/RmfFeatCache.h"
#include "mapengine/format/route/RmfRouteMemo.h"

struct RmfRoute;

inline constexpr std::uint32_t kRmfRouteMapCacheDefaultBudget = 16u << 20;
// The share of the budget the routing tables' blocks may hold; the rest is
// the search memos' (RmfSearchMemo.h). The tables get the larger share:
// whatever the memos miss is answered from them, and a table evicted is
// built again from the map's tiles. On the demo town's first 300 distinct
// walking routes, a median route at 2,000 KB took 100 ms with a quarter for
// the tables and 18 ms with three quarters; at 16 MB, 11 and 12.5 ms.
inline constexpr std::uint32_t RmfRouteTablesBudget(std::uint32_t budget) { return budget / 4 * 3; }
inline constexpr std::int32_t kRmfRouteMapProfiles = 4;
// Buckets of each profile's feature cache: a map's town holds thousands of
// blocks, and chains are walked on every table lookup.
inline constexpr std::int32_t kRmfRouteMapBuckets = 4096;

// Everything a routing table depends on besides the map.
struct RmfRouteProfileKey {
  RmfProfileFeatureFn featureCallback;
  RmfProfileConnectionFn connectionCallback;
  void* context;
  std::uint32_t profileModes;  // the profile's mode flags
  std::int32_t limit;
  // Bit 0, bit 1: the route's two profile mode words are non-zero; bit 2:
  // the route asks for time-dependent traversal records.
  std::uint32_t requestModes;
  // The profile's change counter when the context bytes were not declared
  // (a key of that installation alone), else 0.
  std::uint32_t installation;
  std::uint32_t contextBytes;  // declared bytes, copied below
  std::uint8_t contextCopy[kRmfProfileContextMax];
};

struct RmfRouteMapProfile {
  RmfRouteProfileKey key;
  RmfFeatCache* cache;  // null: the slot is free
  std::uint64_t lastUse;  // the cache's clock when a route last took it
  // Changes whenever the slot's cache is dropped, so that a route knows the
  // slot is no longer what it took (unique across every cache of the
  // process: a route of a closed reader never matches a new cache).
  std::uint32_t epoch;
  // The memo of the searches of every route under this key (RmfSearchMemo.h),
  // with the function that frees it: it depends on the map and the key
  // alone and goes with the slot's cache.
  void* searchMemo;
  void (*searchMemoFree)(void* memo);
  std::uint64_t (*searchMemoBytes)(const void* memo);  // the bytes it holds
};

struct RmfRouteMapCache {
  std::uint32_t budget;  // data bytes of all profiles' blocks; 0: off
  std::int32_t sourceCount;  // the reader's source count the contents belong to
  std::uint64_t clock;
  std::uint32_t evictedBlocks;  // blocks evicted to stay within the budget, since creation
  RmfRouteMapProfile profiles[kRmfRouteMapProfiles];
  RmfRouteMemo memo;  // the tile index answers of the sources
};

// Sets the byte budget of the reader's route cache (making the cache when it
// is not there yet): 1. A budget of 0 turns the cache off and drops its
// tables; a smaller budget evicts released blocks down to its tables' share
// and drops the search memos (each takes its new share with the next
// route). kRmfBadArgument
// (-2) for a reader that is not alive or a budget above 0x7FFFFFFF;
// kRmfNoMemory (-3); kRmfMalformed (-128) when blocks that are still held
// keep the cache above the new budget (it then keeps them and the budget).
RMF_API_NODISCARD std::int32_t RmfRouteMapCacheSetBudget(RmfReader* reader, std::uint32_t bytes);

// What the reader's route cache holds: data bytes and blocks of all
// profiles (held and released), the profiles in use, the budget and the
// blocks evicted so far. 1; 0 when the reader has no cache; kRmfBadArgument
// (-2) for a reader that is not alive.
struct RmfRouteMapCacheFigures {
  std::uint32_t bytes;  // of the tables' blocks
  std::uint32_t blocks;
  std::uint32_t heldBlocks;
  std::int32_t profiles;
  std::uint32_t budget;
  std::uint32_t evictedBlocks;
  std::uint32_t tableBudget;  // the tables' share of the budget
  std::uint64_t memoBytes;    // held by the search memos of all profiles
};
RMF_API_NODISCARD std::int32_t RmfRouteMapCacheGetFigures(RmfReader* reader, RmfRouteMapCacheFigures* figures);

namespace rmf::detail {

// The reader's cache, made with the default budget when it is not there;
// null without memory.
RmfRouteMapCache* ReaderRouteCache(RmfReader* reader);

// Takes the profile slot of the route's current profile key for the route
// (the route's mapSlot and mapEpoch), or leaves the route on its own cache
// when the map cache is off, cannot be had, or some source is disabled: 1.
// kRmfMalformed when the reader's sources changed but the cache cannot be
// emptied because a block is still held.
std::int32_t AttachRouteToMapCache(RmfRoute* route);

// Makes room for `bytes` more data bytes in the cache of the slot within the
// map's budget, evicting released blocks of other profiles first (used
// longest ago first) and then the slot's own: true when there is room.
bool MakeMapRoom(RmfRouteMapCache* map, std::int32_t slot, std::uint32_t bytes);

// The map cache the route keeps its tables in, or null when it keeps them
// in its own feature cache.
inline RmfRouteMapCache* RouteMap(const RmfRoute* route) {
  if (route->mapSlot < 0 || route->mapSlot >= kRmfRouteMapProfiles || route->reader == nullptr) return nullptr;
  auto* map = static_cast<RmfRouteMapCache*>(route->reader->routeCache);
  if (map == nullptr || map->profiles[route->mapSlot].epoch != route->mapEpoch) return nullptr;
  return map->profiles[route->mapSlot].cache != nullptr ? map : nullptr;
}

// The feature cache the route's tables come from.
inline RmfFeatCache* RouteTableCache(const RmfRoute* route) {
  RmfRouteMapCache* map = RouteMap(route);
  return map != nullptr ? map->profiles[route->mapSlot].cache : route->featCache;
}

}  // namespace rmf::detail
