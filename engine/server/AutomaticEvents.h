// The automatic event: what the engine announces by itself (a fix gained, the
// receiver fallen silent, arrival near the destination, a replayed
// annotation), with its type, urgency, spoken text and the place it concerns.
// The engine builds events on its tick thread and hands each to the user
// program's callback; see GPSCore::AddEvent.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "typelib/VovLib.h"
#include "platform/com/atl.h"
#include "platform/com/owners.h"

class CAutomaticEventObject : public com::ComClass<CAutomaticEventObject, IAutomaticEventObject> {
 public:
  HRESULT STDMETHODCALLTYPE GetEventType(EventType* pVal) override;
  HRESULT STDMETHODCALLTYPE GetUrgencyLevel(UrgencyLevel* pVal) override;
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pVal) override;
  // A copy of the event's place; an event made without one gets an empty
  // location on the first call, kept from then on.
  HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) override;

  // Filled by the engine before the event is handed out. SetLocation keeps a
  // copy of the position, name and description, never the caller's object,
  // which moves on with the fix.
  [[nodiscard]] HRESULT SetDescription(std::u16string_view text);
  [[nodiscard]] HRESULT SetLocation(ILocationObject* source);
  void SetType(EventType type) { m_eType = type; }
  void SetUrgency(UrgencyLevel urgency) { m_eUrgency = urgency; }

 private:
  // The fields are written by the engine on one thread before the event is
  // shared, then read from any thread; the lock covers the location made
  // on demand.
  mutable std::mutex m_lock;
  std::unique_ptr<ILocationObject, com::Releaser> m_pLocation;
  com::Bstr m_bstrDescription;
  UrgencyLevel m_eUrgency = UrgencyLow;
  EventType m_eType = EventUnknown;
};
