// The database server's point-of-interest store: records survive a reopen
// as written (UTF-8 names, texts with SQL's quote and separator characters,
// every field of a user point and its media bytes), a key is replaced and
// removed, keys of user points are given and refused as the engine needs, a
// bulk write is whole or nothing, invalid records and writes on a read-only
// store are refused, a version 1 file is read as it is and brought up to
// date only when opened for writing, and files that are not
// point-of-interest databases of this version (foreign, damaged, truncated,
// newer) are refused by name and left as they were.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "outside/dorvanta/PoiStore.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using dorvanta::DorvantaResult;
using dorvanta::PoiRecord;
using dorvanta::PoiStore;
using Access = PoiStore::Access;

// So that a failed expectation prints the code's name.
std::string Name(DorvantaResult r) { return dorvanta::DorvantaResultName(r); }

// Every field comes from the key, so records with different keys differ in most fields. For
// example, key 4000000000 gives category 1 + 4000000000 % 18 = 5, subcategory 4000000000 % 7,
// latitude 53.5 (since key % 1000 is 0) and house number "1a". The category always falls in 1..18,
// the range the invalid-record cases bound with 0 and 19.
PoiRecord Record(std::uint32_t key, std::string name) {
  PoiRecord r;
  r.key = key;
  r.name = std::move(name);
  r.category = static_cast<std::int16_t>(1 + key % 18);
  r.subcategory = static_cast<std::int16_t>(key % 7);
  r.latitude = 53.5 + (key % 1000) * 1e-6;
  r.longitude = 13.25 - (key % 1000) * 1e-6;
  r.houseNumber = std::to_string(key % 90 + 1) + "a";
  r.street = "Turmstraße";
  r.city = "Neubrandenburg";
  r.postalCode = "17033";
  r.country = "DE";
  r.phone = "+49 395 " + std::to_string(key);
  return r;
}

// A user point with every field set, each different from the same field of
// the next point, and media bytes that hold every byte value (NULs too).
PoiRecord UserPoint(std::uint32_t key, int n) {
  PoiRecord r = Record(key, "Notiz " + std::to_string(n) + " – Tür klemmt");
  r.category = 18;
  // The subcategory alternates between 1 and 2 with n, and the category is fixed at 18, so both
  // are always valid.
  r.subcategory = static_cast<std::int16_t>(1 + n % 2);
  r.description = "Stufe links, " + std::to_string(n) + " m";
  r.author = "Jörg";
  // n % 9 + 1 stays in 1..9, so the "0" prefix always yields a two-digit day.
  r.date = "2024-05-0" + std::to_string(n % 9 + 1);
  r.tags = "stufe tür";
  r.thirdPartyId = "osm:" + std::to_string(1000 + n);
  r.hoursOfOperation = "Mo–Fr 8–18";
  r.state = "Mecklenburg-Vorpommern";
  r.fax = "+49 395 " + std::to_string(9000 + n);
  r.web = "https://example.org/" + std::to_string(n);
  r.email = "info" + std::to_string(n) + "@example.org";
  r.mediaFile = "note" + std::to_string(n) + ".wav";
  // Because 7 is odd, i * 7 modulo 256 runs through all 256 values for any 256 consecutive i. With
  // at least 301 bytes, the media therefore holds every byte value, including 0.
  for (int i = 0; i < 300 + n; ++i) r.media.push_back(static_cast<char>((i * 7 + n) & 0xff));
  r.latitudeOffset = 0.00012 * n;
  r.longitudeOffset = -0.00034 * n;
  return r;
}

