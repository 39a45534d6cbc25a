// The look-around's street announcements on real data: the demo walk
// replayed through the engine's receiver input on its tick thread, second by
// second on the virtual clock, with the map engine on the demo map. Each
// street the engine announces is held against the extract the map was made
// from, read here with libosmium: the named street nearest the walker at
// the tick of the announcement. The test prints how often the two agree and
// how long after entering a street it is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/GPSObject.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/support/osm_streets.h"

namespace enginetest {
namespace {

struct Position {
  double latitude = 0, longitude = 0;
};

struct Told {
  long tick;
  std::string street;
};

// The walk's seconds in the trace: four sentences each.
long WalkSeconds() {
  long lines = 0;
  std::FILE* file = std::fopen(DEMO_WALK_PATH, "rb");
  if (file == nullptr) return 0;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) lines += c == '\n';
  std::fclose(file);
  return lines / 4;
}

const osm_streets::Streets& ExtractStreets() {
  static const osm_streets::Streets streets{DEMO_OSM_PATH};
  return streets;
}

class LookaroundWalk : public EngineTest {
 protected:
  void StartWalk(const std::function<void(vov::Utility&)>& adjust = {}) {
    Register(CARTOVEL_LIBRARY_PATH);
    std::filesystem::create_directories(root_ + "/Storage Card/Maps");
    std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/Neubrandenburg.rmf",
                               root_ + "/Storage Card/Maps/Neubrandenburg.rmf",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(DEMO_WALK_PATH, root_ + "/walk.trc", std::filesystem::copy_options::overwrite_existing);
    WriteSettings(u"\\walk.trc", [&](vov::Utility& utility) {
      utility.SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
      if (adjust) adjust(utility);
    });
    MakeEngine();
    Start();
    StartTicking();
  }

  // Runs `ticks` ticks, keeping where the fix was after each.
  void Walk(long ticks) {
    for (long i = 0; i < ticks; ++i) {
      RunTicks(1);
      Position at;
      {
        std::lock_guard<std::recursive_mutex> hold(engine_->m_pGPS->Lock());
        engine_->m_pGPS->Location()->GetLatitude(&at.latitude);
        engine_->m_pGPS->Location()->GetLongitude(&at.longitude);
      }
      positions_.push_back(at);
    }
  }

  // The streets told so far, as "<name>, heading <compass word>" says them.
  std::vector<Told> StreetsTold() const {
    std::vector<Told> told;
    for (const SeenEvent& e : sink_->Events()) {
      if (e.type != EventLookaroundStreetChanges) continue;
      const std::string text = platform::Utf16ToUtf8(e.text);
      told.push_back({e.tick, text.substr(0, text.rfind(", heading "))});
    }
    return told;
  }
  // Where the fix was after tick `tick` (1-based).
  Position At(long tick) const { return positions_[static_cast<std::size_t>(tick - 1)]; }

