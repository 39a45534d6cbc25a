// Point-to-point message queues (named.h) on shared segments
// (named_shared.h). A queue's body is a ring of fixed slots, one message
// each: a slot holds the message's length and flags, then room for the
// largest message. Fixed slots keep every message's place a matter of its
// index, which is checked, rather than of lengths chained through memory
// another process could have damaged. Each process counts its open read and
// write ends in its holder entry, so the ends of a process that died go with
// it.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/os/handles.h"
#include "platform/os/named.h"
#include "platform/os/named_shared.h"

namespace platform::detail {
namespace {

constexpr std::uint32_t kMaxMessageBytes = 1u << 20;
// A queue without a limit: at most this many messages, or this many bytes.
constexpr std::uint32_t kUnlimitedMessages = 64;
constexpr std::size_t kUnlimitedBytes = std::size_t{1} << 20;
// A queue with a limit: at most this many bytes of slots.
constexpr std::size_t kMaxRingBytes = std::size_t{16} << 20;

struct QueueBody {
  std::uint32_t maxMessage;
  std::uint32_t slots;
  std::uint32_t slotBytes;
  std::uint32_t head;   // slot of the oldest message
  std::uint32_t count;  // messages held
  std::uint32_t reserved[3];
};

struct SlotHead {
  std::uint32_t length;
  std::uint32_t flags;
};

struct Geometry {
  std::uint32_t maxMessage = 0;
  std::uint32_t slots = 0;
  std::uint32_t slotBytes = 0;
};

std::uint32_t SlotBytesFor(std::uint32_t maxMessage) {
  return static_cast<std::uint32_t>(sizeof(SlotHead)) + (maxMessage + 7u) / 8u * 8u;
}

std::size_t BodyBytesFor(const Geometry& g) {
  return sizeof(QueueBody) + std::size_t{g.slots} * g.slotBytes;
}

// A geometry that fits `bodyBytes`, whoever wrote it.
bool Fits(const Geometry& g, std::size_t bodyBytes) {
  return g.maxMessage >= 1 && g.maxMessage <= kMaxMessageBytes && g.slotBytes == SlotBytesFor(g.maxMessage) &&
         g.slots >= 1 && BodyBytesFor(g) <= bodyBytes;
}

class QueueEnd final : public WaitableObject {
 public:
  QueueEnd(std::shared_ptr<Segment> segment, Geometry geometry, bool reader, bool allowBroken)
      : segment_(std::move(segment)), geometry_(geometry), reader_(reader), allowBroken_(allowBroken),
        waits_(*segment_) {}

  // Counts this end among the process's; until then it does not exist for
  // the other ends.
  void Open() {
    {
      SegmentLock lock(*segment_);
      if (!lock.locked()) return;
      SharedHolder* own = OwnHolder(*segment_);
      if (own == nullptr) return;
      ++(reader_ ? own->readers : own->writers);
      counted_ = true;
      BumpChange(*segment_);
    }
    NotifyChange(*segment_);
  }

  ~QueueEnd() override {
    if (!counted_) return;
    {
      SegmentLock lock(*segment_);
      if (!lock.locked()) return;
      SharedHolder* own = OwnHolder(*segment_);
      if (own == nullptr) return;
      std::uint32_t& ends = reader_ ? own->readers : own->writers;
      if (ends > 0) --ends;
      // A peer without MSGQUEUE_ALLOW_BROKEN blocked on this end gives up.
      BumpChange(*segment_);
    }
    NotifyChange(*segment_);
  }

  bool reader() const { return reader_; }
  std::uint32_t maxMessage() const { return geometry_.maxMessage; }

  // The result of a write or read: TRUE, or FALSE with the last error set.
  BOOL Write(const void* data, DWORD bytes, DWORD timeout, DWORD flags) {
    DWORD error = 0;
    bool changed = false;
    auto attempt = [&](bool&) -> DWORD {
      SegmentLock lock(*segment_);
      Ring ring;
      QueueBody* queue = Intact(lock, ring, error);
      if (queue == nullptr) return WAIT_FAILED;
      if (!allowBroken_ && Ends(false) == 0) {
        error = ERROR_PIPE_NOT_CONNECTED;
        return WAIT_FAILED;
      }
      if (ring.count >= geometry_.slots) return kTryAgain;
      unsigned char* slot = Slot((ring.head + ring.count) % geometry_.slots);
      const SlotHead head{bytes, flags};
      std::memcpy(slot, &head, sizeof head);
      if (bytes > 0) std::memcpy(slot + sizeof head, data, bytes);
      queue->count = ring.count + 1;
      BumpChange(*segment_);
      changed = true;
      return WAIT_OBJECT_0;
    };
    const DWORD result = waits_.Wait(timeout, attempt);
    return Finish(result, error, changed);
  }

