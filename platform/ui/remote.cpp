// The window system's transport to other processes (remote.h): a listener
// thread per process that answers its socket, the table of the windows of
// other processes this one has found, and the records both ends exchange.
//
// One connection carries one request and its answer, then closes, so that a
// process that dies leaves nothing half-open behind and a dead peer is seen
// at once (the connection is refused, or it ends before its answer). A
// record is a 32-bit length and at most kMaxRecord bytes of fields in the
// machine's byte order (both ends run on one machine). Every field read from
// a socket is checked against what is left of its record and against its own
// bound; a record that fails any check closes its connection.
//
// The listener never waits for a window procedure: a sent message is handed
// to its owner thread (DeliverSent) and the answer comes back through a
// callback that wakes the listener's loop, which then writes it. A sender
// does its exchange on a helper thread while it handles the messages sent to
// its own windows, so a procedure that sends back to it is answered.
//
// Lock order: the table of remote windows, then the window system's lock
// (NewHandle). The window system calls in here without holding its lock.
#include "platform/ui/remote.h"
#include "platform/ui/remote_request.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/os/debug.h"
#include "platform/os/dir_owner.h"
#include "platform/os/event.h"
#include "platform/os/fd.h"
#include "platform/os/text.h"
#include "platform/os/user_folder.h"

namespace {

using namespace platform::ui::detail;
using platform::UniqueFd;

// Bounds on what one record may carry (remote_request.h).
constexpr std::uint32_t kMaxCopyData = kRemoteMaxCopyData;
constexpr std::size_t kMaxText = kRemoteMaxText;
constexpr std::size_t kMaxName = kRemoteMaxName;
constexpr std::size_t kMaxRecord = kMaxCopyData + 1024;
// How long a peer may take over a find, a post or an IsWindow (its listener
// answers these itself, at once), and how long a connection may take to
// deliver its request to our listener.
constexpr int kQueryMs = 2000;
constexpr int kRequestMs = 5000;
// Open connections the listener keeps; beyond them new ones are closed.
constexpr std::size_t kMaxConnections = 64;
// Sockets a find looks at, and remote windows the table remembers.
constexpr std::size_t kMaxPeers = 1024;
constexpr std::size_t kMaxRemoteWindows = 4096;
constexpr DWORD kRemoteThreadBit = 0x80000000u;

using SteadyClock = std::chrono::steady_clock;
using Deadline = std::optional<SteadyClock::time_point>;

Deadline After(int ms) { return SteadyClock::now() + std::chrono::milliseconds(ms); }

void Report(const std::string& what) {
  try {
    OutputDebugStringW(platform::Utf8ToUtf16("windows of other processes: " + what).c_str());
  } catch (...) {
    // Nothing more can be said without memory.
  }
}

// ---- records ------------------------------------------------------------------------

using Kind = RemoteKind;
using Payload = RemotePayload;
enum class Status : std::uint8_t { kOk = 0, kNotFound = 1, kRefused = 2, kWrongProcess = 3 };

// Builds a record: its length goes in front when it is finished.
class Writer {
 public:
  Writer() : bytes_(sizeof(std::uint32_t), 0) {}
  void U8(std::uint8_t value) { bytes_.push_back(value); }
  void U32(std::uint32_t value) { Raw(&value, sizeof value); }
  void U64(std::uint64_t value) { Raw(&value, sizeof value); }
  // A text that may be missing: a presence byte, then the count of UTF-16
  // units and the units.
  void Text(const char16_t* text, std::size_t length) {
    U8(text != nullptr ? 1 : 0);
    if (text == nullptr) return;
    U32(static_cast<std::uint32_t>(length));
    Raw(text, length * sizeof(char16_t));
  }
  void Bytes(const void* data, std::uint32_t size) {
    U32(size);
    Raw(data, size);
  }
  std::vector<std::uint8_t> Finish() {
    const auto body = static_cast<std::uint32_t>(bytes_.size() - sizeof(std::uint32_t));
    std::memcpy(bytes_.data(), &body, sizeof body);
    return std::move(bytes_);
  }

 private:
  void Raw(const void* data, std::size_t size) {
    if (size == 0) return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
  }
  std::vector<std::uint8_t> bytes_;
};

// Reads the fields of a record's body; every read checks what is left.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& body) : next_(body.data()), left_(body.size()) {}
  bool U8(std::uint8_t& value) { return Raw(&value, sizeof value); }
  bool U32(std::uint32_t& value) { return Raw(&value, sizeof value); }
  bool U64(std::uint64_t& value) { return Raw(&value, sizeof value); }
  // A text of at most `max` units with no NUL in it.
  bool Text(std::optional<std::u16string>& out, std::size_t max) {
    out.reset();
    std::uint8_t present = 0;
    if (!U8(present) || present > 1) return false;
    if (present == 0) return true;
    std::uint32_t count = 0;
    if (!U32(count) || count > max || count > left_ / sizeof(char16_t)) return false;
    std::u16string text(count, u'\0');
    if (!Raw(text.data(), count * sizeof(char16_t))) return false;
    if (text.find(u'\0') != std::u16string::npos) return false;
    out = std::move(text);
    return true;
  }
  bool Bytes(std::vector<std::uint8_t>& out, std::size_t max) {
    std::uint32_t size = 0;
    if (!U32(size) || size > max || size > left_) return false;
    out.assign(next_, next_ + size);
    next_ += size;
    left_ -= size;
    return true;
  }
  bool AtEnd() const { return left_ == 0; }

