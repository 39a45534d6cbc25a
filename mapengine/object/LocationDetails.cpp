// The where-am-I details of a position: the IMap operation, the request
// keywords, and the worker that fills one LocationDetails object from the
// area feature and the street near the position.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "mapengine/format/features/RmfFeature.h"
#include "mapengine/object/CMap.h"
#include "mapengine/object/Geometry.h"
#include "mapengine/object/InputChecks.h"
#include "mapengine/object/NearestFeature.h"
#include "mapengine/object/ResultObjects.h"
#include "mapengine/object/StreetNames.h"
#include "mapengine/object/StreetWalk.h"
#include "mapengine/object/Utilities.h"
#include "platform/com/atl.h"
#include "platform/com/variant_array.h"
#include "typelib/Units.h"

namespace {

// Attributes of the street read for its road classification.
constexpr int kAttributeSurface = 12;
constexpr int kAttributeToll = 13;
constexpr int kAttributeStructure = 14;

// Language strings of the road classification.
constexpr unsigned kStringFreeway = 23102;
constexpr unsigned kStringHighway = 23104;
constexpr unsigned kStringMainRoad = 23105;
constexpr unsigned kStringLocalRoad = 23106;
constexpr unsigned kStringRoundabout = 23107;
constexpr unsigned kStringRamp = 23108;
constexpr unsigned kStringFerry = 23109;
constexpr unsigned kStringRoad = 23110;
constexpr unsigned kStringPaved = 23130;
constexpr unsigned kStringUnpaved = 23131;
constexpr unsigned kStringPedestrianPath = 23132;
constexpr unsigned kStringTollRoad = 23133;
constexpr unsigned kStringBridge = 23134;
constexpr unsigned kStringTunnel = 23135;
constexpr unsigned kStringStairs = 23136;
constexpr unsigned kStringFord = 23137;
constexpr unsigned kStringRailwayCrossing = 23138;
constexpr unsigned kStringServiceRoad = 23139;
constexpr unsigned kStringOneWay = 23140;
constexpr unsigned kNoString = 0;

// Which fields a request asks for.
struct DetailFlags {
  bool city = false;
  bool state = false;
  bool zipcode = false;
  bool area = false;
  bool borough = false;
  bool county = false;
  bool country = false;
  bool street = false;
  bool roadType = false;
  bool mapSource = false;
  bool roadSpeed = false;
  bool address = false;
  bool lanes = false;
  bool boroughRule = false;
};

// Each keyword is looked for on its own as a substring, so "STREET ADDRESS"
// also asks for the address; "ALL" asks for everything.
DetailFlags DetailFlagsOfRequest(std::u16string_view request) {
  const auto has = [request](std::u16string_view keyword) { return ContainsText(request, keyword); };
  DetailFlags f;
  if (has(u"ALL")) {
    // "ALL" sets every field in declaration order except the last one, boroughRule. That rule
    // comes only from the check below.
    f = DetailFlags{true, true, true, true, true, true, true, true, true, true, true, true, true, false};
  } else {
    f.city = has(u"CITY");
    f.state = has(u"STATE RAW");
    f.zipcode = has(u"ZIPCODE");
    f.area = has(u"AREA");
    f.borough = has(u"BOROUGH");
    f.county = has(u"COUNTY");
    f.country = has(u"COUNTRY");
    // Any of the three street keywords asks for both street names, short and long.
    f.street = has(u"STREET NAME RAW") || has(u"STREET STRIPPED") || has(u"STREET EXPANDED");
    // The road-type keyword also asks for the map source.
    f.roadType = f.mapSource = has(u"ROAD TYPE");
    f.roadSpeed = has(u"ROAD SPEED");
    // Any request containing "ADDRESS" sets this, including "STREET ADDRESS" and
    // "ADDRESS_CITY_POSTAL_MAP".
    f.address = has(u"ADDRESS");
    f.lanes = has(u"NUMBER OF LANES");
  }
  // This is checked after "ALL" too, so it can add the borough rule to a full request.
  if (has(u"ADDRESS_CITY_POSTAL_MAP")) {
    f.city = f.borough = f.state = f.zipcode = f.country = f.mapSource = true;
    f.boroughRule = true;
  }
  return f;
}

// Both sides go through LowerCaseText before comparing, so "New York" matches "new york".
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return LowerCaseText(a) == LowerCaseText(b);
}

// The language string of a road-class attribute by its first character.
unsigned RoadTypeString(char16_t c) {
  // Only the first character of the class attribute counts. Any value not listed, such as '5',
  // falls back to the generic road string.
  switch (c) {
    case u'1': return kStringFreeway;
    case u'2': return kStringHighway;
    case u'3': return kStringMainRoad;
    case u'4': return kStringLocalRoad;
    case u'8': return kStringRoundabout;
    case u'9': return kStringRamp;
    case u'V':
    case u'v': return kStringFerry;
    default: return kStringRoad;
  }
}

