// The command listener: its window, the table of command codes, the
// addresses other programs send, and the address text's parsing.
#include "app/shell/CommandListener.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/DeviceServices.h"
#include "app/shell/DialogMessageFilter.h"
#include "app/shell/EngineCalls.h"
#include "app/shell/ProgramValues.h"
#include "app/shell/ScreenReaderLink.h"
#include "app/shell/ShellUtilities.h"
#include "app/shell/StringCatalog.h"
#include "platform/os/debug.h"
#include "platform/os/format.h"
#include "platform/os/text.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"

namespace shell {

namespace {

// Redrawn when it changes width or height (it is never shown).
constexpr UINT kListenerClassStyles = 3;
// The system colour brush 1.
constexpr std::uintptr_t kListenerBackground = 1;

// Catalogue text numbers, each looked up through CStringCatalog::GetText when it is spoken or
// shown.
constexpr DWORD kTextChooseDefaultMap = 287;
constexpr DWORD kTextProgramTitle = 1;
constexpr DWORD kTextNoAddress = 73;
constexpr DWORD kTextUnnamedAddress = 220;
constexpr DWORD kTextVirtualMode = 352;
constexpr DWORD kTextVirtualModeOn = 71;
constexpr char16_t kVirtualModeSound[] = u"Virtual_Mode.wav";

// The main window's timer that speaks the new destination.
constexpr UINT kTimerNewDestination = 14;
// The delay before the main window's new-destination timer fires.
constexpr UINT kTimerNewDestinationMs = 1000;

// An address text holds at most this many tokens that count.
constexpr std::size_t kMaxAddressTokens = 20;

// The listener's state; the user-interface thread only.
struct ListenerState {
  // Null until the main window stands; while it is null, command codes are kept instead of run,
  // and WM_COPYDATA gets the default handling.
  ICommandActions* actions = nullptr;
  HWND window = nullptr;
  // The registered command message, 0 until CreateCommandListener has registered it; the window
  // procedure tests for 0 before comparing.
  UINT message = 0;
  bool classRegistered = false;
  // Codes that came before the main window stood, oldest first.
  std::vector<WPARAM> kept;
};

// The listener's own message: run the codes kept so far.
constexpr UINT kRunKeptCodes = WM_USER + 0x113;

// A function-local static, made on first use and shared by every listener call on the
// user-interface thread.
ListenerState& State() {
  static ListenerState state;
  return state;
}

// Set only by code 101 and cleared at the start of every command code, so it is true only after
// the latest code was 101.
bool g_repeatRouteInfo = false;  // user-interface thread only

void Log(const char* line) {
  OutputDebugStringW(platform::Utf8ToUtf16(std::string("Tirvane: command listener: ") + line).c_str());
}

// ---- command codes ------------------------------------------------------------------

// What a code does: nothing, an action, an action shown over the main
// window, or bringing the newest dialog to the front.
enum class CodeKind { kNone, kAction, kShow, kBringToFront };

// run is null only for the bring-to-front kind, which OnCommandCode handles itself without calling
// it.
struct CodeEntry {
  DWORD code;
  CodeKind kind;
  void (*run)(ICommandActions&);
};

// Searched linearly by FindCode; a code in the command range that is missing here is ignored.
const CodeEntry kCodes[] = {
    {95, CodeKind::kAction, [](ICommandActions& a) { a.AnnounceCurrentPosition(); }},
    {96, CodeKind::kShow, [](ICommandActions& a) { a.ShowScreen(2, 0); }},
    {97, CodeKind::kAction, [](ICommandActions& a) { a.AnnounceNearestPOI(); }},
    {98, CodeKind::kShow, [](ICommandActions& a) { a.ShowScreen(6, 5); }},
    {99, CodeKind::kAction, [](ICommandActions& a) { a.AnnounceNearestIntersection(); }},
    {100, CodeKind::kShow, [](ICommandActions& a) { a.ShowScreen(4, 0); }},
    {101, CodeKind::kAction,
     [](ICommandActions& a) {
       // Set before the announcement, so it is already true while AnnounceRouteInfo runs, and it
       // stays true until the next code.
       g_repeatRouteInfo = true;
       a.AnnounceRouteInfo();
     }},
    {102, CodeKind::kAction, [](ICommandActions& a) { a.AnnounceCurrentRouteWaypoint(); }},
    {103, CodeKind::kShow, [](ICommandActions& a) { a.ShowScreen(5, 0); }},
    {104, CodeKind::kAction, [](ICommandActions& a) { a.AnnounceNextTurn(); }},
    {105, CodeKind::kShow, [](ICommandActions& a) { a.ShowPopupMenu(ListenerMenu::kEnterAddress); }},
    {106, CodeKind::kShow, [](ICommandActions& a) { a.ShowPopupMenu(ListenerMenu::kCurrentPositionAs); }},
    {107, CodeKind::kShow, [](ICommandActions& a) { a.ShowPopupMenu(ListenerMenu::kModes); }},
    {108, CodeKind::kShow, [](ICommandActions& a) { a.OpenConfiguration(); }},
    {109, CodeKind::kAction, [](ICommandActions& a) { a.RepeatLastAnnouncement(); }},
    {110, CodeKind::kShow, [](ICommandActions& a) { a.ShowScreen(3, 0); }},
    {111, CodeKind::kAction, [](ICommandActions& a) { a.AnnounceGPSStatus(); }},
    {112, CodeKind::kAction, [](ICommandActions& a) { a.ReconnectGPSReceiver(); }},
    {113, CodeKind::kBringToFront, nullptr},
    {116, CodeKind::kShow, [](ICommandActions& a) { a.ShowPreviousScreen(); }},
    {117, CodeKind::kAction, [](ICommandActions& a) { a.VirtualStepForward(); }},
    {118, CodeKind::kAction, [](ICommandActions& a) { a.VirtualTurnLeft(); }},
    {119, CodeKind::kAction, [](ICommandActions& a) { a.VirtualTurnRight(); }},
    {120, CodeKind::kAction, [](ICommandActions& a) { a.VirtualStepBack(); }},
    {121, CodeKind::kAction, [](ICommandActions& a) { a.AnnounceDistanceAndHeadingToDestination(); }},
    {122, CodeKind::kAction, [](ICommandActions& a) { a.RecalculateRoute(); }},
    {123, CodeKind::kAction, [](ICommandActions& a) { a.ToggleGPSMode(); }},
    {124, CodeKind::kAction, [](ICommandActions& a) { a.ToggleLookAroundAnnouncements(); }},
    {125, CodeKind::kAction, [](ICommandActions& a) { a.RefreshScreenWithFeedback(); }},
    {126, CodeKind::kAction, [](ICommandActions& a) { a.ReviewSelectedItem(); }},
    {127, CodeKind::kShow, [](ICommandActions& a) { a.ShowScreen(0, 0); }},
    {142, CodeKind::kShow, [](ICommandActions& a) { a.ShowPopupMenu(ListenerMenu::kUserFavorites); }},
};

const CodeEntry* FindCode(WPARAM code) {
  // The range check comes before the search: a code outside kFirstCommandCode..kLastCommandCode is
  // refused without scanning the table.
  if (code < kFirstCommandCode || code > kLastCommandCode) return nullptr;
  for (const CodeEntry& entry : kCodes) {
    if (entry.code == code) return &entry;
  }
  return nullptr;  // 114, 115 and 128 to 141 have no action
}

void OnCommandCode(ICommandActions& actions, WPARAM code) {
  // Cleared before the lookup, so even a code with no action ends the repeat of the route
  // information.
  g_repeatRouteInfo = false;
  const CodeEntry* entry = FindCode(code);
  if (entry == nullptr) return;
  RunEngineGuarded("command listener", [&] {
    switch (entry->kind) {
      case CodeKind::kNone:
        break;
      case CodeKind::kAction:
        entry->run(actions);
        break;
      case CodeKind::kShow:
        // With another dialog open over the main one, the user is busy there:
        // that dialog comes forward and nothing is shown over it.
        if (OpenDialogCount() >= 2) {
          SetForegroundWindow(NewestOpenDialog());
          break;
        }
        entry->run(actions);
        // After something is shown, the main window is brought forward so the user lands on it.
        if (HWND main = actions.GetMainWindow()) SetForegroundWindow(main);
        break;
      case CodeKind::kBringToFront: {
        // The newest open dialog comes first, then the main window. The log line is written only
        // when SetForegroundWindow succeeds.
        HWND front = NewestOpenDialog();
        if (front == nullptr) front = actions.GetMainWindow();
        if (front != nullptr && SetForegroundWindow(front)) Log("code 113: the program's window is in front");
        break;
      }
    }
  });
}

// ---- addresses ----------------------------------------------------------------------

// The text of a payload field: up to its terminator, which must lie within
// the field. False when there is none.
bool ReadField(const unsigned char* field, std::u16string& text) {
  // The field is exactly kCopyDataFieldChars characters long; when no terminator is found within
  // it, the function returns false and leaves `text` unchanged.
  char16_t chars[kCopyDataFieldChars];
  std::memcpy(chars, field, sizeof chars);  // the sender's bytes need not be aligned
  for (std::size_t i = 0; i < kCopyDataFieldChars; ++i) {
    if (chars[i] == u'\0') {
      text.assign(chars, i);
      return true;
    }
  }
  return false;
}

// An empty catalogue text says nothing.
void SpeakCatalogue(CStringCatalog& catalog, DWORD number) {
  const std::u16string text = catalog.GetText(number);
  if (!text.empty()) SpeakText(text.c_str());
}

// Restores the look-around setting on the way out, an engine error included.
class LookaroundRestorer {
 public:
  // `previous` is the value SetLookaroundEnabled(false) returned when the restorer was built. The
  // destructor puts it back even when ChooseMapFromList throws, and it makes the call inside
  // RunEngineGuarded like every other engine call here.
  LookaroundRestorer(CCoreSession& session, bool previous) : m_session(session), m_previous(previous) {}
  ~LookaroundRestorer() {
    RunEngineGuarded("command listener", [&] { m_session.SetLookaroundEnabled(m_previous); });
  }
  LookaroundRestorer(const LookaroundRestorer&) = delete;
  LookaroundRestorer& operator=(const LookaroundRestorer&) = delete;

