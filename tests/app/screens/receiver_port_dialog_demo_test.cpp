// The receiver's port dialog in the main window as the program makes it, on
// the real engine on the demo map. The system's ports are a device tree laid
// out for the platform to list (active drivers with their friendly names,
// bound Bluetooth devices also as paired ports), each device node a
// pseudo-terminal, the ports named by the port table as a configured device
// names them; the engine's receiver is on the modem's port. The dialog is
// answered by keys as it opens; what it stored is read back from the
// registry's file and the engine's settings files, and a port chosen in it
// is reopened by the engine: the pseudo-terminal standing for the receiver
// gives a fix there.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/screens/ReceiverPortDialog.h"
#include "app/screens/Screen.h"
#include "engine/core/SettingsFiles.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/screens/receiver_port_fixture.h"
#include "tests/platform/os/serial_port_names.h"
#include "tests/support/host_tty_tree.h"

namespace {

using enginetest::Utf8;
using screens_test::PressAt;
using shell_test::Texts;

constexpr UINT kPortDialogCommand = 32881;
constexpr DWORD kReceiverRowText = 191;

constexpr char16_t kWidcommKey[] = u"Software\\WIDCOMM\\BtConfig\\General";

// What the dialog showed as it opened.
struct DialogShown {
  std::vector<std::u16string> ports;
  std::u16string selected;
  std::u16string receiverName;
  bool boxVisible = false;
  bool boxEnabled = false;
  bool boxChecked = false;
  bool lookaroundOn = true;
};

// The lines of a file, each counted.
std::map<std::string, int> Lines(const std::string& text) {
  std::map<std::string, int> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) ++lines[line];
  return lines;
}

// The lines of `a` not in `b` (as many times as `a` has more of them).
std::vector<std::string> Missing(const std::map<std::string, int>& a, const std::map<std::string, int>& b) {
  std::vector<std::string> out;
  for (const auto& [line, count] : a) {
    const auto other = b.find(line);
    for (int i = other == b.end() ? 0 : other->second; i < count; ++i) out.push_back(line);
  }
  return out;
}

// A receiver settings record in words, for the comparisons' messages.
std::string Describe(const vov::GPSSettings& r) {
  std::ostringstream out;
  out << "name " << Utf8(r.receiverName) << ", baud " << r.baudRate << ", port " << Utf8(r.portName) << " "
      << r.portNumber << ", type " << r.receiverType << ", trace " << Utf8(r.simulatedGPSFile) << ", last "
      << r.lastLatitude << " " << r.lastLongitude << ", averaging " << r.pedestrianHeadingAveragingSeconds << " s mode "
      << r.headingAveragingMode << ", height " << r.inertialReceiverUserHeight;
  return out.str();
}

class ReceiverPortDialogTest : public screens_test::MainDialogKeysTest {
 protected:
  void SetUp() override {
    MainDialogKeysTest::SetUp();
    if (HasFatalFailure()) return;
    // Three serial ports and a device named as no port is (a card reader's
    // "DSK1:"), all active drivers; two bound Bluetooth devices, so also
    // paired ports: COM6, and BSP9, which the active drivers do not offer
    // (not a "COM" port) and which is listed from the paired ports alone.
    ASSERT_NO_FATAL_FAILURE(AddDevice(u"COM5:", "ttyUSB0", receiver_, [&](const std::string& node) {
      host_.tree().AddUsbSerial("ttyUSB0", "1-1", "GNSS receiver 7", node);
    }));
    ASSERT_NO_FATAL_FAILURE(AddDevice(u"DSK1:", "ttyUSB1", card_, [&](const std::string& node) {
      host_.tree().AddUsbSerial("ttyUSB1", "1-3", "Card", node);
    }));
    ASSERT_NO_FATAL_FAILURE(AddDevice(u"COM7:", "ttyACM0", modem_, [&](const std::string& node) {
      host_.tree().AddUsbModem("ttyACM0", "1-2", node, "USB ACM");
    }));
    ASSERT_NO_FATAL_FAILURE(AddDevice(u"COM6:", "rfcomm0", link_, [&](const std::string& node) {
      host_.tree().AddRfcomm("rfcomm0", "00:11:22:33:aa:bb", node);
    }));
    ASSERT_NO_FATAL_FAILURE(AddDevice(u"BSP9:", "rfcomm1", paired_, [&](const std::string& node) {
      host_.tree().AddRfcomm("rfcomm1", "00:11:22:33:cc:dd", node);
    }));
    // The program's values as a first run left them: no port name yet.
    shell_test::SetDword(shell::kProgramKey, u"GPSPortNumber", 7);
    shell_test::SetString(shell::kProgramKey, u"GPSReceiverName", u"Old receiver");
    shell_test::SetDword(shell::kProgramKey, u"AutoTurnOffBluetooth", 1);
  }

