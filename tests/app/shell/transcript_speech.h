// The fake speech library that keeps a transcript ("<stop>" for each stop),
// loaded once for the program as the reader would load it; the shell binds
// it on its first word and keeps it. The test program defines
// TRANSCRIPT_SPEECH_LIBRARY_PATH.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

namespace shell_test {

using Texts = std::vector<std::u16string>;

class Transcript {
 public:
  static Transcript& Get() {
    static Transcript library;
    return library;
  }
  bool loaded() const { return handle_ != nullptr; }
  // What was said since the last call, in order.
  Texts Take() {
    Texts texts;
    reinterpret_cast<void (*)(Texts*)>(dlsym(handle_, "FakeTakeTranscript"))(&texts);
    return texts;
  }

 private:
  Transcript() : handle_(dlopen(TRANSCRIPT_SPEECH_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL)) {}
  void* handle_;
};

}  // namespace shell_test
