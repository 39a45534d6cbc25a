// The routes of the route benchmark's pairs held against their recorded
// answers, so that work that makes the router or the route request faster
// cannot change a route unseen. The pairs are the benchmark's own
// (tests/support/route_pairs.h: 200 per travel mode, seed 20240917, on the
// demo extract), routed on the demo street map two ways, each as the
// benchmark routes them:
//
// - the search (bench/route/MapEngineRouter.cpp): the map engine's street
//   filters installed per route, both ends gathered with
//   rmfbuild::RouteEndRefs, one route object per pair; per pair what the find
//   returned, the route's cost, its length, and every reference of the
//   result (feature, source, second id, part, vertices, fraction) as a count
//   and a hash;
// - the whole request through IMap (bench/route/MapEngineRequest.cpp):
//   FindWalkingRoute or FindDrivingRoute with the preferences of a plain
//   request; per pair the result, the steps told (name, position, distance,
//   orientations, turn, feature index) and the route's features, as counts,
//   the summed distance and a hash.
//
// Each answer is one line of golden_routes.txt beside this file, named by
// mode, pair and kind, so that a failure shows the pairs whose answers
// changed with the recorded line and the new one. Each test routes a quarter
// of one mode's pairs, each pair twice on the same open map: the second pass
// must give the first pass's answers (caches kept per map or per reader must
// not change a route).
//
// To record the answers again (only when a route is meant to change, or the
// demo map or the pairs change), run the program with GOLDEN_ROUTES_RECORD
// naming the file to write; every test of the program must run in that
// process:
//
//   GOLDEN_ROUTES_RECORD=FILE build/sanitize/bin/mapengine_golden_routes_tests
//
// and copy FILE over golden_routes.txt after looking at what changed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mapengine/format/base/TiUnits.h"
#include "mapengine/format/features/RmfProfile.h"
#include "mapengine/format/features/RmfQuery.h"
#include "mapengine/format/route/RmfRoute.h"
#include "mapengine/format/route/RmfRouteRecord.h"
#include "mapengine/format/route/RmfRouteSearch.h"
#include "mapengine/format/store/RmfReader.h"
#include "mapengine/object/CMap.h"
#include "mapengine/object/RouteFilters.h"
#include "tests/mapengine/object/map_engine_fixture.h"
#include "tests/mapengine/object/route_step_list.h"
#include "tests/support/route_pairs.h"
#include "tools/rmfbuild/RmfRouteEnds.h"

namespace {

using routebench::LatLon;
using routebench::RoutePair;

// The benchmark's reader arena (MapEngineRouter.cpp).
constexpr std::int32_t kArenaBytes = 16 << 20;
// How many differing pairs a failure lists.
constexpr std::size_t kShownDifferences = 8;

const char* ModeKey(bool walking) { return walking ? "walk" : "drive"; }

// FNV-1a, 64 bits, over values fed one at a time as little-endian bytes.
class Hash {
 public:
  void Add(std::uint64_t v, int bytes = 8) {
    for (int i = 0; i < bytes; ++i) h_ = (h_ ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
  }
  void AddSigned(std::int64_t v) { Add(static_cast<std::uint64_t>(v)); }
  void Add(std::string_view text) {
    Add(text.size(), 4);
    for (unsigned char c : text) Add(c, 1);
  }
  void Add(const RmfFeatureRef& r) {
    Add(r.featureId, 4);
    Add(r.source, 2);
    Add(r.secondId, 2);
    Add(r.part, 2);
    Add(r.fromVertex, 2);
    Add(r.toVertex, 2);
    Add(r.position, 2);
  }
  std::string Hex() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h_));
    return text;
  }

 private:
  std::uint64_t h_ = 14695981039346656037ull;
};

// The extract's pairs, drawn as the benchmark draws them; read once per
// program for all tests.
struct BenchPairs {
  std::vector<RoutePair> walking;
  std::vector<RoutePair> driving;
  std::string error;
  const std::vector<RoutePair>& Of(bool walkingMode) const { return walkingMode ? walking : driving; }
};

const BenchPairs& Pairs() {
  static const BenchPairs pairs = [] {
    BenchPairs out;
    const routebench::ModeNodes nodes = routebench::ReadModeNodes(DEMO_OSM_PATH);
    out.error = nodes.error;
    out.walking = routebench::DrawPairs(nodes.walking, routebench::kBenchPairs, routebench::kBenchSeed);
    out.driving = routebench::DrawPairs(nodes.driving, routebench::kBenchPairs, routebench::kBenchSeed);
    return out;
  }();
  return pairs;
}

