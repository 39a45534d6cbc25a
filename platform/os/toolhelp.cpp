// The module snapshot over dl_iterate_phdr: the loader's list of loaded
// objects, copied whole when the snapshot is made.
#include "platform/os/toolhelp.h"

#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/handles.h"
#include "platform/os/text.h"

namespace {

class Snapshot : public platform::detail::HandleObject {
 public:
  std::vector<MODULEENTRY32W> entries;

  // The index of the entry Module32NextW gives next.
  std::mutex lock;
  std::size_t next = 0;
};

std::string ProgramPath() {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

// The loader keeps the path a library was opened by; one opened by a
// relative path is made absolute here, since the snapshot's reader may use it
// from another folder. The kernel's virtual library has no file at all.
std::string AbsolutePath(const char* name) {
  if (name[0] == '/') return name;
  if (std::string(name).find('/') == std::string::npos) return {};
  char resolved[PATH_MAX];
  if (::realpath(name, resolved) == nullptr) return {};
  return resolved;
}

// Copies a text with its NUL into a field of `capacity` units; false when it
// does not fit.
bool CopyField(const std::u16string& text, WCHAR* field, std::size_t capacity) {
  if (text.size() >= capacity) return false;
  std::copy(text.begin(), text.end(), field);
  field[text.size()] = u'\0';
  return true;
}

struct Walk {
  std::vector<MODULEENTRY32W>* entries;
  bool first = true;
};

void AddModule(const dl_phdr_info& info, Walk& walk) {
  bool program = walk.first;
  walk.first = false;
  std::string path = program && (info.dlpi_name == nullptr || info.dlpi_name[0] == '\0')
                         ? ProgramPath()
                         : (info.dlpi_name != nullptr ? AbsolutePath(info.dlpi_name) : std::string());
  if (path.empty()) return;
  std::u16string wide = platform::Utf8ToUtf16(path);
  if (platform::Utf16ToUtf8(wide) != path) return;  // not UTF-8: no name would find it again
  std::u16string name = wide.substr(wide.find_last_of(u'/') + 1);

  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (!CopyField(wide, entry.szExePath, MAX_PATH) || !CopyField(name, entry.szModule, MAX_MODULE_NAME32 + 1))
    return;

  std::uintptr_t low = UINTPTR_MAX;
  std::uintptr_t high = 0;
  for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info.dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    low = std::min<std::uintptr_t>(low, segment.p_vaddr);
    high = std::max<std::uintptr_t>(high, segment.p_vaddr + segment.p_memsz);
  }
  if (low < high) {
    entry.modBaseAddr = reinterpret_cast<BYTE*>(info.dlpi_addr + low);
    entry.modBaseSize = static_cast<DWORD>(std::min<std::uintptr_t>(high - low, UINT32_MAX));
  }
  entry.th32ModuleID = static_cast<DWORD>(walk.entries->size() + 1);
  entry.th32ProcessID = static_cast<DWORD>(::getpid());
  entry.GlblcntUsage = 1;
  entry.ProccntUsage = 1;
  walk.entries->push_back(entry);
}

int OnLoadedObject(dl_phdr_info* info, std::size_t, void* data) {
  auto& walk = *static_cast<Walk*>(data);
  try {
    AddModule(*info, walk);
    return 0;
  } catch (...) {
    return 1;  // out of memory: stop the walk; the caller sees it failed
  }
}

std::shared_ptr<Snapshot> LookUpSnapshot(HANDLE handle) {
  return std::dynamic_pointer_cast<Snapshot>(platform::detail::LookUpObject(handle));
}

BOOL GiveEntry(HANDLE hSnapshot, MODULEENTRY32W* lpme, bool restart) {
  if (lpme == nullptr || lpme->dwSize < sizeof(MODULEENTRY32W)) return FALSE;
  auto snapshot = LookUpSnapshot(hSnapshot);
  if (snapshot == nullptr) return FALSE;
  std::lock_guard<std::mutex> hold(snapshot->lock);
  if (restart) snapshot->next = 0;
  if (snapshot->next >= snapshot->entries.size()) return FALSE;
  DWORD size = lpme->dwSize;
  *lpme = snapshot->entries[snapshot->next++];
  lpme->dwSize = size;
  return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) {
  if (dwFlags != TH32CS_SNAPMODULE) return INVALID_HANDLE_VALUE;
  if (th32ProcessID != 0 && th32ProcessID != static_cast<DWORD>(::getpid())) return INVALID_HANDLE_VALUE;
  try {
    auto snapshot = std::make_shared<Snapshot>();
    Walk walk{&snapshot->entries};
    if (::dl_iterate_phdr(OnLoadedObject, &walk) != 0) return INVALID_HANDLE_VALUE;
    return platform::detail::AddHandle(std::move(snapshot));
  } catch (...) {
    return INVALID_HANDLE_VALUE;
  }
}

BOOL Module32FirstW(HANDLE hSnapshot, MODULEENTRY32W* lpme) { return GiveEntry(hSnapshot, lpme, true); }

BOOL Module32NextW(HANDLE hSnapshot, MODULEENTRY32W* lpme) { return GiveEntry(hSnapshot, lpme, false); }

BOOL CloseToolhelp32Snapshot(HANDLE hSnapshot) {
  if (LookUpSnapshot(hSnapshot) == nullptr) return FALSE;
  return CloseHandle(hSnapshot);
}
