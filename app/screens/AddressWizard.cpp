// The address wizard's steps, their dialogs and the engine's address search.
#include "app/screens/AddressWizard.h"

#include <algorithm>
#include <vector>

#include "app/shell/BusyIndicator.h"
#include "app/shell/DialogMessageFilter.h"
#include "app/shell/EditSubclass.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/SharedData.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/com/accessors.h"
#include "platform/com/runtime.h"
#include "platform/com/variant_array.h"
#include "platform/ui/dialog.h"
#include "platform/os/text.h"
#include "platform/ui/menu.h"

namespace screens {

namespace {

using platform::ui::ControlKind;
using platform::ui::DialogItem;
using platform::ui::DialogTemplate;
using platform::ui::MenuTemplateItem;

// The longest text kept of a name, a number or a list row.
constexpr std::size_t kMaxText = 255;

using shell::ProgramValue;
namespace values = shell::values;

// Catalogue texts.
constexpr DWORD kNoAddressText = 73;
// Catalogue numbers, read through the wizard's catalogue with GetText or Format.
constexpr DWORD kSearchingText = 140;
constexpr DWORD kCityCaptionText = 141;
constexpr DWORD kChooseMapText = 146;
constexpr DWORD kMapCityText = 149;
constexpr DWORD kSearchingStreetsText = 150;
constexpr DWORD kStreetText = 193;
constexpr DWORD kCancelText = 232;
constexpr DWORD kNextText = 233;
constexpr DWORD kBackText = 234;
constexpr DWORD kHouseNumberText = 253;
constexpr DWORD kCityNameText = 257;
constexpr DWORD kMenuText = 275;
constexpr DWORD kStreetNameText = 277;
constexpr DWORD kSeveralStreetsText = 305;
constexpr DWORD kTypeNumberText = 306;
constexpr DWORD kClearEntryText = 364;
constexpr DWORD kNothingFoundText = 368;
constexpr DWORD kTypeFirstLettersText = 526;
constexpr DWORD kPostalCodeLabelText = 552;
constexpr DWORD kPostalCaptionText = 555;
constexpr DWORD kMapPostalText = 557;

// The street search's answers: several names, or one street (one record,
// one made of several records, several matches of one name).
constexpr AddressResults kSeveralStreets = static_cast<AddressResults>(3);
bool IsOneStreet(AddressResults type) { return type == 4 || type == 5 || type == 6; }

// Every template uses the same ids for the edit, list and up-down, so the step dialog reaches them
// the same way on each step; the map step has no edit.
const DialogItem kMapItems[] = {{ControlKind::kStatic, kMapLabelId, u""},
                                {ControlKind::kSpinList, kAddressListId, nullptr},
                                {ControlKind::kOther, kAddressUpDownId, u"", 0, u"msctls_updown32"}};
const DialogItem kCityItems[] = {{ControlKind::kStatic, kCityLabelId, u""},
                                 {ControlKind::kEdit, kAddressEditId, u""},
                                 {ControlKind::kSpinList, kAddressListId, nullptr},
                                 {ControlKind::kOther, kAddressUpDownId, u"", 0, u"msctls_updown32"}};
const DialogItem kStreetItems[] = {{ControlKind::kStatic, kStreetPlaceLabelId, u""},
                                   {ControlKind::kStatic, kStreetLabelId, u""},
                                   {ControlKind::kEdit, kAddressEditId, u""},
                                   {ControlKind::kStatic, kHintLabelId, u""},
                                   {ControlKind::kSpinList, kAddressListId, nullptr},
                                   {ControlKind::kOther, kAddressUpDownId, u"", 0, u"msctls_updown32"}};
const DialogItem kNumberItems[] = {{ControlKind::kStatic, kNumberStreetLabelId, u""},
                                   {ControlKind::kStatic, kNumberLabelId, u""},
                                   {ControlKind::kEdit, kAddressEditId, u""},
                                   {ControlKind::kStatic, kHintLabelId, u""},
                                   {ControlKind::kSpinList, kAddressListId, nullptr},
                                   {ControlKind::kOther, kAddressUpDownId, u"", 0, u"msctls_updown32"}};
const DialogTemplate kMapTemplate{u"", 0, kMapItems};
const DialogTemplate kCityTemplate{u"", 0, kCityItems};
const DialogTemplate kStreetTemplate{u"", 0, kStreetItems};
const DialogTemplate kNumberTemplate{u"", 0, kNumberItems};

// Clear, Back and Cancel sit under the Menu soft key, and Next is the other soft key; step 1 uses
// a different bar (see MakeBar).
const MenuTemplateItem kStepMenu[] = {
    {kAddressClearCommand, u"Clear entry"}, {kAddressBackCommand, u"Back"}, {IDCANCEL, u"Cancel"}};
const MenuTemplateItem kStepBar[] = {{kAddressNextCommand, u"Next"}, {kAddressMenuKey, u"Menu", 0, kStepMenu}};

// Runs before every step's dialog, so the step's template id is registered before RunModal looks
// it up; each registration's result is ignored.
void RegisterTemplates() {
  shell::RegisterGenericDialogTemplates();
  platform::ui::RegisterDialogTemplate(nullptr, kMapStepTemplate, kMapTemplate);
  platform::ui::RegisterDialogTemplate(nullptr, kCityStepTemplate, kCityTemplate);
  platform::ui::RegisterDialogTemplate(nullptr, kStreetStepTemplate, kStreetTemplate);
  platform::ui::RegisterDialogTemplate(nullptr, kNumberStepTemplate, kNumberTemplate);
  platform::ui::RegisterMenuTemplate(nullptr, kAddressStepMenuBar, kStepBar);
}

// Keeps at most 255 characters, the same bound EditText reads; a 300-character name keeps its
// first 255.
std::u16string Bounded(std::u16string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

// A failed assignment is thrown as a CEngineError, so callers inside RunEngineGuarded handle it
// like a failed engine call.
com::Bstr Typed(const std::u16string& text) {
  com::Bstr typed;
  if (!typed.Assign(text)) throw shell::CEngineError("(no memory for a text)", E_OUTOFMEMORY, IID{});
  return typed;
}

// A failed read yields empty text, whatever ReadProgramString left in the string.
std::u16string ReadRegistryText(const ProgramValue& value) {
  std::u16string text;
  if (!shell::ReadProgramString(value, text)) text.clear();
  return text;
}

void WriteRegistryText(const ProgramValue& value, const std::u16string& text) {
  shell::WriteProgramString(value, text);
}

// Whether city and street names are searched by their beginning.
VARIANT_BOOL SearchByFirstLetters() {
  // Only a stored 1 turns prefix search on.
  return shell::ReadProgramDword(values::kCityStreetSearchMode) == 1 ? VARIANT_TRUE : VARIANT_FALSE;
}

// The texts of an engine list, each cut; the list is cleared.
std::vector<std::u16string> TakeTexts(VARIANT& list) {
  // An element whose text cannot be read is skipped, not kept as an empty row.
  std::vector<std::u16string> texts;
  com::VariantArrayView view;
  if (SUCCEEDED(view.Open(&list))) {
    for (std::size_t i = 0; i < view.size(); ++i) {
      std::u16string text;
      if (SUCCEEDED(view.TextAt(i, text))) texts.push_back(Bounded(std::move(text)));
    }
  }
  // The variant is cleared whether or not Open succeeded.
  VariantClear(&list);
  return texts;
}

// An engine list call: the list it fills, read and cleared even when the
// call fails (which raises CEngineError).
template <class Call>
std::vector<std::u16string> EngineList(const char* name, Call&& call) {
  // VariantInit makes the clears below valid even when the call leaves the list untouched.
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  HRESULT hr = E_UNEXPECTED;
  try {
    hr = call(&list, &count);
  } catch (...) {
    VariantClear(&list);
    throw;
  }
  // The texts are taken, and the array freed, before EngineCheck can throw.
  std::vector<std::u16string> texts = TakeTexts(list);
  shell::EngineCheck(hr, name, IidOf<IGPSCore>());
  // S_FALSE: the engine found nothing to search in.
  if (hr != S_OK) texts.clear();
  return texts;
}

// The map step calls this with an empty name to fill its list. CAddressWizard::Init calls it with
// the kept map name and drops the rows.
std::vector<std::u16string> FindMaps(IGPSCore& core, DWORD searchMode, const std::u16string& name) {
  const com::Bstr typed = Typed(name);
  if (searchMode == kSearchByPostalCode)
    return EngineList("IGPSCore::AddressFindMapsForPostalSearch", [&](VARIANT* list, LONG* count) {
      return core.AddressFindMapsForPostalSearch(typed, list, count);
    });
  return EngineList("IGPSCore::AddressFindMapsForCitySearch", [&](VARIANT* list, LONG* count) {
    return core.AddressFindMapsForCitySearch(typed, list, count);
  });
}

std::vector<std::u16string> FindPlaces(IGPSCore& core, IAddressSearchConfigurationObject& config, DWORD searchMode,
                                       const std::u16string& map, const std::u16string& name) {
  // The name and prefix mode go into the configuration object first, and the find call then reads
  // them from it.
  const com::Bstr typed = Typed(name);
  shell::EngineCheck(config.SetSearchName(typed), "IAddressSearchConfigurationObject::SetSearchName",
                     IidOf<IAddressSearchConfigurationObject>());
  shell::EngineCheck(config.SetStartsWith(SearchByFirstLetters()),
                     "IAddressSearchConfigurationObject::SetStartsWith", IidOf<IAddressSearchConfigurationObject>());
  const com::Bstr mapName = Typed(map);
  if (searchMode == kSearchByPostalCode)
    return EngineList("IGPSCore::AddressFindPostal", [&](VARIANT* list, LONG* count) {
      return core.AddressFindPostal(mapName, &config, list, count);
    });
  return EngineList("IGPSCore::AddressFindCity", [&](VARIANT* list, LONG* count) {
    return core.AddressFindCity(mapName, &config, list, count);
  });
}

// Returns 0 when the shared block cannot be opened, so OnCommand's action key then takes the row
// as if the reader left the keys alone.
DWORD ReaderKeyMode() {
  shell::CSharedData shared;
  if (!shared.Open(FALSE, shell::kSharedSlotCount)) return 0;
  return shared.GetSlot(shell::kSlotKeyMode, 0);
}

}  // namespace

// One step's dialog. Its result: 1 (IDOK) with the step's choice kept in
// the wizard, 2 (IDCANCEL), or 32802 (Back).
class CAddressStepDialog : public shell::CGenericDialog, public shell::CEditSubclassOwner {
 public:
  // cameBack matters only to the map step, where it stops a single map from being taken at once.
  CAddressStepDialog(CAddressWizard& wizard, bool cameBack) : m_wizard(wizard), m_bCameBack(cameBack) {}
  INT_PTR DoModal() {
    RegisterTemplates();
    static constexpr int kTemplates[] = {kMapStepTemplate, kCityStepTemplate, kStreetStepTemplate,
                                         kNumberStepTemplate};
    // The template is indexed by m_nStep - 1, so the step must be 1 to 4 while a dialog opens;
    // Init and Run keep it in that range.
    return RunModal(kTemplates[m_wizard.m_nStep - 1], m_wizard.m_hParent);
  }

