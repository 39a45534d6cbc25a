// The speech library's exports, the only names the user program binds. The
// library is one reader per process: it starts with the first call (the
// process that loads the reader calls WaitForOLVStart for it), with its
// speech thread, transcript, Braille connection and the servers the
// programs reach through named queues (Server.h), and ends when the library
// is unloaded. It does not start at the load itself: threads started while
// the loader holds its lock could not make their thread-local objects until
// the load ends, and an unload at once after would wait on them forever.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "outside/orlavoce/Braille.h"
#include "outside/orlavoce/InputHandler.h"
#include "outside/orlavoce/Server.h"
#include "outside/orlavoce/Settings.h"
#include "outside/orlavoce/SpeechEngine.h"
#include "outside/orlavoce/Text.h"
#include "outside/orlavoce/Transcript.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/screen.h"

#define ORLAVOCE_EXPORT extern "C" __attribute__((visibility("default")))

namespace orlavoce {
namespace {

class Reader : public ReaderOutput {
 public:
  Reader() : server(*this) {}

  // Says a text in the user's voice: into the transcript, then queued.
  void Say(const std::u16string& units) override { SayMessage(units, UserVoice()); }
  void SayMessage(const std::u16string& units, const Voice& voice) override {
    std::string utf8 = ToUtf8(units);
    std::uint64_t sequence = transcript.Write("speak", &utf8);
    Voice said = voice;
    // A window that asks for punctuation gets at least that much of it while
    // it has the focus (the program's list of numbered rows, say).
    said.punctuation = std::max(said.punctuation, FocusPunctuation());
    speech.Speak(std::move(utf8), sequence, said);
  }
  // The program's own announcement (ExternalSpeak): said, and shown in
  // Braille as the focus is, so that a user who reads Braille reads it too.
  void Announce(const std::u16string& units) {
    Say(units);
    ShowBraille(units);
  }
  void ShowBraille(const std::u16string& units) override {
    std::string utf8 = ToUtf8(units);
    transcript.Write("braille", &utf8);
    braille.Show(units);
  }
  void NoteDropped(const std::string& reason) override { transcript.Write("dropped", &reason); }
  void Stop() {
    speech.Stop();
    transcript.Write("stop", nullptr);
  }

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
  // reports as changed on the screen is read aloud in the window system's
  // words, and the focus shown in Braille. Listens while the reader lives.
  class ScreenReading {
   public:
    explicit ScreenReading(Reader& reader)
        : token_(platform::ui::AddScreenListener(
              [&reader](platform::ui::ScreenEvent event, HWND window, const std::u16string& text) {
                reader.Read(event, window, text);
              })) {
      platform::ui::SetReaderKeyHook([&reader](UINT vk, bool down) { return reader.TakeKey(vk, down); });
    }
    ~ScreenReading() {
      platform::ui::SetReaderKeyHook(nullptr);
      platform::ui::RemoveScreenListener(token_);
    }
    ScreenReading(const ScreenReading&) = delete;
    ScreenReading& operator=(const ScreenReading&) = delete;

   private:
    int token_;
  };

  // Speech follows the focus: what is still being said of the screen before
  // is cut as a dialog, message box or menu opens, the focus moves, a row or
  // item becomes current or the user types, so the user hears where they
  // are now, not where they were. What belongs to the window just opened
  // (its focused control, the menu's first item) and where the focus went
  // after a window closed are said after it, uncut. A closed window's bare
  // name is not said: where the focus went is what the user needs.
  void Read(platform::ui::ScreenEvent event, HWND window, const std::u16string& text) {
    using platform::ui::ScreenEvent;
    std::lock_guard hold(reading_);
    const HWND opened = opened_;
    const bool closed = closed_;
    const HWND searched = searched_;
    opened_ = nullptr;
    closed_ = false;
    searched_ = nullptr;
    switch (event) {
      case ScreenEvent::kClosed:
        Stop();
        closed_ = true;
        return;
      case ScreenEvent::kDialogShown:
      case ScreenEvent::kMessageBox:
      case ScreenEvent::kMenuShown:
        Stop();
        opened_ = window;
        if (!text.empty()) Say(ReadBoundedText(text.c_str()).units);
        return;
      case ScreenEvent::kSoftKeys:
        // Said after what is being said: a label changes as the program
        // answers a key, and the answer comes first.
        if (!text.empty()) Say(ReadBoundedText(text.c_str()).units);
        return;
      case ScreenEvent::kTyped:
        if (Silent(window)) return;
        // A list that searches as the user types says what it found itself.
        if (HasProperty(window, kNoSearchFeedbackProperty)) {
          searched_ = window;
          return;
        }
        Stop();
        Say(Spelled(ReadBoundedText(text.c_str()).units));
        return;
      case ScreenEvent::kFocusChanged:
      case ScreenEvent::kSelectionChanged:
      case ScreenEvent::kMenuItem:
        break;
    }
    // The program speaks for a silent window, and for the row its search
    // found: the reader says nothing over it.
    if (text.empty() || Silent(window) || (searched != nullptr && searched == window)) return;
    const bool follows = closed || (opened != nullptr && (window == opened || IsChild(opened, window)));
    if (!follows) Stop();
    const BoundedText bounded = ReadBoundedText(text.c_str());
    Say(bounded.units);
    ShowBraille(bounded.units);
  }