// Reads the whole file in binary so a file can be compared byte for byte before and after an open.
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  // Truncation makes the file hold exactly `bytes`; an empty string leaves a zero-length file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs fixed SQL on a file with SQLite itself, to make files the store did
// not write.
void RawSql(const fs::path& path, const char* sql) {
  sqlite3* db = nullptr;
  // sqlite3_open creates the file if it is missing, which is how the foreign-database cases make
  // new files.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  // The message is copied before sqlite3_free releases SQLite's buffer.
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  // The assertion comes after sqlite3_close because ASSERT returns from the function; earlier, it
  // would leave the handle open.
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

class PoiStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = folder_.path();
  }

  fs::path File(const std::string& name) const { return dir_ / name; }

  // Returns whatever Open left in `store`. On failure the expectation is recorded and the store is
  // null, so callers check it with ASSERT_TRUE.
  std::unique_ptr<PoiStore> OpenOk(const fs::path& path, Access access) {
    std::unique_ptr<PoiStore> store;
    const DorvantaResult r = PoiStore::Open(path.string(), access, store);
    EXPECT_EQ(Name(r), "kOk") << path;
    return store;
  }

  // A store of `count` records, closed again.
  fs::path MakeStore(const std::string& name, std::uint32_t count) {
    const fs::path path = File(name);
    std::unique_ptr<PoiStore> store = OpenOk(path, Access::kReadWrite);
    std::vector<PoiRecord> records;
    for (std::uint32_t key = 1; key <= count; ++key) records.push_back(Record(key, "Punkt " + std::to_string(key)));
    // If the open failed, the expectation in OpenOk has already reported it, and there is no store
    // to write to.
    if (store) {
      EXPECT_EQ(Name(store->PutAll(records)), "kOk");
    }
    return path;
  }

  // Collects every record the walk visits. The callback always returns true, so nothing stops the
  // walk early.
  std::vector<PoiRecord> All(PoiStore& store) {
    std::vector<PoiRecord> all;
    EXPECT_EQ(Name(store.ForEach([&](const PoiRecord& r) {
                all.push_back(r);
                return true;
              })),
              "kOk");
    return all;
  }

  testing_support::TempFolder folder_{"poi-store"};
  fs::path dir_;
};

TEST_F(PoiStoreTest, RecordsReadBackAsWrittenAfterReopenInKeyOrder) {
  // Texts are kept byte for byte: non-ASCII letters and scripts, and the
  // characters that would end or split an SQL text if it were pasted in.
  std::vector<PoiRecord> written = {
      Record(4000000000u, "Café Größenwahn"),
      Record(7, "Ресторан «Волга» 北京"),
      Record(0, "Joe's \"Bar\"; DROP TABLE poi; --"),
      Record(12, ""),
  };
  // These texts would end or split an SQL string literal if pasted into a statement.
  written[1].street = "it's; \"quoted\"";
  written[3].phone = "";
  // -90 and 180 are the inclusive bounds, so they must be kept rather than refused.
  written[3].latitude = -90.0;
  written[3].longitude = 180.0;
  const fs::path path = File("round.pdb");
  {
    // The writing store lives only in this block, so the file is closed before the read-only open
    // below.
    std::unique_ptr<PoiStore> store = OpenOk(path, Access::kReadWrite);
    ASSERT_TRUE(store);
    for (const PoiRecord& r : written) ASSERT_EQ(Name(store->Put(r)), "kOk") << r.key;
  }
  std::unique_ptr<PoiStore> store = OpenOk(path, Access::kReadOnly);
  ASSERT_TRUE(store);
  std::uint64_t count = 0;
  ASSERT_EQ(Name(store->Count(count)), "kOk");
  EXPECT_EQ(count, written.size());
  for (const PoiRecord& r : written) {
    PoiRecord read;
    ASSERT_EQ(Name(store->Get(r.key, read)), "kOk") << r.key;
    EXPECT_EQ(read, r) << r.key;
  }
  const std::vector<PoiRecord> all = All(*store);
  ASSERT_EQ(all.size(), written.size());
  // Written in the order 4000000000, 7, 0, 12, the records come back in ascending key order.
  // 4000000000 sorts last, as an unsigned number.
  EXPECT_EQ(all[0].key, 0u);
  EXPECT_EQ(all[1].key, 7u);
  EXPECT_EQ(all[2].key, 12u);
  EXPECT_EQ(all[3].key, 4000000000u);
  PoiRecord missing;
  EXPECT_EQ(Name(store->Get(8, missing)), "kNotFound");

  // Stopping the walk early stops it.
  int visited = 0;
  // The callback returns false on its second call (visited becomes 2, and 2 < 2 is false), so the
  // walk stops there and still reports kOk.
  EXPECT_EQ(Name(store->ForEach([&](const PoiRecord&) { return ++visited < 2; })), "kOk");
  EXPECT_EQ(visited, 2);
}

