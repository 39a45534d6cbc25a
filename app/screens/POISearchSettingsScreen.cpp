// Screen 11: the point-of-interest search settings.
#include "app/screens/POISearchSettingsScreen.h"

#include <algorithm>

#include "app/screens/PoiSearch.h"
#include "app/shell/CoreSession.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/InputDialog.h"
#include "app/shell/ListDialog.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/ui/menu.h"

namespace screens {

namespace {

// Catalog text numbers that the rows, dialogs and soft keys read; the row texts are Format
// patterns that take the setting's value as an argument.
constexpr DWORD kTextSearchString = 435;
constexpr DWORD kTextSearchBy = 463;
constexpr DWORD kTextFieldWord = 465;  // + POISearchBy, to 477
constexpr DWORD kTextCategory = 436;
constexpr DWORD kTextSubcategory = 437;
constexpr DWORD kTextDirection = 440;
constexpr DWORD kTextWholeWord = 444;
constexpr DWORD kTextIncludePrivate = 442;
constexpr DWORD kTextStartingDistance = 433;  // the distance, its unit
constexpr DWORD kTextYes = 218;
constexpr DWORD kTextNo = 219;
constexpr DWORD kTextMiles = 328;
constexpr DWORD kTextKilometres = 329;
constexpr DWORD kTextSearchPrompt = 326;
constexpr DWORD kTextDistancePrompt = 445;
constexpr DWORD kTextOk = 231;
constexpr DWORD kTextCancel = 232;
constexpr DWORD kTextSearchKey = 478;
constexpr DWORD kTextMenuKey = 275;
constexpr DWORD kTextBack = 234;
constexpr DWORD kTextReset = 509;

// The menu's items are Back and the reset. Their texts are empty here because MakeMenuBar sets
// them from the catalog once the bar exists.
constexpr platform::ui::MenuTemplateItem kMenuItems[] = {
    {CPOISearchSettingsScreen::kBackCommand, u""},
    {CPOISearchSettingsScreen::kResetCommand, u""},
};
// The bar holds the menu key, with kMenuItems as its popup, and the Search button; its command
// numbers must match those MakeMenuBar labels.
constexpr platform::ui::MenuTemplateItem kMenuBar[] = {
    {CPOISearchSettingsScreen::kMenuKey, u"", 0, kMenuItems},
    {CPOISearchSettingsScreen::kSearchCommand, u""},
};

// The values the reset deletes.
constexpr const char16_t* kResetValues[] = {
    PoiSearchValue::kSearchString,     PoiSearchValue::kSearchBy,           PoiSearchValue::kCategoryName,
    PoiSearchValue::kSubcategoryName,  PoiSearchValue::kWholeWord,          PoiSearchValue::kDirection,
    PoiSearchValue::kIncludeUserPrivate, PoiSearchValue::kMaxSearchTime,    PoiSearchValue::kStartingDistance,
};

// A failed read clears the text, so a missing value reads as empty; the distance row and the
// distance editor then show "0" in its place.
std::u16string ReadText(const char16_t* name) {
  std::u16string text;
  if (!shell::RegReadString(shell::kRootLocalMachine, shell::kProgramKey, name, text)) text.clear();
  return text;
}

void WriteText(const char16_t* name, const std::u16string& text) {
  shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, name, text.c_str());
}

// Neither writer checks the registry call's result; a failed write only shows as the old value
// when the screen is filled again.
void WriteDword(const char16_t* name, DWORD value) {
  shell::RegWriteDword(shell::kRootLocalMachine, shell::kProgramKey, name, value);
}

// The session's engine, held.
shell::EngineRef<IGPSCore> Core(IScreenHost& host) {
  // Throwing here lets every caller (Fill and the category, subcategory and direction choosers)
  // use the engine without a null check.
  shell::EngineRef<IGPSCore> core(host.GetCoreSession().GetCore());
  if (core == nullptr) throw shell::CEngineError("CCoreSession::GetCore", E_POINTER, IidOf<IGPSCore>());
  return core;
}

}  // namespace

CPOISearchSettingsScreen::CPOISearchSettingsScreen(IScreenHost& host) : CScreen(host) {}

void CPOISearchSettingsScreen::SetId() { m_dwId = kSearchSettingsScreen; }

