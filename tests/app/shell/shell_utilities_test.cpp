// The shell's small helpers: registry values by root code and their bounds,
// bounded text copies, the text array, the soft-key bar helpers, the
// catalogue's state and direction words, and the conversions of typed and
// Turkish text.
#include "app/shell/ShellUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/os/registry.h"
#include "platform/ui/menu.h"
#include "tests/app/shell/device_fixture.h"

namespace {

using shell_test::DeleteValue;
using shell_test::SetDword;
using shell_test::SetString;

using namespace shell;

class ShellRegistry : public shell_device_test::DeviceServicesTest {};

// Each root code gets its own key, named by adding the code to u'0'. A DWORD and a string are
// written there and must read back equal.
TEST_F(ShellRegistry, ValuesRoundTripUnderEachRootAndOnlyThere) {
  for (DWORD root : {kRootLocalMachine, kRootCurrentUser, kRootClassesRoot}) {
    const std::u16string key = u"Software\\Test\\Root" + std::u16string(1, static_cast<char16_t>(u'0' + root));
    EXPECT_TRUE(RegWriteDword(root, key.c_str(), u"Number", 40 + root));
    EXPECT_TRUE(RegWriteString(root, key.c_str(), u"Text", u"value"));
    DWORD number = 0;
    // The last argument is a default that the read stores when it fails, as the reads below show.
    EXPECT_TRUE(RegReadDword(root, key.c_str(), u"Number", &number, 7));
    EXPECT_EQ(number, 40 + root);
    std::u16string text;
    EXPECT_TRUE(RegReadString(root, key.c_str(), u"Text", text));
    EXPECT_EQ(text, u"value");
  }
  // The same key under another root is another key.
  DWORD number = 0;
  // The test expects the current-user root's code not to be 0. So Root0 exists only under another
  // root, this read fails, and the default 7 is stored.
  EXPECT_FALSE(RegReadDword(kRootCurrentUser, u"Software\\Test\\Root0", u"Number", &number, 7));
  EXPECT_EQ(number, 7u);
  // Code 3 is none of the three roots, so the write fails and the read stores its default 9.
  EXPECT_FALSE(RegWriteDword(3, u"Software\\Test", u"Number", 1));
  EXPECT_FALSE(RegReadDword(3, u"Software\\Test\\Root0", u"Number", &number, 9));
  EXPECT_EQ(number, 9u) << "the default is stored even when the root is unknown";
  // A null output pointer makes the read fail even for a value that exists.
  EXPECT_FALSE(RegReadDword(kRootLocalMachine, u"Software\\Test\\Root0", u"Number", nullptr, 9));
}

TEST_F(ShellRegistry, AValueOfAnotherKindOrTooLongReadsAsMissing) {
  EXPECT_TRUE(RegWriteString(kRootLocalMachine, kProgramKey, u"Words", u"12"));
  EXPECT_TRUE(RegWriteDword(kRootLocalMachine, kProgramKey, u"Number", 12));
  DWORD number = 1;
  // A string value read as a DWORD fails and stores the default. A failed string read leaves the
  // caller's text as it was.
  EXPECT_FALSE(RegReadDword(kRootLocalMachine, kProgramKey, u"Words", &number, 5));
  EXPECT_EQ(number, 5u);
  EXPECT_FALSE(RegReadDword(kRootLocalMachine, kProgramKey, u"Missing", &number, 6));
  EXPECT_EQ(number, 6u);
  std::u16string text = u"untouched";
  EXPECT_FALSE(RegReadString(kRootLocalMachine, kProgramKey, u"Number", text));
  EXPECT_FALSE(RegReadString(kRootLocalMachine, kProgramKey, u"Missing", text));
  EXPECT_EQ(text, u"untouched");

  // A DWORD of 2 bytes, and strings at and past the bound, written past the
  // shell's own checks.
  SetString(kProgramKey, u"Longest", std::u16string(kMaxRegStringChars, u'l'));
  // "Longest" is exactly kMaxRegStringChars units and reads back whole. "TooLong" is one unit more
  // and is refused by the read.
  SetString(kProgramKey, u"TooLong", std::u16string(kMaxRegStringChars + 1, u'l'));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProgramKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const WORD shortValue = 3;
  // A REG_DWORD of only two bytes reads as missing rather than as 3.
  RegSetValueExW(key, u"Short", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&shortValue), sizeof shortValue);
  const char16_t unterminated[] = {u'a', u'b'};
  // The value is stored without a terminator, yet the read returns "ab", so the reader ends the
  // text itself.
  RegSetValueExW(key, u"Unterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), sizeof unterminated);
  RegCloseKey(key);
  EXPECT_FALSE(RegReadDword(kRootLocalMachine, kProgramKey, u"Short", &number, 8));
  EXPECT_EQ(number, 8u);
  EXPECT_TRUE(RegReadString(kRootLocalMachine, kProgramKey, u"Longest", text));
  EXPECT_EQ(text.size(), kMaxRegStringChars);
  EXPECT_FALSE(RegReadString(kRootLocalMachine, kProgramKey, u"TooLong", text));
  EXPECT_TRUE(RegReadString(kRootLocalMachine, kProgramKey, u"Unterminated", text));
  EXPECT_EQ(text, u"ab");
  // The write refuses a string longer than kMaxRegStringChars, the same bound the read uses.
  EXPECT_FALSE(RegWriteString(kRootLocalMachine, kProgramKey, u"Written",
                              std::u16string(kMaxRegStringChars + 1, u'w').c_str()))
      << "what could not be read back is not written";
  // A null text is written as an empty string, which reads back as "".
  EXPECT_TRUE(RegWriteString(kRootLocalMachine, kProgramKey, u"Empty", nullptr));
  EXPECT_TRUE(RegReadString(kRootLocalMachine, kProgramKey, u"Empty", text));
  EXPECT_EQ(text, u"");
}

TEST_F(ShellRegistry, DeletingAndListingKeys) {
  for (int i = 0; i < 105; ++i) {
    // 1000 + i keeps every number at four digits, so alphabetical and numeric order agree:
    // Key1000, Key1001, and so on up to Key1104.
    const std::u16string key = u"Software\\List\\Key" + platform::Utf8ToUtf16(std::to_string(1000 + i));
    ASSERT_TRUE(RegWriteDword(kRootLocalMachine, key.c_str(), u"N", static_cast<DWORD>(i)));
  }
  const std::u16string longName(kMaxSubKeyNameChars + 1, u'n');
  // This name is one unit longer than kMaxSubKeyNameChars. It is passed over, not cut, so only
  // "Fits" is listed.
  ASSERT_TRUE(RegWriteDword(kRootLocalMachine, (u"Software\\Short\\" + longName).c_str(), u"N", 1));
  ASSERT_TRUE(RegWriteDword(kRootLocalMachine, u"Software\\Short\\Fits", u"N", 1));

  DWORD count = 0;
  std::vector<std::u16string> names;
  ASSERT_TRUE(RegEnumSubKeys(kRootLocalMachine, u"Software\\List", &count, names));
  // 105 keys exist but at most kMaxSubKeys names come back, and the last is Key1099. So the list
  // is cut at 100 from the front.
  EXPECT_EQ(count, kMaxSubKeys);
  ASSERT_EQ(names.size(), kMaxSubKeys);
  EXPECT_EQ(names.front(), u"Key1000");
  EXPECT_EQ(names.back(), u"Key1099");
  ASSERT_TRUE(RegEnumSubKeys(kRootLocalMachine, u"Software\\Short", &count, names));
  EXPECT_EQ(names, std::vector<std::u16string>{u"Fits"}) << "a name longer than its field is passed over";
  // RegFreeSubKeys empties the caller's vector.
  RegFreeSubKeys(names);
  EXPECT_TRUE(names.empty());
  // A missing key fails and sets the count to 0.
  EXPECT_FALSE(RegEnumSubKeys(kRootLocalMachine, u"Software\\Nothing", &count, names));
  EXPECT_EQ(count, 0u);

  EXPECT_TRUE(RegDeleteValue(kRootLocalMachine, u"Software\\Short\\Fits", u"N"));
  EXPECT_FALSE(RegDeleteValue(kRootLocalMachine, u"Software\\Short\\Fits", u"N"));
  // List still holds its 105 subkeys, yet the delete succeeds and the enumeration after it fails,
  // so the subkeys went with it.
  EXPECT_TRUE(RegDeleteKey(kRootLocalMachine, u"Software\\List"));
  EXPECT_FALSE(RegEnumSubKeys(kRootLocalMachine, u"Software\\List", &count, names));
  EXPECT_FALSE(RegDeleteKey(kRootLocalMachine, u"")) << "never a whole root";
  EXPECT_FALSE(RegDeleteKey(kRootLocalMachine, nullptr));
  // Software can still be listed, so deleting List left its parent and its siblings.
  EXPECT_TRUE(RegEnumSubKeys(kRootLocalMachine, u"Software", &count, names));
}

TEST(ShellTexts, CopiesAreOwnedAndBoundedCopiesAlwaysEnd) {
  // StrDup of null gives null. StrAssign replaces the owned copy, and a null text releases it,
  // leaving the pointer null.
  EXPECT_EQ(StrDup(nullptr), nullptr);
  OwnedText copy = StrDup(u"Storgata");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::u16string(copy.get()), u"Storgata");
  StrAssign(copy, u"Karl Johans gate");
  EXPECT_EQ(std::u16string(copy.get()), u"Karl Johans gate");
  StrAssign(copy, nullptr);
  EXPECT_EQ(copy, nullptr);

