// The transcript: every event of the speech library, one line each, so that
// what the reader said (and stopped, and showed in Braille) can be read back
// whatever output it spoke through.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace orlavoce {

class Transcript {
 public:
  // Opens (or makes) the file for appending, readable and writable by the
  // user only. The path is ORLAVOCE_TRANSCRIPT when set, otherwise
  // "orlavoce-transcript.txt" in the user's runtime folder
  // (XDG_RUNTIME_DIR), else in the temporary folder under a name that holds
  // the user id. A file that cannot be opened leaves the transcript silent;
  // the speech goes on.
  Transcript();
  ~Transcript();
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;

  // Writes "<sequence> <ticks> <event>" or "<sequence> <ticks> <event>
  // <text>" as one line with one write; the text is escaped to stay on its
  // line. The ticks are GetTickCount() of the process the reader runs in, so
  // a program on a virtual clock shows its own time, as the device journal
  // does. Gives the sequence number, counted from 1 for the life of the
  // library.
  std::uint64_t Write(const char* event, const std::string* utf8_text);

 private:
  std::mutex mutex_;
  int fd_ = -1;
  std::uint64_t next_sequence_ = 1;
};

}  // namespace orlavoce
