// Calls and text messages: checked and journaled.
#include "platform/device/phone.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/device/journal.h"
#include "platform/os/text.h"

namespace {

using platform::device::JournalField;

// Limit, in characters, on each caller text copied into a call or message record.
constexpr std::size_t kMaxJournaledArgument = 80;

// A null text becomes an empty view. Otherwise the view's length comes from
// platform::BoundedLength capped at `max`.
std::u16string_view Bounded(LPCWSTR text, std::size_t max) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text, platform::BoundedLength(text, max));
}

// A null text is written as the bare word null, so it stays distinct from an empty quoted text "".
JournalField Argument(const char* name, LPCWSTR text) {
  if (text == nullptr) return JournalField::Word(name, "null");
  return JournalField::Text(name, Bounded(text, kMaxJournaledArgument));
}

// Besides the digits, only the characters in this string pass.
bool Dialable(char16_t c) {
  if (c >= u'0' && c <= u'9') return true;
  return std::u16string_view(u"+*#pPwW, -.()").find(c) != std::u16string_view::npos;
}

// A number must be non-empty, shorter than TAPIMAXDESTADDRESSSIZE, made only of dialable
// characters, and hold at least one digit. "+1 (555) 010" passes. "---" has only dialable
// characters but no digit, so it is refused. Because Bounded caps at the same limit, a text of 80
// characters or more fails the size check.
LONG MakeCall(LPCWSTR pszDestAddress, LPCWSTR pszAppName, LPCWSTR pszCalledParty, LPCWSTR pszComment) {
  const std::u16string_view number = Bounded(pszDestAddress, TAPIMAXDESTADDRESSSIZE);
  bool valid = !number.empty() && number.size() < TAPIMAXDESTADDRESSSIZE;
  bool digit = false;
  for (char16_t c : number) {
    valid = valid && Dialable(c);
    digit = digit || (c >= u'0' && c <= u'9');
  }
  const LONG result = valid && digit ? 0 : TAPIERR_INVALDESTADDRESS;
  // The journal gets the caller's texts, each bounded to 80 characters, rather than the checked
  // number.
  platform::device::WriteJournal("call", {Argument("number", pszDestAddress), Argument("app", pszAppName),
                                          Argument("party", pszCalledParty), Argument("comment", pszComment),
                                          JournalField::Number("result", result)});
  return result;
}

// The open text-message handles of the process; a handle is never given out
// twice.
std::mutex g_smsLock;
// Handles come from an ever-increasing counter under g_smsLock, so a closed handle is not handed
// out again. Message ids come from a separate atomic counter that needs no lock.
std::set<SMS_HANDLE> g_openHandles;
SMS_HANDLE g_nextHandle = 1;
std::atomic<SMS_MESSAGE_ID> g_nextMessageId{1};

bool IsOpen(SMS_HANDLE handle) {
  std::lock_guard hold(g_smsLock);
  return g_openHandles.count(handle) != 0;
}

HRESULT Open(LPCWSTR ptsMessageProtocol, DWORD dwMessageModes, SMS_HANDLE* psmshHandle,
             HANDLE* phMessageAvailableEvent) {
  // The event pointer is cleared first, so the caller sees null even when the open fails.
  if (phMessageAvailableEvent != nullptr) *phMessageAvailableEvent = nullptr;
  // The protocol is bounded to 128 characters and must equal SMS_MSGTYPE_TEXT exactly.
  const std::u16string_view protocol = Bounded(ptsMessageProtocol, 128);
  HRESULT result = S_OK;
  SMS_HANDLE handle = 0;
  // Modes must be exactly SMS_MODE_SEND. Send with receive (value 3) is refused.
  if (psmshHandle == nullptr || protocol != SMS_MSGTYPE_TEXT || dwMessageModes != SMS_MODE_SEND) {
    result = E_INVALIDARG;
  } else {
    std::lock_guard hold(g_smsLock);
    handle = g_nextHandle++;
    g_openHandles.insert(handle);
    *psmshHandle = handle;
  }
  // Only a successful open records a handle field.
  if (result == S_OK)
    platform::device::WriteJournal("sms-open", {Argument("protocol", ptsMessageProtocol),
                                                JournalField::Number("modes", dwMessageModes),
                                                JournalField::Hex("result", static_cast<DWORD>(result)),
                                                JournalField::Number("handle", handle)});
  else
    platform::device::WriteJournal("sms-open", {Argument("protocol", ptsMessageProtocol),
                                                JournalField::Number("modes", dwMessageModes),
                                                JournalField::Hex("result", static_cast<DWORD>(result))});
  return result;
}

// Why a message is refused, or nullptr when it may go.
const char* CheckMessage(SMS_HANDLE handle, const SMS_ADDRESS* to, std::u16string_view number, const BYTE* data,
                         DWORD size, const BYTE* provider, DWORD providerSize) {
  // The checks run in a fixed order and the first failure names the reason. A closed handle with
  // no text is reported as "not-open".
  if (!IsOpen(handle)) return "not-open";
  if (to == nullptr || number.empty()) return "no-number";
  // An address filling all SMS_MAX_ADDRESS_LENGTH characters has no terminator inside the field.
  if (number.size() >= static_cast<std::size_t>(SMS_MAX_ADDRESS_LENGTH)) return "unterminated-number";
  if (data == nullptr || size == 0) return "no-text";
  // The size must be even and at most kSmsMaxDataBytes, so 5 bytes gives "bad-size".
  if (size % 2 != 0 || size > kSmsMaxDataBytes) return "bad-size";
  if (provider != nullptr && providerSize < sizeof(TEXT_PROVIDER_SPECIFIC_DATA)) return "bad-provider-data";
  if (provider == nullptr && providerSize != 0) return "bad-provider-data";
  return nullptr;
}

