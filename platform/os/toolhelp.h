// The phone's module snapshot (CreateToolhelp32Snapshot with
// TH32CS_SNAPMODULE, Module32FirstW / Module32NextW): the modules loaded
// into the calling process, as the dynamic loader lists them. The user
// program finds a library another product has loaded into it (the screen
// reader's speech library) this way, by its file name.
//
// Only the calling process can be listed (process id 0 or its own). A
// snapshot is taken whole when it is made, so modules loaded or unloaded
// afterwards do not change it. It lives in the handle table of CreateFileW's
// (files.h): CloseToolhelp32Snapshot or CloseHandle ends it.
#pragma once

#include <cstddef>

#include "platform/os/files.h"
#include "platform/os/module.h"
#include "platform/os/wintypes.h"

inline constexpr DWORD TH32CS_SNAPMODULE = 0x00000008u;
inline constexpr int MAX_MODULE_NAME32 = 255;

struct MODULEENTRY32W {
  DWORD dwSize;         // set by the caller: sizeof(MODULEENTRY32W)
  DWORD th32ModuleID;   // 1 for the program, counted upward in load order
  DWORD th32ProcessID;  // the calling process
  DWORD GlblcntUsage;   // 1: one load is all the snapshot can tell
  DWORD ProccntUsage;
  BYTE* modBaseAddr;    // where the module's first segment lies in memory
  DWORD modBaseSize;    // bytes from there to the end of its last segment
  HMODULE hModule;      // always null: LoadLibraryW gives the handles here
  WCHAR szModule[MAX_MODULE_NAME32 + 1];  // the file name, NUL-terminated
  WCHAR szExePath[MAX_PATH];              // the host path, NUL-terminated
};

// A snapshot of the calling process's modules: the program first, then the
// libraries in load order. Modules whose path is not UTF-8, or whose name or
// path does not fit the entry's fields, are left out rather than cut (a cut
// path would name another file); so is the kernel's virtual library, which
// has no file. INVALID_HANDLE_VALUE for other flags, another process's id,
// or when out of memory.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID);
// The first module of the snapshot (FALSE when the handle is no snapshot or
// `lpme->dwSize` is smaller than the entry), then the next one each call
// (FALSE after the last).
BOOL Module32FirstW(HANDLE hSnapshot, MODULEENTRY32W* lpme);
BOOL Module32NextW(HANDLE hSnapshot, MODULEENTRY32W* lpme);
BOOL CloseToolhelp32Snapshot(HANDLE hSnapshot);
