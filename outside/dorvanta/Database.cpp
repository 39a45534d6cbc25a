// The database object: which files open how, and the calls that read,
// list, write, remove and compact the records of the files open. The
// records' conversions are in RecordObjects.cpp, the lists' in
// ValueLists.cpp, and the search by text in DatabaseFind.cpp.
#include "outside/dorvanta/Database.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "outside/dorvanta/RecordLimits.h"
#include "outside/dorvanta/RecordObjects.h"
#include "outside/dorvanta/ValueLists.h"
#include "platform/com/accessors.h"
#include "platform/com/owners.h"
#include "platform/com/variant_array.h"
#include "platform/os/device.h"
#include "platform/os/files.h"
#include "platform/os/text.h"

namespace dorvanta {
namespace {

namespace fs = std::filesystem;

// The history, favorites and annotations files.
bool IsPlacesFile(const fs::path& file) {
  // A file with one of these three extensions is opened by OpenOne as a PlaceStore; every other
  // file is opened as a PoiStore.
  return HasExtension(file, ".hdb") || HasExtension(file, ".fdb") || HasExtension(file, ".adb");
}

// True when the folder of a point-of-interest file "<name>.pdb" holds the
// map "<name>.rmf" (any case, as on the phone) the file belongs to.
bool HasMapBeside(const fs::path& file) {
  // The name looked for is the point file's stem plus ".rmf": for "Berlin.pdb" it is "Berlin.rmf",
  // which also matches "BERLIN.RMF" in the same folder, since each entry is compared ignoring case
  // in UTF-16.
  const std::u16string map = platform::Utf8ToUtf16(file.stem().string() + ".rmf");
  std::error_code error;
  // An error opening or stepping through the folder ends the loop, and the file then counts as
  // having no map beside it.
  for (fs::directory_iterator it(file.parent_path(), error), end; !error && it != end; it.increment(error)) {
    if (platform::EqualsIgnoringCase(platform::Utf8ToUtf16(it->path().filename().string()), map)) return true;
  }
  return false;
}

// A file of the user's own points: a point-of-interest file without a map.
bool IsUserPoiFile(const fs::path& file) { return HasExtension(file, ".pdb") && !HasMapBeside(file); }

// Whether the server may write the file at `hostPath`: below the device
// root, and not a link, which might lead anywhere later.
bool IsWritablePlace(const std::string& hostPath) {
  std::error_code error;
  // is_symlink looks at the path itself, not at what it points to, so a link is refused even when
  // its target lies below the device root.
  return platform::IsBelowDeviceRoot(hostPath) && !fs::is_symlink(hostPath, error);
}

// ---- media files -------------------------------------------------------------------

// The name of a file without its folder, by either separator.
std::string FileNameOf(const std::string& path) {
  // Either separator ends the folder part: "\\Card\\pics\\a.jpg" gives "a.jpg", and a path without
  // a separator is returned whole.
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Fills the record's media from the media file text the point carries:
// a readable file below the device root gives its bytes and its name
// without the folder; any other text stays as it is, without bytes. False
// for a file larger than a record keeps.
bool TakeMedia(PoiRecord& record) {
  // The bytes are cleared first, so the record carries media only when they were read in this
  // call; an empty media text needs no file and succeeds.
  record.media.clear();
  if (record.mediaFile.empty()) return true;
  std::string hostPath;
  com::Bstr text;
  // A failed Assign is reported as out of memory by throwing std::bad_alloc rather than by
  // returning false, which would refuse the record as too large.
  if (!text.Assign(platform::Utf8ToUtf16(record.mediaFile))) throw std::bad_alloc();
  // A text that names no host file, or one outside the device root, is kept as the point gave it,
  // without bytes, and is not an error.
  if (!HostFileOf(text, hostPath) || !platform::IsBelowDeviceRoot(hostPath)) return true;
  std::error_code error;
  // Directories and missing paths also keep the text without bytes.
  if (!fs::is_regular_file(hostPath, error)) return true;
  std::string bytes;
  // At most kMediaBytesMax bytes are read; the result decides whether the record is refused.
  switch (platform::ReadWholeFile(platform::Utf8ToUtf16(hostPath), kMediaBytesMax, bytes)) {
    case platform::WholeFileRead::kRead:
      record.media = std::move(bytes);
      // Only after a successful read is the stored name cut to the file's bare name, so
      // "\\Card\\pics\\a.jpg" is stored as "a.jpg".
      record.mediaFile = FileNameOf(record.mediaFile);
      return true;
    // A file too large is the only case returning false; WriteRecord then refuses the whole
    // record.
    case platform::WholeFileRead::kTooLarge: return false;
    case platform::WholeFileRead::kMissing:
    case platform::WholeFileRead::kUnreadable: return true;
  }
  // Reached only for a read result not listed above, which is treated like an unreadable file.
  return true;
}

}  // namespace

// ---- opening -----------------------------------------------------------------------------

void CDatabase::OpenOne(const std::string& hostPath) {
  // A path already open is left alone, so opening a folder twice keeps the stores opened the first
  // time.
  if (files_.count(hostPath) != 0) return;
  OpenFile file;
  DorvantaResult result = DorvantaResult::kOk;
  if (!IsPlacesFile(hostPath)) {
    // The user's own points are written by this server; a map's are not,
    // nor files it cannot write safely (outside the root, through a link),
    // which it still reads. A user file is made by its first point, not
    // here.
    result = DorvantaResult::kCannotOpen;
    std::error_code error;
    // Read-write is tried only for an existing user point file in a writable place; map point
    // files and the rest open read-only.
    if (IsUserPoiFile(hostPath) && IsWritablePlace(hostPath) && fs::exists(hostPath, error)) {
      result = PoiStore::Open(hostPath, PoiStore::Access::kReadWrite, file.poi);
    }
    // A failed read-write open falls back to read-only, so a user file that cannot be written is
    // still read.
    if (result != DorvantaResult::kOk) result = PoiStore::Open(hostPath, PoiStore::Access::kReadOnly, file.poi);
    // The cache bounds set so far apply to every point store opened here.
    if (result == DorvantaResult::kOk) LimitCache(*file.poi);
  } else if (platform::IsBelowDeviceRoot(hostPath)) {
    // Places files open only below the device root; any other one is logged and not opened.
    result = PlaceStore::Open(hostPath, file.places);
  } else {
    log_.Write("Dorvanta: refused " + hostPath + ": outside the device root");
    return;
  }
  // Every failure is logged with its result name and leaves files_ unchanged, so each entry holds
  // a store that opened, either points or places.
  if (result != DorvantaResult::kOk) {
    log_.Write("Dorvanta: refused " + hostPath + ": " + DorvantaResultName(result));
    return;
  }
  files_.emplace(hostPath, std::move(file));
}

// A store already open is handed out only when it is writable; a read-only point file or a places
// file gives null and is not reopened.
PoiStore* CDatabase::OpenUserPoi(const std::string& hostPath, bool create) {
  if (auto open = files_.find(hostPath); open != files_.end()) {
    PoiStore* store = open->second.poi.get();
    return store != nullptr && store->writable() ? store : nullptr;
  }
  std::error_code error;
  // Places files, point files that sit beside a map and paths outside the root or through a link
  // are never opened for writing here.
  if (IsPlacesFile(hostPath) || !IsUserPoiFile(hostPath) || !IsWritablePlace(hostPath)) return nullptr;
  // Without `create` the file must already exist; with it, a missing file is passed to
  // PoiStore::Open read-write.
  if (!create && !fs::exists(hostPath, error)) return nullptr;
  OpenFile file;
  const DorvantaResult result = PoiStore::Open(hostPath, PoiStore::Access::kReadWrite, file.poi);
  // A store that opened but is not writable is refused like a failed open and is not kept, so a
  // later call tries the file again.
  if (result != DorvantaResult::kOk || !file.poi->writable()) {
    log_.Write("Dorvanta: cannot write " + hostPath + ": " + DorvantaResultName(result));
    return nullptr;
  }
  LimitCache(*file.poi);
  // The pointer is taken before the move; the store object itself does not move, so it stays valid
  // while its entry is in files_, until DbClose clears them.
  PoiStore* store = file.poi.get();
  files_.emplace(hostPath, std::move(file));
  return store;
}

// With neither bound set, stores keep their own cache sizes untouched.
void CDatabase::LimitCache(PoiStore& store) {
  if (cachePages_ == 0 && memoryKB_ == 0) return;
  // A bound not set does not bound.
  const int pages = cachePages_ != 0 ? cachePages_ : std::numeric_limits<int>::max();
  const int kibibytes = memoryKB_ != 0 ? memoryKB_ : std::numeric_limits<int>::max();
  std::int64_t kept = 0;
  // `kept` is not used; a failure is only logged and the store stays open.
  if (const DorvantaResult result = store.LimitCache(pages, kibibytes, kept); result != DorvantaResult::kOk) {
    log_.Write("Dorvanta: cache of " + store.path() + " not bounded: " + DorvantaResultName(result));
  }
}

// The engine's path is turned into a host path before the lookup; one that cannot be turned, or is
// not open, gives null.
CDatabase::OpenFile* CDatabase::Find(BSTR file) {
  std::string hostPath;
  if (!HostFileOf(file, hostPath)) return nullptr;
  auto found = files_.find(hostPath);
  return found == files_.end() ? nullptr : &found->second;
}

// Null also for an open places file, which has no point store.
PoiStore* CDatabase::FindPoi(BSTR file) {
  OpenFile* open = Find(file);
  return open == nullptr ? nullptr : open->poi.get();
}

HRESULT CDatabase::DbOpen(BSTR inFolderOrFile, LONG* outCount) {
  // The count is zeroed before any other work, so it is defined whichever way the call ends.
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  return com::Guarded([&] {
    std::lock_guard<std::mutex> hold(lock_);
    if (std::string path; HostFileOf(inFolderOrFile, path)) {
      std::error_code error;
      // A path whose kind cannot be read is not a folder and goes to OpenOne as a single file.
      if (fs::is_directory(path, error)) {
        std::vector<std::string> pdbFiles;
        // Only regular ".pdb" files of a folder are opened, not places files; an error while
        // listing stops the listing, and the files found so far are still opened.
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
          std::error_code kindError;
          if (it->is_regular_file(kindError) && HasExtension(it->path(), ".pdb")) {
            pdbFiles.push_back(it->path().string());
          }
        }
        // Sorting by path makes the files open in name order, whatever order the folder lists them
        // in.
        std::sort(pdbFiles.begin(), pdbFiles.end());
        for (const std::string& file : pdbFiles) OpenOne(file);
      } else {
        OpenOne(path);
      }
    }
    *outCount = static_cast<LONG>(files_.size());
    return S_OK;
  });
}

HRESULT CDatabase::DbGetRecordCount(BSTR inFile, LONG* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  return com::Guarded([&] {
    std::lock_guard<std::mutex> hold(lock_);
    OpenFile* open = Find(inFile);
    if (open == nullptr) return S_OK;
    std::uint64_t count = 0;
    // Each entry holds one store, so a missing point store means a places store; a failed count
    // leaves zero.
    const DorvantaResult counted = open->poi ? open->poi->Count(count) : open->places->Count(count);
    if (counted == DorvantaResult::kOk) *outCount = ClampToLong(count);
    return S_OK;
  });
}

HRESULT CDatabase::DbClose() {
  std::lock_guard<std::mutex> hold(lock_);
  // Every store is dropped, including those handed out by OpenUserPoi.
  files_.clear();
  return S_OK;
}

HRESULT CDatabase::DbPOISetCachePages(SHORT inPages) {
  // Values below 1 are refused; a valid one is applied to every point store open now and, through
  // OpenOne and OpenUserPoi, to those opened later.
  if (inPages < 1) return E_INVALIDARG;
  return com::Guarded([&] {
    std::lock_guard<std::mutex> hold(lock_);
    cachePages_ = inPages;
    for (auto& [path, file] : files_) {
      if (file.poi) LimitCache(*file.poi);
    }
    return S_OK;
  });
}

HRESULT CDatabase::DbPOISetMemoryKB(SHORT inKilobytes) {
  // Applied together with the page bound: after 100 pages and 256 KiB, each store gets
  // LimitCache(100, 256).
  if (inKilobytes < 1) return E_INVALIDARG;
  return com::Guarded([&] {
    std::lock_guard<std::mutex> hold(lock_);
    memoryKB_ = inKilobytes;
    for (auto& [path, file] : files_) {
      if (file.poi) LimitCache(*file.poi);
    }
    return S_OK;
  });
}

HRESULT CDatabase::DbSetDebugFolder(BSTR inFolder) { return log_.SetFolder(inFolder); }

// ---- reading records --------------------------------------------------------------------

HRESULT CDatabase::DbPOIListSearchInfos(BSTR inFile, VARIANT* inOutList, VARIANT_BOOL* outFound) {
  if (inOutList == nullptr || outFound == nullptr) return E_POINTER;
  *outFound = VARIANT_FALSE;
  return com::Guarded([&] {
    std::vector<PoiRecord> records;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Only point files have search infos; a places file or a file not open gives no records, and
      // the list is then only cleared.
      if (PoiStore* store = FindPoi(inFile); store != nullptr) records = AllRecords(store, nullptr);
    }

    // No points, no array: the list is only cleared. A list too long to
    // index with a LONG cannot be made.
    com::VariantArray array;
    // The whole array is built before `inOutList` is touched, so a failure here leaves the
    // caller's value unchanged.
    if (!records.empty()) {
      HRESULT hr = array.Create(records.size());
      for (size_t i = 0; SUCCEEDED(hr) && i < records.size(); ++i) {
        IDispatch* info = nullptr;
        hr = MakeSearchInfo(records[i], &info);
        if (SUCCEEDED(hr)) {
          hr = array.PutObject(i, info);  // the array takes its own reference
          // This call's own reference is released whether PutObject succeeded or not.
          info->Release();
        }
      }
      if (FAILED(hr)) return hr;
    }

    // The list's old value is the caller's to give up: it is freed before the
    // new one goes in, and stays when it cannot be freed.
    if (HRESULT hr = VariantClear(inOutList); FAILED(hr)) return hr;
    // `outFound` is set only when an array went in, that is, when the file held points.
    if (array.MoveTo(inOutList)) *outFound = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CDatabase::DbPOIAcceptFound(BSTR inFile, ULONG inKey, VARIANT_BOOL* outAccepted) {
  if (outAccepted == nullptr) return E_POINTER;
  *outAccepted = VARIANT_FALSE;
  return com::Guarded([&] {
    std::lock_guard<std::mutex> hold(lock_);
    PoiRecord record;
    // Media are skipped: only the key's presence in a point file is checked, so a places file
    // never accepts.
    if (PoiStore* store = FindPoi(inFile);
        store != nullptr && store->Get(inKey, record, PoiStore::Media::kSkip) == DorvantaResult::kOk) {
      *outAccepted = VARIANT_TRUE;
    }
    return S_OK;
  });
}

HRESULT CDatabase::DbPOIGetRecord(BSTR inFile, ULONG inKey, IDispatch** outPOI, VARIANT_BOOL* outSuccess) {
  if (outPOI == nullptr || outSuccess == nullptr) return E_POINTER;
  *outPOI = nullptr;
  *outSuccess = VARIANT_FALSE;
  return com::Guarded([&] {
    PoiRecord record;
    {
      std::lock_guard<std::mutex> hold(lock_);
      OpenFile* open = Find(inFile);
      // Both kinds of file are read; a missing file or key returns S_OK with `outSuccess` false,
      // not an error.
      if (open == nullptr ||
          ReadRecord(open->poi.get(), open->places.get(), inKey, PoiStore::Media::kSkip, record) !=
              DorvantaResult::kOk) {
        return S_OK;
      }
    }
    // The engine's object is made outside the lock: its server may call back.
    HRESULT hr = MakePOIObject(record, com::BstrView(inFile), outPOI);
    if (SUCCEEDED(hr)) *outSuccess = VARIANT_TRUE;
    return hr;
  });
}

HRESULT CDatabase::DbListRecords(BSTR inFile, BSTR inFilter, VARIANT* inOutNames, VARIANT* inOutKeys,
                                 LONG* outCount) {
  if (inOutNames == nullptr || inOutKeys == nullptr || outCount == nullptr) return E_POINTER;
  *outCount = 0;
  // Any filter text is refused, and one variant for both lists is refused because the second list
  // would overwrite the first.
  if (SysStringLen(inFilter) != 0 || inOutNames == inOutKeys) return E_INVALIDARG;
  return com::Guarded([&] {
    std::vector<PoiRecord> records;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (OpenFile* open = Find(inFile); open != nullptr) records = AllRecords(open->poi.get(), open->places.get());
    }
    ValueList names;
    ValueList keys;
    // Both lists are built from the same records in the same order before either is handed out, so
    // the i-th name and key belong to one record.
    HRESULT hr = NameList(records, std::string(), names);
    if (SUCCEEDED(hr)) hr = KeyList(records, keys);
    if (SUCCEEDED(hr)) hr = HandOut({{&names, inOutNames}, {&keys, inOutKeys}});
    if (SUCCEEDED(hr)) *outCount = ClampToLong(records.size());
    return hr;
  });
}

HRESULT CDatabase::DbGetNamesAndKeys(BSTR inFile, BSTR inMarkerSuffix, VARIANT* inOutNames, VARIANT* inOutKeys,
                                     LONG* outCount) {
  if (inOutNames == nullptr || inOutKeys == nullptr || outCount == nullptr) return E_POINTER;
  *outCount = 0;
  // The marker suffix is passed to NameList; unlike DbListRecords, no filter is taken.
  if (inOutNames == inOutKeys) return E_INVALIDARG;
  return com::Guarded([&] {
    const std::string marker = platform::Utf16ToUtf8(com::BstrView(inMarkerSuffix));
    std::vector<PoiRecord> records;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (OpenFile* open = Find(inFile); open != nullptr) records = AllRecords(open->poi.get(), open->places.get());
    }
    ValueList names;
    ValueList keys;
    HRESULT hr = NameList(records, marker, names);
    if (SUCCEEDED(hr)) hr = KeyList(records, keys);
    if (SUCCEEDED(hr)) hr = HandOut({{&names, inOutNames}, {&keys, inOutKeys}});
    if (SUCCEEDED(hr)) *outCount = ClampToLong(records.size());
    return hr;
  });
}

HRESULT CDatabase::DbGetAnnotationPositions(BSTR inFile, VARIANT* inOutKeys, VARIANT* inOutLatitudes,
                                            VARIANT* inOutLongitudes, LONG* outCount) {
  if (inOutKeys == nullptr || inOutLatitudes == nullptr || inOutLongitudes == nullptr || outCount == nullptr) {
    return E_POINTER;
  }
  *outCount = 0;
  // The three lists must be distinct variants, each receiving one list.
  if (inOutKeys == inOutLatitudes || inOutKeys == inOutLongitudes || inOutLatitudes == inOutLongitudes) {
    return E_INVALIDARG;
  }
  return com::Guarded([&] {
    std::vector<PoiRecord> records;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (OpenFile* open = Find(inFile); open != nullptr) records = AllRecords(open->poi.get(), open->places.get());
    }
    ValueList keys;
    ValueList latitudes;
    ValueList longitudes;
    // All three lists come from the same records in the same order, so the i-th key, latitude and
    // longitude belong to one record.
    HRESULT hr = KeyList(records, keys);
    if (SUCCEEDED(hr)) {
      hr = ListOf(records, [](ValueList& l, std::size_t i, const PoiRecord& r) { return l.PutDouble(i, r.latitude); },
                  latitudes);
    }
    if (SUCCEEDED(hr)) {
      hr = ListOf(records, [](ValueList& l, std::size_t i, const PoiRecord& r) { return l.PutDouble(i, r.longitude); },
                  longitudes);
    }
    if (SUCCEEDED(hr)) {
      hr = HandOut({{&keys, inOutKeys}, {&latitudes, inOutLatitudes}, {&longitudes, inOutLongitudes}});
    }
    if (SUCCEEDED(hr)) *outCount = ClampToLong(records.size());
    return hr;
  });
}

