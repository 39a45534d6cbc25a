// Owner of one POSIX file descriptor for the platform's sources: closed when
// the owner goes or is given another, so that an early return or a throw
// never leaves a socket, event counter or file open.
#pragma once

#include <unistd.h>

#include <utility>

namespace platform {

// Holds a descriptor, or none (-1). Move-only: a descriptor has one owner.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes `fd` (a negative value: none, as a failed open or socket returns).
  explicit UniqueFd(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  // The descriptor, still owned; -1 when none.
  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up without closing it; the caller closes it.
  [[nodiscard]] int Release() noexcept { return std::exchange(fd_, -1); }

  // Closes the descriptor held, if any, and takes `fd` in its place.
  void Reset(int fd = -1) noexcept {
    const int old = std::exchange(fd_, fd < 0 ? -1 : fd);
    if (old >= 0) ::close(old);
  }

  // Closes now; false when close reports an error, which for a file written
  // to can be the first word of a write that failed late. Holds none after,
  // whatever the answer (the descriptor is gone either way on Linux).
  [[nodiscard]] bool Close() noexcept {
    const int old = std::exchange(fd_, -1);
    return old < 0 || ::close(old) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace platform
