// The screen reader's speech library speaking through speech-dispatcher: a
// server of the test's own (its own socket, configuration and log, the dummy
// output module on the null sound device) stands in for the user's session.
// The server's log shows what reached it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "typelib/OrlavoceWire.h"
#include "platform/os/named.h"
#include "platform/os/registry.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

using orlavoce_test::Library;
using orlavoce_test::ReadFile;
using orlavoce_test::ReadTranscript;
using orlavoce_test::WaitUntil;

class SpeechDispatcherServer {
 public:
  explicit SpeechDispatcherServer(const testing_support::TempFolder& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_ / "conf");
    std::filesystem::create_directories(folder_ / "log");
    std::ofstream(folder_ / "conf" / "speechd.conf") << "LogLevel 5\n"
                                                         "AudioOutputMethod \"alsa\"\n"
                                                         "AudioALSADevice \"null\"\n"
                                                         "AddModule \"dummy\" \"sd_dummy\" \"\"\n"
                                                         "DefaultModule dummy\n";
    std::string conf = (folder_ / "conf").string();
    std::string log = (folder_ / "log").string();
    std::string pid = (folder_ / "speechd.pid").string();
    socket_ = (folder_ / "speechd.sock").string();
    // Ends by itself a minute after its last client left, should the test
    // not get to end it.
    const char* arguments[] = {"speech-dispatcher", "-s", "-t", "60", "-c", "unix_socket", "-S", socket_.c_str(),
                               "-C", conf.c_str(), "-L", log.c_str(), "-P", pid.c_str(), "-l", "5", nullptr};
    // Its log goes to its file; nothing of it into the test's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "speech-dispatcher", &actions, nullptr, const_cast<char**>(arguments), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SpeechDispatcherServer() { Stop(); }

  // Asks the server to end; one that has not ended ten seconds later (it
  // can hang while its module quits) is killed.
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int waits = 0;
    while (waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (++waits == 1000) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
      usleep(10000);
    }
    pid_ = -1;
  }

  // The server listens, or gave up (no sound device it could open, no
  // module): waits for one or the other.
  bool Listening() {
    if (pid_ <= 0) return false;
    bool exited = false;
    WaitUntil([&] {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited = true;
        pid_ = -1;
        return true;
      }
      return std::filesystem::exists(socket_);
    });
    return !exited && std::filesystem::exists(socket_);
  }

  const std::string& socket() const { return socket_; }
  std::string Log() const { return ReadFile((folder_ / "log" / "speech-dispatcher.log").string()); }

 private:
  const testing_support::TempFolder& folder_;
  std::string socket_;
  pid_t pid_ = -1;
};

// The settings the reader's client asked for, in order ("RATE 50").
std::vector<std::string> SelfCommands(const std::string& log) {
  std::vector<std::string> commands;
  const std::string mark = "DATA:|SET SELF ";
  for (std::size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const std::size_t start = at + mark.size();
    std::string command = log.substr(start, log.find('\n', start) - start);
    if (!command.empty() && command.back() == '\r') command.pop_back();
    if (command.rfind("CLIENT_NAME", 0) != 0) commands.push_back(command);
  }
  return commands;
}

