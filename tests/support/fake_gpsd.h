// A fake gpsd on the loopback address, on a port of its own: on the
// connection that sends a watch asking for NMEA it answers as gpsd does (JSON
// answers among the sentences), then closes. Connections that send nothing
// (the port list's probes) are closed.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

// A TCP socket listening on the loopback address at a port the kernel
// chooses (`flags` added to its type), the port in `port`; -1 when it cannot
// be made.
inline int ListenOnLoopback(int flags, int backlog, unsigned short& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0) return -1;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(listener);
    return -1;
  }
  port = ntohs(address.sin_port);
  return listener;
}

class FakeGpsd {
 public:
  // What gpsd's answer to a watch looks like: its version, devices and
  // watch answers, and a report, among two sentences.
  static constexpr char kStream[] =
      "{\"class\":\"VERSION\",\"release\":\"3.25\",\"proto_major\":3,\"proto_minor\":15}\n"
      "{\"class\":\"DEVICES\",\"devices\":[{\"class\":\"DEVICE\",\"path\":\"/dev/ttyUSB0\"}]}\n"
      "{\"class\":\"WATCH\",\"enable\":true,\"json\":false,\"nmea\":true}\n"
      "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
      "{\"class\":\"TPV\",\"mode\":3}\n"
      "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

  // `stream`: what the watching client is sent.
  explicit FakeGpsd(std::string stream = kStream) : stream_(std::move(stream)) {
    listener_ = ListenOnLoopback(0, 8, port_);
    if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  ~FakeGpsd() {
    Stop();
    ::close(listener_);
  }
  FakeGpsd(const FakeGpsd&) = delete;
  FakeGpsd& operator=(const FakeGpsd&) = delete;

  unsigned short port() const { return port_; }
  // Whether the watching client was sent the stream, waited for in real
  // time (the client reads on another thread), bounded by a count of looks.
  bool WaitUntilSent() const {
    for (int look = 0; look < 60000 && !sent_; ++look) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return sent_;
  }
  // Stops serving and gives what the watching client sent.
  std::string Finish() {
    Stop();
    return watch_;
  }

 private:
  // Ends the listening and the watching client's connection, which a client
  // that keeps reading would otherwise hold open.
  void Stop() {
    ::shutdown(listener_, SHUT_RDWR);
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (watching_ >= 0) ::shutdown(watching_, SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
  }

  void Serve() {
    // Bounded: the probes of a few listings and one watching client.
    for (int connections = 0; connections < 32; ++connections) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string got;
      char buffer[256];
      ssize_t n;
      while (got.find('\n') == std::string::npos && (n = ::recv(client, buffer, sizeof buffer, 0)) > 0)
        got.append(buffer, static_cast<std::size_t>(n));
      if (got.empty()) {
        ::close(client);
        continue;
      }
      watch_ = got;
      {
        std::lock_guard<std::mutex> hold(lock_);
        watching_ = client;
      }
      (void)::send(client, stream_.data(), stream_.size(), MSG_NOSIGNAL);
      ::shutdown(client, SHUT_WR);
      sent_ = true;
      while (::recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      std::lock_guard<std::mutex> hold(lock_);
      watching_ = -1;
      ::close(client);
      return;
    }
  }

  std::string stream_;
  int listener_ = -1;
  unsigned short port_ = 0;
  std::thread thread_;
  std::string watch_;
  std::atomic<bool> sent_{false};
  std::mutex lock_;
  int watching_ = -1;  // the watching client's socket while it is served; under lock_
};

}  // namespace testing_support
