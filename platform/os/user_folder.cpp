// The user's runtime folder (user_folder.h).
#include "platform/os/user_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A folder of the user's that no one else may write into. `follow`: the path
// itself may be a link (a home folder often is); the folder it leads to is
// checked.
bool UsersOwnFolder(const std::string& path, bool follow) {
  if (path.empty() || path.front() != '/') return false;
  struct stat st {};
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// The host's name as a file name: letters, digits, "-" and "." kept, the rest
// "_", at most 64 characters.
std::string HostTag() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "host";
  std::string tag;
  for (const char* c = name; *c != '\0' && tag.size() < 64; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                       *c == '-' || (*c == '.' && c != name);
    tag.push_back(plain ? *c : '_');
  }
  return tag;
}

// $HOME, else the user's home in the user database (a service or a cron job
// may run without the variable).
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(static_cast<std::size_t>(size > 0 && size < 65536 ? size : 16384));
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return {};
  return found->pw_dir;
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700;
}

bool MakePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    // The creation mask may have taken bits away.
    if (::chmod(path.c_str(), 0700) != 0) return false;
  } else if (errno != EEXIST) {
    return false;
  }
  return IsPrivateFolder(path);
}

std::string UserRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const std::string folder = WithoutTrailingSlashes(runtime);
    if (UsersOwnFolder(folder, false)) return folder;
  }
  return UserMachineFolder();
}

std::string UserMachineFolder() {
  const std::string session = "/run/user/" + std::to_string(static_cast<unsigned long>(::geteuid()));
  if (UsersOwnFolder(session, false)) return session;
  const std::string home = HomeFolder();
  if (!home.empty()) {
    const std::string base = WithoutTrailingSlashes(home);
    const std::string folder = (base == "/" ? "" : base) + "/.tirvane-" + HostTag();
    if (UsersOwnFolder(base, true) && MakePrivateFolder(folder)) return folder;
  }
  return {};
}

}  // namespace platform
