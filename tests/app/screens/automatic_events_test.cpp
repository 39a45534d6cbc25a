// The automatic-event table: its fourteen rows and their defaults, the
// registry's values over them (and those refused), Save, Restore Defaults
// and reloads, and snapshots read on one thread while another reloads the
// table again and again.
#include "app/screens/AutomaticEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/debug.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "tests/app/shell/device_fixture.h"

namespace {

using namespace screens;
using shell_test::GetDword;
using shell_test::GetString;
using shell_test::SetDword;
using shell_test::SetString;

const std::u16string kKey = u"Software\\Quellwork\\Tirvane\\AutomaticEvents";
std::u16string Sub(const char16_t* row) { return kKey + u"\\" + row; }

std::string U8(const char16_t* text) { return text == nullptr ? "<null>" : platform::Utf16ToUtf8(text); }

// The debug output while it lives.
class DebugLines {
 public:
  DebugLines() {
    platform::SetDebugOutputSink([this](const std::u16string& line) {
      std::lock_guard<std::mutex> hold(lock_);
      lines_.push_back(platform::Utf16ToUtf8(line));
    });
  }
  ~DebugLines() { platform::SetDebugOutputSink({}); }
  std::string All() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string all;
    for (const std::string& line : lines_) all += line + "\n";
    return all;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

class AutomaticEventsTest : public shell_device_test::DeviceServicesTest {};

struct Row {
  DWORD id;
  const char* key;
  const char* sound;
  const char* pattern;
  DWORD flags;
};

// The rows as the program ships them, in list order.
const Row kRows[] = {
    {12, "EventRouteApproachingTurn", "Turn_Approaching.wav", "0;1;300;0;500;1;900;0;1000;1;900", 5},
    {13, "EventRouteArrivedNearTurn", "Turn_Now.wav", "0;1;900;0;1000;1;900;0;500;1;300", 7},
    {1, "EventArrivedNearDestination", "Arrival_at_Destination.wav", "0;1;900;0;500;1;300;0;500;1;300", 7},
    {2, "EventArrivedNearVirtualLocation", "Arrival_at_Virtual_Position.wav",
     "0;1;300;0;500;1;300;0;500;1;300;0;500;1;900", 5},
    {11, "EventRouteArrivedWaypoint", "Waypoint_Intersection.wav", "0;1;300;0;500;1;300", 3},
    {14, "EventRouteContinueStraight", "Continue_Straight.wav", "0;1;900;0;500;1;300;0;500;1;900;0;500;1;300", 7},
    {15, "EventRouteOffRoute", "Veered_Off_Course.wav", "2;1;900;0;500", 7},
    {16, "EventRouteSkippedPoints", nullptr, nullptr, 1},
    {17, "EventRouteWrongDirection", "Wrong_Direction_at_Start.wav", "0;1;300;0;500;1;900;0;500;1;900", 7},
    {21, "EventLookaroundStreetChanges", "Look_Around_Changed_Street.wav",
     "0;1;300;0;500;1;300;0;500;1;300;0;1000;1;900", 1},
    {22, "EventLookaroundCityChanges", "Look_Around_Changed_City.wav",
     "0;1;900;0;500;1;300;0;500;1;900;0;500;1;300;0;1000;1;300;0;500;1;300", 1},
    {23, "EventLookaroundMapChanges", "Look_Around_Changed_State.wav", "1;1;900;0;500", 1},
    {6, "EventGPSLostFix", "Poor_Signal_or_Lost_Fix.wav", "0;1;900;0;500;1;900;0;500;1;300", 7},
    {4, "EventGPSConnectionLost", "Receiver_Disconnected.wav", "0;1;300;0;500;1;900;0;500;1;300", 7},
};

// Compares a table with the shipped defaults; the name of event type t is
// catalogue text 101 + t.
void ExpectDefaults(const CAutomaticEventTable& table, shell::CStringCatalog* catalog) {
  ASSERT_EQ(table.Count(), std::size(kRows));
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.key);
    const AutomaticEventRecord* record = table.At(i);
    EXPECT_EQ(record->dwEventId, row.id);
    EXPECT_EQ(table.Row(row.id), record);
    EXPECT_EQ(U8(record->szRegistryKey), row.key);
    EXPECT_EQ(U8(table.GetSoundFile(row.id)), row.sound ? row.sound : "<null>");
    EXPECT_EQ(U8(table.GetVibrationPattern(row.id)), row.pattern ? row.pattern : "<null>");
    EXPECT_EQ(record->dwNotificationFlags, row.flags);
    EXPECT_EQ(table.IsSpeakOn(row.id), (row.flags & 1) != 0);
    EXPECT_EQ(table.IsVibrateOn(row.id), (row.flags & 2) != 0);
    EXPECT_EQ(table.IsSoundOn(row.id), (row.flags & 4) != 0);
    if (catalog != nullptr) {
      EXPECT_EQ(std::u16string(record->szName), catalog->GetText(101 + row.id));
      EXPECT_NE(record->szName[0], u'\0');
    }
  }
  EXPECT_EQ(table.VibrationSwitch(), 1u);
}

