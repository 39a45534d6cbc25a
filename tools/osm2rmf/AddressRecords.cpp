// The street records of the address databases, from the street map's
// features and the map as written.
#include "tools/osm2rmf/AddressRecords.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <cstdlib>
#include <map>
#include <numbers>
#include <numeric>
#include <optional>
#include <queue>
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
  std::string city;      // the city where am I names on the street
  std::string postcode;  // the postal code where am I names on it
  long rangeWidth = -1;  // house numbers its range spans; -1 without a range
  long lowest = 0;       // the lowest number at the ends of its range; 0 without
  bool holdsHouses = false;
};

long LeadingNumber(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') ++digits;
  return digits == 0 ? 0 : std::strtol(std::string(text.substr(0, digits)).c_str(), nullptr, 10);
}

}  // namespace

std::string CityOfLocality(std::string_view detail) {
  // The map engine reads each of these up to a ':'; a piece that is empty
  // there gives way to the next.
  const std::vector<std::string_view> where = SplitAtBackslashes(detail);
  for (const std::size_t piece : {1u, 2u, 3u, 0u}) {
    if (piece >= where.size()) continue;
    const std::string_view text = where[piece].substr(0, where[piece].find(':'));
    if (!text.empty()) return std::string(text);
  }
  return {};
}

