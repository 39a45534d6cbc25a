// The engine session's operations: each calls the engine in a fixed order and
// either returns a sentence for its caller or speaks itself.
#include "app/shell/CoreSession.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "app/shell/AnnouncementHistory.h"
#include "app/shell/DeviceServices.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/com/accessors.h"
#include "platform/com/runtime.h"
#include "platform/os/debug.h"
#include "platform/os/files.h"
#include "platform/os/format.h"
#include "platform/os/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"

namespace shell {

namespace {

// Catalogue texts.
constexpr DWORD kTextNoActiveRoute = 86;
constexpr DWORD kTextNoReceiver = 90;
constexpr DWORD kTextLongWalkQuestion = 126;
constexpr DWORD kTextLongWalkTitle = 127;
constexpr DWORD kTextMakingRoute = 128;
constexpr DWORD kTextRouteNotMade = 129;
constexpr DWORD kTextWhereAmI = 130;
constexpr DWORD kTextVirtualModeTitle = 163;
constexpr DWORD kTextRecalculating = 308;
constexpr DWORD kTextWalking = 346;
constexpr DWORD kTextDriving = 347;
constexpr DWORD kTextVovMode = 351;
constexpr DWORD kTextVirtualMode = 352;
constexpr DWORD kTextVirtualModeMessage = 353;

constexpr DWORD kTextEngineNotRegistered = 99;

constexpr char16_t kVirtualModeSound[] = u"Virtual_Mode.wav";
constexpr char16_t kRegisterTitle[] = u"GPSRegisterCOMObjects";
constexpr char16_t kStartSucceeded[] = u"OK";

// The voices' language names and their libraries' codes, searched in this
// order: the first name the language holds wins.
struct LanguageLibrary {
  std::u16string_view name;
  std::u16string_view code;
};
constexpr LanguageLibrary kLanguageLibraries[] = {
    {u"english", u"EN"}, {u"spanish", u"ES"}, {u"french", u"FR"},  {u"norwegian", u"NO"}, {u"russian", u"RU"},
    {u"german", u"DE"},  {u"danish", u"DK"},  {u"dutch", u"AN"},   {u"italian", u"IT"},   {u"swedish", u"SE"},
    {u"portuguese", u"PT"}, {u"polish", u"PL"}, {u"turkish", u"TR"},
};
constexpr std::u16string_view kEnglishCode = u"EN";
// A voice's language name is short; a longer one is read only this far.
constexpr std::size_t kMaxLanguageChars = 256;

std::u16string LibraryFileName(std::u16string_view code) {
  return u"Lexiforn_" + std::u16string(code) + u".dll";
}

// The settings folder's path of a file in it.
std::u16string InFolder(const std::u16string& folder, const std::u16string& name) {
  // A folder that already ends in a backslash or slash is joined as it is, so "C:\S\" and "C:\S"
  // both give "C:\S\name"; an empty folder gives "\name".
  if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) return folder + name;
  return folder + u"\\" + name;
}

// A directory of that name does not count, and any failure to read the attributes, whether the
// file is missing or cannot be reached, counts as absent.
bool FileExists(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// One line of the debug output: "Tirvane: <text>".
void Log(const std::u16string& text) noexcept {
  // The function is noexcept, so a bad_alloc from building the line must be caught here; one that
  // escaped would end the program.
  try {
    OutputDebugStringW((u"Tirvane: " + text).c_str());
  } catch (...) {
    // Out of memory for the log line: the line goes unwritten.
  }
}

// Stops the indicator however the operation that started it ends.
class BusyScope {
 public:
  // The text is set before Start, so the indicator shows it from the first moment. The
  // destructor's Stop also runs when an engine call inside the scope throws, so a failed call
  // never leaves the indicator running. Copying is deleted so that Stop runs once for each Start.
  BusyScope(CBusyIndicator& busy, const std::u16string& text) : m_busy(busy) {
    m_busy.SetText(text.c_str());
    m_busy.Start(TRUE);
  }
  ~BusyScope() { m_busy.Stop(); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  CBusyIndicator& m_busy;
};

com::Bstr NewText(std::u16string_view text) { return com::NewBstr(text); }

// An empty sentence is never passed to SpeakText, so engine calls that return no text stay silent.
void Speak(const std::u16string& text) {
  if (!text.empty()) SpeakText(text.c_str());
}

}  // namespace

// Success codes, S_FALSE included, come back unchanged. A failure throws CEngineError with the
// call's name and interface. Callers free their out-values before calling this, as StartEngine
// does with the Start answer, so the throw leaves nothing behind.
HRESULT EngineCheck(HRESULT hr, const char* call, const IID& iid) {
  if (FAILED(hr)) throw CEngineError(call, hr, iid);
  return hr;
}

// Writes "Tirvane: <edge>: <call> failed 0x" followed by the code as eight hex digits. The whole
// line is built inside try because the function is noexcept.
void LogEngineError(const char* edge, const CEngineError& error) noexcept {
  try {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(error.Code()));
    const std::string line = std::string("Tirvane: ") + edge + ": " + error.Call() + " failed " + code;
    OutputDebugStringW(platform::Utf8ToUtf16(line).c_str());
  } catch (...) {
    // Out of memory for the log line: the error goes unwritten.
  }
}

// The catalogue and the window are held by reference and must outlive the session. There is no
// engine until CreateCore or AttachStartedCore supplies one.
CCoreSession::CCoreSession(CStringCatalog& catalog, ICoreSessionWindow& window)
    : m_catalog(catalog), m_window(window), m_busy(FALSE, &catalog) {}

// Stops the indicator in case an operation is still showing it as the session goes.
CCoreSession::~CCoreSession() { m_busy.Stop(); }

// Takes a reference of its own with AddRef, so the caller keeps its own. Passing null drops any
// held engine and returns the state to kStateNone.
void CCoreSession::AttachStartedCore(IGPSCore* core) {
  if (core != nullptr) core->AddRef();
  m_core.reset(core);
  m_dwState = core != nullptr ? kStateStarted : kStateNone;
}

// Creates the object as IUnknown, puts it into its running state with OleRun, then asks it for
// IGPSCore. `held` releases the IUnknown when the block ends, while `core` keeps the reference
// that QueryInterface gave.
bool CCoreSession::CreateCore() {
  IUnknown* unknown = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_GPSCore, nullptr, CLSCTX_ALL, IidOf<IUnknown>(),
                                reinterpret_cast<void**>(&unknown));
  IGPSCore* core = nullptr;
  if (SUCCEEDED(hr)) {
    const EngineRef<IUnknown> held(unknown);
    hr = OleRun(unknown);
    if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IidOf<IGPSCore>(), reinterpret_cast<void**>(&core));
  }
  // A call that succeeds but yields no IGPSCore is logged as E_NOINTERFACE. On any failure the
  // state and the held engine are left as they were.
  if (FAILED(hr) || core == nullptr) {
    LogEngineError("CreateCore", CEngineError("CoCreateInstance VOV.GPSCore", FAILED(hr) ? hr : E_NOINTERFACE,
                                              IidOf<IGPSCore>()));
    MessageBoxW(GetForegroundWindow(), m_catalog.GetText(kTextEngineNotRegistered).c_str(), kRegisterTitle,
                MB_OK | MB_ICONHAND);
    return false;
  }
  // Here the reference from QueryInterface is adopted without AddRef, unlike in AttachStartedCore.
  m_core.reset(core);
  m_dwState = kStateCreated;
  return true;
}

