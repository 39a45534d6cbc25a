// The database server's places store (history, favorites, annotations): places
// survive a reopen as written, keys count up from 1 and are never given again
// (also not after compacting), lists come oldest first, a place is replaced
// under its key with or without its media bytes, invalid places are refused
// without a write, a file whose keys are spent refuses more, a file of the
// first version is brought up to date keeping every place (or read as it is
// when it cannot be written) and one that cannot be is left as it was, and a
// writer killed mid-write leaves a whole file holding each place whole or not
// at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "outside/dorvanta/PlaceStore.h"
#include "tests/outside/dorvanta/raw_sql.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

using dorvanta::DorvantaResult;
using dorvanta::PlaceName;
using dorvanta::PlacePosition;
using dorvanta::PlaceRecord;
using dorvanta::PlaceStore;

std::string Name(DorvantaResult r) { return dorvanta::DorvantaResultName(r); }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The place the tests store as the n-th one: every field differs from one
// place to the next, so a field read from the wrong row or column shows.
PlaceRecord Place(int n) {
  PlaceRecord r;
  r.name = "Ort " + std::to_string(n) + " – Café 'Zum Tor'; \"x\"";
  r.latitude = 53.55 + n * 1e-5;
  r.longitude = 13.26 - n * 1e-5;
  r.category = 18;
  r.subcategory = static_cast<std::int16_t>(n % 3);
  r.source = "my walks";
  r.description = n % 2 == 0 ? "" : "Notiz " + std::to_string(n);
  r.mediaFile = n % 2 == 0 ? "" : "note" + std::to_string(n) + ".wav";
  r.houseNumber = std::to_string(n) + "a";
  r.street = "Turmstraße";
  r.city = "Neubrandenburg";
  r.state = "Mecklenburg-Vorpommern";
  r.postalCode = "17033";
  r.country = "Germany";
  r.tags = "bank stufe " + std::to_string(n);
  r.date = "2024-06-" + std::to_string(10 + n % 20);
  r.thirdPartyId = "osm:" + std::to_string(2000 + n);
  r.hoursOfOperation = n % 2 == 0 ? "" : "Mo–Sa " + std::to_string(n % 12) + "–20";
  r.phone = "+49 395 " + std::to_string(500 + n);
  r.fax = "+49 395 " + std::to_string(700 + n);
  r.web = "https://example.org/ort/" + std::to_string(n);
  r.email = "ort" + std::to_string(n) + "@example.org";
  r.latitudeOffset = 2e-6 * n;
  r.longitudeOffset = -3e-6 * n;
  return r;
}

class PlaceStoreTest : public ::testing::Test {
 protected:
  std::string Path() const { return (folder_ / "Favorites.fdb").string(); }
  void Open() { ASSERT_EQ(Name(PlaceStore::Open(Path(), store_)), "kOk"); }
  std::uint32_t Add(const PlaceRecord& r) {
    std::uint32_t key = 0;
    EXPECT_EQ(Name(store_->Add(r, key)), "kOk");
    return key;
  }
  std::uint64_t Count() {
    std::uint64_t n = 0;
    EXPECT_EQ(Name(store_->Count(n)), "kOk");
    return n;
  }
  std::vector<std::uint32_t> Keys() {
    std::vector<PlaceName> names;
    EXPECT_EQ(Name(store_->List(names)), "kOk");
    std::vector<std::uint32_t> keys;
    for (const PlaceName& n : names) keys.push_back(n.key);
    return keys;
  }

  testing_support::TempFolder folder_{"places"};
  std::unique_ptr<PlaceStore> store_;
};

