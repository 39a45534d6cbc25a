// A device's shell library for the key mapper's tests: its key mapping
// knows a few keys, so a test sees which keys are mapped and which stand as
// they are. It maps only under the flags the program passes.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int ShellKeyMapping(unsigned flags, unsigned key, unsigned* out) {
  if (flags != 0x100 || out == nullptr) return 0;
  switch (key) {
    case 'J':
    case 'K':
      *out = '5';
      return 1;
    case '5':  // a keypad key: never asked
      *out = '9';
      return 1;
    case 0x78:  // the '#' key: never asked either
      *out = '1';
      return 1;
    default:
      return 0;
  }
}
