// The terminal front end: the key decoder, the press times, the renderer of
// screen snapshots and the thread that ties them to a terminal.
#include "platform/ui/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "platform/ui/dialog.h"

namespace platform::ui {

// ---- keys -----------------------------------------------------------------------------

namespace {

constexpr unsigned char kEsc = 0x1B;

bool IsQuitByte(unsigned char byte) { return byte == 0x03 || byte == 0x04; }  // Ctrl+C, Ctrl+D

// Milliseconds from `from` to `to` on a count that wraps (negative: before).
std::int64_t Elapsed(DWORD from, DWORD to) { return static_cast<std::int32_t>(to - from); }

const TerminalKey kBackKey{VK_ESCAPE, false, false};

// The numbers of a sequence's parameters (up to four, separated by ";"); a
// missing one is 0, each is capped so that a long run of digits cannot
// overflow.
struct Parameters {
  int values[4] = {0, 0, 0, 0};
  int count = 0;
  bool valid = true;
};

Parameters ParseParameters(std::string_view text) {
  Parameters parsed;
  if (text.empty()) return parsed;
  parsed.count = 1;
  for (char c : text) {
    if (c == ';') {
      if (parsed.count == 4) {
        parsed.valid = false;
        return parsed;
      }
      ++parsed.count;
    } else if (c >= '0' && c <= '9') {
      int& value = parsed.values[parsed.count - 1];
      value = std::min(value * 10 + (c - '0'), 9999);
    } else {
      parsed.valid = false;  // private markers and intermediates: no key of ours
      return parsed;
    }
  }
  return parsed;
}

// xterm's modifier parameter is 1 + a bit set (1 Shift, 2 Alt, 4 Ctrl, 8 Meta);
// Alt or Meta make a long press.
bool ModifierHasAlt(int modifier) { return modifier >= 2 && ((modifier - 1) & (2 | 8)) != 0; }

}  // namespace

UINT TerminalByteKey(unsigned char byte) {
  if (byte >= '0' && byte <= '9') return byte;
  if (byte >= 'A' && byte <= 'Z') return byte;
  if (byte >= 'a' && byte <= 'z') return byte - 'a' + 'A';
  switch (byte) {
    case '*':
      return VK_TSTAR;
    case '#':
      return VK_TPOUND;
    case '[':
      return VK_TSOFT1;
    case ']':
      return VK_TSOFT2;
    case '\r':
    case '\n':
      return VK_RETURN;
    case 0x7F:
    case 0x08:
      return VK_BACK;
    case ' ':
      return VK_SPACE;
    case '\t':
      return VK_TAB;
    default:
      return 0;
  }
}

void TerminalKeyDecoder::Reset() {
  state_ = State::kGround;
  alt_ = false;
  lateStart_ = false;
  overlong_ = false;
  parameters_.clear();
  character_ = 0;
  continuations_ = 0;
}

void TerminalKeyDecoder::Feed(std::string_view bytes, DWORD timeMs, std::vector<TerminalKey>& keys) {
  for (char c : bytes) {
    Byte(static_cast<unsigned char>(c), timeMs, keys);
    lastByteMs_ = timeMs;
  }
}

void TerminalKeyDecoder::Expire(DWORD nowMs, std::vector<TerminalKey>& keys) {
  if (Pending() && Elapsed(lastByteMs_, nowMs) > static_cast<std::int64_t>(kKeyByteGapMs)) Flush(keys);
}

void TerminalKeyDecoder::Flush(std::vector<TerminalKey>& keys) {
  switch (state_) {
    case State::kEscape:
      keys.push_back({VK_ESCAPE, false, false});
      break;
    case State::kEscapeEscape:
      keys.push_back({VK_ESCAPE, true, false});
      break;
    case State::kCsi:
      // ESC [ and nothing after it: Alt+[, or the Back key and then "[" when
      // the "[" came on its own after the ESC.
      if (parameters_.empty() && !overlong_) {
        if (lateStart_) keys.push_back(kBackKey);
        keys.push_back({VK_TSOFT1, !lateStart_, false});
      }
      break;
    case State::kSs3:
      if (parameters_.empty() && !overlong_) {
        if (lateStart_) {
          keys.push_back(kBackKey);
          keys.push_back({0, false, false, U'O'});  // a capital: typed
        } else {
          keys.push_back({'O', true, false});
        }
      }
      break;
    case State::kGround:
    case State::kCsiBracket:
    case State::kUtf8:
      break;
  }
  Reset();
}

void TerminalKeyDecoder::Byte(unsigned char byte, DWORD timeMs, std::vector<TerminalKey>& keys) {
  switch (state_) {
    case State::kGround:
      if (byte == kEsc) {
        state_ = State::kEscape;
        escapeMs_ = timeMs;
      } else if (IsQuitByte(byte)) {
        keys.push_back({0, false, true});
      } else if (byte >= 'A' && byte <= 'Z') {
        keys.push_back({0, false, false, byte});  // a capital: typed, no key makes it
      } else if (const UINT vk = TerminalByteKey(byte); vk != 0) {
        keys.push_back({vk, false, false});
      } else if (byte > 0x20 && byte < 0x7F) {
        keys.push_back({0, false, false, byte});
      } else if (byte >= 0xC2 && byte <= 0xF4) {
        // The first byte of a UTF-8 character; C0, C1 and F5 up never start one.
        state_ = State::kUtf8;
        continuations_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
        smallest_ = byte >= 0xF0 ? 0x10000 : byte >= 0xE0 ? 0x800 : 0x80;
        character_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
      }
      return;

    case State::kUtf8:
      if ((byte & 0xC0) != 0x80) {
        // Cut short: the character is dropped, the byte counts on its own.
        Reset();
        Byte(byte, timeMs, keys);
        return;
      }
      character_ = (character_ << 6) | (byte & 0x3F);
      if (--continuations_ > 0) return;
      {
        const char32_t c = character_;
        const char32_t smallest = smallest_;
        Reset();
        // Over-long forms, surrogates, values beyond Unicode and C1 controls are no characters.
        if (c >= smallest && IsScalarValue(c) && c >= 0xA0) {
          keys.push_back({0, false, false, c});
        }
      }
      return;

    case State::kEscape: {
      // A byte sent with the ESC makes Alt+key; one that came later after a
      // lone ESC (the Back key pressed, then another key) is a key of its
      // own, unless it goes on a sequence that a slow link cut.
      const bool late = Elapsed(escapeMs_, timeMs) > static_cast<std::int64_t>(kAltKeyGapMs);
      if (byte == '[') {
        state_ = State::kCsi;
        lateStart_ = late;
      } else if (byte == 'O') {
        state_ = State::kSs3;
        lateStart_ = late;
      } else if (byte == kEsc && !late) {
        state_ = State::kEscapeEscape;
      } else if (late) {
        keys.push_back(kBackKey);
        Reset();
        Byte(byte, timeMs, keys);
      } else {
        Reset();
        if (IsQuitByte(byte)) {
          keys.push_back({0, false, true});
        } else if (const UINT vk = TerminalByteKey(byte); vk != 0) {
          keys.push_back({vk, true, false});  // Alt+key
        }
      }
      return;
    }

    case State::kEscapeEscape:
      // ESC before a whole sequence is how some terminals send Alt with an
      // arrow or a function key; ESC ESC before anything else is Alt+Escape.
      if (byte == '[') {
        state_ = State::kCsi;
        alt_ = true;
      } else if (byte == 'O') {
        state_ = State::kSs3;
        alt_ = true;
      } else {
        keys.push_back({VK_ESCAPE, true, false});
        Reset();
        Byte(byte, timeMs, keys);
      }
      return;

    case State::kCsi:
    case State::kCsiBracket:
    case State::kSs3:
      break;
  }

  // Inside an escape sequence. A control byte ends it unfinished and counts on its
  // own (ESC starts the next sequence); a byte beyond ASCII ends it too.
  if (byte < 0x20) {
    Reset();
    Byte(byte, timeMs, keys);
    return;
  }
  if (byte >= 0x7F) {
    Reset();
    return;
  }
  if (state_ == State::kCsiBracket) {
    // The Linux console's function keys: ESC [ [ A is F1, ESC [ [ B is F2.
    const bool alt = alt_;
    Reset();
    if (byte == 'A') keys.push_back({VK_TSOFT1, alt, false});
    if (byte == 'B') keys.push_back({VK_TSOFT2, alt, false});
    return;
  }
  if (state_ == State::kCsi && byte == '[' && parameters_.empty() && !overlong_) {
    state_ = State::kCsiBracket;
    return;
  }
  if (byte < 0x40) {  // parameter and intermediate bytes
    if (parameters_.size() < kMaxParameterBytes) {
      parameters_.push_back(static_cast<char>(byte));
    } else {
      overlong_ = true;
    }
    return;
  }
  Final(byte, keys);
}

void TerminalKeyDecoder::Final(unsigned char byte, std::vector<TerminalKey>& keys) {
  const bool ss3 = state_ == State::kSs3;
  const bool overlong = overlong_;
  const bool escaped = alt_;
  const Parameters parameters = ParseParameters(parameters_);
  Reset();
  if (overlong || !parameters.valid) return;

  UINT vk = 0;
  int modifier = 0;
  switch (byte) {
    case 'A':
      vk = VK_UP;
      break;
    case 'B':
      vk = VK_DOWN;
      break;
    case 'C':
      vk = VK_RIGHT;
      break;
    case 'D':
      vk = VK_LEFT;
      break;
    case 'P':
      vk = VK_TSOFT1;
      break;
    case 'Q':
      vk = VK_TSOFT2;
      break;
    case 'M':
      if (ss3) vk = VK_RETURN;  // the keypad's Enter in application mode
      break;
    case '~':
      // VT220 function keys: ESC [ 11 ~ is F1, ESC [ 12 ~ is F2.
      if (ss3 || parameters.count == 0) return;
      if (parameters.values[0] == 11) vk = VK_TSOFT1;
      if (parameters.values[0] == 12) vk = VK_TSOFT2;
      if (parameters.count >= 2) modifier = parameters.values[1];
      break;
    default:
      return;
  }
  if (vk == 0) return;
  if (byte != '~') {
    // ESC [ 1 ; 3 A (xterm), or ESC O 3 P (older xterms put the modifier alone).
    if (parameters.count >= 2) {
      modifier = parameters.values[1];
    } else if (ss3 && parameters.count == 1) {
      modifier = parameters.values[0];
    }
  }
  keys.push_back({vk, escaped || ModifierHasAlt(modifier), false});
}

std::vector<KeyEvent> KeyPressTimes::Press(UINT vk, bool longPress, DWORD nowMs) {
  DWORD start = nowMs;
  // Tick counts wrap: compare by their signed difference.
  if (any_ && static_cast<std::int32_t>(lastEndMs_ + kKeyGapMs - nowMs) > 0) start = lastEndMs_ + kKeyGapMs;
  std::vector<KeyEvent> events;
  events.push_back({vk, true, start});
  const DWORD length = longPress ? kLongPressMs : kShortPressMs;
  events.push_back({vk, false, start + length});
  any_ = true;
  lastEndMs_ = start + length;
  return events;
}

// ---- drawing ----------------------------------------------------------------------------

namespace {

// Combining marks (drawn on the character before them) and zero-width
// format characters take no column.
bool IsZeroWidth(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
         (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F);
}

// East Asian wide and full-width characters and the emoji blocks take two
// columns in a terminal.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The characters of a UTF-16 text as the terminal is to show them: a lone
// surrogate is U+FFFD, a control character "?", a tab or line break a space.
std::u32string DisplayCharacters(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      c = CodePointOfPair(c, text[i + 1]);
      ++i;
    } else if (IsSurrogate(c)) {
      c = 0xFFFD;
    }
    if (c == u'\t' || c == u'\n' || c == u'\r') {
      c = u' ';
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      c = u'?';
    }
    out.push_back(c);
  }
  return out;
}

