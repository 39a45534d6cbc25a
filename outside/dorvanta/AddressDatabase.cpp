// Opening and closing the city and postal databases of a maps folder, and
// the steps of the address search over them.
#include "outside/dorvanta/AddressDatabase.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "typelib/VovLib.h"
#include "platform/com/accessors.h"
#include "platform/com/owners.h"
#include "platform/com/variant_array.h"
#include "platform/os/device.h"
#include "platform/os/text.h"

namespace dorvanta {
namespace {

// The most street records one search keeps: more than any place holds of
// one name, far more than of all names a typed text begins in a town.
constexpr std::size_t kMaxMatches = 20000;

// What a search step reads of the engine's address search configuration.
struct Search {
  std::string typed;  // UTF-8
  bool startsWith = true;
  LONG maxItems = -1;  // above 0 bounds the list
  LONG lastIndex = -1;
};

// The configuration's interface, with a reference the caller releases.
HRESULT ConfigurationOf(IUnknown* unknown, IAddressSearchConfigurationObject** out) {
  *out = nullptr;
  if (unknown == nullptr) return E_POINTER;
  HRESULT hr = unknown->QueryInterface(IID_IAddressSearchConfigurationObject, reinterpret_cast<void**>(out));
  if (SUCCEEDED(hr) && *out == nullptr) hr = E_NOINTERFACE;
  return hr;
}

using ConfigurationHeld = std::unique_ptr<IAddressSearchConfigurationObject, com::Releaser>;

// Reads the search of the configuration `unknown` (kept in `configuration`
// for the caller); E_INVALIDARG for a typed text longer than the bound.
HRESULT ReadSearch(IUnknown* unknown, Search& out, ConfigurationHeld& configuration) {
  IAddressSearchConfigurationObject* raw = nullptr;
  HRESULT hr = ConfigurationOf(unknown, &raw);
  if (FAILED(hr)) return hr;
  configuration.reset(raw);
  BSTR name = nullptr;
  hr = configuration->GetSearchName(&name);
  com::Bstr owner;
  owner.Reset(name);
  if (FAILED(hr)) return hr;
  const std::u16string_view typed = com::BstrView(name);
  if (typed.size() > kMaxTypedChars) return E_INVALIDARG;
  out.typed = platform::Utf16ToUtf8(typed);
  VARIANT_BOOL startsWith = VARIANT_TRUE;
  if (FAILED(hr = configuration->GetStartsWith(&startsWith))) return hr;
  out.startsWith = startsWith != VARIANT_FALSE;
  if (FAILED(hr = configuration->GetMaxItemsToReturn(&out.maxItems))) return hr;
  return configuration->GetLastSearchIndex(&out.lastIndex);
}

// Sorts names by their sort keys, then by their bytes, and drops repeats.
void SortNames(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (std::string& name : names) keyed.emplace_back(AddressSortKey(name), std::move(name));
  std::sort(keyed.begin(), keyed.end());
  keyed.erase(std::unique(keyed.begin(), keyed.end(),
                          [](const auto& a, const auto& b) { return a.second == b.second; }),
              keyed.end());
  names.clear();
  for (auto& [key, name] : keyed) names.push_back(std::move(name));
}

// The list of texts, handed to the caller's VARIANT in place of what it
// held; that is freed only once the list is made.
HRESULT HandOut(const std::vector<std::string>& names, VARIANT* inOutList) {
  com::VariantArray array;
  HRESULT hr = array.Create(names.size());
  for (std::size_t i = 0; SUCCEEDED(hr) && i < names.size(); ++i) {
    hr = array.PutText(i, platform::Utf8ToUtf16(names[i]));
  }
  if (FAILED(hr)) return hr;
  if (FAILED(hr = VariantClear(inOutList))) return hr;
  array.MoveTo(inOutList);
  return S_OK;
}

// A name that is the typed text itself is the one meant: a name taken from
// a list and searched again finds that one, not every name it begins.
void KeepExactName(const std::string& typed, std::vector<std::string>& names) {
  const auto exact =
      std::find_if(names.begin(), names.end(), [&](const std::string& name) { return AddressNamesEqual(typed, name); });
  if (exact != names.end()) names = {*exact};
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// Whether a caller's map name names the database at `path`: its base name,
// its file name, or the file name of its map ("<base>.rmf", as the map
// engine lists maps), in any case.
bool NamesDatabase(std::string_view mapName, const std::string& path) {
  const std::filesystem::path file(path);
  const std::string base = file.stem().string();
  return EqualsIgnoringAsciiCase(mapName, base) || EqualsIgnoringAsciiCase(mapName, file.filename().string()) ||
         EqualsIgnoringAsciiCase(mapName, base + ".rmf");
}

}  // namespace

void CAddressDatabase::ClearSearchLocked() {
  places_.clear();
  matches_.clear();
}

HRESULT CAddressDatabase::DbOpen(BSTR inFolder, LONG* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  return com::Guarded([&] {
    std::lock_guard<std::mutex> hold(lock_);
    ClearSearchLocked();
    std::string folder;
    std::error_code error;
    if (HostFileOf(inFolder, folder) && std::filesystem::is_directory(folder, error)) {
      if (platform::IsBelowDeviceRoot(folder)) {
        std::vector<std::pair<std::string, AddressKind>> files;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
          std::error_code kindError;
          if (!it->is_regular_file(kindError)) continue;
          if (HasExtension(it->path(), ".cdb")) files.emplace_back(it->path().string(), AddressKind::kCity);
          if (HasExtension(it->path(), ".zdb")) files.emplace_back(it->path().string(), AddressKind::kPostal);
        }
        std::sort(files.begin(), files.end());
        for (const auto& [path, kind] : files) {
          if (stores_.count(path) != 0) continue;
          std::unique_ptr<AddressStore> store;
          const DorvantaResult result = AddressStore::Open(path, kind, AddressStore::Access::kReadOnly, store);
          if (result == DorvantaResult::kOk) {
            stores_.emplace(path, std::move(store));
          } else {
            log_.Write("Dorvanta: refused " + path + ": " + DorvantaResultName(result));
          }
        }
      } else {
        log_.Write("Dorvanta: refused " + folder + ": outside the device root");
      }
    }
    *outCount = static_cast<LONG>(stores_.size());
    return S_OK;
  });
}

HRESULT CAddressDatabase::DbClose() {
  std::lock_guard<std::mutex> hold(lock_);
  ClearSearchLocked();
  stores_.clear();
  return S_OK;
}

HRESULT CAddressDatabase::DbSetDebugFolder(BSTR inFolder) { return log_.SetFolder(inFolder); }

HRESULT CAddressDatabase::DbGetMapList(VARIANT_BOOL inPostal, VARIANT* inOutList, LONG* outCount) {
  if (inOutList == nullptr || outCount == nullptr) return E_POINTER;
  *outCount = 0;
  return com::Guarded([&] {
    const AddressKind wanted = inPostal != VARIANT_FALSE ? AddressKind::kPostal : AddressKind::kCity;
    std::vector<std::string> names;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (const auto& [path, store] : stores_) {
        if (store->kind() == wanted) names.push_back(std::filesystem::path(path).stem().string());
      }
    }
    SortNames(names);
    const HRESULT hr = HandOut(names, inOutList);
    if (SUCCEEDED(hr)) *outCount = static_cast<LONG>(names.size());
    return hr;
  });
}

