// The point-of-interest search through the running engine on the demo maps:
// from addresses of the extract, for every category, the points the engine
// hands out (a search, then the same search continued outwards) are the map
// engine's own answers to the same requests, in the same order, and every
// point read back has the name, address, phone, web and e-mail addresses of
// the extract's object at its point (read with libosmium on its own). A continued search keeps the
// indexes of the points it gave before; a category the maps do not hold ends
// at the farthest distance with nothing found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/ValueObjects.h"
#include "mapengine/object/Geometry.h"
#include "platform/os/text.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tests/tools/extract_tags.h"
#include "typelib/CartovelLib.h"

namespace enginetest {
namespace {

constexpr int kAddresses = 20;
constexpr unsigned kSeed = 20261212;
constexpr SHORT kCategories = 17;  // the map's categories; 0 asks for all
constexpr LONG kResults = 8;
constexpr double kFarthestKm = 16093.44;

// Great-circle metres between two positions in degrees (haversine, on the
// mean earth radius).
double Metres(double lat1, double lon1, double lat2, double lon2) {
  constexpr double kRadians = std::numbers::pi / 180.0;
  const double a = std::pow(std::sin((lat2 - lat1) * kRadians / 2), 2) +
                   std::cos(lat1 * kRadians) * std::cos(lat2 * kRadians) *
                       std::pow(std::sin((lon2 - lon1) * kRadians / 2), 2);
  return 2 * 6371008.8 * std::asin(std::min(1.0, std::sqrt(a)));
}

// A point as the engine or the map engine names it: its database file and
// key.
using Entry = std::pair<std::string, ULONG>;

std::string Utf8(BSTR text) {
  std::string copy = platform::Utf16ToUtf8(com::BstrView(text));
  SysFreeString(text);
  return copy;
}

std::string Text(IPOIObject* poi, HRESULT (STDMETHODCALLTYPE IPOIObject::*get)(BSTR*)) {
  BSTR text = nullptr;
  (poi->*get)(&text);
  return Utf8(text);
}

class POISearchOnTheDemoMaps : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Register(VOV_LIBRARY_PATH);
    Register(CARTOVEL_LIBRARY_PATH);
    Register(DORVANTA_LIBRARY_PATH);
    std::filesystem::create_directories(root_ + "/Storage Card/Maps");
    for (const char* file : {"Neubrandenburg.rmf", "Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb"}) {
      std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/" + file, root_ + "/Storage Card/Maps/" + file);
    }
    WriteSettings(u"", [](vov::Utility& utility) {
      utility.SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
      utility.SystemSettings().Record().units = Metric;
    });
    MakeEngine();
    Start();
    LONG files = 0;
    ASSERT_EQ(engine_->POIGetNumberOfCommercialFilesLoaded(&files), S_OK);
    ASSERT_EQ(files, 1);
  }

  static std::unique_ptr<ILocationObject, com::Releaser> At(double latitude, double longitude) {
    ILocationObject* location = nullptr;
    EXPECT_EQ(CLocationObject::CreateInstance(&location), S_OK);
    location->SetLatitude(latitude);
    location->SetLongitude(longitude);
    return std::unique_ptr<ILocationObject, com::Releaser>(location);
  }

  static std::unique_ptr<IPOISearchConfigurationObject, com::Releaser> Config(SHORT category) {
    IPOISearchConfigurationObject* config = nullptr;
    EXPECT_EQ(CPOISearchConfigurationObject::CreateInstance(&config), S_OK);
    config->SetCategoryNumber(category);
    config->SetMaxSearchResults(kResults);
    return std::unique_ptr<IPOISearchConfigurationObject, com::Releaser>(config);
  }

  // The points of the engine's result list from `from` on, each read back
  // through POIGet.
  std::vector<Entry> EngineResults(LONG from, LONG count) {
    std::vector<Entry> entries;
    for (LONG i = from; i < count; ++i) {
      IPOIObject* poi = nullptr;
      EXPECT_EQ(engine_->POIGet(i, &poi), S_OK);
      if (poi == nullptr) continue;
      LONG key = -1;
      poi->GetKey(&key);
      entries.emplace_back(Text(poi, &IPOIObject::GetPDBFile), static_cast<ULONG>(key));
      poi->Release();
    }
    return entries;
  }

