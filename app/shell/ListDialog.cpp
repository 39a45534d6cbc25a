// The list dialog and its variants that need no engine.
#include "app/shell/ListDialog.h"

#include <cstdio>

#include "app/shell/BusyIndicator.h"
#include "app/shell/CoreSession.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "platform/com/runtime.h"
#include "platform/com/variant_array.h"
#include "platform/os/debug.h"
#include "app/shell/StringCatalog.h"

namespace shell {

namespace {

// Null becomes the empty string, and anything longer than kMaxListDialogText code units is cut to
// that length, so every title, prompt, row and label the dialog keeps has the same bound.
std::u16string Bounded(const char16_t* text) {
  std::u16string bounded = text != nullptr ? text : u"";
  if (bounded.size() > kMaxListDialogText) bounded.resize(kMaxListDialogText);
  return bounded;
}

}  // namespace

// The title, prompt and value name are bounded copies, so the caller's strings need not outlive
// the dialog. An empty value name means the choice is neither preselected from nor written to the
// registry.
CListDialog::CListDialog(const char16_t* pszTitle, const char16_t* pszPrompt, const char16_t* pszValueName,
                         CStringCatalog* pCatalog)
    : m_pCatalog(pCatalog),
      m_strTitle(Bounded(pszTitle)),
      m_strPrompt(Bounded(pszPrompt)),
      m_strValueName(Bounded(pszValueName)) {}

// Rows keep the order they are added in; a row's index in m_items is its list-box index, which
// Preselection and Accept rely on.
void CListDialog::AddItem(const char16_t* pszText, LPARAM data) { m_items.push_back(Item{Bounded(pszText), data}); }

// Makes OnInitDialog show the check box with this label and the current m_bFlag, and makes Accept
// read the box back into m_bFlag.
void CListDialog::OfferDontShowAgain(const char16_t* pszLabel) {
  m_bOfferCheck = true;
  m_strCheckLabel = Bounded(pszLabel);
}

// The result is reset before each run, so a run ended by Cancel leaves empty text, index -1 and
// data 0 rather than an earlier run's choice.
INT_PTR CListDialog::DoModal(HWND hParent) {
  m_strResult.clear();
  m_nResultIndex = -1;
  m_resultData = 0;
  return RunModal(kListDialogTemplate, hParent);
}

// The row to select first, chosen in this order: an in-range m_nChosenIndex, then the first row
// whose text equals the remembered registry value, then row 0, or -1 for an empty list. Example:
// rows "A", "B", "C" with "B" remembered and no chosen index give 1.
int CListDialog::Preselection() const {
  const int count = GetItemCount();
  if (count == 0) return -1;
  if (m_nChosenIndex >= 0 && m_nChosenIndex < count) return m_nChosenIndex;
  std::u16string remembered;
  if (!m_strValueName.empty() && RegReadString(kRootLocalMachine, kProgramKey, m_strValueName.c_str(), remembered))
    for (int i = 0; i < count; ++i)
      if (m_items[static_cast<std::size_t>(i)].text == remembered) return i;
  return 0;
}

// Catalogue labels that are missing or empty are passed as null, so the dialog bar keeps its own
// labels.
BOOL CListDialog::OnInitDialog() {
  SetWindowTextW(m_hDlg, m_strTitle.c_str());
  const std::u16string ok = m_pCatalog != nullptr ? m_pCatalog->GetText(kListDialogOkText) : u"";
  const std::u16string cancel = m_pCatalog != nullptr ? m_pCatalog->GetText(kListDialogCancelText) : u"";
  CreateDialogBar(m_hDlg, kDialogMenuBarResource, ok.empty() ? nullptr : ok.c_str(),
                  cancel.empty() ? nullptr : cancel.c_str());
  SetDlgItemTextW(m_hDlg, kListDialogPromptId, m_strPrompt.c_str());
  HWND check = GetDlgItem(m_hDlg, kListDialogCheckId);
  if (m_bOfferCheck) {
    SetWindowTextW(check, m_strCheckLabel.c_str());
    CheckDlgButton(m_hDlg, kListDialogCheckId, m_bFlag ? BST_CHECKED : BST_UNCHECKED);
  } else {
    ShowWindow(check, SW_HIDE);
  }
  // Fill runs before the rows are added, so variants that add their items there appear in the
  // list. Each row's text comes from RowText, which a variant may override to show more than the
  // item text.
  Fill();
  HWND list = GetDlgItem(m_hDlg, kListDialogListId);
  for (const Item& item : m_items) {
    const std::u16string text = RowText(item);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // Preselection runs only after every row is in the list box, so its index matches a row; -1
  // clears the selection.
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(Preselection()), 0);
  ::SetFocus(list);
  // FALSE because focus was set to the list just above.
  return FALSE;
}

void CListDialog::Accept() {
  // The check box is read before the selection, so m_bFlag is updated even when the dialog then
  // ends as Cancel.
  if (m_bOfferCheck) m_bFlag = IsDlgButtonChecked(m_hDlg, kListDialogCheckId) == BST_CHECKED ? TRUE : FALSE;
  HWND list = GetDlgItem(m_hDlg, kListDialogListId);
  const int row = static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0));
  if (row < 0 || row >= GetItemCount()) {
    // Nothing chosen: as Cancel, and nothing remembered.
    End(IDCANCEL);
    return;
  }
  const Item& item = m_items[static_cast<std::size_t>(row)];
  m_strResult = item.text;
  m_nResultIndex = row;
  m_resultData = item.data;
  // The chosen text is written under the program key of the local-machine root, which is where
  // Preselection reads it back on the next run.
  if (!m_strValueName.empty())
    RegWriteString(kRootLocalMachine, kProgramKey, m_strValueName.c_str(), m_strResult.c_str());
  End(IDOK);
}

