// The point-of-interest store on SQLite: opening and checking a file,
// setting up a new one or bringing a version 1 file up to date, and reading
// and writing records through prepared statements whose values are always
// bound, never written into the SQL.
#include "outside/dorvanta/PoiStore.h"

#include <sqlite3.h>

#include <algorithm>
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
// Version 2 added the engine's other texts, the offsets and the media.
constexpr int kSchemaVersion = 2;

// The columns version 2 added, in the order a version 1 file gets them, so
// that a file brought up to date and a new one have the same table. The
// media bytes come last: reading the other columns of a row does not walk
// through them.
#define POI_ADDED_COLUMNS_SQL                                                                             \
  "description TEXT NOT NULL DEFAULT '', author TEXT NOT NULL DEFAULT '', date TEXT NOT NULL DEFAULT '', " \
  "tags TEXT NOT NULL DEFAULT '', third_party_id TEXT NOT NULL DEFAULT '', "                             \
  "hours TEXT NOT NULL DEFAULT '', state TEXT NOT NULL DEFAULT '', fax TEXT NOT NULL DEFAULT '', "        \
  "web TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '', media_file TEXT NOT NULL DEFAULT '', "   \
  "latitude_offset REAL NOT NULL DEFAULT 0, longitude_offset REAL NOT NULL DEFAULT 0, media BLOB"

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
    "phone TEXT NOT NULL, " POI_ADDED_COLUMNS_SQL ")";

// Brings a version 1 table to version 2; ALTER TABLE adds one column at a
// time, and a column with a default fills every row that is there.
constexpr const char* kMigrate =
    "ALTER TABLE poi ADD COLUMN description TEXT NOT NULL DEFAULT ''; "
    "ALTER TABLE poi ADD COLUMN author TEXT NOT NULL DEFAULT ''; "
    "ALTER TABLE poi ADD COLUMN date TEXT NOT NULL DEFAULT ''; "
    "ALTER TABLE poi ADD COLUMN tags TEXT NOT NULL DEFAULT ''; "
    "ALTER TABLE poi ADD COLUMN third_party_id TEXT NOT NULL DEFAULT ''; "
    "ALTER TABLE poi ADD COLUMN hours TEXT NOT NULL DEFAULT ''; "
    "ALTER TABLE poi ADD COLUMN state TEXT NOT NULL DEFAULT ''; "
    "ALTER TABLE poi ADD COLUMN fax TEXT NOT NULL DEFAULT ''; "
    "ALTER TABLE poi ADD COLUMN web TEXT NOT NULL DEFAULT ''; "
    "ALTER TABLE poi ADD COLUMN email TEXT NOT NULL DEFAULT ''; "
    "ALTER TABLE poi ADD COLUMN media_file TEXT NOT NULL DEFAULT ''; "
    "ALTER TABLE poi ADD COLUMN latitude_offset REAL NOT NULL DEFAULT 0; "
    "ALTER TABLE poi ADD COLUMN longitude_offset REAL NOT NULL DEFAULT 0; "
    "ALTER TABLE poi ADD COLUMN media BLOB; "
    "PRAGMA user_version = 2";

// The columns of a record in the order ReadRecord and the bound values use
// (bound value n is column n - 1); the media bytes are column 25.
#define POI_V1_COLUMNS \
  "key, name, category, subcategory, latitude, longitude, house_number, street, city, postal_code, country, phone"
#define POI_V2_COLUMNS                                                                                \
  POI_V1_COLUMNS ", description, author, date, tags, third_party_id, hours, state, fax, web, email, " \
                 "media_file, latitude_offset, longitude_offset"
// What a version 1 file reads as in place of the columns it has not.
#define POI_V1_AS_V2 POI_V1_COLUMNS ", '', '', '', '', '', '', '', '', '', '', '', 0.0, 0.0"
constexpr int kMediaColumn = 25;
constexpr int kKeepMediaValue = 27;

