// Calls on the engine's interfaces that raise CEngineError for a failed
// HRESULT (CoreSession.h tells where such an error ends): a plain call, a
// text the call hands out (freed here) and an object it hands out (held).
// Each names the call as "Interface::Method" for the debug output.
//
//   ENGINE_CALL(IRouteObject, route, GetWaypointCount, &count);
//   std::u16string name = ENGINE_TEXT(IWaypointObject, waypoint, GetName);
//   EngineRef<IWaypointObject> w = ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetWaypoint, index);
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "app/shell/CoreSession.h"
#include "platform/com/accessors.h"
#include "platform/com/runtime.h"
#include "platform/os/text.h"

namespace shell {

// A text an engine getter hands out, freed here; raises for a failed call.
template <class Get>
std::u16string TextFrom(Get&& get, const char* call, const IID& iid) {
  BSTR raw = nullptr;
  const HRESULT hr = get(&raw);
  com::Bstr held;
  held.Reset(raw);
  EngineCheck(hr, call, iid);
  return std::u16string(com::BstrView(held));
}

// An object an engine getter hands out, held; raises for a failed call. The
// reference may be null where the call answers S_FALSE.
template <class T, class Get>
EngineRef<T> ObjectFrom(Get&& get, const char* call, const IID& iid) {
  T* raw = nullptr;
  const HRESULT hr = get(&raw);
  EngineRef<T> held(raw);
  EngineCheck(hr, call, iid);
  return held;
}

// A value object of the engine made by its ProgID as COM makes it; null when
// it cannot be made (the engine is not registered, memory ran out).
template <class I>
EngineRef<I> CreateValueObject(const char16_t* progId) {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(progId, &clsid))) return nullptr;
  IUnknown* unknown = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IidOf<IUnknown>(), reinterpret_cast<void**>(&unknown)))) {
    return nullptr;
  }
  const EngineRef<IUnknown> held(unknown);
  I* object = nullptr;
  if (FAILED(OleRun(unknown)) ||
      FAILED(unknown->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&object)))) {
    return nullptr;
  }
  return EngineRef<I>(object);
}

// Whether a receiver's fix quality is a usable fix (2 and above).
inline bool HasFix(GPSQuality quality) { return quality != GPSQualityNoGPS && quality != GPSQualityNoFix; }

// A decimal degree as "%f" writes it: six decimals.
inline std::u16string DecimalText(double value) {
  char buffer[64];
  const int written = std::snprintf(buffer, sizeof buffer, "%f", value);
  if (written <= 0 || static_cast<std::size_t>(written) >= sizeof buffer) return {};
  return platform::Utf8ToUtf16(std::string_view(buffer, static_cast<std::size_t>(written)));
}

}  // namespace shell

#define ENGINE_CALL(I, object, Method, ...) \
  ::shell::EngineCheck((object)->Method(__VA_ARGS__), #I "::" #Method, IidOf<I>())
#define ENGINE_TEXT(I, object, Method, ...)                                                                       \
  ::shell::TextFrom([&](BSTR* out_) { return (object)->Method(__VA_ARGS__ __VA_OPT__(, ) out_); }, #I "::" #Method, \
                    IidOf<I>())
#define ENGINE_OBJECT(T, I, object, Method, ...)                                                     \
  ::shell::ObjectFrom<T>([&](T** out_) { return (object)->Method(__VA_ARGS__ __VA_OPT__(, ) out_); }, \
                         #I "::" #Method, IidOf<I>())