std::string PairText(const RoutePair& p) {
  char text[96];
  std::snprintf(text, sizeof text, "from %.7f,%.7f to %.7f,%.7f", p.from.lat, p.from.lon, p.to.lat, p.to.lon);
  return text;
}

// One answer: the key names the mode, the pair and the kind of answer
// ("walk 17 search"); the line is the key followed by the answer's fields,
// each a word name=value.
struct Answer {
  int pair = -1;  // index of the pair; -1 for the line of the pairs themselves
  std::string key;
  std::string line;
  double metres = -1;  // the benchmark's length of the route; -1: none
};

using Answers = std::vector<Answer>;

enum class Kind { kSearch, kRequest };

// The sections of the file, in its order.
constexpr const char* kSections[] = {"walk search", "drive search", "walk request", "drive request"};

int SectionOf(bool walking, Kind kind) { return (kind == Kind::kSearch ? 0 : 2) + (walking ? 0 : 1); }

// Each test routes a share of one mode's pairs (the benchmark's order kept),
// so that the tests of the program can run side by side.
constexpr std::size_t kShards = 4;

struct Shard {
  bool walking = true;
  std::size_t part = 0;  // 0 .. kShards - 1
  std::size_t First() const { return part * routebench::kBenchPairs / kShards; }
  std::size_t End() const { return (part + 1) * routebench::kBenchPairs / kShards; }
};

std::vector<Shard> AllShards() {
  std::vector<Shard> shards;
  for (bool walking : {true, false}) {
    for (std::size_t part = 0; part < kShards; ++part) shards.push_back(Shard{walking, part});
  }
  return shards;
}

std::string ShardName(const ::testing::TestParamInfo<Shard>& info) {
  const Shard& s = info.param;
  return std::string(s.walking ? "walking" : "driving") + "_pairs_" + std::to_string(s.First()) + "_to_" +
         std::to_string(s.End() - 1);
}

void PrintTo(const Shard& s, std::ostream* out) {
  *out << (s.walking ? "walking" : "driving") << " pairs " << s.First() << " to " << s.End() - 1;
}

// ---- recording and comparing ----

const char* RecordPath() {
  const char* path = std::getenv("GOLDEN_ROUTES_RECORD");
  return path != nullptr && path[0] != '\0' ? path : nullptr;
}

// The answers of a recording run by section and pair, for the file written
// at its end.
std::map<std::pair<int, int>, Answer>& Recorded() {
  static std::map<std::pair<int, int>, Answer> answers;
  return answers;
}

// A line's key: the words before the first field (a word with '=').
std::string KeyOf(const std::string& line) {
  const std::size_t field = line.find('=');
  const std::size_t end = field == std::string::npos ? line.size() : line.rfind(' ', field);
  return line.substr(0, end == std::string::npos ? 0 : end);
}

// The recorded lines by key; empty with *error set when the file does not
// read.
std::map<std::string, std::string> ReadGolden(std::string* error) {
  std::map<std::string, std::string> lines;
  std::ifstream in(GOLDEN_ROUTES_PATH);
  if (!in) {
    *error = std::string("cannot read ") + GOLDEN_ROUTES_PATH;
    return lines;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    lines[KeyOf(line)] = line;
  }
  return lines;
}

// Compares a test's answers with the recorded ones, or keeps them for the
// file when recording. `pairs` gives the positions a failure names.
void CheckAgainstGolden(int section, const Answers& answers, const std::vector<RoutePair>& pairs) {
  if (RecordPath() != nullptr) {
    for (const Answer& a : answers) Recorded()[{section, a.pair}] = a;
    return;
  }
  std::string error;
  const std::map<std::string, std::string> golden = ReadGolden(&error);
  ASSERT_TRUE(error.empty()) << error;
  std::size_t differing = 0;
  std::ostringstream shown;
  for (const Answer& a : answers) {
    const auto found = golden.find(a.key);
    const std::string recorded = found == golden.end() ? "(none recorded)" : found->second;
    if (recorded == a.line) continue;
    if (++differing <= kShownDifferences) {
      const std::string where = a.pair >= 0 ? " (" + PairText(pairs[static_cast<std::size_t>(a.pair)]) + ")" : "";
      shown << "  " << a.key << where << "\n    recorded: " << recorded << "\n    now:      " << a.line << "\n";
    }
  }
  EXPECT_EQ(differing, 0u) << differing << " of " << answers.size() << " " << kSections[section]
                           << " answers differ from " << GOLDEN_ROUTES_PATH << ", the first:\n"
                           << shown.str();
}

