// Stand-ins for the surroundings tests: a map engine that answers the
// where-am-I, intersection and address questions from what the test sets,
// its answer objects, and an address database holding a few street records.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/accessors.h"
#include "platform/com/variant_array.h"
#include "tests/engine/core/fake_map.h"
#include "typelib/DorvantaLib.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// One cross street whose position, name and orientation a test sets through the public fields; the
// getters hand those back, the connect type is always 0, and the side-of-street and must-cross
// getters and setters return E_NOTIMPL, so code that calls them gets a failure and no value.
class FakeCrossStreet : public com::ComClass<FakeCrossStreet, ICrossStreet> {
 public:
  std::u16string name;
  double latitude = 0.0, longitude = 0.0;
  // Stays -1 unless the test sets it.
  INT orientation = -1;

  HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) override { return com::ValueOut(pVal, latitude); }
  HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) override { return com::ValueOut(pVal, longitude); }
  HRESULT STDMETHODCALLTYPE GetName(BSTR* pVal) override { return com::TextOut(pVal, name); }
  HRESULT STDMETHODCALLTYPE GetOrientation(INT* pVal) override { return com::ValueOut(pVal, orientation); }
  HRESULT STDMETHODCALLTYPE GetConnectType(INT* pVal) override { return com::ValueOut(pVal, 0); }
  // These four return E_NOTIMPL without touching their argument, so a caller that ignores the
  // result reads whatever its variable held before.
  HRESULT STDMETHODCALLTYPE GetSideOfStreet(CARTOVELSideOfStreet* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MustCrossStreet(VARIANT_BOOL* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSideOfStreet(CARTOVELSideOfStreet newVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMustCrossStreet(VARIANT_BOOL newVal) override { return E_NOTIMPL; }
};

// The where-am-I answer: the texts a test fills, and the position.
class FakeFullDetails : public com::ComClass<FakeFullDetails, ILocationDetails> {
 public:
  // Each text goes out through its getter; any field the test leaves empty comes back as empty
  // text.
  std::u16string street, streetLong, city, zip, state, country, houseNumber, map;
  // mph and kmh are kept apart, so changing one leaves the other at its default of 30 or 50.
  double latitude = 0.0, longitude = 0.0, mph = 30.0, kmh = 50.0;

  HRESULT STDMETHODCALLTYPE GetType(SHORT* pVal) override { return com::ValueOut(pVal, 0); }
  HRESULT STDMETHODCALLTYPE GetRoadSpeedMiles(double* pVal) override { return com::ValueOut(pVal, mph); }
  HRESULT STDMETHODCALLTYPE GetNumberLanes(SHORT* pVal) override { return com::ValueOut(pVal, 2); }
  HRESULT STDMETHODCALLTYPE GetStreetName(BSTR* pVal) override { return com::TextOut(pVal, street); }
  HRESULT STDMETHODCALLTYPE GetStreetNameLong(BSTR* pVal) override { return com::TextOut(pVal, streetLong); }
  // Road classification, borough, area and county are always empty, whatever the test sets.
  HRESULT STDMETHODCALLTYPE GetRoadClassification(BSTR* pVal) override { return com::TextOut(pVal, std::u16string_view(u"")); }
  HRESULT STDMETHODCALLTYPE GetCity(BSTR* pVal) override { return com::TextOut(pVal, city); }
  HRESULT STDMETHODCALLTYPE GetBorough(BSTR* pVal) override { return com::TextOut(pVal, std::u16string_view(u"")); }
  HRESULT STDMETHODCALLTYPE GetArea(BSTR* pVal) override { return com::TextOut(pVal, std::u16string_view(u"")); }
  HRESULT STDMETHODCALLTYPE GetCounty(BSTR* pVal) override { return com::TextOut(pVal, std::u16string_view(u"")); }
  HRESULT STDMETHODCALLTYPE GetState(BSTR* pVal) override { return com::TextOut(pVal, state); }
  HRESULT STDMETHODCALLTYPE GetCountry(BSTR* pVal) override { return com::TextOut(pVal, country); }
  HRESULT STDMETHODCALLTYPE GetZipcode(BSTR* pVal) override { return com::TextOut(pVal, zip); }
  HRESULT STDMETHODCALLTYPE GetMapDataSource(BSTR* pVal) override { return com::TextOut(pVal, map); }
  // The address range is fixed, right side 2 to 20 and left side 1 to 19, both as text here and as
  // numbers in the LONG getters below.
  HRESULT STDMETHODCALLTYPE GetAddressRightFromAlphaNum(BSTR* pVal) override { return com::TextOut(pVal, std::u16string_view(u"2")); }
  HRESULT STDMETHODCALLTYPE GetAddressRightToAlphaNum(BSTR* pVal) override { return com::TextOut(pVal, std::u16string_view(u"20")); }
  HRESULT STDMETHODCALLTYPE GetAddressLeftFromAlphaNum(BSTR* pVal) override { return com::TextOut(pVal, std::u16string_view(u"1")); }
  HRESULT STDMETHODCALLTYPE GetAddressLeftToAlphaNum(BSTR* pVal) override { return com::TextOut(pVal, std::u16string_view(u"19")); }
  HRESULT STDMETHODCALLTYPE GetRoadSpeedKilometers(double* pVal) override { return com::ValueOut(pVal, kmh); }
  HRESULT STDMETHODCALLTYPE GetHouseNumber(BSTR* pVal) override { return com::TextOut(pVal, houseNumber); }
  HRESULT STDMETHODCALLTYPE GetLatitudeDegrees(double* pVal) override { return com::ValueOut(pVal, latitude); }
  HRESULT STDMETHODCALLTYPE GetLongitudeDegrees(double* pVal) override { return com::ValueOut(pVal, longitude); }
  HRESULT STDMETHODCALLTYPE GetAddressRightFrom(LONG* pVal) override { return com::ValueOut(pVal, 2); }
  HRESULT STDMETHODCALLTYPE GetAddressRightTo(LONG* pVal) override { return com::ValueOut(pVal, 20); }
  HRESULT STDMETHODCALLTYPE GetAddressLeftFrom(LONG* pVal) override { return com::ValueOut(pVal, 1); }
  HRESULT STDMETHODCALLTYPE GetAddressLeftTo(LONG* pVal) override { return com::ValueOut(pVal, 19); }
};

// The result of one address lookup. SurroundingsMap::GetAddress creates one per call and fills its
// texts; latitude and matched keep these defaults unless that map's heldNumbers is non-empty.
class FakeAddressDetails : public com::ComClass<FakeAddressDetails, IAddressDetails> {
 public:
  std::u16string street, zip, address, city, map;
  double latitude = 53.55, longitude = 13.26;
  // GetAddress sets this to 1 or 0 only when heldNumbers is non-empty; otherwise every number
  // counts as matched.
  INT matched = 1;  // the number lies in the feature's range

  HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) override { return com::ValueOut(pVal, latitude); }
  HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) override { return com::ValueOut(pVal, longitude); }
  HRESULT STDMETHODCALLTYPE GetSideOfStreet(INT* pVal) override { return com::ValueOut(pVal, 0); }
  HRESULT STDMETHODCALLTYPE GetAddressMatched(INT* pVal) override { return com::ValueOut(pVal, matched); }
  HRESULT STDMETHODCALLTYPE GetStreetName(BSTR* pVal) override { return com::TextOut(pVal, street); }
  HRESULT STDMETHODCALLTYPE GetZipPostalCode(BSTR* pVal) override { return com::TextOut(pVal, zip); }
  HRESULT STDMETHODCALLTYPE GetAddress(BSTR* pVal) override { return com::TextOut(pVal, address); }
  HRESULT STDMETHODCALLTYPE GetCity(BSTR* pVal) override { return com::TextOut(pVal, city); }
  HRESULT STDMETHODCALLTYPE GetMap(BSTR* pVal) override { return com::TextOut(pVal, map); }
};