TEST(OrlavoceSpeechDispatcherTest, SpeaksAndStopsThroughTheUsersServer) {
  testing_support::TempFolder folder("orlavoce-speechd");
  SpeechDispatcherServer server(folder);
  if (!server.Listening()) GTEST_SKIP() << "speech-dispatcher could not be started here (not installed, or no "
                                           "output it could open): " << server.Log().substr(0, 2000);
  std::string transcript = (folder / "transcript.txt").string();
  setenv("SPEECHD_ADDRESS", ("unix_socket:" + server.socket()).c_str(), 1);
  setenv("ORLAVOCE_TRANSCRIPT", transcript.c_str(), 1);
  // The reader writes its settings into the registry as it loads: into a
  // device root of the test's own.
  setenv("TIRVANE_ROOT", folder.string().c_str(), 1);
  unsetenv("ORLAVOCE_OUTPUT");
  // The user's rate and volume, in the control panel before the reader starts.
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\Orlavoce\\ControlPanel\\Modes\\Beginner\\TTS",
                              0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD speed = 15;
    const DWORD volume = 7;
    RegSetValueExW(key, u"Speed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&speed), sizeof speed);
    RegSetValueExW(key, u"Volume", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&volume), sizeof volume);
    RegCloseKey(key);
  }
  const Library& reader = Library::Load(ORLAVOX_LIBRARY_PATH);
  ASSERT_TRUE(reader.Complete()) << dlerror();

  ASSERT_EQ(reader.ExternalSpeak(u"Turn left onto Harbour Road"), 1);
  ASSERT_TRUE(WaitUntil([&] { return server.Log().find("Harbour Road") != std::string::npos; }))
      << "the text never reached speech-dispatcher";
  ASSERT_EQ(server.Log().find("CANCEL"), std::string::npos);
  // The user's voice and the text's rank go with it, not plain text.
  EXPECT_EQ(SelfCommands(server.Log()), (std::vector<std::string>{"RATE 50", "PITCH 0", "VOLUME -30",
                                                                  "PUNCTUATION none", "PRIORITY MESSAGE"}));

  // A speech server's message with its own values, important.
  {
    MSGQUEUEOPTIONS options{};
    options.dwSize = sizeof options;
    options.dwFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;
    options.cbMaxMessage = sizeof(orlavoce::SpeechServerMessage);
    HANDLE queue = CreateMsgQueue(orlavoce::kSpeechServerQueueName, &options);
    ASSERT_NE(queue, nullptr);
    orlavoce::SpeechServerMessage message{};
    const std::u16string urgent = u"Turn right now";
    std::copy(urgent.begin(), urgent.end(), message.text);
    message.speed = 20;
    message.pitch = 12;
    message.volume = 10;
    message.rank = 1;  // important
    ASSERT_TRUE(WriteMsgQueue(queue, &message, sizeof message, 5000, 0));
    CloseMsgQueue(queue);
    ASSERT_TRUE(WaitUntil([&] { return server.Log().find("Turn right now") != std::string::npos; }));
    const std::vector<std::string> commands = SelfCommands(server.Log());
    ASSERT_EQ(commands.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(commands.begin() + 5, commands.end()),
              (std::vector<std::string>{"RATE 100", "PITCH 20", "VOLUME 0", "PUNCTUATION none", "PRIORITY IMPORTANT"}));
  }
  // The reader's client asks its server to cancel what it still says.
  ASSERT_EQ(reader.ExternalStop(), 1);
  ASSERT_TRUE(WaitUntil([&] { return server.Log().find("CANCEL") != std::string::npos; }));
  ASSERT_EQ(reader.ExternalSpeak(u"Caf\u00E9 Z\u00FCrich"), 1);
  ASSERT_TRUE(WaitUntil([&] { return server.Log().find("Caf\xC3\xA9 Z\xC3\xBCrich") != std::string::npos; }));

  // What was said and stopped: without the Braille lines that show the
  // program's announcements, nor the note that there is no audio device,
  // which the reader may write once the server is gone.
  auto spoken = [&] {
    auto lines = ReadTranscript(transcript);
    std::erase_if(lines, [](const orlavoce_test::TranscriptLine& line) {
      return line.event != "speak" && line.event != "stop";
    });
    return lines;
  };
  auto lines = spoken();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].event, "speak");
  EXPECT_EQ(lines[0].text, "Turn left onto Harbour Road");
  EXPECT_EQ(lines[1].text, "Turn right now");
  EXPECT_EQ(lines[2].event, "stop");
  EXPECT_EQ(lines[3].text, "Caf\xC3\xA9 Z\xC3\xBCrich");

  // The server goes away under the reader: its host lives on (no SIGPIPE
  // from the dead socket), and the reader goes on speaking and stopping.
  server.Stop();
  EXPECT_EQ(reader.ExternalStop(), 1);
  EXPECT_EQ(reader.ExternalSpeak(u"After the server went"), 1);
  EXPECT_EQ(reader.ExternalStop(), 1);
  lines = spoken();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5].text, "After the server went");
}

}  // namespace
