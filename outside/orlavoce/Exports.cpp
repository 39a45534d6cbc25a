// The speech library's exports, the only names the user program binds. The
// library is one reader per process: it starts with the first call (the
// process that loads the reader calls WaitForOLVStart for it), with its
// speech thread, transcript, Braille connection and the servers the
// programs reach through named queues (Server.h), and ends when the library
// is unloaded. It does not start at the load itself: threads started while
// the loader holds its lock could not make their thread-local objects until
// the load ends, and an unload at once after would wait on them forever.
#include <string>

#include "outside/orlavoce/Braille.h"
#include "outside/orlavoce/InputHandler.h"
#include "outside/orlavoce/Server.h"
#include "outside/orlavoce/Settings.h"
#include "outside/orlavoce/SpeechEngine.h"
#include "outside/orlavoce/Text.h"
#include "outside/orlavoce/Transcript.h"
#include "platform/ui/screen.h"

#define ORLAVOCE_EXPORT extern "C" __attribute__((visibility("default")))

namespace orlavoce {
namespace {

class Reader : public ReaderOutput {
 public:
  Reader() : server(*this) {}

  // Says a text as ExternalSpeak does: into the transcript, then queued.
  void Say(const std::u16string& units) override {
    std::string utf8 = ToUtf8(units);
    std::uint64_t sequence = transcript.Write("speak", &utf8);
    speech.Speak(std::move(utf8), sequence);
  }
  void ShowBraille(const std::u16string& units) override {
    std::string utf8 = ToUtf8(units);
    transcript.Write("braille", &utf8);
    braille.Show(units);
  }
  void NoteDropped(const std::string& reason) override { transcript.Write("dropped", &reason); }

  // Writes the settings when made: before the servers start, so that a
  // program that finds a server finds its voice too.
  struct Settings {
    Settings() {
      try {
        WriteDefaultSettings();
      } catch (...) {
        // Out of memory: the programs fall back to their defaults.
      }
    }
  };

  // What a screen reader does for a blind user: what the window system
  // reports as changed on the screen (a dialog or message box opened, the
  // focus moved, a list row, spin item or menu item became current) is read
  // aloud in the window system's words. Moving within a list or menu cuts
  // what is still being said of the row before, as a reader does, so that
  // a user scrolling quickly hears where they are, not where they were; the
  // current item is shown in Braille too. Listens while the reader lives.
  class ScreenReading {
   public:
    explicit ScreenReading(Reader& reader)
        : token_(platform::ui::AddScreenListener(
              [&reader](platform::ui::ScreenEvent event, HWND, const std::u16string& text) {
                reader.Read(event, text);
              })) {}
    ~ScreenReading() { platform::ui::RemoveScreenListener(token_); }
    ScreenReading(const ScreenReading&) = delete;
    ScreenReading& operator=(const ScreenReading&) = delete;

   private:
    int token_;
  };

  void Read(platform::ui::ScreenEvent event, const std::u16string& text) {
    using platform::ui::ScreenEvent;
    if (text.empty()) return;
    const bool moving = event == ScreenEvent::kSelectionChanged || event == ScreenEvent::kMenuItem;
    if (moving) {
      speech.Stop();
      transcript.Write("stop", nullptr);
    }
    const BoundedText bounded = ReadBoundedText(text.c_str());
    Say(bounded.units);
    if (moving || event == ScreenEvent::kFocusChanged) ShowBraille(bounded.units);
  }

  // The transcript is made first and so goes last: the speech thread is
  // joined before it closes. The servers go first of all, as they speak
  // through the rest; the screen is let go of before anything else.
  Transcript transcript;
  SpeechEngine speech;
  Braille braille;
  Settings settings;
  ReaderServer server;
  // The input handler's window, whose thread ends before the transcript
  // it writes to.
  InputHandler input{transcript};
  ScreenReading screen{*this};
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
    orlavoce::TheReader().Say(orlavoce::ReadBoundedText(text).units);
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

// Starts the reader when it does not run yet, its servers included, and
// gives 1 once it runs (0 when it could not start).
ORLAVOCE_EXPORT int WaitForOLVStart() {
  try {
    orlavoce::TheReader();
    return 1;
  } catch (...) {
    return 0;
  }
}
