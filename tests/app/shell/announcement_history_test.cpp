// The announcement history: its limit, readers that keep their own place
// while the list changes under them, the entry's text from the catalogue,
// and a writer and a reader on two threads (run under ThreadSanitizer).
#include "app/shell/AnnouncementHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/device_fixture.h"

namespace {

using Texts = std::vector<std::u16string>;

std::u16string Number(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// Every text from the newest on, read with a position of the caller's own.
Texts Walk(const shell::CAnnouncementHistory& history) {
  Texts texts;
  shell::CAnnouncementHistory::Position position;
  std::u16string text;
  for (BOOL more = history.GetFirst(position, text); more; more = history.GetNext(position, text))
    texts.push_back(text);
  return texts;
}

TEST(AnnouncementHistory, AddKeepsTheNewestWithinTheLimit) {
  shell::CAnnouncementHistory history;
  EXPECT_EQ(history.GetLimit(), 10u);
  for (int i = 1; i <= 25; ++i) history.Add(Number(i).c_str());
  EXPECT_EQ(history.GetCount(), 10u);
  const Texts newest = {u"25", u"24", u"23", u"22", u"21", u"20", u"19", u"18", u"17", u"16"};
  EXPECT_EQ(history.GetAll(), newest);
  EXPECT_EQ(Walk(history), newest);

  history.SetLimit(3);
  EXPECT_EQ(history.GetAll(), (Texts{u"25", u"24", u"23"}));
  history.RemoveOne();
  EXPECT_EQ(history.GetAll(), (Texts{u"25", u"24"}));
  history.SetLimit(0);
  history.Add(u"26");
  EXPECT_EQ(history.GetCount(), 0u);
  history.SetLimit(5);
  history.Add(nullptr);
  history.Add(u"");
  history.Add(u"27");
  EXPECT_EQ(history.GetAll(), (Texts{u"27", u""}));
  history.RemoveAll();
  history.RemoveOne();
  std::u16string text = u"left over";
  shell::CAnnouncementHistory::Position position;
  EXPECT_FALSE(history.GetFirst(position, text));
  EXPECT_EQ(text, u"");
}

TEST(AnnouncementHistory, AReaderKeepsItsPlaceWhileEntriesComeAndGo) {
  shell::CAnnouncementHistory history;
  for (int i = 1; i <= 5; ++i) history.Add(Number(i).c_str());
  shell::CAnnouncementHistory::Position first, second;
  std::u16string text;
  ASSERT_TRUE(history.GetFirst(first, text));
  ASSERT_TRUE(history.GetNext(first, text));
  EXPECT_EQ(text, u"4");
  // A second reader's walk does not move the first one.
  ASSERT_TRUE(history.GetFirst(second, text));
  // New entries at the head: the first reader goes on to older ones.
  history.Add(u"6");
  history.Add(u"7");
  ASSERT_TRUE(history.GetNext(first, text));
  EXPECT_EQ(text, u"3");
  ASSERT_TRUE(history.GetNext(second, text));
  EXPECT_EQ(text, u"4");
  // The oldest entries are dropped, the one the first reader stands on among
  // them: both walks end, neither reads a dropped text.
  history.SetLimit(4);  // 7 6 5 4
  EXPECT_FALSE(history.GetNext(second, text));
  EXPECT_EQ(text, u"");
  EXPECT_FALSE(history.GetNext(first, text));
  history.RemoveAll();
  history.Add(u"8");
  EXPECT_FALSE(history.GetNext(first, text));  // a walk never comes round to newer entries
}

TEST(AnnouncementHistory, LongTextsAreCutAtACharacterBoundary) {
  shell::CAnnouncementHistory history;
  const std::size_t max = shell::CAnnouncementHistory::kMaxEntryChars;
  std::u16string text(max - 1, u'a');
  text += u"\U0001F600tail";  // a surrogate pair across the limit
  history.Add(text);
  history.Add(std::u16string(max + 50, u'b').c_str());
  const Texts all = history.GetAll();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], std::u16string(max, u'b'));
  EXPECT_EQ(all[1], std::u16string(max - 1, u'a'));
}

class AnnouncementEntry : public shell_device_test::DeviceServicesTest {};

TEST_F(AnnouncementEntry, HoldsTheDescriptionAndTheEventsName) {
  shell::CStringCatalog& catalog = LoadCatalogue();
  struct Case {
    std::u16string description;
    LONG type;
    std::u16string entry;
  };
  const std::vector<Case> cases = {
      {u"Turn left onto Main Street", 13, u"Turn left onto Main Street (Turn now)"},
      {u"You have arrived", 1, u"You have arrived (Arrived near destination)"},
      {u"Map Lake County", 23, u"Map Lake County (Map changed)"},
      // A description that looks like a template is text, never a format.
      {u"50 %s %d %n", 21, u"50 %s %d %n (Street changed)"},
      // Types without a name: the description alone.
      {u"Calibrated", 24, u"Calibrated"},
      {u"Annotation", 25, u"Annotation"},
      {u"Odd", -7, u"Odd"},
      {u"", 13, u""},
  };
  for (const Case& c : cases) EXPECT_EQ(shell::AnnouncementEntry(catalog, c.description, c.type), c.entry);
  // Without a catalogue there is no template and no name.
  shell::CStringCatalog empty;
  EXPECT_EQ(shell::AnnouncementEntry(empty, u"Turn now", 13), u"Turn now");
}

// The tick thread adds while the user-interface thread reads, both through
// the one lock: every walk and every copy is a run of consecutive entries,
// newest first, never longer than the limit.
TEST(AnnouncementHistoryThreads, AWriterAndAReaderShareTheHistory) {
  shell::CAnnouncementHistory history;
  history.SetLimit(7);
  constexpr int kAdds = 3000;
  std::thread writer([&] {
    for (int i = 1; i <= kAdds; ++i) {
      history.Add(Number(i).c_str());
      if (i % 500 == 0) history.SetLimit(i % 1000 == 0 ? 7 : 4);
    }
  });
  auto consecutive = [](const Texts& texts) {
    for (std::size_t i = 1; i < texts.size(); ++i)
      if (std::stoi(std::string(texts[i - 1].begin(), texts[i - 1].end())) <=
          std::stoi(std::string(texts[i].begin(), texts[i].end())))
        return false;
    return texts.size() <= 7;
  };
  int reads = 0;
  bool ordered = true;
  for (; reads < 2000 && ordered; ++reads) ordered = consecutive(Walk(history)) && consecutive(history.GetAll());
  writer.join();
  EXPECT_TRUE(ordered) << "after " << reads << " reads";
  EXPECT_EQ(history.GetAll().front(), Number(kAdds));
}

}  // namespace
