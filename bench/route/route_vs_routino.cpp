// The route benchmark (by hand, not in CI): the map engine's router against
// Routino on the same OpenStreetMap extract and the same pairs.
//
//   route_vs_routino EXTRACT [--pairs N] [--seed S] [--dir D] [--modes walking|driving|both]
//                    [--cold N] [--distinct N] [--growth N] [--map-memory KB]
//
// It converts the extract into a street map in this process (as the osm2rmf
// command does), builds Routino's database from the same extract with
// planetsplitter, and routes with both routers (walking: Routino's foot
// profile, shortest route; driving: its motorcar profile, quickest route):
// the route search (the map engine's router next to Routino's route) and
// the whole request (the map engine's route request through IMap: the route
// thread, the search and the spoken steps, up to the finished array of
// WayPoints, next to Routino's route with its text directions). Per travel
// mode, side by side, it prints:
//
// - repeated pairs: N pairs (default 200) drawn with the seed from the
//   nodes of the ways both routers can use, each routed twice by each router
//   in one process (a warm-up pass, then the timed pass): the time per route
//   (median and 95th percentile), the nodes expanded, the memory for routing
//   and the length ratio to Routino's route;
// - cold: the first --cold pairs (default 50; 0 leaves it out) of a second
//   draw, of pairs never repeated, with the seed S+1, each routed by each of
//   the four routers in a process of its own (the program started again with
//   a hidden option, RouteChild.h): the first route of a freshly loaded map,
//   only the route call timed;
// - distinct pairs: the first --distinct pairs (default 1,000; 0 leaves it
//   out) of that draw, in this process, each routed once by each router;
// - memory growth: a process per router and mode routes the first --growth
//   pairs (default 2,000; 0 leaves it out) of that draw and tells the growth
//   of its peak resident set after 100, 500, 1,000 and 2,000 routes.
//
// In the cold and distinct tables the map engine and Routino route each pair
// one right after the other, which goes first alternating from pair to pair.
// --map-memory KB (default 16384) is the map memory of both map-engine
// routers: the search's reader arena and the budget of what it keeps of the
// map between routes, and the map engine object's SetMapMemoryAllocated.
// D keeps the map and the database (default: a folder under the system's
// temp folder, removed at the end of a run that succeeded).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/route/BenchRouter.h"
#include "bench/route/MapEngineRequest.h"
#include "bench/route/MapEngineRouter.h"
#include "bench/route/RouteChild.h"
#include "bench/route/RouteHarness.h"
#include "bench/route/RouteRows.h"
#include "bench/route/RoutinoRouter.h"
#include "tests/support/route_pairs.h"
#include "tools/osm2rmf/Osm2Rmf.h"

#ifndef PLANETSPLITTER_COMMAND
#error "PLANETSPLITTER_COMMAND must name Routino's planetsplitter"
#endif
#ifndef ROUTINO_DATA_DIR
#error "ROUTINO_DATA_DIR must name the folder of Routino's profiles, tagging and translations files"
#endif

