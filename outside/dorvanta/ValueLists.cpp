// The lists handed to the database object's callers, and the lists of
// records' keys, names and of categories they are made into.
#include "outside/dorvanta/ValueLists.h"

#include <algorithm>
#include <limits>

#include "outside/dorvanta/RecordObjects.h"
#include "platform/os/text.h"

namespace dorvanta {

// When the list was never handed out, this frees the array along with every text the Put calls
// stored in it.
ValueList::~ValueList() {
  if (array_ != nullptr) SafeArrayDestroy(array_);
}

HRESULT ValueList::Create(std::size_t count) {
  // SafeArrayCreateVector takes a ULONG count, but Put passes indices as LONG. Refusing counts
  // above LONG's largest keeps every index in range of that cast.
  if (count > static_cast<std::size_t>(std::numeric_limits<LONG>::max())) return E_OUTOFMEMORY;
  array_ = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count));
  return array_ == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT ValueList::PutLong(std::size_t index, LONG value) {
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_I4;
  element.lVal = value;
  return Put(index, element);
}

HRESULT ValueList::PutShort(std::size_t index, SHORT value) {
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_I2;
  element.iVal = value;
  return Put(index, element);
}

HRESULT ValueList::PutDouble(std::size_t index, double value) {
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_R8;
  element.dblVal = value;
  return Put(index, element);
}

HRESULT ValueList::PutText(std::size_t index, const std::string& utf8) {
  const std::u16string text = platform::Utf8ToUtf16(utf8);
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_BSTR;
  element.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (element.bstrVal == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = Put(index, element);  // the array keeps a copy
  // The array holds its own copy, so freeing this one leaves the stored element intact. It also
  // frees the string when Put failed.
  VariantClear(&element);
  return hr;
}

// Ownership passes to `out`. Setting array_ to null keeps the destructor from freeing what the
// caller now owns.
void ValueList::MoveTo(VARIANT* out) {
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array_;
  array_ = nullptr;
}

HRESULT ValueList::Put(std::size_t index, VARIANT& element) {
  LONG at = static_cast<LONG>(index);
  return SafeArrayPutElement(array_, &at, &element);
}

LONG ClampToLong(std::uint64_t value) {
  // Larger counts saturate rather than wrap: 5000000000 gives 2147483647.
  return static_cast<LONG>(std::min<std::uint64_t>(value, static_cast<std::uint64_t>(std::numeric_limits<LONG>::max())));
}

HRESULT KeyList(const std::vector<PoiRecord>& records, ValueList& list) {
  return ListOf(records, [](ValueList& l, std::size_t i, const PoiRecord& r) { return l.PutLong(i, EngineKey(r.key)); },
                list);
}

HRESULT NameList(const std::vector<PoiRecord>& records, const std::string& marker, ValueList& list) {
  return ListOf(
      records,
      [&marker](ValueList& l, std::size_t i, const PoiRecord& r) {
        // With name "Cafe" and marker " *", a record with a media file gives "Cafe *", and one
        // without gives "Cafe".
        return l.PutText(i, r.mediaFile.empty() ? r.name : r.name + marker);
      },
      list);
}

HRESULT CategoryList(const std::set<std::int16_t>& values, ValueList& list) {
  HRESULT hr = list.Create(values.size());
  std::size_t i = 0;
  // The set iterates in ascending order, so {3, -1} puts -1 at index 0 and 3 at index 1. The first
  // failing Put stops the loop.
  for (auto it = values.begin(); SUCCEEDED(hr) && it != values.end(); ++it) hr = list.PutShort(i++, *it);
  return hr;
}

HRESULT HandOut(std::initializer_list<std::pair<ValueList*, VARIANT*>> lists) {
  for (const auto& [list, out] : lists) {
    // On a failure here no list has moved yet, so each ValueList still owns and later frees its
    // array.
    if (HRESULT hr = VariantClear(out); FAILED(hr)) return hr;
  }
  // Every VARIANT is already cleared and MoveTo cannot fail, so every list is handed over.
  for (const auto& [list, out] : lists) list->MoveTo(out);
  return S_OK;
}

}  // namespace dorvanta
