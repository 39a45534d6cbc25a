// The converter's cost on a real extract, for one or more builds of it side by
// side (by hand, not in CI): each converter command converts the extract
// RUNS times, the converters taking turns run by run so that a change of the
// machine's load falls on all of them alike. Every conversion runs in a
// process of its own into an emptied folder; its wall time comes from the
// steady clock and its peak memory from that process's own resource usage
// (ru_maxrss of wait4, so the measuring program's memory is not in it).
//
//   osm2rmf_measure [--runs N] EXTRACT NAME OUTROOT CONVERTER [CONVERTER...]
//
// Converter i writes to OUTROOT/i (kept after the run, so that the maps can
// be timed further, e.g. by bench/house_numbers.sh). Printed, one block per
// converter and a ratio column for each later converter against the first:
// the median and the spread of the wall times, the median and the largest
// peak memory, and the bytes of every file written (the street map, the
// address and point-of-interest databases, the point-of-interest maps) and
// their sum. Lines are "key value..." so a script can read them.
// Exit status 1 when a conversion fails (its output is then shown).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  long peakKiB = 0;  // ru_maxrss: kibibytes on Linux
};

struct Converter {
  std::string command;
  std::string outDir;
  std::vector<Run> runs;
  std::map<std::string, std::uintmax_t> files;  // name -> bytes, of the last run
};

// Runs `command extract outDir name` in a child process; false when it did
// not exit with 0. Its standard output and error go to outDir's log file
// (outside the folder the converter writes, so its size is not counted).
bool ConvertOnce(const std::string& command, const std::string& extract, const std::string& outDir,
                 const std::string& name, const std::string& log, Run& run) {
  std::error_code ignored;
  fs::remove_all(outDir, ignored);
  fs::create_directories(outDir, ignored);
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (std::freopen(log.c_str(), "w", stdout) == nullptr) _exit(126);
    dup2(fileno(stdout), fileno(stderr));
    const char* argv[] = {command.c_str(), extract.c_str(), outDir.c_str(), name.c_str(), nullptr};
    execv(argv[0], const_cast<char* const*>(argv));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  run.peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintLog(const std::string& log) {
  if (FILE* in = std::fopen(log.c_str(), "r")) {
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, read, stderr);
    std::fclose(in);
  }
}

int Usage() {
  std::fprintf(stderr, "usage: osm2rmf_measure [--runs N] EXTRACT NAME OUTROOT CONVERTER [CONVERTER...]\n");
  return 2;
}

// One line: the key, each converter's value, and each later one's ratio to
// the first ("-" where the first is 0).
void Row(const char* key, const std::vector<double>& values, const char* format) {
  std::printf("%-32s", key);
  for (const double v : values) {
    std::printf(" ");
    std::printf(format, v);
  }
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[0] > 0) {
      std::printf(" x%.3f", values[i] / values[0]);
    } else {
      std::printf(" -");
    }
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  int at = 1;
  if (at + 1 < argc && std::strcmp(argv[at], "--runs") == 0) {
    runs = std::atoi(argv[at + 1]);
    at += 2;
  }
  if (runs < 1 || runs > 50 || argc - at < 4) return Usage();
  const std::string extract = argv[at];
  const std::string name = argv[at + 1];
  const std::string outRoot = argv[at + 2];
  std::vector<Converter> converters;
  for (int i = at + 3; i < argc; ++i) {
    converters.push_back({argv[i], outRoot + "/" + std::to_string(converters.size()), {}, {}});
  }
  std::error_code failed;
  fs::create_directories(outRoot, failed);
  for (int run = 0; run < runs; ++run) {
    for (std::size_t i = 0; i < converters.size(); ++i) {
      Converter& c = converters[i];
      const std::string log = outRoot + "/" + std::to_string(i) + ".log";
      Run one;
      if (!ConvertOnce(c.command, extract, c.outDir, name, log, one)) {
        std::fprintf(stderr, "conversion failed: %s %s %s %s\n", c.command.c_str(), extract.c_str(),
                     c.outDir.c_str(), name.c_str());
        PrintLog(log);
        return 1;
      }
      c.runs.push_back(one);
    }
  }
  for (Converter& c : converters) {
    for (const fs::directory_entry& entry : fs::directory_iterator(c.outDir)) {
      if (entry.is_regular_file()) c.files[entry.path().filename().string()] = entry.file_size();
    }
  }

  std::printf("extract %s\n", extract.c_str());
  for (std::size_t i = 0; i < converters.size(); ++i) {
    std::printf("converter%zu %s -> %s\n", i, converters[i].command.c_str(), converters[i].outDir.c_str());
  }
  std::printf("runs %d\n", runs);
  std::vector<double> median, fastest, slowest, peakMedian, peakMax;
  for (const Converter& c : converters) {
    std::vector<double> seconds, peaks;
    for (const Run& r : c.runs) {
      seconds.push_back(r.seconds);
      peaks.push_back(static_cast<double>(r.peakKiB) / 1024.0);
    }
    median.push_back(Median(seconds));
    fastest.push_back(*std::min_element(seconds.begin(), seconds.end()));
    slowest.push_back(*std::max_element(seconds.begin(), seconds.end()));
    peakMedian.push_back(Median(peaks));
    peakMax.push_back(*std::max_element(peaks.begin(), peaks.end()));
  }
  Row("wall_s_median", median, "%.3f");
  Row("wall_s_min", fastest, "%.3f");
  Row("wall_s_max", slowest, "%.3f");
  Row("peak_MiB_median", peakMedian, "%.1f");
  Row("peak_MiB_max", peakMax, "%.1f");
  // Every file any converter wrote, in name order; 0 where one did not.
  std::map<std::string, bool> names;
  for (const Converter& c : converters) {
    for (const auto& [file, bytes] : c.files) names[file] = true;
  }
  std::vector<double> total(converters.size(), 0);
  for (const auto& [file, unused] : names) {
    std::vector<double> bytes;
    for (std::size_t i = 0; i < converters.size(); ++i) {
      const auto found = converters[i].files.find(file);
      bytes.push_back(found == converters[i].files.end() ? 0 : static_cast<double>(found->second));
      total[i] += bytes.back();
    }
    Row(("bytes " + file).c_str(), bytes, "%.0f");
  }
  Row("bytes_total", total, "%.0f");
  return 0;
}
