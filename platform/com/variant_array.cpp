// Building and reading the servers' VT_ARRAY|VT_VARIANT lists.
#include "platform/com/variant_array.h"

#include "platform/com/accessors.h"

#include <cstdint>
#include <limits>

namespace com {

namespace {

// Element indices are LONGs counted from lower bound 0.
constexpr std::size_t kMostElements = static_cast<std::size_t>(std::numeric_limits<LONG>::max());

}  // namespace

// Reset comes first, so the list made before is freed with every reference it held, even when the
// new count is refused or the array cannot be made.
HRESULT VariantArray::Create(std::size_t count) noexcept {
  Reset();
  // The count is capped at the LONG maximum, so every index below it still fits the LONG that Put
  // passes; a count of 2147483648, for instance, is refused here before the ULONG cast.
  if (count > kMostElements) return E_OUTOFMEMORY;
  array_ = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count));
  if (array_ == nullptr) return E_OUTOFMEMORY;
  // size_ is set only once the array exists, so the bound checks in Put and PutText measure the
  // real length.
  size_ = count;
  return S_OK;
}

HRESULT VariantArray::Put(std::size_t index, VARIANT* element) noexcept {
  if (array_ == nullptr) return E_UNEXPECTED;
  if (index >= size_) return DISP_E_BADINDEX;
  // The cast cannot overflow: index is below size_, which Create capped at the LONG maximum.
  LONG at = static_cast<LONG>(index);
  // The array keeps a deep copy: its own reference or its own text.
  return SafeArrayPutElement(array_, &at, element);
}

HRESULT VariantArray::PutObject(std::size_t index, IDispatch* object) noexcept {
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_DISPATCH;
  element.pdispVal = object;
  return Put(index, &element);  // `element` borrows the caller's reference: nothing to clear
}

HRESULT VariantArray::PutObject(std::size_t index, IUnknown* object) noexcept {
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_UNKNOWN;
  element.punkVal = object;
  return Put(index, &element);
}

HRESULT VariantArray::PutText(std::size_t index, std::u16string_view text) noexcept {
  if (array_ == nullptr) return E_UNEXPECTED;
  if (index >= size_) return DISP_E_BADINDEX;
  // Longer texts are refused before any copy is tried, which also keeps the UINT cast below in
  // range.
  if (text.size() > 0x3FFFFFFFu) return E_OUTOFMEMORY;
  VARIANT element;
  VariantInit(&element);
  element.vt = VT_BSTR;
  // An empty view may carry a null data pointer, so u"" is passed instead; the copy is bounded by
  // the length, not a terminator, which keeps embedded NULs.
  element.bstrVal = SysAllocStringLen(text.empty() ? u"" : text.data(), static_cast<UINT>(text.size()));
  HRESULT hr = element.bstrVal != nullptr ? Put(index, &element) : E_OUTOFMEMORY;
  // The array holds its own copy, so the local BSTR is cleared on every path, including a null one
  // from a failed allocation.
  VariantClear(&element);
  return hr;
}

bool VariantArray::MoveTo(VARIANT* out) noexcept {
  if (array_ == nullptr || out == nullptr) return false;
  // Ownership passes to `out`; clearing array_ and size_ keeps Reset and the destructor from
  // destroying the array handed out.
  out->vt = VT_ARRAY | VT_VARIANT;
  out->parray = array_;
  array_ = nullptr;
  size_ = 0;
  return true;
}

void VariantArray::Reset() noexcept {
  // The array is never locked while this object owns it, so it always goes.
  if (array_ != nullptr) SafeArrayDestroy(array_);
  array_ = nullptr;
  size_ = 0;
}

HRESULT VariantArrayView::Open(const VARIANT* list) noexcept {
  // Emptied first so that every early return leaves the view empty.
  array_ = nullptr;
  lower_ = 0;
  size_ = 0;
  if (list == nullptr) return E_POINTER;
  // An array of another element type would be read as variants it does not
  // hold, so the variant type is checked before the array is touched.
  if (list->vt != (VT_ARRAY | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
  SAFEARRAY* array = list->parray;
  if (array == nullptr || SafeArrayGetDim(array) != 1) return E_INVALIDARG;
  VARTYPE elementType = VT_EMPTY;
  HRESULT hr = SafeArrayGetVartype(array, &elementType);
  if (FAILED(hr)) return hr;
  if (elementType != VT_VARIANT) return DISP_E_TYPEMISMATCH;
  LONG lower = 0;
  LONG upper = 0;
  if (FAILED(hr = SafeArrayGetLBound(array, 1, &lower))) return hr;
  if (FAILED(hr = SafeArrayGetUBound(array, 1, &upper))) return hr;
  // Counted in 64 bits because upper - lower + 1 can overflow a LONG: lower -2147483648 and upper
  // 2147483647 give 4294967296. An empty array with lower 0 has upper -1, so its count is 0; only
  // a negative count is refused.
  const std::int64_t count = std::int64_t{upper} - std::int64_t{lower} + 1;
  if (count < 0) return E_INVALIDARG;
  array_ = array;
  lower_ = lower;
  size_ = static_cast<std::size_t>(count);
  return S_OK;
}

HRESULT VariantArrayView::DispatchAt(std::size_t position, IDispatch** out) const noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The position counts from the first element, so it indexes the raw data directly and lower_
  // plays no part.
  if (array_ == nullptr || position >= size_) return DISP_E_BADINDEX;
  void* data = nullptr;
  // The array stays locked until SafeArrayUnaccessData below, which every path after a successful
  // lock reaches.
  HRESULT hr = SafeArrayAccessData(array_, &data);
  if (FAILED(hr)) return hr;
  const VARIANT& element = static_cast<const VARIANT*>(data)[position];
  if (element.vt == VT_DISPATCH && element.pdispVal != nullptr) {
    // The reference is taken while the array is locked, so the caller's object outlives the
    // unlock.
    element.pdispVal->AddRef();
    *out = element.pdispVal;
  } else {
    hr = DISP_E_TYPEMISMATCH;
  }
  SafeArrayUnaccessData(array_);
  return hr;
}

HRESULT VariantArrayView::TextAt(std::size_t position, std::u16string& out) const noexcept {
  out.clear();
  if (array_ == nullptr || position >= size_) return DISP_E_BADINDEX;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(array_, &data);
  if (FAILED(hr)) return hr;
  const VARIANT& element = static_cast<const VARIANT*>(data)[position];
  if (element.vt != VT_BSTR) {
    hr = DISP_E_TYPEMISMATCH;
  } else {
    // A throwing copy becomes E_OUTOFMEMORY with `out` empty, keeping the method noexcept.
    try {
      out.assign(BstrView(element.bstrVal));
    } catch (...) {
      out.clear();
      hr = E_OUTOFMEMORY;
    }
  }
  SafeArrayUnaccessData(array_);
  return hr;
}

}  // namespace com
