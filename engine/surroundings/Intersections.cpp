// The nearest intersection ahead: the map engine's cross streets turned into
// a short description, a detailed one with directions and the list of
// cross-street names; the interface's intersection operations; and the
// look-around step that announces an intersection as the user nears it.
//
// The map engine may hand back up to 150 cross streets with names of any
// length, so every text built here is bounded: at most kMaxNames distinct
// names and kMaxDescription characters. An entry that would not fit is left
// out whole, and nothing after it is added.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/EngineUtilities.h"
#include "engine/core/GPSCore.h"
#include "engine/core/GreatCircle.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "engine/surroundings/BusyFlag.h"
#include "engine/surroundings/IntersectionObject.h"
#include "engine/surroundings/MapResultLists.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "typelib/CartovelLib.h"

namespace {

// Resource string ids, loaded or formatted through vov::Utility; this file uses them only by name.
constexpr UINT kTextNoIntersectionNoHeading = 20201;
constexpr UINT kTextNoIntersection = 20202;
constexpr UINT kTextApproaching = 20204;
constexpr UINT kTextIntersectionDistance = 20205;
constexpr UINT kTextNoHeading = 20456;
constexpr UINT kTextAnd = 20458;
constexpr UINT kTextHeadingOnStreet = 20464;
constexpr UINT kTextDeadEnd = 20469;
constexpr UINT kTextStreetsMeet = 22008;
constexpr UINT kTextWayIntersection = 22009;

// The count includes the street the user is on, because `seen` starts with it. At most 49
// cross-street names are therefore listed.
constexpr std::size_t kMaxNames = 50;
// Counted in UTF-16 code units, as std::u16string::size reports them.
constexpr std::size_t kMaxDescription = 2048;

using LocationHeld = std::unique_ptr<ILocationObject, com::Releaser>;

// A text that refuses what would take it past its bound; once it has
// refused, it takes nothing more, so it never ends with a later entry
// in place of a missing one.
class BoundedText {
 public:
  // Example: with 2040 units held, a part of 10 would make 2050, which exceeds 2048. It is refused
  // and the text closes, so a later part of 3 units is refused as well.
  bool Append(std::u16string_view part) {
    if (closed_ || text_.size() + part.size() > kMaxDescription) {
      closed_ = true;
      return false;
    }
    text_.append(part);
    return true;
  }
  const std::u16string& text() const { return text_; }

