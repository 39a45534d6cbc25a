// The map's route cache: its making and freeing with the reader, the
// profile slots routes take, and the byte budget shared by all profiles.
#include "mapengine/format/route/RmfRouteMapCache.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "mapengine/format/RmfInternal.h"
#include "mapengine/format/route/RmfRouteInternal.h"

namespace {

using rmf::detail::ReaderAlive;

// Epochs of profile slots, unique across the process.
std::atomic<std::uint32_t> gEpochs{0};

std::uint32_t NewEpoch() { return gEpochs.fetch_add(1, std::memory_order_relaxed) + 1; }

void FreeMemo(RmfRouteMemo* memo) {
  for (RmfRouteMemo::TileCell& c : memo->tiles) c = RmfRouteMemo::TileCell{0, 0, -1};
}

std::uint32_t BytesOf(const RmfFeatCache* cache) {
  return cache == nullptr ? 0 : cache->bytesInUse + cache->bytesReleased;
}

bool AnyHeld(const RmfFeatCache* cache) {
  for (std::uint32_t b = 0; b < cache->bucketCount; ++b) {
    for (const RmfFeatCacheEntry* e = cache->buckets[b]; e != nullptr; e = e->chainNext) {
      if (e->references != 0) return true;
    }
  }
  return false;
}

// Frees the slot's cache (nothing of it may be held) and gives the slot a
// new epoch, so that no route still names it.
void FreeSearchMemo(RmfRouteMapProfile* profile) {
  if (profile->searchMemo != nullptr && profile->searchMemoFree != nullptr) {
    profile->searchMemoFree(profile->searchMemo);
  }
  profile->searchMemo = nullptr;
  profile->searchMemoFree = nullptr;
  profile->searchMemoBytes = nullptr;
}

void DropProfile(RmfRouteMapCache* map, RmfRouteMapProfile* profile) {
  FreeSearchMemo(profile);
  if (profile->cache != nullptr) {
    map->evictedBlocks += profile->cache->evicted;
    (void)RmfFeatCacheDestroy(profile->cache);
  }
  profile->cache = nullptr;
  profile->lastUse = 0;
  profile->epoch = NewEpoch();
}

// Drops every profile and the memo: false, with nothing dropped, while a
// block is held.
bool DropAll(RmfRouteMapCache* map) {
  for (const RmfRouteMapProfile& p : map->profiles) {
    if (p.cache != nullptr && AnyHeld(p.cache)) return false;
  }
  for (RmfRouteMapProfile& p : map->profiles) DropProfile(map, &p);
  FreeMemo(&map->memo);
  return true;
}

void FreeMapCache(void* cache) {
  auto* map = static_cast<RmfRouteMapCache*>(cache);
  if (map == nullptr) return;
  for (RmfRouteMapProfile& p : map->profiles) {
    FreeSearchMemo(&p);
    if (p.cache != nullptr) (void)RmfFeatCacheDestroy(p.cache);
  }
  std::free(map);
}

std::uint32_t TotalBytes(const RmfRouteMapCache* map) {
  std::uint32_t total = 0;
  for (const RmfRouteMapProfile& p : map->profiles) total += BytesOf(p.cache);
  return total;
}

// Evicts released blocks of the cache, oldest release first, until `excess`
// bytes are gone or none is left released: the bytes freed.
std::uint32_t Shed(RmfFeatCache* cache, std::uint32_t excess) {
  if (cache == nullptr || cache->bytesReleased == 0) return 0;
  const std::uint32_t before = BytesOf(cache);
  const std::uint32_t keep = cache->bytesReleased > excess ? cache->bytesReleased - excess : 0;
  // Trim evicts until need + released fits what is not held: asking for all
  // of that but `keep` leaves at most `keep` released.
  const std::uint32_t freeForUse = cache->budget > cache->bytesInUse ? cache->budget - cache->bytesInUse : 0;
  if (freeForUse >= keep) (void)RmfFeatCacheTrim(cache, static_cast<std::int32_t>(freeForUse - keep));
  return before - BytesOf(cache);
}

// The profile key of the route as it stands: zeroed whole, so that keys
// compare bytewise.
RmfRouteProfileKey KeyOf(const RmfRoute* route) {
  RmfRouteProfileKey key;
  std::memset(&key, 0, sizeof(key));
  const RmfRoutingProfile& p = route->reader->profile;
  key.featureCallback = p.featureCallback;
  key.connectionCallback = p.connectionCallback;
  key.context = p.context;
  key.profileModes = p.modeFlags;
  key.limit = p.limit;
  key.requestModes = (route->profileModes[0] != 0 ? 1u : 0u) | (route->profileModes[1] != 0 ? 2u : 0u) |
                     ((route->modeFlags & kRmfRouteModeTimeDependent) != 0 ? 4u : 0u);
  const bool declared = p.contextCounter == p.changeCounter;
  if (p.context == nullptr || (declared && p.contextBytes == 0)) return key;
  if (!declared || p.contextBytes > kRmfProfileContextMax) {
    // The callbacks may read anything at their context: only this
    // installation may use what they answered.
    key.installation = p.changeCounter;
    return key;
  }
  key.contextBytes = p.contextBytes;
  std::memcpy(key.contextCopy, p.context, p.contextBytes);
  return key;
}

bool AllSourcesEnabled(const RmfRoute* route) {
  if (route->sourceCount != route->reader->sourceCount) return false;
  for (std::int32_t s = 0; s < route->sourceCount; ++s) {
    if (route->sourceEnable == nullptr || route->sourceEnable[s] == 0) return false;
  }
  return true;
}

}  // namespace

