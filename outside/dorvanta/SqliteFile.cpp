// The stores' common SQLite work: codes, fixed SQL, typed columns, and the
// open check that tells a file of the asked kind from every other file.
#include "outside/dorvanta/SqliteFile.h"

#include <limits>

#include "platform/os/text.h"

namespace dorvanta::detail {
namespace {

// SQLite's check of the whole file: pages, records and indexes (it leaves
// out only the match of indexes to their tables' contents).
DorvantaResult QuickCheck(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &statement, nullptr);
  DorvantaResult result = FromSqlite(rc);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) {
      result = rc == SQLITE_DONE ? DorvantaResult::kDamaged : FromSqlite(rc);
    } else {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      const bool ok = text != nullptr && std::string_view(reinterpret_cast<const char*>(text)) == "ok";
      result = ok ? DorvantaResult::kOk : DorvantaResult::kDamaged;
    }
  }
  sqlite3_finalize(statement);
  return result;
}

// Sets up the tables and the header marks of a file that holds nothing yet.
// Inside one write transaction, so that a second writer setting up the same
// file waits, and then finds it set up.
DorvantaResult SetUp(sqlite3* db, const FileKind& kind) {
  int rc = Execute(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return FromSqlite(rc);
  sqlite3_int64 objects = 0;
  sqlite3_int64 applicationId = 0;
  rc = QueryInt(db, "SELECT count(*) FROM sqlite_schema", objects);
  if (rc == SQLITE_OK) rc = QueryInt(db, "PRAGMA application_id", applicationId);
  DorvantaResult result = FromSqlite(rc);
  if (result == DorvantaResult::kOk && objects == 0) {
    rc = Execute(db, kind.setUpSql);
    // Pragmas take no bound values; both numbers are the kind's constants.
    if (rc == SQLITE_OK) {
      const std::string marks = "PRAGMA application_id = " + std::to_string(kind.applicationId) +
                                "; PRAGMA user_version = " + std::to_string(kind.schemaVersion);
      rc = Execute(db, marks.c_str());
    }
    if (rc == SQLITE_OK) rc = Execute(db, "COMMIT");
    result = FromSqlite(rc);
  } else if (result == DorvantaResult::kOk && applicationId != kind.applicationId) {
    result = kind.otherKind;
  }
  if (sqlite3_get_autocommit(db) == 0) Execute(db, "ROLLBACK");
  return result;
}

// What the file is, read from its header: kOk for a file of the kind of a
// version this code reads.
DorvantaResult CheckHeader(sqlite3* db, const FileKind& kind, bool writable) {
  sqlite3_int64 applicationId = 0;
  sqlite3_int64 version = 0;
  sqlite3_int64 objects = 0;
  int rc = QueryInt(db, "PRAGMA application_id", applicationId);
  if (rc == SQLITE_OK) rc = QueryInt(db, "PRAGMA user_version", version);
  if (rc == SQLITE_OK) rc = QueryInt(db, "SELECT count(*) FROM sqlite_schema", objects);
  if (rc != SQLITE_OK) return FromSqlite(rc);
  if (applicationId != kind.applicationId) {
    const bool blank = applicationId == 0 && version == 0 && objects == 0;
    if (!blank || !writable) return kind.otherKind;
    return SetUp(db, kind);
  }
  if (version > kind.schemaVersion) return DorvantaResult::kNewerVersion;
  if (version < 1) return kind.otherKind;
  return DorvantaResult::kOk;
}

DorvantaResult CheckLayout(sqlite3* db, const FileKind& kind) {
  if (kind.layoutSql == nullptr) return DorvantaResult::kOk;
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(db, kind.layoutSql, -1, &statement, nullptr);
  sqlite3_finalize(statement);
  if (rc == SQLITE_OK) return DorvantaResult::kOk;
  return (rc & 0xff) == SQLITE_ERROR ? kind.otherKind : FromSqlite(rc);
}

}  // namespace

DorvantaResult FromSqlite(int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return DorvantaResult::kOk;
    case SQLITE_NOTADB: return DorvantaResult::kNotADatabase;
    case SQLITE_CORRUPT: return DorvantaResult::kDamaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DorvantaResult::kBusy;
    case SQLITE_CANTOPEN: return DorvantaResult::kCannotOpen;
    case SQLITE_READONLY: return DorvantaResult::kReadOnly;
    default: return DorvantaResult::kIoError;
  }
}

