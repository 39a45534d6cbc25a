// The look-around's points of interest: every reporting interval the tick
// asks the map engine once for the nearest point the look-around settings
// scan for, and announces it unless it is the point told last time or lies
// beyond the look-around's reach (1,000 m, or a mile). The search keeps to
// itself: it has its own list and distance and leaves the user's search and
// its results alone.
#include <memory>
#include <string>

#include "engine/core/GPSCore.h"
#include "engine/core/POIObjects.h"
#include "engine/core/Utility.h"
#include "engine/core/ValueObjects.h"
#include "typelib/CartovelLib.h"

namespace {

// How far a point may lie to be told: in metres with metric units, else in
// feet.
constexpr LONG kMaxMetres = 1000;
constexpr LONG kMaxFeet = 5280;
// The look-around asks for a few points and takes the nearest.
constexpr LONG kLookaroundResults = 10;
constexpr double kKmPerMetre = 0.001;
constexpr double kKmPerFoot = 0.0003048;

using LocationHeld = std::unique_ptr<ILocationObject, com::Releaser>;
using POIHeld = std::unique_ptr<IPOIObject, com::Releaser>;

std::u16string NameOf(IPOIObject* poi) {
  BSTR raw = nullptr;
  const HRESULT hr = poi->GetName(&raw);
  com::Bstr name;
  name.Reset(raw);
  return SUCCEEDED(hr) ? std::u16string(com::BstrView(name)) : std::u16string();
}

}  // namespace

bool GPSCore::IsSameAsLastLookaroundPOI(IPOIObject* last, IPOIObject* candidate) {
  if (last == nullptr || candidate == nullptr) return false;
  double lastLatitude = 0.0, lastLongitude = 0.0, latitude = 0.0, longitude = 0.0;
  if (FAILED(last->GetLatitude(&lastLatitude)) || FAILED(last->GetLongitude(&lastLongitude)) ||
      FAILED(candidate->GetLatitude(&latitude)) || FAILED(candidate->GetLongitude(&longitude))) {
    return false;
  }
  if (!vov::IsSameLocation(lastLatitude, lastLongitude, latitude, longitude)) return false;
  return NameOf(last) == NameOf(candidate);
}

std::unique_ptr<IPOIObject, com::Releaser> GPSCore::FindDBPOIsLookaround(ILocationObject* location,
                                                                         IPOISearchConfigurationObject* configuration,
                                                                         Mode mode) {
  if (m_pPOIDatabase == nullptr || m_pCartovel == nullptr || location == nullptr || configuration == nullptr) {
    return nullptr;
  }
  LogDebug(u"GPSCore::FindDBPOIsLookaround - Enter");
  IUnknown* unknown = nullptr;
  IFoundPOIIndexes* made = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FoundPOIIndexes, nullptr, CLSCTX_ALL, IID_IUnknown,
                                 reinterpret_cast<void**>(&unknown))) &&
      unknown != nullptr) {
    if (FAILED(OleRun(unknown)) ||
        FAILED(unknown->QueryInterface(IidOf<IFoundPOIIndexes>(), reinterpret_cast<void**>(&made)))) {
      made = nullptr;
    }
    unknown->Release();
  }
  const std::unique_ptr<IFoundPOIIndexes, com::Releaser> found(made);
  if (found == nullptr) return nullptr;
  double distance = 0.0;
  VARIANT_BOOL any = VARIANT_FALSE;
  LogDebug(u"  calling m_pCartovel->FindPOIs");
  IUnknown* list = found.get();
  m_pCartovel->FindPOIs(location, configuration, VARIANT_FALSE, &list, &distance, &any);
  if (any != VARIANT_TRUE) {
    LogDebug(u"GPSCore::FindDBPOIsLookaround - Exit NULL");
    return nullptr;
  }
  IPOIObject* poi = nullptr;
  if (FAILED(POIGetInternal(found.get(), 0, mode, &poi))) return nullptr;
  LogDebug(u"GPSCore::FindDBPOIsLookaround - Exit with POI");
  return POIHeld(poi);
}

