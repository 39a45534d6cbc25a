// Tests of what keeps the converter's memory small: the text table that
// holds each distinct tag text once, the node-position index (blocks of ids
// kept sparse or dense, nodes out of id order), and the compact address and
// point-of-interest lists that read back as whole records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/osm2rmf/Osm2Rmf.h"
#include "tools/osm2rmf/StringTable.h"

namespace {

using osm2rmf::StringTable;

TEST(StringTable, NumbersReadBackTheirTexts) {
  StringTable table;
  EXPECT_EQ(table.Intern(""), 0u);
  EXPECT_EQ(table.Text(0), "");
  const std::vector<std::string> texts = {"Hauptstraße", "12a", "Neubrandenburg", "17033", std::string(300, 'x'),
                                          std::string("a\0b", 3), "Hauptstrasse", "hauptstraße", " "};
  std::vector<std::uint32_t> ids;
  for (const std::string& t : texts) ids.push_back(table.Intern(t));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_NE(ids[i], 0u) << i;
    EXPECT_EQ(table.Text(ids[i]), texts[i]) << i;
    EXPECT_EQ(table.Find(texts[i]), ids[i]) << i;
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(ids[i], ids[j]) << i << " " << j;
  }
  EXPECT_EQ(table.Find("never seen"), 0u);
  EXPECT_EQ(table.Text(12345), "");  // a number it never gave
  // Many more texts: the numbers given before stay, through every growth of the index.
  for (int i = 0; i < 20000; ++i) table.Intern("Weg " + std::to_string(i));
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(table.Text(ids[i]), texts[i]) << i;
  for (int i = 0; i < 20000; i += 997) {
    const std::string t = "Weg " + std::to_string(i);
    EXPECT_EQ(table.Text(table.Find(t)), t);
  }
  EXPECT_EQ(table.size(), 1 + texts.size() + 20000);
}

TEST(StringTable, RepeatedTextsShareOneCopy) {
  StringTable table;
  const std::uint32_t street = table.Intern("Friedrich-Engels-Ring");
  const std::uint32_t city = table.Intern("Neubrandenburg");
  const std::size_t characters = table.characters();
  const std::size_t size = table.size();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(table.Intern("Friedrich-Engels-Ring"), street);
    ASSERT_EQ(table.Intern(std::string_view("Neubrandenburg")), city);
  }
  EXPECT_EQ(table.characters(), characters);
  EXPECT_EQ(table.size(), size);
}

// An extract built in text: nodes with optional tags, then ways.
std::string NodeXml(std::int64_t id, double lat, double lon, const std::string& tags = {}) {
  return "<node id='" + std::to_string(id) + "' lat='" + std::to_string(lat) + "' lon='" + std::to_string(lon) +
         "'>" + tags + "</node>";
}
std::string Tag(const std::string& k, const std::string& v) { return "<tag k='" + k + "' v='" + v + "'/>"; }

TiPoint At(double lat, double lon) { return TiPoint{osm2rmf::LongitudeToUnits(lon), osm2rmf::LatitudeToUnits(lat)}; }

// The index keeps blocks of 2^16 ids: a block with most of its ids
// dense, one with few sparse, one far beyond 2^32, and ids listed out of
// order, which are sorted when the first way comes. Every node of the
// street must get its own position.
TEST(NodePositions, EveryBlockKindGivesEachNodeItsPosition) {
  struct Node {
    std::int64_t id;
    double lat, lon;
  };
  const std::vector<Node> used = {{1, 53.50, 13.20},       {26000, 53.51, 13.21}, {60000, 53.52, 13.22},
                                  {70002, 53.53, 13.23},   {70001, 53.54, 13.24}, {5000000000, 53.55, 13.25},
                                  {4999999999, 53.56, 13.26}};
  std::string xml = "<osm version='0.6'>";
  // Out of order: the sparse block's and the far block's nodes come first, the
  // higher id of each before the lower.
  for (const std::size_t i : {3u, 4u, 5u, 6u}) xml += NodeXml(used[i].id, used[i].lat, used[i].lon);
  // Block 0 dense: every id from 1 to 60000 (more than 4 in 5 of the block).
  for (std::int64_t id = 1; id <= 60000; ++id) {
    const Node* u = nullptr;
    for (const Node& n : used) {
      if (n.id == id) u = &n;
    }
    xml += u != nullptr ? NodeXml(id, u->lat, u->lon) : NodeXml(id, 53.0, 13.0);
  }
  xml += "<way id='1'>";
  for (const Node& n : used) xml += "<nd ref='" + std::to_string(n.id) + "'/>";
  xml += Tag("highway", "residential") + Tag("name", "Langer Weg") + "</way></osm>";

  const osm2rmf::Conversion conv = osm2rmf::ConvertOsmText(xml, "T");
  ASSERT_TRUE(conv.ok) << conv.error;
  EXPECT_EQ(conv.stats.nodes, 60000u + 4u);
  ASSERT_EQ(conv.streets.features.size(), 1u);
  const std::vector<TiPoint>& points = conv.streets.features[0].points;
  ASSERT_EQ(points.size(), used.size());
  for (std::size_t i = 0; i < used.size(); ++i) {
    const TiPoint want = At(used[i].lat, used[i].lon);
    EXPECT_EQ(points[i].x, want.x) << "node " << used[i].id;
    EXPECT_EQ(points[i].y, want.y) << "node " << used[i].id;
  }
}

