// The transcript file: appended line by line, private to the user.
#include "outside/orlavoce/Transcript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "outside/orlavoce/Text.h"
#include "platform/os/clock.h"

namespace orlavoce {

namespace {

// Picks the path in order: ORLAVOCE_TRANSCRIPT when non-empty, the runtime folder when
// XDG_RUNTIME_DIR is absolute, else TMPDIR when absolute, or /tmp.
std::string TranscriptPath() {
  if (const char* path = std::getenv("ORLAVOCE_TRANSCRIPT"); path != nullptr && *path != 0) return path;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/')
    return std::string(runtime) + "/orlavoce-transcript.txt";
  const char* temp = std::getenv("TMPDIR");
  std::string folder = (temp != nullptr && *temp == '/') ? temp : "/tmp";
  // With user id 1000 the name is "orlavoce-transcript-1000.txt", so users sharing one temporary
  // folder keep separate files.
  return folder + "/orlavoce-transcript-" + std::to_string(getuid()) + ".txt";
}

}  // namespace

Transcript::Transcript() {
  // No link is followed (a shared temporary folder is no place to trust
  // one), and a file of another user is not written into.
  int fd = open(TranscriptPath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  struct stat info {};
  // A non-regular file, or one owned by another effective user, is closed and fd_ stays -1.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return;
  }
  // An existing file with group or other bits set is narrowed back to 0600.
  if ((info.st_mode & 077) != 0) fchmod(fd, 0600);
  fd_ = fd;
}

Transcript::~Transcript() {
  if (fd_ >= 0) close(fd_);
}

std::uint64_t Transcript::Write(const char* event, const std::string* utf8_text) {
  // The lock keeps sequence numbers and line writes in the same order across threads.
  std::lock_guard lock(mutex_);
  std::uint64_t sequence = next_sequence_++;
  // The number is still taken without a file, so the numbers keep counting.
  if (fd_ < 0) return sequence;
  std::string line = std::to_string(sequence);
  line.append(1, ' ').append(std::to_string(GetTickCount()));
  line.append(1, ' ').append(event);
  if (utf8_text != nullptr) line.append(1, ' ').append(EscapeForLine(*utf8_text));
  line.append(1, '\n');
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = write(fd_, data, left);
    // EINTR retries; another error or a zero-byte write drops the rest of the line.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return sequence;
}

}  // namespace orlavoce
