// A two-level menu on an accessible list: entries that open a level of
// their own and entries that send a command to the parent window. Going up
// a level shows the entry the user went down from.
#pragma once

#include <string>
#include <vector>

#include "app/shell/AccessibleList.h"

namespace shell {

struct MenuListEntry {
  std::u16string text;
  UINT command = 0;   // sent as WM_COMMAND when the entry has no level
  int child = -1;     // the level the entry opens, -1 for none
  int image = -1;
};

class CMenuListWindow : public CAccessibleListOwner {
 public:
  // The list is made in `hParent`, which hands it its WM_DRAWITEM
  // (CAccessibleList::HandleDrawItem) and gets the entries' commands.
  BOOL Create(HWND hParent, const RECT& rect, int nId);

  // Adds an empty level under `nParent` (-1 for the top level, which is
  // the first one added) and gives its number.
  int AddLevel(int nParent = -1);
  // Adds an entry at the end of `nLevel`; false for a level that is not
  // there, or a child that is not a level below `nLevel`.
  bool AddEntry(int nLevel, const char16_t* pszText, UINT nCommand, int nChild = -1, int nImage = -1);

  // Makes `nLevel` the current level (shown by ShowLevel); false when not there.
  bool SetLevel(int nLevel);
  // Fills the list with the current level's entries, its first one selected.
  void ShowLevel();
  // An entry with a level remembers where it is and shows that level from
  // its first entry; one without sends its command to the parent.
  void Activate(int nIndex);
  // Back to the level above, with the entry the user came from selected;
  // false at the top level.
  bool GoUp();
  // The selected entry of the current level, null for none (or "More").
  const MenuListEntry* GetSelectedEntry() const;
  int GetLevel() const { return m_nLevel; }
  CAccessibleList& GetList() { return m_list; }

  void OnListItemSelected(int nIndex) override { Activate(nIndex); }

 private:
  struct Level {
    std::vector<MenuListEntry> entries;
    int parent = -1;
    int lastSelected = 0;
  };
  void Fill();

  CAccessibleList m_list;
  HWND m_hParent = nullptr;
  std::vector<Level> m_levels;
  int m_nLevel = 0;
};

}  // namespace shell
