// The database object's search by text among the points the map engine
// found (DbPOIFind): the search configuration read, the found entries looked
// at a few at a time, their records read under the object's lock and matched
// outside it, and one page of matches handed back.
#include "outside/dorvanta/Database.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "typelib/VovLib.h"
#include "outside/dorvanta/AddressText.h"
#include "outside/dorvanta/FoundPOIIndexes.h"
#include "outside/dorvanta/PoiTextSearch.h"
#include "outside/dorvanta/RecordObjects.h"
#include "platform/com/accessors.h"
#include "platform/com/owners.h"
#include "platform/os/text.h"

namespace dorvanta {
namespace {

// What a search reads of the engine's search configuration.
struct PointSearch {
  std::string typed;  // UTF-8
  POIFields field = POI_FIELD_NAME;
  PoiTextSearch::Mode mode = PoiTextSearch::Mode::kWordBeginnings;
  bool privateOnly = false;
  bool publicOnly = false;
  std::size_t pageSize = 25;
};

// The page size when the configuration gives none above 0.
constexpr LONG kDefaultPageSize = 25;

HRESULT ReadPointSearch(IPOISearchConfigurationObject* configuration, PointSearch& out) {
  BSTR typed = nullptr;
  HRESULT hr = configuration->GetMainSearchString(&typed);
  com::Bstr owner;
  owner.Reset(typed);
  if (FAILED(hr)) return hr;
  const std::u16string_view view = com::BstrView(typed);
  if (view.size() > kMaxTypedChars) return E_INVALIDARG;
  out.typed = platform::Utf16ToUtf8(view);
  POIFields field = POI_FIELD_NAME;
  VARIANT_BOOL startsWith = VARIANT_FALSE;
  VARIANT_BOOL wholeWord = VARIANT_FALSE;
  VARIANT_BOOL privateOnly = VARIANT_FALSE;
  VARIANT_BOOL publicOnly = VARIANT_FALSE;
  LONG pageSize = 0;
  const HRESULT reads[] = {configuration->GetMainSearchField(&field),
                           configuration->GetStartsWithSearch(&startsWith),
                           configuration->GetWholeWord(&wholeWord),
                           configuration->GetUserPrivateOnly(&privateOnly),
                           configuration->GetUserPublicOnly(&publicOnly),
                           configuration->GetMaxSearchResults(&pageSize)};
  for (HRESULT read : reads) {
    if (FAILED(read)) return read;
  }
  if (field < POI_FIELD_NAME || field > POI_FIELD_MEDIA) return E_INVALIDARG;
  out.field = field;
  out.mode = startsWith != VARIANT_FALSE ? PoiTextSearch::Mode::kStartsWith
             : wholeWord != VARIANT_FALSE ? PoiTextSearch::Mode::kWholeWords
                                          : PoiTextSearch::Mode::kWordBeginnings;
  out.privateOnly = privateOnly != VARIANT_FALSE;
  out.publicOnly = publicOnly != VARIANT_FALSE;
  out.pageSize = static_cast<std::size_t>(pageSize < 1 ? kDefaultPageSize : pageSize);
  return S_OK;
}

// Whether the user point filters let a record through: private only keeps
// the user's private points, public only the public ones, both every user
// point.
bool PassesFilters(const PointSearch& search, const PoiRecord& record) {
  if (!search.privateOnly && !search.publicOnly) return true;
  if (record.category != kUserPoiCategory) return false;
  if (search.privateOnly && search.publicOnly) return true;
  return record.subcategory == (search.privateOnly ? kUserPoiPrivate : kUserPoiPublic);
}

// The texts of the field searched in.
PoiTextSearch::Entry FieldOf(const PoiRecord& r, POIFields field) {
  switch (field) {
    case POI_FIELD_NAME: return {r.name};
    case POI_FIELD_DESCRIPTION: return {r.description};
    case POI_FIELD_AUTHOR: return {r.author};
    case POI_FIELD_TAGS: return {r.tags};
    case POI_FIELD_ADDRESS: return {r.houseNumber, r.street, r.city, r.state, r.country, r.postalCode};
    case POI_FIELD_HOURS: return {r.hoursOfOperation};
    case POI_FIELD_PHONE: return {r.phone};
    case POI_FIELD_FAX: return {r.fax};
    case POI_FIELD_WEB: return {r.web};
    case POI_FIELD_EMAIL: return {r.email};
    case POI_FIELD_MEDIA: return {r.mediaFile};
  }
  return {};
}

// One entry of the found list whose record passed the filters.
struct Candidate {
  LONG index = 0;
  com::Bstr file;
  ULONG key = 0;
};

// How many entries one match looks at together: one index fill and one
// query for each so many records.
constexpr LONG kEntriesPerMatch = 32;

// The lock of the class is not held while the caller's objects are called:
// the found list and the configuration belong to other servers.
template <class Body>
HRESULT Locked(std::mutex& lock, Body&& body) {
  std::lock_guard<std::mutex> hold(lock);
  return body();
}

}  // namespace

HRESULT CDatabase::DbPOIFind(IUnknown* inIndexList, IUnknown* inConfiguration, LONG* inOutPosition,
                             IUnknown** outPageList, VARIANT_BOOL* outFound) {
  if (inOutPosition == nullptr || outPageList == nullptr || outFound == nullptr) return E_POINTER;
  *outPageList = nullptr;
  *outFound = VARIANT_FALSE;
  if (inIndexList == nullptr || inConfiguration == nullptr) return E_POINTER;
  return com::Guarded([&] {
    IFoundPOIIndexes* rawList = nullptr;
    HRESULT hr = inIndexList->QueryInterface(IID_IFoundPOIIndexes, reinterpret_cast<void**>(&rawList));
    if (FAILED(hr) || rawList == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
    std::unique_ptr<IFoundPOIIndexes, com::Releaser> list(rawList);
    IPOISearchConfigurationObject* rawConfiguration = nullptr;
    hr = inConfiguration->QueryInterface(IID_IPOISearchConfigurationObject,
                                         reinterpret_cast<void**>(&rawConfiguration));
    if (FAILED(hr) || rawConfiguration == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
    std::unique_ptr<IPOISearchConfigurationObject, com::Releaser> configuration(rawConfiguration);

    PointSearch search;
    if (FAILED(hr = ReadPointSearch(configuration.get(), search))) return hr;
    LONG count = 0;
    if (FAILED(hr = list->Count(&count))) return hr;
    std::unique_ptr<PoiTextSearch> index;
    if (const DorvantaResult opened = PoiTextSearch::Open(index); opened != DorvantaResult::kOk) return E_FAIL;
    CFoundPOIIndexes* rawPage = nullptr;
    if (FAILED(hr = CFoundPOIIndexes::CreateObject(&rawPage))) return hr;
    std::unique_ptr<CFoundPOIIndexes, com::Releaser> page(rawPage);

    // The entries are looked at in order, a few at a time; the page ends
    // with the entry that fills it, or with the list.
    std::size_t found = 0;
    LONG last = -1;
    for (LONG at = std::max<LONG>(*inOutPosition, 0); at < count && found < search.pageSize;) {
      const LONG end = at + std::min<LONG>(kEntriesPerMatch, count - at);
      std::vector<Candidate> candidates;
      std::vector<PoiTextSearch::Entry> texts;
      for (LONG i = at; i < end; ++i) {
        Candidate candidate;
        candidate.index = i;
        BSTR file = nullptr;
        if (FAILED(hr = list->Get(i, &file, &candidate.key, nullptr))) return hr;
        candidate.file.Reset(file);
        candidates.push_back(std::move(candidate));
      }
      // Entries whose file is not open, or whose record is gone, are no
      // matches.
      hr = Locked(lock_, [&] {
        std::vector<Candidate> kept;
        for (Candidate& candidate : candidates) {
          OpenFile* open = Find(candidate.file);
          PoiRecord record;
          if (open == nullptr ||
              ReadRecord(open->poi.get(), open->places.get(), candidate.key, PoiStore::Media::kSkip, record) !=
                  DorvantaResult::kOk ||
              !PassesFilters(search, record)) {
            continue;
          }
          texts.push_back(FieldOf(record, search.field));
          kept.push_back(std::move(candidate));
        }
        candidates = std::move(kept);
        return S_OK;
      });
      if (FAILED(hr)) return hr;
      std::vector<bool> matches;
      if (index->Match(search.typed, search.mode, texts, matches) != DorvantaResult::kOk) return E_FAIL;
      // The entry that fills the page is the last one looked at; otherwise
      // every entry of the batch was.
      last = end - 1;
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!matches[i]) continue;
        if (FAILED(hr = page->Add(candidates[i].file, candidates[i].key))) return hr;
        if (++found == search.pageSize) {
          last = candidates[i].index;
          break;
        }
      }
      at = end;
    }

    if (found == 0) {
      *inOutPosition = count;
      return S_OK;
    }
    *inOutPosition = last;
    *outPageList = static_cast<IFoundPOIIndexes*>(page.release());
    *outFound = VARIANT_TRUE;
    return S_OK;
  });
}

}  // namespace dorvanta
