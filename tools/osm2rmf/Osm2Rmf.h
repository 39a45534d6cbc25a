// The OpenStreetMap front end of the map-file builder: reads an extract with
// libosmium (OSM XML, plain or bzip2- or gzip-compressed, or PBF) and turns
// it into feature maps that BuildFeatureMap packs into map files. Nodes must
// come before the ways, as every usual tool writes them; memory grows with
// what is kept (streets, addresses and points of interest with their texts
// in one StringTable, the boundary and multipolygon relations and their
// ways) and an index of node positions of 8 to 10 bytes a node.
//
// What it makes of the data:
//  - Every way tagged with a travelled highway class becomes a line feature
//    at detail level 1 (class 5 main roads, 6 through roads, 7 local roads
//    and pedestrian zones, 4 footways, paths, cycleways and steps) carrying
//    a route-class attribute (code pair 7-1): road type, road kind, speed
//    class (from maxspeed, else the class's usual speed), toll mark, lane
//    count and one-way mark, with the street's name text: the name tag,
//    then a ":RN/<ref>" piece for each route number of its ref tag (split
//    at ';' and trimmed), separated by backslashes; a street with a ref but
//    no name has the route-number pieces only. A route number that would
//    take the text past kMaxDetailChars bytes is left out whole. The part's
//    own triple reads the same way (class code, route value, name text);
//    for class 7 it is the route-class attribute, with the one-way mark on
//    its code. Ways are written in the order of their nodes, so nodes that
//    several ways share stay equal points and streets meet there.
//  - A way whose nodes are partly missing from the extract is split at the
//    gaps instead of being bridged by a straight segment that is not there.
//  - Addresses (nodes and ways with addr:housenumber and addr:street, and
//    the numbered end nodes of address interpolation lines) are placed on
//    the nearest street of their name within 300 m; without one, on the
//    nearest whose name is the same written differently (case, blanks,
//    hyphens, dots, "ß" as "ss", "Str." for "Straße", "St" for "Street"
//    and a few more such words), else on the nearest whose name is one
//    letter apart (added, left out or changed; names of six letters or
//    more, never a digit). A building (an address way) counts at its node
//    tagged entrance (entrance=main first; entrance=no is none), else at
//    its corner nearest to the street it was placed on. An interpolation
//    line ("even", "odd", "all" or a numeric step) between two numbered
//    ends of one street adds the numbers between them, each at its share
//    of the line's length, for the ranges only.
//  - A street with numbered addresses is cut into pieces, each a line
//    feature of its own with the street's texts and attributes (a vertex's
//    attribute goes with the stretch it belongs to), meeting the next at an
//    equal point: a piece of 4 m around the foot of every house (feet less
//    than 1.5 m apart share one; less where houses stand closer), and the
//    pieces between. No cut comes within 2 m of a node that the street
//    shares with another street (a cut there moves off, to the nearer side
//    where the pieces keep their houses' feet), and no piece is shorter
//    than 0.5 m: a piece between houses without room for that goes, its
//    neighbours meeting at its middle, and two houses' pieces without it
//    become one, spanning both houses' numbers. Each piece that has numbers carries a house-number
//    range attribute: code "12B-+", value "A" (explicit numbers), name
//    "<from1>\<to1>\<from2>\<to2>" with side 1 the right side of the
//    street looking along its vertex order and side 2 the left; "from" is
//    the side's number at the piece's first vertex, "to" at its last. A
//    house's piece holds its own number on its side (a house with several
//    numbers, or houses sharing a foot, span them in the side's order); a
//    piece between two houses of a side runs from the one's number to the
//    other's, and the other side's numbers at its ends lie in proportion
//    between that side's houses (rounded to their parity when they share
//    one). A side reads "0\0" before its first house, after its last and
//    on the piece of a house across the street; a piece without numbers on
//    either side has no range attribute. So the map engine's interpolation
//    along a piece tells each house's own number at its foot, and places a
//    number searched for at its house.
//  - Every street gets a locality attribute, code "121", when anything is
//    known of where it lies: value "<country>\<postal code>" (ISO 3166
//    alpha-3 country code) and name
//    "<locality>\<city>\<borough>\<county>\<state>". Country, postal code,
//    city and state are the most common ones of the street's addresses,
//    else those of the nearest address within 500 m, else (not the country)
//    those of the administrative or postal-code boundaries around the
//    street's middle; the country, else, is that of the nearest address
//    that names one at any distance, so every street of an extract whose
//    addresses name a country has one. County comes from the boundaries,
//    borough from addr:suburb or the boundaries, and the locality is the
//    nearest named place node within 2 km. Boundaries are assembled by
//    libosmium; one whose member ways are partly missing from the extract
//    is used when the ways that are there still close.
//  - Turn restrictions: a relation tagged type=restriction whose
//    restriction:motorcar value, else its restriction value, starts with
//    "no_" or "only_", and whose except list does not name motorcar, is
//    written when it has exactly one from way, one via node and one to way,
//    both streets written here, each with exactly one end of its written
//    runs (after splitting at gaps) at the via node. It becomes one
//    route-restriction attribute on each of the two street segments that
//    touch the via node: code "L7B" (L the street's detail level) with a
//    direction mark for the direction of travel the item holds for (toward
//    the via node on the from way, away from it on the to way): '+' when
//    that runs along the vertex order, '-' against it (the connection
//    filters put '+' items in the list the router reads for travel toward
//    higher vertex positions); value "0PB" on the from way and "0PE" on the to way
//    for no_*, "0RB" and "0RE" for only_*, name the relation id in
//    decimal, the key that pairs the two. A segment's attributes are stored
//    after its lower vertex: after the first vertex when the street starts
//    at the via node, after the point before the last vertex when it ends
//    there (the builder keeps such an attribute on the piece that touches
//    the node when a tile border cuts the segment). The router's driving
//    connection filter reads them as restriction items: 0PB kind 2, 0PE
//    kind 4, 0RB kind 5, 0RE kind 7. Not placed (counted, nothing
//    written): a via way, a missing or repeated member, a from or to way
//    that is not a written street, and one that passes through the via
//    node or comes back to it, whose segment at the node is not one.
//  - Nodes, ways (buildings, areas; at the mean of their nodes) and
//    multipolygon relations (at the mean of their outer rings' corners)
//    that ClassifyPoi takes for points of interest go to a separate map whose
//    point names read "<poi file id>,<subcategory>" and whose detail text is
//    the point's key (its number in the file), the way the map engine's
//    point-of-interest search reads them.
//  - Each of those points has a record under its key in the database beside
//    the point-of-interest map (NAME_POI_01.pdb, the database server's
//    point-of-interest store): the name tag, its category and subcategory,
//    its position as written in the map (in degrees), the address of its
//    addr:housenumber, addr:street, addr:city, addr:postcode and
//    addr:country tags (without addr:country, the country most addresses of
//    the extract name), its phone tag (else contact:phone), its web
//    address (website, else contact:website, else url) and its e-mail
//    address (email, else contact:email).
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <map>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "mapengine/format/base/TiTypes.h"
#include "mapengine/format/base/TiUnits.h"
#include "outside/dorvanta/PoiStore.h"
#include "tools/osm2rmf/StringTable.h"
#include "tools/rmfbuild/RmfFeatures.h"

