// Where am I, and the address steps that need the map engine: the answer to
// "where am I" at a position, the map, city and postal code there, the lists
// of city and postal maps, the street matches of the house-number step, and
// the address object of a found address.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "engine/surroundings/MapResultLists.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/com/variant_array.h"
#include "typelib/CartovelLib.h"

namespace {

// Resource string ids that the summary loads through Utility::LoadResourceString: the left and
// right side of the street, the text used when no street is found, and the "here" prefix.
constexpr UINT kTextLeftSide = 20010;
constexpr UINT kTextRightSide = 20011;
constexpr UINT kTextLocationUnknown = 20734;
constexpr UINT kTextHere = 22002;

using LocationHeld = std::unique_ptr<ILocationObject, com::Releaser>;

// Every text field of an answer goes through here, so a failed allocation throws std::bad_alloc
// out of the Guarded body instead of leaving a field silently empty.
void Store(com::Bstr& field, std::u16string_view text) {
  if (!field.Assign(text)) throw std::bad_alloc();
}

// Asks the map engine for the details at a position; the first entry, or
// null when it gives none.
std::unique_ptr<ILocationDetails, com::Releaser> AskLocationDetails(double latitude, double longitude, INT heading,
                                                                    std::u16string_view request) {
  // Without a map engine object there are no details, and the caller builds its answer from the
  // summary alone.
  if (m_pCartovel == nullptr) return nullptr;
  // GetLocationDetails takes the request as a BSTR pointer, so the view is copied into a BSTR that
  // is freed right after the call whatever the result.
  BSTR text = SysAllocStringLen(request.data(), static_cast<UINT>(request.size()));
  if (text == nullptr) throw std::bad_alloc();
  VARIANT list;
  VariantInit(&list);
  const HRESULT hr = m_pCartovel->GetLocationDetails(latitude, longitude, heading, &text, &list);
  SysFreeString(text);
  vov::LocationsDetailsVector details(1);
  // On a failed call the returned list is cleared here before giving up; the details vector is not
  // read.
  if (hr != S_OK) {
    VariantClear(&list);
    return nullptr;
  }
  if (!vov::GetLocationsDetailsVector(details, &list) || details.empty()) return nullptr;
  // AddRef gives the returned holder its own reference, which its Releaser gives back when the
  // caller drops it.
  details[0]->AddRef();
  return std::unique_ptr<ILocationDetails, com::Releaser>(details[0]);
}

SHORT TruncatedSpeed(double speed) {
  // The negated range test also turns NaN into -1, and a failed reading (-1.0) comes out as -1
  // too; otherwise the value is truncated toward zero, so 55.9 becomes 55.
  if (!(speed > -32768.0 && speed < 32768.0)) return -1;
  return static_cast<SHORT>(speed);
}

// One street record of the address database's last street search: the
// street's name, its map and the feature ids the map engine finds it by, and
// whether the record came from a postal database (flag 1).
struct StreetRecord {
  // Owned copies of the strings the database returns, freed with the record.
  com::Bstr name;
  com::Bstr map;
  // The three fids are passed unchanged to the map engine's GetPostalFromFids, GetAddress and
  // GetCrossStreets.
  LONG fid1 = 0, fid2 = 0, fid3 = 0, flag = 0;
};

// False when the database has no record `index`.
bool ReadStreetRecord(IAddressDatabase* database, LONG index, StreetRecord& record) {
  // Both strings start null and are handed to Reset whatever the call returns, so anything the
  // database allocated is freed even when the record is not found.
  BSTR rawName = nullptr, rawMap = nullptr;
  VARIANT_BOOL found = VARIANT_FALSE;
  const HRESULT hr = database->DbGetStreetRecord(index, &rawName, &rawMap, &record.fid1, &record.fid2, &record.fid3,
                                                 &record.flag, &found);
  record.name.Reset(rawName);
  record.map.Reset(rawMap);
  // Only an exact S_OK together with a true found flag counts; S_FALSE or any failure reads as no
  // record.
  return hr == S_OK && found;
}

}  // namespace

// ---- the current position ---------------------------------------------------------------