TEST_F(PlaceStoreTest, PlacesAreAddedReadListedAndRemovedByKeysNeverGivenTwice) {
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(Count(), 0u);
  EXPECT_TRUE(Keys().empty());

  // Each step: an operation, then the keys the list gives, oldest first.
  // Removing the newest place must not free its key for the next one.
  struct Step {
    const char* what;
    char op;  // 'a' add Place(arg) expecting key `key`, 'r' remove `key`
    int arg;
    std::uint32_t key;
    std::vector<std::uint32_t> keys;
  };
  const Step steps[] = {
      {"first place", 'a', 1, 1, {1}},
      {"second", 'a', 2, 2, {1, 2}},
      {"third", 'a', 3, 3, {1, 2, 3}},
      {"remove the middle", 'r', 0, 2, {1, 3}},
      {"remove the newest", 'r', 0, 3, {1}},
      {"add after removing the newest", 'a', 4, 4, {1, 4}},
      {"remove the oldest", 'r', 0, 1, {4}},
      {"add again", 'a', 5, 5, {4, 5}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.op == 'a') {
      EXPECT_EQ(Add(Place(s.arg)), s.key);
    } else {
      EXPECT_EQ(Name(store_->Remove(s.key)), "kOk");
      PlaceRecord gone;
      EXPECT_EQ(Name(store_->Get(s.key, gone)), "kNotFound");
      EXPECT_EQ(Name(store_->Remove(s.key)), "kNotFound");
    }
    EXPECT_EQ(Keys(), s.keys);
    EXPECT_EQ(Count(), s.keys.size());
  }

  // Reopened, the file keeps the places whole, its lists and its next key.
  store_.reset();
  ASSERT_NO_FATAL_FAILURE(Open());
  PlaceRecord got;
  ASSERT_EQ(Name(store_->Get(4, got)), "kOk");
  PlaceRecord want = Place(4);
  want.key = 4;
  EXPECT_EQ(got, want);
  ASSERT_EQ(Name(store_->Get(5, got)), "kOk");
  want = Place(5);
  want.key = 5;
  EXPECT_EQ(got, want);

  std::vector<PlaceName> names;
  ASSERT_EQ(Name(store_->List(names)), "kOk");
  EXPECT_EQ(names, (std::vector<PlaceName>{{4, Place(4).name}, {5, Place(5).name}}));
  std::vector<PlacePosition> positions;
  ASSERT_EQ(Name(store_->Positions(positions)), "kOk");
  EXPECT_EQ(positions, (std::vector<PlacePosition>{{4, Place(4).latitude, Place(4).longitude},
                                                   {5, Place(5).latitude, Place(5).longitude}}));
  EXPECT_EQ(Add(Place(6)), 6u);

  // Keys no place was ever stored under.
  for (std::uint32_t key : {0u, 2u, 7u, 0x80000000u, 0xffffffffu}) {
    EXPECT_EQ(Name(store_->Get(key, got)), "kNotFound") << key;
    EXPECT_EQ(Name(store_->Remove(key)), "kNotFound") << key;
  }
  EXPECT_EQ(Keys(), (std::vector<std::uint32_t>{4, 5, 6}));
}

