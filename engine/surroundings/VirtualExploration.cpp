// Virtual exploration: without a fix the user walks the map in thought. A
// virtual position is set (at a location, an address or a point of
// interest), then moved forward to the next intersection, across the street
// ahead, turned onto a cross street, or moved back one step. Every move asks
// the map engine for the cross streets where it lands and leaves a spoken
// sentence in the last description.
//
// Headings are whole degrees, -1 for none. A heading of -1 never takes part
// in arithmetic: it would read as 359 and turn into 89, 179 or 269 degrees.
// Any other heading is reduced into 0..359 with a floor modulus, so -30 is
// 330.
//
// The direction of a move is the way the virtual object faces: the current
// cross street when it goes that way (within 50 degrees), else the cross
// street nearest that way. A move with no cross street that way does not
// happen: at a dead end, or facing across the street, forward stays put and
// says so. Without a known facing the current cross street's way is taken.
#include "engine/surroundings/VirtualExploration.h"

#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "engine/core/EngineUtilities.h"
#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "engine/routes/RouteObject.h"
#include "engine/surroundings/IntersectionObject.h"
#include "engine/surroundings/MapResultLists.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "typelib/CartovelLib.h"

void GPSCore::ExplorationDeleter::operator()(vov::VirtualExplorationState* state) const noexcept { delete state; }

vov::VirtualExplorationState& GPSCore::Exploration() {
  if (m_pExploration == nullptr) m_pExploration.reset(new vov::VirtualExplorationState());
  return *m_pExploration;
}

namespace {

constexpr UINT kTextLeftSide = 20020;
constexpr UINT kTextRightSide = 20021;
constexpr UINT kTextOnStreet = 20022;
constexpr UINT kTextLeftAndRight = 20023;
constexpr UINT kTextHeadingUnknown = 20181;
constexpr UINT kTextNotOnStreetTurnFirst = 20203;
constexpr UINT kTextNotOnStreetToCross = 20206;
constexpr UINT kTextMoveFailed = 20349;
constexpr UINT kTextNoCrossStreetThatWay = 20461;
constexpr UINT kTextNoCrossStreets = 20462;
constexpr UINT kTextAtCrossStreets = 20463;
constexpr UINT kTextWhatIsAhead = 20466;
constexpr UINT kTextHeadingWord = 20467;
constexpr UINT kTextStreetTurns = 20468;
constexpr UINT kTextDeadEnd = 20469;
constexpr UINT kTextNoStreet = 20470;
constexpr UINT kTextNotOnStreet = 20471;
constexpr UINT kTextStreetDoesNotContinue = 20472;
constexpr UINT kTextNoStepToUndo = 20476;
constexpr UINT kTextBackNoStreet = 20477;
constexpr UINT kTextBackOnStreet = 20478;
constexpr UINT kTextBackOnStreetHeading = 20479;

// A cross street goes "that way" within this many degrees of a heading.
constexpr INT kSameWayDegrees = 50;
// On a turn at a two-way list, an intersection this near (in the engine's
// distance unit) re-anchors the position, and it lies ahead within this
// many degrees of the heading.
constexpr LONG kReanchorDistance = 4;
constexpr INT kAheadDegrees = 30;

using LocationHeld = std::unique_ptr<ILocationObject, com::Releaser>;

// -1 stays none; anything else into 0..359 (floor modulus).
SHORT ReduceHeading(long heading) {
  if (heading == -1) return -1;
  return static_cast<SHORT>(((heading % 360) + 360) % 360);
}

// Both headings known and less than `tolerance` apart either way round.
bool SameWay(long a, long b, INT tolerance) {
  return a != -1 && b != -1 && vov::IsAngleWithinTolerance(static_cast<INT>(a), static_cast<INT>(b), tolerance);
}

SHORT OrientationOf(ICrossStreet* crossStreet) {
  INT orientation = -1;
  if (FAILED(crossStreet->GetOrientation(&orientation))) return -1;
  return ReduceHeading(orientation);
}

std::u16string NameOf(ICrossStreet* crossStreet) { return com::TextOf(crossStreet, &ICrossStreet::GetName); }

INT ConnectTypeOf(ICrossStreet* crossStreet) {
  INT type = 0;
  if (FAILED(crossStreet->GetConnectType(&type))) return 0;
  return type;
}

SideOfStreet SideOf(ICrossStreet* crossStreet) {
  CARTOVELSideOfStreet side = CARTOVELSideUnknown;
  if (FAILED(crossStreet->GetSideOfStreet(&side))) return UnknownSide;
  if (side == CARTOVELLeftSide) return LeftSide;
  if (side == CARTOVELRightSide) return RightSide;
  return UnknownSide;
}

VARIANT_BOOL MustCrossOf(ICrossStreet* crossStreet) {
  VARIANT_BOOL must = VARIANT_FALSE;
  if (FAILED(crossStreet->MustCrossStreet(&must))) return VARIANT_FALSE;
  return must != VARIANT_FALSE ? VARIANT_TRUE : VARIANT_FALSE;
}

// The entry of `list` nearest `heading` within kSameWayDegrees; -1 when
// none (or the heading is unknown).
LONG NearestEntryThatWay(const vov::CrossStreetVector& list, SHORT heading) {
  LONG best = -1;
  INT bestApart = 361;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const SHORT orientation = OrientationOf(list[i]);
    if (!SameWay(orientation, heading, kSameWayDegrees)) continue;
    const INT apart = std::min((orientation - heading + 360) % 360, (heading - orientation + 360) % 360);
    if (apart < bestApart) {
      best = static_cast<LONG>(i);
      bestApart = apart;
    }
  }
  return best;
}