namespace routebench {
namespace {

struct Options {
  std::string extract;
  std::size_t pairs = kBenchPairs;
  std::uint32_t seed = kBenchSeed;
  std::string dir;
  std::vector<TravelMode> modes = {TravelMode::kWalking, TravelMode::kDriving};
  std::int32_t mapMemoryKb = kDefaultMapMemoryKb;
  std::size_t cold = 50;        // pairs per mode routed in processes of their own
  std::size_t distinct = 1000;  // pairs per mode never repeated
  std::size_t growth = 2000;    // routes of each memory growth process
};

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--pairs" && more) {
      o->pairs = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--seed" && more) {
      o->seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (a == "--map-memory" && more) {
      // The map engine object takes its map memory as a SHORT of KB.
      const long kb = std::strtol(argv[++i], nullptr, 10);
      if (kb < 1 || kb > 32767) return false;
      o->mapMemoryKb = static_cast<std::int32_t>(kb);
    } else if (a == "--cold" && more) {
      o->cold = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--distinct" && more) {
      o->distinct = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--growth" && more) {
      o->growth = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--dir" && more) {
      o->dir = argv[++i];
    } else if (a == "--modes" && more) {
      const std::string m = argv[++i];
      if (m == "walking") {
        o->modes = {TravelMode::kWalking};
      } else if (m == "driving") {
        o->modes = {TravelMode::kDriving};
      } else if (m != "both") {
        return false;
      }
    } else if (!a.empty() && a[0] != '-' && o->extract.empty()) {
      o->extract = a;
    } else {
      return false;
    }
  }
  return !o->extract.empty() && o->pairs > 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The map's name: the extract's file name up to its first dot.
std::string MapName(const std::string& extract) {
  const std::string file = std::filesystem::path(extract).filename().string();
  const std::string name = file.substr(0, file.find('.'));
  return name.empty() ? "Extract" : name;
}

// The street map of the extract, converted and written as the osm2rmf
// command does; its path, or empty after printing why not.
std::string ConvertExtract(const std::string& extract, const std::filesystem::path& dir) {
  const auto start = std::chrono::steady_clock::now();
  const std::string name = MapName(extract);
  osm2rmf::Conversion conversion = osm2rmf::ConvertOsmFile(extract, name);
  if (!conversion) {
    std::fprintf(stderr, "route_vs_routino: %s\n", conversion.error.c_str());
    return {};
  }
  conversion.addresses = osm2rmf::AddressList();  // not needed for the maps
  const osm2rmf::WriteReport report = osm2rmf::WriteMaps(conversion, (dir / "maps").string(), name);
  if (!report.ok) {
    std::fprintf(stderr, "route_vs_routino: %s\n", report.error.c_str());
    return {};
  }
  std::printf("converted in %.2f s: %zu streets from %zu highway ways -> %s\n", SecondsSince(start),
              conversion.stats.streets, conversion.stats.highwayWays, report.streetFile.c_str());
  return report.streetFile;
}

const std::vector<LatLon>& NodesOf(const ModeNodes& nodes, TravelMode mode) {
  return mode == TravelMode::kWalking ? nodes.walking : nodes.driving;
}

std::vector<RoutePair> FirstPairs(const std::vector<RoutePair>& pairs, std::size_t count) {
  return std::vector<RoutePair>(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(count));
}

// The cold tables: each of the first o.cold pairs never repeated routed by
// each router in a process of its own.
void RunColdRows(const Options& o, const std::vector<std::vector<RoutePair>>& distinct, const RouterFiles& files) {
  std::vector<ColdRun> runs;
  for (std::size_t m = 0; m < o.modes.size(); ++m) {
    const auto start = std::chrono::steady_clock::now();
    runs.push_back(RunCold(o.modes[m], FirstPairs(distinct[m], o.cold), files));
    std::printf("%scold, %s: %zu pairs, %zu processes in %.1f s\n", m == 0 ? "\n" : "", ModeName(o.modes[m]),
                o.cold, 4 * o.cold, SecondsSince(start));
    std::fflush(stdout);
  }
  PrintColdTables(runs);
}

// The distinct-pairs tables: the first o.distinct pairs never repeated,
// in this process, with routers loaded for them (the search's pair, then
// the whole request's: one Routino router at a time).
bool RunDistinctRows(const Options& o, const std::vector<std::vector<RoutePair>>& distinct,
                     const RouterFiles& files) {
  for (const Comparison& t : kComparisons) {
    std::string why;
    const std::unique_ptr<BenchRouter> reference = OpenRouter(t.reference, files, &why);
    const std::unique_ptr<BenchRouter> underTest = reference ? OpenRouter(t.underTest, files, &why) : nullptr;
    if (underTest == nullptr) {
      std::fprintf(stderr, "route_vs_routino: %s\n", why.c_str());
      return false;
    }
    std::vector<DistinctRun> runs;
    for (std::size_t m = 0; m < o.modes.size(); ++m) {
      runs.push_back(RunDistinct(*reference, *underTest, o.modes[m], FirstPairs(distinct[m], o.distinct)));
    }
    std::printf("\nDistinct pairs, %s (%zu pairs never repeated, one process):\n\n", t.title, o.distinct);
    PrintDistinctTable(KindName(t.reference), KindName(t.underTest), runs);
  }
  return true;
}

// The memory growth tables: a process per router and mode routes the first
// o.growth pairs never repeated, read from a file in the run's folder.
bool RunGrowthRows(const Options& o, const std::vector<std::vector<RoutePair>>& distinct, const RouterFiles& files,
                   const std::filesystem::path& dir) {
  std::vector<GrowthRun> runs;
  for (std::size_t m = 0; m < o.modes.size(); ++m) {
    const std::string pairsFile = (dir / ("distinct-pairs-" + std::string(ModeName(o.modes[m])) + ".txt")).string();
    std::string why;
    if (!WritePairsFile(pairsFile, FirstPairs(distinct[m], o.growth), &why)) {
      std::fprintf(stderr, "route_vs_routino: %s\n", why.c_str());
      return false;
    }
    GrowthRun run;
    run.mode = o.modes[m];
    for (const Comparison& c : kComparisons) {
      for (RouterKind kind : {c.reference, c.underTest}) {
        run.of[static_cast<std::size_t>(kind)] = GrowthInChild(kind, o.modes[m], pairsFile, o.growth, files);
      }
    }
    runs.push_back(std::move(run));
  }
  PrintGrowthTables(runs, o.mapMemoryKb);
  return true;
}

void PrintLegend(const Options& o) {
  std::printf(
      "\nWhat the tables' rows are. Each kind of table comes twice: the route search (the map engine's router,\n"
      "Routino's route) and the whole request (the map engine object's route request up to the spoken steps,\n"
      "Routino's route with its text directions); in each, the map engine's column follows Routino's of the\n"
      "same mode. Times are over the routes each router found, ratios map engine / Routino over the pairs\n"
      "both found.\n"
      "- Repeated pairs: %zu pairs per mode routed twice by each router in one process, a warm-up pass and the\n"
      "  timed pass; times are the second pass's. \"first pass\" is the median of the first: no cold figure, as\n"
      "  only its first route starts without what each router keeps of the map. Memory for routing: the peak\n"
      "  resident set while a router routes a mode's pairs, above the resident set before.\n"
      "- Cold: a fresh process per pair and router, each the first route of a freshly loaded map; only the\n"
      "  route call is timed, in the child (the load is not; its median is given apart, and what a router\n"
      "  reads of its map only when it routes falls in the route's time).\n"
      "- Distinct pairs: pairs never repeated, each routed once by each router, all in one process: what a\n"
      "  router keeps of the map between routes stays, but no route is asked twice.\n"
      "- Memory growth: a separate process per router and mode, so that the figure is that router's alone: the\n"
      "  peak resident set above the one after loading, after so many routes on pairs never repeated;\n"
      "  \"within\"/\"over\": the map engine's growth against its map memory (%d KB).\n"
      "Time ratio, median over pairs: the median of each pair's map engine time / Routino time; time ratio\n"
      "of the medians: the map engine's median / Routino's.\n",
      o.pairs, o.mapMemoryKb);
}

int Run(const Options& o) {
  const bool keep = !o.dir.empty();
  const std::filesystem::path dir =
      keep ? std::filesystem::path(o.dir)
           : std::filesystem::temp_directory_path() / ("route_vs_routino_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A temporary folder goes at the end of a run that succeeded; after a
  // failure it stays for a look at what was written (planetsplitter's log).
  struct Cleanup {
    const std::filesystem::path& dir;
    bool remove;
    ~Cleanup() {
      std::error_code ec;
      if (remove) std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir, false};

  std::printf("extract: %s\n", o.extract.c_str());
  std::printf("map memory of both map-engine routers: %d KB (%.1f MB)\n", o.mapMemoryKb, o.mapMemoryKb / 1024.0);
  const std::string streetMap = ConvertExtract(o.extract, dir);
  if (streetMap.empty()) return 1;

  const std::string databaseDir = (dir / "routino").string();
  const std::string dataDir = ROUTINO_DATA_DIR;
  const DatabaseBuild build = BuildRoutinoDatabase(PLANETSPLITTER_COMMAND, dataDir + "/tagging.xml", o.extract,
                                                   databaseDir);
  if (!build.ok) {
    std::fprintf(stderr, "route_vs_routino: %s\n", build.error.c_str());
    return 1;
  }
  std::printf("Routino database built by planetsplitter in %.2f s: %.1f MB -> %s\n", build.seconds,
              static_cast<double>(build.bytes) / 1048576.0, databaseDir.c_str());

  auto start = std::chrono::steady_clock::now();
  const ModeNodes nodes = ReadModeNodes(o.extract);
  if (!nodes.error.empty()) {
    std::fprintf(stderr, "route_vs_routino: %s: %s\n", o.extract.c_str(), nodes.error.c_str());
    return 1;
  }
  std::vector<std::vector<RoutePair>> pairs;
  for (TravelMode mode : o.modes) {
    pairs.push_back(DrawPairs(NodesOf(nodes, mode), o.pairs, o.seed));
    if (pairs.back().empty()) {
      std::fprintf(stderr, "route_vs_routino: fewer than two %s nodes in the extract\n", ModeName(mode));
      return 1;
    }
    std::printf("%s pairs: %zu drawn from %zu nodes (seed %u, hash %016llx)\n", ModeName(mode), pairs.back().size(),
                NodesOf(nodes, mode).size(), o.seed, static_cast<unsigned long long>(PairsHash(pairs.back())));
  }
  // The second draw, of pairs never repeated, for the cold, distinct and
  // memory growth rows: each takes the first pairs of it.
  const std::uint32_t distinctSeed = o.seed + 1;
  const std::size_t distinctCount = std::max({o.cold, o.distinct, o.growth});
  std::vector<std::vector<RoutePair>> distinct;
  for (TravelMode mode : o.modes) {
    distinct.push_back(DrawDistinctPairs(NodesOf(nodes, mode), distinctCount, distinctSeed));
    if (distinct.back().size() < distinctCount) {
      std::fprintf(stderr, "route_vs_routino: fewer than %zu distinct %s pairs in the extract\n", distinctCount,
                   ModeName(mode));
      return 1;
    }
    if (distinctCount > 0) {
      std::printf("%s pairs never repeated: %zu drawn (seed %u, hash %016llx)\n", ModeName(mode), distinctCount,
                  distinctSeed, static_cast<unsigned long long>(PairsHash(distinct.back())));
    }
  }
  std::printf("nodes read and pairs drawn in %.2f s\n", SecondsSince(start));

  std::vector<ModeRun> routino;
  std::vector<ModeRun> routinoDirections;
  {
    start = std::chrono::steady_clock::now();
    const MemoryPhase memory;
    std::string error;
    const std::unique_ptr<RoutinoRouter> router = RoutinoRouter::Open(databaseDir, dataDir, &error);
    if (router == nullptr) {
      std::fprintf(stderr, "route_vs_routino: %s\n", error.c_str());
      return 1;
    }
    std::printf("Routino: database, profiles and translations loaded in %.1f ms, memory %.1f MB%s\n",
                SecondsSince(start) * 1000.0, memory.GrowthMb(), memory.exact() ? "" : " (at least)");
    for (std::size_t m = 0; m < o.modes.size(); ++m) routino.push_back(RunMode(*router, o.modes[m], pairs[m]));
    router->SetDirections(true);
    for (std::size_t m = 0; m < o.modes.size(); ++m) {
      routinoDirections.push_back(RunMode(*router, o.modes[m], pairs[m]));
    }
  }

  std::vector<ModeRun> engine;
  std::string why;
  if (const std::unique_ptr<BenchRouter> router = OpenMapEngineRouter(streetMap, o.mapMemoryKb, &why)) {
    for (std::size_t m = 0; m < o.modes.size(); ++m) engine.push_back(RunMode(*router, o.modes[m], pairs[m]));
  }

  std::vector<ModeRun> requests;
  std::string requestWhy;
  if (const std::unique_ptr<BenchRouter> router =
          OpenMapEngineRequest(streetMap, LEXIFORN_EN_PATH, o.mapMemoryKb, &requestWhy)) {
    for (std::size_t m = 0; m < o.modes.size(); ++m) requests.push_back(RunMode(*router, o.modes[m], pairs[m]));
  }

  std::printf("\nRepeated pairs, the route search: each pair routed twice by each router, one process:\n");
  PrintTable("Routino", routino, "map engine", engine, why);
  std::printf("\nRepeated pairs, the whole request, from the two positions to the route told in steps:\n");
  PrintTable("Routino+text", routinoDirections, "engine request", requests, requestWhy);
  // What the request adds to the search: its median over the search's, per mode.
  for (const ModeRun& request : requests) {
    for (const ModeRun& search : engine) {
      if (search.mode != request.mode) continue;
      const double searchMs = Summarise(search, nullptr).medianMs;
      const double requestMs = Summarise(request, nullptr).medianMs;
      if (searchMs > 0) {
        std::printf("%s: whole request / search, median: %.2f (%.3f / %.3f ms)\n", ModeName(request.mode),
                    requestMs / searchMs, requestMs, searchMs);
      }
    }
  }
  // The same ratio with the search and the request timed pair by pair in
  // turn: the two passes above run one after the other, and a change of the
  // machine's load between them moves their ratio.
  {
    std::string searchWhy;
    std::string turnWhy;
    const std::unique_ptr<BenchRouter> search = OpenMapEngineRouter(streetMap, o.mapMemoryKb, &searchWhy);
    const std::unique_ptr<BenchRouter> request =
        OpenMapEngineRequest(streetMap, LEXIFORN_EN_PATH, o.mapMemoryKb, &turnWhy);
    for (std::size_t m = 0; search != nullptr && request != nullptr && m < o.modes.size(); ++m) {
      const InTurn t = RunInTurn(*search, *request, o.modes[m], pairs[m]);
      if (t.firstMedianMs > 0) {
        std::printf("%s: whole request / search, pairs in turn, median: %.2f (%.3f / %.3f ms, %zu pairs)\n",
                    ModeName(o.modes[m]), t.secondMedianMs / t.firstMedianMs, t.secondMedianMs, t.firstMedianMs,
                    t.pairs);
      }
    }
  }

  const RouterFiles files{streetMap, databaseDir, dataDir, LEXIFORN_EN_PATH, o.mapMemoryKb};
  if (o.cold > 0) RunColdRows(o, distinct, files);
  if (o.distinct > 0 && !RunDistinctRows(o, distinct, files)) return 1;
  if (o.growth > 0 && !RunGrowthRows(o, distinct, files, dir)) return 1;
  PrintLegend(o);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("process peak resident set (ru_maxrss): %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  cleanup.remove = !keep;
  return 0;
}

}  // namespace
}  // namespace routebench

int main(int argc, char** argv) {
  if (routebench::IsChildCommand(argc, argv)) {
    try {
      return routebench::RunChild(argc, argv);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "route_vs_routino child: %s\n", e.what());
      return 1;
    } catch (...) {
      std::fprintf(stderr, "route_vs_routino child: an unknown exception\n");
      return 1;
    }
  }
  routebench::Options options;
  if (!routebench::ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: route_vs_routino EXTRACT [--pairs N] [--seed S] [--dir D] [--modes walking|driving|both]\n"
                 "                        [--cold N] [--distinct N] [--growth N] [--map-memory KB]\n");
    return 2;
  }
  try {
    return routebench::Run(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "route_vs_routino: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "route_vs_routino: an unknown exception\n");
    return 1;
  }
}
