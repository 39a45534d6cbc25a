// The messages the program writes into the screen reader's queues, laid out
// byte for byte as the reader reads them, and the rule by which a text goes
// into a message's field: cut to the field, never past it, never in the
// middle of a surrogate pair.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/os/wintypes.h"

namespace shell {

inline constexpr char16_t kSpeechServerQueueName[] = u"OLV_SPEECH_SERVER_QUEUE";
inline constexpr char16_t kBrailleEngineQueueName[] = u"QW_BRAILLEENGINE_QUEUE";
// Exist while the speech server, and the Braille engine, run.
inline constexpr char16_t kSpeechServerRunningEventName[] = u"{D331C9D9-4BD5-4c30-86F4-62C191D6F0EA}";
inline constexpr char16_t kBrailleEngineRunningEventName[] = u"23F3DAAE-5F32-4989-92A7-ADC1C81BB343";
// The acknowledgement handshake: the writer holds the mutex, the server sets
// the event once it has taken the message.
inline constexpr char16_t kSpeechServerClientMutexName[] = u"{5CF30A0F-9C9B-4376-9921-23A5CB7C016B}";
inline constexpr char16_t kSpeechServerAckEventName[] = u"{02EA2F16-4683-4d22-8738-EF312E43255A}";

inline constexpr DWORD kSpeechCommandSpeak = 0;
inline constexpr DWORD kBrailleCommandShow = 3;

// The longest text of a speech-server message (its terminator follows in a
// field of its own).
inline constexpr std::size_t kSpeechTextChars = 1024;
// The longest text of a Braille message; its terminator is in the field.
inline constexpr std::size_t kBrailleTextChars = 1023;

struct SpeechServerMessage {
  DWORD dwCommand;       // kSpeechCommandSpeak; commands 0 and 1 need a voice
  WCHAR szText[kSpeechTextChars];  // NUL-terminated unless it holds 1024 characters
  WCHAR wTerminator;     // the NUL after a text of 1024 characters
  WORD wReserved;
  DWORD dwClientID;      // always 0
  DWORD dwSpeed;
  DWORD dwPitch;
  DWORD dwVolume;
  DWORD dwModuleID;
  DWORD dwVoiceID;
  BYTE reserved1[524];
  DWORD dwAudioEQ;
  DWORD dwSpeechQuality;
  DWORD dwAcknowledge;   // nonzero: the writer waits for the server to take it
  BYTE reserved2[12];
};
static_assert(sizeof(SpeechServerMessage) == 2628);
static_assert(offsetof(SpeechServerMessage, szText) == 4);
static_assert(offsetof(SpeechServerMessage, wTerminator) == 2052);
static_assert(offsetof(SpeechServerMessage, dwClientID) == 2056);
static_assert(offsetof(SpeechServerMessage, dwSpeed) == 2060);
static_assert(offsetof(SpeechServerMessage, dwPitch) == 2064);
static_assert(offsetof(SpeechServerMessage, dwVolume) == 2068);
static_assert(offsetof(SpeechServerMessage, dwModuleID) == 2072);
static_assert(offsetof(SpeechServerMessage, dwVoiceID) == 2076);
static_assert(offsetof(SpeechServerMessage, reserved1) == 2080);
static_assert(offsetof(SpeechServerMessage, dwAudioEQ) == 2604);
static_assert(offsetof(SpeechServerMessage, dwSpeechQuality) == 2608);
static_assert(offsetof(SpeechServerMessage, dwAcknowledge) == 2612);
static_assert(offsetof(SpeechServerMessage, reserved2) == 2616);

struct BrailleEngineMessage {
  DWORD dwCommand;  // kBrailleCommandShow
  WCHAR szText[1050];  // at most kBrailleTextChars characters and the NUL, the rest zero
};
static_assert(sizeof(BrailleEngineMessage) == 2104);
static_assert(offsetof(BrailleEngineMessage, szText) == 4);

// Copies at most `maxChars` units of `text` into `field` and gives how many
// were copied: all of a text that fits; of a longer one, the first
// `maxChars`, or one fewer when the last of them begins a surrogate pair the
// cut would split. Writes nothing else: the caller's field is zeroed, so
// what follows the copy is its terminator.
std::size_t CopyTextCut(std::u16string_view text, WCHAR* field, std::size_t maxChars);

}  // namespace shell
