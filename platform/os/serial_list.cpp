// The host's serial ports in the registry's volatile Drivers\Active,
// Drivers\HostSerial and Bluetooth\Serial\Ports (serial_list.h), from the
// kernel's tty class, the device nodes and gpsd's socket.
#include "platform/os/serial_list.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/os/registry.h"
#include "platform/os/text.h"

namespace {

namespace fs = std::filesystem;
using platform::detail::HostPort;

constexpr char16_t kActive[] = u"Drivers\\Active";
constexpr char16_t kDrivers[] = u"Drivers\\HostSerial";
constexpr char16_t kBluetoothPorts[] = u"Software\\Microsoft\\Bluetooth\\Serial\\Ports";
constexpr char16_t kTable[] = u"Drivers\\SerialPorts";
constexpr char16_t kBusy[] = u" (in use by another program)";

// Bounds on what the host and the table may hand us.
constexpr unsigned kMaxComNumber = 255;
constexpr std::size_t kMaxDevices = 64;
constexpr DWORD kMaxTableValues = 256;
constexpr std::size_t kMaxAttributeBytes = 256;
// Parents of a tty's device searched for the USB device's product name.
constexpr int kMaxParents = 6;
constexpr int kGpsdConnectMs = 1000;

std::string Setting(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(otherwise);
}

// A kernel attribute's first line, printable characters only; empty when
// unreadable.
std::string ReadAttribute(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  char buffer[kMaxAttributeBytes];
  ssize_t got;
  do got = ::read(fd, buffer, sizeof buffer);
  while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return {};
  std::string text(buffer, static_cast<std::size_t>(got));
  text = text.substr(0, text.find('\n'));
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
             text.end());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The product name of the USB device above a tty: the first `product` file
// among the parents of its device.
std::string ProductName(const fs::path& ttyEntry) {
  std::error_code error;
  fs::path dir = fs::canonical(ttyEntry / "device", error);
  if (error) return {};
  for (int i = 0; i < kMaxParents && dir.has_relative_path() && dir.filename() != "devices"; ++i) {
    std::string product = ReadAttribute(dir / "product");
    if (!product.empty()) return product;
    dir = dir.parent_path();
  }
  return {};
}

// "XX:XX:XX:XX:XX:XX" and not all zero (an rfcomm device not bound to a
// remote device).
bool IsBluetoothAddress(const std::string& text) {
  if (text.size() != 17) return false;
  bool nonZero = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i % 3 == 2) {
      if (c != ':') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    } else if (c != '0') {
      nonZero = true;
    }
  }
  return nonZero;
}

struct Kind {
  const char* prefix;
  const char16_t* fallbackName;
};
constexpr Kind kKinds[] = {{"ttyUSB", u"USB serial device"}, {"ttyACM", u"USB modem"}, {"rfcomm", nullptr}};

// The number after a known prefix; nothing for other names.
std::optional<unsigned> NumberAfter(const std::string& name, const std::string& prefix) {
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 6 || name.compare(0, prefix.size(), prefix))
    return std::nullopt;
  unsigned n = 0;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(name[i] - '0');
  }
  return n;
}

struct TableEntry {
  std::u16string port;
  std::u16string path;
};

std::vector<TableEntry> ReadTable() {
  std::vector<TableEntry> table;
  platform::RegKeyOwner key = platform::OpenRegKey(HKEY_LOCAL_MACHINE, kTable, KEY_READ);
  if (!key) return table;
  for (DWORD i = 0; i < kMaxTableValues; ++i) {
    WCHAR name[64];
    DWORD nameUnits = 64;
    WCHAR data[1024];
    DWORD bytes = sizeof data;
    DWORD type = REG_NONE;
    const LONG rc = RegEnumValueW(key.get(), i, name, &nameUnits, nullptr, &type, reinterpret_cast<BYTE*>(data),
                                  &bytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS || type != REG_SZ) continue;
    std::u16string_view path(data, bytes / sizeof(WCHAR));
    path = path.substr(0, path.find(u'\0'));
    table.push_back({std::u16string(name, nameUnits), std::u16string(path)});
  }
  return table;
}

// The device number of a character device at `path`; nothing otherwise.
std::optional<dev_t> CharDevice(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return std::nullopt;
  return st.st_rdev;
}

