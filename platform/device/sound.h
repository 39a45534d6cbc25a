// Sounds: the phone's PlaySoundW for wave files.
//
// A sound is played through the machine's audio by the system's own player,
// one sound at a time per process: paplay when a PulseAudio (or PipeWire)
// server answers, else aplay when ALSA has a playback device, else nobody
// hears it. Every call is written to the device journal (journal.h) as
//
//   sound file="<name as given>" flags=0x... result=<played|silent|missing|
//         not-wave|busy|unsupported|too-long> [player=<program>]
//   sound-stop
//
// The player is chosen by the device registry's HKEY_LOCAL_MACHINE
// "System\Device" string value "SoundPlayer", else the environment variable
// TIRVANE_SOUND_PLAYER: "none" plays nothing (tests; the journal still says
// "silent"), a program name is looked for on PATH, a path is used as it is;
// missing or empty: the machine's audio as above. The player runs without a
// shell, with the wave file's host path as its only file argument (aplay also
// gets "-q"), its standard streams on /dev/null; it is stopped (SIGTERM) by
// the next sound or a stop, and when the process ends.
#pragma once

#include "platform/os/module.h"
#include "platform/os/wintypes.h"

inline constexpr DWORD SND_SYNC = 0x00000000u;
inline constexpr DWORD SND_ASYNC = 0x00000001u;
inline constexpr DWORD SND_NODEFAULT = 0x00000002u;
inline constexpr DWORD SND_MEMORY = 0x00000004u;
inline constexpr DWORD SND_LOOP = 0x00000008u;
inline constexpr DWORD SND_NOSTOP = 0x00000010u;
inline constexpr DWORD SND_NOWAIT = 0x00002000u;
inline constexpr DWORD SND_ALIAS = 0x00010000u;
inline constexpr DWORD SND_FILENAME = 0x00020000u;
inline constexpr DWORD SND_RESOURCE = 0x00040004u;

// Plays the wave file `pszSound` (a phone path, at most MAX_PATH - 1
// characters), stopping the sound playing before. A null `pszSound` stops the
// sound playing (TRUE). `hmod` is ignored.
//
// SND_ASYNC returns as the player starts; without it the call waits for the
// player to end, at most 60 seconds of real time. SND_NOSTOP refuses (FALSE)
// while a sound plays. SND_NODEFAULT is the only behaviour here: a missing
// file is never replaced by a default sound. FALSE for a missing file, one
// that is not a RIFF/WAVE file, a name too long, and for sounds from memory,
// resources or aliases, and looped sounds, which the system does not play.
// TRUE when the sound was played, or would have been on a machine with audio.
BOOL PlaySoundW(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound);

// The phone's beep for a message box type: MB_OK (0), MB_ICONHAND,
// MB_ICONQUESTION, MB_ICONEXCLAMATION, MB_ICONASTERISK, or 0xFFFFFFFF for the
// simple beep. A short tone made here, so no sound file is needed: 880 Hz for
// 120 ms, or 440 Hz for 200 ms for an error (MB_ICONHAND) or a warning
// (MB_ICONEXCLAMATION). It plays through the player PlaySoundW uses, as wave
// bytes on the player's standard input, without waiting, and stops the sound
// playing before as a new sound does. Journaled as
//
//   beep type=0x... result=<played|silent> [player=<program>]
//
// TRUE; FALSE only when the system is out of resources.
BOOL MessageBeep(UINT uType);

namespace platform::device {
// Whether a player started by PlaySoundW is still running (for tests that
// use a player of their own).
bool SoundPlaying();
}  // namespace platform::device
