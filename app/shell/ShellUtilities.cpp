// Registry values by root code, owned and bounded texts, the text array,
// soft-key bar helpers and small conversions.
#include "app/shell/ProgramValues.h"
#include "app/shell/ShellUtilities.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "app/shell/StringCatalog.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/ui/menu.h"

namespace shell {

namespace {

// Registry keys and value names are bounded where the program reads them.
constexpr std::size_t kMaxKeyChars = 1024;

// Maps the program's root codes to predefined roots; any other code gives null, which leaves a Key
// unopened and makes each registry function below return FALSE.
HKEY RootOf(DWORD dwRoot) {
  switch (dwRoot) {
    case kRootLocalMachine: return HKEY_LOCAL_MACHINE;
    case kRootCurrentUser: return HKEY_CURRENT_USER;
    case kRootClassesRoot: return HKEY_CLASSES_ROOT;
    default: return nullptr;
  }
}

class Key {
 public:
  Key(DWORD dwRoot, const char16_t* path, bool create) {
    HKEY root = RootOf(dwRoot);
    // Probing one unit past the bound tells a path of exactly kMaxKeyChars units (accepted) from a
    // longer one (refused), without reading further into it.
    if (root == nullptr || path == nullptr || platform::BoundedLength(path, kMaxKeyChars + 1) > kMaxKeyChars) return;
    // With create, the key is made when it is missing and opened with full access for the writers;
    // otherwise it is only opened for reading.
    const LONG opened = create ? RegCreateKeyExW(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                                 nullptr, &m_hKey, nullptr)
                               : RegOpenKeyExW(root, path, 0, KEY_READ, &m_hKey);
    if (opened != ERROR_SUCCESS) m_hKey = nullptr;
  }
  ~Key() {
    if (m_hKey != nullptr) RegCloseKey(m_hKey);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return m_hKey; }

 private:
  HKEY m_hKey = nullptr;
};

// The bar's menu, null when the dialog has no bar.
HMENU BarMenu(HWND hDlg) {
  HWND bar = SHFindMenuBar(hDlg);
  return bar == nullptr ? nullptr : reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETMENU, 0, 0));
}

// Whether `nCommand` is one of the bar's two soft keys.
bool IsSoftKey(HMENU barMenu, UINT nCommand) {
  // Positions 0 and 1 of the bar's menu are taken as its two soft keys.
  for (int i = 0; i < 2; ++i)
    if (GetMenuItemID(barMenu, i) == nCommand) return true;
  return false;
}

struct Partner {
  char16_t from;
  char16_t to;
};
constexpr Partner kTurkishLetters[] = {
    {u'\u011E', u'G'}, {u'\u011F', u'g'}, {u'\u015E', u'S'}, {u'\u015F', u's'}, {u'\u0131', u'i'}, {u'\u0130', u'I'},
    {u'\u00F6', u'o'}, {u'\u00D6', u'O'}, {u'\u00FC', u'u'}, {u'\u00DC', u'U'}, {u'\u00E7', u'c'}, {u'\u00C7', u'C'},
};

}  // namespace

// ---- registry -----------------------------------------------------------------------------

