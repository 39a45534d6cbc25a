// The engine's automatic events, heard as the user program hears them: a
// trace replayed through the engine's own receiver input on its tick thread,
// second by second on the virtual clock, and every event the callback gets
// held against a table this test works out from the trace's bytes alone:
// which bytes each tick reads, when the receiver's position becomes
// trusted, when the fix and the connection go, how far the user is from the
// destination. The engine's code takes no part in the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/nmea_trace.h"

namespace enginetest {
namespace {

// ---- the trace ----------------------------------------------------------------------------

struct Fix {
  double latitude = 0;
  double longitude = 0;
};

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Degrees of an NMEA "ddmm.mmm" field.
double Degrees(const std::string& field, int degreeDigits) {
  return std::stod(field.substr(0, static_cast<std::size_t>(degreeDigits))) +
         std::stod(field.substr(static_cast<std::size_t>(degreeDigits))) / 60.0;
}

std::vector<std::string> Fields(const std::string& sentence) {
  std::vector<std::string> fields;
  std::stringstream in(sentence);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

// One second of the demo walk: its four sentences and where it puts the user.
struct Second {
  std::vector<std::string> lines;
  Fix at;
};

std::vector<Second> WalkSeconds() {
  const std::vector<std::string> lines = ReadLines(DEMO_WALK_PATH);
  std::vector<Second> seconds;
  for (std::size_t i = 0; i + 4 <= lines.size(); i += 4) {
    Second s;
    s.lines.assign(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(i + 4));
    const std::vector<std::string> f = Fields(s.lines[0]);
    s.at = {Degrees(f[3], 2), Degrees(f[5], 3)};
    seconds.push_back(s);
  }
  return seconds;
}

// A second in which the receiver reports no fix, where the order of the
// walk's seconds has it.
constexpr int kNoFix = -1;

std::string NoFixSentence(int second) {
  return NmeaSentence("GPRMC,1300" + std::to_string(10 + second % 50) + ".000,V,,,,,,,100216,,");
}

// The trace: seconds of the walk in the order given (kNoFix for one without
// a fix), an annotation block after some of them, then receiver sentences
// that report no fix, then the end of the file.
struct Trace {
  std::string bytes;
  std::vector<std::string> annotations;
};

Trace BuildTrace(const std::vector<Second>& walk, const std::vector<int>& order,
                 const std::vector<std::pair<int, std::string>>& notes, int voidSeconds) {
  Trace trace;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (order[k] == kNoFix) {
      trace.bytes += NoFixSentence(static_cast<int>(k));
    } else {
      for (const std::string& line : walk[static_cast<std::size_t>(order[k])].lines) trace.bytes += line + "\r\n";
    }
    for (const auto& [after, text] : notes) {
      if (after != static_cast<int>(k)) continue;
      trace.bytes += "\n\n<Ann>" + text + "</Ann>\n\n";
      trace.annotations.push_back(text);
    }
  }
  for (int v = 0; v < voidSeconds; ++v) trace.bytes += NoFixSentence(v);
  return trace;
}

// ---- the model -----------------------------------------------------------------------------

constexpr std::size_t kChunk = 199;  // what one read of the receiver takes
constexpr int kChunksPerTick = 6;

// What each tick reads of a replayed trace: chunks until one completes a
// position sentence ($GPRMC), at most six, or the end of the file.
std::vector<std::size_t> ReadEnds(const std::string& bytes, int ticks) {
  std::vector<std::size_t> rmcEnds;
  for (std::size_t at = bytes.find("$GPRMC"); at != std::string::npos; at = bytes.find("$GPRMC", at + 1)) {
    rmcEnds.push_back(bytes.find('\n', at));
  }
  std::vector<std::size_t> ends;
  std::size_t offset = 0;
  for (int t = 0; t < ticks; ++t) {
    for (int chunk = 0; chunk < kChunksPerTick && offset < bytes.size(); ++chunk) {
      const std::size_t next = std::min(bytes.size(), offset + kChunk);
      bool rmc = false;
      for (std::size_t end : rmcEnds) rmc = rmc || (end >= offset && end < next);
      offset = next;
      if (rmc) break;
    }
    ends.push_back(offset);
  }
  return ends;
}

double DistanceFeet(Fix a, Fix b) {
  constexpr double kPi = 3.14159265358979323846;
  const double r = 6371008.8 / 0.3048;
  const double la1 = a.latitude * kPi / 180, la2 = b.latitude * kPi / 180;
  const double dla = la2 - la1, dlo = (b.longitude - a.longitude) * kPi / 180;
  const double h = std::sin(dla / 2) * std::sin(dla / 2) + std::cos(la1) * std::cos(la2) * std::sin(dlo / 2) * std::sin(dlo / 2);
  return 2 * r * std::asin(std::sqrt(h));
}

struct Expected {
  long tick;
  EventType type;
  UrgencyLevel urgency;
  std::u16string text;  // empty: not compared
};

// The arrival distance of the system settings in these tests: small enough
// that the walk goes out of the destination's reach and back into it.
constexpr double kArrivalFeet = 16;

struct ModelOptions {
  int startDelay = 10;
  UrgencyLevel level = UrgencyLow;
  std::optional<Fix> destination;
  double arrivalFeet = kArrivalFeet;
};

// How near counts as arrived: a third of the arrival distance, times 1, 6,
// 12, 24 or 120 by the speed band, and never below the arrival distance.
double NearFeet(double arrivalFeet, double speedMph) {
  const double s = std::floor(speedMph);
  const double factor = s < 6 ? 1 : s <= 15 ? 6 : s <= 40 ? 12 : s <= 199 ? 24 : 120;
  return std::max(std::floor(arrivalFeet / 3) * factor, arrivalFeet);
}

// The connection and fix events told at each tick, from the receiver's
// quality at each tick (quality[0] is before the first tick: nothing heard).
// Not a copy of the engine's countdowns but what the user is promised:
// - the connection is gained when the receiver speaks after silence, with
//   "no fix" at once when it speaks without one;
// - the fix is gained when a position becomes usable, unless it comes back
//   within the seven ticks in which its loss was not told yet;
// - the fix is lost on the seventh tick after a usable fix turned into no
//   fix, the connection on the fourth tick after the data stopped (as if it
//   stopped just before the first tick), each only when nothing better came
//   back on any tick in between.
std::vector<std::vector<EventType>> ConnectionAndFixEvents(const std::vector<int>& quality) {
  constexpr int kConnectionLostAfter = 4, kFixLostAfter = 7;
  const int ticks = static_cast<int>(quality.size()) - 1;
  const auto q = [&quality](int t) { return quality[static_cast<std::size_t>(t)]; };
  const auto fixLostAt = [&](int t) { return t >= 1 && q(t - 1) > 1 && q(t) == 1; };
  const auto dataStoppedAt = [&](int t) { return t == 0 || (q(t - 1) > 0 && q(t) == 0); };
  // Whether every tick from `from` to `to` has at most `best`.
  const auto atMost = [&](int from, int to, int best) {
    for (int t = from; t <= to; ++t) {
      if (q(t) > best) return false;
    }
    return true;
  };
  std::vector<std::vector<EventType>> told(quality.size());
  for (int t = 1; t <= ticks; ++t) {
    if (q(t - 1) == 0 && q(t) > 0) {
      told[static_cast<std::size_t>(t)].push_back(EventGPSConnectionGained);
      if (q(t) == 1) told[static_cast<std::size_t>(t)].push_back(EventGPSLostFix);
    }
    if (q(t) > 1 && q(t - 1) <= 1) {
      bool lossUntold = false;
      for (int s = std::max(1, t - kFixLostAfter); s < t; ++s) {
        lossUntold = lossUntold || (fixLostAt(s) && atMost(s, t - 1, 1));
      }
      if (!lossUntold) told[static_cast<std::size_t>(t)].push_back(EventGPSGainedFix);
    }
  }
  for (int s = 0; s + kConnectionLostAfter <= ticks; ++s) {
    if (dataStoppedAt(s) && atMost(s, s + kConnectionLostAfter, 0)) {
      told[static_cast<std::size_t>(s + kConnectionLostAfter)].push_back(EventGPSConnectionLost);
    }
  }
  for (int s = 1; s + kFixLostAfter <= ticks; ++s) {
    if (fixLostAt(s) && atMost(s, s + kFixLostAfter, 1)) {
      told[static_cast<std::size_t>(s + kFixLostAfter)].push_back(EventGPSLostFix);
    }
  }
  return told;
}

// The events a user hears from the trace, tick by tick.
std::vector<Expected> Model(const Trace& trace, int ticks, const ModelOptions& options) {
  const std::vector<std::size_t> ends = ReadEnds(trace.bytes, ticks);
  std::vector<Expected> events;
  std::size_t read = 0;
  int rmcs = 0;
  int silence = 0;
  bool hasFix = false;
  bool trusted = false;
  std::optional<Fix> at;
  int delay = options.startDelay;
  // The receiver's quality at each tick, and where in `events` the tick's
  // connection and fix events go: after what its read raised, before its
  // arrival.
  std::vector<int> quality = {0};
  std::vector<std::size_t> connectionAt;
  bool arrived = false;
  std::size_t nextNote = 0;
  const bool heard = options.level <= UrgencyNormal;
  double speedMph = 0;
  for (int t = 1; t <= ticks; ++t) {
    const std::size_t end = ends[static_cast<std::size_t>(t - 1)];
    // The sentences this tick completes, in order, and the notes it reads.
    // A sentence is complete at its line feed, also one begun in the bytes
    // an earlier tick read.
    bool anySentence = false;
    for (std::size_t nl = trace.bytes.find('\n', read); nl != std::string::npos && nl < end;
         nl = trace.bytes.find('\n', nl + 1)) {
      const std::size_t start = trace.bytes.rfind('$', nl);
      const std::size_t lineStart = nl == 0 ? 0 : trace.bytes.rfind('\n', nl - 1) + 1;  // npos + 1 is 0
      if (start == std::string::npos || start < lineStart || trace.bytes.compare(start, 3, "$GP") != 0) continue;
      anySentence = true;
      const std::vector<std::string> f = Fields(trace.bytes.substr(start, nl - start));
      if (f[0] == "$GPRMC") {
        ++rmcs;
        hasFix = f[2] == "A";
        // The first two positions after the source opens are the
        // receiver's memory, not a fix.
        trusted = rmcs > 2;
        if (hasFix) at = Fix{Degrees(f[3], 2), Degrees(f[5], 3)};
        speedMph = hasFix && f.size() > 7 && !f[7].empty() ? std::stod(f[7]) * 1.15077945 : 0;
      }
    }
    for (std::size_t close = trace.bytes.find("</Ann>", read); close != std::string::npos && close + 6 <= end;
         close = trace.bytes.find("</Ann>", close + 1)) {
      if (options.level < UrgencyHigh && nextNote < trace.annotations.size()) {
        events.push_back({t, EventSimulationAnnotation, UrgencyHigh,
                          std::u16string(trace.annotations[nextNote].begin(), trace.annotations[nextNote].end())});
      }
      ++nextNote;
    }
    read = end;
    // The receiver falls silent seven reads after its last sentence; the
    // read after that clears the fix.
    int q = 0;
    if (anySentence) silence = 7;
    if (silence > 0) {
      --silence;
      q = !trusted ? 0 : hasFix ? 5 : 1;
    } else {
      // The fix is cleared: a position that comes later is trusted at once,
      // since the two first ones are long past.
      q = 0;
      hasFix = false;
    }
    quality.push_back(q);
    connectionAt.push_back(events.size());
    if (delay > 0) {
      --delay;
      continue;
    }
    if (q < 2 || !at || !options.destination) continue;
    const double d = DistanceFeet(*at, *options.destination);
    const double near = NearFeet(options.arrivalFeet, speedMph);
    if (arrived && d > 3 * near) arrived = false;
    if (d <= near && !arrived) {
      arrived = true;
      events.push_back({t, EventArrivedNearDestination, UrgencyCritical, {}});
    }
  }
  if (!heard) return events;
  const std::vector<std::vector<EventType>> told = ConnectionAndFixEvents(quality);
  for (int t = ticks; t >= 1; --t) {
    const std::vector<EventType>& these = told[static_cast<std::size_t>(t)];
    const auto where = events.begin() + static_cast<long>(connectionAt[static_cast<std::size_t>(t - 1)]);
    std::vector<Expected> inserted;
    for (EventType type : these) inserted.push_back({t, type, UrgencyNormal, {}});
    events.insert(where, inserted.begin(), inserted.end());
  }
  return events;
}

// ---- the tests -------------------------------------------------------------------------------

class EngineEvents : public EngineTest {
 protected:
  // The walk out past the destination and back over it, with notes.
  void SetUp() override {
    EngineTest::SetUp();
    walk_ = WalkSeconds();
    ASSERT_GT(walk_.size(), 100u);
    std::vector<int> order;
    for (int i = 0; i < 60; ++i) {
      order.push_back(i);
      // The fix lost for a tick or two, back before its loss is told; and
      // lost for longer than that, told lost and then found again.
      if (i == 8) order.insert(order.end(), 10, kNoFix);
      if (i == 16) order.insert(order.end(), 60, kNoFix);
    }
    for (int i = 58; i >= 28; --i) order.push_back(i);
    // A destination that no second of the walk lies within a foot of either
    // threshold from, so rounding cannot decide the table.
    for (int d = 36; d <= 46 && !destination_; ++d) {
      bool clear = true;
      for (int i : order) {
        if (i == kNoFix) continue;
        const double feet = DistanceFeet(walk_[static_cast<std::size_t>(i)].at, walk_[static_cast<std::size_t>(d)].at);
        const double near = NearFeet(kArrivalFeet, 0);
        if (std::abs(feet - near) < 1.0 || std::abs(feet - 3 * near) < 1.0) clear = false;
      }
      if (clear) destination_ = walk_[static_cast<std::size_t>(d)].at;
    }
    ASSERT_TRUE(destination_.has_value());
    trace_ = BuildTrace(walk_, order,
                        {{4, "Bakery on the left"}, {20, "Crossing with lights"}, {21, "Bus stop"},
                         {75, "Back at the bench"}},
                        3);
    WriteHostFile("walk.trc", trace_.bytes);
  }

