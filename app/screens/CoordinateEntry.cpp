// Coordinate entry.
#include "app/screens/CoordinateEntry.h"

#include <cmath>
#include <string>

#include "app/shell/EngineCalls.h"
#include "app/shell/InputDialog.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"

namespace screens {

namespace {

constexpr DWORD kCancelText = 232;
constexpr DWORD kNextText = 233;
constexpr DWORD kBackText = 234;

// One dialog: the prompt (or, after a refusal, the refusal), the start
// from the remembered entry, else `start`. The typed text on OK.
bool Ask(shell::CStringCatalog& catalog, HWND parent, DWORD prompt, DWORD back, const char16_t* valueName,
         const std::u16string& start, std::u16string& typed) {
  const std::u16string title = catalog.GetText(kCoordinatesTitleText);
  const std::u16string promptText = catalog.GetText(prompt);
  const std::u16string ok = catalog.GetText(kNextText);
  const std::u16string backText = catalog.GetText(back);
  shell::CInputDialog dialog;
  dialog.Setup(title.c_str(), promptText.c_str(), FALSE, ok.empty() ? nullptr : ok.c_str(),
               backText.empty() ? nullptr : backText.c_str(), valueName, start.c_str());
  if (dialog.DoModal(parent) != IDOK) return false;
  typed = dialog.GetText();
  return true;
}

}  // namespace

bool ParseDegrees(std::u16string_view text, bool latitude, double* degrees) {
  if (degrees == nullptr) return false;
  const std::u16string copy(text);
  double value = 0.0;
  if (!shell::ParseDouble(copy.c_str(), &value) || !std::isfinite(value)) return false;
  const double limit = latitude ? 90.0 : 180.0;
  if (value < -limit || value > limit) return false;
  *degrees = value;
  return true;
}

BOOL EnterCoordinates(shell::CStringCatalog& catalog, HWND parent, CoordinatePair& pair) {
  CoordinatePair entered = pair;
  // A refused entry is written back to the remembered value by the dialog
  // itself, so the next dialog opens with it; it is also the dialog's start
  // should the registry not keep it.
  std::u16string latitudeStart = shell::DecimalText(pair.latitude);
  std::u16string longitudeStart = shell::DecimalText(pair.longitude);
  DWORD latitudePrompt = kLatitudePromptText;
  for (;;) {
    std::u16string typed;
    if (!Ask(catalog, parent, latitudePrompt, kCancelText, shell::values::kLastLatitudeEntered.name, latitudeStart, typed)) return FALSE;
    if (!ParseDegrees(typed, true, &entered.latitude)) {
      latitudePrompt = kLatitudeRefusedText;
      latitudeStart = typed;
      continue;
    }
    latitudePrompt = kLatitudePromptText;
    latitudeStart = typed;
    DWORD longitudePrompt = kLongitudePromptText;
    for (;;) {
      if (!Ask(catalog, parent, longitudePrompt, kBackText, shell::values::kLastLongitudeEntered.name, longitudeStart, typed)) break;
      if (ParseDegrees(typed, false, &entered.longitude)) {
        pair = entered;
        return TRUE;
      }
      longitudePrompt = kLongitudeRefusedText;
      longitudeStart = typed;
    }
  }
}

}  // namespace screens
