/*
 * Implements the settings objects the user program talks to, each a thin layer over one plain
 * settings record held in m_record. Getters and setters copy single fields across the interface:
 * flags become VARIANT_TRUE or VARIANT_FALSE, texts go through BSTR copies, and distances kept in
 * feet are converted to and from the caller's units on each call. A few setters keep ranges or
 * relations between fields, and the setters that change several fields build a full copy and swap
 * it in only when every step worked. The look-around object keeps its category and subcategory in
 * two owned category objects made in FinalConstruct, and Record and SetRecord move those values
 * between the objects and a whole record.
 */
#include "engine/core/SettingsObjects.h"

#include <cmath>
#include <limits>
#include <utility>

#include "engine/core/EngineUtilities.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "typelib/Units.h"

using com::BstrView;
using com::Flag;
using com::TextOut;
using com::ValueIn;
using com::ValueOut;

namespace {

// Copies the caller's text into the field; the old text stays when memory runs out.
HRESULT TextIn(std::u16string& field, BSTR text) {
  return com::Guarded([&] {
    field.assign(BstrView(text));
    return S_OK;
  });
}

// Hands out the two Automation truth values, VARIANT_TRUE (all bits set) and VARIANT_FALSE (zero),
// never the C++ 1, so a caller comparing with VARIANT_TRUE sees true.
HRESULT FlagOut(VARIANT_BOOL* out, bool value) { return ValueOut(out, value ? VARIANT_TRUE : VARIANT_FALSE); }

// Any nonzero value counts as true, so a caller passing 1 rather than VARIANT_TRUE (-1) still
// turns the setting on; the field itself holds only true or false.
HRESULT PutFlag(bool& field, VARIANT_BOOL value) {
  field = value != 0;
  return S_OK;
}

// Turns a double into a LONG (32 bits) without an out-of-range cast. NaN gives 0. Values at or
// beyond either end saturate, so 3.0e9 gives 2147483647 and -3.0e9 gives -2147483648. Everything
// else is cut toward zero, so 7.9 gives 7 and -7.9 gives -7.
LONG ToLong(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<LONG>::max())) return std::numeric_limits<LONG>::max();
  if (value <= static_cast<double>(std::numeric_limits<LONG>::min())) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(value);  // truncates toward zero
}

// Hands out an added reference to an owned object as interface I.
template <class I, class T>
HRESULT ObjectOut(I** out, const std::unique_ptr<T, com::Releaser>& held) {
  if (out == nullptr) return E_POINTER;
  // The added reference belongs to the caller, who releases it. The holder keeps its own
  // reference, so the caller gets the very object this object goes on using.
  held->AddRef();
  *out = held.get();
  return S_OK;
}

// The name of a category object, through its interface.
HRESULT NameOf(IPOICategoryObject* object, std::u16string& name) {
  BSTR text = nullptr;
  HRESULT hr = object->GetCategoryName(&text);
  // The returned string is handed to owner before hr is looked at, so it is freed on the failure
  // path as well as after the copy.
  com::Bstr owner;
  owner.Reset(text);
  if (FAILED(hr)) return hr;
  return TextIn(name, owner);
}
// Same steps as the category overload, through the subcategory interface's name getter.
HRESULT NameOf(IPOISubCategoryObject* object, std::u16string& name) {
  BSTR text = nullptr;
  HRESULT hr = object->GetSubCategoryName(&text);
  com::Bstr owner;
  owner.Reset(text);
  if (FAILED(hr)) return hr;
  return TextIn(name, owner);
}

}  // namespace

