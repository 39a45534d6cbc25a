// The demo map's address databases, written by the converter beside the map,
// held against the OpenStreetMap extract read here with libosmium,
// independently of the converter. Every (street, city) of the extract's
// address nodes is typed into the database server's search as the engine
// does it (city, then street, by whole words), and the street records found
// are handed to the real map engine: its postal code for the street
// (IMap::GetPostalFromFids) and the place of the address's own house number
// (IMap::GetAddress). Both servers are created through the registry, as the
// navigation engine creates them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "typelib/CartovelLib.h"
#include "typelib/DorvantaLib.h"
#include "typelib/VovLib.h"
#include "mapengine/object/Geometry.h"
#include "platform/com/owners.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tests/mapengine/object/extract_junctions.h"
#include "tests/outside/dorvanta/address_search_calls.h"
#include "tests/support/com_server_fixture.h"

namespace {

namespace fs = std::filesystem;

BSTR NewBstr(const std::string& utf8) {
  const std::u16string text = platform::Utf8ToUtf16(utf8);
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

std::string TakeText(BSTR text) {
  std::string utf8 = platform::Utf16ToUtf8(std::u16string_view(text == nullptr ? u"" : text, SysStringLen(text)));
  SysFreeString(text);
  return utf8;
}

double MetresBetween(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kEarthMetres = 6371000.0;
  constexpr double kRadians = 3.14159265358979323846 / 180.0;
  const double x = (lon2 - lon1) * kRadians * std::cos((lat1 + lat2) / 2 * kRadians);
  const double y = (lat2 - lat1) * kRadians;
  return std::sqrt(x * x + y * y) * kEarthMetres;
}

class AddressDatabaseDemo : public ComServerTest {
 protected:
  AddressDatabaseDemo() : ComServerTest(DORVANTA_LIBRARY_PATH) {}

  void SetUp() override {
    ComServerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK);
    for (const char* path : {VOV_LIBRARY_PATH, CARTOVEL_LIBRARY_PATH}) {
      HMODULE library = LoadLibraryW(platform::Utf8ToUtf16(path).c_str());
      ASSERT_NE(library, nullptr) << platform::LastModuleError();
      others_.push_back(library);
      auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllRegisterServer"));
      ASSERT_NE(registerServer, nullptr);
      ASSERT_EQ(registerServer(), S_OK);
    }
    const fs::path maps = fs::path(root_) / "Storage Card" / "Maps";
    fs::create_directories(maps);
    for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg.cdb", "Neubrandenburg.zdb"}) {
      fs::copy_file(fs::path(DEMO_MAP_DIR) / file, maps / file);
    }
    ASSERT_EQ(Create(u"Dorvanta.AddressDatabase", &db_), S_OK);
    ASSERT_EQ(Create(u"VOV.AddressSearchConfigurationObject", &configuration_), S_OK);
    ASSERT_EQ(Create(u"Cartovel.Map", &map_), S_OK);
  }
  void TearDown() override {
    if (db_ != nullptr) db_->DbClose(), db_->Release();
    if (configuration_ != nullptr) configuration_->Release();
    if (map_ != nullptr) map_->CleanUp(), map_->Release();
    ComServerTest::TearDown();
    for (HMODULE library : others_) FreeLibrary(library);
  }

  // The engine's start: the maps, then the address databases of their folder.
  void OpenMapsAndDatabases() {
    BSTR none = SysAllocString(u"");
    BSTR settings = SysAllocString(u"\\CompactFlash\\settings");
    BSTR result = nullptr;
    ASSERT_EQ(map_->Initalize(none, settings, none, VARIANT_TRUE, &result), S_OK);
    EXPECT_EQ(TakeText(result), "OK");
    SysFreeString(none);
    SysFreeString(settings);
    BSTR folder = SysAllocString(u"\\Storage Card\\Maps");
    LONG open = 0;
    ASSERT_EQ(db_->DbOpen(folder, &open), S_OK);
    SysFreeString(folder);
    ASSERT_EQ(open, 2) << "the city and the postal database of the demo map";
  }

