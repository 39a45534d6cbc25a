// The automatic-events dialog (template 226, soft keys 227): the user picks
// an event in the spin list and turns its speech, sound and vibration on or
// off. Options (the left soft key) plays the event's notification, restores
// the defaults of every event after a Yes, and turns vibration off or on for
// all events. Enter saves to the registry; Cancel reloads the stored table,
// dropping the edits, which took effect at once while the dialog was open.
#pragma once

#include <functional>

#include "app/screens/AutomaticEvents.h"
#include "platform/ui/window.h"

namespace shell {
class CStringCatalog;
}

namespace screens {

inline constexpr int kAutomaticEventsDialog = 226;
inline constexpr UINT kAutomaticEventsMenuBar = 227;

// Controls.
inline constexpr int kEventList = 1007;
inline constexpr int kEventListArrows = 1055;
inline constexpr int kSpeakCheck = 1003;
inline constexpr int kSoundCheck = 1004;
inline constexpr int kVibrateCheck = 1054;

// Soft keys and the commands of the Options menu.
inline constexpr UINT kOptionsSoftKey = 32927;
inline constexpr UINT kPlayCommand = 32928;
inline constexpr UINT kRestoreDefaultsCommand = 32929;
inline constexpr UINT kVibrationCommand = 32930;

// What the dialog needs of the vibration player: whether the device has one,
// and playing a pattern on it. Either may be empty (no player).
struct VibrationServices {
  std::function<bool()> isAvailable;
  std::function<void(const char16_t*)> playSong;
};

class CAutomaticEventsDialog {
 public:
  CAutomaticEventsDialog(CAutomaticEvents& events, shell::CStringCatalog& catalog, VibrationServices vibration,
                         HINSTANCE instance = nullptr);
  CAutomaticEventsDialog(const CAutomaticEventsDialog&) = delete;
  CAutomaticEventsDialog& operator=(const CAutomaticEventsDialog&) = delete;

  // Runs the dialog modally over `owner`: IDOK after Save, IDCANCEL after
  // Cancel; -1 when it could not be made.
  INT_PTR DoModal(HWND owner);

 private:
  static INT_PTR DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND hDlg);
  void FillList(HWND hDlg);
  void UpdateCheckBoxes(HWND hDlg);
  void UpdateVibrationItem(HWND hDlg);
  void OnCheckBox(HWND hDlg);
  void OnPlay(HWND hDlg);
  void OnRestoreDefaults(HWND hDlg);
  int SelectedIndex(HWND hDlg) const;
  bool HasVibrationPlayer() const;

  CAutomaticEvents& m_events;
  shell::CStringCatalog& m_catalog;
  VibrationServices m_vibration;
  HINSTANCE m_hInstance;
};

}  // namespace screens