int ColumnsOf(char32_t c) {
  if (IsZeroWidth(c)) return 0;
  return IsWide(c) ? 2 : 1;
}

int ColumnsOf(std::u32string_view text) {
  int columns = 0;
  for (char32_t c : text) columns += ColumnsOf(c);
  return columns;
}

// ---- colours --------------------------------------------------------------------------

constexpr char kReset[] = "\x1b[0m";

std::uint32_t Red(std::uint32_t colour) { return colour & 0xFF; }
std::uint32_t Green(std::uint32_t colour) { return (colour >> 8) & 0xFF; }
std::uint32_t Blue(std::uint32_t colour) { return (colour >> 16) & 0xFF; }

// The nearest of the 8 basic colours (each channel off or full) is the one
// whose channels are on where the colour's are at least half: its number,
// red 1, green 2, blue 4.
int BasicColour(std::uint32_t colour) {
  return (Red(colour) >= 128 ? 1 : 0) | (Green(colour) >= 128 ? 2 : 0) | (Blue(colour) >= 128 ? 4 : 0);
}

// The nearest level of xterm's 6x6x6 cube (0, 95, 135, 175, 215, 255).
int CubeLevel(std::uint32_t channel) {
  if (channel < 48) return 0;
  if (channel < 115) return 1;
  return static_cast<int>((channel - 35) / 40);
}

