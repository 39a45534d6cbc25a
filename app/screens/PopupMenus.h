// The program's popup menus: small static tables of items that open in the
// middle of the main window as the window system's popup menu, a modal choice
// the screen reader reads item by item. The soft-key "Functions" menu's
// sub-menus, the menus of voice codes and long key presses and the menus of
// list rows are all such tables.
//
// As a menu opens, ShowPopupMenu greys the items whose function cannot act in
// the present state (no fix, no route, not in virtual mode, no replay, a
// point of interest without a web address, e-mail address or telephone
// number) and adds a state word to some item texts ("Automatic
// recalculation: on"). The chosen item's command reaches the window as an
// ordinary WM_COMMAND, which runs the function or opens the next menu.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <cstddef>

#include "app/shell/CoreSession.h"
#include "platform/os/wintypes.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "typelib/VovLib.h"

namespace shell {
class CStringCatalog;
}

namespace screens {

class CPopupMenuContext;

// Appends a state word to the text of the item `dwCommand` that was just
// appended to `hMenu`; TRUE when it appended one. The word is read as the
// menu opens (the registry, the engine session, the engine's settings). An
// engine call that fails raises shell::CEngineError.
using MenuTextCallback = BOOL (*)(CPopupMenuContext& context, HMENU hMenu, DWORD dwCommand);

// One item of a menu table. A table is an array of records ended by an
// all-zero record.
struct MenuItemRecord {
  // The item's WM_COMMAND id; 0 ends the table.
  DWORD dwCommand;
  // MF_ENABLED (0) or MF_GRAYED, as given to AppendMenuW. Items with a
  // greying rule get it anew each time their menu opens; the value stays in
  // the table between showings.
  DWORD dwFlags;
  // The item's catalogue text. The pause/resume replay item's changes with
  // the replay's state as its menu opens.
  DWORD dwTextId;
  // The state word after the text, or none.
  MenuTextCallback pfnAppendText;
};

// What the menus read of the rest of the program as they open: the string
// catalogue, the engine session (and through it the engine), and the point
// of interest that the point-of-interest screen shows. The program makes one
// and keeps it for as long as menus may open; the catalogue and the session
// outlive it.
class CPopupMenuContext {
 public:
  CPopupMenuContext(shell::CStringCatalog& catalog, shell::CCoreSession& session)
      : m_catalog(catalog), m_session(session) {}
  CPopupMenuContext(const CPopupMenuContext&) = delete;
  CPopupMenuContext& operator=(const CPopupMenuContext&) = delete;

  shell::CStringCatalog& Catalog() const { return m_catalog; }
  shell::CCoreSession& Session() const { return m_session; }

  // The point-of-interest screen's hook. The screen gives the point it shows
  // as it fills (the context takes a reference of its own) and null as it is
  // left. The web, e-mail and telephone menus act on this point: their
  // open, send and call items are greyed while its web address, e-mail
  // address or telephone number is empty, and while no point is shown.
  void SetShownPointOfInterest(IPOIObject* point) {
    if (point != nullptr) point->AddRef();
    m_point.reset(point);
  }
  // The point shown, lent (no reference added); null when none.
  IPOIObject* GetShownPointOfInterest() const { return m_point.get(); }

 private:
  shell::CStringCatalog& m_catalog;
  shell::CCoreSession& m_session;
  shell::EngineRef<IPOIObject> m_point;
};

// The 23 menu tables, program-wide. Their flags (and the pause/resume replay
// item's text id) change as the menus open and keep the last values.
extern MenuItemRecord g_AddressMenu[];              // a place found by city or postal code
extern MenuItemRecord g_CurrentPositionMenu[];      // the place where the user stands
extern MenuItemRecord g_CoordinatesMenu[];          // a place given by coordinates
extern MenuItemRecord g_NewRouteMenu[];             // a route to a destination, or an empty one
extern MenuItemRecord g_RouteFunctionsMenu[];       // soft-key Functions: route functions
extern MenuItemRecord g_RouteToDestinationMenu[];   // which destination, where to start
extern MenuItemRecord g_NewDestinationMenu[];       // a new destination by city, postal code, ...
extern MenuItemRecord g_RouteStartMenu[];           // where a route starts (the virtual position)
extern MenuItemRecord g_SearchFunctionsMenu[];      // soft-key Functions: search functions
extern MenuItemRecord g_RecordingMenu[];            // recording and replay
extern MenuItemRecord g_ModesMenu[];                // soft-key Functions: modes
extern MenuItemRecord g_SubjectMenu[];              // rows of the waypoint and intersection screens
extern MenuItemRecord g_WhereAmISubjectMenu[];      // rows of the where-am-I screen
extern MenuItemRecord g_DestinationSetMenu[];       // offered after a destination was set
extern MenuItemRecord g_VirtuallyExploreMenu[];     // soft-key Functions: virtually explore
extern MenuItemRecord g_UserLocationsMenu[];        // soft-key Functions: set user locations
extern MenuItemRecord g_UserFavoritesMenu[];        // soft-key Functions: user favorites
extern MenuItemRecord g_UserPointMenu[];            // rows of the user points of interest
extern MenuItemRecord g_RouteFileMenu[];            // rows of the route files
extern MenuItemRecord g_TraceFileMenu[];            // rows of the trace files
extern MenuItemRecord g_WebAddressMenu[];           // the web row of the point-of-interest screen
extern MenuItemRecord g_EmailMenu[];                // its e-mail row
extern MenuItemRecord g_TelephoneMenu[];            // its telephone row

// Tracking flags: the menu centred on the point given.
inline constexpr UINT kPopupMenuTrackFlags = TPM_CENTERALIGN | TPM_VCENTERALIGN;

// Shows `pTable`'s menu over `hWnd` (the main window), centred on its client
// area, and returns the tracking result (TRUE once shown; the chosen item's
// command is posted to `hWnd` as WM_COMMAND). With no table: 0, and nothing
// is shown or changed.
//
// As it opens: the VOV fix quality is read once, the greying rules set the
// flags of the items they name (in the table), and each item's text is its
// catalogue text followed by its state word. As it closes: the popup-closed
// tick (shell::SetPopupClosedTick) is stored, which the key mapper's Escape
// rule reads, and the menu is destroyed.
//
// An engine call that fails while the menu opens raises shell::CEngineError
// before anything is shown; the menu made so far is destroyed. The caller is
// the edge that catches it (shell::RunEngineGuarded).
BOOL ShowPopupMenu(CPopupMenuContext& context, MenuItemRecord* pTable, HWND hWnd);

}  // namespace screens
