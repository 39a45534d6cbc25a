// The open-file dialog: the folder searched once, before the dialog opens,
// its plain files listed in a dialog of the window system with a soft-key
// bar of its own, and the chosen row handed back as a path.
#include "platform/ui/file_dialog.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/files.h"
#include "platform/ui/menu.h"

namespace {

using platform::ui::ControlKind;

thread_local DWORD t_lastError = 0;

// The limits of what a caller's filter may hold: a filter is a handful of
// short texts, anything longer is taken as ended there.
constexpr std::size_t kMaxFilterText = 1024;
constexpr int kMaxFilterPairs = 64;

constexpr std::u16string_view kDefaultTitle = u"Open";

// The soft-key bar's template lives under an instance of this file's own,
// so no program's template of the same number can take its place.
const int g_barOwner = 0;
HINSTANCE BarInstance() { return reinterpret_cast<HINSTANCE>(const_cast<int*>(&g_barOwner)); }
constexpr int kBarId = 1;

const platform::ui::MenuTemplateItem kBar[] = {
    {IDOK, u"OK", 0, {}},
    {IDCANCEL, u"Cancel", 0, {}},
};

const platform::ui::DialogItem kItems[] = {
    {ControlKind::kStatic, platform::ui::kOpenFileFilterLabelId, u"", 0, nullptr},
    {ControlKind::kListView, platform::ui::kOpenFileListId, nullptr, LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS, nullptr},
};

// One text of the filter at `at`, at most kMaxFilterText long; `at` moves
// past its NUL. Empty at the end of the list.
std::u16string_view NextFilterText(const char16_t*& at) {
  std::size_t n = 0;
  while (n < kMaxFilterText && at[n] != u'\0') ++n;
  const std::u16string_view text(at, n);
  at += n;
  if (*at == u'\0') ++at;
  return text;
}

struct Filter {
  std::u16string description;
  std::vector<std::u16string> patterns;
};

// The pair in use (index from 1, anything else the first); "*.*" when the
// caller gives no filter.
Filter ChosenFilter(LPCWSTR filter, DWORD index) {
  Filter chosen{u"", {u"*.*"}};
  if (filter == nullptr) return chosen;
  std::vector<Filter> pairs;
  const char16_t* at = filter;
  for (int i = 0; i < kMaxFilterPairs; ++i) {
    const std::u16string_view description = NextFilterText(at);
    if (description.empty()) break;
    const std::u16string_view patterns = NextFilterText(at);
    if (patterns.empty()) break;
    Filter pair{std::u16string(description), {}};
    std::size_t start = 0;
    while (start <= patterns.size()) {
      std::size_t cut = patterns.find(u';', start);
      if (cut == std::u16string_view::npos) cut = patterns.size();
      if (cut > start) pair.patterns.emplace_back(patterns.substr(start, cut - start));
      start = cut + 1;
    }
    if (!pair.patterns.empty()) pairs.push_back(std::move(pair));
  }
  if (pairs.empty()) return chosen;
  return index >= 1 && index <= pairs.size() ? pairs[index - 1] : pairs.front();
}

// The plain files of `folder` matching any of the patterns, in the order
// the searches give them, each once.
std::vector<std::u16string> ListFiles(const std::u16string& folder, const std::vector<std::u16string>& patterns) {
  std::vector<std::u16string> names;
  for (const std::u16string& pattern : patterns) {
    const std::u16string search = folder + pattern;
    WIN32_FIND_DATAW data{};
    HANDLE found = FindFirstFileW(search.c_str(), &data);
    if (found == INVALID_HANDLE_VALUE) continue;
    const platform::FindOwner owner(found);
    do {
      if (!platform::IsPlainFile(data)) continue;
      std::u16string name(data.cFileName);
      bool seen = false;
      for (const std::u16string& n : names) seen = seen || n == name;
      if (!seen) names.push_back(std::move(name));
    } while (FindNextFileW(found, &data));
  }
  return names;
}

struct OpenState {
  std::u16string title;
  std::u16string description;
  std::vector<std::u16string> names;
  int chosen = -1;
};

void FillList(HWND dialog, const OpenState& state) {
  HWND list = GetDlgItem(dialog, platform::ui::kOpenFileListId);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = 220;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  for (std::size_t i = 0; i < state.names.size(); ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = const_cast<LPWSTR>(state.names[i].c_str());
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  if (state.names.empty()) return;
  LVITEMW first{};
  first.state = first.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&first));
}

