// The engine's virtual-exploration state: the cross streets of the street
// ahead as the map engine returned them, which of them is current, the
// heading of the next move, and the one step that can be undone.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/surroundings/MapResultLists.h"
#include "platform/com/owners.h"
#include "typelib/VovLib.h"

namespace vov {

struct VirtualExplorationState {
  CrossStreetVector crossStreets{kCrossStreetCapacity};
  LONG index = -1;               // current cross street, -1 none
  SHORT heading = -1;            // heading of the next move, -1 none
  bool headingUnknown = false;   // set after an initial heading was searched, cleared by every update
  bool settingInProgress = false;  // a new virtual position is being established

  // Where the virtual position was before the last move.
  struct Backup {
    std::unique_ptr<ILocationObject, com::Releaser> location;
    std::u16string street;
    SHORT heading = -1;
    CrossStreetVector crossStreets{kCrossStreetCapacity};
    LONG index = -1;
    bool hasList = false;  // the cross streets were copied too
  };
  std::optional<Backup> backup;  // absent until the first move, dropped once used
};

}  // namespace vov