// Only IDOK and IDCANCEL are handled here; false lets the base dialog deal with every other
// command.
bool CListDialog::OnCommand(WORD wId, WORD /*wCode*/) {
  if (wId == IDOK) {
    Accept();
    return true;
  }
  if (wId == IDCANCEL) {
    End(IDCANCEL);
    return true;
  }
  return false;
}

// ---- variants ----

CValueListDialog::CValueListDialog(const char16_t* pszTitle, const char16_t* pszPrompt, const char16_t* pszValueName,
                                   SAFEARRAY* pNames, CStringCatalog* pCatalog)
    : CListDialog(pszTitle, pszPrompt, pszValueName, pCatalog), m_pNames(pNames) {}

// Only one-dimensional arrays of BSTR, or of VARIANT holding BSTR, add rows; any other element
// type, or a failure reading the array's type or bounds, leaves the list empty. An empty array has
// an upper bound below its lower one, so the loop does not run.
void CValueListDialog::Fill() {
  if (m_pNames == nullptr || SafeArrayGetDim(m_pNames) != 1) return;
  VARTYPE type = VT_EMPTY;
  if (FAILED(SafeArrayGetVartype(m_pNames, &type))) return;
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(SafeArrayGetLBound(m_pNames, 1, &lower)) || FAILED(SafeArrayGetUBound(m_pNames, 1, &upper))) return;
  for (LONG i = lower; i <= upper; ++i) {
    if (type == VT_BSTR) {
      BSTR name = nullptr;
      if (SUCCEEDED(SafeArrayGetElement(m_pNames, &i, &name))) {
        // SafeArrayGetElement hands back a copy, which AddItem copies again, so the copy is freed
        // here.
        AddItem(name);
        SysFreeString(name);
      }
    } else if (type == VT_VARIANT) {
      VARIANT value;
      VariantInit(&value);
      if (SUCCEEDED(SafeArrayGetElement(m_pNames, &i, &value)) && value.vt == VT_BSTR) AddItem(value.bstrVal);
      VariantClear(&value);
    }
  }
}

// The row's data is first set to the index its second text will take, then replaced with the
// caller's value. The second text is stored at the same index as the row, so m_seconds lines up
// with m_items only while every row is added through AddPair.
void CTwoStringListDialog::AddPair(const char16_t* pszFirst, const char16_t* pszSecond, LPARAM data) {
  AddItem(pszFirst, static_cast<LPARAM>(m_seconds.size()));
  m_items.back().data = data;
  m_seconds.push_back(Bounded(pszSecond));
}

std::u16string CTwoStringListDialog::RowText(const Item& item) const {
  // The item's index is found from its address, so `item` must be an element of m_items, as it is
  // in OnInitDialog's loop. Example: "Main St" with second "Springfield" gives "Main St,
  // Springfield"; an empty or absent second gives just "Main St".
  const std::size_t index = static_cast<std::size_t>(&item - m_items.data());
  if (index >= m_seconds.size() || m_seconds[index].empty()) return item.text;
  return item.text + u", " + m_seconds[index];
}

}  // namespace shell

// ---- variants filled from the engine ----

