// What route searches remember of the questions they ask again and again:
// the passages gathered at a junction point, the connection callback's answer
// for a stretch at a junction, the stretch walks from a junction, the
// traversal records of a part and where a vertex and its neighbours lie,
// and the whole expansion of a node (kept under the route settings it reads,
// ExpansionSettings). Every other one of them is a pure function of the map,
// the installed routing profile and a few of the route's settings, none of
// which is a route's own:
// the sources' boxes and tile levels (a change of the sources empties the
// map's route cache), the profile's callbacks, context and modes (the key of
// a profile slot of that cache) and exact lengths (part of a walk's key).
// So a memo lives on its profile's slot of the map's route cache and serves
// every search under that key (RouteSharedMemo), dropped with the slot. A
// route without a slot (the cache is off or a source disabled) has a memo of
// its own for one search. Time-dependent questions (a time request handed to
// the profile) are never remembered, nor walks and expansions while an
// origin and a destination share a feature (a walk then stops at the
// route's own ends).
//
// The memo is bounded: a memo on a profile slot gets its share of the map
// route cache's budget (RmfRouteMapCache.h), the one the map-memory setting
// sets, and a search's own memo kRmfSearchMemoDefaultBytes. It keeps two
// generations, each within half of the memo's bytes: what is kept goes into
// the young one, and what is found in the old one is copied into the young
// one. Once the young one is full it keeps what it has and answers the rest
// by asking; the next search that takes a full memo turns it: the old
// generation is dropped and the young one becomes the old one. So what the
// routes of late have used stays and what they have not goes first. A memo
// that cannot grow (no memory) does the same: it never fails a search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mapengine/format/base/TiTypes.h"
#include "mapengine/format/features/RmfProfile.h"
#include "mapengine/format/route/RmfFeatCache.h"
#include "mapengine/format/route/RmfJunctionJudge.h"
#include "mapengine/format/route/RmfRouteExpand.h"
#include "mapengine/format/route/RmfRouteRecord.h"
#include "mapengine/format/route/RmfRouteWalk.h"
#include "mapengine/format/route/RmfTileRouteTable.h"

// The most a search's own memo holds, bytes (a memo on a profile slot has
// its share of the map's budget instead).
inline constexpr std::size_t kRmfSearchMemoDefaultBytes = std::size_t{72} << 20;

struct RmfRoute;

namespace rmf::detail {

// An open-addressing hash table of fixed-size keys (W words) with linear
// probing; it only grows, from `Initial` slots (a power of two, about what a
// search of a town fills; fewer when the budget is smaller) up to what the
// memo's budget allows. It is kept at most half full: most lookups of a
// search miss, and a miss probes about 2.5 slots at half against 8.5 at
// three quarters.
template <std::size_t W, typename V, std::size_t Initial = 1024>
class MemoTable {
 public:
  using Key = std::array<std::uint32_t, W>;

