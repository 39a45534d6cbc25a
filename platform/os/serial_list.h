// The host's serial ports as the phone's registry shows them. The platform
// fills three volatile subtrees of HKEY_LOCAL_MACHINE (registry.h) and keeps
// them out of the registry file. The host is read when Drivers\Active or the
// Bluetooth ports key itself is opened; the keys below them answer from that
// reading, and Drivers\HostSerial is filled from the reading of
// Drivers\Active, so that walking the list reads the host once:
//
//   Drivers\Active\<NN>              "01", "02", ... one key per port:
//     Name          REG_SZ           the port, "COM5:"
//     Key           REG_SZ           its driver key, "Drivers\HostSerial\ttyUSB0"
//   Drivers\HostSerial\<device>      the driver key of each port:
//     FriendlyName  REG_SZ           "u-blox GNSS receiver", "... (in use by another program)"
//   Software\Microsoft\Bluetooth\Serial\Ports\<rfcommN>   one key per bound rfcomm device:
//     Port          REG_SZ           the same port, "COM7:"
//
// The ports, in this order: the USB serial (ttyUSB*), USB modem (ttyACM*) and
// bound Bluetooth (rfcomm*) terminals of the kernel's tty class, each in the
// order of its number, then gpsd's NMEA stream when gpsd answers on its local
// socket. A port's name is the one Drivers\SerialPorts gives its device (same
// path, or a path to the same device), else the lowest "COMn:" (n from 1)
// that neither the table nor another port of this process has; once given it
// stays for the life of the process. The host is read through these settings
// (environment variables, read at each listing):
//
//   TIRVANE_TTY_CLASS  the kernel's tty class folder, default /sys/class/tty
//   TIRVANE_DEV_DIR    where the device nodes are, default /dev: device
//                      "ttyUSB0" is "<TIRVANE_DEV_DIR>/ttyUSB0"
//   TIRVANE_GPSD       gpsd's TCP port on the loopback address (1..65535),
//                      default 2947; "off" lists no gpsd port
//
// Friendly names: a USB device's is the kernel's product name (the `product`
// file of the first parent of the tty's device that has one), else "USB
// serial device" or "USB modem"; an rfcomm device's is "Bluetooth serial
// port" with the remote address from the rfcomm binding (its `address`
// file); gpsd's is "NMEA from gpsd". A device another program holds (its
// open is refused with EBUSY, or it is marked exclusive) keeps its place,
// with " (in use by another program)" after its name.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

// The value of Drivers\SerialPorts that names gpsd's NMEA stream.
inline constexpr std::u16string_view kGpsdDevice = u"gpsd";

struct HostPort {
  std::u16string port;          // "COM5:"
  std::u16string device;        // "ttyUSB0", "rfcomm0", "gpsd"
  std::u16string path;          // the table's value: "/dev/ttyUSB0", or "gpsd"
  std::u16string friendlyName;  // with the busy note when busy
  bool bluetooth = false;       // a bound rfcomm device
};

// The host's ports as described above. Without `probe`, no device is opened
// to tell whether it is busy and gpsd is not asked (for the Bluetooth ports,
// where neither shows).
std::vector<HostPort> ListHostPorts(bool probe = true);

// For a port name that Drivers\SerialPorts lacks: when it is one of the
// host's ports, writes its mapping into the table and gives its path.
std::optional<std::u16string> AdoptHostPort(std::u16string_view port);

// Test hook: forgets the names given so far and the last reading, as a new
// process would.
void ForgetHostPortNamesForTest();

// gpsd's loopback TCP port from TIRVANE_GPSD; nothing when turned off or
// unreadable.
std::optional<unsigned short> GpsdPort();

// A non-blocking stream socket connected to gpsd; -1 when gpsd does not
// answer within a second or is turned off.
int ConnectToGpsd();

// Whether this process holds the device open as a port (serial.cpp).
bool DeviceHeldHere(dev_t device);

}  // namespace platform::detail
