// The reader's side of its link with the programs it speaks for: the
// objects they find it by and the two servers that read their queues.
//
// While a ReaderServer lives:
//   - the slot array OV_SHARE_DATA (100 slots) is open, with its event
//     OLV_SHAREDATA_INSTANCE_EVENT (the array is zeroed when the reader is
//     the first to open it);
//   - the speech server reads OLV_SPEECH_SERVER_QUEUE: a speak message
//     (command 0) is said as ExternalSpeak says a text, and a message that
//     asks for it is acknowledged by setting the event
//     "{02EA2F16-4683-4d22-8738-EF312E43255A}" once taken;
//   - the Braille engine reads QW_BRAILLEENGINE_QUEUE: a show message
//     (command 3) goes to the Braille display;
//   - the events "{D331C9D9-4BD5-4c30-86F4-62C191D6F0EA}" and
//     "23F3DAAE-5F32-4989-92A7-ADC1C81BB343" exist, telling the programs
//     that the speech server and the Braille engine run. They are made after
//     the queues' read ends and closed first, so a program that finds them
//     writes into a queue that is read.
//
// One reader serves a device (the named objects are the user's, on one
// device root): a server whose running event another process's reader has
// made already is not started here (that reader serves), so two processes
// that load the reader's library never share out one queue's messages
// between them.
//
// Every message is checked before use: its size, its command, and its text
// terminated within its field. Anything else is dropped and noted.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "outside/orlavoce/Voice.h"
#include "platform/os/files.h"
#include "platform/os/named.h"

namespace orlavoce {

// Where the servers send what they take.
class ReaderOutput {
 public:
  virtual void Say(const std::u16string& units) = 0;
  // A speech message with its own voice values and rank.
  virtual void SayMessage(const std::u16string& units, const Voice&) { Say(units); }
  virtual void ShowBraille(const std::u16string& units) = 0;
  // A message dropped, in words.
  virtual void NoteDropped(const std::string& reason) = 0;

 protected:
  ~ReaderOutput() = default;
};

namespace detail {
using Handle = platform::HandleOwner;
using Queue = platform::MsgQueueOwner;
using View = platform::ViewOwner;
}  // namespace detail

class ReaderServer {
 public:
  // Opens the objects and starts both servers. Parts that cannot be made
  // are left out (a reader without its queues still speaks through its
  // library); the running events are made only for a server that runs.
  explicit ReaderServer(ReaderOutput& output);
  // Closes the running events, stops both servers and waits for them.
  ~ReaderServer();
  ReaderServer(const ReaderServer&) = delete;
  ReaderServer& operator=(const ReaderServer&) = delete;

  // Checks and carries out one message of either queue (the servers' work,
  // also for tests of the checks).
  void TakeSpeechMessage(const unsigned char* bytes, std::size_t size);
  void TakeBrailleMessage(const unsigned char* bytes, std::size_t size);

 private:
  struct Server {
    detail::Queue read_end;  // closed to stop the thread; the thread holds its value only
    detail::Handle running;
    std::thread thread;
  };

  void OpenSharedData();
  bool StartServer(Server& server, const char16_t* queue, std::uint32_t max_message, const char16_t* running_event,
                   bool speech);
  void Run(HANDLE queue, std::uint32_t max_message, bool speech);
  void StopServer(Server& server);

  ReaderOutput& output_;
  std::atomic<bool> quit_{false};
  detail::Handle shared_mapping_;
  detail::View shared_view_;
  detail::Handle shared_event_;
  Server speech_;
  Server braille_;
};

}  // namespace orlavoce
