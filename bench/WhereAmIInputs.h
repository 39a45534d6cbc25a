// What the where-am-I benchmarks ask about, and how they can be pointed at
// another map: by default the demo street map of the build and the address
// nodes of the extract it is made of; the environment can name another map
// and extract (a map written by another build of the converter, say) and
// thin the addresses out to every Nth, which a run under callgrind needs to
// finish in minutes.
//
//   WHERE_BENCH_MAP     the street map (.rmf) to open
//   WHERE_BENCH_OSM     the extract whose address nodes are asked about
//   WHERE_BENCH_STRIDE  N: ask at every Nth address node only (default 1)
//
// Under callgrind (--collect-atstart=no), CountedCall collects only inside
// the timed calls, so the instructions collected over the `calls` counter
// are the instructions per call, steady from run to run on a shared machine.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define WHERE_BENCH_TOGGLE_COLLECT() CALLGRIND_TOGGLE_COLLECT
#else
#define WHERE_BENCH_TOGGLE_COLLECT() \
  do {                               \
  } while (false)
#endif

#include "tests/mapengine/object/extract_addresses.h"

// The environment's value of `variable`, else `fallback`.
inline std::string BenchSetting(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return value != nullptr && value[0] != '\0' ? value : fallback;
}

// The address nodes of the extract, every WHERE_BENCH_STRIDE-th of them.
inline std::vector<OsmAddress> BenchAddresses(const char* defaultExtract) {
  std::vector<OsmAddress> all = ReadExtractAddresses(BenchSetting("WHERE_BENCH_OSM", defaultExtract).c_str());
  const long stride = std::atol(BenchSetting("WHERE_BENCH_STRIDE", "1").c_str());
  if (stride <= 1) return all;
  std::vector<OsmAddress> some;
  for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(stride)) some.push_back(std::move(all[i]));
  return some;
}

// Runs `call` with callgrind's collection on (a no-op outside valgrind).
template <class Call>
auto CountedCall(Call&& call) {
  WHERE_BENCH_TOGGLE_COLLECT();
  auto result = call();
  WHERE_BENCH_TOGGLE_COLLECT();
  return result;
}
