// The speech thread and its outputs.
#include "outside/orlavoce/SpeechEngine.h"

#include <dlfcn.h>
#include <espeak-ng/speak_lib.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <libspeechd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace orlavoce {

namespace {

// espeak-ng is one synthesizer per process and calls back without a context
// of ours, so its callback finds the engine here. Set and read on the speech
// thread only.
SpeechEngine* g_espeak_owner = nullptr;

// Blocks of 50 ms: a stop cuts the synthesis at the next block, and the
// samples of the block being made when it came are dropped.
constexpr int kEspeakBufferMs = 50;

int SamplesCallback(short* samples, int count, espeak_EVENT*) {
  if (g_espeak_owner == nullptr) return 1;
  return g_espeak_owner->OnSamples(samples, count);
}

int PlaybackCallback(short*, int, espeak_EVENT*) { return 0; }

bool WriteAll(int fd, const void* data, std::size_t size) {
  auto bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Whether a speech-dispatcher answers on a local socket; a server on the
// network is left for libspeechd to try.
bool ServerListens(const SPDConnectionAddress& address) {
  if (address.method != SPD_METHOD_UNIX_SOCKET) return true;
  if (address.unix_socket_name == nullptr) return false;
  sockaddr_un target{};
  target.sun_family = AF_UNIX;
  if (std::strlen(address.unix_socket_name) >= sizeof target.sun_path) return false;
  std::strcpy(target.sun_path, address.unix_socket_name);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool listens = connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
  close(fd);
  return listens;
}

// libspeechd writes to its socket with write(): a server that went away
// would end the reader's host with SIGPIPE. Around each call the signal is
// held back on the calling thread, and one it raised is taken off again, so
// the call sees EPIPE instead.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeHeld() {
    if (!already_pending_) {
      timespec none{};
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool already_pending_ = false;
};

int Clamp20(int value) { return value < 0 ? 0 : value > 20 ? 20 : value; }

// The control panel's 0..20 (10 the voice's own) on espeak-ng's scales.
int EspeakRate(int speed) {
  speed = Clamp20(speed);
  if (speed <= 10) return espeakRATE_MINIMUM + (espeakRATE_NORMAL - espeakRATE_MINIMUM) * speed / 10;
  return espeakRATE_NORMAL + (espeakRATE_MAXIMUM - espeakRATE_NORMAL) * (speed - 10) / 10;
}

SPDPriority SpeechdPriority(Priority priority) {
  switch (priority) {
    case Priority::kText:
      return SPD_TEXT;
    case Priority::kImportant:
      return SPD_IMPORTANT;
    case Priority::kMessage:
      break;
  }
  return SPD_MESSAGE;
}

SPDPunctuation SpeechdPunctuation(int level) {
  switch (level) {
    case 0:
      return SPD_PUNCT_NONE;
    case 1:
      return SPD_PUNCT_SOME;
    case 2:
      return SPD_PUNCT_MOST;
    default:
      return SPD_PUNCT_ALL;
  }
}

// Whether something answers on the local socket `path`.
bool SocketAnswers(const char* path) {
  sockaddr_un target{};
  target.sun_family = AF_UNIX;
  if (path == nullptr || std::strlen(path) >= sizeof target.sun_path) return false;
  std::strcpy(target.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
  close(fd);
  return answers;
}

// The sound library espeak-ng plays through (ALSA), reached by name: its
// messages go to the standard error, which is the terminal the user reads,
// so the reader hands it a handler that drops them while espeak-ng plays,
// and asks it whether there is a device to play on at all.
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

struct Alsa {
  Alsa() : library(dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
    if (library == nullptr) return;
    set_handler = reinterpret_cast<int (*)(AlsaErrorHandler)>(dlsym(library, "snd_lib_error_set_handler"));
    open = reinterpret_cast<int (*)(void**, const char*, int, int)>(dlsym(library, "snd_pcm_open"));
    close = reinterpret_cast<int (*)(void*)>(dlsym(library, "snd_pcm_close"));
  }
  void* library = nullptr;  // kept to the process's end, as espeak-ng's own link to it
  int (*set_handler)(AlsaErrorHandler) = nullptr;
  int (*open)(void**, const char*, int, int) = nullptr;
  int (*close)(void*) = nullptr;
};

Alsa& TheAlsa() {
  static Alsa alsa;
  return alsa;
}

void QuietAlsa(bool quiet) {
  Alsa& alsa = TheAlsa();
  if (alsa.set_handler != nullptr) alsa.set_handler(quiet ? DropAlsaMessage : nullptr);
}

// Whether espeak-ng has somewhere to play: a PulseAudio (or PipeWire) server
// of the user's that answers, else ALSA's default device. A device another
// program holds counts as there.
bool AudioDeviceAvailable() {
  if (const char* server = std::getenv("PULSE_SERVER"); server != nullptr && *server != 0) {
    const std::string_view named(server);
    if (!named.starts_with("unix:")) return true;  // a server elsewhere: left for the sound library to try
    if (SocketAnswers(server + 5)) return true;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0) {
    if (SocketAnswers((std::string(runtime) + "/pulse/native").c_str())) return true;
  }
  Alsa& alsa = TheAlsa();
  if (alsa.open == nullptr || alsa.close == nullptr) return true;  // espeak-ng finds out for itself
  constexpr int kPlayback = 0;
  constexpr int kNonBlocking = 1;
  void* pcm = nullptr;
  const int opened = alsa.open(&pcm, "default", kPlayback, kNonBlocking);
  if (opened == 0) alsa.close(pcm);
  return opened == 0 || opened == -EBUSY;
}

std::string OutputChoice() {
  const char* choice = std::getenv("ORLAVOCE_OUTPUT");
  return choice == nullptr ? std::string() : std::string(choice);
}

}  // namespace

SpeechEngine::SpeechEngine(std::function<void(const std::string&)> note) : note_(std::move(note)) {
  std::string choice = OutputChoice();
  constexpr std::string_view kSamplesPrefix = "samples:";
  if (choice.starts_with(kSamplesPrefix) && choice.size() > kSamplesPrefix.size()) {
    output_ = Output::kSamples;
    samples_path_ = choice.substr(kSamplesPrefix.size());
    if (const char* speed = std::getenv("ORLAVOCE_SAMPLES_SPEED"); speed != nullptr) {
      double value = std::strtod(speed, nullptr);
      if (value >= 1 && value <= 1000) samples_speed_ = value;
    }
  }
  // The sound library is looked up here, on the thread that starts the
  // reader, never on the speech thread, which may still be starting when
  // the library is unloaded under the loader's lock.
  if (output_ != Output::kSamples) TheAlsa();
  thread_ = std::thread([this] { Run(); });
}

SpeechEngine::~SpeechEngine() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    queue_.clear();
    ++generation_;
    CancelLocked();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SpeechEngine::Speak(std::string utf8, std::uint64_t sequence, const Voice& voice) {
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    if (queue_.size() >= kMaxQueued) queue_.pop_front();
    if (voice.priority != Priority::kImportant) {
      queue_.push_back(Item{std::move(utf8), sequence, voice});
    } else {
      // Behind the important ones already waiting, before all others.
      auto at = queue_.begin();
      while (at != queue_.end() && at->voice.priority == Priority::kImportant) ++at;
      queue_.insert(at, Item{std::move(utf8), sequence, voice});
      // speech-dispatcher ranks its messages itself; the reader's own
      // outputs cut what is being said for it.
      if (output_ != Output::kSpeechDispatcher && !speaking_important_) {
        ++generation_;
        CancelLocked();
      }
    }
  }
  wake_.notify_all();
}

void SpeechEngine::Stop() {
  {
    std::lock_guard lock(mutex_);
    queue_.clear();
    ++generation_;
    CancelLocked();
  }
  wake_.notify_all();
}

// Under mutex_. The samples output needs no call: its callback sees the new
// generation under the same lock and ends the synthesis.
void SpeechEngine::CancelLocked() {
  if (output_ == Output::kSpeechDispatcher && speechd_ != nullptr) {
    SigpipeHeld held;
    spd_cancel(speechd_);
  }
  if (output_ == Output::kEspeakPlayback && espeak_ready_) espeak_Cancel();
}

// Under mutex_, on the speech thread.
void SpeechEngine::ApplyEspeakVoiceLocked(const Voice& voice) {
  espeak_SetParameter(espeakRATE, EspeakRate(voice.speed), 0);
  espeak_SetParameter(espeakPITCH, Clamp20(voice.pitch) * 5, 0);
  espeak_SetParameter(espeakVOLUME, Clamp20(voice.volume) * 10, 0);
  // espeak-ng says all marks or none (its "some" needs a list of its own).
  espeak_SetParameter(espeakPUNCTUATION, voice.punctuation <= 0 ? espeakPUNCT_NONE : espeakPUNCT_ALL, 0);
}

// Under mutex_, with SIGPIPE held. speech-dispatcher's own scales run from
// -100 to 100 with 0 the voice's own.
void SpeechEngine::ApplySpeechdVoiceLocked(const Voice& voice) {
  spd_set_voice_rate(speechd_, (Clamp20(voice.speed) - 10) * 10);
  spd_set_voice_pitch(speechd_, (Clamp20(voice.pitch) - 10) * 10);
  spd_set_volume(speechd_, (Clamp20(voice.volume) - 10) * 10);
  spd_set_punctuation(speechd_, SpeechdPunctuation(voice.punctuation));
}

void SpeechEngine::Run() {
  try {
    OpenOutput();
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      if (quit_) break;
      Item item = std::move(queue_.front());
      queue_.pop_front();
      SpeakOne(lock, item);
    }
  } catch (...) {
    // The reader goes silent rather than take its host down; the
    // transcript still records every event.
  }
  CloseOutput();
}

