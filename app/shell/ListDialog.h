// The list dialog: a prompt, a list box (the phone's spin list: Left and
// Right go through the rows, Up and Down between the controls) to choose
// one row from and, when
// offered, a "don't show again" box. The chosen row is preselected from the
// caller's index or the remembered registry value; OK keeps the chosen
// text (and writes it to the value), OK without a row counts as Cancel.
#pragma once

#include <string>
#include <vector>

#include "app/shell/DialogMessageFilter.h"
#include "platform/com/oleauto.h"
#include "typelib/VovLib.h"

namespace shell {

class CStringCatalog;

inline constexpr int kListDialogTemplate = 218;
inline constexpr int kListDialogPromptId = 1043;
inline constexpr int kListDialogListId = 1005;
inline constexpr int kListDialogCheckId = 1003;
// The catalogue's soft-key labels of the list dialog.
inline constexpr DWORD kListDialogOkText = 231;
inline constexpr DWORD kListDialogCancelText = 232;
// The longest row text kept; a longer one is cut.
inline constexpr std::size_t kMaxListDialogText = 1024;

class CListDialog : public CGenericDialog {
 public:
  // Null texts are empty; a null value name remembers nothing. The
  // catalogue, when given, labels the soft keys.
  CListDialog(const char16_t* pszTitle, const char16_t* pszPrompt, const char16_t* pszValueName,
              CStringCatalog* pCatalog = nullptr);

  // Rows added before DoModal come first; a variant adds its own in Fill.
  void AddItem(const char16_t* pszText, LPARAM data = 0);
  // The row to preselect, taken when it is in the list.
  void SetChosenIndex(int nIndex) { m_nChosenIndex = nIndex; }
  // Shows the "don't show again" box with the label, checked as the flag.
  void OfferDontShowAgain(const char16_t* pszLabel);
  void SetFlag(BOOL bFlag) { m_bFlag = bFlag; }
  BOOL GetFlag() const { return m_bFlag; }

  // IDOK with a row chosen; IDCANCEL for Back, and for OK without a row
  // (nothing written then).
  INT_PTR DoModal(HWND hParent);
  const std::u16string& GetResultText() const { return m_strResult; }
  int GetResultIndex() const { return m_nResultIndex; }
  LPARAM GetResultData() const { return m_resultData; }
  int GetItemCount() const { return static_cast<int>(m_items.size()); }

 protected:
  struct Item {
    std::u16string text;
    LPARAM data = 0;
  };
  // Adds the variant's rows (AddItem); the base adds none.
  virtual void Fill() {}
  // The text a row shows; the base shows its text.
  virtual std::u16string RowText(const Item& item) const { return item.text; }
  BOOL OnInitDialog() override;
  bool OnCommand(WORD wId, WORD wCode) override;

  CStringCatalog* m_pCatalog = nullptr;
  std::vector<Item> m_items;

 private:
  int Preselection() const;
  void Accept();

  std::u16string m_strTitle;
  std::u16string m_strPrompt;
  std::u16string m_strValueName;
  std::u16string m_strCheckLabel;
  bool m_bOfferCheck = false;
  BOOL m_bFlag = FALSE;
  int m_nChosenIndex = -1;
  std::u16string m_strResult;
  int m_nResultIndex = -1;
  LPARAM m_resultData = 0;
};

// The names a caller gives as a SAFEARRAY of BSTRs (or of VARIANTs holding
// them); other elements are passed over.
class CValueListDialog : public CListDialog {
 public:
  CValueListDialog(const char16_t* pszTitle, const char16_t* pszPrompt, const char16_t* pszValueName,
                   SAFEARRAY* pNames, CStringCatalog* pCatalog = nullptr);

 protected:
  void Fill() override;

 private:
  SAFEARRAY* m_pNames;
};

// Rows of two texts each (a name and what tells it apart, as a city and its
// state), shown side by side; the chosen text is the first.
class CTwoStringListDialog : public CListDialog {
 public:
  using CListDialog::CListDialog;
  void AddPair(const char16_t* pszFirst, const char16_t* pszSecond, LPARAM data = 0);

 protected:
  std::u16string RowText(const Item& item) const override;

