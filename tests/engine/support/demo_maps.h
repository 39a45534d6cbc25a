// What the engine's tests on the demo maps share: positions in degrees taken
// from the extract's map points, the distance between two of them, and an
// engine started the way the user program has it on a storage card holding
// the demo map (and, when asked, its address databases).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/Utility.h"
#include "engine/routes/RouteObject.h"
#include "mapengine/object/Geometry.h"
#include "tests/engine/server/engine_fixture.h"
#include "tests/engine/support/com_texts.h"
#include "tests/engine/support/nmea_trace.h"

namespace enginetest {

// Metres in one degree of latitude on the mean Earth sphere.
constexpr double kMetresPerDegree = 111195.0;

struct Degrees {
  double latitude = 0.0;
  double longitude = 0.0;
};

inline Degrees ToDegrees(TiPoint point) {
  const DegreePoint d = MapUnitsToDegrees(point.x, point.y);
  return {d.latitude, d.longitude};
}

// Metres between two nearby positions (equirectangular; the town is small).
inline double Metres(Degrees a, Degrees b) {
  const double dy = (a.latitude - b.latitude) * kMetresPerDegree;
  const double dx = (a.longitude - b.longitude) * kMetresPerDegree * std::cos(a.latitude * 3.14159265358979 / 180.0);
  return std::sqrt(dx * dx + dy * dy);
}

// A new location object at the position, named `name`.
inline Held<ILocationObject> NewLocation(Degrees at, std::u16string_view name = u"") {
  return NewLocation(at.latitude, at.longitude, name);
}

// How a test wants the engine started; a test names only what it changes
// ({.addresses = true}). Every member has an initializer, the class-typed
// ones an explicit {}, without which GCC warns of a missing initializer.
struct DemoMapsStart {
  // The trace the simulated receiver replays (a phone path); none when empty.
  std::u16string trace{};
  // Without the maps the map engine is neither registered nor given a map,
  // as on a device where it is not installed; the settings stay the same.
  bool maps = true;
  // The database server and the map's address databases (.cdb, .zdb) too.
  bool addresses = false;
  // The database server and the demo map's points of interest (its POI map
  // and database) too.
  bool pointsOfInterest = false;
  Units units = Metric;
  // Further settings, set after the map folder and the units.
  std::function<void(vov::Utility&)> adjust{};
  // Calls on the new engine object before its Start.
  std::function<void(GPSCore&)> beforeStart{};
};

class DemoMapsTest : public EngineTest {
 protected:
  // Puts the demo map (and what `how` adds) in the storage card's map
  // folder and writes the settings that point the engine there; the engine
  // is not made (a test whose program makes it stops here).
  void LayOutTheDemoMaps(const DemoMapsStart& how = {}) {
    if (how.maps) {
      Register(CARTOVEL_LIBRARY_PATH);
      // The database server holds the address and the POI databases.
      if (how.addresses || how.pointsOfInterest) Register(DORVANTA_LIBRARY_PATH);
      std::filesystem::create_directories(root_ + "/Storage Card/Maps");
      std::vector<std::string> files = {"Neubrandenburg.rmf"};
      if (how.addresses) files.insert(files.end(), {"Neubrandenburg.cdb", "Neubrandenburg.zdb"});
      if (how.pointsOfInterest) files.insert(files.end(), {"Neubrandenburg_POI_01.rmf", "Neubrandenburg_POI_01.pdb"});
      for (const std::string& file : files) {
        std::filesystem::copy_file(std::string(DEMO_MAP_DIR) + "/" + file, root_ + "/Storage Card/Maps/" + file);
      }
    }
    WriteSettings(how.trace, [&how](vov::Utility& utility) {
      utility.SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
      utility.SystemSettings().Record().units = how.units;
      if (how.adjust) how.adjust(utility);
    });
  }

  // The demo maps laid out as above, and the engine made and started on
  // them. With maps, a fatal failure unless exactly the demo map was loaded.
  void StartWithTheDemoMaps(const DemoMapsStart& how = {}) {
    LayOutTheDemoMaps(how);
    MakeEngine();
    if (how.beforeStart) how.beforeStart(*engine_);
    Start();
    if (how.maps) {
      SHORT loaded = 0;
      ASSERT_EQ(engine_->GetNumberOfMapsLoaded(&loaded), S_OK);
      ASSERT_EQ(loaded, 1);
    }
  }

  // The engine's route calculated from `from` to `to` with every waypoint
  // (the user placed at `from`, the destination at `to`); false when the
  // map engine found none.
  bool CalculateRoute(Degrees from, Degrees to, RouteType type = RouteTypePedestrian) {
    EXPECT_EQ(engine_->GPSForceLocation(NewLocation(from).get(), -1), S_OK);
    EXPECT_EQ(engine_->DestinationSetByLocation(NewLocation(to, u"there").get()), S_OK);
    CRouteConfigurationObject* made = nullptr;
    EXPECT_EQ(CRouteConfigurationObject::CreateObject(&made), S_OK);
    if (made == nullptr) return false;
    const Held<CRouteConfigurationObject> configuration(made);
    made->m_eRouteType = type;
    made->m_eWaypointMode = WaypointModeAll;
    VARIANT_BOOL created = VARIANT_FALSE;
    EXPECT_EQ(engine_->RouteCreateAutomatic(GPSMode, made, &created), S_OK);
    return created == VARIANT_TRUE && engine_->CurrentRoute() != nullptr;
  }

  // Follows the engine's route, as the program does once it made one; false
  // when the engine does not (a route is followed only with a fix).
  bool FollowRoute() {
    BSTR start = nullptr;
    VARIANT_BOOL following = VARIANT_FALSE;
    EXPECT_EQ(engine_->RouteFollow(&start, &following), S_OK);
    SysFreeString(start);
    return following == VARIANT_TRUE;
  }

  // Points the receiver at a trace of the fixes. The tick thread is stopped
  // meanwhile: closing the trace the receiver replays waits a second, which
  // on the virtual clock would wake the tick while this thread holds the
  // engine.
  void ReceiveTrace(const std::vector<TraceFix>& fixes) {
    WriteHostFile("receiver.trc", NmeaTrace(fixes));
    ASSERT_EQ(engine_->GPSTurnOffAutomaticPolling(), S_OK);
    IGPSSettingsObject* receiver = nullptr;
    ASSERT_EQ(engine_->GPSGetSettings(&receiver), S_OK);
    const Held<IGPSSettingsObject> held(receiver);
    receiver->SetGPSReceiverType(GPSTypeSimulated);
    receiver->SetSimulatedGPSFile(com::NewBstr(u"\\receiver.trc"));
    VARIANT_BOOL opened = VARIANT_FALSE;
    ASSERT_EQ(engine_->GPSSetSettings(receiver, &opened), S_OK);
    ASSERT_EQ(opened, VARIANT_TRUE);
    StartTicking();
  }
};

}  // namespace enginetest
