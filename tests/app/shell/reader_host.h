// The events by which a test and its reader host process meet.
#pragma once

namespace reader_host {
inline constexpr char16_t kStartedEvent[] = u"tirvane-test-reader-host-started";
inline constexpr char16_t kDoneEvent[] = u"tirvane-test-reader-host-done";
}  // namespace reader_host