TEST_F(PoiStoreTest, PutReplacesTheRecordOfItsKeyAndRemoveTakesItOut) {
  std::unique_ptr<PoiStore> store = OpenOk(File("replace.pdb"), Access::kReadWrite);
  ASSERT_TRUE(store);
  ASSERT_EQ(Name(store->Put(Record(5, "Alt"))), "kOk");
  ASSERT_EQ(Name(store->Put(Record(6, "Nachbar"))), "kOk");
  PoiRecord newer = Record(5, "Neu");
  newer.category = 18;
  newer.city = "";
  // A Put under an existing key replaces that record, so the count below stays 2.
  ASSERT_EQ(Name(store->Put(newer)), "kOk");
  std::uint64_t count = 0;
  ASSERT_EQ(Name(store->Count(count)), "kOk");
  EXPECT_EQ(count, 2u);
  PoiRecord read;
  ASSERT_EQ(Name(store->Get(5, read)), "kOk");
  EXPECT_EQ(read, newer);

  EXPECT_EQ(Name(store->Remove(5)), "kOk");
  // A second remove of the same key finds nothing, and the other record (key 6) stays.
  EXPECT_EQ(Name(store->Remove(5)), "kNotFound");
  EXPECT_EQ(Name(store->Get(5, read)), "kNotFound");
  ASSERT_EQ(Name(store->Get(6, read)), "kOk");
  EXPECT_EQ(read.name, "Nachbar");
  ASSERT_EQ(Name(store->Count(count)), "kOk");
  EXPECT_EQ(count, 1u);
}

TEST_F(PoiStoreTest, InvalidRecordsAreRefusedAndABulkWriteIsWholeOrNothing) {
  struct Case {
    const char* what;
    void (*spoil)(PoiRecord&);
  };
  const Case cases[] = {
      {"category 0", [](PoiRecord& r) { r.category = 0; }},
      {"category 19", [](PoiRecord& r) { r.category = 19; }},
      {"negative subcategory", [](PoiRecord& r) { r.subcategory = -1; }},
      {"latitude past the pole", [](PoiRecord& r) { r.latitude = 90.5; }},
      {"longitude past the date line", [](PoiRecord& r) { r.longitude = -180.01; }},
      {"latitude not a number", [](PoiRecord& r) { r.latitude = std::nan(""); }},
      {"longitude infinite", [](PoiRecord& r) { r.longitude = std::numeric_limits<double>::infinity(); }},
      {"name cut inside a character", [](PoiRecord& r) { r.name = "Caf\xc3"; }},
      {"overlong form of '/'", [](PoiRecord& r) { r.street = "a\xc0\xaf" "b"; }},
      {"UTF-16 surrogate", [](PoiRecord& r) { r.city = "\xed\xa0\x80"; }},
      {"NUL inside a text", [](PoiRecord& r) { r.phone = std::string("0395\0 1", 7); }},
      {"description one byte too long", [](PoiRecord& r) { r.description.assign(dorvanta::kPoiTextMax + 1, 'd'); }},
      {"media file name one byte too long", [](PoiRecord& r) { r.mediaFile.assign(dorvanta::kPoiTextMax + 1, 'm'); }},
      {"e-mail not UTF-8", [](PoiRecord& r) { r.email = "caf\xe9@example.org"; }},
      {"media one byte over the bound", [](PoiRecord& r) { r.media.assign(dorvanta::kMediaBytesMax + 1, '\0'); }},
      {"latitude offset not a number", [](PoiRecord& r) { r.latitudeOffset = std::nan(""); }},
      {"longitude offset past 180", [](PoiRecord& r) { r.longitudeOffset = 180.5; }},
  };
  // The store starts with keys 1..3. Each bad record uses key 2, so a write that slipped through
  // would show as a changed record 2.
  std::unique_ptr<PoiStore> store = OpenOk(MakeStore("bulk.pdb", 3), Access::kReadWrite);
  ASSERT_TRUE(store);
  for (const Case& c : cases) {
    PoiRecord bad = Record(2, "Schlecht");
    c.spoil(bad);
    EXPECT_EQ(Name(store->Put(bad)), "kInvalidRecord") << c.what;
    // A bulk write with the bad record among good ones stores none of them.
    const std::vector<PoiRecord> batch = {Record(2, "Geändert"), bad, Record(9, "Neu")};
    EXPECT_EQ(Name(store->PutAll(batch)), "kInvalidRecord") << c.what;
  }
  const std::vector<PoiRecord> all = All(*store);
  ASSERT_EQ(all.size(), 3u);
  // Three records remain and key 2 still holds its original name, so none of the 17 refused
  // batches wrote anything.
  EXPECT_EQ(all[1], Record(2, "Punkt 2"));

  // A key given twice in one bulk write keeps the later record.
  const std::vector<PoiRecord> twice = {Record(20, "Erst"), Record(20, "Dann")};
  ASSERT_EQ(Name(store->PutAll(twice)), "kOk");
  PoiRecord read;
  ASSERT_EQ(Name(store->Get(20, read)), "kOk");
  EXPECT_EQ(read.name, "Dann");
}

