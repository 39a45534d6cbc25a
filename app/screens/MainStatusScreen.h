// Screen 0, the main status: in one list, the receiver's fix, where the user
// is, the destination, the nearest intersection and point of interest, the
// route, the next turn, movement, the pedometer, the city, the mode, the
// receiver, the date and time and the battery, each row asked of the engine
// (through the session and IGPSCore) in that order on every fill.
//
// A row is left out when the engine's object for it is not valid, and when
// the catalogue text it is written in is empty (a bare value means nothing
// to the listener). A fill whose engine call fails ends there, raising
// shell::CEngineError: the rows made so far stay.
//
// Row actions: where am I (screen 2), the intersection (screen 4), the
// nearest point of interest (screen 7), the route (screen 5) and the next
// turn (screen 1) show their screens; the pedometer asks whether to reset it;
// the city and the receiver open their settings through the hooks below; the
// mode switches between VOV and virtual mode.
#pragma once

#include <functional>
#include <string>

#include "app/screens/Screen.h"

namespace screens {

class CMainStatusScreen : public CScreen {
 public:
  static constexpr DWORD kTitleText = 179;
  static constexpr DWORD kRefreshIntervalMs = 60000;
  // The pedometer's question and its title.
  static constexpr DWORD kPedometerQuestionText = 520;
  static constexpr DWORD kPedometerQuestionTitle = 1;
  // After the pedometer was reset, screen 0 is filled again (timer 7) after
  // this long, once the question's box has gone.
  static constexpr UINT kPedometerRefreshDelayMs = 500;
  // The mode row's new text is spoken this long after the switch, once the
  // switch's own announcements are over.
  static constexpr UINT kModeSpeakDelayMs = 1000;
  // Spoken when the receiver's settings are asked for without a running
  // engine.
  static constexpr DWORD kEngineNotRunningText = 66;

  explicit CMainStatusScreen(IScreenHost& host);

  void SetId() override;
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;

  // What the city and receiver rows open: the default-city chooser and the
  // receiver's settings dialog, given by the main window once it has them.
  // Without one the row's action only fills the screen again. Either may
  // raise shell::CEngineError.
  void SetDefaultCityChooser(std::function<void()> choose) { m_chooseCity = std::move(choose); }
  void SetReceiverSettingsDialog(std::function<void()> open) { m_receiverSettings = std::move(open); }

 private:
  // Fills again without speaking, the focused row kept.
  void RefreshSilently();
  // The row actions.
  void AskPedometerReset();
  void ChooseCity();
  void ToggleMode();
  void OpenReceiverSettings();

  std::function<void()> m_chooseCity;
  std::function<void()> m_receiverSettings;
};

}  // namespace screens
