// The look-around dialog: one check box per look-around switch of the
// engine (announcements on at all, points of interest, intersections, the
// user's own points, talking signals, street, city and map changes),
// checked as the engine's settings stand. OK writes every box back to the
// engine; Back writes nothing. Used by keys alone: Up, Down and Tab go from
// box to box, space or the action key toggles one, the left soft key is OK.
#pragma once

#include <string>

#include "app/shell/CoreSession.h"
#include "app/shell/DialogMessageFilter.h"
#include "typelib/VovLib.h"

namespace shell {

class CStringCatalog;

inline constexpr int kLookaroundDialogTemplate = 219;
// The boxes' ids, in the order of the dialog.
inline constexpr int kLookaroundFirstCheckId = 1110;
inline constexpr int kLookaroundSwitchCount = 8;

// One switch: its box, its label (a catalogue text, or `name` where the
// catalogue has none) and its getter and setter on the settings object.
struct LookaroundSwitch {
  int id;
  DWORD text;  // 0: none in the catalogue
  const char16_t* name;
  HRESULT (STDMETHODCALLTYPE ILookaroundSettingsObject::*get)(VARIANT_BOOL*);
  HRESULT (STDMETHODCALLTYPE ILookaroundSettingsObject::*set)(VARIANT_BOOL);
  const char* getCall;  // the calls' names for the debug log
  const char* setCall;
};
extern const LookaroundSwitch kLookaroundSwitches[kLookaroundSwitchCount];

class CLookaroundDialog : public CGenericDialog {
 public:
  // The engine and the catalogue outlive the dialog; a null title is empty.
  CLookaroundDialog(IGPSCore* pCore, const char16_t* pszTitle, CStringCatalog* pCatalog);

  // IDOK when the boxes were written to the engine. IDCANCEL for Back, and
  // when the engine failed to give or take its settings (the call and its
  // code in the debug log; nothing written).
  INT_PTR DoModal(HWND hParent);

 protected:
  BOOL OnInitDialog() override;
  bool OnCommand(WORD wId, WORD wCode) override;

 private:
  // The engine's settings now, as a copy of its own; raises CEngineError
  // without an engine or an answer.
  EngineRef<ILookaroundSettingsObject> FetchSettings();
  bool ReadSwitches();
  bool WriteSwitches();

  IGPSCore* m_pCore;
  std::u16string m_strTitle;
  CStringCatalog* m_pCatalog;
};

}  // namespace shell