 private:
  bool Raw(void* out, std::size_t size) {
    if (size > left_) return false;
    if (size == 0) return true;
    std::memcpy(out, next_, size);
    next_ += size;
    left_ -= size;
    return true;
  }
  const std::uint8_t* next_;
  std::size_t left_;
};

// How a message crosses, the same rule for sender and receiver.
enum class Carriage { kRefused, kPlain, kRegistered, kCopyData, kSetText, kGetText };

Carriage Classify(UINT message, LPARAM lParam) {
  switch (message) {
    case WM_NULL:
    case WM_CLOSE:
    case WM_GETTEXTLENGTH:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      return Carriage::kPlain;
    case WM_COMMAND:
      // From a menu or a key only: a control's handle would name nothing, or
      // the wrong window, in the other process.
      return lParam == 0 ? Carriage::kPlain : Carriage::kRefused;
    case WM_COPYDATA:
      return Carriage::kCopyData;
    case WM_SETTEXT:
      return Carriage::kSetText;
    case WM_GETTEXT:
      return Carriage::kGetText;
    default:
      break;
  }
  if (message >= WM_USER && message < 0xC000) return Carriage::kPlain;
  if (message >= 0xC000 && message <= 0xFFFF) return Carriage::kRegistered;
  return Carriage::kRefused;
}

// The name of a registered message, from its folded key.
std::u16string NameOf(const std::u32string& key) {
  std::u16string name;
  for (char32_t c : key) {
    platform::AppendUtf16(name, c);
  }
  return name;
}

// A message as it travels: the message, its integers, a registered message's
// name and what its payload carries.
struct Outgoing {
  UINT message = 0;
  std::uint64_t wParam = 0;
  std::uint64_t lParam = 0;
  std::u16string name;
  bool named = false;
  Payload payload = Payload::kNone;
  const COPYDATASTRUCT* copy = nullptr;
  const char16_t* text = nullptr;
  std::size_t textLength = 0;
};

// What the sender puts on the socket for a message; false when the message
// does not cross (or, with `posting`, cannot be posted).
bool Prepare(UINT message, WPARAM wParam, LPARAM lParam, bool posting, Outgoing& out) {
  out.message = message;
  out.wParam = wParam;
  out.lParam = static_cast<std::uint64_t>(lParam);
  switch (Classify(message, lParam)) {
    case Carriage::kRefused:
      return false;
    case Carriage::kPlain:
      return true;
    case Carriage::kRegistered:
      out.name = NameOf(RegisteredMessageKey(message));
      out.named = true;
      return !out.name.empty();
    case Carriage::kCopyData: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (posting || copy == nullptr || copy->cbData > kMaxCopyData) return false;
      if (copy->cbData > 0 && copy->lpData == nullptr) return false;
      out.payload = Payload::kCopyData;
      out.copy = copy;
      out.wParam = 0;
      out.lParam = 0;
      return true;
    }
    case Carriage::kSetText:
      if (posting) return false;
      out.payload = Payload::kText;
      out.text = reinterpret_cast<const char16_t*>(lParam);
      out.textLength = platform::BoundedLength(out.text, kMaxText + 1);
      out.lParam = 0;
      return out.textLength <= kMaxText;
    case Carriage::kGetText:
      if (posting || lParam == 0) return false;
      out.payload = Payload::kTextBuffer;
      out.wParam = std::min<std::uint64_t>(wParam, kMaxText + 1);
      out.lParam = 0;
      return true;
  }
  return false;
}

void Put(Writer& writer, const Outgoing& message) {
  writer.U32(message.message);
  writer.U64(message.wParam);
  writer.U64(message.lParam);
  writer.Text(message.named ? message.name.c_str() : nullptr, message.name.size());
  writer.U8(static_cast<std::uint8_t>(message.payload));
  switch (message.payload) {
    case Payload::kCopyData:
      writer.U64(message.copy->dwData);
      writer.Bytes(message.copy->lpData, message.copy->cbData);
      break;
    case Payload::kText:
      writer.Text(message.text, message.textLength);
      break;
    case Payload::kNone:
    case Payload::kTextBuffer:
      break;
  }
}

using Incoming = RemoteMessage;

bool Take(Reader& reader, Incoming& message) {
  if (!reader.U32(message.message) || !reader.U64(message.wParam) || !reader.U64(message.lParam) ||
      !reader.Text(message.name, kMaxName) || !reader.U8(message.payload)) {
    return false;
  }
  switch (static_cast<Payload>(message.payload)) {
    case Payload::kNone:
    case Payload::kTextBuffer:
      return true;
    case Payload::kCopyData:
      return reader.U64(message.dwData) && reader.Bytes(message.data, kMaxCopyData);
    case Payload::kText:
      return reader.Text(message.text, kMaxText);
  }
  return false;
}

