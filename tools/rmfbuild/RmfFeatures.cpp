// Builds a MapDescription from map features: checks and cuts every feature
// (RmfFeatureCut), splits long runs and rings into parts of a bounded number
// of points, and packs the parts of each tile into structured records in
// feature order, starting a new record when the next part would take the
// record beyond its size limit or beyond what its point and text words can
// address. Level masks and the class summary are written from the features'
// own classes (attribute codes name no feature classes), so a query is sent
// exactly to the tile levels and sources that hold features.
#include "tools/rmfbuild/RmfFeatures.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "tools/rmfbuild/RmfFeatureCut.h"

namespace rmfbuild {
namespace {

constexpr std::size_t kPointTableStart = 60;
constexpr std::size_t kMaxRecordBytes = 0xffff;
constexpr std::size_t kMaxPoints = 0x8000;      // point indexes share the vertex word with the attribute bit
constexpr std::size_t kMaxTextOffset = 0x8000;  // attribute words hold 15 bits of text offset
// The router names a vertex by a 13-bit position and a part by 14 bits;
// parts beyond those are refused where they are read, so none is written.
constexpr std::size_t kMaxPartWords = 1 << 13;
constexpr std::size_t kMaxPartsPerRecord = 1 << 14;

std::size_t AlignUp(std::size_t v, std::size_t to) { return (v + to - 1) / to * to; }

std::size_t TripleBytes(const TextTriple& t) { return t.code.size() + t.name.size() + t.detail.size() + 3; }

bool TextFits(const std::string& text, std::size_t width, const char* what, std::string* error) {
  if (text.find('\0') != std::string::npos) {
    *error = std::string(what) + " text holds a NUL byte";
    return false;
  }
  if (text.size() > width) {
    *error = std::string(what) + " text \"" + text + "\" is longer than " + std::to_string(width) + " characters";
    return false;
  }
  return true;
}

bool TripleFits(const TextTriple& t, std::string* error) {
  return TextFits(t.code, kMaxCodeChars, "code", error) && TextFits(t.name, kMaxNameChars, "name", error) &&
         TextFits(t.detail, kMaxDetailChars, "detail", error);
}

int CategoryIndex(FeatureCategory c) {
  switch (c) {
    case FeatureCategory::kPoint: return kPoints;
    case FeatureCategory::kLine: return kLines;
    case FeatureCategory::kArea: return kAreas;
    case FeatureCategory::kBoundary: return kBoundaries;
  }
  return kPoints;
}

// A point of a part and the feature's vertex index behind it (-1 for a
// point made by cutting).
struct PartPoint {
  TiPoint at;
  std::int32_t vertex = -1;
};

// One part waiting for its record. Every part of a map waits at once (a
// tile's parts are packed only when all features are cut), so it is kept
// small: one array of points with their vertices.
struct PendingPart {
  std::uint32_t feature = 0;
  std::uint32_t piece = 0;
  std::uint32_t chunk = 0;
  std::int32_t tileLevel = 0;
  double from = 0;
  double to = 0;
  bool whole = false;
  bool closed = false;  // a whole ring: the last point word repeats the first
  char mark = 0;
  std::vector<PartPoint> points;  // without the closing point of a closed ring
};

// Where (x, y) of a 2^16 by 2^16 grid lies along a Hilbert curve through it:
// points near one another along the curve lie near one another in the grid.
std::uint64_t HilbertIndex(std::uint32_t x, std::uint32_t y) {
  constexpr std::uint32_t n = 1u << 16;
  std::uint64_t d = 0;
  for (std::uint32_t s = n / 2; s > 0; s /= 2) {
    const std::uint32_t rx = (x & s) != 0 ? 1 : 0;
    const std::uint32_t ry = (y & s) != 0 ? 1 : 0;
    d += std::uint64_t{s} * s * ((3 * rx) ^ ry);
    if (ry == 0) {
      if (rx == 1) {
        x = n - 1 - x;
        y = n - 1 - y;
      }
      std::swap(x, y);
    }
  }
  return d;
}

// Orders a tile's parts group by group (Feature::partGroup), each group
// along a Hilbert curve over the tile's parts' common box, each part at the
// middle of its own box; equal places keep feature order.
void OrderPartsByPlace(std::vector<PendingPart>& parts, const std::vector<Feature>& features) {
  if (parts.size() < 2) return;
  const auto middle = [](const PendingPart& part) {
    std::int64_t x1 = part.points.front().at.x, x2 = x1, y1 = part.points.front().at.y, y2 = y1;
    for (const PartPoint& p : part.points) {
      x1 = std::min<std::int64_t>(x1, p.at.x);
      x2 = std::max<std::int64_t>(x2, p.at.x);
      y1 = std::min<std::int64_t>(y1, p.at.y);
      y2 = std::max<std::int64_t>(y2, p.at.y);
    }
    return std::pair<std::int64_t, std::int64_t>{(x1 + x2) / 2, (y1 + y2) / 2};
  };
  std::vector<std::pair<std::int64_t, std::int64_t>> middles;
  middles.reserve(parts.size());
  for (const PendingPart& part : parts) middles.push_back(part.points.empty() ? std::pair<std::int64_t, std::int64_t>{} : middle(part));
  std::int64_t x1 = middles.front().first, x2 = x1, y1 = middles.front().second, y2 = y1;
  for (const auto& [x, y] : middles) {
    x1 = std::min(x1, x);
    x2 = std::max(x2, x);
    y1 = std::min(y1, y);
    y2 = std::max(y2, y);
  }
  const auto scaled = [](std::int64_t v, std::int64_t low, std::int64_t high) {
    return high > low ? static_cast<std::uint32_t>((v - low) * 65535 / (high - low)) : 0u;
  };
  std::vector<std::pair<std::uint64_t, std::size_t>> keys;
  keys.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The curve's index takes 32 bits; the group goes above them.
    const std::uint64_t group = std::uint64_t{features[parts[i].feature].partGroup} << 32;
    keys.emplace_back(group | HilbertIndex(scaled(middles[i].first, x1, x2), scaled(middles[i].second, y1, y2)), i);
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PendingPart> ordered;
  ordered.reserve(parts.size());
  for (const auto& [key, i] : keys) ordered.push_back(std::move(parts[i]));
  parts = std::move(ordered);
}

// A record being filled, with what its size depends on.
class RecordFill {
 public:
  explicit RecordFill(const FeatureMap& map) : map_(map) {}

