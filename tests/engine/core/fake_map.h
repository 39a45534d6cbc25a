// A stand-in for the map engine in the engine's tests: every map operation
// answers E_NOTIMPL except the two the heading code asks, the street at a
// position ("STREET NAME RAW" through GetLocationDetails, answered as the map
// engine does: a list of one LocationDetails object, or an empty list when
// street, city and state are all empty; the city and the state are the ones
// the test set) and the street's orientation there. The test sets the streets and orientation
// and reads what was asked, and may act while an answer is being made.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "typelib/CartovelLib.h"
#include "platform/com/atl.h"
#include "platform/com/oleauto.h"

// The operations not answered keep their parameter names for reading.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// A LocationDetails answer that holds a street name, a city and a state.
class FakeLocationDetails : public com::ComClass<FakeLocationDetails, ILocationDetails> {
 public:
  // Filled by FakeMap::GetLocationDetails right after the object is made. Each answered getter
  // copies one of them into a new BSTR, so changing a field later changes only the answers that
  // follow.
  std::u16string street, city, state;

  // Allocates by length rather than at the first null, so the BSTR holds text.size() characters.
  // For empty text, SysAllocStringLen still returns a valid zero-length BSTR, so an empty field
  // answers S_OK with an empty string, not a null. The caller owns the BSTR and frees it with
  // SysFreeString.
  static HRESULT Out(const std::u16string& text, BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    *pVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // A null result after a non-null pVal can only mean the allocation failed. *pVal is left null
    // in that case, so a caller that frees it on failure frees nothing.
    return *pVal == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  // One of the three getters answered (street, city, state). Every other getter returns E_NOTIMPL
  // and never writes *pVal, so a caller must check the HRESULT before reading the value.
  HRESULT STDMETHODCALLTYPE GetStreetName(BSTR* pVal) override { return Out(street, pVal); }
  // Not answered: *pVal keeps whatever the caller put there.
  HRESULT STDMETHODCALLTYPE GetType(SHORT* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRoadSpeedMiles(double* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetNumberLanes(SHORT* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreetNameLong(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRoadClassification(BSTR* pVal) override { return E_NOTIMPL; }
  // The city is copied from FakeMap at creation. A test that changes FakeMap::city afterwards does
  // not reach objects already handed out.
  HRESULT STDMETHODCALLTYPE GetCity(BSTR* pVal) override { return Out(city, pVal); }
  HRESULT STDMETHODCALLTYPE GetBorough(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetArea(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCounty(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetState(BSTR* pVal) override { return Out(state, pVal); }
  HRESULT STDMETHODCALLTYPE GetCountry(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetZipcode(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMapDataSource(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressRightFromAlphaNum(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressRightToAlphaNum(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressLeftFromAlphaNum(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressLeftToAlphaNum(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRoadSpeedKilometers(double* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetHouseNumber(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLatitudeDegrees(double* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLongitudeDegrees(double* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressRightFrom(LONG* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressRightTo(LONG* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressLeftFrom(LONG* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAddressLeftTo(LONG* pVal) override { return E_NOTIMPL; }
};

// The test owns and reads these public fields directly. None of them is locked: they are read and
// written on whichever thread calls the map, and that is also the thread whileAnswering runs on.
class FakeMap : public com::ComClass<FakeMap, IMap> {
 public:
  // The street at a position; empty: the map engine finds none (an empty
  // list).
  std::function<std::u16string(double latitude, double longitude)> streetAt;
  // The city and state of every answer.
  std::u16string city, state;
  // The orientation given for a position and heading; its HRESULT is
  // answered.
  SHORT orientation = -1;
  // Returned as it stands, even when it is a failure code. *outOrientation is written with
  // orientation before this is returned, so a failing answer still sets the output.
  HRESULT orientationResult = S_OK;
  // What was asked, in order.
  std::vector<std::u16string> requests;
  // Runs in step with requests: both get one entry per GetLocationDetails call that passed the
  // pointer check, at the same index. Both are pushed before the street lookup, so a call that
  // later fails with E_OUTOFMEMORY is still recorded.
  std::vector<INT> requestHeadings;
  // Counts only calls with a non-null out pointer. It is incremented before whileAnswering runs,
  // so the callback already sees the current question counted.
  int orientationQuestions = 0;
  // Called at the start of each of the two answers with the operation's
  // name ("GetLocationDetails", "GetStreetOrientation"), on the caller's
  // thread.
  std::function<void(std::string_view operation)> whileAnswering;

  // The steps run in a fixed order. First the out pointer is checked and the callback is called.
  // Then the caller's variant is cleared and the question recorded. Last the street is looked up
  // and a SAFEARRAY of VARIANTs is built with zero or one element. On success the caller gets
  // VT_ARRAY | VT_VARIANT and owns it.
  HRESULT STDMETHODCALLTYPE GetLocationDetails(double inLat, double inLon, INT inHeadingInDegrees, BSTR* pInParameters,
                                               VARIANT* pInOutLocationDetails) override {
    if (pInOutLocationDetails == nullptr) return E_POINTER;
    // Called before anything is recorded, so the callback sees requests without the current call.
    // This is the reverse of GetStreetOrientation, which counts first.
    if (whileAnswering) whileAnswering("GetLocationDetails");
    // Releases anything the caller passed in, so a variant reused from an earlier answer does not
    // leak. On every later failure it stays VT_EMPTY.
    VariantClear(pInOutLocationDetails);
    // A null BSTR pointer or a null BSTR is recorded as an empty string. Building a u16string from
    // the pointer stops at the first null character.
    requests.emplace_back(pInParameters == nullptr || *pInParameters == nullptr ? u"" : *pInParameters);
    requestHeadings.push_back(inHeadingInDegrees);
    // With no streetAt set, every position has an empty street. The list can then be non-empty
    // only because of city or state.
    const std::u16string street = streetAt ? streetAt(inLat, inLon) : std::u16string();
    // Example: the street is empty, city is empty and state is non-empty. found is true, and the
    // one element answers an empty street with that state. With all three empty, a zero-length
    // array is returned with S_OK, not an error.
    const bool found = !street.empty() || !city.empty() || !state.empty();
    // A vector with lower bound 0 holding found ? 1 : 0 elements. The zero-element case still
    // gives a real array, so the caller can read its bounds.
    SAFEARRAY* list = SafeArrayCreateVector(VT_VARIANT, 0, found ? 1 : 0);
    if (list == nullptr) return E_OUTOFMEMORY;
    if (found) {
      FakeLocationDetails* details = nullptr;
      // Any failure of CreateObject is reported as E_OUTOFMEMORY. The empty array is destroyed
      // first, so nothing reaches the caller's variant.
      if (FAILED(FakeLocationDetails::CreateObject(&details))) {
        SafeArrayDestroy(list);
        return E_OUTOFMEMORY;
      }
      details->street = street;
      details->city = city;
      details->state = state;
      // item only borrows the pointer and is never cleared here. It holds no reference of its own,
      // and clearing it would release the object one time too many.
      VARIANT item;
      VariantInit(&item);
      item.vt = VT_DISPATCH;
      // Stored in pdispVal as VT_DISPATCH. The static_cast picks the ILocationDetails base of the
      // object, and its interface pointer is what goes into the array.
      item.pdispVal = static_cast<ILocationDetails*>(details);
      // The only slot of a one-element vector with lower bound 0.
      LONG index = 0;
      const HRESULT hr = SafeArrayPutElement(list, &index, &item);  // takes its own reference
      // Drops the reference CreateObject gave. After a successful put, the array's reference is
      // the only one, and destroying the array frees the object. After a failed put, this release
      // alone frees it.
      details->Release();
      // The array is destroyed before returning the put's own HRESULT. The caller's variant stays
      // VT_EMPTY.
      if (FAILED(hr)) {
        SafeArrayDestroy(list);
        return hr;
      }
    }
    // Ownership of list passes to the caller's variant. VariantClear on it destroys the array and
    // releases the element within it.
    pInOutLocationDetails->vt = VT_ARRAY | VT_VARIANT;
    pInOutLocationDetails->parray = list;
    return S_OK;
  }
  // Position and heading are ignored: every question gets the same orientation and
  // orientationResult until the test changes them.
  HRESULT STDMETHODCALLTYPE GetStreetOrientation(double inLat, double inLon, SHORT inHeading,
                                                 SHORT* outOrientation) override {
    // A null out pointer returns before counting and before the callback, so such a call leaves no
    // trace.
    if (outOrientation == nullptr) return E_POINTER;
    ++orientationQuestions;
    if (whileAnswering) whileAnswering("GetStreetOrientation");
    *outOrientation = orientation;
    return orientationResult;
  }
  // Every operation from here on returns E_NOTIMPL and writes none of its out or in/out
  // parameters. A caller that goes on after a failed call reads the values it passed in.
  HRESULT STDMETHODCALLTYPE get_MapPath(BSTR* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_MapPath(BSTR newVal) override { return E_NOTIMPL; }
  // Initialisation also answers E_NOTIMPL. Street and orientation answers do not depend on it and
  // need no map path or directories.
  HRESULT STDMETHODCALLTYPE Initalize(BSTR mapDirectory, BSTR settingsDirectory, BSTR unused,
                                      VARIANT_BOOL inSearchOtherMapDirectories, BSTR* pResult) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CleanUp() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLocationDescription(double inLat, double inLon, INT inHeadingInDegrees,
                                                   BSTR* pInParameters, BSTR* pOutDescription, BSTR* pResult) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindWalkingRoute(double inOriginLat, double inOriginLon, double inDestLat, double inDestLon,
                                             BSTR* pInParameters, CARTOVELRouteTurnPreference inTurnPref,
                                             CARTOVELRouteRoundaboutPreference inRoundaboutPref,
                                             VARIANT* pInOutLatLonSteps) override {
    return E_NOTIMPL;
  }
  // Expansion is not answered, so the text given by GetStreetName is the only form of a street
  // name this map gives.
  HRESULT STDMETHODCALLTYPE ExpandRawStreetName(BSTR* pInStreetName, BSTR* pOutExpandedStreetName) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindDrivingRoute(double inOriginLat, double inOriginLon, double inDestLat, double inDestLon,
                                             BSTR* pInParameters, CARTOVELRouteVehicleMode inVehicleMode,
                                             CARTOVELRouteTurnPreference inTurnPref,
                                             CARTOVELRouteFreewayPreference inFreewayPref,
                                             CARTOVELRouteRoundaboutPreference inRoundaboutPref,
                                             CARTOVELRouteTollRoadPreference inTollroadPref,
                                             VARIANT* pInOutLatLonSteps) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE NumberOfMapsLoaded(SHORT* pVal) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FindMatchingMaps(BSTR searchString, VARIANT* pInOutListOfMatchingMaps) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetBaseMapPath(BSTR baseMapPath) override { return E_NOTIMPL; }
  // *pInOutHeading and the cross-street variant come back exactly as passed.
  HRESULT STDMETHODCALLTYPE FindNextCrossStreets(double inCurrentLat, double inCurrentLon, BSTR* pInCurrentStreetName,
                                                 BSTR* pInParameters, INT* pInOutHeading,
                                                 VARIANT* pInOutCrossStreets) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE put_FindRouteInitialHeading(LONG newVal) override { return E_NOTIMPL; }
  // No side of the street is given; *nInOutSideOfStreet keeps the caller's value.
  HRESULT STDMETHODCALLTYPE GetSideOfStreet(double inLat, double inLon, LONG inHeadingDegrees, INT nOddEvenIfKnown,
                                            INT* nInOutSideOfStreet) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE LoadedCountryMaps(SHORT* outLoadedCountryMaps) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadedProvincialMaps(SHORT* outLoadedProvincialMaps) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadedStateMaps(SHORT* outLoadedStateMaps) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadedRegionalMaps(SHORT* outLoadedRegionalMaps) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMapMemoryAllocated(SHORT inMemoryToUseInKB) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDebugDirectory(BSTR inDebugDirectory) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetResources(BSTR inResourcesToLoad, VARIANT_BOOL* outResourceLoaded) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE NumberOfPOIsLoaded(LONG* outCommercialPOIsLoaded) override { return E_NOTIMPL; }
  // *outPOIsFound and *inOutStartEndedDistanceKM are not written.
  HRESULT STDMETHODCALLTYPE FindPOIs(IUnknown* inLocation, IUnknown* inSearchConfig, VARIANT_BOOL inRemoveDuplicates,
                                     IUnknown** inOutIndexesFound, double* inOutStartEndedDistanceKM,
                                     VARIANT_BOOL* outPOIsFound) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetPOIMemoryAllocatedRME(SHORT inMemoryToUseInKB) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterUserPOIs(BSTR inPOIPdbFile, VARIANT* inPOISearchInfoList,
                                             VARIANT_BOOL* outSuccessful) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnRegisterAllUserPOIs() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnRegisterUserPOI(BSTR inPOIPdbFile) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterUserPOI(BSTR inPOIPdbFile, IUnknown* inPOISearchInfo,
                                            VARIANT_BOOL* outSuccessful) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DeleteRegistrationUserPOI(BSTR inPOIPdbFile, LONG inPOIKey) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UpdateRegistrationUserPOI(BSTR inPOIPdbFile, IUnknown* inPOISearchInfo,
                                                      VARIANT_BOOL* outSuccessful) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ClearVariables() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetNumberMaxMaps(SHORT inMaxNumberOfMapsAllowed) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetNumberMaxCommercialPOIFiles(SHORT inMaxNumberOfCommercialPOIFilesAllowed) override {
    return E_NOTIMPL;
  }
  // Neither an address object nor *outSuccessful is written. A caller that reads the flag without
  // checking the HRESULT sees its own initial value.
  HRESULT STDMETHODCALLTYPE GetAddress(BSTR inMapName, LONG inFid1, LONG inFid2, LONG inFid3, BSTR inAddress,
                                       IAddressDetails** outpAddressDetails, VARIANT_BOOL* outSuccessful) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetCrossStreets(BSTR inMapName, LONG inFid1, LONG inFid2, LONG inFid3,
                                            VARIANT_BOOL inMatchInZipcode,
                                            VARIANT* pInOutListOfCrossStreetAddressObjects,
                                            LONG* outNumberCrossStreetsFound) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetRouteWaypointMode(INT inWaypointMode) override { return E_NOTIMPL; }
  // *outDistanceMeters is not written, so no distance is answered for any waypoint.
  HRESULT STDMETHODCALLTYPE GetDistanceToWayPointFollowingRoad(SHORT inPreviousWPIndex, SHORT inWPIndex,
                                                               double inCurrentLat, double inCurrentLon,
                                                               SHORT inCurrentHeading, double inWPLat, double inWPLon,
                                                               double* outDistanceMeters) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE RouteClose() override { return E_NOTIMPL; }
  // *outFeaturesCreated is not written.
  HRESULT STDMETHODCALLTYPE UpdateFeatureIdsForRoute(
      RouteTypeAutomatic inRouteType, CARTOVELRouteTurnPreference inTurnPref, CARTOVELRouteVehicleMode inVehicleMode,
      CARTOVELRouteFreewayPreference inFreewayPref, CARTOVELRouteRoundaboutPreference inRoundaboutPref,
      CARTOVELRouteTollRoadPreference inTollroadPref, double inOriginLat, double inOriginLon, double inDestLat,
      double inDestLon, SHORT inLastFeatureIndex, SHORT inInitialHeading, VARIANT_BOOL* outFeaturesCreated) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPostalFromFids(BSTR inMapName, LONG inFid1, LONG inFid2, LONG inFid3,
                                              BSTR* outPostalCode) override {
    return E_NOTIMPL;
  }
  // No heading is set in *outHeadingInDegrees, and the cross-street variant is left as passed.
  HRESULT STDMETHODCALLTYPE FindInitialHeadingAndCrossStreets(double inLat, double inLon, BSTR inStreetName,
                                                              BSTR inStreetAddress, BSTR* pInParameters,
                                                              VARIANT* pInOutCrossStreets,
                                                              SHORT* outHeadingInDegrees) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MoveToNextCrossStreet(double inCurrentLat, double inCurrentLon,
                                                  CARTOVELSideOfStreet inSideOfStreet, BSTR* pInParameters,
                                                  SHORT* pInOutHeading, VARIANT* pInOutCrossStreets) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CrossThisStreet(double inCurrentLat, double inCurrentLon,
                                            CARTOVELSideOfStreet inSideOfStreet, BSTR* pInParameters,
                                            SHORT* pInOutHeading, VARIANT* pInOutCrossStreets) override {
    return E_NOTIMPL;
  }
  // The position and heading pointed to are not moved.
  HRESULT STDMETHODCALLTYPE MoveDownStreet(double* inCurrentLat, double* inCurrentLon, SHORT* pInOutHeading) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UpdateCrossStreets(double inLat, double inLon, SHORT inHeading,
                                               CARTOVELSideOfStreet inSideOfStreet, VARIANT_BOOL inNearSideIntersection,
                                               BSTR* pInParameters, VARIANT* pInOutCrossStreets) override {
    return E_NOTIMPL;
  }
  // The last operation of the interface. Like the rest of this group it ignores its argument, and
  // that is why the unused-parameter warning is silenced around the whole file.
  HRESULT STDMETHODCALLTYPE UsingWinCE42(VARIANT_BOOL inUsingWinCE42) override { return E_NOTIMPL; }
};

#pragma GCC diagnostic pop
