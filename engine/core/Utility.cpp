/*
 * Keeps the engine's one shared set of settings and its language library. Instance builds a single
 * Utility under a global lock: it loads the language library first, then makes default system,
 * receiver and look-around settings and two route settings objects. Load* read a settings file
 * into a fresh default object and swap it in (the system, receiver and route ones under
 * m_settingsLock). Every file except the system one is found in the folder the system settings
 * name, so LoadSystemSettings must run before the others. Set* read a user's object getter by
 * getter, check its texts and paths, store the result and save its file; Copy* hand out new
 * objects holding a snapshot.
 */
#include "engine/core/Utility.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

#include "platform/com/accessors.h"
#include "platform/com/atl.h"
#include "platform/com/guard.h"
#include "platform/os/debug.h"
#include "platform/os/resource.h"
#include "platform/os/text.h"

namespace vov {

namespace {

// Guards g_instance and g_defaultLanguage. When the constructor runs from Instance it runs under
// this lock, so the constructor must not call Instance, Existing or the default-language methods:
// std::mutex is not recursive.
std::mutex g_instanceLock;
std::shared_ptr<Utility> g_instance;
std::u16string g_defaultLanguage;  // empty: beside the engine's module

// Callers hold g_instanceLock. A path set through SetDefaultLanguageLibrary wins; otherwise the
// library sits in the folder of the module that holds this code. That module is found from the
// address of EndsWithPathSeparator. If the module path has no '/', the result is empty, and
// SetResources then loads nothing.
std::u16string DefaultLanguagePath() {
  if (!g_defaultLanguage.empty()) return g_defaultLanguage;
  const std::string module = com::ModulePathOf(reinterpret_cast<const void*>(&EndsWithPathSeparator));
  const std::size_t slash = module.find_last_of('/');
  if (slash == std::string::npos) return {};
  return platform::Utf8ToUtf16(module.substr(0, slash + 1) + "Lexiforn_EN.so");
}

// Throws instead of returning a failure, for use in the constructor and inside guarded steps. The
// caller owns the returned object and hands it straight to a holder.
template <class T>
T* Make() {
  T* object = nullptr;
  if (FAILED(T::CreateObject(&object))) throw std::bad_alloc();
  return object;
}

// Reads a text property through its getter into `out`.
template <class I>
HRESULT ReadText(I* object, HRESULT (STDMETHODCALLTYPE I::*getter)(BSTR*), std::u16string& out) {
  // The string is handed to com::Bstr before the result is checked, so it is held whatever the
  // getter returns. `out` is written only on success.
  BSTR raw = nullptr;
  const HRESULT hr = (object->*getter)(&raw);
  com::Bstr text;
  text.Reset(raw);
  if (FAILED(hr)) return hr;
  out.assign(com::BstrView(text));
  return S_OK;
}

// Whether a text the user sets may take the place of the held one: the held
// text may stay as it is; a new one must fit its field in the settings file
// and hold no control character.
bool IsStorableText(const std::u16string& next, const std::u16string& held) {
  // Example: if the held author is "Home", then "Home" passes as it is. A new name longer than
  // kMaxSettingsTextLength fails, and so does one holding a tab.
  return next == held || (next.size() <= kMaxSettingsTextLength && !HasControlCharacter(next));
}

// The same for a folder or file the engine reads and writes by that name.
bool IsStorablePath(const std::u16string& next, const std::u16string& held) {
  // Keeping the held path passes even when that path is not a device path, so an older stored
  // value never blocks saving the other fields.
  return next == held || IsDevicePath(next);
}

// The receiver's port is the name followed by its number and ":" ("COM4:"):
// ASCII letters only, few of them. An empty name names no port.
bool IsStorablePortName(const std::u16string& next, const std::u16string& held) {
  // Example: "COM" passes; "COM4" fails on the digit; a name of 17 letters fails on length. An
  // empty name passes because the loop never runs.
  constexpr std::size_t kMaxPortNameLength = 16;
  if (next == held) return true;
  if (next.size() > kMaxPortNameLength) return false;
  for (const char16_t c : next) {
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return false;
  }
  return true;
}

template <class I>
HRESULT ReadFlag(I* object, HRESULT (STDMETHODCALLTYPE I::*getter)(VARIANT_BOOL*), bool& out) {
  // Any nonzero VARIANT_BOOL counts as true. `out` keeps its value when the getter fails.
  VARIANT_BOOL value = VARIANT_FALSE;
  const HRESULT hr = (object->*getter)(&value);
  if (SUCCEEDED(hr)) out = value != 0;
  return hr;
}

}  // namespace

bool EndsWithPathSeparator(std::u16string_view text) {
  // Both separators are accepted whatever the platform. An empty text gives false.
  return !text.empty() && (text.back() == u'/' || text.back() == u'\\');
}

// ---- lifetime -------------------------------------------------------------------------

std::shared_ptr<Utility> Utility::Instance() {
  // The object is created at most once and only on first use. If the constructor throws,
  // g_instance stays null and the next call tries again.
  std::lock_guard<std::mutex> hold(g_instanceLock);
  if (g_instance == nullptr) g_instance.reset(new Utility());
  return g_instance;
}

// Never creates. It gives null before the first Instance call or after Release.
std::shared_ptr<Utility> Utility::Existing() {
  std::lock_guard<std::mutex> hold(g_instanceLock);
  return g_instance;
}

// After this, Instance builds a new Utility. Callers still holding the old pointer keep a working
// object until they let it go.
void Utility::Release() {
  std::shared_ptr<Utility> instance;
  {
    std::lock_guard<std::mutex> hold(g_instanceLock);
    instance.swap(g_instance);
  }
  // Destroyed here, outside the lock, unless someone still holds it.
}

std::u16string Utility::DefaultLanguageLibraryPath() {
  std::lock_guard<std::mutex> hold(g_instanceLock);
  return DefaultLanguagePath();
}

// This takes effect only for instances constructed later. An empty path brings back the library
// beside the module.
void Utility::SetDefaultLanguageLibrary(std::u16string path) {
  std::lock_guard<std::mutex> hold(g_instanceLock);
  g_defaultLanguage = std::move(path);
}

// The library is loaded before the settings are made, so that the default
// look-around category names come in the user's language.
// The settings it holds are the engine's own state, not objects in
// circulation: they are made as internal objects (see com::InternalObjects).
Utility::Utility() {
  // Each settings object is made in turn, and any failure throws bad_alloc. Members already filled
  // are then destroyed as the partly built object unwinds. A language library that fails to load
  // does not stop construction.
  const com::InternalObjects internal;
  SetResources(DefaultLanguagePath());
  CSystemSettingsObject* system = nullptr;
  CLookaroundSettingsObject* lookaround = nullptr;
  if (FAILED(NewDefaultSystemSettings(&system))) throw std::bad_alloc();
  m_systemSettings.reset(system);
  m_receiverSettings.reset(Make<CGPSSettingsObject>());
  if (FAILED(NewDefaultLookaroundSettings(&lookaround))) throw std::bad_alloc();
  m_lookaroundSettings.reset(lookaround);
  m_virtualRouteSettings.reset(Make<CRouteSettingsObject>());
  m_gpsRouteSettings.reset(Make<CRouteSettingsObject>());
}

Utility::~Utility() = default;

// ---- language library -----------------------------------------------------------------

bool Utility::SetResources(std::u16string_view path) {
  // Before the swap this owns the new library; after it, the old one. The old library is therefore
  // freed when `next` leaves scope, outside m_languageLock.
  platform::ModuleOwner next;
  if (!path.empty()) {
    const std::u16string name(path);
    next.reset(LoadLibraryW(name.c_str()));
  }
  // A library that does not load never costs the texts there are.
  if (next == nullptr) return false;
  {
    // Texts are read from the library under the lock: once the new one is in
    // place no reader holds the old one, which is let go after.
    const std::lock_guard<std::mutex> hold(m_languageLock);
    std::swap(m_language, next);
  }
  return true;
}

// True once any SetResources call has succeeded, because a failed call leaves the held library in
// place.
bool Utility::LanguageLoaded() const {
  const std::lock_guard<std::mutex> hold(m_languageLock);
  return m_language != nullptr;
}

std::u16string Utility::LoadResourceString(UINT id) const {
  // The lock is held while the string is read, so SetResources cannot swap out and free the
  // library mid-read. The text is returned as a copy.
  const std::lock_guard<std::mutex> hold(m_languageLock);
  return platform::LoadStringResource(m_language.get(), id);
}

std::u16string Utility::FormatResourceString(UINT id, std::initializer_list<platform::FormatArg> args) const {
  // m_languageLock is taken only inside LoadResourceString, so formatting and trimming run without
  // it.
  std::u16string text = platform::FormatW(LoadResourceString(id), args);
  // Never leave half of a surrogate pair at the end.
  if (text.size() > kMaxFormattedLength) text.resize(platform::CutBeforePair(text.data(), kMaxFormattedLength));
  return text;
}

std::u16string Utility::GetOrdinalSuffix(LONG n) const {
  // Only the magnitude decides the suffix, so -3 and 3 both give "rd".
  const long long magnitude = std::llabs(static_cast<long long>(n));
  // Examples: 11, 12, 13, 111 and 212 take "th", because their last two digits are 11 to 13. 21
  // takes "st", 102 "nd", 23 "rd", and 0 and 14 "th".
  const long long lastTwo = magnitude % 100;
  if (lastTwo >= 11 && lastTwo <= 13) return LoadResourceString(kOrdinalTh);
  switch (magnitude % 10) {
    case 1: return LoadResourceString(kOrdinalSt);
    case 2: return LoadResourceString(kOrdinalNd);
    case 3: return LoadResourceString(kOrdinalRd);
    default: return LoadResourceString(kOrdinalTh);
  }
}

// ---- new, load, save ------------------------------------------------------------------

HRESULT Utility::NewDefaultSystemSettings(CSystemSettingsObject** out) const {
  // The caller gets either a whole object or nothing. If the guarded step fails, the new object is
  // released and *out is set to null.
  HRESULT hr = CSystemSettingsObject::CreateObject(out);
  if (FAILED(hr)) return hr;
  hr = com::Guarded([&] {
    (*out)->SetSettingsFolder(kDefaultSettingsDirectory);
    return S_OK;
  });
  if (FAILED(hr)) {
    (*out)->Release();
    *out = nullptr;
  }
  return hr;
}

// Receiver settings need no defaults beyond what CreateObject gives them.
HRESULT Utility::NewDefaultGPSSettings(CGPSSettingsObject** out) const { return CGPSSettingsObject::CreateObject(out); }

HRESULT Utility::NewDefaultLookaroundSettings(CLookaroundSettingsObject** out) const {
  HRESULT hr = CLookaroundSettingsObject::CreateObject(out);
  if (FAILED(hr)) return hr;
  // The default names come from the language library through DefaultCategoryName and
  // DefaultSubCategoryName. A failing SetRecord is returned after the object is released.
  hr = com::Guarded([&] {
    vov::LookaroundSettings record;
    record.categoryName = DefaultCategoryName();
    record.subCategoryName = DefaultSubCategoryName();
    return (*out)->SetRecord(record);
  });
  if (FAILED(hr)) {
    (*out)->Release();
    *out = nullptr;
  }
  return hr;
}

vov::SystemSettings Utility::SystemRecord() const {
  // Each getter returns a copy taken under m_settingsLock, so the caller sees one consistent
  // record even while an Update* or Set* runs.
  const std::lock_guard<std::mutex> hold(m_settingsLock);
  return m_systemSettings->Record();
}

vov::GPSSettings Utility::ReceiverRecord() const {
  const std::lock_guard<std::mutex> hold(m_settingsLock);
  return m_receiverSettings->Record();
}

vov::RouteSettings Utility::RouteRecord(Mode mode) const {
  const std::lock_guard<std::mutex> hold(m_settingsLock);
  return (mode == VirtualMode ? m_virtualRouteSettings : m_gpsRouteSettings)->Record();
}

void Utility::UpdateSystemSettings(const std::function<void(vov::SystemSettings&)>& change) {
  // `change` runs under m_settingsLock, so it must not call any method of this class that takes
  // that lock. Nothing is saved here; call the matching Save* afterwards to keep the change.
  const std::lock_guard<std::mutex> hold(m_settingsLock);
  change(m_systemSettings->Record());
}

void Utility::UpdateReceiverSettings(const std::function<void(vov::GPSSettings&)>& change) {
  const std::lock_guard<std::mutex> hold(m_settingsLock);
  change(m_receiverSettings->Record());
}

void Utility::UpdateRouteSettings(Mode mode, const std::function<void(vov::RouteSettings&)>& change) {
  const std::lock_guard<std::mutex> hold(m_settingsLock);
  change(RouteSettings(mode).Record());
}

HRESULT Utility::LoadSystemSettings(std::u16string_view folder, SettingsReadReport* report) {
  const com::InternalObjects internal;  // held, as the ones they replace
  CSystemSettingsObject* raw = nullptr;
  // The file is read into a fresh default object, so any field the file lacks keeps its default
  // instead of the held value.
  HRESULT hr = NewDefaultSystemSettings(&raw);
  if (FAILED(hr)) return hr;
  Held<CSystemSettingsObject> loaded(raw);
  // An empty folder, or one outside the device root, is never read or
  // written: the default folder serves instead.
  if (!IsUsableSettingsFolder(folder)) folder = kDefaultSettingsDirectory;
  return com::Guarded([&] {
    const SettingsReadReport read =
        LoadSettingsFile(SettingsFilePath(folder, kSystemSettingsFileName), loaded->Record());
    // Nor are maps read, or the user's databases kept, outside the device
    // root, whatever folder the file names.
    std::u16string& maps = loaded->Record().mapPOIDirectory;
    // An empty map folder is left as it is; only a non-empty folder outside the device root is
    // replaced.
    if (!maps.empty() && !IsDevicePath(maps)) {
      OutputDebugStringW(u"Settings file GPSSystemSettings.inf: map folder outside the device; the default used\n");
      maps = kDefaultMapPOIDirectory;
    }
    loaded->SetSettingsFolder(folder);
    if (report != nullptr) *report = read;
    {
      const std::lock_guard<std::mutex> hold(m_settingsLock);
      // The held object is replaced only as the last step. A throw before this point leaves the
      // old settings in place.
      m_systemSettings = std::move(loaded);
    }
    return S_OK;
  });
}

HRESULT Utility::LoadGPSSettings(SettingsReadReport* report) {
  const com::InternalObjects internal;  // held, as the ones they replace
  CGPSSettingsObject* raw = nullptr;
  HRESULT hr = NewDefaultGPSSettings(&raw);
  if (FAILED(hr)) return hr;
  Held<CGPSSettingsObject> loaded(raw);
  return com::Guarded([&] {
    const SettingsReadReport read = LoadSettingsFile(
        SettingsFilePath(m_systemSettings->SettingsDirectory(), kGPSSettingsFileName), loaded->Record());
    if (report != nullptr) *report = read;
    {
      const std::lock_guard<std::mutex> hold(m_settingsLock);
      m_receiverSettings = std::move(loaded);
    }
    return S_OK;
  });
}

HRESULT Utility::LoadLookaroundSettings(SettingsReadReport* report) {
  const com::InternalObjects internal;  // held, as the ones they replace
  CLookaroundSettingsObject* raw = nullptr;
  HRESULT hr = NewDefaultLookaroundSettings(&raw);
  if (FAILED(hr)) return hr;
  Held<CLookaroundSettingsObject> loaded(raw);
  return com::Guarded([&] {
    vov::LookaroundSettings record = loaded->Record();
    const SettingsReadReport read = LoadSettingsFile(
        SettingsFilePath(m_systemSettings->SettingsDirectory(), kLookaroundSettingsFileName), record);
    // The record goes through SetRecord rather than straight into Record(), and a failure there is
    // returned before anything is replaced.
    HRESULT set = loaded->SetRecord(record);
    if (FAILED(set)) return set;
    if (report != nullptr) *report = read;
    m_lookaroundSettings = std::move(loaded);
    return S_OK;
  });
}

HRESULT Utility::LoadRouteSettings(SettingsReadReport* report) {
  const com::InternalObjects internal;  // held, as the ones they replace
  Held<CRouteSettingsObject> gpsMode, virtualMode;
  return com::Guarded([&] {
    // The objects are made inside the guarded step because Make throws when creation fails.
    gpsMode.reset(Make<CRouteSettingsObject>());
    virtualMode.reset(Make<CRouteSettingsObject>());
    // One file holds both modes, read in this order: the GPS-mode route settings first, then the
    // virtual-mode ones.
    const SettingsReadReport read =
        LoadSettingsFile(SettingsFilePath(m_systemSettings->SettingsDirectory(), kRouteSettingsFileName),
                         gpsMode->Record(), virtualMode->Record());
    if (report != nullptr) *report = read;
    {
      const std::lock_guard<std::mutex> hold(m_settingsLock);
      m_gpsRouteSettings = std::move(gpsMode);
      m_virtualRouteSettings = std::move(virtualMode);
    }
    return S_OK;
  });
}

namespace {

template <class Format>
SettingsFileResult SaveGuarded(std::u16string_view folder, std::u16string_view name, Format&& format) {
  try {
    // `format` is called inside the try, so an exception while building the text or writing it
    // becomes kWriteFailed.
    return SaveSettingsFile(SettingsFilePath(folder, name), format());
  } catch (...) {
    return SettingsFileResult::kWriteFailed;
  }
}

}  // namespace

SettingsFileResult Utility::SaveSystemSettings() {
  // All four files are written to the folder the held system settings name.
  return SaveGuarded(m_systemSettings->SettingsDirectory(), kSystemSettingsFileName,
                     [&] { return FormatSystemSettings(m_systemSettings->Record()); });
}
SettingsFileResult Utility::SaveGPSSettings() {
  return SaveGuarded(m_systemSettings->SettingsDirectory(), kGPSSettingsFileName,
                     [&] { return FormatGPSSettings(m_receiverSettings->Record()); });
}
SettingsFileResult Utility::SaveLookaroundSettings() {
  return SaveGuarded(m_systemSettings->SettingsDirectory(), kLookaroundSettingsFileName,
                     [&] { return FormatLookaroundSettings(m_lookaroundSettings->Record()); });
}
SettingsFileResult Utility::SaveRouteSettings() {
  return SaveGuarded(m_systemSettings->SettingsDirectory(), kRouteSettingsFileName, [&] {
    return FormatRouteSettings(m_gpsRouteSettings->Record(), m_virtualRouteSettings->Record());
  });
}

// ---- copies ---------------------------------------------------------------------------

HRESULT Utility::CopySystemSettings(ISystemSettingsObject** out) const {
  // *out is cleared first, so any failure leaves the caller with null. On success the caller owns
  // the new object.
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CSystemSettingsObject* copy = nullptr;
  HRESULT hr = CSystemSettingsObject::CreateObject(&copy);
  if (FAILED(hr)) return hr;
  Held<CSystemSettingsObject> owner(copy);
  return com::Guarded([&] {
    // The record is copied through SystemRecord, under m_settingsLock. The settings folder is
    // copied as well, so the copy names the same folder.
    copy->Record() = SystemRecord();
    copy->SetSettingsFolder(m_systemSettings->SettingsDirectory());
    *out = owner.release();
    return S_OK;
  });
}

HRESULT Utility::CopyGPSSettings(IGPSSettingsObject** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CGPSSettingsObject* copy = nullptr;
  HRESULT hr = CGPSSettingsObject::CreateObject(&copy);
  if (FAILED(hr)) return hr;
  Held<CGPSSettingsObject> owner(copy);
  return com::Guarded([&] {
    // The record is copied through ReceiverRecord, under m_settingsLock.
    copy->Record() = ReceiverRecord();
    *out = owner.release();
    return S_OK;
  });
}

HRESULT Utility::CopyLookaroundSettings(ILookaroundSettingsObject** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CLookaroundSettingsObject* copy = nullptr;
  HRESULT hr = CLookaroundSettingsObject::CreateObject(&copy);
  if (FAILED(hr)) return hr;
  Held<CLookaroundSettingsObject> owner(copy);
  return com::Guarded([&] {
    HRESULT set = copy->SetRecord(m_lookaroundSettings->Record());
    if (FAILED(set)) return set;
    *out = owner.release();
    return S_OK;
  });
}

HRESULT Utility::CopyRouteSettings(Mode mode, IRouteSettingsObject** out) const {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  CRouteSettingsObject* copy = nullptr;
  HRESULT hr = CRouteSettingsObject::CreateObject(&copy);
  if (FAILED(hr)) return hr;
  // RouteRecord picks the virtual-mode record for VirtualMode and the GPS-mode record for any
  // other mode.
  copy->Record() = RouteRecord(mode);
  *out = copy;
  return S_OK;
}

// ---- set from the user's objects ------------------------------------------------------

HRESULT Utility::SetSystemSettings(ISystemSettingsObject* s, bool* mapsChanged) {
  // The flag is cleared before any check, so it is false on every failure path.
  if (mapsChanged != nullptr) *mapsChanged = false;
  if (s == nullptr) return E_POINTER;
  return com::Guarded([&] {
    // The copy starts from the held record, so a field that no getter reads keeps its held value.
    vov::SystemSettings next = m_systemSettings->Record();
    std::u16string settingsDirectory;
    VARIANT_BOOL checkForNewMaps = VARIANT_FALSE;
    // The getters run in order and stop at the first failure. Nothing held changes unless every
    // getter and every check succeeds.
    HRESULT hr = s->GetHeadingMode(&next.headingMode);
    if (SUCCEEDED(hr)) hr = ReadText(s, &ISystemSettingsObject::GetMapPOIDirectory, next.mapPOIDirectory);
    if (SUCCEEDED(hr)) hr = ReadText(s, &ISystemSettingsObject::GetSettingsDirectory, settingsDirectory);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &ISystemSettingsObject::GetStreetNamesDetailed, next.streetNamesDetailed);
    if (SUCCEEDED(hr)) hr = s->GetUnits(&next.units);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &ISystemSettingsObject::GetIncludeSpellDecorators, next.includeSpellDecorators);
    // Both distances are asked for in Imperial units, because the record keeps them in feet.
    if (SUCCEEDED(hr)) hr = s->GetArrivalDistance(Imperial, &next.arrivalDistanceFeet);
    if (SUCCEEDED(hr)) hr = s->GetArrivedNearThreshold(Imperial, &next.arrivedNearThresholdFeet);
    if (SUCCEEDED(hr)) hr = s->GetDefaultCompassDescriptions(&next.defaultCompassDescriptions);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &ISystemSettingsObject::GetSearchOtherMapDirectories, next.searchOtherMapDirectories);
    if (SUCCEEDED(hr)) hr = ReadText(s, &ISystemSettingsObject::GetPOIAuthor, next.poiAuthor);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &ISystemSettingsObject::GetVirtualSideOfStreetTracking, next.virtualSideOfStreetTracking);
    if (SUCCEEDED(hr)) hr = s->ShouldCheckForNewMaps(&checkForNewMaps);
    if (FAILED(hr)) return hr;
    const vov::SystemSettings& held = m_systemSettings->Record();
    if (!IsStorablePath(next.mapPOIDirectory, held.mapPOIDirectory) ||
        !IsStorableText(next.poiAuthor, held.poiAuthor)) {
      return E_INVALIDARG;
    }
    // Example: if the map folder is unchanged but ShouldCheckForNewMaps gave VARIANT_TRUE,
    // mapsChanged is still true.
    const bool changed = next.mapPOIDirectory != m_systemSettings->Record().mapPOIDirectory || checkForNewMaps != 0;
    // An empty folder, or one outside the device root, is never used: the
    // settings stay where they were.
    std::u16string folder =
        IsUsableSettingsFolder(settingsDirectory) ? settingsDirectory : m_systemSettings->SettingsDirectory();
    m_systemSettings->SetSettingsFolder(folder);
    {
      const std::lock_guard<std::mutex> hold(m_settingsLock);
      m_systemSettings->Record() = std::move(next);
    }
    // S_OK means the new settings are held; the result of writing the file is not passed on.
    SaveSystemSettings();
    if (mapsChanged != nullptr) *mapsChanged = changed;
    return S_OK;
  });
}