TEST_F(PoiStoreTest, AReadOnlyStoreRefusesWritesAndLeavesTheFileAsItWas) {
  const fs::path path = MakeStore("readonly.pdb", 4);
  const std::string before = Bytes(path);
  {
    std::unique_ptr<PoiStore> store = OpenOk(path, Access::kReadOnly);
    ASSERT_TRUE(store);
    // All three writes on a read-only store answer kReadOnly, and the walk still sees the 4
    // records.
    EXPECT_EQ(Name(store->Put(Record(9, "Neu"))), "kReadOnly");
    const std::vector<PoiRecord> batch = {Record(9, "Neu")};
    EXPECT_EQ(Name(store->PutAll(batch)), "kReadOnly");
    EXPECT_EQ(Name(store->Remove(1)), "kReadOnly");
    EXPECT_EQ(All(*store).size(), 4u);
  }
  EXPECT_EQ(Bytes(path), before);
}

TEST_F(PoiStoreTest, AnEmptyFileIsSetUpForWritingButNotReadAsADatabase) {
  const fs::path path = File("empty.pdb");
  WriteBytes(path, "");
  std::unique_ptr<PoiStore> store;
  // A zero-length file is refused for reading, but the read-write open below sets it up as a new
  // store.
  EXPECT_EQ(Name(PoiStore::Open(path.string(), Access::kReadOnly, store)), "kNotPoiDatabase");
  EXPECT_FALSE(store);
  store = OpenOk(path, Access::kReadWrite);
  ASSERT_TRUE(store);
  ASSERT_EQ(Name(store->Put(Record(1, "Erster"))), "kOk");
  store.reset();
  store = OpenOk(path, Access::kReadOnly);
  ASSERT_TRUE(store);
  EXPECT_EQ(All(*store).size(), 1u);
}

TEST_F(PoiStoreTest, FilesThatAreNotPointOfInterestDatabasesOfThisVersionAreRefusedUntouched) {
  // A valid store of many records, so that damage in its middle hits data.
  const fs::path good = MakeStore("good.pdb", 3000);
  const std::string goodBytes = Bytes(good);
  // With 3000 records the file exceeds 64 KiB, so overwriting its middle hits record pages.
  ASSERT_GT(goodBytes.size(), 64u * 1024u);

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    // A null entry skips the read-write open. For the missing file this matters, since a
    // read-write open of a missing path creates a store, as the keys test shows.
    const char* readOnly;   // what opening it read-only gives
    const char* readWrite;  // ... and for writing
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, "kCannotOpen", nullptr},
      {"a text file",
       [](const fs::path& p) { WriteBytes(p, "name;category\nCafé;2\n" + std::string(2000, 'x')); },
       "kNotADatabase", "kNotADatabase"},
      {"the first 60 bytes", [&](const fs::path& p) { WriteBytes(p, goodBytes.substr(0, 60)); }, "kDamaged",
       "kDamaged"},
      {"cut to half", [&](const fs::path& p) { WriteBytes(p, goodBytes.substr(0, goodBytes.size() / 2)); },
       "kDamaged", "kDamaged"},
      {"pages overwritten in the middle",
       [&](const fs::path& p) {
         std::string bytes = goodBytes;
         // Overwrites 8192 bytes starting at the middle with a varying pattern, leaving the header
         // intact.
         for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 8192; ++i) bytes[i] = static_cast<char>(i * 37);
         WriteBytes(p, bytes);
       },
       "kDamaged", "kDamaged"},
      {"another program's database",
       [](const fs::path& p) { RawSql(p, "CREATE TABLE contacts (name TEXT, phone TEXT)"); }, "kNotPoiDatabase",
       "kNotPoiDatabase"},
      {"another program's mark on an empty database",
       [](const fs::path& p) { RawSql(p, "PRAGMA application_id = 1234"); }, "kNotPoiDatabase", "kNotPoiDatabase"},
      {"our mark, the table gone",
       [&](const fs::path& p) {
         WriteBytes(p, goodBytes);
         // The header keeps the store's mark, but the poi table is dropped.
         RawSql(p, "DROP TABLE poi");
       },
       "kNotPoiDatabase", "kNotPoiDatabase"},
      {"our mark, a newer schema",
       [&](const fs::path& p) {
         WriteBytes(p, goodBytes);
         // The answer is kNewerVersion even though the poi table is gone, so the version number
         // alone decides this case.
         RawSql(p, "PRAGMA user_version = 3; ALTER TABLE poi RENAME TO places");
       },
       "kNewerVersion", "kNewerVersion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The index of the case in the array names its file, so the cases never share a file.
    const fs::path path = File(std::string("case-") + std::to_string(&c - cases) + ".pdb");
    c.make(path);
    // Records whether the file exists and its bytes before either open, so neither open may
    // create, delete or change it.
    const bool existed = fs::exists(path);
    const std::string before = existed ? Bytes(path) : std::string();
    std::unique_ptr<PoiStore> store;
    EXPECT_EQ(Name(PoiStore::Open(path.string(), Access::kReadOnly, store)), c.readOnly);
    EXPECT_FALSE(store);
    if (c.readWrite != nullptr) {
      EXPECT_EQ(Name(PoiStore::Open(path.string(), Access::kReadWrite, store)), c.readWrite);
      EXPECT_FALSE(store);
    }
    EXPECT_EQ(fs::exists(path), existed);
    if (existed) {
      EXPECT_EQ(Bytes(path), before);
    }
  }
}

