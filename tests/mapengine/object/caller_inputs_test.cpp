// Headings and positions as callers hand them to the map engine: a heading
// outside 0..359 is taken as the same direction (whole turns either way), -1
// stays "no heading", and a position that is not a finite number is refused
// before any search, by every operation that takes one.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mapengine/object/CMap.h"
#include "mapengine/object/Geometry.h"
#include "mapengine/object/SideOfStreet.h"
#include "platform/com/oleauto.h"
#include "platform/os/text.h"
#include "tests/mapengine/object/map_engine_fixture.h"
#include "tests/mapengine/object/street_fixtures.h"
#include "tests/mapengine/object/town_fixture.h"

namespace {

// A heading as a caller may give it and the direction it stands for.
struct HeadingCase {
  std::int64_t given;
  std::int32_t meant;
};

// Headings every operation takes (they fit a SHORT).
const HeadingCase kShortHeadings[] = {
    {360, 0},   {-360, 0},   {720, 0},     {725, 5},     {-725, 355},  {450, 90},
    {-90, 270}, {-270, 90},  {539, 179},   {32767, 7},   {-32768, 352}, {-1, -1},
};
// Headings only the INT and LONG parameters can carry.
const HeadingCase kWideHeadings[] = {
    {INT_MAX, 127},
    {INT_MIN, 232},
    {INT_MAX - 127 + 90, 90},
};

// The town, with one more street that carries house numbers (odd on its
// north side, even on its south side): Nummernweg, east-west between
// Buchenstraße and Eichenstraße, north of Bahnhofstraße and joined to nothing.
class CallerInputsTest : public MapEngineTest {
 protected:
  static constexpr std::int32_t kNummernY = 2500;

  void SetUp() override {
    MapEngineTest::SetUp();
    LoadEnglish();
    rmfbuild::FeatureMap map = town::TownMap();
    map.Add(street_fixtures::Street("Nummernweg", {town::Pt(town::kBuchenX, kNummernY), town::Pt(town::kEichenX, kNummernY)},
                                    "2\\98\\1\\99"));
    ASSERT_NO_FATAL_FAILURE(OpenBuiltMap(map, "town.rmf"));
  }

  // The places asked at: every block of the town and a point beside
  // Nummernweg.
  static std::vector<TiPoint> Places() {
    std::vector<TiPoint> places;
    for (const town::BlockPosition& b : town::BlockPositions()) places.push_back(b.at);
    places.push_back(town::Pt(1600, kNummernY + 20));
    return places;
  }

  std::u16string Describe(TiPoint at, std::int64_t heading) {
    const DegreePoint p = MapUnitsToDegrees(at.x, at.y);
    BSTR request = SysAllocString(u"STREET NAME RAW INTERSECTION NAME INTERSECTION HEADING INTERSECTION DISTANCE");
    BSTR description = nullptr;
    BSTR result = nullptr;
    const HRESULT hr = map_->GetLocationDescription(p.latitude, p.longitude, static_cast<INT>(heading), &request,
                                                    &description, &result);
    std::u16string text = u"hr " + platform::Utf8ToUtf16(std::to_string(hr)) + u": " +
                          std::u16string(BstrView(description)) + u" / " + std::u16string(BstrView(result));
    SysFreeString(description);
    SysFreeString(result);
    SysFreeString(request);
    return text;
  }

  // The street name and house number the details give.
  std::string Details(TiPoint at, std::int64_t heading) {
    const DegreePoint p = MapUnitsToDegrees(at.x, at.y);
    BSTR request = SysAllocString(u"STREET NAME RAW ADDRESS");
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = map_->GetLocationDetails(p.latitude, p.longitude, static_cast<INT>(heading), &request, &result);
    SysFreeString(request);
    std::string text = "hr " + std::to_string(hr);
    LONG index = 0;
    VARIANT item;
    VariantInit(&item);
    if (result.vt == (VT_ARRAY | VT_VARIANT) && SafeArrayGetElement(result.parray, &index, &item) == S_OK &&
        item.vt == VT_DISPATCH) {
      ILocationDetails* d = nullptr;
      if (item.pdispVal->QueryInterface(IidOf<ILocationDetails>(), reinterpret_cast<void**>(&d)) == S_OK) {
        for (auto get : {&ILocationDetails::GetStreetName, &ILocationDetails::GetHouseNumber}) {
          BSTR b = nullptr;
          (void)(d->*get)(&b);
          text += " | " + platform::Utf16ToUtf8(BstrView(b));
          SysFreeString(b);
        }
        d->Release();
      }
    }
    VariantClear(&item);
    VariantClear(&result);
    return text;
  }

