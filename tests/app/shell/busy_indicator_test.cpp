// The busy indicator and the keep-awake thread on the virtual clock: what is
// said (through the reader's speech library, a fake that notes the time) and
// played (the device journal's sound records) at which virtual times, and
// nothing once the work has ended.
#include "app/shell/BusyIndicator.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/shell/DeviceServices.h"
#include "app/shell/ScreenReaderLink.h"
#include "platform/device/journal.h"
#include "platform/os/clock.h"
#include "platform/os/system.h"
#include "platform/ui/cursor.h"
#include "tests/app/shell/device_fixture.h"

namespace {

using shell_test::DeleteValue;
using shell_test::SetDword;
using shell_test::SetString;

using Timeline = std::vector<std::pair<DWORD, std::u16string>>;

// The fake speech library, loaded once for the whole program as the reader
// would load it: the shell binds it on its first word and keeps it.
class TimedSpeech {
 public:
  // A function-local static is built once, on the first call, and then lives for the whole
  // program. Every test therefore shares one loaded fake, and what it has recorded carries over
  // until Forget clears it.
  static TimedSpeech& Get() {
    static TimedSpeech library;
    return library;
  }
  bool loaded() const { return handle_ != nullptr; }
  void Forget() { Call<void (*)()>("FakeForget")(); }
  // The count is the total said since the last Forget, not since the last Start. So a second run
  // of the same indicator waits for 2.
  bool AwaitSpoken(int count) { return Call<bool (*)(int)>("FakeAwaitSpoken")(count); }
  // Reads each entry by index and keeps only those the fake returns, so the timeline can be
  // shorter than the count the fake reports.
  Timeline Spoken() {
    Timeline timeline;
    auto count = Call<int (*)()>("FakeSpokenCount")();
    auto spoken = Call<bool (*)(int, std::u16string*, DWORD*)>("FakeSpoken");
    for (int i = 0; i < count; ++i) {
      std::u16string text;
      DWORD tick = 0;
      if (spoken(i, &text, &tick)) timeline.emplace_back(tick, text);
    }
    return timeline;
  }

 private:
  // RTLD_NOW resolves every symbol at load time, and RTLD_LOCAL keeps the fake's symbols out of
  // later global lookups. If the load fails the handle is null, and SetUp reports the reason
  // through dlerror.
  TimedSpeech() : handle_(dlopen(TIMED_SPEECH_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  template <class Function>
  Function Call(const char* name) {
    // Casts the looked-up address to whatever function type the caller names, so that type must
    // match the fake's export exactly.
    return reinterpret_cast<Function>(dlsym(handle_, name));
  }
  void* handle_;
};

class BusyIndicator : public shell_device_test::DeviceServicesTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(TimedSpeech::Get().loaded()) << dlerror();
    // The screen reader is bound before Forget runs, so words left over from earlier tests are
    // cleared from the shared fake.
    ASSERT_TRUE(shell::BindScreenReader());
    TimedSpeech::Get().Forget();
    SetString(u"System\\Device", u"SoundPlayer", u"none");
    // The default sound file is built from this settings folder, giving
    // "\Settings\Background_Operation.wav" as checked in the first test. The wave file is written
    // there next.
    SetString(shell::kProgramKey, u"SettingsDirectory", u"\\Settings");
    WriteFile("Settings/Background_Operation.wav", shell_device_test::kWave);
    // From here on, every timed wait in the shell runs on this virtual clock. TearDown unsets it
    // so later tests use no leftover clock.
    platform::SetClock(&clock_);
  }
  void TearDown() override { platform::SetClock(nullptr); }

  // The ticks of the sound records, and the file each played.
  static std::vector<DWORD> SoundTicks(const std::string& file = "\\Settings\\Background_Operation.wav") {
    std::vector<DWORD> ticks;
    for (const auto& record : platform::device::ReadJournal("sound")) {
      EXPECT_EQ(record.Get("file"), file);
      EXPECT_EQ(record.Get("flags"), "0x22001");
      ticks.push_back(record.ticks);
    }
    return ticks;
  }

