// The point-of-interest store on SQLite: opening and checking a file,
// setting up a new one, and reading and writing records through prepared
// statements whose values are always bound, never written into the SQL.
#include "outside/dorvanta/PoiStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "outside/dorvanta/SqliteFile.h"

namespace dorvanta {

using namespace detail;

namespace {

// "PoiD" in the database header's application id: the mark of a
// point-of-interest database, which other SQLite files do not carry.
constexpr int kApplicationId = 0x506F6944;
// The schema this code writes and reads; a file of a higher version was
// written by a newer server and is refused rather than half understood.
constexpr int kSchemaVersion = 1;

constexpr const char* kCreateTable =
    "CREATE TABLE poi ("
    "key INTEGER PRIMARY KEY CHECK (key BETWEEN 0 AND 4294967295), "
    "name TEXT NOT NULL, "
    "category INTEGER NOT NULL, "
    "subcategory INTEGER NOT NULL, "
    "latitude REAL NOT NULL, "
    "longitude REAL NOT NULL, "
    "house_number TEXT NOT NULL, "
    "street TEXT NOT NULL, "
    "city TEXT NOT NULL, "
    "postal_code TEXT NOT NULL, "
    "country TEXT NOT NULL, "
    "phone TEXT NOT NULL)";

// The columns in the order ReadRecord and the put statement use.
#define POI_COLUMNS \
  "key, name, category, subcategory, latitude, longitude, house_number, street, city, postal_code, country, phone"

// The record of the statement's current row; a row that a correct store
// cannot hold (wrong types, values out of range, bad UTF-8) is damage.
DorvantaResult ReadRecord(sqlite3_stmt* statement, PoiRecord& out) {
  PoiRecord r;
  if (sqlite3_column_type(statement, 0) != SQLITE_INTEGER) return DorvantaResult::kDamaged;
  const sqlite3_int64 key = sqlite3_column_int64(statement, 0);
  if (key < 0 || key > std::numeric_limits<std::uint32_t>::max()) return DorvantaResult::kDamaged;
  r.key = static_cast<std::uint32_t>(key);
  const bool typed = ColumnText(statement, 1, r.name) && ColumnInt16(statement, 2, r.category) &&
                     ColumnInt16(statement, 3, r.subcategory) && ColumnDouble(statement, 4, r.latitude) &&
                     ColumnDouble(statement, 5, r.longitude) && ColumnText(statement, 6, r.houseNumber) &&
                     ColumnText(statement, 7, r.street) && ColumnText(statement, 8, r.city) &&
                     ColumnText(statement, 9, r.postalCode) && ColumnText(statement, 10, r.country) &&
                     ColumnText(statement, 11, r.phone);
  if (!typed || CheckPoiRecord(r) != DorvantaResult::kOk) return DorvantaResult::kDamaged;
  out = std::move(r);
  return DorvantaResult::kOk;
}

}  // namespace

DorvantaResult CheckPoiRecord(const PoiRecord& r) {
  const bool ranges = r.category >= kPoiCategoryFirst && r.category <= kPoiCategoryLast && r.subcategory >= 0 &&
                      std::isfinite(r.latitude) && std::isfinite(r.longitude) && std::fabs(r.latitude) <= 90.0 &&
                      std::fabs(r.longitude) <= 180.0;
  const bool texts = IsUtf8(r.name) && IsUtf8(r.houseNumber) && IsUtf8(r.street) && IsUtf8(r.city) &&
                     IsUtf8(r.postalCode) && IsUtf8(r.country) && IsUtf8(r.phone);
  return ranges && texts ? DorvantaResult::kOk : DorvantaResult::kInvalidRecord;
}

DorvantaResult PoiStore::Open(const std::string& path, Access access, std::unique_ptr<PoiStore>& out) {
  out.reset();
  const bool writable = access == Access::kReadWrite;
  const FileKind kind{kApplicationId, kSchemaVersion, kCreateTable, nullptr, DorvantaResult::kNotPoiDatabase};
  sqlite3* db = nullptr;
  DorvantaResult result = OpenFile(path, kind, writable, 0, &db);
  if (result != DorvantaResult::kOk) return result;
  std::unique_ptr<PoiStore> store(new PoiStore(db, path, writable));
  // The statements name the table and every column: a file of our mark
  // whose table is missing or altered does not prepare.
  result = store->Prepare();
  if (result == DorvantaResult::kOk) out = std::move(store);
  return result;
}

PoiStore::PoiStore(sqlite3* db, std::string path, bool writable)
    : db_(db), path_(std::move(path)), writable_(writable) {}

PoiStore::~PoiStore() {
  for (sqlite3_stmt* statement : {put_, get_, remove_, count_, all_}) sqlite3_finalize(statement);
  sqlite3_close_v2(db_);
}

DorvantaResult PoiStore::Prepare() {
  struct {
    sqlite3_stmt** statement;
    const char* sql;
  } const statements[] = {
      {&put_, "INSERT OR REPLACE INTO poi (" POI_COLUMNS ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"},
      {&get_, "SELECT " POI_COLUMNS " FROM poi WHERE key = ?1"},
      {&remove_, "DELETE FROM poi WHERE key = ?1"},
      {&count_, "SELECT count(*) FROM poi"},
      {&all_, "SELECT " POI_COLUMNS " FROM poi ORDER BY key"},
  };
  for (const auto& s : statements) {
    const int rc = sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.statement, nullptr);
    if (rc != SQLITE_OK) return (rc & 0xff) == SQLITE_ERROR ? DorvantaResult::kNotPoiDatabase : FromSqlite(rc);
  }
  return DorvantaResult::kOk;
}

DorvantaResult PoiStore::PutLocked(const PoiRecord& r) {
  StatementUse use(put_);
  sqlite3_bind_int64(put_, 1, r.key);
  BindText(put_, 2, r.name);
  sqlite3_bind_int(put_, 3, r.category);
  sqlite3_bind_int(put_, 4, r.subcategory);
  sqlite3_bind_double(put_, 5, r.latitude);
  sqlite3_bind_double(put_, 6, r.longitude);
  BindText(put_, 7, r.houseNumber);
  BindText(put_, 8, r.street);
  BindText(put_, 9, r.city);
  BindText(put_, 10, r.postalCode);
  BindText(put_, 11, r.country);
  BindText(put_, 12, r.phone);
  const int rc = sqlite3_step(put_);
  return rc == SQLITE_DONE ? DorvantaResult::kOk : FromSqlite(rc);
}

DorvantaResult PoiStore::Put(const PoiRecord& record) {
  if (!writable_) return DorvantaResult::kReadOnly;
  if (const DorvantaResult checked = CheckPoiRecord(record); checked != DorvantaResult::kOk) return checked;
  std::lock_guard lock(mutex_);
  return PutLocked(record);
}

DorvantaResult PoiStore::PutAll(std::span<const PoiRecord> records) {
  if (!writable_) return DorvantaResult::kReadOnly;
  for (const PoiRecord& record : records) {
    if (const DorvantaResult checked = CheckPoiRecord(record); checked != DorvantaResult::kOk) return checked;
  }
  std::lock_guard lock(mutex_);
  int rc = Execute(db_, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return FromSqlite(rc);
  DorvantaResult result = DorvantaResult::kOk;
  for (const PoiRecord& record : records) {
    result = PutLocked(record);
    if (result != DorvantaResult::kOk) break;
  }
  if (result == DorvantaResult::kOk) {
    rc = Execute(db_, "COMMIT");
    result = FromSqlite(rc);
  }
  // A failed write or commit leaves the transaction open: undo all of it.
  if (sqlite3_get_autocommit(db_) == 0) Execute(db_, "ROLLBACK");
  return result;
}

DorvantaResult PoiStore::Get(std::uint32_t key, PoiRecord& out) {
  std::lock_guard lock(mutex_);
  StatementUse use(get_);
  sqlite3_bind_int64(get_, 1, key);
  const int rc = sqlite3_step(get_);
  if (rc == SQLITE_DONE) return DorvantaResult::kNotFound;
  if (rc != SQLITE_ROW) return FromSqlite(rc);
  return ReadRecord(get_, out);
}

DorvantaResult PoiStore::Remove(std::uint32_t key) {
  if (!writable_) return DorvantaResult::kReadOnly;
  std::lock_guard lock(mutex_);
  StatementUse use(remove_);
  sqlite3_bind_int64(remove_, 1, key);
  const int rc = sqlite3_step(remove_);
  if (rc != SQLITE_DONE) return FromSqlite(rc);
  return sqlite3_changes(db_) == 0 ? DorvantaResult::kNotFound : DorvantaResult::kOk;
}

DorvantaResult PoiStore::Count(std::uint64_t& out) {
  std::lock_guard lock(mutex_);
  StatementUse use(count_);
  const int rc = sqlite3_step(count_);
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? DorvantaResult::kDamaged : FromSqlite(rc);
  out = static_cast<std::uint64_t>(sqlite3_column_int64(count_, 0));
  return DorvantaResult::kOk;
}

DorvantaResult PoiStore::ForEach(const std::function<bool(const PoiRecord&)>& visit) {
  std::lock_guard lock(mutex_);
  StatementUse use(all_);
  for (;;) {
    const int rc = sqlite3_step(all_);
    if (rc == SQLITE_DONE) return DorvantaResult::kOk;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    PoiRecord record;
    if (const DorvantaResult read = ReadRecord(all_, record); read != DorvantaResult::kOk) return read;
    if (!visit(record)) return DorvantaResult::kOk;
  }
}

DorvantaResult PoiStore::LimitCache(int pages, int kibibytes, std::int64_t& outPages) {
  std::lock_guard lock(mutex_);
  sqlite3_int64 pageSize = 0;
  if (const int rc = QueryInt(db_, "PRAGMA page_size", pageSize); rc != SQLITE_OK) return FromSqlite(rc);
  if (pageSize < 1) return DorvantaResult::kDamaged;
  const sqlite3_int64 byMemory = std::max(1, kibibytes) * sqlite3_int64{1024} / pageSize;
  const sqlite3_int64 limit = std::max<sqlite3_int64>(1, std::min<sqlite3_int64>(std::max(1, pages), byMemory));
  // A pragma takes no bound value; the number is made here, from integers.
  const std::string sql = "PRAGMA cache_size = " + std::to_string(limit);
  int rc = Execute(db_, sql.c_str());
  sqlite3_int64 kept = 0;
  if (rc == SQLITE_OK) rc = QueryInt(db_, "PRAGMA cache_size", kept);
  if (rc != SQLITE_OK) return FromSqlite(rc);
  outPages = kept;
  return DorvantaResult::kOk;
}

}  // namespace dorvanta
