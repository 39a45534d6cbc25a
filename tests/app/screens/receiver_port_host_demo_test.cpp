// The receiver's port dialog on the host's own ports: the platform lists a
// laid-out device tree (a USB serial receiver with its product name, whose
// device node is a pseudo-terminal; a USB modem; a bound rfcomm device that
// is also a paired Bluetooth port; no gpsd) in the registry, the dialog in
// the main window on the real engine on the demo map shows that list, and
// the port chosen by keys is stored, written into the port table and
// reopened by the engine, which reads the receiver there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/screens/ReceiverPortDialog.h"
#include "platform/os/text.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/screens/receiver_port_fixture.h"
#include "tests/platform/os/serial_port_names.h"
#include "tests/support/fake_gpsd.h"
#include "tests/support/host_tty_tree.h"

namespace {

using enginetest::Utf8;
using screens_test::PressAt;

constexpr UINT kPortDialogCommand = 32881;
constexpr char kReceiverProduct[] = "u-blox 7 - GPS/GNSS Receiver";

class ReceiverPortHostTest : public screens_test::MainDialogKeysTest {
 protected:
  void SetUp() override {
    MainDialogKeysTest::SetUp();
    if (HasFatalFailure()) return;
    for (const auto* pty : {&receiver_, &modem_, &rfcomm_}) ASSERT_FALSE(pty->path().empty());
    host_.tree().AddUsbSerial("ttyUSB0", "1-1", kReceiverProduct, receiver_.path());
    host_.tree().AddUsbModem("ttyACM0", "1-2", modem_.path());
    host_.tree().AddRfcomm("rfcomm0", "00:11:22:aa:bb:cc", rfcomm_.path());
    // The receiver used before, now gone, keeps COM1 in the table: the
    // host's devices are numbered after it.
    ASSERT_NO_FATAL_FAILURE(testing_support::MapSerialPort(u"COM1:", "/nonexistent/ttyS9"));
  }
  // The engine on the demo map, its receiver on the gone COM1, the window
  // made and its first screen shown.
  void Open() {
    ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.adjust = [](vov::Utility& utility) {
      vov::GPSSettings& receiver = utility.GPSSettings().Record();
      receiver.receiverType = GPSTypeSerial;
      receiver.portName = u"COM";
      receiver.portNumber = 1;
    }}));
    main_ = dialog_->Create(nullptr);
    ASSERT_NE(main_, nullptr);
    ASSERT_NO_FATAL_FAILURE(AttachEngineAndSink());
    Pass(screens::kFirstScreenDelayMs);
    notes_.clear();
  }

  // The answer to the port dialog: its entries noted in `shown_`, Right
  // pressed on the focused list until the entry holding `wanted` is the
  // current one (none when `wanted` is empty), then `key`.
  Answer SpinTo(std::u16string wanted, UINT key) {
    return [this, wanted, key](HWND window) {
      HWND list = GetDlgItem(window, screens::kReceiverPortListId);
      const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
      int target = -1;
      for (int i = 0; i < count; ++i) {
        shown_.push_back(screens_test::ListEntry(list, i));
        if (!wanted.empty() && target < 0 && shown_.back().find(wanted) != std::u16string::npos) target = i;
      }
      const int current = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
      // From no entry the first Right shows the first one.
      const int presses = target < 0 ? 0 : current < 0 ? target + 1 : (target - current + count) % count;
      for (int i = 0; i < presses; ++i) PressAt(nullptr, VK_RIGHT);
      PressAt(window, key);
    };
  }

  // The port the platform gave host device `device`, as Drivers\Active
  // names it ("COM2:"); empty when it lists none.
  static std::u16string ActivePortOf(const std::u16string& device) {
    std::vector<std::u16string> slots;
    shell::RegEnumSubKeys(shell::kRootLocalMachine, screens::kActiveDriversKey, nullptr, slots);
    std::u16string port;
    for (const std::u16string& slot : slots) {
      const std::u16string key = std::u16string(screens::kActiveDriversKey) + u"\\" + slot;
      if (shell_test::GetString(key, u"Key") == u"Drivers\\HostSerial\\" + device) {
        EXPECT_TRUE(port.empty()) << "listed twice";
        port = shell_test::GetString(key, u"Name");
      }
    }
    return port;
  }

  std::string RegistryFile() const { return screens_test::ReadFile(root_ + "/registry.txt"); }

  screens_test::LaidOutHost host_;
  testing_support::PseudoTerminal receiver_, modem_, rfcomm_;
  std::vector<std::u16string> shown_;
};

