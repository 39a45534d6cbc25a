// The location description: each keyword's piece and its "UNKNOWN ..."
// answer where nothing is near, on a small map of a few streets and on the
// town (for the intersection ahead); keywords together, in their fixed
// order; the out-parameters; and on the demo map, at address nodes of the
// extract, the address's street and a street that meets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mapengine/object/CMap.h"
#include "mapengine/object/Geometry.h"
#include "platform/os/text.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tests/mapengine/object/extract_junctions.h"
#include "tests/mapengine/object/map_engine_fixture.h"
#include "tests/mapengine/object/street_fixtures.h"
#include "tests/mapengine/object/town_fixture.h"
#include "tools/rmfbuild/RmfFeatures.h"

namespace {

using street_fixtures::At;
using street_fixtures::Street;

struct Described {
  HRESULT hr = E_FAIL;
  std::u16string description;
  std::u16string result;
};

// Asks the map through the IMap method, as the navigation engine does.
Described Describe(CMap& map, TiPoint point, int heading, const std::u16string& request) {
  const DegreePoint p = MapUnitsToDegrees(point.x, point.y);
  BSTR in = SysAllocStringLen(request.data(), static_cast<UINT>(request.size()));
  BSTR description = nullptr;
  BSTR result = nullptr;
  Described out;
  out.hr = map.GetLocationDescription(p.latitude, p.longitude, heading, &in, &description, &result);
  out.description = BstrView(description);
  out.result = BstrView(result);
  SysFreeString(in);
  SysFreeString(description);
  SysFreeString(result);
  return out;
}

// One keyword: where it is asked, with which heading, what it gives there,
// and the answer far from every street.
struct KeywordCase {
  const char16_t* request;
  TiPoint at;
  int heading;
  const char16_t* piece;
  const char16_t* unknown;
};

void CheckKeywords(CMap& map, const std::vector<KeywordCase>& cases, TiPoint far) {
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.request));
    const Described near = Describe(map, c.at, c.heading, c.request);
    EXPECT_EQ(near.hr, S_OK);
    EXPECT_EQ(platform::Utf16ToUtf8(near.description), platform::Utf16ToUtf8(c.piece));
    EXPECT_EQ(near.result, u"OK");
    const Described nothing = Describe(map, far, c.heading, c.request);
    EXPECT_EQ(nothing.hr, S_OK);
    EXPECT_EQ(nothing.description, u"");
    EXPECT_EQ(platform::Utf16ToUtf8(nothing.result), platform::Utf16ToUtf8(c.unknown));
  }
}

// Near the point P (one unit is about 0.29 feet eastwards and 0.49 feet
// northwards): Birch Rd runs north 60 feet east of it with house numbers
// 1..29 and 2..30 and the locality attribute; Alder Road, of two lanes, runs
// east 200 feet north of it and ends short of Birch Rd. Far to the east an
// unnamed street carries the same locality.
class LocationDescriptionTest : public MapEngineTest {
 protected:
  static constexpr TiPoint P = {street_fixtures::kOriginX + 1000, street_fixtures::kOriginY + 1000};
  static constexpr TiPoint kOnAlder = {street_fixtures::kOriginX + 500, street_fixtures::kOriginY + 1400};
  static constexpr TiPoint kByUnnamed = {street_fixtures::kOriginX + 2950, street_fixtures::kOriginY + 1000};
  // About ten miles north of every street.
  static constexpr TiPoint kFar = {P.x, P.y + 110000};

  void SetUp() override {
    MapEngineTest::SetUp();
    LoadEnglish();
    // Locality: locality\city\borough\county\state, value country\postcode.
    const rmfbuild::TextTriple locality{"121", "DEU\\17033", "Neustadt\\Neubrandenburg\\\\Seenplatte\\CA"};
    rmfbuild::FeatureMap map;
    // Birch Rd also carries a route number, said only with the detailed name.
    rmfbuild::Feature birch = Street("Birch Rd\\:RN/B 96", {At(1207, 0), At(1207, 2500)}, "1\\29\\2\\30");
    birch.Attribute(locality);
    map.Add(std::move(birch));
    map.Add(rmfbuild::Feature::Line(rmfbuild::FeatureClass{1, 7, rmfbuild::FeatureCategory::kLine}, "3 5    2",
                                    {At(0, 1408), At(1150, 1408)}, "Alder Road"));
    rmfbuild::Feature unnamed = Street("", {At(3000, 0), At(3000, 2500)});
    unnamed.Attribute(locality);
    map.Add(std::move(unnamed));
    ASSERT_NO_FATAL_FAILURE(OpenBuiltMap(map, "describe.rmf"));
  }
};

