// The platform kind, the keypad lock, the battery, calls, the start
// screen, the settings folder's sounds and the keep-awake thread.
#include "app/shell/DeviceServices.h"

#include <unistd.h>

#include "app/shell/InputHandlerLink.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ShellUtilities.h"
#include "platform/device/journal.h"
#include "platform/device/phone.h"
#include "platform/device/power.h"
#include "platform/device/sound.h"
#include "platform/os/event.h"
#include "platform/os/format.h"
#include "platform/os/named.h"
#include "platform/os/system.h"
#include "platform/os/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/remote.h"
#include "platform/ui/window.h"

namespace shell {

DWORD GetOSMajorVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) return 0xFFFF;
  return info.dwMajorVersion;
}

DWORD GetPlatformType() {
  // The platform names belong to the phones of major version 5 and before;
  // a newer system is not told apart.
  if (GetOSMajorVersion() > 5) return kPlatformUnknown;
  char16_t name[64] = {};
  SetLastError(0);
  if (!SystemParametersInfoW(SPI_GETPLATFORMTYPE, sizeof name, name, 0)) {
    // Only a Smartphone refuses a program this question.
    return GetLastError() == static_cast<DWORD>(ERROR_ACCESS_DENIED) ? kPlatformSmartphone : kPlatformUnknown;
  }
  const std::u16string_view platform(name, platform::BoundedLength(name, 63));
  if (platform::EqualsIgnoringCase(platform, u"PocketPC")) return kPlatformPocketPC;
  if (platform::EqualsIgnoringCase(platform, u"Smartphone")) return kPlatformSmartphone;
  return kPlatformUnknown;
}

BOOL IsDeviceLocked(BOOL* pbLocked) {
  if (pbLocked == nullptr) return FALSE;
  *pbLocked = FALSE;
  // The phone's shell library answers this by an ordinal export; the
  // platform layer gives the same query by name.
  DWORD state = 0;
  if (QueryDeviceLockState(&state) != 0) return FALSE;
  *pbLocked = state == 2 ? TRUE : FALSE;
  return TRUE;
}

namespace {

// A percentage as the screens take it: 0..100, or unknown.
DWORD BoundPercent(DWORD percent) {
  if (percent == kBatteryPercentUnknown) return percent;
  return percent > 100 ? 100 : percent;
}

bool BatteryFromSystem(DWORD& percent, BOOL& charging) {
  SYSTEM_POWER_STATUS_EX2 status{};
  if (GetSystemPowerStatusEx2(&status, sizeof status, TRUE) == 0) return false;
  percent = BoundPercent(status.BatteryLifePercent);
  charging = status.ACLineStatus == AC_LINE_ONLINE ? TRUE : FALSE;
  return true;
}

// The reader's input handler, when it runs in a process of its own, knows
// the battery on phones whose power driver does not answer programs. Only
// this device's input handler is asked: windows are found across all the
// user's processes, but the named event belongs to the device, so another
// device's reader (a test beside this one) never answers for this one.
bool BatteryFromInputHandler(DWORD& percent, BOOL& charging) {
  platform::HandleOwner running(OpenEventW(SYNCHRONIZE, FALSE, kInputHandlerRunningEventName));
  if (!running) return false;
  HWND handler = FindWindowW(kInputHandlerClass, nullptr);
  if (handler == nullptr) return false;
  DWORD process = 0;
  GetWindowThreadProcessId(handler, &process);
  if (process == 0 || process == static_cast<DWORD>(::getpid())) return false;
  DWORD_PTR answer = static_cast<DWORD_PTR>(-1);
  if (SendMessageTimeoutW(handler, kInputHandlerBatteryMessage, 0, 0, SMTO_NORMAL, kInputHandlerBatteryTimeoutMs,
                          &answer) == 0 ||
      answer == static_cast<DWORD_PTR>(-1) || static_cast<DWORD>(answer) == 0xFFFFFFFFu)
    return false;
  percent = BoundPercent(static_cast<DWORD>(answer) & 0xFFFF);
  charging = ((static_cast<DWORD>(answer) >> 16) & 0xFFFF) != 0 ? TRUE : FALSE;
  return true;
}

// The battery driver's value: bit 1 charging, the high word a coarse level.
bool BatteryFromRegistry(DWORD& percent, BOOL& charging) {
  DWORD main = 0;
  if (!RegReadDword(kRootLocalMachine, kBatteryStateKey, u"Main", &main, 0) || main == 0) return false;
  charging = (main & 0x2) != 0 ? TRUE : FALSE;
  if (main <= 0xFFFF) {
    percent = 0;
    return true;
  }
  switch (main >> 16) {
    case 21: percent = 25; break;
    case 41: percent = 50; break;
    case 61: percent = 75; break;
    default: percent = 100; break;
  }
  return true;
}

}  // namespace