  platform::VirtualClock clock_{SYSTEMTIME{2026, 5, 0, 4, 9, 0, 0, 0}};
};

TEST_F(BusyIndicator, SpeaksAndSoundsOnTheirIntervalsUntilTheWorkEnds) {
  shell::CBusyIndicator busy;
  busy.SetText(u"Working");
  EXPECT_EQ(busy.GetSoundFile(), u"\\Settings\\Background_Operation.wav");
  ASSERT_TRUE(busy.Start(TRUE));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  ASSERT_TRUE(TimedSpeech::Get().AwaitSpoken(1));
  // Two waits are expected: the speech turn and the sound turn both block on the virtual clock.
  // Advancing the clock before both are waiting would skip a turn.
  ASSERT_TRUE(clock_.AwaitTimedWaits(2)) << "both threads wait for their next turn";

  // Speech falls every 5000 and sound every 3000. The text set at 7000 is first spoken at the
  // 10000 turn. Stop comes at 12000, so sound plays at 0, 3000, 6000, 9000 and 12000. The 20000
  // advanced after Stop adds nothing.
  clock_.Advance(7000);
  busy.SetText(u"Still working");  // taken at the next turn
  clock_.Advance(5000);
  busy.Stop();
  EXPECT_EQ(GetCursor(), nullptr);
  EXPECT_FALSE(busy.IsRunning());
  clock_.Advance(20000);

  EXPECT_EQ(TimedSpeech::Get().Spoken(),
            (Timeline{{0, u"Working"}, {5000, u"Working"}, {10000, u"Still working"}}));
  EXPECT_EQ(SoundTicks(), (std::vector<DWORD>{0, 3000, 6000, 9000, 12000}));
}

TEST_F(BusyIndicator, SpeaksOnceWhileTheSoundRepeats) {
  shell::CBusyIndicator busy(TRUE);
  busy.SetText(u"Starting");
  busy.SetSpeechInterval(10000);
  ASSERT_TRUE(busy.Start(FALSE));
  EXPECT_EQ(GetCursor(), nullptr) << "no wait cursor asked";
  ASSERT_TRUE(TimedSpeech::Get().AwaitSpoken(1));
  // Only one timed wait: here just the sound thread waits on the clock, and the text is said once
  // per start.
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  clock_.Advance(10000);
  busy.Stop();
  clock_.Advance(10000);
  EXPECT_EQ(TimedSpeech::Get().Spoken(), (Timeline{{0, u"Starting"}}));
  EXPECT_EQ(SoundTicks(), (std::vector<DWORD>{0, 3000, 6000, 9000}));

  // Started again, it says its text once more.
  ASSERT_TRUE(busy.Start(FALSE));
  ASSERT_TRUE(TimedSpeech::Get().AwaitSpoken(2));
  busy.Stop();
  EXPECT_EQ(TimedSpeech::Get().Spoken().size(), 2u);
}

TEST_F(BusyIndicator, WithoutSoundOrTextOnlyWhatIsThereRuns) {
  shell::CBusyIndicator busy;
  busy.SetText(u"Searching");
  busy.SetSoundOn(FALSE);
  ASSERT_TRUE(busy.Start(TRUE));
  ASSERT_TRUE(TimedSpeech::Get().AwaitSpoken(1));
  // With the sound off only the speech turn waits. Over 6000 it speaks at 0 and 5000.
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  clock_.Advance(6000);
  busy.Stop();
  EXPECT_EQ(TimedSpeech::Get().Spoken(), (Timeline{{0, u"Searching"}, {5000, u"Searching"}}));
  EXPECT_TRUE(SoundTicks().empty());

  // No text: nothing said, the sound still plays.
  shell::CBusyIndicator silent;
  silent.SetText(nullptr);
  silent.SetSoundInterval(4000);
  ASSERT_TRUE(silent.Start(FALSE));
  // Both threads still wait even with no text. The clock already stands at 6000, so sound every
  // 4000 over 8000 gives 6000, 10000 and 14000.
  ASSERT_TRUE(clock_.AwaitTimedWaits(2));
  clock_.Advance(8000);
  silent.Stop();
  // Still 2: the silent indicator adds nothing to the earlier words.
  EXPECT_EQ(TimedSpeech::Get().Spoken().size(), 2u);
  EXPECT_EQ(SoundTicks(), (std::vector<DWORD>{6000, 10000, 14000}));
}

TEST_F(BusyIndicator, AZeroIntervalPausesAtLeastTheShortestPause) {
  shell::CBusyIndicator busy;
  busy.SetText(u"Busy");
  busy.SetSpeechInterval(0);
  busy.SetSoundInterval(0);
  ASSERT_TRUE(busy.Start(FALSE));
  ASSERT_TRUE(TimedSpeech::Get().AwaitSpoken(1));
  ASSERT_TRUE(clock_.AwaitTimedWaits(2));
  // A zero interval is raised to the shortest pause. The sound ticks at 0, 500 and 1000 show that
  // pause is 500, and speech likewise comes three times over twice that span.
  clock_.Advance(2 * shell::CBusyIndicator::kShortestIntervalMs);
  busy.Stop();
  EXPECT_EQ(TimedSpeech::Get().Spoken().size(), 3u);
  EXPECT_EQ(SoundTicks(), (std::vector<DWORD>{0, 500, 1000}));
}

TEST_F(BusyIndicator, StopBeforeStartAndTheDestructorEndEverything) {
  {
    shell::CBusyIndicator never;
    never.Stop();
    EXPECT_FALSE(never.IsRunning());
  }
  {
    shell::CBusyIndicator busy;
    busy.SetText(u"Leaving");
    ASSERT_TRUE(busy.Start(TRUE));
    ASSERT_TRUE(TimedSpeech::Get().AwaitSpoken(1));
    ASSERT_TRUE(clock_.AwaitTimedWaits(2));
  }
  EXPECT_EQ(GetCursor(), nullptr);
  clock_.Advance(30000);
  EXPECT_EQ(TimedSpeech::Get().Spoken().size(), 1u);
  EXPECT_EQ(SoundTicks().size(), 1u);
}

TEST_F(BusyIndicator, DefaultsAndBoundedSettings) {
  shell::CBusyIndicator busy;
  EXPECT_EQ(busy.GetText(), u"") << "no catalogue, no text";
  EXPECT_EQ(busy.GetSpeechInterval(), 5000u);
  EXPECT_EQ(busy.GetSoundInterval(), 3000u);
  EXPECT_TRUE(busy.IsSoundOn());

  busy.SetText(std::u16string(3000, u'x').c_str());
  EXPECT_EQ(busy.GetText().size(), shell::CBusyIndicator::kMaxTextChars);
  const std::u16string longest(shell::CBusyIndicator::kMaxSoundFileChars, u'p');
  EXPECT_TRUE(busy.SetSoundFile(longest.c_str()));
  EXPECT_FALSE(busy.SetSoundFile((longest + u"p").c_str())) << "a cut path would name another file";
  // A rejected path does not keep the longest one set just before it. It leaves the sound file
  // empty.
  EXPECT_EQ(busy.GetSoundFile(), u"");

  DeleteValue(shell::kProgramKey, u"SettingsDirectory");
  EXPECT_EQ(shell::CBusyIndicator().GetSoundFile(), u"") << "no settings folder, no sound";
}

TEST_F(BusyIndicator, TheDefaultTextIsTheCataloguesBusyText) {
  shell::CStringCatalog& catalog = LoadCatalogue();
  const std::u16string expected = catalog.GetText(139);
  // Checks that the text is not empty, so an empty default could not pass by matching an empty
  // expectation.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(shell::CBusyIndicator(FALSE, &catalog).GetText(), expected);
}

class KeepDeviceOn : public shell_device_test::DeviceServicesTest {
 protected:
  void SetUp() override { platform::SetClock(&clock_); }
  void TearDown() override { platform::SetClock(nullptr); }
  platform::VirtualClock clock_{SYSTEMTIME{2026, 5, 0, 4, 9, 0, 0, 0}};
};

TEST_F(KeepDeviceOn, ResetsTheIdleTimerEveryFiveSecondsWhileTheSettingIsOn) {
  const unsigned long before = platform::IdleTimerResetCount();
  shell::CKeepDeviceOn keeper;
  ASSERT_TRUE(keeper.Start());
  EXPECT_FALSE(keeper.Start()) << "one thread at a time";
  // One reset happens at once, before the first wait. Two more follow at 5000 and 10000.
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  EXPECT_EQ(platform::IdleTimerResetCount() - before, 1u);
  clock_.Advance(10000);
  EXPECT_EQ(platform::IdleTimerResetCount() - before, 3u);

  SetDword(shell::kProgramKey, u"GPSKeepDeviceOn", 0);
  // With the setting off, no reset happens across 15000 (the clock reaches 25000), yet the thread
  // keeps running.
  clock_.Advance(15000);
  EXPECT_EQ(platform::IdleTimerResetCount() - before, 3u) << "the device may sleep";

  SetDword(shell::kProgramKey, u"GPSKeepDeviceOn", 1);
  // Turned back on at 25000, the next reset comes 5000 later, at 30000, not at 29999.
  clock_.Advance(4999);
  EXPECT_EQ(platform::IdleTimerResetCount() - before, 3u);
  clock_.Advance(1);
  EXPECT_EQ(platform::IdleTimerResetCount() - before, 4u) << "within five seconds of the change";

  keeper.Stop();
  clock_.Advance(20000);
  EXPECT_EQ(platform::IdleTimerResetCount() - before, 4u);
}

}  // namespace
