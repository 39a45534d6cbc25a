// Runs routers over the pairs, measures the memory of a phase, and prints
// the side-by-side table of the route benchmark.
#include "bench/route/RouteHarness.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace routebench {
namespace {

// A "VmRSS:"-style field of /proc/self/status in kB; 0 when missing.
long StatusKb(const char* field) {
  // Reads the status file afresh on each call, so every figure is the kernel's value at that
  // moment; an unreadable file gives 0 like a missing field.
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kb = 0;
  const std::size_t length = std::strlen(field);
  // Returns the number after the first line that starts with the field's name; with no such line,
  // kb stays 0.
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, field, length) == 0) {
      // strtol skips the spaces after the colon and stops at the " kB" unit, so "VmRSS:   51200
      // kB" gives 51200.
      kb = std::strtol(line + length, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kb;
}

// Writing 5 to clear_refs sets the high-water mark of the resident set
// (VmHWM) back to the current resident set.
bool ResetPeak() {
  FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  if (clear == nullptr) return false;
  // fputs may only buffer the write, and an error can surface first at fclose, so the reset counts
  // only when both succeed.
  const bool written = std::fputs("5", clear) >= 0;
  return std::fclose(clear) == 0 && written;
}

// Rounds to whole decimetres, so 1234.56 m and 1234.64 m both give 12346 and count as one length.
long Decimetres(double metres) { return std::lround(metres * 10.0); }

// Two failures are the same answer whatever their lengths; two found routes must agree to the
// decimetre.
bool SameAnswer(const BenchRoute& a, const BenchRoute& b) {
  return a.ok == b.ok && (!a.ok || Decimetres(a.metres) == Decimetres(b.metres));
}

// One column of the table.
struct Column {
  const char* router;
  const ModeRun* run;
  Summary summary;
  const Summary* reference;  // null for the reference's own column
};

// A cell's text.
using Cell = char[64];

// A row of the table: its label, then one cell per column written by `cell`.
template <typename CellWriter>
void Row(const char* label, const std::vector<Column>& columns, const CellWriter& cell) {
  std::printf("%-28s", label);
  for (const Column& c : columns) {
    // Each cell starts empty; snprintf into the 64-byte cell cuts longer text rather than
    // overrunning it.
    Cell text = "";
    cell(c, text);
    // Cells are right-aligned to 16 characters; longer text widens its cell and shifts the rest of
    // the row.
    std::printf(" %16s", text);
  }
  std::printf("\n");
}

}  // namespace

MemoryPhase::MemoryPhase() {
  // Handing freed heap back first makes the starting resident set as small as it can be, so memory
  // an earlier phase left free is not counted as this phase's baseline.
  malloc_trim(0);
  exact_ = ResetPeak();
  // After a reset the peak equals the current resident set, so that is the base; without one, the
  // base is the lifetime peak and only growth above it shows.
  startKb_ = StatusKb(exact_ ? "VmRSS:" : "VmHWM:");
}

// The peak so far less the base, in MB; 102400 kB above the base gives 100.0.
double MemoryPhase::GrowthMb() const { return static_cast<double>(StatusKb("VmHWM:") - startKb_) / 1024.0; }

ModeRun RunMode(BenchRouter& router, TravelMode mode, const std::vector<RoutePair>& pairs) {
  ModeRun run;
  run.mode = mode;
  // Constructed before the warm-up pass, so the growth covers both passes.
  const MemoryPhase memory;
  run.first.reserve(pairs.size());
  for (const RoutePair& p : pairs) run.first.push_back(router.Route(p.from, p.to, mode));
  run.routes.reserve(pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    run.routes.push_back(router.Route(pairs[i].from, pairs[i].to, mode));
    // Compares against the warm-up answer of the same pair, so run.first and run.routes must stay
    // in the pairs' order.
    if (!SameAnswer(run.first[i], run.routes[i])) ++run.changed;
  }
  run.memoryMb = memory.GrowthMb();
  return run;
}