// The source is asked again on each start, so the language library follows whatever voice is
// current at that moment.
void CCoreSession::SetVoiceLanguageSource(std::function<std::u16string()> source) {
  m_voiceLanguage = std::move(source);
}

// The history is not owned by the session. While it is null, StartEngine sets no limit.
void CCoreSession::SetAnnouncementHistory(CAnnouncementHistory* history) { m_pHistory = history; }

// Hands over the problem and clears it, so a second call returns an empty text.
std::u16string CCoreSession::TakeStartProblem() { return std::exchange(m_startProblem, std::u16string()); }

// Looks at no more than the first 256 characters and lowers only A to Z. It then searches for each
// table name as a substring, in table order. For example, "Spanish (Mexico)" becomes "spanish
// (mexico)", which matches "spanish" and gives the ES file. An empty or unmatched text gives an
// empty name.
std::u16string CCoreSession::LanguageLibraryName(std::u16string_view language) {
  std::u16string lower(language.substr(0, kMaxLanguageChars));
  for (char16_t& c : lower) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  for (const LanguageLibrary& library : kLanguageLibraries) {
    if (lower.find(library.name) != std::u16string::npos) return LibraryFileName(library.code);
  }
  return {};
}

// The voice's library when the settings folder holds it, otherwise English:
// a library the engine cannot load would leave it without the texts of the
// language asked for, and nothing at all would leave it with no texts.
std::u16string CCoreSession::ChooseLanguageLibrary(const std::u16string& settingsFolder) {
  // Example: an unmatched voice language is logged and English is used. If the English file is
  // missing, the path equals `english`, so the second check is skipped and an empty path is
  // returned. For "French", a missing FR file is logged first, and then English is tried.
  std::u16string language;
  if (m_voiceLanguage) language = m_voiceLanguage();
  if (language.empty()) language = u"english";
  std::u16string name = LanguageLibraryName(language);
  if (name.empty()) {
    Log(u"the voice's language \"" + language.substr(0, kMaxLanguageChars) +
        u"\" names no language library; English is used");
    name = LibraryFileName(kEnglishCode);
  }
  std::u16string path = InFolder(settingsFolder, name);
  if (FileExists(path)) return path;
  const std::u16string english = InFolder(settingsFolder, LibraryFileName(kEnglishCode));
  // When the chosen path is already English, its existence check has just failed, so it is not
  // repeated.
  if (path != english) {
    Log(u"the language library " + path + u" is not there; English is used");
    if (FileExists(english)) return english;
  }
  Log(u"the language library " + english + u" is not there; the engine keeps the texts it has");
  return {};
}

