// The user's places: the history of destinations (the newest 25), the
// favorites and the annotations, each a file of the user database beside the
// maps; their spoken lists, newest first (annotations nearest first), and
// the near lists that tell when an annotation is close by.
#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/GPSObject.h"
#include "engine/core/LocationObject.h"
#include "engine/core/POIObjects.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/SettingsFiles.h"
#include "engine/core/SettingsObjects.h"
#include "engine/core/Utility.h"
#include "engine/surroundings/MapResultLists.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/os/device.h"
#include "platform/os/files.h"

namespace {

constexpr UINT kTextLeftSide = 20010;
constexpr UINT kTextRightSide = 20011;
constexpr UINT kTextAnnotation = 20013;
constexpr UINT kTextSavedAddress = 28000;

constexpr SHORT kUserCategory = 18;
// The source text of a stored place when the settings name no author.
constexpr char16_t kDefaultSource[] = u"CV SDK";
// Places are counted and indexed with 16-bit numbers.
constexpr std::size_t kMaxListedPlaces = 0x7FFF;
constexpr LONG kUnmeasured = 9999;

using POIHeld = std::unique_ptr<IPOIObject, com::Releaser>;
using LocationHeld = std::unique_ptr<ILocationObject, com::Releaser>;

// Calls the setter through the member pointer with a BSTR made from the text for this one call,
// and passes back the setter's result.
template <class Object, class Setter>
HRESULT WriteText(Object* object, Setter setter, std::u16string_view text) {
  const com::Bstr value = com::NewBstr(text);
  return (object->*setter)(value);
}

// Writes out only when the creation succeeds; on failure out is left as the caller set it.
HRESULT NewEmptyPOI(IPOIObject** out) {
  CPOIObject* made = nullptr;
  const HRESULT hr = CPOIObject::CreateObject(&made);
  if (SUCCEEDED(hr)) *out = made;
  return hr;
}

HRESULT NewEmptyLocation(ILocationObject** out) {
  CLocationObject* made = nullptr;
  const HRESULT hr = CLocationObject::CreateObject(&made);
  if (SUCCEEDED(hr)) *out = made;
  return hr;
}

// The file name of a media path: what follows its last separator. Empty for
// a name that could climb out of the folder it is put in.
std::u16string MediaFileName(std::u16string_view path) {
  // Both backslash and forward slash count as separators. For example, "media\\clip.wav" gives
  // "clip.wav", while "media\\.." or a path ending in a separator gives an empty name.
  const std::size_t slash = path.find_last_of(u"\\/");
  const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == u"." || name == u"..") return {};
  return std::u16string(name);
}

// Whether a media path names a file of its own (a fresh recording) rather
// than the media stored with a record.
bool IsReadableFile(std::u16string_view path) {
  // Only device paths are checked on disk. Any filesystem error is absorbed by the error code and
  // counts as not a file.
  if (!vov::IsDevicePath(path)) return false;
  std::error_code error;
  return std::filesystem::is_regular_file(platform::HostPath(path), error);
}

// The result of one add with the retry the user database needs.
enum class PlaceAdd { kAdded, kFailed, kRetryFailed };

// Adds the record; when the add fails but reports the index it took, that
// record is removed and the add made once more. A failure without an index
// (-1) removes nothing.
PlaceAdd AddWithRetry(IDatabase* database, BSTR file, IPOIObject* record) {
  // The index starts at -1 so that a failed add which reports no index is recognised as one.
  LONG index = -1;
  VARIANT_BOOL added = VARIANT_FALSE;
  if (SUCCEEDED(database->DbAddRecord(file, record, -1, &index, &added)) && added != VARIANT_FALSE) {
    return PlaceAdd::kAdded;
  }
  if (index == -1) return PlaceAdd::kFailed;
  VARIANT_BOOL removed = VARIANT_FALSE;
  // The outcome of the removal is not checked; the second add decides the result either way.
  database->DbRemoveRecord(file, index, &removed);
  // The outputs are reset so that only the second add's report is read.
  index = -1;
  added = VARIANT_FALSE;
  if (SUCCEEDED(database->DbAddRecord(file, record, -1, &index, &added)) && added != VARIANT_FALSE) {
    return PlaceAdd::kAdded;
  }
  return PlaceAdd::kRetryFailed;
}

}  // namespace

// ---- files ------------------------------------------------------------------------------------

std::u16string GPSCore::HistoryFile() const {
  // With no utility there is no settings record, so the path is empty. FindFavorite and
  // IsAnnotationPOI rely on that empty value never matching.
  if (m_pUtility == nullptr) return {};
  return vov::MakeDirectoryPath(m_pUtility->SystemSettings().Record().mapPOIDirectory) + u"History.hdb";
}

