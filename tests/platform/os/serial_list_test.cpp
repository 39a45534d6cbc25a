// Tests of the host's serial ports in the registry: a laid-out tty class
// folder with a USB serial adapter that has a product name, a USB modem
// without one, a bound and an unbound rfcomm device and a built-in port; its
// device folder names pseudo-terminals as the device nodes. The registry is
// read the way the port dialog reads it. A fake gpsd on the loopback address
// serves the NMEA stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/device.h"
#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "tests/support/fake_gpsd.h"
#include "platform/os/serial.h"
#include "platform/os/serial_list.h"
#include "platform/os/text.h"
#include "tests/platform/os/serial_port_names.h"
#include "tests/support/host_tty_tree.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using testing_support::PseudoTerminal;

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

std::string ReadFileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::u16string QueryString(HKEY key, const char16_t* name) {
  WCHAR data[512];
  DWORD bytes = sizeof data;
  DWORD type = REG_NONE;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return u"<missing>";
  }
  return std::u16string(data, bytes / sizeof(WCHAR)).substr(0, bytes / sizeof(WCHAR) - 1);
}

std::vector<std::u16string> SubkeyNames(HKEY key) {
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[256];
    DWORD units = 256;
    if (RegEnumKeyExW(key, i, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, units);
  }
  return names;
}

// "port friendly name" lines as the port dialog builds them: Drivers\Active
// with each driver key's FriendlyName, then the paired Bluetooth ports.
std::vector<std::string> PortsAsTheDialogReadsThem() {
  std::vector<std::string> lines;
  if (platform::RegKeyOwner active = platform::OpenRegKey(HKEY_LOCAL_MACHINE, u"Drivers\\Active", KEY_READ)) {
    for (const std::u16string& sub : SubkeyNames(active.get())) {
      platform::RegKeyOwner entry = platform::OpenRegKey(active.get(), sub.c_str(), KEY_READ);
      if (!entry) continue;
      const std::u16string name = QueryString(entry.get(), u"Name");
      const std::u16string driver = QueryString(entry.get(), u"Key");
      platform::RegKeyOwner driverKey = platform::OpenRegKey(HKEY_LOCAL_MACHINE, driver.c_str(), KEY_READ);
      lines.push_back(Utf8(name) + " " + (driverKey ? Utf8(QueryString(driverKey.get(), u"FriendlyName")) : "?"));
    }
  }
  if (platform::RegKeyOwner bt =
          platform::OpenRegKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Bluetooth\\Serial\\Ports", KEY_READ)) {
    for (const std::u16string& sub : SubkeyNames(bt.get())) {
      platform::RegKeyOwner entry = platform::OpenRegKey(bt.get(), sub.c_str(), KEY_READ);
      if (entry) lines.push_back(Utf8(QueryString(entry.get(), u"Port")) + " Bluetooth");
    }
  }
  return lines;
}

std::u16string TableEntry(const char16_t* port) {
  platform::RegKeyOwner table = platform::OpenRegKey(HKEY_LOCAL_MACHINE, u"Drivers\\SerialPorts", KEY_READ);
  return table ? QueryString(table.get(), port) : u"<missing>";
}

// The laid-out host: tty class folder, device folder and a device root with
// its registry, set through the platform's settings.
class HostPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const PseudoTerminal* pty : {&usb_, &acm_, &rfcomm_, &unbound_, &builtin_}) ASSERT_FALSE(pty->path().empty());
    host_.AddUsbSerial("ttyUSB0", "1-1", "u-blox GNSS receiver", usb_.path());
    host_.AddUsbModem("ttyACM0", "1-2", acm_.path());
    host_.AddRfcomm("rfcomm0", "00:11:22:aa:bb:cc", rfcomm_.path());
    host_.AddRfcomm("rfcomm1", "00:00:00:00:00:00", unbound_.path());
    host_.AddOther("ttyS0", builtin_.path());
    host_.PointThePlatformHere();
    platform::SetDeviceRoot((folder_ / "device").string());
    platform::registry::ReloadFromDisk();
    platform::detail::ForgetHostPortNamesForTest();
  }
  void TearDown() override {
    platform::detail::ForgetHostPortNamesForTest();
    platform::registry::ReloadFromDisk();
    platform::SetDeviceRoot("");
    testing_support::HostTtyTree::PointThePlatformBack();
  }

  fs::path RegistryFile() const { return folder_ / "device/registry.txt"; }
  std::string DevNode(const char* name) const { return host_.DevNode(name); }

  testing_support::TempFolder folder_{"host-ports"};
  testing_support::HostTtyTree host_{folder_.path()};
  PseudoTerminal usb_, acm_, rfcomm_, unbound_, builtin_;
};

