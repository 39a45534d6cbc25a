// The engine's interface: the operations of IGPSCore whose work lies in the
// engine's object model, settings and receiver, each taking the engine's one
// object lock. Start and Stop are in GPSCoreLifecycle.cpp, the tick's
// operations in GPSCoreTick.cpp, the automatic events' in AutomaticEvents.cpp.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/core/BluetoothDevices.h"
#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/SettingsObjects.h"
#include "engine/core/Utility.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/com/variant_array.h"
#include "platform/os/debug.h"
#include "platform/os/device.h"
#include "typelib/CartovelLib.h"

namespace {

constexpr UINT kTextNoDestination = 20062;     // no destination is set
constexpr UINT kTextNoPosition = 20745;        // the receiver has no position
constexpr UINT kTextNoVirtualPosition = 20746;  // no virtual position is set

constexpr UINT kTextCopyright = 20000;
constexpr UINT kTextVersion = 20001;

// Whether a language library may be loaded from `path`. A library is code the
// engine runs, so it comes from below the device root or from the folder the
// default library is installed in, never from anywhere else a name points.
bool IsLanguageLibraryPlace(std::u16string_view path) {
  // A path that vov::IsDevicePath accepts is allowed before any other check, so device paths skip
  // the empty, control-character and folder tests below.
  if (vov::IsDevicePath(path)) return true;
  if (path.empty() || vov::HasControlCharacter(path)) return false;
  // Without a known install path nothing outside the device root can pass, so every other name is
  // refused.
  const std::u16string installed = vov::Utility::DefaultLanguageLibraryPath();
  if (installed.empty()) return false;
  // The installed path names the default library file, so its parent_path() is the install folder;
  // lexically_normal folds "." and ".." first. For example, with the default at "a/eng/lang.dll",
  // the name "a/eng/fr.dll" passes, while "a/eng/sub/fr.dll" and "a/eng/../x/fr.dll" (normalised
  // to "a/x/fr.dll") are refused.
  const std::filesystem::path folder = std::filesystem::path(platform::HostPath(installed)).lexically_normal();
  const std::filesystem::path library = std::filesystem::path(platform::HostPath(path)).lexically_normal();
  // has_filename() refuses a bare folder such as "a/eng/", whose parent_path() could otherwise
  // match the install folder.
  return library.has_filename() && library.parent_path() == folder.parent_path();
}

}  // namespace

// The shared Utility instance is fetched on first use and cached in m_pUtility. Callers already
// hold m_csCom, so the lazy fill is not raced by the other interface methods.
vov::Utility& GPSCore::EnsureUtility() {
  if (m_pUtility == nullptr) m_pUtility = vov::Utility::Instance();
  return *m_pUtility;
}

// ---- engine and system settings ---------------------------------------------------------

HRESULT GPSCore::SystemGetSettings(ISystemSettingsObject** pVal) {
  if (pVal == nullptr) return E_POINTER;
  // The out pointer is cleared under the lock before the copy, so a failed or throwing copy hands
  // back null rather than whatever the caller passed in.
  ComHold com(m_csCom);
  *pVal = nullptr;
  return com::Guarded([&] { return EnsureUtility().CopySystemSettings(pVal); });
}

HRESULT GPSCore::SystemSetSettings(ISystemSettingsObject* pNewVal) {
  ComHold com(m_csCom);
  OutputDebugStringW(u"Calling SetSystemSettings");
  return com::Guarded([&]() -> HRESULT {
    vov::Utility& utility = EnsureUtility();
    // The units are read before the new settings are applied, so the comparison after a successful
    // set can tell whether they changed.
    const Units unitsBefore = utility.SystemSettings().Record().units;
    bool mapsChanged = false;
    // SetSystemSettings reports through mapsChanged whether the map folder settings moved; that
    // flag decides whether the maps are reloaded.
    const HRESULT hr = utility.SetSystemSettings(pNewVal, &mapsChanged);
    Log(u"SystemSetSettings: entered");
    if (hr == E_INVALIDARG) Log(u"SystemSetSettings: refused, a map folder outside the device or a text out of bounds");
    if (SUCCEEDED(hr)) {
      // When the map settings changed, the maps and POIs are unloaded first and then loaded again
      // from the new settings. The count that the load returns is not used here.
      if (mapsChanged) {
        UnloadMapsAndPOIs();
        SystemMapsPOIsLoadInternal();
      }
      // A change of units zeroes both pedometers, the receiver's and the virtual one. A failed set
      // leaves both untouched.
      if (utility.SystemSettings().Record().units != unitsBefore) {
        m_dPedometerMetres = 0.0;
        m_dPedometerVirtualMetres = 0.0;
      }
    }
    Log(u"SystemSetSettings: exiting");
    return hr;
  });
}