// A map engine with one street at every position, its cross streets, and
// postal codes by feature id.
class SurroundingsMap : public FakeMap {
 public:
  // The count NumberOfMapsLoaded reports.
  SHORT maps = 1;
  // Given as the description of every position; emptying it turns the result text from "OK" into
  // "UNKNOWN".
  std::u16string street = u"Main Street";
  std::vector<FakeCrossStreet*> crossStreets;  // the test's objects; each list takes its own references
  FakeFullDetails* details = nullptr;          // null: no details (an empty list)
  std::vector<std::u16string> loadedMaps;      // FindMatchingMaps answers names starting with the search
  // Overwritten by every GetAddress call, so it holds only the most recent number text.
  std::u16string lastAddressAsked;
  std::vector<LONG> addressFeaturesAsked;  // GetAddress's first feature id, call by call
  // The house numbers held by each feature (by its first id), each placed at
  // latitude 53 + id / 1000; empty: every number is held, at 53.55.
  std::vector<std::pair<LONG, std::u16string>> heldNumbers;
  // Each GetLocationDetails call appends its request text, in call order, even when building the
  // list then fails.
  std::vector<std::u16string> detailRequests;

  // The AddRef gives the returned pointer its reference, which belongs to the caller and must be
  // released by it.
  static SurroundingsMap* New() {
    auto* map = new SurroundingsMap();
    map->AddRef();
    return map;
  }

