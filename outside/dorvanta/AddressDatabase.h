// The database server's address database object: it keeps the city and
// postal databases of a maps folder open until it is closed, for the address
// search to look streets up in, and the state of the search between its
// steps: the places the last city search found, and the street records the
// last street search found. Out pointers that are null answer E_POINTER.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "typelib/DorvantaLib.h"
#include "outside/dorvanta/AddressStore.h"
#include "outside/dorvanta/ServerFiles.h"
#include "platform/com/atl.h"

namespace dorvanta {

class CAddressDatabase final : public com::ComClass<CAddressDatabase, IAddressDatabase> {
 public:
  // Opens, read-only, every city database ("*.cdb", any case) and postal
  // database ("*.zdb") of a folder below the device root. Databases already
  // open stay open; files that cannot be opened (damaged, of another kind)
  // are left out, untouched, and named in the debug log; a folder that does
  // not exist, or lies outside the device root, opens nothing. The count is
  // of all databases open. The state of the search is cleared.
  HRESULT STDMETHODCALLTYPE DbOpen(BSTR inFolder, LONG* outCount) override;
  // Closes every database and clears the state of the search.
  HRESULT STDMETHODCALLTYPE DbClose() override;
  // The debug log's folder (see DebugLog::SetFolder).
  HRESULT STDMETHODCALLTYPE DbSetDebugFolder(BSTR inFolder) override;

  // The search steps. Each reads the configuration (E_POINTER when null,
  // E_NOINTERFACE when it is no address search configuration) before it
  // starts; a typed text longer than kMaxTypedChars is refused with
  // E_INVALIDARG, and the list, the count and the state stay as they were.
  // Lists are always arrays (of no element when nothing is found); the
  // caller's old list is freed only once the new one is made.
  //
  // The places of the map's databases that match: a map name alone (the
  // base name, or the map's file name "Neubrandenburg.rmf", any case)
  // searches its city and its postal database, so a typed name finds cities
  // and typed digits find postal codes; a database's file name
  // ("Neubrandenburg.zdb") searches that database alone. A map name that
  // names no open database finds nothing. A place whose name is the typed
  // text itself (its search form, AddressText.h) is taken alone, as in the
  // street search. The places found (the list as
  // given, MaxItemsToReturn applied) become those the street search looks
  // in; the street records of an earlier search are let go.
  HRESULT STDMETHODCALLTYPE DbFindCity(BSTR inMapFile, IUnknown* inConfiguration, VARIANT* inOutList,
                                       LONG* outCount) override;
  HRESULT STDMETHODCALLTYPE DbGetMapList(VARIANT_BOOL inPostal, VARIANT* inOutList, LONG* outCount) override;
  // The street names of the places found that match. When one of them is
  // the typed text itself (its search form, AddressText.h), it alone is
  // taken: a name chosen from a list finds that street, not every street
  // it begins. The configuration's ResultsType becomes 3, 4 or 6 as the
  // interface says, 0 when nothing is found.
  HRESULT STDMETHODCALLTYPE DbFindStreet(IUnknown* inConfiguration, VARIANT* inOutList, LONG* outCount) override;
  HRESULT STDMETHODCALLTYPE DbIsStreetSelected(IUnknown* inConfiguration, VARIANT_BOOL* outSelected) override;
  // The texts go out as new copies (the incoming values are not freed); on
  // S_FALSE, and on failure, they are null and the numbers 0.
  HRESULT STDMETHODCALLTYPE DbGetStreetRecord(LONG inIndex, BSTR* outStreetName, BSTR* outMapName, LONG* outFid1,
                                              LONG* outFid2, LONG* outFid3, LONG* outFlag,
                                              VARIANT_BOOL* outFound) override;

 private:
  friend class com::ComClass<CAddressDatabase, IAddressDatabase>;
  CAddressDatabase() = default;
  ~CAddressDatabase() override = default;

  // A place of the last city search: its name as listed, and where it is
  // stored (a name may stand in more than one database of the map).
  struct FoundPlace {
    std::string name;
    std::vector<std::pair<AddressStore*, std::int64_t>> keys;
  };
  // A street record of the last street search.
  struct Match {
    AddressStreet street;
    bool postal = false;  // from a postal database
  };

  void ClearSearchLocked();

  std::mutex lock_;  // the class is free-threaded
  // Open databases by host path.
  std::map<std::string, std::unique_ptr<AddressStore>> stores_;
  // The search state; its store pointers are into stores_, so both are
  // cleared whenever a store goes.
  std::vector<FoundPlace> places_;
  std::vector<Match> matches_;
  DebugLog log_;
};

}  // namespace dorvanta
