// Text messages from the program (the user's position sent to a friend):
// handed to the phone's text-message service, after the screen reader has
// been told to stop passing messages on to its own handler.
#pragma once

#include <cstddef>

#include "platform/os/wintypes.h"

namespace shell {

// The screen reader's message library and the call that ends its passing on
// of text messages.
inline constexpr char16_t kMessageServerLibrary[] = u"OLVMsgSvr.dll";
inline constexpr char kTerminateMessagePassingExport[] = "TerminateSMSMessagePassing";
// How long the reader is given to let go of the message service.
inline constexpr DWORD kMessagePassingSettleMs = 100;

class CSmsSender {
 public:
  // The longest text sent: what the text-message service takes.
  static constexpr std::size_t kMaxTextChars = 2048;
  // A number must fit the service's address field with its terminator.
  static constexpr std::size_t kMaxNumberChars = 255;

  // TRUE when the message was handed to the service. Refused (FALSE, last
  // error ERROR_INVALID_PARAMETER, nothing opened) for no text or an empty
  // one, no number or an empty one, a text longer than kMaxTextChars or a
  // number longer than kMaxNumberChars: a message is never sent to nobody,
  // nor cut. A number beginning with "+" is international, any other of
  // unknown type.
  BOOL Send(const char16_t* pszText, const char16_t* pszNumber);

  // When the reader's message library is there (in the reader's folder,
  // CorePath), calls its TerminateSMSMessagePassing, gives the reader 100 ms
  // and lets the library go. The caller runs it before Send.
  void TerminateMessagePassing();
};

}  // namespace shell