  const V* Find(const Key& key) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (Same(s.key, key)) return &s.value;
    }
  }

  // Keeps the value (a key already there keeps its first value): false when
  // there is no room within `budget` more bytes.
  bool Insert(const Key& key, const V& value, std::size_t* budget) noexcept {
    if ((count_ + 1) * 2 > slots_.size() && !Grow(budget)) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.used) {
        if (Same(s.key, key)) return true;
        continue;
      }
      s.used = true;
      s.key = key;
      s.value = value;
      ++count_;
      return true;
    }
  }

  std::size_t size() const { return count_; }

 private:
  struct Slot {
    Key key;
    bool used;
    V value;
  };

  static bool Same(const Key& a, const Key& b) {
    std::uint32_t differ = 0;
    for (std::size_t i = 0; i < W; ++i) differ |= a[i] ^ b[i];
    return differ == 0;
  }

  static std::size_t Hash(const Key& key) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (std::uint32_t w : key) {
      h = (h ^ w) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h ^ (h >> 32));
  }

  bool Grow(std::size_t* budget) noexcept {
    std::size_t size = slots_.empty() ? Initial : slots_.size() * 2;
    // A first table that does not fit a small budget starts smaller.
    while (slots_.empty() && size > 16 && size * sizeof(Slot) > *budget) size /= 2;
    const std::size_t bytes = size * sizeof(Slot);
    const std::size_t held = slots_.size() * sizeof(Slot);
    if (bytes - held > *budget) return false;
    std::vector<Slot> grown;
    try {
      grown.assign(size, Slot{});
    } catch (...) {
      return false;
    }
    const std::size_t mask = size - 1;
    for (const Slot& s : slots_) {
      if (!s.used) continue;
      std::size_t i = Hash(s.key) & mask;
      while (grown[i].used) i = (i + 1) & mask;
      grown[i] = s;
    }
    slots_.swap(grown);
    *budget -= bytes - held;
    return true;
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

// The walk from a junction along a part, with its answer.
struct MemoWalk {
  std::int32_t result;  // of RmfRouteWalk: 1 or 0
  RmfWalk walk;
};

// A vertex of a part: its point and where the next nodes lie each way.
struct MemoVertex {
  TiPoint point;
  PassageGeometry geometry;
};

// Connection answers by the stretch they were asked for, within a budget of
// the holder's.
class AnswerMemo {
 public:
  bool Load(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side, std::uint32_t request,
            RmfConnectionAnswer* answer) const;
  // False when the answer found no room.
  bool Keep(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side, std::uint32_t request,
            const RmfConnectionAnswer& answer, std::size_t* budget);
  std::size_t size() const { return answers_.size(); }

 private:
  struct AnswerEntry {
    std::uint32_t request;
    std::int32_t counts[2];
    std::uint32_t first;  // index of its first item
  };
  MemoTable<5, AnswerEntry, 8192> answers_;
  std::vector<RmfRestriction> items_;
};

// What an expansion depends on of its route, besides the map, the profile
// and the node: the turn and group costs, the cost shift, the mode flags and
// the profile mode words.
struct ExpansionSettings {
  std::int32_t turnCosts[kRmfTurnSectors];
  std::uint32_t groupPenalties[kRmfGroupCodes][kRmfGroupCodes];
  std::uint32_t costShift;
  std::uint32_t modeFlags;
  std::uint32_t profileModes[2];
  bool operator==(const ExpansionSettings&) const = default;
};
ExpansionSettings SettingsOf(const RmfRoute* route);

// One generation of a memo: its tables within a budget, shared by the
// junction parts (junctions, walks, records, vertices), the expansions and
// the connection answers in the proportion 3 : 5 : 1.
class MemoGeneration {
 public:
  explicit MemoGeneration(std::size_t bytes = 0);
  // Whether a question was not kept for want of room.
  bool Full() const { return full_ || expansionsFull_; }
  // The bytes it holds.
  std::size_t Used() const;
  // Keeps what it holds but lets it grow to `most` bytes at most.
  void LimitTo(std::size_t most);

  // The passages gathered at a junction point: true with *junction filled
  // and, when `entry` is not null, the junction's entry written to it (for
  // the answers of its candidates below).
  bool LoadJunction(TiPoint at, std::int32_t minClass, bool tables, Junction* junction,
                    std::uint32_t* entry = nullptr) const;
  // Writes the entry the junction was kept under, or kNoEntry, to `entry`
  // when not null.
  void KeepJunction(TiPoint at, std::int32_t minClass, bool tables, const Junction& junction,
                    std::uint32_t* entry = nullptr);
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

  // The connection answer without restriction items for a candidate of a
  // kept junction, on `side`, asked with `request`: the same question as
  // LoadAnswer's for the candidate's stretch, kept beside the junction's
  // passages so that judging a junction reads one place of memory. Answers
  // with items, and requests beyond the profile's mode bits and the item
  // lists, are kept by LoadAnswer and KeepAnswer only.
  bool LoadCandidateAnswer(std::uint32_t entry, std::int32_t candidate, std::int32_t side, std::uint32_t request,
                           RmfConnectionAnswer* answer) const;
  // True when the answer was kept here.
  bool KeepCandidateAnswer(std::uint32_t entry, std::int32_t candidate, std::int32_t side, std::uint32_t request,
                           const RmfConnectionAnswer& answer);

  // The connection answer for the stretch of (key, part) that touches the
  // junction at `vertex` on `side`, asked with `request` and no time
  // request: true with the request word, the counts and the items written.
  bool LoadAnswer(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                  std::uint32_t request, RmfConnectionAnswer* answer) const;
  void KeepAnswer(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                  std::uint32_t request, const RmfConnectionAnswer& answer);

  // A stretch walk with follow set, no coefficients and no pending answer,
  // with exact lengths or not.
  const MemoWalk* FindWalk(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t direction,
                           std::int32_t passDirection, std::int32_t level, bool exact) const;
  void KeepWalk(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t direction,
                std::int32_t passDirection, std::int32_t level, bool exact, const MemoWalk& walk);

  // The two traversal records of a part (the table's).
  const std::array<RmfTraversal, 2>* FindRecords(const RmfFeatKey& key, std::int32_t part) const;
  void KeepRecords(const RmfFeatKey& key, std::int32_t part, const RmfTraversal* records);

  // A vertex's point and neighbours.
  const MemoVertex* FindVertex(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex) const;
  void KeepVertex(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, const MemoVertex& v);

  // The whole expansion of a node that carries no restriction items, under
  // the route settings last given to UseSettings (none given: nothing is
  // kept): true with the records, step times and step costs written and
  // *count set, when they were kept and fit `capacity`.
  bool LoadExpansion(const RmfExpandNodeRef& node, std::int32_t level, bool forward, RmfExpansion* records,
                     std::int32_t* stepTimes, std::int32_t* stepCosts, std::int32_t capacity,
                     std::int32_t* count) const;
  // Keeps an expansion whose records hand on no restriction items.
  void KeepExpansion(const RmfExpandNodeRef& node, std::int32_t level, bool forward, const RmfExpansion* records,
                     const std::int32_t* stepTimes, const std::int32_t* stepCosts, std::int32_t count);
  // The settings of the route about to search: the expansions kept under
  // other settings are forgotten.
  void UseSettings(const ExpansionSettings& settings);
  // Copies the candidates' answers of a junction kept in `from` under
  // `fromEntry` to this generation's junction kept under `entry`.
  void CopyCandidateAnswers(std::uint32_t entry, const MemoGeneration& from, std::uint32_t fromEntry,
                            std::int32_t count);

  std::size_t Remaining() const { return budget_; }
  std::size_t AnswersRemaining() const { return answerBudget_; }

 private:
  struct JunctionEntry {
    std::uint32_t first;  // index of its first candidate
    std::int32_t count;
  };
  struct ExpansionEntry {
    std::uint32_t first;  // index of its first record
    std::int32_t count;
  };
  struct Step {
    std::int32_t time;
    std::int32_t cost;
  };
  // A candidate's answers without items, by side and item list.
  struct KnownAnswer {
    std::uint32_t request;  // the answer's request word
    std::uint8_t asked;     // the question's request word
    std::uint8_t known;
  };
  struct CandidateAnswers {
    KnownAnswer ways[4];
  };
  // Each part's budget when empty, and what is left of it.
  std::size_t budget0_ = 0;
  std::size_t answerBudget0_ = 0;
  std::size_t expansionBudget0_ = 0;
  std::size_t budget_ = 0;
  std::size_t answerBudget_ = 0;
  bool full_ = false;
  MemoTable<3, JunctionEntry, 2048> junctions_;
  std::vector<RmfCandidate> candidates_;
  std::vector<PassageGeometry> geometry_;
  std::vector<CandidateAnswers> candidateAnswers_;  // beside candidates_
  AnswerMemo answers_;
  MemoTable<5, MemoWalk, 4096> walks_;
  MemoTable<3, std::array<RmfTraversal, 2>, 2048> records_;
  MemoTable<4, MemoVertex, 2048> vertices_;
  bool haveSettings_ = false;
  ExpansionSettings settings_{};
  std::size_t expansionBudget_ = 0;
  bool expansionsFull_ = false;
  MemoTable<4, ExpansionEntry, 4096> expansions_;
  std::vector<RmfExpansion> expansionRecords_;
  std::vector<Step> expansionSteps_;
};

// A memo of two generations (see the top of this file); its questions and
// answers are those of MemoGeneration. A junction's entry names the
// generation it is in.
class SearchMemo {
 public:
  explicit SearchMemo(std::size_t bytes = kRmfSearchMemoDefaultBytes);

  // Whether the young generation is full.
  bool Full() const { return young_.Full(); }
  // Drops the old generation; the young one becomes the old one.
  void Turn();
  // Forgets everything, giving the memory back.
  void Clear();
  // The most both generations hold together from now on: under a smaller
  // bound the old generation goes when both do not fit, and the young one
  // when it alone does not; a larger one applies from the next turn.
  void SetBytes(std::size_t bytes);
  std::size_t Bytes() const { return bytes_; }
  // The bytes both generations hold.
  std::size_t Used() const { return young_.Used() + old_.Used(); }
  // What is left of the young generation's budgets.
  std::size_t Remaining() const { return young_.Remaining(); }
  std::size_t AnswersRemaining() const { return young_.AnswersRemaining(); }

  bool LoadJunction(TiPoint at, std::int32_t minClass, bool tables, Junction* junction,
                    std::uint32_t* entry = nullptr);
  void KeepJunction(TiPoint at, std::int32_t minClass, bool tables, const Junction& junction,
                    std::uint32_t* entry = nullptr) {
    young_.KeepJunction(at, minClass, tables, junction, entry);
  }
  static constexpr std::uint32_t kNoEntry = MemoGeneration::kNoEntry;
  bool LoadCandidateAnswer(std::uint32_t entry, std::int32_t candidate, std::int32_t side, std::uint32_t request,
                           RmfConnectionAnswer* answer) const;
  bool KeepCandidateAnswer(std::uint32_t entry, std::int32_t candidate, std::int32_t side, std::uint32_t request,
                           const RmfConnectionAnswer& answer);
  bool LoadAnswer(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                  std::uint32_t request, RmfConnectionAnswer* answer);
  void KeepAnswer(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                  std::uint32_t request, const RmfConnectionAnswer& answer) {
    young_.KeepAnswer(key, part, vertex, side, request, answer);
  }
  const MemoWalk* FindWalk(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t direction,
                           std::int32_t passDirection, std::int32_t level, bool exact);
  void KeepWalk(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t direction,
                std::int32_t passDirection, std::int32_t level, bool exact, const MemoWalk& walk) {
    young_.KeepWalk(key, part, vertex, direction, passDirection, level, exact, walk);
  }
  const std::array<RmfTraversal, 2>* FindRecords(const RmfFeatKey& key, std::int32_t part);
  void KeepRecords(const RmfFeatKey& key, std::int32_t part, const RmfTraversal* records) {
    young_.KeepRecords(key, part, records);
  }
  const MemoVertex* FindVertex(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex);
  void KeepVertex(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, const MemoVertex& v) {
    young_.KeepVertex(key, part, vertex, v);
  }
  bool LoadExpansion(const RmfExpandNodeRef& node, std::int32_t level, bool forward, RmfExpansion* records,
                     std::int32_t* stepTimes, std::int32_t* stepCosts, std::int32_t capacity, std::int32_t* count);
  void KeepExpansion(const RmfExpandNodeRef& node, std::int32_t level, bool forward, const RmfExpansion* records,
                     const std::int32_t* stepTimes, const std::int32_t* stepCosts, std::int32_t count) {
    young_.KeepExpansion(node, level, forward, records, stepTimes, stepCosts, count);
  }
  void UseSettings(const ExpansionSettings& settings);

 private:
  // Entries of the old generation carry this bit.
  static constexpr std::uint32_t kOldEntry = 0x80000000u;
  std::size_t bytes_;
  MemoGeneration young_;
  MemoGeneration old_;
};

// The memo of the route's profile slot, made when the slot has none yet,
// given its share of the map's budget and turned when found full; null when
// the route keeps its tables itself (no slot, some source disabled), in
// time-dependent mode or without memory.
SearchMemo* RouteSharedMemo(RmfRoute* route);

// The bytes of the map's budget each profile slot's memo may hold when
// `memos` slots have one.
std::size_t MemoShare(std::uint32_t budget, std::int32_t memos);

// RmfRouteNodeConnections and RmfRouteExpandNode with a search's memo (null:
// none; never used in time-dependent mode).
std::int32_t NodeConnections(SearchMemo* memo, RmfRoute* route, std::int32_t fromRouteData, const void* routeDataNode,
                             const RmfArrivalRef* arriving, std::int32_t arrivingRestricted, std::int32_t reverse,
                             std::int32_t minClass, std::int32_t timeDependent, const std::int32_t* forwardCost,
                             const std::int32_t* backwardCost, std::int32_t skip, std::int32_t acceptRestricted,
                             std::int32_t useTileTable, const RmfFeatureRef* fetch, std::int32_t vertex,
                             std::int32_t forbidUTurns, std::int32_t cosine, RmfConnection* connections,
                             const void** routeDataNodeOut, std::int32_t* pendingFlag);
std::int32_t ExpandNode(SearchMemo* memo, RmfRoute* route, const RmfExpandNodeRef* node, std::int32_t level,
                        std::int32_t forward, const std::int32_t* forwardCost, const std::int32_t* backwardCost,
                        RmfExpandAllocFn alloc, void* allocContext, RmfExpansion* expansions, std::int32_t* stepTimes,
                        std::int32_t* stepCosts, std::int32_t capacity);

}  // namespace rmf::detail
