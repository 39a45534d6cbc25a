// Converts an OpenStreetMap extract into the feature maps of a street map
// and a point-of-interest map (see Osm2Rmf.h for what becomes what).
// libosmium reads it (XML, bzip2- or gzip-compressed XML, PBF) in two
// passes: the boundary and multipolygon relations first, then the nodes and
// ways, each reduced to what the maps need while it is read, with the
// positions of their nodes from a location index. Everything that joins
// what was read (addresses to streets, streets to their localities)
// happens in Finish.
#include "tools/osm2rmf/Osm2Rmf.h"

// GCC 12 takes the user name that the assembler copies from a relation for
// a read past the relation (a false alarm of its string checks at -O2).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
#include <osmium/area/assembler.hpp>
#include <osmium/builder/osm_object_builder.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/sparse_mem_array.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/osm/area.hpp>
#include <osmium/relations/relations_manager.hpp>
#include <osmium/visitor.hpp>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "outside/dorvanta/AddressStore.h"
#include "platform/os/fd.h"
#include "tools/osm2rmf/AddressRecords.h"
#include "tools/osm2rmf/PoiCategories.h"

namespace osm2rmf {
namespace {

using rmfbuild::Feature;
using rmfbuild::FeatureCategory;
using rmfbuild::FeatureClass;
using rmfbuild::OneWay;
using rmfbuild::TextTriple;

// The world the map format holds: x -2^27 .. 2^27 - 1, y -2^26 .. 2^26 - 1.
constexpr double kMaxX = 134217727.0;
constexpr double kMaxY = 67108863.0;

std::int32_t ToUnits(double degrees, double limit) {
  if (!std::isfinite(degrees)) return 0;
  const double units = std::round(degrees * kUnitsPerDegree);  // std::round: half away from zero
  return static_cast<std::int32_t>(std::clamp(units, -limit - 1.0, limit));
}

// How a highway class is written: road type (value character 0), road kind
// (character 1), class digit of the feature and the speed assumed when the
// way gives none.
struct RoadKind {
  const char* highway;
  char roadType;
  char kind;
  int classDigit;
  int defaultKmh;
};

// '1' freeway and '9' ramp carry kind '1' (a real freeway or ramp to the
// router). Slow roads ('4') carry a blank when cars may use them, 'P' for a
// pedestrian zone and 'W' for a walkway, which only walking routes use.
// Walkways are class 4: they are crossings to announce, not the street a
// position lies on (streets are classes 5 to 7); a pedestrian zone is a
// street with houses and stays class 7. Unnamed service roads and tracks
// are written as class 4 as well (see WriteStreets).
constexpr RoadKind kRoadKinds[] = {
    {"motorway", '1', '1', 5, 110},     {"motorway_link", '9', '1', 5, 60},
    {"trunk", '2', ' ', 5, 90},         {"trunk_link", '9', '1', 5, 50},
    {"primary", '2', ' ', 5, 70},       {"primary_link", '3', ' ', 5, 50},
    {"secondary", '2', ' ', 6, 60},     {"secondary_link", '3', ' ', 6, 50},
    {"tertiary", '3', ' ', 6, 50},      {"tertiary_link", '3', ' ', 6, 40},
    {"unclassified", '3', ' ', 7, 40},  {"residential", '3', ' ', 7, 40},
    {"road", '3', ' ', 7, 40},          {"living_street", '4', ' ', 7, 10},
    {"service", '4', ' ', 7, 20},       {"track", '4', ' ', 7, 20},
    {"pedestrian", '4', 'P', 7, 5},     {"footway", '4', 'W', 4, 5},
    {"path", '4', 'W', 4, 5},           {"cycleway", '4', 'W', 4, 5},
    {"steps", '4', 'W', 4, 5},          {"bridleway", '4', 'W', 4, 5},
};

const RoadKind* FindRoadKind(std::string_view highway) {
  for (const RoadKind& k : kRoadKinds) {
    if (highway == k.highway) return &k;
  }
  return nullptr;
}

// The first `bytes` bytes of a text, shortened further so that no UTF-8
// sequence is split.
std::string_view CutUtf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// A text cut to at most `bytes` bytes without splitting a UTF-8 sequence,
// with backslashes (the map engine's piece separator) made slashes.
std::string MapText(std::string_view text, std::size_t bytes) {
  std::string out(CutUtf8(text, bytes));
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Texts joined into backslash-separated pieces (each piece's own
// backslashes made slashes), cut to `bytes` bytes. A cut takes the last
// pieces first, and the map engine reads a missing piece as empty.
std::string JoinPieces(std::initializer_list<std::string_view> pieces, std::size_t bytes) {
  std::string out;
  bool first = true;
  for (std::string_view piece : pieces) {
    if (!first) out += '\\';
    first = false;
    out += MapText(piece, bytes);
  }
  return std::string(CutUtf8(out, bytes));
}

// The name text of a street: its name, then one ":RN/<ref>" piece per route
// number, all separated by backslashes; a street without a name has the
// route-number pieces only, and the map engine then names it by its last
// number. The text holds at most kMaxDetailChars bytes: a long name is cut
// (never inside a UTF-8 sequence), but a route number that does not fit is
// left out whole, since half a number would be spoken as a different road.
// `routeNumbers` counts the pieces written.
std::string StreetNameText(std::string_view name, const std::vector<std::string>& refs, std::size_t* routeNumbers) {
  std::string text = MapText(name, rmfbuild::kMaxDetailChars);
  for (const std::string& ref : refs) {
    const std::string piece = (text.empty() ? ":RN/" : "\\:RN/") + MapText(ref, ref.size());
    if (text.size() + piece.size() > rmfbuild::kMaxDetailChars) continue;
    text += piece;
    ++*routeNumbers;
  }
  return text;
}

// The leading number of a tag value; empty when it does not start with one.
std::optional<double> LeadingNumber(std::string_view text) {
  std::string s(text.substr(0, 32));
  const char* begin = s.c_str();
  while (*begin == ' ') ++begin;
  if (!std::isdigit(static_cast<unsigned char>(*begin))) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Speed class: a digit d stands for the band 10 d .. 10 d + 9 mph (spoken
// as its middle, 5 + 10 d), a letter 'A' + k for 10 k .. 10 k + 9 km/h.
// maxspeed is km/h unless it says mph.
char SpeedClass(std::string_view maxspeed, int defaultKmh) {
  const std::optional<double> n = LeadingNumber(maxspeed);
  if (n && maxspeed.find("mph") != std::string_view::npos) {
    const double d = std::clamp(std::floor(*n / 10.0), 0.0, 9.0);
    return static_cast<char>('0' + static_cast<int>(d));
  }
  const double kmh = n ? *n : defaultKmh;
  const double k = std::clamp(std::floor(kmh / 10.0), 0.0, 15.0);
  return static_cast<char>('A' + static_cast<int>(k));
}

OneWay OneWayOf(const Tags& tags, const RoadKind& road) {
  const std::string_view v = TagValue(tags, "oneway");
  if (v == "yes" || v == "true" || v == "1") return OneWay::kAlong;
  if (v == "-1" || v == "reverse") return OneWay::kAgainst;
  if (v == "no" || v == "false" || v == "0") return OneWay::kBoth;
  // Freeways and roundabouts are one-way unless tagged otherwise.
  if (road.roadType == '1' || TagValue(tags, "junction") == "roundabout") return OneWay::kAlong;
  return OneWay::kBoth;
}

// The route-class value: road type, kind, speed class, the toll mark at
// character 4 and the lane count at character 7.
std::string RouteValue(const Tags& tags, const RoadKind& road) {
  char roadType = road.roadType;
  if (TagValue(tags, "junction") == "roundabout" && (roadType == '2' || roadType == '3')) roadType = '8';
  const bool toll = TagValue(tags, "toll") == "yes";
  std::string value = rmfbuild::RoadValue(roadType, road.kind, SpeedClass(TagValue(tags, "maxspeed"), road.defaultKmh), toll);
  if (const std::optional<double> lanes = LeadingNumber(TagValue(tags, "lanes")); lanes && *lanes >= 1) {
    value.resize(7, ' ');
    value += static_cast<char>('0' + static_cast<int>(std::min(*lanes, 9.0)));
  }
  return value;
}

// ---- what the reader collects ----------------------------------------------------

// Texts are kept as numbers of a StringTable: an address keeps seven of
// them, a point of interest nine, and most repeat.
AddrTags AddrOf(const Tags& tags, StringTable& texts) {
  AddrTags a;
  a.street = texts.Intern(TagValue(tags, "addr:street"));
  a.houseNumber = texts.Intern(TagValue(tags, "addr:housenumber"));
  a.city = texts.Intern(TagValue(tags, "addr:city"));
  a.postcode = texts.Intern(TagValue(tags, "addr:postcode"));
  a.country = texts.Intern(TagValue(tags, "addr:country"));
  a.state = texts.Intern(TagValue(tags, "addr:state"));
  a.suburb = texts.Intern(TagValue(tags, "addr:suburb"));
  return a;
}

// What a point of interest's database record takes from its tags; the
// country is filled in later when the point has none.
struct PoiDetails {
  std::string name;
  std::string houseNumber;
  std::string street;
  std::string city;
  std::string postcode;
  std::string country;
  std::string phone;
  std::string web;
  std::string email;
};

PoiDetails PoiDetailsOf(const Tags& tags) {
  PoiDetails d;
  d.name = TagValue(tags, "name");
  d.houseNumber = TagValue(tags, "addr:housenumber");
  d.street = TagValue(tags, "addr:street");
  d.city = TagValue(tags, "addr:city");
  d.postcode = TagValue(tags, "addr:postcode");
  d.country = TagValue(tags, "addr:country");
  d.phone = TagValue(tags, "phone");
  if (d.phone.empty()) d.phone = TagValue(tags, "contact:phone");
  d.web = TagValue(tags, "website");
  if (d.web.empty()) d.web = TagValue(tags, "contact:website");
  if (d.web.empty()) d.web = TagValue(tags, "url");
  d.email = TagValue(tags, "email");
  if (d.email.empty()) d.email = TagValue(tags, "contact:email");
  return d;
}

// The same as numbers of the text table.
struct PoiTexts {
  std::uint32_t name = 0;
  std::uint32_t houseNumber = 0;
  std::uint32_t street = 0;
  std::uint32_t city = 0;
  std::uint32_t postcode = 0;
  std::uint32_t country = 0;
  std::uint32_t phone = 0;
  std::uint32_t web = 0;
  std::uint32_t email = 0;
};

PoiTexts PoiTextsOf(const PoiDetails& d, StringTable& texts) {
  return PoiTexts{texts.Intern(d.name),     texts.Intern(d.houseNumber), texts.Intern(d.street),
                  texts.Intern(d.city),     texts.Intern(d.postcode),    texts.Intern(d.country),
                  texts.Intern(d.phone),    texts.Intern(d.web),         texts.Intern(d.email)};
}

// A point of interest where it is written, with what its record holds.
struct PoiPlace {
  TiPoint point{};
  PoiClass poi;
  PoiTexts details;
};

// A way with a travelled highway class, reduced to what its street
// features are made of.
struct Highway {
  std::int64_t id = 0;
  std::string name;               // the name tag
  std::vector<std::string> refs;  // the route numbers of the ref tag, in order
  OneWay oneWay = OneWay::kBoth;
  std::string value;  // route-class value
  int classDigit = 7;
  std::vector<std::vector<TiPoint>> runs;  // the runs of known positions (see SplitRuns)
  std::vector<std::pair<std::int64_t, std::int64_t>> runEnds;  // node ids of each run's first and last point
};

// A turn restriction relation (type=restriction, a no_* or only_* value
// that applies to cars), with its members by role.
struct Restriction {
  std::int64_t id = 0;
  bool only = false;  // only_*, else no_*
  std::vector<std::int64_t> fromWays;
  std::vector<std::int64_t> toWays;
  std::vector<std::int64_t> viaNodes;
  std::size_t otherMembers = 0;  // via ways, and from, to or via members of the wrong type
};

// An address interpolation line: its end nodes (the numbered addresses it
// runs between) and its own address tags.
struct Interpolation {
  std::int64_t first = 0;
  std::int64_t last = 0;
  bool ends = false;  // it has two node references or more
  AddrTags addr;
  std::string scheme;          // the addr:interpolation value: "even", "odd", "all", or a step
  std::vector<TiPoint> points;  // its known positions, in order
};

// What a boundary relation stands for in the locality attribute.
enum class BoundaryKind { kState, kCounty, kCity, kBorough, kBoroughPart, kPostcode };

struct Boundary {
  BoundaryKind kind = BoundaryKind::kCity;
  std::string text;  // the name, or the postal code
  std::vector<std::vector<TiPoint>> rings;
  TiRect box{};
};

// The kind of a relation that is an administrative boundary of a level the
// locality attribute uses, or a postal-code boundary; nothing otherwise.
std::optional<BoundaryKind> BoundaryKindOf(const Tags& tags) {
  const std::string_view boundary = TagValue(tags, "boundary");
  if (boundary == "postal_code") return BoundaryKind::kPostcode;
  if (boundary != "administrative") return std::nullopt;
  const std::string_view level = TagValue(tags, "admin_level");
  if (level == "4") return BoundaryKind::kState;
  if (level == "6") return BoundaryKind::kCounty;
  if (level == "8") return BoundaryKind::kCity;
  if (level == "9") return BoundaryKind::kBorough;
  if (level == "10") return BoundaryKind::kBoroughPart;
  return std::nullopt;
}

bool IsPlace(std::string_view place) {
  for (const char* p : {"city", "town", "village", "suburb", "quarter", "neighbourhood", "hamlet"}) {
    if (place == p) return true;
  }
  return false;
}

// What the conversion keeps of the extract: every object is reduced to it
// while it is read, so no node's or way's tags outlive their callback.
struct Reader {
  std::shared_ptr<ConversionTexts> texts = std::make_shared<ConversionTexts>();  // of the address and poi tags
  std::size_t nodes = 0;  // nodes with a usable position
  std::size_t ways = 0;
  std::deque<Highway> highways;
  // Nodes with addr:housenumber (whose street may be missing until an
  // interpolation line gives it), then ways with addr:housenumber and
  // addr:street and a known node (at the mean of their known nodes), each in
  // document order: nodes come before ways.
  AddressItems addresses;
  std::size_t nodeAddresses = 0;           // the first ones of `addresses`
  std::vector<std::int64_t> nodeAddressIds;  // their node ids
  // The outline of each address way (by its place among the address ways),
  // whose point nearest to its street stands for it; empty for a way whose
  // tagged entrance stands for it.
  std::deque<std::vector<TiPoint>> addressOutlines;
  // Nodes tagged as an entrance, and whether as the main one.
  std::unordered_map<std::int64_t, std::pair<TiPoint, bool>> entrances;
  std::vector<Interpolation> interpolations;  // ways tagged addr:interpolation
  std::vector<PoiPlace> poiNodes;
  std::vector<PoiPlace> poiWays;   // at the mean of their known nodes
  std::vector<PoiPlace> poiAreas;  // multipolygon relations, at the mean of their rings
  std::vector<std::pair<TiPoint, std::string>> places;  // named place nodes
  std::vector<Boundary> boundaries;  // whose rings closed, in document order
  std::vector<Restriction> restrictions;  // in document order; written by the relation pass
};

Tags TagsOf(const osmium::TagList& list) {
  Tags tags;
  tags.reserve(list.size());
  for (const osmium::Tag& t : list) tags.emplace_back(t.key(), t.value());
  return tags;
}

TiPoint PointOf(const osmium::Location& at) {
  return TiPoint{LongitudeToUnits(at.lon_without_check()), LatitudeToUnits(at.lat_without_check())};
}

// Splits a way's nodes into runs of known positions, leaving out repeated
// equal points (the format has no zero-length segments), and notes the ids
// of the nodes written as each run's first and last point.
void SplitRuns(const osmium::WayNodeList& nodes, Highway& h) {
  std::vector<std::vector<TiPoint>> runs(1);
  runs.back().reserve(nodes.size());  // a way without gaps is one run
  std::vector<std::pair<std::int64_t, std::int64_t>> ends(1);
  for (const osmium::NodeRef& n : nodes) {
    if (!n.location().valid()) {
      if (!runs.back().empty()) {
        runs.emplace_back();
        ends.emplace_back();
      }
      continue;
    }
    const TiPoint p = PointOf(n.location());
    std::vector<TiPoint>& run = runs.back();
    if (!run.empty() && run.back().x == p.x && run.back().y == p.y) continue;
    if (run.empty()) ends.back().first = n.ref();
    ends.back().second = n.ref();
    run.push_back(p);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (runs[i].size() < 2) continue;
    h.runs.push_back(std::move(runs[i]));
    h.runEnds.push_back(ends[i]);
  }
}

// The mean of the known nodes of a way or ring (a closed one's repeated
// first node counted once); empty when none is known.
std::optional<TiPoint> MeanPoint(const osmium::NodeRefList& nodes) {
  std::size_t count = nodes.size();
  if (count > 1 && nodes.front().ref() == nodes.back().ref()) --count;
  double x = 0, y = 0;
  std::size_t known = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const osmium::Location at = nodes[i].location();
    if (!at.valid()) continue;
    const TiPoint p = PointOf(at);
    x += p.x;
    y += p.y;
    ++known;
  }
  if (known == 0) return std::nullopt;
  return TiPoint{static_cast<std::int32_t>(std::lround(x / static_cast<double>(known))),
                 static_cast<std::int32_t>(std::lround(y / static_cast<double>(known)))};
}

// The route numbers of a ref tag: its values separated by ';', each
// trimmed of blanks, empty ones left out.
std::vector<std::string> RefsOf(std::string_view ref) {
  std::vector<std::string> refs;
  while (!ref.empty()) {
    const std::size_t end = std::min(ref.find(';'), ref.size());
    std::string_view one = ref.substr(0, end);
    ref.remove_prefix(std::min(end + 1, ref.size()));
    while (!one.empty() && std::isspace(static_cast<unsigned char>(one.front()))) one.remove_prefix(1);
    while (!one.empty() && std::isspace(static_cast<unsigned char>(one.back()))) one.remove_suffix(1);
    if (!one.empty()) refs.emplace_back(one);
  }
  return refs;
}

// The street features a highway way becomes.
Highway HighwayOf(std::int64_t id, const Tags& tags, const RoadKind& road, const osmium::WayNodeList& nodes) {
  Highway h;
  h.id = id;
  h.name = TagValue(tags, "name");
  h.refs = RefsOf(TagValue(tags, "ref"));
  h.oneWay = OneWayOf(tags, road);
  h.value = RouteValue(tags, road);
  // An unnamed service road or track is a driveway, a parking aisle or a
  // field track: a way to announce as a crossing, like a footway, not the
  // street a house or a walker is on.
  const bool accessWay = road.roadType == '4' && road.kind == ' ' && road.classDigit == 7 && h.name.empty() &&
                         h.refs.empty() && TagValue(tags, "highway") != "living_street";
  h.classDigit = accessWay ? 4 : road.classDigit;
  SplitRuns(nodes, h);
  return h;
}

// Hands the heap's free room back to the system between the conversion's
// steps. The reader's decoding threads leave theirs in heaps of their own,
// where no later step reuses it, and a step's large arrays leave room that
// the next step's small objects reuse only in part; what stays resident
// counts toward the peak of every later step.
void ReleaseFreeMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// ---- reading with libosmium ----------------------------------------------------------

// The boundary and multipolygon relations the conversion uses, read in a
// first pass over the relations, completed with their member ways in the
// second and assembled into areas by libosmium's assembler. Relations with
// member ways missing from the extract are assembled from the ways that are
// there at the end: when those still close, the missing ways were rings of
// their own (an exclave cut off by the extract).
class AreaManager : public osmium::relations::RelationsManager<AreaManager, false, true, false, false> {
 public:
  // What a relation of the first pass is used for; the document order
  // decides which of two boundaries of a kind around a street wins.
  struct Wanted {
    std::size_t order = 0;
    std::optional<BoundaryKind> boundary;
    std::string text;
    std::optional<PoiClass> poi;
    PoiDetails details;  // of a point of interest
  };

  bool new_relation(const osmium::Relation& relation) {
    const bool wayMember = std::any_of(relation.members().cbegin(), relation.members().cend(),
                                       [](const osmium::RelationMember& m) { return m.type() == osmium::item_type::way; });
    if (!wayMember) return false;
    const Tags tags = TagsOf(relation.tags());
    Wanted w;
    w.order = order_++;
    w.boundary = BoundaryKindOf(tags);
    if (w.boundary) w.text = TagValue(tags, *w.boundary == BoundaryKind::kPostcode ? "postal_code" : "name");
    if (w.text.empty()) w.boundary.reset();
    // Buildings and areas drawn as multipolygons are points of interest
    // like closed ways with the same tags.
    if (TagValue(tags, "type") == "multipolygon") w.poi = ClassifyPoi(tags);
    if (!w.boundary && !w.poi) return false;
    if (w.poi) w.details = PoiDetailsOf(tags);
    wanted_.emplace(relation.id(), std::move(w));
    return true;
  }

  void complete_relation(const osmium::Relation& relation) {
    std::vector<const osmium::Way*> ways;
    for (const osmium::RelationMember& m : relation.members()) {
      if (m.type() == osmium::item_type::way) ways.push_back(get_member_way(m.ref()));
    }
    Assemble(relation, ways);
  }

  // Assembles the relations some of whose member ways never came.
  void AssembleIncomplete() {
    for_each_incomplete_relation([this](const osmium::relations::RelationHandle& handle) {
      const osmium::Relation& relation = *handle;
      osmium::memory::Buffer scratch{1024, osmium::memory::Buffer::auto_grow::yes};
      std::vector<const osmium::Way*> ways;
      {
        osmium::builder::RelationBuilder builder{scratch};
        builder.set_id(relation.id());
        builder.add_item(relation.tags());
        osmium::builder::RelationMemberListBuilder members{builder};
        for (const osmium::RelationMember& m : relation.members()) {
          if (m.type() != osmium::item_type::way) continue;
          const osmium::Way* way = get_member_way(m.ref());
          if (way == nullptr) continue;
          members.add_member(m.type(), m.ref(), m.role());
          ways.push_back(way);
        }
      }
      scratch.commit();
      if (!ways.empty()) Assemble(scratch.get<osmium::Relation>(0), ways);
    });
  }

  const std::unordered_map<osmium::object_id_type, Wanted>& wanted() const { return wanted_; }

 private:
  void Assemble(const osmium::Relation& relation, const std::vector<const osmium::Way*>& ways) {
    osmium::area::AssemblerConfig config;
    config.create_empty_areas = false;
    osmium::area::Assembler assembler{config};
    try {
      assembler(relation, ways, buffer());
    } catch (const osmium::invalid_location&) {
      // A member node outside the extract: the relation bounds nothing.
    }
  }

  std::size_t order_ = 0;
  std::unordered_map<osmium::object_id_type, Wanted> wanted_;
};

// True when a semicolon-separated list names the item.
bool ListNames(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(';'), list.size());
    std::string_view entry = list.substr(0, end);
    while (!entry.empty() && entry.front() == ' ') entry.remove_prefix(1);
    while (!entry.empty() && entry.back() == ' ') entry.remove_suffix(1);
    if (entry == item) return true;
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return false;
}

// The turn restriction a relation stands for: type=restriction with a
// restriction:motorcar value, else a restriction value, that starts with
// "no_" or "only_", and no "except" naming motorcar. Empty for any other
// relation.
std::optional<Restriction> RestrictionOf(const osmium::Relation& relation) {
  const Tags tags = TagsOf(relation.tags());
  if (TagValue(tags, "type") != "restriction") return std::nullopt;
  std::string_view value = TagValue(tags, "restriction:motorcar");
  if (value.empty()) value = TagValue(tags, "restriction");
  if (!value.starts_with("no_") && !value.starts_with("only_")) return std::nullopt;
  if (ListNames(TagValue(tags, "except"), "motorcar")) return std::nullopt;
  Restriction r;
  r.id = relation.id();
  r.only = value.starts_with("only_");
  for (const osmium::RelationMember& m : relation.members()) {
    const std::string_view role = m.role();
    const bool way = m.type() == osmium::item_type::way;
    const bool node = m.type() == osmium::item_type::node;
    if (role == "from" && way) {
      r.fromWays.push_back(m.ref());
    } else if (role == "to" && way) {
      r.toWays.push_back(m.ref());
    } else if (role == "via" && node) {
      r.viaNodes.push_back(m.ref());
    } else if (role == "from" || role == "to" || role == "via") {
      ++r.otherMembers;
    }
  }
  return r;
}

// What a pass reads: a file, or a pipe by its name, whose read end this
// process holds for the pass until the pass is over (its reader opens the
// pipe again by that name).
struct PassInput {
  osmium::io::File file;
  platform::UniqueFd held;
};

// The first pass, over the relations, on a thread of its own: it runs
// while the second pass reads the nodes (most of an extract), and the
// second pass waits for it at the first way, where it needs to know the
// member ways. Done one after the other, the two passes took a third
// longer on the bzip2-compressed demo extract.
class RelationPass {
 public:
  // Turn restrictions go to `restrictions`, which nobody else touches
  // until Wait returns.
  RelationPass(PassInput input, AreaManager& areas, std::vector<Restriction>& restrictions)
      : thread_([this, input = std::move(input), &areas, &restrictions]() mutable {
          try {
            osmium::io::Reader relations{input.file, osmium::osm_entity_bits::relation, osmium::io::read_meta::no};
            while (osmium::memory::Buffer buffer = relations.read()) {
              for (const osmium::Relation& relation : buffer.select<osmium::Relation>()) {
                areas.relation(relation);
                if (std::optional<Restriction> r = RestrictionOf(relation)) restrictions.push_back(std::move(*r));
              }
            }
            relations.close();
            areas.prepare_for_lookup();
          } catch (...) {
            error_ = std::current_exception();
          }
        }) {}
  ~RelationPass() {
    if (thread_.joinable()) thread_.join();
  }
  RelationPass(const RelationPass&) = delete;
  RelationPass& operator=(const RelationPass&) = delete;

  // Waits for the pass to end; rethrows what stopped it.
  void Wait() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts when everything it uses is made
};

// Thrown when the extract lists a node after a way: the ways before it
// would have been given no position for it.
struct UnsortedInput : std::runtime_error {
  UnsortedInput()
      : std::runtime_error("a node follows a way in the extract; sort it (nodes, then ways, then relations)") {}
};

// The second pass: every node and way, with the positions of their nodes
// filled in by the location handler that runs before it.
class Collector : public osmium::handler::Handler {
 public:
  Collector(Reader& r, AreaManager& areas, RelationPass& relations) : r_(r), areas_(areas), relations_(relations) {}

  void node(const osmium::Node& node) {
    if (afterWays_) throw UnsortedInput{};
    if (!node.location().valid()) return;
    ++r_.nodes;
    if (node.tags().empty()) return;
    const Tags tags = TagsOf(node.tags());
    const TiPoint at = PointOf(node.location());
    if (!TagValue(tags, "addr:housenumber").empty()) {
      r_.addresses.push_back(r_.texts->Item(AddrOf(tags, r_.texts->strings), at, false));
      r_.nodeAddressIds.push_back(node.id());
      ++r_.nodeAddresses;
    }
    if (const std::string_view entrance = TagValue(tags, "entrance"); !entrance.empty() && entrance != "no") {
      r_.entrances.emplace(node.id(), std::pair{at, entrance == "main"});
    }
    if (const std::optional<PoiClass> poi = ClassifyPoi(tags)) {
      r_.poiNodes.push_back(PoiPlace{at, *poi, PoiTextsOf(PoiDetailsOf(tags), r_.texts->strings)});
    }
    const std::string_view placeName = TagValue(tags, "name");
    if (!placeName.empty() && IsPlace(TagValue(tags, "place"))) r_.places.emplace_back(at, std::string(placeName));
  }

  void way(const osmium::Way& way) {
    if (!afterWays_) relations_.Wait();
    afterWays_ = true;
    ++r_.ways;
    areas_.handle_way(way);
    if (way.tags().empty()) return;
    const Tags tags = TagsOf(way.tags());
    const osmium::WayNodeList& nodes = way.nodes();
    if (!TagValue(tags, "addr:housenumber").empty() && !TagValue(tags, "addr:street").empty()) {
      if (const std::optional<TiPoint> at = MeanPoint(nodes)) {
        // A building counts at its tagged entrance (the main one first);
        // without one, at its corner nearest to its street, which is known
        // only once the address is placed: until then at its middle.
        const std::pair<TiPoint, bool>* entrance = nullptr;
        for (const osmium::NodeRef& n : nodes) {
          const auto found = r_.entrances.find(n.ref());
          if (found == r_.entrances.end()) continue;
          if (entrance == nullptr || (found->second.second && !entrance->second)) entrance = &found->second;
        }
        std::vector<TiPoint> outline;
        if (entrance == nullptr) {
          for (const osmium::NodeRef& n : nodes) {
            if (n.location().valid()) outline.push_back(PointOf(n.location()));
          }
        }
        r_.addresses.push_back(
            r_.texts->Item(AddrOf(tags, r_.texts->strings), entrance != nullptr ? entrance->first : *at, true));
        r_.addressOutlines.push_back(std::move(outline));
      }
    }
    if (const std::string_view scheme = TagValue(tags, "addr:interpolation"); !scheme.empty()) {
      Interpolation line;
      line.ends = nodes.size() >= 2;
      if (line.ends) {
        line.first = nodes.front().ref();
        line.last = nodes.back().ref();
      }
      line.addr = AddrOf(tags, r_.texts->strings);
      line.scheme = std::string(scheme);
      for (const osmium::NodeRef& n : nodes) {
        if (n.location().valid()) line.points.push_back(PointOf(n.location()));
      }
      r_.interpolations.push_back(std::move(line));
    }
    if (const std::optional<PoiClass> poi = ClassifyPoi(tags)) {
      if (const std::optional<TiPoint> at = MeanPoint(nodes)) {
        r_.poiWays.push_back(PoiPlace{*at, *poi, PoiTextsOf(PoiDetailsOf(tags), r_.texts->strings)});
      }
    }
    const RoadKind* road = FindRoadKind(TagValue(tags, "highway"));
    // Closed ways tagged area=yes are squares and yards, not streets.
    if (road != nullptr && TagValue(tags, "area") != "yes") {
      r_.highways.push_back(HighwayOf(way.id(), tags, *road, nodes));
    }
  }

 private:
  Reader& r_;
  AreaManager& areas_;
  RelationPass& relations_;
  bool afterWays_ = false;
};

// A ring of an assembled area in map units, repeated equal points left out;
// empty when it has fewer than three corners.
std::vector<TiPoint> RingPoints(const osmium::NodeRefList& ring) {
  std::vector<TiPoint> points;
  for (const osmium::NodeRef& n : ring) {
    const TiPoint p = PointOf(n.location());
    if (points.empty() || points.back().x != p.x || points.back().y != p.y) points.push_back(p);
  }
  if (points.size() < 4) points.clear();  // three corners and the closing point
  return points;
}

// Turns the assembled areas into boundaries (in the order of their
// relations) and points of interest.
void TakeAreas(osmium::memory::Buffer areas, const AreaManager& manager, Reader& r) {
  std::vector<std::pair<std::size_t, Boundary>> boundaries;
  std::vector<std::pair<std::size_t, PoiPlace>> pois;
  for (const osmium::Area& area : areas.select<osmium::Area>()) {
    if (area.from_way()) continue;
    const auto wanted = manager.wanted().find(area.orig_id());
    if (wanted == manager.wanted().end()) continue;
    const AreaManager::Wanted& w = wanted->second;
    std::vector<std::vector<TiPoint>> rings;
    double x = 0, y = 0;
    std::size_t corners = 0;
    for (const osmium::OuterRing& outer : area.outer_rings()) {
      for (std::size_t i = 0; i + 1 < outer.size(); ++i) {
        const TiPoint p = PointOf(outer[i].location());
        x += p.x;
        y += p.y;
        ++corners;
      }
      if (std::vector<TiPoint> ring = RingPoints(outer); !ring.empty()) rings.push_back(std::move(ring));
      for (const osmium::InnerRing& inner : area.inner_rings(outer)) {
        if (std::vector<TiPoint> ring = RingPoints(inner); !ring.empty()) rings.push_back(std::move(ring));
      }
    }
    if (w.poi && corners > 0) {
      const TiPoint at{static_cast<std::int32_t>(std::lround(x / static_cast<double>(corners))),
                       static_cast<std::int32_t>(std::lround(y / static_cast<double>(corners)))};
      pois.emplace_back(w.order, PoiPlace{at, *w.poi, PoiTextsOf(w.details, r.texts->strings)});
    }
    if (!w.boundary || rings.empty()) continue;
    Boundary b;
    b.kind = *w.boundary;
    b.text = w.text;
    b.box = TiRect{rings[0][0].x, rings[0][0].y, rings[0][0].x, rings[0][0].y};
    for (const std::vector<TiPoint>& ring : rings) {
      for (const TiPoint& p : ring) {
        b.box = TiRect{std::min(b.box.x1, p.x), std::min(b.box.y1, p.y), std::max(b.box.x2, p.x),
                       std::max(b.box.y2, p.y)};
      }
    }
    b.rings = std::move(rings);
    boundaries.emplace_back(w.order, std::move(b));
  }
  auto byOrder = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(boundaries.begin(), boundaries.end(), byOrder);
  std::stable_sort(pois.begin(), pois.end(), byOrder);
  for (auto& [order, b] : boundaries) r.boundaries.push_back(std::move(b));
  for (auto& [order, poi] : pois) r.poiAreas.push_back(std::move(poi));
}

// The positions of the nodes with positive ids, for the location handler:
// the ids are cut into blocks of 2^16, and a block keeps the ids it holds
// as 16-bit offsets beside their positions (10 bytes a node) until a dense
// array of all its positions (8 bytes an id) takes less. Extracts list
// their nodes by id, so a block fills up before the next one starts and
// only the block being filled holds room to grow; a block of an extract cut
// from a larger map is as dense as the map's ids are there. Nodes out of id
// order are sorted when the first way comes.
class NodePositions final : public osmium::index::map::Map<osmium::unsigned_object_id_type, osmium::Location> {
 public:
  void set(osmium::unsigned_object_id_type id, osmium::Location at) override {
    Block& b = BlockOf(id >> kBlockBits);
    const auto offset = static_cast<std::uint16_t>(id & (kBlockIds - 1));
    if (b.dense) {
      b.positions[offset] = at;
      return;
    }
    if (!b.offsets.empty() && offset <= b.offsets.back()) b.sorted = false;
    b.offsets.push_back(offset);
    b.positions.push_back(at);
    if (b.offsets.size() * (sizeof(std::uint16_t) + sizeof(osmium::Location)) >= kBlockIds * sizeof(osmium::Location)) {
      MakeDense(b);
    }
  }

  osmium::Location get(osmium::unsigned_object_id_type id) const override {
    const osmium::Location at = get_noexcept(id);
    if (!at.valid()) throw osmium::not_found{id};
    return at;
  }

  osmium::Location get_noexcept(osmium::unsigned_object_id_type id) const noexcept override {
    const std::uint64_t number = id >> kBlockBits;
    const auto it = std::lower_bound(blocks_.begin(), blocks_.end(), number,
                                     [](const Block& b, std::uint64_t n) { return b.number < n; });
    if (it == blocks_.end() || it->number != number) return osmium::Location{};
    const auto offset = static_cast<std::uint16_t>(id & (kBlockIds - 1));
    if (it->dense) return it->positions[offset];
    const auto at = std::lower_bound(it->offsets.begin(), it->offsets.end(), offset);
    if (at == it->offsets.end() || *at != offset) return osmium::Location{};
    return it->positions[static_cast<std::size_t>(at - it->offsets.begin())];
  }

  std::size_t size() const override {
    std::size_t n = 0;
    for (const Block& b : blocks_) n += b.dense ? kBlockIds : b.offsets.size();
    return n;
  }
  std::size_t used_memory() const override {
    std::size_t bytes = blocks_.capacity() * sizeof(Block);
    for (const Block& b : blocks_) {
      bytes += b.offsets.capacity() * sizeof(std::uint16_t) + b.positions.capacity() * sizeof(osmium::Location);
    }
    return bytes;
  }
  void clear() override {
    std::vector<Block>().swap(blocks_);
    last_ = 0;
  }

  // Puts the ids of every block back in order (the first of equal ones wins).
  void sort() override {
    for (Block& b : blocks_) {
      if (b.dense || b.sorted) continue;
      std::vector<std::uint32_t> order(b.offsets.size());
      for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(),
                       [&b](std::uint32_t x, std::uint32_t y) { return b.offsets[x] < b.offsets[y]; });
      std::vector<std::uint16_t> offsets;
      std::vector<osmium::Location> positions;
      for (const std::uint32_t i : order) {
        if (!offsets.empty() && offsets.back() == b.offsets[i]) continue;
        offsets.push_back(b.offsets[i]);
        positions.push_back(b.positions[i]);
      }
      b.offsets.swap(offsets);
      b.positions.swap(positions);
      b.sorted = true;
    }
  }

 private:
  static constexpr unsigned kBlockBits = 16;
  static constexpr std::size_t kBlockIds = std::size_t{1} << kBlockBits;

  struct Block {
    std::uint64_t number = 0;                // id >> kBlockBits
    bool dense = false;                      // positions holds kBlockIds entries, by offset
    bool sorted = true;                      // sparse: offsets ascend
    std::vector<std::uint16_t> offsets;      // sparse: the ids' low bits
    std::vector<osmium::Location> positions;
  };

  Block& BlockOf(std::uint64_t number) {
    if (last_ < blocks_.size() && blocks_[last_].number == number) return blocks_[last_];
    const auto it = std::lower_bound(blocks_.begin(), blocks_.end(), number,
                                     [](const Block& b, std::uint64_t n) { return b.number < n; });
    if (it == blocks_.end() || it->number != number) {
      Block fresh;
      fresh.number = number;
      const auto at = blocks_.insert(it, std::move(fresh));  // may move the blocks: begin() after it
      last_ = static_cast<std::size_t>(at - blocks_.begin());
    } else {
      last_ = static_cast<std::size_t>(it - blocks_.begin());
    }
    return blocks_[last_];
  }

  static void MakeDense(Block& b) {
    std::vector<osmium::Location> positions(kBlockIds);
    // In the order set, so that a repeated id keeps what it was set to
    // first, as a sorted sparse block would.
    for (std::size_t i = b.offsets.size(); i-- > 0;) positions[b.offsets[i]] = b.positions[i];
    b.positions.swap(positions);
    std::vector<std::uint16_t>().swap(b.offsets);
    b.dense = true;
  }

  std::vector<Block> blocks_;  // by number
  std::size_t last_ = 0;       // the block set last
};

// The few negative ids of unsaved editor files get a plain sparse index.
using NegativeIndex = osmium::index::map::SparseMemArray<osmium::unsigned_object_id_type, osmium::Location>;

// Reads the extract in two passes, the relations, then the nodes and ways,
// each from its own input (the same file, or the two pipes of one
// decompression). Throws what libosmium throws on unreadable input, and
// UnsortedInput.
void ReadExtract(PassInput relationInput, PassInput objectInput, Reader& r) {
  AreaManager areas;
  {
    RelationPass relations{std::move(relationInput), areas, r.restrictions};
    NodePositions positive;
    NegativeIndex negative;
    osmium::handler::NodeLocationsForWays<NodePositions, NegativeIndex> locations{positive, negative};
    locations.ignore_errors();  // nodes missing from the extract stay unknown positions
    Collector collector{r, areas, relations};
    // Versions, times and user names are not read: nothing uses them.
    osmium::io::Reader objects{objectInput.file, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way,
                               osmium::io::read_meta::no};
    osmium::apply(objects, locations, collector);
    objects.close();
    relations.Wait();  // an extract without ways
  }
  areas.AssembleIncomplete();
  TakeAreas(areas.read(), areas, r);
}

// ---- plane geometry ----------------------------------------------------------------

// Metres per map unit north-south (mean earth radius).
constexpr double kMetresPerUnit = 2.0 * std::numbers::pi * 6371008.8 / 268435456.0;

// A local plane in metres: east-west distances shrink with the cosine of the
// latitude. Over the few hundred metres the conversion measures, one
// latitude per question is exact enough; farther, where only the nearest
// address that names a country is sought, it still orders the distances.
struct Plane {
  double xScale;  // metres per unit east-west

  explicit Plane(std::int32_t y)
      : xScale(kMetresPerUnit *
               std::max(0.01, std::cos(static_cast<double>(y) / kUnitsPerDegree * std::numbers::pi / 180.0))) {}
  double Dx(TiPoint from, TiPoint to) const { return (static_cast<double>(to.x) - from.x) * xScale; }
  double Dy(TiPoint from, TiPoint to) const { return (static_cast<double>(to.y) - from.y) * kMetresPerUnit; }
  double Distance(TiPoint a, TiPoint b) const { return std::hypot(Dx(a, b), Dy(a, b)); }
};

// Where a point falls on a segment: its distance to the segment, the
// fraction of the segment at the foot and the side of the point.
struct Foot {
  double distance = 0;
  double t = 0;
  bool right = true;  // on the right looking from a to b (a point on the line counts as right)
};

// True when the step dx, dy is surely longer than `metres`: its square
// exceeds the square of the limit by more than rounding could make up, so
// std::hypot, which the answers are measured with, would say so too. Most
// candidates of a search are ruled out this way, without the slower hypot.
bool SurelyBeyond(double dx, double dy, double metres) {
  return dx * dx + dy * dy > metres * metres * (1 + 1e-9);
}

// The foot of p on the segment a-b; its distance is infinite when it lies
// surely beyond `within` metres.
Foot FootOnSegment(const Plane& plane, TiPoint p, TiPoint a, TiPoint b, double within) {
  const double bx = plane.Dx(a, b), by = plane.Dy(a, b);
  const double px = plane.Dx(a, p), py = plane.Dy(a, p);
  const double length2 = bx * bx + by * by;
  Foot f;
  f.t = length2 > 0 ? std::clamp((px * bx + py * by) / length2, 0.0, 1.0) : 0.0;
  const double ex = px - f.t * bx, ey = py - f.t * by;
  f.distance = SurelyBeyond(ex, ey, within) ? std::numeric_limits<double>::infinity() : std::hypot(ex, ey);
  // y grows northwards, so a point on the right has a negative cross product.
  f.right = bx * py - by * px <= 0;
  return f;
}

// The point halfway along a line.
TiPoint Middle(const std::vector<TiPoint>& points, const std::vector<double>& along) {
  const double half = along.back() / 2;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (along[i] < half) continue;
    const double span = along[i] - along[i - 1];
    const double t = span > 0 ? (half - along[i - 1]) / span : 0.0;
    const TiPoint a = points[i - 1], b = points[i];
    return TiPoint{static_cast<std::int32_t>(std::lround(a.x + t * (static_cast<double>(b.x) - a.x))),
                   static_cast<std::int32_t>(std::lround(a.y + t * (static_cast<double>(b.y) - a.y)))};
  }
  return points.front();
}

// Even-odd rule over all rings, so holes and exclaves need no roles.
bool InsideRings(const std::vector<std::vector<TiPoint>>& rings, TiPoint p) {
  bool inside = false;
  for (const std::vector<TiPoint>& ring : rings) {
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
      const TiPoint a = ring[i], b = ring[j];
      if ((a.y > p.y) == (b.y > p.y)) continue;
      const double x = a.x + (static_cast<double>(p.y) - a.y) * (static_cast<double>(b.x) - a.x) /
                                 (static_cast<double>(b.y) - a.y);
      if (p.x < x) inside = !inside;
    }
  }
  return inside;
}

// Items (segments, points) filed under the cells of a square grid, so that
// a question about one spot looks at the few items near it. Cells are 2^11
// units, about 300 m north-south.
class CellGrid {
 public:
  // Files `item` under every cell that the segment a-b passes (and, for a
  // long segment, a few beside it: it is walked in steps of one cell).
  void AddSegment(TiPoint a, TiPoint b, std::uint32_t item) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    const int steps = 1 + static_cast<int>(std::max(std::fabs(dx), std::fabs(dy)) / kCell);
    for (int i = 0; i < steps; ++i) {
      const double t0 = static_cast<double>(i) / steps, t1 = static_cast<double>(i + 1) / steps;
      const std::int64_t x0 = std::llround(a.x + dx * t0), x1 = std::llround(a.x + dx * t1);
      const std::int64_t y0 = std::llround(a.y + dy * t0), y1 = std::llround(a.y + dy * t1);
      for (std::int64_t cx = Cell(std::min(x0, x1)); cx <= Cell(std::max(x0, x1)); ++cx) {
        for (std::int64_t cy = Cell(std::min(y0, y1)); cy <= Cell(std::max(y0, y1)); ++cy) {
          std::vector<std::uint32_t>& items = cells_[Key(cx, cy)];
          if (items.empty() || items.back() != item) items.push_back(item);
        }
      }
    }
  }
  void AddPoint(TiPoint p, std::uint32_t item) { cells_[Key(Cell(p.x), Cell(p.y))].push_back(item); }