// A request text handed to the map engine by reference: the map may replace
// it, and whatever it leaves there is freed.
class RequestText {
 public:
  explicit RequestText(std::u16string_view text) {
    if (!text_.Assign(text)) throw std::bad_alloc();
    raw_ = text_;
  }
  ~RequestText() {
    if (raw_ != static_cast<BSTR>(text_)) SysFreeString(raw_);
  }
  RequestText(const RequestText&) = delete;
  RequestText& operator=(const RequestText&) = delete;
  BSTR* get() { return &raw_; }

 private:
  com::Bstr text_;
  BSTR raw_ = nullptr;
};

// A VARIANT answer that is cleared whatever happens to it.
struct Answer {
  Answer() { VariantInit(&value); }
  ~Answer() { VariantClear(&value); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  VARIANT value;
};

bool MapsLoaded() {
  SHORT maps = 0;
  return m_pCartovel != nullptr && SUCCEEDED(m_pCartovel->NumberOfMapsLoaded(&maps)) && maps > 0;
}

// The common frame of the slots that answer a description: the out text
// null first, E_POINTER for a null pointer with nothing done, the COM lock,
// E_FAIL before Start (no texts, no maps) and the last description handed
// out after `body` ran.
template <class Body>
HRESULT DescribeSlot(GPSCore& core, BSTR* out, Body body) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  GPSCore::ComHold com(core.m_csCom);
  return com::Guarded([&]() -> HRESULT {
    if (!core.IsStarted() || core.m_pVirtual == nullptr) return E_FAIL;
    body();
    return com::TextOut(out, core.m_bstrLastDescription);
  });
}

}  // namespace

// ---- the interface -------------------------------------------------------------------------

HRESULT GPSCore::VirtualSet(ILocationObject* inLocation, SHORT inInitialHeading) {  // 17
  if (inLocation == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    if (!IsStarted() || m_pVirtual == nullptr) return E_FAIL;
    VirtualSetInternal(inLocation, inInitialHeading, u"", u"", true, true);
    return S_OK;
  });
}

HRESULT GPSCore::VirtualForward(BSTR* outDescription) {  // 19
  return DescribeSlot(*this, outDescription, [&] {
    if (m_pVirtual->StreetState() == -1) {
      // Not on a street: with the side of the street followed the user
      // must turn onto one; otherwise a crossing may reach one.
      if (m_pUtility->SystemSettings().Record().virtualSideOfStreetTracking) {
        SetLastDescription(kTextNotOnStreetTurnFirst, {});
        return;
      }
      if (!VirtualForwardInternal(true)) return;
    }
    VirtualForwardInternal(false);
  });
}

HRESULT GPSCore::VirtualTurnLeft(BSTR* outDescription) {  // 20
  return DescribeSlot(*this, outDescription, [&] { VirtualTurnInternal(-1); });
}

HRESULT GPSCore::VirtualTurnRight(BSTR* outDescription) {  // 21
  return DescribeSlot(*this, outDescription, [&] { VirtualTurnInternal(1); });
}

HRESULT GPSCore::VirtualBackup(BSTR* outDescription) {  // 22
  return DescribeSlot(*this, outDescription, [&] { VirtualBackupInternal(); });
}

