/*
 * Finds the engine's map-and-POI folder with a trailing separator, and checks that a user-given
 * name plus its extension stays one file directly inside it, judged by its characters and its
 * UTF-8 length.
 */
#include "app/screens/MapFolderFiles.h"

#include "app/shell/EngineCalls.h"
#include "platform/os/text.h"

namespace screens {

namespace {

bool IsSeparatorOrControl(char16_t c) {
  return c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

}  // namespace

std::u16string MapFolder(IGPSCore* core) {
  const shell::EngineRef<ISystemSettingsObject> settings =
      ENGINE_OBJECT(ISystemSettingsObject, IGPSCore, core, SystemGetSettings);
  if (settings == nullptr) return u"\\";
  std::u16string folder = ENGINE_TEXT(ISystemSettingsObject, settings, GetMapPOIDirectory);
  if (folder.empty() || (folder.back() != u'\\' && folder.back() != u'/')) folder += u'\\';
  return folder;
}

bool IsFolderFileName(std::u16string_view name, std::u16string_view extension) {
  if (name.empty() || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    if (IsSeparatorOrControl(c)) return false;
  }
  const std::string file = platform::Utf16ToUtf8(std::u16string(name) + std::u16string(extension));
  // A 252-character ASCII name plus ".RTE" is 256 bytes and is refused; each non-ASCII character
  // counts two or three bytes.
  return file.size() <= kMaxFileNameBytes;
}

}  // namespace screens
