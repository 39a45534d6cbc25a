// Fuzz target of the registry file reader: the input is the whole
// "registry.txt" of the device root. The file is read as a process starting
// reads it, and the tree it gives is walked through the Reg* functions: every
// key opened by the name its parent enumerates, every value enumerated with
// its data. Then one value is set, which writes the whole tree back to the
// file, and the file is read again as a fresh process would: the tree must
// come back as it was, apart from the value set (a tree that changes when
// written would lose the user's settings at the first change).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzDeviceRoot.h"
#include "platform/os/registry.h"

namespace {

// The key the change goes to, left out of the comparison.
constexpr char16_t kMarkKey[] = u"FuzzMark";

// Names and data are read into these; the walk recurses as deep as the file's
// keys go, so they are not on the stack.
char16_t g_name[16384];
BYTE g_data[4096];

// A text form of everything below `key`: names (which may hold any unit),
// value types and data. `budget` bounds the walk.
void Dump(HKEY key, const std::u16string& path, int depth, std::u16string& out, int& budget) {
  // The tree is at most 512 keys deep: a deeper walk goes round in circles.
  if (depth > 512) std::abort();
  for (DWORD index = 0; budget > 0; ++index, --budget) {
    DWORD length = 16384;
    DWORD type = 0;
    DWORD size = sizeof g_data;
    const LONG rc = RegEnumValueW(key, index, g_name, &length, nullptr, &type, g_data, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    out += u"value " + std::u16string(g_name, length) + u" " + std::u16string(1, static_cast<char16_t>(type)) + u" ";
    if (rc == ERROR_SUCCESS) {
      for (DWORD i = 0; i < size; ++i) out.push_back(static_cast<char16_t>(g_data[i]));
    } else {
      out += u"(not read: " + std::u16string(1, static_cast<char16_t>(rc)) + u")";
    }
    out.push_back(u'\n');
  }
  for (DWORD index = 0; budget > 0; ++index, --budget) {
    DWORD length = 16384;
    const LONG rc = RegEnumKeyExW(key, index, g_name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) {
      out += u"key not enumerated\n";
      continue;
    }
    const std::u16string child(g_name, length);
    if (depth == 0 && path == u"HKCU" && child == kMarkKey) continue;
    const std::u16string childPath = path + u"\\" + child;
    out += u"key " + childPath + u"\n";
    HKEY opened = nullptr;
    if (RegOpenKeyExW(key, g_name, 0, KEY_READ, &opened) != ERROR_SUCCESS) {
      out += u"(does not open)\n";
      continue;
    }
    Dump(opened, childPath, depth + 1, out, budget);
    RegCloseKey(opened);
  }
}

std::u16string DumpAll() {
  std::u16string out;
  int budget = 100000;
  Dump(HKEY_CLASSES_ROOT, u"HKCR", 0, out, budget);
  Dump(HKEY_CURRENT_USER, u"HKCU", 0, out, budget);
  Dump(HKEY_LOCAL_MACHINE, u"HKLM", 0, out, budget);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string file = fuzzsupport::DeviceRoot() + "/registry.txt";
  fuzzsupport::WriteHostFile(file, data, size);
  platform::registry::ReloadFromDisk();
  const std::u16string before = DumpAll();

  HKEY mark = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kMarkKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &mark, nullptr) !=
      ERROR_SUCCESS) {
    std::abort();
  }
  const DWORD one = 1;
  const LONG set = RegSetValueExW(mark, u"Changed", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(mark);
  if (set != ERROR_SUCCESS) std::abort();

  platform::registry::ReloadFromDisk();
  if (DumpAll() != before) std::abort();
  return 0;
}
