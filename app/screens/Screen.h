// An information screen: a title in the main window's status line and one
// row of text per fact in the main list, which the screen reader reads. The
// screen manager (ScreenManager.h) switches between screens; each screen
// fills the list itself, in the common frame below:
//
//   BeginFill(title)     soft-key menu bar rebuilt, the title in the status
//                        line in the screen's title colour, every row deleted
//   InsertRow(...)       the rows, each with an optional action
//   EndFill(...)         when announcing: the title (when asked) and the
//                        default rows spoken, the default row selected; the
//                        refresh timer restarted with the screen's period
//
// A fill that meets a failing engine call raises shell::CEngineError out of
// Fill: the rows inserted so far stay, and the error ends at the edge that
// started the fill (a command, a timer, a key), where it is logged.
//
// A row's action is what Enter on it does (the main list reads it from the
// row's item data): show a screen with an argument, or call a function. A
// row with an action begins with the interactive-item marker
// (shell::GetInteractiveItemMarker). The screen owns its rows' action records
// until its next fill deletes the rows; whoever deletes a screen deletes its
// rows first (the manager's Clear does).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/screens/ScreenHost.h"
#include "app/shell/AccessibleList.h"
#include "app/shell/CoreSession.h"
#include "platform/os/wintypes.h"

namespace screens {

class CScreenManager;

// Screen ids: 0 to 12 are screens; kNoScreen is none (and the id of a
// screen object before SetId).
inline constexpr DWORD kMainStatusScreen = 0;
inline constexpr DWORD kRouteWaypointsScreen = 1;
inline constexpr DWORD kWhereAmIScreen = 2;
inline constexpr DWORD kAnnouncementHistoryScreen = 3;
inline constexpr DWORD kIntersectionDetailsScreen = 4;
inline constexpr DWORD kWaypointListScreen = 5;
inline constexpr DWORD kNearbyPOIsScreen = 6;
inline constexpr DWORD kPOIDetailsScreen = 7;
inline constexpr DWORD kPopupMenuScreen = 8;
inline constexpr DWORD kUserPOIsScreen = 9;
inline constexpr DWORD kSearchSettingsScreen = 11;
inline constexpr DWORD kLastScreen = 12;
inline constexpr DWORD kNoScreen = 13;

// The popup menus a row opens through the popup-menu screen (8), numbered as
// that screen's argument (PopupMenuTable turns a number into its table); 0
// and any other number open nothing.
inline constexpr DWORD kSubjectMenu = 1;          // set as destination, set as virtual position
inline constexpr DWORD kWhereAmISubjectMenu = 2;  // the where-am-I screen's rows
inline constexpr DWORD kUserPointMenu = 3;        // a user point of interest
inline constexpr DWORD kRouteFileMenu = 4;        // a route file
inline constexpr DWORD kTraceFileMenu = 5;        // a trace file
inline constexpr DWORD kWebAddressMenu = 6;       // a point of interest's web address
inline constexpr DWORD kEmailMenu = 7;            // its e-mail address
inline constexpr DWORD kTelephoneMenu = 8;        // its telephone number

// Title colours of the status line.
inline constexpr COLORREF kTitleColourStandard = 0x3232FF;
inline constexpr COLORREF kTitleColourHistory = 0x32FFFF;
inline constexpr COLORREF kTitleColourWaypointList = 0xFF3232;
inline constexpr COLORREF kTitleColourWhereAmI = 0x32FF32;

// The longest text of a row spoken.
inline constexpr std::size_t kMaxSpokenRowChars = shell::kMaxSpokenRowChars;

class CScreen {
 public:
  // The base defaults: no periodic refresh, id kNoScreen, kept in history,
  // the busy indicator while filling (else the wait cursor), nothing saved
  // of the look-around. Stops the main window's refresh timer.
  explicit CScreen(IScreenHost& host);
  CScreen(const CScreen&) = delete;
  CScreen& operator=(const CScreen&) = delete;