namespace vov {

// The factors are those the phone's settings dialogs have always used; the
// settings files hold feet computed with them, so they stay as they are.
LONG FeetToUnits(LONG feet, Units units) {
  // Imperial distances are already feet, so they pass through unchanged; any other units are taken
  // as metres.
  if (units == Imperial) return feet;
  // Adding 0.5 before ToLong's cut toward zero rounds a non-negative product to the nearest whole
  // unit, halves up: 15.5 gives 16 and 15.49 gives 15. A huge feet value saturates in ToLong
  // rather than overflowing.
  return ToLong(feet * units::kMetresPerFootOfSettings + 0.5);
}

LONG UnitsToFeet(LONG distance, Units units) {
  if (units == Imperial) return distance;
  // Same rounding in the other direction. A large metre count times feet per metre can pass the
  // LONG range, and ToLong caps it at the limit.
  return ToLong(distance * units::kFeetPerMetre + 0.5);
}

std::u16string DebugDirectoryFor(std::u16string_view settingsDirectory) {
  std::u16string folder(settingsDirectory);
  if (folder.empty() || (folder.back() != u'/' && folder.back() != u'\\')) folder += u'/';
  folder += u"Debug";
  return folder;
}

}  // namespace vov

// ---- CSystemSettingsObject --------------------------------------------------------------

HRESULT CSystemSettingsObject::GetHeadingMode(RelativeHeadingType* pVal) { return ValueOut(pVal, m_record.headingMode); }
HRESULT CSystemSettingsObject::SetHeadingMode(RelativeHeadingType newVal) { return ValueIn(m_record.headingMode, newVal); }
HRESULT CSystemSettingsObject::GetUnits(Units* pVal) { return ValueOut(pVal, m_record.units); }
HRESULT CSystemSettingsObject::SetUnits(Units newVal) { return ValueIn(m_record.units, newVal); }
HRESULT CSystemSettingsObject::GetMapPOIDirectory(BSTR* pVal) { return TextOut(pVal, m_record.mapPOIDirectory); }
HRESULT CSystemSettingsObject::SetMapPOIDirectory(BSTR newVal) { return TextIn(m_record.mapPOIDirectory, newVal); }
HRESULT CSystemSettingsObject::GetSettingsDirectory(BSTR* pVal) { return TextOut(pVal, m_settingsDirectory); }
HRESULT CSystemSettingsObject::SetSettingsDirectory(BSTR newVal) {
  return com::Guarded([&] {
    // The change runs inside com::Guarded, so an allocation failure while building the two paths
    // reaches the caller as an error result.
    SetSettingsFolder(BstrView(newVal));
    return S_OK;
  });
}
void CSystemSettingsObject::SetSettingsFolder(std::u16string_view folder) {
  // Both new strings are built before either member changes, and the moves that follow cannot
  // fail. So the settings and debug folders change together or not at all.
  std::u16string settings(folder);
  std::u16string debug = vov::DebugDirectoryFor(folder);
  m_settingsDirectory = std::move(settings);
  m_debugDirectory = std::move(debug);
  // The debug log decided once whether its folder is there; with a new
  // settings folder it decides again at its next line.
  vov::ResetDebugLogDecision();
}
HRESULT CSystemSettingsObject::GetStreetNamesDetailed(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.streetNamesDetailed);
}
HRESULT CSystemSettingsObject::SetStreetNamesDetailed(VARIANT_BOOL newVal) {
  return PutFlag(m_record.streetNamesDetailed, newVal);
}
HRESULT CSystemSettingsObject::GetIncludeSpellDecorators(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.includeSpellDecorators);
}
HRESULT CSystemSettingsObject::SetIncludeSpellDecorators(VARIANT_BOOL newVal) {
  return PutFlag(m_record.includeSpellDecorators, newVal);
}
HRESULT CSystemSettingsObject::GetArrivalDistance(Units units, LONG* pVal) {
  return ValueOut(pVal, vov::FeetToUnits(m_record.arrivalDistanceFeet, units));
}
HRESULT CSystemSettingsObject::SetArrivalDistance(Units units, LONG newVal) {
  // The new distance is stored in feet whatever units the caller used. The near threshold is then
  // pulled down so it never exceeds the arrival distance: with arrival 50 and near 12 feet, a new
  // arrival of 10 feet leaves near at 10.
  m_record.arrivalDistanceFeet = vov::UnitsToFeet(newVal, units);
  if (m_record.arrivedNearThresholdFeet > m_record.arrivalDistanceFeet) {
    m_record.arrivedNearThresholdFeet = m_record.arrivalDistanceFeet;
  }
  return S_OK;
}
HRESULT CSystemSettingsObject::GetDefaultCompassDescriptions(SystemDescriptions* pVal) {
  return ValueOut(pVal, m_record.defaultCompassDescriptions);
}
HRESULT CSystemSettingsObject::SetDefaultCompassDescriptions(SystemDescriptions newVal) {
  return ValueIn(m_record.defaultCompassDescriptions, newVal);
}
HRESULT CSystemSettingsObject::GetArrivedNearThreshold(Units units, LONG* pVal) {
  return ValueOut(pVal, vov::FeetToUnits(m_record.arrivedNearThresholdFeet, units));
}
HRESULT CSystemSettingsObject::SetArrivedNearThreshold(Units units, LONG newVal) {
  // A negative request counts as 0 before conversion, and the result is capped at the arrival
  // distance. With arrival at 50 feet, asking for Imperial 80 stores 50 and asking for -5 stores
  // 0.
  const LONG feet = vov::UnitsToFeet(newVal < 0 ? 0 : newVal, units);
  m_record.arrivedNearThresholdFeet = feet > m_record.arrivalDistanceFeet ? m_record.arrivalDistanceFeet : feet;
  return S_OK;
}
HRESULT CSystemSettingsObject::GetDebugDirectory(BSTR* pVal) { return TextOut(pVal, m_debugDirectory); }
HRESULT CSystemSettingsObject::GetSearchOtherMapDirectories(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.searchOtherMapDirectories);
}
HRESULT CSystemSettingsObject::SetSearchOtherMapDirectories(VARIANT_BOOL newVal) {
  return PutFlag(m_record.searchOtherMapDirectories, newVal);
}
HRESULT CSystemSettingsObject::ShouldCheckForNewMaps(VARIANT_BOOL* pVal) {
  // Reports the flag that SetForceNewMapPOIFolder sets. The flag is a member of this object, not a
  // field of the record, so formatting the record leaves it out.
  return ValueOut(pVal, m_bForceNewMapPOIFolder);
}
HRESULT CSystemSettingsObject::SetForceNewMapPOIFolder(VARIANT_BOOL newVal) {
  m_bForceNewMapPOIFolder = Flag(newVal);
  return S_OK;
}
HRESULT CSystemSettingsObject::GetPOIAuthor(BSTR* pVal) { return TextOut(pVal, m_record.poiAuthor); }
HRESULT CSystemSettingsObject::SetPOIAuthor(BSTR newVal) { return TextIn(m_record.poiAuthor, newVal); }
HRESULT CSystemSettingsObject::GetVirtualSideOfStreetTracking(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.virtualSideOfStreetTracking);
}
HRESULT CSystemSettingsObject::SetVirtualSideOfStreetTracking(VARIANT_BOOL newVal) {
  return PutFlag(m_record.virtualSideOfStreetTracking, newVal);
}

