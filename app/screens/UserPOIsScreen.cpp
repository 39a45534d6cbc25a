// Screen 9: the user points of interest.
#include "app/screens/UserPOIsScreen.h"

#include "app/shell/CoreSession.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/StringCatalog.h"

namespace screens {

// The walk cannot jump to a row: each request names the key of the point before it, so reaching
// row n asks the engine for n + 1 points, starting from key 0.
void WalkUserPOIs(IGPSCore* core, const std::function<bool(int row, IPOIObject* point)>& visit) {
  if (core == nullptr) return;
  LONG count = 0;
  // The count is read once, before the walk. A count of 0 visits nothing.
  ENGINE_CALL(IGPSCore, core, POIsGetNumberOfUser, &count);
  LONG previous = 0;
  for (LONG i = 0; i < count; ++i) {
    const shell::EngineRef<IPOIObject> point = ENGINE_OBJECT(IPOIObject, IGPSCore, core, POIGetUserNext, previous);
    VARIANT_BOOL valid = VARIANT_FALSE;
    if (point != nullptr) ENGINE_CALL(IPOIObject, point, IsValid, &valid);
    // Asking again after the same key would give the same answer.
    if (valid == VARIANT_FALSE) return;
    // `visit` runs before the point's key is read, so a visitor that stops the walk saves that
    // call.
    if (!visit(static_cast<int>(i), point.get())) return;
    // This point's key becomes the anchor for the next POIGetUserNext request.
    ENGINE_CALL(IPOIObject, point, GetKey, &previous);
  }
}

// The row numbers the walk hands out are the ones Fill gave the rows, so the same walk finds the
// point behind a row again.
shell::EngineRef<IPOIObject> UserPOIAtRow(IGPSCore* core, int row) {
  shell::EngineRef<IPOIObject> found;
  // A negative row, such as -1 from a list with no focused item, returns null without asking the
  // engine.
  if (row < 0) return found;
  WalkUserPOIs(core, [&](int at, IPOIObject* point) {
    if (at != row) return true;
    // The walk's reference to `point` ends with its loop step, so a reference is added before
    // `found` adopts the pointer.
    point->AddRef();
    found.reset(point);
    return false;
  });
  return found;
}

CUserPOIsScreen::CUserPOIsScreen(IScreenHost& host) : CScreen(host) {}

void CUserPOIsScreen::SetId() { m_dwId = kUserPOIsScreen; }

void CUserPOIsScreen::Fill(BOOL bAnnounce, DWORD, BOOL bSpeakTitle) {
  shell::CStringCatalog& catalog = m_host.GetCatalog();
  BeginFill(catalog.GetText(kTitleText));
  const shell::EngineRef<IGPSCore> core(m_host.GetCoreSession().GetCore());
  // Fill throws when there is no core, while FocusedPoint passes the null core on and gets a null
  // point.
  if (core == nullptr) throw shell::CEngineError("CCoreSession::GetCore", E_POINTER, IidOf<IGPSCore>());
  WalkUserPOIs(core.get(), [this](int, IPOIObject* point) {
    // Rows go in walk order, and UserPOIAtRow depends on that order. Each row's Enter opens the
    // popup menu screen with the user-point menu.
    InsertScreenRow(ENGINE_TEXT(IPOIObject, point, GetName), kPopupMenuScreen, kUserPointMenu);
    return true;
  });
  EndFill(bAnnounce, bSpeakTitle);
}

shell::EngineRef<IPOIObject> CUserPOIsScreen::FocusedPoint() {
  // Searching from -1 scans the whole list. The result is -1 when no item is focused.
  const int row = static_cast<int>(
      SendMessageW(m_host.GetMainList(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  const shell::EngineRef<IGPSCore> core(m_host.GetCoreSession().GetCore());
  return UserPOIAtRow(core.get(), row);
}

shell::EngineRef<ILocationObject> CUserPOIsScreen::GetSubjectLocation() {
  const shell::EngineRef<IPOIObject> point = FocusedPoint();
  if (point == nullptr) return nullptr;
  return ENGINE_OBJECT(ILocationObject, IPOIObject, point, GetLocation);
}

DWORD CUserPOIsScreen::GetSubjectDescription(std::u16string& text) {
  const shell::EngineRef<IPOIObject> point = FocusedPoint();
  text = point != nullptr ? ENGINE_TEXT(IPOIObject, point, GetName) : std::u16string();
  // The length of the name is returned, or 0 when no row is focused.
  return static_cast<DWORD>(text.size());
}

}  // namespace screens
