// The street records of a converted map's address databases: the named
// streets of the street map under their city (the city database, NAME.cdb)
// and under their postal code (the postal database, NAME.zdb), each with
// the three ids by which the map engine finds the street in the map.
//
// A street's name is the name text of its route-class attribute up to the
// first route number (a road with route numbers only is named by the last of them,
// "B 104", as where am I names it).
// Its place is the one where am I names on it: the map engine reads the
// street's locality attribute (code "121": name "<country>\<postal code>",
// detail "<locality>\<city>\<borough>\<county>\<state>") and names its
// city, else its borough, else its county, else the locality (the place it
// lies at), each up to a ':' (CityOfLocality). A street whose attribute names
// none of them is listed under the city of the nearest street that has one
// (within 5 km); where am I names that city where the streets meet. Its
// postal code is that of its attribute. A place where am I names only on
// unnamed streets (classes 5 to 7) is listed with the named street nearest
// to them, so that the name a user heard is found and leads there.
//
// Each street feature that carries a house-number range gives a record,
// because the map engine's house-number search reaches only the numbers of
// the range of the feature it is given, and a street's pieces each carry
// their own. The street features of one name and one place that meet (share
// a point) are one street; one that carries no range at all gives one
// record, for its longest feature, so that every street can be found. The
// records of one street follow one another in order along it, from its end
// with the lowest numbers, and streets of one name in one place that do not
// meet from the lowest numbers: the engine tries them in that order for a
// typed number and takes the first whose range holds it.
//
// The ids are read from the map as written, with the map-format library:
// the whole first part of the feature, drawn forward: id 1 the part's
// feature id, id 2 its part number and first vertex (part | vertex << 16),
// id 3 its last vertex and second id (vertex | second id << 16).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outside/dorvanta/AddressStore.h"
#include "tools/rmfbuild/RmfFeatures.h"

namespace osm2rmf {

struct AddressRecords {
  bool ok = false;
  std::string error;  // why the ids could not be read from the map
  std::vector<dorvanta::AddressStreet> cities;   // for NAME.cdb
  std::vector<dorvanta::AddressStreet> postals;  // for NAME.zdb
};

// The place where am I names on a street whose locality attribute has the
// detail text `detail`: its city, else borough, else county, else locality,
// each cut at its first ':'; empty when none is left.
std::string CityOfLocality(std::string_view detail);

// The records of the street map `streets`, built into the file bytes
// `mapBytes` with each feature's first part at `firstParts` (by feature),
// whose map is named `mapName` (NAME of NAME.rmf).
AddressRecords MakeAddressRecords(const rmfbuild::FeatureMap& streets,
                                  const std::vector<rmfbuild::FeatureFile::PartPlace>& firstParts,
                                  const std::vector<std::uint8_t>& mapBytes, std::string_view mapName);
// The same for a street map built as `built`.
AddressRecords MakeAddressRecords(const rmfbuild::FeatureMap& streets, const rmfbuild::FeatureBuild& built,
                                  const std::vector<std::uint8_t>& mapBytes, std::string_view mapName);

}  // namespace osm2rmf
