// The database server's kinds of files tell each other apart: a
// point-of-interest file, a places file (history, favorites, annotations), a
// city and a postal database each open only as what they are, and every
// other file is refused by name and left as it was. Also the bound a
// point-of-interest file puts on its page cache.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "outside/dorvanta/AddressStore.h"
#include "outside/dorvanta/PlaceStore.h"
#include "outside/dorvanta/PoiStore.h"
#include "tests/outside/dorvanta/raw_sql.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using dorvanta::AddressKind;
using dorvanta::AddressStore;
using dorvanta::DorvantaResult;
using dorvanta::PlaceStore;
using dorvanta::PoiStore;
using outsidetest::InsertPlace;

std::string Name(DorvantaResult r) { return dorvanta::DorvantaResultName(r); }

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// SQL run on a file that may not exist yet: the tests make files the stores
// did not write.
void RawSqlMaking(const fs::path& path, const std::string& sql) { outsidetest::RawSql(path, sql, true); }

// The four kinds, each opened the way its server opens it (the address
// databases and the point-of-interest file read-only, the places file for
// writing) or set up new.
enum Kind { kPoi, kPlaces, kCity, kPostal };
const char* const kKindNames[] = {"point-of-interest", "places", "city", "postal"};

DorvantaResult OpenAs(Kind kind, const fs::path& path, bool setUp) {
  switch (kind) {
    case kPoi: {
      std::unique_ptr<PoiStore> store;
      return PoiStore::Open(path.string(), setUp ? PoiStore::Access::kReadWrite : PoiStore::Access::kReadOnly, store);
    }
    case kPlaces: {
      std::unique_ptr<PlaceStore> store;
      return PlaceStore::Open(path.string(), store);
    }
    case kCity:
    case kPostal: {
      std::unique_ptr<AddressStore> store;
      const auto access = setUp ? AddressStore::Access::kReadWrite : AddressStore::Access::kReadOnly;
      return AddressStore::Open(path.string(), kind == kCity ? AddressKind::kCity : AddressKind::kPostal, access,
                                store);
    }
  }
  return DorvantaResult::kIoError;
}

class StoreKindsTest : public ::testing::Test {
 protected:
  fs::path File(const std::string& name) const { return folder_ / name; }

  testing_support::TempFolder folder_{"store-kinds"};
};

TEST_F(StoreKindsTest, EachKindOpensOnlyAsItselfAndOthersAreLeftAsTheyWere) {
  std::vector<fs::path> files;
  for (Kind kind : {kPoi, kPlaces, kCity, kPostal}) {
    files.push_back(File(std::string(kKindNames[kind]) + ".db"));
    ASSERT_EQ(Name(OpenAs(kind, files.back(), true)), "kOk") << kKindNames[kind];
  }
  ASSERT_NO_FATAL_FAILURE(RawSqlMaking(files[kPlaces], InsertPlace("Markt")));

  for (Kind file : {kPoi, kPlaces, kCity, kPostal}) {
    const std::string before = Bytes(files[file]);
    for (Kind opener : {kPoi, kPlaces, kCity, kPostal}) {
      SCOPED_TRACE(std::string(kKindNames[file]) + " file opened as " + kKindNames[opener]);
      const std::string expected = opener == file ? "kOk" : opener == kPoi ? "kNotPoiDatabase" : "kWrongKind";
      EXPECT_EQ(Name(OpenAs(opener, files[file], false)), expected);
      // Opening for writing (as the places file always is) writes nothing
      // into a file of another kind either.
      if (opener != file && opener != kPlaces) {
        EXPECT_EQ(Name(OpenAs(opener, files[file], true)), expected);
      }
      EXPECT_EQ(Bytes(files[file]), before);
    }
  }

  // The place written by SQLite itself is counted: the table holds what a
  // stored place holds.
  std::unique_ptr<PlaceStore> places;
  ASSERT_EQ(Name(PlaceStore::Open(files[kPlaces].string(), places)), "kOk");
  std::uint64_t count = 0;
  ASSERT_EQ(Name(places->Count(count)), "kOk");
  EXPECT_EQ(count, 1u);
}

