// The where-am-I details of a position: each request keyword on a small map
// fills its own fields and no others, nothing is filled far from every
// street, the borough stands for the city of New York and of British towns
// only when there is one, and on the demo map the details at every address
// node of the extract name the node's street, city and postal code, the
// street named is the nearest street of the extract, and at the nodes of its
// streets the country is the one its addresses name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <osmium/handler.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/osm/object.hpp>
#include <osmium/visitor.hpp>

#include "mapengine/object/CMap.h"
#include "mapengine/object/Geometry.h"
#include "mapengine/object/ResultObjects.h"
#include "platform/os/text.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tests/mapengine/object/extract_junctions.h"
#include "tests/mapengine/object/map_engine_fixture.h"
#include "tests/mapengine/object/street_fixtures.h"
#include "tools/rmfbuild/RmfBuilder.h"
#include "tools/rmfbuild/RmfFeatures.h"

namespace {

using street_fixtures::At;

// The answer of GetLocationDetails through the IMap method: the one object
// of the returned array, its texts as UTF-8.
struct Details {
  std::string streetName, streetNameLong, roadClassification, city, borough, area, county, state, country, zipcode,
      mapDataSource, houseNumber, rightFromText, rightToText, leftFromText, leftToText;
  double milesPerHour = 0, kilometresPerHour = 0, latitude = 0, longitude = 0;
  std::int16_t lanes = 0, type = 0;
  LONG rightFrom = 0, rightTo = 0, leftFrom = 0, leftTo = 0;
  bool operator==(const Details&) const = default;
};

std::string Text(ILocationDetails* d, HRESULT (STDMETHODCALLTYPE ILocationDetails::*get)(BSTR*)) {
  BSTR b = nullptr;
  EXPECT_EQ((d->*get)(&b), S_OK);
  std::string text = platform::Utf16ToUtf8(BstrView(b));
  SysFreeString(b);
  return text;
}

// Fails the test unless the answer is an array of exactly one object.
Details Ask(CMap& map, double latitude, double longitude, int heading, const char16_t* request) {
  Details out;
  BSTR text = SysAllocString(request);
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(map.GetLocationDetails(latitude, longitude, heading, &text, &result), S_OK);
  SysFreeString(text);
  EXPECT_EQ(result.vt, VT_ARRAY | VT_VARIANT);
  if (result.vt != (VT_ARRAY | VT_VARIANT)) return out;
  LONG lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(result.parray, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(result.parray, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 0);
  VARIANT item;
  VariantInit(&item);
  LONG index = 0;
  if (upper == 0 && SafeArrayGetElement(result.parray, &index, &item) == S_OK && item.vt == VT_DISPATCH) {
    ILocationDetails* d = nullptr;
    EXPECT_EQ(item.pdispVal->QueryInterface(IidOf<ILocationDetails>(), reinterpret_cast<void**>(&d)), S_OK);
    if (d != nullptr) {
      using I = ILocationDetails;
      out.streetName = Text(d, &I::GetStreetName);
      out.streetNameLong = Text(d, &I::GetStreetNameLong);
      out.roadClassification = Text(d, &I::GetRoadClassification);
      out.city = Text(d, &I::GetCity);
      out.borough = Text(d, &I::GetBorough);
      out.area = Text(d, &I::GetArea);
      out.county = Text(d, &I::GetCounty);
      out.state = Text(d, &I::GetState);
      out.country = Text(d, &I::GetCountry);
      out.zipcode = Text(d, &I::GetZipcode);
      out.mapDataSource = Text(d, &I::GetMapDataSource);
      out.houseNumber = Text(d, &I::GetHouseNumber);
      out.rightFromText = Text(d, &I::GetAddressRightFromAlphaNum);
      out.rightToText = Text(d, &I::GetAddressRightToAlphaNum);
      out.leftFromText = Text(d, &I::GetAddressLeftFromAlphaNum);
      out.leftToText = Text(d, &I::GetAddressLeftToAlphaNum);
      d->GetRoadSpeedMiles(&out.milesPerHour);
      d->GetRoadSpeedKilometers(&out.kilometresPerHour);
      d->GetLatitudeDegrees(&out.latitude);
      d->GetLongitudeDegrees(&out.longitude);
      d->GetNumberLanes(&out.lanes);
      d->GetType(&out.type);
      d->GetAddressRightFrom(&out.rightFrom);
      d->GetAddressRightTo(&out.rightTo);
      d->GetAddressLeftFrom(&out.leftFrom);
      d->GetAddressLeftTo(&out.leftTo);
      d->Release();
    }
  } else {
    ADD_FAILURE() << "no LocationDetails object in the answer";
  }
  VariantClear(&item);
  VariantClear(&result);
  return out;
}

Details AskAt(CMap& map, TiPoint p, int heading, const char16_t* request) {
  const DegreePoint d = MapUnitsToDegrees(p.x, p.y);
  return Ask(map, d.latitude, d.longitude, heading, request);
}

// Fields a request may fill, as bits, for the keyword table.
constexpr unsigned kCity = 1u << 0;
constexpr unsigned kBorough = 1u << 1;
constexpr unsigned kState = 1u << 2;
constexpr unsigned kZip = 1u << 3;
constexpr unsigned kArea = 1u << 4;
constexpr unsigned kCounty = 1u << 5;
constexpr unsigned kCountry = 1u << 6;
constexpr unsigned kStreet = 1u << 7;  // street name and street name long
constexpr unsigned kRoadClass = 1u << 8;
constexpr unsigned kMapSource = 1u << 9;
constexpr unsigned kSpeed = 1u << 10;  // both speeds
constexpr unsigned kLanes = 1u << 11;

unsigned FilledFields(const Details& d) {
  unsigned f = 0;
  f |= d.city.empty() ? 0u : kCity;
  f |= d.borough.empty() ? 0u : kBorough;
  f |= d.state.empty() ? 0u : kState;
  f |= d.zipcode.empty() ? 0u : kZip;
  f |= d.area.empty() ? 0u : kArea;
  f |= d.county.empty() ? 0u : kCounty;
  f |= d.country.empty() ? 0u : kCountry;
  f |= !d.streetName.empty() && !d.streetNameLong.empty() ? kStreet : 0u;
  f |= d.roadClassification.empty() ? 0u : kRoadClass;
  f |= d.mapDataSource.empty() ? 0u : kMapSource;
  f |= d.milesPerHour != 0 && d.kilometresPerHour != 0 ? kSpeed : 0u;
  f |= d.lanes != 0 ? kLanes : 0u;
  return f;
}

// Birch Rd runs north 60 feet east of P: a one-way main road (speed class
// '5', two lanes) that is also a paved toll bridge serving as a service
// road, with house numbers 1..29 and 2..30 and the locality attribute of
// the converter. Nothing else is on the map, so the area text stays empty.
class LocationDetailsTest : public MapEngineTest {
 protected:
  static constexpr TiPoint P = {street_fixtures::kOriginX + 1000, street_fixtures::kOriginY + 1000};
  static constexpr std::int32_t kBirchX = street_fixtures::kOriginX + 1207;

  void SetUp() override {
    MapEngineTest::SetUp();
    LoadEnglish();
    rmfbuild::FeatureMap map;
    // Route-class value: road type '3', kind 'S', speed class '5', toll
    // '1', structure 'B', lanes '2', surface '1'.
    rmfbuild::Feature birch = rmfbuild::Feature::Line(
        rmfbuild::FeatureClass{1, 7, rmfbuild::FeatureCategory::kLine}, "3S5 1 B21", {At(1207, 0), At(1207, 2500)},
        "Birch Rd");
    birch.SetOneWay(rmfbuild::OneWay::kAlong);
    birch.Attribute(rmfbuild::TextTriple{"12B-+", "A", "1\\29\\2\\30"});
    // Locality: locality\city\borough\county\state, value country\postcode.
    birch.Attribute(rmfbuild::TextTriple{"121", "DEU\\17033", "Neustadt\\Neubrueck\\Altstadt\\Seenplatte\\MV"});
    map.Add(std::move(birch));
    ASSERT_NO_FATAL_FAILURE(OpenBuiltMap(map, "details.rmf"));
  }
};

TEST_F(LocationDetailsTest, EachKeywordFillsItsOwnFields) {
  struct Case {
    const char16_t* request;
    unsigned fields;
  };
  constexpr unsigned kEverything = kCity | kBorough | kState | kZip | kCounty | kCountry | kStreet |
                                   kRoadClass | kMapSource | kSpeed | kLanes;
  const Case cases[] = {
      {u"CITY", kCity},
      {u"STATE RAW", kState},
      {u"ZIPCODE", kZip},
      {u"AREA", 0},
      {u"BOROUGH", kBorough},
      {u"COUNTY", kCounty},
      {u"COUNTRY", kCountry},
      {u"STREET NAME RAW", kStreet},
      {u"STREET STRIPPED", kStreet},
      {u"STREET EXPANDED", kStreet},
      {u"ROAD TYPE", kRoadClass | kMapSource},
      {u"ROAD SPEED", kSpeed},
      {u"NUMBER OF LANES", kLanes},
      {u"ADDRESS", 0},
      {u"ADDRESS_CITY_POSTAL_MAP", kCity | kBorough | kState | kZip | kCountry | kMapSource},
      {u"CITY ROAD SPEED COUNTY", kCity | kSpeed | kCounty},
      {u"city", 0},  // keywords are matched with their case
      {u"STATE", 0},
      {u"", 0},
      {u"ALL", kEverything & ~kLanes},  // lanes at the position the address worker gives
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.request));
    const Details d = AskAt(*map_, P, -1, c.request);
    EXPECT_EQ(FilledFields(d) & ~kLanes, c.fields & ~kLanes) << std::hex << FilledFields(d);
    if ((c.fields & kLanes) != 0) {
      EXPECT_EQ(d.lanes, 2);
    }
  }
}

