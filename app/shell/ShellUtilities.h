// Small helpers the user program uses everywhere: registry values by root
// code, wide-text copies and bounded copies, a growable array of texts, the
// soft-key bar helpers, and a few text conversions (Turkish letters to
// their plain partners, numbers typed by the user). The cutting of repeated
// marks lives with the speech client (SpeechServerClient.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/module.h"
#include "platform/os/wintypes.h"
#include "platform/ui/window.h"

namespace shell {

class CStringCatalog;

// ---- registry by root code ---------------------------------------------------------------

// The roots the program names by number; any other code fails.
inline constexpr DWORD kRootLocalMachine = 0;
inline constexpr DWORD kRootCurrentUser = 1;
inline constexpr DWORD kRootClassesRoot = 2;

// The program's own values live here, below HKEY_LOCAL_MACHINE.
inline constexpr char16_t kProgramKey[] = u"Software\\Quellwork\\Tirvane";
// The values below it are listed, with their types and defaults, in
// ProgramValues.h.

// The longest string value read; a longer one counts as missing.
inline constexpr std::size_t kMaxRegStringChars = 4096;
// Sub-key enumeration: at most this many names, each of at most
// kMaxSubKeyNameChars characters (longer names are passed over).
inline constexpr std::size_t kMaxSubKeys = 100;
inline constexpr std::size_t kMaxSubKeyNameChars = 255;

// Stores `dwDefault` in `*pdwValue` first; TRUE only when a DWORD value of 4
// bytes was read into it. FALSE for a null pointer (nothing stored then).
BOOL RegReadDword(DWORD dwRoot, const char16_t* pszKey, const char16_t* pszValue, DWORD* pdwValue,
                  DWORD dwDefault);
// A REG_SZ value up to its first NUL into `text` (untouched on failure);
// FALSE for a missing value, another type, or a text longer than
// kMaxRegStringChars.
BOOL RegReadString(DWORD dwRoot, const char16_t* pszKey, const char16_t* pszValue, std::u16string& text);
// Create the key when needed. A string is written with its terminator; a
// null text writes an empty one.
BOOL RegWriteDword(DWORD dwRoot, const char16_t* pszKey, const char16_t* pszValue, DWORD dwValue);
BOOL RegWriteString(DWORD dwRoot, const char16_t* pszKey, const char16_t* pszValue, const char16_t* pszText);
BOOL RegDeleteValue(DWORD dwRoot, const char16_t* pszKey, const char16_t* pszValue);
// Deletes the key and everything below it.
BOOL RegDeleteKey(DWORD dwRoot, const char16_t* pszKey);
// The names of the key's sub-keys in order, within the bounds above; FALSE
// (and no names) when the key does not open.
BOOL RegEnumSubKeys(DWORD dwRoot, const char16_t* pszKey, DWORD* pdwCount, std::vector<std::u16string>& names);
void RegFreeSubKeys(std::vector<std::u16string>& names);

// ---- wide texts ---------------------------------------------------------------------------

using OwnedText = std::unique_ptr<char16_t[]>;

// A copy of the text (NUL-terminated), none for none.
OwnedText StrDup(const char16_t* pszText);
// Replaces the member's copy by a copy of `pszText` (none for none).
void StrAssign(OwnedText& member, const char16_t* pszText);
// Copies at most `capacity` - 1 characters and always terminates (nothing is
// written when `capacity` is 0 or the destination is null; a null text
// copies as empty). Gives the characters copied.
std::size_t StrCopyN(char16_t* pszDest, std::size_t capacity, const char16_t* pszText);

// A growable array of owned texts. An index out of range reads as an empty
// text, never a fault; changes with an index out of range do nothing.
class CStringArray {
 public:
  // Growth step: at least 8 slots more each time; 0 doubles the array.
  explicit CStringArray(std::size_t growBy = 0) : m_nGrowBy(growBy == 0 ? 0 : std::max<std::size_t>(growBy, 8)) {}

  // Adds a copy of the text (a null text as empty); its index.
  std::size_t Add(const char16_t* pszText);
  // The text at `index`; "" out of range. Valid until the array changes.
  const char16_t* GetAt(std::size_t index) const;
  bool RemoveAt(std::size_t index);
  void RemoveAll();
  // Takes the item at `from` out and puts it at `to` (both in range).
  bool MoveItem(std::size_t from, std::size_t to);
  std::size_t GetCount() const { return m_items.size(); }
  std::size_t GetCapacity() const { return m_items.capacity(); }

