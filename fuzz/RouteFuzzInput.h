// The router fuzz target's street map and the decoding of its inputs,
// shared with the test that checks the kept seed inputs really damage the
// map (see rmf_route_fuzz.cpp for the input layout).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mapengine/format/features/RmfFeature.h"
#include "tools/rmfbuild/RmfBuilder.h"

namespace routefuzz {

// Bytes of the header before the groups of damage.
inline constexpr std::size_t kHeaderBytes = 3;
// Bytes of one group: a 24-bit offset and the byte XORed in there.
inline constexpr std::size_t kGroupBytes = 4;

struct BaseMap {
  std::vector<std::uint8_t> bytes;
  rmfbuild::FileLayout layout;
  std::vector<RmfFeatureRef> pieces;  // every part, whole, from its first vertex to its last
};

// A small street grid (two-way and one-way streets, lines across cell
// borders, turn restrictions of both kinds) built with the map-file builder;
// bytes empty when the builder refuses it.
BaseMap BuildBaseMap();

struct Request {
  std::uint8_t options = 0;
  std::size_t originPiece = 0;
  std::size_t destinationPiece = 0;
};

// The header of an input: options and the two pieces, taken modulo the
// piece count (which must not be 0). Missing bytes read as in an empty input.
Request DecodeRequest(const std::uint8_t* data, std::size_t size, std::size_t pieceCount);

// Applies the input's groups to `bytes` (a copy of the map) and returns how
// many bytes now differ from `base`: 0 when the input leaves the map as it
// was (no whole group, XOR with 0, or two groups that cancel).
std::size_t ApplyDamage(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& base,
                        std::vector<std::uint8_t>* bytes);

}  // namespace routefuzz
