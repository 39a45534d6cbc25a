// An address database of a map: the city database ("<map>.cdb") or the
// postal database ("<map>.zdb") beside the map file "<map>.rmf", whose base
// name names the map. Both are SQLite databases of places (the cities of a
// city database, the postal codes of a postal database) and streets, each
// street under the place it lies in, with the name of the map it lies in
// and the three feature ids by which the map engine finds it there. Place
// and street names are indexed for the address search by their words
// (AddressText.h), so a typed text finds them by whole words or by the
// beginnings of words, case and accents folded. The two kinds carry
// different marks in their headers, so that one is never read as the other.
// The map converter writes them; a maps folder without them has no address
// databases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "outside/dorvanta/AddressText.h"
#include "outside/dorvanta/DorvantaResult.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dorvanta {

enum class AddressKind { kCity, kPostal };

// One street record: a street (or one connected stretch of it) in a place.
// Texts are UTF-8 without NUL; names and the map name are not empty.
struct AddressStreet {
  std::string place;  // the city's name or the postal code
  std::string name;   // the street's name as the lists show it
  std::string map;    // the map's name: the base name of its file
  std::int32_t fid1 = 0;
  std::int32_t fid2 = 0;
  std::int32_t fid3 = 0;

  bool operator==(const AddressStreet&) const = default;
};

// A place found: its key in its database and its name.
struct AddressPlace {
  std::int64_t key = 0;
  std::string name;
};

// kOk when a street may be stored: texts valid UTF-8 without NUL, not
// empty, no longer than 250 bytes (the map engine's longest name text).
[[nodiscard]] DorvantaResult CheckAddressStreet(const AddressStreet& street);

// One open address database file. Calls may come from several threads; they
// are taken one at a time.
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

  // Stores the streets, and their places, in one transaction: when one is
  // invalid (kInvalidRecord) or the write fails, none is stored. A place
  // named by several streets is stored once.
  [[nodiscard]] DorvantaResult PutAll(std::span<const AddressStreet> streets);

  // The places whose names the query matches, in no particular order.
  [[nodiscard]] DorvantaResult FindPlaces(const AddressQuery& query, std::vector<AddressPlace>& out);
  // The streets of the place `placeKey` whose names the query matches, in
  // the order stored, each with its place's name; appended to `out`.
  [[nodiscard]] DorvantaResult FindStreets(const AddressQuery& query, std::int64_t placeKey,
                                           std::vector<AddressStreet>& out);

 private:
  // The statements that store streets, prepared once for all of them.
  struct PutStatements;

  AddressStore(sqlite3* db, std::string path, AddressKind kind);
  DorvantaResult PutLocked(PutStatements& statements, const AddressStreet& street);
  DorvantaResult PlaceKeyLocked(PutStatements& statements, const std::string& place, std::int64_t& key);

  sqlite3* db_ = nullptr;
  std::string path_;
  AddressKind kind_;
  std::mutex mutex_;
};

}  // namespace dorvanta
