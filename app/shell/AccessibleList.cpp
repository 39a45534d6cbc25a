// The accessible list's paging, digits and drawing, and the main list's
// subclass.
#include "app/shell/AccessibleList.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "app/shell/CoreSession.h"
#include "app/shell/EditSubclass.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/SharedData.h"
#include "app/shell/SubclassLock.h"
#include "platform/device/sound.h"
#include "platform/os/named.h"
#include "platform/os/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"

namespace shell {

namespace {

// The phone's window and highlight colours.
constexpr COLORREF kWindowColour = RGB(255, 255, 255);
constexpr COLORREF kWindowTextColour = RGB(0, 0, 0);
constexpr COLORREF kHighlightColour = RGB(0, 0, 128);
constexpr COLORREF kHighlightTextColour = RGB(255, 255, 255);
// Width of the digit column at the left of each drawn row. The row text starts after it.
constexpr int kDigitColumn = 16;
// Row digits run from 1 to 9, and 0 is kept for "More", so a page numbers at most nine items.
constexpr int kMaxNumberedRows = 9;

int RowCount(HWND hList) { return static_cast<int>(SendMessageW(hList, LVM_GETITEMCOUNT, 0, 0)); }

// A search from -1 covers every row. The result is -1 when nothing is selected.
int SelectedRow(HWND hList) {
  return static_cast<int>(SendMessageW(hList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Both the state and its mask carry selected and focused, so the row becomes both at once. FALSE
// asks for the whole row to be scrolled into view, not just part of it.
void SelectRow(HWND hList, int nRow) {
  LVITEMW item{};
  item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(hList, LVM_SETITEMSTATE, static_cast<WPARAM>(nRow), reinterpret_cast<LPARAM>(&item));
  SendMessageW(hList, LVM_ENSUREVISIBLE, static_cast<WPARAM>(nRow), FALSE);
}

// Returns 0 when the row cannot be read, and ActivateMainListItem takes 0 to mean no item.
LPARAM RowData(HWND hList, int nRow) {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = nRow;
  if (!SendMessageW(hList, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) return 0;
  return item.lParam;
}

}  // namespace

// Out-of-range rows and a null list give an empty text. The buffer has one extra unit for the
// terminator, and the returned length is clamped to 0..kMaxSpokenRowChars.
std::u16string SpokenRowText(HWND hList, int nRow) {
  if (hList == nullptr || nRow < 0 || nRow >= RowCount(hList)) return {};
  char16_t text[kMaxSpokenRowChars + 1] = {};
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = text;
  item.cchTextMax = static_cast<int>(kMaxSpokenRowChars + 1);
  const LRESULT length =
      SendMessageW(hList, LVM_GETITEMTEXTW, static_cast<WPARAM>(nRow), reinterpret_cast<LPARAM>(&item));
  std::size_t size = static_cast<std::size_t>(std::clamp<LRESULT>(length, 0, kMaxSpokenRowChars));
  // A cut through a character written as two units leaves neither.
  if (size == kMaxSpokenRowChars) size = platform::CutBeforePair(text, size);
  return std::u16string(text, size);
}

// ---- the accessible list ------------------------------------------------------------------

CAccessibleList::~CAccessibleList() { Detach(); }

// An instance that already holds a list makes no new window. If attaching fails, the new window is
// destroyed so none is left without its handler.
BOOL CAccessibleList::Create(HWND hParent, const RECT& rect, CAccessibleListOwner* pOwner, int nId) {
  if (m_hList != nullptr) return FALSE;
  HWND hList = CreateWindowExW(0, u"SysListView32", u"", kAccessibleListStyle, rect.left, rect.top,
                               rect.right - rect.left, rect.bottom - rect.top, hParent,
                               reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(nId)), nullptr, nullptr);
  if (hList == nullptr) return FALSE;
  if (!Attach(hList, pOwner)) {
    DestroyWindow(hList);
    return FALSE;
  }
  return TRUE;
}

BOOL CAccessibleList::Attach(HWND hListView, CAccessibleListOwner* pOwner) {
  // Attach refuses when this instance already holds a list, when the handle is not a window, or
  // when another instance already owns it.
  if (m_hList != nullptr || !IsWindow(hListView) || GetPropW(hListView, kPropListInstance) != nullptr) return FALSE;
  // The styles are forced because DrawRow draws every row, one row is picked at a time, and rows
  // are laid out as a report.
  SetWindowLongPtrW(hListView, GWL_STYLE,
                    GetWindowLongPtrW(hListView, GWL_STYLE) | LVS_OWNERDRAWFIXED | LVS_SINGLESEL | LVS_REPORT);
  SubclassLock lock;
  m_hList = hListView;
  m_pOwner = pOwner;
  SetPropW(hListView, kPropListInstance, this);
  // The property's nonzero value marks the window. Detach and WM_NCDESTROY remove it along with
  // the instance property.
  SetPropW(hListView, kPropListNoSearchFeedback, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(1)));
  // The previous procedure is kept, so unhandled messages reach the list view's own code.
  m_pPrevProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hListView, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CAccessibleList::ListProc)));
  return TRUE;
}

