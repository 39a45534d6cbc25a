// The look-around's street, city and map-region check, tick by tick on an
// engine object with a stand-in map engine whose answer the test sets before
// each question, and the look-around distance that widens with speed. What
// the user would hear is read from the event callback.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/Utility.h"
#include "platform/os/text.h"
#include "tests/engine/core/engine_objects.h"
#include "tests/engine/core/fake_map.h"
#include "tests/engine/support/event_sink.h"

namespace {

using enginetest::EventSink;
using enginetest::SeenEvent;

struct Heard {
  long tick;
  EventType type;
  std::string text;
  bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& h) {
  return out << "{tick " << h.tick << ", type " << h.type << ", \"" << h.text << "\"}";
}

// The place the stand-in map engine answers with at one check.
struct Place {
  std::u16string street, city, state;
};

class LookaroundStreets : public ::testing::Test {
 protected:
  void SetUp() override {
    vov::Utility::Release();
    vov::SetManualFix(false);
    questions_ = 0;
    tick_ = 0;
    core_ = std::make_unique<GPSCore>();
    core_->m_pUtility = vov::Utility::Instance();
    ASSERT_TRUE(core_->m_pUtility->LanguageLoaded());
    core_->m_pGPS = Make<CGPSObject>();
    sink_ = Make<EventSink>();
    ASSERT_EQ(core_->RegisterUIAutoEventCallback(static_cast<IAutoEventCallback*>(sink_.get())), S_OK);
    map_ = Make<FakeMap>();
    map_->whileAnswering = [this](std::string_view operation) {
      if (operation != "GetLocationDetails") return;
      ++questions_;
      const Place place = placeAt_ ? placeAt_(questions_) : Place{};
      map_->streetAt = [place](double, double) { return place.street; };
      map_->city = place.city;
      map_->state = place.state;
    };
    m_pCartovel = map_.get();
    SetFix(53.5575, 13.2614, 90, 3.0);
  }
  void TearDown() override {
    m_pCartovel = nullptr;
    core_.reset();
    map_.reset();
    sink_.reset();
    vov::SetManualFix(false);
    vov::Utility::Release();
  }

  void SetFix(double latitude, double longitude, SHORT heading, double speedMph) {
    std::lock_guard<std::recursive_mutex> hold(core_->m_pGPS->Lock());
    core_->m_pGPS->Location()->SetLatitude(latitude);
    core_->m_pGPS->Location()->SetLongitude(longitude);
    core_->m_pGPS->Fix().heading = heading;
    core_->m_pGPS->Fix().speed = speedMph;
    core_->m_pGPS->MarkChanged();
  }
  // Settings as a settings file may hold them: the interval not kept within
  // what the user can set.
  void SetInterval(LONG ticks) {
    CLookaroundSettingsObject& settings = core_->m_pUtility->LookaroundSettings();
    vov::LookaroundSettings record = settings.Record();
    record.lookaroundReportingInterval = ticks;
    ASSERT_EQ(settings.SetRecord(record), S_OK);
  }
  void Only(bool streets, bool cities, bool maps) {
    CLookaroundSettingsObject& settings = core_->m_pUtility->LookaroundSettings();
    const auto flag = [](bool on) { return on ? VARIANT_TRUE : VARIANT_FALSE; };
    ASSERT_EQ(settings.EnableStreetChanges(flag(streets)), S_OK);
    ASSERT_EQ(settings.EnableCityChanges(flag(cities)), S_OK);
    ASSERT_EQ(settings.EnableMapChanges(flag(maps)), S_OK);
  }

  // Runs the check once a tick for `ticks` ticks, continuing the count.
  void RunChecks(long ticks) {
    for (long i = 0; i < ticks; ++i) {
      sink_->SetTick(++tick_);
      core_->CheckLookaroundStreetCityMapChange();
      EXPECT_FALSE(core_->m_bLookaroundBusy) << "the busy flag is down between checks";
    }
  }
  std::vector<Heard> HeardSoFar() const {
    std::vector<Heard> heard;
    for (const SeenEvent& e : sink_->Events()) heard.push_back({e.tick, e.type, platform::Utf16ToUtf8(e.text)});
    return heard;
  }

