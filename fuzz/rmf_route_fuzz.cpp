// Fuzz target of the router: routes on damaged street maps. A small street
// grid (two-way and one-way streets, lines across cell borders, turn
// restrictions of both kinds) is built once with the map-file builder; each
// input damages a copy of its bytes and says how to route on it:
//   byte 0     options: bit 0 driving (else walking), bit 1 tolerance 100
//              (else 125), bit 2 a node memory limit of a few hundred
//              nodes, bit 3 left turns forbidden, bit 4 the side table,
//              bit 5 the result left uncompacted, bit 6 estimated lengths,
//              bit 7 the origin's and destination's other direction too
//   byte 1, 2  the origin's and the destination's block (a piece of the map)
//   then       groups of 4 bytes: a 24-bit offset into the file (taken
//              modulo its size) and a byte XORed into it there
// The map is opened from the damaged bytes, the street filters of the map
// engine are installed and the route is found with RmfRouteFind, then
// retrieved and measured; a route object's failure must be a result code,
// never a crash, a hang, a leak or an exception.
//
// A run from an empty corpus would keep its inputs shorter than one group
// for a long while, and so route almost only on the undamaged map: the
// seeds in fuzz/seeds/rmf_route each damage a few bytes of one region of the
// file (header, index, offset table, street records, restriction texts), so
// that damaged maps are fuzzed from the first inputs. At exit the target
// prints how many inputs damaged the map, how many of those still opened and
// how many of those were routed on, which scripts/fuzz.sh checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "fuzz/RouteFuzzInput.h"
#include "mapengine/format/features/RmfFeature.h"
#include "mapengine/format/features/RmfProfile.h"
#include "mapengine/format/route/RmfRoute.h"
#include "mapengine/format/route/RmfRouteSearch.h"
#include "mapengine/format/store/RmfReader.h"
#include "mapengine/object/RouteFilters.h"
#include "tools/rmfbuild/RmfMemoryReader.h"

namespace {

RmfFeatureRef Reversed(RmfFeatureRef r) {
  std::swap(r.fromVertex, r.toVertex);
  return r;
}

// Counts of the run, printed at exit.
struct Counts {
  unsigned long long inputs = 0;
  unsigned long long damaged = 0;         // inputs that changed a byte of the map
  unsigned long long damagedOpened = 0;   // of those, maps the reader opened
  unsigned long long damagedRouted = 0;   // of those, maps a route object was made on
};
Counts counts;

void PrintCounts() {
  std::fprintf(stderr, "rmf_route: %llu inputs, %llu damaged the map, %llu of those opened, %llu routed on\n",
               counts.inputs, counts.damaged, counts.damagedOpened, counts.damagedRouted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const routefuzz::BaseMap base = [] {
    std::atexit(&PrintCounts);
    return routefuzz::BuildBaseMap();
  }();
  if (base.bytes.empty() || base.pieces.empty()) return 0;
  const routefuzz::Request request = routefuzz::DecodeRequest(data, size, base.pieces.size());
  const std::uint8_t options = request.options;
  const std::size_t originPiece = request.originPiece;
  const std::size_t destinationPiece = request.destinationPiece;

  std::vector<std::uint8_t> bytes;
  const bool damaged = routefuzz::ApplyDamage(data, size, base.bytes, &bytes) > 0;
  ++counts.inputs;
  if (damaged) ++counts.damaged;

  static rmfbuild::MemoryReader maps(1u << 20);
  RmfReader* reader = maps.Restart();
  if (reader == nullptr) return 0;
  if (maps.AddBorrowedBytes(bytes.data(), bytes.size()) < 1) {
    maps.Close();
    return 0;
  }
  if (damaged) ++counts.damagedOpened;
  const bool driving = (options & 0x1) != 0;
  if (RmfProfileSetCallbacks(reader, driving ? &DrivingFeatureFilter : &WalkingFeatureFilter,
                             driving ? &DrivingConnectionFilter : &WalkingConnectionFilter, nullptr,
                             kRmfProfileEngineLimit) != 1) {
    maps.Close();
    return 0;
  }
  RmfRoute* route = nullptr;
  if (RmfRouteCreate(&route, reader) == 1) {
    if (damaged) ++counts.damagedRouted;
    if ((options & 0x2) != 0) (void)RmfRouteSetTolerance(route, 100);
    if ((options & 0x4) != 0) (void)RmfRouteSetNodeMemoryLimit(route, 240000);
    if ((options & 0x8) != 0) {
      std::int32_t costs[kRmfTurnSectors];
      for (std::int32_t i = 0; i < kRmfTurnSectors; ++i) costs[i] = kRmfDefaultTurnCosts[i];
      costs[3] = costs[4] = costs[5] = -1;
      (void)RmfRouteSetTurnCosts(route, costs);
    }
    std::uint32_t mode = kRmfRouteModeDefault;
    if ((options & 0x10) != 0) mode |= kRmfRouteModeSideTable;
    if ((options & 0x40) != 0) mode &= ~kRmfRouteModeExactLengths;
    (void)RmfRouteSetModeFlags(route, mode);
    if ((options & 0x20) != 0) route->stateFlags &= ~kRmfRouteStateAutoCompact;

    const RmfFeatureRef origins[2] = {base.pieces[originPiece], Reversed(base.pieces[originPiece])};
    const RmfFeatureRef destinations[2] = {base.pieces[destinationPiece], Reversed(base.pieces[destinationPiece])};
    const std::int32_t both = (options & 0x80) != 0 ? 2 : 1;
    const std::int32_t found = RmfRouteFind(route, origins, both, destinations, both);
    std::int32_t count = 0;
    RmfFeatureRef* result = nullptr;
    if (found > 0 && RmfRouteRetrieve(route, &count, &result) == 1) {
      (void)RmfRouteRefsLength(reader, result, count);
    }
    (void)RmfRouteDestroy(route);
  }
  maps.Close();
  return 0;
}