  // Calls f(item) for the items of every cell that meets the box of
  // `metres` around p; an item filed under several cells may come more than
  // once.
  template <typename F>
  void Visit(TiPoint p, double metres, const Plane& plane, F&& f) const {
    const std::int64_t rx = static_cast<std::int64_t>(std::ceil(metres / plane.xScale));
    const std::int64_t ry = static_cast<std::int64_t>(std::ceil(metres / kMetresPerUnit));
    for (std::int64_t cx = Cell(p.x - rx); cx <= Cell(p.x + rx); ++cx) {
      for (std::int64_t cy = Cell(p.y - ry); cy <= Cell(p.y + ry); ++cy) {
        const auto it = cells_.find(Key(cx, cy));
        if (it == cells_.end()) continue;
        for (std::uint32_t item : it->second) f(item);
      }
    }
  }

 private:
  static constexpr double kCell = 2048.0;
  static std::int64_t Cell(std::int64_t units) { return units >> 11; }  // floor division, also below zero
  static std::int64_t Key(std::int64_t cx, std::int64_t cy) { return cx * (std::int64_t{1} << 32) + cy; }
  std::unordered_map<std::int64_t, std::vector<std::uint32_t>> cells_;
};

// Points in a 2-d tree, for the nearest at any distance: the grid above
// answers for a box of a few cells, but a street may lie tens of kilometres
// from the nearest address that names a country, and a box that wide holds
// millions of cells. The tree is a sorted array: the middle of a range is
// its root, and the halves before and after it hold the points west and
// east of it (at even depths) or south and north (at odd depths).
class PointTree {
 public:
  explicit PointTree(std::vector<std::pair<TiPoint, std::uint32_t>> points) : nodes_(std::move(points)) {
    for (const auto& node : nodes_) {
      const TiPoint p = node.first;
      box_.x1 = std::min(box_.x1, p.x);
      box_.x2 = std::max(box_.x2, p.x);
      box_.y1 = std::min(box_.y1, p.y);
      box_.y2 = std::max(box_.y2, p.y);
    }
    Sort(0, nodes_.size(), 0);
  }

