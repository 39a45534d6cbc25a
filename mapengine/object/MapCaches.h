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
// heading depends on the map alone. A search that failed (arena, cancel flag:
// the reader's last error says so) is not kept and is asked again next time;
// one that found nothing is kept as such.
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
// is loaded. A test whose near-street search failed is not kept, for the
// same reason as the searches.
//
// StreetNameCache keeps the street names made from a feature's attributes
// (GetStreetName before stripping or expanding, CMap::BuildStreetName) by
// reference and by the kind of name asked, with the detail setting it was
// made under. Names of ramps, trails, walkways and unnamed streets come from
// the language library, so it too is emptied when another one is loaded.
//
// StepStreetCache keeps the street a route step is named by where it is
// named by the street at its point (CMap::StepStreetInHeading), by point and
// heading. That street comes from the near search with a heading, and so is
// kept under the routing profile like it, and from a choice that compares
// names with the language library's ramp word, so it goes with the library
// too. StepLanesCache keeps the lanes of a step (CMap::StepLanesInHeading),
// from the same search.
//
// StreetChangeCache keeps whether the street changes between two route
// features that follow each other (CMap::IsStreetChangeBetween), by the two
// references and the detail setting. The test compares street names, some of
// which are the language library's words, with its street-type words.
//
// ResourceStringCache keeps the texts read from the language library by their
// id while it is loaded: a route's steps ask for the ramp, walkway and trail
// words again and again, and each read looks the library's resource up.
//
// The caches are bounded twice: by entries (kNearFeatureCacheEntries
// answers, kFeatureAttributeCacheEntries references, kIntersectionCacheEntries
// and kStreetNameCacheEntries answers, ...) and by the bytes they hold, the
// values with what they own on the heap and the index (SetByteLimit; the map
// engine object gives each its share of the map-memory setting, see
// CMap::LimitMapCaches). A cache that a new entry would take past either
// bound is emptied and fills again; a value larger than the whole byte bound
// is not kept. They are emptied when the map is unloaded
// (CMap::DropMapCaches). They have no lock of their own: every user runs
// under the engine's object lock, or on the route thread while the caller
// that holds that lock waits for it (CMap.h).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mapengine/format/RmfTypes.h"
#include "mapengine/format/base/TiTypes.h"

// Bytes a value holds: itself and what it owns on the heap (a string's
// characters when they do not fit in the string itself).
template <typename Char>
std::size_t HeldBytes(const std::basic_string<Char>& text) noexcept {
  const auto* self = reinterpret_cast<const unsigned char*>(&text);
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const bool inside = data >= self && data < self + sizeof text;
  return sizeof text + (inside ? 0 : (text.capacity() + 1) * sizeof(Char));
}
template <typename T>
std::size_t HeldBytes(const std::vector<T>& list) noexcept {
  std::size_t bytes = sizeof list + (list.capacity() - list.size()) * sizeof(T);
  for (const T& item : list) bytes += HeldBytes(item);
  return bytes;
}
template <typename T>
  requires std::is_trivially_copyable_v<T>
std::size_t HeldBytes(const T&) noexcept {
  return sizeof(T);
}

// Answers the near-street cache holds at most, and references the attribute
// cache holds at most (a reference's texts take about 250 bytes: some 8 MB
// when full; the steps of a few hundred routes across a town fit).
inline constexpr std::size_t kNearFeatureCacheEntries = 32768;
inline constexpr std::size_t kFeatureAttributeCacheEntries = 32768;
inline constexpr std::size_t kIntersectionCacheEntries = 16384;
inline constexpr std::size_t kStreetNameCacheEntries = 2 * kFeatureAttributeCacheEntries;
inline constexpr std::size_t kResourceStringCacheEntries = 1024;
inline constexpr std::size_t kStepPointCacheEntries = 16384;
inline constexpr std::size_t kStreetChangeCacheEntries = 32768;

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
  // Keeps the answer of a search that did not fail, an empty one too.
  // Without memory for it the answer is not kept: the cache is an aid, never
  // a failure.
  void Keep(const NearFeatureKey& key, const std::vector<RmfFeatureRef>& answer) noexcept {
    try {
      if (const auto kept = answers_.find(key); kept != answers_.end()) {
        bytes_ -= EntryBytes(kept->first, kept->second);
        answers_.erase(kept);
      }
      const std::size_t cost = EntryBytes(key, answer);
      if (cost > limit_) return;
      if (answers_.size() >= kNearFeatureCacheEntries || bytes_ + cost > limit_) Clear();
      // The kept copy is counted: its list holds no spare room.
      const auto kept = answers_.emplace(key, answer).first;
      bytes_ += EntryBytes(kept->first, kept->second);
    } catch (...) {
      // Nothing half made stays behind.
      if (const auto kept = answers_.find(key); kept != answers_.end()) answers_.erase(kept);
      bytes_ = Recount();
    }
  }
  void Clear() noexcept {
    answers_.clear();
    bytes_ = 0;
  }
  // Bounds what the cache holds to about `bytes`; emptied when over.
  void SetByteLimit(std::size_t bytes) noexcept {
    limit_ = bytes;
    if (bytes_ > limit_) Clear();
  }
  std::size_t size() const noexcept { return answers_.size(); }
  std::size_t bytes() const noexcept { return bytes_; }

 private:
  // An entry: the hash node (key, answer, link and hash), its bucket, and
  // what key and answer own on the heap.
  static std::size_t EntryBytes(const NearFeatureKey& key, const std::vector<RmfFeatureRef>& answer) noexcept {
    return sizeof(NearFeatureKey) - sizeof key.classes + HeldBytes(key.classes) + HeldBytes(answer) +
           3 * sizeof(void*);
  }
  std::size_t Recount() const noexcept {
    std::size_t bytes = 0;
    for (const auto& [key, answer] : answers_) bytes += EntryBytes(key, answer);
    return bytes;
  }
  std::unordered_map<NearFeatureKey, std::vector<RmfFeatureRef>, NearFeatureKeyHash> answers_;
  std::size_t bytes_ = 0;
  std::size_t limit_ = static_cast<std::size_t>(-1);
};

