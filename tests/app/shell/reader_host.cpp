// A process of its own for the screen reader stand-in, as on the phone where
// the reader runs apart from the program: it loads and starts the reader,
// says so through a named event, and serves until the test sets another (at
// most a minute). Arguments: the reader's library, the device root, the
// transcript and the samples file, and "listen" when the reader's windows
// are to be reached from other processes. Exit status 0 when told to end.
#include <dlfcn.h>
#include <stdlib.h>

#include <string>

#include "platform/os/device.h"
#include "platform/os/named.h"
#include "platform/ui/remote.h"
#include "tests/app/shell/reader_host.h"

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && std::string(argv[5]) == "listen")) return 2;
  platform::SetDeviceRoot(argv[2]);
  setenv("ORLAVOCE_TRANSCRIPT", argv[3], 1);
  setenv("ORLAVOCE_OUTPUT", (std::string("samples:") + argv[4]).c_str(), 1);
  setenv("ORLAVOCE_SAMPLES_SPEED", "1000", 1);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, reader_host::kDoneEvent);
  HANDLE started = CreateEventW(nullptr, TRUE, FALSE, reader_host::kStartedEvent);
  if (done == nullptr || started == nullptr) return 3;
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return 4;
  auto start = reinterpret_cast<int (*)()>(dlsym(library, "WaitForOLVStart"));
  if (start == nullptr || start() != 1) return 5;
  if (argc == 6 && !platform::ui::ListenToOtherProcesses()) return 7;
  SetEvent(started);
  const DWORD waited = WaitForSingleObject(done, 60'000);
  // The reader stays loaded: it stops as the process exits.
  CloseHandle(started);
  CloseHandle(done);
  return waited == WAIT_OBJECT_0 ? 0 : 6;
}
