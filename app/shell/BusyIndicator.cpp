// The busy indicator's threads: one speaks, one plays the sound.
#include "app/shell/BusyIndicator.h"

#include "app/shell/DeviceServices.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/device/sound.h"
#include "platform/os/event.h"
#include "platform/os/text.h"
#include "platform/ui/cursor.h"

namespace shell {

namespace {

constexpr UINT kDefaultBusyText = 139;
constexpr char16_t kDefaultSoundName[] = u"Background_Operation.wav";

// Raises any interval below kShortestIntervalMs to it and leaves longer ones alone: 0 or 200
// becomes 500, while 5000 stays 5000.
DWORD AtLeastShortest(DWORD dwMilliseconds) {
  return dwMilliseconds < CBusyIndicator::kShortestIntervalMs ? CBusyIndicator::kShortestIntervalMs : dwMilliseconds;
}

}  // namespace

// The text comes from the catalogue only when one is given. The sound file is set only when
// GetSettingsFilePath finds the folder; otherwise it stays empty, so Start never launches the
// sound thread.
CBusyIndicator::CBusyIndicator(BOOL bSpeakOnce, CStringCatalog* pCatalog) : m_dwSpeakOnce(bSpeakOnce ? 1u : 0u) {
  if (pCatalog != nullptr) SetText(pCatalog->GetText(kDefaultBusyText).c_str());
  std::u16string path;
  if (GetSettingsFilePath(kDefaultSoundName, path)) SetSoundFile(path.c_str());
}

CBusyIndicator::~CBusyIndicator() { Stop(); }

BOOL CBusyIndicator::Start(BOOL bWaitCursor) {
  // Stopping first means a second Start never leaves the previous pair of threads running beside
  // the new ones.
  Stop();
  if (!m_hStopEvent) m_hStopEvent.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!m_hStopEvent) return FALSE;
  // The event is manual reset and Stop leaves it set; without this reset every Pause would return
  // at once and each thread would end after its first turn.
  ResetEvent(m_hStopEvent.get());
  // Set before either thread starts, so their loops are entered on the first check.
  m_dwRunning.store(1);
  bool started = m_speechThread.Start(&CBusyIndicator::SpeechThread, this, 0);
  if (started && IsSoundOn() && !GetSoundFile().empty())
    started = m_soundThread.Start(&CBusyIndicator::SoundThread, this, 0);
  // Stop closes whichever thread did start, for example the speech thread when only the sound
  // thread failed.
  if (!started) {
    Stop();
    return FALSE;
  }
  if (bWaitCursor) SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  return TRUE;
}

void CBusyIndicator::Stop() {
  // The flag is cleared and the event set before the threads are closed, so a thread sleeping in
  // Pause wakes at once instead of finishing its interval.
  m_dwRunning.store(0);
  if (m_hStopEvent) SetEvent(m_hStopEvent.get());
  m_speechThread.Close();
  m_soundThread.Close();
  SetCursor(nullptr);
}

// True only when the wait ran its full time and the indicator still runs; the stop event being
// set, or a failed wait, ends the thread's loop.
bool CBusyIndicator::Pause(DWORD dwMilliseconds) {
  return WaitForSingleObject(m_hStopEvent.get(), AtLeastShortest(dwMilliseconds)) == WAIT_TIMEOUT &&
         m_dwRunning.load() != 0;
}

DWORD CBusyIndicator::SpeechThread(void* self) {
  auto* indicator = static_cast<CBusyIndicator*>(self);
  try {
    while (indicator->m_dwRunning.load() != 0) {
      const std::u16string text = indicator->GetText();
      if (!text.empty()) SpeakText(text.c_str());
      // With speak-once the text is said once per Start and the thread ends without pausing.
      if (indicator->m_dwSpeakOnce != 0) break;
      if (!indicator->Pause(indicator->GetSpeechInterval())) break;
    }
  } catch (...) {
    // Out of memory copying the text: the indicator falls silent.
  }
  return 0;
}

DWORD CBusyIndicator::SoundThread(void* self) {
  auto* indicator = static_cast<CBusyIndicator*>(self);
  try {
    while (indicator->m_dwRunning.load() != 0) {
      const std::u16string file = indicator->GetSoundFile();
      if (!file.empty()) PlaySoundW(file.c_str(), nullptr, kSoundFlags);
      if (!indicator->Pause(indicator->GetSoundInterval())) break;
    }
  } catch (...) {
  }
  return 0;
}

void CBusyIndicator::SetText(const char16_t* pszText) {
  std::u16string text;
  // The text is built outside the lock, so the lock is held only for the move.
  if (pszText != nullptr) text.assign(pszText, platform::BoundedLength(pszText, kMaxTextChars));
  std::lock_guard hold(m_lock);
  m_text = std::move(text);
}

BOOL CBusyIndicator::SetSoundFile(const char16_t* pszPath) {
  std::u16string path;
  BOOL taken = TRUE;
  if (pszPath != nullptr) {
    // Up to one character beyond the limit is counted so that an overlong path can be told apart:
    // a 260-character path gives 260 > 259 and is refused. The stored sound file is then empty,
    // not the old one.
    const std::size_t length = platform::BoundedLength(pszPath, kMaxSoundFileChars + 1);
    if (length > kMaxSoundFileChars)
      taken = FALSE;
    else
      path.assign(pszPath, length);
  }
  std::lock_guard hold(m_lock);
  m_soundFile = std::move(path);
  return taken;
}

void CBusyIndicator::SetSpeechInterval(DWORD dwMilliseconds) {
  std::lock_guard hold(m_lock);
  m_dwSpeechInterval = dwMilliseconds;
}

void CBusyIndicator::SetSoundInterval(DWORD dwMilliseconds) {
  std::lock_guard hold(m_lock);
  m_dwSoundInterval = dwMilliseconds;
}

void CBusyIndicator::SetSoundOn(BOOL bOn) {
  std::lock_guard hold(m_lock);
  m_dwSoundOn = bOn ? 1u : 0u;
}

std::u16string CBusyIndicator::GetText() const {
  std::lock_guard hold(m_lock);
  return m_text;
}

std::u16string CBusyIndicator::GetSoundFile() const {
  std::lock_guard hold(m_lock);
  return m_soundFile;
}

DWORD CBusyIndicator::GetSpeechInterval() const {
  std::lock_guard hold(m_lock);
  return m_dwSpeechInterval;
}

DWORD CBusyIndicator::GetSoundInterval() const {
  std::lock_guard hold(m_lock);
  return m_dwSoundInterval;
}

BOOL CBusyIndicator::IsSoundOn() const {
  std::lock_guard hold(m_lock);
  return m_dwSoundOn != 0 ? TRUE : FALSE;
}

}  // namespace shell