  HRESULT STDMETHODCALLTYPE NumberOfMapsLoaded(SHORT* pVal) override { return com::ValueOut(pVal, maps); }
  // Position and the other inputs are ignored. The description is written first, and the call
  // returns whatever writing the result text returns.
  HRESULT STDMETHODCALLTYPE GetLocationDescription(double, double, INT, BSTR*, BSTR* pOutDescription,
                                                   BSTR* pResult) override {
    com::TextOut(pOutDescription, street);
    return com::TextOut(pResult, std::u16string_view(street.empty() ? u"UNKNOWN" : u"OK"));
  }
  // The list is cleared first, so with no cross streets the caller gets S_OK and an empty variant
  // rather than an empty array. When packing fails, its code is returned and the list stays
  // cleared.
  HRESULT STDMETHODCALLTYPE FindNextCrossStreets(double, double, BSTR*, BSTR*, INT*, VARIANT* list) override {
    VariantClear(list);
    if (crossStreets.empty()) return S_OK;
    com::VariantArray array;
    HRESULT hr = com::PackObjects(
        crossStreets.size(), [&](std::size_t i) { return static_cast<IDispatch*>(crossStreets[i]); }, array);
    if (FAILED(hr)) return hr;
    array.MoveTo(list);
    return S_OK;
  }
  // With details null, zero objects are packed, so the caller gets an array with no entries rather
  // than a cleared variant as FindNextCrossStreets gives.
  HRESULT STDMETHODCALLTYPE GetLocationDetails(double, double, INT, BSTR* request, VARIANT* list) override {
    VariantClear(list);
    detailRequests.emplace_back(com::BstrView(request != nullptr ? *request : nullptr));
    com::VariantArray array;
    HRESULT hr = com::PackObjects(
        details != nullptr ? 1 : 0, [&](std::size_t) { return static_cast<IDispatch*>(details); }, array);
    if (FAILED(hr)) return hr;
    array.MoveTo(list);
    return S_OK;
  }
  // The code is derived from the first feature id alone: 0 gives empty text, and any positive id
  // gives "1703" followed by its last decimal digit, e.g. 27 gives "17037".
  HRESULT STDMETHODCALLTYPE GetPostalFromFids(BSTR, LONG fid1, LONG, LONG, BSTR* outPostalCode) override {
    return com::TextOut(outPostalCode, fid1 == 0 ? u"" : u"1703" + std::u16string(1, u'0' + fid1 % 10));
  }
  // Each call records the number text and first feature id, then creates a new details object
  // whose creation reference is handed out through out. When heldNumbers is non-empty, the
  // latitude is 53 + fid1 / 1000, so fid1 550 gives 53.55, and matched is 1 only if the pair
  // (fid1, number text) is listed. Street, city and postal code are fixed whatever is asked; the
  // map name is echoed.
  HRESULT STDMETHODCALLTYPE GetAddress(BSTR inMapName, LONG fid1, LONG, LONG, BSTR inAddress,
                                       IAddressDetails** out, VARIANT_BOOL* outSuccessful) override {
    lastAddressAsked.assign(com::BstrView(inAddress));
    addressFeaturesAsked.push_back(fid1);
    FakeAddressDetails* made = nullptr;
    if (FAILED(FakeAddressDetails::CreateObject(&made))) return E_OUTOFMEMORY;
    if (!heldNumbers.empty()) {
      made->latitude = 53.0 + fid1 / 1000.0;
      made->matched = std::find(heldNumbers.begin(), heldNumbers.end(), std::make_pair(fid1, lastAddressAsked)) !=
                              heldNumbers.end()
                          ? 1
                          : 0;
    }
    made->street = u"Stargarder Straße";
    // Empty number text comes back as "-1".
    made->address = lastAddressAsked.empty() ? u"-1" : lastAddressAsked;
    made->city = u"Neubrandenburg";
    made->zip = u"17033";
    made->map = std::u16string(com::BstrView(inMapName));
    *out = made;
    *outSuccessful = VARIANT_TRUE;
    return S_OK;
  }
  // Keeps each loaded name that begins with the search text (rfind at position 0), in loadedMaps
  // order; an empty search keeps them all.
  HRESULT STDMETHODCALLTYPE FindMatchingMaps(BSTR search, VARIANT* list) override {
    VariantClear(list);
    std::vector<std::u16string> found;
    for (const std::u16string& name : loadedMaps) {
      if (name.rfind(com::BstrView(search), 0) == 0) found.push_back(name);
    }
    com::VariantArray array;
    HRESULT hr = array.Create(found.size());
    // The loop stops at the first failed write, whose code is returned with the list left cleared.
    for (std::size_t i = 0; SUCCEEDED(hr) && i < found.size(); ++i) hr = array.PutText(i, found[i]);
    if (FAILED(hr)) return hr;
    array.MoveTo(list);
    return S_OK;
  }
};

