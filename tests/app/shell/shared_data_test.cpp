// The reader's slot array and the shared speech history: slots bounded and
// kept between users, the history's ring of five entries and its bound.
#include "app/shell/SharedData.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/named.h"
#include "tests/app/shell/shell_registry.h"

namespace {

using shell::CSharedData;
using shell::CSpeakHistoryCache;

// The slot array and history of the test's own device.
class SharedData : public shell_test::DeviceRootTest {};

// Before Open, every read returns the caller's default and every write is dropped. After Open with
// 100 slots, only indexes 0 to 99 are read or written, so 100, 1000, -1 and the smallest int all
// fall back to the default.
TEST_F(SharedData, SlotsOutOfRangeGiveTheDefaultAndAreNeverWritten) {
  CSharedData data;
  EXPECT_EQ(data.GetSlot(5, 77u), 77u) << "not open";
  data.SetSlot(5, 1);  // ignored, no crash

  // TRUE asks for a forced open, which the next test shows zeroes the array, so this test starts
  // from all-zero slots.
  ASSERT_TRUE(data.Open(TRUE, 100));
  data.SetSlot(99, 42);
  data.SetSlot(100, 43);
  data.SetSlot(-1, 44);
  EXPECT_EQ(data.GetSlot(99, 0), 42u);
  // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit an
  // int, so -2147483648 would not have type int.
  for (int index : {-1, 100, 1000, -2147483647 - 1}) EXPECT_EQ(data.GetSlot(index, 7u), 7u) << index;

  // Another user's view of the same array: none of the refused writes landed
  // anywhere it can see.
  CSharedData other;
  ASSERT_TRUE(other.Open(FALSE, 100));
  // Slots 0 to 98 read 0 rather than the default 9. So the second view is open, and the refused
  // writes at 100 and -1 did not land on a low slot.
  for (int i = 0; i < 99; ++i) EXPECT_EQ(other.GetSlot(i, 9u), 0u) << i;
  EXPECT_EQ(other.GetSlot(99, 0), 42u);
}

// Opening without force joins the existing array and keeps its contents. Both objects see one
// array, so a write through either is read through the other. A later forced open zeroes the array
// under every view: the first object reads 0 rather than its default 9.
TEST_F(SharedData, ASecondUserKeepsTheContentsUnlessItForces) {
  CSharedData first;
  ASSERT_TRUE(first.Open(TRUE, 100));
  first.SetSlot(shell::kSlotKeyMode, 3);

  CSharedData second;
  ASSERT_TRUE(second.Open(FALSE, 100));
  EXPECT_EQ(second.GetSlot(shell::kSlotKeyMode, 0), 3u) << "initialised by the first: kept";
  second.SetSlot(shell::kSlotSpeechSuspended, 1);
  EXPECT_EQ(first.GetSlot(shell::kSlotSpeechSuspended, 0), 1u) << "one array, two views";

  CSharedData forced;
  ASSERT_TRUE(forced.Open(TRUE, 100));
  EXPECT_EQ(first.GetSlot(shell::kSlotKeyMode, 9), 0u) << "forced open zeroes it for every user";
}

// Open refuses a count of 0 and a count whose byte size would overflow, and a refused Open leaves
// the object closed.
TEST_F(SharedData, CountsThatCannotBeMappedAreRefused) {
  CSharedData data;
  EXPECT_FALSE(data.Open(FALSE, 0));
  EXPECT_FALSE(data.Open(FALSE, 0x40000000u)) << "would overflow the byte count";
  EXPECT_FALSE(data.IsOpen());

  CSharedData small;
  ASSERT_TRUE(small.Open(FALSE, 100));
  CSharedData larger;
  // Once the array exists with 100 slots, a request for 200 fails rather than growing it. The
  // failed object then answers slot 150 with the caller's default.
  EXPECT_FALSE(larger.Open(FALSE, 200)) << "the array exists with 100 slots";
  EXPECT_EQ(larger.GetSlot(150, 5u), 5u);
}

class SpeakHistory : public shell_test::DeviceRootTest {
 protected:
  // Every test starts from an emptied history on its own device root, because the history is
  // opened forced here.
  void SetUp() override { ASSERT_TRUE(history_.Open(TRUE)); }
  CSpeakHistoryCache history_;
};

// NextEntry moves the current index on by one, modulo the five entries. The first call lands on
// some index i, and the five calls after it land on i+1 to i+5. Index i+5 modulo 5 is i again, so
// entry 6 reuses entry 1's index.
TEST_F(SpeakHistory, EntriesRingAfterFiveSoTheSixthOverwritesTheFirst) {
  std::u16string firstEntryText;
  DWORD firstIndex = 0;
  for (int i = 1; i <= 6; ++i) {
    history_.NextEntry();
    // The digit is made by adding the loop number to u'0'. This works only for single digits,
    // which six entries stay within.
    const std::u16string text = u"entry " + std::u16string(1, static_cast<char16_t>(u'0' + i));
    ASSERT_TRUE(history_.Append(text));
    if (i == 1) {
      firstIndex = history_.CurrentIndex();
      firstEntryText = history_.Entry(firstIndex);
    }
  }
  EXPECT_EQ(firstEntryText, u"entry 1");
  EXPECT_EQ(history_.CurrentIndex(), firstIndex);
  EXPECT_EQ(history_.Entry(firstIndex), u"entry 6") << "emptied before reuse, not appended to";
  // All five entries hold text after six rounds, so the ring skipped no index.
  for (DWORD i = 0; i < CSpeakHistoryCache::kEntryCount; ++i) EXPECT_FALSE(history_.Entry(i).empty()) << i;
}

TEST_F(SpeakHistory, AppendsJoinWithACommaAndRefuseWhatWouldNotFit) {
  history_.NextEntry();
  ASSERT_TRUE(history_.Append(u"Turn left"));
  ASSERT_TRUE(history_.Append(u"then right"));
  // Appending to an entry that already holds text puts ", " between the old text and the new.
  EXPECT_EQ(history_.Entry(history_.CurrentIndex()), u"Turn left, then right");

  // An entry holds 4096 units with its terminator: the entry's and the
  // text's characters together at most 4093, so that ", " and the
  // terminator fit; one more is refused whole.
  history_.NextEntry();
  ASSERT_TRUE(history_.Append(std::u16string(4000, u'a')));
  // 4000 existing units, 2 for ", ", 94 new units and 1 terminator make 4097. That is one more
  // than the entry's 4096.
  EXPECT_FALSE(history_.Append(std::u16string(94, u'b'))) << "4000 + 94 + 3 > 4096";
  EXPECT_EQ(history_.Entry(history_.CurrentIndex()).size(), 4000u) << "a refused text leaves nothing";
  // 4000 + 2 + 93 + 1 is exactly 4096, so the text fits and the entry ends 4095 units long.
  ASSERT_TRUE(history_.Append(std::u16string(93, u'b')));
  const std::u16string full = history_.Entry(history_.CurrentIndex());
  EXPECT_EQ(full.size(), 4095u) << "filled to the last unit before the terminator";
  // Units 3998 and 3999 are the last two a's, 4000 and 4001 hold the separator, and 4002 is the
  // first b.
  EXPECT_EQ(full.substr(3998, 5), u"aa, b");
  EXPECT_FALSE(history_.Append(u"x"));

  history_.NextEntry();
  // The same bound applies to an empty entry, which takes no separator. So 4094 units are refused
  // although the entry has room for 4095.
  EXPECT_FALSE(history_.Append(std::u16string(4094, u'c'))) << "too long even for an empty entry";
  EXPECT_TRUE(history_.Append(std::u16string(4093, u'c')));
}

// CurrentIndex reduces whatever number slot 30 holds into the range 0 to 4, so a foreign value
// cannot point past the five entries.
TEST_F(SpeakHistory, ForeignValuesInTheSlotAndEntriesStayInBounds) {
  // Another process wrote an index beyond the entries into slot 30 and left
  // an entry without its terminator.
  CSharedData slots;
  ASSERT_TRUE(slots.Open(FALSE, 100));
  slots.SetSlot(shell::kSlotHistoryIndex, 0xFFFFFFFFu);
  EXPECT_LT(history_.CurrentIndex(), CSpeakHistoryCache::kEntryCount);

  // A mapping of the same name already exists, made by history_, so CreateFileMappingW returns a
  // handle to it. That makes raw the history's own memory.
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      CSpeakHistoryCache::kMappingBytes, shell::kSpeakHistoryName);
  ASSERT_NE(mapping, nullptr);
  auto* raw = static_cast<char16_t*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(raw, nullptr);
  const DWORD index = history_.CurrentIndex();
  // The whole current entry is filled with 'z', leaving it no terminator.
  std::fill_n(raw + index * CSpeakHistoryCache::kEntryChars, CSpeakHistoryCache::kEntryChars, u'z');
  // With no terminator inside the entry, its length counts as the full kEntryChars, so any append
  // is refused.
  EXPECT_FALSE(history_.Append(u"more")) << "an unterminated entry reads as full";
  EXPECT_EQ(history_.Entry(index).size(), CSpeakHistoryCache::kEntryChars);
  // The first unit of the next entry, which wraps to entry 0 when index is 4, stays zero. So
  // neither the read nor the refused append ran past the unterminated entry.
  EXPECT_EQ(raw[(index + 1) % 5 * CSpeakHistoryCache::kEntryChars], u'\0') << "nothing written past it";