// Addresses keep their street and number as texts of the table and the rest
// as a place many share; an interpolation end that takes its street and city
// from its line (and its postal code from the other end) gets a place of its
// own. Each reads back whole, and the
// points of interest's records read back their tags.
TEST(CompactRecords, AddressesAndPoiRecordsReadBackWhole) {
  const std::string street = Tag("highway", "residential") + Tag("name", "Kurze Straße");
  auto address = [](const std::string& number, const std::string& city) {
    return Tag("addr:street", "Kurze Straße") + Tag("addr:housenumber", number) + Tag("addr:city", city) +
           Tag("addr:postcode", "17033");
  };
  std::string xml = "<osm version='0.6'>" + NodeXml(1, 53.5, 13.25) + NodeXml(2, 53.5, 13.252);
  xml += NodeXml(10, 53.5001, 13.2502, address("1", "Neubrandenburg"));
  xml += NodeXml(11, 53.5001, 13.2504, address("3", "Neubrandenburg"));
  xml += NodeXml(12, 53.5001, 13.2506, address("5", "Burg Stargard"));
  // The interpolation line's ends: one numbered only, one with its own tags.
  xml += NodeXml(20, 53.4999, 13.2502, Tag("addr:housenumber", "2"));
  xml += NodeXml(21, 53.4999, 13.2506, address("10", "Neubrandenburg"));
  xml += NodeXml(30, 53.5002, 13.2503, Tag("amenity", "pharmacy") + Tag("name", "Hirsch-Apotheke") +
                                           Tag("addr:city", "Neubrandenburg") + Tag("phone", "+49 395 1") +
                                           Tag("website", "https://hirsch.example/") +
                                           Tag("email", "info@hirsch.example"));
  xml += "<way id='1'><nd ref='1'/><nd ref='2'/>" + street + "</way>";
  xml += "<way id='2'><nd ref='20'/><nd ref='21'/>" + Tag("addr:interpolation", "even") +
         Tag("addr:street", "Kurze Straße") + Tag("addr:city", "Woldegk") + "</way></osm>";
  const osm2rmf::Conversion conv = osm2rmf::ConvertOsmText(xml, "T");
  ASSERT_TRUE(conv.ok) << conv.error;

  struct Expected {
    const char* number;
    const char* city;
    const char* postcode;
  };
  const Expected expected[] = {{"1", "Neubrandenburg", "17033"}, {"3", "Neubrandenburg", "17033"},
                               {"5", "Burg Stargard", "17033"},  {"2", "Woldegk", "17033"},
                               {"10", "Neubrandenburg", "17033"}};
  ASSERT_EQ(conv.addresses.size(), std::size(expected));
  std::size_t i = 0;
  for (const osm2rmf::Address& a : conv.addresses) {
    SCOPED_TRACE(expected[i].number);
    EXPECT_EQ(a.street, "Kurze Straße");
    EXPECT_EQ(a.houseNumber, expected[i].number);
    EXPECT_EQ(a.city, expected[i].city);
    EXPECT_EQ(a.postcode, expected[i].postcode);
    EXPECT_FALSE(a.fromWay);
    ++i;
  }
  // Addresses of one city and postal code share one place.
  const osm2rmf::AddressItems& items = conv.addresses.items();
  EXPECT_EQ(items[0].place, items[1].place);
  EXPECT_EQ(items[0].place, items[4].place);
  EXPECT_NE(items[0].place, items[2].place);
  EXPECT_NE(items[0].place, items[3].place);
  EXPECT_EQ(items[0].street, items[3].street);

  ASSERT_EQ(conv.poiRecords.size(), 1u);
  const dorvanta::PoiRecord record = conv.poiRecords[0];
  EXPECT_EQ(record.key, 1u);
  EXPECT_EQ(record.name, "Hirsch-Apotheke");
  EXPECT_EQ(record.city, "Neubrandenburg");
  EXPECT_EQ(record.phone, "+49 395 1");
  EXPECT_EQ(record.web, "https://hirsch.example/");
  EXPECT_EQ(record.email, "info@hirsch.example");
  EXPECT_EQ(record.street, "");
  EXPECT_TRUE(conv.poiRecords == conv.poiRecords.All());
  std::vector<dorvanta::PoiRecord> other = conv.poiRecords.All();
  other[0].name = "Adler-Apotheke";
  EXPECT_FALSE(conv.poiRecords == other);
}

}  // namespace
