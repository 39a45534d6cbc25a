// The automatic-event sink: each event type's reaction (speech, the speak
// bit, a stop before, the sound, the history, the work posted to the main
// window) as a table; the rules that depend on the event before and on a
// trace replay; a failing event; and the user-interface handler in a window
// of the test's own, its timers on the virtual clock and the recalculation
// question on a user-interface thread while the tick thread goes on.
#include "app/shell/AutoEventSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/AnnouncementHistory.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/VibrationPlayer.h"
#include "platform/device/journal.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "tests/app/shell/catalogue_without.h"
#include "tests/app/shell/device_fixture.h"
#include "tests/app/shell/event_reactions.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace {

using shell_test::Texts;
using shell_test::Transcript;

// An engine's event, as the engine hands it over: one reference for the sink.
class FakeEvent : public com::ComClass<FakeEvent, IAutomaticEventObject> {
 public:
  HRESULT STDMETHODCALLTYPE GetEventType(EventType* p) override {
    if (p == nullptr) return E_POINTER;
    *p = type;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUrgencyLevel(UrgencyLevel* p) override {
    if (p == nullptr) return E_POINTER;
    *p = urgency;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* p) override {
    if (p == nullptr) return E_POINTER;
    if (FAILED(descriptionResult)) return descriptionResult;
    *p = SysAllocStringLen(description.data(), static_cast<UINT>(description.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** p) override {
    if (p != nullptr) *p = nullptr;
    return E_NOTIMPL;
  }
  ULONG Refs() {
    AddRef();
    return Release();
  }

  EventType type = EventUnknown;
  UrgencyLevel urgency = UrgencyNormal;
  std::u16string description;
  HRESULT descriptionResult = S_OK;
};

// The automatic-event table as the sink reads it: a copy of a row per event.
class StandInTable : public shell::IAutomaticEventSource {
 public:
  shell::AutomaticEventSnapshot GetEventSnapshot(LONG type) override {
    std::lock_guard hold(lock_);
    shell::AutomaticEventSnapshot snapshot;
    snapshot.dwVibration = vibration_;
    const auto row = rows_.find(type);
    if (row == rows_.end()) return snapshot;
    snapshot.bHasRow = true;
    snapshot.row = row->second;
    return snapshot;
  }
  void Set(LONG type, const shell::AutomaticEventRow& row) {
    std::lock_guard hold(lock_);
    rows_[type] = row;
  }

 private:
  std::mutex lock_;
  std::map<LONG, shell::AutomaticEventRow> rows_;
  DWORD vibration_ = 0;
};

// The main dialog's and the core session's answers.
class StandInHost : public shell::IAutoEventHost {
 public:
  bool TakeReplayEnded() override { return replayEnded.exchange(false); }
  void SpeakThroughSpeechServer(const std::u16string& text) override {
    std::lock_guard hold(lock_);
    serverTexts.push_back(text);
  }
  int GetCurrentScreen() override { return screen.load(); }
  void ClearDestinationAnnouncementPending() override { ++pendingCleared; }
  HRESULT GetActiveRouteType(RouteType* type) override {
    ++routeQueries;
    *type = static_cast<RouteType>(routeType.load());
    return routeResult.load();
  }
  HRESULT RecalculateRoute() override {
    ++recalculations;
    return S_OK;
  }
  Texts ServerTexts() {
    std::lock_guard hold(lock_);
    return serverTexts;
  }

  std::atomic<bool> replayEnded{false};
  std::atomic<int> screen{0};
  std::atomic<int> pendingCleared{0};
  std::atomic<int> routeType{RouteTypePedestrian};
  std::atomic<HRESULT> routeResult{S_OK};
  std::atomic<int> routeQueries{0};
  std::atomic<int> recalculations{0};

 private:
  std::mutex lock_;
  Texts serverTexts;
};

// What reached the main window: kAutoEventMessage's type and work, and timers.
struct Posted {
  WPARAM type;
  LPARAM work;
  bool operator==(const Posted&) const = default;
};

class EventSinkTest : public shell_device_test::DeviceServicesTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Transcript::Get().loaded()) << dlerror();
    ASSERT_TRUE(shell::BindScreenReader());
    shell_test::SetString(u"System\\Device", u"SoundPlayer", u"none");
    shell_test::SetString(shell::kProgramKey, u"SettingsDirectory", u"\\Settings");
    LoadCatalogue();
    platform::SetClock(&clock_);
    ASSERT_TRUE(player_.Init());
    ASSERT_TRUE(SUCCEEDED(shell::CAutoEventSink::CreateObject(&sink_)));
    Transcript::Get().Take();
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
    uitest::Drain();
    if (sink_ != nullptr) sink_->Release();
    player_.Term();
    platform::SetClock(nullptr);
  }