 private:
  std::u16string text_;
  bool closed_ = false;
};

// The names and orientations of the cross streets, read once.
struct CrossStreetFacts {
  std::vector<std::u16string> names;
  std::vector<INT> orientations;
};

// Names and orientations share indexes with `list`. A name that cannot be read becomes empty,
// which the callers skip. An orientation that cannot be read becomes -1.
CrossStreetFacts ReadFacts(const vov::CrossStreetVector& list) {
  CrossStreetFacts facts;
  for (std::size_t i = 0; i < list.size(); ++i) {
    BSTR raw = nullptr;
    const HRESULT named = list[i]->GetName(&raw);
    com::Bstr held;
    held.Reset(raw);
    std::u16string name;
    if (SUCCEEDED(named)) name.assign(com::BstrView(held));
    INT orientation = -1;
    if (FAILED(list[i]->GetOrientation(&orientation))) orientation = -1;
    facts.names.push_back(std::move(name));
    facts.orientations.push_back(orientation);
  }
  return facts;
}

// A coordinate that cannot be read stays 0.0.
LocationHeld CrossStreetLocation(ICrossStreet* crossStreet) {
  double latitude = 0.0, longitude = 0.0;
  crossStreet->GetLatitude(&latitude);
  crossStreet->GetLongitude(&longitude);
  return vov::NewLocationAt(latitude, longitude);
}

bool Contains(const std::vector<std::u16string>& names, std::u16string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Each cross street other than `street` once, with the directions in which
// it leaves the intersection: every entry of its name, the first one first,
// then from the last entry back to the second.
void AppendCrossStreetDirections(const vov::Utility& utility, std::u16string_view street, SHORT heading,
                                 const CrossStreetFacts& facts, BoundedText& out) {
  // The "and" word is loaded once and put between streets and between the directions of one
  // street.
  const std::u16string andWord = utility.LoadResourceString(kTextAnd);
  const std::size_t count = facts.names.size();
  std::vector<std::u16string> seen{std::u16string(street)};
  std::vector<std::size_t> order;
  if (count > 0) order.push_back(0);
  // Example: for four entries `order` is 0, 3, 2, 1. For one entry it is just 0.
  for (std::size_t i = count; i > 1; --i) order.push_back(i - 1);
  bool wrote = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string& name = facts.names[i];
    // A name is skipped if it is empty, if it is the current street or if it was already written.
    if (name.empty() || Contains(seen, name)) continue;
    if (seen.size() >= kMaxNames) break;
    seen.push_back(name);
    std::u16string entry = wrote ? andWord : std::u16string();
    entry += utility.AddSpellDecorators(name);
    entry += u", ";
    bool firstDirection = true;
    for (const std::size_t at : order) {
      if (facts.names[at] != name) continue;
      if (!firstDirection) entry += andWord;
      firstDirection = false;
      // With the heading unknown (-1), each direction is given as a compass point of the street's
      // orientation. Otherwise it is given relative to the user's heading.
      entry += heading != -1 ? utility.RelativeHeadingDescription(heading, facts.orientations[at], false)
                             : utility.CompassPointName(facts.orientations[at]);
    }
    // A refused entry ends the list; the entries already written stay.
    if (!out.Append(entry)) return;
    wrote = true;
  }
  // Nothing was written when every name was empty or repeated the street, or when the first entry
  // was too long. In the last case the text is closed and this fallback is refused too.
  if (!wrote) {
    out.Append(count < 3 ? std::u16string(street)
                         : utility.FormatResourceString(kTextStreetsMeet, {static_cast<LONG>(count), street}));
  }
}

}  // namespace

// ---- the descriptions -------------------------------------------------------------------

std::u16string GPSCore::IntersectionDescription(std::u16string_view street, const vov::CrossStreetVector& list) {
  // The engine's own Utility is used, or else the existing one. Without either, the result is
  // empty.
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  if (utility == nullptr) return {};
  // One cross street is reported as a dead end, with no names.
  if (list.size() == 1) return utility->LoadResourceString(kTextDeadEnd);
  const CrossStreetFacts facts = ReadFacts(list);
  const std::u16string andWord = utility->LoadResourceString(kTextAnd);
  std::vector<std::u16string> seen{std::u16string(street)};
  BoundedText out;
  bool first = true;
  for (const std::u16string& name : facts.names) {
    if (name.empty() || Contains(seen, name)) continue;
    if (seen.size() >= kMaxNames) break;
    seen.push_back(name);
    std::u16string entry = first ? std::u16string() : andWord;
    entry += utility->AddSpellDecorators(name);
    // On refusal the names already joined are kept; no later name is tried.
    if (!out.Append(entry)) break;
    first = false;
  }
  return out.text();
}

