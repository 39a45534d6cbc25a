// The automatic-events dialog on the window system's dialog templates and
// soft-key bars.
#include "app/screens/AutomaticEventsDialog.h"

#include <string>
#include <utility>

#include "app/shell/DeviceServices.h"
#include "app/shell/DialogMessageFilter.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/device/sound.h"
#include "platform/os/debug.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"

namespace screens {

namespace {

// Catalogue texts.
constexpr DWORD kTitleText = 1;
constexpr DWORD kSpeakText = 280;
constexpr DWORD kSoundText = 281;
constexpr DWORD kVibrateText = 282;
constexpr DWORD kRestoreQuestionText = 283;
constexpr DWORD kCaptionText = 288;
constexpr DWORD kOptionsKeyText = 278;
constexpr DWORD kCancelKeyText = 232;

// The menu items are the dialog's resource texts, as the phone's menu
// resource carried them; the soft keys are relabelled from the catalogue.
constexpr char16_t kDisableVibration[] = u"Disable Vibration";
constexpr char16_t kEnableVibration[] = u"Enable Vibration";

// The third item starts labelled for the default switch, which is on; UpdateVibrationItem sets the
// real label when the dialog opens and after each change.
constexpr platform::ui::MenuTemplateItem kOptionsItems[] = {
    {kPlayCommand, u"Play"},
    {kRestoreDefaultsCommand, u"Restore Defaults"},
    {kVibrationCommand, kDisableVibration},
};
// The Options soft key carries the menu above and Cancel ends the dialog; both labels are replaced
// from the catalogue in OnInitDialog.
constexpr platform::ui::MenuTemplateItem kMenuBar[] = {
    {kOptionsSoftKey, u"Options", 0, kOptionsItems},
    {IDCANCEL, u"Cancel"},
};

// Controls are declared without positions; OnInitDialog places and labels them for the screen's
// width. msctls_updown32 is the common controls' up-down class, used as the list's arrows.
constexpr platform::ui::DialogItem kItems[] = {
    {platform::ui::ControlKind::kSpinList, kEventList, u""},
    {platform::ui::ControlKind::kOther, kEventListArrows, u"", 0, u"msctls_updown32"},
    {platform::ui::ControlKind::kCheckBox, kSpeakCheck, u""},
    {platform::ui::ControlKind::kCheckBox, kSoundCheck, u""},
    {platform::ui::ControlKind::kCheckBox, kVibrateCheck, u""},
};
// The caption is empty here; OnInitDialog sets it from the catalogue.
constexpr platform::ui::DialogTemplate kTemplate{u"", 0, kItems};

void Place(HWND hDlg, int id, int x, int y, int width, int height) {
  // FALSE skips the repaint; the controls are placed only during WM_INITDIALOG.
  MoveWindow(GetDlgItem(hDlg, id), x, y, width, height, FALSE);
}

}  // namespace

// events and catalog are held by reference, so both must outlive the dialog.
CAutomaticEventsDialog::CAutomaticEventsDialog(CAutomaticEvents& events, shell::CStringCatalog& catalog,
                                               VibrationServices vibration, HINSTANCE instance)
    : m_events(events), m_catalog(catalog), m_vibration(std::move(vibration)), m_hInstance(instance) {}

INT_PTR CAutomaticEventsDialog::DoModal(HWND owner) {
  // Both templates are registered under their ids on every call, before the dialog is built from
  // them; if either registration fails, no dialog is made and the result is -1.
  if (!platform::ui::RegisterDialogTemplate(m_hInstance, kAutomaticEventsDialog, kTemplate) ||
      !platform::ui::RegisterMenuTemplate(m_hInstance, static_cast<int>(kAutomaticEventsMenuBar), kMenuBar))
    return -1;
  // `this` travels as the init parameter and comes back as WM_INITDIALOG's lParam.
  return DialogBoxParamW(m_hInstance, MAKEINTRESOURCEW(kAutomaticEventsDialog), owner, &DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CAutomaticEventsDialog::DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  // The program's dialogs' shared filter first: it keeps the dialog on the
  // stack of open dialogs, so that a command from another program brings
  // this dialog forward instead of switching the main window's screen under
  // it, and lets the screen reader take the keys.
  INT_PTR filtered = 0;
  if (shell::DialogMessageFilter(hDlg, message, wParam, lParam, &filtered)) {
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, filtered);
    return TRUE;
  }
  // Until WM_INITDIALOG stores `this` in DWLP_USER, messages find null and go unhandled; the
  // filter above runs even for those.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
  auto* self = reinterpret_cast<CAutomaticEventsDialog*>(GetWindowLongPtrW(hDlg, DWLP_USER));
  if (self == nullptr) return FALSE;
  // Nothing thrown here may leave the window procedure: the dialog answers
  // the message as not handled and runs on.
  try {
    return self->OnMessage(hDlg, message, wParam, lParam);
  } catch (...) {
    OutputDebugStringW(u"AutomaticEventsDialog: a message failed");
    return FALSE;
  }
}

INT_PTR CAutomaticEventsDialog::OnMessage(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog(hDlg);
      // The focus was set in OnInitDialog; returning TRUE would let the dialog manager choose it
      // instead.
      return FALSE;  // the focus is set on the list
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kEventList:
          // Only a change of selection updates the boxes; other list notifications are just marked
          // handled.
          if (HIWORD(wParam) == LBN_SELCHANGE) UpdateCheckBoxes(hDlg);
          return TRUE;
        case kSpeakCheck:
        case kSoundCheck:
        case kVibrateCheck:
          OnCheckBox(hDlg);
          return TRUE;
        case kPlayCommand:
          OnPlay(hDlg);
          return TRUE;
        case kRestoreDefaultsCommand:
          OnRestoreDefaults(hDlg);
          return TRUE;
        case kVibrationCommand:
          // Without a vibration player the command does nothing, even if the disabled menu item
          // sends it.
          if (!HasVibrationPlayer()) return TRUE;
          // Toggles: a switch of 0 becomes 1 and any nonzero value becomes 0.
          m_events.SetVibrationSwitch(m_events.Snapshot()->VibrationSwitch() != 0 ? 0 : 1);
          UpdateVibrationItem(hDlg);
          return TRUE;
        case IDOK:
          // The table already holds every edit, so Save writes it as it stands; a failed write
          // still closes the dialog.
          m_events.SaveEvents();
          EndDialog(hDlg, IDOK);
          return TRUE;
        case IDCANCEL:
          // Edits have been live since they were made; reloading from the registry drops them for
          // the event sink too.
          m_events.LoadEvents();
          EndDialog(hDlg, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    default:
      return FALSE;
  }
}

void CAutomaticEventsDialog::OnInitDialog(HWND hDlg) {
  shell::MenuBarCreate(kAutomaticEventsMenuBar, hDlg, m_hInstance);
  shell::MenuBarSetButtonText(hDlg, kOptionsSoftKey, m_catalog.GetText(kOptionsKeyText).c_str());
  shell::MenuBarSetButtonText(hDlg, IDCANCEL, m_catalog.GetText(kCancelKeyText).c_str());
  const int width = GetSystemMetrics(SM_CXSCREEN);
  // The dialog covers the whole screen except the height of the soft-key bar.
  MoveWindow(hDlg, 0, 0, width, GetSystemMetrics(SM_CYSCREEN) - GetSystemMetrics(SM_CYMENU), FALSE);
  SetWindowTextW(hDlg, m_catalog.GetText(kCaptionText).c_str());

  // With a 240-pixel screen the list spans x 5 to 200, and the arrows sit at 197 to 227,
  // overlapping the list by 3 pixels.
  Place(hDlg, kEventList, 5, 10, width - 45, 30);
  Place(hDlg, kEventListArrows, width - 43, 10, 30, 30);
  // Makes the list the up-down control's buddy.
  SendDlgItemMessageW(hDlg, kEventListArrows, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(hDlg, kEventList)), 0);
  const struct {
    int id;
    DWORD text;
    int y;
  } boxes[] = {{kSpeakCheck, kSpeakText, 55}, {kSoundCheck, kSoundText, 85}, {kVibrateCheck, kVibrateText, 115}};
  for (const auto& box : boxes) {
    Place(hDlg, box.id, 5, box.y, width - 10, 25);
    SetDlgItemTextW(hDlg, box.id, m_catalog.GetText(box.text).c_str());
  }

