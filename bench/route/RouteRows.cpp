// Runs and prints the route benchmark's cold, distinct-pairs and memory
// growth tables.
#include "bench/route/RouteRows.h"

#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_set>
#include <utility>

#include "bench/route/RouteHarness.h"

namespace routebench {
namespace {

std::size_t Index(RouterKind kind) { return static_cast<std::size_t>(kind); }

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text is built in a 96-byte buffer; longer output is cut to fit.
std::string Format(const char* format, ...) {
  char text[96];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A table of text cells: a label per row, two header lines per column.
class Table {
 public:
  // Columns and row cells are kept in step by the caller only: each row's cells are printed in the
  // order the columns were added.
  void AddColumn(const char* mode, const char* router) { columns_.push_back({mode, router}); }
  void AddRow(std::string label, std::vector<std::string> cells) {
    rows_.push_back({std::move(label), std::move(cells)});
  }
  void Print() const {
    std::printf("%-36s", "");
    for (const auto& c : columns_) std::printf(" %16s", c.first.c_str());
    std::printf("\n%-36s", "");
    for (const auto& c : columns_) std::printf(" %16s", c.second.c_str());
    std::printf("\n");
    // A row with fewer cells than columns leaves the rest blank; one with more prints past the
    // headers.
    for (const auto& [label, cells] : rows_) {
      std::printf("%-36s", label.c_str());
      for (const std::string& cell : cells) std::printf(" %16s", cell.c_str());
      std::printf("\n");
    }
  }

 private:
  std::vector<std::pair<std::string, std::string>> columns_;
  std::vector<std::pair<std::string, std::vector<std::string>>> rows_;
};

// One router's figures over a run's routes: times and node counts over the
// routes it found.
struct Side {
  std::size_t pairs = 0;
  std::size_t found = 0;
  // Time figures stay -1 when no route was found, and the cell helpers print "-" for any negative
  // figure.
  double medianMs = -1;  // -1: no route found
  double p95Ms = -1;
  double medianExpanded = -1;  // -1: the router does not tell
};

Side SideOf(const std::vector<BenchRoute>& routes) {
  Side s;
  s.pairs = routes.size();
  std::vector<double> ms;
  std::vector<double> expanded;
  for (const BenchRoute& r : routes) {
    if (!r.ok) continue;
    ++s.found;
    ms.push_back(r.seconds * 1000.0);
    if (r.expanded >= 0) expanded.push_back(static_cast<double>(r.expanded));
  }
  // Only routes found give times, so an all-failed run keeps -1 and does not report a median of 0.
  if (!ms.empty()) {
    s.medianMs = Quantile(ms, 0.5);
    s.p95Ms = Quantile(ms, 0.95);
  }
  if (!expanded.empty()) s.medianExpanded = Quantile(expanded, 0.5);
  return s;
}

// The router under test against the reference over the pairs both found:
// its time over the reference's pair by pair (the median of those ratios),
// and its length over the reference's.
struct Against {
  std::size_t both = 0;
  double timeRatioMedian = -1;  // -1: no pair both found
  double lengthRatioMedian = 0;
  double lengthRatioP95 = 0;
};

// Compares the pairs position by position, so both vectors must follow the same pairs order; the
// loop stops at the shorter one.
Against AgainstOf(const std::vector<BenchRoute>& reference, const std::vector<BenchRoute>& underTest) {
  Against a;
  std::vector<double> times;
  std::vector<double> lengths;
  for (std::size_t i = 0; i < reference.size() && i < underTest.size(); ++i) {
    const BenchRoute& ref = reference[i];
    const BenchRoute& test = underTest[i];
    if (!ref.ok || !test.ok) continue;
    ++a.both;
    // Pair-by-pair time ratios skip a reference time of 0, keeping the division defined.
    if (ref.seconds > 0) times.push_back(test.seconds / ref.seconds);
    if (ref.metres > 0) lengths.push_back(test.metres / ref.metres);
  }
  // With no ratio the median stays -1 and prints as "-", while the length ratios fall back to
  // Quantile's 0.
  if (!times.empty()) a.timeRatioMedian = Quantile(times, 0.5);
  a.lengthRatioMedian = Quantile(lengths, 0.5);
  a.lengthRatioP95 = Quantile(lengths, 0.95);
  return a;
}

// A figure's cell; "-" for a figure of no routes (negative).
std::string Ms(double ms) { return ms < 0 ? std::string("-") : Format("%.3f", ms); }
std::string Ratio(double r) { return r < 0 ? std::string("-") : Format("%.2f", r); }
std::string Expanded(const Side& s) {
  return s.medianExpanded < 0 ? std::string("not told") : Format("%.0f", s.medianExpanded);
}
// The reference's median must be positive and the tested side must have found routes; 2.000 ms
// against 4.000 ms prints "0.50".
std::string OfMedians(const Side& test, const Side& reference) {
  return reference.medianMs > 0 && test.medianMs >= 0 ? Ratio(test.medianMs / reference.medianMs) : std::string("-");
}

// Drops each child's load time and error so the route figures can go through SideOf, AgainstOf and
// AnswersHash.
std::vector<BenchRoute> Routes(const std::vector<ChildRoute>& children) {
  std::vector<BenchRoute> routes;
  routes.reserve(children.size());
  for (const ChildRoute& c : children) routes.push_back(c.route);
  return routes;
}

}  // namespace

std::vector<RoutePair> DrawDistinctPairs(const std::vector<LatLon>& nodes, std::size_t count, std::uint32_t seed) {
  std::vector<RoutePair> pairs;
  const std::size_t n = nodes.size();
  if (n < 2) return pairs;
  // Caps the count at the number of ordered pairs so the loop below ends; 3 nodes allow 6, so a
  // request for 10 gets 6.
  if (n <= 65536 && count > n * (n - 1)) count = n * (n - 1);  // every ordered pair; above that, more than any count
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::size_t> pick(0, n - 1);
  // Keys pack the two indices into one 64-bit number, so (a, b) and (b, a) are distinct pairs and
  // both can be drawn.
  std::unordered_set<std::uint64_t> drawn;
  pairs.reserve(count);
  while (pairs.size() < count) {
    const std::size_t from = pick(random);
    const std::size_t to = pick(random);
    // A pair from a node to itself or one already drawn is skipped and redrawn, so the pairs are
    // distinct and their number exact.
    if (from == to || !drawn.insert(static_cast<std::uint64_t>(from) << 32 | to).second) continue;
    pairs.push_back(RoutePair{nodes[from], nodes[to]});
  }
  return pairs;
}

ColdRun RunCold(TravelMode mode, const std::vector<RoutePair>& pairs, const RouterFiles& files) {
  ColdRun run;
  run.mode = mode;
  // Every router kind gets a slot per pair, so the tables can index by pair whatever the
  // comparisons hold.
  for (auto& routes : run.of) routes.resize(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    for (const Comparison& v : kComparisons) {
      // Even pairs start with the router under test and odd ones with the reference, so neither
      // always runs first on a machine that another child has just used.
      const RouterKind first = i % 2 == 0 ? v.underTest : v.reference;
      const RouterKind second = i % 2 == 0 ? v.reference : v.underTest;
      run.of[Index(first)][i] = RouteInChild(first, mode, pairs[i], files);
      run.of[Index(second)][i] = RouteInChild(second, mode, pairs[i], files);
    }
  }
  return run;
}

void PrintColdTables(const std::vector<ColdRun>& runs) {
  for (const Comparison& v : kComparisons) {
    std::printf("\nCold, %s (the first route of a fresh process, per pair and router):\n\n", v.title);
    Table table;
    struct Col {
      const std::vector<ChildRoute>* children;
      Side side;
      const Col* reference;  // null for the reference's own column
      std::vector<BenchRoute> routes;
    };
    std::vector<Col> cols;
    // Reserved so that the pointer to the previous column, taken below, stays valid as columns are
    // added.
    cols.reserve(runs.size() * 2);
    for (const ColdRun& run : runs) {
      for (RouterKind kind : {v.reference, v.underTest}) {
        Col c;
        c.children = &run.of[Index(kind)];
        c.routes = Routes(*c.children);
        c.side = SideOf(c.routes);
        // The reference's column is pushed just before, so cols.back() is the reference of the
        // same run.
        c.reference = kind == v.reference ? nullptr : &cols.back();
        cols.push_back(std::move(c));
        table.AddColumn(ModeName(run.mode), KindName(kind));
      }
    }
    auto row = [&](const char* label, auto cell) {
      std::vector<std::string> cells;
      for (const Col& c : cols) cells.push_back(cell(c));
      table.AddRow(label, std::move(cells));
    };
    row("pairs", [](const Col& c) { return std::to_string(c.side.pairs); });
    row("routes found", [](const Col& c) { return std::to_string(c.side.found); });
    // Failures are the pairs not found; the number in brackets is how many of them came from a
    // child that failed rather than a route not found.
    row("failures (of them children failed)", [](const Col& c) {
      std::size_t failedChildren = 0;
      for (const ChildRoute& r : *c.children) failedChildren += r.error.empty() ? 0 : 1;
      return Format("%zu (%zu)", c.side.pairs - c.side.found, failedChildren);
    });
    row("first route, median (ms)", [](const Col& c) { return Ms(c.side.medianMs); });
    row("first route, p95 (ms)", [](const Col& c) { return Ms(c.side.p95Ms); });
    // The median of per-pair ratios: with reference times 1 and 10 ms and tested times 2 and 5 ms,
    // the ratios 2 and 0.5 give 1.25, while the ratio of the medians gives 3.5 / 5.5, printed
    // "0.64".
    row("time ratio, median over pairs", [](const Col& c) {
      if (c.reference == nullptr) return std::string("-");
      return Ratio(AgainstOf(c.reference->routes, c.routes).timeRatioMedian);
    });
    row("time ratio of the medians", [](const Col& c) {
      return c.reference == nullptr ? std::string("-") : OfMedians(c.side, c.reference->side);
    });
    row("nodes expanded, median", [](const Col& c) { return Expanded(c.side); });
    // Load times are taken only from children that ran, as a failed child's load time stays 0.
    row("load, median (ms, not timed above)", [](const Col& c) {
      std::vector<double> ms;
      for (const ChildRoute& r : *c.children) {
        if (r.error.empty()) ms.push_back(r.loadSeconds * 1000.0);
      }
      return ms.empty() ? std::string("-") : Format("%.1f", Quantile(ms, 0.5));
    });
    table.Print();
    // What went wrong in the children, once per distinct reason.
    for (const Col& c : cols) {
      // Each column keeps its own set, so a reason shared by both routers is printed once for
      // each.
      std::unordered_set<std::string> told;
      for (const ChildRoute& r : *c.children) {
        if (!r.error.empty() && told.insert(r.error).second) std::printf("a child failed: %s\n", r.error.c_str());
      }
    }
  }
}

DistinctRun RunDistinct(BenchRouter& reference, BenchRouter& underTest, TravelMode mode,
                        const std::vector<RoutePair>& pairs) {
  DistinctRun run;
  run.mode = mode;
  run.reference.resize(pairs.size());
  run.underTest.resize(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const RoutePair& p = pairs[i];
    // Alternates which router routes first, as RunCold does, so that a cache warmed by the other
    // router's route does not always favour the same one.
    if (i % 2 == 0) {
      run.underTest[i] = underTest.Route(p.from, p.to, mode);
      run.reference[i] = reference.Route(p.from, p.to, mode);
    } else {
      run.reference[i] = reference.Route(p.from, p.to, mode);
      run.underTest[i] = underTest.Route(p.from, p.to, mode);
    }
  }
  return run;
}

void PrintDistinctTable(const char* referenceName, const char* underTestName, const std::vector<DistinctRun>& runs) {
  Table table;
  struct Col {
    const std::vector<BenchRoute>* routes;
    const std::vector<BenchRoute>* reference;  // null for the reference's own column
    Side side;
    Side referenceSide;
  };
  std::vector<Col> cols;
  for (const DistinctRun& run : runs) {
    const Side ref = SideOf(run.reference);
    // The reference's own column carries its side twice, so every column has a referenceSide to
    // read.
    cols.push_back(Col{&run.reference, nullptr, ref, ref});
    cols.push_back(Col{&run.underTest, &run.reference, SideOf(run.underTest), ref});
    table.AddColumn(ModeName(run.mode), referenceName);
    table.AddColumn(ModeName(run.mode), underTestName);
  }
  auto row = [&](const char* label, auto cell) {
    std::vector<std::string> cells;
    for (const Col& c : cols) cells.push_back(cell(c));
    table.AddRow(label, std::move(cells));
  };
  // Recomputed for each row that needs it, so the columns hold only pointers into the runs, which
  // outlive the table.
  auto against = [](const Col& c) { return AgainstOf(*c.reference, *c.routes); };
  row("pairs", [](const Col& c) { return std::to_string(c.side.pairs); });
  row("routes found", [](const Col& c) { return std::to_string(c.side.found); });
  row("failures", [](const Col& c) { return std::to_string(c.side.pairs - c.side.found); });
  row("time per route, median (ms)", [](const Col& c) { return Ms(c.side.medianMs); });
  row("time per route, p95 (ms)", [](const Col& c) { return Ms(c.side.p95Ms); });
  row("time ratio, median over pairs", [&](const Col& c) {
    return c.reference == nullptr ? std::string("-") : Ratio(against(c).timeRatioMedian);
  });
  row("time ratio of the medians", [](const Col& c) {
    return c.reference == nullptr ? std::string("-") : OfMedians(c.side, c.referenceSide);
  });
  row("nodes expanded, median", [](const Col& c) { return Expanded(c.side); });
  row("pairs both found", [&](const Col& c) {
    return c.reference == nullptr ? std::string("-") : std::to_string(against(c).both);
  });
  row("length ratio, median", [&](const Col& c) {
    return c.reference == nullptr ? std::string("reference") : Format("%.3f", against(c).lengthRatioMedian);
  });
  row("length ratio, p95", [&](const Col& c) {
    return c.reference == nullptr ? std::string("reference") : Format("%.3f", against(c).lengthRatioP95);
  });
  row("answers hash", [](const Col& c) {
    return Format("%016llx", static_cast<unsigned long long>(AnswersHash(*c.routes)));
  });
  table.Print();
}

void PrintGrowthTables(const std::vector<GrowthRun>& runs, std::int32_t mapMemoryKb) {
  // Divides by 1024.0 so the budget keeps its fraction; 65536 KB gives 64.0 MB.
  const double budgetMb = mapMemoryKb / 1024.0;
  bool lowerBound = false;
  for (const Comparison& v : kComparisons) {
    std::printf("\nMemory growth, %s (a process per router and mode; map memory %d KB = %.1f MB):\n\n", v.title,
                mapMemoryKb, budgetMb);
    Table table;
    struct Col {
      const ChildGrowth* reference;
      const ChildGrowth* underTest;
    };
    std::vector<Col> cols;
    // The checkpoints come from the first child that ran; all children are taken to report the
    // same ones.
    std::vector<std::size_t> checkpoints;
    for (const GrowthRun& run : runs) {
      cols.push_back(Col{&run.of[Index(v.reference)], &run.of[Index(v.underTest)]});
      table.AddColumn(ModeName(run.mode), KindName(v.reference));
      table.AddColumn(ModeName(run.mode), KindName(v.underTest));
      table.AddColumn(ModeName(run.mode), "ratio");
      for (const ChildGrowth* g : {cols.back().reference, cols.back().underTest}) {
        if (g->error.empty() && checkpoints.empty()) checkpoints = g->checkpoints;
        // A single child whose peak could not be reset marks the note printed after all tables.
        if (g->error.empty() && !g->exact) lowerBound = true;
      }
    }
    // Gives -1 for a failed child or a checkpoint it did not reach, which the cells then show as
    // "failed".
    auto growthAt = [](const ChildGrowth& g, std::size_t routes) {
      for (std::size_t i = 0; i < g.checkpoints.size(); ++i) {
        if (g.error.empty() && g.checkpoints[i] == routes) return g.growthMb[i];
      }
      return -1.0;
    };
    auto cellOf = [](const ChildGrowth& g, auto figure) {
      return g.error.empty() ? figure(g) : std::string("failed");
    };
    {
      std::vector<std::string> cells;
      for (const Col& c : cols) {
        cells.push_back(cellOf(*c.reference, [](const ChildGrowth& g) { return std::to_string(g.found); }));
        cells.push_back(cellOf(*c.underTest, [](const ChildGrowth& g) { return std::to_string(g.found); }));
        // The ratio column stays empty in the rows that are not growth.
        cells.push_back("");
      }
      table.AddRow("routes found", std::move(cells));
    }
    {
      std::vector<std::string> cells;
      for (const Col& c : cols) {
        cells.push_back(cellOf(*c.reference, [](const ChildGrowth& g) { return Format("%.1f", g.startMb); }));
        cells.push_back(cellOf(*c.underTest, [](const ChildGrowth& g) { return Format("%.1f", g.startMb); }));
        cells.push_back("");
      }
      table.AddRow("resident set after loading (MB)", std::move(cells));
    }
    for (std::size_t routes : checkpoints) {
      std::vector<std::string> cells;
      for (const Col& c : cols) {
        const double ref = growthAt(*c.reference, routes);
        const double test = growthAt(*c.underTest, routes);
        cells.push_back(ref < 0 ? std::string("failed") : Format("%.1f", ref));
        // The tested router's growth is set against the map memory: 70.2 MB against a 64.0 MB
        // budget prints "70.2 over".
        cells.push_back(test < 0 ? std::string("failed")
                                 : Format("%.1f %s", test, test <= budgetMb ? "within" : "over"));
        // A ratio needs positive reference growth, so a reference that did not grow or failed
        // gives "-".
        cells.push_back(ref > 0 && test >= 0 ? Ratio(test / ref) : std::string("-"));
      }
      table.AddRow(Format("growth after %zu routes (MB)", routes), std::move(cells));
    }
    table.Print();
    for (const Col& c : cols) {
      for (const ChildGrowth* g : {c.reference, c.underTest}) {
        if (!g->error.empty()) std::printf("a child failed: %s\n", g->error.c_str());
      }
    }
  }
  // Printed once after all tables, as any one child can make its figures a lower bound.
  if (lowerBound) {
    std::printf("The high-water mark could not be reset in some child: its growth is a lower bound.\n");
  }
}

}  // namespace routebench
