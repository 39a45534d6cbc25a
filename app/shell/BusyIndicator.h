// The busy indicator: while the program works on something long (start-up,
// a route, a search), a blind user hears that it is still busy. One thread
// says a text through the screen reader every few seconds (or once), another
// plays a sound every few seconds; both end as the work ends.
//
// Threads wait between their turns on a stop event, on the platform clock:
// Stop ends them at once instead of after a whole interval, and under a
// virtual clock a test steps them turn by turn.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

#include "platform/os/named.h"
#include "platform/os/thread.h"
#include "platform/os/wintypes.h"

namespace shell {

class CStringCatalog;

class CBusyIndicator {
 public:
  // The longest text said, and the longest sound file path (with its
  // terminator, MAX_PATH).
  static constexpr std::size_t kMaxTextChars = 1024;
  static constexpr std::size_t kMaxSoundFileChars = 259;
  static constexpr DWORD kDefaultSpeechIntervalMs = 5000;
  static constexpr DWORD kDefaultSoundIntervalMs = 3000;
  // A zero interval would say or play without a pause, flooding the reader
  // and the sound device; this is the shortest pause taken.
  static constexpr DWORD kShortestIntervalMs = 500;
  // How the sound is played: from a file, never the default sound, without
  // waiting for it.
  static constexpr DWORD kSoundFlags = 0x00022001u;

  // The defaults: the catalogue's busy text (139; no text without a
  // catalogue), speech every 5000 ms, sound on every 3000 ms,
  // "<SettingsDirectory>\Background_Operation.wav" (no sound file when the
  // folder is not set). With `bSpeakOnce` the text is said once per Start.
  explicit CBusyIndicator(BOOL bSpeakOnce = FALSE, CStringCatalog* pCatalog = nullptr);
  // Stops first.
  ~CBusyIndicator();
  CBusyIndicator(const CBusyIndicator&) = delete;
  CBusyIndicator& operator=(const CBusyIndicator&) = delete;

  // Stops what runs, then starts the speech thread and, when the sound is on
  // and there is a sound file, the sound thread; with `bWaitCursor` the wait
  // cursor is shown. FALSE when a thread could not be made (what started is
  // stopped again).
  BOOL Start(BOOL bWaitCursor);
  // Ends both threads, waiting for them, and removes the cursor. At once when
  // nothing runs.
  void Stop();
  BOOL IsRunning() const { return m_dwRunning.load() != 0 ? TRUE : FALSE; }

  // The settings may be changed at any time; a running thread takes the new
  // value at its next turn. A text longer than kMaxTextChars is cut there; a
  // sound file path longer than kMaxSoundFileChars is refused (FALSE, no
  // sound), since a cut path would name another file. A null text is empty:
  // nothing is said.
  void SetText(const char16_t* pszText);
  BOOL SetSoundFile(const char16_t* pszPath);
  void SetSpeechInterval(DWORD dwMilliseconds);
  void SetSoundInterval(DWORD dwMilliseconds);
  void SetSoundOn(BOOL bOn);

  std::u16string GetText() const;
  std::u16string GetSoundFile() const;
  DWORD GetSpeechInterval() const;
  DWORD GetSoundInterval() const;
  BOOL IsSoundOn() const;

 private:
  static DWORD SpeechThread(void* self);
  static DWORD SoundThread(void* self);
  // Waits the interval on the stop event; false when it is time to end.
  bool Pause(DWORD dwMilliseconds);

  mutable std::mutex m_lock;  // the settings below
  std::u16string m_text;
  std::u16string m_soundFile;
  DWORD m_dwSpeechInterval = kDefaultSpeechIntervalMs;
  DWORD m_dwSoundOn = 1;
  DWORD m_dwSoundInterval = kDefaultSoundIntervalMs;
  const DWORD m_dwSpeakOnce;

  std::atomic<DWORD> m_dwRunning{0};
  platform::HandleOwner m_hStopEvent;  // manual reset, set by Stop
  platform::Thread m_speechThread;
  platform::Thread m_soundThread;
};

}  // namespace shell
