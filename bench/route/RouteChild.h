// The route benchmark's processes of their own. The program starts itself
// again (/proc/self/exe with a hidden first option) when a figure must
// belong to one route or one router alone: the first route of a freshly
// loaded map (one process per pair and router), or the memory a router
// gathers over many routes (one process per router and travel mode). The
// parent passes the street map and Routino's database it built (a child
// never converts); the child loads them, routes, prints its figures on one
// line of its standard output and exits; the parent reads that line through
// a pipe and checks the exit status. A child that cannot be started, fails,
// is killed or prints no figures is a failure of that route or run, never
// of the parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/route/BenchRouter.h"
#include "tests/support/route_pairs.h"

namespace routebench {

// The four routers of the tables: the two route searches and the two whole
// requests (Routino with its text directions, the map engine object's
// route request).
enum class RouterKind { kRoutino, kSearch, kRoutinoText, kRequest };

// As the tables name it ("Routino", "map engine", "Routino+text", "engine request").
const char* KindName(RouterKind kind);

// What a router is loaded from.
struct RouterFiles {
  std::string streetMap;
  std::string routinoDatabase;  // the folder planetsplitter wrote
  std::string routinoData;      // the folder of Routino's profiles and translations files
  std::string language;         // the language library of the map engine object
  std::int32_t mapMemoryKb = kDefaultMapMemoryKb;
};

// Loads a router of the kind; null with *why set when it does not load.
// Routino keeps its profiles in global state: one Routino router at a time.
std::unique_ptr<BenchRouter> OpenRouter(RouterKind kind, const RouterFiles& files, std::string* why);

// One route in a process of its own: the first route of the freshly loaded
// router, timed in the child around the route call alone.
struct ChildRoute {
  BenchRoute route;        // ok false as well when the child failed
  double loadSeconds = 0;  // loading the router in the child (not part of the route's time)
  std::string error;       // why the child failed; empty when it ran
};
ChildRoute RouteInChild(RouterKind kind, TravelMode mode, const RoutePair& pair, const RouterFiles& files);

// The memory one router gathers in a process of its own: after loading, the
// child starts a MemoryPhase and routes the first `routes` pairs of the
// pairs file, noting the phase's growth (the peak resident set above the
// resident set at its start) after 100, 500, 1,000 and 2,000 routes and
// after the last.
struct ChildGrowth {
  std::vector<std::size_t> checkpoints;  // routes done, ascending
  std::vector<double> growthMb;          // the growth after so many routes
  double startMb = 0;                    // the resident set at the start (the loaded router)
  std::size_t found = 0;                 // routes found of all routed
  bool exact = false;                    // MemoryPhase::exact
  std::string error;                     // why the child failed; empty when it ran
};
ChildGrowth GrowthInChild(RouterKind kind, TravelMode mode, const std::string& pairsFile, std::size_t routes,
                          const RouterFiles& files);

// Writes pairs for GrowthInChild, one a line, each position exactly as
// drawn; false with *why set when the file cannot be written.
bool WritePairsFile(const std::string& path, const std::vector<RoutePair>& pairs, std::string* why);

// The child's side. Whether the command line is a child's (its first option
// one of the hidden ones), and the child's work; its exit status.
bool IsChildCommand(int argc, char** argv);
int RunChild(int argc, char** argv);

}  // namespace routebench
