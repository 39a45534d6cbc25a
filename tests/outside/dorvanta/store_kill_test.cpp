// A writer of the user's files killed at any point of its writes: a child
// adds, replaces and removes user points (with and without media bytes) and
// favorites, and compacts both files, without end, and is killed after a
// random short time, 200 times over (four writers of their own files at a
// time). After each kill every file opens (the
// open check reads it whole), counts what it lists, and holds each record as
// one version the writer wrote, whole; a favorite's key never names another
// favorite later.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "outside/dorvanta/PlaceStore.h"
#include "outside/dorvanta/PoiStore.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using dorvanta::DorvantaResult;
using dorvanta::PlaceRecord;
using dorvanta::PlaceStore;
using dorvanta::PoiRecord;
using dorvanta::PoiStore;

// Media bytes of media file k: every byte value, NULs among them.
std::string MediaBytes(int k) {
  std::string bytes;
  for (int i = 0; i < 200 + 150 * k; ++i) bytes.push_back(static_cast<char>((i * 31 + k) & 0xff));
  return bytes;
}

// Version `version` of the user point the writer made as number `id`: every
// field follows from the two, so that a record read back shows whether it
// is one version whole. Three in four versions carry one of three media
// files, so that a replacement keeps the bytes, replaces or drops them.
PoiRecord UserVersion(int id, int version) {
  PoiRecord r;
  r.name = "U " + std::to_string(id) + " " + std::to_string(version);
  r.category = 18;
  r.subcategory = static_cast<std::int16_t>((id + version) % 3);
  r.latitude = 53.0 + (id % 1000) * 1e-3 + version * 1e-6;
  r.longitude = 13.0 - (id % 1000) * 1e-3 - version * 1e-6;
  r.description = "d" + std::to_string(id * 7 + version);
  r.author = "a" + std::to_string(version);
  r.street = "Straße " + std::to_string(id);
  r.city = "Ort " + std::to_string(version);
  r.phone = "p" + std::to_string(id);
  r.tags = "t" + std::to_string(version);
  r.email = "e" + std::to_string(id + version);
  r.latitudeOffset = version * 1e-7;
  const int media = (id + version / 2) % 4;
  if (media < 3) {
    r.mediaFile = "m" + std::to_string(media) + ".wav";
    r.media = MediaBytes(media);
  }
  return r;
}

PlaceRecord FavoriteVersion(int id, int version) {
  PlaceRecord r;
  r.name = "F " + std::to_string(id) + " " + std::to_string(version);
  r.category = 18;
  r.subcategory = static_cast<std::int16_t>(version % 2);
  r.latitude = 53.5 + (id % 1000) * 1e-4 - version * 1e-6;
  r.longitude = 13.2 + version * 1e-6;
  r.source = "s" + std::to_string(id);
  r.description = "d" + std::to_string(version);
  r.street = "Weg " + std::to_string(id + version);
  r.postalCode = std::to_string(17000 + version);
  r.tags = "t" + std::to_string(id * 3 + version);
  r.phone = "p" + std::to_string(version);
  r.longitudeOffset = version * -1e-7;
  const int media = (id + version / 2) % 4;
  if (media < 3) {
    r.mediaFile = "m" + std::to_string(media) + ".wav";
    r.media = MediaBytes(media);
  }
  return r;
}

// The number and version a record's name tells; false for a name no writer
// gave.
bool NumberAndVersion(const std::string& name, char kind, int& id, int& version) {
  char read = 0;
  return std::sscanf(name.c_str(), "%c %d %d", &read, &id, &version) == 3 && read == kind;
}

// A record the writer holds: its key, number and version.
struct Held {
  std::uint32_t key;
  int id;
  int version;
};

