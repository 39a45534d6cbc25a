// The device journal: records appended under an exclusive lock on the file,
// numbered on from the file's last record, and read back for tests.
#include "platform/device/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/os/clock.h"
#include "platform/os/device.h"
#include "platform/os/fd.h"
#include "platform/os/text.h"

namespace platform::device {

namespace {

// The last record must fit in what is read back from the end of the file.
constexpr std::size_t kTailBytes = 2 * kMaxJournalLine;
static_assert(kMaxJournalLine < kTailBytes);

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// Names are the services' own words; anything else is replaced so that a
// record always parses.
std::string CleanName(std::string_view name) {
  std::string clean(name.substr(0, 40));
  for (char& c : clean)
    if (!IsNameChar(c)) c = '_';
  return clean.empty() ? std::string("_") : clean;
}

void AppendEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '\\': out += "\\\\"; return;
    case '"': out += "\\\""; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c < 0x20 || c == 0x7F) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    out += hex;
    return;
  }
  out += static_cast<char>(c);
}

// `"text"`, cut after kMaxJournalTextPoints code points (counted by their
// first bytes, so a character is never split) with "..." after the quote.
std::string QuoteText(std::string_view utf8) {
  std::string out = "\"";
  std::size_t points = 0;
  bool cut = false;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c & 0xC0) != 0x80 && points++ == kMaxJournalTextPoints) {
      cut = true;
      break;
    }
    AppendEscaped(out, c);
  }
  out += '"';
  if (cut) out += "...";
  return out;
}

std::string CleanWord(std::string_view word) {
  std::string clean;
  for (char c : word.substr(0, 64)) clean += (c > ' ' && c < 0x7F && c != '"' && c != '=') ? c : '_';
  return clean.empty() ? std::string("_") : clean;
}

// The sequence of the file's last record, 0 for an empty file or one whose
// last line does not begin with a number (a damaged journal starts over).
std::uint64_t LastSequence(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) return 0;
  const off_t size = st.st_size;
  const off_t start = size > static_cast<off_t>(kTailBytes) ? size - static_cast<off_t>(kTailBytes) : 0;
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  ssize_t got = ::pread(fd, tail.data(), tail.size(), start);
  if (got <= 0) return 0;
  tail.resize(static_cast<std::size_t>(got));
  while (!tail.empty() && tail.back() == '\n') tail.pop_back();
  const std::size_t lineStart = tail.rfind('\n') == std::string::npos ? 0 : tail.rfind('\n') + 1;
  std::uint64_t sequence = 0;
  std::size_t i = lineStart;
  for (; i < tail.size() && tail[i] >= '0' && tail[i] <= '9' && i - lineStart < 19; ++i)
    sequence = sequence * 10 + static_cast<std::uint64_t>(tail[i] - '0');
  if (i == lineStart || i >= tail.size() || tail[i] != ' ') return 0;
  return sequence;
}

// Opens the journal for appending and reading its tail: only a regular file
// of this user, never through a link.
UniqueFd OpenJournal(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return UniqueFd();
  return fd;
}

bool SameFile(int fd, const std::string& path) {
  struct stat open {}, named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

void WriteAll(int fd, const std::string& line) {
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void Append(std::string_view service, std::initializer_list<JournalField> fields) {
  const std::string root = DeviceRoot();
  std::error_code ec;
  std::filesystem::create_directories(root, ec);
  const std::string path = root + "/" + kJournalFileName;
  // Another writer may rename the file between our open and our lock: then
  // the lock is on the old file, and the new one is opened again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const UniqueFd fd = OpenJournal(path);
    if (!fd) return;
    if (::flock(fd.get(), LOCK_EX) != 0) return;
    if (!SameFile(fd.get(), path)) continue;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && st.st_size > static_cast<off_t>(kMaxJournalBytes)) {
      ::rename(path.c_str(), (root + "/" + kOldJournalFileName).c_str());
      continue;
    }
    std::string line = std::to_string(LastSequence(fd.get()) + 1);
    line += ' ';
    line += std::to_string(GetTickCount());
    line += ' ';
    line += CleanName(service);
    for (const JournalField& field : fields) {
      if (line.size() + 1 + field.written().size() > kMaxJournalLine - 1) break;
      line += ' ';
      line += field.written();
    }
    line += '\n';
    WriteAll(fd.get(), line);
    return;
  }
}

