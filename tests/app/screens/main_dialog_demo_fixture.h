// The main window as the program makes it, on the real engine on the demo
// map: the engine started as the engine's own tests start it, the program's
// event sink with the real event table, the English catalogue from the
// reader's folder and speech through the transcript speech library. A test
// starts the engine (StartEngine), makes the window (dialog_->Create) and
// then attaches the engine and the sink as start-up leaves them before the
// loop runs (AttachEngineAndSink; AttachSink alone where the window's session
// made and started the engine). A suite whose windows other processes reach
// listens in a runtime folder of its own (ListenInAFolderOfItsOwn).
//
// MainDialogKeysTest adds what the tests of the window's commands share: the
// commands sent as the menus send them, the message boxes, menus and dialogs
// they open answered by keys as they open, and the engine's destination and
// route read back through IGPSCore.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/screens/AutomaticEvents.h"
#include "app/screens/MainDialog.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/AutoEventSink.h"
#include "app/shell/InputDialog.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "app/shell/VibrationPlayer.h"
#include "platform/ui/remote.h"
#include "platform/ui/screen.h"
#include "tests/app/shell/demo_session_fixture.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/app/shell/ui_fixture.h"
#include "tests/engine/support/nmea_trace.h"
#include "tests/support/temp_folder.h"

namespace screens_test {

class MainDialogDemoTest : public enginetest::DemoSessionTest {
 protected:
  void SetUp() override {
    DemoSessionTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(shell_test::Transcript::Get().loaded()) << dlerror();
    ASSERT_TRUE(shell::BindScreenReader());
    shell::SetSpeechOff(FALSE);
    ASSERT_NO_FATAL_FAILURE(shell_test::InstallReaderFolder(root_, {"OLVMsgSvr.dll.so", "OLVDynUtils.dll.so"}));
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
    shell_test::SetString(u"System\\Device", u"SoundPlayer", u"none");
    shell_test::SetString(shell::kProgramKey, u"SettingsDirectory", u"\\Settings");
    ASSERT_TRUE(player_.Init());
    table_.LoadEvents();
    dialog_ = std::make_unique<screens::CMainDialog>(
        screens::CMainDialog::Parts{catalog_, history_, &table_, nullptr});
  }
  void TearDown() override {
    // The engine lets go of the sink as it stops; nothing is posted after.
    if (engine_ != nullptr) engine_->Stop();
    shell_test::PumpMessages();
    if (dialog_ != nullptr) {
      dialog_->SetEventSink(nullptr);
      dialog_->GetCoreSession().AttachStartedCore(nullptr);
    }
    dialog_.reset();
    shell_test::PumpMessages();
    programSink_.reset();
    player_.Term();
    shell::SetSpeechOff(FALSE);
    DemoSessionTest::TearDown();
  }

  // The started engine attached to the window's session and the program's
  // sink given to the window, which registers it on timer 2.
  void AttachEngineAndSink() {
    ASSERT_NE(main_, nullptr);
    dialog_->GetCoreSession().AttachStartedCore(engine_.get());
    ASSERT_NO_FATAL_FAILURE(AttachSink());
  }
  // The program's sink given to the window, which registers it on timer 2.
  void AttachSink() {
    ASSERT_NE(main_, nullptr);
    shell::CAutoEventSink* sink = nullptr;
    ASSERT_TRUE(SUCCEEDED(shell::CAutoEventSink::CreateObject(&sink)));
    programSink_.reset(sink);
    shell::AutoEventContext context;
    context.pTable = &table_;
    context.pPlayer = &player_;
    context.pCatalog = &catalog_;
    context.pHistory = &history_;
    context.pHost = &dialog_->GetAutoEventHost();
    context.hMainWnd = main_;
    sink->Attach(context);
    dialog_->SetEventSink(static_cast<IAutoEventCallback*>(sink));
  }

  std::u16string T(DWORD number) { return catalog_.GetText(number); }

  // `ms` on the virtual clock, the queue handled after.
  void Wait(DWORD ms) {
    clock_.Advance(ms);
    shell_test::PumpMessages();
  }

  // For SetUpTestSuite: the processes meet in a runtime folder of this test
  // program's own (XDG_RUNTIME_DIR, one for the whole run, made before
  // anything listens), so test programs running beside it never see each
  // other's windows; then this process listens.
  static void ListenInAFolderOfItsOwn(std::string_view name) {
    static testing_support::TempFolder runtime(name);
    static const bool set = ::setenv("XDG_RUNTIME_DIR", runtime.string().c_str(), 1) == 0;
    ASSERT_TRUE(set);
    ASSERT_TRUE(platform::ui::ListenToOtherProcesses());
  }

