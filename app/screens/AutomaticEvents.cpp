// The automatic-event table: its defaults, its registry values and the
// holder that swaps whole tables under a lock.
#include "app/screens/AutomaticEvents.h"

#include <string>
#include <utility>

#include "app/shell/RegistryValues.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/debug.h"
#include "platform/os/registry.h"

namespace screens {

// The rows in list order, which the dialog's list, At and SetNotificationFlags index by position;
// event ids are not in that order, so Row searches. A row with an empty sound file or pattern,
// like EventRouteSkippedPoints, has none: GetSoundFile returns null, the dialog disables that box
// and Save writes nothing for it.
const std::array<AutomaticEventDefault, kAutomaticEventCount> kAutomaticEventDefaults = {{
    {12, 113, u"EventRouteApproachingTurn", u"Turn_Approaching.wav", u"0;1;300;0;500;1;900;0;1000;1;900", 5},
    {13, 114, u"EventRouteArrivedNearTurn", u"Turn_Now.wav", u"0;1;900;0;1000;1;900;0;500;1;300", 7},
    {1, 102, u"EventArrivedNearDestination", u"Arrival_at_Destination.wav", u"0;1;900;0;500;1;300;0;500;1;300", 7},
    {2, 103, u"EventArrivedNearVirtualLocation", u"Arrival_at_Virtual_Position.wav",
     u"0;1;300;0;500;1;300;0;500;1;300;0;500;1;900", 5},
    {11, 112, u"EventRouteArrivedWaypoint", u"Waypoint_Intersection.wav", u"0;1;300;0;500;1;300", 3},
    {14, 115, u"EventRouteContinueStraight", u"Continue_Straight.wav", u"0;1;900;0;500;1;300;0;500;1;900;0;500;1;300",
     7},
    {15, 116, u"EventRouteOffRoute", u"Veered_Off_Course.wav", u"2;1;900;0;500", 7},
    {16, 117, u"EventRouteSkippedPoints", u"", u"", 1},
    {17, 118, u"EventRouteWrongDirection", u"Wrong_Direction_at_Start.wav", u"0;1;300;0;500;1;900;0;500;1;900", 7},
    {21, 122, u"EventLookaroundStreetChanges", u"Look_Around_Changed_Street.wav",
     u"0;1;300;0;500;1;300;0;500;1;300;0;1000;1;900", 1},
    {22, 123, u"EventLookaroundCityChanges", u"Look_Around_Changed_City.wav",
     u"0;1;900;0;500;1;300;0;500;1;900;0;500;1;300;0;1000;1;300;0;500;1;300", 1},
    {23, 124, u"EventLookaroundMapChanges", u"Look_Around_Changed_State.wav", u"1;1;900;0;500", 1},
    {6, 107, u"EventGPSLostFix", u"Poor_Signal_or_Lost_Fix.wav", u"0;1;900;0;500;1;900;0;500;1;300", 7},
    {4, 105, u"EventGPSConnectionLost", u"Receiver_Disconnected.wav", u"0;1;300;0;500;1;900;0;500;1;300", 7},
}};

namespace {

void Log(const std::u16string& text) { OutputDebugStringW(text.c_str()); }

// A stored text replaces `field` only when it is a string of 1 to
// capacity - 1 characters. Anything else that is there is logged and the
// default stays: an empty name would silence the event, and a cut one would
// name another file.
void ReadTextOverride(HKEY key, const char16_t* registryKey, const char16_t* value, char16_t* field,
                      std::size_t capacity) {
  // Without an open key nothing is read and the default stays.
  if (key == nullptr) return;
  std::u16string text;
  // The limit is capacity - 1 so the terminator still fits: for SoundFile, 260 - 1 = 259
  // characters. When the read fails, the value's type and size are queried below to tell a missing
  // value, which is silent, from a logged one.
  if (shell::ReadRegString(key, value, text, capacity - 1)) {
    if (text.empty()) {
      Log(u"AutomaticEvents\\" + std::u16string(registryKey) + u" " + value + u" is empty; the default stays");
      return;
    }
    // The text is within the limit, so it is copied whole.
    shell::StrCopyN(field, capacity, text.c_str());
    return;
  }
  DWORD type = REG_NONE;
  DWORD bytes = 0;
  // With no data buffer, only the type and size are asked for; a missing value returns here with
  // nothing logged.
  if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return;  // not stored
  // A REG_SZ that failed the read was too long; any other type, REG_EXPAND_SZ included, is
  // reported as not a string.
  Log(u"AutomaticEvents\\" + std::u16string(registryKey) + u" " + value +
      (type == REG_SZ ? u" is longer than its field; the default stays" : u" is not a string; the default stays"));
}

}  // namespace

// Builds a new table from kAutomaticEventDefaults; string fields are copied bounded by their
// widths, names come from the catalogue or stay empty, and the global switch starts at 1 (on).
std::shared_ptr<const CAutomaticEventTable> CAutomaticEventTable::Defaults(shell::CStringCatalog* catalog) {
  auto table = std::make_shared<CAutomaticEventTable>();
  for (const AutomaticEventDefault& row : kAutomaticEventDefaults) {
    // m_count counts up to kAutomaticEventCount, the size of both arrays, so the writes stay
    // inside m_records.
    AutomaticEventRecord& record = table->m_records[table->m_count++];
    record.dwEventId = row.eventId;
    const std::u16string name = catalog != nullptr ? catalog->GetText(row.nameText) : std::u16string();
    shell::StrCopyN(record.szName, kEventNameChars, name.c_str());
    shell::StrCopyN(record.szRegistryKey, kRegistryKeyChars, row.registryKey);
    shell::StrCopyN(record.szSoundFile, kSoundFileChars, row.soundFile);
    shell::StrCopyN(record.szVibrationPattern, kVibrationPatternChars, row.vibrationPattern);
    record.dwNotificationFlags = row.notificationFlags;
  }
  table->m_dwVibration = 1;
  return table;
}

std::shared_ptr<const CAutomaticEventTable> CAutomaticEventTable::Load(shell::CStringCatalog* catalog) {
  // Defaults returns a const table, so it is copied into a writable one to take the registry
  // values; the row order, ids, names and registry keys stay as the defaults set them.
  auto table = std::make_shared<CAutomaticEventTable>(*Defaults(catalog));
  for (std::size_t i = 0; i < table->m_count; ++i) {
    AutomaticEventRecord& record = table->m_records[i];
    // Each row reads its own subkey, for example AutomaticEvents\EventRouteOffRoute.
    const std::u16string path = std::u16string(kAutomaticEventsKey) + u"\\" + record.szRegistryKey;
    shell::RegKey key(HKEY_LOCAL_MACHINE, path);
    ReadTextOverride(key.get(), record.szRegistryKey, kSoundFileValue, record.szSoundFile, kSoundFileChars);
    ReadTextOverride(key.get(), record.szRegistryKey, kVibrationSongValue, record.szVibrationPattern,
                     kVibrationPatternChars);
    shell::ReadRegDword(key.get(), kNotificationFlagsValue, record.dwNotificationFlags);
  }
  shell::RegKey key(HKEY_LOCAL_MACHINE, kAutomaticEventsKey);
  // The global switch is read from the main key itself, not from a row's subkey.
  shell::ReadRegDword(key.get(), kVibrationValue, table->m_dwVibration);
  return table;
}

// Linear search over at most 14 rows; the first match wins.
const AutomaticEventRecord* CAutomaticEventTable::Row(DWORD eventId) const {
  for (std::size_t i = 0; i < m_count; ++i)
    if (m_records[i].dwEventId == eventId) return &m_records[i];
  return nullptr;
}

// An event type without a row counts as off for every bit.
bool CAutomaticEventTable::HasFlag(DWORD eventId, DWORD bit) const {
  const AutomaticEventRecord* record = Row(eventId);
  return record != nullptr && (record->dwNotificationFlags & bit) != 0;
}

// Null for an empty text, so callers need a single test for "no row" and "no file".
const char16_t* CAutomaticEventTable::GetSoundFile(DWORD eventId) const {
  const AutomaticEventRecord* record = Row(eventId);
  return record != nullptr && record->szSoundFile[0] != u'\0' ? record->szSoundFile : nullptr;
}

const char16_t* CAutomaticEventTable::GetVibrationPattern(DWORD eventId) const {
  const AutomaticEventRecord* record = Row(eventId);
  return record != nullptr && record->szVibrationPattern[0] != u'\0' ? record->szVibrationPattern : nullptr;
}

// Every write is attempted even after one fails; &= makes the result false if any failed. Defaults
// are written too, so after a successful Save each row's subkey exists.
bool CAutomaticEventTable::Save() const {
  using shell::kRootLocalMachine;
  bool written = shell::RegWriteDword(kRootLocalMachine, kAutomaticEventsKey, kVibrationValue, m_dwVibration);
  for (std::size_t i = 0; i < m_count; ++i) {
    const AutomaticEventRecord& record = m_records[i];
    const std::u16string path = std::u16string(kAutomaticEventsKey) + u"\\" + record.szRegistryKey;
    // An empty text is not written, so whatever is stored under that name stays.
    if (record.szSoundFile[0] != u'\0')
      written &= shell::RegWriteString(kRootLocalMachine, path.c_str(), kSoundFileValue, record.szSoundFile) != FALSE;
    if (record.szVibrationPattern[0] != u'\0')
      written &= shell::RegWriteString(kRootLocalMachine, path.c_str(), kVibrationSongValue,
                                       record.szVibrationPattern) != FALSE;
    written &= shell::RegWriteDword(kRootLocalMachine, path.c_str(), kNotificationFlagsValue,
                                    record.dwNotificationFlags) != FALSE;
  }
  return written;
}

CAutomaticEvents::CAutomaticEvents(shell::CStringCatalog* catalog)
    : m_pCatalog(catalog), m_table(CAutomaticEventTable::Defaults(catalog)) {}

EventTableSnapshot CAutomaticEvents::Snapshot() const {
  // Only the shared pointer is copied under the lock; the caller's copy keeps that table alive
  // after the lock is released.
  std::lock_guard<std::mutex> hold(m_lock);
  return m_table;
}

shell::AutomaticEventSnapshot CAutomaticEvents::GetEventSnapshot(LONG type) {
  shell::AutomaticEventSnapshot event;
  // A negative type returns the snapshot as built, without reading the table.
  if (type < 0) return event;
  const EventTableSnapshot table = Snapshot();
  // The switch is set even when the type has no row.
  event.dwVibration = table->VibrationSwitch();
  const AutomaticEventRecord* record = table->Row(static_cast<DWORD>(type));
  if (record == nullptr) return event;
  event.bHasRow = true;
  event.row.dwNotificationFlags = record->dwNotificationFlags;
  event.row.soundFile = record->szSoundFile;
  event.row.vibrationPattern = record->szVibrationPattern;
  return event;
}

void CAutomaticEvents::Swap(std::shared_ptr<const CAutomaticEventTable> table) {
  // The old table leaves the lock in `table` and is freed after it, when no
  // snapshot of it is left; a reader holding one keeps it whole.
  std::lock_guard<std::mutex> hold(m_lock);
  m_table.swap(table);
}

bool CAutomaticEvents::LoadEvents() {
  // Load reads the registry before Swap takes the lock, so the tick thread is not held up by
  // registry reads.
  Swap(CAutomaticEventTable::Load(m_pCatalog));
  return true;
}

// The registry is written from a snapshot, outside the lock.
bool CAutomaticEvents::SaveEvents() const { return Snapshot()->Save(); }

bool CAutomaticEvents::RestoreDefaults() {
  // The delete's result is not checked; Load then reads whatever is left, which after a full
  // delete is just the defaults.
  shell::RegDeleteKey(shell::kRootLocalMachine, kAutomaticEventsKey);
  return LoadEvents();
}

bool CAutomaticEvents::SetNotificationFlags(std::size_t index, DWORD flags) {
  // Copy, change and swap under the one lock, so that two edits never lose
  // each other and a reload in between is not undone by a stale copy.
  std::lock_guard<std::mutex> hold(m_lock);
  // The range check runs under the lock, against the table that is about to be copied.
  if (index >= m_table->m_count) return false;
  // Readers holding the current table keep seeing it unchanged; only the copy gets the new flags.
  auto table = std::make_shared<CAutomaticEventTable>(*m_table);
  table->m_records[index].dwNotificationFlags = flags;
  // old keeps the previous table alive until the function returns.
  std::shared_ptr<const CAutomaticEventTable> old = std::exchange(m_table, std::move(table));
  return true;
}

// No check on `on`: readers test the switch against zero, so any nonzero value means on. The
// dialog passes only 0 or 1.
void CAutomaticEvents::SetVibrationSwitch(DWORD on) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto table = std::make_shared<CAutomaticEventTable>(*m_table);
  table->m_dwVibration = on;
  std::shared_ptr<const CAutomaticEventTable> old = std::exchange(m_table, std::move(table));
}

}  // namespace screens