// The writer: opens both files and writes without end; says when its first
// write is done. Leaves with a code above 0 when a write fails, which the
// test reports. `users` and `favorites` are what the files hold.
[[noreturn]] void Writer(const std::string& userPath, const std::string& favoritesPath, std::vector<Held> users,
                         std::vector<Held> favorites, int round, std::uint32_t seed, int ready) {
  std::unique_ptr<PoiStore> user;
  std::unique_ptr<PlaceStore> places;
  if (PoiStore::Open(userPath, PoiStore::Access::kReadWrite, user) != DorvantaResult::kOk) _exit(10);
  if (PlaceStore::Open(favoritesPath, places) != DorvantaResult::kOk) _exit(11);
  std::mt19937 random(seed);
  for (int n = 0;; ++n) {
    const bool favorite = random() % 2 == 0;
    std::vector<Held>& held = favorite ? favorites : users;
    const unsigned pick = random() % 100;
    DorvantaResult result = DorvantaResult::kOk;
    if (pick < 3) {
      result = favorite ? places->Compact() : user->Compact();
    } else if (held.size() < 6 || (pick < 45 && held.size() < 24)) {
      const int id = round * 1000 + n;
      std::uint32_t key = 0;
      if (favorite) {
        result = places->Add(FavoriteVersion(id, 0), key);
      } else if (pick % 5 == 0) {
        // Now and then under a key of the writer's own, above the next one.
        result = user->NextKey(key);
        PoiRecord r = UserVersion(id, 0);
        r.key = key += 5;
        if (result == DorvantaResult::kOk) result = user->Insert(r);
      } else {
        result = user->InsertNext(UserVersion(id, 0), key);
      }
      held.push_back({key, id, 0});
    } else if (pick < 75) {
      Held& h = held[random() % held.size()];
      ++h.version;
      // A media file of the same name keeps the stored bytes, as the
      // database object keeps them.
      if (favorite) {
        PlaceRecord r = FavoriteVersion(h.id, h.version);
        r.key = h.key;
        const bool keep = !r.mediaFile.empty() && r.mediaFile == FavoriteVersion(h.id, h.version - 1).mediaFile;
        result = places->Update(r, keep);
      } else {
        PoiRecord r = UserVersion(h.id, h.version);
        r.key = h.key;
        const bool keep = !r.mediaFile.empty() && r.mediaFile == UserVersion(h.id, h.version - 1).mediaFile;
        result = user->Update(r, keep);
      }
    } else {
      const std::size_t at = random() % held.size();
      result = favorite ? places->Remove(held[at].key) : user->Remove(held[at].key);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (result != DorvantaResult::kOk) _exit(20 + static_cast<int>(result));
    if (n == 0 && write(ready, "r", 1) != 1) _exit(12);
  }
}

// One writer's pair of files and what the test knows of them.
struct Lane {
  std::string userPath;
  std::string favoritesPath;
  std::vector<Held> users;
  std::vector<Held> favorites;
  std::map<std::uint32_t, int> favoriteKeys;  // every favorite key seen, and the number it named
  pid_t child = -1;
  int ready = -1;
};

// A journal left with content is a write the kill cut short.
bool LeftHot(const std::string& database) {
  std::error_code error;
  const fs::path journal = database + "-journal";
  return fs::is_regular_file(journal, error) && fs::file_size(journal, error) > 0;
}

// Reopens the lane's files after a kill and checks them: each opens (the
// open check reads it whole), counts what it lists, and holds each record as
// one version the writer wrote, whole. Takes what they hold as what the next
// writer starts from.
void CheckAfterKill(Lane& lane) {
  lane.users.clear();
  std::unique_ptr<PoiStore> user;
  ASSERT_EQ(PoiStore::Open(lane.userPath, PoiStore::Access::kReadWrite, user), DorvantaResult::kOk);
  std::vector<std::uint32_t> keys;
  ASSERT_EQ(user->ForEach([&](const PoiRecord& r) {
    keys.push_back(r.key);
    return true;
  }),
            DorvantaResult::kOk);
  std::uint64_t count = 0;
  ASSERT_EQ(user->Count(count), DorvantaResult::kOk);
  ASSERT_EQ(count, keys.size());
  for (std::uint32_t key : keys) {
    PoiRecord r;
    ASSERT_EQ(user->Get(key, r), DorvantaResult::kOk);
    int id = 0, version = 0;
    ASSERT_TRUE(NumberAndVersion(r.name, 'U', id, version)) << r.name;
    PoiRecord want = UserVersion(id, version);
    want.key = key;
    ASSERT_TRUE(r == want) << "point " << key << " (" << r.name << ") is not one version whole";
    lane.users.push_back({key, id, version});
  }

  lane.favorites.clear();
  std::unique_ptr<PlaceStore> places;
  ASSERT_EQ(PlaceStore::Open(lane.favoritesPath, places), DorvantaResult::kOk);
  std::vector<dorvanta::PlaceName> names;
  ASSERT_EQ(places->List(names), DorvantaResult::kOk);
  ASSERT_EQ(places->Count(count), DorvantaResult::kOk);
  ASSERT_EQ(count, names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      ASSERT_LT(names[i - 1].key, names[i].key);
    }
    PlaceRecord r;
    ASSERT_EQ(places->Get(names[i].key, r), DorvantaResult::kOk);
    int id = 0, version = 0;
    ASSERT_TRUE(NumberAndVersion(r.name, 'F', id, version)) << r.name;
    PlaceRecord want = FavoriteVersion(id, version);
    want.key = r.key;
    ASSERT_TRUE(r == want) << "favorite " << r.key << " (" << r.name << ") is not one version whole";
    // A key names one favorite for good: never another one later.
    const auto [seen, isNew] = lane.favoriteKeys.emplace(r.key, id);
    ASSERT_EQ(seen->second, id) << "key " << r.key << " given twice";
    lane.favorites.push_back({r.key, id, version});
  }
}