  // Called by the edit subclass when the entry is finished; only the wizard's edit starts a
  // search.
  void OnEditEntryFinished(int nControlId) override {
    if (nControlId == kAddressEditId) Guarded([&] { Search(); });
  }
  // Only the house-number step gets a numeric edit.
  BOOL IsNumericEntry() const override { return m_wizard.m_nStep == 4 ? TRUE : FALSE; }

 protected:
  BOOL OnInitDialog() override {
    Guarded([&] { Init(); });
    // FALSE because Init sets the focus itself.
    return FALSE;
  }

  bool OnCommand(WORD wId, WORD wCode) override {
    if (wId == kAddressEditId) {
      // A changed text is a new search: the rows of the last one go.
      if (wCode == EN_CHANGE && !m_bTaking) SendDlgItemMessageW(m_hDlg, kAddressListId, LB_RESETCONTENT, 0, 0);
      return wCode == EN_CHANGE;
    }
    // The map step's bar offers only Next and Cancel, so Back and Clear are ignored there.
    const bool mapStep = m_wizard.m_nStep == 1;
    if (wId == IDOK) {
      // The action key takes the row only from the list, and only while the
      // screen reader does not use the keys itself.
      if (mapStep || (GetFocus() == List() && ReaderKeyMode() == 0)) Guarded([&] { Next(); });
      return true;
    }
    if (wId == kAddressNextCommand) {
      Guarded([&] { Next(); });
      return true;
    }
    if (wId == IDCANCEL) {
      End(IDCANCEL);
      return true;
    }
    if (wId == kAddressBackCommand && !mapStep) {
      End(kAddressBackCommand);
      return true;
    }
    if (wId == kAddressClearCommand && !mapStep) {
      SetDlgItemTextW(m_hDlg, kAddressEditId, u"");
      ::SetFocus(GetDlgItem(m_hDlg, kAddressEditId));
      return true;
    }
    return false;
  }