  // The map engine asked as a search asks it: from `*distance` outwards
  // until it finds something or reaches the farthest distance; the entries
  // it found.
  std::vector<Entry> MapEngineSearch(ILocationObject* location, IPOISearchConfigurationObject* config,
                                     double* distance) {
    std::vector<Entry> entries;
    IFoundPOIIndexes* list = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FoundPOIIndexes, nullptr, CLSCTX_ALL, IidOf<IFoundPOIIndexes>(),
                               reinterpret_cast<void**>(&list)),
              S_OK);
    if (list == nullptr) return entries;
    for (;;) {
      VARIANT_BOOL found = VARIANT_FALSE;
      IUnknown* asked = list;
      EXPECT_EQ(m_pCartovel->FindPOIs(location, config, VARIANT_TRUE, &asked, distance, &found), S_OK);
      if (found != VARIANT_FALSE || *distance == kFarthestKm) break;
    }
    LONG count = 0;
    list->Count(&count);
    for (LONG i = 0; i < count; ++i) {
      BSTR file = nullptr;
      ULONG key = 0;
      EXPECT_EQ(list->Get(i, &file, &key, nullptr), S_OK);
      entries.emplace_back(Utf8(file), key);
    }
    list->Release();
    return entries;
  }
};

TEST_F(POISearchOnTheDemoMaps, EveryCategoryFromTwentyAddressesGivesTheMapEnginesPointsWithTheExtractsTags) {
  std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
  ASSERT_GE(addresses.size(), static_cast<std::size_t>(kAddresses));
  std::shuffle(addresses.begin(), addresses.end(), std::mt19937(kSeed));
  ExtractTags extract;
  extract.Read(DEMO_OSM_PATH);
  const std::string country = extract.Country();

  std::size_t searches = 0, points = 0, tagged = 0, areas = 0, wrong = 0, empty = 0, farthest = 0;
  for (int a = 0; a < kAddresses; ++a) {
    const DegreePoint centre = MapUnitsToDegrees(addresses[static_cast<std::size_t>(a)].point.x,
                                                 addresses[static_cast<std::size_t>(a)].point.y);
    const auto location = At(centre.latitude, centre.longitude);
    for (SHORT category = 0; category <= kCategories; ++category) {
      SCOPED_TRACE("address " + std::to_string(a) + ", category " + std::to_string(category));
      const auto config = Config(category);

      // The engine: a new search, then the same search continued.
      IPOIObject* first = nullptr;
      LONG count = 0;
      ASSERT_EQ(engine_->POIsFindByLocation(location.get(), config.get(), &first, &count), S_OK);
      ASSERT_NE(first, nullptr);
      LONG firstKey = -1;
      first->GetKey(&firstKey);
      first->Release();
      const std::vector<Entry> found = EngineResults(0, count);
      // Continued: a search that finds nothing more ends at the farthest
      // distance with 0, the points found before kept.
      config->SetNewSearch(VARIANT_FALSE);
      LONG more = 0;
      ASSERT_EQ(engine_->POIsFindByLocation(location.get(), config.get(), &first, &more), S_OK);
      first->Release();
      LONG total = 0;
      ASSERT_EQ(engine_->POIsGetNumberFoundFromPreviousSearch(&total), S_OK);
      if (more == 0) {
        ++farthest;
        VARIANT_BOOL exceeded = VARIANT_FALSE;
        EXPECT_EQ(engine_->POIGetLastSearchExceededMaxDistance(&exceeded), S_OK);
        EXPECT_EQ(exceeded, VARIANT_TRUE);
        EXPECT_EQ(total, count);
      } else {
        EXPECT_EQ(total, more);
      }
      const std::vector<Entry> all = EngineResults(0, total);
      ++searches;
      if (count == 0) {
        // Nothing of the category anywhere: the search went to the farthest
        // distance.
        ++empty;
        VARIANT_BOOL exceeded = VARIANT_FALSE;
        EXPECT_EQ(engine_->POIGetLastSearchExceededMaxDistance(&exceeded), S_OK);
        EXPECT_EQ(exceeded, VARIANT_TRUE);
        EXPECT_EQ(total, 0);
        continue;
      }
      // The point handed back is the first the search found.
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(static_cast<ULONG>(firstKey), found.front().second);
      // The continued search kept the points it gave at their indexes.
      ASSERT_GE(all.size(), found.size());
      EXPECT_TRUE(std::equal(found.begin(), found.end(), all.begin()));

      // The map engine, asked the same, in the same order: its state of the
      // points already handed out is made anew by a search from distance 0.
      const auto fresh = Config(category);
      double distance = 0.0;
      const std::vector<Entry> mapFirst = MapEngineSearch(location.get(), fresh.get(), &distance);
      EXPECT_EQ(found, mapFirst);
      std::vector<Entry> mapAll = mapFirst;
      if (distance < kFarthestKm) {
        const std::vector<Entry> mapMore = MapEngineSearch(location.get(), fresh.get(), &distance);
        mapAll.insert(mapAll.end(), mapMore.begin(), mapMore.end());
      }
      EXPECT_EQ(all, mapAll);

      // Every point read back through the engine is the extract's object.
      for (LONG i = 0; i < total; ++i) {
        IPOIObject* poi = nullptr;
        ASSERT_EQ(engine_->POIGet(i, &poi), S_OK);
        ++points;
        double latitude = 0, longitude = 0;
        poi->GetLatitude(&latitude);
        poi->GetLongitude(&longitude);
        SHORT pointCategory = 0;
        poi->GetCategoryNumber(&pointCategory);
        if (category != 0) {
          EXPECT_EQ(pointCategory, category);
        }
        dorvanta::PoiRecord said;
        said.name = Text(poi, &IPOIObject::GetName);
        said.houseNumber = Text(poi, &IPOIObject::GetAddressNumber);
        said.street = Text(poi, &IPOIObject::GetStreet);
        said.city = Text(poi, &IPOIObject::GetCity);
        said.postalCode = Text(poi, &IPOIObject::GetZipCode);
        said.country = Text(poi, &IPOIObject::GetCountry);
        said.phone = Text(poi, &IPOIObject::GetPhoneNumber);
        said.web = Text(poi, &IPOIObject::GetWebAddress);
        said.email = Text(poi, &IPOIObject::GetEmail);
        poi->Release();
        const TiPoint at{osm2rmf::LongitudeToUnits(longitude), osm2rmf::LatitudeToUnits(latitude)};
        const auto [from, to] = extract.At(at);
        bool same = false;
        for (auto it = from; it != to && !same; ++it) same = SameAsTags(said, it->second, country);
        if (same) {
          ++tagged;
        } else if (from == to && extract.IsArea(said.name)) {
          ++areas;  // a multipolygon's point, at the mean of its rings
        } else if (++wrong <= 10) {
          ADD_FAILURE() << "\"" << said.name << "\" " << said.houseNumber << " " << said.street << ", " << said.city
                        << ": not the tags of an object at its point";
        }
      }
    }
  }
  std::printf("%zu searches through the engine from %d addresses (%zu of a category the maps do not hold, %zu "
              "continued to the farthest distance): %zu points, %zu with the name, address, phone, web and "
              "e-mail addresses of the extract's object at their point, %zu multipolygon points by name, %zu wrong\n",
              searches, kAddresses, empty, farthest, points, tagged, areas, wrong);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(tagged + areas, points);
  EXPECT_GT(points, static_cast<std::size_t>(kAddresses) * kCategories);
}