  struct Case {
    std::size_t capacity;
    const char16_t* text;
    const char16_t* result;
  };
  // StrCopyN writes at most capacity - 1 characters and a terminator, and returns the count
  // copied. For example, capacity 3 with "abc" gives "ab" and returns 2. Capacity 1 leaves only
  // the terminator, and a null text gives "".
  for (const Case& c : {Case{1, u"abc", u""}, Case{3, u"abc", u"ab"}, Case{4, u"abc", u"abc"},
                        Case{9, u"abc", u"abc"}, Case{4, nullptr, u""}}) {
    char16_t buffer[10];
    // The buffer is filled with '#' first, so buffer[capacity] shows whether anything was written
    // past the capacity. Even capacity 9 leaves buffer[9] inside the ten units.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(StrCopyN(buffer, c.capacity, c.text), std::u16string_view(c.result).size());
    EXPECT_EQ(std::u16string(buffer), c.result) << c.capacity;
    EXPECT_EQ(buffer[c.capacity], u'#') << "nothing written past the capacity";
  }
  char16_t untouched[2] = {u'x', u'\0'};
  // A capacity of 0 writes nothing, not even a terminator. A null buffer also returns 0.
  EXPECT_EQ(StrCopyN(untouched, 0, u"abc"), 0u);
  EXPECT_EQ(untouched[0], u'x');
  EXPECT_EQ(StrCopyN(nullptr, 5, u"abc"), 0u);
}

