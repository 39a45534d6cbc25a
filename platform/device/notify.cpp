// The vibrator and the lights: their state kept for the process, every call
// journaled.
#include "platform/device/notify.h"

#include <mutex>
#include <string>

#include "platform/device/journal.h"
#include "platform/device/settings.h"
#include "platform/os/thread.h"

namespace {

using platform::device::JournalField;

// Light numbers double as indexes into g_lights and as the LedNum callers pass; light 1 exists
// only while the device has a vibrator.
constexpr UINT kNotificationLight = 0;
constexpr UINT kVibratorLight = 1;
// The notes written into a record; a longer pattern is cut there.
constexpr DWORD kJournaledNotes = 25;

// A missing "Vibrator" value counts as present, so only an explicit 0 removes the vibrator. It is
// read again on every call, so a change takes effect on the next call.
bool HasVibrator() { return platform::device::detail::ReadDword(u"System\\Device", u"Vibrator").value_or(1) != 0; }

UINT LightCount() { return HasVibrator() ? 2u : 1u; }

std::mutex g_lightsLock;
// Per-process state of both lights, indexed by LedNum and starting off. Entry 1 is kept even
// without a vibrator; LightCount then puts it out of reach.
NLED_SETTINGS_INFO g_lights[2] = {{kNotificationLight, NLED_OFF, 0, 0, 0, 0, 0},
                                  {kVibratorLight, NLED_OFF, 0, 0, 0, 0, 0}};

// Any state outside NLED_OFF..NLED_BLINK is written as "invalid", which is how a refused
// NLedSetDevice with, say, state 3 shows in the journal.
const char* StateWord(INT state) {
  switch (state) {
    case NLED_OFF: return "off";
    case NLED_ON: return "on";
    case NLED_BLINK: return "blink";
    default: return "invalid";
  }
}

// Each note becomes duration:amplitude:frequency, comma-separated. For example, {100,5,2} and
// {50,0,0} give "100:5:2,50:0:0". Notes past kJournaledNotes are left out, while the record's
// notes field still shows the full count.
std::string Pattern(DWORD cvn, const VIBRATENOTE* rgvn) {
  std::string pattern;
  for (DWORD i = 0; i < cvn && i < kJournaledNotes; ++i) {
    if (i > 0) pattern += ',';
    pattern += std::to_string(rgvn[i].wDuration) + ":" + std::to_string(rgvn[i].bAmplitude) + ":" +
               std::to_string(rgvn[i].bFrequency);
  }
  return pattern;
}

// Bad arguments are checked before the vibrator, so a null array on a device without a vibrator
// reports E_INVALIDARG. Every outcome is journaled. The pattern is skipped for E_INVALIDARG
// because rgvn may then be null or too long to walk.
HRESULT StartVibration(DWORD cvn, const VIBRATENOTE* rgvn, BOOL fRepeat, DWORD dwTimeout) {
  HRESULT result = S_OK;
  const char* word = "vibrating";
  if ((cvn > 0 && rgvn == nullptr) || cvn > kVibrateNotesMax) {
    result = E_INVALIDARG;
    word = "invalid";
  } else if (!HasVibrator()) {
    result = E_FAIL;
    word = "no-vibrator";
  }
  const std::string timeout = dwTimeout == INFINITE ? std::string("infinite") : std::to_string(dwTimeout);
  platform::device::WriteJournal(
      "vibrate", {JournalField::Number("notes", cvn),
                  JournalField::Text8("pattern", result == E_INVALIDARG ? std::string() : Pattern(cvn, rgvn)),
                  JournalField::Number("repeat", fRepeat ? 1 : 0), JournalField::Word("timeout", timeout),
                  JournalField::Word("result", word)});
  return result;
}

// The light count is taken once, so every range check in one call uses the same answer.
BOOL GetInfo(UINT nInfoId, void* pOutput) {
  if (pOutput == nullptr) return FALSE;
  const UINT count = LightCount();
  if (nInfoId == NLED_COUNT_INFO_ID) {
    static_cast<NLED_COUNT_INFO*>(pOutput)->cLeds = count;
    platform::device::WriteJournal("led-info",
                                   {JournalField::Word("id", "count"), JournalField::Number("answer", count)});
    return TRUE;
  }
  if (nInfoId == NLED_SUPPORTS_INFO_ID) {
    auto* supports = static_cast<NLED_SUPPORTS_INFO*>(pOutput);
    const UINT number = supports->LedNum;
    // Without a vibrator the count is 1, so asking about light 1 is answered "no-such-light".
    if (number >= count) {
      platform::device::WriteJournal("led-info", {JournalField::Word("id", "supports"),
                                                  JournalField::Number("number", number),
                                                  JournalField::Word("answer", "no-such-light")});
      return FALSE;
    }
    const bool vibrator = number == kVibratorLight;
    *supports = NLED_SUPPORTS_INFO{number, vibrator ? -1 : 1000, !vibrator, !vibrator, !vibrator, FALSE, FALSE};
    platform::device::WriteJournal("led-info", {JournalField::Word("id", "supports"),
                                                JournalField::Number("number", number),
                                                JournalField::Number("answer", supports->lCycleAdjust)});
    return TRUE;
  }
  if (nInfoId == NLED_SETTINGS_INFO_ID) {
    auto* settings = static_cast<NLED_SETTINGS_INFO*>(pOutput);
    const UINT number = settings->LedNum;
    if (number >= count) return FALSE;
    // The lock covers both the copy and the journal write, so the recorded state is the one
    // returned.
    std::lock_guard hold(g_lightsLock);
    *settings = g_lights[number];
    platform::device::WriteJournal("led-info", {JournalField::Word("id", "settings"),
                                                JournalField::Number("number", number),
                                                JournalField::Word("answer", StateWord(settings->OffOnBlink))});
    return TRUE;
  }
  return FALSE;
}

BOOL SetLight(UINT nDeviceId, void* pInput) {
  if (nDeviceId != NLED_SETTINGS_INFO_ID || pInput == nullptr) return FALSE;
  // The caller's structure is read once; validation, the journal and the stored state all use this
  // copy.
  const NLED_SETTINGS_INFO settings = *static_cast<const NLED_SETTINGS_INFO*>(pInput);
  const bool valid = settings.LedNum < LightCount() && settings.OffOnBlink >= NLED_OFF &&
                     settings.OffOnBlink <= NLED_BLINK;
  // Both accepted and refused settings are journaled before anything is stored.
  platform::device::WriteJournal(
      "led", {JournalField::Number("number", settings.LedNum),
              JournalField::Word("state", StateWord(settings.OffOnBlink)),
              JournalField::Number("cycle", settings.TotalCycleTime), JournalField::Number("on", settings.OnTime),
              JournalField::Number("off", settings.OffTime), JournalField::Word("result", valid ? "set" : "refused")});
  if (!valid) return FALSE;
  std::lock_guard hold(g_lightsLock);
  // The whole structure is stored, including the meta-cycle fields, and GetInfo returns it
  // unchanged.
  g_lights[settings.LedNum] = settings;
  return TRUE;
}

}  // namespace