std::u16string GPSCore::GetDetailedIntersectionDescription(std::u16string_view street, double latitude,
                                                           double longitude, SHORT heading,
                                                           const vov::CrossStreetVector& list, bool detailed) {
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  const std::size_t count = list.size();
  // With no cross streets or no Utility, only the street name is returned.
  if (count == 0 || utility == nullptr) return std::u16string(street);
  BoundedText out;
  if (count == 1) out.Append(utility->LoadResourceString(kTextDeadEnd) + u". ");
  if (detailed) {
    // The count of ways is stated only for a junction of three or more entries.
    if (count > 2) out.Append(utility->FormatResourceString(kTextWayIntersection, {static_cast<LONG>(count)}) + u", ");
    out.Append(heading == -1 ? utility->LoadResourceString(kTextNoHeading)
                             : utility->FormatResourceString(kTextHeadingOnStreet,
                                                             {utility->CompassPointName(heading),
                                                              utility->AddSpellDecorators(street)}));
    out.Append(u". ");
  }
  if (count > 1) {
    // Farther than half as much again as the arrival distance, the
    // intersection's distance and direction are told first.
    const LocationHeld position = vov::NewLocationAt(latitude, longitude);
    const LocationHeld first = CrossStreetLocation(list[0]);
    LONG distance = -1, arrival = 0;
    const Units units = utility->SystemSettings().Record().units;
    // Example: with an arrival distance of 20, an intersection 31 away is told with distance and
    // heading first, and one 30 away is not. When any read fails, the part is left out.
    if (SUCCEEDED(position->GetDistance(first.get(), &distance)) &&
        SUCCEEDED(utility->SystemSettings().GetArrivalDistance(units, &arrival)) && distance > 1.5 * arrival) {
      BSTR raw = nullptr;
      const HRESULT told = position->GetDistanceAndHeading(heading, first.get(), &raw);
      com::Bstr words;
      words.Reset(raw);
      if (SUCCEEDED(told)) {
        out.Append(utility->FormatResourceString(kTextIntersectionDistance, {com::BstrView(words)}));
      }
    }
  }
  // The cross streets are read again here, so the directions follow the map engine's order.
  AppendCrossStreetDirections(*utility, street, heading, ReadFacts(list), out);
  return out.text();
}

void GPSCore::UpdateNoIntersectionFoundDescriptions(CIntersectionObject* intersection, std::u16string_view text) {
  if (intersection == nullptr) return;
  // PlaceAt(0, 0) marks "nothing found". Its failure is thrown as std::bad_alloc, as the text
  // appends throw when memory runs out.
  if (FAILED(intersection->PlaceAt(0.0, 0.0))) throw std::bad_alloc();
  intersection->AppendCrossStreets(text);
  intersection->AppendDescription(text);
  intersection->AppendDescriptionDetailed(text);
}

