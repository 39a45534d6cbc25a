// Events of the platform layer, shaped like the phone's CreateEventW /
// SetEvent / ResetEvent / WaitForSingleObject, for a thread that waits on a
// stop event with a time-out between its runs.
//
// An auto-reset event releases one waiter per SetEvent and clears as it does
// (set with nobody waiting, it stays set until one wait takes it); a
// manual-reset event stays set, releasing every waiter, until ResetEvent.
// Handles share the table of CreateFileW's (files.h): CloseHandle closes an
// event, and a closed or foreign handle gives FALSE or WAIT_FAILED, never a
// use after free.
//
// Time-outs run on the current clock (clock.h): real time on the real clock;
// on a VirtualClock a timed wait ends only when that clock's Advance reaches
// its deadline, so tests step a waiting thread without sleeping.
#pragma once

#include "platform/os/files.h"
#include "platform/os/thread.h"
#include "platform/os/wintypes.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// A new event, set or clear as `bInitialState` says. A null or empty
// `lpName` makes an unnamed event; a name makes or opens the event of that
// name shared between processes (named.h: the rules for names, the last
// error ERROR_ALREADY_EXISTS when it existed, whose reset kind and state then
// hold). The security attributes are ignored. Null when refused (the last
// error says why) or out of memory.
HANDLE CreateEventW(void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
// FALSE for a handle that is not an open event.
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
// Waits until the event is set (WAIT_OBJECT_0; an auto-reset event clears),
// or `dwMilliseconds` pass on the current clock (WAIT_TIMEOUT; 0 only looks,
// INFINITE never times out). WAIT_FAILED for a handle that cannot be waited
// on, and for a wait still blocked when its handle is closed. Also waits on
// a mutex (taking it) and on a message queue's end (until it has a message
// to read, or room to write), named.h.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
