// The main window as the program makes it, on the virtual clock with no
// engine, with the screen reader's own speech library loaded into the
// process and reading the screen as it does on the phone: what the reader's
// transcript records is what the user hears, the program's announcements and
// the reader's own reading of the screen alike. The screens are small ones of
// the test whose rows the user moves along and switches between.
//
// The reader's speech thread runs beside the virtual clock: it paces its
// samples by real time and waits on no platform object with a deadline, so
// the clock neither stalls it nor is held up by it. Its transcript is written
// on the calling thread (the program's speech call, or the window system's
// report of a change), so a test reads it as soon as the queue is handled.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/screens/MainDialog.h"
#include "app/screens/Screen.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/KeyMapper.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/device.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/ui_fixture.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/support/temp_folder.h"

namespace {

using orlavoce_test::TranscriptLine;
using shell_test::U8;

// The rows of screen `id`: three streets, told apart by the screen's digit.
std::u16string Digit(DWORD id) { return std::u16string(1, static_cast<char16_t>(u'0' + id % 10)); }
std::u16string StreetRow(DWORD id, int row) {
  static const char16_t* const kStreets[] = {u"Oak Street ", u"Elm Road ", u"Harbour Lane "};
  return kStreets[row] + Digit(id);
}
// A row of screen 5 full of punctuation, as a street and its numbers are.
const std::u16string kMarkedRow = u"Main St., 12-14; exit #3! (A/B), 1/2 km.";

// A screen of the test: its title and three rows, announced as the program's
// screens announce (the title and the first row spoken, the first row
// selected).
class StreetScreen : public screens::CScreen {
 public:
  StreetScreen(screens::IScreenHost& host, DWORD id) : CScreen(host), id_(id) {}
  void SetId() override { m_dwId = id_; }
  void Fill(BOOL bAnnounce, DWORD, BOOL bSpeakTitle) override {
    BeginFill(u"Screen " + Digit(id_));
    if (id_ == 5) {
      InsertRow(kMarkedRow);
    } else {
      for (int row = 0; row < 3; ++row) InsertRow(StreetRow(id_, row));
    }
    EndFill(bAnnounce, bSpeakTitle);
  }

 private:
  DWORD id_;
};

// The window with the look-around switch the engine would keep.
class EnginelessMainDialog : public screens::CMainDialog {
 public:
  using CMainDialog::CMainDialog;
  bool IsLookaroundEnabled() override { return lookaround_; }
  void SetLookaroundEnabled(bool on) override { lookaround_ = on; }

 private:
  bool lookaround_ = true;
};

// One reader per process: its transcript and samples file are set before its
// library is loaded, once; it stays loaded to the end, as it must while
// windows live.
testing_support::TempFolder& ReaderFolder() {
  static testing_support::TempFolder folder("main-dialog-reader");
  return folder;
}
std::string TranscriptPath() { return (ReaderFolder() / "transcript.txt").string(); }
std::string SamplesPath() { return (ReaderFolder() / "samples.raw").string(); }

class MainDialogReaderTest : public shell_test::WindowTest {
 protected:
  static void SetUpTestSuite() {
    static void* library = [] {
      // The reader's settings and named objects on a device of its own,
      // before any test's.
      platform::SetDeviceRoot((ReaderFolder() / "device").string());
      setenv("ORLAVOCE_TRANSCRIPT", TranscriptPath().c_str(), 1);
      setenv("ORLAVOCE_OUTPUT", ("samples:" + SamplesPath()).c_str(), 1);
      setenv("ORLAVOCE_SAMPLES_SPEED", "1000", 1);
      unsetenv("ORLAVOCE_VOICE");
      void* loaded = dlopen(ORLAVOX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
      auto start = loaded != nullptr ? reinterpret_cast<int (*)()>(dlsym(loaded, "WaitForOLVStart")) : nullptr;
      const bool started = start != nullptr && start() == 1;
      platform::SetDeviceRoot("");
      return started ? loaded : nullptr;
    }();
    ASSERT_NE(library, nullptr) << dlerror();
  }

  void SetUp() override {
    shell_test::WindowTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shell::BindScreenReader());
    shell::SetSpeechOff(FALSE);
    ASSERT_NO_FATAL_FAILURE(
        shell_test::InstallReaderFolder(folder_.path(), {"OLVMsgSvr.dll.so", "OLVDynUtils.dll.so"}));
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
    shell::RegWriteDword(shell::kRootCurrentUser, u"Software\\Microsoft\\Shell", u"HasKeyboard", 1);
    dialog_ = std::make_unique<EnginelessMainDialog>(screens::CMainDialog::Parts{
        catalog_, history_, nullptr, nullptr,
        [](DWORD id, screens::IScreenHost& host) { return std::make_unique<StreetScreen>(host, id); }});
    ASSERT_NE(dialog_->Create(nullptr), nullptr);
    Pump();
    SetFocus(List());
    Pump();
  }
  void TearDown() override {
    dialog_.reset();
    Pump();
    // Nothing of this test is still being said into the next.
    shell::StopSpeech();
    shell_test::WindowTest::TearDown();
  }