// m_hList is cleared before the window check, so the instance is detached even if the window is
// already gone. The procedure and properties are restored only on a live window.
void CAccessibleList::Detach() {
  if (m_hList == nullptr) return;
  HWND hList = m_hList;
  m_hList = nullptr;
  if (!IsWindow(hList)) return;
  SubclassLock lock;
  if (m_pPrevProc != nullptr)
    SetWindowLongPtrW(hList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pPrevProc));
  RemovePropW(hList, kPropListInstance);
  RemovePropW(hList, kPropListNoSearchFeedback);
}

CAccessibleList* CAccessibleList::FromWindow(HWND hList) {
  return static_cast<CAccessibleList*>(GetPropW(hList, kPropListInstance));
}

void CAccessibleList::AddItem(const char16_t* pszText, int nImage) {
  // A null text is stored as an empty one, so the item still takes its index.
  m_items.push_back(Item{pszText != nullptr ? std::u16string(pszText) : std::u16string(), nImage});
}

// Paging state is reset with the items, so the next ShowPage starts with no rows and no "More".
void CAccessibleList::RemoveAll() {
  m_items.clear();
  m_nPageOffset = 0;
  m_nRowsShown = 0;
  m_nMoreRow = -1;
  if (m_hList != nullptr) SendMessageW(m_hList, LVM_DELETEALLITEMS, 0, 0);
}

void CAccessibleList::SetMoreText(const char16_t* pszText) {
  // A null or empty text falls back to "More".
  m_strMore = pszText != nullptr && *pszText != 0 ? std::u16string(pszText) : std::u16string(u"More");
}

const std::u16string& CAccessibleList::GetItemText(int nIndex) const {
  // An index outside the items returns a reference to a static empty string, which the caller must
  // not outlive-copy concerns aside, is never a dangling item.
  static const std::u16string kNone;
  return nIndex >= 0 && nIndex < GetItemCount() ? m_items[static_cast<std::size_t>(nIndex)].text : kNone;
}

// The rows that fit the list, at most ten; at least two (a numbered row and
// "More"), so that a list too small to show a row still pages forward.
int CAccessibleList::RowsPerPage() const {
  RECT client{};
  if (m_hList != nullptr) GetClientRect(m_hList, &client);
  // A client area about 3.5 rows high fits 3. The clamp raises 0 or 1 to 2 and caps the result at
  // kAccessibleListMaxRows.
  const int fit = (client.bottom - client.top) / kAccessibleListRowHeight;
  return std::clamp(fit, 2, kAccessibleListMaxRows);
}