std::u16string GPSCore::FavoritesFile() const {
  if (m_pUtility == nullptr) return {};
  return vov::MakeDirectoryPath(m_pUtility->SystemSettings().Record().mapPOIDirectory) + u"Favorites.fdb";
}

std::u16string GPSCore::AnnotationsFile() const {
  if (m_pUtility == nullptr) return {};
  return vov::MakeDirectoryPath(m_pUtility->SystemSettings().Record().mapPOIDirectory) + u"Annotations.adb";
}

// Gives the TEMP subfolder of the map POI directory, in the same directory form that file names
// are appended to.
std::u16string GPSCore::TempFolder() const {
  if (m_pUtility == nullptr) return {};
  return vov::MakeDirectoryPath(vov::MakeDirectoryPath(m_pUtility->SystemSettings().Record().mapPOIDirectory) +
                                u"TEMP");
}

// Despite its name, this is true for a POI whose database file is any of the three user files:
// favorites, history or annotations. AddPlaceWithMedia uses it to choose the user database over
// the POI database.
bool GPSCore::FindFavorite(IPOIObject* poi) {
  if (poi == nullptr || m_pUtility == nullptr) return false;
  const std::u16string file = com::TextOf(poi, &IPOIObject::GetPDBFile);
  // An empty file name is rejected first so it cannot match an empty path from a missing utility.
  return !file.empty() && (file == FavoritesFile() || file == HistoryFile() || file == AnnotationsFile());
}

bool GPSCore::IsAnnotationPOI(IPOIObject* poi) {
  if (poi == nullptr || m_pUtility == nullptr) return false;
  const std::u16string file = com::TextOf(poi, &IPOIObject::GetPDBFile);
  return !file.empty() && file == AnnotationsFile();
}

// ---- adding places ---------------------------------------------------------------------------

bool GPSCore::AddToHistoryOrFavorites(bool history, ILocationObject* place) {
  if (m_pUserDatabase == nullptr || m_pUtility == nullptr || place == nullptr) return false;
  // A place without a position is nowhere to go back to.
  VARIANT_BOOL valid = VARIANT_FALSE;
  if (FAILED(place->IsValid(&valid)) || valid == VARIANT_FALSE) return false;
  IPOIObject* made = nullptr;
  // The stored record is built from a fresh POI that carries only the given location, not from the
  // location object itself.
  if (FAILED(NewEmptyPOI(&made))) return false;
  const POIHeld poi(made);
  if (FAILED(poi->SetLocation(place))) return false;
  IPOIObject* copied = nullptr;
  if (FAILED(NewStoredPOICopy(poi.get(), &copied))) return false;
  const POIHeld record(copied);
  std::u16string source = m_pUtility->GetPOIAuthor();
  if (source.empty()) source = kDefaultSource;
  // Every stored place gets the user category, the author text and an empty description. Any
  // failure abandons the add.
  if (FAILED(SetPOICategoryObjects(record.get(), kUserCategory, 0)) ||
      FAILED(WriteText(record.get(), &IPOIObject::SetAuthor, source)) ||
      FAILED(WriteText(record.get(), &IPOIObject::SetDescription, u""))) {
    return false;
  }
  const std::u16string file = history ? HistoryFile() : FavoritesFile();
  const com::Bstr name = com::NewBstr(file);
  if (history) {
    // The oldest go first, so the history never holds more than its cap.
    std::vector<LONG> keys;
    if (ListRecordKeys(m_pUserDatabase.get(), file, &keys)) {
      // Removes keys from the front of the list until kMaxHistory - 1 are left, making room for
      // the one about to be added. With exactly kMaxHistory keys, only i = 0 runs, one record
      // goes, and after the add the count is kMaxHistory again. With fewer keys, nothing is
      // removed.
      for (std::size_t i = 0; i + kMaxHistory <= keys.size(); ++i) {
        VARIANT_BOOL removed = VARIANT_FALSE;
        m_pUserDatabase->DbRemoveRecord(name, keys[i], &removed);
      }
    }
  }
  return AddWithRetry(m_pUserDatabase.get(), name, record.get()) == PlaceAdd::kAdded;
}

