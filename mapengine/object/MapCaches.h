// Caches of the map engine object that hold what depends on the loaded map
// only, so that a route request does not ask the map reader again what an
// earlier step or request already asked.
//
// NearFeatureCache keeps the answers of the widening near-street search
// (GetNearbyCrossStreetFeatures, CMap::GetFeaturesInHeading) by their
// arguments. The reader's near-point search reads the map, the class filter
// the search sets and, for a search with a heading only, the routing profile
// installed in the reader (its one-way test at junctions). A search with a
// heading is therefore kept under the profile it ran with, and only while the
// caller can name that profile (see CMap::RouteProfileTag); one without a
// heading depends on the map alone. Only searches that found something are
// kept: a search that found nothing may have failed (arena, cancel flag), and
// is asked again next time.
//
// FeatureAttributeCache keeps the attribute texts of a feature reference as
// the reader gives them (code, value and name of each attribute in index
// order), so that the street name, the ramp test and the other texts of one
// feature are read from the map once. A reference is kept whole (all of its
// 16 bytes): the reader's answer depends on the part and, for a point
// reference, on its vertex.
//
// IntersectionCache keeps the answers of the intersection test
// (CMap::IsAtIntersection) by its arguments. The test reads the map and
// compares street names, some of which (walkways, trails, ramps) come from
// the language library, so the cache is also emptied when another library
// is loaded. Only tests that found streets at the point are kept, for the
// same reason as the near-street searches.
//
// The caches are bounded (kNearFeatureCacheEntries answers,
// kFeatureAttributeCacheEntries references, kIntersectionCacheEntries
// answers; a full cache is emptied and fills again) and emptied when the map
// is unloaded (CMap::DropMapCaches). They
// have no lock of their own: every user runs under the engine's object lock,
// or on the route thread while the caller that holds that lock waits for it
// (CMap.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mapengine/format/RmfTypes.h"
#include "mapengine/format/base/TiTypes.h"

// Answers the near-street cache holds at most, and references the attribute
// cache holds at most (a reference's texts take about 250 bytes: some 8 MB
// when full; the steps of a few hundred routes across a town fit).
inline constexpr std::size_t kNearFeatureCacheEntries = 8192;
inline constexpr std::size_t kFeatureAttributeCacheEntries = 32768;
inline constexpr std::size_t kIntersectionCacheEntries = 16384;

struct NearFeatureKey {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t startFeet = 0;
  std::int32_t largestFeet = 0;
  std::int32_t heading = -1;  // degrees; -1 for a search without one
  std::int32_t limit = 0;
  std::uint64_t profile = 0;  // the routing profile's tag for a search with a heading, else 0
  std::string classes;

  bool operator==(const NearFeatureKey& other) const = default;
};

struct NearFeatureKeyHash {
  std::size_t operator()(const NearFeatureKey& key) const noexcept {
    std::uint64_t h = 1469598103934665603ULL;
    const auto mix = [&h](std::uint64_t v) {
      h ^= v;
      h *= 1099511628211ULL;
    };
    mix(static_cast<std::uint32_t>(key.x));
    mix(static_cast<std::uint32_t>(key.y));
    mix(static_cast<std::uint32_t>(key.startFeet));
    mix(static_cast<std::uint32_t>(key.largestFeet));
    mix(static_cast<std::uint32_t>(key.heading));
    mix(static_cast<std::uint32_t>(key.limit));
    mix(key.profile);
    for (const char c : key.classes) mix(static_cast<unsigned char>(c));
    return static_cast<std::size_t>(h);
  }
};

class NearFeatureCache {
 public:
  // The kept answer, or null.
  const std::vector<RmfFeatureRef>* Find(const NearFeatureKey& key) const {
    const auto found = answers_.find(key);
    return found == answers_.end() ? nullptr : &found->second;
  }
  // Keeps a non-empty answer (an empty one is not kept). Without memory
  // for it the answer is not kept: the cache is an aid, never a failure.
  void Keep(const NearFeatureKey& key, const std::vector<RmfFeatureRef>& answer) noexcept {
    if (answer.empty()) return;
    try {
      if (answers_.size() >= kNearFeatureCacheEntries) answers_.clear();
      answers_.insert_or_assign(key, answer);
    } catch (...) {
      answers_.erase(key);  // nothing half made stays behind
    }
  }
  void Clear() noexcept { answers_.clear(); }
  std::size_t size() const noexcept { return answers_.size(); }

 private:
  std::unordered_map<NearFeatureKey, std::vector<RmfFeatureRef>, NearFeatureKeyHash> answers_;
};