namespace shell {

namespace {

// The line is formatted in narrow characters and widened one char at a time, which is enough for
// the plain ASCII text formatted here.
void LogFailure(const char* call, HRESULT hr) {
  char line[160];
  std::snprintf(line, sizeof line, "list dialog: %s failed, 0x%08X\n", call, static_cast<unsigned>(hr));
  const std::string text(line);
  OutputDebugStringW(std::u16string(text.begin(), text.end()).c_str());
}

// Copies by SysStringLen, keeping any embedded nulls, and frees the BSTR in every case, so callers
// must not free it again.
std::u16string TakeText(BSTR text) {
  std::u16string copy = text != nullptr ? std::u16string(text, SysStringLen(text)) : std::u16string();
  SysFreeString(text);
  return copy;
}

// The engine's category list held for as long as it is read.
class CategoryList {
 public:
  // Any failure, whether a null engine, a failed POIGetCategories or an array that cannot be
  // opened, leaves size() at 0, so callers need no separate check. Callers Release each object At
  // returns.
  explicit CategoryList(IGPSCore* pCore) {
    VariantInit(&m_list);
    if (pCore == nullptr) return;
    const HRESULT hr = pCore->POIGetCategories(&m_list);
    if (FAILED(hr)) {
      LogFailure("POIGetCategories", hr);
      return;
    }
    if (FAILED(m_view.Open(&m_list))) VariantClear(&m_list);
    else m_open = true;
  }
  ~CategoryList() { VariantClear(&m_list); }
  CategoryList(const CategoryList&) = delete;
  CategoryList& operator=(const CategoryList&) = delete;

  std::size_t size() const { return m_open ? m_view.size() : 0; }
  IPOICategoryObject* At(std::size_t i) const {
    IPOICategoryObject* category = nullptr;
    if (!m_open || FAILED(m_view.ObjectAt(i, &category))) return nullptr;
    return category;
  }

 private:
  VARIANT m_list;
  com::VariantArrayView m_view;
  bool m_open = false;
};

}  // namespace

std::vector<NamedNumber> ReadPoiCategories(IGPSCore* pCore) {
  std::vector<NamedNumber> names;
  CategoryList list(pCore);
  for (std::size_t i = 0; i < list.size(); ++i) {
    IPOICategoryObject* category = list.At(i);
    if (category == nullptr) continue;
    BSTR name = nullptr;
    SHORT number = 0;
    if (SUCCEEDED(category->GetCategoryName(&name)) && SUCCEEDED(category->GetCategoryNumber(&number)))
      names.push_back(NamedNumber{TakeText(name), number});
    else
      SysFreeString(name);
    category->Release();
  }
  return names;
}

// The loop stops at the first category with number nCategory that gives any subcategories. A
// matching category that gives none lets the search go on to later ones. pCore is used only inside
// the loop, which does not run when it is null, because the list is then empty.
std::vector<NamedNumber> ReadPoiSubcategories(IGPSCore* pCore, int nCategory) {
  std::vector<NamedNumber> names;
  CategoryList list(pCore);
  for (std::size_t i = 0; i < list.size() && names.empty(); ++i) {
    IPOICategoryObject* category = list.At(i);
    if (category == nullptr) continue;
    SHORT number = 0;
    if (SUCCEEDED(category->GetCategoryNumber(&number)) && number == nCategory) {
      VARIANT subs;
      VariantInit(&subs);
      const HRESULT hr = pCore->POIGetSubCategories(category, &subs);
      com::VariantArrayView view;
      if (FAILED(hr)) {
        LogFailure("POIGetSubCategories", hr);
      } else if (SUCCEEDED(view.Open(&subs))) {
        for (std::size_t j = 0; j < view.size(); ++j) {
          IPOISubCategoryObject* sub = nullptr;
          if (FAILED(view.ObjectAt(j, &sub))) continue;
          BSTR name = nullptr;
          SHORT subNumber = 0;
          if (SUCCEEDED(sub->GetSubCategoryName(&name)) && SUCCEEDED(sub->GetSubCategoryNumber(&subNumber)))
            names.push_back(NamedNumber{TakeText(name), subNumber});
          else
            SysFreeString(name);
          sub->Release();
        }
      }
      VariantClear(&subs);
    }
    category->Release();
  }
  return names;
}

std::vector<std::u16string> ReadCitySearchMaps(IGPSCore* pCore) {
  std::vector<std::u16string> maps;
  if (pCore == nullptr) return maps;
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  // An empty name is passed for the search; the returned count is not used, because the array view
  // gives the size.
  BSTR all = SysAllocString(u"");
  const HRESULT hr = pCore->AddressFindMapsForCitySearch(all, &list, &count);
  SysFreeString(all);
  com::VariantArrayView view;
  if (FAILED(hr)) {
    LogFailure("AddressFindMapsForCitySearch", hr);
  } else if (SUCCEEDED(view.Open(&list))) {
    for (std::size_t i = 0; i < view.size(); ++i) {
      std::u16string name;
      if (SUCCEEDED(view.TextAt(i, name))) maps.push_back(std::move(name));
    }
  }
  VariantClear(&list);
  return maps;
}

// The search name goes into a configuration object made from its ProgID; failing to create it or
// to set the name ends with no cities. The configuration is released on every path after it was
// made.
std::vector<std::u16string> ReadCities(IGPSCore* pCore, const std::u16string& map, const std::u16string& searchName) {
  std::vector<std::u16string> cities;
  if (pCore == nullptr) return cities;
  CLSID clsid{};
  IAddressSearchConfigurationObject* config = nullptr;
  HRESULT hr = CLSIDFromProgID(u"VOV.AddressSearchConfigurationObject", &clsid);
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, 23, IidOf<IAddressSearchConfigurationObject>(),
                          reinterpret_cast<void**>(&config));
  if (FAILED(hr) || config == nullptr) {
    LogFailure("creating the address search configuration", FAILED(hr) ? hr : E_POINTER);
    return cities;
  }
  BSTR name = SysAllocStringLen(searchName.data(), static_cast<UINT>(searchName.size()));
  hr = config->SetSearchName(name);
  SysFreeString(name);
  if (FAILED(hr)) {
    LogFailure("SetSearchName", hr);
    config->Release();
    return cities;
  }
  VARIANT list;
  VariantInit(&list);
  LONG count = 0;
  BSTR mapName = SysAllocStringLen(map.data(), static_cast<UINT>(map.size()));
  hr = pCore->AddressFindCity(mapName, config, &list, &count);
  SysFreeString(mapName);
  config->Release();
  com::VariantArrayView view;
  if (FAILED(hr)) {
    LogFailure("AddressFindCity", hr);
  } else if (hr == S_OK && SUCCEEDED(view.Open(&list))) {
    for (std::size_t i = 0; i < view.size(); ++i) {
      std::u16string city;
      if (SUCCEEDED(view.TextAt(i, city))) cities.push_back(std::move(city));
    }
  }
  VariantClear(&list);
  return cities;
}