TEST_F(HostPortsTest, EachPortOnceWithItsNameKeepingTableNumbersAndGivingTheNextFree) {
  // COM1 is taken by a device that is not there; the modem is in the table
  // as COM4 under another path to the same device.
  testing_support::MapSerialPort(u"COM1:", "/nonexistent/ttyS9");
  testing_support::MapSerialPort(u"COM4:", acm_.path());
  EXPECT_EQ(PortsAsTheDialogReadsThem(), (std::vector<std::string>{
                                             "COM2: u-blox GNSS receiver",
                                             "COM4: USB modem",
                                             "COM3: Bluetooth serial port 00:11:22:aa:bb:cc",
                                             "COM3: Bluetooth",
                                         }));

  // A device that comes later takes the next free number; the others keep
  // theirs although a fresh listing would number them otherwise.
  fs::create_directories(folder_ / "sys/class/tty/ttyUSB1");
  fs::create_symlink(builtin_.path(), folder_ / "dev/ttyUSB1");
  EXPECT_EQ(PortsAsTheDialogReadsThem(), (std::vector<std::string>{
                                             "COM2: u-blox GNSS receiver",
                                             "COM5: USB serial device",
                                             "COM4: USB modem",
                                             "COM3: Bluetooth serial port 00:11:22:aa:bb:cc",
                                             "COM3: Bluetooth",
                                         }));
}