  // The city and postal code the map engine's where am I ("ALL") tells at
  // a position, and the street it names there.
  struct Told {
    std::string street, city, postcode;
  };
  Told WhereAmI(TiPoint at) {
    const DegreePoint p = MapUnitsToDegrees(at.x, at.y);
    Told told;
    BSTR request = SysAllocString(u"ALL");
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(map_->GetLocationDetails(p.latitude, p.longitude, -1, &request, &result), S_OK);
    SysFreeString(request);
    LONG index = 0;
    VARIANT item;
    VariantInit(&item);
    if (result.vt == (VT_ARRAY | VT_VARIANT) && SafeArrayGetElement(result.parray, &index, &item) == S_OK &&
        item.vt == VT_DISPATCH) {
      ILocationDetails* d = nullptr;
      if (item.pdispVal->QueryInterface(IidOf<ILocationDetails>(), reinterpret_cast<void**>(&d)) == S_OK) {
        BSTR text = nullptr;
        if (d->GetStreetName(&text) == S_OK) told.street = TakeText(text);
        if (d->GetCity(&text) == S_OK) told.city = TakeText(text);
        if (d->GetZipcode(&text) == S_OK) told.postcode = TakeText(text);
        d->Release();
      }
    }
    VariantClear(&item);
    VariantClear(&result);
    return told;
  }

  std::vector<HMODULE> others_;
  IAddressDatabase* db_ = nullptr;
  IAddressSearchConfigurationObject* configuration_ = nullptr;
  IMap* map_ = nullptr;
};