 private:
  CCoreSession& m_session;
  bool m_previous;
};

// The default map, asked for when there is none: false when there is still
// none.
bool GetDefaultMap(ICommandActions& actions, std::u16string& map) {
  // A stored default map answers at once, with no question asked.
  if (ReadProgramString(values::kDefaultMap, map)) return true;
  CStringCatalog& catalog = actions.GetCatalog();
  const std::u16string question = catalog.GetText(kTextChooseDefaultMap);
  const std::u16string title = catalog.GetText(kTextProgramTitle);
  // Only a Yes opens the list; No, or closing the list without a choice, leaves the setting as it
  // was.
  if (MessageBoxW(GetForegroundWindow(), question.c_str(), title.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
    CCoreSession& session = actions.GetCoreSession();
    // The list dialog is read out without look-around announcements over it.
    const LookaroundRestorer restore(session, session.SetLookaroundEnabled(false));
    std::u16string chosen;
    if (actions.ChooseMapFromList(chosen)) {
      WriteProgramString(values::kDefaultMap, chosen);
    }
  }
  // The result is read back from the stored value, so it is true only when a map is actually
  // stored, whatever the user did.
  return ReadProgramString(values::kDefaultMap, map);
}

EngineRef<IGPSCore> SessionCore(CCoreSession& session) {
  EngineRef<IGPSCore> core(session.GetCore());
  // A missing core becomes an engine error here, so the callers never test for null.
  if (core == nullptr) throw CEngineError("CCoreSession::GetCore", E_UNEXPECTED, IidOf<IGPSCore>());
  return core;
}

void SetAsDestination(ICommandActions& actions, IAddressObject& address) {
  CCoreSession& session = actions.GetCoreSession();
  EngineRef<IGPSCore> core = SessionCore(session);
  EngineRef<ILocationObject> location = ENGINE_OBJECT(ILocationObject, IAddressObject, &address, GetLocation);
  ENGINE_CALL(IGPSCore, core, DestinationSetByLocation, location.get());

  // The description is "number street, city", for example "12 Main Street, Springfield"; an
  // address without a number uses the catalogue's unnamed-address text.
  std::u16string number = ENGINE_TEXT(IAddressObject, &address, GetAddress);
  if (number.empty()) number = actions.GetCatalog().GetText(kTextUnnamedAddress);
  EngineRef<IStreetObject> street = ENGINE_OBJECT(IStreetObject, IAddressObject, &address, GetStreetObject);
  // A missing street is treated as an engine error rather than giving a description without street
  // or city.
  if (street == nullptr) throw CEngineError("IAddressObject::GetStreetObject", E_POINTER, IidOf<IAddressObject>());
  const std::u16string streetName = ENGINE_TEXT(IStreetObject, street, GetStreet);
  const std::u16string city = ENGINE_TEXT(IStreetObject, street, GetCity);
  // The position first: storing it writes the location's own name, which
  // the address's description then replaces.
  session.SetLastDestination();
  session.SetLastDestinationDescription(platform::FormatW(u"%s %s, %s", {number, streetName, city}));
  // Both timers start only after the destination and its description are stored, so what they
  // announce is already in place.
  session.StartDestinationTimer();
  actions.StartTimer(kTimerNewDestination, kTimerNewDestinationMs);
}

void ExploreFromThere(ICommandActions& actions, IAddressObject& address) {
  CStringCatalog& catalog = actions.GetCatalog();
  EngineRef<IGPSCore> core = SessionCore(actions.GetCoreSession());
  EngineRef<ILocationObject> location = ENGINE_OBJECT(ILocationObject, IAddressObject, &address, GetLocation);
  // The engine's virtual position is set to the address's location and then the mode is switched
  // to virtual. The user hears the mode text, the sound, the mode-on text and then the street
  // message, and screen 0 is shown last.
  ENGINE_CALL(IGPSCore, core, VirtualSet, location.get(), static_cast<SHORT>(-1));
  ENGINE_CALL(IGPSCore, core, SystemSetCurrentMode, VirtualMode);
  SpeakCatalogue(catalog, kTextVirtualMode);
  PlaySettingsSound(kVirtualModeSound);
  SpeakCatalogue(catalog, kTextVirtualModeOn);
  const std::u16string onStreet = ENGINE_TEXT(IGPSCore, core, VirtualGetOnStreetMessage);
  if (!onStreet.empty()) SpeakText(onStreet.c_str());
  actions.ShowScreen(0, 0);
}

// WM_COPYDATA from another program: its answer.
LRESULT OnCopyData(ICommandActions& actions, HWND hWnd, WPARAM wParam, LPARAM lParam) {
  const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
  // A missing record is refused with 0 before anything is read from it.
  if (copy == nullptr) {
    Log("an address without its record refused");
    return 0;
  }
  // Only the two address kinds are taken; any other WM_COPYDATA goes to the default handling.
  if (copy->dwData != kCopyDataSetDestination && copy->dwData != kCopyDataExploreFromThere) {
    return DefWindowProcW(hWnd, WM_COPYDATA, wParam, lParam);
  }
  // The payload must be exactly kCopyDataPayloadBytes. It holds two fields side by side, the
  // address text and then the city, each kCopyDataFieldChars characters.
  if (copy->lpData == nullptr || copy->cbData != kCopyDataPayloadBytes) {
    Log("an address of the wrong size refused");
    return 0;
  }
  const auto* bytes = static_cast<const unsigned char*>(copy->lpData);
  std::u16string addressText;
  std::u16string cityText;
  if (!ReadField(bytes, addressText) ||
      !ReadField(bytes + kCopyDataFieldChars * sizeof(char16_t), cityText)) {
    Log("an address text without its terminator refused");
    return 0;
  }

  // The result is 1 when the request was dealt with, including when there is no default map. It is
  // 0 when the wizard found no address, and it is set to 1 only at the ends shown, so a throw out
  // of the lambda never leaves it 1.
  LRESULT result = 0;
  RunEngineGuarded("command listener", [&] {
    // The main window comes forward before any question or wizard appears over it.
    if (HWND main = actions.GetMainWindow()) SetForegroundWindow(main);
    std::u16string map;
    if (!GetDefaultMap(actions, map)) {
      result = 1;
      return;
    }
    ParsedAddress parsed;
    if (!ParseAddressText(addressText.c_str(), &parsed)) {
      result = 1;
      return;
    }
    EngineRef<IAddressObject> address = actions.RunAddressWizard(map, cityText, parsed);
    if (address == nullptr) {
      SpeakCatalogue(actions.GetCatalog(), kTextNoAddress);
      result = 0;
      return;
    }
    if (copy->dwData == kCopyDataSetDestination) {
      SetAsDestination(actions, *address);
    } else {
      ExploreFromThere(actions, *address);
    }
    result = 1;
  });
  return result;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t'; }

}  // namespace

// ---- the window ---------------------------------------------------------------------

bool CreateCommandListener(ICommandActions& actions) {
  // The actions are stored only once the window stands; if the window cannot be made, nothing is
  // stored.
  if (!CreateCommandListener()) return false;
  State().actions = &actions;
  return true;
}

bool CreateCommandListener() {
  ListenerState& state = State();
  // A second call with the window already made does nothing and succeeds.
  if (state.window != nullptr) return true;
  // Windows gives the same message number to every program that registers the same name, which is
  // how other programs reach this listener.
  const UINT message = RegisterWindowMessageW(kCommandMessageName);
  if (message == 0) {
    Log("the command message could not be registered");
    return false;
  }
  // The class stays registered across Destroy and Create pairs unless UnregisterClassW succeeded.
  if (!state.classRegistered) {
    WNDCLASSW wc{};
    wc.style = kListenerClassStyles;
    wc.lpfnWndProc = CommandListenerWndProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(kListenerBackground);
    wc.lpszClassName = kCommandListenerClass;
    if (RegisterClassW(&wc) == 0) {
      Log("the window class could not be registered");
      return false;
    }
    state.classRegistered = true;
  }
  // Stored before the window is made, so every message the window receives is compared with the
  // right value.
  state.message = message;
  // A 1-by-1 window with no parent, never shown; it exists to receive the command message,
  // WM_COPYDATA and its own kRunKeptCodes.
  HWND window =
      CreateWindowExW(0, kCommandListenerClass, kCommandListenerTitle, 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) {
    Log("the window could not be made");
    return false;
  }
  ShowWindow(window, SW_HIDE);
  state.window = window;
  return true;
}

void SetCommandActions(ICommandActions& actions) {
  ListenerState& state = State();
  state.actions = &actions;
  // The kept codes are posted instead of run here, so they run from the message loop after this
  // call returns; nothing is posted when none were kept.
  if (state.window != nullptr && !state.kept.empty()) PostMessageW(state.window, kRunKeptCodes, 0, 0);
}

void DestroyCommandListener() {
  ListenerState& state = State();
  if (state.window != nullptr) DestroyWindow(state.window);
  state.window = nullptr;
  state.actions = nullptr;
  state.kept.clear();
  // When unregistering fails, classRegistered stays true and the next Create reuses the class.
  if (state.classRegistered && UnregisterClassW(kCommandListenerClass, nullptr)) state.classRegistered = false;
}

HWND GetCommandListenerWindow() { return State().window; }

LRESULT CommandListenerWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ListenerState& state = State();
  // The branches are checked in order: before the actions are set, the command message is kept,
  // never run; after that, it goes to OnCommandCode.
  if (state.message != 0 && message == state.message && state.actions == nullptr) {
    // The program is still starting: the code waits for the main window
    // (a second start's code 113 then brings it to the front). Only codes
    // with a meaning are kept, and only a few.
    if (FindCode(wParam) != nullptr && state.kept.size() < kMaxKeptCodes) {
      // Unknown codes, and any beyond kMaxKeptCodes, are dropped without a trace; the kept codes
      // run oldest first.
      state.kept.push_back(wParam);
      Log("a command code kept until the main window stands");
    }
    return 0;
  }
  if (message == kRunKeptCodes) {
    if (state.actions == nullptr) return 0;
    std::vector<WPARAM> kept;
    // Swapping empties the shared list before any code runs, so a dialog's message loop inside an
    // action never meets a list being iterated.
    kept.swap(state.kept);
    for (const WPARAM code : kept) OnCommandCode(*state.actions, code);
    return 0;
  }
  if (state.actions != nullptr) {
    if (state.message != 0 && message == state.message) {
      OnCommandCode(*state.actions, wParam);
    } else if (message == WM_COPYDATA) {
      return OnCopyData(*state.actions, hWnd, wParam, lParam);
    }
  }
  return DefWindowProcW(hWnd, message, wParam, lParam);
}

bool GetRepeatRouteInfo() { return g_repeatRouteInfo; }
void SetRepeatRouteInfo(bool on) { g_repeatRouteInfo = on; }

// ---- address texts ------------------------------------------------------------------

bool ParseAddressText(const char16_t* pszText, ParsedAddress* pRecord) {
  // Null input gives false. The record is zeroed first, so every field left unset is an empty,
  // terminated string.
  if (pszText == nullptr || pRecord == nullptr) return false;
  std::memset(pRecord, 0, sizeof *pRecord);
  std::size_t length = 0;
  while (length < kCopyDataFieldChars && pszText[length] != u'\0') ++length;
  std::u16string text(pszText, length);
  NormalizeWhitespace(text);

  std::vector<std::u16string_view> tokens;
  const std::u16string_view all(text);
  std::size_t at = 0;
  // Splitting is on single spaces only: empty tokens are skipped, a tab stays inside its token,
  // and tokens after the twentieth are dropped. For example, " 12  Main Street " becomes "12 Main
  // Street" and then the tokens "12", "Main" and "Street".
  while (at < all.size() && tokens.size() < kMaxAddressTokens) {
    const std::size_t space = all.find(u' ', at);
    const std::size_t end = space == std::u16string_view::npos ? all.size() : space;
    if (end > at) tokens.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  // A blank text succeeds with the record left all zero.
  if (tokens.empty()) return true;

  // Every text below comes from at most 255 characters, so it fits its field.
  std::size_t first = 0;
  const std::u16string number(tokens[0]);
  // Only an all-digit first token becomes the house number: "12" is taken, while "12A Main" puts
  // the whole text into the street.
  if (IsAllDigits(number.c_str())) {
    std::memcpy(pRecord->szHouseNumber, number.data(), number.size() * sizeof(char16_t));
    first = 1;
  }
  std::u16string street;
  for (std::size_t i = first; i < tokens.size(); ++i) {
    if (!street.empty()) street.push_back(u' ');
    street.append(tokens[i]);
  }
  // No terminator is copied; the zeroing at the start supplies it.
  std::memcpy(pRecord->szStreet, street.data(), street.size() * sizeof(char16_t));
  return true;
}

// Trims leading and trailing blanks and collapses a run of the same blank to one. "a   b" becomes
// "a b", while in "a \t b" each blank differs from the one before it, so it stays unchanged.
void NormalizeWhitespace(std::u16string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  std::u16string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (IsBlank(text[i]) && !out.empty() && out.back() == text[i]) continue;
    out.push_back(text[i]);
  }
  text = std::move(out);
}

bool IsAllDigits(const char16_t* pszText) {
  // Null gives false, an empty text gives true, and only the characters '0' to '9' count as
  // digits.
  if (pszText == nullptr) return false;
  for (const char16_t* p = pszText; *p != u'\0'; ++p) {
    if (*p < u'0' || *p > u'9') return false;
  }
  return true;
}

}  // namespace shell
