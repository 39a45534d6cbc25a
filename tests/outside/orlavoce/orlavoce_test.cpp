// The screen reader's speech library with its samples output: what it speaks
// is synthesized by espeak-ng into a file the test reads back, so that a stop
// is checked by the samples made after it, and the transcript beside it by
// its lines.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "typelib/OrlavoceWire.h"
#include "platform/os/clock.h"
#include "platform/os/named.h"
#include "platform/os/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "tests/outside/orlavoce/orlavoce_library.h"
#include "tests/platform/ui/dialog_test_support.h"
#include "tests/support/temp_folder.h"

namespace {

using orlavoce_test::Library;
using orlavoce_test::ReadSamples;
using orlavoce_test::ReadTranscript;
using orlavoce_test::TranscriptLine;
using orlavoce_test::WaitUntil;

class OrlavoceTest : public ::testing::Test {
 protected:
  // One folder, transcript and samples file for the whole program: the
  // library reads its settings when it starts, once per process.
  static testing_support::TempFolder& Folder() {
    static testing_support::TempFolder folder("orlavoce");
    return folder;
  }
  static std::string TranscriptPath() { return (Folder() / "transcript.txt").string(); }
  static std::string SamplesPath() { return (Folder() / "samples.raw").string(); }

  static void SetUpTestSuite() {
    setenv("ORLAVOCE_OUTPUT", ("samples:" + SamplesPath()).c_str(), 1);
    setenv("ORLAVOCE_TRANSCRIPT", TranscriptPath().c_str(), 1);
    // The reader writes its settings into the registry as it loads: into a
    // device root of the test's own.
    setenv("TIRVANE_ROOT", Folder().string().c_str(), 1);
    // Ten times faster than a sound card would play them: a long text still
    // takes long enough to be stopped in its middle.
    setenv("ORLAVOCE_SAMPLES_SPEED", "10", 1);
    unsetenv("ORLAVOCE_VOICE");
    Library::Load(ORLAVOX_LIBRARY_PATH);
  }

  void SetUp() override {
    ASSERT_TRUE(reader().Complete()) << dlerror();
  }

  static const Library& reader() { return Library::Load(ORLAVOX_LIBRARY_PATH); }

  // Speaks a text and gives the sequence number the transcript gave it (the
  // Braille line that shows it follows).
  std::uint64_t Speak(const std::u16string& text) {
    EXPECT_EQ(reader().ExternalSpeak(text.c_str()), 1);
    return orlavoce_test::LastSequenceOf(TranscriptPath(), "speak");
  }

  // Waits for the utterance to end and gives its samples.
  orlavoce_test::Utterance SpokenWhole(std::uint64_t sequence) {
    orlavoce_test::Utterance result;
    EXPECT_TRUE(WaitUntil([&] {
      auto samples = ReadSamples(SamplesPath());
      auto found = samples.utterances.find(sequence);
      if (found == samples.utterances.end() || found->second.end == 0) return false;
      result = found->second;
      return true;
    })) << "utterance " << sequence << " never ended";
    return result;
  }