  INT_PTR OnOtherMessage(UINT message, WPARAM, LPARAM) override {
    // Undoes the subclass Init installed; step 1 has no edit, so nothing is removed there.
    if (message == WM_DESTROY && m_wizard.m_nStep > 1)
      shell::RemoveNumericEditSubclass(GetDlgItem(m_hDlg, kAddressEditId));
    return FALSE;
  }

 private:
  template <class Work>
  void Guarded(Work&& work) {
    shell::RunEngineGuarded("address wizard", std::forward<Work>(work));
  }
  HWND List() const { return GetDlgItem(m_hDlg, kAddressListId); }
  std::u16string Text(DWORD number) { return m_wizard.m_catalog.GetText(number); }
  void Label(int id, DWORD number) { SetDlgItemTextW(m_hDlg, id, Text(number).c_str()); }
  IGPSCore& Core() { return *m_wizard.m_core; }
  IAddressSearchConfigurationObject& Config() { return *m_wizard.m_config; }
  bool Postal() const { return m_wizard.m_dwSearchMode == kSearchByPostalCode; }

  // The buffer is one longer than kMaxText, so at most 255 characters come back.
  std::u16string EditText() {
    char16_t text[kMaxText + 1] = {};
    GetDlgItemTextW(m_hDlg, kAddressEditId, text, static_cast<int>(kMaxText + 1));
    return text;
  }
  void Say(DWORD number) {
    const std::u16string text = Text(number);
    if (!text.empty()) shell::SpeakText(text.c_str());
  }

