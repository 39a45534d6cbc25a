// The fields of rows that another program writes into a database file, read
// from a fuzz input: for each field, a type byte (0 NULL, 1 integer, 2 real,
// 3 text, 4 blob; others NULL) and its value: 8 bytes little-endian for an
// integer or a real, a u16 length and that many bytes for a text or a blob
// (fewer when the input ends first). Past the input's end every field is
// NULL.
#pragma once

#include <cstddef>
#include <cstdint>

struct sqlite3_stmt;

namespace fuzzsupport {

class SqliteFields {
 public:
  SqliteFields(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}
  // Binds the next field to the statement's parameter `index`.
  void Bind(sqlite3_stmt* statement, int index);
  // The next byte, 0 past the end.
  std::uint8_t Byte();
  bool AtEnd() const { return left_ == 0; }

 private:
  const std::uint8_t* data_;
  std::size_t left_;
};

}  // namespace fuzzsupport
