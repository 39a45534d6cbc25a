// The route searches' memo: a kept answer or walk comes back word for word
// under its own question only, an answer it cannot hold is asked again, a
// memo that has spent its budget stops keeping without losing what it has
// and says it is full, and turned, it keeps what was asked for since the
// last turn and drops the rest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mapengine/format/route/RmfSearchMemo.h"

namespace routetest {
namespace {

using rmf::detail::Junction;
using rmf::detail::SearchMemo;

constexpr RmfFeatKey kKey{0x1234, 2, 7};

RmfConnectionAnswer AnswerWith(std::uint32_t request, std::int32_t first, std::int32_t second) {
  RmfConnectionAnswer a{};
  a.request = request;
  a.itemCounts[0] = first;
  a.itemCounts[1] = second;
  for (std::int32_t list = 0; list < 2; ++list) {
    for (std::int32_t i = 0; i < a.itemCounts[list] && i < kRmfConnectionItems; ++i) {
      a.items[list][i] = RmfRestriction{static_cast<std::uint32_t>(i & 3), static_cast<std::uint8_t>(1 + i % 7),
                                        static_cast<std::uint32_t>(100 * list + i)};
    }
  }
  return a;
}

TEST(SearchMemo, AnswersComeBackUnderTheirOwnQuestionOnly) {
  SearchMemo memo;
  const RmfConnectionAnswer kept = AnswerWith(0x21, 2, 3);
  memo.KeepAnswer(kKey, 4, 9, 1, 0x11, kept);
  RmfConnectionAnswer got = AnswerWith(0, 0, 0);
  ASSERT_TRUE(memo.LoadAnswer(kKey, 4, 9, 1, 0x11, &got));
  EXPECT_EQ(got.request, kept.request);
  for (std::int32_t list = 0; list < 2; ++list) {
    ASSERT_EQ(got.itemCounts[list], kept.itemCounts[list]);
    for (std::int32_t i = 0; i < kept.itemCounts[list]; ++i) {
      EXPECT_EQ(got.items[list][i].key, kept.items[list][i].key);
      EXPECT_EQ(got.items[list][i].kind, kept.items[list][i].kind);
      EXPECT_EQ(got.items[list][i].conditionFlags, kept.items[list][i].conditionFlags);
    }
  }
  struct Other {
    const char* name;
    RmfFeatKey key;
    std::int32_t part, vertex, side;
    std::uint32_t request;
  };
  const Other others[] = {
      {"other feature", RmfFeatKey{0x1235, 2, 7}, 4, 9, 1, 0x11},
      {"other source", RmfFeatKey{0x1234, 3, 7}, 4, 9, 1, 0x11},
      {"other second id", RmfFeatKey{0x1234, 2, 8}, 4, 9, 1, 0x11},
      {"other part", kKey, 5, 9, 1, 0x11},
      {"other vertex", kKey, 4, 10, 1, 0x11},
      {"other side", kKey, 4, 9, -1, 0x11},
      {"other request", kKey, 4, 9, 1, 0x21},
  };
  for (const Other& o : others) {
    SCOPED_TRACE(o.name);
    EXPECT_FALSE(memo.LoadAnswer(o.key, o.part, o.vertex, o.side, o.request, &got));
  }
}

TEST(SearchMemo, AnswersWithCountsItCannotHoldAreAskedAgain) {
  SearchMemo memo;
  RmfConnectionAnswer got{};
  for (const std::int32_t bad : {-1, kRmfConnectionItems + 1}) {
    memo.KeepAnswer(kKey, 1, 1, 1, 0x11, AnswerWith(0x11, 0, bad));
    EXPECT_FALSE(memo.LoadAnswer(kKey, 1, 1, 1, 0x11, &got)) << bad;
  }
  memo.KeepAnswer(kKey, 1, 1, 1, 0x11, AnswerWith(0x11, kRmfConnectionItems, 0));
  ASSERT_TRUE(memo.LoadAnswer(kKey, 1, 1, 1, 0x11, &got));
  EXPECT_EQ(got.itemCounts[0], kRmfConnectionItems);
  EXPECT_EQ(got.items[0][kRmfConnectionItems - 1].key, static_cast<std::uint32_t>(kRmfConnectionItems - 1));
}

TEST(SearchMemo, AFullMemoKeepsWhatItHasAndStopsKeeping) {
  SearchMemo memo;
  const std::size_t budget = memo.Remaining();
  const std::size_t answerBudget = memo.AnswersRemaining();
  ASSERT_GT(budget, std::size_t{1} << 20);
  Junction one;
  one.candidateCount = 1;
  one.candidates[0].featureId = 77;
  memo.KeepJunction(TiPoint{0, 0}, 0, true, one);
  // Junctions of 32 passages until the budget is spent (a few KB each),
  // then some more.
  Junction big;
  big.candidateCount = kRmfMaxCandidates;
  const auto tries = static_cast<std::int32_t>(budget / 2048);
  const std::int32_t last = tries - 1;
  for (std::int32_t i = 1; i < tries; ++i) memo.KeepJunction(TiPoint{i, 0}, 0, true, big);
  // The first ones are kept, the last ones are not.
  Junction got;
  std::int32_t kept = 0;
  for (std::int32_t i = 1; i < tries; ++i) kept += memo.LoadJunction(TiPoint{i, 0}, 0, true, &got) ? 1 : 0;
  EXPECT_GT(kept, 100);
  EXPECT_LT(kept, last);
  EXPECT_TRUE(memo.LoadJunction(TiPoint{kept, 0}, 0, true, &got));
  EXPECT_LE(memo.Remaining(), budget);
  ASSERT_TRUE(memo.LoadJunction(TiPoint{0, 0}, 0, true, &got));
  EXPECT_EQ(got.candidateCount, 1);
  EXPECT_EQ(got.candidates[0].featureId, 77u);
  EXPECT_FALSE(memo.LoadJunction(TiPoint{0, 0}, 1, true, &got));
  EXPECT_FALSE(memo.LoadJunction(TiPoint{0, 0}, 0, false, &got));
  EXPECT_FALSE(memo.LoadJunction(TiPoint{last, 0}, 0, true, &got));
  ASSERT_TRUE(memo.LoadJunction(TiPoint{1, 0}, 0, true, &got));
  EXPECT_EQ(got.candidateCount, kRmfMaxCandidates);

  // Full, as a search finds it: turned, it has its budget back and keeps
  // again, and still knows what it kept.
  EXPECT_TRUE(memo.Full());
  memo.Turn();
  EXPECT_FALSE(memo.Full());
  EXPECT_EQ(memo.Remaining(), budget);
  EXPECT_EQ(memo.AnswersRemaining(), answerBudget);
  memo.KeepJunction(TiPoint{last, 0}, 0, true, big);
  EXPECT_TRUE(memo.LoadJunction(TiPoint{last, 0}, 0, true, &got));
  EXPECT_TRUE(memo.LoadJunction(TiPoint{0, 0}, 0, true, &got));
  EXPECT_FALSE(memo.Full());
  // Emptied, it knows nothing.
  memo.Clear();
  EXPECT_EQ(memo.Used(), 0u);
  EXPECT_FALSE(memo.LoadJunction(TiPoint{0, 0}, 0, true, &got));
  EXPECT_FALSE(memo.LoadJunction(TiPoint{last, 0}, 0, true, &got));
}

// What the routes have asked for since the last turn survives the next one,
// with the answers of a junction's candidates; what they have not asked for
// goes. A junction found in the old generation while the young one is full
// still serves its candidates' answers. Both generations together stay
// within the memo's bytes.
TEST(SearchMemo, ATurnKeepsWhatWasUsedSinceTheLastAndDropsTheRest) {
  constexpr std::size_t kBytes = std::size_t{1} << 20;
  SearchMemo memo(kBytes);
  const std::uint32_t first = 0x1 | kRmfConnectionFirstItems;
  Junction j;
  j.candidateCount = 2;
  j.candidates[1].featureId = 42;
  std::uint32_t entry = SearchMemo::kNoEntry;
  for (std::int32_t x = 0; x < 3; ++x) {
    memo.KeepJunction(TiPoint{x, 0}, 0, true, j, &entry);
    ASSERT_NE(entry, SearchMemo::kNoEntry);
    ASSERT_TRUE(memo.KeepCandidateAnswer(entry, 1, 1, first, AnswerWith(0x40 + static_cast<std::uint32_t>(x), 0, 0)));
  }
  memo.KeepAnswer(kKey, 1, 1, 1, 0x11, AnswerWith(0x11, 1, 0));
  memo.KeepAnswer(kKey, 2, 1, 1, 0x11, AnswerWith(0x12, 1, 0));

  // Between the two turns, junction 0 and the first answer are asked for.
  memo.Turn();
  Junction got;
  RmfConnectionAnswer answer{};
  std::uint32_t found = SearchMemo::kNoEntry;
  ASSERT_TRUE(memo.LoadJunction(TiPoint{0, 0}, 0, true, &got, &found));
  EXPECT_EQ(got.candidates[1].featureId, 42u);
  ASSERT_TRUE(memo.LoadCandidateAnswer(found, 1, 1, first, &answer));
  EXPECT_EQ(answer.request, 0x40u);
  ASSERT_TRUE(memo.LoadAnswer(kKey, 1, 1, 1, 0x11, &answer));
  memo.Turn();
  EXPECT_TRUE(memo.LoadJunction(TiPoint{0, 0}, 0, true, &got, &found));
  ASSERT_TRUE(memo.LoadCandidateAnswer(found, 1, 1, first, &answer));
  EXPECT_EQ(answer.request, 0x40u);
  EXPECT_TRUE(memo.LoadAnswer(kKey, 1, 1, 1, 0x11, &answer));
  EXPECT_EQ(answer.request, 0x11u);
  EXPECT_FALSE(memo.LoadJunction(TiPoint{1, 0}, 0, true, &got));
  EXPECT_FALSE(memo.LoadJunction(TiPoint{2, 0}, 0, true, &got));
  EXPECT_FALSE(memo.LoadAnswer(kKey, 2, 1, 1, 0x11, &answer));

  // The young generation full: an old junction is served from where it is,
  // its candidates' answers with it.
  memo.Turn();
  Junction big;
  big.candidateCount = kRmfMaxCandidates;
  for (std::int32_t x = 100; !memo.Full(); ++x) memo.KeepJunction(TiPoint{x, 0}, 0, true, big);
  EXPECT_LE(memo.Used(), kBytes);
  ASSERT_TRUE(memo.LoadJunction(TiPoint{0, 0}, 0, true, &got, &found));
  ASSERT_NE(found, SearchMemo::kNoEntry);
  ASSERT_TRUE(memo.LoadCandidateAnswer(found, 1, 1, first, &answer));
  EXPECT_EQ(answer.request, 0x40u);
  EXPECT_TRUE(memo.KeepCandidateAnswer(found, 0, 1, first, AnswerWith(0x77, 0, 0)));
  ASSERT_TRUE(memo.LoadCandidateAnswer(found, 0, 1, first, &answer));
  EXPECT_EQ(answer.request, 0x77u);
  memo.Turn();
  EXPECT_LE(memo.Used(), kBytes);
}

// A memo given a smaller bound (another profile took a share of the map's
// budget) keeps within it from then on, turn after turn, and still knows
// what fitted; a larger bound lets it grow from the next turn.
TEST(SearchMemo, ANewBoundHoldsFromThenOn) {
  constexpr std::size_t kBytes = std::size_t{1} << 20;
  SearchMemo memo(kBytes);
  Junction big;
  big.candidateCount = kRmfMaxCandidates;
  rmf::detail::ExpansionSettings settings{};
  RmfExpansion records[kRmfExpandCapacity]{};
  std::int32_t steps[kRmfExpandCapacity] = {};
  RmfExpansion out[kRmfExpandCapacity]{};
  std::int32_t count = 0;
  std::int32_t x = 0;
  // Fills every part of the young generation (junctions, answers,
  // expansions) until each refuses more.
  const auto fill = [&] {
    memo.UseSettings(settings);
    Junction got;
    for (bool kept = true; kept; ++x) {
      memo.KeepJunction(TiPoint{x, 0}, 0, true, big);
      kept = memo.LoadJunction(TiPoint{x, 0}, 0, true, &got);
    }
    RmfConnectionAnswer answer{};
    for (bool kept = true; kept; ++x) {
      const RmfFeatKey key{static_cast<std::uint32_t>(x), 1, 1};
      memo.KeepAnswer(key, 1, 1, 1, 0x11, AnswerWith(0x11, kRmfConnectionItems, kRmfConnectionItems));
      kept = memo.LoadAnswer(key, 1, 1, 1, 0x11, &answer);
    }
    RmfExpandNodeRef node{};
    for (bool kept = true; kept; ++x) {
      node.ref.featureId = static_cast<std::uint32_t>(x);
      memo.KeepExpansion(node, 1, true, records, steps, steps, kRmfExpandCapacity);
      kept = memo.LoadExpansion(node, 1, true, out, steps, steps, kRmfExpandCapacity, &count);
    }
    EXPECT_TRUE(memo.Full());
  };
  fill();
  memo.Turn();
  for (const std::size_t bound : {kBytes / 2, kBytes / 8}) {
    SCOPED_TRACE(bound);
    memo.SetBytes(bound);
    EXPECT_EQ(memo.Bytes(), bound);
    EXPECT_LE(memo.Used(), bound);
    for (int turn = 0; turn < 4; ++turn) {
      fill();
      EXPECT_LE(memo.Used(), bound);
      memo.Turn();
      EXPECT_LE(memo.Used(), bound);
    }
  }
  // Under the first smaller bound both generations fitted: nothing went.
  SearchMemo kept(kBytes);
  kept.KeepJunction(TiPoint{0, 0}, 0, true, big);
  kept.SetBytes(kBytes / 2);
  Junction got;
  EXPECT_TRUE(kept.LoadJunction(TiPoint{0, 0}, 0, true, &got));

  memo.SetBytes(kBytes);
  memo.Turn();
  fill();
  EXPECT_GT(memo.Used(), kBytes / 8);
  EXPECT_LE(memo.Used(), kBytes);
}

// Answers without items of a kept junction's candidates come back under
// their own candidate, side and item list only; an answer with items, a
// request with other bits, or a junction that was not kept is left to the
// general answers.
TEST(SearchMemo, CandidateAnswersComeBackUnderTheirOwnQuestionOnly) {
  SearchMemo memo;
  Junction j;
  j.candidateCount = 3;
  std::uint32_t entry = SearchMemo::kNoEntry;
  memo.KeepJunction(TiPoint{5, 5}, 0, true, j, &entry);
  ASSERT_NE(entry, SearchMemo::kNoEntry);
  Junction again;
  std::uint32_t loaded = SearchMemo::kNoEntry;
  ASSERT_TRUE(memo.LoadJunction(TiPoint{5, 5}, 0, true, &again, &loaded));
  EXPECT_EQ(loaded, entry);

  const std::uint32_t first = 0x1 | kRmfConnectionFirstItems;
  const std::uint32_t second = 0x1 | kRmfConnectionSecondItems;
  EXPECT_TRUE(memo.KeepCandidateAnswer(entry, 1, 1, first, AnswerWith(0x55, 0, 0)));
  RmfConnectionAnswer got = AnswerWith(0, 2, 2);
  ASSERT_TRUE(memo.LoadCandidateAnswer(entry, 1, 1, first, &got));
  EXPECT_EQ(got.request, 0x55u);
  EXPECT_EQ(got.itemCounts[0], 0);
  EXPECT_EQ(got.itemCounts[1], 0);
  struct Other {
    const char* name;
    std::int32_t candidate, side;
    std::uint32_t request;
  };
  const Other others[] = {
      {"other candidate", 2, 1, first},
      {"other side", 1, -1, first},
      {"other item list", 1, 1, second},
      {"other mode bits", 1, 1, 0x2 | kRmfConnectionFirstItems},
      {"beyond the junction", 3, 1, first},
  };
  for (const Other& o : others) {
    SCOPED_TRACE(o.name);
    EXPECT_FALSE(memo.LoadCandidateAnswer(entry, o.candidate, o.side, o.request, &got));
  }
  EXPECT_FALSE(memo.KeepCandidateAnswer(entry, 0, 1, first, AnswerWith(0x11, 0, 1)));
  EXPECT_FALSE(memo.LoadCandidateAnswer(entry, 0, 1, first, &got));
  EXPECT_FALSE(memo.KeepCandidateAnswer(entry, 0, 1, first | 0x100, AnswerWith(0x11, 0, 0)));
  EXPECT_FALSE(memo.KeepCandidateAnswer(SearchMemo::kNoEntry, 0, 1, first, AnswerWith(0x11, 0, 0)));
}

// A node's whole expansion comes back under its own node, level and
// direction, and only under the route settings it was kept with; one that
// hands on restriction items, or of a node that carries some, is not kept.
TEST(SearchMemo, ExpansionsComeBackUnderTheirOwnNodeAndSettingsOnly) {
  SearchMemo memo;
  RmfExpandNodeRef node{};
  node.ref = RmfArrivalRef{0x1234, 0x20002, 5 | (7u << kRmfNodeRefVertexShift), nullptr};
  RmfExpansion records[3]{};
  std::int32_t times[3] = {11, 12, 13};
  std::int32_t costs[3] = {21, 22, 23};
  for (std::uint32_t i = 0; i < 3; ++i) {
    records[i].featureId = 100 + i;
    records[i].length = 1000 * i;
    records[i].point = TiPoint{static_cast<std::int32_t>(i), 9};
  }
  RmfExpansion out[kRmfExpandCapacity]{};
  std::int32_t outTimes[kRmfExpandCapacity] = {};
  std::int32_t outCosts[kRmfExpandCapacity] = {};
  std::int32_t count = -1;

  // Nothing is kept before the settings are known.
  memo.KeepExpansion(node, 2, true, records, times, costs, 3);
  EXPECT_FALSE(memo.LoadExpansion(node, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count));

  rmf::detail::ExpansionSettings settings{};
  settings.turnCosts[3] = 500;
  memo.UseSettings(settings);
  memo.KeepExpansion(node, 2, true, records, times, costs, 3);
  ASSERT_TRUE(memo.LoadExpansion(node, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count));
  ASSERT_EQ(count, 3);
  for (std::int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].featureId, records[i].featureId);
    EXPECT_EQ(out[i].length, records[i].length);
    EXPECT_EQ(out[i].point.x, records[i].point.x);
    EXPECT_EQ(outTimes[i], times[i]);
    EXPECT_EQ(outCosts[i], costs[i]);
  }
  EXPECT_FALSE(memo.LoadExpansion(node, 2, true, out, outTimes, outCosts, 2, &count)) << "beyond the capacity";