HRESULT CDatabase::DbPOIGetCategories(VARIANT* inOutCategories, LONG* outCount) {
  if (inOutCategories == nullptr || outCount == nullptr) return E_POINTER;
  *outCount = 0;
  return com::Guarded([&] {
    std::set<std::int16_t> categories;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Categories of every open point file are merged; the set keeps each once, in ascending
      // order, and a file whose read fails is skipped.
      for (auto& [path, file] : files_) {
        std::vector<std::int16_t> found;
        if (file.poi && file.poi->Categories(found) == DorvantaResult::kOk) {
          categories.insert(found.begin(), found.end());
        }
      }
    }
    ValueList list;
    HRESULT hr = CategoryList(categories, list);
    if (SUCCEEDED(hr)) hr = HandOut({{&list, inOutCategories}});
    if (SUCCEEDED(hr)) *outCount = ClampToLong(categories.size());
    return hr;
  });
}

HRESULT CDatabase::DbPOIGetSubCategories(SHORT inCategory, VARIANT* inOutSubCategories, LONG* outCount) {
  if (inOutSubCategories == nullptr || outCount == nullptr) return E_POINTER;
  *outCount = 0;
  return com::Guarded([&] {
    std::set<std::int16_t> subcategories;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // As for categories: every open point file is asked for the subcategories of `inCategory`,
      // and duplicates are merged.
      for (auto& [path, file] : files_) {
        std::vector<std::int16_t> found;
        if (file.poi && file.poi->SubCategories(inCategory, found) == DorvantaResult::kOk) {
          subcategories.insert(found.begin(), found.end());
        }
      }
    }
    ValueList list;
    HRESULT hr = CategoryList(subcategories, list);
    if (SUCCEEDED(hr)) hr = HandOut({{&list, inOutSubCategories}});
    if (SUCCEEDED(hr)) *outCount = ClampToLong(subcategories.size());
    return hr;
  });
}