  // The sink attached to a main window made on this thread, which records
  // what it is posted and hands it to the user-interface handler.
  void AttachWithWindow() {
    window_ = uitest::MakeWindow(&handler_);
    ASSERT_NE(window_, nullptr);
    sink_->Attach(Context(window_));
  }
  shell::AutoEventContext Context(HWND window) {
    shell::AutoEventContext context;
    context.pTable = &table_;
    context.pPlayer = &player_;
    context.pCatalog = &catalog_;
    context.pHistory = &history_;
    context.pHost = &host_;
    context.hMainWnd = window;
    return context;
  }

  // Hands the sink an event as the engine does; the sink gives the
  // engine's reference back.
  HRESULT Deliver(EventType type, const std::u16string& description, UrgencyLevel urgency = UrgencyNormal,
                  HRESULT descriptionResult = S_OK) {
    FakeEvent* event = nullptr;
    EXPECT_TRUE(SUCCEEDED(FakeEvent::CreateObject(&event)));
    if (event == nullptr) return E_FAIL;
    event->type = type;
    event->urgency = urgency;
    event->description = description;
    event->descriptionResult = descriptionResult;
    event->AddRef();  // the engine's, for the sink
    const HRESULT hr = sink_->OnAutomaticEvent(static_cast<IAutomaticEventObject*>(event));
    EXPECT_EQ(event->Refs(), 1u) << "the sink gives back the reference it was handed";
    event->Release();
    return hr;
  }

  // What the main window was posted since the last call (handled now).
  std::vector<Posted> TakePosted() {
    uitest::Drain();
    std::vector<Posted> posted;
    posted.swap(posted_);
    return posted;
  }
  std::vector<UINT_PTR> TakeTimers() {
    uitest::Drain();
    std::vector<UINT_PTR> timers;
    timers.swap(timers_);
    return timers;
  }
  // The sound records since record `from`, by file.
  static std::vector<std::string> SoundsSince(std::size_t from) {
    std::vector<std::string> files;
    const auto records = platform::device::ReadJournal();
    for (std::size_t i = from; i < records.size(); ++i)
      if (records[i].service == "sound") files.push_back(records[i].Get("file"));
    return files;
  }

  platform::VirtualClock clock_{SYSTEMTIME{2026, 5, 0, 4, 9, 0, 0, 0}};
  StandInTable table_;
  StandInHost host_;
  shell::CVibrationPlayer player_;
  shell::CAnnouncementHistory history_;
  shell::CAutoEventSink* sink_ = nullptr;
  shell::CAutoEventUi ui_{host_, catalog_};
  std::vector<Posted> posted_;
  std::vector<UINT_PTR> timers_;
  uitest::Handler handler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == shell::kAutoEventMessage) posted_.push_back({wParam, lParam});
    if (ui_.OnAutoEventMessage(hwnd, message, wParam, lParam)) return 0;
    if (message == WM_TIMER) timers_.push_back(wParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  HWND window_ = nullptr;
};

std::u16string Described(LONG type) { return u"Event " + platform::Utf8ToUtf16(std::to_string(type)); }

