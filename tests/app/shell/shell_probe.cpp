// A program of the shell's for the tests that need a process of their own:
// what is bound once per process (the shell's key mapping) and what depends
// on the program's own file name (whether it is the reader's input handler).
// Arguments: the device root, then
//   keys <hex>...    prints the key code each key is searched with, one a line
//   press <hex>      prints the action of a 200 ms press of the key
//   input-handler    prints 1 when the program takes itself for the input
//                    handler, 0 when not
// Exit status 0, 2 for wrong arguments, 3 when the link cannot start.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell/InputHandlerLink.h"
#include "app/shell/KeyMapper.h"
#include "platform/os/device.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  platform::SetDeviceRoot(argv[1]);
  const std::string mode = argv[2];
  if (mode == "keys") {
    for (int i = 3; i < argc; ++i) {
      std::printf("%x\n", shell::NormalizeKeyCode(static_cast<UINT>(std::strtoul(argv[i], nullptr, 16))));
    }
    return 0;
  }
  if (mode == "press" && argc == 4) {
    const auto key = static_cast<UINT>(std::strtoul(argv[3], nullptr, 16));
    shell::CKeyMapper mapper;
    mapper.MapKey(nullptr, WM_KEYDOWN, key, 0, 1000);
    std::printf("%u\n", static_cast<unsigned>(mapper.MapKey(nullptr, WM_KEYUP, key, 0, 1200)));
    return 0;
  }
  if (mode == "input-handler") {
    shell::CInputHandlerLink link;
    if (!link.Init(FALSE)) return 3;
    std::printf("%d\n", link.IsInputHandler() ? 1 : 0);
    return 0;
  }
  return 2;
}
