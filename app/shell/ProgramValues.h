// The user program's registry values: one table of every value the shell,
// the screens and the dialogs keep for themselves, with its key, type,
// default and meaning, and the readers and writers every one of them goes
// through. A DWORD reads as its default unless the value exists as a DWORD of
// four bytes; a string reads as missing unless it exists as a string. The
// point-of-interest search keeps its own table of values (app/screens/
// PoiSearch.h), and the automatic events theirs (the AutomaticEvents subkey).
#pragma once

#include <string>

#include "app/shell/ShellUtilities.h"

namespace shell {

enum class ProgramValueType { kDword, kString };

struct ProgramValue {
  const char16_t* name;
  ProgramValueType type;
  DWORD defaultNumber;  // what a DWORD value reads as when missing or mistyped
  const char* meaning;
  DWORD root = kRootLocalMachine;
  const char16_t* key = kProgramKey;
};

// The shell's keyboard flag and the Bluetooth stack's mode live outside the
// program's key.
inline constexpr char16_t kShellKey[] = u"Software\\Microsoft\\Shell";
inline constexpr char16_t kWidcommKey[] = u"Software\\WIDCOMM\\BtConfig\\General";

namespace values {
using enum ProgramValueType;

// Address search.
inline constexpr ProgramValue kDefaultMap{u"DefaultMap", kString, 0, "map the address wizard starts with"};
inline constexpr ProgramValue kDefaultCity{u"DefaultCity", kString, 0,
                                           "city the address wizard starts with (city mode only)"};
inline constexpr ProgramValue kCityStreetSearchMode{
    u"CityStreetSearchMode", kDword, 1, "1: city and street names are searched by their beginning; else whole names"};
inline constexpr ProgramValue kLastSelectedMap{u"LastSelectedMap", kString, 0, "wizard preset: map"};
inline constexpr ProgramValue kLastSelectedCity{u"LastSelectedCity", kString, 0, "wizard preset: city"};
inline constexpr ProgramValue kLastSelectedPostalCode{u"LastSelectedPostalCode", kString, 0,
                                                      "wizard preset: postal code"};
inline constexpr ProgramValue kLastSelectedStreetName{u"LastSelectedStreetName", kString, 0,
                                                      "wizard preset: street"};
inline constexpr ProgramValue kLastSelectedAddressNumber{u"LastSelectedAddressNumber", kString, 0,
                                                         "wizard preset: house number"};

// Routes.
inline constexpr ProgramValue kAutomaticRecalculation{u"AutomaticRecalculation", kDword, 1,
                                                      "recalculate the route when the user leaves it"};
inline constexpr ProgramValue kPromptOnRouteRecalculation{u"PromptOnRouteRecalculation", kDword, 1,
                                                          "ask before recalculating"};
inline constexpr ProgramValue kLastSavedRouteFileName{u"LastSavedRouteFileName", kString, 0,
                                                      "preset of the route-name input"};
inline constexpr ProgramValue kLastDestinationDescription{u"LastDestinationDescription", kString, 0,
                                                          "last destination: its description"};
inline constexpr ProgramValue kLastDestinationLatitude{u"LastDestinationLatitude", kString, 0,
                                                       "last destination: latitude (\"%f\")"};
inline constexpr ProgramValue kLastDestinationLongitude{u"LastDestinationLongitude", kString, 0,
                                                        "last destination: longitude (\"%f\")"};

// Lists and announcements.
inline constexpr ProgramValue kMarkInteractiveItems{u"MarkInteractiveItems", kDword, 1,
                                                    "list items that act on Enter carry a marker"};
inline constexpr ProgramValue kNotificationHistorySize{u"NotificationHistorySize", kDword, 10,
                                                       "size of the announcement history"};
inline constexpr ProgramValue kLastPOICategoryForLookAround{u"LastPOICategoryForLookAround", kString, 0,
                                                            "chosen look-around category"};
inline constexpr ProgramValue kPhoneNumberToSendLocation{u"PhoneNumberToSendLocation", kString, 0,
                                                         "preset of the text-message number input"};
inline constexpr ProgramValue kLastLatitudeEntered{u"LastLatitudeEntered", kString, 0,
                                                   "preset of the latitude input"};
inline constexpr ProgramValue kLastLongitudeEntered{u"LastLongitudeEntered", kString, 0,
                                                    "preset of the longitude input"};

// Folders.
inline constexpr ProgramValue kMapPOIDirectory{u"MapPOIDirectory", kString, 0,
                                               "folder of maps, points of interest, routes and traces"};
inline constexpr ProgramValue kSettingsDirectory{u"SettingsDirectory", kString, 0,
                                                 "folder of sounds and language files"};
inline constexpr ProgramValue kLocaleDirectory{u"LocaleDirectory", kString, 0, "folder of the string catalogues"};

// The receiver.
inline constexpr ProgramValue kGPSPortName{u"GPSPortName", kString, 0, "serial port name prefix (\"COM\")"};
inline constexpr ProgramValue kGPSPortNumber{u"GPSPortNumber", kDword, 0, "serial port number"};
inline constexpr ProgramValue kGPSReceiverName{u"GPSReceiverName", kString, 0, "receiver name"};
inline constexpr ProgramValue kAutoTurnOffBluetooth{
    u"AutoTurnOffBluetooth", kDword, 0, "switch the Bluetooth radio off again when the receiver link ends"};

// The device and the screen reader.
inline constexpr ProgramValue kGPSAutoSwitchCommandLayout{
    u"GPSAutoSwitchCommandLayout", kDword, 1, "switch the screen reader's command layout at start"};
inline constexpr ProgramValue kGPSKeepDeviceOn{u"GPSKeepDeviceOn", kDword, 1, "keep the device awake"};
inline constexpr ProgramValue kVersionString{u"VersionString", kString, 0, "version shown in About"};
inline constexpr ProgramValue kHasKeyboard{u"HasKeyboard", kDword, 0,
                                           "the shell's keyboard flag, cleared while a menu is open",
                                           kRootCurrentUser, kShellKey};
inline constexpr ProgramValue kStackMode{u"StackMode", kDword, 0, "present only with the Widcomm Bluetooth stack",
                                         kRootLocalMachine, kWidcommKey};
}  // namespace values

// Every value above, in the order of the table.
inline constexpr const ProgramValue* kProgramValues[] = {
    &values::kDefaultMap,
    &values::kDefaultCity,
    &values::kCityStreetSearchMode,
    &values::kLastSelectedMap,
    &values::kLastSelectedCity,
    &values::kLastSelectedPostalCode,
    &values::kLastSelectedStreetName,
    &values::kLastSelectedAddressNumber,
    &values::kAutomaticRecalculation,
    &values::kPromptOnRouteRecalculation,
    &values::kLastSavedRouteFileName,
    &values::kLastDestinationDescription,
    &values::kLastDestinationLatitude,
    &values::kLastDestinationLongitude,
    &values::kMarkInteractiveItems,
    &values::kNotificationHistorySize,
    &values::kLastPOICategoryForLookAround,
    &values::kPhoneNumberToSendLocation,
    &values::kLastLatitudeEntered,
    &values::kLastLongitudeEntered,
    &values::kMapPOIDirectory,
    &values::kSettingsDirectory,
    &values::kLocaleDirectory,
    &values::kGPSPortName,
    &values::kGPSPortNumber,
    &values::kGPSReceiverName,
    &values::kAutoTurnOffBluetooth,
    &values::kGPSAutoSwitchCommandLayout,
    &values::kGPSKeepDeviceOn,
    &values::kVersionString,
    &values::kHasKeyboard,
    &values::kStackMode,
};

// A DWORD value: its default unless it exists as a DWORD of four bytes.
DWORD ReadProgramDword(const ProgramValue& value);
// Whether the value exists at all, whatever its type.
bool ProgramValueExists(const ProgramValue& value);
// True, with the number, only when the value exists as a DWORD.
bool HasProgramDword(const ProgramValue& value, DWORD* number);
// A string value; false (text untouched) when missing or not a string.
bool ReadProgramString(const ProgramValue& value, std::u16string& text);
// Writes create the key when needed; with `overwrite` false an existing value
// is left alone (and the write counts as done).
BOOL WriteProgramDword(const ProgramValue& value, DWORD number, bool overwrite = true);
BOOL WriteProgramString(const ProgramValue& value, const std::u16string& text, bool overwrite = true);
BOOL DeleteProgramValue(const ProgramValue& value);

}  // namespace shell
