// A point-of-interest database file (*.pdb) of the database server: the
// points of one map's point-of-interest file, or the user's own points, each
// under the key the map's point names it by, with its name, category,
// position, address, phone and the other texts of the engine's point, and
// for a user point the bytes of its media file. Each file is an SQLite
// database holding one table of records; its header carries an application
// id that marks it as a point-of-interest database and a schema version, so
// that a foreign or newer file is refused instead of misread.
//
// Version 1 files (name, category, position, address parts and phone only)
// are still read: opened read-only they are read as they are, their other
// fields empty, and never written; opened for writing they are brought to
// the current version first, in one transaction that keeps every record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "outside/dorvanta/DorvantaResult.h"
#include "outside/dorvanta/RecordLimits.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dorvanta {

// Categories 1..17 are the map's points, 18 the user's own.
inline constexpr std::int16_t kPoiCategoryFirst = 1;
inline constexpr std::int16_t kPoiCategoryLast = 18;

// The longest text a point's field holds, in bytes.
inline constexpr std::size_t kPoiTextMax = kRecordTextMax;

// One point. Texts are UTF-8; an empty text is a field the point has not.
struct PoiRecord {
  std::uint32_t key = 0;
  std::string name;
  std::int16_t category = 0;     // 1..18
  std::int16_t subcategory = 0;  // 0 (none of the category's named ones) or above
  double latitude = 0.0;         // degrees, -90..90
  double longitude = 0.0;        // degrees, -180..180
  std::string houseNumber;
  std::string street;
  std::string city;
  std::string postalCode;
  std::string country;
  std::string phone;
  std::string description;
  std::string author;
  std::string date;
  std::string tags;
  std::string thirdPartyId;
  std::string hoursOfOperation;
  std::string state;
  std::string fax;
  std::string web;
  std::string email;
  std::string mediaFile;         // the media file's name, without a folder
  std::string media;             // the media file's bytes; empty when none are kept
  double latitudeOffset = 0.0;   // degrees, -90..90
  double longitudeOffset = 0.0;  // degrees, -180..180

  bool operator==(const PoiRecord&) const = default;
};

// kOk when a record may be stored: category 1..18, subcategory not
// negative, a finite position on the earth and finite offsets within the
// same ranges, texts valid UTF-8 without NUL of at most kPoiTextMax bytes,
// at most kMediaBytesMax media bytes; kInvalidRecord otherwise.
[[nodiscard]] DorvantaResult CheckPoiRecord(const PoiRecord& record);

// One open database file. Calls may come from several threads; they are
// taken one at a time. Every call leaves the file as it was when it fails,
// and every write is one SQLite transaction: a process killed during it
// leaves the file as before the write.
class PoiStore {
 public:
  enum class Access { kReadOnly, kReadWrite };
  // Whether a read hands over the media bytes, which may be large, or
  // leaves `media` empty.
  enum class Media { kRead, kSkip };

  // Opens `path`. kReadOnly needs an existing point-of-interest database;
  // kReadWrite also creates the file, or sets up an empty one (no bytes, or
  // an SQLite database without tables), and brings a version 1 file to the
  // current version. Every other file is refused with what it is
  // (kNotADatabase, kNotPoiDatabase, kNewerVersion, kDamaged); the open
  // check reads the whole file once, so a truncated or corrupt file is
  // refused here rather than partly read later. On failure `out` is empty
  // and the file is untouched. A file the system lets this process only
  // read opens as kReadOnly would.
  [[nodiscard]] static DorvantaResult Open(const std::string& path, Access access, std::unique_ptr<PoiStore>& out);

  ~PoiStore();
  PoiStore(const PoiStore&) = delete;
  PoiStore& operator=(const PoiStore&) = delete;