void GPSCore::UpdateNearestIntersectionDescriptions(CIntersectionObject* intersection, SHORT heading) {
  if (intersection == nullptr) return;
  SHORT maps = 0;
  if (m_pCartovel == nullptr || FAILED(m_pCartovel->NumberOfMapsLoaded(&maps)) || maps == 0) {
    // Without loaded maps the position becomes invalid and the texts are left as they were.
    if (FAILED(intersection->Invalidate())) throw std::bad_alloc();
    return;
  }
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  const bool detailedNames = utility != nullptr && utility->SystemSettings().Record().streetNamesDetailed;
  double latitude = 0.0, longitude = 0.0;
  // The search starts from the object's own position, so the caller must place the object before
  // calling this.
  intersection->GetLatitude(&latitude);
  intersection->GetLongitude(&longitude);

  std::u16string request = u"STREET EXPANDED";
  if (detailedNames) request += u"STREET DETAILED";
  com::Bstr requestText;
  if (!requestText.Assign(request)) throw std::bad_alloc();
  BSTR rawRequest = requestText;
  BSTR rawStreet = nullptr, rawResult = nullptr;
  m_pCartovel->GetLocationDescription(latitude, longitude, heading, &rawRequest, &rawStreet, &rawResult);
  com::Bstr streetHeld, resultHeld;
  streetHeld.Reset(rawStreet);
  resultHeld.Reset(rawResult);
  const std::u16string street(com::BstrView(streetHeld));

  vov::CrossStreetVector crossStreets(vov::kCrossStreetCapacity);
  // Cross streets are asked for only when the street lookup answered "OK" with a street name.
  // Otherwise the list stays empty and the "no intersection" text is used.
  if (com::BstrView(resultHeld) == u"OK" && !street.empty()) {
    intersection->SetCurrentStreetName(street);
    request = u"INTERSECTION EXPANDEDINCLUDE CONNECTORS";
    if (detailedNames) request += u"STREET DETAILED";
    if (!requestText.Assign(request)) throw std::bad_alloc();
    rawRequest = requestText;
    BSTR rawName = streetHeld;
    // The map engine may write the heading back, so a copy is passed.
    INT headingInOut = heading;
    VARIANT list;
    VariantInit(&list);
    const HRESULT hr =
        m_pCartovel->FindNextCrossStreets(latitude, longitude, &rawName, &rawRequest, &headingInOut, &list);
    // Only exactly S_OK with a non-empty VARIANT is read. A list that fails to convert is freed
    // and counts as no intersection.
    if (hr == S_OK && list.vt != VT_EMPTY) {
      if (!vov::GetCrossStreetVectorFromVariant(crossStreets, &list)) crossStreets.Free();
    }
    // The VARIANT is cleared on every path through this block.
    VariantClear(&list);
  }

  if (crossStreets.empty()) {
    const UINT text = heading == -1 ? kTextNoIntersectionNoHeading : kTextNoIntersection;
    UpdateNoIntersectionFoundDescriptions(intersection,
                                          utility != nullptr ? utility->LoadResourceString(text) : u"");
    return;
  }
  intersection->AppendDescription(
      GetDetailedIntersectionDescription(street, latitude, longitude, heading, crossStreets, false));
  intersection->AppendDescriptionDetailed(
      GetDetailedIntersectionDescription(street, latitude, longitude, heading, crossStreets, true));
  std::u16string names = IntersectionDescription(street, crossStreets);
  // The names come out empty when every one is empty or equals the current street. The second pass
  // drops the current street from `seen`, so its name can then be listed.
  if (names.empty()) names = IntersectionDescription(u"", crossStreets);
  intersection->AppendCrossStreets(names);
  double crossLatitude = 0.0, crossLongitude = 0.0;
  crossStreets[0]->GetLatitude(&crossLatitude);
  crossStreets[0]->GetLongitude(&crossLongitude);
  // From here the object sits at the first cross street, not at the user.
  if (FAILED(intersection->PlaceAt(crossLatitude, crossLongitude))) throw std::bad_alloc();
  AppendNearbyAnnotation(intersection, crossLatitude, crossLongitude);
}

void GPSCore::AppendNearbyAnnotation(CIntersectionObject* intersection, double latitude, double longitude) {
  // This needs the engine's own Utility; there is no fallback to the existing one.
  if (m_annotationsNearGPS.empty() || m_pUtility == nullptr) return;
  const LocationHeld at = vov::NewLocationAt(latitude, longitude);
  UpdateNearDistances(GPSMode, at.get());
  const AnnotationNearRecord nearest = m_annotationsNearGPS.front();
  // A negative distance, or one beyond the arrived-near threshold, adds nothing.
  if (nearest.distance < 0 || !m_pUtility->IsWithinArrivedNearThreshold(nearest.distance)) return;
  IPOIObject* record = nullptr;
  if (FAILED(CreatePOIObjectFromRecord(AnnotationsFile(), nearest.key, nearest.key, m_eMode, true, &record)) ||
      record == nullptr) {
    return;
  }
  const std::unique_ptr<IPOIObject, com::Releaser> annotation(record);
  std::u16string note = com::TextOf(annotation.get(), &IPOIObject::GetName);
  const std::u16string tags = com::TextOf(annotation.get(), &IPOIObject::GetTags);
  if (!tags.empty()) note += u", " + tags;
  // The short text gets only the display name; the detailed text gets the annotation's name and,
  // if any, its tags.
  intersection->AppendDescription(AnnotationDisplayName());
  intersection->AppendDescriptionDetailed(u". " + note);
}