int CubeColour(std::uint32_t colour) {
  return 16 + 36 * CubeLevel(Red(colour)) + 6 * CubeLevel(Green(colour)) + CubeLevel(Blue(colour));
}

// One part of an SGR sequence: 30 / 38 for the foreground, 40 / 48 for the
// background.
std::string SgrPart(std::uint32_t colour, ColourDepth depth, int base) {
  switch (depth) {
    case ColourDepth::kNone:
      return {};
    case ColourDepth::k8:
      return std::to_string(base + BasicColour(colour));
    case ColourDepth::k256:
      return std::to_string(base + 8) + ";5;" + std::to_string(CubeColour(colour));
    case ColourDepth::k24Bit:
      return std::to_string(base + 8) + ";2;" + std::to_string(Red(colour)) + ";" + std::to_string(Green(colour)) +
             ";" + std::to_string(Blue(colour));
  }
  return {};
}

std::string Sgr(std::uint32_t foreground, std::uint32_t background, ColourDepth depth) {
  std::string parts;
  if (foreground != kNoColour) parts = SgrPart(foreground, depth, 30);
  if (background != kNoColour) parts += (parts.empty() ? "" : ";") + SgrPart(background, depth, 40);
  return "\x1b[" + parts + "m";
}

// A grid of terminal cells. A wide character fills its cell and marks the
// next as its continuation; whatever overwrites half of it blanks the other
// half, so no line ever holds half a character.
class Canvas {
 public:
  Canvas(int width, int height)
      : width_(width), height_(height), cells_(static_cast<std::size_t>(width) * height) {}

  int width() const { return width_; }
  int height() const { return height_; }

  // Writes `text` on row `y` from column `x`, stopping before column `end`
  // (or at the first character that would cross it). Gives the column after
  // the last character written.
  int Put(int y, int x, std::u32string_view text, int end) {
    if (y < 0 || y >= height_) return x;
    end = std::min(end, width_);
    int lastColumn = -1;
    for (char32_t c : text) {
      const int columns = ColumnsOf(c);
      if (columns == 0) {
        // A combining mark goes with the character before it; a few at most,
        // so that a pile of marks cannot swell a line.
        if (lastColumn >= 0 && At(y, lastColumn).text.size() < 8) AppendUtf16(At(y, lastColumn).text, c);
        continue;
      }
      if (x < 0 || x + columns > end) break;
      Set(y, x, c, columns == 2);
      lastColumn = x;
      x += columns;
    }
    return x;
  }

  int Put(int y, int x, std::u16string_view text, int end) { return Put(y, x, DisplayCharacters(text), end); }

  // Blanks columns [x, end) of row y.
  void Clear(int y, int x, int end) {
    if (y < 0 || y >= height_) return;
    for (int column = std::max(x, 0); column < std::min(end, width_); ++column) Set(y, column, U' ', false);
  }

  // Gives columns [x, end) of row y these colours.
  void Colour(int y, int x, int end, std::uint32_t foreground, std::uint32_t background) {
    if (y < 0 || y >= height_) return;
    for (int column = std::max(x, 0); column < std::min(end, width_); ++column) {
      At(y, column).foreground = foreground;
      At(y, column).background = background;
    }
  }