namespace rmf::detail {

RmfRouteMapCache* ReaderRouteCache(RmfReader* reader) {
  if (reader->routeCache != nullptr) return static_cast<RmfRouteMapCache*>(reader->routeCache);
  auto* map = static_cast<RmfRouteMapCache*>(std::calloc(1, sizeof(RmfRouteMapCache)));
  if (map == nullptr) return nullptr;
  map->budget = kRmfRouteMapCacheDefaultBudget;
  map->sourceCount = reader->sourceCount;
  for (RmfRouteMapProfile& p : map->profiles) p.epoch = NewEpoch();
  FreeMemo(&map->memo);
  reader->routeCache = map;
  reader->routeCacheFree = &FreeMapCache;
  return map;
}

bool MakeMapRoom(RmfRouteMapCache* map, std::int32_t slot, std::uint32_t bytes) {
  const std::uint32_t budget = RmfRouteTablesBudget(map->budget);
  std::uint64_t total = TotalBytes(map);
  if (total + bytes <= budget) return true;
  // Other profiles first, the one used longest ago first.
  bool tried[kRmfRouteMapProfiles] = {};
  for (;;) {
    std::int32_t oldest = -1;
    for (std::int32_t i = 0; i < kRmfRouteMapProfiles; ++i) {
      const RmfRouteMapProfile& p = map->profiles[i];
      if (i == slot || tried[i] || p.cache == nullptr) continue;
      if (oldest < 0 || p.lastUse < map->profiles[oldest].lastUse) oldest = i;
    }
    if (oldest < 0) break;
    tried[oldest] = true;
    total -= Shed(map->profiles[oldest].cache, static_cast<std::uint32_t>(total + bytes - budget));
    if (total + bytes <= budget) return true;
  }
  if (slot >= 0 && slot < kRmfRouteMapProfiles) {
    total -= Shed(map->profiles[slot].cache, static_cast<std::uint32_t>(total + bytes - budget));
  }
  return total + bytes <= budget;
}

std::int32_t AttachRouteToMapCache(RmfRoute* route) {
  route->mapSlot = -1;
  RmfReader* reader = route->reader;
  RmfRouteMapCache* map = ReaderRouteCache(reader);
  if (map == nullptr || map->budget == 0 || !AllSourcesEnabled(route)) return 1;
  if (map->sourceCount != reader->sourceCount) {
    // Tables joined without the new sources' blocks are wrong now.
    if (!DropAll(map)) return CountInternalError();
    map->sourceCount = reader->sourceCount;
  }
  const RmfRouteProfileKey key = KeyOf(route);
  std::int32_t chosen = -1;
  for (std::int32_t i = 0; i < kRmfRouteMapProfiles; ++i) {
    const RmfRouteMapProfile& p = map->profiles[i];
    if (p.cache != nullptr && std::memcmp(&p.key, &key, sizeof(key)) == 0) {
      chosen = i;
      break;
    }
  }
  if (chosen < 0) {
    // A free slot, else the one used longest ago that nobody holds a block of.
    for (std::int32_t i = 0; i < kRmfRouteMapProfiles && chosen < 0; ++i) {
      if (map->profiles[i].cache == nullptr) chosen = i;
    }
    if (chosen < 0) {
      std::int32_t order[kRmfRouteMapProfiles];
      for (std::int32_t i = 0; i < kRmfRouteMapProfiles; ++i) order[i] = i;
      std::sort(order, order + kRmfRouteMapProfiles, [map](std::int32_t a, std::int32_t b) {
        return map->profiles[a].lastUse < map->profiles[b].lastUse;
      });
      for (const std::int32_t i : order) {
        if (!AnyHeld(map->profiles[i].cache)) {
          chosen = i;
          break;
        }
      }
    }
    if (chosen < 0) return 1;  // every profile is busy: the route keeps its tables itself
    RmfRouteMapProfile& p = map->profiles[chosen];
    DropProfile(map, &p);
    if (RmfFeatCacheCreate(reader, &p.cache, kRmfRouteMapBuckets,
                           static_cast<std::int32_t>(RmfRouteTablesBudget(map->budget))) != 1) {
      p.cache = nullptr;
      return 1;  // no memory for it: the route keeps its tables itself
    }
    p.key = key;
  }
  RmfRouteMapProfile& p = map->profiles[chosen];
  p.lastUse = ++map->clock;
  route->mapSlot = chosen;
  route->mapEpoch = p.epoch;
  return 1;
}

}  // namespace rmf::detail

