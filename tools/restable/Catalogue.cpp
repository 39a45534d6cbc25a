// Laying out and compressing a string catalogue (Catalogue.h).
#include "tools/restable/Catalogue.h"

#include <zlib.h>

#include <cstdint>
#include <map>

namespace restable {
namespace {

// Appends the value low byte first, so 0x01020304 adds the bytes 04 03 02 01.
void PutU32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Overwrites four bytes already present at `at`, low byte first; the caller must have sized `out`
// to hold at + 4 bytes, as BuildCatalogueTable does by appending zeros first.
void SetU32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<std::size_t>(k)] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

// Appends a record (id, 0, text, terminator, padding) to the record area and
// returns its text's offset in 4-byte units.
std::uint32_t AppendRecord(std::string& records, std::uint32_t id, const std::u16string& text) {
  // The record area is a multiple of 4 before each call, so the text starts 8 bytes in and textAt
  // / 4 is exact: the first record's text sits at byte 8, offset 2.
  PutU32(records, id);
  PutU32(records, 0);
  const std::size_t textAt = records.size();
  for (char16_t unit : text) {
    // Each UTF-16 unit is stored low byte first.
    records.push_back(static_cast<char>(unit & 0xFF));
    records.push_back(static_cast<char>(unit >> 8));
  }
  // A two-unit text takes 8 + 4 + 2 = 14 bytes and is padded to 16; a three-unit text already ends
  // at 16.
  records.append(2, '\0');
  while (records.size() % 4 != 0) records.push_back('\0');
  return static_cast<std::uint32_t>(textAt / 4);
}

}  // namespace

std::optional<std::string> BuildCatalogueTable(const std::vector<StringEntry>& entries, std::string& error) {
  // The map sorts entries by number and catches repeats; it holds pointers into `entries`, which
  // outlives it.
  std::map<std::uint16_t, const std::u16string*> byNumber;
  for (const StringEntry& entry : entries) {
    if (entry.id == 0) {
      error = "line " + std::to_string(entry.line) + ": text number 0 is never looked up in a catalogue";
      return std::nullopt;
    }
    if (!byNumber.emplace(entry.id, &entry.text).second) {
      error = "line " + std::to_string(entry.line) + ": text number " + std::to_string(entry.id) + " given twice";
      return std::nullopt;
    }
  }
  // With numbers 3 and 7 the count is 8; with no entries it is 1, so the table still carries the
  // empty record of entry 0.
  const std::uint32_t count = byNumber.empty() ? 1u : static_cast<std::uint32_t>(byNumber.rbegin()->first) + 1u;

  // Checked as the records grow, so a source far too large stops early
  // instead of laying out megabytes first.
  const std::size_t headerBytes = 4 + 4 * static_cast<std::size_t>(count);
  std::string records;
  // Offsets are collected while the records are laid out, because the header that holds them comes
  // first.
  std::vector<std::uint32_t> offsets(count, 0);
  static const std::u16string kEmpty;
  for (std::uint32_t number = 0; number < count; ++number) {
    const auto found = byNumber.find(static_cast<std::uint16_t>(number));
    // Numbers without an entry, entry 0 included, get an empty text.
    offsets[number] = AppendRecord(records, number, found == byNumber.end() ? kEmpty : *found->second);
    if (headerBytes + records.size() > kMaxCatalogueTableBytes) {
      error = "the table would be larger than " + std::to_string(kMaxCatalogueTableBytes) +
              " bytes (at text number " + std::to_string(number) + ")";
      return std::nullopt;
    }
  }

  std::string table;
  table.reserve(headerBytes + records.size());
  PutU32(table, count);
  table.append(4 * static_cast<std::size_t>(count), '\0');
  for (std::uint32_t number = 0; number < count; ++number)
    SetU32(table, 4 + 4 * static_cast<std::size_t>(number), offsets[number]);
  table += records;
  return table;
}

std::optional<std::string> WriteCatalogueFile(const std::string& table, std::string& error) {
  if (table.size() > kMaxCatalogueTableBytes) {
    error = "the table is larger than " + std::to_string(kMaxCatalogueTableBytes) + " bytes";
    return std::nullopt;
  }
  // compressBound is the worst case; compress2 lowers compressedBytes to the real length, and the
  // second resize keeps only that.
  uLongf compressedBytes = compressBound(static_cast<uLong>(table.size()));
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(table.size()));
  out.resize(4 + compressedBytes);
  const int result = compress2(reinterpret_cast<Bytef*>(out.data() + 4), &compressedBytes,
                               reinterpret_cast<const Bytef*>(table.data()), static_cast<uLong>(table.size()),
                               Z_BEST_COMPRESSION);
  if (result != Z_OK) {
    error = "zlib could not compress the table (" + std::to_string(result) + ")";
    return std::nullopt;
  }
  out.resize(4 + compressedBytes);
  return out;
}

}  // namespace restable
