// The files of the database server's objects: how a caller's path (a phone
// path or a host path) becomes the host file it names, whether it lies below
// the device root, and the debug log a debug folder turns on.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/com/oleauto.h"

namespace dorvanta {

// The host file a caller's path names, spelt one way for every spelling of
// it. False for an empty path and for one holding a NUL, which no file's
// name holds and which the host's calls would cut the path at.
bool HostFileOf(BSTR path, std::string& out);

// True when the file's extension is `extension` (".pdb"), in any case.
bool HasExtension(const std::filesystem::path& file, std::string_view extension);

// The debug folder of a server object. While it is set to a folder that
// exists, lines go to "gpsDebug.txt" there, as the other modules' do.
class DebugLog {
 public:
  // A null or empty folder turns the log off. A folder outside the device
  // root or longer than a phone path (MAX_PATH) is refused with E_INVALIDARG
  // and the folder stays as it was.
  HRESULT SetFolder(BSTR folder);
  // Appends a line, time-stamped; nothing when the log is off or the folder
  // does not exist (any more). A line that cannot be written is lost.
  void Write(std::string_view text);

 private:
  std::mutex lock_;
  std::string hostFolder_;
};

}  // namespace dorvanta
