// The converter's text table (see StringTable.h).
#include "tools/osm2rmf/StringTable.h"

#include <limits>
#include <stdexcept>

namespace osm2rmf {

// ends_ starts as {0}, so number 0 is the empty text and the first text interned gets 1. The 64
// slots are a power of two, so `& mask` picks a slot, and Grow keeps it one by doubling.
StringTable::StringTable() : ends_{0}, slots_(64, 0) {}

std::uint64_t StringTable::Hash(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::string_view StringTable::Text(std::uint32_t id) const {
  if (id == 0 || id >= ends_.size()) return {};
  return std::string_view(chars_).substr(ends_[id - 1], ends_[id] - ends_[id - 1]);
}

std::uint32_t StringTable::Find(std::string_view text) const {
  if (text.empty()) return 0;
  const std::size_t mask = slots_.size() - 1;
  // Linear probing ends at a free slot, which always exists since at most half the slots are
  // taken.
  for (std::size_t at = Hash(text) & mask;; at = (at + 1) & mask) {
    const std::uint32_t id = slots_[at];
    if (id == 0) return 0;
    if (Text(id) == text) return id;
  }
}

std::uint32_t StringTable::Intern(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t mask = slots_.size() - 1;
  std::size_t at = Hash(text) & mask;
  for (;; at = (at + 1) & mask) {
    const std::uint32_t id = slots_[at];
    if (id == 0) break;
    if (Text(id) == text) return id;
  }
  // ends_ holds 32-bit offsets and numbers, so both totals must fit before anything is appended.
  if (chars_.size() + text.size() > std::numeric_limits<std::uint32_t>::max() ||
      ends_.size() >= std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("more texts than the converter's text table holds");
  }
  chars_.append(text);
  // The new number is the index its end offset is about to take in ends_.
  const auto id = static_cast<std::uint32_t>(ends_.size());
  ends_.push_back(static_cast<std::uint32_t>(chars_.size()));
  slots_[at] = id;
  // At most half the slots are taken, so a search ends at a free one soon.
  if (2 * ends_.size() > slots_.size()) Grow();
  return id;
}

void StringTable::Grow() {
  std::vector<std::uint32_t> slots(slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  // Texts are distinct, so reinsertion only looks for a free slot and never compares texts.
  for (std::uint32_t id = 1; id < ends_.size(); ++id) {
    std::size_t at = Hash(Text(id)) & mask;
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = id;
  }
  slots_.swap(slots);
}

}  // namespace osm2rmf
