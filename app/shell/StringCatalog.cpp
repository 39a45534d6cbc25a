// Finding, loading and reading the string catalogue (StringCatalog.h).
#include "app/shell/StringCatalog.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/TtsVoices.h"
#include "platform/os/files.h"
#include "platform/os/locale.h"
#include "platform/os/module.h"
#include "platform/os/text.h"

namespace shell {

namespace {

// A compressed table is a little larger than the table at worst; anything
// much larger is not a catalogue and is not read into memory.
constexpr std::size_t kMaxCatalogFileBytes = 4 + 2 * static_cast<std::size_t>(kCatalogTableBytes);
// The bytes before the compressed table, which the program skips.
constexpr std::size_t kCatalogFileHeader = 4;
// More catalogue files than any installation holds; a folder with more is
// read up to this many.
constexpr std::size_t kMaxCatalogFiles = 256;
// A record's id and its unused word lie before its text.
constexpr std::uint64_t kRecordHeadBytes = 8;

using ZipUncompressFn = int (*)(unsigned char* dest, std::uint32_t* destLen, const unsigned char* source,
                                std::uint32_t sourceLen);

std::uint32_t ReadU32(const BYTE* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// Where the record area starts for `count` entries (may lie beyond the table
// for a damaged count; the caller checks).
std::uint64_t RecordAreaStart(std::uint32_t count) { return 4 + 4 * static_cast<std::uint64_t>(count); }

// The table ends with a zero unit: the last text's terminator or padding, or
// the zeros after a table shorter than its room. With that unit in place,
// every text that starts inside the table ends inside it.
bool EndsWithTerminator(const BYTE* table) {
  return table[kCatalogTableBytes - 2] == 0 && table[kCatalogTableBytes - 1] == 0;
}

// The byte position of entry `index`'s text, or 0 when its offset leads
// outside the record area (or puts the record's id before it).
std::uint64_t EntryTextPosition(const BYTE* table, std::uint32_t count, std::uint32_t index) {
  const std::uint64_t records = RecordAreaStart(count);
  const std::uint64_t position = records + 4 * static_cast<std::uint64_t>(ReadU32(table + 4 + 4 * std::uint64_t{index}));
  if (position < records + kRecordHeadBytes || position + sizeof(char16_t) > kCatalogTableBytes) return 0;
  return position;
}

// Checks a table as a whole before it is used: an entry count whose offsets
// fit, the final zero unit, and every entry's offset (entry 0 is never read).
bool IsSoundTable(const BYTE* table) {
  const std::uint32_t count = ReadU32(table);
  if (count == 0 || RecordAreaStart(count) > kCatalogTableBytes) return false;
  if (!EndsWithTerminator(table)) return false;
  for (std::uint32_t index = 1; index < count; ++index)
    if (EntryTextPosition(table, count, index) == 0) return false;
  return true;
}

// The hexadecimal language id between the last "_" and the "." after it; 0
// for a name without one, with another character there, or an id that is no
// 16-bit language id.
DWORD LanguageOfFileName(std::u16string_view name) {
  const std::size_t underscore = name.rfind(u'_');
  if (underscore == std::u16string_view::npos) return 0;
  const std::size_t dot = name.find(u'.', underscore);
  const std::u16string_view digits = name.substr(underscore + 1, dot == std::u16string_view::npos ? dot : dot - underscore - 1);
  if (digits.empty() || digits.size() > 4) return 0;
  DWORD id = 0;
  for (char16_t c : digits) {
    const int value = c < 0x80 ? platform::HexDigit(static_cast<char>(c)) : -1;
    if (value < 0) return 0;
    id = id * 16 + static_cast<DWORD>(value);
  }
  return id;
}

// Takes the named mutex for as long as it lives.
class MutexHold {
 public:
  explicit MutexHold(HANDLE mutex) : m_hMutex(mutex) {
    const DWORD wait = WaitForSingleObject(mutex, INFINITE);
    // An owner that died holding it left at most a mapping nobody holds any
    // more, which is made anew: the wait counts as taken.
    m_bHeld = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  }
  ~MutexHold() {
    if (m_bHeld) ReleaseMutex(m_hMutex);
  }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;
  bool held() const { return m_bHeld; }

 private:
  HANDLE m_hMutex;
  bool m_bHeld = false;
};

// Reads the catalogue file and inflates its table into `table`.
bool FillTable(const std::u16string& path, BYTE* table) {
  std::string bytes;
  if (platform::ReadWholeFile(path, kMaxCatalogFileBytes, bytes) != platform::WholeFileRead::kRead) return false;
  if (bytes.size() <= kCatalogFileHeader) return false;
  DWORD capacity = kCatalogTableBytes;
  return CStringCatalog::Decompress(table, &capacity, reinterpret_cast<const BYTE*>(bytes.data()) + kCatalogFileHeader,
                                    static_cast<DWORD>(bytes.size() - kCatalogFileHeader)) != FALSE;
}

// The reader's decompressor library: in the reader's folder under the
// phone's name or, as the stand-ins here are built, with the host's ".so"
// added; failing both, by its bare name.
platform::ModuleOwner LoadDecompressorLibrary() {
  std::u16string path;
  if (GetScreenReaderCorePath(kDecompressorLibrary, path)) {
    platform::ModuleOwner library(LoadLibraryW(path.c_str()));
    if (library == nullptr) library.reset(LoadLibraryW((path + u".so").c_str()));
    if (library != nullptr) return library;
  }
  return platform::ModuleOwner(LoadLibraryW(kDecompressorLibrary));
}

}  // namespace

BOOL CStringCatalog::Load(const char16_t* folder, DWORD language, BOOL force) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (force || !m_bScanned) ScanFiles(folder);
  if (m_files.empty()) {
    Unload();
    return FALSE;
  }
  WORD primary = static_cast<WORD>(language & 0x3FF);
  WORD subLanguage = static_cast<WORD>((language >> 10) & 0x3F);
  if (language == 0) GetSystemLanguage(&primary, &subLanguage);