  std::vector<Position> positions_;
};

// Every street told is the street the walker is on, as the extract has it,
// and each street the walk follows for a while is told soon after it is
// entered: two street checks, three ticks apart with the default reporting
// interval, see the same name.
TEST_F(LookaroundWalk, EachStreetToldIsTheOneTheWalkerIsOn) {
  const long seconds = WalkSeconds();
  ASSERT_GT(seconds, 1000);
  ASSERT_GT(ExtractStreets().All().size(), 100u);
  StartWalk();
  Walk(seconds + 10);
  const std::vector<Told> told = StreetsTold();

  // The streets told against the extract at the tick each was told.
  constexpr double kReach = 30;  // metres; a walker is on a street this near
  int nearest = 0, amongNear = 0;
  for (const Told& t : told) {
    const Position p = At(t.tick);
    const std::vector<osm_streets::Nearby> near = ExtractStreets().Near(p.latitude, p.longitude, kReach);
    const bool isNearest = !near.empty() && near.front().name == t.street;
    // Where two streets meet, either is the one the walker is on.
    bool isNear = false;
    for (const osm_streets::Nearby& n : near) {
      isNear = isNear || (n.name == t.street && n.metres <= near.front().metres + 10);
    }
    nearest += isNearest;
    amongNear += isNear;
    if (!isNear) {
      std::printf("  tick %ld: told \"%s\", the extract has \"%s\" at %.1f m\n", t.tick, t.street.c_str(),
                  near.empty() ? "" : near.front().name.c_str(), near.empty() ? 0.0 : near.front().metres);
    }
  }

  // The walk's streets by the extract: runs of ticks with the same nearest
  // named street. A run long enough to be told (at least 15 ticks) whose
  // street differs from the last such run is a street entered.
  constexpr long kLongRun = 15;
  struct Run {
    long first, last;
    std::string street;
  };
  std::vector<Run> runs;
  for (long tick = 1; tick <= static_cast<long>(positions_.size()); ++tick) {
    const Position p = At(tick);
    const std::vector<osm_streets::Nearby> near = ExtractStreets().Near(p.latitude, p.longitude, kReach);
    const std::string street = near.empty() ? "" : near.front().name;
    if (!runs.empty() && runs.back().street == street) {
      runs.back().last = tick;
    } else {
      runs.push_back({tick, tick, street});
    }
  }
  std::vector<Run> entered;
  std::string previous;
  bool first = true;
  for (const Run& run : runs) {
    if (run.last - run.first + 1 < kLongRun || run.street.empty()) continue;
    // The first street is named by the fix gained, not by the look-around.
    if (!first && run.street != previous) entered.push_back(run);
    first = false;
    previous = run.street;
  }
  // The map engine names the street the heading lies along, and the heading
  // is averaged over the last seconds, so after a turn the new street is
  // named some seconds after the walker stands on it; then two checks three
  // ticks apart must see it. Measured on the demo walk: 5 to 17 ticks.
  constexpr long kPrompt = 20;
  int prompt = 0, late = 0;
  std::map<long, int> lags;
  for (const Run& run : entered) {
    long lag = -1;
    for (const Told& t : told) {
      if (t.street == run.street && t.tick >= run.first - kPrompt && t.tick <= run.last) {
        lag = t.tick - run.first;
        break;
      }
    }
    if (lag >= 0) ++lags[lag];
    prompt += lag >= 0 && lag <= kPrompt;
    late += lag > kPrompt;
    if (lag < 0 || lag > kPrompt) {
      std::printf("  \"%s\" entered at tick %ld (until %ld): %s\n", run.street.c_str(), run.first, run.last,
                  lag < 0 ? "not told" : ("told after " + std::to_string(lag) + " ticks").c_str());
    }
  }
  std::printf("%zu streets told over %zu ticks: %d the nearest street of the extract, %d among the streets there\n",
              told.size(), positions_.size(), nearest, amongNear);
  std::printf("%zu streets entered: %d told within %ld ticks, %d later\n  lags:", entered.size(), prompt, kPrompt,
              late);
  for (const auto& [lag, count] : lags) std::printf(" %ld:%d", lag, count);
  std::printf("\n");

  // Measured: 7 streets told, all the nearest; 6 streets entered, all told
  // within 17 ticks, half within 8.
  ASSERT_GE(told.size(), 5u) << "the walk follows several streets";
  EXPECT_GE(entered.size(), 5u);
  EXPECT_GE(amongNear * 100, static_cast<int>(told.size()) * 85);
  EXPECT_GE(nearest * 100, static_cast<int>(told.size()) * 70);
  EXPECT_GE(prompt * 100, static_cast<int>(entered.size()) * 80);
  // Every announcement is a street change: no street is told twice in a row.
  for (std::size_t i = 1; i < told.size(); ++i) {
    EXPECT_NE(told[i].street, told[i - 1].street) << "tick " << told[i].tick;
  }
}

// The street check runs only while look-around and its street changes are
// on, outside the virtual mode and below the urgency level that holds
// look-around back. The walk's first few minutes turn into a second street.
TEST_F(LookaroundWalk, TheStreetCheckRunsOnlyWhereTheSettingsAndTheModeLetIt) {
  struct Case {
    const char* what;
    std::function<void(vov::Utility&)> settings;
    std::function<void(GPSCore&)> engine;
    bool told;
  };
  // A virtual position of its own, kept in the system settings as a stop
  // leaves it, so that the virtual mode's ticks run on.
  const auto virtualPlace = [](vov::Utility& u) {
    u.SystemSettings().Record().virtualLatitude = 53.557;
    u.SystemSettings().Record().virtualLongitude = 13.26;
    u.SystemSettings().Record().virtualHeading = 90;
  };
  const auto virtualMode = [](GPSCore& engine) { EXPECT_EQ(engine.SystemSetCurrentMode(VirtualMode), S_OK); };
  const std::vector<Case> cases = {
      {"as set by default", {}, {}, true},
      {"look-around off", [](vov::Utility& u) { u.LookaroundSettings().EnableLookaround(VARIANT_FALSE); }, {}, false},
      {"street changes off", [](vov::Utility& u) { u.LookaroundSettings().EnableStreetChanges(VARIANT_FALSE); }, {},
       false},
      {"virtual mode", virtualPlace, virtualMode, false},
      {"the receiver mode with a virtual position", virtualPlace, {}, true},
      {"urgency level 2", {},
       [](GPSCore& engine) { EXPECT_EQ(engine.LookaroundSetUrgencyReportingLevel(UrgencyHigh), S_OK); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (engine_ != nullptr) {
      engine_->Stop();
      engine_.reset();
    }
    tick_ = 0;
    positions_.clear();
    StartWalk(c.settings);
    if (c.engine) c.engine(*engine_);
    Walk(260);
    EXPECT_EQ(!StreetsTold().empty(), c.told);
  }
}

}  // namespace
}  // namespace enginetest