  // The rows, blanks at the end of a row left out unless they are coloured;
  // colours as SGR sequences at `depth` (none at kNone), reset at the end of
  // a row that has any.
  std::vector<std::string> Lines(ColourDepth depth) const {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(height_));
    for (int y = 0; y < height_; ++y) {
      auto coloured = [&](const Cell& cell) {
        return depth != ColourDepth::kNone && (cell.foreground != kNoColour || cell.background != kNoColour);
      };
      int end = width_;
      while (end > 0 && cells_[Index(y, end - 1)].text == u" " && !coloured(cells_[Index(y, end - 1)])) --end;
      std::string line;
      std::u16string run;
      bool inColour = false;
      std::uint32_t foreground = kNoColour;
      std::uint32_t background = kNoColour;
      for (int x = 0; x < end; ++x) {
        const Cell& cell = cells_[Index(y, x)];
        if (cell.continuation) continue;
        const bool wanted = coloured(cell);
        if (wanted != inColour || (wanted && (cell.foreground != foreground || cell.background != background))) {
          line += Utf16ToUtf8(run);
          run.clear();
          line += wanted ? Sgr(cell.foreground, cell.background, depth) : std::string(kReset);
          inColour = wanted;
          foreground = cell.foreground;
          background = cell.background;
        }
        run += cell.text;
      }
      line += Utf16ToUtf8(run);
      if (inColour) line += kReset;
      lines.push_back(std::move(line));
    }
    return lines;
  }

  std::vector<std::string> Lines() const { return Lines(ColourDepth::kNone); }

 private:
  struct Cell {
    std::u16string text = u" ";
    bool wide = false;
    bool continuation = false;
    // Colours (0x00BBGGRR, kNoColour for the terminal's own); whatever is
    // written over a cell takes its colours away.
    std::uint32_t foreground = kNoColour;
    std::uint32_t background = kNoColour;
  };

  std::size_t Index(int y, int x) const { return static_cast<std::size_t>(y) * width_ + x; }
  Cell& At(int y, int x) { return cells_[Index(y, x)]; }

  void Blank(int y, int x) { At(y, x) = Cell{}; }

  // Frees one cell, blanking the other half of a wide character it held.
  void Take(int y, int x) {
    Cell& cell = At(y, x);
    if (cell.continuation && x > 0) Blank(y, x - 1);
    if (cell.wide && x + 1 < width_) Blank(y, x + 1);
    Blank(y, x);
  }

  void Set(int y, int x, char32_t c, bool wide) {
    Take(y, x);
    if (wide) Take(y, x + 1);
    Cell& cell = At(y, x);
    cell.text.clear();
    AppendUtf16(cell.text, c);
    cell.wide = wide;
    if (wide) At(y, x + 1).continuation = true;
  }

  int width_;
  int height_;
  std::vector<Cell> cells_;
};

// Breaks a text into lines of at most `width` columns: at line breaks, then
// between words, a word too long for a line across lines. At most `maxLines`.
std::vector<std::u32string> WrapText(std::u16string_view text, int width, int maxLines) {
  std::vector<std::u32string> lines;
  if (width <= 0 || maxLines <= 0) return lines;
  std::size_t start = 0;
  while (start <= text.size() && static_cast<int>(lines.size()) < maxLines) {
    std::size_t stop = text.find(u'\n', start);
    if (stop == std::u16string_view::npos) stop = text.size();
    const std::u32string paragraph = DisplayCharacters(text.substr(start, stop - start));
    start = stop + 1;
    const std::size_t before = lines.size();
    std::u32string line;
    int lineColumns = 0;
    std::size_t i = 0;
    while (i < paragraph.size() && static_cast<int>(lines.size()) < maxLines) {
      if (paragraph[i] == U' ') {
        ++i;
        continue;
      }
      std::size_t wordEnd = paragraph.find(U' ', i);
      if (wordEnd == std::u32string::npos) wordEnd = paragraph.size();
      std::u32string_view word(paragraph.data() + i, wordEnd - i);
      const int wordColumns = ColumnsOf(word);
      const int needed = wordColumns + (line.empty() ? 0 : 1);
      if (lineColumns + needed <= width) {
        if (!line.empty()) line.push_back(U' ');
        line += word;
        lineColumns += needed;
        i = wordEnd;
        continue;
      }
      if (!line.empty()) {
        lines.push_back(std::move(line));
        line.clear();
        lineColumns = 0;
        continue;
      }
      // A word wider than a line: as much of it as fits (at least one
      // character, so that the loop always moves on).
      std::size_t taken = 0;
      int columns = 0;
      while (taken < word.size() && columns + ColumnsOf(word[taken]) <= width) columns += ColumnsOf(word[taken++]);
      if (taken == 0) taken = 1;
      lines.emplace_back(word.substr(0, taken));
      i += taken;
    }
    if (!line.empty() && static_cast<int>(lines.size()) < maxLines) lines.push_back(std::move(line));
    if (stop == text.size()) break;
    // An empty line between paragraphs stays (not the one after a final break).
    if (lines.size() == before && static_cast<int>(lines.size()) < maxLines) lines.emplace_back();
  }
  return lines;
}

// One line of the dialog's body.
struct BodyLine {
  std::u16string text;
  bool focus = false;  // the line to keep in sight
  // A heading: its text at the right of the line, the line in its colours.
  bool heading = false;
  std::uint32_t foreground = kNoColour;
  std::uint32_t background = kNoColour;
};