TEST_F(PlaceStoreTest, InvalidPlacesAreRefusedWithoutWriting) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(Add(Place(1)), 1u);
  const std::string longest(dorvanta::kPlaceTextMax, 'x');
  struct Case {
    const char* what;
    void (*spoil)(PlaceRecord&, const std::string& longest);
  };
  const Case cases[] = {
      {"category 0", [](PlaceRecord& r, const std::string&) { r.category = 0; }},
      {"category 19", [](PlaceRecord& r, const std::string&) { r.category = 19; }},
      {"negative subcategory", [](PlaceRecord& r, const std::string&) { r.subcategory = -1; }},
      {"latitude past the pole", [](PlaceRecord& r, const std::string&) { r.latitude = 90.0001; }},
      {"longitude past 180", [](PlaceRecord& r, const std::string&) { r.longitude = -180.5; }},
      {"NaN latitude", [](PlaceRecord& r, const std::string&) { r.latitude = std::nan(""); }},
      {"infinite longitude",
       [](PlaceRecord& r, const std::string&) { r.longitude = std::numeric_limits<double>::infinity(); }},
      {"name not UTF-8", [](PlaceRecord& r, const std::string&) { r.name = "Caf\xe9"; }},
      {"NUL in the street", [](PlaceRecord& r, const std::string&) { r.street = std::string("Turm\0x", 6); }},
      {"description one byte too long", [](PlaceRecord& r, const std::string& l) { r.description = l + "x"; }},
      {"media file name one byte too long", [](PlaceRecord& r, const std::string& l) { r.mediaFile = l + "x"; }},
      {"tags one byte too long", [](PlaceRecord& r, const std::string& l) { r.tags = l + "x"; }},
      {"e-mail one byte too long", [](PlaceRecord& r, const std::string& l) { r.email = l + "x"; }},
      {"phone not UTF-8", [](PlaceRecord& r, const std::string&) { r.phone = "+49 \xc0\x80"; }},
      {"NUL in the hours", [](PlaceRecord& r, const std::string&) { r.hoursOfOperation = std::string("Mo\0", 3); }},
      {"NaN latitude offset", [](PlaceRecord& r, const std::string&) { r.latitudeOffset = std::nan(""); }},
      {"infinite longitude offset",
       [](PlaceRecord& r, const std::string&) { r.longitudeOffset = -std::numeric_limits<double>::infinity(); }},
      {"latitude offset past the pole", [](PlaceRecord& r, const std::string&) { r.latitudeOffset = 90.5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PlaceRecord r = Place(2);
    c.spoil(r, longest);
    std::uint32_t key = 99;
    EXPECT_EQ(Name(store_->Add(r, key)), "kInvalidRecord");
    EXPECT_EQ(key, 0u);
  }
  EXPECT_EQ(Keys(), (std::vector<std::uint32_t>{1}));

  // The bounds themselves are kept: the longest texts and the corners of the
  // earth are stored as given, and the refusals above used up no key.
  PlaceRecord edge = Place(3);
  edge.name = longest;
  edge.country = longest;
  edge.tags = longest;
  edge.web = longest;
  edge.latitude = -90.0;
  edge.longitude = 180.0;
  edge.latitudeOffset = 90.0;
  edge.longitudeOffset = -180.0;
  edge.category = 1;
  ASSERT_EQ(Add(edge), 2u);
  PlaceRecord got;
  ASSERT_EQ(Name(store_->Get(2, got)), "kOk");
  edge.key = 2;
  EXPECT_EQ(got, edge);
}

TEST_F(PlaceStoreTest, AFileWhoseKeysAreSpentRefusesMorePlaces) {
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(Add(Place(1)), 1u);
  store_.reset();
  // Keys given up to just below the last a signed 32-bit number holds.
  ASSERT_NO_FATAL_FAILURE(outsidetest::RawSql(Path(), "UPDATE sqlite_sequence SET seq = 2147483646"));
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(Add(Place(2)), 2147483647u);
  std::uint32_t key = 99;
  EXPECT_EQ(Name(store_->Add(Place(3), key)), "kIoError");
  EXPECT_EQ(key, 0u);
  // Removing the last place does not make its key free again.
  ASSERT_EQ(Name(store_->Remove(2147483647u)), "kOk");
  EXPECT_EQ(Name(store_->Add(Place(3), key)), "kIoError");
  EXPECT_EQ(Keys(), (std::vector<std::uint32_t>{1}));
}

TEST_F(PlaceStoreTest, APlaceIsReplacedUnderItsKeyWithOrWithoutItsMedia) {
  ASSERT_NO_FATAL_FAILURE(Open());
  PlaceRecord noted = Place(1);
  noted.media = std::string("RIFF\0\0\0\0WAVE", 12) + std::string(500, '\x7f');
  ASSERT_EQ(Add(noted), 1u);
  ASSERT_EQ(Add(Place(2)), 2u);
  noted.key = 1;
  PlaceRecord got;
  ASSERT_EQ(Name(store_->Get(1, got)), "kOk");
  EXPECT_EQ(got, noted);

  // Each step replaces place 1 with Place(n), given these bytes, keeping
  // the stored ones or not; then place 1 reads back with `stored` bytes.
  struct Step {
    const char* what;
    int n;
    std::string given;
    bool keepMedia;
    std::string stored;
  };
  const std::string newer = "newer bytes";
  const Step steps[] = {
      {"new fields, the bytes kept", 3, "ignored", true, noted.media},
      {"new bytes", 5, newer, false, newer},
      {"no bytes", 7, "", false, ""},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    PlaceRecord changed = Place(step.n);
    changed.key = 1;
    changed.media = step.given;
    ASSERT_EQ(Name(store_->Update(changed, step.keepMedia)), "kOk");
    ASSERT_EQ(Name(store_->Get(1, got)), "kOk");
    changed.media = step.stored;
    EXPECT_EQ(got, changed);
  }

  // No place under the key, or a place that cannot be stored: nothing
  // changes.
  PlaceRecord missing = Place(4);
  missing.key = 3;
  EXPECT_EQ(Name(store_->Update(missing, false)), "kNotFound");
  PlaceRecord bad = Place(4);
  bad.key = 2;
  bad.latitude = 91.0;
  EXPECT_EQ(Name(store_->Update(bad, false)), "kInvalidRecord");
  bad = Place(4);
  bad.key = 2;
  bad.media.assign(dorvanta::kMediaBytesMax + 1, 'x');
  EXPECT_EQ(Name(store_->Update(bad, false)), "kInvalidRecord");
  ASSERT_EQ(Name(store_->Get(2, got)), "kOk");
  PlaceRecord second = Place(2);
  second.key = 2;
  EXPECT_EQ(got, second);
  EXPECT_EQ(Keys(), (std::vector<std::uint32_t>{1, 2}));

  // The walk over every place leaves the bytes where they are.
  std::vector<PlaceRecord> all;
  ASSERT_EQ(Name(store_->ForEach([&all](const PlaceRecord& r) {
              all.push_back(r);
              return true;
            })),
            "kOk");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, Place(7).name);
  EXPECT_TRUE(all[0].media.empty());
  EXPECT_EQ(all[1], second);
}