  void WriteWalkSettings() {
    WriteSettings(u"\\walk.trc", [](vov::Utility& utility) {
      utility.SystemSettings().Record().arrivalDistanceFeet = static_cast<LONG>(kArrivalFeet);
    });
  }

  void SetDestination() {
    ILocationObject* location = nullptr;
    ASSERT_EQ(CLocationObject::CreateInstance(&location), S_OK);
    location->SetLatitude(destination_->latitude);
    location->SetLongitude(destination_->longitude);
    com::Bstr name;
    ASSERT_TRUE(name.Assign(u"the bench"));
    location->SetName(name);
    EXPECT_EQ(engine_->DestinationSetByLocation(location), S_OK);
    location->Release();
  }

  void ExpectHeard(const std::vector<Expected>& expected) {
    const std::vector<SeenEvent> heard = sink_->Events();
    ASSERT_EQ(heard.size(), expected.size()) << Describe(heard);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(heard[i].tick, expected[i].tick) << Describe(heard);
      EXPECT_EQ(heard[i].type, expected[i].type);
      EXPECT_EQ(heard[i].urgency, expected[i].urgency);
      if (!expected[i].text.empty()) {
        EXPECT_EQ(heard[i].text, expected[i].text);
      }
      EXPECT_FALSE(heard[i].text.empty()) << "every event is spoken";
    }
  }
  static std::string Describe(const std::vector<SeenEvent>& events) {
    std::string text;
    for (const SeenEvent& e : events) {
      text += "\n  tick " + std::to_string(e.tick) + " type " + std::to_string(e.type) + " urgency " +
              std::to_string(e.urgency) + " " + platform::Utf16ToUtf8(e.text);
    }
    return text;
  }

