// The point-of-interest search: the points near a position found by distance
// in the map engine's point files and, for a text or the user's own points,
// filtered by the point-of-interest database; results kept in one list the
// caller reads by index, a search of the same key continued outwards from
// the distance the last one reached. Also the point object built from a
// database record (decorated texts, category objects, side of the street),
// the one-line descriptions of the last results, and the interface's search
// operations.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/POIObjects.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "engine/surroundings/MapResultLists.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "typelib/CartovelLib.h"
#include "typelib/Units.h"

namespace {

// The farthest the map engine searches: 10,000 miles. A search that got
// there has looked everywhere.
constexpr double kMaxSearchDistanceKm = 16093.44;
// The user's own points: private ones are subcategory 1, public ones 2.
constexpr SHORT kUserPOICategory = 18;
constexpr SHORT kUserPOIPrivate = 1;
constexpr SHORT kUserPOIPublic = 2;
// A text this short is a beginning the user typed, not a word.
constexpr std::size_t kStartsWithMaxLength = 2;
// The current street is compared by at most this many characters.
constexpr std::size_t kMaxStreetCompared = 254;

constexpr UINT kTextMapData = 20008;
constexpr UINT kTextLeftSide = 20010;
constexpr UINT kTextRightSide = 20011;

constexpr double kMetresPerKm = 1000.0;
using units::kFeetPerMetre;

using LocationHeld = std::unique_ptr<ILocationObject, com::Releaser>;
using POIHeld = std::unique_ptr<IPOIObject, com::Releaser>;
using ListHeld = std::unique_ptr<IFoundPOIIndexes, com::Releaser>;

// Kilometres in one of the user's large distance units: the kilometre, the
// statute mile, the nautical mile and the British (Admiralty) nautical mile.
double KmPerLargeUnit(Units units) {
  switch (units) {
    case Metric: return 1.0;
    case Nautical: return 1.852;
    case BritishNautical: return 1.853184;
    case Imperial:
    default: return units::kKilometresPerMile;
  }
}

template <class Object, class I>
std::u16string TextOf(Object* object, HRESULT (STDMETHODCALLTYPE I::*getter)(BSTR*)) {
  if (object == nullptr) return {};
  BSTR raw = nullptr;
  const HRESULT hr = (static_cast<I*>(object)->*getter)(&raw);
  com::Bstr text;
  text.Reset(raw);
  if (FAILED(hr)) return {};
  return std::u16string(com::BstrView(text));
}

void SetText(IPOIObject* poi, HRESULT (STDMETHODCALLTYPE IPOIObject::*setter)(BSTR), std::u16string_view text) {
  const com::Bstr value = com::NewBstr(text);
  if ((poi->*setter)(value) == E_OUTOFMEMORY) throw std::bad_alloc();
}

LONG CountOf(IFoundPOIIndexes* list) {
  LONG count = 0;
  if (list == nullptr || FAILED(list->Count(&count)) || count < 0) return 0;
  return count;
}

// Appends every entry of `from` (by its own count) to `to`.
void AppendEntries(IFoundPOIIndexes* from, IFoundPOIIndexes* to) {
  const LONG count = CountOf(from);
  for (LONG i = 0; i < count; ++i) {
    BSTR file = nullptr;
    ULONG key = 0;
    if (SUCCEEDED(from->Get(i, &file, &key, nullptr))) to->Add(file, key);
    SysFreeString(file);
  }
}

// The house number as a number: its leading digits after blanks (at most
// nine, so it cannot overflow); 0 when it starts otherwise.
LONG LeadingNumber(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  LONG n = 0;
  for (std::size_t digits = 0; i < text.size() && digits < 9 && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
    n = n * 10 + (text[i] - u'0');
  }
  return n;
}

// Whether the point's street `s` is the street `c` the user is on. A
// one-letter first word of `s` ("N Main St") is taken as a direction the map
// may spell out ("North Main St"): then both are compared from their first
// blank. They are the same street when they agree past the last blank of
// `s`, that is, in its last word; a one-word name must agree to its end and
// `c` must end there too.
bool IsSameStreet(std::u16string_view s, std::u16string_view c) {
  const std::size_t firstSpace = s.find(u' ');
  std::size_t i = 0;
  std::size_t j = 0;
  if (firstSpace == 1 && s.find(u' ', 2) != std::u16string_view::npos) {
    i = firstSpace;
    const std::size_t cSpace = c.find(u' ');
    j = cSpace == std::u16string_view::npos ? c.size() : cSpace;
  }
  std::size_t k = i;
  while (i < s.size() && j < c.size() && s[i] == c[j]) {
    k = i;
    ++i;
    ++j;
  }
  if (firstSpace == std::u16string_view::npos && j == c.size()) k += 2;
  const std::size_t lastSpace = s.rfind(u' ');
  return k > (lastSpace == std::u16string_view::npos ? s.size() : lastSpace);
}

// The side of the street a house number lies on, from the parity of the
// numbers each side starts with (`rightFrom`, `leftFrom`; 0 or less:
// unknown); `side` when the two sides do not tell.
SideOfStreet SideOfNumber(LONG number, LONG rightFrom, LONG leftFrom, SideOfStreet side) {
  const LONG p = number % 2;
  const LONG r = rightFrom > 0 ? rightFrom % 2 : -1;
  const LONG l = leftFrom > 0 ? leftFrom % 2 : -1;
  if (r != -1 && r != l) return r == p ? RightSide : LeftSide;
  if (l != -1 && r != l) return l == p ? LeftSide : RightSide;
  return side;
}

// The search configuration's starting distance is in the user's large unit
// while the search runs it is in km, as the map engine reads it; the value
// the caller gave is put back on every way out. No start (-1, any negative)
// is left as it is.
class StartingDistanceInKm {
 public:
  StartingDistanceInKm(IPOISearchConfigurationObject* configuration, Units units) : configuration_(configuration) {
    if (FAILED(configuration_->GetDistanceStarting(&given_)) || !(given_ >= 0.0)) return;
    converted_ = SUCCEEDED(configuration_->SetDistanceStarting(given_ * KmPerLargeUnit(units)));
  }
  ~StartingDistanceInKm() { Restore(); }
  StartingDistanceInKm(const StartingDistanceInKm&) = delete;
  StartingDistanceInKm& operator=(const StartingDistanceInKm&) = delete;

