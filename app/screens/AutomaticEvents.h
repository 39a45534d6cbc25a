// The automatic-event table: for each kind of automatic event the engine
// raises, whether the program speaks it, plays its sound file and vibrates
// its pattern, with the file and the pattern. Fourteen rows with fixed
// defaults, overridden by the registry under
// HKLM "Software\Quellwork\Tirvane\AutomaticEvents".
//
// The table is read by the event sink on the engine's tick thread while the
// dialog changes it on the UI thread. A table is therefore never changed in
// place: every change (a reload, Restore Defaults, an edit in the dialog)
// builds a new table aside and swaps it in under the holder's lock. A reader
// takes a snapshot (a shared reference to one table) and reads it for as
// long as it holds it; the records it reads are freed only when the last
// snapshot of that table is let go.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

#include "app/shell/EventNotification.h"
#include "platform/os/wintypes.h"

namespace shell {
class CStringCatalog;
}

namespace screens {

// NotificationFlags bits, as the event sink reads them.
using shell::kNotifySound;
using shell::kNotifySpeak;
using shell::kNotifyVibrate;

// Field widths in characters, the terminator included: a sound file name
// holds at most 259 characters and a pattern at most 255.
inline constexpr std::size_t kEventNameChars = 200;
inline constexpr std::size_t kRegistryKeyChars = 200;
inline constexpr std::size_t kSoundFileChars = 260;
inline constexpr std::size_t kVibrationPatternChars = 256;

// One row of the table, as the phone stored it (1840 bytes).
struct AutomaticEventRecord {
  DWORD dwEventId;
  char16_t szName[kEventNameChars];
  char16_t szRegistryKey[kRegistryKeyChars];
  char16_t szSoundFile[kSoundFileChars];
  char16_t szVibrationPattern[kVibrationPatternChars];
  DWORD dwNotificationFlags;
};
static_assert(sizeof(AutomaticEventRecord) == 1840);

// The registry key of the table; each row has a subkey named by its registry
// key holding SoundFile, VibrationSong and NotificationFlags, and the key
// itself holds Vibration (the global switch).
inline constexpr char16_t kAutomaticEventsKey[] = u"Software\\Quellwork\\Tirvane\\AutomaticEvents";
inline constexpr char16_t kVibrationValue[] = u"Vibration";
inline constexpr char16_t kSoundFileValue[] = u"SoundFile";
inline constexpr char16_t kVibrationSongValue[] = u"VibrationSong";
inline constexpr char16_t kNotificationFlagsValue[] = u"NotificationFlags";

// A row's defaults: event id, catalogue number of its name, registry key,
// sound file and pattern (empty: none), flags.
struct AutomaticEventDefault {
  DWORD eventId;
  DWORD nameText;
  const char16_t* registryKey;
  const char16_t* soundFile;
  const char16_t* vibrationPattern;
  DWORD notificationFlags;
};
inline constexpr std::size_t kAutomaticEventCount = 14;
// The rows in list order.
extern const std::array<AutomaticEventDefault, kAutomaticEventCount> kAutomaticEventDefaults;

// One immutable table: the rows in list order and the global vibration
// switch. Everything here may be read from any thread.
class CAutomaticEventTable {
 public:
  // The table of the defaults; names from `catalog` (empty without one).
  static std::shared_ptr<const CAutomaticEventTable> Defaults(shell::CStringCatalog* catalog);
  // The defaults with the registry's values over them. A stored SoundFile or
  // VibrationSong that is empty, is not a string, or does not fit its field
  // keeps the row's default and is written to the debug output; it is never
  // cut. NotificationFlags counts only as a 4-byte DWORD, Vibration too.
  static std::shared_ptr<const CAutomaticEventTable> Load(shell::CStringCatalog* catalog);

  std::size_t Count() const { return m_count; }
  // The row at `index` in list order; null out of range.
  const AutomaticEventRecord* At(std::size_t index) const { return index < m_count ? &m_records[index] : nullptr; }
  // The first row of that event type; null when none has it.
  const AutomaticEventRecord* Row(DWORD eventId) const;
  DWORD VibrationSwitch() const { return m_dwVibration; }

  // False for an event type without a row.
  bool IsSpeakOn(DWORD eventId) const { return HasFlag(eventId, kNotifySpeak); }
  bool IsVibrateOn(DWORD eventId) const { return HasFlag(eventId, kNotifyVibrate); }
  bool IsSoundOn(DWORD eventId) const { return HasFlag(eventId, kNotifySound); }
  // The row's text; null when there is no row or the text is empty. Valid
  // while the table is held.
  const char16_t* GetSoundFile(DWORD eventId) const;
  const char16_t* GetVibrationPattern(DWORD eventId) const;

  // Writes Vibration, then for each row SoundFile and VibrationSong when not
  // empty and always NotificationFlags. False when a write failed.
  bool Save() const;

 private:
  friend class CAutomaticEvents;
  bool HasFlag(DWORD eventId, DWORD bit) const;

  std::array<AutomaticEventRecord, kAutomaticEventCount> m_records{};
  std::size_t m_count = 0;
  DWORD m_dwVibration = 1;
};

using EventTableSnapshot = std::shared_ptr<const CAutomaticEventTable>;

// The one holder of the table, shared by the dialog (UI thread) and the
// event sink (tick thread). Starts with the defaults until LoadEvents.
class CAutomaticEvents : public shell::IAutomaticEventSource {
 public:
  explicit CAutomaticEvents(shell::CStringCatalog* catalog = nullptr);
  CAutomaticEvents(const CAutomaticEvents&) = delete;
  CAutomaticEvents& operator=(const CAutomaticEvents&) = delete;

  // The current table, never null. Hold it for one event: the rows stay
  // valid while it is held, whatever the dialog does meanwhile.
  EventTableSnapshot Snapshot() const;

  // The sink's view of one event: a copy of the type's row (the first row of
  // that type) and the global switch, taken from one snapshot.
  shell::AutomaticEventSnapshot GetEventSnapshot(LONG type) override;

  // Reloads from the registry (Cancel: the edits are dropped). Always true.
  bool LoadEvents();
  // Writes the current table.
  bool SaveEvents() const;
  // Deletes the whole AutomaticEvents key and reloads: the defaults.
  bool RestoreDefaults();

  // Live edits: the row at `index` gets `flags`; the global switch `on`.
  // False (nothing changed) for an index out of range.
  bool SetNotificationFlags(std::size_t index, DWORD flags);
  void SetVibrationSwitch(DWORD on);

 private:
  void Swap(std::shared_ptr<const CAutomaticEventTable> table);

  shell::CStringCatalog* m_pCatalog;
  mutable std::mutex m_lock;
  std::shared_ptr<const CAutomaticEventTable> m_table;
};

}  // namespace screens
