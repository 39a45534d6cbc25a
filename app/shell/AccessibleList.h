// The accessible list: a numbered, paged, owner-drawn list from which a
// user picks a row with one digit, and the main list's subclass.
//
// A page shows the rows that fit (at most ten). When more items follow, its
// last row is the "More" row, drawn as "0 More", and the page holds at most
// nine numbered rows before it, so that every row of every page is reached
// by a digit: "1".."9" pick a row, "0" (or Enter on "More", or Right) shows
// the next page, Left the previous one.
//
// The list view is owner-drawn: its parent must hand WM_DRAWITEM to
// `CAccessibleList::HandleDrawItem`, which draws the list's rows (a parent
// holding several lists may hand it every WM_DRAWITEM: a row of another
// control is left alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/wintypes.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

namespace shell {

// Told the absolute index of the item the user picked.
class CAccessibleListOwner {
 public:
  virtual ~CAccessibleListOwner() = default;
  virtual void OnListItemSelected(int nIndex) = 0;
};

inline constexpr char16_t kPropListInstance[] = u"OLV_LIST_INSTANCE";
inline constexpr char16_t kPropListNoSearchFeedback[] = u"OLV_LIST_NO_SEARCH_FEEDBACK";
// The list view's style: child, visible, tab stop, report, single selection,
// owner-drawn, no header.
inline constexpr DWORD kAccessibleListStyle = 0x50804405;
inline constexpr int kAccessibleListRowHeight = 20;
inline constexpr int kAccessibleListMaxRows = 10;
// Posted to the list view with the absolute index of the row Enter chose.
inline constexpr UINT kListActivateMessage = WM_USER + 1;

class CAccessibleList {
 public:
  CAccessibleList() = default;
  ~CAccessibleList();
  CAccessibleList(const CAccessibleList&) = delete;
  CAccessibleList& operator=(const CAccessibleList&) = delete;

  // Makes the list view as a child of `hParent` with control id `nId` and
  // subclasses it. FALSE when the window cannot be made or it was made
  // already.
  BOOL Create(HWND hParent, const RECT& rect, CAccessibleListOwner* pOwner, int nId);
  // Takes over a list view made elsewhere (a dialog's control): its style
  // gains owner drawing. FALSE for a handle that is no window or a list
  // taken over already.
  BOOL Attach(HWND hListView, CAccessibleListOwner* pOwner);

  // Adds an item at the end; shown by the next ShowPage. A null text is empty.
  void AddItem(const char16_t* pszText, int nImage = -1);
  void RemoveAll();
  // The "More" row's text (default "More").
  void SetMoreText(const char16_t* pszText);

  // Shows the page starting at the page offset, its first row selected.
  void ShowPage();
  // Shows the first page again.
  void ShowFirstPage();
  // False when there is no next (previous) page; nothing changes then.
  bool NextPage();
  bool PreviousPage();
  // Selects row `nRow` of this page (the "More" row included); false when
  // the page has no such row.
  bool Select(int nRow);
  // Shows the page that holds item `nIndex` with its row selected; false
  // (the first page shown) for an index out of range.
  bool SelectIndex(int nIndex);
  void SetFocus();

  HWND GetWindow() const { return m_hList; }
  int GetItemCount() const { return static_cast<int>(m_items.size()); }
  const std::u16string& GetItemText(int nIndex) const;
  int GetPageOffset() const { return m_nPageOffset; }
  int GetRowsShown() const { return m_nRowsShown; }
  // The "More" row of this page, -1 when none.
  int GetMoreRow() const { return m_nMoreRow; }
  // The selected row of this page, -1 when none.
  int GetSelectedRow() const;
  // The absolute index of the selected item, -1 when none or on "More".
  int GetSelectedIndex() const;

  // Draws a row of the list `pItem` names; FALSE when it is not one of an
  // accessible list's rows.
  static BOOL HandleDrawItem(const DRAWITEMSTRUCT* pItem);
  static CAccessibleList* FromWindow(HWND hList);

 private:
  struct Item {
    std::u16string text;
    int image = -1;
  };

  static LRESULT ListProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
  bool OnDigit(char16_t ch);
  bool OnKeyDown(WPARAM key);
  void Notify(int nIndex);
  void DrawRow(const DRAWITEMSTRUCT& item) const;
  int RowsPerPage() const;
  void Detach();

  HWND m_hList = nullptr;
  WNDPROC m_pPrevProc = nullptr;
  CAccessibleListOwner* m_pOwner = nullptr;
  std::vector<Item> m_items;
  int m_nPageOffset = 0;
  int m_nRowsShown = 0;
  int m_nMoreRow = -1;
  std::u16string m_strMore = u"More";
};

// ---- the main list ------------------------------------------------------------------------

// The longest text of a row spoken.
inline constexpr std::size_t kMaxSpokenRowChars = 512;
// The text of row `nRow` of list view `hList` as it is spoken: at most
// kMaxSpokenRowChars units, a character written as two units that the cut
// would split left out. Empty for no such row.
std::u16string SpokenRowText(HWND hList, int nRow);

// A screen a row of the main list shows.
struct MainListScreen {
  int id = 0;
  int subId = 0;
};
// A row's function: bound to whatever it acts on (a screen, its host). An
// engine error it raises ends at the row's activation, logged.
using MainListFunction = std::function<void()>;
inline constexpr std::uint32_t kMainListScreen = 0;
inline constexpr std::uint32_t kMainListFunction = 1;
// What a row of the main list stands for: its item data points to one, a
// screen (kind kMainListScreen) or a function (kMainListFunction).
struct MainListItem {
  std::uint32_t kind = kMainListScreen;
  const MainListScreen* screen = nullptr;
  MainListFunction function = nullptr;
};
// Who shows a screen of the main list (the screen manager).
using MainListScreenHandler = std::function<void(const MainListScreen&)>;

// The timer that activates the main list's row one second after Enter.
inline constexpr UINT_PTR kMainListActivateTimer = 9876;
inline constexpr UINT kMainListActivateDelay = 1000;

// Subclasses the main dialog's list view: it wants every key; typed
// characters are swallowed; Up on the first row and Down on the last wrap
// to the other end with a beep (that press's release is the list's too);
// Enter's release (after its press) starts the activation timer again; other
// keys go to the parent, Up and Down after the list moved its selection, so
// that the main window's key mapper measures their presses. When Up or Down
// (a wrap or an auto-repeat too) moves the selection, the new row's text is
// said through the program's speech, the speech before it stopped: the
// reader keeps silent on this list. An empty row is not said. Under the
// subclass mutex, shared with the screen reader. FALSE when `hList` is not
// a window or is subclassed already.
BOOL SubclassMainList(HWND hList, MainListScreenHandler showScreen);
void UnsubclassMainList(HWND hList);
// Acts on the selected row of the main list: shows its screen or calls its
// function. Nothing for no selection or an item without data.
void ActivateMainListItem(HWND hList);

}  // namespace shell