std::u16string Marked(bool focused, std::u16string_view text) {
  std::u16string line = focused ? u"> " : u"  ";
  line += text;
  return line;
}

// What cannot be used now is shown in parentheses.
std::u16string Usable(bool enabled, std::u16string text) { return enabled ? text : u"(" + text + u")"; }

void AddControlLines(const ScreenControl& control, std::vector<BodyLine>& lines) {
  const bool focused = control.focused;
  switch (control.kind) {
    case ControlKind::kHeading:
      lines.push_back({control.text, focused, true, control.textColour, control.backgroundColour});
      return;
    case ControlKind::kStatic:
    case ControlKind::kOther:
      if (!control.text.empty() || focused) lines.push_back({Marked(focused, control.text), focused});
      return;
    case ControlKind::kButton:
      lines.push_back({Marked(focused, Usable(control.enabled, u"<" + control.text + u">")), focused});
      return;
    case ControlKind::kCheckBox:
      lines.push_back(
          {Marked(focused, Usable(control.enabled, (control.checked ? u"[x] " : u"[ ] ") + control.text)), focused});
      return;
    case ControlKind::kEdit:
      lines.push_back({Marked(focused, Usable(control.enabled, u"|" + control.text + u"|")), focused});
      return;
    case ControlKind::kSpinList: {
      std::u16string item = control.text;
      if (item.empty() && control.selectedRow >= 0 &&
          static_cast<std::size_t>(control.selectedRow) < control.rows.size()) {
        item = control.rows[static_cast<std::size_t>(control.selectedRow)];
      }
      lines.push_back({Marked(focused, Usable(control.enabled, u"< " + item + u" >")), focused});
      return;
    }
    case ControlKind::kListView:
      break;
  }
  if (control.rows.empty()) {
    lines.push_back({Marked(control.focused, u"  (empty)"), control.focused});
    return;
  }
  const bool anySelected =
      control.selectedRow >= 0 && static_cast<std::size_t>(control.selectedRow) < control.rows.size();
  for (std::size_t row = 0; row < control.rows.size(); ++row) {
    const bool selected = anySelected && row == static_cast<std::size_t>(control.selectedRow);
    // With no row selected, a focused list keeps its first row in sight.
    const bool focus = control.focused && (selected || (!anySelected && row == 0));
    std::u16string line = Marked(focus, selected ? u"* " : u"  ");
    // An owner-drawn row shows what its owner drew.
    const bool drawn = row < control.drawnRows.size() && !control.drawnRows[row].empty();
    line += drawn ? control.drawnRows[row] : control.rows[row];
    lines.push_back({std::move(line), focus});
  }
}

// The first of `count` items to show in `visible` rows so that `current`
// is among them.
int ScrollTo(int current, int count, int visible) {
  if (count <= visible || current < 0) return 0;
  return std::clamp(current - visible + 1, 0, count - visible);
}

// A frame from column x to x + w - 1 and row y to y + h - 1, its inside blanked.
void DrawFrame(Canvas& canvas, int x, int y, int w, int h) {
  for (int row = y; row < y + h; ++row) canvas.Clear(row, x, x + w);
  const std::u32string rule = U"+" + std::u32string(static_cast<std::size_t>(std::max(w - 2, 0)), U'-') + U"+";
  canvas.Put(y, x, rule, x + w);
  canvas.Put(y + h - 1, x, rule, x + w);
  for (int row = y + 1; row < y + h - 1; ++row) {
    canvas.Put(row, x, U"|", x + w);
    canvas.Put(row, x + w - 1, U"|", x + w);
  }
}

// The rows between the title and the soft keys.
struct Body {
  int top;
  int height;
};

void DrawMessageBox(Canvas& canvas, Body body, std::u16string_view text) {
  const int width = canvas.width();
  if (body.height <= 0) return;
  if (width < 6 || body.height < 3) {
    // No room for a frame: the text alone.
    const auto lines = WrapText(text, width, body.height);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      canvas.Clear(body.top + i, 0, width);
      canvas.Put(body.top + i, 0, lines[static_cast<std::size_t>(i)], width);
    }
    return;
  }
  const int boxWidth = std::min(width, 40);
  const auto lines = WrapText(text, boxWidth - 4, body.height - 2);
  const int boxHeight = static_cast<int>(lines.size()) + 2;
  const int x = (width - boxWidth) / 2;
  const int y = body.top + (body.height - boxHeight) / 2;
  DrawFrame(canvas, x, y, boxWidth, boxHeight);
  for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
    canvas.Put(y + 1 + i, x + 2, lines[static_cast<std::size_t>(i)], x + boxWidth - 2);
  }
}

