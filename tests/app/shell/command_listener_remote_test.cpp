// The command listener reached from a second process (command_sender) over
// the window system's socket, as the command forwarder and the contacts
// extension reach the running program: codes sent and posted, addresses
// good and malformed, and another user kept out. This process runs the
// listener's message loop while the sender runs.
//
// The processes meet in a runtime folder of this test program's own
// (XDG_RUNTIME_DIR), so test programs running beside it never see each
// other's windows.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/CommandListener.h"
#include "app/shell/ShellUtilities.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "platform/ui/remote.h"
#include "tests/app/shell/recording_command_actions.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace shell_test {
namespace {

const std::string kSenderPath = COMMAND_SENDER_PATH;
// Posted to this thread once the sender has ended.
constexpr UINT kSenderEnded = WM_APP + 1;

class CommandListenerRemote : public DeviceRootTest {
 protected:
  static void SetUpTestSuite() {
    // One folder for the whole run, made before anything listens.
    static testing_support::TempFolder runtime("listener-remote");
    static const bool set = ::setenv("XDG_RUNTIME_DIR", runtime.string().c_str(), 1) == 0;
    ASSERT_TRUE(set);
    ASSERT_TRUE(platform::ui::ListenToOtherProcesses());
  }
  void SetUp() override {
    platform::SetDebugOutputSink([this](const std::u16string& line) { log_.push_back(platform::Utf16ToUtf8(line)); });
    ASSERT_TRUE(shell::CreateCommandListener(actions_));
    // A default map, so that no address asks for one.
    SetString(shell::kProgramKey, u"DefaultMap", u"Demo");
  }
  void TearDown() override {
    shell::DestroyCommandListener();
    platform::SetDebugOutputSink({});
  }

  // Runs the sender with `arguments` while this thread handles the
  // listener's messages, until the sender has ended and every message it
  // posted before has been handled.
  testing_support::CommandResult RunSender(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kSenderPath);
    const DWORD thread = GetCurrentThreadId();
    testing_support::CommandResult result;
    std::thread runner([&] {
      result = testing_support::RunCommand(arguments);
      PostThreadMessageW(thread, kSenderEnded, 0, 0);
    });
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == nullptr && message.message == kSenderEnded) break;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    runner.join();
    return result;
  }

  bool Logged(const std::string& part) const {
    for (const std::string& line : log_) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }

  RecordingCommandActions actions_;
  std::vector<std::string> log_;
};

TEST_F(CommandListenerRemote, CodesSentAndPostedFromAnotherProcessRunTheirActions) {
  // The main window alone (no dialog open): show codes run too.
  struct Case {
    const char* mode;
    std::vector<std::string> codes;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"send",
       {"95", "96", "101", "113", "117", "124", "128", "142", "7"},
       {"AnnounceCurrentPosition", "ShowScreen 2 0", "AnnounceRouteInfo repeat=1", "VirtualStepForward",
        "ToggleLookAroundAnnouncements", "ShowPopupMenu UserFavorites"}},
      // Posted as the command forwarder posts: in order, none lost.
      {"post",
       {"98", "0", "112", "118", "119", "120", "121", "122", "123", "125", "126", "127", "114"},
       {"ShowScreen 6 5", "ReconnectGPSReceiver", "VirtualTurnLeft", "VirtualTurnRight", "VirtualStepBack",
        "AnnounceDistanceAndHeadingToDestination", "RecalculateRoute", "ToggleGPSMode", "RefreshScreenWithFeedback",
        "ReviewSelectedItem", "ShowScreen 0 0"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{c.mode};
    arguments.insert(arguments.end(), c.codes.begin(), c.codes.end());
    const auto run = RunSender(arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    std::string expected = "found=1\n";
    for (std::size_t i = 0; i < c.codes.size(); ++i) expected += std::string(c.mode == std::string("send") ? "sent" : "posted") + "=1\n";
    EXPECT_EQ(run.output, expected);
    EXPECT_EQ(actions_.Take(), c.calls) << c.mode;
  }
}

TEST_F(CommandListenerRemote, AnAddressIsParsedAndMalformedOnesAreRefused) {
  struct Case {
    const char* what;
    std::string data;
    std::string payload;
    std::string answer;
    std::vector<std::string> calls;
    const char* logged;
  };
  const Case cases[] = {
      {"a good address to set as destination", "0", "good", "sent=1 answer=0\n",
       {"RunAddressWizard Demo|Neustadt|12|Main Street"}, nullptr},
      {"a good address to explore from", "1", "good", "sent=1 answer=0\n",
       {"RunAddressWizard Demo|Neustadt|12|Main Street"}, nullptr},
      {"texts read up to their terminators only", "0", "odd", "sent=1 answer=0\n",
       {"RunAddressWizard Demo|Alt\r\nstadt|7|Ring\tWest"}, nullptr},
      {"another action", "2", "good", "sent=1 answer=0\n", {}, nullptr},
      {"two bytes short", "0", "short", "sent=1 answer=0\n", {}, "wrong size"},
      {"two bytes long", "1", "long", "sent=1 answer=0\n", {}, "wrong size"},
      {"an address without its terminator", "0", "open-address", "sent=1 answer=0\n", {}, "terminator"},
      {"a city without its terminator", "1", "open-city", "sent=1 answer=0\n", {}, "terminator"},
  };
  for (const Case& c : cases) {
    log_.clear();
    const auto run = RunSender({"copy", c.data, c.payload});
    EXPECT_EQ(run.exitStatus, 0) << c.what << ": " << run.output;
    EXPECT_EQ(run.output, "found=1\n" + c.answer) << c.what;
    EXPECT_EQ(actions_.Take(), c.calls) << c.what;
    if (c.logged != nullptr) {
      EXPECT_TRUE(Logged(c.logged)) << c.what;
    }
  }
  // No bytes at all: the window system carries the empty record or refuses
  // it; either way nothing is done.
  const auto none = RunSender({"copy", "0", "none"});
  EXPECT_EQ(none.exitStatus, 0) << none.output;
  EXPECT_TRUE(none.output == "found=1\nsent=1 answer=0\n" || none.output == "found=1\nsent=0 answer=0\n") << none.output;
  EXPECT_EQ(actions_.Take(), std::vector<std::string>{});
  // The listener is still there for the next program.
  const auto after = RunSender({"send", "95"});
  EXPECT_EQ(after.output, "found=1\nsent=1\n");
  EXPECT_EQ(actions_.Take(), std::vector<std::string>{"AnnounceCurrentPosition"});
}

TEST_F(CommandListenerRemote, AnotherUserCannotReachTheListener) {
  if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
  const auto run = RunSender({"intruder"});
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, "found=0\n");
  EXPECT_EQ(actions_.Take(), std::vector<std::string>{});
  // This user still reaches it.
  EXPECT_EQ(RunSender({"send", "95"}).output, "found=1\nsent=1\n");
}

}  // namespace
}  // namespace shell_test
