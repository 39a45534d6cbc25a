// Tests of the terminal front end: the key decoder on a table of byte
// sequences (each also fed in two pieces at every split point, and after
// garbage) and on bytes that a slow link holds apart, the press times a
// short and a long press get, typed text reaching an edit in order however
// it is read and handled, the renderer on hand-made snapshots (checked
// against the C library's idea of column widths on awkward texts), and the
// front end's thread on pipes: keys in, drawings out, quitting, and a Stop on
// the thread its snapshots are sent to.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cwchar>
#include <future>
#include <locale.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/ui/screen.h"
#include "platform/ui/terminal.h"
#include "platform/ui/window.h"
#include "tests/platform/ui/ui_test_window.h"

namespace platform::ui {
// Readable failures.
void PrintTo(const TerminalKey& key, std::ostream* out) {
  *out << "{vk " << key.vk << (key.longPress ? " long" : "") << (key.quit ? " quit" : "") << " char "
       << static_cast<std::uint32_t>(key.character) << "}";
}
void PrintTo(const KeyEvent& event, std::ostream* out) {
  *out << "{vk " << event.vk << (event.down ? " down " : " up ") << event.timeMs << "}";
}
}  // namespace platform::ui

namespace {

using platform::ui::ControlKind;
using platform::ui::KeyEvent;
using platform::ui::KeyPressTimes;
using platform::ui::RenderScreen;
using platform::ui::ScreenControl;
using platform::ui::ScreenSnapshot;
using platform::ui::TerminalKey;
using platform::ui::TerminalKeyDecoder;
using uitest::Handler;
using uitest::MakeWindow;

TerminalKey Short(UINT vk) { return {vk, false, false}; }
TerminalKey Long(UINT vk) { return {vk, true, false}; }
TerminalKey Char(char32_t c) { return {0, false, false, c}; }
const TerminalKey kQuit{0, false, true};

// Bytes that come together (one time), then perhaps the terminal's quiet.
std::vector<TerminalKey> Decode(std::string_view bytes, bool flush) {
  TerminalKeyDecoder decoder;
  std::vector<TerminalKey> keys;
  decoder.Feed(bytes, 0, keys);
  if (flush) decoder.Flush(keys);
  return keys;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  bool flush;  // the terminal falls quiet after the bytes
  std::vector<TerminalKey> keys;
};

const std::vector<DecodeCase>& DecodeCases() {
  static const std::vector<DecodeCase> cases = {
      {"keypad", "0159*#", false,
       {Short('0'), Short('1'), Short('5'), Short('9'), Short(VK_TSTAR), Short(VK_TPOUND)}},
      {"enter, back, space, letters", "\r\n\x7f\x08 aZ", false,
       {Short(VK_RETURN), Short(VK_RETURN), Short(VK_BACK), Short(VK_BACK), Short(VK_SPACE), Short('A'),
        Char('Z')}},
      {"characters no key makes", ".,-!~", false, {Char('.'), Char(','), Char('-'), Char('!'), Char('~')}},
      {"UTF-8 characters", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", false, {Char(0xE9), Char(0x20AC), Char(0x1F600)}},
      {"malformed UTF-8", "\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xc2\x85\xf4\x90\x80\x80\xe2\x82" "5\xbf", false,
       {Short('5')}},
      {"UTF-8 cut by the quiet", "\xe2\x82", true, {}},
      {"plain soft keys", "[]", false, {Short(VK_TSOFT1), Short(VK_TSOFT2)}},
      {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", false,
       {Short(VK_UP), Short(VK_DOWN), Short(VK_RIGHT), Short(VK_LEFT)}},
      {"SS3 arrows and keypad Enter", "\x1bOA\x1bOD\x1bOM", false,
       {Short(VK_UP), Short(VK_LEFT), Short(VK_RETURN)}},
      {"xterm modifiers: Alt and Meta are long, Shift and Ctrl are not", "\x1b[1;3A\x1b[1;9B\x1b[1;2C\x1b[1;5D",
       false, {Long(VK_UP), Long(VK_DOWN), Short(VK_RIGHT), Short(VK_LEFT)}},
      {"ESC before a sequence is Alt", "\x1b\x1b[B\x1b\x1bOC", false, {Long(VK_DOWN), Long(VK_RIGHT)}},
      {"F1 and F2 in their forms", "\x1bOP\x1bOQ\x1b[11~\x1b[12~\x1b[[A\x1b[[B\x1b[P", false,
       {Short(VK_TSOFT1), Short(VK_TSOFT2), Short(VK_TSOFT1), Short(VK_TSOFT2), Short(VK_TSOFT1),
        Short(VK_TSOFT2), Short(VK_TSOFT1)}},
      {"F1 and F2 with Alt", "\x1b[1;3P\x1b[12;3~\x1bO3Q\x1b\x1bOP", false,
       {Long(VK_TSOFT1), Long(VK_TSOFT2), Long(VK_TSOFT2), Long(VK_TSOFT1)}},
      {"Alt+key is a long press", "\x1b" "5\x1b*\x1b#\x1b\r\x1b]\x1bz", false,
       {Long('5'), Long(VK_TSTAR), Long(VK_TPOUND), Long(VK_RETURN), Long(VK_TSOFT2), Long('Z')}},
      {"Ctrl+C and Ctrl+D ask to quit", "1\x03\x04", false, {Short('1'), kQuit, kQuit}},
      {"a lone ESC once quiet", "\x1b", true, {Short(VK_ESCAPE)}},
      {"ESC ESC once quiet", "\x1b\x1b", true, {Long(VK_ESCAPE)}},
      {"ESC ESC then a key", "\x1b\x1b" "7", false, {Long(VK_ESCAPE), Short('7')}},
      {"Alt+[ and Alt+O once quiet", "\x1b[", true, {Long(VK_TSOFT1)}},
      {"Alt+O once quiet", "\x1bO", true, {Long('O')}},
      {"an unfinished sequence is dropped once quiet", "\x1b[1;3", true, {}},
      {"nothing waits without a quiet period", "\x1b", false, {}},
      {"unknown sequences", "\x1b[?25h\x1b[99~\x1b[Z\x1b[1;2;3;4;5A\x1bOz\x1b[>1A" "4", false, {Short('4')}},
      {"a sequence longer than any key's", "\x1b[" + std::string(200, '1') + "A" "2", false, {Short('2')}},
      {"a control byte ends a sequence and counts", "\x1b[1\r\x1b[12\x1b[B\x1bO\x03", false,
       {Short(VK_RETURN), Short(VK_DOWN), kQuit}},
      {"bytes beyond ASCII in a sequence", "\x1b[\xc3\xa9" "a\x1bO\x9b" "b", false, {Short('A'), Short('B')}},
      {"ESC with a byte that is no key", "\x1b\x01\x1b~" "6", false, {Short('6')}},
  };
  return cases;
}

TEST(TerminalKeys, DecodeInOneReadAndInTwoPiecesAtEverySplit) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes, c.flush), c.keys);
    for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
      TerminalKeyDecoder decoder;
      std::vector<TerminalKey> keys;
      decoder.Feed(std::string_view(c.bytes).substr(0, split), 0, keys);
      decoder.Feed(std::string_view(c.bytes).substr(split), 0, keys);
      if (c.flush) decoder.Flush(keys);
      EXPECT_EQ(keys, c.keys) << "split at " << split;
    }
    // Byte by byte, as a slow terminal sends them.
    TerminalKeyDecoder decoder;
    std::vector<TerminalKey> keys;
    for (char byte : c.bytes) decoder.Feed(std::string_view(&byte, 1), 0, keys);
    if (c.flush) decoder.Flush(keys);
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(TerminalKeys, GarbageGivesOnlyKnownKeysAndTheDecoderRecovers) {
  const std::vector<UINT> known = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', VK_TSTAR, VK_TPOUND,
                                   VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_RETURN, VK_ESCAPE, VK_BACK, VK_SPACE,
                                   VK_TAB, VK_TSOFT1, VK_TSOFT2};
  std::mt19937 random(20260302);  // fixed, so a failure replays
  // Bytes drawn mostly from the ones sequences are made of.
  const std::string alphabet = "\x1b\x1b\x1b[[O;0123456789~ABCDPQM\x03\r\x7f\x80\xff?a";
  TerminalKeyDecoder decoder;
  std::vector<TerminalKey> keys;
  DWORD now = 0xFFFF0000u;  // through the wrap of the count
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int length = static_cast<int>(random() % 64);
    for (int i = 0; i < length; ++i) bytes.push_back(alphabet[random() % alphabet.size()]);
    decoder.Feed(bytes, now, keys);
    now += static_cast<DWORD>(random() % 400);  // reads together, late, and past the quiet
    decoder.Expire(now, keys);
    if (random() % 8 == 0) decoder.Flush(keys);
  }
  ASSERT_FALSE(keys.empty());
  for (const TerminalKey& key : keys) {
    if (key.quit) continue;
    if (key.character != 0) {
      EXPECT_TRUE((key.character >= 0x21 && key.character < 0x7F) || key.character >= 0xA0)
          << static_cast<std::uint32_t>(key.character);
      continue;
    }
    const bool letter = key.vk >= 'A' && key.vk <= 'Z';
    EXPECT_TRUE(letter || std::find(known.begin(), known.end(), key.vk) != known.end()) << key.vk;
  }
  keys.clear();
  decoder.Flush(keys);
  keys.clear();
  decoder.Feed("8\x1b[B", now, keys);
  EXPECT_EQ(keys, (std::vector<TerminalKey>{Short('8'), Short(VK_DOWN)}));
  EXPECT_FALSE(decoder.Pending());
}

