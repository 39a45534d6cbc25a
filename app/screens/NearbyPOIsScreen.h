// Screen 6, the points of interest found: one row per point, its name and
// its distance and heading, Enter on it shows the point's details (screen
// 7). The argument the screen is shown with chooses the search:
//
//   5      the nearby search, new
//   2      the settings search, new (the registry's search settings)
//   1      more results: the screen's own search continued, the rows kept
//          and the new points added after them
//   other  the points listed last, again
//
// The engine keeps one result list, which any other search replaces (the
// main status's nearest point, the nearest-point key). The screen therefore
// keeps the points it listed, in row order (PoiSelection::listed), and
// builds its rows and the details screen's point from them. When another
// search has run since its own, "more results" runs its own search again
// (same configuration, a new search) and continues it until points it does
// not hold yet come back, or the search ends, within a number of steps.
// A point is never listed twice: a point is its database file and key.
//
// Look-around announcements are off while the screen fills, and put back as
// they were. After every fill the focused row is spoken again a second
// later (timer 14); announcing speaks only the title.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "app/screens/PoiSearch.h"
#include "app/screens/Screen.h"

namespace screens {

class CNearbyPOIsScreen : public CScreen {
 public:
  static constexpr DWORD kTitleText = 386;
  static constexpr DWORD kNothingFoundText = 368;
  static constexpr DWORD kMoreResultsText = 355;
  static constexpr DWORD kSearchSettingsText = 521;
  // What the screen is shown with.
  static constexpr DWORD kMoreResults = 1;
  static constexpr DWORD kSettingsSearch = 2;
  static constexpr DWORD kNearbySearch = 5;
  // The search the rows come from.
  enum Kind { kNoSearch = 0, kNearby = 1, kSettingsWithoutText = 2, kSettingsWithText = 3 };
  // The focused row is spoken again this long after a fill, and after a
  // row's details were shown.
  static constexpr UINT kReannounceDelayMs = 1000;
  // The search settings screen opens this long after its row was chosen
  // (timer 15).
  static constexpr UINT kSearchSettingsDelayMs = 1000;
  // At most this many engine searches run again the screen's own search
  // once another search replaced the engine's list (beside the count of
  // searches the screen's own search has made).
  static constexpr int kMaxExtraRerunSteps = 4;

  explicit CNearbyPOIsScreen(IScreenHost& host);

  void SetId() override;
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;

  Kind GetKind() const { return m_kind; }
  const POISearchState& GetSearchState() const { return m_state; }

 private:
  // A point as the engine names it: its database file and key.
  using Identity = std::pair<std::u16string, LONG>;

  void Search(DWORD dwArgument);
  void MoreResults();
  // Appends the points of the engine's list, 0 to `count` - 1, that the
  // screen does not list yet (invalid ones left out); how many.
  int AppendNewPoints(LONG count);
  void ForgetPoints();
  void AddRows();
  void OpenPoint(int nRow);
  // Notes that the engine's list is the screen's own now.
  void OwnSearchRan();

  Kind m_kind = kNoSearch;
  POISearchState m_state;
  // The identities of PoiSelection::listed, in the same order.
  std::vector<Identity> m_identities;
  // PoiSelection::searchesStarted right after the screen's own last search.
  unsigned long m_searchesAfterOwn = 0;
  // Engine searches the screen's own search has made since it began.
  int m_nSteps = 0;
};

}  // namespace screens
