// The device journal: one line for every call of the phone's device services
// (sounds, vibration, the notification light, calls, text messages, the
// battery, the Bluetooth radio), whether or not this machine could do the
// real thing. It is what a person would have seen and heard on the phone,
// and what tests read back.
//
// The journal is "<device root>/device-journal.txt", appended by every
// process of the device. A record is one line:
//
//   <sequence> <ticks> <service> <name>=<value> <name>=<value> ...
//
// The sequence counts the file's records from 1 (each writer continues from
// the last record of the file, under an exclusive lock on it, so records of
// several processes stay in order); the ticks are GetTickCount() of the
// writer, so on a virtual clock they are the virtual time of the call. A
// value is a bare word (numbers, results) or a quoted text: UTF-8 with
// backslash, double quote and control characters escaped (\\ \" \n \r \t
// \xNN), cut to kMaxJournalTextPoints code points with "..." written after
// the closing quote when cut. A line never exceeds kMaxJournalLine bytes.
//
// When the file passes kMaxJournalBytes it is renamed to
// "device-journal.old.txt" (replacing an older one) and a new one begun. The
// file is made with mode 0600; a link or a file of another user at its name
// is not written into. A journal that cannot be written loses the record;
// the service itself goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::device {

inline constexpr char kJournalFileName[] = "device-journal.txt";
inline constexpr char kOldJournalFileName[] = "device-journal.old.txt";
inline constexpr std::size_t kMaxJournalTextPoints = 200;
inline constexpr std::size_t kMaxJournalLine = 2048;
inline constexpr std::size_t kMaxJournalBytes = 4u << 20;

// One "name=value" of a record. Names are plain words chosen by the
// services; values are made by the factories below.
class JournalField {
 public:
  // A quoted text (UTF-16 or UTF-8; a null pointer is written as the bare
  // word "null").
  static JournalField Text(std::string_view name, const char16_t* text);
  static JournalField Text(std::string_view name, std::u16string_view text);
  static JournalField Text8(std::string_view name, std::string_view utf8);
  // A bare word: a number, in decimal or as 0x%X, or a word of the service's
  // own vocabulary ("played", "refused").
  static JournalField Number(std::string_view name, std::int64_t value);
  static JournalField Hex(std::string_view name, std::uint32_t value);
  static JournalField Word(std::string_view name, std::string_view word);

  const std::string& written() const { return written_; }

 private:
  explicit JournalField(std::string written) : written_(std::move(written)) {}
  std::string written_;
};

// Appends one record. Never throws; a record that cannot be written is lost.
void WriteJournal(std::string_view service, std::initializer_list<JournalField> fields) noexcept;

// The journal's host path under the current device root.
std::string JournalPath();

// A record read back: its fields with their values unescaped (a text's
// quotes removed; `cut` holds the names of texts that were cut).
struct JournalRecord {
  std::uint64_t sequence = 0;
  std::uint32_t ticks = 0;
  std::string service;
  std::map<std::string, std::string> fields;
  std::vector<std::string> cut;

  // The field's value, or "<none>" when the record has no such field.
  std::string Get(const std::string& name) const;
};

// The records of the current journal in order, at most its last
// kMaxJournalBytes; lines that do not parse are skipped. Empty when there is
// no journal.
std::vector<JournalRecord> ReadJournal();
// The records of one service.
std::vector<JournalRecord> ReadJournal(std::string_view service);

}  // namespace platform::device
