// House numbers along the streets of the demo map, checked against the
// addresses of the OpenStreetMap extract it is converted from. The addresses
// are read here with libosmium, independently of the converter: every node
// with addr:street and addr:housenumber. Each is placed on the nearest
// feature of its street's name (found with the map-format library's feature
// query, measured with the map engine's own distance to a segment), and the
// map engine is asked the number there as the location answers ask it
// (GetStreetAddressText: GetHouseNumbersAlongStreet, SelectRangeForSide on
// the street's segment nearest to the address, InterpolateHouseNumberText). The answer is compared
// with the address's own number.
#include <gtest/gtest.h>


#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "mapengine/format/features/RmfFeature.h"
#include "mapengine/format/features/RmfFeatureAttr.h"
#include "mapengine/format/features/RmfQuery.h"
#include "mapengine/object/Geometry.h"
#include "mapengine/object/StreetNames.h"
#include "mapengine/object/StreetWalk.h"
#include "platform/os/text.h"
#include "tests/mapengine/object/extract_addresses.h"
#include "tools/rmfbuild/RmfStreetParts.h"
#include "tests/mapengine/object/map_engine_fixture.h"

namespace {

using rmfbuild::StreetPart;

// Every street part of the map (classes 4 to 7) by its street name: the
// map engine's name of its own triple's detail text, which the converter
// writes as the street's name text (the name, then its route numbers).
std::map<std::string, std::vector<StreetPart>> StreetParts(RmfReader* reader) {
  std::map<std::string, std::vector<StreetPart>> parts;
  for (rmfbuild::StreetPart& part : rmfbuild::QueryStreetParts(reader)) {
    const std::string street = platform::Utf16ToUtf8(StreetNameOfText(part.nameText, false, false));
    parts[street].push_back(std::move(part));
  }
  return parts;
}

// The house number the map engine tells at the address on `street`, -1 for
// none.
std::int32_t NumberAt(CMap& engine, const StreetPart& street, TiPoint p) {
  const std::u16string text = engine.GetStreetAddressText(street.reference, p, -1);
  if (text.empty()) return -1;
  return static_cast<std::int32_t>(std::strtol(platform::Utf16ToUtf8(text).c_str(), nullptr, 10));
}

TEST_F(MapEngineTest, StreetWalkHouseNumbersAlongTheStreetsMatchTheAddressesOfTheExtract) {
  const std::vector<OsmAddress> addresses = ReadExtractAddresses(DEMO_OSM_PATH);
  ASSERT_GT(addresses.size(), 1000u) << "the extract holds thousands of address nodes";

  LoadEnglish();
  OpenMapFile(DEMO_MAP_PATH);
  ASSERT_NE(map_->m_Rdr.get(), nullptr);
  const std::map<std::string, std::vector<StreetPart>> streets = StreetParts(map_->m_Rdr.get());
  ASSERT_GT(streets.size(), 300u);

  // Every third address node, in file order: the street walk under the
  // sanitizers takes about a millisecond an address.
  constexpr std::size_t kEvery = 3;
  std::size_t asked = 0, answered = 0, equal = 0, sameParity = 0, within10 = 0, noStreet = 0;
  for (std::size_t k = 0; k < addresses.size(); k += kEvery) {
    const OsmAddress& a = addresses[k];
    const auto it = streets.find(a.street);
    // The nearest part of the street's name, within 300 metres (as the
    // converter places addresses).
    const StreetPart* nearest = nullptr;
    std::int32_t best = 985;  // feet
    if (it != streets.end()) {
      for (const StreetPart& part : it->second) {
        for (std::size_t i = 1; i < part.points.size(); ++i) {
          const std::int32_t d = DistanceFeetToSegment(a.point, part.points[i - 1], part.points[i]);
          if (d < best) {
            best = d;
            nearest = &part;
          }
        }
      }
    }
    if (nearest == nullptr) {
      ++noStreet;
      continue;
    }
    ++asked;
    const std::int32_t n = NumberAt(*map_, *nearest, a.point);
    if (n < 0) continue;
    ++answered;
    equal += n == a.number ? 1 : 0;
    sameParity += n % 2 == a.number % 2 ? 1 : 0;
    within10 += std::abs(n - a.number) <= 10 ? 1 : 0;
  }
  const auto share = [&](std::size_t k) { return asked == 0 ? 0.0 : 100.0 * static_cast<double>(k) / asked; };
  std::printf("address nodes %zu (every %zu asked), without a street of their name nearby %zu, asked %zu, answered %zu (%.1f%%)\n",
              addresses.size(), kEvery, noStreet, asked, answered, share(answered));
  std::printf("equal %zu (%.1f%%), same side (parity) %zu (%.1f%%), within 10 %zu (%.1f%%)\n", equal, share(equal),
              sameParity, share(sameParity), within10, share(within10));

  // Measured on this extract: every third address node asked (2513; 4 have
  // no street of their name within reach), 99.8% answered, 90.1% equal,
  // 94.7% of the same parity, 97.7% within 10. The converter cuts a street
  // at its houses: each house has a short piece of its own with its number,
  // the pieces between two houses run from the one's number to the other's.
  // The misses are houses nearer another feature of their street than their
  // own piece (corners, buildings set back), houses across the street from
  // one another sharing a piece, and streets numbered consecutively up one
  // side (a mixed range). With the sides swapped the figures fall to 61.0%,
  // 68.8% and 90.5%, so the limits below, a few points under the measured
  // shares, catch a wrong side, a wrong order of the walked pieces or a
  // wrong spreading, and leave room for harmless changes of the map data.
  // Streets are found by the name the map engine says, so an address whose
  // street is not found by it (more than one in a hundred) means streets
  // named otherwise than the map engine names them.
  EXPECT_LE(noStreet * 100, asked) << "addresses whose street was not found by its name";
  EXPECT_GE(share(answered), 98.0);
  EXPECT_GE(share(equal), 86.0);
  EXPECT_GE(share(sameParity), 91.0);
  EXPECT_GE(share(within10), 95.0);
}

}  // namespace
