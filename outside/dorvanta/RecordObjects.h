// The database object's records as the navigation engine meets them. Both
// kinds of file answer with the engine's point record (PoiRecord): a places
// file's record is turned into one and back, and the record of a key is read
// from an open file of either kind alike. Records go out as the engine's
// point-of-interest objects (VOV.POIObject, made through the registry) or as
// the map engine's search infos, and come in read from the engine's point
// field by field.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "outside/dorvanta/PlaceStore.h"
#include "outside/dorvanta/PoiStore.h"
#include "platform/com/oleauto.h"

namespace dorvanta {

// The user's own points are category 18: subcategory 1 private, 2 public.
inline constexpr std::int16_t kUserPoiCategory = 18;
inline constexpr std::int16_t kUserPoiPrivate = 1;
inline constexpr std::int16_t kUserPoiPublic = 2;

// A place as a point, its source the point's author; and a point as a place.
// A place keeps every field of a point, so that one turned into the other
// and back is what it was.
PoiRecord PointOf(const PlaceRecord& place);
PlaceRecord PlaceOf(const PoiRecord& point);

// The record of `key` in an open file: a point-of-interest file `points`,
// else the places file `places`.
[[nodiscard]] DorvantaResult ReadRecord(PoiStore* points, PlaceStore* places, std::uint32_t key,
                                        PoiStore::Media media, PoiRecord& out);

// Every record of an open file of either kind, in ascending key order,
// without media bytes; none when the file fails part-way, which is answered
// as a file without records rather than with some of them.
std::vector<PoiRecord> AllRecords(PoiStore* points, PlaceStore* places);

// The key of a record as the engine's LONG carries it.
inline LONG EngineKey(std::uint32_t key) { return static_cast<LONG>(key); }

// A new point-of-interest object of the engine holding `record`, read from
// the file the caller named `file`; *out carries a reference the caller
// releases, and is null on failure.
HRESULT MakePOIObject(const PoiRecord& record, std::u16string_view file, IDispatch** out);

// A new search info holding a record's key, categories and position; *out
// as MakePOIObject's.
HRESULT MakeSearchInfo(const PoiRecord& record, IDispatch** out);

// The record of the engine's point passed as `object` (E_INVALIDARG when it
// is none or no point-of-interest object), field by field. A text that no
// record can hold (longer than a record's text, or half a UTF-16 pair)
// clears `storable`; the rest (a NUL, ranges) is CheckPoiRecord's to find.
HRESULT ReadPoint(IDispatch* object, PoiRecord& out, bool& storable);

}  // namespace dorvanta
