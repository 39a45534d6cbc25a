// Directions text files: the current route written out as spoken-style
// directions the user can read elsewhere. A few header lines tell the kind of
// route and the preferences it was made with, then one paragraph per
// waypoint (the description the waypoint queries give, told from the
// waypoint before it), then a closing line.
//
// The file is 8-bit Windows-1252 text with CR LF line ends. It is built
// whole in memory and replaces the file in one step, so a failed write
// leaves the file that was there before. The settings the descriptions are
// worded by (full compass words, waypoint numbers as asked) are changed for
// the write only and put back on every way out.
#include <array>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "engine/core/GPSCore.h"
#include "engine/core/SettingsFiles.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "engine/routes/RouteObject.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/os/files.h"
#include "platform/os/format.h"
#include "platform/os/text.h"

namespace {

// File-name parts, header lines and the closing line.
constexpr UINT kTextExtension = 23127;
constexpr UINT kTextTurnsOnly = 23128;
constexpr UINT kTextAllWaypoints = 23129;
constexpr UINT kTextClosing = 23144;
constexpr UINT kTextPedestrianRoute = 23120;
constexpr UINT kTextVehicleRoute = 23121;
constexpr UINT kTextManualRoute = 23122;
constexpr UINT kTextOtherRoute = 23123;
constexpr UINT kTextPedestrianTraceRoute = 23125;
constexpr UINT kTextVehicleTraceRoute = 23126;
constexpr UINT kTextExplorationRoute = 23145;
constexpr UINT kTextVehicleFavorsRight = 23200;
constexpr UINT kTextVehicleFavorsLeft = 23201;
constexpr UINT kTextVehicleFewestTurns = 23202;
constexpr UINT kTextPedestrianAutomaticTurns = 23203;
constexpr UINT kTextPedestrianFewestTurns = 23204;
constexpr UINT kTextFreewaysNormal = 23205;
constexpr UINT kTextFreewaysNone = 23206;
constexpr UINT kTextFreewaysPreferred = 23207;
constexpr UINT kTextFreewaysAvoided = 23208;
constexpr UINT kTextFastest = 23209;
constexpr UINT kTextShortest = 23210;
constexpr UINT kTextTollRoadsNormal = 23211;
constexpr UINT kTextTollRoadsNone = 23212;
constexpr UINT kTextTollRoadsAvoided = 23213;
constexpr UINT kTextRoundaboutsNormal = 23214;
constexpr UINT kTextRoundaboutsNone = 23215;
constexpr UINT kTextRoundaboutsAvoided = 23216;

// Windows-1252 bytes 0x80 to 0x9F: the typographic characters the code page
// puts where Latin-1 has control codes (0 where the code page has none).
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

using platform::IsHighSurrogate;
using platform::IsLowSurrogate;

// The text in Windows-1252: ASCII and Latin-1 as they are, the typographic
// characters of the code page at their bytes, and "?" for every other
// character (one for a character written as a surrogate pair). The C1
// control codes have no place in the code page either.
std::string ToWindows1252(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      bytes.push_back(static_cast<char>(c));
      continue;
    }
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
    char byte = '?';
    for (std::size_t k = 0; k < kWindows1252High.size(); ++k) {
      if (kWindows1252High[k] != 0 && kWindows1252High[k] == c) byte = static_cast<char>(0x80 + k);
    }
    bytes.push_back(byte);
  }
  return bytes;
}

// One line of the file: the text without spell decorators, ended by "."
// unless it ends with one, then CR LF, and an empty line after it when
// `blankAfter`.
void WriteDirectionsLine(std::string& file, std::u16string_view text, bool blankAfter) {
  std::string line = ToWindows1252(vov::Utility::RemoveSpellDecorators(text));
  if (line.empty() || line.back() != '.') line += '.';
  file += line;
  file += "\r\n";
  if (blankAfter) file += "\r\n";
}

// The name of the directions file for a route file name: the name up to its
// last "." (a dot in a folder name does not count), "_", the waypoint-mode
// word and the extension.
std::u16string DirectionsFileName(const vov::Utility& utility, std::u16string_view given, WaypointMode mode) {
  const std::size_t separator = given.find_last_of(u"\\/");
  const std::size_t dot = given.find_last_of(u'.');
  const bool dotInName = dot != std::u16string_view::npos && (separator == std::u16string_view::npos || dot > separator);
  std::u16string name(dotInName ? given.substr(0, dot) : given);
  name += u'_';
  name += utility.LoadResourceString(mode == WaypointModeTurnsOnly ? kTextTurnsOnly : kTextAllWaypoints);
  name += utility.LoadResourceString(kTextExtension);
  return name;
}

