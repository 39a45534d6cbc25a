// The street, city and state at a position, as the map engine's where-am-I
// answer gives them: what the events of a gained fix and the start
// locations name a place by.
#include "engine/core/GPSCore.h"
#include "platform/com/accessors.h"
#include "platform/com/variant_array.h"
#include "typelib/CartovelLib.h"

namespace {

// Takes the text a getter of the map engine's answer hands out into `text`;
// empty when it gives none.
void ReadText(ILocationDetails* details, HRESULT (STDMETHODCALLTYPE ILocationDetails::*getter)(BSTR*),
              com::Bstr& text) noexcept {
  BSTR raw = nullptr;
  if (SUCCEEDED((details->*getter)(&raw))) {
    text.Reset(raw);
  } else {
    SysFreeString(raw);
  }
}

}  // namespace

bool GPSCore::GetStreetCityState(double latitude, double longitude, SHORT heading, std::u16string* houseNumber,
                                 std::u16string* street, std::u16string* city, std::u16string* state) {
  if (m_pCartovel == nullptr) return false;
  // Passed by reference: whatever the map engine leaves in it is freed here.
  BSTR request = SysAllocString(u"STREET NAME RAWCITYADDRESSSTATE RAW");
  if (request == nullptr) return false;
  VARIANT list;
  VariantInit(&list);
  const HRESULT hr = m_pCartovel->GetLocationDetails(latitude, longitude, heading, &request, &list);
  SysFreeString(request);
  // The texts are taken out of the answer before it is let go, and copied
  // after: a copy that runs out of memory leaves nothing of the answer held.
  bool found = false;
  com::Bstr streetText, cityText, stateText, houseNumberText;
  if (hr != S_OK) {
    Log(u"GPSCore::GetStreetCityState - Exit1 error");
  } else {
    com::VariantArrayView entries;
    ILocationDetails* details = nullptr;
    if (FAILED(entries.Open(&list)) || entries.size() == 0 || FAILED(entries.ObjectAt(0, &details))) {
      Log(u"GPSCore::GetStreetCityState - Exit2 error");
    } else {
      ReadText(details, &ILocationDetails::GetStreetName, streetText);
      ReadText(details, &ILocationDetails::GetCity, cityText);
      ReadText(details, &ILocationDetails::GetState, stateText);
      ReadText(details, &ILocationDetails::GetHouseNumber, houseNumberText);
      details->Release();
      found = true;
    }
  }
  VariantClear(&list);
  if (street != nullptr) street->assign(com::BstrView(streetText));
  if (city != nullptr) city->assign(com::BstrView(cityText));
  if (state != nullptr) state->assign(com::BstrView(stateText));
  if (houseNumber != nullptr) houseNumber->assign(com::BstrView(houseNumberText));
  return found;
}
