// A stand-in for the screen reader's speech library that keeps what it was
// asked in order: each text, and "<stop>" for each stop, so that a test
// sees whether speech was stopped before an announcement. Safe to call from
// several threads (the program serialises its calls anyway).
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex g_lock;
std::vector<std::u16string> g_transcript;
}  // namespace

FAKE_EXPORT int ExternalSpeak(const char16_t* text) {
  std::lock_guard hold(g_lock);
  g_transcript.push_back(text != nullptr ? text : u"");
  return 1;
}
FAKE_EXPORT int ExternalStop() {
  std::lock_guard hold(g_lock);
  g_transcript.push_back(u"<stop>");
  return 1;
}
FAKE_EXPORT int ExternalBrailleOutCurrentControl(const char16_t*) { return 1; }
FAKE_EXPORT int WaitForOLVStart() { return 1; }

// For the test: the transcript so far, taken and emptied.
FAKE_EXPORT void FakeTakeTranscript(std::vector<std::u16string>* out) {
  std::lock_guard hold(g_lock);
  out->swap(g_transcript);
  g_transcript.clear();
}
