// Memory running out inside the engine object's Start, Stop and tick. A sweep
// fails each allocation of a call in turn (this program's operator new, and
// the BSTR and SAFEARRAY allocators of the platform through their test hook)
// on an engine made as COM makes it, with a simulated receiver replaying a
// trace, and checks the answer, the engine afterwards and that nothing is left
// behind: live COM objects, heap blocks of operator new and open descriptors
// here, every heap block through LeakSanitizer in the sanitizer build. The
// database server is not registered; Start and the tick are swept once
// without the map engine and once with it and the demo town's map.
//
// This program replaces the global operator new (tests/support/failing_allocator),
// so it is a program of its own.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "engine/core/EngineUtilities.h"
#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "platform/com/oleauto.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/support/failing_allocator.h"
#include "typelib/CartovelLib.h"

namespace enginetest {
namespace {

using testing_support::LiveHeapBlocks;
using testing_support::SweepAllocationFailures;

// The user program's callback as this test needs it: it keeps the types of
// the events it is told in a fixed array, so that hearing one never allocates
// (an allocation failing inside the callback would be the test's own).
class CountingSink : public com::ComClass<CountingSink, IAutoEventCallback> {
 public:
  HRESULT STDMETHODCALLTYPE OnAutomaticEvent(IUnknown* event) override {
    if (event == nullptr) return E_POINTER;
    IAutomaticEventObject* automatic = nullptr;
    EventType type = EventUnknown;
    if (SUCCEEDED(event->QueryInterface(IidOf<IAutomaticEventObject>(), reinterpret_cast<void**>(&automatic)))) {
      automatic->GetEventType(&type);
      automatic->Release();
    }
    if (count_ < types_.size()) types_[count_] = type;
    ++count_;
    event->Release();  // the engine handed it over with a reference for this callback
    return S_OK;
  }
  bool Heard(EventType type) const {
    for (std::size_t i = 0; i < count_ && i < types_.size(); ++i)
      if (types_[i] == type) return true;
    return false;
  }

 private:
  std::array<EventType, 32> types_{};
  std::size_t count_ = 0;
};

// A walk whose first bytes hold an annotation, so that the first tick reads
// it together with the first fixes.
constexpr char kWalk[] =
    "\n\n<Ann>Corner shop</Ann>\n\n"
    "$GPRMC,120001.000,A,5333.421,N,01315.669,E,2.67,0.00,100216,,*08\r\n"
    "$GPGGA,120001.000,5333.421,N,01315.669,E,1,08,0.0,0.000,M,0.0,M,,*68\r\n"
    "$GPRMC,120002.000,A,5333.422,N,01315.669,E,2.67,0.00,100216,,*0B\r\n"
    "$GPGGA,120002.000,5333.422,N,01315.669,E,1,08,0.0,0.000,M,0.0,M,,*6B\r\n"
    "$GPRMC,120003.000,A,5333.423,N,01315.669,E,2.67,0.00,100216,,*0A\r\n"
    "$GPGGA,120003.000,5333.423,N,01315.669,E,1,08,0.0,0.000,M,0.0,M,,*6A\r\n";
// Where the walk begins.
constexpr double kWalkLatitude = 53.0 + 33.421 / 60.0;
constexpr double kWalkLongitude = 13.0 + 15.669 / 60.0;

// What Start answers without the database server.
constexpr char16_t kNoDatabaseServer[] = u"POI DATABASE FAILED TO INITIALIZE";
// Where the demo town's map lies when the map engine is registered, as the
// map engine names the folder it loaded.
constexpr char16_t kMapFolder[] = u"\\Storage Card\\Maps\\";

// The virtual position and the destination the settings files hold, and
// the longer names the user gives them later.
constexpr char16_t kVirtualName[] = u"Market";
constexpr char16_t kVirtualStreet[] = u"Turmstrasse";
constexpr char16_t kDestinationName[] = u"Corner shop";
constexpr char16_t kDestinationDescription[] = u"Bread and newspapers";
constexpr char16_t kLongerName[] = u"The bakery beside the old water tower";
constexpr char16_t kLongerStreet[] = u"Friedrich-Engels-Ring near the station";

// A text property of a place; "(none)" when it cannot be read.
template <class Place, class I>
std::u16string TextOf(Place* place, HRESULT (STDMETHODCALLTYPE I::*getter)(BSTR*)) {
  BSTR text = nullptr;
  if (place == nullptr || FAILED((static_cast<I*>(place)->*getter)(&text))) return u"(none)";
  std::u16string copy(com::BstrView(text));
  SysFreeString(text);
  return copy;
}

// What is left behind, read before a round and compared after it.
struct Footprint {
  long objects = 0;
  int descriptors = 0;
  long blocks = 0;
};

class EngineOutOfMemory : public EngineTest {
 protected:
  explicit EngineOutOfMemory(bool withMapEngine = false) : withMapEngine_(withMapEngine) {}

