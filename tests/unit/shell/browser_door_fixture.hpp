#pragma once

// A real browser-mode server on a free loopback port, stopped even when a test
// fails, and a raw client socket for requests a well-behaved client never sends.

#include "shell/assets/asset_store.hpp"
#include "shell/browser/browser_server.hpp"
#include "shell/browser/loopback_port.hpp"
#include "shell/context.hpp"
#include "shell/shell_core.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tollbrook::shell {

// Where a raw client connects, and how little it is ready to receive.
struct RawClientOptions {
  int family = AF_INET;    // AF_INET6: [::1]
  int receive_buffer = 0;  // SO_RCVBUF before connecting; 0 leaves the default
};

class RawClient {
 public:
  explicit RawClient(std::uint16_t port, RawClientOptions options = {})
      : fd_(::socket(options.family, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (options.receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &options.receive_buffer,
                   sizeof options.receive_buffer);
    }
    const LoopbackAddress address = loopback_address(options.family, port);
    connected_ = ::connect(fd_, address.get(), address.length) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  std::uint16_t local_port() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.ss_family == AF_INET6
                     ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                     : reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Reads until `needle` has arrived, the peer closes, or `wait` passes.
  std::string read_until(std::string_view needle, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (received_.find(needle) == std::string::npos && !closed_) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
        break;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return received_;
  }
  // True once the peer has closed or reset the connection, without reading
  // what it sent.
  bool hung_up() const {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }
  // Reads up to `chunk` bytes every `every` (so that the server's writes
  // never wait long) until the peer closes or 20 s pass; how many arrived.
  std::size_t read_slowly_until_closed(std::size_t chunk, std::chrono::milliseconds every) {
    const auto started = std::chrono::steady_clock::now();
    std::string buffer(chunk, '\0');
    std::size_t total = 0;
    while (!closed_ && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
      std::this_thread::sleep_for(every);
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0)
        total += static_cast<std::size_t>(n);
      else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        closed_ = true;
    }
    return total;
  }
  // True once the peer has closed (or reset) the connection.
  bool closed_by_peer(std::chrono::milliseconds wait) {
    read_until("\x01never\x01", wait);
    return closed_;
  }
  // Sends `bytes` every `every`, each well inside the server's per-read
  // time-out, until the peer closes (true) or 20 s pass.
  bool trickle_until_closed(std::string_view bytes, std::chrono::milliseconds every) {
    const auto started = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
      send(bytes);
      if (closed_by_peer(every))
        return true;
    }
    return false;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// The kernel's queues of the server's end of one connection, as
// /proc/net/tcp shows them: bytes sent and not yet acknowledged, and bytes
// received and not yet read.
struct SocketQueues {
  bool found = false;
  std::size_t send = 0;
  std::size_t receive = 0;
};

inline SocketQueues server_queues(std::uint16_t server_port, std::uint16_t client_port) {
  SocketQueues queues;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queued;
      fields >> slot >> local >> remote >> state >> queued;
      const auto port_of = [](const std::string& address) {
        return static_cast<std::uint16_t>(
            std::stoul(address.substr(address.rfind(':') + 1), nullptr, 16));
      };
      if (local.empty() || remote.empty() || port_of(local) != server_port ||
          port_of(remote) != client_port)
        continue;
      const std::size_t colon = queued.find(':');
      queues.found = true;
      queues.send += std::stoul(queued.substr(0, colon), nullptr, 16);
      queues.receive += std::stoul(queued.substr(colon + 1), nullptr, 16);
    }
  }
  return queues;
}

class BrowserDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port = server_.start(std::nullopt, token_);
    ASSERT_TRUE(port.ok());
    port_ = *port;
  }
  void TearDown() override { server_.stop(); }

  httplib::Result post(const std::string& name, const httplib::Headers& headers,
                       const std::string& body = "{}") {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(10, 0);
    client.set_write_timeout(10, 0);
    return client.Post(("/ipc/" + name).c_str(), headers, body, "application/json");
  }
  std::string own_host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string events_request() const {
    return "GET /ipc/events?token=" + token_ + " HTTP/1.1\r\nHost: " + own_host() + "\r\n\r\n";
  }

  AppContext context_ = create_context(embedded_asset_table());
  ShellCore core_{context_, nullptr, "/nonexistent"};
  AssetStore assets_{context_.assets, shell_info_json(false)};
  EventStreams streams_;
  BrowserServer server_{core_.bridge(), assets_, streams_};
  std::string token_ = random_token();
  std::uint16_t port_ = 0;
};

}  // namespace tollbrook::shell
