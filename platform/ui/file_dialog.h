// The window system's open-file dialog, shaped like the phone's
// GetOpenFileNameW: a modal list of the files of one folder that match the
// filter, chosen with keys.
//
// The dialog's title is lpstrTitle ("Open" when null); above the list stands
// the filter's description (the label a reader says with the list). The rows
// are the names of the plain files of lpstrInitialDir (a phone path; the
// device root when null) that match the current filter's patterns, without
// regard to case, in the order the folder's search gives them. Folders,
// links and other things that are no plain file are never offered
// (platform::IsPlainFile). The first row is current. Up and Down move; Enter
// or the left soft key ("OK") chooses the current row, Escape or the right
// soft key ("Cancel") closes the dialog without a choice. OK on an empty list
// does nothing: the dialog stays until cancelled.
#pragma once

#include "platform/ui/dialog.h"

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  // Pairs of NUL-terminated texts, a description and its patterns (several
  // separated by ';', e.g. "*.RTE;*.RTX"), the list ended by an empty text.
  LPCWSTR lpstrFilter;
  LPWSTR lpstrCustomFilter;  // not kept
  DWORD nMaxCustFilter;
  // The pair in use, from 1; 0 (or one past the last) takes the first.
  DWORD nFilterIndex;
  // Out: the chosen file's full path, NUL-terminated, in nMaxFile characters.
  LPWSTR lpstrFile;
  DWORD nMaxFile;
  // Out, when not null: the chosen file's name alone, cut to nMaxFileTitle.
  LPWSTR lpstrFileTitle;
  DWORD nMaxFileTitle;
  LPCWSTR lpstrInitialDir;
  LPCWSTR lpstrTitle;
  DWORD Flags;  // accepted and ignored: the dialog only ever opens one existing file
  // Out: where the name and its extension begin in lpstrFile (0 when the
  // name has no extension).
  WORD nFileOffset;
  WORD nFileExtension;
  LPCWSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCWSTR lpTemplateName;
};
using LPOPENFILENAMEW = OPENFILENAMEW*;

inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;

// Why the last GetOpenFileNameW of this thread gave FALSE: 0 when the user
// cancelled, CDERR_STRUCTSIZE for a missing record or a wrong lStructSize,
// CDERR_INITIALIZATION when there is no buffer for the path or the dialog
// could not be made, FNERR_BUFFERTOOSMALL when the chosen path does not fit
// (the buffer then starts with the length it needs as a character).
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD CDERR_INITIALIZATION = 0x0002;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;
DWORD CommDlgExtendedError();

// Runs the dialog (see the top of this file) over `lpofn->hwndOwner` on the
// calling thread. TRUE with the chosen path in lpstrFile; FALSE when
// cancelled or on an error (CommDlgExtendedError says which).
BOOL GetOpenFileNameW(LPOPENFILENAMEW lpofn);

namespace platform::ui {
// The controls of the open-file dialog, for those that read or drive it.
inline constexpr int kOpenFileFilterLabelId = 0x7F10;
inline constexpr int kOpenFileListId = 0x7F11;
}  // namespace platform::ui