 private:
  std::size_t m_nGrowBy;
  std::vector<std::u16string> m_items;
};

// ---- soft-key bars -----------------------------------------------------------------------

// The soft-key bar of `hDlg` from the menu template (`hInstance`,
// `nMenuResource`); the bar's window, or null.
HWND MenuBarCreate(UINT nMenuResource, HWND hDlg, HINSTANCE hInstance = nullptr);
// The label of the soft key with that command (cut to what a key shows).
BOOL MenuBarSetButtonText(HWND hDlg, UINT nCommand, const char16_t* pszText);
// A soft key, or an item of a soft key's menu, enabled or greyed.
BOOL MenuBarEnableItem(HWND hDlg, UINT nCommand, BOOL bEnable);
// The text of an item of a soft key's menu; its other flags stay.
BOOL MenuBarSetItemText(HWND hDlg, UINT nCommand, const char16_t* pszText);

// The main window's soft-key bar, made from the menu template
// kMainMenuBarResource of `hInstance` (registered here on first use): the
// left soft key "Functions" (catalogue text 274) opens the program's
// functions, the right "Menu" (275) the settings, screens and the program
// itself; every item's text is its catalogue text. The bar's window, or null
// when it could not be made.
//
//   Functions (soft key 32816)           Menu (soft key 32817)
//   32818 Route functions        235     32823 Config settings            242
//   32916 Current position       236     32828 Return to Main screen      243
//   32821 Search functions       237     32829 Refresh current screen     244
//   32819 Waypoint list          238     32830 Reconnect VOV receiver     245
//   32822 Modes                  239     32834 Go to previous screen      246
//   32824 Announcements          240     32933 Bluetooth                  359
//   32825 User favorites         241     33000 Send my location           574
//   32941 Virtually explore      247     32831 About Tirvane              249
//   32942 Set user locations     248     32832 Minimize to the background 250
//   32988 Recording and replay   333     32815 Exit and unload            251
//
// Ten items a menu, so that the digits 1..9 and 0 reach every one.
inline constexpr UINT kMainMenuBarResource = 101;
HWND CreateMainMenuBar(CStringCatalog& catalog, HWND hMainWnd, HINSTANCE hInstance = nullptr);

// ---- small conversions ---------------------------------------------------------------------

// The item values that mark list entries without an object: -2, -3, -4.
bool IsSpecialListIndex(long value);

// Replaces each Turkish letter of the table (Ğ ğ Ş ş ı İ ö Ö ü Ü ç Ç) by its
// plain partner, then cuts the text at `maxLength` characters.
std::u16string TransliterateTurkish(std::u16string_view text, std::size_t maxLength);

// A number the user typed: digits, at most one "-" (first) and at most one
// decimal separator ("." or ","); FALSE for anything else, an empty text or
// no digit. `*pValue` is untouched on failure.
BOOL ParseDouble(const char16_t* pszText, double* pValue);

// "+ " when the program marks interactive list items (MarkInteractiveItems,
// default 1), else "".
const char16_t* GetInteractiveItemMarker();

// ---- catalogue words ----------------------------------------------------------------------

// The words of a state that popup-menu items show after their text: the
// catalogue texts for on and off.
struct MenuStateTexts {
  DWORD on;
  DWORD off;
};
inline constexpr MenuStateTexts kCurrentModeTexts{135, 136};  // virtual / VOV
inline constexpr MenuStateTexts kAutomaticRecalculationTexts{137, 138};
inline constexpr MenuStateTexts kCityStreetSearchModeTexts{530, 529};
inline constexpr MenuStateTexts kTraceRecordingTexts{137, 138};
inline constexpr MenuStateTexts kSequentialRouteFollowingTexts{137, 138};
inline constexpr MenuStateTexts kWaypointModeTexts{414, 415};
inline constexpr MenuStateTexts kLookaroundTexts{137, 138};
// With no destination stored, the destination item says so.
inline constexpr DWORD kNoDestinationText = 419;
// The longest item text the popup menus are given.
inline constexpr std::size_t kMaxMenuItemChars = 1023;

// Appends the state's word to the text of the item with command `nCommand`
// (searched in sub-menus too); the item keeps its flags. FALSE when there is
// no such item. The text is cut at kMaxMenuItemChars.
BOOL AppendMenuStateText(CStringCatalog& catalog, HMENU hMenu, UINT nCommand, BOOL bOn, const MenuStateTexts& texts);
// Appends " " and the stored LastDestinationDescription (under the
// program's key), or the catalogue's no-destination text when none is
// stored or it is empty.
BOOL AppendDestinationText(CStringCatalog& catalog, HMENU hMenu, UINT nCommand);

// The direction words 0..8 (catalogue texts 454 + n) and the search fields
// 0..12 (465 + n); empty for a number out of range, which would otherwise
// name an unrelated text.
std::u16string GetHeadingWord(CStringCatalog& catalog, DWORD n);
std::u16string GetHeadingWord2(CStringCatalog& catalog, DWORD n);
// The units word of a search distance: text 329 for metric units (0), 328
// for any other.
std::u16string GetUnitsText(CStringCatalog& catalog, DWORD dwUnits);

}  // namespace shell