// The receiver's own id for an incoming message, when the message may cross
// as it came (its payload fitting it, nothing posted that must be sent).
std::optional<UINT> Admit(const Incoming& message, bool sending) {
  const auto payload = static_cast<Payload>(message.payload);
  switch (Classify(message.message, static_cast<LPARAM>(message.lParam))) {
    case Carriage::kRefused:
      return std::nullopt;
    case Carriage::kPlain:
      if (payload != Payload::kNone || message.name.has_value()) return std::nullopt;
      return message.message;
    case Carriage::kRegistered: {
      if (payload != Payload::kNone || !message.name.has_value() || message.name->empty()) return std::nullopt;
      const UINT id = RegisteredMessageId(message.name->c_str());
      return id != 0 ? std::optional<UINT>(id) : std::nullopt;
    }
    case Carriage::kCopyData:
      if (!sending || payload != Payload::kCopyData) return std::nullopt;
      return WM_COPYDATA;
    case Carriage::kSetText:
      if (!sending || payload != Payload::kText) return std::nullopt;
      return WM_SETTEXT;
    case Carriage::kGetText:
      if (!sending || payload != Payload::kTextBuffer || message.wParam > kMaxText + 1) return std::nullopt;
      return WM_GETTEXT;
  }
  return std::nullopt;
}

// ---- sockets ------------------------------------------------------------------------

int RemainingMs(const Deadline& deadline) {
  if (!deadline.has_value()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

// Waits until `fd` is ready for `events` (or has hung up); false at the
// deadline or on an error.
bool Await(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, RemainingMs(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool SendAll(int fd, const std::vector<std::uint8_t>& bytes, const Deadline& deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Await(fd, POLLOUT, deadline)) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

bool ReceiveExactly(int fd, std::uint8_t* out, std::size_t size, const Deadline& deadline) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::recv(fd, out + got, size - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && Await(fd, POLLIN, deadline)) {
      continue;
    } else {
      return false;  // the end of the connection, an error or the deadline
    }
  }
  return true;
}

bool ReceiveRecord(int fd, std::vector<std::uint8_t>& body, const Deadline& deadline) {
  std::uint32_t size = 0;
  if (!ReceiveExactly(fd, reinterpret_cast<std::uint8_t*>(&size), sizeof size, deadline)) return false;
  if (size > kMaxRecord) return false;
  body.assign(size, 0);
  return ReceiveExactly(fd, body.data(), size, deadline);
}

// A folder of the calling user's that is not a link and that no one else
// may enter (mode 0700).
bool OwnedFolder(const std::string& path) { return !path.empty() && platform::IsPrivateFolder(path); }

bool MakeFolder(const std::string& path) { return !path.empty() && platform::MakePrivateFolder(path); }

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

std::string SocketPath(const std::string& folder, pid_t pid) { return folder + "/" + std::to_string(pid); }

// How an exchange with a peer ended.
enum class Reach {
  kAnswered,  // a whole answer came back
  kGone,      // the process is not there (or is not the one named)
  kNoAnswer,  // no answer in time, or the connection ended first
};

// Removes the socket of a process that has died (a refused connection alone
// does not tell: the process may be closing its listener this moment).
void RemoveIfDead(const std::string& path, pid_t pid) {
  if (::kill(pid, 0) == 0 || errno != ESRCH) return;
  ::unlink(path.c_str());
}

// A connection to the listener of process `pid`, checked to be that process
// and the calling user.
Reach Connect(const std::string& folder, pid_t pid, UniqueFd& out) {
  const std::string path = SocketPath(folder, pid);
  sockaddr_un address{};
  if (!SocketAddress(path, address)) return Reach::kGone;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Reach::kNoAnswer;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    if (error == ECONNREFUSED) RemoveIfDead(path, pid);
    // A full backlog: the process is there but busy.
    return error == EAGAIN ? Reach::kNoAnswer : Reach::kGone;
  }
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
      peer.uid != ::geteuid() || peer.pid != pid) {
    return Reach::kGone;
  }
  out = std::move(fd);
  return Reach::kAnswered;
}

Reach Exchange(pid_t pid, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply,
               const Deadline& deadline) {
  const std::string folder = platform::ui::RuntimeFolder();
  if (!OwnedFolder(folder)) return Reach::kNoAnswer;
  UniqueFd fd;
  const Reach reach = Connect(folder, pid, fd);
  if (reach != Reach::kAnswered) return reach;
  if (!SendAll(fd.get(), request, deadline) || !ReceiveRecord(fd.get(), reply, deadline)) return Reach::kNoAnswer;
  return Reach::kAnswered;
}

// The processes with a socket in `folder`, other than this one, lowest first.
std::vector<pid_t> Peers(const std::string& folder) {
  std::vector<pid_t> peers;
  platform::detail::DirOwner dir(::opendir(folder.c_str()));
  if (dir == nullptr) return peers;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name(entry->d_name);
    if (name.empty() || name.size() > 9 || name.front() == '0') continue;
    if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    const auto pid = static_cast<pid_t>(std::stol(std::string(name)));
    if (pid != self) peers.push_back(pid);
    if (peers.size() >= kMaxPeers) break;
  }
  std::sort(peers.begin(), peers.end());
  return peers;
}

// ---- the windows of other processes found here ----------------------------------------

struct RemoteWindow {
  pid_t pid = 0;
  std::uint64_t nonce = 0;  // the listener's mark: a later process with the same id has another
  std::uint64_t handle = 0;
  DWORD thread = 0;
  bool gone = false;
};

