// The street, city and state at a position, as the map engine's where-am-I
// answer gives them: what the events of a gained fix and the start
// locations name a place by.
#include "engine/core/GPSCore.h"
#include "platform/com/accessors.h"
#include "platform/com/variant_array.h"
#include "typelib/CartovelLib.h"

namespace {

std::u16string ReadText(ILocationDetails* details, HRESULT (STDMETHODCALLTYPE ILocationDetails::*getter)(BSTR*)) {
  BSTR text = nullptr;
  std::u16string copy;
  if (SUCCEEDED((details->*getter)(&text))) copy.assign(com::BstrView(text));
  SysFreeString(text);
  return copy;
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
  bool found = false;
  if (hr != S_OK) {
    Log(u"GPSCore::GetStreetCityState - Exit1 error");
  } else {
    com::VariantArrayView entries;
    ILocationDetails* details = nullptr;
    if (FAILED(entries.Open(&list)) || entries.size() == 0 || FAILED(entries.ObjectAt(0, &details))) {
      Log(u"GPSCore::GetStreetCityState - Exit2 error");
    } else {
      if (street != nullptr) *street = ReadText(details, &ILocationDetails::GetStreetName);
      if (city != nullptr) *city = ReadText(details, &ILocationDetails::GetCity);
      if (state != nullptr) *state = ReadText(details, &ILocationDetails::GetState);
      if (houseNumber != nullptr) *houseNumber = ReadText(details, &ILocationDetails::GetHouseNumber);
      details->Release();
      found = true;
    }
  }
  VariantClear(&list);
  return found;
}
