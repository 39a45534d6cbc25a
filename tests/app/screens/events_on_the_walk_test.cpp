// The automatic events of the real engine on the demo map, as the user
// program hears, feels and keeps them: the engine started on the demo
// device, the core session holding it, the event sink with the real event
// table, the vibration player, the catalogue and the history, and a main
// window on this (the user-interface) thread that hands the sink's posted
// work to its handler. A forwarding callback notes each event as the engine
// hands it before the sink gets it; what the user must hear, feel and find
// in the history is worked out from that record and the table's rows.
//
// The walks: the first minutes of the demo walk replayed as the receiver,
// and a walk the test writes along a walking route of the demo map (with a
// detour off the route), both on the virtual clock. Leaving the route asks
// whether to recalculate, on this thread while the engine goes on ticking.
// And the event dialog pressed again and again while a walk goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/screens/AutomaticEvents.h"
#include "app/screens/AutomaticEventsDialog.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/AutoEventSink.h"
#include "app/shell/CoreSession.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "app/shell/VibrationPlayer.h"
#include "engine/core/RouteValueObjects.h"
#include "platform/device/journal.h"
#include "platform/ui/screen.h"
#include "platform/os/text.h"
#include "tests/app/screens/demo_walk.h"
#include "tests/app/shell/fill_by_hand.h"
#include "tests/app/shell/quiet_session_window.h"
#include "tests/app/shell/reader_folder.h"
#include "tests/app/shell/event_reactions.h"
#include "tests/app/shell/shell_registry.h"
#include "tests/app/shell/transcript_speech.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/engine/support/walk_trace.h"
#include "tests/platform/ui/dialog_test_support.h"

namespace enginetest {
namespace {

using screens_test::DemoWalk;
using screens_test::DemoWalkHead;
using screens_test::NmeaDegrees;
using shell_test::Texts;
using shell_test::Transcript;

const std::u16string kEventsKey = screens::kAutomaticEventsKey;
std::u16string EventKey(const char16_t* row) { return kEventsKey + u"\\" + row; }

// ---- the demo walk ----

// Where the demo walk is at `second`, read from its $GPRMC.
Degrees DemoWalkAt(int second) {
  const std::string walk = DemoWalk();
  std::size_t at = std::string::npos;
  for (int s = 0; s <= second; ++s) at = walk.find("$GPRMC", at == std::string::npos ? 0 : at + 1);
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = at; i < walk.size() && walk[i] != '\r' && walk[i] != '\n'; ++i) {
    if (walk[i] == ',') {
      fields.push_back(field);
      field.clear();
    } else {
      field += walk[i];
    }
  }
  return {NmeaDegrees(fields.at(3), fields.at(4), 2), NmeaDegrees(fields.at(5), fields.at(6), 3)};
}

// ---- what the engine handed over ----

struct Handed {
  EventType type = EventUnknown;
  UrgencyLevel urgency = UrgencyLow;
  std::u16string text;
  DWORD at = 0;  // the program's clock when it came
};

// Registered with the engine in the program's sink's place: notes the event,
// then hands it (with the engine's reference) to the program's sink.
class Forwarder : public com::ComClass<Forwarder, IAutoEventCallback> {
 public:
  HRESULT STDMETHODCALLTYPE OnAutomaticEvent(IUnknown* event) override {
    if (event == nullptr) return E_POINTER;
    Handed handed;
    IAutomaticEventObject* automatic = nullptr;
    if (SUCCEEDED(event->QueryInterface(IidOf<IAutomaticEventObject>(), reinterpret_cast<void**>(&automatic)))) {
      automatic->GetEventType(&handed.type);
      automatic->GetUrgencyLevel(&handed.urgency);
      BSTR text = nullptr;
      if (SUCCEEDED(automatic->GetDescription(&text))) handed.text.assign(com::BstrView(text));
      SysFreeString(text);
      automatic->Release();
    }
    handed.at = GetTickCount();
    {
      std::lock_guard hold(lock_);
      handed_.push_back(handed);
    }
    if (next_ == nullptr) {
      event->Release();
      return S_OK;
    }
    return next_->OnAutomaticEvent(event);
  }
  void SetNext(IAutoEventCallback* next) { next_ = next; }
  std::vector<Handed> Taken() {
    std::lock_guard hold(lock_);
    std::vector<Handed> taken;
    taken.swap(handed_);
    return taken;
  }