  void Restore() {
    if (converted_) configuration_->SetDistanceStarting(given_);
    converted_ = false;
  }

 private:
  IPOISearchConfigurationObject* configuration_;
  double given_ = -1.0;
  bool converted_ = false;
};

// The time a search may take, counted on the platform's clock from the
// search's start: more than `seconds` whole seconds is over.
class SearchClock {
 public:
  explicit SearchClock(LONG seconds) : start_(GetTickCount()), seconds_(seconds) {}
  bool Exceeded() const { return (GetTickCount() - start_) / 1000 > static_cast<DWORD>(seconds_); }

 private:
  DWORD start_;
  LONG seconds_;
};

}  // namespace

// ---- state and log --------------------------------------------------------------------

void GPSCore::ResetPOISearch() {
  if (m_pPOIIndexList != nullptr) m_pPOIIndexList->Clear();
  if (m_pPOIResultList != nullptr) m_pPOIResultList->Clear();
  m_pPOIPageList.reset();
  m_nPOIIndexRejected = 0;
  m_nPOISearchPosition = 0;
  m_nPOIFoundIndex = 0;
  m_dLastPOISearchDistanceKm = 0.0;
}

void GPSCore::LogDebug(std::u16string_view text) const {
  const std::u16string line(text);
  OutputDebugStringW(line.c_str());
  OutputDebugStringW(u"\n");
  Log(text);
}

// ---- the search -----------------------------------------------------------------------

