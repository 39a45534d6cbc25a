// The announcement history screen as the program makes it: its rows are the
// history's entries in the history's order (newest first), under the
// catalogue's title in its own colour, announced with its newest entry,
// refreshed every 30 s; and it lists a history another thread writes
// meanwhile, each fill the history of one moment.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/screens/AnnouncementHistoryScreen.h"
#include "tests/app/screens/screen_fixture.h"

namespace {

using screens_test::Lines;
using screens_test::Texts;

// The main window's refresh: timer 1 fills the current screen again,
// silently.
class HistoryScreen : public screens_test::ScreenTest {
 protected:
  HistoryScreen() {
    onTimer_ = [this](UINT_PTR id) {
      if (id == screens::kTimerScreenRefresh) manager_.RefreshScreen(FALSE);
    };
  }
};

TEST_F(HistoryScreen, ListsTheHistoryNewestFirst) {
  for (const char16_t* text : {u"Turn left onto Oak Street", u"Arriving at destination", u"Poor signal"})
    history_.Add(text);
  manager_.ShowScreen(screens::kAnnouncementHistoryScreen, 0, TRUE, TRUE);
  Pump();
  EXPECT_EQ(manager_.GetCurrentScreenId(), 3u);
  EXPECT_EQ(StatusText(), u"Announcement history");
  EXPECT_EQ(statusColour_, 0x32FFFFu);
  EXPECT_EQ(Rows(), (Texts{u"Poor signal", u"Arriving at destination", u"Turn left onto Oak Street"}));
  EXPECT_EQ(screens_test::Transcript::Get().Take(), (Texts{u"Announcement history", u"Poor signal"}));
  EXPECT_EQ(FocusedRow(), 0);

  // Refreshed every 30 s, silently, with what the history holds by then.
  history_.Add(u"Waypoint reached");
  Wait(29999);
  EXPECT_EQ(Rows().size(), 3u);
  Wait(1);
  EXPECT_EQ(Rows(), (Texts{u"Waypoint reached", u"Poor signal", u"Arriving at destination",
                           u"Turn left onto Oak Street"}));
  EXPECT_TRUE(screens_test::Transcript::Get().Take().empty());
}

TEST_F(HistoryScreen, AnEmptyHistoryHasNoRowsAndSaysItsTitle) {
  manager_.ShowScreen(screens::kAnnouncementHistoryScreen, 0, TRUE, TRUE);
  Pump();
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(screens_test::Transcript::Get().Take(), (Texts{u"Announcement history"}));
}

// A row is spoken up to 512 units; a character of two units that the cut
// would split is left out whole.
TEST_F(HistoryScreen, LongRowsAreSpokenCut) {
  const std::u16string plain(600, u'a');
  const std::u16string split = std::u16string(511, u'b') + u"\U0001F600" + u"c";
  history_.Add(plain);
  history_.Add(split);
  manager_.ShowScreen(screens::kAnnouncementHistoryScreen, 0, TRUE, FALSE);
  EXPECT_EQ(Rows(), (Texts{split, plain})) << "the rows keep the whole texts";
  EXPECT_EQ(screens_test::Transcript::Get().Take(), (Texts{std::u16string(511, u'b')}));
  const int rows[] = {1, -1};
  manager_.GetCurrentScreen()->Announce(rows, FALSE);
  EXPECT_EQ(screens_test::Transcript::Get().Take(), (Texts{std::u16string(512, u'a')}));
}

// The tick thread adds entries while the screen is filled again and again:
// every fill lists entries that followed each other, newest first, never
// more than the history's limit; the last fill lists the last entries.
TEST_F(HistoryScreen, ListsTheHistoryWhileAnotherThreadAddsToIt) {
  constexpr int kEntries = 3000;
  constexpr int kFills = 200;
  manager_.ShowScreen(screens::kAnnouncementHistoryScreen, 0, FALSE, FALSE);
  std::atomic<bool> go{false};
  std::thread writer([&] {
    while (!go.load()) std::this_thread::yield();
    for (int n = 1; n <= kEntries; ++n) history_.Add(platform::Utf8ToUtf16(std::to_string(n)));
  });
  go.store(true);
  int listed = 0;
  for (int fill = 0; fill < kFills; ++fill) {
    manager_.RefreshScreen(FALSE);
    const Texts rows = Rows();
    ASSERT_LE(rows.size(), shell::CAnnouncementHistory::kDefaultLimit);
    for (std::size_t i = 1; i < rows.size(); ++i)
      ASSERT_EQ(std::stoi(shell_test::U8(rows[i])), std::stoi(shell_test::U8(rows[i - 1])) - 1)
          << "fill " << fill << ", row " << i;
    listed += rows.empty() ? 0 : 1;
  }
  writer.join();
  manager_.RefreshScreen(FALSE);
  Texts last;
  for (int n = kEntries; n > kEntries - static_cast<int>(shell::CAnnouncementHistory::kDefaultLimit); --n)
    last.push_back(platform::Utf8ToUtf16(std::to_string(n)));
  EXPECT_EQ(Rows(), last);
  RecordProperty("fills with rows while writing", listed);
}

}  // namespace