void DrawMenu(Canvas& canvas, Body body, const ScreenSnapshot& screen) {
  const int width = canvas.width();
  if (body.height <= 0) return;
  const bool framed = width >= 6 && body.height >= 3;
  const int inside = framed ? body.height - 2 : body.height;
  const int selected = screen.menuSelected;
  std::vector<std::u16string> items;
  items.reserve(screen.menuItems.size());
  for (std::size_t i = 0; i < screen.menuItems.size(); ++i) {
    const bool grayed = i < screen.menuGrayed.size() && screen.menuGrayed[i];
    items.push_back(screen.menuItems[i].empty() ? std::u16string() : Usable(!grayed, screen.menuItems[i]));
  }
  int itemColumns = 0;
  for (const auto& item : items) itemColumns = std::max(itemColumns, ColumnsOf(DisplayCharacters(item)));
  const int boxWidth = framed ? std::min(width, itemColumns + 4) : width;
  const int count = static_cast<int>(items.size());
  const int shown = std::min(count, inside);
  const int boxHeight = shown + (framed ? 2 : 0);
  const int x = (width - boxWidth) / 2;
  // Menus open from the bottom, above the soft keys that open them.
  const int y = body.top + body.height - boxHeight;
  const int first = ScrollTo(selected, count, inside);
  if (framed) {
    DrawFrame(canvas, x, y, boxWidth, boxHeight);
  } else {
    for (int row = y; row < y + boxHeight; ++row) canvas.Clear(row, x, x + boxWidth);
  }
  const int left = framed ? x + 1 : x;
  const int right = framed ? x + boxWidth - 1 : x + boxWidth;
  for (int i = 0; i < shown; ++i) {
    const int item = first + i;
    const int row = y + (framed ? 1 : 0) + i;
    const std::u16string& text = items[static_cast<std::size_t>(item)];
    if (text.empty()) {
      // A separator.
      canvas.Put(row, left, std::u32string(static_cast<std::size_t>(std::max(right - left, 0)), U'-'), right);
      continue;
    }
    canvas.Put(row, left, item == selected ? U">" : U" ", right);
    canvas.Put(row, left + 1, text, right);
  }
}

void DrawSoftKeys(Canvas& canvas, int row, std::u16string_view left, std::u16string_view right) {
  const int width = canvas.width();
  const std::u32string leftText = DisplayCharacters(left);
  const std::u32string rightText = DisplayCharacters(right);
  const int leftColumns = ColumnsOf(leftText);
  const int rightColumns = ColumnsOf(rightText);
  // When both do not fit, each keeps its half of the line.
  const bool crowded = leftColumns + 1 + rightColumns > width;
  const int leftEnd = crowded && !rightText.empty() ? width / 2 : width;
  const int leftStop = canvas.Put(row, 0, leftText, leftEnd);
  if (rightText.empty()) return;
  const int rightStart = std::max(width - rightColumns, crowded ? leftEnd + (leftText.empty() ? 0 : 1) : leftStop + 1);
  canvas.Put(row, std::min(rightStart, width), rightText, width);
}

}  // namespace

std::vector<std::string> RenderScreen(const ScreenSnapshot& screen, int width, int height) {
  return RenderScreen(screen, width, height, ColourDepth::kNone);
}

std::vector<std::string> RenderScreen(const ScreenSnapshot& screen, int width, int height, ColourDepth depth) {
  if (width <= 0 || height <= 0) return {};
  // A bound on the grid whatever size a terminal claims.
  width = std::min(width, 1000);
  height = std::min(height, 1000);
  Canvas canvas(width, height);
  canvas.Put(0, 0, screen.title, width);
  const bool softKeys = height >= 2;
  const Body body{1, height - 1 - (softKeys ? 1 : 0)};

  std::vector<BodyLine> lines;
  for (const ScreenControl& control : screen.controls) AddControlLines(control, lines);
  int focus = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].focus) {
      focus = static_cast<int>(i);
      break;
    }
  }
  const int first = ScrollTo(focus, static_cast<int>(lines.size()), body.height);
  for (int i = 0; i < body.height && first + i < static_cast<int>(lines.size()); ++i) {
    const BodyLine& line = lines[static_cast<std::size_t>(first + i)];
    const int row = body.top + i;
    if (!line.heading) {
      canvas.Put(row, 0, line.text, width);
      continue;
    }
    // As the strip draws it: the text at the right, cut at the right when it
    // is wider than the line; a focused heading keeps its mark at the left.
    const std::u32string text = DisplayCharacters(line.text);
    const int left = line.focus ? 2 : 0;
    if (line.focus) canvas.Put(row, 0, U">", width);
    canvas.Put(row, std::max(width - ColumnsOf(text), left), text, width);
    canvas.Colour(row, 0, width, line.foreground, line.background);
  }

  if (!screen.messageBoxText.empty()) DrawMessageBox(canvas, body, screen.messageBoxText);
  if (!screen.menuItems.empty()) DrawMenu(canvas, body, screen);
  if (softKeys) DrawSoftKeys(canvas, height - 1, screen.leftSoftKey, screen.rightSoftKey);
  return canvas.Lines(depth);
}

ColourDepth ChooseColourDepth(bool outputIsTerminal, const char* noColor, const char* term, const char* colorTerm) {
  const std::string_view terminal = term != nullptr ? term : "";
  if (!outputIsTerminal || (noColor != nullptr && noColor[0] != '\0') || terminal.empty() || terminal == "dumb")
    return ColourDepth::kNone;
  const std::string_view colours = colorTerm != nullptr ? colorTerm : "";
  if (colours == "truecolor" || colours == "24bit") return ColourDepth::k24Bit;
  if (terminal.find("256color") != std::string_view::npos) return ColourDepth::k256;
  return ColourDepth::k8;
}

// ---- the front end ----------------------------------------------------------------------

bool InjectTerminalKey(HWND target, const TerminalKey& key, KeyPressTimes& times, DWORD nowMs) {
  if (key.quit) return false;
  bool delivered = true;
  if (key.character != 0) {
    std::u16string units;
    AppendUtf16(units, key.character);
    for (char16_t unit : units) delivered = InjectChar(target, unit) && delivered;
    return delivered;
  }
  // With no window to take it (nothing has the focus) the press is lost, as
  // a press on a phone showing nothing; its key-up still ends it.
  for (const KeyEvent& event : times.Press(key.vk, key.longPress, nowMs)) {
    delivered = InjectKey(target, event.vk, event.down, event.timeMs) && delivered;
  }
  return delivered;
}

