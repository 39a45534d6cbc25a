// The reader's speech server and Braille engine: a thread each, reading its
// queue until the reader stops.
#include "outside/orlavoce/Server.h"

#include <cstring>
#include <future>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/event.h"
#include "typelib/OrlavoceWire.h"

namespace orlavoce {

namespace {

detail::Queue OpenQueueEnd(const char16_t* name, std::uint32_t max_message, bool read) {
  MSGQUEUEOPTIONS options{};
  options.dwSize = sizeof options;
  options.dwFlags = MSGQUEUE_NOPRECOMMIT | MSGQUEUE_ALLOW_BROKEN;
  options.dwMaxMessages = 0;
  options.cbMaxMessage = max_message;
  options.bReadAccess = read ? TRUE : FALSE;
  return detail::Queue(CreateMsgQueue(name, &options));
}

// The length of a text in a field of `units`, or `units` when no NUL ends
// it there.
std::size_t TerminatedLength(const char16_t* field, std::size_t units) {
  std::size_t length = 0;
  while (length < units && field[length] != 0) ++length;
  return length;
}

// The message's own voice values and its rank (1 important, 2 a text that
// what follows may cut; zero, as the program sends, or any other value
// counts as ordinary).
Voice MessageVoice(const SpeechServerMessage& message) {
  auto scale = [](std::uint32_t value) { return value > 20 ? 20 : static_cast<int>(value); };
  Voice voice;
  voice.speed = scale(message.speed);
  voice.pitch = scale(message.pitch);
  voice.volume = scale(message.volume);
  const std::uint32_t rank = message.rank;
  voice.priority = rank == 1 ? Priority::kImportant : rank == 2 ? Priority::kText : Priority::kMessage;
  return voice;
}

std::string Describe(const char* server, const std::string& what) { return std::string(server) + ": " + what; }

// A wait that only looks makes the calling thread's record of waits.
void MakeWaitRecord() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return;
  WaitForSingleObject(event, 0);
  CloseHandle(event);
}

}  // namespace

ReaderServer::ReaderServer(ReaderOutput& output) : output_(output) {
  // The reader may last until the process exits, when static objects end in
  // the reverse order of their making. The platform's clock, which the
  // servers' waits read, is made here, before the reader is complete, so
  // that it outlives the reader and its servers.
  GetTickCount();
  OpenSharedData();
  StartServer(speech_, kSpeechServerQueueName, sizeof(SpeechServerMessage), kSpeechServerRunningEventName, true);
  StartServer(braille_, kBrailleEngineQueueName, sizeof(BrailleEngineMessage), kBrailleEngineRunningEventName,
              false);
}

ReaderServer::~ReaderServer() {
  speech_.running.reset();
  braille_.running.reset();
  quit_.store(true);
  StopServer(speech_);
  StopServer(braille_);
}

void ReaderServer::OpenSharedData() {
  constexpr DWORD kBytes = kSharedSlotCount * sizeof(std::uint32_t);
  detail::Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBytes, kSharedDataName));
  if (mapping == nullptr) return;
  detail::View view(MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, kBytes));
  if (view == nullptr) return;
  detail::Handle event(CreateEventW(nullptr, FALSE, FALSE, kSharedDataEventName));
  if (event == nullptr) return;
  // The first to open the array starts it from zero; after that its users
  // keep what the others wrote.
  if (GetLastError() != ERROR_ALREADY_EXISTS) std::memset(view.get(), 0, kBytes);
  shared_mapping_ = std::move(mapping);
  shared_view_ = std::move(view);
  shared_event_ = std::move(event);
}

bool ReaderServer::StartServer(Server& server, const char16_t* queue, std::uint32_t max_message,
                               const char16_t* running_event, bool speech) {
  server.read_end = OpenQueueEnd(queue, max_message, true);
  // The running event is made before the thread starts, but after the read
  // end: a program that finds it writes into a queue that lives on, read
  // once the thread runs.
  if (server.read_end != nullptr) server.running.reset(CreateEventW(nullptr, TRUE, FALSE, running_event));
  // One reader serves a device: when another process's reader runs this
  // server already, this one leaves it to that one.
  if (server.running == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    server.running.reset();
    server.read_end.reset();
    return false;
  }
  try {
    // The thread makes its record of the platform's waits (a thread-local
    // object, which the loader's lock guards) before the reader goes on: an
    // unload right after the start would otherwise hold that lock while it
    // waits for a thread that waits for the lock.
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    HANDLE read_end = server.read_end.get();
    server.thread = std::thread([this, read_end, max_message, speech, ready = std::move(ready)]() mutable {
      MakeWaitRecord();
      ready.set_value();
      Run(read_end, max_message, speech);
    });
    started.wait();
  } catch (...) {
    // No thread: the programs must not find this server.
    server.running.reset();
    server.read_end.reset();
    return false;
  }
  return true;
}

