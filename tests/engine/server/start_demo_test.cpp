// The engine's start on the demo maps: the nearest intersection of the
// extract's addresses is found whatever the user program asked before the
// start (each such call makes the engine's settings and texts early), and a
// virtual walk stopped with the engine goes on after the next start from
// where it stood.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/Utility.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/demo_maps.h"
#include "tests/mapengine/object/extract_addresses.h"

namespace enginetest {
namespace {

constexpr UINT kTextNoCrossStreets = 20462;

// `count` address nodes of the extract, spread over the file.
std::vector<Degrees> SpreadAddresses(std::size_t count) {
  const std::vector<OsmAddress> nodes = ReadExtractAddresses(DEMO_OSM_PATH);
  std::vector<Degrees> picked;
  if (nodes.size() < count) return picked;
  for (std::size_t i = 0; i < count; ++i) picked.push_back(ToDegrees(nodes[i * nodes.size() / count].point));
  return picked;
}

Degrees VirtualPosition(GPSCore& engine) {
  IVirtualObject* made = nullptr;
  EXPECT_EQ(engine.VirtualGet(&made), S_OK);
  const Held<IVirtualObject> place(made);
  Degrees at;
  if (made != nullptr) {
    made->GetLatitude(&at.latitude);
    made->GetLongitude(&at.longitude);
  }
  return at;
}

class StartOnTheDemoMaps : public DemoMapsTest {};

// Every address of the town has a nearest intersection with a description.
// The calls before the start make the engine's settings and texts before it
// runs; the start still hands the map engine its language library, without
// which the map cannot name its unnamed ways and finds no intersection at
// many addresses.
TEST_F(StartOnTheDemoMaps, EveryAddressHasItsIntersectionWhateverWasAskedBeforeTheStart) {
  const std::vector<Degrees> addresses = SpreadAddresses(300);
  ASSERT_EQ(addresses.size(), 300u);
  const struct {
    const char* name;
    std::function<void(GPSCore&)> call;
  } before[] = {
      {"nothing", {}},
      {"SystemGetVersion",
       [](GPSCore& engine) {
         BSTR version = nullptr;
         EXPECT_EQ(engine.SystemGetVersion(&version), S_OK);
         SysFreeString(version);
       }},
      {"SystemGetSettings",
       [](GPSCore& engine) {
         ISystemSettingsObject* settings = nullptr;
         EXPECT_EQ(engine.SystemGetSettings(&settings), S_OK);
         if (settings != nullptr) settings->Release();
       }},
  };
  for (const auto& b : before) {
    SCOPED_TRACE(b.name);
    StartWithTheDemoMaps({.beforeStart = b.call});
    int failed = 0;
    for (const Degrees& at : addresses) {
      const Held<ILocationObject> location = NewLocation(at);
      IIntersectionObject* made = nullptr;
      const HRESULT hr = engine_->GetNearestIntersectionLocation(location.get(), &made);
      const Held<IIntersectionObject> intersection(made);
      VARIANT_BOOL valid = VARIANT_FALSE;
      if (hr != S_OK || made == nullptr || FAILED(made->IsValid(&valid)) || valid == VARIANT_FALSE ||
          Text(made, &IIntersectionObject::GetIntersectionDescription).empty()) {
        ++failed;
      }
    }
    EXPECT_EQ(failed, 0) << "addresses without an intersection, of " << addresses.size();
    ASSERT_EQ(engine_->Stop(), S_OK);
    engine_.reset();
    std::filesystem::remove_all(root_ + "/Storage Card");
  }
}

// A virtual walk of two steps from an address, with a Stop and a Start
// between the steps, ends where the same walk without them ends: the start
// finds the cross streets where the walk stood again.
TEST_F(StartOnTheDemoMaps, AVirtualWalkGoesOnAfterAStopAndAStart) {
  StartWithTheDemoMaps();
  const std::u16string noCrossStreets = engine_->m_pUtility->LoadResourceString(kTextNoCrossStreets);
  ASSERT_FALSE(noCrossStreets.empty());
  const auto step = [this]() {
    BSTR said = nullptr;
    EXPECT_EQ(engine_->VirtualForward(&said), S_OK);
    return Take(said);
  };
  int walked = 0;
  for (const Degrees& address : SpreadAddresses(12)) {
    const Held<ILocationObject> location = NewLocation(address);
    // The walk as it goes without a stop.
    ASSERT_EQ(engine_->VirtualSet(location.get(), -1), S_OK);
    step();
    const Degrees first = VirtualPosition(*engine_);
    const std::u16string second = step();
    const Degrees expected = VirtualPosition(*engine_);
    if (Metres(first, expected) < 1.0) continue;  // the street does not go on from there
    ++walked;

    SCOPED_TRACE(Utf8(second));
    ASSERT_EQ(engine_->VirtualSet(location.get(), -1), S_OK);
    step();
    ASSERT_EQ(engine_->Stop(), S_OK);
    Start();
    EXPECT_LT(Metres(VirtualPosition(*engine_), first), 1.0) << "the start puts the walk back where it stood";
    const std::u16string said = step();
    EXPECT_EQ(said.find(noCrossStreets), std::u16string::npos) << Utf8(said);
    EXPECT_LT(Metres(VirtualPosition(*engine_), expected), 1.0) << Utf8(said);
  }
  EXPECT_GE(walked, 6) << "addresses whose street goes on for two steps";
}

}  // namespace
}  // namespace enginetest
