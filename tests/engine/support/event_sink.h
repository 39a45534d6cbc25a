// The user program's side of the engine's automatic events, as tests need it:
// a callback object that keeps what each event said (type, urgency, text,
// and the engine's tick at which it came) and can run a test's own reaction
// inside the callback, as the user program's sink may call the engine back.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/accessors.h"
#include "platform/com/atl.h"
#include "typelib/VovLib.h"

namespace enginetest {

struct SeenEvent {
  long tick = 0;
  EventType type = EventUnknown;
  UrgencyLevel urgency = UrgencyLow;
  std::u16string text;
  bool operator==(const SeenEvent&) const = default;
};

class EventSink : public com::ComClass<EventSink, IAutoEventCallback> {
 public:
  HRESULT STDMETHODCALLTYPE OnAutomaticEvent(IUnknown* event) override {
    if (event == nullptr) return E_POINTER;
    SeenEvent seen;
    IAutomaticEventObject* automatic = nullptr;
    if (SUCCEEDED(event->QueryInterface(IidOf<IAutomaticEventObject>(), reinterpret_cast<void**>(&automatic)))) {
      BSTR text = nullptr;
      automatic->GetEventType(&seen.type);
      automatic->GetUrgencyLevel(&seen.urgency);
      if (SUCCEEDED(automatic->GetDescription(&text))) seen.text.assign(com::BstrView(text));
      SysFreeString(text);
      automatic->Release();
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      seen.tick = tick_;
      events_.push_back(seen);
    }
    // The engine handed the event over with a reference for this callback.
    event->Release();
    if (reaction_) reaction_(seen);
    return S_OK;
  }

  // The tick the test is at, written beside each event that comes.
  void SetTick(long tick) {
    std::lock_guard<std::mutex> hold(lock_);
    tick_ = tick;
  }
  // Runs inside the callback, after the event was kept.
  void SetReaction(std::function<void(const SeenEvent&)> reaction) { reaction_ = std::move(reaction); }
  std::vector<SeenEvent> Events() const {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  std::vector<std::u16string> Texts(EventType type) const {
    std::vector<std::u16string> texts;
    for (const SeenEvent& e : Events())
      if (e.type == type) texts.push_back(e.text);
    return texts;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    events_.clear();
  }

 private:
  mutable std::mutex lock_;
  long tick_ = 0;
  std::vector<SeenEvent> events_;
  std::function<void(const SeenEvent&)> reaction_;
};

}  // namespace enginetest
