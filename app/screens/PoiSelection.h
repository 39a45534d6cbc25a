// Which point of interest the details screen (7) shows, program-wide, and the
// points the search-results screen (6) listed.
//
// The engine keeps one result list, replaced by every search anyone starts
// (the main status's nearest point, the nearest-point key, a new results
// screen). The results screen therefore keeps the points it listed, in row
// order, and the details screen takes a selected index of 0 and above from
// that list, never from the engine's list, so a row always leads to the
// point the user chose.
#pragma once

#include <vector>

#include "app/shell/CoreSession.h"

namespace screens {

// Selected indexes below 0.
inline constexpr int kSelectedNearestPOI = -1;            // the engine's nearest point
inline constexpr int kNewUserPOIWithNumber = -2;          // a new user point at a location, house number too
inline constexpr int kNewUserPOI = -3;                    // -3 and -4: a new user point at a location
inline constexpr int kNewUserPOIAtSubject = -4;
inline constexpr int kUnsavedUserPOI = -5;                // a new user point not yet saved
inline constexpr int kSavedUserPOI = -6;                  // a new user point just saved
inline constexpr int kChosenPOI = -7;                     // `chosen` (a user point picked on screen 9)

struct PoiSelection {
  // What screen 7 shows next: a row of `listed` (0 and above) or one of the
  // values above.
  int nSelectedIndex = kSelectedNearestPOI;
  // The points screen 6 listed, in row order.
  std::vector<shell::EngineRef<IPOIObject>> listed;
  // The point another screen handed over (selected index kChosenPOI).
  shell::EngineRef<IPOIObject> chosen;
  // How many point-of-interest searches the program has started on the
  // engine (each replaces the engine's result list); a results screen
  // compares it with the count at its own search to know whether the
  // engine's list is still its own.
  unsigned long searchesStarted = 0;
};

}  // namespace screens
