// Fuzz target of the database server's reading of an address database (a
// city or postal database of a map): the input gives rows as another
// program could have written them into the file, any type in any column,
// past the tables' checks: places, streets, and the search index of their
// names, by its own insert or in the index's stored blocks. The server then
// opens the file as it does a map's databases and searches it as the address
// search does: every place, the places a typed text matches, and in each
// place found every street and those the text matches. What a search hands
// out must be what the server would have let the converter store, each
// street under the place it was looked up in; a search that fails hands out
// nothing.
// Input:
//   byte 0     bit 0 a postal database (else a city database); bit 1 the
//              typed text matches the beginnings of words
//   byte 1     the typed text's length, then its bytes
//   then rows: a byte naming the table (its value modulo the tables below),
//              then the row's fields in the table's column order
//              (SqliteFields.h)
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/FuzzDeviceRoot.h"
#include "fuzz/SqliteFields.h"
#include "outside/dorvanta/AddressStore.h"

namespace {

using dorvanta::AddressKind;
using dorvanta::AddressStore;
using dorvanta::DorvantaResult;

// The tables rows go to, with the columns written: the search indexes by
// the rows they index (their rowid) and in their stored blocks.
struct Table {
  const char* insert;
  int columns;
};
constexpr Table kTables[] = {
    {"INSERT INTO place (key, name) VALUES (?, ?)", 2},
    {"INSERT INTO street (key, place, name, map, feature1, feature2, feature3) VALUES (?, ?, ?, ?, ?, ?, ?)", 7},
    {"INSERT INTO place_search (rowid, form) VALUES (?, ?)", 2},
    {"INSERT INTO street_search (rowid, form) VALUES (?, ?)", 2},
    {"INSERT OR REPLACE INTO place_search_data (id, block) VALUES (?, ?)", 2},
    {"INSERT OR REPLACE INTO street_search_data (id, block) VALUES (?, ?)", 2},
};
constexpr std::size_t kMaxRows = 64;
// Places whose streets are searched: more than the seeds hold.
constexpr std::size_t kMaxPlacesSearched = 16;

// An empty database of each kind as the server sets one up, made once.
struct Empty {
  std::string path;
  std::string bytes[2];
};

Empty& TheEmpty() {
  static Empty* empty = [] {
    auto* made = new Empty;  // kept for the whole run
    made->path = fuzzsupport::DeviceRoot() + "/Maps/Fuzz.cdb";
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(made->path).parent_path(), error);
    for (int kind = 0; kind < 2; ++kind) {
      std::filesystem::remove(made->path, error);
      {
        std::unique_ptr<AddressStore> store;
        if (AddressStore::Open(made->path, kind == 0 ? AddressKind::kCity : AddressKind::kPostal,
                               AddressStore::Access::kReadWrite, store) != DorvantaResult::kOk) {
          std::abort();
        }
      }
      std::ifstream in(made->path, std::ios::binary);
      made->bytes[kind].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (made->bytes[kind].empty()) std::abort();
    }
    return made;
  }();
  return *empty;
}

// Writes the rows into the file at `path` as another program would.
void WriteRows(const std::string& path, fuzzsupport::SqliteFields& fields) {
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  // Past the tables' checks, and without waiting for the disk at every
  // input (nothing here needs to survive a crash of the machine).
  if (sqlite3_exec(raw, "PRAGMA ignore_check_constraints = ON; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr,
                   nullptr) != SQLITE_OK) {
    std::abort();
  }
  for (std::size_t row = 0; row < kMaxRows && !fields.AtEnd(); ++row) {
    const Table& table = kTables[fields.Byte() % std::size(kTables)];
    sqlite3_stmt* insert = nullptr;
    // A search index whose stored blocks were damaged by an earlier row is
    // not written any more; the reading has that to cope with.
    if (sqlite3_prepare_v2(raw, table.insert, -1, &insert, nullptr) != SQLITE_OK) break;
    for (int column = 1; column <= table.columns; ++column) fields.Bind(insert, column);
    (void)sqlite3_step(insert);  // a row SQLite itself refuses (NOT NULL, a key taken) is left out
    sqlite3_finalize(insert);
  }
  (void)sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close_v2(raw);
}

// Whether a name may stand in a record the server stores.
bool StoredName(const std::string& name) {
  return dorvanta::CheckAddressStreet({name, "x", "x", 0, 0, 0}) == DorvantaResult::kOk;
}

void SearchStreets(AddressStore& store, const dorvanta::AddressQuery& query, const dorvanta::AddressPlace& place) {
  std::vector<dorvanta::AddressStreet> streets(1);  // what an earlier search left stays
  const DorvantaResult read = store.FindStreets(query, place.key, streets);
  if (read != DorvantaResult::kOk) {
    if (streets.size() != 1) std::abort();
    return;
  }
  for (std::size_t i = 1; i < streets.size(); ++i) {
    if (dorvanta::CheckAddressStreet(streets[i]) != DorvantaResult::kOk || streets[i].place != place.name) {
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Empty& empty = TheEmpty();
  fuzzsupport::SqliteFields fields(data, size);
  const std::uint8_t flags = fields.Byte();
  const bool postal = (flags & 1) != 0;
  std::string typed;
  for (std::size_t length = fields.Byte(); length > 0 && !fields.AtEnd(); --length) {
    typed.push_back(static_cast<char>(fields.Byte()));
  }
  const std::string& bytes = empty.bytes[postal ? 1 : 0];
  fuzzsupport::WriteHostFile(empty.path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  WriteRows(empty.path, fields);

  std::unique_ptr<AddressStore> store;
  if (AddressStore::Open(empty.path, postal ? AddressKind::kPostal : AddressKind::kCity,
                         AddressStore::Access::kReadOnly, store) != DorvantaResult::kOk) {
    return 0;  // refused as damaged
  }
  const dorvanta::AddressQuery all = dorvanta::MakeAddressQuery("", true);
  const dorvanta::AddressQuery query = dorvanta::MakeAddressQuery(typed, (flags & 2) != 0);
  std::vector<dorvanta::AddressPlace> places;
  for (const dorvanta::AddressQuery* asked : {&query, &all}) {
    places.assign(1, dorvanta::AddressPlace{});
    if (store->FindPlaces(*asked, places) != DorvantaResult::kOk) {
      if (!places.empty()) std::abort();
      continue;
    }
    for (const dorvanta::AddressPlace& place : places) {
      if (!StoredName(place.name)) std::abort();
    }
  }
  for (std::size_t i = 0; i < places.size() && i < kMaxPlacesSearched; ++i) {
    SearchStreets(*store, all, places[i]);
    SearchStreets(*store, query, places[i]);
  }
  return 0;
}
