// Fuzz target of the string catalogue's shared table: the input is the
// table as it lies in the named shared memory that another process filled
// (the catalogue takes a table found there as it is, without reading the
// file again), and then bytes that process writes over it while this one
// reads. Input: u16 n (little-endian), n bytes of the table (the rest of
// its room zero), then the bytes written over the table's start after it
// was loaded. Every text of the table, and some ids past the numbered
// range, are looked up, copied and used as templates, before and after the
// second write: a lookup must end inside the table, whatever it holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/shell/StringCatalog.h"
#include "fuzz/FuzzDeviceRoot.h"
#include "platform/os/named.h"

namespace {

constexpr char16_t kCatalogPath[] = u"\\Windows\\Orlavoce_Locale\\Tirvane2_409.loc";
// Lookups by number go up to this many entries, by id this many times.
constexpr DWORD kMaxNumbers = 3000;
constexpr DWORD kIdLookups = 4;

void LookUpEverything(shell::CStringCatalog& catalog, const BYTE* table) {
  DWORD count = 0;
  std::memcpy(&count, table, sizeof count);
  for (DWORD number = 0; number <= count && number < kMaxNumbers; ++number) {
    const std::u16string text = catalog.GetText(number);
    if (text.size() >= shell::kCatalogTableBytes / 2) std::abort();
    (void)catalog.Format(number, {std::u16string_view(u"one"), 2, u'x'});
  }
  // Ids at and past 65536 are looked up by the records' own ids.
  for (DWORD i = 0; i < kIdLookups; ++i) {
    std::uint32_t id = 65536 + i;
    if (std::uint64_t{8} + 4 * i + 4 <= shell::kCatalogTableBytes) std::memcpy(&id, table + 8 + 4 * i, sizeof id);
    (void)catalog.GetText(id < 65536 ? id + 65536 : id);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool rooted = !fuzzsupport::DeviceRoot().empty();
  (void)rooted;
  if (size < 2) return 0;
  const std::size_t first = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const std::size_t tableBytes = std::min<std::size_t>(first, shell::kCatalogTableBytes);
  const std::uint8_t* later = data + 2 + first;
  const std::size_t laterBytes = std::min<std::size_t>(size - 2 - first, shell::kCatalogTableBytes);

  // The mapping as the other process left it: made under the name the
  // catalogue looks for and held for the whole run, so that every load
  // finds it filled.
  static BYTE* const table = [] {
    std::u16string name = shell::kCatalogMappingPrefix;
    for (const char16_t c : std::u16string_view(kCatalogPath))
      if (c != u'\\') name.push_back(c);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, shell::kCatalogTableBytes,
                                        name.c_str());
    if (mapping == nullptr) std::abort();
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, shell::kCatalogTableBytes);
    if (view == nullptr) std::abort();
    return static_cast<BYTE*>(view);
  }();
  std::memset(table, 0, shell::kCatalogTableBytes);
  std::memcpy(table, data + 2, tableBytes);

  shell::CStringCatalog catalog;
  if (catalog.LoadFile(kCatalogPath) == FALSE) return 0;
  LookUpEverything(catalog, table);
  std::memcpy(table, later, laterBytes);
  LookUpEverything(catalog, table);
  return 0;
}
