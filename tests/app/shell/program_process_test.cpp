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
#include <optional>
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
#include "platform/os/clock_control.h"
#include "platform/os/device.h"
#include "platform/os/module.h"
#include "platform/os/resource.h"
#include "platform/os/text.h"
#include "tests/app/shell/program_in_tmux.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The main window's question before it ends.
constexpr DWORD kExitQuestionText = 75;
// The main screen's title, said as it first stands.
constexpr DWORD kMainScreenTitleText = 179;
constexpr DWORD kNoMapsText = 502;
// The engine's text for a receiver it could not open, in its library.
constexpr UINT kReceiverNotOpenedText = 20058;

// A text of a language library, read from the library itself.
std::u16string LibraryText(const char* library, UINT id) {
  HMODULE module = LoadLibraryW(platform::Utf8ToUtf16(library).c_str());
  if (module == nullptr) return {};
  std::u16string text = platform::LoadStringResource(module, id);
  FreeLibrary(module);
  return text;
}

// Whether the text holds `line` as a line of its own.
bool HasLine(const std::string& text, const std::string& line) {
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    const std::size_t end = at + line.size();
    if ((at == 0 || text[at - 1] == '\n') && end < text.size() && text[end] == '\n') return true;
  }
  return false;
}

using program_test::ReadAll;

// One run of the program, its input a pipe the test writes keys into.
class Program {
 public:
  Program(const fs::path& folder, const std::string& name, const std::string& root, const std::string& runtime,
          const std::vector<std::string>& extra, const char* path)
      : errors_(folder / (name + ".stderr")), output_(folder / (name + ".stdout")) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return;
    std::vector<std::string> arguments = {path, "--root", root};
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
    // The reader as an installation leaves it, and its folder in CorePath;
    // the program's values, the receiver named, the demo map on the card;
    // the engine's English library in the settings folder.
    program_test::LayProgramDevice(root_, u"\\CompactFlash\\maps\\");
    fs::create_directories(fs::path(root_) / "CompactFlash" / "maps");
    fs::copy_file(fs::path(DEMO_MAP_DIR) / "Neubrandenburg.rmf",
                  fs::path(root_) / "CompactFlash" / "maps" / "Neubrandenburg.rmf");
    // No receiver is present: the engine's receiver replays a trace that is
    // not there.
    ASSERT_NO_FATAL_FAILURE(program_test::SaveSimulatedReceiver(u"\\walk.trc"));
    // A library of other texts standing for German.
    fs::copy_file(OTHER_LANGUAGE_PATH, fs::path(root_) / "My Documents" / "Tirvane" / "Lexiforn_DE.dll");
    ASSERT_TRUE(catalog_.Load(u"\\Program Files\\Orlavoce\\Orlavoce_Locale", 0x409, TRUE));
  }
  void TearDown() override { platform::SetDeviceRoot(""); }

  void RegisterEngine() { program_test::RegisterEngineServers(); }

  std::unique_ptr<Program> Start(const std::string& name, const std::vector<std::string>& extra = {},
                                 const char* path = TIRVANE2_PATH) {
    return std::make_unique<Program>(base_, name, root_, runtime_, extra, path);
  }

  // The transcript's lines of an event, their texts as spoken (the
  // transcript escapes what would break a line).
  std::vector<orlavoce_test::TranscriptLine> Lines(const std::string& event) {
    std::vector<orlavoce_test::TranscriptLine> lines;
    for (auto& line : orlavoce_test::ReadTranscript((base_ / "transcript.txt").string())) {
      if (line.event != event) continue;
      line.text = program_test::Unescaped(line.text);
      lines.push_back(std::move(line));
    }
    return lines;
  }
  std::vector<orlavoce_test::TranscriptLine> Spoken() { return Lines("speak"); }
  // What was said and written on standard error, for a failure's message.
  std::string Said(Program& program) {
    std::string said = "heard:\n";
    for (const auto& line : Spoken()) said += line.text + "\n";
    return said + "standard error:\n" + program.Errors();
  }
  // The place of the first spoken line holding the text; -1 when none does.
  long SpokenAt(const std::u16string& text) {
    const std::string wanted = platform::Utf16ToUtf8(text);
    const auto spoken = Spoken();
    for (std::size_t i = 0; i < spoken.size(); ++i)
      if (!wanted.empty() && spoken[i].text.find(wanted) != std::string::npos) return static_cast<long>(i);
    return -1;
  }
  // Whether a spoken line holds the text.
  bool Heard(const std::u16string& text) { return SpokenAt(text) >= 0; }
  // Waits until the text is heard, then types the keys.
  bool AnswerWhenHeard(Program& program, const std::u16string& text, const std::string& keys) {
    const bool heard = orlavoce_test::WaitUntil([&] { return Heard(text) || program.Ended(); }) && Heard(text);
    if (heard) {
      program.Type(keys);
      return true;
    }
    ADD_FAILURE() << "not heard: " << platform::Utf16ToUtf8(text) << "\n" << Said(program);
    return false;
  }
  std::u16string T(DWORD number) { return catalog_.GetText(number); }
  // The reader's layout requests, in order.
  std::vector<std::string> Layouts() {
    std::vector<std::string> layouts;
    for (auto& line : Lines("layout")) layouts.push_back(line.text);
    return layouts;
  }

  testing_support::TempFolder folder_{"program"};
  fs::path base_;
  std::string root_;
  std::string runtime_;
  shell::CStringCatalog catalog_;
};

