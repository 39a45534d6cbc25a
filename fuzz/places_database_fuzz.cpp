// Fuzz target of the database server's reading of a places database
// (history, favorites, annotations): the input gives the fields of one
// stored place as another program could have written them into the file,
// any type in any column, past the table's checks. The server then reads
// the file as it does for the engine: the count, the list of names, the
// positions, and the place under each listed key with its media bytes. A
// place the server hands out must be one it would have let the engine
// store; anything else is refused as damaged.
// Input: the fields of the row, one for each column of the table in turn
// (SqliteFields.h).
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzDeviceRoot.h"
#include "fuzz/SqliteFields.h"
#include "outside/dorvanta/PlaceStore.h"

namespace {

struct Files {
  std::unique_ptr<dorvanta::PlaceStore> store;
  sqlite3* raw = nullptr;  // another program's connection to the same file
  int columns = 0;
  std::string insert;
};

Files& TheFiles() {
  static Files* files = [] {
    auto* made = new Files;  // kept for the whole run
    const std::string path = fuzzsupport::DeviceRoot() + "/Favorites.fdb";
    if (dorvanta::PlaceStore::Open(path, made->store) != dorvanta::DorvantaResult::kOk) std::abort();
    if (sqlite3_open_v2(path.c_str(), &made->raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
    // Past the table's checks, and without waiting for the disk at every
    // input (nothing here needs to survive a crash of the machine).
    if (sqlite3_exec(made->raw, "PRAGMA ignore_check_constraints = ON; PRAGMA synchronous = OFF", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      std::abort();
    }
    sqlite3_stmt* info = nullptr;
    if (sqlite3_prepare_v2(made->raw, "PRAGMA table_info(place)", -1, &info, nullptr) != SQLITE_OK) std::abort();
    std::string names, values;
    while (sqlite3_step(info) == SQLITE_ROW) {
      names += std::string(made->columns == 0 ? "" : ", ") + reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
      values += made->columns == 0 ? "?" : ", ?";
      ++made->columns;
    }
    sqlite3_finalize(info);
    if (made->columns == 0) std::abort();
    made->insert = "INSERT INTO place (" + names + ") VALUES (" + values + ")";
    return made;
  }();
  return *files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Files& files = TheFiles();
  if (sqlite3_exec(files.raw, "DELETE FROM place", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(files.raw, files.insert.c_str(), -1, &insert, nullptr) != SQLITE_OK) std::abort();
  fuzzsupport::SqliteFields fields(data, size);
  for (int column = 1; column <= files.columns; ++column) fields.Bind(insert, column);
  const int inserted = sqlite3_step(insert);
  sqlite3_finalize(insert);
  if (inserted != SQLITE_DONE) return 0;  // a row SQLite itself refuses (NOT NULL, a key taken)

  std::uint64_t count = 0;
  (void)files.store->Count(count);
  std::vector<dorvanta::PlacePosition> positions;
  (void)files.store->Positions(positions);
  std::vector<dorvanta::PlaceName> names;
  if (files.store->List(names) != dorvanta::DorvantaResult::kOk) return 0;
  for (const dorvanta::PlaceName& name : names) {
    dorvanta::PlaceRecord record;
    if (files.store->Get(name.key, record) != dorvanta::DorvantaResult::kOk) continue;
    if (dorvanta::CheckPlaceRecord(record) != dorvanta::DorvantaResult::kOk || record.key != name.key ||
        record.name != name.name) {
      std::abort();
    }
  }
  return 0;
}
