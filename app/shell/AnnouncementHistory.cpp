// The announcement history's list under its one lock.
#include "app/shell/AnnouncementHistory.h"

#include <algorithm>

#include "app/shell/StringCatalog.h"
#include "platform/os/text.h"

namespace shell {

namespace {

// `text` cut to `max` units, never between the halves of a surrogate pair.
std::u16string_view CutAtCharacter(std::u16string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  return text.substr(0, platform::CutBeforePair(text.data(), max));
}

}  // namespace

void CAnnouncementHistory::Add(const char16_t* text) {
  if (text == nullptr) return;
  Add(std::u16string_view(text, platform::BoundedLength(text, kMaxEntryChars + 1)));
}

void CAnnouncementHistory::Add(std::u16string_view text) {
  // The copy is made before the lock is taken: the reader never waits on an allocation.
  std::u16string copy(CutAtCharacter(text, kMaxEntryChars));
  std::lock_guard hold(m_lock);
  m_entries.push_front(Entry{m_nextSerial++, std::move(copy)});
  ApplyLimit();
}

BOOL CAnnouncementHistory::GetFirst(Position& position, std::u16string& text) const {
  std::lock_guard hold(m_lock);
  text.clear();
  if (m_entries.empty()) return FALSE;
  position.serial = m_entries.front().serial;
  text = m_entries.front().text;
  return TRUE;
}

BOOL CAnnouncementHistory::GetNext(Position& position, std::u16string& text) const {
  std::lock_guard hold(m_lock);
  text.clear();
  // Serials fall from the head: the first entry older than the one last read.
  const auto older = std::find_if(m_entries.begin(), m_entries.end(),
                                  [&](const Entry& entry) { return entry.serial < position.serial; });
  if (older == m_entries.end()) return FALSE;
  position.serial = older->serial;
  text = older->text;
  return TRUE;
}

std::vector<std::u16string> CAnnouncementHistory::GetAll() const {
  std::lock_guard hold(m_lock);
  std::vector<std::u16string> texts;
  texts.reserve(m_entries.size());
  for (const Entry& entry : m_entries) texts.push_back(entry.text);
  return texts;
}

DWORD CAnnouncementHistory::GetCount() const {
  std::lock_guard hold(m_lock);
  return static_cast<DWORD>(m_entries.size());
}

void CAnnouncementHistory::SetLimit(DWORD dwLimit) {
  std::lock_guard hold(m_lock);
  m_dwLimit = dwLimit;
  ApplyLimit();
}

DWORD CAnnouncementHistory::GetLimit() const {
  std::lock_guard hold(m_lock);
  return m_dwLimit;
}

void CAnnouncementHistory::RemoveOne() {
  std::lock_guard hold(m_lock);
  if (!m_entries.empty()) m_entries.pop_back();
}

void CAnnouncementHistory::RemoveAll() {
  std::lock_guard hold(m_lock);
  m_entries.clear();
}

void CAnnouncementHistory::ApplyLimit() {
  while (m_entries.size() > m_dwLimit) m_entries.pop_back();
}

CAnnouncementHistory& AnnouncementHistory() {
  static CAnnouncementHistory history;
  return history;
}

std::u16string AnnouncementEntry(CStringCatalog& catalog, std::u16string_view description, LONG type) {
  constexpr DWORD kEntryText = 217;
  constexpr DWORD kFirstEventName = 101;
  if (description.empty()) return {};
  // The catalogue names the types the sink reacts to (1 to 23); the numbers
  // after them hold other texts.
  const std::u16string name =
      type >= 1 && type <= 23 ? catalog.GetText(kFirstEventName + static_cast<DWORD>(type)) : std::u16string();
  if (name.empty() || catalog.GetString(kEntryText) == nullptr) return std::u16string(description);
  return catalog.Format(kEntryText, {description, name});
}

}  // namespace shell