struct Remotes {
  std::mutex lock;
  std::map<std::uintptr_t, RemoteWindow> byLocal;  // by our handle, the oldest first
  std::map<std::tuple<pid_t, std::uint64_t, std::uint64_t>, std::uintptr_t> byRemote;
};

// Never destroyed: a window may be looked up during the process's exit.
Remotes& R() {
  static auto* remotes = new Remotes;
  return *remotes;
}

std::uintptr_t Key(HWND window) { return reinterpret_cast<std::uintptr_t>(window); }

std::optional<RemoteWindow> LookUp(HWND window) {
  std::lock_guard<std::mutex> hold(R().lock);
  auto it = R().byLocal.find(Key(window));
  if (it == R().byLocal.end()) return std::nullopt;
  return it->second;
}

void MarkGone(HWND window) {
  std::lock_guard<std::mutex> hold(R().lock);
  auto it = R().byLocal.find(Key(window));
  if (it != R().byLocal.end()) it->second.gone = true;
}

void Forget(std::map<std::uintptr_t, RemoteWindow>::iterator it) {
  const RemoteWindow& remote = it->second;
  R().byRemote.erase({remote.pid, remote.nonce, remote.handle});
  R().byLocal.erase(it);
}

// Our handle for a window found in another process: the same one each time it
// is found. A full table forgets windows known to be gone, then the oldest.
HWND Adopt(const RemoteWindow& remote) {
  std::lock_guard<std::mutex> hold(R().lock);
  auto found = R().byRemote.find({remote.pid, remote.nonce, remote.handle});
  if (found != R().byRemote.end()) return reinterpret_cast<HWND>(found->second);
  if (R().byLocal.size() >= kMaxRemoteWindows) {
    for (auto it = R().byLocal.begin(); it != R().byLocal.end();) {
      auto next = std::next(it);
      if (it->second.gone) Forget(it);
      it = next;
    }
    if (R().byLocal.size() >= kMaxRemoteWindows) Forget(R().byLocal.begin());
  }
  const HWND handle = NewHandle();
  R().byLocal.emplace(Key(handle), remote);
  R().byRemote.emplace(std::make_tuple(remote.pid, remote.nonce, remote.handle), Key(handle));
  return handle;
}

// The start of every request to a window.
Writer Head(Kind kind, const RemoteWindow& remote) {
  Writer writer;
  writer.U8(static_cast<std::uint8_t>(kind));
  writer.U64(remote.nonce);
  writer.U64(remote.handle);
  return writer;
}

// Reads the status of an answer; a peer that answers that the window or the
// process is not there marks the window gone (handles are never reused).
bool Answered(HWND window, Reach reach, Reader& reader, Status& status) {
  if (reach == Reach::kGone) MarkGone(window);
  std::uint8_t value = 0;
  if (reach != Reach::kAnswered || !reader.U8(value)) return false;
  status = static_cast<Status>(value);
  if (status == Status::kNotFound || status == Status::kWrongProcess) MarkGone(window);
  return true;
}

// ---- the listener ------------------------------------------------------------------------

// Wakes the listener's loop; used by the owner threads that answer delivered
// messages, possibly after the listener has stopped.
struct Waker {
  std::mutex lock;
  UniqueFd fd;

  void Wake() noexcept {
    std::lock_guard<std::mutex> hold(lock);
    if (!fd) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd.get(), &one, sizeof one);
  }
  void Close() noexcept {
    std::lock_guard<std::mutex> hold(lock);
    fd.Reset();
  }
};

// The answer to a delivered message, filled in on the owner's thread.
struct Pending {
  std::mutex lock;
  bool open = true;  // false once the listener has given the connection up
  bool ready = false;
  std::vector<std::uint8_t> reply;
};

struct Connection {
  enum class Stage { kReading, kWaiting, kWriting };
  UniqueFd fd;
  Stage stage = Stage::kReading;
  std::vector<std::uint8_t> in;
  std::vector<std::uint8_t> out;
  std::size_t written = 0;
  Deadline deadline;
  std::shared_ptr<Pending> pending;
  std::shared_ptr<void> ticket;
};

class Listener {
 public:
  bool Start();
  void Stop();

 private:
  void Run() noexcept;
  void Loop();
  void Accept(std::vector<std::unique_ptr<Connection>>& connections);
  bool Read(Connection& connection);
  bool Write(Connection& connection);
  bool Handle(Connection& connection, const std::vector<std::uint8_t>& body);
  void Deliver(Connection& connection, HWND window, UINT id, const Incoming& message, std::uint32_t timeoutMs);
  static void Reply(Connection& connection, Writer& writer);
  static void GiveUp(Connection& connection);
  static void CollectAnswers(std::vector<std::unique_ptr<Connection>>& connections);

  std::mutex lock_;  // Start and Stop
  bool started_ = false;
  bool stopped_ = false;
  pid_t pid_ = 0;  // the process that started it (a forked child must not stop it)
  std::string path_;
  std::uint64_t nonce_ = 0;
  UniqueFd listen_;
  UniqueFd stop_;
  int wakeFd_ = -1;  // the waker's, read by the loop
  std::shared_ptr<Waker> waker_;
  std::thread thread_;
};

