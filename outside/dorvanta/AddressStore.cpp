// The address store on SQLite: the street table of a city or postal
// database, set up in a new file and checked in an existing one.
#include "outside/dorvanta/AddressStore.h"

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

// The feature ids are the map engine's signed 32-bit ids.
constexpr const char* kCreateTable =
    "CREATE TABLE street ("
    "key INTEGER PRIMARY KEY CHECK (key BETWEEN 0 AND 2147483647), "
    "place TEXT NOT NULL, "
    "name TEXT NOT NULL, "
    "feature1 INTEGER NOT NULL CHECK (feature1 BETWEEN -2147483648 AND 2147483647), "
    "feature2 INTEGER NOT NULL CHECK (feature2 BETWEEN -2147483648 AND 2147483647), "
    "feature3 INTEGER NOT NULL CHECK (feature3 BETWEEN -2147483648 AND 2147483647))";

constexpr const char* kLayout = "SELECT key, place, name, feature1, feature2, feature3 FROM street";

}  // namespace

DorvantaResult AddressStore::Open(const std::string& path, AddressKind kind, Access access,
                                  std::unique_ptr<AddressStore>& out) {
  out.reset();
  const int applicationId = kind == AddressKind::kCity ? kCityApplicationId : kPostalApplicationId;
  const FileKind fileKind{applicationId, kSchemaVersion, kCreateTable, kLayout, DorvantaResult::kWrongKind};
  sqlite3* db = nullptr;
  const DorvantaResult result = OpenFile(path, fileKind, access == Access::kReadWrite, SQLITE_OPEN_NOFOLLOW, &db);
  if (result == DorvantaResult::kOk) out.reset(new AddressStore(db, path, kind));
  return result;
}

AddressStore::AddressStore(sqlite3* db, std::string path, AddressKind kind)
    : db_(db), path_(std::move(path)), kind_(kind) {}

AddressStore::~AddressStore() { sqlite3_close_v2(db_); }

}  // namespace dorvanta
