// Fuzz target of the engine's route-file reader: the input is a whole route
// file. A file the reader accepts must hold no more waypoints than a route
// can, and must survive a round trip: written by the engine's writer and
// read again it is accepted, and written once more it gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/GPSCore.h"
#include "engine/core/Utility.h"
#include "engine/routes/RouteObject.h"
#include "platform/com/owners.h"

namespace {

using RouteOwner = std::unique_ptr<CRouteObject, com::Releaser>;

RouteOwner NewRoute() {
  CRouteObject* made = nullptr;
  if (FAILED(CRouteObject::CreateObject(&made)) || made == nullptr) std::abort();
  return RouteOwner(made);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Names are written as read: no spell decorators to take off.
  static const std::shared_ptr<vov::Utility> utility = [] {
    std::shared_ptr<vov::Utility> made = vov::Utility::Instance();
    made->SystemSettings().Record().includeSpellDecorators = false;
    return made;
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const RouteOwner route = NewRoute();
  if (!GPSCore::ParseRouteFileText(bytes, *route)) return 0;
  if (route->Count() < 0 || static_cast<std::size_t>(route->Count()) > CRouteObject::kMaxWaypoints) std::abort();
  const std::string written = GPSCore::RouteFileText(*route, u"version");
  const RouteOwner again = NewRoute();
  if (!GPSCore::ParseRouteFileText(written, *again)) std::abort();
  if (again->Count() != route->Count()) std::abort();
  if (GPSCore::RouteFileText(*again, u"version") != written) std::abort();
  return 0;
}