  void SetUp() override {
    EngineTest::SetUp();
    WriteHostFile("walk.trc", kWalk);
    if (withMapEngine_) {
      Register(CARTOVEL_LIBRARY_PATH);
      std::filesystem::create_directories(root_ + "/Storage Card/Maps");
      std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/Neubrandenburg.rmf",
                                 root_ + "/Storage Card/Maps/Neubrandenburg.rmf");
    }
    ASSERT_TRUE(settingsFolder_.Assign(u"\\settings"));
    // One complete round first, so that what the process sets up once (the
    // platform's tables and caches) is there before blocks are counted.
    PrepareRound();
    ASSERT_EQ(CallStart(), S_OK);
    ASSERT_EQ(engine_->Stop(), S_OK);
    heard_.reset();
    engine_.reset();
  }
  void TearDown() override {
    heard_.reset();
    EngineTest::TearDown();
  }

  // Every round begins from the same settings files (a Stop saves the
  // position and the state into them) and a new engine.
  void PrepareRound() {
    std::filesystem::remove(root_ + "/morning.trc");
    std::filesystem::remove(root_ + "/settings/Debug/gpsDebug.txt");
    WriteSettings(u"\\walk.trc", [this](vov::Utility& utility) {
      vov::SystemSettings& system = utility.SystemSettings().Record();
      system.virtualName = kVirtualName;
      system.virtualStreetName = kVirtualStreet;
      system.virtualLatitude = kWalkLatitude;
      system.virtualLongitude = kWalkLongitude;
      system.destinationName = kDestinationName;
      system.destinationDescription = kDestinationDescription;
      system.destinationLatitude = kWalkLatitude;
      system.destinationLongitude = kWalkLongitude;
      if (withMapEngine_) system.mapPOIDirectory = kMapFolder;
      // Headings from the streets of the map: the receiver input asks the
      // map engine for the street under the walk.
      utility.GPSSettings().Record().headingAveragingMode = BigCityHeadings;
      vov::LookaroundSettings lookaround = utility.LookaroundSettings().Record();
      lookaround.startDelayForLookaroundEvents = 0;
      ASSERT_EQ(utility.LookaroundSettings().SetRecord(lookaround), S_OK);
    });
    vov::ResetDebugLogDecision();
    before_ = Now();
    GPSCore* engine = nullptr;
    ASSERT_EQ(GPSCore::CreateObject(&engine), S_OK);
    engine_.reset(engine);
    CountingSink* sink = nullptr;
    ASSERT_EQ(CountingSink::CreateObject(&sink), S_OK);
    heard_.reset(sink);
    ASSERT_EQ(engine_->RegisterUIAutoEventCallback(static_cast<IAutoEventCallback*>(sink)), S_OK);
  }
  // Lets the engine go and compares what is left with the round's start.
  void EndRound() {
    heard_.reset();
    engine_.reset();
    const Footprint after = Now();
    EXPECT_EQ(after.objects, before_.objects) << "COM objects left alive";
    EXPECT_EQ(after.descriptors, before_.descriptors) << "files left open";
    EXPECT_EQ(after.blocks, before_.blocks) << "blocks of operator new left behind";
  }
  static Footprint Now() { return {com::LiveObjectCount(), OpenDescriptors(), LiveHeapBlocks()}; }

  HRESULT CallStart(std::u16string* answer = nullptr) {
    BSTR result = nullptr;
    const HRESULT hr = engine_->Start(settingsFolder_, nullptr, &result);
    if (FAILED(hr)) {
      EXPECT_EQ(result, nullptr) << "a failed Start hands out no text";
    }
    if (answer != nullptr) answer->assign(com::BstrView(result));
    SysFreeString(result);
    return hr;
  }