TEST_F(EventSinkTest, EachTypeReactsAsItsRowSays) {
  AttachWithWindow();
  host_.routeType = RouteTypeManual;  // no question here: the question has its own tests
  history_.SetLimit(100);             // room for every entry of the table
  // The work each type posts to the main window; what is said and played
  // is the type's reaction (after an event that does nothing, at normal
  // urgency).
  struct Row {
    LONG type;
    LPARAM work;
  };
  const LPARAM stopTimer = shell::kAutoEventUiStopDestinationTimer;
  const LPARAM refresh = shell::kAutoEventUiRefresh;
  const LPARAM offRoute = shell::kAutoEventUiOffRoute;
  const std::vector<Row> rows = {
      {0, 0},  {1, stopTimer}, {2, 0},  {3, refresh},  {4, refresh}, {5, refresh}, {6, refresh}, {7, 0},  {8, 0},
      {9, 0},  {10, 0},        {11, 0}, {12, 0},       {13, 0},      {14, 0},      {15, offRoute}, {16, 0}, {17, 0},
      {18, 0}, {19, 0},        {20, 0}, {21, 0},       {22, 0},      {23, 0},      {24, 0},      {25, 0},
  };
  for (const Row& row : rows) {
    for (bool speakBit : {true, false}) {
      SCOPED_TRACE("type " + std::to_string(row.type) + (speakBit ? " speak on" : " speak off"));
      const std::u16string file = u"E" + platform::Utf8ToUtf16(std::to_string(row.type)) + u".wav";
      table_.Set(row.type, {(speakBit ? shell::kNotifySpeak : 0u) | shell::kNotifySound, file, u""});
      Deliver(EventTalkingLightApproaching, u"");  // an event that does nothing comes before
      TakePosted();
      Transcript::Get().Take();
      const DWORD count = history_.GetCount();
      const std::size_t from = platform::device::ReadJournal().size();

      EXPECT_EQ(Deliver(static_cast<EventType>(row.type), Described(row.type)), S_OK);

      const shell_test::Reaction reaction = shell_test::ReactionOf(row.type);
      const bool spoken = reaction.speech == shell_test::Speech::kAlways ||
                          (reaction.speech == shell_test::Speech::kFlagged && speakBit);
      const bool stopFirst =
          reaction.stop == shell_test::Stop::kAlways || reaction.stop == shell_test::Stop::kUnlessAfterStart;
      Texts said;
      if (spoken && stopFirst) said.push_back(u"<stop>");
      if (spoken && reaction.straightFirst) said.push_back(u"Continue straight");
      if (spoken) said.push_back(Described(row.type));
      EXPECT_EQ(Transcript::Get().Take(), said);
      EXPECT_EQ(history_.GetCount(), count + (spoken ? 1u : 0u));
      if (spoken) {
        EXPECT_EQ(history_.GetAll().front().rfind(Described(row.type) + u" (", 0), 0u);
      }
      EXPECT_EQ(SoundsSince(from),
                reaction.notifies ? std::vector<std::string>{"\\Settings\\" + platform::Utf16ToUtf8(file)}
                                  : std::vector<std::string>{});
      std::vector<Posted> work;
      if (row.work != 0) work.push_back({static_cast<WPARAM>(row.type), row.work});
      EXPECT_EQ(TakePosted(), work);
    }
  }
  EXPECT_EQ(host_.routeQueries.load(), 2) << "each off-route event looked at the route, on this thread";
}

// A catalogue that lacks "Continue straight" (115) and "Trace replay
// stopped." (542): every event is still said in its own words, with nothing
// empty said before it, and the end of a replay sends the server nothing.
TEST_F(EventSinkTest, WithItsTextsMissingEventsAreSaidAndNothingEmpty) {
  ASSERT_NO_FATAL_FAILURE(shell_test::WriteCatalogueWithout(folder_.path() / "Lacking", {115, 542}));
  ASSERT_TRUE(catalog_.Load(u"\\Lacking", 0x409, TRUE));
  AttachWithWindow();
  host_.routeType = RouteTypeManual;
  int straightFirst = 0;
  for (LONG type = 0; type <= 25; ++type) {
    SCOPED_TRACE("type " + std::to_string(type));
    table_.Set(type, {shell::kNotifySpeak, u"", u""});
    Deliver(EventTalkingLightApproaching, u"");
    TakePosted();
    Transcript::Get().Take();
    EXPECT_EQ(Deliver(static_cast<EventType>(type), Described(type)), S_OK);
    const shell_test::Reaction reaction = shell_test::ReactionOf(type);
    straightFirst += reaction.straightFirst ? 1 : 0;
    Texts said = Transcript::Get().Take();
    std::erase(said, u"<stop>");
    if (reaction.speech != shell_test::Speech::kNever) {
      EXPECT_EQ(said, Texts{Described(type)});
    }
    TakePosted();
  }
  EXPECT_GT(straightFirst, 0) << "some event would have said the missing text first";

  table_.Set(EventGPSConnectionLost, {shell::kNotifySpeak, u"", u""});
  host_.replayEnded = true;
  Deliver(EventGPSConnectionLost, u"Connection lost");
  EXPECT_EQ(host_.ServerTexts(), Texts{});
  TakePosted();
}