CListDialog2::CListDialog2(IGPSCore* pCore, const char16_t* pszSearchName, const char16_t* pszTitle,
                           const char16_t* pszPrompt, CStringCatalog* pCatalog)
    : CListDialog(pszTitle, pszPrompt, nullptr, pCatalog),
      m_pCore(pCore),
      m_strSearchName(Bounded(pszSearchName)) {}

// The busy indicator runs for the engine calls only and stops before the rows are added. The map
// is the first one offered unless the stored default map is among those offered. Example: offered
// "X" and "Y" with default "Y" gives "Y"; with default "Z" it gives "X". With no maps there are no
// cities.
void CListDialog2::Fill() {
  CBusyIndicator busy(FALSE, m_pCatalog);
  busy.Start(TRUE);
  const std::vector<std::u16string> maps = ReadCitySearchMaps(m_pCore);
  std::u16string map = maps.empty() ? std::u16string() : maps.front();
  std::u16string preferred;
  if (ReadProgramString(values::kDefaultMap, preferred))
    for (const std::u16string& offered : maps)
      if (offered == preferred) map = offered;
  const std::vector<std::u16string> cities =
      map.empty() ? std::vector<std::u16string>() : ReadCities(m_pCore, map, m_strSearchName);
  busy.Stop();
  for (const std::u16string& city : cities) AddItem(city.c_str());
}

// The chosen category is remembered under the look-around value, and each row's data is the
// engine's category number.
CPoiLookaroundCategoryDialog::CPoiLookaroundCategoryDialog(IGPSCore* pCore, const char16_t* pszTitle,
                                                           const char16_t* pszPrompt, CStringCatalog* pCatalog)
    : CListDialog(pszTitle, pszPrompt, values::kLastPOICategoryForLookAround.name, pCatalog), m_pCore(pCore) {}

void CPoiLookaroundCategoryDialog::Fill() {
  for (const NamedNumber& category : ReadPoiCategories(m_pCore)) AddItem(category.name.c_str(), category.number);
}

