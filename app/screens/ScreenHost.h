// What the information screens need of the main window and the rest of the
// program, in one small interface: the main window implements it; tests
// answer with a window of their own holding the main list and a status line.
//
// Every call comes on the user-interface thread.
#pragma once

#include <string>

#include "platform/os/wintypes.h"
#include "platform/ui/dialog.h"
#include "typelib/VovLib.h"

namespace shell {
class CAnnouncementHistory;
class CBusyIndicator;
class CCoreSession;
class CStringCatalog;
}  // namespace shell

namespace screens {
class CPopupMenuContext;
struct PoiSelection;
}  // namespace screens

namespace screens {

// Timers of the main window that the screens and their manager start.
inline constexpr UINT kTimerScreenRefresh = 1;  // the current screen's periodic refresh, silent
inline constexpr UINT kTimerRefreshWithFeedback = 7;
inline constexpr UINT kTimerReannounce = 14;  // stop speech, speak the focused row again
inline constexpr UINT kTimerSearchSettings = 15;  // the search settings screen (11)
// A screen that refuses to be left has the focused row spoken again after
// this long.
inline constexpr UINT kReannounceAfterRefusalMs = 500;

class IScreenHost {
 public:
  // The main window, owner of the timers below.
  virtual HWND GetMainWindow() = 0;
  // The main list: a list view subclassed with SubclassMainList, whose Enter
  // hands its row's screen to the screen manager. Its rows are the screens'.
  virtual HWND GetMainList() = 0;
  // The status line above the list: a static control whose text is the
  // current screen's title.
  virtual HWND GetStatusLine() = 0;
  // The colour the status line's text is drawn in from now on.
  virtual void SetStatusLineColour(COLORREF colour) = 0;
  // Starts (restarts) timer `id` of the main window with `milliseconds`, and
  // stops it. A one-shot timer is killed by the main window as it fires.
  virtual void StartTimer(UINT id, UINT milliseconds) = 0;
  virtual void StopTimer(UINT id) = 0;
  // The indicator the screens run while they fill: no text, its sound, and
  // the wait cursor.
  virtual shell::CBusyIndicator& GetBusyIndicator() = 0;
  // Builds the main window's soft-key menu bar again.
  virtual void RebuildMenuBar() = 0;
  // The engine session the screens ask.
  virtual shell::CCoreSession& GetCoreSession() = 0;
  // The session's look-around announcements, switched on and off: saved
  // before each fill and put back when a screen is left. An engine failure
  // raises shell::CEngineError.
  virtual bool IsLookaroundEnabled() = 0;
  virtual void SetLookaroundEnabled(bool on) = 0;
  virtual shell::CStringCatalog& GetCatalog() = 0;
  // The history of the spoken automatic events (written by the tick thread).
  virtual shell::CAnnouncementHistory& GetAnnouncementHistory() = 0;
  // The id of the screen the manager shows now (kNoScreen, 13, when none).
  virtual DWORD GetCurrentScreenId() = 0;
  // What the popup menus read as they open (catalogue, session, the point of
  // interest shown): the popup-menu screen (8) shows its menus over it.
  virtual CPopupMenuContext& GetPopupMenuContext() = 0;
  // The program-wide point-of-interest selection (PoiSelection.h) that the
  // search-results and details screens share.
  virtual PoiSelection& GetPoiSelection() = 0;
  // The place the commands that show a place's details handed to screen 7
  // (lent; null when none).
  virtual ILocationObject* GetLocationForDetails() = 0;
  // Shows screen `id` with `argument`, announced with its title, as Enter
  // on a row that leads there does (the screen manager's ShowScreen). A
  // screen's row function or command calls it; the screen objects stay.
  virtual void ShowScreen(DWORD id, DWORD argument) = 0;
  // Says a text now through the screen reader link (shell::SpeakText).
  virtual void Speak(const std::u16string& text) = 0;
  // Says a text after `milliseconds`, once the menu or dialog that led to it
  // has fallen silent; a later call replaces a text not yet said.
  virtual void SpeakDelayed(const std::u16string& text, UINT milliseconds) = 0;

 protected:
  ~IScreenHost() = default;
};

}  // namespace screens