void GPSCore::CheckLookaroundPOIs() {
  if (m_pUtility == nullptr) return;
  // An event's callback may stop the engine, which lets go of the Utility.
  const std::shared_ptr<vov::Utility> utility = m_pUtility;
  const Mode mode = m_eMode;
  SHORT heading = -1;
  GetCurrentLocationAndHeading(mode, nullptr, &heading);
  const LocationHeld here = CopyCurrentLocation(mode, nullptr);
  if (here == nullptr) return;

  const vov::LookaroundSettings look = utility->LookaroundSettings().Record();
  const Units units = utility->SystemSettings().Record().units;
  IPOISearchConfigurationObject* made = nullptr;
  if (FAILED(CPOISearchConfigurationObject::CreateInstance(&made))) return;
  const std::unique_ptr<IPOISearchConfigurationObject, com::Releaser> configuration(made);
  configuration->SetMaxSearchResults(kLookaroundResults);
  configuration->SetMaxSearchTime(0);
  // Searching in one direction starts at the look-around's reach: nearer
  // than that the user is at the point already. While the reach is the
  // arrival distance itself (no speed widens it) the search starts at the
  // user. The map engine reads km.
  if (look.poiSearchDirection != DirectionAll) {
    bool fast = false;
    LONG reach = GetLookaroundDistanceThreshold(1, &fast);
    LONG arrival = 0;
    if (SUCCEEDED(utility->SystemSettings().GetArrivalDistance(units, &arrival)) && reach == arrival) reach = 0;
    configuration->SetDistanceStarting(reach * (units == Metric ? kKmPerMetre : kKmPerFoot));
  }
  configuration->SetCategoryNumber(look.categoryNumber);
  configuration->SetSubCategoryNumber(look.subCategoryNumber);
  configuration->SetSearchDirection(look.poiSearchDirection);
  configuration->SetCurrentHeadingDegrees(heading);
  if (!look.commercialPOIsEnabled) configuration->SetUserPrivateOnly(VARIANT_TRUE);
  if (look.userPrivatePOIsEnabled) configuration->SetIncludeUserPrivateAsWell(VARIANT_TRUE);

  POIHeld candidate = FindDBPOIsLookaround(here.get(), configuration.get(), mode);
  if (candidate == nullptr) return;
  if (IsSameAsLastLookaroundPOI(m_pLastLookaroundPOI.get(), candidate.get())) return;

  ILocationObject* at = nullptr;
  if (FAILED(candidate->GetLocation(&at)) || at == nullptr) return;
  const LocationHeld place(at);
  LONG distance = -1;
  if (FAILED(here->GetDistance(place.get(), &distance)) || distance < 0) return;
  if (distance > (units == Metric ? kMaxMetres : kMaxFeet)) return;

  VARIANT_BOOL media = VARIANT_FALSE;
  if (FAILED(candidate->HasMediaFile(&media))) media = VARIANT_FALSE;
  m_pLastLookaroundPOI = std::move(candidate);
  // The event may stop the engine and so let go of the last point: it is
  // held for the call.
  IPOIObject* told = m_pLastLookaroundPOI.get();
  told->AddRef();
  const POIHeld held(told);
  LookaroundPOIEvent(here.get(), heading, media != 0, told);
}

HRESULT GPSCore::POIGetLastLookaroundFound(IPOIObject** outPoi) {
  if (outPoi == nullptr) return E_POINTER;
  *outPoi = nullptr;
  ComHold com(m_csCom);
  if (m_pLastLookaroundPOI == nullptr) return CPOIObject::CreateInstance(outPoi);
  m_pLastLookaroundPOI->AddRef();
  *outPoi = m_pLastLookaroundPOI.get();
  return S_OK;
}