  history_.NextEntry();
  // 4294967295 is divisible by 5, so the foreign value reads as index 0. NextEntry then stores (0
  // + 1) % 5 = 1 back into the slot.
  EXPECT_EQ(slots.GetSlot(shell::kSlotHistoryIndex, 9), (0xFFFFFFFFu % 5 + 1) % 5);
  UnmapViewOfFile(raw);
  CloseHandle(mapping);
}

// A non-forced open sees the text already written. A forced open empties all five entries and also
// zeroes the history's slots, which read 0 rather than the default 9.
TEST_F(SpeakHistory, ResetEmptiesTheHistoryAndItsSlots) {
  history_.NextEntry();
  ASSERT_TRUE(history_.Append(u"said"));
  CSharedData slots;
  ASSERT_TRUE(slots.Open(FALSE, 100));
  slots.SetSlot(shell::kSlotHistoryFirstBook, 5);
  slots.SetSlot(shell::kSlotHistorySecondBook, 6);

  CSpeakHistoryCache kept;
  ASSERT_TRUE(kept.Open(FALSE));
  EXPECT_EQ(kept.Entry(history_.CurrentIndex()), u"said");

  CSpeakHistoryCache reset;
  ASSERT_TRUE(reset.Open(TRUE));
  for (DWORD i = 0; i < CSpeakHistoryCache::kEntryCount; ++i) EXPECT_EQ(reset.Entry(i), u"") << i;
  for (int slot : {30, 31, 32}) EXPECT_EQ(slots.GetSlot(slot, 9), 0u) << slot;
}

}  // namespace
