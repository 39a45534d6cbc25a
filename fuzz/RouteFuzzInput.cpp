// The router fuzz target's street map and input decoding (see
// RouteFuzzInput.h).
#include "fuzz/RouteFuzzInput.h"

#include <algorithm>
#include <string>
#include <utility>

#include "tools/rmfbuild/RmfFeatures.h"
#include "tools/rmfbuild/RmfMemoryReader.h"

namespace routefuzz {
namespace {

constexpr int kColumns = 6;
constexpr int kRows = 5;
// About 120 m in map units; the grid spans level-0 cell borders.
constexpr std::int32_t kSpacing = 800;
constexpr std::int32_t kWest = 9943000;
constexpr std::int32_t kSouth = 39905000;

TiPoint At(int column, int row) { return TiPoint{kWest + column * kSpacing, kSouth + row * kSpacing}; }

}  // namespace

// Rows run east in lines of two blocks, columns north in lines of one; every
// third line is one-way, alternately along and against its points. Two
// restrictions stand at inner crossings.
BaseMap BuildBaseMap() {
  rmfbuild::FeatureMap map;
  int line = 0;
  const auto add = [&](std::vector<TiPoint> points, std::vector<rmfbuild::TextTriple> vertexAttrs = {}) {
    const std::string name = "Street " + std::to_string(line);
    const std::string value = rmfbuild::RoadValue('3', ' ', "CDEF"[line % 4]);
    const rmfbuild::OneWay way = line % 3 != 2 ? rmfbuild::OneWay::kBoth
                                 : line % 2 == 0 ? rmfbuild::OneWay::kAlong
                                                 : rmfbuild::OneWay::kAgainst;
    rmfbuild::Feature f = rmfbuild::Feature::Line(
        rmfbuild::FeatureClass{1, 6, rmfbuild::FeatureCategory::kLine}, value, std::move(points), name);
    f.Attribute(rmfbuild::RouteClassAttribute(1, value, name, way));
    for (std::size_t i = 0; i < vertexAttrs.size(); ++i) f.VertexAttr(0, vertexAttrs[i]);
    map.features.push_back(std::move(f));
    ++line;
  };
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column + 1 < kColumns; column += 2) {
      std::vector<TiPoint> points = {At(column, row), At(column + 1, row)};
      if (column + 2 < kColumns) points.push_back(At(column + 2, row));
      add(std::move(points));
    }
  }
  for (int column = 0; column < kColumns; ++column) {
    for (int row = 0; row + 1 < kRows; ++row) {
      // Restrictions: from the block north of (2, 1) onto the one north of
      // (2, 2) no straight on; from the block north of (3, 2) only on. Both
      // hold for travel along the blocks' points ('+'), which run north.
      std::vector<rmfbuild::TextTriple> attrs;
      if (column == 2 && row == 1) attrs.push_back({"17B+", "0PB", "11"});
      if (column == 2 && row == 2) attrs.push_back({"17B+", "0PE", "11"});
      if (column == 3 && row == 2) attrs.push_back({"17B+", "0RB", "12"});
      if (column == 3 && row == 3) attrs.push_back({"17B+", "0RE", "12"});
      add({At(column, row), At(column, row + 1)}, attrs);
    }
  }
  BaseMap base;
  const rmfbuild::FeatureBuild built = rmfbuild::BuildFeatureMap(map);
  if (!built) return base;
  const rmfbuild::BuildResult file = rmfbuild::Build(built.description);
  if (!file) return base;
  // The vertex positions of each part's ends, read from the undamaged map.
  rmfbuild::MemoryReader maps(1u << 20);
  if (maps.reader() == nullptr || maps.AddBytes(file.bytes) < 1) return base;
  for (const rmfbuild::FeaturePiece& piece : built.pieces) {
    RmfFeatureRef r{piece.tileId, 0, piece.sequence, piece.entry, 0, 0, kRmfPositionWhole};
    RmfFeature* slot = nullptr;
    if (RmfFeatureFetch(maps.reader(), r, &slot, nullptr) != 1) continue;
    std::int32_t first = -1;
    std::int32_t last = -1;
    const std::int32_t words = RmfFeatureWordCount(slot, piece.entry);
    if (RmfFeatureNextNode(slot, piece.entry, -1, 1, &first, nullptr) >= 0 &&
        RmfFeatureNextNode(slot, piece.entry, words, -1, &last, nullptr) >= 0 && first < last) {
      r.fromVertex = static_cast<std::uint16_t>(first);
      r.toVertex = static_cast<std::uint16_t>(last);
      base.pieces.push_back(r);
    }
    (void)RmfFeatureRelease(slot);
  }
  base.bytes = file.bytes;
  base.layout = file.layout;
  return base;
}

Request DecodeRequest(const std::uint8_t* data, std::size_t size, std::size_t pieceCount) {
  Request r;
  r.options = size > 0 ? data[0] : 0;
  r.originPiece = (size > 1 ? data[1] : 0) % pieceCount;
  r.destinationPiece = (size > 2 ? data[2] : 7) % pieceCount;
  return r;
}

std::size_t ApplyDamage(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& base,
                        std::vector<std::uint8_t>* bytes) {
  *bytes = base;
  if (base.empty()) return 0;
  std::vector<std::size_t> touched;
  for (std::size_t at = kHeaderBytes; at + kGroupBytes <= size; at += kGroupBytes) {
    const std::uint32_t offset = data[at] | (data[at + 1] << 8) | (data[at + 2] << 16);
    const std::size_t where = offset % base.size();
    (*bytes)[where] ^= data[at + 3];
    touched.push_back(where);
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  std::size_t changed = 0;
  for (const std::size_t where : touched) changed += (*bytes)[where] != base[where] ? 1 : 0;
  return changed;
}

}  // namespace routefuzz