// A name may be written when it stays in the folder it names and below the
// device root: no ".." component, and not a host path elsewhere.
bool IsWritableName(std::u16string_view name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of(u"\\/", start);
    if (end == std::u16string_view::npos) end = name.size();
    if (name.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return vov::IsUsableSettingsFolder(name);
}

// Full compass words and the waypoint numbering asked for, while the file is
// written; the settings as they were afterwards, whatever happens between.
class DirectionsSettings {
 public:
  DirectionsSettings(std::shared_ptr<vov::Utility> utility, Mode mode, bool numbers)
      : utility_(std::move(utility)), mode_(mode), system_(utility_->SystemRecord()), route_(utility_->RouteRecord(mode)) {
    utility_->UpdateSystemSettings([](vov::SystemSettings& s) { s.defaultCompassDescriptions = Full; });
    utility_->UpdateRouteSettings(mode_, [numbers](vov::RouteSettings& r) {
      r.waypointNumbering = numbers;
      r.numberingDescriptions = Full;
    });
  }
  ~DirectionsSettings() {
    try {
      utility_->UpdateSystemSettings([this](vov::SystemSettings& s) {
        s.defaultCompassDescriptions = system_.defaultCompassDescriptions;
        s.includeSpellDecorators = system_.includeSpellDecorators;
      });
      utility_->UpdateRouteSettings(mode_, [this](vov::RouteSettings& r) {
        r.waypointNumbering = route_.waypointNumbering;
        r.numberingDescriptions = route_.numberingDescriptions;
      });
    } catch (...) {
      // Only a std::function that cannot be made throws; the settings then
      // keep the directions' wording until the next change.
    }
  }
  DirectionsSettings(const DirectionsSettings&) = delete;
  DirectionsSettings& operator=(const DirectionsSettings&) = delete;

 private:
  std::shared_ptr<vov::Utility> utility_;
  Mode mode_;
  // The settings as they were.
  const vov::SystemSettings system_;
  const vov::RouteSettings route_;
};

// The route's current waypoint, put back when the file is written: the
// descriptions are told from each waypoint in turn, which the route must
// not take for the user's progress along it.
class CurrentWaypointKept {
 public:
  explicit CurrentWaypointKept(CRouteObject& route) : route_(route), index_(route.CurrentIndex()) {
    route_.SetCurrentIndex(-1);
  }
  ~CurrentWaypointKept() { route_.SetCurrentIndex(index_); }
  CurrentWaypointKept(const CurrentWaypointKept&) = delete;
  CurrentWaypointKept& operator=(const CurrentWaypointKept&) = delete;

 private:
  CRouteObject& route_;
  SHORT index_;
};

// The header lines: the kind of route, then the preferences it was made
// with (a calculated driving or walking route only).
void WriteHeader(std::string& file, const vov::Utility& utility, const CRouteConfigurationObject& configuration) {
  const auto line = [&](UINT id) { WriteDirectionsLine(file, utility.LoadResourceString(id), false); };
  const RouteType type = configuration.m_eRouteType;
  switch (type) {
    case RouteTypePedestrian: line(kTextPedestrianRoute); break;
    case RouteTypeVehicle: line(kTextVehicleRoute); break;
    case RouteTypeManual: line(kTextManualRoute); break;
    case RouteTypePedestrianFromSimulation: line(kTextPedestrianTraceRoute); break;
    case RouteTypeVehicleFromSimulation: line(kTextVehicleTraceRoute); break;
    case RouteTypeFromVirtualExploration: line(kTextExplorationRoute); break;
    default: line(kTextOtherRoute); break;
  }
  if (type == RouteTypeVehicle) {
    if (configuration.m_eVehicleMode == RouteVehicleModeShortest) {
      line(kTextShortest);
    } else if (configuration.m_eVehicleMode != RouteVehicleModeMixedPedestrian) {
      line(kTextFastest);
    }
    line(configuration.m_eTurnVehicle == RouteTurnVehicleFewest      ? kTextVehicleFewestTurns
         : configuration.m_eTurnVehicle == RouteTurnVehicleFavorsLeft ? kTextVehicleFavorsLeft
                                                                      : kTextVehicleFavorsRight);
    line(configuration.m_eFreeway == RouteFreewayNone              ? kTextFreewaysNone
         : configuration.m_eFreeway == RouteFreewayPreferred        ? kTextFreewaysPreferred
         : configuration.m_eFreeway == RouteFreewayAvoidIfPossible ? kTextFreewaysAvoided
                                                                   : kTextFreewaysNormal);
    line(configuration.m_eTollRoad == RouteTollRoadNone              ? kTextTollRoadsNone
         : configuration.m_eTollRoad == RouteTollRoadAvoidIfPossible ? kTextTollRoadsAvoided
                                                                     : kTextTollRoadsNormal);
  }
  if (type == RouteTypePedestrian) {
    line(configuration.m_eTurnPedestrian == RouteTurnPedestrianFewest ? kTextPedestrianFewestTurns
                                                                      : kTextPedestrianAutomaticTurns);
  }
  if (type == RouteTypeVehicle || type == RouteTypePedestrian) {
    line(configuration.m_eRoundabout == RouteRoundaboutNone              ? kTextRoundaboutsNone
         : configuration.m_eRoundabout == RouteRoundaboutAvoidIfPossible ? kTextRoundaboutsAvoided
                                                                         : kTextRoundaboutsNormal);
  }
}

// One paragraph per waypoint in route order (with TurnsOnly: the beginning,
// the turning points and the end). Each is the waypoint's description told
// from the waypoint written before it: the distance along the route from
// there, and the turn as the walker arrives along the street into it. The
// first has no distance. Each paragraph looks only at the waypoints between
// the two, so the file costs time in step with the route's length.
void WriteWaypoints(std::string& file, CRouteObject& route, WaypointMode waypointMode, Mode mode) {
  const SHORT count = route.Count();
  const bool reversed = route.Reversed();
  SHORT previous = -1;
  for (SHORT step = 1; step <= count; ++step) {
    const SHORT index = reversed ? static_cast<SHORT>(count - step + 1) : step;
    const bool ends = step == 1 || step == count;
    if (waypointMode == WaypointModeTurnsOnly && !ends && route.Record(index).Tn == 0) continue;
    CWaypointConfigurationObject* made = nullptr;
    if (FAILED(CWaypointConfigurationObject::CreateObject(&made))) throw std::bad_alloc();
    const std::unique_ptr<CWaypointConfigurationObject, com::Releaser> configuration(made);
    configuration->SetIncludeDistance(previous != -1 ? VARIANT_TRUE : VARIANT_FALSE);
    configuration->SetIncludeHeading(VARIANT_FALSE);
    configuration->SetIncludeETA(VARIANT_FALSE);
    configuration->SetIncludeTurningInstructions(VARIANT_TRUE);
    configuration->SetIncludeUserWaypointDescriptions(VARIANT_TRUE);
    configuration->SetMode(mode);
    const SHORT reverse = route.WalkedRecord(index).Rvs;
    configuration->SetHeading(reverse == -1 ? static_cast<SHORT>(-1) : static_cast<SHORT>((reverse + 180) % 360));
    const std::u16string text =
        route.DescriptionFromWaypoint(previous == -1 ? index : previous, index, configuration.get());
    WriteDirectionsLine(file, text, true);
    previous = index;
  }
}

}  // namespace