// Whether another program holds the device: its open is refused as busy, or
// (for root, whom that does not stop) the device is marked exclusive. Linux
// tells a tty's exclusive mark only to an open of it, and counts no one's
// opens where they could be read otherwise, so this opens the device, as
// gently as an open can be:
//   - read only, non-blocking: the open does not wait for the carrier line
//     and nothing is read or written;
//   - O_NOCTTY: the device never becomes this program's controlling
//     terminal (its hang-up would signal us, its signals reach us);
//   - the line settings are neither read nor set: the next program to open
//     the device finds them as they were;
//   - closed at once.
// What remains is what every open of a tty does: unless the line's speed is
// zero, the kernel raises DTR and RTS, and if no one else holds the device,
// its driver starts the line and the close drops them again (when the
// settings ask for that on close). A receiver's data is not touched by that;
// a device another program holds exclusively is spared even this for a
// non-root program, whose open is refused before the driver is reached. The
// probe runs once per device each time the host is read, which is once per
// look at the port list.
bool HeldElsewhere(const std::string& node, dev_t device) {
  if (platform::detail::DeviceHeldHere(device)) return false;
  const int fd = ::open(node.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EBUSY;
  int exclusive = 0;
  const bool held = ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
  ::close(fd);
  return held;
}

// Port names given in this process, by the table path of their device; a
// name once given stays with its device.
std::mutex g_givenLock;
std::map<std::u16string, std::u16string> g_given;

std::optional<unsigned> ComNumber(std::u16string_view port) {
  if (port.size() < 5 || port.size() > 7 || port.back() != u':') return std::nullopt;
  if (!platform::EqualsIgnoringCase(port.substr(0, 3), u"COM")) return std::nullopt;
  unsigned n = 0;
  for (char16_t c : port.substr(3, port.size() - 4)) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + (c - u'0');
  }
  return n;
}

struct Candidate {
  std::u16string device;
  std::u16string path;
  std::optional<dev_t> rdev;
  std::u16string friendlyName;
  bool bluetooth = false;
};

// The host's devices; with `probe`, each told busy or not and gpsd's stream
// after them.
std::vector<Candidate> HostDevices(bool probe) {
  std::vector<Candidate> found;
  const fs::path ttyClass = Setting("TIRVANE_TTY_CLASS", "/sys/class/tty");
  const fs::path devDir = Setting("TIRVANE_DEV_DIR", "/dev");
  for (const Kind& kind : kKinds) {
    std::vector<std::pair<unsigned, std::string>> names;
    std::error_code error;
    for (fs::directory_iterator it(ttyClass, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (const auto n = NumberAfter(name, kind.prefix)) names.emplace_back(*n, name);
    }
    std::sort(names.begin(), names.end());
    for (const auto& [number, name] : names) {
      if (found.size() == kMaxDevices) return found;
      const std::string node = (devDir / name).string();
      const std::optional<dev_t> rdev = CharDevice(node);
      if (!rdev) continue;  // no node to open
      Candidate c{platform::Utf8ToUtf16(name), platform::Utf8ToUtf16(node), rdev, {}, kind.fallbackName == nullptr};
      if (c.bluetooth) {
        const std::string address = ReadAttribute(ttyClass / name / "address");
        if (!IsBluetoothAddress(address)) continue;  // released, not bound
        c.friendlyName = u"Bluetooth serial port " + platform::Utf8ToUtf16(address);
      } else {
        const std::string product = ProductName(ttyClass / name);
        c.friendlyName = product.empty() ? kind.fallbackName : platform::Utf8ToUtf16(product);
      }
      if (probe && HeldElsewhere(node, *rdev)) c.friendlyName += kBusy;
      found.push_back(std::move(c));
    }
  }
  if (const int fd = probe ? platform::detail::ConnectToGpsd() : -1; fd >= 0) {
    ::close(fd);
    found.push_back({std::u16string(platform::detail::kGpsdDevice), std::u16string(platform::detail::kGpsdDevice),
                     std::nullopt, u"NMEA from gpsd", false});
  }
  return found;
}

// The table's port for a device: the same path, or a path to the same device.
const TableEntry* TableEntryFor(const std::vector<TableEntry>& table, const Candidate& c) {
  for (const TableEntry& e : table)
    if (e.path == c.path || (!c.rdev && platform::EqualsIgnoringCase(e.path, c.path))) return &e;
  if (!c.rdev) return nullptr;
  for (const TableEntry& e : table) {
    if (e.path.empty() || e.path.front() != u'/') continue;
    if (CharDevice(platform::Utf16ToUtf8(e.path)) == c.rdev) return &e;
  }
  return nullptr;
}

// The reading of the host that Drivers\Active was last filled from; the
// driver keys its entries name are filled from the same reading.
std::mutex g_readingLock;
std::optional<std::vector<HostPort>> g_reading;

void FillActive(platform::registry::VolatileKey& top) {
  using platform::registry::SzValue;
  std::vector<HostPort> ports = platform::detail::ListHostPorts();
  {
    std::lock_guard<std::mutex> hold(g_readingLock);
    g_reading = ports;
  }
  platform::registry::MarkVolatileSubtreeStale(HKEY_LOCAL_MACHINE, kDrivers);
  unsigned index = 0;
  for (const HostPort& p : ports) {
    char16_t name[3] = {static_cast<char16_t>(u'0' + (index + 1) / 10), static_cast<char16_t>(u'0' + (index + 1) % 10),
                        u'\0'};
    ++index;
    top.children.push_back({name, {SzValue(u"Name", p.port), SzValue(u"Key", std::u16string(kDrivers) + u"\\" + p.device)}, {}});
  }
}

void FillDrivers(platform::registry::VolatileKey& top) {
  std::vector<HostPort> ports;
  {
    std::lock_guard<std::mutex> hold(g_readingLock);
    if (g_reading) ports = *g_reading;
  }
  if (ports.empty()) ports = platform::detail::ListHostPorts();
  for (const HostPort& p : ports)
    top.children.push_back({p.device, {platform::registry::SzValue(u"FriendlyName", p.friendlyName)}, {}});
}

// Busy or not does not show here: no device is opened, gpsd not asked.
void FillBluetooth(platform::registry::VolatileKey& top) {
  for (const HostPort& p : platform::detail::ListHostPorts(false))
    if (p.bluetooth) top.children.push_back({p.device, {platform::registry::SzValue(u"Port", p.port)}, {}});
}

// The subtrees are there from the platform's start.
[[maybe_unused]] const bool g_registered = [] {
  platform::registry::SetVolatileSubtree(HKEY_LOCAL_MACHINE, kActive, FillActive);
  platform::registry::SetVolatileSubtree(HKEY_LOCAL_MACHINE, kDrivers, FillDrivers);
  platform::registry::SetVolatileSubtree(HKEY_LOCAL_MACHINE, kBluetoothPorts, FillBluetooth);
  return true;
}();

}  // namespace