  // A started engine holds its own objects and the settings of the files.
  void ExpectStarted() {
    ASSERT_TRUE(engine_->IsStarted());
    ASSERT_NE(engine_->m_pUtility, nullptr);
    EXPECT_NE(engine_->m_pGPS, nullptr);
    EXPECT_NE(engine_->m_pVirtual, nullptr);
    EXPECT_NE(engine_->m_pDestination, nullptr);
    EXPECT_NE(engine_->m_pLastPOISearchLocation, nullptr);
    EXPECT_EQ(engine_->m_pUtility->SystemSettings().SettingsDirectory(), u"\\settings");
    EXPECT_EQ(engine_->m_pUtility->GPSSettings().Record().receiverType, GPSTypeSimulated);
    EXPECT_EQ(engine_->m_pUtility->GPSSettings().Record().simulatedGPSFile, u"\\walk.trc");
    EXPECT_EQ(engine_->m_pUtility->LookaroundSettings().Record().startDelayForLookaroundEvents, 0);
    EXPECT_EQ(engine_->m_pUtility->SystemSettings().Record().mapPOIDirectory,
              withMapEngine_ ? kMapFolder : vov::kDefaultMapPOIDirectory);
  }
  // The saved state as the started engine holds it.
  std::u16string VirtualName() { return TextOf(engine_->m_pVirtual.get(), &IVirtualObject::GetName); }
  std::u16string VirtualStreet() {
    return TextOf(engine_->m_pVirtual.get(), &IVirtualObject::GetCurrentStreetName);
  }
  std::u16string DestinationName() { return TextOf(engine_->m_pDestination.get(), &IDestinationObject::GetName); }
  std::u16string DestinationDescription() {
    return TextOf(engine_->m_pDestination.get(), &IDestinationObject::GetDescription);
  }
  // The user moves on: the virtual position gets another name and street,
  // and the destination is set to another place.
  void RenamePlaces() {
    com::Bstr name, street;
    ASSERT_TRUE(name.Assign(kLongerName));
    ASSERT_TRUE(street.Assign(kLongerStreet));
    IVirtualObject* virtualObject = nullptr;
    ASSERT_EQ(engine_->VirtualGet(&virtualObject), S_OK);
    EXPECT_EQ(virtualObject->SetName(name), S_OK);
    EXPECT_EQ(virtualObject->SetCurrentStreetName(street), S_OK);
    virtualObject->Release();
    ILocationObject* place = nullptr;
    ASSERT_EQ(CLocationObject::CreateInstance(&place), S_OK);
    std::unique_ptr<ILocationObject, com::Releaser> held(place);
    EXPECT_EQ(place->SetName(name), S_OK);
    EXPECT_EQ(place->SetDescription(street), S_OK);
    place->SetLatitude(kWalkLatitude);
    place->SetLongitude(kWalkLongitude);
    ASSERT_EQ(engine_->DestinationSetByLocation(place), S_OK);
    ASSERT_EQ(DestinationName(), kLongerName);
  }
  // A recording asked for before the start, which the start opens.
  void AskForRecording() {
    com::Bstr recording;
    ASSERT_TRUE(recording.Assign(u"\\morning"));
    ASSERT_EQ(engine_->GPSStartRecording(recording), S_OK);
  }
  // A stopped engine holds nothing that a Start makes.
  void ExpectStopped() {
    EXPECT_FALSE(engine_->IsStarted());
    EXPECT_EQ(engine_->m_pUtility, nullptr);
    EXPECT_EQ(vov::Utility::Existing(), nullptr);
    EXPECT_EQ(engine_->m_pAddressDatabase, nullptr);
    EXPECT_EQ(engine_->m_pUserDatabase, nullptr);
    EXPECT_EQ(engine_->m_pPOIDatabase, nullptr);
    EXPECT_EQ(engine_->m_pPOIIndexList, nullptr);
    EXPECT_EQ(engine_->m_pPOIResultList, nullptr);
    EXPECT_EQ(engine_->m_pLastPOISearchLocation, nullptr);
    EXPECT_EQ(engine_->m_pGPS, nullptr);
    EXPECT_EQ(engine_->m_pVirtual, nullptr);
    EXPECT_EQ(engine_->m_pDestination, nullptr);
    EXPECT_EQ(engine_->m_pPedometerLast, nullptr);
    EXPECT_EQ(engine_->m_pTimerThread, nullptr);
    EXPECT_TRUE(engine_->m_bstrResourceLibrary.empty());
    EXPECT_EQ(engine_->m_hSerial, INVALID_HANDLE_VALUE);
    EXPECT_EQ(engine_->m_hTalkingLights, INVALID_HANDLE_VALUE);
    EXPECT_EQ(engine_->m_hTrace, INVALID_HANDLE_VALUE);
    EXPECT_EQ(engine_->m_hRecording, INVALID_HANDLE_VALUE);
    if (m_pCartovel != nullptr) {
      SHORT maps = -1;
      EXPECT_EQ(m_pCartovel->NumberOfMapsLoaded(&maps), S_OK);
      EXPECT_EQ(maps, 0) << "maps left loaded";
    }
  }
  // The engine starts as it always does, replaying the walk and opening the
  // recording it was asked for, and stops; `whileStarted` looks at it in
  // between.
  void ExpectStartsAndStops(const std::function<void()>& whileStarted = {}) {
    const bool recording = !engine_->m_recordingFileName.empty();
    std::u16string answer;
    ASSERT_EQ(CallStart(&answer), S_OK);
    EXPECT_EQ(answer, kNoDatabaseServer);
    ExpectStarted();
    EXPECT_NE(engine_->m_hTrace, INVALID_HANDLE_VALUE);
    EXPECT_EQ(engine_->m_hRecording != INVALID_HANDLE_VALUE, recording);
    if (withMapEngine_) {
      ASSERT_NE(m_pCartovel, nullptr);
      SHORT maps = -1;
      EXPECT_EQ(m_pCartovel->NumberOfMapsLoaded(&maps), S_OK);
      EXPECT_EQ(maps, 1);
    }
    if (whileStarted) whileStarted();
    EXPECT_EQ(engine_->Stop(), S_OK);
    ExpectStopped();
  }