  const CatalogFile* chosen = nullptr;
  const CatalogFile* lastOfLanguage = nullptr;
  for (const CatalogFile& file : m_files) {
    if (file.primary != primary) continue;
    if (subLanguage == 0 || file.subLanguage == subLanguage) {
      chosen = &file;
      break;
    }
    lastOfLanguage = &file;
  }
  if (chosen == nullptr) chosen = lastOfLanguage != nullptr ? lastOfLanguage : &m_files.front();
  return LoadFile(chosen->path.c_str());
}

BOOL CStringCatalog::LoadForVoice(const char16_t* folder, const CTtsVoice* voice) {
  return Load(folder, voice != nullptr ? voice->m_dwLanguageCode : 0, TRUE);
}

BOOL CStringCatalog::ScanFiles(const char16_t* folder) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  m_files.clear();
  m_bScanned = false;
  try {
    std::u16string directory;
    if (folder != nullptr && folder[0] != u'\0') {
      const std::size_t length = platform::BoundedLength(folder, MAX_PATH + 1);
      if (length > static_cast<std::size_t>(MAX_PATH)) return FALSE;
      directory.assign(folder, length);
    } else if (!GetScreenReaderCorePath(kLocaleFolderName, directory)) {
      return FALSE;
    }
    while (!directory.empty() && (directory.back() == u'\\' || directory.back() == u'/')) directory.pop_back();

    WIN32_FIND_DATAW found;
    const std::u16string pattern = directory + u"\\*.loc";
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      platform::FindOwner owner(search);
      do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::u16string_view name(found.cFileName, platform::BoundedLength(found.cFileName, MAX_PATH));
        const DWORD id = LanguageOfFileName(name);
        if (id == 0) continue;
        CatalogFile file{static_cast<WORD>(id & 0x3FF), static_cast<WORD>(id >> 10),
                         directory + u"\\" + std::u16string(name)};
        // English goes first, so that the fallback of a language without a
        // catalogue is English.
        if (file.primary == 9) {
          m_files.insert(m_files.begin(), std::move(file));
        } else {
          m_files.push_back(std::move(file));
        }
      } while (m_files.size() < kMaxCatalogFiles && FindNextFileW(search, &found));
    }
    m_bScanned = true;
    return TRUE;
  } catch (const std::bad_alloc&) {
    m_files.clear();
    return FALSE;
  }
}

BOOL CStringCatalog::LoadFile(const char16_t* path) {
  if (path == nullptr || path[0] == u'\0') return FALSE;
  const std::size_t length = platform::BoundedLength(path, MAX_PATH + 1);
  if (length > static_cast<std::size_t>(MAX_PATH)) return FALSE;
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  try {
    const std::u16string file(path, length);
    if (m_view != nullptr && platform::EqualsIgnoringCase(file, m_loadedPath)) return TRUE;
    Unload();

    platform::HandleOwner mutex(CreateMutexW(nullptr, FALSE, kCatalogMutexName));
    if (mutex == nullptr) return FALSE;
    MutexHold filling(mutex.get());
    if (!filling.held()) return FALSE;

    std::u16string name = kCatalogMappingPrefix;
    for (char16_t c : file)
      if (c != u'\\') name.push_back(c);
    if (name.size() > static_cast<std::size_t>(MAX_PATH)) return FALSE;
    platform::HandleOwner mapping(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kCatalogTableBytes, name.c_str()));
    if (mapping == nullptr) return FALSE;
    // Filled already by the process that made it, which held the mutex until
    // it was done; a mapping that could not be filled was dropped again.
    const bool filledByAnother = GetLastError() == ERROR_ALREADY_EXISTS;
    platform::ViewOwner view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, kCatalogTableBytes));
    if (view == nullptr) return FALSE;
    BYTE* table = static_cast<BYTE*>(view.get());
    if (!filledByAnother && !FillTable(file, table)) return FALSE;
    if (!IsSoundTable(table)) return FALSE;

    m_loadedPath = file;
    m_dwCount = ReadU32(table);
    m_pRecords = table + RecordAreaStart(m_dwCount);
    m_hMapping = std::move(mapping);
    m_view = std::move(view);
    return TRUE;
  } catch (const std::bad_alloc&) {
    Unload();
    return FALSE;
  }
}