INT_PTR OpenProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    const auto* state = reinterpret_cast<const OpenState*>(lParam);
    SetWindowTextW(dialog, state->title.c_str());
    SetDlgItemTextW(dialog, platform::ui::kOpenFileFilterLabelId, state->description.c_str());
    FillList(dialog, *state);
    SHMENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    bar.hwndParent = dialog;
    bar.nToolBarId = kBarId;
    bar.hInstRes = BarInstance();
    SHCreateMenuBar(&bar);
    return TRUE;  // the list, the first control that takes the focus
  }
  auto* state = reinterpret_cast<OpenState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message != WM_COMMAND || state == nullptr) return FALSE;
  switch (LOWORD(wParam)) {
    case IDOK: {
      const int row = static_cast<int>(SendDlgItemMessageW(dialog, platform::ui::kOpenFileListId, LVM_GETNEXTITEM,
                                                           static_cast<WPARAM>(-1), LVNI_SELECTED));
      if (row < 0 || static_cast<std::size_t>(row) >= state->names.size()) return TRUE;
      state->chosen = row;
      EndDialog(dialog, IDOK);
      return TRUE;
    }
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      return FALSE;
  }
}

BOOL Fail(DWORD error) {
  t_lastError = error;
  return FALSE;
}

// Copies `text` with its NUL into `buffer` of `size` characters, cut to fit.
void CopyCut(const std::u16string& text, LPWSTR buffer, DWORD size) {
  if (buffer == nullptr || size == 0) return;
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = u'\0';
}

}  // namespace

DWORD CommDlgExtendedError() { return t_lastError; }

BOOL GetOpenFileNameW(LPOPENFILENAMEW lpofn) {
  t_lastError = 0;
  if (lpofn == nullptr || lpofn->lStructSize != sizeof(OPENFILENAMEW)) return Fail(CDERR_STRUCTSIZE);
  if (lpofn->lpstrFile == nullptr || lpofn->nMaxFile == 0) return Fail(CDERR_INITIALIZATION);
  try {
    static const bool registered = platform::ui::RegisterMenuTemplate(BarInstance(), kBarId, kBar);
    if (!registered) return Fail(CDERR_INITIALIZATION);

    std::u16string folder = lpofn->lpstrInitialDir != nullptr ? lpofn->lpstrInitialDir : u"";
    if (folder.size() > static_cast<std::size_t>(MAX_PATH)) folder.resize(MAX_PATH);
    if (folder.empty() || (folder.back() != u'\\' && folder.back() != u'/')) folder += u'\\';
    const Filter filter = ChosenFilter(lpofn->lpstrFilter, lpofn->nFilterIndex);

    OpenState state;
    state.title = lpofn->lpstrTitle != nullptr ? std::u16string(lpofn->lpstrTitle) : std::u16string(kDefaultTitle);
    state.description = filter.description;
    state.names = ListFiles(folder, filter.patterns);
    const platform::ui::DialogTemplate dialogTemplate{state.title.c_str(), 0, kItems};
    const INT_PTR answer = DialogBoxIndirectParamW(lpofn->hInstance, &dialogTemplate, lpofn->hwndOwner, OpenProc,
                                                   reinterpret_cast<LPARAM>(&state));
    if (answer == -1) return Fail(CDERR_INITIALIZATION);
    if (answer != IDOK || state.chosen < 0) return FALSE;

    const std::u16string& name = state.names[static_cast<std::size_t>(state.chosen)];
    const std::u16string path = folder + name;
    if (path.size() + 1 > lpofn->nMaxFile) {
      // As the phone does: the length needed, in the buffer's first character.
      lpofn->lpstrFile[0] = static_cast<char16_t>(std::min<std::size_t>(path.size() + 1, 0xFFFF));
      return Fail(FNERR_BUFFERTOOSMALL);
    }
    CopyCut(path, lpofn->lpstrFile, lpofn->nMaxFile);
    CopyCut(name, lpofn->lpstrFileTitle, lpofn->nMaxFileTitle);
    lpofn->nFileOffset = static_cast<WORD>(folder.size());
    const std::size_t dot = name.find_last_of(u'.');
    lpofn->nFileExtension = dot == std::u16string::npos ? 0 : static_cast<WORD>(folder.size() + dot + 1);
    return TRUE;
  } catch (...) {
    return Fail(CDERR_INITIALIZATION);
  }
}