// Only a destination whose three values are there and whose numbers are a
// place on Earth is restored.
void CCoreSession::RestoreLastDestination() {
  // All three stored values must read and parse, otherwise nothing is restored and nothing is
  // logged.
  std::u16string description;
  double latitude = 0.0;
  double longitude = 0.0;
  if (!ReadLastDestination(&description, &latitude, &longitude)) return;
  // Written as a negated range test so that a NaN, which fails every comparison, is also rejected.
  if (!(latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0)) {
    Log(u"the last destination lies outside -90..90, -180..180 and is not restored");
    return;
  }
  const EngineRef<ILocationObject> there = CreateValueObject<ILocationObject>(u"VOV.LocationObject");
  if (there == nullptr) return;
  ENGINE_CALL(ILocationObject, there, SetLatitude, latitude);
  ENGINE_CALL(ILocationObject, there, SetLongitude, longitude);
  ENGINE_CALL(IGPSCore, &Core(), DestinationSetByLocation, there.get());
  // Writes the description back with the restored place, so the stored description and the
  // engine's destination agree.
  SetLastDestinationDescription(description);
}

// Returns false without a held engine. When RunEngineGuarded reports false, the start counts as
// failed and the state stays kStateCreated.
bool CCoreSession::StartCore() {
  if (m_core == nullptr) return false;
  // Whatever came before, the engine counts as started only once this
  // start has succeeded.
  m_dwState = kStateCreated;
  m_startProblem.clear();
  bool started = false;
  if (!RunEngineGuarded("StartCore", [&] { started = StartEngine(); })) return false;
  if (started) m_dwState = kStateStarted;
  return started;
}

// The order is: the settings folder (required), the history limit, the language resources, then
// the platform flag. These precede Start, and the destination and polling follow it.
bool CCoreSession::StartEngine() {
  std::u16string folder;
  if (!ReadProgramString(values::kSettingsDirectory, folder)) {
    Log(u"StartCore: SettingsDirectory is not set");
    return false;
  }
  // A history of no entries would drop every announcement as it came.
  const DWORD historySize = ReadProgramDword(values::kNotificationHistorySize);
  // For example, a stored size of 0 becomes 1, and any size above kMaxHistorySize becomes
  // kMaxHistorySize.
  if (m_pHistory != nullptr) m_pHistory->SetLimit(std::clamp<DWORD>(historySize, 1, kMaxHistorySize));

  const std::u16string library = ChooseLanguageLibrary(folder);
  if (!library.empty()) {
    // A library that does not load leaves the engine with the texts it has.
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const com::Bstr path = NewText(library);
    const HRESULT hr = Core().SystemSetResources(path, &loaded);
    // A resources failure is only logged, not thrown, so the start goes on.
    if (FAILED(hr)) LogEngineError("StartCore", CEngineError("IGPSCore::SystemSetResources", hr, IidOf<IGPSCore>()));
  }
  ENGINE_CALL(IGPSCore, &Core(), SystemUsingWinCE42, VARIANT_TRUE);

  const com::Bstr settings = NewText(folder);
  const com::Bstr serial = NewText(u"");
  BSTR answer = nullptr;
  const HRESULT hr = Core().Start(settings, serial, &answer);
  const std::u16string result(com::BstrView(answer));
  // The answer is freed before EngineCheck may throw, so a failed Start still releases it.
  SysFreeString(answer);
  EngineCheck(hr, "IGPSCore::Start", IidOf<IGPSCore>());
  // Any answer other than "OK" does not fail the start: true is still returned and the state
  // becomes started. The answer is kept for TakeStartProblem.
  if (result != kStartSucceeded) {
    Log(u"IGPSCore::Start: " + result);
    m_startProblem = result;
  }
  // After Start, which sets the destination the engine saved as it last
  // stopped: the program's last destination is the one the user chose.
  RestoreLastDestination();
  ENGINE_CALL(IGPSCore, &Core(), GPSTurnOnAutomaticPolling);
  return true;
}