 private:
  std::mutex lock_;
  std::vector<Handed> handed_;
  IAutoEventCallback* next_ = nullptr;  // the program's sink, held by the test
};

// ---- the main window's and the session's answers ----

class WalkHost : public shell::IAutoEventHost {
 public:
  explicit WalkHost(IGPSCore*& engine, std::optional<shell::CCoreSession>& session)
      : engine_(engine), session_(session) {}

  bool TakeReplayEnded() override { return replaying.exchange(false); }
  void SpeakThroughSpeechServer(const std::u16string& text) override {
    std::lock_guard hold(lock_);
    server_.push_back(text);
  }
  int GetCurrentScreen() override { return 0; }
  void ClearDestinationAnnouncementPending() override {}
  HRESULT GetActiveRouteType(RouteType* type) override {
    VARIANT_BOOL active = VARIANT_FALSE;
    HRESULT hr = engine_->RouteActive(&active);
    if (FAILED(hr) || active == VARIANT_FALSE) return FAILED(hr) ? hr : S_FALSE;
    IRouteObject* route = nullptr;
    if (FAILED(hr = engine_->RouteGet(&route)) || route == nullptr) return FAILED(hr) ? hr : S_FALSE;
    const Held<IRouteObject> heldRoute(route);
    IRouteConfigurationObject* configuration = nullptr;
    if (FAILED(hr = route->GetRouteConfiguration(&configuration))) return hr;
    const Held<IRouteConfigurationObject> heldConfiguration(configuration);
    return configuration->GetRouteType(type);
  }
  HRESULT RecalculateRoute() override {
    ++recalculations;
    try {
      session_->RecalculateRoute();
      return S_OK;
    } catch (const shell::CEngineError& error) {
      return error.Code();
    }
  }
  Texts ServerTexts() {
    std::lock_guard hold(lock_);
    return server_;
  }

  std::atomic<bool> replaying{false};  // a replay was started and has not ended
  int recalculations = 0;

