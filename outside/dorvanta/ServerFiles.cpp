// Paths of the database server's objects and their debug log.
#include "outside/dorvanta/ServerFiles.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/os/clock.h"
#include "platform/os/device.h"
#include "platform/os/files.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

namespace dorvanta {
namespace {

namespace fs = std::filesystem;

}  // namespace

bool HostFileOf(BSTR path, std::string& out) {
  const std::u16string_view view = com::BstrView(path);
  // An empty path, or one with a NUL anywhere, is refused before it is converted.
  if (view.empty() || view.find(u'\0') != std::u16string_view::npos) return false;
  // lexically_normal folds spellings without touching the disk: "a/./b/../c" becomes "a/c".
  out = fs::path(platform::HostPath(view)).lexically_normal().string();
  return true;
}


bool HasExtension(const fs::path& file, std::string_view extension) {
  // The extension includes its dot. Only ASCII A–Z is lowered, so ".PDB" matches ".pdb" and other
  // bytes compare as they are.
  std::string found = file.extension().string();
  std::transform(found.begin(), found.end(), found.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return found == extension;
}

HRESULT DebugLog::SetFolder(BSTR folder) {
  return com::Guarded([&] {
    std::string host;
    // SysStringLen gives 0 for a null BSTR, so null and empty both turn the log off.
    if (SysStringLen(folder) == 0) {
      std::lock_guard<std::mutex> hold(lock_);
      hostFolder_.clear();
      return S_OK;
    }
    // Every check runs before the lock is taken, so a refused folder leaves hostFolder_ as it was.
    if (SysStringLen(folder) > MAX_PATH || !HostFileOf(folder, host) || !platform::IsBelowDeviceRoot(host)) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    hostFolder_ = std::move(host);
    return S_OK;
  });
}

void DebugLog::Write(std::string_view text) {
  try {
    std::string folder;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The folder is copied under the lock, so the file work below runs without holding it.
      folder = hostFolder_;
    }
    std::error_code error;
    // The error_code overload does not throw: a folder that is missing or unreadable just skips
    // the line.
    if (folder.empty() || !fs::is_directory(folder, error)) return;
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // The stamp is month, day, year, then hour:minute:second, with two-digit fields zero-padded
    // and a space after the closing bracket.
    std::string line = platform::Utf16ToUtf8(platform::FormatW(
        u"<%02u %02u %4u %02u:%02u:%02u> ", {now.wMonth, now.wDay, now.wYear, now.wHour, now.wMinute, now.wSecond}));
    line.append(text);
    line.push_back('\n');
    // Never through a link, so no line lands outside the device root.
    static_cast<void>(platform::AppendToHostFile((fs::path(folder) / "gpsDebug.txt").string(), line));
  } catch (...) {
    // A log line is never worth more than the caller's work.
  }
}

}  // namespace dorvanta
