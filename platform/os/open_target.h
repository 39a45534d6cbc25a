// Opening a target (a web address, a "mailto:" address) with the desktop's
// opener, as the phone's shell opened a document by its verb "Open".
//
// The opener is the program "xdg-open", found on PATH. It is started with
// exactly one argument, the target, from an argument vector (never through
// a shell, so nothing in the target is interpreted), with its standard
// input on /dev/null so it never reads the terminal the program may be
// drawn on. The call waits for the opener to end: xdg-open hands the target
// to the user's application and returns.
//
// The target is checked first, because it comes from files of points of
// interest that anybody may have written: an empty target, one longer than
// kMaxOpenTargetChars, one with a control character or an unpaired
// surrogate, or one beginning with "-" (the opener would read it as one of
// its options) is refused and nothing is started.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

inline constexpr std::size_t kMaxOpenTargetChars = 2048;
inline constexpr char kDesktopOpener[] = "xdg-open";

enum class OpenTargetResult {
  kOpened,        // the opener ran and exited with 0
  kRefused,       // the target failed the checks above; nothing was started
  kNoOpener,      // no opener on PATH (or it could not be executed)
  kOpenerFailed,  // the opener ran and failed, or was killed
};

// True when `target` passes the checks above.
[[nodiscard]] bool IsOpenableTarget(std::u16string_view target);

// Opens `target` with the opener; waits for it to end.
[[nodiscard]] OpenTargetResult OpenWithDesktopOpener(std::u16string_view target);

}  // namespace platform