// Does nothing unless the engine is started. Setting a non-serial receiver back to serial and
// stopping run in separate guarded blocks, so a failure in the first still lets Stop run. The
// state becomes kStateCreated whatever the outcome.
void CCoreSession::StopCore() {
  if (m_dwState != kStateStarted || m_core == nullptr) return;
  RunEngineGuarded("StopCore", [&] {
    const EngineRef<IGPSSettingsObject> receiver =
        ENGINE_OBJECT(IGPSSettingsObject, IGPSCore, &Core(), GPSGetSettings);
    if (receiver != nullptr) {
      GPSType type = GPSTypeSerial;
      ENGINE_CALL(IGPSSettingsObject, receiver, GetGPSReceiverType, &type);
      if (type != GPSTypeSerial) {
        ENGINE_CALL(IGPSSettingsObject, receiver, SetGPSReceiverType, GPSTypeSerial);
        VARIANT_BOOL opened = VARIANT_FALSE;
        ENGINE_CALL(IGPSCore, &Core(), GPSSetSettings, receiver.get(), &opened);
      }
    }
  });
  RunEngineGuarded("StopCore", [&] { ENGINE_CALL(IGPSCore, &Core(), Stop); });
  m_dwState = kStateCreated;
}

// This Stop runs outside any guard, so an engine error from it reaches the caller and StartCore
// does not run.
bool CCoreSession::RestartCore() {
  if (m_core == nullptr) return false;
  ENGINE_CALL(IGPSCore, &Core(), Stop);
  m_dwState = kStateCreated;
  return StartCore();
}

// The returned pointer carries an added reference that the caller must Release.
IGPSCore* CCoreSession::GetCore() const {
  if (m_core == nullptr) return nullptr;
  m_core->AddRef();
  return m_core.get();
}

// With no engine, this throws CEngineError with E_POINTER, so operations end through the usual
// engine-error path rather than a null dereference.
IGPSCore& CCoreSession::Core() {
  if (m_core == nullptr) throw CEngineError("CCoreSession: no engine", E_POINTER, IidOf<IGPSCore>());
  return *m_core;
}

// Returns the text as well as speaking it, so callers can use it further.
std::u16string CCoreSession::SpeakCatalogue(DWORD number) {
  std::u16string text = m_catalog.GetText(number);
  Speak(text);
  return text;
}

// Every type but pedestrian, manual and unknown included, is named with the driving text.
std::u16string CCoreSession::RouteTypeName(RouteType type) {
  return m_catalog.GetText(type == RouteTypePedestrian ? kTextWalking : kTextDriving);
}

// GPSMode is the answer when the engine leaves the value untouched.
Mode CCoreSession::GetCurrentMode() {
  Mode mode = GPSMode;
  ENGINE_CALL(IGPSCore, &Core(), SystemGetCurrentMode, &mode);
  return mode;
}

// With no GPS object from the engine, the quality is GPSQualityNoGPS.
GPSQuality CCoreSession::VovFixQuality() {
  const EngineRef<IGPSObject> gps = ENGINE_OBJECT(IGPSObject, IGPSCore, &Core(), GPSGet);
  GPSQuality quality = GPSQualityNoGPS;
  if (gps != nullptr) ENGINE_CALL(IGPSObject, gps, GetFixQuality, &quality);
  return quality;
}

void CCoreSession::SetCurrentMode(Mode mode) {
  VovFixQuality();
  ENGINE_CALL(IGPSCore, &Core(), SystemSetCurrentMode, mode);
}

void CCoreSession::RegisterEventSink(IUnknown* sink) {
  ENGINE_CALL(IGPSCore, &Core(), RegisterUIAutoEventCallback, sink);
}

// The recording flag changes only after the engine call returns.
void CCoreSession::StopRecording() {
  ENGINE_CALL(IGPSCore, &Core(), GPSStopRecording);
  m_bRecording = FALSE;
}

void CCoreSession::StartRecording(const std::u16string& fileName) {
  const com::Bstr name = NewText(fileName);
  ENGINE_CALL(IGPSCore, &Core(), GPSStartRecording, name);
  m_bRecording = TRUE;
}

void CCoreSession::CloseRoute() {
  ENGINE_CALL(IGPSCore, &Core(), RouteClose);
  m_bRouteOpen = FALSE;
}

// Closes any route first, then gives the engine a fresh route object. It also clears the stored
// destination description, which would otherwise describe a destination the new route does not
// have.
bool CCoreSession::NewRoute() {
  CloseRoute();
  const EngineRef<IRouteObject> route = CreateValueObject<IRouteObject>(u"VOV.RouteObject");
  if (route == nullptr) return false;
  ENGINE_CALL(IGPSCore, &Core(), RouteSet, route.get());
  SetLastDestinationDescription(u"");
  m_bRouteOpen = TRUE;
  return true;
}

bool CCoreSession::IsRouteActive() {
  VARIANT_BOOL active = VARIANT_FALSE;
  ENGINE_CALL(IGPSCore, &Core(), RouteActive, &active);
  return active != VARIANT_FALSE;
}

