// The string catalogue: every text the program shows or speaks by itself is a
// numbered string of a catalogue file (*.loc) of the screen reader's
// installation, one file per language, named with its language id in
// hexadecimal after the last underscore ("Tirvane2_409.loc" for 0x409).
//
// A file is 4 bytes that are skipped, then the string table compressed as the
// reader's decompressor (ZIP_uncompress of OLVDynUtils.dll) reads it. The
// table, all little-endian, at most kCatalogTableBytes bytes:
//   u32 N; N x u32 entry offsets (4-byte units from the start of the record
//   area, each pointing at a text); records, 4-byte aligned: u32 id, u32 (not
//   used), the text in UTF-16, zero-terminated.
// Text number n (1 <= n <= 65535) is entry n; entry 0 is not used; numbers of
// 65536 and more are looked up by the records' ids.
//
// The table is decompressed once into the named shared memory
// "OLV_LOCALE_<path without backslashes>", which every process loading the
// same file then reuses; the named mutex NLOCALE_INITIALIZATION_MUTEX lets one
// process at a time fill it. The table is outside input: it is checked as a
// whole when it is loaded (its count, every entry's offset, a terminator at
// its end), and each lookup checks its entry again, so a damaged catalogue is
// refused and no lookup reads outside the table.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/format.h"
#include "platform/os/named.h"
#include "platform/os/wintypes.h"

namespace shell {

class CTtsVoice;

// The decompressed table's room, also the size of its shared memory.
inline constexpr DWORD kCatalogTableBytes = 256000;
// The folder below the reader's CorePath holding its catalogues.
inline constexpr char16_t kLocaleFolderName[] = u"Orlavoce_Locale";
inline constexpr char16_t kCatalogMutexName[] = u"NLOCALE_INITIALIZATION_MUTEX";
inline constexpr char16_t kCatalogMappingPrefix[] = u"OLV_LOCALE_";
// The reader's library holding the decompressor, and its export.
inline constexpr char16_t kDecompressorLibrary[] = u"OLVDynUtils.dll";
inline constexpr char kDecompressorExport[] = "ZIP_uncompress";

class CStringCatalog {
 public:
  CStringCatalog() = default;
  ~CStringCatalog() = default;
  CStringCatalog(const CStringCatalog&) = delete;
  CStringCatalog& operator=(const CStringCatalog&) = delete;

  // Finds the catalogue files (when forced, or not done yet) in `folder`, or
  // with none in the reader's "<CorePath>\Orlavoce_Locale", and loads the one
  // for `language` (a Windows language id; 0: the user's language): the first
  // file of the same primary language and, when the sublanguage is not 0, the
  // same sublanguage; else the last file of the same primary language; else
  // the first file (an English one when there is one). Nonzero when a table
  // is loaded; on failure nothing stays loaded.
  BOOL Load(const char16_t* folder, DWORD language, BOOL force);
  // Load with the language of the screen reader's current voice (the user's
  // language when there is no voice), forcing a new search of the folder.
  BOOL LoadForVoice(const char16_t* folder, const CTtsVoice* voice);

  // The text of `number` inside the shared table, or null (no table, number
  // 0, a number at or beyond the table's count, an id no record carries).
  // Valid until the next Load or the catalogue's end.
  const char16_t* GetString(DWORD number);
  // The same text copied; empty when there is none.
  std::u16string GetText(DWORD number);
  // The text of `number` used as a template with `args`, through the one safe
  // formatter: a text whose placeholders do not fit its arguments gives a
  // wrong sentence, never a read of a missing argument. Empty when the
  // number has no text.
  std::u16string Format(DWORD number, std::initializer_list<platform::FormatArg> args);

  // Lists the *.loc files of `folder` (none: the reader's locale folder):
  // each name holding "_" whose hexadecimal language id before the following
  // "." is not 0, English files moved to the front. FALSE when there is no
  // folder to look in (no CorePath).
  BOOL ScanFiles(const char16_t* folder);
  // Loads the table of one file (nothing to do when it is loaded already).
  BOOL LoadFile(const char16_t* path);
  // Inflates `length` bytes at `source` into `dest` of *pCapacity bytes with
  // the reader's decompressor; *pCapacity becomes the bytes written. FALSE
  // when the library or its export is missing or the decompressor refuses.
  static BOOL Decompress(BYTE* dest, DWORD* pCapacity, const BYTE* source, DWORD length);
  // The user's default language, split (primary & 0x3FF, sublanguage >> 10).
  static void GetSystemLanguage(WORD* pPrimary, WORD* pSubLanguage);

  // The path of the loaded file, empty when none.
  std::u16string GetLoadedPath();
  // The number of files found by the last scan.
  std::size_t GetFileCount();

 private:
  struct CatalogFile {
    WORD primary;
    WORD subLanguage;
    std::u16string path;
  };

  void Unload();
  // The text of entry `index` (1 <= index < m_dwCount), or null when its
  // offset does not lead inside the table.
  const char16_t* EntryText(DWORD index) const;
  DWORD EntryRecordId(DWORD index) const;

  std::recursive_mutex m_lock;
  std::vector<CatalogFile> m_files;
  bool m_bScanned = false;
  std::u16string m_loadedPath;
  platform::HandleOwner m_hMapping;
  platform::ViewOwner m_view;
  DWORD m_dwCount = 0;
  const BYTE* m_pRecords = nullptr;
};

}  // namespace shell