constexpr std::int64_t kHighestEngineKey = std::numeric_limits<std::int32_t>::max();

bool IsPoiText(const std::string& text) { return text.size() <= kPoiTextMax && IsUtf8(text); }

// The record of the statement's current row; a row that a correct store
// cannot hold (wrong types, values out of range, bad UTF-8) is damage.
DorvantaResult ReadRecord(sqlite3_stmt* statement, bool withMedia, PoiRecord& out) {
  PoiRecord r;
  if (sqlite3_column_type(statement, 0) != SQLITE_INTEGER) return DorvantaResult::kDamaged;
  const sqlite3_int64 key = sqlite3_column_int64(statement, 0);
  if (key < 0 || key > std::numeric_limits<std::uint32_t>::max()) return DorvantaResult::kDamaged;
  r.key = static_cast<std::uint32_t>(key);
  const bool typed =
      ColumnText(statement, 1, r.name) && ColumnInt16(statement, 2, r.category) &&
      ColumnInt16(statement, 3, r.subcategory) && ColumnDouble(statement, 4, r.latitude) &&
      ColumnDouble(statement, 5, r.longitude) && ColumnText(statement, 6, r.houseNumber) &&
      ColumnText(statement, 7, r.street) && ColumnText(statement, 8, r.city) &&
      ColumnText(statement, 9, r.postalCode) && ColumnText(statement, 10, r.country) &&
      ColumnText(statement, 11, r.phone) && ColumnText(statement, 12, r.description) &&
      ColumnText(statement, 13, r.author) && ColumnText(statement, 14, r.date) && ColumnText(statement, 15, r.tags) &&
      ColumnText(statement, 16, r.thirdPartyId) && ColumnText(statement, 17, r.hoursOfOperation) &&
      ColumnText(statement, 18, r.state) && ColumnText(statement, 19, r.fax) && ColumnText(statement, 20, r.web) &&
      ColumnText(statement, 21, r.email) && ColumnText(statement, 22, r.mediaFile) &&
      ColumnDouble(statement, 23, r.latitudeOffset) && ColumnDouble(statement, 24, r.longitudeOffset) &&
      (!withMedia || ColumnBytes(statement, kMediaColumn, kMediaBytesMax, r.media));
  if (!typed || CheckPoiRecord(r) != DorvantaResult::kOk) return DorvantaResult::kDamaged;
  out = std::move(r);
  return DorvantaResult::kOk;
}

// Binds the record's fields as values 1 to 26 (value 1 the key).
void BindRecord(sqlite3_stmt* s, const PoiRecord& r) {
  sqlite3_bind_int64(s, 1, r.key);
  BindText(s, 2, r.name);
  sqlite3_bind_int(s, 3, r.category);
  sqlite3_bind_int(s, 4, r.subcategory);
  sqlite3_bind_double(s, 5, r.latitude);
  sqlite3_bind_double(s, 6, r.longitude);
  BindText(s, 7, r.houseNumber);
  BindText(s, 8, r.street);
  BindText(s, 9, r.city);
  BindText(s, 10, r.postalCode);
  BindText(s, 11, r.country);
  BindText(s, 12, r.phone);
  BindText(s, 13, r.description);
  BindText(s, 14, r.author);
  BindText(s, 15, r.date);
  BindText(s, 16, r.tags);
  BindText(s, 17, r.thirdPartyId);
  BindText(s, 18, r.hoursOfOperation);
  BindText(s, 19, r.state);
  BindText(s, 20, r.fax);
  BindText(s, 21, r.web);
  BindText(s, 22, r.email);
  BindText(s, 23, r.mediaFile);
  sqlite3_bind_double(s, 24, r.latitudeOffset);
  sqlite3_bind_double(s, 25, r.longitudeOffset);
  BindBytes(s, 26, r.media);
}

#define POI_VALUES                                                                                             \
  "?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, " \
  "?24, ?25, ?26"

}  // namespace

