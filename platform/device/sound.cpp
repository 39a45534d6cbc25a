// PlaySoundW: wave files checked, the player chosen and run as a child
// process, one at a time, and every call journaled.
#include "platform/device/sound.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/journal.h"
#include "platform/device/settings.h"
#include "platform/os/device.h"
#include "platform/os/files.h"
#include "platform/os/text.h"

extern char** environ;

namespace {

using platform::device::JournalField;

// How long a synchronous sound may hold its caller: longer than any
// notification sound, short enough that a stuck player cannot hang the
// program.
constexpr auto kLongestSynchronousSound = std::chrono::seconds(60);

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A program by path (holding '/') or by name on PATH; nothing when it is not
// an executable file.
std::optional<std::string> FindProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (IsExecutableFile(name)) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  std::string folders = (path != nullptr && *path != 0) ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/') {
      std::string candidate = folder + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
    start = end + 1;
  }
  return std::nullopt;
}

// A PulseAudio (or PipeWire) server the user's session runs: named by
// PULSE_SERVER, or its socket in the runtime folder.
bool SoundServerRuns() {
  if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server != 0) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/') return false;
  struct stat st {};
  return ::stat((std::string(runtime) + "/pulse/native").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// An ALSA playback device ("pcmC0D0p").
bool AlsaPlaybackDevice() {
  DIR* folder = ::opendir("/dev/snd");
  if (folder == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(folder)) {
    const std::size_t length = std::strlen(entry->d_name);
    if (std::strncmp(entry->d_name, "pcmC", 4) == 0 && length > 4 && entry->d_name[length - 1] == 'p') {
      found = true;
      break;
    }
  }
  ::closedir(folder);
  return found;
}

// The player to run, nothing for silence.
std::optional<std::string> ChoosePlayer() {
  std::optional<std::string> chosen =
      platform::device::detail::DeviceSetting(u"SoundPlayer", "TIRVANE_SOUND_PLAYER");
  if (chosen) {
    if (*chosen == "none") return std::nullopt;
    return FindProgram(*chosen);
  }
  if (SoundServerRuns())
    if (auto paplay = FindProgram("paplay")) return paplay;
  if (AlsaPlaybackDevice())
    if (auto aplay = FindProgram("aplay")) return aplay;
  return std::nullopt;
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class WaveCheck { kWave, kMissing, kNotWave };

WaveCheck CheckWaveFile(const std::string& hostPath) {
  int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return WaveCheck::kMissing;
  struct stat st {};
  char header[12] = {};
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  if (!S_ISREG(st.st_mode)) return WaveCheck::kMissing;
  if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0)
    return WaveCheck::kNotWave;
  return WaveCheck::kWave;
}

// One running player. Its reaper thread waits for the child to end without
// reaping it first (WNOWAIT), marks it ended, and only then reaps it: while
// `ended` is false the process id cannot have been given to another process,
// so a stop never signals a stranger.
class Player {
 public:
  explicit Player(pid_t pid) : pid_(pid) {
    reaper_ = std::thread([this] { Reap(); });
  }
  // Stops the player and waits for its end: a player that ignores SIGTERM
  // is killed after two seconds.
  ~Player() {
    Stop();
    if (!WaitForEnd(std::chrono::seconds(2))) {
      std::lock_guard hold(lock_);
      if (!ended_) ::kill(pid_, SIGKILL);
    }
    if (reaper_.joinable()) reaper_.join();
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  void Stop() {
    std::lock_guard hold(lock_);
    if (!ended_) ::kill(pid_, SIGTERM);
  }
  bool Running() {
    std::lock_guard hold(lock_);
    return !ended_;
  }
  // Waits for the end in real time, at most `limit`; true when it ended.
  bool WaitForEnd(std::chrono::seconds limit) {
    std::unique_lock hold(lock_);
    return endedChanged_.wait_for(hold, limit, [this] { return ended_; });
  }

 private:
  void Reap() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard hold(lock_);
    ended_ = true;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    endedChanged_.notify_all();
  }

  const pid_t pid_;
  std::mutex lock_;
  std::condition_variable endedChanged_;
  bool ended_ = false;
  std::thread reaper_;
};

// Starts `player` on `file` without a shell; null when it could not start.
std::unique_ptr<Player> StartPlayer(const std::string& player, const std::string& file) {
  std::vector<std::string> arguments{player};
  if (BaseName(player) == "aplay") arguments.emplace_back("-q");
  arguments.push_back(file);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return nullptr;
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    ::posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                       0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, player.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return nullptr;
  try {
    return std::make_unique<Player>(pid);
  } catch (...) {
    // No thread to reap it: the player is stopped at once.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw;
  }
}

// The process's one sound. Destroyed at exit, stopping a player still
// running.
class SoundChannel {
 public:
  // Stops what plays and forgets it.
  void StopCurrent() {
    std::unique_ptr<Player> old;
    {
      std::lock_guard hold(lock_);
      old = std::move(current_);
    }
    old.reset();  // stops and joins outside the lock
  }
  bool Playing() {
    std::lock_guard hold(lock_);
    return current_ != nullptr && current_->Running();
  }
  // Starts a player; false when it would not start.
  bool Start(const std::string& player, const std::string& file, bool wait) {
    StopCurrent();
    std::unique_ptr<Player> started = StartPlayer(player, file);
    if (!started) return false;
    Player* running = started.get();
    {
      std::lock_guard hold(lock_);
      current_ = std::move(started);
    }
    if (wait && !running->WaitForEnd(kLongestSynchronousSound)) StopCurrent();
    return true;
  }

 private:
  std::mutex lock_;
  std::unique_ptr<Player> current_;
};

SoundChannel& Channel() {
  static SoundChannel channel;
  return channel;
}

BOOL Play(LPCWSTR pszSound, DWORD flags) {
  if (pszSound == nullptr) {
    Channel().StopCurrent();
    platform::device::WriteJournal("sound-stop", {});
    return TRUE;
  }
  const std::size_t length = platform::BoundedLength(pszSound, MAX_PATH);
  const std::u16string_view name(pszSound, length);
  auto record = [&](const char* result, const std::string& player = {}) {
    if (player.empty())
      platform::device::WriteJournal("sound", {JournalField::Text("file", name), JournalField::Hex("flags", flags),
                                               JournalField::Word("result", result)});
    else
      platform::device::WriteJournal("sound", {JournalField::Text("file", name), JournalField::Hex("flags", flags),
                                               JournalField::Word("result", result),
                                               JournalField::Word("player", BaseName(player))});
  };
  if (length >= static_cast<std::size_t>(MAX_PATH)) {
    record("too-long");
    return FALSE;
  }
  if ((flags & (SND_MEMORY | SND_LOOP | SND_ALIAS)) != 0 || (flags & SND_RESOURCE) == SND_RESOURCE) {
    record("unsupported");
    return FALSE;
  }
  if ((flags & SND_NOSTOP) != 0 && Channel().Playing()) {
    record("busy");
    return FALSE;
  }
  const std::string file = platform::HostPath(name);
  switch (CheckWaveFile(file)) {
    case WaveCheck::kMissing: record("missing"); return FALSE;
    case WaveCheck::kNotWave: record("not-wave"); return FALSE;
    case WaveCheck::kWave: break;
  }
  std::optional<std::string> player = ChoosePlayer();
  if (!player || !Channel().Start(*player, file, (flags & SND_ASYNC) == 0)) {
    Channel().StopCurrent();  // a new sound silences the old one, heard or not
    record("silent");
    return TRUE;
  }
  record("played", *player);
  return TRUE;
}

}  // namespace

BOOL PlaySoundW(LPCWSTR pszSound, HMODULE /*hmod*/, DWORD fdwSound) {
  try {
    return Play(pszSound, fdwSound);
  } catch (...) {
    return FALSE;  // out of memory, or no thread for the player's reaper
  }
}

namespace platform::device {
bool SoundPlaying() { return Channel().Playing(); }
}  // namespace platform::device