EngineRef<IRouteObject> CCoreSession::CurrentRoute() {
  return ENGINE_OBJECT(IRouteObject, IGPSCore, &Core(), RouteGet);
}

// Only the case of no active route is announced. A missing route or waypoint returns null without
// a sound.
EngineRef<ILocationObject> CCoreSession::GetActiveRouteWaypoint() {
  if (!IsRouteActive()) {
    SpeakCatalogue(kTextNoActiveRoute);
    return nullptr;
  }
  const EngineRef<IRouteObject> route = CurrentRoute();
  if (route == nullptr) return nullptr;
  const EngineRef<IWaypointObject> waypoint =
      ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetCurrentWaypoint);
  if (waypoint == nullptr) return nullptr;
  return ENGINE_OBJECT(ILocationObject, IWaypointObject, waypoint, GetLocation);
}

// The gate is the open route, not the engine's following flag: a route just
// calculated or recalculated is not followed yet, and following it is what
// this starts. The engine takes the sequential-following setting from its own
// route settings.
bool CCoreSession::StartRouteFollowing() {
  if (CurrentRoute() == nullptr) return false;
  if (GetCurrentMode() != GPSMode) return false;
  VARIANT_BOOL following = VARIANT_FALSE;
  BSTR start = nullptr;  // the start is told as an event as well
  // The start text is freed before EngineCheck can throw. The result is the engine's following
  // flag, not the success of the call.
  const HRESULT hr = Core().RouteFollow(&start, &following);
  SysFreeString(start);
  EngineCheck(hr, "IGPSCore::RouteFollow", IidOf<IGPSCore>());
  return following != VARIANT_FALSE;
}

// Returns the state before the change. The changed object is passed back with
// LookaroundSetSettings for it to take effect.
bool CCoreSession::SetLookaroundEnabled(bool on) {
  const EngineRef<ILookaroundSettingsObject> settings =
      ENGINE_OBJECT(ILookaroundSettingsObject, IGPSCore, &Core(), LookaroundGetSettings);
  if (settings == nullptr) return false;
  VARIANT_BOOL was = VARIANT_FALSE;
  ENGINE_CALL(ILookaroundSettingsObject, settings, IsLookaroundEnabled, &was);
  ENGINE_CALL(ILookaroundSettingsObject, settings, EnableLookaround, on ? VARIANT_TRUE : VARIANT_FALSE);
  ENGINE_CALL(IGPSCore, &Core(), LookaroundSetSettings, settings.get());
  return was != VARIANT_FALSE;
}

bool CCoreSession::IsLookaroundEnabled() {
  const EngineRef<ILookaroundSettingsObject> settings =
      ENGINE_OBJECT(ILookaroundSettingsObject, IGPSCore, &Core(), LookaroundGetSettings);
  if (settings == nullptr) return false;
  VARIANT_BOOL on = VARIANT_FALSE;
  ENGINE_CALL(ILookaroundSettingsObject, settings, IsLookaroundEnabled, &on);
  return on != VARIANT_FALSE;
}

// Each returns the engine's sentence for one virtual move, and the caller speaks it.
std::u16string CCoreSession::VirtualForward() { return ENGINE_TEXT(IGPSCore, &Core(), VirtualForward); }
std::u16string CCoreSession::VirtualBackup() { return ENGINE_TEXT(IGPSCore, &Core(), VirtualBackup); }
std::u16string CCoreSession::VirtualTurnLeft() { return ENGINE_TEXT(IGPSCore, &Core(), VirtualTurnLeft); }
std::u16string CCoreSession::VirtualTurnRight() { return ENGINE_TEXT(IGPSCore, &Core(), VirtualTurnRight); }

// Uses the waypoint mode from the current mode's route settings, or WaypointModeAll when there are
// none.
WaypointMode CCoreSession::CurrentWaypointMode() {
  const Mode mode = GetCurrentMode();
  const EngineRef<IRouteSettingsObject> settings =
      ENGINE_OBJECT(IRouteSettingsObject, IGPSCore, &Core(), RouteGetSettings, mode);
  WaypointMode waypoints = WaypointModeAll;
  if (settings != nullptr) ENGINE_CALL(IRouteSettingsObject, settings, GetWaypointMode, &waypoints);
  return waypoints;
}

// The reached waypoint is held only so its reference is released. Only the text is returned.
std::u16string CCoreSession::RouteExploreForward() {
  const WaypointMode waypoints = CurrentWaypointMode();
  IWaypointObject* reached = nullptr;
  const std::u16string text = ENGINE_TEXT(IGPSCore, &Core(), RouteVirtualExploreForward, waypoints, &reached);
  const EngineRef<IWaypointObject> held(reached);
  return text;
}

