// A started engine as the user program has it: a device root of the test's
// own, settings files written there before the start, a virtual clock, the
// engine object made as COM makes it, an event sink registered, and the tick
// thread driven second by second. The map engine and the database server
// are registered when a test asks for them; otherwise the engine runs
// without them, as it does when they are not installed.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "engine/core/GPSCore.h"
#include "engine/core/Utility.h"
#include "platform/com/accessors.h"
#include "platform/com/runtime.h"
#include "platform/os/clock.h"
#include "platform/os/device.h"
#include "platform/os/module.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "tests/engine/support/event_sink.h"
#include "tests/support/temp_folder.h"

namespace enginetest {

// Open descriptors of the process.
inline int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.string();
    platform::SetDeviceRoot(root_);
    platform::registry::ReloadFromDisk();
    platform::SetClock(&clock_);
    vov::ResetDebugLogDecision();
    vov::Utility::Release();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    std::filesystem::create_directories(root_ + "/settings/Debug");
    liveAtStart_ = com::LiveObjectCount();
  }
  void TearDown() override {
    if (engine_ != nullptr) {
      engine_->Stop();
      engine_.reset();
    }
    sink_.reset();
    EXPECT_EQ(com::LiveObjectCount(), liveAtStart_) << "a COM object outlived the test";
    CoUninitialize();
    vov::Utility::Release();
    vov::ResetDebugLogDecision();
    platform::SetClock(nullptr);
    platform::registry::ReloadFromDisk();
    platform::SetDeviceRoot("");
  }

  // Registers an in-process server of the build (its DllRegisterServer).
  static void Register(const char* libraryPath) {
    EXPECT_EQ(RegisterServerLibrary(platform::Utf8ToUtf16(libraryPath).c_str()), S_OK)
        << platform::LastModuleError();
  }

  // Writes the settings files the engine reads at Start: a simulated
  // receiver replaying `trace` (a phone path), and whatever `adjust` sets.
  void WriteSettings(const std::u16string& trace,
                     const std::function<void(vov::Utility&)>& adjust = {}) {
    std::shared_ptr<vov::Utility> utility = vov::Utility::Instance();
    ASSERT_EQ(utility->LoadSystemSettings(u"\\settings"), S_OK);
    vov::GPSSettings& receiver = utility->GPSSettings().Record();
    receiver.receiverType = trace.empty() ? GPSTypeNone : GPSTypeSimulated;
    receiver.simulatedGPSFile = trace;
    if (adjust) adjust(*utility);
    ASSERT_EQ(utility->SaveSystemSettings(), vov::SettingsFileResult::kWritten);
    ASSERT_EQ(utility->SaveGPSSettings(), vov::SettingsFileResult::kWritten);
    ASSERT_EQ(utility->SaveLookaroundSettings(), vov::SettingsFileResult::kWritten);
    ASSERT_EQ(utility->SaveRouteSettings(), vov::SettingsFileResult::kWritten);
    utility.reset();
    vov::Utility::Release();
  }

  void WriteHostFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(root_ + "/" + name, std::ios::binary);
    out << bytes;
  }
  std::string ReadHostFile(const std::string& name) const {
    std::ifstream in(root_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A new engine with a sink registered after a Start that gave `result`.
  void MakeEngine() {
    GPSCore* engine = nullptr;
    ASSERT_EQ(GPSCore::CreateObject(&engine), S_OK);
    engine_.reset(engine);
    EventSink* sink = nullptr;
    ASSERT_EQ(EventSink::CreateObject(&sink), S_OK);
    sink_.reset(sink);
  }
  std::u16string Start() {
    com::Bstr folder;
    EXPECT_TRUE(folder.Assign(u"\\settings"));
    BSTR result = nullptr;
    EXPECT_TRUE(SUCCEEDED(engine_->Start(folder, nullptr, &result)));
    std::u16string text(com::BstrView(result));
    SysFreeString(result);
    EXPECT_EQ(engine_->RegisterUIAutoEventCallback(static_cast<IAutoEventCallback*>(sink_.get())), S_OK);
    return text;
  }
  // Turns the tick thread on and lets `ticks` seconds pass, one at a time,
  // each returning once the tick it started has run.
  void StartTicking() {
    ASSERT_EQ(engine_->GPSTurnOnAutomaticPolling(), S_OK);
    ASSERT_TRUE(clock_.AwaitTimedWaits(1));
  }
  void RunTicks(long ticks) {
    for (long i = 0; i < ticks; ++i) {
      sink_->SetTick(++tick_);
      clock_.Advance(1000);
    }
  }

  testing_support::TempFolder folder_{"engine-run"};
  std::string root_;
  platform::VirtualClock clock_{SYSTEMTIME{2016, 2, 3, 10, 12, 0, 0, 0}};
  std::unique_ptr<GPSCore, com::Releaser> engine_;
  std::unique_ptr<EventSink, com::Releaser> sink_;
  long tick_ = 0;
  long liveAtStart_ = 0;
};

}  // namespace enginetest