LocationHeld GPSCore::CopyCurrentLocation(Mode mode, SHORT* heading) {
  // The heading is set to "none" first, so every early null return leaves the caller with -1.
  if (heading != nullptr) *heading = -1;
  ILocationObject* copy = nullptr;
  if (mode == VirtualMode) {
    // Virtual mode copies the virtual position; a missing virtual object or a failed copy returns
    // null.
    if (m_pVirtual == nullptr || FAILED(m_pVirtual->Location()->GetLocation(&copy))) return nullptr;
    SHORT degrees = -1;
    if (FAILED(m_pVirtual->GetHeadingDegrees(&degrees))) degrees = -1;
    // With an implied heading the degrees are read but not passed on, and the caller keeps -1.
    if (heading != nullptr && !m_bImpliedHeading) *heading = degrees;
  } else {
    if (m_pGPS == nullptr) return nullptr;
    // The lock is held over both the location copy and the fix's heading, so the two are read
    // under the same hold.
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    if (FAILED(m_pGPS->Location()->GetLocation(&copy))) return nullptr;
    if (heading != nullptr) *heading = m_pGPS->Fix().heading;
  }
  return LocationHeld(copy);
}

// ---- where am I -------------------------------------------------------------------------

HRESULT GPSCore::WhereAmIInternal(Mode mode, ILocationObject* location, SHORT heading, std::u16string_view request,
                                  IWhereAmIObject** out) {
  // The output is cleared before anything can fail, so every error return leaves the caller's
  // pointer null.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CWhereAmIObject* made = nullptr;
  HRESULT hr = CWhereAmIObject::CreateObject(&made);
  if (FAILED(hr)) return hr;
  // The holder releases the new answer on any early return or throw; the caller only gets it at
  // the release below.
  std::unique_ptr<CWhereAmIObject, com::Releaser> answer(made);
  // Falls back to the existing Utility; when neither is there, texts stay undecorated, the speed
  // limit is taken in miles, and the summary starts empty.
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  CWhereAmIObject::Fields& fields = answer->Details();

  std::unique_ptr<ILocationDetails, com::Releaser> details;
  // A null location asks for no details, so the answer carries only the summary.
  if (location != nullptr) {
    double latitude = 0.0, longitude = 0.0;
    location->GetLatitude(&latitude);
    location->GetLongitude(&longitude);
    details = AskLocationDetails(latitude, longitude, heading, request);
  }
  const auto decorated = [&](std::u16string_view text) {
    return utility != nullptr ? utility->AddSpellDecorators(text) : std::u16string(text);
  };
  const bool metric = utility != nullptr && utility->SystemSettings().Record().units == Metric;
  if (details != nullptr) {
    ILocationDetails* d = details.get();
    // A failed speed reading stays -1.0, which TruncatedSpeed turns into -1 for the field.
    double mph = -1.0, kmh = -1.0;
    if (FAILED(d->GetRoadSpeedMiles(&mph))) mph = -1.0;
    if (FAILED(d->GetRoadSpeedKilometers(&kmh))) kmh = -1.0;
    // The one speed-limit field tells it in the user's units.
    fields.roadSpeedLimit = TruncatedSpeed(metric ? kmh : mph);
    SHORT lanes = -1;
    // On failure the field keeps the answer object's own default.
    if (SUCCEEDED(d->GetNumberLanes(&lanes))) fields.numberOfLanes = lanes;
    Store(fields.streetNameDetailed, decorated(com::TextOf(d, &ILocationDetails::GetStreetNameLong)));
    Store(fields.streetName, decorated(com::TextOf(d, &ILocationDetails::GetStreetName)));
    Store(fields.roadClassification, decorated(com::TextOf(d, &ILocationDetails::GetRoadClassification)));
    Store(fields.city, decorated(com::TextOf(d, &ILocationDetails::GetCity)));
    Store(fields.borough, decorated(com::TextOf(d, &ILocationDetails::GetBorough)));
    Store(fields.area, decorated(com::TextOf(d, &ILocationDetails::GetArea)));
    Store(fields.county, decorated(com::TextOf(d, &ILocationDetails::GetCounty)));
    Store(fields.stateProvince, decorated(com::TextOf(d, &ILocationDetails::GetState)));
    Store(fields.country, decorated(com::TextOf(d, &ILocationDetails::GetCountry)));
    Store(fields.zipPostalcode, decorated(com::TextOf(d, &ILocationDetails::GetZipcode)));
    Store(fields.map, decorated(com::TextOf(d, &ILocationDetails::GetMapDataSource)));
    // The house number and the address-range texts are stored without spell decorators, unlike the
    // names above.
    Store(fields.houseNumber, com::TextOf(d, &ILocationDetails::GetHouseNumber));
    Store(fields.addressRightFromAlphanumeric, com::TextOf(d, &ILocationDetails::GetAddressRightFromAlphaNum));
    Store(fields.addressRightToAlphanumeric, com::TextOf(d, &ILocationDetails::GetAddressRightToAlphaNum));
    Store(fields.addressLeftFromAlphanumeric, com::TextOf(d, &ILocationDetails::GetAddressLeftFromAlphaNum));
    Store(fields.addressLeftToAlphanumeric, com::TextOf(d, &ILocationDetails::GetAddressLeftToAlphaNum));
    // One variable serves all four readings; each field is written only when its own call
    // succeeds.
    LONG n = -1;
    if (SUCCEEDED(d->GetAddressRightFrom(&n))) fields.addressRightFrom = n;
    if (SUCCEEDED(d->GetAddressRightTo(&n))) fields.addressRightTo = n;
    if (SUCCEEDED(d->GetAddressLeftFrom(&n))) fields.addressLeftFrom = n;
    if (SUCCEEDED(d->GetAddressLeftTo(&n))) fields.addressLeftTo = n;
    double latitude = 0.0, longitude = 0.0;
    // The answer's position moves to the map engine's point only when both degrees are read;
    // otherwise it keeps its default.
    if (SUCCEEDED(d->GetLatitudeDegrees(&latitude)) && SUCCEEDED(d->GetLongitudeDegrees(&longitude))) {
      answer->Location()->SetLatitude(latitude);
      answer->Location()->SetLongitude(longitude);
    }
  }

  // The summary: the street with its house number and where it lies from
  // the user, or "here" before it when the user is there.
  std::u16string summary = utility != nullptr ? utility->LoadResourceString(kTextLocationUnknown) : u"";
  const bool detailedNames = utility != nullptr && utility->SystemSettings().Record().streetNamesDetailed;
  // The user's setting picks the long or the short street name for the summary.
  const std::u16string street(com::BstrView(detailedNames ? fields.streetNameDetailed : fields.streetName));
  if (!street.empty() && utility != nullptr && location != nullptr) {
    SHORT currentHeading = -1;
    // The current position is copied again for the distance and relative heading; for
    // WhereAmIAtLocation it can differ from the position described.
    const LocationHeld current = CopyCurrentLocation(mode, &currentHeading);
    summary.clear();
    bool here = false;
    // "Here" is judged only outside virtual mode, since it compares against the real position.
    if (mode != VirtualMode && current != nullptr) {
      LONG distance = -1, arrival = 0;
      const Units units = utility->SystemSettings().Record().units;
      // Here means a valid distance below the arrival distance in the user's units: a distance of
      // 12 with an arrival distance of 30 gives "here" followed by a comma at the start of the
      // summary.
      here = SUCCEEDED(current->GetDistance(location, &distance)) &&
             SUCCEEDED(utility->SystemSettings().GetArrivalDistance(units, &arrival)) && distance >= 0 &&
             distance < arrival;
      if (here) summary = utility->LoadResourceString(kTextHere) + u", ";
    }
    const std::u16string number(com::BstrView(fields.houseNumber));
    // A house number of "0" is left out, so 12 on Main St gives "12 Main St" and 0 gives just
    // "Main St".
    if (!number.empty() && number != u"0") summary += number + u" ";
    summary += street;
    // Before a fix the current position is unknown: the street and number
    // found stand alone, without "location unknown" after them.
    VARIANT_BOOL currentKnown = VARIANT_FALSE;
    // The relative heading is added only when the user is not already here and the current fix is
    // valid.
    if (!here && current != nullptr && SUCCEEDED(current->IsValid(&currentKnown)) && currentKnown != VARIANT_FALSE) {
      BSTR raw = nullptr;
      // The words are freed through the holder whether or not the call succeeded.
      const HRESULT told = current->GetRelativeHeading(currentHeading, location, &raw);
      com::Bstr words;
      words.Reset(raw);
      if (SUCCEEDED(told)) {
        summary += u", ";
        summary += com::BstrView(words);
      }
    }
    // In virtual mode with side tracking on, a known side of the street ends the summary; an
    // unknown side adds nothing.
    if (mode == VirtualMode && m_pVirtual != nullptr && utility->SystemSettings().Record().virtualSideOfStreetTracking) {
      SideOfStreet side = UnknownSide;
      if (SUCCEEDED(m_pVirtual->GetSideOfStreet(&side)) && (side == LeftSide || side == RightSide)) {
        summary += u", ";
        summary += utility->LoadResourceString(side == LeftSide ? kTextLeftSide : kTextRightSide);
      }
    }
  }
  // The description is stored on every path, even when no details were found.
  Store(fields.description, summary);
  *out = answer.release();
  return S_OK;
}