LONG GPSCore::FindDBPOIsInternal(ILocationObject* location, IPOISearchConfigurationObject* configuration) {
  if (m_pPOIDatabase == nullptr || m_pPOIIndexList == nullptr || m_pPOIResultList == nullptr ||
      location == nullptr || configuration == nullptr) {
    return 0;
  }
  LogDebug(u"GPSCore::FindDBPOIsInternal - Enter");
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  const Units units = utility != nullptr ? utility->SystemSettings().Record().units : Imperial;

  const std::u16string text = TextOf(configuration, &IPOISearchConfigurationObject::GetMainSearchString);
  SHORT category = 0, subcategory = 0, seconds = 0;
  POIFields field = POI_FIELD_NAME;
  VARIANT_BOOL newSearch = VARIANT_FALSE, wholeWord = VARIANT_FALSE;
  configuration->GetCategoryNumber(&category);
  configuration->GetSubCategoryNumber(&subcategory);
  configuration->GetMainSearchField(&field);
  configuration->IsNewSearch(&newSearch);
  configuration->GetWholeWord(&wholeWord);
  configuration->GetMaxSearchTime(&seconds);
  bool searchDatabase = !text.empty();
  StartingDistanceInKm start(configuration, units);

  // The user's own points are the database's to tell apart.
  if (category == kUserPOICategory) {
    configuration->SetUserPrivateOnly(subcategory != kUserPOIPublic ? VARIANT_TRUE : VARIANT_FALSE);
    configuration->SetUserPublicOnly(subcategory != kUserPOIPrivate ? VARIANT_TRUE : VARIANT_FALSE);
  }
  VARIANT_BOOL privateOnly = VARIANT_FALSE, publicOnly = VARIANT_FALSE;
  configuration->GetUserPrivateOnly(&privateOnly);
  configuration->GetUserPublicOnly(&publicOnly);
  if (privateOnly != 0 || publicOnly != 0) searchDatabase = true;

  bool newMapSearch = false;
  bool resetResults = false;
  const bool sameKey = text == m_bstrLastPOISearchText && category == m_nLastPOICategory &&
                       subcategory == m_nLastPOISubCategory && field == m_eLastPOISearchField;
  if (!sameKey) {
    newMapSearch = resetResults = true;
    m_dLastPOISearchDistanceKm = 0.0;
  }
  const LONG indexed = CountOf(m_pPOIIndexList.get());
  if (indexed == 0 || indexed - m_nPOIIndexRejected <= m_nPOISearchPosition) newMapSearch = true;
  if (newSearch != 0) {
    newMapSearch = resetResults = true;
    m_dLastPOISearchDistanceKm = 0.0;
  }
  if (resetResults) {
    m_pPOIResultList->Clear();
    m_nPOIFoundIndex = 0;
  }

  // A limit of 0 asks for one map search, given a second; a negative one is
  // taken as 0.
  const bool noExpansion = seconds <= 0;
  const SearchClock clock(noExpansion ? 1 : seconds);
  const LONG countBefore = CountOf(m_pPOIResultList.get());

  // The ways a search ends by a limit: the log line says which.
  const auto endByLimit = [&](std::u16string_view why) -> LONG {
    LogDebug(why);
    start.Restore();
    LogDebug(u"GPSCore::FindDBPOIsInternal - Freeing memory");
    LogDebug(u"GPSCore::FindDBPOIsInternal - Exiting With 0");
    return 0;
  };
  const auto forgetIndexes = [&] {
    m_nPOISearchPosition = 0;
    m_nPOIIndexRejected = 0;
    m_pPOIIndexList->Clear();
  };

  bool firstPass = true;
  bool mapFound = false;
  for (;;) {
    if (newMapSearch) {
      if (firstPass) {
        forgetIndexes();
        ILocationObject* copy = nullptr;
        if (SUCCEEDED(location->GetLocation(&copy)) && copy != nullptr) m_pLastPOISearchLocation.reset(copy);
        m_bstrLastPOISearchText = text;
        m_nLastPOICategory = category;
        m_nLastPOISubCategory = subcategory;
        m_eLastPOISearchField = field;
      }
      if (clock.Exceeded()) {
        forgetIndexes();
        return endByLimit(u" GPSCore::FindDBPOIsInternal - Exit Time limit exceeded (m_pCartovel)");
      }
      LogDebug(u" GPSCore:: calling m_pCartovel->FindPOIs");
      VARIANT_BOOL found = VARIANT_FALSE;
      const double before = m_dLastPOISearchDistanceKm;
      IUnknown* indexes = m_pPOIIndexList.get();
      const HRESULT hr = m_pCartovel != nullptr
                             ? m_pCartovel->FindPOIs(location, configuration, VARIANT_TRUE, &indexes,
                                                     &m_dLastPOISearchDistanceKm, &found)
                             : E_FAIL;
      // The distance comes back from the map engine: one that is no
      // distance leaves the search where it was, and none goes past the
      // farthest.
      if (!(m_dLastPOISearchDistanceKm >= 0.0)) m_dLastPOISearchDistanceKm = before;
      m_dLastPOISearchDistanceKm = std::min(m_dLastPOISearchDistanceKm, kMaxSearchDistanceKm);
      if (found != VARIANT_TRUE) {
        if (noExpansion) return endByLimit(u" GPSCore::FindDBPOIsInternal - Exit No Expanded Search");
        if (m_dLastPOISearchDistanceKm == kMaxSearchDistanceKm) {
          return endByLimit(u" GPSCore::FindDBPOIsInternal - Exit MaxSearch Distance exceeded");
        }
        // Asked again, a map engine that failed, or that got no farther,
        // would answer the same until the time ran out (and forever on a
        // clock that stands still).
        if (FAILED(hr) || !(m_dLastPOISearchDistanceKm > before)) {
          return endByLimit(u" GPSCore::FindDBPOIsInternal - Exit m_pCartovel->FindPOIs got no farther");
        }
        firstPass = false;
        continue;
      }
      mapFound = true;
    }

    if (searchDatabase) {
      if (!wholeWord && !text.empty() && text.size() <= kStartsWithMaxLength) {
        configuration->SetStartsWithSearch(VARIANT_TRUE);
      }
      LogDebug(u"GPSCore:: calling m_pPOIDatabase->DbPOIFind");
      m_pPOIPageList.reset();
      IUnknown* page = nullptr;
      VARIANT_BOOL found = VARIANT_FALSE;
      const HRESULT hr =
          m_pPOIDatabase->DbPOIFind(m_pPOIIndexList.get(), configuration, &m_nPOISearchPosition, &page, &found);
      LogDebug(u"GPSCore:: returned m_pPOIDatabase->DbPOIFind");
      // The page position is the database's answer: kept within the list.
      m_nPOISearchPosition = std::clamp<LONG>(m_nPOISearchPosition, 0, CountOf(m_pPOIIndexList.get()));
      if (page != nullptr) {
        IFoundPOIIndexes* list = nullptr;
        if (SUCCEEDED(page->QueryInterface(IidOf<IFoundPOIIndexes>(), reinterpret_cast<void**>(&list)))) {
          m_pPOIPageList.reset(list);
        }
        page->Release();
      }
      if (SUCCEEDED(hr) && found == VARIANT_TRUE) {
        ++m_nPOISearchPosition;
        AppendEntries(m_pPOIPageList.get(), m_pPOIResultList.get());
        break;
      }
      // A database that refuses the search (a text too long, an operation
      // it lacks) would refuse it again at every distance.
      if (FAILED(hr)) {
        forgetIndexes();
        return endByLimit(u" GPSCore::FindDBPOIsInternal - Exit m_pPOIDatabase->DbPOIFind failed");
      }
      const bool exceeded = clock.Exceeded();
      if (exceeded || noExpansion) {
        if (m_nPOISearchPosition >= CountOf(m_pPOIIndexList.get()) - m_nPOIIndexRejected) forgetIndexes();
        return endByLimit(exceeded ? u" GPSCore::FindDBPOIsInternal - Exit Time limit exceeded (m_pPOIDatabase)"
                                   : u" GPSCore::FindDBPOIsInternal - Exit No Expanded Search");
      }
      newMapSearch = true;
      firstPass = false;
      continue;
    }

    // A search by distance alone: each entry the map engine gave that the
    // database holds a record of.
    if (mapFound) {
      const LONG count = CountOf(m_pPOIIndexList.get());
      for (LONG i = 0; i < count; ++i) {
        BSTR file = nullptr;
        ULONG key = 0;
        VARIANT_BOOL accepted = VARIANT_FALSE;
        if (SUCCEEDED(m_pPOIIndexList->Get(i, &file, &key, nullptr)) &&
            SUCCEEDED(m_pPOIDatabase->DbPOIAcceptFound(file, key, &accepted)) && accepted == VARIANT_TRUE) {
          m_pPOIResultList->Add(file, key);
        } else {
          ++m_nPOIIndexRejected;
        }
        SysFreeString(file);
      }
    }
    m_nPOISearchPosition = CountOf(m_pPOIResultList.get());
    break;
  }

  m_nPOIFoundIndex = countBefore;
  LogDebug(u"GPSCore::FindDBPOIsInternal - Exiting With Found Index");
  start.Restore();
  return CountOf(m_pPOIResultList.get());
}