TEST_F(LocationDetailsTest, FieldsOfTheStreetAndItsLocality) {
  const Details d = AskAt(*map_, P, 0, u"CITY STATE RAW ZIPCODE AREA BOROUGH COUNTY COUNTRY STREET EXPANDED "
                                       u"ROAD TYPE ROAD SPEED NUMBER OF LANES");
  EXPECT_EQ(d.city, "Neubrueck");
  EXPECT_EQ(d.borough, "Altstadt");
  EXPECT_EQ(d.county, "Seenplatte");
  EXPECT_EQ(d.state, "MV");
  EXPECT_EQ(d.zipcode, "17033");
  EXPECT_EQ(d.country, "Germany");
  EXPECT_EQ(d.area, "");  // no area feature near
  EXPECT_EQ(d.streetName, "Birch Road");
  EXPECT_EQ(d.streetNameLong, "Birch Rd");
  EXPECT_EQ(d.roadClassification, "Main road, One way, Paved, Toll road, Bridge, Service road");
  EXPECT_EQ(d.mapDataSource, "details");
  EXPECT_DOUBLE_EQ(d.milesPerHour, 55);
  EXPECT_DOUBLE_EQ(d.kilometresPerHour, 55 * 1.609344);
  EXPECT_EQ(d.lanes, 2);
  // Without "ADDRESS" the position is P moved onto the street.
  const TiPoint onStreet = DegreesToMapUnits(d.latitude, d.longitude);
  EXPECT_NEAR(onStreet.x, kBirchX, 1);
  EXPECT_NEAR(onStreet.y, P.y, 1);
  // The address bounds are the address worker's alone.
  EXPECT_EQ(d.rightFrom, -2);
  EXPECT_EQ(d.leftTo, -2);
  EXPECT_EQ(d.houseNumber, "");
}