void CAccessibleList::ShowPage() {
  if (m_hList == nullptr) return;
  SendMessageW(m_hList, LVM_DELETEALLITEMS, 0, 0);
  m_nRowsShown = 0;
  m_nMoreRow = -1;
  const int total = GetItemCount();
  if (total == 0) {
    m_nPageOffset = 0;
    return;
  }
  // The offset is clamped, so a list that shrank since the last page still shows its last item.
  m_nPageOffset = std::clamp(m_nPageOffset, 0, total - 1);
  const int capacity = RowsPerPage();
  const int remaining = total - m_nPageOffset;
  int numbered = remaining;
  // For 25 items from offset 0 with room for 10 rows, 25 > 9, so 9 rows are numbered and "More" is
  // row 9. With room for 5, 4 are numbered and "More" is row 4. With 9 remaining and room for 10,
  // all 9 are numbered and there is no "More".
  if (remaining > std::min(capacity, kMaxNumberedRows)) {
    numbered = std::min(capacity - 1, kMaxNumberedRows);
    m_nMoreRow = numbered;
  }
  m_nRowsShown = numbered + (m_nMoreRow >= 0 ? 1 : 0);
  for (int row = 0; row < m_nRowsShown; ++row) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = row;
    // Rows are inserted with empty text, and DrawRow finds each row's text through its item index.
    // The "More" row's data is -1.
    item.pszText = const_cast<LPWSTR>(u"");
    item.lParam = row == m_nMoreRow ? -1 : m_nPageOffset + row;
    SendMessageW(m_hList, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  // Each page change selects the first row.
  SelectRow(m_hList, 0);
}

void CAccessibleList::ShowFirstPage() {
  m_nPageOffset = 0;
  ShowPage();
}

bool CAccessibleList::NextPage() {
  if (m_nMoreRow < 0) return false;
  // Moving by the "More" row's position skips exactly the numbered rows. For example, offset 0
  // with 9 numbered rows becomes offset 9.
  m_nPageOffset += m_nMoreRow;
  ShowPage();
  return true;
}

bool CAccessibleList::PreviousPage() {
  if (m_nPageOffset == 0) return false;
  // The step is the numbered count that a full page at the current size shows, and the offset
  // never goes below 0.
  const int step = std::min(RowsPerPage() - 1, kMaxNumberedRows);
  m_nPageOffset = std::max(0, m_nPageOffset - step);
  ShowPage();
  return true;
}

bool CAccessibleList::Select(int nRow) {
  if (m_hList == nullptr || nRow < 0 || nRow >= m_nRowsShown) return false;
  SelectRow(m_hList, nRow);
  return true;
}

// SelectIndex starts from the first page and pages forward. For index 20 with 9 numbered rows per
// page, the offset goes 0, 9, 18 and row 2 is selected.
bool CAccessibleList::SelectIndex(int nIndex) {
  ShowFirstPage();
  if (nIndex < 0 || nIndex >= GetItemCount()) return false;
  while (m_nMoreRow >= 0 && nIndex >= m_nPageOffset + m_nMoreRow) NextPage();
  return Select(nIndex - m_nPageOffset);
}

void CAccessibleList::SetFocus() {
  if (m_hList != nullptr) ::SetFocus(m_hList);
}

int CAccessibleList::GetSelectedRow() const { return m_hList != nullptr ? SelectedRow(m_hList) : -1; }

int CAccessibleList::GetSelectedIndex() const {
  const int row = GetSelectedRow();
  // The "More" row, no selection and a row past the shown ones all give -1.
  if (row < 0 || row >= m_nRowsShown || row == m_nMoreRow) return -1;
  return m_nPageOffset + row;
}

void CAccessibleList::Notify(int nIndex) {
  // An index outside the items is dropped, and so is a missing owner.
  if (m_pOwner != nullptr && nIndex >= 0 && nIndex < GetItemCount()) m_pOwner->OnListItemSelected(nIndex);
}

bool CAccessibleList::OnDigit(char16_t ch) {
  // 0 is used up even when there is no next page.
  if (ch == u'0') {
    NextPage();
    return true;
  }
  if (ch < u'1' || ch > u'9') return false;
  // '1' is row 0. A digit beyond the shown rows, or the "More" row's digit, is used up without
  // effect.
  const int row = ch - u'1';
  if (row < m_nRowsShown && row != m_nMoreRow && m_nPageOffset + row < GetItemCount()) {
    Select(row);
    Notify(m_nPageOffset + row);
  }
  return true;
}

bool CAccessibleList::OnKeyDown(WPARAM key) {
  const int row = GetSelectedRow();
  switch (key) {
    case VK_RETURN:
      if (row >= 0 && row == m_nMoreRow)
        NextPage();
      else if (row >= 0 && row < m_nRowsShown)
        PostMessageW(m_hList, kListActivateMessage, static_cast<WPARAM>(m_nPageOffset + row), 0);
      return true;
    case VK_LEFT:
      PreviousPage();
      return true;
    case VK_RIGHT:
      NextPage();
      return true;
    case VK_UP:
      // Up on the first row is swallowed so the list view does not move. Up on any other row is
      // left to the list view.
      return row <= 0;  // no wrap inside a page
    case VK_DOWN:
      return row >= m_nRowsShown - 1;
    default:
      return false;
  }
}

LRESULT CAccessibleList::OnMessage(UINT message, WPARAM wParam, LPARAM /*lParam*/, bool& handled) {
  handled = true;
  switch (message) {
    case WM_GETDLGCODE:
      // Enter belongs to the list (it picks the row); arrows and digits too.
      if (ReaderKeyMode() != 0 || wParam == VK_RETURN) return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS;
      return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN:
      // An unhandled key falls through and goes to the list view's own procedure.
      if (ReaderKeyMode() != 0) break;  // the screen reader has the keys
      if (OnKeyDown(wParam)) return 0;
      break;
    case WM_CHAR:
      if (OnDigit(static_cast<char16_t>(wParam))) return 0;
      break;
    case kListActivateMessage:
      Notify(static_cast<int>(wParam));
      return 0;
    default:
      break;
  }
  handled = false;
  return 0;
}

LRESULT CAccessibleList::ListProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CAccessibleList* self = FromWindow(hWnd);
  // A window that this instance does not own gets the default procedure.
  if (self == nullptr || self->m_hList != hWnd) return DefWindowProcW(hWnd, message, wParam, lParam);
  // The previous procedure is read before WM_NCDESTROY clears the instance's hold on the window.
  WNDPROC previous = self->m_pPrevProc;
  if (message == WM_NCDESTROY) {
    // The window goes: let go of it before the list view's own cleanup.
    self->m_hList = nullptr;
    RemovePropW(hWnd, kPropListInstance);
    RemovePropW(hWnd, kPropListNoSearchFeedback);
    SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    return CallWindowProcW(previous, hWnd, message, wParam, lParam);
  }
  bool handled = false;
  const LRESULT result = self->OnMessage(message, wParam, lParam, handled);
  if (handled) return result;
  return CallWindowProcW(previous, hWnd, message, wParam, lParam);
}

