// Claims of a name (instance.h): an exclusive lock on the claim's file.
#include "platform/os/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>

#include "platform/os/named_shared.h"
#include "platform/os/files.h"

namespace platform {
namespace {

// The claim's file, or empty for a name that is not valid or a user without
// a safe folder.
std::string ClaimPath(std::u16string_view name) {
  if (name.empty() || name.size() > static_cast<std::size_t>(MAX_PATH)) return {};
  if (std::find(name.begin(), name.end(), u'\\') != name.end()) return {};
  if (std::find(name.begin(), name.end(), u'\0') != name.end()) return {};
  try {
    return detail::NamedObjectHostName(detail::NamedKind::kClaim, name);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

InstanceClaim::InstanceClaim(std::u16string_view name) {
  const std::string path = ClaimPath(name);
  if (path.empty()) return;
  // A holder removes the file as it lets go. A claimer that opened the file
  // just before that removal locks a file no longer named, and tries again
  // with the file now named; each turn needs a holder to let go in between.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid()) {
      ::close(fd);
      return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // EWOULDBLOCK: held by another.
      ::close(fd);
      return;
    }
    struct stat named {};
    if (::stat(path.c_str(), &named) == 0 && SameFile(opened, named)) {
      try {
        path_ = path;
      } catch (const std::bad_alloc&) {
        ::close(fd);
        return;
      }
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

void InstanceClaim::Release() {
  if (fd_ < 0) return;
  // Removed while still locked, so that a claimer that opens the name after
  // the removal gets a new file, and one that opened it before finds, once it
  // has the lock, that the file is no longer named.
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd_, &opened) == 0 && ::stat(path_.c_str(), &named) == 0 && SameFile(opened, named)) {
    ::unlink(path_.c_str());
  }
  ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
