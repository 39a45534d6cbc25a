// Sounds: what is refused, what is journaled, and the player really run
// (a script of the test's own standing for aplay) without a shell between,
// stopped by the next sound or a stop; beeps as tones on the player's input,
// read back as wave files by the test.
#include "platform/device/sound.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/platform/device/device_fixture.h"

namespace {

// A minimal wave file's header: enough for the player's check.
const std::string kWave = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0');

// Fixture for sounds; its SetUp sets the player to "none", so a test runs no program unless it
// calls MakePlayer.
class Sound : public device_test::DeviceTest {
 protected:
  // With the player set to "none", sounds that would play are journaled "silent" and the call
  // still succeeds.
  void SetUp() override { SetString(u"System\\Device", u"SoundPlayer", u"none"); }

  // A player that writes its arguments, one a line, into "<folder>/args"
  // (made once it has written them all), then does `then`.
  std::string MakePlayer(const std::string& then = "") {
    const std::string path = (folder_ / "player").string();
    const std::string args = (folder_ / "args").string();
    // Arguments go to a temporary file that is then renamed, so AwaitArguments, which waits only
    // for the name to exist, never reads a partly written list. No arguments leave an empty file.
    // The `then` commands run only after the rename.
    WriteFile("player", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args + ".tmp'\nmv '" +
                            args + ".tmp' '" + args + "'\n" + then);
    ::chmod(path.c_str(), 0700);
    // The journal's player field holds just the last part of this path, "player".
    SetString(u"System\\Device", u"SoundPlayer", platform::Utf8ToUtf16(path));
    return path;
  }

  // The player's arguments once it has written them: the player is another
  // process, so this waits for it, with a generous bound.
  std::string AwaitArguments() {
    // Waits at most 2000 times 10 ms, about 20 seconds; if the file never appears, the stream
    // reads nothing and the caller's check fails instead of hanging.
    const std::filesystem::path args = folder_ / "args";
    for (int i = 0; i < 2000 && !std::filesystem::exists(args); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(args);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// The cases cover a missing file, a folder, text and a 4-byte stub, a name MAX_PATH long, the
// loop, alias and resource forms, and a name differing only in case, which is still found. Each
// case is journaled with its result and flags.
TEST_F(Sound, WhatCannotBePlayedIsRefusedAndJournaled) {
  WriteFile("Settings/text.wav", "not a wave file at all");
  WriteFile("Settings/short.wav", "RIFF");
  WriteFile("Settings/ok.wav", kWave);
  // MAX_PATH characters leave no room for a terminator within MAX_PATH, so the name is refused as
  // "too-long".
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
    // Flags are journaled as "0x" followed by uppercase hex digits with no leading zeros, as "%X"
    // prints them.
    EXPECT_EQ(record.Get("flags"), "0x" + [&] {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(c.flags));
      return std::string(hex);
    }());
  }
  EXPECT_EQ(Last("sound").Get("file"), "\\Settings\\ok.wav");
  // A null name stops playing, succeeds even with nothing playing, and adds exactly one
  // "sound-stop" record.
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
  // One line means exactly one argument: the host path under folder_, unchanged.
  EXPECT_EQ(AwaitArguments(), (folder_ / "Settings" / name).string() + "\n");
  // Both folder_ and the current directory are checked, since a shell could have run the touch in
  // either.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "injected"));
  EXPECT_FALSE(std::filesystem::exists("injected"));
  auto record = Last("sound");
  EXPECT_EQ(record.Get("result"), "played");
  EXPECT_EQ(record.Get("player"), "player");
  EXPECT_EQ(record.Get("file"), platform::Utf16ToUtf8(phonePath));
}

// Without SND_ASYNC the call waits for the player, so the arguments file exists as soon as it
// returns, with no waiting.
TEST_F(Sound, ASynchronousSoundReturnsOnceThePlayerEnded) {
  WriteFile("beep.wav", kWave);
  MakePlayer();
  ASSERT_TRUE(PlaySoundW(u"\\beep.wav", nullptr, SND_FILENAME | SND_NODEFAULT));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "args")) << "the player ran to its end before the call returned";
  EXPECT_FALSE(platform::device::SoundPlaying());
}

