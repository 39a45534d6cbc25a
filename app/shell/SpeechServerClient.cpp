// The speech server's client: voices, history and the queues.
#include "app/shell/SpeechServerClient.h"

#include <algorithm>
#include <cstring>

#include "app/shell/DeviceServices.h"
#include "platform/os/files.h"
#include "platform/os/module.h"
#include "platform/os/named.h"
#include "platform/os/system.h"
#include "platform/os/text.h"

namespace shell {

namespace {

// A text the caller gives is read at most this far; nothing the reader
// takes is longer (its history entries hold 4095 characters).
constexpr std::size_t kMaxSpeakChars = 65536;

// The system power state in which the device runs for a task without the
// user: nothing is said then.
constexpr char16_t kUnattendedState[] = u"unattended";
// The shell's phone application is never muted by the keypad lock.
constexpr char16_t kPhoneShellName[] = u"telshell.exe";

using platform::IsHighSurrogate;
using platform::IsLowSurrogate;

// Whether the repeat filter takes the unit for a letter or digit, which
// ends a run. Latin letters and digits are told apart from punctuation and
// symbols; outside Latin-1 the blocks of punctuation, symbols, arrows and
// box drawing count as marks, everything else (other scripts, surrogates,
// so a pair is never cut) as letters.
bool IsLetterOrDigit(char16_t c) {
  if (c < 0x80) return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  if (c < 0xC0) return c == 0xAA || c == 0xB5 || c == 0xBA;
  if (c <= 0xFF) return c != 0xD7 && c != 0xF7;
  if (c >= 0x2000 && c <= 0x2BFF) return false;
  if (c >= 0x3000 && c <= 0x303F) return false;
  if (c >= 0xFF00 && c <= 0xFF0F) return false;
  if (c >= 0xFF1A && c <= 0xFF20) return false;
  return true;
}

DWORD GivenOr(DWORD given, DWORD fallback) { return given != kFromActiveMode ? given : fallback; }

// A queue's write end as the program opens it: no pre-commit, writes
// allowed while no reader is open, no limit on the messages.
platform::MsgQueueOwner OpenWriteEnd(const char16_t* name, DWORD maxMessage) {
  MSGQUEUEOPTIONS options{};
  options.dwSize = 20;
  options.dwFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;
  options.dwMaxMessages = 0;
  options.cbMaxMessage = maxMessage;
  options.bReadAccess = FALSE;
  return platform::MsgQueueOwner(CreateMsgQueue(name, &options));
}

bool Acquired(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

}  // namespace

std::size_t CopyTextCut(std::u16string_view text, WCHAR* field, std::size_t maxChars) {
  std::size_t count = std::min(text.size(), maxChars);
  if (count < text.size() && count > 0 && IsHighSurrogate(text[count - 1]) && IsLowSurrogate(text[count])) --count;
  std::copy_n(text.begin(), count, field);
  return count;
}

std::u16string CutRepeatedChars(std::u16string_view text, std::size_t limit) {
  std::u16string result;
  result.reserve(text.size());
  std::size_t run = 0;
  char16_t previous = 0;
  for (char16_t c : text) {
    if (IsLetterOrDigit(c)) {
      run = 0;
    } else if (run > 0 && c == previous) {
      ++run;
    } else {
      run = 1;
    }
    previous = c;
    if (run <= limit) result.push_back(c);
  }
  return result;
}

CSpeechServerClient::CSpeechServerClient()
    : m_hClientMutex(CreateMutexW(nullptr, FALSE, kSpeechServerClientMutexName)) {}

CSpeechServerClient::~CSpeechServerClient() = default;

BOOL CSpeechServerClient::Init(const char16_t* modulePath) {
  std::u16string path;
  if (modulePath != nullptr) {
    path.assign(modulePath, platform::BoundedLength(modulePath, MAX_PATH));
  } else {
    char16_t buffer[MAX_PATH] = {};
    path.assign(buffer, GetModuleFileNameW(nullptr, buffer, MAX_PATH));
  }
  const std::size_t slash = path.find_last_of(u"\\/");
  m_exeName = slash == std::u16string::npos ? path : path.substr(slash + 1);

  if (!m_sharedData.Open(FALSE, kSharedSlotCount)) return FALSE;
  if (!m_history.Open(FALSE)) {
    m_sharedData.Close();
    return FALSE;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_pCurrentModule = nullptr;
    m_pCurrentVoice = nullptr;
    m_modules.Load();
  }
  SelectVoice(kFromActiveMode, kFromActiveMode);
  return TRUE;
}

bool CSpeechServerClient::MakeCurrent(DWORD dwModuleID, DWORD dwVoiceID) {
  if (dwModuleID == 0 || dwVoiceID == 0) return false;
  const CTtsModule* module = m_modules.FindModule(dwModuleID);
  const CTtsVoice* voice = module != nullptr ? module->FindVoice(dwVoiceID) : nullptr;
  if (voice == nullptr) return false;
  m_pCurrentModule = module;
  m_pCurrentVoice = voice;
  return true;
}

BOOL CSpeechServerClient::SelectVoice(DWORD dwModuleID, DWORD dwVoiceID) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return SelectVoiceLocked(dwModuleID, dwVoiceID);
}

BOOL CSpeechServerClient::SelectVoiceLocked(DWORD dwModuleID, DWORD dwVoiceID) {
  if (m_pCurrentModule != nullptr && m_pCurrentVoice != nullptr && m_pCurrentModule->m_dwModuleID == dwModuleID &&
      m_pCurrentVoice->m_dwVoiceID == dwVoiceID)
    return TRUE;
  m_pCurrentModule = nullptr;
  m_pCurrentVoice = nullptr;
  if (m_modules.IsEmpty()) return FALSE;

  const DWORD modeModule = m_settings.ReadValue(u"TTS", u"ModuleID", 0);
  const DWORD modeVoice = m_settings.ReadValue(u"TTS", u"VoiceID", 0);
  const DWORD module = GivenOr(dwModuleID, modeModule);
  const DWORD voice = GivenOr(dwVoiceID, modeVoice);
  if (MakeCurrent(module, voice)) return TRUE;
  // A pair the caller named that the list does not have: the mode's voice,
  // and failing that the first there is, rather than silence.
  if (MakeCurrent(modeModule, modeVoice)) return TRUE;
  const CTtsModule& first = *m_modules.Modules().front();
  m_pCurrentModule = &first;
  m_pCurrentVoice = first.m_voices.front().get();
  return TRUE;
}

const CTtsVoice* CSpeechServerClient::GetCurrentVoice() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_pCurrentVoice;
}

