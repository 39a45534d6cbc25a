// Brisolet, the command forwarder, run as the shortcuts run it: a process of
// its own with the word on its command line. What it posts is read by a
// window of this test's own that stands in for the program's command
// listener (same class, another title), reached over the window system's
// socket in a runtime folder of this test program's own (XDG_RUNTIME_DIR),
// so that test programs running beside it never see each other's windows.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui/remote.h"
#include "platform/ui/window.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

const std::string kBrisoletPath = BRISOLET_PATH;
constexpr char16_t kListenerClass[] = u"TV_OVCommandListener";
// Posted to this thread once the forwarder has ended.
constexpr UINT kForwarderEnded = WM_APP + 1;

// What the stand-in listener received: the command message's wParam and
// lParam, in order.
std::vector<std::pair<WPARAM, LPARAM>> g_received;
UINT g_commandMessage = 0;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != 0 && message == g_commandMessage) g_received.emplace_back(wParam, lParam);
  return DefWindowProcW(window, message, wParam, lParam);
}

// Every name below a folder, relative to it.
std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

class Brisolet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One folder for the whole run, made before anything listens.
    static testing_support::TempFolder runtime("brisolet-runtime");
    static const bool set = ::setenv("XDG_RUNTIME_DIR", runtime.string().c_str(), 1) == 0;
    ASSERT_TRUE(set);
    ASSERT_TRUE(platform::ui::ListenToOtherProcesses());
  }
  void SetUp() override {
    g_received.clear();
    g_commandMessage = RegisterWindowMessageW(u"TirvaneCommandMessage");
    ASSERT_NE(g_commandMessage, 0u);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = kListenerClass;
    RegisterClassW(&windowClass);
    listener_ = CreateWindowExW(0, kListenerClass, u"Not the program's title", 0, 0, 0, 1, 1, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(listener_, nullptr);
  }
  void TearDown() override {
    if (listener_ != nullptr) DestroyWindow(listener_);
    UnregisterClassW(kListenerClass, nullptr);
  }

  // Runs the forwarder with `arguments` while this thread handles the
  // stand-in's messages, until it has ended and every message it posted
  // before has been handled. Its standard output and error together.
  testing_support::CommandResult Run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), kBrisoletPath);
    const DWORD thread = GetCurrentThreadId();
    testing_support::CommandResult result;
    std::thread runner([&] {
      result = testing_support::RunCommand(arguments, true);
      PostThreadMessageW(thread, kForwarderEnded, 0, 0);
    });
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (message.hwnd == nullptr && message.message == kForwarderEnded) break;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    runner.join();
    return result;
  }

  HWND listener_ = nullptr;
};

// Each command line posts exactly one command message, its code the first
// word of the table equal to the whole line, or 0 when none is: case, blanks
// and length all count. A word that begins another ("1" of "11" and "111",
// "#" of "##") gets only its own code. The forwarder ends with 0 and says
// nothing either way.
TEST_F(Brisolet, PostsTheCodeOfTheWholeCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    WPARAM code;
  };
  const Case cases[] = {
      // Every word of the table.
      {{"11"}, 96}, {{"1"}, 95}, {{"22"}, 105}, {{"2"}, 121}, {{"33"}, 122}, {{"3"}, 101}, {{"44"}, 100},
      {{"4"}, 99}, {{"66"}, 103}, {{"6"}, 104}, {{"77"}, 106}, {{"7"}, 123}, {{"88"}, 98}, {{"8"}, 97},
      {{"99"}, 110}, {{"9"}, 109}, {{"00"}, 112}, {{"0"}, 111}, {{"##"}, 124}, {{"#"}, 113}, {{"up"}, 117},
      {{"down"}, 120}, {{"right"}, 119}, {{"left"}, 118}, {{"fav"}, 142},
      // No word: code 0.
      {{"Up"}, 0}, {{"FAV"}, 0}, {{"1 "}, 0}, {{" 1"}, 0}, {{""}, 0}, {{}, 0}, {{"111"}, 0}, {{"###"}, 0},
      {{"5"}, 0}, {{"95"}, 0}, {{"1\n"}, 0}, {{"upp"}, 0},
      // Two arguments are the line "1 x", not the word "1".
      {{"1", "x"}, 0},
  };
  for (const Case& c : cases) {
    std::string shown = "[";
    for (const std::string& argument : c.arguments) shown += "'" + argument + "'";
    shown += "]";
    g_received.clear();
    const auto run = Run(c.arguments);
    EXPECT_EQ(run.exitStatus, 0) << shown;
    EXPECT_EQ(run.output, "") << shown;
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {{c.code, 0}};
    EXPECT_EQ(g_received, expected) << shown;
  }
}

// Without the program's listener the forwarder ends with 0 at once and
// leaves no trace: nothing posted, no socket or file in the runtime folder
// or under the device root, and no program started in the listener's place
// (a Tirvane2 first on its PATH would leave a mark).
TEST_F(Brisolet, WithoutTheProgramItEndsAndStartsNothing) {
  testing_support::TempFolder base("brisolet-alone");
  const fs::path runtime = base / "runtime";
  const fs::path device = base / "device";
  const fs::path programs = base / "programs";
  for (const fs::path& folder : {runtime, device / "My Documents", programs}) fs::create_directories(folder);
  ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
  const fs::path mark = base / "started";
  const fs::path stand_in = programs / "Tirvane2";
  std::ofstream(stand_in) << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
  fs::permissions(stand_in, fs::perms::owner_all);
  const std::set<std::string> runtimeBefore = Listing(runtime);
  const std::set<std::string> deviceBefore = Listing(device);

  for (const char* word : {"1", "#", "Up", ""}) {
    const auto run = testing_support::RunCommand(
        {"/usr/bin/env", "XDG_RUNTIME_DIR=" + runtime.string(), "TIRVANE_ROOT=" + device.string(),
         "PATH=" + programs.string() + ":/usr/bin:/bin", kBrisoletPath, word},
        true);
    EXPECT_EQ(run.exitStatus, 0) << word;
    EXPECT_EQ(run.output, "") << word;
  }
  EXPECT_EQ(Listing(runtime), runtimeBefore);
  EXPECT_EQ(Listing(device), deviceBefore);
  EXPECT_FALSE(fs::exists(mark)) << "a program was started";
  // The stand-in listener of this process was in another runtime folder.
  EXPECT_TRUE(g_received.empty());
}

}  // namespace
