// The main window's point-of-interest commands: the e-mail, web and
// telephone menus' items of the details screen, its save, and the call.
// They act on the point the details screen shows.
#include <algorithm>
#include <string>

#include "app/screens/MainDialog.h"
#include "app/screens/POIDetailsScreen.h"
#include "app/shell/StringCatalog.h"
#include "app/shell/TextEntryDialog.h"
#include "platform/os/open_target.h"
#include "platform/ui/menu.h"

namespace screens {

namespace {

// Catalog text numbers for the message box caption, the telephone prompt, the two failure messages
// and the question asked before opening.
constexpr DWORD kCaptionText = 1;
constexpr DWORD kTelephonePromptText = 493;
constexpr DWORD kWebAddressFailedText = 514;
constexpr DWORD kEmailFailedText = 515;
constexpr DWORD kOpenQuestionText = 594;

// Item commands of the details screen's popup menus: the edit commands open a field editor, while
// open and send build a target first.
constexpr UINT kOpenWebAddressCommand = 32975;
constexpr UINT kEditWebAddressCommand = 32976;
constexpr UINT kSendEmailCommand = 32977;
constexpr UINT kEditEmailCommand = 32978;
constexpr UINT kEditTelephoneCommand = 32979;

// Covers C0 controls, DEL and the C1 range, plus the Unicode line and paragraph separators, which
// would also break a line of text.
bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

bool HasControl(std::u16string_view text) { return std::any_of(text.begin(), text.end(), IsControl); }

// Lowers ASCII letters only, which is enough for scheme names: "HTTPS" matches "https".
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return Lower(x) == Lower(y);
         });
}

// Empty text is not all digits, so "host:/a" is refused: after the colon and before the slash
// there is nothing.
bool AllDigits(std::u16string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// What a message box shows of a refused address: control characters as
// blanks, so the box says one line.
std::u16string Shown(std::u16string_view text) {
  // The address is cut to the length limit, since a refused one may be longer.
  std::u16string shown(text.substr(0, kMaxOpenedAddressChars));
  std::replace_if(shown.begin(), shown.end(), IsControl, u' ');
  return shown;
}

}  // namespace

std::optional<std::u16string> WebAddressTarget(std::u16string_view address) {
  if (address.empty() || address.size() > kMaxOpenedAddressChars || HasControl(address)) return std::nullopt;
  const std::size_t separator = address.find(u"://");
  if (separator != std::u16string_view::npos) {
    const std::u16string_view scheme = address.substr(0, separator);
    if (!EqualsIgnoringCase(scheme, u"http") && !EqualsIgnoringCase(scheme, u"https")) return std::nullopt;
    return std::u16string(address);
  }
  // "host:8080/path" is a web address with a port; "javascript:..." or
  // "mailto:..." is a scheme of its own.
  const std::size_t colon = address.find(u':');
  if (colon != std::u16string_view::npos && colon < address.find(u'/')) {
    const std::u16string_view after = address.substr(colon + 1);
    if (!AllDigits(after.substr(0, after.find(u'/')))) return std::nullopt;
  }
  return u"http://" + std::u16string(address);
}

std::optional<std::u16string> EmailTarget(std::u16string_view address) {
  if (address.empty() || address.size() > kMaxOpenedAddressChars || HasControl(address)) return std::nullopt;
  // The colon in the list refuses any scheme; the blank and the no-break space refuse addresses
  // with spaces.
  constexpr std::u16string_view kRefused = u":?/\\#&,;<>\"' \u00A0";
  if (address.find_first_of(kRefused) != std::u16string_view::npos) return std::nullopt;
  const std::size_t at = address.find(u'@');
  // "a@b" gives "mailto:a@b"; "@b", "a@" and "a@b@c" are refused.
  if (at == std::u16string_view::npos || at == 0 || at + 1 == address.size() ||
      address.find(u'@', at + 1) != std::u16string_view::npos) {
    return std::nullopt;
  }
  return u"mailto:" + std::u16string(address);
}

// ---- the commands --------------------------------------------------------------------------

namespace {

// The details screen when it is the current screen.
CPOIDetailsScreen* DetailsScreen(CScreenManager& screens) {
  // The cast gives null when another screen is current, so each command below does nothing there.
  return dynamic_cast<CPOIDetailsScreen*>(screens.GetCurrentScreen());
}

}  // namespace

void CMainDialog::SavePointOfInterestChanges() {
  // Save's result is not used here; the details screen refreshes itself either way.
  if (CPOIDetailsScreen* details = DetailsScreen(m_screens)) details->Save();
}

void CMainDialog::PointOfInterestAction(UINT id) {
  CPOIDetailsScreen* details = DetailsScreen(m_screens);
  if (details == nullptr) return;
  switch (id) {
    case kEditWebAddressCommand: details->EditField(PoiField::kWebAddress); return;
    case kEditEmailCommand: details->EditField(PoiField::kEmail); return;
    case kEditTelephoneCommand: details->EditField(PoiField::kPhoneNumber); return;
    default: break;
  }
  if (id != kOpenWebAddressCommand && id != kSendEmailCommand) return;
  const bool web = id == kOpenWebAddressCommand;
  // An empty field returns with no message; a refused or unopened address shows the failure
  // message.
  const std::u16string address = ReadPoiField(details->GetPoint(), web ? PoiField::kWebAddress : PoiField::kEmail);
  if (address.empty()) return;
  const DWORD failedText = web ? kWebAddressFailedText : kEmailFailedText;
  const std::u16string caption = m_catalog.GetText(kCaptionText);
  const auto fail = [&](std::u16string_view target) {
    MessageBoxW(m_hWnd, m_catalog.Format(failedText, {Shown(target)}).c_str(), caption.c_str(),
                MB_OK | MB_ICONEXCLAMATION);
  };
  const std::optional<std::u16string> target = web ? WebAddressTarget(address) : EmailTarget(address);
  if (!target) {
    fail(address);
    return;
  }
  // The user hears what would open before anything does.
  if (!AskYesNo(m_catalog.Format(kOpenQuestionText, {*target}), caption)) return;
  if (platform::OpenWithDesktopOpener(*target) != platform::OpenTargetResult::kOpened) fail(*target);
}

void CMainDialog::CallPointOfInterest() {
  IPOIObject* point = nullptr;
  if (CPOIDetailsScreen* details = DetailsScreen(m_screens)) point = details->GetPoint();
  // When the details screen is not current or holds no point, the point the popup menus were given
  // is used instead.
  if (point == nullptr) point = m_popupContext.GetShownPointOfInterest();
  const std::u16string number = ReadPoiField(point, PoiField::kPhoneNumber);
  if (number.empty()) return;
  const std::u16string prompt = m_catalog.GetText(kTelephonePromptText);
  shell::CTextEntryDialog dialog;
  dialog.SetText(prompt.c_str(), number.c_str());
  // The dialog shows the number under the prompt while lookaround is suspended; its result is not
  // used.
  RunWithLookaroundSuspended([&] { return dialog.DoModal(m_hWnd); });
}

}  // namespace screens