std::u16string CCoreSession::RouteExploreBackward() {
  const WaypointMode waypoints = CurrentWaypointMode();
  IWaypointObject* reached = nullptr;
  const std::u16string text = ENGINE_TEXT(IGPSCore, &Core(), RouteVirtualExploreBackward, waypoints, &reached);
  const EngineRef<IWaypointObject> held(reached);
  return text;
}

std::u16string CCoreSession::GetCopyright() { return ENGINE_TEXT(IGPSCore, &Core(), SystemGetCopyright); }
std::u16string CCoreSession::GetVersion() { return ENGINE_TEXT(IGPSCore, &Core(), SystemGetVersion); }

std::u16string CCoreSession::GetDistanceAndHeading(ILocationObject* to) {
  const Mode mode = GetCurrentMode();
  VovFixQuality();
  return ENGINE_TEXT(IGPSCore, &Core(), GetDistanceAndHeading, mode, to);
}

// Returns empty when there is no answer or it is not valid; ToggleVirtualMode takes that as a
// position that is nowhere. Otherwise the house number and street fill the catalogue sentence in
// that order.
std::u16string CCoreSession::DescribeWhereAmI() {
  const Mode mode = GetCurrentMode();
  const EngineRef<IWhereAmIObject> answer = ENGINE_OBJECT(IWhereAmIObject, IGPSCore, &Core(), WhereAmI, mode);
  if (answer == nullptr) return {};
  VARIANT_BOOL valid = VARIANT_FALSE;
  ENGINE_CALL(IWhereAmIObject, answer, IsValid, &valid);
  if (valid == VARIANT_FALSE) return {};
  const std::u16string street = ENGINE_TEXT(IWhereAmIObject, answer, GetStreetName);
  const std::u16string house = ENGINE_TEXT(IWhereAmIObject, answer, GetHouseNumber);
  return m_catalog.Format(kTextWhereAmI, {house, street});
}

// Built from its three values alone, each only when the engine gave it, so
// that no part of the sentence is left without one.
std::u16string CCoreSession::DescribeNextTurn() {
  if (!IsRouteActive()) {
    SpeakCatalogue(kTextNoActiveRoute);
    return {};
  }
  const Mode mode = GetCurrentMode();
  const EngineRef<IRouteObject> route = CurrentRoute();
  if (route == nullptr) return {};
  const EngineRef<IWaypointObject> waypoint =
      ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetCurrentWaypoint);
  if (waypoint == nullptr) return {};
  const EngineRef<ILocationObject> at = ENGINE_OBJECT(ILocationObject, IWaypointObject, waypoint, GetLocation);
  std::u16string parts[3];
  parts[0] = ENGINE_TEXT(IGPSCore, &Core(), GetDistanceAndHeading, mode, at.get());
  VARIANT_BOOL turning = VARIANT_FALSE;
  ENGINE_CALL(IWaypointObject, waypoint, IsTurningPoint, &turning);
  if (turning != VARIANT_FALSE) parts[1] = ENGINE_TEXT(IWaypointObject, waypoint, GetTurningInfo, -1);
  parts[2] = ENGINE_TEXT(IWaypointObject, waypoint, GetWaypointName, mode);
  // For example, "50 metres north", no turn text and "Main St" join into "50 metres north, Main
  // St". Empty parts add no separator.
  std::u16string sentence;
  for (const std::u16string& part : parts) {
    if (part.empty()) continue;
    if (!sentence.empty()) sentence += u", ";
    sentence += part;
  }
  return sentence;
}

// Pedestrian and manual routes are reversed in place. Any other type, unknown included, is
// calculated anew to the old beginning. With no beginning, `reversed` stays false and false is
// returned.
bool CCoreSession::ReverseRoute() {
  if (!IsRouteActive()) {
    SpeakCatalogue(kTextNoActiveRoute);
    return false;
  }
  const EngineRef<IRouteObject> route = CurrentRoute();
  if (route == nullptr) {
    SpeakCatalogue(kTextNoActiveRoute);
    return false;
  }
  const EngineRef<IRouteConfigurationObject> configuration =
      ENGINE_OBJECT(IRouteConfigurationObject, IRouteObject, route, GetRouteConfiguration);
  RouteType type = RouteTypeUnknown;
  if (configuration != nullptr) ENGINE_CALL(IRouteConfigurationObject, configuration, GetRouteType, &type);
  const EngineRef<IWaypointObject> beginning = ENGINE_OBJECT(IWaypointObject, IRouteObject, route, GetRouteBeginning);

  VARIANT_BOOL reversed = VARIANT_FALSE;
  if (type == RouteTypePedestrian || type == RouteTypeManual) {
    ENGINE_CALL(IGPSCore, &Core(), RouteReverse, &reversed);
  } else if (beginning != nullptr) {
    // A driving route is not the same way back: it is calculated anew to its
    // old beginning.
    const BusyScope busy(m_busy, u"");
    const EngineRef<ILocationObject> there = ENGINE_OBJECT(ILocationObject, IWaypointObject, beginning, GetLocation);
    ENGINE_CALL(IGPSCore, &Core(), DestinationSetByLocation, there.get());
    ENGINE_CALL(IGPSCore, &Core(), RouteCreateAutomatic, GetCurrentMode(), configuration.get(), &reversed);
  }
  if (reversed == VARIANT_FALSE) return false;

  // After a reversal, the stored description becomes the engine's description of the new
  // destination.
  const EngineRef<IDescriptionConfigurationObject> description =
      CreateValueObject<IDescriptionConfigurationObject>(u"VOV.DescriptionConfigurationObject");
  if (description != nullptr) {
    SetLastDestinationDescription(
        ENGINE_TEXT(IGPSCore, &Core(), DestinationWhereIs, GetCurrentMode(), description.get()));
  }
  return true;
}