DorvantaResult CheckPoiRecord(const PoiRecord& r) {
  const bool ranges = r.category >= kPoiCategoryFirst && r.category <= kPoiCategoryLast && r.subcategory >= 0 &&
                      IsRecordPosition(r.latitude, r.longitude) &&
                      IsRecordPosition(r.latitudeOffset, r.longitudeOffset);
  const bool texts = IsPoiText(r.name) && IsPoiText(r.houseNumber) && IsPoiText(r.street) && IsPoiText(r.city) &&
                     IsPoiText(r.postalCode) && IsPoiText(r.country) && IsPoiText(r.phone) &&
                     IsPoiText(r.description) && IsPoiText(r.author) && IsPoiText(r.date) && IsPoiText(r.tags) &&
                     IsPoiText(r.thirdPartyId) && IsPoiText(r.hoursOfOperation) && IsPoiText(r.state) &&
                     IsPoiText(r.fax) && IsPoiText(r.web) && IsPoiText(r.email) && IsPoiText(r.mediaFile);
  const bool media = r.media.size() <= kMediaBytesMax;
  return ranges && texts && media ? DorvantaResult::kOk : DorvantaResult::kInvalidRecord;
}

DorvantaResult PoiStore::Open(const std::string& path, Access access, std::unique_ptr<PoiStore>& out) {
  out.reset();
  const bool writable = access == Access::kReadWrite;
  const FileKind kind{kApplicationId, kSchemaVersion, kCreateTable, nullptr, DorvantaResult::kNotPoiDatabase};
  sqlite3* db = nullptr;
  DorvantaResult result = OpenFile(path, kind, writable, 0, &db);
  if (result != DorvantaResult::kOk) return result;
  // A file the system keeps write-protected opens for reading only.
  std::unique_ptr<PoiStore> store(new PoiStore(db, path, writable && sqlite3_db_readonly(db, "main") == 0));
  sqlite3_int64 version = 0;
  if (const int rc = QueryInt(db, "PRAGMA user_version", version); rc != SQLITE_OK) return FromSqlite(rc);
  if (version < kSchemaVersion && store->writable_) {
    if (result = store->Migrate(); result != DorvantaResult::kOk) return result;
    version = kSchemaVersion;
  }
  // The statements name the table and every column: a file of our mark
  // whose table is missing or altered does not prepare.
  result = store->Prepare(version == kSchemaVersion);
  if (result == DorvantaResult::kOk) out = std::move(store);
  return result;
}

PoiStore::PoiStore(sqlite3* db, std::string path, bool writable)
    : db_(db), path_(std::move(path)), writable_(writable) {}

PoiStore::~PoiStore() {
  for (sqlite3_stmt* statement : {put_, insert_, insertNext_, nextKey_, update_, get_, getWithMedia_, remove_, count_,
                                  all_, categories_, subcategories_}) {
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db_);
}

DorvantaResult PoiStore::Migrate() {
  // An ALTER TABLE that does not find the version 1 table is a file of
  // another layout under our mark.
  return MigrateSchema(db_, kSchemaVersion, kMigrate, DorvantaResult::kNotPoiDatabase);
}

