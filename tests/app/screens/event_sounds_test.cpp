// The notification sounds the build generates: one wave file for every
// sound the event table names and for the three the program plays by name,
// each short, audible and a tune of its own; and demo-device putting them
// into a device's settings folder. The waves are read here with a reader of
// the test's own: the chunks walked, the notes found as runs of sound
// between silences, and each note's pitch counted from its zero crossings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/screens/AutomaticEvents.h"
#include "platform/os/text.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct Wave {
  int rate = 0;
  std::vector<std::int16_t> samples;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t Le(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// 16-bit mono PCM only; false for anything else or a chunk that runs past
// the file.
bool ParseWave(const std::string& bytes, Wave& wave) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return false;
  if (Le(bytes, 4, 4) != bytes.size() - 8) return false;
  bool format = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::size_t size = Le(bytes, at + 4, 4);
    if (size > bytes.size() - at - 8) return false;
    const std::size_t body = at + 8;
    if (id == "fmt ") {
      if (size < 16 || Le(bytes, body, 2) != 1 || Le(bytes, body + 2, 2) != 1 || Le(bytes, body + 14, 2) != 16)
        return false;
      wave.rate = static_cast<int>(Le(bytes, body + 4, 4));
      if (Le(bytes, body + 8, 4) != static_cast<std::uint32_t>(wave.rate) * 2 || Le(bytes, body + 12, 2) != 2)
        return false;
      format = true;
    } else if (id == "data") {
      if (!format || size % 2 != 0) return false;
      for (std::size_t i = 0; i < size; i += 2)
        wave.samples.push_back(static_cast<std::int16_t>(Le(bytes, body + i, 2)));
      return wave.rate > 0;
    }
    at = body + size + (size & 1);
  }
  return false;
}

struct Note {
  double hz;
  double seconds;
};

// Runs of 5 ms windows whose loudest sample passes a tenth of full scale;
// three quiet windows or more end a note.
std::vector<Note> Notes(const Wave& wave) {
  const std::size_t window = static_cast<std::size_t>(wave.rate / 200);
  std::vector<bool> loud;
  for (std::size_t at = 0; at + window <= wave.samples.size(); at += window) {
    int peak = 0;
    for (std::size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(static_cast<int>(wave.samples[i])));
    loud.push_back(peak > 3276);
  }
  std::vector<Note> notes;
  std::size_t i = 0;
  while (i < loud.size()) {
    if (!loud[i]) {
      ++i;
      continue;
    }
    std::size_t end = i, quiet = 0;
    for (std::size_t j = i; j < loud.size() && quiet < 3; ++j) {
      if (loud[j]) {
        end = j + 1;
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    int rises = 0;
    for (std::size_t s = i * window + 1; s < end * window; ++s)
      if (wave.samples[s - 1] < 0 && wave.samples[s] >= 0) ++rises;
    const double seconds = static_cast<double>((end - i) * window) / wave.rate;
    notes.push_back({rises / seconds, seconds});
    i = end;
  }
  return notes;
}

std::string Tune(const std::vector<Note>& notes) {
  std::ostringstream out;
  for (const Note& note : notes) out << std::lround(note.hz) << "Hz/" << std::lround(note.seconds * 1000) << "ms ";
  return out.str();
}

bool SameTune(const std::vector<Note>& a, const std::vector<Note>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i].hz - b[i].hz) > 0.03 * std::min(a[i].hz, b[i].hz)) return false;
  return true;
}

// Every sound the event table names, and the busy indicator's, the start-up
// indicator's and the virtual mode's.
std::set<std::string> ExpectedNames() {
  std::set<std::string> names = {"Background_Operation.wav", "Operation_in_Progress.wav", "Virtual_Mode.wav"};
  for (const screens::AutomaticEventDefault& row : screens::kAutomaticEventDefaults)
    if (row.soundFile[0] != u'\0') names.insert(platform::Utf16ToUtf8(row.soundFile));
  return names;
}

