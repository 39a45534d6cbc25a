// The screen reader's control-panel settings as the program reads them (it
// never writes them): the active mode's name, then DWORD values under that
// mode's sections ("TTS", "TextProc") or the general section, and the
// folder the reader is installed in.
//
//   HKLM\Software\Quellwork\Orlavoce             CorePath (string)
//   HKLM\...\Orlavoce\ControlPanel               ActiveMode (string, default "Beginner")
//   HKLM\...\Orlavoce\ControlPanel\Modes\<mode>\<section>   the mode's values
//   HKLM\...\Orlavoce\ControlPanel\General       MuteOnKeypadLock, ...
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "platform/os/wintypes.h"

namespace shell {

inline constexpr char16_t kScreenReaderKey[] = u"Software\\Quellwork\\Orlavoce";
inline constexpr char16_t kControlPanelKey[] = u"Software\\Quellwork\\Orlavoce\\ControlPanel";
inline constexpr char16_t kDefaultActiveMode[] = u"Beginner";

class CScreenReaderSettings {
 public:
  // A DWORD under the active mode's section ("TTS", "TextProc");
  // `dwDefault` when it is missing or not a DWORD.
  DWORD ReadValue(const char16_t* section, const char16_t* valueName, DWORD dwDefault);
  // A DWORD of the general section, the same way.
  DWORD ReadGeneralValue(const char16_t* valueName, DWORD dwDefault);
  // The active mode's name, read once: "Beginner" when it is missing, empty,
  // longer than 64 characters or holds a "\" (which would lead to another
  // key than a mode's).
  std::u16string GetActiveMode();

 private:
  std::recursive_mutex m_lock;
  bool m_bModeRead = false;
  std::u16string m_activeMode;
};

// `CorePath` and the file name joined by "\" into `path`; false (path
// untouched) when CorePath is missing, or the result would not fit MAX_PATH
// characters with its terminator.
bool GetScreenReaderCorePath(std::u16string_view fileName, std::u16string& path);

}  // namespace shell