// Stores a copy of the POI in the annotations or favorites file, filed under the user category
// with the author text. The key is -1, so the copy is added as a new record, and PDBFile is set to
// the target file. Favorites get an empty description; annotations keep the one copied from the
// POI.
bool GPSCore::AddPlaceWithMedia(bool annotations, IPOIObject* poi) {
  if (m_pUserDatabase == nullptr || m_pUtility == nullptr || poi == nullptr) return false;
  IPOIObject* copied = nullptr;
  if (FAILED(NewStoredPOICopy(poi, &copied))) return false;
  const POIHeld record(copied);
  std::u16string source = m_pUtility->GetPOIAuthor();
  if (source.empty()) source = kDefaultSource;
  const std::u16string file = annotations ? AnnotationsFile() : FavoritesFile();
  if (FAILED(SetPOICategoryObjects(record.get(), kUserCategory, 0)) ||
      FAILED(WriteText(record.get(), &IPOIObject::SetAuthor, source)) ||
      FAILED(WriteText(record.get(), &IPOIObject::SetPDBFile, file)) || FAILED(record->SetKey(-1))) {
    return false;
  }
  // Annotations are the only places whose description survives the copy.
  if (!annotations && FAILED(WriteText(record.get(), &IPOIObject::SetDescription, u""))) return false;

  // The media goes into the record from a file: a media file of its own (a
  // recording just made) is read where it is; media stored with the place's
  // own record is first extracted into the temporary folder.
  const std::u16string media = com::TextOf(poi, &IPOIObject::GetMediaFile);
  std::u16string temporary;
  // A media path that is a readable file is left as copied. Anything else is treated as media
  // inside the source record and must be extracted.
  if (!media.empty() && !IsReadableFile(media)) {
    const std::u16string mediaName = MediaFileName(media);
    // Places from the user files keep their media in the user database; all others in the POI
    // database.
    IDatabase* holder = FindFavorite(poi) ? m_pUserDatabase.get() : m_pPOIDatabase.get();
    LONG key = -1;
    poi->GetKey(&key);
    bool extracted = false;
    // Extraction needs a holder database, a stored key above zero and a usable file name from
    // MediaFileName.
    if (holder != nullptr && key > 0 && !mediaName.empty()) {
      const std::u16string folder = TempFolder();
      std::error_code error;
      // The temporary folder is created only on a device path. If it already exists, the error is
      // absorbed.
      if (vov::IsDevicePath(folder)) std::filesystem::create_directory(platform::HostPath(folder), error);
      const std::u16string target = folder + mediaName;
      VARIANT_BOOL written = VARIANT_FALSE;
      extracted = SUCCEEDED(holder->DbPOIGetMediaFile(com::NewBstr(com::TextOf(poi, &IPOIObject::GetPDBFile)),
                                                      static_cast<ULONG>(key), com::NewBstr(media),
                                                      com::NewBstr(target), &written)) &&
                  written != VARIANT_FALSE;
      // Only a successful extraction sets temporary. Otherwise the record's media file is written
      // as empty and the place is stored without media.
      if (extracted) temporary = target;
    }
    if (!extracted) {
      Log(annotations
              ? u"GPSCore::AddToAnnotation Error Unable to extract media file from original, clearing file in Favorites"
              : u"GPSCore::AddToFavorites Error Unable to extract media file from original, clearing file in Favorites");
    }
    if (FAILED(WriteText(record.get(), &IPOIObject::SetMediaFile, temporary))) return false;
  }

  const PlaceAdd result = AddWithRetry(m_pUserDatabase.get(), com::NewBstr(file), record.get());
  // The extracted copy is removed once the add has returned, whatever its result.
  if (!temporary.empty()) {
    std::error_code error;
    std::filesystem::remove(platform::HostPath(temporary), error);
  }
  switch (result) {
    case PlaceAdd::kAdded:
      break;
    case PlaceAdd::kFailed:
      Log(annotations ? u"GPSCore::AddToAnnotations Error Unable to add an Annotation"
                      : u"GPSCore::AddToFavorites Error Unable to add Favorite");
      break;
    case PlaceAdd::kRetryFailed:
      Log(annotations ? u"GPSCore::AddToAnnotations Error Unable to add an Annotation"
                      : u"GPSCore::AddToFavorites Error Unable to readd Favorite");
      break;
  }
  // Log messages differ by outcome, but callers see only whether the record was added.
  return result == PlaceAdd::kAdded;
}

bool GPSCore::AddToFavorites(IPOIObject* poi) { return AddPlaceWithMedia(false, poi); }

// The annotation near lists are rebuilt after every attempt, even a failed one, which also resets
// their distances to unmeasured.
bool GPSCore::AddToAnnotations(IPOIObject* poi) {
  const bool added = AddPlaceWithMedia(true, poi);
  LoadAnnotationsList();
  return added;
}