  // Host device `device` laid out by `add` with `pty` as its node, and
  // named `port` in the port table.
  void AddDevice(const std::u16string& port, const std::string& device, const testing_support::PseudoTerminal& pty,
                 const std::function<void(const std::string&)>& add) {
    ASSERT_FALSE(pty.path().empty()) << device;
    add(pty.path());
    ASSERT_NO_FATAL_FAILURE(testing_support::MapSerialPort(port, host_.tree().DevNode(device)));
  }

  // The engine on the demo map, its receiver on serial port 7, the window
  // made and its first screen shown.
  void Open() {
    ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.adjust = [](vov::Utility& utility) {
      vov::GPSSettings& receiver = utility.GPSSettings().Record();
      receiver.receiverType = GPSTypeSerial;
      receiver.portName = u"COM";
      receiver.portNumber = 7;
      receiver.receiverName = u"Old receiver";
    }}));
    main_ = dialog_->Create(nullptr);
    ASSERT_NE(main_, nullptr);
    ASSERT_NO_FATAL_FAILURE(AttachEngineAndSink());
    Pass(screens::kFirstScreenDelayMs);
    notes_.clear();  // the main window's own
  }

  // The answer to the port dialog: what it shows noted in `shown_`, then
  // `act` on it.
  Answer Read(std::function<void(HWND)> act) {
    return [this, act](HWND window) {
      HWND list = GetDlgItem(window, screens::kReceiverPortListId);
      const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i) shown_.ports.push_back(Entry(list, i));
      const int selected = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
      shown_.selected = selected >= 0 ? Entry(list, selected) : u"<none>";
      char16_t name[256] = {};
      GetDlgItemTextW(window, screens::kReceiverNameEditId, name, 256);
      shown_.receiverName = name;
      HWND box = GetDlgItem(window, screens::kTurnOffBluetoothCheckId);
      shown_.boxVisible = IsWindowVisible(box) != FALSE;
      shown_.boxEnabled = IsWindowEnabled(box) != FALSE;
      shown_.boxChecked = SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
      shown_.lookaroundOn = dialog_->IsLookaroundEnabled();
      act(window);
    };
  }
  static std::u16string Entry(HWND list, int index) { return screens_test::ListEntry(list, index); }
  // The entry whose text begins with `port` chosen, the name typed over the
  // old one, then `key` pressed (Save or Back).
  static std::function<void(HWND)> Choose(const std::u16string& port, const std::u16string& name, UINT key) {
    return [port, name, key](HWND window) {
      HWND list = GetDlgItem(window, screens::kReceiverPortListId);
      const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
      for (int i = 0; i < count; ++i)
        if (Entry(list, i).rfind(port, 0) == 0) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      if (!name.empty()) SetDlgItemTextW(window, screens::kReceiverNameEditId, name.c_str());
      PressAt(window, key);
    };
  }

  // The registry's file and the engine's four settings files, as bytes.
  std::map<std::string, std::string> Stored() {
    std::map<std::string, std::string> files;
    files["registry.txt"] = screens_test::ReadFile(root_ + "/registry.txt");
    for (const char* name :
         {"GPSSystemSettings.inf", "GPSReceiverSettings.inf", "GPSLookaroundSettings.inf", "GPSRouteSettings.inf"})
      files[name] = screens_test::ReadFile(root_ + "/settings/" + name);
    return files;
  }
  vov::GPSSettings ReceiverFile() {
    vov::GPSSettings receiver;
    EXPECT_EQ(vov::LoadSettingsFile(u"\\settings\\GPSReceiverSettings.inf", receiver).result,
              vov::SettingsFileResult::kRead);
    return receiver;
  }
  screens_test::LaidOutHost host_;
  testing_support::PseudoTerminal receiver_, card_, modem_, link_, paired_;
  DialogShown shown_;
};

