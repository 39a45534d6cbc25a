// The registry of the platform layer: a tree of keys with DWORD, string and
// binary values under HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
// HKEY_CLASSES_ROOT, shaped like the phone's registry functions.
//
// The whole tree is kept in one text file under the device root
// ("<root>/registry.txt"). Every change rewrites it atomically: the new tree is
// written to a temporary file beside it, flushed, and renamed over the old one,
// so a process killed while writing leaves the previous file intact. Before each
// call the file is read again when another process has replaced it. Key and
// value names compare without regard to case, as on the phone; names keep the
// case they were created with. A file that cannot be parsed is never trusted
// piecemeal: lines that do not parse are skipped and reported once through
// OutputDebugStringW.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/errors.h"
#include "platform/os/wintypes.h"

struct RegistryKey;  // opaque
using HKEY = RegistryKey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

// The predefined roots, as the phone numbers them.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

// Result codes (LONG), the phone's numbers: errors.h.

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Sub-key paths use backslashes ("Software\\Quellwork\\Tirvane"); an empty or
// null sub-key opens the key itself. Handles must be closed with RegCloseKey;
// a handle to a key that another handle deleted answers ERROR_INVALID_HANDLE.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult, DWORD* lpdwDisposition);
LONG RegCloseKey(HKEY hKey);

// Values: a null or empty name is the key's default value. REG_SZ data is
// UTF-16 with its terminating NUL counted in cbData. Queries follow the phone:
// with lpData null only the type and size are given; a buffer too small gives
// ERROR_MORE_DATA and the size needed. REG_DWORD data must be 4 bytes.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData);
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Deletes the sub-key and everything below it.
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

// Enumeration in the order names were created. Name lengths are in characters
// without the NUL; too small a buffer gives ERROR_MORE_DATA.
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD* lpcchName, DWORD* lpReserved, LPWSTR lpClass,
                   DWORD* lpcchClass, void* lpftLastWriteTime);
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD* lpcchValueName, DWORD* lpReserved,
                   DWORD* lpType, BYTE* lpData, DWORD* lpcbData);

// Every change is already on the storage when its call returns (the file is
// replaced atomically and flushed), so flushing has nothing left to write:
// ERROR_SUCCESS for a live handle or a root, ERROR_INVALID_HANDLE otherwise.
LONG RegFlushKey(HKEY hKey);

namespace platform::registry {
// Forgets the tree held in memory; the next call reads the file again. Tests
// use it to stand for a restart of the process.
void ReloadFromDisk();
// Test hook: when set, the next write of the registry file stops the process
// with _exit(9) after this many bytes of the temporary file are written.
void SetCrashAfterBytesForTest(long bytes);
// Test hook: when set (an errno value, 0 to disarm), the next write of the
// registry file finds its write of the temporary file refused with that
// error, as a full disk (ENOSPC) or a failing card (EIO) would refuse it.
void SetWriteErrorForTest(int error);

// Why the registry file last failed this thread, in words naming the file
// and the cause: "registry: cannot write <file>.tmp: No space left on
// device", "registry: cannot read <file>: it is a folder; nothing was
// changed". The result codes stay the phone's (ERROR_CANTWRITE for a write
// that failed, ERROR_ACCESS_DENIED for a change refused because the file
// cannot be read); these words go with them. Like the phone's last error,
// calls that succeed leave it as it was; empty before any failure.
std::u16string LastFailure();

// Volatile subtrees: keys the platform fills from the host instead of the
// file, as the phone's driver manager fills Drivers\Active. Each time the
// subtree's own key is opened, its filler runs (outside the registry's lock,
// so it may read the registry) and its result replaces the subtree in memory;
// opening a key below it answers from that filling, unless the subtree is
// stale (never filled, or marked so since), when the filler runs first. The
// subtree is never written to the file, and a key of the file at
// the same place is hidden and dropped by the next write. Callers only read
// there: creating a new key, setting or deleting a value or key at or below
// it answers ERROR_ACCESS_DENIED.
struct VolatileValue {
  std::u16string name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
struct VolatileKey {
  std::u16string name;
  std::vector<VolatileValue> values;
  std::vector<VolatileKey> children;
};
// Fills `top` (the subtree's own key; its name is ignored). An exception
// leaves the subtree empty.
using VolatileFill = std::function<void(VolatileKey& top)>;
// Makes `path` below `root` (one of the three roots) volatile, filled by
// `fill`; an empty `fill` makes it an ordinary key again.
void SetVolatileSubtree(HKEY root, std::u16string_view path, VolatileFill fill);
// Makes the next open at or below the volatile subtree `path` run its filler
// again (for a subtree filled from another one's reading of the host).
void MarkVolatileSubtreeStale(HKEY root, std::u16string_view path);
// REG_SZ and REG_DWORD values as the registry stores them.
VolatileValue SzValue(std::u16string_view name, std::u16string_view text);
VolatileValue DwordValue(std::u16string_view name, DWORD value);
}  // namespace platform::registry

namespace platform {
// Owner of an opened key (never a predefined root): closes it when it goes.
struct RegKeyCloser {
  void operator()(HKEY key) const noexcept { RegCloseKey(key); }
};
using RegKeyOwner = std::unique_ptr<RegistryKey, RegKeyCloser>;
// `path` below `root` opened with `access`; null when it does not open.
RegKeyOwner OpenRegKey(HKEY root, LPCWSTR path, REGSAM access);
}  // namespace platform
