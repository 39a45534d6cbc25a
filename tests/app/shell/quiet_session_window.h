// The main window as the engine session sees it, for tests in which the
// session asks nothing of it: every question answered yes, information,
// timers, screens and deferred speech dropped.
#pragma once

#include <string>

#include "app/shell/CoreSession.h"

namespace shell_test {

class QuietSessionWindow : public shell::ICoreSessionWindow {
 public:
  bool AskYesNo(const std::u16string&, const std::u16string&) override { return true; }
  void ShowInformation(const std::u16string&, const std::u16string&) override {}
  void StartTimer(UINT, UINT) override {}
  void ShowScreen(int) override {}
  void SpeakDeferred(const std::u16string&) override {}
};

}  // namespace shell_test
