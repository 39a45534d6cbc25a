// The database object's records as the navigation engine uses them: its
// point-of-interest objects added to, read from, replaced in and removed from
// the user's own point file and the favorites and annotations files; the
// lists it reads back; media files stored with a record and written out
// again; what it refuses without writing; and the search by text among the
// points the map engine found.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "typelib/DorvantaLib.h"
#include "typelib/VovLib.h"
#include "outside/dorvanta/AddressText.h"
#include "outside/dorvanta/PoiStore.h"
#include "platform/com/owners.h"
#include "platform/os/text.h"
#include "tests/outside/dorvanta/dorvanta_server.h"
#include "tests/outside/dorvanta/raw_sql.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using dorvanta::DorvantaResult;
using dorvanta::PoiRecord;
using dorvanta::PoiStore;
using outsidetest::Bytes;
using outsidetest::Text;
using outsidetest::Utf16;

template <class I>
using Ref = std::unique_ptr<I, com::Releaser>;

using TextSetter = HRESULT (STDMETHODCALLTYPE IPOIObject::*)(BSTR);
using TextGetter = HRESULT (STDMETHODCALLTYPE IPOIObject::*)(BSTR*);

HRESULT SetText(IPOIObject* poi, TextSetter set, const std::u16string& text) {
  Text value(text);
  return (poi->*set)(value);
}

std::string GetText(IPOIObject* poi, TextGetter get) {
  BSTR text = nullptr;
  EXPECT_EQ((poi->*get)(&text), S_OK);
  std::string value = platform::Utf16ToUtf8(std::u16string_view(text == nullptr ? u"" : text, SysStringLen(text)));
  SysFreeString(text);
  return value;
}

// The texts of a point, each with its get and set.
struct TextField {
  std::string PoiRecord::*field;
  TextGetter get;
  TextSetter set;
};
const TextField kTextFields[] = {
    {&PoiRecord::name, &IPOIObject::GetName, &IPOIObject::SetName},
    {&PoiRecord::description, &IPOIObject::GetDescription, &IPOIObject::SetDescription},
    {&PoiRecord::author, &IPOIObject::GetAuthor, &IPOIObject::SetAuthor},
    {&PoiRecord::date, &IPOIObject::GetDate, &IPOIObject::SetDate},
    {&PoiRecord::thirdPartyId, &IPOIObject::GetThirdPartyId, &IPOIObject::SetThirdPartyId},
    {&PoiRecord::tags, &IPOIObject::GetTags, &IPOIObject::SetTags},
    {&PoiRecord::hoursOfOperation, &IPOIObject::GetHoursOfOperation, &IPOIObject::SetHoursOfOperation},
    {&PoiRecord::houseNumber, &IPOIObject::GetAddressNumber, &IPOIObject::SetAddressNumber},
    {&PoiRecord::street, &IPOIObject::GetStreet, &IPOIObject::SetStreet},
    {&PoiRecord::city, &IPOIObject::GetCity, &IPOIObject::SetCity},
    {&PoiRecord::state, &IPOIObject::GetState, &IPOIObject::SetState},
    {&PoiRecord::country, &IPOIObject::GetCountry, &IPOIObject::SetCountry},
    {&PoiRecord::postalCode, &IPOIObject::GetZipCode, &IPOIObject::SetZipCode},
    {&PoiRecord::phone, &IPOIObject::GetPhoneNumber, &IPOIObject::SetPhoneNumber},
    {&PoiRecord::fax, &IPOIObject::GetFaxNumber, &IPOIObject::SetFaxNumber},
    {&PoiRecord::web, &IPOIObject::GetWebAddress, &IPOIObject::SetWebAddress},
    {&PoiRecord::email, &IPOIObject::GetEmail, &IPOIObject::SetEmail},
    {&PoiRecord::mediaFile, &IPOIObject::GetMediaFile, &IPOIObject::SetMediaFile},
};

// Puts every field of `r` into the engine's point; false when a set fails.
bool Fill(IPOIObject* poi, const PoiRecord& r) {
  bool ok = SUCCEEDED(poi->SetKey(static_cast<LONG>(r.key))) && SUCCEEDED(poi->SetLatitude(r.latitude)) &&
            SUCCEEDED(poi->SetLongitude(r.longitude)) && SUCCEEDED(poi->SetCategoryNumber(r.category)) &&
            SUCCEEDED(poi->SetSubCategoryNumber(r.subcategory)) &&
            SUCCEEDED(poi->SetLatitudeOffset(r.latitudeOffset)) &&
            SUCCEEDED(poi->SetLongitudeOffset(r.longitudeOffset));
  for (const TextField& f : kTextFields) ok = ok && SUCCEEDED(SetText(poi, f.set, Utf16(r.*f.field)));
  return ok;
}

// Every field the engine's point carries, as a record (no media bytes).
PoiRecord Fields(IPOIObject* poi) {
  PoiRecord r;
  LONG key = 0;
  EXPECT_EQ(poi->GetKey(&key), S_OK);
  r.key = static_cast<std::uint32_t>(key);
  EXPECT_EQ(poi->GetLatitude(&r.latitude), S_OK);
  EXPECT_EQ(poi->GetLongitude(&r.longitude), S_OK);
  EXPECT_EQ(poi->GetCategoryNumber(&r.category), S_OK);
  EXPECT_EQ(poi->GetSubCategoryNumber(&r.subcategory), S_OK);
  EXPECT_EQ(poi->GetLatitudeOffset(&r.latitudeOffset), S_OK);
  EXPECT_EQ(poi->GetLongitudeOffset(&r.longitudeOffset), S_OK);
  for (const TextField& f : kTextFields) r.*f.field = GetText(poi, f.get);
  return r;
}

// A user point with every field set, each different from the next point's.
PoiRecord UserPoint(int n, std::int16_t subcategory = 1) {
  PoiRecord r;
  r.name = "Punkt " + std::to_string(n) + " – Tür";
  r.category = 18;
  r.subcategory = subcategory;
  r.latitude = 53.55 + n * 1e-4;
  r.longitude = 13.26 - n * 1e-4;
  r.description = "Stufe " + std::to_string(n);
  r.author = "Jörg " + std::to_string(n);
  r.date = "2024-05-" + std::to_string(10 + n % 20);
  r.tags = "stufe tür " + std::to_string(n);
  r.thirdPartyId = "osm:" + std::to_string(1000 + n);
  r.hoursOfOperation = "Mo–Fr " + std::to_string(n % 12) + "–18";
  r.houseNumber = std::to_string(n) + "a";
  r.street = "Turmstraße";
  r.city = "Neubrandenburg";
  r.state = "MV";
  r.country = "Deutschland";
  r.postalCode = "17033";
  r.phone = "+49 395 " + std::to_string(100 + n);
  r.fax = "+49 395 " + std::to_string(900 + n);
  r.web = "https://example.org/" + std::to_string(n);
  r.email = "p" + std::to_string(n) + "@example.org";
  r.latitudeOffset = 1e-5 * n;
  r.longitudeOffset = -2e-5 * n;
  return r;
}

// The lists of a file the database object gives.
struct Lists {
  std::vector<std::string> names;
  std::vector<LONG> keys;
  LONG count = -1;
};

