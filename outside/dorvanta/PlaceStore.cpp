// The places store on SQLite: the table of a history, favorites or
// annotations file, set up in a new file, checked in an existing one and
// brought up from version 1; its places added, replaced, read, listed,
// removed and counted, and the file compacted.
#include "outside/dorvanta/PlaceStore.h"

#include <limits>
#include <string>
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
// Version 2 added the tags, date, third-party id, hours, phone, fax, web
// address, e-mail and offsets of the engine's point.
constexpr int kSchemaVersion = 2;

// The columns version 2 added, as a version 1 file gets them: ALTER TABLE
// adds one column at a time, and a column with a default gives it to every
// row that is there. Adding a column only changes the table's schema, not
// its rows, so bringing a file up to date takes no time and no space
// however many media bytes it holds.
constexpr const char* kAddedColumns[] = {
    "tags TEXT NOT NULL DEFAULT ''",
    "date TEXT NOT NULL DEFAULT ''",
    "third_party_id TEXT NOT NULL DEFAULT ''",
    "hours TEXT NOT NULL DEFAULT ''",
    "phone TEXT NOT NULL DEFAULT ''",
    "fax TEXT NOT NULL DEFAULT ''",
    "web TEXT NOT NULL DEFAULT ''",
    "email TEXT NOT NULL DEFAULT ''",
    "latitude_offset REAL NOT NULL DEFAULT 0",
    "longitude_offset REAL NOT NULL DEFAULT 0",
};

// AUTOINCREMENT keeps keys from being given again after the newest place was
// removed: a key names one place for good, and key order stays the order of
// adding. In a new file the media file's bytes come last, so that reading
// the other columns of a row does not walk through them. ALTER TABLE can
// only append, so in a file brought up from version 1 the added columns
// follow the media bytes. Reading such a column walks through the media
// bytes of a row written since; the rows from before hold no value for the
// added columns (SQLite gives the default) and are read without walking.
// The statements name every column and read both tables alike.
const std::string& CreateTableSql() {
  static const std::string sql = [] {
    std::string create =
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
        "country TEXT NOT NULL, ";
    for (const char* column : kAddedColumns) create += std::string(column) + ", ";
    return create + "media BLOB)";
  }();
  return sql;
}

// Brings a version 1 table to version 2.
const std::string& MigrateSql() {
  static const std::string sql = [] {
    std::string migrate;
    for (const char* column : kAddedColumns) migrate += "ALTER TABLE place ADD COLUMN " + std::string(column) + "; ";
    return migrate + "PRAGMA user_version = 2";
  }();
  return sql;
}

// The columns every version has: the open check of a file of our mark.
// Those version 2 added are checked by the statements of the store.
constexpr const char* kLayoutVersion1 =
    "SELECT key, name, latitude, longitude, category, subcategory, source, description, media_file, "
    "house_number, street, city, state, postal_code, country, media FROM place";

// The columns of a place in the order ReadPlace and BindPlace use, without
// the key and the media bytes.
#define PLACE_V1_COLUMNS                                                                              \
  "name, latitude, longitude, category, subcategory, source, description, media_file, house_number, " \
  "street, city, state, postal_code, country"
#define PLACE_V2_COLUMNS \
  PLACE_V1_COLUMNS ", tags, date, third_party_id, hours, phone, fax, web, email, latitude_offset, longitude_offset"
// What a version 1 file reads as in place of the columns it has not.
#define PLACE_V1_AS_V2 PLACE_V1_COLUMNS ", '', '', '', '', '', '', '', '', 0.0, 0.0"
// Bound values: 1 to 24 the columns, then the media bytes; an update names
// its key and whether it keeps the stored bytes after them.
constexpr int kMediaValue = 25;
constexpr int kKeyValue = 26;
constexpr int kKeepMediaValue = 27;
// Read columns: the key, the 24 columns, then the media bytes.
constexpr int kMediaColumn = 25;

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