void ReaderServer::StopServer(Server& server) {
  // Closing the read end ends the server's wait on it, and any read it
  // begins after: it then sees the stop. Nothing here waits on a platform
  // object, since the reader may stop while the process exits, when the
  // calling thread's own wait records are gone.
  server.read_end.reset();
  if (server.thread.joinable()) server.thread.join();
}

void ReaderServer::Run(HANDLE queue, std::uint32_t max_message, bool speech) {
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(max_message);
  } catch (...) {
    return;
  }
  while (!quit_.load()) {
    DWORD size = 0;
    DWORD flags = 0;
    // A queue that fails to read is gone (closed for the stop, or damaged):
    // there is nothing more to serve.
    if (!ReadMsgQueue(queue, buffer.data(), max_message, &size, INFINITE, &flags)) return;
    if (quit_.load()) return;
    try {
      if (speech) {
        TakeSpeechMessage(buffer.data(), size);
      } else {
        TakeBrailleMessage(buffer.data(), size);
      }
    } catch (...) {
      // Out of memory for one message: it is lost, the server goes on.
    }
  }
}

void ReaderServer::TakeSpeechMessage(const unsigned char* bytes, std::size_t size) {
  constexpr const char* kServer = "speech server";
  if (size != sizeof(SpeechServerMessage)) {
    output_.NoteDropped(Describe(kServer, "message of " + std::to_string(size) + " bytes, not " +
                                              std::to_string(sizeof(SpeechServerMessage))));
    return;
  }
  SpeechServerMessage message;
  std::memcpy(&message, bytes, sizeof message);
  if (message.command != kSpeechCommandSpeak) {
    output_.NoteDropped(Describe(kServer, "unknown command " + std::to_string(message.command)));
  } else {
    // The field and the terminator after it are one run of 1025 units.
    char16_t text[kSpeechTextUnits + 1];
    std::memcpy(text, message.text, sizeof message.text);
    text[kSpeechTextUnits] = message.terminator;
    const std::size_t length = TerminatedLength(text, kSpeechTextUnits + 1);
    if (length > kSpeechTextUnits) {
      output_.NoteDropped(Describe(kServer, "text without its terminator"));
    } else {
      output_.SayMessage(std::u16string(text, length), MessageVoice(message));
    }
  }
  // The writer waits for this until the message is taken, whatever became of
  // it.
  if (message.acknowledge != 0) {
    detail::Handle acknowledged(OpenEventW(EVENT_MODIFY_STATE, FALSE, kSpeechServerAckEventName));
    if (acknowledged != nullptr) SetEvent(acknowledged.get());
  }
}

void ReaderServer::TakeBrailleMessage(const unsigned char* bytes, std::size_t size) {
  constexpr const char* kServer = "Braille engine";
  if (size != sizeof(BrailleEngineMessage)) {
    output_.NoteDropped(Describe(kServer, "message of " + std::to_string(size) + " bytes, not " +
                                              std::to_string(sizeof(BrailleEngineMessage))));
    return;
  }
  BrailleEngineMessage message;
  std::memcpy(&message, bytes, sizeof message);
  if (message.command != kBrailleCommandShow) {
    output_.NoteDropped(Describe(kServer, "unknown command " + std::to_string(message.command)));
    return;
  }
  const std::size_t length = TerminatedLength(message.text, kBrailleTextUnits + 1);
  if (length > kBrailleTextUnits) {
    output_.NoteDropped(Describe(kServer, "text without its terminator"));
    return;
  }
  output_.ShowBraille(std::u16string(message.text, length));
}

}  // namespace orlavoce
