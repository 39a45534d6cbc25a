// The point-of-interest search through the running engine on the demo maps:
// from addresses of the extract, for every category, the points the engine
// hands out (a search, then the same search continued outwards) are the map
// engine's own answers to the same requests, in the same order, and every
// point read back has the name, address and phone of the extract's object at
// its point (read with libosmium on its own). A continued search keeps the
// indexes of the points it gave before; a category the maps do not hold ends
// at the farthest distance with nothing found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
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
              "continued to the farthest distance): %zu points, %zu with the name, address and phone of the "
              "extract's object at their point, %zu multipolygon points by name, %zu wrong\n",
              searches, kAddresses, empty, farthest, points, tagged, areas, wrong);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(tagged + areas, points);
  EXPECT_GT(points, static_cast<std::size_t>(kAddresses) * kCategories);
}

}  // namespace
}  // namespace enginetest