  // Step 1 uses the generic dialog bar labelled Next and Cancel. The other steps use the step bar
  // with its labels replaced from the catalogue, and the labels are skipped when the bar cannot be
  // made.
  void MakeBar() {
    if (m_wizard.m_nStep == 1) {
      shell::CreateDialogBar(m_hDlg, shell::kDialogMenuBarResource, Text(kNextText).c_str(),
                             Text(kCancelText).c_str());
      return;
    }
    if (shell::CreateDialogBar(m_hDlg, kAddressStepMenuBar, nullptr, nullptr) == nullptr) return;
    shell::MenuBarSetButtonText(m_hDlg, kAddressNextCommand, Text(kNextText).c_str());
    shell::MenuBarSetButtonText(m_hDlg, kAddressMenuKey, Text(kMenuText).c_str());
    shell::MenuBarSetItemText(m_hDlg, kAddressClearCommand, Text(kClearEntryText).c_str());
    shell::MenuBarSetItemText(m_hDlg, kAddressBackCommand, Text(kBackText).c_str());
    shell::MenuBarSetItemText(m_hDlg, IDCANCEL, Text(kCancelText).c_str());
  }

  void Init() {
    SetWindowTextW(m_hDlg, u"");
    MakeBar();
    // Makes the up-down the list's buddy, so it steps through the rows.
    SendDlgItemMessageW(m_hDlg, kAddressUpDownId, UDM_SETBUDDY, reinterpret_cast<WPARAM>(List()), 0);
    bool given = false;
    switch (m_wizard.m_nStep) {
      case 1:
        InitMap();
        return;
      case 2:
        SetWindowTextW(m_hDlg, Text(Postal() ? kPostalCaptionText : kCityCaptionText).c_str());
        Label(kCityLabelId, Postal() ? kPostalCodeLabelText : kCityNameText);
        given = !m_wizard.m_city.empty();
        // The edit shows the caller's text or, when that is empty, the choice last remembered for
        // this mode.
        Preset(m_wizard.m_city, Postal() ? values::kLastSelectedPostalCode : values::kLastSelectedCity);
        break;
      case 3:
        // The place line is formatted from the chosen map and city.
        SetDlgItemTextW(
            m_hDlg, kStreetPlaceLabelId,
            m_wizard.m_catalog.Format(Postal() ? kMapPostalText : kMapCityText, {m_wizard.m_map, m_wizard.m_city})
                .c_str());
        Label(kStreetLabelId, kStreetNameText);
        Label(kHintLabelId, kTypeFirstLettersText);
        given = !m_wizard.m_streetSearch.empty();
        Preset(m_wizard.m_streetSearch, values::kLastSelectedStreetName);
        break;
      default:
        SetDlgItemTextW(m_hDlg, kNumberStreetLabelId, m_wizard.m_catalog.Format(kStreetText, {m_wizard.m_street}).c_str());
        Label(kNumberLabelId, kHouseNumberText);
        Label(kHintLabelId, kTypeNumberText);
        given = !m_wizard.m_houseNumber.empty();
        Preset(m_wizard.m_houseNumber, values::kLastSelectedAddressNumber);
        break;
    }
    HWND edit = GetDlgItem(m_hDlg, kAddressEditId);
    shell::InstallNumericEditSubclass(this, edit);
    ::SetFocus(edit);
    // The preset is selected: typing replaces it.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    // A text the caller gave is searched as the step first opens. A step
    // opened again (the user came back to change it), or preset only from
    // the last use, waits for the user: a single match taken at once would
    // send the user straight on again, or choose an old number unasked.
    const unsigned bit = 1u << m_wizard.m_nStep;
    // For step 3 the bit is 8. On the first open it is clear, so the given text is searched; after
    // Back and Next it is set, so the step waits.
    const bool firstOpen = (m_wizard.m_openedSteps & bit) == 0;
    m_wizard.m_openedSteps |= bit;
    // A nonzero m_dwAutomatic also stops the search; RunAddressWizard passes 0.
    if (m_wizard.m_dwAutomatic == 0 && given && firstOpen) Search();
  }