  HWND List() { return dialog_->GetMainList(); }
  static std::uint64_t Mark() { return orlavoce_test::LastSequence(TranscriptPath()); }
  // The texts spoken after `mark`, in order.
  static std::vector<std::string> SpokenAfter(std::uint64_t mark) {
    std::vector<std::string> spoken;
    for (const TranscriptLine& line : orlavoce_test::ReadTranscript(TranscriptPath()))
      if (line.sequence > mark && line.event == "speak") spoken.push_back(line.text);
    return spoken;
  }
  // The sequence of the last text spoken after `mark` that reads `text`, 0 when none.
  static std::uint64_t SpokenAt(std::uint64_t mark, const std::string& text) {
    std::uint64_t found = 0;
    for (const TranscriptLine& line : orlavoce_test::ReadTranscript(TranscriptPath()))
      if (line.sequence > mark && line.event == "speak" && line.text == text) found = line.sequence;
    return found;
  }
  // The utterance `sequence` once it has ended, finished or cut. The speech
  // thread is looked at a bounded number of times; only a hung reader uses
  // them all.
  static orlavoce_test::Utterance Heard(std::uint64_t sequence) {
    for (int look = 0; look < 20000; ++look) {
      const orlavoce_test::Samples samples = orlavoce_test::ReadSamples(SamplesPath());
      const auto found = samples.utterances.find(sequence);
      if (found != samples.utterances.end() && found->second.end != 0) return found->second;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "utterance " << sequence << " never ended";
    return {};
  }

  shell::CStringCatalog catalog_;
  shell::CAnnouncementHistory history_;
  std::unique_ptr<EnginelessMainDialog> dialog_;
};

std::string Lines(const std::vector<std::string>& lines) { return ::testing::PrintToString(lines); }

// The main list is the program's to speak: the reader, which reads every
// other list, says nothing of it, neither the row the user moves to nor the
// rows of a screen switched to, which the program says once each. With the
// list's silence taken away the reader says the row too, in its own words
// ("<row>, <n> of <count>"): the silence is what keeps the user from hearing
// each row twice.
TEST_F(MainDialogReaderTest, TheReaderNeverSaysARowOfTheMainListAgain) {
  struct Case {
    const char* name;
    std::string before;  // keys pressed on screen 1 before the case
    std::function<void()> act;
    std::vector<std::u16string> said;  // what the program says, in order
    std::u16string read;               // the row the reader would read
  };
  auto keys = [](std::string pressed) { return [pressed] { Keys(pressed); }; };
  const std::vector<Case> cases = {
      {"Down", "", keys("D"), {StreetRow(1, 1)}, StreetRow(1, 1) + u", 2 of 3"},
      {"Up", "DD", keys("U"), {StreetRow(1, 1)}, StreetRow(1, 1) + u", 2 of 3"},
      {"Up on the first row wraps", "", keys("U"), {StreetRow(1, 2)}, StreetRow(1, 2) + u", 3 of 3"},
      {"Down on the last row wraps", "DD", keys("D"), {StreetRow(1, 0)}, StreetRow(1, 0) + u", 1 of 3"},
      {"a command shows screen 3",
       "",
       [this] {
         SendMessageW(dialog_->GetMainWindow(), WM_COMMAND, 32824, 0);
         Pump();
       },
       {u"Screen 3", StreetRow(3, 0)},
       StreetRow(3, 0) + u", 1 of 3"},
      {"the pound key shows screen 0", "", [] { Press(shell::kKeyPound); }, {u"Screen 0", StreetRow(0, 0)},
       StreetRow(0, 0) + u", 1 of 3"},
  };
  for (const bool silent : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (silent ? ", the list silent" : ", the silence taken away"));
      dialog_->ShowScreen(1, 0);
      Pump();
      Keys(c.before);
      if (!silent) RemovePropW(List(), u"OLVSilentWindow");
      ASSERT_EQ(GetFocus(), List());
      const std::uint64_t mark = Mark();
      c.act();
      const std::vector<std::string> spoken = SpokenAfter(mark);
      if (!silent) SetPropW(List(), u"OLVSilentWindow", reinterpret_cast<HANDLE>(std::uintptr_t{1}));

      // The reader's reading of the list, in any words: "<row>, ".
      const std::string row = U8(c.read.substr(0, c.read.find(u", ")));
      const auto read = std::count_if(spoken.begin(), spoken.end(),
                                      [&row](const std::string& text) { return text.rfind(row + ", ", 0) == 0; });
      EXPECT_EQ(read, silent ? 0 : 1) << "the reader's " << U8(c.read) << " in " << Lines(spoken);
      if (!silent) {
        EXPECT_EQ(std::count(spoken.begin(), spoken.end(), U8(c.read)), 1) << Lines(spoken);
      }
      // The row heard once while the list is silent (the program's words),
      // twice without the silence (the program's and the reader's).
      const auto heard = std::count_if(spoken.begin(), spoken.end(), [&row](const std::string& text) {
        return text == row || text.rfind(row + ", ", 0) == 0;
      });
      EXPECT_EQ(heard, silent ? 1 : 2) << Lines(spoken);
      shell::StopSpeech();
      // The program's words, each once and in order, whether the reader
      // speaks too or not.
      std::vector<std::string> words;
      for (const std::string& text : spoken)
        if (std::any_of(c.said.begin(), c.said.end(), [&text](const std::u16string& said) { return U8(said) == text; }))
          words.push_back(text);
      std::vector<std::string> expected;
      for (const std::u16string& text : c.said) expected.push_back(U8(text));
      EXPECT_EQ(words, expected) << Lines(spoken);
    }
  }
}

