/*
 * Wraps a map engine object on the device as a BenchRouter. Each Route call hands over an empty
 * BSTR of parameters and an empty VARIANT for the steps, and times only the FindWalkingRoute or
 * FindDrivingRoute call. It then reads the steps back with ReadRouteSteps and adds up their
 * metres. The class stays in an unnamed namespace and is reached only through
 * OpenMapEngineRequest. That function checks the memory size before building it and drops it when
 * the device holds no map.
 */
#include "bench/route/MapEngineRequest.h"

#include <chrono>
#include <vector>

#include "bench/MapEngineOnDevice.h"
#include "mapengine/object/CMap.h"
#include "typelib/CartovelLib.h"
#include "platform/com/oleauto.h"
#include "tests/mapengine/object/route_step_list.h"

namespace routebench {
namespace {

class MapEngineRequest final : public BenchRouter {
 public:
  MapEngineRequest(const std::string& streetMap, const std::string& languageLibrary, SHORT mapMemoryKb)
      : device_(streetMap, languageLibrary, {}, mapMemoryKb) {}

  const std::string& error() const { return device_.error(); }
  // OpenMapEngineRequest relies on this, because a failed open leaves the device without a map
  // rather than throwing.
  bool ok() const { return device_.map() != nullptr; }

  const char* Name() const override { return "engine request"; }

  BenchRoute Route(LatLon from, LatLon to, TravelMode mode) override {
    IMap& map = *device_.map();
    BenchRoute out;
    // The call takes the parameters by pointer, and they are freed below whatever the call
    // returns.
    BSTR parameters = SysAllocString(u"");
    VARIANT steps;
    // It is initialised before the call so that the VariantClear below is valid even when a
    // failing call never writes the steps.
    VariantInit(&steps);
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr =
        mode == TravelMode::kWalking
            ? map.FindWalkingRoute(from.lat, from.lon, to.lat, to.lon, &parameters, CARTOVELRouteTurnAutomatic,
                                   CARTOVELRouteRoundaboutNormal, &steps)
            : map.FindDrivingRoute(from.lat, from.lon, to.lat, to.lon, &parameters,
                                   CARTOVELRouteVehicleModeFastest, CARTOVELRouteTurnAutomatic,
                                   CARTOVELRouteFreewayNormal, CARTOVELRouteRoundaboutNormal,
                                   CARTOVELRouteTollRoadNormal, &steps);
    // The clock stops before the steps are read, so ReadRouteSteps stays out of the measured time.
    out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    SysFreeString(parameters);
    if (hr == S_OK) {
      const std::vector<ToldStep> told = ReadRouteSteps(steps);
      for (const ToldStep& step : told) out.metres += step.metres;
      // S_OK with no steps still counts as no route.
      out.ok = !told.empty();
    }
    VariantClear(&steps);
    return out;
  }

 private:
  MapEngineOnDevice device_;
};

}  // namespace

std::unique_ptr<BenchRouter> OpenMapEngineRequest(const std::string& streetMap, const std::string& languageLibrary,
                                                  std::int32_t mapMemoryKb, std::string* why) {
  // The check comes before the cast to SHORT: 40000, for example, would otherwise wrap to a
  // negative size.
  if (mapMemoryKb <= 0 || mapMemoryKb > 32767) {  // the object takes a SHORT
    *why = "map memory of " + std::to_string(mapMemoryKb) + " KB (the map engine object takes 1..32767)";
    return nullptr;
  }
  auto router = std::make_unique<MapEngineRequest>(streetMap, languageLibrary, static_cast<SHORT>(mapMemoryKb));
  if (!router->ok()) {
    *why = router->error();
    return nullptr;
  }
  return router;
}

}  // namespace routebench