// The parent passes WM_DRAWITEM here. A control that is not an attached accessible list returns
// FALSE so the parent can draw it itself.
BOOL CAccessibleList::HandleDrawItem(const DRAWITEMSTRUCT* pItem) {
  if (pItem == nullptr || pItem->CtlType != ODT_LISTVIEW) return FALSE;
  const CAccessibleList* self = FromWindow(pItem->hwndItem);
  if (self == nullptr || self->m_hList != pItem->hwndItem) return FALSE;
  self->DrawRow(*pItem);
  return TRUE;
}

void CAccessibleList::DrawRow(const DRAWITEMSTRUCT& item) const {
  const int row = static_cast<int>(item.itemID);
  if (row < 0 || row >= m_nRowsShown) return;
  const bool more = row == m_nMoreRow;
  const int index = m_nPageOffset + row;
  // A row whose item no longer exists is not drawn.
  if (!more && index >= GetItemCount()) return;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;

  // The background brush is made and deleted for each row drawn.
  HBRUSH background = CreateSolidBrush(selected ? kHighlightColour : kWindowColour);
  FillRect(item.hDC, &item.rcItem, background);
  DeleteObject(background);
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, selected ? kHighlightTextColour : kWindowTextColour);

  LOGFONTW font{};
  // A negative height is the character height, 12 logical units, and 700 is bold.
  font.lfHeight = -12;
  font.lfWeight = 700;
  HFONT hFont = CreateFontIndirectW(&font);
  HGDIOBJ previous = hFont != nullptr ? SelectObject(item.hDC, hFont) : nullptr;

  // Row r shows digit r + 1 and "More" shows 0, matching what OnDigit does with each digit.
  const char16_t digit[2] = {more ? u'0' : static_cast<char16_t>(u'1' + row), 0};
  RECT column{item.rcItem.left, item.rcItem.top, item.rcItem.left + kDigitColumn, item.rcItem.bottom};
  DrawTextW(item.hDC, digit, 1, &column, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  const std::u16string& text = more ? m_strMore : m_items[static_cast<std::size_t>(index)].text;
  RECT rest{item.rcItem.left + kDigitColumn, item.rcItem.top, item.rcItem.right, item.rcItem.bottom};
  DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &rest,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

  // The device context's previous font is put back before the bold font is deleted.
  if (previous != nullptr) SelectObject(item.hDC, previous);
  if (hFont != nullptr) DeleteObject(hFont);
}

