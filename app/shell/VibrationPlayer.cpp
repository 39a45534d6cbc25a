// Reading vibration songs and playing them on the vibrator or its light.
#include "app/shell/VibrationPlayer.h"

#include <optional>

#include "app/shell/DeviceServices.h"
#include "platform/device/notify.h"
#include "platform/os/event.h"

namespace shell {

namespace {

// A whole field as a decimal integer (spaces around it allowed, a leading
// "-"), or nothing: empty, other characters, or more than ten digits.
std::optional<std::int64_t> ReadNumber(std::u16string_view field) {
  while (!field.empty() && field.front() == u' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == u' ') field.remove_suffix(1);
  bool negative = false;
  if (!field.empty() && field.front() == u'-') {
    negative = true;
    field.remove_prefix(1);
  }
  if (field.empty() || field.size() > 10) return std::nullopt;
  std::int64_t value = 0;
  for (char16_t c : field) {
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
  }
  return negative ? -value : value;
}

// The next ";"-separated field; false past the last one.
bool NextField(std::u16string_view& rest, bool& more, std::u16string_view& field) {
  if (!more) return false;
  const std::size_t end = rest.find(u';');
  if (end == std::u16string_view::npos) {
    field = rest;
    more = false;
  } else {
    field = rest.substr(0, end);
    rest.remove_prefix(end + 1);
  }
  return true;
}

}  // namespace

VibrationSong ParseVibrationSong(std::u16string_view text) {
  VibrationSong song;
  if (text.empty() || text.size() > kMaxVibrationSongChars) return song;
  std::u16string_view rest = text;
  bool more = true;
  std::u16string_view field;
  NextField(rest, more, field);
  const auto repeat = ReadNumber(field);
  if (!repeat || *repeat < 0 || *repeat > 0x7FFFFFFF) return song;
  song.lRepeatCount = static_cast<LONG>(*repeat);
  while (song.dwStepCount < kMaxVibrationSteps) {
    if (!NextField(rest, more, field)) break;
    const auto state = ReadNumber(field);
    if (!state) break;
    if (!NextField(rest, more, field)) break;  // a state without its duration
    const auto duration = ReadNumber(field);
    if (!duration || *duration < 0 || *duration > 0xFFFFFFFFll) break;
    const auto ms = static_cast<DWORD>(*duration & 0xFFFF);
    VibrationStep& step = song.steps[song.dwStepCount++];
    step.wDuration = static_cast<WORD>(ms < kMaxVibrationStepMs ? ms : kMaxVibrationStepMs);
    step.bOn = step.bOnAgain = *state == 1 ? 255 : 0;
  }
  return song;
}

BOOL CVibrationPlayer::Init() {
  std::lock_guard hold(m_lock);
  if (m_bInitialised) return TRUE;
  m_hStopEvent.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!m_hStopEvent) return FALSE;
  m_bLightMode = GetPlatformType() == kPlatformPocketPC;
  m_nVibratorLed = m_bLightMode ? FindVibratorLed() : -1;
  m_bInitialised = true;
  return TRUE;
}

BOOL CVibrationPlayer::IsAvailable() const {
  std::lock_guard hold(m_lock);
  return IsAvailableHeld();
}

BOOL CVibrationPlayer::IsAvailableHeld() const {
  if (!m_bInitialised) return FALSE;
  if (m_bLightMode) return TRUE;
  return VibrateGetDeviceCaps(VDC_AMPLITUDE) != 0 || VibrateGetDeviceCaps(VDC_FREQUENCY) != 0 ? TRUE : FALSE;
}

int CVibrationPlayer::FindVibratorLed() {
  NLED_COUNT_INFO count{};
  if (!NLedGetDeviceInfo(NLED_COUNT_INFO_ID, &count)) return -1;
  for (UINT i = 0; i < count.cLeds; ++i) {
    NLED_SUPPORTS_INFO supports{};
    supports.LedNum = i;
    if (NLedGetDeviceInfo(NLED_SUPPORTS_INFO_ID, &supports) && supports.lCycleAdjust == -1) return static_cast<int>(i);
  }
  return -1;
}

void CVibrationPlayer::PlaySong(const char16_t* pszSong) {
  if (pszSong == nullptr) return;
  // Bounded before the song is read: a text without its end is never walked past its longest length.
  std::size_t length = 0;
  while (length <= kMaxVibrationSongChars && pszSong[length] != u'\0') ++length;
  VibrationSong song = ParseVibrationSong(std::u16string_view(pszSong, length));
  std::lock_guard hold(m_lock);
  if (!IsAvailableHeld()) return;
  StopHeld();
  if (song.dwStepCount == 0) return;
  m_song = song;
  ResetEvent(m_hStopEvent.get());
  if (!m_playThread.Start(&CVibrationPlayer::PlayThread, this, 0)) return;
  m_playThread.SetPriority(THREAD_PRIORITY_TIME_CRITICAL);  // a hint: refused without the right to raise it
  // The song has begun once its thread waits out its first step: on a
  // virtual clock that wait is then timed from the moment of the event, not
  // from whenever the new thread got to run.
  m_playThread.AwaitFirstWait();
}

void CVibrationPlayer::Stop() {
  std::lock_guard hold(m_lock);
  StopHeld();
}

void CVibrationPlayer::StopHeld() {
  if (m_hStopEvent) SetEvent(m_hStopEvent.get());
  m_playThread.Close();
}

void CVibrationPlayer::Term() {
  std::lock_guard hold(m_lock);
  StopHeld();
  m_hStopEvent.reset();
  m_bInitialised = false;
}

DWORD CVibrationPlayer::PlayThread(void* self) {
  static_cast<CVibrationPlayer*>(self)->Play();
  return 0;
}

void CVibrationPlayer::Play() {
  const auto plays = static_cast<std::int64_t>(m_song.lRepeatCount) + 1;
  for (std::int64_t play = 0; play < plays; ++play) {
    for (DWORD i = 0; i < m_song.dwStepCount; ++i) {
      const VibrationStep& step = m_song.steps[i];
      if (step.bOn != 0) SetOn(true);
      const bool stopped = WaitForSingleObject(m_hStopEvent.get(), step.wDuration) != WAIT_TIMEOUT;
      // An off step has nothing to end; an on step ends even when stopped.
      if (step.bOn != 0) SetOn(false);
      if (stopped) return;
    }
  }
}

void CVibrationPlayer::SetOn(bool on) const {
  if (m_bLightMode && m_nVibratorLed >= 0) {
    NLED_SETTINGS_INFO settings{};
    settings.LedNum = static_cast<UINT>(m_nVibratorLed);
    settings.OffOnBlink = on ? NLED_ON : NLED_OFF;
    NLedSetDevice(NLED_SETTINGS_INFO_ID, &settings);
    return;
  }
  if (on)
    Vibrate(0, nullptr, TRUE, INFINITE);
  else
    VibrateStop();
}

}  // namespace shell