TEST_F(PlaceStoreTest, CompactingKeepsThePlacesAndTheKeysGiven) {
  ASSERT_NO_FATAL_FAILURE(Open());
  for (int n = 1; n <= 60; ++n) {
    PlaceRecord r = Place(n);
    r.media.assign(3000, static_cast<char>(n));
    ASSERT_EQ(Add(r), static_cast<std::uint32_t>(n));
  }
  // The newest places go: their keys must not come back after the file is
  // rewritten.
  for (std::uint32_t key = 11; key <= 60; ++key) ASSERT_EQ(Name(store_->Remove(key)), "kOk");
  const auto before = std::filesystem::file_size(Path());
  ASSERT_EQ(Name(store_->Compact()), "kOk");
  EXPECT_LT(std::filesystem::file_size(Path()), before / 2);
  EXPECT_EQ(Count(), 10u);
  EXPECT_EQ(Add(Place(61)), 61u);
  PlaceRecord got;
  ASSERT_EQ(Name(store_->Get(10, got)), "kOk");
  EXPECT_EQ(got.media, std::string(3000, static_cast<char>(10)));
}

// The schema version in the header of the file at `path`.
int SchemaVersion(const std::string& path) {
  sqlite3* db = nullptr;
  int version = -1;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      version = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return version;
}

// A places file of the first version holding a place as raw_sql.h's
// InsertPlace writes it (key 1) and a noted place with media bytes (key 2);
// key 3 was given and its place removed since.
void MakeVersionOneFile(const std::string& path) {
  outsidetest::RawSql(path,
                      std::string(outsidetest::kPlacesVersionOne) + outsidetest::InsertPlace("Markt") +
                          "; INSERT INTO place (name, latitude, longitude, category, subcategory, source, "
                          "description, media_file, house_number, street, city, state, postal_code, country, media) "
                          "VALUES ('Bank am Tor', -33.9, 151.2, 18, 2, 'me', 'Notiz', 'tor.wav', '', 'Am Tor', "
                          "'Sydney', 'NSW', '2000', 'Australia', X'52494646000000ff00'); " +
                          outsidetest::InsertPlace("Bahnhof") + "; DELETE FROM place WHERE key = 3",
                      true);
}

