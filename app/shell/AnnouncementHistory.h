// The announcement history: the texts of the automatic events the program
// spoke, newest first, read back by the repeat-last-announcement command and
// the history screen.
//
// Written by the engine's tick thread and read by the user-interface thread,
// so everything goes through one lock and nothing is shared between readers:
// a reader either takes a copy of the whole list (GetAll) or walks it with a
// position of its own (GetFirst, GetNext), which names the entry it last
// read rather than a place in the list, so entries added or removed while it
// walks never make it skip, repeat or read freed memory.
//
// Add keeps the list at its limit by dropping the oldest entries, so a walk
// of hours keeps a bounded history; each text is cut at kMaxEntryChars.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/wintypes.h"

namespace shell {

class CAnnouncementHistory {
 public:
  // The history's size when nothing set it ("NotificationHistorySize"'s default).
  static constexpr DWORD kDefaultLimit = 10;
  // Longer texts are cut (at a character boundary): no announcement is
  // spoken longer than the reader's speech message holds.
  static constexpr std::size_t kMaxEntryChars = 1024;

  // A reader's place in the list: the entry it read last.
  struct Position {
    std::uint64_t serial = 0;  // 0: before the newest
  };

  // Puts a copy of `text` at the head, then drops the oldest entries beyond
  // the limit. A null text is not added.
  void Add(const char16_t* text);
  void Add(std::u16string_view text);
  // The newest text, with `position` on it; FALSE (text emptied) when the
  // list is empty.
  BOOL GetFirst(Position& position, std::u16string& text) const;
  // The next older text after `position`, which moves onto it; FALSE (text
  // emptied, position kept) when there is none.
  BOOL GetNext(Position& position, std::u16string& text) const;
  // A copy of every text, newest first.
  std::vector<std::u16string> GetAll() const;
  DWORD GetCount() const;
  // Stores the limit and drops the oldest entries beyond it.
  void SetLimit(DWORD dwLimit);
  DWORD GetLimit() const;
  // Drops the oldest entry; nothing when empty.
  void RemoveOne();
  void RemoveAll();

 private:
  struct Entry {
    std::uint64_t serial;  // grows with each Add: newer entries have larger ones
    std::u16string text;
  };
  void ApplyLimit();  // m_lock held

  mutable std::mutex m_lock;
  std::deque<Entry> m_entries;  // newest first
  std::uint64_t m_nextSerial = 1;
  DWORD m_dwLimit = kDefaultLimit;
};

// The process's history.
CAnnouncementHistory& AnnouncementHistory();

class CStringCatalog;

// The history's entry for an event of `type` that said `description`:
// catalogue text 217 filled with the description and the event's name
// (catalogue text 101 + type). Without either text the entry is the
// description alone; empty for an empty description.
std::u16string AnnouncementEntry(CStringCatalog& catalog, std::u16string_view description, LONG type);

}  // namespace shell