  // ---- the ten operations every screen has, in this order ----
  // Writes the screen's own id into the id field.
  virtual void SetId() = 0;
  virtual ~CScreen();
  // Rebuilds title and rows. `bAnnounce`: speak the screen afterwards;
  // `dwArgument`: the value ShowScreen was given; `bSpeakTitle`: speak the
  // title before the rows.
  virtual void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) = 0;
  // The location the set-as-destination, set-as-virtual-position and
  // manual-waypoint commands act on; none here.
  virtual shell::EngineRef<ILocationObject> GetSubjectLocation();
  // A short name for that location; here empty, with result 0.
  virtual DWORD GetSubjectDescription(std::u16string& text);
  // Speaks the title (when `bSpeakTitle`) and then the rows whose indexes
  // are listed in `pRows`, ended by -1; null: the screen's default rows.
  virtual void Announce(const int* pRows, BOOL bSpeakTitle);
  // Offered every command of the main window first; nonzero when handled.
  virtual BOOL OnCommand(UINT nCommand);
  // Nonzero lets the manager switch to screen `dwNewId`.
  virtual BOOL CanLeave(DWORD dwNewId, DWORD dwArgument, BOOL bAnnounce);
  // OnLeave, then 1.
  virtual BOOL Close();
  // Puts back the look-around state saved before the last fill.
  virtual void OnLeave();

  DWORD GetId() const { return m_dwId; }
  DWORD GetRefreshInterval() const { return m_dwRefreshInterval; }
  BOOL KeepsInHistory() const { return m_bKeepInHistory; }
  BOOL ShowsBusyIndicator() const { return m_bBusy; }
  BOOL ShowsWaitCursor() const { return m_bWaitCursor; }
  // The text the status line shows since the last fill.
  const std::u16string& GetTitle() const { return m_strTitle; }

  // ---- what every fill uses ----
  // Focuses and selects row `nRow`, makes it visible and sets the selection
  // mark there; false when the list has no such row.
  bool SelectRow(int nRow);
  // Appends a row without an action; its index (-1 when refused).
  int InsertRow(const std::u16string& text);
  // Appends a row whose Enter shows screen `dwScreen` with `dwArgument`
  // (announced, with its title), the marker before its text.
  int InsertScreenRow(const std::u16string& text, DWORD dwScreen, DWORD dwArgument);
  // Appends a row whose Enter opens the subject menu, which acts on
  // GetSubjectLocation, the marker before its text.
  int InsertSubjectMenuRow(const std::u16string& text);
  // Appends a row whose Enter calls `function`, the marker before its text.
  int InsertFunctionRow(const std::u16string& text, shell::MainListFunction function);
  // Stops the main window's refresh timer and starts it again with the
  // screen's period, unless that is 0.
  void StartRefreshTimer();

 protected:
  // The first part of the common frame: the soft-key menu bar rebuilt, the
  // title in the status line in the title colour, every row deleted.
  void BeginFill(const std::u16string& title);
  // The last part: when announcing, the title (when asked) and the default
  // rows spoken and the default row selected; the refresh timer restarted.
  void EndFill(BOOL bAnnounce, BOOL bSpeakTitle);
  // Speaks a row's text; nothing for a row the list does not have or an
  // empty one.
  void SpeakRow(int nRow);
  // Speaks the title (when `bSpeakTitle` and there is one) and then the
  // catalogue's text `hintText` (nothing when it is empty).
  void SpeakTitleAndHint(BOOL bSpeakTitle, DWORD hintText);
  int RowCount() const;
  // A row's text, cut at kMaxSpokenRowChars (before a character the cut
  // would split); empty for a row not there.
  std::u16string RowText(int nRow) const;

  IScreenHost& m_host;
  // The fields of every screen.
  DWORD m_dwRefreshInterval = 0;  // ms; 0: no periodic refresh
  DWORD m_dwId = kNoScreen;
  BOOL m_bKeepInHistory = TRUE;  // becomes the current screen when shown
  BOOL m_bBusy = TRUE;           // busy indicator while filling
  BOOL m_bWaitCursor = TRUE;     // else the wait cursor while filling
  BOOL m_bSavedLookaround = FALSE;
  BOOL m_bLookaroundSaved = FALSE;

  // How the common frame shows the screen.
  COLORREF m_titleColour = kTitleColourStandard;
  std::vector<int> m_defaultRows{0};  // spoken when announcing
  int m_nDefaultRow = 0;              // selected when announcing

 private:
  friend class CScreenManager;
  int InsertRowWithAction(const std::u16string& text, const shell::MainListItem* pAction);

  std::u16string m_strTitle;
  // The action records the rows' item data point to (a deque never moves
  // what it holds).
  std::deque<shell::MainListScreen> m_rowScreens;
  std::deque<shell::MainListItem> m_rowActions;
};

}  // namespace screens
