// The address wizard: four modal dialogs one after another (map, city or
// postal code, street, house number), each filled by the engine's address
// search, that end in one address object of the engine. The commands that
// set a destination, a virtual position or a waypoint by address, and the
// command listener with an address it parsed, run it.
//
// User-interface thread only.
#pragma once

#include <string>

#include "app/shell/CommandListener.h"
#include "app/shell/CoreSession.h"
#include "platform/com/oleauto.h"
#include "typelib/VovLib.h"

namespace shell {
class CStringCatalog;
}

namespace screens {

// The dialogs' templates, in step order, and the menu bar of steps 2 to 4.
inline constexpr int kMapStepTemplate = 212;
inline constexpr int kCityStepTemplate = 213;
inline constexpr int kStreetStepTemplate = 217;
inline constexpr int kNumberStepTemplate = 224;
inline constexpr UINT kAddressStepMenuBar = 239;
// The controls: the edit, the spin list and its up-down, the labels.
inline constexpr int kAddressEditId = 1000;
inline constexpr int kAddressListId = 1005;
inline constexpr int kAddressUpDownId = 1006;
inline constexpr int kMapLabelId = 1032;
inline constexpr int kCityLabelId = 1035;
inline constexpr int kStreetPlaceLabelId = 1037;
inline constexpr int kStreetLabelId = 1038;
inline constexpr int kHintLabelId = 1039;
inline constexpr int kNumberLabelId = 1048;
inline constexpr int kNumberStreetLabelId = 1069;
// The commands of the steps' menu bar.
inline constexpr UINT kAddressNextCommand = 32803;
inline constexpr UINT kAddressBackCommand = 32802;
inline constexpr UINT kAddressClearCommand = 32944;
inline constexpr UINT kAddressMenuKey = 32945;
// What is said as address entry begins.
inline constexpr DWORD kAddressEntryBeginsText = 583;

// The search modes of the main window.
inline constexpr DWORD kSearchByCity = 0;
inline constexpr DWORD kSearchByPostalCode = 1;

// Where a wizard starts: the step and the map and city it is given.
struct AddressWizardStart {
  int step = 1;
  std::u16string map;
  std::u16string city;
};
// The start the registry gives: without `DefaultMap` step 1; with it step 2,
// and step 3 when searching by city and `DefaultCity` is there too.
AddressWizardStart ReadAddressWizardStart(DWORD searchMode);

class CAddressWizard {
 public:
  // The catalogue and the session outlive the wizard; the dialogs are
  // owned by `hParent` (null: none).
  CAddressWizard(shell::CStringCatalog& catalog, shell::CCoreSession& session, HWND hParent);
  ~CAddressWizard();
  CAddressWizard(const CAddressWizard&) = delete;
  CAddressWizard& operator=(const CAddressWizard&) = delete;

  // Keeps the texts (each cut at 255 characters); a start step above 1
  // selects the map in the engine, above 2 searches the city, taking the
  // first found. A step outside 1 to 4 is 1. False when the engine could
  // not be asked (the wizard then starts at step 1).
  bool Init(const std::u16string& map, const std::u16string& city, const std::u16string& houseNumber, int startStep,
            DWORD searchMode, DWORD automatic, const std::u16string& streetSearch);
  // Runs the steps until an address is chosen or the user cancels; look-around
  // announcements are off meanwhile and put back as they were on every way
  // out. A dialog that ends with anything but its Next (1), Cancel (2) or
  // Back (32802) ends the wizard as Cancel.
  void Run();
  // The address chosen, handed to the caller; null when none.
  shell::EngineRef<IAddressObject> TakeResult() { return std::move(m_result); }
  // The step the wizard is at (5 once done).
  int GetStep() const { return m_nStep; }

 private:
  friend class CAddressStepDialog;
  INT_PTR RunStep(bool cameBack);

  shell::CStringCatalog& m_catalog;
  shell::CCoreSession& m_session;
  HWND m_hParent;
  shell::EngineRef<IGPSCore> m_core;
  shell::EngineRef<IAddressSearchConfigurationObject> m_config;
  std::u16string m_map;
  std::u16string m_city;
  LONG m_nCityIndex = -1;
  std::u16string m_street;
  std::u16string m_streetSearch;
  std::u16string m_houseNumber;
  DWORD m_dwAutomatic = 0;
  DWORD m_dwSearchMode = kSearchByCity;
  int m_nStep = 1;
  unsigned m_openedSteps = 0;  // bit n: step n's dialog has opened
  shell::EngineRef<IAddressObject> m_result;
};

// What the commands call: says that address entry begins, starts the wizard
// where the registry's defaults say (a map or city given replaces the
// default; a parsed address presets the street and house number) and runs
// it. The address chosen, or null.
shell::EngineRef<IAddressObject> RunAddressWizard(shell::CStringCatalog& catalog, shell::CCoreSession& session,
                                                  HWND hParent, DWORD searchMode, const std::u16string& map = {},
                                                  const std::u16string& city = {},
                                                  const shell::ParsedAddress* parsed = nullptr);

}  // namespace screens
