// Automatic events: the event object, their delivery to the user program's
// callback and the short history, and the builders of the events the tick
// raises (receiver connection and fix, arrival, replayed annotations,
// look-around changes and points of interest). Every builder runs with
// m_csCom held, on the tick thread or inside an engine call.
#include "engine/server/AutomaticEvents.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/Utility.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/os/debug.h"
#include "platform/os/text.h"

namespace {

// Language texts of the events.
constexpr UINT kTextConnectionGained = 20014;
// The Named texts are formatted with the receiver's name as their one argument. The plain texts
// are loaded as they are when the GPS settings hold no receiver name.
constexpr UINT kTextConnectionGainedNamed = 20015;
constexpr UINT kTextConnectionLost = 20009;
constexpr UINT kTextConnectionLostNamed = 20016;
constexpr UINT kTextFixGained = 20737;
// Begins the name given to the first fix's location. It is followed by ", " and the composed place
// text, which may be empty.
constexpr UINT kTextFirstFixPlace = 21056;
// BuildEventDescription uses the Near text of each far/near pair when the distance is within the
// arrived-near threshold, and the Far text otherwise.
constexpr UINT kTextDestinationFar = 20735;
constexpr UINT kTextDestinationNear = 20109;
constexpr UINT kTextVirtualFar = 20736;
constexpr UINT kTextVirtualNear = 20705;
// IsNewStreetName treats a name equal to either of these two texts as not new, so neither of them
// replaces the remembered look-around street.
constexpr UINT kTextUnknownStreet = 20325;
constexpr UINT kTextUnknownStreetOther = 20581;
constexpr UINT kTextLeftSide = 20010;
constexpr UINT kTextRightSide = 20011;
// Used in a point-of-interest text in place of the distance and direction when the point is within
// the arrived-near threshold.
constexpr UINT kTextHere = 22002;

// Raise writes this prefix with the builder's name in front of every attempt, whether or not the
// event goes through.
constexpr char16_t kLogPrefix[] = u"  **AddEvent**  ";
// Logged after the prefixed name when the urgency reporting level holds the event back.
constexpr char16_t kNotAdded[] = u"  **AddEvent**  Not Added m_eUrgencyLevelLookaround";

// Texts compared without regard to case, as the phone compares names.
bool Contains(std::u16string_view text, std::u16string_view part) {
  // Both texts are folded to UTF-32 before searching. For example, "Main St Springfield" contains
  // "springfield". An empty part is always found, so callers check for empty parts first.
  return platform::FoldCase(text).find(platform::FoldCase(part)) != std::u32string::npos;
}

// Used by IsNewStreetName, so "MAIN ST" and "Main St" count as the same street.
bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return platform::FoldCase(a) == platform::FoldCase(b);
}

// A text a getter hands out, held until it is copied: the copy may run out of
// memory, and the getter's text is freed all the same.
template <class Object, class I>
std::u16string TextOf(Object* object, HRESULT (STDMETHODCALLTYPE I::*getter)(BSTR*)) {
  // A null object gives an empty text, the same as a failing getter. Callers cannot tell the two
  // cases apart.
  if (object == nullptr) return {};
  BSTR raw = nullptr;
  const HRESULT hr = (static_cast<I*>(object)->*getter)(&raw);
  com::Bstr text;
  text.Reset(raw);
  // The text is taken over before this check, so anything the getter wrote is freed even when the
  // getter fails.
  if (FAILED(hr)) return {};
  return std::u16string(com::BstrView(text));
}

}  // namespace

// ---- the event object ------------------------------------------------------------------

HRESULT CAutomaticEventObject::GetEventType(EventType* pVal) { return com::ValueOut(pVal, m_eType); }

HRESULT CAutomaticEventObject::GetUrgencyLevel(UrgencyLevel* pVal) { return com::ValueOut(pVal, m_eUrgency); }

HRESULT CAutomaticEventObject::GetDescription(BSTR* pVal) { return com::TextOut(pVal, m_bstrDescription); }

// With no location set, an empty location object is created and kept, so later calls return from
// the same object. The caller gets whatever that object's GetLocation hands out.
HRESULT CAutomaticEventObject::GetLocation(ILocationObject** pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return com::Guarded([&]() -> HRESULT {
    // Taken so that a concurrent SetLocation cannot swap m_pLocation while it is created or read
    // here.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_pLocation == nullptr) {
      ILocationObject* empty = nullptr;
      const HRESULT hr = CLocationObject::CreateInstance(&empty);
      if (FAILED(hr)) return hr;
      m_pLocation.reset(empty);
    }
    return m_pLocation->GetLocation(pVal);
  });
}