DorvantaResult PoiStore::Prepare(bool currentVersion) {
  struct Statement {
    sqlite3_stmt** statement;
    const char* sql;
    bool writes;
  };
  // A version 1 file is only ever read: it reads its missing columns as
  // empty, and its write statements are not made.
  const Statement statements[] = {
      {&put_, "INSERT OR REPLACE INTO poi (" POI_V2_COLUMNS ", media) VALUES (" POI_VALUES ")", true},
      {&insert_, "INSERT INTO poi (" POI_V2_COLUMNS ", media) VALUES (" POI_VALUES ")", true},
      {&insertNext_,
       "INSERT INTO poi (" POI_V2_COLUMNS ", media) SELECT coalesce(max(key), 0) + 1, "
       "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, "
       "?25, ?26 FROM poi HAVING coalesce(max(key), 0) < 2147483647",
       true},
      {&update_,
       "UPDATE poi SET name = ?2, category = ?3, subcategory = ?4, latitude = ?5, longitude = ?6, "
       "house_number = ?7, street = ?8, city = ?9, postal_code = ?10, country = ?11, phone = ?12, "
       "description = ?13, author = ?14, date = ?15, tags = ?16, third_party_id = ?17, hours = ?18, state = ?19, "
       "fax = ?20, web = ?21, email = ?22, media_file = ?23, latitude_offset = ?24, longitude_offset = ?25, "
       "media = CASE WHEN ?27 THEN media ELSE ?26 END WHERE key = ?1",
       true},
      {&remove_, "DELETE FROM poi WHERE key = ?1", true},
      {&nextKey_, "SELECT coalesce(max(key), 0) FROM poi", false},
      {&get_,
       currentVersion ? "SELECT " POI_V2_COLUMNS " FROM poi WHERE key = ?1"
                      : "SELECT " POI_V1_AS_V2 " FROM poi WHERE key = ?1",
       false},
      {&getWithMedia_,
       currentVersion ? "SELECT " POI_V2_COLUMNS ", media FROM poi WHERE key = ?1"
                      : "SELECT " POI_V1_AS_V2 ", NULL FROM poi WHERE key = ?1",
       false},
      {&count_, "SELECT count(*) FROM poi", false},
      {&all_,
       currentVersion ? "SELECT " POI_V2_COLUMNS " FROM poi ORDER BY key"
                      : "SELECT " POI_V1_AS_V2 " FROM poi ORDER BY key",
       false},
      {&categories_, "SELECT DISTINCT category FROM poi ORDER BY category", false},
      {&subcategories_, "SELECT DISTINCT subcategory FROM poi WHERE category = ?1 ORDER BY subcategory", false},
  };
  for (const Statement& s : statements) {
    if (s.writes && !writable_) continue;
    const int rc = sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.statement, nullptr);
    if (rc != SQLITE_OK) return (rc & 0xff) == SQLITE_ERROR ? DorvantaResult::kNotPoiDatabase : FromSqlite(rc);
  }
  return DorvantaResult::kOk;
}