  FillList(hDlg);
  SetFocus(GetDlgItem(hDlg, kEventList));
  // After FillList, which selects row 0 and sets the boxes; the menu label then matches the stored
  // switch.
  UpdateVibrationItem(hDlg);
}

void CAutomaticEventsDialog::FillList(HWND hDlg) {
  // The list keeps each row's index, never a pointer into a table: a reload
  // replaces the table, and the index names the same row in the new one.
  HWND list = GetDlgItem(hDlg, kEventList);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  const EventTableSnapshot table = m_events.Snapshot();
  for (std::size_t i = 0; i < table->Count(); ++i) {
    const LRESULT item = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(table->At(i)->szName));
    // LB_ADDSTRING may place the string somewhere other than the end, so the row index goes with
    // the returned position. A negative result means the add failed, and that row gets no data.
    if (item >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(item), static_cast<LPARAM>(i));
  }
  // Selects the first entry; UpdateCheckBoxes then reads its flags.
  SendMessageW(list, LB_SETCURSEL, 0, 0);
  UpdateCheckBoxes(hDlg);
}

int CAutomaticEventsDialog::SelectedIndex(HWND hDlg) const {
  HWND list = GetDlgItem(hDlg, kEventList);
  const LRESULT item = SendMessageW(list, LB_GETCURSEL, 0, 0);
  // No selection returns -1 (LB_ERR).
  if (item < 0) return -1;
  const LRESULT index = SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(item), 0);
  // Data outside 0 to 13 also gives -1, so callers never index past the table.
  return index >= 0 && static_cast<std::size_t>(index) < kAutomaticEventCount ? static_cast<int>(index) : -1;
}

