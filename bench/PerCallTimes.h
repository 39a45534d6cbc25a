// Per-call times over a set of cases (addresses, positions, sentences): each
// call is timed on its own with the steady clock, every case of the set is
// run on each benchmark iteration, and the median, 95th percentile and mean
// of all timed calls are reported as counters beside the number of cases.
// A benchmark's own time per iteration is then the time of a whole pass over
// the set, and the counters say what one call costs, for every case alike
// rather than for the prefix of the set that an iteration count happens to
// reach.
//
// Usage:
//   PerCallTimes times(cases.size());
//   for (auto _ : state) {
//     for (const Case& c : cases) times.Time([&] { return Ask(c); });
//   }
//   times.Report(state);
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class PerCallTimes {
 public:
  using Clock = std::chrono::steady_clock;
  // The unit of the counters' values (and the suffix of their names).
  enum class Unit { kMicrosecond, kNanosecond };

  struct Summary {
    std::size_t calls = 0;
    double median = 0;  // in the unit given
    double p95 = 0;
    double mean = 0;
    double max = 0;
  };

  // `cases`: the size of the set that each iteration runs through.
  explicit PerCallTimes(std::size_t cases, Unit unit = Unit::kMicrosecond) : cases_(cases), unit_(unit) {
    nanoseconds_.reserve(cases);
  }

  // Runs `call` once, timed, and hands back what it returns.
  template <class Call>
  auto Time(Call&& call) {
    const Clock::time_point begin = Clock::now();
    if constexpr (std::is_void_v<std::invoke_result_t<Call&>>) {
      call();
      Add(Clock::now() - begin);
    } else {
      auto result = call();
      Add(Clock::now() - begin);
      return result;
    }
  }

  // Adds the time of one call timed by the caller.
  void Add(Clock::duration taken) {
    nanoseconds_.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(taken).count());
  }

  std::size_t calls() const { return nanoseconds_.size(); }

  // The figures over every call timed so far.
  Summary Summarise() const {
    Summary s;
    s.calls = nanoseconds_.size();
    if (s.calls == 0) return s;
    std::vector<std::int64_t> sorted = nanoseconds_;
    std::sort(sorted.begin(), sorted.end());
    const double scale = unit_ == Unit::kMicrosecond ? 1e-3 : 1.0;
    double sum = 0;
    for (const std::int64_t ns : sorted) sum += static_cast<double>(ns);
    s.median = Quantile(sorted, 0.5) * scale;
    s.p95 = Quantile(sorted, 0.95) * scale;
    s.mean = sum / static_cast<double>(s.calls) * scale;
    s.max = static_cast<double>(sorted.back()) * scale;
    return s;
  }

  // Sets the counters cases, calls, median_<unit>, p95_<unit>, mean_<unit>
  // and max_<unit>; refuses the run when a pass left cases out (fewer calls
  // than the iterations times the cases).
  void Report(benchmark::State& state) const {
    const Summary s = Summarise();
    const std::string unit = unit_ == Unit::kMicrosecond ? "_us" : "_ns";
    state.counters["cases"] = static_cast<double>(cases_);
    state.counters["calls"] = static_cast<double>(s.calls);
    state.counters["median" + unit] = s.median;
    state.counters["p95" + unit] = s.p95;
    state.counters["mean" + unit] = s.mean;
    state.counters["max" + unit] = s.max;
    if (s.calls < cases_ * static_cast<std::size_t>(state.iterations())) {
      state.SkipWithError("not every case was timed on every iteration");
    }
  }

  // What one reading of the clock pair costs here, in nanoseconds (the
  // median of many back-to-back pairs): the floor under every per-call
  // figure, worth reporting beside calls of well under a microsecond.
  static double ClockCostNanoseconds() {
    PerCallTimes empty(0, Unit::kNanosecond);
    for (int i = 0; i < 10000; ++i) empty.Time([] {});
    return empty.Summarise().median;
  }

 private:
  // Linear interpolation between the two nearest ranks of sorted values.
  static double Quantile(const std::vector<std::int64_t>& sorted, double q) {
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto low = static_cast<std::size_t>(std::floor(at));
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    const double part = at - static_cast<double>(low);
    return static_cast<double>(sorted[low]) * (1 - part) + static_cast<double>(sorted[high]) * part;
  }

  std::size_t cases_;
  Unit unit_;
  std::vector<std::int64_t> nanoseconds_;
};