int PoiStore::WriteOnce(sqlite3_stmt* statement, int& changed) {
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

DorvantaResult PoiStore::PutLocked(const PoiRecord& r) {
  StatementUse use(put_);
  BindRecord(put_, r);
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

DorvantaResult PoiStore::Insert(const PoiRecord& record) {
  if (!writable_) return DorvantaResult::kReadOnly;
  if (const DorvantaResult checked = CheckPoiRecord(record); checked != DorvantaResult::kOk) return checked;
  std::lock_guard lock(mutex_);
  StatementUse use(insert_);
  BindRecord(insert_, record);
  int changed = 0;
  const int rc = WriteOnce(insert_, changed);
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) return DorvantaResult::kKeyTaken;
  return FromSqlite(rc);
}

DorvantaResult PoiStore::InsertNext(const PoiRecord& record, std::uint32_t& outKey) {
  outKey = 0;
  if (!writable_) return DorvantaResult::kReadOnly;
  if (const DorvantaResult checked = CheckPoiRecord(record); checked != DorvantaResult::kOk) return checked;
  std::lock_guard lock(mutex_);
  StatementUse use(insertNext_);
  BindRecord(insertNext_, record);
  int changed = 0;
  // The key is chosen and the row written in one statement of one
  // transaction: a second writer cannot take the same key in between.
  const int rc = WriteOnce(insertNext_, changed);
  if (rc != SQLITE_OK) return FromSqlite(rc);
  if (changed == 0) return DorvantaResult::kKeyTaken;
  const sqlite3_int64 key = sqlite3_last_insert_rowid(db_);
  if (changed != 1 || key < 1 || key > kHighestEngineKey) return DorvantaResult::kDamaged;
  outKey = static_cast<std::uint32_t>(key);
  return DorvantaResult::kOk;
}

DorvantaResult PoiStore::NextKey(std::uint32_t& out) {
  out = 0;
  std::lock_guard lock(mutex_);
  StatementUse use(nextKey_);
  const int rc = sqlite3_step(nextKey_);
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? DorvantaResult::kDamaged : FromSqlite(rc);
  const sqlite3_int64 highest = sqlite3_column_int64(nextKey_, 0);
  if (highest < 0) return DorvantaResult::kDamaged;
  if (highest >= kHighestEngineKey) return DorvantaResult::kKeyTaken;
  out = static_cast<std::uint32_t>(highest + 1);
  return DorvantaResult::kOk;
}

DorvantaResult PoiStore::Update(const PoiRecord& record, bool keepMedia) {
  if (!writable_) return DorvantaResult::kReadOnly;
  if (const DorvantaResult checked = CheckPoiRecord(record); checked != DorvantaResult::kOk) return checked;
  std::lock_guard lock(mutex_);
  StatementUse use(update_);
  BindRecord(update_, record);
  sqlite3_bind_int(update_, kKeepMediaValue, keepMedia ? 1 : 0);
  int changed = 0;
  const int rc = WriteOnce(update_, changed);
  if (rc != SQLITE_OK) return FromSqlite(rc);
  return changed == 0 ? DorvantaResult::kNotFound : DorvantaResult::kOk;
}

DorvantaResult PoiStore::Get(std::uint32_t key, PoiRecord& out, Media media) {
  std::lock_guard lock(mutex_);
  sqlite3_stmt* const statement = media == Media::kRead ? getWithMedia_ : get_;
  StatementUse use(statement);
  sqlite3_bind_int64(statement, 1, key);
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_DONE) return DorvantaResult::kNotFound;
  if (rc != SQLITE_ROW) return FromSqlite(rc);
  return ReadRecord(statement, media == Media::kRead, out);
}

DorvantaResult PoiStore::Remove(std::uint32_t key) {
  if (!writable_) return DorvantaResult::kReadOnly;
  std::lock_guard lock(mutex_);
  StatementUse use(remove_);
  sqlite3_bind_int64(remove_, 1, key);
  int changed = 0;
  const int rc = WriteOnce(remove_, changed);
  if (rc != SQLITE_OK) return FromSqlite(rc);
  return changed == 0 ? DorvantaResult::kNotFound : DorvantaResult::kOk;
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
    if (const DorvantaResult read = ReadRecord(all_, false, record); read != DorvantaResult::kOk) return read;
    if (!visit(record)) return DorvantaResult::kOk;
  }
}

DorvantaResult PoiStore::ListSmallInts(sqlite3_stmt* statement, std::vector<std::int16_t>& out) {
  std::vector<std::int16_t> values;
  for (;;) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    std::int16_t value = 0;
    if (!ColumnInt16(statement, 0, value)) return DorvantaResult::kDamaged;
    values.push_back(value);
  }
  out = std::move(values);
  return DorvantaResult::kOk;
}

DorvantaResult PoiStore::Categories(std::vector<std::int16_t>& out) {
  out.clear();
  std::lock_guard lock(mutex_);
  StatementUse use(categories_);
  return ListSmallInts(categories_, out);
}

DorvantaResult PoiStore::SubCategories(std::int16_t category, std::vector<std::int16_t>& out) {
  out.clear();
  std::lock_guard lock(mutex_);
  StatementUse use(subcategories_);
  sqlite3_bind_int(subcategories_, 1, category);
  return ListSmallInts(subcategories_, out);
}

DorvantaResult PoiStore::Compact() {
  if (!writable_) return DorvantaResult::kReadOnly;
  std::lock_guard lock(mutex_);
  // Every statement of the store is reset after its call, so none is
  // running, as VACUUM needs.
  return FromSqlite(Execute(db_, "VACUUM"));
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