 private:
  IGPSCore*& engine_;
  std::optional<shell::CCoreSession>& session_;
  std::mutex lock_;
  Texts server_;
};

// ---- what the user should get ----

using shell_test::ReactionOf;
using shell_test::Speech;
using shell_test::Stop;

// The one song every row plays here: it starts with a pause, so that a song
// cut at once by the next event's leaves nothing, and it ends within a
// second, before the next tick. Its ons and offs after its start.
constexpr char16_t kSong[] = u"0;0;10;1;130;0;70;1;250";
const std::vector<DWORD> kSongSteps = {10, 140, 210, 460};

struct Heard {
  Texts said;
  Texts server;
  Texts history;  // newest first, all of it
  std::vector<std::string> sounds;
  // Expected: when each song's event came; got: the journal's ons and offs.
  std::vector<DWORD> vibration;
};

using shell_test::FillByHand;

// What the events handed over should give, by the rows of `table`, with a
// replay running when the first connection loss comes when `replaying`.
Heard Expect(const std::vector<Handed>& handed, const screens::CAutomaticEventTable& table, bool replaying,
             shell::CStringCatalog& catalog, LONG previous = EventUnknown) {
  Heard heard;
  std::vector<std::pair<DWORD, bool>> songs;  // when, and whether a later song cut it at once
  for (const Handed& e : handed) {
    const shell_test::Reaction r = ReactionOf(e.type);
    const bool flagged = table.IsSpeakOn(static_cast<DWORD>(e.type));
    const auto speak = [&](bool stopFirst) {
      if (e.text.empty()) return;
      if (stopFirst) heard.said.push_back(u"<stop>");
      heard.said.push_back(e.text);
      const std::u16string name = catalog.GetText(101 + static_cast<DWORD>(e.type));
      heard.history.insert(heard.history.begin(), FillByHand(catalog.GetText(217), {e.text, name}));
    };
    if (e.type == EventGPSConnectionLost && replaying) {
      replaying = false;
      heard.server.push_back(catalog.GetText(542));
      previous = e.type;
      continue;
    }
    if (r.notifies) {
      const DWORD t = static_cast<DWORD>(e.type);
      if (table.VibrationSwitch() != 0 && table.IsVibrateOn(t) && table.GetVibrationPattern(t) != nullptr) {
        if (!songs.empty() && songs.back().first == e.at) songs.back().second = true;
        songs.push_back({e.at, false});
      }
      if (table.IsSoundOn(t) && table.GetSoundFile(t) != nullptr)
        heard.sounds.push_back("\\Settings\\" + platform::Utf16ToUtf8(table.GetSoundFile(t)));
    }
    switch (r.speech) {
      case Speech::kNever:
        break;
      case Speech::kAlways:
        if (r.stop == Stop::kWhenCritical && e.urgency == UrgencyCritical && e.text.empty())
          heard.said.push_back(u"<stop>");
        speak(r.stop == Stop::kAlways || (r.stop == Stop::kWhenCritical && e.urgency == UrgencyCritical));
        break;
      case Speech::kFlagged:
        if (!flagged || e.text.empty()) break;
        if (r.straightFirst) heard.said.push_back(catalog.GetText(115));
        speak(r.stop == Stop::kUnlessAfterStart && previous != EventRouteStartFollowing);
        break;
    }
    previous = e.type;
  }
  for (const auto& [at, cut] : songs) {
    if (!cut) heard.vibration.push_back(at);
  }
  return heard;
}

// ---- the fixture ----

class EventsOnTheWalk : public DemoMapsTest {
 protected:
  void SetUp() override {
    DemoMapsTest::SetUp();
    ASSERT_TRUE(Transcript::Get().loaded()) << dlerror();
    ASSERT_TRUE(shell::BindScreenReader());
    // The reader's folder with its decompressor and the program's catalogue.
    ASSERT_NO_FATAL_FAILURE(shell_test::InstallReaderFolder(root_, {"OLVDynUtils.dll.so"}));
    ASSERT_TRUE(catalog_.Load(nullptr, 0x409, TRUE));
    // The value objects the session makes come from the engine's library.
    Register(VOV_LIBRARY_PATH);
    shell_test::SetString(u"System\\Device", u"SoundPlayer", u"none");
    shell_test::SetString(shell::kProgramKey, u"SettingsDirectory", u"\\Settings");
    ASSERT_TRUE(player_.Init());
    Transcript::Get().Take();
  }
  void TearDown() override {
    platform::ui::RemoveScreenListener(boxListener_);
    // The engine lets go of the callback as it stops.
    if (engine_ != nullptr) engine_->Stop();
    engine_.reset();
    raw_ = nullptr;
    if (main_ != nullptr) DestroyWindow(main_);
    if (answerer_ != nullptr) DestroyWindow(answerer_);
    main_ = answerer_ = nullptr;
    uitest::Drain();
    forwarder_.reset();
    program_.reset();
    session_.reset();
    player_.Term();
    DemoMapsTest::TearDown();
  }

  // Every row sounds its file and plays kSong; the rows' flags stay theirs.
  static void ShortSongs() {
    for (const screens::AutomaticEventDefault& row : screens::kAutomaticEventDefaults) {
      if (row.vibrationPattern[0] != u'\0') shell_test::SetString(EventKey(row.registryKey), u"VibrationSong", kSong);
    }
  }