  static constexpr int kTicks = 130;
  std::vector<Second> walk_;
  std::optional<Fix> destination_;
  Trace trace_;
};

TEST_F(EngineEvents, AReplayedWalkIsToldAsTheTraceSaysAtTheTicksItSays) {
  WriteWalkSettings();
  MakeEngine();
  Start();
  SetDestination();
  StartTicking();
  RunTicks(kTicks);

  ModelOptions options;
  options.destination = destination_;
  const std::vector<Expected> expected = Model(trace_, kTicks, options);
  // What the table must hold, so that it tests what it should.
  int arrivals = 0, annotations = 0, lost = 0, found = 0, silent = 0;
  for (const Expected& e : expected) {
    arrivals += e.type == EventArrivedNearDestination;
    annotations += e.type == EventSimulationAnnotation;
    lost += e.type == EventGPSLostFix;
    found += e.type == EventGPSGainedFix;
    silent += e.type == EventGPSConnectionLost;
  }
  EXPECT_EQ(arrivals, 2) << "out to the destination and back over it";
  EXPECT_EQ(annotations, 4);
  EXPECT_EQ(lost, 2) << "the long loss and the end of the walk, not the short loss";
  EXPECT_EQ(found, 2) << "at the start and after the long loss";
  EXPECT_EQ(silent, 1);
  ExpectHeard(expected);

  // The texts the user hears come from the language library.
  const std::vector<std::u16string> gained = sink_->Texts(EventGPSConnectionGained);
  ASSERT_EQ(gained.size(), 1u);
  EXPECT_EQ(gained[0], u"Connected to the receiver");
  for (const std::u16string& arrived : sink_->Texts(EventArrivedNearDestination)) {
    EXPECT_NE(arrived.find(u"the bench"), std::u16string::npos) << platform::Utf16ToUtf8(arrived);
  }
}

// The reporting level holds back what is less urgent: at 2 and 3 only the
// arrival at the destination is told.
TEST_F(EngineEvents, TheUrgencyLevelHoldsBackWhatIsLessUrgent) {
  for (const UrgencyLevel level : {UrgencyNormal, UrgencyHigh, UrgencyCritical}) {
    SCOPED_TRACE(level);
    if (engine_ != nullptr) {
      engine_->Stop();
      engine_.reset();
    }
    tick_ = 0;
    WriteWalkSettings();
    MakeEngine();
    Start();
    ASSERT_EQ(engine_->LookaroundSetUrgencyReportingLevel(level), S_OK);
    SetDestination();
    StartTicking();
    RunTicks(kTicks);
    ModelOptions options;
    options.destination = destination_;
    options.level = level;
    const std::vector<Expected> expected = Model(trace_, kTicks, options);
    for (const Expected& e : expected) {
      if (level >= UrgencyHigh) {
        EXPECT_EQ(e.type, EventArrivedNearDestination);
      }
    }
    ExpectHeard(expected);
  }
}

// A paused engine, and one whose events are not engaged, read the receiver
// and say nothing.
TEST_F(EngineEvents, APausedEngineAndEventsNotEngagedStaySilent) {
  for (const bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "not engaged");
    if (engine_ != nullptr) {
      engine_->Stop();
      engine_.reset();
    }
    WriteWalkSettings();
    MakeEngine();
    Start();
    SetDestination();
    if (paused) {
      engine_->m_bPaused = true;
    } else {
      ASSERT_EQ(engine_->EngageUIAutoLookaroundEvents(VARIANT_FALSE), S_OK);
    }
    StartTicking();
    RunTicks(kTicks);
    EXPECT_TRUE(sink_->Events().empty()) << Describe(sink_->Events());
    // The receiver was read all the same.
    IGPSObject* gps = nullptr;
    ASSERT_EQ(engine_->GPSGet(&gps), S_OK);
    GPSQuality quality = GPSQualityEnhanced;
    gps->GetFixQuality(&quality);
    gps->Release();
    EXPECT_EQ(quality, GPSQualityNoGPS) << "the trace ended and the receiver fell silent";
    EXPECT_GT(engine_->m_dPedometerMetres, 50.0);
  }
}