TEST_F(PoiStoreTest, ARecordOutsideWhatTheStoreWritesReadsAsDamage) {
  const fs::path path = MakeStore("rows.pdb", 3);
  // Category 99 lies outside 1..18, and X'4142' stores the name as a blob rather than text.
  // Neither row is one the store writes itself.
  RawSql(path, "UPDATE poi SET category = 99 WHERE key = 2; UPDATE poi SET name = X'4142' WHERE key = 3");
  std::unique_ptr<PoiStore> store = OpenOk(path, Access::kReadOnly);
  ASSERT_TRUE(store);
  PoiRecord read;
  EXPECT_EQ(Name(store->Get(1, read)), "kOk");
  EXPECT_EQ(Name(store->Get(2, read)), "kDamaged");
  EXPECT_EQ(Name(store->Get(3, read)), "kDamaged");
  std::size_t visited = 0;
  // The callback always returns true. The walk still ends at key 2 with kDamaged, after visiting
  // only key 1.
  EXPECT_EQ(Name(store->ForEach([&](const PoiRecord&) { return ++visited > 0; })), "kDamaged");
  EXPECT_EQ(visited, 1u);
}

TEST_F(PoiStoreTest, EveryFieldOfAUserPointReadsBackAndItsMediaOnlyWhenAsked) {
  const fs::path path = File("user.pdb");
  const std::vector<PoiRecord> written = {UserPoint(1, 1), UserPoint(2, 2), Record(3, "ohne Medien")};
  {
    std::unique_ptr<PoiStore> store = OpenOk(path, Access::kReadWrite);
    ASSERT_TRUE(store);
    ASSERT_EQ(Name(store->PutAll(written)), "kOk");
  }
  std::unique_ptr<PoiStore> store = OpenOk(path, Access::kReadOnly);
  ASSERT_TRUE(store);
  for (const PoiRecord& r : written) {
    SCOPED_TRACE(r.key);
    PoiRecord read;
    ASSERT_EQ(Name(store->Get(r.key, read)), "kOk");
    EXPECT_EQ(read, r);
    // With Media::kSkip, Get returns every field except the media bytes, which come back empty.
    PoiRecord withoutMedia = r;
    withoutMedia.media.clear();
    ASSERT_EQ(Name(store->Get(r.key, read, PoiStore::Media::kSkip)), "kOk");
    EXPECT_EQ(read, withoutMedia);
  }
  // A walk over every point leaves the media where they are.
  const std::vector<PoiRecord> all = All(*store);
  ASSERT_EQ(all.size(), written.size());
  // Keys 1, 2 and 3 are walked in order, so all[i] pairs with written[i]. The media file name is
  // kept while the bytes are left out.
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].mediaFile, written[i].mediaFile);
    EXPECT_TRUE(all[i].media.empty());
  }

  // The bounds themselves are kept.
  PoiRecord edge = UserPoint(4, 4);
  // Each text at exactly kPoiTextMax and media at exactly kMediaBytesMax are accepted; one more
  // byte is refused, as in the invalid cases.
  edge.email.assign(dorvanta::kPoiTextMax, 'e');
  edge.media.assign(dorvanta::kMediaBytesMax, '\xff');
  edge.latitudeOffset = -90.0;
  edge.longitudeOffset = 180.0;
  store = OpenOk(path, Access::kReadWrite);
  ASSERT_TRUE(store);
  ASSERT_EQ(Name(store->Put(edge)), "kOk");
  PoiRecord read;
  ASSERT_EQ(Name(store->Get(4, read)), "kOk");
  EXPECT_TRUE(read == edge);  // not printed: 16 MiB
}