TEST_F(LocationDetailsTest, RoadSpeedOfEachSpeedClass) {
  struct Case {
    const char16_t* speedClass;
    double milesPerHour;
    double kilometresPerHour;
  };
  const Case cases[] = {
      {u"3", 35, 56.32704},        {u"0", 5, 8.04672},          {u"9", 95, 152.88768},
      {u"C", 15.5342798, 25},      {u"A", 3.10685596, 5},       {u"P", 96.31253476, 155},
      {u"Q", 0, 0},                {u"c", 0, 0},                {u" ", 0, 0},
      {u"", 0, 0},
  };
  CLocationDetails* details = nullptr;
  ASSERT_EQ(CLocationDetails::CreateObject(&details), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.speedClass));
    details->m_dRoadSpeedMiles = details->m_dRoadSpeedKilometers = -1;
    CMap::SetRoadSpeed(*details, c.speedClass);
    EXPECT_NEAR(details->m_dRoadSpeedMiles, c.milesPerHour, 1e-9);
    EXPECT_NEAR(details->m_dRoadSpeedKilometers, c.kilometresPerHour, 1e-9);
  }
  details->Release();
}

TEST_F(LocationDetailsTest, NothingNearGivesTheDefaultsForEveryRequest) {
  // About 10 miles north of the street.
  const TiPoint far{P.x, P.y + 110000};
  for (const char16_t* request : {u"ALL", u"ADDRESS_CITY_POSTAL_MAP", u"CITY", u"ROAD SPEED"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(request));
    const Details d = AskAt(*map_, far, 90, request);
    EXPECT_EQ(FilledFields(d), 0u);
    for (const std::string* text : {&d.houseNumber, &d.rightFromText, &d.rightToText, &d.leftFromText,
                                    &d.leftToText}) {
      EXPECT_EQ(*text, "");
    }
    EXPECT_EQ(d.latitude, 0);
    EXPECT_EQ(d.longitude, 0);
    EXPECT_EQ(d.type, 0);
    for (const LONG bound : {d.rightFrom, d.rightTo, d.leftFrom, d.leftTo}) EXPECT_EQ(bound, -2);
  }
}

