// A main window for the screens' tests, made as the program makes its own: a
// dialog with the status line above the main list (subclassed as the main
// list), on the device root and the virtual clock of the test's base (a
// window test's, or an engine test's with the real engine), the English
// catalogue from the reader's folder and speech through a fake speech
// library that keeps a transcript. Its host answers the screens with these
// windows; its timers are the window's, and their firings are noted with
// the virtual time.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/screens/PoiSelection.h"
#include "app/screens/PopupMenus.h"
#include "app/screens/ScreenHost.h"
#include "app/screens/ScreenManager.h"
#include "app/shell/AccessibleList.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/BusyIndicator.h"
#include "app/shell/CoreSession.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/ui/dialog.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/quiet_session_window.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/app/shell/ui_fixture.h"

namespace screens_test {

using shell_test::Texts;
using shell_test::Transcript;
using Lines = std::vector<std::string>;

inline constexpr int kListId = 1000;
inline constexpr int kStatusId = 1001;

// The main window on top of `Base`, a test fixture that gives the device
// root (`folder_`) and the virtual clock: the windows' tests' own
// (ScreenTest), or one that runs the engine as well.
template <class Base>
class ScreenHostTest : public Base, public screens::IScreenHost {
 protected:
  using Base::folder_;
  static void Pump() { shell_test::PumpMessages(); }

  void SetUp() override {
    Base::SetUp();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(Transcript::Get().loaded()) << dlerror();
    ASSERT_TRUE(shell::BindScreenReader());
    ASSERT_NO_FATAL_FAILURE(
        shell_test::InstallReaderFolder(this->folder_.path(), {"OLVMsgSvr.dll.so", "OLVDynUtils.dll.so"}));
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));

    static const platform::ui::DialogItem kItems[] = {{platform::ui::ControlKind::kStatic, kStatusId},
                                                      {platform::ui::ControlKind::kListView, kListId}};
    static const platform::ui::DialogTemplate kMain{u"Tirvane", 0, kItems};
    main_ = CreateDialogIndirectParamW(nullptr, &kMain, nullptr, Proc, reinterpret_cast<LPARAM>(this));
    ASSERT_NE(main_, nullptr);
    list_ = GetDlgItem(main_, kListId);
    status_ = GetDlgItem(main_, kStatusId);
    ASSERT_TRUE(shell::SubclassMainList(list_, manager_.MainListHandler()));
    SetFocus(list_);
    shell_test::PumpMessages();
    start_ = GetTickCount();
    Transcript::Get().Take();
  }
  void TearDown() override {
    manager_.Clear();
    if (main_ != nullptr) DestroyWindow(main_);
    Pump();
    Base::TearDown();
  }

  // ---- the host ----
  HWND GetMainWindow() override { return main_; }
  HWND GetMainList() override { return list_; }
  HWND GetStatusLine() override { return status_; }
  void SetStatusLineColour(COLORREF colour) override { statusColour_ = colour; }
  void StartTimer(UINT id, UINT milliseconds) override { SetTimer(main_, id, milliseconds, nullptr); }
  void StopTimer(UINT id) override { KillTimer(main_, id); }
  shell::CBusyIndicator& GetBusyIndicator() override { return busy_; }
  void RebuildMenuBar() override {
    ++menuBars_;
    shell::CreateMainMenuBar(catalog_, main_);
  }
  shell::CCoreSession& GetCoreSession() override { return session_; }
  bool IsLookaroundEnabled() override { return lookaround_; }
  void SetLookaroundEnabled(bool on) override { lookaround_ = on; }
  shell::CStringCatalog& GetCatalog() override { return catalog_; }
  shell::CAnnouncementHistory& GetAnnouncementHistory() override { return history_; }
  DWORD GetCurrentScreenId() override { return manager_.GetCurrentScreenId(); }
  screens::CPopupMenuContext& GetPopupMenuContext() override { return popupMenus_; }
  screens::PoiSelection& GetPoiSelection() override { return poiSelection_; }
  ILocationObject* GetLocationForDetails() override { return detailsLocation_.get(); }
  void ShowScreen(DWORD id, DWORD argument) override { manager_.ShowScreen(id, argument, TRUE, TRUE); }
  void Speak(const std::u16string& text) override { shell::SpeakText(text.c_str()); }
  void SpeakDelayed(const std::u16string& text, UINT) override { delayed_.push_back(text); }

  // ---- what the test reads ----
  // The main list's rows, top first.
  Texts Rows() const {
    Texts rows;
    const int count = static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
      char16_t text[1024] = {};
      LVITEMW item{};
      item.pszText = text;
      item.cchTextMax = 1024;
      SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      rows.emplace_back(text);
    }
    return rows;
  }
  int FocusedRow() const {
    return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  }
  std::u16string StatusText() const {
    char16_t text[256] = {};
    GetWindowTextW(status_, text, 256);
    return text;
  }
  // Milliseconds on the virtual clock since the window stood.
  DWORD Now() const { return GetTickCount() - start_; }

  // Notes a line of what happened, in order.
  void Note(const std::string& line) { log_.push_back(line); }

  static INT_PTR Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* self = reinterpret_cast<ScreenHostTest*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (self == nullptr) return FALSE;
    if (message == WM_COMMAND) {
      self->commands_.push_back({LOWORD(wParam), self->manager_.GetCurrentScreenId()});
      return FALSE;
    }
    if (message != WM_TIMER) return FALSE;
    // Timer 1 goes on; the others fire once, as the main window's do.
    if (wParam != screens::kTimerScreenRefresh) KillTimer(dialog, wParam);
    self->Note("timer " + std::to_string(wParam) + " @" + std::to_string(self->Now()));
    if (self->onTimer_) self->onTimer_(wParam);
    return TRUE;
  }

  shell::CStringCatalog catalog_;
  shell_test::QuietSessionWindow sessionWindow_;
  shell::CCoreSession session_{catalog_, sessionWindow_};
  screens::CPopupMenuContext popupMenus_{catalog_, session_};
  screens::PoiSelection poiSelection_;
  shell::EngineRef<ILocationObject> detailsLocation_;
  shell::CBusyIndicator busy_;
  shell::CAnnouncementHistory history_;
  bool lookaround_ = true;
  COLORREF statusColour_ = 0;
  int menuBars_ = 0;
  Texts delayed_;
  Lines log_;
  // The commands the main window received, each with the id of the screen
  // current as it arrived.
  using Command = std::pair<WORD, DWORD>;
  std::vector<Command> commands_;
  // What a test has the main window do when a timer fires, beside noting it.
  std::function<void(UINT_PTR)> onTimer_;
  HWND main_ = nullptr;
  HWND list_ = nullptr;
  HWND status_ = nullptr;
  DWORD start_ = 0;
  screens::CScreenManager manager_{*this, [this](DWORD id, screens::IScreenHost& host) { return Make(id, host); }};

  // The screens the test's manager makes; the program's by default.
  virtual std::unique_ptr<screens::CScreen> Make(DWORD id, screens::IScreenHost& host) {
    return screens::CreateProgramScreen(id, host);
  }
};

// The main window on the windows' tests' own device root and clock.
class ScreenTest : public ScreenHostTest<shell_test::WindowTest> {};

}  // namespace screens_test