  std::unique_ptr<GPSCore> core_;
  Held<EventSink> sink_;
  Held<FakeMap> map_;
  // The answer at the n-th question to the map engine (1-based).
  std::function<Place(int)> placeAt_;
  int questions_ = 0;
  long tick_ = 0;
};

// The first check of each kind runs at the first tick and only takes the
// name in; the next one, a spacing later, announces it. The spacing follows
// from the reporting interval R: street R / 4 but at least 3 ticks, city
// 2 x R (R when that is above 40), region 3 x R (R above 60).
TEST_F(LookaroundStreets, EachKindIsCheckedAtItsOwnSpacing) {
  struct Case {
    LONG interval;
    long street, city, map;  // ticks between two checks
  };
  const std::vector<Case> cases = {
      {10, 3, 20, 30}, {30, 7, 30, 30}, {12, 3, 24, 36}, {20, 5, 40, 60}, {21, 5, 21, 21},
      {1, 3, 2, 3},    {0, 3, 1, 1},    {-5, 3, 1, 1},   {100000, 25000, 32767, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("interval " + std::to_string(c.interval));
    TearDown();
    SetUp();
    SetInterval(c.interval);
    placeAt_ = [](int) { return Place{u"Ringstrasse", u"Neubrandenburg", u"Mecklenburg-Vorpommern"}; };
    const long last = std::max({c.street, c.city, c.map}) + 1;
    RunChecks(last + 5);
    const std::vector<Heard> heard = HeardSoFar();
    std::vector<long> streetTicks, cityTicks, mapTicks;
    for (const Heard& h : heard) {
      if (h.type == EventLookaroundStreetChanges) streetTicks.push_back(h.tick);
      if (h.type == EventLookaroundCityChanges) cityTicks.push_back(h.tick);
      if (h.type == EventLookaroundMapChanges) mapTicks.push_back(h.tick);
    }
    EXPECT_EQ(streetTicks, std::vector<long>{1 + c.street});
    EXPECT_EQ(cityTicks, std::vector<long>{1 + c.city});
    EXPECT_EQ(mapTicks, std::vector<long>{1 + c.map});
  }
}

// A new name is told when it is seen at two street checks in a row and is
// not the one last told. Case is not a difference; an empty name is taken
// as the last one told without a word; the unknown-street names are never
// told and never taken.
TEST_F(LookaroundStreets, AStreetIsToldWhenSeenAtTwoChecksInARow) {
  struct Case {
    const char* what;
    std::vector<std::u16string> streets;  // at the successive street checks
    std::vector<std::string> told;
  };
  const std::vector<Case> cases = {
      {"twice", {u"Elm", u"Elm"}, {"Elm, heading east"}},
      {"once only", {u"Elm"}, {}},
      {"never twice in a row", {u"Elm", u"Oak", u"Elm", u"Oak"}, {}},
      {"told once however long", {u"Elm", u"Elm", u"Elm", u"Elm", u"Elm"}, {"Elm, heading east"}},
      // Told as the second check names it.
      {"case is no change", {u"Elm", u"ELM", u"elm", u"Elm"}, {"ELM, heading east"}},
      {"one street after another",
       {u"Elm", u"Elm", u"Oak", u"Oak", u"Elm", u"Elm"},
       {"Elm, heading east", "Oak, heading east", "Elm, heading east"}},
      {"a gap with no name, then the same street again",
       {u"Elm", u"Elm", u"", u"", u"Elm", u"Elm"},
       {"Elm, heading east", "Elm, heading east"}},
      {"one empty answer is no gap", {u"Elm", u"Elm", u"", u"Elm", u"Elm"}, {"Elm, heading east"}},
      {"unknown streets", {u"unnamed street", u"unnamed street", u"Ramp", u"RAMP"}, {}},
      {"an unknown street between", {u"Elm", u"Elm", u"Ramp", u"Ramp", u"Elm", u"Elm"}, {"Elm, heading east"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Only(true, false, false);
    SetInterval(12);  // a street check every third tick
    // A city keeps the answer a place when the street is empty.
    placeAt_ = [&c](int n) {
      return Place{static_cast<std::size_t>(n) <= c.streets.size() ? c.streets[static_cast<std::size_t>(n) - 1]
                                                                   : u"",
                   u"Neubrandenburg", u""};
    };
    RunChecks(3 * static_cast<long>(c.streets.size()) - 2);
    EXPECT_EQ(questions_, static_cast<int>(c.streets.size()));
    std::vector<std::string> told;
    for (const Heard& h : HeardSoFar()) {
      EXPECT_EQ(h.type, EventLookaroundStreetChanges);
      told.push_back(h.text);
    }
    EXPECT_EQ(told, c.told);
  }
}

// Cities and regions follow the same rule, with no unknown names; the
// names are spelled out when the system settings ask for the marks, and
// the street is told with the compass word of the heading.
TEST_F(LookaroundStreets, CitiesAndRegionsAndTheirWords) {
  core_->m_pUtility->SystemSettings().Record().includeSpellDecorators = true;
  core_->m_pUtility->SystemSettings().Record().defaultCompassDescriptions = Both;
  SetInterval(1);  // street every 3 ticks, city every 2, region every 3
  SetFix(53.5575, 13.2614, 200, 3.0);
  // Questions at ticks 1 (all), 3 (city), 4 (street, region), 5 (city),
  // 7 (all), 9 (city), 10 (street, region), 11 (city).
  const std::vector<Place> places = {
      {u"Elm", u"Springfield", u"Ohio"},       {u"Elm", u"Springfield", u"Ohio"},
      {u"Elm", u"Springfield", u"Ohio"},       {u"Elm", u"Shelbyville", u"Ohio"},
      {u"Elm", u"Shelbyville", u"Indiana"},    {u"Elm", u"unnamed street", u"Indiana"},
      {u"Elm", u"unnamed street", u"Indiana"}, {u"Elm", u"unnamed street", u"Indiana"},
  };
  placeAt_ = [&places](int n) { return places[std::min<std::size_t>(static_cast<std::size_t>(n), places.size()) - 1]; };
  RunChecks(11);
  const std::vector<Heard> expected = {
      {3, EventLookaroundCityChanges, "Entering <<Springfield>>"},
      {4, EventLookaroundStreetChanges, "<<Elm>>, heading south (S)"},
      {4, EventLookaroundMapChanges, "Entering the region <<Ohio>>"},
      {7, EventLookaroundCityChanges, "Entering <<Shelbyville>>"},
      {10, EventLookaroundMapChanges, "Entering the region <<Indiana>>"},
      {11, EventLookaroundCityChanges, "Entering <<unnamed street>>"},
  };
  EXPECT_EQ(HeardSoFar(), expected);
  EXPECT_EQ(questions_, 8);
}

// Without a heading the street cannot be told with its direction: when the
// street is the only check due the map engine is not asked at all; when
// another is due the street is left out and its candidate kept.
TEST_F(LookaroundStreets, NoHeadingNoStreetCheck) {
  SetInterval(12);  // street every 3 ticks, city every 24
  placeAt_ = [](int) { return Place{u"Elm", u"Springfield", u""}; };
  SetFix(53.5575, 13.2614, -1, 3.0);
  Only(true, false, false);
  RunChecks(10);
  EXPECT_EQ(questions_, 0);

  Only(true, true, false);
  RunChecks(30);  // city checks at ticks 11 and 35
  EXPECT_EQ(questions_, 2);
  const std::vector<Heard> cityOnly = {{35, EventLookaroundCityChanges, "Entering Springfield"}};
  EXPECT_EQ(HeardSoFar(), cityOnly);
  EXPECT_TRUE(core_->m_lookaroundPreviousStreet.empty()) << "the street was never looked at";

  // With a heading again the street is told after two checks.
  SetFix(53.5575, 13.2614, 0, 3.0);
  sink_->Clear();
  Only(true, false, false);
  RunChecks(7);
  const std::vector<Heard> heard = HeardSoFar();
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].text, "Elm, heading north");
}

// Nothing is asked without a valid position, with every check off, or when
// the map engine gives no place; and a check that is off keeps its
// countdown.
TEST_F(LookaroundStreets, NothingToAskNothingTold) {
  SetInterval(12);
  placeAt_ = [](int) { return Place{u"Elm", u"Springfield", u"Ohio"}; };
  Only(false, false, false);
  RunChecks(40);
  EXPECT_EQ(questions_, 0);

  Only(true, true, true);
  SetFix(0.0, 0.0, 90, 3.0);  // no position
  RunChecks(40);
  EXPECT_EQ(questions_, 0);
  EXPECT_TRUE(HeardSoFar().empty());

  SetFix(53.5575, 13.2614, 90, 3.0);
  placeAt_ = [](int) { return Place{}; };
  RunChecks(40);
  EXPECT_GT(questions_, 0);
  EXPECT_TRUE(HeardSoFar().empty());

  core_->m_nLookaroundCityCountdown = 5;
  Only(true, false, false);
  RunChecks(9);
  EXPECT_EQ(core_->m_nLookaroundCityCountdown, 5);
}

// An event's callback that stops the engine ends the check at once: the
// checks due after the told one wait for the next tick of a started engine.
TEST_F(LookaroundStreets, ACallbackThatStopsTheEngineEndsTheCheck) {
  SetInterval(1);  // street every 3 ticks, city every 2, region every 3
  placeAt_ = [](int) { return Place{u"Elm", u"Springfield", u"Ohio"}; };
  sink_->SetReaction([this](const SeenEvent&) { ++core_->m_nStops; });
  RunChecks(4);  // the city told at tick 3; street and region both due at tick 4
  const std::vector<Heard> heard = HeardSoFar();
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].type, EventLookaroundCityChanges);
  EXPECT_EQ(heard[1].type, EventLookaroundStreetChanges);
  EXPECT_EQ(heard[1].tick, 4);
}