  bool Empty() const { return record_.parts.empty(); }

  // What the record would be with `part`; false when a limit is passed
  // (`limit` bytes, or what the words and entries can address).
  bool Fits(const PendingPart& part, const Part& encoded, std::size_t limit) const {
    std::size_t points = points_.size();
    TiRect box = box_;
    bool any = !points_.empty();
    std::set<std::pair<std::int32_t, std::int32_t>> fresh;
    for (const PartPoint& pp : part.points) {
      const TiPoint& p = pp.at;
      const auto key = std::make_pair(p.x, p.y);
      if (map_.sharePoints && (index_.count(key) != 0 || !fresh.insert(key).second)) continue;
      ++points;
      if (!any) {
        box = TiRect{p.x, p.y, p.x, p.y};
        any = true;
      }
      box.x1 = std::min(box.x1, p.x);
      box.y1 = std::min(box.y1, p.y);
      box.x2 = std::max(box.x2, p.x);
      box.y2 = std::max(box.y2, p.y);
    }
    const bool narrowReach = std::int64_t{box.x2} - box.x1 <= 0xffff && std::int64_t{box.y2} - box.y1 <= 0xffff;
    if (map_.pointWidth == PointWidth::kNarrow && !narrowReach) return false;
    const bool wide = map_.pointWidth == PointWidth::kWide || !narrowReach;
    const std::size_t entrySize = map_.wideEntries ? 12 : 10;
    std::size_t texts = texts_ + TripleBytes(encoded.text);
    for (const VertexWord& w : encoded.words) {
      if (w.kind != VertexWord::Kind::kAttribute) continue;
      if (texts >= kMaxTextOffset) return false;
      texts += TripleBytes(w.triple());
    }
    const std::size_t bytes = AlignUp(kPointTableStart + points * (wide ? 8 : 4), 4) +
                              (record_.parts.size() + 1) * entrySize + 2 * (words_ + encoded.words.size()) + texts;
    return bytes <= limit && points <= kMaxPoints && record_.parts.size() + 1 <= kMaxPartsPerRecord;
  }