HRESULT Send(SMS_HANDLE smshHandle, const SMS_ADDRESS* to, const BYTE* pbData, DWORD dwDataSize,
             const BYTE* pbProviderSpecificData, DWORD dwProviderSpecificDataSize, SMS_DATA_ENCODING encoding,
             DWORD dwOptions, SMS_MESSAGE_ID* psmsmidMessageID) {
  // The destination is bounded to its field's length before any check reads it.
  const std::u16string_view number =
      to == nullptr ? std::u16string_view()
                    : std::u16string_view(to->ptsAddress,
                                          platform::BoundedLength(to->ptsAddress, SMS_MAX_ADDRESS_LENGTH));
  const char* refused = CheckMessage(smshHandle, to, number, pbData, dwDataSize, pbProviderSpecificData,
                                     dwProviderSpecificDataSize);
  // The text is copied out of the caller's bytes: they need not be aligned
  // for UTF-16.
  std::u16string text;
  // The text is built for refused messages too, so the journal shows what was attempted. An odd
  // size drops the last byte: 5 bytes give 2 characters. A size over the limit leaves the text
  // empty.
  if (pbData != nullptr && dwDataSize <= kSmsMaxDataBytes) {
    text.resize(dwDataSize / 2);
    std::memcpy(text.data(), pbData, text.size() * 2);
  }
  // -1 in the record marks a message with no destination address.
  const int type = to != nullptr ? static_cast<int>(to->smsatAddressType) : -1;
  // A refused message consumes no message id and leaves *psmsmidMessageID untouched.
  if (refused != nullptr) {
    platform::device::WriteJournal(
        "sms", {JournalField::Text("to", number.substr(0, kMaxJournaledArgument)), JournalField::Number("type", type),
                JournalField::Text("text", text), JournalField::Number("bytes", dwDataSize),
                JournalField::Number("encoding", static_cast<int>(encoding)),
                JournalField::Number("options", dwOptions),
                JournalField::Word("result", refused)});
    return E_INVALIDARG;
  }
  // The id is taken only after every check has passed.
  const SMS_MESSAGE_ID id = g_nextMessageId.fetch_add(1);
  if (psmsmidMessageID != nullptr) *psmsmidMessageID = id;
  platform::device::WriteJournal(
      "sms", {JournalField::Text("to", number.substr(0, kMaxJournaledArgument)), JournalField::Number("type", type),
              JournalField::Text("text", text), JournalField::Number("bytes", dwDataSize),
              JournalField::Number("encoding", static_cast<int>(encoding)),
              JournalField::Number("options", dwOptions),
              JournalField::Word("result", "sent"), JournalField::Number("id", id)});
  return S_OK;
}

}  // namespace

LONG tapiRequestMakeCallW(LPCWSTR pszDestAddress, LPCWSTR pszAppName, LPCWSTR pszCalledParty, LPCWSTR pszComment) {
  try {
    return MakeCall(pszDestAddress, pszAppName, pszCalledParty, pszComment);
  } catch (...) {
    // An exception, for example from building journal fields, is reported as
    // TAPIERR_NOREQUESTRECIPIENT rather than crossing the API.
    return TAPIERR_NOREQUESTRECIPIENT;
  }
}

HRESULT SmsOpen(LPCWSTR ptsMessageProtocol, DWORD dwMessageModes, SMS_HANDLE* psmshHandle,
                HANDLE* phMessageAvailableEvent) {
  try {
    return Open(ptsMessageProtocol, dwMessageModes, psmshHandle, phMessageAvailableEvent);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

HRESULT SmsSendMessage(SMS_HANDLE smshHandle, const SMS_ADDRESS* /*psmsaSMSCAddress*/,
                       const SMS_ADDRESS* psmsaDestinationAddress, const SYSTEMTIME* /*pstValidityPeriod*/,
                       const BYTE* pbData, DWORD dwDataSize, const BYTE* pbProviderSpecificData,
                       DWORD dwProviderSpecificDataSize, SMS_DATA_ENCODING smsdeDataEncoding, DWORD dwOptions,
                       SMS_MESSAGE_ID* psmsmidMessageID) {
  try {
    return Send(smshHandle, psmsaDestinationAddress, pbData, dwDataSize, pbProviderSpecificData,
                dwProviderSpecificDataSize, smsdeDataEncoding, dwOptions, psmsmidMessageID);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

// Closing removes the handle, so a second close of the same handle returns E_INVALIDARG. Both
// outcomes are journaled.
HRESULT SmsClose(SMS_HANDLE smshHandle) {
  try {
    HRESULT result = S_OK;
    {
      std::lock_guard hold(g_smsLock);
      if (g_openHandles.erase(smshHandle) == 0) result = E_INVALIDARG;
    }
    platform::device::WriteJournal("sms-close", {JournalField::Number("handle", smshHandle),
                                                 JournalField::Hex("result", static_cast<DWORD>(result))});
    return result;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}
