// Binding the screen reader's speech library: only a library the reader has
// already loaded into the process is bound, all four exports or none; once
// bound, texts reach it unless speech is off.
#include "app/shell/ScreenReaderLink.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/os/toolhelp.h"

namespace {

// Whether a module whose name holds "orlavox.dll" is loaded.
bool SpeechLibraryLoaded() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more && !found; more = Module32NextW(snapshot, &entry))
    found = std::u16string(entry.szModule).find(u"orlavox.dll") != std::u16string::npos;
  CloseToolhelp32Snapshot(snapshot);
  return found;
}

// A fake speech library loaded as the reader would load it, and let go.
class LoadedFake {
 public:
  explicit LoadedFake(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedFake() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LoadedFake(const LoadedFake&) = delete;
  LoadedFake& operator=(const LoadedFake&) = delete;
  bool loaded() const { return handle_ != nullptr; }
  int Count(const char* name) const {
    auto function = reinterpret_cast<int (*)()>(dlsym(handle_, name));
    return function != nullptr ? function() : -1;
  }
  std::u16string LastText() const {
    auto function = reinterpret_cast<const char16_t* (*)()>(dlsym(handle_, "FakeLastText"));
    return function != nullptr ? function() : u"?";
  }

 private:
  void* handle_;
};

TEST(ScreenReaderLink, WithoutTheReaderTheProgramStaysSilent) {
  ASSERT_FALSE(SpeechLibraryLoaded());
  EXPECT_FALSE(shell::BindScreenReader());
  EXPECT_FALSE(shell::SpeakText(u"Nobody hears this"));
  EXPECT_FALSE(shell::StopSpeech());
}

TEST(ScreenReaderLink, ALibraryMissingAnExportIsNotBoundNorKept) {
  {
    LoadedFake incomplete(INCOMPLETE_SPEECH_LIBRARY_PATH);
    ASSERT_TRUE(incomplete.loaded()) << dlerror();
    shell::CScreenReaderLink link;
    EXPECT_FALSE(link.Bind());
    EXPECT_FALSE(link.Speak(u"Hello"));
    EXPECT_EQ(incomplete.Count("FakeSpeakCalls"), 0) << "nothing of it was called";
  }
  EXPECT_FALSE(SpeechLibraryLoaded()) << "the link let the library go again";
}

TEST(ScreenReaderLink, ALoadedLibraryIsBoundAndSpeaksUntilSpeechIsOff) {
  {
    LoadedFake library(FAKE_SPEECH_LIBRARY_PATH);
    ASSERT_TRUE(library.loaded()) << dlerror();
    shell::CScreenReaderLink link;
    EXPECT_TRUE(link.Speak(u"Turn left"));
    EXPECT_EQ(library.Count("FakeSpeakCalls"), 1);
    EXPECT_EQ(library.LastText(), u"Turn left");
    EXPECT_TRUE(link.Stop());
    EXPECT_EQ(library.Count("FakeStopCalls"), 1);
    EXPECT_FALSE(link.Speak(nullptr));

    link.SetSpeechOff(TRUE);
    EXPECT_FALSE(link.Speak(u"Goodbye"));
    EXPECT_EQ(library.Count("FakeSpeakCalls"), 1) << "nothing spoken once speech is off";
    EXPECT_TRUE(link.Stop()) << "stopping is still allowed";
  }
  // The link's own reference went with it.
  EXPECT_FALSE(SpeechLibraryLoaded());
}

// The engine's tick thread speaks (a stop and a text together, as the
// event sink does) while the user-interface thread speaks and stops: the
// fake counts with no lock of its own, as a library made for one thread at a
// time would, so only the link's serialising keeps every call counted (and
// ThreadSanitizer quiet).
TEST(ScreenReaderLink, SpeechFromTwoThreadsReachesTheReaderOneCallAtATime) {
  LoadedFake library(FAKE_SPEECH_LIBRARY_PATH);
  ASSERT_TRUE(library.loaded()) << dlerror();
  shell::CScreenReaderLink link;
  ASSERT_TRUE(link.Bind());
  constexpr int kRounds = 2000;
  std::thread tick([&] {
    for (int i = 0; i < kRounds; ++i) {
      link.Speak(u"Approaching turn");
      link.StopAndSpeak(u"Turn now");
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    link.Speak(u"Menu");
    link.Stop();
  }
  tick.join();
  EXPECT_EQ(library.Count("FakeSpeakCalls"), 3 * kRounds);
  EXPECT_EQ(library.Count("FakeStopCalls"), 2 * kRounds);
  // Speech off: the stop still goes through, the text does not.
  link.SetSpeechOff(TRUE);
  EXPECT_FALSE(link.StopAndSpeak(u"Goodbye"));
  EXPECT_EQ(library.Count("FakeSpeakCalls"), 3 * kRounds);
  EXPECT_EQ(library.Count("FakeStopCalls"), 2 * kRounds + 1);
}

}  // namespace
