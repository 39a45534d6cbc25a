// The window system's state: one table of windows keyed by handle numbers that
// are never reused, the classes, the registered messages and one queue per
// thread that has used the window system, all behind one lock. Procedures run
// with the lock let go, so that they may call back into the window system.
//
// A thread's queue wakes it through an auto-reset event of platform/os: every
// change a waiting thread must see (a message posted or sent to it, a reply to
// a message it sent, a timer set) is made under the lock and then signals the
// event, and a thread looks at its queue before every wait, so a signal that
// arrives while it is busy is never lost.
//
// Lock order: the window system's lock, then the wait lock of platform/os
// (taken by SetEvent and by the clock); nothing here is called with the wait
// lock held.
#include "platform/ui/window.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/os/clock.h"
#include "platform/os/debug.h"
#include "platform/os/event.h"
#include "platform/os/text.h"
#include "platform/ui/remote.h"
#include "platform/ui/ui_internal.h"

namespace {

// Bounds on what a caller can make the window system hold.
constexpr std::size_t kMaxPosted = 10'000;          // posted messages per queue, as on the phone
// NameKey asks BoundedLength for at most one character more than this (256), so a name of 256 or
// more characters is told apart from one of exactly 255 and refused.
constexpr std::size_t kMaxNameLength = 255;         // class, property and message names
// Marshal refuses a WM_COPYDATA whose cbData is larger than this, because its bytes are copied
// into the Sent for the receiver.
constexpr DWORD kMaxCopyData = 16u * 1024u * 1024u;  // bytes of one WM_COPYDATA
// Marshal caps the wParam of a WM_GETTEXT crossing threads to this. For example, a request for
// 100,000 characters gets a receiver buffer of 65,536.
constexpr WPARAM kMaxMarshalledText = 65'536;       // characters of a WM_GETTEXT sent to another thread
// RegisterClassW refuses a larger cbWndExtra. Each window of a class gets that many zeroed bytes,
// which Field reads and writes.
constexpr int kMaxWindowExtra = 4096;
// Registered message ids are handed out from here up to kLastRegisteredMessage. After that,
// RegisterWindowMessageW answers 0 for every new name.
constexpr UINT kFirstRegisteredMessage = 0xC000;
constexpr UINT kLastRegisteredMessage = 0xFFFF;
// nextHandle only ever grows by this step, so a handle number is never handed out twice, whether
// to a local window or by NewHandle.
constexpr std::uintptr_t kHandleStep = 4;

// Declared early because Sent keeps its sender's Queue alive through a shared_ptr.
struct Queue;

// A message sent to another thread's window, or a WM_COPYDATA whose data is
// copied for the receiver. Shared by the sender, which waits for its answer,
// and the owner's queue, which holds it until it is handled.
struct Sent {
  // A Sent starts kWaiting in the owner's sent deque and becomes kRunning while the owner's
  // procedure runs. It becomes kDone when it is answered or when the owner's queue is retired. It
  // becomes kAbandoned when the sender gives up (time-out or TakeBack); an abandoned one is
  // skipped, or its answer is dropped.
  enum class State { kWaiting, kRunning, kDone, kAbandoned };
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // Null for a delivery from another process (DeliverSent). There, `done` takes the answer in
  // place of a waiting sender.
  std::shared_ptr<Queue> sender;
  LRESULT result = 0;
  State state = State::kWaiting;
  bool failed = false;  // the owner's thread ended before handling it
  // Data the receiver sees in place of the sender's own (lParam points here).
  std::vector<std::uint8_t> data;
  // The structure a WM_COPYDATA receiver is given; its lpData points into `data`, or is null for
  // zero bytes.
  COPYDATASTRUCT copy{};
  // WM_SETTEXT's copied text, or the buffer a WM_GETTEXT receiver writes into, which Unmarshal
  // copies back. It is also what `done` is handed.
  std::u16string text;
  // For a message from another process: told the answer in place of a
  // waiting sender.
  platform::ui::detail::DeliveryDone done;
};

// One timer of a thread, window-bound or (hwnd null) a thread timer. It repeats until KillTimer;
// `due` is a tick count compared across wrap-around in TakeMessage.
struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  // When not null, the WM_TIMER carries it in lParam and DispatchMessageW calls it in place of the
  // window procedure.
  TIMERPROC proc;
  DWORD due;
};

// Lives on RunModalLoop's stack; the queue's `modal` list holds its address only while that loop
// runs. EndModalLoop sets `ended` and `result` under the lock.
struct ModalFrame {
  HWND hwnd;
  bool ended = false;
  INT_PTR result = 0;
};

// One per thread that has used the window system, made by CallingQueue. Every field but threadId
// and wake is read and written only under S().lock.
struct Queue {
  explicit Queue(DWORD thread, HANDLE event) : threadId(thread), wake(event) {}
  ~Queue() { CloseHandle(wake); }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  const DWORD threadId;
  // Closed only with the queue, so that a sender holding the queue can still
  // signal it after its thread has ended.
  const HANDLE wake;
  // Taken in order by TakeMessage, except that TranslateMessage puts a WM_CHAR at the front. Post
  // refuses to grow it past kMaxPosted.
  std::deque<MSG> posted;
  // Messages other threads (or processes) sent to this thread's windows; TakeMessage handles all
  // of them before it looks at posted messages.
  std::deque<std::shared_ptr<Sent>> sent;
  std::vector<Timer> timers;
  // Set by PostQuitMessage in place of a posted message, so a full queue cannot lose it. WM_QUIT
  // is handed out once no posted message matches, and a second call only replaces the code.
  bool quit = false;
  int quitCode = 0;
  // Set by Retire; Post, Send and DeliverSent refuse a dead queue, so nothing is left waiting on a
  // thread that has ended.
  bool dead = false;
  // The focus of this thread alone; State::keyTarget is the process-wide window that keys are
  // injected into.
  HWND focus = nullptr;
  // The time of the last message removed, answered by GetMessageTime.
  DWORD lastTime = 0;
  // Running modal loops, innermost last; EndModalLoop searches from the back.
  std::vector<ModalFrame*> modal;
};

// A registered class; `key` is its folded name. `windows` counts its live windows, so
// UnregisterClassW refuses while any remain.
struct Class {
  std::u32string key;
  ATOM atom = 0;
  WNDPROC proc = nullptr;
  int wndExtra = 0;
  int windows = 0;
};

// One window in the table. `proc` starts as the class's procedure and may be replaced through
// GWLP_WNDPROC. `children` keeps creation order, which GetWindow walks. `destroying` is set by
// Collect and stops new children, focus, timers and moves.
struct Window {
  HWND handle = nullptr;
  std::shared_ptr<Class> cls;
  std::shared_ptr<Queue> owner;
  WNDPROC proc = nullptr;
  LONG_PTR userdata = 0;
  HWND parent = nullptr;
  std::vector<HWND> children;
  LONG_PTR id = 0;
  DWORD style = 0;
  HINSTANCE instance = nullptr;
  std::u16string text;
  std::map<std::u32string, HANDLE> props;
  std::vector<std::uint8_t> extra;
  bool destroying = false;
  RECT rect{};  // in the parent's client area for a child, else on the screen
  // Whatever WM_SETFONT gave, answered unchanged by WM_GETFONT.
  WPARAM font = 0;
  HICON bigIcon = nullptr;
  HICON smallIcon = nullptr;
};

// Everything here is guarded by `lock`. Procedures and callbacks are called with it let go, since
// std::mutex is not recursive and they may call back in.
struct State {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Window>> windows;
  // Handles start here and only grow, so a window's handle is never below 0x10000.
  std::uintptr_t nextHandle = 0x10000;
  std::map<std::u32string, std::shared_ptr<Class>> classes;
  // RegisterClassW refuses once this has wrapped round to 0.
  ATOM nextAtom = 0xC000;
  std::map<std::u32string, UINT> messages;
  UINT nextMessage = kFirstRegisteredMessage;
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
  // Ids for new thread timers (hwnd null); SetTimer ignores the caller's id when such a timer is
  // new.
  UINT_PTR nextThreadTimer = 1;
  HWND keyTarget = nullptr;  // the window that last took the focus, on any thread
  // Keys whose injected key-down has had no key-up yet. InjectKey marks a second key-down of such
  // a key as a repeat.
  std::set<UINT> keysDown;
};

// Never destroyed: a thread that ends after the process's static objects are
// gone still retires its queue here.
State& S() {
  static State* state = new State;
  return *state;
}