// ---- CGPSSettingsObject -------------------------------------------------------------------

HRESULT CGPSSettingsObject::GetGPSBaudRate(LONG* pVal) { return ValueOut(pVal, m_record.baudRate); }
HRESULT CGPSSettingsObject::SetGPSBaudRate(LONG newVal) { return ValueIn(m_record.baudRate, newVal); }
HRESULT CGPSSettingsObject::GetGPSPortName(BSTR* pVal) { return TextOut(pVal, m_record.portName); }
HRESULT CGPSSettingsObject::SetGPSPortName(BSTR newVal) { return TextIn(m_record.portName, newVal); }
HRESULT CGPSSettingsObject::GetGPSPortNumber(SHORT* pVal) { return ValueOut(pVal, m_record.portNumber); }
HRESULT CGPSSettingsObject::SetGPSPortNumber(SHORT newVal) { return ValueIn(m_record.portNumber, newVal); }
HRESULT CGPSSettingsObject::GetGPSReceiverType(GPSType* pVal) { return ValueOut(pVal, m_record.receiverType); }
HRESULT CGPSSettingsObject::SetGPSReceiverType(GPSType newVal) { return ValueIn(m_record.receiverType, newVal); }
HRESULT CGPSSettingsObject::GetSimulatedGPSFile(BSTR* pVal) { return TextOut(pVal, m_record.simulatedGPSFile); }
HRESULT CGPSSettingsObject::SetSimulatedGPSFile(BSTR newVal) { return TextIn(m_record.simulatedGPSFile, newVal); }
HRESULT CGPSSettingsObject::GetGPSReceiverName(BSTR* pVal) { return TextOut(pVal, m_record.receiverName); }
HRESULT CGPSSettingsObject::SetGPSReceiverName(BSTR newVal) { return TextIn(m_record.receiverName, newVal); }
HRESULT CGPSSettingsObject::GetGPSLastLatitude(double* pVal) { return ValueOut(pVal, m_record.lastLatitude); }
HRESULT CGPSSettingsObject::SetGPSLastLatitude(double newVal) { return ValueIn(m_record.lastLatitude, newVal); }
HRESULT CGPSSettingsObject::GetGPSLastLongitude(double* pVal) { return ValueOut(pVal, m_record.lastLongitude); }
HRESULT CGPSSettingsObject::SetGPSLastLongitude(double newVal) { return ValueIn(m_record.lastLongitude, newVal); }
HRESULT CGPSSettingsObject::GetHeadingAveragingMode(HeadingAveraging* pVal) {
  return ValueOut(pVal, m_record.headingAveragingMode);
}
HRESULT CGPSSettingsObject::SetHeadingAveragingMode(HeadingAveraging newVal) {
  return ValueIn(m_record.headingAveragingMode, newVal);
}
HRESULT CGPSSettingsObject::GetPedestrianHeadingAveragingSeconds(SHORT* pVal) {
  return ValueOut(pVal, m_record.pedestrianHeadingAveragingSeconds);
}
HRESULT CGPSSettingsObject::SetPedestrianHeadingAveragingSeconds(SHORT newVal) {
  return ValueIn(m_record.pedestrianHeadingAveragingSeconds, newVal);
}
HRESULT CGPSSettingsObject::GetInertialReceiverUserHeight(double* pVal) {
  return ValueOut(pVal, m_record.inertialReceiverUserHeight);
}
HRESULT CGPSSettingsObject::SetInertialReceiverUserHeight(double newVal) {
  return ValueIn(m_record.inertialReceiverUserHeight, newVal);
}
HRESULT CGPSSettingsObject::SetUpBluetoothReceiver(IBluetoothDeviceObject* device) {
  // A null device is refused before anything changes.
  if (device == nullptr) return E_POINTER;
  return com::Guarded([&] {
    com::Bstr name, portName;
    BSTR text = nullptr;
    HRESULT hr = device->GetName(&text);
    name.Reset(text);
    if (FAILED(hr)) return hr;
    // text is reset before the second call because name already owns the first string. A getter
    // that fails without writing would otherwise leave that same pointer for portName to take as
    // well.
    text = nullptr;
    hr = device->GetPortName(&text);
    portName.Reset(text);
    if (FAILED(hr)) return hr;
    SHORT portNumber = 0;
    hr = device->GetPortNumber(&portNumber);
    if (FAILED(hr)) return hr;
    // All three device values are read first, and the new settings are built on a copy. m_record
    // is replaced only at the end, so a failing getter or allocation leaves the receiver settings
    // as they were.
    vov::GPSSettings next = m_record;
    next.receiverName.assign(BstrView(name));
    next.portName.assign(BstrView(portName));
    next.portNumber = portNumber;
    // Choosing a Bluetooth receiver clears any simulation file, sets the receiver type and puts
    // the baud rate back to 4800, the record's default. The last position and the heading and
    // height settings carry over from the copy.
    next.simulatedGPSFile.clear();
    next.receiverType = GPSTypeBlueTooth;
    next.baudRate = 4800;
    m_record = std::move(next);
    return S_OK;
  });
}