// ---- the main list ------------------------------------------------------------------------

namespace {

// The window property that holds the list's previous procedure. It also marks the list as
// subclassed.
constexpr char16_t kPropMainListPrev[] = u"TV_MAIN_LIST_PREV_PROC";
// Set in a key-down's lParam when the key was already down.
constexpr LPARAM kKeyRepeatBit = LPARAM{1} << 30;

// Per-list key state, kept in MainLists by window handle.
struct MainListState {
  MainListScreenHandler showScreen;
  // Set by an Enter press that reached this list. Only a release after such a press starts the
  // activation timer.
  bool enterDown = false;
  // The arrow whose press wrapped the list: its release is the list's.
  WPARAM wrappedKey = 0;
};

std::map<HWND, MainListState>& MainLists() {
  static std::map<HWND, MainListState> lists;  // UI thread only
  return lists;
}

WNDPROC MainListPrevious(HWND hWnd) {
  return reinterpret_cast<WNDPROC>(reinterpret_cast<std::uintptr_t>(GetPropW(hWnd, kPropMainListPrev)));
}

// Selects, marks and shows row `nRow`.
void MoveMainListTo(HWND hList, int nRow) { SelectRow(hList, nRow); }

// The reader is told to keep silent on the main list, so the program says
// the row an arrow moved to itself; a quick browser hears the new row, not
// the end of the previous one.
void SayMainListRowIfMoved(HWND hList, int nPreviousRow) {
  const int row = SelectedRow(hList);
  if (row < 0 || row == nPreviousRow) return;
  const std::u16string text = SpokenRowText(hList, row);
  if (!text.empty()) StopAndSpeakText(text.c_str());
}

LRESULT MainListWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous = MainListPrevious(hWnd);
  auto found = MainLists().find(hWnd);
  // A list that is not subclassed gets the default procedure.
  if (previous == nullptr || found == MainLists().end()) return DefWindowProcW(hWnd, message, wParam, lParam);
  MainListState& state = found->second;
  switch (message) {
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS;
    case WM_CHAR:
      // Characters are swallowed, so the list view's type-to-search never moves the selection.
      return 0;
    case WM_TIMER:
      // The activation timer fires once: it is killed before the row is activated.
      if (wParam != kMainListActivateTimer) break;
      KillTimer(hWnd, kMainListActivateTimer);
      ActivateMainListItem(hWnd);
      return 0;
    case WM_KEYDOWN: {
      const int count = RowCount(hWnd);
      const int row = SelectedRow(hWnd);
      // A new press (not an auto-repeat) forgets an earlier wrap.
      if ((lParam & kKeyRepeatBit) == 0) state.wrappedKey = 0;
      if (wParam == VK_RETURN) {
        state.enterDown = true;
        return 0;
      }
      // With 5 rows, Up on row 0 beeps and moves to row 4, and Down on row 4 moves to row 0. A
      // list of one row does not wrap. The wrapping press is not passed to the parent.
      if (count > 1 && ((wParam == VK_UP && row == 0) || (wParam == VK_DOWN && row == count - 1))) {
        MessageBeep(MB_OK);
        MoveMainListTo(hWnd, wParam == VK_UP ? count - 1 : 0);
        SayMainListRowIfMoved(hWnd, row);
        // Clearing enterDown keeps an Enter that is still held from activating the row the wrap
        // moved to.
        state.enterDown = false;
        state.wrappedKey = wParam;
        return 0;
      }
      if (wParam == VK_UP || wParam == VK_DOWN) {
        // The list moves its selection, and the main window's key mapper
        // still sees the press: a long Up or Down is a step of its own.
        CallWindowProcW(previous, hWnd, message, wParam, lParam);
        // The list view's own handling may destroy the window. After that, `state` must not be
        // used.
        if (!IsWindow(hWnd)) return 0;
        SayMainListRowIfMoved(hWnd, row);
      }
      // Every other key-down goes to the parent, not to the list view, and the parent's result is
      // returned.
      return SendMessageW(GetParent(hWnd), message, wParam, lParam);
    }
    case WM_KEYUP:
      if (wParam == VK_RETURN) {
        if (state.enterDown) {
          state.enterDown = false;
          // Activation waits for the release and then for the timer delay, not for the press.
          SetTimer(hWnd, kMainListActivateTimer, kMainListActivateDelay, nullptr);
        }
        return 0;
      }
      // The release of the arrow that wrapped the list is kept from the parent.
      if ((wParam == VK_UP || wParam == VK_DOWN) && wParam == state.wrappedKey) {
        state.wrappedKey = 0;
        return 0;
      }
      return SendMessageW(GetParent(hWnd), message, wParam, lParam);
    case WM_NCDESTROY:
      // The timer and the map entry go before the window does. `found` is not used after the
      // erase.
      KillTimer(hWnd, kMainListActivateTimer);
      MainLists().erase(found);
      RemovePropW(hWnd, kPropMainListPrev);
      SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
      return CallWindowProcW(previous, hWnd, message, wParam, lParam);
    default:
      break;
  }
  return CallWindowProcW(previous, hWnd, message, wParam, lParam);
}

}  // namespace

