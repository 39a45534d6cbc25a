// The places store on SQLite: the table of a history, favorites or
// annotations file, set up in a new file, checked in an existing one, and
// counted.
#include "outside/dorvanta/PlaceStore.h"

#include <utility>

#include "outside/dorvanta/SqliteFile.h"

namespace dorvanta {

using namespace detail;

namespace {

// "PlcD" in the database header's application id: the mark of a places
// database.
constexpr int kApplicationId = 0x506C6344;
// The schema this code writes and reads; a file of a higher version was
// written by a newer server and is refused rather than half understood.
constexpr int kSchemaVersion = 1;

// AUTOINCREMENT keeps keys from being given again after the newest place was
// removed: a key names one place for good, and key order stays the order of
// adding. The media file's bytes come last, so that reading the other
// columns of a row does not walk through them.
constexpr const char* kCreateTable =
    "CREATE TABLE place ("
    "key INTEGER PRIMARY KEY AUTOINCREMENT CHECK (key BETWEEN 1 AND 2147483647), "
    "name TEXT NOT NULL, "
    "latitude REAL NOT NULL, "
    "longitude REAL NOT NULL, "
    "category INTEGER NOT NULL, "
    "subcategory INTEGER NOT NULL, "
    "source TEXT NOT NULL, "
    "description TEXT NOT NULL, "
    "media_file TEXT NOT NULL, "
    "house_number TEXT NOT NULL, "
    "street TEXT NOT NULL, "
    "city TEXT NOT NULL, "
    "state TEXT NOT NULL, "
    "postal_code TEXT NOT NULL, "
    "country TEXT NOT NULL, "
    "media BLOB)";

constexpr const char* kLayout =
    "SELECT key, name, latitude, longitude, category, subcategory, source, description, media_file, "
    "house_number, street, city, state, postal_code, country, media FROM place";

}  // namespace

DorvantaResult PlaceStore::Open(const std::string& path, std::unique_ptr<PlaceStore>& out) {
  out.reset();
  const FileKind kind{kApplicationId, kSchemaVersion, kCreateTable, kLayout, DorvantaResult::kWrongKind};
  sqlite3* db = nullptr;
  DorvantaResult result = OpenFile(path, kind, true, SQLITE_OPEN_NOFOLLOW, &db);
  if (result != DorvantaResult::kOk) return result;
  std::unique_ptr<PlaceStore> store(new PlaceStore(db, path));
  result = store->Prepare();
  if (result == DorvantaResult::kOk) out = std::move(store);
  return result;
}

PlaceStore::PlaceStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

PlaceStore::~PlaceStore() {
  sqlite3_finalize(count_);
  sqlite3_close_v2(db_);
}

DorvantaResult PlaceStore::Prepare() {
  const int rc = sqlite3_prepare_v3(db_, "SELECT count(*) FROM place", -1, SQLITE_PREPARE_PERSISTENT, &count_, nullptr);
  if (rc != SQLITE_OK) return (rc & 0xff) == SQLITE_ERROR ? DorvantaResult::kWrongKind : FromSqlite(rc);
  return DorvantaResult::kOk;
}

DorvantaResult PlaceStore::Count(std::uint64_t& out) {
  std::lock_guard lock(mutex_);
  StatementUse use(count_);
  const int rc = sqlite3_step(count_);
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? DorvantaResult::kDamaged : FromSqlite(rc);
  out = static_cast<std::uint64_t>(sqlite3_column_int64(count_, 0));
  return DorvantaResult::kOk;
}

}  // namespace dorvanta