// Describes the current position in the given mode, using that position's own heading.
HRESULT GPSCore::WhereAmI(Mode inMode, IWhereAmIObject** outWhereAmI) {
  if (outWhereAmI == nullptr) return E_POINTER;
  *outWhereAmI = nullptr;
  // The COM lock is held for the whole call, and the body runs under com::Guarded.
  ComHold com(m_csCom);
  return com::Guarded([&] {
    SHORT heading = -1;
    const LocationHeld location = CopyCurrentLocation(inMode, &heading);
    return WhereAmIInternal(inMode, location.get(), heading, u"ALL", outWhereAmI);
  });
}

// Unlike WhereAmI, a null location is rejected here rather than answered with "location unknown".
HRESULT GPSCore::WhereAmIAtLocation(ILocationObject* inLocation, SHORT inHeading, IWhereAmIObject** outWhereAmI) {
  if (outWhereAmI == nullptr || inLocation == nullptr) return E_POINTER;
  *outWhereAmI = nullptr;
  ComHold com(m_csCom);
  // The summary's relative parts use the core's current mode, not a mode chosen by the caller.
  return com::Guarded([&] { return WhereAmIInternal(m_eMode, inLocation, inHeading, u"ALL", outWhereAmI); });
}

// Fills in only the map, place and postal fields, asking with no heading and a narrower request
// than "ALL".
HRESULT GPSCore::AddressGetCurrentMapCityPostal(Mode inMode, IWhereAmIObject** outWhereAmI) {
  if (outWhereAmI == nullptr) return E_POINTER;
  *outWhereAmI = nullptr;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    CWhereAmIObject* made = nullptr;
    HRESULT hr = CWhereAmIObject::CreateObject(&made);
    if (FAILED(hr)) return hr;
    std::unique_ptr<CWhereAmIObject, com::Releaser> answer(made);
    const LocationHeld location = CopyCurrentLocation(inMode, nullptr);
    if (location != nullptr) {
      double latitude = 0.0, longitude = 0.0;
      location->GetLatitude(&latitude);
      location->GetLongitude(&longitude);
      const std::unique_ptr<ILocationDetails, com::Releaser> details =
          AskLocationDetails(latitude, longitude, -1, u"ADDRESS_CITY_POSTAL_MAP");
      if (details != nullptr) {
        // Raw names: the user program searches the address database with them.
        CWhereAmIObject::Fields& fields = answer->Details();
        ILocationDetails* d = details.get();
        Store(fields.map, com::TextOf(d, &ILocationDetails::GetMapDataSource));
        Store(fields.zipPostalcode, com::TextOf(d, &ILocationDetails::GetZipcode));
        Store(fields.stateProvince, com::TextOf(d, &ILocationDetails::GetState));
        Store(fields.country, com::TextOf(d, &ILocationDetails::GetCountry));
        Store(fields.county, com::TextOf(d, &ILocationDetails::GetCounty));
        Store(fields.area, com::TextOf(d, &ILocationDetails::GetArea));
        Store(fields.borough, com::TextOf(d, &ILocationDetails::GetBorough));
        Store(fields.city, com::TextOf(d, &ILocationDetails::GetCity));
        if (SUCCEEDED(d->GetLatitudeDegrees(&latitude)) && SUCCEEDED(d->GetLongitudeDegrees(&longitude))) {
          answer->Location()->SetLatitude(latitude);
          answer->Location()->SetLongitude(longitude);
        }
      }
    }
    *outWhereAmI = answer.release();
    return S_OK;
  });
}

