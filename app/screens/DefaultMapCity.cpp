/*
 * Stores the address wizard's default map and city as program values, taken from list dialogs,
 * message boxes and engine answers. ChooseDefaultMap lists the engine's city-search maps.
 * ChooseDefaultCity first requires a stored DefaultMap, then takes the where-am-I city in the
 * current mode, or offers the GPSMode city when the fix quality counts as a fix, or lists that
 * map's cities. Every path that stores a city goes through StoreCity, so an empty name is never
 * written. Each message box is followed by raising the newest open dialog again.
 */
#include "app/screens/DefaultMapCity.h"

#include <vector>

#include "app/shell/DialogMessageFilter.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/ListDialog.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/StringCatalog.h"

namespace screens {

namespace {

constexpr DWORD kDefaultMapTitle = 36;
constexpr DWORD kDefaultCityTitle = 37;
constexpr DWORD kTakeCurrentCityQuestion = 67;
constexpr DWORD kTakeCurrentCityCaption = 68;
constexpr DWORD kNoFixText = 72;
constexpr DWORD kNoDefaultMapCaption = 141;
constexpr DWORD kNoDefaultMapText = 276;
constexpr DWORD kCitySetText = 294;

// The newest open dialog, or the owner when none is open, to the front
// again once a message box has gone.
void BringTopDialogForward(HWND owner) {
  HWND top = shell::NewestOpenDialog();
  SetForegroundWindow(top != nullptr ? top : owner);
}

// The quality stays GPSQualityNoGPS when the engine returns no GPS object, so a missing object
// reads as no GPS.
GPSQuality VovFixQuality(IGPSCore* core) {
  const shell::EngineRef<IGPSObject> gps = ENGINE_OBJECT(IGPSObject, IGPSCore, core, GPSGet);
  GPSQuality quality = GPSQualityNoGPS;
  if (gps != nullptr) ENGINE_CALL(IGPSObject, gps, GetFixQuality, &quality);
  return quality;
}

// The city the where-am-I names in `mode`; false when its answer is not
// valid.
bool WhereAmICity(IGPSCore* core, Mode mode, std::u16string& city) {
  const shell::EngineRef<IWhereAmIObject> where = ENGINE_OBJECT(IWhereAmIObject, IGPSCore, core, WhereAmI, mode);
  if (where == nullptr) return false;
  VARIANT_BOOL valid = VARIANT_FALSE;
  ENGINE_CALL(IWhereAmIObject, where, IsValid, &valid);
  // An invalid answer leaves `city` untouched and reports false, so callers never store a stale or
  // partial name.
  if (valid == VARIANT_FALSE) return false;
  city = ENGINE_TEXT(IWhereAmIObject, where, GetCity);
  return true;
}

bool StoreCity(const std::u16string& city) {
  // An empty city would make the wizard start at a city step with nothing.
  if (city.empty()) return false;
  return shell::WriteProgramString(shell::values::kDefaultCity, city) != FALSE;
}

bool ChooseCityFromList(shell::CStringCatalog& catalog, IGPSCore* core, HWND owner, const std::u16string& map) {
  // The engine names its cities only: the second column stays empty.
  shell::CTwoStringListDialog dialog(catalog.GetText(kDefaultCityTitle).c_str(), nullptr, nullptr, &catalog);
  const std::vector<std::u16string> cities = shell::ReadCities(core, map, u"");
  std::u16string current;
  const bool hasCurrent = shell::ReadProgramString(shell::values::kDefaultCity, current);
  for (std::size_t i = 0; i < cities.size(); ++i) {
    dialog.AddPair(cities[i].c_str(), nullptr);
    // Each match overwrites the chosen index, so if the stored city appears twice, the later row
    // is the one preselected.
    if (hasCurrent && cities[i] == current) dialog.SetChosenIndex(static_cast<int>(i));
  }
  if (dialog.DoModal(owner) != IDOK) return false;
  return StoreCity(dialog.GetResultText());
}

}  // namespace

bool ChooseDefaultMap(shell::CStringCatalog& catalog, IGPSCore* core, HWND owner) {
  shell::CListDialog dialog(catalog.GetText(kDefaultMapTitle).c_str(), nullptr, nullptr, &catalog);
  const std::vector<std::u16string> maps = shell::ReadCitySearchMaps(core);
  std::u16string current;
  const bool hasCurrent = shell::ReadProgramString(shell::values::kDefaultMap, current);
  for (std::size_t i = 0; i < maps.size(); ++i) {
    dialog.AddItem(maps[i].c_str());
    if (hasCurrent && maps[i] == current) dialog.SetChosenIndex(static_cast<int>(i));
  }
  // Cancel and an empty result both count as no choice, and DefaultMap keeps its old value.
  if (dialog.DoModal(owner) != IDOK || dialog.GetResultText().empty()) return false;
  return shell::WriteProgramString(shell::values::kDefaultMap, dialog.GetResultText()) != FALSE;
}

bool ChooseDefaultCity(shell::CStringCatalog& catalog, IGPSCore* core, HWND owner, bool fromPosition,
                       const SpeakFunction& speak) {
  std::u16string map;
  // A missing or empty DefaultMap stops here, because the city list below has no map to read from.
  if (!shell::ReadProgramString(shell::values::kDefaultMap, map) || map.empty()) {
    MessageBoxW(owner, catalog.GetText(kNoDefaultMapText).c_str(), catalog.GetText(kNoDefaultMapCaption).c_str(),
                MB_OK | MB_ICONEXCLAMATION);
    BringTopDialogForward(owner);
    return false;
  }
  if (fromPosition) {
    Mode mode = GPSMode;
    ENGINE_CALL(IGPSCore, core, SystemGetCurrentMode, &mode);
    std::u16string city;
    // A failed where-am-I and a refused empty city both fall through to speaking text 72.
    if (WhereAmICity(core, mode, city) && StoreCity(city)) {
      if (speak) speak(catalog.Format(kCitySetText, {city}));
      return true;
    }
    if (speak) speak(catalog.GetText(kNoFixText));
    return false;
  }
  // Without a fix, or after No, control reaches the list. A Yes that yields no valid city returns
  // false without showing the list.
  if (shell::HasFix(VovFixQuality(core))) {
    const int answer = MessageBoxW(owner, catalog.GetText(kTakeCurrentCityQuestion).c_str(),
                                   catalog.GetText(kTakeCurrentCityCaption).c_str(), MB_YESNO | MB_ICONQUESTION);
    // The front window is restored before the answer is checked, so it happens for Yes and No
    // alike.
    BringTopDialogForward(owner);
    if (answer == IDYES) {
      std::u16string city;
      return WhereAmICity(core, GPSMode, city) && StoreCity(city);
    }
  }
  return ChooseCityFromList(catalog, core, owner, map);
}

}  // namespace screens