namespace {

// The terminal's own pacing is real time, whatever clock the program runs
// on: the times the key decoder is given (how long the terminal was quiet
// after an ESC), how soon to draw.
// A key is drawn once the program had a moment to handle it: the key events
// are posted, and a snapshot taken at once would come before them.
constexpr auto kDrawAfterKey = std::chrono::milliseconds(30);
// Changes no listener reports (an edit's text) are drawn by this refresh.
constexpr auto kRefresh = std::chrono::milliseconds(400);
constexpr std::size_t kReadBytes = 256;

constexpr char kEnterScreen[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";  // own screen, cursor hidden
constexpr char kLeaveScreen[] = "\x1b[?25h\x1b[?1049l";

// What a signal handler needs to give the terminal back: set before the
// handlers are installed, cleared after they are removed.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
std::atomic<bool> g_frontEndRuns{false};
volatile std::sig_atomic_t g_restoreModes = 0;
volatile std::sig_atomic_t g_restoreScreen = 0;
int g_terminal = -1;
int g_screen = -1;
termios g_savedModes{};
struct sigaction g_previousActions[std::size(kSignals)];

// Only async-signal-safe calls: also used by the signal handler.
void RestoreTerminal() {
  if (g_restoreModes != 0) {
    tcsetattr(g_terminal, TCSANOW, &g_savedModes);
    g_restoreModes = 0;
  }
  if (g_restoreScreen != 0) {
    [[maybe_unused]] const ssize_t written = write(g_screen, kLeaveScreen, sizeof(kLeaveScreen) - 1);
    g_restoreScreen = 0;
  }
}

void OnTerminatingSignal(int signal) {
  const int savedErrno = errno;
  RestoreTerminal();
  // The signal then takes the course it had before the front end: it is
  // blocked while this handler runs and delivered again once it returns.
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] == signal) sigaction(signal, &g_previousActions[i], nullptr);
  }
  raise(signal);
  errno = savedErrno;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{fd, POLLOUT, 0};
        poll(&out, 1, 100);
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void LogFailure(const char* what) {
  OutputDebugStringW(Utf8ToUtf16(std::string("terminal front end: ") + what).c_str());
}

}  // namespace

struct TerminalFrontEnd::State {
  TerminalOptions options;
  int wakeRead = -1;
  int wakeWrite = -1;
  std::atomic<bool> stop{false};
  std::atomic<bool> redraw{true};
  std::thread thread;
  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;  // under `lock`
  int listenerToken = 0;  // AddScreenListener's, 0 when none

  // Reader-thread state.
  TerminalKeyDecoder decoder;
  KeyPressTimes times;
  std::vector<std::string> drawn;  // what the terminal shows
  int drawnWidth = 0;
  ColourDepth colours = ColourDepth::kNone;  // chosen at Start
  bool inputOpen = true;

  ~State() {
    if (wakeRead >= 0) close(wakeRead);
    if (wakeWrite >= 0) close(wakeWrite);
  }

  // From any thread, also from the screen listener on the program's thread:
  // one byte on a non-blocking pipe (a full pipe already wakes the reader).
  void Wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wakeWrite, &byte, 1);
  }

  void Run();
  void Loop();
  void Inject(const std::vector<TerminalKey>& keys);
  void Quit();
  void Draw();
};

void TerminalFrontEnd::State::Run() {
  // A screen written to a closed pipe gives EPIPE here, never SIGPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  try {
    Loop();
  } catch (const std::exception& error) {
    LogFailure(error.what());
  } catch (...) {
    LogFailure("unknown exception");
  }
  std::lock_guard<std::mutex> hold(lock);
  finished = true;
  ended.notify_all();
}

void TerminalFrontEnd::State::Loop() {
  using Clock = std::chrono::steady_clock;
  // When the screen is to be drawn next; time_point::max() while no draw waits.
  Clock::time_point drawAt = Clock::now();
  Clock::time_point nextRefresh = Clock::now() + kRefresh;
  // The decoder's times: milliseconds of the same steady clock.
  const auto millis = [](Clock::time_point at) {
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
  };
  std::vector<TerminalKey> keys;
  char buffer[kReadBytes];

  while (!stop.load()) {
    Clock::time_point now = Clock::now();
    Clock::time_point until = nextRefresh;
    until = std::min(until, drawAt);
    if (decoder.Pending()) {
      const auto left = static_cast<std::int32_t>(decoder.ExpiresAt() - millis(now));
      until = std::min(until, now + std::chrono::milliseconds(std::max(left, 0)));
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    pollfd fds[2] = {{wakeRead, POLLIN, 0}, {options.input, POLLIN, 0}};
    const int ready = poll(fds, inputOpen ? 2 : 1, static_cast<int>(std::clamp<long long>(wait, 0, 1000)));
    if (ready < 0 && errno != EINTR) {
      LogFailure("poll failed");
      return;
    }
    if (stop.load()) return;
    now = Clock::now();
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      char drain[64];
      while (read(wakeRead, drain, sizeof drain) > 0) {
      }
    }
    keys.clear();
    if (ready > 0 && inputOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t got = read(options.input, buffer, sizeof buffer);
      if (got > 0) {
        decoder.Feed(std::string_view(buffer, static_cast<std::size_t>(got)), millis(now), keys);
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // The terminal went away: what waits is flushed, then the program is asked to quit.
        decoder.Flush(keys);
        keys.push_back({0, false, true});
        inputOpen = false;
      }
    }
    decoder.Expire(millis(now), keys);
    if (!keys.empty()) {
      Inject(keys);
      drawAt = std::min(drawAt, now + kDrawAfterKey);
    }
    if (redraw.exchange(false)) drawAt = now;
    if (drawAt <= now || nextRefresh <= now) {
      drawAt = Clock::time_point::max();
      Draw();
      nextRefresh = Clock::now() + kRefresh;
    }
  }
}