// Kinds of place a search by category asks for, told by the extract's tags
// on this test's own terms: the category, the key, and its values (none
// listed: any value but those left out). An object that also names another
// kind of place by one of kPlaceKeys (a shop with an amenity, say) is left
// out of the question: which category it falls in is the converter's
// choice.
struct KindOfPlace {
  SHORT category;
  const char* key;
  std::vector<std::string> values;
  std::vector<std::string> leftOut;
};
const KindOfPlace kKinds[] = {
    {1, "amenity", {"restaurant", "fast_food", "cafe", "bar", "pub", "ice_cream", "biergarten"}, {}},
    {5, "amenity", {"hospital", "pharmacy", "doctors", "dentist", "clinic", "veterinary"}, {}},
    // Shops of cars and bicycles are a category of their own.
    {10, "shop", {}, {"no", "car", "car_repair", "bicycle"}},
};
const char* const kPlaceKeys[] = {"amenity", "shop",   "emergency", "tourism", "historic",
                                  "leisure", "office", "craft",     "railway"};

bool IsOfKind(const extract_tags::TaggedObject& object, const KindOfPlace& kind) {
  const std::string value = object.Tag(kind.key);
  if (value.empty()) return false;
  if (!kind.values.empty() && std::find(kind.values.begin(), kind.values.end(), value) == kind.values.end()) {
    return false;
  }
  if (std::find(kind.leftOut.begin(), kind.leftOut.end(), value) != kind.leftOut.end()) return false;
  for (const char* other : kPlaceKeys) {
    if (other != std::string(kind.key) && !object.Tag(other).empty()) return false;
  }
  return true;
}