// The place of the current row (the key, the columns, then the media bytes
// when asked for); a row that a correct store cannot hold is damage.
DorvantaResult ReadPlace(sqlite3_stmt* statement, bool withMedia, PlaceRecord& out) {
  PlaceRecord r;
  const bool typed = ColumnKey(statement, r.key) && ColumnText(statement, 1, r.name) &&
                     ColumnDouble(statement, 2, r.latitude) && ColumnDouble(statement, 3, r.longitude) &&
                     ColumnInt16(statement, 4, r.category) && ColumnInt16(statement, 5, r.subcategory) &&
                     ColumnText(statement, 6, r.source) && ColumnText(statement, 7, r.description) &&
                     ColumnText(statement, 8, r.mediaFile) && ColumnText(statement, 9, r.houseNumber) &&
                     ColumnText(statement, 10, r.street) && ColumnText(statement, 11, r.city) &&
                     ColumnText(statement, 12, r.state) && ColumnText(statement, 13, r.postalCode) &&
                     ColumnText(statement, 14, r.country) && ColumnText(statement, 15, r.tags) &&
                     ColumnText(statement, 16, r.date) && ColumnText(statement, 17, r.thirdPartyId) &&
                     ColumnText(statement, 18, r.hoursOfOperation) && ColumnText(statement, 19, r.phone) &&
                     ColumnText(statement, 20, r.fax) && ColumnText(statement, 21, r.web) &&
                     ColumnText(statement, 22, r.email) && ColumnDouble(statement, 23, r.latitudeOffset) &&
                     ColumnDouble(statement, 24, r.longitudeOffset) &&
                     (!withMedia || ColumnBytes(statement, kMediaColumn, kMediaBytesMax, r.media));
  if (!typed || CheckPlaceRecord(r) != DorvantaResult::kOk) return DorvantaResult::kDamaged;
  out = std::move(r);
  return DorvantaResult::kOk;
}

// Binds the place's fields as values 1 to 24 and its media bytes as 25.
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
  BindText(s, 15, r.tags);
  BindText(s, 16, r.date);
  BindText(s, 17, r.thirdPartyId);
  BindText(s, 18, r.hoursOfOperation);
  BindText(s, 19, r.phone);
  BindText(s, 20, r.fax);
  BindText(s, 21, r.web);
  BindText(s, 22, r.email);
  sqlite3_bind_double(s, 23, r.latitudeOffset);
  sqlite3_bind_double(s, 24, r.longitudeOffset);
  BindBytes(s, kMediaValue, r.media);
}

}  // namespace

DorvantaResult CheckPlaceRecord(const PlaceRecord& r) {
  const bool ranges = r.category >= 1 && r.category <= 18 && r.subcategory >= 0 &&
                      IsRecordPosition(r.latitude, r.longitude) &&
                      IsRecordPosition(r.latitudeOffset, r.longitudeOffset);
  const bool texts = IsPlaceText(r.name) && IsPlaceText(r.source) && IsPlaceText(r.description) &&
                     IsPlaceText(r.mediaFile) && IsPlaceText(r.houseNumber) && IsPlaceText(r.street) &&
                     IsPlaceText(r.city) && IsPlaceText(r.state) && IsPlaceText(r.postalCode) &&
                     IsPlaceText(r.country) && IsPlaceText(r.tags) && IsPlaceText(r.date) &&
                     IsPlaceText(r.thirdPartyId) && IsPlaceText(r.hoursOfOperation) && IsPlaceText(r.phone) &&
                     IsPlaceText(r.fax) && IsPlaceText(r.web) && IsPlaceText(r.email);
  const bool media = r.media.size() <= kMediaBytesMax;
  return ranges && texts && media ? DorvantaResult::kOk : DorvantaResult::kInvalidRecord;
}

DorvantaResult PlaceStore::Open(const std::string& path, std::unique_ptr<PlaceStore>& out) {
  out.reset();
  const FileKind kind{kApplicationId, kSchemaVersion, CreateTableSql().c_str(), kLayoutVersion1,
                      DorvantaResult::kWrongKind};
  sqlite3* db = nullptr;
  DorvantaResult result = OpenFile(path, kind, true, SQLITE_OPEN_NOFOLLOW, &db);
  if (result != DorvantaResult::kOk) return result;
  // A file the system keeps write-protected opens for reading only.
  std::unique_ptr<PlaceStore> store(new PlaceStore(db, path, sqlite3_db_readonly(db, "main") == 0));
  sqlite3_int64 version = 0;
  if (const int rc = QueryInt(db, "PRAGMA user_version", version); rc != SQLITE_OK) return FromSqlite(rc);
  if (version < kSchemaVersion && store->writable_) {
    if (result = store->Migrate(); result != DorvantaResult::kOk) return result;
    version = kSchemaVersion;
  }
  result = store->Prepare(version == kSchemaVersion);
  if (result == DorvantaResult::kOk) out = std::move(store);
  return result;
}