TEST_F(MapEngineTest, LocationDetailsWithoutAMapGiveOneDefaultObjectAndRefuseANullResult) {
  BSTR request = SysAllocString(u"ALL");
  EXPECT_EQ(map_->GetLocationDetails(53.55, 13.26, 0, &request, nullptr), E_POINTER);
  // No map loaded: nothing is near, the object keeps its defaults.
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(map_->GetLocationDetails(53.55, 13.26, 0, &request, &result), S_OK);
  ASSERT_EQ(result.vt, VT_ARRAY | VT_VARIANT);
  LONG upper = -1;
  EXPECT_EQ(SafeArrayGetUBound(result.parray, 1, &upper), S_OK);
  EXPECT_EQ(upper, 0);
  VariantClear(&result);
  // A null request asks for nothing.
  EXPECT_EQ(map_->GetLocationDetails(53.55, 13.26, 0, nullptr, &result), S_OK);
  EXPECT_EQ(result.vt, VT_ARRAY | VT_VARIANT);
  VariantClear(&result);
  SysFreeString(request);
}

// One street per locality, a mile apart.
TEST_F(MapEngineTest, TheBoroughStandsForTheCityOfNewYorkAndOfBritishTownsWhenThereIsOne) {
  struct Case {
    const char* locality;  // value \ name of the locality attribute
    const char* city;       // with "ADDRESS_CITY_POSTAL_MAP"
    const char* borough;
    const char* plainCity;  // with "ALL"
  };
  const Case cases[] = {
      {"USA\\11201|\\New York\\Brooklyn\\Kings\\NY", "Brooklyn", "Brooklyn", "New York"},
      // No borough: the city stays.
      {"USA\\10001|\\new york\\\\New York\\NY", "new york", "", "new york"},
      // Without the rule a British city is named with its county.
      {"GBR\\NW1|\\London\\Camden\\Greater London\\", "Camden", "Camden", "London, Greater London"},
      // No borough: the city is never blanked.
      {"GBR\\YO1|\\York\\\\North Yorkshire\\", "York", "", "York, North Yorkshire"},
      {"DEU\\10117|\\Berlin\\Mitte\\\\BE", "Berlin", "Mitte", "Berlin"},
  };
  LoadEnglish();
  rmfbuild::FeatureMap map;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const std::string text = cases[k].locality;
    const std::size_t bar = text.find('|');
    rmfbuild::Feature street = street_fixtures::Street("High St", {At(0, 11000 * static_cast<int>(k)),
                                                                   At(0, 11000 * static_cast<int>(k) + 1000)});
    street.Attribute(rmfbuild::TextTriple{"121", text.substr(0, bar), text.substr(bar + 1)});
    map.Add(std::move(street));
  }
  ASSERT_NO_FATAL_FAILURE(OpenBuiltMap(map, "boroughs.rmf"));
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].locality);
    const TiPoint at = At(20, 11000 * static_cast<int>(k) + 500);
    const Details rule = AskAt(*map_, at, -1, u"ADDRESS_CITY_POSTAL_MAP");
    EXPECT_EQ(rule.city, cases[k].city);
    EXPECT_EQ(rule.borough, cases[k].borough);
    // "ALL" asks for the city without the rule.
    EXPECT_EQ(AskAt(*map_, at, -1, u"ALL").city, cases[k].plainCity);
  }
}