  std::vector<TranscriptLine> LinesFrom(std::uint64_t first) {
    std::vector<TranscriptLine> lines;
    for (auto& line : ReadTranscript(TranscriptPath()))
      if (line.sequence >= first) lines.push_back(line);
    return lines;
  }
  // The same without the Braille lines that show each spoken text.
  std::vector<TranscriptLine> SpeechFrom(std::uint64_t first) {
    std::vector<TranscriptLine> lines = LinesFrom(first);
    std::erase_if(lines, [](const TranscriptLine& line) { return line.event == "braille"; });
    return lines;
  }
};

std::u16string Repeat(const std::u16string& piece, std::size_t units) {
  std::u16string text;
  while (text.size() < units) text += piece;
  text.resize(units);
  return text;
}

const std::u16string kLongText =
    u"In two hundred metres, turn left onto Harbour Road, then keep right at the fork and follow "
    u"the signs towards the railway station. The destination is on your right after the bridge.";

TEST_F(OrlavoceTest, ReaderAnswersAtOnceThatItRuns) { EXPECT_EQ(reader().WaitForOLVStart(), 1); }

TEST_F(OrlavoceTest, EveryTextIsSynthesizedAndLongerTextsLastLonger) {
  std::uint64_t short_sequence = Speak(u"Turn left.");
  std::uint64_t long_sequence = Speak(kLongText);
  auto short_utterance = SpokenWhole(short_sequence);
  auto long_utterance = SpokenWhole(long_sequence);
  EXPECT_EQ(short_utterance.end, -1);
  EXPECT_EQ(long_utterance.end, -1);
  EXPECT_GT(short_utterance.samples.size(), 0u);
  EXPECT_GT(long_utterance.samples.size(), 4 * short_utterance.samples.size());
  // Not silence: some sample rises well above the noise floor.
  int loudest = 0;
  for (auto sample : short_utterance.samples) loudest = std::max(loudest, std::abs(int{sample}));
  EXPECT_GT(loudest, 1000);
  EXPECT_GT(ReadSamples(SamplesPath()).rate, 8000u);
}

TEST_F(OrlavoceTest, StopCutsTheUtteranceAndDropsWhatWasQueued) {
  std::u16string very_long = Repeat(kLongText + u" ", 4000);
  std::uint64_t cut = Speak(very_long);
  std::uint64_t queued = Speak(u"This was queued behind and must never be heard.");
  ASSERT_TRUE(WaitUntil([&] { return ReadSamples(SamplesPath()).utterances.count(cut) > 0; }));
  ASSERT_EQ(reader().ExternalStop(), 1);
  std::size_t made_before_stop_returned = ReadSamples(SamplesPath()).utterances[cut].samples.size();

  // The next text shows the speech thread has moved past the stopped one.
  std::uint64_t after = Speak(u"Spoken again.");
  auto again = SpokenWhole(after);
  EXPECT_EQ(again.end, -1);
  EXPECT_GT(again.samples.size(), 0u);

  auto samples = ReadSamples(SamplesPath());
  const auto& stopped = samples.utterances[cut];
  EXPECT_EQ(stopped.end, -2) << "the long text ran to its end: the stop did not cut it";
  std::size_t after_stop = stopped.samples.size() - made_before_stop_returned;
  EXPECT_LE(after_stop, samples.rate / 10) << "samples of the stopped text made after the stop returned";
  EXPECT_EQ(samples.utterances.count(queued), 0u) << "a text queued before the stop was spoken";

  auto lines = SpeechFrom(cut);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].event, "speak");
  EXPECT_EQ(lines[1].event, "speak");
  EXPECT_EQ(lines[2].event, "stop");
  EXPECT_FALSE(lines[2].has_text);
  EXPECT_EQ(lines[3].event, "speak");
  EXPECT_EQ(lines[3].text, "Spoken again.");
}

TEST_F(OrlavoceTest, StopWithNothingSpokenIsHarmless) {
  EXPECT_EQ(reader().ExternalStop(), 1);
  EXPECT_EQ(reader().ExternalStop(), 1);
  std::uint64_t after = Speak(u"Still speaking.");
  EXPECT_EQ(SpokenWhole(after).end, -1);
}

