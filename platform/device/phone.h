// The telephone: the phone's call request (tapiRequestMakeCallW) and text
// messages (SmsOpen, SmsSendMessage, SmsClose).
//
// A computer has no telephone line, so nothing is dialled or sent: every call
// is checked as the phone would check it and written to the device journal
// (journal.h), which is what the user would have seen the phone do:
//
//   call number="..." app="..." party="..." comment="..." result=<0|-4>
//   sms-open protocol="..." modes=<n> result=<0x..> [handle=<n>]
//   sms to="..." type=<n> text="..." bytes=<n> encoding=<n> options=<n> result=<sent|...> [id=<n>]
//   sms-close handle=<n> result=<0x..>
//
// A call or a message without a number is refused, never "made".
#pragma once

#include "platform/com/types.h"
#include "platform/os/clock.h"
#include "platform/os/files.h"
#include "platform/os/wintypes.h"

// ---- calls ----------------------------------------------------------------------------

inline constexpr LONG TAPIERR_NOREQUESTRECIPIENT = -2;
inline constexpr LONG TAPIERR_INVALDESTADDRESS = -4;
inline constexpr std::size_t TAPIMAXDESTADDRESSSIZE = 80;

// Asks the phone to call `pszDestAddress`: 0 when the call was handed on,
// TAPIERR_INVALDESTADDRESS for no number, an empty one, one of
// TAPIMAXDESTADDRESSSIZE characters or more, or one with a character that
// cannot be dialled (digits, "+", "*", "#", "p", "w", ",", and the spaces,
// dashes, dots and brackets people write between them are dialled). The
// other texts may be null; they are journaled up to 80 characters.
LONG tapiRequestMakeCallW(LPCWSTR pszDestAddress, LPCWSTR pszAppName, LPCWSTR pszCalledParty, LPCWSTR pszComment);

// ---- text messages ------------------------------------------------------------------

using SMS_HANDLE = DWORD;
using SMS_MESSAGE_ID = DWORD;

// The one protocol the phone's text messages go by.
inline constexpr char16_t SMS_MSGTYPE_TEXT[] = u"Microsoft Text SMS Protocol";
inline constexpr DWORD SMS_MODE_RECEIVE = 1;
inline constexpr DWORD SMS_MODE_SEND = 2;

enum SMS_ADDRESS_TYPE {
  SMSAT_UNKNOWN = 0,
  SMSAT_INTERNATIONAL = 1,
  SMSAT_NATIONAL = 2,
  SMSAT_NETWORKSPECIFIC = 3,
  SMSAT_SUBSCRIBER = 4,
  SMSAT_ALPHANUMERIC = 5,
  SMSAT_ABBREVIATED = 6,
};

inline constexpr int SMS_MAX_ADDRESS_LENGTH = 256;

struct SMS_ADDRESS {
  SMS_ADDRESS_TYPE smsatAddressType;
  WCHAR ptsAddress[SMS_MAX_ADDRESS_LENGTH];  // NUL-terminated within the field
};

enum SMS_DATA_ENCODING { SMSDE_OPTIMAL = 0, SMSDE_GSM = 1, SMSDE_UCS2 = 2 };
enum PROVIDER_SPECIFIC_MESSAGE_CLASS {
  PS_MESSAGE_CLASS0 = 0,
  PS_MESSAGE_CLASS1 = 1,
  PS_MESSAGE_CLASS2 = 2,
  PS_MESSAGE_CLASS3 = 3,
  PS_MESSAGE_CLASSUNSPECIFIED = 4,
};
enum PROVIDER_SPECIFIC_REPLACE_OPTION { PSRO_NONE = 0 };

struct TEXT_PROVIDER_SPECIFIC_DATA {
  DWORD dwMessageOptions;
  PROVIDER_SPECIFIC_MESSAGE_CLASS psMessageClass;
  PROVIDER_SPECIFIC_REPLACE_OPTION psReplaceOption;
};
static_assert(sizeof(TEXT_PROVIDER_SPECIFIC_DATA) == 12);

inline constexpr DWORD SMS_OPTION_DELIVERY_NONE = 0;
// The longest message taken: ten parts of a long message in UCS-2.
inline constexpr DWORD kSmsMaxDataBytes = 4096;

// Opens the text-message service for sending: S_OK and a handle for
// SMS_MSGTYPE_TEXT with SMS_MODE_SEND; E_INVALIDARG for another protocol, a
// mode with receiving (this phone receives nothing) or a null handle pointer.
// `phMessageAvailableEvent` is set to null when given.
HRESULT SmsOpen(LPCWSTR ptsMessageProtocol, DWORD dwMessageModes, SMS_HANDLE* psmshHandle,
                HANDLE* phMessageAvailableEvent);
// Sends `pbData` (`dwDataSize` bytes of UTF-16 text) to
// `psmsaDestinationAddress`. S_OK with a new message id in
// `psmsmidMessageID` (may be null); E_INVALIDARG for a handle that is not
// open, no destination, an empty or unterminated address, no text, an odd or
// larger size than kSmsMaxDataBytes, or provider data shorter than
// TEXT_PROVIDER_SPECIFIC_DATA. The service centre and validity are ignored.
HRESULT SmsSendMessage(SMS_HANDLE smshHandle, const SMS_ADDRESS* psmsaSMSCAddress,
                       const SMS_ADDRESS* psmsaDestinationAddress, const SYSTEMTIME* pstValidityPeriod,
                       const BYTE* pbData, DWORD dwDataSize, const BYTE* pbProviderSpecificData,
                       DWORD dwProviderSpecificDataSize, SMS_DATA_ENCODING smsdeDataEncoding, DWORD dwOptions,
                       SMS_MESSAGE_ID* psmsmidMessageID);
// E_INVALIDARG for a handle that is not open.
HRESULT SmsClose(SMS_HANDLE smshHandle);
