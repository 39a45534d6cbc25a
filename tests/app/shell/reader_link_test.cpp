// The program and the screen reader stand-in together in one process, as on
// the phone where the reader has loaded its speech library into the program:
// the library bound and speaking, the reader's settings and voice found by
// the speech server's client, a text spoken through the queues reaching the
// reader's transcript and samples, the acknowledgement answered, and
// malformed messages dropped without harm.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/ScreenReaderLink.h"
#include "app/shell/SpeechServerClient.h"
#include "platform/os/clock.h"
#include "platform/os/device.h"
#include "tests/app/shell/fake_reader.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/support/temp_folder.h"

namespace {

using orlavoce_test::ReadTranscript;
using orlavoce_test::TranscriptLine;
using orlavoce_test::WaitUntil;
using shell_test::kModes;

// One reader per process: its device root, transcript and samples file are
// set before its library is loaded, once.
class ReaderInProcess : public ::testing::Test {
 protected:
  static testing_support::TempFolder& Folder() {
    static testing_support::TempFolder folder("reader-link");
    return folder;
  }
  static std::string TranscriptPath() { return (Folder() / "transcript.txt").string(); }
  static std::string SamplesPath() { return (Folder() / "samples.raw").string(); }

  static void SetUpTestSuite() {
    static void* library = [] {
      // A device of the tests' own: its registry and named objects are theirs.
      platform::SetDeviceRoot((Folder() / "device").string());
      // The user's own choices before the reader starts: they must survive it.
      shell_test::SetString(u"Software\\Quellwork\\Orlavoce\\ControlPanel", u"ActiveMode", u"Outdoor");
      shell_test::SetDword(kModes + u"Outdoor\\TTS", u"Speed", 7);
      setenv("ORLAVOCE_TRANSCRIPT", TranscriptPath().c_str(), 1);
      setenv("ORLAVOCE_OUTPUT", ("samples:" + SamplesPath()).c_str(), 1);
      setenv("ORLAVOCE_SAMPLES_SPEED", "1000", 1);
      void* loaded = dlopen(ORLAVOX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
      // The reader starts as the process that loads it asks it to.
      auto start = loaded != nullptr ? reinterpret_cast<int (*)()>(dlsym(loaded, "WaitForOLVStart")) : nullptr;
      return start != nullptr && start() == 1 ? loaded : nullptr;
    }();
    ASSERT_NE(library, nullptr) << dlerror();
  }

  static std::vector<TranscriptLine> LinesAfter(std::uint64_t sequence) {
    std::vector<TranscriptLine> lines;
    for (auto& line : ReadTranscript(TranscriptPath()))
      if (line.sequence > sequence) lines.push_back(line);
    return lines;
  }
  static std::uint64_t LastSequence() { return orlavoce_test::LastSequence(TranscriptPath()); }

  // Waits until the transcript after `sequence` holds `count` lines.
  static std::vector<TranscriptLine> AwaitLines(std::uint64_t sequence, std::size_t count) {
    std::vector<TranscriptLine> lines;
    EXPECT_TRUE(WaitUntil([&] {
      lines = LinesAfter(sequence);
      return lines.size() >= count;
    })) << "the reader wrote " << lines.size() << " of " << count << " lines";
    return lines;
  }
};

TEST_F(ReaderInProcess, TheReaderFillsInItsSettingsWithoutTouchingTheUsers) {
  EXPECT_EQ(shell_test::GetString(u"Software\\Quellwork\\Orlavoce\\ControlPanel", u"ActiveMode"), u"Outdoor");
  EXPECT_EQ(shell_test::GetDword(kModes + u"Outdoor\\TTS", u"Speed"), 7u) << "the user's value stays";
  EXPECT_EQ(shell_test::GetDword(kModes + u"Outdoor\\TTS", u"Pitch"), 10u);
  EXPECT_EQ(shell_test::GetDword(kModes + u"Outdoor\\TTS", u"ModuleID"), 1u);
  EXPECT_EQ(shell_test::GetDword(kModes + u"Outdoor\\TextProc", u"RepeatFilter"), 1u);
  EXPECT_EQ(shell_test::GetString(u"Software\\Quellwork\\Orlavoce", u"VersionString"), u"4.0.0");
  EXPECT_EQ(shell_test::GetString(u"Software\\Quellwork\\Orlavoce", u"CorePath"), u"<no value>")
      << "loaded from the build, outside the device: no folder on the device to name";

  shell::CSpeechServerClient client;
  ASSERT_TRUE(client.Init(u"\\Windows\\Tirvane2.exe"));
  const shell::CTtsVoice* voice = client.GetCurrentVoice();
  ASSERT_NE(voice, nullptr) << "the reader's voice list gives the client a voice";
  EXPECT_EQ(voice->m_dwVoiceID, 1u);
  EXPECT_EQ(voice->m_languageString, u"english");
  EXPECT_EQ(voice->m_languageCodeText, u"409");
}

TEST_F(ReaderInProcess, TheBoundLibrarySpeaksAndStopsUntilSpeechIsOff) {
  const std::uint64_t before = LastSequence();
  ASSERT_TRUE(shell::BindScreenReader());
  EXPECT_TRUE(shell::SpeakText(u"Turn left\tnow"));
  EXPECT_TRUE(shell::StopSpeech());
  // The reader shows what the program says in Braille too.
  auto lines = AwaitLines(before, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].event, "speak");
  EXPECT_EQ(lines[0].text, "Turn left\\tnow");
  EXPECT_EQ(lines[1].event, "braille");
  EXPECT_EQ(lines[2].event, "stop");

