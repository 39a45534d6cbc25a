// Screen 4: the intersection details.
#include "app/screens/IntersectionDetailsScreen.h"

#include "app/shell/CoreSession.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/format.h"

namespace screens {

namespace {

// Catalogue texts of the four labelled rows; each is formatted with a single value.
constexpr DWORD kTextStreet = 193;
constexpr DWORD kTextCrossStreets = 194;
constexpr DWORD kTextDescription = 195;
constexpr DWORD kTextDetails = 196;

}  // namespace

CIntersectionDetailsScreen::CIntersectionDetailsScreen(IScreenHost& host) : CScreen(host) {
  // The refresh interval set here lets the base screen's refresh timer fill this screen again
  // every 60000 ms.
  m_dwRefreshInterval = kRefreshIntervalMs;
}

void CIntersectionDetailsScreen::SetId() { m_dwId = kIntersectionDetailsScreen; }

void CIntersectionDetailsScreen::Fill(BOOL bAnnounce, DWORD, BOOL bSpeakTitle) {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  shell::CCoreSession& session = m_host.GetCoreSession();
  BeginFill(catalog.GetText(kTitleText));
  // What the last fill found is forgotten first: a failed fill leaves no
  // subject behind that its rows do not show.
  m_location.reset();
  m_strCrossStreets.clear();
  m_strStreet.clear();
  m_strDetailed.clear();

  // The nearest intersection is looked up for the position of the mode that is current at fill
  // time.
  const Mode mode = session.GetCurrentMode();
  const shell::EngineRef<IGPSCore> core(session.GetCore());
  if (core == nullptr) throw shell::CEngineError("CCoreSession::GetCore", E_POINTER, IidOf<IGPSCore>());
  const shell::EngineRef<IIntersectionObject> intersection =
      ENGINE_OBJECT(IIntersectionObject, IGPSCore, core, GetNearestIntersection, mode);
  VARIANT_BOOL valid = VARIANT_FALSE;
  // valid starts false, so a null intersection and one the engine reports as invalid both leave
  // the screen without rows and without a subject.
  if (intersection != nullptr) ENGINE_CALL(IIntersectionObject, intersection, IsValid, &valid);
  if (valid != VARIANT_FALSE) {
    // Only formatted texts that are not empty become rows, and every row opens the subject menu.
    const auto row = [this](const std::u16string& text) {
      if (!text.empty()) InsertSubjectMenuRow(text);
    };
    m_strStreet = ENGINE_TEXT(IIntersectionObject, intersection, GetCurrentStreetName);
    row(catalog.Format(kTextStreet, {m_strStreet}));
    m_strCrossStreets = ENGINE_TEXT(IIntersectionObject, intersection, GetCrossStreets);
    row(catalog.Format(kTextCrossStreets, {m_strCrossStreets}));
    // The location is kept in a member, not a local, because GetSubjectLocation hands it to the
    // subject menu after the fill has ended; GetSubjectDescription checks it too.
    m_location = ENGINE_OBJECT(ILocationObject, IIntersectionObject, intersection, GetLocation);
    row(session.GetDistanceAndHeading(m_location.get()));
    // The short description is shown but not kept; only the detailed one is stored, because
    // Announce speaks it.
    row(catalog.Format(kTextDescription, {ENGINE_TEXT(IIntersectionObject, intersection, GetIntersectionDescription)}));
    m_strDetailed = ENGINE_TEXT(IIntersectionObject, intersection, GetIntersectionDescriptionDetailed);
    row(catalog.Format(kTextDetails, {m_strDetailed}));
  }
  EndFill(bAnnounce, bSpeakTitle);
}

// Returns null until a fill has found a valid intersection, because every fill first resets
// m_location.
shell::EngineRef<ILocationObject> CIntersectionDetailsScreen::GetSubjectLocation() {
  if (m_location == nullptr) return nullptr;
  // The AddRef gives the returned reference a count of its own, separate from the one m_location
  // keeps.
  m_location->AddRef();
  return shell::EngineRef<ILocationObject>(m_location.get());
}

DWORD CIntersectionDetailsScreen::GetSubjectDescription(std::u16string& text) {
  // The text depends on the location, not on the strings, so it is empty whenever the subject menu
  // has no location. For example, cross streets "Oak St" and street "Main St" give "Oak St, Main
  // St" and the length 15.
  text = m_location != nullptr ? platform::FormatW(u"%s, %s", {m_strCrossStreets, m_strStreet}) : std::u16string();
  return static_cast<DWORD>(text.size());
}

// When rows are given, the base screen speaks only those rows; with no rows the title, the hint
// and the detailed description are spoken instead.
void CIntersectionDetailsScreen::Announce(const int* pRows, BOOL bSpeakTitle) {
  if (pRows != nullptr) {
    CScreen::Announce(pRows, bSpeakTitle);
    return;
  }
  SpeakTitleAndHint(bSpeakTitle, kEnterHintText);
  if (!m_strDetailed.empty()) m_host.Speak(m_strDetailed);
}

}  // namespace screens
