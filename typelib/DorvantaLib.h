// The database server's type library: identities and the interfaces of its
// objects that other modules create or call, in slot order. A client (the map
// engine, the navigation engine) includes this header alone; it needs no
// link against the server.
//
// Slots whose methods no module calls yet are declared as reserved entries so
// that every named method sits at its slot; the server answers them
// E_NOTIMPL and touches none of their parameters.
//
// What the server hands out, unless a method says otherwise: a null out
// pointer is refused with E_POINTER; numbers and flags out are set to 0 or
// VARIANT_FALSE before the work starts, so a failure leaves that value; a
// text (BSTR*) is a new copy the caller frees; an object (I**) carries a
// reference the caller releases; a list (VARIANT*) is VT_ARRAY | VT_VARIANT,
// lower bound 0, each element holding a reference of its own, and the
// caller frees it with VariantClear. Every method catches its own
// exceptions.
#pragma once

#include "platform/com/oleauto.h"

// The list of found points: entries of a database file name and a key.
inline constexpr CLSID CLSID_FoundPOIIndexes = MakeGuid("{A055D4B0-7A97-4876-AE5B-BA464AD40A45}");
// One user point as the map engine's point-of-interest search reads it.
inline constexpr CLSID CLSID_POISearchInfo = MakeGuid("{9B954225-C3C3-446D-A08E-1FEAA5455052}");

// An ordered list of (database file, key) entries. Slots 7 to 12.
struct IFoundPOIIndexes : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Add(BSTR inDatabaseFile, ULONG inKey) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE Reserved8() = 0;                             // 8
  virtual HRESULT STDMETHODCALLTYPE Reserved9() = 0;                             // 9
  virtual HRESULT STDMETHODCALLTYPE Count(LONG* outCount) = 0;                   // 10
  // The entry added at `inIndex`, counting from 0; the flag is not used
  // (0; outFlag may be null). On failure (E_INVALIDARG for an index out of
  // range, E_OUTOFMEMORY) the out parameters are left as they were, not
  // emptied; the file name is overwritten on success, never freed.
  virtual HRESULT STDMETHODCALLTYPE Get(LONG inIndex, BSTR* outDatabaseFile, ULONG* outKey,
                                        SHORT* outFlag) = 0;  // 11
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;              // 12
};
COM_DECLARE_IID(IFoundPOIIndexes, "{6F8E8163-8A5B-4D49-A02B-5B0DC764F953}");

// Key, category, subcategory and position of one user point. Slots 7 to 16:
// each property's get, then its put.
struct IPOISearchInfo : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_Key(ULONG* pVal) = 0;            // 7
  virtual HRESULT STDMETHODCALLTYPE put_Key(ULONG newVal) = 0;           // 8
  virtual HRESULT STDMETHODCALLTYPE get_Category(SHORT* pVal) = 0;       // 9
  virtual HRESULT STDMETHODCALLTYPE put_Category(SHORT newVal) = 0;      // 10
  virtual HRESULT STDMETHODCALLTYPE get_SubCategory(SHORT* pVal) = 0;    // 11
  virtual HRESULT STDMETHODCALLTYPE put_SubCategory(SHORT newVal) = 0;   // 12
  virtual HRESULT STDMETHODCALLTYPE get_Latitude(double* pVal) = 0;      // 13
  virtual HRESULT STDMETHODCALLTYPE put_Latitude(double newVal) = 0;     // 14
  virtual HRESULT STDMETHODCALLTYPE get_Longitude(double* pVal) = 0;     // 15
  virtual HRESULT STDMETHODCALLTYPE put_Longitude(double newVal) = 0;    // 16
};
COM_DECLARE_IID(IPOISearchInfo, "{2CB758E8-B285-41EB-8147-F929BAD81E69}");