// ---- CLookaroundSettingsObject -----------------------------------------------------------

HRESULT CLookaroundSettingsObject::FinalConstruct() {
  // Makes the two owned objects that hold the look-around category and subcategory. Every category
  // getter and setter, and Record and SetRecord, dereference them, so they rely on this having
  // succeeded. If the second creation fails, the first object stays held in m_pCategory and is
  // released by its holder.
  CPOICategoryObject* category = nullptr;
  HRESULT hr = CPOICategoryObject::CreateObject(&category);
  if (FAILED(hr)) return hr;
  m_pCategory.reset(category);
  CPOISubCategoryObject* subCategory = nullptr;
  hr = CPOISubCategoryObject::CreateObject(&subCategory);
  if (FAILED(hr)) return hr;
  m_pSubCategory.reset(subCategory);
  return S_OK;
}

HRESULT CLookaroundSettingsObject::GetCommercialCategoryToScanFor(IPOICategoryObject** pVal) {
  return ObjectOut(pVal, m_pCategory);
}
HRESULT CLookaroundSettingsObject::SetCommercialCategoryToScanFor(IPOICategoryObject* newVal) {
  if (newVal == nullptr) return E_POINTER;
  return com::Guarded([&] {
    // The caller's object is not kept: its number and name are copied into the owned object, so
    // the getter keeps handing out the same object. The number is read first and the name is set
    // before the number, so a failing read or a refused name leaves the stored number unchanged.
    SHORT number = 0;
    HRESULT hr = newVal->GetCategoryNumber(&number);
    if (FAILED(hr)) return hr;
    std::u16string name;
    hr = NameOf(newVal, name);
    if (FAILED(hr)) return hr;
    hr = m_pCategory->SetCategoryName(name);
    if (FAILED(hr)) return hr;
    return m_pCategory->SetCategoryNumber(number);
  });
}
HRESULT CLookaroundSettingsObject::GetCommercialSubCategoryToScanFor(IPOISubCategoryObject** pVal) {
  return ObjectOut(pVal, m_pSubCategory);
}
HRESULT CLookaroundSettingsObject::SetCommercialSubCategoryToScanFor(IPOISubCategoryObject* newVal) {
  if (newVal == nullptr) return E_POINTER;
  return com::Guarded([&] {
    SHORT mainNumber = 0, number = 0;
    HRESULT hr = newVal->GetMainCategoryNumber(&mainNumber);
    // The second number is read only when the first read succeeded. The first failure becomes the
    // result, and nothing has changed at that point.
    if (SUCCEEDED(hr)) hr = newVal->GetSubCategoryNumber(&number);
    if (FAILED(hr)) return hr;
    std::u16string name;
    hr = NameOf(newVal, name);
    if (FAILED(hr)) return hr;
    hr = m_pSubCategory->SetSubCategoryName(name);
    if (FAILED(hr)) return hr;
    m_pSubCategory->SetMainCategoryNumber(mainNumber);
    return m_pSubCategory->SetSubCategoryNumber(number);
  });
}
HRESULT CLookaroundSettingsObject::IsCommercialPOIsEnabled(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.commercialPOIsEnabled);
}
HRESULT CLookaroundSettingsObject::EnableCommercialPOIs(VARIANT_BOOL newVal) {
  return PutFlag(m_record.commercialPOIsEnabled, newVal);
}
HRESULT CLookaroundSettingsObject::IsIntersectionsEnabled(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.intersectionsEnabled);
}
HRESULT CLookaroundSettingsObject::EnableIntersections(VARIANT_BOOL newVal) {
  return PutFlag(m_record.intersectionsEnabled, newVal);
}
HRESULT CLookaroundSettingsObject::IsLookaroundEnabled(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.lookaroundEnabled);
}
HRESULT CLookaroundSettingsObject::EnableLookaround(VARIANT_BOOL newVal) {
  return PutFlag(m_record.lookaroundEnabled, newVal);
}
HRESULT CLookaroundSettingsObject::IsUserPrivatePOIsEnabled(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.userPrivatePOIsEnabled);
}
HRESULT CLookaroundSettingsObject::EnableUserPrivatePOIs(VARIANT_BOOL newVal) {
  return PutFlag(m_record.userPrivatePOIsEnabled, newVal);
}
HRESULT CLookaroundSettingsObject::IsTalkingLightsEnabled(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.talkingLightsEnabled);
}
HRESULT CLookaroundSettingsObject::EnableTalkingLights(VARIANT_BOOL newVal) {
  return PutFlag(m_record.talkingLightsEnabled, newVal);
}
HRESULT CLookaroundSettingsObject::IsStreetChangesEnabled(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.streetChangesEnabled);
}
HRESULT CLookaroundSettingsObject::EnableStreetChanges(VARIANT_BOOL newVal) {
  return PutFlag(m_record.streetChangesEnabled, newVal);
}
HRESULT CLookaroundSettingsObject::IsCityChangesEnabled(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.cityChangesEnabled);
}
HRESULT CLookaroundSettingsObject::EnableCityChanges(VARIANT_BOOL newVal) {
  return PutFlag(m_record.cityChangesEnabled, newVal);
}
HRESULT CLookaroundSettingsObject::IsMapChangesEnabled(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.mapChangesEnabled);
}
HRESULT CLookaroundSettingsObject::EnableMapChanges(VARIANT_BOOL newVal) {
  return PutFlag(m_record.mapChangesEnabled, newVal);
}
HRESULT CLookaroundSettingsObject::GetStartDelayForLookaroundEvents(LONG* pVal) {
  return ValueOut(pVal, m_record.startDelayForLookaroundEvents);
}
HRESULT CLookaroundSettingsObject::SetStartDelayForLookaroundEvents(LONG newVal) {
  return ValueIn(m_record.startDelayForLookaroundEvents, newVal);
}
HRESULT CLookaroundSettingsObject::GetPOISearchDirection(Directions* pVal) {
  return ValueOut(pVal, m_record.poiSearchDirection);
}
HRESULT CLookaroundSettingsObject::SetPOISearchDirection(Directions newVal) {
  return ValueIn(m_record.poiSearchDirection, newVal);
}
HRESULT CLookaroundSettingsObject::GetIntersectionMaxSpeedForReporting(LONG* pVal) {
  return ValueOut(pVal, m_record.intersectionMaxSpeedForReporting);
}
HRESULT CLookaroundSettingsObject::SetIntersectionMaxSpeedForReporting(LONG newVal) {
  // Negative speeds are stored as 0; larger values are kept as given.
  return ValueIn(m_record.intersectionMaxSpeedForReporting, newVal < 0 ? 0 : newVal);
}
HRESULT CLookaroundSettingsObject::GetLookaroundReportingInterval(LONG* pVal) {
  return ValueOut(pVal, m_record.lookaroundReportingInterval);
}
HRESULT CLookaroundSettingsObject::SetLookaroundReportingInterval(LONG newVal) {
  constexpr LONG kMinTicks = 5, kMaxTicks = 300;
  // The interval is clamped to 5..300 ticks: 2 stores 5, 1000 stores 300, and the default 12 stays
  // 12.
  return ValueIn(m_record.lookaroundReportingInterval, newVal < kMinTicks ? kMinTicks : newVal > kMaxTicks ? kMaxTicks : newVal);
}
HRESULT CLookaroundSettingsObject::GetPOIIncludeTags(VARIANT_BOOL* pVal) { return FlagOut(pVal, m_record.poiIncludeTags); }
HRESULT CLookaroundSettingsObject::SetPOIIncludeTags(VARIANT_BOOL newVal) {
  return PutFlag(m_record.poiIncludeTags, newVal);
}
HRESULT CLookaroundSettingsObject::GetPOIIncludeDistanceDirection(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.poiIncludeDistanceDirection);
}
HRESULT CLookaroundSettingsObject::SetPOIIncludeDistanceDirection(VARIANT_BOOL newVal) {
  return PutFlag(m_record.poiIncludeDistanceDirection, newVal);
}
HRESULT CLookaroundSettingsObject::GetRouteOptions(LookaroundRouteOptions* pVal) {
  return ValueOut(pVal, m_record.routeOptions);
}
HRESULT CLookaroundSettingsObject::SetRouteOptions(LookaroundRouteOptions newVal) {
  return ValueIn(m_record.routeOptions, newVal);
}