// One attribute of a feature as the reader gives it.
struct FeatureAttribute {
  std::string code;
  std::string value;
  std::string name;
};
using FeatureAttributes = std::vector<FeatureAttribute>;

inline std::size_t HeldBytes(const FeatureAttribute& a) noexcept {
  return HeldBytes(a.code) + HeldBytes(a.value) + HeldBytes(a.name);
}

// Values kept by a key in an open-addressed index at most half full (a power
// of two, up to twice the entries): a lookup is one probe most of the time,
// where a node table walks a chain through memory. A route's steps ask these
// caches some hundreds of times. The index starts small and doubles as values
// come, so that a cache asked a few times (the first request after start)
// does not make and clear room for all its entries. The values stay where
// they are until the table is emptied; a full table is emptied before it
// keeps another value.
template <typename Key, typename Value, std::size_t kEntries, typename Hash>
class KeptTable {
 public:
  // The kept value, or null.
  const Value* Find(const Key& key) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash{}(key) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.value == kEmpty) return nullptr;
      if (s.key == key) return &values_[s.value];
    }
  }
  // Keeps the value (in place of one kept under the key) and gives the kept
  // copy; null without memory for it.
  const Value* Keep(const Key& key, Value value) noexcept {
    try {
      const std::size_t cost = HeldBytes(value);
      if (cost + kFirstSlots * sizeof(Slot) > limit_) return nullptr;
      if (values_.size() >= kEntries || valueBytes_ + cost + SlotBytesFor(values_.size() + 1) > limit_) Clear();
      if (2 * (values_.size() + 1) > slots_.size()) Grow();
      const std::size_t mask = slots_.size() - 1;
      std::size_t i = Hash{}(key) & mask;
      for (; slots_[i].value != kEmpty; i = (i + 1) & mask) {
        if (slots_[i].key == key) {
          Value& kept = values_[slots_[i].value];
          valueBytes_ -= HeldBytes(kept);
          kept = std::move(value);
          valueBytes_ += HeldBytes(kept);
          return &kept;
        }
      }
      values_.push_back(std::move(value));
      valueBytes_ += HeldBytes(values_.back());
      slots_[i] = Slot{key, static_cast<std::uint32_t>(values_.size() - 1)};
      return &values_.back();
    } catch (...) {
      return nullptr;
    }
  }
  void Clear() noexcept {
    values_.clear();
    valueBytes_ = 0;
    if (!slots_.empty()) slots_.assign(slots_.size(), Slot{});
  }
  // Bounds what the table holds (values and index) to `bytes`; emptied, and
  // its index given back, when over.
  void SetByteLimit(std::size_t bytes) noexcept {
    limit_ = bytes;
    if (this->bytes() > limit_) {
      Clear();
      std::vector<Slot>().swap(slots_);
    }
  }
  std::size_t size() const noexcept { return values_.size(); }
  std::size_t bytes() const noexcept { return valueBytes_ + slots_.size() * sizeof(Slot); }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  static constexpr std::size_t kSlots = std::bit_ceil(2 * kEntries);
  static constexpr std::size_t kFirstSlots = kSlots < 256 ? kSlots : 256;
  struct Slot {
    Key key{};
    std::uint32_t value = kEmpty;  // index into values_
  };
  // The index's bytes once it holds `count` values.
  std::size_t SlotBytesFor(std::size_t count) const noexcept {
    std::size_t slots = slots_.empty() ? kFirstSlots : slots_.size();
    while (2 * count > slots && slots < kSlots) slots *= 2;
    return slots * sizeof(Slot);
  }
  // Doubles the index (made with the first kept value), placing the kept
  // keys again; throws without memory, leaving the index as it was.
  void Grow() {
    const std::size_t size = slots_.empty() ? kFirstSlots : std::min(2 * slots_.size(), kSlots);
    if (size == slots_.size()) return;
    std::vector<Slot> grown(size);
    const std::size_t mask = size - 1;
    for (const Slot& s : slots_) {
      if (s.value == kEmpty) continue;
      std::size_t i = Hash{}(s.key) & mask;
      while (grown[i].value != kEmpty) i = (i + 1) & mask;
      grown[i] = s;
    }
    slots_.swap(grown);
  }
  std::vector<Slot> slots_;
  std::deque<Value> values_;
  std::size_t valueBytes_ = 0;  // HeldBytes of the values
  std::size_t limit_ = static_cast<std::size_t>(-1);
};