  BOOL Read(void* buffer, DWORD capacity, DWORD* bytesRead, DWORD timeout, DWORD* flags) {
    DWORD error = 0;
    bool changed = false;
    auto attempt = [&](bool&) -> DWORD {
      SegmentLock lock(*segment_);
      Ring ring;
      QueueBody* queue = Intact(lock, ring, error);
      if (queue == nullptr) return WAIT_FAILED;
      if (ring.count == 0) {
        if (!allowBroken_ && Ends(true) == 0) {
          error = ERROR_PIPE_NOT_CONNECTED;
          return WAIT_FAILED;
        }
        return kTryAgain;
      }
      const unsigned char* slot = Slot(ring.head);
      SlotHead head;
      std::memcpy(&head, slot, sizeof head);
      if (head.length > geometry_.maxMessage) {
        error = ERROR_INVALID_DATA;
        return WAIT_FAILED;
      }
      if (bytesRead != nullptr) *bytesRead = head.length;
      if (head.length > capacity) {
        // The message stays for a read with room for it.
        error = ERROR_INSUFFICIENT_BUFFER;
        return WAIT_FAILED;
      }
      if (head.length > 0) std::memcpy(buffer, slot + sizeof head, head.length);
      if (flags != nullptr) *flags = head.flags;
      queue->head = (ring.head + 1) % geometry_.slots;
      queue->count = ring.count - 1;
      BumpChange(*segment_);
      changed = true;
      return WAIT_OBJECT_0;
    };
    const DWORD result = waits_.Wait(timeout, attempt);
    return Finish(result, error, changed);
  }

  // A read end is signalled while the queue holds a message, a write end
  // while it has room.
  DWORD Wait(DWORD milliseconds) override {
    auto attempt = [&](bool&) -> DWORD {
      SegmentLock lock(*segment_);
      DWORD error = 0;
      Ring ring;
      if (Intact(lock, ring, error) == nullptr) return WAIT_FAILED;
      const bool ready = reader_ ? ring.count > 0 : ring.count < geometry_.slots;
      return ready ? WAIT_OBJECT_0 : kTryAgain;
    };
    return waits_.Wait(milliseconds, attempt);
  }

  void Closing() override { waits_.Close(); }

 private:
  // Where the messages are, as read once: only these copies are used, so a
  // process writing without the lock cannot move an index after its check.
  struct Ring {
    std::uint32_t head = 0;
    std::uint32_t count = 0;
  };

  // The queue's state when it agrees with what this process mapped, its
  // ring in `ring`; else null with `error` set. The caller holds the lock
  // (or `lock` failed).
  QueueBody* Intact(const SegmentLock& lock, Ring& ring, DWORD& error) {
    if (!lock.locked()) {
      error = ERROR_INVALID_HANDLE;
      return nullptr;
    }
    auto* queue = reinterpret_cast<QueueBody*>(segment_->body());
    ring.head = queue->head;
    ring.count = queue->count;
    if (queue->maxMessage != geometry_.maxMessage || queue->slots != geometry_.slots ||
        queue->slotBytes != geometry_.slotBytes || ring.head >= geometry_.slots || ring.count > geometry_.slots) {
      error = ERROR_INVALID_DATA;
      return nullptr;
    }
    return queue;
  }

  // `index` is below the slot count, and the slots fit the mapped body
  // (checked when the queue was opened).
  unsigned char* Slot(std::uint32_t index) {
    return segment_->body() + sizeof(QueueBody) + std::size_t{index} * geometry_.slotBytes;
  }

  // The open ends of one kind, of the processes still alive.
  std::uint32_t Ends(bool writers) {
    PruneHolders(*segment_);
    const SharedHeader& header = segment_->header();
    std::uint64_t ends = 0;
    for (std::uint32_t i = 0; i < std::min(header.holderCount, kMaxHolders); ++i)
      ends += writers ? header.holders[i].writers : header.holders[i].readers;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ends, UINT32_MAX));
  }

  BOOL Finish(DWORD result, DWORD error, bool changed) {
    if (changed) NotifyChange(*segment_);
    if (result == WAIT_OBJECT_0) {
      SetLastError(0);
      return TRUE;
    }
    if (result == WAIT_TIMEOUT) {
      SetLastError(ERROR_TIMEOUT);
    } else {
      SetLastError(error != 0 ? error : ERROR_INVALID_HANDLE);  // closed while waiting
    }
    return FALSE;
  }

  std::shared_ptr<Segment> segment_;
  const Geometry geometry_;
  const bool reader_;
  const bool allowBroken_;
  bool counted_ = false;
  WaitList waits_;
};

std::shared_ptr<QueueEnd> LookUpQueue(HANDLE handle) {
  return std::dynamic_pointer_cast<QueueEnd>(LookUpObject(handle));
}

}  // namespace
}  // namespace platform::detail

using platform::detail::Geometry;
using platform::detail::QueueEnd;

