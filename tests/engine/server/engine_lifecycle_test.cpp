// The engine object's life: Start and Stop with and without the map engine,
// the database server and the language library; starting and stopping many
// times; a stop from inside an event; what a start keeps of what was set
// before it; the connection and fix countdowns; the event history; two
// engines saving one settings file at once.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/POIObjects.h"
#include "engine/core/SettingsFiles.h"
#include "platform/os/debug.h"
#include "platform/os/event.h"
#include "platform/os/text.h"
#include "tests/engine/server/engine_fixture.h"
#include "typelib/CartovelLib.h"

namespace enginetest {
namespace {

constexpr char kWalkSeconds[] =
    "$GPRMC,120001.000,A,5333.421,N,01315.669,E,2.67,0.00,100216,,*08\r\n"
    "$GPGGA,120001.000,5333.421,N,01315.669,E,1,08,0.0,0.000,M,0.0,M,,*68\r\n"
    "$GPRMC,120002.000,A,5333.422,N,01315.669,E,2.67,0.00,100216,,*0B\r\n"
    "$GPGGA,120002.000,5333.422,N,01315.669,E,1,08,0.0,0.000,M,0.0,M,,*6B\r\n"
    "\n\n<Ann>Corner shop</Ann>\n\n"
    "$GPRMC,120003.000,A,5333.423,N,01315.669,E,2.67,0.00,100216,,*0A\r\n"
    "$GPGGA,120003.000,5333.423,N,01315.669,E,1,08,0.0,0.000,M,0.0,M,,*6A\r\n"
    "$GPRMC,120004.000,A,5333.424,N,01315.669,E,2.67,0.00,100216,,*0D\r\n"
    "$GPGGA,120004.000,5333.424,N,01315.669,E,1,08,0.0,0.000,M,0.0,M,,*6D\r\n";

std::u16string Text(BSTR text) {
  std::u16string copy(com::BstrView(text));
  SysFreeString(text);
  return copy;
}

class EngineLife : public EngineTest {};

// Two engines sharing a settings folder (two programs of one device, each in
// its process) save the same settings file at once, many times: every save
// goes through, each read finds one of the two whole, and no temporary is
// left. Each child reports its failed saves and its reads of no whole file.
TEST_F(EngineLife, TwoEnginesSavingOneSettingsFileAtOnceNeverFail) {
  constexpr int kSavesEach = 300;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  struct Child {
    pid_t pid = -1;
    int report = -1;
  } children[2];
  for (int which = 0; which < 2; ++which) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      ::close(report[0]);
      std::atomic<int> failed{0};
      platform::SetDebugOutputSink([&](const std::u16string& line) {
        if (platform::Utf16ToUtf8(line).find("write failed") != std::string::npos) ++failed;
      });
      int counts[2] = {kSavesEach, kSavesEach};
      GPSCore* engine = nullptr;
      BSTR result = nullptr;
      ILookaroundSettingsObject* settings = nullptr;
      char byte = 0;
      if (SUCCEEDED(GPSCore::CreateObject(&engine)) &&
          SUCCEEDED(engine->Start(com::NewBstr(u"\\settings"), nullptr, &result)) &&
          SUCCEEDED(engine->LookaroundGetSettings(&settings)) && ::read(go[0], &byte, 1) == 0) {
        const LONG interval = which == 0 ? 7 : 9;
        settings->SetLookaroundReportingInterval(interval);
        counts[1] = 0;
        for (int i = 0; i < kSavesEach; ++i) {
          if (engine->LookaroundSetSettings(settings) != S_OK) ++failed;
          vov::LookaroundSettings read;
          const vov::SettingsReadReport report =
              vov::LoadSettingsFile(u"\\settings\\GPSLookaroundSettings.inf", read);
          if (report.result != vov::SettingsFileResult::kRead ||
              (read.lookaroundReportingInterval != 7 && read.lookaroundReportingInterval != 9)) {
            ++counts[1];
          }
        }
        counts[0] = failed.load();
      }
      if (settings != nullptr) settings->Release();
      if (engine != nullptr) {
        engine->Stop();
        engine->Release();
      }
      SysFreeString(result);
      ::_exit(::write(report[1], counts, sizeof counts) == sizeof counts ? 0 : 1);
    }
    ::close(report[1]);
    children[which] = {pid, report[0]};
  }
  // Both start saving when the pipe closes.
  ::close(go[0]);
  ::close(go[1]);
  for (const Child& child : children) {
    int counts[2] = {-1, -1};
    EXPECT_EQ(::read(child.report, counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    ::close(child.report);
    int status = -1;
    EXPECT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(counts[0], 0) << "failed saves of " << kSavesEach;
    EXPECT_EQ(counts[1], 0) << "reads that found no whole file";
  }
  for (const auto& entry : std::filesystem::directory_iterator(root_ + "/settings")) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path() << " is left";
  }
}

// Start answers what went wrong, in the order the design gives, and the
// engine runs all the same; Start again changes nothing; Stop without Start
// writes nothing.
TEST_F(EngineLife, StartSaysWhatIsMissingAndTheEngineRunsAllTheSame) {
  MakeEngine();
  EXPECT_EQ(engine_->Stop(), S_OK);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/settings/GPSSystemSettings.inf"));
  com::Bstr folder;
  ASSERT_TRUE(folder.Assign(u"\\settings"));
  EXPECT_EQ(engine_->Start(folder, nullptr, nullptr), E_POINTER);
  EXPECT_FALSE(engine_->IsStarted());

  // Neither the database server nor the map engine is registered.
  WriteSettings(u"");
  EXPECT_EQ(Start(), u"POI DATABASE FAILED TO INITIALIZE");
  EXPECT_TRUE(engine_->IsStarted());
  BSTR again = nullptr;
  EXPECT_EQ(engine_->Start(folder, nullptr, &again), S_FALSE);
  EXPECT_EQ(Text(again), u"ALREADY STARTED");
  SHORT maps = -1;
  EXPECT_EQ(engine_->GetNumberOfMapsLoaded(&maps), S_OK);
  EXPECT_EQ(maps, 0);
  const std::string log = ReadHostFile("settings/Debug/gpsDebug.txt");
  for (const char* line : {"GPSCore::Start entered",
                           "\tGPSCore::Error AddressDatabase failed to be created, make sure Dorvanta.dll is registered.",
                           "\tGPSCore::Error HistoryDatabase failed to be created, make sure Dorvanta.dll is registered.",
                           "\tGPSCore::Error POIDatabase failed to be created, make sure Dorvanta.dll is registered.",
                           "VOV navigation engine 3.3", "GPSCore::Start exited"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // The point the look-around told last goes with the stop, so that the
  // next start tells it again where it is met.
  CPOIObject* told = nullptr;
  ASSERT_EQ(CPOIObject::CreateObject(&told), S_OK);
  engine_->m_pLastLookaroundPOI.reset(told);
  EXPECT_EQ(engine_->Stop(), S_OK);
  EXPECT_FALSE(engine_->IsStarted());
  EXPECT_EQ(engine_->m_pLastLookaroundPOI, nullptr);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/settings/GPSSystemSettings.inf"));
  // Stop lets go of the user program's callback: only the test holds it.
  sink_->AddRef();
  EXPECT_EQ(sink_->Release(), 1u) << "the stopped engine keeps the callback";
}

// A language library that will not load: Start says so and goes on.
TEST_F(EngineLife, WithoutALanguageLibraryStartSaysSoAndGoesOn) {
  vov::Utility::SetDefaultLanguageLibrary(u"/no/such/Lexiforn_EN.so");
  WriteSettings(u"");
  MakeEngine();
  EXPECT_EQ(Start(), u"NO STRING RESOURCES LOADED");
  EXPECT_TRUE(engine_->IsStarted());
  vov::Utility::SetDefaultLanguageLibrary(u"");
}

// No name, a library that is not there and a file that is no library are
// refused, before the start and after it, and the engine keeps its texts:
// the start finds them, and an event raised after the refusals says
// something.
TEST_F(EngineLife, ALanguageLibraryThatDoesNotLoadLeavesTheTextsThereAre) {
  WriteHostFile("settings/notalibrary.so", "words, not code");
  WriteSettings(u"");
  MakeEngine();
  const struct {
    const char16_t* name;
    HRESULT answer;
  } refused[] = {{u"", E_INVALIDARG}, {u"\\settings\\Lexiforn_XX.so", E_FAIL}, {u"\\settings\\notalibrary.so", E_FAIL}};
  for (const bool started : {false, true}) {
    for (const auto& r : refused) {
      SCOPED_TRACE(platform::Utf16ToUtf8(r.name) + (started ? " after the start" : " before the start"));
      VARIANT_BOOL loaded = VARIANT_TRUE;
      EXPECT_EQ(engine_->SystemSetResources(com::NewBstr(r.name), &loaded), r.answer);
      EXPECT_EQ(loaded, VARIANT_FALSE);
      BSTR version = nullptr;
      ASSERT_EQ(engine_->SystemGetVersion(&version), S_OK);
      EXPECT_EQ(Text(version), u"VOV navigation engine 3.3");
    }
    if (!started) {
      EXPECT_EQ(Start(), u"POI DATABASE FAILED TO INITIALIZE");
    }
  }
  EXPECT_EQ(engine_->m_bstrResourceLibrary, vov::Utility::DefaultLanguageLibraryPath());
  // A receiver that never speaks: the connection-lost event on the fourth
  // check, with its text.
  for (int check = 0; check < 4; ++check) engine_->CheckGPSConnectionAndFix();
  const std::vector<std::u16string> lost = sink_->Texts(EventGPSConnectionLost);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_NE(lost[0], u"");
}

// A language chosen before the start is the one the engine starts with,
// and stays after a Stop and a new Start.
TEST_F(EngineLife, ALanguageChosenBeforeTheStartHoldsAcrossStops) {
  WriteSettings(u"");
  MakeEngine();
  com::Bstr library;
  ASSERT_TRUE(library.Assign(platform::Utf8ToUtf16(OTHER_LANGUAGE_PATH)));
  VARIANT_BOOL loaded = VARIANT_FALSE;
  ASSERT_EQ(engine_->SystemSetResources(library, &loaded), S_OK);
  EXPECT_EQ(loaded, VARIANT_TRUE);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Start();
    BSTR version = nullptr;
    ASSERT_EQ(engine_->SystemGetVersion(&version), S_OK);
    EXPECT_EQ(Text(version), u"The other engine 1.0");
    EXPECT_EQ(engine_->m_bstrResourceLibrary, platform::Utf8ToUtf16(OTHER_LANGUAGE_PATH));
    EXPECT_EQ(engine_->Stop(), S_OK);
  }
}

// What was set before, and saved settings, come back as they were.
TEST_F(EngineLife, AStartKeepsTheSavedHeadingRulesTheRecordingAndAVirtualHeadingOfNone) {
  WriteHostFile("walk.trc", kWalkSeconds);
  WriteSettings(u"\\walk.trc", [](vov::Utility& utility) {
    utility.GPSSettings().Record().pedestrianHeadingAveragingSeconds = 12;
    utility.GPSSettings().Record().headingAveragingMode = BigCityHeadings;
  });
  MakeEngine();
  com::Bstr name;
  ASSERT_TRUE(name.Assign(u"\\morning"));
  ASSERT_EQ(engine_->GPSStartRecording(name), S_OK);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/morning.trc")) << "only named before the start";
  Start();
  EXPECT_EQ(engine_->m_nPedestrianAveragingSeconds, 12);
  EXPECT_EQ(engine_->m_eHeadingAveragingMode, BigCityHeadings);
  EXPECT_TRUE(std::filesystem::exists(root_ + "/morning.trc"));
  StartTicking();
  RunTicks(6);
  // A map switch keeps the trace and the recording going.
  SHORT maps = 0;
  ASSERT_EQ(engine_->SystemMapsPOIsLoad(&maps), S_OK);
  EXPECT_NE(engine_->m_hRecording, INVALID_HANDLE_VALUE);
  RunTicks(4);
  ASSERT_EQ(engine_->VirtualSetHeading(-1), S_OK);
  ASSERT_EQ(engine_->Stop(), S_OK);
  EXPECT_EQ(ReadHostFile("morning.trc"), kWalkSeconds);

  Start();
  IVirtualObject* virtualObject = nullptr;
  ASSERT_EQ(engine_->VirtualGet(&virtualObject), S_OK);
  SHORT heading = 0;
  virtualObject->GetHeadingDegrees(&heading);
  virtualObject->Release();
  EXPECT_EQ(heading, -1) << "no heading stays no heading";
}

// The user program may stop the engine from inside an event: the tick ends,
// the thread ends, nothing waits for itself.
TEST_F(EngineLife, StopFromInsideAnEventEndsTheTickAndTheThread) {
  WriteHostFile("walk.trc", kWalkSeconds);
  WriteSettings(u"\\walk.trc");
  MakeEngine();
  Start();
  GPSCore* engine = engine_.get();
  int stops = 0;
  sink_->SetReaction([&](const SeenEvent& e) {
    if (e.type == EventSimulationAnnotation) {
      ++stops;
      EXPECT_EQ(engine->Stop(), S_OK);
    }
  });
  StartTicking();
  RunTicks(10);
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(engine_->IsStarted());
  const std::vector<SeenEvent> events = sink_->Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().type, EventSimulationAnnotation) << "nothing is told after the stop";
  // The engine starts again and ticks.
  sink_->SetReaction({});
  Start();
  StartTicking();
  RunTicks(3);
}

// An engine the user program lets go of while it ticks, without Stop, is
// stopped and destroyed: let go between two ticks (destroyed on the caller's
// thread) or from inside an event (destroyed on its tick thread after the
// tick). Both "Stop not called" texts are written, the state is saved (the
// receiver's last position lies on the trace), the callback is let go and
// no object of the engine is left.
TEST_F(EngineLife, AnEngineLetGoWhileItTicksIsStoppedAndDestroyed) {
  WriteHostFile("walk.trc", kWalkSeconds);
  std::mutex lock;
  std::vector<std::u16string> debugOutput;
  platform::SetDebugOutputSink([&](const std::u16string& line) {
    std::lock_guard<std::mutex> hold(lock);
    debugOutput.push_back(line);
  });
  for (const bool fromAnEvent : {false, true}) {
    SCOPED_TRACE(fromAnEvent ? "from inside an event" : "between two ticks");
    std::filesystem::remove(root_ + "/settings/Debug/gpsDebug.txt");
    std::filesystem::remove(root_ + "/settings/GPSSettings.inf");
    {
      std::lock_guard<std::mutex> hold(lock);
      debugOutput.clear();
    }
    WriteSettings(u"\\walk.trc");
    sink_.reset();
    const long before = com::LiveObjectCount();
    MakeEngine();
    Start();
    StartTicking();
    GPSCore* engine = engine_.release();
    int letGo = 0;
    sink_->SetReaction([&](const SeenEvent& e) {
      if (fromAnEvent && e.type == EventSimulationAnnotation && letGo++ == 0) engine->Release();
    });
    RunTicks(4);
    if (!fromAnEvent) engine->Release();
    RunTicks(8);
    EXPECT_EQ(com::LiveObjectCount(), before + 1) << "only the callback is left";
    sink_->AddRef();
    EXPECT_EQ(sink_->Release(), 1u) << "the callback is let go";

    EXPECT_NE(ReadHostFile("settings/Debug/gpsDebug.txt").find("****ERROR****Stop not called before destructor!"),
              std::string::npos);
    {
      std::lock_guard<std::mutex> hold(lock);
      EXPECT_EQ(std::count(debugOutput.begin(), debugOutput.end(), u"**Stop not called before destructor!**\n"), 1);
    }
    std::shared_ptr<vov::Utility> saved = vov::Utility::Instance();
    ASSERT_EQ(saved->LoadSystemSettings(u"\\settings"), S_OK);
    ASSERT_EQ(saved->LoadGPSSettings(), S_OK);
    // 53°33.421' to 53°33.424' N, 13°15.669' E.
    EXPECT_GE(saved->GPSSettings().Record().lastLatitude, 53.0 + 33.421 / 60.0 - 1e-9);
    EXPECT_LE(saved->GPSSettings().Record().lastLatitude, 53.0 + 33.424 / 60.0 + 1e-9);
    EXPECT_NEAR(saved->GPSSettings().Record().lastLongitude, 13.0 + 15.669 / 60.0, 1e-9);
    saved.reset();
    vov::Utility::Release();
  }
  platform::SetDebugOutputSink({});
}

// Start, replay and Stop a hundred times: nothing is left behind.
TEST_F(EngineLife, AHundredStartsAndStopsLeaveNothingBehind) {
  WriteHostFile("walk.trc", kWalkSeconds);
  WriteSettings(u"\\walk.trc");
  MakeEngine();
  Start();
  StartTicking();
  RunTicks(3);
  engine_->Stop();
  const int descriptors = OpenDescriptors();
  const long objects = com::LiveObjectCount();
  for (int round = 0; round < 100; ++round) {
    Start();
    StartTicking();
    RunTicks(6);
    ASSERT_EQ(engine_->Stop(), S_OK);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(com::LiveObjectCount(), objects);
  EXPECT_GE(sink_->Texts(EventSimulationAnnotation).size(), 100u);
}

// The connection and fix countdowns, quality by quality: what each tick
// tells. A fix lost and then a receiver fallen silent before the lost-fix
// countdown ends are each told once, at their own time.
TEST_F(EngineLife, TheConnectionAndFixCountdownsTellEachChangeOnce) {
  struct Case {
    const char* name;
    std::vector<int> qualities;       // the fix quality at each tick
    std::vector<std::pair<int, EventType>> told;  // (tick, event)
  };
  const Case cases[] = {
      {"connects with a fix", {0, 5, 5}, {{2, EventGPSConnectionGained}, {2, EventGPSGainedFix}}},
      {"connects without a fix, then finds one",
       {1, 1, 4},
       {{1, EventGPSConnectionGained}, {1, EventGPSLostFix}, {3, EventGPSGainedFix}}},
      {"never speaks", {0, 0, 0, 0, 0, 0}, {{4, EventGPSConnectionLost}}},
      {"falls silent with a fix", {5, 0, 0, 0, 0, 0},
       {{1, EventGPSConnectionGained}, {1, EventGPSGainedFix}, {6, EventGPSConnectionLost}}},
      {"loses the fix", {5, 1, 1, 1, 1, 1, 1, 1, 1},
       {{1, EventGPSConnectionGained}, {1, EventGPSGainedFix}, {9, EventGPSLostFix}}},
      {"loses the fix and regains it in time", {5, 1, 1, 1, 5, 5},
       {{1, EventGPSConnectionGained}, {1, EventGPSGainedFix}}},
      // The loss that came to nothing leaves no countdown behind.
      {"regains the fix in time, then falls silent with it", {5, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {{1, EventGPSConnectionGained}, {1, EventGPSGainedFix}, {8, EventGPSConnectionLost}}},
      {"loses the fix, then falls silent before the countdown ends",
       {5, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0},
       {{1, EventGPSConnectionGained}, {1, EventGPSGainedFix}, {8, EventGPSConnectionLost},
        {9, EventGPSLostFix}}},
  };
  WriteSettings(u"");
  MakeEngine();
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->Clear();
    engine_->ResetState();
    int tick = 0;
    for (int q : c.qualities) {
      sink_->SetTick(++tick);
      {
        std::lock_guard<std::recursive_mutex> hold(engine_->m_pGPS->Lock());
        engine_->m_pGPS->Fix().fixQuality = static_cast<GPSQuality>(q);
      }
      engine_->CheckGPSConnectionAndFix();
    }
    std::vector<std::pair<int, EventType>> told;
    for (const SeenEvent& e : sink_->Events()) told.emplace_back(static_cast<int>(e.tick), e.type);
    EXPECT_EQ(told, c.told);
  }
}

// The history keeps the ten newest events, newest first; events nobody
// takes are let go (the leak check of the sanitizer build holds this).
TEST_F(EngineLife, TheHistoryKeepsTheTenNewestEvents) {
  WriteSettings(u"");
  MakeEngine();
  Start();
  ASSERT_EQ(engine_->RegisterUIAutoEventCallback(static_cast<IAutoEventCallback*>(sink_.get())), S_OK);
  ASSERT_EQ(engine_->EnableHistoryOfAutomaticEvents(VARIANT_TRUE), S_OK);
  for (int i = 1; i <= 11; ++i) {
    std::u16string text = u"note ";
    text += static_cast<char16_t>(u'a' + i);
    engine_->SimulationAnnotationReached(text);
  }
  IAutomaticEventObject* last = nullptr;
  ASSERT_EQ(engine_->GetLastAutomaticEvent(&last), S_OK);
  ASSERT_NE(last, nullptr);
  BSTR text = nullptr;
  last->GetDescription(&text);
  last->Release();
  EXPECT_EQ(Text(text), u"note l");
  VARIANT list;
  VariantInit(&list);
  ASSERT_EQ(engine_->GetLastTenAutomaticEvents(&list), S_OK);
  ASSERT_EQ(list.vt, VT_ARRAY | VT_DISPATCH);
  LONG upper = -1;
  SafeArrayGetUBound(list.parray, 1, &upper);
  EXPECT_EQ(upper, 9);
  // The eleventh event pushed out the first ("note b"), not the tenth.
  std::vector<std::u16string> kept;
  for (LONG i = 0; i <= upper; ++i) {
    IDispatch* element = nullptr;
    IAutomaticEventObject* event = nullptr;
    if (SUCCEEDED(SafeArrayGetElement(list.parray, &i, &element)) && element != nullptr &&
        SUCCEEDED(element->QueryInterface(IidOf<IAutomaticEventObject>(), reinterpret_cast<void**>(&event)))) {
      BSTR description = nullptr;
      event->GetDescription(&description);
      kept.push_back(Text(description));
      event->Release();
    }
    if (element != nullptr) element->Release();
  }
  VariantClear(&list);
  const std::vector<std::u16string> newestFirst = {u"note l", u"note k", u"note j", u"note i", u"note h",
                                                   u"note g", u"note f", u"note e", u"note d", u"note c"};
  EXPECT_EQ(kept, newestFirst);

  // Without a callback and without the history, an event is let go.
  ASSERT_EQ(engine_->EnableHistoryOfAutomaticEvents(VARIANT_FALSE), S_OK);
  engine_->m_pAutoEvent.reset();
  engine_->SimulationAnnotationReached(u"nobody hears this");
}

// The start locations are a resource of the module that holds the engine.
// This test program holds it and has none: picking a region is refused and
// leaves the virtual position and its heading as they were.
TEST_F(EngineLife, WithoutStartLocationsPickingARegionChangesNothing) {
  MakeEngine();
  ILocationObject* found = nullptr;
  ASSERT_EQ(CLocationObject::CreateInstance(&found), S_OK);
  std::unique_ptr<ILocationObject, com::Releaser> somewhere(found);
  somewhere->SetLatitude(53.5566);
  somewhere->SetLongitude(13.2612);
  IVirtualObject* place = nullptr;
  ASSERT_EQ(engine_->VirtualGet(&place), S_OK);
  std::unique_ptr<IVirtualObject, com::Releaser> held(place);
  ASSERT_EQ(place->SetLocation(somewhere.get()), S_OK);
  ASSERT_EQ(place->SetHeading(90), S_OK);

  for (const char16_t* mapName : {u"Neubrandenburg", u"Atlantis"}) {
    com::Bstr name;
    ASSERT_TRUE(name.Assign(mapName));
    EXPECT_EQ(engine_->VirtualSetToMap(name), E_INVALIDARG);
    double latitude = 0, longitude = 0;
    SHORT heading = 0;
    EXPECT_EQ(place->GetLatitude(&latitude), S_OK);
    EXPECT_EQ(place->GetLongitude(&longitude), S_OK);
    EXPECT_EQ(place->GetHeadingDegrees(&heading), S_OK);
    EXPECT_EQ(latitude, 53.5566);
    EXPECT_EQ(longitude, 13.2612);
    EXPECT_EQ(heading, 90);
  }
}

}  // namespace
}  // namespace enginetest