  std::pair<HRESULT, INT> Side(TiPoint at, std::int64_t heading, INT parity) {
    const DegreePoint p = MapUnitsToDegrees(at.x, at.y);
    INT side = 7;
    const HRESULT hr = map_->GetSideOfStreet(p.latitude, p.longitude, static_cast<LONG>(heading), parity, &side);
    return {hr, side};
  }

  std::pair<HRESULT, SHORT> Orientation(TiPoint at, std::int64_t heading) {
    const DegreePoint p = MapUnitsToDegrees(at.x, at.y);
    SHORT orientation = 7;
    const HRESULT hr = map_->GetStreetOrientation(p.latitude, p.longitude, static_cast<SHORT>(heading), &orientation);
    return {hr, orientation};
  }
};

TEST_F(CallerInputsTest, AHeadingOutsideOneTurnIsAnsweredAsTheSameDirection) {
  std::vector<HeadingCase> all(std::begin(kShortHeadings), std::end(kShortHeadings));
  const std::size_t shortOnes = all.size();
  all.insert(all.end(), std::begin(kWideHeadings), std::end(kWideHeadings));
  // The headings matter here: the answers differ between directions.
  const TiPoint onAhorn = town::BlockPositions().front().at;
  ASSERT_NE(Describe(onAhorn, town::kNorth), Describe(onAhorn, town::kSouth));
  const TiPoint besideNummern = Places().back();
  ASSERT_NE(Side(besideNummern, town::kEast, kHouseNumberParityOdd),
            Side(besideNummern, town::kWest, kHouseNumberParityOdd));

  for (std::size_t k = 0; k < all.size(); ++k) {
    const HeadingCase& c = all[k];
    SCOPED_TRACE("heading " + std::to_string(c.given) + " meaning " + std::to_string(c.meant));
    for (const TiPoint at : Places()) {
      SCOPED_TRACE("at " + std::to_string(at.x) + "," + std::to_string(at.y));
      EXPECT_EQ(Describe(at, c.given), Describe(at, c.meant));
      EXPECT_EQ(Details(at, c.given), Details(at, c.meant));
      for (const INT parity : {kHouseNumberParityOdd, kHouseNumberParityEven}) {
        EXPECT_EQ(Side(at, c.given, parity), Side(at, c.meant, parity));
      }
      if (k < shortOnes) {
        EXPECT_EQ(Orientation(at, c.given), Orientation(at, c.meant));
      }
    }
  }
}

// Positions with a number that is not finite in either place.
struct BadPosition {
  const char* what;
  double latitude;
  double longitude;
};

std::vector<BadPosition> BadPositions(DegreePoint good) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {{"latitude NaN", nan, good.longitude},
          {"longitude NaN", good.latitude, nan},
          {"latitude +inf", inf, good.longitude},
          {"longitude -inf", good.latitude, -inf}};
}

