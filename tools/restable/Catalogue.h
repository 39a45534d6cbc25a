// The string-table compiler's second output: a string catalogue file
// (*.loc) of the user program, written from the same readable source as a
// language library (StringTable.h gives the syntax).
//
// The file is 4 bytes the program skips (here: the table's size, u32
// little-endian) followed by the string table compressed as one zlib stream.
// The table, all little-endian:
//   u32 N                  the number of entries, one more than the highest
//                          text number (entry 0 is never used)
//   N x u32                entry offsets, in 4-byte units from the start of
//                          the record area, each pointing at its record's text
//   records                4-byte aligned: u32 id, u32 0, the text in UTF-16
//                          and its terminator, padded with zeros to 4 bytes
// Every entry has a record: a number without text gets an empty one, so that
// a lookup never finds an offset that leads nowhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/restable/StringTable.h"

namespace restable {

// The reader decompresses a table into a buffer of this many bytes; a larger
// one could not be read, so it is not written.
inline constexpr std::size_t kMaxCatalogueTableBytes = 256000;

// The uncompressed table of `entries` (any order, numbers 1 to 65535, each
// at most once). nullopt with `error` set for a number 0, a repeated number,
// or a table larger than kMaxCatalogueTableBytes.
[[nodiscard]] std::optional<std::string> BuildCatalogueTable(const std::vector<StringEntry>& entries,
                                                             std::string& error);

// The whole catalogue file of a table: the 4-byte header and the table as a
// zlib stream. nullopt with `error` set when compression fails or the table
// is larger than kMaxCatalogueTableBytes.
[[nodiscard]] std::optional<std::string> WriteCatalogueFile(const std::string& table, std::string& error);

}  // namespace restable