// Never destroyed; stopped at exit (see ListenToOtherProcesses).
Listener& L() {
  static auto* listener = new Listener;
  return *listener;
}

std::uint64_t NewNonce() {
  try {
    std::random_device device;
    std::uint64_t nonce = 0;
    while (nonce == 0) nonce = (std::uint64_t{device()} << 32) ^ device();
    return nonce;
  } catch (const std::exception&) {
    // No random device: the time and the process still tell processes apart.
    const auto now = static_cast<std::uint64_t>(SteadyClock::now().time_since_epoch().count());
    return (now << 20) ^ static_cast<std::uint64_t>(::getpid()) ^ 1;
  }
}

bool Listener::Start() {
  std::lock_guard<std::mutex> hold(lock_);
  if (started_) return true;
  if (stopped_) return false;
  const std::string folder = platform::ui::RuntimeFolder();
  if (!MakeFolder(folder)) {
    Report(folder.empty() ? std::string("the user has no safe runtime folder")
                          : "the runtime folder " + folder + " cannot be made or is not safe");
    return false;
  }
  const std::string path = SocketPath(folder, ::getpid());
  sockaddr_un address{};
  if (!SocketAddress(path, address)) {
    Report("the socket path " + path + " is too long");
    return false;
  }
  UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!listening || !stop || !wake) return false;
  // A socket of ours by name is one of an earlier process with our id.
  ::unlink(path.c_str());
  if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    Report("cannot bind " + path);
    return false;
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(listening.get(), 16) != 0) {
    ::unlink(path.c_str());
    return false;
  }
  try {
    waker_ = std::make_shared<Waker>();
    path_ = path;
    nonce_ = NewNonce();
    listen_ = std::move(listening);
    stop_ = std::move(stop);
    wakeFd_ = wake.get();
    waker_->fd = std::move(wake);
    thread_ = std::thread([this] { Run(); });
  } catch (const std::exception&) {
    ::unlink(path.c_str());
    listen_.Reset();
    stop_.Reset();
    if (waker_ != nullptr) waker_->Close();
    waker_.reset();
    wakeFd_ = -1;
    return false;
  }
  started_ = true;
  pid_ = ::getpid();
  return true;
}

void Listener::Stop() {
  std::lock_guard<std::mutex> hold(lock_);
  stopped_ = true;
  if (!started_ || pid_ != ::getpid()) return;
  started_ = false;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
  thread_.join();
  ::unlink(path_.c_str());
  listen_.Reset();
  stop_.Reset();
  waker_->Close();
}

void Listener::Run() noexcept {
  try {
    Loop();
  } catch (const std::exception& e) {
    Report(std::string("the listener stopped: ") + e.what());
  } catch (...) {
    Report("the listener stopped on an exception that is not a std::exception");
  }
}

void Listener::Loop() {
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<pollfd> polls;
  for (;;) {
    polls.clear();
    polls.push_back({stop_.get(), POLLIN, 0});
    polls.push_back({wakeFd_, POLLIN, 0});
    polls.push_back({listen_.get(), POLLIN, 0});
    Deadline next;
    for (const auto& connection : connections) {
      // While its message is handled, a connection is watched for its sender
      // hanging up.
      const short events = connection->stage == Connection::Stage::kWriting ? POLLOUT : POLLIN;
      polls.push_back({connection->fd.get(), events, 0});
      if (connection->deadline.has_value() && (!next.has_value() || *connection->deadline < *next)) {
        next = connection->deadline;
      }
    }
    if (::poll(polls.data(), polls.size(), RemainingMs(next)) < 0) {
      if (errno == EINTR) continue;
      Report("poll failed");
      break;
    }
    if (polls[0].revents != 0) break;
    if ((polls[1].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
      CollectAnswers(connections);
    }
    const auto now = SteadyClock::now();
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& connection = *connections[i];
      const short revents = polls[3 + i].revents;
      bool keep = true;
      try {
        if ((revents & (POLLERR | POLLNVAL)) != 0) {
          keep = false;
        } else if (connection.stage == Connection::Stage::kWriting) {
          if ((revents & POLLOUT) != 0) keep = Write(connection);
        } else if ((revents & (POLLIN | POLLHUP)) != 0) {
          // A sender waiting for its answer has nothing more to say: what
          // comes now is its hang-up.
          keep = connection.stage == Connection::Stage::kReading && Read(connection);
        }
      } catch (const std::exception&) {
        keep = false;
      }
      if (keep && connection.deadline.has_value() && now >= *connection.deadline) keep = false;
      if (!keep) {
        GiveUp(connection);
        connections[i].reset();
      }
    }
    connections.erase(std::remove(connections.begin(), connections.end(), nullptr), connections.end());
    if ((polls[2].revents & POLLIN) != 0) Accept(connections);
  }
  // Answers already made still go out (a post of WM_CLOSE, say, answered
  // just before the process it closed stops): they are small, so one
  // attempt that does not wait fits them in the socket's buffer.
  for (auto& connection : connections) {
    if (connection->stage == Connection::Stage::kWriting) Write(*connection);
    GiveUp(*connection);
  }
}