InTurn RunInTurn(BenchRouter& first, BenchRouter& second, TravelMode mode, const std::vector<RoutePair>& pairs) {
  for (const RoutePair& p : pairs) {
    (void)first.Route(p.from, p.to, mode);
    (void)second.Route(p.from, p.to, mode);
  }
  // a and b only ever grow together, so the two medians are over the same pairs.
  std::vector<double> a;
  std::vector<double> b;
  for (const RoutePair& p : pairs) {
    const BenchRoute x = first.Route(p.from, p.to, mode);
    const BenchRoute y = second.Route(p.from, p.to, mode);
    if (!x.ok || !y.ok) continue;
    a.push_back(x.seconds * 1000.0);
    b.push_back(y.seconds * 1000.0);
  }
  // The pair count is the pairs both routers found in the timed pass, not the number of pairs
  // given.
  return InTurn{a.size(), Quantile(a, 0.5), Quantile(b, 0.5)};
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Linear interpolation between sorted ranks: for {1, 2, 3, 4} and q 0.95, rank 2.85 gives 3 + (4
  // - 3) * 0.85 = 3.85; q 0.5 gives rank 1.5 and 2.5.
  const double rank = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  // For q 1 the rank is the last index, and clamping keeps above inside the vector.
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (rank - static_cast<double>(below));
}

Summary Summarise(const ModeRun& run, const ModeRun* reference) {
  Summary s;
  std::vector<double> ms;
  std::vector<double> expanded;
  std::vector<double> ratios;
  for (std::size_t i = 0; i < run.routes.size(); ++i) {
    const BenchRoute& r = run.routes[i];
    if (!r.ok) {
      ++s.failed;
      continue;
    }
    ++s.found;
    ms.push_back(r.seconds * 1000.0);
    // A negative count means the router does not report expansions; with none reported,
    // medianExpanded keeps its -1.
    if (r.expanded >= 0) expanded.push_back(static_cast<double>(r.expanded));
    // Ratios pair routes by index, so both runs must have routed the pairs in the same order.
    if (reference != nullptr && i < reference->routes.size()) {
      const BenchRoute& ref = reference->routes[i];
      // A reference that failed or has zero length gives no ratio, which keeps the division
      // defined.
      if (ref.ok && ref.metres > 0) ratios.push_back(r.metres / ref.metres);
    }
  }
  s.medianMs = Quantile(ms, 0.5);
  s.p95Ms = Quantile(ms, 0.95);
  std::vector<double> firstMs;
  for (const BenchRoute& r : run.first) {
    if (r.ok) firstMs.push_back(r.seconds * 1000.0);
  }
  s.firstMedianMs = Quantile(firstMs, 0.5);
  if (!expanded.empty()) s.medianExpanded = Quantile(expanded, 0.5);
  s.memoryMb = run.memoryMb;
  s.compared = ratios.size();
  s.ratioMedian = Quantile(ratios, 0.5);
  s.ratioP95 = Quantile(ratios, 0.95);
  s.changed = run.changed;
  return s;
}

std::uint64_t AnswersHash(const std::vector<BenchRoute>& routes) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a over (found, decimetres)
  for (const BenchRoute& r : routes) {
    // A not-found route hashes as -1, whose eight bytes are all 0xFF, so it cannot collide with
    // any found length.
    const long long v = r.ok ? Decimetres(r.metres) : -1;
    // Feeds the value's eight bytes least significant first, so equal answer lists give equal
    // hashes.
    for (int shift = 0; shift < 64; shift += 8) h = (h ^ ((static_cast<std::uint64_t>(v) >> shift) & 0xFF)) * 1099511628211ull;
  }
  return h;
}