  // The item nearest to p in metres of the plane (of equally near ones the
  // lowest); max() for an empty tree.
  std::uint32_t Nearest(TiPoint p, const Plane& plane) const {
    Search search{p, plane};
    Visit(search, 0, nodes_.size(), 0, box_);
    return search.item;
  }

 private:
  struct Box {
    std::int32_t x1 = std::numeric_limits<std::int32_t>::max(), x2 = std::numeric_limits<std::int32_t>::min();
    std::int32_t y1 = std::numeric_limits<std::int32_t>::max(), y2 = std::numeric_limits<std::int32_t>::min();
  };
  struct Search {
    TiPoint p;
    const Plane& plane;
    double squared = std::numeric_limits<double>::infinity();  // square metres to the nearest found
    std::uint32_t item = std::numeric_limits<std::uint32_t>::max();
  };

  void Sort(std::size_t lo, std::size_t hi, int depth) {
    if (hi - lo < 2) return;
    const std::size_t mid = lo + (hi - lo) / 2;
    const auto at = [this](std::size_t i) { return nodes_.begin() + static_cast<std::ptrdiff_t>(i); };
    std::nth_element(at(lo), at(mid), at(hi), [depth](const auto& a, const auto& b) {
      return depth % 2 == 0 ? a.first.x < b.first.x : a.first.y < b.first.y;
    });
    Sort(lo, mid, depth + 1);
    Sort(mid + 1, hi, depth + 1);
  }

  // `box` holds every point of the range: the whole tree's box, cut at the
  // roots above (the order puts points equal to a root on either side, so
  // both halves keep the root's line). A range whose box lies farther than
  // the nearest point found so far is left out; checking the box rather
  // than only the root's line keeps a search from far outside the points,
  // where every line is nearer than the nearest point, from visiting them all.
  void Visit(Search& s, std::size_t lo, std::size_t hi, int depth, const Box& box) const {
    if (lo >= hi) return;
    const double outX = std::max({0.0, static_cast<double>(box.x1) - s.p.x, static_cast<double>(s.p.x) - box.x2});
    const double outY = std::max({0.0, static_cast<double>(box.y1) - s.p.y, static_cast<double>(s.p.y) - box.y2});
    if (Squared(s.plane, outX, outY) > s.squared) return;
    const std::size_t mid = lo + (hi - lo) / 2;
    const auto& [point, item] = nodes_[mid];
    const double d = Squared(s.plane, static_cast<double>(point.x) - s.p.x, static_cast<double>(point.y) - s.p.y);
    if (d < s.squared || (d == s.squared && item < s.item)) {
      s.squared = d;
      s.item = item;
    }
    Box low = box, high = box;  // of the halves before and after the root
    if (depth % 2 == 0) {
      low.x2 = high.x1 = point.x;
    } else {
      low.y2 = high.y1 = point.y;
    }
    const bool lowFirst = depth % 2 == 0 ? s.p.x < point.x : s.p.y < point.y;
    Visit(s, lowFirst ? lo : mid + 1, lowFirst ? mid : hi, depth + 1, lowFirst ? low : high);
    Visit(s, lowFirst ? mid + 1 : lo, lowFirst ? hi : mid, depth + 1, lowFirst ? high : low);
  }

  // Square metres of a step of dx, dy map units.
  static double Squared(const Plane& plane, double dx, double dy) {
    const double x = dx * plane.xScale, y = dy * kMetresPerUnit;
    return x * x + y * y;
  }

  std::vector<std::pair<TiPoint, std::uint32_t>> nodes_;
  Box box_;
};

// ---- streets -------------------------------------------------------------------------

// One written street feature (a way, or one run of a way with gaps).
struct StreetRun {
  std::size_t feature = 0;    // index into Conversion::streets.features
  int name = -1;              // the way's name tag as an interned number; -1 without one
  std::vector<double> along;  // metres from the first vertex to each vertex
  std::int64_t way = 0;       // the way's id
  std::pair<std::int64_t, std::int64_t> ends;  // node ids of the first and last vertex
};

// Street names as numbers, so matching compares integers.
class NameTable {
 public:
  int Intern(std::string_view name) {
    return ids_.try_emplace(std::string(name), static_cast<int>(ids_.size())).first->second;
  }
  int Find(std::string_view name) const {
    const auto it = ids_.find(std::string(name));
    return it == ids_.end() ? -1 : it->second;
  }
  // The names by number.
  std::vector<std::string> Names() const {
    std::vector<std::string> names(ids_.size());
    for (const auto& [name, id] : ids_) names[static_cast<std::size_t>(id)] = name;
    return names;
  }

 private:
  std::unordered_map<std::string, int> ids_;
};

// ---- street names written a little differently --------------------------------------

// A street name in a form where ways of writing it compare equal: lower
// case, without blanks, hyphens, dots and apostrophes, "ß" as "ss", and the
// usual abbreviations of street words spelled out where a word ends
// ("Zollstr." and "Zollstraße" both read "zollstrasse").
std::string NameKey(std::string_view name) {
  // Words (lower case, as they end a word of the name) and what they stand for.
  static constexpr std::pair<std::string_view, std::string_view> kAbbreviations[] = {
      {"str.", "strasse"}, {"str", "strasse"}, {"pl.", "platz"}, {"st.", "street"}, {"st", "street"},
      {"ave.", "avenue"}, {"ave", "avenue"}, {"av.", "avenue"}, {"blvd.", "boulevard"}, {"blvd", "boulevard"},
      {"rd.", "road"}, {"rd", "road"}, {"dr.", "drive"}, {"ln.", "lane"}, {"ct.", "court"}, {"pkwy", "parkway"},
  };
  std::string lower;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == 0xc3 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x9f) {
      lower += "ss";
      ++i;
    } else {
      lower += static_cast<char>(std::tolower(c));
    }
  }
  std::string key;
  std::size_t at = 0;
  while (at < lower.size()) {
    std::size_t end = lower.find_first_of(" -", at);
    if (end == std::string::npos) end = lower.size();
    std::string_view word = std::string_view(lower).substr(at, end - at);
    // A word that ends in an abbreviation: "zollstr." or "str.".
    for (const auto& [shortWord, longWord] : kAbbreviations) {
      if (word.size() < shortWord.size() || !word.ends_with(shortWord)) continue;
      // Without a dot the abbreviation must be a word of its own, so that
      // "first" does not end in "st"; only "str" ends words ("Zollstr")
      // that are nothing else.
      if (shortWord.back() != '.' && shortWord != "str" && word.size() != shortWord.size()) continue;
      key.append(word.substr(0, word.size() - shortWord.size()));
      key.append(longWord);
      word = {};
      break;
    }
    for (const char c : word) {
      if (c != '.' && c != '\'') key += c;
    }
    at = end + 1;
  }
  return key;
}

// Whether two name keys differ by one letter added, left out or changed
// ("wiesengasse" and "wiesengass"): only for keys of six letters or more,
// and never in a digit, so that "Querweg 1" and "Querweg 2" stay apart.
bool OneLetterApart(std::string_view a, std::string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (a.size() < 6 || b.size() - a.size() > 1) return false;
  std::size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (i == a.size()) return b.size() == a.size() + 1 && !std::isdigit(static_cast<unsigned char>(b[i]));
  const bool digit = std::isdigit(static_cast<unsigned char>(a[i])) || std::isdigit(static_cast<unsigned char>(b[i]));
  if (digit) return false;
  // One letter of b left out of a, or one letter changed.
  return a.size() < b.size() ? a.substr(i) == b.substr(i + 1) : a.substr(i + 1) == b.substr(i + 1);
}

// How an address's street name matches a street's name, best first.
enum class NameMatch : std::uint8_t { kExact, kWrittenDifferently, kSpelledDifferently, kNone };

NameMatch MatchOfKeys(const std::string& address, const std::string& street) {
  if (address == street) return NameMatch::kWrittenDifferently;
  if (OneLetterApart(address, street)) return NameMatch::kSpelledDifferently;
  return NameMatch::kNone;
}