TEST_F(AddressDatabaseDemo, EveryStreetOfTheExtractsAddressesIsFoundAndLeadsTheMapEngineToIt) {
  OpenMapsAndDatabases();
  if (HasFatalFailure()) return;
  outsidetest::SearchCalls calls(db_, configuration_);
  // The map names the address search offers are the map engine's: its own
  // list names the map by its file, which the city search takes as well.
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  ASSERT_EQ(db_->DbGetMapList(VARIANT_FALSE, &list, &count), S_OK);
  const std::vector<std::string> mapNames = outsidetest::ListTexts(list);
  VariantClear(&list);
  ASSERT_EQ(mapNames, std::vector<std::string>{"Neubrandenburg"});
  BSTR search = SysAllocString(u"");
  ASSERT_EQ(map_->FindMatchingMaps(search, &list), S_OK);
  SysFreeString(search);
  const std::vector<std::string> matching = outsidetest::ListTexts(list);
  VariantClear(&list);
  ASSERT_EQ(matching.size(), 1u);
  EXPECT_EQ(calls.FindCity(matching[0], "Neubrandenburg", false).names, std::vector<std::string>{"Neubrandenburg"})
      << "the map as the map engine lists it: " << matching[0];
  // The street the demo starts on, by its first letters and by its name.
  for (const auto& [typed, startsWith] :
       std::vector<std::pair<std::string, bool>>{{"stargarder str", true}, {"Stargarder Straße", false}}) {
    EXPECT_EQ(calls.FindStreet(typed, startsWith).names, std::vector<std::string>{"Stargarder Straße"}) << typed;
  }

  // The extract's addresses by street and city.
  std::map<std::pair<std::string, std::string>, std::vector<OsmAddress>> byStreet;
  for (const OsmAddress& a : ReadExtractAddresses(DEMO_OSM_PATH)) {
    if (!a.city.empty()) byStreet[{a.street, a.city}].push_back(a);
  }
  ASSERT_GT(byStreet.size(), 300u) << "the extract holds several hundred streets with addresses";

  std::size_t streets = 0, streetsFound = 0, cityMissing = 0;
  std::size_t addresses = 0, withPostcode = 0, postcodeRight = 0, placed = 0, within30 = 0, anyWithin30 = 0;
  std::size_t notOnTheRecordsPiece = 0, heldButFar = 0, within100 = 0, firstWithin30 = 0;
  std::vector<std::string> missing;
  for (const auto& [key, here] : byStreet) {
    const auto& [street, city] = key;
    ++streets;
    const outsidetest::SearchAnswer cities = calls.FindCity("Neubrandenburg", city, false);
    ASSERT_EQ(cities.hr, S_OK);
    const auto at = std::find(cities.names.begin(), cities.names.end(), city);
    if (at == cities.names.end()) {
      ++cityMissing;
      if (missing.size() < 12) missing.push_back(street + " (city " + city + " not found)");
      continue;
    }
    const outsidetest::SearchAnswer found =
        calls.FindStreet(street, false, static_cast<LONG>(at - cities.names.begin()));
    ASSERT_EQ(found.hr, S_OK);
    if (found.names != std::vector<std::string>{street}) {
      if (missing.size() < 12) missing.push_back(street + " in " + city);
      continue;
    }
    ++streetsFound;
    EXPECT_EQ(found.resultsType, found.count == 1 && calls.Records().size() == 1 ? 4 : 6);
    const std::vector<outsidetest::StreetRecord> records = calls.Records();
    ASSERT_FALSE(records.empty());

    // The postal code of each record, as the engine asks it for city records.
    std::vector<std::string> postcodes;
    for (const outsidetest::StreetRecord& r : records) {
      EXPECT_EQ(r.flag, 0);
      EXPECT_EQ(r.map, "Neubrandenburg");
      BSTR mapName = NewBstr(r.map);
      BSTR postcode = nullptr;
      EXPECT_EQ(map_->GetPostalFromFids(mapName, r.fid1, r.fid2, r.fid3, &postcode), S_OK) << street;
      SysFreeString(mapName);
      postcodes.push_back(TakeText(postcode));
    }

    for (const OsmAddress& a : here) {
      ++addresses;
      // The entry the user takes: the records of the address's postal code
      // (the engine lists a street's records by name and postal code, one
      // entry for all records of the same text).
      std::size_t chosen = 0;
      if (!a.postcode.empty()) {
        ++withPostcode;
        const auto right = std::find(postcodes.begin(), postcodes.end(), a.postcode);
        if (right != postcodes.end()) {
          ++postcodeRight;
          chosen = static_cast<std::size_t>(right - postcodes.begin());
        }
      }
      const DegreePoint truth = MapUnitsToDegrees(a.point.x, a.point.y);
      struct Answer {
        bool ok = false;
        double metres = 0;
        INT matched = 0;
      };
      std::vector<Answer> answers(records.size());
      bool anyNear = false;
      for (std::size_t i = 0; i < records.size(); ++i) {
        const outsidetest::StreetRecord& r = records[i];
        BSTR mapName = NewBstr(r.map);
        BSTR number = NewBstr(std::to_string(a.number));
        IAddressDetails* details = nullptr;
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ(map_->GetAddress(mapName, r.fid1, r.fid2, r.fid3, number, &details, &ok), S_OK) << street;
        SysFreeString(mapName);
        SysFreeString(number);
        if (details == nullptr) continue;
        std::unique_ptr<IAddressDetails, com::Releaser> owner(details);
        if (ok != VARIANT_TRUE) continue;
        double latitude = 0, longitude = 0;
        Answer& answer = answers[i];
        details->GetLatitude(&latitude);
        details->GetLongitude(&longitude);
        details->GetAddressMatched(&answer.matched);
        answer.ok = true;
        answer.metres = MetresBetween(latitude, longitude, truth.latitude, truth.longitude);
        anyNear = anyNear || answer.metres <= 30.0;
      }
      if (anyNear) ++anyWithin30;
      // The engine's choice within the entry: the first record whose answer
      // holds the number, else the entry's first record.
      std::size_t taken = records.size();
      for (std::size_t i = chosen; i < records.size(); ++i) {
        if (postcodes[i] != postcodes[chosen] || !answers[i].ok || answers[i].matched != 1) continue;
        taken = i;
        break;
      }
      if (taken == records.size()) taken = chosen;
      if (answers[chosen].ok && answers[chosen].metres <= 30.0) ++firstWithin30;
      if (!answers[taken].ok) continue;
      ++placed;
      if (answers[taken].metres <= 100.0) ++within100;
      if (answers[taken].metres <= 30.0) {
        ++within30;
      } else if (answers[taken].matched == 0) {
        ++notOnTheRecordsPiece;
      } else {
        ++heldButFar;
      }
    }
  }
  std::printf(
      "streets (street, city) of the extract's addresses: %zu, found by typing city and street: %zu (%.1f%%), "
      "city not found: %zu\n",
      streets, streetsFound, 100.0 * streetsFound / streets, cityMissing);
  std::printf("addresses on the streets found: %zu; with a postcode: %zu, the postcode among the records': %zu (%.1f%%)\n",
              addresses, withPostcode, postcodeRight, 100.0 * postcodeRight / std::max<std::size_t>(1, withPostcode));
  std::printf(
      "house number placed by GetAddress with the record the engine takes: %zu, within 30 m: %zu (%.1f%%), "
      "within 100 m: %zu (%.1f%%); within 30 m with the entry's first record: %zu (%.1f%%), with any record of "
      "the street: %zu (%.1f%%)\n",
      placed, within30, 100.0 * within30 / std::max<std::size_t>(1, placed), within100,
      100.0 * within100 / std::max<std::size_t>(1, placed), firstWithin30,
      100.0 * firstWithin30 / std::max<std::size_t>(1, addresses), anyWithin30,
      100.0 * anyWithin30 / std::max<std::size_t>(1, addresses));
  std::printf(
      "farther: the number not in the range of the record's piece (on another way of the street): %zu, "
      "in its range but placed farther: %zu\n",
      notOnTheRecordsPiece, heldButFar);
  for (const std::string& m : missing) std::printf("  not found: %s\n", m.c_str());

  // Floors a little below what was measured (98.9%, 100%, 84.8%, 97.9%).
  // The map engine places a number by its street's range, interpolated
  // along the run of the feature that carries it, and reaches only the
  // pieces of that one range; the converter cuts a street at its houses,
  // each piece with its own range, writes a record per piece, the houses'
  // own first, and the engine takes the first record of the entry whose
  // range holds the number. With one range per way 44% landed within 30 m
  // and 88% within 100 m; with one record per connected stretch of a
  // street, and that record taken, 32% and 76%. What stays farther is
  // mostly houses set back from their street (measured here from the
  // address node, not from its foot on the street), numbers with letters
  // typed without them, and numbers given twice.
  EXPECT_GE(streetsFound * 100, streets * 97);
  EXPECT_GE(postcodeRight * 100, withPostcode * 99);
  EXPECT_GE(within30 * 100, placed * 82);
  EXPECT_GE(within100 * 100, placed * 96);
}

