// The About box (template 100, soft key "Okay" of menu bar 228): the
// program's icon, its name, the version the registry holds (VersionString,
// empty when missing), the engine's version in brackets and, below them,
// the engine's notice over the rest of the screen. OK or Cancel (the Back
// key) closes it.
#pragma once

#include <string>

#include "app/shell/DialogMessageFilter.h"

namespace shell {
class CStringCatalog;
}

namespace screens {

inline constexpr int kAboutTemplate = 100;
inline constexpr UINT kAboutMenuBar = 228;
// Controls.
inline constexpr int kAboutIcon = 1056;
inline constexpr int kAboutProductName = 1057;
inline constexpr int kAboutVersion = 1052;
inline constexpr int kAboutEngineVersion = 1046;
inline constexpr int kAboutSpare = 1058;
inline constexpr int kAboutNotice = 1041;

class CAboutDialog : public shell::CGenericDialog {
 public:
  // The engine's version and notice as the engine gave them (empty when it
  // gave none).
  CAboutDialog(shell::CStringCatalog& catalog, std::u16string engineVersion, std::u16string engineNotice);

  // IDOK or IDCANCEL as the user closed it, -1 when it could not be made.
  INT_PTR DoModal(HWND owner);

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD wId, WORD wCode) override;

 private:
  shell::CStringCatalog& m_catalog;
  std::u16string m_engineVersion;
  std::u16string m_engineNotice;
};

}  // namespace screens