TEST_F(EventSinkTest, TheEventBeforeAndTheUrgencyDecideTheStop) {
  AttachWithWindow();
  for (LONG type : {3, 9, 12, 13, 17}) table_.Set(type, {shell::kNotifySpeak, u"", u""});
  struct Step {
    EventType type;
    const char16_t* description;
    UrgencyLevel urgency;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    Texts said;
  };
  const std::vector<Case> cases = {
      {"a turn right after the route's start waits",
       {{EventRouteStartFollowing, u"Start", UrgencyNormal}, {EventRouteArrivedNearTurn, u"Turn", UrgencyHigh}},
       {u"<stop>", u"Start", u"Turn"}},
      {"wrong direction right after the start waits too",
       {{EventRouteStartFollowing, u"Start", UrgencyNormal}, {EventRouteWrongDirection, u"Wrong", UrgencyHigh}},
       {u"<stop>", u"Start", u"Wrong"}},
      {"a turn after another event cuts it",
       {{EventRouteApproachingTurn, u"Soon", UrgencyNormal}, {EventRouteArrivedNearTurn, u"Turn", UrgencyHigh}},
       {u"Soon", u"<stop>", u"Turn"}},
      {"a route start without words stops nothing",
       {{EventRouteStartFollowing, u"", UrgencyNormal}, {EventRouteArrivedNearTurn, u"Turn", UrgencyHigh}},
       {u"Turn"}},
      {"a critical connection stops speech first",
       {{EventGPSConnectionGained, u"Connected", UrgencyCritical}},
       {u"<stop>", u"Connected"}},
      {"even when it has nothing to say",
       {{EventGPSConnectionGained, u"", UrgencyCritical}},
       {u"<stop>"}},
      {"a normal one does not", {{EventGPSConnectionGained, u"Connected", UrgencyNormal}}, {u"Connected"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Deliver(EventTalkingLightArrived, u"");
    Transcript::Get().Take();
    for (const Step& step : c.steps) Deliver(step.type, step.description, step.urgency);
    EXPECT_EQ(Transcript::Get().Take(), c.said);
  }
  // Without the settings folder nothing is done, but the event still counts
  // as the one before: the turn after a silent route start does not stop.
  shell_test::DeleteValue(shell::kProgramKey, u"SettingsDirectory");
  Deliver(EventRouteStartFollowing, u"Start");
  EXPECT_EQ(Transcript::Get().Take(), Texts{});
  shell_test::SetString(shell::kProgramKey, u"SettingsDirectory", u"\\Settings");
  Deliver(EventRouteArrivedNearTurn, u"Turn");
  EXPECT_EQ(Transcript::Get().Take(), Texts{u"Turn"});
}

TEST_F(EventSinkTest, TheConnectionLostAtTheEndOfAReplayIsToldOnce) {
  AttachWithWindow();
  shell_test::SetDword(shell::kProgramKey, u"AutoTurnOffBluetooth", 1);
  table_.Set(EventGPSConnectionLost, {shell::kNotifySpeak | shell::kNotifySound, u"Lost.wav", u""});
  host_.replayEnded = true;
  std::size_t from = platform::device::ReadJournal().size();
  Deliver(EventGPSConnectionLost, u"Connection lost");
  EXPECT_EQ(host_.ServerTexts(), Texts{u"Trace replay stopped."});
  EXPECT_EQ(Transcript::Get().Take(), Texts{});
  EXPECT_EQ(history_.GetCount(), 0u);
  EXPECT_EQ(SoundsSince(from), std::vector<std::string>{});
  EXPECT_EQ(platform::device::ReadJournal("bluetooth-set").size(), 0u);
  EXPECT_EQ(TakePosted(), std::vector<Posted>{});

  from = platform::device::ReadJournal().size();
  Deliver(EventGPSConnectionLost, u"Connection lost");
  EXPECT_EQ(host_.ServerTexts().size(), 1u);
  EXPECT_EQ(Transcript::Get().Take(), Texts{u"Connection lost"});
  EXPECT_EQ(SoundsSince(from), std::vector<std::string>{"\\Settings\\Lost.wav"});
  const auto radio = platform::device::ReadJournal("bluetooth-set");
  ASSERT_EQ(radio.size(), 1u);
  EXPECT_EQ(radio.back().Get("mode"), "0");
  EXPECT_EQ(TakePosted(), (std::vector<Posted>{{EventGPSConnectionLost, shell::kAutoEventUiRefresh}}));
}

TEST_F(EventSinkTest, AFailingEventEndsItsOwnReactionOnly) {
  AttachWithWindow();
  table_.Set(EventRouteApproachingTurn, {shell::kNotifySpeak, u"", u""});
  std::vector<std::u16string> debug;
  std::mutex debugLock;
  platform::SetDebugOutputSink([&](const std::u16string& line) {
    std::lock_guard hold(debugLock);
    debug.push_back(line);
  });
  EXPECT_EQ(sink_->OnAutomaticEvent(nullptr), E_POINTER);
  // The engine stopped between two events: the description cannot be read
  // (the disconnected object's code).
  EXPECT_EQ(Deliver(EventRouteApproachingTurn, u"Turn", UrgencyNormal, static_cast<HRESULT>(0x80010108u)), S_OK);
  EXPECT_EQ(Transcript::Get().Take(), Texts{});
  EXPECT_EQ(Deliver(EventRouteApproachingTurn, u"Next turn"), S_OK);
  EXPECT_EQ(Transcript::Get().Take(), Texts{u"Next turn"});
  platform::SetDebugOutputSink({});
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0], u"AutoEvent: IAutomaticEventObject::GetDescription failed 0x80010108\n");
  // A sink with nothing attached speaks nothing and still gives the event back.
  shell::CAutoEventSink* bare = nullptr;
  ASSERT_TRUE(SUCCEEDED(shell::CAutoEventSink::CreateObject(&bare)));
  std::swap(bare, sink_);
  EXPECT_EQ(Deliver(EventGPSGainedFix, u"Fix"), S_OK);
  std::swap(bare, sink_);
  bare->Release();
  EXPECT_EQ(Transcript::Get().Take(), Texts{});
}

