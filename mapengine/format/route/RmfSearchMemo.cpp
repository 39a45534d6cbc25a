// The route searches' memo (see the header).
#include "mapengine/format/route/RmfSearchMemo.h"

#include <algorithm>
#include <new>

#include "mapengine/format/route/RmfRouteInternal.h"
#include "mapengine/format/route/RmfRouteMapCache.h"

namespace rmf::detail {
namespace {

std::uint32_t Word(std::int32_t v) { return static_cast<std::uint32_t>(v); }
std::uint32_t SecondWord(const RmfFeatKey& key) { return key.b | (static_cast<std::uint32_t>(key.c) << 16); }

// Appends n elements to a vector within the budget: false when they do not
// fit or there is no memory (nothing appended then). The budget pays for
// the vector's capacity, which at least doubles when it grows.
template <typename T>
bool Append(std::vector<T>* to, const T* from, std::size_t n, std::size_t* budget) noexcept {
  const std::size_t need = to->size() + n;
  if (need > to->capacity()) {
    const std::size_t grown = std::max(need, 2 * to->capacity());
    const std::size_t charge = (grown - to->capacity()) * sizeof(T);
    if (charge > *budget) return false;
    try {
      to->reserve(grown);
    } catch (...) {
      return false;
    }
    *budget -= charge;
  }
  to->insert(to->end(), from, from + n);
  return true;
}

}  // namespace

bool SearchMemo::LoadJunction(TiPoint at, std::int32_t minClass, bool tables, Junction* junction,
                              std::uint32_t* entry) const {
  const JunctionEntry* e = junctions_.Find({Word(at.x), Word(at.y), Word(minClass) | (tables ? 0x100u : 0u)});
  if (e == nullptr) return false;
  if (entry != nullptr) *entry = e->first;
  junction->candidateCount = e->count;
  std::copy_n(candidates_.data() + e->first, e->count, junction->candidates);
  std::copy_n(geometry_.data() + e->first, e->count, junction->geometry);
  return true;
}

void SearchMemo::KeepJunction(TiPoint at, std::int32_t minClass, bool tables, const Junction& junction,
                              std::uint32_t* entry) {
  if (entry != nullptr) *entry = kNoEntry;
  const std::int32_t count = junction.candidateCount;
  if (count < 0 || count > kRmfMaxCandidates) return;
  const auto first = static_cast<std::uint32_t>(candidates_.size());
  const auto n = static_cast<std::size_t>(count);
  static const CandidateAnswers kUnknown[kRmfMaxCandidates] = {};
  // What is not kept gives its share of the budget back.
  const std::size_t budget = budget_;
  if (Append(&candidates_, junction.candidates, n, &budget_) && Append(&geometry_, junction.geometry, n, &budget_) &&
      Append(&candidateAnswers_, kUnknown, n, &budget_) &&
      junctions_.Insert({Word(at.x), Word(at.y), Word(minClass) | (tables ? 0x100u : 0u)},
                        JunctionEntry{first, count}, &budget_)) {
    if (entry != nullptr) *entry = first;
    return;
  }
  candidates_.resize(first);
  geometry_.resize(std::min<std::size_t>(geometry_.size(), first));
  candidateAnswers_.resize(std::min<std::size_t>(candidateAnswers_.size(), first));
  budget_ = budget;
  full_ = true;
}

namespace {
// The way of a candidate's answers a question asks for: -1 for questions
// kept by the general table only.
std::int32_t WayOf(std::int32_t side, std::uint32_t request) {
  const std::uint32_t lists = kRmfConnectionFirstItems | kRmfConnectionSecondItems;
  if ((request & ~(0x3u | lists)) != 0) return -1;
  const std::uint32_t list = request & lists;
  if (list != kRmfConnectionFirstItems && list != kRmfConnectionSecondItems) return -1;
  return (side > 0 ? 2 : 0) + (list == kRmfConnectionSecondItems ? 1 : 0);
}
}  // namespace

bool SearchMemo::LoadCandidateAnswer(std::uint32_t entry, std::int32_t candidate, std::int32_t side,
                                     std::uint32_t request, RmfConnectionAnswer* answer) const {
  const std::int32_t way = WayOf(side, request);
  if (way < 0 || entry == kNoEntry || candidate < 0 || candidate >= kRmfMaxCandidates ||
      std::size_t{entry} + static_cast<std::size_t>(candidate) >= candidateAnswers_.size()) {
    return false;
  }
  const KnownAnswer& k = candidateAnswers_[entry + static_cast<std::uint32_t>(candidate)].ways[way];
  if (k.known == 0 || k.asked != request) return false;
  answer->request = k.request;
  answer->itemCounts[0] = answer->itemCounts[1] = 0;
  return true;
}

bool SearchMemo::KeepCandidateAnswer(std::uint32_t entry, std::int32_t candidate, std::int32_t side,
                                     std::uint32_t request, const RmfConnectionAnswer& answer) {
  const std::int32_t way = WayOf(side, request);
  if (way < 0 || entry == kNoEntry || candidate < 0 || candidate >= kRmfMaxCandidates ||
      std::size_t{entry} + static_cast<std::size_t>(candidate) >= candidateAnswers_.size() ||
      answer.itemCounts[0] != 0 || answer.itemCounts[1] != 0) {
    return false;
  }
  KnownAnswer& k = candidateAnswers_[entry + static_cast<std::uint32_t>(candidate)].ways[way];
  k.request = answer.request;
  k.asked = static_cast<std::uint8_t>(request);
  k.known = 1;
  return true;
}

void SearchMemo::Clear() { *this = SearchMemo(); }

bool SearchMemo::LoadAnswer(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                            std::uint32_t request, RmfConnectionAnswer* answer) const {
  return answers_.Load(key, part, vertex, side, request, answer);
}

void SearchMemo::KeepAnswer(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                            std::uint32_t request, const RmfConnectionAnswer& answer) {
  if (!answers_.Keep(key, part, vertex, side, request, answer, &answerBudget_)) full_ = true;
}

bool AnswerMemo::Load(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                      std::uint32_t request, RmfConnectionAnswer* answer) const {
  const AnswerEntry* e =
      answers_.Find({key.a, SecondWord(key), Word(part), Word(vertex) | (side > 0 ? 0x80000000u : 0u), request});
  if (e == nullptr) return false;
  answer->request = e->request;
  std::uint32_t at = e->first;
  for (std::int32_t list = 0; list < 2; ++list) {
    answer->itemCounts[list] = e->counts[list];
    std::copy_n(items_.data() + at, e->counts[list], answer->items[list]);
    at += static_cast<std::uint32_t>(e->counts[list]);
  }
  return true;
}

bool AnswerMemo::Keep(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                      std::uint32_t request, const RmfConnectionAnswer& answer, std::size_t* budgetLeft) {
  // Counts the answer cannot hold are not the memo's to judge: such an
  // answer is asked for again.
  for (const std::int32_t c : answer.itemCounts) {
    if (c < 0 || c > kRmfConnectionItems) return true;
  }
  const auto first = static_cast<std::uint32_t>(items_.size());
  const std::size_t budget = *budgetLeft;
  if (Append(&items_, answer.items[0], static_cast<std::size_t>(answer.itemCounts[0]), budgetLeft) &&
      Append(&items_, answer.items[1], static_cast<std::size_t>(answer.itemCounts[1]), budgetLeft) &&
      answers_.Insert({key.a, SecondWord(key), Word(part), Word(vertex) | (side > 0 ? 0x80000000u : 0u), request},
                      AnswerEntry{answer.request, {answer.itemCounts[0], answer.itemCounts[1]}, first}, budgetLeft)) {
    return true;
  }
  items_.resize(first);
  *budgetLeft = budget;
  return false;
}

namespace {
void FreeSharedMemo(void* memo) { delete static_cast<SearchMemo*>(memo); }
}  // namespace

SearchMemo* RouteSharedMemo(RmfRoute* route) {
  if ((route->modeFlags & kRmfRouteModeTimeDependent) != 0) return nullptr;
  RmfRouteMapCache* map = RouteMap(route);
  if (map == nullptr) return nullptr;
  RmfRouteMapProfile& slot = map->profiles[route->mapSlot];
  if (slot.searchMemo == nullptr) {
    auto* made = new (std::nothrow) SearchMemo();
    if (made == nullptr) return nullptr;
    slot.searchMemo = made;
    slot.searchMemoFree = &FreeSharedMemo;
  }
  if (slot.searchMemoFree != &FreeSharedMemo) return nullptr;
  auto* memo = static_cast<SearchMemo*>(slot.searchMemo);
  if (memo->Full()) memo->Clear();
  return memo;
}

namespace {
std::uint32_t WalkWord(std::int32_t direction, std::int32_t passDirection, std::int32_t level, bool exact) {
  return Word(direction + 1) | (Word(passDirection + 1) << 4) | (Word(level) << 8) | (exact ? 0x80000000u : 0u);
}
}  // namespace

ExpansionSettings SettingsOf(const RmfRoute* route) {
  ExpansionSettings s{};
  std::copy_n(route->turnCosts, kRmfTurnSectors, s.turnCosts);
  for (std::int32_t i = 0; i < kRmfGroupCodes; ++i) {
    std::copy_n(route->groupPenalties[i], kRmfGroupCodes, s.groupPenalties[i]);
  }
  s.costShift = route->costShift;
  s.modeFlags = route->modeFlags;
  s.profileModes[0] = route->profileModes[0];
  s.profileModes[1] = route->profileModes[1];
  return s;
}

void SearchMemo::UseSettings(const ExpansionSettings& settings) {
  if (haveSettings_ && settings == settings_ && !expansionsFull_) return;
  expansions_ = {};
  expansionRecords_ = {};
  expansionSteps_ = {};
  expansionBudget_ = kRmfExpansionMemoBytes;
  expansionsFull_ = false;
  settings_ = settings;
  haveSettings_ = true;
}

namespace {
std::array<std::uint32_t, 4> ExpansionKey(const RmfExpandNodeRef& node, std::int32_t level, bool forward) {
  return {node.ref.featureId, node.ref.secondId, node.ref.packed,
          Word(level) | (forward ? 0x100u : 0u) | (Word(node.walked) << 9)};
}
}  // namespace

bool SearchMemo::LoadExpansion(const RmfExpandNodeRef& node, std::int32_t level, bool forward, RmfExpansion* records,
                               std::int32_t* stepTimes, std::int32_t* stepCosts, std::int32_t capacity,
                               std::int32_t* count) const {
  if (!haveSettings_ || node.ref.pending != nullptr) return false;
  const ExpansionEntry* e = expansions_.Find(ExpansionKey(node, level, forward));
  if (e == nullptr || e->count > capacity) return false;
  std::copy_n(expansionRecords_.data() + e->first, e->count, records);
  for (std::int32_t i = 0; i < e->count; ++i) {
    const Step& step = expansionSteps_[e->first + static_cast<std::uint32_t>(i)];
    if (stepTimes != nullptr) stepTimes[i] = step.time;
    if (stepCosts != nullptr) stepCosts[i] = step.cost;
  }
  *count = e->count;
  return true;
}

void SearchMemo::KeepExpansion(const RmfExpandNodeRef& node, std::int32_t level, bool forward,
                               const RmfExpansion* records, const std::int32_t* stepTimes,
                               const std::int32_t* stepCosts, std::int32_t count) {
  if (!haveSettings_ || node.ref.pending != nullptr || stepTimes == nullptr || stepCosts == nullptr || count < 0 ||
      count > kRmfExpandCapacity) {
    return;
  }
  Step steps[kRmfExpandCapacity];
  for (std::int32_t i = 0; i < count; ++i) {
    if (records[i].pending != nullptr) return;
    steps[i] = Step{stepTimes[i], stepCosts[i]};
  }
  const auto first = static_cast<std::uint32_t>(expansionRecords_.size());
  const auto n = static_cast<std::size_t>(count);
  const std::size_t budget = expansionBudget_;
  if (Append(&expansionRecords_, records, n, &expansionBudget_) &&
      Append(&expansionSteps_, steps, n, &expansionBudget_) &&
      expansions_.Insert(ExpansionKey(node, level, forward), ExpansionEntry{first, count}, &expansionBudget_)) {
    return;
  }
  expansionRecords_.resize(first);
  expansionSteps_.resize(std::min<std::size_t>(expansionSteps_.size(), first));
  expansionBudget_ = budget;
  expansionsFull_ = true;
}

const MemoWalk* SearchMemo::FindWalk(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex,
                                     std::int32_t direction, std::int32_t passDirection, std::int32_t level,
                                     bool exact) const {
  return walks_.Find(
      {key.a, SecondWord(key), Word(part), Word(vertex), WalkWord(direction, passDirection, level, exact)});
}

void SearchMemo::KeepWalk(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t direction,
                          std::int32_t passDirection, std::int32_t level, bool exact, const MemoWalk& walk) {
  const MemoTable<5, MemoWalk, 4096>::Key k{key.a, SecondWord(key), Word(part), Word(vertex),
                                             WalkWord(direction, passDirection, level, exact)};
  if (!walks_.Insert(k, walk, &budget_)) full_ = true;
}

const std::array<RmfTraversal, 2>* SearchMemo::FindRecords(const RmfFeatKey& key, std::int32_t part) const {
  return records_.Find({key.a, SecondWord(key), Word(part)});
}

void SearchMemo::KeepRecords(const RmfFeatKey& key, std::int32_t part, const RmfTraversal* records) {
  if (!records_.Insert({key.a, SecondWord(key), Word(part)}, std::array<RmfTraversal, 2>{records[0], records[1]},
                       &budget_)) {
    full_ = true;
  }
}

const MemoVertex* SearchMemo::FindVertex(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex) const {
  return vertices_.Find({key.a, SecondWord(key), Word(part), Word(vertex)});
}

void SearchMemo::KeepVertex(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, const MemoVertex& v) {
  if (!vertices_.Insert({key.a, SecondWord(key), Word(part), Word(vertex)}, v, &budget_)) full_ = true;
}

}  // namespace rmf::detail
