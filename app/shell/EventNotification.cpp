// An event's vibration and sound, and the radio switched off with the
// receiver's connection.
#include "app/shell/EventNotification.h"

#include "app/shell/DeviceServices.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/VibrationPlayer.h"
#include "platform/device/bluetooth.h"
#include "platform/device/sound.h"
#include "platform/os/registry.h"

namespace shell {

void PlayEventNotification(const AutomaticEventSnapshot& event, CVibrationPlayer& player) {
  const AutomaticEventRow& row = event.row;
  // Vibrates only when all three hold: the global switch is on, the row's vibrate bit is set, and
  // the row has a pattern.
  if (event.dwVibration != 0 && (row.dwNotificationFlags & kNotifyVibrate) != 0 && !row.vibrationPattern.empty())
    player.PlaySong(row.vibrationPattern.c_str());
  if ((row.dwNotificationFlags & kNotifySound) == 0 || row.soundFile.empty()) return;
  // A null sound stops whatever is playing, so the event's sound replaces it instead of being
  // refused.
  PlaySoundW(nullptr, nullptr, 0);
  std::u16string path;
  if (GetSettingsFilePath(row.soundFile.c_str(), path)) PlaySoundW(path.c_str(), nullptr, kSoundFlags);
}

BOOL AutoTurnOffBluetooth() {
  // Only whether the value exists matters; its contents are not read.
  if (ProgramValueExists(values::kStackMode)) return FALSE;
  if (ReadProgramDword(values::kAutoTurnOffBluetooth) == 0) return FALSE;
  // TRUE only when BthSetMode reports ERROR_SUCCESS.
  return BthSetMode(BTH_POWER_OFF) == ERROR_SUCCESS ? TRUE : FALSE;
}

}  // namespace shell