HRESULT CAutomaticEventObject::SetDescription(std::u16string_view text) {
  return m_bstrDescription.Assign(text) ? S_OK : E_OUTOFMEMORY;
}

// Keeps the object returned by source->GetLocation rather than source itself. Any earlier location
// is released when the new one takes its place.
HRESULT CAutomaticEventObject::SetLocation(ILocationObject* source) {
  if (source == nullptr) return E_POINTER;
  ILocationObject* copy = nullptr;
  const HRESULT hr = source->GetLocation(&copy);
  // A call that succeeds but hands back null is reported as out of memory. The event's place is
  // left as it was.
  if (FAILED(hr) || copy == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  // The lock covers only the swap. The source is read before the lock is taken.
  std::lock_guard<std::mutex> hold(m_lock);
  m_pLocation.reset(copy);
  return S_OK;
}

// ---- delivery --------------------------------------------------------------------------

void GPSCore::AddEvent(IAutomaticEventObject* event) {
  // A null event is ignored and nothing is logged.
  if (event == nullptr) return;
  Log(u"  **AddEvent**  Event Added");
  // The history is filled before the callback is checked, so it records events even when no
  // callback is registered.
  if (m_bHistoryOfEvents) PushEventHistory(event);
  if (m_pAutoEvent == nullptr) {
    OutputDebugStringW(u"**m_pAutoEvent is NULL no callbacks**\n");
    return;
  }
  // The callback may register another callback or stop the engine while it
  // runs, which releases the engine's reference: it is held here until the
  // call returns.
  IAutoEventCallback* callback = m_pAutoEvent.get();
  callback->AddRef();
  event->AddRef();  // the callback's own, released by the callback
  // The result is ignored, so a failing callback does not stop the builder that raised the event.
  const HRESULT hr = callback->OnAutomaticEvent(event);
  static_cast<void>(hr);
  callback->Release();
}

// Keeps the newest event at the front. When the history is full, the oldest entry at the back is
// dropped first, so the size never exceeds kEventHistoryCapacity: a full history stays full and
// shifts by one.
void GPSCore::PushEventHistory(IAutomaticEventObject* event) {
  if (event == nullptr) return;
  if (m_eventHistory.size() >= static_cast<std::size_t>(kEventHistoryCapacity)) m_eventHistory.pop_back();
  // The history takes its own reference, which com::Releaser gives back on pop or clear. The
  // caller's reference is left untouched.
  event->AddRef();
  std::unique_ptr<IAutomaticEventObject, com::Releaser> held(event);
  m_eventHistory.insert(m_eventHistory.begin(), std::move(held));
}

// Each held event's reference is released through com::Releaser.
void GPSCore::ClearEventHistory() { m_eventHistory.clear(); }

// Returns an event holding one reference, which the caller owns. Returns null when creation or
// storing the description fails; in that case the partly built object has already been released.
IAutomaticEventObject* GPSCore::NewAutomaticEvent(EventType type, UrgencyLevel urgency, std::u16string_view text) {
  CAutomaticEventObject* event = nullptr;
  if (FAILED(CAutomaticEventObject::CreateObject(&event))) return nullptr;
  event->SetType(type);
  event->SetUrgency(urgency);
  if (FAILED(event->SetDescription(text))) {
    event->Release();
    return nullptr;
  }
  return event;
}

IAutomaticEventObject* GPSCore::NewAutomaticEventAt(ILocationObject* source, EventType type, UrgencyLevel urgency,
                                                    std::u16string_view text) {
  IAutomaticEventObject* event = NewAutomaticEvent(type, urgency, text);
  // With no source the event has no place, and a null event is passed on as it is.
  if (event == nullptr || source == nullptr) return event;
  // An event whose place cannot be copied is still told, without a place.
  static_cast<void>(static_cast<CAutomaticEventObject*>(event)->SetLocation(source));
  return event;
}

// The distance from current to target chooses the template. For example, with a near threshold
// that the record's distance falls within, nearTextId is expanded; otherwise farTextId. Expansion
// gets target, the record, m_eMode and extra. Without a utility no event is made.
IAutomaticEventObject* GPSCore::BuildEventDescription(ILocationObject* current, ILocationObject* target,
                                                      EventType type, UrgencyLevel urgency, UINT farTextId,
                                                      UINT nearTextId, SHORT heading, std::u16string_view extra) {
  if (m_pUtility == nullptr) return nullptr;
  const vov::DistanceHeadingRecord record = m_pUtility->NewDistanceHeadingRecord(current, target, heading);
  const UINT templateId = m_pUtility->IsWithinArrivedNearThreshold(record.distance) ? nearTextId : farTextId;
  const std::u16string text =
      m_pUtility->ExpandDescriptionTemplate(templateId, target, &record, nullptr, m_eMode, nullptr, extra);
  return NewAutomaticEventAt(target, type, urgency, text);
}

// Only street is searched for the other parts, and a comma goes before each later part only when
// the city was added. For example, street "Main St", empty label, city "Springfield", second "IL"
// and empty third trace to "Main St Springfield, IL". Without the city, the parts follow the
// street after a single space.
std::u16string GPSCore::ComposePlaceText(std::u16string_view street, std::u16string_view label,
                                         std::u16string_view city, std::u16string_view second,
                                         std::u16string_view third) {
  std::u16string text(street);
  bool cityAdded = false;
  if (!city.empty() && !Contains(street, city)) {
    if (!text.empty()) text += u' ';
    if (!label.empty()) {
      text += label;
      text += u' ';
    }
    text += city;
    cityAdded = true;
  }
  for (std::u16string_view part : {second, third}) {
    if (part.empty() || Contains(street, part)) continue;
    if (cityAdded) text += u',';
    if (!text.empty()) text += u' ';
    text += part;
  }
  return text;
}

// ---- builders ---------------------------------------------------------------------------

namespace {

// Raises the event made by `make` (a builder's own) when the urgency level
// lets it through, and lets go of the builder's reference.
template <class Make>
void Raise(GPSCore& core, std::u16string_view name, bool allowed, Make&& make) {
  // Logged before the level is checked, so the log records every attempt.
  std::u16string line(kLogPrefix);
  line += name;
  core.Log(line);
  // When held back, make never runs, so its side effects (such as the arrived flags) do not happen
  // either.
  if (!allowed) {
    core.Log(kNotAdded);
    return;
  }
  // make returns an event holding one reference owned here, or null. On null nothing is delivered
  // and only the name has been logged.
  IAutomaticEventObject* event = make();
  if (event == nullptr) return;
  core.AddEvent(event);
  // Drops the builder's reference. The history and the callback keep their own references.
  event->Release();
}

}  // namespace

// Always allowed. Nothing happens, and the arrived flag stays unchanged, when there is no
// destination or its location cannot be read. The destination's name is passed as the extra text
// of the template.
void GPSCore::ArrivedNearDestinationEvent(ILocationObject* current, SHORT heading) {
  Raise(*this, u"ArrivedNearDestinationEvent", true, [&]() -> IAutomaticEventObject* {
    ILocationObject* destination = nullptr;
    if (m_pDestination == nullptr || FAILED(m_pDestination->GetLocation(&destination))) return nullptr;
    std::unique_ptr<ILocationObject, com::Releaser> held(destination);
    const std::u16string name = TextOf(destination, &ILocationObject::GetName);
    // Set before the event is built, so the flag stays set even if building then fails.
    m_bDestinationArrived = true;
    return BuildEventDescription(current, destination, EventArrivedNearDestination, UrgencyCritical,
                                 kTextDestinationFar, kTextDestinationNear, heading, name);
  });
}

void GPSCore::ArrivedNearVirtualEvent() {
  // Allowed only below UrgencyHigh, though the event itself is told at UrgencyHigh.
  Raise(*this, u"ArrivedNearVirtualEvent", m_eUrgencyLevelLookaround < UrgencyHigh, [&]() -> IAutomaticEventObject* {
    if (m_pVirtual == nullptr || m_pGPS == nullptr) return nullptr;
    ILocationObject* here = nullptr;
    // -1 is the value the point-of-interest builder treats as having no heading.
    SHORT heading = -1;
    {
      // The fix's lock is held only while its position and heading are read, and is released
      // before the event is built.
      std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
      if (FAILED(m_pGPS->Location()->GetLocation(&here))) return nullptr;
      heading = m_pGPS->Fix().heading;
    }
    std::unique_ptr<ILocationObject, com::Releaser> held(here);
    m_bArrivedNearVirtual = true;
    return BuildEventDescription(here, m_pVirtual->Location(), EventArrivedNearVirtualLocation, UrgencyHigh,
                                 kTextVirtualFar, kTextVirtualNear, heading, u"");
  });
}

namespace {

// A text-only event placed at the fix's position.
IAutomaticEventObject* EventAtFix(GPSCore& core, EventType type, UrgencyLevel urgency, std::u16string_view text) {
  // Without a GPS object the event has no place. Otherwise the lock is held while the event takes
  // its own location from the fix.
  if (core.m_pGPS == nullptr) return core.NewAutomaticEvent(type, urgency, text);
  std::lock_guard<std::recursive_mutex> hold(core.m_pGPS->Lock());
  return core.NewAutomaticEventAt(core.m_pGPS->Location(), type, urgency, text);
}

}  // namespace

// Like the city, map and intersection builders, this one is allowed only below UrgencyHigh and
// tells its event at UrgencyNormal.
void GPSCore::LookaroundStreetChangeEvent(std::u16string_view text) {
  Raise(*this, u"LookaroundStreetChangeEvent", m_eUrgencyLevelLookaround < UrgencyHigh,
        [&] { return EventAtFix(*this, EventLookaroundStreetChanges, UrgencyNormal, text); });
}

void GPSCore::LookaroundCityChangeEvent(std::u16string_view text) {
  Raise(*this, u"LookaroundCityChangeEvent", m_eUrgencyLevelLookaround < UrgencyHigh,
        [&] { return EventAtFix(*this, EventLookaroundCityChanges, UrgencyNormal, text); });
}

void GPSCore::LookaroundMapChangeEvent(std::u16string_view text) {
  Raise(*this, u"LookaroundMapChangeEvent", m_eUrgencyLevelLookaround < UrgencyHigh,
        [&] { return EventAtFix(*this, EventLookaroundMapChanges, UrgencyNormal, text); });
}

// Placed at the intersection the look-around announces (its position is
// kept as the last one announced before the event is raised).
void GPSCore::LookaroundApproachingIntersectionEvent(std::u16string_view text) {
  Raise(*this, u"LookaroundApproachingIntersectionEvent", m_eUrgencyLevelLookaround < UrgencyHigh,
        [&]() -> IAutomaticEventObject* {
          // A new location object carries the stored intersection position. The event keeps its
          // own location, and this one is released when the builder returns.
          ILocationObject* made = nullptr;
          if (FAILED(CLocationObject::CreateInstance(&made))) return nullptr;
          const std::unique_ptr<ILocationObject, com::Releaser> at(made);
          at->SetLatitude(m_dLastIntersectionLatitude);
          at->SetLongitude(m_dLastIntersectionLongitude);
          return NewAutomaticEventAt(at.get(), EventLookaroundIntersections, UrgencyNormal, text);
        });
}

// Placed at the point; told by its name, what kind of place it is (unless
// the name says so), its tags, how far and which way it lies, and the side
// of the street it is on, as far as the look-around settings ask.
void GPSCore::LookaroundPOIEvent(ILocationObject* current, SHORT heading, bool media, IPOIObject* poi) {
  Raise(*this, u"LookaroundPOIEvent", m_eUrgencyLevelLookaround < UrgencyHigh, [&]() -> IAutomaticEventObject* {
    if (poi == nullptr || m_pUtility == nullptr) return nullptr;
    // Copied so that the utility stays alive for the whole build.
    const std::shared_ptr<vov::Utility> utility = m_pUtility;
    // Read once as a record, so one event is built from one consistent set of settings.
    const vov::LookaroundSettings look = utility->LookaroundSettings().Record();
    ILocationObject* at = nullptr;
    if (FAILED(poi->GetLocation(&at)) || at == nullptr) return nullptr;
    const std::unique_ptr<ILocationObject, com::Releaser> place(at);

    const std::u16string name = TextOf(poi, &IPOIObject::GetName);
    // The name comes first. Empty pieces are skipped when the text is joined, so a missing name or
    // tags leaves no doubled comma.
    std::vector<std::u16string> pieces{name};
    SHORT category = 0, subcategory = 0;
    poi->GetCategoryNumber(&category);
    poi->GetSubCategoryNumber(&subcategory);
    // A subcategory name wins over the category name. When both numbers are zero there is no kind
    // piece.
    const std::u16string kind = subcategory != 0 ? POISubCategoryName(category, subcategory)
                                : category != 0  ? POICategoryName(category, false)
                                                 : u"";
    if (!kind.empty() && !MatchNameInsensitive(kind, name)) pieces.push_back(kind);
    if (look.poiIncludeTags) pieces.push_back(TextOf(poi, &IPOIObject::GetTags));
    // Needs a current position. A failing distance call or a negative distance adds no piece.
    if (look.poiIncludeDistanceDirection && current != nullptr) {
      LONG distance = -1;
      if (SUCCEEDED(current->GetDistance(place.get(), &distance)) && distance >= 0) {
        if (utility->IsWithinArrivedNearThreshold(distance)) {
          pieces.push_back(utility->LoadResourceString(kTextHere));
        } else {
          BSTR raw = nullptr;
          // With a heading, the direction is relative to it; with -1, a compass bearing is used
          // instead.
          const HRESULT hr = heading != -1 ? current->GetRelativeHeading(heading, place.get(), &raw)
                                           : current->GetBearing(HeadingCompass, place.get(), &raw);
          com::Bstr direction;
          direction.Reset(raw);
          std::u16string piece = utility->DistanceDescription(distance, false);
          // The direction follows the distance after a space, only when the call succeeded and
          // gave a non-empty text.
          if (SUCCEEDED(hr) && SysStringLen(direction) > 0) {
            piece += u' ';
            piece += com::BstrView(direction);
          }
          pieces.push_back(piece);
        }
      }
    }
    SideOfStreet side = UnknownSide;
    // Only a left or right answer adds a piece; any other side adds nothing.
    if (SUCCEEDED(poi->GetSideOfStreet(&side)) && (side == LeftSide || side == RightSide)) {
      pieces.push_back(utility->LoadResourceString(side == LeftSide ? kTextLeftSide : kTextRightSide));
    }
    std::u16string text;
    // For example, the pieces {"Cafe", "", D, left} join to "Cafe, D, left", where D is the
    // distance piece and left is the side text.
    for (const std::u16string& piece : pieces) {
      if (piece.empty()) continue;
      if (!text.empty()) text += u", ";
      text += piece;
    }
    // The media flag alone chooses between the two event types.
    return NewAutomaticEventAt(place.get(), media ? EventLookaroundMediaPOIs : EventLookaroundPOIs, UrgencyNormal,
                               text);
  });
}

void GPSCore::GPSConnectionGainedEvent() {
  Raise(*this, u"GPSConnectionGainedEvent", m_eUrgencyLevelLookaround < UrgencyHigh, [&] {
    // With no utility the text stays empty, but the event is still raised at the fix.
    const std::u16string name = m_pUtility != nullptr ? m_pUtility->GPSSettings().Record().receiverName : u"";
    std::u16string text;
    if (m_pUtility != nullptr) {
      text = name.empty() ? m_pUtility->LoadResourceString(kTextConnectionGained)
                          : m_pUtility->FormatResourceString(kTextConnectionGainedNamed, {name});
    }
    return EventAtFix(*this, EventGPSConnectionGained, UrgencyNormal, text);
  });
}

void GPSCore::GPSConnectionLostEvent() {
  Raise(*this, u"GPSConnectionLostEvent", m_eUrgencyLevelLookaround < UrgencyHigh, [&] {
    const std::u16string name = m_pUtility != nullptr ? m_pUtility->GPSSettings().Record().receiverName : u"";
    std::u16string text;
    if (m_pUtility != nullptr) {
      text = name.empty() ? m_pUtility->LoadResourceString(kTextConnectionLost)
                          : m_pUtility->FormatResourceString(kTextConnectionLostNamed, {name});
    }
    return EventAtFix(*this, EventGPSConnectionLost, UrgencyNormal, text);
  });
}

void GPSCore::GPSLostFixEvent() {
  Raise(*this, u"GPSLostFixEvent", m_eUrgencyLevelLookaround < UrgencyHigh, [&] {
    // The lost-fix text is the accuracy description alone. It is empty without a GPS object.
    const std::u16string text = TextOf(m_pGPS.get(), &IGPSObject::GetEstimatedAccuracyDescription);
    return EventAtFix(*this, EventGPSLostFix, UrgencyNormal, text);
  });
}

void GPSCore::GPSGainedFixEvent() {
  Raise(*this, u"GPSGainedFixEvent", m_eUrgencyLevelLookaround < UrgencyHigh, [&]() -> IAutomaticEventObject* {
    // Both objects are needed: the text and the first-fix naming use the utility and the fix.
    if (m_pGPS == nullptr || m_pUtility == nullptr) return nullptr;
    const std::u16string fixGained = m_pUtility->LoadResourceString(kTextFixGained);
    const std::u16string accuracy = TextOf(m_pGPS.get(), &IGPSObject::GetEstimatedAccuracyDescription);
    double latitude = 0.0, longitude = 0.0;
    SHORT heading = -1;
    {
      std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
      m_pGPS->Location()->GetLatitude(&latitude);
      m_pGPS->Location()->GetLongitude(&longitude);
      heading = m_pGPS->Fix().heading;
    }

    std::u16string houseNumber, street, city, state;
    std::u16string text = fixGained;
    std::u16string place;
    // When a street, city or state is found, the place reads as "street city, state". A new street
    // moves the remembered one to the previous slot. A non-empty city or state is shifted the same
    // way.
    if (GetStreetCityState(latitude, longitude, heading, &houseNumber, &street, &city, &state)) {
      place = ComposePlaceText(street, u"", city, state, u"");
      if (!street.empty() && IsNewStreetName(street)) {
        m_lookaroundPreviousStreet = m_lookaroundStreet;
        m_lookaroundStreet = street;
      }
      if (!city.empty()) {
        m_lookaroundPreviousCity = m_lookaroundCity;
        m_lookaroundCity = city;
      }
      if (!state.empty()) {
        m_lookaroundPreviousMap = m_lookaroundMap;
        m_lookaroundMap = state;
      }
      // For example, the text becomes "<fix gained> Main St Springfield, IL. <accuracy>". The
      // place and its full stop are left out when the place is empty.
      if (!place.empty()) text += u" " + place + u".";
    }
    text += u" " + accuracy;

    // Runs once while m_bFirstFix is false. It is set before the name is built, so a failure below
    // is not retried on the next fix.
    if (!m_bFirstFix) {
      // The place where the receiver first found itself is named for the
      // history of places.
      m_bFirstFix = true;
      std::u16string name = m_pUtility->LoadResourceString(kTextFirstFixPlace);
      name += u", " + place;
      com::Bstr named;
      ILocationObject* copy = nullptr;
      // If the name cannot be allocated, the location is neither renamed nor added to the history.
      if (named.Assign(name)) {
        std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
        m_pGPS->Location()->SetName(named);
        if (FAILED(m_pGPS->Location()->GetLocation(&copy))) copy = nullptr;
      }
      // It goes into the history as the user's first place: a copy, so the
      // database is not asked with the fix's lock held.
      if (copy != nullptr) {
        std::unique_ptr<ILocationObject, com::Releaser> first(copy);
        AddToHistoryOrFavorites(true, first.get());
      }
    }
    return EventAtFix(*this, EventGPSGainedFix, UrgencyNormal, text);
  });
}

void GPSCore::SimulationAnnotationReached(const std::u16string& text) {
  // Stored even when the engine stays silent, so the last note is always the last one read.
  m_lastAnnotation = text;
  // A paused engine, or one whose events the user program has not engaged,
  // reads on but says nothing, its replayed notes included.
  if (m_bPaused || !m_bEventsEngaged) return;
  // Told at UrgencyHigh, but allowed only below UrgencyHigh.
  Raise(*this, u"SimulationAnnotationReached", m_eUrgencyLevelLookaround < UrgencyHigh,
        [&] { return EventAtFix(*this, EventSimulationAnnotation, UrgencyHigh, text); });
}

bool GPSCore::IsNewStreetName(std::u16string_view name) {
  // The current street compared without regard to case is not new; for example, "MAIN ST" against
  // "Main St" returns false. Without a utility, the placeholder texts are not checked.
  if (SameIgnoringCase(name, m_lookaroundStreet)) return false;
  if (m_pUtility == nullptr) return true;
  for (const UINT id : {kTextUnknownStreet, kTextUnknownStreetOther}) {
    if (SameIgnoringCase(name, m_pUtility->LoadResourceString(id))) return false;
  }
  return true;
}

// ---- route events ------------------------------------------------------------------------

namespace {

// An event of route following placed at `location`, or at the followed
// waypoint when none is given (without one, an event without a place).
IAutomaticEventObject* RouteEventAt(GPSCore& core, ILocationObject* location, EventType type, UrgencyLevel urgency,
                                    std::u16string_view text) {
  // The given location wins. Otherwise the followed waypoint's location is used; failing both, the
  // event has no place.
  if (location != nullptr) return core.NewAutomaticEventAt(location, type, urgency, text);
  ILocationObject* followed = nullptr;
  if (core.m_pFollowedWaypoint == nullptr || FAILED(core.m_pFollowedWaypoint->GetLocation(&followed)) ||
      followed == nullptr) {
    return core.NewAutomaticEvent(type, urgency, text);
  }
  std::unique_ptr<ILocationObject, com::Releaser> held(followed);
  return core.NewAutomaticEventAt(followed, type, urgency, text);
}

}  // namespace

// The caller's urgency sets both the gate and the event's level. The event is let through when the
// reporting level is at or below it.
void GPSCore::RouteStartFollowingEvent(std::u16string_view text, UrgencyLevel urgency) {
  Raise(*this, u"RouteStartFollowingEvent", m_eUrgencyLevelLookaround <= urgency,
        [&] { return RouteEventAt(*this, nullptr, EventRouteStartFollowing, urgency, text); });
}

// Approaching a waypoint and skipped points are gated below UrgencyHigh and told at UrgencyNormal.
void GPSCore::RouteApproachingWaypointEvent(std::u16string_view text) {
  Raise(*this, u"RouteApproachingWaypointEvent", m_eUrgencyLevelLookaround < UrgencyHigh,
        [&] { return RouteEventAt(*this, nullptr, EventRouteApproachingWaypoint, UrgencyNormal, text); });
}

// Waypoint reached, approaching a turn, continuing straight and off route are gated below
// UrgencyCritical and told at UrgencyHigh.
void GPSCore::RouteWaypointReachedEvent(std::u16string_view text) {
  Raise(*this, u"RouteWaypointReachedEvent", m_eUrgencyLevelLookaround < UrgencyCritical,
        [&] { return RouteEventAt(*this, nullptr, EventRouteArrivedWaypoint, UrgencyHigh, text); });
}

void GPSCore::RouteApproachingTurnEvent(std::u16string_view text, ILocationObject* location) {
  Raise(*this, u"RouteApproachingTurnEvent", m_eUrgencyLevelLookaround < UrgencyCritical,
        [&] { return RouteEventAt(*this, location, EventRouteApproachingTurn, UrgencyHigh, text); });
}

// Arrived near a turn, wrong direction and arrived near the destination are always let through and
// told at UrgencyCritical.
void GPSCore::RouteArrivedNearTurnEvent(std::u16string_view text, ILocationObject* location) {
  Raise(*this, u"RouteArrivedNearTurnEvent", true,
        [&] { return RouteEventAt(*this, location, EventRouteArrivedNearTurn, UrgencyCritical, text); });
}

void GPSCore::RouteContinueStraightEvent(std::u16string_view text) {
  Raise(*this, u"RouteContinueStraightEvent", m_eUrgencyLevelLookaround < UrgencyCritical,
        [&] { return RouteEventAt(*this, nullptr, EventRouteContinueStraight, UrgencyHigh, text); });
}

void GPSCore::RouteOffRouteEvent(std::u16string_view text, ILocationObject* location) {
  Raise(*this, u"RouteOffRouteEvent", m_eUrgencyLevelLookaround < UrgencyCritical,
        [&] { return RouteEventAt(*this, location, EventRouteOffRoute, UrgencyHigh, text); });
}

void GPSCore::RouteSkippedPointsEvent(std::u16string_view text) {
  Raise(*this, u"RouteSkippedPointsEvent", m_eUrgencyLevelLookaround < UrgencyHigh,
        [&] { return RouteEventAt(*this, nullptr, EventRouteSkippedPoints, UrgencyNormal, text); });
}

void GPSCore::RouteWrongDirectionEvent(std::u16string_view text) {
  Raise(*this, u"RouteWrongDirectionEvent", true,
        [&] { return RouteEventAt(*this, nullptr, EventRouteWrongDirection, UrgencyCritical, text); });
}

void GPSCore::RouteArrivedNearDestinationEvent(std::u16string_view text, ILocationObject* location) {
  Raise(*this, u"RouteArrivedNearDestinationEvent", true, [&]() -> IAutomaticEventObject* {
    // Told once: the route checks rest until the user moves away again.
    m_bDestinationArrived = true;
    m_nOffRouteCountdown = 10;
    m_bTurnAnnounced = false;
    m_bOffRouteArmed = false;
    m_bWrongDirectionArmed = false;
    return RouteEventAt(*this, location, EventArrivedNearDestination, UrgencyCritical, text);
  });
}

// ---- the interface's event operations -------------------------------------------------------

HRESULT GPSCore::RegisterUIAutoEventCallback(IUnknown* inAutoEvent) {
  // Registering an object without the callback interface clears the current callback and still
  // returns S_OK. reset releases the previous callback, but a call already running keeps it alive
  // through AddEvent's own reference.
  if (inAutoEvent == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  IAutoEventCallback* callback = nullptr;
  if (FAILED(inAutoEvent->QueryInterface(IidOf<IAutoEventCallback>(), reinterpret_cast<void**>(&callback)))) {
    callback = nullptr;
  }
  m_pAutoEvent.reset(callback);
  return S_OK;
}

HRESULT GPSCore::EngageUIAutoLookaroundEvents(VARIANT_BOOL inAutoLookaroundEngaged) {
  ComHold com(m_csCom);
  // Any non-zero value engages. In the code shown, only SimulationAnnotationReached reads this
  // flag.
  m_bEventsEngaged = inAutoLookaroundEngaged != 0;
  return S_OK;
}

HRESULT GPSCore::EnableHistoryOfAutomaticEvents(VARIANT_BOOL inEnableHistoryOfEvents) {
  ComHold com(m_csCom);
  // Disabling stops new entries but keeps the events already held.
  m_bHistoryOfEvents = inEnableHistoryOfEvents != 0;
  return S_OK;
}

HRESULT GPSCore::GetLastAutomaticEvent(IAutomaticEventObject** outAutomaticEvent) {
  if (outAutomaticEvent == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outAutomaticEvent = nullptr;
  if (m_eventHistory.empty()) return S_OK;
  // The caller gets its own reference to the newest event. An empty history gives null with S_OK.
  m_eventHistory.front()->AddRef();
  *outAutomaticEvent = m_eventHistory.front().get();
  return S_OK;
}

HRESULT GPSCore::GetLastTenAutomaticEvents(VARIANT* pInOutListOfAutomaticEvents) {
  if (pInOutListOfAutomaticEvents == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    VariantClear(pInOutListOfAutomaticEvents);
    // The array holds the whole history, with index 0 the newest. VariantClear has already
    // released what the variant held before.
    SAFEARRAY* array = SafeArrayCreateVector(VT_DISPATCH, 0, static_cast<ULONG>(m_eventHistory.size()));
    if (array == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < m_eventHistory.size(); ++i) {
      LONG index = static_cast<LONG>(i);
      // SafeArrayPutElement takes its own reference to each element. On failure, destroying the
      // array releases those already put, and the variant is left cleared.
      if (FAILED(SafeArrayPutElement(array, &index, static_cast<IDispatch*>(m_eventHistory[i].get())))) {
        SafeArrayDestroy(array);
        return E_OUTOFMEMORY;
      }
    }
    // The variant now owns the array, and the caller frees it by clearing the variant.
    pInOutListOfAutomaticEvents->vt = static_cast<VARTYPE>(VT_ARRAY | VT_DISPATCH);
    pInOutListOfAutomaticEvents->parray = array;
    return S_OK;
  });
}

HRESULT GPSCore::LookaroundGetUrgencyReportingLevel(UrgencyLevel* outUrgencyLevel) {
  if (outUrgencyLevel == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outUrgencyLevel = m_eUrgencyLevelLookaround;
  return S_OK;
}

HRESULT GPSCore::LookaroundSetUrgencyReportingLevel(UrgencyLevel inUrgencyLevel) {
  ComHold com(m_csCom);
  // Stored without a range check. For example, setting UrgencyHigh silences every builder gated on
  // being below UrgencyHigh.
  m_eUrgencyLevelLookaround = inUrgencyLevel;
  return S_OK;
}
