// The database object's records to and from the engine's objects: places
// and points turned into each other, the records of an open file read, and
// the engine's point-of-interest objects and the search infos filled from a
// record or read into one.
#include "outside/dorvanta/RecordObjects.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "typelib/VovLib.h"
#include "outside/dorvanta/POISearchInfo.h"
#include "outside/dorvanta/RecordLimits.h"
#include "platform/com/accessors.h"
#include "platform/com/owners.h"
#include "platform/os/text.h"

namespace dorvanta {
namespace {

// Puts one text of a record into a point-of-interest object's property.
HRESULT PutText(IPOIObject* poi, HRESULT (STDMETHODCALLTYPE IPOIObject::*put)(BSTR), std::u16string_view text) {
  // The converted copy is owned by value; a false Assign means it could not be made, and that is
  // passed on as E_OUTOFMEMORY without calling the setter.
  com::Bstr value;
  if (!value.Assign(text)) return E_OUTOFMEMORY;
  return (poi->*put)(value);
}

// The temporary UTF-16 string lives until the end of this full expression, so the view handed to
// the other overload stays valid through the setter call.
HRESULT PutText(IPOIObject* poi, HRESULT (STDMETHODCALLTYPE IPOIObject::*put)(BSTR), const std::string& utf8) {
  return PutText(poi, put, std::u16string_view(platform::Utf8ToUtf16(utf8)));
}

// True for UTF-16 whose surrogates come in pairs: text that has a UTF-8
// form.
bool IsWholeUtf16(std::u16string_view text) {
  // A low surrogate met on its own fails at once, and a high one must be followed by a low one,
  // which is then skipped with it. For example, D83D DE00 passes, while DE00 alone or a trailing
  // D83D fails.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (platform::IsLowSurrogate(unit)) return false;
    if (platform::IsHighSurrogate(unit)) {
      if (i + 1 >= text.size() || !platform::IsLowSurrogate(text[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

// Reads the engine's point into a record, field by field, as ReadPoint
// describes. The key is the point's, as the 32-bit key its LONG carries.
class PointReader {
 public:
  explicit PointReader(IPOIObject* poi) : poi_(poi) {}

  // hr keeps the first failure, and once it is set the remaining text getters are not called.
  // storable starts true and only Text clears it, so a false storable can come with S_OK.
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
    // Every numeric getter runs while the array is built, whatever hr is. The loop then keeps the
    // first failure, and text failures come first because hr already holds them.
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
    // This undoes EngineKey: a LONG of -1 becomes 4294967295. The key is written even when a
    // getter failed.
    r.key = static_cast<std::uint32_t>(key);
    return hr;
  }

 private:
  HRESULT Text(HRESULT (STDMETHODCALLTYPE IPOIObject::*get)(BSTR*), std::string& out, bool& storable) {
    BSTR text = nullptr;
    const HRESULT hr = (poi_->*get)(&text);
    // The BSTR is handed to owner before hr is checked, so a string returned along with a failure
    // is released too.
    com::Bstr owner;
    owner.Reset(text);
    if (FAILED(hr)) return hr;
    const std::u16string_view view = com::BstrView(text);
    // Each UTF-16 unit is at least one byte of UTF-8: a longer text is
    // refused before it is converted.
    if (view.size() > kRecordTextMax || !IsWholeUtf16(view)) {
      // The text is refused but S_OK comes back, so reading goes on and out keeps what it held.
      // For example, 5000 UTF-16 units exceed kRecordTextMax (4096) without any conversion.
      storable = false;
      return S_OK;
    }
    out = platform::Utf16ToUtf8(view);
    return S_OK;
  }

  IPOIObject* poi_;
};

}  // namespace

// Each field is copied by name, except that the place's source becomes the point's author. PlaceOf
// below undoes this field for field.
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
  r.tags = place.tags;
  r.date = place.date;
  r.thirdPartyId = place.thirdPartyId;
  r.hoursOfOperation = place.hoursOfOperation;
  r.phone = place.phone;
  r.fax = place.fax;
  r.web = place.web;
  r.email = place.email;
  r.latitudeOffset = place.latitudeOffset;
  r.longitudeOffset = place.longitudeOffset;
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
  r.tags = point.tags;
  r.date = point.date;
  r.thirdPartyId = point.thirdPartyId;
  r.hoursOfOperation = point.hoursOfOperation;
  r.phone = point.phone;
  r.fax = point.fax;
  r.web = point.web;
  r.email = point.email;
  r.latitudeOffset = point.latitudeOffset;
  r.longitudeOffset = point.longitudeOffset;
  return r;
}

DorvantaResult ReadRecord(PoiStore* points, PlaceStore* places, std::uint32_t key, PoiStore::Media media,
                          PoiRecord& out) {
  // A points file applies the media choice itself. Otherwise places is used, so it must not be
  // null when points is null.
  if (points != nullptr) return points->Get(key, out, media);
  PlaceRecord place;
  const DorvantaResult result = places->Get(key, place);
  // out is replaced only on kOk. The places store has no media choice, so kSkip is applied
  // afterwards by clearing the bytes, which also happens when Get failed.
  if (result == DorvantaResult::kOk) out = PointOf(place);
  if (media == PoiStore::Media::kSkip) out.media.clear();
  return result;
}

std::vector<PoiRecord> AllRecords(PoiStore* points, PlaceStore* places) {
  std::vector<PoiRecord> records;
  DorvantaResult read = DorvantaResult::kOk;
  if (points != nullptr) {
    // Returning true asks the store to continue with the next record.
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
  // A failure part-way drops the records gathered so far, as the header promises.
  if (read != DorvantaResult::kOk) records.clear();
  return records;
}

HRESULT MakePOIObject(const PoiRecord& record, std::u16string_view file, IDispatch** out) {
  *out = nullptr;
  IUnknown* unknown = nullptr;
  // The object is made through IUnknown and put into its running state with OleRun before
  // IPOIObject is asked for. Each owner releases its reference on every return path.
  HRESULT hr = CoCreateInstance(CLSID_POIObject, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) return hr;
  std::unique_ptr<IUnknown, com::Releaser> unknownOwner(unknown);
  if (FAILED(hr = OleRun(unknown))) return hr;
  IPOIObject* poi = nullptr;
  if (FAILED(hr = unknown->QueryInterface(IID_IPOIObject, reinterpret_cast<void**>(&poi)))) return hr;
  std::unique_ptr<IPOIObject, com::Releaser> owner(poi);

  // A point counts as the user's only in category 18, and as private only when its subcategory is
  // also 1. Category 18 with subcategory 2 is user but public, and category 5 with subcategory 1
  // is neither.
  const bool userPoint = record.category == kUserPoiCategory;
  const auto flag = [](bool value) { return static_cast<VARIANT_BOOL>(value ? VARIANT_TRUE : VARIANT_FALSE); };
  // All setters run while the array is built. The first failure is returned and *out stays null.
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
  // QueryInterface adds the reference handed to the caller, and owner still releases the
  // IPOIObject one on return.
  if (FAILED(hr = poi->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)))) return hr;
  *out = dispatch;
  return S_OK;
}

HRESULT ReadPoint(IDispatch* object, PoiRecord& out, bool& storable) {
  if (object == nullptr) return E_INVALIDARG;
  IPOIObject* poi = nullptr;
  // A success that yields no pointer is treated as no point-of-interest object.
  if (FAILED(object->QueryInterface(IID_IPOIObject, reinterpret_cast<void**>(&poi))) || poi == nullptr) {
    return E_INVALIDARG;
  }
  std::unique_ptr<IPOIObject, com::Releaser> owner(poi);
  // On failure, out may already hold some of the fields read before it.
  return PointReader(poi).Read(out, storable);
}

HRESULT MakeSearchInfo(const PoiRecord& record, IDispatch** out) {
  *out = nullptr;
  CPOISearchInfo* info = nullptr;
  HRESULT hr = CPOISearchInfo::CreateObject(&info);
  if (FAILED(hr)) return hr;
  // Only the key, categories and position go into the info. The put_ results are not checked.
  info->put_Key(record.key);
  info->put_Category(record.category);
  info->put_SubCategory(record.subcategory);
  info->put_Latitude(record.latitude);
  info->put_Longitude(record.longitude);
  *out = static_cast<IPOISearchInfo*>(info);
  return S_OK;
}

}  // namespace dorvanta
