// The slot array and the speech history, over named shared memory.
#include "app/shell/SharedData.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/os/named.h"
#include "platform/os/text.h"

namespace shell {

namespace {

// More slots than any user of the array asks for; a bound on the mapping a
// wrong count would make.
constexpr DWORD kMaxSlotCount = 65536;

// Shared with another process that writes slots at any time, so each slot is
// read and written whole (one 32-bit access), never torn.
DWORD LoadSlot(DWORD* slot) { return std::atomic_ref<DWORD>(*slot).load(std::memory_order_relaxed); }
void StoreSlot(DWORD* slot, DWORD value) { std::atomic_ref<DWORD>(*slot).store(value, std::memory_order_relaxed); }

}  // namespace

BOOL CSharedData::Open(BOOL bForce, DWORD dwCount) {
  Close();
  if (dwCount == 0 || dwCount > kMaxSlotCount) return FALSE;
  const DWORD bytes = dwCount * static_cast<DWORD>(sizeof(DWORD));
  platform::HandleOwner mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, kSharedDataName));
  if (mapping == nullptr) return FALSE;
  platform::ViewOwner view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, bytes));
  if (view == nullptr) return FALSE;
  platform::HandleOwner event(CreateEventW(nullptr, FALSE, FALSE, kSharedDataEventName));
  if (event == nullptr) return FALSE;
  const bool initialisedByAnother = GetLastError() == ERROR_ALREADY_EXISTS;

  m_pView = static_cast<DWORD*>(view.get());
  m_dwCount = dwCount;
  if (!initialisedByAnother || bForce) {
    for (DWORD i = 0; i < dwCount; ++i) StoreSlot(m_pView + i, 0);
  }
  m_hMapping = std::move(mapping);
  m_view = std::move(view);
  m_hEvent = std::move(event);
  return TRUE;
}

DWORD CSharedData::GetSlot(int nIndex, DWORD dwDefault) const {
  if (m_pView == nullptr || nIndex < 0 || static_cast<DWORD>(nIndex) >= m_dwCount) return dwDefault;
  return LoadSlot(m_pView + nIndex);
}

void CSharedData::SetSlot(int nIndex, DWORD dwValue) {
  if (m_pView == nullptr || nIndex < 0 || static_cast<DWORD>(nIndex) >= m_dwCount) return;
  StoreSlot(m_pView + nIndex, dwValue);
}

void CSharedData::Close() {
  m_pView = nullptr;
  m_dwCount = 0;
  m_view.reset();
  m_hMapping.reset();
  m_hEvent.reset();
}

BOOL CSpeakHistoryCache::Open(BOOL bReset) {
  Close();
  platform::HandleOwner mapping(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingBytes, kSpeakHistoryName));
  if (mapping == nullptr) return FALSE;
  platform::ViewOwner view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, kMappingBytes));
  if (view == nullptr) return FALSE;
  if (!m_sharedData.Open(FALSE, kSharedSlotCount)) return FALSE;

  m_pEntries = static_cast<char16_t*>(view.get());
  m_hMapping = std::move(mapping);
  m_view = std::move(view);
  if (bReset) {
    std::memset(m_pEntries, 0, kMappingBytes);
    m_sharedData.SetSlot(kSlotHistoryIndex, 0);
    m_sharedData.SetSlot(kSlotHistoryFirstBook, 0);
    m_sharedData.SetSlot(kSlotHistorySecondBook, 0);
  }
  return TRUE;
}

DWORD CSpeakHistoryCache::CurrentIndex() const {
  // Another process may have written anything into the slot: its value is
  // taken modulo the entries, so it always names one.
  return m_sharedData.GetSlot(kSlotHistoryIndex, 0) % kEntryCount;
}

void CSpeakHistoryCache::NextEntry() {
  if (!IsOpen()) return;
  const DWORD index = (m_sharedData.GetSlot(kSlotHistoryIndex, 0) % kEntryCount + 1) % kEntryCount;
  std::memset(EntryAt(index), 0, kEntryBytes);
  m_sharedData.SetSlot(kSlotHistoryIndex, index);
}

BOOL CSpeakHistoryCache::Append(std::u16string_view text) {
  if (!IsOpen()) return FALSE;
  char16_t* entry = EntryAt(CurrentIndex());
  // An entry without its terminator (written so by another process) reads as
  // full, so nothing is appended past its end.
  const std::size_t length = platform::BoundedLength(entry, kEntryChars);
  if (length + text.size() + 3 > kEntryChars) return FALSE;
  std::size_t at = length;
  if (length != 0) {
    entry[at++] = u',';
    entry[at++] = u' ';
  }
  std::copy(text.begin(), text.end(), entry + at);
  entry[at + text.size()] = u'\0';
  return TRUE;
}

std::u16string CSpeakHistoryCache::Entry(DWORD dwIndex) const {
  if (!IsOpen() || dwIndex >= kEntryCount) return {};
  const char16_t* entry = EntryAt(dwIndex);
  return std::u16string(entry, platform::BoundedLength(entry, kEntryChars));
}

void CSpeakHistoryCache::Close() {
  m_pEntries = nullptr;
  m_view.reset();
  m_hMapping.reset();
  m_sharedData.Close();
}

}  // namespace shell
