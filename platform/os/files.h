// File finding, attributes and reading of the platform layer, shaped like the
// phone's FindFirstFileW / FindNextFileW / FindClose, GetFileAttributesW and
// CreateFileW / SetFilePointer / ReadFile / CloseHandle, over phone paths (see
// device.h).
//
// The last component of a search may hold the wildcards "*" (any run of
// characters) and "?" (one character); it matches without regard to case, as
// on the phone. "." and ".." are never returned. Results come in name order so
// that runs are repeatable.
//
// The host's folders hold what the phone's never do: symbolic links, which
// may lead anywhere, and pipes, sockets and device nodes. A search reports a
// link with FILE_ATTRIBUTE_REPARSE_POINT (besides the attributes of where it
// leads) and the others with FILE_ATTRIBUTE_DEVICE, so that a caller listing
// the user's files (platform::IsPlainFile) can leave them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/os/wintypes.h"

using HANDLE = void*;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x40;  // a pipe, socket or device node
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link
// With FILE_ATTRIBUTE_DIRECTORY: a folder of the device root that stands for a
// storage card (see platform::IsStorageCardName), as the phone marks its cards.
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr int MAX_PATH = 260;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];  // name only, NUL-terminated; longer names are skipped
};

// INVALID_HANDLE_VALUE when nothing matches or the folder does not exist.
HANDLE FindFirstFileW(LPCWSTR lpFileName, WIN32_FIND_DATAW* lpFindFileData);
BOOL FindNextFileW(HANDLE hFindFile, WIN32_FIND_DATAW* lpFindFileData);
BOOL FindClose(HANDLE hFindFile);

namespace platform {
// Whether a folder of the device root named `name` stands for a storage card:
// "Storage Card", "CompactFlash", "SD Card" or "SD-MMCard", each alone or
// followed by a number ("Storage Card2"), without regard to case. Such
// folders are found with the directory and the temporary attribute.
bool IsStorageCardName(std::u16string_view name);

// Owner of a search handle (never INVALID_HANDLE_VALUE): std::unique_ptr<void,
// FindCloser> closes the search when it goes, also when its user throws.
struct FindCloser {
  void operator()(HANDLE hFindFile) const noexcept { FindClose(hFindFile); }
};
using FindOwner = std::unique_ptr<void, FindCloser>;

// Whether a search result is a file of the folder searched and nothing else:
// not a folder, not a link (which may lead out of the folder, or out of the
// device root), not a pipe, socket or device. What lists the user's files
// for them to open, rename or delete takes only these.
bool IsPlainFile(const WIN32_FIND_DATAW& data);
}  // namespace platform
// INVALID_FILE_ATTRIBUTES when the path does not exist. A link gives the
// attributes of where it leads.
DWORD GetFileAttributesW(LPCWSTR lpFileName);

// ---- moving and deleting files ------------------------------------------------------
//
// Both take phone paths (or host paths) and act only below the device root:
// a path outside it, or one that leads out of it through a link, is refused
// with ERROR_ACCESS_DENIED as the last error (GetLastError, named.h) and
// nothing is touched.

// Moves (renames) the file `lpExistingFileName` to `lpNewFileName`. Only a
// plain file moves, not a folder or a link. It never replaces anything: when
// a file of the new name exists (its name compared without regard to case,
// as on the phone) the move fails with ERROR_ALREADY_EXISTS, and nothing is
// lost even when another process makes that file meanwhile. A new name that
// differs from the old one only in case renames the file to it. FALSE with
// ERROR_FILE_NOT_FOUND when the file is not there, ERROR_PATH_NOT_FOUND when
// the new folder is not.
BOOL MoveFileW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName);
// Deletes the file; a link is removed itself, never what it leads to. FALSE
// with ERROR_FILE_NOT_FOUND when it is not there, ERROR_ACCESS_DENIED for a
// folder or a path outside the device root.
BOOL DeleteFileW(LPCWSTR lpFileName);
// Makes one folder; its parent must exist. The security attributes are
// ignored. FALSE with ERROR_ALREADY_EXISTS when something of that name is
// there, ERROR_PATH_NOT_FOUND when the parent is not, ERROR_ACCESS_DENIED for
// a path outside the device root.
BOOL CreateDirectoryW(LPCWSTR lpPathName, void* lpSecurityAttributes);
// Removes an empty folder (never a link or a file). FALSE with
// ERROR_PATH_NOT_FOUND when there is no such folder, ERROR_DIR_NOT_EMPTY when
// it holds anything, ERROR_ACCESS_DENIED for a path outside the device root
// or the device root itself.
BOOL RemoveDirectoryW(LPCWSTR lpPathName);