bool CAutomaticEventsDialog::HasVibrationPlayer() const {
  // An empty function is tested first, because calling it would throw.
  return m_vibration.isAvailable && m_vibration.isAvailable();
}

void CAutomaticEventsDialog::UpdateCheckBoxes(HWND hDlg) {
  const int index = SelectedIndex(hDlg);
  const EventTableSnapshot table = m_events.Snapshot();
  const AutomaticEventRecord* record = index >= 0 ? table->At(static_cast<std::size_t>(index)) : nullptr;
  // With no row selected, every box is cleared and Sound and Vibrate are disabled; Speak is never
  // disabled.
  const DWORD flags = record != nullptr ? record->dwNotificationFlags : 0;
  CheckDlgButton(hDlg, kSpeakCheck, (flags & kNotifySpeak) != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, kSoundCheck, (flags & kNotifySound) != 0 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(hDlg, kVibrateCheck, (flags & kNotifyVibrate) != 0 ? BST_CHECKED : BST_UNCHECKED);
  // A disabled box keeps its check, so OnCheckBox keeps that flag bit as it was.
  EnableWindow(GetDlgItem(hDlg, kSoundCheck), record != nullptr && record->szSoundFile[0] != u'\0');
  EnableWindow(GetDlgItem(hDlg, kVibrateCheck),
               record != nullptr && HasVibrationPlayer() && record->szVibrationPattern[0] != u'\0');
}

void CAutomaticEventsDialog::UpdateVibrationItem(HWND hDlg) {
  const bool on = m_events.Snapshot()->VibrationSwitch() != 0;
  // The label names the action: when the switch is on, the item reads Disable Vibration.
  shell::MenuBarSetItemText(hDlg, kVibrationCommand, on ? kDisableVibration : kEnableVibration);
  shell::MenuBarEnableItem(hDlg, kVibrationCommand, HasVibrationPlayer() ? TRUE : FALSE);
}

void CAutomaticEventsDialog::OnCheckBox(HWND hDlg) {
  const int index = SelectedIndex(hDlg);
  if (index < 0) return;
  // The flags are rebuilt from all three boxes, so only the speak, vibrate and sound bits survive
  // an edit.
  DWORD flags = 0;
  if (IsDlgButtonChecked(hDlg, kSpeakCheck) == BST_CHECKED) flags |= kNotifySpeak;
  if (IsDlgButtonChecked(hDlg, kVibrateCheck) == BST_CHECKED) flags |= kNotifyVibrate;
  if (IsDlgButtonChecked(hDlg, kSoundCheck) == BST_CHECKED) flags |= kNotifySound;
  // The index comes from SelectedIndex, which is already within range, so this call does not fail.
  m_events.SetNotificationFlags(static_cast<std::size_t>(index), flags);
}

void CAutomaticEventsDialog::OnPlay(HWND hDlg) {
  const int index = SelectedIndex(hDlg);
  const EventTableSnapshot table = m_events.Snapshot();
  const AutomaticEventRecord* record = index >= 0 ? table->At(static_cast<std::size_t>(index)) : nullptr;
  // Stops any sound that is playing, even when no row is selected.
  PlaySoundW(nullptr, nullptr, 0);
  if (record == nullptr) return;
  // Plays only what the row has switched on and has a text for; the global vibration switch is not
  // consulted here.
  if ((record->dwNotificationFlags & kNotifySound) != 0 && record->szSoundFile[0] != u'\0')
    shell::PlaySettingsSound(record->szSoundFile);
  // playSong is called only when it is set, whatever isAvailable says.
  if ((record->dwNotificationFlags & kNotifyVibrate) != 0 && record->szVibrationPattern[0] != u'\0' &&
      m_vibration.playSong)
    m_vibration.playSong(record->szVibrationPattern);
}

void CAutomaticEventsDialog::OnRestoreDefaults(HWND hDlg) {
  const std::u16string question = m_catalog.GetText(kRestoreQuestionText);
  const std::u16string title = m_catalog.GetText(kTitleText);
  // Anything but Yes leaves the table and the registry untouched.
  if (MessageBoxW(hDlg, question.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // The registry key is deleted at once, so a later Cancel reloads the defaults rather than the
  // values stored before.
  m_events.RestoreDefaults();
  // The list is rebuilt, returning the selection to the first row, and the menu label is reset
  // because the switch is back to its default.
  FillList(hDlg);
  UpdateVibrationItem(hDlg);
}

}  // namespace screens