PlaceStore::PlaceStore(sqlite3* db, std::string path, bool writable)
    : db_(db), path_(std::move(path)), writable_(writable) {}

PlaceStore::~PlaceStore() {
  for (sqlite3_stmt* statement : {count_, add_, update_, get_, all_, remove_, names_, positions_}) {
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db_);
}

DorvantaResult PlaceStore::Migrate() {
  // An ALTER TABLE that fails on the version 1 table (a column of that name
  // there already) is a file of another layout under our mark.
  return MigrateSchema(db_, kSchemaVersion, MigrateSql().c_str(), DorvantaResult::kWrongKind);
}

DorvantaResult PlaceStore::Prepare(bool currentVersion) {
  struct Statement {
    sqlite3_stmt** statement;
    const char* sql;
    bool writes;
  };
  // A version 1 file is prepared only when it cannot be written: it reads
  // its missing columns as empty, and its write statements are not made.
  const Statement statements[] = {
      {&add_,
       "INSERT INTO place (" PLACE_V2_COLUMNS ", media) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
       "?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25)",
       true},
      {&update_,
       "UPDATE place SET name = ?1, latitude = ?2, longitude = ?3, category = ?4, subcategory = ?5, source = ?6, "
       "description = ?7, media_file = ?8, house_number = ?9, street = ?10, city = ?11, state = ?12, "
       "postal_code = ?13, country = ?14, tags = ?15, date = ?16, third_party_id = ?17, hours = ?18, phone = ?19, "
       "fax = ?20, web = ?21, email = ?22, latitude_offset = ?23, longitude_offset = ?24, "
       "media = CASE WHEN ?27 THEN media ELSE ?25 END WHERE key = ?26",
       true},
      {&remove_, "DELETE FROM place WHERE key = ?1", true},
      {&count_, "SELECT count(*) FROM place", false},
      {&get_,
       currentVersion ? "SELECT key, " PLACE_V2_COLUMNS ", media FROM place WHERE key = ?1"
                      : "SELECT key, " PLACE_V1_AS_V2 ", media FROM place WHERE key = ?1",
       false},
      {&all_,
       currentVersion ? "SELECT key, " PLACE_V2_COLUMNS " FROM place ORDER BY key"
                      : "SELECT key, " PLACE_V1_AS_V2 " FROM place ORDER BY key",
       false},
      {&names_, "SELECT key, name FROM place ORDER BY key", false},
      {&positions_, "SELECT key, latitude, longitude FROM place ORDER BY key", false},
  };
  for (const Statement& s : statements) {
    if (s.writes && !writable_) continue;
    const int rc = sqlite3_prepare_v3(db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.statement, nullptr);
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
  if (!writable_) return DorvantaResult::kReadOnly;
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
  if (!writable_) return DorvantaResult::kReadOnly;
  if (const DorvantaResult checked = CheckPlaceRecord(r); checked != DorvantaResult::kOk) return checked;
  std::lock_guard lock(mutex_);
  StatementUse use(update_);
  BindPlace(update_, r);
  sqlite3_bind_int64(update_, kKeyValue, r.key);
  sqlite3_bind_int(update_, kKeepMediaValue, keepMedia ? 1 : 0);
  int changed = 0;
  const int rc = WriteOnce(update_, changed);
  if (rc != SQLITE_OK) return FromSqlite(rc);
  return changed == 0 ? DorvantaResult::kNotFound : DorvantaResult::kOk;
}

DorvantaResult PlaceStore::Remove(std::uint32_t key) {
  if (!writable_) return DorvantaResult::kReadOnly;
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
  if (!writable_) return DorvantaResult::kReadOnly;
  std::lock_guard lock(mutex_);
  // Every statement of the store is reset after its call, so none is
  // running, as VACUUM needs. The table of keys given (sqlite_sequence) is
  // kept by VACUUM like every other table.
  return FromSqlite(Execute(db_, "VACUUM"));
}

}  // namespace dorvanta
