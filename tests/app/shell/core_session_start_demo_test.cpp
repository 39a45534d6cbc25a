// The engine session's creation, start and stop on the real engine, made by
// its class id as the program makes it, on the demo map: what Start answered
// (kept for the main window and logged), a Start that fails, the voice's
// language library chosen from the settings folder, the last destination
// restored only when its numbers are a place, and the receiver type that
// StopCore leaves in the settings file.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/CoreSession.h"
#include "app/shell/DeviceServices.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/debug.h"
#include "platform/os/module.h"
#include "platform/os/resource.h"
#include "platform/os/text.h"
#include "platform/ui/screen.h"
#include "tests/app/shell/demo_session_fixture.h"
#include "tests/app/shell/quiet_session_window.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/engine/support/demo_addresses.h"

namespace enginetest {
namespace {

// A text of a language library, read from the library itself.
std::u16string LibraryText(const char* library, UINT id) {
  HMODULE module = LoadLibraryW(platform::Utf8ToUtf16(library).c_str());
  if (module == nullptr) return {};
  std::u16string text = platform::LoadStringResource(module, id);
  FreeLibrary(module);
  return text;
}

constexpr UINT kVersionText = 20001;
constexpr UINT kReceiverNotOpenedText = 20058;

// An engine whose Start fails as it does when memory runs out.
class FailingStartEngine : public GPSCore {
 public:
  HRESULT STDMETHODCALLTYPE Start(BSTR, BSTR, BSTR* pResult) override {
    if (pResult != nullptr) *pResult = nullptr;
    return E_OUTOFMEMORY;
  }
};

class CoreSessionStart : public DemoSessionTest {
 protected:
  void SetUp() override {
    DemoSessionTest::SetUp();
    platform::SetDebugOutputSink([this](const std::u16string& line) {
      std::lock_guard<std::mutex> hold(logLock_);
      log_.push_back(Utf8(line));
    });
    ASSERT_NO_FATAL_FAILURE(shell_test::InstallReaderFolder(root_, {"OLVDynUtils.dll.so"}));
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
    ASSERT_TRUE(shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, u"SettingsDirectory",
                                      u"\\settings"));
    // The settings folder holds the English library and, as German, a
    // library with texts of its own.
    std::filesystem::copy_file(LEXIFORN_EN_PATH, root_ + "/settings/Lexiforn_EN.dll");
    std::filesystem::copy_file(OTHER_LANGUAGE_PATH, root_ + "/settings/Lexiforn_DE.dll");
    Register(CARTOVEL_LIBRARY_PATH);
    std::filesystem::create_directories(root_ + "/Storage Card/Maps");
    std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/Neubrandenburg.rmf",
                               root_ + "/Storage Card/Maps/Neubrandenburg.rmf");
    session_.emplace(catalog_, window_);
    session_->SetVoiceLanguageSource([this] { return language_; });
  }
  void TearDown() override {
    if (session_) {
      session_->StopCore();
      session_.reset();
    }
    platform::SetDebugOutputSink({});
    DemoSessionTest::TearDown();
  }

