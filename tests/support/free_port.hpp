#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace tollbrook::testing {

namespace port_detail {

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0)
      throw std::runtime_error("free_port: no socket");
  }
  explicit Socket(int fd) : fd_(fd) {
    if (fd_ < 0)
      throw std::runtime_error("free_port: accept failed");
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace port_detail

// Leaves `port` (0: one the kernel picks) in TIME_WAIT and returns it, or
// nothing when another socket holds it. Letting go of a port the kernel just
// chose is a race: any bind to port 0 or outgoing connection may take it
// before the component under test binds it. In TIME_WAIT (our side closes
// first) the kernel skips it when it picks ports and a plain bind is refused,
// while a server that binds it by number with SO_REUSEADDR or SO_REUSEPORT
// (wrangler, workerd, node, postgres, httplib, our own probes) takes it at once.
inline std::optional<std::uint16_t> reserve_port(std::uint16_t port) {
  using port_detail::Socket;
  Socket listener;
  // A port picked by the kernel may reuse nothing; one asked by number must
  // be held by no one, not even by another reservation's TIME_WAIT.
  if (port == 0) {
    const int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  }
  sockaddr_in address = port_detail::loopback(port);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return std::nullopt;
  if (::listen(listener.get(), 1) != 0)
    throw std::runtime_error("free_port: no listener");
  socklen_t length = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);

  Socket client;
  if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("free_port: no connection");
  { Socket accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
  // Wait for our side's close to arrive, so that side is the one in TIME_WAIT.
  char byte = 0;
  while (::recv(client.get(), &byte, 1, 0) > 0) {
  }
  return ntohs(address.sin_port);
}

// A loopback port nobody else is handed for the next minute.
inline std::uint16_t free_port() {
  const auto port = reserve_port(0);
  if (!port)
    throw std::runtime_error("free_port: no listener");
  return *port;
}

// A free port whose next one is reserved too, for a start that finds its
// port taken and moves on to the next.
inline std::uint16_t free_port_with_next() {
  for (;;) {
    const std::uint16_t port = free_port();
    if (port < 65535 && reserve_port(static_cast<std::uint16_t>(port + 1)))
      return port;
  }
}

}  // namespace tollbrook::testing
