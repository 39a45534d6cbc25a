// Screen 8: the popup-menu screen.
#include "app/screens/PopupMenuScreen.h"

namespace screens {

// Maps a menu number to one of the global tables in PopupMenus.cpp, so flags and texts that
// ShowPopupMenu changes in a record stay in that table.
MenuItemRecord* PopupMenuTable(DWORD dwMenu) {
  switch (dwMenu) {
    case kSubjectMenu:
      return g_SubjectMenu;
    case kWhereAmISubjectMenu:
      return g_WhereAmISubjectMenu;
    case kUserPointMenu:
      return g_UserPointMenu;
    case kRouteFileMenu:
      return g_RouteFileMenu;
    case kTraceFileMenu:
      return g_TraceFileMenu;
    case kWebAddressMenu:
      return g_WebAddressMenu;
    case kEmailMenu:
      return g_EmailMenu;
    case kTelephoneMenu:
      return g_TelephoneMenu;
    default:
      return nullptr;
  }
}

CPopupMenuScreen::CPopupMenuScreen(IScreenHost& host) : CScreen(host) {
  // Not kept in history and no wait cursor, so showing the menu leaves the current screen and its
  // history as they were.
  m_bKeepInHistory = FALSE;
  m_bWaitCursor = FALSE;
}

void CPopupMenuScreen::SetId() { m_dwId = kPopupMenuScreen; }

void CPopupMenuScreen::Fill(BOOL, DWORD dwArgument, BOOL) {
  MenuItemRecord* table = PopupMenuTable(dwArgument);
  if (table == nullptr) return;
  ShowPopupMenu(m_host.GetPopupMenuContext(), table, m_host.GetMainWindow());
}

}  // namespace screens
