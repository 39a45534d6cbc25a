// The street records of the address databases, from the street map's
// features and the map as written.
#include "tools/osm2rmf/AddressRecords.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "mapengine/format/features/RmfFeature.h"
#include "tools/rmfbuild/RmfMemoryReader.h"

namespace osm2rmf {
namespace {

// Room for the reader and its tile caches: the ids are read one street at a
// time, in feature order, so a few tiles at a time are all it holds (a
// larger arena is zeroed and resident whole, for nothing).
constexpr std::uint32_t kReaderArenaBytes = 4u << 20;

std::vector<std::string_view> SplitAtBackslashes(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t cut = text.find('\\', start);
    pieces.push_back(text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) return pieces;
    start = cut + 1;
  }
}

// What a street feature gives the address databases.
struct StreetFacts {
  std::string name;
  std::string city;
  std::string postcode;
  long rangeWidth = -1;  // house numbers its range spans; -1 without a range
};

long LeadingNumber(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') ++digits;
  return digits == 0 ? 0 : std::strtol(std::string(text.substr(0, digits)).c_str(), nullptr, 10);
}

StreetFacts FactsOf(const rmfbuild::Feature& f) {
  StreetFacts facts;
  // The street's name is its name text up to the first route number.
  const std::string_view first = SplitAtBackslashes(f.detail).front();
  if (!first.empty() && first.front() != ':') facts.name = std::string(first);
  for (const rmfbuild::TextTriple& t : f.attributes) {
    if (t.code == "121") {
      const std::vector<std::string_view> value = SplitAtBackslashes(t.name);
      const std::vector<std::string_view> where = SplitAtBackslashes(t.detail);
      if (value.size() > 1) facts.postcode = std::string(value[1]);
      if (where.size() > 1) facts.city = std::string(where[1]);
    } else if (t.code.size() >= 3 && t.code.compare(1, 2, "2B") == 0) {
      const std::vector<std::string_view> ends = SplitAtBackslashes(t.detail);
      if (ends.size() == 4) {
        facts.rangeWidth = std::labs(LeadingNumber(ends[1]) - LeadingNumber(ends[0])) +
                           std::labs(LeadingNumber(ends[3]) - LeadingNumber(ends[2]));
      }
    }
  }
  return facts;
}

// Street features of classes 4 (named footways and access roads) to 7.
bool IsStreetFeature(const rmfbuild::Feature& f) {
  return f.featureClass.category == rmfbuild::FeatureCategory::kLine && f.featureClass.classDigit >= 4 &&
         f.featureClass.classDigit <= 7 && f.points.size() >= 2;
}

struct Ids {
  std::int32_t fid1 = 0;
  std::int32_t fid2 = 0;
  std::int32_t fid3 = 0;
};

// The ids of the whole part of `piece`, drawn forward, as the map engine
// finds a street by them.
bool IdsOf(RmfReader* reader, const rmfbuild::FeatureFile::PartPlace& piece, Ids& out) {
  const RmfFeatureRef ref{piece.tileId, 0, piece.sequence, piece.entry, 0, 0, kRmfPositionWhole};
  RmfFeatureRef whole{};
  if (RmfFeatureRefWhole(reader, ref, &whole) != 1) return false;
  if (whole.toVertex < whole.fromVertex && RmfFeatureRefReverse(reader, whole, &whole) != 1) return false;
  out.fid1 = static_cast<std::int32_t>(whole.featureId);
  out.fid2 = static_cast<std::int32_t>(whole.part | (static_cast<std::uint32_t>(whole.fromVertex) << 16));
  out.fid3 = static_cast<std::int32_t>(whole.toVertex | (static_cast<std::uint32_t>(whole.secondId) << 16));
  return true;
}

// Features grouped into streets that meet: a plain union-find.
class Groups {
 public:
  explicit Groups(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), std::size_t{0}); }
  std::size_t Find(std::size_t a) {
    while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
    return a;
  }
  void Join(std::size_t a, std::size_t b) { parent_[Find(a)] = Find(b); }

 private:
  std::vector<std::size_t> parent_;
};