namespace osm2rmf {

// Map units per degree: 2^28 units to a full turn.
inline constexpr double kUnitsPerDegree = kTiUnitsPerDegree;

// A coordinate in degrees as map units, rounded half away from zero and held
// to the world the map format allows (x = longitude, y = latitude).
std::int32_t LongitudeToUnits(double degrees);
std::int32_t LatitudeToUnits(double degrees);

struct ConvertStats {
  std::size_t nodes = 0;          // nodes with a usable position
  std::size_t ways = 0;           // every way read
  std::size_t highwayWays = 0;    // ways with a travelled highway class
  std::size_t streets = 0;        // line features written (a way split at gaps gives several)
  std::size_t namedStreets = 0;   // of them, the ones with a name or ref
  std::size_t oneWayStreets = 0;  // of them, the ones with a one-way mark
  std::size_t routeNumbers = 0;   // route-number pieces in the name texts of the streets
  std::size_t droppedWays = 0;    // highway ways with fewer than two usable points
  std::size_t pois = 0;           // points of interest written

  std::size_t addressNodes = 0;        // nodes that became addresses (interpolation ends included)
  std::size_t addressWays = 0;         // ways that became addresses
  std::size_t interpolationLines = 0;  // ways tagged addr:interpolation
  std::size_t addressesMatched = 0;    // addresses placed on a street of their name (all three kinds)
  std::size_t addressesMatchedWrittenDifferently = 0;  // ... of a name written differently ("Zollstr.")
  std::size_t addressesMatchedSpelledDifferently = 0;  // ... of a name a letter apart ("Wiesengass")
  std::size_t houseNumberRanges = 0;   // range attributes written (one per piece of a street at most)
  std::size_t streetPieces = 0;        // features added by cutting streets into pieces for their numbers
  std::size_t streetsWithCity = 0;     // streets whose locality attribute names a city
  std::size_t streetsWithPostcode = 0;  // ... a postal code
  std::size_t boundariesUsed = 0;      // boundary relations whose rings closed in the extract
  std::size_t restrictions = 0;          // turn restrictions written
  std::size_t restrictionsNotPlaced = 0;  // turn restrictions for cars that could not be placed
  std::array<std::size_t, 18> poisByCategory{};  // points of interest per category; index 0 unused
};

// An address of the extract, in the order read: address nodes first, then
// address ways.
struct Address {
  std::string street;       // addr:street (an interpolation end may take it from its line)
  std::string houseNumber;  // addr:housenumber as tagged
  TiPoint point{};          // map units; a way's is the mean of its nodes
  bool fromWay = false;
  std::string city;         // addr:city, empty when untagged
  std::string postcode;     // addr:postcode, empty when untagged
};

// The addr:* tags the conversion uses, as numbers of the conversion's
// StringTable (0: untagged).
struct AddrTags {
  std::uint32_t street = 0;
  std::uint32_t houseNumber = 0;
  std::uint32_t city = 0;
  std::uint32_t postcode = 0;
  std::uint32_t country = 0;
  std::uint32_t state = 0;
  std::uint32_t suburb = 0;
};

// An address as the conversion keeps it, in 24 bytes: its street and
// house number as numbers of the StringTable, the rest of its tags as the
// number of a place (city, postal code, country, state and suburb), which
// most addresses share with many others.
struct AddressItem {
  std::uint32_t street = 0;
  std::uint32_t houseNumber = 0;
  std::uint32_t place = 0;  // ConversionTexts::Place; 0: none of those tags
  TiPoint point{};
  bool fromWay = false;
};
using AddressItems = std::deque<AddressItem>;  // grows without copying

// The texts of a conversion's addresses and points of interest, and the
// places of its addresses.
class ConversionTexts {
 public:
  StringTable strings;

