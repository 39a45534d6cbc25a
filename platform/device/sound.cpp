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

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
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

// What a player plays: a wave file by its host path, or wave bytes on its
// standard input (no file argument; paplay and aplay then read it).
struct Sound {
  std::string file;
  const std::vector<char>* bytes = nullptr;
};

// A pipe holding all of `bytes` for a player's standard input, the write end
// closed: the bytes fit in the pipe's buffer, so nothing waits for the
// player. The read end, or -1.
int PipeHolding(const std::vector<char>& bytes) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(ends[1], bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(ends[1]);
  if (written != bytes.size()) {
    ::close(ends[0]);
    return -1;
  }
  return ends[0];
}

// Starts `player` on `sound` without a shell; null when it could not start.
std::unique_ptr<Player> StartPlayer(const std::string& player, const Sound& sound) {
  std::vector<std::string> arguments{player};
  if (BaseName(player) == "aplay") arguments.emplace_back("-q");
  if (sound.bytes == nullptr) arguments.push_back(sound.file);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const int input = sound.bytes != nullptr ? PipeHolding(*sound.bytes) : -1;
  if (sound.bytes != nullptr && input < 0) return nullptr;
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) {
    if (input >= 0) ::close(input);
    return nullptr;
  }
  if (input >= 0) ::posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  for (int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    if (stream != STDIN_FILENO || input < 0)
      ::posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                         stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, player.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (input >= 0) ::close(input);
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
  bool Start(const std::string& player, const Sound& sound, bool wait) {
    StopCurrent();
    std::unique_ptr<Player> started = StartPlayer(player, sound);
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
  if (!player || !Channel().Start(*player, Sound{file}, (flags & SND_ASYNC) == 0)) {
    Channel().StopCurrent();  // a new sound silences the old one, heard or not
    record("silent");
    return TRUE;
  }
  record("played", *player);
  return TRUE;
}

// The beeps: a short tone, lower and longer for an error or a warning, made
// as an 8 kHz 8-bit mono wave (a few kilobytes, well inside a pipe's buffer).
struct Tone {
  int frequencyHz;
  int lengthMs;
};

// The message box types' icon bits (MB_ICONHAND, MB_ICONEXCLAMATION).
constexpr UINT kIconMask = 0xF0u;
constexpr UINT kIconHand = 0x10u;
constexpr UINT kIconExclamation = 0x30u;

Tone ToneFor(UINT type) {
  const UINT icon = type & kIconMask;
  if (type != 0xFFFFFFFFu && (icon == kIconHand || icon == kIconExclamation)) return {440, 200};
  return {880, 120};
}

std::vector<char> ToneWave(const Tone& tone) {
  constexpr int kRate = 8000;
  const int samples = kRate * tone.lengthMs / 1000;
  const int fade = kRate / 200;  // 5 ms in and out, so that it does not click
  std::vector<char> wave;
  auto u32 = [&wave](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) wave.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&wave](std::uint16_t v) {
    wave.push_back(static_cast<char>(v & 0xFF));
    wave.push_back(static_cast<char>(v >> 8));
  };
  wave.insert(wave.end(), {'R', 'I', 'F', 'F'});
  u32(static_cast<std::uint32_t>(36 + samples));
  wave.insert(wave.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate);  // bytes a second
  u16(1);      // bytes a frame
  u16(8);      // bits a sample
  wave.insert(wave.end(), {'d', 'a', 't', 'a'});
  u32(static_cast<std::uint32_t>(samples));
  for (int i = 0; i < samples; ++i) {
    const double envelope = std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(samples - i) / fade});
    const double value = 128.0 + 64.0 * envelope * std::sin(2.0 * std::numbers::pi * tone.frequencyHz * i / kRate);
    wave.push_back(static_cast<char>(static_cast<std::uint8_t>(std::lround(value))));
  }
  return wave;
}

BOOL Beep(UINT type) {
  const Tone tone = ToneFor(type);
  const std::vector<char> wave = ToneWave(tone);
  std::optional<std::string> player = ChoosePlayer();
  const bool played = player && Channel().Start(*player, Sound{{}, &wave}, false);
  if (!played) Channel().StopCurrent();  // a beep silences the sound before, heard or not
  if (played)
    platform::device::WriteJournal("beep", {JournalField::Hex("type", type), JournalField::Word("result", "played"),
                                            JournalField::Word("player", BaseName(*player))});
  else
    platform::device::WriteJournal("beep", {JournalField::Hex("type", type), JournalField::Word("result", "silent")});
  return TRUE;
}

}  // namespace

BOOL MessageBeep(UINT uType) {
  try {
    return Beep(uType);
  } catch (...) {
    return FALSE;  // out of memory, or no thread for the player's reaper
  }
}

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
