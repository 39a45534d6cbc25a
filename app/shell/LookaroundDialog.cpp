// The look-around dialog on a template of check boxes.
#include "app/shell/LookaroundDialog.h"

#include "app/shell/CoreSession.h"
#include "app/shell/ListDialog.h"
#include "app/shell/StringCatalog.h"
#include "platform/ui/dialog.h"

namespace shell {

namespace {

using platform::ui::ControlKind;
using platform::ui::DialogItem;
using L = ILookaroundSettingsObject;

// Look-around announcements as a whole: the catalogue's heading of the
// setting's spoken state, "Look-around announcements: ", without its colon.
constexpr DWORD kLookaroundText = 295;

// One box per switch, with consecutive ids from kLookaroundFirstCheckId. The labels stay empty
// here and are set in OnInitDialog from kLookaroundSwitches.
const DialogItem kItems[kLookaroundSwitchCount] = {
    {ControlKind::kCheckBox, kLookaroundFirstCheckId + 0, u""},
    {ControlKind::kCheckBox, kLookaroundFirstCheckId + 1, u""},
    {ControlKind::kCheckBox, kLookaroundFirstCheckId + 2, u""},
    {ControlKind::kCheckBox, kLookaroundFirstCheckId + 3, u""},
    {ControlKind::kCheckBox, kLookaroundFirstCheckId + 4, u""},
    {ControlKind::kCheckBox, kLookaroundFirstCheckId + 5, u""},
    {ControlKind::kCheckBox, kLookaroundFirstCheckId + 6, u""},
    {ControlKind::kCheckBox, kLookaroundFirstCheckId + 7, u""},
};
// The empty title is replaced by m_strTitle in OnInitDialog.
const platform::ui::DialogTemplate kTemplate{u"", 0, kItems};

// A label without the blanks and the colon a text ends with when it heads a
// value ("Look-around announcements: ").
std::u16string Label(std::u16string text) {
  while (!text.empty() && (text.back() == u' ' || text.back() == u':')) text.pop_back();
  // For example, "Look-around announcements: " becomes "Look-around announcements". A text made
  // only of blanks and colons becomes empty, and the caller then falls back to the switch's name.
  return text;
}

}  // namespace

// The switches, the whole look-around first; the labels are the names the
// catalogue gives the announcements they switch on.
#define LOOKAROUND_SWITCH(n, text, name, Is, Enable)                                                   \
  {kLookaroundFirstCheckId + (n), text, name, &L::Is, &L::Enable, "ILookaroundSettingsObject::" #Is, \
   "ILookaroundSettingsObject::" #Enable}
// Entry n must use box id kLookaroundFirstCheckId + n, matching kItems. A text of 0 (Talking
// lights) always shows the English name. The macro stringizes the member names for the debug log.
const LookaroundSwitch kLookaroundSwitches[kLookaroundSwitchCount] = {
    LOOKAROUND_SWITCH(0, kLookaroundText, u"Look-around", IsLookaroundEnabled, EnableLookaround),
    LOOKAROUND_SWITCH(1, 109, u"Points of interest", IsCommercialPOIsEnabled, EnableCommercialPOIs),
    LOOKAROUND_SWITCH(2, 108, u"Intersections", IsIntersectionsEnabled, EnableIntersections),
    LOOKAROUND_SWITCH(3, 371, u"User points of interest", IsUserPrivatePOIsEnabled, EnableUserPrivatePOIs),
    LOOKAROUND_SWITCH(4, 0, u"Talking lights", IsTalkingLightsEnabled, EnableTalkingLights),
    LOOKAROUND_SWITCH(5, 122, u"Street changes", IsStreetChangesEnabled, EnableStreetChanges),
    LOOKAROUND_SWITCH(6, 123, u"City changes", IsCityChangesEnabled, EnableCityChanges),
    LOOKAROUND_SWITCH(7, 124, u"Map changes", IsMapChangesEnabled, EnableMapChanges),
};
#undef LOOKAROUND_SWITCH

CLookaroundDialog::CLookaroundDialog(IGPSCore* pCore, const char16_t* pszTitle, CStringCatalog* pCatalog)
    : m_pCore(pCore), m_strTitle(pszTitle != nullptr ? pszTitle : u""), m_pCatalog(pCatalog) {}

INT_PTR CLookaroundDialog::DoModal(HWND hParent) {
  // -1 when the template cannot be registered, which is neither IDOK nor IDCANCEL.
  if (!platform::ui::RegisterDialogTemplate(nullptr, kLookaroundDialogTemplate, kTemplate)) return -1;
  return RunModal(kLookaroundDialogTemplate, hParent);
}

EngineRef<ILookaroundSettingsObject> CLookaroundDialog::FetchSettings() {
  // A missing engine is raised as E_POINTER, so RunEngineGuarded handles it like a failed call.
  if (m_pCore == nullptr) throw CEngineError("IGPSCore (none)", E_POINTER, IidOf<IGPSCore>());
  ILookaroundSettingsObject* raw = nullptr;
  const HRESULT hr = m_pCore->LookaroundGetSettings(&raw);
  // The object is taken into the reference before the HRESULT is checked, so a throwing check does
  // not leave it unowned.
  EngineRef<ILookaroundSettingsObject> settings(raw);
  EngineCheck(hr, "IGPSCore::LookaroundGetSettings", IidOf<IGPSCore>());
  // A call that succeeds but hands back no object is treated as a failure too.
  if (settings == nullptr) throw CEngineError("IGPSCore::LookaroundGetSettings", E_POINTER, IidOf<IGPSCore>());
  return settings;
}

bool CLookaroundDialog::ReadSwitches() {
  return RunEngineGuarded("look-around dialog", [&] {
    const EngineRef<ILookaroundSettingsObject> settings = FetchSettings();
    for (const LookaroundSwitch& entry : kLookaroundSwitches) {
      VARIANT_BOOL on = VARIANT_FALSE;
      // A getter that fails stops the loop, so the boxes after it keep their initial state, and
      // the false result ends the dialog.
      EngineCheck((settings.get()->*entry.get)(&on), entry.getCall, IidOf<ILookaroundSettingsObject>());
      CheckDlgButton(m_hDlg, entry.id, on != VARIANT_FALSE ? BST_CHECKED : BST_UNCHECKED);
    }
  });
}

bool CLookaroundDialog::WriteSwitches() {
  return RunEngineGuarded("look-around dialog", [&] {
    // A fresh copy: what else the settings hold stays as the engine has it
    // now; only the switches are the boxes'.
    const EngineRef<ILookaroundSettingsObject> settings = FetchSettings();
    for (const LookaroundSwitch& entry : kLookaroundSwitches) {
      const bool on = IsDlgButtonChecked(m_hDlg, entry.id) == BST_CHECKED;
      // The setters only change the fetched object. The engine takes the boxes only at
      // LookaroundSetSettings, which a failing setter never reaches.
      EngineCheck((settings.get()->*entry.set)(on ? VARIANT_TRUE : VARIANT_FALSE), entry.setCall,
                  IidOf<ILookaroundSettingsObject>());
    }
    EngineCheck(m_pCore->LookaroundSetSettings(settings.get()), "IGPSCore::LookaroundSetSettings",
                IidOf<IGPSCore>());
  });
}

BOOL CLookaroundDialog::OnInitDialog() {
  SetWindowTextW(m_hDlg, m_strTitle.c_str());
  const std::u16string ok = m_pCatalog != nullptr ? m_pCatalog->GetText(kListDialogOkText) : u"";
  const std::u16string cancel = m_pCatalog != nullptr ? m_pCatalog->GetText(kListDialogCancelText) : u"";
  // An empty catalogue text is passed as null rather than as an empty label.
  CreateDialogBar(m_hDlg, kDialogMenuBarResource, ok.empty() ? nullptr : ok.c_str(),
                  cancel.empty() ? nullptr : cancel.c_str());
  for (const LookaroundSwitch& entry : kLookaroundSwitches) {
    // The catalogue is asked only when there is one and the switch has a text number.
    std::u16string label = m_pCatalog != nullptr && entry.text != 0 ? Label(m_pCatalog->GetText(entry.text)) : u"";
    if (label.empty()) label = entry.name;
    SetDlgItemTextW(m_hDlg, entry.id, label.c_str());
  }
  if (!ReadSwitches()) {
    // Without the engine's settings the boxes would show a guess: the
    // dialog ends before it is used.
    End(IDCANCEL);
    return FALSE;
  }
  ::SetFocus(GetDlgItem(m_hDlg, kLookaroundFirstCheckId));
  // FALSE because the focus was placed on the first box by hand.
  return FALSE;
}

bool CLookaroundDialog::OnCommand(WORD wId, WORD /*wCode*/) {
  if (wId == IDOK) {
    // A failed write ends with IDCANCEL, so the caller cannot tell it from Back.
    End(WriteSwitches() ? IDOK : IDCANCEL);
    return true;
  }
  if (wId == IDCANCEL) {
    End(IDCANCEL);
    return true;
  }
  // Other commands are left to the base dialog.
  return false;
}

}  // namespace shell