void PrintTable(const char* referenceName, const std::vector<ModeRun>& reference, const char* underTestName,
                const std::vector<ModeRun>& underTest, const std::string& missingWhy) {
  // Each reference column is followed by the router under test's column of
  // the same mode. Reserved, so that the pointers to reference summaries
  // stay valid while columns are added.
  std::vector<Column> columns;
  columns.reserve(reference.size() * 2);
  for (const ModeRun& ref : reference) {
    columns.push_back(Column{referenceName, &ref, Summarise(ref, nullptr), nullptr});
    // Points at the summary just added, valid while columns only grow within the reserved
    // capacity.
    const Summary* refSummary = &columns.back().summary;
    for (const ModeRun& run : underTest) {
      if (run.mode == ref.mode) columns.push_back(Column{underTestName, &run, Summarise(run, &ref), refSummary});
    }
  }
  // Two header lines: the travel mode of each column above the router's name.
  std::printf("\n%-28s", "");
  for (const Column& c : columns) std::printf(" %16s", ModeName(c.run->mode));
  std::printf("\n%-28s", "");
  for (const Column& c : columns) std::printf(" %16s", c.router);
  std::printf("\n");
  Row("pairs", columns, [](const Column& c, Cell& t) { std::snprintf(t, sizeof t, "%zu", c.run->routes.size()); });
  Row("routes found", columns, [](const Column& c, Cell& t) { std::snprintf(t, sizeof t, "%zu", c.summary.found); });
  Row("failures", columns, [](const Column& c, Cell& t) { std::snprintf(t, sizeof t, "%zu", c.summary.failed); });
  Row("time per route, median (ms)", columns,
      [](const Column& c, Cell& t) { std::snprintf(t, sizeof t, "%.3f", c.summary.medianMs); });
  Row("time per route, p95 (ms)", columns,
      [](const Column& c, Cell& t) { std::snprintf(t, sizeof t, "%.3f", c.summary.p95Ms); });
  Row("first pass, median (ms)", columns,
      [](const Column& c, Cell& t) { std::snprintf(t, sizeof t, "%.3f", c.summary.firstMedianMs); });
  // A column without a reference, or whose reference has a zero median, gets "-" instead of a
  // division by zero.
  Row("median time / reference's", columns, [](const Column& c, Cell& t) {
    if (c.reference == nullptr || c.reference->medianMs <= 0) {
      std::snprintf(t, sizeof t, "-");
    } else {
      std::snprintf(t, sizeof t, "%.2f", c.summary.medianMs / c.reference->medianMs);
    }
  });
  Row("nodes expanded, median", columns, [](const Column& c, Cell& t) {
    if (c.summary.medianExpanded < 0) {
      std::snprintf(t, sizeof t, "not told");
    } else {
      std::snprintf(t, sizeof t, "%.0f", c.summary.medianExpanded);
    }
  });
  Row("memory for routing (MB)", columns,
      [](const Column& c, Cell& t) { std::snprintf(t, sizeof t, "%.1f", c.summary.memoryMb); });
  Row("pairs both found", columns, [](const Column& c, Cell& t) {
    if (c.reference == nullptr) {
      std::snprintf(t, sizeof t, "-");
    } else {
      std::snprintf(t, sizeof t, "%zu", c.summary.compared);
    }
  });
  Row("length ratio, median", columns, [](const Column& c, Cell& t) {
    if (c.reference == nullptr) {
      std::snprintf(t, sizeof t, "reference");
    } else {
      std::snprintf(t, sizeof t, "%.3f", c.summary.ratioMedian);
    }
  });
  Row("length ratio, p95", columns, [](const Column& c, Cell& t) {
    if (c.reference == nullptr) {
      std::snprintf(t, sizeof t, "reference");
    } else {
      std::snprintf(t, sizeof t, "%.3f", c.summary.ratioP95);
    }
  });
  Row("changed between passes", columns,
      [](const Column& c, Cell& t) { std::snprintf(t, sizeof t, "%zu", c.summary.changed); });
  Row("answers hash", columns, [](const Column& c, Cell& t) {
    std::snprintf(t, sizeof t, "%016llx", static_cast<unsigned long long>(AnswersHash(c.run->routes)));
  });
  // The reason is printed under the table, whose columns are then the reference's only.
  if (underTest.empty()) std::printf("\n%s: %s\n", underTestName, missingWhy.c_str());
}

}  // namespace routebench