// Switching into virtual mode always goes ahead. Switching back to GPS mode is refused, with a
// spoken text, only when there is no receiver at all. A receiver without a fix is still accepted.
void CCoreSession::ToggleVirtualMode() {
  if (GetCurrentMode() == GPSMode) {
    ENGINE_CALL(IGPSCore, &Core(), SystemSetCurrentMode, VirtualMode);
    m_window.ShowInformation(m_catalog.GetText(kTextVirtualModeMessage), m_catalog.GetText(kTextVirtualModeTitle));
    SpeakCatalogue(kTextVirtualMode);
    Speak(ENGINE_TEXT(IGPSCore, &Core(), VirtualGetOnStreetMessage));
    PlaySettingsSound(kVirtualModeSound);
    // A virtual position that is nowhere starts where the user stands.
    if (DescribeWhereAmI().empty()) {
      const GPSQuality quality = VovFixQuality();
      // The virtual position is placed at the GPS location only when the receiver has a fix.
      if (quality != GPSQualityNoGPS && quality != GPSQualityNoFix) {
        const EngineRef<ILocationObject> here = ENGINE_OBJECT(ILocationObject, IGPSCore, &Core(), GetLocation, GPSMode);
        ENGINE_CALL(IGPSCore, &Core(), VirtualSet, here.get(), -1);
      }
    }
    return;
  }
  if (VovFixQuality() == GPSQualityNoGPS) {
    SpeakCatalogue(kTextNoReceiver);
    return;
  }
  ENGINE_CALL(IGPSCore, &Core(), SystemSetCurrentMode, GPSMode);
  SpeakCatalogue(kTextVovMode);
}

// The pedestrian distance check runs only when both the current location and the destination are
// valid.
bool CCoreSession::CreateRoute(RouteType type) {
  const EngineRef<IRouteConfigurationObject> configuration =
      CreateValueObject<IRouteConfigurationObject>(u"VOV.RouteConfigurationObject");
  if (configuration == nullptr) return false;
  const Mode mode = GetCurrentMode();

  // Asked before anything changes: No leaves the route, its following and
  // its guidance as they were.
  if (type == RouteTypePedestrian) {
    const EngineRef<ILocationObject> here = ENGINE_OBJECT(ILocationObject, IGPSCore, &Core(), GetLocation, mode);
    const EngineRef<IDestinationObject> destination =
        ENGINE_OBJECT(IDestinationObject, IGPSCore, &Core(), DestinationGet);
    VARIANT_BOOL hereValid = VARIANT_FALSE;
    VARIANT_BOOL destinationValid = VARIANT_FALSE;
    if (here != nullptr) ENGINE_CALL(ILocationObject, here, IsValid, &hereValid);
    if (destination != nullptr) ENGINE_CALL(IDestinationObject, destination, IsValid, &destinationValid);
    if (hereValid != VARIANT_FALSE && destinationValid != VARIANT_FALSE) {
      const EngineRef<ILocationObject> there =
          ENGINE_OBJECT(ILocationObject, IDestinationObject, destination, GetLocation);
      LONG distance = 0;
      ENGINE_CALL(ILocationObject, here, GetDistance, there.get(), &distance);
      const EngineRef<ISystemSettingsObject> settings =
          ENGINE_OBJECT(ISystemSettingsObject, IGPSCore, &Core(), SystemGetSettings);
      Units units = Metric;
      if (settings != nullptr) ENGINE_CALL(ISystemSettingsObject, settings, GetUnits, &units);
      // The distance is compared in whatever unit the settings use, against the metres or feet
      // limit to match.
      const LONG farthest = units == Metric ? kLongWalkMetres : kLongWalkFeet;
      if (distance > farthest &&
          !m_window.AskYesNo(m_catalog.GetText(kTextLongWalkQuestion), m_catalog.GetText(kTextLongWalkTitle))) {
        return false;
      }
    }
  }

  // The active route is closed only after the question, so answering No loses nothing.
  if (IsRouteActive()) CloseRoute();
  ENGINE_CALL(IRouteConfigurationObject, configuration, SetRouteType, type);
  VARIANT_BOOL created = VARIANT_FALSE;
  {
    // The scope ends before `created` is checked, so the indicator has stopped before any failure
    // is spoken.
    const BusyScope busy(m_busy, m_catalog.Format(kTextMakingRoute, {RouteTypeName(type)}));
    ENGINE_CALL(IGPSCore, &Core(), RouteCreateAutomatic, mode, configuration.get(), &created);
  }
  if (created == VARIANT_FALSE) {
    m_window.SpeakDeferred(m_catalog.GetText(kTextRouteNotMade));
    return false;
  }
  // In virtual mode, a timer opens the waypoint list later. In GPS mode, following starts and the
  // main window shows screen 0.
  if (mode == VirtualMode) {
    m_window.StartTimer(kTimerWaypointList, kSessionTimerMs);
  } else {
    StartRouteFollowing();
    m_window.ShowScreen(0);
  }
  return true;
}