vov::LookaroundSettings CLookaroundSettingsObject::Record() const {
  // The category setters change only the owned objects and never touch the category fields of
  // m_record. So the returned record takes those names and numbers from the objects here.
  vov::LookaroundSettings record = m_record;
  com::Bstr text;
  BSTR name = nullptr;
  // A successful read hands the string to text, which frees it; a failed read leaves text without
  // a string, and the field is filled from that.
  if (SUCCEEDED(m_pCategory->GetCategoryName(&name))) text.Reset(name);
  record.categoryName.assign(BstrView(text));
  m_pCategory->GetCategoryNumber(&record.categoryNumber);
  name = nullptr;
  // name and text are cleared before the second read. A failing subcategory read then can neither
  // reuse the category's string nor keep its text.
  text.Reset();
  if (SUCCEEDED(m_pSubCategory->GetSubCategoryName(&name))) text.Reset(name);
  record.subCategoryName.assign(BstrView(text));
  m_pSubCategory->GetMainCategoryNumber(&record.subCategoryMainNumber);
  m_pSubCategory->GetSubCategoryNumber(&record.subCategoryNumber);
  return record;
}

HRESULT CLookaroundSettingsObject::SetRecord(const vov::LookaroundSettings& record) {
  return com::Guarded([&] {
    // The copy is made first, inside com::Guarded, so a failed allocation changes nothing.
    vov::LookaroundSettings next = record;
    // The names are set before any number. If the category name is refused, nothing has changed,
    // and m_record is replaced only after both names were accepted.
    HRESULT hr = m_pCategory->SetCategoryName(record.categoryName);
    if (SUCCEEDED(hr)) hr = m_pSubCategory->SetSubCategoryName(record.subCategoryName);
    if (FAILED(hr)) return hr;
    m_pCategory->SetCategoryNumber(record.categoryNumber);
    m_pSubCategory->SetMainCategoryNumber(record.subCategoryMainNumber);
    m_pSubCategory->SetSubCategoryNumber(record.subCategoryNumber);
    m_record = std::move(next);
    return S_OK;
  });
}