// The main list asks the reader for at least "most" punctuation: a row the
// program says while the list has the focus is said with its marks (it lasts
// well longer than the same row said without them, as the reader's own tests
// measure it). Taking the request away from the list makes the row plain.
TEST_F(MainDialogReaderTest, ARowSaidOnTheMainListIsSaidWithItsPunctuation) {
  ASSERT_EQ(GetFocus(), List());
  const auto said = [this] {
    const std::uint64_t mark = Mark();
    dialog_->ShowScreen(5, 0);
    Pump();
    const std::uint64_t row = SpokenAt(mark, U8(kMarkedRow));
    EXPECT_NE(row, 0u) << Lines(SpokenAfter(mark));
    return row == 0 ? orlavoce_test::Utterance{} : Heard(row);
  };
  const orlavoce_test::Utterance marked = said();
  RemovePropW(List(), u"OLV_AT_LEAST_PUNCTUATION_MODE");
  const orlavoce_test::Utterance plain = said();
  SetPropW(List(), u"OLV_AT_LEAST_PUNCTUATION_MODE", reinterpret_cast<HANDLE>(std::uintptr_t{2}));
  // Each said whole: nothing cut them, the sizes compare.
  EXPECT_EQ(marked.end, -1);
  EXPECT_EQ(plain.end, -1);
  ASSERT_FALSE(plain.samples.empty());
  EXPECT_GT(static_cast<double>(marked.samples.size()), static_cast<double>(plain.samples.size()) * 1.3);
}

}  // namespace
