// BrlAPI connection of the reader.
#include "outside/orlavoce/Braille.h"

#include <brlapi.h>

#include <string>

#include "platform/os/text.h"

namespace orlavoce {

namespace {

// BrlAPI's own handler of errors on the connection ends the process; the
// reader's host must live on, so an error only drops the connection (the
// next write sees it).
void IgnoreBrlapiException(int, brlapi_packetType_t, const void*, size_t) {}

}  // namespace

Braille::~Braille() {
  std::lock_guard lock(mutex_);
  DisconnectLocked();
}

bool Braille::Show(const std::u16string& units) {
  std::lock_guard lock(mutex_);
  if (!connected_ && !ConnectLocked()) return false;
  // BrlAPI takes wide characters; on Linux wchar_t holds a whole code point.
  std::wstring wide;
  wide.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t unit = units[i];
    if (platform::IsHighSurrogate(unit) && i + 1 < units.size() && platform::IsLowSurrogate(units[i + 1])) {
      unit = platform::CodePointOfPair(unit, units[i + 1]);
      ++i;
    } else if (platform::IsSurrogate(unit)) {
      unit = 0xFFFD;
    }
    wide += static_cast<wchar_t>(unit);
  }
  if (brlapi_writeWText(0, wide.c_str()) >= 0) return true;
  DisconnectLocked();
  return false;
}

bool Braille::ConnectLocked() {
  brlapi_setExceptionHandler(IgnoreBrlapiException);
  brlapi_connectionSettings_t settings = BRLAPI_SETTINGS_INITIALIZER;
  if (brlapi_openConnection(&settings, nullptr) < 0) return false;
  if (brlapi_enterTtyModeWithPath(nullptr, 0, nullptr) < 0) {
    brlapi_closeConnection();
    return false;
  }
  connected_ = true;
  return true;
}

void Braille::DisconnectLocked() {
  if (!connected_) return;
  brlapi_leaveTtyMode();
  brlapi_closeConnection();
  connected_ = false;
}

}  // namespace orlavoce
