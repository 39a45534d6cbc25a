/*
 * Builds and runs the receiver port dialog. ListReceiverPorts reads the registry's active drivers
 * and paired Bluetooth ports into ReceiverPort entries, whose device names SplitPortName splits
 * into a prefix and a number. OnInit sets the labels and the Bluetooth check box, then Fill, after
 * a settling pause, reads the engine's receiver settings into m_settings, fills the list and
 * selects the entry naming the current port. Store writes the chosen entry and the name back
 * through that same m_settings, so it only reaches the engine once Fill has obtained it.
 * RunReceiverSettingsDialog runs the dialog modally with look-around announcements off.
 */
#include "app/screens/ReceiverPortDialog.h"

#include <cstddef>
#include <string>

#include "app/shell/BusyIndicator.h"
#include "app/shell/CoreSession.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/com/runtime.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace screens {
namespace {

using platform::ui::ControlKind;
using platform::ui::DialogItem;
using platform::ui::DialogTemplate;

constexpr DWORD kCaptionText = 155;
constexpr DWORD kPortLabelText = 267;
constexpr DWORD kNameLabelText = 268;
constexpr DWORD kTurnOffBluetoothText = 423;

constexpr int kPortLabelId = 1040;
constexpr int kNameLabelId = 1041;

// The system takes its time to list a port that has just appeared; the
// dialog waits this long before it reads the list.
constexpr DWORD kSettleMs = 2000;
// The longest receiver name stored.
constexpr std::size_t kMaxReceiverNameChars = 255;
// The highest port number the engine's settings hold.
constexpr int kMaxPortNumber = 0x7FFF;

constexpr char16_t kBluetoothName[] = u"Bluetooth";
constexpr char16_t kComPrefix[] = u"COM";

const DialogItem kItems[] = {
    {ControlKind::kStatic, kPortLabelId, u""},
    {ControlKind::kSpinList, kReceiverPortListId, u"", LBS_NOTIFY},
    {ControlKind::kStatic, kNameLabelId, u""},
    {ControlKind::kEdit, kReceiverNameEditId, u"", ES_AUTOHSCROLL},
    {ControlKind::kCheckBox, kTurnOffBluetoothCheckId, u""},
};
const DialogTemplate kTemplate{u"", 0, kItems};

// Only the ASCII letters a to z change, so case is ignored for those alone: u'c' becomes u'C', any
// other character stays as it is.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

std::u16string Upper(std::u16string text) {
  for (char16_t& c : text) c = Upper(c);
  return text;
}

// Used by AddPort, so "com5:" and "COM5:" count as one device.
bool SameDevice(const std::u16string& a, const std::u16string& b) { return Upper(a) == Upper(b); }

// Names shorter than three characters are rejected before substr is taken; "com1:" passes because
// its first three characters upper-case to "COM".
bool StartsWithCom(const std::u16string& name) {
  return name.size() >= 3 && Upper(name.substr(0, 3)) == kComPrefix;
}

// The first entry for a device wins; a later one with the same name (compared case-blind) is
// dropped, so an active driver's friendly name is kept over the Bluetooth label.
void AddPort(std::vector<ReceiverPort>& ports, const std::u16string& device, const std::u16string& friendlyName) {
  for (const ReceiverPort& port : ports)
    if (SameDevice(port.device, device)) return;
  ReceiverPort port;
  port.device = device;
  port.friendlyName = friendlyName;
  // The prefix and number are worked out once here, so Store saves them as they are and never
  // parses the shown text.
  SplitPortName(device, port.prefix, port.number);
  ports.push_back(std::move(port));
}

// The engine's receiver settings; a failed call raises.
shell::EngineRef<IGPSSettingsObject> ReceiverSettings(IGPSCore* core) {
  return ENGINE_OBJECT(IGPSSettingsObject, IGPSCore, core, GPSGetSettings);
}

}  // namespace

// Device "COM5:" with no friendly name shows "COM5:"; with "Bluetooth" it shows "COM5: Bluetooth".
std::u16string ReceiverPort::Text() const {
  return friendlyName.empty() ? device : device + u" " + friendlyName;
}

