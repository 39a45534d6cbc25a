/*
 * Implements three value objects. The where-am-I object only hands out copies of the fields in
 * m_fields and has no setters here. The virtual object keeps a street name, a heading, a side of
 * street and a cross-street flag, touching each only under its lock. It passes its
 * relative-heading and distance sentences on to the location it holds, along with its own heading.
 * The talking-light object writes its id and amplitude as tagged text and reads that text back,
 * changing nothing when the text does not parse.
 */
#include "engine/core/PlaceObjects.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "engine/core/Utility.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"

using com::TextIn;
using com::TextOut;
using com::ValueOut;

// ---- CWhereAmIObject --------------------------------------------------------------------

HRESULT CWhereAmIObject::GetCity(BSTR* pVal) { return TextOut(pVal, m_fields.city); }
// Getters only: none of these methods changes m_fields.
HRESULT CWhereAmIObject::GetStreetName(BSTR* pVal) { return TextOut(pVal, m_fields.streetName); }
HRESULT CWhereAmIObject::GetStreetNameShort(BSTR* pVal) { return TextOut(pVal, m_fields.streetNameShort); }
HRESULT CWhereAmIObject::GetStreetNameDetailed(BSTR* pVal) { return TextOut(pVal, m_fields.streetNameDetailed); }
HRESULT CWhereAmIObject::GetArea(BSTR* pVal) { return TextOut(pVal, m_fields.area); }
HRESULT CWhereAmIObject::GetBorough(BSTR* pVal) { return TextOut(pVal, m_fields.borough); }
HRESULT CWhereAmIObject::GetCounty(BSTR* pVal) { return TextOut(pVal, m_fields.county); }
HRESULT CWhereAmIObject::GetCountry(BSTR* pVal) { return TextOut(pVal, m_fields.country); }
HRESULT CWhereAmIObject::GetRoadClassification(BSTR* pVal) { return TextOut(pVal, m_fields.roadClassification); }
HRESULT CWhereAmIObject::GetStateProvince(BSTR* pVal) { return TextOut(pVal, m_fields.stateProvince); }
HRESULT CWhereAmIObject::GetZipPostalcode(BSTR* pVal) { return TextOut(pVal, m_fields.zipPostalcode); }
HRESULT CWhereAmIObject::GetHouseNumber(BSTR* pVal) { return TextOut(pVal, m_fields.houseNumber); }
HRESULT CWhereAmIObject::GetRoadSpeedLimit(SHORT* pVal) { return ValueOut(pVal, m_fields.roadSpeedLimit); }
HRESULT CWhereAmIObject::GetNumberOfLanes(SHORT* pVal) { return ValueOut(pVal, m_fields.numberOfLanes); }
HRESULT CWhereAmIObject::GetAddressLeftFrom(LONG* pVal) { return ValueOut(pVal, m_fields.addressLeftFrom); }
HRESULT CWhereAmIObject::GetAddressLeftTo(LONG* pVal) { return ValueOut(pVal, m_fields.addressLeftTo); }
HRESULT CWhereAmIObject::GetAddressRightFrom(LONG* pVal) { return ValueOut(pVal, m_fields.addressRightFrom); }
HRESULT CWhereAmIObject::GetAddressRightTo(LONG* pVal) { return ValueOut(pVal, m_fields.addressRightTo); }
HRESULT CWhereAmIObject::GetAddressLeftFromAlphanumeric(BSTR* pVal) {
  return TextOut(pVal, m_fields.addressLeftFromAlphanumeric);
}
HRESULT CWhereAmIObject::GetAddressLeftToAlphanumeric(BSTR* pVal) {
  return TextOut(pVal, m_fields.addressLeftToAlphanumeric);
}
HRESULT CWhereAmIObject::GetAddressRightFromAlphanumeric(BSTR* pVal) {
  return TextOut(pVal, m_fields.addressRightFromAlphanumeric);
}
HRESULT CWhereAmIObject::GetAddressRightToAlphanumeric(BSTR* pVal) {
  return TextOut(pVal, m_fields.addressRightToAlphanumeric);
}
HRESULT CWhereAmIObject::GetMap(BSTR* pVal) { return TextOut(pVal, m_fields.map); }
HRESULT CWhereAmIObject::GetMapNameOnly(BSTR* pVal) { return TextOut(pVal, m_fields.mapNameOnly); }
HRESULT CWhereAmIObject::GetDescription(BSTR* pVal) { return TextOut(pVal, m_fields.description); }

// ---- CVirtualObject ---------------------------------------------------------------------

