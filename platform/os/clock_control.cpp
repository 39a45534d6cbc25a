// The virtual clock's control server (clock_control.h): a thread that polls
// its listening socket and its connections, reads their lines, carries the
// requests out one at a time and writes the answers.
#include "platform/os/clock_control.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os/fd.h"
#include "platform/os/user_folder.h"

namespace platform {

namespace {

// Connections kept open at once; beyond them new ones are closed at once.
constexpr std::size_t kMaxConnections = 16;
// The longest answer a client reads ("ok " and a tick, or an error).
constexpr std::size_t kMaxAnswer = 256;

bool SocketAddress(const std::string& path, sockaddr_un& address) {
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL in sun_path, which the memcpy below copies
  // with it; an empty path is refused as well.
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// SO_PEERCRED reports the credentials of the process at the other end of a connected Unix socket;
// a failed call or a short answer counts as another user.
bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
         peer.uid == ::geteuid();
}

// Makes room for a socket at `path`: nothing there, or a socket nobody
// listens on (left by a process that died), which is removed. Anything else
// is refused.
bool ClearSocketPath(const std::string& path, const sockaddr_un& address, std::string& whyNot) {
  // lstat does not follow a symbolic link, so a link at the path is looked at itself and refused
  // below as not a socket.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    whyNot = path + " cannot be looked at: " + std::strerror(errno);
    return false;
  }
  if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
    whyNot = path + " exists and is not a socket of the user's";
    return false;
  }
  UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe) {
    whyNot = std::string("no socket: ") + std::strerror(errno);
    return false;
  }
  // A refused connection means the socket file remains but nothing listens on it. A successful
  // connect, or any other error, is taken to mean a live server and is left alone.
  if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
      errno != ECONNREFUSED) {
    whyNot = path + " is in use";
    return false;
  }
  ::unlink(path.c_str());
  return true;
}

// A request read, carried out: its answer without the "\n".
struct Parsed {
  // Only kAdvance uses milliseconds, and only kError uses error.
  enum class Kind { kAdvance, kTick, kSettle, kError } kind = Kind::kError;
  std::uint32_t milliseconds = 0;
  std::string error;
};

