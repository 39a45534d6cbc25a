// The map and the city the address wizard starts with (the registry's
// DefaultMap and DefaultCity), chosen by the user.
//
// The default map is chosen from the maps a city search offers, the stored
// one preselected. The default city needs a default map first (otherwise a
// box says so, and the window that was in front comes back to the front).
// From the position, the city the where-am-I names in the current mode is
// taken and said (or the missing fix is said). Otherwise, with a VOV fix,
// the user is asked whether to take the city of the VOV position; without
// a fix, or after No, the city is chosen from the default map's cities.
//
// Engine calls that fail raise shell::CEngineError: the caller's edge
// catches it (nothing is stored then).
#pragma once

#include <functional>
#include <string>

#include "platform/ui/window.h"
#include "typelib/VovLib.h"

namespace shell {
class CStringCatalog;
}

namespace screens {

// True when the user chose a map; it is stored as DefaultMap.
bool ChooseDefaultMap(shell::CStringCatalog& catalog, IGPSCore* core, HWND owner);

// What choosing the default city says (text 294 with the city, or 72).
using SpeakFunction = std::function<void(const std::u16string&)>;
// True when a city was stored as DefaultCity.
bool ChooseDefaultCity(shell::CStringCatalog& catalog, IGPSCore* core, HWND owner, bool fromPosition,
                       const SpeakFunction& speak);

}  // namespace screens