TEST_F(StoreKindsTest, DamagedNewerAndAlteredFilesOfTheNewKindsAreRefusedUntouched) {
  // A places file of many places, so that damage in its middle hits data.
  const fs::path good = File("good.hdb");
  ASSERT_EQ(Name(OpenAs(kPlaces, good, true)), "kOk");
  std::string inserts = "BEGIN;";
  for (int i = 0; i < 2000; ++i) inserts += InsertPlace("Ort " + std::to_string(i)) + ";";
  ASSERT_NO_FATAL_FAILURE(RawSqlMaking(good, inserts + "COMMIT"));
  const std::string goodBytes = Bytes(good);
  ASSERT_GT(goodBytes.size(), 64u * 1024u);

  struct Case {
    const char* what;
    Kind kind;
    std::function<void(const fs::path&)> make;
    const char* result;
  };
  const Case cases[] = {
      {"a text file", kPlaces, [](const fs::path& p) { WriteBytes(p, "History\n" + std::string(3000, 'x')); },
       "kNotADatabase"},
      {"cut to half", kPlaces, [&](const fs::path& p) { WriteBytes(p, goodBytes.substr(0, goodBytes.size() / 2)); },
       "kDamaged"},
      {"pages overwritten in the middle", kPlaces,
       [&](const fs::path& p) {
         std::string bytes = goodBytes;
         for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 8192; ++i) bytes[i] = static_cast<char>(i * 37);
         WriteBytes(p, bytes);
       },
       "kDamaged"},
      {"another program's database", kPlaces,
       [](const fs::path& p) { RawSqlMaking(p, "CREATE TABLE contacts (name TEXT, phone TEXT)"); }, "kWrongKind"},
      {"our mark, a column gone", kPlaces,
       [&](const fs::path& p) {
         WriteBytes(p, goodBytes);
         RawSqlMaking(p, "ALTER TABLE place DROP COLUMN media");
       },
       "kWrongKind"},
      {"our mark, a newer schema", kPlaces,
       [&](const fs::path& p) {
         WriteBytes(p, goodBytes);
         RawSqlMaking(p, "PRAGMA user_version = 3");
       },
       "kNewerVersion"},
      {"a city database, the table gone", kCity,
       [](const fs::path& p) {
         ASSERT_EQ(Name(OpenAs(kCity, p, true)), "kOk");
         RawSqlMaking(p, "DROP TABLE street");
       },
       "kWrongKind"},
      {"a city database, the street index gone", kCity,
       [](const fs::path& p) {
         ASSERT_EQ(Name(OpenAs(kCity, p, true)), "kOk");
         RawSqlMaking(p, "DROP TABLE street_search");
       },
       "kWrongKind"},
      {"a postal database of a newer schema", kPostal,
       [](const fs::path& p) {
         ASSERT_EQ(Name(OpenAs(kPostal, p, true)), "kOk");
         RawSqlMaking(p, "PRAGMA user_version = 2");
       },
       "kNewerVersion"},
      {"a city database that is text", kCity, [](const fs::path& p) { WriteBytes(p, std::string(5000, 'c')); },
       "kNotADatabase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = File("case-" + std::to_string(&c - cases));
    ASSERT_NO_FATAL_FAILURE(c.make(path));
    const std::string before = Bytes(path);
    EXPECT_EQ(Name(OpenAs(c.kind, path, c.kind == kPlaces)), c.result);
    EXPECT_EQ(Bytes(path), before);
  }
}

