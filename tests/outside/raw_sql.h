// SQLite itself, beside the database server's stores: fixed SQL run on a file
// to put rows in, or to make files the stores did not write, and a place row
// as the engine stores one in its history, favorites or annotations.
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

inline std::string InsertPlace(const std::string& name) {
  return "INSERT INTO place (name, latitude, longitude, category, subcategory, source, description, media_file, "
         "house_number, street, city, state, postal_code, country) VALUES ('" +
         name + "', 53.5574, 13.2610, 18, 0, 'my walks', '', '', '12', 'Turmstraße', 'Neubrandenburg', '', '17033', "
                "'Germany')";
}

}  // namespace outsidetest