TEST(ShellTexts, TheTextArrayGrowsAndNeverFaultsOutOfRange) {
  CStringArray doubling;
  for (int i = 0; i < 9; ++i) doubling.Add(platform::Utf8ToUtf16(std::to_string(i)).c_str());
  // Both arrays need a capacity of 16 for nine items, whichever step they were made with.
  EXPECT_EQ(doubling.GetCapacity(), 16u);
  CStringArray stepped(3);  // a step below 8 grows by 8
  for (int i = 0; i < 9; ++i) stepped.Add(u"x");
  EXPECT_EQ(stepped.GetCapacity(), 16u);

  CStringArray items;
  // Add returns the index of the new item, 0 for the first.
  EXPECT_EQ(items.Add(u"a"), 0u);
  // A null item is stored and reads back as "". GetAt out of range, including the largest size_t,
  // also returns "" rather than faulting.
  items.Add(nullptr);
  items.Add(u"c");
  items.Add(u"d");
  EXPECT_EQ(std::u16string(items.GetAt(1)), u"");
  EXPECT_EQ(std::u16string(items.GetAt(4)), u"");
  EXPECT_EQ(std::u16string(items.GetAt(static_cast<std::size_t>(-1))), u"");
  // MoveItem takes an item out and inserts it at the target, shifting the others. a, "", c, d
  // becomes "", c, d, a, then "", a, c, d after moving 3 to 1.
  EXPECT_TRUE(items.MoveItem(0, 3));
  EXPECT_EQ(std::u16string(items.GetAt(3)), u"a");
  EXPECT_EQ(std::u16string(items.GetAt(0)), u"");
  EXPECT_TRUE(items.MoveItem(3, 1));
  EXPECT_EQ(std::u16string(items.GetAt(1)), u"a");
  // Index 4 equals the count, so both the move and the removal are refused. Removing index 0 then
  // leaves a, c, d.
  EXPECT_FALSE(items.MoveItem(0, 4));
  EXPECT_FALSE(items.RemoveAt(4));
  EXPECT_TRUE(items.RemoveAt(0));
  EXPECT_EQ(items.GetCount(), 3u);
  EXPECT_EQ(std::u16string(items.GetAt(0)), u"a");
  items.RemoveAll();
  EXPECT_EQ(items.GetCount(), 0u);
  EXPECT_EQ(std::u16string(items.GetAt(0)), u"");
}

