// The records the window system's listener reads, built by hand, so that the
// tests can speak to a listener's socket directly: well-formed requests from
// a user the listener must refuse, and malformed ones it must survive. Also
// the names shared by the tests and their helper program.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>

namespace remotetest {

inline constexpr char16_t kClass[] = u"RemoteTestWindow";
inline constexpr char16_t kHelperTitle[] = u"Far side";
inline constexpr char16_t kTestTitle[] = u"Test side";
inline constexpr char16_t kCommandMessage[] = u"TirvaneCommandMessage";
inline constexpr char16_t kPingBackMessage[] = u"RemoteTest.PingBack";

// What the helper's window does with plain messages.
inline constexpr unsigned kPosted = 0x0400 + 5;     // posted: counted, the last lParam kept
inline constexpr unsigned kPostedCount = 0x0400 + 6;  // sent: how many kPosted arrived
inline constexpr unsigned kPostedLast = 0x0400 + 7;   // sent: the last kPosted's lParam, -1 when out of order
inline constexpr unsigned kPingBack = 0x0400 + 9;     // sent to the test's window by the helper
inline constexpr long kPaddingAnswer = 666;           // the answer of the helper's other registered messages

// FNV-1a of a WM_COPYDATA's bytes, which the helper answers (xor dwData).
inline std::uint32_t Fnv(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  return hash;
}

// A record body under construction (the length is put in front by Record).
class Body {
 public:
  Body& U8(std::uint8_t v) { return Raw(&v, 1); }
  Body& U32(std::uint32_t v) { return Raw(&v, 4); }
  Body& U64(std::uint64_t v) { return Raw(&v, 8); }
  Body& Text(const std::u16string& text) {
    U8(1).U32(static_cast<std::uint32_t>(text.size()));
    return Raw(text.data(), text.size() * 2);
  }
  Body& NoText() { return U8(0); }
  Body& Raw(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return *this;
  }
  // The whole record: its length, then the body.
  std::vector<std::uint8_t> Record() const {
    std::vector<std::uint8_t> record(4);
    const auto size = static_cast<std::uint32_t>(bytes_.size());
    std::memcpy(record.data(), &size, 4);
    record.insert(record.end(), bytes_.begin(), bytes_.end());
    return record;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Kinds of request.
inline constexpr std::uint8_t kFind = 1;
inline constexpr std::uint8_t kIsWindow = 2;
inline constexpr std::uint8_t kPost = 3;
inline constexpr std::uint8_t kSend = 4;

inline std::vector<std::uint8_t> FindRequest(const std::u16string& className, const std::u16string& title) {
  return Body().U8(kFind).U64(0).Text(className).Text(title).Record();
}

// Connects to a socket: 0, or the errno of the failure.
inline int Connect(const std::string& path, int& fd) {
  fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    ::close(fd);
    fd = -1;
    return error;
  }
  return 0;
}

// Sends `bytes` on a new connection, ends its writing side, and gives all
// that comes back before the listener closes (or 20 s pass): nothing, for a
// request the listener refuses. -1 in `error` when the connection failed.
inline std::vector<std::uint8_t> Exchange(const std::string& path, const std::vector<std::uint8_t>& bytes,
                                          int* error = nullptr) {
  std::vector<std::uint8_t> reply;
  int fd = -1;
  const int failed = Connect(path, fd);
  if (error != nullptr) *error = failed;
  if (failed != 0) return reply;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the listener may close before reading it all
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::uint8_t buffer[4096];
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 20'000) <= 0) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.insert(reply.end(), buffer, buffer + n);
  }
  ::close(fd);
  return reply;
}

}  // namespace remotetest