HRESULT GPSCore::VirtualSetByAddress(IAddressObject* inAddress) {  // 175
  if (inAddress == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    if (!IsStarted() || m_pVirtual == nullptr) return E_FAIL;
    ILocationObject* raw = nullptr;
    const HRESULT hr = inAddress->GetLocation(&raw);
    const LocationHeld location(raw);
    if (FAILED(hr) || location == nullptr) return FAILED(hr) ? hr : E_FAIL;
    const std::u16string address = com::TextOf(inAddress, &IAddressObject::GetAddress);
    const std::u16string street = com::TextOf(inAddress, &IAddressObject::GetStreet);
    VirtualSetInternal(location.get(), -1, address, street, true, true);
    return S_OK;
  });
}

HRESULT GPSCore::VirtualSetByPOI(IPOIObject* inPOI) {  // 176
  if (inPOI == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    if (!IsStarted() || m_pVirtual == nullptr) return E_FAIL;
    // The point's offsets place it on its street; a point without them is
    // set at its own position.
    double latitude = 0.0, longitude = 0.0;
    inPOI->GetLatitudeOffset(&latitude);
    inPOI->GetLongitudeOffset(&longitude);
    LocationHeld location = vov::NewLocationAt(latitude, longitude);
    location->SetName(com::NewBstr(com::TextOf(inPOI, &IPOIObject::GetName)));
    VARIANT_BOOL valid = 0;
    if (FAILED(location->IsValid(&valid)) || valid != 1) {
      ILocationObject* own = nullptr;
      const HRESULT hr = inPOI->GetLocation(&own);
      location.reset(own);
      if (FAILED(hr) || location == nullptr) return FAILED(hr) ? hr : E_FAIL;
    }
    const std::u16string number = com::TextOf(inPOI, &IPOIObject::GetAddressNumber);
    const std::u16string street = com::TextOf(inPOI, &IPOIObject::GetStreet);
    VirtualSetInternal(location.get(), -1, number, street, true, true);
    return S_OK;
  });
}

HRESULT GPSCore::VirtualCrossStreet(BSTR* outDescription) {  // 179
  return DescribeSlot(*this, outDescription, [&] {
    if (m_pVirtual->StreetState() == -1) {
      SetLastDescription(kTextNotOnStreetToCross, {});
      return;
    }
    VirtualForwardInternal(true);
  });
}

HRESULT GPSCore::VirtualGetOnStreetMessage(BSTR* outMessage) {  // 184
  if (outMessage == nullptr) return E_POINTER;
  *outMessage = nullptr;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    if (!IsStarted() || m_pVirtual == nullptr) return E_FAIL;
    return com::TextOut(outMessage, VirtualGetOnStreetMessageInternal());
  });
}

// ---- the steps -----------------------------------------------------------------------------

std::u16string GPSCore::VirtualRequestText() {
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  std::u16string request = u"INTERSECTION EXPANDED";
  if (utility != nullptr && utility->SystemSettings().Record().streetNamesDetailed) request += u"STREET DETAILED";
  return request;
}

void GPSCore::VirtualSetInternal(ILocationObject* location, SHORT heading, std::u16string_view address,
                                 std::u16string_view street, bool reset, bool addToHistory) {
  if (location == nullptr || m_pVirtual == nullptr) return;
  vov::VirtualExplorationState& exploration = Exploration();
  VirtualSetLocation(false);

  HRESULT hr = m_pVirtual->SetLocation(location);
  if (FAILED(hr)) throw std::bad_alloc();
  if (FAILED(m_pVirtual->SetCurrentStreetName(com::NewBstr(street)))) throw std::bad_alloc();
  m_pVirtual->SetSideOfStreet(UnknownSide);
  m_pVirtual->SetMustCrossStreet(VARIANT_FALSE);
  // A new position stands short of whatever intersection lies ahead.
  m_nVirtualCrossStreetState = -1;

  double latitude = 0.0, longitude = 0.0;
  location->GetLatitude(&latitude);
  location->GetLongitude(&longitude);
  const bool searched = heading == -1;
  SHORT start = ReduceHeading(heading);
  if (searched) {
    exploration.settingInProgress = true;
    // No heading until the map finds the street's.
    m_pVirtual->SetHeading(-1);
    VirtualFindInitialHeading(latitude, longitude, street, address);
    if (FAILED(m_pVirtual->GetHeadingDegrees(&start))) start = -1;
  } else {
    m_pVirtual->SetHeading(start);
  }
  exploration.headingUnknown = false;
  const bool onStreet = VirtualUpdateCrossStreets(latitude, longitude, start, UnknownSide);
  exploration.settingInProgress = false;
  if (onStreet) {
    ICrossStreet* first = exploration.crossStreets[static_cast<std::size_t>(exploration.index)];
    // A searched heading faces the street; the walk goes along it, the way
    // of the cross street the map put first.
    if (searched) {
      const SHORT along = OrientationOf(first);
      if (along != -1) {
        exploration.heading = along;
        m_pVirtual->SetHeading(along);
      }
    }
    // The map's name of the street stands for the one typed.
    const std::u16string name = NameOf(first);
    if (!name.empty() && FAILED(m_pVirtual->SetCurrentStreetName(com::NewBstr(name)))) throw std::bad_alloc();
  }

  if (addToHistory) AddToHistoryOrFavorites(true, location);
  if (reset) m_nExplorationSteps = 0;
}

