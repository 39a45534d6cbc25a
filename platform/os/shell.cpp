// Special folders and shortcut files of the phone's shell, over phone paths
// below the device root.
#include "platform/os/shell.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/os/device.h"
#include "platform/os/files.h"
#include "platform/os/named.h"
#include "platform/os/text.h"

namespace {

// Maps the two supported folder ids to their phone paths; any other id gives null, which
// SHGetSpecialFolderPath turns into ERROR_INVALID_PARAMETER.
const char16_t* SpecialFolder(int folder) {
  switch (folder) {
    case CSIDL_PROGRAMS:
      return u"\\Windows\\Start Menu\\Programs";
    case CSIDL_STARTMENU:
      return u"\\Windows\\Start Menu";
    default:
      return nullptr;
  }
}

// Records the error for GetLastError and returns FALSE, so that each failure path is a single
// return; where a bool is expected, FALSE converts to false.
BOOL Fail(LONG error) {
  SetLastError(static_cast<DWORD>(error));
  return FALSE;
}

// Writes all of `bytes` to a file made exclusively (an existing file or a
// link at the name is never written through).
bool WriteNewFile(const std::string& host, const std::string& bytes) {
  // With O_CREAT | O_EXCL the open fails with EEXIST whenever anything already sits at the name,
  // so an existing shortcut is never overwritten.
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  // Any other open failure, such as a missing folder, is reported as ERROR_PATH_NOT_FOUND.
  if (fd < 0) return Fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write or any error other than EINTR stops the loop, which leaves `done` short of
    // the size.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // A failed close also counts as a failed write, because buffered data may not have reached the
  // file.
  const bool closed = ::close(fd) == 0;
  if (done == bytes.size() && closed) return true;
  ::unlink(host.c_str());
  return Fail(ERROR_CANTWRITE);
}

}  // namespace

BOOL SHGetSpecialFolderPath(HWND /*hwndOwner*/, LPWSTR lpszPath, int nFolder, BOOL fCreate) {
  const char16_t* folder = SpecialFolder(nFolder);
  if (lpszPath == nullptr || folder == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  try {
    if (fCreate) {
      const std::string host = platform::HostPath(folder);
      // The host path is checked against the device root before any directory is created.
      if (!platform::IsBelowDeviceRoot(host)) return Fail(ERROR_ACCESS_DENIED);
      std::error_code error;
      std::filesystem::create_directories(host, error);
      // A name that exists but is not a directory counts as a failure too.
      if (error || !std::filesystem::is_directory(host, error)) return Fail(ERROR_PATH_NOT_FOUND);
    }
    const std::u16string_view path(folder);
    // The longer folder path, "\Windows\Start Menu\Programs", is 28 characters, so it and its NUL
    // fit in the MAX_PATH buffer.
    path.copy(lpszPath, path.size());
    lpszPath[path.size()] = u'\0';
    return TRUE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}

BOOL SHCreateShortcut(LPCWSTR pszShortcut, LPCWSTR pszTarget) {
  if (pszShortcut == nullptr || pszTarget == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  try {
    // At most MAX_PATH + 1 characters are read, so an overlong target shows up as that length and
    // is rejected without scanning the rest of it.
    const std::size_t length = platform::BoundedLength(pszTarget, std::size_t{MAX_PATH} + 1);
    const std::u16string_view target(pszTarget, length);
    // A line break would split the file's single line of text.
    if (length == 0 || length > std::size_t{MAX_PATH} || target.find_first_of(u"\r\n") != std::u16string_view::npos)
      return Fail(ERROR_INVALID_PARAMETER);
    const std::size_t nameLength = platform::BoundedLength(pszShortcut, std::size_t{MAX_PATH});
    // The name needs room for its NUL within MAX_PATH; a length of MAX_PATH means no NUL was
    // found.
    if (nameLength == 0 || nameLength >= std::size_t{MAX_PATH}) return Fail(ERROR_INVALID_NAME);
    const std::string host = platform::HostPath(std::u16string_view(pszShortcut, nameLength));
    const std::filesystem::path file(host);
    if (!platform::IsBelowDeviceRoot(file.parent_path().string()) || !platform::IsBelowDeviceRoot(host))
      return Fail(ERROR_ACCESS_DENIED);
    // The count is the target's UTF-16 length, with no line ending after the text: "Brisolet.exe
    // 1" (14 units) is written as "14#Brisolet.exe 1".
    return WriteNewFile(host, std::to_string(length) + "#" + platform::Utf16ToCp1252(target)) ? TRUE : FALSE;
  } catch (...) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
}