TEST_F(EventSinkTest, TheUiThreadStopsTheDestinationTimerAndRefreshesScreenZero) {
  AttachWithWindow();
  ASSERT_NE(SetTimer(window_, shell::kDestinationAnnouncementTimer, 1000, nullptr), 0u);
  Deliver(EventArrivedNearDestination, u"");
  EXPECT_EQ(host_.pendingCleared.load(), 0) << "nothing of the window is touched on the event's thread";
  TakePosted();
  EXPECT_EQ(host_.pendingCleared.load(), 1);
  clock_.Advance(5000);
  EXPECT_EQ(TakeTimers(), std::vector<UINT_PTR>{}) << "timer 4 was stopped";

  for (int screen : {0, 2}) {
    SCOPED_TRACE("screen " + std::to_string(screen));
    host_.screen = screen;
    Deliver(EventGPSGainedFix, u"Fix");
    TakePosted();
    clock_.Advance(2999);
    EXPECT_EQ(TakeTimers(), std::vector<UINT_PTR>{});
    clock_.Advance(1);
    EXPECT_EQ(TakeTimers(), screen == 0 ? std::vector<UINT_PTR>{shell::kScreenRefreshTimer} : std::vector<UINT_PTR>{});
    KillTimer(window_, shell::kScreenRefreshTimer);
  }
}