TEST_F(AutomaticEventsTest, AnEmptyRegistryGivesTheDefaultsNamedFromTheCatalogue) {
  shell::CStringCatalog& catalog = LoadCatalogue();
  CAutomaticEvents events(&catalog);
  ExpectDefaults(*events.Snapshot(), &catalog);
  ASSERT_TRUE(events.LoadEvents());
  ExpectDefaults(*events.Snapshot(), &catalog);

  // Event types without a row: everything off, no file, no pattern.
  for (DWORD id : {0u, 3u, 5u, 7u, 9u, 10u, 18u, 19u, 20u, 24u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    const EventTableSnapshot table = events.Snapshot();
    EXPECT_EQ(table->Row(id), nullptr);
    EXPECT_FALSE(table->IsSpeakOn(id) || table->IsVibrateOn(id) || table->IsSoundOn(id));
    EXPECT_EQ(table->GetSoundFile(id), nullptr);
    EXPECT_EQ(table->GetVibrationPattern(id), nullptr);
  }
}

// Stored values over the defaults, one row each: a text replaces the default
// only when it is a string that fits its field whole; anything else keeps
// the default and is logged. Flags and the switch count only as DWORDs.
TEST_F(AutomaticEventsTest, StoredValuesReplaceTheDefaultsOnlyWhenTheyFitWhole) {
  const std::u16string sound259 = std::u16string(255, u's') + u".wav";
  const std::u16string sound260 = std::u16string(256, u's') + u".wav";
  const std::u16string pattern255 = u"0" + std::u16string(127, u';') + std::u16string(127, u'1');
  const std::u16string pattern256 = pattern255 + u"1";
  ASSERT_EQ(sound259.size(), 259u);
  ASSERT_EQ(pattern255.size(), 255u);

  SetString(Sub(u"EventRouteApproachingTurn"), u"SoundFile", u"Bell.wav");
  SetString(Sub(u"EventRouteApproachingTurn"), u"VibrationSong", u"1;1;100");
  SetDword(Sub(u"EventRouteApproachingTurn"), u"NotificationFlags", 0);
  SetString(Sub(u"EventRouteArrivedNearTurn"), u"SoundFile", u"");
  SetString(Sub(u"EventRouteArrivedNearTurn"), u"VibrationSong", u"");
  SetString(Sub(u"EventArrivedNearDestination"), u"SoundFile", sound259);
  SetString(Sub(u"EventArrivedNearDestination"), u"VibrationSong", pattern255);
  SetString(Sub(u"EventArrivedNearVirtualLocation"), u"SoundFile", sound260);
  SetString(Sub(u"EventArrivedNearVirtualLocation"), u"VibrationSong", pattern256);
  SetString(Sub(u"EventRouteArrivedWaypoint"), u"SoundFile", std::u16string(5000, u'x'));
  SetDword(Sub(u"EventRouteContinueStraight"), u"SoundFile", 7);
  SetString(Sub(u"EventRouteContinueStraight"), u"NotificationFlags", u"0");
  SetString(Sub(u"EventRouteSkippedPoints"), u"SoundFile", u"Skip.wav");
  SetDword(Sub(u"EventRouteSkippedPoints"), u"NotificationFlags", 6);
  SetDword(kKey, u"Vibration", 0);

  DebugLines log;
  CAutomaticEvents events;
  events.LoadEvents();
  const EventTableSnapshot table = events.Snapshot();

  struct Case {
    DWORD id;
    std::string sound;
    std::string pattern;
    DWORD flags;
  };
  const Case cases[] = {
      {12, "Bell.wav", "1;1;100", 0},
      {13, "Turn_Now.wav", "0;1;900;0;1000;1;900;0;500;1;300", 7},
      {1, platform::Utf16ToUtf8(sound259), platform::Utf16ToUtf8(pattern255), 7},
      {2, "Arrival_at_Virtual_Position.wav", "0;1;300;0;500;1;300;0;500;1;300;0;500;1;900", 5},
      {11, "Waypoint_Intersection.wav", "0;1;300;0;500;1;300", 3},
      {14, "Continue_Straight.wav", "0;1;900;0;500;1;300;0;500;1;900;0;500;1;300", 7},
      {16, "Skip.wav", "<null>", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(U8(table->GetSoundFile(c.id)), c.sound);
    EXPECT_EQ(U8(table->GetVibrationPattern(c.id)), c.pattern);
    EXPECT_EQ(table->Row(c.id)->dwNotificationFlags, c.flags);
  }
  EXPECT_EQ(table->VibrationSwitch(), 0u);

  // The event sink reads the same rows through its own view, one copy per
  // event; a type without a row has every bit off.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const shell::AutomaticEventSnapshot event = events.GetEventSnapshot(static_cast<LONG>(c.id));
    EXPECT_TRUE(event.bHasRow);
    EXPECT_EQ(platform::Utf16ToUtf8(event.row.soundFile), c.sound == "<null>" ? "" : c.sound);
    EXPECT_EQ(platform::Utf16ToUtf8(event.row.vibrationPattern), c.pattern == "<null>" ? "" : c.pattern);
    EXPECT_EQ(event.row.dwNotificationFlags, c.flags);
    EXPECT_EQ(event.dwVibration, 0u);
  }
  for (LONG type : {0L, 3L, 24L, -1L}) {
    const shell::AutomaticEventSnapshot event = events.GetEventSnapshot(type);
    EXPECT_FALSE(event.bHasRow) << type;
    EXPECT_EQ(event.row.dwNotificationFlags, 0u) << type;
  }

  const std::string logged = log.All();
  for (const char* line : {"EventRouteArrivedNearTurn SoundFile is empty", "EventRouteArrivedNearTurn VibrationSong is empty",
                           "EventArrivedNearVirtualLocation SoundFile is longer than its field",
                           "EventArrivedNearVirtualLocation VibrationSong is longer than its field",
                           "EventRouteArrivedWaypoint SoundFile is longer than its field",
                           "EventRouteContinueStraight SoundFile is not a string"})
    EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
  EXPECT_EQ(logged.find("EventRouteApproachingTurn"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("EventArrivedNearDestination"), std::string::npos) << logged;
}

// Save writes the switch and every row's flags, and texts only where a row
// has one; what it wrote loads back as the same table.
TEST_F(AutomaticEventsTest, SaveWritesOnlyTextsThatAreNotEmptyAndLoadsBackTheSame) {
  SetString(Sub(u"EventRouteOffRoute"), u"SoundFile", u"Horn.wav");
  CAutomaticEvents events;
  events.LoadEvents();
  ASSERT_TRUE(events.SetNotificationFlags(7, 0));  // EventRouteSkippedPoints
  events.SetVibrationSwitch(0);
  ASSERT_TRUE(events.SaveEvents());

  EXPECT_EQ(GetDword(kKey, u"Vibration"), 0u);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.key);
    const std::u16string sub = Sub(platform::Utf8ToUtf16(row.key).c_str());
    EXPECT_EQ(GetDword(sub, u"NotificationFlags"), row.id == 16 ? 0u : row.flags);
    if (row.sound == nullptr) {
      EXPECT_EQ(GetString(sub, u"SoundFile"), u"<no value>");
      EXPECT_EQ(GetString(sub, u"VibrationSong"), u"<no value>");
    } else {
      EXPECT_EQ(GetString(sub, u"SoundFile"),
                row.id == 15 ? std::u16string(u"Horn.wav") : platform::Utf8ToUtf16(row.sound));
      EXPECT_EQ(GetString(sub, u"VibrationSong"), platform::Utf8ToUtf16(row.pattern));
    }
  }

  const EventTableSnapshot saved = events.Snapshot();
  CAutomaticEvents again;
  again.LoadEvents();
  const EventTableSnapshot loaded = again.Snapshot();
  ASSERT_EQ(loaded->Count(), saved->Count());
  for (std::size_t i = 0; i < saved->Count(); ++i)
    EXPECT_EQ(std::memcmp(loaded->At(i), saved->At(i), sizeof(AutomaticEventRecord)), 0) << i;
  EXPECT_EQ(loaded->VibrationSwitch(), 0u);
}