void Listener::Accept(std::vector<std::unique_ptr<Connection>>& connections) {
  for (;;) {
    UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd) {
      if (errno == EINTR) continue;
      return;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
        peer.uid != ::geteuid()) {
      continue;  // another user: closed without a word
    }
    if (connections.size() >= kMaxConnections) continue;
    auto connection = std::make_unique<Connection>();
    connection->fd = std::move(fd);
    connection->deadline = After(kRequestMs);
    connections.push_back(std::move(connection));
  }
}

// Reads what the sender has written; false to close the connection.
bool Listener::Read(Connection& connection) {
  std::uint8_t buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
    if (n == 0) return false;
    if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    connection.in.insert(connection.in.end(), buffer, buffer + n);
    if (connection.in.size() < sizeof(std::uint32_t)) continue;
    std::uint32_t size = 0;
    std::memcpy(&size, connection.in.data(), sizeof size);
    if (size > kMaxRecord) return false;
    const std::size_t whole = sizeof size + size;
    if (connection.in.size() < whole) continue;
    if (connection.in.size() > whole) return false;  // one request per connection
    const std::vector<std::uint8_t> body(connection.in.begin() + sizeof size, connection.in.end());
    connection.in.clear();
    return Handle(connection, body);
  }
}

bool Listener::Write(Connection& connection) {
  while (connection.written < connection.out.size()) {
    const ssize_t n = ::send(connection.fd.get(), connection.out.data() + connection.written,
                             connection.out.size() - connection.written, MSG_NOSIGNAL);
    if (n > 0) {
      connection.written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return false;  // answered: the connection has done its work
}

void Listener::Reply(Connection& connection, Writer& writer) {
  connection.out = writer.Finish();
  connection.written = 0;
  connection.stage = Connection::Stage::kWriting;
  connection.deadline = After(kRequestMs);
}

void Listener::GiveUp(Connection& connection) {
  if (connection.stage != Connection::Stage::kWaiting) return;
  {
    std::lock_guard<std::mutex> hold(connection.pending->lock);
    connection.pending->open = false;
  }
  TakeBack(connection.ticket);
}

void Listener::CollectAnswers(std::vector<std::unique_ptr<Connection>>& connections) {
  for (auto& connection : connections) {
    if (connection->stage != Connection::Stage::kWaiting) continue;
    std::lock_guard<std::mutex> hold(connection->pending->lock);
    if (!connection->pending->ready) continue;
    connection->out = std::move(connection->pending->reply);
    connection->written = 0;
    connection->stage = Connection::Stage::kWriting;
    connection->deadline = After(kRequestMs);
    connection->ticket.reset();
  }
}

// Answers one request; false when it is malformed.
bool Listener::Handle(Connection& connection, const std::vector<std::uint8_t>& body) {
  RemoteRequest request;
  if (!ReadRemoteRequest(body, request)) return false;
  const Kind kind = request.kind;
  const Incoming& message = request.message;
  Writer writer;
  if (kind == Kind::kFind) {
    const std::optional<std::u16string>& className = request.className;
    const std::optional<std::u16string>& text = request.text;
    DWORD thread = 0;
    HWND found = nullptr;
    if (!className.has_value() || !className->empty()) {
      found = FindTopLevel(className.has_value() ? className->c_str() : nullptr,
                           text.has_value() ? text->c_str() : nullptr, thread);
    }
    if (found == nullptr) {
      writer.U8(static_cast<std::uint8_t>(Status::kNotFound));
    } else {
      writer.U8(static_cast<std::uint8_t>(Status::kOk));
      writer.U64(nonce_);
      writer.U64(Key(found));
      writer.U32(thread);
    }
    Reply(connection, writer);
    return true;
  }

  // Our own top-level windows only: a handle of any other kind (a child, or
  // a window of a third process we know) is not reached from outside.
  const auto window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(request.handle));
  Status status = Status::kOk;
  if (request.nonce != nonce_) {
    status = Status::kWrongProcess;
  } else if (static_cast<std::uint64_t>(Key(window)) != request.handle || TopLevelThread(window) == 0) {
    status = Status::kNotFound;
  }
  if (status == Status::kOk && kind != Kind::kIsWindow) {
    const bool sending = kind == Kind::kSend;
    const std::optional<UINT> id = Admit(message, sending);
    if (!id.has_value()) {
      status = Status::kRefused;
    } else if (sending) {
      Deliver(connection, window, *id, message, request.timeoutMs);
      return true;
    } else if (!PostMessageW(window, *id, static_cast<WPARAM>(message.wParam),
                             static_cast<LPARAM>(message.lParam))) {
      status = Status::kRefused;
    }
  }
  writer.U8(static_cast<std::uint8_t>(status));
  Reply(connection, writer);
  return true;
}

// Hands a sent message to the window's owner thread; the answer comes back
// through the waker.
void Listener::Deliver(Connection& connection, HWND window, UINT id, const Incoming& message,
                       std::uint32_t timeoutMs) {
  WPARAM wParam = static_cast<WPARAM>(message.wParam);
  LPARAM lParam = static_cast<LPARAM>(message.lParam);
  COPYDATASTRUCT copy{};
  switch (id) {
    case WM_COPYDATA:
      // The sender's window would name nothing here.
      wParam = 0;
      copy = COPYDATASTRUCT{static_cast<ULONG_PTR>(message.dwData), static_cast<DWORD>(message.data.size()),
                            message.data.empty() ? nullptr : const_cast<std::uint8_t*>(message.data.data())};
      lParam = reinterpret_cast<LPARAM>(&copy);
      break;
    case WM_SETTEXT:
      lParam = message.text.has_value() ? reinterpret_cast<LPARAM>(message.text->c_str()) : 0;
      break;
    case WM_GETTEXT:
      lParam = 1;  // the delivery makes its own buffer of wParam characters
      break;
    default:
      break;
  }
  auto pending = std::make_shared<Pending>();
  const bool wantsText = id == WM_GETTEXT;
  DeliveryDone done = [pending, waker = waker_, wantsText](bool handled, LRESULT result,
                                                           const std::u16string& text) {
    try {
      Writer answer;
      answer.U8(static_cast<std::uint8_t>(handled ? Status::kOk : Status::kNotFound));
      if (handled) {
        answer.U64(static_cast<std::uint64_t>(result));
        const std::size_t length = platform::BoundedLength(text.data(), std::min(text.size(), kMaxText));
        answer.Text(wantsText ? text.data() : nullptr, wantsText ? length : 0);
      }
      std::vector<std::uint8_t> reply = answer.Finish();
      std::lock_guard<std::mutex> hold(pending->lock);
      if (!pending->open) return;
      pending->reply = std::move(reply);
      pending->ready = true;
    } catch (...) {
      // No memory for the answer: the connection closes unanswered.
      std::lock_guard<std::mutex> hold(pending->lock);
      pending->ready = true;
    }
    waker->Wake();
  };
  std::shared_ptr<void> ticket = DeliverSent(window, id, wParam, lParam, std::move(done));
  if (ticket == nullptr) {
    Writer writer;
    writer.U8(static_cast<std::uint8_t>(Status::kNotFound));
    Reply(connection, writer);
    return;
  }
  connection.pending = std::move(pending);
  connection.ticket = std::move(ticket);
  connection.stage = Connection::Stage::kWaiting;
  connection.deadline = timeoutMs == INFINITE ? Deadline() : After(static_cast<int>(std::min<std::uint32_t>(
                                                                timeoutMs, INT_MAX)));
}

}  // namespace

