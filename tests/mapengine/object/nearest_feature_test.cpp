// The street and the area feature near a point, and the location text pieces:
// on a small map of a few streets (the heading decides between a near street
// across it and a farther one along it; at a junction the closer orientation
// wins), and on the demo map against the address nodes of the extract.
#include <gtest/gtest.h>


#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mapengine/object/CMap.h"
#include "mapengine/object/Geometry.h"
#include "mapengine/object/NearestFeature.h"
#include "mapengine/object/StreetNames.h"
#include "platform/os/text.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tests/mapengine/object/map_engine_fixture.h"
#include "tests/mapengine/object/street_fixtures.h"
#include "tools/rmfbuild/RmfBuilder.h"
#include "tools/rmfbuild/RmfFeatures.h"

namespace {

using street_fixtures::At;
using street_fixtures::Street;

std::string Name(CMap& map, const RmfFeatureRef& f) {
  return IsNullFeatureRef(f) ? std::string() : platform::Utf16ToUtf8(GetStreetName(map, f, false, false, false));
}

// Near the point P (one unit is about 0.29 feet eastwards and 0.49 feet
// northwards): Birch Road runs north 60 feet east of it, Alder Road east 200
// feet north of it and ends short of Birch Road. Far to the east Cedar Road
// (bearing about 74) and Dogwood Road (about 106) leave the junction J.
class NearestFeatureTest : public MapEngineTest {
 protected:
  static constexpr TiPoint P = {street_fixtures::kOriginX + 1000, street_fixtures::kOriginY + 1000};
  static TiPoint J() { return At(2800, 300); }

