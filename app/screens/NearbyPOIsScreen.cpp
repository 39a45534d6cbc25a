// Screen 6: the points of interest found.
#include "app/screens/NearbyPOIsScreen.h"

#include <algorithm>

#include "app/screens/PoiSelection.h"
#include "app/shell/CoreSession.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/format.h"

namespace screens {

CNearbyPOIsScreen::CNearbyPOIsScreen(IScreenHost& host) : CScreen(host) {
  // Announcing says the title; the focused row follows on timer 14.
  m_defaultRows.clear();
}

void CNearbyPOIsScreen::SetId() { m_dwId = kNearbyPOIsScreen; }

void CNearbyPOIsScreen::Fill(BOOL bAnnounce, DWORD dwArgument, BOOL bSpeakTitle) {
  const int focused =
      static_cast<int>(SendMessageW(m_host.GetMainList(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  BeginFill(m_host.GetCatalog().GetText(kTitleText));
  // The search and the rows' distances run without look-around
  // announcements, which would talk over them.
  const bool lookaround = m_host.IsLookaroundEnabled();
  m_host.SetLookaroundEnabled(false);
  try {
    Search(dwArgument);
    AddRows();
  } catch (...) {
    m_host.SetLookaroundEnabled(lookaround);
    throw;
  }
  m_host.SetLookaroundEnabled(lookaround);
  // More results keep the row the user was on.
  m_nDefaultRow = dwArgument == kMoreResults && focused >= 0 && focused < RowCount() ? focused : 0;
  EndFill(bAnnounce, bSpeakTitle);
  if (dwArgument == kMoreResults) SelectRow(m_nDefaultRow);
  m_host.StartTimer(kTimerReannounce, kReannounceDelayMs);
}

void CNearbyPOIsScreen::Search(DWORD dwArgument) {
  switch (dwArgument) {
    case kNearbySearch:
      m_kind = kNearby;
      CreatePOISearchConfiguration(m_host, m_state, FALSE);
      break;
    case kSettingsSearch:
      m_kind = ReadPoiSearchSettings().text.empty() ? kSettingsWithoutText : kSettingsWithText;
      RunPOISearch(m_host, m_state, FALSE);
      break;
    case kMoreResults:
      MoreResults();
      return;
    default:
      // The points listed last.
      return;
  }
  m_nSteps = 1;
  OwnSearchRan();
  ForgetPoints();
  AppendNewPoints(m_state.nResults);
}

void CNearbyPOIsScreen::MoreResults() {
  if (m_kind == kNoSearch || m_state.configuration == nullptr) return;
  if (m_host.GetPoiSelection().searchesStarted == m_searchesAfterOwn) {
    // The engine's list is still the screen's own: continue it.
    FindWithConfiguration(m_host, m_state, TRUE);
    ++m_nSteps;
    OwnSearchRan();
    AppendNewPoints(m_state.nResults);
    return;
  }
  // Another search replaced the engine's list: the own search from the
  // start, continued past the points already listed. It took m_nSteps
  // searches to reach them; a few more are allowed for what a moved
  // position changes.
  const int bound = m_nSteps + 1 + kMaxExtraRerunSteps;
  LONG found = FindWithConfiguration(m_host, m_state, FALSE);
  int steps = 1;
  int added = AppendNewPoints(m_state.nResults);
  while (added == 0 && found != 0 && steps < bound) {
    found = FindWithConfiguration(m_host, m_state, TRUE);
    ++steps;
    added = AppendNewPoints(m_state.nResults);
  }
  m_nSteps = steps;
  OwnSearchRan();
}

void CNearbyPOIsScreen::OwnSearchRan() { m_searchesAfterOwn = m_host.GetPoiSelection().searchesStarted; }

void CNearbyPOIsScreen::ForgetPoints() {
  m_host.GetPoiSelection().listed.clear();
  m_identities.clear();
}

int CNearbyPOIsScreen::AppendNewPoints(LONG count) {
  const shell::EngineRef<IGPSCore> core(m_host.GetCoreSession().GetCore());
  if (core == nullptr) throw shell::CEngineError("CCoreSession::GetCore", E_POINTER, IidOf<IGPSCore>());
  PoiSelection& selection = m_host.GetPoiSelection();
  // The list another screen changed is taken as it is: only what this
  // screen knows of it counts as held.
  if (m_identities.size() != selection.listed.size()) ForgetPoints();
  int added = 0;
  for (LONG i = 0; i < count; ++i) {
    shell::EngineRef<IPOIObject> poi = ENGINE_OBJECT(IPOIObject, IGPSCore, core, POIGet, i);
    if (poi == nullptr) continue;
    VARIANT_BOOL valid = VARIANT_FALSE;
    ENGINE_CALL(IPOIObject, poi, IsValid, &valid);
    if (valid == VARIANT_FALSE) continue;
    LONG key = 0;
    ENGINE_CALL(IPOIObject, poi, GetKey, &key);
    Identity identity{ENGINE_TEXT(IPOIObject, poi, GetPDBFile), key};
    if (std::find(m_identities.begin(), m_identities.end(), identity) != m_identities.end()) continue;
    m_identities.push_back(std::move(identity));
    selection.listed.push_back(std::move(poi));
    ++added;
  }
  return added;
}

void CNearbyPOIsScreen::AddRows() {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  shell::CCoreSession& session = m_host.GetCoreSession();
  const PoiSelection& selection = m_host.GetPoiSelection();
  for (std::size_t i = 0; i < selection.listed.size(); ++i) {
    IPOIObject* poi = selection.listed[i].get();
    const std::u16string name = ENGINE_TEXT(IPOIObject, poi, GetName);
    const shell::EngineRef<ILocationObject> there = ENGINE_OBJECT(ILocationObject, IPOIObject, poi, GetLocation);
    const int row = static_cast<int>(i);
    InsertFunctionRow(platform::FormatW(u"%s, %s", {name, session.GetDistanceAndHeading(there.get())}),
                      [this, row] { OpenPoint(row); });
  }
  if (selection.listed.empty()) InsertRow(catalog.GetText(kNothingFoundText));
  if (m_kind == kNearby || (m_kind != kNoSearch && m_state.dStartingDistance == 0.0))
    InsertScreenRow(catalog.GetText(kMoreResultsText), kNearbyPOIsScreen, kMoreResults);
  if (m_kind != kNearby) {
    IScreenHost& host = m_host;
    InsertFunctionRow(catalog.GetText(kSearchSettingsText),
                      [&host] { host.StartTimer(kTimerSearchSettings, kSearchSettingsDelayMs); });
  }
}

void CNearbyPOIsScreen::OpenPoint(int nRow) {
  m_host.GetPoiSelection().nSelectedIndex = nRow;
  m_host.ShowScreen(kPOIDetailsScreen, 0);
  m_host.StartTimer(kTimerReannounce, kReannounceDelayMs);
}

}  // namespace screens
