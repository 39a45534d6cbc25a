// The program's client of the screen reader's speech server: it reads the
// reader's voice list and control panel, chooses a voice, keeps the shared
// speech history, and writes speak messages into the server's queue (and
// the same text into the Braille engine's). Used for the announcements that
// must reach the history and the Braille display; everything else is spoken
// through the speech library (ScreenReaderLink.h).
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/os/named.h"
#include "app/shell/ScreenReaderMessages.h"
#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/SharedData.h"
#include "app/shell/TtsVoices.h"

namespace shell {

// How long a queue write, the handshake's mutex and its acknowledgement are
// waited for.
inline constexpr DWORD kSpeechServerTimeoutMs = 5000;

// A module or voice id, or a speech value, of -1: the active mode's.
inline constexpr DWORD kFromActiveMode = 0xFFFFFFFFu;

// A caller's voice and speech values for one text; a field of
// kFromActiveMode takes the active mode's value.
struct CSpeechParameters {
  DWORD dwModuleID = kFromActiveMode;
  DWORD dwVoiceID = kFromActiveMode;
  DWORD dwSpeed = kFromActiveMode;
  DWORD dwPitch = kFromActiveMode;
  DWORD dwVolume = kFromActiveMode;
  DWORD dwAudioEQ = kFromActiveMode;
  DWORD dwSpeechQuality = kFromActiveMode;
};

class CSpeechServerClient {
 public:
  // Creates (without taking) the handshake's mutex.
  CSpeechServerClient();
  ~CSpeechServerClient();
  CSpeechServerClient(const CSpeechServerClient&) = delete;
  CSpeechServerClient& operator=(const CSpeechServerClient&) = delete;

  // Keeps the executable's file name (of `modulePath`, or of the running
  // program when null: what follows the last "\" or "/"), opens the slot
  // array and the speech history, reads the voice list and selects the
  // active mode's voice. FALSE, with nothing left open, when the shared
  // memory cannot be opened; a missing voice list is no failure (nothing
  // can be spoken through the server then).
  BOOL Init(const char16_t* modulePath = nullptr);

  // Makes a voice current: the one asked for (an id of kFromActiveMode
  // taking the active mode's), else the active mode's, else the first voice
  // of the first module. FALSE, with no current voice, when the list is
  // empty.
  BOOL SelectVoice(DWORD dwModuleID, DWORD dwVoiceID);
  // The current voice, null when none. Valid until the next Init.
  const CTtsVoice* GetCurrentVoice();

  // Speaks a text through the speech server, and shows it on the Braille
  // display. FALSE, with nothing written, for an empty text, a device that
  // runs unattended, a locked keypad that mutes the reader (unless
  // `bIgnoreKeypadLock`); FALSE after the Braille engine got it when the
  // reader's speech is suspended (unless `bIgnoreKeypadLock`); otherwise
  // the result of PostToSpeechServer. With `bAddToHistory` the text also
  // goes into the shared speech history. `params` may be null. The
  // reader's own text processing is always on here: `bTextProcessing` is
  // kept for the callers and not looked at.
  BOOL Speak(const char16_t* text, BOOL bAddToHistory, BOOL bIgnoreKeypadLock, const CSpeechParameters* params,
             BOOL bFilter, BOOL bTextProcessing);

  // Writes a message into the speech server's queue, with the client id and
  // the current module and voice set in it. FALSE when the server does not
  // run, a speak message has no current voice, the queue stays full for
  // kSpeechServerTimeoutMs, or (with dwAcknowledge set) the handshake's mutex
  // or the server's acknowledgement does not come in that time.
  BOOL PostToSpeechServer(SpeechServerMessage& message);

  // True when the slot array is not open, or the reader marks its speech
  // suspended (slot 5 or 24).
  BOOL IsSpeechSuspended();

  // The text as the reader's repeat filter leaves it: runs of one character
  // that is neither letter nor digit cut to 3 when the active mode's
  // RepeatFilter is on (the default). An empty or null text gives an empty
  // one; a single character is kept as it is.
  std::u16string FilterText(const char16_t* text);

  // The next text added to the history starts a new entry.
  void StartNewHistoryEntry();

  CSpeakHistoryCache& History() { return m_history; }
  CSharedData& SharedData() { return m_sharedData; }
  const std::u16string& ExecutableName() const { return m_exeName; }

 private:
  BOOL SelectVoiceLocked(DWORD dwModuleID, DWORD dwVoiceID);
  bool MakeCurrent(DWORD dwModuleID, DWORD dwVoiceID);
  bool MutedByKeypadLock();

  std::u16string m_exeName;
  const DWORD m_dwClientID = 0;
  CTtsModuleList m_modules;
  const CTtsModule* m_pCurrentModule = nullptr;
  const CTtsVoice* m_pCurrentVoice = nullptr;
  CSharedData m_sharedData;
  CSpeakHistoryCache m_history;
  bool m_bStartNewEntry = false;
  CScreenReaderSettings m_settings;
  platform::HandleOwner m_hClientMutex;
  std::recursive_mutex m_lock;  // voice selection and queue writes
};

// Shows the text (cut to 1023 characters) on the Braille display through the
// reader's Braille engine. FALSE when the engine does not run or its queue
// stays full for kSpeechServerTimeoutMs.
BOOL PostToBrailleEngine(std::u16string_view text);

// Cuts each run of one and the same character that is neither a letter nor
// a digit to `limit` characters. Letters and digits end a run, and so does a
// different character.
std::u16string CutRepeatedChars(std::u16string_view text, std::size_t limit);

}  // namespace shell
