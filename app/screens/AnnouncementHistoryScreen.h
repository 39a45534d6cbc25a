// Screen 3: the announcement history, one row per spoken automatic event,
// newest first, as the history holds them.
#pragma once

#include "app/screens/Screen.h"

namespace screens {

class CAnnouncementHistoryScreen : public CScreen {
 public:
  static constexpr DWORD kTitleText = 166;
  static constexpr DWORD kRefreshIntervalMs = 30000;

  explicit CAnnouncementHistoryScreen(IScreenHost& host);

  void SetId() override;
  // The history is written by the engine's tick thread meanwhile: the rows
  // come from one copy of it, taken under its lock, so they are the history
  // of one moment, in its order.
  void Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) override;
};

}  // namespace screens
