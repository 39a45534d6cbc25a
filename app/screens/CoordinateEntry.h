// Coordinate entry: a latitude and a longitude in decimal degrees, asked in
// two input dialogs one after the other. Each dialog starts from what the
// user last entered there (kept in the registry), else from the pair given.
// "Back" in the longitude dialog returns to the latitude dialog with its
// last entry; "Cancel" in the latitude dialog ends the entry.
//
// Typed text is untrusted: both "53.5578" and "53,5578" are taken (the
// phone's locale writes a decimal comma), anything else that is not a
// number, and a latitude outside -90..90 or a longitude outside -180..180,
// is refused: the same dialog opens again saying so, with what was typed.
#pragma once

#include <string_view>

#include "platform/os/wintypes.h"
#include "platform/ui/window.h"

namespace shell {
class CStringCatalog;
}  // namespace shell

namespace screens {

struct CoordinatePair {
  double latitude = 0.0;
  double longitude = 0.0;
};

// The dialogs' texts in the catalogue.
inline constexpr DWORD kCoordinatesTitleText = 389;
inline constexpr DWORD kLatitudePromptText = 387;
inline constexpr DWORD kLongitudePromptText = 388;
inline constexpr DWORD kLatitudeRefusedText = 600;
inline constexpr DWORD kLongitudeRefusedText = 601;

// The degrees a typed text holds when it is a latitude (`latitude`) or a
// longitude; false for anything else.
bool ParseDegrees(std::u16string_view text, bool latitude, double* degrees);

// Runs the two dialogs modally over `parent`, starting from `pair`. TRUE
// with `pair` filled; FALSE, `pair` untouched, when the user cancelled.
BOOL EnterCoordinates(shell::CStringCatalog& catalog, HWND parent, CoordinatePair& pair);

}  // namespace screens