std::vector<StreetRun> WriteStreets(Reader& r, Conversion& c, NameTable& names) {
  std::vector<StreetRun> runs;
  std::size_t features = 0;
  for (const Highway& way : r.highways) features += way.runs.size();
  runs.reserve(features);
  c.streets.features.reserve(features);
  for (Highway& way : r.highways) {
    std::size_t routeNumbers = 0;
    const std::string longName = StreetNameText(way.name, way.refs, &routeNumbers);
    const OneWay oneWay = way.oneWay;
    const std::string& value = way.value;
    const int classDigit = way.classDigit;
    std::vector<std::vector<TiPoint>> pieces = std::move(way.runs);
    if (pieces.empty()) ++c.stats.droppedWays;
    for (std::size_t piece = 0; piece < pieces.size(); ++piece) {
      std::vector<TiPoint>& points = pieces[piece];
      StreetRun run;
      run.way = way.id;
      run.ends = way.runEnds[piece];
      run.name = way.name.empty() ? -1 : names.Intern(way.name);
      const Plane plane(points.front().y);
      run.along.reserve(points.size());
      run.along.push_back(0);
      for (std::size_t i = 1; i < points.size(); ++i) {
        run.along.push_back(run.along.back() + plane.Distance(points[i - 1], points[i]));
      }
      // Readers take road type, speed, lanes, one-way mark and street name
      // from the first attribute with code pair 7-1, and a class-7 street's
      // own triple ("171") is that attribute: so every street's own triple
      // is written as a route-class triple (code, route value, name), and a
      // class-7 street needs no second one. The own triple of a class-4 way
      // ("141") is the access attribute, whose value the map engine reads
      // as a trail ('R') or a walkway ('W'): the route value, which starts
      // with a digit, keeps a name such as "Rosenweg" from reading as one.
      Feature f = Feature::Line(FeatureClass{1, classDigit, FeatureCategory::kLine}, value, std::move(points),
                                longName);
      // Named streets go first into their tile's records, so that the map
      // engine lists them before the unnamed ways at a node they share: its
      // walk along a street to the next intersection stops at a node where
      // one of the street's own ways comes after a way of another name, and
      // an unnamed driveway or footway listed first would end the walk
      // there, with no street to name.
      f.partGroup = longName.empty() ? 1 : 0;
      if (classDigit == 7) {
        f.SetOneWay(oneWay);
      } else {
        f.Attribute(rmfbuild::RouteClassAttribute(1, value, longName, oneWay));
      }
      run.feature = c.streets.Add(std::move(f));
      runs.push_back(std::move(run));
      ++c.stats.streets;
      if (!longName.empty()) ++c.stats.namedStreets;
      c.stats.routeNumbers += routeNumbers;
      if (oneWay != OneWay::kBoth) ++c.stats.oneWayStreets;
    }
  }
  return runs;
}

// ---- turn restrictions ---------------------------------------------------------------

// Where a restriction's via node ends a street run of one way: the run and
// whether the node is its last vertex (else its first).
struct RunEnd {
  const StreetRun* run = nullptr;
  bool last = false;
};

// The one end of a written run of the way at the node; empty when no run of
// the way, or more than one end (a closed way, a way that comes back to the
// node), lies there.
std::optional<RunEnd> EndAt(const std::unordered_map<std::int64_t, std::vector<const StreetRun*>>& runsOfWay,
                            std::int64_t way, std::int64_t node) {
  const auto it = runsOfWay.find(way);
  if (it == runsOfWay.end()) return std::nullopt;
  std::optional<RunEnd> found;
  int ends = 0;
  for (const StreetRun* run : it->second) {
    if (run->ends.first == node) {
      found = RunEnd{run, false};
      ++ends;
    }
    if (run->ends.second == node) {
      found = RunEnd{run, true};
      ++ends;
    }
  }
  if (ends != 1) return std::nullopt;
  return found;
}

// Writes each restriction that has one from way, one via node and one to
// way, both written streets with a run that starts or ends at the node, as
// attributes of the two segments at the node; counts the others as not
// placed.
void WriteRestrictions(const std::vector<Restriction>& restrictions, const std::vector<StreetRun>& runs,
                       Conversion& c) {
  std::unordered_map<std::int64_t, std::vector<const StreetRun*>> runsOfWay;
  for (const StreetRun& run : runs) runsOfWay[run.way].push_back(&run);
  for (const Restriction& r : restrictions) {
    std::optional<RunEnd> from, to;
    if (r.fromWays.size() == 1 && r.toWays.size() == 1 && r.viaNodes.size() == 1 && r.otherMembers == 0) {
      from = EndAt(runsOfWay, r.fromWays[0], r.viaNodes[0]);
      to = EndAt(runsOfWay, r.toWays[0], r.viaNodes[0]);
    }
    if (!from || !to) {
      ++c.stats.restrictionsNotPlaced;
      continue;
    }
    const std::string key = std::to_string(r.id);
    for (const auto& [end, value, toward] : {std::tuple{*from, r.only ? "0RB" : "0PB", true},
                                             std::tuple{*to, r.only ? "0RE" : "0PE", false}}) {
      Feature& f = c.streets.features[end.run->feature];
      // The item holds for travel toward the via node on the from way and
      // away from it on the to way: '+' when that runs along the vertex
      // order, '-' against it.
      const char mark = toward == end.last ? '+' : '-';
      const TextTriple triple{std::to_string(f.featureClass.level) + "7B" + mark, value, key};
      // The segment at the node: the first one after its first vertex, or
      // the last one, before its last vertex.
      if (end.last) {
        f.VertexAttrBefore(f.points.size() - 1, triple);
      } else {
        f.VertexAttr(0, triple);
      }
    }
    ++c.stats.restrictions;
  }
}

// ---- addresses -----------------------------------------------------------------------

// An end node of an interpolation line that carries a house number but no
// street takes the line's street, else the other end's; its other address
// tags it takes the same way when it has none of its own.
void CompleteInterpolationEnds(Reader& r, std::size_t& lines) {
  lines += r.interpolations.size();
  if (r.interpolations.empty()) return;
  std::unordered_map<std::int64_t, std::size_t> byId;
  for (std::size_t i = 0; i < r.nodeAddresses; ++i) byId.try_emplace(r.nodeAddressIds[i], i);
  auto fill = [](std::uint32_t& field, std::uint32_t a, std::uint32_t b) {
    if (field == 0) field = a == 0 ? b : a;
  };
  const AddrTags none;
  for (const Interpolation& line : r.interpolations) {
    if (!line.ends) continue;
    const auto first = byId.find(line.first);
    const auto last = byId.find(line.last);
    AddressItem* itemA = first == byId.end() ? nullptr : &r.addresses[first->second];
    AddressItem* itemB = last == byId.end() ? nullptr : &r.addresses[last->second];
    if (itemA == itemB) continue;  // a closed line, or neither end numbered
    AddrTags tagsA = itemA == nullptr ? none : r.texts->Tags(*itemA);
    AddrTags tagsB = itemB == nullptr ? none : r.texts->Tags(*itemB);
    AddrTags* a = itemA == nullptr ? nullptr : &tagsA;
    AddrTags* b = itemB == nullptr ? nullptr : &tagsB;
    for (auto [end, other] : {std::pair{a, b}, std::pair{b, a}}) {
      if (end == nullptr || end->street != 0) continue;
      const AddrTags& from = other == nullptr ? none : *other;
      fill(end->street, line.addr.street, from.street);
      fill(end->city, line.addr.city, from.city);
      fill(end->postcode, line.addr.postcode, from.postcode);
      fill(end->country, line.addr.country, from.country);
      fill(end->state, line.addr.state, from.state);
      fill(end->suburb, line.addr.suburb, from.suburb);
    }
    for (auto [item, tags] : {std::pair{itemA, a}, std::pair{itemB, b}}) {
      if (item != nullptr) *item = r.texts->Item(*tags, item->point, item->fromWay);
    }
  }
}

// The step between the numbers of an interpolation line, 0 for a scheme
// that is not a numeric one ("alphabetic").
std::int32_t InterpolationStep(std::string_view scheme) {
  if (scheme == "even" || scheme == "odd") return 2;
  if (scheme == "all") return 1;
  std::int32_t step = 0;
  for (const char c : scheme) {
    if (c < '0' || c > '9' || step > 1000) return 0;
    step = step * 10 + (c - '0');
  }
  return step;
}

// Numbers of one interpolation line at most: a longer run of numbers is a
// tagging slip, not a street.
constexpr std::int32_t kMaxInterpolated = 500;

// The numbers an interpolation line stands for between its two numbered
// ends, each at its share of the line's length from the first end, with
// the street and place of that end. A line whose ends name different
// streets, whose numbers do not fit its step, or that has no length gives
// none. These count for the house-number ranges only: they are no
// addresses of the extract.
AddressItems InterpolatedAddresses(const Reader& r) {
  AddressItems made;
  if (r.interpolations.empty()) return made;
  std::unordered_map<std::int64_t, std::size_t> byId;
  for (std::size_t i = 0; i < r.nodeAddresses; ++i) byId.try_emplace(r.nodeAddressIds[i], i);
  for (const Interpolation& line : r.interpolations) {
    const std::int32_t step = InterpolationStep(line.scheme);
    if (!line.ends || step <= 0 || line.points.size() < 2) continue;
    const auto first = byId.find(line.first);
    const auto last = byId.find(line.last);
    if (first == byId.end() || last == byId.end() || first->second == last->second) continue;
    const AddressItem& a = r.addresses[first->second];
    const AddressItem& b = r.addresses[last->second];
    if (a.street == 0 || a.street != b.street) continue;
    const std::vector<std::int32_t> na = HouseNumbers(r.texts->strings.Text(a.houseNumber));
    const std::vector<std::int32_t> nb = HouseNumbers(r.texts->strings.Text(b.houseNumber));
    if (na.empty() || nb.empty()) continue;
    const std::int64_t from = na.front(), to = nb.front();
    const std::int64_t span = to > from ? to - from : from - to;
    if (span < 2 * step || span % step != 0 || span / step > kMaxInterpolated) continue;
    // An "even" or "odd" line between numbers of the other parity is a slip.
    if ((line.scheme == "even" && from % 2 != 0) || (line.scheme == "odd" && from % 2 == 0)) continue;
    const Plane plane(line.points.front().y);
    std::vector<double> along{0};
    for (std::size_t i = 1; i < line.points.size(); ++i) {
      along.push_back(along.back() + plane.Distance(line.points[i - 1], line.points[i]));
    }
    if (along.back() <= 0) continue;
    const std::int64_t count = span / step;
    std::size_t segment = 0;
    for (std::int64_t k = 1; k < count; ++k) {
      const std::int64_t number = to > from ? from + k * step : from - k * step;
      const double at = along.back() * static_cast<double>(k) / static_cast<double>(count);
      while (segment + 2 < along.size() && along[segment + 1] < at) ++segment;
      const double length = along[segment + 1] - along[segment];
      const double t = length > 0 ? std::clamp((at - along[segment]) / length, 0.0, 1.0) : 0.0;
      const TiPoint p = line.points[segment], q = line.points[segment + 1];
      AddressItem item = a;
      item.houseNumber = r.texts->strings.Intern(std::to_string(number));
      item.point = TiPoint{static_cast<std::int32_t>(std::lround(p.x + t * (static_cast<double>(q.x) - p.x))),
                           static_cast<std::int32_t>(std::lround(p.y + t * (static_cast<double>(q.y) - p.y)))};
      item.fromWay = false;
      made.push_back(item);
    }
  }
  return made;
}

// The addresses in their exported order: the address nodes that have a
// street, then the address ways. They are taken from the reader in place;
// what else it kept of them is let go.
struct CollectedAddresses {
  AddressItems items;  // the address nodes that have a street, then the address ways
  std::deque<std::vector<TiPoint>> outlines;  // of the address ways, in their order
  AddressItems interpolated;  // the numbers between the ends of interpolation lines
};

CollectedAddresses CollectAddresses(Reader& r, ConvertStats& stats) {
  CompleteInterpolationEnds(r, stats.interpolationLines);
  CollectedAddresses out;
  out.interpolated = InterpolatedAddresses(r);
  out.items = std::move(r.addresses);
  out.outlines = std::move(r.addressOutlines);
  AddressItems& items = out.items;
  const auto nodesEnd = items.begin() + static_cast<std::ptrdiff_t>(r.nodeAddresses);
  const auto kept =
      std::remove_if(items.begin(), nodesEnd, [](const AddressItem& a) { return a.street == 0; });
  stats.addressNodes = static_cast<std::size_t>(kept - items.begin());
  stats.addressWays = static_cast<std::size_t>(items.end() - nodesEnd);
  items.erase(kept, nodesEnd);
  std::vector<std::int64_t>().swap(r.nodeAddressIds);
  std::vector<Interpolation>().swap(r.interpolations);
  std::unordered_map<std::int64_t, std::pair<TiPoint, bool>>().swap(r.entrances);
  return out;
}

// Where an address lies on its street.
struct Placement {
  std::int32_t run = -1;  // index into the street runs; -1: no street of its name within reach
  bool right = true;
  NameMatch match = NameMatch::kNone;
  double along = 0;  // metres from the run's first vertex to the foot of the address
};

constexpr double kMatchMetres = 300;

// The segments of the runs, those of the named ones in a grid: segment s
// of run k is item (first[k] + s), and runOfItem[item] is k.
struct RunSegments {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> runOfItem;
  CellGrid grid;
};

RunSegments SegmentsOfRuns(const std::vector<StreetRun>& runs, const rmfbuild::FeatureMap& streets) {
  RunSegments out;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    out.first.push_back(static_cast<std::uint32_t>(out.runOfItem.size()));
    const std::vector<TiPoint>& points = streets.features[runs[k].feature].points;
    for (std::size_t s = 0; s + 1 < points.size(); ++s) {
      const auto item = static_cast<std::uint32_t>(out.runOfItem.size());
      out.runOfItem.push_back(static_cast<std::uint32_t>(k));
      if (runs[k].name >= 0) out.grid.AddSegment(points[s], points[s + 1], item);
    }
  }
  return out;
}

std::vector<Placement> PlaceAddresses(const AddressItems& addresses, const StringTable& texts,
                                      const std::vector<StreetRun>& runs, const rmfbuild::FeatureMap& streets,
                                      const NameTable& names) {
  const RunSegments segments = SegmentsOfRuns(runs, streets);
  const std::vector<std::uint32_t>& first = segments.first;
  const std::vector<std::uint32_t>& runOfItem = segments.runOfItem;
  const CellGrid& grid = segments.grid;

  // The street names as keys, and how an address's name matches each,
  // worked out once per pair.
  std::vector<std::string> keys = names.Names();
  for (std::string& key : keys) key = NameKey(key);
  std::unordered_map<std::uint32_t, std::vector<NameMatch>> matchesOf;
  // The street name's number for each addr:street text.
  std::unordered_map<std::uint32_t, int> nameOf;

  std::vector<Placement> placed(addresses.size());
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::uint32_t street = addresses[i].street;
    auto [named, isNewStreet] = nameOf.try_emplace(street, -1);
    if (isNewStreet) named->second = names.Find(texts.Text(street));
    const int name = named->second;
    const TiPoint p = addresses[i].point;
    const Plane plane(p.y);
    // The nearest segment of a street of the address's name within reach;
    // without one, the nearest of a street whose name is the same written
    // differently, else of one spelled a letter differently.
    auto nearest = [&](auto&& accepts) {
      double best = kMatchMetres;
      std::uint32_t bestItem = std::numeric_limits<std::uint32_t>::max();
      Foot bestFoot;
      grid.Visit(p, kMatchMetres, plane, [&](std::uint32_t item) {
        const StreetRun& run = runs[runOfItem[item]];
        if (!accepts(run.name)) return;
        const std::vector<TiPoint>& points = streets.features[run.feature].points;
        const std::uint32_t s = item - first[runOfItem[item]];
        const Foot f = FootOnSegment(plane, p, points[s], points[s + 1], best);
        // Equal distances go to the first segment in street order, whatever
        // order the cells hand them out in.
        if (f.distance > best || (f.distance == best && item >= bestItem)) return;
        best = f.distance;
        bestItem = item;
        bestFoot = f;
      });
      if (bestItem == std::numeric_limits<std::uint32_t>::max()) return false;
      const std::uint32_t k = runOfItem[bestItem];
      const std::uint32_t s = bestItem - first[k];
      const std::vector<double>& along = runs[k].along;
      placed[i] = Placement{static_cast<std::int32_t>(k), bestFoot.right, NameMatch::kNone,
                            along[s] + bestFoot.t * (along[s + 1] - along[s])};
      return true;
    };
    if (name >= 0 && nearest([name](int street) { return street == name; })) {
      placed[i].match = NameMatch::kExact;
      continue;
    }
    auto [known, isNew] = matchesOf.try_emplace(street);
    std::vector<NameMatch>& matches = known->second;
    if (isNew) {
      const std::string key = NameKey(texts.Text(street));
      matches.reserve(keys.size());
      for (const std::string& other : keys) matches.push_back(MatchOfKeys(key, other));
    }
    for (const NameMatch kind : {NameMatch::kWrittenDifferently, NameMatch::kSpelledDifferently}) {
      if (nearest([&](int other) { return other >= 0 && other != name && matches[static_cast<std::size_t>(other)] == kind; })) {
        placed[i].match = kind;
        break;
      }
    }
  }
  return placed;
}

// Another way of an address's street that passes as near to it as its own,
// to within this (a service lane of the street's name beside it, the other
// carriageway, the next way at a corner): where am I there may take either,
// since it measures in whole feet, so each gets the number.
constexpr double kAsNearMetres = 1.0;
// Farther from its street than this, an address is not looked at again.
constexpr double kAsNearReach = 100;

std::vector<std::pair<std::uint32_t, Placement>> PlaceOnAsNearWays(const AddressItems& addresses,
                                                                   const std::vector<Placement>& placed,
                                                                   const std::vector<StreetRun>& runs,
                                                                   const rmfbuild::FeatureMap& streets) {
  const RunSegments segments = SegmentsOfRuns(runs, streets);
  const std::vector<std::uint32_t>& first = segments.first;
  const std::vector<std::uint32_t>& runOfItem = segments.runOfItem;
  const CellGrid& grid = segments.grid;
  std::vector<std::pair<std::uint32_t, Placement>> also;
  struct Nearest {
    std::uint32_t run;
    Foot foot;
    std::uint32_t segment;
  };
  std::vector<Nearest> near;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (placed[i].run < 0) continue;
    const auto own = static_cast<std::uint32_t>(placed[i].run);
    const int name = runs[own].name;
    const TiPoint p = addresses[i].point;
    const Plane plane(p.y);
    near.clear();
    grid.Visit(p, kAsNearReach, plane, [&](std::uint32_t item) {
      const std::uint32_t k = runOfItem[item];
      if (runs[k].name != name) return;
      const std::vector<TiPoint>& points = streets.features[runs[k].feature].points;
      const std::uint32_t s = item - first[k];
      const Foot f = FootOnSegment(plane, p, points[s], points[s + 1], kAsNearReach);
      const auto it = std::find_if(near.begin(), near.end(), [k](const Nearest& n) { return n.run == k; });
      if (it == near.end()) {
        near.push_back(Nearest{k, f, s});
      } else if (f.distance < it->foot.distance) {
        *it = Nearest{k, f, s};
      }
    });
    const auto mine = std::find_if(near.begin(), near.end(), [own](const Nearest& n) { return n.run == own; });
    // Beyond the reach a foot's distance is not measured (infinite): a
    // house that far from its own street has no way as near to it.
    if (mine == near.end() || !std::isfinite(mine->foot.distance)) continue;
    for (const Nearest& n : near) {
      if (n.run == own || !(n.foot.distance <= mine->foot.distance + kAsNearMetres)) continue;
      const std::vector<double>& along = runs[n.run].along;
      also.emplace_back(static_cast<std::uint32_t>(i),
                        Placement{static_cast<std::int32_t>(n.run), n.foot.right, placed[i].match,
                                  along[n.segment] + n.foot.t * (along[n.segment + 1] - along[n.segment])});
    }
  }
  return also;
}