void GPSCore::VirtualSetLocation(bool copyList) {
  vov::VirtualExplorationState& exploration = Exploration();
  if (m_pVirtual == nullptr) return;
  // Nowhere to go back to from a position that was never set.
  VARIANT_BOOL valid = 0;
  if (FAILED(m_pVirtual->IsValid(&valid)) || valid != 1) {
    exploration.backup.reset();
    return;
  }
  vov::VirtualExplorationState::Backup backup;
  ILocationObject* made = nullptr;
  if (FAILED(CLocationObject::CreateInstance(&made))) throw std::bad_alloc();
  backup.location.reset(made);
  if (FAILED(backup.location->SetLocation(m_pVirtual->Location()))) throw std::bad_alloc();
  backup.street = com::TextOf(m_pVirtual.get(), &IVirtualObject::GetCurrentStreetName);
  if (FAILED(m_pVirtual->GetHeadingDegrees(&backup.heading))) backup.heading = -1;
  if (copyList) {
    for (std::size_t i = 0; i < exploration.crossStreets.size(); ++i) {
      ICrossStreet* entry = exploration.crossStreets[i];
      entry->AddRef();
      backup.crossStreets.Adopt(entry);
    }
    backup.index = exploration.index;
    backup.hasList = true;
  }
  exploration.backup = std::move(backup);
}

bool GPSCore::VirtualFindInitialHeading(double latitude, double longitude, std::u16string_view street,
                                        std::u16string_view address) {
  vov::VirtualExplorationState& exploration = Exploration();
  exploration.headingUnknown = true;
  exploration.crossStreets.Free();
  exploration.index = -1;
  exploration.heading = -1;
  if (!MapsLoaded()) {
    SetLastDescription(kTextNoCrossStreets, {});
    return false;
  }
  RequestText request(VirtualRequestText());
  const com::Bstr streetText = com::NewBstr(street);
  const com::Bstr addressText = com::NewBstr(address);
  Answer answer;
  SHORT heading = -1;
  const HRESULT hr = m_pCartovel->FindInitialHeadingAndCrossStreets(latitude, longitude, streetText, addressText,
                                                                    request.get(), &answer.value, &heading);
  if (m_pVirtual != nullptr) m_pVirtual->SetHeading(SUCCEEDED(hr) ? ReduceHeading(heading) : SHORT{-1});
  if (FAILED(hr) || !vov::GetCrossStreetVectorFromVariant(exploration.crossStreets, &answer.value)) {
    SetLastDescription(kTextNoCrossStreets, {});
    return false;
  }
  return true;
}

bool GPSCore::VirtualUpdateCrossStreets(double latitude, double longitude, SHORT heading, SideOfStreet side) {
  vov::VirtualExplorationState& exploration = Exploration();
  heading = ReduceHeading(heading);
  if (m_pVirtual != nullptr) {
    m_pVirtual->Location()->SetLatitude(latitude);
    m_pVirtual->Location()->SetLongitude(longitude);
    m_pVirtual->SetHeading(heading);
  }
  exploration.heading = heading;
  exploration.headingUnknown = false;
  exploration.crossStreets.Free();
  bool filled = false;
  if (MapsLoaded()) {
    RequestText request(VirtualRequestText());
    Answer answer;
    const HRESULT hr = m_pCartovel->UpdateCrossStreets(
        latitude, longitude, heading, static_cast<CARTOVELSideOfStreet>(side),
        m_nVirtualCrossStreetState != 0 ? VARIANT_TRUE : VARIANT_FALSE, request.get(), &answer.value);
    filled = SUCCEEDED(hr) && vov::GetCrossStreetVectorFromVariant(exploration.crossStreets, &answer.value) &&
             !exploration.crossStreets.empty();
  }
  if (!filled) {
    exploration.crossStreets.Free();
    exploration.index = -1;
    if (m_pVirtual != nullptr) m_pVirtual->SetStreetState(-1);
    SetLastDescription(kTextNoCrossStreets, {});
    return false;
  }
  exploration.index = 0;
  if (m_pVirtual != nullptr) {
    m_pVirtual->SetMustCrossStreet(MustCrossOf(exploration.crossStreets[0]));
    m_pVirtual->SetStreetState(1);
  }
  return true;
}

