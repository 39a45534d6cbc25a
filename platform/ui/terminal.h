// The terminal front end of the headless window system: it draws what the
// screen shows (screen.h) as lines of text and turns the keys typed on a
// terminal into the phone's key events.
//
// A terminal gives no key-up, so a press has no length of its own. The front
// end gives every key a length: a plain key is a short press, the same key
// with Alt (sent by terminals as ESC before the key) is a long press. Both
// are injected at once with explicit event times (InjectKey's timeMs), so
// whoever measures a press from its message times sees a short or a long
// press, and nothing waits for real.
//
// Keys (the phone's keypad has digits, "*", "#", four arrows, the action key,
// the Back key and two soft keys):
//
//   0..9, *, #         the keypad keys (VK_TSTAR and VK_TPOUND for "*" and "#")
//   arrow keys         the arrows (CSI and SS3 forms, also with modifiers)
//   Enter              the action key
//   Escape             the Back key (a lone ESC: once the terminal is quiet,
//                      or at once when a byte follows late that starts no
//                      sequence)
//   F1, F2 or [, ]     the left and right soft keys (VK_TSOFT1, VK_TSOFT2)
//   Backspace          erases in edit fields
//   letters, space     typed into edit fields: small letters and space as
//                      their keys (a key-down, as on the phone's keypad),
//                      capitals, punctuation and other characters (UTF-8)
//                      as typed characters (WM_CHAR alone)
//   Alt+key            a long press of that key (xterm's modified arrows and
//                      function keys, such as ESC [1;3A, count as Alt too)
//   Ctrl+C, Ctrl+D     ask the program to quit
//
// Everything else, unknown escape sequences and sequences longer than any
// key's, is dropped.
//
// Over a slow link (ssh, a multiplexer) the bytes of one key may come apart:
// a sequence goes on while its bytes come at most kKeyByteGapMs apart, so an
// arrow cut after its ESC is still the arrow and never the Back key. An ESC
// is taken as Alt only for a key sent with it (within kAltKeyGapMs, as a
// terminal sends Alt+key in one write); an ESC followed later by a byte that
// starts no sequence is the Back key at once, the byte a key of its own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace platform::ui {

// Press lengths. The program's key mapper tells presses of up to 499 ms from
// presses of 501 to 2999 ms, so a short press is well below the one limit and a
// long press well between the two. A long press is one key-down and one
// key-up: all its events are injected at once, so repeats in between would
// act (move a focus, type a character again) before its length is known.
inline constexpr DWORD kShortPressMs = 100;
inline constexpr DWORD kLongPressMs = 1000;
// Between the end of one press and the start of the next, at least this much.
inline constexpr DWORD kKeyGapMs = 10;

// The bytes of one key (an escape sequence, a UTF-8 character) may come up
// to this far apart; what is still unfinished after a longer quiet is taken
// as it stands (a lone ESC is the Back key).
inline constexpr DWORD kKeyByteGapMs = 300;
// An ESC and the key after it are Alt+key when they come at most this far
// apart (a terminal sends both in one write).
inline constexpr DWORD kAltKeyGapMs = 50;

// One key from the terminal: a key code and how long it is pressed, a
// character typed that no key of the keypad makes, or the request to quit
// (Ctrl+C, Ctrl+D, the end of input).
struct TerminalKey {
  UINT vk = 0;
  bool longPress = false;
  bool quit = false;
  char32_t character = 0;
  friend bool operator==(const TerminalKey&, const TerminalKey&) = default;
};

// Turns the bytes a terminal in raw mode sends into keys. Bytes may come in
// any pieces: a sequence cut by the end of one read goes on with the next.
// Times are the caller's millisecond counts (they may wrap), given with
// each piece: what only the terminal's silence can tell apart (a lone ESC
// from the start of a sequence, Alt+[ from the start of an arrow) waits
// until Expire finds the terminal quiet for longer than kKeyByteGapMs.
class TerminalKeyDecoder {
 public:
  // Appends the keys completed by `bytes`, read at `timeMs`, to `keys`.
  void Feed(std::string_view bytes, DWORD timeMs, std::vector<TerminalKey>& keys);
  // At `nowMs`: when the last byte came more than kKeyByteGapMs before,
  // what waits is taken as it stands (Flush).
  void Expire(DWORD nowMs, std::vector<TerminalKey>& keys);
  // Takes what waits as it stands: a lone ESC is the Back key, ESC ESC its
  // long press, ESC [ and ESC O the long presses of "[" and "o" (or, when
  // the "[" or "O" came late, the Back key and then that byte); any other
  // unfinished sequence is dropped.
  void Flush(std::vector<TerminalKey>& keys);
  // True while the start of a sequence waits for more bytes or for Expire.
  bool Pending() const { return state_ != State::kGround; }
  // The time from which Expire takes what waits; meaningful while Pending.
  DWORD ExpiresAt() const { return lastByteMs_ + kKeyByteGapMs + 1; }

  // Parameter bytes kept per sequence; a longer sequence is read to its end
  // and dropped (no key sends more than a few).
  static constexpr std::size_t kMaxParameterBytes = 16;

 private:
  enum class State { kGround, kEscape, kEscapeEscape, kCsi, kCsiBracket, kSs3, kUtf8 };

  void Byte(unsigned char byte, DWORD timeMs, std::vector<TerminalKey>& keys);
  void Final(unsigned char byte, std::vector<TerminalKey>& keys);
  void Reset();

  State state_ = State::kGround;
  bool alt_ = false;          // ESC before the sequence: a long press
  bool lateStart_ = false;    // "[" or "O" came late after its ESC
  DWORD escapeMs_ = 0;        // when the ESC that began the sequence came
  DWORD lastByteMs_ = 0;      // when the last byte came
  bool overlong_ = false;     // more parameter bytes than kept: drop the sequence
  std::string parameters_;    // of the sequence being read, at most kMaxParameterBytes
  char32_t character_ = 0;    // a UTF-8 character being read
  int continuations_ = 0;     // its bytes still to come
  char32_t smallest_ = 0;     // the least value its length may encode
};