  // Adds the part (its point words are filled in here); returns its entry index.
  std::uint16_t Add(const PendingPart& part, Part encoded) {
    std::vector<std::uint16_t> indexes;
    for (const PartPoint& p : part.points) indexes.push_back(IndexOf(p.at));
    std::size_t k = 0;
    for (VertexWord& w : encoded.words) {
      if (w.kind != VertexWord::Kind::kPoint) continue;
      // Point words are in point order; a closed ring's last one repeats the first.
      w.value = k < indexes.size() ? indexes[k] : indexes[0];
      ++k;
    }
    texts_ += TripleBytes(encoded.text);
    for (const VertexWord& w : encoded.words) {
      if (w.kind == VertexWord::Kind::kAttribute) texts_ += TripleBytes(w.triple());
    }
    words_ += encoded.words.size();
    record_.parts.push_back(std::move(encoded));
    return static_cast<std::uint16_t>(record_.parts.size() - 1);
  }

  Record Take() {
    Record out = std::move(record_);
    const bool narrowReach =
        std::int64_t{box_.x2} - box_.x1 <= 0xffff && std::int64_t{box_.y2} - box_.y1 <= 0xffff;
    out.widePoints = map_.pointWidth == PointWidth::kWide || !narrowReach;
    out.points = std::move(points_);
    record_ = Record{};
    points_.clear();
    index_.clear();
    words_ = 0;
    texts_ = 0;
    box_ = TiRect{};
    return out;
  }

 private:
  std::uint16_t IndexOf(const TiPoint& p) {
    const auto key = std::make_pair(p.x, p.y);
    if (map_.sharePoints) {
      auto it = index_.find(key);
      if (it != index_.end()) return it->second;
    }
    if (points_.empty()) box_ = TiRect{p.x, p.y, p.x, p.y};
    box_.x1 = std::min(box_.x1, p.x);
    box_.y1 = std::min(box_.y1, p.y);
    box_.x2 = std::max(box_.x2, p.x);
    box_.y2 = std::max(box_.y2, p.y);
    points_.push_back(p);
    const auto index = static_cast<std::uint16_t>(points_.size() - 1);
    index_.emplace(key, index);
    return index;
  }

  const FeatureMap& map_;
  Record record_;
  std::vector<TiPoint> points_;
  std::map<std::pair<std::int32_t, std::int32_t>, std::uint16_t> index_;
  std::size_t words_ = 0;
  std::size_t texts_ = 0;
  TiRect box_{};
};

// A feature's vertex attributes by vertex: those that follow their vertex,
// and those that go before it.
struct VertexAttributeIndex {
  std::multimap<int, const TextTriple*> after;
  std::multimap<int, const TextTriple*> before;