bool GPSCore::VirtualStepHelper(SHORT heading) {
  const vov::VirtualExplorationState& exploration = Exploration();
  if (heading == -1 || exploration.settingInProgress) return false;
  return NearestEntryThatWay(exploration.crossStreets, heading) != -1;
}

bool GPSCore::VirtualForwardInternal(bool cross) {
  if (m_pVirtual == nullptr) return false;
  vov::VirtualExplorationState& exploration = Exploration();
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  const bool tracking = utility != nullptr && utility->SystemSettings().Record().virtualSideOfStreetTracking;

  // The street walked so far goes into the route being recorded first.
  if (m_bExplorationRoutePending && !exploration.crossStreets.empty() && (!cross || tracking)) {
    RouteAddExploredSegment(false);
  }
  if (exploration.crossStreets.empty()) {
    SetLastDescription(kTextNoCrossStreets, {});
    return false;
  }

  const auto& list = exploration.crossStreets;
  const bool haveIndex = exploration.index >= 0 && static_cast<std::size_t>(exploration.index) < list.size();
  SHORT facing = -1;
  if (FAILED(m_pVirtual->GetHeadingDegrees(&facing))) facing = -1;
  if (facing == -1) {
    facing = haveIndex ? OrientationOf(list[static_cast<std::size_t>(exploration.index)]) : exploration.heading;
  }
  // The street does not go on the way the user faces: nothing moves.
  const auto refuse = [&] {
    m_pVirtual->SetMustCrossStreet(VARIANT_FALSE);
    if (!exploration.settingInProgress && utility != nullptr) {
      const std::u16string text = utility->LoadResourceString(kTextNoCrossStreetThatWay) + u", " +
                                  utility->LoadResourceString(kTextStreetDoesNotContinue);
      if (!m_bstrLastDescription.Assign(text)) throw std::bad_alloc();
    }
    return false;
  };
  if (!VirtualStepHelper(facing)) return refuse();
  LONG chosen = exploration.index;
  if (!haveIndex || !SameWay(OrientationOf(list[static_cast<std::size_t>(chosen)]), facing, kSameWayDegrees)) {
    chosen = NearestEntryThatWay(list, facing);
  }
  const SHORT departing = OrientationOf(list[static_cast<std::size_t>(chosen)]);

  double latitude = 0.0, longitude = 0.0;
  m_pVirtual->GetLatitude(&latitude);
  m_pVirtual->GetLongitude(&longitude);
  SideOfStreet side = UnknownSide;
  m_pVirtual->GetSideOfStreet(&side);
  vov::CrossStreetVector arrived(vov::kCrossStreetCapacity);
  SHORT heading = departing;
  // One request to the map from (lat, lon); S_OK with `arrived` filled.
  const auto ask = [&](double lat, double lon) -> HRESULT {
    RequestText request(VirtualRequestText());
    Answer answer;
    heading = departing;
    arrived.Free();
    m_nVirtualCrossStreetState = -1;  // a move is in progress
    const HRESULT hr =
        cross ? m_pCartovel->CrossThisStreet(lat, lon, static_cast<CARTOVELSideOfStreet>(side), request.get(),
                                             &heading, &answer.value)
              : m_pCartovel->MoveToNextCrossStreet(lat, lon, static_cast<CARTOVELSideOfStreet>(side),
                                                   request.get(), &heading, &answer.value);
    m_nVirtualCrossStreetState = 0;
    if (hr != S_OK) return hr;
    if (!vov::GetCrossStreetVectorFromVariant(arrived, &answer.value)) arrived.Free();
    return S_OK;
  };
  // Whether the cross streets handed back stand where the user stands.
  const auto landedHere = [&]() {
    if (arrived.empty()) return false;
    double lat = 0.0, lon = 0.0;
    arrived[0]->GetLatitude(&lat);
    arrived[0]->GetLongitude(&lon);
    const LocationHeld there = vov::NewLocationAt(lat, lon);
    LONG distance = -1;
    return SUCCEEDED(m_pVirtual->GetDistance(there.get(), &distance)) && distance == 0;
  };
  HRESULT hr = MapsLoaded() ? ask(latitude, longitude) : E_FAIL;
  if (hr == S_OK && !cross && landedHere()) {
    // Standing right at an intersection the map may find that same one
    // again: the walk starts once more a few steps down the street.
    double lat = latitude, lon = longitude;
    SHORT along = departing;
    for (int i = 0; i < 3; ++i) m_pCartovel->MoveDownStreet(&lat, &lon, &along);
    hr = ask(lat, lon);
    if (hr == S_OK && landedHere()) return refuse();
  }
  if (hr != S_OK) {
    SetLastDescription(kTextMoveFailed, {});
    return false;
  }
  if (arrived.empty()) {
    SetLastDescription(kTextNoCrossStreetThatWay, {});
    return false;
  }

  // The place left, with its cross streets, is the step that can be undone.
  exploration.index = chosen;
  exploration.heading = departing;
  VirtualSetLocation(true);
  exploration.crossStreets = std::move(arrived);
  exploration.index = 0;
  exploration.heading = ReduceHeading(heading);
  const std::u16string street = com::TextOf(m_pVirtual.get(), &IVirtualObject::GetCurrentStreetName);
  const std::u16string text = VirtualMoveAndDescribe(street, departing, false, false, false);
  if (!m_bstrLastDescription.Assign(text)) throw std::bad_alloc();
  m_pVirtual->SetStreetState(1);

  if (m_bExplorationRoutePending) {
    m_nExplorationHeading = exploration.heading;
    m_bstrExplorationStreet = com::TextOf(m_pVirtual.get(), &IVirtualObject::GetCurrentStreetName);
  }
  return true;
}

