// make-event-tones: writes the program's notification sounds as short tones,
// one wave file each, into a folder:
//
//   make-event-tones OUTPUT_FOLDER
//
// Every sound of the automatic-event table and the three the program plays
// by name (the busy indicator's, the start-up's and the virtual mode's) is a
// few notes of its own, so that a user tells them apart by ear: a rising
// pair approaching a turn, three quick notes at the turn, an arpeggio on
// arrival, falling notes when something is lost. No recording is needed.
// 22050 Hz, 16-bit mono PCM; each note has 10 ms fades so it does not click.
// Exit status 0 when all were written, 1 otherwise, 64 for bad arguments.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 22050;
constexpr int kGapMs = 60;
constexpr int kFadeMs = 10;
constexpr double kAmplitude = 0.5 * 32767;

struct Tone {
  const char* file;
  int noteMs;
  std::initializer_list<int> notesHz;
};

// Each a different sequence of notes.
const Tone kTones[] = {
    {"Turn_Approaching.wav", 150, {523, 659}},
    {"Turn_Now.wav", 100, {784, 784, 784}},
    {"Arrival_at_Destination.wav", 150, {523, 659, 784, 1047}},
    {"Arrival_at_Virtual_Position.wav", 150, {440, 554, 659}},
    {"Waypoint_Intersection.wav", 150, {988}},
    {"Continue_Straight.wav", 150, {659, 659}},
    {"Veered_Off_Course.wav", 200, {784, 622}},
    {"Wrong_Direction_at_Start.wav", 150, {466, 440, 415}},
    {"Look_Around_Changed_Street.wav", 150, {698, 880}},
    {"Look_Around_Changed_City.wav", 150, {587, 740, 880}},
    {"Look_Around_Changed_State.wav", 150, {392, 523, 659, 784}},
    {"Poor_Signal_or_Lost_Fix.wav", 150, {880, 659, 523}},
    {"Receiver_Disconnected.wav", 200, {330, 262}},
    {"Background_Operation.wav", 100, {1175}},
    {"Operation_in_Progress.wav", 100, {1047, 1175}},
    {"Virtual_Mode.wav", 150, {523, 784, 523}},
};

std::vector<std::int16_t> Render(const Tone& tone) {
  std::vector<std::int16_t> samples;
  const int noteSamples = kRate * tone.noteMs / 1000;
  const int fadeSamples = kRate * kFadeMs / 1000;
  const int gapSamples = kRate * kGapMs / 1000;
  bool first = true;
  for (int hz : tone.notesHz) {
    if (!first) samples.insert(samples.end(), static_cast<std::size_t>(gapSamples), 0);
    first = false;
    for (int i = 0; i < noteSamples; ++i) {
      double envelope = 1.0;
      if (i < fadeSamples) envelope = static_cast<double>(i) / fadeSamples;
      if (noteSamples - 1 - i < fadeSamples) envelope = static_cast<double>(noteSamples - 1 - i) / fadeSamples;
      const double value = kAmplitude * envelope * std::sin(2 * std::numbers::pi * hz * i / kRate);
      samples.push_back(static_cast<std::int16_t>(std::lround(value)));
    }
  }
  return samples;
}

void Put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

std::string Wave(const std::vector<std::int16_t>& samples) {
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out = "RIFF";
  Put32(out, 36 + dataBytes);
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, kRate);
  Put32(out, kRate * 2);
  Put16(out, 2);
  Put16(out, 16);
  out += "data";
  Put32(out, dataBytes);
  for (std::int16_t sample : samples) Put16(out, static_cast<std::uint16_t>(sample));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-event-tones OUTPUT_FOLDER\n");
    return 64;
  }
  const std::filesystem::path folder(argv[1]);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "make-event-tones: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  for (const Tone& tone : kTones) {
    const std::filesystem::path path = folder / tone.file;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << Wave(Render(tone));
    if (!out.flush()) {
      std::fprintf(stderr, "make-event-tones: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