using Hold = std::lock_guard<std::mutex>;

// The handle's number is the table key, so Find works for any value a caller passes.
std::uintptr_t Key(HWND handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// The caller holds the lock.
std::shared_ptr<Window> Find(HWND handle) {
  // A null handle names no window, so callers may pass a possibly null parent or focus straight
  // in.
  if (handle == nullptr) return nullptr;
  auto it = S().windows.find(Key(handle));
  return it == S().windows.end() ? nullptr : it->second;
}

// A name key: MAKEINTATOM values as "#n", names folded; empty when the name
// is missing or too long.
std::u32string NameKey(LPCWSTR name) {
  // Values below 0x10000 are integer atoms rather than pointers; for example, 42 gives the key
  // "#42", which no folded name can collide with only if no name starts with "#".
  const auto value = reinterpret_cast<std::uintptr_t>(name);
  if (value == 0) return {};
  if (value < 0x10000) {
    std::u32string key = U"#";
    for (char c : std::to_string(value)) key.push_back(static_cast<char32_t>(c));
    return key;
  }
  // Asking for at most kMaxNameLength + 1 characters tells a too-long name (256 or more) from one
  // that fits without reading past the bound.
  const std::size_t length = platform::BoundedLength(name, kMaxNameLength + 1);
  if (length == 0 || length > kMaxNameLength) return {};
  // Folded, so that names differing only in case share one class, property or message.
  return platform::FoldCase(std::u16string_view(name, length));
}

// Building the line may itself throw bad_alloc; that is caught here, so a report can never throw.
void Report(const char* where, UINT message, const char* what) {
  try {
    std::string line = std::string(where) + " threw on message " + std::to_string(message) + ": " + what;
    OutputDebugStringW(platform::Utf8ToUtf16(line).c_str());
  } catch (...) {
    // Nothing more can be said without memory.
  }
}

// Calls a window procedure; an exception it throws ends here.
LRESULT Invoke(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  // A procedure found missing (for example, the window went away before a sent message was
  // handled) answers 0.
  if (proc == nullptr) return 0;
  // An exception must not cross back into the message loop or another thread's Send, so it is
  // reported and the answer is 0.
  try {
    return proc(hwnd, message, wParam, lParam);
  } catch (const std::exception& e) {
    Report("window procedure", message, e.what());
  } catch (...) {
    Report("window procedure", message, "an exception that is not a std::exception");
  }
  return 0;
}

// The same wall as Invoke, for a timer procedure called by DispatchMessageW.
void InvokeTimer(TIMERPROC proc, HWND hwnd, UINT_PTR id, DWORD time) noexcept {
  try {
    proc(hwnd, WM_TIMER, id, time);
  } catch (const std::exception& e) {
    Report("timer procedure", WM_TIMER, e.what());
  } catch (...) {
    Report("timer procedure", WM_TIMER, "an exception that is not a std::exception");
  }
}

// The calling thread's queue, retired when the thread ends: messages still
// sent to it are answered 0 and its windows are taken out of the table.
void Retire(const std::shared_ptr<Queue>& queue) {
  // Senders to wake and deliveries to tell are gathered under the lock and told after it is let
  // go. This lets a `done` callback call back into the window system without blocking on the lock.
  std::vector<std::shared_ptr<Queue>> senders;
  std::vector<std::shared_ptr<Sent>> delivered;
  {
    Hold hold(S().lock);
    queue->dead = true;
    for (auto& sent : queue->sent) {
      // Only a delivery still waiting gets done(false). One already abandoned was taken back by
      // its caller and is not told again.
      if (sent->done && sent->state == Sent::State::kWaiting) delivered.push_back(sent);
      sent->state = Sent::State::kDone;
      sent->result = 0;
      // `failed` makes the waiting Send answer 0 with `done` false, as for a window that could not
      // be reached.
      sent->failed = true;
      if (sent->sender != nullptr) senders.push_back(sent->sender);
    }
    queue->sent.clear();
    queue->posted.clear();
    queue->timers.clear();
    // The thread has ended, so its windows get no WM_DESTROY. They are taken out and unlinked from
    // parents that may belong to other threads, and the class counts drop so those classes can be
    // unregistered.
    for (auto it = S().windows.begin(); it != S().windows.end();) {
      if (it->second->owner == queue) {
        if (S().keyTarget == it->second->handle) S().keyTarget = nullptr;
        if (it->second->cls != nullptr) --it->second->cls->windows;
        if (auto parent = Find(it->second->parent)) {
          auto& list = parent->children;
          list.erase(std::remove(list.begin(), list.end(), it->second->handle), list.end());
        }
        it = S().windows.erase(it);
      } else {
        ++it;
      }
    }
    // Once out of the table, PostThreadMessageW to this id fails. The Queue object itself lives on
    // while a sender or Sent still holds it, and its event is closed only then.
    S().queues.erase(queue->threadId);
  }
  for (auto& sender : senders) SetEvent(sender->wake);
  for (auto& sent : delivered) sent->done(false, 0, sent->text);
}

// A thread_local whose destructor retires the thread's queue when the thread ends.
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  QueueHolder() = default;
  QueueHolder(const QueueHolder&) = delete;
  QueueHolder& operator=(const QueueHolder&) = delete;
  ~QueueHolder() {
    if (queue != nullptr) Retire(queue);
  }
};

thread_local QueueHolder t_queue;

// The calling thread's queue, made on first use; null when out of memory.
// The caller must not hold the lock.
std::shared_ptr<Queue> CallingQueue() {
  // Later calls on the same thread return the queue made on the first.
  if (t_queue.queue != nullptr) return t_queue.queue;
  // Auto-reset and not signalled. Each SetEvent wakes one wait, and a thread re-reads its queue
  // before every wait.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return nullptr;
  try {
    auto queue = std::make_shared<Queue>(GetCurrentThreadId(), event);
    Hold hold(S().lock);
    S().queues[queue->threadId] = queue;
    t_queue.queue = queue;
    return queue;
  } catch (const std::bad_alloc&) {
    CloseHandle(event);
    return nullptr;
  }
}

// A filter of -1 takes only messages with no window (thread messages), and null takes any window.
// Min and max both 0 take any id; otherwise the id must lie in [min, max], for example
// 0x100..0x109.
bool Matches(HWND message, UINT id, HWND filter, UINT min, UINT max) {
  if (filter == reinterpret_cast<HWND>(-1)) {
    if (message != nullptr) return false;
  } else if (filter != nullptr && message != filter) {
    return false;
  }
  return (min == 0 && max == 0) || (id >= min && id <= max);
}

// Handles the messages other threads sent to the calling thread's windows.
void HandleSentMessages(const std::shared_ptr<Queue>& queue) {
  // One message at a time: it is taken under the lock and its procedure is run with the lock let
  // go, so the procedure may send or post in turn.
  for (;;) {
    std::shared_ptr<Sent> sent;
    WNDPROC proc = nullptr;
    {
      Hold hold(S().lock);
      if (queue->sent.empty()) return;
      sent = std::move(queue->sent.front());
      queue->sent.pop_front();
      // The sender has already given up (time-out or TakeBack), so the message is dropped
      // unhandled.
      if (sent->state == Sent::State::kAbandoned) continue;
      sent->state = Sent::State::kRunning;
      // The procedure is read now, so a window subclassed after the message was sent is handled by
      // its new procedure. A window already gone leaves it null, and the answer is 0.
      if (auto window = Find(sent->hwnd)) proc = window->proc;
    }
    const LRESULT result = Invoke(proc, sent->hwnd, sent->message, sent->wParam, sent->lParam);
    bool answered = false;
    {
      Hold hold(S().lock);
      // An answer is stored only while the message is still kRunning. If the sender abandoned it
      // meanwhile, the result is dropped and `done` is not called.
      if (sent->state == Sent::State::kRunning) {
        sent->result = result;
        sent->state = Sent::State::kDone;
        answered = true;
      }
    }
    // The sender is woken even without an answer; its loop looks at the state again and goes back
    // to waiting.
    if (sent->sender != nullptr) SetEvent(sent->sender->wake);
    if (answered && sent->done) sent->done(true, result, sent->text);
  }
}

