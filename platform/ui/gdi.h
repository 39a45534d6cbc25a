// Drawing for a window system without pixels: fonts, brushes and device
// contexts that keep what matters to a user who cannot see the screen, the
// texts drawn. An owner-drawn list row (WM_DRAWITEM, dialog.h) is drawn into
// a device context that records every text drawn on it; the row's drawn text
// is what the screen snapshot shows for the row (screen.h), so the terminal
// front end and the screen reader give what the program drew.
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
// Nothing to fill without pixels; checks its arguments (nonzero when they hold).
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);

inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_SINGLELINE = 0x0020;
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;
inline constexpr UINT DT_END_ELLIPSIS = 0x8000;
// Draws `cchText` characters of `lpchText` (-1: up to its terminator, at most
// 4096) in `lprc`: the context records the text. With DT_CALCRECT nothing is
// drawn and the rectangle's right and bottom are set to the text's extent
// (8 pixels a character, 16 a line). The text's height; 0 for a context that
// is not there or a null text or rectangle.
int DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, RECT* lprc, UINT format);
// Draws `c` characters at (x, y): the context records the text. FALSE for a
// context that is not there, or a null text with a count.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c, const int* lpDx);
