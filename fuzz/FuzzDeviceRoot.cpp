// The device root of a fuzz run (see FuzzDeviceRoot.h).
#include "fuzz/FuzzDeviceRoot.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/os/device.h"

namespace fuzzsupport {
namespace {

// Null until the first DeviceRoot call, then the made folder's path for the rest of the process;
// it is not deleted here, so RemoveRoot can still read it at exit.
std::string* g_root = nullptr;

void RemoveRoot() {
  std::error_code ignored;
  // Failures to remove are dropped so that exit carries on.
  std::filesystem::remove_all(*g_root, ignored);
}

}  // namespace

const std::string& DeviceRoot() {
  if (g_root != nullptr) return *g_root;
  std::error_code error;
  // mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the new folder's
  // path.
  std::string pattern = (std::filesystem::temp_directory_path(error) / "tirvane-fuzz-XXXXXX").string();
  // When temp_directory_path fails, mkdtemp is not called, because || stops at the first true
  // operand.
  if (error || ::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a device root from %s\n", pattern.c_str());
    std::abort();
  }
  g_root = new std::string(pattern);
  // Registered only once, since later calls return early.
  std::atexit(&RemoveRoot);
  platform::SetDeviceRoot(*g_root);
  return *g_root;
}

void WriteHostFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the stream, so checking after close also catches a failed flush.
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

}  // namespace fuzzsupport