TEST_F(CallerInputsTest, APositionThatIsNoFiniteNumberIsRefusedByEveryOperationThatTakesOne) {
  const TiPoint from = town::BlockPositions().front().at;
  const TiPoint to = town::Pt(town::kLindenX, 1200);
  const DegreePoint a = MapUnitsToDegrees(from.x, from.y);
  const DegreePoint b = MapUnitsToDegrees(to.x, to.y);
  // A route to start from: a refused request leaves it as it was.
  VARIANT steps;
  VariantInit(&steps);
  ASSERT_EQ(map_->FindWalkingRoute(a.latitude, a.longitude, b.latitude, b.longitude, nullptr,
                                   CARTOVELRouteTurnAutomatic, CARTOVELRouteRoundaboutNormal, &steps),
            S_OK);
  ASSERT_EQ(steps.vt, VT_ARRAY | VT_VARIANT);
  VariantClear(&steps);
  const std::vector<RmfFeatureRef> lastRoute = map_->m_pWPFeatureIds;
  const std::int32_t lastIndex = map_->m_nWPFeatureIndex;
  ASSERT_GE(lastIndex, 0);

  // A result that is not empty when the call begins.
  const auto filled = [] {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = 7;
    return v;
  };
  BSTR request = SysAllocString(u"STREET NAME RAW");
  for (const BadPosition& bad : BadPositions(a)) {
    SCOPED_TRACE(bad.what);
    BSTR description = nullptr;
    BSTR result = nullptr;
    EXPECT_EQ(map_->GetLocationDescription(bad.latitude, bad.longitude, 0, &request, &description, &result),
              E_INVALIDARG);
    EXPECT_EQ(description, nullptr);
    EXPECT_EQ(result, nullptr);
    SysFreeString(description);
    SysFreeString(result);

    VARIANT out = filled();
    EXPECT_EQ(map_->GetLocationDetails(bad.latitude, bad.longitude, 0, &request, &out), E_INVALIDARG);
    EXPECT_EQ(out.vt, VT_EMPTY);

    INT side = 7;
    EXPECT_EQ(map_->GetSideOfStreet(bad.latitude, bad.longitude, 90, kHouseNumberParityOdd, &side), E_INVALIDARG);
    EXPECT_EQ(side, CARTOVELSideUnknown);

    SHORT orientation = 7;
    EXPECT_EQ(map_->GetStreetOrientation(bad.latitude, bad.longitude, 90, &orientation), E_INVALIDARG);
    EXPECT_EQ(orientation, -1);

    // Either end of a route, walking or driving.
    struct Ends {
      const char* which;
      double originLat, originLon, destLat, destLon;
    };
    const Ends ends[] = {{"origin", bad.latitude, bad.longitude, b.latitude, b.longitude},
                         {"destination", a.latitude, a.longitude, bad.latitude, bad.longitude}};
    for (const Ends& e : ends) {
      SCOPED_TRACE(e.which);
      out = filled();
      EXPECT_EQ(map_->FindWalkingRoute(e.originLat, e.originLon, e.destLat, e.destLon, nullptr,
                                       CARTOVELRouteTurnAutomatic, CARTOVELRouteRoundaboutNormal, &out),
                E_INVALIDARG);
      EXPECT_EQ(out.vt, VT_EMPTY);
      out = filled();
      EXPECT_EQ(map_->FindDrivingRoute(e.originLat, e.originLon, e.destLat, e.destLon, nullptr,
                                       CARTOVELRouteVehicleModeFastest, CARTOVELRouteTurnAutomatic,
                                       CARTOVELRouteFreewayNormal, CARTOVELRouteRoundaboutNormal,
                                       CARTOVELRouteTollRoadNormal, &out),
                E_INVALIDARG);
      EXPECT_EQ(out.vt, VT_EMPTY);
      VARIANT_BOOL created = VARIANT_TRUE;
      EXPECT_EQ(map_->UpdateFeatureIdsForRoute(WalkingRoute, CARTOVELRouteTurnAutomatic,
                                               CARTOVELRouteVehicleModeMixedPedestrian, CARTOVELRouteFreewayNone,
                                               CARTOVELRouteRoundaboutNormal, CARTOVELRouteTollRoadNone, e.originLat,
                                               e.originLon, e.destLat, e.destLon, static_cast<SHORT>(lastIndex), -1,
                                               &created),
                E_INVALIDARG);
      EXPECT_EQ(created, VARIANT_FALSE);
      // Here and at the step: the current position, then the step's.
      double metres = 7;
      EXPECT_EQ(map_->GetDistanceToWayPointFollowingRoad(0, 1, e.originLat, e.originLon, 90, e.destLat, e.destLon,
                                                         &metres),
                E_INVALIDARG);
      EXPECT_EQ(metres, -1.0);
    }
    EXPECT_EQ(map_->m_nWPFeatureIndex, lastIndex) << "a refused request touched the last route";
    EXPECT_EQ(map_->m_pWPFeatureIds.size(), lastRoute.size());
  }
  SysFreeString(request);
}

}  // namespace