  shell::CStringCatalog catalog_;
  shell::CAnnouncementHistory history_;
  screens::CAutomaticEvents table_{&catalog_};
  shell::CVibrationPlayer player_;
  std::unique_ptr<shell::CAutoEventSink, com::Releaser> programSink_;
  std::unique_ptr<screens::CMainDialog> dialog_;
  HWND main_ = nullptr;
};

// A short press of a key at the window (null: the focused one).
inline void PressAt(HWND window, UINT vk) {
  const DWORD now = GetTickCount();
  platform::ui::InjectKey(window, vk, true, now);
  platform::ui::InjectKey(window, vk, false, now);
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every file below `folder`, by its path relative to it, but the device's
// journal, which the window system writes on its own.
inline std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_regular_file() && name.find("device-journal") == std::string::npos) files.insert(name);
  }
  return files;
}

class MainDialogKeysTest : public MainDialogDemoTest {
 protected:
  using Answer = std::function<void(HWND)>;
  using Texts = shell_test::Texts;

  void SetUp() override {
    MainDialogDemoTest::SetUp();
    if (HasFatalFailure()) return;
    listener_ = platform::ui::AddScreenListener(
        [this](platform::ui::ScreenEvent event, HWND window, const std::u16string& text) {
          Shown(event, window, text);
        });
  }
  void TearDown() override {
    platform::ui::RemoveScreenListener(listener_);
    MainDialogDemoTest::TearDown();
  }

  // What opened, as the window system tells its listeners. Here: a menu
  // (the route-to-destination menu offered after a new destination) noted
  // and closed with Escape, a message box noted and answered by `yes_`, and
  // any other dialog than the main window noted and given the next answer
  // in line (Escape with none left).
  virtual void Shown(platform::ui::ScreenEvent event, HWND window, const std::u16string& text) {
    if (event == platform::ui::ScreenEvent::kMenuShown) {
      notes_.push_back("menu " + enginetest::Utf8(text));
      PressAt(nullptr, VK_ESCAPE);
    } else if (event == platform::ui::ScreenEvent::kMessageBox) {
      AnswerTheBox(window, text);
    } else if (event == platform::ui::ScreenEvent::kDialogShown && window != main_) {
      notes_.push_back("dialog " + enginetest::Utf8(text));
      AnswerNext(window, VK_ESCAPE);
    }
  }
  // The message box noted and answered: OK (Yes) with `yes_`, else Escape.
  void AnswerTheBox(HWND window, const std::u16string& text) {
    notes_.push_back("box " + enginetest::Utf8(text));
    PressAt(window, yes_ ? VK_TSOFT1 : VK_ESCAPE);
  }
  // The next answer in line given to `window`; with none left, `noneLeft`
  // pressed at it.
  void AnswerNext(HWND window, UINT noneLeft) {
    if (answers_.empty()) {
      PressAt(window, noneLeft);
      return;
    }
    const Answer answer = std::move(answers_.front());
    answers_.erase(answers_.begin());
    answer(window);
  }

  // The answers: `text` typed over the preset, `text` put into the input
  // dialog's edit as a paste does (the keys type no control character),
  // each then OK; OK on the preset (or a list's first row); Cancel.
  static Answer Type(std::u16string text) {
    return [text](HWND window) {
      platform::ui::InjectChar(nullptr, VK_BACK);
      for (char16_t c : text) platform::ui::InjectChar(nullptr, c);
      PressAt(window, VK_TSOFT1);
    };
  }
  static Answer Paste(std::u16string text) {
    return [text](HWND window) {
      SetDlgItemTextW(window, shell::kInputEditId, text.c_str());
      PressAt(window, VK_TSOFT1);
    };
  }
  static Answer Ok() {
    return [](HWND window) { PressAt(window, VK_TSOFT1); };
  }
  static Answer Cancel() {
    return [](HWND window) { PressAt(window, VK_ESCAPE); };
  }

