// The messages the program writes into the screen reader's queues (laid out
// in the reader's wire, typelib/OrlavoceWire.h), and the rule by which a text
// goes into a message's field: cut to the field, never past it, never in the
// middle of a surrogate pair.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/os/wintypes.h"
#include "typelib/OrlavoceWire.h"

namespace shell {

using orlavoce::BrailleEngineMessage;
using orlavoce::kBrailleCommandShow;
using orlavoce::kBrailleEngineQueueName;
using orlavoce::kBrailleEngineRunningEventName;
using orlavoce::kBrailleTextUnits;
using orlavoce::kSpeechCommandSpeak;
using orlavoce::kSpeechServerAckEventName;
using orlavoce::kSpeechServerClientMutexName;
using orlavoce::kSpeechServerQueueName;
using orlavoce::kSpeechServerRunningEventName;
using orlavoce::kSpeechTextUnits;
using orlavoce::SpeechServerMessage;

// Copies at most `maxChars` units of `text` into `field` and gives how many
// were copied: all of a text that fits; of a longer one, the first
// `maxChars`, or one fewer when the last of them begins a surrogate pair the
// cut would split. Writes nothing else: the caller's field is zeroed, so
// what follows the copy is its terminator.
std::size_t CopyTextCut(std::u16string_view text, WCHAR* field, std::size_t maxChars);

}  // namespace shell