TEST_F(OrlavoceTest, TranscriptHoldsEveryEventInOrderPrivately) {
  // Each line carries the time of the process the reader runs in: here a
  // virtual clock moved between the calls.
  platform::VirtualClock clock(SYSTEMTIME{2026, 3, 0, 1, 12, 0, 0, 0});
  platform::SetClock(&clock);
  clock.Advance(1000);
  std::uint64_t first = Speak(u"First");
  clock.Advance(1);
  // Shown on a display only where a Braille daemon runs; recorded always.
  reader().ExternalBrailleOutCurrentControl(u"Menu, Settings");
  clock.Advance(86400000);
  Speak(u"two\nlines\\ and a tab\t");
  clock.Advance(4294967295u - 86401001u);  // the last tick before they wrap
  EXPECT_EQ(reader().ExternalStop(), 1);
  EXPECT_EQ(reader().ExternalSpeak(nullptr), 0);
  clock.Advance(2);
  reader().ExternalBrailleOutCurrentControl(nullptr);
  platform::SetClock(nullptr);

  auto lines = LinesFrom(first);
  ASSERT_EQ(lines.size(), 7u);
  // The program's own announcements reach Braille as the focus does.
  struct Expected {
    std::uint32_t ticks;
    std::string event;
    std::string text;
  };
  const std::vector<Expected> expected = {
      {1000, "speak", "First"},
      {1000, "braille", "First"},
      {1001, "braille", "Menu, Settings"},
      {86401001, "speak", "two\\nlines\\\\ and a tab\\t"},
      {86401001, "braille", "two\\nlines\\\\ and a tab\\t"},
      {4294967295u, "stop", ""},
      {1, "braille", ""},
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].sequence, first + i);
    EXPECT_EQ(lines[i].ticks, expected[i].ticks);
    EXPECT_EQ(lines[i].event, expected[i].event);
    EXPECT_EQ(lines[i].text, expected[i].text);
  }
  struct stat info {};
  ASSERT_EQ(stat(TranscriptPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(OrlavoceTest, OverlongTextsAreCutAtACharacterBoundary) {
  const std::u16string filler = u"left ";
  const std::u16string pair = u"\U0001F600";  // two UTF-16 units
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string kept;
  };
  std::vector<Case> cases = {
      {"at the bound", Repeat(filler, 4096), Repeat(filler, 4096)},
      {"one past", Repeat(filler, 4097), Repeat(filler, 4096)},
      {"pair across the bound", Repeat(filler, 4095) + pair + u"x", Repeat(filler, 4095)},
      {"pair ending at the bound", Repeat(filler, 4094) + pair + u"x", Repeat(filler, 4094) + pair},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t sequence = Speak(c.text);
    reader().ExternalStop();
    auto lines = LinesFrom(sequence);
    ASSERT_FALSE(lines.empty());
    std::string expected;
    for (char16_t unit : c.kept) {
      if (unit < 0x80) expected += static_cast<char>(unit);
    }
    if (c.kept.size() > 4094 && c.kept.back() == pair.back()) expected += "\xF0\x9F\x98\x80";
    EXPECT_EQ(lines[0].text.size(), expected.size());
    EXPECT_EQ(lines[0].text, expected);
  }
}

TEST_F(OrlavoceTest, AccentedTextsReachTheSynthesizerAsUtf8) {
  const std::u16string accented = u"Caf\u00E9 \u00E0 Z\u00FCrich, na\u00EFve";
  // What espeak-ng would hear if the bytes of the UTF-8 were read one by
  // one as Latin-1.
  const std::u16string misread = u"Caf\u00C3\u00A9 \u00C3\u00A0 Z\u00C3\u00BCrich, na\u00C3\u00AFve";
  std::uint64_t first = Speak(accented);
  std::uint64_t second = Speak(accented);
  std::uint64_t wrong = Speak(misread);
  std::uint64_t broken = Speak(u"half \xD83D pair");  // a lone surrogate
  auto first_samples = SpokenWhole(first).samples;
  auto second_samples = SpokenWhole(second).samples;
  auto wrong_samples = SpokenWhole(wrong).samples;
  SpokenWhole(broken);
  ASSERT_FALSE(first_samples.empty());
  // espeak-ng's output varies by a few samples between two runs of one
  // text; the misread text spells out its stray letters and runs far longer.
  double first_size = static_cast<double>(first_samples.size());
  EXPECT_NEAR(static_cast<double>(second_samples.size()), first_size, first_size * 0.05);
  EXPECT_GT(static_cast<double>(wrong_samples.size()), first_size * 1.5);

  auto lines = SpeechFrom(first);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "Caf\xC3\xA9 \xC3\xA0 Z\xC3\xBCrich, na\xC3\xAFve");
  EXPECT_EQ(lines[3].text, "half \xEF\xBF\xBD pair");
}