// Bytes read at their own times, over a slow link: one piece of a run per
// read, each with its time; then the decoder is asked at `quietAt` whether
// the terminal has been quiet long enough to take what waits.
struct TimedCase {
  const char* name;
  std::vector<std::pair<DWORD, std::string>> reads;
  DWORD quietAt;  // 0: not asked
  std::vector<TerminalKey> keys;
};

TEST(TerminalKeys, SequencesCutBySlowLinksStayOneKeyAndALoneEscapeIsTheBackKey) {
  // A link may hold a key's bytes up to 300 ms apart; a terminal sends
  // Alt+key (ESC and the key) in one write.
  constexpr DWORD gap = 300;
  const std::vector<TimedCase> cases = {
      {"an arrow cut after ESC", {{1000, "\x1b"}, {1000 + gap, "[A"}}, 0, {Short(VK_UP)}},
      {"an arrow byte by byte", {{1000, "\x1b"}, {1000 + gap, "["}, {1000 + 2 * gap, "B"}}, 0, {Short(VK_DOWN)}},
      {"the keypad's Enter cut after ESC O", {{1000, "\x1bO"}, {1000 + gap, "M"}}, 0, {Short(VK_RETURN)}},
      {"Alt+arrow cut between its ESCs", {{1000, "\x1b\x1b"}, {1000 + gap, "[C"}}, 0, {Long(VK_RIGHT)}},
      {"F2 cut in its parameters", {{1000, "\x1b[1"}, {1000 + gap, "2"}, {1000 + 2 * gap, "~"}}, 0,
       {Short(VK_TSOFT2)}},
      {"a UTF-8 character cut", {{1000, "\xc3"}, {1000 + gap, "\xb6"}}, 0, {Char(0xF6)}},
      {"still waiting at the longest gap", {{1000, "\x1b"}}, 1000 + gap, {}},
      {"a lone ESC once quiet longer", {{1000, "\x1b"}}, 1001 + gap, {Short(VK_ESCAPE)}},
      {"a lone ESC, then an arrow", {{1000, "\x1b"}, {1001 + gap, "\x1b[A"}}, 0, {Short(VK_ESCAPE), Short(VK_UP)}},
      {"an unfinished sequence dropped once quiet", {{1000, "\x1b[1;"}}, 1001 + gap, {}},
      {"Alt+key sent at once", {{1000, "\x1b"}, {1010, "5"}}, 0, {Long('5')}},
      {"ESC, then a digit later: Back at once, then the digit", {{1000, "\x1b"}, {1100, "5"}}, 0,
       {Short(VK_ESCAPE), Short('5')}},
      {"ESC, then a capital later", {{1000, "\x1b"}, {1100, "Z"}}, 0, {Short(VK_ESCAPE), Char('Z')}},
      {"ESC twice, apart: two Back keys", {{1000, "\x1b"}, {1100, "\x1b"}}, 1101 + gap,
       {Short(VK_ESCAPE), Short(VK_ESCAPE)}},
      {"ESC, then [ later and quiet: Back and the soft key", {{1000, "\x1b"}, {1100, "["}}, 1101 + gap,
       {Short(VK_ESCAPE), Short(VK_TSOFT1)}},
      {"ESC, then O later and quiet: Back and the capital", {{1000, "\x1b"}, {1100, "O"}}, 1101 + gap,
       {Short(VK_ESCAPE), Char('O')}},
      {"ESC [ sent at once and quiet: Alt+[", {{1000, "\x1b["}}, 1001 + gap, {Long(VK_TSOFT1)}},
      {"times across the wrap of the count", {{0xFFFFFFF0u, "\x1b"}, {0xFFFFFFF0u + gap, "[D"}}, 0,
       {Short(VK_LEFT)}},
  };
  for (const TimedCase& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalKeyDecoder decoder;
    std::vector<TerminalKey> keys;
    for (const auto& [at, bytes] : c.reads) {
      // The reader asks before each read whether the quiet has ended.
      decoder.Expire(at, keys);
      decoder.Feed(bytes, at, keys);
    }
    if (c.quietAt != 0) decoder.Expire(c.quietAt, keys);
    EXPECT_EQ(keys, c.keys);
  }
}