TEST_F(HostPortsTest, ListingLeavesTheRegistryFileAsItWasAndRefusesChangesThere) {
  testing_support::MapSerialPort(u"COM4:", acm_.path());
  // A Drivers\Active left in the file by hand is hidden by the host's.
  std::ofstream(RegistryFile(), std::ios::app) << "\n[HKEY_LOCAL_MACHINE\\Drivers\\Active\\99]\n\"Name\"=sz:\"COM99:\"\n";
  platform::registry::ReloadFromDisk();  // as a program starting on that file
  const std::string before = ReadFileBytes(RegistryFile());

  const std::vector<std::string> ports = PortsAsTheDialogReadsThem();
  ASSERT_EQ(ports.size(), 4u);
  EXPECT_EQ(ports[1], "COM4: USB modem");
  EXPECT_EQ(ReadFileBytes(RegistryFile()), before);

  platform::RegKeyOwner active = platform::OpenRegKey(HKEY_LOCAL_MACHINE, u"Drivers\\Active", KEY_ALL_ACCESS);
  ASSERT_TRUE(active);
  EXPECT_EQ(SubkeyNames(active.get()), (std::vector<std::u16string>{u"01", u"02", u"03"}));
  const DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(active.get(), u"X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyW(active.get(), u"01"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFileBytes(RegistryFile()), before);

  // The next change anywhere writes the file without any Drivers\Active.
  testing_support::MapSerialPort(u"COM9:", "/nonexistent/ttyS8");
  const std::string after = ReadFileBytes(RegistryFile());
  EXPECT_EQ(after.find("Drivers\\Active"), std::string::npos) << after;
  EXPECT_EQ(after.find("HostSerial"), std::string::npos) << after;
  EXPECT_EQ(after.find("Bluetooth"), std::string::npos) << after;
  EXPECT_NE(after.find("COM9:"), std::string::npos) << after;
}

TEST_F(HostPortsTest, ADeviceAnotherProgramHoldsIsListedAsBusy) {
  // The other program's exclusive open, on its own descriptor.
  const int other = ::open(usb_.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
  const std::vector<std::string> held = PortsAsTheDialogReadsThem();
  ASSERT_EQ(::ioctl(other, TIOCNXCL), 0);
  ::close(other);
  ASSERT_EQ(held.size(), 4u);
  EXPECT_EQ(held[0], "COM1: u-blox GNSS receiver (in use by another program)");
  EXPECT_EQ(held[1], "COM2: USB modem");

  // This program's own port is not "another program".
  const HANDLE port = CreateFileW(u"COM1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  EXPECT_EQ(PortsAsTheDialogReadsThem()[0], "COM1: u-blox GNSS receiver");
  CloseHandle(port);
}

// Telling busy opens each device; that open must leave it as it was. A
// child in a session of its own, without a controlling terminal, lists the
// ports, whose devices then have settings no one would choose by chance.
TEST_F(HostPortsTest, TellingBusyLeavesTheDevicesSettingsAndNeverTakesOneAsTerminal) {
  termios before{};
  ASSERT_EQ(::tcgetattr(usb_.slave(), &before), 0);
  before.c_iflag = IGNPAR | IXOFF;
  before.c_oflag = 0;
  before.c_cflag = (before.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD | HUPCL)) | CS7 | PARENB | PARODD | CSTOPB;
  before.c_lflag = 0;
  before.c_cc[VMIN] = 3;
  before.c_cc[VTIME] = 7;
  ASSERT_EQ(::cfsetspeed(&before, B4800), 0);
  ASSERT_EQ(::tcsetattr(usb_.slave(), TCSANOW, &before), 0);
  ASSERT_EQ(::tcgetattr(usb_.slave(), &before), 0);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setsid() < 0) ::_exit(2);
    if (PortsAsTheDialogReadsThem().size() != 4) ::_exit(3);
    const int terminal = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ::_exit(terminal < 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a listed device became the controlling terminal";

  termios after{};
  ASSERT_EQ(::tcgetattr(usb_.slave(), &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(::cfgetispeed(&after), ::cfgetispeed(&before));
  EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
  EXPECT_EQ(after.c_cc[VMIN], 3);
  EXPECT_EQ(after.c_cc[VTIME], 7);
  // Nothing was sent to the device.
  pollfd sent{usb_.master(), POLLIN, 0};
  EXPECT_EQ(::poll(&sent, 1, 0), 0);
}

TEST_F(HostPortsTest, OpeningAListedNewPortWritesItsTableEntryThenReadsTheDevice) {
  ASSERT_EQ(PortsAsTheDialogReadsThem()[0], "COM1: u-blox GNSS receiver");
  // Not a listed port: refused, and nothing is written.
  EXPECT_EQ(CreateFileW(u"COM7:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(fs::exists(RegistryFile()));

  const HANDLE port = CreateFileW(u"com1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Utf8(TableEntry(u"COM1:")), DevNode("ttyUSB0"));
  const std::string sentence = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
  ASSERT_EQ(::write(usb_.master(), sentence.data(), sentence.size()), static_cast<ssize_t>(sentence.size()));
  COMMTIMEOUTS timeouts{0, 0, 5000, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
  std::string got(sentence.size(), '\0');
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(port, got.data(), static_cast<DWORD>(got.size()), &n, nullptr));
  got.resize(n);
  EXPECT_EQ(got, sentence);
  CloseHandle(port);

  // Listed again from a new process, the number holds by the table.
  platform::detail::ForgetHostPortNamesForTest();
  testing_support::MapSerialPort(u"COM2:", "/nonexistent/ttyS8");
  const std::vector<std::string> again = PortsAsTheDialogReadsThem();
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0], "COM1: u-blox GNSS receiver");
  EXPECT_EQ(again[1], "COM3: USB modem");
}

// A gpsd that only counts: each listing of the host's ports connects to gpsd
// once, so its connections count the host readings. Nothing is served; the
// connections wait in the listening queue until counted.
class CountingGpsd {
 public:
  CountingGpsd() { listener_ = testing_support::ListenOnLoopback(SOCK_NONBLOCK, 256, port_); }
  ~CountingGpsd() { ::close(listener_); }
  unsigned short port() const { return port_; }
  // The connections made since the last call.
  int Take() {
    int count = 0;
    for (int client; (client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++count) ::close(client);
    return count;
  }

 private:
  int listener_ = -1;
  unsigned short port_ = 0;
};

TEST_F(HostPortsTest, ADialogPassReadsTheHostOnceAndOpensBelowUseThatReading) {
  CountingGpsd gpsd;
  ASSERT_NE(gpsd.port(), 0);
  ::setenv("TIRVANE_GPSD", std::to_string(gpsd.port()).c_str(), 1);
  const std::vector<std::string> expected{
      "COM1: u-blox GNSS receiver",
      "COM2: USB modem",
      "COM3: Bluetooth serial port 00:11:22:aa:bb:cc",
      "COM4: NMEA from gpsd",
      "COM3: Bluetooth",
  };
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(PortsAsTheDialogReadsThem(), expected) << "pass " << pass;
    EXPECT_EQ(gpsd.Take(), 1) << "pass " << pass;
  }

  // Opening a key below Drivers\Active answers from the last reading, even
  // when the host has changed since; opening Drivers\Active reads anew.
  fs::remove(folder_ / "sys/class/tty/ttyACM0/device");
  fs::remove(folder_ / "sys/class/tty/ttyACM0");
  platform::RegKeyOwner second = platform::OpenRegKey(HKEY_LOCAL_MACHINE, u"Drivers\\Active\\02", KEY_READ);
  ASSERT_TRUE(second);
  EXPECT_EQ(QueryString(second.get(), u"Name"), u"COM2:");
  EXPECT_EQ(gpsd.Take(), 0);
  EXPECT_EQ(PortsAsTheDialogReadsThem(), (std::vector<std::string>{
                                             "COM1: u-blox GNSS receiver",
                                             "COM3: Bluetooth serial port 00:11:22:aa:bb:cc",
                                             "COM4: NMEA from gpsd",
                                             "COM3: Bluetooth",
                                         }));
  EXPECT_EQ(gpsd.Take(), 1);
}

TEST_F(HostPortsTest, GpsdsNmeaStreamIsAPortThatReadsOnlyTheSentences) {
  testing_support::FakeGpsd gpsd;
  ASSERT_NE(gpsd.port(), 0);
  ::setenv("TIRVANE_GPSD", std::to_string(gpsd.port()).c_str(), 1);
  const std::vector<std::string> ports = PortsAsTheDialogReadsThem();
  ASSERT_EQ(ports.size(), 5u);
  EXPECT_EQ(ports[3], "COM4: NMEA from gpsd");

  const HANDLE port = CreateFileW(u"COM4:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  EXPECT_EQ(TableEntry(u"COM4:"), u"gpsd");
  // The engine's set-up succeeds and changes nothing.
  DCB state{};
  ASSERT_TRUE(GetCommState(port, &state));
  state.BaudRate = 4800;
  EXPECT_TRUE(SetCommState(port, &state));
  COMMTIMEOUTS timeouts{0, 0, 5000, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
  EXPECT_TRUE(PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR));

  // Small reads split sentences; the stream ends when gpsd closes.
  std::string got;
  for (int reads = 0; reads < 200; ++reads) {
    char chunk[7];
    DWORD n = 0;
    const BOOL ok = ReadFile(port, chunk, sizeof chunk, &n, nullptr);
    got.append(chunk, n);
    if (!ok) break;
  }
  CloseHandle(port);
  EXPECT_EQ(got,
            "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
            "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n");
  const std::string watch = gpsd.Finish();
  EXPECT_NE(watch.find("?WATCH={"), std::string::npos) << watch;
  EXPECT_NE(watch.find("\"nmea\":true"), std::string::npos) << watch;
}

}  // namespace