TEST_F(LocationDescriptionTest, EveryKeywordGivesItsPieceOrItsUnknownAnswer) {
  CheckKeywords(*map_,
                {
                    // West of Birch Rd, 40% along: 13.2 between 2 and 30, held even.
                    {u"STREET ADDRESS", P, 0, u"12", u"UNKNOWN ADDRESS"},
                    {u"STREET NAME RAW", P, 0, u"Birch Rd", u"UNKNOWN POSITION"},
                    {u"STREET STRIPPED", P, 0, u"Birch", u"UNKNOWN POSITION"},
                    {u"STREET EXPANDED", P, 0, u"Birch Road", u"UNKNOWN POSITION"},
                    {u"CITY", P, 0, u"Neubrandenburg", u"UNKNOWN CITY"},
                    {u"STATE RAW", P, 0, u"CA", u"UNKNOWN STATE"},
                    {u"STATE EXPANDED", P, 0, u"California", u"UNKNOWN STATE"},
                    {u"ZIPCODE", P, 0, u"17033", u"UNKNOWN ZIPCODE"},
                    {u"ROUTE LOCATION", P, 0, u"Birch", u"UNKNOWN ROUTE LOCATION DESCRIPTION"},
                    // The first street in the heading: Alder Road eastwards.
                    {u"NUMBER OF LANES", P, 90, u"2", u"UNKNOWN NUMBER OF LANES"},
                },
                kFar);
}

