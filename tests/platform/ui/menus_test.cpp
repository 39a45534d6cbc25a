// Tests of menus and message boxes as modal choices made with keys: a popup
// menu chosen (and cancelled) by arrows, digits and soft keys with its
// owner's notifications, the menu calls and their failures, a message box
// over a dialog answered by keys, and a dialog's soft-key bar with the Back
// key taken over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "tests/platform/ui/dialog_test_support.h"
#include "tests/platform/ui/ui_test_window.h"

namespace {

using platform::ui::ControlKind;
using platform::ui::DialogItem;
using platform::ui::DialogTemplate;
using platform::ui::MenuTemplateItem;
using uitest::Driver;
using uitest::Handler;
using uitest::Recorder;
using uitest::U8;

std::string MenuText(HMENU menu, UINT item, UINT flags) {
  WCHAR buffer[64];
  GetMenuStringW(menu, item, buffer, 64, flags);
  return U8(buffer);
}

// The menu of the tests: two commands, a separator, a greyed command, a
// sub-menu and one more command (shown as items 1 to 5).
HMENU MakeMenu() {
  HMENU search = CreatePopupMenu();
  AppendMenuW(search, MF_STRING, 201, u"Street");
  AppendMenuW(search, MF_STRING, 202, u"City");
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 101, u"Set as destination");
  AppendMenuW(menu, MF_STRING, 102, u"Set as virtual position");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 103, u"Send my location");
  AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(search), u"Search");
  AppendMenuW(menu, MF_STRING, 104, u"Exit");
  return menu;
}

TEST(Menus, APopupMenuIsChosenByKeysOrCancelled) {
  struct Case {
    const char* name;
    std::vector<UINT> keys;
    UINT chosen;
    bool greyFirstOnOpen = false;
  };
  const std::vector<Case> cases = {
      {"Enter chooses the first item", {VK_RETURN}, 101},
      {"Down skips the separator and a greyed item is not chosen",
       {VK_DOWN, VK_DOWN, VK_RETURN, VK_DOWN, VK_DOWN, VK_RETURN},
       104},
      {"Up wraps to the last item", {VK_UP, VK_RETURN}, 104},
      {"a digit chooses its item", {'2'}, 102},
      {"a digit on a greyed item does nothing", {'3', VK_ESCAPE}, 0},
      {"a digit past the items does nothing", {'9', VK_ESCAPE}, 0},
      {"a digit opens a sub-menu", {'4', VK_DOWN, VK_RETURN}, 202},
      {"Right opens a sub-menu", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_RETURN}, 201},
      {"Left closes only the sub-menu", {'4', VK_LEFT, VK_DOWN, VK_RETURN}, 104},
      {"Escape closes only the sub-menu", {'4', VK_ESCAPE, VK_ESCAPE}, 0},
      {"the left soft key chooses", {VK_DOWN, VK_TSOFT1}, 102},
      {"the right soft key cancels", {VK_TSOFT2}, 0},
      {"Escape cancels", {VK_ESCAPE}, 0},
      {"the owner may grey an item as the menu opens", {VK_RETURN, VK_DOWN, VK_RETURN}, 102, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    HMENU menu = MakeMenu();
    Handler ownerHandler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      switch (message) {
        case WM_ENTERMENULOOP:
          log.push_back("enter " + std::to_string(wParam));
          break;
        case WM_INITMENUPOPUP:
          log.push_back(reinterpret_cast<HMENU>(wParam) == menu ? "init menu" : "init sub");
          if (c.greyFirstOnOpen && reinterpret_cast<HMENU>(wParam) == menu) EnableMenuItem(menu, 101, MF_GRAYED);
          break;
        case WM_EXITMENULOOP:
          log.push_back("exit");
          break;
        case WM_COMMAND:
          log.push_back("command " + std::to_string(LOWORD(wParam)));
          break;
        default:
          break;
      }
      return DefWindowProcW(hwnd, message, wParam, lParam);
    };
    HWND owner = uitest::MakeWindow(&ownerHandler);
    HWND field = uitest::MakeWindow(&ownerHandler, owner, 5);
    SetFocus(field);
    Driver driver;
    for (UINT vk : c.keys) driver.Keys({vk});
    driver.Start();
    EXPECT_EQ(static_cast<UINT>(
                  TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_CENTERALIGN | TPM_VCENTERALIGN, 120, 160, owner, nullptr)),
              c.chosen);
    EXPECT_TRUE(driver.Done());
    EXPECT_EQ(GetFocus(), field);
    const bool sub = std::string(c.name).find("sub-menu") != std::string::npos;
    std::vector<std::string> expected = {"enter 1", "init menu"};
    if (sub) expected.push_back("init sub");
    expected.push_back("exit");
    EXPECT_EQ(log, expected);  // TPM_RETURNCMD: no WM_COMMAND
    DestroyWindow(owner);
    DestroyMenu(menu);
  }
}