  explicit VertexAttributeIndex(const Feature& f) {
    for (const VertexAttribute& a : f.vertexAttributes) {
      (a.before ? before : after).emplace(static_cast<int>(a.vertex), &a.triple);
    }
  }
};

// The part's entry: own triple, the feature's attribute words, then every
// point word followed by its vertex's attribute words and by those that go
// before the next point's vertex. Point words carry no index yet.
Part EncodePart(const Feature& f, const PendingPart& part, const VertexAttributeIndex& vertexAttributes) {
  Part out;
  out.text = TextTriple{f.featureClass.Code(part.mark), f.name, f.detail};
  out.words.reserve(f.attributes.size() + part.points.size() + 1 + f.vertexAttributes.size());
  for (const TextTriple& t : f.attributes) out.words.push_back(VertexWord::Attribute(t));
  auto add = [&out](const std::multimap<int, const TextTriple*>& attributes, int vertex) {
    if (vertex < 0) return;
    auto range = attributes.equal_range(vertex);
    for (auto it = range.first; it != range.second; ++it) out.words.push_back(VertexWord::Attribute(*it->second));
  };
  for (std::size_t i = 0; i < part.points.size(); ++i) {
    out.words.push_back(VertexWord::Point(0));
    add(vertexAttributes.after, part.points[i].vertex);
    // Points of a run follow the line, so the point before a source vertex
    // is the vertex before it or a cut point on the stretch between them.
    add(vertexAttributes.before, i + 1 < part.points.size() ? part.points[i + 1].vertex : -1);
  }
  if (part.closed) out.words.push_back(VertexWord::Point(0));
  return out;
}

// Splits a cut piece into parts of at most `limit` point words that share
// their end points.
void ChunkPiece(const detail::CutPiece& piece, std::size_t feature, std::size_t pieceIndex, std::size_t limit,
                std::vector<PendingPart>* out) {
  bool closed = piece.ring;
  // A ring too long for one part becomes a chain that starts and ends at its first point.
  const bool chain = piece.ring && piece.points.size() + 1 > limit;
  std::vector<PartPoint> points;
  points.reserve(piece.points.size() + (chain ? 1 : 0));
  for (std::size_t i = 0; i < piece.points.size(); ++i) {
    points.push_back(PartPoint{piece.points[i], i < piece.vertices.size() ? piece.vertices[i] : -1});
  }
  if (chain) {
    points.push_back(PartPoint{piece.points.front(), -1});
    closed = false;
  }
  if (closed || points.size() <= limit) {
    PendingPart p;
    p.feature = static_cast<std::uint32_t>(feature);
    p.piece = static_cast<std::uint32_t>(pieceIndex);
    p.whole = piece.whole;
    p.closed = closed;
    p.points = std::move(points);
    p.from = piece.from;
    p.to = piece.to;
    p.mark = piece.mark;
    p.tileLevel = piece.tileLevel;
    out->push_back(std::move(p));
    return;
  }
  std::size_t chunk = 0;
  for (std::size_t start = 0; start + 1 < points.size(); start += limit - 1, ++chunk) {
    const std::size_t end = std::min(points.size() - 1, start + limit - 1);
    PendingPart p;
    p.feature = static_cast<std::uint32_t>(feature);
    p.piece = static_cast<std::uint32_t>(pieceIndex);
    p.chunk = static_cast<std::uint32_t>(chunk);
    p.whole = piece.whole;
    p.points.assign(points.begin() + static_cast<std::ptrdiff_t>(start),
                    points.begin() + static_cast<std::ptrdiff_t>(end) + 1);
    // Rings have no place along a line; runs know each point's.
    p.from = start < piece.positions.size() ? piece.positions[start] : 0.0;
    p.to = end < piece.positions.size() ? piece.positions[end] : 0.0;
    p.mark = piece.mark;
    p.tileLevel = piece.tileLevel;
    out->push_back(std::move(p));
  }
}

FeatureBuild Refuse(std::string why) {
  FeatureBuild out;
  out.error = std::move(why);
  return out;
}

}  // namespace

// ---- describing features -------------------------------------------------------------

std::string FeatureClass::Code(char mark) const {
  std::string code;
  code += static_cast<char>('0' + level);
  code += static_cast<char>('0' + classDigit);
  code += static_cast<char>(category);
  if (mark != 0) code += mark;
  return code;
}

std::optional<FeatureClass> FeatureClass::FromCode(std::string_view code) {
  if (code.size() < 3) return std::nullopt;
  FeatureClass c;
  c.level = code[0] - '0';
  c.classDigit = code[1] - '0';
  if (c.level < 1 || c.level > 8 || c.classDigit < 1 || c.classDigit > 7) return std::nullopt;
  switch (code[2]) {
    case '0': c.category = FeatureCategory::kPoint; break;
    case '1': c.category = FeatureCategory::kLine; break;
    case '2': c.category = FeatureCategory::kArea; break;
    case 'B':
    case 'b': c.category = FeatureCategory::kBoundary; break;
    default: return std::nullopt;
  }
  return c;
}

Feature Feature::Point(FeatureClass c, std::string name, TiPoint at, std::string detail) {
  Feature f;
  f.featureClass = c;
  f.name = std::move(name);
  f.detail = std::move(detail);
  f.points.push_back(at);
  return f;
}

Feature Feature::Line(FeatureClass c, std::string name, std::vector<TiPoint> points, std::string detail) {
  Feature f;
  f.featureClass = c;
  f.name = std::move(name);
  f.detail = std::move(detail);
  f.points = std::move(points);
  return f;
}

Feature Feature::Area(FeatureClass c, std::string name, std::vector<TiPoint> outer,
                      std::vector<std::vector<TiPoint>> holes, std::string detail) {
  Feature f;
  f.featureClass = c;
  f.name = std::move(name);
  f.detail = std::move(detail);
  f.rings.push_back(FeatureRing{std::move(outer), 0});
  for (auto& h : holes) f.rings.push_back(FeatureRing{std::move(h), 0});
  return f;
}

Feature& Feature::Attribute(TextTriple triple) {
  attributes.push_back(std::move(triple));
  return *this;
}

Feature& Feature::VertexAttr(std::size_t vertex, TextTriple triple) {
  vertexAttributes.push_back(VertexAttribute{vertex, std::move(triple)});
  return *this;
}

Feature& Feature::VertexAttrBefore(std::size_t vertex, TextTriple triple) {
  vertexAttributes.push_back(VertexAttribute{vertex, std::move(triple), true});
  return *this;
}

bool Feature::SetOneWay(OneWay way) {
  const char wayMark = way == OneWay::kAlong ? '+' : way == OneWay::kAgainst ? '-' : 0;
  bool any = false;
  if (featureClass.category == FeatureCategory::kLine && featureClass.classDigit == 7) {
    mark = wayMark;
    any = true;
  }
  for (TextTriple& t : attributes) {
    if (t.code.size() < 3 || t.code[1] != '7' || t.code[2] != '1') continue;
    t.code.resize(3);
    if (wayMark != 0) t.code += wayMark;
    any = true;
  }
  return any;
}

TextTriple RouteClassAttribute(int level, std::string value, std::string name, OneWay way) {
  TextTriple t;
  t.code = std::string(1, static_cast<char>('0' + level)) + "71";
  if (way == OneWay::kAlong) t.code += '+';
  if (way == OneWay::kAgainst) t.code += '-';
  t.name = std::move(value);
  t.detail = std::move(name);
  return t;
}

std::string RoadValue(char roadType, char kind, char speedClass, bool toll) {
  std::string value{roadType, kind, speedClass};
  if (toll) value += " 1";
  return value;
}

// ---- building ------------------------------------------------------------------------------

const FeaturePiece* FeatureBuild::Find(std::uint32_t tileId, std::uint16_t sequence, std::uint16_t entry) const {
  for (const FeaturePiece& p : pieces) {
    if (p.tileId == tileId && p.sequence == sequence && p.entry == entry) return &p;
  }
  return nullptr;
}

std::vector<const FeaturePiece*> FeatureBuild::PiecesOf(std::size_t feature) const {
  std::vector<const FeaturePiece*> out;
  for (const FeaturePiece& p : pieces) {
    if (p.feature == feature) out.push_back(&p);
  }
  std::stable_sort(out.begin(), out.end(), [](const FeaturePiece* a, const FeaturePiece* b) {
    return a->piece != b->piece ? a->piece < b->piece : a->chunk < b->chunk;
  });
  return out;
}

namespace {

// Cuts every feature, then packs the parts tile by tile in ascending tile
// id order: `begin` gets the tile ids before the first tile, `take` each
// finished tile and `placed` each part (with its points and vertices when
// `withPoints`); either may refuse with a reason.
// Fills the level masks and class summary of the features. Returns the
// refusal, empty when done.
template <typename Begin, typename Take, typename Placed>
std::string PackFeatures(const FeatureMap& map, Begin&& begin, Take&& take, Placed&& placed, bool withPoints,
                         std::array<std::uint16_t, 8>& masks, ClassSummary& classes) {
  if (std::string why = detail::CheckTileLevels(map.tileLevels); !why.empty()) return why;
  if (map.partVertices < 3 || map.partVertices > kMaxPartWords) {
    return "part-vertices must lie in 3.." + std::to_string(kMaxPartWords);
  }

  // Cut every feature; gather its parts by tile.
  std::map<std::uint32_t, std::vector<PendingPart>> byTile;
  for (std::size_t i = 0; i < map.features.size(); ++i) {
    const Feature& f = map.features[i];
    const std::string where = "feature " + std::to_string(i) + " (\"" + f.name + "\"): ";
    std::string why = detail::CheckFeature(f);
    if (!why.empty()) return where + why;
    if (!TripleFits(TextTriple{f.featureClass.Code('+'), f.name, f.detail}, &why)) return where + why;
    for (const TextTriple& t : f.attributes) {
      if (!TripleFits(t, &why)) return where + why;
    }
    for (const VertexAttribute& a : f.vertexAttributes) {
      if (!TripleFits(a.triple, &why)) return where + why;
    }
    detail::CutResult cut = detail::CutFeature(f, map.tileLevels[static_cast<std::size_t>(f.featureClass.level - 1)]);
    if (!cut.ok) return where + cut.error;
    for (std::size_t p = 0; p < cut.pieces.size(); ++p) {
      std::vector<PendingPart> parts;
      ChunkPiece(cut.pieces[p], i, p, map.partVertices, &parts);
      auto& list = byTile[cut.pieces[p].tileId];
      for (PendingPart& part : parts) list.push_back(std::move(part));
    }
  }

  std::vector<std::uint32_t> ids;
  ids.reserve(byTile.size());
  for (const auto& [tileId, parts] : byTile) ids.push_back(tileId);
  if (std::string why = begin(std::move(ids)); !why.empty()) return why;

  for (auto& [tileId, parts] : byTile) {
    if (map.nearPartsTogether) OrderPartsByPlace(parts, map.features);
    Tile tile = Tile::WithId(tileId);
    RecordFill fill(map);
    auto flush = [&]() { tile.records.push_back(fill.Take()); };
    for (PendingPart& part : parts) {
      const Feature& f = map.features[part.feature];
      Part encoded = EncodePart(f, part, VertexAttributeIndex(f));
      if (encoded.words.size() > kMaxPartWords) {
        return "feature " + std::to_string(part.feature) + ": a part of " + std::to_string(encoded.words.size()) +
               " vertex words exceeds " + std::to_string(kMaxPartWords) + "; lower part-vertices or its attributes";
      }
      if (!fill.Empty() && !fill.Fits(part, encoded, map.recordBytes)) flush();
      if (fill.Empty() && !fill.Fits(part, encoded, kMaxRecordBytes)) {
        return "feature " + std::to_string(part.feature) + ": a part does not fit a record (" +
               (map.pointWidth == PointWidth::kNarrow ? "4-byte points out of reach, " : "") +
               "65535 bytes, 32768 points or 32 KB of texts before its last attribute)";
      }
      FeaturePiece piece;
      piece.feature = part.feature;
      piece.piece = part.piece;
      piece.chunk = part.chunk;
      piece.whole = part.whole;
      piece.closed = part.closed;
      piece.tileId = tileId;
      piece.tileLevel = part.tileLevel;
      piece.sequence = static_cast<std::uint16_t>(tile.records.size());
      piece.from = part.from;
      piece.to = part.to;
      piece.mark = part.mark;
      piece.entry = fill.Add(part, std::move(encoded));
      if (withPoints) {
        piece.points.reserve(part.points.size() + (part.closed ? 1 : 0));
        piece.vertices.reserve(part.points.size());
        for (const PartPoint& p : part.points) {
          piece.points.push_back(p.at);
          piece.vertices.push_back(p.vertex);
        }
        if (part.closed) piece.points.push_back(piece.points.front());
      }
      std::vector<PartPoint>().swap(part.points);
      placed(std::move(piece));

      const FeatureClass& c = f.featureClass;
      masks[static_cast<std::size_t>(c.level - 1)] |= static_cast<std::uint16_t>(1u << part.tileLevel);
      const int category = CategoryIndex(c.category);
      classes.presence[static_cast<std::size_t>(category)] = 1;
      classes.levels[static_cast<std::size_t>(category)][static_cast<std::size_t>(c.classDigit - 1)] |=
          static_cast<std::uint8_t>(1u << (c.level - 1));
    }
    if (!fill.Empty()) flush();
    std::vector<PendingPart>().swap(parts);  // the tile's parts are in its records and pieces now
    if (tile.records.size() > 0x10000) return "tile holds more records than sequence numbers can count";
    if (std::string why = take(std::move(tile)); !why.empty()) return why;
  }
  return {};
}

// The description's fields that come from the map itself.
MapDescription HeaderOf(const FeatureMap& map) {
  MapDescription desc;
  desc.version = map.version;
  desc.compressed = map.compressed;
  desc.wideEntries = map.wideEntries;
  desc.annotations = map.annotations;
  return desc;
}

}  // namespace

FeatureBuild BuildFeatureMap(const FeatureMap& map) {
  FeatureBuild out;
  MapDescription& desc = out.description;
  desc = HeaderOf(map);
  std::array<std::uint16_t, 8> masks{};
  ClassSummary classes{};
  const std::string why = PackFeatures(
      map, [](std::vector<std::uint32_t>) { return std::string(); },
      [&desc](Tile tile) {
        desc.tiles.push_back(std::move(tile));
        return std::string();
      },
      [&out](FeaturePiece piece) { out.pieces.push_back(std::move(piece)); }, true, masks, classes);
  if (!why.empty()) return Refuse(why);
  desc.levelMasks = masks;
  desc.classes = classes;
  out.ok = true;
  return out;
}

FeatureFile BuildFeatureFile(const FeatureMap& map) {
  FeatureFile out;
  MapDescription header = HeaderOf(map);
  std::unique_ptr<FileWriter> writer;
  out.firstParts.resize(map.features.size());
  std::vector<std::pair<std::size_t, std::size_t>> firstOrder(map.features.size());  // (piece, chunk) of each
  std::array<std::uint16_t, 8> masks{};
  ClassSummary classes{};
  std::string why = PackFeatures(
      map,
      [&](std::vector<std::uint32_t> ids) {
        writer = std::make_unique<FileWriter>(header, std::move(ids), false);
        return writer->error();
      },
      [&writer](Tile tile) { return writer->Add(tile) ? std::string() : writer->error(); },
      [&](FeaturePiece piece) {
        FeatureFile::PartPlace& first = out.firstParts[piece.feature];
        const std::pair<std::size_t, std::size_t> order{piece.piece, piece.chunk};
        if (first.placed && order >= firstOrder[piece.feature]) return;
        first = FeatureFile::PartPlace{true, piece.tileId, piece.sequence, piece.entry};
        firstOrder[piece.feature] = order;
      },
      false, masks, classes);
  if (why.empty()) {
    header.levelMasks = masks;
    header.classes = classes;
    BuildResult built = writer->Finish();
    if (built.ok) {
      out.bytes = std::move(built.bytes);
      out.ok = true;
      return out;
    }
    why = built.error;
  }
  FeatureFile refused;
  refused.error = why;
  return refused;
}

}  // namespace rmfbuild