  // The engine on the demo map as `how` asks, the window made as start-up
  // makes it and its first screen shown. With `receiver` the VOV stands at
  // `at` with a fix (the engine follows routes only then); without, the
  // engine is in virtual mode there.
  void OpenAt(enginetest::Degrees at, bool receiver, enginetest::DemoMapsStart how) {
    if (receiver) {
      WriteHostFile("standing.trc", enginetest::NmeaTrace(std::vector<enginetest::TraceFix>(
                                        5, {at.latitude, at.longitude, 0.0, std::nullopt, true})));
      how.trace = u"\\standing.trc";
      ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps(how));
      ASSERT_EQ(engine_->SystemSetTestMode(VARIANT_TRUE), S_OK);
      ASSERT_EQ(engine_->GPSForceLocation(enginetest::NewLocation(at).get(), -1), S_OK);
    } else {
      ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps(how));
      ASSERT_EQ(engine_->SystemSetCurrentMode(VirtualMode), S_OK);
      ASSERT_EQ(engine_->VirtualSet(enginetest::NewLocation(at).get(), -1), S_OK);
    }
    main_ = dialog_->Create(nullptr);
    ASSERT_NE(main_, nullptr);
    ASSERT_NO_FATAL_FAILURE(AttachEngineAndSink());
    Pass(screens::kFirstScreenDelayMs);
  }

  // A command as the menus send it, then `then` milliseconds for its timers
  // to run out.
  void Command(UINT id, DWORD then = 2000) {
    PostMessageW(main_, WM_COMMAND, id, 0);
    shell_test::PumpMessages();
    Pass(then);
  }
  // The virtual clock moved on by `milliseconds`, half a second at a time,
  // the messages handled after each step.
  void Pass(DWORD milliseconds) {
    for (DWORD waited = 0; waited < milliseconds; waited += 500) Wait(500);
  }
  Texts Heard() { return shell_test::Transcript::Get().Take(); }
  static bool Has(const Texts& texts, const std::u16string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  static std::string Joined(const Texts& texts) {
    std::string all;
    for (const auto& t : texts) all += "  " + enginetest::Utf8(t) + "\n";
    return all;
  }

  // The main list's rows as shown.
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> rows;
    HWND list = dialog_->GetMainList();
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
      char16_t text[2048] = {};
      LVITEMW item{};
      item.pszText = text;
      item.cchTextMax = 2048;
      SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      rows.emplace_back(text);
    }
    return rows;
  }
  // Row `row` of the main list selected and focused.
  void SelectRow(int row) {
    LVITEMW item{};
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(dialog_->GetMainList(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }

  // The program's registry value `value`; "<none>" when it has none.
  static std::u16string Stored(const char16_t* value) {
    std::u16string text;
    if (!shell::RegReadString(shell::kRootLocalMachine, shell::kProgramKey, value, text)) return u"<none>";
    return text;
  }

  static enginetest::Degrees Where(ILocationObject* at) {
    enginetest::Degrees d;
    if (at != nullptr) {
      EXPECT_EQ(at->GetLatitude(&d.latitude), S_OK);
      EXPECT_EQ(at->GetLongitude(&d.longitude), S_OK);
    }
    return d;
  }
  // The engine's destination; false when it has none or it is not valid.
  bool Destination(enginetest::Degrees& at) {
    IDestinationObject* raw = nullptr;
    EXPECT_EQ(engine_->DestinationGet(&raw), S_OK);
    const Held<IDestinationObject> destination(raw);
    if (raw == nullptr) return false;
    VARIANT_BOOL valid = VARIANT_FALSE;
    EXPECT_EQ(raw->IsValid(&valid), S_OK);
    EXPECT_EQ(raw->GetLatitude(&at.latitude), S_OK);
    EXPECT_EQ(raw->GetLongitude(&at.longitude), S_OK);
    return valid != VARIANT_FALSE;
  }
  Held<IRouteObject> Route() {
    IRouteObject* route = nullptr;
    EXPECT_EQ(engine_->RouteGet(&route), S_OK);
    return Held<IRouteObject>(route);
  }
  // The route's waypoints as the engine gives them.
  std::vector<enginetest::Degrees> Waypoints() {
    std::vector<enginetest::Degrees> all;
    const Held<IRouteObject> route = Route();
    if (route == nullptr) return all;
    SHORT count = 0;
    EXPECT_EQ(route->GetWaypointCount(&count), S_OK);
    for (SHORT i = 1; i <= count; ++i) {
      IWaypointObject* raw = nullptr;
      EXPECT_EQ(route->GetWaypoint(i, &raw), S_OK);
      const Held<IWaypointObject> waypoint(raw);
      if (raw == nullptr) continue;
      enginetest::Degrees at;
      EXPECT_EQ(raw->GetLatitude(&at.latitude), S_OK);
      EXPECT_EQ(raw->GetLongitude(&at.longitude), S_OK);
      all.push_back(at);
    }
    return all;
  }

  // What opened, oldest first ("box …", "dialog …", "menu …").
  std::vector<std::string> notes_;
  // The answers to the dialogs yet to open, in order.
  std::vector<Answer> answers_;
  // How message boxes are answered.
  bool yes_ = true;

 private:
  int listener_ = 0;
};

}  // namespace screens_test