// What a screen reader does for a blind user: the dialog that opens, the
// control that takes the focus and the list row the user moves to are read
// aloud by the reader itself; moving on cuts what was still being said of
// the row before, and the current row is shown in Braille.
TEST_F(OrlavoceTest, TheReaderReadsTheDialogItsFocusAndTheRowMovedTo) {
  ASSERT_EQ(reader().WaitForOLVStart(), 1);
  const std::uint64_t before = orlavoce_test::LastSequence(TranscriptPath());
  const platform::ui::DialogItem items[] = {{platform::ui::ControlKind::kListView, 1010, u""}};
  const platform::ui::DialogTemplate tmpl{u"Route choice", 0, items};
  auto proc = [](HWND dialog, UINT message, WPARAM, LPARAM) -> INT_PTR {
    if (message != WM_INITDIALOG) return FALSE;
    HWND list = GetDlgItem(dialog, 1010);
    int row = 0;
    for (const char16_t* text : {u"Walking route", u"Driving route", u"Cycling route"}) {
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = row++;
      item.pszText = const_cast<LPWSTR>(text);
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    LVITEMW selected{};
    selected.state = selected.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&selected));
    SetFocus(list);
    return FALSE;
  };
  HWND dialog = CreateDialogIndirectParamW(nullptr, &tmpl, nullptr, proc, 0);
  ASSERT_NE(dialog, nullptr);
  platform::ui::InjectKey(nullptr, VK_DOWN, true, 1000);
  platform::ui::InjectKey(nullptr, VK_DOWN, false, 1050);
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (IsDialogMessageW(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DestroyWindow(dialog);

  // The lines of this test, as "<event> <text>".
  std::vector<std::string> lines;
  for (const TranscriptLine& line : LinesFrom(before + 1)) lines.push_back(line.event + " " + line.text);
  auto at = [&](const std::string& event, const std::string& part, std::size_t from) {
    for (std::size_t i = from; i < lines.size(); ++i)
      if (lines[i].rfind(event + " ", 0) == 0 && lines[i].find(part) != std::string::npos) return i;
    return lines.size();
  };
  const std::size_t title = at("speak", "Route choice", 0);
  const std::size_t first = at("speak", "Walking route", title);
  const std::size_t stop = at("stop", "", first);
  const std::size_t second = at("speak", "Driving route", stop);
  const std::size_t shown = at("braille", "Driving route", stop);
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  EXPECT_LT(title, lines.size()) << all;
  EXPECT_LT(first, lines.size()) << all;
  EXPECT_LT(stop, lines.size()) << all;
  EXPECT_LT(second, lines.size()) << all;
  EXPECT_LT(shown, lines.size()) << all;
  EXPECT_EQ(at("speak", "Cycling route", 0), lines.size()) << all;
}

// ---- the screen by ear ----------------------------------------------------------------------

// Handles what waits for the calling thread, the dialog's keys first.
void Pump(HWND dialog) {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (dialog != nullptr && IsDialogMessageW(dialog, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

class ReaderScreenTest : public OrlavoceTest {
 protected:
  void SetUp() override {
    OrlavoceTest::SetUp();
    ASSERT_EQ(reader().WaitForOLVStart(), 1);
    dialog_ = CreateDialogIndirectParamW(nullptr, &kRoute, nullptr, NoProc, 0);
    ASSERT_NE(dialog_, nullptr);
    Pump(dialog_);
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    Pump(nullptr);
  }
  static INT_PTR NoProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

  // Starts a text long enough to be still speaking whatever a case does,
  // and waits until it is heard.
  std::uint64_t SpeakLong() {
    const std::uint64_t old = Speak(Repeat(kLongText + u" ", 3000));
    EXPECT_TRUE(WaitUntil([&] { return ReadSamples(SamplesPath()).utterances.count(old) > 0; }));
    return old;
  }
  // "<event> <text>" of the transcript's lines from `first` on, without
  // the Braille lines.
  std::vector<std::string> Heard(std::uint64_t first) {
    std::vector<std::string> lines;
    for (const TranscriptLine& line : SpeechFrom(first)) lines.push_back(line.event + " " + line.text);
    return lines;
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line.substr(0, 60) + "\n";
    return all;
  }

  static inline const platform::ui::DialogItem kRouteItems[] = {
      {platform::ui::ControlKind::kButton, 1, u"One"},
      {platform::ui::ControlKind::kButton, 2, u"Two"},
      {platform::ui::ControlKind::kEdit, 1000, u""},
      {platform::ui::ControlKind::kListView, 1005},
  };
  static inline const platform::ui::DialogTemplate kRoute{u"Route", 0, kRouteItems};
  HWND dialog_ = nullptr;
};

// What was being said is cut before the reader says the new place of the
// focus, the dialog, the message box or the menu; what belongs to the new
// window follows it uncut, the menu's opening is heard whole, and a closing
// is heard as where the focus went, not as the closed window's name.
TEST_F(ReaderScreenTest, SpeechFollowsTheFocus) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 10, u"Open");
  AppendMenuW(menu, MF_STRING, 11, u"Delete");
  std::uint64_t menu_opening = 0;
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> heard;  // from the first stop on, in order
  };
  const std::vector<Case> cases = {
      {"focus move",
       [&] {
         uitest::Press(VK_DOWN);
         Pump(dialog_);
       },
       {"stop ", "speak Button Two"}},
      {"new dialog",
       [&] {
         const platform::ui::DialogItem items[] = {{platform::ui::ControlKind::kEdit, 1000, u"Oak"}};
         const platform::ui::DialogTemplate found{u"Found", 0, items};
         HWND second = CreateDialogIndirectParamW(nullptr, &found, nullptr, NoProc, 0);
         Pump(second);
         DestroyWindow(second);
         SetFocus(GetDlgItem(dialog_, 1));
       },
       {"stop ", "speak Found dialog", "speak Edit, Oak", "stop ", "speak Button One"}},
      {"message box",
       [&] {
         uitest::Driver driver;
         driver.Keys({VK_RETURN}).Start();
         EXPECT_EQ(MessageBoxW(dialog_, u"Route recalculated", u"Tirvane", MB_OK), IDOK);
       },
       {"stop ", "speak Tirvane: Route recalculated", "speak Button OK", "stop ", "speak Button One"}},
      {"menu",
       [&] {
         uitest::Driver driver;
         driver.Then([&] {
           // The user listens to the menu's opening before leaving it.
           menu_opening = orlavoce_test::LastSequenceOf(TranscriptPath(), "speak") - 1;
           EXPECT_EQ(SpokenWhole(menu_opening).end, -1) << "the menu's opening was cut";
         });
         driver.Keys({VK_ESCAPE}).Start();
         EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, dialog_, nullptr), 0);
       },
       {"stop ", "speak Menu, 2 items", "speak Open, 1 of 2", "stop ", "speak Button One"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFocus(GetDlgItem(dialog_, 1));
    Pump(dialog_);
    const std::uint64_t old = SpeakLong();
    c.act();
    Pump(dialog_);
    const std::vector<std::string> heard = Heard(old);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().rfind("speak In two hundred", 0), 0u) << Joined(heard);
    EXPECT_EQ(std::vector<std::string>(heard.begin() + 1, heard.end()), c.heard) << Joined(heard);
    EXPECT_EQ(SpokenWhole(old).end, -2) << "the text before was not cut";
  }
  EXPECT_NE(menu_opening, 0u);
  DestroyMenu(menu);
}