// ---- house-number ranges ---------------------------------------------------------------

// A street carries its house numbers piece by piece. Every address gets a
// short piece of its street around its foot, whose range holds its own
// number on its side: where am I there tells that number, and a number
// searched for lands there (the map engine places the one number of a range
// in the middle of its piece). The pieces between two houses of a side carry
// the numbers from the one to the other, so the numbers in between spread
// over the stretch between them. A side has no numbers ("0\\0") before its
// first house and after its last, and none on the piece of a house across
// the street: a number there would be a guess that a search could take for
// a house standing elsewhere, and a copy of the other side's numbers would
// give both sides one parity, so that the side a number lies on could no
// longer be told. Where am I tells no number on a side without one; the
// street walk of the location description takes the other side's.
constexpr double kAddressPieceHalf = 2.0;  // metres on each side of a foot
// The first and the last house of a street's way reach this far toward the
// way's ends: a position in front of a house stands about as near, in the
// whole feet the map engine measures, to a piece that begins a few metres
// beside the house's foot as to the house's own, and a stretch beyond the
// last house has no numbers to tell. A number searched for moves by half
// of it at most.
constexpr double kEndReach = 8.0;
constexpr double kSameFoot = 0.5;          // feet nearer than this share a piece
// Houses across the street from one another whose feet are nearer than this
// share a piece too: apart, a position in front of either would be as near
// to the other's piece, in the whole feet the map engine measures.
constexpr double kFacingFeet = 1.5;
// No piece is cut shorter than this, at a street's end or between two cuts.
constexpr double kShortestPiece = 0.5;
// A cut this near a vertex is made at the vertex. The router takes a
// street's heading at a junction toward the street's next vertex; a cut a
// few decimetres from the junction, rounded to whole map units, would become
// that vertex and turn the heading by up to tens of degrees, so that a route
// going straight on there would be charged a turn. From about 0.9 m on the
// heading no longer leaves the straight-on sector.
constexpr double kSnapToVertex = 1.0;
// A cut stays this far from a junction (a vertex that another street way
// shares, or a street's end where another way goes on): a cut at the
// junction would make the street two ways meeting there, one more passage
// at the node, and a joint a little off it a second node within the few
// feet (4 at most) at which the map engine takes two points for one.
constexpr double kClearOfJunction = 2.0;
// A house's foot stays at least this far inside its piece (less only where
// the piece was planned closer).
constexpr double kFootInside = 0.5;

struct Numbered {
  double along = 0;  // metres from the run's first vertex to the foot
  int side = 0;      // 0 right of the vertex order, 1 left
  std::int32_t number = 0;
};

// One piece of a run: from and to in metres along it, and its range
// attribute's text ("" for none).
struct PlannedPiece {
  double from = 0;
  double to = 0;
  std::string range;
  // The feet of the houses whose own piece it is (first <= last), none on a
  // piece between houses (first > last).
  double firstFoot = 1;
  double lastFoot = 0;
  bool HoldsFeet() const { return firstFoot <= lastFoot; }
};

// The number of a side at `x` between two of its houses, a at pa and b at
// pb: in proportion, rounded to their parity when they share one.
std::int32_t NumberBetween(std::int32_t a, double pa, std::int32_t b, double pb, double x) {
  if (pb <= pa) return a;
  const double t = std::clamp((x - pa) / (pb - pa), 0.0, 1.0);
  const double v = a + (static_cast<double>(b) - a) * t;
  const std::int64_t n = (a - b) % 2 == 0 ? a + 2 * std::llround((v - a) / 2) : std::llround(v);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(n, std::min(a, b), std::max(a, b)));
}

// The four numbers of a range text, zeros for none.
std::array<std::int32_t, 4> RangeNumbers(const std::string& text) {
  std::array<std::int32_t, 4> v{0, 0, 0, 0};
  std::size_t at = 0;
  for (std::int32_t& number : v) {
    if (at >= text.size()) break;
    const std::size_t end = std::min(text.find('\\', at), text.size());
    number = static_cast<std::int32_t>(std::strtol(text.substr(at, end - at).c_str(), nullptr, 10));
    at = end + 1;
  }
  return v;
}

// The number where am I tells at `fraction` of a side's range along its
// piece: the lower end plus the span's share, truncated, kept to the
// range's parity (the map engine's arithmetic).
std::int64_t NumberAtFraction(std::int32_t from, std::int32_t to, double fraction) {
  const std::int64_t low = std::min(from, to);
  const std::int64_t high = std::max(from, to);
  const std::int64_t span = high - low;
  if (to < from) fraction = 1.0 - fraction;
  const double along = static_cast<double>(span) * std::clamp(fraction, 0.0, 1.0);
  std::int64_t n = low + static_cast<std::int64_t>(along);
  if ((from - to) % 2 == 0) {
    if ((n - low) % 2 != 0) n = n + 1 <= high ? n + 1 : n - 1;
  } else if (along + 0.5 > static_cast<double>(span)) {
    n = n + 1 <= high ? n + 1 : n;
  }
  return n;
}

// The number the location description tells at `fraction` of the way
// from a piece's first point to its last (the street walk's arithmetic):
// truncated, then kept to the parity of `from` unless `mixed`.
std::int64_t ChordNumberAtFraction(std::int32_t from, std::int32_t to, double fraction, bool mixed) {
  std::int64_t n = static_cast<std::int64_t>((static_cast<double>(to) - from) * std::clamp(fraction, 0.0, 1.0) + from);
  if (!mixed) {
    if (from % 2 == 0) {
      n = n / 2 * 2;
    } else if (n % 2 == 0) {
      n = n / 2 * 2 + 1;
    }
  }
  return n;
}

// Where along its piece the map engine places a number searched for, as a
// fraction of the piece's length.
double FractionOfNumber(std::int32_t from, std::int32_t to, std::int32_t number) {
  std::int64_t span = std::llabs(std::int64_t{to} - from);
  if ((to - from) % 2 != 0) span += 1;
  if (span == 0) return 0.5;
  return std::clamp(static_cast<double>(std::llabs(std::int64_t{number} - from)) / static_cast<double>(span), 0.0045,
                    0.9955);
}

// Houses in a row whose numbers the range of one piece spreads over right
// need no pieces of their own. A house may go into the piece between its
// neighbours when where am I tells its number this far either way of its
// foot, and a search for it lands this near the foot. The location
// description reads a piece's numbers along the straight line from its
// first point to its last: a row keeps this near to that line.
constexpr double kRowToldMetres = 0.5;
constexpr double kRowPlacedMetres = 5.0;
constexpr double kRowStraightMetres = 2.0;
// A house in a row keeps this far from the row's ends: a position in front
// of it stands about as near, in the whole feet the map engine measures, to
// the next house's piece, whose range may have no numbers on its side.
constexpr double kRowClearMetres = 4.0;

// Whether the pieces strictly between the house pieces a and b can be one
// piece: each side's range runs from its number at the piece's start to its
// number at the end, and every house whose foot lies on the piece is told
// and found as on a piece of its own. Gives the merged range text.
std::optional<std::string> MergedRow(const std::vector<PlannedPiece>& pieces, std::size_t a, std::size_t b,
                                     const std::vector<Numbered>& items,
                                     const std::function<bool(double, double)>& straight) {
  const double from = pieces[a].to;
  const double to = pieces[b].from;
  const double length = to - from;
  if (!(length > 0) || !straight(from, to)) return std::nullopt;
  std::array<std::int32_t, 4> range{0, 0, 0, 0};
  for (std::size_t side = 0; side < 2; ++side) {
    bool first = true;
    bool emptyBetween = false;  // a piece between houses without numbers on the side
    for (std::size_t k = a + 1; k < b; ++k) {
      const std::array<std::int32_t, 4> v = RangeNumbers(pieces[k].range);
      if (v[2 * side] == 0 && v[2 * side + 1] == 0) {
        emptyBetween = emptyBetween || !pieces[k].HoldsFeet();
        continue;
      }
      if (first) range[2 * side] = v[2 * side];
      range[2 * side + 1] = v[2 * side + 1];
      first = false;
    }
    // A side with numbers on part of the stretch only keeps its stretches
    // without (before its first house and after its last); a house across
    // leaves the side empty on its own piece alone.
    if (!first && emptyBetween) return std::nullopt;
  }
  const bool mixed = (range[0] - range[1]) % 2 != 0 || (range[2] - range[3]) % 2 != 0;
  for (const Numbered& item : items) {
    if (item.along <= from || item.along >= to) continue;
    if (item.along - from < kRowClearMetres || to - item.along < kRowClearMetres) return std::nullopt;
    const auto side = static_cast<std::size_t>(item.side);
    const std::int32_t f = range[2 * side];
    const std::int32_t t = range[2 * side + 1];
    if (f <= 0 || t <= 0) return std::nullopt;
    for (const double x : {item.along - kRowToldMetres, item.along, item.along + kRowToldMetres}) {
      const double fraction = (std::clamp(x, from, to) - from) / length;
      if (NumberAtFraction(f, t, fraction) != item.number) return std::nullopt;
      if (ChordNumberAtFraction(f, t, fraction, mixed) != item.number) return std::nullopt;
    }
    if (std::abs(from + FractionOfNumber(f, t, item.number) * length - item.along) > kRowPlacedMetres) {
      return std::nullopt;
    }
  }
  std::string text;
  for (std::size_t i = 0; i < 4; ++i) text += (i == 0 ? "" : "\\") + std::to_string(range[i]);
  return text;
}

// Joins the pieces between house pieces wherever a row of houses allows
// (MergedRow), from the first house on: fewer pieces make a smaller map, a
// cheaper where am I and fewer joints for the router.
void MergeRows(std::vector<PlannedPiece>& pieces, const std::vector<Numbered>& items,
               const std::function<bool(double, double)>& straight) {
  const auto nextHouse = [&pieces](std::size_t k) {
    while (k < pieces.size() && !pieces[k].HoldsFeet()) ++k;
    return k;
  };
  for (std::size_t a = nextHouse(0); a < pieces.size(); a = nextHouse(a + 1)) {
    std::size_t best = a;
    std::string merged;
    for (std::size_t b = nextHouse(nextHouse(a + 1) + 1); b < pieces.size(); b = nextHouse(b + 1)) {
      const std::optional<std::string> text = MergedRow(pieces, a, b, items, straight);
      if (!text) break;
      best = b;
      merged = *text;
    }
    if (best == a) continue;
    PlannedPiece row{pieces[a].to, pieces[best].from, merged};
    for (const Numbered& item : items) {
      if (item.along <= row.from || item.along >= row.to) continue;
      row.firstFoot = row.HoldsFeet() ? std::min(row.firstFoot, item.along) : item.along;
      row.lastFoot = row.HoldsFeet() ? std::max(row.lastFoot, item.along) : item.along;
    }
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(a + 1), pieces.begin() + static_cast<std::ptrdiff_t>(best));
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(a + 1), std::move(row));
  }
}

// The pieces of a run of `length` metres with these numbered feet.
std::vector<PlannedPiece> PlanRanges(std::vector<Numbered> items, double length) {
  std::vector<PlannedPiece> pieces;
  if (items.empty() || !(length > 0)) return pieces;
  std::stable_sort(items.begin(), items.end(), [](const Numbered& a, const Numbered& b) { return a.along < b.along; });
  struct Cluster {
    double first = 0, last = 0;  // the feet it holds
    double start = 0, end = 0;   // its piece
    std::array<std::vector<std::int32_t>, 2> numbers;                // by side
    std::array<std::pair<std::int32_t, std::int32_t>, 2> range{};  // (at start, at end) by side; 0: none
  };
  std::vector<Cluster> clusters;
  for (const Numbered& item : items) {
    const double at = std::clamp(item.along, 0.0, length);
    const bool facing = !clusters.empty() && clusters.back().numbers[static_cast<std::size_t>(item.side)].empty();
    if (clusters.empty() || at - clusters.back().last > (facing ? kFacingFeet : kSameFoot)) {
      clusters.emplace_back();
      clusters.back().first = at;
    }
    clusters.back().last = at;
    clusters.back().numbers[static_cast<std::size_t>(item.side)].push_back(item.number);
  }
  const std::size_t n = clusters.size();
  for (std::size_t side = 0; side < 2; ++side) {
    // The side's numbers run from its first house to its last: a house with
    // several numbers, or houses with one foot, span the piece that way.
    std::int64_t firstSum = -1, lastSum = -1;
    for (const Cluster& c : clusters) {
      if (c.numbers[side].empty()) continue;
      const auto [low, high] = std::minmax_element(c.numbers[side].begin(), c.numbers[side].end());
      if (firstSum < 0) firstSum = std::int64_t{*low} + *high;
      lastSum = std::int64_t{*low} + *high;
    }
    const bool ascending = lastSum >= firstSum;
    std::set<std::int32_t> all;
    for (const Cluster& c : clusters) all.insert(c.numbers[side].begin(), c.numbers[side].end());
    for (Cluster& c : clusters) {
      if (c.numbers[side].empty()) continue;
      const auto [lowest, highest] = std::minmax_element(c.numbers[side].begin(), c.numbers[side].end());
      std::int32_t low = *lowest, high = *highest;
      // Numbers of both parities whose lowest and highest share one (72 to
      // 76 with 73 and 75): the map engine takes a range whose ends share a
      // parity for the numbers of that parity only, and one whose ends
      // differ for every number between them. The range reaches one further,
      // to a number the side does not have where it can.
      const bool bothParities = std::any_of(c.numbers[side].begin(), c.numbers[side].end(),
                                            [low](std::int32_t n) { return (n - low) % 2 != 0; });
      if (bothParities && (high - low) % 2 == 0) {
        if (low > 1 && !all.contains(low - 1)) {
          --low;
        } else {
          ++high;
        }
      }
      c.range[side] = ascending ? std::pair{low, high} : std::pair{high, low};
    }
  }
  // Each house's piece reaches kAddressPieceHalf beyond its feet, or a
  // third of the way to the next house where that is nearer: the piece left
  // between them runs from the one's number to the other's, so that a
  // position near a house that the map engine finds as near to that piece
  // (it measures in whole feet) still tells the house's number. Toward
  // the way's ends the first and the last reach kEndReach, and to the end
  // itself where less than half of that would be left.
  for (std::size_t i = 0; i < n; ++i) {
    Cluster& c = clusters[i];
    const double before = i == 0 ? kEndReach : std::min(kAddressPieceHalf, (c.first - clusters[i - 1].last) / 3);
    const double after = i + 1 == n ? kEndReach : std::min(kAddressPieceHalf, (clusters[i + 1].first - c.last) / 3);
    c.start = c.first - before < (i == 0 ? kEndReach / 2 : kShortestPiece) ? 0.0 : c.first - before;
    c.end = length - (c.last + after) < (i + 1 == n ? kEndReach / 2 : kShortestPiece) ? length : c.last + after;
  }

  const auto sideText = [](std::int32_t from, std::int32_t to) {
    return std::to_string(from) + "\\" + std::to_string(to);
  };
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  // A piece between the clusters `before` and `after` (kNone beyond the
  // first or the last), from x0 to x1.
  const auto between = [&](std::size_t before, std::size_t after, double x0, double x1) {
    std::array<std::string, 2> sides;
    for (std::size_t side = 0; side < 2; ++side) {
      std::size_t p = before;
      while (p != kNone && clusters[p].numbers[side].empty()) p = p == 0 ? kNone : p - 1;
      std::size_t q = after;
      while (q != kNone && clusters[q].numbers[side].empty()) q = q + 1 == n ? kNone : q + 1;
      if (p == kNone || q == kNone) continue;
      const Cluster& a = clusters[p];
      const Cluster& b = clusters[q];
      sides[side] = sideText(NumberBetween(a.range[side].second, a.end, b.range[side].first, b.start, x0),
                             NumberBetween(a.range[side].second, a.end, b.range[side].first, b.start, x1));
    }
    for (std::string& side : sides) {
      if (side.empty()) side = "0\\0";
    }
    return sides[0] + "\\" + sides[1];
  };
  const auto add = [&pieces](double from, double to, std::string text, const Cluster* house = nullptr) {
    if (text == "0\\0\\0\\0") text.clear();
    if (!pieces.empty() && pieces.back().range == text) {
      pieces.back().to = to;
    } else {
      pieces.push_back(PlannedPiece{from, to, std::move(text)});
    }
    if (house != nullptr) {
      PlannedPiece& p = pieces.back();
      p.firstFoot = p.HoldsFeet() ? std::min(p.firstFoot, house->first) : house->first;
      p.lastFoot = p.HoldsFeet() ? std::max(p.lastFoot, house->last) : house->last;
    }
  };
  if (clusters.front().start > 0) add(0, clusters.front().start, between(kNone, 0, 0, clusters.front().start));
  for (std::size_t i = 0; i < n; ++i) {
    const Cluster& c = clusters[i];
    std::string text;
    for (std::size_t side = 0; side < 2; ++side) {
      if (!text.empty()) text += '\\';
      text += c.numbers[side].empty() ? std::string("0\\0") : sideText(c.range[side].first, c.range[side].second);
    }
    add(c.start, c.end, std::move(text), &c);
    if (i + 1 < n) add(c.end, clusters[i + 1].start, between(i, i + 1, c.end, clusters[i + 1].start));
  }
  if (clusters.back().end < length) add(clusters.back().end, length, between(n - 1, kNone, clusters.back().end, length));
  return pieces;
}