HRESULT GPSCore::POIsFindByLocation_Internal(ILocationObject* location, IPOISearchConfigurationObject* configuration,
                                             IPOIObject** poi, LONG* count, Mode mode) {
  if (poi == nullptr || count == nullptr) return E_POINTER;
  *poi = nullptr;
  *count = 0;
  LogDebug(u" GPSCore::POIsFindByLocation_Internal - Enter");
  const LONG found = FindDBPOIsInternal(location, configuration);
  if (found == 0) {
    LogDebug(u" GPSCore::POIsFindByLocation_Internal - Exit (empty)");
    const HRESULT hr = CPOIObject::CreateInstance(poi);
    if (FAILED(hr)) *poi = nullptr;
    return hr;
  }
  LogDebug(u" GPSCore::POIsFindByLocation_Internal - Exit (with data)");
  const HRESULT hr = POIGetInternal(m_pPOIResultList.get(), m_nPOIFoundIndex, mode, poi);
  if (SUCCEEDED(hr)) *count = found;
  return hr;
}

HRESULT GPSCore::POIGetInternal(IFoundPOIIndexes* list, LONG index, Mode mode, IPOIObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (list != nullptr && index >= 0 && index < CountOf(list)) {
    BSTR file = nullptr;
    ULONG key = 0;
    if (SUCCEEDED(list->Get(index, &file, &key, nullptr))) {
      com::Bstr held;
      held.Reset(file);
      return CreatePOIObjectFromRecord(com::BstrView(held), static_cast<LONG>(key), index, mode, false, out);
    }
    SysFreeString(file);
  }
  return CreatePOIObjectFromRecord(u"", 0, -1, mode, false, out);
}

// ---- the point object -----------------------------------------------------------------