// Each port is listed once (COM6 too, an active driver and a paired port),
// with its driver's friendly name, or as a Bluetooth port when only paired,
// the engine's current port selected; the card reader is not a port. Saving
// port 5 stores "COM" and 5 (not the 7 ending its friendly name) and
// nothing else; the engine reopens the receiver there and the
// pseudo-terminal's sentences from the demo walk give a fix where the walk
// stands.
TEST_F(ReceiverPortDialogTest, SavingAPortStoresItsOwnNumberAndTheEngineReadsTheReceiverThere) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const auto before = Stored();
  const vov::GPSSettings receiverBefore = ReceiverFile();
  ASSERT_EQ(receiverBefore.portNumber, 7);
  dialog_->SetLookaroundEnabled(true);
  answers_.push_back(Read(Choose(u"COM5:", u"", VK_TSOFT1)));
  Command(kPortDialogCommand);
  ASSERT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(155)) + " dialog"})) << "the dialog opened";

  std::vector<std::u16string> ports = shown_.ports;
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(ports, (std::vector<std::u16string>{u"BSP9: Bluetooth", u"COM5: GNSS receiver 7",
                                                u"COM6: Bluetooth serial port 00:11:22:33:aa:bb", u"COM7: USB ACM"}));
  EXPECT_EQ(Utf8(shown_.selected), "COM7: USB ACM");
  EXPECT_EQ(Utf8(shown_.receiverName), "Old receiver");
  EXPECT_TRUE(shown_.boxVisible);
  EXPECT_TRUE(shown_.boxChecked);
  EXPECT_FALSE(shown_.lookaroundOn) << "look-around is off while the dialog runs";
  EXPECT_TRUE(dialog_->IsLookaroundEnabled()) << "and on again afterwards";

  const auto after = Stored();
  const auto registryBefore = Lines(before.at("registry.txt"));
  const auto registryAfter = Lines(after.at("registry.txt"));
  EXPECT_EQ(Missing(registryBefore, registryAfter), (std::vector<std::string>{"\"GPSPortNumber\"=dword:00000007"}));
  std::vector<std::string> added = Missing(registryAfter, registryBefore);
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{"\"GPSPortName\"=sz:\"COM\"", "\"GPSPortNumber\"=dword:00000005"}));
  for (const char* name : {"GPSSystemSettings.inf", "GPSLookaroundSettings.inf", "GPSRouteSettings.inf"})
    EXPECT_EQ(after.at(name), before.at(name)) << name;
  vov::GPSSettings expected = receiverBefore;
  expected.portName = u"COM";
  expected.portNumber = 5;
  EXPECT_EQ(Describe(ReceiverFile()), Describe(expected)) << "only the port number changed";

  // The walk's first five seconds through the port, then the ticks that
  // read them.
  const std::string walk = screens_test::DemoWalkStart();
  const enginetest::Degrees at = screens_test::LastRmcPosition(walk);
  ASSERT_NE(at.latitude, 0.0);
  ASSERT_NO_FATAL_FAILURE(screens_test::SendToPort(receiver_.master(), receiver_.slave(), walk));
  ASSERT_NO_FATAL_FAILURE(StartTicking());
  Pass(3000);
  screens_test::ExpectAFixAt(engine_.get(), at);
}

// Back stores nothing: the registry and the engine's settings files are the
// same bytes, whatever was changed in the dialog; the engine's receiver stays
// on its port.
TEST_F(ReceiverPortDialogTest, BackStoresNothing) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const auto before = Stored();
  answers_.push_back(Read([](HWND window) {
    SendMessageW(GetDlgItem(window, screens::kTurnOffBluetoothCheckId), BM_SETCHECK, BST_UNCHECKED, 0);
    Choose(u"BSP9:", u"Another receiver", VK_TSOFT2)(window);
  }));
  Command(kPortDialogCommand);
  ASSERT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(155)) + " dialog"})) << "the dialog opened";
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(ReceiverFile().portNumber, 7);
}