// The program speaks for its own windows: a window marked silent is not read
// (and what the program says of it is not cut), a list that asks for no
// search feedback echoes neither the letter typed nor the row found, and
// typing elsewhere is echoed, a space by its name.
TEST_F(ReaderScreenTest, TypingIsEchoedWhereTheProgramDoesNotSpeakItself) {
  HWND edit = GetDlgItem(dialog_, 1000);
  HWND list = GetDlgItem(dialog_, 1005);
  int row = 0;
  for (const char16_t* text : {u"Main Street", u"Elm Street"}) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = row++;
    item.pszText = const_cast<LPWSTR>(text);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  auto type = [](char16_t c) { return [c] { platform::ui::InjectChar(nullptr, c); }; };
  auto key = [](UINT vk) { return [vk] { uitest::Press(vk); }; };
  struct Case {
    const char* name;
    HWND focus;
    const char16_t* property;  // set on the focused window for the case
    std::function<void()> act;
    std::vector<std::string> heard;  // after the long text
  };
  const std::vector<Case> cases = {
      {"a letter typed", edit, nullptr, type(u'G'), {"stop ", "speak G"}},
      {"a space typed", edit, nullptr, type(u' '), {"stop ", "speak space"}},
      {"erased", edit, nullptr, key(VK_BACK), {"stop ", "speak space"}},
      {"passed over", edit, nullptr, key(VK_LEFT), {"stop ", "speak G"}},
      {"typed into a silent edit", edit, u"OLVSilentWindow", type(u'x'), {}},
      {"a row of a silent list", list, u"OLVSilentWindow", key(VK_DOWN), {}},
      {"a row of a list", list, nullptr, key(VK_DOWN), {"stop ", "speak Elm Street, 2 of 2"}},
      {"a search in a list without search feedback", list, u"OLV_LIST_NO_SEARCH_FEEDBACK", type(u'e'), {}},
      {"a search in a list", list, nullptr, type(u'm'), {"stop ", "speak m", "stop ", "speak Main Street, 1 of 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFocus(c.focus);
    Pump(dialog_);
    if (c.property != nullptr) SetPropW(c.focus, c.property, reinterpret_cast<HANDLE>(std::uintptr_t{1}));
    const std::uint64_t old = SpeakLong();
    c.act();
    Pump(dialog_);
    if (c.property != nullptr) RemovePropW(c.focus, c.property);
    const std::vector<std::string> heard = Heard(old);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(std::vector<std::string>(heard.begin() + 1, heard.end()), c.heard) << Joined(heard);
    reader().ExternalStop();
  }
}

// The reader's key (Tab) says again where the focus is and what the soft
// keys are, wherever the user is; the key itself reaches no window. A soft
// key's label that changes is heard.
TEST_F(ReaderScreenTest, TheReadersKeySaysTheFocusAndTheSoftKeysAgain) {
  const platform::ui::MenuTemplateItem bar_menu[] = {{32803, u"Save"}, {32800, u"Menu"}};
  ASSERT_TRUE(platform::ui::RegisterMenuTemplate(nullptr, 214, bar_menu));
  SHMENUBARINFO info{};
  info.cbSize = sizeof(info);
  info.hwndParent = dialog_;
  info.nToolBarId = 214;
  ASSERT_TRUE(SHCreateMenuBar(&info));
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 10, u"Open");
  AppendMenuW(menu, MF_STRING, 11, u"Delete");
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> heard;
  };
  const std::vector<Case> cases = {
      {"a label changed",
       [&] {
         TBBUTTONINFOW button{};
         button.cbSize = sizeof(button);
         button.dwMask = TBIF_TEXT;
         button.pszText = const_cast<LPWSTR>(u"Find");
         SendMessageW(info.hwndMB, TB_SETBUTTONINFOW, 32803, reinterpret_cast<LPARAM>(&button));
       },
       {"speak Soft keys: Find, Menu"}},
      {"the dialog",
       [&] {
         uitest::Press(VK_TAB);
         Pump(dialog_);
       },
       {"stop ", "speak Route. Button One. Soft keys: Find, Menu"}},
      {"a message box",
       [&] {
         uitest::Driver driver;
         driver.Keys({VK_TAB, VK_RETURN}).Start();
         MessageBoxW(dialog_, u"Route recalculated", u"Tirvane", MB_OK);
       },
       {"stop ", "speak Tirvane: Route recalculated", "speak Button OK", "stop ",
        "speak Tirvane: Route recalculated. Button OK. Soft keys: OK", "stop ", "speak Button One"}},
      {"a menu",
       [&] {
         uitest::Driver driver;
         driver.Keys({VK_DOWN, VK_TAB, VK_ESCAPE}).Start();
         TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, dialog_, nullptr);
       },
       {"stop ", "speak Menu, 2 items", "speak Open, 1 of 2", "stop ", "speak Delete, 2 of 2", "stop ",
        "speak Route. Menu. Delete, 2 of 2. Soft keys: Select, Cancel", "stop ", "speak Button One"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetFocus(GetDlgItem(dialog_, 1));
    Pump(dialog_);
    const std::uint64_t before = orlavoce_test::LastSequence(TranscriptPath());
    c.act();
    Pump(dialog_);
    EXPECT_EQ(Heard(before + 1), c.heard) << Joined(Heard(before + 1));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, 1)) << "the reader's key moved the focus";
  }
  DestroyMenu(menu);
}