// A manual route is never recalculated. Following is restarted even when recalculation fails, and
// the result tells the caller which case happened.
CCoreSession::Recalculation CCoreSession::RecalculateRoute() {
  const EngineRef<IRouteObject> route = IsRouteActive() ? CurrentRoute() : nullptr;
  if (route == nullptr) {
    SpeakCatalogue(kTextNoActiveRoute);
    return Recalculation::kNoRoute;
  }
  const EngineRef<IRouteConfigurationObject> configuration =
      ENGINE_OBJECT(IRouteConfigurationObject, IRouteObject, route, GetRouteConfiguration);
  RouteType type = RouteTypeUnknown;
  if (configuration != nullptr) ENGINE_CALL(IRouteConfigurationObject, configuration, GetRouteType, &type);
  if (type == RouteTypeManual) return Recalculation::kManualRoute;
  const Mode mode = GetCurrentMode();
  VARIANT_BOOL recalculated = VARIANT_FALSE;
  {
    const BusyScope busy(m_busy, m_catalog.Format(kTextRecalculating, {RouteTypeName(type)}));
    ENGINE_CALL(IGPSCore, &Core(), RouteRecalculate, mode, &recalculated);
  }
  StartRouteFollowing();
  return recalculated != VARIANT_FALSE ? Recalculation::kRecalculated : Recalculation::kNotRecalculated;
}

void CCoreSession::SetLastDestinationDescription(const std::u16string& text) {
  WriteProgramString(values::kLastDestinationDescription, text);
}

// A stored but empty description counts as none.
bool CCoreSession::HasLastDestinationDescription() {
  std::u16string text;
  return ReadProgramString(values::kLastDestinationDescription, text) && !text.empty();
}

// Stores the description, latitude and longitude that RestoreLastDestination reads at the next
// start. The numbers are written with DecimalText and read back with ParseDouble.
void CCoreSession::SetLastDestination() {
  const EngineRef<IDestinationObject> destination =
      ENGINE_OBJECT(IDestinationObject, IGPSCore, &Core(), DestinationGet);
  if (destination == nullptr) return;
  const EngineRef<ILocationObject> there = ENGINE_OBJECT(ILocationObject, IDestinationObject, destination, GetLocation);
  if (there == nullptr) return;
  double latitude = 0.0;
  double longitude = 0.0;
  ENGINE_CALL(ILocationObject, there, GetLatitude, &latitude);
  ENGINE_CALL(ILocationObject, there, GetLongitude, &longitude);
  const std::u16string name = ENGINE_TEXT(ILocationObject, there, GetName);
  SetLastDestinationDescription(name);
  WriteProgramString(values::kLastDestinationLatitude, DecimalText(latitude));
  WriteProgramString(values::kLastDestinationLongitude, DecimalText(longitude));
}

// False unless all three values are stored and both numbers parse. The description may already be
// filled when false comes back.
bool CCoreSession::ReadLastDestination(std::u16string* description, double* latitude, double* longitude) {
  std::u16string latitudeText;
  std::u16string longitudeText;
  if (!ReadProgramString(values::kLastDestinationDescription, *description) ||
      !ReadProgramString(values::kLastDestinationLatitude, latitudeText) ||
      !ReadProgramString(values::kLastDestinationLongitude, longitudeText)) {
    return false;
  }
  return ParseDouble(latitudeText.c_str(), latitude) && ParseDouble(longitudeText.c_str(), longitude);
}

void CCoreSession::StartDestinationTimer() { m_window.StartTimer(kTimerDestinationMenu, kSessionTimerMs); }

}  // namespace shell
