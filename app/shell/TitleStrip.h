// The title strip: a heading over the main list, painted as a strip in the
// screen's colour with the title at its right. Its text is the window text
// (WM_SETTEXT, SetWindowTextW); its colour is set with SetTitleStripColour.
//
// On WM_PAINT, when it has a text: the client area white; a gradient from
// white at the left to its colour at the right over the client area less
// its 2 bottom rows; a dark to light grey gradient over the left 70 % of
// those rows; the text in a 13-pixel italic font of weight 600, black,
// transparent, at the right 10 pixels from the edge, centred vertically.
// Without a text it paints nothing. Every other message goes to
// DefWindowProcW.
#pragma once

#include "platform/ui/gdi.h"
#include "platform/ui/window.h"

namespace shell {

inline constexpr char16_t kTitleStripClass[] = u"TirvaneTitleStrip";

// Registers the class once per process; true when it is registered (by this
// call or an earlier one).
bool RegisterTitleStripClass();

// Sets the strip's colour and has it painted again; FALSE for a window that
// is not a title strip.
BOOL SetTitleStripColour(HWND strip, COLORREF colour);

LRESULT TitleStripProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

}  // namespace shell