HRESULT GPSCore::CreatePOIObjectFromRecord(std::u16string_view file, LONG key, LONG foundIndex, Mode mode,
                                           bool fromUserDatabase, IPOIObject** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  IDatabase* database = fromUserDatabase ? m_pUserDatabase.get() : m_pPOIDatabase.get();
  POIHeld poi;
  if (database != nullptr && !file.empty()) {
    const com::Bstr name = com::NewBstr(file);
    IDispatch* record = nullptr;
    VARIANT_BOOL success = VARIANT_FALSE;
    const HRESULT hr = database->DbPOIGetRecord(name, static_cast<ULONG>(key), &record, &success);
    if (record != nullptr) {
      IPOIObject* made = nullptr;
      if (SUCCEEDED(hr) && success == VARIANT_TRUE &&
          SUCCEEDED(record->QueryInterface(IidOf<IPOIObject>(), reinterpret_cast<void**>(&made)))) {
        poi.reset(made);
      }
      record->Release();
    }
  }
  if (poi == nullptr) {
    IPOIObject* empty = nullptr;
    const HRESULT hr = CPOIObject::CreateInstance(&empty);
    if (FAILED(hr)) return hr;
    LogDebug(u"  Empty POI created");
    *out = empty;
    return S_OK;
  }

  poi->SetFoundIndex(foundIndex);
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  if (utility != nullptr && TextOf(poi.get(), &IPOIObject::GetAuthor) == u"TA" &&
      TextOf(poi.get(), &IPOIObject::GetDate).empty()) {
    SetText(poi.get(), &IPOIObject::SetAuthor, utility->LoadResourceString(kTextMapData));
  }
  const bool decorate = utility != nullptr && utility->SystemSettings().Record().includeSpellDecorators;
  if (decorate) {
    const std::pair<HRESULT (STDMETHODCALLTYPE IPOIObject::*)(BSTR*), HRESULT (STDMETHODCALLTYPE IPOIObject::*)(BSTR)>
        kDecorated[] = {
            {&IPOIObject::GetName, &IPOIObject::SetName},
            {&IPOIObject::GetAuthor, &IPOIObject::SetAuthor},
            {&IPOIObject::GetStreet, &IPOIObject::SetStreet},
            {&IPOIObject::GetCity, &IPOIObject::SetCity},
            {&IPOIObject::GetState, &IPOIObject::SetState},
            {&IPOIObject::GetCountry, &IPOIObject::SetCountry},
            {&IPOIObject::GetZipCode, &IPOIObject::SetZipCode},
            {&IPOIObject::GetPhoneNumber, &IPOIObject::SetPhoneNumber},
            {&IPOIObject::GetFaxNumber, &IPOIObject::SetFaxNumber},
            {&IPOIObject::GetHoursOfOperation, &IPOIObject::SetHoursOfOperation},
            {&IPOIObject::GetEmail, &IPOIObject::SetEmail},
            {&IPOIObject::GetWebAddress, &IPOIObject::SetWebAddress},
            {&IPOIObject::GetTags, &IPOIObject::SetTags},
            {&IPOIObject::GetThirdPartyId, &IPOIObject::SetThirdPartyId},
        };
    for (const auto& [get, set] : kDecorated) {
      SetText(poi.get(), set, utility->AddSpellDecorators(TextOf(poi.get(), get)));
    }
  }

  SHORT category = 0, subcategory = 0;
  poi->GetCategoryNumber(&category);
  poi->GetSubCategoryNumber(&subcategory);
  IPOICategoryObject* categoryObject = nullptr;
  if (SUCCEEDED(NewPOICategoryObject(category, false, &categoryObject)) && categoryObject != nullptr) {
    poi->SetCategory(categoryObject);
    categoryObject->Release();
  }
  IPOISubCategoryObject* subCategoryObject = nullptr;
  if (SUCCEEDED(NewPOISubCategoryObject(category, subcategory, &subCategoryObject)) && subCategoryObject != nullptr) {
    poi->SetSubCategory(subCategoryObject);
    subCategoryObject->Release();
  }

  // The side of the street, from the house number's parity against the
  // numbers each side of the user's street starts with, when the point lies
  // on that street.
  const SHORT heading = GetHeadingDegreesForMode(mode);
  const std::u16string number = TextOf(poi.get(), &IPOIObject::GetAddressNumber);
  const std::u16string street = TextOf(poi.get(), &IPOIObject::GetStreet);
  const LONG n = LeadingNumber(number);
  if (heading != -1 && !number.empty() && !street.empty() && n > 0) {
    const LocationHeld here = CopyCurrentLocation(mode, nullptr);
    VARIANT_BOOL valid = 0;
    if (here != nullptr && SUCCEEDED(here->IsValid(&valid)) && valid == 1) {
      IWhereAmIObject* answer = nullptr;
      if (SUCCEEDED(WhereAmIInternal(mode, here.get(), heading, u"ADDRESS,STREET NAME RAW", &answer)) &&
          answer != nullptr) {
        const std::unique_ptr<IWhereAmIObject, com::Releaser> held(answer);
        std::u16string current = TextOf(answer, &IWhereAmIObject::GetStreetName);
        if (current.size() > kMaxStreetCompared) current.resize(kMaxStreetCompared);
        LONG rightFrom = 0, leftFrom = 0;
        if (FAILED(answer->GetAddressRightFrom(&rightFrom))) rightFrom = 0;
        if (FAILED(answer->GetAddressLeftFrom(&leftFrom))) leftFrom = 0;
        if (IsSameStreet(street, current)) {
          SideOfStreet side = UnknownSide;
          poi->GetSideOfStreet(&side);
          poi->SetSideOfStreet(SideOfNumber(n, rightFrom, leftFrom, side));
        }
      }
    }
  }
  if (decorate) SetText(poi.get(), &IPOIObject::SetAddressNumber, utility->AddSpellDecorators(number));
  *out = poi.release();
  return S_OK;
}

