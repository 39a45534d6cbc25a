// The Bluetooth radio's mode in the device's registry.
#include "platform/device/bluetooth.h"

#include "platform/device/journal.h"
#include "platform/device/settings.h"
#include "platform/os/errors.h"

namespace {

using platform::device::JournalField;

constexpr char16_t kBluetoothKey[] = u"System\\Device\\Bluetooth";

}  // namespace

int BthSetMode(DWORD dwMode) {
  try {
    int result = ERROR_SUCCESS;
    // DWORD is unsigned, so only 0 to 2 pass; a refused or unwritten mode is still journaled, with
    // the mode asked for.
    if (dwMode > BTH_DISCOVERABLE)
      result = ERROR_INVALID_PARAMETER;
    else if (!platform::device::detail::WriteDword(kBluetoothKey, u"Mode", dwMode))
      result = ERROR_CANTWRITE;
    platform::device::WriteJournal("bluetooth-set",
                                   {JournalField::Number("mode", dwMode), JournalField::Number("result", result)});
    return result;
  } catch (...) {
    // Any exception thrown inside, not only a failed allocation, is answered as ERROR_OUTOFMEMORY.
    return ERROR_OUTOFMEMORY;
  }
}

int BthGetMode(DWORD* pdwMode) {
  if (pdwMode == nullptr) return ERROR_INVALID_PARAMETER;
  try {
    // A missing value reads as BTH_CONNECTABLE; a stored 7, for instance, is reported and
    // journaled as BTH_POWER_OFF.
    DWORD mode = platform::device::detail::ReadDword(kBluetoothKey, u"Mode").value_or(BTH_CONNECTABLE);
    if (mode > BTH_DISCOVERABLE) mode = BTH_POWER_OFF;
    *pdwMode = mode;
    platform::device::WriteJournal("bluetooth-get",
                                   {JournalField::Number("mode", mode), JournalField::Number("result", ERROR_SUCCESS)});
    return ERROR_SUCCESS;
  } catch (...) {
    return ERROR_OUTOFMEMORY;
  }
}