  // The map engine is registered and the demo town's map is there.
  const bool withMapEngine_;
  com::Bstr settingsFolder_;
  std::unique_ptr<CountingSink, com::Releaser> heard_;
  Footprint before_;
  BSTR result_ = nullptr;
  VARIANT_BOOL read_ = VARIANT_FALSE;
};

// The same without the map engine (as when it is not installed), and with it
// and the demo town's map, whose streets the events of the walk are told in.
class EngineOutOfMemoryByMapEngine : public EngineOutOfMemory, public ::testing::WithParamInterface<bool> {
 protected:
  EngineOutOfMemoryByMapEngine() : EngineOutOfMemory(GetParam()) {}
};

void Report(const char* sweep, long failures) {
  std::printf("[ sweep    ] %s: %ld allocations failed in turn\n", sweep, failures);
}

// Start, with a recording asked for before it, fails with E_OUTOFMEMORY and
// leaves the engine stopped with nothing held, or answers as it always does
// with the engine started and the saved state restored whole. Either way the
// engine starts (the recording still asked for) and stops afterwards. Where
// the platform keeps a failure to itself (a language library that did not
// load, a trace or a recording that did not open), Start answers from what it
// saw, as it would for a missing file.
TEST_P(EngineOutOfMemoryByMapEngine, AStartThatRunsOutOfMemoryLeavesTheEngineStoppedWithNothingHeld) {
  long outOfMemory = 0;
  const long failures = SweepAllocationFailures(
      [&] {
        PrepareRound();
        AskForRecording();
      },
      [&] { return engine_->Start(settingsFolder_, nullptr, &result_); },
      [&](HRESULT hr, bool failed) {
        {
          const std::u16string answer(com::BstrView(result_));
          SysFreeString(result_);
          result_ = nullptr;
          if (FAILED(hr)) {
            ++outOfMemory;
            EXPECT_EQ(hr, E_OUTOFMEMORY);
            EXPECT_TRUE(answer.empty());
            ExpectStopped();
            ExpectStartsAndStops();
          } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(answer == kNoDatabaseServer || answer == u"NO STRING RESOURCES LOADED")
                << platform::Utf16ToUtf8(answer);
            // The engine goes on without its maps on an answer of the map
            // engine ("NO MAPS FOUND"), never after the map engine gave none.
            EXPECT_EQ(ReadHostFile("settings/Debug/gpsDebug.txt").find("Initalize failed:\n"), std::string::npos);
            ExpectStarted();
            // A part of the saved state lost here would be saved over the
            // user's at Stop.
            EXPECT_EQ(VirtualName(), kVirtualName);
            EXPECT_EQ(VirtualStreet(), kVirtualStreet);
            EXPECT_EQ(DestinationName(), kDestinationName);
            EXPECT_EQ(DestinationDescription(), kDestinationDescription);
            if (!failed) {
              EXPECT_EQ(answer, kNoDatabaseServer);
              EXPECT_NE(engine_->m_hTrace, INVALID_HANDLE_VALUE);
              EXPECT_NE(engine_->m_hRecording, INVALID_HANDLE_VALUE);
            }
            EXPECT_EQ(engine_->Stop(), S_OK);
            ExpectStopped();
            ExpectStartsAndStops();
          }
        }
        EndRound();
      });
  Report("Start", failures);
  EXPECT_GT(failures, 100);  // the sweep went through the whole start
  EXPECT_GT(outOfMemory, 0);
}