TEST_F(Sound, ANewSoundOrAStopEndsThePlayerStillPlaying) {
  WriteFile("long.wav", kWave);
  // exec turns the shell into sleep in the same process, so ending the player's process ends the
  // sleep too.
  MakePlayer("exec sleep 600\n");
  ASSERT_TRUE(PlaySoundW(u"\\long.wav", nullptr, SND_FILENAME | SND_ASYNC));
  AwaitArguments();
  EXPECT_TRUE(platform::device::SoundPlaying());
  // With SND_NOSTOP, a sound that is still playing makes the call fail with "busy" and keeps the
  // old player running.
  EXPECT_FALSE(PlaySoundW(u"\\long.wav", nullptr, SND_FILENAME | SND_ASYNC | SND_NOSTOP))
      << "a sound that may not stop another waits its turn";
  EXPECT_EQ(Last("sound").Get("result"), "busy");
  EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0));
  EXPECT_FALSE(platform::device::SoundPlaying()) << "stopped and reaped before the stop returned";

  // The old arguments file is removed so that the next AwaitArguments waits for the new player
  // instead of returning at once.
  std::filesystem::remove(folder_ / "args");
  ASSERT_TRUE(PlaySoundW(u"\\long.wav", nullptr, SND_FILENAME | SND_ASYNC));
  AwaitArguments();
  SetString(u"System\\Device", u"SoundPlayer", u"none");
  // With the player now "none", the new sound plays nothing, yet it still ends the player already
  // running.
  EXPECT_TRUE(PlaySoundW(u"\\long.wav", nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_FALSE(platform::device::SoundPlaying()) << "a new sound, heard or not, ends the old one";
}

// A player that cannot be found is treated like "none": the call succeeds and is journaled
// "silent".
TEST_F(Sound, APlayerThatIsNotThereLeavesTheSoundSilent) {
  WriteFile("beep.wav", kWave);
  SetString(u"System\\Device", u"SoundPlayer", u"no-such-player-anywhere");
  EXPECT_TRUE(PlaySoundW(u"\\beep.wav", nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_EQ(Last("sound").Get("result"), "silent");
}

// A wave file's format and samples, read by the test's own reading of the
// RIFF layout.
struct Heard {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  // The raw bytes of the data chunk; for mono 8-bit sound, one byte per sample.
  std::string samples;
};

bool ReadWave(const std::string& bytes, Heard& heard) {
  // Reads a little-endian 32-bit value; callers check bounds first.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
  };
  auto u16 = [&](std::size_t at) { return static_cast<int>(u32(at) & 0xFFFF); };
  // 44 bytes is the shortest RIFF header with a fmt and a data chunk.
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  // The RIFF size counts everything after its first 8 bytes: a 1000-byte file must say 992.
  if (u32(4) != bytes.size() - 8) return false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    // A chunk whose stated size runs past the end is refused before substr reads it.
    if (at + 8 + size > bytes.size()) return false;
    if (id == "fmt ") {
      // Only uncompressed PCM, format tag 1, is accepted.
      if (u16(at + 8) != 1) return false;  // PCM
      heard.channels = u16(at + 10);
      heard.rate = static_cast<int>(u32(at + 12));
      heard.bits = u16(at + 22);
    } else if (id == "data") {
      heard.samples = bytes.substr(at + 8, size);
    }
    at += 8 + size;
  }
  // Both a fmt chunk with a rate and a non-empty data chunk must have been seen, in any order.
  return heard.rate > 0 && !heard.samples.empty();
}

// Types 0, 0x20, 0x40 and 0xFFFFFFFF expect 880 Hz for 120 ms; 0x10 and 0x34 expect 440 Hz for 200
// ms. The type is journaled unchanged in hex.
TEST_F(Sound, ABeepIsAToneOnThePlayersInputAndJournaled) {
  struct Case {
    UINT type;
    const char* journaled;
    int frequencyHz;
    int lengthMs;
  };
  const Case cases[] = {
      {0 /* MB_OK */, "0x0", 880, 120},
      {0x10 /* MB_ICONHAND */, "0x10", 440, 200},
      {0x34 /* MB_ICONEXCLAMATION | MB_YESNO */, "0x34", 440, 200},
      {0x20 /* MB_ICONQUESTION */, "0x20", 880, 120},
      {0x40 /* MB_ICONASTERISK */, "0x40", 880, 120},
      {0xFFFFFFFFu, "0xFFFFFFFF", 880, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.journaled);
    // The previous case's files are removed so that both waits see only this beep's output.
    std::filesystem::remove(folder_ / "args");
    std::filesystem::remove(folder_ / "heard");
    const std::string heardPath = (folder_ / "heard").string();
    // The player copies its input to a temporary file and renames it only after the input ends, so
    // "heard" appears once the whole tone is written.
    MakePlayer("cat > '" + heardPath + ".tmp'\nmv '" + heardPath + ".tmp' '" + heardPath + "'\n");
    EXPECT_TRUE(MessageBeep(c.type));
    EXPECT_EQ(AwaitArguments(), "") << "the tone comes on the player's input, not as a file";
    for (int i = 0; i < 2000 && !std::filesystem::exists(folder_ / "heard"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(folder_ / "heard", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    Heard heard;
    ASSERT_TRUE(ReadWave(bytes.str(), heard)) << bytes.str().size() << " bytes";
    EXPECT_EQ(heard.channels, 1);
    EXPECT_EQ(heard.bits, 8);
    // Length in ms is the number of samples times 1000 divided by the rate. For example, at a rate
    // of 8000, 960 samples give 120; the integer division truncates.
    EXPECT_EQ(static_cast<int>(heard.samples.size()) * 1000 / heard.rate, c.lengthMs);
    // The pitch from the crossings of the middle line (unsigned 8-bit: 128).
    int crossings = 0;
    for (std::size_t i = 1; i < heard.samples.size(); ++i) {
      const bool before = static_cast<unsigned char>(heard.samples[i - 1]) >= 128;
      const bool now = static_cast<unsigned char>(heard.samples[i]) >= 128;
      if (before != now) ++crossings;
    }
    // Each cycle crosses the middle line twice: 880 Hz for 0.12 s gives about 211 crossings, and
    // 211 / 2 / 0.12 is about 879, within the 5% allowed (44 Hz).
    const double frequency = crossings / 2.0 / (c.lengthMs / 1000.0);
    EXPECT_NEAR(frequency, c.frequencyHz, c.frequencyHz * 0.05);
    auto record = Last("beep");
    EXPECT_EQ(record.Get("type"), c.journaled);
    EXPECT_EQ(record.Get("result"), "played");
    EXPECT_EQ(record.Get("player"), "player");
  }
}

// A beep first ends any sound still playing, even when there is no player to make the beep heard.
TEST_F(Sound, ABeepWithoutAPlayerIsJournaledSilentAndStillEndsTheSoundPlaying) {
  WriteFile("long.wav", kWave);
  MakePlayer("exec sleep 600\n");
  ASSERT_TRUE(PlaySoundW(u"\\long.wav", nullptr, SND_FILENAME | SND_ASYNC));
  AwaitArguments();
  ASSERT_TRUE(platform::device::SoundPlaying());
  SetString(u"System\\Device", u"SoundPlayer", u"none");
  EXPECT_TRUE(MessageBeep(0));
  EXPECT_FALSE(platform::device::SoundPlaying());
  auto record = Last("beep");
  EXPECT_EQ(record.Get("type"), "0x0");
  EXPECT_EQ(record.Get("result"), "silent");
  EXPECT_EQ(record.Get("player"), "<none>");  // no such field
}

}  // namespace