// Takes the next message for the calling thread (see GetMessageW), or gives
// in `waitMs` how long it may wait for one (INFINITE: no timer to wait for).
bool TakeMessage(const std::shared_ptr<Queue>& queue, MSG& out, HWND filter, UINT min, UINT max, bool remove,
                 DWORD& waitMs) {
  // Sent messages come first, so a thread blocked in GetMessageW still answers Send calls from
  // other threads.
  HandleSentMessages(queue);
  Hold hold(S().lock);
  // The first posted message that passes the filter; those that do not pass stay where they are,
  // in order.
  for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
    if (!Matches(it->hwnd, it->message, filter, min, max)) continue;
    out = *it;
    if (remove) {
      queue->posted.erase(it);
      queue->lastTime = out.time;
    }
    return true;
  }
  // WM_QUIT comes only after every matching posted message, and it is handed out whatever the
  // filter.
  if (queue->quit) {
    out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0, GetTickCount(), {0, 0}};
    if (remove) queue->quit = false;
    return true;
  }
  waitMs = INFINITE;
  const DWORD now = GetTickCount();
  Timer* next = nullptr;
  std::int64_t nextLeft = 0;
  for (Timer& timer : queue->timers) {
    if (!Matches(timer.hwnd, WM_TIMER, filter, min, max)) continue;
    // The difference is taken as signed 32 bits so the count works across the tick count's wrap.
    // For example, due 5 and now 0xFFFFFFF0 leave 21 ms; a timer already overdue gives a negative
    // value and wins.
    const std::int64_t left = static_cast<std::int32_t>(timer.due - now);
    if (next == nullptr || left < nextLeft) {
      next = &timer;
      nextLeft = left;
    }
  }
  if (next == nullptr) return false;
  // No timer is due yet, so the caller waits at most until the nearest one.
  if (nextLeft > 0) {
    waitMs = static_cast<DWORD>(nextLeft);
    return false;
  }
  // The timer procedure travels in lParam, which is how DispatchMessageW tells a timer procedure
  // from a window procedure.
  out = MSG{next->hwnd, WM_TIMER, next->id, reinterpret_cast<LPARAM>(next->proc), now, {0, 0}};
  if (remove) {
    // The timer is re-timed from now, not from the old due time. A timer handled late therefore
    // gives one WM_TIMER, not a burst to catch up.
    next->due = now + next->elapse;
    queue->lastTime = now;
  }
  return true;
}

// Copies what the receiver of a message sent to another thread (or of a
// WM_COPYDATA) must see as its own. False when the message cannot be sent.
bool Marshal(Sent& sent) {
  switch (sent.message) {
    case WM_COPYDATA: {
      const auto* source = reinterpret_cast<const COPYDATASTRUCT*>(sent.lParam);
      // A null structure or one above kMaxCopyData cannot be sent; Send answers 0 with `done`
      // false.
      if (source == nullptr || source->cbData > kMaxCopyData) return false;
      if (source->cbData > 0 && source->lpData == nullptr) return false;
      const auto* bytes = static_cast<const std::uint8_t*>(source->lpData);
      sent.data.assign(bytes, bytes + source->cbData);
      // lpData points into this Sent's own copy, which lives as long as the Sent does, after the
      // sender's buffer may be gone.
      sent.copy = COPYDATASTRUCT{source->dwData, source->cbData, sent.data.empty() ? nullptr : sent.data.data()};
      sent.lParam = reinterpret_cast<LPARAM>(&sent.copy);
      return true;
    }
    case WM_SETTEXT: {
      const auto* text = reinterpret_cast<LPCWSTR>(sent.lParam);
      // A null text is sent as an empty one, so the receiver always gets a valid string.
      if (text != nullptr) sent.text = text;
      sent.lParam = reinterpret_cast<LPARAM>(sent.text.c_str());
      return true;
    }
    case WM_GETTEXT:
      // No buffer to fill. The receiver writes into `text` (wParam zeros, at most
      // kMaxMarshalledText), never into the sender's memory.
      if (sent.lParam == 0) return false;
      sent.wParam = std::min(sent.wParam, kMaxMarshalledText);
      sent.text.assign(sent.wParam, u'\0');
      sent.lParam = reinterpret_cast<LPARAM>(sent.text.data());
      return true;
    default:
      return true;
  }
}

// Gives the sender of a WM_GETTEXT the text the receiver wrote.
void Unmarshal(const Sent& sent, WPARAM wParam, LPARAM lParam) {
  // Called with the sender's own wParam and buffer. Nothing is copied when the room was 0.
  if (sent.message != WM_GETTEXT || sent.text.empty()) return;
  auto* target = reinterpret_cast<WCHAR*>(lParam);
  const std::size_t room = std::min<std::size_t>(wParam, sent.text.size());
  // The text ends at the receiver's first NUL and leaves room for the terminator. For example,
  // wParam 10 with "hello" written copies 5 characters and a NUL.
  const std::size_t length = std::min<std::size_t>(platform::BoundedLength(sent.text.data(), room), room - 1);
  std::memcpy(target, sent.text.data(), length * sizeof(WCHAR));
  target[length] = u'\0';
}

// Sends a message; `timeoutMs` INFINITE waits for ever. `done` tells whether
// the receiver answered in time.
LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool& done) {
  // `done` stays false for every early return: no queue, a dead owner, refused marshalling, a
  // failed owner or a time-out.
  done = false;
  const std::shared_ptr<Queue> self = CallingQueue();
  if (self == nullptr) return 0;
  auto sent = std::make_shared<Sent>();
  sent->hwnd = hwnd;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  std::shared_ptr<Queue> target;
  WNDPROC proc = nullptr;
  {
    Hold hold(S().lock);
    auto window = Find(hwnd);
    if (window != nullptr) {
      // The owner thread has ended and can never answer.
      if (window->owner->dead) return 0;
      target = window->owner;
      proc = window->proc;
    }
  }
  // Not a window of this process: perhaps one of another's.
  if (target == nullptr) return platform::ui::detail::SendRemote(hwnd, message, wParam, lParam, timeoutMs, done);
  // On the owner's own thread the procedure is called directly and at once. WM_SETTEXT and
  // WM_GETTEXT then use the caller's pointers as they are.
  if (target == self) {
    // Same thread: a direct call, with WM_COPYDATA's data still copied.
    if (message == WM_COPYDATA && !Marshal(*sent)) return 0;
    done = true;
    return Invoke(proc, hwnd, message, sent->wParam, sent->lParam);
  }
  if (!Marshal(*sent)) return 0;
  sent->sender = self;
  {
    Hold hold(S().lock);
    // Checked again because the lock was let go since the window was found; Retire may have run
    // meanwhile.
    if (target->dead) return 0;
    target->sent.push_back(sent);
    // Queued and signalled under one lock, so the owner's next look at its queue is sure to find
    // it.
    SetEvent(target->wake);
  }
  const DWORD start = GetTickCount();
  for (;;) {
    // While waiting, the sender answers messages sent to itself. Two threads sending to each other
    // therefore both go on.
    HandleSentMessages(self);
    DWORD waitMs = INFINITE;
    {
      Hold hold(S().lock);
      if (sent->state == Sent::State::kDone) {
        // The owner's thread ended before handling it (Retire).
        if (sent->failed) return 0;
        done = true;
        // Under the lock, since the Sent's text is the receiver's buffer and is only final once
        // kDone.
        Unmarshal(*sent, wParam, lParam);
        return sent->result;
      }
      if (timeoutMs != INFINITE) {
        const DWORD gone = GetTickCount() - start;
        // Unsigned subtraction gives the elapsed time across the tick count's wrap.
        if (gone >= timeoutMs) {
          // A message still queued is taken out. One already running is left to finish, but as
          // kAbandoned its answer is dropped.
          if (sent->state == Sent::State::kWaiting) {
            auto& list = target->sent;
            list.erase(std::remove(list.begin(), list.end(), sent), list.end());
          }
          sent->state = Sent::State::kAbandoned;
          return 0;
        }
        // Waits only for the time left, so the time-out is checked again when it runs out.
        waitMs = timeoutMs - gone;
      }
    }
    if (WaitForSingleObject(self->wake, waitMs) == WAIT_FAILED) return 0;
  }
}

// Fails on a dead queue, or when kMaxPosted messages already wait (the 10,001st is refused).
bool Post(const std::shared_ptr<Queue>& queue, const MSG& message) {
  // The caller holds the lock.
  if (queue->dead || queue->posted.size() >= kMaxPosted) return false;
  queue->posted.push_back(message);
  SetEvent(queue->wake);
  return true;
}