// Restore Defaults forgets every stored value; a reload (Cancel) drops the
// live edits and gives the stored state back.
TEST_F(AutomaticEventsTest, RestoreDefaultsForgetsTheRegistryAndLoadDropsLiveEdits) {
  SetDword(Sub(u"EventGPSLostFix"), u"NotificationFlags", 2);
  SetString(Sub(u"EventGPSLostFix"), u"SoundFile", u"Lost.wav");
  CAutomaticEvents events;
  events.LoadEvents();
  ASSERT_TRUE(events.SetNotificationFlags(12, 1));
  EXPECT_FALSE(events.SetNotificationFlags(14, 1)) << "no such row";
  EXPECT_EQ(events.Snapshot()->Row(6)->dwNotificationFlags, 1u);

  events.LoadEvents();
  EXPECT_EQ(events.Snapshot()->Row(6)->dwNotificationFlags, 2u);
  EXPECT_EQ(U8(events.Snapshot()->GetSoundFile(6)), "Lost.wav");

  ASSERT_TRUE(events.RestoreDefaults());
  ExpectDefaults(*events.Snapshot(), nullptr);
  EXPECT_EQ(GetString(Sub(u"EventGPSLostFix"), u"SoundFile"), u"<no key>");
}

// A snapshot is a table of its own: what the holder does afterwards never
// changes or frees the rows it holds.
TEST_F(AutomaticEventsTest, ASnapshotKeepsItsRowsThroughReloadsAndEdits) {
  CAutomaticEvents events;
  const EventTableSnapshot held = events.Snapshot();
  const AutomaticEventRecord* row = held->Row(13);
  SetString(Sub(u"EventRouteArrivedNearTurn"), u"SoundFile", u"Other.wav");
  events.LoadEvents();
  EXPECT_EQ(U8(row->szSoundFile), "Turn_Now.wav") << "a reload changed a held row";
  EXPECT_EQ(U8(events.Snapshot()->GetSoundFile(13)), "Other.wav");
  events.SetNotificationFlags(1, 0);
  events.SetVibrationSwitch(0);
  events.RestoreDefaults();
  EXPECT_EQ(row->dwNotificationFlags, 7u);
  EXPECT_EQ(U8(row->szSoundFile), "Turn_Now.wav");
  EXPECT_EQ(held->VibrationSwitch(), 1u);
  EXPECT_NE(events.Snapshot(), held);
}