  struct Other {
    const char* name;
    std::uint32_t packed;
    std::int32_t walked, level;
    bool forward;
  };
  const Other others[] = {
      {"other vertex", 5 | (8u << kRmfNodeRefVertexShift), 0, 2, true},
      {"other direction of travel", node.ref.packed | kRmfNodeRefHigher, 0, 2, true},
      {"walked", node.ref.packed, 1, 2, true},
      {"other level", node.ref.packed, 0, 3, true},
      {"backward", node.ref.packed, 0, 2, false},
  };
  for (const Other& o : others) {
    SCOPED_TRACE(o.name);
    RmfExpandNodeRef other = node;
    other.ref.packed = o.packed;
    other.walked = o.walked;
    EXPECT_FALSE(memo.LoadExpansion(other, o.level, o.forward, out, outTimes, outCosts, kRmfExpandCapacity, &count));
  }

  // Restriction items are the search's own memory: neither kept nor served.
  RmfPendingItem item{7, 3, nullptr};
  RmfExpandNodeRef carrying = node;
  carrying.ref.pending = &item;
  EXPECT_FALSE(memo.LoadExpansion(carrying, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count));
  RmfExpandNodeRef next = node;
  next.ref.featureId = 0x9999;
  records[1].pending = &item;
  memo.KeepExpansion(next, 2, true, records, times, costs, 3);
  EXPECT_FALSE(memo.LoadExpansion(next, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count));