// ---- the window system's side -------------------------------------------------------------

namespace platform::ui {

bool ListenToOtherProcesses() {
  if (!L().Start()) return false;
  // Made after the listener's first start, so gone at exit before what the
  // listener's thread uses.
  static struct Stopper {
    Stopper() = default;
    Stopper(const Stopper&) = delete;
    Stopper& operator=(const Stopper&) = delete;
    ~Stopper() { L().Stop(); }
  } stopper;
  return true;
}

std::string RuntimeFolder() {
  const std::string base = platform::UserRuntimeFolder();
  return base.empty() ? std::string() : base + "/tirvane-ui";
}

}  // namespace platform::ui

namespace platform::ui::detail {

bool IsRemoteHandle(HWND window) {
  std::lock_guard<std::mutex> hold(R().lock);
  return R().byLocal.count(Key(window)) != 0;
}

BOOL IsRemoteWindow(HWND window) {
  try {
    const auto remote = LookUp(window);
    if (!remote.has_value() || remote->gone) return FALSE;
    const std::vector<std::uint8_t> request = Head(Kind::kIsWindow, *remote).Finish();
    std::vector<std::uint8_t> reply;
    const Reach reach = Exchange(remote->pid, request, reply, After(kQueryMs));
    Reader reader(reply);
    Status status = Status::kRefused;
    return Answered(window, reach, reader, status) && status == Status::kOk ? TRUE : FALSE;
  } catch (const std::exception&) {
    return FALSE;
  }
}

DWORD RemoteThreadProcessId(HWND window, DWORD* processId) {
  const auto remote = LookUp(window);
  if (!remote.has_value() || remote->gone) return 0;
  if (processId != nullptr) *processId = static_cast<DWORD>(remote->pid);
  // Thread ids count from 1 in every process: the top bit keeps the owner's
  // from ever equalling one of ours.
  return remote->thread | kRemoteThreadBit;
}

BOOL PostRemote(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    const auto remote = LookUp(window);
    if (!remote.has_value() || remote->gone) return FALSE;
    Outgoing outgoing;
    if (!Prepare(message, wParam, lParam, true, outgoing)) return FALSE;
    Writer writer = Head(Kind::kPost, *remote);
    Put(writer, outgoing);
    const std::vector<std::uint8_t> request = writer.Finish();
    std::vector<std::uint8_t> reply;
    const Reach reach = Exchange(remote->pid, request, reply, After(kQueryMs));
    Reader reader(reply);
    Status status = Status::kRefused;
    return Answered(window, reach, reader, status) && status == Status::kOk && reader.AtEnd() ? TRUE : FALSE;
  } catch (const std::exception&) {
    return FALSE;
  }
}