std::int32_t RmfRouteMapCacheSetBudget(RmfReader* reader, std::uint32_t bytes) {
  if (!ReaderAlive(reader) || bytes > 0x7FFFFFFFu) return kRmfBadArgument;
  RmfRouteMapCache* map = rmf::detail::ReaderRouteCache(reader);
  if (map == nullptr) return kRmfNoMemory;
  if (bytes == 0) {
    if (!DropAll(map)) return kRmfMalformed;
    map->budget = 0;
    return 1;
  }
  const std::uint32_t old = map->budget;
  map->budget = bytes;
  if (!rmf::detail::MakeMapRoom(map, -1, 0)) {
    map->budget = old;
    return kRmfMalformed;
  }
  for (RmfRouteMapProfile& p : map->profiles) {
    if (p.cache != nullptr) p.cache->budget = RmfRouteTablesBudget(bytes);
    // A memo's share is set when a route takes it; a smaller budget leaves
    // no memo above its share meanwhile.
    if (bytes < old) FreeSearchMemo(&p);
  }
  return 1;
}

std::int32_t RmfRouteMapCacheGetFigures(RmfReader* reader, RmfRouteMapCacheFigures* figures) {
  if (!ReaderAlive(reader) || figures == nullptr) return kRmfBadArgument;
  const auto* map = static_cast<const RmfRouteMapCache*>(reader->routeCache);
  if (map == nullptr) return 0;
  RmfRouteMapCacheFigures f{};
  f.budget = map->budget;
  f.tableBudget = RmfRouteTablesBudget(map->budget);
  f.evictedBlocks = map->evictedBlocks;
  for (const RmfRouteMapProfile& p : map->profiles) {
    if (p.searchMemo != nullptr && p.searchMemoBytes != nullptr) f.memoBytes += p.searchMemoBytes(p.searchMemo);
    if (p.cache == nullptr) continue;
    ++f.profiles;
    f.bytes += BytesOf(p.cache);
    f.evictedBlocks += p.cache->evicted;
    for (std::uint32_t b = 0; b < p.cache->bucketCount; ++b) {
      for (const RmfFeatCacheEntry* e = p.cache->buckets[b]; e != nullptr; e = e->chainNext) {
        ++f.blocks;
        if (e->references != 0) ++f.heldBlocks;
      }
    }
  }
  *figures = f;
  return 1;
}