// A database object: it opens the database files of a folder (or one file)
// and answers for each of them; every call names the file it works on, by a
// phone path or a host path. The navigation engine makes two, one for
// the point-of-interest databases beside the maps and the user's own points,
// one for its history, favorites and annotations. Keys are the 32-bit keys
// the map's points and the found-point list carry. Flags are VARIANT_BOOL:
// VARIANT_TRUE (-1) or VARIANT_FALSE.
inline constexpr CLSID CLSID_Database = MakeGuid("{8FF26341-F4AA-4487-B14C-1642B36282AC}");

struct IDatabase : IDispatch {
  // Opens the point-of-interest database files (*.pdb) of a folder, or the
  // one file named, and gives the number of files open after the call. A
  // history, favorites or annotations file (*.hdb, *.fdb, *.adb) is made
  // when it does not exist yet. A point-of-interest file with no map beside
  // it (no "<name>.rmf" in its folder) holds the user's own points and is
  // opened for writing as well; those beside a map are read-only.
  virtual HRESULT STDMETHODCALLTYPE DbOpen(BSTR inFolderOrFile, LONG* outCount) = 0;      // 7
  // The number of records of an open file; 0 for a file that is not open.
  virtual HRESULT STDMETHODCALLTYPE DbGetRecordCount(BSTR inFile, LONG* outCount) = 0;    // 8
  // Adds a record made from an engine point-of-interest object (IPOIObject,
  // passed as IDispatch): its name, position, categories, texts and address.
  // In a history, favorites or annotations file the file gives the key
  // (`inKey` is not read); in a user point-of-interest file the key is
  // `inKey` when it is above 0 and free, the file's next free key when it is
  // -1 (or 0). When the object's media file names a readable file below the
  // device root, its bytes are stored with the record, which keeps the
  // file's name without its folder. `outKey` is the key stored under (-1
  // unless added); the flag tells whether the record was added. A user
  // point-of-interest file that is not open yet is opened (made when
  // missing, below the device root only). One transaction.
  virtual HRESULT STDMETHODCALLTYPE DbAddRecord(BSTR inFile, IDispatch* inPOI, LONG inKey, LONG* outKey,
                                                VARIANT_BOOL* outSuccess) = 0;  // 9
  // Closes every file.
  virtual HRESULT STDMETHODCALLTYPE DbClose() = 0;                                         // 10
  // Removes the record of a key (with its media bytes); the flag is false
  // when there was none. One transaction.
  virtual HRESULT STDMETHODCALLTYPE DbRemoveRecord(BSTR inFile, LONG inKey, VARIANT_BOOL* outSuccess) = 0;  // 11
  // Replaces the record under the object's key with the object's fields,
  // as DbAddRecord reads them; a media file name equal to the stored one
  // keeps the stored bytes, an empty one drops them. The flag is false when
  // the file holds no record of that key. One transaction.
  virtual HRESULT STDMETHODCALLTYPE DbUpdateRecord(BSTR inFile, IDispatch* inPOI, VARIANT_BOOL* outSuccess) = 0;  // 12
  // The names (VT_BSTR) and keys (VT_I4) of a file's records, oldest (lowest
  // key) first, in two lists of the same length; the count is their length.
  // `inFilter` is reserved: null or empty lists every record, any other
  // text is refused with E_INVALIDARG.
  virtual HRESULT STDMETHODCALLTYPE DbListRecords(BSTR inFile, BSTR inFilter, VARIANT* inOutNames,
                                                  VARIANT* inOutKeys, LONG* outCount) = 0;  // 13
  // The keys (VT_I4) and positions (latitudes and longitudes, VT_R8) of a
  // file's records, oldest first, in three lists of the same length; the
  // count is their length.
  virtual HRESULT STDMETHODCALLTYPE DbGetAnnotationPositions(BSTR inFile, VARIANT* inOutKeys,
                                                             VARIANT* inOutLatitudes, VARIANT* inOutLongitudes,
                                                             LONG* outCount) = 0;  // 14
  virtual HRESULT STDMETHODCALLTYPE Reserved15() = 0;                                      // 15
  virtual HRESULT STDMETHODCALLTYPE Reserved16() = 0;                                      // 16
  virtual HRESULT STDMETHODCALLTYPE Reserved17() = 0;                                      // 17
  // The record of a key as a point-of-interest object of the engine, made
  // through the engine's registration (the caller releases it). *outPOI is
  // null unless the record was found and the object made. Every kind of
  // open file answers: point-of-interest files and the history, favorites
  // and annotations files.
  virtual HRESULT STDMETHODCALLTYPE DbPOIGetRecord(BSTR inFile, ULONG inKey, IDispatch** outPOI,
                                                   VARIANT_BOOL* outSuccess) = 0;          // 18
  virtual HRESULT STDMETHODCALLTYPE Reserved19() = 0;                                      // 19
  virtual HRESULT STDMETHODCALLTYPE Reserved20() = 0;                                      // 20
  virtual HRESULT STDMETHODCALLTYPE Reserved21() = 0;                                      // 21
  virtual HRESULT STDMETHODCALLTYPE Reserved22() = 0;                                      // 22
  virtual HRESULT STDMETHODCALLTYPE Reserved23() = 0;                                      // 23
  // The categories (VT_I2, ascending, each once), and the subcategories of
  // one category, that the open point-of-interest files hold.
  virtual HRESULT STDMETHODCALLTYPE DbPOIGetCategories(VARIANT* inOutCategories, LONG* outCount) = 0;  // 24
  virtual HRESULT STDMETHODCALLTYPE DbPOIGetSubCategories(SHORT inCategory, VARIANT* inOutSubCategories,
                                                          LONG* outCount) = 0;         // 25
  // Compacts an open file (SQLite's VACUUM); the flag tells whether it was
  // done. The file stays open and whole either way.
  virtual HRESULT STDMETHODCALLTYPE DbPOICompressDatabase(BSTR inFile, VARIANT_BOOL* outSuccess) = 0;  // 26
  virtual HRESULT STDMETHODCALLTYPE DbPOISetCachePages(SHORT inPages) = 0;             // 27
  virtual HRESULT STDMETHODCALLTYPE DbPOISetMemoryKB(SHORT inKilobytes) = 0;           // 28
  virtual HRESULT STDMETHODCALLTYPE Reserved29() = 0;                                  // 29
  // Every point of a file as a search info (CLSID_POISearchInfo): the list
  // becomes VT_ARRAY|VT_VARIANT, lower bound 0, each element VT_DISPATCH;
  // the flag is true when the file holds at least one point. The list's old
  // value is freed only once the new list is made: on failure it is left as
  // it was (unlike the map engine's lists, which are emptied on entry); a
  // file without points (or unknown) leaves it VT_EMPTY.
  virtual HRESULT STDMETHODCALLTYPE DbPOIListSearchInfos(BSTR inFile, VARIANT* inOutList,
                                                         VARIANT_BOOL* outFound) = 0;  // 30
  // One page of a search by text among the entries the map engine found
  // (`inIndexList`, an IFoundPOIIndexes, nearest first), for the navigation
  // engine's search configuration (an IPOISearchConfigurationObject): the
  // entries from *inOutPosition on whose record matches are looked at in
  // order. The text (GetMainSearchString) is matched in the field
  // GetMainSearchField names, case and accents folded as the address
  // database folds them: each typed word the beginning of a word of the
  // field; with GetStartsWithSearch the field's text begins with the typed
  // text; with GetWholeWord each typed word is a whole word of the field.
  // An empty text matches every record. GetUserPrivateOnly keeps only user
  // points of subcategory 1 (private), GetUserPublicOnly only those of
  // subcategory 2 (both: every user point). A page holds at most
  // GetMaxSearchResults matches (25 when that is below 1). Found: the page
  // list (a new IFoundPOIIndexes the caller releases) holds the matches,
  // the flag is true and *inOutPosition is the index of the last entry
  // looked at, so that the caller's step to the next position goes on after
  // it. Not found: no list, the flag false and *inOutPosition the count of
  // the index list (every entry was looked at). A typed text of more than
  // 128 characters is refused with E_INVALIDARG.
  virtual HRESULT STDMETHODCALLTYPE DbPOIFind(IUnknown* inIndexList, IUnknown* inConfiguration,
                                              LONG* inOutPosition, IUnknown** outPageList,
                                              VARIANT_BOOL* outFound) = 0;  // 31
  // One entry found by the map engine: the flag is true when the file holds a
  // record of the key.
  virtual HRESULT STDMETHODCALLTYPE DbPOIAcceptFound(BSTR inFile, ULONG inKey, VARIANT_BOOL* outAccepted) = 0;  // 32
  virtual HRESULT STDMETHODCALLTYPE Reserved33() = 0;  // 33
  virtual HRESULT STDMETHODCALLTYPE Reserved34() = 0;  // 34
  virtual HRESULT STDMETHODCALLTYPE Reserved35() = 0;  // 35
  virtual HRESULT STDMETHODCALLTYPE Reserved36() = 0;  // 36
  virtual HRESULT STDMETHODCALLTYPE Reserved37() = 0;  // 37
  virtual HRESULT STDMETHODCALLTYPE Reserved38() = 0;  // 38
  // The names (VT_BSTR) and keys (VT_I4) of a file's records, in ascending
  // key order; the marker text is appended to the names of records that
  // carry a media file.
  virtual HRESULT STDMETHODCALLTYPE DbGetNamesAndKeys(BSTR inFile, BSTR inMarkerSuffix, VARIANT* inOutNames,
                                                      VARIANT* inOutKeys, LONG* outCount) = 0;  // 39
  virtual HRESULT STDMETHODCALLTYPE Reserved40() = 0;                                           // 40
  // Writes the media bytes stored with a record to a new file (replaced
  // whole when it exists, below the device root only). The name asked for
  // must be the record's media file name (or empty, for whatever the record
  // holds). The flag tells whether the file was written.
  virtual HRESULT STDMETHODCALLTYPE DbPOIGetMediaFile(BSTR inFile, ULONG inKey, BSTR inMediaFileName,
                                                      BSTR inPathToNewFile, VARIANT_BOOL* outSuccess) = 0;  // 41
  // One above the highest key of a user point-of-interest file (1 for an
  // empty one); 0 when the file cannot be opened for writing.
  virtual HRESULT STDMETHODCALLTYPE DbPOINextFreeKey(BSTR inFile, LONG* outKey) = 0;                    // 42
  virtual HRESULT STDMETHODCALLTYPE Reserved43() = 0;                                                   // 43
  virtual HRESULT STDMETHODCALLTYPE Reserved44() = 0;                                                   // 44
  virtual HRESULT STDMETHODCALLTYPE Reserved45() = 0;                                                   // 45
  virtual HRESULT STDMETHODCALLTYPE Reserved46() = 0;                                                   // 46
  virtual HRESULT STDMETHODCALLTYPE Reserved47() = 0;                                                   // 47
  virtual HRESULT STDMETHODCALLTYPE Reserved48() = 0;                                                   // 48
  virtual HRESULT STDMETHODCALLTYPE Reserved49() = 0;                                                   // 49
  virtual HRESULT STDMETHODCALLTYPE Reserved50() = 0;                                                   // 50
  virtual HRESULT STDMETHODCALLTYPE DbSetDebugFolder(BSTR inFolder) = 0;                                // 51
};
COM_DECLARE_IID(IDatabase, "{3D1A7C52-9E40-4B6F-8C2D-5A17E9B06F33}");

