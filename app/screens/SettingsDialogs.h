// The settings dialogs on the shared frame: the receiver settings (the
// engine's system and look-around settings, the map folder and two device
// values of the registry), the preferences (arrival distances and the size of
// the announcement history) and the route recalculation preferences (heading
// averaging and two registry values).
//
// Each reads the engine's settings objects and the registry as it opens and
// stores nothing until Save. A typed number is read whole within the range
// its setting takes; a number that does not read, or an empty folder, keeps
// the dialog open with nothing stored: the refused field takes the focus and
// the dialog says which field takes what (catalogue 620, 621).
#pragma once

#include "app/screens/SettingsDialog.h"
#include "app/shell/CoreSession.h"

namespace shell {
class CAnnouncementHistory;
}

namespace screens {

class IScreenHost;

inline constexpr int kGpsSettingsTemplate = 206;
inline constexpr int kPreferencesTemplate = 219;
inline constexpr int kRecalculationTemplate = 240;

// The control ids of the three dialogs.
namespace settings_ids {
// Receiver settings.
inline constexpr int kHeadingMode = 1005;
inline constexpr int kUnits = 1007;
inline constexpr int kDetailedStreetNames = 1004;
inline constexpr int kMode = 1030;
inline constexpr int kMapFolder = 1002;
inline constexpr int kSwitchCommandLayout = 1061;
inline constexpr int kKeepDeviceOn = 1062;
inline constexpr int kPoiAuthor = 1000;
inline constexpr int kIntersectionSpeed = 1009;
// Preferences.
inline constexpr int kHistorySize = 1000;
inline constexpr int kArrivalDistance = 1001;
inline constexpr int kArrivedNear = 1002;
// Route recalculation.
inline constexpr int kHeadingAveraging = 1005;
inline constexpr int kWalkingSeconds = 1000;
inline constexpr int kPromptOnRecalculation = 1066;
inline constexpr int kMarkInteractiveItems = 1062;
}  // namespace settings_ids

// The ranges typed numbers are read in.
inline constexpr long kMaxIntersectionSpeed = 1000;
// Distances in feet or metres; far below where converting them would
// overflow.
inline constexpr long kMaxArrivalDistance = 100000;
// The history keeps at least one announcement, at most shell::kMaxHistorySize.
inline constexpr long kMinHistorySize = 1;
// The engine takes heading-averaging times of 1 to 300 seconds.
inline constexpr long kMinWalkingSeconds = 1;
inline constexpr long kMaxWalkingSeconds = 300;

// The engine's settings are read when the dialog is made (a failed call
// raises shell::CEngineError there: nothing opens).
class CGpsSettingsDialog : public CSettingsDialog {
 public:
  CGpsSettingsDialog(shell::CStringCatalog& catalog, IGPSCore& core);

 protected:
  bool OnInit() override;
  bool Save() override;

 private:
  IGPSCore& m_core;
  shell::EngineRef<ISystemSettingsObject> m_system;
  shell::EngineRef<ILookaroundSettingsObject> m_lookaround;
  Mode m_mode = GPSMode;
  std::u16string m_shownFolder;
};

class CPreferencesDialog : public CSettingsDialog {
 public:
  CPreferencesDialog(shell::CStringCatalog& catalog, IGPSCore& core, shell::CAnnouncementHistory& history);

 protected:
  bool OnInit() override;
  bool Save() override;

 private:
  IGPSCore& m_core;
  shell::CAnnouncementHistory& m_history;
  shell::EngineRef<ISystemSettingsObject> m_system;
  Units m_units = Imperial;
};

class CRecalculationDialog : public CSettingsDialog {
 public:
  CRecalculationDialog(shell::CStringCatalog& catalog, IGPSCore& core);

 protected:
  bool OnInit() override;
  bool Save() override;

 private:
  IGPSCore& m_core;
  shell::EngineRef<IGPSSettingsObject> m_receiver;
};

// The receiver settings dialog run modally over the active window (the main
// window when none is active) with the look-around announcements off for
// its duration and put back as they were after. What the dialog answered;
// -1 when the engine is not started or could not be asked.
INT_PTR RunGPSSettingsDialog(IScreenHost& host);

}  // namespace screens