// The program's key mapper: up to 499 ms is short, 501 to 2999 ms long.
bool MapperShort(DWORD length) { return length < 500; }
bool MapperLong(DWORD length) { return length > 500 && length < 3000; }

TEST(TerminalKeys, PressesGetShortAndLongLengthsWithoutRepeatsAndNeverGoBack) {
  KeyPressTimes times;
  const std::vector<KeyEvent> shortPress = times.Press('5', false, 10'000);
  ASSERT_EQ(shortPress.size(), 2u);
  EXPECT_EQ(shortPress[0], (KeyEvent{'5', true, 10'000}));
  EXPECT_EQ(shortPress[1].down, false);
  EXPECT_TRUE(MapperShort(shortPress[1].timeMs - shortPress[0].timeMs));

  // Asked for while the short press still "lasts": starts after it.
  // Only its key-down and key-up: all of a press is injected at once, and
  // a repeat in between would act before the press's length is known.
  const std::vector<KeyEvent> longPress = times.Press(VK_UP, true, 10'050);
  ASSERT_EQ(longPress.size(), 2u);
  const DWORD start = longPress.front().timeMs;
  EXPECT_GT(start, shortPress[1].timeMs);
  EXPECT_TRUE(longPress.front().down);
  EXPECT_FALSE(longPress.back().down);
  EXPECT_TRUE(MapperLong(longPress.back().timeMs - start));

  // Later than the last end: at once.
  EXPECT_EQ(times.Press('1', false, 20'000).front().timeMs, 20'000u);

  // Across the wrap of the tick count.
  KeyPressTimes wrapping;
  const std::vector<KeyEvent> before = wrapping.Press('2', true, 0xFFFFFF00u);
  const std::vector<KeyEvent> after = wrapping.Press('3', false, 0xFFFFFF10u);
  EXPECT_EQ(after.front().timeMs, before.back().timeMs + platform::ui::kKeyGapMs);
  EXPECT_TRUE(MapperLong(before.back().timeMs - before.front().timeMs));
}

// ---- typing -------------------------------------------------------------------------------

// The key messages and characters an edit control is sent, in order.
struct TypedMessages {
  static inline WNDPROC previous = nullptr;
  static inline std::vector<std::pair<UINT, WPARAM>>* log = nullptr;
  static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (log != nullptr && (message == WM_KEYDOWN || message == WM_CHAR || message == WM_KEYUP)) {
      log->emplace_back(message, wParam);
    }
    return CallWindowProcW(previous, hwnd, message, wParam, lParam);
  }
};

// Handles what the calling thread's queue holds, as a message loop does.
void PumpTyped() {
  MSG message;
  for (int i = 0; i < 10'000 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE); ++i) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

// Text typed on a terminal reaches an edit in the order typed however the
// bytes come: small letters, space, digits, "*", "#" and Backspace are keys
// (their characters made as each key-down is handled), capitals and letters
// beyond ASCII typed characters.
TEST(TerminalTyping, TypedTextKeepsItsOrderInOneReadInSplitReadsAndBehindABusyThread) {
  using Message = std::pair<UINT, WPARAM>;
  struct Case {
    const char* bytes;
    std::u16string text;      // the edit's text at the end
    std::u16string typed;     // its WM_CHARs, in order
    std::vector<Message> messages;  // all its key messages, when given
  };
  const std::vector<Case> cases = {
      {"Main Street", u"Main Street", u"Main Street", {}},
      {"Gr\xc3\xb6\xc3\x9f" "e Stra\xc3\x9f" "e 12", u"Gr\u00f6\u00dfe Stra\u00dfe 12",
       u"Gr\u00f6\u00dfe Stra\u00dfe 12", {}},
      {"x\xe2\x82\xacZ\xf0\x9f\x98\x80y", u"x\u20acZ\U0001F600y", u"x\u20acZ\U0001F600y", {}},
      {"abX\x7f" "c", u"abc", u"abX\bc", {}},
      {"12*#", u"12*#", u"12*#", {}},
      {"7\x1b" "8", u"78", u"78", {}},  // a long press types once
      {"Ma1\xc3\xa9", u"Ma1\u00e9", u"Ma1\u00e9",
       {{WM_CHAR, 'M'}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}, {WM_KEYDOWN, '1'}, {WM_CHAR, '1'},
        {WM_KEYUP, '1'}, {WM_CHAR, 0xE9}}},
  };
  enum class Delivery { kOneRead, kSplitReads, kBusyThread };
  HWND parent = CreateWindowExW(0, u"STATIC", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  for (const Case& c : cases) {
    for (Delivery delivery : {Delivery::kOneRead, Delivery::kSplitReads, Delivery::kBusyThread}) {
      const char* const deliveries[] = {"in one read", "in split reads", "behind a busy thread"};
      SCOPED_TRACE(std::string(c.bytes) + " " + deliveries[static_cast<int>(delivery)]);
      HWND edit = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                                  reinterpret_cast<HMENU>(std::uintptr_t{1}), nullptr, nullptr);
      ASSERT_NE(edit, nullptr);
      std::vector<Message> log;
      TypedMessages::log = &log;
      TypedMessages::previous = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TypedMessages::Proc)));

      TerminalKeyDecoder decoder;
      KeyPressTimes times;
      std::vector<TerminalKey> keys;
      const std::string_view bytes(c.bytes);
      DWORD now = 50'000;
      if (delivery == Delivery::kOneRead) {
        // A paste: every byte in one read, every key injected before the
        // program's thread looks at its queue.
        decoder.Feed(bytes, now, keys);
        for (const TerminalKey& key : keys) EXPECT_TRUE(platform::ui::InjectTerminalKey(edit, key, times, now));
        PumpTyped();
      } else {
        // Byte by byte, 20 ms apart; the thread handles each read at once,
        // or only after the last one when it is busy.
        for (char byte : bytes) {
          keys.clear();
          now += 20;
          decoder.Feed(std::string_view(&byte, 1), now, keys);
          for (const TerminalKey& key : keys) EXPECT_TRUE(platform::ui::InjectTerminalKey(edit, key, times, now));
          if (delivery == Delivery::kSplitReads) PumpTyped();
        }
        PumpTyped();
      }
      EXPECT_FALSE(decoder.Pending());

      char16_t text[64] = {};
      GetWindowTextW(edit, text, 64);
      EXPECT_EQ(std::u16string(text), c.text);
      std::u16string typed;
      for (const Message& message : log) {
        if (message.first == WM_CHAR) typed.push_back(static_cast<char16_t>(message.second));
      }
      EXPECT_EQ(typed, c.typed);
      if (!c.messages.empty()) {
        EXPECT_EQ(log, c.messages);
      }
      TypedMessages::log = nullptr;
      DestroyWindow(edit);
    }
  }
  DestroyWindow(parent);
}

// ---- rendering ----------------------------------------------------------------------------

ScreenControl Control(ControlKind kind, std::u16string text, bool focused = false) {
  ScreenControl control;
  control.kind = kind;
  control.text = std::move(text);
  control.focused = focused;
  return control;
}

ScreenSnapshot SettingsDialog() {
  ScreenSnapshot screen;
  screen.dialog = reinterpret_cast<HWND>(std::uintptr_t{0x40});
  screen.title = u"Settings";
  screen.controls.push_back(Control(ControlKind::kStatic, u"Mode"));
  ScreenControl list = Control(ControlKind::kListView, u"", true);
  list.rows = {u"Walk", u"Drive", u"Bike"};
  list.selectedRow = 1;
  screen.controls.push_back(list);
  ScreenControl check = Control(ControlKind::kCheckBox, u"Speak");
  check.checked = true;
  screen.controls.push_back(check);
  screen.controls.push_back(Control(ControlKind::kEdit, u"hello"));
  ScreenControl spin = Control(ControlKind::kSpinList, u"");
  spin.rows = {u"Low", u"High"};
  spin.selectedRow = 1;
  screen.controls.push_back(spin);
  screen.controls.push_back(Control(ControlKind::kButton, u"OK"));
  screen.leftSoftKey = u"Done";
  screen.rightSoftKey = u"Menu";
  return screen;
}

TEST(TerminalRender, DialogWithFocusSelectionCheckEditSpinAndSoftKeys) {
  const std::vector<std::string> expected = {
      "Settings", "  Mode", "    Walk", "> * Drive", "    Bike", "  [x] Speak", "  |hello|", "  < High >",
      "  <OK>", "", "", "Done                      Menu",
  };
  EXPECT_EQ(RenderScreen(SettingsDialog(), 30, 12), expected);

  // The focus moves to the check box: the list keeps its selection mark only.
  ScreenSnapshot moved = SettingsDialog();
  moved.controls[1].focused = false;
  moved.controls[2].focused = true;
  moved.controls[2].checked = false;
  const auto lines = RenderScreen(moved, 30, 12);
  EXPECT_EQ(lines[3], "  * Drive");
  EXPECT_EQ(lines[5], "> [ ] Speak");

  // What cannot be used now is in parentheses.
  moved.controls[5].enabled = false;
  EXPECT_EQ(RenderScreen(moved, 30, 12)[8], "  (<OK>)");
  moved.menuItems = {u"Open", u"Delete"};
  moved.menuGrayed = {false, true};
  moved.menuSelected = 1;
  const auto grayed = RenderScreen(moved, 30, 12);
  EXPECT_EQ(grayed[8], "  (<OK>) | Open     |");
  EXPECT_EQ(grayed[9], "         |>(Delete) |");
}

TEST(TerminalRender, MenuAndMessageBoxAreDrawnOverTheDialog) {
  ScreenSnapshot menu = SettingsDialog();
  menu.menuItems = {u"Open", u"", u"Delete"};
  menu.menuSelected = 2;
  const std::vector<std::string> withMenu = {
      "Settings", "  Mode", "    Walk", "> * Drive", "    Bike", "  [x] Speak", "  |hello| +--------+",
      "  < High >| Open   |", "  <OK>    |--------|", "          |>Delete |", "          +--------+",
      "Done                      Menu",
  };
  EXPECT_EQ(RenderScreen(menu, 30, 12), withMenu);

  ScreenSnapshot box;
  box.title = u"Saved";
  box.messageBoxText = u"The route was saved.\n\nIt has seven waypoints along the river.";
  box.leftSoftKey = u"OK";
  const std::vector<std::string> withBox = {
      "Saved", "", "+------------------+", "| The route was    |", "| saved.           |",
      "|                  |", "| It has seven     |", "| waypoints along  |", "| the river.       |",
      "+------------------+", "", "OK",
  };
  EXPECT_EQ(RenderScreen(box, 20, 12), withBox);
}

// A heading as the title strip paints it: black text over (255, 50, 50).
ScreenSnapshot WithHeading(std::u16string text, std::uint32_t textColour = 0x000000,
                           std::uint32_t background = 0x3232FF) {
  ScreenSnapshot screen;
  screen.title = u"Main";
  ScreenControl heading = Control(ControlKind::kHeading, std::move(text));
  heading.textColour = textColour;
  heading.backgroundColour = background;
  screen.controls.push_back(heading);
  screen.controls.push_back(Control(ControlKind::kStatic, u"Row"));
  return screen;
}

TEST(TerminalRender, AHeadingIsAtTheRightOfItsLineInItsColoursAtEachDepth) {
  using platform::ui::ColourDepth;
  struct Case {
    ColourDepth depth;
    std::uint32_t text;
    std::uint32_t background;
    std::string line;
  };
  // (255, 50, 50): red of the 8; cube levels 5, 1, 1 (50 is nearer 95 than
  // 0) = 16 + 180 + 6 + 1. (100, 160, 200) under white: cyan under white;
  // levels 1, 3, 4 = 16 + 36 + 18 + 4, white 231.
  const Case cases[] = {
      {ColourDepth::kNone, 0x000000, 0x3232FF, "       Where"},
      {ColourDepth::k8, 0x000000, 0x3232FF, "\x1b[30;41m       Where\x1b[0m"},
      {ColourDepth::k256, 0x000000, 0x3232FF, "\x1b[38;5;16;48;5;203m       Where\x1b[0m"},
      {ColourDepth::k24Bit, 0x000000, 0x3232FF, "\x1b[38;2;0;0;0;48;2;255;50;50m       Where\x1b[0m"},
      {ColourDepth::k8, 0xFFFFFF, 0xC8A064, "\x1b[37;46m       Where\x1b[0m"},
      {ColourDepth::k256, 0xFFFFFF, 0xC8A064, "\x1b[38;5;231;48;5;74m       Where\x1b[0m"},
      {ColourDepth::k24Bit, 0xFFFFFF, 0xC8A064, "\x1b[38;2;255;255;255;48;2;100;160;200m       Where\x1b[0m"},
      // No colour under the text: only its own.
      {ColourDepth::k8, 0x000000, platform::ui::kNoColour, "\x1b[30m       Where\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto lines = RenderScreen(WithHeading(u"Where", c.text, c.background), 12, 4, c.depth);
    EXPECT_EQ(lines, (std::vector<std::string>{"Main", c.line, "  Row", ""}));
  }
  EXPECT_EQ(RenderScreen(WithHeading(u"Where"), 12, 4), RenderScreen(WithHeading(u"Where"), 12, 4, ColourDepth::kNone));

  // A menu's frame over the heading's line takes the colours of the cells it
  // covers; the heading's text is cut at the right when it is too wide.
  ScreenSnapshot menu = WithHeading(u"Status line");
  menu.menuItems = {u"Open"};
  menu.menuSelected = 0;
  EXPECT_EQ(RenderScreen(menu, 20, 5, ColourDepth::k8)[1],
            "\x1b[30;41m      \x1b[0m+------+\x1b[30;41ms line\x1b[0m");
  EXPECT_EQ(RenderScreen(WithHeading(u"Status line"), 6, 4)[1], "Status");

  // A control character stays "?": the only escapes are the colours'.
  EXPECT_EQ(RenderScreen(WithHeading(u"A\x1b[2Jb"), 12, 4, ColourDepth::k8)[1],
            "\x1b[30;41m      A?[2Jb\x1b[0m");
}

TEST(TerminalRender, TheColourDepthComesFromTheOutputAndTheEnvironment) {
  using platform::ui::ColourDepth;
  struct Case {
    bool terminal;
    const char* noColor;
    const char* term;
    const char* colorTerm;
    ColourDepth depth;
  };
  const Case cases[] = {
      {true, nullptr, "xterm", nullptr, ColourDepth::k8},
      {false, nullptr, "xterm-256color", "truecolor", ColourDepth::kNone},
      {true, "1", "xterm-256color", "truecolor", ColourDepth::kNone},
      {true, "", "xterm", nullptr, ColourDepth::k8},
      {true, nullptr, "", "truecolor", ColourDepth::kNone},
      {true, nullptr, nullptr, "truecolor", ColourDepth::kNone},
      {true, nullptr, "dumb", "24bit", ColourDepth::kNone},
      {true, nullptr, "xterm", "24bit", ColourDepth::k24Bit},
      {true, nullptr, "screen-256color", nullptr, ColourDepth::k256},
      {true, nullptr, "xterm-256color", "yes", ColourDepth::k256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term != nullptr ? c.term : "(unset)") + " " +
                 (c.colorTerm != nullptr ? c.colorTerm : "-"));
    EXPECT_EQ(platform::ui::ChooseColourDepth(c.terminal, c.noColor, c.term, c.colorTerm), c.depth);
  }
}

TEST(TerminalRender, ScrollsToTheFocusAndCutsAtCharacterBoundaries) {
  ScreenSnapshot screen;
  screen.title = u"abcd\U0001F600";  // an emoji takes two columns
  ScreenControl list = Control(ControlKind::kListView, u"", true);
  for (int i = 0; i < 40; ++i) list.rows.push_back(u"Row " + platform::Utf8ToUtf16(std::to_string(i)));
  list.selectedRow = 33;
  screen.controls.push_back(list);
  const auto lines = RenderScreen(screen, 5, 8);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "abcd");
  EXPECT_EQ(lines[6], "> * R");  // the selection, at the bottom of the rows shown
  EXPECT_EQ(RenderScreen(screen, 6, 8)[0], "abcd\xF0\x9F\x98\x80");

  // A combining accent stays with its letter; a control character cannot
  // reach the terminal.
  screen.title = u"e\u0301e\u0301e\u0301";
  EXPECT_EQ(RenderScreen(screen, 2, 3)[0], "e\xCC\x81" "e\xCC\x81");
  screen.title = u"\x1b[2J\x9b" u"1m";
  EXPECT_EQ(RenderScreen(screen, 20, 3)[0], "?[2J?1m");

  // Crowded soft keys share the line.
  screen.leftSoftKey = u"Select";
  screen.rightSoftKey = u"Options";
  EXPECT_EQ(RenderScreen(screen, 10, 3)[2], "Selec Opti");
}

TEST(TerminalRender, EmptySnapshotAndNoRoom) {
  EXPECT_EQ(RenderScreen(ScreenSnapshot{}, 10, 3), (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(RenderScreen(SettingsDialog(), 0, 10).empty());
  EXPECT_TRUE(RenderScreen(SettingsDialog(), 10, 0).empty());
  EXPECT_TRUE(RenderScreen(SettingsDialog(), -5, -5).empty());
  EXPECT_EQ(RenderScreen(SettingsDialog(), 4, 1), (std::vector<std::string>{"Sett"}));
}

// Every size from one column up: exactly `height` lines, valid UTF-8 without
// control characters, none wider than the terminal by the C library's count.
TEST(TerminalRender, AwkwardTextsFitEverySize) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) GTEST_SKIP() << "no C.UTF-8 locale to count columns with";
  const locale_t previous = uselocale(utf8);
  ScreenSnapshot screen = SettingsDialog();
  screen.title = u"\u65E5\u672C\u8A9E\u306E\u30BF\u30A4\u30C8\u30EB";
  screen.controls[0].text = u"caf\u00E9 \U0001F600\U0001F600 e\u0301 \xD800 end";
  screen.controls[1].rows = {u"\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587", u"a\tb\nc", u"\U0001F600x"};
  screen.messageBoxText = u"\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587 wide text";
  screen.menuItems = {u"\U0001F600\U0001F600", u"\u00E9t\u00E9", u"\u4E2D"};
  screen.menuSelected = 1;
  for (int width = 1; width <= 36; ++width) {
    for (int height = 1; height <= 12; ++height) {
      const auto lines = RenderScreen(screen, width, height);
      ASSERT_EQ(lines.size(), static_cast<std::size_t>(height));
      for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16(line)), line);
        for (unsigned char byte : line) EXPECT_GE(byte, 0x20);
        std::wstring wide(line.size() + 1, L'\0');
        const std::size_t count = std::mbstowcs(wide.data(), line.c_str(), wide.size());
        ASSERT_NE(count, static_cast<std::size_t>(-1));
        const int columns = wcswidth(wide.c_str(), count);
        EXPECT_GE(columns, 0);
        EXPECT_LE(columns, width) << width << "x" << height;
      }
    }
  }
  uselocale(previous);
  freelocale(utf8);
}