// The demo map against the extract's address nodes. One "ALL" request costs
// about 7 ms in the sanitizer build, so the tests ask at every 10th node (the
// nodes of the nearest-street check) and every 20th for the house numbers,
// to stay within a few seconds; asked at
// all 7549 nodes once (55 s), the shares were those of the sample within a
// point: street named 91.0%, city equal 99.9% of 7511 tagged, postal code
// equal 100.0% of 6249 tagged. The time per request is measured by
// bench/where_am_i_bench.cpp.
class LocationDetailsDemoTest : public MapEngineTest {
 protected:
  void SetUp() override {
    MapEngineTest::SetUp();
    addresses_ = ReadExtractAddresses(DEMO_OSM_PATH);
    ASSERT_GT(addresses_.size(), 1000u);
    LoadEnglish();
    OpenMapFile(DEMO_MAP_PATH);
    ASSERT_NE(map_->m_Rdr.get(), nullptr);
  }

  static double Share(std::size_t k, std::size_t of) { return of == 0 ? 0.0 : 100.0 * static_cast<double>(k) / of; }

  Details AskAtNode(const OsmAddress& a) {
    const DegreePoint p = MapUnitsToDegrees(a.point.x, a.point.y);
    return Ask(*map_, p.latitude, p.longitude, -1, u"ALL");
  }

  std::vector<OsmAddress> addresses_;
};

TEST_F(LocationDetailsDemoTest, StreetCityAndPostalCodeAtTheAddressNodes) {
  std::size_t asked = 0, named = 0, source = 0;
  std::size_t withCity = 0, cityEqual = 0, withPostcode = 0, postcodeEqual = 0;
  for (std::size_t k = 0; k < addresses_.size(); k += 10) {
    const OsmAddress& a = addresses_[k];
    const Details d = AskAtNode(a);
    ++asked;
    named += d.streetName == a.street ? 1 : 0;
    source += d.mapDataSource == "Neubrandenburg" ? 1 : 0;
    if (!a.city.empty()) {
      ++withCity;
      cityEqual += d.city == a.city ? 1 : 0;
    }
    if (!a.postcode.empty()) {
      ++withPostcode;
      postcodeEqual += d.zipcode == a.postcode ? 1 : 0;
    }
  }
  std::printf("%zu of %zu address nodes asked: street named %.1f%%, map source %.1f%%; city tagged %zu, "
              "equal %.1f%%; postal code tagged %zu, equal %.1f%%\n",
              asked, addresses_.size(), Share(named, asked), Share(source, asked), withCity,
              Share(cityEqual, withCity), withPostcode, Share(postcodeEqual, withPostcode));
  // Every street of the demo map comes from its one map file.
  EXPECT_EQ(source, asked);
  // The street: the misses are corner houses and buildings set back nearer
  // another street (the nearest-street check of the same nodes, without a
  // heading, finds 90.7%).
  EXPECT_GE(Share(named, asked), 87.0);
  // The converter gives a street the most common addr:city and addr:postcode
  // of its own addresses; a node's own tags nearly always agree with those
  // of its street, and neighbouring streets share them, so a node answered
  // with another street still gets its city and postal code.
  EXPECT_GT(withCity, asked * 9 / 10);
  EXPECT_GT(withPostcode, asked * 3 / 4);
  EXPECT_GE(Share(cityEqual, withCity), 99.0);
  EXPECT_GE(Share(postcodeEqual, withPostcode), 99.0);
}

// The house number comes from the address worker.
TEST_F(LocationDetailsDemoTest, HouseNumberAtTheAddressNodes) {
  std::size_t asked = 0, named = 0, numbered = 0, equal = 0, within10 = 0, onStreet = 0;
  for (std::size_t k = 0; k < addresses_.size(); k += 20) {
    const OsmAddress& a = addresses_[k];
    const Details d = AskAtNode(a);
    ++asked;
    // The worker puts the position on the street.
    onStreet += d.latitude != 0 && d.longitude != 0 ? 1 : 0;
    if (d.streetName != a.street) continue;
    ++named;
    if (d.houseNumber.empty()) continue;
    ++numbered;
    const long n = std::strtol(d.houseNumber.c_str(), nullptr, 10);
    equal += n == a.number ? 1 : 0;
    within10 += std::abs(n - a.number) <= 10 ? 1 : 0;
  }
  std::printf("%zu asked, street named %zu, numbered %zu, equal %zu (%.1f%%), within 10 %zu (%.1f%%), "
              "position on the street %zu\n",
              asked, named, numbered, equal, Share(equal, named), within10, Share(within10, named), onStreet);
  // The same interpolation as the nearest-street check of every 10th node
  // (every 20th here: 93.9% equal, 98.0% within 10 of the named ones); the
  // converter gives each house a short piece of its street with its own
  // number.
  EXPECT_EQ(onStreet, asked);
  EXPECT_GE(Share(numbered, named), 98.0);
  EXPECT_GE(Share(equal, named), 90.0);
  EXPECT_GE(Share(within10, named), 96.0);
}

