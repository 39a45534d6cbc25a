// Fuzz target of the window system's listener for other processes: the
// input is the body of one request record as a peer could write it to this
// process's socket (a find, an IsWindow, a post or a send, with the message
// and its payload), read as the listener reads it before it looks at the
// peer's mark or the window. A request read must hold its fields within
// their bounds; a message let through must fit what it is: its payload the
// one of its kind, a copy or a text only when sent, a registered message
// only by a name registered here and then under its id here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/remote_request.h"
#include "platform/ui/window.h"

namespace {

using platform::ui::detail::RemoteKind;
using platform::ui::detail::RemotePayload;

bool Bounded(const std::optional<std::u16string>& text, std::size_t max) {
  return !text.has_value() || (text->size() <= max && text->find(u'\0') == std::u16string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A name a peer may use: the programs register theirs at start.
  static const UINT registered = RegisterWindowMessageW(u"TirvaneFuzzCommand");
  if (registered == 0) std::abort();

  const std::vector<std::uint8_t> body(data, data + size);
  platform::ui::detail::RemoteRequest request;
  if (!platform::ui::detail::ReadRemoteRequest(body, request)) return 0;
  const platform::ui::detail::RemoteMessage& message = request.message;
  using platform::ui::detail::kRemoteMaxName;
  using platform::ui::detail::kRemoteMaxText;
  if (!Bounded(request.className, kRemoteMaxName) || !Bounded(request.text, kRemoteMaxText) ||
      !Bounded(message.name, kRemoteMaxName) || !Bounded(message.text, kRemoteMaxText) ||
      message.data.size() > platform::ui::detail::kRemoteMaxCopyData) {
    std::abort();
  }
  if (request.kind == RemoteKind::kFind || request.kind == RemoteKind::kIsWindow) return 0;
  if (request.kind != RemoteKind::kPost && request.kind != RemoteKind::kSend) std::abort();

  const bool sending = request.kind == RemoteKind::kSend;
  const std::optional<UINT> id = platform::ui::detail::AdmitRemoteMessage(message, sending);
  if (!id.has_value()) return 0;
  const auto payload = static_cast<RemotePayload>(message.payload);
  bool fits = false;
  if (*id == WM_COPYDATA) {
    fits = sending && payload == RemotePayload::kCopyData;
  } else if (*id == WM_SETTEXT) {
    fits = sending && payload == RemotePayload::kText;
  } else if (*id == WM_GETTEXT) {
    fits = sending && payload == RemotePayload::kTextBuffer && message.wParam <= kRemoteMaxText + 1;
  } else if (message.name.has_value()) {
    fits = payload == RemotePayload::kNone && message.message >= 0xC000 &&
           message.name->size() <= kRemoteMaxName && RegisterWindowMessageW(message.name->c_str()) == *id;
  } else {
    fits = payload == RemotePayload::kNone && *id == message.message && message.message < 0xC000;
  }
  if (!fits) std::abort();
  return 0;
}