HRESULT Utility::SetGPSSettings(IGPSSettingsObject* s, bool* sourceChanged, bool* reopen) {
  if (sourceChanged != nullptr) *sourceChanged = false;
  if (reopen != nullptr) *reopen = false;
  if (s == nullptr) return E_POINTER;
  return com::Guarded([&] {
    // Unlike SetSystemSettings, this starts from a default record, and each of its fields is
    // filled from a getter.
    vov::GPSSettings next;
    HRESULT hr = s->GetGPSBaudRate(&next.baudRate);
    if (SUCCEEDED(hr)) hr = ReadText(s, &IGPSSettingsObject::GetGPSPortName, next.portName);
    if (SUCCEEDED(hr)) hr = s->GetGPSPortNumber(&next.portNumber);
    if (SUCCEEDED(hr)) hr = s->GetGPSReceiverType(&next.receiverType);
    if (SUCCEEDED(hr)) hr = ReadText(s, &IGPSSettingsObject::GetSimulatedGPSFile, next.simulatedGPSFile);
    if (SUCCEEDED(hr)) hr = ReadText(s, &IGPSSettingsObject::GetGPSReceiverName, next.receiverName);
    if (SUCCEEDED(hr)) hr = s->GetGPSLastLatitude(&next.lastLatitude);
    if (SUCCEEDED(hr)) hr = s->GetGPSLastLongitude(&next.lastLongitude);
    if (SUCCEEDED(hr)) hr = s->GetHeadingAveragingMode(&next.headingAveragingMode);
    if (SUCCEEDED(hr)) hr = s->GetPedestrianHeadingAveragingSeconds(&next.pedestrianHeadingAveragingSeconds);
    if (SUCCEEDED(hr)) hr = s->GetInertialReceiverUserHeight(&next.inertialReceiverUserHeight);
    if (FAILED(hr)) return hr;
    const vov::GPSSettings& held = m_receiverSettings->Record();
    // An empty simulated-data file is always accepted; a non-empty one must pass IsStorablePath.
    if (!IsStorableText(next.receiverName, held.receiverName) ||
        !IsStorablePortName(next.portName, held.portName) ||
        !(next.simulatedGPSFile.empty() || IsStorablePath(next.simulatedGPSFile, held.simulatedGPSFile))) {
      return E_INVALIDARG;
    }
    // Example: changing only the receiver name sets sourceChanged. Changing only the baud rate
    // does not, but it does set `port`.
    const bool source = next.receiverType != held.receiverType || next.simulatedGPSFile != held.simulatedGPSFile ||
                        next.receiverName != held.receiverName;
    const bool averaging = next.pedestrianHeadingAveragingSeconds != held.pedestrianHeadingAveragingSeconds ||
                           next.headingAveragingMode != held.headingAveragingMode;
    // A port opened at another rate or on another name must be reopened even
    // when the averaging changed with it.
    const bool port = next.baudRate != held.baudRate || next.portName != held.portName ||
                      next.portNumber != held.portNumber;
    {
      const std::lock_guard<std::mutex> hold(m_settingsLock);
      m_receiverSettings->Record() = std::move(next);
    }
    SaveGPSSettings();
    if (sourceChanged != nullptr) *sourceChanged = source;
    if (reopen != nullptr) *reopen = source || port || !averaging;
    return S_OK;
  });
}