// Trace: "com10:" upper-cases to "COM10:"; the letters stop at index 3, giving prefix "COM"; the
// digits 1 and 0 give 10, and the loop stops at ':'. The prefix is always set, even when the
// number is then rejected.
void SplitPortName(const std::u16string& device, std::u16string& prefix, int& number) {
  const std::u16string upper = Upper(device);
  std::size_t at = 0;
  while (at < upper.size() && upper[at] >= u'A' && upper[at] <= u'Z') ++at;
  prefix = upper.substr(0, at);
  number = -1;
  long value = 0;
  std::size_t digits = 0;
  for (; at < upper.size() && upper[at] >= u'0' && upper[at] <= u'9'; ++at, ++digits) {
    // The bound is checked after each digit, so value never grows past one digit beyond 32767;
    // "COM99999" returns with number still -1.
    value = value * 10 + (upper[at] - u'0');
    if (value > kMaxPortNumber) return;
  }
  if (digits > 0) number = static_cast<int>(value);
}

std::vector<ReceiverPort> ListReceiverPorts() {
  std::vector<ReceiverPort> ports;
  std::vector<std::u16string> keys;
  shell::RegEnumSubKeys(shell::kRootLocalMachine, kActiveDriversKey, nullptr, keys);
  for (const std::u16string& key : keys) {
    const std::u16string path = std::u16string(kActiveDriversKey) + u"\\" + key;
    std::u16string device;
    // Entries without a Name value, or whose name does not begin with "COM", are skipped.
    if (!shell::RegReadString(shell::kRootLocalMachine, path.c_str(), u"Name", device) || !StartsWithCom(device))
      continue;
    std::u16string driver, friendlyName;
    // The Key value names the driver's own key; if it or its FriendlyName is missing, the entry is
    // listed with an empty friendly name.
    if (shell::RegReadString(shell::kRootLocalMachine, path.c_str(), u"Key", driver) && !driver.empty())
      shell::RegReadString(shell::kRootLocalMachine, driver.c_str(), u"FriendlyName", friendlyName);
    AddPort(ports, device, friendlyName);
  }
  // Bluetooth ports come after the active drivers, and AddPort drops any whose device is already
  // listed.
  shell::RegEnumSubKeys(shell::kRootLocalMachine, kBluetoothPortsKey, nullptr, keys);
  for (const std::u16string& key : keys) {
    const std::u16string path = std::u16string(kBluetoothPortsKey) + u"\\" + key;
    std::u16string device;
    // An empty Port value lists nothing.
    if (shell::RegReadString(shell::kRootLocalMachine, path.c_str(), u"Port", device) && !device.empty())
      AddPort(ports, device, kBluetoothName);
  }
  return ports;
}

// The reference added here is the one m_core holds for the dialog's life; a null core leaves
// m_core empty, and Fill then stops before reading any settings.
CReceiverPortDialog::CReceiverPortDialog(shell::CStringCatalog& catalog, IGPSCore* core)
    : CSettingsDialog(catalog, kReceiverPortDialogTemplate, kCaptionText, kTemplate) {
  if (core != nullptr) core->AddRef();
  m_core.reset(core);
}

bool CReceiverPortDialog::OnInit() {
  SetItemText(kPortLabelId, Catalog().GetText(kPortLabelText));
  SetItemText(kNameLabelId, Catalog().GetText(kNameLabelText));
  SetItemText(kTurnOffBluetoothCheckId, Catalog().GetText(kTurnOffBluetoothText));
  // Limits typing to 255 characters; Store cuts the text to the same length again before saving.
  SendMessageW(Item(kReceiverNameEditId), EM_LIMITTEXT, kMaxReceiverNameChars, 0);
  // The other Bluetooth stack keeps the radio itself: the box means nothing
  // there.
  m_systemStack = !shell::ProgramValueExists(shell::values::kStackMode);
  // When the program value kStackMode exists, the box is hidden and disabled, and Store then
  // leaves kAutoTurnOffBluetooth untouched.
  if (m_systemStack) {
    SetChecked(kTurnOffBluetoothCheckId, shell::ReadProgramDword(shell::values::kAutoTurnOffBluetooth) != 0);
  } else {
    ShowWindow(Item(kTurnOffBluetoothCheckId), SW_HIDE);
    EnableWindow(Item(kTurnOffBluetoothCheckId), FALSE);
  }
  // The list is read under the busy indicator (stopped on every way out).
  shell::CBusyIndicator busy(FALSE, &Catalog());
  busy.Start(TRUE);
  // A failing engine call in Fill is caught here, so the busy indicator is still stopped and the
  // dialog still opens, perhaps with an empty or partly filled list.
  shell::RunEngineGuarded("receiver port dialog: filling", [&] { Fill(); });
  busy.Stop();
  SetFocus(Item(kReceiverPortListId));
  return false;
}

