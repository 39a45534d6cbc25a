// What the database server's stores share on SQLite: turning SQLite's codes
// into the server's, running fixed SQL, reading typed columns, and opening a
// file of one of the server's kinds. Each kind is marked by an application id
// in the database header and a schema version, so that a file of another
// kind, a foreign file or a newer one is refused instead of misread.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "outside/dorvanta/DorvantaResult.h"

namespace dorvanta::detail {

DorvantaResult FromSqlite(int rc);

// Resets a statement and clears its bindings when a call is done with it,
// however the call ends.
class StatementUse {
 public:
  explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
  ~StatementUse() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

 private:
  sqlite3_stmt* statement_;
};

// A statement prepared for one call, finalized however the call ends.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // SQLite's code of the preparation; get() is null unless it is SQLITE_OK.
  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return statement_; }

 private:
  sqlite3_stmt* statement_ = nullptr;
  int rc_ = SQLITE_OK;
};

// Runs SQL without results (fixed texts only).
int Execute(sqlite3* db, const char* sql);
// The integer the first row of a one-value query gives.
int QueryInt(sqlite3* db, const char* sql, sqlite3_int64& value);

// True for valid UTF-8 without NUL.
bool IsUtf8(std::string_view text);

void BindText(sqlite3_stmt* statement, int index, const std::string& text);
// Binds bytes without copying them (they must stay until the statement is
// reset); no bytes bind as NULL, which is how the stores keep "none".
void BindBytes(sqlite3_stmt* statement, int index, const std::string& bytes);
// Each reads one column of the current row; false when the column's type or
// value is not what the store writes there.
bool ColumnText(sqlite3_stmt* statement, int column, std::string& out);
bool ColumnInt16(sqlite3_stmt* statement, int column, std::int16_t& out);
bool ColumnDouble(sqlite3_stmt* statement, int column, double& out);
// Bytes of a BLOB column, or none for NULL; false for another type or more
// than `maxBytes` bytes.
bool ColumnBytes(sqlite3_stmt* statement, int column, std::size_t maxBytes, std::string& out);

// Brings a file of an earlier schema version up to `schemaVersion` with
// `migrateSql` (fixed text, which also sets the new version) in one write
// transaction: the file is migrated whole or left as it was. A file another
// connection migrated meanwhile is left alone. SQL that does not fit the
// file's tables (a file of another layout under the kind's mark) is refused
// with `otherLayout`.
[[nodiscard]] DorvantaResult MigrateSchema(sqlite3* db, int schemaVersion, const char* migrateSql,
                                           DorvantaResult otherLayout);

// One kind of database file.
struct FileKind {
  int applicationId;     // the header's mark of the kind
  int schemaVersion;     // the version this code writes and reads
  const char* setUpSql;  // makes the tables of an empty file (fixed text)
  // A query that names every table and column of the kind: a file of the
  // right mark whose tables are missing or altered does not prepare it.
  const char* layoutSql;
  // What a database of another kind (another mark, no mark, a missing or
  // altered table) is refused with.
  DorvantaResult otherKind;
};

// Opens `path` as a file of `kind`. Read-only needs an existing file of the
// kind; writable also creates the file, or sets up an empty one (no bytes,
// or an SQLite database without tables and marks) in one write transaction.
// Every other file is refused with what it is (kNotADatabase, kind.otherKind,
// kNewerVersion, kDamaged); the open check reads the whole file once, so a
// truncated or corrupt file is refused here rather than partly read later.
// `extraFlags` are added to sqlite3_open_v2's. On success *out is the open
// handle, which the caller closes; on failure it is null and the file is as
// it was, apart from a file created or set up by this call.
[[nodiscard]] DorvantaResult OpenFile(const std::string& path, const FileKind& kind, bool writable, int extraFlags,
                                      sqlite3** out);

}  // namespace dorvanta::detail
