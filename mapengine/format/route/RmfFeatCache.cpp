// The feature cache (a route's own, or one profile's of the map's route
// cache): hash chains in key order, a release list for
// eviction, and the byte accounting that keeps held + released data within
// the budget.
#include "mapengine/format/route/RmfFeatCache.h"

#include <cstdlib>

namespace {

// Blocks are allocated as header plus data in one piece, so a header size that is a multiple of 8
// keeps the data at the same 8-byte alignment as the allocation itself.
static_assert(sizeof(RmfFeatCacheEntry) % 8 == 0, "block data follows its header 8-aligned");

// The data starts right after the header; EntryOf below undoes this and is only meaningful for
// pointers that DataOf handed out.
std::uint8_t* DataOf(RmfFeatCacheEntry* entry) { return reinterpret_cast<std::uint8_t*>(entry) + sizeof(*entry); }

RmfFeatCacheEntry* EntryOf(void* data) {
  return reinterpret_cast<RmfFeatCacheEntry*>(static_cast<std::uint8_t*>(data) - sizeof(RmfFeatCacheEntry));
}

// The key mixed so that every bit of it reaches the low bits that pick the
// bucket (tile ids of neighbouring tiles differ in scattered bits); a lookup
// costs a few instructions, and it runs on every table a walk takes.
std::uint32_t Mix(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  return h ^ (h >> 16);
}

// B fills the low 16 bits and C the high 16 bits of one word, which is mixed, XORed into A and
// mixed again. For example, b = 3 and c = 1 give 0x00010003. bucketCount is never 0, since Create
// replaces 0 or less with the default.
std::uint32_t BucketOf(const RmfFeatCache* cache, RmfFeatKey key) {
  const std::uint32_t h =
      Mix(key.a ^ Mix(static_cast<std::uint32_t>(key.b) | (static_cast<std::uint32_t>(key.c) << 16)));
  return h % cache->bucketCount;
}

// Chain order: B, then A, then C.
int CompareKeys(RmfFeatKey x, RmfFeatKey y) {
  if (x.b != y.b) return x.b < y.b ? -1 : 1;
  if (x.a != y.a) return x.a < y.a ? -1 : 1;
  if (x.c != y.c) return x.c < y.c ? -1 : 1;
  return 0;
}

// Bytes that may still be held: the budget less what is held now.
std::uint32_t FreeForUse(const RmfFeatCache* cache) {
  return cache->budget > cache->bytesInUse ? cache->budget - cache->bytesInUse : 0;
}

// Chains are sorted ascending by CompareKeys, so the walk stops at the first larger key instead of
// scanning the whole chain.
RmfFeatCacheEntry* Find(const RmfFeatCache* cache, RmfFeatKey key) {
  for (RmfFeatCacheEntry* e = cache->buckets[BucketOf(cache, key)]; e != nullptr; e = e->chainNext) {
    const int order = CompareKeys(e->key, key);
    if (order == 0) return e;
    if (order > 0) break;
  }
  return nullptr;
}

// Links the entry into its bucket's chain at its key's place; false (nothing
// linked) when the key is there already.
bool LinkInChain(RmfFeatCache* cache, RmfFeatCacheEntry* entry) {
  // The bucket is stored in the entry so that UnlinkFromChain can update the bucket head without
  // hashing again. Add has already checked with Find that the key is absent, so its link always
  // succeeds.
  entry->bucket = BucketOf(cache, entry->key);
  RmfFeatCacheEntry* previous = nullptr;
  RmfFeatCacheEntry* next = cache->buckets[entry->bucket];
  while (next != nullptr) {
    const int order = CompareKeys(next->key, entry->key);
    if (order == 0) return false;
    if (order > 0) break;
    previous = next;
    next = next->chainNext;
  }
  entry->chainPrevious = previous;
  entry->chainNext = next;
  if (next != nullptr) next->chainPrevious = entry;
  if (previous != nullptr) {
    previous->chainNext = entry;
  } else {
    cache->buckets[entry->bucket] = entry;
  }
  return true;
}

// The links are cleared so that a relink in Resize starts from a clean entry.
void UnlinkFromChain(RmfFeatCache* cache, RmfFeatCacheEntry* entry) {
  if (entry->chainPrevious != nullptr) {
    entry->chainPrevious->chainNext = entry->chainNext;
  } else {
    cache->buckets[entry->bucket] = entry->chainNext;
  }
  if (entry->chainNext != nullptr) entry->chainNext->chainPrevious = entry->chainPrevious;
  entry->chainNext = nullptr;
  entry->chainPrevious = nullptr;
}

// New releases go to the tail and Trim takes from the head (releaseOldest), which gives eviction
// in order of release.
void AppendToReleaseList(RmfFeatCache* cache, RmfFeatCacheEntry* entry) {
  entry->releaseNext = nullptr;
  entry->releasePrevious = cache->releaseNewest;
  if (cache->releaseNewest != nullptr) {
    cache->releaseNewest->releaseNext = entry;
  } else {
    cache->releaseOldest = entry;
  }
  cache->releaseNewest = entry;
}

void UnlinkFromReleaseList(RmfFeatCache* cache, RmfFeatCacheEntry* entry) {
  if (entry->releasePrevious != nullptr) {
    entry->releasePrevious->releaseNext = entry->releaseNext;
  } else {
    cache->releaseOldest = entry->releaseNext;
  }
  if (entry->releaseNext != nullptr) {
    entry->releaseNext->releasePrevious = entry->releasePrevious;
  } else {
    cache->releaseNewest = entry->releasePrevious;
  }
  entry->releaseNext = nullptr;
  entry->releasePrevious = nullptr;
}

// Every entry, held or released, sits in exactly one chain, so walking the chains frees them all.
// The release list only needs its ends reset. evicted is left as it was.
void FreeAllEntries(RmfFeatCache* cache) {
  for (std::uint32_t b = 0; b < cache->bucketCount; ++b) {
    RmfFeatCacheEntry* e = cache->buckets[b];
    while (e != nullptr) {
      RmfFeatCacheEntry* next = e->chainNext;
      std::free(e);
      e = next;
    }
    cache->buckets[b] = nullptr;
  }
  cache->releaseNewest = nullptr;
  cache->releaseOldest = nullptr;
  cache->bytesInUse = 0;
  cache->bytesReleased = 0;
}

}  // namespace