// ---- addresses --------------------------------------------------------------------------

std::u16string GPSCore::MapNameUnderscoresToSpaces(std::u16string_view name, int direction) {
  // Direction 0 turns underscores into blanks ("New_York" to "New York"); any other value turns
  // blanks into underscores.
  std::u16string converted(name);
  const char16_t from = direction == 0 ? u'_' : u' ';
  const char16_t to = direction == 0 ? u' ' : u'_';
  std::replace(converted.begin(), converted.end(), from, to);
  return converted;
}

// The four lists are cleared together so the street indexes and their record lists never disagree.
void GPSCore::ClearAddressMapLists() {
  m_addressCityMaps.clear();
  m_addressPostalMaps.clear();
  m_addressStreetIndexes.clear();
  m_addressStreetRecords.clear();
}

// City maps are read first, then postal maps, each into its own kept list.
void GPSCore::LoadAddressMapLists() {
  ClearAddressMapLists();
  if (m_pAddressDatabase == nullptr) return;
  for (const bool postal : {false, true}) {
    VARIANT list;
    VariantInit(&list);
    LONG count = 0;
    const HRESULT hr = m_pAddressDatabase->DbGetMapList(postal ? VARIANT_TRUE : VARIANT_FALSE, &list, &count);
    std::vector<std::u16string>& names = postal ? m_addressPostalMaps : m_addressCityMaps;
    // A failed read leaves that list empty rather than partly filled.
    if (FAILED(hr) || !vov::GetMapVectorFromVariant(names, &list)) names.clear();
    VariantClear(&list);
  }
}