  // The number of the place part of the tags (0 when they have none).
  std::uint32_t Place(const AddrTags& tags);
  // The tags of an address, its place's included.
  AddrTags Tags(const AddressItem& item) const;
  AddressItem Item(const AddrTags& tags, TiPoint point, bool fromWay) {
    return AddressItem{tags.street, tags.houseNumber, Place(tags), point, fromWay};
  }

 private:
  using PlaceKey = std::array<std::uint32_t, 5>;  // city, postcode, country, state, suburb
  std::vector<PlaceKey> places_{PlaceKey{}};
  std::map<PlaceKey, std::uint32_t> placeIds_{{PlaceKey{}, 0}};
};

// The addresses of a conversion, kept compactly; each reads as an Address.
class AddressList {
 public:
  AddressList() = default;
  AddressList(std::shared_ptr<const ConversionTexts> texts, AddressItems items)
      : texts_(std::move(texts)), items_(std::move(items)) {}

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  Address operator[](std::size_t i) const;
  const AddressItems& items() const { return items_; }

  class Iterator {
   public:
    Iterator(const AddressList* list, std::size_t at) : list_(list), at_(at) {}
    Address operator*() const { return (*list_)[at_]; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const AddressList* list_;
    std::size_t at_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, items_.size()); }

 private:
  std::shared_ptr<const ConversionTexts> texts_;
  AddressItems items_;
};

// A point of interest's database record as the conversion keeps it: its
// texts as numbers of the table, its position as written in the map.
struct PoiItem {
  TiPoint point{};
  std::int16_t category = 0;
  std::int16_t subcategory = 0;
  std::uint32_t name = 0;
  std::uint32_t houseNumber = 0;
  std::uint32_t street = 0;
  std::uint32_t city = 0;
  std::uint32_t postcode = 0;
  std::uint32_t country = 0;  // the extract's country when the point names none
  std::uint32_t phone = 0;
  std::uint32_t web = 0;
  std::uint32_t email = 0;
};

// The database records of the points of interest, in the order of their
// features: record n (from 0) has key n + 1, the detail text of feature n.
// Each is made whole when it is read.
class PoiRecordList {
 public:
  PoiRecordList() = default;
  PoiRecordList(std::shared_ptr<const ConversionTexts> texts, std::vector<PoiItem> items)
      : texts_(std::move(texts)), items_(std::move(items)) {}

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  dorvanta::PoiRecord operator[](std::size_t i) const;
  // All records, for the database.
  std::vector<dorvanta::PoiRecord> All() const;
  bool operator==(const std::vector<dorvanta::PoiRecord>& records) const;

