// The vibration player: plays an event's vibration pattern (a "song") on a
// thread of its own, step by step on the platform clock, with the vibrator,
// or on a Pocket PC with the light that stands for the vibrator.
//
// A song is text from the registry, so it is untrusted. Its fields are
// separated by ";": first the repeat count, then pairs of state ("1" on, any
// other number off) and duration in ms. "0;1;300;0;500;1;900" is on 300 ms,
// off 500 ms, on 900 ms, played once; "2;1;900;0;500" plays its two steps
// three times. Reading stops at the first field that is missing, is not a
// number or is a negative duration; the steps read before it are played (a
// song whose repeat count cannot be read has none). A duration is taken
// modulo 65536 and capped at 3000 ms; a song has at most 25 steps (more are
// ignored), and a trailing state without its duration is ignored.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/os/named.h"
#include "platform/os/thread.h"
#include "platform/os/wintypes.h"

namespace shell {

struct VibrationStep {
  WORD wDuration = 0;  // ms, at most kMaxVibrationStepMs
  BYTE bOn = 0;        // 255 on, 0 off
  BYTE bOnAgain = 0;   // the same value again
};

inline constexpr DWORD kMaxVibrationSteps = 25;
inline constexpr DWORD kMaxVibrationStepMs = 3000;
inline constexpr std::size_t kMaxVibrationSongChars = 255;

// A song as read: the steps and how many times more than once to play them.
struct VibrationSong {
  std::array<VibrationStep, kMaxVibrationSteps> steps{};
  DWORD dwStepCount = 0;
  LONG lRepeatCount = -1;  // -1: not read
};

// Reads a song; a song with no step (dwStepCount 0) is not to be played.
// Null, empty and over-long texts give no step.
[[nodiscard]] VibrationSong ParseVibrationSong(std::u16string_view text);

class CVibrationPlayer {
 public:
  CVibrationPlayer() = default;
  ~CVibrationPlayer() { Term(); }
  CVibrationPlayer(const CVibrationPlayer&) = delete;
  CVibrationPlayer& operator=(const CVibrationPlayer&) = delete;

  // Notes whether the device is a Pocket PC (which shows its vibrator as a
  // notification light: light mode, the light used when there is one) and
  // makes the stop event. FALSE when the
  // event cannot be made.
  BOOL Init();
  // Init done, and the device is a Pocket PC or its vibrator answers for
  // amplitude or frequency.
  BOOL IsAvailable() const;
  // Stops a song that plays and starts this one; nothing for a song with no
  // step or a player that is not available.
  void PlaySong(const char16_t* pszSong);
  // Ends the song that plays at once; the vibration is stopped.
  void Stop();
  void Term();
  // The number of the first notification light whose cycle cannot be
  // adjusted (the vibrator as the light driver shows it), -1 when none.
  static int FindVibratorLed();

 private:
  static DWORD PlayThread(void* self);
  void Play();
  void SetOn(bool on) const;
  void StopHeld();  // m_lock held
  BOOL IsAvailableHeld() const;

  mutable std::mutex m_lock;  // every call may come from the tick and UI threads
  bool m_bInitialised = false;
  bool m_bLightMode = false;
  int m_nVibratorLed = -1;
  platform::HandleOwner m_hStopEvent;  // auto-reset
  platform::Thread m_playThread;
  // Filled before the play thread starts, read only by it until it ends.
  VibrationSong m_song;
};

}  // namespace shell