// An address database is written whole or not at all: one street it cannot
// hold (an empty or overlong text, bad UTF-8) keeps every other out too.
TEST_F(StoreKindsTest, AnAddressDatabaseTakesAllStreetsOrNone) {
  std::unique_ptr<AddressStore> store;
  ASSERT_EQ(Name(AddressStore::Open(File("m.cdb").string(), AddressKind::kCity, AddressStore::Access::kReadWrite,
                                    store)),
            "kOk");
  const dorvanta::AddressStreet good{"Neubrandenburg", "Turmstraße", "m", 1, 2, 3};
  const dorvanta::AddressQuery all = dorvanta::MakeAddressQuery("", true);
  std::vector<dorvanta::AddressPlace> places;
  struct Case {
    const char* what;
    dorvanta::AddressStreet bad;
  };
  const Case cases[] = {
      {"no name", {"Neubrandenburg", "", "m", 1, 2, 3}},
      {"no place", {"", "Turmstraße", "m", 1, 2, 3}},
      {"no map", {"Neubrandenburg", "Turmstraße", "", 1, 2, 3}},
      {"a name too long", {"Neubrandenburg", std::string(251, 'x'), "m", 1, 2, 3}},
      {"bad UTF-8", {"Neubrandenburg", "Stra\xdf" "e", "m", 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<dorvanta::AddressStreet> streets{good, c.bad};
    EXPECT_EQ(Name(store->PutAll(streets)), "kInvalidRecord");
    ASSERT_EQ(Name(store->FindPlaces(all, places)), "kOk");
    EXPECT_TRUE(places.empty());
  }
  const std::vector<dorvanta::AddressStreet> longest{{"Neubrandenburg", std::string(250, 'x'), "m", 1, 2, 3}};
  ASSERT_EQ(Name(store->PutAll(longest)), "kOk");
  ASSERT_EQ(Name(store->FindPlaces(all, places)), "kOk");
  ASSERT_EQ(places.size(), 1u);
  std::vector<dorvanta::AddressStreet> streets;
  ASSERT_EQ(Name(store->FindStreets(dorvanta::MakeAddressQuery(std::string(250, 'x'), false), places[0].key, streets)),
            "kOk");
  EXPECT_EQ(streets, longest);
}

TEST_F(StoreKindsTest, APlacesFileIsMadeInAFolderThatExistsAndNeverThroughALink) {
  std::unique_ptr<PlaceStore> store;
  EXPECT_EQ(Name(PlaceStore::Open(File("missing/History.hdb").string(), store)), "kCannotOpen");
  EXPECT_FALSE(fs::exists(File("missing")));

  // A link in place of the file is not followed: what it points to keeps
  // its bytes.
  const fs::path victim = File("victim.txt");
  WriteBytes(victim, "");
  fs::create_symlink(victim, File("Favorites.fdb"));
  EXPECT_EQ(Name(PlaceStore::Open(File("Favorites.fdb").string(), store)), "kCannotOpen");
  EXPECT_FALSE(store);
  EXPECT_EQ(fs::file_size(victim), 0u);

  // An empty file, and a new one, are set up with an empty table.
  WriteBytes(File("Annotations.adb"), "");
  for (const char* name : {"Annotations.adb", "History.hdb"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Name(PlaceStore::Open(File(name).string(), store)), "kOk");
    std::uint64_t count = 7;
    ASSERT_EQ(Name(store->Count(count)), "kOk");
    EXPECT_EQ(count, 0u);
  }
}

TEST_F(StoreKindsTest, APointOfInterestFileKeepsTheFewerPagesOfItsTwoCacheBounds) {
  const fs::path path = File("points.pdb");
  ASSERT_EQ(Name(OpenAs(kPoi, path, true)), "kOk");
  std::unique_ptr<PoiStore> store;
  ASSERT_EQ(Name(PoiStore::Open(path.string(), PoiStore::Access::kReadOnly, store)), "kOk");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  const std::int64_t pageKiB = sqlite3_column_int64(statement, 0) / 1024;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  ASSERT_GE(pageKiB, 1);

  struct Case {
    int pages;
    int kibibytes;
    std::int64_t kept;
  };
  const Case cases[] = {
      {10, 1000, 10},                                          // the pages bound
      {1000, static_cast<int>(pageKiB * 16), 16},              // the memory bound
      {static_cast<int>(pageKiB * 3), 1, 1},                   // less than a page of memory: one page
      {0, 0, 1},                                               // bounds below 1 count as 1
      {32767, 32767, std::max<std::int64_t>(1, 32767 / pageKiB)},  // the largest the engine can ask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages, " + std::to_string(c.kibibytes) + " KiB");
    std::int64_t kept = -1;
    ASSERT_EQ(Name(store->LimitCache(c.pages, c.kibibytes, kept)), "kOk");
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace
