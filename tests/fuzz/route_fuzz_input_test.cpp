// The router fuzz target's inputs: the kept seeds each damage the street
// map (a run from them fuzzes the router on damaged maps from its first
// inputs), together they reach every region of the file, and most damaged
// maps still open so that the router runs on them; the decoding counts only
// bytes that really differ from the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/RouteFuzzInput.h"
#include "tools/rmfbuild/RmfMemoryReader.h"

namespace {

const routefuzz::BaseMap& Base() {
  static const routefuzz::BaseMap base = routefuzz::BuildBaseMap();
  return base;
}

// The region of the file a byte lies in.
std::string RegionOf(const rmfbuild::FileLayout& layout, std::size_t offset) {
  if (offset < layout.indexOffset) return "header";
  if (offset < layout.offsetTableOffset) return "index";
  if (offset < layout.dataOffset) return "offset table";
  for (const rmfbuild::RecordPlacement& r : layout.records) {
    if (offset >= r.offset && offset < r.offset + r.storedLength) return "records";
  }
  return "tile data between records";
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RouteFuzzSeeds, EachDamagesTheMapTogetherEveryRegionAndMostStillOpen) {
  const routefuzz::BaseMap& base = Base();
  ASSERT_FALSE(base.bytes.empty());
  ASSERT_FALSE(base.pieces.empty());
  std::vector<std::filesystem::path> seeds;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(ROUTE_FUZZ_SEEDS, error)) seeds.push_back(entry.path());
  ASSERT_FALSE(error) << ROUTE_FUZZ_SEEDS << ": " << error.message();
  std::sort(seeds.begin(), seeds.end());
  ASSERT_GE(seeds.size(), 4u);

  std::set<std::string> regions;
  std::size_t opened = 0;
  for (const std::filesystem::path& path : seeds) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<std::uint8_t> input = ReadAll(path);
    std::vector<std::uint8_t> bytes;
    EXPECT_GT(routefuzz::ApplyDamage(input.data(), input.size(), base.bytes, &bytes), 0u)
        << "the seed leaves the map undamaged";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] != base.bytes[i]) regions.insert(RegionOf(base.layout, i));
    }
    rmfbuild::MemoryReader maps(1u << 20);
    ASSERT_NE(maps.reader(), nullptr);
    if (maps.AddBytes(bytes) >= 1) ++opened;
  }
  for (const char* region : {"header", "index", "offset table", "records"}) {
    EXPECT_EQ(regions.count(region), 1u) << "no seed damages the " << region;
  }
  // A map that does not open never reaches the router.
  EXPECT_GE(opened * 2, seeds.size()) << opened << " of " << seeds.size() << " damaged maps open";
}

TEST(RouteFuzzInput, CountsOnlyBytesThatDiffer) {
  const std::vector<std::uint8_t> base(1000, 0x55);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> input;
    std::size_t changed;
  };
  const Case cases[] = {
      {"the header alone", {1, 2, 3}, 0},
      {"a part of a group", {1, 2, 3, 10, 0, 0}, 0},
      {"one group", {1, 2, 3, 10, 0, 0, 0xff}, 1},
      {"XOR with 0", {1, 2, 3, 10, 0, 0, 0}, 0},
      {"two groups that cancel", {1, 2, 3, 10, 0, 0, 0x0f, 10, 0, 0, 0x0f}, 0},
      {"an offset past the end wraps onto a damaged byte", {1, 2, 3, 10, 0, 0, 0x0f, 0xf2, 0x03, 0, 0x0f}, 0},
      {"two bytes", {1, 2, 3, 10, 0, 0, 1, 11, 0, 0, 1}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(routefuzz::ApplyDamage(c.input.data(), c.input.size(), base, &bytes), c.changed) << c.what;
  }
}

}  // namespace