// ---- the look-around distance ---------------------------------------------------------------

// Arrival distance 30 feet: base 10 for divisor 3, times 1, 6, 12, 24 or
// 120 by speed band; at least the arrival distance, except in test mode or
// with a fix entered by hand, where it is divided by 5; in the virtual mode
// the base alone.
TEST_F(LookaroundStreets, LookaroundDistanceWidensWithSpeed) {
  core_->m_pUtility->SystemSettings().Record().arrivalDistanceFeet = 30;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double speed;
    LONG divisor;
    bool testMode, manual, virtualMode;
    LONG feet;
    bool fast;
  };
  const std::vector<Case> cases = {
      {20, 3, false, false, false, 120, false},  {3, 3, false, false, false, 30, false},
      {5.9, 3, false, false, false, 30, false},  {6, 3, false, false, false, 60, false},
      {15.9, 3, false, false, false, 60, false}, {16, 3, false, false, false, 120, false},
      {40.9, 3, false, false, false, 120, false}, {41, 3, false, false, false, 240, true},
      {199.9, 3, false, false, false, 240, true}, {200, 3, false, false, false, 1200, true},
      {1e12, 3, false, false, false, 1200, true}, {nan, 3, false, false, false, 30, false},
      {-4, 3, false, false, false, 30, false},   {3, 1, false, false, false, 30, false},
      {16, 1, false, false, false, 360, false},  {20, 3, true, false, false, 24, false},
      {3, 3, true, false, false, 2, false},      {41, 3, false, true, false, 48, true},
      {200, 3, false, false, true, 10, false},   {3, 3, false, false, true, 10, false},
  };
  for (const Case& c : cases) {
    SetFix(53.5575, 13.2614, 90, c.speed);
    core_->m_bTestMode = c.testMode;
    vov::SetManualFix(c.manual);
    core_->m_eMode = c.virtualMode ? VirtualMode : GPSMode;
    bool fast = false;
    EXPECT_EQ(core_->GetLookaroundDistanceThreshold(c.divisor, &fast), c.feet)
        << c.speed << " mph, divisor " << c.divisor << (c.testMode ? ", test mode" : "")
        << (c.manual ? ", manual fix" : "") << (c.virtualMode ? ", virtual" : "");
    EXPECT_EQ(fast, c.fast) << c.speed << " mph";
  }
  // The virtual mode leaves the flag as it was.
  bool fast = true;
  core_->m_eMode = VirtualMode;
  core_->GetLookaroundDistanceThreshold(3, &fast);
  EXPECT_TRUE(fast);
}

}  // namespace