// calloc zeroes the counters, list ends and evicted, so the new cache starts empty.
std::int32_t RmfFeatCacheCreate(RmfReader* /*reader*/, RmfFeatCache** cache, std::int32_t buckets,
                                std::int32_t budget) {
  if (cache == nullptr) return kRmfBadArgument;
  auto* made = static_cast<RmfFeatCache*>(std::calloc(1, sizeof(RmfFeatCache)));
  if (made == nullptr) return kRmfNoMemory;
  made->budget = static_cast<std::uint32_t>(budget > 0 ? budget : kRmfFeatCacheDefaultBudget);
  made->bucketCount = static_cast<std::uint32_t>(buckets > 0 ? buckets : kRmfFeatCacheDefaultBuckets);
  made->buckets = static_cast<RmfFeatCacheEntry**>(std::calloc(made->bucketCount, sizeof(RmfFeatCacheEntry*)));
  if (made->buckets == nullptr) {
    std::free(made);
    return kRmfNoMemory;
  }
  *cache = made;
  return 1;
}

std::int32_t RmfFeatCacheDestroy(RmfFeatCache* cache) {
  if (cache == nullptr) return kRmfBadArgument;
  FreeAllEntries(cache);
  std::free(cache->buckets);
  std::free(cache);
  return 1;
}

// The size is compared with budget - bytesInUse only, because released bytes can still be evicted.
// The malloc comes before Trim so that a heap failure evicts nothing. For example, with budget
// 100, in use 30, released 50 and size 40: 40 <= 70 passes, and Trim evicts until released <= 30,
// leaving in use 70 and at most 100 in total.
std::int32_t RmfFeatCacheAdd(RmfFeatCache* cache, RmfFeatKey key, std::int32_t size, void** data) {
  if (cache == nullptr || data == nullptr || size < 0) return kRmfBadArgument;
  const auto bytes = static_cast<std::uint32_t>(size);
  if (bytes > FreeForUse(cache)) return kRmfMalformed;
  // A key that is there already is refused before anything is evicted, so a
  // refused add never costs the cache a block (not even the key's own).
  if (Find(cache, key) != nullptr) return kRmfMalformed;
  auto* entry = static_cast<RmfFeatCacheEntry*>(std::malloc(sizeof(RmfFeatCacheEntry) + bytes));
  if (entry == nullptr) return kRmfNoMemory;
  if (RmfFeatCacheTrim(cache, size) != 1) {
    std::free(entry);
    return kRmfMalformed;
  }
  *entry = RmfFeatCacheEntry{};
  entry->owner = cache;
  entry->key = key;
  entry->references = 1;
  entry->size = bytes;
  entry->writing = 1;
  LinkInChain(cache, entry);
  cache->bytesInUse += bytes;
  *data = DataOf(entry);
  return 1;
}

// A block being written is refused so readers never see a half-filled block. A block held by
// nobody moves its bytes from released to in use, which leaves the total, and with it the budget
// rule, unchanged.
std::int32_t RmfFeatCacheGet(RmfFeatCache* cache, RmfFeatKey key, void** data, std::int32_t* size) {
  if (cache == nullptr || data == nullptr) return kRmfBadArgument;
  RmfFeatCacheEntry* entry = Find(cache, key);
  if (entry == nullptr) return 0;
  if (entry->writing != 0) return kRmfMalformed;
  if (entry->references == 0) {
    UnlinkFromReleaseList(cache, entry);
    cache->bytesReleased -= entry->size;
    cache->bytesInUse += entry->size;
  }
  ++entry->references;
  *data = DataOf(entry);
  if (size != nullptr) *size = static_cast<std::int32_t>(entry->size);
  return 1;
}

