// The map engine object's caches under a byte bound: whatever is kept, a
// cache never holds more than its bound, what was kept last is there, a value
// larger than the bound is not kept (and takes nothing else with it), a value
// kept again under its key does not count twice, and a lower bound empties a
// cache that holds more.
#include "mapengine/object/MapCaches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

RmfFeatureRef Ref(std::uint32_t id) {
  RmfFeatureRef ref{};
  ref.featureId = id;
  ref.part = 1;
  return ref;
}

// A name of `length` characters, too long to live inside the string.
std::u16string Name(std::size_t length, char16_t letter) { return std::u16string(length, letter); }

TEST(MapCacheBytes, AStreetNameCacheStaysWithinItsBoundAndKeepsTheLatest) {
  struct Case {
    std::size_t limit;
    std::size_t nameLength;
  };
  const Case cases[] = {{16 * 1024, 40}, {64 * 1024, 200}, {200 * 1024, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", names of " << c.nameLength);
    StreetNameCache cache;
    cache.SetByteLimit(c.limit);
    std::size_t cleared = 0;
    std::size_t before = 0;
    for (std::uint32_t id = 1; id <= 3000; ++id) {
      cache.Keep(Ref(id), 0, false, Name(c.nameLength, static_cast<char16_t>(u'a' + id % 26)));
      ASSERT_LE(cache.bytes(), c.limit) << "after name " << id;
      const std::u16string* kept = cache.Find(Ref(id), 0, false);
      ASSERT_NE(kept, nullptr) << "name " << id;
      EXPECT_EQ(*kept, Name(c.nameLength, static_cast<char16_t>(u'a' + id % 26)));
      if (cache.size() < before) ++cleared;
      before = cache.size();
    }
    EXPECT_GT(cleared, 0u) << "3000 names never fit";
    // Each name counts its characters: far fewer of the long names fit.
    EXPECT_LT(cache.size() * c.nameLength * sizeof(char16_t), c.limit);
  }
}

TEST(MapCacheBytes, AValueLargerThanTheBoundIsNotKeptAndTakesNothingWithIt) {
  FeatureAttributeCache cache;
  cache.SetByteLimit(8 * 1024);
  FeatureAttributes small{{"7-1", "A", "Main Street"}};
  ASSERT_NE(cache.Keep(Ref(1), small), nullptr);
  FeatureAttributes huge{{"7-1", std::string(9000, 'x'), "Long Street"}};
  EXPECT_EQ(cache.Keep(Ref(2), huge), nullptr);
  EXPECT_EQ(cache.Find(Ref(2)), nullptr);
  ASSERT_NE(cache.Find(Ref(1)), nullptr) << "the smaller value stays";
  EXPECT_EQ((*cache.Find(Ref(1)))[0].name, "Main Street");
}

TEST(MapCacheBytes, AValueKeptAgainUnderItsKeyCountsOnce) {
  StreetNameCache cache;
  cache.SetByteLimit(64 * 1024);
  cache.Keep(Ref(5), 0, false, Name(100, u'a'));
  const std::size_t once = cache.bytes();
  for (int i = 0; i < 1000; ++i) cache.Keep(Ref(5), 0, false, Name(100, static_cast<char16_t>(u'a' + i % 26)));
  EXPECT_EQ(cache.bytes(), once);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(MapCacheBytes, NearFeatureAnswersStayWithinTheirBound) {
  NearFeatureCache cache;
  constexpr std::size_t kLimit = 32 * 1024;
  cache.SetByteLimit(kLimit);
  for (std::int32_t i = 0; i < 2000; ++i) {
    NearFeatureKey key;
    key.x = i;
    key.classes = "1234567";
    const std::vector<RmfFeatureRef> answer(static_cast<std::size_t>(i % 40), Ref(static_cast<std::uint32_t>(i)));
    cache.Keep(key, answer);
    ASSERT_LE(cache.bytes(), kLimit) << "after answer " << i;
    const std::vector<RmfFeatureRef>* kept = cache.Find(key);
    ASSERT_NE(kept, nullptr) << "answer " << i;
    EXPECT_EQ(kept->size(), answer.size());
  }
  // The same question answered again replaces the answer and its count.
  NearFeatureKey key;
  key.x = 1999;
  key.classes = "1234567";
  const std::size_t before = cache.bytes();
  cache.Keep(key, std::vector<RmfFeatureRef>(39, Ref(1)));
  EXPECT_EQ(cache.bytes(), before);
}

TEST(MapCacheBytes, ALowerBoundEmptiesACacheThatHoldsMore) {
  IntersectionCache answers;
  for (std::int32_t i = 0; i < 500; ++i) answers.Keep(IntersectionKey{{i, 0}, {0, i}, true, false}, i % 2 == 0);
  ASSERT_EQ(answers.size(), 500u);
  const std::size_t held = answers.bytes();
  answers.SetByteLimit(held);
  EXPECT_EQ(answers.size(), 500u) << "a bound it meets keeps it";
  answers.SetByteLimit(held / 2);
  EXPECT_EQ(answers.size(), 0u);
  EXPECT_LE(answers.bytes(), held / 2);
  EXPECT_EQ(answers.Find(IntersectionKey{{2, 0}, {0, 2}, true, false}), -1);
  answers.Keep(IntersectionKey{{2, 0}, {0, 2}, true, false}, true);
  EXPECT_EQ(answers.Find(IntersectionKey{{2, 0}, {0, 2}, true, false}), 1);
}

}  // namespace
