// The screen reader's wire: what the reader Orlavoce and the programs that
// speak through it both lay out and name. The queues of its speech server and
// Braille engine with their messages, the named events and mutex around them,
// the shared slot array and speech history, and the input handler's window
// with its command-layout request.
//
// Two products read and write these bytes, each compiled on its own; they
// agree because both compile against this header, and the sizes and offsets
// below are checked at compile time. Every reader of these bytes still checks
// what it reads: the other side is another product.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orlavoce {

// ---- speech server and Braille engine ---------------------------------------

inline constexpr char16_t kSpeechServerQueueName[] = u"OLV_SPEECH_SERVER_QUEUE";
inline constexpr char16_t kBrailleEngineQueueName[] = u"QW_BRAILLEENGINE_QUEUE";
// Exist while the speech server, and the Braille engine, run.
inline constexpr char16_t kSpeechServerRunningEventName[] = u"{D331C9D9-4BD5-4c30-86F4-62C191D6F0EA}";
inline constexpr char16_t kBrailleEngineRunningEventName[] = u"23F3DAAE-5F32-4989-92A7-ADC1C81BB343";
// The acknowledgement handshake: the writer holds the mutex, the server sets
// the event once it has taken the message.
inline constexpr char16_t kSpeechServerClientMutexName[] = u"{5CF30A0F-9C9B-4376-9921-23A5CB7C016B}";
inline constexpr char16_t kSpeechServerAckEventName[] = u"{02EA2F16-4683-4d22-8738-EF312E43255A}";

inline constexpr std::uint32_t kSpeechCommandSpeak = 0;
inline constexpr std::uint32_t kBrailleCommandShow = 3;

// The longest texts, in UTF-16 units without the terminator: a speech text's
// terminator follows in a field of its own, a Braille text's is in its field.
inline constexpr std::size_t kSpeechTextUnits = 1024;
inline constexpr std::size_t kBrailleTextUnits = 1023;

struct SpeechServerMessage {
  std::uint32_t command;   // kSpeechCommandSpeak; commands 0 and 1 need a voice
  char16_t text[kSpeechTextUnits];  // NUL-terminated, or 1024 units and the terminator below
  char16_t terminator;     // the NUL after a text of 1024 units
  std::uint16_t reserved;
  std::uint32_t client_id;  // always 0
  std::uint32_t speed;
  std::uint32_t pitch;
  std::uint32_t volume;
  std::uint32_t module_id;
  std::uint32_t voice_id;
  // The reader's own use of the first word of the zero run after the voice
  // id: the message's rank. The program leaves it zero (an ordinary
  // announcement); 1 is important, 2 a text that what follows may cut.
  std::uint32_t rank;
  std::uint8_t reserved1[520];
  std::uint32_t audio_eq;
  std::uint32_t speech_quality;
  std::uint32_t acknowledge;  // nonzero: the writer waits for the server to set the acknowledgement event
  std::uint8_t reserved2[12];
};
static_assert(sizeof(SpeechServerMessage) == 2628);
static_assert(offsetof(SpeechServerMessage, text) == 4);
static_assert(offsetof(SpeechServerMessage, terminator) == 2052);
static_assert(offsetof(SpeechServerMessage, client_id) == 2056);
static_assert(offsetof(SpeechServerMessage, speed) == 2060);
static_assert(offsetof(SpeechServerMessage, pitch) == 2064);
static_assert(offsetof(SpeechServerMessage, volume) == 2068);
static_assert(offsetof(SpeechServerMessage, module_id) == 2072);
static_assert(offsetof(SpeechServerMessage, voice_id) == 2076);
static_assert(offsetof(SpeechServerMessage, rank) == 2080);
static_assert(offsetof(SpeechServerMessage, reserved1) == 2084);
static_assert(offsetof(SpeechServerMessage, audio_eq) == 2604);
static_assert(offsetof(SpeechServerMessage, speech_quality) == 2608);
static_assert(offsetof(SpeechServerMessage, acknowledge) == 2612);
static_assert(offsetof(SpeechServerMessage, reserved2) == 2616);