TEST(StoreKill, AWriterKilledAtAnyPointLeavesEveryFileWholeAndEveryRecordOneVersion) {
  const testing_support::TempFolder folder("store-kill");
  // Writers of their own files run side by side, each killed at its own
  // time: 50 rounds of 4 kills.
  constexpr int kLanes = 4;
  constexpr int kRounds = 50;
  std::vector<Lane> lanes(kLanes);
  for (int i = 0; i < kLanes; ++i) {
    lanes[i].userPath = (folder / ("user" + std::to_string(i) + ".pdb")).string();
    lanes[i].favoritesPath = (folder / ("Favorites" + std::to_string(i) + ".fdb")).string();
  }

  // The seed is printed so that a failing run can be replayed.
  constexpr std::uint32_t kSeed = 20240611;
  std::mt19937 random(kSeed);
  int interrupted = 0;  // kills that left a write half done
  std::size_t most = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + ", round " + std::to_string(round));
    for (int i = 0; i < kLanes; ++i) {
      Lane& lane = lanes[i];
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      const std::uint32_t childSeed = static_cast<std::uint32_t>(random());
      const int number = round * kLanes + i;
      lane.child = testing_support::StartChild([&] {
        close(ready[0]);
        Writer(lane.userPath, lane.favoritesPath, lane.users, lane.favorites, number, childSeed, ready[1]);
      });
      close(ready[1]);
      lane.ready = ready[0];
      ASSERT_GT(lane.child, 0);
    }
    // Each writer is killed some way into its writes, up to a few of them
    // after its first.
    std::vector<std::pair<useconds_t, int>> kills;
    for (int i = 0; i < kLanes; ++i) kills.emplace_back(static_cast<useconds_t>(random() % 3000), i);
    std::sort(kills.begin(), kills.end());
    std::vector<bool> started(kLanes);
    for (int i = 0; i < kLanes; ++i) {
      char byte = 0;
      started[i] = read(lanes[i].ready, &byte, 1) == 1;
      close(lanes[i].ready);
    }
    useconds_t slept = 0;
    for (const auto& [at, i] : kills) {
      usleep(at - slept);
      slept = at;
      kill(lanes[i].child, SIGKILL);
    }
    for (int i = 0; i < kLanes; ++i) {
      SCOPED_TRACE("writer " + std::to_string(i));
      const int status = testing_support::WaitForChild(lanes[i].child);
      ASSERT_TRUE(started[i]) << "the writer left with " << status;
      ASSERT_EQ(status, -1) << "killed, not failed";
      if (LeftHot(lanes[i].userPath) || LeftHot(lanes[i].favoritesPath)) ++interrupted;
      ASSERT_NO_FATAL_FAILURE(CheckAfterKill(lanes[i]));
      most = std::max(most, lanes[i].users.size() + lanes[i].favorites.size());
    }
  }
  std::cout << "[ killed   ] " << kRounds * kLanes << " writers; " << interrupted
            << " left a write half done; at most " << most << " records in a writer's files\n";
  EXPECT_GT(interrupted, 0) << "no kill came during a write";
}

}  // namespace