// While the focus is on a window that asks for punctuation, the marks of
// every text are said (the text lasts longer); elsewhere they are not. The
// text is mostly marks, so that saying them lengthens it by far more than the
// synthesizer's own drift between two sayings of the same text (up to a block
// of 50 ms, from what the utterances cut before left in its state).
TEST_F(ReaderScreenTest, AWindowThatAsksForPunctuationHearsTheMarks) {
  HWND edit = GetDlgItem(dialog_, 1000);
  SetFocus(edit);
  Pump(dialog_);
  const std::u16string text = u"St. Mark's Sq., 12-14; exit #3 (A/B): \"Quay\" & Co.!";
  // Each saying heard whole, with the focus on the edit as it was asked.
  auto heard = [&] {
    EXPECT_EQ(platform::ui::FocusedWindow(), edit) << "the focus left the edit";
    const orlavoce_test::Utterance said = SpokenWhole(Speak(text));
    EXPECT_EQ(said.end, -1) << "the text was cut";
    return said.samples.size();
  };
  const auto plain = heard();
  SetPropW(edit, u"OLV_AT_LEAST_PUNCTUATION_MODE", reinterpret_cast<HANDLE>(std::uintptr_t{2}));
  const auto marked = heard();
  RemovePropW(edit, u"OLV_AT_LEAST_PUNCTUATION_MODE");
  const auto again = heard();
  EXPECT_GT(static_cast<double>(marked), static_cast<double>(plain) * 1.3);
  EXPECT_NEAR(static_cast<double>(again), static_cast<double>(plain), static_cast<double>(plain) * 0.05);
}

