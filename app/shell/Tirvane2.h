// The program Tirvane2: its singletons, its start-up (WinMain and its second
// stage InitInstance), the checks start-up runs, and its shutdown.
//
// Start-up claims the one instance before anything else: a second start
// hands command code 113 (bring the running program to the front) to the
// listener of the first, whatever stage the first has reached, and ends
// with 1. Then it binds the screen reader, loads the string catalogue,
// creates and starts the navigation engine and runs the main window; the
// main window's loop is the program's only message loop. Every way out of
// start-up releases what was made so far: each singleton has an owner, and
// Shutdown frees them in a fixed order.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/screens/AutomaticEvents.h"
#include "app/screens/MainDialog.h"
#include "app/shell/AnnouncementHistory.h"
#include "app/shell/AutoEventSink.h"
#include "app/shell/BusyIndicator.h"
#include "app/shell/CoreSession.h"
#include "app/shell/DeviceServices.h"
#include "app/shell/InputHandlerLink.h"
#include "app/shell/KeyMapper.h"
#include "app/shell/ScreenReaderSettings.h"
#include "app/shell/SharedData.h"
#include "app/shell/SpeechServerClient.h"
#include "app/shell/StringCatalog.h"
#include "app/shell/VibrationPlayer.h"
#include "platform/com/owners.h"
#include "platform/os/instance.h"
#include "platform/os/named.h"
#include "typelib/VovLib.h"

namespace shell {

// What start-up ends with: the process's exit status.
inline constexpr int kExitNormal = 0;
// Another instance runs; it was handed code 113.
inline constexpr int kExitOtherInstance = 1;
// The command listener could not be made (the cause said on standard error).
inline constexpr int kExitNoListener = 3;

// The code a second start hands to the first.
inline constexpr DWORD kBringToFrontCode = 113;

// Catalogue texts of start-up.
inline constexpr DWORD kTextTitle = 1;
inline constexpr DWORD kTextStarting = 2;
inline constexpr DWORD kTextNotRegistered = 99;
inline constexpr DWORD kTextEngineNotStarted = 131;
inline constexpr DWORD kTextStartFailed = 134;
inline constexpr DWORD kTextReceiverQuestion = 332;
inline constexpr DWORD kTextOldScreenReader = 422;
inline constexpr DWORD kTextNoMaps = 502;

inline constexpr char16_t kNotRegisteredTitle[] = u"GPSRegisterCOMObjects";
inline constexpr char16_t kAutomaticEventName[] = u"TirvaneAutomaticEvent";
inline constexpr char16_t kEditNotificationMessageName[] = u"Edit subclassing notification message";
inline constexpr DWORD kSplashMs = 5000;
inline constexpr DWORD kStartupSpeechIntervalMs = 10000;
inline constexpr DWORD kSharedDataSlots = 100;

// The vibration player's owner terminates it before it goes.
struct VibrationPlayerDeleter {
  void operator()(CVibrationPlayer* player) const noexcept {
    player->Term();
    delete player;
  }
};

// The program's singletons. Each is owned here (null when not made); the
// engine session belongs to the main window, which the session reports to.
struct AppGlobals {
  std::unique_ptr<CInputHandlerLink> pInputHandlerLink;
  std::unique_ptr<screens::CAutomaticEvents> pEventTable;
  std::unique_ptr<CVibrationPlayer, VibrationPlayerDeleter> pVibrationPlayer;
  // The main window, made with the engine session it holds.
  std::unique_ptr<screens::CMainDialog> pMainDialog;
  EngineRef<IAddressSearchConfigurationObject> pAddressSearchConfig;
  std::unique_ptr<CKeyMapper> pKeyMapper;
  std::unique_ptr<CScreenReaderSettings> pScreenReaderSettings;
  std::unique_ptr<CSpeechServerClient> pSpeechServerClient;
  platform::HandleOwner hAutomaticEvent;
  std::unique_ptr<CSharedData> pSharedData;
  std::unique_ptr<CStringCatalog> pStringCatalog;
  // The history of announcements, lent to the main window and the sink.
  std::unique_ptr<CAnnouncementHistory> pHistory;
  std::unique_ptr<CAutoEventSink, com::Releaser> pEventSink;
  UINT uEditNotificationMessage = 0;
  std::unique_ptr<CBusyIndicator> pBusyIndicator;
  HWND hSplashWindow = nullptr;
  UINT uCommandMessage = 0;
  std::unique_ptr<CKeepDeviceOn> pKeepDeviceOn;
  // The claim of the one instance, held until the process ends.
  std::unique_ptr<platform::InstanceClaim> pInstanceClaim;

  // The engine session (the main window's); null before it is made.
  CCoreSession* CoreSession() const { return pMainDialog != nullptr ? &pMainDialog->GetCoreSession() : nullptr; }
};

AppGlobals& Globals();

// Set (from any thread) when the user asked to quit from the terminal: the
// program ends as after Exit, without the question.
std::atomic<bool>& QuitRequested();

// The start-up, run on the user-interface thread; the process's exit status.
// `afterClaim` runs once the instance is claimed, before anything else is
// made: what the process's host does for the program (the screen reader
// loaded, the terminal taken).
int WinMain(const std::function<void()>& afterClaim);
bool InitInstance();
// Frees the singletons in order; each pointer cleared after it goes.
void Shutdown();

// True when the installed screen reader's VersionString is at least
// major.minor.build.
bool CheckScreenReaderVersion(DWORD major, DWORD minor, DWORD build);
// The reader's version read as its parts; false when there are fewer than
// two (missing parts of three count 0). A part that is not a number counts 0.
bool ParseVersionString(const std::u16string& text, DWORD parts[3]);
void CheckGpsReceiverSettings();
void SetUpMapFolder();
// The first folder of the device root that stands for a storage card; false
// when there is none.
bool FindStorageCard(std::u16string& name);

// Claims the one instance; when another instance holds it, hands it code 113
// and gives false with `handedOver` set. False without it when neither could
// be done: `cause` says why.
bool ClaimInstance(bool& handedOver, std::string& cause);

}  // namespace shell