// ---- the front end on pipes ------------------------------------------------------------------

// Only a hung test reaches this.
constexpr auto kHung = std::chrono::seconds(20);

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    CloseWrite();
    if (read >= 0) close(read);
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

void Send(const Pipe& pipe, std::string_view bytes) {
  ASSERT_EQ(::write(pipe.write, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Reads what the front end drew until it holds `text`; what was read before it stays in `seen`.
bool AwaitDrawn(const Pipe& pipe, std::string& seen, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kHung;
  while (seen.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd in{pipe.read, POLLIN, 0};
    if (poll(&in, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(pipe.read, buffer, sizeof buffer);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Key messages a window took, with their times.
struct KeyLog {
  std::mutex lock;
  std::vector<KeyEvent> events;
  std::vector<bool> repeats;

  Handler MakeHandler() {
    return [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message == WM_KEYDOWN || message == WM_KEYUP) {
        std::lock_guard<std::mutex> hold(lock);
        events.push_back({static_cast<UINT>(wParam), message == WM_KEYDOWN, static_cast<DWORD>(GetMessageTime())});
        repeats.push_back(message == WM_KEYDOWN && ((lParam >> 30) & 1) != 0);
      }
      return DefWindowProcW(hwnd, message, wParam, lParam);
    };
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return events.size();
  }
  bool Await(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kHung;
    while (Count() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};

class TerminalFrontEndTest : public ::testing::Test {
 protected:
  static constexpr SYSTEMTIME kStart{2026, 3, 0, 2, 8, 0, 0, 0};
  void SetUp() override { platform::SetClock(&clock_); }
  void TearDown() override { platform::SetClock(nullptr); }
  platform::VirtualClock clock_{kStart};
};

TEST_F(TerminalFrontEndTest, KeysBecomePressesOfTheFocusedWindowAndDrawingsFollow) {
  KeyLog log;
  Handler handler = log.MakeHandler();
  HWND window = nullptr;
  uitest::UiThread ui([&] {
    window = MakeWindow(&handler);
    SetFocus(window);
  });
  ASSERT_NE(window, nullptr);

  std::mutex titleLock;
  std::u16string title = u"First";
  Pipe input;
  Pipe output;
  std::promise<void> quit;
  platform::ui::TerminalOptions options;
  options.input = input.read;
  options.output = output.write;
  options.width = 20;
  options.height = 4;
  options.listen = false;
  options.snapshot = [&] {
    ScreenSnapshot screen;
    std::lock_guard<std::mutex> hold(titleLock);
    screen.title = title;
    screen.leftSoftKey = u"Back";
    return screen;
  };
  options.onQuit = [&] { quit.set_value(); };
  platform::ui::TerminalFrontEnd frontEnd;
  ASSERT_TRUE(frontEnd.Start(options));
  // One front end holds the terminal.
  platform::ui::TerminalFrontEnd second;
  EXPECT_FALSE(second.Start(options));

  std::string seen;
  ASSERT_TRUE(AwaitDrawn(output, seen, "First"));
  EXPECT_NE(seen.find("Back"), std::string::npos);

  // Short 5, long 7 (Alt+7), a lone ESC once the terminal is quiet.
  const DWORD now = GetTickCount();
  Send(input, "5\x1b" "7");
  ASSERT_TRUE(log.Await(2 + 2));
  Send(input, "\x1b");
  ASSERT_TRUE(log.Await(2 + 2 + 2));
  {
    std::lock_guard<std::mutex> hold(log.lock);
    const std::vector<KeyEvent> expected = {
        {'5', true, now},        {'5', false, now + 100},         {'7', true, now + 110},
        {'7', false, now + 1110}, {VK_ESCAPE, true, now + 1120}, {VK_ESCAPE, false, now + 1220},
    };
    EXPECT_EQ(log.events, expected);
    EXPECT_EQ(log.repeats, (std::vector<bool>(6, false)));
  }

  {
    std::lock_guard<std::mutex> hold(titleLock);
    title = u"Second";
  }
  frontEnd.Redraw();
  ASSERT_TRUE(AwaitDrawn(output, seen, "Second"));

  Send(input, "\x03");
  ASSERT_EQ(quit.get_future().wait_for(kHung), std::future_status::ready);
  frontEnd.Stop();
  frontEnd.Stop();  // once is enough
  // The terminal is free again.
  options.onQuit = nullptr;
  EXPECT_TRUE(second.Start(options));
  second.Stop();
  ui.Stop();
}

TEST_F(TerminalFrontEndTest, TheEndOfInputAsksToQuit) {
  Pipe input;
  Pipe output;
  std::promise<void> quit;
  platform::ui::TerminalOptions options;
  options.input = input.read;
  options.output = output.write;
  options.listen = false;
  options.snapshot = [] { return ScreenSnapshot{}; };
  options.onQuit = [&] { quit.set_value(); };
  platform::ui::TerminalFrontEnd frontEnd;
  ASSERT_TRUE(frontEnd.Start(options));
  input.CloseWrite();
  EXPECT_EQ(quit.get_future().wait_for(kHung), std::future_status::ready);
}

// The snapshot is sent to the program's UI thread; that thread stops the
// front end without looking at its queue first, and must not wait for ever.
TEST_F(TerminalFrontEndTest, StopOnTheThreadSnapshotsAreSentTo) {
  std::atomic<int> snapshots{0};
  Handler handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_USER) ++snapshots;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window = MakeWindow(&handler);
  ASSERT_NE(window, nullptr);
  Pipe input;
  Pipe output;
  std::promise<void> sending;
  std::atomic<bool> signalled{false};
  platform::ui::TerminalOptions options;
  options.input = input.read;
  options.output = output.write;
  options.listen = false;
  options.snapshot = [&] {
    if (!signalled.exchange(true)) sending.set_value();
    SendMessageW(window, WM_USER, 0, 0);
    return ScreenSnapshot{};
  };
  platform::ui::TerminalFrontEnd frontEnd;
  ASSERT_TRUE(frontEnd.Start(options));
  ASSERT_EQ(sending.get_future().wait_for(kHung), std::future_status::ready);
  frontEnd.Stop();
  EXPECT_GE(snapshots.load(), 1);
  DestroyWindow(window);
}

}  // namespace