HRESULT CVirtualObject::GetCurrentStreetName(BSTR* pVal) {
  // The lock is held for the whole copy, so a SetCurrentStreetName under the same lock cannot run
  // while the string is copied out.
  const Hold hold = Lock();
  return TextOut(pVal, m_bstrCurrentStreetName);
}
HRESULT CVirtualObject::SetCurrentStreetName(BSTR newVal) {
  const Hold hold = Lock();
  return TextIn(m_bstrCurrentStreetName, newVal);
}
HRESULT CVirtualObject::GetHeading(HeadingType type, BSTR* pVal) {
  // pVal is cleared first, so any failure inside leaves it null.
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  return com::Guarded([&] {
    const Hold hold = Lock();
    // Utility::Instance is used here, and a heading of -1 is passed on unchanged.
    return TextOut(pVal, vov::Utility::Instance()->HeadingDescription(m_nHeading, type == HeadingCompass));
  });
}
HRESULT CVirtualObject::SetHeading(SHORT newVal) {
  // -1 is kept as the "no heading" value, and any other value is brought into 0 to 359: 725 gives
  // 5, and -400 gives -40 + 360 = 320.
  const Hold hold = Lock();
  // A floor modulus: -30 degrees is 330, the same direction, not 30.
  m_nHeading = newVal == -1 ? SHORT{-1} : static_cast<SHORT>(((static_cast<int>(newVal) % 360) + 360) % 360);
  return S_OK;
}
HRESULT CVirtualObject::GetHeadingDegrees(SHORT* pVal) {
  const Hold hold = Lock();
  return ValueOut(pVal, m_nHeading);
}
HRESULT CVirtualObject::GetSideOfStreet(SideOfStreet* pVal) {
  const Hold hold = Lock();
  return ValueOut(pVal, m_eSideOfStreet);
}
HRESULT CVirtualObject::SetSideOfStreet(SideOfStreet newVal) {
  const Hold hold = Lock();
  m_eSideOfStreet = newVal;
  return S_OK;
}
HRESULT CVirtualObject::GetMustCrossStreet(VARIANT_BOOL* pVal) {
  const Hold hold = Lock();
  return ValueOut(pVal, m_bMustCrossStreet);
}
HRESULT CVirtualObject::SetMustCrossStreet(VARIANT_BOOL newVal) {
  const Hold hold = Lock();
  m_bMustCrossStreet = com::Flag(newVal);
  return S_OK;
}
HRESULT CVirtualObject::GetRelativeHeading(ILocationObject* to, BSTR* pVal) {
  const Hold hold = Lock();
  // Passed on under the lock, with this object's heading as the current heading.
  return m_pLocation->GetRelativeHeading(m_nHeading, to, pVal);
}
HRESULT CVirtualObject::GetDistanceAndHeading(ILocationObject* to, BSTR* pVal) {
  const Hold hold = Lock();
  return m_pLocation->GetDistanceAndHeading(m_nHeading, to, pVal);
}
HRESULT CVirtualObject::GetDistanceAndHeadingAndName(ILocationObject* to, IDescriptionConfigurationObject* config,
                                                     BSTR* pVal) {
  const Hold hold = Lock();
  return m_pLocation->GetDistanceAndHeadingAndName(m_nHeading, to, config, pVal);
}

// ---- CTalkingLightObject ----------------------------------------------------------------

namespace {

// Every raw text must begin with this tag; InternalSetFromRawData checks for it at position 0.
constexpr std::u16string_view kRawStart = u"<TL>";

// The text between `open` and the next `close` after it, searching `raw` from
// `from`; `from` moves past `close`. False when either tag is missing.
bool TaggedText(std::u16string_view raw, std::size_t& from, std::u16string_view open, std::u16string_view close,
                std::u16string_view& text) {
  // The search starts at `from`, so successive calls read the tags in order.
  std::size_t start = raw.find(open, from);
  if (start == std::u16string_view::npos) return false;
  start += open.size();
  std::size_t end = raw.find(close, start);
  if (end == std::u16string_view::npos) return false;
  text = raw.substr(start, end - start);
  // The next tag is searched for only after this closing tag, so <am> must come after </id>.
  from = end + close.size();
  return true;
}

// A whole decimal number that fits in 32 bits: an optional "-", then digits.
bool ParseAmplitude(std::u16string_view text, LONG& value) {
  // Only '-' and digits pass, so each char16_t narrows to the same ASCII char; an empty text or a
  // lone "-" then fails in from_chars.
  std::string narrow;
  for (char16_t c : text) {
    if (c != u'-' && (c < u'0' || c > u'9')) return false;
    narrow.push_back(static_cast<char>(c));
  }
  const char* end = narrow.data() + narrow.size();
  auto [ptr, ec] = std::from_chars(narrow.data(), end, value);
  // Example: "12-3" parses 12 but stops before the end, so it is rejected; a number outside the
  // LONG range gives result_out_of_range and is rejected too.
  return ec == std::errc() && ptr == end;
}

}  // namespace

HRESULT CTalkingLightObject::InternalGetRawData(BSTR* pVal) {
  if (pVal == nullptr) return E_POINTER;
  *pVal = nullptr;
  // Example: the id u"A1" with amplitude -5 gives <TL><id>A1</id><am>-5</am></TL>.
  std::u16string raw(kRawStart);
  raw += u"<id>";
  raw.append(com::BstrView(m_bstrId));
  raw += u"</id><am>";
  // std::to_string gives only ASCII digits and '-', which widen to the same characters.
  for (char c : std::to_string(m_nAmplitude)) raw.push_back(static_cast<char16_t>(c));
  raw += u"</am></TL>";
  *pVal = SysAllocStringLen(raw.data(), static_cast<UINT>(raw.size()));
  return *pVal == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CTalkingLightObject::InternalSetFromRawData(BSTR rawData) {
  const std::u16string_view raw = com::BstrView(rawData);
  // S_FALSE, not an error, for text that does not start as a talking-light record; nothing is
  // changed then.
  if (raw.substr(0, kRawStart.size()) != kRawStart) return S_FALSE;
  std::size_t from = kRawStart.size();
  std::u16string_view id;
  std::u16string_view amplitudeText;
  LONG amplitude = 0;
  // Both tags and the number are checked before any member changes, so a malformed record leaves
  // the object as it was.
  if (!TaggedText(raw, from, u"<id>", u"</id>", id) || !TaggedText(raw, from, u"<am>", u"</am>", amplitudeText) ||
      !ParseAmplitude(amplitudeText, amplitude)) {
    return S_FALSE;
  }
  HRESULT hr = TextIn(m_bstrId, id);
  if (FAILED(hr)) return hr;
  // The amplitude is stored only after the id was stored successfully.
  m_nAmplitude = amplitude;
  return S_OK;
}