TEST_F(PoiStoreTest, UserPointKeysAreGivenAboveTheHighestAndAKeyHoldsOneRecord) {
  std::unique_ptr<PoiStore> store = OpenOk(File("keys.pdb"), Access::kReadWrite);
  ASSERT_TRUE(store);
  // Preset to 99 so that a call which leaves the key untouched shows as a mismatch.
  std::uint32_t key = 99;
  ASSERT_EQ(Name(store->NextKey(key)), "kOk");
  // An empty store gives key 1.
  EXPECT_EQ(key, 1u);

  // Each step: an operation, then the keys held and the next key given.
  struct Step {
    const char* what;
    char op;             // 'n' InsertNext, 'i' Insert under `key`, 'r' Remove `key`
    std::uint32_t key;   // the key asked for, or the one InsertNext must give
    const char* result;  // what the operation answers
    // `next` is the key NextKey must answer afterwards; 0 means it must refuse with kKeyTaken.
    std::vector<std::uint32_t> keys;
    std::uint32_t next;
  };
  // The next key is always one above the highest held. Removing 11 brings it back from 12 to 11,
  // while the free key 5 below 10 is never offered. After 2147483647 nothing is left, even though
  // Put stores keys up to 4000000000.
  const Step steps[] = {
      {"first point of an empty file", 'n', 1, "kOk", {1}, 2},
      {"a key of the caller's", 'i', 10, "kOk", {1, 10}, 11},
      {"the same key again", 'i', 10, "kKeyTaken", {1, 10}, 11},
      {"above the highest", 'n', 11, "kOk", {1, 10, 11}, 12},
      {"a free key below the highest", 'i', 5, "kOk", {1, 5, 10, 11}, 12},
      {"the highest removed frees its key", 'r', 11, "kOk", {1, 5, 10}, 11},
      {"so it is given again", 'n', 11, "kOk", {1, 5, 10, 11}, 12},
      {"the last key the engine holds", 'i', 2147483647u, "kOk", {1, 5, 10, 11, 2147483647u}, 0},
      {"none above it", 'n', 0, "kKeyTaken", {1, 5, 10, 11, 2147483647u}, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Preset to 99, so the "none above it" step shows that a refused InsertNext sets the key to 0.
    std::uint32_t given = 99;
    switch (step.op) {
      case 'n':
        // The record carries key 0, but InsertNext gives its own key, and 0 never appears in the
        // key list.
        EXPECT_EQ(Name(store->InsertNext(UserPoint(0, 7), given)), step.result);
        EXPECT_EQ(given, step.key);
        break;
      case 'i': EXPECT_EQ(Name(store->Insert(UserPoint(step.key, 8))), step.result); break;
      case 'r': EXPECT_EQ(Name(store->Remove(step.key)), step.result); break;
    }
    std::vector<std::uint32_t> keys;
    for (const PoiRecord& r : All(*store)) keys.push_back(r.key);
    EXPECT_EQ(keys, step.keys);
    std::uint32_t next = 99;
    EXPECT_EQ(Name(store->NextKey(next)), step.next == 0 ? "kKeyTaken" : "kOk");
    EXPECT_EQ(next, step.next);
  }
  // A key taken kept its first record: Insert does not replace.
  PoiRecord read;
  ASSERT_EQ(Name(store->Get(10, read)), "kOk");
  EXPECT_EQ(read, UserPoint(10, 8));
}

TEST_F(PoiStoreTest, UpdateReplacesTheFieldsOfAKeyAndKeepsOrReplacesItsMedia) {
  std::unique_ptr<PoiStore> store = OpenOk(File("update.pdb"), Access::kReadWrite);
  ASSERT_TRUE(store);
  ASSERT_EQ(Name(store->Put(UserPoint(3, 1))), "kOk");
  ASSERT_EQ(Name(store->Put(UserPoint(4, 2))), "kOk");

  PoiRecord changed = UserPoint(3, 5);
  // With keepMedia true the given bytes are ignored, and the media of UserPoint(3, 1) stays
  // stored.
  changed.media = "not read";
  ASSERT_EQ(Name(store->Update(changed, true)), "kOk");
  PoiRecord read;
  ASSERT_EQ(Name(store->Get(3, read)), "kOk");
  PoiRecord want = changed;
  want.media = UserPoint(3, 1).media;
  EXPECT_EQ(read, want);

  // With keepMedia false the given media, here empty, replaces what was stored.
  changed.media.clear();
  ASSERT_EQ(Name(store->Update(changed, false)), "kOk");
  ASSERT_EQ(Name(store->Get(3, read)), "kOk");
  EXPECT_EQ(read, changed);

  // Update does not insert. Key 5 is absent, so the store still holds 2 records below.
  EXPECT_EQ(Name(store->Update(UserPoint(5, 1), false)), "kNotFound");
  PoiRecord bad = UserPoint(4, 9);
  bad.category = 0;
  EXPECT_EQ(Name(store->Update(bad, false)), "kInvalidRecord");
  ASSERT_EQ(Name(store->Get(4, read)), "kOk");
  EXPECT_EQ(read, UserPoint(4, 2));  // the neighbour is untouched
  EXPECT_EQ(All(*store).size(), 2u);
}

// A file as the map converter wrote it before the point's other texts were
// kept: schema version 1.
void MakeVersionOneFile(const fs::path& path) {
  // The version 1 table has twelve columns and none of the user-point texts, offsets or media. Its
  // CHECK allows keys 0..4294967295, so 4000000000 fits.
  const std::string sql =
      "CREATE TABLE poi (key INTEGER PRIMARY KEY CHECK (key BETWEEN 0 AND 4294967295), name TEXT NOT NULL, "
      "category INTEGER NOT NULL, subcategory INTEGER NOT NULL, latitude REAL NOT NULL, longitude REAL NOT NULL, "
      "house_number TEXT NOT NULL, street TEXT NOT NULL, city TEXT NOT NULL, postal_code TEXT NOT NULL, "
      "country TEXT NOT NULL, phone TEXT NOT NULL); "
      "INSERT INTO poi VALUES (7, 'Bäckerei', 13, 2, 53.5561, 13.2608, '12a', 'Turmstraße', 'Neubrandenburg', "
      "'17033', 'DE', '+49 395 1'); "
      "INSERT INTO poi VALUES (4000000000, 'Kiosk', 5, 0, 53.55, 13.26, '', '', '', '', 'DE', ''); "
      "PRAGMA user_version = 1; PRAGMA application_id = " + std::to_string(0x506F6944);  // "PoiD"
  RawSql(path, sql.c_str());
}

TEST_F(PoiStoreTest, AVersionOneFileIsReadAsItIsAndBroughtUpToDateOnlyForWriting) {
  const fs::path path = File("old.pdb");
  MakeVersionOneFile(path);
  // Record(7) already supplies the matching street, city and postal code; the fields that differ
  // from the row are overwritten to match it.
  PoiRecord bakery = Record(7, "Bäckerei");
  bakery.category = 13;
  bakery.subcategory = 2;
  bakery.latitude = 53.5561;
  bakery.longitude = 13.2608;
  bakery.houseNumber = "12a";
  bakery.phone = "+49 395 1";
  bakery.country = "DE";
  // Kept to show that the read-only open below leaves the file untouched.
  const std::string before = Bytes(path);

  {
    std::unique_ptr<PoiStore> store = OpenOk(path, Access::kReadOnly);
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->writable());
    PoiRecord read;
    ASSERT_EQ(Name(store->Get(7, read)), "kOk");
    EXPECT_EQ(read, bakery);  // the fields version 1 has not are empty
    ASSERT_EQ(Name(store->Get(7, read, PoiStore::Media::kSkip)), "kOk");
    EXPECT_EQ(read, bakery);
    EXPECT_EQ(All(*store).size(), 2u);
    std::vector<std::int16_t> categories;
    ASSERT_EQ(Name(store->Categories(categories)), "kOk");
    // Categories 5 and 13 are each listed once, in ascending order.
    EXPECT_EQ(categories, (std::vector<std::int16_t>{5, 13}));
    EXPECT_EQ(Name(store->Put(bakery)), "kReadOnly");
    EXPECT_EQ(Name(store->Compact()), "kReadOnly");
  }
  EXPECT_EQ(Bytes(path), before);

  // Opened for writing, the file is brought up to date and keeps every
  // record; the new fields are written and read back.
  {
    std::unique_ptr<PoiStore> store = OpenOk(path, Access::kReadWrite);
    ASSERT_TRUE(store);
    // The read-write open brought the file up to date, so it can now be written.
    EXPECT_TRUE(store->writable());
    PoiRecord read;
    ASSERT_EQ(Name(store->Get(7, read)), "kOk");
    EXPECT_EQ(read, bakery);
    ASSERT_EQ(Name(store->Put(UserPoint(8, 3))), "kOk");
  }
  // Reads the version straight from the header with SQLite, bypassing the store.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 2);
  sqlite3_finalize(statement);
  sqlite3_close(db);

  std::unique_ptr<PoiStore> store = OpenOk(path, Access::kReadOnly);
  ASSERT_TRUE(store);
  const std::vector<PoiRecord> all = All(*store);
  ASSERT_EQ(all.size(), 3u);
  // The walk order is keys 7, 8 and 4000000000, so the new user point sits between the two old
  // rows.
  EXPECT_EQ(all[0], bakery);
  PoiRecord user = UserPoint(8, 3);
  PoiRecord read;
  ASSERT_EQ(Name(store->Get(8, read)), "kOk");
  EXPECT_EQ(read, user);
  EXPECT_EQ(all[2].key, 4000000000u);
  EXPECT_EQ(all[2].name, "Kiosk");
}

