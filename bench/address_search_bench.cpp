// The address database's street search: AddressStore::FindStreets for the
// first letters of a street, in a city database shaped like a converted
// map's, where a street has one record for each piece of it that carries
// house numbers. The place holds `streets` names of `records` records each
// (the argument pairs); every search types the first letters of one name and
// finds that street's records (and those of names beginning alike). A search
// should cost in proportion to what it finds, not to the size of the place.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "outside/dorvanta/AddressStore.h"
#include "outside/dorvanta/AddressText.h"

namespace {

namespace fs = std::filesystem;

// A name per street: a letter pair that makes the first letters typed rare,
// then a common word ("Aa-Straße 0", "Ab-Straße 1", ...).
std::string StreetName(int i) {
  std::string name;
  name += static_cast<char>('A' + i % 26);
  name += static_cast<char>('a' + (i / 26) % 26);
  name += static_cast<char>('a' + (i / 676) % 26);
  return name + "weg";
}

struct Store {
  fs::path path;
  std::unique_ptr<dorvanta::AddressStore> store;
  std::int64_t place = 0;
  ~Store() {
    store.reset();
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

std::unique_ptr<Store> MakeStore(int streets, int records) {
  auto made = std::make_unique<Store>();
  made->path = fs::temp_directory_path() / ("address-search-bench-" + std::to_string(getpid()) + ".cdb");
  fs::remove(made->path);
  if (dorvanta::AddressStore::Open(made->path.string(), dorvanta::AddressKind::kCity,
                                   dorvanta::AddressStore::Access::kReadWrite, made->store) != dorvanta::DorvantaResult::kOk) {
    return nullptr;
  }
  std::vector<dorvanta::AddressStreet> all;
  for (int s = 0; s < streets; ++s) {
    for (int r = 0; r < records; ++r) {
      dorvanta::AddressStreet street;
      street.place = "Neubrandenburg";
      street.name = StreetName(s);
      street.map = "NEUBRANDENBURG";
      street.fid1 = s;
      street.fid2 = r;
      street.fid3 = 0;
      all.push_back(street);
    }
  }
  if (made->store->PutAll(all) != dorvanta::DorvantaResult::kOk) return nullptr;
  std::vector<dorvanta::AddressPlace> places;
  if (made->store->FindPlaces(dorvanta::MakeAddressQuery("Neubrandenburg", true), places) !=
          dorvanta::DorvantaResult::kOk ||
      places.size() != 1) {
    return nullptr;
  }
  made->place = places[0].key;
  return made;
}

void FirstLettersOfAStreet(benchmark::State& state) {
  const int streets = static_cast<int>(state.range(0));
  const int records = static_cast<int>(state.range(1));
  const std::unique_ptr<Store> store = MakeStore(streets, records);
  if (store == nullptr) {
    state.SkipWithError("the store could not be made");
    return;
  }
  std::size_t found = 0;
  std::int64_t searches = 0;
  int next = 0;
  for (auto _ : state) {
    const std::string typed = StreetName(next).substr(0, 3);
    next = (next + 7919) % streets;
    std::vector<dorvanta::AddressStreet> out;
    if (store->store->FindStreets(dorvanta::MakeAddressQuery(typed, true), store->place, out) !=
        dorvanta::DorvantaResult::kOk) {
      state.SkipWithError("the search failed");
      return;
    }
    found += out.size();
    ++searches;
  }
  state.counters["found per search"] = searches > 0 ? static_cast<double>(found) / searches : 0;
}
BENCHMARK(FirstLettersOfAStreet)->Args({700, 2})->Args({700, 20})->Args({2000, 20})->Unit(benchmark::kMicrosecond);

}  // namespace
