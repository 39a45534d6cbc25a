// Screen 7, the point-of-interest details: every field of one point of
// interest, most of them editable, and the point saved to the user's
// database on request. It also shows a place as a new user point of
// interest: the location commands hand the place over (IScreenHost::
// GetLocationForDetails) and the screen makes a point there, filled with the
// engine's address of the place, for the user to name and save.
//
// Which point the screen shows follows the program-wide selected index
// (PoiSelection.h):
//   -1            the engine's nearest point
//   -2, -3, -4    a new user point at the handed place (-2 with the house
//                 number); the index becomes -5
//   -5, -6        the point the screen holds (a new point unsaved, saved)
//   0 and above   that row of the search results, as a copy: edits stay on
//                 the screen's copy until they are saved, so a dropped edit
//                 leaves the results as they were
//   kChosenPOI    the point another screen chose, as a copy
// While the screen holds unsaved changes it shows the point it holds,
// whatever the index says. The changed flag is cleared when another screen
// shows this one again (the screen manager calls ClearChanges).
//
// Leaving with unsaved changes asks first: OK leaves and drops the changes,
// Cancel stays with them. The popup menus of the e-mail, web and telephone
// rows act on the point shown (CPopupMenuContext::SetShownPointOfInterest).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/screens/PoiSelection.h"
#include "app/screens/Screen.h"

namespace screens {

// The texts of a point the field editors edit, in this order.
enum class PoiField {
  kName,
  kDescription,
  kStreet,
  kAddressNumber,
  kCity,
  kZipCode,
  kEmail,
  kWebAddress,
  kPhoneNumber,
  kFaxNumber,
  kHoursOfOperation,
  kTags,
};
inline constexpr int kPoiFieldCount = 12;

// The registry values of the screen (under the program's key).
inline constexpr char16_t kPOIAuthorNameValue[] = u"POIAuthorName";
inline constexpr char16_t kCurrentVisiblePOICategoryNameValue[] = u"CurrentVisiblePOICategoryName";
inline constexpr char16_t kCurrentVisiblePOISubcategoryNameValue[] = u"CurrentVisiblePOISubcategoryName";
// The author given to new points when the user names none.
inline constexpr char16_t kDefaultPOIAuthor[] = u"TV_User";

// The user's own points: category 18, subcategory 1 private, 2 public.
inline constexpr SHORT kUserPOICategory = 18;
inline constexpr SHORT kPrivateUserPOISubcategory = 1;
inline constexpr SHORT kPublicUserPOISubcategory = 2;

class CPOIDetailsScreen : public CScreen {
 public:
  static constexpr DWORD kTitleText = 198;
  static constexpr DWORD kEditTitleText = 289;
  static constexpr DWORD kLeaveQuestionText = 498;
  static constexpr UINT kSaveCommand = 32970;
  static constexpr UINT kRefreshAfterChangeMs = 500;
  // The rows, by index.
  static constexpr int kNameRow = 0;
  static constexpr int kCategoryRow = 3;
  static constexpr int kSubcategoryRow = 4;
  static constexpr int kEmailRow = 9;
  static constexpr int kWebAddressRow = 10;
  static constexpr int kTelephoneRow = 11;
  static constexpr int kPrivateRow = 15;

  explicit CPOIDetailsScreen(IScreenHost& host);

  void SetId() override;
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;
  // The point's location (null without a point).
  shell::EngineRef<ILocationObject> GetSubjectLocation() override;
  // The point's name; its length.
  DWORD GetSubjectDescription(std::u16string& text) override;
  // Only the save command (32970).
  BOOL OnCommand(UINT nCommand) override;
  // With unsaved changes: the question (Cancel stays). The popup-menu
  // screen never leaves this one, so it is not asked for.
  BOOL CanLeave(DWORD dwNewId, DWORD dwArgument, BOOL bAnnounce) override;
  // The menus no longer act on the point once the screen is left.
  void OnLeave() override;

  // Saves the point: a new one is added to the user's database (the index
  // becomes -6), another updated. True when the engine took it; the changed
  // flag is then cleared. The screen is refreshed after 500 ms either way.
  bool Save();
  // The field editor of `field`: the input dialog with the field's prompt
  // and its value; OK sets the field, marks the point changed and refreshes
  // the screen after 500 ms. False when there is no point or the user
  // cancelled.
  bool EditField(PoiField field);
  // The point shown (lent), null when none.
  IPOIObject* GetPoint() const { return m_point.get(); }
  bool HasUnsavedChanges() const { return m_bChanged; }
  void ClearChanges() { m_bChanged = false; }
  int GetSelectedIndex() const { return m_nSelectedIndex; }

 private:
  // The point the selected index names, or the one held; null when none.
  void ChoosePoint();
  shell::EngineRef<IPOIObject> NewUserPoint(ILocationObject* at, bool withNumber);
  std::u16string Author();
  void AddRows();
  void ChooseCategory(bool subcategory);
  void TogglePrivate();
  void Changed();

  shell::EngineRef<IPOIObject> m_point;
  int m_nSelectedIndex = kSelectedNearestPOI;
  bool m_bChanged = false;
};

// The text the field editors read and write of `field`.
std::u16string ReadPoiField(IPOIObject* point, PoiField field);

// ---- what a point's web address and e-mail address open ----------------------------------
//
// Both come from point-of-interest files anybody may have written, so only
// what the commands mean to open is opened: a web page, an e-mail to one
// address. Each gives the target for the desktop's opener, or nothing when
// the address is refused.

// The longest address taken: what a field editor holds.
inline constexpr std::size_t kMaxOpenedAddressChars = 1024;

// A web address opens when its scheme is http or https (in any case); one
// without "://" is taken as "http://" + the address. Refused: any other
// scheme ("file://", "javascript:", "smb://", ...), a control character,
// and an address longer than kMaxOpenedAddressChars. A colon before the
// first slash of an address without "://" names a scheme unless only digits
// (a port) follow it.
std::optional<std::u16string> WebAddressTarget(std::u16string_view address);
// An e-mail address opens as "mailto:" + the address when it is a plain
// address: one "@" with text on both sides, no scheme, no query ("?"), no
// blank, control character or character that would end the address in a
// link ("/", "\\", "#", "&", ",", ";", "<", ">", quotes), and no longer than
// kMaxOpenedAddressChars.
std::optional<std::u16string> EmailTarget(std::u16string_view address);

}  // namespace screens
