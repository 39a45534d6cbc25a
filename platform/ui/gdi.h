// Drawing for a window system without pixels: fonts, brushes and device
// contexts that keep what matters to a user who cannot see the screen, the
// texts drawn. An owner-drawn list row (WM_DRAWITEM, dialog.h) is drawn into
// a device context that records every text drawn on it; the row's drawn text
// is what the screen snapshot shows for the row (screen.h), so the terminal
// front end and the screen reader give what the program drew.
//
// A window of the program's own class paints on WM_PAINT (BeginPaint hands it
// a recording context): besides the texts, the context records each fill
// (FillRect's brush colour, GradientFill's end colours and direction) with
// its rectangle, and each text with where it went and its colour, so that the
// snapshot can give a painted heading's text, its colour and the colour under
// it.
//
// Fonts keep the LOGFONTW they were made from and brushes their colour, so
// that a program can read back and change them as on the phone; nothing is
// measured from a real font: a character is 8 pixels wide, a line 16 high.
// Handles are numbers never given out twice: a deleted or made-up handle
// answers failure. GDI objects belong to the process, not to a thread.
#pragma once

#include <cstdint>

#include "platform/ui/window.h"

struct HDC__;
using HDC = HDC__*;
using HGDIOBJ = void*;
using HFONT = void*;
using COLORREF = DWORD;

inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

inline constexpr int LF_FACESIZE = 32;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr LONG FW_SEMIBOLD = 600;
inline constexpr LONG FW_BOLD = 700;

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};

// GetStockObject: the font controls start with, and the system's.
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int i);

// A font as described (the face name cut at LF_FACESIZE - 1); null for a null
// description.
HFONT CreateFontIndirectW(const LOGFONTW* lplf);
HBRUSH CreateSolidBrush(COLORREF color);
// Deletes a font or brush made by the calls above; FALSE for a stock object,
// a device context, or a handle that is not there.
BOOL DeleteObject(HGDIOBJ ho);
// A font's LOGFONTW (`c` at least its size; the bytes written) or a brush's
// colour (a COLORREF); 0 for anything else or a buffer too small. A null
// buffer gives the size needed.
int GetObjectW(HGDIOBJ h, int c, void* pv);

// ---- drawing on a device context ------------------------------------------------------

// Selects a font or brush into the context; the one selected before, or null
// when either handle is not there.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// The previous colour; CLR_INVALID for a context that is not there.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
// The previous mode; 0 for a context that is not there or another mode.
int SetBkMode(HDC hdc, int mode);
// Records a fill of the rectangle in the brush's colour; nonzero when the
// context, rectangle and brush are there.
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);

// Gradients: each GRADIENT_RECT names two vertices, the rectangle's opposite
// corners, and the colour goes from one vertex's to the other's along x
// (GRADIENT_FILL_RECT_H) or y (GRADIENT_FILL_RECT_V). Channels are 16 bits,
// 0xff00 full; the upper byte is the colour's.
using COLOR16 = USHORT;
struct TRIVERTEX {
  LONG x;
  LONG y;
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
};
using PTRIVERTEX = TRIVERTEX*;
struct GRADIENT_RECT {
  ULONG UpperLeft;
  ULONG LowerRight;
};
inline constexpr ULONG GRADIENT_FILL_RECT_H = 0x00000000;
inline constexpr ULONG GRADIENT_FILL_RECT_V = 0x00000001;
inline constexpr ULONG GRADIENT_FILL_TRIANGLE = 0x00000002;
// Records each rectangle of `pMesh` (GRADIENT_RECTs) as a fill going from the
// one vertex's colour to the other's. FALSE for a context that is not there,
// null vertices or mesh, a vertex index out of range, or another mode
// (triangles are not kept).
BOOL GradientFill(HDC hdc, PTRIVERTEX pVertex, ULONG nVertex, PVOID pMesh, ULONG nMesh, ULONG ulMode);

inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;
// Draws `cchText` characters of `lpchText` (-1: up to its terminator, at most
// 4096) in `lprc`: the context records the text, the rectangle, the format
// and the text colour. With DT_CALCRECT nothing is
// drawn and the rectangle's right and bottom are set to the text's extent
// (8 pixels a character, 16 a line). The text's height; 0 for a context that
// is not there or a null text or rectangle.
int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, RECT* lprc, UINT format);
// Draws `c` characters at (x, y): the context records the text, its place
// (x, y its top left) and the text colour. FALSE for a context that is not
// there, or a null text with a count.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c, const int* lpDx);

// ---- painting a window ----------------------------------------------------------------

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

// For WM_PAINT: a recording context for the window (the one the screen
// snapshot asked the window to paint into, when it did), its client area as
// the rectangle to paint. Null for a window that is not there or a null
// PAINTSTRUCT. EndPaint ends what BeginPaint began; TRUE for a window that is
// there.
HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// There are no pixels to keep valid: a window is painted whenever the screen
// is looked at. FALSE for a window that is not there.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