HRESULT CAddressDatabase::DbFindCity(BSTR inMapFile, IUnknown* inConfiguration, VARIANT* inOutList, LONG* outCount) {
  if (inOutList == nullptr || outCount == nullptr) return E_POINTER;
  *outCount = 0;
  return com::Guarded([&] {
    Search search;
    ConfigurationHeld configuration;
    HRESULT hr = ReadSearch(inConfiguration, search, configuration);
    if (FAILED(hr)) return hr;
    const std::string mapName = platform::Utf16ToUtf8(com::BstrView(inMapFile));
    const AddressQuery query = MakeAddressQuery(search.typed, search.startsWith);

    std::lock_guard<std::mutex> hold(lock_);
    // The places of every database of the map, a name found in several of
    // them listed once.
    std::map<std::string, FoundPlace> byName;
    if (!mapName.empty()) {
      for (const auto& [path, store] : stores_) {
        if (!NamesDatabase(mapName, path)) continue;
        std::vector<AddressPlace> found;
        if (const DorvantaResult read = store->FindPlaces(query, found); read != DorvantaResult::kOk) {
          log_.Write("Dorvanta: city search failed in " + path + ": " + DorvantaResultName(read));
          continue;
        }
        for (AddressPlace& place : found) {
          FoundPlace& entry = byName[place.name];
          entry.name = place.name;
          entry.keys.emplace_back(store.get(), place.key);
        }
      }
    }
    std::vector<std::string> names;
    for (const auto& [name, place] : byName) names.push_back(name);
    SortNames(names);
    KeepExactName(search.typed, names);
    if (search.maxItems > 0 && names.size() > static_cast<std::size_t>(search.maxItems)) {
      names.resize(static_cast<std::size_t>(search.maxItems));
    }
    std::vector<FoundPlace> places;
    for (const std::string& name : names) places.push_back(std::move(byName[name]));

    if (FAILED(hr = HandOut(names, inOutList))) return hr;
    places_ = std::move(places);
    matches_.clear();
    *outCount = static_cast<LONG>(names.size());
    return S_OK;
  });
}