  void Preset(const std::u16string& given, const ProgramValue& remembered) {
    const std::u16string text = given.empty() ? ReadRegistryText(remembered) : given;
    // The guard keeps this preset from clearing the list through EN_CHANGE.
    m_bTaking = true;
    SetDlgItemTextW(m_hDlg, kAddressEditId, Bounded(text).c_str());
    m_bTaking = false;
  }

  void Fill(const std::vector<std::u16string>& rows) {
    HWND list = List();
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const std::u16string& row : rows) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
  }
  int RowCount() { return static_cast<int>(SendMessageW(List(), LB_GETCOUNT, 0, 0)); }
  std::u16string Row(int row) {
    const LRESULT length = SendMessageW(List(), LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
    // A bad row gives LB_ERR (negative) and an empty text; the buffer's extra slot takes the
    // terminator, which the resize then drops.
    if (length < 0) return {};
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    SendMessageW(List(), LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
  }

  void InitMap() {
    Label(kMapLabelId, kChooseMapText);
    const std::vector<std::u16string> maps = FindMaps(Core(), m_wizard.m_dwSearchMode, {});
    Fill(maps);
    // With one map, the map step ends before the user sees it. When the user came back from step 2
    // the list stays, so the user is not sent straight on.
    if (maps.size() == 1 && !m_bCameBack) {
      TakeMap(0);
      return;
    }
    // The selection starts on the remembered map, or on row 0 when it is not listed; if the map is
    // listed twice, the last match wins.
    int row = 0;
    const std::u16string last = ReadRegistryText(values::kLastSelectedMap);
    for (std::size_t i = 0; i < maps.size(); ++i)
      if (maps[i] == last) row = static_cast<int>(i);
    SendMessageW(List(), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    ::SetFocus(List());
  }

  void TakeMap(int row) {
    // With no selection (-1) or no rows, nothing is taken and the dialog stays.
    if (row < 0 || row >= RowCount()) return;
    m_wizard.m_map = Row(row);
    WriteRegistryText(values::kLastSelectedMap, m_wizard.m_map);
    End(IDOK);
  }

  // Next: the selected row is taken; with no rows the typed text is
  // searched first.
  void Next() {
    const int row = static_cast<int>(SendMessageW(List(), LB_GETCURSEL, 0, 0));
    if (m_wizard.m_nStep == 1) {
      TakeMap(row);
      return;
    }
    // No rows means this text has not been searched yet, since a change clears the list; Next
    // searches instead of taking.
    if (RowCount() == 0) {
      Search();
      return;
    }
    // With no selection, the first row is taken.
    Take(row < 0 ? 0 : row);
  }

  // The search of the step's edit text under the busy indicator; one row is
  // taken at once, none is said and leaves the user in the edit.
  void Search() {
    // The map step has no edit, so there is nothing to search.
    if (m_wizard.m_nStep < 2) return;
    const int step = m_wizard.m_nStep;
    std::vector<std::u16string> rows;
    {
      // The indicator lives only for this block, so it stops before the rows are filled and
      // spoken.
      shell::CBusyIndicator busy(FALSE, &m_wizard.m_catalog);
      busy.SetText(Text(step == 3 ? kSearchingStreetsText : kSearchingText).c_str());
      busy.Start(TRUE);
      if (step == 2) rows = SearchPlaces();
      else if (step == 3) rows = SearchStreets();
      else rows = SearchNumbers();
    }
    Fill(rows);
    if (rows.empty()) {
      Say(kNothingFoundText);
      ::SetFocus(GetDlgItem(m_hDlg, kAddressEditId));
      return;
    }
    if (rows.size() == 1) {
      // A single row is taken at once, which can end the dialog.
      Take(0);
      return;
    }
    if (step == 3) Label(kHintLabelId, kSeveralStreetsText);
    SendMessageW(List(), LB_SETCURSEL, 0, 0);
    ::SetFocus(List());
  }

  std::vector<std::u16string> SearchPlaces() {
    return FindPlaces(Core(), Config(), m_wizard.m_dwSearchMode, m_wizard.m_map, EditText());
  }

  // The streets of the chosen city whose names match `name`. Several names
  // are listed; one street is listed by its name.
  std::vector<std::u16string> FindStreets(const std::u16string& name, AddressResults* type) {
    // Each street search sets the name, the prefix mode and the chosen city's row, which Take kept
    // at step 2 (Init sets 0).
    const com::Bstr typed = Typed(name);
    shell::EngineCheck(Config().SetSearchName(typed), "IAddressSearchConfigurationObject::SetSearchName",
                       IidOf<IAddressSearchConfigurationObject>());
    shell::EngineCheck(Config().SetStartsWith(SearchByFirstLetters()),
                       "IAddressSearchConfigurationObject::SetStartsWith",
                       IidOf<IAddressSearchConfigurationObject>());
    shell::EngineCheck(Config().SetLastSearchIndex(m_wizard.m_nCityIndex),
                       "IAddressSearchConfigurationObject::SetLastSearchIndex",
                       IidOf<IAddressSearchConfigurationObject>());
    std::vector<std::u16string> found = EngineList(
        "IGPSCore::AddressFindStreet", [&](VARIANT* list, LONG* count) { return Core().AddressFindStreet(&Config(), list, count); });
    *type = static_cast<AddressResults>(0);
    shell::EngineCheck(Config().GetResultsType(type), "IAddressSearchConfigurationObject::GetResultsType",
                       IidOf<IAddressSearchConfigurationObject>());
    // Several names come back as rows. One street comes back as the single name the configuration
    // holds, so Search takes it at once; any other answer gives no rows.
    if (*type == kSeveralStreets) return found;
    if (!IsOneStreet(*type)) return {};
    BSTR raw = nullptr;
    shell::EngineCheck(Config().GetSearchName(&raw), "IAddressSearchConfigurationObject::GetSearchName",
                       IidOf<IAddressSearchConfigurationObject>());
    com::Bstr held;
    // held takes ownership of the returned string and frees it.
    held.Reset(raw);
    return {Bounded(std::u16string(com::BstrView(held)))};
  }

  std::vector<std::u16string> SearchStreets() {
    AddressResults type{};
    return FindStreets(EditText(), &type);
  }

  std::vector<std::u16string> SearchNumbers() {
    // The typed number goes into the configuration, and the engine lists the entries that match
    // it.
    const com::Bstr number = Typed(EditText());
    shell::EngineCheck(Config().SetStreetAddressNumber(number),
                       "IAddressSearchConfigurationObject::SetStreetAddressNumber",
                       IidOf<IAddressSearchConfigurationObject>());
    return EngineList("IGPSCore::AddressFindStreetAddress", [&](VARIANT* list, LONG* count) {
      return Core().AddressFindStreetAddress(&Config(), list, count);
    });
  }

  void Take(int row) {
    if (row < 0 || row >= RowCount()) return;
    const std::u16string text = Row(row);
    switch (m_wizard.m_nStep) {
      case 2:
        // The edit shows the chosen row, and the guard keeps the list from being cleared.
        m_bTaking = true;
        SetDlgItemTextW(m_hDlg, kAddressEditId, text.c_str());
        m_bTaking = false;
        m_wizard.m_city = text;
        // The row is the city's index in the engine's last answer, used by FindStreets.
        m_wizard.m_nCityIndex = row;
        WriteRegistryText(Postal() ? values::kLastSelectedPostalCode : values::kLastSelectedCity, text);
        End(IDOK);
        return;
      case 3: {
        // A street chosen among several is searched again alone, so that
        // the engine holds its records for the house number.
        AddressResults type{};
        // Only a choice among several is searched again; a single row came from a one-street
        // answer the engine already holds. If the second search finds nothing, the dialog stays.
        if (RowCount() > 1 && FindStreets(text, &type).empty()) {
          Say(kNothingFoundText);
          return;
        }
        m_wizard.m_street = text;
        // Keeping the chosen name as the search text presets it if the user comes back to step 3.
        m_wizard.m_streetSearch = text;
        WriteRegistryText(values::kLastSelectedStreetName, text);
        End(IDOK);
        return;
      }
      default:
        TakeNumber(row, text);
        return;
    }
  }

  void TakeNumber(int row, const std::u16string& entry) {
    const std::u16string typed = EditText();
    // The number the user typed is remembered and kept, not the row's text.
    WriteRegistryText(values::kLastSelectedAddressNumber, typed);
    m_wizard.m_houseNumber = typed;
    // The row and its entry tell the configuration which match AddressGet should return.
    shell::EngineCheck(Config().SetLastSearchIndex(row), "IAddressSearchConfigurationObject::SetLastSearchIndex",
                       IidOf<IAddressSearchConfigurationObject>());
    const com::Bstr chosen = Typed(entry);
    shell::EngineCheck(Config().SetStreetAddressNumber(chosen),
                       "IAddressSearchConfigurationObject::SetStreetAddressNumber",
                       IidOf<IAddressSearchConfigurationObject>());
    IAddressObject* raw = nullptr;
    VARIANT_BOOL found = VARIANT_FALSE;
    const HRESULT hr = Core().AddressGet(&Config(), &raw, &found);
    // The reference owns the object before EngineCheck can throw, so it is released either way.
    shell::EngineRef<IAddressObject> address(raw);
    shell::EngineCheck(hr, "IGPSCore::AddressGet", IidOf<IGPSCore>());
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (found == VARIANT_FALSE || address == nullptr || FAILED(address->IsValid(&valid)) || valid == VARIANT_FALSE) {
      // Not an address: the dialog stays open for another number.
      Say(kNothingFoundText);
      return;
    }
    // Run checks m_result to leave step 4.
    m_wizard.m_result = std::move(address);
    End(IDOK);
  }

  CAddressWizard& m_wizard;
  const bool m_bCameBack;
  bool m_bTaking = false;
};

AddressWizardStart ReadAddressWizardStart(DWORD searchMode) {
  AddressWizardStart start;
  if (!shell::ReadProgramString(values::kDefaultMap, start.map)) {
    start.map.clear();
    return start;
  }
  start.step = 2;
  // The default city is read only when searching by city, so a postal search starts at step 2 at
  // most.
  if (searchMode == kSearchByCity &&
      shell::ReadProgramString(values::kDefaultCity, start.city))
    start.step = 3;
  else
    start.city.clear();
  return start;
}

CAddressWizard::CAddressWizard(shell::CStringCatalog& catalog, shell::CCoreSession& session, HWND hParent)
    : m_catalog(catalog), m_session(session), m_hParent(hParent), m_core(session.GetCore()) {}

CAddressWizard::~CAddressWizard() = default;

bool CAddressWizard::Init(const std::u16string& map, const std::u16string& city, const std::u16string& houseNumber,
                          int startStep, DWORD searchMode, DWORD automatic, const std::u16string& streetSearch) {
  m_map = Bounded(map);
  m_city = Bounded(city);
  m_houseNumber = Bounded(houseNumber);
  m_streetSearch = Bounded(streetSearch);
  // Any search mode other than postal becomes by-city; 7, for example, gives kSearchByCity.
  m_dwSearchMode = searchMode == kSearchByPostalCode ? kSearchByPostalCode : kSearchByCity;
  m_dwAutomatic = automatic;
  m_nStep = startStep >= 1 && startStep <= 4 ? startStep : 1;
  m_nCityIndex = -1;
  // Clearing the opened-steps bits lets the texts given here be searched when each step first
  // opens.
  m_openedSteps = 0;
  return shell::RunEngineGuarded("address wizard start", [&] {
    if (m_core == nullptr) throw shell::CEngineError("IGPSCore (none)", E_POINTER, IidOf<IGPSCore>());
    CLSID clsid{};
    IAddressSearchConfigurationObject* config = nullptr;
    shell::EngineCheck(CLSIDFromProgID(u"VOV.AddressSearchConfigurationObject", &clsid), "CLSIDFromProgID",
                       IidOf<IAddressSearchConfigurationObject>());
    shell::EngineCheck(CoCreateInstance(clsid, nullptr, 23, IidOf<IAddressSearchConfigurationObject>(),
                                        reinterpret_cast<void**>(&config)),
                       "CoCreateInstance", IidOf<IAddressSearchConfigurationObject>());
    m_config.reset(config);
    // Replays the earlier choices into the engine, so a later start step finds it in the state
    // those steps would leave; the rows are dropped.
    if (m_nStep > 1) FindMaps(*m_core, m_dwSearchMode, m_map);
    if (m_nStep > 2) {
      FindPlaces(*m_core, *m_config, m_dwSearchMode, m_map, m_city);
      m_nCityIndex = 0;
    }
  }) || (m_nStep = 1, false);
}

INT_PTR CAddressWizard::RunStep(bool cameBack) {
  CAddressStepDialog dialog(*this, cameBack);
  return dialog.DoModal();
}

void CAddressWizard::Run() {
  m_result.reset();
  // Without a configuration object from Init, nothing is shown and there is no result.
  if (m_core == nullptr || m_config == nullptr) return;
  bool wasOn = false;
  // When look-around cannot be switched off, no step runs; wasOn keeps the earlier state for
  // Restore.
  if (!shell::RunEngineGuarded("address wizard", [&] { wasOn = m_session.SetLookaroundEnabled(false); })) return;
  // Look-around is put back however the steps end.
  struct Restore {
    shell::CCoreSession& session;
    bool on;
    // The destructor runs on each return from Run, putting look-around back as wasOn recorded.
    ~Restore() {
      shell::RunEngineGuarded("address wizard", [&] { session.SetLookaroundEnabled(on); });
    }
  } restore{m_session, wasOn};

  bool cameBack = false;
  // Steps 1 to 4 each run one dialog; step 5 means an address was taken.
  while (m_nStep < 5) {
    const INT_PTR result = RunStep(cameBack);
    if (m_nStep == 1) {
      // At step 1, anything but IDOK ends the wizard.
      if (result != IDOK) return;
      cameBack = false;
      m_nStep = 2;
      continue;
    }
    if (result == kAddressBackCommand) {
      --m_nStep;
      // cameBack is true only on returning to the map step, so its single map is not taken again
      // at once.
      cameBack = m_nStep == 1;
      continue;
    }
    if (result != IDOK) {
      // Cancel, and any result no step gives.
      m_result.reset();
      return;
    }
    // An OK without a street says the no-address text and reopens the street step.
    if (m_nStep == 3 && m_street.empty()) {
      const std::u16string text = m_catalog.GetText(kNoAddressText);
      if (!text.empty()) shell::SpeakText(text.c_str());
      continue;
    }
    // An OK at step 4 without a result reopens the house-number step.
    if (m_nStep == 4 && m_result == nullptr) continue;
    ++m_nStep;
  }
}

shell::EngineRef<IAddressObject> RunAddressWizard(shell::CStringCatalog& catalog, shell::CCoreSession& session,
                                                  HWND hParent, DWORD searchMode, const std::u16string& map,
                                                  const std::u16string& city, const shell::ParsedAddress* parsed) {
  const std::u16string begins = catalog.GetText(kAddressEntryBeginsText);
  if (!begins.empty()) shell::SpeakText(begins.c_str());
  AddressWizardStart start = ReadAddressWizardStart(searchMode);
  if (!map.empty()) {
    start.map = map;
    // A given map means the map step is skipped: step 1 becomes 2, and a registry start at 3 stays
    // 3.
    start.step = std::max(start.step, 2);
  }
  // A given city is used only with a map known and when searching by city, and it starts at the
  // street step.
  if (!city.empty() && !start.map.empty() && searchMode == kSearchByCity) {
    start.city = city;
    start.step = 3;
  }
  std::u16string number, street;
  if (parsed != nullptr) {
    // The parsed fields are read up to 255 characters, even without a terminator within them.
    number.assign(parsed->szHouseNumber, platform::BoundedLength(parsed->szHouseNumber, 255));
    street.assign(parsed->szStreet, platform::BoundedLength(parsed->szStreet, 255));
  }
  CAddressWizard wizard(catalog, session, hParent);
  // Init's result is not checked. Run returns at once when no configuration object was made, and
  // otherwise starts at the step Init left.
  wizard.Init(start.map, start.city, number, start.step, searchMode, 0, street);
  wizard.Run();
  return wizard.TakeResult();
}

}  // namespace screens
