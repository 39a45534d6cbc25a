// Screen 4, the intersection details: the nearest intersection of the
// current mode's position, its street, cross streets, distance and heading,
// and its short and detailed descriptions. Enter on any row opens the
// subject menu (set as destination, set as virtual position), which acts on
// the intersection's location. Without a valid intersection the screen has
// no rows.
#pragma once

#include <string>

#include "app/screens/Screen.h"

namespace screens {

class CIntersectionDetailsScreen : public CScreen {
 public:
  static constexpr DWORD kTitleText = 192;
  static constexpr DWORD kRefreshIntervalMs = 60000;
  // Spoken after the title: how to reach the subject menu.
  static constexpr DWORD kEnterHintText = 365;

  explicit CIntersectionDetailsScreen(IScreenHost& host);

  void SetId() override;
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;
  // The intersection's location (null before a fill found one).
  shell::EngineRef<ILocationObject> GetSubjectLocation() override;
  // "<cross streets>, <current street>"; its length, 0 without an
  // intersection.
  DWORD GetSubjectDescription(std::u16string& text) override;
  // By default: the title (when asked), the hint how to open the subject
  // menu, and the detailed description.
  void Announce(const int* pRows, BOOL bSpeakTitle) override;

 private:
  shell::EngineRef<ILocationObject> m_location;
  std::u16string m_strCrossStreets;
  std::u16string m_strStreet;
  std::u16string m_strDetailed;
};

}  // namespace screens
