// The receiver's port dialog: which serial port the receiver is on and its
// name, and, on the system's own Bluetooth stack, whether the radio is
// switched off again when the receiver's link ends.
//
// The ports offered are those the system lists: every active driver whose
// device name begins with "COM" (with its driver's friendly name), then every
// paired Bluetooth serial port. Each entry keeps the port's name prefix and
// number apart from the text shown, so what is saved is the port's own and
// never read back out of "COM5: u-blox 7".
//
// Save stores the port and the receiver name in the engine's receiver
// settings (which reopens the receiver) and in the program's values; Back
// stores nothing.
#pragma once

#include <string>
#include <vector>

#include "app/screens/SettingsDialog.h"
#include "app/shell/EngineCalls.h"
#include "typelib/VovLib.h"

namespace shell {
class CCoreSession;
class CStringCatalog;
}  // namespace shell

namespace screens {

inline constexpr int kReceiverPortDialogTemplate = 210;
inline constexpr int kReceiverPortListId = 1030;
inline constexpr int kReceiverNameEditId = 1007;
inline constexpr int kTurnOffBluetoothCheckId = 1003;

// Where the system lists its ports, under HKEY_LOCAL_MACHINE.
inline constexpr char16_t kActiveDriversKey[] = u"Drivers\\Active";
inline constexpr char16_t kBluetoothPortsKey[] = u"Software\\Microsoft\\Bluetooth\\Serial\\Ports";

// One port the receiver can be on.
struct ReceiverPort {
  std::u16string device;        // as the system names it: "COM5:"
  std::u16string friendlyName;  // the driver's; "Bluetooth" for a paired port
  // The device name upper-cased and split: its leading letters ("COM") and
  // the digits after them (5). Either may be missing (empty, -1): saving
  // then leaves that setting as it was.
  std::u16string prefix;
  int number = -1;

  // What the list shows: "COM5: u-blox 7".
  std::u16string Text() const;
};

// The ports of the registry in the order above, a device listed twice kept
// once (its first entry), device names compared without regard to case.
std::vector<ReceiverPort> ListReceiverPorts();

// Upper-cases `device` and splits it into its leading letters and the
// decimal digits right after them ("com10:" -> "COM", 10). No letters: an
// empty prefix; no digits, or a number a port cannot have: -1.
void SplitPortName(const std::u16string& device, std::u16string& prefix, int& number);

class CReceiverPortDialog : public CSettingsDialog {
 public:
  // `core` is held for the dialog's life.
  CReceiverPortDialog(shell::CStringCatalog& catalog, IGPSCore* core);

 private:
  bool OnInit() override;
  bool Save() override;
  // Fills the controls from the engine's receiver settings, and stores
  // them back; a failed engine call raises shell::CEngineError.
  void Fill();
  void Store();

  shell::EngineRef<IGPSCore> m_core;
  shell::EngineRef<IGPSSettingsObject> m_settings;
  std::vector<ReceiverPort> m_ports;
  bool m_systemStack = true;
};

// The receiver's port dialog run modally over the active window with the
// session's look-around announcements switched off, and the previous state
// put back afterwards; an engine failure is logged and ends it. Always 1.
int RunReceiverSettingsDialog(shell::CCoreSession& session, shell::CStringCatalog& catalog);

}  // namespace screens