// The same answers from the second pass over the pairs as from the first.
void ExpectSamePasses(const Answers& first, const Answers& second, const std::vector<RoutePair>& pairs) {
  ASSERT_EQ(first.size(), second.size());
  std::size_t differing = 0;
  std::ostringstream shown;
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (first[i].line == second[i].line) continue;
    if (++differing <= kShownDifferences) {
      shown << "  " << PairText(pairs[static_cast<std::size_t>(first[i].pair)]) << "\n    first:  " << first[i].line
            << "\n    second: " << second[i].line << "\n";
    }
  }
  EXPECT_EQ(differing, 0u) << differing << " pairs routed again on the same map answered otherwise, the first:\n"
                           << shown.str();
}

Answer PairsAnswer(bool walking, const std::vector<RoutePair>& pairs) {
  const std::string key = std::string(ModeKey(walking)) + " pairs";
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(routebench::PairsHash(pairs)));
  return Answer{-1, key, key + " count=" + std::to_string(pairs.size()) + " hash=" + hash};
}

// Routes the shard's pairs twice with `routeOne(index, pair)`, holds the
// second pass against the first and the first against the recorded
// answers.
template <typename RouteOne>
void RouteShard(const Shard& shard, Kind kind, RouteOne routeOne) {
  const BenchPairs& all = Pairs();
  ASSERT_TRUE(all.error.empty()) << all.error;
  const std::vector<RoutePair>& pairs = all.Of(shard.walking);
  ASSERT_EQ(pairs.size(), routebench::kBenchPairs);
  Answers passes[2];
  for (Answers& pass : passes) {
    for (std::size_t i = shard.First(); i < shard.End(); ++i) pass.push_back(routeOne(i, pairs[i]));
  }
  ExpectSamePasses(passes[0], passes[1], pairs);
  Answers answers = {PairsAnswer(shard.walking, pairs)};
  answers.insert(answers.end(), passes[0].begin(), passes[0].end());
  CheckAgainstGolden(SectionOf(shard.walking, kind), answers, pairs);
}

// The benchmark's answers hash of a column (RouteHarness.cpp: found or not,
// length to the decimetre), printed when recording so that the recorded
// routes can be seen to be the ones the benchmark measures.
std::uint64_t BenchAnswersHash(const std::vector<double>& metres) {
  std::uint64_t h = 14695981039346656037ull;
  for (double m : metres) {
    const long long v = m >= 0 ? std::lround(m * 10.0) : -1;
    for (int shift = 0; shift < 64; shift += 8) h = (h ^ ((static_cast<std::uint64_t>(v) >> shift) & 0xFF)) * 1099511628211ull;
  }
  return h;
}

// ---- the search ----

TiPoint Units(LatLon p) {
  return TiPoint{static_cast<std::int32_t>(std::lround(p.lon * kTiUnitsPerDegree)),
                 static_cast<std::int32_t>(std::lround(p.lat * kTiUnitsPerDegree))};
}

struct ReaderClose {
  void operator()(RmfReader* reader) const { RmfReaderClose(reader); }
};
using ReaderPtr = std::unique_ptr<RmfReader, ReaderClose>;

struct RouteDestroy {
  void operator()(RmfRoute* route) const { (void)RmfRouteDestroy(route); }
};
using RoutePtr = std::unique_ptr<RmfRoute, RouteDestroy>;

// Map units to metres, as the benchmark converts them.
constexpr double kMetresPerUnit = 40000000.0 / 268435456.0;