// The tick thread delivers events while the user-interface thread rebuilds
// the table's rows again and again (as Cancel and Restore Defaults do),
// walks the history with its own position and handles what was posted:
// each event reads a copy of its row, and the history stays within its
// limit, newest first (run under ThreadSanitizer as well).
TEST_F(EventSinkTest, EventsArriveWhileTheTableIsRebuiltAndTheHistoryIsRead) {
  AttachWithWindow();
  host_.routeType = RouteTypeManual;
  constexpr int kEvents = 300;
  const EventType types[] = {EventRouteApproachingTurn, EventLookaroundStreetChanges, EventGPSLostFix};
  for (EventType type : types) table_.Set(type, {shell::kNotifySpeak | shell::kNotifySound, u"Odd.wav", u""});
  std::atomic<bool> done{false};
  std::thread tick([&] {
    for (int i = 0; i < kEvents; ++i) Deliver(types[i % 3], u"Event " + platform::Utf8ToUtf16(std::to_string(i)));
    done = true;
  });
  int rebuilds = 0;
  bool ordered = true;
  while (!done.load()) {  // ends with the tick's last event
    for (EventType type : types) {
      const std::u16string file = rebuilds % 2 == 0 ? u"Even.wav" : u"Odd.wav";
      table_.Set(type, {shell::kNotifySpeak | shell::kNotifySound, file, u""});
    }
    std::vector<int> numbers;
    shell::CAnnouncementHistory::Position position;
    std::u16string text;
    for (BOOL more = history_.GetFirst(position, text); more; more = history_.GetNext(position, text))
      numbers.push_back(std::stoi(platform::Utf16ToUtf8(text.substr(6))));
    for (std::size_t i = 1; i < numbers.size(); ++i) ordered = ordered && numbers[i - 1] > numbers[i];
    ordered = ordered && numbers.size() <= shell::CAnnouncementHistory::kDefaultLimit;
    uitest::Drain();
    ++rebuilds;
  }
  tick.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(history_.GetCount(), shell::CAnnouncementHistory::kDefaultLimit);
  EXPECT_EQ(Transcript::Get().Take().size(), static_cast<std::size_t>(kEvents));
  EXPECT_EQ(TakePosted().size(), static_cast<std::size_t>(kEvents / 3)) << "the lost fixes' refreshes";
}

// The main window on a user-interface thread of its own; the test's thread
// is the engine's tick thread.
class RecalculationQuestion : public EventSinkTest {
 protected:
  void StartUi() {
    ui_thread_ = std::make_unique<uitest::UiThread>([this] { main_ = uitest::MakeWindow(&mainHandler_); });
    ASSERT_NE(main_, nullptr);
    sink_->Attach(Context(main_));
  }
  void StopUi() {
    SendMessageW(main_, WM_CLOSE, 0, 0);
    ui_thread_.reset();
  }
  // Waits until the main window has finished handling `count` off-route messages.
  bool AwaitHandled(int count) {
    std::unique_lock hold(lock_);
    return handledChanged_.wait_for(hold, uitest::kHung, [&] { return handled_ >= count; });
  }
  int BoxesSince(std::size_t from) {
    int boxes = 0;
    for (const auto& line : recorder_.LinesFrom(from)) boxes += line.rfind("box: ", 0) == 0 ? 1 : 0;
    return boxes;
  }

