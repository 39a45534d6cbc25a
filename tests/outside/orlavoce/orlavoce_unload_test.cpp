// The reader's servers and input handler live with its library: its start makes the objects
// the programs find it by, and unloading it stops the servers and lets the
// objects go, with no thread left behind (the sanitizers would report one
// still running, or its memory lost) and no hang when the unload follows
// the start at once.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <string>

#include "platform/os/device.h"
#include "platform/os/named.h"
#include "platform/ui/window.h"
#include "tests/support/temp_folder.h"
#include "typelib/OrlavoceWire.h"

namespace {

constexpr const char16_t* kSpeechServerRunning = orlavoce::kSpeechServerRunningEventName;
constexpr const char16_t* kBrailleEngineRunning = orlavoce::kBrailleEngineRunningEventName;

// The slot array's slot of the input handler's window.
HWND InputHandlerWindow() {
  constexpr DWORD kBytes = orlavoce::kSharedSlotCount * sizeof(std::uint32_t);
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBytes,
                                      orlavoce::kSharedDataName);
  if (mapping == nullptr) return nullptr;
  const auto* slots = static_cast<const std::uint32_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kBytes));
  const std::uintptr_t slot = slots != nullptr ? slots[orlavoce::kSlotInputHandlerWindow] : 0;
  if (slots != nullptr) UnmapViewOfFile(slots);
  CloseHandle(mapping);
  return reinterpret_cast<HWND>(slot);
}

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
  HWND inputHandler = InputHandlerWindow();
  EXPECT_TRUE(IsWindow(inputHandler)) << "the input handler runs with the reader";
  ASSERT_EQ(dlclose(library), 0);
  EXPECT_FALSE(IsWindow(inputHandler)) << "the input handler's window outlived its library";
  EXPECT_EQ(InputHandlerWindow(), nullptr);
  // Its class, whose procedure was the library's, went with it.
  WNDCLASSW again{};
  again.lpfnWndProc = DefWindowProcW;
  again.lpszClassName = orlavoce::kInputHandlerClass;
  EXPECT_NE(RegisterClassW(&again), 0);
  UnregisterClassW(orlavoce::kInputHandlerClass, nullptr);
  EXPECT_FALSE(Exists(kSpeechServerRunning)) << "the speech server outlived its library";
  EXPECT_FALSE(Exists(kBrailleEngineRunning));
  platform::SetDeviceRoot("");
}

}  // namespace