// The search for one pair, as MapEngineRouter::Route does it.
Answer SearchAnswer(RmfReader* reader, RouteRequestOptions* options, bool walking, std::size_t index,
                    const RoutePair& pair) {
  const std::string key = std::string(ModeKey(walking)) + " " + std::to_string(index) + " search";
  Answer answer{static_cast<int>(index), key, key, -1};
  if (RmfProfileSetCallbacks(reader, walking ? &WalkingFeatureFilter : &DrivingFeatureFilter,
                             walking ? &WalkingConnectionFilter : &DrivingConnectionFilter,
                             walking ? nullptr : options, kRmfProfileEngineLimit) != 1) {
    answer.line += " profile=refused";
    return answer;
  }
  // As the route requests and the benchmark declare it: the driving filters
  // read nothing but the options, so routes share the map's routing tables.
  if (!walking && RmfProfileSetContextBytes(reader, sizeof(RouteRequestOptions)) != 1) {
    answer.line += " profile=refused";
    return answer;
  }
  const std::vector<RmfFeatureRef> origins = rmfbuild::RouteEndRefs(reader, Units(pair.from), true);
  const std::vector<RmfFeatureRef> destinations = rmfbuild::RouteEndRefs(reader, Units(pair.to), false);
  std::ostringstream line;
  line << key << " ends=" << origins.size() << "/" << destinations.size();
  answer.line = line.str();
  if (origins.empty() || destinations.empty()) return answer;
  RmfRoute* made = nullptr;
  if (RmfRouteCreate(&made, reader) != 1) {
    answer.line += " route=none";
    return answer;
  }
  const RoutePtr route(made);
  const std::int32_t found = RmfRouteFind(route.get(), origins.data(), static_cast<std::int32_t>(origins.size()),
                                          destinations.data(), static_cast<std::int32_t>(destinations.size()));
  line << " found=" << found;
  answer.line = line.str();
  if (found <= 0) return answer;
  std::int32_t count = 0;
  RmfFeatureRef* refs = nullptr;
  if (RmfRouteRetrieve(route.get(), &count, &refs) != 1) {
    answer.line += " result=none";
    return answer;
  }
  const std::int32_t length = RmfRouteRefsLength(reader, refs, count);
  if (length >= 0) answer.metres = length * kMetresPerUnit;
  Hash hash;
  for (std::int32_t i = 0; i < count; ++i) hash.Add(refs[i]);
  line << " cost=" << route->routeCost;
  if (route->costShift != 0) line << "<<" << route->costShift;
  line << " len=" << length << " refs=" << count << " hash=" << hash.Hex();
  answer.line = line.str();
  return answer;
}

class GoldenRouteSearch : public ::testing::TestWithParam<Shard> {};

TEST_P(GoldenRouteSearch, EveryPairRoutesAsRecordedTwice) {
  const bool walking = GetParam().walking;
  // The reader as the benchmark opens it (OpenMapEngineRouter).
  const ReaderPtr reader(RmfReaderCreate());
  ASSERT_NE(reader, nullptr);
  ASSERT_GE(RmfReaderOpen(reader.get(), DEMO_MAP_PATH, kArenaBytes), 1);
  RmfQuerySetClassFilter(reader.get(), 'R', "1234567");
  RouteRequestOptions options{};
  RouteShard(GetParam(), Kind::kSearch, [&](std::size_t index, const RoutePair& pair) {
    return SearchAnswer(reader.get(), &options, walking, index, pair);
  });
}

INSTANTIATE_TEST_SUITE_P(Shards, GoldenRouteSearch, ::testing::ValuesIn(AllShards()), ShardName);

// ---- the whole request ----

