#include "app/screens/ConfigurationMenu.h"

#include <utility>

#include "app/shell/DialogMessageFilter.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/debug.h"
#include "platform/ui/menu.h"

namespace screens {

namespace {

constexpr DWORD kCaptionText = 242;
constexpr DWORD kSelectKeyText = 296;
constexpr DWORD kBackKeyText = 234;

// The commands the main window answers; anything else an entry could send
// is not passed on.
constexpr UINT kFirstForwardedCommand = 32802;
constexpr UINT kLastForwardedCommand = 33000;

constexpr platform::ui::MenuTemplateItem kMenuBar[] = {
    {kConfigurationSelectCommand, u"Select"},
    {kConfigurationBackCommand, u"Back"},
};
// The list is made at run time over the whole client area.
constexpr platform::ui::DialogTemplate kTemplate{u"", 0, {}};

}  // namespace

// Icons: 0 port, 1 settings, 2 defaults, 3 preferences, 4 events, 5 map,
// 6 city (the image list's order).
const ConfigurationEntry kConfigurationTopLevel[7] = {
    {155, 32881, 0},  // receiver port
    {164, 32880, 1},  // receiver settings
    {35, 0, 2},       // map and city defaults: opens the level below
    {156, 32882, 3},  // preferences
    {288, 32820, 4},  // automatic events
    {390, 32960, 3},  // look-around point-of-interest category
    {402, 32962, 1},  // route recalculation
};
const ConfigurationEntry kConfigurationDefaultsLevel[3] = {
    {36, 32883, 5},   // default map
    {37, 32884, 6},   // default city
    {366, 32949, 1},  // clear both
};

CConfigurationMenu::CConfigurationMenu(shell::CStringCatalog& catalog, std::function<void(UINT)> forward)
    : m_catalog(catalog), m_forward(std::move(forward)) {}

INT_PTR CConfigurationMenu::DoModal(HWND owner) {
  if (!platform::ui::RegisterDialogTemplate(nullptr, kConfigurationMenuTemplate, kTemplate) ||
      !platform::ui::RegisterMenuTemplate(nullptr, static_cast<int>(kConfigurationMenuBar), kMenuBar))
    return -1;
  const INT_PTR result = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kConfigurationMenuTemplate), owner, &DialogProc,
                                         reinterpret_cast<LPARAM>(this));
  m_hDlg = nullptr;
  return result;
}

INT_PTR CConfigurationMenu::DialogProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR filtered = 0;
  if (shell::DialogMessageFilter(hDlg, message, wParam, lParam, &filtered)) {
    SetWindowLongPtrW(hDlg, DWLP_MSGRESULT, filtered);
    return TRUE;
  }
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(hDlg, DWLP_USER, lParam);
    auto* self = reinterpret_cast<CConfigurationMenu*>(lParam);
    if (self != nullptr) self->m_hDlg = hDlg;
  }
  if (message == WM_DRAWITEM)
    return shell::CAccessibleList::HandleDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
  auto* self = reinterpret_cast<CConfigurationMenu*>(GetWindowLongPtrW(hDlg, DWLP_USER));
  if (self == nullptr) return FALSE;
  // Nothing thrown by a command the menu runs may leave the window
  // procedure: the menu stays open and runs on.
  try {
    return self->OnMessage(message, wParam, lParam);
  } catch (...) {
    OutputDebugStringW(u"Tirvane: the configuration menu: a message failed");
    return TRUE;
  }
}

INT_PTR CConfigurationMenu::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return FALSE;  // the focus is on the list
    case WM_HOTKEY:
      // The Back key, taken over from the bar: it acts as it is released,
      // and only when the menu had it pressed too. A dialog the menu opened
      // closes as the key goes down; the release that follows comes here
      // and must not take the menu a level up as well.
      if (HIWORD(lParam) != VK_TBACK) return FALSE;
      if ((LOWORD(lParam) & MOD_KEYUP) == 0) {
        m_bBackPressed = true;
      } else if (m_bBackPressed) {
        m_bBackPressed = false;
        Back();
      }
      return TRUE;
    case WM_COMMAND: {
      const UINT id = LOWORD(wParam);
      if (id == kConfigurationSelectCommand || id == IDOK) {
        SelectCurrent();
      } else if (id == kConfigurationBackCommand || id == IDCANCEL) {
        Back();
      } else if (id >= kFirstForwardedCommand && id <= kLastForwardedCommand) {
        m_bBackPressed = false;
        if (m_forward) m_forward(id);
        // The command's own dialogs have closed: the focus comes back to
        // the entry the user chose.
        m_menu.GetList().SetFocus();
      } else {
        return FALSE;
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void CConfigurationMenu::OnInitDialog() {
  SetWindowTextW(m_hDlg, m_catalog.GetText(kCaptionText).c_str());
  shell::MenuBarCreate(kConfigurationMenuBar, m_hDlg);
  shell::MenuBarSetButtonText(m_hDlg, kConfigurationSelectCommand, m_catalog.GetText(kSelectKeyText).c_str());
  shell::MenuBarSetButtonText(m_hDlg, kConfigurationBackCommand, m_catalog.GetText(kBackKeyText).c_str());
  if (HWND bar = SHFindMenuBar(m_hDlg)) shell::TakeBackKey(bar);
  const RECT client = shell::FillScreenAboveBar(m_hDlg);
  if (!m_menu.Create(m_hDlg, client, kConfigurationListId)) {
    OutputDebugStringW(u"Tirvane: the configuration menu's list could not be made");
    return;
  }
  const int top = m_menu.AddLevel();
  const int defaults = m_menu.AddLevel(top);
  for (const ConfigurationEntry& entry : kConfigurationTopLevel)
    m_menu.AddEntry(top, m_catalog.GetText(entry.text).c_str(), entry.command, entry.command == 0 ? defaults : -1,
                    entry.icon);
  for (const ConfigurationEntry& entry : kConfigurationDefaultsLevel)
    m_menu.AddEntry(defaults, m_catalog.GetText(entry.text).c_str(), entry.command, -1, entry.icon);
  m_menu.SetLevel(top);
  m_menu.ShowLevel();
  m_menu.GetList().SetFocus();
}

void CConfigurationMenu::SelectCurrent() {
  shell::CAccessibleList& list = m_menu.GetList();
  const int row = list.GetSelectedRow();
  if (row >= 0 && row == list.GetMoreRow()) {
    list.NextPage();
    return;
  }
  const int index = list.GetSelectedIndex();
  if (index >= 0) m_menu.Activate(index);
}

void CConfigurationMenu::Back() {
  if (m_menu.GoUp()) {
    m_menu.GetList().SetFocus();
    return;
  }
  EndDialog(m_hDlg, kConfigurationMenuClosed);
}

}  // namespace screens
