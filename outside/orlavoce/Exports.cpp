// The speech library's exports, the only names the user program binds. The
// library is one reader per process: its speech thread, transcript and
// Braille connection start with the first call and end when the library is
// unloaded.
#include <string>

#include "outside/orlavoce/Braille.h"
#include "outside/orlavoce/SpeechEngine.h"
#include "outside/orlavoce/Text.h"
#include "outside/orlavoce/Transcript.h"

#define ORLAVOCE_EXPORT extern "C" __attribute__((visibility("default")))

namespace orlavoce {
namespace {

struct Reader {
  // The transcript is made first and so goes last: the speech thread is
  // joined before it closes.
  Transcript transcript;
  SpeechEngine speech;
  Braille braille;
};

Reader& TheReader() {
  static Reader reader;
  return reader;
}

}  // namespace
}  // namespace orlavoce

// Queues a zero-terminated UTF-16 text to be spoken after those already
// queued, and returns at once. A text longer than 4096 UTF-16 units is cut
// there (before a character that would be split). Gives 1 when the text was
// taken, 0 for a null text or when the reader could not start.
ORLAVOCE_EXPORT int ExternalSpeak(const char16_t* text) {
  if (text == nullptr) return 0;
  try {
    auto& reader = orlavoce::TheReader();
    orlavoce::BoundedText bounded = orlavoce::ReadBoundedText(text);
    std::string utf8 = orlavoce::ToUtf8(bounded.units);
    std::uint64_t sequence = reader.transcript.Write("speak", &utf8);
    reader.speech.Speak(std::move(utf8), sequence);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Silences the reader: the utterance being spoken is cut and the queue
// emptied. Nothing spoken before the call is heard after it returns.
ORLAVOCE_EXPORT int ExternalStop() {
  try {
    auto& reader = orlavoce::TheReader();
    reader.speech.Stop();
    reader.transcript.Write("stop", nullptr);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Shows a zero-terminated UTF-16 text (the focused control's, as the caller
// words it) on the Braille display when a Braille display daemon runs; the
// transcript records it either way. Gives 1 when the display took it.
ORLAVOCE_EXPORT int ExternalBrailleOutCurrentControl(const char16_t* text) {
  try {
    auto& reader = orlavoce::TheReader();
    orlavoce::BoundedText bounded = orlavoce::ReadBoundedText(text);
    std::string utf8 = orlavoce::ToUtf8(bounded.units);
    reader.transcript.Write("braille", &utf8);
    return reader.braille.Show(bounded.units) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// The reader runs as soon as its library is loaded: gives 1 at once.
ORLAVOCE_EXPORT int WaitForOLVStart() { return 1; }
