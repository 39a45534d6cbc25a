// The screen manager: owns the screen objects (made on first use, kept until
// Clear), switches between them, keeps one level of history with the row
// that was focused, re-fills the current screen on request, and announces.
//
// Only a screen with the keep-in-history flag becomes the current screen:
// the popup-menu screen (8) never does, so a popup leaves the current screen
// and its history as they were. Showing the current screen again re-fills
// it and makes it its own previous screen.
//
// While a screen fills, the busy indicator runs (no text, the wait cursor)
// or, for a screen without the busy flag, the wait cursor alone; both end
// with the fill, also when it ends by an engine error. The look-around
// state is saved before each fill; the screen put back as the previous one
// restores it (OnLeave).
//
// Engine errors (shell::CEngineError) raised by a fill leave ShowScreen,
// RefreshScreen and ShowPreviousScreen: the caller is the edge (the main
// window's command or timer) that catches them. The main list's Enter
// (MainListHandler) is such an edge itself.
#pragma once

#include <functional>
#include <list>
#include <memory>

#include "app/screens/Screen.h"
#include "app/screens/ScreenHost.h"
#include "app/shell/AccessibleList.h"

namespace screens {

// Makes the screen object of `id` (SetId not yet called); null for an id it
// does not make.
using ScreenFactory = std::function<std::unique_ptr<CScreen>(DWORD id, IScreenHost& host)>;

// The program's screens by id, 0 to 12: the main status (0), the route
// waypoint details (1), where am I (2), the announcement history (3), the
// intersection details (4), the waypoint list (5), the points of interest
// found (6), a point's details (7), the popup-menu screen (8), the user's
// points (9), the route files (10), the search settings (11) and the trace
// files (12); any other id makes nothing.
std::unique_ptr<CScreen> CreateProgramScreen(DWORD id, IScreenHost& host);

// The screen objects made so far, in the order they were made.
class CScreenCache {
 public:
  CScreen* Find(DWORD id) const;
  CScreen* Add(std::unique_ptr<CScreen> screen);
  // Deletes every screen.
  void Clear();
  bool IsEmpty() const { return m_screens.empty(); }

 private:
  std::list<std::unique_ptr<CScreen>> m_screens;
};

class CScreenManager {
 public:
  explicit CScreenManager(IScreenHost& host, ScreenFactory factory = CreateProgramScreen);
  ~CScreenManager();
  CScreenManager(const CScreenManager&) = delete;
  CScreenManager& operator=(const CScreenManager&) = delete;

  // Shows screen `id` (0..12; any other id, or one without a screen yet,
  // is ignored once the current screen has let go). The current screen is
  // asked first whether it may be left, unless it is `id` itself; when it
  // refuses, nothing switches and the focused row is spoken again after
  // 500 ms (timer 14).
  void ShowScreen(DWORD id, DWORD dwArgument, BOOL bAnnounce, BOOL bSpeakTitle);
  // Fills the current screen again (argument 0) and keeps the focused row;
  // with feedback it is announced and the busy indicator runs, without it
  // only the wait cursor shows. Nothing without a current screen.
  void RefreshScreen(BOOL bWithFeedback);
  // Swaps the current and the previous screen, fills the one now current and
  // puts the focus back on the row it had, which is spoken after the title.
  // Nothing without a previous screen; a current screen that refuses to be
  // left is handled as in ShowScreen.
  void ShowPreviousScreen();
  CScreen* GetCurrentScreen() const { return m_pCurrent; }
  // The current screen's id, kNoScreen when none.
  DWORD GetCurrentScreenId() const;
  // Deletes every screen (the main list's rows first); no screen is current
  // afterwards.
  void Clear();

  // What the main list calls with a row's screen when Enter chose it: that
  // screen, announced with its title. An engine error ends there, logged.
  shell::MainListScreenHandler MainListHandler();

 private:
  // The screen of `id`, made and kept when it is not there yet; null when
  // there is no such screen.
  CScreen* GetScreen(DWORD id);
  // Whether the current screen lets go for `id`; on a refusal timer 14 is
  // started.
  bool CurrentLetsGo(DWORD id, DWORD dwArgument, BOOL bAnnounce);
  int FocusedRow() const;
  // Fills `screen` with the look-around saved around it.
  void FillSaved(CScreen& screen, BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle);

  IScreenHost& m_host;
  ScreenFactory m_factory;
  CScreenCache m_cache;
  CScreen* m_pCurrent = nullptr;
  CScreen* m_pPrevious = nullptr;
  int m_nSavedRow = -1;  // the focused row when the current screen was last replaced
};

}  // namespace screens
