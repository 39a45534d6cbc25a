// The reader's message library, OLVMsgSvr.dll: on the phone it passes
// incoming and outgoing text messages on to the reader, which reads them
// aloud. A program that sends a text message itself asks it first to stop
// passing messages on, so that the reader does not also handle it.
//
// The stand-in has no messages to pass on: it records the request in the
// device journal (platform/device/journal.h), where the program's tests see
// that it was asked before the message went.
#include "platform/device/journal.h"

#define MESSAGE_SERVER_EXPORT extern "C" __attribute__((visibility("default")))

// Stops passing text messages on to the reader; 1 when done (always).
MESSAGE_SERVER_EXPORT int TerminateSMSMessagePassing() {
  platform::device::WriteJournal("reader-sms-passing",
                                 {platform::device::JournalField::Word("request", "terminate")});
  return 1;
}
