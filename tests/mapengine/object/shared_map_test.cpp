// One map engine object called from several threads at once, as a
// free-threaded object may be: every thread gets the answers the object gives
// the same questions one at a time, while other threads ask theirs, change
// settings and close the last route in between. Run under the sanitizers
// (AddressSanitizer, ThreadSanitizer) this also catches the object's state
// being read while another call rewrites it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mapengine/object/CMap.h"
#include "mapengine/object/Geometry.h"
#include "platform/com/oleauto.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"
#include "tests/mapengine/object/cross_street_list.h"
#include "tests/mapengine/object/map_engine_fixture.h"
#include "tests/mapengine/object/town_fixture.h"

namespace {

// The threads and how often each goes over every block of the town: the work
// is bounded by these counts alone.
constexpr int kThreads = 4;
constexpr int kRounds = 2;

// What the object answers at one block of the town, walking along its street.
struct BlockAnswers {
  HRESULT described = E_FAIL;
  std::u16string description;
  std::u16string result;
  HRESULT crossed = E_FAIL;
  int nextHeading = -1;
  std::vector<std::string> crossStreets;
  HRESULT oriented = E_FAIL;
  SHORT orientation = -1;
  HRESULT routed = E_FAIL;
  LONG routeSteps = -1;  // upper bound of the step array; -1 for no route

  bool operator==(const BlockAnswers&) const = default;
};

std::ostream& operator<<(std::ostream& out, const BlockAnswers& a) {
  out << "description \"" << platform::Utf16ToUtf8(a.description) << "\" (" << platform::Utf16ToUtf8(a.result)
      << ", " << a.described << "), next heading " << a.nextHeading << " (" << a.crossed << ") with";
  for (const std::string& name : a.crossStreets) out << " " << name;
  return out << ", orientation " << a.orientation << " (" << a.oriented << "), route steps " << a.routeSteps << " ("
             << a.routed << ")";
}

BlockAnswers Ask(CMap& map, const town::BlockPosition& block, const town::BlockPosition& destination) {
  BlockAnswers a;
  const DegreePoint p = MapUnitsToDegrees(block.at.x, block.at.y);

  BSTR request = SysAllocString(u"STREET NAME RAW INTERSECTION NAME INTERSECTION DISTANCE");
  BSTR description = nullptr;
  BSTR result = nullptr;
  a.described = map.GetLocationDescription(p.latitude, p.longitude, block.heading, &request, &description, &result);
  a.description = BstrView(description);
  a.result = BstrView(result);
  SysFreeString(description);
  SysFreeString(result);
  SysFreeString(request);

  const HeardCrossStreets next = AskNextCrossStreets(map, block.at, block.street, block.heading);
  a.crossed = next.hr;
  a.nextHeading = next.heading;
  for (const HeardCrossStreet& c : next.streets) a.crossStreets.push_back(c.name);

  a.oriented = map.GetStreetOrientation(p.latitude, p.longitude, static_cast<SHORT>(block.heading), &a.orientation);

  const DegreePoint to = MapUnitsToDegrees(destination.at.x, destination.at.y);
  VARIANT steps;
  VariantInit(&steps);
  a.routed = map.FindWalkingRoute(p.latitude, p.longitude, to.latitude, to.longitude, nullptr,
                                  CARTOVELRouteTurnAutomatic, CARTOVELRouteRoundaboutNormal, &steps);
  if (steps.vt == (VT_ARRAY | VT_VARIANT) && SafeArrayGetUBound(steps.parray, 1, &a.routeSteps) != S_OK) {
    a.routeSteps = -2;
  }
  VariantClear(&steps);
  return a;
}

// Calls whose answers depend on what other threads did last (the last route,
// the settings): they must neither crash nor tear what they read.
void Disturb(CMap& map, const town::BlockPosition& block) {
  const DegreePoint p = MapUnitsToDegrees(block.at.x, block.at.y);
  double metres = 0;
  (void)map.GetDistanceToWayPointFollowingRoad(0, 1, p.latitude, p.longitude, static_cast<SHORT>(block.heading),
                                               p.latitude, p.longitude, &metres);
  (void)map.RouteClose();
  BSTR folder = SysAllocString(u"");
  EXPECT_EQ(map.SetDebugDirectory(folder), S_OK);
  SysFreeString(folder);
  BSTR path = nullptr;
  EXPECT_EQ(map.get_MapPath(&path), S_OK);
  SysFreeString(path);
  SHORT maps = 0;
  EXPECT_EQ(map.NumberOfMapsLoaded(&maps), S_OK);
  EXPECT_EQ(maps, 1);
  VARIANT details;
  VariantInit(&details);
  BSTR request = SysAllocString(u"STREET NAME RAW");
  EXPECT_EQ(map.GetLocationDetails(p.latitude, p.longitude, block.heading, &request, &details), S_OK);
  SysFreeString(request);
  VariantClear(&details);
}

class SharedMapTest : public MapEngineTest {
 protected:
  void SetUp() override {
    MapEngineTest::SetUp();
    LoadEnglish();
    ASSERT_NO_FATAL_FAILURE(OpenBuiltMap(town::TownMap(), "town.rmf"));
    // The fixture's collector of debug lines is for one thread only.
    platform::SetDebugOutputSink({});
  }
};

TEST_F(SharedMapTest, ThreadsAskingOneObjectAtOnceGetTheAnswersItGivesOneAtATime) {
  const std::vector<town::BlockPosition>& blocks = town::BlockPositions();
  const std::size_t n = blocks.size();
  ASSERT_GT(n, 4u);
  std::vector<BlockAnswers> alone;
  for (std::size_t i = 0; i < n; ++i) alone.push_back(Ask(*map_, blocks[i], blocks[(i + n / 2) % n]));
  // The answers are worth comparing: most blocks are described, have cross
  // streets ahead and a route to the block they are asked for.
  std::size_t routed = 0;
  for (const BlockAnswers& a : alone) routed += a.routeSteps >= 0 ? 1 : 0;
  ASSERT_GT(routed, n / 2);

  std::vector<std::vector<std::string>> differences(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t k = 0; k < n; ++k) {
          // Each thread starts at its own block, so different questions overlap.
          const std::size_t i = (k + static_cast<std::size_t>(t) * n / kThreads) % n;
          const BlockAnswers a = Ask(*map_, blocks[i], blocks[(i + n / 2) % n]);
          if (!(a == alone[i])) {
            std::ostringstream text;
            text << "block " << i << ": " << a << "; alone: " << alone[i];
            differences[static_cast<std::size_t>(t)].push_back(text.str());
          }
          Disturb(*map_, blocks[i]);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_TRUE(differences[static_cast<std::size_t>(t)].empty())
        << "thread " << t << ", first of " << differences[static_cast<std::size_t>(t)].size() << ": "
        << differences[static_cast<std::size_t>(t)].front();
  }
}

}  // namespace
