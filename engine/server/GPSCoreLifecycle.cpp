// The engine object's life: binding the process-wide map engine, Start (the
// settings, the language library, the databases of the database server, the
// maps and the receiver), Stop (everything released, the state saved),
// the state resets, switching maps, and the start locations of the regions
// the maps cover.
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "engine/core/GPSCore.h"
#include "engine/core/LocationObject.h"
#include "engine/core/PlaceObjects.h"
#include "engine/core/StartLocations.h"
#include "engine/core/Utility.h"
#include "platform/com/accessors.h"
#include "platform/com/guard.h"
#include "platform/com/runtime.h"
#include "platform/com/variant_array.h"
#include "platform/os/debug.h"
#include "platform/os/event.h"
#include "platform/os/module.h"
#include "platform/os/files.h"
#include "platform/os/format.h"
#include "platform/os/resource.h"
#include "platform/os/text.h"
#include "typelib/CartovelLib.h"

namespace {

constexpr UINT kTextVersion = 20001;
constexpr UINT kTextReceiverNotOpened = 20058;
constexpr UINT kTextBluetoothReceiverNotOpened = 20084;
constexpr UINT kTextNoSettings = 20732;

// The process-wide map engine object is shared by every engine object: the
// first makes it, each holds one reference, and the last to go lets it go.
std::mutex g_mapLock;
int g_mapUsers = 0;

// Makes an object of the database server and asks it for interface I: the
// object is made in-process, started and queried, as every client of the
// server does. Null when any step fails.
template <class I>
I* CreateServerObject(const CLSID& clsid) {
  IUnknown* unknown = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown))) ||
      unknown == nullptr) {
    return nullptr;
  }
  I* object = nullptr;
  if (FAILED(OleRun(unknown)) || FAILED(unknown->QueryInterface(IidOf<I>(), reinterpret_cast<void**>(&object)))) {
    object = nullptr;
  }
  unknown->Release();
  return object;
}

// Copies the text a getter of the engine's own objects hands out into
// `field`. Those getters fail only when memory runs out, and so does the
// copy: either throws std::bad_alloc, so that a save is given up whole rather
// than made with an old name beside a new position. The getter's text is
// freed either way.
template <class Object, class I>
void CopyText(Object* object, HRESULT (STDMETHODCALLTYPE I::*getter)(BSTR*), std::u16string& field) {
  BSTR raw = nullptr;
  const HRESULT hr = (static_cast<I*>(object)->*getter)(&raw);
  com::Bstr text;
  text.Reset(raw);
  if (FAILED(hr)) throw std::bad_alloc();
  field.assign(com::BstrView(text));
}

}  // namespace

// ---- construction and destruction -----------------------------------------------------

GPSCore::GPSCore() {
  std::lock_guard<std::recursive_mutex> com(m_csCom);
  CVirtualObject* virtualObject = nullptr;
  if (SUCCEEDED(CVirtualObject::CreateObject(&virtualObject))) {
    // The user program's calls on the virtual position take the engine's lock.
    virtualObject->ShareLock(m_pComLock);
    m_pVirtual.reset(virtualObject);
  }
  m_eventHistory.reserve(kEventHistoryCapacity);
  InitGPSPortState();
  ResetGPSFix();
}

HRESULT GPSCore::FinalConstruct() {
  std::lock_guard<std::recursive_mutex> com(m_csCom);
  {
    std::lock_guard<std::mutex> hold(g_mapLock);
    if (m_pCartovel == nullptr) {
      IMap* map = CreateServerObject<IMap>(CLSID_Map);
      m_pCartovel = map;
      if (map != nullptr) {
        // Only a map engine made just now is set to its initial state: a
        // shared one is running another engine's maps.
        map->ClearVariables();
        m_bCountedMapUser = true;
        ++g_mapUsers;
      }
    } else {
      m_pCartovel->AddRef();
      m_bCountedMapUser = true;
      ++g_mapUsers;
    }
  }
  ResetState();
  return S_OK;
}

