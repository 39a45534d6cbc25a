// Texts as numbers for the converter: the address and point-of-interest
// tags of a large extract repeat a few hundred streets, cities and postal
// codes hundreds of thousands of times, so each distinct text is stored
// once, in one character buffer, and objects keep its 32-bit number.
// Number 0 is the empty text. A text takes its bytes plus about 12 bytes
// of bookkeeping, the first time it is seen only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace osm2rmf {

class StringTable {
 public:
  StringTable();

  // The number of `text`, given a new one the first time the text is seen.
  // Throws std::length_error when the table would pass 4 GiB of characters
  // or 2^32 texts.
  std::uint32_t Intern(std::string_view text);
  // The number of `text`; 0 when it was never interned (or is empty).
  std::uint32_t Find(std::string_view text) const;
  // The text of a number Intern gave (valid until the next Intern); empty
  // for 0 and for numbers it never gave.
  std::string_view Text(std::uint32_t id) const;

  // Distinct texts held, the empty one included.
  std::size_t size() const { return ends_.size(); }
  // Characters held: what the texts themselves take.
  std::size_t characters() const { return chars_.size(); }

 private:
  static std::uint64_t Hash(std::string_view text);
  void Grow();

  std::string chars_;                 // every text back to back
  std::vector<std::uint32_t> ends_;   // text n spans [ends_[n - 1], ends_[n]) (text 0 is empty)
  std::vector<std::uint32_t> slots_;  // open addressing: a text's number, 0 for a free slot
};

}  // namespace osm2rmf