// The range text of two neighbouring pieces made one: a house's own where
// only one of them is a house's piece; else each side from the first one's
// number at its start to the second one's at its end, a side without
// numbers ("0\\0") on either taking the other's.
std::string MergedRange(const PlannedPiece& a, const PlannedPiece& b) {
  if (a.HoldsFeet() != b.HoldsFeet()) return a.HoldsFeet() ? a.range : b.range;
  const auto numbers = [](const std::string& text) {
    std::array<std::string, 4> v{"0", "0", "0", "0"};
    if (text.empty()) return v;
    std::size_t at = 0;
    for (std::string& number : v) {
      const std::size_t end = std::min(text.find('\\', at), text.size());
      number = at < text.size() ? text.substr(at, end - at) : "0";
      at = end + 1;
    }
    return v;
  };
  const std::array<std::string, 4> x = numbers(a.range), y = numbers(b.range);
  std::string out;
  for (std::size_t side = 0; side < 2; ++side) {
    const bool inX = x[2 * side] != "0" || x[2 * side + 1] != "0";
    const bool inY = y[2 * side] != "0" || y[2 * side + 1] != "0";
    if (side == 1) out += '\\';
    out += (inX ? x[2 * side] : y[2 * side]) + "\\" + (inY ? y[2 * side + 1] : x[2 * side + 1]);
  }
  return out == "0\\0\\0\\0" ? std::string() : out;
}

// Moves the cuts between the planned pieces of a run clear of its junctions
// (`junctions`: metres along the run) and keeps every piece kShortestPiece
// long: a cut goes to the nearest place that is clear, leaves both pieces
// that long and a house's feet inside its piece; where there is none, a
// piece between houses goes, its neighbours meeting at its middle, and
// two houses' pieces become one.
void SettleCuts(std::vector<PlannedPiece>& pieces, const std::vector<double>& junctions) {
  constexpr double kSlack = 1e-6;
  const auto blocked = [&junctions](double x) {
    return std::any_of(junctions.begin(), junctions.end(),
                       [x](double at) { return std::abs(x - at) < kClearOfJunction - kSlack; });
  };
  std::size_t j = 1;
  while (j < pieces.size()) {
    PlannedPiece& a = pieces[j - 1];
    PlannedPiece& b = pieces[j];
    const double cut = b.from;
    double low = a.from + kShortestPiece;
    double high = b.to - kShortestPiece;
    if (a.HoldsFeet()) low = std::max(low, a.lastFoot + std::min(kFootInside, cut - a.lastFoot));
    if (b.HoldsFeet()) high = std::min(high, b.firstFoot - std::min(kFootInside, b.firstFoot - cut));
    double best = std::numeric_limits<double>::quiet_NaN();
    const auto consider = [&](double x) {
      if (x < low - kSlack || x > high + kSlack || blocked(x)) return;
      if (std::isnan(best) || std::abs(x - cut) < std::abs(best - cut)) best = x;
    };
    consider(cut);
    if (std::isnan(best)) {
      consider(low);
      consider(high);
      for (const double at : junctions) {
        consider(at - kClearOfJunction);
        consider(at + kClearOfJunction);
      }
    }
    if (!std::isnan(best)) {
      a.to = best;
      b.from = best;
      ++j;
      continue;
    }
    // A piece between houses that has no room gives its length to its
    // neighbours, which meet at its middle: both keep their own numbers.
    if (!b.HoldsFeet() && j + 1 < pieces.size()) {
      const double middle = (b.from + b.to) / 2;
      a.to = middle;
      pieces[j + 1].from = middle;
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j));
      continue;
    }
    if (!a.HoldsFeet() && j >= 2) {
      const double middle = (a.from + a.to) / 2;
      pieces[j - 2].to = middle;
      b.from = middle;
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j - 1));
      --j;
      continue;
    }
    a.range = MergedRange(a, b);
    if (b.HoldsFeet()) {
      a.firstFoot = a.HoldsFeet() ? std::min(a.firstFoot, b.firstFoot) : b.firstFoot;
      a.lastFoot = a.HoldsFeet() ? std::max(a.lastFoot, b.lastFoot) : b.lastFoot;
    }
    a.to = b.to;
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j));
    if (j > 1) --j;
  }
}

// Where a cut falls on a line: at vertex `index`, or at `point` between
// vertex `index` and the next.
struct CutPlace {
  std::size_t index = 0;
  bool atVertex = true;
  TiPoint point{};
};

CutPlace PlaceCut(const std::vector<TiPoint>& points, const std::vector<double>& along, double x) {
  const std::size_t last = points.size() - 1;
  std::size_t s = static_cast<std::size_t>(std::upper_bound(along.begin(), along.end(), x) - along.begin());
  s = std::clamp<std::size_t>(s == 0 ? 0 : s - 1, 0, last - 1);
  if (x - along[s] <= kSnapToVertex) return CutPlace{s, true, points[s]};
  if (along[s + 1] - x <= kSnapToVertex) return CutPlace{s + 1, true, points[s + 1]};
  const double t = (x - along[s]) / (along[s + 1] - along[s]);
  const TiPoint a = points[s], b = points[s + 1];
  return CutPlace{s, false,
                  TiPoint{static_cast<std::int32_t>(std::lround(a.x + t * (static_cast<double>(b.x) - a.x))),
                          static_cast<std::int32_t>(std::lround(a.y + t * (static_cast<double>(b.y) - a.y)))}};
}

// The planned pieces of every run (none for a run without numbered
// addresses). A house whose foot lies at an end of its street's way, where
// another way of the street goes on, counts on that way too: where am I
// there may take either way, and both tell its number.
std::vector<std::vector<PlannedPiece>> PlanAllRanges(const AddressItems& addresses, const StringTable& texts,
                                                     const std::vector<Placement>& placed,
                                                     const std::vector<std::pair<std::uint32_t, Placement>>& also,
                                                     const std::vector<StreetRun>& runs,
                                                     const rmfbuild::FeatureMap& streets) {
  std::vector<std::vector<Numbered>> items(runs.size());
  for (const auto& [i, placement] : also) {
    for (const std::int32_t number : HouseNumbers(texts.Text(addresses[i].houseNumber))) {
      items[static_cast<std::size_t>(placement.run)].push_back(
          Numbered{placement.along, placement.right ? 0 : 1, number});
    }
  }
  // The named runs that start or end at a node: (run, at its start).
  std::unordered_map<std::int64_t, std::vector<std::pair<std::size_t, bool>>> endsAt;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (runs[k].name < 0) continue;
    endsAt[runs[k].ends.first].emplace_back(k, true);
    endsAt[runs[k].ends.second].emplace_back(k, false);
  }
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (placed[i].run < 0) continue;
    const auto k = static_cast<std::size_t>(placed[i].run);
    const std::vector<std::int32_t> numbers = HouseNumbers(texts.Text(addresses[i].houseNumber));
    for (const std::int32_t number : numbers) items[k].push_back(Numbered{placed[i].along, placed[i].right ? 0 : 1, number});
    const double length = runs[k].along.back();
    const bool atStart = placed[i].along <= kAddressPieceHalf;
    const bool atEnd = length - placed[i].along <= kAddressPieceHalf;
    if (numbers.empty() || (!atStart && !atEnd)) continue;
    const auto others = endsAt.find(atStart ? runs[k].ends.first : runs[k].ends.second);
    if (others == endsAt.end()) continue;
    for (const auto& [other, itsStart] : others->second) {
      if (other == k || runs[other].name != runs[k].name) continue;
      // The side of the house seen from the other way's segment at the node.
      const std::vector<TiPoint>& points = streets.features[runs[other].feature].points;
      const std::size_t s = itsStart ? 0 : points.size() - 2;
      const Plane plane(addresses[i].point.y);
      const Foot foot = FootOnSegment(plane, addresses[i].point, points[s], points[s + 1],
                                      std::numeric_limits<double>::infinity());
      const double at = itsStart ? 0.0 : runs[other].along.back();
      for (const std::int32_t number : numbers) items[other].push_back(Numbered{at, foot.right ? 0 : 1, number});
    }
  }
  // Every vertex of a street that is a vertex of another street too (or of
  // the same one twice): a junction, which no cut comes near.
  std::unordered_map<std::uint64_t, std::uint32_t> uses;
  const auto key = [](TiPoint p) {
    return (std::uint64_t{static_cast<std::uint32_t>(p.x)} << 32) | static_cast<std::uint32_t>(p.y);
  };
  for (const StreetRun& run : runs) {
    for (const TiPoint& p : streets.features[run.feature].points) ++uses[key(p)];
  }
  std::vector<std::vector<PlannedPiece>> plans(runs.size());
  std::vector<double> junctions;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (items[k].empty()) continue;
    plans[k] = PlanRanges(items[k], runs[k].along.back());
    const std::vector<TiPoint>& points = streets.features[runs[k].feature].points;
    const std::vector<double>& along = runs[k].along;
    // Whether the run between two places along it keeps within
    // kRowStraightMetres of the straight line between them.
    const auto straight = [&points, &along](double from, double to) {
      const TiPoint a = PlaceCut(points, along, from).point;
      const TiPoint b = PlaceCut(points, along, to).point;
      const Plane plane(a.y);
      const double dx = plane.Dx(a, b), dy = plane.Dy(a, b);
      const double chord = std::hypot(dx, dy);
      if (!(chord > 0)) return false;
      for (std::size_t v = 0; v < points.size(); ++v) {
        if (along[v] <= from || along[v] >= to) continue;
        const double off = std::abs(dx * plane.Dy(a, points[v]) - dy * plane.Dx(a, points[v])) / chord;
        if (off > kRowStraightMetres) return false;
      }
      return true;
    };
    MergeRows(plans[k], items[k], straight);
    junctions.clear();
    for (std::size_t v = 0; v < points.size(); ++v) {
      if (uses[key(points[v])] > 1) junctions.push_back(runs[k].along[v]);
    }
    SettleCuts(plans[k], junctions);
  }
  return plans;
}

// The street `f`, whose vertices lie at `along` metres, cut into the planned
// pieces: each a feature of its own with the street's attributes and its
// own range, meeting the next at an equal point. An attribute of a vertex
// goes with the stretch it belongs to.
std::vector<Feature> CutStreet(Feature&& f, const std::vector<double>& along, const std::vector<PlannedPiece>& plan) {
  std::vector<Feature> out;
  std::vector<TiPoint> points = std::move(f.points);
  std::vector<rmfbuild::VertexAttribute> vertexAttributes = std::move(f.vertexAttributes);
  f.points.clear();
  f.vertexAttributes.clear();
  const std::size_t last = points.size() - 1;

  std::vector<CutPlace> bounds{CutPlace{0, true, points.front()}};
  std::vector<const PlannedPiece*> kept{&plan.front()};
  for (std::size_t j = 1; j < plan.size(); ++j) {
    const CutPlace cut = PlaceCut(points, along, plan[j].from);
    const CutPlace& previous = bounds.back();
    // Two cuts at one point would leave a piece without length: the
    // piece that starts there goes on from the earlier one.
    if (cut.point.x == previous.point.x && cut.point.y == previous.point.y) {
      kept.back() = &plan[j];
      continue;
    }
    if (cut.atVertex && cut.index == last) break;
    bounds.push_back(cut);
    kept.push_back(&plan[j]);
  }
  bounds.push_back(CutPlace{last, true, points.back()});

  for (std::size_t j = 0; j + 1 < bounds.size(); ++j) {
    const CutPlace& from = bounds[j];
    const CutPlace& to = bounds[j + 1];
    Feature piece = f;
    // Original vertex -> its index in the piece.
    std::vector<std::pair<std::size_t, std::size_t>> vertices;
    piece.points.push_back(from.point);
    if (from.atVertex) vertices.emplace_back(from.index, 0);
    const std::size_t innerEnd = to.atVertex ? to.index : to.index + 1;  // one past the last inner vertex
    for (std::size_t v = from.index + 1; v < innerEnd; ++v) {
      vertices.emplace_back(v, piece.points.size());
      piece.points.push_back(points[v]);
    }
    if (to.atVertex) vertices.emplace_back(to.index, piece.points.size());
    piece.points.push_back(to.point);
    for (const rmfbuild::VertexAttribute& attribute : vertexAttributes) {
      for (const auto& [original, index] : vertices) {
        if (original != attribute.vertex) continue;
        // An attribute after a vertex belongs to the stretch that leaves
        // it, one marked `before` to the stretch that arrives there.
        if (attribute.before ? index == 0 : index + 1 == piece.points.size()) continue;
        rmfbuild::VertexAttribute moved = attribute;
        moved.vertex = index;
        piece.vertexAttributes.push_back(std::move(moved));
      }
    }
    if (!kept[j]->range.empty()) piece.Attribute(TextTriple{"12B-+", "A", kept[j]->range});
    piece.holdsHouses = !kept[j]->range.empty() && kept[j]->HoldsFeet();
    out.push_back(std::move(piece));
  }
  return out;
}

// Cuts every street that has numbered addresses into its planned pieces, in
// place of the street: the features keep their order, a street's pieces
// follow one another.
void CutStreets(const std::vector<std::vector<PlannedPiece>>& plans, const std::vector<StreetRun>& runs,
                Conversion& c) {
  std::vector<Feature>& features = c.streets.features;
  constexpr std::size_t kNoPlan = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> planOf(features.size(), kNoPlan);
  std::size_t extra = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (plans[k].empty()) continue;
    planOf[runs[k].feature] = k;
    extra += plans[k].size() - 1;
  }
  std::vector<std::int64_t> wayOf(features.size(), 0);
  for (const StreetRun& run : runs) wayOf[run.feature] = run.way;
  std::vector<Feature> cut;
  cut.reserve(features.size() + extra);
  c.streetWays.clear();
  c.streetWays.reserve(features.size() + extra);
  for (std::size_t i = 0; i < features.size(); ++i) {
    const std::size_t k = planOf[i];
    if (k == kNoPlan) {
      cut.push_back(std::move(features[i]));
      c.streetWays.push_back(wayOf[i]);
      continue;
    }
    std::vector<Feature> pieces = CutStreet(std::move(features[i]), runs[k].along, plans[k]);
    c.stats.streetPieces += pieces.size() - 1;
    for (Feature& piece : pieces) {
      if (!piece.attributes.empty() && piece.attributes.back().code == "12B-+") ++c.stats.houseNumberRanges;
      cut.push_back(std::move(piece));
      c.streetWays.push_back(wayOf[i]);
    }
  }
  features = std::move(cut);
}

// A building without a tagged entrance counts at its corner nearest to the
// street it was placed on (the address ways from `firstWay` up to `end`,
// whose outlines are in order); its foot on the street moves with it.
void MoveBuildingsToTheirStreets(AddressItems& addresses, std::size_t firstWay, std::size_t end,
                                 const std::deque<std::vector<TiPoint>>& outlines, std::vector<Placement>& placed,
                                 const std::vector<StreetRun>& runs, const rmfbuild::FeatureMap& streets) {
  for (std::size_t i = firstWay; i < end && i - firstWay < outlines.size(); ++i) {
    const std::vector<TiPoint>& outline = outlines[i - firstWay];
    if (outline.empty() || placed[i].run < 0) continue;
    const StreetRun& run = runs[static_cast<std::size_t>(placed[i].run)];
    const std::vector<TiPoint>& points = streets.features[run.feature].points;
    const Plane plane(addresses[i].point.y);
    double best = std::numeric_limits<double>::infinity();
    for (const TiPoint& corner : outline) {
      for (std::size_t s = 0; s + 1 < points.size(); ++s) {
        const Foot foot = FootOnSegment(plane, corner, points[s], points[s + 1], best);
        if (!(foot.distance < best)) continue;
        best = foot.distance;
        addresses[i].point = corner;
        placed[i].right = foot.right;
        placed[i].along = run.along[s] + foot.t * (run.along[s + 1] - run.along[s]);
      }
    }
  }
}

// ---- localities --------------------------------------------------------------------------

// The most common non-empty text (the first seen among equally common ones).
std::uint32_t MostCommon(const std::vector<std::uint32_t>& values) {
  std::unordered_map<std::uint32_t, std::size_t> counts;
  for (std::uint32_t v : values) {
    if (v != 0) ++counts[v];
  }
  std::uint32_t best = 0;
  std::size_t bestCount = 0;
  for (std::uint32_t v : values) {
    if (v == 0) continue;
    const std::size_t n = counts[v];
    if (n > bestCount) {
      best = v;
      bestCount = n;
    }
  }
  return best;
}

// The pieces of a street's locality attribute.
struct Locality {
  std::string country, postcode, locality, city, borough, county, state;
};

// The address fields a street takes from its own addresses and, failing
// those, from the nearest address that has them.
constexpr std::uint32_t AddrTags::*kSharedFields[] = {&AddrTags::country, &AddrTags::postcode, &AddrTags::city,
                                                      &AddrTags::state};
constexpr std::string Locality::*kLocalityFields[] = {&Locality::country, &Locality::postcode, &Locality::city,
                                                      &Locality::state};

constexpr double kNearAddressMetres = 500;
constexpr double kPlaceMetres = 2000;

struct LocalitySources {
  const AddressItems& addresses;
  const StringTable& texts;
  const ConversionTexts& tables;
  CellGrid addressGrid;
  PointTree countryTree;  // the addresses that name a country
  const std::vector<std::pair<TiPoint, std::string>>& places;
  CellGrid placeGrid;
  const std::vector<Boundary>& boundaries;
};