GPSCore::~GPSCore() {
  std::unique_lock<std::recursive_mutex> com(m_csCom);
  if (IsStarted()) {
    if (m_pUtility != nullptr) Log(u"****ERROR****Stop not called before destructor!");
    OutputDebugStringW(u"**Stop not called before destructor!**\n");
    Stop();
  }
  // A tick thread is never left running on a destroyed object: from another
  // thread it is told to stop and waited for (it holds no reference between
  // ticks and ticks no more once none is left); on the tick thread itself,
  // which let go of the last reference after its tick, it ends without
  // touching the engine again.
  StopTimerThread();
  if (m_bCountedMapUser) {
    std::lock_guard<std::mutex> hold(g_mapLock);
    IMap* map = m_pCartovel;
    if (--g_mapUsers == 0) {
      m_pCartovel = nullptr;
      vov::Utility::Release();
    }
    if (map != nullptr) map->Release();
    m_bCountedMapUser = false;
  }
  ClearEventHistory();
  ReleaseDatabases();
  GPSStopRecording();
  InitGPSPortState();
}

// ---- Start and Stop -------------------------------------------------------------------

HRESULT GPSCore::Start(BSTR inSettingsDirectory, BSTR inUserSerialNumber, BSTR* pResult) {
  static_cast<void>(inUserSerialNumber);
  if (pResult == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> com(m_csCom);
  *pResult = nullptr;
  if (IsStarted()) return com::TextOut(pResult, std::u16string_view(u"ALREADY STARTED")) == S_OK ? S_FALSE : E_OUTOFMEMORY;

  std::u16string error;
  std::u16string load;
  BSTR answer = nullptr;
  const HRESULT hr = com::Guarded([&]() -> HRESULT {
    if (m_pUtility == nullptr) m_pUtility = vov::Utility::Instance();
    // The language library is loaded at every start, also when a call
    // before it made the Utility (which loaded the library for that call's
    // answer): the map engine keeps its own copy and gets it only here.
    // A library that does not load now leaves the texts there are.
    const bool loadedNow = m_resourceLibraryRequested.empty() ? GetDefaultResourceLibraryName()
                                                              : SetResourcesInternal(m_resourceLibraryRequested);
    const bool textsLoaded = loadedNow || m_pUtility->LanguageLoaded();

    // A file that cannot be read leaves that settings object at its
    // defaults; the engine runs with them. A load that fails has run out of
    // memory: the engine would run with the defaults in place of the user's
    // settings (another receiver, another folder), so the start fails.
    const std::u16string folder(com::BstrView(inSettingsDirectory));
    HRESULT loaded = m_pUtility->LoadSystemSettings(folder);
    if (SUCCEEDED(loaded)) loaded = m_pUtility->LoadGPSSettings();
    if (SUCCEEDED(loaded)) loaded = m_pUtility->LoadLookaroundSettings();
    if (SUCCEEDED(loaded)) loaded = m_pUtility->LoadRouteSettings();
    if (FAILED(loaded)) return loaded;
    Log(u"GPSCore::Start entered");
    const com::Bstr debugFolder = com::NewBstr(m_pUtility->SystemSettings().DebugDirectory());
    if (m_pCartovel != nullptr) m_pCartovel->SetDebugDirectory(debugFolder);

    ReleaseDatabases();
    m_pAddressDatabase.reset(CreateServerObject<IAddressDatabase>(CLSID_AddressDatabase));
    if (m_pAddressDatabase != nullptr) {
      m_pAddressDatabase->DbSetDebugFolder(debugFolder);
    } else {
      Log(u"\tGPSCore::Error AddressDatabase failed to be created, make sure Dorvanta.dll is registered.");
      error = u"ADDRESS DATABASE FAILED TO INITIALIZE";
    }
    m_pUserDatabase.reset(CreateServerObject<IDatabase>(CLSID_Database));
    if (m_pUserDatabase == nullptr) {
      Log(u"\tGPSCore::Error HistoryDatabase failed to be created, make sure Dorvanta.dll is registered.");
      error = u"History DATABASE FAILED TO INITIALIZE";
    }
    m_pPOIIndexList.reset(CreateServerObject<IFoundPOIIndexes>(CLSID_FoundPOIIndexes));
    m_pPOIResultList.reset(CreateServerObject<IFoundPOIIndexes>(CLSID_FoundPOIIndexes));
    m_bFirstFix = false;
    m_eUrgencyLevelLookaround = UrgencyLow;
    m_pPOIDatabase.reset(CreateServerObject<IDatabase>(CLSID_Database));
    if (m_pPOIDatabase != nullptr) {
      m_pPOIDatabase->DbSetDebugFolder(debugFolder);
      m_pPOIDatabase->DbPOISetCachePages(m_nPOICachePages);
      m_pPOIDatabase->DbPOISetMemoryKB(m_nPOIMemoryKB);
    } else {
      Log(u"\tGPSCore::Error POIDatabase failed to be created, make sure Dorvanta.dll is registered.");
      error = u"POI DATABASE FAILED TO INITIALIZE";
    }
    ILocationObject* searchLocation = nullptr;
    const HRESULT made = CLocationObject::CreateInstance(&searchLocation);
    if (FAILED(made)) return made;
    m_pLastPOISearchLocation.reset(searchLocation);
    m_eMode = GPSMode;
    if (!textsLoaded) {
      Log(u"\tGPSCore::Error No Resources Loaded.");
      error = u"NO STRING RESOURCES LOADED";
    }
    Log(m_pUtility->LoadResourceString(kTextVersion));

    // The receiver's heading rules are the saved ones, as a change of the
    // receiver settings would apply them.
    const vov::GPSSettings& receiver = m_pUtility->GPSSettings().Record();
    m_nPedestrianAveragingSeconds = receiver.pedestrianHeadingAveragingSeconds;
    m_eHeadingAveragingMode = receiver.headingAveragingMode;
    m_eReceiverType = receiver.receiverType;
    m_nStartDelay = static_cast<SHORT>(
        std::clamp<LONG>(m_pUtility->LookaroundSettings().Record().startDelayForLookaroundEvents, 0, 0x7FFF));

    load = LoadMapsAndPOIs();
    ResetState();
    if (!StartGPSReceiver(2) && load == u"OK") {
      load = m_pUtility->LoadResourceString(receiver.receiverType == GPSTypeBlueTooth ? kTextBluetoothReceiverNotOpened
                                                                                      : kTextReceiverNotOpened);
    }
    // Without the fix object the engine could never tell a position.
    if (m_pGPS == nullptr) return E_OUTOFMEMORY;
    // A recording asked for before the start opens now.
    if (!m_recordingFileName.empty()) static_cast<void>(OpenRecording());

    const HRESULT restored = RestoreStateFromSystemSettings();
    if (FAILED(restored)) return restored;
    m_lookaroundStreet.clear();
    m_lookaroundPreviousStreet.clear();
    m_lookaroundCity.clear();
    m_lookaroundPreviousCity.clear();
    m_lookaroundMap.clear();
    m_lookaroundPreviousMap.clear();
    m_pPedometerLast.reset();
    // The answer is made before the engine counts as started, so that
    // nothing can fail once it does.
    const HRESULT answered = com::TextOut(&answer, error.empty() ? load : error);
    if (FAILED(answered)) return answered;
    m_hStopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (m_hStopEvent == nullptr) m_hStopEvent = INVALID_HANDLE_VALUE;
    if (!IsStarted()) return E_OUTOFMEMORY;
    Log(u"GPSCore::Start exited");
    return S_OK;
  });
  if (FAILED(hr)) {
    // A start that failed part way leaves nothing behind.
    SysFreeString(answer);
    ReleaseAfterFailedStart();
    return hr;
  }
  *pResult = answer;
  return S_OK;
}

HRESULT GPSCore::Stop() {
  std::lock_guard<std::recursive_mutex> com(m_csCom);
  if (!IsStarted()) return S_OK;
  return com::Guarded([&]() -> HRESULT {
    Log(u"GPSCore::Stop called");
    StopTimerThread();
    CloseHandle(m_hStopEvent);
    m_hStopEvent = INVALID_HANDLE_VALUE;
    ++m_nStops;
    m_pAutoEvent.reset();

    // The route goes before the maps: closing it tells the map engine.
    if (IsRouteOpen()) RouteCloseInternal();
    ResetRouteFollowing();  // a follow asked for without a route ends too
    m_pExploration.reset();
    ResetPOISearch();
    ReleaseDatabases();
    CloseFavoritesAndAnnotations();
    if (m_pCartovel != nullptr) m_pCartovel->CleanUp();
    m_bstrResourceLibrary.clear();
    GPSStopRecording();

    // Memory that runs out while the state is saved loses the save (each
    // file keeps what it held), never the stop: what follows runs whatever
    // the save answers, and Stop answers what the save did.
    const HRESULT saved = com::Guarded([&] {
      if (m_pUtility != nullptr && m_pUtility->GPSSettings().Record().receiverType != GPSTypeNone &&
          m_pGPS != nullptr) {
        double latitude = 0.0, longitude = 0.0;
        {
          std::lock_guard<std::recursive_mutex> hold(m_pGPS->Lock());
          m_pGPS->Location()->GetLatitude(&latitude);
          m_pGPS->Location()->GetLongitude(&longitude);
        }
        m_pUtility->UpdateReceiverSettings([&](vov::GPSSettings& receiver) {
          receiver.lastLatitude = latitude;
          receiver.lastLongitude = longitude;
        });
      }
      if (m_pUtility != nullptr && m_pUtility->GPSSettings().Record().receiverType != GPSTypeNone) {
        static_cast<void>(m_pUtility->SaveGPSSettings());
      }
      SaveStateToSystemSettings();
      return S_OK;
    });

    Log(u"");
    ResetGPSFix();
    InitGPSPortState();
    m_pVirtual.reset();
    m_pGPS.reset();
    m_pDestination.reset();
    m_pLastLookaroundPOI.reset();
    m_recordingFileName.clear();
    m_lookaroundStreet.clear();
    m_lookaroundPreviousStreet.clear();
    m_lookaroundCity.clear();
    m_lookaroundPreviousCity.clear();
    m_lookaroundMap.clear();
    m_lookaroundPreviousMap.clear();
    ClearEventHistory();
    m_pPedometerLast.reset();
    vov::Utility::Release();
    m_pUtility.reset();
    return saved;
  });
}

void GPSCore::ReleaseDatabases() {
  if (m_pAddressDatabase != nullptr) m_pAddressDatabase->DbClose();
  ClearAddressMapLists();
  m_pAddressDatabase.reset();
  if (m_pPOIDatabase != nullptr) m_pPOIDatabase->DbClose();
  m_pPOIDatabase.reset();
  if (m_pUserDatabase != nullptr) m_pUserDatabase->DbClose();
  m_pUserDatabase.reset();
  for (auto* list : {&m_pPOIIndexList, &m_pPOIResultList}) {
    if (*list != nullptr) (*list)->Clear();
    list->reset();
  }
  m_pLastPOISearchLocation.reset();
}

void GPSCore::ReleaseAfterFailedStart() {
  if (m_hStopEvent != INVALID_HANDLE_VALUE) CloseHandle(m_hStopEvent);
  m_hStopEvent = INVALID_HANDLE_VALUE;
  ReleaseDatabases();
  if (m_pCartovel != nullptr) m_pCartovel->CleanUp();
  m_bstrResourceLibrary.clear();
  // The receiver, the recording and the objects the start made go as at a
  // Stop; the name of a recording asked for before the start is kept, so
  // the next start opens it.
  InitGPSPortState();
  m_pGPS.reset();
  m_pVirtual.reset();
  m_pDestination.reset();
  m_pUtility.reset();
  vov::Utility::Release();
}

// ---- state ---------------------------------------------------------------------------

void GPSCore::ResetState() {
  m_nLostFixCountdown = 0;
  m_nConnectionLostCountdown = 4;
  m_nIntersectionCountdown = 0;
  m_nPOICountdown = 0;
  m_nLookaroundStreetCountdown = 0;
  m_nLookaroundCityCountdown = 0;
  m_nLookaroundMapCountdown = 0;
  m_bLookaroundBusy = false;
  m_bFirstFix = false;
  m_eMode = GPSMode;
  m_nPrevFixQuality = 0;
  m_bDestinationArrived = false;
  m_bArrivedNearVirtual = false;
  m_dLastIntersectionLatitude = 0.0;
  m_dLastIntersectionLongitude = 0.0;
  m_dLookaroundMark = -1.0;
  m_dLookaroundMarkDistance = -1.0;
  m_nLookaroundMarkHeading = -1;
  // The recording is kept across the reset: it belongs to the user, not to
  // the receiver's state.
  const HANDLE recording = m_hRecording;
  m_hRecording = INVALID_HANDLE_VALUE;
  InitGPSPortState();
  m_hRecording = recording;
  ResetGPSFix();
  m_bPaused = false;
  m_bImpliedHeading = false;
}

void GPSCore::SaveStateToSystemSettings() {
  if (m_pUtility == nullptr) return;
  // Gathered in a copy and put back whole under the settings lock.
  vov::SystemSettings settings = m_pUtility->SystemRecord();
  if (m_pVirtual != nullptr) {
    ILocationObject* location = m_pVirtual->Location();
    location->GetLatitude(&settings.virtualLatitude);
    location->GetLongitude(&settings.virtualLongitude);
    CopyText(location, &ILocationObject::GetName, settings.virtualName);
    CopyText(m_pVirtual.get(), &IVirtualObject::GetCurrentStreetName, settings.virtualStreetName);
    SHORT heading = -1;
    if (FAILED(m_pVirtual->GetHeadingDegrees(&heading))) heading = -1;
    // "None" is kept as -1, so it comes back as none.
    settings.virtualHeading = heading >= 0 && heading < 360 ? heading : -1;
    settings.impliedHeading = m_bImpliedHeading;
  }
  if (m_pDestination != nullptr) {
    m_pDestination->GetLatitude(&settings.destinationLatitude);
    m_pDestination->GetLongitude(&settings.destinationLongitude);
    CopyText(m_pDestination.get(), &IDestinationObject::GetName, settings.destinationName);
    CopyText(m_pDestination.get(), &IDestinationObject::GetDescription, settings.destinationDescription);
  }
  m_pUtility->UpdateSystemSettings([&settings](vov::SystemSettings& held) { held = std::move(settings); });
  static_cast<void>(m_pUtility->SaveSystemSettings());
}

HRESULT GPSCore::RestoreStateFromSystemSettings() {
  if (m_pUtility == nullptr) return S_OK;
  const vov::SystemSettings& settings = m_pUtility->SystemSettings().Record();
  m_pVirtual.reset();
  CVirtualObject* virtualObject = nullptr;
  HRESULT hr = CVirtualObject::CreateObject(&virtualObject);
  if (FAILED(hr)) return hr;
  virtualObject->ShareLock(m_pComLock);
  m_pVirtual.reset(virtualObject);
  ILocationObject* location = virtualObject->Location();
  if (FAILED(hr = location->SetName(com::NewBstr(settings.virtualName)))) return hr;
  if (FAILED(hr = virtualObject->SetCurrentStreetName(com::NewBstr(settings.virtualStreetName)))) return hr;
  location->SetLatitude(settings.virtualLatitude);
  location->SetLongitude(settings.virtualLongitude);
  virtualObject->SetHeading(static_cast<SHORT>(settings.virtualHeading));
  m_bImpliedHeading = settings.impliedHeading;
  // The exploration goes on where it stood: the cross streets there are
  // found again on the maps just loaded. A position never set has none to
  // find, and a restore leaves the last description as it was.
  VARIANT_BOOL valid = VARIANT_FALSE;
  if (SUCCEEDED(virtualObject->IsValid(&valid)) && valid == 1) {
    com::Bstr description = std::move(m_bstrLastDescription);
    VirtualUpdateCrossStreets(settings.virtualLatitude, settings.virtualLongitude,
                              static_cast<SHORT>(settings.virtualHeading), UnknownSide);
    m_bstrLastDescription = std::move(description);
  }

  m_pDestination.reset();
  CDestinationObject* destination = nullptr;
  if (FAILED(hr = CDestinationObject::CreateObject(&destination))) return hr;
  m_pDestination.reset(destination);
  if (FAILED(hr = destination->SetName(com::NewBstr(settings.destinationName)))) return hr;
  if (FAILED(hr = destination->SetDescription(com::NewBstr(settings.destinationDescription)))) return hr;
  destination->SetLatitude(settings.destinationLatitude);
  destination->SetLongitude(settings.destinationLongitude);
  return S_OK;
}

// ---- maps and databases ------------------------------------------------------------------

std::u16string GPSCore::LoadMapsAndPOIs() {
  Log(u"LoadMapsAndPOIs: enter");
  if (m_pUtility == nullptr || m_pCartovel == nullptr) {
    return m_pUtility != nullptr ? m_pUtility->LoadResourceString(kTextNoSettings) : std::u16string();
  }
  vov::SystemSettings settings = m_pUtility->SystemRecord();
  // The databases beside the maps do not need the map engine: when memory
  // runs out in it, they are opened all the same (they were closed before a
  // reload) and the failure is reported after.
  std::u16string answer;
  std::u16string mapFolder = settings.mapPOIDirectory;
  bool mapMemoryRanOut = false;
  try {
    const com::Bstr requested = com::NewBstr(settings.mapPOIDirectory);
    const com::Bstr settingsFolder = com::NewBstr(m_pUtility->SystemSettings().SettingsDirectory());
    com::Bstr unused;
    BSTR raw = nullptr;
    const HRESULT initialized = m_pCartovel->Initalize(
        requested, settingsFolder, unused, settings.searchOtherMapDirectories ? VARIANT_TRUE : VARIANT_FALSE, &raw);
    com::Bstr result;
    result.Reset(raw);
    // Memory that ran out in the map engine fails the load rather than leaving
    // the engine without its maps under an empty answer.
    if (initialized == E_OUTOFMEMORY) throw std::bad_alloc();
    answer = com::BstrView(result);

    if (answer != u"OK") {
      Log(u"  LoadMapsAndPOIs: m_pCartovel->Initalize failed:" + answer);
    } else {
      raw = nullptr;
      const HRESULT named = m_pCartovel->get_MapPath(&raw);
      com::Bstr found;
      found.Reset(raw);
      // Without the folder's name (memory ran out) the settings would be given
      // an empty map folder below.
      if (FAILED(named)) throw std::bad_alloc();
      const std::u16string foundFolder(com::BstrView(found));
      // The map engine names the folder with its trailing separator; the
      // one the settings give is the same folder with or without it.
      mapFolder = foundFolder;
      if (vov::MakeDirectoryPath(foundFolder) != vov::MakeDirectoryPath(settings.mapPOIDirectory)) {
        Log(u"  LoadMapsAndPOIs:Unable to find map   to desired folder");
        Log(settings.mapPOIDirectory);
        Log(u"  LoadMapsAndPOIs:Using the following instead");
        Log(foundFolder);
        settings.mapPOIDirectory = foundFolder;
        m_pUtility->UpdateSystemSettings([&foundFolder](vov::SystemSettings& held) { held.mapPOIDirectory = foundFolder; });
        static_cast<void>(m_pUtility->SaveSystemSettings());
      } else {
        Log(u"  LoadMapsAndPOIs: maps loaded");
      }
    }
  } catch (const std::bad_alloc&) {
    mapMemoryRanOut = true;
  }
  const com::Bstr folder = com::NewBstr(mapFolder);
  const std::u16string directory = vov::MakeDirectoryPath(mapFolder);

  if (m_pAddressDatabase != nullptr) {
    m_pAddressDatabase->DbClose();
    LONG count = 0;
    ClearAddressMapLists();
    m_pAddressDatabase->DbOpen(folder, &count);
    Log(platform::FormatW(u"  LoadMapsAndPOIs::City/Postal DBs Loaded = %d", {count}));
    LoadAddressMapLists();
  }
  if (m_pPOIDatabase != nullptr) {
    m_pPOIDatabase->DbClose();
    m_pCartovel->UnRegisterAllUserPOIs();
    LONG count = 0;
    m_pPOIDatabase->DbOpen(folder, &count);
    EnumerateMapAndPOIFiles(mapFolder);
    Log(platform::FormatW(u"  LoadMapsAndPOIs::POI DBs Loaded = %d", {count}));
  }
  if (m_pUserDatabase != nullptr) {
    m_pUserDatabase->DbClose();
    const struct {
      const char16_t* file;
      const char16_t* line;
    } userFiles[] = {{u"History.hdb", u"  LoadMapsAndPOIs::History DBs Loaded = %d"},
                     {u"Favorites.fdb", u"  LoadMapsAndPOIs::Favorites DBs Loaded = %d"},
                     {u"Annotations.adb", u"  LoadMapsAndPOIs::Annotations DBs Loaded = %d"}};
    // The server counts every file it holds open; each line tells what its
    // own file added (1 when it opened), not the running total.
    LONG openBefore = 0;
    for (const auto& user : userFiles) {
      LONG open = 0;
      m_pUserDatabase->DbOpen(com::NewBstr(directory + user.file), &open);
      Log(platform::FormatW(user.line, {open > openBefore ? open - openBefore : 0}));
      if (open > openBefore) openBefore = open;
    }
  }
  LoadAnnotationsList();
  Log(u"LoadMapsAndPOIs: exit");
  if (mapMemoryRanOut) throw std::bad_alloc();
  return answer;
}

void GPSCore::UnloadMapsAndPOIs() {
  if (!IsStarted()) return;
  ResetPOISearch();
  if (m_pCartovel != nullptr) m_pCartovel->CleanUp();
  if (m_pAddressDatabase != nullptr) m_pAddressDatabase->DbClose();
  ClearAddressMapLists();
  if (m_pPOIDatabase != nullptr) m_pPOIDatabase->DbClose();
  if (m_pCartovel != nullptr) m_pCartovel->UnRegisterAllUserPOIs();
  if (m_pUserDatabase != nullptr) m_pUserDatabase->DbClose();
  CloseFavoritesAndAnnotations();
}

SHORT GPSCore::SystemMapsPOIsLoadInternal() {
  if (!IsStarted()) return 0;
  UnloadMapsAndPOIs();
  Log(u"SystemMapsPOIsLoadInternal: Switching Maps and POIs");
  if (m_pCartovel == nullptr) return 0;
  if (!m_bstrResourceLibrary.empty()) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    m_pCartovel->SetResources(com::NewBstr(m_bstrResourceLibrary), &loaded);
  }
  LoadMapsAndPOIs();
  SHORT maps = 0;
  m_pCartovel->NumberOfMapsLoaded(&maps);
  return maps;
}