// ---- descriptions of the results ------------------------------------------------------

namespace {

// The city the map engine names at a position; empty when it names none.
std::u16string CityAt(ILocationObject* location) {
  if (m_pCartovel == nullptr || location == nullptr) return {};
  double latitude = 0.0, longitude = 0.0;
  location->GetLatitude(&latitude);
  location->GetLongitude(&longitude);
  BSTR text = SysAllocString(u"CITY");
  if (text == nullptr) throw std::bad_alloc();
  VARIANT list;
  VariantInit(&list);
  const HRESULT hr = m_pCartovel->GetLocationDetails(latitude, longitude, -1, &text, &list);
  SysFreeString(text);
  vov::LocationsDetailsVector details(1);
  if (hr != S_OK) {
    VariantClear(&list);
    return {};
  }
  if (!vov::GetLocationsDetailsVector(details, &list) || details.empty()) return {};
  return TextOf(details[0], &ILocationDetails::GetCity);
}

bool SameText(std::u16string_view a, std::u16string_view b) {
  return platform::FoldCase(vov::Utility::RemoveSpellDecorators(a)) ==
         platform::FoldCase(vov::Utility::RemoveSpellDecorators(b));
}

bool Flag(IPOIDescriptionConfigurationObject* configuration,
          HRESULT (STDMETHODCALLTYPE IPOIDescriptionConfigurationObject::*getter)(VARIANT_BOOL*)) {
  VARIANT_BOOL value = VARIANT_FALSE;
  return SUCCEEDED((configuration->*getter)(&value)) && value != 0;
}

}  // namespace