Locality LocalityOf(const LocalitySources& src, std::span<const std::uint32_t> matched, TiPoint middle) {
  Locality l;
  const Plane plane(middle.y);
  std::vector<std::uint32_t> values;
  for (std::size_t f = 0; f < std::size(kSharedFields); ++f) {
    values.clear();
    for (std::uint32_t i : matched) values.push_back(src.tables.Tags(src.addresses[i]).*kSharedFields[f]);
    l.*kLocalityFields[f] = src.texts.Text(MostCommon(values));
  }
  values.clear();
  for (std::uint32_t i : matched) values.push_back(src.tables.Tags(src.addresses[i]).suburb);
  l.borough = src.texts.Text(MostCommon(values));

  // Per field, the nearest address within reach that has it.
  std::array<double, std::size(kSharedFields)> nearest;
  nearest.fill(kNearAddressMetres);
  std::array<std::uint32_t, std::size(kSharedFields)> nearestItem;
  nearestItem.fill(std::numeric_limits<std::uint32_t>::max());
  bool open = false;  // a field the street's own addresses left empty
  for (std::size_t f = 0; f < std::size(kSharedFields); ++f) open = open || (l.*kLocalityFields[f]).empty();
  if (open) {
    src.addressGrid.Visit(middle, kNearAddressMetres, plane, [&](std::uint32_t item) {
      const TiPoint at = src.addresses[item].point;
      const double dx = plane.Dx(middle, at), dy = plane.Dy(middle, at);
      double reach = 0;  // the farthest an address may lie and still be the nearest of an open field
      for (std::size_t f = 0; f < std::size(kSharedFields); ++f) {
        if ((l.*kLocalityFields[f]).empty()) reach = std::max(reach, nearest[f]);
      }
      if (SurelyBeyond(dx, dy, reach)) return;
      const double d = std::hypot(dx, dy);  // Plane::Distance
      const AddrTags tags = src.tables.Tags(src.addresses[item]);
      for (std::size_t f = 0; f < std::size(kSharedFields); ++f) {
        if (!(l.*kLocalityFields[f]).empty() || tags.*kSharedFields[f] == 0) continue;
        if (d > nearest[f] || (d == nearest[f] && item >= nearestItem[f])) continue;
        nearest[f] = d;
        nearestItem[f] = item;
      }
    });
  }
  for (std::size_t f = 0; f < std::size(kSharedFields); ++f) {
    if (nearestItem[f] != std::numeric_limits<std::uint32_t>::max()) {
      l.*kLocalityFields[f] = src.texts.Text(src.tables.Tags(src.addresses[nearestItem[f]]).*kSharedFields[f]);
    }
  }
  // Postal code, city and state end within a few streets; the country goes
  // on for hundreds of kilometres, so it alone is taken from the nearest
  // address that names one at any distance. So every street of an extract
  // whose addresses name a country has one, and beside a border that of the
  // nearer side.
  if (l.country.empty()) {
    const std::uint32_t item = src.countryTree.Nearest(middle, plane);
    if (item != std::numeric_limits<std::uint32_t>::max()) l.country = src.texts.Text(src.tables.Tags(src.addresses[item]).country);
  }

  // The boundaries around the middle fill what the addresses left open; a
  // level-9 borough wins over a level-10 one whatever their order.
  std::string boroughPart;
  for (const Boundary& b : src.boundaries) {
    if (middle.x < b.box.x1 || middle.x > b.box.x2 || middle.y < b.box.y1 || middle.y > b.box.y2) continue;
    std::string* field = nullptr;
    switch (b.kind) {
      case BoundaryKind::kState: field = &l.state; break;
      case BoundaryKind::kCounty: field = &l.county; break;
      case BoundaryKind::kCity: field = &l.city; break;
      case BoundaryKind::kBorough: field = &l.borough; break;
      case BoundaryKind::kBoroughPart: field = &boroughPart; break;
      case BoundaryKind::kPostcode: field = &l.postcode; break;
    }
    if (!field->empty() || !InsideRings(b.rings, middle)) continue;
    *field = b.text;
  }
  if (l.borough.empty()) l.borough = boroughPart;

  double placeBest = kPlaceMetres;
  std::uint32_t placeItem = std::numeric_limits<std::uint32_t>::max();
  src.placeGrid.Visit(middle, kPlaceMetres, plane, [&](std::uint32_t item) {
    const double d = plane.Distance(middle, src.places[item].first);
    if (d > placeBest || (d == placeBest && item >= placeItem)) return;
    placeBest = d;
    placeItem = item;
  });
  if (placeItem != std::numeric_limits<std::uint32_t>::max()) l.locality = src.places[placeItem].second;
  return l;
}

// `matched` holds the addresses placed on each run, run after run, those of
// run k from matchedStart[k] on (and in their order).
void WriteLocalities(const Reader& r, const AddressItems& addresses, const std::vector<std::uint32_t>& matched,
                     const std::vector<std::size_t>& matchedStart, const std::vector<StreetRun>& runs,
                     Conversion& c) {
  std::vector<std::pair<TiPoint, std::uint32_t>> named;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (r.texts->Tags(addresses[i]).country != 0) named.emplace_back(addresses[i].point, static_cast<std::uint32_t>(i));
  }
  LocalitySources src{addresses, r.texts->strings, *r.texts, {}, PointTree(std::move(named)), r.places, {}, r.boundaries};
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    src.addressGrid.AddPoint(addresses[i].point, static_cast<std::uint32_t>(i));
  }
  for (std::size_t i = 0; i < r.places.size(); ++i) {
    src.placeGrid.AddPoint(r.places[i].first, static_cast<std::uint32_t>(i));
  }
  c.stats.boundariesUsed = r.boundaries.size();

  for (std::size_t k = 0; k < runs.size(); ++k) {
    Feature& f = c.streets.features[runs[k].feature];
    const std::span<const std::uint32_t> own(matched.data() + matchedStart[k], matchedStart[k + 1] - matchedStart[k]);
    const Locality l = LocalityOf(src, own, Middle(f.points, runs[k].along));
    const std::string country = l.country.empty() ? std::string() : CountryCode3(l.country);
    const std::string value = JoinPieces({country, l.postcode}, rmfbuild::kMaxNameChars);
    const std::string name = JoinPieces({l.locality, l.city, l.borough, l.county, l.state}, rmfbuild::kMaxDetailChars);
    if (value == "\\" && name == "\\\\\\\\") continue;  // nothing known: no attribute
    f.Attribute(TextTriple{"121", value, name});
    if (!l.city.empty()) ++c.stats.streetsWithCity;
    if (!l.postcode.empty()) ++c.stats.streetsWithPostcode;
  }
}

// ---- points of interest ----------------------------------------------------------------

// The country of the extract: the addr:country most of its addresses name
// (the first of equals in the order read); 0 when none names one.
std::uint32_t ExtractCountry(const ConversionTexts& texts, const AddressItems& addresses) {
  std::unordered_map<std::uint32_t, std::size_t> counts;
  std::uint32_t best = 0;
  for (const AddressItem& item : addresses) {
    const AddrTags a = texts.Tags(item);
    if (a.country == 0) continue;
    const std::size_t n = ++counts[a.country];
    if (best == 0 || n > counts[best]) best = a.country;
  }
  return best;
}

void WritePois(const Reader& r, std::uint32_t country, std::string_view name, Conversion& c) {
  const std::string fileId = PoiFileId(name);
  std::vector<PoiItem> records;
  records.reserve(r.poiNodes.size() + r.poiWays.size() + r.poiAreas.size());
  c.pois.features.reserve(records.capacity());
  auto add = [&](const PoiPlace& place) {
    const PoiClass& poi = place.poi;
    const auto key = static_cast<std::uint32_t>(c.stats.pois + 1);
    Feature f = Feature::Point(FeatureClass{poi.level, poi.classDigit, FeatureCategory::kPoint},
                               fileId + "," + std::to_string(poi.subcategory), place.point, std::to_string(key));
    c.pois.Add(std::move(f));
    ++c.stats.pois;
    if (poi.category > 0 && static_cast<std::size_t>(poi.category) < c.stats.poisByCategory.size()) {
      ++c.stats.poisByCategory[static_cast<std::size_t>(poi.category)];
    }
    const PoiTexts& d = place.details;
    records.push_back(PoiItem{place.point, static_cast<std::int16_t>(poi.category),
                              static_cast<std::int16_t>(poi.subcategory), d.name, d.houseNumber, d.street, d.city,
                              d.postcode, d.country == 0 ? country : d.country, d.phone, d.web, d.email});
  };
  for (const PoiPlace& place : r.poiNodes) add(place);
  for (const PoiPlace& place : r.poiWays) add(place);
  for (const PoiPlace& place : r.poiAreas) add(place);
  c.poiRecords = PoiRecordList(r.texts, std::move(records));
}

Conversion Finish(Reader& r, std::string_view name) {
  Conversion c;
  c.stats.nodes = r.nodes;
  c.stats.ways = r.ways;
  c.stats.highwayWays = r.highways.size();
  c.streets.compressed = true;
  c.pois.compressed = true;
  c.streets.nearPartsTogether = true;
  c.streets.recordBytes = 4096;
  c.pois.nearPartsTogether = true;
  c.streets.Annotate("FILENAME", std::string(name) + ".rmf");
  c.pois.Annotate("FILENAME", std::string(name) + "_POI_01.rmf");

  NameTable names;
  const std::vector<StreetRun> runs = WriteStreets(r, c, names);
  std::deque<Highway>().swap(r.highways);  // their points are the street features now
  WriteRestrictions(r.restrictions, runs, c);
  CollectedAddresses collected = CollectAddresses(r, c.stats);
  AddressItems addresses = std::move(collected.items);
  // The numbers of interpolation lines are placed with the addresses, for
  // the ranges only; they go again before anything else reads the addresses.
  const std::size_t real = addresses.size();
  addresses.insert(addresses.end(), collected.interpolated.begin(), collected.interpolated.end());
  AddressItems().swap(collected.interpolated);
  ReleaseFreeMemory();
  std::vector<Placement> placed = PlaceAddresses(addresses, r.texts->strings, runs, c.streets, names);
  MoveBuildingsToTheirStreets(addresses, c.stats.addressNodes, real, collected.outlines, placed, runs, c.streets);
  std::deque<std::vector<TiPoint>>().swap(collected.outlines);
  for (std::size_t i = 0; i < real; ++i) {
    const Placement& p = placed[i];
    if (p.run < 0) continue;
    ++c.stats.addressesMatched;
    if (p.match == NameMatch::kWrittenDifferently) ++c.stats.addressesMatchedWrittenDifferently;
    if (p.match == NameMatch::kSpelledDifferently) ++c.stats.addressesMatchedSpelledDifferently;
  }
  const std::vector<std::vector<PlannedPiece>> plans =
      PlanAllRanges(addresses, r.texts->strings, placed, PlaceOnAsNearWays(addresses, placed, runs, c.streets), runs,
                    c.streets);
  addresses.resize(real);
  placed.resize(real);
  // The addresses of each run, run after run; the placements go before the
  // localities are worked out.
  std::vector<std::size_t> matchedStart(runs.size() + 1, 0);
  for (const Placement& p : placed) {
    if (p.run >= 0) ++matchedStart[static_cast<std::size_t>(p.run) + 1];
  }
  for (std::size_t k = 1; k < matchedStart.size(); ++k) matchedStart[k] += matchedStart[k - 1];
  std::vector<std::uint32_t> matched(matchedStart.back());
  {
    std::vector<std::size_t> next(matchedStart.begin(), matchedStart.end() - 1);
    for (std::size_t i = 0; i < placed.size(); ++i) {
      if (placed[i].run >= 0) matched[next[static_cast<std::size_t>(placed[i].run)]++] = static_cast<std::uint32_t>(i);
    }
  }
  std::vector<Placement>().swap(placed);
  WriteLocalities(r, addresses, matched, matchedStart, runs, c);
  // Last, as the localities are written on whole streets: every piece of a
  // street takes its street's attributes.
  CutStreets(plans, runs, c);
  WritePois(r, ExtractCountry(*r.texts, addresses), name, c);
  c.addresses = AddressList(r.texts, std::move(addresses));
  c.ok = true;
  return c;
}

// The format of a file told by its first bytes, as libosmium names it:
// bzip2- or gzip-compressed XML, PBF (a block header naming "OSMHeader"
// behind its length), or plain XML; empty when they tell nothing, and the
// file's name decides.
std::string FormatOf(const unsigned char* head, std::size_t size) {
  if (size >= 3 && head[0] == 'B' && head[1] == 'Z' && head[2] == 'h') return "osm.bz2";
  if (size >= 2 && head[0] == 0x1f && head[1] == 0x8b) return "osm.gz";
  if (size >= 15 && head[0] == 0 && head[1] == 0 && head[4] == 0x0a && head[5] == 9 &&
      std::memcmp(head + 6, "OSMHeader", 9) == 0) {
    return "pbf";
  }
  std::size_t i = 0;
  if (size >= 3 && head[0] == 0xef && head[1] == 0xbb && head[2] == 0xbf) i = 3;  // UTF-8 byte order mark
  while (i < size && std::isspace(head[i])) ++i;
  if (i < size && head[i] == '<') return "osm";
  return {};
}

// The XML reader takes a coordinate with a large exponent ("1e300") for a
// number it can hold and reads it wrapped to some other place (0 for
// 1e300) instead of refusing it. A run over the text before the reader
// refuses every lat or lon attribute whose value is no number or lies
// beyond what the reader can hold (beyond +-214.7483647 degrees; values
// between that and the edges of the world read right and stay skipped as
// nodes outside it). Throws std::runtime_error naming the value.
class CoordinateCheck {
 public:
  void Feed(std::string_view chunk) {
    text_ += chunk;
    std::size_t keep = text_.size() > 5 ? text_.size() - 5 : 0;  // a name cut by the chunk's end
    for (const std::string_view key : {std::string_view("lat="), std::string_view("lon=")}) {
      for (std::size_t at = text_.find(key); at != std::string::npos; at = text_.find(key, at + 1)) {
        if (at == 0 || std::string_view(" \t\r\n").find(text_[at - 1]) == std::string_view::npos) continue;
        const std::size_t open = at + key.size();
        if (open >= text_.size()) {
          keep = std::min(keep, at - 1);
          continue;
        }
        const char quote = text_[open];
        if (quote != '"' && quote != '\'') continue;
        const std::size_t close = text_.find(quote, open + 1);
        if (close == std::string::npos) {
          keep = std::min(keep, at - 1);
          continue;
        }
        Check(std::string_view(text_).substr(at, close + 1 - at), text_.substr(open + 1, close - open - 1));
      }
    }
    text_.erase(0, keep);
  }

 private:
  static void Check(std::string_view attribute, const std::string& value) {
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(v) || std::fabs(v) > 214.7483647) {
      throw std::runtime_error("coordinate out of range or no number: " + std::string(attribute));
    }
  }
  std::string text_;
};

// Runs the check over an XML extract, plain or compressed.
void CheckXmlCoordinates(const osmium::io::File& file) {
  if (file.format() != osmium::io::file_format::xml) return;
  const osmium::io::CompressionFactory& factory = osmium::io::CompressionFactory::instance();
  std::unique_ptr<osmium::io::Decompressor> input;
  if (file.buffer() != nullptr) {
    input = factory.create_decompressor(file.compression(), file.buffer(), file.buffer_size());
  } else {
    const int fd = ::open(file.filename().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + file.filename() + ": " + std::strerror(errno));
    input = factory.create_decompressor(file.compression(), fd);
  }
  CoordinateCheck check;
  for (std::string chunk = input->read(); !chunk.empty(); chunk = input->read()) check.Feed(chunk);
  input->close();
}

// A compressed extract decompressed once, by a thread of its own, while the
// two passes read it: decompressing it for each pass took most of a
// conversion's processor time on a bzip2-compressed extract, and
// decompressing it whole before the passes began held them back by all the
// time it took. The relation pass reads the text as it comes, through a
// pipe. The node-and-way pass stops at its first way until the relation
// pass has read the whole extract, so it reads through a second pipe fed
// from a plain copy in the system's temp folder, which keeps what that pass
// has not read yet: the decompression never waits for it. The coordinate
// check runs over the text on the way; what it or the decompressor refuses
// is thrown by Finish. The copy loses its name as soon as it is open, so
// nothing is left behind however the conversion ends.
class DecompressedFeed {
 public:
  // Opens the extract (compressed, by name) and starts decompressing.
  // Throws std::runtime_error when a file, a pipe or a thread cannot be had.
  explicit DecompressedFeed(const osmium::io::File& file) : format_(file.format()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "osm2rmf-XXXXXX").string();
    copy_.Reset(::mkstemp(pattern.data()));
    if (!copy_) throw std::runtime_error("cannot make a file in " + pattern + ": " + std::strerror(errno));
    copyReader_.Reset(::open(pattern.c_str(), O_RDONLY | O_CLOEXEC));
    const int openError = errno;
    ::unlink(pattern.c_str());
    if (!copyReader_) throw std::runtime_error("cannot read " + pattern + ": " + std::strerror(openError));
    const int in = ::open(file.filename().c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("cannot open " + file.filename() + ": " + std::strerror(errno));
    // The decompressor owns the descriptor from here on.
    input_ = osmium::io::CompressionFactory::instance().create_decompressor(file.compression(), in);
    MakePipe(&relationEnd_, &relationWriter_, &relationName_);
    MakePipe(&objectEnd_, &objectWriter_, &objectName_);
    decompressing_ = std::thread([this] { Decompress(); });
    try {
      feeding_ = std::thread([this] { Feed(); });
    } catch (...) {
      Stop();
      throw std::runtime_error("no thread to read the extract with");
    }
  }

  DecompressedFeed(const DecompressedFeed&) = delete;
  DecompressedFeed& operator=(const DecompressedFeed&) = delete;
  ~DecompressedFeed() { Stop(); }

  // The inputs of the two passes; each once.
  PassInput Relations() { return Input(relationName_, relationEnd_); }
  PassInput Objects() { return Input(objectName_, objectEnd_); }

