// Sounds: what is refused, what is journaled, and the player really run
// (a script of the test's own standing for aplay) without a shell between,
// stopped by the next sound or a stop.
#include "platform/device/sound.h"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/platform/device/device_fixture.h"

namespace {

// A minimal wave file's header: enough for the player's check.
const std::string kWave = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0');

class Sound : public device_test::DeviceTest {
 protected:
  void SetUp() override { SetString(u"System\\Device", u"SoundPlayer", u"none"); }

  // A player that writes its arguments, one a line, into "<folder>/args"
  // (made once it has written them all), then does `then`.
  std::string MakePlayer(const std::string& then = "") {
    const std::string path = (folder_ / "player").string();
    const std::string args = (folder_ / "args").string();
    WriteFile("player", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args + ".tmp'\nmv '" +
                            args + ".tmp' '" + args + "'\n" + then);
    ::chmod(path.c_str(), 0700);
    SetString(u"System\\Device", u"SoundPlayer", platform::Utf8ToUtf16(path));
    return path;
  }

  // The player's arguments once it has written them: the player is another
  // process, so this waits for it, with a generous bound.
  std::string AwaitArguments() {
    const std::filesystem::path args = folder_ / "args";
    for (int i = 0; i < 2000 && !std::filesystem::exists(args); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(args);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(Sound, WhatCannotBePlayedIsRefusedAndJournaled) {
  WriteFile("Settings/text.wav", "not a wave file at all");
  WriteFile("Settings/short.wav", "RIFF");
  WriteFile("Settings/ok.wav", kWave);
  const std::u16string tooLong(MAX_PATH, u'a');
  struct Case {
    std::u16string name;
    DWORD flags;
    BOOL played;
    const char* result;
  };
  const Case cases[] = {
      {u"\\Settings\\missing.wav", SND_FILENAME | SND_ASYNC | SND_NODEFAULT, FALSE, "missing"},
      {u"\\Settings", SND_FILENAME | SND_ASYNC, FALSE, "missing"},
      {u"\\Settings\\text.wav", SND_FILENAME | SND_ASYNC, FALSE, "not-wave"},
      {u"\\Settings\\short.wav", SND_FILENAME | SND_ASYNC, FALSE, "not-wave"},
      {tooLong, SND_FILENAME | SND_ASYNC, FALSE, "too-long"},
      {u"\\Settings\\ok.wav", SND_FILENAME | SND_ASYNC | SND_LOOP, FALSE, "unsupported"},
      {u"\\Settings\\ok.wav", SND_ALIAS | SND_ASYNC, FALSE, "unsupported"},
      {u"\\Settings\\ok.wav", SND_RESOURCE, FALSE, "unsupported"},
      {u"\\settings\\OK.WAV", SND_FILENAME | SND_ASYNC | SND_NODEFAULT, TRUE, "silent"},
      {u"\\Settings\\ok.wav", SND_FILENAME, TRUE, "silent"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaySoundW(c.name.c_str(), nullptr, c.flags), c.played) << c.result;
    auto record = Last("sound");
    EXPECT_EQ(record.Get("result"), c.result);
    EXPECT_EQ(record.Get("flags"), "0x" + [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(c.flags));
      return std::string(hex);
    }());
  }
  EXPECT_EQ(Last("sound").Get("file"), "\\Settings\\ok.wav");
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
  EXPECT_EQ(platform::device::ReadJournal("sound-stop").size(), 1u);
}

TEST_F(Sound, ThePlayerGetsTheFilesPathAsItIsWithoutAShell) {
  // A name a shell would take apart, or run a command from.
  const std::string name = "a b$(touch injected);'x'.wav";
  WriteFile("Settings/" + name, kWave);
  MakePlayer();
  const std::u16string phonePath = u"\\Settings\\" + platform::Utf8ToUtf16(name);
  ASSERT_TRUE(PlaySoundW(phonePath.c_str(), nullptr, SND_FILENAME | SND_ASYNC | SND_NODEFAULT));
  EXPECT_EQ(AwaitArguments(), (folder_ / "Settings" / name).string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "injected"));
  EXPECT_FALSE(std::filesystem::exists("injected"));
  auto record = Last("sound");
  EXPECT_EQ(record.Get("result"), "played");
  EXPECT_EQ(record.Get("player"), "player");
  EXPECT_EQ(record.Get("file"), platform::Utf16ToUtf8(phonePath));
}

TEST_F(Sound, ASynchronousSoundReturnsOnceThePlayerEnded) {
  WriteFile("beep.wav", kWave);
  MakePlayer();
  ASSERT_TRUE(PlaySoundW(u"\\beep.wav", nullptr, SND_FILENAME | SND_NODEFAULT));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "args")) << "the player ran to its end before the call returned";
  EXPECT_FALSE(platform::device::SoundPlaying());
}

TEST_F(Sound, ANewSoundOrAStopEndsThePlayerStillPlaying) {
  WriteFile("long.wav", kWave);
  MakePlayer("exec sleep 600\n");
  ASSERT_TRUE(PlaySoundW(u"\\long.wav", nullptr, SND_FILENAME | SND_ASYNC));
  AwaitArguments();
  EXPECT_TRUE(platform::device::SoundPlaying());
  EXPECT_FALSE(PlaySoundW(u"\\long.wav", nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP))
      << "a sound that may not stop another waits its turn";
  EXPECT_EQ(Last("sound").Get("result"), "busy");
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
  EXPECT_FALSE(platform::device::SoundPlaying()) << "stopped and reaped before the stop returned";

  std::filesystem::remove(folder_ / "args");
  ASSERT_TRUE(PlaySoundW(u"\\long.wav", nullptr, SND_FILENAME | SND_ASYNC));
  AwaitArguments();
  SetString(u"System\\Device", u"SoundPlayer", u"none");
  EXPECT_TRUE(PlaySoundW(u"\\long.wav", nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_FALSE(platform::device::SoundPlaying()) << "a new sound, heard or not, ends the old one";
}

TEST_F(Sound, APlayerThatIsNotThereLeavesTheSoundSilent) {
  WriteFile("beep.wav", kWave);
  SetString(u"System\\Device", u"SoundPlayer", u"no-such-player-anywhere");
  EXPECT_TRUE(PlaySoundW(u"\\beep.wav", nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_EQ(Last("sound").Get("result"), "silent");
}

}  // namespace