namespace {

StreetFacts FactsOf(const rmfbuild::Feature& f) {
  StreetFacts facts;
  facts.holdsHouses = f.holdsHouses;
  // The street's name is its name text up to the first route number; a
  // road with route numbers only is named, as where am I names it, by the
  // last of them (":RN/B 104" gives "B 104").
  const std::vector<std::string_view> pieces = SplitAtBackslashes(f.detail);
  const std::string_view first = pieces.front();
  if (!first.empty() && first.front() != ':') {
    facts.name = std::string(first);
  } else {
    for (const std::string_view piece : pieces) {
      if (piece.size() <= 4 || piece.front() != ':' || piece.find(":RN") == std::string_view::npos) continue;
      const std::size_t slash = piece.find('/');
      if (slash == std::string_view::npos) continue;
      const std::string_view number = piece.substr(slash + 1, piece.find("//", slash + 1) - slash - 1);
      if (!number.empty()) facts.name = std::string(number);
    }
  }
  for (const rmfbuild::TextTriple& t : f.attributes) {
    if (t.code == "121") {
      const std::vector<std::string_view> value = SplitAtBackslashes(t.name);
      if (value.size() > 1) facts.postcode = std::string(value[1]);
      facts.city = CityOfLocality(t.detail);
    } else if (t.code.size() >= 3 && t.code.compare(1, 2, "2B") == 0) {
      const std::vector<std::string_view> ends = SplitAtBackslashes(t.detail);
      if (ends.size() == 4) {
        facts.rangeWidth = std::labs(LeadingNumber(ends[1]) - LeadingNumber(ends[0])) +
                           std::labs(LeadingNumber(ends[3]) - LeadingNumber(ends[2]));
        for (const std::string_view end : ends) {
          const long n = LeadingNumber(end);
          if (n > 0 && (facts.lowest == 0 || n < facts.lowest)) facts.lowest = n;
        }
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

// Metres per map unit north-south, and east-west at a latitude.
constexpr double kMetresPerUnit = 2.0 * std::numbers::pi * 6371008.8 / 268435456.0;
constexpr double kUnitsPerDegree = 268435456.0 / 360.0;

double MetresBetween(TiPoint a, TiPoint b) {
  const double latitude = (static_cast<double>(a.y) + b.y) / 2 / kUnitsPerDegree * std::numbers::pi / 180.0;
  const double dx = (static_cast<double>(b.x) - a.x) * kMetresPerUnit * std::max(0.01, std::cos(latitude));
  const double dy = (static_cast<double>(b.y) - a.y) * kMetresPerUnit;
  return std::hypot(dx, dy);
}

// The features near a point, each by its two ends and the point halfway
// along its vertices (enough to tell the nearest street; every point of
// every street would take memory in proportion to the whole map).
class NearFeatures {
 public:
  void Add(const rmfbuild::Feature& f, std::uint32_t feature) {
    for (const TiPoint p : {f.points.front(), f.points[f.points.size() / 2], f.points.back()}) {
      cells_[CellOf(p)].push_back(Entry{p, feature});
    }
  }
  // The feature nearest to `at` within `reachMetres`, the lowest of equals;
  // kNone when there is none.
  std::uint32_t Nearest(TiPoint at, double reachMetres) const {
    std::uint32_t best = kNone;
    double bestMetres = reachMetres;
    const auto [cx, cy] = CellOf(at);
    // The cells of ring `ring` around the point's cell lie at least ring - 1
    // cells away, and a cell is narrowest east-west.
    const double latitude = static_cast<double>(at.y) / kUnitsPerDegree * std::numbers::pi / 180.0;
    const double cellMetres = kCellUnits * kMetresPerUnit * std::max(0.01, std::cos(latitude));
    for (std::int64_t ring = 0; ring <= kMaxRings; ++ring) {
      if (ring >= 1 && static_cast<double>(ring - 1) * cellMetres > bestMetres) break;
      for (std::int64_t dy = -ring; dy <= ring; ++dy) {
        for (std::int64_t dx = -ring; dx <= ring; ++dx) {
          if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
          const auto cell = cells_.find({cx + dx, cy + dy});
          if (cell == cells_.end()) continue;
          for (const Entry& e : cell->second) {
            const double metres = MetresBetween(at, e.point);
            if (metres > bestMetres || (metres == bestMetres && e.feature >= best)) continue;
            bestMetres = metres;
            best = e.feature;
          }
        }
      }
    }
    return best;
  }

  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

 private:
  static constexpr std::int64_t kCellUnits = 8192;  // about 1.2 km north-south
  static constexpr std::int64_t kMaxRings = 64;
  struct Entry {
    TiPoint point;
    std::uint32_t feature;
  };
  static std::pair<std::int64_t, std::int64_t> CellOf(TiPoint p) {
    const auto floorDiv = [](std::int64_t v) { return v >= 0 ? v / kCellUnits : -((-v + kCellUnits - 1) / kCellUnits); };
    return {floorDiv(p.x), floorDiv(p.y)};
  }
  std::map<std::pair<std::int64_t, std::int64_t>, std::vector<Entry>> cells_;
};

// How far a street without a city of its own looks for the street whose
// city it takes, and a place named only on unnamed ways for the named
// street it lists.
constexpr double kNeighbourMetres = 5000;

// The features of one connected street in order along it: from one of its
// ends (the point farthest, along the street, from its first feature's
// first point), each feature at the distance along the street of its
// nearest point; the other way round when the feature with the lowest house
// number lies in the far half, so that the numbers mostly rise. A street
// that forks lists each branch after the stretch before the fork, by
// distance.
std::vector<std::size_t> AlongTheStreet(const rmfbuild::FeatureMap& streets, const std::vector<StreetFacts>& facts,
                                        std::vector<std::size_t> features) {
  if (features.size() < 2) return features;
  std::sort(features.begin(), features.end());
  std::map<std::pair<std::int32_t, std::int32_t>, std::uint32_t> nodeOf;
  std::vector<std::vector<std::pair<std::uint32_t, double>>> edges;
  std::vector<std::vector<std::uint32_t>> nodesOf(features.size());
  for (std::size_t k = 0; k < features.size(); ++k) {
    const std::vector<TiPoint>& points = streets.features[features[k]].points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto [it, added] = nodeOf.try_emplace({points[i].x, points[i].y}, static_cast<std::uint32_t>(edges.size()));
      if (added) edges.emplace_back();
      nodesOf[k].push_back(it->second);
      if (i > 0) {
        const double metres = MetresBetween(points[i - 1], points[i]);
        edges[nodesOf[k][i - 1]].emplace_back(it->second, metres);
        edges[it->second].emplace_back(nodesOf[k][i - 1], metres);
      }
    }
  }
  const auto distancesFrom = [&](std::uint32_t start) {
    std::vector<double> d(edges.size(), std::numeric_limits<double>::infinity());
    using Item = std::pair<double, std::uint32_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> open;
    d[start] = 0;
    open.emplace(0.0, start);
    while (!open.empty()) {
      const auto [at, node] = open.top();
      open.pop();
      if (at > d[node]) continue;
      for (const auto& [next, metres] : edges[node]) {
        if (at + metres < d[next]) open.emplace(d[next] = at + metres, next);
      }
    }
    return d;
  };
  const std::vector<double> fromFirst = distancesFrom(nodesOf[0].front());
  std::uint32_t end = 0;
  for (std::uint32_t node = 0; node < fromFirst.size(); ++node) {
    if (fromFirst[node] > fromFirst[end]) end = node;
  }
  const std::vector<double> along = distancesFrom(end);
  std::vector<std::pair<double, std::size_t>> keyed;
  for (std::size_t k = 0; k < features.size(); ++k) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const std::uint32_t node : nodesOf[k]) nearest = std::min(nearest, along[node]);
    keyed.emplace_back(nearest, features[k]);
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The piece with the lowest number, the narrowest range of those (a
  // house's own piece rather than a long one from its number to others).
  const auto lowest = std::min_element(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    const long na = facts[a.second].lowest, nb = facts[b.second].lowest;
    return na > 0 && (nb == 0 || na < nb || (na == nb && facts[a.second].rangeWidth < facts[b.second].rangeWidth));
  });
  if (facts[lowest->second].lowest > 0 && 2 * lowest->first > keyed.back().first) {
    std::reverse(keyed.begin(), keyed.end());
  }
  for (std::size_t k = 0; k < keyed.size(); ++k) features[k] = keyed[k].second;
  return features;
}

// The records of one kind of place: one per feature that carries a
// house-number range, in order along its street, and one per connected
// group of features of one name in one place that carries none, so that
// every street can be found. `listed` adds, for a place named only on
// unnamed ways, the named street nearest to them (place, feature).
std::vector<dorvanta::AddressStreet> RecordsByPlace(const rmfbuild::FeatureMap& streets,
                                                    const std::vector<StreetFacts>& facts,
                                                    const std::vector<Ids>& ids, bool byPostcode,
                                                    std::string_view mapName,
                                                    const std::vector<std::pair<std::string, std::size_t>>& listed) {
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
  // The features named by records, by group. The map engine places a house
  // number only along the pieces that carry the same range as the feature
  // it is given, so a street of several pieces needs a record for each
  // piece's range; a group without any range is named by its feature with
  // the most points.
  std::map<std::size_t, std::vector<std::size_t>> numbered;  // group -> its features with a range
  std::map<std::size_t, std::size_t> unnumbered;             // group -> its longest feature
  std::map<std::size_t, std::vector<std::size_t>> members;   // group -> all its features
  for (std::size_t f = 0; f < streets.features.size(); ++f) {
    if (facts[f].name.empty() || placeOf(f).empty()) continue;
    const std::size_t group = groups.Find(f);
    members[group].push_back(f);
    if (facts[f].rangeWidth >= 0) {
      numbered[group].push_back(f);
      continue;
    }
    const auto [it, added] = unnumbered.emplace(group, f);
    if (!added && streets.features[f].points.size() > streets.features[it->second].points.size()) it->second = f;
  }
  // One entry per record: its place, its feature, its group's first
  // feature and its rank along the group.
  struct Entry {
    std::string_view place;
    std::size_t feature;
    std::size_t group;
    long lowest;  // the group's lowest house number; streets without numbers after those with
    std::size_t rank;
    int tier = 0;  // 0 a house's own piece, 1 another short piece, 2 the rest
  };
  constexpr long kNoNumber = std::numeric_limits<long>::max();
  std::vector<Entry> entries;
  for (const auto& [group, all] : members) {
    const auto ranged = numbered.find(group);
    if (ranged == numbered.end()) {
      const std::size_t f = unnumbered.at(group);
      entries.push_back(Entry{placeOf(f), f, all.front(), kNoNumber, 0, 2});
      continue;
    }
    long lowest = kNoNumber;
    for (const std::size_t f : ranged->second) {
      if (facts[f].lowest > 0) lowest = std::min(lowest, facts[f].lowest);
    }
    // Along the whole group, so that pieces without a range between
    // numbered ones keep the numbered ones in their order. The pieces with
    // houses along them come first, a house's own (one number) before the
    // rows whose range spreads their houses' numbers: one that holds a typed
    // number places it at the door, while a piece between two houses holds
    // their numbers at its ends and guesses between them.
    const std::vector<std::size_t> order = AlongTheStreet(streets, facts, all);
    std::size_t rank = 0;
    for (const std::size_t f : order) {
      if (facts[f].rangeWidth < 0) continue;
      const int tier = facts[f].holdsHouses ? (facts[f].rangeWidth == 0 ? 0 : 1) : 2;
      entries.push_back(Entry{placeOf(f), f, all.front(), lowest, rank++, tier});
    }
  }
  for (const auto& [place, f] : listed) entries.push_back(Entry{place, f, f, kNoNumber, 0, 2});
  // The records of one street and place stay together, in order along the
  // street, and the streets of one name in one place that do not meet from
  // the lowest numbers: the engine tries them in this order for a typed
  // house number.
  const auto key = [&](const Entry& e) {
    const std::size_t g = e.group;
    return std::make_tuple(e.place, std::string_view(facts[e.feature].name), e.tier, e.lowest, ids[g].fid1,
                           ids[g].fid2, ids[g].fid3, g, e.rank);
  };
  std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
  std::vector<dorvanta::AddressStreet> records;
  records.reserve(entries.size());
  for (const Entry& e : entries) {
    const std::size_t f = e.feature;
    records.push_back(dorvanta::AddressStreet{std::string(e.place), facts[f].name, std::string(mapName), ids[f].fid1,
                                              ids[f].fid2, ids[f].fid3});
  }
  return records;
}

// An unnamed street of classes 5 to 7 (those where am I looks at) with the
// place where am I names on it.
struct UnnamedStreet {
  std::size_t feature;
  std::string city;
  std::string postcode;
};

// For each place that where am I names on unnamed streets only, the named
// street nearest to those: a user who heard the place's name finds it in
// the list, and the street leads there.
std::vector<std::pair<std::string, std::size_t>> PlacesOfUnnamedStreets(const rmfbuild::FeatureMap& streets,
                                                                        const std::vector<StreetFacts>& facts,
                                                                        const std::vector<UnnamedStreet>& unnamed,
                                                                        bool byPostcode) {
  std::set<std::string_view> known;
  for (const StreetFacts& s : facts) {
    const std::string& place = byPostcode ? s.postcode : s.city;
    if (!s.name.empty() && !place.empty()) known.insert(place);
  }
  std::optional<NearFeatures> named;  // made when first needed
  std::set<std::pair<std::string_view, std::string_view>> seen;  // place, street name
  std::vector<std::pair<std::string, std::size_t>> listed;
  for (const UnnamedStreet& u : unnamed) {
    const std::string& place = byPostcode ? u.postcode : u.city;
    if (place.empty() || known.contains(place)) continue;
    if (!named) {
      named.emplace();
      for (std::size_t f = 0; f < facts.size(); ++f) {
        if (!facts[f].name.empty()) named->Add(streets.features[f], static_cast<std::uint32_t>(f));
      }
    }
    const std::vector<TiPoint>& points = streets.features[u.feature].points;
    const std::uint32_t near = named->Nearest(points[points.size() / 2], kNeighbourMetres);
    if (near == NearFeatures::kNone) continue;
    if (seen.emplace(place, facts[near].name).second) listed.emplace_back(place, near);
  }
  return listed;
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
  std::vector<UnnamedStreet> unnamed;
  std::vector<Ids> ids(streets.features.size());
  std::vector<std::size_t> cityless;
  for (std::size_t f = 0; f < streets.features.size(); ++f) {
    if (!IsStreetFeature(streets.features[f])) continue;
    StreetFacts street = FactsOf(streets.features[f]);
    if (street.name.empty()) {
      // Where am I names the place of the street nearest to the user, and
      // only streets of classes 5 to 7 count there.
      if (streets.features[f].featureClass.classDigit >= 5 && (!street.city.empty() || !street.postcode.empty())) {
        unnamed.push_back(UnnamedStreet{f, std::move(street.city), std::move(street.postcode)});
      }
      continue;
    }
    if (f >= firstParts.size() || !firstParts[f].placed || !IdsOf(maps.reader(), firstParts[f], ids[f])) {
      out.error = "address databases: street \"" + street.name + "\" (feature " + std::to_string(f) +
                  ") has no part in the map as written";
      return out;
    }
    if (street.city.empty()) cityless.push_back(f);
    facts[f] = std::move(street);
  }
  // A street whose locality names no place at all: where am I on it names
  // the place of a street that meets it, if any; the record goes under the
  // city of the nearest street that has one, where a user coming from there
  // looks for it.
  if (!cityless.empty()) {
    NearFeatures withCity;
    for (std::size_t f = 0; f < facts.size(); ++f) {
      if (!facts[f].city.empty()) withCity.Add(streets.features[f], static_cast<std::uint32_t>(f));
    }
    std::vector<std::string> cityOf(streets.features.size());
    for (const UnnamedStreet& u : unnamed) {
      if (u.city.empty()) continue;
      withCity.Add(streets.features[u.feature], static_cast<std::uint32_t>(u.feature));
      cityOf[u.feature] = u.city;
    }
    for (std::size_t f = 0; f < facts.size(); ++f) {
      if (!facts[f].city.empty()) cityOf[f] = facts[f].city;
    }
    for (const std::size_t f : cityless) {
      const std::vector<TiPoint>& points = streets.features[f].points;
      const std::uint32_t near = withCity.Nearest(points[points.size() / 2], kNeighbourMetres);
      if (near != NearFeatures::kNone) facts[f].city = cityOf[near];
    }
  }

  out.cities = RecordsByPlace(streets, facts, ids, false, mapName, PlacesOfUnnamedStreets(streets, facts, unnamed, false));
  out.postals = RecordsByPlace(streets, facts, ids, true, mapName, PlacesOfUnnamedStreets(streets, facts, unnamed, true));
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