BOOL GetBatteryStatus(DWORD* pdwPercent, BOOL* pbCharging) {
  if (pdwPercent == nullptr || pbCharging == nullptr) return FALSE;
  *pdwPercent = 0;
  *pbCharging = FALSE;
  DWORD percent = 0;
  BOOL charging = FALSE;
  if (!BatteryFromSystem(percent, charging) && !BatteryFromInputHandler(percent, charging) &&
      !BatteryFromRegistry(percent, charging))
    return FALSE;
  *pdwPercent = percent;
  *pbCharging = charging;
  return TRUE;
}

LONG PlaceCall(const char16_t* pszNumber, const char16_t* pszAppName, const char16_t* pszCalledParty,
               const char16_t* pszComment) {
  // A call without a number would ring nobody: it is refused here, before
  // the telephone is asked.
  if (pszNumber == nullptr || *pszNumber == u'\0') return kPlaceCallNoNumber;
  return tapiRequestMakeCallW(pszNumber, pszAppName, pszCalledParty, pszComment);
}

void ShowTodayScreen() {
  HWND desktop = FindWindowW(u"DesktopExplorerWindow", nullptr);
  // Without the phone's start screen (a desktop here has none) the program
  // still steps back as the user asked; the journal says whether anything
  // came forward.
  platform::device::WriteJournal("today-screen",
                                 {platform::device::JournalField::Word("result", desktop != nullptr ? "shown" : "none")});
  if (desktop == nullptr) return;
  // The low bit asks for the shell's owned windows to come forward too; the
  // window system here has no owned windows to bring, so the handle is
  // given as it is.
  SetForegroundWindow(desktop);
}

BOOL GetSettingsFilePath(const char16_t* pszName, std::u16string& path) {
  if (pszName == nullptr || *pszName == u'\0') return FALSE;
  std::u16string folder;
  if (!ReadProgramString(values::kSettingsDirectory, folder)) return FALSE;
  const std::size_t nameLength = platform::BoundedLength(pszName, MAX_PATH);
  if (folder.size() + 1 + nameLength >= static_cast<std::size_t>(MAX_PATH)) return FALSE;
  path = platform::FormatW(u"%s\\%s", {folder, std::u16string_view(pszName, nameLength)});
  return TRUE;
}

BOOL PlaySettingsSound(const char16_t* pszName) {
  std::u16string path;
  if (!GetSettingsFilePath(pszName, path)) return FALSE;
  return PlaySoundW(path.c_str(), nullptr, kSoundFlags);
}

BOOL CKeepDeviceOn::Start() {
  if (m_hStopEvent) return FALSE;
  m_hStopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!m_hStopEvent) return FALSE;
  if (!m_thread.Start(&CKeepDeviceOn::Run, this, 0)) {
    m_hStopEvent.reset();
    return FALSE;
  }
  return TRUE;
}

void CKeepDeviceOn::Stop() {
  if (!m_hStopEvent) return;
  SetEvent(m_hStopEvent.get());
  m_thread.Close();
  m_hStopEvent.reset();
}

DWORD CKeepDeviceOn::Run(void* self) {
  auto* keeper = static_cast<CKeepDeviceOn*>(self);
  do {
    try {
      if (ReadProgramDword(values::kGPSKeepDeviceOn) != 0) SystemIdleTimerReset();
    } catch (...) {
      // Out of memory reading the setting: the device is kept awake.
      SystemIdleTimerReset();
    }
  } while (WaitForSingleObject(keeper->m_hStopEvent.get(), kKeepDeviceOnIntervalMs) == WAIT_TIMEOUT);
  return 0;
}

}  // namespace shell
