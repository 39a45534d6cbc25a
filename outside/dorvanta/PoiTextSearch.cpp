// The matcher of the search by text on SQLite: an FTS5 table in a database
// of its own in memory, filled with one search's entries inside a
// transaction that is rolled back once the query has run, so that nothing of
// one search stays for the next.
#include "outside/dorvanta/PoiTextSearch.h"

#include <utility>

#include "outside/dorvanta/AddressText.h"
#include "outside/dorvanta/SqliteFile.h"

namespace dorvanta {

using namespace detail;

DorvantaResult PoiTextSearch::Open(std::unique_ptr<PoiTextSearch>& out) {
  out.reset();
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX |
                    SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(":memory:", &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return FromSqlite(rc);
  }
  std::unique_ptr<PoiTextSearch> index(new PoiTextSearch(db));
  // The tokenizer of the address databases' indexes (AddressStore.cpp).
  rc = Execute(db, "CREATE VIRTUAL TABLE entry USING fts5(p0, p1, p2, p3, p4, p5, "
                   "tokenize='unicode61 remove_diacritics 2')");
  if (rc != SQLITE_OK) return FromSqlite(rc);
  out = std::move(index);
  return DorvantaResult::kOk;
}

PoiTextSearch::~PoiTextSearch() { sqlite3_close_v2(db_); }

DorvantaResult PoiTextSearch::Match(std::string_view typedUtf8, Mode mode, std::span<const Entry> entries,
                                    std::vector<bool>& out) {
  out.assign(entries.size(), false);
  std::string query;
  if (mode == Mode::kStartsWith) {
    // The typed words as one phrase at the start of a part, its last word
    // taken as a beginning: "cafe m" begins "Café Müller". The search form
    // holds no ASCII punctuation; quotes are doubled all the same.
    if (typedUtf8.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      out.assign(entries.size(), true);
      return DorvantaResult::kOk;
    }
    const std::string form = AddressSearchForm(typedUtf8, false);
    if (form.empty()) return DorvantaResult::kOk;
    query = "^\"";
    for (char c : form) {
      if (c == '"') query += '"';
      query += c;
    }
    query += "\"*";
  } else {
    const AddressQuery words = MakeAddressQuery(typedUtf8, mode == Mode::kWordBeginnings);
    if (words.kind == AddressQuery::Kind::kAll) out.assign(entries.size(), true);
    if (words.kind != AddressQuery::Kind::kMatch) return DorvantaResult::kOk;
    query = words.match;
  }
  if (entries.empty()) return DorvantaResult::kOk;
  std::lock_guard lock(mutex_);
  int rc = Execute(db_, "BEGIN");
  if (rc != SQLITE_OK) return FromSqlite(rc);
  const DorvantaResult result = MatchLocked(query, entries, out);
  // Nothing of one search stays for the next: the entries go with the
  // transaction.
  Execute(db_, "ROLLBACK");
  if (result != DorvantaResult::kOk) out.assign(entries.size(), false);
  return result;
}

DorvantaResult PoiTextSearch::MatchLocked(const std::string& query, std::span<const Entry> entries,
                                          std::vector<bool>& out) {
  Statement insert(db_, "INSERT INTO entry (rowid, p0, p1, p2, p3, p4, p5) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  if (insert.rc() != SQLITE_OK) return FromSqlite(insert.rc());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    sqlite3_bind_int64(insert.get(), 1, static_cast<sqlite3_int64>(i));
    for (std::size_t part = 0; part < kParts; ++part) {
      BindText(insert.get(), static_cast<int>(part) + 2, AddressSearchForm(entries[i][part], true));
    }
    const int rc = sqlite3_step(insert.get());
    sqlite3_reset(insert.get());
    if (rc != SQLITE_DONE) return FromSqlite(rc);
  }
  Statement select(db_, "SELECT rowid FROM entry WHERE entry MATCH ?1");
  if (select.rc() != SQLITE_OK) return FromSqlite(select.rc());
  BindText(select.get(), 1, query);
  for (;;) {
    const int rc = sqlite3_step(select.get());
    if (rc == SQLITE_DONE) return DorvantaResult::kOk;
    if (rc != SQLITE_ROW) return FromSqlite(rc);
    const sqlite3_int64 row = sqlite3_column_int64(select.get(), 0);
    if (row < 0 || static_cast<std::size_t>(row) >= entries.size()) return DorvantaResult::kDamaged;
    out[static_cast<std::size_t>(row)] = true;
  }
}

}  // namespace dorvanta
