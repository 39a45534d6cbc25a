// Windows of other processes: FindWindowW looks past the calling process, and
// messages to a window found there travel over a Unix-domain socket, so that a
// second start of a program finds the first, and a command forwarder reaches
// the running program.
//
// A process that wants to be reached calls ListenToOtherProcesses once (the
// programs do at start); until then its windows are found only within it.
// Listening is a choice of the program, not a side effect of making a window,
// so that test programs running side by side never find each other's windows.
// Any process may look for and send to the windows of a listening one.
//
// The sockets live in "tirvane-ui" in the user's runtime folder
// (platform/os/user_folder.h: $XDG_RUNTIME_DIR, /run/user/<uid> or a folder
// in the home folder, each one that only the user can make names in, so no
// other user can take the folder's name first). The folder must be the
// user's own, a real folder (not a link) and closed to everyone else (mode
// 0700), or nothing is listened to or looked at there. Each listening process has one
// socket named by its process id (mode 0600); both ends check the other's
// credentials and talk only to the same user. A socket whose process has died
// is removed by the next process that stumbles on it.
//
// What crosses: plain integer messages (WM_NULL, WM_CLOSE, keys, WM_COMMAND,
// WM_GETTEXTLENGTH, and WM_USER up to the registered range), registered
// messages (carried by name, so the receiver maps them to its own id; a name
// the receiver never registered is refused, since none of its windows can be
// waiting for it, and a peer cannot use up its ids),
// WM_COPYDATA with its data (at most 64 KiB), WM_SETTEXT and WM_GETTEXT with
// their texts (at most 32767 characters). Anything else may carry a pointer
// that means nothing in the other process and is refused (0 / FALSE), by the
// sender and again by the receiver, which trusts nothing it reads from the
// socket. Only top-level windows are reached.
//
// A remote window gets a handle of its own in this process, from the same
// counter as local windows, so it never equals a local handle and is never
// given out again. GetWindowThreadProcessId gives its owner's process id and
// its thread id with the top bit set (thread ids are counted in each process,
// and a remote thread must never pass for one of this process's); IsWindow
// asks the owner; DestroyWindow, properties and the like answer failure, as
// for any window of another thread.
//
// A message sent to a remote window is delivered to the window's owner thread
// as a message sent from another thread, and the sender, while it waits,
// handles the messages sent to its own windows, so two processes that send
// to each other do not deadlock. Time-outs of exchanges with other processes
// run in real time, since the other process does not share this one's clock:
// SendMessageTimeoutW's time-out bounds the whole exchange, finding, posting
// and IsWindow wait at most two seconds for each process, and a process that
// has died answers 0 at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/window.h"

namespace platform::ui {

// Starts answering other processes (a thread and a socket, both gone at the
// process's exit). True when listening, also when already; false when the
// runtime folder is not safe or the socket cannot be made, and after the
// process has begun to exit.
bool ListenToOtherProcesses();

// The runtime folder this process would use now (see above), whether or not
// it exists; empty when the user has no safe runtime folder.
std::string RuntimeFolder();

}  // namespace platform::ui

// Between the window system (window.cpp) and its transport (remote.cpp); not
// for other callers.
namespace platform::ui::detail {

// ---- given by window.cpp ----

// A handle from the counter of window handles, for a remote window.
HWND NewHandle();
// The oldest top-level window of this process (not being destroyed) whose
// class and text match; a null class or text matches any. The class is a
// name (compared without regard to case) or MAKEINTATOM; the text is compared
// exactly. `thread` gets its owner's thread id. Null when there is none.
HWND FindTopLevel(LPCWSTR className, LPCWSTR text, DWORD& thread);
// The owner thread of a top-level window of this process, 0 when `window` is
// none.
DWORD TopLevelThread(HWND window);
// The folded name a registered message id was registered with; empty when the
// id is not registered.
std::u32string RegisteredMessageKey(UINT id);
// The id registered for a name, without registering it; 0 when none is.
UINT RegisteredMessageId(LPCWSTR name);
// The calling thread's wake event (made with its queue), and the handling of
// the messages other threads sent to it: a thread that waits for another
// process handles them in between, and whoever ends the wait sets the event.
HANDLE CallingThreadWake();
void HandleCallingThreadSent();

// Called once when a delivered message has been handled (`handled` true, with
// the window procedure's answer and, for WM_GETTEXT, the buffer it wrote) or
// when its owner thread ended first (`handled` false). It runs on the owner's
// thread with no lock of the window system held, and must not throw.
using DeliveryDone = std::function<void(bool handled, LRESULT result, const std::u16string& text)>;
// Queues a message for the owner thread of `window` as if sent from another
// thread, copying WM_COPYDATA's and WM_SETTEXT's data first (for WM_GETTEXT
// the receiver writes into a buffer of wParam characters kept with the
// message). Gives a ticket for TakeBack, or null when the window is not there
// or the message cannot be sent.
std::shared_ptr<void> DeliverSent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DeliveryDone done);
// Gives up a delivery: a message not yet begun is taken out of the owner's
// queue; one begun is finished and its answer dropped. `done` may still be
// called once (it may already be on its way), and its answer is to be
// ignored.
void TakeBack(const std::shared_ptr<void>& ticket);

// ---- given by remote.cpp ----

bool IsRemoteHandle(HWND window);
BOOL IsRemoteWindow(HWND window);
// 0 when `window` is not a remote window.
DWORD RemoteThreadProcessId(HWND window, DWORD* processId);
BOOL PostRemote(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// As the in-process send: `timeoutMs` INFINITE waits for ever; `done` tells
// whether the receiver answered in time.
LRESULT SendRemote(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool& done);
// The first matching top-level window of another listening process.
HWND FindRemote(LPCWSTR className, LPCWSTR text);

}  // namespace platform::ui::detail