// Undoes QuoteText; `cut` is set when "..." follows the closing quote.
// False for a text without its closing quote.
bool Unquote(std::string_view in, std::size_t& i, std::string& out, bool& cut) {
  ++i;  // the opening quote
  while (i < in.size()) {
    char c = in[i++];
    if (c == '"') {
      cut = in.substr(i, 3) == "...";
      if (cut) i += 3;
      return true;
    }
    if (c != '\\' || i >= in.size()) {
      out += c;
      continue;
    }
    char e = in[i++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'x': {
        if (i + 2 > in.size()) return false;
        int high = HexDigit(in[i]), low = HexDigit(in[i + 1]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default: out += e; break;
    }
  }
  return false;
}

bool ParseNumber(std::string_view word, std::uint64_t& value) {
  if (word.empty() || word.size() > 19) return false;
  value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool ParseRecord(std::string_view line, JournalRecord& record) {
  auto nextWord = [&line](std::size_t& i) {
    std::size_t end = line.find(' ', i);
    if (end == std::string_view::npos) end = line.size();
    std::string_view word = line.substr(i, end - i);
    i = end < line.size() ? end + 1 : end;
    return word;
  };
  std::size_t i = 0;
  std::uint64_t sequence = 0, ticks = 0;
  if (!ParseNumber(nextWord(i), sequence) || !ParseNumber(nextWord(i), ticks) || ticks > 0xFFFFFFFFu) return false;
  record.sequence = sequence;
  record.ticks = static_cast<std::uint32_t>(ticks);
  record.service = std::string(nextWord(i));
  if (record.service.empty()) return false;
  while (i < line.size()) {
    std::size_t equals = line.find('=', i);
    if (equals == std::string_view::npos) return false;
    std::string name(line.substr(i, equals - i));
    i = equals + 1;
    std::string value;
    if (i < line.size() && line[i] == '"') {
      bool cut = false;
      if (!Unquote(line, i, value, cut)) return false;
      if (cut) record.cut.push_back(name);
      if (i < line.size()) {
        if (line[i] != ' ') return false;
        ++i;
      }
    } else {
      value = std::string(nextWord(i));
    }
    record.fields[name] = std::move(value);
  }
  return true;
}

}  // namespace

JournalField JournalField::Text(std::string_view name, const char16_t* text) {
  if (text == nullptr) return Word(name, "null");
  return Text(name, std::u16string_view(text, BoundedLength(text, 4 * kMaxJournalTextPoints + 1)));
}

JournalField JournalField::Text(std::string_view name, std::u16string_view text) {
  // Only what can be written is converted.
  return Text8(name, Utf16ToUtf8(text.substr(0, 4 * kMaxJournalTextPoints + 1)));
}

JournalField JournalField::Text8(std::string_view name, std::string_view utf8) {
  return JournalField(CleanName(name) + "=" + QuoteText(utf8));
}

JournalField JournalField::Number(std::string_view name, std::int64_t value) {
  return JournalField(CleanName(name) + "=" + std::to_string(value));
}

JournalField JournalField::Hex(std::string_view name, std::uint32_t value) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", static_cast<unsigned>(value));
  return JournalField(CleanName(name) + "=" + hex);
}

JournalField JournalField::Word(std::string_view name, std::string_view word) {
  return JournalField(CleanName(name) + "=" + CleanWord(word));
}

void WriteJournal(std::string_view service, std::initializer_list<JournalField> fields) noexcept {
  try {
    Append(service, fields);
  } catch (...) {
    // Out of memory: the record is lost, the service goes on.
  }
}

std::string JournalPath() { return DeviceRoot() + "/" + kJournalFileName; }

std::string JournalRecord::Get(const std::string& name) const {
  auto found = fields.find(name);
  return found != fields.end() ? found->second : std::string("<none>");
}

std::vector<JournalRecord> ReadJournal() {
  std::vector<JournalRecord> records;
  const UniqueFd fd(::open(JournalPath().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return records;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return records;
  const off_t size = st.st_size;
  const off_t start = size > static_cast<off_t>(kMaxJournalBytes) ? size - static_cast<off_t>(kMaxJournalBytes) : 0;
  std::string text(static_cast<std::size_t>(size - start), '\0');
  ssize_t got = ::pread(fd.get(), text.data(), text.size(), start);
  if (got < 0) return records;
  text.resize(static_cast<std::size_t>(got));
  std::size_t i = 0;
  if (start > 0) i = text.find('\n') == std::string::npos ? text.size() : text.find('\n') + 1;  // a part line
  while (i < text.size()) {
    std::size_t end = text.find('\n', i);
    if (end == std::string::npos) break;  // a record still being written
    JournalRecord record;
    if (ParseRecord(std::string_view(text).substr(i, end - i), record)) records.push_back(std::move(record));
    i = end + 1;
  }
  return records;
}

std::vector<JournalRecord> ReadJournal(std::string_view service) {
  std::vector<JournalRecord> all = ReadJournal();
  std::vector<JournalRecord> some;
  for (JournalRecord& record : all)
    if (record.service == service) some.push_back(std::move(record));
  return some;
}

}  // namespace platform::device
