// The program Tirvane2 as a user starts it: a process on a device root the
// test lays out (the screen reader installed in its folder, the engine's
// servers registered, the demo map on a card), keys typed on its standard
// input, what it says read from the reader's transcript, its exit status
// and standard error (debug output on). Each test has a runtime folder of
// its own, so its programs meet only each other.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "engine/core/SettingsFiles.h"
#include "platform/com/runtime.h"
#include "platform/os/device.h"
#include "platform/os/text.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The main window's question before it ends.
constexpr DWORD kExitQuestionText = 75;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One run of the program, its input a pipe the test writes keys into.
class Program {
 public:
  Program(const fs::path& folder, const std::string& name, const std::string& root, const std::string& runtime,
          const std::vector<std::string>& extra)
      : errors_(folder / (name + ".stderr")), output_(folder / (name + ".stdout")) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    std::vector<std::string> arguments = {TIRVANE2_PATH, "--root", root};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const std::string transcript = (folder / "transcript.txt").string();
    const std::string samples = "samples:" + (folder / (name + ".samples")).string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeFds[0], 0);
      const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
      ::setenv("ORLAVOCE_TRANSCRIPT", transcript.c_str(), 1);
      ::setenv("ORLAVOCE_OUTPUT", samples.c_str(), 1);
      ::setenv("ORLAVOCE_SAMPLES_SPEED", "1000", 1);
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      ::setenv("TIRVANE_DEBUG_OUTPUT", "1", 1);
      ::setenv("TIRVANE_EXIT_CHECK", "1", 1);
      ::unsetenv("TIRVANE_ROOT");
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(pipeFds[0]);
    input_ = pipeFds[1];
  }
  ~Program() {
    CloseInput();
    if (pid_ > 0 && status_ < -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void Type(const std::string& keys) {
    if (input_ < 0) return;
    EXPECT_EQ(::write(input_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // The end of the input: the program ends as after Exit.
  void CloseInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // Whether it has ended (its status kept).
  bool Ended() {
    if (status_ >= -1) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  // The exit status once it ended; a generous bound against a hang, never
  // asserted on as a time.
  int Wait() {
    EXPECT_TRUE(orlavoce_test::WaitUntil([&] { return Ended(); })) << "the program did not end";
    return status_ < -1 ? -2 : status_;
  }
  std::string Errors() const { return ReadAll(errors_); }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int status_ = -2;
  fs::path errors_;
  fs::path output_;
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { Lay(folder_.path()); }
  // A device and a runtime folder in `base`, where the program's transcript
  // and outputs go as well.
  void Lay(const fs::path& base) {
    base_ = base;
    root_ = (base / "device").string();
    runtime_ = (base / "runtime").string();
    fs::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    platform::SetDeviceRoot(root_);
    // The reader as an installation leaves it, and its folder in CorePath.
    const fs::path reader = fs::path(root_) / "Program Files" / "Orlavoce";
    fs::create_directories(reader / "Orlavoce_Locale");
    for (const char* file : {"orlavox.dll.so", "OLVDynUtils.dll.so", "OLVMsgSvr.dll.so"})
      fs::copy_file(fs::path(BUILT_FOLDER) / file, reader / file);
    fs::copy_file(fs::path(BUILT_FOLDER) / "Orlavoce_Locale" / "Tirvane2_409.loc",
                  reader / "Orlavoce_Locale" / "Tirvane2_409.loc");
    shell_test::SetString(shell::kScreenReaderKey, u"CorePath", u"\\Program Files\\Orlavoce");
    shell_test::SetString(shell::kControlPanelKey, u"ActiveMode", u"Beginner");
    // The program's values, the receiver named, the demo map on the card.
    fs::create_directories(fs::path(root_) / "My Documents" / "Tirvane");
    fs::create_directories(fs::path(root_) / "CompactFlash" / "maps");
    fs::copy_file(fs::path(DEMO_MAP_DIR) / "Neubrandenburg.rmf",
                  fs::path(root_) / "CompactFlash" / "maps" / "Neubrandenburg.rmf");
    shell_test::SetString(shell::kProgramKey, u"LocaleDirectory", u"\\Program Files\\Orlavoce\\Orlavoce_Locale");
    shell_test::SetString(shell::kProgramKey, u"SettingsDirectory", u"\\My Documents\\Tirvane");
    shell_test::SetString(shell::kProgramKey, u"MapPOIDirectory", u"\\CompactFlash\\maps\\");
    shell_test::SetString(shell::kProgramKey, u"GPSReceiverName", u"Receiver");
    shell_test::SetString(shell::kProgramKey, u"GPSPortName", u"COM");
    shell_test::SetDword(shell::kProgramKey, u"GPSPortNumber", 4);
    ASSERT_TRUE(catalog_.Load(u"\\Program Files\\Orlavoce\\Orlavoce_Locale", 0x409, TRUE));
  }
  void TearDown() override { platform::SetDeviceRoot(""); }

  void RegisterEngine() {
    for (const char* library : {VOV_LIBRARY_PATH, CARTOVEL_LIBRARY_PATH, DORVANTA_LIBRARY_PATH})
      ASSERT_EQ(RegisterServerLibrary(platform::Utf8ToUtf16(library).c_str()), S_OK) << library;
  }

  std::unique_ptr<Program> Start(const std::string& name, const std::vector<std::string>& extra = {}) {
    return std::make_unique<Program>(base_, name, root_, runtime_, extra);
  }

  std::vector<orlavoce_test::TranscriptLine> Spoken() {
    std::vector<orlavoce_test::TranscriptLine> spoken;
    for (auto& line : orlavoce_test::ReadTranscript((base_ / "transcript.txt").string()))
      if (line.event == "speak") spoken.push_back(line);
    return spoken;
  }
  // Whether a spoken line holds the text.
  bool Heard(const std::u16string& text) {
    const std::string wanted = platform::Utf16ToUtf8(text);
    for (const auto& line : Spoken())
      if (!wanted.empty() && line.text.find(wanted) != std::string::npos) return true;
    return false;
  }
  // Waits until the text is heard, then types the keys.
  bool AnswerWhenHeard(Program& program, const std::u16string& text, const std::string& keys) {
    const bool heard = orlavoce_test::WaitUntil([&] { return Heard(text) || program.Ended(); }) && Heard(text);
    if (heard) {
      program.Type(keys);
      return true;
    }
    std::string said;
    for (const auto& line : Spoken()) said += line.text + "\n";
    ADD_FAILURE() << "not heard: " << platform::Utf16ToUtf8(text) << "\nheard:\n" << said << "standard error:\n"
                  << program.Errors();
    return false;
  }
  std::u16string T(DWORD number) { return catalog_.GetText(number); }

  testing_support::TempFolder folder_{"program"};
  fs::path base_;
  std::string root_;
  std::string runtime_;
  shell::CStringCatalog catalog_;
};

// ---- start-up conditions --------------------------------------------------------------------

// The conditions a start meets, each a process on its own device root: what
// it says (catalogue texts, answered with Enter as they come, in order),
// what it must not say, and how it ends. Rows that pass the splash run on
// the real clock (the splash lasts its five seconds); the others stop
// before it, or hold at it on the virtual clock until the input ends.
TEST_F(ProgramTest, StartUpConditions) {
  struct Row {
    const char* name;
    std::function<void(ProgramTest&)> arrange;
    bool registerEngine;
    bool virtualClock;
    std::vector<DWORD> said;      // in order, each answered with Enter
    std::vector<DWORD> notSaid;
    bool reachesSplash;
  };
  using shell::kProgramKey;
  using shell::kScreenReaderKey;
  const Row rows[] = {
      {"no reader settings",
       [](ProgramTest&) {
         shell_test::DeleteKey(shell::kControlPanelKey);
         shell_test::DeleteValue(kScreenReaderKey, u"CorePath");
       },
       true, true, {}, {}, false},
      {"no LocaleDirectory", [](ProgramTest&) { shell_test::DeleteValue(kProgramKey, u"LocaleDirectory"); }, true, true,
       {}, {}, false},
      {"version 3.9.9", [](ProgramTest&) { shell_test::SetString(kScreenReaderKey, u"VersionString", u"3.9.9"); }, true,
       true, {422}, {}, false},
      {"version 4", [](ProgramTest&) { shell_test::SetString(kScreenReaderKey, u"VersionString", u"4"); }, true, true,
       {422}, {}, false},
      // The reader writes its version where none is; a value that is no
      // text is missing to the program.
      {"version missing", [](ProgramTest&) { shell_test::SetDword(kScreenReaderKey, u"VersionString", 4); }, true, true,
       {422}, {}, false},
      {"version 4.0", [](ProgramTest&) { shell_test::SetString(kScreenReaderKey, u"VersionString", u"4.0"); }, true,
       true, {}, {422}, true},
      {"version 4.0.1", [](ProgramTest&) { shell_test::SetString(kScreenReaderKey, u"VersionString", u"4.0.1"); },
       true, true, {}, {422}, true},
      {"engine not registered", [](ProgramTest&) {}, false, false, {99, 131, 134}, {}, true},
      {"no SettingsDirectory", [](ProgramTest&) { shell_test::DeleteValue(kProgramKey, u"SettingsDirectory"); }, true,
       false, {131, 134}, {99}, true},
      {"receiver values missing", [](ProgramTest&) { shell_test::DeleteValue(kProgramKey, u"GPSPortName"); }, true,
       false, {332}, {131}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(Lay(folder_ / row.name));
    row.arrange(*this);
    if (row.registerEngine) {
      ASSERT_NO_FATAL_FAILURE(RegisterEngine());
    }
    std::vector<std::string> extra;
    if (row.virtualClock) extra = {"--clock", "virtual"};
    auto program = Start("run", extra);
    for (const DWORD text : row.said) EXPECT_TRUE(AnswerWhenHeard(*program, T(text), "\r")) << "text " << text;
    if (row.reachesSplash) {
      EXPECT_TRUE(orlavoce_test::WaitUntil([&] {
        return program->Errors().find("the splash stands") != std::string::npos || program->Ended();
      }));
    }
    program->CloseInput();
    EXPECT_EQ(program->Wait(), 0) << program->Errors();
    for (const DWORD text : row.notSaid) EXPECT_FALSE(Heard(T(text))) << "text " << text;
    if (row.said.empty() && !row.reachesSplash) {
      EXPECT_TRUE(Spoken().empty()) << "a start that ends silently";
    }
    EXPECT_NE(program->Errors().find("0 live COM objects; descriptors left open: none"), std::string::npos)
        << program->Errors();
  }
}

// ---- one instance -----------------------------------------------------------------------------

// A second start while the first is held at its splash (virtual clock),
// before the engine started: it hands code 113 to the first and ends with 1
// without speaking; the first keeps the code and acts on it once its main
// window runs.
TEST_F(ProgramTest, ASecondStartDuringTheSplashHandsTheCodeAndEnds) {
  ASSERT_NO_FATAL_FAILURE(RegisterEngine());
  auto first = Start("first", {"--clock", "virtual"});
  ASSERT_TRUE(orlavoce_test::WaitUntil(
      [&] { return first->Errors().find("the splash stands") != std::string::npos || first->Ended(); }))
      << first->Errors();
  auto second = Start("second", {"--clock", "virtual"});
  EXPECT_EQ(second->Wait(), 1) << second->Errors();
  EXPECT_EQ(second->Errors().find("the screen reader"), std::string::npos) << "the second loads nothing";
  EXPECT_TRUE(orlavoce_test::WaitUntil([&] {
    return first->Errors().find("a command code kept until the main window stands") != std::string::npos;
  })) << first->Errors();
  EXPECT_FALSE(first->Ended()) << "exactly one program runs";
  first->CloseInput();
  EXPECT_EQ(first->Wait(), 0) << first->Errors();
}

// The same while the first asks its start-up question (after the splash,
// before its main window), and while it runs: the first comes to the front
// once its main window runs.
TEST_F(ProgramTest, ASecondStartBringsTheFirstToTheFront) {
  ASSERT_NO_FATAL_FAILURE(RegisterEngine());
  shell_test::DeleteValue(shell::kProgramKey, u"GPSPortName");
  auto first = Start("first");
  ASSERT_TRUE(orlavoce_test::WaitUntil([&] { return Heard(T(332)) || first->Ended(); }));
  auto second = Start("second");
  EXPECT_EQ(second->Wait(), 1) << second->Errors();
  first->Type("2");  // No
  const std::string front = "code 113: the program's window is in front";
  EXPECT_TRUE(orlavoce_test::WaitUntil([&] { return first->Errors().find(front) != std::string::npos; }))
      << first->Errors();
  auto third = Start("third");
  EXPECT_EQ(third->Wait(), 1) << third->Errors();
  EXPECT_TRUE(orlavoce_test::WaitUntil([&] {
    const std::string errors = first->Errors();
    return errors.find(front) != errors.rfind(front);
  })) << "the running program came to the front again";
  EXPECT_FALSE(first->Ended());
  first->CloseInput();
  EXPECT_EQ(first->Wait(), 0) << first->Errors();
}

// Without a listener other programs can reach, the program does not start:
// it says why and ends with 3, having said nothing.
TEST_F(ProgramTest, AListenerThatCannotBeMadeEndsStartUpWithItsCause) {
  ASSERT_NO_FATAL_FAILURE(RegisterEngine());
  std::ofstream(fs::path(runtime_) / "tirvane-ui") << "not a folder";
  auto program = Start("run", {"--clock", "virtual"});
  EXPECT_EQ(program->Wait(), 3) << program->Errors();
  EXPECT_NE(program->Errors().find("cannot start: the command listener cannot be reached by other programs"),
            std::string::npos)
      << program->Errors();
  EXPECT_TRUE(Spoken().empty());
}

// ---- shutdown ---------------------------------------------------------------------------------

// Exit from the menu, answered Yes: the receiver is left serial in the
// engine's settings, the program ends with 0, nothing left alive or open.
TEST_F(ProgramTest, ExitLeavesTheReceiverSerialAndNothingOpen) {
  ASSERT_NO_FATAL_FAILURE(RegisterEngine());
  auto program = Start("run");
  ASSERT_TRUE(orlavoce_test::WaitUntil([&] { return Heard(T(275)) || program->Ended(); })) << program->Errors();
  ASSERT_TRUE(AnswerWhenHeard(*program, T(275), "]"));
  ASSERT_TRUE(AnswerWhenHeard(*program, T(242), "0"));
  ASSERT_TRUE(AnswerWhenHeard(*program, T(kExitQuestionText), "\r"));
  EXPECT_EQ(program->Wait(), 0) << program->Errors();
  EXPECT_NE(program->Errors().find("0 live COM objects; descriptors left open: none"), std::string::npos)
      << program->Errors();
  vov::GPSSettings receiver;
  ASSERT_EQ(vov::LoadSettingsFile(u"\\My Documents\\Tirvane\\GPSReceiverSettings.inf", receiver).result, vov::SettingsFileResult::kRead);
  EXPECT_EQ(receiver.receiverType, GPSTypeSerial);
}

}  // namespace