BOOL CSpeechServerClient::IsSpeechSuspended() {
  if (!m_sharedData.IsOpen()) return TRUE;
  return m_sharedData.GetSlot(kSlotSpeechSuspended, 0) != 0 || m_sharedData.GetSlot(kSlotSpeechSuspendedAgain, 0) != 0
             ? TRUE
             : FALSE;
}

std::u16string CSpeechServerClient::FilterText(const char16_t* text) {
  if (text == nullptr) return {};
  std::u16string_view view(text, platform::BoundedLength(text, kMaxSpeakChars));
  if (view.size() <= 1) return std::u16string(view);
  if (m_settings.ReadValue(u"TextProc", u"RepeatFilter", 1) == 0) return std::u16string(view);
  return CutRepeatedChars(view, 3);
}

void CSpeechServerClient::StartNewHistoryEntry() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_bStartNewEntry = true;
}

bool CSpeechServerClient::MutedByKeypadLock() {
  BOOL locked = FALSE;
  if (!IsDeviceLocked(&locked) || !locked) return false;
  if (GetPlatformType() != kPlatformSmartphone) return false;
  if (m_settings.ReadGeneralValue(u"MuteOnKeypadLock", 0) == 0) return false;
  return !platform::EqualsIgnoringCase(m_exeName, kPhoneShellName);
}

