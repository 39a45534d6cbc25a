// The named streets of an OpenStreetMap extract, read on their own with
// libosmium: every way with a "highway" and a "name" tag as a polyline, and
// which of them lie nearest a position. For tests that hold what the system
// says about a place against the extract itself, not against the map built
// from it.
#pragma once

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/osm/way.hpp>
#include <osmium/visitor.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace osm_streets {

struct Street {
  std::string name;
  std::vector<std::pair<double, double>> points;  // latitude, longitude
};

// A street and how far it lies from a position, in metres.
struct Nearby {
  double metres;
  std::string name;
};

class Streets {
 public:
  // Reads the extract at `path` (any format libosmium reads); an extract
  // that cannot be read gives no streets.
  explicit Streets(const std::string& path) {
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations{index};
    locations.ignore_errors();
    Collector collector{streets_};
    osmium::io::Reader reader{path, osmium::osm_entity_bits::node | osmium::osm_entity_bits::way};
    osmium::apply(reader, locations, collector);
    reader.close();
  }

  const std::vector<Street>& All() const { return streets_; }

  // The streets within `reach` metres of the position, nearest first, each
  // name once (at its nearest way).
  std::vector<Nearby> Near(double latitude, double longitude, double reach) const {
    std::vector<Nearby> found;
    for (const Street& street : streets_) {
      const double d = DistanceToLine(latitude, longitude, street.points);
      if (d > reach) continue;
      auto same = std::find_if(found.begin(), found.end(), [&](const Nearby& n) { return n.name == street.name; });
      if (same == found.end()) {
        found.push_back({d, street.name});
      } else {
        same->metres = std::min(same->metres, d);
      }
    }
    std::sort(found.begin(), found.end(), [](const Nearby& a, const Nearby& b) { return a.metres < b.metres; });
    return found;
  }

  // The point of the streets named `name` nearest to a position (latitude,
  // longitude), where a house there meets its street; false when no street
  // has the name.
  bool NearestPointOf(const std::string& name, double latitude, double longitude,
                      std::pair<double, double>* at) const {
    double best = 1e300;
    for (const Street& street : streets_) {
      if (street.name != name) continue;
      std::pair<double, double> foot;
      const double d = DistanceToLine(latitude, longitude, street.points, &foot);
      if (d < best) {
        best = d;
        *at = foot;
      }
    }
    return best < 1e300;
  }

  // Metres from a position to a polyline, on a plane tangent at the
  // position (exact enough within a few hundred metres); `foot`, when
  // given, receives the nearest point of the line.
  static double DistanceToLine(double latitude, double longitude,
                               const std::vector<std::pair<double, double>>& points,
                               std::pair<double, double>* foot = nullptr) {
    constexpr double kMetresPerDegree = 6371008.8 * std::numbers::pi / 180.0;
    const double xScale = kMetresPerDegree * std::cos(latitude * std::numbers::pi / 180.0);
    auto local = [&](const std::pair<double, double>& p) {
      return std::pair<double, double>{(p.second - longitude) * xScale, (p.first - latitude) * kMetresPerDegree};
    };
    double best = 1e300;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const auto a = local(points[i]);
      if (points.size() == 1) {
        best = std::hypot(a.first, a.second);
        if (foot != nullptr) *foot = points[i];
      }
      if (i + 1 >= points.size()) break;
      const auto b = local(points[i + 1]);
      const double dx = b.first - a.first, dy = b.second - a.second;
      const double length2 = dx * dx + dy * dy;
      double t = length2 > 0 ? -(a.first * dx + a.second * dy) / length2 : 0;
      t = std::clamp(t, 0.0, 1.0);
      const double d = std::hypot(a.first + t * dx, a.second + t * dy);
      if (d < best) {
        best = d;
        if (foot != nullptr) {
          *foot = {points[i].first + t * (points[i + 1].first - points[i].first),
                   points[i].second + t * (points[i + 1].second - points[i].second)};
        }
      }
    }
    return best;
  }

 private:
  struct Collector : osmium::handler::Handler {
    explicit Collector(std::vector<Street>& out) : streets(out) {}
    void way(const osmium::Way& way) {
      const char* highway = way.tags()["highway"];
      const char* name = way.tags()["name"];
      if (highway == nullptr || name == nullptr || *name == '\0') return;
      Street street{name, {}};
      for (const osmium::NodeRef& node : way.nodes()) {
        if (node.location().valid()) street.points.emplace_back(node.location().lat(), node.location().lon());
      }
      if (!street.points.empty()) streets.push_back(std::move(street));
    }
    std::vector<Street>& streets;
  };

  std::vector<Street> streets_;
};

}  // namespace osm_streets