// The address database: street records of the last street search, and the
// map names of its city and postal databases.
class FakeAddressDatabase : public com::ComClass<FakeAddressDatabase, IAddressDatabase> {
 public:
  // One row DbGetStreetRecord hands back, chosen by its index in records.
  struct Record {
    std::u16string name, map;
    LONG fid1, fid2, fid3, flag;
  };
  std::vector<Record> records;
  std::vector<std::u16string> cityMaps, postalMaps;
  std::vector<std::u16string> streetsFound;  // DbFindStreet's list
  // Written into the caller's configuration by every DbFindStreet call.
  AddressResults streetResults{};
  // The map file of the most recent DbFindCity call.
  std::u16string lastCityMap;

  // Reports a count of 2 whatever file is named.
  HRESULT STDMETHODCALLTYPE DbOpen(BSTR, LONG* outCount) override { return com::ValueOut(outCount, 2); }
  HRESULT STDMETHODCALLTYPE DbClose() override { return S_OK; }
  // Always lists the single city Neubrandenburg, whatever configuration is passed.
  HRESULT STDMETHODCALLTYPE DbFindCity(BSTR inMapFile, IUnknown*, VARIANT* list, LONG* outCount) override {
    lastCityMap.assign(com::BstrView(inMapFile));
    return Texts({u"Neubrandenburg"}, list, outCount);
  }
  // inPostal picks postalMaps, otherwise cityMaps.
  HRESULT STDMETHODCALLTYPE DbGetMapList(VARIANT_BOOL inPostal, VARIANT* list, LONG* outCount) override {
    return Texts(inPostal ? postalMaps : cityMaps, list, outCount);
  }
  // The results type is set only when the configuration answers QueryInterface for the search
  // configuration interface; streetsFound is listed either way. The pointer is dereferenced, so it
  // must not be null.
  HRESULT STDMETHODCALLTYPE DbFindStreet(IUnknown* configuration, VARIANT* list, LONG* outCount) override {
    IAddressSearchConfigurationObject* config = nullptr;
    if (SUCCEEDED(configuration->QueryInterface(IidOf<IAddressSearchConfigurationObject>(),
                                                reinterpret_cast<void**>(&config)))) {
      config->SetResultsType(streetResults);
      config->Release();
    }
    return Texts(streetsFound, list, outCount);
  }
  // Reports selected whenever any record is held, whichever street was searched.
  HRESULT STDMETHODCALLTYPE DbIsStreetSelected(IUnknown*, VARIANT_BOOL* outSelected) override {
    return com::ValueOut(outSelected, records.empty() ? VARIANT_FALSE : VARIANT_TRUE);
  }
  // An index outside records, e.g. 2 with two records, returns S_FALSE with found false and the
  // other outputs untouched.
  HRESULT STDMETHODCALLTYPE DbGetStreetRecord(LONG index, BSTR* name, BSTR* map, LONG* fid1, LONG* fid2, LONG* fid3,
                                              LONG* flag, VARIANT_BOOL* found) override {
    *found = VARIANT_FALSE;
    if (index < 0 || static_cast<std::size_t>(index) >= records.size()) return S_FALSE;
    const Record& r = records[static_cast<std::size_t>(index)];
    com::TextOut(name, r.name);
    com::TextOut(map, r.map);
    *fid1 = r.fid1;
    *fid2 = r.fid2;
    *fid3 = r.fid3;
    *flag = r.flag;
    *found = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DbSetDebugFolder(BSTR) override { return S_OK; }

 private:
  // The shared list builder: clears the list, fills one text per entry, and sets outCount only on
  // success, so a failed write leaves the count as the caller had it.
  static HRESULT Texts(const std::vector<std::u16string>& texts, VARIANT* list, LONG* outCount) {
    VariantClear(list);
    com::VariantArray array;
    HRESULT hr = array.Create(texts.size());
    for (std::size_t i = 0; SUCCEEDED(hr) && i < texts.size(); ++i) hr = array.PutText(i, texts[i]);
    if (FAILED(hr)) return hr;
    array.MoveTo(list);
    *outCount = static_cast<LONG>(texts.size());
    return S_OK;
  }
};

#pragma GCC diagnostic pop
