// The address store on SQLite: the place and street tables of a city or
// postal database with their full-text indexes, set up in a new file and
// checked in an existing one, written in one transaction and searched with
// bound values only (a typed text reaches SQLite as a bound FTS5 query made
// of quoted words, never as SQL).
#include "outside/dorvanta/AddressStore.h"

#include <cstddef>
#include <initializer_list>
#include <limits>
#include <utility>

#include "outside/dorvanta/SqliteFile.h"

namespace dorvanta {

using namespace detail;

namespace {

// "CtyD" and "PstD" in the database header's application id: the marks of
// a city and of a postal database.
constexpr int kCityApplicationId = 0x43747944;
constexpr int kPostalApplicationId = 0x50737444;
// The schema this code writes and reads; a file of a higher version was
// written by a newer server and is refused rather than half understood.
constexpr int kSchemaVersion = 1;

// The longest name stored: the map engine's name texts hold 250 bytes.
constexpr std::size_t kMaxNameBytes = 250;

// The feature ids are the map engine's signed 32-bit ids. The search tables
// hold only the index of the names' search forms (contentless), under the
// keys of the rows they index.
constexpr const char* kCreateTables =
    "CREATE TABLE place ("
    "key INTEGER PRIMARY KEY, "
    "name TEXT NOT NULL UNIQUE); "
    "CREATE TABLE street ("
    "key INTEGER PRIMARY KEY, "
    "place INTEGER NOT NULL REFERENCES place (key), "
    "name TEXT NOT NULL, "
    "map TEXT NOT NULL, "
    "feature1 INTEGER NOT NULL CHECK (feature1 BETWEEN -2147483648 AND 2147483647), "
    "feature2 INTEGER NOT NULL CHECK (feature2 BETWEEN -2147483648 AND 2147483647), "
    "feature3 INTEGER NOT NULL CHECK (feature3 BETWEEN -2147483648 AND 2147483647)); "
    "CREATE INDEX street_place ON street (place); "
    "CREATE VIRTUAL TABLE place_search USING fts5(form, content='', "
    "tokenize='unicode61 remove_diacritics 2'); "
    "CREATE VIRTUAL TABLE street_search USING fts5(form, content='', "
    "tokenize='unicode61 remove_diacritics 2')";

constexpr const char* kLayout =
    "SELECT p.key, p.name, s.key, s.place, s.name, s.map, s.feature1, s.feature2, s.feature3, ps.form, ss.form "
    "FROM place p, street s, place_search ps, street_search ss";

bool ColumnFeatureId(sqlite3_stmt* statement, int column, std::int32_t& out) {
  if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) return false;
  const sqlite3_int64 value = sqlite3_column_int64(statement, column);
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

bool StoredText(const std::string& text) { return !text.empty() && text.size() <= kMaxNameBytes && IsUtf8(text); }

}  // namespace

DorvantaResult CheckAddressStreet(const AddressStreet& s) {
  const bool ok = StoredText(s.place) && StoredText(s.name) && StoredText(s.map);
  return ok ? DorvantaResult::kOk : DorvantaResult::kInvalidRecord;
}

DorvantaResult AddressStore::Open(const std::string& path, AddressKind kind, Access access,
                                  std::unique_ptr<AddressStore>& out) {
  out.reset();
  const int applicationId = kind == AddressKind::kCity ? kCityApplicationId : kPostalApplicationId;
  const FileKind fileKind{applicationId, kSchemaVersion, kCreateTables, kLayout, DorvantaResult::kWrongKind};
  sqlite3* db = nullptr;
  const DorvantaResult result = OpenFile(path, fileKind, access == Access::kReadWrite, SQLITE_OPEN_NOFOLLOW, &db);
  if (result == DorvantaResult::kOk) out.reset(new AddressStore(db, path, kind));
  return result;
}

AddressStore::AddressStore(sqlite3* db, std::string path, AddressKind kind)
    : db_(db), path_(std::move(path)), kind_(kind) {}

AddressStore::~AddressStore() { sqlite3_close_v2(db_); }

struct AddressStore::PutStatements {
  explicit PutStatements(sqlite3* db)
      : findPlace(db, "SELECT key FROM place WHERE name = ?1"),
        insertPlace(db, "INSERT INTO place (name) VALUES (?1)"),
        indexPlace(db, "INSERT INTO place_search (rowid, form) VALUES (?1, ?2)"),
        insertStreet(db,
                     "INSERT INTO street (place, name, map, feature1, feature2, feature3) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
        indexStreet(db, "INSERT INTO street_search (rowid, form) VALUES (?1, ?2)") {}
  // SQLite's code of the first preparation that failed, else SQLITE_OK.
  int rc() const {
    for (const Statement* s : {&findPlace, &insertPlace, &indexPlace, &insertStreet, &indexStreet}) {
      if (s->rc() != SQLITE_OK) return s->rc();
    }
    return SQLITE_OK;
  }
  Statement findPlace;
  Statement insertPlace;
  Statement indexPlace;
  Statement insertStreet;
  Statement indexStreet;
};

DorvantaResult AddressStore::PlaceKeyLocked(PutStatements& statements, const std::string& place,
                                            std::int64_t& key) {
  sqlite3_stmt* find = statements.findPlace.get();
  StatementUse findUse(find);
  BindText(find, 1, place);
  int rc = sqlite3_step(find);
  if (rc == SQLITE_ROW) {
    key = sqlite3_column_int64(find, 0);
    return DorvantaResult::kOk;
  }
  if (rc != SQLITE_DONE) return FromSqlite(rc);

  sqlite3_stmt* insert = statements.insertPlace.get();
  sqlite3_stmt* index = statements.indexPlace.get();
  StatementUse insertUse(insert);
  StatementUse indexUse(index);
  BindText(insert, 1, place);
  if (rc = sqlite3_step(insert); rc != SQLITE_DONE) return FromSqlite(rc);
  key = sqlite3_last_insert_rowid(db_);
  sqlite3_bind_int64(index, 1, key);
  BindText(index, 2, AddressSearchForm(place, true));
  rc = sqlite3_step(index);
  return rc == SQLITE_DONE ? DorvantaResult::kOk : FromSqlite(rc);
}

DorvantaResult AddressStore::PutLocked(PutStatements& statements, const AddressStreet& s) {
  std::int64_t place = 0;
  if (const DorvantaResult result = PlaceKeyLocked(statements, s.place, place); result != DorvantaResult::kOk) {
    return result;
  }
  Statement& insert = statements.insertStreet;
  Statement& index = statements.indexStreet;
  StatementUse insertUse(insert.get());
  StatementUse indexUse(index.get());
  sqlite3_bind_int64(insert.get(), 1, place);
  BindText(insert.get(), 2, s.name);
  BindText(insert.get(), 3, s.map);
  sqlite3_bind_int(insert.get(), 4, s.fid1);
  sqlite3_bind_int(insert.get(), 5, s.fid2);
  sqlite3_bind_int(insert.get(), 6, s.fid3);
  int rc = sqlite3_step(insert.get());
  if (rc != SQLITE_DONE) return FromSqlite(rc);
  sqlite3_bind_int64(index.get(), 1, sqlite3_last_insert_rowid(db_));
  BindText(index.get(), 2, AddressSearchForm(s.name, true));
  rc = sqlite3_step(index.get());
  return rc == SQLITE_DONE ? DorvantaResult::kOk : FromSqlite(rc);
}

DorvantaResult AddressStore::PutAll(std::span<const AddressStreet> streets) {
  for (const AddressStreet& street : streets) {
    if (const DorvantaResult checked = CheckAddressStreet(street); checked != DorvantaResult::kOk) return checked;
  }
  std::lock_guard lock(mutex_);
  int rc = Execute(db_, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return FromSqlite(rc);
  DorvantaResult result = DorvantaResult::kOk;
  {
    PutStatements statements(db_);
    if (statements.rc() != SQLITE_OK) result = FromSqlite(statements.rc());
    for (std::size_t i = 0; i < streets.size() && result == DorvantaResult::kOk; ++i) {
      result = PutLocked(statements, streets[i]);
    }
  }  // finalized before the commit
  if (result == DorvantaResult::kOk) {
    // The index is searched often and written once: merged into one b-tree.
    rc = Execute(db_, "INSERT INTO place_search (place_search) VALUES ('optimize'); "
                      "INSERT INTO street_search (street_search) VALUES ('optimize')");
    if (rc == SQLITE_OK) rc = Execute(db_, "COMMIT");
    result = FromSqlite(rc);
  }
  // A failed write or commit leaves the transaction open: undo all of it.
  if (sqlite3_get_autocommit(db_) == 0) Execute(db_, "ROLLBACK");
  return result;
}

DorvantaResult AddressStore::FindPlaces(const AddressQuery& query, std::vector<AddressPlace>& out) {
  out.clear();
  if (query.kind == AddressQuery::Kind::kNone) return DorvantaResult::kOk;
  std::lock_guard lock(mutex_);
  const bool all = query.kind == AddressQuery::Kind::kAll;
  Statement select(db_, all ? "SELECT key, name FROM place"
                            : "SELECT p.key, p.name FROM place_search JOIN place p ON p.key = place_search.rowid "
                              "WHERE place_search MATCH ?1");
  if (select.rc() != SQLITE_OK) return FromSqlite(select.rc());
  if (!all) BindText(select.get(), 1, query.match);
  for (;;) {
    const int rc = sqlite3_step(select.get());
    if (rc == SQLITE_DONE) return DorvantaResult::kOk;
    if (rc != SQLITE_ROW) {
      out.clear();
      return FromSqlite(rc);
    }
    AddressPlace place;
    place.key = sqlite3_column_int64(select.get(), 0);
    if (!ColumnText(select.get(), 1, place.name) || !StoredText(place.name)) {
      out.clear();
      return DorvantaResult::kDamaged;
    }
    out.push_back(std::move(place));
  }
}

DorvantaResult AddressStore::FindStreets(const AddressQuery& query, std::int64_t placeKey,
                                         std::vector<AddressStreet>& out) {
  if (query.kind == AddressQuery::Kind::kNone) return DorvantaResult::kOk;
  std::lock_guard lock(mutex_);
  const bool all = query.kind == AddressQuery::Kind::kAll;
  // With a name typed, the search index leads (CROSS JOIN keeps that order):
  // left to itself SQLite went through every street of the place and asked
  // the index about each, which costs in proportion to the place, not to
  // what is found.
  Statement select(db_, all ? "SELECT p.name, s.name, s.map, s.feature1, s.feature2, s.feature3 "
                              "FROM street s JOIN place p ON p.key = s.place WHERE s.place = ?1 ORDER BY s.key"
                            : "SELECT p.name, s.name, s.map, s.feature1, s.feature2, s.feature3 "
                              "FROM street_search CROSS JOIN street s ON s.key = street_search.rowid "
                              "JOIN place p ON p.key = s.place "
                              "WHERE street_search MATCH ?2 AND s.place = ?1 ORDER BY s.key");
  if (select.rc() != SQLITE_OK) return FromSqlite(select.rc());
  sqlite3_bind_int64(select.get(), 1, placeKey);
  if (!all) BindText(select.get(), 2, query.match);
  const std::size_t before = out.size();
  for (;;) {
    const int rc = sqlite3_step(select.get());
    if (rc == SQLITE_DONE) return DorvantaResult::kOk;
    AddressStreet street;
    const bool read = rc == SQLITE_ROW && ColumnText(select.get(), 0, street.place) &&
                      ColumnText(select.get(), 1, street.name) && ColumnText(select.get(), 2, street.map) &&
                      ColumnFeatureId(select.get(), 3, street.fid1) && ColumnFeatureId(select.get(), 4, street.fid2) &&
                      ColumnFeatureId(select.get(), 5, street.fid3) &&
                      CheckAddressStreet(street) == DorvantaResult::kOk;
    if (!read) {
      out.resize(before);
      return rc == SQLITE_ROW ? DorvantaResult::kDamaged : FromSqlite(rc);
    }
    out.push_back(std::move(street));
  }
}

}  // namespace dorvanta
