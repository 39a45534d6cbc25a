// Vibration and the notification lights: the phone's Vibrate, VibrateStop,
// VibrateGetDeviceCaps, NLedGetDeviceInfo and NLedSetDevice.
//
// A computer has neither, so these keep the state the phone would be in and
// write every call to the device journal (journal.h):
//
//   vibrate notes=<n> pattern="<ms>:<amplitude>:<frequency>,..." repeat=<0|1> timeout=<ms|infinite> result=...
//   vibrate-stop
//   vibrate-caps which=<n> answer=<n>
//   led-info id=<n> answer=...
//   led number=<n> state=<off|on|blink> cycle=<ms> on=<ms> off=<ms> result=...
//
// The device has a vibrator unless its registry says otherwise
// (HKEY_LOCAL_MACHINE "System\Device" DWORD "Vibrator" 0). It has two lights:
// number 0, the notification light, and, when it has a vibrator, number 1,
// the vibrator as the phone's driver shows it: a light whose cycle cannot be
// adjusted (lCycleAdjust -1).
#pragma once

#include "platform/com/types.h"
#include "platform/os/wintypes.h"

struct VIBRATENOTE {
  USHORT wDuration;  // milliseconds
  BYTE bAmplitude;
  BYTE bFrequency;
};

enum VIBRATEDEVICECAPS { VDC_AMPLITUDE = 0, VDC_FREQUENCY = 1, VDC_LAST = 2 };

inline constexpr DWORD kVibrateNotesMax = 256;

// The number of amplitude or frequency levels the vibrator has: 1 each, 0
// without a vibrator or for another question.
int VibrateGetDeviceCaps(VIBRATEDEVICECAPS vdc);
// Starts vibrating: the `cvn` notes of `rgvn` (none: a plain vibration),
// repeated while `fRepeat`, for at most `dwTimeout` ms (INFINITE: until
// VibrateStop). S_OK; E_INVALIDARG for notes without their array or more than
// kVibrateNotesMax; E_FAIL without a vibrator.
HRESULT Vibrate(DWORD cvn, const VIBRATENOTE* rgvn, BOOL fRepeat, DWORD dwTimeout);
HRESULT VibrateStop();

inline constexpr UINT NLED_COUNT_INFO_ID = 0;
inline constexpr UINT NLED_SUPPORTS_INFO_ID = 1;
inline constexpr UINT NLED_SETTINGS_INFO_ID = 2;

struct NLED_COUNT_INFO {
  UINT cLeds;
};

struct NLED_SUPPORTS_INFO {
  UINT LedNum;         // in: which light
  LONG lCycleAdjust;   // -1: the light is the vibrator
  BOOL fAdjustTotalCycleTime;
  BOOL fAdjustOnTime;
  BOOL fAdjustOffTime;
  BOOL fMetaCycleOn;
  BOOL fMetaCycleOff;
};

inline constexpr INT NLED_OFF = 0;
inline constexpr INT NLED_ON = 1;
inline constexpr INT NLED_BLINK = 2;

struct NLED_SETTINGS_INFO {
  UINT LedNum;
  INT OffOnBlink;  // NLED_OFF, NLED_ON or NLED_BLINK
  LONG TotalCycleTime;
  LONG OnTime;
  LONG OffTime;
  INT MetaCycleOn;
  INT MetaCycleOff;
};

// NLED_COUNT_INFO_ID fills an NLED_COUNT_INFO; NLED_SUPPORTS_INFO_ID and
// NLED_SETTINGS_INFO_ID fill the structure for the light its LedNum names
// (the settings as last set). FALSE for a null pointer, another id or a
// light that is not there.
BOOL NLedGetDeviceInfo(UINT nInfoId, void* pOutput);
// NLED_SETTINGS_INFO_ID with an NLED_SETTINGS_INFO: sets the light. FALSE for
// a null pointer, another id, a light that is not there or a state other
// than off, on and blink.
BOOL NLedSetDevice(UINT nDeviceId, void* pInput);
