// What the program shares with the screen reader around the controls it
// subclasses (edits, lists): the subclass mutex, held while a window's
// procedure is read or replaced, and the reader's key mode.
#pragma once

#include "app/shell/EditSubclass.h"
#include "app/shell/SharedData.h"
#include "platform/os/named.h"

namespace shell {

// The subclass mutex, taken for as long as it lives. The screen reader may
// have died holding it: the mutex is then this thread's, and what it guards
// (each window's procedure) is read afresh under it anyway.
class SubclassLock {
 public:
  SubclassLock() : m_hMutex(CreateMutexW(nullptr, FALSE, kSubclassMutexName)) {
    if (m_hMutex == nullptr) return;
    const DWORD waited = WaitForSingleObject(m_hMutex.get(), INFINITE);
    m_bHeld = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~SubclassLock() {
    if (m_bHeld) ReleaseMutex(m_hMutex.get());
  }
  SubclassLock(const SubclassLock&) = delete;
  SubclassLock& operator=(const SubclassLock&) = delete;
  bool Held() const { return m_bHeld; }

 private:
  platform::HandleOwner m_hMutex;
  bool m_bHeld = false;
};

// The screen reader's key mode of edit and list controls: nonzero while the
// reader takes the keys itself. Read from the slot array as it stands now;
// without the array, the reader is not there to take any key.
inline DWORD ReaderKeyMode() {
  CSharedData sharedData;
  if (!sharedData.Open(FALSE, kSharedSlotCount)) return 0;
  return sharedData.GetSlot(kSlotKeyMode, 0);
}

}  // namespace shell
