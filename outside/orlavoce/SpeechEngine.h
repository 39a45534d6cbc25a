// The reader's voice: a queue of texts spoken one after another on a thread
// of its own, so that the caller never waits for audio, through one of three
// outputs chosen when the engine starts:
//   - speech-dispatcher, when the user's session runs it (the connection
//     succeeds; it is never spawned from here), with the voice and rate the
//     user configured there;
//   - espeak-ng played on the speakers, otherwise;
//   - espeak-ng synthesized into a samples file, when ORLAVOCE_OUTPUT is
//     "samples:<file>" (for tests: what would have been heard, counted),
//     taken at the pace a sound card would play them.
// ORLAVOCE_OUTPUT may also name "espeak" or "speech-dispatcher" to force one.
#pragma once

#include <libspeechd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "outside/orlavoce/Voice.h"

namespace orlavoce {

// The samples file: a header of 16 bytes ("ORLVSMP1", the sample rate and
// the channel count, both u32 little-endian), then records of a u64
// sequence number (the transcript's, of the utterance) and an i64 count,
// followed by that many 16-bit samples; a count of kUtteranceFinished or
// kUtteranceCut ends the utterance and has no samples.
inline constexpr char kSamplesMagic[8] = {'O', 'R', 'L', 'V', 'S', 'M', 'P', '1'};
inline constexpr std::int64_t kUtteranceFinished = -1;
inline constexpr std::int64_t kUtteranceCut = -2;

class SpeechEngine {
 public:
  // `note` is told, once, what the user should know of the outputs (that
  // there is no audio device); it is called on the speech thread.
  explicit SpeechEngine(std::function<void(const std::string&)> note = nullptr);
  ~SpeechEngine();
  SpeechEngine(const SpeechEngine&) = delete;
  SpeechEngine& operator=(const SpeechEngine&) = delete;

  // Queues a text behind those not yet spoken. When kMaxQueued texts wait
  // already, the oldest waiting one is dropped: a reader says what is new.
  // An important text goes before the others waiting, and cuts what is
  // being said unless that is important too.
  void Speak(std::string utf8, std::uint64_t sequence, const Voice& voice = Voice());

  // Cuts the utterance being spoken and empties the queue. When it returns,
  // no further sound of anything spoken before it is produced.
  void Stop();

  static constexpr std::size_t kMaxQueued = 64;

  // Called by espeak-ng on the speech thread with each block of samples of
  // the samples output; gives 1 to end the synthesis.
  int OnSamples(const short* samples, int count);

 private:
  enum class Output { kSpeechDispatcher, kEspeakPlayback, kSamples };
  struct Item {
    std::string text;
    std::uint64_t sequence = 0;
    Voice voice;
  };

  void Run();
  void OpenOutput();
  int StartEspeak(bool to_samples);  // the sample rate, 0 when espeak-ng failed
  int StartPlayback();               // espeak-ng on the speakers, when there are any
  void SpeakOne(std::unique_lock<std::mutex>& lock, const Item& item);
  void CancelLocked();
  void ApplyEspeakVoiceLocked(const Voice& voice);
  void ApplySpeechdVoiceLocked(const Voice& voice);
  void CloseOutput();
  void WriteRecordLocked(std::uint64_t sequence, std::int64_t count, const short* samples);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Item> queue_;
  std::uint64_t generation_ = 0;  // moved on by every stop
  bool speaking_important_ = false;  // the utterance being said is important
  bool quit_ = false;
  Output output_ = Output::kEspeakPlayback;
  bool espeak_ready_ = false;
  SPDConnection* speechd_ = nullptr;
  std::string samples_path_;
  int samples_fd_ = -1;
  // The utterance the samples output is synthesizing.
  std::uint64_t current_sequence_ = 0;
  std::uint64_t current_generation_ = 0;
  // The samples output plays in real time, or ORLAVOCE_SAMPLES_SPEED times
  // faster (1 to 1000).
  int sample_rate_ = 1;
  double samples_speed_ = 1;
  std::chrono::steady_clock::time_point played_until_;
  std::function<void(const std::string&)> note_;
  bool told_no_device_ = false;  // these two on the speech thread only
  bool alsa_quieted_ = false;
  std::thread thread_;
};

}  // namespace orlavoce