// ---- the user's voice ------------------------------------------------------------------------

// Sets one of the active mode's TTS values.
void SetModeValue(const char16_t* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Quellwork\\Orlavoce\\ControlPanel\\Modes\\Beginner\\TTS", 0,
                            nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

int Loudest(const std::vector<std::int16_t>& samples) {
  int loudest = 0;
  for (auto sample : samples) loudest = std::max(loudest, std::abs(int{sample}));
  return loudest;
}

// The rate and volume the user set in the control panel are what is heard;
// a change is heard from the next text on.
TEST_F(OrlavoceTest, TheUsersRateAndVolumeAreApplied) {
  const std::u16string text = u"Turn left onto Harbour Road, then keep right at the fork.";
  struct Case {
    const char* name;
    DWORD speed;
    DWORD volume;
  };
  const Case cases[] = {{"as set", 10, 10}, {"fastest", 20, 10}, {"slowest", 0, 10}, {"silent", 10, 0},
                        {"out of range counts as the bound", 99, 10}};
  std::map<std::string, orlavoce_test::Utterance> heard;
  for (const Case& c : cases) {
    SetModeValue(u"Speed", c.speed);
    SetModeValue(u"Volume", c.volume);
    heard[c.name] = SpokenWhole(Speak(text));
  }
  SetModeValue(u"Speed", 10);
  SetModeValue(u"Volume", 10);
  const double normal = static_cast<double>(heard["as set"].samples.size());
  ASSERT_GT(normal, 0);
  EXPECT_LT(static_cast<double>(heard["fastest"].samples.size()), normal * 0.6);
  EXPECT_GT(static_cast<double>(heard["slowest"].samples.size()), normal * 1.5);
  EXPECT_NEAR(static_cast<double>(heard["out of range counts as the bound"].samples.size()),
              static_cast<double>(heard["fastest"].samples.size()), normal * 0.05);
  EXPECT_GT(Loudest(heard["as set"].samples), 1000);
  EXPECT_LT(Loudest(heard["silent"].samples), 100);
}

// A message of the speech server says its text with its own values, and an
// important one cuts the long description being said and goes before what
// waits, whole.
TEST_F(OrlavoceTest, SpeechServerMessagesKeepTheirValuesAndRank) {
  ASSERT_EQ(reader().WaitForOLVStart(), 1);
  MSGQUEUEOPTIONS options{};
  options.dwSize = sizeof options;
  options.dwFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;
  options.cbMaxMessage = sizeof(orlavoce::SpeechServerMessage);
  options.bReadAccess = FALSE;
  HANDLE queue = CreateMsgQueue(orlavoce::kSpeechServerQueueName, &options);
  ASSERT_NE(queue, nullptr);
  auto send = [&](const std::u16string& text, std::uint32_t speed, std::uint32_t rank) {
    orlavoce::SpeechServerMessage message{};
    message.command = orlavoce::kSpeechCommandSpeak;
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(text.size(), 1023)),
              message.text);
    message.speed = speed;
    message.pitch = 10;
    message.volume = 10;
    message.rank = rank;
    const std::uint64_t before = orlavoce_test::LastSequenceOf(TranscriptPath(), "speak");
    EXPECT_TRUE(WriteMsgQueue(queue, &message, sizeof message, 5000, 0));
    EXPECT_TRUE(WaitUntil([&] { return orlavoce_test::LastSequenceOf(TranscriptPath(), "speak") > before; }));
    return orlavoce_test::LastSequenceOf(TranscriptPath(), "speak");
  };
  const std::u16string turn = u"Turn left now.";
  const std::uint64_t normal = send(turn, 10, 0);
  const std::uint64_t fast = send(turn, 20, 0);
  const auto normal_samples = SpokenWhole(normal).samples.size();
  EXPECT_LT(static_cast<double>(SpokenWhole(fast).samples.size()), static_cast<double>(normal_samples) * 0.6);

  const std::uint64_t description = send(Repeat(kLongText + u" ", 1000), 10, 0);
  ASSERT_TRUE(WaitUntil([&] { return ReadSamples(SamplesPath()).utterances.count(description) > 0; }));
  const std::uint64_t waiting = send(u"Said after the turn.", 10, 0);
  const std::uint64_t urgent = send(turn, 10, 1);
  EXPECT_EQ(SpokenWhole(description).end, -2) << "the important message did not cut the description";
  EXPECT_EQ(SpokenWhole(urgent).end, -1);
  EXPECT_EQ(SpokenWhole(waiting).end, -1);
  // The important one before what waited.
  const auto order = ReadSamples(SamplesPath()).order;
  const auto urgent_at = std::find(order.begin(), order.end(), urgent);
  const auto waiting_at = std::find(order.begin(), order.end(), waiting);
  EXPECT_LT(urgent_at, waiting_at);
  EXPECT_NE(waiting_at, order.end());
  CloseMsgQueue(queue);
}

}  // namespace