TEST(Menus, WithoutReturnCmdTheChoiceIsPostedAndTheReaderHearsEachItem) {
  Recorder recorder;
  std::vector<UINT> commands;
  Handler ownerHandler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_COMMAND) commands.push_back(LOWORD(wParam));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND owner = uitest::MakeWindow(&ownerHandler);
  HMENU menu = MakeMenu();
  Driver driver;
  driver.Keys({VK_DOWN, VK_DOWN, VK_DOWN, VK_RIGHT, VK_ESCAPE, VK_UP, VK_UP, VK_RETURN});
  driver.Start();
  EXPECT_EQ(TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr), TRUE);
  EXPECT_TRUE(commands.empty());  // posted, not sent
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(commands, std::vector<UINT>{102});
  EXPECT_EQ(recorder.Lines(), (std::vector<std::string>{
                                  "menu: Menu, 5 items",
                                  "item: Set as destination, 1 of 5",
                                  "item: Set as virtual position, 2 of 5",
                                  "item: Send my location, 3 of 5, unavailable",
                                  "item: Search, 4 of 5, submenu",
                                  "menu: Menu, 2 items",
                                  "item: Street, 1 of 2",
                                  "closed: Menu",
                                  "item: Search, 4 of 5, submenu",
                                  "item: Send my location, 3 of 5, unavailable",
                                  "item: Set as virtual position, 2 of 5",
                                  "closed: Menu",
                              }));
  // Cancelled: nothing posted, still TRUE.
  Driver cancel;
  cancel.Keys({VK_ESCAPE});
  cancel.Start();
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_NONOTIFY, 0, 0, owner, nullptr), TRUE);
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_EQ(commands, std::vector<UINT>{102});
  DestroyWindow(owner);
  DestroyMenu(menu);
}