HRESULT CDatabase::DbPOIGetMediaFile(BSTR inFile, ULONG inKey, BSTR inMediaFileName, BSTR inPathToNewFile,
                                     VARIANT_BOOL* outSuccess) {
  if (outSuccess == nullptr) return E_POINTER;
  *outSuccess = VARIANT_FALSE;
  return com::Guarded([&] {
    std::string target;
    // The target is checked before the lock: it must lie below the device root and must not be a
    // folder.
    if (!HostFileOf(inPathToNewFile, target) || !platform::IsBelowDeviceRoot(target)) return S_OK;
    std::error_code error;
    if (fs::is_directory(target, error)) return S_OK;
    PoiRecord record;
    {
      std::lock_guard<std::mutex> hold(lock_);
      OpenFile* open = Find(inFile);
      if (open == nullptr ||
          ReadRecord(open->poi.get(), open->places.get(), inKey, PoiStore::Media::kRead, record) !=
              DorvantaResult::kOk) {
        return S_OK;
      }
    }
    const std::string asked = platform::Utf16ToUtf8(com::BstrView(inMediaFileName));
    // An empty asked name takes whatever media the record holds; any other must equal the stored
    // name byte for byte, so "A.jpg" does not fetch "a.jpg".
    if (record.media.empty() || (!asked.empty() && asked != record.mediaFile)) return S_OK;
    platform::WholeFileWriteFailure failure;
    // The file is written outside the lock; a failure is logged and reported only through
    // `outSuccess`.
    if (!platform::ReplaceWholeFile(platform::Utf8ToUtf16(target), record.media, &failure)) {
      log_.Write("Dorvanta: media not written: " + platform::Utf16ToUtf8(failure.text));
      return S_OK;
    }
    *outSuccess = VARIANT_TRUE;
    return S_OK;
  });
}

