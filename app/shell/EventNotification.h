// How an automatic event is felt and heard besides speech: its vibration
// song and its sound file, as the automatic-event table sets them for the
// event's type, and the Bluetooth radio switched off when the receiver's
// connection is lost.
//
// The sink reads the table through IAutomaticEventSource: one copy of the
// type's row (and the global vibration switch), taken under the table's
// lock for one event and held by the sink for that event only, so that a
// reload of the table (Cancel, Restore Defaults) on the user-interface
// thread never frees what the tick thread reads.
#pragma once

#include <string>

#include "platform/os/wintypes.h"

namespace shell {

class CVibrationPlayer;

// NotificationFlags bits.
inline constexpr DWORD kNotifySpeak = 0x1;
inline constexpr DWORD kNotifyVibrate = 0x2;
inline constexpr DWORD kNotifySound = 0x4;

// One row of the automatic-event table as the sink uses it.
struct AutomaticEventRow {
  DWORD dwNotificationFlags = 0;
  std::u16string soundFile;         // a file of the settings folder; empty: none
  std::u16string vibrationPattern;  // a vibration song; empty: none
};

// What the sink holds for one event.
struct AutomaticEventSnapshot {
  bool bHasRow = false;  // false: the table has no row for the type (all bits off)
  AutomaticEventRow row;
  DWORD dwVibration = 1;  // the global vibration switch ("Vibration", default 1)

  bool IsSpeakOn() const { return (row.dwNotificationFlags & kNotifySpeak) != 0; }
};

// The automatic-event table as the sink sees it. Called from the engine's
// tick thread (and the user-interface thread); the implementation copies
// under its own lock.
class IAutomaticEventSource {
 public:
  // The row of `type` and the global switch as they stand now; bHasRow false
  // (flags 0, no sound, no pattern) for a type without a row.
  virtual AutomaticEventSnapshot GetEventSnapshot(LONG type) = 0;

 protected:
  ~IAutomaticEventSource() = default;
};

// Vibrates the row's song when vibration is on globally and for the event,
// then, when the event's sound is on and it has a sound file, stops the
// sound that plays and plays "<SettingsDirectory>\<file>" (from the file,
// no default sound, without waiting); no sound when the folder is not set
// or the path would be too long.
void PlayEventNotification(const AutomaticEventSnapshot& event, CVibrationPlayer& player);

// On a device whose Bluetooth stack is not the one that keeps
// "Software\WIDCOMM\BtConfig\General" "StackMode", switches the radio off
// when the user asked for it ("AutoTurnOffBluetooth" under the program's
// key, DWORD, default 0). TRUE when the radio was switched off.
BOOL AutoTurnOffBluetooth();

}  // namespace shell