// The key code of a plain byte (a digit, "*", "#", a letter, Enter, ...), 0
// for a byte that is no key. Letters of either case give their key code.
UINT TerminalByteKey(unsigned char byte);

// One key event as InjectKey takes it.
struct KeyEvent {
  UINT vk = 0;
  bool down = false;
  DWORD timeMs = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Gives each press its events and times: a key-down at its start and a
// key-up kShortPressMs (short) or kLongPressMs (long) later. A press starts
// at `nowMs`, or when the previous press ends later than that (its key-up
// lies ahead), kKeyGapMs after that end, so events never go back in time.
class KeyPressTimes {
 public:
  std::vector<KeyEvent> Press(UINT vk, bool longPress, DWORD nowMs);

 private:
  bool any_ = false;
  DWORD lastEndMs_ = 0;
};

// Injects one key as the front end does, to `target` or when null to the
// focused window: a character as InjectChar, a key as the press
// `times` gives it from `nowMs` (InjectKey). False for a quit request or
// when an event found no window.
bool InjectTerminalKey(HWND target, const TerminalKey& key, KeyPressTimes& times, DWORD nowMs);

// Draws a snapshot as exactly `height` lines (none when the width or height
// is not positive) of at most `width` terminal columns, in UTF-8:
//
//   line 0           the title
//   lines 1..h-2     the controls, one a line, the focused one marked ">":
//                      "  text" static, "> <OK>" button, "> [x] Speak" check
//                      box, "> |text|" edit, "> < item >" spin list, and a
//                      list view's rows "> * row" (">" on the selected row of
//                      a focused list, "*" on the selected row); scrolled so
//                      that the focus stays in sight
//   over them        an open message box's text in a frame, and over that an
//                    open popup menu in a frame, its current item marked ">"
//                    (disabled controls and grayed menu items in parentheses)
//   line h-1         the left soft key at the left, the right one at the right
//
// Texts are cut at a character boundary (wide characters count two
// columns, combining marks none); control characters in them are shown as
// "?", so no text can send the terminal a command.
//
// A heading (a painted strip) is shown as its text at the right of its line,
// as the strip draws it, the rest of the line blank.
std::vector<std::string> RenderScreen(const ScreenSnapshot& screen, int width, int height);

// How many colours a terminal shows: none, the 8 basic ones, 256 (xterm's
// palette) or any (24-bit).
enum class ColourDepth { kNone, k8, k256, k24Bit };

// The same drawing with a heading's line in its colours at `depth`: SGR
// sequences set its background to the colour under its text and its
// foreground to the text's colour (the nearest of the 8 basic colours; the
// nearest of the 6x6x6 cube for 256; the colour itself for 24-bit), and a
// reset ends the line. Cells a message box or menu covers are not coloured.
// No gradients: one colour for the whole line. At kNone the lines are those
// of the form without colours.
std::vector<std::string> RenderScreen(const ScreenSnapshot& screen, int width, int height, ColourDepth depth);

// The depth the front end uses: none when the output is no terminal,
// NO_COLOR is set to anything but an empty text, or TERM is empty, missing
// or "dumb"; 24-bit when COLORTERM is "truecolor" or "24bit"; 256 when TERM
// names a "256color" terminal; else 8. Null texts are unset variables.
ColourDepth ChooseColourDepth(bool outputIsTerminal, const char* noColor, const char* term, const char* colorTerm);

struct TerminalOptions {
  // The terminal: keys are read from `input`, the screen is written to
  // `output`. Raw mode is set on `input` when it is a terminal.
  int input = 0;
  int output = 1;
  // The screen's size when `output` is not a terminal (a terminal's own size
  // is asked before every drawing).
  int width = 80;
  int height = 24;
  // Keys go to this window, or when null to the focused window.
  HWND target = nullptr;
  // What is drawn; SnapshotScreen when empty.
  std::function<ScreenSnapshot()> snapshot;
  // Adds a screen listener (AddScreenListener) while it runs, so that every
  // change of the screen redraws it.
  bool listen = true;
  // Called on the front end's thread when the user asks to quit (Ctrl+C,
  // Ctrl+D) or the input ends. It must not stop or destroy the front end
  // itself; it may post a message to the program's thread that does.
  std::function<void()> onQuit;
};

// The front end: a thread that reads keys from the terminal and injects them
// as key events, and draws the screen after each key, on each change the
// screen listener reports, and on a slow refresh (the screen is written only
// when its picture changed).
//
// One front end holds the terminal at a time. Start picks the colour depth
// from the output and the environment (ChooseColourDepth), sets raw mode and
// installs handlers of SIGINT, SIGTERM, SIGHUP and SIGQUIT that restore the
// terminal before the signal takes its usual course; Stop (and the
// destructor) ends the thread, restores the terminal and the signal handlers
// and takes its screen listener away.
//
// Taking a snapshot sends a message to the program's UI thread, so Stop may be
// called on that thread: while it waits for the front end's thread it handles
// the messages sent to its own.
class TerminalFrontEnd {
 public:
  TerminalFrontEnd();
  ~TerminalFrontEnd();
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  // False when a front end already runs (this one or another), or the thread
  // cannot be started; the terminal is left as it was then.
  bool Start(TerminalOptions options);
  // Ends the front end; nothing when it does not run. Not from `onQuit`.
  void Stop();
  // Asks for a drawing soon, from any thread.
  void Redraw();

  struct State;  // shared with the thread and the listener

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::ui