// ---- writing records -------------------------------------------------------------------

bool CDatabase::WriteRecord(const std::string& hostPath, PoiRecord record, bool adding, LONG inKey,
                            std::uint32_t& outKey) {
  // The key stays 0 unless the write succeeds.
  outKey = 0;
  PlaceStore* places = nullptr;
  PoiStore* points = nullptr;
  // An open places file is written directly; every other path goes through OpenUserPoi, so map
  // point files and read-only opens are refused, and `adding` lets a new point create a missing
  // file while an update never does.
  if (auto open = files_.find(hostPath); open != files_.end() && open->second.places) {
    places = open->second.places.get();
  } else {
    // A user point file that is not open yet is opened for a new point,
    // and made when missing.
    points = OpenUserPoi(hostPath, adding);
    if (points == nullptr) return false;
  }

  // The media: on an update, a name equal to the stored one keeps the
  // stored bytes; an empty one drops them; any other is read anew.
  bool keepMedia = false;
  // On an update with a media name, the stored record is read without its bytes only to compare
  // names; a key not stored fails the update here.
  if (!adding && !record.mediaFile.empty()) {
    PoiRecord stored;
    const DorvantaResult read = ReadRecord(points, places, record.key, PoiStore::Media::kSkip, stored);
    if (read != DorvantaResult::kOk) return false;
    // Stored "a.jpg" and given "a.jpg" keep the stored bytes and skip reading the file; an empty
    // name leaves keepMedia false, so TakeMedia clears the bytes.
    keepMedia = stored.mediaFile == record.mediaFile;
  }
  // A new record always has its media read anew.
  if (!keepMedia && !TakeMedia(record)) {
    log_.Write("Dorvanta: media of a record for " + hostPath + " refused: larger than a record keeps");
    return false;
  }

  DorvantaResult result = DorvantaResult::kOk;
  if (places != nullptr) {
    const PlaceRecord place = PlaceOf(record);
    if (adding) {
      result = places->Add(place, outKey);
    } else {
      result = places->Update(place, keepMedia);
      if (result == DorvantaResult::kOk) outKey = record.key;
    }
  } else if (!adding) {
    result = points->Update(record, keepMedia);
    if (result == DorvantaResult::kOk) outKey = record.key;
  } else if (inKey > 0) {
    record.key = static_cast<std::uint32_t>(inKey);
    result = points->Insert(record);
    if (result == DorvantaResult::kOk) outKey = record.key;
  } else {
    result = points->InsertNext(record, outKey);
  }
  // kNotFound is not logged; any other failure is logged, and both return false.
  if (result != DorvantaResult::kOk && result != DorvantaResult::kNotFound) {
    log_.Write("Dorvanta: record for " + hostPath + " not written: " + DorvantaResultName(result));
  }
  return result == DorvantaResult::kOk;
}

