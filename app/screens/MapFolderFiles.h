// The user's route and trace files: they live in the map-and-POI folder,
// named by the user, the folder and the extension added by the program.
// A name the user types or picks from a list must make a file of that folder
// and nothing else.
#pragma once

#include <string>
#include <string_view>

#include "typelib/VovLib.h"

namespace screens {

inline constexpr char16_t kRouteExtension[] = u".RTE";
inline constexpr char16_t kTraceExtension[] = u".TRC";
// The catalogue's texts said when a typed or listed route or trace name is
// refused.
inline constexpr unsigned long kRouteNameRefusedText = 591;
inline constexpr unsigned long kTraceNameRefusedText = 605;
// The longest file name (in UTF-8 bytes) the map folder's file system takes.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The engine's map-and-POI folder, ending with a path separator (added when
// the settings give the folder without one). An engine call that fails
// raises shell::CEngineError.
std::u16string MapFolder(IGPSCore* core);

// Whether `name` with `extension` names a file of the folder itself: not
// empty, not "." or "..", no path separator, no control character, and not
// longer than the file system takes.
bool IsFolderFileName(std::u16string_view name, std::u16string_view extension);

}  // namespace screens