// Splits on single spaces into at most three words, so any extra word is rejected. For example,
// "advance 250" gives kAdvance with 250, "advance 0" gives the range error, and "tick " gives the
// words "tick" and "" and is rejected.
Parsed Parse(const std::string& line) {
  Parsed parsed;
  std::vector<std::string> words;
  std::size_t start = 0;
  // The `<=` keeps a trailing empty word after a final space, which makes "tick " two words rather
  // than one.
  while (start <= line.size() && words.size() < 3) {
    const std::size_t space = line.find(' ', start);
    words.push_back(line.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  // An empty line yields the single word "", and a line starting with a space yields a first word
  // of "".
  if (words.empty() || words[0].empty()) {
    parsed.error = "empty request";
    return parsed;
  }
  const std::string& command = words[0];
  if (command == "tick" || command == "settle") {
    if (words.size() != 1) {
      parsed.error = command + " takes nothing after it";
      return parsed;
    }
    parsed.kind = command == "tick" ? Parsed::Kind::kTick : Parsed::Kind::kSettle;
    return parsed;
  }
  if (command != "advance") {
    parsed.error = "unknown request";
    return parsed;
  }
  const std::string range = "advance takes milliseconds from 1 to " + std::to_string(kClockControlMaxAdvanceMs);
  // At most ten digits means the value is below 10^10, so stoull never overflows or throws here.
  // The range check that follows then rejects zero and anything above one day.
  if (words.size() != 2 || words[1].empty() || words[1].size() > 10 ||
      !std::all_of(words[1].begin(), words[1].end(), [](char c) { return c >= '0' && c <= '9'; })) {
    parsed.error = range;
    return parsed;
  }
  const std::uint64_t value = std::stoull(words[1]);
  if (value == 0 || value > kClockControlMaxAdvanceMs) {
    parsed.error = range;
    return parsed;
  }
  parsed.kind = Parsed::Kind::kAdvance;
  parsed.milliseconds = static_cast<std::uint32_t>(value);
  return parsed;
}

struct Connection {
  UniqueFd fd;
  std::string in;
};

class Server final : public ClockControl {
 public:
  Server(VirtualClock& clock, std::function<void()> settle) : clock_(clock), settle_(std::move(settle)) {}
  ~Server() override {
    // Without a thread, as after a failed Start, there is nothing to wake or join.
    if (thread_.joinable()) {
      const std::uint64_t one = 1;
      // Writing to the eventfd makes it readable, which wakes the poll in Loop; Loop then sees
      // polls[0] and returns. The join waits for a request already being carried out.
      [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
      thread_.join();
    }
    // listen_ is set only once bind and listen have succeeded, so a Start that failed earlier
    // removes nothing.
    if (listen_) ::unlink(path_.c_str());
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  const std::string& path() const override { return path_; }

  bool Start(const std::string& path, std::string& whyNot) {
    sockaddr_un address{};
    if (!SocketAddress(path, address)) {
      whyNot = "the socket path '" + path + "' is empty or too long";
      return false;
    }
    if (!ClearSocketPath(path, address, whyNot)) return false;
    // Nonblocking, so Accept can drain every pending connection until accept4 fails.
    UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    UniqueFd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!listening || !stop) {
      whyNot = std::string("no socket: ") + std::strerror(errno);
      return false;
    }
    if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      whyNot = "cannot bind " + path + ": " + std::strerror(errno);
      return false;
    }
    // chmod restricts the freshly bound socket file to its owner. On failure the file is unlinked
    // here because listen_ is not yet set, so the destructor would not remove it.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(listening.get(), 8) != 0) {
      whyNot = "cannot listen on " + path + ": " + std::strerror(errno);
      ::unlink(path.c_str());
      return false;
    }
    path_ = path;
    listen_ = std::move(listening);
    stop_ = std::move(stop);
    try {
      // Run starts only after path_, listen_ and stop_ are in place, because it reads them from
      // the new thread.
      thread_ = std::thread([this] { Run(); });
    } catch (const std::exception& e) {
      whyNot = std::string("no thread: ") + e.what();
      return false;  // the destructor removes the socket
    }
    return true;
  }

 private:
  void Run() noexcept {
    try {
      Loop();
    } catch (...) {
      // Out of memory: the clock is no longer controlled from outside; the
      // program runs on.
    }
  }

  void Loop() {
    std::vector<Connection> connections;
    std::vector<pollfd> polls;
    // The poll set is rebuilt on each pass: slot 0 is the stop eventfd, slot 1 is the listening
    // socket, and slot 2+i is connections[i].
    for (;;) {
      polls.clear();
      polls.push_back({stop_.get(), POLLIN, 0});
      polls.push_back({listen_.get(), POLLIN, 0});
      for (const Connection& connection : connections) polls.push_back({connection.fd.get(), POLLIN, 0});
      if (::poll(polls.data(), polls.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Stop takes priority; pending requests in the same pass are not served.
      if (polls[0].revents != 0) return;
      // Closed connections are only marked by resetting their fd, and new ones are accepted only
      // after erase_if. This keeps polls[2 + i] matched to connections[i] throughout this loop.
      for (std::size_t i = 0; i < connections.size(); ++i) {
        if (polls[2 + i].revents == 0) continue;
        if (!Serve(connections[i])) connections[i].fd.Reset();
      }
      std::erase_if(connections, [](const Connection& connection) { return !connection.fd; });
      if ((polls[1].revents & POLLIN) != 0) Accept(connections);
    }
  }

  void Accept(std::vector<Connection>& connections) {
    for (;;) {
      UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) return;
      // A connection over the limit or from another user is dropped by `continue`: its UniqueFd
      // closes it.
      if (connections.size() >= kMaxConnections || !PeerIsThisUser(fd.get())) continue;
      connections.push_back(Connection{std::move(fd), {}});
    }
  }

  // Reads what the connection sent and answers its whole lines; false when
  // it is to be closed (it ended, failed, or broke the rules).
  bool Serve(Connection& connection) {
    char buffer[512];
    const ssize_t n = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
    // On a nonblocking socket, EAGAIN means nothing was there after all, so the connection stays
    // open.
    if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    connection.in.append(buffer, static_cast<std::size_t>(n));
    for (;;) {
      const std::size_t end = connection.in.find('\n');
      if (end == std::string::npos) {
        // Up to 63 buffered bytes without a "\n" can still become a valid line, and the next recv
        // adds to them. At 64 bytes no line can fit any more.
        if (connection.in.size() < kClockControlMaxLine) return true;
        Answer(connection, "error line too long");
        return false;
      }
      // Counts the "\n": "advance 86400000\n" is 17 bytes and fits, while a line whose "\n" falls
      // at byte 65 does not.
      if (end + 1 > kClockControlMaxLine) {
        Answer(connection, "error line too long");
        return false;
      }
      std::string line = connection.in.substr(0, end);
      connection.in.erase(0, end + 1);
      // Lines are taken one at a time, so a single recv carrying several requests is answered in
      // order.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!Answer(connection, CarryOut(line))) return false;
    }
  }

  std::string CarryOut(const std::string& line) {
    const Parsed request = Parse(line);
    switch (request.kind) {
      case Parsed::Kind::kAdvance:
        // Blocks this thread until the woken waits have settled; every other connection waits
        // meanwhile, which keeps requests serial.
        clock_.Advance(request.milliseconds);
        break;
      case Parsed::Kind::kTick:
        break;
      case Parsed::Kind::kSettle:
        if (!settle_) return "error settle is not available in this program";
        try {
          settle_();
        } catch (...) {
          return "error settle failed";
        }
        break;
      case Parsed::Kind::kError:
        return "error " + request.error;
    }
    // Error answers return early without a tick; every successful request reports the tick after
    // it was carried out.
    return "ok " + std::to_string(clock_.TickCount());
  }

  // Writes an answer; a client that does not read its answers (so that the
  // few bytes do not fit) is given up.
  static bool Answer(Connection& connection, const std::string& answer) {
    const std::string line = answer + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::send(connection.fd.get(), line.data() + done, line.size() - done, MSG_NOSIGNAL);
      // The socket is nonblocking, so a full send buffer gives EAGAIN (n < 0) and the client is
      // given up rather than waited for.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  // The clock is referenced, not owned; StartClockControl's caller keeps it alive.
  VirtualClock& clock_;
  std::function<void()> settle_;
  std::string path_;
  UniqueFd listen_;
  // An eventfd used only to wake Loop from its poll.
  UniqueFd stop_;
  std::thread thread_;
};

}  // namespace

std::string ClockControlFolder() {
  const std::string base = UserRuntimeFolder();
  // An empty runtime folder gives an empty folder, which StartClockControl turns into a refusal.
  return base.empty() ? std::string() : base + "/tirvane-clock";
}

std::unique_ptr<ClockControl> StartClockControl(VirtualClock& clock, const std::string& socketPath,
                                                std::function<void()> settle, std::string* whyNot) {
  std::string reason;
  std::unique_ptr<ClockControl> owner;
  try {
    std::string path = socketPath;
    // The default socket is named after this process's id, inside a folder that MakePrivateFolder
    // has accepted as the user's alone.
    if (path.empty()) {
      const std::string folder = ClockControlFolder();
      if (folder.empty() || !MakePrivateFolder(folder)) {
        reason = folder.empty() ? "the user has no safe runtime folder"
                                : "the folder " + folder + " cannot be made or is not the user's alone";
      } else {
        path = folder + "/" + std::to_string(::getpid());
      }
    }
    if (!path.empty()) {
      auto server = std::make_unique<Server>(clock, std::move(settle));
      // On failure the server is destroyed here, and its destructor unlinks a socket it had
      // already bound and listened on.
      if (server->Start(path, reason)) owner = std::move(server);
    }
  } catch (const std::exception& e) {
    // Allocation failures in strings or in make_unique end here as a refusal instead of
    // propagating.
    reason = e.what();
  }
  // whyNot is written only on failure.
  if (owner == nullptr && whyNot != nullptr) *whyNot = reason;
  return owner;
}

std::string AskClockControl(const std::string& socketPath, const std::string& request, std::string* whyNot) {
  auto fail = [whyNot](const std::string& reason) {
    if (whyNot != nullptr) *whyNot = reason;
    return std::string();
  };
  // A "\n" inside the request would split it into two requests, so it is refused before anything
  // is sent.
  if (request.find('\n') != std::string::npos) return fail("a request is one line");
  sockaddr_un address{};
  if (!SocketAddress(socketPath, address)) return fail("the socket path is empty or too long");
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(std::string("no socket: ") + std::strerror(errno));
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail("cannot reach " + socketPath + ": " + std::strerror(errno));
  // Checks the server's user as well, so the client never sends to a socket run by someone else.
  if (!PeerIsThisUser(fd.get())) return fail(socketPath + " is served by another user");
  const std::string line = request + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::send(fd.get(), line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(std::string("the request could not be sent: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
  std::string answer;
  // Reads one byte at a time so the answer ends exactly at its "\n"; the socket is blocking, so
  // this waits for as long as an advance takes.
  for (;;) {
    char c = 0;
    const ssize_t n = ::recv(fd.get(), &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("the server closed without an answer");
    if (c == '\n') return answer;
    // The "\n" is never counted, so an answer of up to 256 bytes before it is accepted and
    // anything longer fails.
    if (answer.size() >= kMaxAnswer) return fail("the answer is too long");
    answer.push_back(c);
  }
}

}  // namespace platform
