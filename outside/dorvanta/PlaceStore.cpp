// The places store on SQLite: the table of a history, favorites or
// annotations file, set up in a new file, checked in an existing one; its
// places added, replaced, read, listed, removed and counted, and the file
// compacted.
#include "outside/dorvanta/PlaceStore.h"

#include <cmath>
#include <limits>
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

constexpr const char* kColumns =
    "name, latitude, longitude, category, subcategory, source, description, media_file, "
    "house_number, street, city, state, postal_code, country";

bool IsPlaceText(const std::string& text) { return text.size() <= kPlaceTextMax && IsUtf8(text); }

// The key in column 0 of the current row; false when it is not one the
// file gives.
bool ColumnKey(sqlite3_stmt* statement, std::uint32_t& out) {
  if (sqlite3_column_type(statement, 0) != SQLITE_INTEGER) return false;
  const sqlite3_int64 key = sqlite3_column_int64(statement, 0);
  if (key < 1 || key > std::numeric_limits<std::int32_t>::max()) return false;
  out = static_cast<std::uint32_t>(key);
  return true;
}

// The place of the current row of the get statement (key, then kColumns,
// then the media bytes when asked for).
DorvantaResult ReadPlace(sqlite3_stmt* statement, bool withMedia, PlaceRecord& out) {
  PlaceRecord r;
  const bool typed = ColumnKey(statement, r.key) && ColumnText(statement, 1, r.name) &&
                     ColumnDouble(statement, 2, r.latitude) && ColumnDouble(statement, 3, r.longitude) &&
                     ColumnInt16(statement, 4, r.category) && ColumnInt16(statement, 5, r.subcategory) &&
                     ColumnText(statement, 6, r.source) && ColumnText(statement, 7, r.description) &&
                     ColumnText(statement, 8, r.mediaFile) && ColumnText(statement, 9, r.houseNumber) &&
                     ColumnText(statement, 10, r.street) && ColumnText(statement, 11, r.city) &&
                     ColumnText(statement, 12, r.state) && ColumnText(statement, 13, r.postalCode) &&
                     ColumnText(statement, 14, r.country) &&
                     (!withMedia || ColumnBytes(statement, 15, kMediaBytesMax, r.media));
  if (!typed || CheckPlaceRecord(r) != DorvantaResult::kOk) return DorvantaResult::kDamaged;
  out = std::move(r);
  return DorvantaResult::kOk;
}

// Binds the place's fields as values 1 to 15 (kColumns, then the media
// bytes).
void BindPlace(sqlite3_stmt* s, const PlaceRecord& r) {
  BindText(s, 1, r.name);
  sqlite3_bind_double(s, 2, r.latitude);
  sqlite3_bind_double(s, 3, r.longitude);
  sqlite3_bind_int(s, 4, r.category);
  sqlite3_bind_int(s, 5, r.subcategory);
  BindText(s, 6, r.source);
  BindText(s, 7, r.description);
  BindText(s, 8, r.mediaFile);
  BindText(s, 9, r.houseNumber);
  BindText(s, 10, r.street);
  BindText(s, 11, r.city);
  BindText(s, 12, r.state);
  BindText(s, 13, r.postalCode);
  BindText(s, 14, r.country);
  BindBytes(s, 15, r.media);
}

}  // namespace

