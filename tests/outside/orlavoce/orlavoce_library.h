// The screen reader's speech library as its user binds it: loaded by path,
// its four exports resolved by name; and readers of what it leaves behind,
// the transcript and the samples file of its test output.
#pragma once

#include <dlfcn.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace orlavoce_test {

struct Library {
  using SpeakFn = int (*)(const char16_t*);
  using StopFn = int (*)();
  using BrailleFn = int (*)(const char16_t*);
  using WaitFn = int (*)();

  void* handle = nullptr;
  SpeakFn ExternalSpeak = nullptr;
  StopFn ExternalStop = nullptr;
  BrailleFn ExternalBrailleOutCurrentControl = nullptr;
  WaitFn WaitForOLVStart = nullptr;

  // Loads the library once per test program (the reader is one per
  // process) and keeps it loaded to the end.
  static const Library& Load(const char* path) {
    static Library library = [path] {
      Library loaded;
      loaded.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
      if (loaded.handle == nullptr) return loaded;
      loaded.ExternalSpeak = reinterpret_cast<SpeakFn>(dlsym(loaded.handle, "ExternalSpeak"));
      loaded.ExternalStop = reinterpret_cast<StopFn>(dlsym(loaded.handle, "ExternalStop"));
      loaded.ExternalBrailleOutCurrentControl =
          reinterpret_cast<BrailleFn>(dlsym(loaded.handle, "ExternalBrailleOutCurrentControl"));
      loaded.WaitForOLVStart = reinterpret_cast<WaitFn>(dlsym(loaded.handle, "WaitForOLVStart"));
      return loaded;
    }();
    return library;
  }

  bool Complete() const {
    return ExternalSpeak != nullptr && ExternalStop != nullptr && ExternalBrailleOutCurrentControl != nullptr &&
           WaitForOLVStart != nullptr;
  }
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TranscriptLine {
  std::uint64_t sequence = 0;
  std::uint32_t ticks = 0;  // GetTickCount() of the reader's process when it wrote the line
  std::string event;
  std::string text;
  bool has_text = false;
};

// Every line of the transcript, "<sequence> <ticks> <event>[ <text>]"; a
// line that does not have that shape (a file written by something else)
// ends the reading with a test failure rather than an exception.
inline std::vector<TranscriptLine> ReadTranscript(const std::string& path) {
  std::vector<TranscriptLine> lines;
  std::string all = ReadFile(path);
  auto number = [](const std::string& word, std::uint64_t max, std::uint64_t& out) {
    if (word.empty() || word.size() > 20 || word.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoull(word);
    return out <= max;
  };
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) break;
    std::string line = all.substr(start, end - start);
    start = end + 1;
    TranscriptLine parsed;
    std::size_t first = line.find(' ');
    std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    std::uint64_t ticks = 0;
    if (second == std::string::npos || !number(line.substr(0, first), UINT64_MAX, parsed.sequence) ||
        !number(line.substr(first + 1, second - first - 1), UINT32_MAX, ticks)) {
      ADD_FAILURE() << path << ": not a transcript line: " << line;
      break;
    }
    parsed.ticks = static_cast<std::uint32_t>(ticks);
    std::size_t third = line.find(' ', second + 1);
    parsed.event = line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    if (third != std::string::npos) {
      parsed.text = line.substr(third + 1);
      parsed.has_text = true;
    }
    lines.push_back(parsed);
  }
  return lines;
}

inline std::uint64_t LastSequence(const std::string& transcript) {
  auto lines = ReadTranscript(transcript);
  return lines.empty() ? 0 : lines.back().sequence;
}

// The sequence of the last line of `event`, 0 when none.
inline std::uint64_t LastSequenceOf(const std::string& transcript, const std::string& event) {
  auto lines = ReadTranscript(transcript);
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (line->event == event) return line->sequence;
  return 0;
}

// What the samples file holds of one utterance.
struct Utterance {
  std::vector<std::int16_t> samples;
  std::int64_t end = 0;  // 0 while it goes on, -1 finished, -2 cut
};

struct Samples {
  std::uint32_t rate = 0;
  std::map<std::uint64_t, Utterance> utterances;
  std::vector<std::uint64_t> order;  // the utterances in the order they began
};

// Reads the header and the whole records; a last record still being written
// is left for the next read.
inline Samples ReadSamples(const std::string& path) {
  Samples result;
  std::string all = ReadFile(path);
  if (all.size() < 16 || all.compare(0, 8, "ORLVSMP1") != 0) return result;
  std::memcpy(&result.rate, all.data() + 8, 4);
  std::size_t at = 16;
  while (at + 16 <= all.size()) {
    std::uint64_t sequence = 0;
    std::int64_t count = 0;
    std::memcpy(&sequence, all.data() + at, 8);
    std::memcpy(&count, all.data() + at + 8, 8);
    std::size_t bytes = count > 0 ? static_cast<std::size_t>(count) * 2 : 0;
    if (at + 16 + bytes > all.size()) break;
    if (result.utterances.count(sequence) == 0) result.order.push_back(sequence);
    Utterance& utterance = result.utterances[sequence];
    if (count < 0) {
      utterance.end = count;
    } else {
      std::size_t old = utterance.samples.size();
      utterance.samples.resize(old + static_cast<std::size_t>(count));
      std::memcpy(utterance.samples.data() + old, all.data() + at + 16, bytes);
    }
    at += 16 + bytes;
  }
  return result;
}

// Polls until `done` holds; the minute's bound is only reached by a hung
// reader.
template <typename Condition>
bool WaitUntil(Condition done) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace orlavoce_test