// With the other Bluetooth stack the box is hidden and disabled, and Save
// leaves its value alone; the receiver's new name reaches the engine, the
// registry and screen 0's receiver row, whose Enter opened the dialog.
TEST_F(ReceiverPortDialogTest, TheOtherStackHidesTheBoxAndTheReceiverRowOpensTheDialog) {
  shell_test::SetDword(kWidcommKey, u"StackMode", 1);
  shell_test::DeleteValue(shell::kProgramKey, u"AutoTurnOffBluetooth");
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(dialog_->GetCurrentScreenId(), screens::kMainStatusScreen);
  const std::u16string rowStart = catalog_.Format(kReceiverRowText, {u"Old receiver", u""});
  std::vector<std::u16string> rows = Rows();
  const auto holds = [](const std::u16string& part) {
    return [part](const std::u16string& row) { return row.find(part) != std::u16string::npos; };
  };
  const auto row = std::find_if(rows.begin(), rows.end(), holds(rowStart));
  ASSERT_NE(row, rows.end()) << Joined(rows);
  SelectRow(static_cast<int>(row - rows.begin()));
  answers_.push_back(Read(Choose(u"COM6:", u"New receiver", VK_TSOFT1)));
  PressAt(dialog_->GetMainList(), VK_RETURN);
  shell_test::PumpMessages();
  Pass(2000);
  ASSERT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(155)) + " dialog"})) << "the dialog opened";
  EXPECT_FALSE(shown_.boxVisible);
  EXPECT_FALSE(shown_.boxEnabled);
  EXPECT_EQ(shell_test::GetDword(shell::kProgramKey, u"AutoTurnOffBluetooth"), 0xDEADu) << "not written";
  EXPECT_EQ(Utf8(shell_test::GetString(shell::kProgramKey, u"GPSReceiverName")), "New receiver");
  EXPECT_EQ(shell_test::GetDword(shell::kProgramKey, u"GPSPortNumber"), 6u);
  const vov::GPSSettings receiver = ReceiverFile();
  EXPECT_EQ(Utf8(receiver.receiverName), "New receiver");
  EXPECT_EQ(receiver.portNumber, 6);
  rows = Rows();
  const std::u16string renamed = catalog_.Format(kReceiverRowText, {u"New receiver", u""});
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), holds(renamed))) << Joined(rows);
}

// A Bluetooth port whose name has no number (the table names the device
// "com:"): saving it stores its letters and leaves the port number as it
// was, in the registry and in the engine.
TEST_F(ReceiverPortDialogTest, APortWithoutANumberLeavesTheNumberAlone) {
  testing_support::PseudoTerminal unnumbered;
  ASSERT_NO_FATAL_FAILURE(AddDevice(u"com:", "rfcomm2", unnumbered, [&](const std::string& node) {
    host_.tree().AddRfcomm("rfcomm2", "00:11:22:33:ee:ff", node);
  }));
  ASSERT_NO_FATAL_FAILURE(Open());
  answers_.push_back(Read(Choose(u"com:", u"", VK_TSOFT1)));
  Command(kPortDialogCommand);
  ASSERT_EQ(notes_, (std::vector<std::string>{"dialog " + Utf8(T(155)) + " dialog"})) << "the dialog opened";
  EXPECT_EQ(std::count(shown_.ports.begin(), shown_.ports.end(), u"com: Bluetooth serial port 00:11:22:33:ee:ff"), 1)
      << "listed once";
  EXPECT_EQ(Utf8(shell_test::GetString(shell::kProgramKey, u"GPSPortName")), "COM");
  EXPECT_EQ(shell_test::GetDword(shell::kProgramKey, u"GPSPortNumber"), 7u);
  const vov::GPSSettings receiver = ReceiverFile();
  EXPECT_EQ(Utf8(receiver.portName), "COM");
  EXPECT_EQ(receiver.portNumber, 7);
}

// A device name split into the port's letters and number: upper-cased, the
// digits right after the letters, a number no port can have refused.
TEST(SplitPortName, LettersAndTheNumberAfterThem) {
  const struct {
    const char16_t* device;
    const char16_t* prefix;
    int number;
  } cases[] = {
      {u"COM5:", u"COM", 5},      {u"com10:", u"COM", 10},    {u"BSP1:", u"BSP", 1},
      {u"COM:", u"COM", -1},      {u"5:", u"", 5},            {u":", u"", -1},
      {u"", u"", -1},             {u"COM32767:", u"COM", 32767}, {u"COM32768:", u"COM", -1},
      {u"COM99999999999999999999:", u"COM", -1},
  };
  for (const auto& c : cases) {
    std::u16string prefix = u"unchanged";
    int number = -2;
    screens::SplitPortName(c.device, prefix, number);
    EXPECT_EQ(Utf8(prefix), Utf8(c.prefix)) << Utf8(c.device);
    EXPECT_EQ(number, c.number) << Utf8(c.device);
  }
}

}  // namespace
