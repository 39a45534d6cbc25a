// The database object: which files open how, records to and from the
// engine's point-of-interest object, the lists handed to callers, and the
// search by text among the points the map engine found.
#include "outside/dorvanta/Database.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <new>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "typelib/VovLib.h"
#include "outside/dorvanta/AddressStore.h"
#include "outside/dorvanta/FoundPOIIndexes.h"
#include "outside/dorvanta/POISearchInfo.h"
#include "outside/dorvanta/RecordLimits.h"
#include "platform/com/accessors.h"
#include "platform/com/owners.h"
#include "platform/com/variant_array.h"
#include "platform/os/files.h"
#include "platform/os/text.h"

namespace dorvanta {
namespace {

namespace fs = std::filesystem;

// The history, favorites and annotations files.
bool IsPlacesFile(const fs::path& file) {
  return HasExtension(file, ".hdb") || HasExtension(file, ".fdb") || HasExtension(file, ".adb");
}

// True when the folder of a point-of-interest file "<name>.pdb" holds the
// map "<name>.rmf" (any case, as on the phone) the file belongs to.
bool HasMapBeside(const fs::path& file) {
  const std::u16string map = platform::Utf8ToUtf16(file.stem().string() + ".rmf");
  std::error_code error;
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
  return IsBelowDeviceRoot(hostPath) && !fs::is_symlink(hostPath, error);
}

LONG ClampToLong(std::uint64_t value) {
  return static_cast<LONG>(std::min<std::uint64_t>(value, static_cast<std::uint64_t>(std::numeric_limits<LONG>::max())));
}

// A search info holding a record's key, categories and position.
HRESULT MakeSearchInfo(const PoiRecord& record, IDispatch** out) {
  *out = nullptr;
  CPOISearchInfo* info = nullptr;
  HRESULT hr = CPOISearchInfo::CreateObject(&info);
  if (FAILED(hr)) return hr;
  info->put_Key(record.key);
  info->put_Category(record.category);
  info->put_SubCategory(record.subcategory);
  info->put_Latitude(record.latitude);
  info->put_Longitude(record.longitude);
  *out = static_cast<IPOISearchInfo*>(info);
  return S_OK;
}

// The user's own points are category 18: subcategory 1 private, 2 public.
constexpr std::int16_t kUserPoiCategory = 18;
constexpr std::int16_t kUserPoiPrivate = 1;
constexpr std::int16_t kUserPoiPublic = 2;

// ---- records and the engine's point ---------------------------------------------

// A place as a point: its source is the point's author; the texts a places
// file does not keep are empty.
PoiRecord PointOf(const PlaceRecord& place) {
  PoiRecord r;
  r.key = place.key;
  r.name = place.name;
  r.category = place.category;
  r.subcategory = place.subcategory;
  r.latitude = place.latitude;
  r.longitude = place.longitude;
  r.author = place.source;
  r.description = place.description;
  r.mediaFile = place.mediaFile;
  r.media = place.media;
  r.houseNumber = place.houseNumber;
  r.street = place.street;
  r.city = place.city;
  r.state = place.state;
  r.postalCode = place.postalCode;
  r.country = place.country;
  return r;
}

PlaceRecord PlaceOf(const PoiRecord& point) {
  PlaceRecord r;
  r.key = point.key;
  r.name = point.name;
  r.latitude = point.latitude;
  r.longitude = point.longitude;
  r.category = point.category;
  r.subcategory = point.subcategory;
  r.source = point.author;
  r.description = point.description;
  r.mediaFile = point.mediaFile;
  r.media = point.media;
  r.houseNumber = point.houseNumber;
  r.street = point.street;
  r.city = point.city;
  r.state = point.state;
  r.postalCode = point.postalCode;
  r.country = point.country;
  return r;
}

// The record of `key` in an open file: a point-of-interest file `points`,
// else the places file `places`.
DorvantaResult ReadRecord(PoiStore* points, PlaceStore* places, std::uint32_t key, PoiStore::Media media,
                          PoiRecord& out) {
  if (points != nullptr) return points->Get(key, out, media);
  PlaceRecord place;
  const DorvantaResult result = places->Get(key, place);
  if (result == DorvantaResult::kOk) out = PointOf(place);
  if (media == PoiStore::Media::kSkip) out.media.clear();
  return result;
}

// Every record of an open file of either kind, in ascending key order,
// without media bytes; none when the file fails part-way, which is answered
// as a file without records rather than with some of them.
std::vector<PoiRecord> AllRecords(PoiStore* points, PlaceStore* places) {
  std::vector<PoiRecord> records;
  DorvantaResult read = DorvantaResult::kOk;
  if (points != nullptr) {
    read = points->ForEach([&records](const PoiRecord& record) {
      records.push_back(record);
      return true;
    });
  } else {
    read = places->ForEach([&records](const PlaceRecord& place) {
      records.push_back(PointOf(place));
      return true;
    });
  }
  if (read != DorvantaResult::kOk) records.clear();
  return records;
}

// Puts one text of a record into a point-of-interest object's property.
HRESULT PutText(IPOIObject* poi, HRESULT (STDMETHODCALLTYPE IPOIObject::*put)(BSTR), std::u16string_view text) {
  com::Bstr value;
  if (!value.Assign(text)) return E_OUTOFMEMORY;
  return (poi->*put)(value);
}

HRESULT PutText(IPOIObject* poi, HRESULT (STDMETHODCALLTYPE IPOIObject::*put)(BSTR), const std::string& utf8) {
  return PutText(poi, put, std::u16string_view(platform::Utf8ToUtf16(utf8)));
}

// A new point-of-interest object of the engine holding `record`, read from
// the file the caller named `file`.
HRESULT MakePOIObject(const PoiRecord& record, std::u16string_view file, IDispatch** out) {
  *out = nullptr;
  IUnknown* unknown = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_POIObject, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) return hr;
  std::unique_ptr<IUnknown, com::Releaser> unknownOwner(unknown);
  if (FAILED(hr = OleRun(unknown))) return hr;
  IPOIObject* poi = nullptr;
  if (FAILED(hr = unknown->QueryInterface(IID_IPOIObject, reinterpret_cast<void**>(&poi)))) return hr;
  std::unique_ptr<IPOIObject, com::Releaser> owner(poi);