  // The reader's own key, Tab: said again where the focus is and what the
  // soft keys are, as screen readers give a key to report the focus. The
  // phone's keypad has no Tab and the program maps none, while the terminal
  // delivers it. The key, its repeats and its release reach no window.
  bool TakeKey(UINT vk, bool down) {
    if (vk != VK_TAB) return false;
    const bool first = down && !tab_down_.exchange(true);
    if (!down) tab_down_ = false;
    if (first) SayWhereTheFocusIs();
    return true;
  }

  void SayWhereTheFocusIs() {
    const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
    std::u16string text;
    auto add = [&text](const std::u16string& part) {
      if (part.empty()) return;
      if (!text.empty()) text += u". ";
      text += part;
    };
    if (!screen.messageBoxText.empty()) {
      add(screen.title.empty() ? screen.messageBoxText : screen.title + u": " + screen.messageBoxText);
    } else {
      add(screen.title);
      if (!screen.menuItems.empty()) add(u"Menu");
    }
    add(screen.focusText);
    if (!screen.leftSoftKey.empty() || !screen.rightSoftKey.empty()) {
      add(u"Soft keys: " + screen.leftSoftKey + (!screen.leftSoftKey.empty() && !screen.rightSoftKey.empty() ? u", " : u"") +
          screen.rightSoftKey);
    }
    if (text.empty()) text = u"Nothing has the focus";
    const BoundedText bounded = ReadBoundedText(text.c_str());
    Stop();
    Say(bounded.units);
    ShowBraille(bounded.units);
  }

 private:
  static constexpr char16_t kSilentProperty[] = u"OLVSilentWindow";
  static constexpr char16_t kPunctuationProperty[] = u"OLV_AT_LEAST_PUNCTUATION_MODE";
  static constexpr char16_t kNoSearchFeedbackProperty[] = u"OLV_LIST_NO_SEARCH_FEEDBACK";

  static bool HasProperty(HWND window, const char16_t* name) {
    return window != nullptr && GetPropW(window, name) != nullptr;
  }
  static bool Silent(HWND window) { return HasProperty(window, kSilentProperty); }
  // The punctuation level (0..3) the focused window asks for.
  static int FocusPunctuation() {
    HWND focus = platform::ui::FocusedWindow();
    if (focus == nullptr) return 0;
    const auto level = reinterpret_cast<std::uintptr_t>(GetPropW(focus, kPunctuationProperty));
    return level > 3 ? 3 : static_cast<int>(level);
  }
  // The user's voice, read anew for each text so that a change in the
  // control panel is heard at once.
  static Voice UserVoice() {
    try {
      return ReadUserVoice();
    } catch (...) {
      return Voice();
    }
  }
  // One typed character as a reader names it where a synthesizer would say
  // nothing.
  static std::u16string Spelled(const std::u16string& typed) {
    if (typed == u" ") return u"space";
    if (typed == u"\r\n" || typed == u"\n") return u"new line";
    if (typed == u"\t") return u"tab";
    return typed;
  }

  std::mutex reading_;
  HWND opened_ = nullptr;    // the dialog, box or menu just announced
  bool closed_ = false;      // a window just closed: the focus's new place follows
  HWND searched_ = nullptr;  // a list without search feedback just took a letter
  std::atomic<bool> tab_down_{false};

 public:
  // The transcript is made first and so goes last: the speech thread is
  // joined before it closes. The servers go first of all, as they speak
  // through the rest; the screen is let go of before anything else.
  Transcript transcript;
  // What the user must know of the speech outputs goes to the transcript and
  // the log.
  SpeechEngine speech{[this](const std::string& note) {
    transcript.Write("note", &note);
    OutputDebugStringW(platform::Utf8ToUtf16("Orlavoce: " + note).c_str());
  }};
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
    orlavoce::TheReader().Announce(orlavoce::ReadBoundedText(text).units);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Silences the reader: the utterance being spoken is cut and the queue
// emptied. Nothing spoken before the call is heard after it returns.
ORLAVOCE_EXPORT int ExternalStop() {
  try {
    orlavoce::TheReader().Stop();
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
