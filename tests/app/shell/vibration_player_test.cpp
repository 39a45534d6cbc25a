// The vibration player on the virtual clock: each song's timeline as the
// device journal holds it (the vibrator, or the light that stands for it),
// malformed songs beside well-formed ones, and a new song cutting the old.
#include "app/shell/VibrationPlayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/device/journal.h"
#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "platform/os/thread.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/support/utf16_printer.h"

namespace {

class VibrationPlayerTest : public shell_test::DeviceRootTest {
 protected:
  void SetUp() override { platform::SetClock(&clock_); }
  void TearDown() override {
    player_.Term();
    platform::SetClock(nullptr);
  }

  // The vibrator's (or its light's) ons and offs journaled after record
  // `from`, as "on@<ms>" and "off@<ms>" counted from `start`.
  static std::vector<std::string> Timeline(std::size_t from, DWORD start) {
    std::vector<std::string> timeline;
    const auto records = platform::device::ReadJournal();
    for (std::size_t i = from; i < records.size(); ++i) {
      const auto& record = records[i];
      const std::string at = "@" + std::to_string(record.ticks - start);
      if (record.service == "vibrate") {
        EXPECT_EQ(record.Get("timeout"), "infinite");
        timeline.push_back("on" + at);
      } else if (record.service == "vibrate-stop") {
        timeline.push_back("off" + at);
      } else if (record.service == "led") {
        EXPECT_EQ(record.Get("number"), "1");
        timeline.push_back(record.Get("state") + at);
      }
    }
    return timeline;
  }

  // Plays `song` to its end (or for `playMs`) and gives its timeline.
  std::vector<std::string> Play(const std::u16string& song, bool plays, DWORD playMs = 200000) {
    const std::size_t from = platform::device::ReadJournal().size();
    const DWORD start = GetTickCount();
    player_.PlaySong(song.c_str());
    if (plays) {
      EXPECT_TRUE(clock_.AwaitTimedWaits(1));
    }
    clock_.Advance(playMs);
    if (!plays) player_.Stop();
    return Timeline(from, start);
  }

  platform::VirtualClock clock_{SYSTEMTIME{2026, 5, 0, 4, 9, 0, 0, 0}};
  shell::CVibrationPlayer player_;
};

using Steps = std::vector<std::string>;

// A song of `pairs` pairs alternating on and off, 10 ms each, and the
// timeline of its first 25 steps.
std::u16string AlternatingSong(int pairs) {
  std::u16string song = u"0";
  for (int i = 0; i < pairs; ++i) song += i % 2 == 0 ? u";1;10" : u";0;10";
  return song;
}
Steps FirstStepsOfAlternating() {
  Steps steps;
  for (int k = 0; k < 13; ++k) {  // steps 1, 3, ..., 25 are on
    steps.push_back("on@" + std::to_string(20 * k));
    steps.push_back("off@" + std::to_string(20 * k + 10));
  }
  return steps;
}

TEST_F(VibrationPlayerTest, EachSongPlaysTheStepsThatCanBeRead) {
  ASSERT_TRUE(player_.Init());
  ASSERT_TRUE(player_.IsAvailable());
  const std::u16string longest = u"0;1;100" + std::u16string(248, u' ');
  ASSERT_EQ(longest.size(), shell::kMaxVibrationSongChars);
  struct Case {
    std::u16string song;
    Steps steps;
  };
  const std::vector<Case> cases = {
      {u"0;1;300;0;500;1;900", {"on@0", "off@300", "on@800", "off@1700"}},
      {u"2;1;900;0;500", {"on@0", "off@900", "on@1400", "off@2300", "on@2800", "off@3700"}},
      // 70000 is 4464 modulo 65536, then capped; 65536 is 0.
      {u"0;1;70000", {"on@0", "off@3000"}},
      {u"0;1;3001;0;1;1;3000", {"on@0", "off@3000", "on@3001", "off@6001"}},
      {u"0;1;65536;1;200", {"on@0", "off@0", "on@0", "off@200"}},
      {AlternatingSong(30), FirstStepsOfAlternating()},
      // Any number but 1 is off; spaces around a field are allowed.
      {u"0;2;300;-1;100; 1 ; 50 ", {"on@400", "off@450"}},
      // Reading stops at the first field that cannot be read.
      {u"0;1;300;0;abc;1;900", {"on@0", "off@300"}},
      {u"0;1;300;;1;200", {"on@0", "off@300"}},
      {u"0;1;300;1", {"on@0", "off@300"}},
      {u"0;1;300;x;200", {"on@0", "off@300"}},
      {u"0;1;200;1;-5;1;300", {"on@0", "off@200"}},
      {u"0;1;200;1;99999999999", {"on@0", "off@200"}},
      {u"0;1;300;", {"on@0", "off@300"}},
      {longest, {"on@0", "off@100"}},
      // Nothing to play.
      {longest + u" ", {}},
      {u"", {}},
      {u"0", {}},
      {u"0;1", {}},
      {u"0;1;-5;1;300", {}},
      {u"-1;1;300", {}},
      {u"x;1;300", {}},
      {u";1;300", {}},
      {u"1.5;1;300", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.song));
    EXPECT_EQ(Play(c.song, !c.steps.empty()), c.steps);
  }
  const std::size_t before = platform::device::ReadJournal().size();
  player_.PlaySong(nullptr);
  player_.Stop();
  EXPECT_EQ(Timeline(before, 0), Steps{});
}

