// A stand-in for the screen reader's speech library, built twice under its
// name: whole, counting what it is asked; and without WaitForOLVStart, which
// the program must refuse to bind.
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_speakCalls = 0;
int g_stopCalls = 0;
std::u16string g_lastText;
}  // namespace

FAKE_EXPORT int ExternalSpeak(const char16_t* text) {
  ++g_speakCalls;
  g_lastText = text != nullptr ? text : u"";
  return 1;
}
FAKE_EXPORT int ExternalStop() {
  ++g_stopCalls;
  return 1;
}
FAKE_EXPORT int ExternalBrailleOutCurrentControl(const char16_t*) { return 1; }
#ifndef FAKE_WITHOUT_WAIT
FAKE_EXPORT int WaitForOLVStart() { return 1; }
#endif

// For the test: what was asked.
FAKE_EXPORT int FakeSpeakCalls() { return g_speakCalls; }
FAKE_EXPORT int FakeStopCalls() { return g_stopCalls; }
FAKE_EXPORT const char16_t* FakeLastText() { return g_lastText.c_str(); }