DorvantaResult CheckPlaceRecord(const PlaceRecord& r) {
  const bool ranges = r.category >= 1 && r.category <= 18 && r.subcategory >= 0 && std::isfinite(r.latitude) &&
                      std::isfinite(r.longitude) && std::fabs(r.latitude) <= 90.0 && std::fabs(r.longitude) <= 180.0;
  const bool texts = IsPlaceText(r.name) && IsPlaceText(r.source) && IsPlaceText(r.description) &&
                     IsPlaceText(r.mediaFile) && IsPlaceText(r.houseNumber) && IsPlaceText(r.street) &&
                     IsPlaceText(r.city) && IsPlaceText(r.state) && IsPlaceText(r.postalCode) &&
                     IsPlaceText(r.country);
  const bool media = r.media.size() <= kMediaBytesMax;
  return ranges && texts && media ? DorvantaResult::kOk : DorvantaResult::kInvalidRecord;
}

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
  sqlite3_finalize(add_);
  sqlite3_finalize(update_);
  sqlite3_finalize(get_);
  sqlite3_finalize(all_);
  sqlite3_finalize(remove_);
  sqlite3_finalize(names_);
  sqlite3_finalize(positions_);
  sqlite3_close_v2(db_);
}

DorvantaResult PlaceStore::Prepare() {
  const std::string columns = kColumns;
  const std::string add = "INSERT INTO place (" + columns +
                          ", media) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";
  const std::string update =
      "UPDATE place SET name = ?1, latitude = ?2, longitude = ?3, category = ?4, subcategory = ?5, source = ?6, "
      "description = ?7, media_file = ?8, house_number = ?9, street = ?10, city = ?11, state = ?12, "
      "postal_code = ?13, country = ?14, media = CASE WHEN ?17 THEN media ELSE ?15 END WHERE key = ?16";
  const std::string get = "SELECT key, " + columns + ", media FROM place WHERE key = ?1";
  const struct {
    std::string sql;
    sqlite3_stmt** statement;
  } statements[] = {
      {"SELECT count(*) FROM place", &count_},
      {add, &add_},
      {update, &update_},
      {get, &get_},
      {"SELECT key, " + columns + " FROM place ORDER BY key", &all_},
      {"DELETE FROM place WHERE key = ?1", &remove_},
      {"SELECT key, name FROM place ORDER BY key", &names_},
      {"SELECT key, latitude, longitude FROM place ORDER BY key", &positions_},
  };
  for (const auto& s : statements) {
    const int rc = sqlite3_prepare_v3(db_, s.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, s.statement, nullptr);
    if (rc != SQLITE_OK) return (rc & 0xff) == SQLITE_ERROR ? DorvantaResult::kWrongKind : FromSqlite(rc);
  }
  return DorvantaResult::kOk;
}