class GoldenRouteRequest : public MapEngineTest, public ::testing::WithParamInterface<Shard> {
 protected:
  // The request for one pair, as MapEngineRequest::Route makes it; the
  // benchmark's length is the sum of the steps' distances.
  Answer RequestAnswer(bool walking, std::size_t index, const RoutePair& pair) {
    const std::string key = std::string(ModeKey(walking)) + " " + std::to_string(index) + " request";
    BSTR parameters = SysAllocString(u"");
    VARIANT steps;
    VariantInit(&steps);
    const LatLon from = pair.from, to = pair.to;
    const HRESULT hr = walking ? map_->FindWalkingRoute(from.lat, from.lon, to.lat, to.lon, &parameters,
                                                        CARTOVELRouteTurnAutomatic, CARTOVELRouteRoundaboutNormal, &steps)
                               : map_->FindDrivingRoute(from.lat, from.lon, to.lat, to.lon, &parameters,
                                                        CARTOVELRouteVehicleModeFastest, CARTOVELRouteTurnAutomatic,
                                                        CARTOVELRouteFreewayNormal, CARTOVELRouteRoundaboutNormal,
                                                        CARTOVELRouteTollRoadNormal, &steps);
    SysFreeString(parameters);
    const std::vector<ToldStep> told = hr == S_OK ? ReadRouteSteps(steps) : std::vector<ToldStep>{};
    VariantClear(&steps);
    debugOutput_.clear();  // the engine's log of 400 requests is not wanted

    // Positions to 1e-7 degrees and distances to the centimetre: what is
    // told, not the last bits of the arithmetic.
    Hash hash;
    double total = 0;
    for (const ToldStep& s : told) {
      hash.Add(s.name);
      hash.AddSigned(std::llround(s.lat * 1e7));
      hash.AddSigned(std::llround(s.lon * 1e7));
      hash.AddSigned(std::llround(s.metres * 100));
      hash.AddSigned(s.forward);
      hash.AddSigned(s.reverse);
      hash.Add(s.turn ? 1 : 0, 1);
      hash.AddSigned(s.featureIndex);
      total += s.metres;
    }
    // The route's features as the request keeps them (up to the index of
    // the last one).
    const std::int32_t features = hr == S_OK && !told.empty() ? map_->m_nWPFeatureIndex + 1 : 0;
    for (std::int32_t i = 0; i < features && static_cast<std::size_t>(i) < map_->m_pWPFeatureIds.size(); ++i) {
      hash.Add(map_->m_pWPFeatureIds[static_cast<std::size_t>(i)]);
    }
    char result[16];
    std::snprintf(result, sizeof result, "%08lx", static_cast<unsigned long>(hr));
    std::ostringstream line;
    line << key << " hr=" << result << " steps=" << told.size() << " dm=" << std::llround(total * 10)
         << " feats=" << features << " hash=" << hash.Hex();
    return Answer{static_cast<int>(index), key, line.str(), told.empty() ? -1 : total};
  }
};

TEST_P(GoldenRouteRequest, EveryPairIsToldAsRecordedTwice) {
  const bool walking = GetParam().walking;
  // The map engine as the benchmark opens it (MapEngineOnDevice): English,
  // 16,384 KB of map memory, the demo map on the storage card.
  ASSERT_NO_FATAL_FAILURE(LoadEnglish());
  ASSERT_NO_FATAL_FAILURE(OpenMapFile(DEMO_MAP_PATH));
  RouteShard(GetParam(), Kind::kRequest,
             [&](std::size_t index, const RoutePair& pair) { return RequestAnswer(walking, index, pair); });
}

INSTANTIATE_TEST_SUITE_P(Shards, GoldenRouteRequest, ::testing::ValuesIn(AllShards()), ShardName);

// Writes the recorded answers at the end of a recording run, when every
// test recorded its answers and none failed, and prints the benchmark's
// answers hash of each section.
class RecordAtEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    const char* path = RecordPath();
    if (path == nullptr) return;
    const std::map<std::pair<int, int>, Answer>& answers = Recorded();
    const std::size_t expected = std::size(kSections) * (routebench::kBenchPairs + 1);
    if (answers.size() != expected || ::testing::UnitTest::GetInstance()->failed_test_count() > 0) {
      ADD_FAILURE() << "not written: " << path << ": every test must run and pass in a recording run ("
                    << answers.size() << " of " << expected << " answers recorded)";
      return;
    }
    std::ofstream out(path, std::ios::trunc);
    out << "# The answers of the route benchmark's pairs on the demo map, recorded by\n"
           "# tests/mapengine/object/golden_routes_test.cpp (GOLDEN_ROUTES_RECORD=FILE). One line per\n"
           "# pair and kind: search (ends, found, cost, length in map units, references and their hash)\n"
           "# and request (result, steps, distance in decimetres, features, hash of steps and features).\n";
    std::vector<double> metres[std::size(kSections)];
    for (const auto& [where, a] : answers) {
      out << a.line << "\n";
      if (a.pair >= 0) metres[where.first].push_back(a.metres);
    }
    out.close();
    if (!out) ADD_FAILURE() << "cannot write " << path;
    std::printf("recorded %s\n", path);
    for (std::size_t i = 0; i < std::size(kSections); ++i) {
      std::printf("%s: the benchmark's answers hash %016llx\n", kSections[i],
                  static_cast<unsigned long long>(BenchAnswersHash(metres[i])));
    }
  }
};

[[maybe_unused]] ::testing::Environment* const kRecordAtEnd = ::testing::AddGlobalTestEnvironment(new RecordAtEnd);

}  // namespace