  // The settings files, with a simulated receiver replaying `trace` (none
  // when empty) and the storage card's map folder.
  void Settings(const std::u16string& trace) {
    WriteSettings(trace, [](vov::Utility& utility) {
      utility.SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
    });
  }
  Held<IGPSCore> Core() { return Held<IGPSCore>(session_->GetCore()); }
  std::u16string Version() {
    const Held<IGPSCore> core = Core();
    BSTR text = nullptr;
    EXPECT_EQ(core->SystemGetVersion(&text), S_OK);
    std::u16string version(com::BstrView(text));
    SysFreeString(text);
    return version;
  }
  bool Logged(const std::string& part) {
    std::lock_guard<std::mutex> hold(logLock_);
    for (const std::string& line : log_)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  shell::CStringCatalog catalog_;
  shell_test::QuietSessionWindow window_;
  std::optional<shell::CCoreSession> session_;
  std::u16string language_;
  std::mutex logLock_;
  std::vector<std::string> log_;
};

// What Start answered when it was not "OK" is kept once for the main window
// and logged; the start itself succeeds. Without the database server (not
// registered yet) the engine names the database that failed; a receiver
// that is not there gives the English library's text 20058.
TEST_F(CoreSessionStart, WhatStartAnsweredIsKeptAndLogged) {
  struct Case {
    const char* name;
    bool receiverThere;
    bool databaseServer;
    std::u16string problem;
  } const cases[] = {
      {"no database server", true, false, u"POI DATABASE FAILED TO INITIALIZE"},
      {"the receiver's trace is missing", false, true, LibraryText(LEXIFORN_EN_PATH, kReceiverNotOpenedText)},
      {"everything there", true, true, u""},
  };
  ASSERT_FALSE(cases[1].problem.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Once registered, the server stays registered: the cases without it
    // come first.
    if (c.databaseServer) Register(DORVANTA_LIBRARY_PATH);
    std::filesystem::remove(root_ + "/walk.trc");
    if (c.receiverThere) WriteHostFile("walk.trc", "$GPGGA,101200,5333.461,N,01315.670,E,1,08,0.9,20.0,M,,M,,*47\r\n");
    Settings(u"\\walk.trc");
    session_.emplace(catalog_, window_);
    {
      std::lock_guard<std::mutex> hold(logLock_);
      log_.clear();
    }
    ASSERT_TRUE(session_->CreateCore());
    EXPECT_EQ(session_->GetState(), shell::CCoreSession::kStateCreated);
    ASSERT_TRUE(session_->StartCore());
    EXPECT_EQ(session_->GetState(), shell::CCoreSession::kStateStarted);
    EXPECT_EQ(Utf8(session_->TakeStartProblem()), Utf8(c.problem));
    EXPECT_EQ(Utf8(session_->TakeStartProblem()), "") << "taken once";
    if (!c.problem.empty()) {
      EXPECT_TRUE(Logged("IGPSCore::Start: " + Utf8(c.problem)));
    }
    session_->StopCore();
    session_.reset();
  }
}

// A Start that fails fails StartCore: the session stays at "created".
TEST_F(CoreSessionStart, AFailedStartLeavesTheSessionCreated) {
  Settings(u"");
  auto* engine = new FailingStartEngine();
  engine->AddRef();
  ASSERT_EQ(engine->FinalConstruct(), S_OK);
  session_->AttachStartedCore(engine);
  engine->Release();
  EXPECT_FALSE(session_->StartCore());
  EXPECT_EQ(session_->GetState(), shell::CCoreSession::kStateCreated);
  EXPECT_TRUE(Logged("IGPSCore::Start failed 0x8007000E"));
}

// The voice's language chooses the library. Each case starts from an engine
// that ran the German library last (which the engine would keep when handed
// a library it cannot load, or none): a language without a library in the
// settings folder, or one that names no language, gets English.
TEST_F(CoreSessionStart, TheVoicesLanguageChoosesALibraryThatIsThere) {
  const std::u16string english = LibraryText(LEXIFORN_EN_PATH, kVersionText);
  const std::u16string other = LibraryText(OTHER_LANGUAGE_PATH, kVersionText);
  ASSERT_FALSE(english.empty());
  ASSERT_NE(english, other);
  struct Case {
    std::u16string language;
    std::u16string version;
    const char* logged;
  } const cases[] = {
      {u"English (UK)", english, nullptr},
      {u"", english, nullptr},
      {u"GERMAN", other, nullptr},
      {u"French (Canada)", english, "Lexiforn_FR.dll is not there; English is used"},
      {u"Klingon", english, "names no language library; English is used"},
  };
  Settings(u"");
  ASSERT_TRUE(session_->CreateCore());
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.language));
    language_ = u"German";
    ASSERT_TRUE(session_->StartCore());
    ASSERT_EQ(Utf8(Version()), Utf8(other));
    session_->StopCore();
    language_ = c.language;
    ASSERT_TRUE(session_->StartCore());
    EXPECT_EQ(Utf8(Version()), Utf8(c.version));
    if (c.logged != nullptr) {
      EXPECT_TRUE(Logged(c.logged));
    }
    session_->StopCore();
  }
}

