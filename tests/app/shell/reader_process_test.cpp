// The program and the screen reader in two processes, as on the phone: the
// reader stand-in runs in a host process of its own, and the program's
// client finds it through the named objects, speaks through its queues and
// has its acknowledgement answered across the processes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/SpeechServerClient.h"
#include "platform/os/clock.h"
#include "platform/os/device.h"
#include "platform/os/named.h"
#include "tests/app/shell/fake_reader.h"
#include "tests/app/shell/reader_host.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/version_text.h"

namespace {


bool TranscriptHas(const std::string& path, const std::string& event, const std::string& text) {
  for (const auto& line : orlavoce_test::ReadTranscript(path))
    if (line.event == event && line.text == text) return true;
  return false;
}

TEST(ReaderInAnotherProcess, TheClientReachesTheReaderAcrossProcesses) {
  testing_support::TempFolder folder("reader-process");
  // One device, so one registry: the reader writes its voice list, the
  // client reads it.
  const std::string root = (folder / "device").string();
  const std::string transcript = (folder / "transcript.txt").string();
  platform::SetDeviceRoot(root);
  // However the test ends, the host is told to end and waited for.
  reader_host::Run host({READER_HOST_PATH, ORLAVOX_LIBRARY_PATH, root, transcript, (folder / "samples.raw").string()});
  ASSERT_TRUE(host.Started()) << "the reader's host did not start";
  shell::CSpeechServerClient client;
  ASSERT_TRUE(client.Init(u"\\Windows\\Tirvane2.exe"));
  ASSERT_NE(client.GetCurrentVoice(), nullptr) << "the reader's voice list, written by the other process";
  EXPECT_TRUE(client.Speak(u"Across processes!!!!!", TRUE, FALSE, nullptr, TRUE, TRUE));
  EXPECT_TRUE(orlavoce_test::WaitUntil([&] { return TranscriptHas(transcript, "speak", "Across processes!!!"); }));
  EXPECT_TRUE(orlavoce_test::WaitUntil([&] { return TranscriptHas(transcript, "braille", "Across processes!!!"); }));

  // The acknowledgement, on a clock that never moves: only the other
  // process's answer ends the wait.
  {
    platform::VirtualClock clock(SYSTEMTIME{2026, 3, 0, 1, 12, 0, 0, 0});
    platform::SetClock(&clock);
    shell::SpeechServerMessage message{};
    message.acknowledge = 1;
    std::memcpy(message.text, u"Answered", sizeof u"Answered");
    EXPECT_TRUE(client.PostToSpeechServer(message));
    platform::SetClock(nullptr);
  }
  EXPECT_TRUE(orlavoce_test::WaitUntil([&] { return TranscriptHas(transcript, "speak", "Answered"); }));
  const testing_support::CommandResult& ended = host.End();
  EXPECT_EQ(ended.exitStatus, 0) << ended.output;
  platform::SetDeviceRoot("");
}

}  // namespace

namespace {

using testing_support::VersionParts;

// The reader installed on the device (its library copied below the device
// root, as an installation puts it there) names its version and its folder,
// which is what the program checks and looks in at its start; loaded from
// elsewhere it has no folder on the device to name.
TEST(ReaderInAnotherProcess, AReaderInstalledOnTheDeviceNamesItsVersionAndFolder) {
  testing_support::TempFolder folder("reader-installed");
  const std::filesystem::path root = folder / "device";
  const std::filesystem::path installed = root / "Program Files" / "Orlavoce";
  std::filesystem::create_directories(installed);
  std::filesystem::copy_file(ORLAVOX_LIBRARY_PATH, installed / "orlavox.dll.so");
  platform::SetDeviceRoot(root.string());
  reader_host::Run host({READER_HOST_PATH, (installed / "orlavox.dll.so").string(), root.string(),
                         (folder / "transcript.txt").string(), (folder / "samples.raw").string()});
  ASSERT_TRUE(host.Started()) << "the reader's host did not start";

  const std::u16string version = shell_test::GetString(shell::kScreenReaderKey, u"VersionString");
  const std::vector<unsigned> parts = VersionParts(version);
  ASSERT_EQ(parts.size(), 3u) << "major.minor.build";
  EXPECT_GE(parts, (std::vector<unsigned>{4, 0, 0})) << "at least 4.0.0";
  EXPECT_EQ(shell_test::GetString(shell::kScreenReaderKey, u"CorePath"), u"\\Program Files\\Orlavoce");
  std::u16string library;
  ASSERT_TRUE(shell::GetScreenReaderCorePath(u"orlavox.dll.so", library));
  EXPECT_EQ(platform::HostPath(library), (installed / "orlavox.dll.so").string());
}

}  // namespace
