// The intersection object: texts under the object's lock, and the location
// methods answered by the inner location the search last placed.
#include "engine/surroundings/IntersectionObject.h"

#include "engine/core/LocationObject.h"
#include "platform/com/accessors.h"

namespace {

// Builds a fresh inner location. On failure `made` is left as it was. That lets PlaceAt and
// Invalidate build the replacement first and keep the old position whenever it cannot be made.
HRESULT NewLocation(std::unique_ptr<ILocationObject, com::Releaser>& made) {
  ILocationObject* location = nullptr;
  const HRESULT hr = CLocationObject::CreateInstance(&location);
  if (FAILED(hr)) return hr;
  made.reset(location);
  return S_OK;
}

}  // namespace

// A failure here fails the object's creation. So m_pLocation is set once construction succeeds,
// and later it is only ever replaced by a location already made. Inner dereferences it relying on
// this.
HRESULT CIntersectionObject::FinalConstruct() { return NewLocation(m_pLocation); }

// The extra reference is taken under the lock and given to the returned pointer, which releases it
// when it goes out of scope. A PlaceAt on another thread may drop the object's own reference
// meanwhile, and the caller's location stays alive.
std::unique_ptr<ILocationObject, com::Releaser> CIntersectionObject::Inner() const {
  std::lock_guard<std::mutex> hold(m_lock);
  m_pLocation->AddRef();
  return std::unique_ptr<ILocationObject, com::Releaser>(m_pLocation.get());
}

// The copy into the BSTR is made under the lock, so an Append on another thread cannot change the
// text halfway through the copy.
HRESULT CIntersectionObject::TextOut(const std::u16string& field, BSTR* pVal) const {
  std::lock_guard<std::mutex> hold(m_lock);
  return com::TextOut(pVal, field);
}

HRESULT CIntersectionObject::GetIntersectionDescription(BSTR* pVal) { return TextOut(m_description, pVal); }
HRESULT CIntersectionObject::GetIntersectionDescriptionDetailed(BSTR* pVal) {
  return TextOut(m_descriptionDetailed, pVal);
}
HRESULT CIntersectionObject::GetCurrentStreetName(BSTR* pVal) { return TextOut(m_currentStreetName, pVal); }
HRESULT CIntersectionObject::GetCrossStreets(BSTR* pVal) { return TextOut(m_crossStreets, pVal); }

// The location is asked outside the object's lock: its own calls may read
// other objects, and a position replaced meanwhile is still whole.
HRESULT CIntersectionObject::IsValid(VARIANT_BOOL* pVal) { return Inner()->IsValid(pVal); }
HRESULT CIntersectionObject::GetLocation(ILocationObject** pVal) { return Inner()->GetLocation(pVal); }
HRESULT CIntersectionObject::GetLatitude(double* pVal) { return Inner()->GetLatitude(pVal); }
HRESULT CIntersectionObject::GetLongitude(double* pVal) { return Inner()->GetLongitude(pVal); }
HRESULT CIntersectionObject::GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) {
  return Inner()->GetBearing(type, to, pVal);
}
HRESULT CIntersectionObject::GetRelativeHeading(SHORT currentHeading, ILocationObject* to, BSTR* pVal) {
  return Inner()->GetRelativeHeading(currentHeading, to, pVal);
}
HRESULT CIntersectionObject::GetDistance(ILocationObject* to, LONG* pVal) { return Inner()->GetDistance(to, pVal); }
HRESULT CIntersectionObject::GetBearingDegrees(ILocationObject* to, SHORT* pVal) {
  return Inner()->GetBearingDegrees(to, pVal);
}
HRESULT CIntersectionObject::GetDistanceDescription(ILocationObject* to, BSTR* pVal) {
  return Inner()->GetDistanceDescription(to, pVal);
}
HRESULT CIntersectionObject::GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to, BSTR* pVal) {
  return Inner()->GetDistanceAndHeading(currentHeading, to, pVal);
}
HRESULT CIntersectionObject::GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                          IDescriptionConfigurationObject* config, BSTR* pVal) {
  return Inner()->GetDistanceAndHeadingAndName(currentHeading, to, config, pVal);
}

// The new location is made and filled outside the lock and swapped in only on success. If
// SetLocation fails, the old position stays. The old location loses the object's reference at the
// assignment, but readers holding it through Inner keep it until they are done.
HRESULT CIntersectionObject::PlaceAt(ILocationObject* location) {
  if (location == nullptr) return E_POINTER;
  std::unique_ptr<ILocationObject, com::Releaser> made;
  HRESULT hr = NewLocation(made);
  if (FAILED(hr)) return hr;
  hr = made->SetLocation(location);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> hold(m_lock);
  m_pLocation = std::move(made);
  return S_OK;
}

// Both coordinates are set before the location is published, so a reader never sees the new
// latitude paired with the old longitude.
HRESULT CIntersectionObject::PlaceAt(double latitude, double longitude) {
  std::unique_ptr<ILocationObject, com::Releaser> made;
  const HRESULT hr = NewLocation(made);
  if (FAILED(hr)) return hr;
  made->SetLatitude(latitude);
  made->SetLongitude(longitude);
  std::lock_guard<std::mutex> hold(m_lock);
  m_pLocation = std::move(made);
  return S_OK;
}

// A location fresh from NewLocation is the same empty, invalid position FinalConstruct makes. The
// texts are left as they are.
HRESULT CIntersectionObject::Invalidate() {
  std::unique_ptr<ILocationObject, com::Releaser> made;
  const HRESULT hr = NewLocation(made);
  if (FAILED(hr)) return hr;
  std::lock_guard<std::mutex> hold(m_lock);
  m_pLocation = std::move(made);
  return S_OK;
}

// Each append adds to the end, and nothing here clears the texts. A second search on the same
// object would follow the first one's words.
void CIntersectionObject::AppendDescription(std::u16string_view text) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_description.append(text);
}
void CIntersectionObject::AppendDescriptionDetailed(std::u16string_view text) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_descriptionDetailed.append(text);
}
void CIntersectionObject::AppendCrossStreets(std::u16string_view text) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_crossStreets.append(text);
}
// Unlike the other texts, the street name is replaced rather than appended to.
void CIntersectionObject::SetCurrentStreetName(std::u16string_view text) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_currentStreetName.assign(text);
}

// A copy is returned, so the caller's string stays unchanged once the lock is released.
std::u16string CIntersectionObject::Description() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_description;
}
std::u16string CIntersectionObject::CrossStreets() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_crossStreets;
}
std::u16string CIntersectionObject::CurrentStreetName() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_currentStreetName;
}

// Every read goes through one inner reference, so validity and both coordinates come from the same
// location even if PlaceAt swaps the position between the calls. It returns false when the
// position is invalid or any read fails.
bool CIntersectionObject::ReadPosition(double* latitude, double* longitude) const {
  const std::unique_ptr<ILocationObject, com::Releaser> inner = Inner();
  VARIANT_BOOL valid = 0;
  if (FAILED(inner->IsValid(&valid)) || valid != 1) return false;
  return SUCCEEDED(inner->GetLatitude(latitude)) && SUCCEEDED(inner->GetLongitude(longitude));
}