TEST_F(LocationDescriptionTest, PiecesFollowTheKeywordOrderNotTheRequestOrder) {
  const std::u16string fallback = map_->LoadResourceString(23095);
  ASSERT_FALSE(fallback.empty());
  struct Case {
    const char16_t* request;
    TiPoint at;
    int heading;
    std::u16string description;
  };
  const Case cases[] = {
      {u"ZIPCODE CITY", P, 0, u"Neubrandenburg, 17033"},
      {u"STATE EXPANDED, STATE RAW", P, 0, u"CA, California"},
      {u"CITY STREET ADDRESS", P, 0, u"12, Neubrandenburg"},
      {u"ZIPCODE STREET EXPANDED STREET STRIPPED STREET NAME RAW STREET ADDRESS", P, 0,
       u"12, Birch Rd, Birch, Birch Road, 17033"},
      {u"NUMBER OF LANES CITY", P, 90, u"Neubrandenburg, 2"},
      // An empty piece first adds nothing: Alder Road has no house numbers.
      {u"STREET ADDRESS STREET NAME RAW", kOnAlder, 90, u"Alder Road"},
      // An empty piece after another still leaves its separator: Birch Rd
      // northwards has no lanes.
      {u"STREET NAME RAW NUMBER OF LANES", P, 0, u"Birch Rd, "},
      // An unnamed street is named by the fallback.
      {u"STREET NAME RAW CITY", kByUnnamed, 0, fallback + u", Neubrandenburg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.request));
    const Described d = Describe(*map_, c.at, c.heading, c.request);
    EXPECT_EQ(d.hr, S_OK);
    EXPECT_EQ(platform::Utf16ToUtf8(d.description), platform::Utf16ToUtf8(c.description));
    EXPECT_EQ(d.result, u"OK");
  }
}

TEST_F(LocationDescriptionTest, NothingDescribedGivesTheAnswerOfTheLastKeywordAsked) {
  struct Case {
    const char16_t* request;
    const char16_t* result;
  };
  const Case cases[] = {
      {u"", u"UNKNOWN REQUEST"},
      {u"where am I", u"UNKNOWN REQUEST"},
      {u"city zipcode", u"UNKNOWN REQUEST"},  // keywords are upper case
      {u"STREET DETAILED", u"UNKNOWN REQUEST"},
      // The last in the keyword order, wherever it stands in the request.
      {u"NUMBER OF LANES CITY STREET ADDRESS", u"UNKNOWN NUMBER OF LANES"},
      {u"ZIPCODE STATE RAW", u"UNKNOWN ZIPCODE"},
      {u"INTERSECTION HEADING INTERSECTION STRIPPED", u"UNKNOWN INTERSECTION HEADING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.request));
    const Described d = Describe(*map_, kFar, 0, c.request);
    EXPECT_EQ(d.hr, S_OK);
    EXPECT_EQ(d.description, u"");
    EXPECT_EQ(platform::Utf16ToUtf8(d.result), platform::Utf16ToUtf8(c.result));
  }
  // Near the streets a request without a keyword is still unknown.
  EXPECT_EQ(Describe(*map_, P, 0, u"STREET").result, u"UNKNOWN REQUEST");
  // A piece that is empty near a street is as unknown as far from it.
  const Described noLanes = Describe(*map_, P, 0, u"NUMBER OF LANES");
  EXPECT_EQ(noLanes.description, u"");
  EXPECT_EQ(noLanes.result, u"UNKNOWN NUMBER OF LANES");
}

TEST_F(LocationDescriptionTest, StreetDetailedHoldsUntilTheNextRequest) {
  const Described detailed = Describe(*map_, P, 0, u"STREET DETAILED STREET NAME RAW");
  EXPECT_EQ(detailed.description, u"Birch Rd, B 96");
  EXPECT_EQ(map_->m_bStreetDetailed, 1);
  const Described plain = Describe(*map_, P, 0, u"STREET NAME RAW");
  EXPECT_EQ(plain.description, u"Birch Rd");
  EXPECT_EQ(map_->m_bStreetDetailed, 0);
}

TEST_F(LocationDescriptionTest, OutParametersAndRequestPointers) {
  const DegreePoint p = MapUnitsToDegrees(P.x, P.y);
  BSTR request = SysAllocString(u"CITY");
  BSTR description = nullptr;
  BSTR result = nullptr;
  EXPECT_EQ(map_->GetLocationDescription(p.latitude, p.longitude, 0, &request, nullptr, &result), E_POINTER);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(map_->GetLocationDescription(p.latitude, p.longitude, 0, &request, &description, nullptr), E_POINTER);
  EXPECT_EQ(description, nullptr);
  // No request at all, or a null text, asks for nothing.
  BSTR none = nullptr;
  for (BSTR* in : {static_cast<BSTR*>(nullptr), &none}) {
    ASSERT_EQ(map_->GetLocationDescription(p.latitude, p.longitude, 0, in, &description, &result), S_OK);
    ASSERT_NE(description, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(BstrView(description), u"");
    EXPECT_EQ(BstrView(result), u"UNKNOWN REQUEST");
    SysFreeString(description);
    SysFreeString(result);
  }
  // A position that is no number is refused, the answers left empty.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(map_->GetLocationDescription(nan, nan, 0, &request, &description, &result), E_INVALIDARG);
  EXPECT_EQ(description, nullptr);
  EXPECT_EQ(result, nullptr);
  SysFreeString(request);
}

// The town with one more street: Mill Rd runs east-west through the dead end
// of Ahornstraße, which now ends at it.
class TownDescriptionTest : public MapEngineTest {
 protected:
  static constexpr TiPoint kMillCorner = town::kDeadEnd;
  static constexpr TiPoint kFar = {kMillCorner.x, kMillCorner.y + 110000};

  void SetUp() override {
    MapEngineTest::SetUp();
    LoadEnglish();
    rmfbuild::FeatureMap map = town::TownMap();
    const std::int32_t y = kMillCorner.y - street_fixtures::kOriginY;
    map.Add(street_fixtures::Road("Mill Rd", {town::Pt(0, y), kMillCorner}, '3'));
    map.Add(street_fixtures::Road("Mill Rd", {kMillCorner, town::Pt(1000, y)}, '3'));
    ASSERT_NO_FATAL_FAILURE(OpenBuiltMap(map, "town.rmf"));
  }
};

TEST_F(TownDescriptionTest, TheIntersectionAheadByItsKeywords) {
  // On Ahornstraße 200 units (about 98 feet) south of Mill Rd, heading north.
  const TiPoint onAhorn = town::Pt(town::kAhornX, 2300);
  const int feet = static_cast<int>(std::lround(
      DistanceFeetBetweenMapPointsExact(onAhorn.x, onAhorn.y, kMillCorner.x, kMillCorner.y)));
  ASSERT_GT(feet, 90);
  ASSERT_LT(feet, 105);
  const Described distance = Describe(*map_, onAhorn, town::kNorth, u"INTERSECTION DISTANCE");
  ASSERT_FALSE(distance.description.empty());
  EXPECT_NEAR(std::stoi(platform::Utf16ToUtf8(distance.description)), feet, 2);
  EXPECT_EQ(distance.result, u"OK");
  CheckKeywords(*map_,
                {
                    {u"INTERSECTION NAME", onAhorn, town::kNorth, u"Mill Rd", u"UNKNOWN INTERSECTION NAME"},
                    {u"INTERSECTION STRIPPED", onAhorn, town::kNorth, u"Mill", u"UNKNOWN INTERSECTION NAME"},
                    {u"INTERSECTION EXPANDED", onAhorn, town::kNorth, u"Mill Road", u"UNKNOWN INTERSECTION NAME"},
                    {u"INTERSECTION HEADING", onAhorn, town::kNorth, u"0", u"UNKNOWN INTERSECTION HEADING"},
                    // Southwards the next one is Bahnhofstraße, straight behind.
                    {u"INTERSECTION NAME", onAhorn, town::kSouth, u"Bahnhofstraße",
                     u"UNKNOWN INTERSECTION NAME"},
                    {u"INTERSECTION HEADING", onAhorn, town::kSouth, u"180", u"UNKNOWN INTERSECTION HEADING"},
                },
                kFar);
  EXPECT_EQ(Describe(*map_, kFar, town::kNorth, u"INTERSECTION DISTANCE").result, u"UNKNOWN INTERSECTION DISTANCE");
  // All of them in one line, the street first.
  const Described all = Describe(*map_, onAhorn, town::kNorth,
                                 u"INTERSECTION HEADING INTERSECTION EXPANDED INTERSECTION NAME STREET NAME RAW");
  EXPECT_EQ(platform::Utf16ToUtf8(all.description), "Ahornstraße, Mill Rd, Mill Road, 0");
}

// The streets of the extract that meet each named street at a junction.
std::set<std::pair<std::string, std::string>> StreetsThatMeet(const ExtractJunctions& extract) {
  std::set<std::pair<std::string, std::string>> meet;
  for (const auto& [node, j] : extract.junctions) {
    for (const std::string& a : j.names) {
      for (const std::string& b : j.names) {
        if (a != b) meet.emplace(a, b);
      }
    }
  }
  return meet;
}

// The bearing of the segment of a run named `street` nearest to the point,
// -1 when the extract has no such run.
int HeadingAlong(const ExtractJunctions& extract, const std::string& street, TiPoint point) {
  double best = -1;
  int heading = -1;
  for (const OsmStreetRun& run : extract.runs) {
    if (run.Label() != street) continue;
    for (std::size_t i = 1; i < run.points.size(); ++i) {
      const TiPoint a = run.points[i - 1];
      const TiPoint b = run.points[i];
      const double d = DistanceFeetToSegment(point, a, b);
      if (best < 0 || d < best) {
        best = d;
        heading = BearingBetweenMapPoints(a.x, a.y, b.x, b.y);
      }
    }
  }
  return heading;
}

TEST_F(MapEngineTest, DemoMapAddressNodesAreDescribedByTheirStreetAndAStreetThatMeetsIt) {
  const std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
  ASSERT_GT(addresses.size(), 1000u);
  const ExtractJunctions extract = ReadExtractJunctions(DEMO_OSM_PATH);
  ASSERT_EQ(extract.error, "");
  const auto meet = StreetsThatMeet(extract);
  LoadEnglish();
  OpenMapFile(DEMO_MAP_PATH);
  ASSERT_NE(map_->m_Rdr.get(), nullptr);
  const std::u16string andWord = map_->LoadResourceString(23094);

  constexpr std::size_t kEvery = 150;
  std::size_t asked = 0, named = 0, crossing = 0, meeting = 0;
  for (std::size_t k = 0; k < addresses.size(); k += kEvery) {
    const OsmAddress& a = addresses[k];
    const int heading = HeadingAlong(extract, a.street, a.point);
    if (heading < 0) continue;
    ++asked;
    const Described d = Describe(*map_, a.point, heading, u"STREET NAME RAW INTERSECTION NAME");
    ASSERT_EQ(d.hr, S_OK);
    const std::string text = platform::Utf16ToUtf8(d.description);
    const std::string street = a.street + ", ";
    if (text.rfind(street, 0) != 0) continue;
    ++named;
    // The cross streets, joined with ", <and> ".
    std::string rest = text.substr(street.size());
    if (rest.empty()) continue;
    ++crossing;
    const std::string separator = ", " + platform::Utf16ToUtf8(andWord) + " ";
    bool meets = false;
    for (std::size_t from = 0; from <= rest.size();) {
      const std::size_t end = std::min(rest.find(separator, from), rest.size());
      meets = meets || meet.count({a.street, rest.substr(from, end - from)}) != 0;
      from = end + separator.size();
    }
    meeting += meets ? 1 : 0;
    if (!meets) std::printf("  %s: %s\n", a.street.c_str(), text.c_str());
  }
  const auto share = [](std::size_t k, std::size_t of) { return of == 0 ? 0.0 : 100.0 * static_cast<double>(k) / of; };
  std::printf("asked %zu, the address's street first %zu (%.1f%%), with a cross street %zu, "
              "one that meets it in the extract %zu (%.1f%%)\n",
              asked, named, share(named, asked), crossing, meeting, share(meeting, crossing));
  // Measured on this extract (every 150th of 7539 address nodes, 51 asked):
  // 74.5% begin with the address's street, 29 of those 38 name a cross
  // street, and every one of the 29 meets the address's street at a junction
  // of the extract. The street is searched among the class 4 features too:
  // most misses are an unnamed driveway or footway by the house, described
  // as the fallback name; the descriptions without a cross street reach a
  // dead end or an unnamed way first. The limits lie under the shares.
  EXPECT_GE(asked, 40u);
  EXPECT_GE(share(named, asked), 65.0);
  EXPECT_GE(share(crossing, named), 65.0);
  EXPECT_GE(share(meeting, crossing), 95.0);
}

}  // namespace
