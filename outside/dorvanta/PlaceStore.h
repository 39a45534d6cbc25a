// A database of the user's own places (history, favorites or annotations:
// "History.hdb", "Favorites.fdb", "Annotations.adb") of the database server.
// Each file is an SQLite database holding one table of places, marked in its
// header as such a database with a schema version, so that a foreign, other
// or newer file is refused instead of misread or overwritten.
//
// A place holds what the navigation engine stores of a point: a name, a
// position and its offsets, category and subcategory, the text naming its
// source, a description, its tags (the engine speaks an annotation as its
// name followed by them), date, third-party id, hours, phone, fax, web
// address and e-mail, a media file's name and its bytes, and the parts of its
// address. Keys are given by the file, counting up from 1 and never given
// twice, so that key order is the order the places were added in; they stay
// below 2^31 because the engine keeps them as signed 32-bit numbers.
//
// Version 1 files (without tags, date, third-party id, hours, phone, fax,
// web address, e-mail and offsets) still open: they are brought to the
// current version in one transaction that keeps every place, the new fields
// empty; a file the system lets this process only read is read as it is,
// its new fields empty.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "outside/dorvanta/DorvantaResult.h"
#include "outside/dorvanta/RecordLimits.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dorvanta {

// The longest text a place field holds, in bytes; a longer one is refused
// rather than cut, so that what is read back is what was given.
inline constexpr std::size_t kPlaceTextMax = kRecordTextMax;

// One place. Texts are UTF-8; an empty text is a field the place has not.
struct PlaceRecord {
  std::uint32_t key = 0;  // given by the file when the place is added
  std::string name;
  double latitude = 0.0;         // degrees, -90..90
  double longitude = 0.0;        // degrees, -180..180
  std::int16_t category = 0;     // 1..18; the engine's own places are 18
  std::int16_t subcategory = 0;  // not negative
  std::string source;            // who made the place
  std::string description;
  std::string mediaFile;  // the media file's name
  std::string media;      // the media file's bytes; empty when none are kept
  std::string houseNumber;
  std::string street;
  std::string city;
  std::string state;
  std::string postalCode;
  std::string country;
  std::string tags;
  std::string date;
  std::string thirdPartyId;
  std::string hoursOfOperation;
  std::string phone;
  std::string fax;
  std::string web;
  std::string email;
  double latitudeOffset = 0.0;   // degrees, -90..90
  double longitudeOffset = 0.0;  // degrees, -180..180

  bool operator==(const PlaceRecord&) const = default;
};

// A place's key and name, as lists show it.
struct PlaceName {
  std::uint32_t key = 0;
  std::string name;
  bool operator==(const PlaceName&) const = default;
};

// A place's key and position.
struct PlacePosition {
  std::uint32_t key = 0;
  double latitude = 0.0;
  double longitude = 0.0;
  bool operator==(const PlacePosition&) const = default;
};

// kOk when a place may be stored: category 1..18, subcategory not
// negative, a finite position on the earth and finite offsets within the
// same ranges, texts valid UTF-8 without NUL and at most kPlaceTextMax bytes
// each, at most kMediaBytesMax media bytes; kInvalidRecord otherwise.
[[nodiscard]] DorvantaResult CheckPlaceRecord(const PlaceRecord& record);

// One open places file. Calls may come from several threads; they are taken
// one at a time.
class PlaceStore {
 public:
  // Opens `path` for reading and writing. A file that does not exist is
  // created empty, as is a file without bytes or an SQLite database without
  // tables; its folder must exist. A version 1 file is brought to the
  // current version. A file the system lets this process only read opens
  // for reading: its writes answer kReadOnly. A file that is a symbolic link
  // is not followed but refused (kCannotOpen). Every other file is refused
  // with what it is (kNotADatabase, kWrongKind, kNewerVersion, kDamaged) and
  // left as it was; `out` is then empty.
  [[nodiscard]] static DorvantaResult Open(const std::string& path, std::unique_ptr<PlaceStore>& out);

  ~PlaceStore();
  PlaceStore(const PlaceStore&) = delete;
  PlaceStore& operator=(const PlaceStore&) = delete;

  [[nodiscard]] DorvantaResult Count(std::uint64_t& out);

  // Each write is one SQLite transaction: a write that fails, or a process
  // killed during it, leaves the file as it was before the write. A store
  // opened for reading only refuses every write with kReadOnly.

  // Stores `record` as a new place (its key is not read) and gives the key
  // it was stored under: one above every key the file has given, also those
  // of places removed since. An invalid record is refused with
  // kInvalidRecord; a file whose keys are spent (2^31 - 1 given) with
  // kIoError. `outKey` is 0 unless the place was stored.
  [[nodiscard]] DorvantaResult Add(const PlaceRecord& record, std::uint32_t& outKey);
  // Replaces the fields of the place under `record.key`, which keeps its
  // key; kNotFound when there is none, kInvalidRecord as Add. With
  // `keepMedia` the stored media bytes stay and `record.media` is not read.
  [[nodiscard]] DorvantaResult Update(const PlaceRecord& record, bool keepMedia);
  // The place under `key`, with its media bytes; kNotFound when there is
  // none.
  [[nodiscard]] DorvantaResult Get(std::uint32_t key, PlaceRecord& out);
  // Removes the place under `key`, with its media bytes; kNotFound when
  // there is none.
  [[nodiscard]] DorvantaResult Remove(std::uint32_t key);
  // The keys and names of all places, oldest first (ascending key).
  [[nodiscard]] DorvantaResult List(std::vector<PlaceName>& out);
  // The keys and positions of all places, oldest first.
  [[nodiscard]] DorvantaResult Positions(std::vector<PlacePosition>& out);
  // Hands every place to `visit`, oldest first, until it returns false; the
  // places come without their media bytes. `visit` must not call back into
  // this store.
  [[nodiscard]] DorvantaResult ForEach(const std::function<bool(const PlaceRecord&)>& visit);
  // Rewrites the file without its free pages (SQLite's VACUUM); the store
  // stays open and usable, and keys given stay given.
  [[nodiscard]] DorvantaResult Compact();

  const std::string& path() const { return path_; }
  bool writable() const { return writable_; }

 private:
  PlaceStore(sqlite3* db, std::string path, bool writable);
  // Brings a version 1 file to the current version, in one transaction.
  DorvantaResult Migrate();
  DorvantaResult Prepare(bool currentVersion);
  // Runs one step of a statement that changes the file inside a transaction
  // of its own; gives SQLite's code and the rows changed.
  int WriteOnce(sqlite3_stmt* statement, int& changed);

  sqlite3* db_ = nullptr;
  std::string path_;
  bool writable_ = false;
  std::mutex mutex_;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* add_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* names_ = nullptr;
  sqlite3_stmt* positions_ = nullptr;
};

}  // namespace dorvanta
