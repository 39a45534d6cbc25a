// Tirvane2 as a user meets it: on a device root a test lays out (the screen
// reader installed in its folder with CorePath naming it, the program's
// values, the engine's English library and servers), and, for the tests that
// type at a terminal, run in a tmux session of the test's own on the virtual
// clock, its clock moved through its control socket. What the program said
// is read from the reader's transcript, unescaped.
//
// The including target defines BUILT_FOLDER (the reader's libraries and the
// program's catalogue), TIRVANE2_PATH, LEXIFORN_EN_PATH and the engine's
// VOV_LIBRARY_PATH, CARTOVEL_LIBRARY_PATH and DORVANTA_LIBRARY_PATH.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/ShellUtilities.h"
#include "engine/core/SettingsFiles.h"
#include "platform/com/runtime.h"
#include "platform/os/clock_control.h"
#include "platform/os/text.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/support/child_process.h"

namespace program_test {

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A transcript line's text as spoken: the transcript escapes what would
// break a line (\n, \r, \t, \xNN, and a backslash before any other
// character stands for that character).
inline std::string Unescaped(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out += c;
      continue;
    }
    const char next = text[++i];
    if (next == 'n') {
      out += '\n';
    } else if (next == 'r') {
      out += '\r';
    } else if (next == 't') {
      out += '\t';
    } else if (next == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += next;
    }
  }
  return out;
}

// ---- the device ----

// The device (already the device root) as the program's installation leaves
// it: the reader in "\Program Files\Orlavoce" with the program's English
// catalogue and CorePath naming it, the reader in beginner mode; the
// program's values naming its settings folder "\My Documents\Tirvane"
// (made), the map folder `mapFolder` and a receiver on COM4; the engine's
// English library in the settings folder.
inline void LayProgramDevice(const std::filesystem::path& device, const std::u16string& mapFolder) {
  namespace fs = std::filesystem;
  const fs::path reader = device / "Program Files" / "Orlavoce";
  fs::create_directories(reader / "Orlavoce_Locale");
  for (const char* file : {"orlavox.dll.so", "OLVDynUtils.dll.so", "OLVMsgSvr.dll.so"})
    fs::copy_file(fs::path(BUILT_FOLDER) / file, reader / file);
  fs::copy_file(fs::path(BUILT_FOLDER) / "Orlavoce_Locale" / "Tirvane2_409.loc",
                reader / "Orlavoce_Locale" / "Tirvane2_409.loc");
  shell_test::SetString(shell::kScreenReaderKey, u"CorePath", u"\\Program Files\\Orlavoce");
  shell_test::SetString(shell::kControlPanelKey, u"ActiveMode", u"Beginner");
  fs::create_directories(device / "My Documents" / "Tirvane");
  shell_test::SetString(shell::kProgramKey, u"LocaleDirectory", u"\\Program Files\\Orlavoce\\Orlavoce_Locale");
  shell_test::SetString(shell::kProgramKey, u"SettingsDirectory", u"\\My Documents\\Tirvane");
  shell_test::SetString(shell::kProgramKey, u"MapPOIDirectory", mapFolder.c_str());
  shell_test::SetString(shell::kProgramKey, u"GPSReceiverName", u"Receiver");
  shell_test::SetString(shell::kProgramKey, u"GPSPortName", u"COM");
  shell_test::SetDword(shell::kProgramKey, u"GPSPortNumber", 4);
  fs::copy_file(LEXIFORN_EN_PATH, device / "My Documents" / "Tirvane" / "Lexiforn_EN.dll");
}

// The engine's receiver settings in the settings folder: a simulated
// receiver replaying the device's file `trace`.
inline void SaveSimulatedReceiver(const std::u16string& trace) {
  vov::GPSSettings receiver;
  receiver.receiverType = GPSTypeSimulated;
  receiver.simulatedGPSFile = trace;
  ASSERT_EQ(vov::SaveSettingsFile(u"\\My Documents\\Tirvane\\GPSReceiverSettings.inf",
                                  vov::FormatGPSSettings(receiver)),
            vov::SettingsFileResult::kWritten);
}

// The engine's servers registered on the device root.
inline void RegisterEngineServers() {
  for (const char* library : {VOV_LIBRARY_PATH, CARTOVEL_LIBRARY_PATH, DORVANTA_LIBRARY_PATH})
    ASSERT_EQ(RegisterServerLibrary(platform::Utf8ToUtf16(library).c_str()), S_OK) << library;
}

// ---- the program's clock ----

// The answer of the clock's control at `socket`; "unreachable: ..." when
// there is none.
inline std::string AskClock(const std::string& socket, const std::string& request) {
  std::string whyNot;
  const std::string answer = platform::AskClockControl(socket, request, &whyNot);
  return answer.empty() ? "unreachable: " + whyNot : answer;
}

// ---- the program in tmux ----

