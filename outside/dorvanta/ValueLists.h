// The lists the database object hands to its callers: VARIANTs of
// VT_ARRAY|VT_VARIANT, lower bound 0, one element a record (or a category),
// made whole before the caller's VARIANTs are cleared and filled, so that a
// list that cannot be made leaves them as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "outside/dorvanta/PoiStore.h"
#include "platform/com/oleauto.h"

namespace dorvanta {

// A list of values handed to a caller as VT_ARRAY|VT_VARIANT, lower bound 0,
// owned (with every text it holds) until it is handed over.
class ValueList {
 public:
  ValueList() = default;
  ~ValueList();
  ValueList(const ValueList&) = delete;
  ValueList& operator=(const ValueList&) = delete;

  // Makes the list of `count` empty elements; the Put calls fill them.
  [[nodiscard]] HRESULT Create(std::size_t count);
  [[nodiscard]] HRESULT PutLong(std::size_t index, LONG value);
  [[nodiscard]] HRESULT PutShort(std::size_t index, SHORT value);
  [[nodiscard]] HRESULT PutDouble(std::size_t index, double value);
  [[nodiscard]] HRESULT PutText(std::size_t index, const std::string& utf8);
  // `out` is overwritten, not freed: the caller cleared it.
  void MoveTo(VARIANT* out);

 private:
  HRESULT Put(std::size_t index, VARIANT& element);

  SAFEARRAY* array_ = nullptr;
};

// A list of one value of each record, put by `put(list, i, record)`.
template <class Put>
HRESULT ListOf(const std::vector<PoiRecord>& records, Put&& put, ValueList& list) {
  HRESULT hr = list.Create(records.size());
  for (std::size_t i = 0; SUCCEEDED(hr) && i < records.size(); ++i) hr = put(list, i, records[i]);
  return hr;
}

// A count as the engine's LONG carries it: at most LONG's largest.
LONG ClampToLong(std::uint64_t value);

// The keys (VT_I4) of the records.
[[nodiscard]] HRESULT KeyList(const std::vector<PoiRecord>& records, ValueList& list);
// The names (VT_BSTR), those of records with a media file followed by
// `marker`.
[[nodiscard]] HRESULT NameList(const std::vector<PoiRecord>& records, const std::string& marker, ValueList& list);
// The values (VT_I2) in ascending order.
[[nodiscard]] HRESULT CategoryList(const std::set<std::int16_t>& values, ValueList& list);
// Hands the lists made to the caller's VARIANTs, each cleared first; when
// one cannot be cleared, none is filled (those before it stay cleared).
[[nodiscard]] HRESULT HandOut(std::initializer_list<std::pair<ValueList*, VARIANT*>> lists);

}  // namespace dorvanta