// Under load: one thread presses Cancel (a reload of stored values), edits
// and Restore Defaults again and again while another takes a snapshot per
// event and reads the rows it needs, as the sink does on the tick thread.
// Each snapshot must be one whole table: the stored state, the defaults, or
// one of them with the edit. Under AddressSanitizer a row read after its
// table was freed fails, under ThreadSanitizer a race.
TEST_F(AutomaticEventsTest, SnapshotsStayWholeWhileTheTableIsReloadedOnAnotherThread) {
  constexpr int kRounds = 80;
  CAutomaticEvents events;
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};

  std::thread sink([&] {
    // Bounded by the other thread's rounds; at least a few reads after it.
    int after = 0;
    while (after < 50) {
      if (done.load()) ++after;
      const EventTableSnapshot table = events.Snapshot();
      const char16_t* sound = table->GetSoundFile(15);
      const char16_t* pattern = table->GetVibrationPattern(15);
      const std::string s = U8(sound), p = U8(pattern);
      const bool stored = s == "Stored.wav" && p == "1;1;200";
      const bool shipped = s == "Veered_Off_Course.wav" && p == "2;1;900;0;500";
      if (!stored && !shipped) ++torn;
      const DWORD flags = table->Row(15)->dwNotificationFlags;
      if (flags != 7 && flags != 1 && flags != 3) ++torn;
      for (const Row& row : kRows) (void)table->IsSpeakOn(row.id);
      ++reads;
    }
  });

  for (int round = 0; round < kRounds; ++round) {
    SetString(Sub(u"EventRouteOffRoute"), u"SoundFile", u"Stored.wav");
    SetString(Sub(u"EventRouteOffRoute"), u"VibrationSong", u"1;1;200");
    SetDword(Sub(u"EventRouteOffRoute"), u"NotificationFlags", 3);
    events.LoadEvents();                   // Cancel
    events.SetNotificationFlags(6, 1);     // an edit in the dialog
    events.SetVibrationSwitch(round % 2);  // the vibration item
    events.RestoreDefaults();              // Restore Defaults, Yes
    events.SetNotificationFlags(6, 1);
  }
  done = true;
  sink.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(reads.load(), 50);
}

}  // namespace
