// The engine as the program starts it (made by its class id, started by the
// session) under the main window on the demo map: what Start said went
// wrong is heard once the main screen stands, and reconnecting the receiver
// stops and starts the engine, reopening a receiver that was missing, with
// one tick thread however often it runs and the events heard after it.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/screens/Screen.h"
#include "app/shell/DeviceServices.h"
#include "app/shell/ShellUtilities.h"
#include "platform/os/debug.h"
#include "platform/os/module.h"
#include "platform/os/resource.h"
#include "platform/os/text.h"
#include "tests/app/screens/main_dialog_demo_fixture.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/app/shell/ui_fixture.h"

namespace {

using enginetest::Utf8;
using shell_test::Texts;
using shell_test::Transcript;

constexpr UINT kReconnectCommand = 32830;
constexpr UINT kReceiverNotOpenedText = 20058;

// Threads of this process now.
int ProcessThreads() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
  }
  return count;
}

std::u16string EnglishText(UINT id) {
  HMODULE module = LoadLibraryW(platform::Utf8ToUtf16(LEXIFORN_EN_PATH).c_str());
  if (module == nullptr) return {};
  std::u16string text = platform::LoadStringResource(module, id);
  FreeLibrary(module);
  return text;
}

class StartedByTheSession : public screens_test::MainDialogDemoTest {
 protected:
  void SetUp() override {
    MainDialogDemoTest::SetUp();
    if (HasFatalFailure()) return;
    platform::SetDebugOutputSink([this](const std::u16string& line) {
      std::lock_guard<std::mutex> hold(logLock_);
      log_.push_back(Utf8(line));
    });
    ASSERT_TRUE(shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, u"SettingsDirectory",
                                      u"\\settings"));
    std::filesystem::copy_file(LEXIFORN_EN_PATH, root_ + "/settings/Lexiforn_EN.dll");
    Register(DORVANTA_LIBRARY_PATH);
    // The receiver replays a trace that is not there yet.
    LayOutTheDemoMaps({.trace = u"\\walk.trc", .units = Imperial});
  }
  void TearDown() override {
    if (dialog_ != nullptr) dialog_->GetCoreSession().StopCore();
    MainDialogDemoTest::TearDown();
    platform::SetDebugOutputSink({});
  }

  // The engine made and started by the window's session, then the window
  // and the program's sink as start-up leaves them.
  void StartAndMakeWindow() {
    shell::CCoreSession& session = dialog_->GetCoreSession();
    ASSERT_TRUE(session.CreateCore());
    ASSERT_TRUE(session.StartCore());
    ASSERT_TRUE(clock_.AwaitTimedWaits(1)) << "the tick thread waits";
    main_ = dialog_->Create(nullptr);
    ASSERT_NE(main_, nullptr);
    ASSERT_NO_FATAL_FAILURE(AttachSink());
  }
  void Reconnect() {
    SendMessageW(main_, WM_COMMAND, kReconnectCommand, 0);
    shell_test::PumpMessages();
  }
  Held<IGPSCore> Core() { return Held<IGPSCore>(dialog_->GetCoreSession().GetCore()); }
  GPSType ReceiverType() {
    IGPSSettingsObject* raw = nullptr;
    EXPECT_EQ(Core()->GPSGetSettings(&raw), S_OK);
    const Held<IGPSSettingsObject> settings(raw);
    GPSType type = GPSTypeNone;
    if (raw != nullptr) raw->GetGPSReceiverType(&type);
    return type;
  }
  int LoggedLines(const std::string& part) {
    std::lock_guard<std::mutex> hold(logLock_);
    return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    }));
  }

  std::mutex logLock_;
  std::vector<std::string> log_;
};

// The receiver is not there as the engine starts: Start's text for it is
// logged, and heard once, after the main screen's title, when the screen
// stands.
TEST_F(StartedByTheSession, WhatStartSaidIsHeardOnceTheMainScreenStands) {
  const std::u16string notOpened = EnglishText(kReceiverNotOpenedText);
  ASSERT_FALSE(notOpened.empty());
  Transcript::Get().Take();
  ASSERT_NO_FATAL_FAILURE(StartAndMakeWindow());
  EXPECT_EQ(LoggedLines("IGPSCore::Start: " + Utf8(notOpened)), 1);
  EXPECT_EQ(Transcript::Get().Take(), Texts{}) << "nothing before the screen stands";
  Wait(screens::kFirstScreenDelayMs);
  ASSERT_EQ(dialog_->GetCurrentScreenId(), screens::kMainStatusScreen);
  const Texts heard = Transcript::Get().Take();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(Utf8(heard.front()), Utf8(T(179))) << "the screen's title first";
  EXPECT_EQ(std::count(heard.begin(), heard.end(), notOpened), 1);
  Wait(screens::kFirstScreenDelayMs);
  const Texts later = Transcript::Get().Take();
  EXPECT_EQ(std::count(later.begin(), later.end(), notOpened), 0) << "said once";
}

// The trace appears after the start; reconnecting opens it. A hundred
// reconnects leave one tick thread (the process has one thread fewer once
// polling is off), the receiver's settings as they were, and the walk's
// events heard as before.
TEST_F(StartedByTheSession, ReconnectingReopensTheReceiverAndKeepsOneTickThread) {
  const std::u16string notOpened = EnglishText(kReceiverNotOpenedText);
  ASSERT_NO_FATAL_FAILURE(StartAndMakeWindow());
  Wait(screens::kFirstScreenDelayMs);
  Transcript::Get().Take();
  ASSERT_EQ(ReceiverType(), GPSTypeSimulated);

  WriteTheDemoWalk();
  Reconnect();
  const Texts first = Transcript::Get().Take();
  EXPECT_NE(std::find(first.begin(), first.end(), T(357)), first.end()) << "the busy indicator's text";
  EXPECT_EQ(std::count(first.begin(), first.end(), notOpened), 0) << "the receiver opened";
  EXPECT_EQ(dialog_->GetCoreSession().GetState(), shell::CCoreSession::kStateStarted);
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  const int threads = ProcessThreads();

  for (int i = 0; i < 100; ++i) {
    Reconnect();
    ASSERT_EQ(dialog_->GetCoreSession().GetState(), shell::CCoreSession::kStateStarted) << i;
  }
  EXPECT_EQ(LoggedLines("IGPSCore::Start: "), 1) << "only the first start missed the receiver";
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  EXPECT_EQ(ProcessThreads(), threads);
  ASSERT_EQ(Core()->GPSTurnOffAutomaticPolling(), S_OK);
  EXPECT_EQ(ProcessThreads(), threads - 1) << "one tick thread";
  ASSERT_EQ(Core()->GPSTurnOnAutomaticPolling(), S_OK);
  ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  EXPECT_EQ(ReceiverType(), GPSTypeSimulated) << "a reconnect keeps the receiver's settings";

  // The walk's first minute: its events reach the program's sink again.
  Transcript::Get().Take();
  const DWORD before = history_.GetCount();
  for (int tick = 0; tick < 60; ++tick) Wait(1000);
  EXPECT_GT(history_.GetCount(), before) << "events after the reconnects";
  std::u16string newest;
  shell::CAnnouncementHistory::Position position;
  ASSERT_TRUE(history_.GetFirst(position, newest));
  const Texts heard = Transcript::Get().Take();
  // The history keeps the spoken description with the event's name after it.
  EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [&](const std::u16string& text) {
    return !text.empty() && newest.rfind(text, 0) == 0;
  })) << Utf8(newest);
}

}  // namespace