// ---- CRouteSettingsObject -------------------------------------------------------------------

HRESULT CRouteSettingsObject::GetWaypointMode(WaypointMode* pVal) { return ValueOut(pVal, m_record.waypointMode); }
HRESULT CRouteSettingsObject::SetWaypointMode(WaypointMode newVal) { return ValueIn(m_record.waypointMode, newVal); }
// Route flags follow the same rule as the others: they read back as VARIANT_TRUE or VARIANT_FALSE,
// and any nonzero write counts as on.
HRESULT CRouteSettingsObject::IsAutoIncrementWaypointsWhenReachedOn(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.autoIncrementWaypointsWhenReached);
}
HRESULT CRouteSettingsObject::SetAutoIncrementWaypointsWhenReachedOn(VARIANT_BOOL newVal) {
  return PutFlag(m_record.autoIncrementWaypointsWhenReached, newVal);
}
HRESULT CRouteSettingsObject::IsForceSequentialRouteFollowingOn(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.forceSequentialRouteFollowing);
}
HRESULT CRouteSettingsObject::SetForceSequentialRouteFollowingOn(VARIANT_BOOL newVal) {
  return PutFlag(m_record.forceSequentialRouteFollowing, newVal);
}
HRESULT CRouteSettingsObject::IsWaypointNumberingOn(VARIANT_BOOL* pVal) {
  return FlagOut(pVal, m_record.waypointNumbering);
}
HRESULT CRouteSettingsObject::SetWaypointNumberingOn(VARIANT_BOOL newVal) {
  return PutFlag(m_record.waypointNumbering, newVal);
}
HRESULT CRouteSettingsObject::GetNumberingDescriptions(SystemDescriptions* pVal) {
  return ValueOut(pVal, m_record.numberingDescriptions);
}
HRESULT CRouteSettingsObject::SetNumberingDescriptions(SystemDescriptions newVal) {
  return ValueIn(m_record.numberingDescriptions, newVal);
}