TEST(EventSounds, EverySoundIsAShortTuneOfItsOwn) {
  const std::set<std::string> names = ExpectedNames();
  ASSERT_EQ(names.size(), 16u);
  std::set<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(SOUNDS_FOLDER)) found.insert(entry.path().filename());
  EXPECT_EQ(found, names);

  std::vector<std::pair<std::string, std::vector<Note>>> tunes;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    Wave wave;
    ASSERT_TRUE(ParseWave(ReadFile(fs::path(SOUNDS_FOLDER) / name), wave));
    const double seconds = static_cast<double>(wave.samples.size()) / wave.rate;
    EXPECT_GT(seconds, 0.05);
    EXPECT_LT(seconds, 1.5) << "a notification is short";
    const std::vector<Note> notes = Notes(wave);
    ASSERT_FALSE(notes.empty()) << "silent";
    for (const Note& note : notes) {
      EXPECT_GT(note.hz, 200) << Tune(notes);
      EXPECT_LT(note.hz, 2000) << Tune(notes);
      EXPECT_GE(note.seconds, 0.05) << Tune(notes);
    }
    tunes.emplace_back(name, notes);
  }
  for (std::size_t a = 0; a < tunes.size(); ++a)
    for (std::size_t b = a + 1; b < tunes.size(); ++b)
      EXPECT_FALSE(SameTune(tunes[a].second, tunes[b].second))
          << tunes[a].first << " and " << tunes[b].first << " sound alike: " << Tune(tunes[a].second);
}

// The reader itself: a wave made here of two known notes reads back as
// them, and broken files are refused.
TEST(EventSounds, TheTestsWaveReaderFindsKnownNotesAndRefusesBrokenFiles) {
  const int rate = 8000;
  std::vector<std::int16_t> samples;
  for (int hz : {500, 0, 750}) {
    for (int i = 0; i < rate / 5; ++i)
      samples.push_back(static_cast<std::int16_t>(hz == 0 ? 0 : std::lround(12000 * std::sin(2 * M_PI * hz * i / rate))));
  }
  std::string data;
  for (std::int16_t s : samples) {
    data += static_cast<char>(s & 0xFF);
    data += static_cast<char>((s >> 8) & 0xFF);
  }
  auto le = [](std::uint32_t v, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  const std::string fmt = "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2);
  const std::string list = "LIST" + le(3, 4) + "abc" + std::string(1, '\0');
  const std::string body = "WAVE" + fmt + list + "data" + le(static_cast<std::uint32_t>(data.size()), 4) + data;
  const std::string file = "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body;

  Wave wave;
  ASSERT_TRUE(ParseWave(file, wave));
  const std::vector<Note> notes = Notes(wave);
  ASSERT_EQ(notes.size(), 2u) << Tune(notes);
  EXPECT_NEAR(notes[0].hz, 500, 15);
  EXPECT_NEAR(notes[1].hz, 750, 15);
  EXPECT_FALSE(SameTune(notes, {{500, 0.2}, {800, 0.2}}));
  EXPECT_TRUE(SameTune(notes, {{505, 0.2}, {745, 0.2}}));

  Wave broken;
  EXPECT_FALSE(ParseWave(file.substr(0, file.size() - 1), broken)) << "cut short";
  std::string stereo = file;
  stereo[12 + 4 + 4 + 2] = 2;
  EXPECT_FALSE(ParseWave(stereo, broken));
}

// demo-device lays the sounds into the settings folder it names in the
// registry, byte for byte as built.
TEST(EventSounds, DemoDevicePutsThemIntoTheSettingsFolder) {
  testing_support::TempFolder device("sounds");
  const testing_support::CommandResult run = testing_support::RunCommand({DEMO_DEVICE_PATH, "--root", device.string()}, true);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  const fs::path settings = device / "My Documents" / "Tirvane";
  for (const std::string& name : ExpectedNames()) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(settings / name));
    EXPECT_EQ(ReadFile(settings / name), ReadFile(fs::path(SOUNDS_FOLDER) / name));
  }
}

}  // namespace