HANDLE CreateMsgQueue(LPCWSTR lpszName, MSGQUEUEOPTIONS* lpOptions) {
  if (lpszName == nullptr || lpszName[0] == u'\0' || lpOptions == nullptr ||
      lpOptions->dwSize != sizeof(MSGQUEUEOPTIONS) ||
      (lpOptions->dwFlags & ~(MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN)) != 0 || lpOptions->cbMaxMessage == 0 ||
      lpOptions->cbMaxMessage > platform::detail::kMaxMessageBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name;
  if (!platform::detail::ReadObjectName(lpszName, name)) return nullptr;

  Geometry wanted;
  wanted.maxMessage = lpOptions->cbMaxMessage;
  wanted.slotBytes = platform::detail::SlotBytesFor(wanted.maxMessage);
  if (lpOptions->dwMaxMessages == 0) {
    wanted.slots = static_cast<std::uint32_t>(std::clamp<std::size_t>(
        platform::detail::kUnlimitedBytes / wanted.slotBytes, 1, platform::detail::kUnlimitedMessages));
  } else {
    if (std::uint64_t{lpOptions->dwMaxMessages} * wanted.slotBytes > platform::detail::kMaxRingBytes) {
      SetLastError(ERROR_OUTOFMEMORY);
      return nullptr;
    }
    wanted.slots = lpOptions->dwMaxMessages;
  }

  platform::detail::SegmentSpec spec;
  spec.kind = platform::detail::NamedKind::kQueue;
  spec.bodyBytes = platform::detail::BodyBytesFor(wanted);
  spec.maxBodyBytes = sizeof(platform::detail::QueueBody) + platform::detail::kMaxRingBytes +
                      platform::detail::kUnlimitedBytes + platform::detail::kMaxMessageBytes;
  spec.init = [wanted](unsigned char* body, std::size_t) {
    auto& queue = *reinterpret_cast<platform::detail::QueueBody*>(body);
    queue.maxMessage = wanted.maxMessage;
    queue.slots = wanted.slots;
    queue.slotBytes = wanted.slotBytes;
  };
  // An existing queue's geometry is taken once, checked against its size,
  // and every later look at the shared state is checked against this copy.
  Geometry found = wanted;
  spec.accept = [&found, &wanted](const unsigned char* body, std::size_t bytes) -> DWORD {
    if (bytes < sizeof(platform::detail::QueueBody)) return ERROR_INVALID_DATA;
    const auto& queue = *reinterpret_cast<const platform::detail::QueueBody*>(body);
    Geometry g;
    g.maxMessage = queue.maxMessage;
    g.slots = queue.slots;
    g.slotBytes = queue.slotBytes;
    if (!platform::detail::Fits(g, bytes)) return ERROR_INVALID_DATA;
    if (g.maxMessage != wanted.maxMessage) return ERROR_INVALID_PARAMETER;
    found = g;
    return 0;
  };
  bool existed = false;
  DWORD error = 0;
  std::shared_ptr<platform::detail::Segment> segment =
      platform::detail::AttachSegment(spec, name, existed, error);
  if (segment == nullptr) {
    SetLastError(error);
    return nullptr;
  }
  try {
    auto end = std::make_shared<QueueEnd>(std::move(segment), existed ? found : wanted,
                                          lpOptions->bReadAccess != FALSE,
                                          (lpOptions->dwFlags & MSGQUEUE_ALLOW_BROKEN) != 0);
    end->Open();
    HANDLE handle = platform::detail::AddHandle(std::move(end));
    SetLastError(existed ? ERROR_ALREADY_EXISTS : 0);
    return handle;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_OUTOFMEMORY);
    return nullptr;
  }
}

BOOL WriteMsgQueue(HANDLE hMsgQ, const void* lpBuffer, DWORD cbDataSize, DWORD dwTimeout, DWORD dwFlags) {
  std::shared_ptr<QueueEnd> queue = platform::detail::LookUpQueue(hMsgQ);
  if (queue == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (queue->reader()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if ((lpBuffer == nullptr && cbDataSize != 0) || (dwFlags & ~MSGQUEUE_MSGALERT) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (cbDataSize > queue->maxMessage()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return queue->Write(lpBuffer, cbDataSize, dwTimeout, dwFlags);
}

BOOL ReadMsgQueue(HANDLE hMsgQ, void* lpBuffer, DWORD cbBufferSize, DWORD* lpNumberOfBytesRead, DWORD dwTimeout,
                  DWORD* pdwFlags) {
  if (lpNumberOfBytesRead != nullptr) *lpNumberOfBytesRead = 0;
  if (pdwFlags != nullptr) *pdwFlags = 0;
  std::shared_ptr<QueueEnd> queue = platform::detail::LookUpQueue(hMsgQ);
  if (queue == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!queue->reader()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (lpBuffer == nullptr && cbBufferSize != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return queue->Read(lpBuffer, cbBufferSize, lpNumberOfBytesRead, dwTimeout, pdwFlags);
}

BOOL CloseMsgQueue(HANDLE hMsgQ) {
  if (platform::detail::LookUpQueue(hMsgQ) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(hMsgQ);
}
