// The setup engine's hook convention: the four functions a setup library
// exports, their arguments and their results, as the engine calls them while
// it installs or removes a product.
#pragma once

#include "platform/os/wintypes.h"

struct HWND__;
using HWND = HWND__*;  // as platform/ui/window.h declares it

enum codeINSTALL_INIT { codeINSTALL_INIT_CONTINUE = 0, codeINSTALL_INIT_CANCEL = 1 };
enum codeINSTALL_EXIT { codeINSTALL_EXIT_DONE = 0, codeINSTALL_EXIT_UNINSTALL = 1 };
enum codeUNINSTALL_INIT { codeUNINSTALL_INIT_CONTINUE = 0, codeUNINSTALL_INIT_CANCEL = 1 };
enum codeUNINSTALL_EXIT { codeUNINSTALL_EXIT_DONE = 0 };

// Before the files are copied; `fFirstCall` is TRUE on the first of the
// engine's calls for this installation.
using InstallInitProc = codeINSTALL_INIT (*)(HWND hwndParent, BOOL fFirstCall, BOOL fPreviouslyInstalled,
                                             LPCWSTR pszInstallDir);
// After the files are copied, with the counts of what could not be made.
using InstallExitProc = codeINSTALL_EXIT (*)(HWND hwndParent, LPCWSTR pszInstallDir, WORD cFailedDirs,
                                             WORD cFailedFiles, WORD cFailedRegKeys, WORD cFailedRegVals,
                                             WORD cFailedShortcuts);
// Before the files are removed.
using UninstallInitProc = codeUNINSTALL_INIT (*)(HWND hwndParent, LPCWSTR pszInstallDir);
// After the files are removed.
using UninstallExitProc = codeUNINSTALL_EXIT (*)(HWND hwndParent);
