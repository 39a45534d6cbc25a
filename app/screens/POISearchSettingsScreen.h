// Screen 11, the point-of-interest search settings: one row per setting,
// its value from the registry (PoiSearch.h), Enter on it asks for a new
// value (an input or a list dialog) or switches it:
//
//   0 the search text          input dialog
//   1 the field searched       list of the field words
//   2 the category             list of the categories (clears the subcategory)
//   3 the subcategory          list of the chosen category's subcategories
//   4 the direction            list of the direction words
//   5 whole words only         switched
//   6 include private points   switched
//   7 the starting distance    input dialog, a number
//
// After each the screen is filled again with feedback half a second later
// (timer 7); a switched row is spoken again a second later (timer 14). The
// soft keys: "Search" (the settings search on screen 6) and a menu with
// Back and the reset of every setting.
#pragma once

#include <string>

#include "app/screens/Screen.h"

namespace screens {

class CPOISearchSettingsScreen : public CScreen {
 public:
  static constexpr DWORD kTitleText = 432;
  // The word for a field number from kSearchByNoText on: no text criterion.
  static constexpr DWORD kAnyFieldText = 593;
  // The soft-key bar and its commands.
  static constexpr UINT kMenuBarResource = 243;
  static constexpr UINT kSearchCommand = 32803;
  static constexpr UINT kMenuKey = 32817;
  static constexpr UINT kBackCommand = 32802;
  static constexpr UINT kResetCommand = 32972;
  static constexpr UINT kRefreshDelayMs = 500;
  static constexpr UINT kToggleReannounceDelayMs = 1000;
  static constexpr UINT kAnnounceDelayMs = 250;

  explicit CPOISearchSettingsScreen(IScreenHost& host);

  void SetId() override;
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;
  // The title and the focused row (row 0 when none), that row a quarter of
  // a second later (timer 14).
  void Announce(const int* pRows, BOOL bSpeakTitle) override;
  // Search (32803) and reset (32972).
  BOOL OnCommand(UINT nCommand) override;

 private:
  void MakeMenuBar();
  void EditText();
  void ChooseField();
  void ChooseCategory();
  void ChooseSubcategory();
  void ChooseDirection();
  void Toggle(const char16_t* pszValue, DWORD dwDefault);
  void EditStartingDistance();
  // The screen filled again with feedback, after kRefreshDelayMs.
  void RefreshLater();
};

}  // namespace screens
