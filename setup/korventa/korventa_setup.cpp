// korventa-setup: installs the product on a device root, or removes it, as
// the phone's setup engine does with the product's cabinet (SetupRunner.h).
//
//   korventa-setup install|remove [--root DEVICE_ROOT] [--clock real|virtual]
//
// The product's files and the setup library (Korventa) are taken from the
// folder of this program. The device root is --root, else TIRVANE_ROOT, else
// "./device". The setup library waits fifteen seconds around the device's
// restart, which is only journaled here; with --clock virtual it runs on a
// virtual clock that starts at the current time, so the waits pass at once
// (and the journal's tick counts are that clock's). Exit status 0 when done,
// 1 when cancelled, undone or failed (said on standard error), 64 for bad
// arguments.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/os/clock.h"
#include "platform/os/device.h"
#include "setup/korventa/SetupRunner.h"

namespace {

std::filesystem::path ProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path(".") : self.parent_path();
}

int Usage() {
  std::fprintf(stderr, "usage: korventa-setup install|remove [--root DEVICE_ROOT] [--clock real|virtual]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string action = argv[1];
  if (action != "install" && action != "remove") return Usage();
  bool virtualClock = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      platform::SetDeviceRoot(argv[++i]);
    } else if (std::strcmp(argv[i], "--clock") == 0 && i + 1 < argc) {
      const std::string clock = argv[++i];
      if (clock != "real" && clock != "virtual") return Usage();
      virtualClock = clock == "virtual";
    } else {
      return Usage();
    }
  }
  platform::VirtualClock clock(platform::RealClock().SystemTime());
  struct ClockScope {
    ~ClockScope() { platform::SetClock(nullptr); }
  } clockScope;
  if (virtualClock) platform::SetClock(&clock);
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