std::u16string GPSCore::CompassWordToLocation(Mode mode, ILocationObject* location) {
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  if (utility == nullptr) return {};
  // The bearing runs from the mode's current location to `location`, named as a compass point.
  const LocationHeld current = CopyCurrentLocation(mode, nullptr);
  return utility->CompassPointName(GetBearingDegreesBetween(current.get(), location));
}

// ---- the interface ----------------------------------------------------------------------

namespace {

// CreateObject gives the C++ object, so the engine can call PlaceAt and the text setters that the
// interface lacks.
HRESULT NewIntersection(std::unique_ptr<CIntersectionObject, com::Releaser>& made) {
  CIntersectionObject* object = nullptr;
  const HRESULT hr = CIntersectionObject::CreateObject(&object);
  if (FAILED(hr)) return hr;
  made.reset(object);
  return S_OK;
}

}  // namespace

HRESULT GPSCore::NearestIntersectionForMode(Mode mode, bool ahead, IIntersectionObject** out) {
  std::unique_ptr<CIntersectionObject, com::Releaser> intersection;
  HRESULT hr = NewIntersection(intersection);
  if (FAILED(hr)) return hr;
  SHORT heading = -1;
  const LocationHeld location = CopyCurrentLocation(mode, &heading);
  // Without a current location the object keeps its empty, invalid position.
  if (location != nullptr && FAILED(hr = intersection->PlaceAt(location.get()))) return hr;
  // Looking ahead with the heading unknown gives the "no intersection" text without asking the map
  // engine.
  if (ahead && heading == -1) {
    const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
    UpdateNoIntersectionFoundDescriptions(intersection.get(),
                                          utility != nullptr ? utility->LoadResourceString(kTextNoIntersection)
                                                             : u"");
  } else {
    UpdateNearestIntersectionDescriptions(intersection.get(), heading);
  }
  *out = intersection.release();
  return S_OK;
}

// `*outIntersection` is nulled first, so it is still null when any step fails. The search runs
// with the heading unknown (-1).
HRESULT GPSCore::GetNearestIntersectionLocation(ILocationObject* inLocation, IIntersectionObject** outIntersection) {
  if (inLocation == nullptr || outIntersection == nullptr) return E_POINTER;
  *outIntersection = nullptr;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    Log(u"GPSCore::GetNearestIntersectionLocation enter");
    std::unique_ptr<CIntersectionObject, com::Releaser> intersection;
    HRESULT hr = NewIntersection(intersection);
    if (SUCCEEDED(hr)) hr = intersection->PlaceAt(inLocation);
    if (SUCCEEDED(hr)) {
      UpdateNearestIntersectionDescriptions(intersection.get(), -1);
      *outIntersection = intersection.release();
    }
    Log(u"GPSCore::GetNearestIntersectionLocation Exit");
    return hr;
  });
}

HRESULT GPSCore::GetNearestIntersection(Mode inMode, IIntersectionObject** outIntersection) {
  if (outIntersection == nullptr) return E_POINTER;
  *outIntersection = nullptr;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    Log(u"GPSCore::GetNearestIntersection enter");
    const HRESULT hr = NearestIntersectionForMode(inMode, false, outIntersection);
    Log(u"GPSCore::GetNearestIntersection exit");
    return hr;
  });
}

// Same path as GetNearestIntersection, but looking ahead, so an unknown heading finds nothing.
HRESULT GPSCore::GetNextIntersectionAhead(Mode inMode, IIntersectionObject** outIntersection) {
  if (outIntersection == nullptr) return E_POINTER;
  *outIntersection = nullptr;
  ComHold com(m_csCom);
  return com::Guarded([&] { return NearestIntersectionForMode(inMode, true, outIntersection); });
}

// ---- look-around ------------------------------------------------------------------------

