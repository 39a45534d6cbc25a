// The tile-id ranges of a source's last few query areas.
#include "mapengine/format/store/RmfRangesMemo.h"

#include <algorithm>
#include <new>

namespace rmf::detail {

namespace {

bool SameRect(const TiRect& a, const TiRect& b) { return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2; }

// Counts must match first, because std::equal reads only kept.size() points from area; a count of
// zero or below compares as no points.
bool SamePoints(const std::vector<TiPoint>& kept, const TiPoint* area, std::int32_t count) {
  if (static_cast<std::int32_t>(kept.size()) != (count > 0 ? count : 0)) return false;
  return std::equal(kept.begin(), kept.end(), area,
                    [](const TiPoint& a, const TiPoint& b) { return a.x == b.x && a.y == b.y; });
}

}  // namespace

// Returns the first used entry with the same mask and area; the pointer is into the memo, so its
// contents change when Keep reuses that entry.
const std::vector<RmfTileRange>* RangesMemo::Find(const TiPoint* area, std::int32_t count, const TiRect& rect,
                                                  std::uint32_t mask) const {
  for (const Entry& e : entries_) {
    if (!e.used || e.mask != mask) continue;
    // Without a polygon the rectangle is the area; with one, the polygon.
    if (count > 0 ? SamePoints(e.area, area, count) : e.area.empty() && SameRect(e.rect, rect)) return &e.ranges;
  }
  return nullptr;
}

void RangesMemo::Keep(const TiPoint* area, std::int32_t count, const TiRect& rect, std::uint32_t mask,
                      const RmfTileRange* ranges, std::int32_t rangeCount) noexcept {
  // Entries are reused round-robin: next_ wraps after kEntries (8), so the ninth Keep overwrites
  // the first.
  Entry& e = entries_[next_];
  next_ = (next_ + 1) % kEntries;
  // Cleared before copying so that a bad_alloc midway leaves the entry unused rather than
  // half-filled under its old key.
  e.used = false;
  try {
    e.area.assign(area, area + (count > 0 ? count : 0));
    e.ranges.assign(ranges, ranges + (rangeCount > 0 ? rangeCount : 0));
  } catch (const std::bad_alloc&) {
    return;
  }
  e.rect = rect;
  e.mask = mask;
  e.used = true;
}

}  // namespace rmf::detail
