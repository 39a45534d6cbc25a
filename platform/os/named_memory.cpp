// File mappings backed by no file, and their views (named.h). A mapping is a
// shared segment whose body is the memory itself (named_shared.h); each view
// maps the segment's descriptor anew, so that views of one mapping, in this
// process or another, see the same bytes. A view holds the segment, so the
// memory lives until the last view of the last holder goes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/os/handles.h"
#include "platform/os/named.h"
#include "platform/os/named_shared.h"

namespace platform::detail {
namespace {

constexpr std::size_t kMaxMappingBytes = std::size_t{64} << 20;

class SharedMapping final : public HandleObject {
 public:
  SharedMapping(std::shared_ptr<Segment> segment, bool writable)
      : segment_(std::move(segment)), writable_(writable) {}
  const std::shared_ptr<Segment>& segment() const { return segment_; }
  bool writable() const { return writable_; }

 private:
  std::shared_ptr<Segment> segment_;
  bool writable_;
};

struct View {
  void* base;
  std::size_t bytes;
  std::shared_ptr<Segment> segment;
};

// The views of the process by the address handed out. Never destroyed (see
// named_shared.cpp): a view still mapped at exit keeps its segment.
struct Views {
  std::mutex lock;
  std::map<const void*, View> byAddress;
};

Views& AllViews() {
  static Views* views = new Views;
  return *views;
}

std::size_t PageBytes() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace
}  // namespace platform::detail

using platform::detail::Segment;

HANDLE CreateFileMappingW(HANDLE hFile, void* /*lpAttributes*/, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName) {
  const std::size_t bytes = dwMaximumSizeLow;
  if (hFile != INVALID_HANDLE_VALUE || (flProtect != PAGE_READONLY && flProtect != PAGE_READWRITE) ||
      dwMaximumSizeHigh != 0 || bytes == 0 || bytes > platform::detail::kMaxMappingBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  platform::detail::SegmentSpec spec;
  spec.kind = platform::detail::NamedKind::kMapping;
  spec.bodyBytes = bytes;
  spec.maxBodyBytes = platform::detail::kMaxMappingBytes;
  spec.mapHeaderOnly = true;
  // ftruncate made it zero-filled: nothing to fill in.
  spec.accept = [bytes](const unsigned char*, std::size_t has) -> DWORD {
    return bytes <= has ? 0 : ERROR_INVALID_PARAMETER;
  };
  bool existed = false;
  std::shared_ptr<Segment> segment = platform::detail::SegmentForCreate(spec, lpName, existed);
  if (segment == nullptr) return nullptr;
  try {
    HANDLE handle = platform::detail::AddHandle(
        std::make_shared<platform::detail::SharedMapping>(std::move(segment), flProtect == PAGE_READWRITE));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
    return handle;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
}

void* MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                    DWORD dwFileOffsetLow, std::size_t dwNumberOfBytesToMap) {
  auto mapping = std::dynamic_pointer_cast<platform::detail::SharedMapping>(
      platform::detail::LookUpObject(hFileMappingObject));
  if (mapping == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const bool known = dwDesiredAccess == FILE_MAP_ALL_ACCESS ||
                     (dwDesiredAccess != 0 && (dwDesiredAccess & ~(FILE_MAP_READ | FILE_MAP_WRITE)) == 0);
  if (!known) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A writable view reads too, as on the phone.
  const bool write = dwDesiredAccess == FILE_MAP_ALL_ACCESS || (dwDesiredAccess & FILE_MAP_WRITE) != 0;
  if (write && !mapping->writable()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const Segment& segment = *mapping->segment();
  const std::size_t size = segment.bodyBytes();
  const std::size_t offset = dwFileOffsetLow;
  if (dwFileOffsetHigh != 0 || offset >= size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::size_t bytes = dwNumberOfBytesToMap == 0 ? size - offset : dwNumberOfBytesToMap;
  if (bytes > size - offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // mmap takes whole pages: the view starts on the page holding the offset.
  const std::size_t at = platform::detail::kSharedHeaderBytes + offset;
  const std::size_t aligned = at - at % platform::detail::PageBytes();
  const std::size_t lead = at - aligned;
  void* base = ::mmap(nullptr, lead + bytes, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, segment.fd(),
                      static_cast<off_t>(aligned));
  if (base == MAP_FAILED) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  void* view = static_cast<unsigned char*>(base) + lead;
  platform::detail::Views& views = platform::detail::AllViews();
  try {
    std::lock_guard<std::mutex> hold(views.lock);
    views.byAddress.emplace(view, platform::detail::View{base, lead + bytes, mapping->segment()});
  } catch (const std::bad_alloc&) {
    ::munmap(base, lead + bytes);
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
  SetLastError(0);
  return view;
}

BOOL UnmapViewOfFile(const void* lpBaseAddress) {
  platform::detail::Views& views = platform::detail::AllViews();
  platform::detail::View view{};
  {
    std::lock_guard<std::mutex> hold(views.lock);
    auto it = views.byAddress.find(lpBaseAddress);
    if (it == views.byAddress.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    view = std::move(it->second);
    views.byAddress.erase(it);
  }
  ::munmap(view.base, view.bytes);
  // The segment, when this was its last owner, lets go here, outside the lock.
  view.segment.reset();
  SetLastError(0);
  return TRUE;
}
