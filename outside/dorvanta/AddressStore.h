// An address database of a map: the city database ("<map>.cdb") or the
// postal database ("<map>.zdb") beside the map file "<map>.rmf", whose base
// name names the map. Both are SQLite databases of one table of streets,
// each street under the place it lies in (the city's name in a city
// database, the postal code in a postal database) with the three feature
// ids by which the map engine finds it in its map. The two kinds carry
// different marks in their headers, so that one is never read as the other.
// The map converter is to write them; a maps folder without them has no
// address databases.
#pragma once

#include <memory>
#include <string>

#include "outside/dorvanta/DorvantaResult.h"

struct sqlite3;

namespace dorvanta {

enum class AddressKind { kCity, kPostal };

// One open address database file.
class AddressStore {
 public:
  enum class Access { kReadOnly, kReadWrite };

  // Opens `path` as a database of `kind`. kReadOnly needs an existing one;
  // kReadWrite also creates the file, or sets up an empty one (no bytes, or
  // an SQLite database without tables). A file that is a symbolic link is
  // not followed but refused (kCannotOpen). Every other file is refused with
  // what it is (kNotADatabase, kWrongKind, kNewerVersion, kDamaged) and left
  // as it was; `out` is then empty.
  [[nodiscard]] static DorvantaResult Open(const std::string& path, AddressKind kind, Access access,
                                           std::unique_ptr<AddressStore>& out);

  ~AddressStore();
  AddressStore(const AddressStore&) = delete;
  AddressStore& operator=(const AddressStore&) = delete;

  AddressKind kind() const { return kind_; }
  const std::string& path() const { return path_; }

 private:
  AddressStore(sqlite3* db, std::string path, AddressKind kind);

  sqlite3* db_ = nullptr;
  std::string path_;
  AddressKind kind_;
};

}  // namespace dorvanta