HRESULT Utility::SetLookaroundSettings(ILookaroundSettingsObject* s) {
  if (s == nullptr) return E_POINTER;
  return com::Guarded([&] {
    vov::LookaroundSettings next;
    IPOICategoryObject* category = nullptr;
    IPOISubCategoryObject* subCategory = nullptr;
    HRESULT hr = s->GetCommercialCategoryToScanFor(&category);
    // Each returned object is handed to a releasing holder at once, so it is let go on every
    // return path, including failures.
    std::unique_ptr<IPOICategoryObject, com::Releaser> categoryOwner(category);
    if (SUCCEEDED(hr)) hr = s->GetCommercialSubCategoryToScanFor(&subCategory);
    std::unique_ptr<IPOISubCategoryObject, com::Releaser> subCategoryOwner(subCategory);
    // A getter that succeeds but gives no object counts as E_POINTER. This stops the reads below
    // from calling through null.
    if (SUCCEEDED(hr) && (category == nullptr || subCategory == nullptr)) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = ReadText(category, &IPOICategoryObject::GetCategoryName, next.categoryName);
    if (SUCCEEDED(hr)) hr = category->GetCategoryNumber(&next.categoryNumber);
    if (SUCCEEDED(hr)) hr = ReadText(subCategory, &IPOISubCategoryObject::GetSubCategoryName, next.subCategoryName);
    if (SUCCEEDED(hr)) hr = subCategory->GetMainCategoryNumber(&next.subCategoryMainNumber);
    if (SUCCEEDED(hr)) hr = subCategory->GetSubCategoryNumber(&next.subCategoryNumber);
    using L = ILookaroundSettingsObject;
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &L::IsCommercialPOIsEnabled, next.commercialPOIsEnabled);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &L::IsIntersectionsEnabled, next.intersectionsEnabled);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &L::IsLookaroundEnabled, next.lookaroundEnabled);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &L::IsUserPrivatePOIsEnabled, next.userPrivatePOIsEnabled);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &L::IsTalkingLightsEnabled, next.talkingLightsEnabled);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &L::IsStreetChangesEnabled, next.streetChangesEnabled);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &L::IsCityChangesEnabled, next.cityChangesEnabled);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &L::IsMapChangesEnabled, next.mapChangesEnabled);
    if (SUCCEEDED(hr)) hr = s->GetStartDelayForLookaroundEvents(&next.startDelayForLookaroundEvents);
    if (SUCCEEDED(hr)) hr = s->GetPOISearchDirection(&next.poiSearchDirection);
    if (SUCCEEDED(hr)) hr = s->GetIntersectionMaxSpeedForReporting(&next.intersectionMaxSpeedForReporting);
    if (SUCCEEDED(hr)) hr = s->GetLookaroundReportingInterval(&next.lookaroundReportingInterval);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &L::GetPOIIncludeTags, next.poiIncludeTags);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &L::GetPOIIncludeDistanceDirection, next.poiIncludeDistanceDirection);
    if (SUCCEEDED(hr)) hr = s->GetRouteOptions(&next.routeOptions);
    if (FAILED(hr)) return hr;
    const vov::LookaroundSettings& held = m_lookaroundSettings->Record();
    if (!IsStorableText(next.categoryName, held.categoryName) ||
        !IsStorableText(next.subCategoryName, held.subCategoryName)) {
      return E_INVALIDARG;
    }
    // SetRecord's failure is returned, and in that case the file is not saved.
    hr = m_lookaroundSettings->SetRecord(next);
    if (FAILED(hr)) return hr;
    SaveLookaroundSettings();
    return S_OK;
  });
}

HRESULT Utility::SetRouteSettings(Mode mode, IRouteSettingsObject* s) {
  if (s == nullptr) return E_POINTER;
  return com::Guarded([&] {
    vov::RouteSettings next;
    using R = IRouteSettingsObject;
    // Only these five fields come from the user's object. Which mode's record is replaced is
    // decided by `mode`.
    HRESULT hr = s->GetWaypointMode(&next.waypointMode);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &R::IsAutoIncrementWaypointsWhenReachedOn, next.autoIncrementWaypointsWhenReached);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &R::IsForceSequentialRouteFollowingOn, next.forceSequentialRouteFollowing);
    if (SUCCEEDED(hr)) hr = ReadFlag(s, &R::IsWaypointNumberingOn, next.waypointNumbering);
    if (SUCCEEDED(hr)) hr = s->GetNumberingDescriptions(&next.numberingDescriptions);
    if (FAILED(hr)) return hr;
    {
      const std::lock_guard<std::mutex> hold(m_settingsLock);
      RouteSettings(mode).Record() = next;
    }
    // Both modes are written together, because they share a single file.
    SaveRouteSettings();
    return S_OK;
  });
}

}  // namespace vov