void TerminalFrontEnd::State::Inject(const std::vector<TerminalKey>& keys) {
  for (const TerminalKey& key : keys) {
    if (key.quit) {
      Quit();
    } else {
      InjectTerminalKey(options.target, key, times, GetTickCount());
    }
  }
}

void TerminalFrontEnd::State::Quit() {
  if (!options.onQuit) return;
  try {
    options.onQuit();
  } catch (...) {
    LogFailure("the quit handler threw");
  }
}

void TerminalFrontEnd::State::Draw() {
  int width = options.width;
  int height = options.height;
  winsize size{};
  if (ioctl(options.output, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    width = size.ws_col;
    height = size.ws_row;
  }
  const std::vector<std::string> lines = RenderScreen(options.snapshot(), width, height, colours);
  if (lines == drawn && width == drawnWidth) return;
  // Only the rows that changed, each cleared and written in place; the whole
  // screen after a change of size. (A row is cleared before it is written, not
  // after: erasing to the end of a row written to its last column would take
  // that column too.)
  const bool whole = lines.size() != drawn.size() || width != drawnWidth;
  std::string out = whole ? "\x1b[H\x1b[2J" : "";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!whole && lines[i] == drawn[i]) continue;
    out += "\x1b[" + std::to_string(i + 1) + ";1H\x1b[2K";
    out += lines[i];
  }
  if (WriteAll(options.output, out)) {
    drawn = lines;
    drawnWidth = width;
  } else {
    drawn.clear();  // drawn whole next time
  }
}

TerminalFrontEnd::TerminalFrontEnd() = default;

TerminalFrontEnd::~TerminalFrontEnd() { Stop(); }

bool TerminalFrontEnd::Start(TerminalOptions options) {
  bool expected = false;
  if (!g_frontEndRuns.compare_exchange_strong(expected, true)) return false;
  std::shared_ptr<State> state;
  try {
    state = std::make_shared<State>();
    state->options = std::move(options);
  } catch (const std::bad_alloc&) {
    g_frontEndRuns = false;
    return false;
  }
  TerminalOptions& chosen = state->options;
  if (!chosen.snapshot) chosen.snapshot = SnapshotScreen;
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_frontEndRuns = false;
    return false;
  }
  state->wakeRead = wake[0];
  state->wakeWrite = wake[1];

  // Raw mode: every byte as it comes, no echo, no signals from keys (Ctrl+C
  // is read as a key and asks the program to quit), no output processing.
  g_terminal = chosen.input;
  g_screen = chosen.output;
  termios raw{};
  const bool modes = isatty(chosen.input) == 1 && tcgetattr(chosen.input, &g_savedModes) == 0;
  const bool screen = isatty(chosen.output) == 1;
  state->colours = ChooseColourDepth(screen, std::getenv("NO_COLOR"), std::getenv("TERM"), std::getenv("COLORTERM"));
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_previousActions[i]);
  if (modes) {
    raw = g_savedModes;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_restoreModes = 1;
    tcsetattr(chosen.input, TCSANOW, &raw);
  }
  if (screen) {
    g_restoreScreen = 1;
    WriteAll(chosen.output, kEnterScreen);
  }

  if (chosen.listen) {
    std::shared_ptr<State> listening = state;
    state->listenerToken = AddScreenListener([listening](ScreenEvent, HWND, const std::u16string&) {
      listening->redraw = true;
      listening->Wake();
    });
  }
  try {
    state->thread = std::thread([raw = state.get()] { raw->Run(); });
  } catch (const std::system_error&) {
    state_ = std::move(state);
    Stop();
    return false;
  }
  state_ = std::move(state);
  return true;
}

void TerminalFrontEnd::Stop() {
  if (state_ == nullptr) return;
  if (state_->thread.joinable() && state_->thread.get_id() == std::this_thread::get_id()) {
    // From the front end's own thread (onQuit): it ends by itself; the
    // owner's Stop or destructor finishes the job.
    state_->stop = true;
    return;
  }
  state_->stop = true;
  state_->Wake();
  if (state_->thread.joinable()) {
    // The thread may be taking a snapshot, which sends a message to the
    // program's UI thread, perhaps this one: handle what is sent here while
    // waiting for it.
    std::unique_lock<std::mutex> hold(state_->lock);
    while (!state_->finished) {
      hold.unlock();
      MSG message{};
      PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
      hold.lock();
      state_->ended.wait_for(hold, std::chrono::milliseconds(5));
    }
    hold.unlock();
    state_->thread.join();
  }
  RemoveScreenListener(state_->listenerToken);
  for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previousActions[i], nullptr);
  RestoreTerminal();
  g_terminal = -1;
  g_screen = -1;
  state_.reset();
  g_frontEndRuns = false;
}

void TerminalFrontEnd::Redraw() {
  if (state_ == nullptr) return;
  state_->redraw = true;
  state_->Wake();
}

}  // namespace platform::ui