void CReceiverPortDialog::Fill() {
  // Blocks the user-interface thread for two seconds on every opening, under the busy indicator.
  Sleep(kSettleMs);
  // With no core or no settings object the list stays empty, and Store then writes only the check
  // box.
  if (m_core == nullptr) return;
  m_settings = ReceiverSettings(m_core.get());
  if (m_settings == nullptr) return;
  const std::u16string portName = ENGINE_TEXT(IGPSSettingsObject, m_settings, GetGPSPortName);
  SHORT portNumber = 0;
  ENGINE_CALL(IGPSSettingsObject, m_settings, GetGPSPortNumber, &portNumber);
  // Portname "COM" and number 5 give "COM5"; the first entry whose upper-cased text contains it is
  // selected.
  const std::u16string current = Upper(portName + platform::Utf8ToUtf16(std::to_string(portNumber)));

  m_ports = ListReceiverPorts();
  HWND list = Item(kReceiverPortListId);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  int selected = -1;
  for (std::size_t i = 0; i < m_ports.size(); ++i) {
    const std::u16string text = m_ports[i].Text();
    const LRESULT item = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // A negative result is a list box error; that port gets no row.
    if (item < 0) continue;
    // The row keeps its index into m_ports as item data, because a row's position need not equal
    // that index; Store maps back through it.
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
    if (selected < 0 && Upper(text).find(current) != std::u16string::npos) selected = static_cast<int>(item);
  }
  if (selected >= 0) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);

  SetItemText(kReceiverNameEditId, ENGINE_TEXT(IGPSSettingsObject, m_settings, GetGPSReceiverName));
}

bool CReceiverPortDialog::Save() {
  // A failed engine call is logged and keeps the dialog open.
  return shell::RunEngineGuarded("receiver port dialog: saving", [&] { Store(); });
}

void CReceiverPortDialog::Store() {
  // The check box is stored before the settings check, so it is saved even when the engine
  // settings were never read.
  if (m_systemStack)
    shell::WriteProgramDword(shell::values::kAutoTurnOffBluetooth, IsChecked(kTurnOffBluetoothCheckId) ? 1 : 0);
  if (m_settings == nullptr) return;
  HWND list = Item(kReceiverPortListId);
  const LRESULT item = SendMessageW(list, LB_GETCURSEL, 0, 0);
  // With no selection the index is -1 and the port settings are left as they were.
  const LRESULT index = item >= 0 ? SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(item), 0) : -1;
  if (index >= 0 && static_cast<std::size_t>(index) < m_ports.size()) {
    const ReceiverPort& port = m_ports[static_cast<std::size_t>(index)];
    // An empty prefix or a number of -1 leaves that setting unchanged in both the engine and the
    // program's values.
    if (!port.prefix.empty()) {
      ENGINE_CALL(IGPSSettingsObject, m_settings, SetGPSPortName, com::NewBstr(port.prefix));
      shell::WriteProgramString(shell::values::kGPSPortName, port.prefix);
    }
    if (port.number >= 0) {
      ENGINE_CALL(IGPSSettingsObject, m_settings, SetGPSPortNumber, static_cast<SHORT>(port.number));
      shell::WriteProgramDword(shell::values::kGPSPortNumber, static_cast<DWORD>(port.number));
    }
  }
  const std::u16string name = ItemText(kReceiverNameEditId).substr(0, kMaxReceiverNameChars);
  ENGINE_CALL(IGPSSettingsObject, m_settings, SetGPSReceiverName, com::NewBstr(name));
  shell::WriteProgramString(shell::values::kGPSReceiverName, name);
  VARIANT_BOOL opened = VARIANT_FALSE;
  // The setters above only change m_settings; this call hands the whole object to the core.
  ENGINE_CALL(IGPSCore, m_core, GPSSetSettings, m_settings.get(), &opened);
}

// Look-around announcements are off while the dialog runs. On an exception the previous state is
// put back and the exception rethrown, so RunEngineGuarded logs it; the normal path restores it
// too. The result is 1 either way.
int RunReceiverSettingsDialog(shell::CCoreSession& session, shell::CStringCatalog& catalog) {
  shell::RunEngineGuarded("RunReceiverSettingsDialog", [&] {
    const bool previous = session.IsLookaroundEnabled();
    session.SetLookaroundEnabled(false);
    try {
      const shell::EngineRef<IGPSCore> core(session.GetCore());
      CReceiverPortDialog dialog(catalog, core.get());
      dialog.DoModal(GetActiveWindow());
    } catch (...) {
      session.SetLookaroundEnabled(previous);
      throw;
    }
    session.SetLookaroundEnabled(previous);
  });
  return 1;
}

}  // namespace screens
