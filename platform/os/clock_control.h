// The outside control of a program's virtual clock: a small server on a
// Unix-domain socket through which a test or a script moves the clock of a
// program that runs on a VirtualClock, and asks it what time it is. It exists
// only while its owner lives: the program makes it when it starts on a
// virtual clock, and a program on the real clock has none.
//
// The socket is "tirvane-clock/<process id>" in the user's runtime folder
// (user_folder.h) unless the program names a path. The folder must be the
// user's own and closed to everyone else (mode 0700), the socket is made with
// mode 0600, and each connection's peer must be the same user, as for the
// window system's sockets (platform/ui/remote.h): no other user moves this
// clock.
//
// The protocol is lines of text, one request and one answer each, as many
// as a connection likes, answered in order:
//
//   advance <ms>   moves the clock on by <ms> (1 to 86400000, decimal digits
//                  only) and answers "ok <tick>" once VirtualClock::Advance
//                  has returned, that is once every timed wait it ended has
//                  run and settled;
//   tick           answers "ok <tick>";
//   settle         answers "ok <tick>" once the program's settle function
//                  has returned (see StartClockControl);
//   anything else  answers "error <reason>".
//
// <tick> is the clock's GetTickCount after the request. A line is at most
// kClockControlMaxLine bytes with its "\n" (a "\r" before it is ignored); a
// longer one is answered "error line too long" and its connection closed.
// Requests of all connections are carried out one at a time on the server's
// own thread, so two clients never move the clock at once.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/clock.h"

namespace platform {

inline constexpr std::size_t kClockControlMaxLine = 64;
inline constexpr std::uint32_t kClockControlMaxAdvanceMs = 86400000;  // one day

// The running server. Destroying it stops its thread (after the request it
// is carrying out, if any, has been answered) and removes its socket.
class ClockControl {
 public:
  virtual ~ClockControl() = default;
  // The socket's path.
  virtual const std::string& path() const = 0;
};

// The folder of the sockets made without a path; empty when the user has no
// safe runtime folder.
std::string ClockControlFolder();

// Starts the server of `clock`, which must outlive the owner given back.
// `socketPath` empty puts the socket in ClockControlFolder() under the
// process id. A path given must not name anything but a socket that nobody
// listens on any more (which is replaced); anything else there is left alone
// and refused.
//
// `settle` runs on the server's thread for "settle": it returns once the
// program's user-interface thread has handled everything queued to it before
// the call. Sent messages overtake posted ones, so a SendMessageW alone does
// not reach that point: post a message of the program's own to the main
// window and wait until its handler has run. It must not throw (a throw is
// answered as an error), and the owner must be destroyed after the window it
// waits on has gone or from a thread that keeps handling its messages, so
// that a settle under way still ends. Null answers "settle" with an error.
//
// Null when the server cannot be started; `whyNot`, when given, then says
// why.
std::unique_ptr<ClockControl> StartClockControl(VirtualClock& clock, const std::string& socketPath,
                                                std::function<void()> settle, std::string* whyNot = nullptr);

// The client: sends `request` (one line, without its "\n") to the server at
// `socketPath` and gives its answer line without the "\n". It waits as long
// as the request takes (an advance over many timed waits can take a while)
// and ends when the server's process goes. Empty, with `whyNot` set, when
// the server cannot be reached, is another user's, or closes without an
// answer.
std::string AskClockControl(const std::string& socketPath, const std::string& request,
                            std::string* whyNot = nullptr);

}  // namespace platform
