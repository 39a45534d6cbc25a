// Stand-ins for the point-of-interest search's tests: the database server's
// found-point list, a map engine whose point search answers what the test
// scripts (and notes what it was asked), and a point-of-interest database
// that holds a few records, refuses the entries the test names and answers
// its text search as scripted. Each answer may let virtual time pass, so a
// test can run a search into its time limit.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/POIObjects.h"
#include "platform/com/accessors.h"
#include "platform/com/variant_array.h"
#include "platform/os/clock.h"
#include "tests/engine/core/fake_map.h"
#include "typelib/DorvantaLib.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace poitest {

// One entry of a found-point list: the database file and the key.
using Entry = std::pair<std::u16string, ULONG>;

// Keeps its entries in a plain vector, in the order they were added. Tests seed and read the
// entries directly, and the fake database hands one of these out as each text-search page.
class FakePOIList : public com::ComClass<FakePOIList, IFoundPOIIndexes> {
 public:
  // Duplicates are kept: adding the same file and key twice gives two entries.
  std::vector<Entry> entries;

  HRESULT STDMETHODCALLTYPE Add(BSTR inDatabaseFile, ULONG inKey) override {
    // The file name is copied out of the BSTR, so the caller keeps ownership of inDatabaseFile.
    entries.emplace_back(std::u16string(com::BstrView(inDatabaseFile)), inKey);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved8() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved9() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Count(LONG* outCount) override {
    return com::ValueOut(outCount, static_cast<LONG>(entries.size()));
  }
  // Both required out pointers are checked before the index, so a null pointer gives E_POINTER
  // even for an index out of range. outFlag is optional and, when given, is always written 0.
  HRESULT STDMETHODCALLTYPE Get(LONG inIndex, BSTR* outDatabaseFile, ULONG* outKey, SHORT* outFlag) override {
    if (outDatabaseFile == nullptr || outKey == nullptr) return E_POINTER;
    // The sign check comes first, so the cast to size_t never turns a negative index into a huge
    // one. With 3 entries, indexes 0 to 2 pass and 3 gives E_INVALIDARG.
    if (inIndex < 0 || static_cast<std::size_t>(inIndex) >= entries.size()) return E_INVALIDARG;
    const Entry& e = entries[static_cast<std::size_t>(inIndex)];
    // A failed copy of the text is reported as E_OUTOFMEMORY and leaves outKey unwritten.
    if (FAILED(com::TextOut(outDatabaseFile, e.first))) return E_OUTOFMEMORY;
    *outKey = e.second;
    if (outFlag != nullptr) *outFlag = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clear() override {
    entries.clear();
    return S_OK;
  }
};

// The entries of any found-point list.
inline std::vector<Entry> EntriesOf(IFoundPOIIndexes* list) {
  // Reads through the interface only, so it works on lists the engine made as well as on
  // FakePOIList.
  std::vector<Entry> out;
  LONG count = 0;
  // A null list or a failed Count gives an empty vector rather than an error.
  if (list == nullptr || FAILED(list->Count(&count))) return out;
  for (LONG i = 0; i < count; ++i) {
    BSTR file = nullptr;
    ULONG key = 0;
    // An entry whose Get fails is skipped, so the result can be shorter than Count.
    if (SUCCEEDED(list->Get(i, &file, &key, nullptr))) out.emplace_back(std::u16string(com::BstrView(file)), key);
    // Freed on every pass, also when Get failed and file is still null; SysFreeString does nothing
    // for null.
    SysFreeString(file);
  }
  return out;
}

// The details at a position as the side-of-street step reads them: the
// street, the city and the numbers each side of the street starts with.
class SideDetails : public com::ComClass<SideDetails, ILocationDetails> {
 public:
  // Only these four values are answered; every other getter gives E_NOTIMPL.
  std::u16string street, city;
  LONG rightFrom = 0, leftFrom = 0;

  HRESULT STDMETHODCALLTYPE GetType(SHORT* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRoadSpeedMiles(double* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNumberLanes(SHORT* pVal) override { return E_NOTIMPL; }
  // The short and the long street name both give the same text.
  HRESULT STDMETHODCALLTYPE GetStreetName(BSTR* pVal) override { return com::TextOut(pVal, street); }
  HRESULT STDMETHODCALLTYPE GetStreetNameLong(BSTR* pVal) override { return com::TextOut(pVal, street); }
  HRESULT STDMETHODCALLTYPE GetRoadClassification(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCity(BSTR* pVal) override { return com::TextOut(pVal, city); }
  HRESULT STDMETHODCALLTYPE GetBorough(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetArea(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCounty(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCountry(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetZipcode(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMapDataSource(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressRightFromAlphaNum(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressRightToAlphaNum(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressLeftFromAlphaNum(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressLeftToAlphaNum(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRoadSpeedKilometers(double* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHouseNumber(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLatitudeDegrees(double* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLongitudeDegrees(double* pVal) override { return E_NOTIMPL; }
  // Only the starting number of each side is answered; the "to" ends give E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE GetAddressRightFrom(LONG* pVal) override { return com::ValueOut(pVal, rightFrom); }
  HRESULT STDMETHODCALLTYPE GetAddressRightTo(LONG* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressLeftFrom(LONG* pVal) override { return com::ValueOut(pVal, leftFrom); }
  HRESULT STDMETHODCALLTYPE GetAddressLeftTo(LONG* pVal) override { return E_NOTIMPL; }
};

// A map engine whose point search gives the scripted answers in turn, then
// "nothing found, searched everywhere"; it notes what each call was asked.
// Its location details are one street with its address ranges and a city,
// or none when the street and city are empty.
class FakePOIMap : public FakeMap {
 public:
  // One scripted reply to FindPOIs, taken from the front of answers.
  struct Answer {
    std::vector<Entry> entries;
    double distanceKm = 0.0;  // the distance reached
    // Reported as found only when entries is also non-empty.
    bool found = true;
    DWORD elapseMs = 0;       // virtual time the search takes
    // A failing hr is returned after the virtual time has passed, with nothing added and the
    // distance left as it was.
    HRESULT hr = S_OK;
  };
  // What one FindPOIs call was given: the incoming distance and the configuration's fields as read
  // from it.
  struct Call {
    double distanceInKm = 0.0;
    double startingKm = 0.0;
    bool removeDuplicates = false;
    // heading starts at -1 and the rest at zero or false, so a configuration that does not answer
    // the interface leaves these defaults in the record.
    SHORT category = 0, subcategory = 0, maxTime = 0, heading = -1;
    LONG maxResults = 0;
    bool privateOnly = false, publicOnly = false, privateAsWell = false;
    Directions direction = DirectionAll;
  };
  // One answer is consumed from the front per call; once the queue is empty, every call gets the
  // fallback answer.
  std::deque<Answer> answers;
  // Appended on every call that passes the pointer checks, even when the answer then fails.
  std::vector<Call> calls;
  // Read by GetLocationDetails; when both are empty it gives no details at all.
  std::u16string street, city;
  LONG rightFrom = 0, leftFrom = 0;
  HRESULT initializeResult = E_NOTIMPL;  // what loading the maps answers

  // pResult is cleared first so the caller never sees a stale string, whatever initializeResult
  // is.
  HRESULT STDMETHODCALLTYPE Initalize(BSTR, BSTR, BSTR, VARIANT_BOOL, BSTR* pResult) override {
    if (pResult != nullptr) *pResult = nullptr;
    return initializeResult;
  }
  HRESULT STDMETHODCALLTYPE UnRegisterAllUserPOIs() override { return S_OK; }

  // Returns the new map with one reference already added, for the caller to take over.
  static FakePOIMap* New() {
    auto* map = new FakePOIMap();
    map->AddRef();
    return map;
  }

  // Checks the pointers, records the call, takes the next answer and lets its time pass. It then
  // appends the answer's entries to the caller's list and writes the distance reached.
  HRESULT STDMETHODCALLTYPE FindPOIs(IUnknown* inLocation, IUnknown* inSearchConfig, VARIANT_BOOL inRemoveDuplicates,
                                     IUnknown** inOutIndexesFound, double* inOutStartEndedDistanceKM,
                                     VARIANT_BOOL* outPOIsFound) override {
    // Both the outer pointer and the list it points to must be present.
    if (inLocation == nullptr || inSearchConfig == nullptr || inOutIndexesFound == nullptr ||
        *inOutIndexesFound == nullptr || inOutStartEndedDistanceKM == nullptr || outPOIsFound == nullptr) {
      return E_POINTER;
    }
    *outPOIsFound = VARIANT_FALSE;
    Call call;
    // The incoming distance is where this search starts, so a continued search shows here the
    // distance the previous one reached.
    call.distanceInKm = *inOutStartEndedDistanceKM;
    call.removeDuplicates = inRemoveDuplicates != 0;
    IPOISearchConfigurationObject* config = nullptr;
    // The configuration's getters are called without checking their results.
    if (SUCCEEDED(inSearchConfig->QueryInterface(IidOf<IPOISearchConfigurationObject>(),
                                                 reinterpret_cast<void**>(&config)))) {
      VARIANT_BOOL flag = VARIANT_FALSE;
      config->GetDistanceStarting(&call.startingKm);
      config->GetCategoryNumber(&call.category);
      config->GetSubCategoryNumber(&call.subcategory);
      config->GetMaxSearchTime(&call.maxTime);
      config->GetMaxSearchResults(&call.maxResults);
      config->GetCurrentHeadingDegrees(&call.heading);
      config->GetSearchDirection(&call.direction);
      config->GetUserPrivateOnly(&flag);
      call.privateOnly = flag != 0;
      config->GetUserPublicOnly(&flag);
      call.publicOnly = flag != 0;
      // The same flag variable is reused; each getter overwrites it before it is read.
      config->IncludeUserPrivateAsWell(&flag);
      call.privateAsWell = flag != 0;
      config->Release();
    }
    // Recorded before the answer is chosen, so failing and fallback answers are counted too.
    calls.push_back(call);
    Answer answer;
    if (answers.empty()) {
      answer.found = false;
      // The fallback answer is not found at 16093.44 km, the value the tests use as the farthest
      // distance.
      answer.distanceKm = 16093.44;
    } else {
      answer = answers.front();
      answers.pop_front();
    }
    // Sleep goes through the platform clock, so under the tests' virtual clock this moves time on
    // without waiting.
    if (answer.elapseMs != 0) Sleep(answer.elapseMs);
    if (FAILED(answer.hr)) return answer.hr;
    IFoundPOIIndexes* list = nullptr;
    // A list that is not a found-point list gets no entries and leaves the distance and found flag
    // as they were, yet the call still succeeds.
    if (FAILED((*inOutIndexesFound)->QueryInterface(IidOf<IFoundPOIIndexes>(), reinterpret_cast<void**>(&list)))) {
      return S_OK;
    }
    // Entries are appended, not put in place of what the list already holds, so the caller's list
    // grows over continued searches.
    for (const Entry& e : answer.entries) {
      com::Bstr file;
      // An entry whose name cannot be copied to a BSTR is left out without notice.
      if (file.Assign(e.first)) list->Add(file, e.second);
    }
    // After the list is released, the distance reached and the found flag are written. Found needs
    // both the answer's flag and at least one entry, so Found({}, km) reads as nothing found.
    list->Release();
    *inOutStartEndedDistanceKM = answer.distanceKm;
    *outPOIsFound = answer.found && !answer.entries.empty() ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

  // Records each request text and answers with an array of zero or one SideDetails, built from the
  // map's street, city and starting numbers.
  HRESULT STDMETHODCALLTYPE GetLocationDetails(double, double, INT, BSTR* request, VARIANT* list) override {
    if (list == nullptr) return E_POINTER;
    // Clearing first means an early failure leaves list as an empty VARIANT, not the caller's old
    // value.
    VariantClear(list);
    // The request text goes into requests, kept by FakeMap; a null request pointer passes a null
    // string.
    requests.emplace_back(com::BstrView(request != nullptr ? *request : nullptr));
    const bool any = !street.empty() || !city.empty();
    SideDetails* details = nullptr;
    if (any) {
      // The only failure before packing; nothing has been put into list yet.
      if (FAILED(SideDetails::CreateObject(&details))) return E_OUTOFMEMORY;
      details->street = street;
      details->city = city;
      details->rightFrom = rightFrom;
      details->leftFrom = leftFrom;
    }
    com::VariantArray array;
    // With any false the count is 0 and the lambda is never asked, so the null details is never
    // packed.
    const HRESULT hr = com::PackObjects(
        any ? 1 : 0, [&](std::size_t) { return static_cast<IDispatch*>(details); }, array);
    // This method's own reference is dropped whether or not packing worked.
    if (details != nullptr) details->Release();
    if (FAILED(hr)) return hr;
    // The array is moved into list only on success.
    array.MoveTo(list);
    return S_OK;
  }
};

// A point-of-interest database holding the test's records.
class FakePOIDatabase : public com::ComClass<FakePOIDatabase, IDatabase> {
 public:
  // One record, as DbPOIGetRecord copies it onto a new point object.
  struct Record {
    std::u16string name;
    double latitude = 0.0, longitude = 0.0;
    SHORT category = 0, subcategory = 0;
    std::u16string number, street, city, tags, author, date, media;
  };
  // What the text search answers, in turn; then "nothing found".
  struct Page {
    // Handed out as a new FakePOIList, in this order.
    std::vector<Entry> entries;
    bool found = true;
    LONG positionAfter = -1;  // -1: the last entry of the page's source (the list's count - 1)
    // Virtual time passed before replying.
    DWORD elapseMs = 0;
    HRESULT hr = S_OK;
  };
  // What one DbPOIFind call was given: the position, the size of the index list, and the
  // configuration's text and flags.
  struct FindCall {
    LONG positionIn = 0;
    LONG listed = 0;  // entries of the index list
    std::u16string text;
    bool startsWith = false, privateOnly = false, publicOnly = false;
  };
  // Keyed by file and key, so the same key in two files is two records.
  std::map<Entry, Record> records;
  // Matched on the key alone, so a refused key is refused in every file.
  std::set<ULONG> refused;  // keys DbPOIAcceptFound refuses
  // One page is consumed from the front per find; once the queue is empty, every find replies not
  // found.
  std::deque<Page> pages;
  std::vector<FindCall> finds;
  // Counts every DbPOIGetRecord call, hits and misses alike.
  int recordsAsked = 0;

  // A key with no record is not an error: the call succeeds with outSuccess false and outPOI null.
  HRESULT STDMETHODCALLTYPE DbPOIGetRecord(BSTR inFile, ULONG inKey, IDispatch** outPOI,
                                           VARIANT_BOOL* outSuccess) override {
    if (outPOI == nullptr || outSuccess == nullptr) return E_POINTER;
    *outPOI = nullptr;
    *outSuccess = VARIANT_FALSE;
    ++recordsAsked;
    // The file name must match the stored one exactly.
    const auto found = records.find(Entry(std::u16string(com::BstrView(inFile)), inKey));
    if (found == records.end()) return S_OK;
    const Record& r = found->second;
    IPOIObject* poi = nullptr;
    // The reference from CreateInstance is the one handed to the caller through outPOI.
    if (FAILED(CPOIObject::CreateInstance(&poi))) return E_OUTOFMEMORY;
    // Sets one text field through a member pointer. A text that cannot be turned into a BSTR
    // leaves that field unset, and this is not reported.
    const auto put = [&](HRESULT (STDMETHODCALLTYPE IPOIObject::*set)(BSTR), const std::u16string& text) {
      com::Bstr value;
      if (value.Assign(text)) (poi->*set)(value);
    };
    poi->SetKey(static_cast<LONG>(inKey));
    put(&IPOIObject::SetName, r.name);
    poi->SetLatitude(r.latitude);
    poi->SetLongitude(r.longitude);
    poi->SetCategoryNumber(r.category);
    poi->SetSubCategoryNumber(r.subcategory);
    put(&IPOIObject::SetAddressNumber, r.number);
    put(&IPOIObject::SetStreet, r.street);
    put(&IPOIObject::SetCity, r.city);
    put(&IPOIObject::SetTags, r.tags);
    put(&IPOIObject::SetAuthor, r.author);
    put(&IPOIObject::SetDate, r.date);
    put(&IPOIObject::SetMediaFile, r.media);
    // The point's file comes from the request, not from the record.
    put(&IPOIObject::SetPDBFile, std::u16string(com::BstrView(inFile)));
    *outPOI = poi;
    *outSuccess = VARIANT_TRUE;
    return S_OK;
  }
  // Accepts every key not in refused, in any file.
  HRESULT STDMETHODCALLTYPE DbPOIAcceptFound(BSTR inFile, ULONG inKey, VARIANT_BOOL* outAccepted) override {
    return com::ValueOut(outAccepted, refused.count(inKey) != 0 ? VARIANT_FALSE : VARIANT_TRUE);
  }
  // Records the call, then takes the next page and its time. It either reports not found with the
  // position moved to the end of the list, or hands back a page list with the position of the last
  // entry it covers.
  HRESULT STDMETHODCALLTYPE DbPOIFind(IUnknown* inIndexList, IUnknown* inConfiguration, LONG* inOutPosition,
                                      IUnknown** outPageList, VARIANT_BOOL* outFound) override {
    if (inIndexList == nullptr || inConfiguration == nullptr || inOutPosition == nullptr ||
        outPageList == nullptr || outFound == nullptr) {
      return E_POINTER;
    }
    *outPageList = nullptr;
    *outFound = VARIANT_FALSE;
    FindCall call;
    call.positionIn = *inOutPosition;
    IFoundPOIIndexes* indexes = nullptr;
    if (SUCCEEDED(inIndexList->QueryInterface(IidOf<IFoundPOIIndexes>(), reinterpret_cast<void**>(&indexes)))) {
      // listed stays 0 if the index list is not a found-point list or Count fails.
      indexes->Count(&call.listed);
      indexes->Release();
    }
    IPOISearchConfigurationObject* config = nullptr;
    if (SUCCEEDED(inConfiguration->QueryInterface(IidOf<IPOISearchConfigurationObject>(),
                                                  reinterpret_cast<void**>(&config)))) {
      BSTR text = nullptr;
      // The search string is copied into the call record before it is freed.
      config->GetMainSearchString(&text);
      call.text.assign(com::BstrView(text));
      SysFreeString(text);
      VARIANT_BOOL flag = VARIANT_FALSE;
      config->GetStartsWithSearch(&flag);
      call.startsWith = flag != 0;
      config->GetUserPrivateOnly(&flag);
      call.privateOnly = flag != 0;
      config->GetUserPublicOnly(&flag);
      call.publicOnly = flag != 0;
      config->Release();
    }
    // Recorded before the page is chosen, so refusing and failing pages are counted.
    finds.push_back(call);
    Page page;
    if (pages.empty()) {
      page.found = false;
    } else {
      page = pages.front();
      pages.pop_front();
    }
    if (page.elapseMs != 0) Sleep(page.elapseMs);
    // A failing page returns with the position untouched and no list.
    if (FAILED(page.hr)) return page.hr;
    if (!page.found) {
      *inOutPosition = call.listed;
      return S_OK;
    }
    FakePOIList* list = nullptr;
    // On allocation failure the position and outFound stay as they were.
    if (FAILED(FakePOIList::CreateObject(&list))) return E_OUTOFMEMORY;
    // The page list gets copies of the page's entries, and the list's reference from CreateObject
    // goes to the caller. The position becomes positionAfter, or at -1 it becomes listed - 1: 10
    // listed entries give 9.
    list->entries = page.entries;
    *outPageList = static_cast<IFoundPOIIndexes*>(list);
    *inOutPosition = page.positionAfter >= 0 ? page.positionAfter : call.listed - 1;
    *outFound = VARIANT_TRUE;
    return S_OK;
  }
  // The files and folders opened since the last close, in order.
  std::vector<std::u16string> open;
  // Empties open, so a test can see which opens followed a close.
  HRESULT STDMETHODCALLTYPE DbClose() override {
    open.clear();
    return S_OK;
  }
  // Records each path and reports zero records.
  HRESULT STDMETHODCALLTYPE DbOpen(BSTR inFolderOrFile, LONG* outCount) override {
    open.emplace_back(com::BstrView(inFolderOrFile));
    return com::ValueOut(outCount, 0);
  }
  HRESULT STDMETHODCALLTYPE DbGetRecordCount(BSTR, LONG* outCount) override { return com::ValueOut(outCount, 0); }
  HRESULT STDMETHODCALLTYPE DbAddRecord(BSTR, IDispatch*, LONG, LONG*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbRemoveRecord(BSTR, LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbUpdateRecord(BSTR, IDispatch*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbListRecords(BSTR, BSTR, VARIANT*, VARIANT*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbGetAnnotationPositions(BSTR, VARIANT*, VARIANT*, VARIANT*, LONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DbPOIGetCategories(VARIANT*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbPOIGetSubCategories(SHORT, VARIANT*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbPOICompressDatabase(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  // Cache and memory settings are accepted and ignored, as is the debug folder below; the other
  // unused calls give E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE DbPOISetCachePages(SHORT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DbPOISetMemoryKB(SHORT) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DbPOIListSearchInfos(BSTR, VARIANT*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbGetNamesAndKeys(BSTR, BSTR, VARIANT*, VARIANT*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbPOIGetMediaFile(BSTR, ULONG, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbPOINextFreeKey(BSTR, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DbSetDebugFolder(BSTR) override { return S_OK; }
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
};

}  // namespace poitest

#pragma GCC diagnostic pop