bool PostTo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD time) {
  try {
    // With no window, the message goes to the calling thread's own queue as a thread message (hwnd
    // null).
    if (hwnd == nullptr) {
      auto queue = CallingQueue();
      if (queue == nullptr) return false;
      Hold hold(S().lock);
      return Post(queue, MSG{nullptr, message, wParam, lParam, time, {0, 0}});
    }
    Hold hold(S().lock);
    auto window = Find(hwnd);
    // Goes to the queue of the thread that owns the window, whichever thread posts.
    return window != nullptr && Post(window->owner, MSG{hwnd, message, wParam, lParam, time, {0, 0}});
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The window and its descendants, parents first, that are not already being
// destroyed. The caller holds the lock.
void Collect(const std::shared_ptr<Window>& window, std::vector<HWND>& order) {
  // A window already marked is skipped. A DestroyWindow called again from a WM_DESTROY handler
  // therefore collects nothing twice.
  if (window->destroying) return;
  // Marked under the lock before any message is sent, so new children, focus, timers and moves are
  // refused from now on.
  window->destroying = true;
  order.push_back(window->handle);
  for (HWND child : window->children) {
    if (auto found = Find(child)) Collect(found, order);
  }
}

// Window coordinates travel as 16-bit words in WM_MOVE and WM_SIZE, so they
// are kept in that range; CW_USEDEFAULT (and a negative size) is 0.
LONG Coordinate(int value) {
  // For example, -40000 becomes -32768, so values fit the signed 16-bit words WM_MOVE and WM_SIZE
  // carry.
  if (value == CW_USEDEFAULT) return 0;
  return std::clamp<LONG>(value, -32768, 32767);
}

RECT Placed(int x, int y, int width, int height) {
  const LONG left = Coordinate(x);
  const LONG top = Coordinate(y);
  // A negative size becomes an empty one.
  const LONG cx = std::max<LONG>(Coordinate(width), 0);
  const LONG cy = std::max<LONG>(Coordinate(height), 0);
  // The far edge is clamped again. For example, x 100 with width 32767 puts `right` at 32767, not
  // 32867.
  return RECT{left, top, std::clamp<LONG>(left + cx, -32768, 32767), std::clamp<LONG>(top + cy, -32768, 32767)};
}

// The caller holds the lock. An atom is looked for in every class; a name through its folded key.
std::shared_ptr<Class> FindClass(LPCWSTR name) {
  const auto value = reinterpret_cast<std::uintptr_t>(name);
  if (value != 0 && value < 0x10000) {
    for (auto& [key, cls] : S().classes) {
      if (cls->atom == value) return cls;
    }
    return nullptr;
  }
  // A null name gives an empty key, and no class is registered under an empty key.
  const std::u32string key = NameKey(name);
  auto it = S().classes.find(key);
  return it == S().classes.end() ? nullptr : it->second;
}

}  // namespace

// ---- classes and windows --------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* lpWndClass) {
  // A class without a procedure could answer nothing, so it is refused.
  if (lpWndClass == nullptr || lpWndClass->lpfnWndProc == nullptr) return 0;
  if (lpWndClass->cbWndExtra < 0 || lpWndClass->cbWndExtra > kMaxWindowExtra) return 0;
  // Only a name can register a class; integer atoms are refused here and are handed out by the
  // registry.
  if (reinterpret_cast<std::uintptr_t>(lpWndClass->lpszClassName) < 0x10000) return 0;
  try {
    const std::u32string key = NameKey(lpWndClass->lpszClassName);
    if (key.empty()) return 0;
    Hold hold(S().lock);
    // A name already registered, folded, is refused; so is any class once the atoms have run out.
    if (S().classes.count(key) != 0 || S().nextAtom == 0) return 0;
    auto cls = std::make_shared<Class>();
    cls->key = key;
    cls->atom = S().nextAtom++;
    cls->proc = lpWndClass->lpfnWndProc;
    cls->wndExtra = lpWndClass->cbWndExtra;
    S().classes.emplace(key, cls);
    return cls->atom;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Classes are not kept per instance, so hInstance plays no part.
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE /*hInstance*/) {
  try {
    Hold hold(S().lock);
    auto cls = FindClass(lpClassName);
    // Refused while any window of the class lives. Windows hold the Class by shared_ptr, so they
    // would outlive its entry anyway.
    if (cls == nullptr || cls->windows > 0) return FALSE;
    S().classes.erase(cls->key);
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int x, int y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, void* lpParam) {
  const std::shared_ptr<Queue> self = CallingQueue();
  if (self == nullptr) return nullptr;
  HWND handle = nullptr;
  try {
    Hold hold(S().lock);
    auto cls = FindClass(lpClassName);
    if (cls == nullptr) return nullptr;
    std::shared_ptr<Window> parent;
    if (hWndParent != nullptr) {
      parent = Find(hWndParent);
      // A child cannot be made under a window that is gone or being destroyed.
      if (parent == nullptr || parent->destroying) return nullptr;
    } else if ((dwStyle & WS_CHILD) != 0) {
      // A child window without a parent is refused.
      return nullptr;
    }
    auto window = std::make_shared<Window>();
    handle = reinterpret_cast<HWND>(S().nextHandle);
    window->handle = handle;
    window->cls = cls;
    window->owner = self;
    window->proc = cls->proc;
    window->parent = hWndParent;
    // Only a child window takes hMenu as its control id; a top-level window's id is 0.
    window->id = (dwStyle & WS_CHILD) != 0 ? static_cast<LONG_PTR>(reinterpret_cast<std::uintptr_t>(hMenu)) : 0;
    window->style = dwStyle;
    window->instance = hInstance;
    if (lpWindowName != nullptr) window->text = lpWindowName;
    window->rect = Placed(x, y, nWidth, nHeight);
    window->extra.assign(static_cast<std::size_t>(cls->wndExtra), 0);
    if (parent != nullptr) parent->children.push_back(handle);
    // The window is in the table before WM_NCCREATE, so its procedure can already call window
    // functions on it.
    S().windows.emplace(Key(handle), window);
    S().nextHandle += kHandleStep;
    ++cls->windows;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The structure's fields in the order CREATESTRUCTW declares them; both creation messages get
  // the same one.
  CREATESTRUCTW create{lpParam,           hInstance, hMenu,   hWndParent,
                       nHeight,           nWidth,    y,       x,
                       static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
  // WM_CREATE is sent only when WM_NCCREATE agreed. A refusal by either destroys the window, and
  // creation answers null.
  if (SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == FALSE ||
      SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  // The procedure may have destroyed the window during creation; then null is answered.
  return IsWindow(handle) ? handle : nullptr;
}

BOOL DestroyWindow(HWND hWnd) {
  const std::shared_ptr<Queue> self = CallingQueue();
  if (self == nullptr) return FALSE;
  std::vector<HWND> order;
  HWND lostFocus = nullptr;
  try {
    Hold hold(S().lock);
    auto window = Find(hWnd);
    // Only the thread that made a window may destroy it.
    if (window == nullptr || window->owner != self) return FALSE;
    // A window already being destroyed counts as destroyed; it is not destroyed again.
    if (window->destroying) return TRUE;
    Collect(window, order);
    // The focus goes if it is the window or any of its descendants; it is cleared before any
    // message is sent.
    if (self->focus != nullptr && std::find(order.begin(), order.end(), self->focus) != order.end()) {
      lostFocus = self->focus;
      self->focus = nullptr;
    }
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  // The order of messages is WM_KILLFOCUS first, then WM_DESTROY parents first, then WM_NCDESTROY
  // children first. All are sent while the windows are still in the table, so procedures can still
  // reach them.
  if (lostFocus != nullptr) SendMessageW(lostFocus, WM_KILLFOCUS, 0, 0);
  for (HWND handle : order) SendMessageW(handle, WM_DESTROY, 0, 0);
  for (auto it = order.rbegin(); it != order.rend(); ++it) SendMessageW(*it, WM_NCDESTROY, 0, 0);
  Hold hold(S().lock);
  // Only after every message is each window taken out, with its timers, its place in its parent,
  // the focus, the key target and its class count.
  for (HWND handle : order) {
    auto window = Find(handle);
    // A window already taken out, for example when its thread was retired meanwhile, is skipped.
    if (window == nullptr) continue;
    auto& timers = window->owner->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [handle](const Timer& t) { return t.hwnd == handle; }),
                 timers.end());
    if (auto parent = Find(window->parent)) {
      auto& list = parent->children;
      list.erase(std::remove(list.begin(), list.end(), handle), list.end());
    }
    if (window->owner->focus == handle) window->owner->focus = nullptr;
    if (S().keyTarget == handle) S().keyTarget = nullptr;
    --window->cls->windows;
    S().windows.erase(Key(handle));
  }
  return TRUE;
}

BOOL IsWindow(HWND hWnd) {
  {
    Hold hold(S().lock);
    if (Find(hWnd) != nullptr) return TRUE;
  }
  // Not a window of this process: the transport tells whether it is one of another's.
  return platform::ui::detail::IsRemoteWindow(hWnd);
}

HWND GetParent(HWND hWnd) {
  Hold hold(S().lock);
  auto window = Find(hWnd);
  // A parent already gone answers null rather than a stale handle.
  return window != nullptr && Find(window->parent) != nullptr ? window->parent : nullptr;
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  Hold hold(S().lock);
  auto window = Find(hDlg);
  if (window == nullptr) return nullptr;
  // Only direct children are searched, the first made with that id winning, including a child that
  // is being destroyed.
  for (HWND child : window->children) {
    auto found = Find(child);
    if (found != nullptr && found->id == nIDDlgItem) return child;
  }
  return nullptr;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  Hold hold(S().lock);
  auto window = Find(hWnd);
  if (window == nullptr) return nullptr;
  // GW_CHILD walks the window's own children. The other commands walk its siblings, so a top-level
  // window (no parent) answers null for them.
  const std::vector<HWND>* list = &window->children;
  if (uCmd != GW_CHILD) {
    auto parent = Find(window->parent);
    if (parent == nullptr) return nullptr;
    list = &parent->children;
  }
  // Windows being destroyed are passed over, as if already gone.
  auto usable = [](HWND handle) {
    auto found = Find(handle);
    return found != nullptr && !found->destroying;
  };
  // For example, with siblings [a, b, c] and hWnd b, GW_HWNDNEXT answers c and GW_HWNDPREV answers
  // a.
  const auto self = std::find(list->begin(), list->end(), hWnd);
  switch (uCmd) {
    case GW_CHILD:
    case GW_HWNDFIRST: {
      auto it = std::find_if(list->begin(), list->end(), usable);
      return it != list->end() ? *it : nullptr;
    }
    case GW_HWNDLAST: {
      auto it = std::find_if(list->rbegin(), list->rend(), usable);
      return it != list->rend() ? *it : nullptr;
    }
    case GW_HWNDNEXT: {
      if (self == list->end()) return nullptr;
      auto it = std::find_if(self + 1, list->end(), usable);
      return it != list->end() ? *it : nullptr;
    }
    case GW_HWNDPREV: {
      if (self == list->end()) return nullptr;
      // make_reverse_iterator(self) starts at the element just before hWnd.
      auto it = std::find_if(std::make_reverse_iterator(self), list->rend(), usable);
      return it != list->rend() ? *it : nullptr;
    }
    default:
      return nullptr;
  }
}

int GetDlgCtrlID(HWND hWnd) {
  Hold hold(S().lock);
  auto window = Find(hWnd);
  return window != nullptr ? static_cast<int>(window->id) : 0;
}

DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId) {
  std::unique_lock<std::mutex> hold(S().lock);
  auto window = Find(hWnd);
  if (window == nullptr) {
    // The lock is let go before the transport is asked, since it is not needed to reach other
    // processes.
    hold.unlock();
    return platform::ui::detail::RemoteThreadProcessId(hWnd, lpdwProcessId);
  }
  // A window in this table always belongs to this process.
  if (lpdwProcessId != nullptr) *lpdwProcessId = static_cast<DWORD>(getpid());
  return window->owner->threadId;
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  // Sent as WM_SETTEXT, so the window procedure decides what is stored.
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) != 0 ? TRUE : FALSE;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (lpString == nullptr || nMaxCount <= 0) return 0;
  // Cleared first, so a window that does not answer leaves an empty string and 0.
  lpString[0] = u'\0';
  return static_cast<int>(
      SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthW(HWND hWnd) { return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData) {
  try {
    // The key is folded, so property names differ only beyond case; an atom gives its "#n" key.
    const std::u32string key = NameKey(lpString);
    if (key.empty()) return FALSE;
    Hold hold(S().lock);
    auto window = Find(hWnd);
    if (window == nullptr) return FALSE;
    window->props[key] = hData;
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

HANDLE GetPropW(HWND hWnd, LPCWSTR lpString) {
  try {
    // A name NameKey refuses gives an empty key, which SetPropW never stores, so nothing is found.
    const std::u32string key = NameKey(lpString);
    Hold hold(S().lock);
    auto window = Find(hWnd);
    if (window == nullptr) return nullptr;
    auto it = window->props.find(key);
    return it == window->props.end() ? nullptr : it->second;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

HANDLE RemovePropW(HWND hWnd, LPCWSTR lpString) {
  try {
    const std::u32string key = NameKey(lpString);
    Hold hold(S().lock);
    auto window = Find(hWnd);
    if (window == nullptr) return nullptr;
    auto it = window->props.find(key);
    if (it == window->props.end()) return nullptr;
    HANDLE data = it->second;
    window->props.erase(it);
    return data;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

// The field a GetWindowLongPtrW index names, or null.
LONG_PTR* Field(Window& window, int index, LONG_PTR& scratch) {
  // GWLP_USERDATA and GWLP_ID are fields of the window. Other indices name LONG_PTR-sized slots in
  // the class's extra bytes.
  switch (index) {
    case GWLP_USERDATA:
      return &window.userdata;
    case GWLP_ID:
      return &window.id;
    default:
      break;
  }
  // The whole value must fit. For example, with 16 extra bytes and an 8-byte LONG_PTR, index 8
  // reads bytes 8..15 and index 9 is refused.
  if (index >= 0 && static_cast<std::size_t>(index) + sizeof(LONG_PTR) <= window.extra.size()) {
    // Copied through `scratch` because extra bytes at an arbitrary index need not be aligned for a
    // LONG_PTR.
    std::memcpy(&scratch, window.extra.data() + index, sizeof(LONG_PTR));
    return &scratch;
  }
  return nullptr;
}

}  // namespace

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  Hold hold(S().lock);
  auto window = Find(hWnd);
  if (window == nullptr) return 0;
  LONG_PTR old = 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      // A null procedure is refused and the old one kept, answering 0.
      if (dwNewLong == 0) return 0;
      old = reinterpret_cast<LONG_PTR>(window->proc);
      window->proc = reinterpret_cast<WNDPROC>(dwNewLong);
      return old;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(window->style);
      window->style = static_cast<DWORD>(dwNewLong);
      return old;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(window->instance);
      window->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
      return old;
    default:
      break;
  }
  LONG_PTR scratch = 0;
  LONG_PTR* field = Field(*window, nIndex, scratch);
  if (field == nullptr) return 0;
  old = *field;
  *field = dwNewLong;
  // A slot of the extra bytes was changed in `scratch`, so it is written back.
  if (field == &scratch) std::memcpy(window->extra.data() + nIndex, &scratch, sizeof(LONG_PTR));
  return old;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  Hold hold(S().lock);
  auto window = Find(hWnd);
  if (window == nullptr) return 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    case GWL_STYLE:
      return static_cast<LONG_PTR>(window->style);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    default:
      break;
  }
  LONG_PTR scratch = 0;
  LONG_PTR* field = Field(*window, nIndex, scratch);
  return field != nullptr ? *field : 0;
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Through Invoke, so a chained procedure's exception ends here too.
  return Invoke(lpPrevWndFunc, hWnd, Msg, wParam, lParam);
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_NCCREATE:
      // Agreeing to WM_NCCREATE lets CreateWindowExW go on to WM_CREATE.
      return TRUE;
    case WM_SETTEXT: {
      try {
        Hold hold(S().lock);
        auto window = Find(hWnd);
        if (window == nullptr) return FALSE;
        const auto* text = reinterpret_cast<LPCWSTR>(lParam);
        // A null text clears the window's text.
        window->text = text != nullptr ? text : u"";
        return TRUE;
      } catch (const std::bad_alloc&) {
        return FALSE;
      }
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<WCHAR*>(lParam);
      // wParam is the buffer's size in characters, terminator included, so a size of 0 leaves no
      // room even for it.
      if (buffer == nullptr || wParam == 0) return 0;
      Hold hold(S().lock);
      auto window = Find(hWnd);
      if (window == nullptr) {
        buffer[0] = u'\0';
        return 0;
      }
      // For example, text "Hello" with wParam 4 copies "Hel", ends it with a NUL and answers 3.
      const std::size_t length = std::min<std::size_t>(window->text.size(), wParam - 1);
      std::memcpy(buffer, window->text.data(), length * sizeof(WCHAR));
      buffer[length] = u'\0';
      return static_cast<LRESULT>(length);
    }
    case WM_GETTEXTLENGTH: {
      Hold hold(S().lock);
      auto window = Find(hWnd);
      return window != nullptr ? static_cast<LRESULT>(window->text.size()) : 0;
    }
    case WM_CLOSE:
      // Closing a window by default destroys it.
      DestroyWindow(hWnd);
      return 0;
    case WM_PAINT:
      // Nothing to validate: without pixels a window is painted whenever
      // the screen is looked at.
      return 0;
    case WM_SETFONT:
    case WM_GETFONT:
    case WM_SETICON:
    case WM_GETICON: {
      Hold hold(S().lock);
      auto window = Find(hWnd);
      if (window == nullptr) return 0;
      if (Msg == WM_SETFONT) {
        window->font = wParam;
        return 0;
      }
      if (Msg == WM_GETFONT) return static_cast<LRESULT>(window->font);
      // ICON_BIG selects the big icon and anything else the small one. Both WM_GETICON and
      // WM_SETICON answer the icon held before.
      HICON& icon = wParam == ICON_BIG ? window->bigIcon : window->smallIcon;
      const HICON old = icon;
      if (Msg == WM_SETICON) icon = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    default:
      return 0;
  }
}

HWND SetFocus(HWND hWnd) {
  const std::shared_ptr<Queue> self = CallingQueue();
  if (self == nullptr) return nullptr;
  HWND old = nullptr;
  {
    Hold hold(S().lock);
    // A null hWnd takes the focus away from this thread. Only a window of this thread that is not
    // being destroyed can take it.
    if (hWnd != nullptr) {
      auto window = Find(hWnd);
      if (window == nullptr || window->owner != self || window->destroying) return nullptr;
    }
    // A focus window gone since it took the focus counts as no focus.
    old = Find(self->focus) != nullptr ? self->focus : nullptr;
    // Taking the focus again still makes the window the one keys go to.
    if (hWnd != nullptr) S().keyTarget = hWnd;
    // No messages when the focus does not change.
    if (old == hWnd) return old;
    self->focus = hWnd;
  }
  // Sent with the lock let go: first the old window loses the focus, then the new one gains it,
  // each told of the other.
  if (old != nullptr) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  if (hWnd != nullptr) SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  const std::shared_ptr<Queue> self = CallingQueue();
  if (self == nullptr) return nullptr;
  Hold hold(S().lock);
  return Find(self->focus) != nullptr ? self->focus : nullptr;
}

// ---- messages ------------------------------------------------------------------------

DWORD GetCurrentThreadId() {
  // Numbers never reused, so that a thread id kept past its thread's end
  // names nobody.
  static std::atomic<DWORD> next{1};
  // Each thread draws one number on first use and keeps it; numbers start at 1.
  thread_local const DWORD id = next.fetch_add(1);
  return id;
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // WM_COPYDATA is only sent, since its data is copied while the sender waits.
  if (Msg == WM_COPYDATA) return FALSE;
  // A handle of another process goes through the transport.
  if (hWnd != nullptr && platform::ui::detail::IsRemoteHandle(hWnd)) {
    return platform::ui::detail::PostRemote(hWnd, Msg, wParam, lParam);
  }
  return PostTo(hWnd, Msg, wParam, lParam, GetTickCount()) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (Msg == WM_COPYDATA) return FALSE;
  const DWORD time = GetTickCount();
  try {
    Hold hold(S().lock);
    // A thread that has never used the window system has no queue, so the post fails.
    auto it = S().queues.find(idThread);
    return it != S().queues.end() && Post(it->second, MSG{nullptr, Msg, wParam, lParam, time, {0, 0}}) ? TRUE
                                                                                                        : FALSE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  bool done = false;
  try {
    return Send(hWnd, Msg, wParam, lParam, INFINITE, done);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT /*fuFlags*/, UINT uTimeout,
                            DWORD_PTR* lpdwResult) {
  bool done = false;
  LRESULT result = 0;
  try {
    // INFINITE is a time-out here like any other.
    result = Send(hWnd, Msg, wParam, lParam, uTimeout == INFINITE ? INFINITE - 1 : uTimeout, done);
  } catch (const std::bad_alloc&) {
    done = false;
  }
  // The result is reported only when the receiver answered in time; otherwise it is 0.
  if (lpdwResult != nullptr) *lpdwResult = done ? static_cast<DWORD_PTR>(result) : 0;
  return done ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  // -1 is the error answer; FALSE is kept for WM_QUIT.
  if (lpMsg == nullptr) return -1;
  const std::shared_ptr<Queue> self = CallingQueue();
  if (self == nullptr) return -1;
  // A window filter must be one of this thread's windows. The value -1, thread messages only,
  // needs no check.
  if (hWnd != nullptr && hWnd != reinterpret_cast<HWND>(-1)) {
    Hold hold(S().lock);
    auto window = Find(hWnd);
    if (window == nullptr || window->owner != self) return -1;
  }
  try {
    for (;;) {
      DWORD waitMs = INFINITE;
      if (TakeMessage(self, *lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true, waitMs)) {
        return lpMsg->message == WM_QUIT ? FALSE : TRUE;
      }
      // Sleeps until something is posted, sent or answered, or until the nearest timer is due.
      if (WaitForSingleObject(self->wake, waitMs) == WAIT_FAILED) return -1;
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

BOOL PeekMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (lpMsg == nullptr) return FALSE;
  const std::shared_ptr<Queue> self = CallingQueue();
  if (self == nullptr) return FALSE;
  try {
    DWORD waitMs = INFINITE;
    // Never waits; without PM_REMOVE the message stays queued and a timer is not re-timed.
    return TakeMessage(self, *lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0, waitMs)
               ? TRUE
               : FALSE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

LRESULT DispatchMessageW(const MSG* lpMsg) {
  if (lpMsg == nullptr) return 0;
  // A timer with a procedure goes to that procedure, even with no window.
  if (lpMsg->message == WM_TIMER && lpMsg->lParam != 0) {
    InvokeTimer(reinterpret_cast<TIMERPROC>(lpMsg->lParam), lpMsg->hwnd, lpMsg->wParam, lpMsg->time);
    return 0;
  }
  // A thread message has no window to go to.
  if (lpMsg->hwnd == nullptr) return 0;
  const std::shared_ptr<Queue> self = CallingQueue();
  WNDPROC proc = nullptr;
  {
    Hold hold(S().lock);
    auto window = Find(lpMsg->hwnd);
    // Only this thread's own windows are dispatched to; any other message answers 0.
    if (window == nullptr || window->owner != self) return 0;
    proc = window->proc;
  }
  return Invoke(proc, lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

BOOL TranslateMessage(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->message != WM_KEYDOWN || lpMsg->hwnd == nullptr) return FALSE;
  // The keypad's "*" and "#" keys (VK_TSTAR and VK_TPOUND, the codes of F8 and F9).
  constexpr WPARAM kKeypadStar = 0x77;
  constexpr WPARAM kKeypadPound = 0x78;
  const WPARAM vk = lpMsg->wParam;
  WPARAM ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // A letter key gives the small letter; for example, 'A' (0x41) gives 'a'.
    ch = vk - 'A' + 'a';
  } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE || vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN ||
             vk == VK_ESCAPE) {
    ch = vk;
  } else if (vk == kKeypadStar) {
    ch = '*';
  } else if (vk == kKeypadPound) {
    ch = '#';
  } else {
    return FALSE;
  }
  // The character is the window's next message: keys and typed characters
  // queued behind its key-down (a burst of typing, a busy thread) come after
  // it, so the text keeps the order it was typed in.
  try {
    Hold hold(S().lock);
    auto window = Find(lpMsg->hwnd);
    if (window == nullptr || window->owner->dead || window->owner->posted.size() >= kMaxPosted) return FALSE;
    // For example, with [WM_KEYUP 'A', WM_KEYDOWN 'B'] queued, the WM_CHAR 'a' of 'A' goes before
    // both. It keeps the key-down's lParam and time.
    window->owner->posted.push_front(MSG{lpMsg->hwnd, WM_CHAR, ch, lpMsg->lParam, lpMsg->time, {0, 0}});
    SetEvent(window->owner->wake);
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

void PostQuitMessage(int nExitCode) {
  const std::shared_ptr<Queue> self = CallingQueue();
  if (self == nullptr) return;
  Hold hold(S().lock);
  self->quit = true;
  self->quitCode = nExitCode;
  // Wakes the thread in case it is already waiting in GetMessageW.
  SetEvent(self->wake);
}

LONG GetMessageTime() {
  const std::shared_ptr<Queue> self = CallingQueue();
  if (self == nullptr) return 0;
  Hold hold(S().lock);
  return static_cast<LONG>(self->lastTime);
}

UINT RegisterWindowMessageW(LPCWSTR lpString) {
  // Only a name can be registered; an atom value answers 0.
  if (reinterpret_cast<std::uintptr_t>(lpString) < 0x10000) return 0;
  try {
    const std::u32string key = NameKey(lpString);
    if (key.empty()) return 0;
    Hold hold(S().lock);
    auto it = S().messages.find(key);
    // The same name, in any case, always answers the same id.
    if (it != S().messages.end()) return it->second;
    if (S().nextMessage > kLastRegisteredMessage) return 0;
    const UINT id = S().nextMessage++;
    S().messages.emplace(key, id);
    return id;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// ---- timers ------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  // Elapse is kept between USER_TIMER_MINIMUM and USER_TIMER_MAXIMUM.
  const UINT elapse = std::clamp(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  std::shared_ptr<Queue> queue;
  if (hWnd == nullptr) {
    queue = CallingQueue();
    if (queue == nullptr) return 0;
  }
  const DWORD now = GetTickCount();
  try {
    Hold hold(S().lock);
    if (hWnd != nullptr) {
      auto window = Find(hWnd);
      if (window == nullptr || window->destroying) return 0;
      // A window's timer goes to its owner's queue, even when another thread sets it.
      queue = window->owner;
    }
    auto existing = std::find_if(queue->timers.begin(), queue->timers.end(), [&](const Timer& t) {
      return t.hwnd == hWnd && t.id == nIDEvent;
    });
    UINT_PTR id = nIDEvent;
    // A timer with the same window and id is replaced, with the new elapse and procedure, and
    // re-timed from now.
    if (existing != queue->timers.end()) {
      *existing = Timer{hWnd, id, elapse, lpTimerFunc, now + elapse};
    } else {
      // A new thread timer gets an id from nextThreadTimer, whatever id the caller gave.
      if (hWnd == nullptr) id = S().nextThreadTimer++;
      queue->timers.push_back(Timer{hWnd, id, elapse, lpTimerFunc, now + elapse});
    }
    // Wakes the owner so a wait reckoned for an earlier timer is reckoned again.
    SetEvent(queue->wake);
    // 0 means failure, so an id of 0 is answered as 1.
    return id != 0 ? id : 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  std::shared_ptr<Queue> queue;
  if (hWnd == nullptr) {
    queue = CallingQueue();
    if (queue == nullptr) return FALSE;
  }
  Hold hold(S().lock);
  if (hWnd != nullptr) {
    auto window = Find(hWnd);
    if (window == nullptr) return FALSE;
    queue = window->owner;
  }
  auto& timers = queue->timers;
  // Found by window and id together; a thread timer is named by the id SetTimer answered.
  auto it = std::find_if(timers.begin(), timers.end(),
                         [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
  if (it == timers.end()) return FALSE;
  timers.erase(it);
  return TRUE;
}

// ---- where windows are ---------------------------------------------------------------

namespace {

// The phone's screen: a QVGA portrait display; the soft-key bar, scroll bars
// and icons at the sizes its shell uses on that display.
constexpr int kScreenWidth = 240;
// These constants give the sizes answered by GetSystemMetrics.
constexpr int kScreenHeight = 320;
constexpr int kSoftKeyBarHeight = 26;
constexpr int kScrollBarWidth = 13;
constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;

}  // namespace

int GetSystemMetrics(int nIndex) {
  // Metrics not listed answer 0.
  switch (nIndex) {
    case SM_CXSCREEN: return kScreenWidth;
    case SM_CYSCREEN: return kScreenHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return kScrollBarWidth;
    case SM_CXICON:
    case SM_CYICON: return kIconSize;
    case SM_CXSMICON:
    case SM_CYSMICON: return kSmallIconSize;
    case SM_CYMENU: return kSoftKeyBarHeight;
    default: return 0;
  }
}

BOOL GetClientRect(HWND hWnd, RECT* lpRect) {
  if (lpRect == nullptr) return FALSE;
  Hold hold(S().lock);
  auto window = Find(hWnd);
  if (window == nullptr) return FALSE;
  *lpRect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND hWnd, RECT* lpRect) {
  if (lpRect == nullptr) return FALSE;
  Hold hold(S().lock);
  auto window = Find(hWnd);
  if (window == nullptr) return FALSE;
  RECT rect = window->rect;
  // Parents are found by handle, so a chain ends at a window being retired;
  // the depth bound only guards against a loop that cannot be made.
  std::shared_ptr<Window> at = window;
  // Each parent's origin is added while the window is a child. For example, a child at (10, 20) in
  // a top-level window at (0, 26) is at (10, 46) on the screen.
  for (int depth = 0; depth < 1024 && (at->style & WS_CHILD) != 0; ++depth) {
    at = Find(at->parent);
    if (at == nullptr) break;
    rect.left += at->rect.left;
    rect.right += at->rect.left;
    rect.top += at->rect.top;
    rect.bottom += at->rect.top;
  }
  *lpRect = rect;
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL /*bRepaint*/) {
  const RECT placed = Placed(X, Y, nWidth, nHeight);
  bool moved = false;
  bool sized = false;
  {
    Hold hold(S().lock);
    auto window = Find(hWnd);
    // A window being destroyed is not moved.
    if (window == nullptr || window->destroying) return FALSE;
    const RECT old = window->rect;
    // WM_MOVE only when the position changed, WM_SIZE only when the size changed; both are sent
    // after the lock is let go.
    moved = old.left != placed.left || old.top != placed.top;
    sized = old.right - old.left != placed.right - placed.left || old.bottom - old.top != placed.bottom - placed.top;
    window->rect = placed;
  }
  // The low 16 bits of a value. For example, left 10 and top 26 give an lParam of 0x001A000A, and
  // -5 becomes 0xFFFB.
  const auto word = [](LONG value) { return static_cast<WORD>(static_cast<std::uint16_t>(value)); };
  if (moved) SendMessageW(hWnd, WM_MOVE, 0, static_cast<LPARAM>(static_cast<DWORD>(word(placed.left)) |
                                                                (static_cast<DWORD>(word(placed.top)) << 16)));
  if (sized)
    SendMessageW(hWnd, WM_SIZE, SIZE_RESTORED,
                 static_cast<LPARAM>(static_cast<DWORD>(word(placed.right - placed.left)) |
                                     (static_cast<DWORD>(word(placed.bottom - placed.top)) << 16)));
  return TRUE;
}

// ---- icons ---------------------------------------------------------------------------

namespace {

struct Icons {
  std::mutex lock;
  std::map<std::pair<HINSTANCE, std::u32string>, HICON> handles;
  // Icon handles are plain numbers from here, 0x10 apart, with no image behind them.
  std::uintptr_t next = 0x1000;
};

Icons& IconTable() {
  static Icons* icons = new Icons;  // outlives every window that holds an icon
  return *icons;
}

}  // namespace

HICON LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
  try {
    const std::u32string key = NameKey(lpIconName);
    if (key.empty()) return nullptr;
    Icons& icons = IconTable();
    std::lock_guard hold(icons.lock);
    // The same instance and name, folded, always answer the same handle.
    auto [it, made] = icons.handles.try_emplace({hInstance, key}, nullptr);
    if (made) {
      it->second = reinterpret_cast<HICON>(icons.next);
      icons.next += 0x10;
    }
    return it->second;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace platform::ui {

INT_PTR RunModalLoop(HWND window) { return RunModalLoop(window, nullptr); }

INT_PTR RunModalLoop(HWND window, ModalFilter filter) {
  const std::shared_ptr<Queue> self = CallingQueue();
  if (self == nullptr) return -1;
  // The frame lives on this stack and is listed in `modal` only until the loop returns.
  ModalFrame frame{window};
  try {
    Hold hold(S().lock);
    auto found = Find(window);
    if (found == nullptr || found->owner != self || found->destroying) return -1;
    self->modal.push_back(&frame);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  INT_PTR answer = -1;
  bool quit = false;
  int quitCode = 0;
  for (;;) {
    {
      Hold hold(S().lock);
      // Checked before each wait, so an EndModalLoop from the window's own procedure ends the loop
      // after that message.
      if (frame.ended) {
        answer = frame.result;
        break;
      }
      // The window went away without EndModalLoop, so the answer stays -1.
      if (Find(window) == nullptr) break;
    }
    MSG message{};
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // On WM_QUIT the loop ends, and the quit is posted again below so the outer loop sees it too.
    if (got == FALSE) {
      quit = true;
      quitCode = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1) break;
    // A filter that answers true has taken the message: it is neither translated nor dispatched.
    if (filter != nullptr && filter(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  {
    Hold hold(S().lock);
    auto& modal = self->modal;
    // The frame's address is taken out before the stack frame goes.
    modal.erase(std::remove(modal.begin(), modal.end(), &frame), modal.end());
    // Read again under the lock, in case EndModalLoop came after the last check.
    if (frame.ended) answer = frame.result;
  }
  if (quit) PostQuitMessage(quitCode);
  return answer;
}

bool EndModalLoop(HWND window, INT_PTR result) {
  Hold hold(S().lock);
  auto found = Find(window);
  if (found == nullptr) return false;
  auto& modal = found->owner->modal;
  // The innermost running loop of that window is ended; it may be called from any thread.
  for (auto it = modal.rbegin(); it != modal.rend(); ++it) {
    ModalFrame& frame = **it;
    if (frame.hwnd != window || frame.ended) continue;
    frame.ended = true;
    frame.result = result;
    // Wakes the loop, which looks at its end after each message.
    try {
      // Posted so that a loop asleep in GetMessageW wakes and looks at its frame.
      Post(found->owner, MSG{window, WM_NULL, 0, 0, GetTickCount(), {0, 0}});
    } catch (const std::bad_alloc&) {
      // Even without memory for the message, the owner is woken.
      SetEvent(found->owner->wake);
    }
    return true;
  }
  return false;
}

bool InjectKey(HWND window, UINT vk, bool down, DWORD timeMs) {
  // A screen reader's own key reaches no window.
  if (detail::ReaderTakesKey(vk, down)) return true;
  try {
    Hold hold(S().lock);
    // A key let go is up whether or not a window takes the key-up (nothing
    // may have the focus then), so that its next press is a press and not a
    // repeat. A key-down no window takes leaves the key up.
    if (!down) S().keysDown.erase(vk);
    // With no window given, the key goes to the window that last took the focus, on any thread.
    HWND target = window != nullptr ? window : S().keyTarget;
    auto found = Find(target);
    if (found == nullptr) return false;
    // Bit 30 set on a key-down marks a repeat; a key-up has bits 30 and 31. For example, two
    // key-downs of '5' with no key-up give lParam 1 and then 0x40000001, and its key-up gives
    // 0xC0000001.
    LPARAM lParam = 1;  // repeat count
    if (down) {
      if (!S().keysDown.insert(vk).second) lParam |= LPARAM{1} << 30;
    } else {
      lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    }
    // Posted with the caller's time, so GetMessageTime reports the time given, and a press's
    // length comes from its message times without waiting.
    return Post(found->owner, MSG{target, down ? WM_KEYDOWN : WM_KEYUP, vk, lParam, timeMs, {0, 0}});
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The event's time is the current tick count.
bool InjectKey(HWND window, UINT vk, bool down) { return InjectKey(window, vk, down, GetTickCount()); }

HWND FocusedWindow() {
  Hold hold(S().lock);
  // The key target, if it still exists.
  return Find(S().keyTarget) != nullptr ? S().keyTarget : nullptr;
}

}  // namespace platform::ui

// ---- for the transport to other processes (remote.h) ------------------------------------

namespace platform::ui::detail {

HWND NewHandle() {
  Hold hold(S().lock);
  // Drawn from the same counter as windows, so such a handle never equals a local window's.
  const auto handle = reinterpret_cast<HWND>(S().nextHandle);
  S().nextHandle += kHandleStep;
  return handle;
}

HWND FindTopLevel(LPCWSTR className, LPCWSTR text, DWORD& thread) {
  thread = 0;
  try {
    const auto atom = reinterpret_cast<std::uintptr_t>(className);
    // A null class matches any class, an atom compares atoms, and a name compares folded keys; a
    // name NameKey refuses matches nothing.
    const std::u32string classKey = atom >= 0x10000 ? NameKey(className) : std::u32string();
    if (atom >= 0x10000 && classKey.empty()) return nullptr;
    const std::u16string_view wanted =
        text != nullptr ? std::u16string_view(text, platform::BoundedLength(text, 65'536)) : std::u16string_view();
    Hold hold(S().lock);
    std::shared_ptr<Window> best;
    for (const auto& [key, window] : S().windows) {
      // Only live top-level windows of threads that have not ended are candidates.
      if (window->parent != nullptr || window->destroying || window->owner->dead) continue;
      if (atom != 0 && (window->cls == nullptr ||
                        (atom < 0x10000 ? window->cls->atom != atom : window->cls->key != classKey))) {
        continue;
      }
      if (text != nullptr && window->text != wanted) continue;
      // Handles only grow, so the smallest key among matches is the window made first.
      if (best == nullptr || key < Key(best->handle)) best = window;
    }
    if (best == nullptr) return nullptr;
    thread = best->owner->threadId;
    return best->handle;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

DWORD TopLevelThread(HWND window) {
  Hold hold(S().lock);
  auto found = Find(window);
  // 0 for anything but a live top-level window of a live thread.
  if (found == nullptr || found->parent != nullptr || found->destroying || found->owner->dead) return 0;
  return found->owner->threadId;
}

std::u32string RegisteredMessageKey(UINT id) {
  Hold hold(S().lock);
  // A reverse lookup over every registered name. An id never registered answers an empty key.
  for (const auto& [key, registered] : S().messages) {
    if (registered == id) return key;
  }
  return {};
}

UINT RegisteredMessageId(LPCWSTR name) {
  if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) return 0;
  try {
    const std::u32string key = NameKey(name);
    Hold hold(S().lock);
    auto it = S().messages.find(key);
    // Looks a name up without registering it, unlike RegisterWindowMessageW.
    return it != S().messages.end() ? it->second : 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

HANDLE CallingThreadWake() {
  const std::shared_ptr<Queue> self = CallingQueue();
  // Makes the calling thread's queue if it has none.
  return self != nullptr ? self->wake : nullptr;
}

void HandleCallingThreadSent() {
  const std::shared_ptr<Queue> self = CallingQueue();
  if (self != nullptr) HandleSentMessages(self);
}

// A delivery with no sending thread: `done` gets the answer from HandleSentMessages, or false from
// Retire when the owner's thread ends.
std::shared_ptr<void> DeliverSent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DeliveryDone done) {
  auto sent = std::make_shared<Sent>();
  sent->hwnd = window;
  sent->message = message;
  sent->wParam = wParam;
  sent->lParam = lParam;
  // Marshalled before queueing, so the receiver never touches the caller's buffers.
  if (!Marshal(*sent)) return nullptr;
  sent->done = std::move(done);
  Hold hold(S().lock);
  auto found = Find(window);
  if (found == nullptr || found->owner->dead) return nullptr;
  found->owner->sent.push_back(sent);
  SetEvent(found->owner->wake);
  // The Sent itself is the ticket TakeBack takes.
  return sent;
}

void TakeBack(const std::shared_ptr<void>& ticket) {
  if (ticket == nullptr) return;
  auto sent = std::static_pointer_cast<Sent>(ticket);
  Hold hold(S().lock);
  // Only a message still waiting is taken out of its owner's queue.
  if (sent->state == Sent::State::kWaiting) {
    // Left in the queue when its window is gone: the owner skips it.
    if (auto found = Find(sent->hwnd)) {
      auto& list = found->owner->sent;
      list.erase(std::remove(list.begin(), list.end(), sent), list.end());
    }
  }
  // A message still running is marked abandoned, so its answer is dropped and `done` is not told.
  // One already done keeps its state.
  if (sent->state != Sent::State::kDone) sent->state = Sent::State::kAbandoned;
}

}  // namespace platform::ui::detail