BOOL CSpeechServerClient::Speak(const char16_t* text, BOOL bAddToHistory, BOOL bIgnoreKeypadLock,
                                const CSpeechParameters* params, BOOL bFilter, BOOL /*bTextProcessing*/) {
  if (text == nullptr || text[0] == u'\0') return FALSE;
  try {
    char16_t state[32] = {};
    if (GetSystemPowerState(state, 32, nullptr) == 0 && platform::EqualsIgnoringCase(state, kUnattendedState))
      return FALSE;

    const std::u16string spoken =
        bFilter ? FilterText(text) : std::u16string(text, platform::BoundedLength(text, kMaxSpeakChars));
    if (!bIgnoreKeypadLock && MutedByKeypadLock()) return FALSE;

    if (bAddToHistory) {
      std::lock_guard<std::recursive_mutex> hold(m_lock);
      if (m_bStartNewEntry) {
        m_history.NextEntry();
        m_bStartNewEntry = false;
      }
      // An entry that would overflow keeps what it has; the text is still said.
      m_history.Append(spoken);
    }
    SystemIdleTimerReset();

    SpeechServerMessage message{};
    message.command = kSpeechCommandSpeak;
    const CSpeechParameters none;
    const CSpeechParameters& given = params != nullptr ? *params : none;
    if (params != nullptr) SelectVoice(params->dwModuleID, params->dwVoiceID);
    message.speed = GivenOr(given.dwSpeed, m_settings.ReadValue(u"TTS", u"Speed", 10));
    message.pitch = GivenOr(given.dwPitch, m_settings.ReadValue(u"TTS", u"Pitch", 10));
    message.volume = GivenOr(given.dwVolume, m_settings.ReadValue(u"TTS", u"Volume", 10));
    message.audio_eq = GivenOr(given.dwAudioEQ, m_settings.ReadValue(u"TTS", u"AudioEQ", 0));
    message.speech_quality = GivenOr(given.dwSpeechQuality, m_settings.ReadValue(u"TTS", u"SpeechQuality", 0));
    CopyTextCut(spoken, message.text, kSpeechTextUnits);
    message.terminator = u'\0';

    PostToBrailleEngine(spoken);
    if (!bIgnoreKeypadLock && IsSpeechSuspended()) return FALSE;
    return PostToSpeechServer(message);
  } catch (...) {
    return FALSE;  // out of memory: nothing more is said
  }
}

BOOL CSpeechServerClient::PostToSpeechServer(SpeechServerMessage& message) {
  platform::HandleOwner running(OpenEventW(SYNCHRONIZE, FALSE, kSpeechServerRunningEventName));
  if (running == nullptr) return FALSE;

  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const bool needsVoice = message.command == 0 || message.command == 1;
  if (needsVoice && (m_pCurrentModule == nullptr || m_pCurrentVoice == nullptr)) return FALSE;

  platform::MsgQueueOwner queue = OpenWriteEnd(kSpeechServerQueueName, sizeof(SpeechServerMessage));
  if (queue == nullptr) return FALSE;
  message.client_id = m_dwClientID;
  message.module_id = m_pCurrentModule != nullptr ? m_pCurrentModule->m_dwModuleID : 0;
  message.voice_id = m_pCurrentVoice != nullptr ? m_pCurrentVoice->m_dwVoiceID : 0;

  if (message.acknowledge == 0)
    return WriteMsgQueue(queue.get(), &message, sizeof message, kSpeechServerTimeoutMs, 0) ? TRUE : FALSE;

  // One acknowledged message at a time among all the server's clients: the
  // mutex keeps another client's acknowledgement from being taken for ours.
  if (m_hClientMutex == nullptr || !Acquired(WaitForSingleObject(m_hClientMutex.get(), kSpeechServerTimeoutMs)))
    return FALSE;
  BOOL result = FALSE;
  platform::HandleOwner acknowledged(CreateEventW(nullptr, FALSE, FALSE, kSpeechServerAckEventName));
  if (acknowledged != nullptr) {
    // Left set by a server that answered a client which had given up: not
    // an answer to this message.
    ResetEvent(acknowledged.get());
    result = WriteMsgQueue(queue.get(), &message, sizeof message, kSpeechServerTimeoutMs, 0) &&
                     WaitForSingleObject(acknowledged.get(), kSpeechServerTimeoutMs) == WAIT_OBJECT_0
                 ? TRUE
                 : FALSE;
  }
  acknowledged.reset();
  ReleaseMutex(m_hClientMutex.get());
  return result;
}

BOOL PostToBrailleEngine(std::u16string_view text) {
  platform::HandleOwner running(OpenEventW(SYNCHRONIZE, FALSE, kBrailleEngineRunningEventName));
  if (running == nullptr) return FALSE;
  platform::MsgQueueOwner queue = OpenWriteEnd(kBrailleEngineQueueName, sizeof(BrailleEngineMessage));
  if (queue == nullptr) return FALSE;
  BrailleEngineMessage message{};
  message.command = kBrailleCommandShow;
  const std::size_t count = CopyTextCut(text, message.text, kBrailleTextUnits);
  message.text[count] = u'\0';
  return WriteMsgQueue(queue.get(), &message, sizeof message, kSpeechServerTimeoutMs, 0) ? TRUE : FALSE;
}

}  // namespace shell