struct BrailleEngineMessage {
  std::uint32_t command;  // kBrailleCommandShow
  char16_t text[1050];    // at most kBrailleTextUnits units and the NUL, the rest zero
};
static_assert(sizeof(BrailleEngineMessage) == 2104);
static_assert(offsetof(BrailleEngineMessage, text) == 4);

// ---- shared slot array and speech history -----------------------------------

inline constexpr char16_t kSharedDataName[] = u"OV_SHARE_DATA";
// Auto-reset; it exists once a user of the array has initialised it.
inline constexpr char16_t kSharedDataEventName[] = u"OLV_SHAREDATA_INSTANCE_EVENT";
// Every user opens the array with this many 32-bit slots.
inline constexpr std::uint32_t kSharedSlotCount = 100;

// The slots the programs and the reader agree on.
enum SharedSlot : int {
  kSlotSpeechSuspended = 5,        // nonzero: the reader's speech is suspended
  kSlotSpeechSuspendedAgain = 24,  // nonzero: suspended for a second reason
  kSlotHistoryIndex = 30,          // 0..4, the current speech-history entry
  kSlotHistoryFirstBook = 31,      // history bookkeeping, zeroed with it
  kSlotHistorySecondBook = 32,
  kSlotKeyMode = 35,               // key mode of edit and list controls
  kSlotInputHandlerWindow = 55,    // the input handler's window handle
};
static_assert(kSlotInputHandlerWindow < static_cast<int>(kSharedSlotCount));

// The last five things a program said, which the reader lets the user read
// back: entries of 8192 bytes, each a NUL-terminated UTF-16 text.
inline constexpr char16_t kSpeakHistoryName[] = u"OV_SHARE_SPEAK_HISTORY_CACHE";
inline constexpr std::uint32_t kSpeakHistoryEntryCount = 5;
inline constexpr std::uint32_t kSpeakHistoryEntryBytes = 8192;
inline constexpr std::uint32_t kSpeakHistoryBytes = 40960;
static_assert(kSpeakHistoryEntryCount * kSpeakHistoryEntryBytes == kSpeakHistoryBytes);

// ---- input handler ----------------------------------------------------------

inline constexpr char16_t kInputHandlerClass[] = u"OLV_INPUT_HANDLER_CLASS";
// Exists while a device's input handler runs.
inline constexpr char16_t kInputHandlerRunningEventName[] = u"OLV_INPUT_HANDLER_RUNNING";
// The input handler's executable, lower-cased.
inline constexpr char16_t kInputHandlerExecutable[] = u"olvinputhandler.exe";
inline constexpr char16_t kInputContextName[] = u"OLV_INPUT_CONTEXT_SHARE";
inline constexpr std::uint32_t kInputContextBytes = 1048;

// A program asks for a key layout by writing this request into the named
// mapping "SetCommandLayoutInfo" and sending the input handler's window
// WM_COPYDATA with kCommandLayoutCopyData and the request's bytes; the input
// handler writes its reply into the mapping before it answers.
inline constexpr char16_t kCommandLayoutInfoName[] = u"SetCommandLayoutInfo";
inline constexpr std::uintptr_t kCommandLayoutCopyData = 0x11883278;

struct CommandLayoutRequest {
  static constexpr std::size_t kFieldUnits = 260;
  char16_t layout[kFieldUnits];  // at most 259 units and the terminator
  char16_t reply[kFieldUnits];   // the input handler's answer, NUL-terminated
  std::uint32_t value;           // the caller's value
};
static_assert(sizeof(CommandLayoutRequest) == 1044);
static_assert(offsetof(CommandLayoutRequest, reply) == 520);
static_assert(offsetof(CommandLayoutRequest, value) == 1040);

}  // namespace orlavoce