// ParseDouble accepts digits with an optional leading minus and at most one separator, '.' or ','.
// It needs at least one digit and refuses '+', spaces, exponents, a second separator or a minus
// anywhere but first. On refusal the output is left as it was.
TEST(ShellConversions, TypedNumbersTakeOnlyDigitsOneSignAndOneSeparator) {
  struct Case {
    const char16_t* text;
    bool ok;
    double value;
  };
  // The test expects a text of 65 digits to be refused for its length alone.
  const std::u16string tooLong(65, u'1');
  for (const Case& c : {Case{u"-12,5", true, -12.5}, Case{u"59.9139", true, 59.9139}, Case{u"007", true, 7},
                        Case{u".5", true, 0.5}, Case{u"5,", true, 5}, Case{u"-0", true, 0},
                        Case{u"1.2.3", false, 0}, Case{u"1,2.3", false, 0}, Case{u"--1", false, 0},
                        Case{u"1-2", false, 0}, Case{u"12a", false, 0}, Case{u"", false, 0}, Case{u"-", false, 0},
                        Case{u".", false, 0}, Case{u"+1", false, 0}, Case{u" 1", false, 0},
                        Case{u"1e5", false, 0}, Case{tooLong.c_str(), false, 0}}) {
    double value = 123.0;
    EXPECT_EQ(ParseDouble(c.text, &value) != FALSE, c.ok) << platform::Utf16ToUtf8(c.text);
    if (c.ok)
      EXPECT_DOUBLE_EQ(value, c.value);
    else
      EXPECT_EQ(value, 123.0) << "untouched";
  }
  double value = 0;
  // A null text or a null output makes the parse fail.
  EXPECT_FALSE(ParseDouble(nullptr, &value));
  EXPECT_FALSE(ParseDouble(u"1", nullptr));
}

TEST(ShellConversions, TurkishLettersBecomeTheirPlainPartnersThenTheTextIsCut) {
  // Each Turkish letter becomes its plain Latin partner, keeping its case.
  EXPECT_EQ(TransliterateTurkish(u"I\u015F\u0131k", 160), u"Isik");
  EXPECT_EQ(TransliterateTurkish(u"\u011E\u011F\u015E\u015F\u0131\u0130\u00F6\u00D6\u00FC\u00DC\u00E7\u00C7", 160),
            u"GgSsiIoOuUcC");
  // The letters are converted first and the result is then cut: "Çankaya, Ankara" becomes
  // "Cankaya, Ankara", and a bound of 8 leaves "Cankaya,".
  EXPECT_EQ(TransliterateTurkish(u"\u00C7ankaya, Ankara", 8), u"Cankaya,");
  EXPECT_EQ(TransliterateTurkish(u"Stra\u00DFe \u00E9t\u00E9", 160), u"Stra\u00DFe \u00E9t\u00E9") << "others stay";
  // A bound of 0 gives an empty text.
  EXPECT_EQ(TransliterateTurkish(u"abc", 0), u"");
}