TEST_F(VibrationPlayerTest, ANewSongStopsTheOldOneAtOnce) {
  ASSERT_TRUE(player_.Init());
  const std::size_t from = platform::device::ReadJournal().size();
  const DWORD start = GetTickCount();
  player_.PlaySong(u"0;1;3000;0;3000;1;3000");
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  clock_.Advance(1000);
  player_.PlaySong(u"0;0;100;1;200");
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  clock_.Advance(20000);
  EXPECT_EQ(Timeline(from, start), (Steps{"on@0", "off@1000", "on@1100", "off@1300"}));
  // Stop in the middle of an on step ends it at once; later time adds nothing.
  const std::size_t after = platform::device::ReadJournal().size();
  const DWORD again = GetTickCount();
  player_.PlaySong(u"5;1;1000;0;1000");
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  clock_.Advance(2500);
  player_.Stop();
  clock_.Advance(20000);
  EXPECT_EQ(Timeline(after, again), (Steps{"on@0", "off@1000", "on@2000", "off@2500"}));
}

TEST_F(VibrationPlayerTest, APocketPcBlinksTheVibratorsLightAndADeviceWithoutVibratorIsSilent) {
  shell_test::SetString(u"System\\Platform", u"Type", u"PocketPC");
  ASSERT_EQ(shell::CVibrationPlayer::FindVibratorLed(), 1);
  ASSERT_TRUE(player_.Init());
  EXPECT_EQ(Play(u"0;1;300;0;500;1;900", true), (Steps{"on@0", "off@300", "on@800", "off@1700"}));
  player_.Term();

  shell_test::SetString(u"System\\Platform", u"Type", u"Smartphone");
  shell_test::SetDword(u"System\\Device", u"Vibrator", 0);
  EXPECT_EQ(shell::CVibrationPlayer::FindVibratorLed(), -1);
  ASSERT_TRUE(player_.Init());
  EXPECT_FALSE(player_.IsAvailable());
  EXPECT_EQ(Play(u"0;1;300", false), Steps{});
}

}  // namespace

// The engine starts songs from its tick thread, which the clock wakes and
// which waits again at once. The song's first time-out must be registered
// before the clock moves on, or its steps would be timed from a later
// advance: each song here begins at the tick that started it, exactly.
TEST_F(VibrationPlayerTest, ASongStartedByAThreadTheClockWokeIsTimedFromThatTick) {
  ASSERT_TRUE(player_.Init());
  struct Ticker {
    shell::CVibrationPlayer* player;
    HANDLE stop;
    int songs;
  } ticker{&player_, CreateEventW(nullptr, TRUE, FALSE, nullptr), 0};
  ASSERT_NE(ticker.stop, nullptr);
  // Every 1000 ms a song that is on at once (its thread writes to the
  // journal before its first wait) and ends within the second.
  const auto tick = [](void* raw) -> DWORD {
    auto& t = *static_cast<Ticker*>(raw);
    while (WaitForSingleObject(t.stop, 1000) == WAIT_TIMEOUT) {
      t.player->PlaySong(u"0;1;100;0;100;1;300");
      ++t.songs;
    }
    return 0;
  };
  platform::Thread thread;
  const std::size_t from = platform::device::ReadJournal().size();
  const DWORD start = GetTickCount();
  ASSERT_TRUE(thread.Start(tick, &ticker, 0));
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  constexpr int kSongs = 20;
  for (int i = 0; i < kSongs; ++i) clock_.Advance(1000);
  clock_.Advance(600);  // the last song to its end, short of another tick
  SetEvent(ticker.stop);
  thread.Close();
  CloseHandle(ticker.stop);
  Steps expected;
  for (int i = 1; i <= kSongs; ++i) {
    const int at = 1000 * i;
    for (const auto& [word, ms] : {std::pair{"on", 0}, {"off", 100}, {"on", 200}, {"off", 500}})
      expected.push_back(word + ("@" + std::to_string(at + ms)));
  }
  EXPECT_EQ(ticker.songs, kSongs);
  EXPECT_EQ(Timeline(from, start), expected);
}