TEST(Menus, MenuCallsAndHandlesThatAreGone) {
  HMENU menu = MakeMenu();
  HMENU search = GetSubMenu(menu, 4);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 6);
  EXPECT_EQ(GetMenuItemID(menu, 1), 102u);
  EXPECT_EQ(GetMenuItemID(menu, 4), static_cast<UINT>(-1));  // a sub-menu
  EXPECT_EQ(GetMenuItemID(menu, 9), static_cast<UINT>(-1));

  // By command reaches into sub-menus; by position stays in the menu.
  EXPECT_EQ(MenuText(menu, 202, MF_BYCOMMAND), "City");
  EXPECT_EQ(MenuText(menu, 0, MF_BYPOSITION), "Set as destination");
  WCHAR small[5];
  EXPECT_EQ(GetMenuStringW(menu, 101, small, 5, MF_BYCOMMAND), 4);
  EXPECT_EQ(U8(small), "Set ");
  EXPECT_TRUE(InsertMenuW(menu, 202, MF_BYCOMMAND | MF_STRING, 205, u"Postal code"));
  EXPECT_EQ(MenuText(search, 1, MF_BYPOSITION), "Postal code");
  EXPECT_TRUE(InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING, 100, u"Where am I"));
  EXPECT_EQ(GetMenuItemID(menu, 0), 100u);
  EXPECT_TRUE(ModifyMenuW(menu, 104, MF_BYCOMMAND | MF_STRING, 105, u"Exit and unload"));
  EXPECT_EQ(MenuText(menu, 105, MF_BYCOMMAND), "Exit and unload");
  EXPECT_FALSE(ModifyMenuW(menu, 104, MF_BYCOMMAND | MF_STRING, 106, u"gone"));

  // Enabling and checking give the previous state.
  EXPECT_EQ(EnableMenuItem(menu, 103, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
  EXPECT_EQ(EnableMenuItem(menu, 103, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
  EXPECT_EQ(EnableMenuItem(menu, 999, MF_BYCOMMAND | MF_GRAYED), -1);
  EXPECT_EQ(CheckMenuItem(menu, 201, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(GetMenuState(menu, 201, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(menu, 999, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));

  // A menu cannot hold itself, nor a sub-menu that already belongs to one.
  EXPECT_FALSE(AppendMenuW(search, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), u"Loop"));
  EXPECT_FALSE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), u"Self"));
  HMENU other = CreatePopupMenu();
  EXPECT_FALSE(AppendMenuW(other, MF_POPUP, reinterpret_cast<UINT_PTR>(search), u"Stolen"));

  // RemoveMenu hands the sub-menu back; DeleteMenu destroys it.
  EXPECT_TRUE(RemoveMenu(menu, 5, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(search));
  EXPECT_TRUE(AppendMenuW(other, MF_POPUP, reinterpret_cast<UINT_PTR>(search), u"Search"));
  EXPECT_TRUE(DeleteMenu(other, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(search));

  // Destroying a menu destroys its sub-menus; gone handles answer failure.
  HMENU inner = CreatePopupMenu();
  AppendMenuW(inner, MF_STRING, 1, u"One");
  AppendMenuW(other, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), u"Inner");
  EXPECT_TRUE(DestroyMenu(other));
  EXPECT_FALSE(IsMenu(inner));
  EXPECT_FALSE(DestroyMenu(other));
  EXPECT_FALSE(AppendMenuW(other, MF_STRING, 1, u"x"));
  EXPECT_EQ(GetMenuItemCount(other), -1);
  EXPECT_EQ(GetSubMenu(other, 0), nullptr);
  Handler plain;
  HWND owner = uitest::MakeWindow(&plain);
  EXPECT_FALSE(TrackPopupMenuEx(other, TPM_RETURNCMD, 0, 0, owner, nullptr));
  EXPECT_FALSE(TrackPopupMenuEx(reinterpret_cast<HMENU>(std::uintptr_t{0x1234}), 0, 0, 0, owner, nullptr));
  HMENU empty = CreatePopupMenu();
  EXPECT_FALSE(TrackPopupMenuEx(empty, TPM_RETURNCMD, 0, 0, owner, nullptr));
  EXPECT_FALSE(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, nullptr, nullptr));
  EXPECT_FALSE(EndMenu());
  DestroyWindow(owner);
  EXPECT_FALSE(TrackPopupMenuEx(menu, TPM_RETURNCMD, 0, 0, owner, nullptr));
  DestroyMenu(empty);
  DestroyMenu(menu);

  // Templates.
  static const MenuTemplateItem kInner[] = {
      {32944, u"Clear entry"}, {0, nullptr, MF_SEPARATOR}, {2, u"Cancel", MF_GRAYED}};
  static const MenuTemplateItem kTop[] = {{32803, u"Next"}, {32800, u"Menu", 0, kInner}};
  ASSERT_TRUE(platform::ui::RegisterMenuTemplate(nullptr, 301, kTop));
  HMENU loaded = LoadMenuW(nullptr, MAKEINTRESOURCEW(301));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(GetMenuItemCount(loaded), 2);
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(loaded, 1)), 3);
  EXPECT_EQ(GetMenuState(loaded, 2, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
  EXPECT_EQ(GetMenuState(loaded, 2, MF_BYPOSITION), static_cast<UINT>(-1));
  EXPECT_EQ(LoadMenuW(nullptr, MAKEINTRESOURCEW(302)), nullptr);
  DestroyMenu(loaded);
}

// ---- message boxes ------------------------------------------------------------------

constexpr int kExit = 1050;

const DialogItem kMainItems[] = {
    {ControlKind::kEdit, 1000, u"Oak"},
    {ControlKind::kButton, kExit, u"Exit"},
};
const DialogTemplate kMain{u"Tirvane2", 0, kMainItems};

using uitest::Probe;
using uitest::ProbeProc;

TEST(MessageBoxes, AMessageBoxOverADialogIsAnsweredByKeys) {
  struct Case {
    UINT type;
    std::vector<UINT> keys;
    int answer;
  };
  const Case cases[] = {
      {MB_YESNO | MB_ICONQUESTION, {VK_RETURN}, IDYES},
      {MB_YESNO, {VK_DOWN, VK_RETURN}, IDNO},
      {MB_YESNO, {VK_ESCAPE}, IDNO},
      {MB_YESNO, {'2'}, IDNO},
      {MB_OKCANCEL, {VK_TSOFT2}, IDCANCEL},
      {MB_OKCANCEL, {VK_TSOFT1}, IDOK},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, {VK_RETURN}, IDNO},
      {MB_YESNOCANCEL, {VK_ESCAPE}, IDCANCEL},
      {MB_YESNOCANCEL, {VK_UP, VK_RETURN}, IDCANCEL},
      {MB_OK, {VK_ESCAPE}, IDOK},
      {MB_ABORTRETRYIGNORE, {VK_ESCAPE, '4', '2'}, IDRETRY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " keys " << c.keys.size());
    int focusAfter = 0;
    Probe probe;
    probe.handler = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
      if (message == WM_INITDIALOG) {
        SetFocus(GetDlgItem(dialog, kExit));
        return FALSE;
      }
      if (message == WM_COMMAND && LOWORD(wParam) == kExit) {
        const int answer = MessageBoxW(dialog, u"Exit Tirvane?", u"Tirvane", c.type);
        focusAfter = GetDlgCtrlID(GetFocus());
        EndDialog(dialog, answer);
        return TRUE;
      }
      return FALSE;
    };
    Driver driver;
    driver.Keys({VK_RETURN});
    for (UINT vk : c.keys) driver.Keys({vk});
    driver.Start();
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kMain, nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe)), c.answer);
    EXPECT_TRUE(driver.Done());
    // The focus went back to the button that opened the box.
    EXPECT_EQ(focusAfter, kExit);
  }
  // An owner that is gone.
  HWND gone = uitest::MakeWindow(nullptr);
  DestroyWindow(gone);
  EXPECT_EQ(MessageBoxW(gone, u"x", u"y", MB_OK), 0);
}

