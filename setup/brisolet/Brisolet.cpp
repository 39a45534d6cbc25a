// Brisolet: the command forwarder behind the voice-command shortcuts.
//
//   Brisolet WORD
//
// Each shortcut starts it with one command word. It looks the word up in its
// table and posts the word's command code to the running Tirvane2's command
// listener, which runs the code's action as if the user had pressed its key.
// It has no window, shows and writes nothing, never waits for an answer, and
// always ends with 0: a shortcut has no one to tell about a failure.
//
// The command line is what follows the program's name, as a shortcut's
// target text gives it: the arguments joined by single blanks, so that
// "Brisolet 1 2" is the line "1 2" (no word) and not the word "1". No
// argument is an empty line.
//
// The device root is not used: the listener is found through the user's
// runtime folder (platform/ui/remote.h), and nothing is read or written.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/text.h"
#include "platform/ui/window.h"

namespace {

constexpr char16_t kListenerClass[] = u"TV_OVCommandListener";
constexpr char16_t kCommandMessage[] = u"TirvaneCommandMessage";

struct CommandWord {
  std::u16string_view word;
  WPARAM code;
};

// Searched in this order; the first equal word gives the code.
constexpr CommandWord kCommandWords[] = {
    {u"11", 96},  {u"1", 95},   {u"22", 105}, {u"2", 121},   {u"33", 122},    {u"3", 101},   {u"44", 100},
    {u"4", 99},   {u"66", 103}, {u"6", 104},  {u"77", 106},  {u"7", 123},     {u"88", 98},   {u"8", 97},
    {u"99", 110}, {u"9", 109},  {u"00", 112}, {u"0", 111},   {u"##", 124},    {u"#", 113},   {u"up", 117},
    {u"down", 120}, {u"right", 119}, {u"left", 118}, {u"fav", 142},
};

// The code of a whole command line: compared exactly, case and blanks
// included; 0 (which the listener ignores) when no word is equal.
WPARAM CommandCode(std::u16string_view line) {
  for (const CommandWord& entry : kCommandWords) {
    if (entry.word == line) return entry.code;
  }
  return 0;
}

int WinMain(std::u16string_view commandLine) {
  // Not running: nothing to post, and nothing is started in its place.
  if (FindWindowW(kListenerClass, nullptr) == nullptr) return 0;
  const UINT message = RegisterWindowMessageW(kCommandMessage);
  const WPARAM code = CommandCode(commandLine);
  // Found again just before the post: the program may have ended meanwhile,
  // and a post to a window that is gone fails without harm.
  HWND listener = FindWindowW(kListenerClass, nullptr);
  if (listener != nullptr && message != 0) PostMessageW(listener, message, code, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::string line;
    for (int i = 1; i < argc; ++i) {
      if (i > 1) line += ' ';
      line += argv[i];
    }
    WinMain(platform::Utf8ToUtf16(line));
  } catch (...) {
    // Out of memory for the line: nothing is posted, and still nothing is said.
  }
  return 0;
}
