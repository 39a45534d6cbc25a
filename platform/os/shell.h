// The phone shell's folders and shortcut files: SHGetSpecialFolderPath for the
// start menu and its programs folder, and SHCreateShortcut.
//
// A shortcut file holds one line of text: the target's length in characters,
// '#', and the target, a program and its arguments as the shell starts them:
//
//   14#Brisolet.exe 1
//   23#"\Windows\Tirvane2.exe"      (quotation marks count)
//
// The text is written in the phone's 8-bit code page (Windows-1252), one byte
// per character, so the length is also the target's byte count.
#pragma once

#include "platform/os/wintypes.h"

struct HWND__;
using HWND = HWND__*;  // as platform/ui/window.h declares it

inline constexpr int CSIDL_PROGRAMS = 2;    // "\Windows\Start Menu\Programs"
inline constexpr int CSIDL_STARTMENU = 11;  // "\Windows\Start Menu"

// The phone path of a special folder into `lpszPath` (MAX_PATH characters),
// without a trailing separator. With `fCreate` the folder and those above it
// are made when missing. FALSE for a folder id other than the two above, a
// null buffer, or a folder that could not be made.
BOOL SHGetSpecialFolderPath(HWND hwndOwner, LPWSTR lpszPath, int nFolder, BOOL fCreate);

// Writes the shortcut file `pszShortcut` (a phone path; its folder must exist)
// pointing at `pszTarget`. The file is made anew: FALSE when one of that name
// is there already, when the target is empty, longer than MAX_PATH
// characters or holds a line break, or when the file cannot be written.
BOOL SHCreateShortcut(LPCWSTR pszShortcut, LPCWSTR pszTarget);
