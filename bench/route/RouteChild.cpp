// The route benchmark's processes of their own: the parent starts the
// program again with a hidden option and reads the child's figures from a
// pipe; the child loads one router, routes and prints.
#include "bench/route/RouteChild.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string_view>

#include "bench/route/MapEngineRequest.h"
#include "bench/route/MapEngineRouter.h"
#include "bench/route/RouteHarness.h"
#include "bench/route/RoutinoRouter.h"

// Passed to posix_spawn so that the child runs with the parent's environment.
extern char** environ;

namespace routebench {
namespace {

// The hidden first options of a child's command line, and the first word
// of the line of figures it prints (the parent takes the last line that
// starts with it: a library may print lines of its own).
constexpr std::string_view kOneRoute = "--one-route";
// IsChildCommand and RunChild compare argv[1] with exactly this word and kOneRoute.
constexpr std::string_view kMemoryGrowth = "--memory-growth";
// Unlike the options, these words carry no dashes. The parent searches stdout for them and ignores
// every other line.
constexpr std::string_view kRouteLine = "one-route";
constexpr std::string_view kGrowthLine = "memory-growth";

// The routes after which a growth child notes its growth, besides its last.
constexpr std::size_t kCheckpoints[] = {100, 500, 1000, 2000};

// ParseKind inverts this mapping, so a new RouterKind needs a case here and a place in ParseKind's
// list.
const char* KindArg(RouterKind kind) {
  switch (kind) {
    case RouterKind::kRoutino: return "routino";
    case RouterKind::kSearch: return "engine";
    case RouterKind::kRoutinoText: return "routino-text";
    case RouterKind::kRequest: return "request";
  }
  return "";
}

// A kind missing from this list could be sent to a child but never parsed there.
bool ParseKind(std::string_view arg, RouterKind* kind) {
  for (RouterKind k : {RouterKind::kRoutino, RouterKind::kSearch, RouterKind::kRoutinoText, RouterKind::kRequest}) {
    if (arg == KindArg(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

bool ParseMode(std::string_view arg, TravelMode* mode) {
  if (arg == "walking") {
    *mode = TravelMode::kWalking;
  } else if (arg == "driving") {
    *mode = TravelMode::kDriving;
  } else {
    return false;
  }
  return true;
}

// This refuses empty text (end stays at text), trailing characters such as "1.5x" and values out
// of range (ERANGE). errno is cleared first because strtod sets it only on failure.
bool ParseDouble(const char* text, double* value) {
  char* end = nullptr;
  errno = 0;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0;
}

// Printed with 17 significant digits, a double reads back the same.
std::string Exact(double v) {
  // %.17g needs at most about 24 characters, as in "-1.2345678901234567e-308", so 32 is enough.
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

// The files' options of a child's command line.
std::vector<std::string> FileArgs(const RouterFiles& files) {
  // Option and value alternate, which lets ParseFileArgs read them back two at a time and in any
  // order.
  return {"--map",          files.streetMap, "--routino-db", files.routinoDatabase,
          "--routino-data", files.routinoData, "--language",  files.language,
          "--map-memory",   std::to_string(files.mapMemoryKb)};
}

// Reads the files' options from argv[first..]; false on anything else.
bool ParseFileArgs(int argc, char** argv, int first, RouterFiles* files) {
  // A key without a value at the end of the line fails the check that follows.
  for (int i = first; i < argc; i += 2) {
    if (i + 1 >= argc) return false;
    const std::string_view key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--map") {
      files->streetMap = value;
    } else if (key == "--routino-db") {
      files->routinoDatabase = value;
    } else if (key == "--routino-data") {
      files->routinoData = value;
    } else if (key == "--language") {
      files->language = value;
    } else if (key == "--map-memory") {
      files->mapMemoryKb = static_cast<std::int32_t>(std::strtol(value, nullptr, 10));
    } else {
      return false;
    }
  }
  return true;
}

// Starts this program again with `args` (after the program's name), its
// standard output into a pipe, and waits for it. True when it exited with
// status 0; its output in *output; else *why says what happened.
bool RunSelf(const std::vector<std::string>& args, std::string* output, std::string* why) {
  // The program itself is found through /proc/self/exe, so this name only fills argv[0].
  std::vector<std::string> all = {"route_vs_routino"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers point into the strings of `all`, which has to outlive the posix_spawn call.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // O_CLOEXEC keeps both pipe descriptors out of the child after exec. Only the copy made by dup2
  // stays open there.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *why = std::string("no pipe: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    close(fds[0]);
    close(fds[1]);
    *why = "no spawn actions";
    return false;
  }
  // The write end becomes the child's standard output (dup2 clears its
  // close-on-exec flag); both pipe descriptors themselves close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  // /proc/self/exe runs this same binary again, so parent and child always agree on the hidden
  // options.
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end is closed at once. While it stays open, read below would
  // never see end of file.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    *why = std::string("cannot start the program again: ") + std::strerror(spawned);
    return false;
  }
  output->clear();
  char buffer[4096];
  // The whole output is read before waitpid, so a child that prints a lot never blocks on a full
  // pipe. Only EINTR is retried.
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0) {
      output->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  pid_t waited = 0;
  // Like the read loop, waiting retries when a signal interrupts it.
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid) {
    *why = std::string("lost the child: ") + std::strerror(errno);
    return false;
  }
  // A crash appears as a signal, not as an exit status.
  if (WIFSIGNALED(status)) {
    *why = "the child was killed by signal " + std::to_string(WTERMSIG(status));
    return false;
  }
  // The children exit with 2 for a bad command line and 1 when loading or printing fails.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = "the child exited with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return false;
  }
  return true;
}

// The last line of the output that starts with `word` and a space, without
// them; empty when there is none.
std::string FiguresLine(const std::string& output, std::string_view word) {
  // Each match overwrites the one before, so the last matching line wins over earlier lines a
  // library might print.
  std::string found;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // The size check and the required space keep out a line that is just the word and a longer
    // word that only begins with it.
    if (line.size() > word.size() && line.compare(0, word.size(), word) == 0 && line[word.size()] == ' ') {
      found = line.substr(word.size() + 1);
    }
  }
  return found;
}

// The child's router, loaded and timed; null after printing why not.
std::unique_ptr<BenchRouter> LoadInChild(RouterKind kind, const RouterFiles& files, double* seconds) {
  // The time covers OpenRouter as a whole, a failed open included.
  const auto start = std::chrono::steady_clock::now();
  std::string why;
  std::unique_ptr<BenchRouter> router = OpenRouter(kind, files, &why);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Messages go to stderr, which is not piped, so the figures line on stdout stays the only one
  // the parent looks for.
  if (router == nullptr) std::fprintf(stderr, "route_vs_routino child: %s: %s\n", KindName(kind), why.c_str());
  return router;
}

// --one-route KIND MODE LAT LON LAT LON FILES...
int OneRouteChild(int argc, char** argv) {
  RouterKind kind{};
  TravelMode mode{};
  RoutePair pair;
  RouterFiles files;
  // argv holds the option at [1], the kind at [2], the mode at [3], the from and to latitude and
  // longitude at [4..7] and the files from [8]. argc is checked before argv[7] is read.
  if (argc < 8 || !ParseKind(argv[2], &kind) || !ParseMode(argv[3], &mode) || !ParseDouble(argv[4], &pair.from.lat) ||
      !ParseDouble(argv[5], &pair.from.lon) || !ParseDouble(argv[6], &pair.to.lat) ||
      !ParseDouble(argv[7], &pair.to.lon) || !ParseFileArgs(argc, argv, 8, &files)) {
    std::fprintf(stderr, "route_vs_routino child: a bad %s command line\n", argv[1]);
    return 2;
  }
  double loadSeconds = 0;
  const std::unique_ptr<BenchRouter> router = LoadInChild(kind, files, &loadSeconds);
  if (router == nullptr) return 1;
  const BenchRoute r = router->Route(pair.from, pair.to, mode);
  // Fields are ok, seconds, metres, expanded and load seconds, in the order RouteInChild extracts
  // them. data() is terminated because the view comes from a literal.
  std::printf("%s %d %s %s %lld %s\n", kRouteLine.data(), r.ok ? 1 : 0, Exact(r.seconds).c_str(),
              Exact(r.metres).c_str(), static_cast<long long>(r.expanded), Exact(loadSeconds).c_str());
  // A failed flush becomes exit status 1, so the parent never accepts output that may have been
  // cut short.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// A missing file gives an empty vector. Reading stops at the first line that is not four numbers,
// and the caller's count check catches the shortfall.
std::vector<RoutePair> ReadPairsFile(const std::string& path) {
  std::vector<RoutePair> pairs;
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return pairs;
  RoutePair p;
  while (std::fscanf(file, "%lf %lf %lf %lf", &p.from.lat, &p.from.lon, &p.to.lat, &p.to.lon) == 4) {
    pairs.push_back(p);
  }
  std::fclose(file);
  return pairs;
}

// --memory-growth KIND MODE PAIRS_FILE ROUTES FILES...
int GrowthChild(int argc, char** argv) {
  RouterKind kind{};
  TravelMode mode{};
  RouterFiles files;
  // argv[5] is read only when it exists. Text that is no number gives 0, which the check refuses.
  const std::size_t routes = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0;
  if (argc < 6 || !ParseKind(argv[2], &kind) || !ParseMode(argv[3], &mode) || routes == 0 ||
      !ParseFileArgs(argc, argv, 6, &files)) {
    std::fprintf(stderr, "route_vs_routino child: a bad %s command line\n", argv[1]);
    return 2;
  }
  const std::vector<RoutePair> pairs = ReadPairsFile(argv[4]);
  if (pairs.size() < routes) {
    std::fprintf(stderr, "route_vs_routino child: %s holds %zu pairs, not %zu\n", argv[4], pairs.size(), routes);
    return 1;
  }
  double loadSeconds = 0;
  const std::unique_ptr<BenchRouter> router = LoadInChild(kind, files, &loadSeconds);
  if (router == nullptr) return 1;
  std::vector<std::size_t> checkpoints;
  // Only checkpoints below routes are kept, then routes itself is added, so the list strictly
  // increases and ends at routes. For 700 routes it is 100, 500, 700; for 100 routes it is just
  // 100.
  for (std::size_t c : kCheckpoints) {
    if (c < routes) checkpoints.push_back(c);
  }
  checkpoints.push_back(routes);
  std::vector<double> growth;
  std::size_t found = 0;
  // It is created after the router has loaded and before the first route.
  const MemoryPhase memory;
  for (std::size_t i = 0; i < routes; ++i) {
    if (router->Route(pairs[i].from, pairs[i].to, mode).ok) ++found;
    // growth.size() is the index of the next checkpoint. Because the list increases and ends at
    // the last route, each index is reached exactly once and growth ends as long as checkpoints,
    // which the printing loop needs.
    if (i + 1 == checkpoints[growth.size()]) growth.push_back(memory.GrowthMb());
  }
  // The fields are found, exact and start MB, then a checkpoint and growth pair for each
  // checkpoint. GrowthInChild reads them in this order.
  std::printf("%s %zu %d %s", kGrowthLine.data(), found, memory.exact() ? 1 : 0, Exact(memory.StartMb()).c_str());
  for (std::size_t i = 0; i < checkpoints.size(); ++i) std::printf(" %zu %s", checkpoints[i], Exact(growth[i]).c_str());
  std::printf("\n");
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

// These are names for messages. The words on a child's command line come from KindArg.
const char* KindName(RouterKind kind) {
  switch (kind) {
    case RouterKind::kRoutino: return "Routino";
    case RouterKind::kSearch: return "map engine";
    case RouterKind::kRoutinoText: return "Routino+text";
    case RouterKind::kRequest: return "engine request";
  }
  return "";
}

// The two Routino kinds open alike and differ only in SetDirections. Their map memory setting is
// not passed on.
std::unique_ptr<BenchRouter> OpenRouter(RouterKind kind, const RouterFiles& files, std::string* why) {
  switch (kind) {
    case RouterKind::kSearch:
      return OpenMapEngineRouter(files.streetMap, files.mapMemoryKb, why);
    case RouterKind::kRequest:
      return OpenMapEngineRequest(files.streetMap, files.language, files.mapMemoryKb, why);
    case RouterKind::kRoutino:
    case RouterKind::kRoutinoText: {
      std::unique_ptr<RoutinoRouter> router = RoutinoRouter::Open(files.routinoDatabase, files.routinoData, why);
      if (router != nullptr) router->SetDirections(kind == RouterKind::kRoutinoText);
      return router;
    }
  }
  *why = "no such router";
  // Reached only for a value outside the enum's four kinds.
  return nullptr;
}

ChildRoute RouteInChild(RouterKind kind, TravelMode mode, const RoutePair& pair, const RouterFiles& files) {
  // The positions travel as 17-digit text, so the child routes exactly the parent's doubles.
  std::vector<std::string> args = {std::string(kOneRoute), KindArg(kind),      ModeName(mode),
                                   Exact(pair.from.lat),   Exact(pair.from.lon), Exact(pair.to.lat),
                                   Exact(pair.to.lon)};
  const std::vector<std::string> more = FileArgs(files);
  args.insert(args.end(), more.begin(), more.end());
  ChildRoute out;
  std::string output;
  // out.error is already set, and out.route stays default with ok false.
  if (!RunSelf(args, &output, &out.error)) return out;
  std::istringstream figures(FiguresLine(output, kRouteLine));
  int ok = 0;
  long long expanded = -1;
  // An empty figures line fails the first extraction, so a child that printed nothing lands here.
  if (!(figures >> ok >> out.route.seconds >> out.route.metres >> expanded >> out.loadSeconds)) {
    out.error = "the child printed no figures";
    // A partial extraction may already have written seconds or metres, so the route is reset.
    out.route = BenchRoute{};
    return out;
  }
  out.route.ok = ok == 1;
  out.route.expanded = expanded;
  return out;
}

ChildGrowth GrowthInChild(RouterKind kind, TravelMode mode, const std::string& pairsFile, std::size_t routes,
                          const RouterFiles& files) {
  std::vector<std::string> args = {std::string(kMemoryGrowth), KindArg(kind), ModeName(mode), pairsFile,
                                   std::to_string(routes)};
  const std::vector<std::string> more = FileArgs(files);
  args.insert(args.end(), more.begin(), more.end());
  ChildGrowth out;
  std::string output;
  if (!RunSelf(args, &output, &out.error)) return out;
  std::istringstream figures(FiguresLine(output, kGrowthLine));
  int exact = 0;
  // Found, exact and start MB come first. The checkpoint pairs that follow are read until the
  // stream runs out.
  if (!(figures >> out.found >> exact >> out.startMb)) {
    out.error = "the child printed no figures";
    return out;
  }
  out.exact = exact == 1;
  std::size_t checkpoint = 0;
  double mb = 0;
  while (figures >> checkpoint >> mb) {
    out.checkpoints.push_back(checkpoint);
    out.growthMb.push_back(mb);
  }
  // The last checkpoint has to equal routes; this is how a cut-short line is caught. The pairs
  // read so far are still returned with the error.
  if (out.checkpoints.empty() || out.checkpoints.back() != routes) out.error = "the child printed too few figures";
  return out;
}

// Each pair goes on one line as four %.17g numbers, which is the format ReadPairsFile reads back
// exactly.
bool WritePairsFile(const std::string& path, const std::vector<RoutePair>& pairs, std::string* why) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) {
    *why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  for (const RoutePair& p : pairs) {
    // Once a write fails, ok stays false and the short-circuit skips the remaining writes.
    ok = ok && std::fprintf(file, "%.17g %.17g %.17g %.17g\n", p.from.lat, p.from.lon, p.to.lat, p.to.lon) > 0;
  }
  // fclose always runs, and its failure counts too, because buffered data may only fail to write
  // at close.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) *why = "cannot write " + path;
  return ok;
}

bool IsChildCommand(int argc, char** argv) {
  // argc is checked first so argv[1] exists. RunChild depends on this having been true.
  return argc > 1 && (argv[1] == kOneRoute || argv[1] == kMemoryGrowth);
}

int RunChild(int argc, char** argv) {
  // Any command other than --one-route goes to GrowthChild, so this is meant only for lines
  // IsChildCommand accepted.
  return argv[1] == kOneRoute ? OneRouteChild(argc, argv) : GrowthChild(argc, argv);
}

}  // namespace routebench
