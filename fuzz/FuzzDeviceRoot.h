// The device root of a fuzz run: a folder of the process's own under the
// system's temporary directory, made and installed as the platform's device
// root at the first call and removed with everything in it when the process
// exits. Targets whose readers take their input from files, or from named
// objects tied to the device root, place each input there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// The root as a host path; the process stops when it cannot be made.
const std::string& DeviceRoot();

// Writes `size` bytes over the host file `path` (its folders made first);
// the process stops when it cannot, since the run would then fuzz nothing.
void WriteHostFile(const std::string& path, const std::uint8_t* data, std::size_t size);

}  // namespace fuzzsupport
