// The screen reader on a machine without an audio device: no speech-dispatcher
// runs, so it would play through espeak-ng, whose sound library finds no
// device. The reader says so once, in its transcript and the log, and none
// of the sound library's messages reaches the standard error, which is the
// terminal the user reads.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/support/temp_folder.h"

namespace {

using orlavoce_test::Library;
using orlavoce_test::ReadFile;
using orlavoce_test::ReadTranscript;
using orlavoce_test::WaitUntil;

TEST(OrlavoceAudioTest, WithoutADeviceTheReaderSaysSoOnceAndTheTerminalStaysClean) {
  testing_support::TempFolder folder("orlavoce-audio");
  const std::string transcript = (folder / "transcript.txt").string();
  const std::string errors = (folder / "stderr.txt").string();
  // No sound server and an ALSA without devices, whatever the machine has;
  // no speech-dispatcher either.
  std::ofstream(folder / "alsa.conf").close();
  setenv("ALSA_CONFIG_PATH", (folder / "alsa.conf").string().c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + (folder / "no-pulse").string()).c_str(), 1);
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + (folder / "no-speechd").string()).c_str(), 1);
  setenv("ORLAVOCE_TRANSCRIPT", transcript.c_str(), 1);
  setenv("TIRVANE_ROOT", folder.string().c_str(), 1);
  unsetenv("ORLAVOCE_OUTPUT");

  std::mutex lock;
  std::vector<std::string> log;
  platform::SetDebugOutputSink([&](const std::u16string& line) {
    std::lock_guard hold(lock);
    log.push_back(platform::Utf16ToUtf8(line));
  });
  // The standard error, as the terminal would show it, into a file.
  fflush(stderr);
  const int saved = dup(2);
  const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, 2);
  close(file);

  const Library& reader = Library::Load(ORLAVOX_LIBRARY_PATH);
  const bool complete = reader.Complete();
  auto notes = [&] {
    int count = 0;
    for (const auto& line : ReadTranscript(transcript)) count += line.event == "note" ? 1 : 0;
    return count;
  };
  if (complete) {
    for (const char16_t* text : {u"Turn left onto Harbour Road", u"Route recalculated", u"Turn right"})
      EXPECT_EQ(reader.ExternalSpeak(text), 1);
    EXPECT_TRUE(WaitUntil([&] { return notes() > 0; })) << "the reader never said there is no audio device";
    EXPECT_EQ(reader.ExternalStop(), 1);
    EXPECT_EQ(reader.ExternalSpeak(u"Still silent"), 1);
  }
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  ASSERT_TRUE(complete) << dlerror();

  EXPECT_EQ(notes(), 1);
  int spoken = 0;
  for (const auto& line : ReadTranscript(transcript)) {
    if (line.event == "note") {
      EXPECT_NE(line.text.find("no audio device"), std::string::npos) << line.text;
    }
    spoken += line.event == "speak" ? 1 : 0;
  }
  EXPECT_EQ(spoken, 4) << "the transcript goes on without a device";
  {
    std::lock_guard hold(lock);
    int said = 0;
    for (const std::string& line : log) said += line.find("no audio device") != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, 1);
  }
  EXPECT_EQ(ReadFile(errors), "") << "the sound library wrote to the terminal";
  platform::SetDebugOutputSink(nullptr);
}

}  // namespace
