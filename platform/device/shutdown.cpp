/*
 * Answers the shell's restart request without touching the host: only a flag value equal to
 * EWX_REBOOT succeeds, so a combined flag fails with ERROR_INVALID_PARAMETER; both outcomes are
 * journaled.
 */
#include "platform/device/shutdown.h"

#include "platform/device/journal.h"
#include "platform/os/errors.h"
#include "platform/os/named.h"

namespace platform::device {

BOOL RequestExitWindows(UINT uFlags, DWORD /*dwReserved*/) {
  const bool reboot = uFlags == EWX_REBOOT;
  WriteJournal("exit-windows", {JournalField::Hex("flags", uFlags), JournalField::Word("result", reboot ? "reboot" : "refused")});
  if (reboot) return TRUE;
  SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  return FALSE;
}

}  // namespace platform::device
