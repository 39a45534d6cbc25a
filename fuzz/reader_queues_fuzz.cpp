// Fuzz target of the screen reader's queues: the speech server's and the
// Braille engine's message queues lie in shared memory that every process of
// the user can write. The input is written over one queue's ring as a
// damaged or hostile writer could leave it, and the reader then takes what
// the queue gives, as its servers do: every message read goes through the
// server's checks to speech or Braille.
// Input:
//   byte 0       bit 0 the Braille engine's queue (else the speech server's);
//                bit 1 the input's bytes go over the ring's whole state,
//                its sizes too (else the sizes stay and only where the
//                messages are, and the slots, come from the input)
//   then         the ring: with bit 1, from its start; else u32 head, u32
//                count, then the slots from the first on
// A message taken must be as large as the queue allows and no larger, and a
// text said or shown must fit its field.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzDeviceRoot.h"
#include "outside/orlavoce/Server.h"
#include "platform/os/named.h"
#include "platform/os/named_shared.h"
#include "typelib/OrlavoceWire.h"

namespace {

// Checks what the servers pass on.
class CheckedOutput final : public orlavoce::ReaderOutput {
 public:
  void Say(const std::u16string& units) override {
    if (units.size() > orlavoce::kSpeechTextUnits) std::abort();
  }
  void ShowBraille(const std::u16string& units) override {
    if (units.size() > orlavoce::kBrailleTextUnits) std::abort();
  }
  void NoteDropped(const std::string&) override {}
};

// The ring's state at the start of a queue's body (the platform's layout).
struct RingState {
  std::uint32_t maxMessage;
  std::uint32_t slots;
  std::uint32_t slotBytes;
  std::uint32_t head;
  std::uint32_t count;
  std::uint32_t reserved[3];
};

// One queue: the read end the reader's server would hold, and the queue's
// shared memory mapped as another process maps it.
struct Queue {
  platform::MsgQueueOwner readEnd;
  unsigned char* body = nullptr;
  std::size_t bodyBytes = 0;
  RingState intact{};
  std::uint32_t maxMessage = 0;
};

Queue OpenQueue(const char16_t* name, std::uint32_t maxMessage) {
  Queue queue;
  MSGQUEUEOPTIONS options{};
  options.dwSize = sizeof options;
  options.dwFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;
  options.cbMaxMessage = maxMessage;
  options.bReadAccess = TRUE;
  queue.readEnd.reset(CreateMsgQueue(name, &options));
  if (queue.readEnd == nullptr) std::abort();
  const std::string host = platform::detail::NamedObjectHostName(platform::detail::NamedKind::kQueue, name);
  const int fd = ::open(host.c_str(), O_RDWR, 0);
  if (fd < 0) std::abort();
  const off_t bytes = ::lseek(fd, 0, SEEK_END);
  void* mapped = ::mmap(nullptr, static_cast<std::size_t>(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED || bytes <= static_cast<off_t>(platform::detail::kSharedHeaderBytes)) std::abort();
  queue.body = static_cast<unsigned char*>(mapped) + platform::detail::kSharedHeaderBytes;
  queue.bodyBytes = static_cast<std::size_t>(bytes) - platform::detail::kSharedHeaderBytes;
  std::memcpy(&queue.intact, queue.body, sizeof queue.intact);
  queue.maxMessage = maxMessage;
  return queue;
}

struct Reader {
  CheckedOutput output;
  platform::HandleOwner speechRunning;
  platform::HandleOwner brailleRunning;
  std::unique_ptr<orlavoce::ReaderServer> server;
  Queue speech;
  Queue braille;
};

Reader& TheReader() {
  static Reader* reader = [] {
    (void)fuzzsupport::DeviceRoot();
    auto* made = new Reader;  // kept for the whole run
    // With the servers' running events made first, the reader leaves both
    // queues to "another reader": this target is that reader, and hands
    // what it reads to the server's checks itself, on one thread.
    made->speechRunning.reset(CreateEventW(nullptr, TRUE, FALSE, orlavoce::kSpeechServerRunningEventName));
    made->brailleRunning.reset(CreateEventW(nullptr, TRUE, FALSE, orlavoce::kBrailleEngineRunningEventName));
    if (made->speechRunning == nullptr || made->brailleRunning == nullptr) std::abort();
    made->server = std::make_unique<orlavoce::ReaderServer>(made->output);
    made->speech = OpenQueue(orlavoce::kSpeechServerQueueName, sizeof(orlavoce::SpeechServerMessage));
    made->braille = OpenQueue(orlavoce::kBrailleEngineQueueName, sizeof(orlavoce::BrailleEngineMessage));
    return made;
  }();
  return *reader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Reader& reader = TheReader();
  const bool braille = (data[0] & 1) != 0;
  const bool whole = (data[0] & 2) != 0;
  Queue& queue = braille ? reader.braille : reader.speech;
  ++data;
  --size;

  std::memset(queue.body, 0, queue.bodyBytes);
  std::memcpy(queue.body, &queue.intact, sizeof queue.intact);
  if (whole) {
    std::memcpy(queue.body, data, std::min(size, queue.bodyBytes));
  } else {
    RingState ring = queue.intact;
    if (size >= 8) {
      std::memcpy(&ring.head, data, 4);
      std::memcpy(&ring.count, data + 4, 4);
      data += 8;
      size -= 8;
    }
    std::memcpy(queue.body, &ring, sizeof ring);
    std::memcpy(queue.body + sizeof ring, data, std::min(size, queue.bodyBytes - sizeof ring));
  }

  std::vector<unsigned char> buffer(queue.maxMessage);
  for (std::uint32_t taken = 0; taken <= queue.intact.slots; ++taken) {
    DWORD bytes = 0;
    DWORD flags = 0;
    if (!ReadMsgQueue(queue.readEnd.get(), buffer.data(), queue.maxMessage, &bytes, 0, &flags)) break;
    if (bytes > queue.maxMessage) std::abort();
    if (braille) {
      reader.server->TakeBrailleMessage(buffer.data(), bytes);
    } else {
      reader.server->TakeSpeechMessage(buffer.data(), bytes);
    }
  }
  // Empty again for the next input.
  std::memcpy(queue.body, &queue.intact, sizeof queue.intact);
  return 0;
}
