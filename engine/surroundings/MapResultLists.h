// The map engine's answers unpacked: a list of location details, of cross
// streets, or of map names arrives as a VARIANT holding a SAFEARRAY of
// VARIANTs, and these converters are the only code that reads one. Each
// takes the caller's VARIANT and empties it (VariantClear) whatever the
// outcome, so an answer is never left for the caller to free.
//
// A converter accepts only a VT_ARRAY|VT_VARIANT array of one dimension.
// Objects must be non-null VT_DISPATCH elements that answer QueryInterface
// for the interface asked; texts must be VT_BSTR. The first element of the
// wrong type fails the whole conversion, and what was converted until then
// is released: a failed conversion leaves its target empty.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/oleauto.h"
#include "platform/com/owners.h"
#include "typelib/CartovelLib.h"

namespace vov {

// A list of interface references of fixed capacity: entries beyond it are
// dropped. Each entry holds a reference of its own.
template <class I>
class InterfaceVector {
 public:
  explicit InterfaceVector(std::size_t capacity) : capacity_(capacity) {}

  std::size_t capacity() const { return capacity_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  I* operator[](std::size_t index) const { return items_[index].get(); }

  // Takes `item`, whose reference the vector now owns; an item past the
  // capacity is released at once. False when it was dropped.
  bool Adopt(I* item) {
    std::unique_ptr<I, com::Releaser> held(item);
    if (items_.size() >= capacity_) return false;
    items_.push_back(std::move(held));
    return true;
  }
  // Releases every entry.
  void Free() { items_.clear(); }

 private:
  std::size_t capacity_;
  std::vector<std::unique_ptr<I, com::Releaser>> items_;
};

// The where-am-I and street questions read one entry; the intersection and
// virtual-exploration code keep up to 150 cross streets.
inline constexpr std::size_t kCrossStreetCapacity = 150;
using LocationsDetailsVector = InterfaceVector<ILocationDetails>;
using CrossStreetVector = InterfaceVector<ICrossStreet>;

// Fills `vector` (emptied first) from the answer `list` and clears `list`.
// False, with the vector empty, for an answer of the wrong shape or an
// element of the wrong type. An empty array converts to an empty vector.
[[nodiscard]] bool GetLocationsDetailsVector(LocationsDetailsVector& vector, VARIANT* list);
[[nodiscard]] bool GetCrossStreetVectorFromVariant(CrossStreetVector& vector, VARIANT* list);
// The same for a list of texts: map names, or the lists of the address
// database.
[[nodiscard]] bool GetMapVectorFromVariant(std::vector<std::u16string>& names, VARIANT* list);

// True when `name` differs (exactly, case and all) from the name of at
// least one cross street of the list; false for an empty list. A cross
// street whose name cannot be read counts as one of another name.
bool CompareStreetNames(std::u16string_view name, const CrossStreetVector& crossStreets);

// A list of texts made for a caller: `texts` as a VT_ARRAY|VT_VARIANT list of
// VT_BSTR elements in `out` (cleared first). E_OUTOFMEMORY, with `out`
// empty, when it cannot be made.
[[nodiscard]] HRESULT TextListToVariant(const std::vector<std::u16string>& texts, VARIANT* out);

}  // namespace vov
