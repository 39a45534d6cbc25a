// The program's voice: the screen reader's speech library "orlavox.dll",
// bound only when the reader has already loaded it into this process (the
// program never loads the reader itself: without the reader there is no one
// to speak to). Binding is tried again before every call until it succeeds,
// so a reader that starts after the program is found; once bound, the link
// holds until the process ends.
//
// Called from the user-interface thread, the busy indicator's speech thread
// and the engine's tick thread: binding is serialised, and what it binds is
// only read afterwards. The calls into the reader are serialised too (one
// speech lock): the reader's library is not made to be entered from two
// threads at once, and a stop followed by a text (StopAndSpeak) must not let
// another thread's text in between, or that text would be cut or would cut
// the announcement.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/os/module.h"
#include "platform/os/wintypes.h"

namespace shell {

// The name the reader's speech library carries, looked for as a part of each
// loaded module's file name (with regard to case).
inline constexpr char16_t kSpeechLibraryName[] = u"orlavox.dll";

class CScreenReaderLink {
 public:
  CScreenReaderLink() = default;
  CScreenReaderLink(const CScreenReaderLink&) = delete;
  CScreenReaderLink& operator=(const CScreenReaderLink&) = delete;

  // TRUE when the four exports are bound (at once when they already are).
  // Otherwise looks for the first loaded module whose name holds
  // "orlavox.dll", loads it by its path (keeping it loaded) and binds
  // ExternalSpeak, ExternalStop, ExternalBrailleOutCurrentControl and
  // WaitForOLVStart: all four, or none, the library let go again.
  BOOL Bind();
  // Hands the text to the reader (FALSE for a null text, when speech is off
  // or the reader is not there). Says nothing of the reader's own state:
  // suspension and the keypad lock are its business.
  BOOL Speak(const char16_t* text);
  // Silences the reader; FALSE when it is not there.
  BOOL Stop();
  // Silences the reader and hands it the text, with no other thread's
  // speech between the two. FALSE when the text was not handed over.
  BOOL StopAndSpeak(const char16_t* text);

  // Set when the user confirms leaving the program: nothing more is spoken.
  void SetSpeechOff(BOOL bOff) { m_dwSpeechOff.store(bOff ? 1u : 0u, std::memory_order_relaxed); }
  BOOL IsSpeechOff() const { return m_dwSpeechOff.load(std::memory_order_relaxed) != 0 ? TRUE : FALSE; }

 private:
  using SpeakFunction = int (*)(const char16_t* text);
  using StopFunction = int (*)();
  using BrailleFunction = int (*)(const char16_t* text);
  using WaitFunction = int (*)();

  std::mutex m_bindLock;
  std::mutex m_speechLock;  // held around every call into the reader
  std::atomic<bool> m_bBound{false};  // set last, after everything below
  platform::ModuleOwner m_module;
  SpeakFunction m_pfnExternalSpeak = nullptr;
  StopFunction m_pfnExternalStop = nullptr;
  BrailleFunction m_pfnExternalBrailleOutCurrentControl = nullptr;
  WaitFunction m_pfnWaitForOLVStart = nullptr;
  std::atomic<DWORD> m_dwSpeechOff{0};
};

// The process's link, used by the functions below.
CScreenReaderLink& ScreenReaderLink();

BOOL BindScreenReader();
BOOL SpeakText(const char16_t* text);
BOOL StopSpeech();
BOOL StopAndSpeakText(const char16_t* text);
// The process's speech-off flag.
void SetSpeechOff(BOOL bOff);

}  // namespace shell