HRESULT CDatabase::DbAddRecord(BSTR inFile, IDispatch* inPOI, LONG inKey, LONG* outKey, VARIANT_BOOL* outSuccess) {
  if (outKey == nullptr || outSuccess == nullptr) return E_POINTER;
  *outKey = -1;
  *outSuccess = VARIANT_FALSE;
  return com::Guarded([&] {
    // The engine's point is read outside the lock: its server may call back.
    PoiRecord record;
    bool storable = true;
    // A failure reading the point is returned; a point that cannot be stored, an invalid record, a
    // key below -1 or an unusable path give S_OK with `outSuccess` false.
    if (HRESULT hr = ReadPoint(inPOI, record, storable); FAILED(hr)) return hr;
    std::string hostPath;
    if (!storable || CheckPoiRecord(record) != DorvantaResult::kOk || inKey < -1 || !HostFileOf(inFile, hostPath)) {
      return S_OK;
    }
    // The lock is taken only after the engine's point has been read.
    std::lock_guard<std::mutex> hold(lock_);
    std::uint32_t key = 0;
    if (WriteRecord(hostPath, std::move(record), true, inKey, key)) {
      *outKey = EngineKey(key);
      *outSuccess = VARIANT_TRUE;
    }
    return S_OK;
  });
}

HRESULT CDatabase::DbUpdateRecord(BSTR inFile, IDispatch* inPOI, VARIANT_BOOL* outSuccess) {
  if (outSuccess == nullptr) return E_POINTER;
  *outSuccess = VARIANT_FALSE;
  return com::Guarded([&] {
    PoiRecord record;
    bool storable = true;
    if (HRESULT hr = ReadPoint(inPOI, record, storable); FAILED(hr)) return hr;
    std::string hostPath;
    if (!storable || CheckPoiRecord(record) != DorvantaResult::kOk || !HostFileOf(inFile, hostPath)) return S_OK;
    std::lock_guard<std::mutex> hold(lock_);
    // Unlike adding, an update never opens a file, so a user point file must have been opened
    // before.
    if (files_.count(hostPath) == 0) return S_OK;  // only a file open holds records to replace
    std::uint32_t key = 0;
    if (WriteRecord(hostPath, std::move(record), false, 0, key)) *outSuccess = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CDatabase::DbRemoveRecord(BSTR inFile, LONG inKey, VARIANT_BOOL* outSuccess) {
  if (outSuccess == nullptr) return E_POINTER;
  *outSuccess = VARIANT_FALSE;
  return com::Guarded([&] {
    std::lock_guard<std::mutex> hold(lock_);
    OpenFile* open = Find(inFile);
    if (open == nullptr) return S_OK;
    // The LONG key is converted as it stands: -1 becomes 4294967295.
    const auto key = static_cast<std::uint32_t>(inKey);
    const DorvantaResult result = open->poi ? open->poi->Remove(key) : open->places->Remove(key);
    if (result == DorvantaResult::kOk) *outSuccess = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CDatabase::DbPOICompressDatabase(BSTR inFile, VARIANT_BOOL* outSuccess) {
  if (outSuccess == nullptr) return E_POINTER;
  *outSuccess = VARIANT_FALSE;
  return com::Guarded([&] {
    std::lock_guard<std::mutex> hold(lock_);
    OpenFile* open = Find(inFile);
    if (open == nullptr) return S_OK;
    // Compaction is done by whichever store the file holds.
    const DorvantaResult result = open->poi ? open->poi->Compact() : open->places->Compact();
    if (result == DorvantaResult::kOk) *outSuccess = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CDatabase::DbPOINextFreeKey(BSTR inFile, LONG* outKey) {
  if (outKey == nullptr) return E_POINTER;
  *outKey = 0;
  return com::Guarded([&] {
    std::string hostPath;
    if (!HostFileOf(inFile, hostPath)) return S_OK;
    std::lock_guard<std::mutex> hold(lock_);
    // Asking for a key opens the user point file read-write, creating it when missing; 0 stays the
    // answer when that or the key lookup fails.
    PoiStore* store = OpenUserPoi(hostPath, true);
    std::uint32_t key = 0;
    if (store != nullptr && store->NextKey(key) == DorvantaResult::kOk) *outKey = EngineKey(key);
    return S_OK;
  });
}

}  // namespace dorvanta
