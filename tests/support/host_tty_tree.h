// Test support: a host's serial devices laid out in a folder as the kernel
// shows them (a tty class folder, the sysfs devices their `device` links
// point at, a device folder), with pseudo-terminals as the device nodes, and
// the platform pointed at it through its settings (TIRVANE_TTY_CLASS,
// TIRVANE_DEV_DIR, TIRVANE_GPSD). The platform's own tests and the program's
// tests of the receiver's port list share it.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

// A pseudo-terminal pair; path() is the far end's device path, empty when
// none could be made.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0) path_ = ::ttyname(slave_);
  }
  ~PseudoTerminal() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  int master() const { return master_; }
  int slave() const { return slave_; }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// The laid-out host below `folder`: "sys/class/tty", "sys/devices", "dev".
class HostTtyTree {
 public:
  explicit HostTtyTree(std::filesystem::path folder) : folder_(std::move(folder)) {}

  std::filesystem::path TtyClass() const { return folder_ / "sys/class/tty"; }
  std::filesystem::path DevDir() const { return folder_ / "dev"; }
  // The device node of `name` as the platform opens it.
  std::string DevNode(const std::string& name) const { return (DevDir() / name).string(); }

  // A USB serial adapter: its interface below USB device `usb`, which has
  // the product name `product` (none when empty).
  void AddUsbSerial(const std::string& name, const std::string& usb, const std::string& product,
                    const std::string& node) const {
    const std::filesystem::path device = folder_ / "sys/devices/pci0/usb1" / usb;
    if (!product.empty()) WriteText(device / "product", product + "\n");
    const std::filesystem::path tty = device / (usb + ":1.0") / name;
    std::filesystem::create_directories(tty / "tty" / name);
    std::filesystem::create_directories(TtyClass() / name);
    std::filesystem::create_directory_symlink(tty, TtyClass() / name / "device");
    AddNode(name, node);
  }
  // A USB modem whose interface is the tty's device directly; its USB
  // device has the product name `product` (none when empty).
  void AddUsbModem(const std::string& name, const std::string& usb, const std::string& node,
                   const std::string& product = {}) const {
    if (!product.empty()) WriteText(folder_ / "sys/devices/pci0/usb1" / usb / "product", product + "\n");
    const std::filesystem::path interface = folder_ / "sys/devices/pci0/usb1" / usb / (usb + ":1.0");
    std::filesystem::create_directories(interface);
    std::filesystem::create_directories(TtyClass() / name);
    std::filesystem::create_directory_symlink(interface, TtyClass() / name / "device");
    AddNode(name, node);
  }
  // An rfcomm device bound to `address` ("00:00:00:00:00:00": unbound).
  void AddRfcomm(const std::string& name, const std::string& address, const std::string& node) const {
    WriteText(TtyClass() / name / "address", address + "\n");
    AddNode(name, node);
  }
  // A terminal with no device of a kind the platform lists (ttyS0).
  void AddOther(const std::string& name, const std::string& node) const {
    std::filesystem::create_directories(TtyClass() / name);
    AddNode(name, node);
  }
  // The device node `name` as a link to `node`.
  void AddNode(const std::string& name, const std::string& node) const {
    std::filesystem::create_directories(DevDir());
    std::filesystem::create_symlink(node, DevDir() / name);
  }

  // The platform reads this host; `gpsd` as TIRVANE_GPSD ("off": none).
  void PointThePlatformHere(const std::string& gpsd = "off") const {
    ::setenv("TIRVANE_TTY_CLASS", TtyClass().c_str(), 1);
    ::setenv("TIRVANE_DEV_DIR", DevDir().c_str(), 1);
    ::setenv("TIRVANE_GPSD", gpsd.c_str(), 1);
  }
  static void PointThePlatformBack() {
    ::unsetenv("TIRVANE_TTY_CLASS");
    ::unsetenv("TIRVANE_DEV_DIR");
    ::unsetenv("TIRVANE_GPSD");
  }

  static void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace testing_support
