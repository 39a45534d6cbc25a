// The tile-id ranges of a source's last few query areas. A near-point search
// widens its circle step by step, and where am I runs such a search several
// times about one point (for the street, the area, the state, the address),
// so the same few areas come back again and again; covering an area with
// tiles took a third of where am I's time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mapengine/format/base/TiTypes.h"
#include "mapengine/format/store/RmfTile.h"

namespace rmf::detail {

class RangesMemo {
 public:
  static constexpr std::size_t kEntries = 8;

  // The ranges kept for the polygon `area` (`count` points; none: the
  // rectangle) at the level mask, or nullptr.
  const std::vector<RmfTileRange>* Find(const TiPoint* area, std::int32_t count, const TiRect& rect,
                                        std::uint32_t mask) const;
  // Keeps the ranges of that area, in place of the entry kept longest ago.
  // Out of memory it keeps nothing.
  void Keep(const TiPoint* area, std::int32_t count, const TiRect& rect, std::uint32_t mask,
            const RmfTileRange* ranges, std::int32_t rangeCount) noexcept;

 private:
  struct Entry {
    bool used = false;
    std::uint32_t mask = 0;
    TiRect rect{};
    std::vector<TiPoint> area;
    std::vector<RmfTileRange> ranges;
  };
  std::array<Entry, kEntries> entries_;
  std::size_t next_ = 0;
};

}  // namespace rmf::detail
