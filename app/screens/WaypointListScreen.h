// Screen 5: the active route's waypoints, one row each, as the waypoint mode
// of the current mode's route settings keeps them: every waypoint (0), the
// beginning, the turns and the end (1), the beginning and the end (2). A row
// names the waypoint (the beginning and the end marked as such, a turn with
// its turning words) and how far it is: from the position in VOV mode, from
// the waypoint listed before it in virtual mode, where the list is a route
// being explored. Enter on a row shows that waypoint on screen 1.
#pragma once

#include <vector>

#include "app/screens/Screen.h"

namespace screens {

class CWaypointListScreen : public CScreen {
 public:
  static constexpr DWORD kTitleText = 177;
  static constexpr DWORD kTurnsOnlyText = 178;

  explicit CWaypointListScreen(IScreenHost& host);

  void SetId() override;
  // Announcing selects and speaks, after the title, the row of the route's
  // current waypoint; when the waypoint mode leaves that waypoint out, the
  // row of the first waypoint listed after it. Row 0 while a route is being
  // made (open) or without a route.
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;

  // The waypoint index of each row, top first (empty without a route).
  const std::vector<SHORT>& GetRowWaypoints() const { return m_rowWaypoints; }

 private:
  std::vector<SHORT> m_rowWaypoints;
};

}  // namespace screens
