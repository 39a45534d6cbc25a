// The title strip window.
#include "app/shell/TitleStrip.h"

#include <algorithm>
#include <string>

namespace shell {
namespace {

// The strip's private message: set the colour (wParam).
constexpr UINT kSetColourMessage = WM_USER + 0x51;
// Window extra bytes: the colour at 0; a mark at the next slot, so that the
// colour message is sent only to a strip.
constexpr int kColourSlot = 0;
constexpr int kMarkSlot = static_cast<int>(sizeof(LONG_PTR));
constexpr LONG_PTR kMark = 0x5452;  // "TR"
constexpr COLORREF kWhite = RGB(255, 255, 255);
// The strip's grey shade, dark at the left to light, over 70 % of the width
// and the same rows as the colour's.
constexpr COLORREF kDarkGrey = RGB(50, 50, 50);
constexpr COLORREF kLightGrey = RGB(0xEE, 0xEE, 0xEE);
constexpr int kGreyPercent = 70;
// The colour's gradient leaves the strip's last 2 rows white, a rule under it.
constexpr LONG kBottomRule = 2;
// The title's distance from the right edge.
constexpr LONG kTextMargin = 10;

TRIVERTEX Vertex(LONG x, LONG y, COLORREF colour) {
  return TRIVERTEX{x,
                   y,
                   static_cast<COLOR16>((colour & 0xFF) << 8),
                   static_cast<COLOR16>(((colour >> 8) & 0xFF) << 8),
                   static_cast<COLOR16>(((colour >> 16) & 0xFF) << 8),
                   0};
}

void HorizontalGradient(HDC dc, const RECT& rect, COLORREF left, COLORREF right) {
  TRIVERTEX vertices[2] = {Vertex(rect.left, rect.top, left), Vertex(rect.right, rect.bottom, right)};
  GRADIENT_RECT mesh{0, 1};
  GradientFill(dc, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_H);
}

std::u16string TextOf(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return {};
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  text.resize(static_cast<std::size_t>(std::max(GetWindowTextW(hwnd, text.data(), length + 1), 0)));
  return text;
}

void Paint(HWND hwnd, HDC dc) {
  const std::u16string text = TextOf(hwnd);
  if (text.empty()) return;  // no title: nothing painted
  RECT client{};
  GetClientRect(hwnd, &client);
  const auto colour = static_cast<COLORREF>(GetWindowLongPtrW(hwnd, kColourSlot));

  HBRUSH white = CreateSolidBrush(kWhite);
  FillRect(dc, &client, white);
  DeleteObject(white);
  // The colour runs from white at the left to the full colour at the right
  // edge, where the title is.
  const RECT shade{client.left, client.top, client.right, client.bottom - kBottomRule};
  HorizontalGradient(dc, shade, kWhite, colour);
  const RECT grey{client.left, client.top, client.left + (client.right - client.left) * kGreyPercent / 100,
                  client.bottom - kBottomRule};
  HorizontalGradient(dc, grey, kDarkGrey, kLightGrey);

  LOGFONTW description{};
  description.lfHeight = -13;
  description.lfWeight = FW_SEMIBOLD;
  description.lfItalic = TRUE;
  HFONT font = CreateFontIndirectW(&description);
  HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT measured = client;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  RECT place{client.left, client.top, client.right - kTextMargin, client.bottom};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &place,
            DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (previous != nullptr) SelectObject(dc, previous);
  if (font != nullptr) DeleteObject(font);
}

bool IsStrip(HWND hwnd) { return GetWindowLongPtrW(hwnd, kMarkSlot) == kMark; }

}  // namespace

LRESULT TitleStripProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  try {
    switch (uMsg) {
      case WM_CREATE:
        SetWindowLongPtrW(hWnd, kColourSlot, static_cast<LONG_PTR>(kWhite));
        SetWindowLongPtrW(hWnd, kMarkSlot, kMark);
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(hWnd, &ps);
        if (dc != nullptr) Paint(hWnd, dc);
        EndPaint(hWnd, &ps);
        return 0;
      }
      case WM_SETTEXT: {
        const LRESULT result = DefWindowProcW(hWnd, uMsg, wParam, lParam);
        InvalidateRect(hWnd, nullptr, TRUE);
        return result;
      }
      case kSetColourMessage:
        SetWindowLongPtrW(hWnd, kColourSlot, static_cast<LONG_PTR>(static_cast<COLORREF>(wParam)));
        InvalidateRect(hWnd, nullptr, TRUE);
        return TRUE;
      default:
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
  } catch (...) {
    return 0;
  }
}

bool RegisterTitleStripClass() {
  static const bool registered = [] {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &TitleStripProc;
    windowClass.cbWndExtra = 2 * static_cast<int>(sizeof(LONG_PTR));
    windowClass.lpszClassName = kTitleStripClass;
    return RegisterClassW(&windowClass) != 0;
  }();
  return registered;
}

BOOL SetTitleStripColour(HWND strip, COLORREF colour) {
  if (IsWindow(strip) == FALSE || !IsStrip(strip)) return FALSE;
  return SendMessageW(strip, kSetColourMessage, static_cast<WPARAM>(colour), 0) != 0 ? TRUE : FALSE;
}

}  // namespace shell