HRESULT GPSCore::SystemGetDefaultSettings(ISystemSettingsObject** pVal) {
  if (pVal == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *pVal = nullptr;
  return com::Guarded([&]() -> HRESULT {
    CSystemSettingsObject* settings = nullptr;
    // On success the caller receives the new object's reference directly and owns it. On failure
    // *pVal stays null.
    const HRESULT hr = EnsureUtility().NewDefaultSystemSettings(&settings);
    if (FAILED(hr)) return hr;
    *pVal = settings;
    return S_OK;
  });
}

HRESULT GPSCore::SystemGetVersion(BSTR* outVersion) {
  if (outVersion == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  // TextOut copies the resource string kTextVersion into a new BSTR for the caller; the version
  // comes from the loaded resources, not from a constant in code.
  return com::Guarded([&] { return com::TextOut(outVersion, EnsureUtility().LoadResourceString(kTextVersion)); });
}

HRESULT GPSCore::SystemGetCopyright(BSTR* outCopyright) {
  if (outCopyright == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded(
      [&] { return com::TextOut(outCopyright, EnsureUtility().LoadResourceString(kTextCopyright)); });
}

HRESULT GPSCore::SystemGetCurrentMode(Mode* outMode) {
  if (outMode == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outMode = m_eMode;
  return S_OK;
}

HRESULT GPSCore::SystemSetCurrentMode(Mode inMode) {
  ComHold com(m_csCom);
  m_eMode = inMode;
  return S_OK;
}

HRESULT GPSCore::SystemSetTestMode(VARIANT_BOOL inTestMode) {
  ComHold com(m_csCom);
  // Any nonzero VARIANT_BOOL counts as true, so both VARIANT_TRUE (-1) and 1 turn test mode on.
  m_bTestMode = inTestMode != 0;
  return S_OK;
}

HRESULT GPSCore::SystemSetResources(BSTR inResourceToLoad, VARIANT_BOOL* outResourceLoaded) {
  if (outResourceLoaded == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    // The BSTR is copied into an owned string, because the path outlives this call when it is kept
    // below.
    const std::u16string path(com::BstrView(inResourceToLoad));
    *outResourceLoaded = VARIANT_FALSE;
    // A refused name, no name, or a library that does not load leaves the
    // library that is loaded (the engine's and the map engine's) as it is:
    // the user program asks with an empty name when it knows no library
    // for the voice's language.
    if (path.empty()) {
      Log(u"SystemSetResources: refused, no library named");
      return E_INVALIDARG;
    }
    // The place check runs before any load, so a name outside the device and the install folder is
    // never handed to SetResourcesInternal.
    if (!IsLanguageLibraryPlace(path)) {
      Log(u"SystemSetResources: refused, a library outside the device and the engine's folder");
      return E_INVALIDARG;
    }
    // A failed load returns E_FAIL before the request is recorded. The next Start then still uses
    // the last library that did load.
    if (!SetResourcesInternal(path)) return E_FAIL;
    // Kept for the next Start, also across a Stop.
    m_resourceLibraryRequested = path;
    *outResourceLoaded = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT GPSCore::SystemSetMapMemoryAllocated(SHORT inMemoryToUseInKB) {
  ComHold com(m_csCom);
  // Without a map engine the call succeeds and nothing is kept. A limit set before the map engine
  // exists therefore has no effect, unlike the SQL settings below, which are stored in fields.
  return m_pCartovel != nullptr ? m_pCartovel->SetMapMemoryAllocated(inMemoryToUseInKB) : S_OK;
}

HRESULT GPSCore::SystemSetPOICachePagesAllocatedSQL(SHORT inCachePages) {
  ComHold com(m_csCom);
  // The value is stored whether or not the POI database is open, and also passed to the database
  // when it is.
  m_nPOICachePages = inCachePages;
  if (m_pPOIDatabase != nullptr) m_pPOIDatabase->DbPOISetCachePages(inCachePages);
  return S_OK;
}

HRESULT GPSCore::SystemSetPOIMemoryAllocatedRME(SHORT inMemoryToUseInKB) {
  ComHold com(m_csCom);
  return m_pCartovel != nullptr ? m_pCartovel->SetPOIMemoryAllocatedRME(inMemoryToUseInKB) : S_OK;
}

HRESULT GPSCore::SystemSetPOIMemoryAllocatedSQL(SHORT inMemoryToUseInKB) {
  ComHold com(m_csCom);
  // This is stored like the cache pages above: kept in m_nPOIMemoryKB even when m_pPOIDatabase is
  // null, and forwarded when the database is open.
  m_nPOIMemoryKB = inMemoryToUseInKB;
  if (m_pPOIDatabase != nullptr) m_pPOIDatabase->DbPOISetMemoryKB(inMemoryToUseInKB);
  return S_OK;
}

HRESULT GPSCore::SystemSetNumberMaxMaps(SHORT inMaxNumberOfMapsAllowed) {
  ComHold com(m_csCom);
  return m_pCartovel != nullptr ? m_pCartovel->SetNumberMaxMaps(inMaxNumberOfMapsAllowed) : S_OK;
}

HRESULT GPSCore::SystemSetNumberMaxCommercialPOIFiles(SHORT inMaxNumberOfCommercialPOIFilesAllowed) {
  ComHold com(m_csCom);
  // Like the other map engine limits, this returns S_OK without storing anything when there is no
  // map engine.
  return m_pCartovel != nullptr ? m_pCartovel->SetNumberMaxCommercialPOIFiles(inMaxNumberOfCommercialPOIFilesAllowed)
                                : S_OK;
}

HRESULT GPSCore::SystemMapsPOIsLoad(SHORT* outMapsLoaded) {
  if (outMapsLoaded == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    *outMapsLoaded = SystemMapsPOIsLoadInternal();
    return S_OK;
  });
}

HRESULT GPSCore::SystemMapsPOIsUnLoad() {
  ComHold com(m_csCom);
  return com::Guarded([&] {
    // Unloading with nothing loaded still reports S_OK.
    UnloadMapsAndPOIs();
    return S_OK;
  });
}

HRESULT GPSCore::SystemProprietaryFeatures(VARIANT_BOOL inProprietaryFeatures) {
  // This flag is written with an atomic store and takes no m_csCom, unlike every other setter in
  // this file.
  m_bProprietaryFeatures.store(inProprietaryFeatures != 0);
  return S_OK;
}

HRESULT GPSCore::SystemUsingWinCE42(VARIANT_BOOL inUsingWinCE42) {
  ComHold com(m_csCom);
  // The flag is stored even without a map engine, and forwarded to the map engine only when one
  // exists.
  m_bUsingWinCE42 = inUsingWinCE42 != 0;
  return m_pCartovel != nullptr ? m_pCartovel->UsingWinCE42(inUsingWinCE42) : S_OK;
}

// ---- maps ------------------------------------------------------------------------------------

namespace {

// A count of the map engine's, 0 without a map engine.
template <class Getter>
HRESULT MapCount(SHORT* out, Getter getter) {
  if (out == nullptr) return E_POINTER;
  *out = 0;
  if (m_pCartovel == nullptr) return S_OK;
  return (m_pCartovel->*getter)(out);
}

}  // namespace

HRESULT GPSCore::GetNumberOfMapsLoaded(SHORT* outNumberOfMapsLoaded) {
  ComHold com(m_csCom);
  return MapCount(outNumberOfMapsLoaded, &IMap::NumberOfMapsLoaded);
}

HRESULT GPSCore::LoadedCountryMaps(SHORT* outLoadedCountryMaps) {
  ComHold com(m_csCom);
  return MapCount(outLoadedCountryMaps, &IMap::LoadedCountryMaps);
}

HRESULT GPSCore::LoadedProvincialMaps(SHORT* outLoadedProvincialMaps) {
  ComHold com(m_csCom);
  return MapCount(outLoadedProvincialMaps, &IMap::LoadedProvincialMaps);
}

HRESULT GPSCore::LoadedStateMaps(SHORT* outLoadedStateMaps) {
  ComHold com(m_csCom);
  return MapCount(outLoadedStateMaps, &IMap::LoadedStateMaps);
}

HRESULT GPSCore::LoadedRegionalMaps(SHORT* outLoadedRegionalMaps) {
  ComHold com(m_csCom);
  return MapCount(outLoadedRegionalMaps, &IMap::LoadedRegionalMaps);
}

HRESULT GPSCore::FindAvailableMaps(BSTR mapSearchString, VARIANT* pInOutListOfMatchingMaps) {
  if (pInOutListOfMatchingMaps == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  // Unlike the count methods, a search without a map engine fails with E_FAIL, and the caller's
  // VARIANT is left as passed.
  if (m_pCartovel == nullptr) return E_FAIL;
  return m_pCartovel->FindMatchingMaps(mapSearchString, pInOutListOfMatchingMaps);
}

HRESULT GPSCore::POIGetNumberOfCommercialFilesLoaded(LONG* outCommercialPOIsLoaded) {
  if (outCommercialPOIsLoaded == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outCommercialPOIsLoaded = 0;
  // The count starts at 0, so S_OK without a map engine reports no commercial POI files.
  return m_pCartovel != nullptr ? m_pCartovel->NumberOfPOIsLoaded(outCommercialPOIsLoaded) : S_OK;
}

// ---- counts of the user's databases ------------------------------------------------------------

LONG GPSCore::CountUserRecords(IDatabase* database, std::u16string_view fileName) {
  // This does not call EnsureUtility: before any settings call has made the Utility, the count is
  // 0 rather than a read of the settings.
  if (database == nullptr || m_pUtility == nullptr) return 0;
  com::Bstr file;
  // The file path is the map/POI directory, turned into a directory path, followed by the database
  // file name. If the BSTR cannot be built, the count is 0.
  if (!file.Assign(vov::MakeDirectoryPath(m_pUtility->SystemSettings().Record().mapPOIDirectory) +
                   std::u16string(fileName))) {
    return 0;
  }
  LONG count = 0;
  // A database that fails to count, for example because the file does not exist, yields 0 rather
  // than an error, so the callers always return S_OK.
  if (FAILED(database->DbGetRecordCount(file, &count))) return 0;
  return count;
}

HRESULT GPSCore::POIsGetNumberOfUser(LONG* outNumberOfUserPOIs) {
  if (outNumberOfUserPOIs == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    *outNumberOfUserPOIs = CountUserRecords(m_pPOIDatabase.get(), u"user.pdb");
    return S_OK;
  });
}

HRESULT GPSCore::FavoritesGetCount(SHORT* outCount) {
  if (outCount == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    *outCount = static_cast<SHORT>(std::clamp<LONG>(CountUserRecords(m_pUserDatabase.get(), u"Favorites.fdb"), 0, 0x7FFF));
    return S_OK;
  });
}

HRESULT GPSCore::AnnotationsGetCount(SHORT* outCount) {
  if (outCount == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] {
    *outCount =
        static_cast<SHORT>(std::clamp<LONG>(CountUserRecords(m_pUserDatabase.get(), u"Annotations.adb"), 0, 0x7FFF));
    return S_OK;
  });
}

// ---- receiver ---------------------------------------------------------------------------------

HRESULT GPSCore::GPSGetSettings(IGPSSettingsObject** outGPSSettings) {
  if (outGPSSettings == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outGPSSettings = nullptr;
  // The receiver settings are handed out as a copy, so changes made by the caller take effect only
  // through GPSSetSettings.
  return com::Guarded([&] { return EnsureUtility().CopyGPSSettings(outGPSSettings); });
}

HRESULT GPSCore::GPSGetDefaultSettings(IGPSSettingsObject** outGPSSettings) {
  if (outGPSSettings == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outGPSSettings = nullptr;
  return com::Guarded([&]() -> HRESULT {
    CGPSSettingsObject* settings = nullptr;
    const HRESULT hr = EnsureUtility().NewDefaultGPSSettings(&settings);
    if (FAILED(hr)) return hr;
    *outGPSSettings = settings;
    return S_OK;
  });
}

HRESULT GPSCore::GPSSetSettings(IGPSSettingsObject* inGPSSettings, VARIANT_BOOL* outPortOpened) {
  if (inGPSSettings == nullptr || outPortOpened == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    vov::Utility& utility = EnsureUtility();
    // The initial 5 matters only to the range check; a failed read returns before seconds is used.
    SHORT seconds = 5;
    HRESULT hr = inGPSSettings->GetPedestrianHeadingAveragingSeconds(&seconds);
    if (FAILED(hr)) return hr;
    // An averaging time outside 1..300 seconds is replaced by 5 and written back into the caller's
    // settings object before they are applied. For example, 0 or 301 becomes 5. The result of that
    // write-back is ignored.
    if (seconds < 1 || seconds > 300) {
      seconds = 5;
      inGPSSettings->SetPedestrianHeadingAveragingSeconds(seconds);
    }
    HeadingAveraging mode = AutomaticHeadings;
    GPSType type = GPSTypeNone;
    // The mode and receiver type are read before SetGPSSettings. A failed read returns before
    // anything in the engine changes.
    if (FAILED(hr = inGPSSettings->GetHeadingAveragingMode(&mode))) return hr;
    if (FAILED(hr = inGPSSettings->GetGPSReceiverType(&type))) return hr;
    bool sourceChanged = false;
    bool reopen = false;
    // SetGPSSettings reports whether the position source changed and whether the receiver must be
    // reopened; the steps below depend on both flags.
    hr = utility.SetGPSSettings(inGPSSettings, &sourceChanged, &reopen);
    if (hr == E_INVALIDARG) Log(u"GPSSetSettings: refused, a trace file outside the device or a name out of bounds");
    if (FAILED(hr)) return hr;
    // A new averaging time invalidates the collected headings: the history is filled with -1 and
    // the sample counter restarts. The comparison is made before m_nPedestrianAveragingSeconds is
    // overwritten.
    if (seconds != m_nPedestrianAveragingSeconds) {
      m_headingHistory.fill(-1);
      m_nSampleCounter = 0;
    }
    m_nPedestrianAveragingSeconds = seconds;
    m_eHeadingAveragingMode = mode;
    m_eReceiverType = type;
    // Before Start the receiver stays closed; Start opens the one the
    // settings name. A receiver not reopened was opened by no one: false.
    const bool opened = reopen && IsStarted() && StartGPSReceiver(2);
    *outPortOpened = opened ? VARIANT_TRUE : VARIANT_FALSE;
    // A new position source makes the old pedometer distance and last point meaningless, so both
    // are cleared. The virtual pedometer is left as it is.
    if (sourceChanged) {
      m_dPedometerMetres = 0.0;
      m_pPedometerLast.reset();
      // The look-around's mark was taken on the old pedometer: kept, it
      // would hold the intersections back until the new one passed it.
      m_dLookaroundMark = -1.0;
      m_dLookaroundMarkDistance = -1.0;
      m_nLookaroundMarkHeading = -1;
    }
    return S_OK;
  });
}

HRESULT GPSCore::GPSGetStatus(IGPSStatusObject** outStatus) {
  if (outStatus == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] { return GPSGetStatusInternal(outStatus); });
}

HRESULT GPSCore::GPSGet(IGPSObject** outGPS) {
  if (outGPS == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outGPS = nullptr;
  // GPSGet hands out the engine's own receiver object, not a copy. The AddRef gives the caller a
  // reference it must release.
  if (m_pGPS == nullptr) return E_FAIL;
  m_pGPS->AddRef();
  *outGPS = m_pGPS.get();
  return S_OK;
}

HRESULT GPSCore::GPSGetTime(IGPSTimeObject** outTime) {
  if (outTime == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&] { return GPSGetTimeInternal(outTime); });
}

HRESULT GPSCore::GPSFindAvailableBluetoothDevices(VARIANT* pInOutListOfDevices) {
  if (pInOutListOfDevices == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    // Any earlier content of the caller's VARIANT is cleared first, so every return below leaves
    // no stale list.
    VariantClear(pInOutListOfDevices);
    std::vector<std::unique_ptr<IBluetoothDeviceObject, com::Releaser>> devices;
    FindAvailableBluetoothDevicesInternal(devices);
    // The list is cut to kMaxBluetoothDevices, keeping the first devices found.
    if (devices.size() > static_cast<std::size_t>(kMaxBluetoothDevices)) devices.resize(kMaxBluetoothDevices);
    // The array has exactly as many slots as devices, and an empty search gives an array of length
    // 0 rather than VT_EMPTY. For VT_DISPATCH, SafeArrayPutElement takes its own reference to each
    // element, so the vector's references are still released when it goes out of scope.
    SAFEARRAY* array = SafeArrayCreateVector(VT_DISPATCH, 0, static_cast<ULONG>(devices.size()));
    if (array == nullptr) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      LONG index = static_cast<LONG>(i);
      IDispatch* element = devices[i].get();
      if (FAILED(SafeArrayPutElement(array, &index, element))) {
        // Destroying the partly filled array releases the references already stored in it, so a
        // failure leaks none of the devices.
        SafeArrayDestroy(array);
        return E_OUTOFMEMORY;
      }
    }
    // The type is set only once the array is complete. On failure the VARIANT stays as
    // VariantClear left it.
    pInOutListOfDevices->vt = static_cast<VARTYPE>(VT_ARRAY | VT_DISPATCH);
    pInOutListOfDevices->parray = array;
    return S_OK;
  });
}

HRESULT GPSCore::GPSSetHeading(SHORT inHeadingDegrees) {
  ComHold com(m_csCom);
  if (m_pGPS == nullptr) return S_OK;
  // The fix is guarded by the receiver's own recursive lock as well as m_csCom, because the
  // receiver's data is also touched under that lock elsewhere.
  std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
  m_pGPS->Fix().heading = inHeadingDegrees;
  m_pGPS->Fix().instantaneousHeading = inHeadingDegrees;
  // Both headings are set and the fix is marked changed so the new heading is picked up. The
  // averaging history is then filled with the same value, so the next average starts from this
  // heading instead of mixing in older samples.
  m_pGPS->MarkChanged();
  m_headingHistory.fill(inHeadingDegrees);
  return S_OK;
}

// No receiver of this engine is calibrated: the answer is always false.
HRESULT GPSCore::GPSCalibrateInertialReceiver(VARIANT_BOOL* outCalibrated) {
  if (outCalibrated == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outCalibrated = VARIANT_FALSE;
  return S_OK;
}

HRESULT GPSCore::GPSSetMinSpeedForHeadingAveraging(double inMinSpeedKnots) {
  ComHold com(m_csCom);
  // A speed that is not a number would stop the heading averaging and the
  // pedometer for good; it is refused.
  if (!(inMinSpeedKnots >= 0.0) || inMinSpeedKnots > 1000.0) return E_INVALIDARG;
  m_dMinSpeedForHeadingAveraging = inMinSpeedKnots;
  return S_OK;
}

HRESULT GPSCore::GPSGetMinSpeedForHeadingAveraging(double* outMinSpeedKnots) {
  if (outMinSpeedKnots == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outMinSpeedKnots = m_dMinSpeedForHeadingAveraging;
  return S_OK;
}

// ---- position and heading by mode -------------------------------------------------------------

HRESULT GPSCore::GetHeading(Mode inMode, HeadingType inHeadingType, BSTR* outHeading) {
  if (outHeading == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outHeading = nullptr;
  // Only VirtualMode reads the virtual object; any other mode value reads the receiver. A missing
  // object gives E_FAIL with *outHeading null.
  if (inMode == VirtualMode) return m_pVirtual != nullptr ? m_pVirtual->GetHeading(inHeadingType, outHeading) : E_FAIL;
  return m_pGPS != nullptr ? m_pGPS->GetHeading(inHeadingType, outHeading) : E_FAIL;
}

HRESULT GPSCore::GetHeadingDegrees(Mode inMode, SHORT* outHeadingDegrees) {
  if (outHeadingDegrees == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outHeadingDegrees = GetHeadingDegreesForMode(inMode);
  return S_OK;
}

HRESULT GPSCore::GetLocation(Mode inMode, ILocationObject** outLocation) {
  if (outLocation == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outLocation = nullptr;
  // The location object is produced by the virtual or receiver object itself, so whether it is a
  // copy or a shared object depends on that object's GetLocation.
  if (inMode == VirtualMode) return m_pVirtual != nullptr ? m_pVirtual->GetLocation(outLocation) : E_FAIL;
  return m_pGPS != nullptr ? m_pGPS->GetLocation(outLocation) : E_FAIL;
}

HRESULT GPSCore::IsHeadingValid(Mode inMode, VARIANT_BOOL* outHeadingValid) {
  if (outHeadingValid == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outHeadingValid = VARIANT_FALSE;
  if (inMode == VirtualMode) {
    // A virtual heading counts as valid only within 0..359; -1 or 360 reports false.
    const SHORT heading = GetHeadingDegreesForMode(VirtualMode);
    *outHeadingValid = heading >= 0 && heading < 360 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Without a receiver the answer is S_OK with false, where the location and heading getters fail
  // with E_FAIL.
  return m_pGPS != nullptr ? m_pGPS->IsHeadingValid(outHeadingValid) : S_OK;
}

HRESULT GPSCore::GetDistanceAndHeading(Mode inMode, ILocationObject* inLocationTo, BSTR* outDescription) {
  if (outDescription == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outDescription = nullptr;
  if (inMode == VirtualMode) {
    // The target location is passed through unchecked; a null inLocationTo is left to the virtual
    // or receiver object to handle.
    return m_pVirtual != nullptr ? m_pVirtual->GetDistanceAndHeading(inLocationTo, outDescription) : E_FAIL;
  }
  return m_pGPS != nullptr ? m_pGPS->GetDistanceAndHeading(inLocationTo, outDescription) : E_FAIL;
}

HRESULT GPSCore::GetDistanceAndHeadingAndName(Mode inMode, ILocationObject* inLocationTo,
                                              IDescriptionConfigurationObject* inConfig, BSTR* outDescription) {
  if (outDescription == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outDescription = nullptr;
  if (inMode == VirtualMode) {
    // The description configuration goes to the same mode-selected object as in
    // GetDistanceAndHeading; only the distance object differs between the two modes.
    return m_pVirtual != nullptr ? m_pVirtual->GetDistanceAndHeadingAndName(inLocationTo, inConfig, outDescription)
                                 : E_FAIL;
  }
  return m_pGPS != nullptr ? m_pGPS->GetDistanceAndHeadingAndName(inLocationTo, inConfig, outDescription) : E_FAIL;
}

// ---- virtual position and destination -------------------------------------------------------------

HRESULT GPSCore::VirtualGet(IVirtualObject** outVirtual) {
  if (outVirtual == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outVirtual = nullptr;
  if (m_pVirtual == nullptr) return E_FAIL;
  m_pVirtual->AddRef();
  *outVirtual = m_pVirtual.get();
  return S_OK;
}

HRESULT GPSCore::VirtualSetHeading(SHORT inHeading) {
  ComHold com(m_csCom);
  if (m_pVirtual == nullptr) return E_FAIL;
  m_pVirtual->SetHeading(inHeading);
  // A heading set here is explicit, so the implied flag is cleared. VirtualSetImpliedHeading sets
  // the same heading but marks it implied.
  m_bImpliedHeading = false;
  return S_OK;
}

HRESULT GPSCore::VirtualSetImpliedHeading(SHORT inHeading) {
  ComHold com(m_csCom);
  if (m_pVirtual == nullptr) return E_FAIL;
  m_pVirtual->SetHeading(inHeading);
  m_bImpliedHeading = true;
  return S_OK;
}

HRESULT GPSCore::VirtualSetToMap(BSTR inMapName) {
  ComHold com(m_csCom);
  // The map name is passed to ParseStartLocations as a view, without a copy.
  return com::Guarded([&] { return ParseStartLocations(com::BstrView(inMapName)); });
}

HRESULT GPSCore::SetDestinationInternal(ILocationObject* location, SideOfStreet side) {
  CDestinationObject* destination = nullptr;
  HRESULT hr = CDestinationObject::CreateObject(&destination);
  if (FAILED(hr)) return hr;
  // The new object is built and given its location before it replaces m_pDestination. A failed
  // SetLocation therefore keeps the old destination, and the new object is released.
  std::unique_ptr<CDestinationObject, com::Releaser> held(destination);
  if (FAILED(hr = destination->SetLocation(location))) return hr;
  destination->SetSideOfStreet(side);
  m_pDestination.reset(held.release());
  // Arrival is cleared with every new destination, so arrival can be announced again for it.
  m_bDestinationArrived = false;
  // Every destination set is remembered; a history that cannot take it
  // (memory ran out included) leaves the destination set all the same.
  static_cast<void>(com::Guarded([&] {
    // The true argument selects the target that AddToHistoryOrFavorites gets for every set
    // destination; the location object is the caller's.
    AddToHistoryOrFavorites(true, location);
    return S_OK;
  }));
  return S_OK;
}

HRESULT GPSCore::DestinationGet(IDestinationObject** outDestination) {
  if (outDestination == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outDestination = nullptr;
  return com::Guarded([&]() -> HRESULT {
    CDestinationObject* copy = nullptr;
    // The caller always gets a fresh object. With no destination set it is an empty one rather
    // than null, so a caller's changes never reach m_pDestination.
    HRESULT hr = CDestinationObject::CreateObject(&copy);
    if (FAILED(hr)) return hr;
    std::unique_ptr<CDestinationObject, com::Releaser> held(copy);
    if (m_pDestination != nullptr) {
      SideOfStreet side = UnknownSide;
      m_pDestination->GetSideOfStreet(&side);
      copy->SetSideOfStreet(side);
      ILocationObject* location = nullptr;
      if (SUCCEEDED(m_pDestination->GetLocation(&location)) && location != nullptr) {
        // Failures to read the side or the location are ignored, so a partly read destination is
        // still returned with S_OK.
        copy->SetLocation(location);
        location->Release();
      }
    }
    *outDestination = held.release();
    return S_OK;
  });
}

HRESULT GPSCore::DestinationSetByLocation(ILocationObject* inLocation) {
  if (inLocation == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  // A location-only destination has no side of the street.
  return com::Guarded([&] { return SetDestinationInternal(inLocation, UnknownSide); });
}

HRESULT GPSCore::DestinationSetByAddress(IAddressObject* inAddress) {  // 86
  if (inAddress == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    // The address hands out a copy of its position: naming it leaves the
    // caller's address as it was.
    ILocationObject* raw = nullptr;
    HRESULT hr = inAddress->GetLocation(&raw);
    // The location is held for release before the failure check, so a reference handed out
    // together with a failing HRESULT is still released.
    const std::unique_ptr<ILocationObject, com::Releaser> location(raw);
    if (FAILED(hr)) return hr;
    if (location == nullptr) return E_FAIL;
    IStreetObject* rawStreet = nullptr;
    const std::unique_ptr<IStreetObject, com::Releaser> street(
        SUCCEEDED(inAddress->GetStreetObject(&rawStreet)) ? rawStreet : nullptr);
    const std::u16string city = street != nullptr ? com::TextOf(street.get(), &IStreetObject::GetCity) : u"";
    if (!city.empty()) {
      // The city is appended after a comma. For example, name "A" with city "B" becomes "A, B"; an
      // empty name gives ", B".
      const std::u16string name = com::TextOf(location.get(), &ILocationObject::GetName) + u", " + city;
      if (FAILED(hr = location->SetName(com::NewBstr(name)))) return hr;
    }
    return SetDestinationInternal(location.get(), UnknownSide);
  });
}

HRESULT GPSCore::DestinationWhereIs(Mode inMode, IDescriptionConfigurationObject* inConfig,
                                    BSTR* outDescription) {  // 90
  if (outDescription == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outDescription = nullptr;
  return com::Guarded([&]() -> HRESULT {
    vov::Utility& utility = EnsureUtility();
    const auto answer = [&](std::u16string_view text) { return com::TextOut(outDescription, text); };
    ILocationObject* raw = nullptr;
    // When reading the location fails, raw is reset to null, so the check below sends the
    // no-destination text.
    if (m_pDestination != nullptr && FAILED(m_pDestination->GetLocation(&raw))) raw = nullptr;
    const std::unique_ptr<ILocationObject, com::Releaser> destination(raw);
    VARIANT_BOOL valid = 0;
    if (destination == nullptr || FAILED(destination->IsValid(&valid)) || valid != 1) {
      // A missing destination is not an error: the caller gets the explanatory text with S_OK.
      return answer(utility.LoadResourceString(kTextNoDestination));
    }
    // A destination without a name borrows the name the open route gives
    // its end.
    if (com::TextOf(destination.get(), &ILocationObject::GetName).empty() && m_pCurrentRoute != nullptr) {
      IWaypointObject* rawEnd = nullptr;
      const std::unique_ptr<IWaypointObject, com::Releaser> end(
          SUCCEEDED(m_pCurrentRoute->GetRouteEnd(&rawEnd)) ? rawEnd : nullptr);
      if (end != nullptr) {
        BSTR name = nullptr;
        if (SUCCEEDED(end->GetWaypointName(inMode, &name))) {
          com::Bstr held;
          // The BSTR from GetWaypointName is owned by held, so it is freed after SetName, whether
          // or not that succeeds.
          held.Reset(name);
          destination->SetName(held);
        }
      }
    }
    SHORT heading = -1;
    // CopyCurrentLocation fills heading as well, but only the location's validity is used here.
    // The heading is read again inside GetDistanceAndHeadingAndName.
    const std::unique_ptr<ILocationObject, com::Releaser> here = CopyCurrentLocation(inMode, &heading);
    if (here == nullptr || FAILED(here->IsValid(&valid)) || valid != 1) {
      // A missing position gives a text chosen by mode, again with S_OK, so the caller always
      // receives a sentence.
      return answer(utility.LoadResourceString(inMode == VirtualMode ? kTextNoVirtualPosition : kTextNoPosition));
    }
    BSTR description = nullptr;
    // This calls the interface method on this object while m_csCom is already held, so the object
    // lock has to allow reentry from the same thread.
    const HRESULT hr = GetDistanceAndHeadingAndName(inMode, destination.get(), inConfig, &description);
    com::Bstr held;
    held.Reset(description);
    if (FAILED(hr)) return hr;
    // The distance text is reworded by DestinationWhereIsInternal. A failure to output the text
    // takes precedence; otherwise the description's HRESULT is returned.
    const HRESULT out = answer(DestinationWhereIsInternal(com::BstrView(held)));
    return FAILED(out) ? out : hr;
  });
}

HRESULT GPSCore::DestinationClear() {
  ComHold com(m_csCom);
  return com::Guarded([&]() -> HRESULT {
    CDestinationObject* empty = nullptr;
    const HRESULT hr = CDestinationObject::CreateObject(&empty);
    if (FAILED(hr)) return hr;
    // A fresh empty destination replaces the old one, rather than null, so DestinationGet and
    // DestinationWhereIs still find an object after a clear.
    m_pDestination.reset(empty);
    m_bDestinationArrived = false;
    return S_OK;
  });
}

// ---- look-around and route settings ---------------------------------------------------------------

HRESULT GPSCore::LookaroundGetSettings(ILookaroundSettingsObject** outLookaroundSettings) {
  if (outLookaroundSettings == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outLookaroundSettings = nullptr;
  return com::Guarded([&] { return EnsureUtility().CopyLookaroundSettings(outLookaroundSettings); });
}

HRESULT GPSCore::LookaroundGetDefaultSettings(ILookaroundSettingsObject** outLookaroundSettings) {
  if (outLookaroundSettings == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outLookaroundSettings = nullptr;
  return com::Guarded([&]() -> HRESULT {
    CLookaroundSettingsObject* settings = nullptr;
    const HRESULT hr = EnsureUtility().NewDefaultLookaroundSettings(&settings);
    if (FAILED(hr)) return hr;
    *outLookaroundSettings = settings;
    return S_OK;
  });
}

HRESULT GPSCore::LookaroundSetSettings(ILookaroundSettingsObject* inLookaroundSettings) {
  ComHold com(m_csCom);
  // A null settings object is accepted as "no change" and succeeds without touching the Utility.
  if (inLookaroundSettings == nullptr) return S_OK;
  return com::Guarded([&] {
    const HRESULT hr = EnsureUtility().SetLookaroundSettings(inLookaroundSettings);
    if (hr == E_INVALIDARG) Log(u"LookaroundSetSettings: refused, a category name out of bounds");
    return hr;
  });
}

HRESULT GPSCore::RouteGetSettings(Mode inMode, IRouteSettingsObject** outRouteSettings) {
  if (outRouteSettings == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outRouteSettings = nullptr;
  return com::Guarded([&] { return EnsureUtility().CopyRouteSettings(inMode, outRouteSettings); });
}

HRESULT GPSCore::RouteGetDefaultSettings(Mode inMode, IRouteSettingsObject** outRouteSettings) {
  // The mode is ignored: each mode gets the same freshly created defaults.
  static_cast<void>(inMode);
  if (outRouteSettings == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outRouteSettings = nullptr;
  return com::Guarded([&]() -> HRESULT {
    CRouteSettingsObject* settings = nullptr;
    const HRESULT hr = CRouteSettingsObject::CreateObject(&settings);
    if (FAILED(hr)) return hr;
    *outRouteSettings = settings;
    return S_OK;
  });
}

HRESULT GPSCore::RouteSetSettings(Mode inMode, IRouteSettingsObject* inRouteSettings) {
  ComHold com(m_csCom);
  // Unlike LookaroundSetSettings, a null settings object is passed on to SetRouteSettings
  // unchecked.
  return com::Guarded([&] { return EnsureUtility().SetRouteSettings(inMode, inRouteSettings); });
}

// ---- pedometer ---------------------------------------------------------------------------------------

HRESULT GPSCore::PedometerReset(Mode inGPSOrVirtualMode) {
  ComHold com(m_csCom);
  // Only GPSMode resets the receiver's pedometer and its last point; any other mode value resets
  // the virtual pedometer.
  if (inGPSOrVirtualMode == GPSMode) {
    m_dPedometerMetres = 0.0;
    m_pPedometerLast.reset();
  } else {
    m_dPedometerVirtualMetres = 0.0;
  }
  return S_OK;
}

HRESULT GPSCore::PedometerGet(Mode inGPSOrVirtualMode, BSTR* outDistance) {
  if (outDistance == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  // GetPedometerDescription gives the text for the chosen mode, and TextOut copies it into the
  // caller's BSTR.
  return com::Guarded([&] { return com::TextOut(outDistance, GetPedometerDescription(inGPSOrVirtualMode)); });
}

// ---- Talking Lights: kept in the interface, without effect ---------------------------------------------

namespace {

// Empties an out parameter when there is one: 0, false or no object.
template <class T>
HRESULT NothingOut(T* out) {
  // T{} value-initialises: 0 for numbers, null for interface pointers.
  if (out != nullptr) *out = T{};
  return S_OK;
}

}  // namespace

// These take no lock and answer S_OK at once, a null pointer included; what
// they hand back is empty (0, no object, an empty list), so that a caller
// that frees its results after S_OK frees nothing it did not have.
HRESULT GPSCore::TalkingLightsDatabaseLoad(BSTR, LONG* outLightsLoaded) { return NothingOut(outLightsLoaded); }
HRESULT GPSCore::TalkingLightsDatabaseClose() { return S_OK; }
HRESULT GPSCore::TalkingLightsGetNumberOfActiveLights(LONG* outNumberOfActiveLights) {
  return NothingOut(outNumberOfActiveLights);
}
HRESULT GPSCore::TalkingLightsGetAllLightIds(VARIANT* pInOutListOfLightIds) {
  // Clearing the caller's VARIANT leaves it VT_EMPTY, an empty list.
  if (pInOutListOfLightIds != nullptr) VariantClear(pInOutListOfLightIds);
  return S_OK;
}
HRESULT GPSCore::TalkingLightsGet(BSTR, ITalkingLightObject** outLight) { return NothingOut(outLight); }
HRESULT GPSCore::TalkingLightsAddOrUpdate(ITalkingLightObject*, LONG* outResult) { return NothingOut(outResult); }
HRESULT GPSCore::TalkingLightsDelete(ITalkingLightObject*, LONG* outResult) { return NothingOut(outResult); }
HRESULT GPSCore::TalkingLightsGetNearest(ITalkingLightObject** outLight) { return NothingOut(outLight); }
HRESULT GPSCore::TalkingLightsGetMinAmplitudePercentage(SHORT* outPercentage) { return NothingOut(outPercentage); }
HRESULT GPSCore::TalkingLightsSetMinAmplitudePercentage(SHORT) { return S_OK; }

HRESULT GPSCore::TalkingLightsSyncGPSLocation(VARIANT_BOOL) {
  // The lock is taken but nothing is changed; the requested setting is dropped.
  ComHold com(m_csCom);
  return S_OK;
}

// Beacons are never synchronised with the receiver's position: false.
HRESULT GPSCore::TalkingLightsIsSyncingGPSLocation(VARIANT_BOOL* outSyncing) {
  if (outSyncing == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outSyncing = VARIANT_FALSE;
  return S_OK;
}

// These interface slots have no behaviour and always report E_NOTIMPL.
HRESULT GPSCore::Reserved120() { return E_NOTIMPL; }
HRESULT GPSCore::Reserved121() { return E_NOTIMPL; }
HRESULT GPSCore::Reserved122() { return E_NOTIMPL; }

HRESULT GPSCore::POIsGetNumberFoundFromPreviousSearch(LONG* outNumberOfPOIsFound) {
  if (outNumberOfPOIsFound == nullptr) return E_POINTER;
  ComHold com(m_csCom);
  *outNumberOfPOIsFound = 0;
  // Before any search has made a result list, the count is 0 with S_OK; otherwise the list's own
  // count and HRESULT are returned.
  if (m_pPOIResultList == nullptr) return S_OK;
  return m_pPOIResultList->Count(outNumberOfPOIsFound);
}