// If the template cannot be registered or the bar cannot be created, the bar keeps no labels;
// otherwise each button and item gets its catalog text by its command number.
void CPOISearchSettingsScreen::MakeMenuBar() {
  HWND main = m_host.GetMainWindow();
  if (!platform::ui::RegisterMenuTemplate(nullptr, static_cast<int>(kMenuBarResource), kMenuBar) ||
      shell::MenuBarCreate(kMenuBarResource, main) == nullptr)
    return;
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  shell::MenuBarSetButtonText(main, kSearchCommand, catalog.GetText(kTextSearchKey).c_str());
  shell::MenuBarSetButtonText(main, kMenuKey, catalog.GetText(kTextMenuKey).c_str());
  shell::MenuBarSetItemText(main, kBackCommand, catalog.GetText(kTextBack).c_str());
  shell::MenuBarSetItemText(main, kResetCommand, catalog.GetText(kTextReset).c_str());
}

void CPOISearchSettingsScreen::Fill(BOOL bAnnounce, DWORD, BOOL bSpeakTitle) {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  // The focused row is read before the list is rebuilt, so a refresh after an edit can put the
  // user back on the row they left.
  const int focused =
      static_cast<int>(SendMessageW(m_host.GetMainList(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  BeginFill(catalog.GetText(kTitleText));
  MakeMenuBar();
  const PoiSearchSettings settings = ReadPoiSearchSettings();
  // Binds a member function as a row's Enter action; the member pointer is captured by value so
  // the action stays valid after Fill returns.
  const auto row = [this](const std::u16string& text, void (CPOISearchSettingsScreen::*action)()) {
    InsertFunctionRow(text, [this, action] { (this->*action)(); });
  };
  const auto yesNo = [&catalog](bool on) { return catalog.GetText(on ? kTextYes : kTextNo); };

  row(catalog.Format(kTextSearchString, {ReadText(PoiSearchValue::kSearchString)}),
      &CPOISearchSettingsScreen::EditText);
  // The field words end with the fax number; a larger number searches
  // without a text and has a word of its own.
  const std::u16string field =
      catalog.GetText(settings.searchBy < kSearchByNoText ? kTextFieldWord + settings.searchBy : kAnyFieldText);
  // The word comes from the lines above: with searchBy 2 it is catalog text 467 (465 + 2); with
  // any value from kSearchByNoText up it is text 593.
  row(catalog.Format(kTextSearchBy, {field}), &CPOISearchSettingsScreen::ChooseField);
  row(catalog.Format(kTextCategory, {settings.categoryName}), &CPOISearchSettingsScreen::ChooseCategory);
  row(catalog.Format(kTextSubcategory, {settings.subcategoryName}), &CPOISearchSettingsScreen::ChooseSubcategory);
  // The direction number is an offset from kHeadingWordText, so direction 0 gives the text
  // kHeadingWordText itself.
  const std::u16string direction = catalog.GetText(shell::kHeadingWordText + static_cast<DWORD>(settings.direction));
  row(catalog.Format(kTextDirection, {direction}), &CPOISearchSettingsScreen::ChooseDirection);
  // The two switches call Toggle directly because it needs a value name and a default; these
  // defaults must match the ones the settings are read with, or the row and the switch disagree on
  // a missing value.
  InsertFunctionRow(catalog.Format(kTextWholeWord, {yesNo(settings.wholeWord)}),
                    [this] { Toggle(PoiSearchValue::kWholeWord, 0); });
  InsertFunctionRow(catalog.Format(kTextIncludePrivate, {yesNo(settings.includeUserPrivate)}),
                    [this] { Toggle(PoiSearchValue::kIncludeUserPrivate, kDefaultIncludeUserPrivate); });
  // The starting distance in the unit the engine reads it in: miles for
  // imperial units, kilometres for the others.
  Units units = Metric;
  // If the engine gives no settings object, units stays Metric and the row says kilometres.
  const shell::EngineRef<ISystemSettingsObject> system =
      ENGINE_OBJECT(ISystemSettingsObject, IGPSCore, Core(m_host).get(), SystemGetSettings);
  if (system != nullptr) ENGINE_CALL(ISystemSettingsObject, system, GetUnits, &units);
  std::u16string distance = ReadText(PoiSearchValue::kStartingDistance);
  if (distance.empty()) distance = u"0";
  const std::u16string unit = catalog.GetText(units == Imperial ? kTextMiles : kTextKilometres);
  row(catalog.Format(kTextStartingDistance, {distance, unit}), &CPOISearchSettingsScreen::EditStartingDistance);

  // Example: with 8 rows, a focused row 5 is kept, while row 9 or no focus (-1) falls back to row
  // 0.
  m_nDefaultRow = focused >= 0 && focused < RowCount() ? focused : 0;
  EndFill(bAnnounce, bSpeakTitle);
  // Without an announcement the default row is only selected. With one, the reannounce timer
  // starts after 250 ms to speak it.
  if (!bAnnounce) SelectRow(m_nDefaultRow);
  if (bAnnounce) m_host.StartTimer(kTimerReannounce, kAnnounceDelayMs);
}

// When rows are given, the base class speaks them. Otherwise the title is spoken (skipped when the
// catalog has none), then the focused row, or row 0 when none has focus.
void CPOISearchSettingsScreen::Announce(const int* pRows, BOOL bSpeakTitle) {
  if (pRows != nullptr) {
    CScreen::Announce(pRows, bSpeakTitle);
    return;
  }
  const std::u16string title = m_host.GetCatalog().GetText(kTitleText);
  if (!title.empty()) m_host.Speak(title);
  const int focused =
      static_cast<int>(SendMessageW(m_host.GetMainList(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  SpeakRow(focused >= 0 ? focused : 0);
}

BOOL CPOISearchSettingsScreen::OnCommand(UINT nCommand) {
  if (nCommand == kSearchCommand) {
    m_host.ShowScreen(kNearbyPOIsScreen, 2);
    return TRUE;
  }
  if (nCommand == kResetCommand) {
    // Each value is deleted without checking whether it exists, so the next fill reads every
    // setting as missing and shows its fallback.
    for (const char16_t* value : kResetValues)
      shell::RegDeleteValue(shell::kRootLocalMachine, shell::kProgramKey, value);
    RefreshLater();
    return TRUE;
  }
  return FALSE;
}

// Every edit ends here, even a cancelled dialog, so the rows are always redrawn from the registry
// rather than from what the dialog returned.
void CPOISearchSettingsScreen::RefreshLater() { m_host.StartTimer(kTimerRefreshWithFeedback, kRefreshDelayMs); }

void CPOISearchSettingsScreen::EditText() {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  const std::u16string title = catalog.GetText(kTitleText);
  const std::u16string prompt = catalog.GetText(kTextSearchPrompt);
  const std::u16string ok = catalog.GetText(kTextOk);
  const std::u16string cancel = catalog.GetText(kTextCancel);
  shell::CInputDialog dialog;
  // DoModal's result is not checked here. Setup is given the search text's value name and no
  // starting text, and the refresh shows whatever the value holds afterwards.
  dialog.Setup(title.c_str(), prompt.c_str(), FALSE, ok.c_str(), cancel.c_str(), PoiSearchValue::kSearchString,
               nullptr);
  dialog.DoModal(m_host.GetMainWindow());
  RefreshLater();
}

void CPOISearchSettingsScreen::ChooseField() {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  const std::u16string title = catalog.GetText(kTitleText);
  const std::u16string prompt = catalog.Format(kTextSearchBy, {std::u16string()});
  shell::CListDialog dialog(title.c_str(), prompt.c_str(), nullptr, &catalog);
  // Each item's data is its field number, and a field whose word is empty is left out, so the
  // value written is the chosen item's data.
  for (DWORD field = 0; field < kSearchByNoText; ++field) {
    const std::u16string word = catalog.GetText(kTextFieldWord + field);
    if (!word.empty()) dialog.AddItem(word.c_str(), static_cast<LPARAM>(field));
  }
  const DWORD current = ReadPoiSearchSettings().searchBy;
  // A stored number of kSearchByNoText or more, which means no text search, starts the list on
  // item 0.
  dialog.SetChosenIndex(current < kSearchByNoText ? static_cast<int>(current) : 0);
  if (dialog.DoModal(m_host.GetMainWindow()) == IDOK)
    WriteDword(PoiSearchValue::kSearchBy, static_cast<DWORD>(dialog.GetResultData()));
  RefreshLater();
}

void CPOISearchSettingsScreen::ChooseCategory() {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  const std::u16string title = catalog.GetText(kTitleText);
  const std::u16string prompt = catalog.Format(kTextCategory, {std::u16string()});
  const shell::EngineRef<IGPSCore> core = Core(m_host);
  // Called with -1 here, whereas ChooseSubcategory passes the stored category's number. A new
  // category deletes the stored subcategory.
  shell::CPoiSubcategoryDialog dialog(core.get(), -1, title.c_str(), prompt.c_str(), &catalog);
  if (dialog.DoModal(m_host.GetMainWindow()) == IDOK) {
    WriteText(PoiSearchValue::kCategoryName, dialog.GetResultText());
    // A subcategory belongs to the category it was chosen under.
    shell::RegDeleteValue(shell::kRootLocalMachine, shell::kProgramKey, PoiSearchValue::kSubcategoryName);
  }
  RefreshLater();
}

void CPOISearchSettingsScreen::ChooseSubcategory() {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  // The held reference keeps the engine for both calls below, which use its raw pointer.
  const shell::EngineRef<IGPSCore> held = Core(m_host);
  IGPSCore* core = held.get();
  const shell::EngineRef<IPOICategoryObject> category =
      GetPOICategoryNames(core, ReadText(PoiSearchValue::kCategoryName));
  // Starting at -1 means that a missing or unknown category name, or a call that sets nothing,
  // leaves the number negative. No list opens then, but the screen still refreshes.
  SHORT number = -1;
  if (category != nullptr) ENGINE_CALL(IPOICategoryObject, category, GetCategoryNumber, &number);
  if (number >= 0) {
    const std::u16string title = catalog.GetText(kTitleText);
    const std::u16string prompt = catalog.Format(kTextSubcategory, {std::u16string()});
    shell::CPoiSubcategoryDialog dialog(core, number, title.c_str(), prompt.c_str(), &catalog);
    if (dialog.DoModal(m_host.GetMainWindow()) == IDOK)
      WriteText(PoiSearchValue::kSubcategoryName, dialog.GetResultText());
  }
  RefreshLater();
}

void CPOISearchSettingsScreen::ChooseDirection() {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  const std::u16string title = catalog.GetText(kTitleText);
  const std::u16string prompt = catalog.Format(kTextDirection, {std::u16string()});
  const shell::EngineRef<IGPSCore> core = Core(m_host);
  // The chosen item's data is stored as the direction number, which Fill adds to kHeadingWordText.
  shell::CListDialog4 dialog(core.get(), title.c_str(), prompt.c_str(), &catalog);
  if (dialog.DoModal(m_host.GetMainWindow()) == IDOK)
    WriteDword(PoiSearchValue::kDirection, static_cast<DWORD>(dialog.GetResultData()));
  RefreshLater();
}

// A missing value reads as dwDefault. Any nonzero value is written as 0 and zero as 1; e.g. a
// missing whole-word value reads 0 and becomes 1. The 1000 ms reannounce speaks the row after the
// 500 ms refill has shown its new value.
void CPOISearchSettingsScreen::Toggle(const char16_t* pszValue, DWORD dwDefault) {
  DWORD value = dwDefault;
  shell::RegReadDword(shell::kRootLocalMachine, shell::kProgramKey, pszValue, &value, dwDefault);
  WriteDword(pszValue, value != 0 ? 0 : 1);
  RefreshLater();
  m_host.StartTimer(kTimerReannounce, kToggleReannounceDelayMs);
}

void CPOISearchSettingsScreen::EditStartingDistance() {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  const std::u16string title = catalog.GetText(kTitleText);
  const std::u16string prompt = catalog.GetText(kTextDistancePrompt);
  const std::u16string ok = catalog.GetText(kTextOk);
  const std::u16string cancel = catalog.GetText(kTextCancel);
  std::u16string current = ReadText(PoiSearchValue::kStartingDistance);
  if (current.empty()) current = u"0";
  // A numbers-only entry, kept as the text typed (the value is a text).
  shell::CInputDialog dialog;
  // TRUE here and a null value name, unlike EditText, so this code itself decides what is stored.
  // The stored text, or "0", starts the entry.
  dialog.Setup(title.c_str(), prompt.c_str(), TRUE, ok.c_str(), cancel.c_str(), nullptr, current.c_str());
  if (dialog.DoModal(m_host.GetMainWindow()) == IDOK) {
    // Only a distance the search can use is kept.
    double distance = 0.0;
    // The parsed number is discarded; the text is stored exactly as typed. An entry the parser
    // refuses leaves the old value unchanged, with no message.
    if (ParseStartingDistance(dialog.GetText(), &distance))
      WriteText(PoiSearchValue::kStartingDistance, dialog.GetText());
  }
  RefreshLater();
}

}  // namespace screens