// Maps one attribute character to a property string. kNoString means the attribute adds nothing to
// the classification.
unsigned PropertyString(int attribute, char16_t c) {
  switch (attribute) {
    // '+' and '-' mark a one-way street. Any other character, or a direction mark that is absent,
    // adds nothing.
    case kAttributeDirectionMark: return c == u'+' || c == u'-' ? kStringOneWay : kNoString;
    case kAttributeSurface:
      if (c == u'1' || c == u'3') return kStringPaved;
      return c == u'2' || c == u'4' ? kStringUnpaved : kNoString;
    case kAttributeToll: return c == u'0' || c == u'1' ? kStringTollRoad : kNoString;
    case kAttributeStructure:
      switch (c) {
        case u'B': return kStringBridge;
        case u'T': return kStringTunnel;
        case u'S': return kStringStairs;
        case u'F': return kStringFord;
        case u'R': return kStringRailwayCrossing;
        default: return kNoString;
      }
    case kAttributeRoadKind:
      if (c == u'N' || c == u'S') return kStringServiceRoad;
      return c == u'P' || c == u'W' ? kStringPedestrianPath : kNoString;
    default: return kNoString;
  }
}

}  // namespace

void CMap::SetRoadSpeed(CLocationDetails& details, std::u16string_view speedClass) {
  // Both speeds are zeroed first, so an empty class or an unknown first character reports 0 and 0.
  details.m_dRoadSpeedMiles = 0;
  details.m_dRoadSpeedKilometers = 0;
  if (speedClass.empty()) return;
  const char16_t c = speedClass.front();
  // A digit class is in miles per hour: '3' gives 5 + 30 = 35 mph, and kilometres are converted
  // from that.
  if (c >= u'0' && c <= u'9') {
    details.m_dRoadSpeedMiles = 5 + 10 * (c - u'0');
    details.m_dRoadSpeedKilometers = details.m_dRoadSpeedMiles * units::kKilometresPerMile;
  } else if (c >= u'A' && c <= u'P') {
    details.m_dRoadSpeedKilometers = 5 + 10 * (c - u'A');
    details.m_dRoadSpeedMiles = details.m_dRoadSpeedKilometers * units::kMilesPerKilometre;
  }
}

std::u16string CMap::GetRoadClassificationText(const RmfFeatureRef& street) {
  const std::u16string roadClass = GetFeatureAttribute(*this, street, kAttributeRoadClass, false);
  // An empty class gives no road word. The properties below are still appended.
  std::u16string text = roadClass.empty() ? std::u16string() : LoadResourceString(RoadTypeString(roadClass.front()));
  // The properties are appended in this fixed order, each after ", ", e.g. "Main road, One way,
  // Bridge".
  for (const int attribute : {kAttributeDirectionMark, kAttributeSurface, kAttributeToll, kAttributeStructure,
                              kAttributeRoadKind}) {
    const std::u16string value = GetFeatureAttribute(*this, street, attribute, false);
    if (value.empty()) continue;
    const unsigned id = PropertyString(attribute, value.front());
    if (id == kNoString) continue;
    const std::u16string property = LoadResourceString(id);
    // A property whose library string is empty adds nothing, as happens when no language library
    // is loaded.
    if (property.empty()) continue;
    text += u", ";
    text += property;
  }
  return text;
}

std::u16string CMap::GetMapDataSource(const RmfFeatureRef& feature) {
  std::int32_t mapNumber = 0, secondId = 0, part = 0;
  std::uint32_t featureId = 0;
  // The conversion answers 1 on success. Without a reader, or on any other answer, the source is
  // empty.
  if (m_Rdr == nullptr || RmfFeatureRefToIds(m_Rdr.get(), feature, &mapNumber, &featureId, &secondId, &part) != 1) {
    return {};
  }
  // Map numbers count from 1; one outside the loaded maps names none.
  if (mapNumber < 1 || mapNumber > m_MapFiles.Count()) return {};
  const std::u16string_view file = m_MapFiles.At(mapNumber - 1);
  // The source is the map file name up to its last dot: "east.rmf" gives "east". A name without a
  // dot is kept whole, since rfind then gives npos.
  return std::u16string(file.substr(0, file.rfind(u'.')));
}