bool GPSCore::FavoritesAddAddressInternal(IAddressObject* address) {
  if (address == nullptr || m_pUtility == nullptr) return false;
  IPOIObject* made = nullptr;
  if (FAILED(NewEmptyPOI(&made))) return false;
  const POIHeld poi(made);
  ILocationObject* raw = nullptr;
  // An address without a location cannot become a favorite.
  if (FAILED(address->GetLocation(&raw)) || raw == nullptr) return false;
  const LocationHeld location(raw);
  if (FAILED(poi->SetLocation(location.get()))) return false;
  std::u16string name = vov::CleanPlaceName(com::TextOf(address, &IAddressObject::GetName));
  // A name that is empty after cleaning is replaced by the resource text for a saved address. This
  // is why FavoritesAddAddress needs no name check of its own.
  if (name.empty()) name = m_pUtility->LoadResourceString(kTextSavedAddress);
  if (FAILED(WriteText(poi.get(), &IPOIObject::SetName, name)) ||
      FAILED(WriteText(poi.get(), &IPOIObject::SetAddressNumber, com::TextOf(address, &IAddressObject::GetAddress))) ||
      FAILED(WriteText(poi.get(), &IPOIObject::SetStreet, com::TextOf(address, &IAddressObject::GetStreet))) ||
      FAILED(WriteText(poi.get(), &IPOIObject::SetCity, com::TextOf(address, &IAddressObject::GetCity))) ||
      FAILED(WriteText(poi.get(), &IPOIObject::SetZipCode, com::TextOf(address, &IAddressObject::GetZipPostalcode)))) {
    return false;
  }
  // Goes through AddToFavorites, so the new POI's media and description are handled as for any
  // favorite.
  return AddToFavorites(poi.get());
}

// ---- history and favorites lists -----------------------------------------------------------------

bool GPSCore::IsHeadingValidForMode(Mode mode) {
  // In virtual mode the heading is computed and must fall in 0 to 359 degrees. In other modes the
  // GPS object decides, and a missing GPS object means no valid heading.
  if (mode == VirtualMode) {
    const SHORT heading = GetHeadingDegreesForMode(VirtualMode);
    return heading >= 0 && heading < 360;
  }
  VARIANT_BOOL valid = VARIANT_FALSE;
  return m_pGPS != nullptr && SUCCEEDED(m_pGPS->IsHeadingValid(&valid)) && valid != VARIANT_FALSE;
}

std::u16string GPSCore::PlaceListEntryText(Mode mode, IPOIObject* poi, bool withSide) {
  LONG key = -1;
  poi->GetKey(&key);
  // A POI without a stored key (-1) gives an empty entry.
  if (key == -1 || m_pUtility == nullptr) return {};
  std::u16string text = com::TextOf(poi, &IPOIObject::GetName);
  // A part already said by the text (decorated or not) is not said again.
  const auto said = [&text](std::u16string_view part) {
    return MatchNameInsensitive(vov::Utility::RemoveSpellDecorators(part), vov::Utility::RemoveSpellDecorators(text));
  };
  const std::u16string street = com::TextOf(poi, &IPOIObject::GetStreet);
  const std::u16string number = com::TextOf(poi, &IPOIObject::GetAddressNumber);
  const std::u16string city = com::TextOf(poi, &IPOIObject::GetCity);
  // The house number is said only together with a street. For example, name "Library", number "4",
  // street "Elm" and city "Springfield", none of them already said, build "Library, 4 Elm,
  // Springfield". Distance, compass, side and marker text follow.
  if (!street.empty() && !said(street)) {
    text += u", ";
    if (!number.empty() && !said(number)) text += number + u" ";
    text += street;
  }
  if (!city.empty() && !said(city)) text += u", " + city;

  ILocationObject* raw = nullptr;
  if (SUCCEEDED(poi->GetLocation(&raw)) && raw != nullptr) {
    const LocationHeld location(raw);
    BSTR description = nullptr;
    GetDistanceAndHeading(mode, location.get(), &description);
    com::Bstr held;
    // Takes ownership of the description BSTR so it is freed when held goes out of scope.
    held.Reset(description);
    if (!com::BstrView(held).empty()) text += u", " + std::u16string(com::BstrView(held));
    // A compass word is added only with a valid heading, a heading mode other than
    // LeftRightDegreesCompass, and a place not near the current location.
    if (IsHeadingValidForMode(mode) &&
        m_pUtility->SystemSettings().Record().headingMode != LeftRightDegreesCompass &&
        !IsNearCurrentLocation(mode, location.get())) {
      const std::u16string compass = CompassWordToLocation(mode, location.get());
      if (!compass.empty()) text += u", " + compass;
    }
  }
  // Side of street is spoken only when the caller asks. History and favorites lists ask;
  // annotation lists do not.
  if (withSide) {
    SideOfStreet side = UnknownSide;
    poi->GetSideOfStreet(&side);
    if (side == LeftSide) text += u", " + m_pUtility->LoadResourceString(kTextLeftSide);
    if (side == RightSide) text += u", " + m_pUtility->LoadResourceString(kTextRightSide);
  }
  VARIANT_BOOL media = VARIANT_FALSE;
  // Places carrying media end with the marker suffix text.
  if (SUCCEEDED(poi->HasMediaFile(&media)) && media != VARIANT_FALSE) text += MarkerSuffixText();
  return text;
}