// The language names, first match in the known order.
TEST(LanguageLibraryName, TheFirstKnownNameTheLanguageHoldsWins) {
  struct Case {
    std::u16string language;
    const char* library;
  } const cases[] = {
      {u"english", "Lexiforn_EN.dll"},       {u"Spanish (Mexico)", "Lexiforn_ES.dll"},
      {u"Dutch", "Lexiforn_AN.dll"},         {u"Swiss German", "Lexiforn_DE.dll"},
      {u"english-turkish", "Lexiforn_EN.dll"}, {u"Portuguese (Brazil)", "Lexiforn_PT.dll"},
      {u"Danish", "Lexiforn_DK.dll"},        {u"Engl", ""},
      {u"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8(shell::CCoreSession::LanguageLibraryName(c.language)), c.library) << Utf8(c.language);
  }
}

// The last destination comes back only when its three values are there and
// its numbers are a place on Earth.
TEST_F(CoreSessionStart, TheLastDestinationIsRestoredOnlyWhenItIsAPlace) {
  const Degrees at = DemoAddresses()[DemoAddresses().size() / 3];
  const std::u16string latitude = platform::Utf8ToUtf16(std::to_string(at.latitude));
  const std::u16string longitude = platform::Utf8ToUtf16(std::to_string(at.longitude));
  struct Case {
    const char* name;
    std::optional<std::u16string> latitude;
    std::optional<std::u16string> longitude;
    bool restored;
  } const cases[] = {
      {"all three valid", latitude, longitude, true},
      {"longitude missing", latitude, std::nullopt, false},
      {"latitude not a number", u"abc", longitude, false},
      {"latitude 91", u"91", longitude, false},
      {"longitude -181", latitude, u"-181", false},
      {"latitude -90.5", u"-90.5", longitude, false},
  };
  Settings(u"");
  ASSERT_TRUE(session_->CreateCore());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Held<IGPSCore> core = Core();
    ASSERT_EQ(core->DestinationClear(), S_OK);
    shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, u"LastDestinationDescription",
                          u"Market square");
    for (auto [value, text] : {std::pair{u"LastDestinationLatitude", c.latitude},
                               std::pair{u"LastDestinationLongitude", c.longitude}}) {
      if (text) {
        shell::RegWriteString(shell::kRootLocalMachine, shell::kProgramKey, value, text->c_str());
      } else {
        shell::RegDeleteValue(shell::kRootLocalMachine, shell::kProgramKey, value);
      }
    }
    ASSERT_TRUE(session_->StartCore());
    IDestinationObject* made = nullptr;
    ASSERT_EQ(core->DestinationGet(&made), S_OK);
    const Held<IDestinationObject> destination(made);
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (made != nullptr) {
      ASSERT_EQ(made->IsValid(&valid), S_OK);
    }
    EXPECT_EQ(valid != VARIANT_FALSE, c.restored);
    if (c.restored && made != nullptr) {
      double lat = 0.0, lon = 0.0;
      ASSERT_EQ(made->GetLatitude(&lat), S_OK);
      ASSERT_EQ(made->GetLongitude(&lon), S_OK);
      EXPECT_NEAR(lat, at.latitude, 1e-6);
      EXPECT_NEAR(lon, at.longitude, 1e-6);
    }
    // The engine keeps its destination across a stop: none is kept here.
    ASSERT_EQ(core->DestinationClear(), S_OK);
    session_->StopCore();
  }
}

// StopCore leaves the receiver type serial in the settings file, whatever
// it was; the session is back at "created".
TEST_F(CoreSessionStart, StopCoreLeavesASerialReceiverInTheSettingsFile) {
  WriteHostFile("walk.trc", "");
  Settings(u"\\walk.trc");
  ASSERT_TRUE(session_->CreateCore());
  ASSERT_TRUE(session_->StartCore());
  session_->StopCore();
  EXPECT_EQ(session_->GetState(), shell::CCoreSession::kStateCreated);
  vov::Utility::Release();
  std::shared_ptr<vov::Utility> utility = vov::Utility::Instance();
  ASSERT_EQ(utility->LoadSystemSettings(u"\\settings"), S_OK);
  ASSERT_EQ(utility->LoadGPSSettings(), S_OK);
  EXPECT_EQ(utility->GPSSettings().Record().receiverType, GPSTypeSerial);
  utility.reset();
  vov::Utility::Release();
}

// Without the engine registered nothing is made: text 99 under its title,
// and the session has no engine.
class CoreSessionWithoutEngine : public EngineTest {};

TEST_F(CoreSessionWithoutEngine, AnEngineNotRegisteredIsSaidInAMessage) {
  ASSERT_NO_FATAL_FAILURE(shell_test::InstallReaderFolder(root_, {"OLVDynUtils.dll.so"}));
  shell::CStringCatalog catalog;
  ASSERT_TRUE(catalog.Load(nullptr, 0x409, TRUE));
  shell_test::QuietSessionWindow window;
  shell::CCoreSession session(catalog, window);
  std::vector<std::string> boxes;
  const int listener = platform::ui::AddScreenListener(
      [&boxes](platform::ui::ScreenEvent event, HWND box, const std::u16string& text) {
        if (event != platform::ui::ScreenEvent::kMessageBox) return;
        boxes.push_back(Utf8(text));
        platform::ui::InjectKey(box, VK_RETURN, true, GetTickCount());
      });
  EXPECT_FALSE(session.CreateCore());
  platform::ui::RemoveScreenListener(listener);
  EXPECT_EQ(session.GetState(), shell::CCoreSession::kStateNone);
  EXPECT_EQ(session.GetCore(), nullptr);
  EXPECT_FALSE(session.StartCore());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("GPSRegisterCOMObjects"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find(Utf8(catalog.GetText(99))), std::string::npos) << boxes[0];
}

}  // namespace
}  // namespace enginetest