  // The same settings keep what is there; other ones forget it.
  memo.UseSettings(settings);
  EXPECT_TRUE(memo.LoadExpansion(node, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count));
  for (const char* change : {"turn costs", "cost shift", "mode flags", "profile modes", "group penalties"}) {
    SCOPED_TRACE(change);
    rmf::detail::ExpansionSettings other = settings;
    const std::string c = change;
    if (c == "turn costs") other.turnCosts[3] = -1;
    if (c == "cost shift") other.costShift = 1;
    if (c == "mode flags") other.modeFlags = kRmfRouteModeExactLengths;
    if (c == "profile modes") other.profileModes[1] = 4;
    if (c == "group penalties") other.groupPenalties[1][2] = 9;
    memo.UseSettings(settings);
    memo.KeepExpansion(node, 2, true, records, times, costs, 1);
    memo.UseSettings(other);
    EXPECT_FALSE(memo.LoadExpansion(node, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count));
  }

  // Kept until the budget is spent; after a turn what was kept is still
  // found, and what the search after that turn did not ask for goes with the
  // next one.
  memo.UseSettings(settings);
  RmfExpansion full[kRmfExpandCapacity]{};
  std::int32_t fullSteps[kRmfExpandCapacity] = {};
  RmfExpandNodeRef each = node;
  bool refused = false;
  const auto most = static_cast<std::uint32_t>(kRmfSearchMemoDefaultBytes / sizeof full) + 1;
  for (std::uint32_t i = 0; i < most && !refused; ++i) {
    each.ref.featureId = i;
    memo.KeepExpansion(each, 2, true, full, fullSteps, fullSteps, kRmfExpandCapacity);
    refused = !memo.LoadExpansion(each, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count);
  }
  ASSERT_TRUE(refused);
  EXPECT_TRUE(memo.Full());
  each.ref.featureId = 0;
  EXPECT_TRUE(memo.LoadExpansion(each, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count));
  memo.Turn();
  memo.UseSettings(settings);
  EXPECT_TRUE(memo.LoadExpansion(each, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count));
  EXPECT_EQ(count, kRmfExpandCapacity);
  memo.Turn();
  memo.UseSettings(settings);
  EXPECT_TRUE(memo.LoadExpansion(each, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count));
  each.ref.featureId = 1;
  EXPECT_FALSE(memo.LoadExpansion(each, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count));
  // Other settings forget the old generation's expansions too.
  rmf::detail::ExpansionSettings other = settings;
  other.costShift = 2;
  memo.UseSettings(other);
  each.ref.featureId = 0;
  EXPECT_FALSE(memo.LoadExpansion(each, 2, true, out, outTimes, outCosts, kRmfExpandCapacity, &count));
}