HRESULT GPSCore::HistoryFavoritesGetListInternal(bool history, Mode mode, VARIANT* list, SHORT* count) {
  *count = 0;
  std::vector<LONG> keys;
  const std::u16string file = history ? HistoryFile() : FavoritesFile();
  if (m_pUserDatabase != nullptr) ListRecordKeys(m_pUserDatabase.get(), file, &keys);
  // Keeps only the last kMaxListedPlaces keys so the count fits a SHORT. The front of the list is
  // dropped.
  if (keys.size() > kMaxListedPlaces) keys.erase(keys.begin(), keys.end() - kMaxListedPlaces);
  std::vector<std::u16string> texts;
  texts.reserve(keys.size());
  // Walks the keys from the back, so entry 0 is the last key. HistoryGetItem and FavoritesGetItem
  // map an index the same way: index i is keys[size - 1 - i].
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    IPOIObject* made = nullptr;
    if (FAILED(CreatePOIObjectFromRecord(file, *key, *key, mode, true, &made)) || made == nullptr) {
      // An unreadable record still takes a slot, as an empty entry, so list positions stay aligned
      // with the item getters.
      texts.emplace_back();
      continue;
    }
    const POIHeld poi(made);
    texts.push_back(PlaceListEntryText(mode, poi.get(), true));
  }
  const HRESULT hr = vov::TextListToVariant(texts, list);
  if (FAILED(hr)) return hr;
  *count = static_cast<SHORT>(texts.size());
  return S_OK;
}

HRESULT GPSCore::HistoryGetItemInternal(SHORT index, ILocationObject** out) {
  *out = nullptr;
  std::vector<LONG> keys;
  const std::u16string file = HistoryFile();
  if (m_pUserDatabase != nullptr) ListRecordKeys(m_pUserDatabase.get(), file, &keys);
  // The same cap as the list keeps valid indexes identical to list positions.
  const std::size_t n = std::min(keys.size(), kMaxListedPlaces);
  // An index outside the list gives an empty location and S_FALSE, rather than an error.
  if (index < 0 || static_cast<std::size_t>(index) >= n) {
    const HRESULT hr = NewEmptyLocation(out);
    return FAILED(hr) ? hr : S_FALSE;
  }
  // Index 0 is the last key. Because the cap drops keys from the front, this also matches the
  // trimmed list.
  const LONG key = keys[keys.size() - 1 - static_cast<std::size_t>(index)];
  IDispatch* record = nullptr;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (SUCCEEDED(m_pUserDatabase->DbPOIGetRecord(com::NewBstr(file), static_cast<ULONG>(key), &record, &found)) &&
      record != nullptr) {
    const std::unique_ptr<IDispatch, com::Releaser> heldRecord(record);
    IPOIObject* poi = nullptr;
    if (found != VARIANT_FALSE &&
        SUCCEEDED(record->QueryInterface(IidOf<IPOIObject>(), reinterpret_cast<void**>(&poi))) && poi != nullptr) {
      const POIHeld heldPOI(poi);
      // Only the location is returned; the POI and the record are released on leaving scope.
      if (SUCCEEDED(poi->GetLocation(out)) && *out != nullptr) return S_OK;
      *out = nullptr;
    }
  }
  // A record that cannot be read gives an empty place rather than none.
  return NewEmptyLocation(out);
}