// ---- soft keys -------------------------------------------------------------------------

const MenuTemplateItem kWizardMenu[] = {
    {32944, u"Clear entry"}, {32802, u"Back"}, {0, nullptr, MF_SEPARATOR}, {2, u"Cancel"}};
const MenuTemplateItem kWizardBar[] = {{32803, u"Next"}, {32800, u"Menu", 0, kWizardMenu}};

const DialogItem kWizardItems[] = {
    {ControlKind::kStatic, 100, u"City"},
    {ControlKind::kEdit, 1000, u"Oak"},
    {ControlKind::kListView, 1005},
};
const DialogTemplate kWizard{u"", 0, kWizardItems};

TEST(SoftKeys, SoftKeysGiveCommandsOrMenusAndTheBackKeyComesAsAHotKey) {
  ASSERT_TRUE(platform::ui::RegisterMenuTemplate(nullptr, 239, kWizardBar));
  std::vector<std::string> log;
  HWND bar = nullptr;
  HWND dialog = nullptr;
  Probe probe;
  probe.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
    switch (message) {
      case WM_INITDIALOG: {
        dialog = hwnd;
        SHMENUBARINFO info{};
        info.cbSize = sizeof(info);
        info.hwndParent = hwnd;
        info.nToolBarId = 239;
        EXPECT_TRUE(SHCreateMenuBar(&info));
        // A second bar replaces the first.
        HWND first = info.hwndMB;
        EXPECT_TRUE(SHCreateMenuBar(&info));
        EXPECT_FALSE(IsWindow(first));
        bar = info.hwndMB;
        EXPECT_EQ(SHFindMenuBar(hwnd), bar);
        SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK,
                     MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
        return TRUE;
      }
      case WM_HOTKEY:
        log.push_back(std::string("hotkey ") +
                      ((LOWORD(static_cast<std::uintptr_t>(lParam)) & MOD_KEYUP) != 0 ? "up" : "down"));
        SHSendBackToFocusWindow(message, wParam, lParam);
        return TRUE;
      case WM_INITMENUPOPUP:
        log.push_back("init popup");
        return TRUE;
      case WM_EXITMENULOOP:
        log.push_back("exit menu");
        return TRUE;
      case WM_COMMAND:
        if (HIWORD(wParam) != 0) return TRUE;  // the edit's notifications
        log.push_back("command " + std::to_string(LOWORD(wParam)));
        if (LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, IDCANCEL);
        return TRUE;
      default:
        return FALSE;
    }
  };
  auto text = [&] {
    WCHAR buffer[16];
    GetDlgItemTextW(dialog, 1000, buffer, 16);
    return U8(buffer);
  };
  std::vector<std::string> seen;
  Driver driver;
  driver.Keys({VK_END, VK_TSOFT1});                               // "Next"
  driver.Keys({VK_TBACK}).Then([&] { seen.push_back(text()); });  // Back erases in the edit
  driver.Keys({VK_TSOFT2, VK_DOWN, VK_RETURN});                   // the menu's "Back"
  driver.Then([&] {
    // Renamed and disabled soft keys.
    TBBUTTONINFOW info{};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_TEXT;
    info.pszText = const_cast<LPWSTR>(u"Search");
    EXPECT_TRUE(SendMessageW(bar, TB_SETBUTTONINFOW, 32803, reinterpret_cast<LPARAM>(&info)));
    WCHAR label[16];
    info.pszText = label;
    info.cchText = 16;
    info.dwMask = TBIF_TEXT | TBIF_STATE;
    EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONINFOW, 32803, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(U8(label), "Search");
    EXPECT_EQ(info.fsState, TBSTATE_ENABLED);
    const platform::ui::ScreenSnapshot screen = platform::ui::SnapshotScreen();
    EXPECT_EQ(U8(screen.leftSoftKey), "Search");
    EXPECT_EQ(U8(screen.rightSoftKey), "Menu");
    SendMessageW(bar, TB_ENABLEBUTTON, 32803, MAKELPARAM(FALSE, 0));
    HMENU popup = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETSUBMENU, 0, 32800));
    EXPECT_EQ(GetMenuItemCount(popup), 4);
    EnableMenuItem(popup, 32802, MF_BYCOMMAND | MF_GRAYED);
  });
  driver.Keys({VK_TSOFT1});                                 // disabled: nothing
  driver.Keys({VK_TSOFT2, VK_DOWN, VK_RETURN, VK_ESCAPE});  // greyed "Back": nothing, menu cancelled
  driver.Keys({VK_DOWN, VK_TBACK});                         // in the list, Back cancels the dialog
  driver.Start();
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kWizard, nullptr, ProbeProc, reinterpret_cast<LPARAM>(&probe)), IDCANCEL);
  EXPECT_TRUE(driver.Done());
  EXPECT_EQ(seen, std::vector<std::string>{"Oa"});
  EXPECT_EQ(log, (std::vector<std::string>{"command 32803", "hotkey down", "hotkey up", "init popup", "exit menu",
                                           "command 32802", "init popup", "exit menu", "hotkey down", "command 2"}));
  // The bar went with its dialog.
  EXPECT_FALSE(IsWindow(bar));
  EXPECT_FALSE(SHSendBackToFocusWindow(WM_KEYDOWN, VK_ESCAPE, 0));
}

}  // namespace