LRESULT SendRemote(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, bool& done) {
  done = false;
  try {
    const auto remote = LookUp(window);
    if (!remote.has_value() || remote->gone) return 0;
    Outgoing outgoing;
    if (!Prepare(message, wParam, lParam, false, outgoing)) return 0;
    Writer writer = Head(Kind::kSend, *remote);
    writer.U32(timeoutMs);
    Put(writer, outgoing);
    const Deadline deadline =
        timeoutMs == INFINITE ? Deadline() : After(static_cast<int>(std::min<DWORD>(timeoutMs, INT_MAX)));
    const HANDLE wake = CallingThreadWake();
    if (wake == nullptr) return 0;

    // The exchange runs beside the calling thread, which meanwhile handles
    // what is sent to its own windows (the receiver may send back to it).
    struct Call {
      std::mutex lock;
      bool finished = false;
      Reach reach = Reach::kNoAnswer;
      std::vector<std::uint8_t> reply;
    };
    auto call = std::make_shared<Call>();
    std::thread exchange([call, wake, pid = remote->pid, request = writer.Finish(), deadline] {
      std::vector<std::uint8_t> reply;
      Reach reach = Reach::kNoAnswer;
      try {
        reach = Exchange(pid, request, reply, deadline);
      } catch (const std::exception&) {
        reach = Reach::kNoAnswer;
      }
      std::lock_guard<std::mutex> hold(call->lock);
      call->reach = reach;
      call->reply = std::move(reply);
      call->finished = true;
      SetEvent(wake);
    });
    for (;;) {
      HandleCallingThreadSent();
      {
        std::lock_guard<std::mutex> hold(call->lock);
        if (call->finished) break;
      }
      if (WaitForSingleObject(wake, INFINITE) == WAIT_FAILED) break;
    }
    exchange.join();

    Reader reader(call->reply);
    Status status = Status::kRefused;
    if (!Answered(window, call->reach, reader, status) || status != Status::kOk) return 0;
    std::uint64_t result = 0;
    std::optional<std::u16string> text;
    if (!reader.U64(result) || !reader.Text(text, kMaxText) || !reader.AtEnd()) return 0;
    if (message == WM_GETTEXT && wParam > 0 && text.has_value()) {
      auto* target = reinterpret_cast<char16_t*>(lParam);
      const std::size_t length = std::min<std::size_t>(text->size(), wParam - 1);
      std::memcpy(target, text->data(), length * sizeof(char16_t));
      target[length] = u'\0';
    }
    done = true;
    return static_cast<LRESULT>(result);
  } catch (const std::exception&) {
    return 0;
  }
}

HWND FindRemote(LPCWSTR className, LPCWSTR text) {
  try {
    const auto atom = reinterpret_cast<std::uintptr_t>(className);
    if (atom != 0 && atom < 0x10000) return nullptr;  // atoms are this process's own
    const std::size_t classLength = platform::BoundedLength(className, kMaxName + 1);
    if (className != nullptr && (classLength == 0 || classLength > kMaxName)) return nullptr;
    const std::size_t textLength = platform::BoundedLength(text, kMaxText + 1);
    if (textLength > kMaxText) return nullptr;
    const std::string folder = platform::ui::RuntimeFolder();
    if (!OwnedFolder(folder)) return nullptr;

    Writer writer;
    writer.U8(static_cast<std::uint8_t>(Kind::kFind));
    writer.U64(0);
    writer.Text(className, classLength);
    writer.Text(text, textLength);
    const std::vector<std::uint8_t> request = writer.Finish();
    for (const pid_t pid : Peers(folder)) {
      std::vector<std::uint8_t> reply;
      if (Exchange(pid, request, reply, After(kQueryMs)) != Reach::kAnswered) continue;
      Reader reader(reply);
      std::uint8_t status = 0;
      RemoteWindow remote;
      remote.pid = pid;
      if (!reader.U8(status) || status != static_cast<std::uint8_t>(Status::kOk) || !reader.U64(remote.nonce) ||
          !reader.U64(remote.handle) || !reader.U32(remote.thread) || !reader.AtEnd() || remote.nonce == 0 ||
          remote.handle == 0) {
        continue;
      }
      return Adopt(remote);
    }
  } catch (const std::exception&) {
    // Out of memory: nothing found.
  }
  return nullptr;
}

// ---- the requests read (remote_request.h) ---------------------------------------------

bool ReadRemoteRequest(const std::vector<std::uint8_t>& body, RemoteRequest& out) {
  out = RemoteRequest{};
  Reader reader(body);
  std::uint8_t kind = 0;
  if (!reader.U8(kind) || !reader.U64(out.nonce)) return false;
  switch (static_cast<Kind>(kind)) {
    case Kind::kFind:
      if (!reader.Text(out.className, kMaxName) || !reader.Text(out.text, kMaxText)) return false;
      break;
    case Kind::kIsWindow:
      if (!reader.U64(out.handle)) return false;
      break;
    case Kind::kPost:
      if (!reader.U64(out.handle) || !Take(reader, out.message)) return false;
      break;
    case Kind::kSend:
      if (!reader.U64(out.handle) || !reader.U32(out.timeoutMs) || !Take(reader, out.message)) return false;
      break;
    default:
      return false;
  }
  out.kind = static_cast<Kind>(kind);
  return reader.AtEnd();
}

std::optional<UINT> AdmitRemoteMessage(const RemoteMessage& message, bool sending) { return Admit(message, sending); }

}  // namespace platform::ui::detail

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  DWORD thread = 0;
  if (HWND local = platform::ui::detail::FindTopLevel(lpClassName, lpWindowName, thread)) return local;
  return platform::ui::detail::FindRemote(lpClassName, lpWindowName);
}