BOOL SubclassMainList(HWND hList, MainListScreenHandler showScreen) {
  // A window that is not live, or is already subclassed, is refused.
  if (!IsWindow(hList) || GetPropW(hList, kPropMainListPrev) != nullptr) return FALSE;
  SubclassLock lock;
  // The state is stored before the procedure is swapped, so the first message the new procedure
  // gets finds it.
  MainLists()[hList] = MainListState{std::move(showScreen), false};
  const LONG_PTR previous = SetWindowLongPtrW(hList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainListWndProc));
  SetPropW(hList, kPropMainListPrev, reinterpret_cast<HANDLE>(previous));
  return TRUE;
}

// UnsubclassMainList does nothing for a list that was never subclassed.
void UnsubclassMainList(HWND hList) {
  WNDPROC previous = MainListPrevious(hList);
  if (previous == nullptr) return;
  SubclassLock lock;
  KillTimer(hList, kMainListActivateTimer);
  SetWindowLongPtrW(hList, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  RemovePropW(hList, kPropMainListPrev);
  MainLists().erase(hList);
}

void ActivateMainListItem(HWND hList) {
  const int row = SelectedRow(hList);
  if (row < 0) return;
  // The row's data is read as the address of its MainListItem. Data of 0 activates nothing.
  const auto* item = reinterpret_cast<const MainListItem*>(RowData(hList, row));
  if (item == nullptr) return;
  if (item->kind == kMainListFunction && item->function) {
    // Called from a copy: a function that fills the list again deletes the
    // row's record, and with it the function it was called through. The
    // activation timer is an edge: an engine error ends here.
    const MainListFunction function = item->function;
    RunEngineGuarded("main list row", function);
  } else if (item->kind == kMainListScreen && item->screen != nullptr) {
    auto found = MainLists().find(hList);
    // The screen handler comes from the list's entry in MainLists. An unsubclassed list shows no
    // screen.
    if (found != MainLists().end() && found->second.showScreen) found->second.showScreen(*item->screen);
  }
}

}  // namespace shell
