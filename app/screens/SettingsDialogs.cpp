// The receiver settings, preferences and route recalculation dialogs.
#include "app/screens/SettingsDialogs.h"

#include <span>
#include <string>

#include "app/screens/ScreenHost.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/StringCatalog.h"
#include "platform/com/accessors.h"
#include "platform/ui/dialog.h"

namespace screens {

namespace {

using platform::ui::ControlKind;
using platform::ui::DialogItem;
using platform::ui::DialogTemplate;
namespace ids = settings_ids;
namespace values = shell::values;

// Catalogue texts.
constexpr DWORD kGpsSettingsCaption = 164;
constexpr DWORD kPreferencesCaption = 156;
constexpr DWORD kRecalculationCaption = 402;
constexpr DWORD kHeadingModeLabel = 263;
constexpr DWORD kUnitsLabel = 264;
constexpr DWORD kDetailedStreetNamesText = 265;
constexpr DWORD kModeLabel = 266;
constexpr DWORD kMapFolderLabel = 297;
constexpr DWORD kSwitchCommandLayoutText = 344;
constexpr DWORD kKeepDeviceOnText = 345;
constexpr DWORD kPoiAuthorLabel = 525;
constexpr DWORD kIntersectionSpeedLabel = 497;
constexpr DWORD kHistorySizeLabel = 259;
constexpr DWORD kArrivedNearLabel = 261;
constexpr DWORD kArrivalDistanceLabel = 262;
constexpr DWORD kHeadingAveragingLabel = 403;
constexpr DWORD kWalkingSecondsLabel = 404;
constexpr DWORD kPromptOnRecalculationText = 426;
constexpr DWORD kMarkInteractiveItemsText = 500;
constexpr DWORD kFirstHeadingModeText = 157;      // 157..159: modes 0..2
constexpr DWORD kFirstUnitsText = 160;            // 160, 161: metric, imperial
constexpr DWORD kFirstModeText = 162;             // 162, 163: receiver, virtual
constexpr DWORD kFirstHeadingAveragingText = 405;  // 405..408: modes 0..3
// Text 620 is formatted with the field's name, its minimum and its maximum, in that order (see
// ReadNumber); 621 takes the field's name only.
constexpr DWORD kNumberRefusedText = 620;
constexpr DWORD kEmptyRefusedText = 621;

// The labels' own ids: a static before each control it names.
constexpr int kFirstLabelId = 1100;

// The longest texts the edits take. The engine keeps its settings in files
// it reads only below 1000 bytes: a folder of a path's length and a short
// author keep the file well inside that.
constexpr int kMaxFolderChars = 259;
constexpr int kMaxAuthorChars = 63;
// Sixteen characters hold any number in the ranges read here, with blanks and a sign. EM_LIMITTEXT
// only caps what is typed, so Save still parses the text and checks its range.
constexpr int kMaxNumberChars = 16;

// Each label static comes just before the control it names: ids kFirstLabelId + 0..5 follow the
// order of OnInit's labels array (heading mode, units, mode, folder, author, speed). Spin lists
// carry no text because FillSpinList fills them, and the blank check-box texts come from the
// catalogue in OnInit.
constexpr DialogItem kGpsSettingsItems[] = {
    {ControlKind::kStatic, kFirstLabelId + 0, u""},
    {ControlKind::kSpinList, ids::kHeadingMode, nullptr},
    {ControlKind::kStatic, kFirstLabelId + 1, u""},
    {ControlKind::kSpinList, ids::kUnits, nullptr},
    {ControlKind::kCheckBox, ids::kDetailedStreetNames, u""},
    {ControlKind::kStatic, kFirstLabelId + 2, u""},
    {ControlKind::kSpinList, ids::kMode, nullptr},
    {ControlKind::kStatic, kFirstLabelId + 3, u""},
    {ControlKind::kEdit, ids::kMapFolder, u""},
    {ControlKind::kCheckBox, ids::kSwitchCommandLayout, u""},
    {ControlKind::kCheckBox, ids::kKeepDeviceOn, u""},
    {ControlKind::kStatic, kFirstLabelId + 4, u""},
    {ControlKind::kEdit, ids::kPoiAuthor, u""},
    {ControlKind::kStatic, kFirstLabelId + 5, u""},
    {ControlKind::kEdit, ids::kIntersectionSpeed, u"", ES_NUMBER},
};
constexpr DialogTemplate kGpsSettingsTemplateTable{u"", 0, kGpsSettingsItems};

// Control ids repeat across the three tables (1000 is the author, the history size and the walking
// seconds) but never meet, since each table makes its own dialog. The labels 0..2 here follow
// OnInit's order: arrival distance, arrived-near, history size.
constexpr DialogItem kPreferencesItems[] = {
    {ControlKind::kStatic, kFirstLabelId + 0, u""},
    {ControlKind::kEdit, ids::kArrivalDistance, u"", ES_NUMBER},
    {ControlKind::kStatic, kFirstLabelId + 1, u""},
    {ControlKind::kEdit, ids::kArrivedNear, u"", ES_NUMBER},
    {ControlKind::kStatic, kFirstLabelId + 2, u""},
    {ControlKind::kEdit, ids::kHistorySize, u"", ES_NUMBER},
};
constexpr DialogTemplate kPreferencesTemplateTable{u"", 0, kPreferencesItems};

// Two labels only: heading averaging (kFirstLabelId + 0) and walking seconds (kFirstLabelId + 1).
// The two check boxes take their texts directly.
constexpr DialogItem kRecalculationItems[] = {
    {ControlKind::kStatic, kFirstLabelId + 0, u""},
    {ControlKind::kSpinList, ids::kHeadingAveraging, nullptr},
    {ControlKind::kStatic, kFirstLabelId + 1, u""},
    {ControlKind::kEdit, ids::kWalkingSeconds, u"", ES_NUMBER},
    {ControlKind::kCheckBox, ids::kPromptOnRecalculation, u""},
    {ControlKind::kCheckBox, ids::kMarkInteractiveItems, u""},
};
constexpr DialogTemplate kRecalculationTemplateTable{u"", 0, kRecalculationItems};

std::u16string NumberText(long number) {
  // The decimal digits and a leading '-' are plain ASCII, so widening each char gives the same
  // text: -5 becomes u"-5".
  const std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

// A spin list of `count` catalogue texts from `first`, the entry `selected`
// current (none when it is outside them).
void FillSpinList(HWND list, shell::CStringCatalog& catalog, DWORD first, int count, int selected) {
  // Emptied first, so the list holds exactly `count` texts whatever it held before.
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (int i = 0; i < count; ++i) {
    // Texts are consecutive catalogue ids: first 157 and count 3 add 157, 158, 159, so entry i
    // stands for engine value i.
    const std::u16string text = catalog.GetText(first + static_cast<DWORD>(i));
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // An out-of-range value, say a heading mode of 5, leaves no current entry. Save then reads -1
  // and leaves that setting as it is.
  if (selected >= 0 && selected < count) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The current entry of a spin list; -1 when none.
int SpinListSelection(HWND list) { return static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0)); }

// A label as the refusal names it: without the colon that ends it.
std::u16string FieldName(shell::CStringCatalog& catalog, DWORD label) {
  std::u16string name = catalog.GetText(label);
  while (!name.empty() && (name.back() == u':' || name.back() == u' ')) name.pop_back();
  return name;
}

// The refused field takes the focus, its text selected, and the dialog says
// why.
void Refuse(HWND field, const std::u16string& sentence) {
  SetFocus(field);
  // The whole text is selected (0 to -1), so the next keystroke replaces the refused value.
  SendMessageW(field, EM_SETSEL, 0, -1);
  // An empty sentence still moves the focus and selects the text, but nothing is spoken.
  if (!sentence.empty()) shell::StopAndSpeakText(sentence.c_str());
}

// Registry writes only where the value changes, so that a Save stores
// exactly what the user changed.
void StoreFlag(const shell::ProgramValue& value, bool on) {
  // The stored value is compared as a flag: a stored 2 with the box checked counts as on and
  // writes nothing. A change writes 1 or 0.
  if ((shell::ReadProgramDword(value) != 0) != on) shell::WriteProgramDword(value, on ? 1 : 0);
}

void StoreNumber(const shell::ProgramValue& value, DWORD number) {
  // Written only when the stored number differs: storing 50 over 50 leaves the registry untouched.
  if (shell::ReadProgramDword(value) != number) shell::WriteProgramDword(value, number);
}

}  // namespace

// ---- the typed numbers --------------------------------------------------------------------------

namespace {

// Reads the whole number in `id` within [minimum, maximum]; refused (false)
// with the field named by `label` and the range said.
struct NumberField {
  int id;
  // Catalogue id of the field's label; the refusal names the field by this label without its
  // colon.
  DWORD label;
  long minimum;
  long maximum;
};

bool ReadNumber(HWND hDlg, shell::CStringCatalog& catalog, const NumberField& field, const std::u16string& text,
                long* value) {
  // On refusal ParseWholeNumber leaves `*value` untouched. Example: speed "abc" puts the focus on
  // the speed edit and speaks text 620 with the name, 0 and 1000.
  if (ParseWholeNumber(text, field.minimum, field.maximum, value)) return true;
  Refuse(GetDlgItem(hDlg, field.id),
         catalog.Format(kNumberRefusedText, {platform::FormatArg(FieldName(catalog, field.label)),
                                             platform::FormatArg(static_cast<LONG>(field.minimum)),
                                             platform::FormatArg(static_cast<LONG>(field.maximum))}));
  return false;
}

}  // namespace

// ---- receiver settings --------------------------------------------------------------------------

CGpsSettingsDialog::CGpsSettingsDialog(shell::CStringCatalog& catalog, IGPSCore& core)
    : CSettingsDialog(catalog, kGpsSettingsTemplate, kGpsSettingsCaption, kGpsSettingsTemplateTable),
      m_core(core),
      m_system(ENGINE_OBJECT(ISystemSettingsObject, IGPSCore, &core, SystemGetSettings)),
      m_lookaround(ENGINE_OBJECT(ILookaroundSettingsObject, IGPSCore, &core, LookaroundGetSettings)) {
  // The mode is read once here. Save compares the chosen entry against it, so SystemSetCurrentMode
  // runs only on a change.
  ENGINE_CALL(IGPSCore, &core, SystemGetCurrentMode, &m_mode);
}

bool CGpsSettingsDialog::OnInit() {
  shell::CStringCatalog& catalog = Catalog();
  const DWORD labels[] = {kHeadingModeLabel, kUnitsLabel,      kModeLabel,
                          kMapFolderLabel,   kPoiAuthorLabel, kIntersectionSpeedLabel};
  // Label i goes to static kFirstLabelId + i, so this array must keep the table's order of
  // labelled controls.
  for (int i = 0; i < static_cast<int>(std::size(labels)); ++i) {
    SetItemText(kFirstLabelId + i, catalog.GetText(labels[i]));
  }
  SetItemText(ids::kDetailedStreetNames, catalog.GetText(kDetailedStreetNamesText));
  SetItemText(ids::kSwitchCommandLayout, catalog.GetText(kSwitchCommandLayoutText));
  SetItemText(ids::kKeepDeviceOn, catalog.GetText(kKeepDeviceOnText));
  SendMessageW(Item(ids::kMapFolder), EM_LIMITTEXT, kMaxFolderChars, 0);
  SendMessageW(Item(ids::kPoiAuthor), EM_LIMITTEXT, kMaxAuthorChars, 0);
  SendMessageW(Item(ids::kIntersectionSpeed), EM_LIMITTEXT, kMaxNumberChars, 0);

  // Without the engine's objects the labels still show, but lists and values stay empty. Save then
  // returns false, so only Back leaves the dialog.
  if (m_system == nullptr || m_lookaround == nullptr) return true;
  RelativeHeadingType heading = AheadLeft;
  ENGINE_CALL(ISystemSettingsObject, m_system, GetHeadingMode, &heading);
  // The heading value doubles as the list index: value 1 selects text 158.
  FillSpinList(Item(ids::kHeadingMode), catalog, kFirstHeadingModeText, 3, static_cast<int>(heading));
  Units units = Imperial;
  ENGINE_CALL(ISystemSettingsObject, m_system, GetUnits, &units);
  FillSpinList(Item(ids::kUnits), catalog, kFirstUnitsText, 2, static_cast<int>(units));
  VARIANT_BOOL detailed = VARIANT_FALSE;
  ENGINE_CALL(ISystemSettingsObject, m_system, GetStreetNamesDetailed, &detailed);
  SetChecked(ids::kDetailedStreetNames, detailed != VARIANT_FALSE);
  // Entry 1 is shown for VirtualMode, entry 0 for any other mode.
  FillSpinList(Item(ids::kMode), catalog, kFirstModeText, 2, m_mode == VirtualMode ? 1 : 0);

  // A folder kept in the registry comes first, the engine's only when none is kept. The shown text
  // is remembered so Save writes the registry only when the user changed it.
  if (!shell::ReadProgramString(values::kMapPOIDirectory, m_shownFolder)) {
    m_shownFolder = ENGINE_TEXT(ISystemSettingsObject, m_system, GetMapPOIDirectory);
  }
  SetItemText(ids::kMapFolder, m_shownFolder);
  SetChecked(ids::kSwitchCommandLayout, shell::ReadProgramDword(values::kGPSAutoSwitchCommandLayout) != 0);
  SetChecked(ids::kKeepDeviceOn, shell::ReadProgramDword(values::kGPSKeepDeviceOn) != 0);
  SetItemText(ids::kPoiAuthor, ENGINE_TEXT(ISystemSettingsObject, m_system, GetPOIAuthor));
  LONG speed = 0;
  ENGINE_CALL(ILookaroundSettingsObject, m_lookaround, GetIntersectionMaxSpeedForReporting, &speed);
  SetItemText(ids::kIntersectionSpeed, NumberText(speed));
  return true;
}

bool CGpsSettingsDialog::Save() {
  // With either engine object missing nothing can be stored, and false keeps the dialog open.
  if (m_system == nullptr || m_lookaround == nullptr) return false;
  shell::CStringCatalog& catalog = Catalog();
  // Everything typed is read before anything is stored.
  long speed = 0;
  // Every check runs before any store, so a refusal leaves the engine and registry as they were.
  // Example: "  42 " reads as 42, while "1001" is refused against the range 0 to 1000.
  if (!ReadNumber(m_hDlg, catalog, {ids::kIntersectionSpeed, kIntersectionSpeedLabel, 0, kMaxIntersectionSpeed},
                  ItemText(ids::kIntersectionSpeed), &speed)) {
    return false;
  }
  const std::u16string folder = ItemText(ids::kMapFolder);
  // Empty or blank-only text has no non-blank character, giving npos, and is refused with text
  // 621. Text with content is kept exactly as typed, blanks included.
  if (folder.find_first_not_of(u' ') == std::u16string::npos) {
    Refuse(Item(ids::kMapFolder),
           catalog.Format(kEmptyRefusedText, {platform::FormatArg(FieldName(catalog, kMapFolderLabel))}));
    return false;
  }

  // A spin list without a current entry (a mode the list does not offer)
  // leaves its setting as it is.
  const int heading = SpinListSelection(Item(ids::kHeadingMode));
  // -1 (no current entry) skips the setter, so an unlisted engine value survives Save.
  if (heading >= 0) {
    ENGINE_CALL(ISystemSettingsObject, m_system, SetHeadingMode, static_cast<RelativeHeadingType>(heading));
  }
  const int units = SpinListSelection(Item(ids::kUnits));
  if (units >= 0) ENGINE_CALL(ISystemSettingsObject, m_system, SetUnits, static_cast<Units>(units));
  // The check box is written every time, even unchanged.
  ENGINE_CALL(ISystemSettingsObject, m_system, SetStreetNamesDetailed,
              IsChecked(ids::kDetailedStreetNames) ? VARIANT_TRUE : VARIANT_FALSE);
  const int mode = SpinListSelection(Item(ids::kMode));
  if (mode >= 0 && static_cast<Mode>(mode) != m_mode) {
    ENGINE_CALL(IGPSCore, &m_core, SystemSetCurrentMode, static_cast<Mode>(mode));
  }

  // The engine always gets the folder. The registry gets it only when it differs from what OnInit
  // showed.
  ENGINE_CALL(ISystemSettingsObject, m_system, SetMapPOIDirectory, com::NewBstr(folder));
  if (folder != m_shownFolder) shell::WriteProgramString(values::kMapPOIDirectory, folder);
  std::u16string settingsFolder;
  // The settings folder is passed to the engine only when the registry holds one; otherwise the
  // engine keeps its own.
  if (shell::ReadProgramString(values::kSettingsDirectory, settingsFolder)) {
    ENGINE_CALL(ISystemSettingsObject, m_system, SetSettingsDirectory, com::NewBstr(settingsFolder));
  }
  StoreFlag(values::kGPSAutoSwitchCommandLayout, IsChecked(ids::kSwitchCommandLayout));
  StoreFlag(values::kGPSKeepDeviceOn, IsChecked(ids::kKeepDeviceOn));
  // The author is written as typed; an empty author is not refused.
  ENGINE_CALL(ISystemSettingsObject, m_system, SetPOIAuthor, com::NewBstr(ItemText(ids::kPoiAuthor)));

  ENGINE_CALL(ILookaroundSettingsObject, m_lookaround, SetIntersectionMaxSpeedForReporting,
              static_cast<LONG>(speed));
  // The changed objects go back to the core, look-around settings first and system settings
  // second.
  ENGINE_CALL(IGPSCore, &m_core, LookaroundSetSettings, m_lookaround.get());
  ENGINE_CALL(IGPSCore, &m_core, SystemSetSettings, m_system.get());
  return true;
}

// ---- preferences --------------------------------------------------------------------------------

CPreferencesDialog::CPreferencesDialog(shell::CStringCatalog& catalog, IGPSCore& core,
                                       shell::CAnnouncementHistory& history)
    : CSettingsDialog(catalog, kPreferencesTemplate, kPreferencesCaption, kPreferencesTemplateTable),
      m_core(core),
      m_history(history),
      m_system(ENGINE_OBJECT(ISystemSettingsObject, IGPSCore, &core, SystemGetSettings)) {
  // Units are read once. Distances are shown and stored in them, and Imperial stays when the
  // system object is missing.
  if (m_system != nullptr) ENGINE_CALL(ISystemSettingsObject, m_system, GetUnits, &m_units);
}

bool CPreferencesDialog::OnInit() {
  shell::CStringCatalog& catalog = Catalog();
  SetItemText(kFirstLabelId + 0, catalog.GetText(kArrivalDistanceLabel));
  SetItemText(kFirstLabelId + 1, catalog.GetText(kArrivedNearLabel));
  SetItemText(kFirstLabelId + 2, catalog.GetText(kHistorySizeLabel));
  for (int id : {ids::kArrivalDistance, ids::kArrivedNear, ids::kHistorySize}) {
    SendMessageW(Item(id), EM_LIMITTEXT, kMaxNumberChars, 0);
  }
  if (m_system != nullptr) {
    LONG arrival = 0, near = 0;
    ENGINE_CALL(ISystemSettingsObject, m_system, GetArrivalDistance, m_units, &arrival);
    ENGINE_CALL(ISystemSettingsObject, m_system, GetArrivedNearThreshold, m_units, &near);
    SetItemText(ids::kArrivalDistance, NumberText(arrival));
    SetItemText(ids::kArrivedNear, NumberText(near));
  }
  // The history size comes from the registry, so it shows even without the engine's objects.
  const DWORD historySize = shell::ReadProgramDword(values::kNotificationHistorySize);
  SetItemText(ids::kHistorySize, NumberText(static_cast<long>(historySize)));
  // Focus goes to the first field, and false tells the frame the focus was set here.
  SetFocus(Item(ids::kArrivalDistance));
  return false;
}

bool CPreferencesDialog::Save() {
  if (m_system == nullptr) return false;
  shell::CStringCatalog& catalog = Catalog();
  long arrival = 0, near = 0, history = 0;
  // `||` stops at the first refusal, so only that field is named. If arrival is "abc" and near is
  // "x", only arrival is refused. The history size is read between kMinHistorySize (1) and
  // shell::kMaxHistorySize.
  if (!ReadNumber(m_hDlg, catalog, {ids::kArrivalDistance, kArrivalDistanceLabel, 0, kMaxArrivalDistance},
                  ItemText(ids::kArrivalDistance), &arrival) ||
      !ReadNumber(m_hDlg, catalog, {ids::kArrivedNear, kArrivedNearLabel, 0, kMaxArrivalDistance},
                  ItemText(ids::kArrivedNear), &near) ||
      !ReadNumber(m_hDlg, catalog,
                  {ids::kHistorySize, kHistorySizeLabel, kMinHistorySize, static_cast<long>(shell::kMaxHistorySize)},
                  ItemText(ids::kHistorySize), &history)) {
    return false;
  }
  // The registry changes only if the size differs, but the live history takes the new limit either
  // way.
  StoreNumber(values::kNotificationHistorySize, static_cast<DWORD>(history));
  m_history.SetLimit(static_cast<DWORD>(history));
  // The distance first: setting it lowers a larger threshold, and the
  // threshold is then kept within it.
  ENGINE_CALL(ISystemSettingsObject, m_system, SetArrivalDistance, m_units, static_cast<LONG>(arrival));
  // Both distances are in m_units as read by the constructor, then applied to the core together
  // with the system object.
  ENGINE_CALL(ISystemSettingsObject, m_system, SetArrivedNearThreshold, m_units, static_cast<LONG>(near));
  ENGINE_CALL(IGPSCore, &m_core, SystemSetSettings, m_system.get());
  return true;
}

// ---- route recalculation ------------------------------------------------------------------------

CRecalculationDialog::CRecalculationDialog(shell::CStringCatalog& catalog, IGPSCore& core)
    : CSettingsDialog(catalog, kRecalculationTemplate, kRecalculationCaption, kRecalculationTemplateTable),
      m_core(core),
      m_receiver(ENGINE_OBJECT(IGPSSettingsObject, IGPSCore, &core, GPSGetSettings)) {}

bool CRecalculationDialog::OnInit() {
  shell::CStringCatalog& catalog = Catalog();
  SetItemText(kFirstLabelId + 0, catalog.GetText(kHeadingAveragingLabel));
  SetItemText(kFirstLabelId + 1, catalog.GetText(kWalkingSecondsLabel));
  SetItemText(ids::kPromptOnRecalculation, catalog.GetText(kPromptOnRecalculationText));
  SetItemText(ids::kMarkInteractiveItems, catalog.GetText(kMarkInteractiveItemsText));
  SendMessageW(Item(ids::kWalkingSeconds), EM_LIMITTEXT, kMaxNumberChars, 0);
  // Without the receiver settings the list stays empty and the seconds blank; Save refuses in that
  // case.
  if (m_receiver != nullptr) {
    HeadingAveraging mode = AutomaticHeadings;
    ENGINE_CALL(IGPSSettingsObject, m_receiver, GetHeadingAveragingMode, &mode);
    // Four texts, 405..408, with the engine's averaging mode as the index.
    FillSpinList(Item(ids::kHeadingAveraging), catalog, kFirstHeadingAveragingText, 4, static_cast<int>(mode));
    SHORT seconds = 0;
    ENGINE_CALL(IGPSSettingsObject, m_receiver, GetPedestrianHeadingAveragingSeconds, &seconds);
    SetItemText(ids::kWalkingSeconds, NumberText(seconds));
  }
  SetChecked(ids::kPromptOnRecalculation, shell::ReadProgramDword(values::kPromptOnRouteRecalculation) != 0);
  SetChecked(ids::kMarkInteractiveItems, shell::ReadProgramDword(values::kMarkInteractiveItems) != 0);
  return true;
}

bool CRecalculationDialog::Save() {
  if (m_receiver == nullptr) return false;
  long seconds = 0;
  // Range 1 to 300 seconds: "0" and "301" are refused with text 620.
  const NumberField field{ids::kWalkingSeconds, kWalkingSecondsLabel, kMinWalkingSeconds, kMaxWalkingSeconds};
  if (!ReadNumber(m_hDlg, Catalog(), field, ItemText(ids::kWalkingSeconds), &seconds)) {
    return false;
  }
  const int mode = SpinListSelection(Item(ids::kHeadingAveraging));
  if (mode >= 0) {
    ENGINE_CALL(IGPSSettingsObject, m_receiver, SetHeadingAveragingMode, static_cast<HeadingAveraging>(mode));
  }
  // The value is at most 300, so the SHORT cast keeps it.
  ENGINE_CALL(IGPSSettingsObject, m_receiver, SetPedestrianHeadingAveragingSeconds, static_cast<SHORT>(seconds));
  VARIANT_BOOL reopened = VARIANT_FALSE;
  // The receiver settings reach the core through GPSSetSettings, with its flag written into
  // `reopened`.
  ENGINE_CALL(IGPSCore, &m_core, GPSSetSettings, m_receiver.get(), &reopened);
  // Both registry flags are stored after the engine call, and only where they change.
  StoreFlag(values::kPromptOnRouteRecalculation, IsChecked(ids::kPromptOnRecalculation));
  StoreFlag(values::kMarkInteractiveItems, IsChecked(ids::kMarkInteractiveItems));
  return true;
}

// ---- run from the screens -----------------------------------------------------------------------

INT_PTR RunGPSSettingsDialog(IScreenHost& host) {
  const shell::EngineRef<IGPSCore> core(host.GetCoreSession().GetCore());
  // With no core, or a session not started, nothing is shown and -1 is answered.
  if (core == nullptr || host.GetCoreSession().GetState() != shell::CCoreSession::kStateStarted) return -1;
  HWND owner = GetActiveWindow();
  // The active window owns the dialog; the main window does when none is active.
  if (owner == nullptr) owner = host.GetMainWindow();
  const bool previous = host.IsLookaroundEnabled();
  // The previous state is kept so it can be put back. Look-around stays off while the dialog runs.
  host.SetLookaroundEnabled(false);
  INT_PTR result = -1;
  // The dialog is made inside the guarded call, and `result` stays -1 unless DoModal answers.
  shell::RunEngineGuarded("RunGPSSettingsDialog", [&] {
    CGpsSettingsDialog dialog(host.GetCatalog(), *core);
    result = dialog.DoModal(owner);
  });
  // Restored after every outcome, whether Saved, Back or -1.
  host.SetLookaroundEnabled(previous);
  return result;
}

}  // namespace screens