// Where am I keeps the near-street searches it makes while the map is
// loaded: asked again at address nodes in the other order, answered from
// the kept searches, and once more in that order after they were dropped,
// it tells each node what it told the first time.
TEST_F(LocationDetailsDemoTest, AskedAgainFromTheKeptSearchesTheAnswerIsTheSame) {
  std::vector<std::size_t> nodes;
  for (std::size_t k = 0; k < addresses_.size(); k += 97) nodes.push_back(k);
  std::vector<Details> first;
  for (const std::size_t k : nodes) first.push_back(AskAtNode(addresses_[k]));
  EXPECT_GT(map_->NearFeatures().size(), 0u);
  for (std::size_t i = nodes.size(); i-- > 0;) {
    EXPECT_TRUE(AskAtNode(addresses_[nodes[i]]) == first[i]) << addresses_[nodes[i]].street;
  }
  {
    const auto objectLock = map_->LockObject();
    map_->DropMapCaches();
  }
  for (std::size_t i = nodes.size(); i-- > 0;) {
    EXPECT_TRUE(AskAtNode(addresses_[nodes[i]]) == first[i]) << addresses_[nodes[i]].street;
  }
}

// The near-street searches are kept by the classes they look at too: asked
// in turn at the same address nodes for the streets alone and for every
// class (footways and paths are written below the streets), each answer is
// the one the map gives with no search kept.
TEST_F(LocationDetailsDemoTest, KeptSearchesAnswerOnlyForTheClassesTheyLookedAt) {
  const char* const kClasses[] = {"567", "1234567"};
  const auto nearest = [this](TiPoint at, const char* classes, bool dropFirst) {
    const auto objectLock = map_->LockObject();
    if (dropFirst) map_->DropMapCaches();
    return map_->GetNearestFeature(at, -1, classes);
  };
  const auto same = [](const RmfFeatureRef& a, const RmfFeatureRef& b) {
    return a.featureId == b.featureId && a.source == b.source && a.secondId == b.secondId;
  };
  std::size_t asked = 0, differ = 0;
  for (std::size_t k = 0; k < addresses_.size(); k += 97) {
    const TiPoint at = addresses_[k].point;
    RmfFeatureRef alone[2];
    for (int c = 0; c < 2; ++c) alone[c] = nearest(at, kClasses[c], true);
    differ += same(alone[0], alone[1]) ? 0 : 1;
    ++asked;
    // Both kept, then asked again the other way round.
    for (const int c : {0, 1, 1, 0}) {
      EXPECT_TRUE(same(nearest(at, kClasses[c], false), alone[c])) << addresses_[k].street << " " << kClasses[c];
    }
  }
  // The two questions differ often enough that a cache mixing them shows.
  EXPECT_GT(differ, asked / 10) << asked;
}

// Metres from a position to the street ways of the extract (classes 5 to 7,
// the streets a where-am-I answer is chosen from), by the name the map
// speaks ("" for the unnamed ones). Measured on a plane through the
// position: over the tens of metres that are compared it is off by less
// than a millimetre.
class ExtractStreetDistances {
 public:
  struct Nearest {
    std::string label;
    double metres = -1;  // -1: no way
  };

  explicit ExtractStreetDistances(const ExtractJunctions& extract) {
    for (const OsmStreetRun& run : extract.runs) {
      if (run.classDigit < 5) continue;
      Way way;
      for (const TiPoint p : run.points) {
        const DegreePoint d = MapUnitsToDegrees(p.x, p.y);
        way.points.push_back(d);
        way.low = {.longitude = std::min(way.low.longitude, d.longitude),
                   .latitude = std::min(way.low.latitude, d.latitude)};
        way.high = {.longitude = std::max(way.high.longitude, d.longitude),
                    .latitude = std::max(way.high.latitude, d.latitude)};
      }
      ways_[run.Label()].push_back(std::move(way));
    }
  }