// Follows HistoryGetItemInternal's index rules, but returns the full POI built from the record in
// the current mode.
HRESULT GPSCore::FavoritesGetItemInternal(SHORT index, IPOIObject** out) {
  *out = nullptr;
  std::vector<LONG> keys;
  const std::u16string file = FavoritesFile();
  if (m_pUserDatabase != nullptr) ListRecordKeys(m_pUserDatabase.get(), file, &keys);
  const std::size_t n = std::min(keys.size(), kMaxListedPlaces);
  if (index < 0 || static_cast<std::size_t>(index) >= n) {
    const HRESULT hr = NewEmptyPOI(out);
    return FAILED(hr) ? hr : S_FALSE;
  }
  const LONG key = keys[keys.size() - 1 - static_cast<std::size_t>(index)];
  // Any success code from building the POI is reported as S_OK.
  const HRESULT hr = CreatePOIObjectFromRecord(file, key, key, m_eMode, true, out);
  return FAILED(hr) ? hr : S_OK;
}

// ---- annotations ------------------------------------------------------------------------------

void GPSCore::CloseFavoritesAndAnnotations() {
  // Only the two annotation near lists are cleared; the database files are untouched.
  m_annotationsNearVirtual.clear();
  m_annotationsNearGPS.clear();
}

bool GPSCore::LoadAnnotationsList() {
  // The lists are cleared first, so every failure below leaves both of them empty.
  CloseFavoritesAndAnnotations();
  if (m_pUserDatabase == nullptr || m_pUtility == nullptr) return false;
  VARIANT keysList;
  VARIANT latitudesList;
  VARIANT longitudesList;
  VariantInit(&keysList);
  VariantInit(&latitudesList);
  VariantInit(&longitudesList);
  LONG count = 0;
  std::vector<LONG> keys;
  std::vector<double> latitudes;
  std::vector<double> longitudes;
  const bool answered = SUCCEEDED(m_pUserDatabase->DbGetAnnotationPositions(
      com::NewBstr(AnnotationsFile()), &keysList, &latitudesList, &longitudesList, &count));
  const bool read = answered && ReadIntegerList(&keysList, &keys) && ReadDoubleList(&latitudesList, &latitudes) &&
                    ReadDoubleList(&longitudesList, &longitudes);
  // The variants are cleared before any return, whether or not they were read.
  VariantClear(&keysList);
  VariantClear(&latitudesList);
  VariantClear(&longitudesList);
  // A database call that fails returns false without logging; only malformed lists are logged.
  if (!answered) return false;
  // The three lists describe the same records: lists that disagree are not
  // trusted at all.
  if (!read || latitudes.size() != keys.size() || longitudes.size() != keys.size()) {
    Log(u"GPSCore::LoadAnnotationsList Error Unexpected annotation lists");
    return false;
  }
  // At most kMaxListedPlaces annotations are tracked, so indexes fit a SHORT.
  const std::size_t n = std::min(keys.size(), kMaxListedPlaces);
  m_annotationsNearVirtual.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Every record starts as unmeasured (kUnmeasured) until UpdateNearDistances measures it.
    m_annotationsNearVirtual.push_back(AnnotationNearRecord{latitudes[i], longitudes[i], keys[i], kUnmeasured});
  }
  // Each mode gets its own copy, so each can hold its own distances and order.
  m_annotationsNearGPS = m_annotationsNearVirtual;
  return true;
}

// The sort is stable, so records with equal distances, including unmeasured ones, keep their
// current order.
void GPSCore::SortNearList(Mode list) {
  std::vector<AnnotationNearRecord>& records = list == VirtualMode ? m_annotationsNearVirtual : m_annotationsNearGPS;
  std::stable_sort(records.begin(), records.end(),
                   [](const AnnotationNearRecord& a, const AnnotationNearRecord& b) { return a.distance < b.distance; });
}

// Measures each annotation from the given location and re-sorts the chosen list nearest first.
// With no valid location, every record becomes unmeasured, so the stable sort leaves the order
// unchanged.
void GPSCore::UpdateNearDistances(Mode list, ILocationObject* location) {
  std::vector<AnnotationNearRecord>& records = list == VirtualMode ? m_annotationsNearVirtual : m_annotationsNearGPS;
  if (records.empty()) return;
  VARIANT_BOOL valid = VARIANT_FALSE;
  const bool measurable = location != nullptr && SUCCEEDED(location->IsValid(&valid)) && valid != VARIANT_FALSE;
  CLocationObject* made = nullptr;
  // The probe is needed only when measuring. If it cannot be made, an exception is thrown instead
  // of leaving old distances in place.
  if (measurable && FAILED(CLocationObject::CreateObject(&made))) throw std::bad_alloc();
  const LocationHeld probe(made);
  for (AnnotationNearRecord& record : records) {
    LONG distance = -1;
    if (measurable) {
      probe->SetLatitude(record.latitude);
      probe->SetLongitude(record.longitude);
      // A failed measurement is marked -1 and becomes unmeasured, like a negative distance.
      if (FAILED(location->GetDistance(probe.get(), &distance))) distance = -1;
    }
    record.distance = distance < 0 ? kUnmeasured : distance;
  }
  SortNearList(list);
}

