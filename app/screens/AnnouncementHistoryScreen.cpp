// Screen 3: the announcement history.
#include "app/screens/AnnouncementHistoryScreen.h"

#include "app/shell/AnnouncementHistory.h"
#include "app/shell/StringCatalog.h"

namespace screens {

CAnnouncementHistoryScreen::CAnnouncementHistoryScreen(IScreenHost& host) : CScreen(host) {
  m_dwRefreshInterval = kRefreshIntervalMs;
  m_titleColour = kTitleColourHistory;
}

void CAnnouncementHistoryScreen::SetId() { m_dwId = kAnnouncementHistoryScreen; }

void CAnnouncementHistoryScreen::Fill(BOOL bAnnounce, DWORD, BOOL bSpeakTitle) {
  // BeginFill opens each fill with the catalogue's title and EndFill closes it; the announce and
  // speak-title flags reach only EndFill, and the DWORD argument is not used.
  BeginFill(m_host.GetCatalog().GetText(kTitleText));
  // One row per entry, in the order GetAll returns them; an empty history leaves just the title.
  for (const std::u16string& text : m_host.GetAnnouncementHistory().GetAll()) InsertRow(text);
  EndFill(bAnnounce, bSpeakTitle);
}

}  // namespace screens
