// The program's start-up and shutdown (see Tirvane2.h).
#include "app/shell/ProgramValues.h"
#include "app/shell/Tirvane2.h"

#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "app/screens/ReceiverPortDialog.h"
#include "app/shell/CommandListener.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/RegistryValues.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/SplashWindow.h"
#include "platform/com/runtime.h"
#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/event.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/os/user_folder.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/remote.h"

namespace shell {

namespace {

#ifdef TIRVANE2_FAULTS
// The tests' build of the program only: start-up throws at the point that
// TIRVANE2_FAULT names, so that a test sees an error inside start-up end it.
void FaultPoint(const char* point) {
  const char* wanted = std::getenv("TIRVANE2_FAULT");
  if (wanted != nullptr && std::string_view(wanted) == point)
    throw std::runtime_error(std::string("test fault at ") + point);
}
#else
void FaultPoint(const char*) {}
#endif

void Log(const std::string& line) {
  OutputDebugStringW(platform::Utf8ToUtf16("Tirvane: " + line).c_str());
}

std::u16string Text(DWORD number) {
  AppGlobals& g = Globals();
  return g.pStringCatalog != nullptr ? g.pStringCatalog->GetText(number) : std::u16string();
}

int ShowMessage(HWND owner, const std::u16string& text, const std::u16string& title, UINT type) {
  return MessageBoxW(owner, text.c_str(), title.c_str(), type);
}

void StopBusyIndicator() {
  if (Globals().pBusyIndicator != nullptr) Globals().pBusyIndicator->Stop();
}

void RestartBusyIndicator() {
  if (Globals().pBusyIndicator != nullptr) Globals().pBusyIndicator->Start(TRUE);
}

void DestroySplashWindow() {
  AppGlobals& g = Globals();
  if (g.hSplashWindow != nullptr) DestroyWindow(g.hSplashWindow);
  g.hSplashWindow = nullptr;
}

// The splash stands for kSplashMs on the program's clock: a timer of the
// splash window, waited for in a message loop, so that the window system
// (the terminal's drawing, another start's code) is served meanwhile and a
// virtual clock holds it until it is moved on. A quit request ends it early.
void HoldSplash() {
  AppGlobals& g = Globals();
  constexpr UINT_PTR kSplashTimer = 1;
  if (g.hSplashWindow == nullptr || SetTimer(g.hSplashWindow, kSplashTimer, kSplashMs, nullptr) == 0) {
    const platform::HandleOwner never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (never != nullptr) WaitForSingleObject(never.get(), kSplashMs);
    return;
  }
  MSG message{};
  while (!QuitRequested().load() && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == g.hSplashWindow && message.wParam == kSplashTimer) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  KillTimer(g.hSplashWindow, kSplashTimer);
}

// ---- engine objects ---------------------------------------------------------------------------

// The first stage's failure: text 131 in a plain box. What was made is
// freed as start-up ends (StartupEnd), after text 134, which needs the
// catalogue still.
bool EngineFailed() {
  ShowMessage(nullptr, Text(kTextEngineNotStarted), Text(kTextTitle), MB_OK);
  return false;
}

// The singletons a start-up that ends early made, released in the
// shutdown's order; the claim stays until the process ends.
struct StartupEnd {
  ~StartupEnd() {
    Shutdown();
    AppGlobals& g = Globals();
    g.pBusyIndicator.reset();
    g.pInputHandlerLink.reset();
    g.pSharedData.reset();
    g.pScreenReaderSettings.reset();
    g.hAutomaticEvent.reset();
    g.pHistory.reset();
    if (g.pKeepDeviceOn != nullptr) g.pKeepDeviceOn->Stop();
    g.pKeepDeviceOn.reset();
    DestroySplashWindow();
    DestroyCommandListener();
  }
};

}  // namespace

AppGlobals& Globals() {
  static AppGlobals globals;
  return globals;
}

std::atomic<bool>& QuitRequested() {
  static std::atomic<bool> quit{false};
  return quit;
}

// ---- the claim of the one instance -----------------------------------------------------------

bool ClaimInstance(bool& handedOver, std::string& cause) {
  AppGlobals& g = Globals();
  handedOver = false;
  if (platform::UserMachineFolder().empty()) {
    cause = "the user has no private runtime folder to claim the instance in";
    return false;
  }
  auto claim = std::make_unique<platform::InstanceClaim>(u"Tirvane2");
  if (claim->held()) {
    // Other programs (a second start, the command forwarder) reach this
    // one through the listener, which stands from now on.
    if (!platform::ui::ListenToOtherProcesses()) {
      cause = "the command listener cannot be reached by other programs: the runtime folder " +
              platform::ui::RuntimeFolder() + " or its tirvane-ui folder is not a private folder of the user's";
      return false;
    }
    if (!CreateCommandListener()) {
      cause = "the command listener's window cannot be made";
      return false;
    }
    g.pInstanceClaim = std::move(claim);
    return true;
  }
  // Another instance holds the claim and makes its listener right after
  // taking it: wait for the window (in real time: the other process keeps
  // its own clock), then hand it the code.
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (HWND listener = FindWindowW(kCommandListenerClass, nullptr)) {
      if (PostMessageW(listener, g.uCommandMessage, kBringToFrontCode, 0)) {
        handedOver = true;
        return false;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  cause = "another instance holds the program's claim, but its command listener cannot be reached";
  return false;
}

// ---- start-up checks -------------------------------------------------------------------------

bool ParseVersionString(const std::u16string& text, DWORD parts[3]) {
  parts[0] = parts[1] = parts[2] = 0;
  std::size_t count = 0;
  std::size_t at = 0;
  while (true) {
    const std::size_t dot = text.find(u'.', at);
    const std::u16string part = text.substr(at, dot == std::u16string::npos ? std::u16string::npos : dot - at);
    if (count < 3) {
      DWORD value = 0;
      for (const char16_t c : part) {
        if (c < u'0' || c > u'9' || value > 100000) {
          value = 0;
          break;
        }
        value = value * 10 + static_cast<DWORD>(c - u'0');
      }
      parts[count] = value;
    }
    ++count;
    if (dot == std::u16string::npos) break;
    at = dot + 1;
  }
  return count >= 2;
}

bool CheckScreenReaderVersion(DWORD major, DWORD minor, DWORD build) {
  std::u16string version;
  if (!RegReadString(0, kScreenReaderKey, u"VersionString", version)) return false;
  DWORD parts[3];
  if (!ParseVersionString(version, parts)) return false;
  if (parts[0] != major) return parts[0] > major;
  if (parts[1] != minor) return parts[1] > minor;
  return parts[2] >= build;
}

void CheckGpsReceiverSettings() {
  AppGlobals& g = Globals();
  std::u16string name;
  std::u16string port;
  DWORD number = 0;
  if (ReadProgramString(values::kGPSReceiverName, name) && ReadProgramString(values::kGPSPortName, port) &&
      HasProgramDword(values::kGPSPortNumber, &number)) {
    return;
  }
  StopBusyIndicator();
  DestroySplashWindow();
  if (ShowMessage(GetForegroundWindow(), Text(kTextReceiverQuestion), Text(kTextTitle),
                  MB_YESNO | MB_ICONQUESTION) == IDYES &&
      g.CoreSession() != nullptr) {
    screens::RunReceiverSettingsDialog(*g.CoreSession(), *g.pStringCatalog);
  }
  RestartBusyIndicator();
}

bool FindStorageCard(std::u16string& name) {
  WIN32_FIND_DATAW data{};
  HANDLE found = FindFirstFileW(u"\\*.*", &data);
  if (found == INVALID_HANDLE_VALUE) return false;
  const platform::FindOwner search(found);
  constexpr DWORD kCard = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
  do {
    if ((data.dwFileAttributes & kCard) == kCard) {
      name = data.cFileName;
      return true;
    }
  } while (FindNextFileW(found, &data));
  return false;
}

void SetUpMapFolder() {
  AppGlobals& g = Globals();
  StopBusyIndicator();
  CCoreSession* session = g.CoreSession();
  EngineRef<IGPSCore> core(session != nullptr ? session->GetCore() : nullptr);
  if (core == nullptr) return;
  RunEngineGuarded("start-up: map folder", [&] {
    std::u16string folder;
    if (!ReadProgramString(values::kMapPOIDirectory, folder)) {
      folder = u"\\Storage card\\maps\\";
      std::u16string card;
      if (FindStorageCard(card)) folder = u"\\" + card + u"\\maps\\";
      EngineRef<ISystemSettingsObject> settings = ENGINE_OBJECT(ISystemSettingsObject, IGPSCore, core, SystemGetSettings);
      ENGINE_CALL(ISystemSettingsObject, settings, SetMapPOIDirectory, com::NewBstr(folder));
      ENGINE_CALL(IGPSCore, core, SystemSetSettings, settings.get());
      WriteProgramString(values::kMapPOIDirectory, folder);
    }
    SHORT maps = 0;
    ENGINE_CALL(IGPSCore, core, GetNumberOfMapsLoaded, &maps);
    if (maps == 0) {
      DestroySplashWindow();
      StopSpeech();
      EngineRef<ISystemSettingsObject> settings = ENGINE_OBJECT(ISystemSettingsObject, IGPSCore, core, SystemGetSettings);
      const std::u16string mapFolder = ENGINE_TEXT(ISystemSettingsObject, settings, GetMapPOIDirectory);
      ShowMessage(GetForegroundWindow(), g.pStringCatalog->Format(kTextNoMaps, {mapFolder}), Text(kTextTitle),
                  MB_OK | MB_ICONEXCLAMATION);
    }
  });
  RestartBusyIndicator();
}

// ---- start-up --------------------------------------------------------------------------------

bool InitInstance() {
  AppGlobals& g = Globals();
  // 1. The engine session (held by the main window), the engine created and
  // started in the voice's language.
  g.pMainDialog = std::make_unique<screens::CMainDialog>(
      screens::CMainDialog::Parts{*g.pStringCatalog, *g.pHistory, nullptr, g.pSpeechServerClient.get()});
  CCoreSession& session = *g.CoreSession();
  session.SetAnnouncementHistory(g.pHistory.get());
  session.SetVoiceLanguageSource([] {
    CSpeechServerClient* speech = Globals().pSpeechServerClient.get();
    const CTtsVoice* voice = speech != nullptr ? speech->GetCurrentVoice() : nullptr;
    return voice != nullptr ? voice->m_languageString : std::u16string();
  });
  if (!session.CreateCore() || !session.StartCore()) return EngineFailed();
  FaultPoint("engine started");
  // 2. The address search's configuration, kept for the address wizard.
  g.pAddressSearchConfig =
      CreateValueObject<IAddressSearchConfigurationObject>(u"VOV.AddressSearchConfigurationObject");
  if (g.pAddressSearchConfig == nullptr) return EngineFailed();
  // 3. to 6.
  g.pKeyMapper = std::make_unique<CKeyMapper>();
  g.pVibrationPlayer.reset(new CVibrationPlayer());
  if (!g.pVibrationPlayer->Init()) return false;
  g.pEventTable = std::make_unique<screens::CAutomaticEvents>(g.pStringCatalog.get());
  if (!g.pEventTable->LoadEvents()) return false;
  g.pSharedData = std::make_unique<CSharedData>();
  if (!g.pSharedData->Open(FALSE, kSharedDataSlots)) return false;
  // 7. and 8.
  g.uEditNotificationMessage = RegisterWindowMessageW(kEditNotificationMessageName);
  g.hAutomaticEvent.reset(CreateEventW(nullptr, TRUE, FALSE, kAutomaticEventName));
  // 9.
  CheckGpsReceiverSettings();
  SetUpMapFolder();
  return true;
}

int WinMain(const std::function<void()>& afterClaim) {
  AppGlobals& g = Globals();
  // 1. and 2. The command message, and the claim of the one instance.
  g.uCommandMessage = RegisterWindowMessageW(kCommandMessageName);
  bool handedOver = false;
  std::string cause;
  if (!ClaimInstance(handedOver, cause)) {
    DestroyCommandListener();
    if (handedOver) return kExitOtherInstance;
    std::fprintf(stderr, "Tirvane2: cannot start: %s\n", cause.c_str());
    return kExitNoListener;
  }
  const StartupEnd end;
  if (afterClaim) afterClaim();
  FaultPoint("claimed");
  // 3. The screen reader's settings and the speech server's client.
  g.pScreenReaderSettings = std::make_unique<CScreenReaderSettings>();
  if (!RegKey(HKEY_LOCAL_MACHINE, kControlPanelKey).get()) {
    Log("the screen reader's settings are not there");
    return kExitNormal;
  }
  g.pScreenReaderSettings->GetActiveMode();
  g.pSpeechServerClient = std::make_unique<CSpeechServerClient>();
  if (!g.pSpeechServerClient->Init(u"\\Windows\\Tirvane2.exe")) return kExitNormal;
  // 4. and 5. The catalogue in the voice's language.
  std::u16string localeFolder;
  if (!ReadProgramString(values::kLocaleDirectory, localeFolder)) return kExitNormal;
  g.pStringCatalog = std::make_unique<CStringCatalog>();
  g.pStringCatalog->LoadForVoice(localeFolder.c_str(), g.pSpeechServerClient->GetCurrentVoice());
  g.pHistory = std::make_unique<CAnnouncementHistory>();
  // 6. The reader's input handler.
  g.pInputHandlerLink = std::make_unique<CInputHandlerLink>();
  if (!g.pInputHandlerLink->Init(FALSE)) return kExitNormal;
  // 7.
  if (!CheckScreenReaderVersion(4, 0, 0)) {
    ShowMessage(GetForegroundWindow(), Text(kTextOldScreenReader), Text(kTextTitle), MB_OK | MB_ICONEXCLAMATION);
    return kExitNormal;
  }
  // 8. COM, free-threaded: the engine's events are never marshalled.
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return kExitNormal;
  struct ComScope {
    ~ComScope() { CoUninitialize(); }
  } com;
  // 9. The splash.
  g.hSplashWindow = CreateSplashWindow(nullptr);
  Log("the splash stands");
  HoldSplash();
  if (QuitRequested().load()) return kExitNormal;
  // 10. The start-up busy indicator.
  g.pBusyIndicator = std::make_unique<CBusyIndicator>(TRUE, g.pStringCatalog.get());
  g.pBusyIndicator->SetText(Text(kTextStarting).c_str());
  std::u16string settings;
  if (ReadProgramString(values::kSettingsDirectory, settings))
    g.pBusyIndicator->SetSoundFile((settings + u"\\Operation_in_Progress.wav").c_str());
  g.pBusyIndicator->SetSpeechInterval(kStartupSpeechIntervalMs);
  g.pBusyIndicator->Start(FALSE);
  // 11.
  if (!InitInstance()) {
    StopBusyIndicator();
    ShowMessage(GetForegroundWindow(), Text(kTextStartFailed), Text(kTextTitle), MB_OK | MB_ICONHAND);
    return kExitNormal;
  }
  // 12. The listener stands since the claim; what came meanwhile runs once
  // the main window's loop runs.
  // 15. Keep the device awake while the program runs.
  g.pKeepDeviceOn = std::make_unique<CKeepDeviceOn>();
  g.pKeepDeviceOn->Start();
  // 16.
  StopBusyIndicator();
  DestroySplashWindow();
  if (QuitRequested().load()) return kExitNormal;
  // 17. The program's own key layout while the main window runs.
  const bool switched = ReadProgramDword(values::kGPSAutoSwitchCommandLayout) != 0;
  if (switched) g.pInputHandlerLink->SetCommandLayoutInfo(kProgramLayout, nullptr, 0);
  // 18. The main window: its loop is the program's.
  HWND main = g.pMainDialog->Create(nullptr);
  if (main != nullptr) {
    CAutoEventSink* sink = nullptr;
    if (SUCCEEDED(CAutoEventSink::CreateObject(&sink))) {
      g.pEventSink.reset(sink);
      AutoEventContext context;
      context.pTable = g.pEventTable.get();
      context.pPlayer = g.pVibrationPlayer.get();
      context.pCatalog = g.pStringCatalog.get();
      context.pHistory = g.pHistory.get();
      context.pHost = &g.pMainDialog->GetAutoEventHost();
      context.hMainWnd = main;
      sink->Attach(context);
      g.pMainDialog->SetEventSink(static_cast<IAutoEventCallback*>(sink));
    }
    SetCommandActions(*g.pMainDialog);
    FaultPoint("main window");
    MSG message{};
    while (IsWindow(main) && !QuitRequested().load() && GetMessageW(&message, nullptr, 0, 0) > 0) {
      if (IsDialogMessageW(main, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (IsWindow(main)) {
      // Asked to quit from the terminal: as Exit, without the question.
      SetSpeechOff(TRUE);
      DestroyWindow(main);
    }
  }
  // 19.
  if (switched) g.pInputHandlerLink->SetCommandLayoutInfo(kDefaultLayout, nullptr, 0);
  // 20. to 23.: the listener, the singletons, the busy indicator (StartupEnd).
  return kExitNormal;
}

void Shutdown() {
  AppGlobals& g = Globals();
  if (g.pMainDialog != nullptr) g.pMainDialog->Screens().Clear();
  g.pAddressSearchConfig.reset();
  if (CCoreSession* session = g.CoreSession()) {
    session->StopCore();
    g.pMainDialog->SetEventSink(nullptr);
    session->AttachStartedCore(nullptr);
  }
  g.pMainDialog.reset();
  g.pEventSink.reset();
  g.pKeyMapper.reset();
  g.pSpeechServerClient.reset();
  g.pVibrationPlayer.reset();
  g.pEventTable.reset();
  g.pStringCatalog.reset();
}

}  // namespace shell