// The kept list is read again from the database on each call, then filtered against the maps the
// map engine has.
HRESULT GPSCore::DbAddressGetDatabaseList(bool postal, VARIANT* list, LONG* count) {
  if (list == nullptr || count == nullptr) return E_POINTER;
  *count = 0;
  std::vector<std::u16string>& maps = postal ? m_addressPostalMaps : m_addressCityMaps;
  if (m_pAddressDatabase != nullptr) {
    VARIANT names;
    VariantInit(&names);
    LONG found = 0;
    const HRESULT hr = m_pAddressDatabase->DbGetMapList(postal ? VARIANT_TRUE : VARIANT_FALSE, &names, &found);
    if (FAILED(hr) || !vov::GetMapVectorFromVariant(maps, &names)) maps.clear();
    VariantClear(&names);
  } else {
    maps.clear();
  }
  if (maps.empty()) {
    Log(postal ? u"GPSCore: DbAddressGetDatabaseList:No ZipPostal Database maps found"
               : u"GPSCore: DbAddressGetDatabaseList:No City Database maps found");
  }
  // Only the databases of maps that are loaded are offered.
  std::vector<std::u16string> offered;
  for (const std::u16string& map : maps) {
    // Without a map engine nothing is offered, and the call ends with an empty list and S_OK.
    if (m_pCartovel == nullptr) break;
    VARIANT matching;
    VariantInit(&matching);
    // The engine is searched with the underscore form of the name, while the user is offered the
    // blank form; FindMap treats the two alike, so the offered name finds the kept one again.
    const com::Bstr search = [&] {
      com::Bstr text;
      if (!text.Assign(MapNameUnderscoresToSpaces(map, 1))) throw std::bad_alloc();
      return text;
    }();
    std::vector<std::u16string> matches;
    if (SUCCEEDED(m_pCartovel->FindMatchingMaps(search, &matching)) &&
        vov::GetMapVectorFromVariant(matches, &matching) && !matches.empty()) {
      offered.push_back(MapNameUnderscoresToSpaces(map, 0));
    }
    VariantClear(&matching);
  }
  // The offered list is written even when empty; the count is set only after the list was built.
  const HRESULT hr = vov::TextListToVariant(offered, list);
  if (FAILED(hr)) return hr;
  *count = static_cast<LONG>(offered.size());
  return S_OK;
}

HRESULT GPSCore::AddressFindMapsForCitySearch(BSTR, VARIANT* pInOutListOfMaps, LONG* outCount) {
  if (pInOutListOfMaps == nullptr || outCount == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] { return DbAddressGetDatabaseList(false, pInOutListOfMaps, outCount); });
}

HRESULT GPSCore::AddressFindMapsForPostalSearch(BSTR, VARIANT* pInOutListOfMaps, LONG* outCount) {
  if (pInOutListOfMaps == nullptr || outCount == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] { return DbAddressGetDatabaseList(true, pInOutListOfMaps, outCount); });
}