  shell::SetSpeechOff(TRUE);
  EXPECT_FALSE(shell::SpeakText(u"Goodbye"));
  shell::SetSpeechOff(FALSE);
  EXPECT_TRUE(shell::SpeakText(u"Marker"));
  lines = AwaitLines(before, 4);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3].text, "Marker") << "nothing was said while speech was off";
}

TEST_F(ReaderInProcess, AClientsTextReachesTheReadersVoiceAndBraille) {
  shell::CSpeechServerClient client;
  ASSERT_TRUE(client.Init(u"Tirvane2.exe"));
  const std::uint64_t before = LastSequence();
  ASSERT_TRUE(client.Speak(u"Destination reached!!!!!!", TRUE, FALSE, nullptr, TRUE, TRUE));
  auto lines = AwaitLines(before, 2);
  ASSERT_EQ(lines.size(), 2u);
  // The two servers run apart: either may write first.
  std::uint64_t spoken = 0;
  bool shown = false;
  for (const auto& line : lines) {
    EXPECT_EQ(line.text, "Destination reached!!!") << line.event;
    if (line.event == "speak") spoken = line.sequence;
    if (line.event == "braille") shown = true;
  }
  ASSERT_NE(spoken, 0u);
  EXPECT_TRUE(shown);
  // And it was heard, whole.
  EXPECT_TRUE(WaitUntil([&] {
    auto samples = orlavoce_test::ReadSamples(SamplesPath());
    auto found = samples.utterances.find(spoken);
    return found != samples.utterances.end() && found->second.end == -1 && !found->second.samples.empty();
  }));
}

TEST_F(ReaderInProcess, TheReaderAcknowledgesWhatItTook) {
  shell::CSpeechServerClient client;
  ASSERT_TRUE(client.Init(u"Tirvane2.exe"));
  // On a clock that never moves, the client can only end its wait by the
  // reader's answer.
  platform::VirtualClock clock(SYSTEMTIME{2026, 3, 0, 1, 12, 0, 0, 0});
  platform::SetClock(&clock);
  const std::uint64_t before = LastSequence();
  shell::SpeechServerMessage message{};
  message.acknowledge = 1;
  std::memcpy(message.text, u"Acknowledged", sizeof u"Acknowledged");
  EXPECT_TRUE(client.PostToSpeechServer(message));
  platform::SetClock(nullptr);
  auto lines = AwaitLines(before, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Acknowledged");
}

TEST_F(ReaderInProcess, MalformedMessagesAreDroppedAndTheReaderGoesOn) {
  shell_test::Owned speech(
      shell_test::OpenQueue(shell::kSpeechServerQueueName, sizeof(shell::SpeechServerMessage), false));
  shell_test::Owned braille(
      shell_test::OpenQueue(shell::kBrailleEngineQueueName, sizeof(shell::BrailleEngineMessage), false));
  ASSERT_NE(speech.handle, nullptr);
  ASSERT_NE(braille.handle, nullptr);
  const std::uint64_t before = LastSequence();

  auto write = [](HANDLE queue, const void* data, std::size_t size) {
    ASSERT_TRUE(WriteMsgQueue(queue, data, static_cast<DWORD>(size), 0, 0));
  };
  shell::SpeechServerMessage unterminated{};
  std::fill(std::begin(unterminated.text), std::end(unterminated.text), u'x');
  unterminated.terminator = u'y';
  shell::SpeechServerMessage unknown{};
  unknown.command = 7;
  shell::BrailleEngineMessage brailleUnterminated{};
  brailleUnterminated.command = 3;
  std::fill_n(brailleUnterminated.text, 1024, u'z');
  shell::BrailleEngineMessage brailleUnknown{};
  brailleUnknown.command = 2;
  const char shortMessage[100] = {};

  write(speech.handle, shortMessage, sizeof shortMessage);
  write(speech.handle, &unknown, sizeof unknown);
  write(speech.handle, &unterminated, sizeof unterminated);
  write(braille.handle, &brailleUnterminated, sizeof brailleUnterminated);
  write(braille.handle, &brailleUnknown, sizeof brailleUnknown);
  write(braille.handle, shortMessage, sizeof shortMessage);
  // Then a good one on each: both servers are still reading.
  shell::SpeechServerMessage good{};
  std::memcpy(good.text, u"Still here", sizeof u"Still here");
  write(speech.handle, &good, sizeof good);
  shell::BrailleEngineMessage goodBraille{};
  goodBraille.command = 3;
  std::memcpy(goodBraille.text, u"Shown", sizeof u"Shown");
  write(braille.handle, &goodBraille, sizeof goodBraille);

  auto lines = AwaitLines(before, 8);
  ASSERT_EQ(lines.size(), 8u);
  std::vector<std::string> dropped;
  std::vector<std::string> spoken;
  for (const auto& line : lines) {
    if (line.event == "dropped") dropped.push_back(line.text);
    if (line.event == "speak" || line.event == "braille") spoken.push_back(line.event + " " + line.text);
  }
  std::sort(dropped.begin(), dropped.end());
  std::sort(spoken.begin(), spoken.end());
  EXPECT_EQ(dropped, (std::vector<std::string>{
                         "Braille engine: message of 100 bytes, not 2104",
                         "Braille engine: text without its terminator",
                         "Braille engine: unknown command 2",
                         "speech server: message of 100 bytes, not 2628",
                         "speech server: text without its terminator",
                         "speech server: unknown command 7",
                     }));
  EXPECT_EQ(spoken, (std::vector<std::string>{"braille Shown", "speak Still here"}));
}

}  // namespace