TEST(ShellConversions, SpecialListIndexes) {
  // Only -2, -3 and -4 are special; the neighbours -1 and -5 are not.
  for (long value : {-2L, -3L, -4L}) EXPECT_TRUE(IsSpecialListIndex(value)) << value;
  for (long value : {-5L, -1L, 0L, 2L}) EXPECT_FALSE(IsSpecialListIndex(value)) << value;
}

class ShellWords : public shell_device_test::DeviceServicesTest {};

TEST_F(ShellWords, TheInteractiveMarkerFollowsItsSetting) {
  // With no setting written, the marker is "+ ". Any nonzero value, such as 2, keeps it, and only
  // 0 turns it off.
  EXPECT_EQ(std::u16string(GetInteractiveItemMarker()), u"+ ");
  SetDword(kProgramKey, u"MarkInteractiveItems", 0);
  EXPECT_EQ(std::u16string(GetInteractiveItemMarker()), u"");
  SetDword(kProgramKey, u"MarkInteractiveItems", 2);
  EXPECT_EQ(std::u16string(GetInteractiveItemMarker()), u"+ ");
}

TEST_F(ShellWords, StateAndDirectionWordsComeFromTheCatalogue) {
  CStringCatalog& catalog = LoadCatalogue();
  ASSERT_FALSE(catalog.GetText(137).empty());
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | MF_CHECKED, 10, u"Recalculate automatically: ");
  AppendMenuW(menu, MF_STRING, 11, u"Look around: ");
  AppendMenuW(menu, MF_STRING, 12, u"Destination:");
  AppendMenuW(menu, MF_STRING, 13, u"Destination:");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);

  // The state chooses one text of the given set from the catalogue. That text is appended to the
  // item's existing text, and the item keeps its flags.
  EXPECT_TRUE(AppendMenuStateText(catalog, menu, 10, TRUE, kAutomaticRecalculationTexts));
  EXPECT_TRUE(AppendMenuStateText(catalog, menu, 11, FALSE, kLookaroundTexts));
  // Without LastDestinationDescription the item gets the catalogue's kNoDestinationText. Once a
  // description is written, that description is used.
  EXPECT_TRUE(AppendDestinationText(catalog, menu, 12));
  SetString(kProgramKey, u"LastDestinationDescription", u"Storgata 1, Oslo");
  EXPECT_TRUE(AppendDestinationText(catalog, menu, 13));
  // An item id the menu lacks makes the call fail.
  EXPECT_FALSE(AppendMenuStateText(catalog, menu, 99, TRUE, kWaypointModeTexts));

  auto text = [menu](UINT id) {
    // The buffer has room for kMaxMenuItemChars units and a terminator, so a full item reads back
    // whole.
    char16_t buffer[kMaxMenuItemChars + 1] = {};
    GetMenuStringW(menu, id, buffer, static_cast<int>(kMaxMenuItemChars + 1), MF_BYCOMMAND);
    return std::u16string(buffer);
  };
  EXPECT_EQ(text(10), u"Recalculate automatically: " + catalog.GetText(137));
  EXPECT_EQ(GetMenuState(menu, 10, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED) << "the item keeps its flags";
  EXPECT_EQ(text(11), u"Look around: " + catalog.GetText(138));
  EXPECT_EQ(text(12), u"Destination:" + catalog.GetText(kNoDestinationText));
  EXPECT_EQ(text(13), u"Destination: Storgata 1, Oslo");

  // A long description does not overrun the item.
  SetString(kProgramKey, u"LastDestinationDescription", std::u16string(2000, u'd'));
  EXPECT_TRUE(AppendDestinationText(catalog, menu, 13));
  // The 2000-unit description is cut so that the item, label included, is exactly
  // kMaxMenuItemChars long.
  EXPECT_EQ(text(13).size(), kMaxMenuItemChars);
  DestroyMenu(menu);

  // Headings 0 and 8 map to catalogue texts 454 and 462. Heading 9 gives "" instead of running on
  // into the catalogue.
  EXPECT_EQ(GetHeadingWord(catalog, 0), catalog.GetText(454));
  EXPECT_EQ(GetHeadingWord(catalog, 8), catalog.GetText(462));
  EXPECT_EQ(GetHeadingWord(catalog, 9), u"") << "not the next text of the catalogue";
  EXPECT_EQ(GetHeadingWord2(catalog, 12), catalog.GetText(477));
  EXPECT_EQ(GetHeadingWord2(catalog, 13), u"");
  // Units 0 and 1 map to texts 329 and 328, in falling order.
  EXPECT_EQ(GetUnitsText(catalog, 0), catalog.GetText(329));
  EXPECT_EQ(GetUnitsText(catalog, 1), catalog.GetText(328));
  EXPECT_NE(GetUnitsText(catalog, 0), GetUnitsText(catalog, 1));
}

