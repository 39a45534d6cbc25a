// Screen 1: the details of one waypoint of the active route: its number,
// name, distance and heading, the street ahead, whether it is a turn (and
// which), the route's beginning or end, a user's point, and its latitude and
// longitude. Every row opens the subject menu (set as destination, set as
// virtual position), which acts on the waypoint shown.
#pragma once

#include <string>

#include "app/screens/Screen.h"

namespace screens {

class CRouteWaypointsScreen : public CScreen {
 public:
  static constexpr DWORD kTitleText = 167;
  static constexpr DWORD kRefreshIntervalMs = 60000;

  explicit CRouteWaypointsScreen(IScreenHost& host);

  void SetId() override;
  // `dwArgument` 0: the route's current waypoint, refreshed every minute.
  // Otherwise the waypoint of that index, chosen by the user (the waypoint
  // list, route exploration): not refreshed by the timer, and in virtual
  // mode the virtual position moves there. The position never moves on a
  // refresh (argument 0) nor in VOV mode, where it is the user's own.
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;
  // The shown waypoint's location; none when no waypoint is shown.
  shell::EngineRef<ILocationObject> GetSubjectLocation() override;
  // The shown waypoint's name; result 1 when a waypoint is shown.
  DWORD GetSubjectDescription(std::u16string& text) override;
  // With the title, when a waypoint is shown, text 365 (how to reach the
  // subject menu); then the rows.
  void Announce(const int* pRows, BOOL bSpeakTitle) override;

 private:
  // Adds "text `number` with `value`"; a row without text is left out.
  void AddRow(DWORD number, const std::u16string& value);

  DWORD m_dwShownWaypoint = 0;  // the index the user chose; 0: the current waypoint
  bool m_bWaypointShown = false;
  shell::EngineRef<ILocationObject> m_location;
  std::u16string m_strName;
};

}  // namespace screens