// One attribute of a feature as the reader gives it.
struct FeatureAttribute {
  std::string code;
  std::string value;
  std::string name;
};
using FeatureAttributes = std::vector<FeatureAttribute>;

class FeatureAttributeCache {
 public:
  using Key = std::array<std::uint32_t, 4>;

  static Key KeyOf(const RmfFeatureRef& feature) noexcept {
    static_assert(sizeof(RmfFeatureRef) == sizeof(Key));
    Key key;
    std::memcpy(key.data(), &feature, sizeof key);
    return key;
  }
  // The kept attributes, or null. One route's steps ask about a thousand
  // times, so the references are found in an open-addressed index of twice
  // the entries (one probe, most of the time) rather than a node table.
  const FeatureAttributes* Find(const RmfFeatureRef& feature) const {
    if (slots_.empty()) return nullptr;
    const Key key = KeyOf(feature);
    for (std::size_t i = Hash(key) & kSlotMask;; i = (i + 1) & kSlotMask) {
      const Slot& s = slots_[i];
      if (s.value == kEmpty) return nullptr;
      if (s.key == key) return &values_[s.value];
    }
  }
  // Keeps the attributes and gives the kept copy (it stays where it is until
  // the cache is emptied); null without memory for it.
  const FeatureAttributes* Keep(const RmfFeatureRef& feature, FeatureAttributes attributes) noexcept {
    const Key key = KeyOf(feature);
    try {
      if (slots_.empty()) slots_.assign(kSlots, Slot{});
      if (values_.size() >= kFeatureAttributeCacheEntries) Clear();
      std::size_t i = Hash(key) & kSlotMask;
      for (; slots_[i].value != kEmpty; i = (i + 1) & kSlotMask) {
        if (slots_[i].key == key) {
          FeatureAttributes& kept = values_[slots_[i].value];
          kept = std::move(attributes);
          return &kept;
        }
      }
      values_.push_back(std::move(attributes));
      slots_[i] = Slot{key, static_cast<std::uint32_t>(values_.size() - 1)};
      return &values_.back();
    } catch (...) {
      return nullptr;
    }
  }
  void Clear() noexcept {
    values_.clear();
    if (!slots_.empty()) slots_.assign(kSlots, Slot{});
  }
  std::size_t size() const noexcept { return values_.size(); }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::size_t kSlots = 2 * kFeatureAttributeCacheEntries;  // a power of two
  static constexpr std::size_t kSlotMask = kSlots - 1;
  static_assert((kSlots & kSlotMask) == 0);
  struct Slot {
    Key key{};
    std::uint32_t value = kEmpty;  // index into values_
  };
  static std::size_t Hash(const Key& key) noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (const std::uint32_t word : key) {
      h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
  }
  std::vector<Slot> slots_;                // made with the first kept reference
  std::deque<FeatureAttributes> values_;  // stays where it is as it grows
};

struct IntersectionKey {
  TiPoint test{};
  TiPoint reference{};
  bool sameRoad = false;
  bool byClass = false;
  bool operator==(const IntersectionKey& other) const {
    return test.x == other.test.x && test.y == other.test.y && reference.x == other.reference.x &&
           reference.y == other.reference.y && sameRoad == other.sameRoad && byClass == other.byClass;
  }
};

class IntersectionCache {
 public:
  // The kept answer: 1 or 0, or -1 when there is none.
  int Find(const IntersectionKey& key) const {
    const auto found = answers_.find(key);
    return found == answers_.end() ? -1 : (found->second ? 1 : 0);
  }
  void Keep(const IntersectionKey& key, bool answer) noexcept {
    try {
      if (answers_.size() >= kIntersectionCacheEntries) answers_.clear();
      answers_.insert_or_assign(key, answer);
    } catch (...) {
      answers_.erase(key);
    }
  }
  void Clear() noexcept { answers_.clear(); }
  std::size_t size() const noexcept { return answers_.size(); }

 private:
  struct KeyHash {
    std::size_t operator()(const IntersectionKey& key) const noexcept {
      std::uint64_t h = 0x9E3779B97F4A7C15ULL;
      for (const std::int32_t v : {key.test.x, key.test.y, key.reference.x, key.reference.y}) {
        h = (h ^ static_cast<std::uint32_t>(v)) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 29;
      }
      h ^= (key.sameRoad ? 1u : 0u) | (key.byClass ? 2u : 0u);
      return static_cast<std::size_t>(h * 0xFF51AFD7ED558CCDULL >> 16);
    }
  };
  std::unordered_map<IntersectionKey, bool, KeyHash> answers_;
};
