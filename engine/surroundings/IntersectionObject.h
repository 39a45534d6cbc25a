// The nearest intersection, as the engine hands it to the user program and
// uses it itself (look-around, virtual turns): its position and the texts
// the intersection search fills in. The object is free-threaded and the
// search may replace its position while a client reads it, so every method
// takes the object's own lock.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/com/atl.h"
#include "platform/com/owners.h"
#include "typelib/VovLib.h"

class CIntersectionObject : public com::ComClass<CIntersectionObject, IIntersectionObject> {
 public:
  // Makes the inner location: an empty (invalid) position.
  HRESULT FinalConstruct();

  HRESULT STDMETHODCALLTYPE GetIntersectionDescription(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetIntersectionDescriptionDetailed(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetCurrentStreetName(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetCrossStreets(BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE IsValid(VARIANT_BOOL* pVal) override;
  HRESULT STDMETHODCALLTYPE GetLocation(ILocationObject** pVal) override;
  HRESULT STDMETHODCALLTYPE GetLatitude(double* pVal) override;
  HRESULT STDMETHODCALLTYPE GetLongitude(double* pVal) override;
  HRESULT STDMETHODCALLTYPE GetBearing(HeadingType type, ILocationObject* to, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetRelativeHeading(SHORT currentHeading, ILocationObject* to, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetDistance(ILocationObject* to, LONG* pVal) override;
  HRESULT STDMETHODCALLTYPE GetBearingDegrees(ILocationObject* to, SHORT* pVal) override;
  HRESULT STDMETHODCALLTYPE GetDistanceDescription(ILocationObject* to, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetDistanceAndHeading(SHORT currentHeading, ILocationObject* to, BSTR* pVal) override;
  HRESULT STDMETHODCALLTYPE GetDistanceAndHeadingAndName(SHORT currentHeading, ILocationObject* to,
                                                         IDescriptionConfigurationObject* config,
                                                         BSTR* pVal) override;

  // ---- what the engine fills in ----
  // The position becomes a copy of `location` (position, name, description).
  [[nodiscard]] HRESULT PlaceAt(ILocationObject* location);
  // The position becomes a new location at the coordinates; a position of
  // 0, 0 is invalid, which is how "nothing found" is told.
  [[nodiscard]] HRESULT PlaceAt(double latitude, double longitude);
  // A new, invalid position in place of the old one.
  [[nodiscard]] HRESULT Invalidate();
  // The texts are filled by appending: a search starts from a fresh object.
  // std::bad_alloc when memory runs out, the texts as they were.
  void AppendDescription(std::u16string_view text);
  void AppendDescriptionDetailed(std::u16string_view text);
  void AppendCrossStreets(std::u16string_view text);
  void SetCurrentStreetName(std::u16string_view text);

  std::u16string Description() const;
  std::u16string CrossStreets() const;
  std::u16string CurrentStreetName() const;
  // The position's coordinates and whether it is valid.
  bool ReadPosition(double* latitude, double* longitude) const;

 private:
  // The inner location with a reference for the caller, taken under the lock.
  std::unique_ptr<ILocationObject, com::Releaser> Inner() const;
  HRESULT TextOut(const std::u16string& field, BSTR* pVal) const;

  mutable std::mutex m_lock;
  std::unique_ptr<ILocationObject, com::Releaser> m_pLocation;
  std::u16string m_description;
  std::u16string m_descriptionDetailed;
  std::u16string m_currentStreetName;
  std::u16string m_crossStreets;
};