bool GPSCore::RouteSaveDirectionsInternal(std::u16string& fileName, WaypointMode mode, bool includeNumbers) {
  CRouteObject* route = CurrentRoute();
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  if (route == nullptr || utility == nullptr) return false;
  const std::u16string name = DirectionsFileName(*utility, fileName, mode);
  if (fileName.empty() || !IsWritableName(name)) {
    Log(u" ERROR:RouteSaveDirectionsInternal, file name refused");
    return false;
  }
  fileName = name;

  std::string file;
  {
    const DirectionsSettings settings(utility, m_eMode, includeNumbers);
    const CurrentWaypointKept current(*route);
    WriteHeader(file, *utility, route->Configuration());
    WriteWaypoints(file, *route, mode, m_eMode);
    WriteDirectionsLine(file, utility->LoadResourceString(kTextClosing), false);
  }

  platform::WholeFileWriteFailure failure;
  if (!platform::ReplaceWholeFile(name, file, &failure)) {
    Log(u" ERROR:RouteSaveDirectionsInternal, unable to create File");
    Log(platform::FormatW(u" GetLastError = %d", {static_cast<long>(failure.error.value())}));
    return false;
  }
  return true;
}

// The caller's name is replaced by the name written (allocated before the
// caller's text is freed, so running out of memory leaves it as it was).
HRESULT GPSCore::RouteSaveDirections(WaypointMode inWaypointMode, VARIANT_BOOL inIncludeWaypointNumbers,
                                     BSTR* inOutFileName, VARIANT_BOOL* outSaved) {  // 134
  if (inOutFileName == nullptr || outSaved == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outSaved = VARIANT_FALSE;
  return com::Guarded([&] {
    std::u16string name(com::BstrView(*inOutFileName));
    const bool saved = RouteSaveDirectionsInternal(name, inWaypointMode, inIncludeWaypointNumbers != 0);
    if (name != com::BstrView(*inOutFileName)) {
      BSTR written = nullptr;
      const HRESULT hr = com::TextOut(&written, name);
      if (FAILED(hr)) return hr;
      SysFreeString(*inOutFileName);
      *inOutFileName = written;
    }
    *outSaved = saved ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  });
}