// ---- start-up conditions --------------------------------------------------------------------

// The conditions a start meets, each a process on its own device root: what
// it says (texts answered with Enter as they come, in order), what it must
// not say, and how it ends. Rows that pass the splash run on the real clock
// (the splash lasts its five seconds); the others stop before it, or hold at
// it on the virtual clock until the input ends. Rows that reach the main
// screen say its title; the reader's key layout is then switched to the
// program's and back as the program ends, unless the registry says not to.
// The device has no receiver to open, so the engine's start says so after
// the title, in the language library the voice's language chose: English
// unless the voice is German (another library's texts, which lack it).
TEST_F(ProgramTest, StartUpConditions) {
  const std::u16string receiverNotOpened = LibraryText(LEXIFORN_EN_PATH, kReceiverNotOpenedText);
  ASSERT_FALSE(receiverNotOpened.empty());
  ASSERT_TRUE(LibraryText(OTHER_LANGUAGE_PATH, kReceiverNotOpenedText).empty());
  enum class Reached { kStart, kSplash, kMainScreen };
  enum class StartProblem { kUnchecked, kEnglish, kNone };
  struct Row {
    const char* name;
    std::function<void(ProgramTest&)> arrange;
    bool registerEngine;
    bool virtualClock;
    std::vector<std::u16string> said;      // in order, each answered with Enter
    std::vector<std::u16string> notSaid;
    Reached reached;
    std::vector<std::string> layouts;      // checked when the main screen stood
    StartProblem receiverText;
  };
  using shell::kProgramKey;
  using shell::kScreenReaderKey;
  const std::vector<std::string> switched = {"TIRVANE", "DEFAULT"};
  const auto voice = [](std::u16string language) {
    return [language](ProgramTest&) {
      shell_test::SetString(u"SOFTWARE\\Quellwork\\TTS\\Orlavoce espeak-ng en", u"LanguageString", language);
    };
  };
  const auto removeMaps = [this](ProgramTest&) {
    shell_test::DeleteValue(kProgramKey, u"MapPOIDirectory");
    fs::remove(fs::path(root_) / "CompactFlash" / "maps" / "Neubrandenburg.rmf");
  };
  const Row rows[] = {
      {"no reader settings",
       [](ProgramTest&) {
         shell_test::DeleteKey(shell::kControlPanelKey);
         shell_test::DeleteValue(kScreenReaderKey, u"CorePath");
       },
       true, true, {}, {}, Reached::kStart, {}, StartProblem::kUnchecked},
      {"no LocaleDirectory", [](ProgramTest&) { shell_test::DeleteValue(kProgramKey, u"LocaleDirectory"); }, true, true,
       {}, {}, Reached::kStart, {}, StartProblem::kUnchecked},
      {"version 3.9.9", [](ProgramTest&) { shell_test::SetString(kScreenReaderKey, u"VersionString", u"3.9.9"); }, true,
       true, {T(422)}, {}, Reached::kStart, {}, StartProblem::kUnchecked},
      {"version 4", [](ProgramTest&) { shell_test::SetString(kScreenReaderKey, u"VersionString", u"4"); }, true, true,
       {T(422)}, {}, Reached::kStart, {}, StartProblem::kUnchecked},
      // The reader writes its version where none is; a value that is no
      // text is missing to the program.
      {"version missing", [](ProgramTest&) { shell_test::SetDword(kScreenReaderKey, u"VersionString", 4); }, true, true,
       {T(422)}, {}, Reached::kStart, {}, StartProblem::kUnchecked},
      {"version 4.0", [](ProgramTest&) { shell_test::SetString(kScreenReaderKey, u"VersionString", u"4.0"); }, true,
       true, {}, {T(422)}, Reached::kSplash, {}, StartProblem::kUnchecked},
      {"version 4.0.1", [](ProgramTest&) { shell_test::SetString(kScreenReaderKey, u"VersionString", u"4.0.1"); },
       true, true, {}, {T(422)}, Reached::kSplash, {}, StartProblem::kUnchecked},
      {"engine not registered", [](ProgramTest&) {}, false, false, {T(99), T(131), T(134)}, {}, Reached::kSplash, {},
       StartProblem::kUnchecked},
      {"no SettingsDirectory", [](ProgramTest&) { shell_test::DeleteValue(kProgramKey, u"SettingsDirectory"); }, true,
       false, {T(131), T(134)}, {T(99)}, Reached::kSplash, {}, StartProblem::kUnchecked},
      {"receiver values missing", [](ProgramTest&) { shell_test::DeleteValue(kProgramKey, u"GPSPortName"); }, true,
       false, {T(332)}, {T(131)}, Reached::kSplash, {}, StartProblem::kUnchecked},
      // No map folder set: the program sets the card's, finds no maps there,
      // says so naming it, and runs.
      {"no maps", removeMaps, true, false, {catalog_.Format(kNoMapsText, {u"\\CompactFlash\\maps\\"})}, {T(131)},
       Reached::kMainScreen, switched, StartProblem::kUnchecked},
      {"layout not switched", [](ProgramTest&) { shell_test::SetDword(kProgramKey, u"GPSAutoSwitchCommandLayout", 0); },
       true, false, {}, {}, Reached::kMainScreen, {}, StartProblem::kEnglish},
      {"voice English (UK)", voice(u"English (UK)"), true, false, {}, {}, Reached::kMainScreen, switched,
       StartProblem::kEnglish},
      {"voice language empty", voice(u""), true, false, {}, {}, Reached::kMainScreen, switched, StartProblem::kEnglish},
      {"voice French, no library", voice(u"French"), true, false, {}, {}, Reached::kMainScreen, switched,
       StartProblem::kEnglish},
      {"voice German", voice(u"German"), true, false, {}, {}, Reached::kMainScreen, switched, StartProblem::kNone},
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
    for (const std::u16string& text : row.said) {
      EXPECT_TRUE(AnswerWhenHeard(*program, text, "\r")) << platform::Utf16ToUtf8(text);
    }
    if (row.reached == Reached::kSplash) {
      EXPECT_TRUE(orlavoce_test::WaitUntil([&] {
        return program->Errors().find("the splash stands") != std::string::npos || program->Ended();
      }));
    }
    if (row.reached == Reached::kMainScreen) {
      // The engine's start problem comes after the title: wait for it too
      // where it is expected, else the input ends as the title is heard.
      const std::u16string last = row.receiverText == StartProblem::kEnglish ? receiverNotOpened : T(kMainScreenTitleText);
      EXPECT_TRUE(orlavoce_test::WaitUntil([&] { return Heard(last) || program->Ended(); })) << Said(*program);
    }
    program->CloseInput();
    EXPECT_EQ(program->Wait(), 0) << program->Errors();
    for (const std::u16string& text : row.notSaid) EXPECT_FALSE(Heard(text)) << platform::Utf16ToUtf8(text);
    if (row.reached != Reached::kStart) {
      EXPECT_TRUE(HasLine(program->Errors(), "Tirvane: the splash stands")) << "a debug line of its own";
    }
    if (row.said.empty() && row.reached == Reached::kStart) {
      EXPECT_TRUE(Spoken().empty()) << "a start that ends silently";
    }
    if (row.reached == Reached::kMainScreen) {
      const long title = SpokenAt(T(kMainScreenTitleText));
      EXPECT_GE(title, 0) << "the main screen stood";
      EXPECT_EQ(Layouts(), row.layouts);
      if (row.receiverText == StartProblem::kEnglish) {
        EXPECT_GT(SpokenAt(receiverNotOpened), title) << "the engine's start problem, after the title";
      }
      if (row.receiverText == StartProblem::kNone) {
        EXPECT_LT(SpokenAt(receiverNotOpened), 0);
      }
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

// ---- errors ----------------------------------------------------------------------------------

// An error thrown inside start-up (the tests' build throws where
// TIRVANE2_FAULT says: once the instance is claimed, once the engine has
// started, once the main window stands) ends it with its message and status
// 4, everything made so far released: no live COM object, no descriptor
// left open, no leak (a leak would end the program on AddressSanitizer's
// report instead).
TEST_F(ProgramTest, AnErrorInsideStartUpEndsItWithItsMessageAndNothingLeft) {
  for (const char* point : {"claimed", "engine started", "main window"}) {
    SCOPED_TRACE(point);
    ASSERT_NO_FATAL_FAILURE(Lay(folder_ / point));
    ASSERT_NO_FATAL_FAILURE(RegisterEngine());
    ::setenv("TIRVANE2_FAULT", point, 1);
    auto program = Start("run", {}, TIRVANE2_FAULTS_PATH);
    ::unsetenv("TIRVANE2_FAULT");
    EXPECT_EQ(program->Wait(), 4) << program->Errors();
    const std::string errors = program->Errors();
    EXPECT_TRUE(HasLine(errors, std::string("Tirvane2: start-up failed: test fault at ") + point)) << errors;
    EXPECT_TRUE(HasLine(errors, "Tirvane2: at exit: 0 live COM objects; descriptors left open: none")) << errors;
  }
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

// ---- the start-up's receiver question ----------------------------------------------------------

// Without a port name the program asks whether to set the receiver up. Yes
// opens the receiver's port dialog, whose Back stores nothing; No opens
// nothing. Either way start-up goes on to the main screen.
TEST_F(ProgramTest, TheReceiverQuestionsYesOpensThePortDialog) {
  constexpr DWORD kPortDialogCaption = 155;
  const struct {
    const char* name;
    const char* answer;
    bool opens;
  } rows[] = {{"yes", "\r", true}, {"no", "2", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(Lay(folder_ / row.name));
    ASSERT_NO_FATAL_FAILURE(RegisterEngine());
    shell_test::DeleteValue(shell::kProgramKey, u"GPSPortName");
    auto program = Start("run");
    ASSERT_TRUE(AnswerWhenHeard(*program, T(332), row.answer));
    if (row.opens) {
      // Back, with the soft key.
      EXPECT_TRUE(AnswerWhenHeard(*program, T(kPortDialogCaption), "]"));
    }
    EXPECT_TRUE(orlavoce_test::WaitUntil([&] { return Heard(T(kMainScreenTitleText)) || program->Ended(); }))
        << Said(*program);
    program->CloseInput();
    EXPECT_EQ(program->Wait(), 0) << program->Errors();
    EXPECT_EQ(Heard(T(kPortDialogCaption)), row.opens) << Said(*program);
    EXPECT_EQ(platform::Utf16ToUtf8(shell_test::GetString(shell::kProgramKey, u"GPSPortName")), "<no value>");
    EXPECT_EQ(shell_test::GetDword(shell::kProgramKey, u"GPSPortNumber"), 4u);
    EXPECT_EQ(platform::Utf16ToUtf8(shell_test::GetString(shell::kProgramKey, u"GPSReceiverName")), "Receiver");
    EXPECT_EQ(shell_test::GetDword(shell::kProgramKey, u"AutoTurnOffBluetooth"), 0xDEADu);
  }
}

// ---- the program's clock moved from outside --------------------------------------------------

// The splash's time, and the start-up's busy text said once it has gone.
constexpr DWORD kSplashMs = 5000;
constexpr DWORD kStartingText = 2;

class VirtualClockProgramTest : public ProgramTest {
 protected:
  // The program on the virtual clock, its clock's control at a socket of
  // the test's.
  std::unique_ptr<Program> StartOnVirtualClock(const std::string& name) {
    socket_ = (base_ / (name + ".clock")).string();
    return Start(name, {"--clock", "virtual", "--clock-control", socket_});
  }
  // The control's answer; "unreachable: ..." when there is none.
  std::string Ask(const std::string& request) { return program_test::AskClock(socket_, request); }
  // The clock's tick from an "ok <tick>" answer; -1 for any other.
  long TickOf(const std::string& answer) {
    if (answer.rfind("ok ", 0) != 0) return -1;
    return std::stol(answer.substr(3));
  }
  // Moves the clock on a tenth of a second at a time, each time until the
  // program has handled what that brought (settle), until `done` holds;
  // at most a minute of the program's time.
  template <class Done>
  bool MoveOnUntil(Program& program, Done done) {
    for (int step = 0; step < 600; ++step) {
      if (done()) return true;
      if (program.Ended() || TickOf(Ask("advance 100")) < 0 || TickOf(Ask("settle")) < 0) return false;
    }
    return done();
  }
  bool SplashStands(Program& program) {
    return orlavoce_test::WaitUntil([&] {
      return program.Errors().find("the splash stands") != std::string::npos || program.Ended();
    }) && !program.Ended();
  }
  // The first spoken line holding the text; null when none does.
  std::optional<orlavoce_test::TranscriptLine> FirstSpoken(const std::u16string& text) {
    const long at = SpokenAt(text);
    if (at < 0) return std::nullopt;
    return Spoken()[static_cast<std::size_t>(at)];
  }

  std::string socket_;
};

// The splash stands five seconds of the program's clock: moved on a
// millisecond short of them, the program is still at its splash once it has
// handled all it was given (settle), and says nothing of its start; the last
// millisecond lets it start, and what it says then carries the clock's time.
TEST_F(VirtualClockProgramTest, TheSplashStandsUntilTheClockIsMovedOnFiveSeconds) {
  ASSERT_NO_FATAL_FAILURE(RegisterEngine());
  auto program = StartOnVirtualClock("run");
  ASSERT_TRUE(SplashStands(*program)) << program->Errors();
  const long start = TickOf(Ask("tick"));
  ASSERT_GE(start, 0) << Ask("tick");
  const long splashEnds = start + static_cast<long>(kSplashMs);
  EXPECT_EQ(TickOf(Ask("advance " + std::to_string(kSplashMs - 1))), splashEnds - 1);
  EXPECT_EQ(TickOf(Ask("settle")), splashEnds - 1);
  EXPECT_FALSE(Heard(T(kStartingText))) << Said(*program);
  EXPECT_FALSE(Heard(T(kMainScreenTitleText)));

  EXPECT_GE(TickOf(Ask("advance 1")), splashEnds);
  ASSERT_TRUE(MoveOnUntil(*program, [&] { return Heard(T(kMainScreenTitleText)); })) << Said(*program);
  const auto starting = FirstSpoken(T(kStartingText));
  ASSERT_TRUE(starting.has_value());
  EXPECT_GE(starting->ticks, static_cast<std::uint32_t>(splashEnds));
  EXPECT_GE(FirstSpoken(T(kMainScreenTitleText))->ticks, starting->ticks);
  EXPECT_EQ(program->Errors().find("clock"), std::string::npos) << "nothing said of the clock";

  program->CloseInput();
  EXPECT_EQ(program->Wait(), 0) << program->Errors();
  EXPECT_NE(program->Errors().find("0 live COM objects; descriptors left open: none"), std::string::npos)
      << program->Errors();
  EXPECT_EQ(Ask("tick").rfind("unreachable", 0), 0u) << "the control went with the program";
  EXPECT_FALSE(fs::exists(socket_));
}

// A second start while the first runs its main window on the virtual clock:
// the second hands code 113 over and ends with 1, and the first comes to
// the front without its clock being moved; exactly one program runs.
TEST_F(VirtualClockProgramTest, ASecondStartWhileTheFirstRunsBringsItToTheFront) {
  ASSERT_NO_FATAL_FAILURE(RegisterEngine());
  auto first = StartOnVirtualClock("first");
  ASSERT_TRUE(SplashStands(*first)) << first->Errors();
  ASSERT_TRUE(MoveOnUntil(*first, [&] { return Heard(T(kMainScreenTitleText)); })) << Said(*first);
  const long tick = TickOf(Ask("settle"));
  auto second = Start("second", {"--clock", "virtual"});
  EXPECT_EQ(second->Wait(), 1) << second->Errors();
  const std::string front = "code 113: the program's window is in front";
  EXPECT_TRUE(orlavoce_test::WaitUntil([&] { return first->Errors().find(front) != std::string::npos; }))
      << first->Errors();
  EXPECT_EQ(TickOf(Ask("settle")), tick) << "the clock stood";
  EXPECT_FALSE(first->Ended());
  first->CloseInput();
  EXPECT_EQ(first->Wait(), 0) << first->Errors();
}

}  // namespace
