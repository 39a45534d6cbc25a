// The requests another process sends to this one's listener (remote.cpp), as
// read from the socket: the listener takes each record's body apart here
// before it believes any of it. Apart from the listener, so that the reading
// can be tried on any bytes without a socket; not for other callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/wintypes.h"

namespace platform::ui::detail {

// Bounds on what one request may carry.
inline constexpr std::uint32_t kRemoteMaxCopyData = 64u * 1024u;  // bytes of a WM_COPYDATA
inline constexpr std::size_t kRemoteMaxText = 32'767;              // characters of WM_SETTEXT / WM_GETTEXT
inline constexpr std::size_t kRemoteMaxName = 255;                 // class and registered message names

enum class RemoteKind : std::uint8_t { kFind = 1, kIsWindow = 2, kPost = 3, kSend = 4 };
// What a message's payload carries: nothing, WM_COPYDATA's data, WM_SETTEXT's
// text, or (WM_GETTEXT) nothing but the size of the buffer to fill.
enum class RemotePayload : std::uint8_t { kNone = 0, kCopyData = 1, kText = 2, kTextBuffer = 3 };

// A posted or sent message as read: its integers, a registered message's
// name, and its payload (kind as sent, any byte).
struct RemoteMessage {
  std::uint32_t message = 0;
  std::uint64_t wParam = 0;
  std::uint64_t lParam = 0;
  std::optional<std::u16string> name;
  std::uint8_t payload = 0;
  std::uint64_t dwData = 0;
  std::vector<std::uint8_t> data;
  std::optional<std::u16string> text;
};

// One request: a find (its class and text, either missing), or an IsWindow, a
// post or a send to the window `handle` of the listener marked `nonce`.
struct RemoteRequest {
  RemoteKind kind = RemoteKind::kFind;
  std::uint64_t nonce = 0;
  std::optional<std::u16string> className;
  std::optional<std::u16string> text;
  std::uint64_t handle = 0;
  std::uint32_t timeoutMs = 0;  // a send's
  RemoteMessage message;        // a post's or a send's
};

// Reads the body of one request record (without its length). False when the
// body is not one whole request: a field cut short, a kind or a presence
// byte unknown, a text or data over its bound, a text with a NUL, or bytes
// left over. The texts and data read are within their bounds.
bool ReadRemoteRequest(const std::vector<std::uint8_t>& body, RemoteRequest& out);

// The receiver's own id for a message read, when the message may cross as it
// came: a kind of message that crosses, its payload fitting it, nothing
// posted that must be sent, and a registered message's name registered here.
std::optional<UINT> AdmitRemoteMessage(const RemoteMessage& message, bool sending);

}  // namespace platform::ui::detail