// The records of one kind of place: one per feature that carries a
// house-number range, and one per connected group of features of one name in
// one place that carries none, so that every street can be found.
std::vector<dorvanta::AddressStreet> RecordsByPlace(const rmfbuild::FeatureMap& streets,
                                                    const std::vector<StreetFacts>& facts,
                                                    const std::vector<Ids>& ids, bool byPostcode,
                                                    std::string_view mapName) {
  const auto placeOf = [&](std::size_t f) -> const std::string& {
    return byPostcode ? facts[f].postcode : facts[f].city;
  };
  Groups groups(streets.features.size());
  // Every point of a named street with a place, under the numbers of its
  // name and place: sorted, the points of one name and place at one spot
  // come together, the first feature there (the lowest) first. A sorted
  // array of 20 bytes a point takes a quarter of what a tree of them did.
  struct Spot {
    std::uint32_t name;
    std::uint32_t place;
    std::int32_t x;
    std::int32_t y;
    std::uint32_t feature;
    auto Key() const { return std::tie(name, place, x, y, feature); }
  };
  std::unordered_map<std::string_view, std::uint32_t> names, places;
  const auto number = [](std::unordered_map<std::string_view, std::uint32_t>& table, std::string_view text) {
    return table.try_emplace(text, static_cast<std::uint32_t>(table.size())).first->second;
  };
  std::size_t count = 0;
  for (std::size_t f = 0; f < streets.features.size(); ++f) {
    if (!facts[f].name.empty() && !placeOf(f).empty()) count += streets.features[f].points.size();
  }
  std::vector<Spot> spots;
  spots.reserve(count);
  for (std::size_t f = 0; f < streets.features.size(); ++f) {
    if (facts[f].name.empty() || placeOf(f).empty()) continue;
    const std::uint32_t name = number(names, facts[f].name);
    const std::uint32_t place = number(places, placeOf(f));
    for (const TiPoint& p : streets.features[f].points) {
      spots.push_back(Spot{name, place, p.x, p.y, static_cast<std::uint32_t>(f)});
    }
  }
  std::sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) { return a.Key() < b.Key(); });
  for (std::size_t i = 0; i < spots.size();) {
    std::size_t end = i + 1;
    while (end < spots.size() && spots[end].name == spots[i].name && spots[end].place == spots[i].place &&
           spots[end].x == spots[i].x && spots[end].y == spots[i].y) {
      groups.Join(spots[end].feature, spots[i].feature);
      ++end;
    }
    i = end;
  }
  std::vector<Spot>().swap(spots);
  // The features named by a record. The map engine places a house number
  // only along the pieces that carry the same range as the feature it is
  // given, so a street of several ways needs a record for each way's range;
  // a group without any range is named by its feature with the most points.
  std::vector<std::size_t> named;
  std::map<std::size_t, std::size_t> unnumbered;  // group -> its longest feature
  std::set<std::size_t> numbered;                 // groups with a range
  for (std::size_t f = 0; f < streets.features.size(); ++f) {
    if (facts[f].name.empty() || placeOf(f).empty()) continue;
    const std::size_t group = groups.Find(f);
    if (facts[f].rangeWidth >= 0) {
      named.push_back(f);
      numbered.insert(group);
      continue;
    }
    const auto [it, added] = unnumbered.emplace(group, f);
    if (!added && streets.features[f].points.size() > streets.features[it->second].points.size()) it->second = f;
  }
  for (const auto& [group, f] : unnumbered) {
    if (!numbered.contains(group)) named.push_back(f);
  }
  // The records of one street and place stay together, the widest range
  // first: the engine tries them in this order for a typed house number.
  std::sort(named.begin(), named.end(), [&](std::size_t a, std::size_t b) {
    return std::make_tuple(std::string_view(placeOf(a)), std::string_view(facts[a].name), -facts[a].rangeWidth,
                           ids[a].fid1, ids[a].fid2, ids[a].fid3) <
           std::make_tuple(std::string_view(placeOf(b)), std::string_view(facts[b].name), -facts[b].rangeWidth,
                           ids[b].fid1, ids[b].fid2, ids[b].fid3);
  });
  std::vector<dorvanta::AddressStreet> records;
  records.reserve(named.size());
  for (const std::size_t f : named) {
    records.push_back(dorvanta::AddressStreet{placeOf(f), facts[f].name, std::string(mapName), ids[f].fid1,
                                              ids[f].fid2, ids[f].fid3});
  }
  return records;
}

}  // namespace

AddressRecords MakeAddressRecords(const rmfbuild::FeatureMap& streets,
                                  const std::vector<rmfbuild::FeatureFile::PartPlace>& firstParts,
                                  const std::vector<std::uint8_t>& mapBytes, std::string_view mapName) {
  AddressRecords out;
  rmfbuild::MemoryReader maps(kReaderArenaBytes);
  if (maps.reader() == nullptr || maps.AddBorrowedBytes(mapBytes.data(), mapBytes.size()) != 1) {
    out.error = "address databases: the street map does not read back: " + maps.error();
    return out;
  }
  std::vector<StreetFacts> facts(streets.features.size());
  std::vector<Ids> ids(streets.features.size());
  for (std::size_t f = 0; f < streets.features.size(); ++f) {
    if (!IsStreetFeature(streets.features[f])) continue;
    StreetFacts street = FactsOf(streets.features[f]);
    if (street.name.empty() || (street.city.empty() && street.postcode.empty())) continue;
    if (f >= firstParts.size() || !firstParts[f].placed || !IdsOf(maps.reader(), firstParts[f], ids[f])) {
      out.error = "address databases: street \"" + street.name + "\" (feature " + std::to_string(f) +
                  ") has no part in the map as written";
      return out;
    }
    facts[f] = std::move(street);
  }
  out.cities = RecordsByPlace(streets, facts, ids, false, mapName);
  out.postals = RecordsByPlace(streets, facts, ids, true, mapName);
  out.ok = true;
  return out;
}

AddressRecords MakeAddressRecords(const rmfbuild::FeatureMap& streets, const rmfbuild::FeatureBuild& built,
                                  const std::vector<std::uint8_t>& mapBytes, std::string_view mapName) {
  // Each feature's first part, in cutting order.
  std::vector<rmfbuild::FeatureFile::PartPlace> firstParts(streets.features.size());
  std::vector<const rmfbuild::FeaturePiece*> firstPiece(streets.features.size(), nullptr);
  for (const rmfbuild::FeaturePiece& p : built.pieces) {
    const rmfbuild::FeaturePiece*& first = firstPiece.at(p.feature);
    if (first == nullptr || std::tie(p.piece, p.chunk) < std::tie(first->piece, first->chunk)) first = &p;
  }
  for (std::size_t f = 0; f < firstPiece.size(); ++f) {
    if (firstPiece[f] != nullptr) {
      firstParts[f] = rmfbuild::FeatureFile::PartPlace{true, firstPiece[f]->tileId, firstPiece[f]->sequence,
                                                       firstPiece[f]->entry};
    }
  }
  return MakeAddressRecords(streets, firstParts, mapBytes, mapName);
}

}  // namespace osm2rmf