bool GPSCore::VirtualTurnInternal(int step) {
  vov::VirtualExplorationState& exploration = Exploration();
  if (m_pVirtual == nullptr) return false;
  if (exploration.crossStreets.empty()) {
    SetLastDescription(kTextNoCrossStreets, {});
    return false;
  }
  exploration.settingInProgress = false;
  const auto& list = exploration.crossStreets;
  const LONG count = static_cast<LONG>(list.size());
  const bool haveIndex = exploration.index >= 0 && exploration.index < count;
  const auto wrap = [count](LONG i) { return ((i % count) + count) % count; };

  LONG chosen = 0;
  if (haveIndex) {
    chosen = wrap(exploration.index + step);
  } else {
    LONG found = -1;
    if (exploration.heading != -1) {
      for (LONG i = 0; i < count; ++i) {
        if (OrientationOf(list[static_cast<std::size_t>(i)]) >= exploration.heading) {
          found = i;
          break;
        }
      }
    }
    if (found == -1) {
      chosen = step > 0 ? 0 : count - 1;
    } else {
      chosen = step > 0 ? found : wrap(found - 1);
    }
  }
  // A connector or a restricted turn is passed over (once).
  if (ConnectTypeOf(list[static_cast<std::size_t>(chosen)]) != 0) chosen = wrap(chosen + (step > 0 ? 1 : -1));
  exploration.index = chosen;

  ICrossStreet* entry = list[static_cast<std::size_t>(chosen)];
  SideOfStreet side = SideOf(entry);
  // Turning back at a dead end puts the user on the other side.
  if (count == 1) side = side == LeftSide ? RightSide : side == RightSide ? LeftSide : UnknownSide;
  m_pVirtual->SetSideOfStreet(side);
  m_pVirtual->SetMustCrossStreet(MustCrossOf(entry));
  exploration.heading = OrientationOf(entry);
  m_pVirtual->SetHeading(exploration.heading);
  const std::u16string street = com::TextOf(m_pVirtual.get(), &IVirtualObject::GetCurrentStreetName);
  const std::u16string newStreet = NameOf(entry);

  if (count == 2 && !haveIndex) {
    // In the middle of a street: the position is anchored afresh at the
    // intersection it stands at, on its near side when that lies ahead.
    std::unique_ptr<CIntersectionObject, com::Releaser> intersection;
    CIntersectionObject* made = nullptr;
    if (FAILED(CIntersectionObject::CreateObject(&made))) throw std::bad_alloc();
    intersection.reset(made);
    if (FAILED(intersection->PlaceAt(m_pVirtual->Location()))) throw std::bad_alloc();
    UpdateNearestIntersectionDescriptions(intersection.get(), -1);
    double latitude = 0.0, longitude = 0.0;
    if (intersection->ReadPosition(&latitude, &longitude)) {
      const LocationHeld at = vov::NewLocationAt(latitude, longitude);
      LONG distance = -1;
      if (SUCCEEDED(m_pVirtual->GetDistance(at.get(), &distance)) && distance >= 0 &&
          distance < kReanchorDistance) {
        const LONG bearing = GetBearingDegreesBetween(m_pVirtual->Location(), at.get());
        // Standing on the intersection itself there is no bearing to it
        // (-1, never north): like an unknown heading, that is its near side.
        m_nVirtualCrossStreetState =
            exploration.heading == -1 || bearing == -1 || SameWay(exploration.heading, bearing, kAheadDegrees) ? 1
                                                                                                               : 0;
      }
    }
    double here = 0.0, there = 0.0;
    m_pVirtual->GetLatitude(&here);
    m_pVirtual->GetLongitude(&there);
    VirtualUpdateCrossStreets(here, there, exploration.heading, side);
  }

  if (m_bExplorationRoutePending) {
    if (CRouteObject* route = CurrentRoute(); route != nullptr && route->Count() > 0) {
      RouteExploreAddWaypoint(newStreet, route->Count());
    }
  }
  const std::u16string text = VirtualMoveAndDescribe(street, exploration.heading, false, true, false);
  if (text.empty()) return false;  // the re-anchoring found no cross streets: its message stands
  if (!m_bstrLastDescription.Assign(text)) throw std::bad_alloc();
  return true;
}