// Re-measures the mode's list from a copy of that mode's current location. The nearest annotation
// is then at the front.
bool GPSCore::AnnotationsIsNearInternal(Mode mode) {
  const LocationHeld location = CopyCurrentLocation(mode, nullptr);
  UpdateNearDistances(mode, location.get());
  const std::vector<AnnotationNearRecord>& records =
      mode == VirtualMode ? m_annotationsNearVirtual : m_annotationsNearGPS;
  // An unmeasured front record means nothing could be measured, so it never counts as near, even
  // though its sentinel value is a distance.
  return m_pUtility != nullptr && !records.empty() && records.front().distance != kUnmeasured &&
         m_pUtility->IsWithinArrivedNearThreshold(records.front().distance);
}

// Index i names the i-th nearest annotation after a fresh measurement. The description is the
// annotation's name, followed by ", " and its tags when there are any.
HRESULT GPSCore::AnnotationsGetItemInternal(Mode mode, SHORT index, IPOIObject** poi, BSTR* description) {
  *poi = nullptr;
  *description = nullptr;
  AnnotationsIsNearInternal(mode);
  const std::vector<AnnotationNearRecord>& records =
      mode == VirtualMode ? m_annotationsNearVirtual : m_annotationsNearGPS;
  // Out of range gives an empty POI, an empty description and S_FALSE.
  if (index < 0 || static_cast<std::size_t>(index) >= records.size()) {
    HRESULT hr = NewEmptyPOI(poi);
    if (SUCCEEDED(hr)) hr = com::TextOut(description, std::u16string_view());
    return FAILED(hr) ? hr : S_FALSE;
  }
  const LONG key = records[static_cast<std::size_t>(index)].key;
  HRESULT hr = CreatePOIObjectFromRecord(AnnotationsFile(), key, key, mode, true, poi);
  if (FAILED(hr)) return hr;
  if (*poi == nullptr) return E_FAIL;
  std::u16string text = com::TextOf(*poi, &IPOIObject::GetName);
  const std::u16string tags = com::TextOf(*poi, &IPOIObject::GetTags);
  if (!tags.empty()) text += u", " + tags;
  hr = com::TextOut(description, text);
  // If the description cannot be returned, the POI is released too, so the caller gets neither.
  if (FAILED(hr)) {
    (*poi)->Release();
    *poi = nullptr;
    return hr;
  }
  return S_OK;
}

HRESULT GPSCore::AnnotationsGetListInternal(Mode mode, VARIANT* list, SHORT* count) {
  *count = 0;
  // The count is taken after this measurement. Each item call below measures and sorts again.
  AnnotationsIsNearInternal(mode);
  const std::size_t n = (mode == VirtualMode ? m_annotationsNearVirtual : m_annotationsNearGPS).size();
  std::vector<std::u16string> texts;
  texts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    IPOIObject* made = nullptr;
    BSTR description = nullptr;
    AnnotationsGetItemInternal(mode, static_cast<SHORT>(i), &made, &description);
    // Only the POI is needed for the list text; the description is freed at once.
    SysFreeString(description);
    const POIHeld poi(made);
    // A failed item still takes a slot, as an empty entry, so positions match AnnotationsGetItem.
    texts.push_back(poi != nullptr ? PlaceListEntryText(mode, poi.get(), false) : std::u16string());
  }
  const HRESULT hr = vov::TextListToVariant(texts, list);
  if (FAILED(hr)) return hr;
  *count = static_cast<SHORT>(texts.size());
  return S_OK;
}

std::u16string GPSCore::AnnotationDisplayName() {
  if (m_pUtility == nullptr) return {};
  // Gives the annotation resource text inside parentheses with a leading space, ready to append to
  // a name.
  return u" (" + m_pUtility->LoadResourceString(kTextAnnotation) + u")";
}

// ---- the interface ------------------------------------------------------------------------------