int Execute(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

int QueryInt(sqlite3* db, const char* sql, sqlite3_int64& value) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      value = sqlite3_column_int64(statement, 0);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(statement);
  return rc;
}

bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead == 0) return false;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if ((lead & 0xe0) == 0xc0) {
      length = 2, code = lead & 0x1fu, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3, code = lead & 0x0fu, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3fu);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not
    // characters.
    if (code < least || !platform::IsScalarValue(code)) return false;
    i += length;
  }
  return true;
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void BindBytes(sqlite3_stmt* statement, int index, const std::string& bytes) {
  if (bytes.empty()) {
    sqlite3_bind_null(statement, index);
    return;
  }
  sqlite3_bind_blob64(statement, index, bytes.data(), bytes.size(), SQLITE_STATIC);
}

bool ColumnText(sqlite3_stmt* statement, int column, std::string& out) {
  if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return false;
  const unsigned char* text = sqlite3_column_text(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  if (text == nullptr || size < 0) return false;
  out.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
  return true;
}

bool ColumnInt16(sqlite3_stmt* statement, int column, std::int16_t& out) {
  if (sqlite3_column_type(statement, column) != SQLITE_INTEGER) return false;
  const sqlite3_int64 value = sqlite3_column_int64(statement, column);
  if (value < std::numeric_limits<std::int16_t>::min() || value > std::numeric_limits<std::int16_t>::max()) return false;
  out = static_cast<std::int16_t>(value);
  return true;
}

bool ColumnDouble(sqlite3_stmt* statement, int column, double& out) {
  const int type = sqlite3_column_type(statement, column);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return false;
  out = sqlite3_column_double(statement, column);
  return true;
}

bool ColumnBytes(sqlite3_stmt* statement, int column, std::size_t maxBytes, std::string& out) {
  const int type = sqlite3_column_type(statement, column);
  if (type == SQLITE_NULL) {
    out.clear();
    return true;
  }
  if (type != SQLITE_BLOB) return false;
  const void* bytes = sqlite3_column_blob(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  if (size < 0 || static_cast<std::size_t>(size) > maxBytes || (bytes == nullptr && size != 0)) return false;
  out.assign(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
  return true;
}

DorvantaResult OpenFile(const std::string& path, const FileKind& kind, bool writable, int extraFlags,
                        sqlite3** out) {
  *out = nullptr;
  if (path.empty() || path.find('\0') != std::string::npos) return DorvantaResult::kCannotOpen;
  // Calls are serialised by each store's own mutex, so SQLite's is not needed.
  const int flags = (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE | extraFlags;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);  // a handle comes back also when opening failed
    return FromSqlite(rc);
  }
  // Another connection writing the same file makes this one wait a little
  // before it gives up with kBusy.
  sqlite3_busy_timeout(db, 2000);
  DorvantaResult result = CheckHeader(db, kind, writable);
  if (result == DorvantaResult::kOk) result = QuickCheck(db);
  if (result == DorvantaResult::kOk) result = CheckLayout(db, kind);
  if (result != DorvantaResult::kOk) {
    sqlite3_close_v2(db);
    return result;
  }
  *out = db;
  return DorvantaResult::kOk;
}

DorvantaResult MigrateSchema(sqlite3* db, int schemaVersion, const char* migrateSql, DorvantaResult otherLayout) {
  int rc = Execute(db, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) return FromSqlite(rc);
  // Another connection may have brought the file up to date while this one
  // waited for the write lock.
  sqlite3_int64 version = 0;
  rc = QueryInt(db, "PRAGMA user_version", version);
  if (rc == SQLITE_OK && version < schemaVersion) rc = Execute(db, migrateSql);
  if (rc == SQLITE_OK) rc = Execute(db, "COMMIT");
  if (sqlite3_get_autocommit(db) == 0) Execute(db, "ROLLBACK");
  if ((rc & 0xff) == SQLITE_ERROR) return otherLayout;
  return FromSqlite(rc);
}

}  // namespace dorvanta::detail
