// Unpacking the map engine's answer lists, and packing lists of texts.
#include "engine/surroundings/MapResultLists.h"

#include "platform/com/accessors.h"
#include "platform/com/variant_array.h"

namespace vov {

namespace {

// Opens the answer as a list. Arrays made by the servers start at 0; a lower
// bound of -1 is how a failed bounds query reads, and is refused with them.
bool OpenAnswer(const VARIANT* list, com::VariantArrayView& view) {
  return SUCCEEDED(view.Open(list)) && view.lower() != -1;
}

// The answer is let go however the conversion ends, also when memory runs
// out in it.
struct ClearAtExit {
  VARIANT* list;
  ~ClearAtExit() { VariantClear(list); }
};

template <class I>
bool ConvertObjects(InterfaceVector<I>& vector, VARIANT* list) {
  vector.Free();
  if (list == nullptr) return false;
  const ClearAtExit clear{list};
  bool whole = false;
  {
    com::VariantArrayView view;
    if (OpenAnswer(list, view)) {
      whole = true;
      for (std::size_t i = 0; i < view.size(); ++i) {
        I* item = nullptr;
        if (FAILED(view.ObjectAt(i, &item))) {
          whole = false;
          break;
        }
        // Past the capacity the rest is still checked, so that a wrongly
        // typed answer is refused whatever its length.
        vector.Adopt(item);
      }
    }
  }
  if (!whole) vector.Free();
  return whole;
}

}  // namespace

bool GetLocationsDetailsVector(LocationsDetailsVector& vector, VARIANT* list) { return ConvertObjects(vector, list); }

bool GetCrossStreetVectorFromVariant(CrossStreetVector& vector, VARIANT* list) { return ConvertObjects(vector, list); }

bool GetMapVectorFromVariant(std::vector<std::u16string>& names, VARIANT* list) {
  names.clear();
  if (list == nullptr) return false;
  const ClearAtExit clear{list};
  bool whole = false;
  {
    com::VariantArrayView view;
    if (OpenAnswer(list, view)) {
      whole = true;
      for (std::size_t i = 0; i < view.size() && whole; ++i) {
        std::u16string name;
        if (FAILED(view.TextAt(i, name))) {
          whole = false;
        } else {
          names.push_back(std::move(name));
        }
      }
    }
  }
  if (!whole) names.clear();
  return whole;
}

HRESULT TextListToVariant(const std::vector<std::u16string>& texts, VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  VariantClear(out);
  com::VariantArray array;
  HRESULT hr = array.Create(texts.size());
  for (std::size_t i = 0; SUCCEEDED(hr) && i < texts.size(); ++i) hr = array.PutText(i, texts[i]);
  if (FAILED(hr)) return hr;
  array.MoveTo(out);
  return S_OK;
}

bool CompareStreetNames(std::u16string_view name, const CrossStreetVector& crossStreets) {
  for (std::size_t i = 0; i < crossStreets.size(); ++i) {
    BSTR other = nullptr;
    const bool read = SUCCEEDED(crossStreets[i]->GetName(&other));
    const bool differs = !read || com::BstrView(other) != name;
    SysFreeString(other);
    if (differs) return true;
  }
  return false;
}

}  // namespace vov
