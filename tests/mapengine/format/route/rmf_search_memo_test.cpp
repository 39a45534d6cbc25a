// The route search's memo: a kept answer comes back word for word under its
// own question only, an answer it cannot hold is asked again, and a memo
// that has spent its budget stops keeping without losing what it has.
#include <gtest/gtest.h>

#include <cstdint>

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
  Junction one;
  one.candidateCount = 1;
  one.candidates[0].featureId = 77;
  memo.KeepJunction(TiPoint{0, 0}, 0, true, one);
  // Junctions of 32 passages until the budget is spent (each takes about
  // 3.5 KB of it), then some more.
  Junction big;
  big.candidateCount = kRmfMaxCandidates;
  std::int32_t kept = 0;
  for (std::int32_t i = 1; i < 4000; ++i) {
    const std::size_t before = memo.Remaining();
    memo.KeepJunction(TiPoint{i, 0}, 0, true, big);
    if (memo.Remaining() != before) ++kept;
  }
  EXPECT_GT(kept, 100);
  EXPECT_LT(kept, 3999);
  EXPECT_LE(memo.Remaining(), kRmfSearchMemoBytes);
  Junction got;
  ASSERT_TRUE(memo.LoadJunction(TiPoint{0, 0}, 0, true, &got));
  EXPECT_EQ(got.candidateCount, 1);
  EXPECT_EQ(got.candidates[0].featureId, 77u);
  EXPECT_FALSE(memo.LoadJunction(TiPoint{0, 0}, 1, true, &got));
  EXPECT_FALSE(memo.LoadJunction(TiPoint{0, 0}, 0, false, &got));
  EXPECT_FALSE(memo.LoadJunction(TiPoint{3999, 0}, 0, true, &got));
  ASSERT_TRUE(memo.LoadJunction(TiPoint{1, 0}, 0, true, &got));
  EXPECT_EQ(got.candidateCount, kRmfMaxCandidates);
}

}  // namespace
}  // namespace routetest
