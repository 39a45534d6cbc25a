// The main window as the program makes it, on the real engine on the demo
// map: the engine started as the engine's own tests start it, the program's
// event sink with the real event table, the English catalogue from the
// reader's folder and speech through the transcript speech library. A test
// starts the engine (StartEngine), makes the window (dialog_->Create) and
// then attaches the engine and the sink as start-up leaves them before the
// loop runs (AttachEngineAndSink; AttachSink alone where the window's session
// made and started the engine). A suite whose windows other processes reach
// listens in a runtime folder of its own (ListenInAFolderOfItsOwn).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "app/screens/AutomaticEvents.h"
#include "app/screens/MainDialog.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/AutoEventSink.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "app/shell/VibrationPlayer.h"
#include "platform/ui/remote.h"
#include "tests/app/shell/demo_session_fixture.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/app/shell/ui_fixture.h"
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

}  // namespace screens_test
