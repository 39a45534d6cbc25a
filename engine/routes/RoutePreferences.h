// The engine's route preferences as the map engine's router takes them.
#pragma once

#include "typelib/CartovelLib.h"
#include "typelib/VovLib.h"

namespace vov {

// "Avoid if possible" for roundabouts and toll roads is 2 in the engine and
// 3 in the map engine, whose 2 is no value of these preferences (its street
// filters read anything but normal and avoid-if-possible as "never"). The
// other values mean the same on both sides.
inline CARTOVELRouteRoundaboutPreference MapRoundabout(RouteRoundaboutPreference preference) {
  return preference == RouteRoundaboutAvoidIfPossible ? CARTOVELRouteRoundaboutAvoidIfPossible
                                                      : static_cast<CARTOVELRouteRoundaboutPreference>(preference);
}
inline CARTOVELRouteTollRoadPreference MapTollRoad(RouteTollRoadPreference preference) {
  return preference == RouteTollRoadAvoidIfPossible ? CARTOVELRouteTollRoadAvoidIfPossible
                                                    : static_cast<CARTOVELRouteTollRoadPreference>(preference);
}

}  // namespace vov