  void SetUp() override {
    MapEngineTest::SetUp();
    LoadEnglish();
    rmfbuild::FeatureMap map;
    rmfbuild::Feature birch = Street("Birch Road", {At(1207, 0), At(1207, 2500)}, "1\\29\\2\\30");
    // Locality: locality\city\borough\county\state, value country\postcode.
    birch.Attribute(rmfbuild::TextTriple{"121", "DEU\\17033", "Neustadt\\\\\\Seenplatte\\MV"});
    map.Add(std::move(birch));
    rmfbuild::Feature alder = rmfbuild::Feature::Line(rmfbuild::FeatureClass{1, 7, rmfbuild::FeatureCategory::kLine},
                                                      "3 5    2", {At(0, 1408), At(1150, 1408)}, "Alder Road");
    map.Add(std::move(alder));
    map.Add(Street("Cedar Rd", {J(), At(3800, 470)}));
    map.Add(Street("Dogwood Rd", {J(), At(3800, 130)}));
    ASSERT_NO_FATAL_FAILURE(OpenBuiltMap(map, "near.rmf"));
  }
};

TEST_F(NearestFeatureTest, NothingWithinThreeMilesGivesTheZeroReferenceAndEmptyTexts) {
  // About 10 miles north of every street.
  const TiPoint far{P.x, P.y + 110000};
  for (const int heading : {-1, 0, 90}) {
    SCOPED_TRACE(heading);
    EXPECT_TRUE(IsNullFeatureRef(map_->GetNearestFeature(far, heading, "4567")));
    EXPECT_TRUE(IsNullFeatureRef(map_->GetNearestFeatureInHeading(far, heading, "4567")));
    EXPECT_TRUE(IsNullFeatureRef(GetNearestFeatureInOurOrientationNavigable(*map_, far, heading, "4567")));
    EXPECT_EQ(map_->GetNumberOfLanesText(far, heading), u"");
  }
  std::vector<RmfFeatureRef> list;
  EXPECT_EQ(GetNearbyCrossStreetFeatures(map_->m_Rdr.get(), far, 2, kNearSearchLargestFeet, 15, &list, "567"), 0);
  const RmfFeatureRef none{};
  EXPECT_EQ(map_->GetStreetAddressText(none, far, -1), u"");
  EXPECT_EQ(map_->GetLocalityName(none, true), u"");
  EXPECT_EQ(map_->GetCityNearPoint(far), u"");
  EXPECT_EQ(map_->GetCityText(none, far, true, false), u"");
  EXPECT_EQ(map_->GetAreaText(far), u"");
  EXPECT_EQ(map_->GetStateText(none, far, true), u"");
  EXPECT_EQ(map_->GetCountryText(none, far), u"");
  EXPECT_EQ(map_->GetZipcodeText(none, far), u"");
  EXPECT_EQ(map_->GetRouteLocationText(far), u"");
  // The same searches a few feet from a street do find it.
  EXPECT_EQ(Name(*map_, map_->GetNearestFeature(P, -1, "4567")), "Birch Road");
}

TEST_F(NearestFeatureTest, TheHeadingChoosesTheStreetAlongIt) {
  struct Case {
    int heading;
    const char* nearest;     // GetNearestFeature
    const char* inHeading;   // GetNearestFeatureInHeading
    const char* navigable;   // GetNearestFeatureInOurOrientationNavigable
  };
  // Alder Road runs with an east or west heading, ahead or behind, but it is
  // more than twice as far as Birch Road and over 100 feet away, so the
  // street the user is on stays Birch Road.
  const Case cases[] = {
      {-1, "Birch Road", "Birch Road", "Birch Road"},
      {0, "Birch Road", "Birch Road", "Birch Road"},
      {180, "Birch Road", "Birch Road", "Birch Road"},
      {90, "Birch Road", "Alder Road", "Birch Road"},
      {270, "Birch Road", "Alder Road", "Birch Road"},
      {260, "Birch Road", "Alder Road", "Birch Road"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    EXPECT_EQ(Name(*map_, map_->GetNearestFeature(P, c.heading, "567")), c.nearest);
    EXPECT_EQ(Name(*map_, map_->GetNearestFeatureInHeading(P, c.heading, "567")), c.inHeading);
    EXPECT_EQ(Name(*map_, GetNearestFeatureInOurOrientationNavigable(*map_, P, c.heading, "567")), c.navigable);
  }
  // Ahead and behind: both ways along Alder Road are found with an east
  // heading, the features ahead first.
  std::vector<RmfFeatureRef> list;
  ASSERT_GE(map_->GetFeaturesInHeading(P, 2, 90, 15, &list, "567"), 1);
  for (const RmfFeatureRef& f : list) EXPECT_EQ(Name(*map_, f), "Alder Road");
}

TEST_F(NearestFeatureTest, AtAJunctionTheCloserOrientationWins) {
  TiPoint cedar[2], dogwood[2];
  {
    // Orientations of the two streets as the engine computes them.
    cedar[0] = J();
    cedar[1] = At(3800, 470);
    dogwood[0] = J();
    dogwood[1] = At(3800, 130);
  }
  const int cedarBearing = BearingBetweenMapPoints(cedar[0].x, cedar[0].y, cedar[1].x, cedar[1].y);
  const int dogwoodBearing = BearingBetweenMapPoints(dogwood[0].x, dogwood[0].y, dogwood[1].x, dogwood[1].y);
  ASSERT_LT(cedarBearing, 85);
  ASSERT_GT(dogwoodBearing, 95);
  struct Case {
    int heading;
    const char* street;
  };
  // Every candidate lies at distance 0 from the junction.
  const Case cases[] = {
      {cedarBearing, "Cedar Rd"},          // exactly along it: taken at once
      {dogwoodBearing, "Dogwood Rd"},
      {cedarBearing + 5, "Cedar Rd"},
      {dogwoodBearing - 5, "Dogwood Rd"},
      {(cedarBearing + 180) % 360, "Cedar Rd"},  // against the street's direction
      {(dogwoodBearing + 183) % 360, "Dogwood Rd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    EXPECT_EQ(Name(*map_, map_->GetNearestFeature(J(), c.heading, "567")), c.street);
    EXPECT_EQ(Name(*map_, map_->GetNearestFeatureInHeading(J(), c.heading, "567")), c.street);
  }
}


TEST_F(NearestFeatureTest, TextPiecesOfTheStreetAndTheFeaturesNearIt) {
  const RmfFeatureRef birch = map_->GetNearestFeature(P, -1, "567");
  ASSERT_EQ(Name(*map_, birch), "Birch Road");
  const RmfFeatureRef none{};
  // Birch Road carries no city and no borough: its county is the locality.
  EXPECT_EQ(map_->GetLocalityName(birch, true), u"Seenplatte County");
  EXPECT_EQ(map_->GetLocalityName(birch, false), u"Seenplatte");
  EXPECT_EQ(map_->GetCityNearPoint(P), u"Seenplatte County");
  EXPECT_EQ(map_->GetCityText(birch, P, false, false), u"Seenplatte");
  EXPECT_EQ(map_->GetCityText(none, P, false, false), u"Seenplatte County");
  // Without a feature of their own, state, postal code and country come from
  // the street near the point.
  EXPECT_EQ(map_->GetStateText(none, P, false), u"MV");
  EXPECT_EQ(map_->GetZipcodeText(none, P), u"17033");
  EXPECT_EQ(map_->GetCountryText(none, P), u"Germany");
  EXPECT_EQ(map_->GetCountryText(birch, P), u"Germany");
  // Lanes: Alder Road (east) has two, Birch Road (north) none given.
  EXPECT_EQ(map_->GetNumberOfLanes(P, 90), 2);
  EXPECT_EQ(map_->GetNumberOfLanesText(P, 90), u"2");
  EXPECT_EQ(map_->GetNumberOfLanesText(P, 0), u"");
  // Streets at the junction: stripped for the route location, the current
  // street and names already said left out when joined.
  EXPECT_EQ(map_->GetRouteLocationText(J()), u"Cedar, and Dogwood");
  std::vector<RmfFeatureRef> atJ;
  ASSERT_GE(GetNearbyCrossStreetFeatures(map_->m_Rdr.get(), J(), 2, kNearSearchLargestFeet, 15, &atJ, "4567"), 2);
  EXPECT_EQ(map_->JoinStreetNames(atJ, u"Cedar Rd", false, false, false), u"Dogwood Rd");
  EXPECT_EQ(map_->JoinStreetNames(atJ, u"", false, true, false), u"Cedar Road, and Dogwood Road");
  atJ.insert(atJ.end(), atJ.begin(), atJ.end());
  EXPECT_EQ(map_->JoinStreetNames(atJ, u"", false, false, false), u"Cedar Rd, and Dogwood Rd");
}

TEST_F(NearestFeatureTest, HouseNumberAtThePointFromTheStreetsRanges) {
  // Birch Road runs north with 1..29 on one side and 2..30 on the other; P
  // lies west of it, 40% along.
  const RmfFeatureRef birch = map_->GetNearestFeature(P, -1, "567");
  const std::u16string west = map_->GetStreetAddressText(birch, P, -1);
  const std::u16string east = map_->GetStreetAddressText(birch, TiPoint{P.x + 414, P.y}, -1);
  // 40% of the way from 2 to 30 is 13.2, held to the even side: 12; from 1
  // to 29 it is 12.2, held to the odd side: 13.
  EXPECT_EQ(west, u"12");
  EXPECT_EQ(east, u"13");
  // Alder Road has no ranges.
  EXPECT_EQ(map_->GetStreetAddressText(map_->GetNearestFeatureInHeading(P, 90, "567"), P, 90), u"");
}


TEST_F(MapEngineTest, DemoMapNearestStreetAndHouseNumberOfTheExtractsAddresses) {
  const std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
  ASSERT_GT(addresses.size(), 1000u);
  LoadEnglish();
  OpenMapFile(DEMO_MAP_PATH);
  ASSERT_NE(map_->m_Rdr.get(), nullptr);

  constexpr std::size_t kEvery = 10;
  std::size_t asked = 0, named = 0, numbered = 0, equal = 0, within10 = 0;
  for (std::size_t k = 0; k < addresses.size(); k += kEvery) {
    const OsmAddress& a = addresses[k];
    ++asked;
    const RmfFeatureRef street = map_->GetNearestFeature(a.point, -1, "567");
    if (Name(*map_, street) != a.street) continue;
    ++named;
    const std::u16string text = map_->GetStreetAddressText(street, a.point, -1);
    if (text.empty()) continue;
    ++numbered;
    const long n = std::strtol(platform::Utf16ToUtf8(text).c_str(), nullptr, 10);
    equal += n == a.number ? 1 : 0;
    within10 += std::abs(n - a.number) <= 10 ? 1 : 0;
  }
  const auto share = [](std::size_t k, std::size_t of) { return of == 0 ? 0.0 : 100.0 * static_cast<double>(k) / of; };
  std::printf("asked %zu, nearest street of the address's name %zu (%.1f%%), numbered %zu, equal %zu (%.1f%%), "
              "within 10 %zu (%.1f%%)\n",
              asked, named, share(named, asked), numbered, equal, share(equal, named), within10,
              share(within10, named));
  // Measured on this extract (every 10th of 7549 address nodes, 755 asked):
  // 90.7% name the address's street, of those 94.5% give the house number
  // itself and 99.6% one within 10. The misses of the street are corner
  // houses and buildings set back nearer another street; without the
  // street class filter unnamed driveways (class 4) come first and the
  // share falls to 64%. The converter gives each house a short piece of its
  // street with its own number. The limits lie a few points under the
  // measured shares.
  EXPECT_GE(share(named, asked), 85.0);
  EXPECT_GE(share(numbered, named), 98.0) << "streets of the addresses without a house number";
  EXPECT_GE(share(equal, named), 90.0);
  EXPECT_GE(share(within10, named), 97.0);
}

}  // namespace
