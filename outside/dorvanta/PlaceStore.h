// A database of the user's own places (history, favorites or annotations:
// "History.hdb", "Favorites.fdb", "Annotations.adb") of the database server.
// Each file is an SQLite database holding one table of places, marked in its
// header as such a database with a schema version, so that a foreign, other
// or newer file is refused instead of misread or overwritten.
//
// A place holds what the navigation engine stores of a point: a name, a
// position, category and subcategory, the text naming its source, a
// description, a media file's name and its bytes, and the parts of its
// address. Keys are given by the file, counting up from 1 and never given
// twice, so that key order is the order the places were added in; they stay
// below 2^31 because the engine keeps them as signed 32-bit numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "outside/dorvanta/DorvantaResult.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dorvanta {

// One open places file. Calls may come from several threads; they are taken
// one at a time.
class PlaceStore {
 public:
  // Opens `path` for reading and writing. A file that does not exist is
  // created empty, as is a file without bytes or an SQLite database without
  // tables; its folder must exist. A file that is a symbolic link is not
  // followed but refused (kCannotOpen). Every other file is refused with what
  // it is (kNotADatabase, kWrongKind, kNewerVersion, kDamaged) and left as it
  // was; `out` is then empty.
  [[nodiscard]] static DorvantaResult Open(const std::string& path, std::unique_ptr<PlaceStore>& out);

  ~PlaceStore();
  PlaceStore(const PlaceStore&) = delete;
  PlaceStore& operator=(const PlaceStore&) = delete;

  [[nodiscard]] DorvantaResult Count(std::uint64_t& out);

  const std::string& path() const { return path_; }

 private:
  PlaceStore(sqlite3* db, std::string path);
  DorvantaResult Prepare();

  sqlite3* db_ = nullptr;
  std::string path_;
  std::mutex mutex_;
  sqlite3_stmt* count_ = nullptr;
};

}  // namespace dorvanta