// The owner and state checks read the header in front of data. Only the last hold puts the block
// on the release list.
std::int32_t RmfFeatCacheRelease(RmfFeatCache* cache, void* data) {
  if (cache == nullptr || data == nullptr) return kRmfBadArgument;
  RmfFeatCacheEntry* entry = EntryOf(data);
  if (entry->owner != cache || entry->writing != 0 || entry->references < 1) return kRmfMalformed;
  if (--entry->references > 0) return 1;
  AppendToReleaseList(cache, entry);
  cache->bytesInUse -= entry->size;
  cache->bytesReleased += entry->size;
  return 1;
}

// Only the writer may resize, so the block is held once and not on the release list, which means
// Trim cannot evict it. The old size counts as available because it is given back. For example,
// with budget 100, in use 60 (20 of them this block), released 30 and new size 50: 50 <= 40 + 20
// passes, in use drops to 40, Trim evicts until released <= 10, and in use ends at 90.
std::int32_t RmfFeatCacheResize(RmfFeatCache* cache, void* data, std::int32_t newSize, void** newData) {
  if (cache == nullptr || data == nullptr || newData == nullptr || newSize < 0) return kRmfBadArgument;
  RmfFeatCacheEntry* entry = EntryOf(data);
  if (entry->owner != cache || entry->writing != 1 || entry->references != 1) return kRmfMalformed;
  const auto bytes = static_cast<std::uint32_t>(newSize);
  const std::uint32_t old = entry->size;
  if (bytes > FreeForUse(cache) + old) return kRmfMalformed;
  // The entry is unlinked before realloc because realloc may move the header, which would leave
  // its chain neighbours pointing at the old address. It is linked again after the move.
  UnlinkFromChain(cache, entry);
  cache->bytesInUse -= old;
  if (RmfFeatCacheTrim(cache, newSize) != 1) {
    LinkInChain(cache, entry);
    cache->bytesInUse += old;
    return kRmfMalformed;
  }
  auto* moved = static_cast<RmfFeatCacheEntry*>(std::realloc(entry, sizeof(RmfFeatCacheEntry) + bytes));
  // The entry is already unlinked and its bytes already subtracted, so freeing it keeps the counts
  // consistent.
  if (moved == nullptr) {
    std::free(entry);
    return kRmfNoMemory;
  }
  moved->size = bytes;
  LinkInChain(cache, moved);
  cache->bytesInUse += bytes;
  *newData = DataOf(moved);
  return 1;
}

// from is the state the mark must be in. For example, flag 0 gives from = 1, so the mark must be
// set, and it becomes 0. Requiring exactly one holder keeps readers away while the mark changes.
std::int32_t RmfFeatCacheSetWriting(RmfFeatCache* cache, void* data, std::int32_t flag) {
  if (cache == nullptr || data == nullptr) return kRmfBadArgument;
  RmfFeatCacheEntry* entry = EntryOf(data);
  if (entry->owner != cache || entry->references != 1) return kRmfMalformed;
  const std::uint8_t from = flag != 0 ? 0 : 1;
  if (entry->writing != from) return kRmfMalformed;
  entry->writing = static_cast<std::uint8_t>(1 - from);
  return 1;
}

std::int32_t RmfFeatCacheClear(RmfFeatCache* cache) {
  if (cache == nullptr) return kRmfBadArgument;
  // Held blocks are looked for one by one: a held block of 0 bytes leaves no
  // trace in the byte counts.
  for (std::uint32_t b = 0; b < cache->bucketCount; ++b) {
    for (const RmfFeatCacheEntry* e = cache->buckets[b]; e != nullptr; e = e->chainNext) {
      if (e->references != 0) return kRmfMalformed;
    }
  }
  FreeAllEntries(cache);
  return 1;
}

// Only released blocks can be evicted, so a need beyond budget - bytesInUse can never be met and
// nothing is evicted. The sum is taken in 64 bits so need + bytesReleased cannot wrap. For
// example, with budget 100, in use 60, released 35 and need 20: blocks go, oldest first, until
// released <= 20.
std::int32_t RmfFeatCacheTrim(RmfFeatCache* cache, std::int32_t need) {
  if (cache == nullptr || need < 0) return kRmfBadArgument;
  const auto bytes = static_cast<std::uint32_t>(need);
  if (bytes > FreeForUse(cache)) return 0;
  while (static_cast<std::uint64_t>(bytes) + cache->bytesReleased > FreeForUse(cache)) {
    RmfFeatCacheEntry* oldest = cache->releaseOldest;
    if (oldest == nullptr) return kRmfMalformed;
    UnlinkFromReleaseList(cache, oldest);
    UnlinkFromChain(cache, oldest);
    cache->bytesReleased -= oldest->size;
    ++cache->evicted;
    std::free(oldest);
  }
  return 1;
}

// This is the same header arithmetic as EntryOf, on a const pointer; it reads the owner stored in
// front of the data.
RmfFeatCache* RmfFeatCacheOwner(const void* data) {
  if (data == nullptr) return nullptr;
  return reinterpret_cast<const RmfFeatCacheEntry*>(static_cast<const std::uint8_t*>(data) - sizeof(RmfFeatCacheEntry))
      ->owner;
}