// An arrival is told once, and again only after the user has been farther
// away than three times the band of "near": at the destination, and at the
// virtual location while the receiver is followed. The band is a third of
// the arrival distance while standing; the virtual mode knows no speed, and
// the test mode narrows it by 5. The user is put north of the place, feet
// computed here on a sphere.
TEST_F(EngineEvents, AnArrivalIsToldAgainOnlyAfterGoingThreeTimesTheNearBandAway) {
  constexpr LONG kArrival = 150;  // feet
  constexpr double kLatitude = 53.557, kLongitude = 13.26;
  const auto place = [](double feetNorth) {
    ILocationObject* location = nullptr;
    EXPECT_EQ(CLocationObject::CreateInstance(&location), S_OK);
    constexpr double kPi = 3.14159265358979323846;
    location->SetLatitude(kLatitude + feetNorth * 0.3048 / 6371008.8 * 180 / kPi);
    location->SetLongitude(kLongitude);
    return std::unique_ptr<ILocationObject, com::Releaser>(location);
  };
  struct Case {
    const char* what;
    double nearFeet;
    EventType told;
    std::function<void(GPSCore&)> prepare;  // the place arrived at is 0 feet north
    std::function<void(GPSCore&, double)> moveTo;
  } const cases[] = {
      {"the destination, in the virtual mode", kArrival / 3, EventArrivedNearDestination,
       [&](GPSCore& engine) {
         ASSERT_EQ(engine.SystemSetCurrentMode(VirtualMode), S_OK);
         ASSERT_EQ(engine.DestinationSetByLocation(place(0).get()), S_OK);
       },
       [&](GPSCore& engine, double feet) {
         ASSERT_EQ(engine.VirtualSet(place(feet).get(), 0), S_OK);
         VARIANT_BOOL read = VARIANT_FALSE;
         ASSERT_EQ(engine.GPSForcePoll(&read), S_OK);
       }},
      {"the virtual location, from the receiver in the test mode", kArrival / 3 / 5, EventArrivedNearVirtualLocation,
       [&](GPSCore& engine) {
         ASSERT_EQ(engine.SystemSetTestMode(VARIANT_TRUE), S_OK);
         ASSERT_EQ(engine.VirtualSet(place(0).get(), 0), S_OK);
       },
       [&](GPSCore& engine, double feet) { ASSERT_EQ(engine.GPSForceLocation(place(feet).get(), 0), S_OK); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (engine_ != nullptr) {
      engine_->Stop();
      engine_.reset();
    }
    WriteSettings(u"", [](vov::Utility& utility) {
      utility.SystemSettings().Record().arrivalDistanceFeet = kArrival;
      EXPECT_EQ(utility.LookaroundSettings().SetStartDelayForLookaroundEvents(0), S_OK);
    });
    MakeEngine();
    Start();
    const double near = c.nearFeet;
    c.moveTo(*engine_, 6 * near);
    c.prepare(*engine_);
    // Each step ends well clear of the edges at 1, 2, 3 and 4 times the band,
    // so that re-arming at twice or four times it would tell another story.
    const struct Step {
      double bands;  // how far north, in bands of near
      bool told;
    } steps[] = {
        {6, false},    {1.5, false},  // not yet near
        {0.5, true},                  // arrived
        {2.5, false},  {0.5, false},  // not far enough away to be told again
        {3.5, false},  {0.5, true},   // told again
        {0, false},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.bands);
      sink_->Clear();
      for (int tick = 0; tick < 2; ++tick) c.moveTo(*engine_, step.bands * near);
      EXPECT_EQ(sink_->Texts(c.told).size(), step.told ? 1u : 0u);
    }
  }
}

}  // namespace
}  // namespace enginetest