std::unique_ptr<CLocationDetails, com::Releaser> CMap::GetLocationDetailsInternal(double latitude, double longitude,
                                                                                  std::int32_t heading,
                                                                                  std::u16string_view request) {
  CLocationDetails* made = nullptr;
  // When the object cannot be made, null is returned and the caller packs no object.
  if (FAILED(CLocationDetails::CreateObject(&made))) return nullptr;
  std::unique_ptr<CLocationDetails, com::Releaser> details(made);
  const TiPoint point = DegreesToMapUnits(latitude, longitude);
  const DetailFlags flags = DetailFlagsOfRequest(request);

  const RmfFeatureRef area = GetNearestFeature(point, -1, "567");
  // Without an area feature the object is handed back with no fields set, street and position
  // included.
  if (IsNullFeatureRef(area)) return details;

  CLocationDetails& d = *details;
  // The borough is read even when it was not asked for, because the borough rule below needs it.
  const std::u16string borough = GetFeatureAttribute(*this, area, kAttributeBorough, false);
  std::u16string city = flags.city ? GetCityText(area, point, false, flags.boroughRule) : std::u16string();
  if (flags.boroughRule && !borough.empty()) {
    // New York and the United Kingdom name the borough as the city; without a
    // borough the city stays as it is.
    const std::u16string country = GetCountryText(area, point);
    // The city must be "new york" or the country "united kingdom", compared ignoring case, for the
    // borough to replace the city.
    if (EqualsIgnoringCase(city, u"new york") || EqualsIgnoringCase(country, u"united kingdom")) city = borough;
  }
  if (flags.city) AssignBstr(d.m_bstrCity, city);
  if (flags.borough) AssignBstr(d.m_bstrBorough, borough);
  if (flags.state) AssignBstr(d.m_bstrState, GetStateText(area, point, true));
  if (flags.zipcode) AssignBstr(d.m_bstrZipcode, GetZipcodeText(area, point));
  if (flags.area) AssignBstr(d.m_bstrArea, GetAreaText(point));
  if (flags.county) AssignBstr(d.m_bstrCounty, GetFeatureAttribute(*this, area, kAttributeCounty, false));
  if (flags.country) AssignBstr(d.m_bstrCountry, GetCountryText(area, point));

  // The street is looked up along the heading, separately from the area feature.
  const RmfFeatureRef street = GetNearestFeatureInOurOrientationNavigable(*this, point, heading, "567");
  if (flags.street) {
    // The long name is the detailed one; the flag is back at 0 afterwards,
    // also when a name cannot be made.
    struct DetailedOff {
      std::uint8_t& flag;
      ~DetailedOff() { flag = 0; }
    } off{m_bStreetDetailed};
    m_bStreetDetailed = 0;
    // The short name is the expanded one, made with detail off. The long name is the raw one, made
    // with detail on.
    AssignBstr(d.m_bstrStreetName, GetStreetName(*this, street, false, true, false));
    m_bStreetDetailed = 1;
    AssignBstr(d.m_bstrStreetNameLong, GetStreetName(*this, street, false, false, false));
  }
  // The speed comes from the first character of the street's speed-class attribute.
  if (flags.roadSpeed) SetRoadSpeed(d, GetFeatureAttribute(*this, street, kAttributeSpeedClass, false));
  if (flags.roadType) AssignBstr(d.m_bstrRoadClassification, GetRoadClassificationText(street));
  if (flags.mapSource) AssignBstr(d.m_bstrMapDataSource, GetMapDataSource(area));

  // An address request fills the position through GetAddressInternal. Otherwise the position is
  // projected onto the street between the segment's first and last numbered points.
  if (flags.address) {
    GetAddressInternal(d, latitude, longitude, street, heading);
  } else {
    const StreetSegmentNumbers numbers = GetHouseNumbersAlongStreet(m_MapContext, street, point, heading);
    const TiPoint onStreet = ProjectMapPointOntoSegment(numbers.first, numbers.last, point, false);
    const DegreePoint degrees = MapUnitsToDegrees(onStreet.x, onStreet.y);
    d.m_dLatitude = degrees.latitude;
    d.m_dLongitude = degrees.longitude;
  }
  // Lanes are looked up at the position just stored in the details, not at the input position.
  if (flags.lanes) d.m_nNumberLanes = GetNumberOfLanes(DegreesToMapUnits(d.m_dLatitude, d.m_dLongitude), heading);
  return details;
}

HRESULT CMap::GetLocationDetails(double inLat, double inLon, INT inHeadingInDegrees, BSTR* pInParameters,
                                 VARIANT* pInOutLocationDetails) {
  const auto objectLock = LockObject();
  if (pInOutLocationDetails == nullptr) return E_POINTER;
  // The output is cleared first, so every failure return leaves it empty.
  VariantClear(pInOutLocationDetails);
  if (!IsPositionUsable(inLat, inLon)) return E_INVALIDARG;
  const std::int32_t heading = ReduceHeading(inHeadingInDegrees);
  return com::Guarded([&] {
    // A missing parameters pointer passes a null BSTR to BstrView. The request is copied so it
    // outlives that view.
    const std::u16string request(BstrView(pInParameters != nullptr ? *pInParameters : nullptr));
    const std::unique_ptr<CLocationDetails, com::Releaser> details =
        GetLocationDetailsInternal(inLat, inLon, heading, request);
    // The array takes a reference of its own.
    com::VariantArray array;
    // When no details object was made, zero objects are packed and the call still succeeds with an
    // empty array.
    const HRESULT hr = com::PackObjects(
        details != nullptr ? 1 : 0,
        [&details](std::size_t) -> IDispatch* { return static_cast<ILocationDetails*>(details.get()); }, array);
    if (FAILED(hr)) return hr;
    // The packed array is moved into the caller's VARIANT. The array then no longer owns it.
    array.MoveTo(pInOutLocationDetails);
    return S_OK;
  });
}
