// Reading a database row's fields from a fuzz input (see SqliteFields.h).
#include "fuzz/SqliteFields.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace fuzzsupport {

// Reads a type byte, then its value. For example, bytes 3, 0x05, 0x00 bind 5 bytes of text, or
// fewer if fewer are left.
void SqliteFields::Bind(sqlite3_stmt* statement, int index) {
  const std::uint8_t type = Byte();
  if (type == 1 || type == 2) {
    std::uint64_t bits = 0;
    // Little-endian: byte i fills bits 8i to 8i+7.
    for (int i = 0; i < 8; ++i) bits |= std::uint64_t{Byte()} << (8 * i);
    if (type == 1) {
      sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(bits));
    } else {
      double value = 0;
      // The bits are reinterpreted as a double as they stand, so NaN and infinities reach the
      // statement too.
      std::memcpy(&value, &bits, sizeof value);
      sqlite3_bind_double(statement, index, value);
    }
  } else if (type == 3 || type == 4) {
    std::size_t length = Byte();
    length |= std::size_t{Byte()} << 8;
    // This clamp keeps reads inside the input: a length of 300 with 10 bytes left binds 10.
    length = std::min(length, left_);
    if (type == 3) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, so the input need not outlive the statement.
      sqlite3_bind_text(statement, index, reinterpret_cast<const char*>(data_), static_cast<int>(length),
                        SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_blob(statement, index, data_, static_cast<int>(length), SQLITE_TRANSIENT);
    }
    data_ += length;
    left_ -= length;
  } else {
    // Type 0, types 5 to 255, and any field read past the end bind NULL.
    sqlite3_bind_null(statement, index);
  }
}

std::uint8_t SqliteFields::Byte() {
  if (left_ == 0) return 0;
  --left_;
  return *data_++;
}

}  // namespace fuzzsupport
