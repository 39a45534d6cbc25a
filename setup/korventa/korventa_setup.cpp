// korventa-setup: installs the product on a device root, or removes it, as
// the phone's setup engine does with the product's cabinet (SetupRunner.h).
//
//   korventa-setup install|remove [--root DEVICE_ROOT]
//
// The product's files and the setup library (Korventa) are taken from the
// folder of this program. The device root is --root, else TIRVANE_ROOT, else
// "./device". Exit status 0 when done, 1 when cancelled, undone or failed
// (said on standard error), 64 for bad arguments.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/os/device.h"
#include "setup/korventa/SetupRunner.h"

namespace {

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path(".") : self.parent_path();
}

int Usage() {
  std::fprintf(stderr, "usage: korventa-setup install|remove [--root DEVICE_ROOT]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string action = argv[1];
  if (action != "install" && action != "remove") return Usage();
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      platform::SetDeviceRoot(argv[++i]);
    } else {
      return Usage();
    }
  }
  const std::filesystem::path built = ProgramFolder();
  const korventa::SetupSources sources{built, built / "Korventa.so"};
  std::string why;
  const korventa::SetupResult result =
      action == "install" ? korventa::InstallProduct(sources, why) : korventa::RemoveProduct(sources, why);
  switch (result) {
    case korventa::SetupResult::kDone:
      std::printf("korventa-setup: %s done on %s\n", action.c_str(), platform::DeviceRoot().c_str());
      return 0;
    case korventa::SetupResult::kCancelled:
      std::fprintf(stderr, "korventa-setup: %s cancelled by the setup library\n", action.c_str());
      return 1;
    case korventa::SetupResult::kRolledBack:
      std::fprintf(stderr, "korventa-setup: install undone: a COM server did not register\n");
      return 1;
    case korventa::SetupResult::kFailed:
      std::fprintf(stderr, "korventa-setup: %s failed: %s\n", action.c_str(), why.c_str());
      return 1;
  }
  return 1;
}