namespace {

// The kept map name the user's map name stands for: blanks and underscores
// are one, case is not told apart.
const std::u16string* FindMap(const std::vector<std::u16string>& maps, std::u16string_view name) {
  // The fold turns blanks into underscores and ASCII lower case into upper, so "new york" and
  // "NEW_YORK" both fold to "NEW_YORK".
  const auto fold = [](std::u16string text) {
    for (char16_t& c : text) {
      if (c == u' ') c = u'_';
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return text;
  };
  const std::u16string wanted = fold(std::u16string(name));
  for (const std::u16string& map : maps) {
    // The pointer points into the kept list and is valid only until that list is reloaded or
    // cleared.
    if (fold(map) == wanted) return &map;
  }
  return nullptr;
}

}  // namespace

HRESULT GPSCore::AddressFindCity(BSTR inMapName, IAddressSearchConfigurationObject* inConfiguration,
                                 VARIANT* pInOutList, LONG* outCount) {
  // City and postal searches differ only in which kept map list names the database file.
  return AddressFindPlace(m_addressCityMaps, inMapName, inConfiguration, pInOutList, outCount);
}

HRESULT GPSCore::AddressFindPostal(BSTR inMapName, IAddressSearchConfigurationObject* inConfiguration,
                                   VARIANT* pInOutList, LONG* outCount) {
  return AddressFindPlace(m_addressPostalMaps, inMapName, inConfiguration, pInOutList, outCount);
}

HRESULT GPSCore::AddressFindPlace(const std::vector<std::u16string>& maps, BSTR inMapName,
                                  IAddressSearchConfigurationObject* inConfiguration, VARIANT* pInOutList,
                                  LONG* outCount) {
  if (pInOutList == nullptr || outCount == nullptr) return E_POINTER;
  *outCount = 0;
  ComHold com(m_csCom);
  // Nothing found leaves an empty list, not the caller's last one.
  VariantClear(pInOutList);
  return com::Guarded([&]() -> HRESULT {
    const std::u16string_view name = com::BstrView(inMapName);
    // An empty map name, or a name that matches no kept map, ends the search with S_FALSE and the
    // cleared list.
    const std::u16string* map = name.empty() ? nullptr : FindMap(maps, name);
    if (map == nullptr || m_pAddressDatabase == nullptr) return S_FALSE;
    com::Bstr file;
    if (!file.Assign(*map)) return E_OUTOFMEMORY;
    // The database's result, list and count are passed straight back.
    return m_pAddressDatabase->DbFindCity(file, inConfiguration, pInOutList, outCount);
  });
}

HRESULT GPSCore::AddressFindStreet(IAddressSearchConfigurationObject* inConfiguration, VARIANT* pInOutList,
                                   LONG* outCount) {
  if (pInOutList == nullptr || outCount == nullptr || inConfiguration == nullptr) return E_POINTER;
  *outCount = 0;
  ComHold com(m_csCom);
  VariantClear(pInOutList);
  return com::Guarded([&]() -> HRESULT {
    // Matches from an earlier street search are dropped first, so AddressGet cannot pick a record
    // from a stale list.
    m_addressStreetIndexes.clear();
    m_addressStreetRecords.clear();
    if (m_pAddressDatabase == nullptr) return S_FALSE;
    LONG found = 0;
    HRESULT hr = m_pAddressDatabase->DbFindStreet(inConfiguration, pInOutList, &found);
    if (FAILED(hr)) return hr;
    *outCount = found;
    // Zero or several streets return the database's own list and count unchanged.
    if (found != 1) return hr;
    // One street: it becomes the search name, and its house-number step
    // runs at once.
    com::VariantArrayView view;
    std::u16string street;
    // When the one name cannot be read back, the database's list and count stand as they are.
    if (FAILED(view.Open(pInOutList)) || FAILED(view.TextAt(0, street))) return hr;
    com::Bstr name;
    if (!name.Assign(street)) return E_OUTOFMEMORY;
    // Search index 0 makes the one street the chosen entry for the house-number step.
    inConfiguration->SetSearchName(name);
    inConfiguration->SetLastSearchIndex(0);
    return AddressFindStreetInternal(inConfiguration, pInOutList, outCount);
  });
}

HRESULT GPSCore::AddressFindStreetAddress(IAddressSearchConfigurationObject* inConfiguration, VARIANT* pInOutList,
                                          LONG* outCount) {
  if (pInOutList == nullptr || outCount == nullptr || inConfiguration == nullptr) return E_POINTER;
  *outCount = 0;
  ComHold com(m_csCom);
  return com::Guarded([&] { return AddressFindStreetInternal(inConfiguration, pInOutList, outCount); });
}

HRESULT GPSCore::AddressFindStreetInternal(IAddressSearchConfigurationObject* configuration, VARIANT* list,
                                           LONG* count) {
  if (configuration == nullptr || list == nullptr || count == nullptr) return E_POINTER;
  *count = 0;
  // The street match lists are rebuilt from scratch on every run.
  m_addressStreetIndexes.clear();
  m_addressStreetRecords.clear();
  AddressResults type{};
  configuration->GetResultsType(&type);
  std::vector<std::u16string> matches;
  // One street name with one record is listed as well: the single-street
  // search runs this step at once and must not come back empty.
  const bool records = type == AddressResultsMultipleAddressMatches || type == AddressResultsSingleAddress;
  if (records && m_pAddressDatabase != nullptr) {
    BSTR rawNumber = nullptr;
    configuration->GetStreetAddressNumber(&rawNumber);
    com::Bstr numberHeld;
    numberHeld.Reset(rawNumber);
    const std::u16string number(com::BstrView(numberHeld));
    // Records are read from index 0 up to kMaxAddressMatches, stopping at the first one the
    // database does not have.
    for (LONG index = 0; static_cast<std::size_t>(index) < kMaxAddressMatches; ++index) {
      StreetRecord record;
      if (!ReadStreetRecord(m_pAddressDatabase.get(), index, record)) break;
      std::u16string postal;
      // A postal code is looked up only for records that did not come from a postal database, and
      // only when a map engine exists.
      if (record.flag == 0 && m_pCartovel != nullptr) {
        BSTR rawPostal = nullptr;
        m_pCartovel->GetPostalFromFids(record.map, record.fid1, record.fid2, record.fid3, &rawPostal);
        com::Bstr held;
        held.Reset(rawPostal);
        postal.assign(com::BstrView(held));
      }
      // With a house number the wizard sets the chosen entry as the number;
      // the address step cuts it at its first blank, so the number leads.
      std::u16string text = number.empty() ? std::u16string() : number + u" ";
      text += com::BstrView(record.name);
      if (!postal.empty()) text += u": " + postal;
      // A street is written as several records (one per house-number
      // range); the user picks the street, and the address step chooses
      // among its records.
      if (const auto same = std::find(matches.begin(), matches.end(), text); same != matches.end()) {
        m_addressStreetRecords[static_cast<std::size_t>(same - matches.begin())].push_back(index);
        continue;
      }
      matches.push_back(std::move(text));
      m_addressStreetIndexes.push_back(index);
      m_addressStreetRecords.push_back({index});
    }
  }
  // If the list cannot be written, both match lists are cleared, so AddressGet treats the search
  // index as a raw record index.
  const HRESULT hr = vov::TextListToVariant(matches, list);
  if (FAILED(hr)) {
    m_addressStreetIndexes.clear();
    m_addressStreetRecords.clear();
    return hr;
  }
  *count = static_cast<LONG>(matches.size());
  // Exactly one match switches the configuration to a single address.
  if (matches.size() == 1) configuration->SetResultsType(AddressResultsSingleAddress);
  return S_OK;
}

// Builds the address object from the map engine's details; the new object is released on every
// failure before the end.
HRESULT GPSCore::AddressGetInternal(IAddressDetails* details, IAddressObject** out) {
  if (details == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  CAddressObject* made = nullptr;
  HRESULT hr = CAddressObject::CreateObject(&made);
  if (FAILED(hr)) return hr;
  std::unique_ptr<CAddressObject, com::Releaser> address(made);
  double latitude = 0.0, longitude = 0.0;
  details->GetLatitude(&latitude);
  details->GetLongitude(&longitude);
  address->SetLatitude(latitude);
  address->SetLongitude(longitude);
  std::u16string number = com::TextOf(details, &IAddressDetails::GetAddress);
  // "-1" is the map engine's "no house number".
  if (number == u"-1") number.clear();
  const std::u16string street = com::TextOf(details, &IAddressDetails::GetStreetName);
  const std::u16string name = number.empty() ? street : number + u" " + street;
  com::Bstr text;
  if (!text.Assign(name)) return E_OUTOFMEMORY;
  if (FAILED(hr = address->SetName(text))) return hr;
  if (FAILED(hr = address->SetAddress(number))) return hr;
  // The street parts are copied in the table's order, and the first failed copy or setter ends the
  // call with its error.
  if (address->HasStreet()) {
    const struct {
      HRESULT (STDMETHODCALLTYPE IAddressDetails::*get)(BSTR*);
      HRESULT (STDMETHODCALLTYPE CAddressObject::*set)(BSTR);
    } kParts[] = {{&IAddressDetails::GetStreetName, &CAddressObject::SetStreet},
                  {&IAddressDetails::GetCity, &CAddressObject::SetCity},
                  {&IAddressDetails::GetMap, &CAddressObject::SetMap},
                  {&IAddressDetails::GetZipPostalCode, &CAddressObject::SetZipPostalcode}};
    for (const auto& part : kParts) {
      if (!text.Assign(com::TextOf(details, part.get))) return E_OUTOFMEMORY;
      if (FAILED(hr = (address.get()->*part.set)(text))) return hr;
    }
  }
  *out = address.release();
  return S_OK;
}

HRESULT GPSCore::AddressGet(IAddressSearchConfigurationObject* inConfiguration, IAddressObject** outAddress,
                            VARIANT_BOOL* outFound) {
  if (inConfiguration == nullptr || outAddress == nullptr || outFound == nullptr) return E_POINTER;
  *outAddress = nullptr;
  *outFound = VARIANT_FALSE;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    if (m_pAddressDatabase == nullptr || m_pCartovel == nullptr) return S_FALSE;
    LONG index = -1;
    inConfiguration->GetLastSearchIndex(&index);
    // Without kept matches the search index is used directly as a database record index.
    std::vector<LONG> records{index};
    if (!m_addressStreetIndexes.empty()) {
      // With kept matches the index must name one of them; an index outside them gives S_FALSE.
      if (index < 0 || static_cast<std::size_t>(index) >= m_addressStreetIndexes.size()) return S_FALSE;
      const std::size_t match = static_cast<std::size_t>(index);
      // When no record list exists for the match, its first record stands alone.
      records = match < m_addressStreetRecords.size() ? m_addressStreetRecords[match]
                                                      : std::vector<LONG>{m_addressStreetIndexes[match]};
    }
    if (records.empty() || records.front() < 0) return S_FALSE;
    BSTR rawNumber = nullptr;
    inConfiguration->GetStreetAddressNumber(&rawNumber);
    com::Bstr numberHeld;
    numberHeld.Reset(rawNumber);
    std::u16string number(com::BstrView(numberHeld));
    // The number is cut at its first blank, so the chosen entry "12 Main St: 90210" gives "12".
    if (const std::size_t blank = number.find(u' '); blank != std::u16string::npos) number.resize(blank);
    com::Bstr numberText;
    if (!numberText.Assign(number)) return E_OUTOFMEMORY;

    // The map engine places a number only along the pieces that carry the
    // same house-number range as the record's feature, and each way of a
    // street carries its own: the first record of the match whose range
    // holds the number places it, else the first record's answer stands.
    std::unique_ptr<IAddressDetails, com::Releaser> first, chosen;
    for (std::size_t i = 0; i < records.size() && chosen == nullptr; ++i) {
      // Without a house number only the first record is asked.
      if (i > 0 && number.empty()) break;
      StreetRecord record;
      if (!ReadStreetRecord(m_pAddressDatabase.get(), records[i], record)) {
        // A failing first record ends the search with S_FALSE; a failing later record is only
        // skipped.
        if (i == 0) return S_FALSE;
        continue;
      }
      IAddressDetails* details = nullptr;
      VARIANT_BOOL made = VARIANT_FALSE;
      m_pCartovel->GetAddress(record.map, record.fid1, record.fid2, record.fid3, numberText, &details, &made);
      std::unique_ptr<IAddressDetails, com::Releaser> held(details);
      if (!made || details == nullptr) {
        if (i == 0) return S_FALSE;
        continue;
      }
      INT matched = 0;
      // A match of 1 chooses this record and ends the loop; otherwise only the first record's
      // details are kept as the fallback.
      if (SUCCEEDED(details->GetAddressMatched(&matched)) && matched == 1) {
        chosen = std::move(held);
      } else if (i == 0) {
        first = std::move(held);
      }
    }
    IAddressDetails* details = chosen != nullptr ? chosen.get() : first.get();
    if (details == nullptr) return S_FALSE;
    // The found flag is set only after the address object was built.
    const HRESULT built = AddressGetInternal(details, outAddress);
    if (FAILED(built)) return built;
    *outFound = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT GPSCore::AddressGetCrossStreets(IAddressSearchConfigurationObject* inConfiguration,
                                        VARIANT_BOOL inMatchZipPostalOnly, VARIANT* pInOutList, LONG* outCount) {
  if (inConfiguration == nullptr || pInOutList == nullptr || outCount == nullptr) return E_POINTER;
  *outCount = 0;
  ComHold com(m_csCom);
  VariantClear(pInOutList);
  return com::Guarded([&]() -> HRESULT {
    if (m_pAddressDatabase == nullptr || m_pCartovel == nullptr) return S_FALSE;
    VARIANT_BOOL selected = VARIANT_FALSE;
    // Cross streets need a selected street; without one the call returns S_FALSE with the cleared
    // list.
    if (FAILED(m_pAddressDatabase->DbIsStreetSelected(inConfiguration, &selected)) || !selected) return S_FALSE;
    LONG index = -1;
    inConfiguration->GetLastSearchIndex(&index);
    // The match's first record serves for all of them: the map engine finds
    // the cross streets along every piece of the street's name in its city
    // or postal code, not only along the record's house-number range.
    if (!m_addressStreetIndexes.empty() && index >= 0 &&
        static_cast<std::size_t>(index) < m_addressStreetIndexes.size()) {
      index = m_addressStreetIndexes[static_cast<std::size_t>(index)];
    }
    StreetRecord record;
    if (!ReadStreetRecord(m_pAddressDatabase.get(), index, record)) return S_FALSE;
    // The map engine's result, list and count are passed straight back.
    return m_pCartovel->GetCrossStreets(record.map, record.fid1, record.fid2, record.fid3, inMatchZipPostalOnly,
                                        pInOutList, outCount);
  });
}