  // The engine on the demo map replaying `trace` (none when empty), the
  // session holding it, and the program's sink registered through it behind
  // the forwarder, its work posted to the main window on this thread.
  void Start(const std::string& trace) {
    if (!trace.empty()) WriteHostFile("walk.trc", trace);
    ASSERT_NO_FATAL_FAILURE(StartWithTheDemoMaps({.trace = trace.empty() ? u"" : u"\\walk.trc"}));
    raw_ = engine_.get();
    session_.emplace(catalog_, window_);
    session_->AttachStartedCore(engine_.get());
    table_.LoadEvents();
    main_ = uitest::MakeWindow(&mainHandler_);
    answerer_ = uitest::MakeWindow(&answerHandler_);
    ASSERT_NE(main_, nullptr);
    shell::CAutoEventSink* sink = nullptr;
    ASSERT_TRUE(SUCCEEDED(shell::CAutoEventSink::CreateObject(&sink)));
    program_.reset(sink);
    shell::AutoEventContext context;
    context.pTable = &table_;
    context.pPlayer = &player_;
    context.pCatalog = &catalog_;
    context.pHistory = &history_;
    context.pHost = &host_;
    context.hMainWnd = main_;
    sink->Attach(context);
    Forwarder* forwarder = nullptr;
    ASSERT_TRUE(SUCCEEDED(Forwarder::CreateObject(&forwarder)));
    forwarder_.reset(forwarder);
    forwarder->SetNext(sink);
    session_->RegisterEventSink(static_cast<IAutoEventCallback*>(forwarder));
  }

  // A fix from the demo walk's first seconds (replayed as the receiver),
  // a walking route made by the session from there to where the demo walk
  // is after seven minutes, `between` run on its waypoints (it may change
  // the route), then the receiver replaying a walk along those waypoints
  // with a detour of 90 m off the route at the second, the route followed.
  // `fixes` gets the walk.
  void StartRouteWalk(std::vector<TraceFix>* fixes,
                      const std::function<void(const std::vector<Degrees>&)>& between = {}) {
    ASSERT_NO_FATAL_FAILURE(Start(DemoWalkHead(60)));
    StartTicking();
    Walk(20);
    ASSERT_EQ(engine_->DestinationSetByLocation(NewLocation(DemoWalkAt(420), u"there").get()), S_OK);
    ASSERT_TRUE(session_->CreateRoute(RouteTypePedestrian));
    const std::vector<Degrees> points = RouteWaypoints();
    ASSERT_GE(points.size(), 3u);
    if (between) {
      ASSERT_NO_FATAL_FAILURE(between(points));
    }
    *fixes = WalkAlong(points, {.at = 1, .metres = 90.0});
    ASSERT_NO_FATAL_FAILURE(ReceiveTrace(*fixes));
    ASSERT_TRUE(session_->StartRouteFollowing());
  }

  // Where the checks of a walk begin: what came before (making the route
  // speaks and sounds the busy indicator, which is no event's) is dropped.
  struct Mark {
    std::size_t journal = 0;  // the device journal's records before
    LONG previous = EventUnknown;  // the last event before
  };
  Mark MarkHere() {
    Mark mark;
    const std::vector<Handed> before = forwarder_->Taken();
    if (!before.empty()) mark.previous = before.back().type;
    Transcript::Get().Take();
    history_.RemoveAll();
    mark.journal = platform::device::ReadJournal().size();
    return mark;
  }

  // `ticks` seconds, one at a time, this thread's messages handled after
  // each; the history never over its limit. Stops early when `until` holds.
  void Walk(long ticks, const std::function<bool()>& until = {}) {
    for (long i = 0; i < ticks; ++i) {
      RunTicks(1);
      uitest::Drain();
      if (history_.GetCount() > history_.GetLimit()) ++overLimit_;
      if (until && until()) return;
    }
  }

  Heard Got(std::size_t journalFrom, DWORD start) {
    Heard heard;
    heard.said = Transcript::Get().Take();
    heard.server = host_.ServerTexts();
    heard.history = history_.GetAll();
    const auto records = platform::device::ReadJournal();
    for (std::size_t i = journalFrom; i < records.size(); ++i) {
      const auto& record = records[i];
      if (record.service == "sound" && record.Get("file") != "<none>") heard.sounds.push_back(record.Get("file"));
      if (record.service == "vibrate" || record.service == "vibrate-stop")
        heard.vibration.push_back(record.ticks - start);
    }
    return heard;
  }

