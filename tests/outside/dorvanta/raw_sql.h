// SQLite itself, beside the database server's stores: fixed SQL run on a file
// to put rows in, or to make files the stores did not write (among them a
// places file of the first version), and a place row as the engine stores
// one in its history, favorites or annotations.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace outsidetest {

// Runs `sql` on the file; with `create`, a missing file is made first.
inline void RawSql(const std::filesystem::path& path, const std::string& sql, bool create = false) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, flags, nullptr), SQLITE_OK) << path;
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// The places table as the first version of the places store made it, with
// its marks: "PlcD" (0x506C6344) and schema version 1.
inline const char* const kPlacesVersionOne =
    "CREATE TABLE place (key INTEGER PRIMARY KEY AUTOINCREMENT CHECK (key BETWEEN 1 AND 2147483647), "
    "name TEXT NOT NULL, latitude REAL NOT NULL, longitude REAL NOT NULL, category INTEGER NOT NULL, "
    "subcategory INTEGER NOT NULL, source TEXT NOT NULL, description TEXT NOT NULL, media_file TEXT NOT NULL, "
    "house_number TEXT NOT NULL, street TEXT NOT NULL, city TEXT NOT NULL, state TEXT NOT NULL, "
    "postal_code TEXT NOT NULL, country TEXT NOT NULL, media BLOB); "
    "PRAGMA application_id = 1349280580; PRAGMA user_version = 1;";

inline std::string InsertPlace(const std::string& name) {
  return "INSERT INTO place (name, latitude, longitude, category, subcategory, source, description, media_file, "
         "house_number, street, city, state, postal_code, country) VALUES ('" +
         name + "', 53.5574, 13.2610, 18, 0, 'my walks', '', '', '12', 'Turmstraße', 'Neubrandenburg', '', '17033', "
                "'Germany')";
}

}  // namespace outsidetest