void SpeechEngine::OpenOutput() {
  if (output_ == Output::kSamples) {
    int fd = open(samples_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    int rate = StartEspeak(true);
    std::lock_guard lock(mutex_);
    samples_fd_ = fd;
    espeak_ready_ = rate > 0;
    sample_rate_ = rate > 0 ? rate : 1;
    if (fd >= 0 && rate > 0) {
      unsigned char header[16] = {};
      std::memcpy(header, kSamplesMagic, sizeof kSamplesMagic);
      std::uint32_t fields[2] = {static_cast<std::uint32_t>(rate), 1};
      std::memcpy(header + 8, fields, sizeof fields);
      WriteAll(fd, header, sizeof header);
    }
    return;
  }
  std::string choice = OutputChoice();
  if (choice != "espeak") {
    // Never spawned: speech-dispatcher speaks for the reader only when the
    // user's session runs it. The connection has no thread of its own (the
    // reader wants no events back); every call on it is made under mutex_.
    // The address is resolved here and freed here, and a local server is
    // knocked at before libspeechd is asked: a failed spd_open2 loses memory.
    char* error = nullptr;
    SPDConnectionAddress* address = spd_get_default_address(&error);
    std::free(error);
    error = nullptr;
    SPDConnection* connection = nullptr;
    if (address != nullptr && ServerListens(*address)) {
      connection = spd_open2("orlavoce", "main", nullptr, SPD_MODE_SINGLE, address, 0, &error);
      std::free(error);
    }
    if (address != nullptr) SPDConnectionAddress__free(address);
    if (connection != nullptr) {
      std::lock_guard lock(mutex_);
      speechd_ = connection;
      output_ = Output::kSpeechDispatcher;
      return;
    }
  }
  int rate = StartPlayback();
  std::lock_guard lock(mutex_);
  output_ = Output::kEspeakPlayback;
  espeak_ready_ = rate > 0;
}

// Not under mutex_. Without a device the reader stays silent (its transcript
// and Braille go on) and says so once, rather than have the sound library
// fail on every text.
int SpeechEngine::StartPlayback() {
  QuietAlsa(true);
  alsa_quieted_ = true;
  if (AudioDeviceAvailable()) return StartEspeak(false);
  if (!told_no_device_) {
    told_no_device_ = true;
    if (note_) note_("no audio device: nothing is heard; the transcript and Braille go on");
  }
  return 0;
}

int SpeechEngine::StartEspeak(bool to_samples) {
  espeak_AUDIO_OUTPUT mode = to_samples ? AUDIO_OUTPUT_SYNCHRONOUS : AUDIO_OUTPUT_PLAYBACK;
  int rate = espeak_Initialize(mode, kEspeakBufferMs, nullptr, espeakINITIALIZE_DONT_EXIT);
  if (rate <= 0) return 0;
  g_espeak_owner = this;
  espeak_SetSynthCallback(to_samples ? SamplesCallback : PlaybackCallback);
  const char* voice = std::getenv("ORLAVOCE_VOICE");
  if (voice == nullptr || *voice == 0 || espeak_SetVoiceByName(voice) != EE_OK) espeak_SetVoiceByName("en");
  return rate;
}

// Entered and left with `lock` held; the samples output lets go of it while
// espeak-ng synthesizes, so that a stop can come in between two blocks.
void SpeechEngine::SpeakOne(std::unique_lock<std::mutex>& lock, const Item& item) {
  if (output_ == Output::kSpeechDispatcher && speechd_ != nullptr) {
    int said = 0;
    {
      SigpipeHeld held;
      ApplySpeechdVoiceLocked(item.voice);
      said = spd_say(speechd_, SpeechdPriority(item.voice.priority), item.text.c_str());
    }
    if (said >= 0) return;
    // The user's speech-dispatcher went away: the reader goes on with
    // espeak-ng on the speakers.
    SPDConnection* gone = speechd_;
    speechd_ = nullptr;
    lock.unlock();
    {
      SigpipeHeld held;
      spd_close(gone);
    }
    int rate = StartPlayback();
    lock.lock();
    output_ = Output::kEspeakPlayback;
    espeak_ready_ = rate > 0;
  }
  if (!espeak_ready_) return;
  ApplyEspeakVoiceLocked(item.voice);
  std::size_t size = item.text.size() + 1;
  if (output_ == Output::kEspeakPlayback) {
    // Queued inside espeak-ng, which plays it on a thread of its own; a
    // stop reaches it through espeak_Cancel under the same lock, so a text
    // taken from the queue before a stop is never handed over after it.
    espeak_Synth(item.text.c_str(), size, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    return;
  }
  current_sequence_ = item.sequence;
  current_generation_ = generation_;
  played_until_ = std::chrono::steady_clock::now();
  std::uint64_t generation = generation_;
  speaking_important_ = item.voice.priority == Priority::kImportant;
  lock.unlock();
  espeak_Synth(item.text.c_str(), size, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
  lock.lock();
  speaking_important_ = false;
  bool cut = generation_ != generation || quit_;
  WriteRecordLocked(item.sequence, cut ? kUtteranceCut : kUtteranceFinished, nullptr);
}

int SpeechEngine::OnSamples(const short* samples, int count) {
  std::unique_lock lock(mutex_);
  if (quit_ || generation_ != current_generation_) return 1;
  if (samples == nullptr || count <= 0) return 0;
  WriteRecordLocked(current_sequence_, count, samples);
  // A sound card takes the samples no faster than it plays them: the block
  // is "played" before the next is made, and a stop meanwhile ends it at
  // once.
  played_until_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(count / (sample_rate_ * samples_speed_)));
  wake_.wait_until(lock, played_until_, [this] { return quit_ || generation_ != current_generation_; });
  return 0;
}

void SpeechEngine::WriteRecordLocked(std::uint64_t sequence, std::int64_t count, const short* samples) {
  if (samples_fd_ < 0) return;
  std::size_t sample_bytes = count > 0 ? static_cast<std::size_t>(count) * sizeof(short) : 0;
  std::vector<unsigned char> record(16 + sample_bytes);
  std::memcpy(record.data(), &sequence, 8);
  std::memcpy(record.data() + 8, &count, 8);
  if (sample_bytes > 0) std::memcpy(record.data() + 16, samples, sample_bytes);
  // One write per record, so that a reader of the file sees whole records
  // or a last one still coming.
  WriteAll(samples_fd_, record.data(), record.size());
}

void SpeechEngine::CloseOutput() {
  SPDConnection* connection = nullptr;
  bool espeak = false;
  int fd = -1;
  {
    std::lock_guard lock(mutex_);
    connection = speechd_;
    speechd_ = nullptr;
    espeak = espeak_ready_;
    espeak_ready_ = false;
    fd = samples_fd_;
    samples_fd_ = -1;
  }
  if (connection != nullptr) {
    SigpipeHeld held;
    spd_close(connection);
  }
  if (espeak) espeak_Terminate();
  // The handler is this library's: ALSA must not call it once it is
  // unloaded. Only when it was handed over: the library is not looked up
  // now, as the reader may be stopping under the loader's lock.
  if (alsa_quieted_) QuietAlsa(false);
  g_espeak_owner = nullptr;
  if (fd >= 0) close(fd);
}

}  // namespace orlavoce
