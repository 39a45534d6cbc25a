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

namespace {

constexpr char16_t kBluetoothStackKey[] = u"Software\\WIDCOMM\\BtConfig\\General";

// Whether the value exists, whatever its type.
bool HasValue(const char16_t* key, const char16_t* name) {
  const platform::RegKeyOwner opened = platform::OpenRegKey(HKEY_LOCAL_MACHINE, key, KEY_READ);
  if (!opened) return false;
  DWORD type = 0;
  DWORD size = 0;
  return RegQueryValueExW(opened.get(), name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
}

}  // namespace

void PlayEventNotification(const AutomaticEventSnapshot& event, CVibrationPlayer& player) {
  const AutomaticEventRow& row = event.row;
  if (event.dwVibration != 0 && (row.dwNotificationFlags & kNotifyVibrate) != 0 && !row.vibrationPattern.empty())
    player.PlaySong(row.vibrationPattern.c_str());
  if ((row.dwNotificationFlags & kNotifySound) == 0 || row.soundFile.empty()) return;
  PlaySoundW(nullptr, nullptr, 0);
  std::u16string path;
  if (GetSettingsFilePath(row.soundFile.c_str(), path)) PlaySoundW(path.c_str(), nullptr, kSoundFlags);
}

BOOL AutoTurnOffBluetooth() {
  if (HasProgramDword(values::kStackMode, nullptr)) return FALSE;
  if (ReadProgramDword(values::kAutoTurnOffBluetooth) == 0) return FALSE;
  return BthSetMode(BTH_POWER_OFF) == ERROR_SUCCESS ? TRUE : FALSE;
}

}  // namespace shell
