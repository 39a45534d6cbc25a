// The module snapshot: the program first, libraries as they are loaded and
// unloaded, each with its name, host path and address range; and the
// refusals (another process, other flags, an entry too small, a stray handle).
#include "platform/os/toolhelp.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os/text.h"

namespace {

// Copies every module entry of the current process (pid 0) into a vector, then closes the
// snapshot. If the snapshot cannot be made, it records the failure and returns an empty list.
std::vector<MODULEENTRY32W> Snapshot() {
  std::vector<MODULEENTRY32W> entries;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  if (snapshot == INVALID_HANDLE_VALUE) return entries;
  MODULEENTRY32W entry{};
  // dwSize must be set before the first call. A size one byte short is refused.
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
    entries.push_back(entry);
  EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
  return entries;
}

// The returned pointer points into entries, so it is valid only while that vector lives.
const MODULEENTRY32W* Find(const std::vector<MODULEENTRY32W>& entries, const std::u16string& name) {
  for (const auto& entry : entries)
    if (entry.szModule == name) return &entry;
  return nullptr;
}

TEST(Toolhelp, TheProgramComesFirstAndEveryEntryNamesAFile) {
  auto entries = Snapshot();
  ASSERT_GE(entries.size(), 2u);
  char self[4096] = {};
  // readlink writes no NUL. The buffer is zeroed and one byte is held back, so the path ends in a
  // terminator.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(platform::Utf16ToUtf8(entries[0].szExePath), self);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    std::u16string path = entry.szExePath;
    SCOPED_TRACE(platform::Utf16ToUtf8(path));
    EXPECT_EQ(path.front(), u'/');
    EXPECT_EQ(path.substr(path.rfind(u'/') + 1), entry.szModule);
    // Ids count up from 1 in list order, with the program as module 1.
    EXPECT_EQ(entry.th32ModuleID, i + 1);
    EXPECT_EQ(entry.th32ProcessID, static_cast<DWORD>(getpid()));
    EXPECT_NE(entry.modBaseAddr, nullptr);
    EXPECT_GT(entry.modBaseSize, 0u);
  }
}

TEST(Toolhelp, ALibraryIsListedWhileLoadedWithItsAddresses) {
  const std::u16string name = u"restest_mixed.so";
  // The library is absent before dlopen, so any entry found later comes from this load.
  ASSERT_EQ(Find(Snapshot(), name), nullptr);
  void* library = dlopen(RESOURCE_TEST_MODULE_DIR "/restest_mixed.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // This snapshot names the own pid explicitly. It is read only after dlclose, to show it keeps
  // what it saw when taken.
  HANDLE taken = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(getpid()));
  ASSERT_NE(taken, INVALID_HANDLE_VALUE);

  auto entries = Snapshot();
  const MODULEENTRY32W* entry = Find(entries, name);
  ASSERT_NE(entry, nullptr);
  Dl_info info{};
  // dladdr gives the file the symbol was loaded from. That file must match the entry's host path.
  ASSERT_NE(dladdr(dlsym(library, "TirvaneResourceDirectory"), &info), 0);
  EXPECT_EQ(platform::Utf16ToUtf8(entry->szExePath), info.dli_fname);
  const auto* symbol = static_cast<const BYTE*>(dlsym(library, "TirvaneResourceDirectory"));
  // An exported symbol of the library must lie within [modBaseAddr, modBaseAddr + modBaseSize).
  EXPECT_GE(symbol, entry->modBaseAddr);
  EXPECT_LT(symbol, entry->modBaseAddr + entry->modBaseSize);

  ASSERT_EQ(dlclose(library), 0);
  EXPECT_EQ(Find(Snapshot(), name), nullptr);
  // A snapshot taken before keeps what it saw.
  MODULEENTRY32W old{};
  old.dwSize = sizeof old;
  bool seen = false;
  for (BOOL more = Module32FirstW(taken, &old); more; more = Module32NextW(taken, &old))
    seen = seen || name == old.szModule;
  EXPECT_TRUE(seen);
  EXPECT_TRUE(CloseHandle(taken)) << "CloseHandle ends a snapshot too";
}

TEST(Toolhelp, RefusesWhatItCannotList) {
  // Only the calling process can be listed, whether by 0 or by its own pid, and only with
  // TH32CS_SNAPMODULE.
  EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(getpid()) + 1), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateToolhelp32Snapshot(0x2 /* processes */, 0), INVALID_HANDLE_VALUE);

  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  MODULEENTRY32W entry{};
  // An entry one byte smaller than the structure is refused.
  entry.dwSize = sizeof entry - 1;
  EXPECT_FALSE(Module32FirstW(snapshot, &entry));
  EXPECT_FALSE(Module32FirstW(snapshot, nullptr));
  entry.dwSize = sizeof entry;
  EXPECT_TRUE(Module32FirstW(snapshot, &entry));
  EXPECT_TRUE(CloseToolhelp32Snapshot(snapshot));
  // Once closed, the handle neither iterates nor closes a second time.
  EXPECT_FALSE(Module32NextW(snapshot, &entry)) << "closed";
  EXPECT_FALSE(CloseToolhelp32Snapshot(snapshot));
  int stray = 0;
  // The address of an int is not a snapshot handle.
  EXPECT_FALSE(Module32FirstW(&stray, &entry));
}

}  // namespace
