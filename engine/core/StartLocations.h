// The start locations of the regions the maps cover: where the virtual
// position goes when the user picks a region's map. They are a text resource
// of the engine's module (resource number kStartLocationsResourceId of the
// named type kStartLocationsResourceType), one line a region:
//
//   Neubrandenburg=53.5576874,13.2611566<CR><LF>
//
// the region's map name with its blanks written as '_', '=', then latitude
// ',' longitude in decimal degrees; 8-bit text (Windows-1252).
#pragma once

#include <optional>
#include <string_view>

#include "platform/os/wintypes.h"

namespace vov {

inline constexpr WORD kStartLocationsResourceId = 21049;
inline constexpr char16_t kStartLocationsResourceType[] = u"START_LOCATIONS";

struct StartLocation {
  double latitude;
  double longitude;
};

// The start of the region named `mapName` in `text`: the first line whose name
// is the map name with each blank turned into '_', compared without regard to
// ASCII case. A line ends at LF, with a CR before the LF dropped; the last line
// needs no LF. A line without '=', with an empty name, without ',' after the
// '=', or whose latitude or longitude is not wholly a decimal number within
// range (-90 to 90, -180 to 180) names no region and is passed over. Nothing
// when no line names the region. Any bytes give a defined result.
[[nodiscard]] std::optional<StartLocation> FindStartLocation(std::string_view text, std::u16string_view mapName);

}  // namespace vov