// A hash of 32-bit words for the tables above.
inline std::size_t MixWords(std::initializer_list<std::uint32_t> words) noexcept {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL;
  for (const std::uint32_t word : words) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 29;
  }
  return static_cast<std::size_t>(h ^ (h >> 32));
}

// A feature reference as the tables' key: its 16 bytes as they are.
using FeatureRefKey = std::array<std::uint32_t, 4>;

inline FeatureRefKey FeatureRefKeyOf(const RmfFeatureRef& feature) noexcept {
  static_assert(sizeof(RmfFeatureRef) == sizeof(FeatureRefKey));
  FeatureRefKey key;
  std::memcpy(key.data(), &feature, sizeof key);
  return key;
}

class FeatureAttributeCache {
 public:
  // The kept attributes, or null.
  const FeatureAttributes* Find(const RmfFeatureRef& feature) const { return table_.Find(FeatureRefKeyOf(feature)); }
  // Keeps the attributes and gives the kept copy (it stays where it is until
  // the cache is emptied); null without memory for it.
  const FeatureAttributes* Keep(const RmfFeatureRef& feature, FeatureAttributes attributes) noexcept {
    return table_.Keep(FeatureRefKeyOf(feature), std::move(attributes));
  }
  void Clear() noexcept { table_.Clear(); }
  void SetByteLimit(std::size_t bytes) noexcept { table_.SetByteLimit(bytes); }
  std::size_t bytes() const noexcept { return table_.bytes(); }
  std::size_t size() const noexcept { return table_.size(); }

 private:
  struct Hash {
    std::size_t operator()(const FeatureRefKey& key) const noexcept {
      return MixWords({key[0], key[1], key[2], key[3]});
    }
  };
  KeptTable<FeatureRefKey, FeatureAttributes, kFeatureAttributeCacheEntries, Hash> table_;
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

// Yes-or-no answers kept by their question.
template <typename Key, std::size_t kEntries, typename Hash>
class KeptAnswers {
 public:
  // The kept answer: 1 or 0, or -1 when there is none.
  int Find(const Key& key) const {
    const bool* kept = table_.Find(key);
    return kept == nullptr ? -1 : (*kept ? 1 : 0);
  }
  void Keep(const Key& key, bool answer) noexcept { (void)table_.Keep(key, answer); }
  void Clear() noexcept { table_.Clear(); }
  void SetByteLimit(std::size_t bytes) noexcept { table_.SetByteLimit(bytes); }
  std::size_t bytes() const noexcept { return table_.bytes(); }
  std::size_t size() const noexcept { return table_.size(); }

 private:
  KeptTable<Key, bool, kEntries, Hash> table_;
};

struct IntersectionKeyHash {
  std::size_t operator()(const IntersectionKey& key) const noexcept {
    return MixWords({static_cast<std::uint32_t>(key.test.x), static_cast<std::uint32_t>(key.test.y),
                     static_cast<std::uint32_t>(key.reference.x), static_cast<std::uint32_t>(key.reference.y),
                     (key.sameRoad ? 1u : 0u) | (key.byClass ? 2u : 0u)});
  }
};
using IntersectionCache = KeptAnswers<IntersectionKey, kIntersectionCacheEntries, IntersectionKeyHash>;

// The kinds of street name StreetNameCache tells apart.
enum class StreetNameKind : std::uint8_t {
  kStreet = 0,        // GetStreetName, first name
  kSecondStreet = 1,  // GetStreetName, second name
  kBuilt = 2,         // CMap::BuildStreetName; add 1 for `second`
};

class StreetNameCache {
 public:
  // The kept name, or null. `kind` is a StreetNameKind (kBuilt + 1 for a
  // second built name); `detailed` is the detail the name was made with.
  const std::u16string* Find(const RmfFeatureRef& feature, unsigned kind, bool detailed) const {
    return table_.Find(KeyOf(feature, kind, detailed));
  }
  // Keeps a name; without memory for it the name is not kept.
  void Keep(const RmfFeatureRef& feature, unsigned kind, bool detailed, std::u16string name) noexcept {
    (void)table_.Keep(KeyOf(feature, kind, detailed), std::move(name));
  }
  void Clear() noexcept { table_.Clear(); }
  void SetByteLimit(std::size_t bytes) noexcept { table_.SetByteLimit(bytes); }
  std::size_t bytes() const noexcept { return table_.bytes(); }
  std::size_t size() const noexcept { return table_.size(); }

