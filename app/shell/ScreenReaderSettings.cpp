// Reading the screen reader's control panel from the registry.
#include "app/shell/ScreenReaderSettings.h"

#include "app/shell/RegistryValues.h"
#include "platform/os/files.h"
#include "platform/os/format.h"

namespace shell {

namespace {

// The longest mode name read; the name becomes one step of a key path.
constexpr std::size_t kMaxModeName = 64;

}  // namespace

std::u16string CScreenReaderSettings::GetActiveMode() {
  // The lock is recursive because ReadValue already holds it when it calls this method.
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  if (!m_bModeRead) {
    std::u16string mode;
    RegKey key(HKEY_LOCAL_MACHINE, kControlPanelKey);
    if (!ReadRegString(key.get(), u"ActiveMode", mode, kMaxModeName) || mode.empty() ||
        mode.find(u'\\') != std::u16string::npos)
      mode = kDefaultActiveMode;
    m_activeMode = std::move(mode);
    m_bModeRead = true;
  }
  return m_activeMode;
}

DWORD CScreenReaderSettings::ReadValue(const char16_t* section, const char16_t* valueName, DWORD dwDefault) {
  std::lock_guard<std::recursive_mutex> hold(m_lock);
  // For section "TTS" and mode "Beginner", the path is ControlPanel\Modes\Beginner\TTS below the
  // reader's key.
  const std::u16string path =
      platform::FormatW(u"%s\\Modes\\%s\\%s", {kControlPanelKey, GetActiveMode(), section});
  RegKey key(HKEY_LOCAL_MACHINE, path);
  DWORD value = dwDefault;
  // The result is not checked: on any failure, value keeps dwDefault.
  ReadRegDword(key.get(), valueName, value);
  return value;
}

DWORD CScreenReaderSettings::ReadGeneralValue(const char16_t* valueName, DWORD dwDefault) {
  // Neither the lock nor the mode is needed here, since the general section has a fixed path.
  RegKey key(HKEY_LOCAL_MACHINE, platform::FormatW(u"%s\\General", {kControlPanelKey}));
  DWORD value = dwDefault;
  ReadRegDword(key.get(), valueName, value);
  return value;
}

bool GetScreenReaderCorePath(std::u16string_view fileName, std::u16string& path) {
  RegKey key(HKEY_LOCAL_MACHINE, kScreenReaderKey);
  std::u16string core;
  if (!ReadRegString(key.get(), u"CorePath", core)) return false;
  std::u16string joined = platform::FormatW(u"%s\\%s", {core, fileName});
  // A result of MAX_PATH characters or more is refused, which leaves room for the terminator.
  if (joined.size() >= static_cast<std::size_t>(MAX_PATH)) return false;
  path = std::move(joined);
  return true;
}

}  // namespace shell