 private:
  std::shared_ptr<const ConversionTexts> texts_;
  std::vector<PoiItem> items_;
};

struct Conversion {
  bool ok = false;
  std::string error;
  ConvertStats stats;
  rmfbuild::FeatureMap streets;
  // The OpenStreetMap way each street feature was made of, by feature (the
  // pieces of a way cut for its house numbers, or at gaps, share its id).
  std::vector<std::int64_t> streetWays;
  rmfbuild::FeatureMap pois;
  PoiRecordList poiRecords;
  AddressList addresses;
  explicit operator bool() const { return ok; }
};

// The numbers a house number stands for: the leading digits of each of its
// parts separated by '-', ';' or ',' ("12a" 12; "12-14" and "12;14" 12 and
// 14). Parts without leading digits, 0 and numbers of more than 9 digits
// give nothing.
std::vector<std::int32_t> HouseNumbers(std::string_view text);

// The ISO 3166 alpha-3 code of a country code: alpha-2 codes of common
// countries are mapped (either case), anything else is kept as given.
std::string CountryCode3(std::string_view code);

// The poi file id of map NAME: "name_poi_01", the lower-cased base name of
// its point-of-interest file.
std::string PoiFileId(std::string_view name);

// Converts OSM XML held in memory; `name` is the map's name (NAME of
// NAME.rmf), used for the poi file id and the file-name annotations.
// Malformed input (bad XML, no version on the osm element, numbers that do
// not read, a node after a way) gives ok false and the reason.
Conversion ConvertOsmText(std::string_view xml, std::string_view name);

// Converts an OSM file: XML, bzip2- or gzip-compressed XML, or PBF, told by
// its first bytes, else by its name (.osm, .osm.bz2, .osm.gz, .osm.pbf).
// Both conversions throw std::bad_alloc when memory runs out; any other
// failure is a conversion with ok false. A coordinate that is no number or
// lies beyond +-214.7483647 degrees (one the reader could not hold) is
// refused as malformed input.
Conversion ConvertOsmFile(const std::string& path, std::string_view name);

struct WriteReport {
  bool ok = false;
  std::string error;
  std::string streetFile;  // paths written
  std::string poiFile;
  std::string poiCompanion;
  std::string cityDatabase;    // NAME.cdb
  std::string postalDatabase;  // NAME.zdb
  std::size_t cityStreets = 0;    // street records in them
  std::size_t postalStreets = 0;
};

// Why NAME cannot name a map's files (empty, ".", "..", or holding a folder
// separator); empty when it can.
std::string MapNameError(std::string_view name);

// Builds and writes OUTDIR/NAME.rmf, its address databases OUTDIR/NAME.cdb
// (streets by city) and OUTDIR/NAME.zdb (streets by postal code), whose
// records AddressRecords.h describes, and, when there are points of
// interest, OUTDIR/NAME_POI_01.rmf with its database
// OUTDIR/NAME_POI_01.pdb. Each database replaces whatever file had its name
// (an older conversion's).
// All files are written beside their targets under temporary names and
// renamed into place only when every one of them is whole, so a run that
// fails leaves the files of an earlier run untouched and no temporary
// behind. A NAME that MapNameError refuses writes nothing.
// A conversion without any street writes nothing (the map engine refuses a
// street map without streets, and points of interest without their street
// map would pass for a finished conversion): ok false, and an error that
// starts with "no streets:" and says what the extract held instead.
WriteReport WriteMaps(const Conversion& conversion, const std::string& outDir, std::string_view name);
// The same for a conversion that is not needed afterwards: each of its
// maps is let go once written, which lowers the peak memory. The
// conversion's statistics stay; its maps are empty afterwards.
WriteReport WriteMaps(Conversion&& conversion, const std::string& outDir, std::string_view name);

// The `osm2rmf` command with its arguments (program name excluded):
// IN OUTDIR NAME. Prints what it made of the extract to `out`, errors to
// `err`; returns 0 done, 1 failed (nothing written, also when memory runs
// out), 2 bad usage.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace osm2rmf
