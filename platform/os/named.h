// Named objects shared between the processes of one user, shaped like the
// phone's: events and mutexes by name, named shared memory (file mappings
// backed by no file), and point-to-point message queues. The screen reader
// and the user program meet through them: the reader creates an event to say
// it runs, both open the same slot array, the program writes messages into
// the reader's queues.
//
// A name is at most MAX_PATH UTF-16 units and never contains "\"; objects
// of one kind share a namespace, so a mutex and an event may carry the same
// name. Names are the user's own: another user's processes never see them.
// The first creation makes an object; a later CreateXxx of the same name
// opens it and sets the last error to ERROR_ALREADY_EXISTS (other calls that
// succeed set it to 0). An object lives while any process holds a handle to
// it. Handles share the table of CreateFileW's (files.h): CloseHandle closes
// every kind but a view (UnmapViewOfFile) and a queue (CloseMsgQueue, or
// CloseHandle too).
//
// Waits on named events and mutexes take the current clock (clock.h) as the
// unnamed ones do: on a VirtualClock a timed wait ends by the clock's Advance,
// while a set from another process wakes it at once.
//
// A process that ends without closing its handles lets go of its objects
// all the same: the next process to look strikes it out, and an object held
// by nobody alive is made anew. A forked child holds none of its parent's
// objects (handles it inherited reach them but do not keep them alive). An
// object found owned by another user, or damaged, is refused.
// (named_shared.h tells how the objects live in shared memory.)
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

#include "platform/os/errors.h"
#include "platform/os/event.h"
#include "platform/os/wintypes.h"

// Error codes (the last error of these calls): errors.h.

// The calling thread's last error, set by the calls of this header.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// ---- events and mutexes ---------------------------------------------------------------

inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003u;
inline constexpr DWORD SYNCHRONIZE = 0x00100000u;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002u;

// CreateEventW (event.h) takes a name too: a named event is shared by every
// process of the user that creates or opens it; its manual or automatic reset
// and first state are those of the first creation.
//
// An existing named event, or null (last error ERROR_FILE_NOT_FOUND) when no
// process holds one by that name. The access and inherit flags are ignored.
HANDLE OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);

