// The screen reader's shared memory as the program sees it: the slot array
// OV_SHARE_DATA (32-bit words the reader and its users read and write
// without locking) and the shared speech history
// OV_SHARE_SPEAK_HISTORY_CACHE (the last five things the program said, which
// the reader lets the user read back).
//
// Both are shared with another product, so every index and length read from
// them is checked before use: a slot index out of range gives the default, a
// history entry without its terminator counts as full.
#pragma once

#include <string>
#include <string_view>

#include "platform/os/named.h"
#include "platform/os/wintypes.h"
#include "typelib/OrlavoceWire.h"

namespace shell {

using orlavoce::kSharedDataEventName;
using orlavoce::kSharedDataName;
using orlavoce::kSharedSlotCount;
using orlavoce::kSpeakHistoryName;
using orlavoce::SharedSlot;
using enum orlavoce::SharedSlot;

class CSharedData {
 public:
  CSharedData() = default;
  ~CSharedData() { Close(); }
  CSharedData(const CSharedData&) = delete;
  CSharedData& operator=(const CSharedData&) = delete;

  // Creates or opens the array of `dwCount` slots and maps it, and creates
  // the auto-reset event that tells whether another user initialised it.
  // When the event already existed and `bForce` is off, the contents stay;
  // otherwise the array is zeroed. FALSE (nothing kept open) when a count of
  // 0 or above 65536 is asked, or the array is smaller than asked, or an
  // object cannot be made. Opening again closes first.
  BOOL Open(BOOL bForce, DWORD dwCount);
  // The slot's value; `dwDefault` for an index below 0 or at or beyond the
  // count, or when not open.
  DWORD GetSlot(int nIndex, DWORD dwDefault) const;
  // Ignored for such an index, or when not open.
  void SetSlot(int nIndex, DWORD dwValue);
  void Close();
  bool IsOpen() const { return m_pView != nullptr; }

 private:
  platform::HandleOwner m_hMapping;
  platform::ViewOwner m_view;
  DWORD* m_pView = nullptr;  // the view as slots
  DWORD m_dwCount = 0;
  platform::HandleOwner m_hEvent;
};

class CSpeakHistoryCache {
 public:
  static constexpr DWORD kEntryCount = orlavoce::kSpeakHistoryEntryCount;
  static constexpr DWORD kEntryBytes = orlavoce::kSpeakHistoryEntryBytes;
  static constexpr DWORD kEntryChars = kEntryBytes / sizeof(char16_t);  // with the terminator
  static constexpr DWORD kMappingBytes = orlavoce::kSpeakHistoryBytes;

  CSpeakHistoryCache() = default;
  ~CSpeakHistoryCache() { Close(); }
  CSpeakHistoryCache(const CSpeakHistoryCache&) = delete;
  CSpeakHistoryCache& operator=(const CSpeakHistoryCache&) = delete;

  // Creates or opens the history and its own view of the slot array (not
  // forced). With `bReset` the history and slots 30 to 32 are zeroed. FALSE
  // (nothing kept open) when either cannot be opened.
  BOOL Open(BOOL bReset);
  // Moves on to the next entry (after the fifth, the first again) and empties it.
  void NextEntry();
  // Adds the text to the current entry, after ", " when the entry holds
  // text already. Refused whole (FALSE) when the entry would no longer hold
  // it: its length plus the text's plus 3 above 4096 characters. FALSE when
  // not open.
  BOOL Append(std::u16string_view text);
  void Close();
  bool IsOpen() const { return m_pEntries != nullptr; }

  // The current entry's index, 0 to 4; and an entry's text (empty when not
  // open or for an index beyond the entries).
  DWORD CurrentIndex() const;
  std::u16string Entry(DWORD dwIndex) const;

 private:
  char16_t* EntryAt(DWORD dwIndex) const { return m_pEntries + dwIndex * kEntryChars; }

  platform::HandleOwner m_hMapping;
  platform::ViewOwner m_view;
  char16_t* m_pEntries = nullptr;
  CSharedData m_sharedData;
};

}  // namespace shell