HRESULT GPSCore::POIGetLastSearchDescriptionsInternal(Mode mode, IPOIDescriptionConfigurationObject* configuration,
                                                      VARIANT* list, LONG* count) {
  if (list == nullptr || count == nullptr || configuration == nullptr) return E_POINTER;
  *count = 0;
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  std::vector<std::u16string> texts;
  const LONG entries = CountOf(m_pPOIResultList.get());
  if (utility != nullptr && entries > 0) {
    const bool compassAllowed = utility->SystemSettings().Record().headingMode != LeftRightDegreesCompass;
    const bool includeTags = Flag(configuration, &IPOIDescriptionConfigurationObject::GetIncludeTags);
    const bool dynamic = Flag(configuration, &IPOIDescriptionConfigurationObject::GetDescriptionDynamic);
    const bool includeAddress =
        dynamic || Flag(configuration, &IPOIDescriptionConfigurationObject::GetNonDynamicIncludeAddress);
    const bool includeDistance =
        dynamic || Flag(configuration, &IPOIDescriptionConfigurationObject::GetNonDynamicIncludeDistance);
    const bool includeCategory =
        dynamic || Flag(configuration, &IPOIDescriptionConfigurationObject::GetNonDynamicIncludeCategoryAndSubCategory);
    VARIANT_BOOL headingValid = VARIANT_FALSE;
    if (FAILED(IsHeadingValid(mode, &headingValid))) headingValid = VARIANT_FALSE;
    const bool includeCompass = includeDistance && compassAllowed && headingValid != 0;
    const LocationHeld here = CopyCurrentLocation(mode, nullptr);
    const std::u16string currentCity = dynamic && includeAddress ? CityAt(here.get()) : std::u16string();
    const std::u16string marker = MarkerSuffixText();

    texts.reserve(static_cast<std::size_t>(entries));
    for (LONG i = 0; i < entries; ++i) {
      texts.emplace_back();
      BSTR file = nullptr;
      ULONG key = 0;
      if (FAILED(m_pPOIResultList->Get(i, &file, &key, nullptr))) {
        SysFreeString(file);
        continue;
      }
      com::Bstr fileHeld;
      fileHeld.Reset(file);
      IPOIObject* made = nullptr;
      if (FAILED(CreatePOIObjectFromRecord(com::BstrView(fileHeld), static_cast<LONG>(key), i, mode, false,
                                           &made)) ||
          made == nullptr) {
        continue;
      }
      const POIHeld poi(made);
      VARIANT_BOOL valid = 0;
      if (FAILED(poi->IsValid(&valid)) || valid != 1) continue;

      const std::u16string name = TextOf(poi.get(), &IPOIObject::GetName);
      SHORT category = 0, subcategory = 0;
      poi->GetCategoryNumber(&category);
      poi->GetSubCategoryNumber(&subcategory);
      std::u16string tags = includeTags ? TextOf(poi.get(), &IPOIObject::GetTags) : u"";
      std::u16string categoryName = includeCategory ? POICategoryName(category, false) : u"";
      // Subcategory 0 is none of the category's named ones: it has no name
      // of its own to tell.
      std::u16string subCategoryName =
          includeCategory && subcategory != 0 ? POISubCategoryName(category, subcategory) : u"";
      std::u16string street = includeAddress ? TextOf(poi.get(), &IPOIObject::GetStreet) : u"";
      std::u16string city = includeAddress ? TextOf(poi.get(), &IPOIObject::GetCity) : u"";
      if (dynamic) {
        // What the user searched for, or what the name says already, is not
        // told again.
        if (m_nLastPOISubCategory == subcategory || MatchNameInsensitive(subCategoryName, name)) {
          subCategoryName.clear();
        }
        if (m_nLastPOICategory == category || MatchNameInsensitive(categoryName, name)) categoryName.clear();
        if (!subCategoryName.empty() && SameText(subCategoryName, categoryName)) subCategoryName.clear();
        if (!city.empty() && !currentCity.empty() && SameText(city, currentCity)) city.clear();
      }
      std::u16string distance, compass;
      ILocationObject* at = nullptr;
      if (includeDistance && SUCCEEDED(poi->GetLocation(&at)) && at != nullptr) {
        const LocationHeld place(at);
        BSTR words = nullptr;
        if (SUCCEEDED(GetDistanceAndHeading(mode, place.get(), &words))) {
          distance.assign(com::BstrView(words));
        }
        SysFreeString(words);
        if (includeCompass && !IsNearCurrentLocation(mode, place.get())) compass = CompassWordToLocation(mode, place.get());
      }
      SideOfStreet side = UnknownSide;
      poi->GetSideOfStreet(&side);
      const std::u16string sideText = side == LeftSide    ? utility->LoadResourceString(kTextLeftSide)
                                      : side == RightSide ? utility->LoadResourceString(kTextRightSide)
                                                          : u"";
      std::u16string& text = texts.back();
      text = name;
      const std::u16string* const parts[] = {&tags,     &categoryName, &subCategoryName, &street,
                                             &city,     &distance,     &compass,         &sideText};
      // A point without a name starts with its first part, not a separator.
      for (const std::u16string* part : parts) {
        if (part->empty()) continue;
        if (!text.empty()) text += u", ";
        text += *part;
      }
      VARIANT_BOOL media = VARIANT_FALSE;
      if (SUCCEEDED(poi->HasMediaFile(&media)) && media != 0) text += marker;
    }
  }
  const HRESULT hr = vov::TextListToVariant(texts, list);
  if (FAILED(hr)) return hr;
  *count = static_cast<LONG>(texts.size());
  return S_OK;
}

// ---- the interface --------------------------------------------------------------------

HRESULT GPSCore::POIsFindNearestByLocation(ILocationObject* inLocationToUse, IPOIObject** outNearestPOI,
                                           LONG* outNumberOfPOIsFound) {
  if (outNearestPOI == nullptr || outNumberOfPOIsFound == nullptr) return E_POINTER;
  *outNearestPOI = nullptr;
  *outNumberOfPOIsFound = 0;
  if (inLocationToUse == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    LogDebug(u" GPSCore::POIsFindNearestByLocation - Enter");
    IPOISearchConfigurationObject* made = nullptr;
    HRESULT hr = CPOISearchConfigurationObject::CreateInstance(&made);
    if (FAILED(hr)) return hr;
    const std::unique_ptr<IPOISearchConfigurationObject, com::Releaser> configuration(made);
    configuration->SetMaxSearchResults(5);
    configuration->SetMaxSearchTime(0);
    const LONG found = FindDBPOIsInternal(inLocationToUse, configuration.get());
    LogDebug(u" GPSCore::POIsFindNearestByLocation - returned from FindDBPOIsInternal");
    IPOIObject* poi = nullptr;
    if (found > 0) {
      LogDebug(u" GPSCore::POIsFindNearestByLocation - exiting with data calling POIGet");
      hr = POIGetInternal(m_pPOIResultList.get(), m_nPOIFoundIndex, m_eMode, &poi);
    } else {
      LogDebug(u" GPSCore::POIsFindNearestByLocation - exiting with empty");
      hr = CPOIObject::CreateInstance(&poi);
    }
    if (FAILED(hr)) return hr;
    *outNearestPOI = poi;
    *outNumberOfPOIsFound = found;
    return S_OK;
  });
}