bool GPSCore::HasMovedEnoughForLookaround() {
  // Never in virtual mode. It also returns false without a receiver or Utility.
  if (m_eMode == VirtualMode || m_pGPS == nullptr || m_pUtility == nullptr) return false;
  double speed = 0.0;
  SHORT heading = -1;
  {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    speed = m_pGPS->Fix().speed;
  }
  const LONG maxSpeed = m_pUtility->LookaroundSettings().Record().intersectionMaxSpeedForReporting;
  // Above the look-around's reporting speed nothing is checked.
  if (static_cast<LONG>(speed) > maxSpeed) return false;
  // Until a first intersection has been found, every call looks.
  if (m_dLookaroundMark == -1.0 || m_dLookaroundMarkDistance == -1.0) return true;
  UpdatePedometer(true);
  {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    heading = m_pGPS->Fix().heading;
  }
  // A turn of 45 degrees or more looks again at once; with either heading
  // unknown only the distance walked counts.
  if (heading != -1 && m_nLookaroundMarkHeading != -1 &&
      !vov::IsAngleWithinTolerance(heading, m_nLookaroundMarkHeading, 45)) {
    // A turn of 45 degrees or more looks again at once, whatever the distance walked.
    return true;
  }
  const Units units = m_pUtility->SystemSettings().Record().units;
  const double walked = (m_dPedometerMetres - m_dLookaroundMark) / vov::kMetresPerNm;
  // The distance walked since the mark is converted to the user's units and compared with the
  // distance remembered at the mark.
  return vov::DistanceInUnits(walked, units) > m_dLookaroundMarkDistance;
}

void GPSCore::CheckLookaroundIntersections() {
  if (!HasMovedEnoughForLookaround()) return;
  // The busy flag stays up until this function returns, on every path.
  const vov::BusyFlag busy(m_bLookaroundBusy);

  std::unique_ptr<CIntersectionObject, com::Releaser> intersection;
  if (FAILED(NewIntersection(intersection))) return;
  SHORT heading = -1;
  const LocationHeld current = CopyCurrentLocation(GPSMode, &heading);
  VARIANT_BOOL valid = 0;
  // Without a valid current fix, nothing is searched and the marks stay.
  if (current == nullptr || FAILED(current->IsValid(&valid)) || valid != 1) return;
  if (FAILED(intersection->PlaceAt(current.get()))) return;
  UpdateNearestIntersectionDescriptions(intersection.get(), heading);
  double latitude = 0.0, longitude = 0.0;
  if (!intersection->ReadPosition(&latitude, &longitude)) return;

  // The marks move only after an intersection was found, so a failed search looks again on the
  // next call.
  m_dLookaroundMark = m_dPedometerMetres;
  m_nLookaroundMarkHeading = heading;
  LONG distance = -1;
  const LocationHeld at = vov::NewLocationAt(latitude, longitude);
  if (FAILED(current->GetDistance(at.get(), &distance)) || distance < 0) return;
  const LONG searchDistance = GetIntersectionSearchDistance();
  if (distance > searchDistance) {
    // Not near yet: look again once the user has walked the difference.
    m_dLookaroundMarkDistance = static_cast<double>(distance - searchDistance);
    return;
  }
  m_dLookaroundMarkDistance = static_cast<double>(distance);
  // The same intersection as last time is not announced twice.
  if (vov::IsSameLocation(latitude, longitude, m_dLastIntersectionLatitude, m_dLastIntersectionLongitude)) return;
  m_dLastIntersectionLatitude = latitude;
  m_dLastIntersectionLongitude = longitude;

  double speed = 0.0;
  {
    std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
    speed = m_pGPS->Fix().speed;
  }
  std::u16string text = intersection->CrossStreets();
  if (text.empty()) {
    text = intersection->Description();
  } else if (speed < 15.0 && m_pUtility != nullptr) {
    text = m_pUtility->FormatResourceString(
        kTextApproaching, {m_pUtility->DecorateName(intersection->CurrentStreetName()), intersection->Description()});
  }
  LookaroundApproachingIntersectionEvent(text);
}