bool GPSCore::VirtualBackupInternal() {
  if (m_pVirtual == nullptr) return false;
  vov::VirtualExplorationState& exploration = Exploration();
  // A route being recorded takes its own step back: its last waypoint.
  if (m_bExplorationRoutePending) {
    const bool undone = RouteExploreBackup();
    if (!undone) SetLastDescription(kTextNoStepToUndo, {});
    return undone;
  }
  if (!exploration.backup.has_value()) {
    SetLastDescription(kTextNoStepToUndo, {});
    return false;
  }
  vov::VirtualExplorationState::Backup backup = std::move(*exploration.backup);
  exploration.backup.reset();  // one step only

  exploration.crossStreets.Free();
  exploration.index = -1;
  if (backup.hasList) {
    exploration.crossStreets = std::move(backup.crossStreets);
    exploration.index = backup.index;
  }
  exploration.heading = backup.heading;

  std::u16string text;
  if (exploration.crossStreets.empty()) {
    // Back where the position was set: the place, its street and heading,
    // and its cross streets asked for again so the walk can go on.
    if (FAILED(m_pVirtual->SetLocation(backup.location.get()))) throw std::bad_alloc();
    if (FAILED(m_pVirtual->SetCurrentStreetName(com::NewBstr(backup.street)))) throw std::bad_alloc();
    m_pVirtual->SetHeading(backup.heading);
    const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
    if (utility != nullptr) {
      const std::u16string street = utility->DecorateName(backup.street);
      text = backup.street.empty() ? utility->LoadResourceString(kTextBackNoStreet)
             : backup.heading == -1
                 ? utility->FormatResourceString(kTextBackOnStreet, {street})
                 : utility->FormatResourceString(kTextBackOnStreetHeading,
                                                 {street, utility->CompassPointName(backup.heading)});
    }
    double latitude = 0.0, longitude = 0.0;
    backup.location->GetLatitude(&latitude);
    backup.location->GetLongitude(&longitude);
    SideOfStreet side = UnknownSide;
    m_pVirtual->GetSideOfStreet(&side);
    VirtualUpdateCrossStreets(latitude, longitude, backup.heading, side);
  } else {
    if (exploration.index < 0) exploration.index = 0;
    text = VirtualMoveAndDescribe(backup.street, backup.heading, false, false, true);
    m_pVirtual->SetStreetState(1);
  }
  if (!m_bstrLastDescription.Assign(text)) throw std::bad_alloc();
  return true;
}

std::u16string GPSCore::VirtualGetOnStreetMessageInternal() {
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();
  if (utility == nullptr || m_pVirtual == nullptr) return {};
  SHORT heading = -1;
  if (FAILED(m_pVirtual->GetHeadingDegrees(&heading))) heading = -1;
  const std::u16string word = heading == -1 ? utility->LoadResourceString(kTextHeadingUnknown)
                                             : utility->FormatResourceString(kTextHeadingWord,
                                                                             {utility->CompassPointName(heading)});
  const std::u16string street = com::TextOf(m_pVirtual.get(), &IVirtualObject::GetCurrentStreetName);
  std::u16string message = street.empty()
                               ? utility->FormatResourceString(kTextNotOnStreet, {word})
                               : utility->FormatResourceString(kTextOnStreet, {utility->DecorateName(street), word});
  // What lies to the left and to the right: only with a heading to turn
  // from, from the cross streets where the position stands.
  if (heading == -1 || m_pVirtual->StreetState() == -1) return message;
  const vov::VirtualExplorationState& exploration = Exploration();
  std::u16string names[2];
  std::u16string directions[2];
  bool any = false;
  const SHORT sides[2] = {ReduceHeading(heading + 270), ReduceHeading(heading + 90)};
  for (int i = 0; i < 2; ++i) {
    const LONG found = NearestEntryThatWay(exploration.crossStreets, sides[i]);
    if (found == -1) {
      names[i] = utility->LoadResourceString(kTextNoStreet);
      directions[i] = utility->CompassPointName(sides[i]);
    } else {
      ICrossStreet* entry = exploration.crossStreets[static_cast<std::size_t>(found)];
      names[i] = utility->DecorateName(NameOf(entry));
      directions[i] = utility->CompassPointName(OrientationOf(entry));
      any = true;
    }
  }
  if (any) {
    message += u". ";
    message += utility->FormatResourceString(kTextLeftAndRight, {names[0], directions[0], names[1], directions[1]});
  }
  return message;
}