LONG GPSCore::EnumerateMapAndPOIFiles(std::u16string_view folder) {
  if (m_pPOIDatabase == nullptr || m_pCartovel == nullptr) return 0;
  const std::u16string directory = vov::MakeDirectoryPath(folder);
  const std::u16string pattern = directory + u"*.pdb";
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  LONG standAlone = 0;
  do {
    const std::u16string file = directory + found.cFileName;
    const std::u16string base(vov::GetBaseNameWithoutExtension(file));
    // A database beside a map of the same name belongs to that map's
    // points; only the others are the user's own points.
    if (vov::FileExists(directory + base + u".rmf")) continue;
    ++standAlone;
    const com::Bstr name = com::NewBstr(file);
    VARIANT list;
    VariantInit(&list);
    VARIANT_BOOL any = VARIANT_FALSE;
    if (SUCCEEDED(m_pPOIDatabase->DbPOIListSearchInfos(name, &list, &any)) && any != VARIANT_FALSE) {
      com::VariantArrayView entries;
      if (SUCCEEDED(entries.Open(&list)) && entries.size() > 0) {
        VARIANT_BOOL registered = VARIANT_FALSE;
        m_pCartovel->RegisterUserPOIs(name, &list, &registered);
      }
    }
    VariantClear(&list);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return standAlone;
}

// ---- language library -----------------------------------------------------------------

bool GPSCore::SetResourcesInternal(std::u16string_view path) {
  if (m_pUtility == nullptr) m_pUtility = vov::Utility::Instance();
  if (m_pUtility == nullptr) return false;
  const bool exists = vov::FileExists(path);
  const bool loaded = m_pUtility->SetResources(path);
  if (loaded) {
    m_bstrResourceLibrary.assign(path);
    if (m_pCartovel != nullptr) {
      VARIANT_BOOL mapLoaded = VARIANT_FALSE;
      m_pCartovel->SetResources(com::NewBstr(path), &mapLoaded);
    }
  } else {
    Log(u" Last Error:" + platform::Utf8ToUtf16(platform::LastModuleError()) + u":");
  }
  Log(platform::FormatW(u"SetResourcesInternal: %s, Exists:%d, Loaded:%d.", {path, exists ? 1 : 0, loaded ? 1 : 0}));
  Log(m_pUtility->LoadResourceString(kTextVersion));
  return loaded;
}

bool GPSCore::GetDefaultResourceLibraryName() {
  return SetResourcesInternal(vov::Utility::DefaultLanguageLibraryPath());
}

// ---- start locations ---------------------------------------------------------------------

namespace {

// The start-locations text of the module that holds the engine; empty when
// the module has none. The engine's own code finds its module by an address
// in it; the module is loaded again by that path only to hold it while the
// bytes are copied.
std::string LoadStartLocations() {
  const std::string path = com::ModulePathOf(reinterpret_cast<const void*>(&LoadStartLocations));
  if (path.empty()) return {};
  platform::ModuleOwner module(LoadLibraryW(platform::Utf8ToUtf16(path).c_str()));
  if (module == nullptr) return {};
  HRSRC entry = FindResourceW(module.get(), MAKEINTRESOURCEW(vov::kStartLocationsResourceId),
                              vov::kStartLocationsResourceType);
  if (entry == nullptr) return {};
  HGLOBAL data = LoadResource(module.get(), entry);
  const DWORD size = SizeofResource(module.get(), entry);
  const void* bytes = data != nullptr ? LockResource(data) : nullptr;
  if (bytes == nullptr) return {};
  return std::string(static_cast<const char*>(bytes), size);
}

}  // namespace

// The region's start, or E_INVALIDARG when no start location names it (the
// engine's module holds none, or none for this name): the virtual position
// then stays where it is. Moving it to an empty location would put it at
// 0 degrees, 0 degrees, far from any map, and tell the caller it worked.
HRESULT GPSCore::ParseStartLocations(std::u16string_view mapName) {
  if (m_pVirtual == nullptr) return E_FAIL;
  const std::optional<vov::StartLocation> start = vov::FindStartLocation(LoadStartLocations(), mapName);
  if (!start) {
    Log(u"GPSCore::ParseStartLocations no start location names the map");
    return E_INVALIDARG;
  }

  ILocationObject* found = nullptr;
  const HRESULT hr = CLocationObject::CreateInstance(&found);
  if (FAILED(hr)) return hr;
  std::unique_ptr<ILocationObject, com::Releaser> location(found);
  std::u16string houseNumber, street, city, state;
  std::u16string placeName(mapName);
  if (GetStreetCityState(start->latitude, start->longitude, -1, &houseNumber, &street, &city, &state)) {
    placeName = ComposePlaceText(street, u"", city, state, u"");
  }
  location->SetName(com::NewBstr(placeName));
  location->SetLatitude(start->latitude);
  location->SetLongitude(start->longitude);
  // The virtual position moves to the region's start, with the streets met
  // there found as for any new virtual position.
  VirtualSetInternal(location.get(), -1, u"", u"", true, true);
  return S_OK;
}