TEST_F(PoiStoreTest, CategoriesAreListedOnceInOrderAndCompactingKeepsEveryRecord) {
  const fs::path path = File("compact.pdb");
  std::unique_ptr<PoiStore> store = OpenOk(path, Access::kReadWrite);
  ASSERT_TRUE(store);
  std::vector<PoiRecord> records;
  for (std::uint32_t key = 1; key <= 400; ++key) {
    PoiRecord r = Record(key, "Punkt " + std::to_string(key));
    // Multiples of 3 get 18, other even keys 13, and the rest 2. For example, key 6 gives 18, key
    // 4 gives 13 and key 5 gives 2.
    r.category = static_cast<std::int16_t>(key % 3 == 0 ? 18 : key % 2 == 0 ? 13 : 2);
    r.subcategory = static_cast<std::int16_t>(key % 5);
    r.media.assign(2000, static_cast<char>(key));
    records.push_back(r);
  }
  ASSERT_EQ(Name(store->PutAll(records)), "kOk");
  std::vector<std::int16_t> values;
  ASSERT_EQ(Name(store->Categories(values)), "kOk");
  EXPECT_EQ(values, (std::vector<std::int16_t>{2, 13, 18}));
  // Category 13 keys (4, 8, 10, 14, ...) take subcategory key % 5, which covers 0..4.
  ASSERT_EQ(Name(store->SubCategories(13, values)), "kOk");
  EXPECT_EQ(values, (std::vector<std::int16_t>{0, 1, 2, 3, 4}));
  // A category no record has gives an empty list, not an error.
  ASSERT_EQ(Name(store->SubCategories(7, values)), "kOk");
  EXPECT_TRUE(values.empty());

  // Only multiples of 10 stay: 40 records, each with 2000 media bytes.
  for (std::uint32_t key = 1; key <= 400; ++key) {
    if (key % 10 != 0) {
      ASSERT_EQ(Name(store->Remove(key)), "kOk");
    }
  }
  const auto sizeBefore = fs::file_size(path);
  ASSERT_EQ(Name(store->Compact()), "kOk");
  // 360 of the 400 records, and their media, are gone, so the rewritten file is under half its
  // size.
  EXPECT_LT(fs::file_size(path), sizeBefore / 2);
  // Still open and usable, every record kept whole.
  ASSERT_EQ(Name(store->Put(Record(401, "Neu"))), "kOk");
  std::uint64_t count = 0;
  ASSERT_EQ(Name(store->Count(count)), "kOk");
  // 40 kept records plus key 401.
  EXPECT_EQ(count, 41u);
  for (std::uint32_t key = 10; key <= 400; key += 10) {
    PoiRecord read;
    ASSERT_EQ(Name(store->Get(key, read)), "kOk");
    // `records` starts at key 1, so key k sits at index k - 1.
    EXPECT_EQ(read, records[key - 1]);
  }
}

}  // namespace