// The sentence for the position the exploration stands at (its current
// cross street), and the virtual object moved there, onto that street and
// the exploration's heading. `street` and `heading` are those of the way the
// user came. The sentence, in order:
// - after a move (the cross street lies elsewhere, and not `quiet`): what is
//   ahead (text 20466: the cross street, its distance and direction seen
//   from where the user was), then "heading" and the compass word;
//   otherwise the street and "heading" with the compass word;
// - "at" and the other streets that meet there;
// - a dead end (a one-entry list);
// - "the street turns here" when the way on has another name than
//   `street` and leaves more than 50 degrees off `heading`;
// - the side of the street, when it is followed and known.
std::u16string GPSCore::VirtualMoveAndDescribe(std::u16string_view street, SHORT heading, bool save, bool quiet,
                                               bool backup) {
  vov::VirtualExplorationState& exploration = Exploration();
  const auto& list = exploration.crossStreets;
  if (list.empty() || exploration.index < 0 || static_cast<std::size_t>(exploration.index) >= list.size() ||
      m_pVirtual == nullptr) {
    return {};
  }
  if (save) VirtualSetLocation(false);
  const std::shared_ptr<vov::Utility> utility = m_pUtility != nullptr ? m_pUtility : vov::Utility::Existing();

  ICrossStreet* current = list[static_cast<std::size_t>(exploration.index)];
  const std::u16string name = NameOf(current);
  const SHORT orientation = OrientationOf(current);
  double latitude = 0.0, longitude = 0.0;
  current->GetLatitude(&latitude);
  current->GetLongitude(&longitude);
  const LocationHeld at = vov::NewLocationAt(latitude, longitude);
  if (FAILED(at->SetName(com::NewBstr(name)))) throw std::bad_alloc();
  LONG distance = -1;
  if (FAILED(m_pVirtual->GetDistance(at.get(), &distance))) distance = -1;
  if (distance > 0) {
    m_dExplorationDistance = backup ? std::max(0.0, m_dExplorationDistance - distance)
                                    : m_dExplorationDistance + distance;
  }

  std::u16string text;
  if (utility != nullptr) {
    const std::u16string headingPhrase =
        exploration.heading == -1
            ? utility->LoadResourceString(kTextHeadingUnknown)
            : utility->FormatResourceString(kTextHeadingWord, {utility->CompassPointName(exploration.heading)});
    if (!quiet && distance > 0) {
      const vov::DistanceHeadingRecord record = utility->NewDistanceHeadingRecord(m_pVirtual->Location(), at.get(),
                                                                                   heading);
      text = utility->ExpandDescriptionTemplate(kTextWhatIsAhead, at.get(), &record, nullptr, VirtualMode, nullptr,
                                                u"");
      text += u", ";
    } else {
      text = utility->DecorateName(name) + u", ";
    }
    text += headingPhrase;
    if (list.size() >= 2) {
      const std::u16string others = IntersectionDescription(name, list);
      if (!others.empty()) text += u", " + utility->FormatResourceString(kTextAtCrossStreets, {others});
    } else {
      text += u". " + utility->LoadResourceString(kTextDeadEnd);
    }
    if (name != street && !SameWay(orientation, heading, kSameWayDegrees) && orientation != -1 && heading != -1) {
      text += u", " + utility->LoadResourceString(kTextStreetTurns);
    }
    SideOfStreet side = UnknownSide;
    m_pVirtual->GetSideOfStreet(&side);
    if (utility->SystemSettings().Record().virtualSideOfStreetTracking && side != UnknownSide) {
      text += u", " + utility->LoadResourceString(side == LeftSide ? kTextLeftSide : kTextRightSide);
    }
  }

  m_pVirtual->Location()->SetLatitude(latitude);
  m_pVirtual->Location()->SetLongitude(longitude);
  if (FAILED(m_pVirtual->SetCurrentStreetName(com::NewBstr(name)))) throw std::bad_alloc();
  m_pVirtual->SetHeading(exploration.heading);
  return text;
}