// ---- reading and writing files and serial ports -----------------------------------
//
// The subset the programs use: files opened for reading (the map reader's
// file pool) or for writing (trace recordings, which are appended to), shared
// for reading and writing, positioned and read or written. Other access,
// creation or attribute values are refused (INVALID_HANDLE_VALUE), so a caller
// that needs more finds out at once instead of getting something else. The same calls read and write serial ports, opened by their port names
// ("COM4:"; see serial.h for the names, their devices and the port's own
// calls). Handles are checked before use: a closed or foreign handle gives
// FALSE (or INVALID_SET_FILE_POINTER) rather than a use after free.

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// dwDesiredAccess is GENERIC_READ, GENERIC_WRITE or both; dwShareMode at most
// FILE_SHARE_READ | FILE_SHARE_WRITE (files are never locked here: the share
// mode is accepted, not enforced); dwCreationDisposition OPEN_EXISTING, or,
// with GENERIC_WRITE, OPEN_ALWAYS (created when missing, kept when present) or
// CREATE_ALWAYS (created or emptied); dwFlagsAndAttributes at most
// FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS. The security attributes and
// the template are ignored. A new file starts at position 0. Folders are not
// opened. INVALID_HANDLE_VALUE when the file does not exist (OPEN_EXISTING),
// its folder does not exist, or it cannot be opened as asked. A port name opens a serial port
// under the rules in serial.h instead.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, void* lpSecurityAttributes,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Moves the file position (not on a serial port): with lpDistanceToMoveHigh null the distance is the
// signed 32-bit lDistanceToMove, otherwise the signed 64-bit value of both
// words (the high word comes back through the pointer). Returns the low word
// of the new position; INVALID_SET_FILE_POINTER for a bad handle or method or
// a position before the start (the position is unchanged then). Positions past
// the end are allowed; reads there give 0 bytes.
DWORD SetFilePointer(HANDLE hFile, LONG lDistanceToMove, LONG* lpDistanceToMoveHigh, DWORD dwMoveMethod);
// Reads up to nNumberOfBytesToRead bytes at the file position and advances
// it. TRUE with *lpNumberOfBytesRead = 0 at the end of the file; FALSE for a
// bad handle, a null buffer with a non-zero count, a non-null lpOverlapped or
// a read error. lpNumberOfBytesRead may be null. On a serial port the read
// takes at most nNumberOfBytesToRead bytes of what the device holds and waits
// only as the port's time-outs say; 0 bytes with TRUE means none came in time.
BOOL ReadFile(HANDLE hFile, void* lpBuffer, DWORD nNumberOfBytesToRead, DWORD* lpNumberOfBytesRead,
              void* lpOverlapped);
// Writes at the file position and advances it, or to a serial port, waiting
// only as its write time-outs say (TRUE with fewer bytes written when the
// time-out passed first). FALSE for a file opened without GENERIC_WRITE, a bad
// handle, a null buffer with a non-zero count, a non-null lpOverlapped or a
// write error (a full disk: the bytes that fit are counted).
// lpNumberOfBytesWritten may be null.
BOOL WriteFile(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite, DWORD* lpNumberOfBytesWritten,
               void* lpOverlapped);
// On a file: what was written is pushed to the storage (fsync); FALSE when
// that fails. On a serial port it DISCARDS the
// input the device holds (as PurgeComm with PURGE_RXCLEAR) and leaves the
// output alone: the engine calls it when the receiver's input floods faster
// than it is read, to drop the backlog rather than read it without bound, and
// waiting for the output to drain could block on a device that has gone.
BOOL FlushFileBuffers(HANDLE hFile);
// Closes a handle from CreateFileW, CreateEventW (event.h) or the calls of
// named.h (events, mutexes, file mappings, message queues); FALSE for any
// other value, also for a handle already closed. A read or write still waiting
// on a port gives up; a wait still blocked on the handle ends with WAIT_FAILED.
BOOL CloseHandle(HANDLE hObject);

// ---- whole files -------------------------------------------------------------------
//
// Small files the programs keep (settings) are read whole and replaced whole.

namespace platform {

enum class WholeFileRead {
  kRead,        // `bytes` holds the whole file
  kMissing,     // no such file
  kTooLarge,    // the file holds more than the bound; `bytes` is empty
  kUnreadable,  // it exists but could not be opened or read (a folder, no access)
};

// Reads the file at a phone path into `bytes`, refusing files larger than
// `maxBytes` without reading them into memory past the bound.
[[nodiscard]] WholeFileRead ReadWholeFile(std::u16string_view phonePath, std::size_t maxBytes, std::string& bytes);

// Why a whole-file write failed: the system's error (errno, in the generic
// category) and the failure in words, naming the step and the file, e.g.
// "cannot write \Settings\GPS.inf.tmp.4711.3: No space left on device".
struct WholeFileWriteFailure {
  std::error_code error;
  std::u16string text;
};

// Replaces the file at a phone path with `bytes`: they go to a temporary of
// this call's own in the same folder, "<file>.tmp.<process id>.<n>", which is
// flushed and renamed over the file, then the folder is flushed. Threads and
// processes may replace one file at once: each writes its own temporary, and
// the file is always one whole save. A crash at any point leaves either the old
// file or the new one, never a mix; the temporaries a save that died left
// (and the "<file>.tmp" of earlier versions) are removed by the next write.
// The temporary is made anew and exclusively, so a link planted at its name
// is never followed. False
// (the old file untouched) when the folder does not exist or a step fails;
// then `failure`, when given, says which step and why (it is cleared on
// success).
[[nodiscard]] bool ReplaceWholeFile(std::u16string_view phonePath, std::string_view bytes,
                                    WholeFileWriteFailure* failure = nullptr);

// Test hook: when set, the next ReplaceWholeFile stops the process with
// _exit(9) after this many bytes of the temporary file are written.
void SetReplaceCrashAfterBytesForTest(long bytes);
// Test hook: when set (an errno value, 0 to disarm), the next ReplaceWholeFile
// finds its write of the temporary file refused with that error, as a full
// disk (ENOSPC) or a failing card (EIO) would refuse it.
void SetReplaceWriteErrorForTest(int error);

// Appends `bytes` to the file at a host path (HostPath makes one of a phone
// path), making it when missing: the debug logs. False, with nothing written,
// when the folder does not exist, when the path lies outside the device root
// or leads out of it through a link, when the file's own name is a link, or
// when it is no regular file.
[[nodiscard]] bool AppendToHostFile(const std::string& hostPath, std::string_view bytes);

}  // namespace platform