CPoiSubcategoryDialog::CPoiSubcategoryDialog(IGPSCore* pCore, int nCategory, const char16_t* pszTitle,
                                             const char16_t* pszPrompt, CStringCatalog* pCatalog)
    : CListDialog(pszTitle, pszPrompt, nullptr, pCatalog),
      m_pCore(pCore),
      m_nCategory(nCategory),
      m_strSpokenPrompt(pszPrompt != nullptr ? pszPrompt : u"") {}

// A negative category lists the top-level categories instead of subcategories.
void CPoiSubcategoryDialog::Fill() {
  const std::vector<NamedNumber> names =
      m_nCategory < 0 ? ReadPoiCategories(m_pCore) : ReadPoiSubcategories(m_pCore, m_nCategory);
  for (const NamedNumber& entry : names) AddItem(entry.name.c_str(), entry.number);
}

// The prompt is spoken only after the base has built and filled the dialog.
BOOL CPoiSubcategoryDialog::OnInitDialog() {
  const BOOL result = CListDialog::OnInitDialog();
  if (!m_strSpokenPrompt.empty()) SpeakText(m_strSpokenPrompt.c_str());
  return result;
}

CListDialog3::CListDialog3(IGPSCore* pCore, const char16_t* pszTitle, const char16_t* pszPrompt,
                           const char16_t* pszValueName, CStringCatalog* pCatalog)
    : CListDialog(pszTitle, pszPrompt, pszValueName, pCatalog), m_pCore(pCore) {}

void CListDialog3::Fill() {
  for (const std::u16string& map : ReadCitySearchMaps(m_pCore)) AddItem(map.c_str());
}

// An unknown heading (below 0 or 360 and above) gives directions 0 to kHeadingWordCount-1 in plain
// order. Otherwise the four compass words come first, starting with the one whose 90-degree sector
// holds the heading, then 0, then the rest. Example: 100 degrees gives (145/90)%4 = 1, so 2, 3, 4,
// 1, 0, 5, and so on; 350 degrees gives 395/90 = 4, so 4%4 = 0 and the order is 1, 2, 3, 4, 0, and
// so on.
std::vector<int> HeadingWordOrder(int nHeadingDegrees) {
  std::vector<int> order;
  if (nHeadingDegrees < 0 || nHeadingDegrees >= 360) {
    for (int direction = 0; direction < kHeadingWordCount; ++direction) order.push_back(direction);
    return order;
  }
  // Four compass words of 90 degrees each, north centred on 0.
  constexpr int kNorth = 1;
  constexpr int kCompassWords = 4;
  const int first = ((nHeadingDegrees + 45) / 90) % kCompassWords;
  for (int i = 0; i < kCompassWords; ++i) order.push_back(kNorth + (first + i) % kCompassWords);
  order.push_back(0);
  for (int direction = kNorth + kCompassWords; direction < kHeadingWordCount; ++direction) order.push_back(direction);
  return order;
}

// The heading starts at -1 and is stored only inside the guarded engine block, so -1 reaches
// HeadingWordOrder as an unknown heading.
int ReadCurrentHeading(IGPSCore* pCore) {
  if (pCore == nullptr) return -1;
  int heading = -1;
  RunEngineGuarded("direction list", [&] {
    Mode mode = GPSMode;
    EngineCheck(pCore->SystemGetCurrentMode(&mode), "IGPSCore::SystemGetCurrentMode", IidOf<IGPSCore>());
    SHORT degrees = -1;
    EngineCheck(pCore->GetHeadingDegrees(mode, &degrees), "IGPSCore::GetHeadingDegrees", IidOf<IGPSCore>());
    heading = degrees;
  });
  return heading;
}

CListDialog4::CListDialog4(IGPSCore* pCore, const char16_t* pszTitle, const char16_t* pszPrompt,
                           CStringCatalog* pCatalog)
    : CListDialog(pszTitle, pszPrompt, nullptr, pCatalog), m_pCore(pCore) {}

// Without a catalogue there are no words, so the list stays empty. Each row's data is its
// direction index, not its row position.
void CListDialog4::Fill() {
  if (m_pCatalog == nullptr) return;
  for (const int direction : HeadingWordOrder(ReadCurrentHeading(m_pCore))) {
    // A word the catalogue lacks is no row: an empty row says nothing.
    const std::u16string word = m_pCatalog->GetText(kHeadingWordText + static_cast<DWORD>(direction));
    if (!word.empty()) AddItem(word.c_str(), direction);
  }
}

}  // namespace shell