 private:
  struct Key {
    FeatureRefKey feature{};
    std::uint32_t kind = 0;  // kind * 2 + detailed
    bool operator==(const Key& other) const = default;
  };
  struct Hash {
    std::size_t operator()(const Key& key) const noexcept {
      return MixWords({key.feature[0], key.feature[1], key.feature[2], key.feature[3], key.kind});
    }
  };
  static Key KeyOf(const RmfFeatureRef& feature, unsigned kind, bool detailed) noexcept {
    return Key{FeatureRefKeyOf(feature), kind * 2 + (detailed ? 1u : 0u)};
  }
  KeptTable<Key, std::u16string, kStreetNameCacheEntries, Hash> table_;
};

class ResourceStringCache {
 public:
  // The kept text, or null.
  const std::u16string* Find(std::uint32_t id) const { return table_.Find(id); }
  // Keeps a text; without memory for it the text is not kept.
  void Keep(std::uint32_t id, std::u16string text) noexcept { (void)table_.Keep(id, std::move(text)); }
  void Clear() noexcept { table_.Clear(); }
  void SetByteLimit(std::size_t bytes) noexcept { table_.SetByteLimit(bytes); }
  std::size_t bytes() const noexcept { return table_.bytes(); }
  std::size_t size() const noexcept { return table_.size(); }

 private:
  struct Hash {
    std::size_t operator()(std::uint32_t id) const noexcept { return MixWords({id}); }
  };
  KeptTable<std::uint32_t, std::u16string, kResourceStringCacheEntries, Hash> table_;
};

struct StepPointKey {
  TiPoint point{};
  std::int32_t heading = -1;
  std::uint64_t profile = 0;
  bool detailed = false;
  bool operator==(const StepPointKey& other) const {
    return point.x == other.point.x && point.y == other.point.y && heading == other.heading &&
           profile == other.profile && detailed == other.detailed;
  }
};

// What a route step at a point, with a heading, is told from the streets
// there: the street it is named by (an RmfFeatureRef, all-zero for none) or
// the most lanes ahead.
template <typename Value>
class StepPointCache {
 public:
  // The kept answer, or null.
  const Value* Find(const StepPointKey& key) const { return table_.Find(key); }
  void Keep(const StepPointKey& key, const Value& answer) noexcept { (void)table_.Keep(key, answer); }
  void Clear() noexcept { table_.Clear(); }
  void SetByteLimit(std::size_t bytes) noexcept { table_.SetByteLimit(bytes); }
  std::size_t bytes() const noexcept { return table_.bytes(); }
  std::size_t size() const noexcept { return table_.size(); }

 private:
  struct Hash {
    std::size_t operator()(const StepPointKey& key) const noexcept {
      return MixWords({static_cast<std::uint32_t>(key.point.x), static_cast<std::uint32_t>(key.point.y),
                       static_cast<std::uint32_t>(key.heading), static_cast<std::uint32_t>(key.profile),
                       static_cast<std::uint32_t>(key.profile >> 32), key.detailed ? 1u : 0u});
    }
  };
  KeptTable<StepPointKey, Value, kStepPointCacheEntries, Hash> table_;
};
using StepStreetCache = StepPointCache<RmfFeatureRef>;
using StepLanesCache = StepPointCache<std::int32_t>;

struct StreetChangeKey {
  FeatureRefKey before{};
  FeatureRefKey now{};
  bool detailed = false;
  bool operator==(const StreetChangeKey& other) const = default;
};

struct StreetChangeKeyHash {
  std::size_t operator()(const StreetChangeKey& key) const noexcept {
    return MixWords({key.before[0], key.before[1], key.before[2], key.before[3], key.now[0], key.now[1], key.now[2],
                     key.now[3], key.detailed ? 1u : 0u});
  }
};
using StreetChangeCache = KeptAnswers<StreetChangeKey, kStreetChangeCacheEntries, StreetChangeKeyHash>;