// The two places of MakeVersionOneFile as read back: the fields version 1
// had not are empty.
std::vector<PlaceRecord> VersionOnePlaces() {
  PlaceRecord market;
  market.key = 1;
  market.name = "Markt";
  market.latitude = 53.5574;
  market.longitude = 13.2610;
  market.category = 18;
  market.source = "my walks";
  market.houseNumber = "12";
  market.street = "Turmstraße";
  market.city = "Neubrandenburg";
  market.postalCode = "17033";
  market.country = "Germany";
  PlaceRecord bench;
  bench.key = 2;
  bench.name = "Bank am Tor";
  bench.latitude = -33.9;
  bench.longitude = 151.2;
  bench.category = 18;
  bench.subcategory = 2;
  bench.source = "me";
  bench.description = "Notiz";
  bench.mediaFile = "tor.wav";
  bench.media = std::string("RIFF\0\0\0\xff\0", 9);
  bench.street = "Am Tor";
  bench.city = "Sydney";
  bench.state = "NSW";
  bench.postalCode = "2000";
  bench.country = "Australia";
  return {market, bench};
}

TEST_F(PlaceStoreTest, AVersionOneFileIsBroughtUpToDateKeepingEveryPlace) {
  ASSERT_NO_FATAL_FAILURE(MakeVersionOneFile(Path()));
  const std::vector<PlaceRecord> old = VersionOnePlaces();
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_TRUE(store_->writable());
  EXPECT_EQ(SchemaVersion(Path()), 2);

  // Every place is kept whole, with its media bytes, its new fields empty;
  // the keys given before go on.
  PlaceRecord got;
  for (const PlaceRecord& place : old) {
    ASSERT_EQ(Name(store_->Get(place.key, got)), "kOk");
    EXPECT_EQ(got, place);
  }
  EXPECT_EQ(Keys(), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(Add(Place(4)), 4u);

  // The added columns take what a place holds: a new place, and an old one
  // replaced keeping its bytes.
  PlaceRecord tagged = old[1];
  tagged.tags = "bank schatten";
  tagged.date = "2024-07-01";
  tagged.phone = "+61 2 1234";
  tagged.latitudeOffset = -1e-5;
  ASSERT_EQ(Name(store_->Update(tagged, true)), "kOk");

  // Reopened, the file is of the current version and reads back as written.
  store_.reset();
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ(SchemaVersion(Path()), 2);
  ASSERT_EQ(Name(store_->Get(1, got)), "kOk");
  EXPECT_EQ(got, old[0]);
  ASSERT_EQ(Name(store_->Get(2, got)), "kOk");
  EXPECT_EQ(got, tagged);
  ASSERT_EQ(Name(store_->Get(4, got)), "kOk");
  PlaceRecord added = Place(4);
  added.key = 4;
  EXPECT_EQ(got, added);
  std::vector<PlaceRecord> all;
  ASSERT_EQ(Name(store_->ForEach([&all](const PlaceRecord& r) {
              all.push_back(r);
              return true;
            })),
            "kOk");
  ASSERT_EQ(all.size(), 3u);
  tagged.media.clear();  // the walk leaves the bytes out
  EXPECT_EQ(all[1], tagged);
}

TEST_F(PlaceStoreTest, FilesThatCannotBeBroughtUpToDateAreRefusedUntouched) {
  struct Case {
    const char* what;
    std::string sql;  // run on a version 1 file
    const char* result;
  };
  const Case cases[] = {
      // Written by a newer server: not half understood.
      {"a newer version", "PRAGMA user_version = 3", "kNewerVersion"},
      // Some columns are added before the one that is there already fails:
      // the file must come back as it was, not half brought up.
      {"an added column there already", "ALTER TABLE place ADD COLUMN email TEXT", "kWrongKind"},
      {"the current version's mark on a version 1 table", "PRAGMA user_version = 2", "kWrongKind"},
      {"a column of version 1 gone", "ALTER TABLE place DROP COLUMN state", "kWrongKind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (folder_ / ("case-" + std::to_string(&c - cases) + ".adb")).string();
    ASSERT_NO_FATAL_FAILURE(MakeVersionOneFile(path));
    ASSERT_NO_FATAL_FAILURE(outsidetest::RawSql(path, c.sql));
    const std::string before = Bytes(path);
    std::unique_ptr<PlaceStore> store;
    EXPECT_EQ(Name(PlaceStore::Open(path, store)), c.result);
    EXPECT_FALSE(store);
    EXPECT_TRUE(Bytes(path) == before) << "the file was changed";
  }
}

// What the child of the write-protected test found; 0 when all was as
// expected.
int ReadWriteProtected(const std::string& path) {
  // The superuser writes any file: the child takes an ordinary user's ids.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 99;
  std::unique_ptr<PlaceStore> store;
  if (PlaceStore::Open(path, store) != DorvantaResult::kOk) return 1;
  if (store->writable()) return 2;
  const std::vector<PlaceRecord> old = VersionOnePlaces();
  PlaceRecord got;
  if (store->Get(2, got) != DorvantaResult::kOk || got != old[1]) return 3;
  std::vector<PlaceRecord> all;
  const DorvantaResult walked = store->ForEach([&all](const PlaceRecord& r) {
    all.push_back(r);
    return true;
  });
  if (walked != DorvantaResult::kOk || all.size() != 2 || all[0] != old[0]) return 4;
  std::uint32_t key = 9;
  if (store->Add(Place(5), key) != DorvantaResult::kReadOnly || key != 0) return 5;
  if (store->Update(old[0], false) != DorvantaResult::kReadOnly) return 6;
  if (store->Remove(1) != DorvantaResult::kReadOnly) return 7;
  if (store->Compact() != DorvantaResult::kReadOnly) return 8;
  return 0;
}

TEST_F(PlaceStoreTest, AVersionOneFileTheSystemWriteProtectsIsReadAsItIs) {
  ASSERT_NO_FATAL_FAILURE(MakeVersionOneFile(Path()));
  const std::string before = Bytes(Path());
  namespace fs = std::filesystem;
  fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(Path(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string path = Path();
  const int found = testing_support::RunInChild([&path] { _exit(ReadWriteProtected(path)); });
  if (found == 99) GTEST_SKIP() << "the test cannot take an ordinary user's ids";
  EXPECT_EQ(found, 0) << "the step of ReadWriteProtected that failed";
  EXPECT_TRUE(Bytes(Path()) == before) << "the file was changed";
  EXPECT_EQ(SchemaVersion(Path()), 1);
}

TEST_F(PlaceStoreTest, AWriterKilledMidWriteLeavesEachPlaceWholeOrAbsent) {
  ASSERT_NO_FATAL_FAILURE(Open());
  store_.reset();
  // The child adds places without end and says when the first 20 are in;
  // it is killed at some point of a later write.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const std::string path = Path();
  const pid_t child = testing_support::StartChild([&] {
    close(ready[0]);
    std::unique_ptr<PlaceStore> store;
    if (PlaceStore::Open(path, store) != DorvantaResult::kOk) _exit(3);
    for (int n = 1;; ++n) {
      std::uint32_t key = 0;
      if (store->Add(Place(n), key) != DorvantaResult::kOk || key != static_cast<std::uint32_t>(n)) _exit(4);
      if (n == 20 && write(ready[1], "r", 1) != 1) _exit(5);
    }
  });
  ASSERT_GT(child, 0);
  close(ready[1]);
  char signal_byte = 0;
  const bool started = read(ready[0], &signal_byte, 1) == 1;
  close(ready[0]);
  kill(child, SIGKILL);
  EXPECT_EQ(testing_support::WaitForChild(child), -1);  // killed, not failed
  ASSERT_TRUE(started);

  // The open check reads the whole file; each listed place is the one added
  // under its key, the keys run from 1 without a gap, and the next key
  // follows the last kept place.
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<std::uint32_t> keys = Keys();
  ASSERT_GE(keys.size(), 20u);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    ASSERT_EQ(keys[i], i + 1);
    PlaceRecord got;
    ASSERT_EQ(Name(store_->Get(keys[i], got)), "kOk");
    PlaceRecord want = Place(static_cast<int>(i + 1));
    want.key = keys[i];
    ASSERT_EQ(got, want);
  }
  EXPECT_EQ(Add(Place(0)), keys.size() + 1);
}

}  // namespace