// Every named street of the extract (libosmium) is asked where am I at the
// middle of its middle segment; where the map engine names the street there,
// the city it tells must be in the city database with that street in it,
// and the postal code it tells, when the street's own addresses have that
// one, in the postal database with the street. Every city where am I tells
// at any street of the extract, named or not, is in the city database.
TEST_F(AddressDatabaseDemo, EveryNamedStreetIsUnderTheCityWhereAmINamesForItAndEveryCityToldIsListed) {
  OpenMapsAndDatabases();
  if (HasFatalFailure()) return;
  outsidetest::SearchCalls calls(db_, configuration_);
  const ExtractJunctions extract = ReadExtractJunctions(DEMO_OSM_PATH);
  ASSERT_TRUE(extract.error.empty()) << extract.error;
  std::map<std::string, std::set<std::string>> postcodesOf;  // street -> postal codes of its addresses
  for (const OsmAddress& a : ReadExtractAddresses(DEMO_OSM_PATH)) {
    if (!a.postcode.empty()) postcodesOf[a.street].insert(a.postcode);
  }

  // The streets in a place, by a search of the place's exact name and then
  // the street's: found when the place is listed and the street in it.
  std::map<std::string, LONG> placeIndex;  // place -> its index in the place list, -1 when not listed
  const auto placeAt = [&](const std::string& place) {
    const auto kept = placeIndex.find(place);
    if (kept != placeIndex.end()) return kept->second;
    const outsidetest::SearchAnswer places = calls.FindCity("Neubrandenburg", place, false);
    EXPECT_EQ(places.hr, S_OK);
    const auto at = std::find(places.names.begin(), places.names.end(), place);
    const LONG index = at == places.names.end() ? -1 : static_cast<LONG>(at - places.names.begin());
    placeIndex.emplace(place, index);
    return index;
  };
  // The street is typed as a user types it, by its first letters (all but
  // the last character): typed whole, a name the search takes as equal
  // ("Peter-Tschaikowski-Str." for "...Straße") would stand in for it.
  const auto listedIn = [&](const std::string& place, const std::string& street) {
    const LONG index = placeAt(place);
    if (index < 0) return false;
    std::string typed = street.substr(0, street.size() - 1);
    while (!typed.empty() && (static_cast<unsigned char>(typed.back()) & 0xC0) == 0x80) typed.pop_back();
    if (!typed.empty() && static_cast<unsigned char>(typed.back()) >= 0xC0) typed.pop_back();
    calls.FindCity("Neubrandenburg", place, false);  // the place list the street search picks from
    const outsidetest::SearchAnswer found = calls.FindStreet(typed, true, index);
    return std::find(found.names.begin(), found.names.end(), street) != found.names.end();
  };

  std::set<std::pair<std::string, std::string>> streets, missing;  // (street, city told)
  std::set<std::string> streetNames, namesMissing, namesWithoutCity, citiesTold, citiesMissing;
  std::size_t asked = 0, toldOther = 0, postalAsked = 0, postalMissing = 0;
  std::vector<std::string> examples;
  for (const OsmStreetRun& run : extract.runs) {
    if (run.classDigit < 5) continue;
    const std::size_t middle = (run.points.size() - 1) / 2;
    const TiPoint a = run.points[middle], b = run.points[middle + 1];
    const Told told = WhereAmI(TiPoint{a.x + (b.x - a.x) / 2, a.y + (b.y - a.y) / 2});
    if (!told.city.empty()) citiesTold.insert(told.city);
    if (run.name.empty()) continue;
    ++asked;
    if (told.street != run.name) {
      ++toldOther;  // another street is nearer there, or the name is told otherwise
      continue;
    }
    streetNames.insert(run.name);
    if (told.city.empty()) {
      namesWithoutCity.insert(run.name);
    } else if (streets.emplace(run.name, told.city).second && !listedIn(told.city, run.name)) {
      missing.emplace(run.name, told.city);
      namesMissing.insert(run.name);
      if (examples.size() < 12) examples.push_back(run.name + " in " + told.city);
    }
    const auto own = postcodesOf.find(run.name);
    if (!told.postcode.empty() && own != postcodesOf.end() && own->second.contains(told.postcode)) {
      ++postalAsked;
      if (!listedIn(told.postcode, run.name)) {
        ++postalMissing;
        if (examples.size() < 12) examples.push_back(run.name + " in " + told.postcode);
      }
    }
  }
  for (const std::string& city : citiesTold) {
    if (placeAt(city) < 0) citiesMissing.insert(city);
  }
  std::printf("named street ways asked at their middle: %zu, where am I named another street at %zu\n", asked,
              toldOther);
  std::printf("named streets (by name): %zu, without a city told: %zu; (street, city) pairs: %zu, not in the city "
              "database: %zu (%zu names)\n",
              streetNames.size(), namesWithoutCity.size(), streets.size(), missing.size(), namesMissing.size());
  std::printf("streets whose told postal code is one of their addresses': %zu, not in the postal database: %zu\n",
              postalAsked, postalMissing);
  std::printf("cities where am I tells: %zu, not in the city database: %zu\n", citiesTold.size(),
              citiesMissing.size());
  for (const std::string& e : examples) std::printf("  missing: %s\n", e.c_str());
  for (const std::string& c : citiesMissing) std::printf("  city not listed: %s\n", c.c_str());
  for (const std::string& n : namesWithoutCity) std::printf("  no city told on: %s\n", n.c_str());

  ASSERT_GT(streetNames.size(), 500u) << "the extract names several hundred streets";
  EXPECT_LE(toldOther * 10, asked) << "where am I names the street itself at the middle of most of its ways";
  EXPECT_TRUE(missing.empty());
  EXPECT_EQ(postalMissing, 0u);
  EXPECT_GT(citiesTold.size(), 5u);
  EXPECT_TRUE(citiesMissing.empty());
}

}  // namespace