// The address database: the city and postal databases of a maps folder,
// which the address search looks streets up in. Slots 7 to 14.
inline constexpr CLSID CLSID_AddressDatabase = MakeGuid("{89630206-0BBB-4F43-928A-374373A277E2}");

struct IAddressDatabase : IDispatch {
  // Opens the city and postal databases of a maps folder and gives the
  // number of databases open after the call.
  virtual HRESULT STDMETHODCALLTYPE DbOpen(BSTR inFolder, LONG* outCount) = 0;  // 7
  // Closes every database.
  virtual HRESULT STDMETHODCALLTYPE DbClose() = 0;            // 8
  // The search steps below take the navigation engine's address search
  // configuration (an IAddressSearchConfigurationObject, passed as
  // IUnknown): its search name is what the user typed, matched by whole
  // words, or by the beginnings of words when StartsWith is set, with case
  // and accents folded ("stargarder str" finds "Stargarder Straße"); a
  // MaxItemsToReturn above 0 bounds the list. A name that is the typed text
  // itself is taken alone (a name chosen from a list finds that one). Lists
  // are of texts (VT_BSTR), sorted, without repeats, and replace what the
  // caller's VARIANT held (always an array, of no element when nothing is
  // found). A typed text of more than 128 characters is refused with
  // E_INVALIDARG, leaving list and state as they were.
  //
  // Finds the places of the open databases of a map whose names match: the
  // cities of its city database, the postal codes of its postal database.
  // `inMapFile` is the map name (the file's base name, as DbGetMapList gives
  // it, or the map's file name "<name>.rmf"), which searches both; a
  // database's own file name ("<name>.zdb") searches that one alone. The
  // places found become the ones the street search looks in.
  virtual HRESULT STDMETHODCALLTYPE DbFindCity(BSTR inMapFile, IUnknown* inConfiguration, VARIANT* inOutList,
                                               LONG* outCount) = 0;  // 9
  // The map names of the open city databases (inPostal false) or postal
  // databases (true).
  virtual HRESULT STDMETHODCALLTYPE DbGetMapList(VARIANT_BOOL inPostal, VARIANT* inOutList,
                                                 LONG* outCount) = 0;  // 10
  // Finds the streets of the places of the last DbFindCity whose names
  // match (the configuration's LastSearchIndex, when it indexes that list
  // of places, narrows the search to that one place). The street records
  // found become the matches that slots 12 and 13 read, numbered from 0,
  // and the configuration's ResultsType tells what was found: 3 several
  // street names (the list), 4 one street name with one record, 6 one
  // street name with several records (in several postal codes, or parts
  // that do not meet), 0 nothing found.
  virtual HRESULT STDMETHODCALLTYPE DbFindStreet(IUnknown* inConfiguration, VARIANT* inOutList,
                                                 LONG* outCount) = 0;  // 11
  // Whether the configuration's LastSearchIndex selects one of the matches
  // of the last street search.
  virtual HRESULT STDMETHODCALLTYPE DbIsStreetSelected(IUnknown* inConfiguration,
                                                       VARIANT_BOOL* outSelected) = 0;  // 12
  // Match `inIndex` (from 0) of the last street search: the street's name,
  // the map it lies in, the three feature ids by which the map engine finds
  // it (IMap::GetAddress, GetCrossStreets, GetPostalFromFids) and a flag: 0
  // when the record came from a city database (its postal code is the map
  // engine's to tell), 1 from a postal database. S_FALSE and outFound false
  // for an index out of range.
  virtual HRESULT STDMETHODCALLTYPE DbGetStreetRecord(LONG inIndex, BSTR* outStreetName, BSTR* outMapName,
                                                      LONG* outFid1, LONG* outFid2, LONG* outFid3, LONG* outFlag,
                                                      VARIANT_BOOL* outFound) = 0;  // 13
  virtual HRESULT STDMETHODCALLTYPE DbSetDebugFolder(BSTR inFolder) = 0;  // 14
};
COM_DECLARE_IID(IAddressDatabase, "{54D67A6A-D87A-4076-B19E-365E7C438031}");
