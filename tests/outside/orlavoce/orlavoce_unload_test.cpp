// The reader's servers live with its library: its start makes the objects
// the programs find it by, and unloading it stops the servers and lets the
// objects go, with no thread left behind (the sanitizers would report one
// still running, or its memory lost) and no hang when the unload follows
// the start at once.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/os/device.h"
#include "platform/os/named.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr char16_t kSpeechServerRunning[] = u"{D331C9D9-4BD5-4c30-86F4-62C191D6F0EA}";
constexpr char16_t kBrailleEngineRunning[] = u"23F3DAAE-5F32-4989-92A7-ADC1C81BB343";

bool Exists(const char16_t* event) {
  HANDLE handle = OpenEventW(SYNCHRONIZE, FALSE, event);
  if (handle == nullptr) return false;
  CloseHandle(handle);
  return true;
}

TEST(OrlavoceUnload, TheServersStopWithTheLibrary) {
  testing_support::TempFolder folder("orlavoce-unload");
  // A device of the test's own: its named objects are the test's alone.
  platform::SetDeviceRoot(folder.string());
  setenv("ORLAVOCE_TRANSCRIPT", (folder / "transcript.txt").c_str(), 1);
  setenv("ORLAVOCE_OUTPUT", ("samples:" + (folder / "samples.raw").string()).c_str(), 1);

  // espeak-ng keeps some memory of its own until the process ends, which
  // would be reported lost were it unloaded with the reader; and it cannot
  // be started a second time in one process. So it stays loaded, and the
  // reader is loaded and started once.
  ASSERT_NE(dlopen("libespeak-ng.so.1", RTLD_NOW | RTLD_NODELETE), nullptr) << dlerror();

  void* library = dlopen(ORLAVOX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_FALSE(Exists(kSpeechServerRunning)) << "the reader starts with its first call, not the load";
  auto start = reinterpret_cast<int (*)()>(dlsym(library, "WaitForOLVStart"));
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start(), 1);
  EXPECT_TRUE(Exists(kSpeechServerRunning));
  EXPECT_TRUE(Exists(kBrailleEngineRunning));
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_FALSE(Exists(kSpeechServerRunning)) << "the speech server outlived its library";
  EXPECT_FALSE(Exists(kBrailleEngineRunning));
  platform::SetDeviceRoot("");
}

}  // namespace