// Only amplitude and frequency, with a vibrator present, answer 1. VDC_LAST or any other value
// answers 0.
int VibrateGetDeviceCaps(VIBRATEDEVICECAPS vdc) {
  try {
    const int answer = (HasVibrator() && (vdc == VDC_AMPLITUDE || vdc == VDC_FREQUENCY)) ? 1 : 0;
    platform::device::WriteJournal("vibrate-caps", {JournalField::Number("which", static_cast<int>(vdc)),
                                                    JournalField::Number("answer", answer)});
    return answer;
  } catch (...) {
    return 0;
  }
}

HRESULT Vibrate(DWORD cvn, const VIBRATENOTE* rgvn, BOOL fRepeat, DWORD dwTimeout) {
  try {
    return StartVibration(cvn, rgvn, fRepeat, dwTimeout);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// No vibration state is kept, so stopping only leaves a record.
HRESULT VibrateStop() {
  platform::device::WriteJournal("vibrate-stop", {});
  return S_OK;
}

BOOL NLedGetDeviceInfo(UINT nInfoId, void* pOutput) {
  try {
    return GetInfo(nInfoId, pOutput);
  } catch (...) {
    return FALSE;
  }
}

BOOL NLedSetDevice(UINT nDeviceId, void* pInput) {
  try {
    return SetLight(nDeviceId, pInput);
  } catch (...) {
    return FALSE;
  }
}
