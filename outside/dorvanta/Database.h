// The database server's database object. It keeps the database files it was
// asked to open until it is closed, and answers the calls that name one of
// them: point-of-interest files (each a dorvanta::PoiStore) and the user's
// history, favorites and annotations files (each a dorvanta::PlaceStore). A
// file that is not open, is missing or was refused as damaged or foreign
// answers as a file without records: a zero count, a found flag that is
// false, empty lists. Out pointers that are null answer E_POINTER; the
// reserved slots answer E_NOTIMPL.
//
// Records go in and out as the navigation engine's point-of-interest object
// (VOV.POIObject, made through the registry; RecordObjects.h). Both kinds of
// file keep every text of the point, its position, categories, offsets and
// media; a places file keeps the author as the place's source. Each write
// is one SQLite transaction: a process killed during it leaves the file as
// before it. The search by text (DbPOIFind) is in DatabaseFind.cpp.
#pragma once

#include <cstdint>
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
  // A folder opens every file of it whose name ends in ".pdb" (any case). A
  // path ending in ".hdb", ".fdb" or ".adb" (any case) opens that history,
  // favorites or annotations file for reading and writing: a file that does
  // not exist yet is made empty, as a new user has no history, when its
  // folder exists; a file outside the device root is refused, as the server
  // writes it. Any other path opens that one file as a point-of-interest
  // file. A point-of-interest file "<name>.pdb" without a map "<name>.rmf"
  // (any case) in its folder holds the user's own points: below the device
  // root, and not a link, it opens for reading and writing (a version 1
  // file is brought up to date then); elsewhere, or when it cannot be
  // written, read-only. Every other point-of-interest file opens read-only.
  // Files already open stay open; files that cannot be opened (missing,
  // damaged, of another kind) are left out, untouched, and named in the
  // debug log. The count is of all files open.
  HRESULT STDMETHODCALLTYPE DbOpen(BSTR inFolderOrFile, LONG* outCount) override;
  HRESULT STDMETHODCALLTYPE DbGetRecordCount(BSTR inFile, LONG* outCount) override;
  // Adds the engine's point (E_INVALIDARG when `inPOI` is none) to a places
  // file, under the key the file gives, or to a user point file (opened,
  // made when missing, as DbPOINextFreeKey opens it), under `inKey` when it
  // is above 0 and free, else under the file's next free key (-1 or 0; a
  // key below -1 is refused). The point is refused, the flag false and
  // nothing written, when its position is off the earth, its category
  // outside 1..18, its subcategory negative, a text longer than 4096 bytes
  // of UTF-8 or not text (a NUL, half a UTF-16 pair), its media file larger
  // than 16 MiB, or when the file is not open for writing. A media file
  // that names a readable file below the device root (a phone or host path)
  // is stored with its bytes under its name without the folder; any other
  // media file text is stored as it is, without bytes.
  HRESULT STDMETHODCALLTYPE DbAddRecord(BSTR inFile, IDispatch* inPOI, LONG inKey, LONG* outKey,
                                        VARIANT_BOOL* outSuccess) override;
  HRESULT STDMETHODCALLTYPE DbClose() override;
  // The key is the record's 32-bit key as the engine's LONG carries it.
  HRESULT STDMETHODCALLTYPE DbRemoveRecord(BSTR inFile, LONG inKey, VARIANT_BOOL* outSuccess) override;
  // Replaces the record under the point's key (GetKey) with the point's
  // fields, refused as DbAddRecord refuses. The media: a name equal to the
  // stored one keeps the stored bytes, an empty one drops them, any other
  // is read as DbAddRecord reads it.
  HRESULT STDMETHODCALLTYPE DbUpdateRecord(BSTR inFile, IDispatch* inPOI, VARIANT_BOOL* outSuccess) override;
  // The lists below replace what the caller's VARIANTs held, which are
  // cleared once the new lists are made (so that on failure they stay as
  // they were); they are always arrays, of no element for a file without
  // records or not open, so that a caller indexes them by their own length.
  // Two list pointers that are the same VARIANT answer E_INVALIDARG.
  //
  // Names (VT_BSTR) and keys (VT_I4), in ascending key order. A filter that
  // is neither null nor empty is refused with E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE DbListRecords(BSTR inFile, BSTR inFilter, VARIANT* inOutNames, VARIANT* inOutKeys,
                                          LONG* outCount) override;
  // Keys (VT_I4), latitudes and longitudes (VT_R8), in ascending key order.
  HRESULT STDMETHODCALLTYPE DbGetAnnotationPositions(BSTR inFile, VARIANT* inOutKeys, VARIANT* inOutLatitudes,
                                                     VARIANT* inOutLongitudes, LONG* outCount) override;
  // The record of a key of any open file as the navigation engine's
  // point-of-interest object, carrying the key, every field the file keeps
  // (a places file's source as the author) and the file as the caller named
  // it; category 18 marks a user point, subcategory 1 a private one. A file
  // or key without a record answers S_OK with no object and the flag false;
  // an object that cannot be made or filled answers its failure.
  HRESULT STDMETHODCALLTYPE DbPOIGetRecord(BSTR inFile, ULONG inKey, IDispatch** outPOI,
                                           VARIANT_BOOL* outSuccess) override;
  // Categories (VT_I2) of the open point-of-interest files (places files
  // left out), ascending, each once; and the subcategories of one category.
  HRESULT STDMETHODCALLTYPE DbPOIGetCategories(VARIANT* inOutCategories, LONG* outCount) override;
  HRESULT STDMETHODCALLTYPE DbPOIGetSubCategories(SHORT inCategory, VARIANT* inOutSubCategories,
                                                  LONG* outCount) override;
  // SQLite's VACUUM on an open file written by this object (a user point
  // file or a places file); a map's point file, open read-only, is left as
  // it is and the flag is false.
  HRESULT STDMETHODCALLTYPE DbPOICompressDatabase(BSTR inFile, VARIANT_BOOL* outSuccess) override;
  // Bounds for the memory each point-of-interest file keeps of its pages:
  // at most so many pages, and at most so many KiB (whichever allows
  // fewer), for the files open and those opened later; SQLite's own bound
  // until set. A bound below 1 is refused with E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE DbPOISetCachePages(SHORT inPages) override;
  HRESULT STDMETHODCALLTYPE DbPOISetMemoryKB(SHORT inKilobytes) override;
  HRESULT STDMETHODCALLTYPE DbPOIListSearchInfos(BSTR inFile, VARIANT* inOutList, VARIANT_BOOL* outFound) override;
  // One page of a search by text among the map engine's found entries:
  // `inIndexList` an IFoundPOIIndexes, `inConfiguration` the engine's
  // IPOISearchConfigurationObject (E_POINTER when either is null,
  // E_NOINTERFACE when it is not one). The address field matches the
  // point's house number, street, city, state, country and postal code: a
  // typed word may be found in any of them, and a starts-with search holds
  // when one of them begins with the typed text. A field number the engine
  // does not define is refused with E_INVALIDARG, as is a typed text of more
  // than 128 characters.
  HRESULT STDMETHODCALLTYPE DbPOIFind(IUnknown* inIndexList, IUnknown* inConfiguration, LONG* inOutPosition,
                                      IUnknown** outPageList, VARIANT_BOOL* outFound) override;
  HRESULT STDMETHODCALLTYPE DbPOIAcceptFound(BSTR inFile, ULONG inKey, VARIANT_BOOL* outAccepted) override;
  // Names (VT_BSTR) and keys (VT_I4) as DbListRecords gives them; the names
  // of records that carry a media file name end in the marker text.
  HRESULT STDMETHODCALLTYPE DbGetNamesAndKeys(BSTR inFile, BSTR inMarkerSuffix, VARIANT* inOutNames, VARIANT* inOutKeys,
                                              LONG* outCount) override;
  // Writes a record's stored media bytes to `inPathToNewFile` below the
  // device root, whole or not at all (a temporary file in the same folder
  // put in its place). The flag is false, and nothing written, for a record
  // without bytes, a name asked for that is neither empty nor the record's
  // media file name, or a path outside the device root.
  HRESULT STDMETHODCALLTYPE DbPOIGetMediaFile(BSTR inFile, ULONG inKey, BSTR inMediaFileName, BSTR inPathToNewFile,
                                              VARIANT_BOOL* outSuccess) override;
  // Opens the user point file for writing when it is not open (made when
  // missing: a "*.pdb" path without a map beside it, below the device root,
  // not a link) and gives one above its highest key, 1 when it is empty; 0
  // when it cannot be opened for writing or its keys reach 2^31 - 1.
  HRESULT STDMETHODCALLTYPE DbPOINextFreeKey(BSTR inFile, LONG* outKey) override;
  // The debug log's folder (see DebugLog::SetFolder).
  HRESULT STDMETHODCALLTYPE DbSetDebugFolder(BSTR inFolder) override;

  HRESULT STDMETHODCALLTYPE Reserved15() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved16() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved17() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved19() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved20() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved21() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved22() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved23() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved29() override { return E_NOTIMPL; }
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
  // The user point file at `hostPath` open for writing: the one open
  // already, or opened now (made when missing and `create`). nullptr when
  // the path is no user point file below the device root, it is open
  // read-only or it cannot be opened.
  PoiStore* OpenUserPoi(const std::string& hostPath, bool create);
  // Bounds the cache of a point-of-interest file as set; a file whose bound
  // cannot be set keeps SQLite's own.
  void LimitCache(PoiStore& store);
  // The open file the caller names; nullptr when it is not open.
  OpenFile* Find(BSTR file);
  // The open point-of-interest file the caller names; nullptr when it is not
  // open or is of another kind.
  PoiStore* FindPoi(BSTR file);
  // Writes the record read from the engine's point into the file the caller
  // names (a new one when `adding`), as DbAddRecord and DbUpdateRecord
  // describe; `outKey` is the key stored under, 0 unless written.
  bool WriteRecord(const std::string& hostPath, PoiRecord record, bool adding, LONG inKey, std::uint32_t& outKey);

  std::mutex lock_;  // the class is free-threaded
  // Open files by host path: the phone's and the host's spelling of a path
  // name the same file.
  std::map<std::string, OpenFile> files_;
  int cachePages_ = 0;  // 0 until set
  int memoryKB_ = 0;    // 0 until set
  DebugLog log_;
};

}  // namespace dorvanta