HRESULT GPSCore::HistoryGetList(Mode inMode, VARIANT* pInOutListOfItems, SHORT* outNumberItems) {
  // Pointers are checked before the lock is taken. The outputs are zeroed under the lock, before
  // the guarded call, so an early failure leaves them at zero.
  if (pInOutListOfItems == nullptr || outNumberItems == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outNumberItems = 0;
  // The list is newest first, with street side spoken.
  return com::Guarded([&] { return HistoryFavoritesGetListInternal(true, inMode, pInOutListOfItems, outNumberItems); });
}

HRESULT GPSCore::HistoryGetItem(SHORT inIndex, ILocationObject** outLocation) {
  // On failure the output stays null; out-of-range indexes still give an empty location.
  if (outLocation == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outLocation = nullptr;
  return com::Guarded([&] { return HistoryGetItemInternal(inIndex, outLocation); });
}

HRESULT GPSCore::FavoritesGetList(Mode inMode, VARIANT* pInOutListOfItems, SHORT* outNumberItems) {
  if (pInOutListOfItems == nullptr || outNumberItems == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outNumberItems = 0;
  // This is the same list path as the history, but over the favorites file.
  return com::Guarded(
      [&] { return HistoryFavoritesGetListInternal(false, inMode, pInOutListOfItems, outNumberItems); });
}

HRESULT GPSCore::FavoritesGetItem(SHORT inIndex, IPOIObject** outPoi) {
  if (outPoi == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outPoi = nullptr;
  // Index 0 is the newest favorite.
  return com::Guarded([&] { return FavoritesGetItemInternal(inIndex, outPoi); });
}

HRESULT GPSCore::FavoritesAddLocation(ILocationObject* inLocation, VARIANT_BOOL* outAdded) {
  if (inLocation == nullptr || outAdded == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outAdded = VARIANT_FALSE;
  return com::Guarded([&] {
    // A location whose name is empty after cleaning is refused with E_INVALIDARG, and outAdded
    // stays false.
    if (vov::CleanPlaceName(com::TextOf(inLocation, &ILocationObject::GetName)).empty()) {
      Log(u"FavoritesAddLocation: refused, a place without a name");
      return E_INVALIDARG;
    }
    *outAdded = AddToHistoryOrFavorites(false, inLocation) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPSCore::FavoritesAddAddress(IAddressObject* inAddress, VARIANT_BOOL* outAdded) {
  if (inAddress == nullptr || outAdded == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outAdded = VARIANT_FALSE;
  return com::Guarded([&] {
    *outAdded = FavoritesAddAddressInternal(inAddress) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPSCore::FavoritesAddPOI(IPOIObject* inPOI, VARIANT_BOOL* outAdded) {
  if (inPOI == nullptr || outAdded == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outAdded = VARIANT_FALSE;
  return com::Guarded([&] {
    // The name check uses the same cleaning as the location path before the POI is stored with its
    // media.
    if (vov::CleanPlaceName(com::TextOf(inPOI, &IPOIObject::GetName)).empty()) {
      Log(u"FavoritesAddPOI: refused, a place without a name");
      return E_INVALIDARG;
    }
    *outAdded = AddToFavorites(inPOI) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPSCore::AnnotationsGetList(Mode inMode, VARIANT* pInOutListOfItems, SHORT* outNumberItems) {
  if (pInOutListOfItems == nullptr || outNumberItems == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outNumberItems = 0;
  // Each call re-measures the annotations, so the order follows the mode's current position.
  return com::Guarded([&] { return AnnotationsGetListInternal(inMode, pInOutListOfItems, outNumberItems); });
}

HRESULT GPSCore::AnnotationsGetItem(Mode inMode, SHORT inIndex, IPOIObject** outPoi, BSTR* outDescription) {
  if (outPoi == nullptr || outDescription == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outPoi = nullptr;
  *outDescription = nullptr;
  // Indexes refer to the order the last measurement produced, nearest first.
  return com::Guarded([&] { return AnnotationsGetItemInternal(inMode, inIndex, outPoi, outDescription); });
}

HRESULT GPSCore::AnnotationsAdd(IPOIObject* inPOI, VARIANT_BOOL* outAdded) {
  if (inPOI == nullptr || outAdded == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outAdded = VARIANT_FALSE;
  return com::Guarded([&] {
    // Unnamed annotations are refused before anything is stored or the near lists are rebuilt.
    if (vov::CleanPlaceName(com::TextOf(inPOI, &IPOIObject::GetName)).empty()) {
      Log(u"AnnotationsAdd: refused, an annotation without a name");
      return E_INVALIDARG;
    }
    *outAdded = AddToAnnotations(inPOI) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT GPSCore::AnnotationsIsNear(Mode inMode, VARIANT_BOOL* outIsNear) {
  if (outIsNear == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outIsNear = VARIANT_FALSE;
  return com::Guarded([&] {
    *outIsNear = AnnotationsIsNearInternal(inMode) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}