int PlaceStore::WriteOnce(sqlite3_stmt* statement, int& changed) {
  changed = 0;
  // BEGIN IMMEDIATE takes the write lock first, so that a second writer
  // waits here instead of failing halfway.
  int rc = Execute(db_, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) {
    changed = sqlite3_changes(db_);
    rc = Execute(db_, "COMMIT");
  }
  if (sqlite3_get_autocommit(db_) == 0) Execute(db_, "ROLLBACK");
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

DorvantaResult PlaceStore::Count(std::uint64_t& out) {
  std::lock_guard lock(mutex_);
  StatementUse use(count_);
  const int rc = sqlite3_step(count_);
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? DorvantaResult::kDamaged : FromSqlite(rc);
  out = static_cast<std::uint64_t>(sqlite3_column_int64(count_, 0));
  return DorvantaResult::kOk;
}

DorvantaResult PlaceStore::Add(const PlaceRecord& r, std::uint32_t& outKey) {
  outKey = 0;
  if (const DorvantaResult checked = CheckPlaceRecord(r); checked != DorvantaResult::kOk) return checked;
  std::lock_guard lock(mutex_);
  StatementUse use(add_);
  BindPlace(add_, r);
  int changed = 0;
  // The key is read right after the write; calls are serialised by mutex_,
  // so no other insert on this connection comes between.
  const int rc = WriteOnce(add_, changed);
  if (rc != SQLITE_OK) return FromSqlite(rc);
  const sqlite3_int64 key = sqlite3_last_insert_rowid(db_);
  if (changed != 1 || key < 1 || key > std::numeric_limits<std::int32_t>::max()) return DorvantaResult::kDamaged;
  outKey = static_cast<std::uint32_t>(key);
  return DorvantaResult::kOk;
}

DorvantaResult PlaceStore::Get(std::uint32_t key, PlaceRecord& out) {
  std::lock_guard lock(mutex_);
  StatementUse use(get_);
  sqlite3_bind_int64(get_, 1, key);
  const int rc = sqlite3_step(get_);
  if (rc == SQLITE_DONE) return DorvantaResult::kNotFound;
  if (rc != SQLITE_ROW) return FromSqlite(rc);
  return ReadPlace(get_, true, out);
}

DorvantaResult PlaceStore::Update(const PlaceRecord& r, bool keepMedia) {
  if (const DorvantaResult checked = CheckPlaceRecord(r); checked != DorvantaResult::kOk) return checked;
  std::lock_guard lock(mutex_);
  StatementUse use(update_);
  BindPlace(update_, r);
  sqlite3_bind_int64(update_, 16, r.key);
  sqlite3_bind_int(update_, 17, keepMedia ? 1 : 0);
  int changed = 0;
  const int rc = WriteOnce(update_, changed);
  if (rc != SQLITE_OK) return FromSqlite(rc);
  return changed == 0 ? DorvantaResult::kNotFound : DorvantaResult::kOk;
}

DorvantaResult PlaceStore::Remove(std::uint32_t key) {
  std::lock_guard lock(mutex_);
  StatementUse use(remove_);
  sqlite3_bind_int64(remove_, 1, key);
  int changed = 0;
  const int rc = WriteOnce(remove_, changed);
  if (rc != SQLITE_OK) return FromSqlite(rc);
  return changed == 0 ? DorvantaResult::kNotFound : DorvantaResult::kOk;
}

DorvantaResult PlaceStore::List(std::vector<PlaceName>& out) {
  out.clear();
  std::lock_guard lock(mutex_);
  StatementUse use(names_);
  std::vector<PlaceName> names;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(names_)) == SQLITE_ROW) {
    PlaceName entry;
    if (!ColumnKey(names_, entry.key) || !ColumnText(names_, 1, entry.name)) return DorvantaResult::kDamaged;
    names.push_back(std::move(entry));
  }
  if (rc != SQLITE_DONE) return FromSqlite(rc);
  out = std::move(names);
  return DorvantaResult::kOk;
}

DorvantaResult PlaceStore::Positions(std::vector<PlacePosition>& out) {
  out.clear();
  std::lock_guard lock(mutex_);
  StatementUse use(positions_);
  std::vector<PlacePosition> positions;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(positions_)) == SQLITE_ROW) {
    PlacePosition entry;
    if (!ColumnKey(positions_, entry.key) || !ColumnDouble(positions_, 1, entry.latitude) ||
        !ColumnDouble(positions_, 2, entry.longitude)) {
      return DorvantaResult::kDamaged;
    }
    positions.push_back(entry);
  }
  if (rc != SQLITE_DONE) return FromSqlite(rc);
  out = std::move(positions);
  return DorvantaResult::kOk;
}

DorvantaResult PlaceStore::ForEach(const std::function<bool(const PlaceRecord&)>& visit) {
  std::lock_guard lock(mutex_);
  StatementUse use(all_);
  for (;;) {
    const int rc = sqlite3_step(all_);
    if (rc == SQLITE_DONE) return DorvantaResult::kOk;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    PlaceRecord place;
    if (const DorvantaResult read = ReadPlace(all_, false, place); read != DorvantaResult::kOk) return read;
    if (!visit(place)) return DorvantaResult::kOk;
  }
}

DorvantaResult PlaceStore::Compact() {
  std::lock_guard lock(mutex_);
  // Every statement of the store is reset after its call, so none is
  // running, as VACUUM needs. The table of keys given (sqlite_sequence) is
  // kept by VACUUM like every other table.
  return FromSqlite(Execute(db_, "VACUUM"));
}

}  // namespace dorvanta