 private:
  std::vector<std::u16string> m_seconds;
};

// The point-of-interest categories the engine has (their names; a row's
// data is the category's number), remembering the one chosen for the
// look-around.
class CPoiLookaroundCategoryDialog : public CListDialog {
 public:
  CPoiLookaroundCategoryDialog(IGPSCore* pCore, const char16_t* pszTitle, const char16_t* pszPrompt,
                               CStringCatalog* pCatalog = nullptr);

 protected:
  void Fill() override;

 private:
  IGPSCore* m_pCore;
};

// The names of the engine's categories (`nCategory` -1), or of the
// subcategories of category `nCategory` (a row's data is the number).
// The prompt is spoken as the dialog opens.
class CPoiSubcategoryDialog : public CListDialog {
 public:
  CPoiSubcategoryDialog(IGPSCore* pCore, int nCategory, const char16_t* pszTitle, const char16_t* pszPrompt,
                        CStringCatalog* pCatalog = nullptr);

 protected:
  void Fill() override;
  BOOL OnInitDialog() override;

 private:
  IGPSCore* m_pCore;
  int m_nCategory;
  std::u16string m_strSpokenPrompt;
};

// The maps a city search looks in, as the engine lists them; the list the
// default map is chosen from.
class CListDialog3 : public CListDialog {
 public:
  CListDialog3(IGPSCore* pCore, const char16_t* pszTitle, const char16_t* pszPrompt, const char16_t* pszValueName,
               CStringCatalog* pCatalog = nullptr);

 protected:
  void Fill() override;

 private:
  IGPSCore* m_pCore;
};

// The cities whose names match a search name in the default map (the
// registry's `DefaultMap` when a city search offers it, else the first map
// it offers), found under the busy indicator.
class CListDialog2 : public CListDialog {
 public:
  CListDialog2(IGPSCore* pCore, const char16_t* pszSearchName, const char16_t* pszTitle, const char16_t* pszPrompt,
               CStringCatalog* pCatalog = nullptr);

 protected:
  void Fill() override;

 private:
  IGPSCore* m_pCore;
  std::u16string m_strSearchName;
};

// The direction words (catalogue texts 454 on), one row each; a row's data
// is its direction as the look-around and the point-of-interest search
// number it (0 all directions, 1 north, 2 east, 3 south, 4 west, 5 ahead,
// 6 to the right, 7 behind, 8 to the left: the text's offset from 454), so
// the order the rows come in never changes what a choice means.
inline constexpr DWORD kHeadingWordText = 454;
inline constexpr int kHeadingWordCount = 9;
// The directions in the order the list shows them. A list that starts from
// the current heading starts from the compass word of that heading (north
// for 315 to 44 degrees, east 45 to 134, south 135 to 224, west 225 to 314)
// and goes on clockwise round the compass, then all directions and the
// words that turn with the user (ahead, right, behind, left). A heading the
// engine does not know (-1), or one outside 0 to 359, leaves the words in
// their catalogue order, from all directions and north.
std::vector<int> HeadingWordOrder(int nHeadingDegrees);
// The engine's heading in its current mode; -1 when it knows none, or when
// a call failed (written to the debug log).
int ReadCurrentHeading(IGPSCore* pCore);

class CListDialog4 : public CListDialog {
 public:
  CListDialog4(IGPSCore* pCore, const char16_t* pszTitle, const char16_t* pszPrompt, CStringCatalog* pCatalog);

 protected:
  void Fill() override;

 private:
  IGPSCore* m_pCore;
};

// Engine lists as the dialogs read them: the categories' names and
// numbers, one category's subcategories, the maps of a city search. An
// engine call that fails gives what was read before it (nothing), and is
// written to the debug log.
struct NamedNumber {
  std::u16string name;
  int number = 0;
};
std::vector<NamedNumber> ReadPoiCategories(IGPSCore* pCore);
std::vector<NamedNumber> ReadPoiSubcategories(IGPSCore* pCore, int nCategory);
std::vector<std::u16string> ReadCitySearchMaps(IGPSCore* pCore);
// The cities matching `searchName` in `map`.
std::vector<std::u16string> ReadCities(IGPSCore* pCore, const std::u16string& map, const std::u16string& searchName);

}  // namespace shell
