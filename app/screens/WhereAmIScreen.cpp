// Screen 2: where am I.
#include "app/screens/WhereAmIScreen.h"

#include "app/shell/CoreSession.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/format.h"

namespace screens {

namespace {

// Catalog text ids: each row's label and format, and the fallbacks for an unknown house number or
// range.
constexpr DWORD kTextStreet = 203;
constexpr DWORD kTextHouseNumber = 204;
constexpr DWORD kTextPostalCode = 205;
constexpr DWORD kTextState = 206;
constexpr DWORD kTextFullStreet = 207;
constexpr DWORD kTextLeftRange = 208;
constexpr DWORD kTextLeftUnknown = 209;
constexpr DWORD kTextRightRange = 210;
constexpr DWORD kTextRightUnknown = 211;
constexpr DWORD kTextRoadClass = 212;
constexpr DWORD kTextArea = 213;
constexpr DWORD kTextCountry = 214;
constexpr DWORD kTextCounty = 215;
constexpr DWORD kTextBorough = 216;
constexpr DWORD kTextNoNumber = 220;
constexpr DWORD kTextLatitude = 175;
constexpr DWORD kTextLongitude = 176;
constexpr DWORD kTextIntersection = 82;
constexpr DWORD kTextCity = 385;

// Spoken when the screen is shown with announcing: street and house number
// (the heading row stays for Announce's own default).
constexpr int kRowsSpokenAfterFill[] = {0, 1};

// A null object counts as not valid, so callers can pass the result of an engine lookup straight
// in.
template <class I>
bool IsValid(I* object) {
  if (object == nullptr) return false;
  VARIANT_BOOL valid = VARIANT_FALSE;
  ENGINE_CALL(I, object, IsValid, &valid);
  return valid != VARIANT_FALSE;
}

}  // namespace

// For example, "0012" passes because it has a nonzero digit. "000" fails, "12a" fails at the
// letter, and a 10-digit text fails on length.
bool IsHouseNumber(std::u16string_view number) {
  // More digits than any house has are no house number either.
  constexpr std::size_t kMostDigits = 9;
  if (number.empty() || number.size() > kMostDigits) return false;
  bool nonZero = false;
  for (char16_t c : number) {
    if (c < u'0' || c > u'9') return false;
    nonZero = nonZero || c != u'0';
  }
  return nonZero;
}

CWhereAmIScreen::CWhereAmIScreen(IScreenHost& host) : CScreen(host) {
  // The screen fills again every 60 seconds.
  m_dwRefreshInterval = kRefreshIntervalMs;
  m_titleColour = kTitleColourWhereAmI;
  // The default rows are street, house number and heading, which Announce speaks when it is given
  // no rows.
  m_defaultRows = {0, 1, 2};
}

void CWhereAmIScreen::SetId() { m_dwId = kWhereAmIScreen; }

void CWhereAmIScreen::Fill(BOOL bAnnounce, DWORD, BOOL bSpeakTitle) {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  shell::CCoreSession& session = m_host.GetCoreSession();
  BeginFill(catalog.GetText(kTitleText));
  // What the last fill found is forgotten first: a failed fill leaves no
  // subject behind that its rows do not show.
  m_bValid = false;
  m_strNumber.clear();
  m_strStreet.clear();
  m_strCity.clear();

  const Mode mode = session.GetCurrentMode();
  const shell::EngineRef<IGPSCore> core(session.GetCore());
  if (core == nullptr) throw shell::CEngineError("CCoreSession::GetCore", E_POINTER, IidOf<IGPSCore>());
  // The answer is for the current mode's position, which is the virtual position in virtual mode.
  const shell::EngineRef<IWhereAmIObject> where = ENGINE_OBJECT(IWhereAmIObject, IGPSCore, core, WhereAmI, mode);
  std::u16string detailed;
  // Without a valid answer the screen gets no rows, and m_bValid stays false, so
  // GetSubjectDescription returns 0.
  if (IsValid(where.get())) {
    // Every row added through menuRow opens the where-am-I menu on Enter.
    const auto menuRow = [this](const std::u16string& text) {
      InsertScreenRow(text, kPopupMenuScreen, kWhereAmISubjectMenu);
    };
    // The raw street, number and city are kept for GetSubjectDescription. The house number is kept
    // even when IsHouseNumber rejects it.
    m_strStreet = ENGINE_TEXT(IWhereAmIObject, where, GetStreetName);
    m_strNumber = ENGINE_TEXT(IWhereAmIObject, where, GetHouseNumber);
    m_strCity = ENGINE_TEXT(IWhereAmIObject, where, GetCity);
    m_bValid = true;

    // 0, 1: street and house number.
    menuRow(catalog.Format(kTextStreet, {m_strStreet}));
    menuRow(catalog.Format(kTextHouseNumber,
                           {IsHouseNumber(m_strNumber) ? m_strNumber : catalog.GetText(kTextNoNumber)}));

    // 2: the heading, the virtual position's in virtual mode, else the
    // receiver's.
    const shell::EngineRef<IGPSObject> gps = ENGINE_OBJECT(IGPSObject, IGPSCore, core, GPSGet);
    std::u16string heading;
    if (mode == VirtualMode) {
      const shell::EngineRef<IVirtualObject> position = ENGINE_OBJECT(IVirtualObject, IGPSCore, core, VirtualGet);
      if (position != nullptr) heading = ENGINE_TEXT(IVirtualObject, position, GetHeading, HeadingCompass);
    } else if (gps != nullptr) {
      heading = ENGINE_TEXT(IGPSObject, gps, GetHeading, HeadingCompass);
    }
    // The heading row is inserted even when empty, so the heading stays row 2, which m_defaultRows
    // speaks.
    menuRow(heading);

    // 3: the nearest intersection, whose Enter shows its details.
    const shell::EngineRef<IIntersectionObject> intersection =
        ENGINE_OBJECT(IIntersectionObject, IGPSCore, core, GetNearestIntersection, mode);
    // Without a valid intersection there is no intersection row, and every later row moves up one.
    if (IsValid(intersection.get())) {
      const shell::EngineRef<ILocationObject> there =
          ENGINE_OBJECT(ILocationObject, IIntersectionObject, intersection, GetLocation);
      // The row's data is 0, and its Enter opens the intersection details screen, not the menu.
      InsertScreenRow(
          catalog.Format(kTextIntersection, {ENGINE_TEXT(IIntersectionObject, intersection, GetIntersectionDescription),
                                             session.GetDistanceAndHeading(there.get())}),
          kIntersectionDetailsScreen, 0);
      // The detailed description is not a row. It is spoken once after the fill when announcing.
      detailed = ENGINE_TEXT(IIntersectionObject, intersection, GetIntersectionDescriptionDetailed);
    }

    menuRow(catalog.Format(kTextCity, {m_strCity}));
    menuRow(catalog.Format(kTextPostalCode, {ENGINE_TEXT(IWhereAmIObject, where, GetZipPostalcode)}));
    menuRow(catalog.Format(kTextState, {ENGINE_TEXT(IWhereAmIObject, where, GetStateProvince)}));
    menuRow(catalog.Format(kTextFullStreet, {ENGINE_TEXT(IWhereAmIObject, where, GetStreetNameDetailed)}));

    // The house numbers on either side: only while the receiver knows which
    // way the user faces, for left and right mean nothing otherwise.
    SHORT degrees = -1;
    // Degrees stay -1 without a receiver. In virtual mode they still come from the receiver, not
    // from the virtual position.
    if (gps != nullptr) ENGINE_CALL(IGPSObject, gps, GetHeadingDegrees, &degrees);
    // The two getters run only while the heading is known. Otherwise both ends stay 0 and the
    // unknown text is used.
    const auto range = [&](auto getFrom, auto getTo, DWORD known, DWORD unknown) {
      LONG from = 0;
      LONG to = 0;
      if (degrees != -1) {
        getFrom(&from);
        getTo(&to);
      }
      // The engine marks an end it does not know with 0 or a negative number;
      // a range is said only with both ends real house numbers.
      menuRow(degrees != -1 && from > 0 && to > 0 ? catalog.Format(known, {from, to}) : catalog.GetText(unknown));
    };
    range([&](LONG* v) { ENGINE_CALL(IWhereAmIObject, where, GetAddressLeftFrom, v); },
          [&](LONG* v) { ENGINE_CALL(IWhereAmIObject, where, GetAddressLeftTo, v); }, kTextLeftRange,
          kTextLeftUnknown);
    range([&](LONG* v) { ENGINE_CALL(IWhereAmIObject, where, GetAddressRightFrom, v); },
          [&](LONG* v) { ENGINE_CALL(IWhereAmIObject, where, GetAddressRightTo, v); }, kTextRightRange,
          kTextRightUnknown);

    menuRow(catalog.Format(kTextRoadClass, {ENGINE_TEXT(IWhereAmIObject, where, GetRoadClassification)}));
    menuRow(catalog.Format(kTextArea, {ENGINE_TEXT(IWhereAmIObject, where, GetArea)}));
    menuRow(catalog.Format(kTextCountry, {ENGINE_TEXT(IWhereAmIObject, where, GetCountry)}));
    menuRow(catalog.Format(kTextCounty, {ENGINE_TEXT(IWhereAmIObject, where, GetCounty)}));
    menuRow(catalog.Format(kTextBorough, {ENGINE_TEXT(IWhereAmIObject, where, GetBorough)}));
    double latitude = 0.0;
    double longitude = 0.0;
    ENGINE_CALL(IWhereAmIObject, where, GetLatitude, &latitude);
    ENGINE_CALL(IWhereAmIObject, where, GetLongitude, &longitude);
    // Latitude and longitude stay 0.0 if the engine calls leave them unset.
    menuRow(catalog.Format(kTextLatitude, {shell::DecimalText(latitude)}));
    menuRow(catalog.Format(kTextLongitude, {shell::DecimalText(longitude)}));
  }

  // Shown with announcing: the title, the hint, street and house number,
  // then the nearest intersection in full.
  if (bAnnounce) {
    SpeakTitleAndHint(bSpeakTitle, kEnterHintText);
    // Row 2, the heading, is not spoken here. The intersection's full description follows instead.
    for (int row : kRowsSpokenAfterFill) SpeakRow(row);
    if (!detailed.empty()) m_host.Speak(detailed);
    // Announcing selects the default row.
    SelectRow(m_nDefaultRow);
  }
  // The announce flag is FALSE because the speaking was already done above.
  EndFill(FALSE, bSpeakTitle);
}

shell::EngineRef<ILocationObject> CWhereAmIScreen::GetSubjectLocation() {
  shell::CCoreSession& session = m_host.GetCoreSession();
  const shell::EngineRef<IGPSCore> core(session.GetCore());
  if (core == nullptr) return nullptr;
  shell::EngineRef<ILocationObject> here =
      ENGINE_OBJECT(ILocationObject, IGPSCore, core, GetLocation, session.GetCurrentMode());
  // An invalid location is not returned, so callers get null for both a missing and an invalid
  // position.
  return IsValid(here.get()) ? std::move(here) : nullptr;
}

DWORD CWhereAmIScreen::GetSubjectDescription(std::u16string& text) {
  // With number "12", street "Oak Road" and city "Ashby" the text is "12 Oak Road, Ashby". The
  // returned length is 0 when the last fill had no valid answer.
  text = m_bValid ? platform::FormatW(u"%s %s, %s", {m_strNumber, m_strStreet, m_strCity}) : std::u16string();
  return static_cast<DWORD>(text.size());
}

// Given rows are passed to the base class. With no rows the title, the hint and m_defaultRows are
// spoken.
void CWhereAmIScreen::Announce(const int* pRows, BOOL bSpeakTitle) {
  if (pRows != nullptr) {
    CScreen::Announce(pRows, bSpeakTitle);
    return;
  }
  SpeakTitleAndHint(bSpeakTitle, kEnterHintText);
  for (int row : m_defaultRows) SpeakRow(row);
}

}  // namespace screens