TEST(SearchMemo, WalksComeBackUnderTheirOwnQuestionOnly) {
  SearchMemo memo;
  RmfWalk walk{};
  walk.farVertex = 12;
  walk.length = 3456;
  walk.coarserKey = RmfFeatKey{9, 1, 2};
  walk.lastFeature.featureId = 0x77;
  walk.lastDirection = -1;
  memo.KeepWalk(kKey, 4, 9, 1, -1, 3, false, rmf::detail::MemoWalk{1, walk});
  const rmf::detail::MemoWalk* got = memo.FindWalk(kKey, 4, 9, 1, -1, 3, false);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->result, 1);
  EXPECT_EQ(got->walk.farVertex, 12u);
  EXPECT_EQ(got->walk.length, 3456u);
  EXPECT_EQ(got->walk.coarserKey.a, 9u);
  EXPECT_EQ(got->walk.lastFeature.featureId, 0x77u);
  EXPECT_EQ(got->walk.lastDirection, -1);
  struct Other {
    const char* name;
    std::int32_t part, vertex, direction, passDirection, level;
    bool exact;
  };
  const Other others[] = {
      {"other part", 5, 9, 1, -1, 3, false},       {"other vertex", 4, 10, 1, -1, 3, false},
      {"other direction", 4, 9, -1, -1, 3, false}, {"other pass direction", 4, 9, 1, 0, 3, false},
      {"other level", 4, 9, 1, -1, 2, false},      {"exact lengths", 4, 9, 1, -1, 3, true},
  };
  for (const Other& o : others) {
    SCOPED_TRACE(o.name);
    EXPECT_EQ(memo.FindWalk(kKey, o.part, o.vertex, o.direction, o.passDirection, o.level, o.exact), nullptr);
  }
}

}  // namespace
}  // namespace routetest
