// The route searches' memo (see the header).
#include "mapengine/format/route/RmfSearchMemo.h"

#include <algorithm>
#include <new>

#include "mapengine/format/route/RmfRouteInternal.h"
#include "mapengine/format/route/RmfRouteMapCache.h"

namespace rmf::detail {
namespace {

// Reinterprets the signed value's bits as an unsigned key word, so negative values still give
// distinct keys (-1 becomes 0xFFFFFFFF).
std::uint32_t Word(std::int32_t v) { return static_cast<std::uint32_t>(v); }
// Packs the key's b and c into one key word, with c shifted to start at bit 16.
std::uint32_t SecondWord(const RmfFeatKey& key) { return key.b | (static_cast<std::uint32_t>(key.c) << 16); }

// Appends n elements to a vector within the budget: false when they do not
// fit or there is no memory (nothing appended then). The budget pays for
// the vector's capacity, which at least doubles when it grows.
template <typename T>
bool Append(std::vector<T>* to, const T* from, std::size_t n, std::size_t* budget) noexcept {
  // need is the size after appending; the vector grows only when it passes the current capacity.
  const std::size_t need = to->size() + n;
  if (need > to->capacity()) {
    // Growth at least doubles, so repeated small appends reallocate rarely. For example, size 10,
    // capacity 10, n 3 gives need 13 and grown 20, charging 10 * sizeof(T). From capacity 0 with n
    // 5, grown is just 5.
    const std::size_t grown = std::max(need, 2 * to->capacity());
    const std::size_t charge = (grown - to->capacity()) * sizeof(T);
    // The budget is checked before reserve, so a refused append leaves both the vector and the
    // budget untouched.
    if (charge > *budget) return false;
    try {
      // reserve can throw on no memory; catching it keeps the function noexcept, and nothing is
      // charged then.
      to->reserve(grown);
    } catch (...) {
      return false;
    }
    *budget -= charge;
  }
  // Capacity already covers need here, so this insert does not reallocate.
  to->insert(to->end(), from, from + n);
  return true;
}

}  // namespace

// A junction is keyed by its point and minClass, with bit 0x100 set when tables is true.
// candidates_, geometry_ and candidateAnswers_ are parallel arrays indexed from the entry's first.
// *entry reports that index so later candidate-answer calls can find the junction's slots.
bool MemoGeneration::LoadJunction(TiPoint at, std::int32_t minClass, bool tables, Junction* junction,
                              std::uint32_t* entry) const {
  const JunctionEntry* e = junctions_.Find({Word(at.x), Word(at.y), Word(minClass) | (tables ? 0x100u : 0u)});
  if (e == nullptr) return false;
  if (entry != nullptr) *entry = e->first;
  junction->candidateCount = e->count;
  std::copy_n(candidates_.data() + e->first, e->count, junction->candidates);
  std::copy_n(geometry_.data() + e->first, e->count, junction->geometry);
  return true;
}

void MemoGeneration::KeepJunction(TiPoint at, std::int32_t minClass, bool tables, const Junction& junction,
                              std::uint32_t* entry) {
  // Set first so every early return below leaves the caller seeing no entry.
  if (entry != nullptr) *entry = kNoEntry;
  const std::int32_t count = junction.candidateCount;
  // Counts outside 0..kRmfMaxCandidates are not kept and do not mark the generation full.
  if (count < 0 || count > kRmfMaxCandidates) return;
  // Entries stay below the bit SearchMemo marks the old generation's with.
  if (candidates_.size() >= 0x7FFFFFFFu - kRmfMaxCandidates) return;
  // first is the shared starting index of this junction in all three parallel arrays.
  const auto first = static_cast<std::uint32_t>(candidates_.size());
  const auto n = static_cast<std::size_t>(count);
  // Zero-initialised answers have known == 0, so every kept candidate starts with no way answered.
  static const CandidateAnswers kUnknown[kRmfMaxCandidates] = {};
  // What is not kept gives its share of the budget back.
  const std::size_t budget = budget_;
  // The appends and the table insert run in order and stop at the first failure, which can leave
  // later arrays shorter than candidates_.
  if (Append(&candidates_, junction.candidates, n, &budget_) && Append(&geometry_, junction.geometry, n, &budget_) &&
      Append(&candidateAnswers_, kUnknown, n, &budget_) &&
      junctions_.Insert({Word(at.x), Word(at.y), Word(minClass) | (tables ? 0x100u : 0u)},
                        JunctionEntry{first, count}, &budget_)) {
    if (entry != nullptr) *entry = first;
    return;
  }
  // Rolls back a partial keep. candidates_ was always appended to, but the other two arrays may
  // not have grown, hence the min.
  candidates_.resize(first);
  geometry_.resize(std::min<std::size_t>(geometry_.size(), first));
  candidateAnswers_.resize(std::min<std::size_t>(candidateAnswers_.size(), first));
  // Restores the budget to its value before the call, undoing any charges made by appends that
  // succeeded.
  budget_ = budget;
  // Marks the generation as out of room, which RouteSharedMemo checks through Full() before
  // handing the memo out.
  full_ = true;
}

namespace {
// The way of a candidate's answers a question asks for: -1 for questions
// kept by the general table only.
std::int32_t WayOf(std::int32_t side, std::uint32_t request) {
  // Only the low two bits and the two list flags may be set in a request this per-candidate table
  // answers.
  const std::uint32_t lists = kRmfConnectionFirstItems | kRmfConnectionSecondItems;
  if ((request & ~(0x3u | lists)) != 0) return -1;
  const std::uint32_t list = request & lists;
  // Exactly one list must be asked for; asking for both, or neither, falls to the general table.
  if (list != kRmfConnectionFirstItems && list != kRmfConnectionSecondItems) return -1;
  // Four ways per candidate. For example, side 1 with the second list gives 2 + 1 = 3, and side 0
  // with the first list gives 0.
  return (side > 0 ? 2 : 0) + (list == kRmfConnectionSecondItems ? 1 : 0);
}
}  // namespace

bool MemoGeneration::LoadCandidateAnswer(std::uint32_t entry, std::int32_t candidate, std::int32_t side,
                                     std::uint32_t request, RmfConnectionAnswer* answer) const {
  // Rejects a kNoEntry entry, an out-of-range candidate, or an index past candidateAnswers_ before
  // indexing.
  const std::int32_t way = WayOf(side, request);
  if (way < 0 || entry == kNoEntry || candidate < 0 || candidate >= kRmfMaxCandidates ||
      std::size_t{entry} + static_cast<std::size_t>(candidate) >= candidateAnswers_.size()) {
    return false;
  }
  const KnownAnswer& k = candidateAnswers_[entry + static_cast<std::uint32_t>(candidate)].ways[way];
  // asked holds the request an answer was kept under, so a different request mapping to the same
  // way is a miss.
  if (k.known == 0 || k.asked != request) return false;
  answer->request = k.request;
  // Per-candidate answers are only kept with both item lists empty, so the counts are set to zero
  // and no items are copied.
  answer->itemCounts[0] = answer->itemCounts[1] = 0;
  return true;
}

bool MemoGeneration::KeepCandidateAnswer(std::uint32_t entry, std::int32_t candidate, std::int32_t side,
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

// Splits the byte bound into three budgets: three ninths general, one ninth answers, the rest
// expansions. Their sum is always bytes. For example, 900 gives 300, 100 and 500, and 10 gives 3,
// 1 and 6.
MemoGeneration::MemoGeneration(std::size_t bytes)
    : budget0_(bytes / 9 * 3),
      answerBudget0_(bytes / 9),
      expansionBudget0_(bytes - bytes / 9 * 4),
      budget_(budget0_),
      answerBudget_(answerBudget0_),
      expansionBudget_(expansionBudget0_) {}

// Sums what each of the three budgets has spent since it was set.
std::size_t MemoGeneration::Used() const {
  return (budget0_ - budget_) + (answerBudget0_ - answerBudget_) + (expansionBudget0_ - expansionBudget_);
}

// Lowers the three budgets so that spent plus remaining is at most most. What is already spent
// stays; only what remains is cut.
void MemoGeneration::LimitTo(std::size_t most) {
  const std::size_t used = Used();
  const std::size_t left = budget_ + answerBudget_ + expansionBudget_;
  if (used + left <= most) return;
  // What each part has left shrinks in proportion.
  const double keep = most > used && left > 0 ? static_cast<double>(most - used) / static_cast<double>(left) : 0.0;
  const auto shrink = [keep](std::size_t* remaining, std::size_t* initial) {
    // Truncating toward zero keeps the total at or under most. Each part's initial value drops by
    // the amount cut, so its Used share is unchanged.
    const auto kept = static_cast<std::size_t>(static_cast<double>(*remaining) * keep);
    *initial -= *remaining - kept;
    *remaining = kept;
  };
  shrink(&budget_, &budget0_);
  shrink(&answerBudget_, &answerBudget0_);
  shrink(&expansionBudget_, &expansionBudget0_);
}

bool MemoGeneration::LoadAnswer(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                            std::uint32_t request, RmfConnectionAnswer* answer) const {
  return answers_.Load(key, part, vertex, side, request, answer);
}

void MemoGeneration::KeepAnswer(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                            std::uint32_t request, const RmfConnectionAnswer& answer) {
  // A refused answer marks the whole generation full.
  if (!answers_.Keep(key, part, vertex, side, request, answer, &answerBudget_)) full_ = true;
}

bool AnswerMemo::Load(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                      std::uint32_t request, RmfConnectionAnswer* answer) const {
  // The key has five words; a positive side sets the vertex word's top bit.
  const AnswerEntry* e =
      answers_.Find({key.a, SecondWord(key), Word(part), Word(vertex) | (side > 0 ? 0x80000000u : 0u), request});
  if (e == nullptr) return false;
  answer->request = e->request;
  // An answer's items are stored contiguously from first, the first list followed by the second.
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
    // Returning true here does not mark the generation full, since nothing about room was learned.
    if (c < 0 || c > kRmfConnectionItems) return true;
  }
  const auto first = static_cast<std::uint32_t>(items_.size());
  // The budget is saved so that a partial keep can be undone completely.
  const std::size_t budget = *budgetLeft;
  if (Append(&items_, answer.items[0], static_cast<std::size_t>(answer.itemCounts[0]), budgetLeft) &&
      Append(&items_, answer.items[1], static_cast<std::size_t>(answer.itemCounts[1]), budgetLeft) &&
      answers_.Insert({key.a, SecondWord(key), Word(part), Word(vertex) | (side > 0 ? 0x80000000u : 0u), request},
                      AnswerEntry{answer.request, {answer.itemCounts[0], answer.itemCounts[1]}, first}, budgetLeft)) {
    return true;
  }
  // Drops any items appended for this answer.
  items_.resize(first);
  *budgetLeft = budget;
  return false;
}

namespace {
// Besides freeing the memo, this function's address marks the profile slots whose searchMemo is a
// SearchMemo.
void FreeSharedMemo(void* memo) { delete static_cast<SearchMemo*>(memo); }
}  // namespace

std::size_t MemoShare(std::uint32_t budget, std::int32_t memos) {
  // The memos share what RmfRouteTablesBudget leaves of the map budget.
  const std::size_t forMemos = budget - RmfRouteTablesBudget(budget);
  // With fewer than one memo the whole remainder is returned. For example, 1000 left over three
  // memos gives 333 each.
  return memos < 1 ? forMemos : forMemos / static_cast<std::size_t>(memos);
}

namespace {
// Reports a slot's memo size to the map cache through the slot's byte callback.
std::uint64_t SharedMemoBytes(const void* memo) { return static_cast<const SearchMemo*>(memo)->Used(); }
}  // namespace

SearchMemo* RouteSharedMemo(RmfRoute* route) {
  // Time-dependent routes get no shared memo.
  if ((route->modeFlags & kRmfRouteModeTimeDependent) != 0) return nullptr;
  RmfRouteMapCache* map = RouteMap(route);
  if (map == nullptr) return nullptr;
  RmfRouteMapProfile& slot = map->profiles[route->mapSlot];
  if (slot.searchMemo == nullptr) {
    // The memo starts with a zero bound; the sharing below gives it its real share.
    auto* made = new (std::nothrow) SearchMemo(0);
    if (made == nullptr) return nullptr;
    slot.searchMemo = made;
    slot.searchMemoFree = &FreeSharedMemo;
    slot.searchMemoBytes = &SharedMemoBytes;
  }
  // A slot already holding a different kind of memo yields none.
  if (slot.searchMemoFree != &FreeSharedMemo) return nullptr;
  // The memos share what the tables leave of the budget evenly; one that
  // comes or goes changes every share (a smaller one forgets at once).
  std::int32_t memos = 0;
  for (const RmfRouteMapProfile& p : map->profiles) memos += p.searchMemoFree == &FreeSharedMemo ? 1 : 0;
  const std::size_t share = MemoShare(map->budget, memos);
  for (RmfRouteMapProfile& p : map->profiles) {
    if (p.searchMemoFree != &FreeSharedMemo) continue;
    auto* memo = static_cast<SearchMemo*>(p.searchMemo);
    // SetBytes runs only when a memo's share changes.
    if (memo->Bytes() != share) memo->SetBytes(share);
  }
  auto* memo = static_cast<SearchMemo*>(slot.searchMemo);
  // A full memo turns before a route uses it: young becomes old, and a fresh young generation
  // takes new entries.
  if (memo->Full()) memo->Turn();
  return memo;
}

namespace {
std::uint32_t WalkWord(std::int32_t direction, std::int32_t passDirection, std::int32_t level, bool exact) {
  // direction + 1 fills bits 0-3, passDirection + 1 bits 4-7, level from bit 8, and exact the top
  // bit. For example, direction -1, passDirection 1, level 2 and exact give 0x80000220.
  return Word(direction + 1) | (Word(passDirection + 1) << 4) | (Word(level) << 8) | (exact ? 0x80000000u : 0u);
}
}  // namespace

// Collects the route values copied into the settings that kept expansions are tied to.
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

void MemoGeneration::UseSettings(const ExpansionSettings& settings) {
  // The same settings keep the expansions. Any change drops every kept expansion and refills the
  // expansion budget, while the other tables stay.
  if (haveSettings_ && settings == settings_) return;
  expansions_ = {};
  expansionRecords_ = {};
  expansionSteps_ = {};
  expansionBudget_ = expansionBudget0_;
  expansionsFull_ = false;
  settings_ = settings;
  haveSettings_ = true;
}

namespace {
// The fourth word holds the level in bits 0-7, forward at bit 8, and node.walked from bit 9.
std::array<std::uint32_t, 4> ExpansionKey(const RmfExpandNodeRef& node, std::int32_t level, bool forward) {
  return {node.ref.featureId, node.ref.secondId, node.ref.packed,
          Word(level) | (forward ? 0x100u : 0u) | (Word(node.walked) << 9)};
}
}  // namespace

bool MemoGeneration::LoadExpansion(const RmfExpandNodeRef& node, std::int32_t level, bool forward, RmfExpansion* records,
                               std::int32_t* stepTimes, std::int32_t* stepCosts, std::int32_t capacity,
                               std::int32_t* count) const {
  // Expansions are memoised only once settings are known and only for nodes without a pending
  // pointer.
  if (!haveSettings_ || node.ref.pending != nullptr) return false;
  const ExpansionEntry* e = expansions_.Find(ExpansionKey(node, level, forward));
  // An expansion larger than the caller's capacity counts as a miss rather than being cut short.
  if (e == nullptr || e->count > capacity) return false;
  std::copy_n(expansionRecords_.data() + e->first, e->count, records);
  for (std::int32_t i = 0; i < e->count; ++i) {
    const Step& step = expansionSteps_[e->first + static_cast<std::uint32_t>(i)];
    // Either output array may be null when the caller wants only the records.
    if (stepTimes != nullptr) stepTimes[i] = step.time;
    if (stepCosts != nullptr) stepCosts[i] = step.cost;
  }
  *count = e->count;
  return true;
}

void MemoGeneration::KeepExpansion(const RmfExpandNodeRef& node, std::int32_t level, bool forward,
                               const RmfExpansion* records, const std::int32_t* stepTimes,
                               const std::int32_t* stepCosts, std::int32_t count) {
  // Keeping needs both step arrays, unlike loading, and a count that fits the local steps array.
  if (!haveSettings_ || node.ref.pending != nullptr || stepTimes == nullptr || stepCosts == nullptr || count < 0 ||
      count > kRmfExpandCapacity) {
    return;
  }
  Step steps[kRmfExpandCapacity];
  for (std::int32_t i = 0; i < count; ++i) {
    // One record with a pending pointer abandons the whole keep without marking anything full.
    if (records[i].pending != nullptr) return;
    steps[i] = Step{stepTimes[i], stepCosts[i]};
  }
  const auto first = static_cast<std::uint32_t>(expansionRecords_.size());
  const auto n = static_cast<std::size_t>(count);
  // Saved so that a partial keep can be rolled back.
  const std::size_t budget = expansionBudget_;
  if (Append(&expansionRecords_, records, n, &expansionBudget_) &&
      Append(&expansionSteps_, steps, n, &expansionBudget_) &&
      expansions_.Insert(ExpansionKey(node, level, forward), ExpansionEntry{first, count}, &expansionBudget_)) {
    return;
  }
  // Rolls back as in KeepJunction, setting expansionsFull_ rather than full_.
  expansionRecords_.resize(first);
  expansionSteps_.resize(std::min<std::size_t>(expansionSteps_.size(), first));
  expansionBudget_ = budget;
  expansionsFull_ = true;
}

const MemoWalk* MemoGeneration::FindWalk(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex,
                                     std::int32_t direction, std::int32_t passDirection, std::int32_t level,
                                     bool exact) const {
  return walks_.Find(
      {key.a, SecondWord(key), Word(part), Word(vertex), WalkWord(direction, passDirection, level, exact)});
}

void MemoGeneration::KeepWalk(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t direction,
                          std::int32_t passDirection, std::int32_t level, bool exact, const MemoWalk& walk) {
  // The same five-word layout as answers, with the walk word in place of the side and request.
  const MemoTable<5, MemoWalk, 4096>::Key k{key.a, SecondWord(key), Word(part), Word(vertex),
                                             WalkWord(direction, passDirection, level, exact)};
  // Walks, records and vertices all draw on the general budget_.
  if (!walks_.Insert(k, walk, &budget_)) full_ = true;
}

const std::array<RmfTraversal, 2>* MemoGeneration::FindRecords(const RmfFeatKey& key, std::int32_t part) const {
  return records_.Find({key.a, SecondWord(key), Word(part)});
}

void MemoGeneration::KeepRecords(const RmfFeatKey& key, std::int32_t part, const RmfTraversal* records) {
  // Reads exactly two traversals from records.
  if (!records_.Insert({key.a, SecondWord(key), Word(part)}, std::array<RmfTraversal, 2>{records[0], records[1]},
                       &budget_)) {
    full_ = true;
  }
}

const MemoVertex* MemoGeneration::FindVertex(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex) const {
  return vertices_.Find({key.a, SecondWord(key), Word(part), Word(vertex)});
}

void MemoGeneration::KeepVertex(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, const MemoVertex& v) {
  if (!vertices_.Insert({key.a, SecondWord(key), Word(part), Word(vertex)}, v, &budget_)) full_ = true;
}

// Copies the four-way answers of count candidates from another generation's entry into this one's,
// so answers learned before a turn stay known.
void MemoGeneration::CopyCandidateAnswers(std::uint32_t entry, const MemoGeneration& from, std::uint32_t fromEntry,
                                          std::int32_t count) {
  if (entry == kNoEntry || fromEntry == kNoEntry || count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  // Both ranges must lie inside their arrays, or nothing is copied.
  if (std::size_t{entry} + n > candidateAnswers_.size() || std::size_t{fromEntry} + n > from.candidateAnswers_.size()) {
    return;
  }
  std::copy_n(from.candidateAnswers_.data() + fromEntry, n, candidateAnswers_.data() + entry);
}

// ---- two generations ------------------------------------------------------------------------

SearchMemo::SearchMemo(std::size_t bytes) : bytes_(bytes), young_(bytes / 2), old_(0) {}

// The old generation is dropped and the young one becomes old; a fresh young one gets half the
// bound.
void SearchMemo::Turn() {
  old_ = std::move(young_);
  young_ = MemoGeneration(bytes_ / 2);
  // After a smaller bound the old generation may hold more than half of it.
  young_.LimitTo(bytes_ > old_.Used() ? bytes_ - old_.Used() : 0);
  // The young generation learns the settings the old one keeps its
  // expansions under with the next route's UseSettings.
}

// Starts both generations again; the old one gets no room.
void SearchMemo::Clear() {
  young_ = MemoGeneration(bytes_ / 2);
  old_ = MemoGeneration(0);
}

void SearchMemo::SetBytes(std::size_t bytes) {
  bytes_ = bytes;
  // A memo that has kept nothing is simply rebuilt at the new size.
  if (Used() == 0) {
    Clear();
    return;
  }
  // Within a smaller bound what is young stays as long as it fits.
  if (Used() > bytes) old_ = MemoGeneration(0);
  // A young generation too large by itself is replaced.
  if (young_.Used() > bytes) young_ = MemoGeneration(bytes / 2);
  // This cannot underflow: the old generation survives only when the total is within bytes. For
  // example, bytes 1000, old 300 and young 500 limit the young generation to 700.
  young_.LimitTo(bytes - old_.Used());
}

bool SearchMemo::LoadJunction(TiPoint at, std::int32_t minClass, bool tables, Junction* junction,
                              std::uint32_t* entry) {
  // A young hit returns the young entry directly.
  if (young_.LoadJunction(at, minClass, tables, junction, entry)) return true;
  std::uint32_t oldEntry = kNoEntry;
  if (!old_.LoadJunction(at, minClass, tables, junction, &oldEntry)) return false;
  std::uint32_t youngEntry = kNoEntry;
  // An old hit is copied into the young generation along with the candidates' known answers.
  young_.KeepJunction(at, minClass, tables, *junction, &youngEntry);
  if (youngEntry != kNoEntry) young_.CopyCandidateAnswers(youngEntry, old_, oldEntry, junction->candidateCount);
  if (entry != nullptr) {
    *entry = youngEntry != kNoEntry ? youngEntry : (oldEntry < kOldEntry ? oldEntry | kOldEntry : kNoEntry);
  }
  return true;
}

bool SearchMemo::LoadCandidateAnswer(std::uint32_t entry, std::int32_t candidate, std::int32_t side,
                                     std::uint32_t request, RmfConnectionAnswer* answer) const {
  if (entry == kNoEntry) return false;
  // The kOldEntry bit picks the generation; it is cleared before indexing.
  if ((entry & kOldEntry) != 0) return old_.LoadCandidateAnswer(entry & ~kOldEntry, candidate, side, request, answer);
  return young_.LoadCandidateAnswer(entry, candidate, side, request, answer);
}

bool SearchMemo::KeepCandidateAnswer(std::uint32_t entry, std::int32_t candidate, std::int32_t side,
                                     std::uint32_t request, const RmfConnectionAnswer& answer) {
  if (entry == kNoEntry) return false;
  if ((entry & kOldEntry) != 0) return old_.KeepCandidateAnswer(entry & ~kOldEntry, candidate, side, request, answer);
  return young_.KeepCandidateAnswer(entry, candidate, side, request, answer);
}

bool SearchMemo::LoadAnswer(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex, std::int32_t side,
                            std::uint32_t request, RmfConnectionAnswer* answer) {
  if (young_.LoadAnswer(key, part, vertex, side, request, answer)) return true;
  if (!old_.LoadAnswer(key, part, vertex, side, request, answer)) return false;
  // Old hits are promoted into the young generation so they survive the next turn.
  young_.KeepAnswer(key, part, vertex, side, request, *answer);
  return true;
}

const MemoWalk* SearchMemo::FindWalk(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex,
                                     std::int32_t direction, std::int32_t passDirection, std::int32_t level,
                                     bool exact) {
  if (const MemoWalk* w = young_.FindWalk(key, part, vertex, direction, passDirection, level, exact)) return w;
  const MemoWalk* w = old_.FindWalk(key, part, vertex, direction, passDirection, level, exact);
  if (w == nullptr) return nullptr;
  young_.KeepWalk(key, part, vertex, direction, passDirection, level, exact, *w);
  // Returns the young copy when the keep succeeded, otherwise the old generation's entry.
  const MemoWalk* kept = young_.FindWalk(key, part, vertex, direction, passDirection, level, exact);
  return kept != nullptr ? kept : w;
}

const std::array<RmfTraversal, 2>* SearchMemo::FindRecords(const RmfFeatKey& key, std::int32_t part) {
  if (const auto* r = young_.FindRecords(key, part)) return r;
  const auto* r = old_.FindRecords(key, part);
  if (r == nullptr) return nullptr;
  young_.KeepRecords(key, part, r->data());
  const auto* kept = young_.FindRecords(key, part);
  return kept != nullptr ? kept : r;
}

const MemoVertex* SearchMemo::FindVertex(const RmfFeatKey& key, std::int32_t part, std::int32_t vertex) {
  if (const MemoVertex* v = young_.FindVertex(key, part, vertex)) return v;
  const MemoVertex* v = old_.FindVertex(key, part, vertex);
  if (v == nullptr) return nullptr;
  young_.KeepVertex(key, part, vertex, *v);
  const MemoVertex* kept = young_.FindVertex(key, part, vertex);
  return kept != nullptr ? kept : v;
}

bool SearchMemo::LoadExpansion(const RmfExpandNodeRef& node, std::int32_t level, bool forward,
                               RmfExpansion* records, std::int32_t* stepTimes, std::int32_t* stepCosts,
                               std::int32_t capacity, std::int32_t* count) {
  if (young_.LoadExpansion(node, level, forward, records, stepTimes, stepCosts, capacity, count)) return true;
  // The old generation's expansions may only be of the young one's settings
  // (UseSettings gives both the route's).
  std::int32_t times[kRmfExpandCapacity];
  std::int32_t costs[kRmfExpandCapacity];
  // Capacity is capped at the local buffers' size.
  if (!old_.LoadExpansion(node, level, forward, records, times, costs, std::min(capacity, kRmfExpandCapacity),
                          count)) {
    return false;
  }
  // Promotes the expansion into the young generation before handing the steps to the caller.
  young_.KeepExpansion(node, level, forward, records, times, costs, *count);
  for (std::int32_t i = 0; i < *count; ++i) {
    if (stepTimes != nullptr) stepTimes[i] = times[i];
    if (stepCosts != nullptr) stepCosts[i] = costs[i];
  }
  return true;
}

void SearchMemo::UseSettings(const ExpansionSettings& settings) {
  // Both generations get the route's settings, so an old expansion made under other settings is
  // dropped instead of being served.
  young_.UseSettings(settings);
  old_.UseSettings(settings);
}

}  // namespace rmf::detail