HRESULT GPSCore::POIsFindNearest(Mode inMode, IPOIObject** outNearestPOI, LONG* outNumberPOIsFound) {
  if (outNearestPOI == nullptr || outNumberPOIsFound == nullptr) return E_POINTER;
  *outNearestPOI = nullptr;
  *outNumberPOIsFound = 0;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    const LocationHeld location = CopyCurrentLocation(inMode, nullptr);
    if (location == nullptr) return CPOIObject::CreateInstance(outNearestPOI);
    return POIsFindNearestByLocation(location.get(), outNearestPOI, outNumberPOIsFound);
  });
}

HRESULT GPSCore::POIsFindByLocation(ILocationObject* inLocationToUse,
                                    IPOISearchConfigurationObject* inPOISearchConfiguration,
                                    IPOIObject** outNearestPOI, LONG* outNumberOfPOIsFound) {
  if (outNearestPOI == nullptr || outNumberOfPOIsFound == nullptr) return E_POINTER;
  *outNearestPOI = nullptr;
  *outNumberOfPOIsFound = 0;
  if (inLocationToUse == nullptr || inPOISearchConfiguration == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    return POIsFindByLocation_Internal(inLocationToUse, inPOISearchConfiguration, outNearestPOI,
                                       outNumberOfPOIsFound, m_eMode);
  });
}

HRESULT GPSCore::POIsFind(Mode inMode, IPOISearchConfigurationObject* inPOISearchConfiguration,
                          IPOIObject** outNearestPOI, LONG* outNumberOfPOIsFound) {
  if (outNearestPOI == nullptr || outNumberOfPOIsFound == nullptr) return E_POINTER;
  *outNearestPOI = nullptr;
  *outNumberOfPOIsFound = 0;
  if (inPOISearchConfiguration == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    const LocationHeld location = CopyCurrentLocation(inMode, nullptr);
    if (location == nullptr) return CPOIObject::CreateInstance(outNearestPOI);
    return POIsFindByLocation_Internal(location.get(), inPOISearchConfiguration, outNearestPOI,
                                       outNumberOfPOIsFound, inMode);
  });
}

HRESULT GPSCore::POIGet(LONG inPoiIndex, IPOIObject** outPoi) {
  if (outPoi == nullptr) return E_POINTER;
  *outPoi = nullptr;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    // The list is held for the call: a callback could stop the engine.
    IFoundPOIIndexes* results = m_pPOIResultList.get();
    if (results != nullptr) results->AddRef();
    const ListHeld held(results);
    return POIGetInternal(results, inPoiIndex, m_eMode, outPoi);
  });
}

HRESULT GPSCore::POIGetLastSearchDistanceDescription(BSTR* outSearchedDistance) {
  if (outSearchedDistance == nullptr) return E_POINTER;
  *outSearchedDistance = nullptr;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
    if (utility == nullptr) return com::TextOut(outSearchedDistance, std::u16string_view(u""));
    double distance = m_dLastPOISearchDistanceKm * kMetresPerKm;
    if (utility->SystemSettings().Record().units != Metric) distance *= kFeetPerMetre;
    // The farthest search is 52.8 million feet, well within a LONG.
    const LONG told = static_cast<LONG>(std::clamp(distance, 0.0, 2.0e9));
    return com::TextOut(outSearchedDistance, utility->DistanceDescription(told, false));
  });
}

HRESULT GPSCore::POIGetLastSearchExceededMaxDistance(VARIANT_BOOL* outMaxLimitReached) {
  if (outMaxLimitReached == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outMaxLimitReached = m_dLastPOISearchDistanceKm == kMaxSearchDistanceKm ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT GPSCore::POIGetLastSearchDescriptions(Mode inMode, IPOIDescriptionConfigurationObject* inConfig,
                                              VARIANT* pInOutListOfPOIDescriptionStrings,
                                              LONG* outNumberDescriptions) {
  if (pInOutListOfPOIDescriptionStrings == nullptr || outNumberDescriptions == nullptr) return E_POINTER;
  *outNumberDescriptions = 0;
  if (inConfig == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    return POIGetLastSearchDescriptionsInternal(inMode, inConfig, pInOutListOfPOIDescriptionStrings,
                                                outNumberDescriptions);
  });
}