  // Stores a record, replacing the one under the same key.
  [[nodiscard]] DorvantaResult Put(const PoiRecord& record);
  // Stores all records in one transaction: when one is invalid or the write
  // fails, none is stored. A key given twice keeps the later record.
  [[nodiscard]] DorvantaResult PutAll(std::span<const PoiRecord> records);
  // Stores a record under its key when no record holds that key yet;
  // kKeyTaken otherwise.
  [[nodiscard]] DorvantaResult Insert(const PoiRecord& record);
  // Stores a record (its key is not read) under one above the highest key
  // of the file, 1 in an empty file, and gives that key; `outKey` is 0
  // unless stored. The engine keeps keys as signed 32-bit numbers: a file
  // whose highest key is 2^31 - 1 or above has no key to give (kKeyTaken).
  [[nodiscard]] DorvantaResult InsertNext(const PoiRecord& record, std::uint32_t& outKey);
  // The key InsertNext would give now; kKeyTaken when there is none.
  [[nodiscard]] DorvantaResult NextKey(std::uint32_t& out);
  // Replaces the fields of the record under `record.key`; kNotFound when
  // there is none. With `keepMedia` the stored media bytes stay and
  // `record.media` is not read.
  [[nodiscard]] DorvantaResult Update(const PoiRecord& record, bool keepMedia);
  // The record under `key`; kNotFound when there is none.
  [[nodiscard]] DorvantaResult Get(std::uint32_t key, PoiRecord& out, Media media = Media::kRead);
  // Removes the record under `key`, with its media bytes; kNotFound when
  // there is none.
  [[nodiscard]] DorvantaResult Remove(std::uint32_t key);
  [[nodiscard]] DorvantaResult Count(std::uint64_t& out);
  // Hands every record to `visit` in ascending key order until it returns
  // false; the records come without their media bytes. `visit` must not
  // call back into this store.
  [[nodiscard]] DorvantaResult ForEach(const std::function<bool(const PoiRecord&)>& visit);
  // The categories the records hold, ascending, each once; and the
  // subcategories of one category.
  [[nodiscard]] DorvantaResult Categories(std::vector<std::int16_t>& out);
  [[nodiscard]] DorvantaResult SubCategories(std::int16_t category, std::vector<std::int16_t>& out);
  // Rewrites the file without its free pages (SQLite's VACUUM). kReadOnly
  // for a store opened read-only. The store stays open and usable.
  [[nodiscard]] DorvantaResult Compact();

  // Bounds the pages SQLite keeps in memory for this file: at most `pages`
  // pages and at most `kibibytes` KiB, whichever allows fewer, and never
  // less than one page (a bound below 1 counts as 1). `outPages` is the
  // number of pages SQLite keeps from now on.
  [[nodiscard]] DorvantaResult LimitCache(int pages, int kibibytes, std::int64_t& outPages);

  const std::string& path() const { return path_; }
  bool writable() const { return writable_; }

 private:
  PoiStore(sqlite3* db, std::string path, bool writable);
  // Brings a version 1 file to the current version, in one transaction.
  DorvantaResult Migrate();
  DorvantaResult Prepare(bool currentVersion);
  DorvantaResult PutLocked(const PoiRecord& record);
  // Runs one step of a statement that changes the file inside a transaction
  // of its own; gives SQLite's code and the rows changed.
  int WriteOnce(sqlite3_stmt* statement, int& changed);
  DorvantaResult ListSmallInts(sqlite3_stmt* statement, std::vector<std::int16_t>& out);

  sqlite3* db_ = nullptr;
  std::string path_;
  bool writable_ = false;
  std::mutex mutex_;
  sqlite3_stmt* put_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* insertNext_ = nullptr;
  sqlite3_stmt* nextKey_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  sqlite3_stmt* get_ = nullptr;
  sqlite3_stmt* getWithMedia_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* count_ = nullptr;
  sqlite3_stmt* all_ = nullptr;
  sqlite3_stmt* categories_ = nullptr;
  sqlite3_stmt* subcategories_ = nullptr;
};

}  // namespace dorvanta