  Degrees Fix() {
    IGPSObject* gps = nullptr;
    EXPECT_EQ(engine_->GPSGet(&gps), S_OK);
    const Held<IGPSObject> held(gps);
    Degrees at;
    if (gps != nullptr) {
      gps->GetLatitude(&at.latitude);
      gps->GetLongitude(&at.longitude);
    }
    return at;
  }
  std::vector<Degrees> RouteWaypoints() {
    std::vector<Degrees> points;
    IRouteObject* got = nullptr;
    EXPECT_EQ(engine_->RouteGet(&got), S_OK);
    const Held<IRouteObject> route(got);
    if (got == nullptr) return points;
    SHORT count = 0;
    got->GetWaypointCount(&count);
    for (SHORT i = 1; i <= count; ++i) {
      IWaypointObject* w = nullptr;
      EXPECT_EQ(got->GetWaypoint(i, &w), S_OK);
      const Held<IWaypointObject> waypoint(w);
      Degrees at;
      if (w != nullptr) {
        w->GetLatitude(&at.latitude);
        w->GetLongitude(&at.longitude);
      }
      points.push_back(at);
    }
    return points;
  }

  shell::CStringCatalog catalog_;
  shell_test::QuietSessionWindow window_;
  IGPSCore* raw_ = nullptr;
  std::optional<shell::CCoreSession> session_;
  WalkHost host_{raw_, session_};
  screens::CAutomaticEvents table_{&catalog_};
  shell::CVibrationPlayer player_;
  shell::CAnnouncementHistory history_;
  shell::CAutoEventUi ui_{host_, catalog_};
  std::unique_ptr<shell::CAutoEventSink, com::Releaser> program_;
  std::unique_ptr<Forwarder, com::Releaser> forwarder_;
  // When set, each message box shown makes the answerer answer it from
  // inside the box's modal loop.
  std::function<void()> answer_;
  int offRouteMessages_ = 0;
  int overLimit_ = 0;  // ticks after which the history held more than its limit
  uitest::Handler mainHandler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == shell::kAutoEventMessage && (lParam & shell::kAutoEventUiOffRoute) != 0) ++offRouteMessages_;
    if (ui_.OnAutoEventMessage(hwnd, message, wParam, lParam)) return 0;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  };
  uitest::Handler answerHandler_ = [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message != WM_APP) return DefWindowProcW(hwnd, message, wParam, lParam);
    if (answer_) answer_();
    return 0;
  };
  HWND main_ = nullptr;
  HWND answerer_ = nullptr;
  uitest::Recorder recorder_;
  const int boxListener_ = platform::ui::AddScreenListener([this](platform::ui::ScreenEvent event, HWND, auto&) {
    if (event == platform::ui::ScreenEvent::kMessageBox && answerer_ != nullptr && answer_)
      PostMessageW(answerer_, WM_APP, 0, 0);
  });
};

std::string Said(const Texts& texts) {
  std::string out;
  for (const auto& t : texts) out += "  " + platform::Utf16ToUtf8(t) + "\n";
  return out;
}

// A walk and how the table is set for it.
struct WalkCase {
  const char* what;
  bool route;                                // the walk along a route, else the demo walk
  std::map<std::u16string, DWORD> flags;     // NotificationFlags stored for rows
  DWORD vibration;                           // the global switch
};
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.what; }

class EventsOfAWalk : public EventsOnTheWalk, public testing::WithParamInterface<WalkCase> {};

