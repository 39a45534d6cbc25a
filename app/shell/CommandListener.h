// The command listener: the running program's one hidden window through which
// other programs reach it. A second start of the program and the command
// forwarder send it the registered message TirvaneCommandMessage with a
// command code (wParam); the contacts extension sends it WM_COPYDATA with an
// address to set as destination (dwData 0) or to explore virtually from
// (dwData 1). Other processes find the window with FindWindowW and reach it
// over the window system's socket in the user's runtime folder (see
// platform/ui/remote.h), which only this user can reach.
//
// Each code runs the same action as the key or menu command of the main
// window that does the same thing: the listener keeps the table of codes
// and calls the main window's handlers through ICommandActions.
//
// Everything here runs on the user-interface thread, inside the main
// dialog's modal loop.
#pragma once

#include <cstddef>
#include <string>

#include "app/shell/CoreSession.h"
#include "platform/ui/window.h"
#include "typelib/VovLib.h"

namespace shell {

class CStringCatalog;

inline constexpr char16_t kCommandListenerClass[] = u"TV_OVCommandListener";
inline constexpr char16_t kCommandListenerTitle[] = u"Tirvane OV Command Listener";
inline constexpr char16_t kCommandMessageName[] = u"TirvaneCommandMessage";

// The codes with a meaning lie in this range; others are ignored.
inline constexpr DWORD kFirstCommandCode = 95;
inline constexpr DWORD kLastCommandCode = 142;

// The WM_COPYDATA payload: two UTF-16 texts of at most 254 characters and a
// terminator each, in fields of 255 characters: the house number and street,
// then the city.
inline constexpr std::size_t kCopyDataFieldChars = 255;
inline constexpr std::size_t kCopyDataPayloadBytes = 2 * kCopyDataFieldChars * sizeof(char16_t);  // 1020
inline constexpr ULONG_PTR kCopyDataSetDestination = 0;
inline constexpr ULONG_PTR kCopyDataExploreFromThere = 1;

// An address text split into its house number and its street.
struct ParsedAddress {
  char16_t szHouseNumber[256];
  char16_t szStreet[256];
};

// The popup menus a code opens.
enum class ListenerMenu { kEnterAddress, kCurrentPositionAs, kModes, kUserFavorites };

// What the codes and addresses do: the main window's handlers. Every call
// comes on the user-interface thread from the listener's window procedure.
// An engine error (CEngineError) raised by a handler ends that message: the
// listener catches it at its edge, logs it, and the window keeps running.
class ICommandActions {
 public:
  // The main window; null before it stands.
  virtual HWND GetMainWindow() = 0;
  virtual CStringCatalog& GetCatalog() = 0;
  virtual CCoreSession& GetCoreSession() = 0;

  // The announcements (codes 95, 97, 99, 101, 102, 104, 109, 111, 121).
  virtual void AnnounceCurrentPosition() = 0;
  virtual void AnnounceNearestPOI() = 0;
  virtual void AnnounceNearestIntersection() = 0;
  virtual void AnnounceRouteInfo() = 0;
  virtual void AnnounceCurrentRouteWaypoint() = 0;
  virtual void AnnounceNextTurn() = 0;
  virtual void RepeatLastAnnouncement() = 0;
  virtual void AnnounceGPSStatus() = 0;
  virtual void AnnounceDistanceAndHeadingToDestination() = 0;
  // Code 112.
  virtual void ReconnectGPSReceiver() = 0;
  // Codes 117 to 120: a virtual step forward, a turn left or right, a step
  // back.
  virtual void VirtualStepForward() = 0;
  virtual void VirtualTurnLeft() = 0;
  virtual void VirtualTurnRight() = 0;
  virtual void VirtualStepBack() = 0;
  // Code 122.
  virtual void RecalculateRoute() = 0;
  // Code 123: between VOV and virtual mode.
  virtual void ToggleGPSMode() = 0;
  // Code 124.
  virtual void ToggleLookAroundAnnouncements() = 0;
  // Code 125: the current screen filled again, announced, with the busy
  // sound and the wait cursor.
  virtual void RefreshScreenWithFeedback() = 0;
  // Code 126: the main list's selected row in the text-review dialog, when
  // it is not empty.
  virtual void ReviewSelectedItem() = 0;
  // Show codes: a screen (ShowScreen(id, argument, 1, 1, 1)), the previous
  // screen, a popup menu at the main window, the configuration window.
  virtual void ShowScreen(DWORD dwScreen, DWORD dwArgument) = 0;
  virtual void ShowPreviousScreen() = 0;
  virtual void ShowPopupMenu(ListenerMenu menu) = 0;
  virtual void OpenConfiguration() = 0;

  // The addresses (WM_COPYDATA).
  // The map list dialog, run modally over the foreground window: true, with
  // `map`, when it ended with OK.
  virtual bool ChooseMapFromList(std::u16string& map) = 0;
  // The address wizard, started at its first step with the default map, the
  // city text and the parsed address: the address it yields, null when none.
  virtual EngineRef<IAddressObject> RunAddressWizard(const std::u16string& map, const std::u16string& city,
                                                     const ParsedAddress& address) = 0;
  // Starts (restarts) a one-shot timer of the main window.
  virtual void StartTimer(UINT id, UINT milliseconds) = 0;

 protected:
  ~ICommandActions() = default;
};

// Registers the class and makes the hidden window, whose procedure calls
// `actions` (which must outlive the window). False, with the cause in the
// debug output, when the class, the window or the registered message cannot
// be made; the window is then not there and commands cannot reach the
// program.
bool CreateCommandListener(ICommandActions& actions);
// The window without its actions, made as the program starts so that another
// start finds it at once. Command codes that come before the actions are
// given are kept (at most kMaxKeptCodes, the codes without a meaning
// dropped); addresses (WM_COPYDATA) are refused (0) until then.
bool CreateCommandListener();
// Gives the listener its actions; the codes kept so far run through them
// when the caller's message loop next runs (a message posted to the
// listener), so the program gives them just before its main window's loop.
void SetCommandActions(ICommandActions& actions);
inline constexpr std::size_t kMaxKeptCodes = 16;
// Destroys the window (the program does as it ends); nothing when none.
void DestroyCommandListener();
// The window; null when none.
HWND GetCommandListenerWindow();

LRESULT CommandListenerWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The repeat-route-info flag: cleared by every command message, set by
// code 101 before the route information is announced, read by that
// announcement.
bool GetRepeatRouteInfo();
void SetRepeatRouteInfo(bool on);

// Splits an address text into the house number (the first token when it is
// all digits) and the street (the other tokens joined by single spaces).
// The record is zeroed first; at most 255 characters of the text and 20
// tokens are looked at. False only for a null argument.
bool ParseAddressText(const char16_t* pszText, ParsedAddress* pRecord);
// Drops leading and trailing blanks (space, CR, LF, TAB) and makes every
// run of one and the same blank a single one, in place.
void NormalizeWhitespace(std::u16string& text);
// True when every character is a decimal digit (an empty text too); false
// for a null text.
bool IsAllDigits(const char16_t* pszText);

}  // namespace shell
