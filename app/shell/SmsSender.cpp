// Sending a text message through the phone's text-message service.
#include "app/shell/SmsSender.h"

#include <cstring>
#include <string>

#include "app/shell/ScreenReaderSettings.h"
#include "platform/device/phone.h"
#include "platform/os/clock.h"
#include "platform/os/errors.h"
#include "platform/os/module.h"
#include "platform/os/named.h"
#include "platform/os/text.h"

namespace shell {

namespace {

// The reader's library: in its folder under the phone's name or, as the
// stand-ins here are built, with the host's ".so" added.
platform::ModuleOwner LoadMessageServer() {
  // An empty result, which makes TerminateMessagePassing do nothing, comes when the reader's core
  // path is not found or neither the plain path nor the path with ".so" appended loads.
  std::u16string path;
  if (!GetScreenReaderCorePath(kMessageServerLibrary, path)) return nullptr;
  platform::ModuleOwner library(LoadLibraryW(path.c_str()));
  if (library == nullptr) library.reset(LoadLibraryW((path + u".so").c_str()));
  return library;
}

// Closes the service whatever happens after it was opened.
class SmsSession {
 public:
  // Only an S_OK from SmsOpen counts as open, so the destructor never closes a handle that was not
  // given.
  SmsSession() { m_bOpen = SmsOpen(SMS_MSGTYPE_TEXT, SMS_MODE_SEND, &m_handle, nullptr) == S_OK; }
  ~SmsSession() {
    if (m_bOpen) SmsClose(m_handle);
  }
  // Copies are refused so that the handle is closed only once.
  SmsSession(const SmsSession&) = delete;
  SmsSession& operator=(const SmsSession&) = delete;
  bool open() const { return m_bOpen; }
  SMS_HANDLE handle() const { return m_handle; }

 private:
  SMS_HANDLE m_handle = 0;
  bool m_bOpen = false;
};

}  // namespace

BOOL CSmsSender::Send(const char16_t* pszText, const char16_t* pszNumber) {
  // Counting stops one past the limit, so an overlong text is seen without being scanned to its
  // end: a 3000-character text counts as 2049 and is refused.
  const std::size_t textLength = pszText != nullptr ? platform::BoundedLength(pszText, kMaxTextChars + 1) : 0;
  const std::size_t numberLength = pszNumber != nullptr ? platform::BoundedLength(pszNumber, kMaxNumberChars + 1) : 0;
  if (textLength == 0 || textLength > kMaxTextChars || numberLength == 0 || numberLength > kMaxNumberChars) {
    SetLastError(static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return FALSE;
  }
  SmsSession session;
  // The last error is not set here.
  if (!session.open()) return FALSE;

  SMS_ADDRESS destination{};
  // The length check above has already ruled out a null or empty number, so the first character
  // can be read.
  destination.smsatAddressType = pszNumber[0] == u'+' ? SMSAT_INTERNATIONAL : SMSAT_UNKNOWN;
  // The number is at most 255 characters long, so the terminator goes at index 255 at most.
  std::memcpy(destination.ptsAddress, pszNumber, numberLength * sizeof(char16_t));
  destination.ptsAddress[numberLength] = u'\0';

  TEXT_PROVIDER_SPECIFIC_DATA provider{};
  provider.dwMessageOptions = 0;
  provider.psMessageClass = PS_MESSAGE_CLASSUNSPECIFIED;
  provider.psReplaceOption = PSRO_NONE;

  SMS_MESSAGE_ID id = 0;
  const HRESULT sent = SmsSendMessage(session.handle(), nullptr, &destination, nullptr,
                                      reinterpret_cast<const BYTE*>(pszText),
                                      static_cast<DWORD>(textLength * sizeof(char16_t)),
                                      reinterpret_cast<const BYTE*>(&provider), sizeof provider, SMSDE_OPTIMAL,
                                      SMS_OPTION_DELIVERY_NONE, &id);
  // The session closes the service on return, whatever the result.
  return sent == S_OK ? TRUE : FALSE;
}

void CSmsSender::TerminateMessagePassing() {
  platform::ModuleOwner library = LoadMessageServer();
  if (library == nullptr) return;
  auto terminate = reinterpret_cast<int (*)()>(GetProcAddress(library.get(), kTerminateMessagePassingExport));
  if (terminate == nullptr) return;
  terminate();
  // The library is released only after this wait, when `library` goes out of scope.
  Sleep(kMessagePassingSettleMs);
}

}  // namespace shell