// Stop runs out of memory after a start that replayed a second of the walk
// into a recording, and after the user renamed the virtual position and set
// a new destination (names longer than the saved ones, so that saving them
// allocates): the engine ends stopped with nothing held whatever it answers,
// and the settings files it may have been writing start it again with the
// state saved before or the state saved now, never a mix or the defaults.
// Without the map engine: what Stop asks of it (CleanUp) is the map engine's
// to answer for, and Stop's own work is the same either way.
TEST_F(EngineOutOfMemory, AStopThatRunsOutOfMemoryStillStopsAndKeepsTheSettingsFiles) {
  long outOfMemory = 0;
  const long failures = SweepAllocationFailures(
      [&] {
        PrepareRound();
        ASSERT_EQ(engine_->EnableHistoryOfAutomaticEvents(VARIANT_TRUE), S_OK);
        AskForRecording();
        ASSERT_EQ(CallStart(), S_OK);
        ASSERT_NE(engine_->m_hRecording, INVALID_HANDLE_VALUE);
        VARIANT_BOOL read = VARIANT_FALSE;
        ASSERT_EQ(engine_->GPSForcePoll(&read), S_OK);
        ASSERT_EQ(read, VARIANT_TRUE);
        RenamePlaces();
      },
      [&] { return engine_->Stop(); },
      [&](HRESULT hr, bool failed) {
        EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
        if (hr == E_OUTOFMEMORY) ++outOfMemory;
        if (!failed) {
          EXPECT_EQ(hr, S_OK);
        }
        ExpectStopped();
        EXPECT_TRUE(engine_->m_eventHistory.empty());
        EXPECT_TRUE(engine_->m_recordingFileName.empty()) << "a recording ends with the stop";
        EXPECT_EQ(engine_->Stop(), S_OK);
        ExpectStartsAndStops([&] {
          const bool renamed = VirtualName() == kLongerName;
          EXPECT_EQ(VirtualName(), renamed ? kLongerName : kVirtualName);
          EXPECT_EQ(VirtualStreet(), renamed ? kLongerStreet : kVirtualStreet);
          EXPECT_EQ(DestinationName(), renamed ? kLongerName : kDestinationName);
          EXPECT_EQ(DestinationDescription(), renamed ? kLongerStreet : kDestinationDescription);
          if (!failed) {
            EXPECT_TRUE(renamed);
          }
        });
        EndRound();
      });
  Report("Stop", failures);
  EXPECT_GT(failures, 10);
  EXPECT_GT(outOfMemory, 0);
}

// One tick that reads the walk's first second (an annotation, the connection
// and the fix gained, arrival at the destination and near the virtual
// position) runs out of memory: the tick ends, the engine stays started and
// ticks again, and stops.
TEST_P(EngineOutOfMemoryByMapEngine, ATickThatRunsOutOfMemoryLeavesTheEngineRunning) {
  const long failures = SweepAllocationFailures(
      [&] {
        PrepareRound();
        ASSERT_EQ(engine_->EnableHistoryOfAutomaticEvents(VARIANT_TRUE), S_OK);
        ASSERT_EQ(CallStart(), S_OK);
        // The first fixes count at once, so that the first tick tells them.
        ASSERT_EQ(engine_->SystemSetTestMode(VARIANT_TRUE), S_OK);
        ASSERT_NE(engine_->m_hTrace, INVALID_HANDLE_VALUE);
      },
      [&] {
        read_ = VARIANT_FALSE;
        return engine_->GPSForcePoll(&read_);
      },
      [&](HRESULT hr, bool failed) {
        EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
        if (!failed) {
          EXPECT_EQ(hr, S_OK);
          EXPECT_EQ(read_, VARIANT_TRUE);
          for (const EventType type : {EventSimulationAnnotation, EventGPSConnectionGained, EventGPSGainedFix,
                                       EventArrivedNearDestination, EventArrivedNearVirtualLocation}) {
            EXPECT_TRUE(heard_->Heard(type)) << "event type " << type;
          }
          // The map engine named the street under the walk for the gained
          // fix and for the headings.
          if (withMapEngine_) {
            EXPECT_FALSE(engine_->m_lookaroundStreet.empty());
            EXPECT_FALSE(engine_->m_previousStreet.empty());
          }
        }
        ExpectStarted();
        VARIANT_BOOL read = VARIANT_FALSE;
        EXPECT_EQ(engine_->GPSForcePoll(&read), S_OK);
        EXPECT_EQ(engine_->Stop(), S_OK);
        ExpectStopped();
        EndRound();
      });
  Report("tick", failures);
  EXPECT_GT(failures, 10);
}

INSTANTIATE_TEST_SUITE_P(MapEngine, EngineOutOfMemoryByMapEngine, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Registered" : "NotRegistered";
                         });

}  // namespace
}  // namespace enginetest
