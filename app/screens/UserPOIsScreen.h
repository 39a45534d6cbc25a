// Screen 9, the user's own points of interest: one row a point, in the
// engine's order, each opening the user-point menu (details, set as
// destination or virtual position, manual waypoint, delete). The menu's
// commands act on the focused row's point, found again by the same walk
// over the engine's user points, so a row always leads to the point it
// names while the list is unchanged.
#pragma once

#include <functional>
#include <string>

#include "app/screens/Screen.h"

namespace screens {

// Walks the engine's user points in its order: the count, then from key 0
// each next point after the previous one's key. `visit` gets each valid
// point with its row number and returns false to stop; the walk ends at
// the count or at the first point that is missing or not valid.
void WalkUserPOIs(IGPSCore* core, const std::function<bool(int row, IPOIObject* point)>& visit);

// The user point listed in row `row` (0 and above); null when there is none.
shell::EngineRef<IPOIObject> UserPOIAtRow(IGPSCore* core, int row);

class CUserPOIsScreen : public CScreen {
 public:
  static constexpr DWORD kTitleText = 371;

  explicit CUserPOIsScreen(IScreenHost& host);

  void SetId() override;
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;
  // The focused row's point: its location, and its name.
  shell::EngineRef<ILocationObject> GetSubjectLocation() override;
  DWORD GetSubjectDescription(std::u16string& text) override;

 private:
  shell::EngineRef<IPOIObject> FocusedPoint();
};

}  // namespace screens
