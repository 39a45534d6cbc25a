// Screen 2, where am I: the engine's where-am-I answer for the current
// mode's position, one fact a row: street, house number, heading, the
// nearest intersection (Enter shows screen 4), city, postal code, state,
// full street name, the house-number ranges on either side, road class,
// area, country, county, borough, latitude and longitude. Enter on any
// other row opens the where-am-I menu (set as destination, set as virtual
// position, the route's waypoints), which acts on the current position.
// Without a valid answer the screen has no rows.
#pragma once

#include <string>
#include <string_view>

#include "app/screens/Screen.h"

namespace screens {

// Whether a house number the engine gives reads as a whole number of at
// least 1 ("12", not "0", "12a" or an empty text); others are spoken as
// "no number".
bool IsHouseNumber(std::u16string_view number);

class CWhereAmIScreen : public CScreen {
 public:
  static constexpr DWORD kTitleText = 202;
  static constexpr DWORD kRefreshIntervalMs = 60000;
  // Spoken after the title: how to reach the menu.
  static constexpr DWORD kEnterHintText = 365;

  explicit CWhereAmIScreen(IScreenHost& host);

  void SetId() override;
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;
  // The current mode's position when the engine has a valid one.
  shell::EngineRef<ILocationObject> GetSubjectLocation() override;
  // "<house number> <street>, <city>" of the last fill; 0 without one.
  DWORD GetSubjectDescription(std::u16string& text) override;
  // By default: the title (when asked), the hint how to open the menu, and
  // the street, house number and heading rows.
  void Announce(const int* pRows, BOOL bSpeakTitle) override;

 private:
  bool m_bValid = false;
  std::u16string m_strNumber;
  std::u16string m_strStreet;
  std::u16string m_strCity;
};

}  // namespace screens