// A search by category and the same search continued twice (as a user asks
// for more) from 20 addresses, Stargarder Straße 17 among them: every point
// of the category nearer than the farthest one listed, and nearer than the
// distance the engine says it searched to, is listed, and nothing farther
// than that distance is. The points of each category are the extract's
// objects by their tags, their distances great-circle, both worked out here.
TEST_F(POISearchOnTheDemoMaps, ANearestListHoldsEveryPointOfItsCategoryWithinTheDistanceSearched) {
  std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
  std::shuffle(addresses.begin(), addresses.end(), std::mt19937(kSeed + 1));
  const auto stargarder17 = std::find_if(addresses.begin(), addresses.end(), [](const OsmAddress& a) {
    return a.street == "Stargarder Straße" && a.number == 17;
  });
  ASSERT_NE(stargarder17, addresses.end());
  std::iter_swap(addresses.begin(), stargarder17);
  ASSERT_GE(addresses.size(), static_cast<std::size_t>(kAddresses));
  ExtractTags extract;
  extract.Read(DEMO_OSM_PATH);

  // Metres of leeway for rounding: the engine measures in whole feet on a
  // sphere a little smaller than this test's.
  constexpr double kLeeway = 1.0;
  constexpr double kSearchedShare = 1.003;
  std::size_t searches = 0, missingFirst = 0, missing = 0, unlistedWithin = 0, beyond = 0;
  for (int a = 0; a < kAddresses; ++a) {
    const OsmAddress& address = addresses[static_cast<std::size_t>(a)];
    const DegreePoint centre = MapUnitsToDegrees(address.point.x, address.point.y);
    const auto location = At(centre.latitude, centre.longitude);
    for (const KindOfPlace& kind : kKinds) {
      SCOPED_TRACE(address.street + " " + std::to_string(address.number) + ", category " +
                   std::to_string(kind.category));
      // The category's objects of the extract and their distances.
      std::vector<std::pair<double, TiPoint>> expected;
      for (const extract_tags::TaggedObject& object : extract.Objects()) {
        if (!IsOfKind(object, kind)) continue;
        const DegreePoint at = MapUnitsToDegrees(object.at.x, object.at.y);
        expected.emplace_back(Metres(centre.latitude, centre.longitude, at.latitude, at.longitude), object.at);
      }
      ASSERT_GE(expected.size(), 10u);
      const auto config = Config(kind.category);
      for (int call = 0; call < 3; ++call) {
        config->SetNewSearch(call == 0 ? VARIANT_TRUE : VARIANT_FALSE);
        IPOIObject* first = nullptr;
        LONG count = 0;
        ASSERT_EQ(engine_->POIsFindByLocation(location.get(), config.get(), &first, &count), S_OK);
        first->Release();
        if (count == 0) break;  // nothing more up to the farthest distance
        ++searches;
        const double searched = engine_->m_dLastPOISearchDistanceKm * 1000.0;
        std::set<std::pair<std::int32_t, std::int32_t>> at;
        double farthest = 0;
        for (LONG i = 0; i < count; ++i) {
          IPOIObject* poi = nullptr;
          ASSERT_EQ(engine_->POIGet(i, &poi), S_OK);
          double latitude = 0, longitude = 0;
          poi->GetLatitude(&latitude);
          poi->GetLongitude(&longitude);
          poi->Release();
          at.emplace(osm2rmf::LongitudeToUnits(longitude), osm2rmf::LatitudeToUnits(latitude));
          const double metres = Metres(centre.latitude, centre.longitude, latitude, longitude);
          farthest = std::max(farthest, metres);
          if (metres > searched * kSearchedShare + kLeeway && ++beyond <= 10) {
            ADD_FAILURE() << "listed " << metres << " m away, searched to " << searched << " m";
          }
        }
        for (const auto& [metres, point] : expected) {
          if (at.count({point.x, point.y}) > 0) continue;
          if (metres < farthest - kLeeway) {
            (call == 0 ? missingFirst : missing) += 1;
            if (missingFirst + missing <= 10) {
              std::printf("  %s %d, category %d, search %d: a point %.0f m away left out, the farthest listed "
                          "%.0f m, searched to %.0f m\n",
                          address.street.c_str(), address.number, kind.category, call + 1, metres, farthest,
                          searched);
            }
          }
          if (metres < searched / kSearchedShare - kLeeway) ++unlistedWithin;
        }
      }
    }
  }
  std::printf("%zu searches from %d addresses (categories 1, 5, 10, each continued twice): %zu points nearer than "
              "the farthest listed left out of the first lists, %zu of continued lists; %zu left out within the "
              "distance searched; %zu listed beyond it\n",
              searches, kAddresses, missingFirst, missing, unlistedWithin, beyond);
  EXPECT_GE(searches, static_cast<std::size_t>(kAddresses) * std::size(kKinds) * 2);
  EXPECT_EQ(missingFirst, 0u);
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(unlistedWithin, 0u);
  EXPECT_EQ(beyond, 0u);
}

}  // namespace
}  // namespace enginetest
