// The main window's handlers as the command listener's tests see them: each
// call noted as a line ("ShowScreen 2 0", "RunAddressWizard map|city|12|Main
// Street"), an engine error raised by the handler a test names, and the
// address wizard's answer given by the test. The catalogue is empty unless a
// test loads one; the session holds no engine unless a test attaches one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/shell/CommandListener.h"
#include "app/shell/CoreSession.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/text.h"

namespace shell_test {

class RecordingCommandActions : public shell::ICommandActions, public shell::ICoreSessionWindow {
 public:
  RecordingCommandActions() : session_(catalog_, *this) {}

  HWND GetMainWindow() override { return mainWindow; }
  shell::CStringCatalog& GetCatalog() override { return catalog_; }
  shell::CCoreSession& GetCoreSession() override { return session_; }

  void AnnounceCurrentPosition() override { Note("AnnounceCurrentPosition"); }
  void AnnounceNearestPOI() override { Note("AnnounceNearestPOI"); }
  void AnnounceNearestIntersection() override { Note("AnnounceNearestIntersection"); }
  void AnnounceRouteInfo() override {
    Note(std::string("AnnounceRouteInfo repeat=") + (shell::GetRepeatRouteInfo() ? "1" : "0"));
  }
  void AnnounceCurrentRouteWaypoint() override { Note("AnnounceCurrentRouteWaypoint"); }
  void AnnounceNextTurn() override { Note("AnnounceNextTurn"); }
  void RepeatLastAnnouncement() override { Note("RepeatLastAnnouncement"); }
  void AnnounceGPSStatus() override { Note("AnnounceGPSStatus"); }
  void AnnounceDistanceAndHeadingToDestination() override { Note("AnnounceDistanceAndHeadingToDestination"); }
  void ReconnectGPSReceiver() override { Note("ReconnectGPSReceiver"); }
  void VirtualStepForward() override { Note("VirtualStepForward"); }
  void VirtualTurnLeft() override { Note("VirtualTurnLeft"); }
  void VirtualTurnRight() override { Note("VirtualTurnRight"); }
  void VirtualStepBack() override { Note("VirtualStepBack"); }
  void RecalculateRoute() override { Note("RecalculateRoute"); }
  void ToggleGPSMode() override { Note("ToggleGPSMode"); }
  void ToggleLookAroundAnnouncements() override { Note("ToggleLookAroundAnnouncements"); }
  void RefreshScreenWithFeedback() override { Note("RefreshScreenWithFeedback"); }
  void ReviewSelectedItem() override { Note("ReviewSelectedItem"); }
  void ShowScreen(DWORD dwScreen, DWORD dwArgument) override {
    Note("ShowScreen " + std::to_string(dwScreen) + " " + std::to_string(dwArgument));
  }
  void ShowPreviousScreen() override { Note("ShowPreviousScreen"); }
  void ShowPopupMenu(shell::ListenerMenu menu) override {
    const char* names[] = {"EnterAddress", "CurrentPositionAs", "Modes", "UserFavorites"};
    Note(std::string("ShowPopupMenu ") + names[static_cast<int>(menu)]);
  }
  void OpenConfiguration() override { Note("OpenConfiguration"); }

  bool ChooseMapFromList(std::u16string& map) override {
    Note("ChooseMapFromList");
    if (whileChoosing) whileChoosing();
    if (chosenMap.empty()) return false;
    map = chosenMap;
    return true;
  }
  shell::EngineRef<IAddressObject> RunAddressWizard(const std::u16string& map, const std::u16string& city,
                                                    const shell::ParsedAddress& address) override {
    Note("RunAddressWizard " + platform::Utf16ToUtf8(map) + "|" + platform::Utf16ToUtf8(city) + "|" +
         platform::Utf16ToUtf8(address.szHouseNumber) + "|" + platform::Utf16ToUtf8(address.szStreet));
    if (wizard) return wizard(map, city, address);
    return nullptr;
  }
  void StartTimer(UINT id, UINT milliseconds) override {
    Note("StartTimer " + std::to_string(id) + " " + std::to_string(milliseconds));
  }

  // What the session asks of the main window, noted too.
  bool AskYesNo(const std::u16string&, const std::u16string&) override { return false; }
  void ShowInformation(const std::u16string&, const std::u16string&) override {}
  void ShowScreen(int screen) override { Note("Session ShowScreen " + std::to_string(screen)); }
  void SpeakDeferred(const std::u16string&) override {}

  // The calls so far, taken.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(calls_);
    return taken;
  }

  HWND mainWindow = nullptr;
  // The handler (its noted name's first word) that raises an engine error.
  std::string failing;
  // The map list's answer (empty: cancelled), and what runs while it is open.
  std::u16string chosenMap;
  std::function<void()> whileChoosing;
  std::function<shell::EngineRef<IAddressObject>(const std::u16string&, const std::u16string&,
                                                 const shell::ParsedAddress&)>
      wizard;

 private:
  void Note(const std::string& call) {
    calls_.push_back(call);
    if (!failing.empty() && call.compare(0, failing.size(), failing) == 0) {
      throw shell::CEngineError("IGPSCore::Fake", E_FAIL, IidOf<IGPSCore>());
    }
  }

  shell::CStringCatalog catalog_;
  shell::CCoreSession session_;
  std::vector<std::string> calls_;
};

}  // namespace shell_test
