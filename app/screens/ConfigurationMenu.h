// The configuration menu (template 230): a two-level menu list over the
// whole client area, from which the user reaches every settings dialog.
// "Select" (the left soft key, 32803) or Enter or a digit opens the chosen
// entry: the map and city defaults show their level, any other entry's
// command goes to the main window, which runs it with the menu still open
// under it. "Back" (the right soft key, 32802) or the Back key released goes
// up a level, and at the top level closes the menu.
#pragma once

#include <functional>

#include "app/shell/MenuListWindow.h"
#include "platform/ui/dialog.h"

namespace shell {
class CStringCatalog;
}

namespace screens {

inline constexpr int kConfigurationMenuTemplate = 230;
inline constexpr UINT kConfigurationMenuBar = 230;
inline constexpr int kConfigurationListId = 1005;
inline constexpr UINT kConfigurationSelectCommand = 32803;
inline constexpr UINT kConfigurationBackCommand = 32802;
// What DoModal gives once the user has left the top level.
inline constexpr INT_PTR kConfigurationMenuClosed = 2;

// One entry of the menu: its catalogue text, the command it sends (0 for
// the entry that opens the defaults' level) and its icon's index.
struct ConfigurationEntry {
  DWORD text;
  UINT command;
  int icon;
};
// The top level and the defaults' level, in the order shown.
extern const ConfigurationEntry kConfigurationTopLevel[7];
extern const ConfigurationEntry kConfigurationDefaultsLevel[3];

class CConfigurationMenu {
 public:
  // `forward` runs a command of an entry as the main window runs it.
  CConfigurationMenu(shell::CStringCatalog& catalog, std::function<void(UINT)> forward);
  CConfigurationMenu(const CConfigurationMenu&) = delete;
  CConfigurationMenu& operator=(const CConfigurationMenu&) = delete;

  // Runs the menu over `owner`: kConfigurationMenuClosed when the user left
  // it, -1 when it could not be made.
  INT_PTR DoModal(HWND owner);

 private:
  static INT_PTR DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog();
  void SelectCurrent();
  void Back();

  shell::CStringCatalog& m_catalog;
  std::function<void(UINT)> m_forward;
  shell::CMenuListWindow m_menu;
  // The Back key went down while the menu had it.
  bool m_bBackPressed = false;
  HWND m_hDlg = nullptr;
};

}  // namespace screens