// Each host port is listed once (the rfcomm device, both an active driver
// and a paired port, too), the receiver by its product name. Choosing it by
// keys and saving stores "COM" and the number the platform gave it, writes
// its table entry, and the engine, reopened there, reads the demo walk's
// sentences from the pseudo-terminal into a fix where they put it.
TEST_F(ReceiverPortHostTest, TheHostsReceiverChosenByKeysIsStoredMappedAndReadByTheEngine) {
  ASSERT_NO_FATAL_FAILURE(Open());
  answers_.push_back(SpinTo(platform::Utf8ToUtf16(kReceiverProduct), VK_TSOFT1));
  Command(kPortDialogCommand);
  ASSERT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(155)) + " dialog"})) << "the dialog opened";

  const std::u16string port = ActivePortOf(u"ttyUSB0");
  ASSERT_EQ(port.size(), 5u) << Utf8(port);
  ASSERT_EQ(port.substr(0, 3), u"COM");
  const int number = port[3] - u'0';
  ASSERT_TRUE(number > 1 && number <= 9) << Utf8(port) << ": COM1 is the table's";
  const std::u16string modem = ActivePortOf(u"ttyACM0");
  const std::u16string rfcomm = ActivePortOf(u"rfcomm0");
  EXPECT_EQ(shell_test::GetString(u"Software\\Microsoft\\Bluetooth\\Serial\\Ports\\rfcomm0", u"Port"), rfcomm)
      << "the bound device is a paired port too";
  EXPECT_EQ(shown_, (std::vector<std::u16string>{port + u" " + platform::Utf8ToUtf16(kReceiverProduct),
                                                 modem + u" USB modem",
                                                 rfcomm + u" Bluetooth serial port 00:11:22:aa:bb:cc"}));

  EXPECT_EQ(Utf8(shell_test::GetString(shell::kProgramKey, u"GPSPortName")), "COM");
  EXPECT_EQ(shell_test::GetDword(shell::kProgramKey, u"GPSPortNumber"), static_cast<DWORD>(number));
  EXPECT_EQ(Utf8(shell_test::GetString(u"Drivers\\SerialPorts", port.c_str())), host_.tree().DevNode("ttyUSB0"));
  EXPECT_EQ(Utf8(shell_test::GetString(u"Drivers\\SerialPorts", u"COM1:")), "/nonexistent/ttyS9");

  const std::string walk = screens_test::DemoWalkStart();
  const enginetest::Degrees at = screens_test::LastRmcPosition(walk);
  ASSERT_NE(at.latitude, 0.0);
  ASSERT_NO_FATAL_FAILURE(screens_test::SendToPort(receiver_.master(), receiver_.slave(), walk));
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  Pass(3000);
  screens_test::ExpectAFixAt(engine_.get(), at);
}

// A receiver the desktop shares through gpsd, whose device gpsd holds: the
// device is listed as in use by another program, gpsd's NMEA stream as one
// more port. Chosen by keys and saved, the engine reopens at that port and
// reads the demo walk's sentences gpsd sends into a fix where they put it.
TEST_F(ReceiverPortHostTest, AReceiverGpsdSharesIsListedChosenAndReadByTheEngine) {
  const std::string walk = screens_test::DemoWalkStart();
  const enginetest::Degrees at = screens_test::LastRmcPosition(walk);
  ASSERT_NE(at.latitude, 0.0);
  testing_support::FakeGpsd gpsd(
      "{\"class\":\"VERSION\",\"release\":\"3.25\",\"proto_major\":3,\"proto_minor\":15}\n"
      "{\"class\":\"WATCH\",\"enable\":true,\"json\":false,\"nmea\":true}\n" +
      walk);
  ASSERT_NE(gpsd.port(), 0);
  ::setenv("TIRVANE_GPSD", std::to_string(gpsd.port()).c_str(), 1);
  // gpsd's own exclusive open of the receiver's device.
  const int held = ::open(receiver_.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::ioctl(held, TIOCEXCL), 0);

  ASSERT_NO_FATAL_FAILURE(Open());
  answers_.push_back(SpinTo(u"NMEA from gpsd", VK_TSOFT1));
  Command(kPortDialogCommand);
  ::close(held);
  ASSERT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(155)) + " dialog"})) << "the dialog opened";

  const std::u16string device = ActivePortOf(u"ttyUSB0");
  std::u16string stream;
  for (const std::u16string& entry : shown_)
    if (entry.ends_with(u" NMEA from gpsd")) stream = entry.substr(0, entry.find(u' '));
  ASSERT_EQ(stream.size(), 5u) << "gpsd's stream listed";
  EXPECT_EQ(shown_.size(), 4u);
  EXPECT_NE(std::find(shown_.begin(), shown_.end(),
                      device + u" " + platform::Utf8ToUtf16(kReceiverProduct) + u" (in use by another program)"),
            shown_.end())
      << "the device gpsd holds is told as busy";

  EXPECT_EQ(Utf8(shell_test::GetString(shell::kProgramKey, u"GPSPortName")), "COM");
  EXPECT_EQ(shell_test::GetDword(shell::kProgramKey, u"GPSPortNumber"), static_cast<DWORD>(stream[3] - u'0'));
  EXPECT_EQ(Utf8(shell_test::GetString(u"Drivers\\SerialPorts", stream.c_str())), "gpsd");

  ASSERT_TRUE(gpsd.WaitUntilSent()) << "the engine asked gpsd for its sentences";
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  Pass(3000);
  screens_test::ExpectAFixAt(engine_.get(), at);
  EXPECT_NE(gpsd.Finish().find("\"nmea\":true"), std::string::npos);
}

// Opened, spun and left with Back, then with Escape: the registry's file is
// the same bytes.
TEST_F(ReceiverPortHostTest, BackLeavesTheRegistryFileAsItWas) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::string before = RegistryFile();
  for (UINT key : {VK_TSOFT2, VK_ESCAPE}) {
    SCOPED_TRACE(key);
    notes_.clear();
    shown_.clear();
    answers_.push_back(SpinTo(platform::Utf8ToUtf16(kReceiverProduct), key));
    Command(kPortDialogCommand);
    ASSERT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(155)) + " dialog"})) << "the dialog opened";
    EXPECT_EQ(shown_.size(), 3u);
    EXPECT_EQ(RegistryFile(), before);
  }
}

}  // namespace