BOOL RegReadDword(DWORD dwRoot, const char16_t* pszKey, const char16_t* pszValue, DWORD* pdwValue,
                  DWORD dwDefault) {
  // The default is written before anything can fail, so after every later FALSE the caller holds
  // dwDefault.
  if (pdwValue == nullptr) return FALSE;
  *pdwValue = dwDefault;
  Key key(dwRoot, pszKey, false);
  if (key.get() == nullptr) return FALSE;
  DWORD type = REG_NONE, value = 0, bytes = sizeof value;
  // Both the type and the size must match; a value of any other type or size leaves the default in
  // place.
  if (RegQueryValueExW(key.get(), pszValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || bytes != sizeof value)
    return FALSE;
  *pdwValue = value;
  return TRUE;
}

BOOL RegReadString(DWORD dwRoot, const char16_t* pszKey, const char16_t* pszValue, std::u16string& text) {
  Key key(dwRoot, pszKey, false);
  if (key.get() == nullptr) return FALSE;
  DWORD type = REG_NONE, bytes = 0;
  // This first query has no buffer, so it only learns the type and the value's size in bytes.
  if (RegQueryValueExW(key.get(), pszValue, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ)
    return FALSE;
  // The size is the value's own: a text with its terminator fits in one
  // unit more than the bound, anything bigger is refused unread.
  if (bytes > (kMaxRegStringChars + 1) * sizeof(char16_t)) return FALSE;
  // The buffer is one unit longer than the stored size and all zero, so a value stored without its
  // terminator still ends in a NUL here. A 10-unit text with its NUL is 22 bytes, which gives 12
  // units.
  std::vector<char16_t> buffer(bytes / sizeof(char16_t) + 1, u'\0');
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
  // If the value grew between the two queries, this one fails for the buffer's size and nothing is
  // returned.
  if (RegQueryValueExW(key.get(), pszValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ)
    return FALSE;
  // The text is taken up to its first NUL within what was read, so an embedded NUL cuts it short.
  const std::size_t length = platform::BoundedLength(buffer.data(), size / sizeof(char16_t));
  if (length > kMaxRegStringChars) return FALSE;
  text.assign(buffer.data(), length);
  return TRUE;
}

BOOL RegWriteDword(DWORD dwRoot, const char16_t* pszKey, const char16_t* pszValue, DWORD dwValue) {
  Key key(dwRoot, pszKey, true);
  if (key.get() == nullptr) return FALSE;
  return RegSetValueExW(key.get(), pszValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                        sizeof dwValue) == ERROR_SUCCESS;
}

BOOL RegWriteString(DWORD dwRoot, const char16_t* pszKey, const char16_t* pszValue, const char16_t* pszText) {
  // A null text is written as an empty string.
  const char16_t* text = pszText != nullptr ? pszText : u"";
  const std::size_t length = platform::BoundedLength(text, kMaxRegStringChars + 1);
  if (length > kMaxRegStringChars) return FALSE;  // what could not be read back is not written
  Key key(dwRoot, pszKey, true);
  if (key.get() == nullptr) return FALSE;
  const std::u16string terminated(text, length);
  return RegSetValueExW(key.get(), pszValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(terminated.c_str()),
                        static_cast<DWORD>((length + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
}

BOOL RegDeleteValue(DWORD dwRoot, const char16_t* pszKey, const char16_t* pszValue) {
  Key key(dwRoot, pszKey, false);
  return key.get() != nullptr && RegDeleteValueW(key.get(), pszValue) == ERROR_SUCCESS;
}

BOOL RegDeleteKey(DWORD dwRoot, const char16_t* pszKey) {
  HKEY root = RootOf(dwRoot);
  if (root == nullptr || pszKey == nullptr || *pszKey == u'\0') return FALSE;  // never a whole root
  if (platform::BoundedLength(pszKey, kMaxKeyChars + 1) > kMaxKeyChars) return FALSE;
  return RegDeleteKeyW(root, pszKey) == ERROR_SUCCESS;
}

BOOL RegEnumSubKeys(DWORD dwRoot, const char16_t* pszKey, DWORD* pdwCount, std::vector<std::u16string>& names) {
  // The results are cleared first, so each FALSE leaves an empty list and a count of 0.
  names.clear();
  if (pdwCount != nullptr) *pdwCount = 0;
  Key key(dwRoot, pszKey, false);
  if (key.get() == nullptr) return FALSE;
  char16_t name[kMaxSubKeyNameChars + 1];
  // Enumeration ends after kMaxSubKeys names, or at the first other error, which includes reaching
  // the end of the subkeys.
  for (DWORD index = 0; names.size() < kMaxSubKeys; ++index) {
    DWORD chars = kMaxSubKeyNameChars + 1;
    const LONG result = RegEnumKeyExW(key.get(), index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_MORE_DATA) continue;  // a name too long for its field
    if (result != ERROR_SUCCESS) break;
    // After a success, chars is the name's length without its terminator; the min keeps the copy
    // within the field.
    names.emplace_back(name, std::min<std::size_t>(chars, kMaxSubKeyNameChars));
  }
  if (pdwCount != nullptr) *pdwCount = static_cast<DWORD>(names.size());
  return TRUE;
}

void RegFreeSubKeys(std::vector<std::u16string>& names) {
  names.clear();
  names.shrink_to_fit();
}

// ---- texts --------------------------------------------------------------------------------

OwnedText StrDup(const char16_t* pszText) {
  // A null text copies to null; otherwise the length is found by scanning to the NUL, and the
  // terminator is copied with the text.
  if (pszText == nullptr) return nullptr;
  std::size_t length = 0;
  while (pszText[length] != u'\0') ++length;
  OwnedText copy(new char16_t[length + 1]);
  std::memcpy(copy.get(), pszText, (length + 1) * sizeof(char16_t));
  return copy;
}

void StrAssign(OwnedText& member, const char16_t* pszText) { member = StrDup(pszText); }

std::size_t StrCopyN(char16_t* pszDest, std::size_t capacity, const char16_t* pszText) {
  // At most capacity - 1 units are copied, then a NUL: capacity 4 and "hello" give "hel" and
  // return 3. A null text gives an empty string, and a null destination or a capacity of 0 gives 0
  // with nothing written.
  if (pszDest == nullptr || capacity == 0) return 0;
  std::size_t copied = 0;
  if (pszText != nullptr)
    for (; copied + 1 < capacity && pszText[copied] != u'\0'; ++copied) pszDest[copied] = pszText[copied];
  pszDest[copied] = u'\0';
  return copied;
}

std::size_t CStringArray::Add(const char16_t* pszText) {
  // The array grows here, before emplace_back: with m_nGrowBy at 0 the capacity doubles, to at
  // least 8 (0 to 8, then 8 to 16); otherwise it grows by m_nGrowBy.
  if (m_items.size() == m_items.capacity()) {
    const std::size_t now = m_items.capacity();
    m_items.reserve(m_nGrowBy == 0 ? std::max<std::size_t>(8, now * 2) : now + m_nGrowBy);
  }
  // A null text is stored as an empty string; the value returned is the new item's index.
  m_items.emplace_back(pszText != nullptr ? pszText : u"");
  return m_items.size() - 1;
}

const char16_t* CStringArray::GetAt(std::size_t index) const {
  // The pointer stays valid only until the array or that item changes; an index out of range gives
  // an empty literal.
  return index < m_items.size() ? m_items[index].c_str() : u"";
}

bool CStringArray::RemoveAt(std::size_t index) {
  if (index >= m_items.size()) return false;
  m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void CStringArray::RemoveAll() { m_items.clear(); }

bool CStringArray::MoveItem(std::size_t from, std::size_t to) {
  if (from >= m_items.size() || to >= m_items.size()) return false;
  // to is the item's index after the move, because the insert follows the erase: moving 0 to 2 in
  // [a, b, c] gives [b, c, a].
  std::u16string item = std::move(m_items[from]);
  m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(from));
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
  return true;
}

// ---- soft-key bars ------------------------------------------------------------------------

HWND MenuBarCreate(UINT nMenuResource, HWND hDlg, HINSTANCE hInstance) {
  SHMENUBARINFO info{};
  info.cbSize = sizeof info;
  info.hwndParent = hDlg;
  info.nToolBarId = nMenuResource;
  info.hInstRes = hInstance;
  // The bar is built from the menu resource nMenuResource in hInstance; the result is null when
  // the bar cannot be made.
  return SHCreateMenuBar(&info) ? info.hwndMB : nullptr;
}

BOOL MenuBarSetButtonText(HWND hDlg, UINT nCommand, const char16_t* pszText) {
  HWND bar = SHFindMenuBar(hDlg);
  if (bar == nullptr) return FALSE;
  // A soft key shows a word or two; a longer label is cut.
  std::u16string text;
  // A null label becomes empty, and a label longer than 64 units is cut to 64.
  if (pszText != nullptr) text.assign(pszText, platform::BoundedLength(pszText, 64));
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT;
  info.pszText = text.data();
  info.cchText = static_cast<int>(text.size());
  return SendMessageW(bar, TB_SETBUTTONINFOW, nCommand, reinterpret_cast<LPARAM>(&info)) == TRUE;
}

BOOL MenuBarEnableItem(HWND hDlg, UINT nCommand, BOOL bEnable) {
  HWND bar = SHFindMenuBar(hDlg);
  HMENU menu = BarMenu(hDlg);
  if (bar == nullptr || menu == nullptr) return FALSE;
  // Soft keys are toolbar buttons, so they are enabled through the bar; every other command is an
  // item of the bar's menu.
  if (IsSoftKey(menu, nCommand))
    return SendMessageW(bar, TB_ENABLEBUTTON, nCommand, MAKELPARAM(bEnable ? 1 : 0, 0)) != 0;
  return EnableMenuItem(menu, nCommand, MF_BYCOMMAND | (bEnable ? MF_ENABLED : MF_GRAYED)) != -1;
}

BOOL MenuBarSetItemText(HWND hDlg, UINT nCommand, const char16_t* pszText) {
  HMENU menu = BarMenu(hDlg);
  if (menu == nullptr) return FALSE;
  const UINT state = GetMenuState(menu, nCommand, MF_BYCOMMAND);
  // GetMenuState gives -1 for a command the menu does not hold; popups and separators are refused
  // because they carry no text to replace.
  if (state == static_cast<UINT>(-1) || (state & (MF_POPUP | MF_SEPARATOR)) != 0) return FALSE;
  // The grayed, disabled and checked states are carried into the rewritten item, which would
  // otherwise lose them.
  const UINT kept = state & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  return ModifyMenuW(menu, nCommand, MF_BYCOMMAND | MF_STRING | kept, nCommand, pszText != nullptr ? pszText : u"");
}

namespace {

// A soft key or an item of the main bar with its catalogue text.
struct MainBarText {
  UINT command;
  DWORD text;
};

// The commands of the bar's two soft keys, each opening one of the popups below.
constexpr UINT kFunctionsKey = 32816;
constexpr UINT kMenuKey = 32817;

// The texts are empty in the templates; CreateMainMenuBar fills them from the catalogue once the
// bar exists.
constexpr platform::ui::MenuTemplateItem kFunctionsItems[] = {
    {32818, u""}, {32916, u""}, {32821, u""}, {32819, u""}, {32822, u""},
    {32824, u""}, {32825, u""}, {32941, u""}, {32942, u""}, {32988, u""},
};
constexpr platform::ui::MenuTemplateItem kMenuItems[] = {
    {32823, u""}, {32828, u""}, {32829, u""}, {32830, u""}, {32834, u""},
    {32933, u""}, {33000, u""}, {32831, u""}, {32832, u""}, {32815, u""},
};
constexpr platform::ui::MenuTemplateItem kMainBar[] = {
    {kFunctionsKey, u"", 0, kFunctionsItems},
    {kMenuKey, u"", 0, kMenuItems},
};

constexpr MainBarText kMainBarKeys[] = {{kFunctionsKey, 274}, {kMenuKey, 275}};
// One catalogue text for each command of both popups above, twenty in all.
constexpr MainBarText kMainBarItems[] = {
    {32818, 235}, {32916, 236}, {32821, 237}, {32819, 238}, {32822, 239}, {32824, 240}, {32825, 241},
    {32941, 247}, {32942, 248}, {32988, 333}, {32823, 242}, {32828, 243}, {32829, 244}, {32830, 245},
    {32834, 246}, {32933, 359}, {33000, 574}, {32831, 249}, {32832, 250}, {32815, 251},
};

}  // namespace

HWND CreateMainMenuBar(CStringCatalog& catalog, HWND hMainWnd, HINSTANCE hInstance) {
  // The template must be registered before the bar is built from it, and the bar must exist before
  // any text is set, since both text functions find it through hMainWnd.
  if (!platform::ui::RegisterMenuTemplate(hInstance, kMainMenuBarResource, kMainBar)) return nullptr;
  HWND bar = MenuBarCreate(kMainMenuBarResource, hMainWnd, hInstance);
  if (bar == nullptr) return nullptr;
  // A text that cannot be set is passed over; the bar is still returned.
  for (const MainBarText& key : kMainBarKeys)
    MenuBarSetButtonText(hMainWnd, key.command, catalog.GetText(key.text).c_str());
  for (const MainBarText& item : kMainBarItems)
    MenuBarSetItemText(hMainWnd, item.command, catalog.GetText(item.text).c_str());
  return bar;
}

// ---- conversions --------------------------------------------------------------------------

bool IsSpecialListIndex(long value) { return value == -2 || value == -3 || value == -4; }

std::u16string TransliterateTurkish(std::u16string_view text, std::size_t maxLength) {
  // The text is cut to maxLength units before any letter is replaced, and each replacement stays
  // in its place, so "Şişli" gives "Sisli" with the same length.
  std::u16string plain(text.substr(0, maxLength));
  for (char16_t& c : plain)
    for (const Partner& letter : kTurkishLetters)
      if (c == letter.from) {
        c = letter.to;
        break;
      }
  return plain;
}

BOOL ParseDouble(const char16_t* pszText, double* pValue) {
  constexpr std::size_t kMaxChars = 64;
  if (pszText == nullptr || pValue == nullptr) return FALSE;
  // Probing one unit past kMaxChars tells a 64-unit text (accepted) from a longer one (refused).
  const std::size_t length = platform::BoundedLength(pszText, kMaxChars + 1);
  if (length == 0 || length > kMaxChars) return FALSE;
  std::string plain;
  bool separator = false, digit = false;
  // Only digits, a leading minus and a single separator pass; a comma becomes a point, so "3,25"
  // parses as 3.25, and "1.2.3" is refused at its second separator.
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = pszText[i];
    if (c >= u'0' && c <= u'9') {
      digit = true;
      plain += static_cast<char>(c);
    } else if (c == u'-' && i == 0) {
      plain += '-';
    } else if ((c == u'.' || c == u',') && !separator) {
      separator = true;
      plain += '.';
    } else {
      return FALSE;
    }
  }
  // A text of only a sign or a separator, such as "-" or ".", holds no digit and is refused.
  if (!digit) return FALSE;
  double value = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // from_chars must use the whole text; *pValue is written only on success.
  if (error != std::errc() || end != plain.data() + plain.size()) return FALSE;
  *pValue = value;
  return TRUE;
}

const char16_t* GetInteractiveItemMarker() {
  // The value is read again on every call; both results are literals that stay valid for the life
  // of the program.
  return ReadProgramDword(values::kMarkInteractiveItems) != 0 ? u"+ " : u"";
}

// ---- catalogue words ----------------------------------------------------------------------

namespace {

BOOL AppendToItem(HMENU hMenu, UINT nCommand, std::u16string_view added) {
  const UINT state = GetMenuState(hMenu, nCommand, MF_BYCOMMAND);
  if (state == static_cast<UINT>(-1) || (state & (MF_POPUP | MF_SEPARATOR)) != 0) return FALSE;
  // The buffer is zeroed and one unit longer than the bound, so BoundedLength finds a NUL even
  // when nothing is written.
  char16_t current[kMaxMenuItemChars + 1] = {};
  const int length = GetMenuStringW(hMenu, nCommand, current, static_cast<int>(kMaxMenuItemChars + 1), MF_BYCOMMAND);
  std::u16string text(current, platform::BoundedLength(current, length < 0 ? 0 : static_cast<std::size_t>(length)));
  // Only as much of added is kept as leaves the item within kMaxMenuItemChars; the min makes that
  // 0, not a wrapped count, when the current text is already that long.
  text.append(added.substr(0, kMaxMenuItemChars - std::min(text.size(), kMaxMenuItemChars)));
  const UINT kept = state & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  return ModifyMenuW(hMenu, nCommand, MF_BYCOMMAND | MF_STRING | kept, nCommand, text.c_str());
}

}  // namespace

BOOL AppendMenuStateText(CStringCatalog& catalog, HMENU hMenu, UINT nCommand, BOOL bOn, const MenuStateTexts& texts) {
  return AppendToItem(hMenu, nCommand, catalog.GetText(bOn ? texts.on : texts.off));
}

BOOL AppendDestinationText(CStringCatalog& catalog, HMENU hMenu, UINT nCommand) {
  std::u16string description;
  // A missing or empty description shows the catalogue's no-destination text; otherwise a space
  // and then the description are appended.
  if (!ReadProgramString(values::kLastDestinationDescription, description) ||
      description.empty())
    return AppendToItem(hMenu, nCommand, catalog.GetText(kNoDestinationText));
  return AppendToItem(hMenu, nCommand, u" " + description);
}

std::u16string GetHeadingWord(CStringCatalog& catalog, DWORD n) {
  // n from 0 to 8 picks catalogue texts 454 to 462 (n = 3 gives 457); any larger n gives an empty
  // string.
  return n <= 8 ? catalog.GetText(454 + n) : std::u16string();
}

std::u16string GetHeadingWord2(CStringCatalog& catalog, DWORD n) {
  // The same rule for n from 0 to 12, which picks texts 465 to 477.
  return n <= 12 ? catalog.GetText(465 + n) : std::u16string();
}

std::u16string GetUnitsText(CStringCatalog& catalog, DWORD dwUnits) {
  // dwUnits 0 picks text 329; any other value picks 328.
  return catalog.GetText(dwUnits == 0 ? 329 : 328);
}

}  // namespace shell