// A tmux server of the test's own (its socket in the test's folder) with
// one session, named `session`, 80 columns by 24 lines.
class Tmux {
 public:
  Tmux(std::string socket, std::string session) : socket_(std::move(socket)), session_(std::move(session)) {}
  ~Tmux() {
    if (started_) Run({"kill-server"});
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  static bool Installed() { return testing_support::RunCommand({"/usr/bin/env", "tmux", "-V"}).exitStatus == 0; }
  // A tmux command; its standard output into `output` when that is given,
  // all it writes dropped otherwise (a kill-server after the program ended
  // finds no server).
  bool Run(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    std::vector<std::string> all = {"/usr/bin/env", "tmux", "-S", socket_, "-f", "/dev/null"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto result = testing_support::RunCommand(all, output == nullptr);
    if (output != nullptr) *output = result.output;
    return result.exitStatus == 0;
  }
  // The session, running `command`.
  bool Start(const std::string& command) {
    started_ = true;
    return Run({"new-session", "-d", "-s", session_, "-x", "80", "-y", "24", command});
  }
  // Keys by tmux's names ("1", "M-2" for Alt+2, "Enter", "Escape").
  bool Keys(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"send-keys", "-t", session_};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    return Run(arguments);
  }
  // Characters as typed.
  bool Type(const std::string& text) { return Run({"send-keys", "-t", session_, "-l", text}); }
  std::string Capture() {
    std::string screen;
    Run({"capture-pane", "-p", "-t", session_}, &screen);
    return screen;
  }

 private:
  std::string socket_;
  std::string session_;
  bool started_ = false;
};

// A test fixture's part that runs the program in tmux on the virtual clock:
// its folders, the run's files (transcript, standard error, exit status),
// the session and the clock's control.
class ProgramInTmux {
 protected:
  explicit ProgramInTmux(std::string session) : session_(std::move(session)) {}

  // The run's folder `base`, the device in it and a runtime folder of the
  // test's own, so that its programs meet only each other.
  void MakeFolders(const std::filesystem::path& base) {
    base_ = base;
    device_ = base_ / "device";
    runtime_ = base_ / "runtime";
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
  }

  // Starts the program in the session on the virtual clock, debug output
  // on, `environment` ("NAME=value") added; its transcript, standard error
  // and exit status go to files of the run's. With `pathFirst`, that folder
  // comes first on the program's PATH.
  void StartInTmux(const std::string& run, const std::vector<std::string>& environment = {},
                   const std::filesystem::path& pathFirst = {}) {
    tmux_.reset();
    socket_ = (base_ / (run + ".clock")).string();
    transcript_ = base_ / (run + ".transcript.txt");
    errors_ = base_ / (run + ".errors.txt");
    status_ = base_ / (run + ".status.txt");
    const std::filesystem::path script = base_ / (run + ".sh");
    std::ofstream out(script);
    out << "cd '" << base_.string() << "'\n";
    if (!pathFirst.empty()) out << "PATH='" << pathFirst.string() << "':\"$PATH\"\n";
    out << "ORLAVOCE_TRANSCRIPT='" << transcript_.string() << "' ORLAVOCE_OUTPUT='samples:"
        << (base_ / "samples").string() << "' ORLAVOCE_SAMPLES_SPEED=1000 XDG_RUNTIME_DIR='" << runtime_.string()
        << "' TIRVANE_DEBUG_OUTPUT=1 ";
    for (const std::string& variable : environment) out << variable << " ";
    out << "'" << TIRVANE2_PATH << "' --root '" << device_.string() << "' --clock virtual --clock-control '"
        << socket_ << "' 2>'" << errors_.string() << "'\n"
        << "echo $? >'" << status_.string() << "'\n";
    out.close();
    tmux_ = std::make_unique<Tmux>((base_ / (run + ".tmux")).string(), session_);
    ASSERT_TRUE(tmux_->Start("sh '" + script.string() + "'"));
  }

  std::string Errors() { return ReadAll(errors_); }
  bool Ended() { return std::filesystem::exists(status_) && !ReadAll(status_).empty(); }
  // Waits until the splash stands (or the program ended); false on a hang.
  bool WaitForSplash() {
    return orlavoce_test::WaitUntil(
        [&] { return Errors().find("the splash stands") != std::string::npos || Ended(); });
  }

  // The current row of the focused spin list on the screen ("> < row >"),
  // empty when none is.
  std::string SpinRow() {
    std::istringstream in(tmux_->Capture());
    for (std::string line; std::getline(in, line);) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (line.rfind("> < ", 0) == 0 && line.size() >= 6 && line.compare(line.size() - 2, 2, " >") == 0)
        return line.substr(4, line.size() - 6);
    }
    return {};
  }

  std::string Ask(const std::string& request) { return AskClock(socket_, request); }
  // The clock's tick once the program has handled all it was given; -1
  // when the control did not answer so.
  long Tick() {
    const std::string answer = Ask("settle");
    return answer.rfind("ok ", 0) == 0 ? std::stol(answer.substr(3)) : -1;
  }
  bool Settle() { return Tick() >= 0; }
  // Moves the program's clock on by `ms`, then lets it handle what that
  // brought; false when the control did not answer so.
  bool Advance(long ms) { return Ask("advance " + std::to_string(ms)).rfind("ok ", 0) == 0 && Settle(); }
  // Advances a tenth of a second at a time until `done` holds (at most
  // `most` steps).
  template <class Done>
  bool AdvanceUntil(Done done, int most = 600) {
    for (int step = 0; step < most; ++step) {
      if (done()) return true;
      if (Ended() || !Advance(100)) return false;
    }
    return done();
  }

  std::filesystem::path base_;
  std::filesystem::path device_;
  std::filesystem::path runtime_;
  std::filesystem::path transcript_;
  std::filesystem::path errors_;
  std::filesystem::path status_;
  std::string socket_;
  std::unique_ptr<Tmux> tmux_;

 private:
  std::string session_;
};

}  // namespace program_test