std::vector<std::string> TextsOf(const VARIANT& list) {
  std::vector<std::string> texts;
  EXPECT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  if (list.vt != (VT_ARRAY | VT_VARIANT)) return texts;
  LONG lower = 0, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(list.parray, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(list.parray, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  for (LONG i = lower; i <= upper; ++i) {
    VARIANT element;
    VariantInit(&element);
    EXPECT_EQ(SafeArrayGetElement(list.parray, &i, &element), S_OK);
    EXPECT_EQ(element.vt, VT_BSTR);
    if (element.vt == VT_BSTR) {
      texts.push_back(platform::Utf16ToUtf8(std::u16string_view(element.bstrVal, SysStringLen(element.bstrVal))));
    }
    VariantClear(&element);
  }
  return texts;
}

// The numbers of a list whose elements are of type `vt`.
template <class T>
std::vector<T> NumbersOf(const VARIANT& list, VARTYPE vt) {
  std::vector<T> numbers;
  EXPECT_EQ(list.vt, VT_ARRAY | VT_VARIANT);
  if (list.vt != (VT_ARRAY | VT_VARIANT)) return numbers;
  LONG lower = 0, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(list.parray, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(list.parray, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  for (LONG i = lower; i <= upper; ++i) {
    VARIANT element;
    VariantInit(&element);
    EXPECT_EQ(SafeArrayGetElement(list.parray, &i, &element), S_OK);
    EXPECT_EQ(element.vt, vt);
    if (vt == VT_I4) numbers.push_back(static_cast<T>(element.lVal));
    if (vt == VT_I2) numbers.push_back(static_cast<T>(element.iVal));
    if (vt == VT_R8) numbers.push_back(static_cast<T>(element.dblVal));
    VariantClear(&element);
  }
  return numbers;
}

// A VARIANT holding an old text, as a caller's list may before a call.
struct OldList {
  OldList() {
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(u"old");
  }
  ~OldList() { VariantClear(&value); }
  OldList(const OldList&) = delete;
  OldList& operator=(const OldList&) = delete;
  VARIANT value;
};

// A maps folder holding a map's point file (with the map beside it) and a
// card folder for media files; the user's point file "\Maps\user.pdb" and
// the places files are made by the tests.
class DorvantaRecords : public outsidetest::DorvantaServer {
 protected:
  void SetUp() override {
    DorvantaServer::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(RegisterEngine());
    maps_ = fs::path(root_) / "Maps";
    card_ = fs::path(root_) / "Storage Card";
    fs::create_directories(maps_);
    fs::create_directories(card_);
    PoiRecord cafe;
    cafe.key = 5;
    cafe.name = "Cafe Central";
    cafe.category = 13;
    cafe.subcategory = 1;
    cafe.latitude = 53.5571;
    cafe.longitude = 13.2615;
    cafe.street = "Stargarder Straße";
    cafe.city = "Neubrandenburg";
    PoiRecord townHall = cafe;
    townHall.key = 6;
    townHall.name = "Rathaus";
    townHall.category = 8;
    townHall.subcategory = 3;
    mapPoints_ = {cafe, townHall};
    WritePoints(maps_ / "Town_POI_01.pdb", mapPoints_);
    std::ofstream(maps_ / "TOWN_POI_01.RMF") << "the map's points";
    IDatabase* db = nullptr;
    ASSERT_EQ(CreateByClsid(CLSID_Database, &db), S_OK);
    db_.reset(db);
  }
  void TearDown() override {
    db_.reset();
    DorvantaServer::TearDown();
  }

  static void WritePoints(const fs::path& path, const std::vector<PoiRecord>& records) {
    std::unique_ptr<PoiStore> store;
    ASSERT_EQ(PoiStore::Open(path.string(), PoiStore::Access::kReadWrite, store), DorvantaResult::kOk);
    ASSERT_EQ(store->PutAll(records), DorvantaResult::kOk);
  }

  LONG Open(const std::u16string& path) {
    Text text(path);
    LONG count = -1;
    EXPECT_EQ(db_->DbOpen(text, &count), S_OK);
    return count;
  }

  // The engine's point holding every field of `r`.
  Ref<IPOIObject> Point(const PoiRecord& r) {
    IPOIObject* poi = nullptr;
    EXPECT_EQ(CreateByClsid(CLSID_POIObject, &poi), S_OK);
    Ref<IPOIObject> owner(poi);
    if (poi != nullptr) {
      EXPECT_TRUE(Fill(poi, r));
    }
    return owner;
  }

  struct Added {
    HRESULT hr = E_FAIL;
    LONG key = 0;
    bool added = false;
  };
  Added Add(const std::u16string& file, IPOIObject* poi, LONG key = -1) {
    Text text(file);
    Added a;
    VARIANT_BOOL added = 5;
    a.key = 99;
    a.hr = db_->DbAddRecord(text, poi, key, &a.key, &added);
    EXPECT_TRUE(added == VARIANT_TRUE || added == VARIANT_FALSE);
    a.added = added == VARIANT_TRUE;
    EXPECT_EQ(a.key == -1, !a.added) << "the key is -1 unless added";
    return a;
  }
  Added Add(const std::u16string& file, const PoiRecord& r, LONG key = -1) { return Add(file, Point(r).get(), key); }

  bool Update(const std::u16string& file, const PoiRecord& r) {
    Text text(file);
    VARIANT_BOOL updated = 5;
    EXPECT_EQ(db_->DbUpdateRecord(text, Point(r).get(), &updated), S_OK);
    return updated == VARIANT_TRUE;
  }
  bool Remove(const std::u16string& file, LONG key) {
    Text text(file);
    VARIANT_BOOL removed = 5;
    EXPECT_EQ(db_->DbRemoveRecord(text, key, &removed), S_OK);
    return removed == VARIANT_TRUE;
  }
  // The record as the engine's point gives it back; none when the flag is
  // false.
  std::optional<PoiRecord> Get(const std::u16string& file, ULONG key) {
    Text text(file);
    IDispatch* object = nullptr;
    VARIANT_BOOL found = 5;
    EXPECT_EQ(db_->DbPOIGetRecord(text, key, &object, &found), S_OK);
    EXPECT_EQ(found == VARIANT_TRUE, object != nullptr);
    if (object == nullptr) return std::nullopt;
    IPOIObject* poi = nullptr;
    EXPECT_EQ(object->QueryInterface(IID_IPOIObject, reinterpret_cast<void**>(&poi)), S_OK);
    object->Release();
    Ref<IPOIObject> owner(poi);
    if (poi == nullptr) return std::nullopt;
    EXPECT_EQ(GetText(poi, &IPOIObject::GetPDBFile), platform::Utf16ToUtf8(file));
    return Fields(poi);
  }
  LONG Count(const std::u16string& file) {
    Text text(file);
    LONG count = -1;
    EXPECT_EQ(db_->DbGetRecordCount(text, &count), S_OK);
    return count;
  }
  LONG NextKey(const std::u16string& file) {
    Text text(file);
    LONG key = -7;
    EXPECT_EQ(db_->DbPOINextFreeKey(text, &key), S_OK);
    return key;
  }
  Lists ListRecords(const std::u16string& file) {
    Text text(file);
    OldList names, keys;
    Lists lists;
    EXPECT_EQ(db_->DbListRecords(text, nullptr, &names.value, &keys.value, &lists.count), S_OK);
    lists.names = TextsOf(names.value);
    lists.keys = NumbersOf<LONG>(keys.value, VT_I4);
    return lists;
  }
  Lists NamesAndKeys(const std::u16string& file, const std::u16string& marker) {
    Text text(file);
    Text suffix(marker);
    OldList names, keys;
    Lists lists;
    EXPECT_EQ(db_->DbGetNamesAndKeys(text, suffix, &names.value, &keys.value, &lists.count), S_OK);
    lists.names = TextsOf(names.value);
    lists.keys = NumbersOf<LONG>(keys.value, VT_I4);
    return lists;
  }
  struct Positions {
    std::vector<LONG> keys;
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    LONG count = -1;
  };
  Positions PositionsOf(const std::u16string& file) {
    Text text(file);
    OldList keys, latitudes, longitudes;
    Positions p;
    EXPECT_EQ(db_->DbGetAnnotationPositions(text, &keys.value, &latitudes.value, &longitudes.value, &p.count), S_OK);
    p.keys = NumbersOf<LONG>(keys.value, VT_I4);
    p.latitudes = NumbersOf<double>(latitudes.value, VT_R8);
    p.longitudes = NumbersOf<double>(longitudes.value, VT_R8);
    return p;
  }
  bool MediaTo(const std::u16string& file, ULONG key, const std::u16string& name, const std::u16string& target) {
    Text text(file);
    Text asked(name);
    Text path(target);
    VARIANT_BOOL written = 5;
    EXPECT_EQ(db_->DbPOIGetMediaFile(text, key, asked, path, &written), S_OK);
    return written == VARIANT_TRUE;
  }
  bool Compress(const std::u16string& file) {
    Text text(file);
    VARIANT_BOOL done = 5;
    EXPECT_EQ(db_->DbPOICompressDatabase(text, &done), S_OK);
    return done == VARIANT_TRUE;
  }

  fs::path maps_;
  fs::path card_;
  std::vector<PoiRecord> mapPoints_;
  Ref<IDatabase> db_;
};

const std::u16string kUser = u"\\Maps\\user.pdb";
const std::u16string kMapPoints = u"\\Maps\\Town_POI_01.pdb";

TEST_F(DorvantaRecords, UserPointsAreAddedReadReplacedAndRemovedInTheirOwnFile) {
  // Asking for the next key makes the file, as the engine's first point does.
  EXPECT_FALSE(fs::exists(maps_ / "user.pdb"));
  EXPECT_EQ(NextKey(kUser), 1);
  EXPECT_TRUE(fs::is_regular_file(maps_ / "user.pdb"));

  // Each step adds UserPoint(n) with the key asked for, and the file then
  // gives `next` as its next key.
  struct Step {
    const char* what;
    int n;
    LONG asked;
    LONG stored;  // -1: refused
    LONG next;
  };
  const Step steps[] = {
      {"the next key", 1, -1, 1, 2},
      {"a key of the caller's", 2, 10, 10, 11},
      {"that key again", 3, 10, -1, 11},
      {"0 is the next key too", 4, 0, 11, 12},
      {"a free key below the highest", 5, 7, 7, 12},
      {"a key below -1", 6, -2, -1, 12},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const Added added = Add(kUser, UserPoint(s.n), s.asked);
    EXPECT_EQ(added.hr, S_OK);
    EXPECT_EQ(added.key, s.stored);
    EXPECT_EQ(NextKey(kUser), s.next);
  }
  EXPECT_EQ(Count(kUser), 4);

  // Every field comes back on the engine's point, under the key given.
  const std::pair<LONG, int> stored[] = {{1, 1}, {10, 2}, {11, 4}, {7, 5}};
  for (const auto& [key, n] : stored) {
    SCOPED_TRACE(key);
    PoiRecord want = UserPoint(n);
    want.key = static_cast<std::uint32_t>(key);
    EXPECT_EQ(Get(kUser, static_cast<ULONG>(key)), want);
  }

  // Replaced under the point's key; the neighbours keep theirs.
  PoiRecord changed = UserPoint(8, 2);
  changed.key = 10;
  changed.phone.clear();
  EXPECT_TRUE(Update(kUser, changed));
  EXPECT_EQ(Get(kUser, 10), changed);
  PoiRecord first = UserPoint(1);
  first.key = 1;
  EXPECT_EQ(Get(kUser, 1), first);
  PoiRecord nowhere = UserPoint(9);
  nowhere.key = 12;
  EXPECT_FALSE(Update(kUser, nowhere));
  EXPECT_EQ(Get(kUser, 12), std::nullopt);

  EXPECT_TRUE(Remove(kUser, 10));
  EXPECT_FALSE(Remove(kUser, 10));
  EXPECT_EQ(Get(kUser, 10), std::nullopt);
  EXPECT_EQ(Count(kUser), 3);

  // Compacted, and after a close, the file keeps every point and is opened
  // for writing again.
  EXPECT_TRUE(Compress(kUser));
  EXPECT_TRUE(Add(kUser, UserPoint(12)).added);
  ASSERT_EQ(db_->DbClose(), S_OK);
  EXPECT_EQ(Count(kUser), 0);
  EXPECT_EQ(Open(u"\\Maps"), 2);
  EXPECT_EQ(Count(kUser), 4);
  EXPECT_EQ(Get(kUser, 1), first);
  EXPECT_EQ(Add(kUser, UserPoint(13)).key, 13);
}

TEST_F(DorvantaRecords, ListsComeInKeyOrderAsArraysAlsoWhenEmpty) {
  ASSERT_EQ(Open(u"\\Maps\\Favorites.fdb"), 1);
  std::vector<PoiRecord> points;
  for (int n : {3, 1, 2}) {
    PoiRecord r = UserPoint(n);
    if (n == 1) r.mediaFile = "walk.wav";
    points.push_back(r);
  }
  for (const std::u16string& file : {kUser, std::u16string(u"\\Maps\\Favorites.fdb")}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(file));
    const LONG keys[] = {20, 4, 9};
    std::vector<LONG> given;
    for (std::size_t i = 0; i < points.size(); ++i) given.push_back(Add(file, points[i], keys[i]).key);
    const bool places = file != kUser;
    // A places file gives its own keys, in the order of adding.
    EXPECT_EQ(given, places ? (std::vector<LONG>{1, 2, 3}) : (std::vector<LONG>{20, 4, 9}));
    const std::vector<LONG> ascending = places ? std::vector<LONG>{1, 2, 3} : std::vector<LONG>{4, 9, 20};
    const std::vector<PoiRecord> inKeyOrder =
        places ? points : std::vector<PoiRecord>{points[1], points[2], points[0]};
    std::vector<std::string> names;
    std::vector<std::string> marked;
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    for (const PoiRecord& r : inKeyOrder) {
      names.push_back(r.name);
      marked.push_back(r.mediaFile.empty() ? r.name : r.name + " (Ton)");
      latitudes.push_back(r.latitude);
      longitudes.push_back(r.longitude);
    }

    const Lists listed = ListRecords(file);
    EXPECT_EQ(listed.names, names);
    EXPECT_EQ(listed.keys, ascending);
    EXPECT_EQ(listed.count, 3);
    const Lists named = NamesAndKeys(file, u" (Ton)");
    EXPECT_EQ(named.names, marked);
    EXPECT_EQ(named.keys, ascending);
    EXPECT_EQ(named.count, 3);
    const Positions positions = PositionsOf(file);
    EXPECT_EQ(positions.keys, ascending);
    EXPECT_EQ(positions.latitudes, latitudes);
    EXPECT_EQ(positions.longitudes, longitudes);
    EXPECT_EQ(positions.count, 3);
  }

  // A file not open, or without records: arrays of no element.
  ASSERT_EQ(Open(u"\\Maps\\Annotations.adb"), 3);
  for (const char16_t* file : {u"\\Maps\\Annotations.adb", u"\\Maps\\Missing.pdb", u""}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(file));
    const Lists listed = ListRecords(file);
    EXPECT_TRUE(listed.names.empty());
    EXPECT_TRUE(listed.keys.empty());
    EXPECT_EQ(listed.count, 0);
    EXPECT_EQ(NamesAndKeys(file, u"x").count, 0);
    const Positions positions = PositionsOf(file);
    EXPECT_TRUE(positions.keys.empty() && positions.latitudes.empty() && positions.longitudes.empty());
    EXPECT_EQ(positions.count, 0);
  }

  // Refused: a filter, one VARIANT for two lists, missing pointers; the
  // caller's lists stay as they were.
  Text user(kUser);
  Text filter(u"Punkt*");
  OldList names, keys, third;
  LONG count = -1;
  EXPECT_EQ(db_->DbListRecords(user, filter, &names.value, &keys.value, &count), E_INVALIDARG);
  EXPECT_EQ(db_->DbListRecords(user, nullptr, &names.value, &names.value, &count), E_INVALIDARG);
  EXPECT_EQ(db_->DbGetNamesAndKeys(user, nullptr, &keys.value, &keys.value, &count), E_INVALIDARG);
  EXPECT_EQ(db_->DbGetAnnotationPositions(user, &names.value, &keys.value, &names.value, &count), E_INVALIDARG);
  EXPECT_EQ(db_->DbListRecords(user, nullptr, nullptr, &keys.value, &count), E_POINTER);
  EXPECT_EQ(db_->DbGetNamesAndKeys(user, nullptr, &names.value, &keys.value, nullptr), E_POINTER);
  EXPECT_EQ(db_->DbGetAnnotationPositions(user, &names.value, &keys.value, nullptr, &count), E_POINTER);
  EXPECT_EQ(count, 0);
  for (VARIANT* list : {&names.value, &keys.value, &third.value}) {
    ASSERT_EQ(list->vt, VT_BSTR);
    EXPECT_EQ(std::u16string(list->bstrVal), u"old");
  }
  Text empty(u"");
  EXPECT_EQ(db_->DbListRecords(user, empty, &names.value, &keys.value, &count), S_OK);
  EXPECT_EQ(count, 3);
}

TEST_F(DorvantaRecords, PlacesFilesGiveTheKeysAndKeepWhatAPlaceHolds) {
  for (const std::u16string file : {u"\\Maps\\Favorites.fdb", u"\\Maps\\Annotations.adb"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(file));
    // Not open yet: nothing is added.
    EXPECT_FALSE(Add(file, UserPoint(1)).added);
    EXPECT_FALSE(fs::exists(maps_ / platform::Utf16ToUtf8(file.substr(std::u16string(u"\\Maps\\").size()))));
    ASSERT_GT(Open(file), 0);

    PoiRecord annotation = UserPoint(1, 0);
    PoiRecord favorite = UserPoint(2, 4);
    favorite.category = 13;  // a map's point kept as a favorite
    EXPECT_EQ(Add(file, annotation, 77).key, 1);  // the key asked for is not read
    EXPECT_EQ(Add(file, favorite).key, 2);
    // A place keeps every field of the point, its author as the place's
    // source: the tags the engine speaks after an annotation's name, the
    // date, phone, web address, offsets and the rest.
    annotation.key = 1;
    favorite.key = 2;
    EXPECT_EQ(Get(file, 1), annotation);
    EXPECT_EQ(Get(file, 2), favorite);

    PoiRecord moved = UserPoint(3, 1);
    moved.key = 1;
    EXPECT_TRUE(Update(file, moved));
    EXPECT_EQ(Get(file, 1), moved);
    EXPECT_TRUE(Remove(file, 2));
    // The key of a place removed is not given again.
    EXPECT_EQ(Add(file, favorite).key, 3);
    EXPECT_EQ(ListRecords(file).keys, (std::vector<LONG>{1, 3}));
    EXPECT_TRUE(Compress(file));
    EXPECT_EQ(Add(file, favorite).key, 4);
    EXPECT_EQ(Count(file), 3);

    // Closed and opened again, the file gives back what it was given.
    ASSERT_EQ(db_->DbClose(), S_OK);
    ASSERT_GT(Open(file), 0);
    EXPECT_EQ(Get(file, 1), moved);
    favorite.key = 4;
    EXPECT_EQ(Get(file, 4), favorite);
    ASSERT_EQ(db_->DbClose(), S_OK);
  }
  // A places file is no point-of-interest file: its categories are not
  // listed, and it is not the user's point file.
  VARIANT categories;
  VariantInit(&categories);
  LONG count = -1;
  ASSERT_EQ(db_->DbPOIGetCategories(&categories, &count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(NumbersOf<SHORT>(categories, VT_I2).empty());
  VariantClear(&categories);
  EXPECT_EQ(NextKey(u"\\Maps\\Favorites.fdb"), 0);
}

TEST_F(DorvantaRecords, AnAnnotationsFileOfTheFirstVersionKeepsItsPlacesAndTakesTheNewFields) {
  // As the server wrote it before a place kept tags, phone and the rest.
  ASSERT_NO_FATAL_FAILURE(outsidetest::RawSql(maps_ / "Annotations.adb",
                                              std::string(outsidetest::kPlacesVersionOne) +
                                                  outsidetest::InsertPlace("Ampel mit Ton") + ";" +
                                                  outsidetest::InsertPlace("Stufe"),
                                              true));
  const std::u16string file = u"\\Maps\\Annotations.adb";
  ASSERT_EQ(Open(file), 1);
  PoiRecord light;
  light.key = 1;
  light.name = "Ampel mit Ton";
  light.category = 18;
  light.latitude = 53.5574;
  light.longitude = 13.2610;
  light.author = "my walks";
  light.houseNumber = "12";
  light.street = "Turmstraße";
  light.city = "Neubrandenburg";
  light.postalCode = "17033";
  light.country = "Germany";
  EXPECT_EQ(Get(file, 1), light);
  EXPECT_EQ(ListRecords(file).names, (std::vector<std::string>{"Ampel mit Ton", "Stufe"}));

  // An old annotation takes tags; a new one is stored whole beside it.
  light.tags = "taster links";
  light.date = "2024-08-02";
  EXPECT_TRUE(Update(file, light));
  EXPECT_EQ(Get(file, 1), light);
  PoiRecord added = UserPoint(5, 0);
  EXPECT_EQ(Add(file, added).key, 3);
  added.key = 3;
  EXPECT_EQ(Get(file, 3), added);
  EXPECT_EQ(Count(file), 3);
}

// Bytes of a media file: every byte value, NULs among them.
std::string MediaBytes(int n, std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) {
    bytes.push_back(static_cast<char>((i * 31 + static_cast<std::size_t>(n)) & 0xff));
  }
  return bytes;
}

TEST_F(DorvantaRecords, MediaBytesGoInFromAFileAndComeOutByteForByte) {
  ASSERT_EQ(Open(u"\\Maps\\Favorites.fdb"), 1);
  const testing_support::TempFolder outside("outside-root");
  const std::string note = MediaBytes(1, 20000);
  std::ofstream(card_ / "note.wav", std::ios::binary) << note;
  std::ofstream(outside / "far.wav", std::ios::binary) << "far away";
  fs::create_directories(fs::path(root_) / "Temp");

  for (const std::u16string& file : {kUser, std::u16string(u"\\Maps\\Favorites.fdb")}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(file));
    const fs::path copy = fs::path(root_) / "Temp" / "copy.wav";
    fs::remove(copy);

    // A file below the root: its bytes, under its name without the folder.
    PoiRecord point = UserPoint(1);
    point.mediaFile = "\\Storage Card\\note.wav";
    const Added added = Add(file, point);
    ASSERT_TRUE(added.added);
    const ULONG key = static_cast<ULONG>(added.key);
    ASSERT_TRUE(Get(file, key).has_value());
    EXPECT_EQ(Get(file, key)->mediaFile, "note.wav");
    EXPECT_EQ(NamesAndKeys(file, u"*").names, std::vector<std::string>{point.name + "*"});

    // Written out whole, by the name stored or by none; replacing a file.
    std::ofstream(copy) << "an older recording, longer than nothing";
    EXPECT_TRUE(MediaTo(file, key, u"", u"\\Temp\\copy.wav"));
    EXPECT_EQ(Bytes(copy), note);
    fs::remove(copy);
    EXPECT_TRUE(MediaTo(file, key, u"note.wav", u"\\Temp\\copy.wav"));
    EXPECT_EQ(Bytes(copy), note);
    fs::remove(copy);

    // Not written: another name, another key, outside the root, into a
    // folder that is not there, onto a folder.
    const std::u16string outsideTarget = Utf16((outside / "stolen.wav").string());
    EXPECT_FALSE(MediaTo(file, key, u"other.wav", u"\\Temp\\copy.wav"));
    EXPECT_FALSE(MediaTo(file, key + 1, u"", u"\\Temp\\copy.wav"));
    EXPECT_FALSE(MediaTo(file, key, u"", outsideTarget));
    EXPECT_FALSE(MediaTo(file, key, u"", u"\\Nowhere\\copy.wav"));
    EXPECT_FALSE(MediaTo(file, key, u"", u"\\Temp"));
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(outside / "stolen.wav"));
    EXPECT_TRUE(fs::is_directory(fs::path(root_) / "Temp"));

    // Replaced with the stored name: the bytes stay, also once the
    // recording is gone from the card.
    const std::string kept = Bytes(card_ / "note.wav");
    fs::remove(card_ / "note.wav");
    PoiRecord renamed = UserPoint(2);
    renamed.key = key;
    renamed.mediaFile = "note.wav";
    EXPECT_TRUE(Update(file, renamed));
    EXPECT_TRUE(MediaTo(file, key, u"note.wav", u"\\Temp\\copy.wav"));
    EXPECT_EQ(Bytes(copy), note);
    std::ofstream(card_ / "note.wav", std::ios::binary) << kept;

    // Without a media file the bytes go.
    renamed.mediaFile.clear();
    EXPECT_TRUE(Update(file, renamed));
    EXPECT_FALSE(MediaTo(file, key, u"", u"\\Temp\\other.wav"));
    EXPECT_EQ(NamesAndKeys(file, u"*").names, std::vector<std::string>{renamed.name});

    // A name that is no readable file below the root is kept as given,
    // without bytes.
    for (const std::string& named : {std::string("\\Storage Card\\gone.wav"), (outside / "far.wav").string()}) {
      PoiRecord other = UserPoint(3);
      other.mediaFile = named;
      const Added again = Add(file, other);
      ASSERT_TRUE(again.added) << named;
      EXPECT_EQ(Get(file, static_cast<ULONG>(again.key))->mediaFile, named);
      EXPECT_FALSE(MediaTo(file, static_cast<ULONG>(again.key), u"", u"\\Temp\\other.wav")) << named;
    }
    EXPECT_FALSE(fs::exists(fs::path(root_) / "Temp" / "other.wav"));
  }

  // A recording larger than a record keeps is refused with its point.
  fs::resize_file(card_ / "note.wav", dorvanta::kMediaBytesMax + 1);
  PoiRecord big = UserPoint(4);
  big.mediaFile = "\\Storage Card\\note.wav";
  const LONG before = Count(kUser);
  EXPECT_FALSE(Add(kUser, big).added);
  EXPECT_EQ(Count(kUser), before);
  fs::resize_file(card_ / "note.wav", dorvanta::kMediaBytesMax);
  EXPECT_TRUE(Add(kUser, big).added);
}

TEST_F(DorvantaRecords, PointsThatCannotBeStoredAreRefusedWithoutWriting) {
  ASSERT_EQ(Open(u"\\Maps"), 1);
  ASSERT_EQ(Open(u"\\Maps\\Favorites.fdb"), 2);
  ASSERT_TRUE(Add(kUser, UserPoint(1)).added);
  ASSERT_TRUE(Add(u"\\Maps\\Favorites.fdb", UserPoint(1)).added);
  const std::u16string tooLong(dorvanta::kRecordTextMax + 1, u'x');
  struct Case {
    const char* what;
    std::function<void(IPOIObject*)> spoil;
  };
  const Case cases[] = {
      {"latitude past the pole", [](IPOIObject* p) { p->SetLatitude(90.5); }},
      {"longitude not a number", [](IPOIObject* p) { p->SetLongitude(std::nan("")); }},
      {"latitude offset infinite", [](IPOIObject* p) { p->SetLatitudeOffset(INFINITY); }},
      {"category 0", [](IPOIObject* p) { p->SetCategoryNumber(0); }},
      {"category 19", [](IPOIObject* p) { p->SetCategoryNumber(19); }},
      {"negative subcategory", [](IPOIObject* p) { p->SetSubCategoryNumber(-1); }},
      {"a name of 4097 characters", [&](IPOIObject* p) { SetText(p, &IPOIObject::SetName, tooLong); }},
      {"4096 characters of 2 bytes each",
       [](IPOIObject* p) { SetText(p, &IPOIObject::SetDescription, std::u16string(dorvanta::kRecordTextMax, u'ä')); }},
      {"a NUL in the street", [](IPOIObject* p) { SetText(p, &IPOIObject::SetStreet, std::u16string(u"Turm\0x", 6)); }},
      {"half a UTF-16 pair", [](IPOIObject* p) { SetText(p, &IPOIObject::SetEmail, u"a\xD800" u"b"); }},
      {"an unpaired low half", [](IPOIObject* p) { SetText(p, &IPOIObject::SetTags, u"\xDC00"); }},
  };
  const std::u16string files[] = {kUser, u"\\Maps\\Favorites.fdb"};
  const std::string bytesBefore[] = {Bytes(maps_ / "user.pdb"), Bytes(maps_ / "Favorites.fdb")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::u16string& file : files) {
      Ref<IPOIObject> point = Point(UserPoint(2));
      c.spoil(point.get());
      EXPECT_FALSE(Add(file, point.get()).added);
      ASSERT_EQ(point->SetKey(1), S_OK);
      Text text(file);
      VARIANT_BOOL updated = 5;
      EXPECT_EQ(db_->DbUpdateRecord(text, point.get(), &updated), S_OK);
      EXPECT_EQ(updated, VARIANT_FALSE);
    }
  }
  EXPECT_EQ(Bytes(maps_ / "user.pdb"), bytesBefore[0]);
  EXPECT_EQ(Bytes(maps_ / "Favorites.fdb"), bytesBefore[1]);

  // Objects that are no engine points.
  IFoundPOIIndexes* list = nullptr;
  ASSERT_EQ(CreateByClsid(CLSID_FoundPOIIndexes, &list), S_OK);
  Ref<IFoundPOIIndexes> listOwner(list);
  Text user(kUser);
  LONG key = 0;
  VARIANT_BOOL done = 5;
  EXPECT_EQ(db_->DbAddRecord(user, list, -1, &key, &done), E_INVALIDARG);
  EXPECT_EQ(key, -1);
  EXPECT_EQ(done, VARIANT_FALSE);
  EXPECT_EQ(db_->DbAddRecord(user, nullptr, -1, &key, &done), E_INVALIDARG);
  EXPECT_EQ(db_->DbUpdateRecord(user, list, &done), E_INVALIDARG);
  EXPECT_EQ(db_->DbAddRecord(user, Point(UserPoint(2)).get(), -1, nullptr, &done), E_POINTER);
  EXPECT_EQ(db_->DbAddRecord(user, Point(UserPoint(2)).get(), -1, &key, nullptr), E_POINTER);
  EXPECT_EQ(db_->DbRemoveRecord(user, 1, nullptr), E_POINTER);
  EXPECT_EQ(db_->DbPOINextFreeKey(user, nullptr), E_POINTER);
  EXPECT_EQ(db_->DbPOIGetMediaFile(user, 1, nullptr, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(db_->DbPOICompressDatabase(user, nullptr), E_POINTER);
  EXPECT_EQ(Count(kUser), 1);
  EXPECT_EQ(Count(u"\\Maps\\Favorites.fdb"), 1);

  // Files the object does not write: a map's points, a user file outside
  // the root or reached through a link, a file of no point kind. None is
  // made or changed, nor opened for writing.
  const testing_support::TempFolder outside("outside-root");
  WritePoints(outside / "user.pdb", {});
  fs::create_directory_symlink(outside.path(), fs::path(root_) / "Linked");
  const std::string mapBytes = Bytes(maps_ / "Town_POI_01.pdb");
  const std::string outsideBytes = Bytes(outside / "user.pdb");
  const std::u16string refused[] = {kMapPoints, Utf16((outside / "user.pdb").string()), u"\\Linked\\user.pdb",
                                    Utf16((outside / "new.pdb").string()), u"\\Linked\\new.pdb",
                                    u"\\Maps\\points.txt", u"\\NoFolder\\user.pdb"};
  for (const std::u16string& file : refused) {
    SCOPED_TRACE(platform::Utf16ToUtf8(file));
    EXPECT_EQ(NextKey(file), 0);
    EXPECT_FALSE(Add(file, UserPoint(3)).added);
    EXPECT_FALSE(Add(file, UserPoint(3), 40).added);
    PoiRecord replaced = mapPoints_[0];
    replaced.name = "Anders";
    EXPECT_FALSE(Update(file, replaced));
    EXPECT_FALSE(Remove(file, 5));
    EXPECT_FALSE(Compress(file));
  }
  // Opened, they are read as they are.
  EXPECT_EQ(Open(Utf16((outside / "user.pdb").string())), 4);
  EXPECT_FALSE(Add(Utf16((outside / "user.pdb").string()), UserPoint(3)).added);
  EXPECT_EQ(Count(kMapPoints), 2);
  PoiRecord cafe = mapPoints_[0];
  EXPECT_EQ(Get(kMapPoints, 5), cafe);
  EXPECT_EQ(Bytes(maps_ / "Town_POI_01.pdb"), mapBytes);
  EXPECT_EQ(Bytes(outside / "user.pdb"), outsideBytes);
  EXPECT_FALSE(fs::exists(outside / "new.pdb"));
  EXPECT_FALSE(fs::exists(fs::path(root_) / "NoFolder"));
  EXPECT_FALSE(fs::exists(maps_ / "points.txt"));
}

// A file as the map converter wrote it before the point's other texts were
// kept: schema version 1, holding a café.
void MakeVersionOneFile(const fs::path& path) {
  ASSERT_NO_FATAL_FAILURE(outsidetest::RawSql(
      path,
      "CREATE TABLE poi (key INTEGER PRIMARY KEY CHECK (key BETWEEN 0 AND 4294967295), name TEXT NOT NULL, "
      "category INTEGER NOT NULL, subcategory INTEGER NOT NULL, latitude REAL NOT NULL, longitude REAL NOT NULL, "
      "house_number TEXT NOT NULL, street TEXT NOT NULL, city TEXT NOT NULL, postal_code TEXT NOT NULL, "
      "country TEXT NOT NULL, phone TEXT NOT NULL); "
      "INSERT INTO poi VALUES (3, 'Café am Tor', 18, 1, 53.5561, 13.2608, '1', 'Turmstraße', 'Neubrandenburg', "
      "'17033', 'DE', ''); PRAGMA user_version = 1; PRAGMA application_id = " +
          std::to_string(0x506F6944),
      true));
}

TEST_F(DorvantaRecords, OldFilesAreReadAsTheyAreAndAUserFileIsBroughtUpToDate) {
  const fs::path oldMaps = fs::path(root_) / "OldMaps";
  fs::create_directories(oldMaps);
  ASSERT_NO_FATAL_FAILURE(MakeVersionOneFile(oldMaps / "Old_POI_01.pdb"));
  std::ofstream(oldMaps / "Old_POI_01.rmf") << "the map";
  ASSERT_NO_FATAL_FAILURE(MakeVersionOneFile(oldMaps / "user.pdb"));
  const std::string mapBytes = Bytes(oldMaps / "Old_POI_01.pdb");

  ASSERT_EQ(Open(u"\\OldMaps"), 2);
  PoiRecord cafe;
  cafe.key = 3;
  cafe.name = "Café am Tor";
  cafe.category = 18;
  cafe.subcategory = 1;
  cafe.latitude = 53.5561;
  cafe.longitude = 13.2608;
  cafe.houseNumber = "1";
  cafe.street = "Turmstraße";
  cafe.city = "Neubrandenburg";
  cafe.postalCode = "17033";
  cafe.country = "DE";
  EXPECT_EQ(Get(u"\\OldMaps\\Old_POI_01.pdb", 3), cafe);
  EXPECT_EQ(Get(u"\\OldMaps\\user.pdb", 3), cafe);
  // The user's file takes the new fields; the map's is not written.
  PoiRecord richer = UserPoint(4);
  richer.key = 3;
  EXPECT_TRUE(Update(u"\\OldMaps\\user.pdb", richer));
  EXPECT_EQ(Get(u"\\OldMaps\\user.pdb", 3), richer);
  EXPECT_FALSE(Update(u"\\OldMaps\\Old_POI_01.pdb", richer));
  EXPECT_FALSE(Compress(u"\\OldMaps\\Old_POI_01.pdb"));
  ASSERT_EQ(db_->DbClose(), S_OK);
  EXPECT_EQ(Bytes(oldMaps / "Old_POI_01.pdb"), mapBytes);

  // Both old and new files list their categories together.
  ASSERT_EQ(Open(u"\\OldMaps"), 2);
  ASSERT_EQ(Open(u"\\Maps"), 3);
  VARIANT list;
  VariantInit(&list);
  LONG count = -1;
  ASSERT_EQ(db_->DbPOIGetCategories(&list, &count), S_OK);
  EXPECT_EQ(NumbersOf<SHORT>(list, VT_I2), (std::vector<SHORT>{8, 13, 18}));
  EXPECT_EQ(count, 3);
  ASSERT_EQ(db_->DbPOIGetSubCategories(18, &list, &count), S_OK);  // the old list is freed
  EXPECT_EQ(NumbersOf<SHORT>(list, VT_I2), (std::vector<SHORT>{1}));
  EXPECT_EQ(count, 1);
  ASSERT_EQ(db_->DbPOIGetSubCategories(13, &list, &count), S_OK);
  EXPECT_EQ(NumbersOf<SHORT>(list, VT_I2), (std::vector<SHORT>{1}));
  ASSERT_EQ(db_->DbPOIGetSubCategories(2, &list, &count), S_OK);
  EXPECT_TRUE(NumbersOf<SHORT>(list, VT_I2).empty());
  EXPECT_EQ(count, 0);
  VariantClear(&list);
  EXPECT_EQ(db_->DbPOIGetCategories(nullptr, &count), E_POINTER);
  EXPECT_EQ(db_->DbPOIGetSubCategories(1, &list, nullptr), E_POINTER);
}

// ---- the search by text ----------------------------------------------------------------

// One search as the engine asks for it: the text in one field of the search
// object, the configuration's flags, and where the page starts.
struct Search {
  TextSetter field = &IPOIObject::SetName;
  std::u16string typed;
  bool startsWith = false;
  bool wholeWord = false;
  bool privateOnly = false;
  bool publicOnly = false;
  LONG pageSize = 0;
};

struct Page {
  HRESULT hr = E_FAIL;
  bool found = false;
  LONG position = -99;
  std::vector<std::pair<std::string, ULONG>> entries;
};

class DorvantaFind : public DorvantaRecords {
 protected:
  void SetUp() override {
    DorvantaRecords::SetUp();
    if (HasFatalFailure()) return;
    const auto point = [](std::uint32_t key, const char* name, std::int16_t subcategory) {
      PoiRecord r;
      r.key = key;
      r.name = name;
      r.category = 18;
      r.subcategory = subcategory;
      r.latitude = 53.55;
      r.longitude = 13.26;
      r.city = "Neubrandenburg";
      return r;
    };
    PoiRecord mueller = point(1, "Café Müller", 1);
    mueller.street = "Hauptstraße";
    mueller.postalCode = "17033";
    PoiRecord cafeteria = point(2, "Cafeteria am Markt", 2);
    cafeteria.description = "Kuchen und Kaffee";
    PoiRecord gate = point(3, "Straßencafé Tor", 2);
    gate.street = "Friedländer Str.";
    PoiRecord bakery = point(4, "Bäckerei Kühn", 1);
    bakery.tags = "Brot Kuchen";
    bakery.city = "Burg Stargard";
    ASSERT_NO_FATAL_FAILURE(WritePoints(maps_ / "user.pdb", {mueller, cafeteria, gate, bakery}));
    ASSERT_EQ(Open(u"\\Maps"), 2);

    IFoundPOIIndexes* list = nullptr;
    ASSERT_EQ(CreateByClsid(CLSID_FoundPOIIndexes, &list), S_OK);
    list_.reset(list);
    // As the map engine found them, nearest first: among them a file that
    // is not open and a key without a record.
    const std::pair<std::u16string, ULONG> entries[] = {
        {kUser, 1}, {kUser, 2}, {u"\\Maps\\Closed.pdb", 7}, {kUser, 3}, {kUser, 99}, {kMapPoints, 5}, {kUser, 4}};
    for (const auto& [file, key] : entries) {
      Text text(file);
      ASSERT_EQ(list_->Add(text, key), S_OK);
    }
  }
  void TearDown() override {
    list_.reset();
    DorvantaRecords::TearDown();
  }

  Ref<IPOISearchConfigurationObject> Configure(const Search& s) {
    IPOISearchConfigurationObject* configuration = nullptr;
    EXPECT_EQ(CreateByClsid(CLSID_POISearchConfigurationObject, &configuration), S_OK);
    Ref<IPOISearchConfigurationObject> owner(configuration);
    IPOIObject* object = nullptr;
    EXPECT_EQ(CreateByClsid(CLSID_POIObject, &object), S_OK);
    Ref<IPOIObject> objectOwner(object);
    EXPECT_EQ(SetText(object, s.field, s.typed), S_OK);
    EXPECT_EQ(configuration->SetPOISearchObject(object), S_OK);
    EXPECT_EQ(configuration->SetStartsWithSearch(s.startsWith ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    EXPECT_EQ(configuration->SetWholeWord(s.wholeWord ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    EXPECT_EQ(configuration->SetUserPrivateOnly(s.privateOnly ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    EXPECT_EQ(configuration->SetUserPublicOnly(s.publicOnly ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    EXPECT_EQ(configuration->SetMaxSearchResults(s.pageSize), S_OK);
    return owner;
  }

  Page Find(const Search& s, LONG position) {
    Ref<IPOISearchConfigurationObject> configuration = Configure(s);
    Page page;
    page.position = position;
    IUnknown* found = nullptr;
    VARIANT_BOOL flag = 5;
    page.hr = db_->DbPOIFind(list_.get(), configuration.get(), &page.position, &found, &flag);
    page.found = flag == VARIANT_TRUE;
    EXPECT_EQ(page.found, found != nullptr) << "a list comes when found, and only then";
    if (found == nullptr) return page;
    IFoundPOIIndexes* entries = nullptr;
    EXPECT_EQ(found->QueryInterface(IID_IFoundPOIIndexes, reinterpret_cast<void**>(&entries)), S_OK);
    found->Release();
    Ref<IFoundPOIIndexes> owner(entries);
    if (entries == nullptr) return page;
    LONG count = 0;
    EXPECT_EQ(entries->Count(&count), S_OK);
    for (LONG i = 0; i < count; ++i) {
      BSTR file = nullptr;
      ULONG key = 0;
      EXPECT_EQ(entries->Get(i, &file, &key, nullptr), S_OK);
      page.entries.emplace_back(platform::Utf16ToUtf8(std::u16string_view(file, SysStringLen(file))), key);
      SysFreeString(file);
    }
    return page;
  }

  // The entries of the found list at these positions, as a page holds them.
  static std::vector<std::pair<std::string, ULONG>> At(std::initializer_list<int> positions) {
    const std::pair<std::string, ULONG> all[] = {{"\\Maps\\user.pdb", 1},   {"\\Maps\\user.pdb", 2},
                                                 {"\\Maps\\Closed.pdb", 7}, {"\\Maps\\user.pdb", 3},
                                                 {"\\Maps\\user.pdb", 99},  {"\\Maps\\Town_POI_01.pdb", 5},
                                                 {"\\Maps\\user.pdb", 4}};
    std::vector<std::pair<std::string, ULONG>> entries;
    for (int p : positions) entries.push_back(all[p]);
    return entries;
  }

  Ref<IFoundPOIIndexes> list_;
};

constexpr LONG kEntries = 7;

TEST_F(DorvantaFind, TheTypedTextIsMatchedInTheFieldAsTheAddressSearchFoldsIt) {
  // The engine's main search field is the first field of its search object
  // that holds a text.
  const TextSetter name = &IPOIObject::SetName;
  const TextSetter street = &IPOIObject::SetStreet;
  const TextSetter city = &IPOIObject::SetCity;
  struct Case {
    Search search;
    std::vector<std::pair<std::string, ULONG>> found;  // in the order of the found list
  };
  const Case cases[] = {
      // Word beginnings: accents and case folded, each word anywhere.
      {{name, u"cafe"}, At({0, 1, 5})},
      {{name, u"CAFÉ"}, At({0, 1, 5})},
      {{name, u"café m"}, At({0, 1})},
      {{name, u"müller café"}, At({0})},
      {{name, u"strasse"}, At({3})},
      {{name, u"baeckerei"}, {}},
      // Whole words.
      {{name, u"cafe", false, true}, At({0, 5})},
      {{name, u"cafeteria", false, true}, At({1})},
      {{street, u"straße", false, true}, At({3, 5})},  // "Str." is "Straße"
      {{street, u"hauptstr.", false, true}, At({0})},
      // The field's text begins with the typed text.
      {{name, u"cafe", true}, At({0, 1, 5})},
      {{name, u"CAFÉ MÜL", true}, At({0})},
      {{name, u"müller café", true}, {}},
      {{name, u"tor", true}, {}},
      // The address is the number, street, city, state, country and postal
      // code: a word in any of them, or one of them beginning with the text.
      {{city, u"stargard"}, At({5, 6})},
      {{city, u"burg", true}, At({6})},
      {{city, u"neubrandenburg stargarder"}, At({5})},
      {{&IPOIObject::SetZipCode, u"17033"}, At({0})},
      {{&IPOIObject::SetTags, u"kuchen"}, At({6})},
      {{&IPOIObject::SetDescription, u"KUCHEN"}, At({1})},
      // The user point filters, also with no text at all.
      {{name, u"", false, false, true, false}, At({0, 6})},
      {{name, u"", false, false, false, true}, At({1, 3})},
      {{name, u"", false, false, true, true}, At({0, 1, 3, 6})},
      {{name, u""}, At({0, 1, 3, 5, 6})},
      {{name, u"cafe", true, false, true, false}, At({0})},
      {{name, u"cafe", false, false, false, true}, At({1})},
      // Typed query syntax and SQL are words or nothing.
      {{name, u"cafe\" OR *"}, {}},
      {{name, u"x'; DROP TABLE poi; --"}, {}},
      {{name, u"^*:-\"()"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + platform::Utf16ToUtf8(c.search.typed) + "\"" + (c.search.startsWith ? " starts" : "") +
                 (c.search.wholeWord ? " whole" : "") + (c.search.privateOnly ? " private" : "") +
                 (c.search.publicOnly ? " public" : ""));
    const Page page = Find(c.search, 0);
    EXPECT_EQ(page.hr, S_OK);
    EXPECT_EQ(page.found, !c.found.empty());
    EXPECT_EQ(page.entries, c.found);
    // Found: the last entry looked at (the list's last); else every entry.
    EXPECT_EQ(page.position, c.found.empty() ? kEntries : kEntries - 1);
  }
  // Nothing written, nothing dropped.
  EXPECT_EQ(Count(kUser), 4);
}

TEST_F(DorvantaFind, PagesGoOnAfterTheLastEntryLookedAt) {
  // Each call starts where the caller's step after the last page led.
  struct Call {
    LONG from;
    std::vector<std::pair<std::string, ULONG>> page;
    LONG position;
  };
  struct Case {
    const char* what;
    Search search;
    std::vector<Call> calls;
  };
  const Case cases[] = {
      {"two a page",
       {&IPOIObject::SetName, u"", false, false, false, false, 2},
       {{0, At({0, 1}), 1}, {2, At({3, 5}), 5}, {6, At({6}), 6}, {7, {}, kEntries}}},
      {"one private point a page",
       {&IPOIObject::SetName, u"", false, false, true, false, 1},
       {{0, At({0}), 0}, {1, At({6}), 6}, {7, {}, kEntries}}},
      {"a page size below 1 is 25",
       {&IPOIObject::SetName, u"", false, false, false, false, -3},
       {{0, At({0, 1, 3, 5, 6}), 6}}},
      {"starting past the entries, or before them",
       {&IPOIObject::SetName, u"cafe", false, false, false, false, 2},
       {{40, {}, kEntries}, {-5, At({0, 1}), 1}, {2, At({5}), 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Call& call : c.calls) {
      SCOPED_TRACE(call.from);
      const Page page = Find(c.search, call.from);
      EXPECT_EQ(page.hr, S_OK);
      EXPECT_EQ(page.found, !call.page.empty());
      EXPECT_EQ(page.entries, call.page);
      EXPECT_EQ(page.position, call.position);
    }
  }
}

TEST_F(DorvantaFind, WhatTheSearchRefuses) {
  // The longest typed text is taken; one more character is refused.
  EXPECT_EQ(Find({&IPOIObject::SetName, std::u16string(dorvanta::kMaxTypedChars, u'a')}, 0).hr, S_OK);
  const Page tooLong = Find({&IPOIObject::SetName, std::u16string(dorvanta::kMaxTypedChars + 1, u'a')}, 3);
  EXPECT_EQ(tooLong.hr, E_INVALIDARG);
  EXPECT_FALSE(tooLong.found);
  EXPECT_EQ(tooLong.position, 3);

  Ref<IPOISearchConfigurationObject> configuration = Configure({&IPOIObject::SetName, u"cafe"});
  LONG position = 0;
  IUnknown* page = reinterpret_cast<IUnknown*>(0x1);
  VARIANT_BOOL found = VARIANT_TRUE;
  EXPECT_EQ(db_->DbPOIFind(nullptr, configuration.get(), &position, &page, &found), E_POINTER);
  EXPECT_EQ(page, nullptr);
  EXPECT_EQ(found, VARIANT_FALSE);
  EXPECT_EQ(db_->DbPOIFind(list_.get(), nullptr, &position, &page, &found), E_POINTER);
  EXPECT_EQ(db_->DbPOIFind(list_.get(), configuration.get(), nullptr, &page, &found), E_POINTER);
  EXPECT_EQ(db_->DbPOIFind(list_.get(), configuration.get(), &position, nullptr, &found), E_POINTER);
  EXPECT_EQ(db_->DbPOIFind(list_.get(), configuration.get(), &position, &page, nullptr), E_POINTER);
  // Each where the other belongs.
  EXPECT_EQ(db_->DbPOIFind(configuration.get(), configuration.get(), &position, &page, &found), E_NOINTERFACE);
  EXPECT_EQ(db_->DbPOIFind(list_.get(), list_.get(), &position, &page, &found), E_NOINTERFACE);
  EXPECT_EQ(page, nullptr);
  EXPECT_EQ(position, 0);

  // Once the files are closed no entry's record is there.
  ASSERT_EQ(db_->DbClose(), S_OK);
  const Page closed = Find({&IPOIObject::SetName, u""}, 0);
  EXPECT_EQ(closed.hr, S_OK);
  EXPECT_FALSE(closed.found);
  EXPECT_EQ(closed.position, kEntries);
}

}  // namespace
