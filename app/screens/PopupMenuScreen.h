// Screen 8: the popup-menu screen. A row whose Enter shows this screen opens
// one of the popup menus over the main window; the argument names the menu
// (kSubjectMenu and the others in Screen.h). The screen has no title and no
// rows of its own and never becomes the current screen, so the screen the
// row belongs to stays current, with its history, while the menu is open and
// when the chosen command reaches the main window.
#pragma once

#include "app/screens/PopupMenus.h"
#include "app/screens/Screen.h"

namespace screens {

// The table of the menu numbered `dwMenu`; null for 0 and for any number
// that names no menu.
MenuItemRecord* PopupMenuTable(DWORD dwMenu);

class CPopupMenuScreen : public CScreen {
 public:
  explicit CPopupMenuScreen(IScreenHost& host);

  void SetId() override;
  // Shows the menu `dwArgument` names (ShowPopupMenu over the main window,
  // with the host's popup context); nothing for a number that names no menu.
  // The main list, the status line and the refresh timer stay as the current
  // screen left them. An engine call that fails as the menu opens raises
  // shell::CEngineError.
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;
};

}  // namespace screens