HRESULT CAddressDatabase::DbFindStreet(IUnknown* inConfiguration, VARIANT* inOutList, LONG* outCount) {
  if (inOutList == nullptr || outCount == nullptr) return E_POINTER;
  *outCount = 0;
  return com::Guarded([&] {
    Search search;
    ConfigurationHeld configuration;
    HRESULT hr = ReadSearch(inConfiguration, search, configuration);
    if (FAILED(hr)) return hr;
    const AddressQuery query = MakeAddressQuery(search.typed, search.startsWith);

    std::vector<std::string> names;
    std::vector<Match> matches;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The one place the last index selects, else every place found.
      std::size_t first = 0;
      std::size_t end = places_.size();
      if (search.lastIndex >= 0 && static_cast<std::size_t>(search.lastIndex) < places_.size()) {
        first = static_cast<std::size_t>(search.lastIndex);
        end = first + 1;
      }
      for (std::size_t p = first; p < end && matches.size() < kMaxMatches; ++p) {
        for (const auto& [store, key] : places_[p].keys) {
          std::vector<AddressStreet> streets;
          if (const DorvantaResult read = store->FindStreets(query, key, streets); read != DorvantaResult::kOk) {
            log_.Write("Dorvanta: street search failed in " + store->path() + ": " + DorvantaResultName(read));
            continue;
          }
          for (AddressStreet& street : streets) {
            if (matches.size() == kMaxMatches) break;
            matches.push_back(Match{std::move(street), store->kind() == AddressKind::kPostal});
          }
        }
      }
      for (const Match& match : matches) names.push_back(match.street.name);
      SortNames(names);
      KeepExactName(search.typed, names);
      if (search.maxItems > 0 && names.size() > static_cast<std::size_t>(search.maxItems)) {
        names.resize(static_cast<std::size_t>(search.maxItems));
      }
      // The records of the names kept, in the order of the list; those of
      // one name in the order of their places, as found.
      std::vector<Match> kept;
      for (const std::string& name : names) {
        for (Match& match : matches) {
          if (match.street.name == name) kept.push_back(std::move(match));
        }
      }
      matches_ = std::move(kept);
      matches = {};
      // The list goes out under the lock, so that it and the records kept
      // are of the same search.
      if (FAILED(hr = HandOut(names, inOutList))) {
        matches_.clear();
        return hr;
      }
      LONG resultsType = 0;
      if (names.size() > 1) resultsType = 3;
      if (names.size() == 1) resultsType = matches_.size() == 1 ? 4 : 6;
      *outCount = static_cast<LONG>(names.size());
      // The configuration is the engine's value object: it calls nothing back.
      configuration->SetResultsType(static_cast<AddressResults>(resultsType));
    }
    return S_OK;
  });
}

HRESULT CAddressDatabase::DbIsStreetSelected(IUnknown* inConfiguration, VARIANT_BOOL* outSelected) {
  if (outSelected == nullptr) return E_POINTER;
  *outSelected = VARIANT_FALSE;
  return com::Guarded([&] {
    IAddressSearchConfigurationObject* raw = nullptr;
    HRESULT hr = ConfigurationOf(inConfiguration, &raw);
    if (FAILED(hr)) return hr;
    const ConfigurationHeld configuration(raw);
    LONG index = -1;
    if (FAILED(hr = configuration->GetLastSearchIndex(&index))) return hr;
    std::lock_guard<std::mutex> hold(lock_);
    if (index >= 0 && static_cast<std::size_t>(index) < matches_.size()) *outSelected = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CAddressDatabase::DbGetStreetRecord(LONG inIndex, BSTR* outStreetName, BSTR* outMapName, LONG* outFid1,
                                            LONG* outFid2, LONG* outFid3, LONG* outFlag, VARIANT_BOOL* outFound) {
  if (outStreetName == nullptr || outMapName == nullptr || outFid1 == nullptr || outFid2 == nullptr ||
      outFid3 == nullptr || outFlag == nullptr || outFound == nullptr) {
    return E_POINTER;
  }
  *outStreetName = nullptr;
  *outMapName = nullptr;
  *outFid1 = *outFid2 = *outFid3 = *outFlag = 0;
  *outFound = VARIANT_FALSE;
  return com::Guarded([&] {
    std::lock_guard<std::mutex> hold(lock_);
    if (inIndex < 0 || static_cast<std::size_t>(inIndex) >= matches_.size()) return S_FALSE;
    const Match& match = matches_[static_cast<std::size_t>(inIndex)];
    const std::u16string name = platform::Utf8ToUtf16(match.street.name);
    const std::u16string map = platform::Utf8ToUtf16(match.street.map);
    BSTR nameCopy = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    BSTR mapCopy = SysAllocStringLen(map.data(), static_cast<UINT>(map.size()));
    if (nameCopy == nullptr || mapCopy == nullptr) {
      SysFreeString(nameCopy);
      SysFreeString(mapCopy);
      return E_OUTOFMEMORY;
    }
    *outStreetName = nameCopy;
    *outMapName = mapCopy;
    *outFid1 = match.street.fid1;
    *outFid2 = match.street.fid2;
    *outFid3 = match.street.fid3;
    *outFlag = match.postal ? 1 : 0;
    *outFound = VARIANT_TRUE;
    return S_OK;
  });
}

}  // namespace dorvanta