  const bool userPoint = record.category == kUserPoiCategory;
  const auto flag = [](bool value) { return static_cast<VARIANT_BOOL>(value ? VARIANT_TRUE : VARIANT_FALSE); };
  const HRESULT steps[] = {
      poi->SetKey(static_cast<LONG>(record.key)),
      PutText(poi, &IPOIObject::SetName, record.name),
      PutText(poi, &IPOIObject::SetDescription, record.description),
      poi->SetLatitude(record.latitude),
      poi->SetLongitude(record.longitude),
      poi->SetCategoryNumber(record.category),
      poi->SetSubCategoryNumber(record.subcategory),
      PutText(poi, &IPOIObject::SetAuthor, record.author),
      PutText(poi, &IPOIObject::SetDate, record.date),
      PutText(poi, &IPOIObject::SetThirdPartyId, record.thirdPartyId),
      PutText(poi, &IPOIObject::SetTags, record.tags),
      PutText(poi, &IPOIObject::SetHoursOfOperation, record.hoursOfOperation),
      PutText(poi, &IPOIObject::SetAddressNumber, record.houseNumber),
      PutText(poi, &IPOIObject::SetStreet, record.street),
      PutText(poi, &IPOIObject::SetCity, record.city),
      PutText(poi, &IPOIObject::SetState, record.state),
      PutText(poi, &IPOIObject::SetCountry, record.country),
      PutText(poi, &IPOIObject::SetZipCode, record.postalCode),
      PutText(poi, &IPOIObject::SetPhoneNumber, record.phone),
      PutText(poi, &IPOIObject::SetFaxNumber, record.fax),
      PutText(poi, &IPOIObject::SetWebAddress, record.web),
      PutText(poi, &IPOIObject::SetEmail, record.email),
      PutText(poi, &IPOIObject::SetMediaFile, record.mediaFile),
      poi->SetLatitudeOffset(record.latitudeOffset),
      poi->SetLongitudeOffset(record.longitudeOffset),
      PutText(poi, &IPOIObject::SetPDBFile, file),
      poi->SetIsUserPOI(flag(userPoint)),
      poi->SetIsPrivate(flag(userPoint && record.subcategory == kUserPoiPrivate)),
  };
  for (HRESULT step : steps) {
    if (FAILED(step)) return step;
  }
  IDispatch* dispatch = nullptr;
  if (FAILED(hr = poi->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) return hr;
  *out = dispatch;
  return S_OK;
}

// True for UTF-16 whose surrogates come in pairs: text that has a UTF-8
// form.
bool IsWholeUtf16(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

// Reads the engine's point into a record, field by field. A text that no
// record can hold (longer than a record's text, or half a UTF-16 pair)
// clears `storable`; the rest (a NUL, ranges) is CheckPoiRecord's to find.
// The key is the point's, as the 32-bit key its LONG carries.
class PointReader {
 public:
  explicit PointReader(IPOIObject* poi) : poi_(poi) {}

  HRESULT Read(PoiRecord& r, bool& storable) {
    storable = true;
    LONG key = 0;
    HRESULT hr = S_OK;
    const auto text = [&](HRESULT (STDMETHODCALLTYPE IPOIObject::*get)(BSTR*), std::string& out) {
      if (SUCCEEDED(hr)) hr = Text(get, out, storable);
    };
    text(&IPOIObject::GetName, r.name);
    text(&IPOIObject::GetDescription, r.description);
    text(&IPOIObject::GetAuthor, r.author);
    text(&IPOIObject::GetDate, r.date);
    text(&IPOIObject::GetTags, r.tags);
    text(&IPOIObject::GetThirdPartyId, r.thirdPartyId);
    text(&IPOIObject::GetHoursOfOperation, r.hoursOfOperation);
    text(&IPOIObject::GetAddressNumber, r.houseNumber);
    text(&IPOIObject::GetStreet, r.street);
    text(&IPOIObject::GetCity, r.city);
    text(&IPOIObject::GetState, r.state);
    text(&IPOIObject::GetCountry, r.country);
    text(&IPOIObject::GetZipCode, r.postalCode);
    text(&IPOIObject::GetPhoneNumber, r.phone);
    text(&IPOIObject::GetFaxNumber, r.fax);
    text(&IPOIObject::GetWebAddress, r.web);
    text(&IPOIObject::GetEmail, r.email);
    text(&IPOIObject::GetMediaFile, r.mediaFile);
    const HRESULT numbers[] = {
        poi_->GetKey(&key),
        poi_->GetLatitude(&r.latitude),
        poi_->GetLongitude(&r.longitude),
        poi_->GetCategoryNumber(&r.category),
        poi_->GetSubCategoryNumber(&r.subcategory),
        poi_->GetLatitudeOffset(&r.latitudeOffset),
        poi_->GetLongitudeOffset(&r.longitudeOffset),
    };
    for (HRESULT step : numbers) {
      if (SUCCEEDED(hr)) hr = step;
    }
    r.key = static_cast<std::uint32_t>(key);
    return hr;
  }

 private:
  HRESULT Text(HRESULT (STDMETHODCALLTYPE IPOIObject::*get)(BSTR*), std::string& out, bool& storable) {
    BSTR text = nullptr;
    const HRESULT hr = (poi_->*get)(&text);
    com::Bstr owner;
    owner.Reset(text);
    if (FAILED(hr)) return hr;
    const std::u16string_view view = com::BstrView(text);
    // Each UTF-16 unit is at least one byte of UTF-8: a longer text is
    // refused before it is converted.
    if (view.size() > kRecordTextMax || !IsWholeUtf16(view)) {
      storable = false;
      return S_OK;
    }
    out = platform::Utf16ToUtf8(view);
    return S_OK;
  }

  IPOIObject* poi_;
};

// The record of the engine's point passed as `object`: E_INVALIDARG when it
// is no point-of-interest object.
HRESULT ReadPoint(IDispatch* object, PoiRecord& out, bool& storable) {
  if (object == nullptr) return E_INVALIDARG;
  IPOIObject* poi = nullptr;
  if (FAILED(object->QueryInterface(IID_IPOIObject, reinterpret_cast<void**>(&poi))) || poi == nullptr) {
    return E_INVALIDARG;
  }
  std::unique_ptr<IPOIObject, com::Releaser> owner(poi);
  return PointReader(poi).Read(out, storable);
}

// ---- media files -------------------------------------------------------------------

// The name of a file without its folder, by either separator.
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Fills the record's media from the media file text the point carries:
// a readable file below the device root gives its bytes and its name
// without the folder; any other text stays as it is, without bytes. False
// for a file larger than a record keeps.
bool TakeMedia(PoiRecord& record) {
  record.media.clear();
  if (record.mediaFile.empty()) return true;
  std::string hostPath;
  com::Bstr text;
  if (!text.Assign(platform::Utf8ToUtf16(record.mediaFile))) throw std::bad_alloc();
  if (!HostFileOf(text, hostPath) || !IsBelowDeviceRoot(hostPath)) return true;
  std::error_code error;
  if (!fs::is_regular_file(hostPath, error)) return true;
  std::string bytes;
  switch (platform::ReadWholeFile(platform::Utf8ToUtf16(hostPath), kMediaBytesMax, bytes)) {
    case platform::WholeFileRead::kRead:
      record.media = std::move(bytes);
      record.mediaFile = FileNameOf(record.mediaFile);
      return true;
    case platform::WholeFileRead::kTooLarge: return false;
    case platform::WholeFileRead::kMissing:
    case platform::WholeFileRead::kUnreadable: return true;
  }
  return true;
}

// ---- lists ----------------------------------------------------------------------------

// A list of values handed to a caller as VT_ARRAY|VT_VARIANT, lower bound 0,
// owned (with every text it holds) until it is handed over.
class ValueList {
 public:
  ValueList() = default;
  ~ValueList() {
    if (array_ != nullptr) SafeArrayDestroy(array_);
  }
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;

  [[nodiscard]] HRESULT Create(std::size_t count) {
    if (count > static_cast<std::size_t>(std::numeric_limits<LONG>::max())) return E_OUTOFMEMORY;
    array_ = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count));
    return array_ == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  [[nodiscard]] HRESULT PutLong(std::size_t index, LONG value) {
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_I4;
    element.lVal = value;
    return Put(index, element);
  }
  [[nodiscard]] HRESULT PutShort(std::size_t index, SHORT value) {
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_I2;
    element.iVal = value;
    return Put(index, element);
  }
  [[nodiscard]] HRESULT PutDouble(std::size_t index, double value) {
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_R8;
    element.dblVal = value;
    return Put(index, element);
  }
  [[nodiscard]] HRESULT PutText(std::size_t index, const std::string& utf8) {
    const std::u16string text = platform::Utf8ToUtf16(utf8);
    VARIANT element;
    VariantInit(&element);
    element.vt = VT_BSTR;
    element.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (element.bstrVal == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = Put(index, element);  // the array keeps a copy
    VariantClear(&element);
    return hr;
  }
  // `out` is overwritten, not freed: the caller cleared it.
  void MoveTo(VARIANT* out) {
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = array_;
    array_ = nullptr;
  }

 private:
  HRESULT Put(std::size_t index, VARIANT& element) {
    LONG at = static_cast<LONG>(index);
    return SafeArrayPutElement(array_, &at, &element);
  }

  SAFEARRAY* array_ = nullptr;
};

// A list of one value of each record, put by `put(list, i, record)`.
template <class Put>
HRESULT ListOf(const std::vector<PoiRecord>& records, Put&& put, ValueList& list) {
  HRESULT hr = list.Create(records.size());
  for (std::size_t i = 0; SUCCEEDED(hr) && i < records.size(); ++i) hr = put(list, i, records[i]);
  return hr;
}

// The keys of records as the engine's LONGs carry them.
LONG EngineKey(std::uint32_t key) { return static_cast<LONG>(key); }

HRESULT KeyList(const std::vector<PoiRecord>& records, ValueList& list) {
  return ListOf(records, [](ValueList& l, std::size_t i, const PoiRecord& r) { return l.PutLong(i, EngineKey(r.key)); },
                list);
}

// The names, those of records with a media file followed by `marker`.
HRESULT NameList(const std::vector<PoiRecord>& records, const std::string& marker, ValueList& list) {
  return ListOf(
      records,
      [&marker](ValueList& l, std::size_t i, const PoiRecord& r) {
        return l.PutText(i, r.mediaFile.empty() ? r.name : r.name + marker);
      },
      list);
}

HRESULT CategoryList(const std::set<std::int16_t>& values, ValueList& list) {
  HRESULT hr = list.Create(values.size());
  std::size_t i = 0;
  for (auto it = values.begin(); SUCCEEDED(hr) && it != values.end(); ++it) hr = list.PutShort(i++, *it);
  return hr;
}

// Hands the lists made to the caller's VARIANTs, each cleared first.
HRESULT HandOut(std::initializer_list<std::pair<ValueList*, VARIANT*>> lists) {
  for (const auto& [list, out] : lists) {
    if (HRESULT hr = VariantClear(out); FAILED(hr)) return hr;
  }
  for (const auto& [list, out] : lists) list->MoveTo(out);
  return S_OK;
}

// ---- the search by text -------------------------------------------------------------

// What a search reads of the engine's search configuration.
struct PointSearch {
  std::string typed;  // UTF-8
  POIFields field = POI_FIELD_NAME;
  TextIndex::Mode mode = TextIndex::Mode::kWordBeginnings;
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
  out.mode = startsWith != VARIANT_FALSE ? TextIndex::Mode::kStartsWith
             : wholeWord != VARIANT_FALSE ? TextIndex::Mode::kWholeWords
                                          : TextIndex::Mode::kWordBeginnings;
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
TextIndex::Entry FieldOf(const PoiRecord& r, POIFields field) {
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

// ---- opening -----------------------------------------------------------------------------

void CDatabase::OpenOne(const std::string& hostPath) {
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
    if (IsUserPoiFile(hostPath) && IsWritablePlace(hostPath) && fs::exists(hostPath, error)) {
      result = PoiStore::Open(hostPath, PoiStore::Access::kReadWrite, file.poi);
    }
    if (result != DorvantaResult::kOk) result = PoiStore::Open(hostPath, PoiStore::Access::kReadOnly, file.poi);
    if (result == DorvantaResult::kOk) LimitCache(*file.poi);
  } else if (IsBelowDeviceRoot(hostPath)) {
    result = PlaceStore::Open(hostPath, file.places);
  } else {
    log_.Write("Dorvanta: refused " + hostPath + ": outside the device root");
    return;
  }
  if (result != DorvantaResult::kOk) {
    log_.Write("Dorvanta: refused " + hostPath + ": " + DorvantaResultName(result));
    return;
  }
  files_.emplace(hostPath, std::move(file));
}

PoiStore* CDatabase::OpenUserPoi(const std::string& hostPath, bool create) {
  if (auto open = files_.find(hostPath); open != files_.end()) {
    PoiStore* store = open->second.poi.get();
    return store != nullptr && store->writable() ? store : nullptr;
  }
  std::error_code error;
  if (IsPlacesFile(hostPath) || !IsUserPoiFile(hostPath) || !IsWritablePlace(hostPath)) return nullptr;
  if (!create && !fs::exists(hostPath, error)) return nullptr;
  OpenFile file;
  const DorvantaResult result = PoiStore::Open(hostPath, PoiStore::Access::kReadWrite, file.poi);
  if (result != DorvantaResult::kOk || !file.poi->writable()) {
    log_.Write("Dorvanta: cannot write " + hostPath + ": " + DorvantaResultName(result));
    return nullptr;
  }
  LimitCache(*file.poi);
  PoiStore* store = file.poi.get();
  files_.emplace(hostPath, std::move(file));
  return store;
}

void CDatabase::LimitCache(PoiStore& store) {
  if (cachePages_ == 0 && memoryKB_ == 0) return;
  // A bound not set does not bound.
  const int pages = cachePages_ != 0 ? cachePages_ : std::numeric_limits<int>::max();
  const int kibibytes = memoryKB_ != 0 ? memoryKB_ : std::numeric_limits<int>::max();
  std::int64_t kept = 0;
  if (const DorvantaResult result = store.LimitCache(pages, kibibytes, kept); result != DorvantaResult::kOk) {
    log_.Write("Dorvanta: cache of " + store.path() + " not bounded: " + DorvantaResultName(result));
  }
}

CDatabase::OpenFile* CDatabase::Find(BSTR file) {
  std::string hostPath;
  if (!HostFileOf(file, hostPath)) return nullptr;
  auto found = files_.find(hostPath);
  return found == files_.end() ? nullptr : &found->second;
}

PoiStore* CDatabase::FindPoi(BSTR file) {
  OpenFile* open = Find(file);
  return open == nullptr ? nullptr : open->poi.get();
}

HRESULT CDatabase::DbOpen(BSTR inFolderOrFile, LONG* outCount) {
  if (outCount == nullptr) return E_POINTER;
  *outCount = 0;
  return com::Guarded([&] {
    std::lock_guard<std::mutex> hold(lock_);
    if (std::string path; HostFileOf(inFolderOrFile, path)) {
      std::error_code error;
      if (fs::is_directory(path, error)) {
        std::vector<std::string> pdbFiles;
        for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
          std::error_code kindError;
          if (it->is_regular_file(kindError) && HasExtension(it->path(), ".pdb")) {
            pdbFiles.push_back(it->path().string());
          }
        }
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
    const DorvantaResult counted = open->poi ? open->poi->Count(count) : open->places->Count(count);
    if (counted == DorvantaResult::kOk) *outCount = ClampToLong(count);
    return S_OK;
  });
}

HRESULT CDatabase::DbClose() {
  std::lock_guard<std::mutex> hold(lock_);
  files_.clear();
  return S_OK;
}

HRESULT CDatabase::DbPOISetCachePages(SHORT inPages) {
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
      if (PoiStore* store = FindPoi(inFile); store != nullptr) records = AllRecords(store, nullptr);
    }

    // No points, no array: the list is only cleared. A list too long to
    // index with a LONG cannot be made.
    com::VariantArray array;
    if (!records.empty()) {
      HRESULT hr = array.Create(records.size());
      for (size_t i = 0; SUCCEEDED(hr) && i < records.size(); ++i) {
        IDispatch* info = nullptr;
        hr = MakeSearchInfo(records[i], &info);
        if (SUCCEEDED(hr)) {
          hr = array.PutObject(i, info);  // the array takes its own reference
          info->Release();
        }
      }
      if (FAILED(hr)) return hr;
    }

    // The list's old value is the caller's to give up: it is freed before the
    // new one goes in, and stays when it cannot be freed.
    if (HRESULT hr = VariantClear(inOutList); FAILED(hr)) return hr;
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
  if (SysStringLen(inFilter) != 0 || inOutNames == inOutKeys) return E_INVALIDARG;
  return com::Guarded([&] {
    std::vector<PoiRecord> records;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (OpenFile* open = Find(inFile); open != nullptr) records = AllRecords(open->poi.get(), open->places.get());
    }
    ValueList names;
    ValueList keys;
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
    if (!HostFileOf(inPathToNewFile, target) || !IsBelowDeviceRoot(target)) return S_OK;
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
    if (record.media.empty() || (!asked.empty() && asked != record.mediaFile)) return S_OK;
    platform::WholeFileWriteFailure failure;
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
  outKey = 0;
  PlaceStore* places = nullptr;
  PoiStore* points = nullptr;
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
  if (!adding && !record.mediaFile.empty()) {
    PoiRecord stored;
    const DorvantaResult read = ReadRecord(points, places, record.key, PoiStore::Media::kSkip, stored);
    if (read != DorvantaResult::kOk) return false;
    keepMedia = stored.mediaFile == record.mediaFile;
  }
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
    if (HRESULT hr = ReadPoint(inPOI, record, storable); FAILED(hr)) return hr;
    std::string hostPath;
    if (!storable || CheckPoiRecord(record) != DorvantaResult::kOk || inKey < -1 || !HostFileOf(inFile, hostPath)) {
      return S_OK;
    }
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
    PoiStore* store = OpenUserPoi(hostPath, true);
    std::uint32_t key = 0;
    if (store != nullptr && store->NextKey(key) == DorvantaResult::kOk) *outKey = EngineKey(key);
    return S_OK;
  });
}

// ---- the search by text -------------------------------------------------------------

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
    std::unique_ptr<TextIndex> index;
    if (const DorvantaResult opened = TextIndex::Open(index); opened != DorvantaResult::kOk) return E_FAIL;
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
      std::vector<TextIndex::Entry> texts;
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