// A dialog's soft keys: a command on the left, a menu on the right.
const platform::ui::MenuTemplateItem kPopup[] = {{2001, u"Clear entry", 0, {}}, {2002, u"Back", MF_CHECKED, {}}};
// The second key carries kPopup as its menu, so 1002 opens a submenu while 1001 is a plain
// command.
const platform::ui::MenuTemplateItem kBar[] = {{1001, u"Next", 0, {}}, {1002, u"Menu", 0, kPopup}};

TEST_F(ShellWords, SoftKeysAndTheirMenuChangedByCommand) {
  static char module;  // any address names the templates' instance
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(&module);
  ASSERT_TRUE(platform::ui::RegisterMenuTemplate(instance, 300, kBar));
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &DefWindowProcW;
  windowClass.lpszClassName = u"ShellUtilitiesDialog";
  RegisterClassW(&windowClass);
  HWND dialog = CreateWindowExW(0, u"ShellUtilitiesDialog", u"Dialog", WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(dialog, nullptr);
  // An id with no registered template gives no bar.
  EXPECT_EQ(MenuBarCreate(301, dialog, instance), nullptr) << "no such template";
  HWND bar = MenuBarCreate(300, dialog, instance);
  ASSERT_NE(bar, nullptr);
  // The bar's menu holds both the key 1001 and the popup's items, so MF_BYCOMMAND lookups reach
  // either.
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETMENU, 0, 0));

  EXPECT_TRUE(MenuBarSetButtonText(dialog, 1001, u"Go"));
  char16_t label[32] = {};
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT;
  info.pszText = label;
  info.cchText = 32;
  SendMessageW(bar, TB_GETBUTTONINFOW, 1001, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(std::u16string(label), u"Go");

  // MenuBarEnableItem reaches a soft key's command and an item of the key's popup alike, and it
  // can clear the gray flag again.
  EXPECT_TRUE(MenuBarEnableItem(dialog, 1001, FALSE));
  EXPECT_EQ(GetMenuState(menu, 1001, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  EXPECT_TRUE(MenuBarEnableItem(dialog, 2001, FALSE));
  EXPECT_EQ(GetMenuState(menu, 2001, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  EXPECT_TRUE(MenuBarEnableItem(dialog, 2001, TRUE));
  EXPECT_EQ(GetMenuState(menu, 2001, MF_BYCOMMAND) & MF_GRAYED, 0u);

  EXPECT_TRUE(MenuBarSetItemText(dialog, 2002, u"Go back"));
  char16_t text[32] = {};
  GetMenuStringW(menu, 2002, text, 32, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(text), u"Go back");
  // Changing an item's text keeps its checked flag.
  EXPECT_EQ(GetMenuState(menu, 2002, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  // Key 1002 opens a menu, so it has no item text to set, and an unknown id fails too.
  EXPECT_FALSE(MenuBarSetItemText(dialog, 1002, u"Menu")) << "a key with a menu is no item";
  EXPECT_FALSE(MenuBarSetItemText(dialog, 9999, u"x"));
  EXPECT_FALSE(MenuBarEnableItem(dialog, 9999, TRUE));

  DestroyWindow(dialog);
  // Once the dialog is destroyed, the helpers find no bar and fail.
  EXPECT_FALSE(MenuBarSetButtonText(dialog, 1001, u"Gone"));
  UnregisterClassW(u"ShellUtilitiesDialog", nullptr);
}

// The main window's bar as the English catalogue labels it: each soft key a
// menu of ten commands, so that a digit reaches every item.
TEST_F(ShellWords, TheMainBarsKeysAndMenusCarryTheEnglishCatalogueTexts) {
  CStringCatalog& catalog = LoadCatalogue();
  static char module;
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(&module);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &DefWindowProcW;
  windowClass.lpszClassName = u"ShellMainWindow";
  RegisterClassW(&windowClass);
  HWND main = CreateWindowExW(0, u"ShellMainWindow", u"Tirvane", WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(main, nullptr);
  // The bar is built from the catalogue for the main window, and SHFindMenuBar finds it again
  // through that window.
  HWND bar = CreateMainMenuBar(catalog, main, instance);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(SHFindMenuBar(main), bar);

  struct Item {
    UINT command;
    const char16_t* text;
  };
  struct Key {
    UINT command;
    const char16_t* label;
    std::vector<Item> items;
  };
  // The items are listed in menu order, because the loop below checks ids and texts by position.
  const Key keys[] = {
      {32816,
       u"Functions",
       {{32818, u"Route functions"},
        {32916, u"Current position"},
        {32821, u"Search functions"},
        {32819, u"Waypoint list"},
        {32822, u"Modes"},
        {32824, u"Announcements"},
        {32825, u"User favorites"},
        {32941, u"Virtually explore the map"},
        {32942, u"Set user locations"},
        {32988, u"Recording and replay"}}},
      {32817,
       u"Menu",
       {{32823, u"Config settings"},
        {32828, u"Return to Main screen"},
        {32829, u"Refresh current screen"},
        {32830, u"Reconnect VOV receiver"},
        {32834, u"Go to previous screen"},
        {32933, u"Bluetooth"},
        {33000, u"Send my location"},
        {32831, u"About Tirvane"},
        {32832, u"Minimize to the background"},
        {32815, u"Exit and unload from memory"}}},
  };
  for (const Key& key : keys) {
    char16_t label[32] = {};
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_TEXT;
    info.pszText = label;
    info.cchText = 32;
    SendMessageW(bar, TB_GETBUTTONINFOW, key.command, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::u16string(label), key.label);
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, key.command));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(key.items.size()));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      char16_t text[64] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
      EXPECT_EQ(GetMenuItemID(menu, i), key.items[static_cast<std::size_t>(i)].command);
      EXPECT_EQ(std::u16string(text), key.items[static_cast<std::size_t>(i)].text) << i;
      // No item starts grayed or checked.
      EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & (MF_GRAYED | MF_CHECKED), 0u);
    }
  }

  // Made again, the bar replaces the old one and is labelled again.
  HWND again = CreateMainMenuBar(catalog, main, instance);
  ASSERT_NE(again, nullptr);
  // Making the bar again destroys the old bar window.
  EXPECT_FALSE(IsWindow(bar));
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(again, SHCMBM_GETSUBMENU, 0, 32817));
  char16_t text[64] = {};
  // The exit command is looked up by id within the second key's submenu.
  GetMenuStringW(menu, 32815, text, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(text), u"Exit and unload from memory");

  DestroyWindow(main);
  // With the main window gone, no bar is made.
  EXPECT_EQ(CreateMainMenuBar(catalog, main, instance), nullptr) << "no window, no bar";
  UnregisterClassW(u"ShellMainWindow", nullptr);
}

}  // namespace
