// Device services the shell asks of the system: which kind of phone it
// runs on, whether its keypad is locked, the battery, telephone calls, the
// phone's start screen, the sounds of the settings folder and keeping the
// device awake. The busy indicator, text messages and the splash window have
// headers of their own (BusyIndicator.h, SmsSender.h, SplashWindow.h).
#pragma once

#include <string>

#include "app/shell/ShellUtilities.h"
#include "platform/os/files.h"
#include "platform/os/named.h"
#include "platform/os/thread.h"
#include "platform/os/wintypes.h"

namespace shell {

inline constexpr DWORD kPlatformUnknown = 0;  // or a system newer than major version 5
inline constexpr DWORD kPlatformSmartphone = 1;
inline constexpr DWORD kPlatformPocketPC = 2;

// The system's major version, 0xFFFF when it cannot be told.
DWORD GetOSMajorVersion();
// kPlatformUnknown, kPlatformSmartphone or kPlatformPocketPC.
DWORD GetPlatformType();
// TRUE when the lock state could be read; `*pbLocked` (set to FALSE first)
// is TRUE when the keypad is locked.
BOOL IsDeviceLocked(BOOL* pbLocked);

// ---- battery ------------------------------------------------------------------------------

// The registry value the phone's battery driver keeps, read when nothing
// else answers: HKEY_LOCAL_MACHINE "System\State\Battery" DWORD "Main".
inline constexpr char16_t kBatteryStateKey[] = u"System\\State\\Battery";
// The message the reader's input handler answers with the battery state
// (percent in the low 16 bits, charging in the high 16 bits).
inline constexpr UINT kInputHandlerBatteryMessage = 0x0404;
inline constexpr UINT kInputHandlerBatteryTimeoutMs = 1000;
// A percentage nobody knows; the screens say nothing of the charge then.
inline constexpr DWORD kBatteryPercentUnknown = 255;

// TRUE when the battery's state is known: `*pdwPercent` (0..100, or
// kBatteryPercentUnknown) and `*pbCharging` (on external power). Asked, in
// order, of the system's power status, of this device's reader's input
// handler when it runs in another process, and of the battery driver's registry value "Main"
// (charging is its bit 1; its high 16 bits 21, 41 and 61 give 25, 50 and
// 75 %, any other high part 100 %, no high part 0 %). Both outputs are set
// to 0 first; FALSE for a null pointer or when nothing answers.
BOOL GetBatteryStatus(DWORD* pdwPercent, BOOL* pbCharging);

// ---- calls and the start screen -----------------------------------------------------------

// What PlaceCall gives for a missing or empty number: nothing is dialled.
inline constexpr LONG kPlaceCallNoNumber = -4;

// Asks the phone to call `pszNumber`; the telephone's result (0 when the
// call was handed on), kPlaceCallNoNumber without a number.
LONG PlaceCall(const char16_t* pszNumber, const char16_t* pszAppName = nullptr,
               const char16_t* pszCalledParty = nullptr, const char16_t* pszComment = nullptr);

// Brings the phone's start screen (the window of class
// "DesktopExplorerWindow") forward with the windows it owns; nothing when
// there is none.
void ShowTodayScreen();

// ---- sounds of the settings folder --------------------------------------------------------

// How the program plays its sounds: from a file, never the default sound,
// without waiting.
inline constexpr DWORD kSoundFlags = 0x00022001u;

// "<SettingsDirectory>\<name>" into `path`; FALSE (path untouched) when the
// value is missing, the name is empty, or the path would not fit MAX_PATH
// characters with its terminator.
BOOL GetSettingsFilePath(const char16_t* pszName, std::u16string& path);
// Plays that file (kSoundFlags); FALSE when there is no path or the sound
// would not play.
BOOL PlaySettingsSound(const char16_t* pszName);

// ---- keeping the device awake -------------------------------------------------------------

inline constexpr DWORD kKeepDeviceOnIntervalMs = 5000;

// While the program runs, tells the system every 5 seconds that the user is
// busy, unless "GPSKeepDeviceOn" (DWORD under the program's key, default 1)
// is 0, read anew each time so that a change of the setting takes effect
// within the interval. Waits on the platform clock, so a virtual clock
// steps it. Stop (and the destructor) ends the thread at once.
class CKeepDeviceOn {
 public:
  CKeepDeviceOn() = default;
  ~CKeepDeviceOn() { Stop(); }
  CKeepDeviceOn(const CKeepDeviceOn&) = delete;
  CKeepDeviceOn& operator=(const CKeepDeviceOn&) = delete;

  // FALSE when it runs already or the thread cannot be made.
  BOOL Start();
  void Stop();

 private:
  static DWORD Run(void* self);

  platform::HandleOwner m_hStopEvent;
  platform::Thread m_thread;
};

}  // namespace shell
