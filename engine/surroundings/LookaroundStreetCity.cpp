// The look-around's street, city and map-region announcements. Each tick
// counts down the three checks the look-around settings switch on; for those
// due it asks the map engine where the user is and announces a name once it
// has been seen at two checks of its kind in a row, so that a fix wavering
// across a corner does not announce two streets back and forth.
#include <algorithm>
#include <memory>
#include <string>

#include "engine/core/GPSCore.h"
#include "engine/core/Utility.h"
#include "engine/surroundings/BusyFlag.h"
#include "platform/os/text.h"

namespace {

// Language texts of the announcements.
constexpr UINT kTextStreetChange = 20002;  // "$" template: $T, $F the street, $H the heading's compass word
constexpr UINT kTextCityChange = 20003;    // the city
constexpr UINT kTextMapChange = 20004;     // the state or region of the map data

// The street is looked at most often, but never more than every third tick
// (the map engine's answer is the tick's dearest part); the city and the
// region change rarely, and their checks are kept within 40 and 60 ticks.
struct CheckSpacing {
  SHORT street, city, map;
};

SHORT Ticks(long long ticks) { return static_cast<SHORT>(std::clamp<long long>(ticks, 1, 0x7FFF)); }

CheckSpacing SpacingFor(LONG interval) {
  const long long r = interval;
  return {Ticks(std::max<long long>(r / 4, 3)), Ticks(2 * r > 40 ? r : 2 * r), Ticks(3 * r > 60 ? r : 3 * r)};
}

// Counts one tick off a check's countdown; true when the check is due now,
// with the countdown started again.
bool CountDown(SHORT& countdown, SHORT spacing) {
  if (countdown > -0x7FFF) --countdown;
  if (countdown >= 1) return false;
  countdown = spacing;
  return true;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return platform::FoldCase(a) == platform::FoldCase(b);
}

// True when `name` is what the check before saw as well; otherwise it
// becomes the name to see again.
bool SeenTwice(const std::u16string& name, std::u16string& previous) {
  if (SameIgnoringCase(name, previous)) return true;
  previous = name;
  return false;
}

}  // namespace

void GPSCore::CheckLookaroundStreetCityMapChange() {
  if (m_pUtility == nullptr || m_pGPS == nullptr) return;
  // An event's callback may stop the engine, which lets go of the Utility.
  const std::shared_ptr<vov::Utility> utility = m_pUtility;
  CLookaroundSettingsObject& settings = utility->LookaroundSettings();
  VARIANT_BOOL streetsOn = 0, citiesOn = 0, mapsOn = 0;
  LONG interval = 0;
  settings.IsStreetChangesEnabled(&streetsOn);
  settings.IsCityChangesEnabled(&citiesOn);
  settings.IsMapChangesEnabled(&mapsOn);
  settings.GetLookaroundReportingInterval(&interval);
  const bool streets = streetsOn != 0, cities = citiesOn != 0, maps = mapsOn != 0;
  if (!streets && !cities && !maps) return;

  // A check that is off keeps its countdown where it stood. The interval
  // comes from the settings file as it was written: any number gives
  // countdowns of 1 to 32767 ticks.
  const CheckSpacing spacing = SpacingFor(interval);
  const bool streetDue = streets && CountDown(m_nLookaroundStreetCountdown, spacing.street);
  const bool cityDue = cities && CountDown(m_nLookaroundCityCountdown, spacing.city);
  const bool mapDue = maps && CountDown(m_nLookaroundMapCountdown, spacing.map);
  if (!streetDue && !cityDue && !mapDue) return;

  SHORT heading = -1;
  double latitude = 0.0, longitude = 0.0;
  VARIANT_BOOL valid = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    heading = m_pGPS->Fix().heading;
    ILocationObject* location = m_pGPS->Location();
    if (FAILED(location->IsValid(&valid))) valid = 0;
    location->GetLatitude(&latitude);
    location->GetLongitude(&longitude);
  }
  // Which way the user goes is part of the street's announcement.
  if (heading == -1 && !cityDue && !mapDue) {
    Log(u"No heading for street check");
    return;
  }
  if (valid != 1) return;

  const vov::BusyFlag busy(m_bLookaroundBusy);
  std::u16string houseNumber, street, city, state;
  if (!GetStreetCityState(latitude, longitude, heading, &houseNumber, &street, &city, &state)) return;
  const unsigned stops = m_nStops;

  // An empty name is taken as the last one announced without a word, so
  // that coming back to the street (city, region) before it is told again.
  if (streetDue && heading != -1 && SeenTwice(street, m_lookaroundPreviousStreet) && IsNewStreetName(street)) {
    m_lookaroundStreet = street;
    if (!street.empty()) {
      LookaroundStreetChangeEvent(utility->ExpandSimpleTemplate(kTextStreetChange, u"",
                                                                utility->AddSpellDecorators(street),
                                                                utility->CompassPointName(heading)));
      if (m_nStops != stops) return;
    }
  }
  if (cityDue && SeenTwice(city, m_lookaroundPreviousCity) && !SameIgnoringCase(city, m_lookaroundCity)) {
    m_lookaroundCity = city;
    if (!city.empty()) {
      LookaroundCityChangeEvent(utility->FormatResourceString(kTextCityChange, {utility->DecorateName(city)}));
      if (m_nStops != stops) return;
    }
  }
  if (mapDue && SeenTwice(state, m_lookaroundPreviousMap) && !SameIgnoringCase(state, m_lookaroundMap)) {
    m_lookaroundMap = state;
    if (!state.empty()) {
      LookaroundMapChangeEvent(utility->FormatResourceString(kTextMapChange, {utility->DecorateName(state)}));
    }
  }
}
