// Where am I through the navigation engine, from a position to the finished
// sentence: IGPSCore::WhereAmIAtLocation on a started engine with the demo
// street map loaded, at the address nodes of the extract the map is made of
// (read with libosmium by the object tests' reader). After one untimed pass
// over all of them (it fills the map's caches and counts the sentences),
// each call at every address node is timed on its own; the median, 95th
// percentile and mean per call over all of them are the counters of
// bench/PerCallTimes.h (the goal is a median under 5 ms on the device).
// bench/WhereAmIInputs.h says how to ask on another map.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/PerCallTimes.h"
#include "bench/WhereAmIInputs.h"
#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/Utility.h"
#include "mapengine/object/Geometry.h"
#include "platform/com/runtime.h"
#include "platform/os/device.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"

#ifndef ENGINE_WHERE_BENCH_MAP
#error "ENGINE_WHERE_BENCH_MAP must name the demo street map"
#endif

namespace {

// A started engine on a device root of its own with the demo street map.
class EngineOnDevice {
 public:
  EngineOnDevice() {
    char pattern[] = "/tmp/engine-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    platform::SetDeviceRoot(root_);
    platform::registry::ReloadFromDisk();
    namespace fs = std::filesystem;
    std::error_code failed;
    fs::create_directories(root_ + "/Storage Card/Maps", failed);
    fs::create_directories(root_ + "/settings", failed);
    fs::copy_file(mapFile(), root_ + "/Storage Card/Maps/" + fs::path(mapFile()).filename().string(), failed);
    vov::Utility::SetDefaultLanguageLibrary(platform::Utf8ToUtf16(ENGINE_WHERE_BENCH_LANGUAGE));
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
    if (RegisterServerLibrary(platform::Utf8ToUtf16(ENGINE_WHERE_BENCH_CARTOVEL).c_str()) != S_OK) return;
    {
      std::shared_ptr<vov::Utility> utility = vov::Utility::Instance();
      if (utility->LoadSystemSettings(u"\\settings") != S_OK) return;
      utility->SystemSettings().Record().mapPOIDirectory = u"\\Storage Card\\Maps";
      utility->GPSSettings().Record().receiverType = GPSTypeNone;
      static_cast<void>(utility->SaveSystemSettings());
      static_cast<void>(utility->SaveGPSSettings());
    }
    vov::Utility::Release();
    GPSCore* engine = nullptr;
    if (GPSCore::CreateObject(&engine) != S_OK) return;
    engine_ = engine;
    com::Bstr folder;
    if (!folder.Assign(u"\\settings")) return;
    BSTR result = nullptr;
    engine_->Start(folder, nullptr, &result);
    SysFreeString(result);
  }
  ~EngineOnDevice() {
    if (engine_ != nullptr) {
      engine_->Stop();
      engine_->Release();
    }
    std::error_code failed;
    if (!root_.empty()) std::filesystem::remove_all(root_, failed);
  }
  GPSCore* engine() const { return engine_; }
  static const std::string& mapFile() {
    static const std::string file = BenchSetting("WHERE_BENCH_MAP", ENGINE_WHERE_BENCH_MAP);
    return file;
  }

 private:
  std::string root_;
  GPSCore* engine_ = nullptr;
};

void BM_EngineWhereAmI(benchmark::State& state) {
  static EngineOnDevice device;
  static const std::vector<OsmAddress> addresses = BenchAddresses(ENGINE_WHERE_BENCH_OSM);
  SHORT maps = 0;
  if (device.engine() == nullptr || FAILED(device.engine()->GetNumberOfMapsLoaded(&maps)) || maps != 1 ||
      addresses.empty()) {
    state.SkipWithError("the engine did not start with the demo map, or the extract has no addresses");
    return;
  }
  std::vector<ILocationObject*> places;
  for (const OsmAddress& a : addresses) {
    const DegreePoint at = MapUnitsToDegrees(a.point.x, a.point.y);
    ILocationObject* place = nullptr;
    if (FAILED(CLocationObject::CreateInstance(&place))) break;
    place->SetLatitude(at.latitude);
    place->SetLongitude(at.longitude);
    places.push_back(place);
  }
  // The sentence at one place; empty when the engine gave none.
  const auto ask = [&](ILocationObject* place) {
    IWhereAmIObject* answer = nullptr;
    device.engine()->WhereAmIAtLocation(place, -1, &answer);
    BSTR sentence = nullptr;
    if (answer != nullptr) {
      answer->GetDescription(&sentence);
      answer->Release();
    }
    return sentence;
  };
  std::size_t sentences = 0;
  for (ILocationObject* place : places) {
    BSTR sentence = ask(place);
    sentences += SysStringLen(sentence) > 0 ? 1 : 0;
    SysFreeString(sentence);
  }
  PerCallTimes times(addresses.size());
  for (auto _ : state) {
    for (ILocationObject* place : places) {
      SysFreeString(times.Time([&] { return CountedCall([&] { return ask(place); }); }));
    }
  }
  for (ILocationObject* place : places) place->Release();
  times.Report(state);
  state.SetLabel(EngineOnDevice::mapFile());
  state.counters["sentence_share"] = static_cast<double>(sentences) / static_cast<double>(addresses.size());
}
// One pass over the 7,500 addresses takes some seconds.
BENCHMARK(BM_EngineWhereAmI)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