  static constexpr const char* kQuestion = "box: Off route: You have left the route. Recalculate the route?";
  uitest::Recorder recorder_;
  std::unique_ptr<uitest::UiThread> ui_thread_;
  HWND main_ = nullptr;
  std::mutex lock_;
  std::condition_variable handledChanged_;
  int handled_ = 0;
  uitest::Handler mainHandler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (ui_.OnAutoEventMessage(hwnd, message, wParam, lParam)) {
      std::lock_guard hold(lock_);
      ++handled_;
      handledChanged_.notify_all();
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
};

TEST_F(RecalculationQuestion, IsAskedOnceOnTheUiThreadWhileTheTickGoesOn) {
  table_.Set(EventRouteOffRoute, {shell::kNotifySpeak, u"", u""});
  table_.Set(EventRouteApproachingTurn, {shell::kNotifySpeak, u"", u""});
  struct Case {
    const char* what;
    UINT answer;
    int routeAfter;  // the route's type when the answer comes; -1 none
    int recalculations;
  };
  const std::vector<Case> cases = {
      {"OK on a walking route", VK_RETURN, RouteTypePedestrian, 1},
      {"Cancel keeps the route", VK_ESCAPE, RouteTypePedestrian, 0},
      {"OK after the route ended", VK_RETURN, -1, 0},
      {"OK after a manual route took its place", VK_RETURN, RouteTypeManual, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.routeType = RouteTypePedestrian;
    host_.routeResult = S_OK;
    host_.routeQueries = 0;
    host_.recalculations = 0;
    handled_ = 0;
    StartUi();
    const std::size_t from = recorder_.Count();
    Deliver(EventRouteOffRoute, u"Off route");
    ASSERT_TRUE(recorder_.WaitFor(kQuestion, from));
    // While the question is open the engine ticks on: another off route asks
    // nothing more, and a turn is spoken at once.
    Transcript::Get().Take();
    Deliver(EventRouteOffRoute, u"Still off route");
    Deliver(EventRouteApproachingTurn, u"Turn ahead");
    EXPECT_EQ(Transcript::Get().Take(), (Texts{u"Still off route", u"Turn ahead"}));
    ASSERT_TRUE(AwaitHandled(1));
    EXPECT_EQ(host_.routeQueries.load(), 1);
    EXPECT_EQ(BoxesSince(from), 1);

    if (c.routeAfter < 0) {
      host_.routeResult = S_FALSE;
    } else {
      host_.routeType = c.routeAfter;
    }
    uitest::Press(c.answer);
    ASSERT_TRUE(AwaitHandled(2));
    EXPECT_EQ(host_.recalculations.load(), c.recalculations);
    StopUi();
  }
}

TEST_F(RecalculationQuestion, IsNotAskedForAManualRouteNorWhenTheSettingsSayNot) {
  table_.Set(EventRouteOffRoute, {shell::kNotifySpeak | shell::kNotifySound, u"Off.wav", u""});
  struct Case {
    const char* what;
    int routeType;
    DWORD automatic;  // AutomaticRecalculation
    DWORD prompt;     // PromptOnRouteRecalculation
    int recalculations;
    HRESULT route = S_OK;  // the engine's answer for the route
  };
  const HRESULT disconnected = static_cast<HRESULT>(0x80010108u);
  const std::vector<Case> cases = {
      {"a manual route", RouteTypeManual, 1, 1, 0},
      {"no automatic recalculation", RouteTypePedestrian, 0, 1, 0},
      {"recalculated without asking", RouteTypeVehicle, 1, 0, 1},
      {"the engine cannot give the route", RouteTypePedestrian, 1, 1, 0, disconnected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.routeType = c.routeType;
    host_.routeResult = c.route;
    host_.recalculations = 0;
    shell_test::SetDword(shell::kProgramKey, u"AutomaticRecalculation", c.automatic);
    shell_test::SetDword(shell::kProgramKey, u"PromptOnRouteRecalculation", c.prompt);
    handled_ = 0;
    StartUi();
    const std::size_t from = recorder_.Count();
    const std::size_t journal = platform::device::ReadJournal().size();
    Deliver(EventRouteOffRoute, u"Off route");
    ASSERT_TRUE(AwaitHandled(1));
    EXPECT_EQ(BoxesSince(from), 0);
    EXPECT_EQ(host_.recalculations.load(), c.recalculations);
    // The event is still sounded and spoken.
    EXPECT_EQ(SoundsSince(journal), std::vector<std::string>{"\\Settings\\Off.wav"});
    EXPECT_EQ(Transcript::Get().Take(), Texts{u"Off route"});
    StopUi();
  }
}

}  // namespace