// The demo walk's first minutes and a walk along a walking route with a
// detour off it, each replayed to its end: what was said, sounded, vibrated
// and kept is what the events handed over give by the table's rows.
TEST_P(EventsOfAWalk, EachEventIsSpokenSoundedVibratedAndKeptAsItsRowSays) {
  const WalkCase& c = GetParam();
  ShortSongs();
  for (const auto& [row, flags] : c.flags) shell_test::SetDword(EventKey(row.c_str()), u"NotificationFlags", flags);
  shell_test::SetDword(kEventsKey, u"Vibration", c.vibration);
  shell_test::SetDword(shell::kProgramKey, u"AutomaticRecalculation", 0);
  const DWORD start = GetTickCount();
  std::size_t ticks = 0;
  if (!c.route) {
    ASSERT_NO_FATAL_FAILURE(Start(DemoWalkHead(150)));
    StartTicking();
    ticks = 260;
  } else {
    std::vector<TraceFix> fixes;
    ASSERT_NO_FATAL_FAILURE(StartRouteWalk(&fixes));
    ticks = fixes.size() + 10;
  }
  const Mark mark = MarkHere();
  host_.replaying = true;  // the receiver replays a recording
  Walk(static_cast<long>(ticks));
  const std::vector<Handed> handed = forwarder_->Taken();
  const Heard got = Got(mark.journal, start);
  Heard want = Expect(handed, *table_.Snapshot(), true, catalog_, mark.previous);
  if (want.history.size() > history_.GetLimit()) want.history.resize(history_.GetLimit());
  std::string record;
  for (const Handed& h : handed)
    record += "  " + std::to_string(h.type) + "/" + std::to_string(h.urgency) + "@" + std::to_string(h.at - start) +
              " " + platform::Utf16ToUtf8(h.text) + "\n";
  SCOPED_TRACE("handed over:\n" + record);
  // The walks hold what the checks are about.
  const auto came = [&handed](EventType type) {
    return std::any_of(handed.begin(), handed.end(), [type](const Handed& h) { return h.type == type; });
  };
  EXPECT_TRUE(came(EventGPSConnectionLost)) << "the replay ends";
  if (c.route) {
    for (EventType type : {EventRouteApproachingTurn, EventRouteArrivedNearTurn, EventRouteContinueStraight,
                           EventRouteOffRoute, EventArrivedNearDestination})
      EXPECT_TRUE(came(type)) << type;
    EXPECT_EQ(want.vibration.empty(), c.vibration == 0);
  }
  EXPECT_EQ(got.said, want.said) << "said:\n" << Said(got.said) << "wanted:\n" << Said(want.said);
  EXPECT_EQ(got.server, want.server);
  EXPECT_EQ(got.server.size(), 1u) << "the replay's end told once";
  EXPECT_EQ(got.history, want.history);
  EXPECT_EQ(overLimit_, 0);
  EXPECT_EQ(got.sounds, want.sounds);
  // Each song begins as its event is handled, on the tick that brought it,
  // and its steps keep their durations exactly.
  ASSERT_EQ(got.vibration.size(), want.vibration.size() * kSongSteps.size());
  for (std::size_t i = 0; i < want.vibration.size(); ++i) {
    SCOPED_TRACE("song of the event at " + std::to_string(want.vibration[i] - start));
    const DWORD began = got.vibration[i * kSongSteps.size()] - kSongSteps[0];
    EXPECT_EQ(began, want.vibration[i] - start);
    for (std::size_t k = 0; k < kSongSteps.size(); ++k)
      EXPECT_EQ(got.vibration[i * kSongSteps.size() + k], began + kSongSteps[k]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Walks, EventsOfAWalk,
    testing::Values(WalkCase{"the demo walk with the defaults", false, {}, 1},
                    WalkCase{"a route with speech off for some rows",
                             true,
                             {{u"EventRouteApproachingTurn", 4},
                              {u"EventRouteOffRoute", 6},
                              {u"EventLookaroundStreetChanges", 0},
                              {u"EventRouteArrivedNearTurn", 7}},
                             1},
                    WalkCase{"a route with vibration switched off", true, {}, 0}));

// Leaving a walking route asks, on this thread through the posted message,
// whether to recalculate, while the engine goes on ticking in the question's
// modal loop: OK makes a new route from where the walker stands to the same
// destination, Cancel keeps the route; a manual route never asks.
struct LeavingCase {
  const char* what;
  bool manual;
  UINT answer;  // the key that answers the question
};
void PrintTo(const LeavingCase& c, std::ostream* out) { *out << c.what; }

class LeavingTheRoute : public EventsOnTheWalk, public testing::WithParamInterface<LeavingCase> {};

TEST_P(LeavingTheRoute, AsksOnTheUiThreadWhileTheEngineTicks) {
  const LeavingCase& c = GetParam();
  std::vector<TraceFix> fixes;
  ASSERT_NO_FATAL_FAILURE(StartRouteWalk(&fixes, [&](const std::vector<Degrees>& points) {
    if (!c.manual) return;
    // A waypoint the user adds makes the route a manual one.
    IRouteObject* got = nullptr;
    ASSERT_EQ(engine_->RouteGet(&got), S_OK);
    const Held<IRouteObject> route(got);
    CWaypointUserObject* made = nullptr;
    ASSERT_EQ(CWaypointUserObject::CreateObject(&made), S_OK);
    const Held<CWaypointUserObject> user(made);
    ASSERT_EQ(made->CreateUserWaypoint(NewLocation(points.back(), u"end").get(), NoTurn, 0), S_OK);
    IWaypointObject* added = nullptr;
    ASSERT_EQ(got->AddUserWaypointToEndOfRoute(made, &added), S_OK);
    const Held<IWaypointObject> heldAdded(added);
    RouteType type = RouteTypeUnknown;
    ASSERT_EQ(host_.GetActiveRouteType(&type), S_OK);
    ASSERT_EQ(type, RouteTypeManual);
  }));
  const std::vector<Degrees> before = RouteWaypoints();
  const std::size_t lines = recorder_.Count();
  forwarder_->Taken();

  // The answer, from inside the question's modal loop on this thread (a
  // manual route's question, were one asked, is answered Cancel).
  bool answered = false;
  Degrees askedAt, answeredAt;
  answer_ = [&] {
    askedAt = Fix();
    RunTicks(8);
    answeredAt = Fix();
    uitest::Press(c.manual ? VK_ESCAPE : c.answer);
    answered = true;
  };
  const int recalculations = host_.recalculations;
  Walk(static_cast<long>(fixes.size()) + 10, [&] { return answered && !c.manual; });
  const std::vector<std::string> seen = recorder_.LinesFrom(lines);
  const auto boxes =
      std::count_if(seen.begin(), seen.end(), [](const std::string& line) { return line.rfind("box: ", 0) == 0; });
  const std::vector<Degrees> after = RouteWaypoints();
  const auto same = [](const std::vector<Degrees>& a, const std::vector<Degrees>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](Degrees x, Degrees y) {
             return x.latitude == y.latitude && x.longitude == y.longitude;
           });
  };
  EXPECT_GE(offRouteMessages_, 1) << "the walk left the route";
  if (c.manual) {
    EXPECT_FALSE(answered);
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(host_.recalculations, recalculations);
    EXPECT_TRUE(same(after, before));
  } else {
    ASSERT_TRUE(answered);
    EXPECT_EQ(boxes, 1) << "asked once";
    EXPECT_NE(std::find(seen.begin(), seen.end(), "box: " + platform::Utf16ToUtf8(catalog_.GetText(116)) + ": " +
                                                       platform::Utf16ToUtf8(catalog_.GetText(401))),
              seen.end());
    // The engine ticked on while the question was open: the walker moved
    // on the receiver's trace.
    EXPECT_GT(Metres(askedAt, answeredAt), 5.0);
    const bool ok = c.answer == VK_RETURN;
    EXPECT_EQ(host_.recalculations, recalculations + (ok ? 1 : 0));
    if (ok) {
      ASSERT_GE(after.size(), 2u);
      EXPECT_LE(Metres(after.front(), answeredAt), 3.0) << "from where the walker stands";
      EXPECT_LE(Metres(after.back(), before.back()), 3.0) << "to the same destination";
      EXPECT_GT(Metres(after.front(), before.front()), 20.0);
    } else {
      EXPECT_TRUE(same(after, before));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, LeavingTheRoute,
                         testing::Values(LeavingCase{"OK recalculates", false, VK_RETURN},
                                         LeavingCase{"Cancel keeps the route", false, VK_ESCAPE},
                                         LeavingCase{"a manual route", true, 0}));

// A step of the dialog's keys that does nothing: a menu posts its command as
// it closes, after the driver's next step was posted.
void Settle() {}

// Under load: while a route is walked (turns, an arrival, a detour, songs on
// the vibration thread), Restore Defaults answered Yes and Cancel are pressed
// in the event dialog again and again, each swapping the table the tick
// thread reads. The clock is moved on by a thread of its own, tick after
// tick, so that events and swaps overlap; this thread reads the history
// with a position of its own between the presses. The table's rows stay the
// defaults throughout, so everything said, sounded and kept is still what
// the events handed over give by those rows.
TEST_F(EventsOnTheWalk, TheEventDialogPressedAgainAndAgainWhileTheWalkDeliversEvents) {
  shell_test::SetDword(shell::kProgramKey, u"AutomaticRecalculation", 0);
  std::vector<TraceFix> fixes;
  ASSERT_NO_FATAL_FAILURE(StartRouteWalk(&fixes));
  const Mark mark = MarkHere();
  host_.replaying = true;

  std::vector<std::vector<std::u16string>> reads;  // each read of the history, newest first
  const auto read = [&] {
    std::vector<std::u16string> walked;
    shell::CAnnouncementHistory::Position position;
    std::u16string text;
    for (BOOL more = history_.GetFirst(position, text); more; more = history_.GetNext(position, text))
      walked.push_back(text);
    reads.push_back(std::move(walked));
  };
  std::atomic<bool> walked{false};
  std::thread clock([&] {
    RunTicks(static_cast<long>(fixes.size()) + 10);
    walked = true;
  });
  const std::size_t lines = recorder_.Count();
  long rounds = 0;
  // Rounds until the walk has ended, which a count of ticks bounds.
  while (!walked.load() || rounds < 3) {
    uitest::Driver driver;
    driver.Then(read).Keys({VK_F1, '2'}).Then(Settle).Keys({'1'}).Then(read).Keys({VK_F2});
    screens::CAutomaticEventsDialog dialog(
        table_, catalog_,
        {[this] { return player_.IsAvailable() != FALSE; }, [this](const char16_t* song) { player_.PlaySong(song); }});
    driver.Start();
    EXPECT_EQ(dialog.DoModal(main_), IDCANCEL);
    EXPECT_TRUE(driver.Done());
    ++rounds;
  }
  clock.join();
  uitest::Drain();
  std::printf("%ld rounds of the dialog during %zu ticks\n", rounds, fixes.size() + 10);
  const std::vector<std::string> seen = recorder_.LinesFrom(lines);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "box: " + platform::Utf16ToUtf8(catalog_.GetText(1)) + ": " +
                                                   platform::Utf16ToUtf8(catalog_.GetText(283))),
            rounds)
      << "Restore Defaults asked each round";
  EXPECT_EQ(reads.size(), static_cast<std::size_t>(2 * rounds));

  const std::vector<Handed> handed = forwarder_->Taken();
  const Heard got = Got(mark.journal, 0);
  Heard want =
      Expect(handed, *screens::CAutomaticEventTable::Defaults(&catalog_), true, catalog_, mark.previous);
  // Each read holds newer entries before older ones, within the limit: the
  // entries it holds come in that order in everything the walk kept.
  for (const std::vector<std::u16string>& r : reads) {
    EXPECT_LE(r.size(), history_.GetLimit());
    std::size_t at = 0;
    for (const std::u16string& entry : r) {
      while (at < want.history.size() && want.history[at] != entry) ++at;
      EXPECT_LT(at, want.history.size()) << platform::Utf16ToUtf8(entry);
      ++at;
    }
  }
  if (want.history.size() > history_.GetLimit()) want.history.resize(history_.GetLimit());
  EXPECT_GE(want.sounds.size(), 5u) << "the walk's turns and arrival came during the presses";
  EXPECT_EQ(got.said, want.said) << "said:\n" << Said(got.said) << "wanted:\n" << Said(want.said);
  EXPECT_EQ(got.server, want.server);
  EXPECT_EQ(got.history, want.history);
  EXPECT_EQ(got.sounds, want.sounds);
}

}  // namespace
}  // namespace enginetest