  // The nearest way named `label`.
  Nearest Named(TiPoint at, const std::string& label) const {
    Nearest best{label, -1};
    const auto it = ways_.find(label);
    if (it != ways_.end()) Closer(PlaneAt(at), label, it->second, &best);
    return best;
  }

  // The nearest way of all.
  Nearest Any(TiPoint at) const {
    Nearest best;
    const PlaneAt plane(at);
    for (const auto& [label, ways] : ways_) Closer(plane, label, ways, &best);
    return best;
  }

 private:
  static constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
  static constexpr double kMetresPerDegree = 6371008.8 * kRadiansPerDegree;  // the mean earth radius
  struct Way {
    std::vector<DegreePoint> points;
    DegreePoint low{1e9, 1e9}, high{-1e9, -1e9};  // the bounding box
  };
  // Metres east and north of the position.
  struct PlaneAt {
    explicit PlaneAt(TiPoint at)
        : origin(MapUnitsToDegrees(at.x, at.y)), cosLat(std::cos(origin.latitude * kRadiansPerDegree)) {}
    double X(double longitude) const { return (longitude - origin.longitude) * cosLat * kMetresPerDegree; }
    double Y(double latitude) const { return (latitude - origin.latitude) * kMetresPerDegree; }
    DegreePoint origin;
    double cosLat;
  };

  // Metres from the plane's origin to the segment a-b.
  static double ToSegment(const PlaneAt& plane, DegreePoint a, DegreePoint b) {
    const double ax = plane.X(a.longitude), ay = plane.Y(a.latitude);
    const double dx = plane.X(b.longitude) - ax, dy = plane.Y(b.latitude) - ay, len2 = dx * dx + dy * dy;
    const double t = len2 == 0 ? 0 : std::clamp(-(ax * dx + ay * dy) / len2, 0.0, 1.0);
    return std::hypot(ax + t * dx, ay + t * dy);
  }
  // Ways whose bounding box lies farther than the best so far are skipped.
  static void Closer(const PlaneAt& plane, const std::string& label, const std::vector<Way>& ways, Nearest* best) {
    for (const Way& way : ways) {
      const double boxX = std::max({plane.X(way.low.longitude), 0.0, -plane.X(way.high.longitude)});
      const double boxY = std::max({plane.Y(way.low.latitude), 0.0, -plane.Y(way.high.latitude)});
      if (best->metres >= 0 && std::hypot(boxX, boxY) >= best->metres) continue;
      for (std::size_t i = 1; i < way.points.size(); ++i) {
        const double d = ToSegment(plane, way.points[i - 1], way.points[i]);
        if (best->metres < 0 || d < best->metres) *best = Nearest{label, d};
      }
    }
  }

  std::map<std::string, std::vector<Way>> ways_;
};

