// The two-level menu list.
#include "app/shell/MenuListWindow.h"

namespace shell {

BOOL CMenuListWindow::Create(HWND hParent, const RECT& rect, int nId) {
  // m_hParent is set only once the list exists, so after a failure Activate sends no commands.
  if (!m_list.Create(hParent, rect, this, nId)) return FALSE;
  m_hParent = hParent;
  return TRUE;
}

int CMenuListWindow::AddLevel(int nParent) {
  // A parent that is not yet a level becomes -1. For example, AddLevel(3) with two levels is added
  // as a top level.
  if (nParent >= static_cast<int>(m_levels.size())) nParent = -1;
  // The first level is always the top level, whatever parent it was given.
  m_levels.push_back(Level{{}, m_levels.empty() ? -1 : nParent, 0});
  return static_cast<int>(m_levels.size()) - 1;
}

bool CMenuListWindow::AddEntry(int nLevel, const char16_t* pszText, UINT nCommand, int nChild, int nImage) {
  if (nLevel < 0 || nLevel >= static_cast<int>(m_levels.size())) return false;
  // The child must already be a level whose parent is nLevel. For example, after AddLevel() gives
  // 0 and AddLevel(0) gives 1, AddEntry(0, …, 1) succeeds, while AddEntry(1, …, 1) fails.
  if (nChild != -1 &&
      (nChild < 0 || nChild >= static_cast<int>(m_levels.size()) || m_levels[static_cast<std::size_t>(nChild)].parent != nLevel))
    return false;
  m_levels[static_cast<std::size_t>(nLevel)].entries.push_back(
      MenuListEntry{pszText != nullptr ? std::u16string(pszText) : std::u16string(), nCommand, nChild, nImage});
  return true;
}

bool CMenuListWindow::SetLevel(int nLevel) {
  if (nLevel < 0 || nLevel >= static_cast<int>(m_levels.size())) return false;
  m_nLevel = nLevel;
  return true;
}

void CMenuListWindow::Fill() {
  m_list.RemoveAll();
  // Before any level exists, m_nLevel is 0 and the list stays empty.
  if (m_nLevel >= static_cast<int>(m_levels.size())) return;
  for (const MenuListEntry& entry : m_levels[static_cast<std::size_t>(m_nLevel)].entries)
    m_list.AddItem(entry.text.c_str(), entry.image);
}

void CMenuListWindow::ShowLevel() {
  Fill();
  m_list.ShowFirstPage();
}

void CMenuListWindow::Activate(int nIndex) {
  if (m_nLevel >= static_cast<int>(m_levels.size())) return;
  Level& level = m_levels[static_cast<std::size_t>(m_nLevel)];
  if (nIndex < 0 || nIndex >= static_cast<int>(level.entries.size())) return;
  // A copy: the command's handler may change the menu.
  const MenuListEntry entry = level.entries[static_cast<std::size_t>(nIndex)];
  if (entry.child >= 0) {
    // Remembered so that GoUp can select this entry again.
    level.lastSelected = nIndex;
    m_nLevel = entry.child;
    ShowLevel();
    return;
  }
  // Only the command's low 16 bits are sent, with a notification code of 0 and an lParam of 0.
  if (m_hParent != nullptr) SendMessageW(m_hParent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(entry.command), 0), 0);
}

bool CMenuListWindow::GoUp() {
  if (m_nLevel >= static_cast<int>(m_levels.size())) return false;
  const int parent = m_levels[static_cast<std::size_t>(m_nLevel)].parent;
  if (parent < 0) return false;
  m_nLevel = parent;
  Fill();
  // Fill and SelectIndex are used instead of ShowLevel, so the entry the user came from is
  // selected rather than the first one.
  m_list.SelectIndex(m_levels[static_cast<std::size_t>(parent)].lastSelected);
  return true;
}

const MenuListEntry* CMenuListWindow::GetSelectedEntry() const {
  const int index = m_list.GetSelectedIndex();
  if (index < 0 || m_nLevel >= static_cast<int>(m_levels.size())) return nullptr;
  const Level& level = m_levels[static_cast<std::size_t>(m_nLevel)];
  // A selected row beyond the level's entries gives null.
  return index < static_cast<int>(level.entries.size()) ? &level.entries[static_cast<std::size_t>(index)] : nullptr;
}

}  // namespace shell