BOOL CStringCatalog::Decompress(BYTE* dest, DWORD* pCapacity, const BYTE* source, DWORD length) {
  if (dest == nullptr || pCapacity == nullptr || source == nullptr) return FALSE;
  platform::ModuleOwner library = LoadDecompressorLibrary();
  if (library == nullptr) return FALSE;
  const auto uncompress = reinterpret_cast<ZipUncompressFn>(GetProcAddress(library.get(), kDecompressorExport));
  if (uncompress == nullptr) return FALSE;
  std::uint32_t written = *pCapacity;
  if (uncompress(dest, &written, source, length) == 0) return FALSE;
  // A decompressor that claims more than the room it was given is not
  // believed.
  if (written > *pCapacity) return FALSE;
  *pCapacity = written;
  return TRUE;
}

void CStringCatalog::GetSystemLanguage(WORD* pPrimary, WORD* pSubLanguage) {
  char16_t text[8] = {};
  DWORD id = 0x0409;
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ILANGUAGE, text, 8) > 0) {
    DWORD read = 0;
    std::size_t digits = 0;
    for (; digits < 4 && text[digits] != u'\0'; ++digits) {
      const int value = text[digits] < 0x80 ? platform::HexDigit(static_cast<char>(text[digits])) : -1;
      if (value < 0) break;
      read = read * 16 + static_cast<DWORD>(value);
    }
    if (digits > 0 && read != 0) id = read;
  }
  if (pPrimary != nullptr) *pPrimary = static_cast<WORD>(id & 0x3FF);
  if (pSubLanguage != nullptr) *pSubLanguage = static_cast<WORD>(id >> 10);
}

const char16_t* CStringCatalog::GetString(DWORD number) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (m_view == nullptr) return nullptr;
  if (number >= 1 && number < m_dwCount) return EntryText(number);
  if (number < 65536 || m_dwCount < 2) return nullptr;
  for (DWORD index = 1; index < m_dwCount; ++index)
    if (EntryRecordId(index) == number) return EntryText(index);
  return nullptr;
}

std::u16string CStringCatalog::GetText(DWORD number) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  const char16_t* text = GetString(number);
  if (text == nullptr) return {};
  const BYTE* end = static_cast<const BYTE*>(m_view.get()) + kCatalogTableBytes;
  const std::size_t room = static_cast<std::size_t>(end - reinterpret_cast<const BYTE*>(text)) / sizeof(char16_t);
  try {
    return std::u16string(text, platform::BoundedLength(text, room));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::u16string CStringCatalog::Format(DWORD number, std::initializer_list<platform::FormatArg> args) {
  const std::u16string text = GetText(number);
  if (text.empty()) return {};
  try {
    return platform::FormatW(text, args);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::u16string CStringCatalog::GetLoadedPath() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_view != nullptr ? m_loadedPath : std::u16string();
}

std::size_t CStringCatalog::GetFileCount() {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  return m_files.size();
}

void CStringCatalog::Unload() {
  m_dwCount = 0;
  m_pRecords = nullptr;
  m_loadedPath.clear();
  m_view.reset();
  m_hMapping.reset();
}

// The table lies in memory other processes can write, so an entry is checked
// again at every lookup, not only when the table was loaded.
const char16_t* CStringCatalog::EntryText(DWORD index) const {
  const BYTE* table = static_cast<const BYTE*>(m_view.get());
  if (!EndsWithTerminator(table)) return nullptr;
  const std::uint64_t position = EntryTextPosition(table, m_dwCount, index);
  if (position == 0) return nullptr;
  return reinterpret_cast<const char16_t*>(table + position);
}

DWORD CStringCatalog::EntryRecordId(DWORD index) const {
  const BYTE* table = static_cast<const BYTE*>(m_view.get());
  const std::uint64_t position = EntryTextPosition(table, m_dwCount, index);
  return position == 0 ? 0 : ReadU32(table + position - kRecordHeadBytes);
}

}  // namespace shell
