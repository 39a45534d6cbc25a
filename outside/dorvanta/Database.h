// The database server's database object. It keeps the database files it was
// asked to open until it is closed, and answers the calls that name one of
// them: point-of-interest files (each a dorvanta::PoiStore) and the user's
// history, favorites and annotations files (each a dorvanta::PlaceStore). A
// file that is not open, is missing or was refused as damaged or foreign
// answers as a file without records: a zero count, a found flag that is
// false. Out pointers that are null answer E_POINTER; methods not offered yet
// answer E_NOTIMPL.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "typelib/DorvantaLib.h"
#include "outside/dorvanta/PlaceStore.h"
#include "outside/dorvanta/PoiStore.h"
#include "outside/dorvanta/ServerFiles.h"
#include "platform/com/atl.h"

namespace dorvanta {

class CDatabase final : public com::ComClass<CDatabase, IDatabase> {
 public:
  // A folder opens every file of it whose name ends in ".pdb" (any case),
  // read-only. A path ending in ".hdb", ".fdb" or ".adb" (any case) opens
  // that history, favorites or annotations file for reading and writing: a
  // file that does not exist yet is made empty, as a new user has no
  // history, when its folder exists; a file outside the device root is
  // refused, as the server writes it. Any other path opens that one file as
  // a point-of-interest file, read-only. Files already open stay open; files
  // that cannot be opened (missing, damaged, of another kind) are left out,
  // untouched, and named in the debug log. The count is of all files open.
  HRESULT STDMETHODCALLTYPE DbOpen(BSTR inFolderOrFile, LONG* outCount) override;
  HRESULT STDMETHODCALLTYPE DbGetRecordCount(BSTR inFile, LONG* outCount) override;
  HRESULT STDMETHODCALLTYPE DbClose() override;
  // Bounds for the memory each point-of-interest file keeps of its pages:
  // at most so many pages, and at most so many KiB (whichever allows
  // fewer), for the files open and those opened later; SQLite's own bound
  // until set. A bound below 1 is refused with E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE DbPOISetCachePages(SHORT inPages) override;
  HRESULT STDMETHODCALLTYPE DbPOISetMemoryKB(SHORT inKilobytes) override;
  // The debug log's folder (see DebugLog::SetFolder).
  HRESULT STDMETHODCALLTYPE DbSetDebugFolder(BSTR inFolder) override;
  HRESULT STDMETHODCALLTYPE DbPOIListSearchInfos(BSTR inFile, VARIANT* inOutList, VARIANT_BOOL* outFound) override;
  HRESULT STDMETHODCALLTYPE DbPOIAcceptFound(BSTR inFile, ULONG inKey, VARIANT_BOOL* outAccepted) override;
  // The record of a key as the navigation engine's point-of-interest object
  // (VOV.POIObject, created through the registry), carrying the key, name,
  // position, categories, address, phone and the file as the caller named
  // it; category 18 marks a user point, subcategory 1 a private one. A file
  // or key without a record answers S_OK with no object and the flag false;
  // an object that cannot be made or filled answers its failure.
  HRESULT STDMETHODCALLTYPE DbPOIGetRecord(BSTR inFile, ULONG inKey, IDispatch** outPOI,
                                           VARIANT_BOOL* outSuccess) override;

  HRESULT STDMETHODCALLTYPE DbPOIGetCategories(VARIANT*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbPOIGetSubCategories(SHORT, VARIANT*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbGetNamesAndKeys(BSTR, BSTR, VARIANT*, VARIANT*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbPOIGetMediaFile(BSTR, ULONG, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbPOINextFreeKey(BSTR, LONG*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved11() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved12() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved13() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved14() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved15() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved16() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved17() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved19() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved20() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved21() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved22() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved23() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved26() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved29() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved31() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved33() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved34() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved35() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved36() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved37() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved38() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved40() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved43() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved44() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved45() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved46() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved47() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved48() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved49() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved50() override { return E_NOTIMPL; }

 private:
  friend class com::ComClass<CDatabase, IDatabase>;
  CDatabase() = default;
  ~CDatabase() override = default;

  // One open file: a point-of-interest file or a places file.
  struct OpenFile {
    std::unique_ptr<PoiStore> poi;
    std::unique_ptr<PlaceStore> places;
  };

  // Opens one file into files_ unless it is open already; one that cannot be
  // opened is logged and left out.
  void OpenOne(const std::string& hostPath);
  // Bounds the cache of a point-of-interest file as set; a file whose bound
  // cannot be set keeps SQLite's own.
  void LimitCache(PoiStore& store);
  // The open file the caller names; nullptr when it is not open.
  OpenFile* Find(BSTR file);
  // The open point-of-interest file the caller names; nullptr when it is not
  // open or is of another kind.
  PoiStore* FindPoi(BSTR file);

  std::mutex lock_;  // the class is free-threaded
  // Open files by host path: the phone's and the host's spelling of a path
  // name the same file.
  std::map<std::string, OpenFile> files_;
  int cachePages_ = 0;  // 0 until set
  int memoryKB_ = 0;    // 0 until set
  DebugLog log_;
};

}  // namespace dorvanta