// A mutex, named or not, owned by the calling thread when `bInitialOwner`
// (ignored when the named mutex existed). Recursive: its owner may take it
// again, and gives it up after as many ReleaseMutex calls.
// WaitForSingleObject takes it: WAIT_OBJECT_0, or WAIT_ABANDONED when its
// owner thread (or that thread's process) ended holding it; the caller then
// owns it and should take its guarded state for suspect.
HANDLE CreateMutexW(void* lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
// FALSE (ERROR_NOT_OWNER) when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE hMutex);
inline constexpr DWORD WAIT_ABANDONED = 0x00000080u;

// ---- shared memory ------------------------------------------------------------------

inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001Fu;

// Shared memory of `dwMaximumSizeLow` bytes (1 to 64 MiB; the high part
// must be 0), zero-filled when made. Only memory backed by no file is made
// here: `hFile` must be INVALID_HANDLE_VALUE. Opening an existing name keeps
// its size; a larger size than it has is refused (ERROR_INVALID_PARAMETER).
// Without a name the memory is the process's own. `flProtect` is
// PAGE_READONLY (views only read) or PAGE_READWRITE. Null when refused.
HANDLE CreateFileMappingW(HANDLE hFile, void* lpAttributes, DWORD flProtect, DWORD dwMaximumSizeHigh,
                          DWORD dwMaximumSizeLow, LPCWSTR lpName);
// A view of the mapping from the offset (0 bytes: to its end): read-only
// for FILE_MAP_READ, writable for FILE_MAP_WRITE or FILE_MAP_ALL_ACCESS (not
// on a PAGE_READONLY mapping); null when the offset and size do not fit it.
// The view keeps the memory alive after the mapping's handle is closed,
// until UnmapViewOfFile, which takes exactly the address given here.
void* MapViewOfFile(HANDLE hFileMappingObject, DWORD dwDesiredAccess, DWORD dwFileOffsetHigh,
                    DWORD dwFileOffsetLow, std::size_t dwNumberOfBytesToMap);
BOOL UnmapViewOfFile(const void* lpBaseAddress);

// ---- message queues -------------------------------------------------------------------

struct MSGQUEUEOPTIONS {
  DWORD dwSize;         // sizeof(MSGQUEUEOPTIONS)
  DWORD dwFlags;        // MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN
  DWORD dwMaxMessages;  // 0: no limit but memory (bounded here, see below)
  DWORD cbMaxMessage;   // the largest message, bytes
  BOOL bReadAccess;     // TRUE: this handle reads; FALSE: it writes
};
inline constexpr DWORD MSGQUEUE_NOPRECOMMIT = 0x00000001u;
inline constexpr DWORD MSGQUEUE_ALLOW_BROKEN = 0x00000002u;
inline constexpr DWORD MSGQUEUE_MSGALERT = 0x00000001u;

// Opens one end of the named queue, making it when it does not exist (the
// first end's maximum message size and message limit hold; an end asking a
// different maximum size is refused). A message is 1 byte to 1 MiB. Messages
// keep their boundaries and order. A queue without a limit holds at most 64
// messages or 1 MiB here, whichever comes first; one with a limit at most
// 16 MiB. Without MSGQUEUE_ALLOW_BROKEN (on the calling end), a write with
// no reader open, or a read of an empty queue with no writer open, fails with
// ERROR_PIPE_NOT_CONNECTED; with it they go on as if the other end were
// there. A name is needed (nothing could open the other end of an unnamed
// queue). Null when refused. WaitForSingleObject on a read end waits for a
// message, on a write end for room.
HANDLE CreateMsgQueue(LPCWSTR lpszName, MSGQUEUEOPTIONS* lpOptions);
// Writes one message of `cbDataSize` bytes (at most the maximum, else
// ERROR_INSUFFICIENT_BUFFER), waiting up to `dwTimeout` ms on the current
// clock while the queue is full (last error ERROR_TIMEOUT when it stays
// full). `dwFlags` is 0 or MSGQUEUE_MSGALERT, handed to the reader. FALSE for
// a read end (ERROR_ACCESS_DENIED), and for a queue whose shared state is
// damaged (ERROR_INVALID_DATA).
BOOL WriteMsgQueue(HANDLE hMsgQ, const void* lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags);
// Reads the oldest message into a buffer of `cbBufferSize` bytes, waiting up
// to `dwTimeout` ms while the queue is empty (ERROR_TIMEOUT). A message
// larger than the buffer stays in the queue (ERROR_INSUFFICIENT_BUFFER; its
// size is given in *lpNumberOfBytesRead). The message's flags go to
// *pdwFlags. Both out pointers may be null. FALSE for a write end, and for a
// damaged queue, as WriteMsgQueue.
BOOL ReadMsgQueue(HANDLE hMsgQ, void* lpBuffer, DWORD cbBufferSize, DWORD* lpNumberOfBytesRead, DWORD dwTimeout,
                  DWORD* pdwFlags);
BOOL CloseMsgQueue(HANDLE hMsgQ);

namespace platform {
// Owners of the handles of this header, for objects kept a while or across
// early returns: each closes its handle when it goes.
struct HandleCloser {
  void operator()(HANDLE handle) const noexcept { CloseHandle(handle); }
};
// A handle from CreateEventW, OpenEventW, CreateMutexW or CreateFileMappingW;
// never INVALID_HANDLE_VALUE (those calls give null for a failure).
using HandleOwner = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;
struct MsgQueueCloser {
  void operator()(HANDLE queue) const noexcept { CloseMsgQueue(queue); }
};
using MsgQueueOwner = std::unique_ptr<std::remove_pointer_t<HANDLE>, MsgQueueCloser>;
struct ViewUnmapper {
  void operator()(void* view) const noexcept { UnmapViewOfFile(view); }
};
using ViewOwner = std::unique_ptr<void, ViewUnmapper>;
}  // namespace platform
