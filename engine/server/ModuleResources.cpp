// The resources of the navigation engine's server module: the start locations
// of the regions the bundled maps cover (format in engine/core/StartLocations.h).
#include "engine/core/StartLocations.h"
#include "platform/os/resource.h"

namespace {

// Neubrandenburg: the Marktplatz in the town centre, at the node where
// Stargarder Straße meets it in the bundled extract, so the virtual position
// starts on a named street. The text keeps the phone's line ends and has no
// NUL, as a resource compiled from a text file has none.
const char kStartLocations[] = "Neubrandenburg=53.5576874,13.2611566\r\n";

const ResourceEntry kEntries[] = {
    {0, vov::kStartLocationsResourceId, sizeof kStartLocations - 1, kStartLocations, vov::kStartLocationsResourceType},
};

}  // namespace

TIRVANE_RESOURCE_DIRECTORY(kEntries);