namespace platform::detail {

std::optional<unsigned short> GpsdPort() {
  const std::string text = Setting("TIRVANE_GPSD", "2947");
  if (text == "off" || text.size() > 5) return std::nullopt;
  unsigned long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  if (n == 0 || n > 65535) return std::nullopt;
  return static_cast<unsigned short>(n);
}

int ConnectToGpsd() {
  const std::optional<unsigned short> port = GpsdPort();
  if (!port) return -1;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(*port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    int error = errno;
    if (error == EINPROGRESS) {
      pollfd watch{fd, POLLOUT, 0};
      int ready;
      do ready = ::poll(&watch, 1, kGpsdConnectMs);
      while (ready < 0 && errno == EINTR);
      socklen_t size = sizeof error;
      if (ready != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = ETIMEDOUT;
    }
    if (error != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

std::vector<HostPort> ListHostPorts(bool probe) {
  const std::vector<TableEntry> table = ReadTable();
  const std::vector<Candidate> devices = HostDevices(probe);
  std::lock_guard<std::mutex> hold(g_givenLock);
  std::set<unsigned> taken;
  for (const TableEntry& e : table)
    if (const auto n = ComNumber(e.port)) taken.insert(*n);
  for (const auto& [path, port] : g_given)
    if (const auto n = ComNumber(port)) taken.insert(*n);

  std::vector<HostPort> ports;
  for (const Candidate& c : devices) {
    HostPort p{{}, c.device, c.path, c.friendlyName, c.bluetooth};
    if (const TableEntry* e = TableEntryFor(table, c)) {
      p.port = e->port;
    } else if (auto given = g_given.find(c.path); given != g_given.end()) {
      p.port = given->second;
    } else {
      unsigned n = 1;
      while (n <= kMaxComNumber && taken.count(n) != 0) ++n;
      if (n > kMaxComNumber) continue;
      taken.insert(n);
      p.port = u"COM" + platform::Utf8ToUtf16(std::to_string(n)) + u":";
      g_given.emplace(c.path, p.port);
    }
    ports.push_back(std::move(p));
  }
  return ports;
}

void ForgetHostPortNamesForTest() {
  {
    std::lock_guard<std::mutex> hold(g_readingLock);
    g_reading.reset();
  }
  std::lock_guard<std::mutex> hold(g_givenLock);
  g_given.clear();
}

std::optional<std::u16string> AdoptHostPort(std::u16string_view port) {
  for (const HostPort& p : ListHostPorts()) {
    if (!platform::EqualsIgnoringCase(p.port, port)) continue;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTable, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    const LONG set = RegSetValueExW(key, p.port.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(p.path.c_str()),
                                    static_cast<DWORD>((p.path.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    if (set != ERROR_SUCCESS) return std::nullopt;
    return p.path;
  }
  return std::nullopt;
}

}  // namespace platform::detail