  // Waits for both threads; rethrows what stopped the decompression.
  void Finish() {
    Join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  static constexpr int kPipeBytes = 1 << 20;
  static constexpr std::size_t kFeedBytes = std::size_t{1} << 18;

  // A pipe: its read end held in *end under the name a reader opens it by,
  // its write end in *writer.
  static void MakePipe(platform::UniqueFd* end, platform::UniqueFd* writer, std::string* name) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("no pipe: ") + std::strerror(errno));
    end->Reset(fds[0]);
    writer->Reset(fds[1]);
    *name = "/proc/self/fd/" + std::to_string(fds[0]);
    // A larger pipe wakes its reader less often; the default stays where
    // the system refuses.
    (void)::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes);
  }

  PassInput Input(const std::string& name, platform::UniqueFd& end) const {
    osmium::io::File file{name, "osm"};
    file.set_format(format_);
    file.set_compression(osmium::io::file_compression::none);
    return PassInput{file, std::move(end)};
  }

  void Join() {
    if (decompressing_.joinable()) decompressing_.join();
    if (feeding_.joinable()) feeding_.join();
  }

  // Ends both threads: the read ends not handed to a pass are closed first,
  // so that neither waits on a pipe nobody reads.
  void Stop() {
    stop_ = true;
    relationEnd_.Reset();
    objectEnd_.Reset();
    Join();
  }

  // A pass that has stopped reading has closed its pipe: writing to it then
  // fails with EPIPE instead of ending the process, and the signal the
  // failure raises for this thread is taken back.
  static sigset_t PipeSignal() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    return pipe;
  }
  static void HoldPipeSignals() {
    const sigset_t pipe = PipeSignal();
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  }

  // Writes all of `bytes` to a pipe: false once its reader has gone.
  static bool ToPipe(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const sigset_t pipe = PipeSignal();
        const timespec now{0, 0};
        (void)sigtimedwait(&pipe, nullptr, &now);
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  void ToCopy(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(copy_.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        throw std::runtime_error(std::string("cannot write the plain copy: ") + std::strerror(n < 0 ? errno : ENOSPC));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void Decompress() {
    HoldPipeSignals();
    try {
      const bool xml = format_ == osmium::io::file_format::xml;
      CoordinateCheck check;
      bool relationsRead = true;
      for (std::string chunk = input_->read(); !chunk.empty() && !stop_; chunk = input_->read()) {
        if (xml) check.Feed(chunk);
        ToCopy(chunk);
        {
          const std::lock_guard<std::mutex> lock(mutex_);
          written_ += chunk.size();
        }
        grown_.notify_one();
        if (relationsRead) relationsRead = ToPipe(relationWriter_.get(), chunk);
      }
      input_->close();
    } catch (...) {
      error_ = std::current_exception();
    }
    relationWriter_.Reset();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    grown_.notify_one();
  }

  // Hands the copy on to the node-and-way pass as it grows.
  void Feed() {
    HoldPipeSignals();
    std::vector<char> buffer(kFeedBytes);
    std::size_t fed = 0;
    for (;;) {
      std::size_t ready = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        grown_.wait(lock, [&] { return written_ > fed || done_; });
        ready = written_ - fed;
      }
      if (ready == 0 || stop_) break;  // all of it fed, or nobody reads
      const ssize_t n =
          ::pread(copyReader_.get(), buffer.data(), std::min(ready, buffer.size()), static_cast<off_t>(fed));
      if (n < 0 && errno == EINTR) continue;
      // A copy that cannot be read back ends the pass's text short, which
      // the pass refuses.
      if (n <= 0) break;
      if (!ToPipe(objectWriter_.get(), std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
      fed += static_cast<std::size_t>(n);
    }
    objectWriter_.Reset();
  }

  const osmium::io::file_format format_;
  std::unique_ptr<osmium::io::Decompressor> input_;
  platform::UniqueFd copy_;        // the plain copy, written by the decompression
  platform::UniqueFd copyReader_;  // and read back by the feed
  platform::UniqueFd relationEnd_;
  platform::UniqueFd relationWriter_;  // closed by the decompression when it ends
  platform::UniqueFd objectEnd_;
  platform::UniqueFd objectWriter_;  // closed by the feed when it ends
  std::string relationName_;
  std::string objectName_;
  std::mutex mutex_;
  std::condition_variable grown_;
  std::size_t written_ = 0;  // bytes in the copy, under mutex_
  bool done_ = false;        // the decompression has ended, under mutex_
  std::atomic<bool> stop_{false};
  std::exception_ptr error_;  // the decompression's, read once it is joined
  std::thread decompressing_;
  std::thread feeding_;
};

Conversion Convert(const osmium::io::File& file, const std::string& what, std::string_view name) {
  Reader reader;
  try {
    if (file.buffer() == nullptr && file.compression() != osmium::io::file_compression::none) {
      DecompressedFeed feed{file};
      try {
        ReadExtract(feed.Relations(), feed.Objects(), reader);
      } catch (...) {
        // What the decompression refused comes first: the passes read it
        // cut short.
        feed.Finish();
        throw;
      }
      feed.Finish();
    } else {
      CheckXmlCoordinates(file);
      ReadExtract(PassInput{file, {}}, PassInput{file, {}}, reader);
    }
    ReleaseFreeMemory();
  } catch (const std::bad_alloc&) {
    throw;  // not the input's fault: the caller says so
  } catch (const std::exception& e) {
    Conversion failed;
    failed.error = "cannot read " + what + ": " + e.what();
    return failed;
  }
  return Finish(reader, name);
}

}  // namespace

std::int32_t LongitudeToUnits(double degrees) { return ToUnits(degrees, kMaxX); }
std::int32_t LatitudeToUnits(double degrees) { return ToUnits(degrees, kMaxY); }

std::vector<std::int32_t> HouseNumbers(std::string_view text) {
  std::vector<std::int32_t> numbers;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of("-;,", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    std::size_t digits = 0;
    while (digits < part.size() && std::isdigit(static_cast<unsigned char>(part[digits]))) ++digits;
    // Nine digits always fit the 32-bit numbers the map engine reads.
    if (digits > 0 && digits <= 9) {
      const auto n = static_cast<std::int32_t>(std::strtol(std::string(part.substr(0, digits)).c_str(), nullptr, 10));
      if (n > 0) numbers.push_back(n);
    }
    at = end + 1;
  }
  return numbers;
}

std::string CountryCode3(std::string_view code) {
  // The countries OpenStreetMap extracts are most often cut from; others
  // keep their code as tagged.
  static constexpr std::pair<const char*, const char*> kCodes[] = {
      {"AT", "AUT"}, {"AU", "AUS"}, {"BE", "BEL"}, {"BR", "BRA"}, {"CA", "CAN"}, {"CH", "CHE"}, {"CN", "CHN"},
      {"CZ", "CZE"}, {"DE", "DEU"}, {"DK", "DNK"}, {"ES", "ESP"}, {"FI", "FIN"}, {"FR", "FRA"}, {"GB", "GBR"},
      {"GR", "GRC"}, {"HR", "HRV"}, {"HU", "HUN"}, {"IE", "IRL"}, {"IN", "IND"}, {"IT", "ITA"}, {"JP", "JPN"},
      {"LI", "LIE"}, {"LU", "LUX"}, {"MX", "MEX"}, {"NL", "NLD"}, {"NO", "NOR"}, {"NZ", "NZL"}, {"PL", "POL"},
      {"PT", "PRT"}, {"RO", "ROU"}, {"RU", "RUS"}, {"SE", "SWE"}, {"SI", "SVN"}, {"SK", "SVK"}, {"TR", "TUR"},
      {"UA", "UKR"}, {"UK", "GBR"}, {"US", "USA"}, {"ZA", "ZAF"},
  };
  if (code.size() == 2) {
    const char upper[3] = {static_cast<char>(std::toupper(static_cast<unsigned char>(code[0]))),
                           static_cast<char>(std::toupper(static_cast<unsigned char>(code[1]))), 0};
    for (const auto& [two, three] : kCodes) {
      if (std::strcmp(upper, two) == 0) return three;
    }
  }
  return std::string(code);
}

std::string PoiFileId(std::string_view name) {
  std::string id(name);
  id += "_poi_01";
  for (char& ch : id) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return id;
}

Address AddressList::operator[](std::size_t i) const {
  const AddressItem& item = items_.at(i);
  const StringTable& t = texts_->strings;
  const AddrTags tags = texts_->Tags(item);
  return Address{std::string(t.Text(tags.street)), std::string(t.Text(tags.houseNumber)), item.point, item.fromWay,
                 std::string(t.Text(tags.city)), std::string(t.Text(tags.postcode))};
}

std::uint32_t ConversionTexts::Place(const AddrTags& tags) {
  const PlaceKey key{tags.city, tags.postcode, tags.country, tags.state, tags.suburb};
  const auto [it, added] = placeIds_.try_emplace(key, static_cast<std::uint32_t>(places_.size()));
  if (added) places_.push_back(key);
  return it->second;
}

AddrTags ConversionTexts::Tags(const AddressItem& item) const {
  const PlaceKey& p = places_[item.place];
  return AddrTags{item.street, item.houseNumber, p[0], p[1], p[2], p[3], p[4]};
}

dorvanta::PoiRecord PoiRecordList::operator[](std::size_t i) const {
  const PoiItem& item = items_.at(i);
  const StringTable& t = texts_->strings;
  dorvanta::PoiRecord record;
  record.key = static_cast<std::uint32_t>(i + 1);
  record.name = t.Text(item.name);
  record.category = item.category;
  record.subcategory = item.subcategory;
  record.latitude = item.point.y / kUnitsPerDegree;
  record.longitude = item.point.x / kUnitsPerDegree;
  record.houseNumber = t.Text(item.houseNumber);
  record.street = t.Text(item.street);
  record.city = t.Text(item.city);
  record.postalCode = t.Text(item.postcode);
  record.country = t.Text(item.country);
  record.phone = t.Text(item.phone);
  record.web = t.Text(item.web);
  record.email = t.Text(item.email);
  return record;
}

std::vector<dorvanta::PoiRecord> PoiRecordList::All() const {
  std::vector<dorvanta::PoiRecord> records;
  records.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) records.push_back((*this)[i]);
  return records;
}

bool PoiRecordList::operator==(const std::vector<dorvanta::PoiRecord>& records) const {
  if (records.size() != items_.size()) return false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!((*this)[i] == records[i])) return false;
  }
  return true;
}

Conversion ConvertOsmText(std::string_view xml, std::string_view name) {
  return Convert(osmium::io::File{xml.data(), xml.size(), "osm"}, "the XML", name);
}

Conversion ConvertOsmFile(const std::string& path, std::string_view name) {
  Conversion failed;
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) {
    failed.error = "cannot open " + path + ": " + std::strerror(errno);
    return failed;
  }
  unsigned char head[16] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file.get());
  file.reset();
  try {
    const std::string format = FormatOf(head, got);
    return Convert(format.empty() ? osmium::io::File{path} : osmium::io::File{path, format}, path, name);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    failed.error = path + ": " + e.what();
    return failed;
  }
}

namespace {

// Why a conversion gave no street: the map engine refuses a street map
// without any, so none is written.
std::string NoStreets(const ConvertStats& s) {
  std::string why = "no streets: ";
  if (s.highwayWays == 0) {
    why += "none of the " + std::to_string(s.ways) + " ways has a travelled highway class (" +
           std::to_string(s.nodes) + " nodes with a position)";
  } else {
    why += "none of the " + std::to_string(s.highwayWays) +
           " highway ways has two nodes with a position in the extract (" + std::to_string(s.nodes) +
           " nodes with a position)";
  }
  if (s.pois > 0) why += "; its " + std::to_string(s.pois) + " points of interest are not written without a street map";
  return why;
}

// Writes the records into the new, empty database file at `path`.
bool WritePoiDatabase(const std::vector<dorvanta::PoiRecord>& records, const std::string& path, std::string* error) {
  std::unique_ptr<dorvanta::PoiStore> store;
  dorvanta::DorvantaResult result = dorvanta::PoiStore::Open(path, dorvanta::PoiStore::Access::kReadWrite, store);
  if (result == dorvanta::DorvantaResult::kOk) result = store->PutAll(records);
  if (result != dorvanta::DorvantaResult::kOk) {
    *error = "cannot write " + path + ": " + dorvanta::DorvantaResultName(result);
    return false;
  }
  return true;
}

// Writes the street records into the new, empty address database at `path`.
bool WriteAddressDatabase(const std::vector<dorvanta::AddressStreet>& streets, dorvanta::AddressKind kind,
                          const std::string& path, std::string* error) {
  std::unique_ptr<dorvanta::AddressStore> store;
  dorvanta::DorvantaResult result =
      dorvanta::AddressStore::Open(path, kind, dorvanta::AddressStore::Access::kReadWrite, store);
  if (result == dorvanta::DorvantaResult::kOk) result = store->PutAll(streets);
  if (result != dorvanta::DorvantaResult::kOk) {
    *error = "cannot write " + path + ": " + dorvanta::DorvantaResultName(result);
    return false;
  }
  return true;
}

// The files of one run, written beside their targets under temporary names
// and renamed into place only when every one of them is whole: a run that
// fails leaves the maps of the last good run as they were. Whatever
// temporary is still there when the object goes is removed.
class StagedFiles {
 public:
  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles() {
    for (const Staged& s : files_) {
      if (!s.temporary.empty()) ::unlink(s.temporary.c_str());
    }
  }

  // Makes a new empty file beside `target`, created exclusively (never an
  // existing file or a link), and returns its name; empty, with `error`
  // set, when it cannot.
  std::string Make(const std::string& target, std::string* error) {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = target + ".new-";
      for (int i = 0; i < 8; ++i) name += kDigits[random() % 36];
      // Made with the usual permissions (the umask applies), as the file
      // it replaces was.
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0) break;
      ::close(fd);
      files_.push_back(Staged{target, name});
      return name;
    }
    *error = "cannot make a file beside " + target + ": " + std::strerror(errno);
    return {};
  }

  // Fills the temporary with `bytes` and flushes it to the disk.
  static bool Fill(const std::string& temporary, const std::vector<std::uint8_t>& bytes, std::string* error) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      *error = "cannot write " + temporary + ": " + std::strerror(errno);
      return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        *error = "cannot write " + temporary + ": " + std::strerror(n < 0 ? errno : ENOSPC);
        ::close(fd);
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    const int syncError = errno;
    if (::close(fd) != 0 || !synced) {
      *error = "cannot write " + temporary + ": " + std::strerror(synced ? errno : syncError);
      return false;
    }
    return true;
  }

  // Renames every temporary onto its target. Each target is checked first:
  // one that is there but no regular file (a folder, a pipe) is refused
  // before anything is replaced.
  bool Commit(std::string* error) {
    for (const Staged& s : files_) {
      struct stat st {};
      if (::lstat(s.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *error = "cannot replace " + s.target + ": it is not a regular file";
        return false;
      }
    }
    for (Staged& s : files_) {
      // SQLite plays a journal left beside a database back into it when it
      // is opened: an old run's must not meet the new file.
      if (s.target.ends_with(".pdb") || s.target.ends_with(".cdb") || s.target.ends_with(".zdb")) {
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
          const std::string stale = s.target + suffix;
          if (::unlink(stale.c_str()) != 0 && errno != ENOENT) {
            *error = "cannot remove " + stale + ": " + std::strerror(errno);
            return false;
          }
        }
      }
      if (::rename(s.temporary.c_str(), s.target.c_str()) != 0) {
        *error = "cannot rename " + s.temporary + " to " + s.target + ": " + std::strerror(errno);
        return false;
      }
      s.temporary.clear();
    }
    return true;
  }

 private:
  struct Staged {
    std::string target;
    std::string temporary;
  };
  std::vector<Staged> files_;
};

}  // namespace

std::string MapNameError(std::string_view name) {
  if (name.empty()) return "the map name is empty";
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    return "the map name \"" + std::string(name) + "\" is no plain file name (no folders, no \"..\")";
  }
  return {};
}

namespace {

// WriteMaps; with `owned` (the conversion itself) it lets each part of the
// conversion go once it is written.
WriteReport WriteMapsOf(const Conversion& conversion, Conversion* owned, const std::string& outDir,
                        std::string_view name) {
  WriteReport report;
  if (!conversion.ok) {
    report.error = "nothing to write: " + conversion.error;
    return report;
  }
  report.error = MapNameError(name);
  if (!report.error.empty()) return report;
  if (conversion.streets.features.empty()) {
    report.error = NoStreets(conversion.stats);
    return report;
  }
  // The street map is built, written and let go before the points of
  // interest are built, so that only one map is held at a time. Files are
  // written under temporary names and renamed only when all are whole, so a
  // map the builder refuses still leaves no half of the pair behind.
  rmfbuild::FeatureFile streets = rmfbuild::BuildFeatureFile(conversion.streets);
  if (!streets) {
    report.error = "streets: " + streets.error;
    return report;
  }
  // The address databases name the streets by their ids in the map as
  // written.
  AddressRecords addresses = MakeAddressRecords(conversion.streets, streets.firstParts, streets.bytes, name);
  if (!addresses.ok) {
    report.error = addresses.error;
    return report;
  }
  std::vector<rmfbuild::FeatureFile::PartPlace>().swap(streets.firstParts);
  const std::string dir = outDir.empty() ? std::string(".") : outDir;
  std::error_code made;
  std::filesystem::create_directories(dir, made);
  if (made) {
    report.error = "cannot make the folder " + dir + ": " + made.message();
    return report;
  }
  const std::string base = dir + "/" + std::string(name);
  const bool withPois = !conversion.pois.features.empty();
  const std::string streetFile = base + ".rmf";
  const std::string poiFile = withPois ? base + "_POI_01.rmf" : std::string();
  // The map engine loads a point-of-interest file only beside its
  // database, which holds the points' names, addresses, phones, web
  // addresses and e-mail addresses.
  const std::string poiCompanion = withPois ? base + "_POI_01.pdb" : std::string();
  const std::string cityFile = base + ".cdb";
  const std::string postalFile = base + ".zdb";
  StagedFiles staged;
  std::string streetTemporary, poiTemporary, databaseTemporary;
  for (const auto& [target, temporary] : {std::pair{&streetFile, &streetTemporary}, std::pair{&poiFile, &poiTemporary},
                                          std::pair{&poiCompanion, &databaseTemporary}}) {
    if (target->empty()) continue;
    *temporary = staged.Make(*target, &report.error);
    if (temporary->empty()) return report;
  }
  const std::string cityTemporary = staged.Make(cityFile, &report.error);
  if (cityTemporary.empty()) return report;
  const std::string postalTemporary = staged.Make(postalFile, &report.error);
  if (postalTemporary.empty()) return report;

  if (!StagedFiles::Fill(streetTemporary, streets.bytes, &report.error)) return report;
  streets = rmfbuild::FeatureFile();
  if (owned != nullptr) owned->streets = rmfbuild::FeatureMap();
  ReleaseFreeMemory();
  if (!WriteAddressDatabase(addresses.cities, dorvanta::AddressKind::kCity, cityTemporary, &report.error) ||
      !WriteAddressDatabase(addresses.postals, dorvanta::AddressKind::kPostal, postalTemporary, &report.error)) {
    return report;
  }
  const std::size_t cityStreets = addresses.cities.size();
  const std::size_t postalStreets = addresses.postals.size();
  addresses = AddressRecords();

  if (withPois) {
    rmfbuild::FeatureFile pois = rmfbuild::BuildFeatureFile(conversion.pois);
    if (!pois) {
      report.error = "points of interest: " + pois.error;
      return report;
    }
    if (!StagedFiles::Fill(poiTemporary, pois.bytes, &report.error)) return report;
    pois = rmfbuild::FeatureFile();
    if (owned != nullptr) owned->pois = rmfbuild::FeatureMap();
    ReleaseFreeMemory();
    if (!WritePoiDatabase(conversion.poiRecords.All(), databaseTemporary, &report.error)) return report;
  }
  if (!staged.Commit(&report.error)) return report;
  report.streetFile = streetFile;
  report.cityDatabase = cityFile;
  report.postalDatabase = postalFile;
  report.cityStreets = cityStreets;
  report.postalStreets = postalStreets;
  report.poiFile = poiFile;
  report.poiCompanion = poiCompanion;
  report.ok = true;
  return report;
}

}  // namespace

WriteReport WriteMaps(const Conversion& conversion, const std::string& outDir, std::string_view name) {
  return WriteMapsOf(conversion, nullptr, outDir, name);
}

WriteReport WriteMaps(Conversion&& conversion, const std::string& outDir, std::string_view name) {
  return WriteMapsOf(conversion, &conversion, outDir, name);
}

}  // namespace osm2rmf
