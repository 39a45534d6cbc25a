// A stand-in for the screen reader's speech library that notes when each
// text was said, on the platform clock (a virtual one in the busy
// indicator's tests), and lets a test wait until a number of texts came.
#include <condition_variable>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/clock.h"

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Spoken {
  std::u16string text;
  DWORD tick;
};

std::mutex g_lock;
std::condition_variable g_said;
std::vector<Spoken> g_spoken;

}  // namespace

FAKE_EXPORT int ExternalSpeak(const char16_t* text) {
  std::lock_guard hold(g_lock);
  g_spoken.push_back({text != nullptr ? text : u"", GetTickCount()});
  g_said.notify_all();
  return 1;
}
FAKE_EXPORT int ExternalStop() { return 1; }
FAKE_EXPORT int ExternalBrailleOutCurrentControl(const char16_t*) { return 1; }
FAKE_EXPORT int WaitForOLVStart() { return 1; }

// For the test: how many texts were said, the n-th and when, forgetting
// them, and waiting (a minute at most) until `count` were said.
FAKE_EXPORT int FakeSpokenCount() {
  std::lock_guard hold(g_lock);
  return static_cast<int>(g_spoken.size());
}
FAKE_EXPORT bool FakeSpoken(int index, std::u16string* text, DWORD* tick) {
  std::lock_guard hold(g_lock);
  if (index < 0 || static_cast<std::size_t>(index) >= g_spoken.size()) return false;
  *text = g_spoken[static_cast<std::size_t>(index)].text;
  *tick = g_spoken[static_cast<std::size_t>(index)].tick;
  return true;
}
FAKE_EXPORT void FakeForget() {
  std::lock_guard hold(g_lock);
  g_spoken.clear();
}
FAKE_EXPORT bool FakeAwaitSpoken(int count) {
  std::unique_lock hold(g_lock);
  return g_said.wait_for(hold, std::chrono::minutes(1),
                         [count] { return static_cast<int>(g_spoken.size()) >= count; });
}