// Where am I names the street the user stands nearest to, which at an
// address node is not always the address's own: a node set on its building
// may stand nearer a side street. At the first node of Ihlenfelder Straße 15,
// on the corner of Wolfswinkelstraße, that street lies 11.5 m away and
// Ihlenfelder Straße 12.7 m; the answer there is Wolfswinkelstraße, and at
// the address's second node, 6 m away, Ihlenfelder Straße. Asked at every
// 10th node and at every node of the corner addresses in the table.
TEST_F(LocationDetailsDemoTest, TheStreetNamedAtTheAddressNodesIsTheNearestStreetOfTheExtract) {
  const ExtractJunctions extract = ReadExtractJunctions(DEMO_OSM_PATH);
  ASSERT_EQ(extract.error, "");
  const ExtractStreetDistances streets(extract);
  struct Address {
    const char* street;
    std::int32_t number;
  };
  constexpr Address kCorners[] = {{"Ihlenfelder Straße", 15}};
  std::vector<const OsmAddress*> nodes;
  for (std::size_t k = 0; k < addresses_.size(); k += 10) nodes.push_back(&addresses_[k]);
  for (const Address& corner : kCorners) {
    std::size_t found = 0;
    for (const OsmAddress& a : addresses_) {
      if (a.street != corner.street || a.number != corner.number) continue;
      nodes.push_back(&a);
      ++found;
    }
    EXPECT_GT(found, 0u) << corner.street << ' ' << corner.number << " is not in the extract";
  }

  // The named street's distance beyond that of the nearest street: the map
  // keeps positions to about 15 cm and the engine compares distances in
  // whole feet, so streets nearly as near may tie. Asked at all 7549 nodes
  // once: 6868 answers name the node's own street, 681 another; of those 669
  // name a street (90 of them unnamed) that lies nearer than the own one or
  // as near within 0.1 m, the other 12 nodes have an own street the extract
  // holds no way of or name an unnamed roundabout. No answer names a street
  // more than 0.15 m farther than the nearest.
  constexpr double kToleranceMetres = 1.0;
  std::size_t own = 0, other = 0, otherNearerThanOwn = 0;
  double worst = 0;
  for (const OsmAddress* a : nodes) {
    const Details d = AskAtNode(*a);
    ExtractStreetDistances::Nearest named = streets.Named(a->point, d.streetName);
    if (named.metres < 0 && IsSpokenForNameless(d.streetName)) named = streets.Named(a->point, "");
    ASSERT_GE(named.metres, 0) << a->street << ' ' << a->number << ": \"" << d.streetName
                               << "\" names no street of the extract";
    const ExtractStreetDistances::Nearest nearest = streets.Any(a->point);
    const double excess = named.metres - nearest.metres;
    worst = std::max(worst, excess);
    EXPECT_LE(excess, kToleranceMetres) << a->street << ' ' << a->number << ": " << d.streetName << " at "
                                        << named.metres << " m, " << nearest.label << " at " << nearest.metres << " m";
    if (d.streetName == a->street) {
      ++own;
      continue;
    }
    ++other;
    const ExtractStreetDistances::Nearest ownStreet = streets.Named(a->point, a->street);
    otherNearerThanOwn += ownStreet.metres < 0 || named.metres <= ownStreet.metres ? 1 : 0;
  }
  std::printf("%zu address nodes asked: own street %zu, another %zu (nearer than the own %zu); the named street "
              "at most %.2f m farther than the nearest\n",
              nodes.size(), own, other, otherNearerThanOwn, worst);
}

// Every addr:country value of the extract's nodes, ways and relations, with
// how often it is tagged.
class CountryTags : public osmium::handler::Handler {
 public:
  void osm_object(const osmium::OSMObject& object) {
    if (const char* country = object.tags()["addr:country"]) ++counts[country];
  }
  std::map<std::string, std::size_t> counts;
};

// The country at the nodes of the extract's streets. Every addr:country tag
// of the extract says DE, so wherever the answer names a street it must name
// Germany: the country is the same over the whole extract, whether the
// street's own addresses name it, a neighbour's do, or none within a
// street's reach. Asked at every 15th node of the named street ways (classes
// 5 to 7), 988 positions (10 s in the sanitizer build). While the converter
// gave a street the country only from addresses within 500 m, 683 of the
// answers named it (69.1%), the others none.
TEST_F(LocationDetailsDemoTest, CountryAtTheStreetNodesIsTheOneTheAddressesName) {
  CountryTags tags;
  osmium::io::Reader in(DEMO_OSM_PATH);
  osmium::apply(in, tags);
  in.close();
  ASSERT_EQ(tags.counts.size(), 1u);
  EXPECT_EQ(tags.counts.begin()->first, "DE");
  EXPECT_GT(tags.counts.begin()->second, 1000u);

  const ExtractJunctions extract = ReadExtractJunctions(DEMO_OSM_PATH);
  ASSERT_EQ(extract.error, "");
  constexpr std::size_t kEvery = 15;
  std::size_t node = 0, asked = 0, named = 0, country = 0;
  for (const OsmStreetRun& run : extract.runs) {
    if (run.classDigit < 5 || run.Label().empty()) continue;
    for (const TiPoint& p : run.points) {
      if (node++ % kEvery != 0) continue;
      ++asked;
      const Details d = AskAt(*map_, p, -1, u"ALL");
      if (d.streetName.empty()) continue;
      ++named;
      if (d.country == "Germany") {
        ++country;
      } else if (named - country <= 10) {  // the first few misses, to find them
        std::printf("  way %lld (%s): country \"%s\"\n", static_cast<long long>(run.way), d.streetName.c_str(),
                    d.country.c_str());
      }
    }
  }
  std::printf("addr:country DE on %zu objects; %zu of %zu street nodes asked, street named %zu, country Germany %zu "
              "(%.1f%%)\n",
              tags.counts.begin()->second, asked, node, named, country, Share(country, named));
  EXPECT_GT(asked, 900u);
  EXPECT_GT(named, asked * 9 / 10);
  EXPECT_EQ(country, named);
}

}  // namespace
