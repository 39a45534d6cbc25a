// Opening a target with the desktop's opener.
#include "platform/os/open_target.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "platform/os/text.h"

// Passed to posix_spawnp so the opener inherits this process's environment, PATH included.
extern char** environ;

namespace platform {

namespace {

// Matches C0 controls, DEL, C1 controls, and the line and paragraph separators. For example, a
// '\n' (0x0A) in a target is refused.
bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

// Closes the file actions however the spawn ends.
class FileActions {
 public:
  // m_ok is true only when init succeeded, and the destructor destroys only in that case.
  FileActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
  ~FileActions() {
    if (m_ok) posix_spawn_file_actions_destroy(&m_actions);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool Ok() const { return m_ok; }
  posix_spawn_file_actions_t* Get() { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions{};
  bool m_ok = false;
};

}  // namespace

bool IsOpenableTarget(std::u16string_view target) {
  if (target.empty() || target.size() > kMaxOpenTargetChars || target.front() == u'-') return false;
  for (std::size_t i = 0; i < target.size(); ++i) {
    const char16_t c = target[i];
    if (IsControl(c)) return false;
    if (IsHighSurrogate(c)) {
      // A high surrogate must be followed by a low one. The `++i` then steps over that low half,
      // so reaching a low surrogate on its own means it was unpaired.
      if (i + 1 >= target.size() || !IsLowSurrogate(target[i + 1])) return false;
      ++i;
    } else if (IsLowSurrogate(c)) {
      return false;
    }
  }
  return true;
}

OpenTargetResult OpenWithDesktopOpener(std::u16string_view target) {
  if (!IsOpenableTarget(target)) return OpenTargetResult::kRefused;
  // Copied into strings because argv needs writable char pointers.
  std::string program = kDesktopOpener;
  std::string argument = Utf16ToUtf8(target);
  char* argv[] = {program.data(), argument.data(), nullptr};

  FileActions actions;
  // Standard input becomes /dev/null by opening it onto descriptor 0 in the child.
  if (!actions.Ok() || posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0) != 0) {
    return OpenTargetResult::kOpenerFailed;
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), actions.Get(), nullptr, argv, environ);
  // These errors mean the opener was not found or could not be executed, which is kNoOpener rather
  // than a failure of the opener itself.
  if (spawned == ENOENT || spawned == EACCES || spawned == ENOEXEC) return OpenTargetResult::kNoOpener;
  if (spawned != 0) return OpenTargetResult::kOpenerFailed;

  int status = 0;
  pid_t waited = 0;
  // Waiting is retried when a signal interrupts it, so the opener's exit is not lost.
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // An opener killed by a signal did not exit, so it counts as failed.
  if (waited != pid || !WIFEXITED(status)) return OpenTargetResult::kOpenerFailed;
  // A C library that reports a failed exec only through the child's exit
  // uses 127, as the shell does for a command it cannot find.
  if (WEXITSTATUS(status) == 127) return OpenTargetResult::kNoOpener;
  return WEXITSTATUS(status) == 0 ? OpenTargetResult::kOpened : OpenTargetResult::kOpenerFailed;
}

}  // namespace platform
