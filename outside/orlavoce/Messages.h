// The messages the reader's speech server and Braille engine take from
// their queues, as the programs that speak through the reader lay them out,
// and the names of the objects those programs find the reader by.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orlavoce {

inline constexpr char16_t kSpeechServerQueueName[] = u"OLV_SPEECH_SERVER_QUEUE";
inline constexpr char16_t kBrailleEngineQueueName[] = u"QW_BRAILLEENGINE_QUEUE";
inline constexpr char16_t kSpeechServerRunningEventName[] = u"{D331C9D9-4BD5-4c30-86F4-62C191D6F0EA}";
inline constexpr char16_t kBrailleEngineRunningEventName[] = u"23F3DAAE-5F32-4989-92A7-ADC1C81BB343";
inline constexpr char16_t kSpeechServerAckEventName[] = u"{02EA2F16-4683-4d22-8738-EF312E43255A}";
inline constexpr char16_t kSharedDataName[] = u"OV_SHARE_DATA";
inline constexpr char16_t kSharedDataEventName[] = u"OLV_SHAREDATA_INSTANCE_EVENT";
inline constexpr std::uint32_t kSharedSlotCount = 100;

inline constexpr std::uint32_t kSpeechCommandSpeak = 0;
inline constexpr std::uint32_t kBrailleCommandShow = 3;

struct SpeechServerMessage {
  std::uint32_t command;
  char16_t text[1024];     // NUL-terminated, or 1024 characters and the terminator below
  char16_t terminator;
  std::uint16_t reserved;
  std::uint32_t client_id;
  std::uint32_t speed;
  std::uint32_t pitch;
  std::uint32_t volume;
  std::uint32_t module_id;
  std::uint32_t voice_id;
  std::uint8_t reserved1[524];
  std::uint32_t audio_eq;
  std::uint32_t speech_quality;
  std::uint32_t acknowledge;  // nonzero: set the acknowledgement event once taken
  std::uint8_t reserved2[12];
};
static_assert(sizeof(SpeechServerMessage) == 2628);
static_assert(offsetof(SpeechServerMessage, text) == 4);
static_assert(offsetof(SpeechServerMessage, terminator) == 2052);
static_assert(offsetof(SpeechServerMessage, module_id) == 2072);
static_assert(offsetof(SpeechServerMessage, voice_id) == 2076);
static_assert(offsetof(SpeechServerMessage, audio_eq) == 2604);
static_assert(offsetof(SpeechServerMessage, acknowledge) == 2612);

struct BrailleEngineMessage {
  std::uint32_t command;
  char16_t text[1050];  // at most 1023 characters and the NUL
};
static_assert(sizeof(BrailleEngineMessage) == 2104);

// The longest texts, in UTF-16 units without the terminator.
inline constexpr std::size_t kSpeechTextUnits = 1024;
inline constexpr std::size_t kBrailleTextUnits = 1023;

}  // namespace orlavoce
